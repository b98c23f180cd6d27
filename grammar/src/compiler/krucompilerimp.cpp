/*
 * Turns the compiler's list of sources into one vocabulary image, and converts single sources to
 * and from FSG images with pools. kruBuildVocabulary first checks which kinds of sources stand
 * together, then lets a VocabularyBuild build the automata, give out ids, look up pronunciations
 * and add the sources to a shared image. The sources carry the state between these steps: a
 * grammar needs `finished` before `leafemes` can be filled, and both before it is written. Words
 * and externs that cannot be found are gathered in sets and left in the compiler for its caller.
 */
#include "grammar/src/compiler/krucompilerimp.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "grammar/src/automata/fa2fsg.h"
#include "grammar/src/automata/fabase.h"
#include "grammar/src/compiler/compilerimp.h"
#include "grammar/src/model/cfggen.h"
#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerreport.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/stringset.h"
#include "syslayer/byteorder.h"
#include "grammar/src/vocabulary/fsgpools.h"
#include "grammar/src/vocabulary/kruvoc.h"
#include "grammar/src/vocabulary/ldfa.h"
#include "grammar/src/vocabulary/ldfanetwork.h"
#include "grammar/src/vocabulary/leafgraph.h"
#include "grammar/src/vocabulary/poolcloud.h"
#include "toolkit/ralstring.h"

namespace grammar {

namespace {

// Kinds whose words enter the vocabulary through a leafeme automaton.
bool isGrammarOrImage(int32_t k) {
    return sourceKindIsGrammarText(k) || k == SRC_CFG_IMAGE || k == SRC_FSG_IMAGE || k == SRC_FSG_WITH_POOLS ||
           k == SRC_FSM_TEXT;
}

bool entersWithBaseforms(const CompilerSource& s) { return sourceKindIsGrammarText(s.kind) || s.kind == SRC_CFG_IMAGE; }

void reportHidden(const SString& text) { compilerReport(nullptr, 4, compilerReportText(text), __FILE__, __LINE__, 0); }

// Some fields change name on the way: option5 takes expandToTree and rootPenalty takes
// weightScale. kruReadPoolsSource calls this twice, the second time after changing the options, so
// the values must come from `o` alone.
LdfaSettings ldfaSettings(const SourceOptions& o) {
    LdfaSettings settings;
    settings.generationMode = o.generationMode;
    settings.homophones = o.detectHomophones;
    settings.granularity = o.granularity;
    settings.option5 = o.expandToTree;
    settings.crossWordPenalty = o.crossWordPenalty;
    settings.enrollment = o.enrollment;
    settings.runSharing = o.runSharing;
    settings.rootPenalty = o.weightScale;
    settings.maxNodeLength = o.maxNodeLength;
    return settings;
}

// Compiler-mode text as single-byte text (UTF-16 units narrowed; the texts
// that need this are ids and names made of ASCII).
std::string narrowText(const void* text) {
    std::string out;
    if (text == nullptr) return out;
    if (compilerStringMode() == 1) {
        const auto* p = static_cast<const uint8_t*>(text);
        for (;; p += 2) {
            const unsigned c = endian::read16le(p);
            if (c == 0) break;
            // Units from 0x100 up do not fit one byte: 0x0041 becomes 'A', 0x20AC becomes '?'.
            out.push_back(c < 0x100 ? char(c) : '?');
        }
    } else {
        out = static_cast<const char*>(text);
    }
    return out;
}

std::vector<uint8_t> modeBytes(const SString& text) {
    const auto* p = static_cast<const uint8_t*>(text.data());
    return p == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(p, p + text.byteLength());
}

std::vector<uint8_t> modeBytes(const void* text) {
    return text == nullptr ? std::vector<uint8_t>() : modeBytes(SString::fromMode(text));
}

// The id a full name carries: its rule part read as a decimal number when
// it passes the id check; -1 without "::" or when refused.
int32_t fullNameId(KruCompilerImp& compiler, const SString& fullName) {
    // For "menu::12" the separator is found at 4, mid(6) leaves "12", and the id is 12.
    const int at = fullName.find(SString::fromSbcs("::"));
    if (at < 0) return -1;
    const SString part = fullName.mid(at + 2);
    if (compiler.validateId(part.data(), nullptr) == 0) return -1;
    return ralAtoi(compilerStringMode(), part.data());
}

// The symbols of the finished automaton win, then the source's own grammar, then that of its
// parent. The result is borrowed from its owner and can be null, so callers test it.
const CfgGrammar* grammarOf(const CompilerSource& s) {
    if (s.finished != nullptr && s.finished->symbols() != nullptr) return s.finished->symbols();
    if (s.grammar != nullptr) return s.grammar.get();
    return s.parent != nullptr ? s.parent->grammar.get() : nullptr;
}

// The source's part of the vocabulary is named after its automaton, else
// its grammar.
std::vector<uint8_t> vocabularyName(const CompilerSource& s) {
    if (s.finished != nullptr && s.finished->name.byteLength() > 0) return modeBytes(s.finished->name);
    if (const CfgGrammar* g = grammarOf(s); g != nullptr) return modeBytes(g->grammarNameText());
    return modeBytes(s.fullName);
}

// Splits an extern source's text (words in the string mode separated by
// blanks or line breaks) into its words.
std::vector<std::vector<uint8_t>> externWords(const CompilerSource& s) {
    // In single-byte mode "yes no" gives two words of four and three bytes, since each gets a
    // closing zero. A null text gives no words.
    std::vector<std::vector<uint8_t>> words;
    const auto* p = static_cast<const uint8_t*>(s.text);
    if (p == nullptr) return words;
    const bool wide = compilerStringMode() == 1;
    const size_t unit = wide ? 2 : 1;
    std::vector<uint8_t> word;
    auto flush = [&] {
        if (!word.empty()) {
            // The zero unit, two bytes wide in UTF-16 mode, lets the word's data() be passed on as
            // a terminated string, as externAlternatives does.
            word.insert(word.end(), unit, 0);
            words.push_back(std::move(word));
            word.clear();
        }
    };
    // A lone last byte in UTF-16 mode is ignored, and a zero unit ends the text before its stated
    // length.
    for (size_t i = 0; i + unit <= s.length; i += unit) {
        const unsigned c = wide ? endian::read16le(p + i) : p[i];
        if (c == 0) break;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            flush();
            continue;
        }
        word.insert(word.end(), p + i, p + i + unit);
    }
    flush();
    return words;
}

// Holds what the sources of one build share: the vocabulary settings, the image that grows source
// by source, and the ids already given out. kruBuildVocabulary makes one per call and runs one of
// the three entry methods on it, so nothing here has to be cleared between builds.
class VocabularyBuild {
public:
    VocabularyBuild(KruCompilerImp& compiler, const void* setName) : c_(compiler) {
        voc_.taskId = compiler.taskId() != nullptr ? compiler.taskId() : "";
        voc_.name = narrowText(setName);
        voc_.stringMode = compilerStringMode();
        voc_.homophones = compiler.option(OPT_DETECT_HOMOPHONES);
    }

    int merged(size_t start);
    int perSource(size_t start);
    int readyNetwork();
    std::vector<uint8_t>& image() { return image_; }

private:
    int sourceResult(CompilerSource* s, int r) {
        s->result = r;
        c_.setCurrentSource(s);
        return r;
    }
    int assignId(CompilerSource* s, int32_t* sequence);
    int lookUp(CompilerSource* s, StringSet* missing, bool* marked);
    int externAlternatives(CompilerSource* s, std::vector<LdfaExtern>& externs, StringSet* missingExterns,
                           StringSet* missingWords);
    int writeGrammar(CompilerSource* s, StringSet* missingExterns);
    int writeFsmNetwork(CompilerSource* s);

    KruCompilerImp& c_;
    VocSettings voc_;
    std::vector<uint8_t> image_;
    std::vector<std::pair<int32_t, const CompilerSource*>> ids_;
};

// Picks the id in a fixed order: a running number if sequential ids are on, else the source's own
// id, else the number in its full name. With sequential ids off and s->id at -1, "menu::12" gets
// 12. An id taken by an earlier source of this build is refused, and s->id is changed only after
// that test.
int VocabularyBuild::assignId(CompilerSource* s, int32_t* sequence) {
    int32_t id = 0;
    if (c_.option(OPT_SEQUENTIAL_IDS) != 0)
        id = (*sequence)++;
    else if (s->id >= 0)
        id = s->id;
    else if ((id = fullNameId(c_, s->fullName)) < 0)
        return CMP_INVALID_ID;
    for (const auto& [seen, other] : ids_)
        if (seen == id) {
            SString text = SString::fromSbcs("Duplicate source id ");
            text.appendSbcs(std::to_string(id).c_str());
            text.appendSbcs(" for source names ");
            text.append(other->fullName.data());
            text.appendSbcs(", ");
            text.append(s->fullName.data());
            reportHidden(text);
            return CMP_DUPLICATE_IDS;
        }
    try {
        ids_.emplace_back(id, s);
    } catch (const std::bad_alloc&) {
        return CMP_OUT_OF_MEMORY;
    }
    s->id = id;
    return CMP_OK;
}

// Makes sure the source has an Ldfa and fills it with pronunciations from the pool cloud. Missing
// words are reported through `marked` and not as an error, so that merged can go on to the next
// source and list the gaps of all of them at once.
int VocabularyBuild::lookUp(CompilerSource* s, StringSet* missing, bool* marked) {
    *marked = false;
    if (s->leafemes == nullptr) {
        s->leafemes.reset(grammarNew<Ldfa>(ldfaSettings(s->options), c_.poolCloud()));
        if (s->leafemes == nullptr) return CMP_OUT_OF_MEMORY;
    }
    if (s->leafemes->hasWordLists() || s->finished == nullptr) return CMP_OK;
    const int r = s->leafemes->findBaseforms(*s->finished, missing);
    if (r == CMP_MISSING_BASEFORMS) {
        *marked = true;
        return CMP_OK;
    }
    return r;
}

// Fills one LdfaExtern per extern of the grammar, in table order. Duplicate ids and unknown words
// do not stop the walk: they are reported one by one and decide the result at the end, so a single
// call shows them together.
int VocabularyBuild::externAlternatives(CompilerSource* s, std::vector<LdfaExtern>& externs, StringSet* missingExterns,
                                        StringSet* missingWords) {
    const CfgGrammar* g = grammarOf(*s);
    if (g == nullptr) return CMP_OK;
    const int mode = compilerStringMode();
    bool duplicate = false;
    bool wordMissing = false;
    std::vector<std::pair<int32_t, const void*>> seen;
    try {
        for (int e = 0; e < g->externals.count(); ++e) {
            const void* text = g->externals.get(e);
            LdfaExtern x;
            x.id = ralAtoi(mode, text);
            x.name = modeBytes(text);
            for (const auto& [id, earlier] : seen)
                if (id == x.id) {
                    SString t = SString::fromSbcs("Duplicate id ");
                    t.appendSbcs(std::to_string(id).c_str());
                    t.appendSbcs(" of externs: ");
                    t.append(earlier);
                    t.appendSbcs(", ");
                    t.append(text);
                    reportHidden(t);
                    duplicate = true;
                }
            seen.emplace_back(x.id, text);
            const CompilerSource* words = nullptr;
            for (const auto& other : c_.sources())
                if (other->kind == SRC_EXTERN && other->id == x.id) {
                    words = other.get();
                    break;
                }
            if (words == nullptr) {
                // The extern keeps its entry with id and name but without alternatives; the
                // missing set tells the caller why.
                if (missingExterns->add(text) < 0) return CMP_OUT_OF_MEMORY;
                externs.push_back(std::move(x));
                continue;
            }
            // Every pronunciation of every listed word is an alternative,
            // annotated with the word's place in the list.
            const std::vector<std::vector<uint8_t>> list = externWords(*words);
            for (size_t w = 0; w < list.size(); ++w) {
                uint16_t phones[POOL_MAX_PHONES];
                bool found = false;
                PoolCloud* cloud = c_.poolCloud();
                // The first call names the word, the calls with null ask for its next
                // pronunciation, and a negative handle ends the loop.
                for (int32_t h = cloud->findSpelling(mode, list[w].data()); h >= 0;
                     h = cloud->findSpelling(mode, nullptr)) {
                    const int n = cloud->getBaseform(h, phones, POOL_MAX_PHONES, 0);
                    if (n < 0) return CMP_OUT_OF_MEMORY;
                    LdfaExternAlternative a;
                    // Phones are stored shifted by one: phones 0 and 4 become the units 1 and 5.
                    for (int i = 0; i < n; ++i) a.baseform.push_back(char16_t(phones[i] + 1));
                    // Counts from 0: for the list "yes no", each pronunciation of "no" carries 1.
                    a.annotation = int32_t(w);
                    x.alternatives.push_back(std::move(a));
                    found = true;
                }
                if (!found) {
                    SString t = SString::fromSbcs("No baseform for ");
                    t.append(list[w].data());
                    t.appendSbcs(" found");
                    compilerReport(nullptr, 0, compilerReportText(t), __FILE__, __LINE__, 1);
                    if (missingWords->add(list[w].data()) < 0) return CMP_OUT_OF_MEMORY;
                    wordMissing = true;
                }
            }
            externs.push_back(std::move(x));
        }
    } catch (const std::bad_alloc&) {
        return CMP_OUT_OF_MEMORY;
    }
    if (duplicate) return CMP_DUPLICATE_EXTERN;
    return wordMissing ? CMP_MISSING_BASEFORMS : CMP_OK;
}

// Writes one source into image_ in one of two ways: normally as a grammar vocabulary built
// straight from its automaton, or, in generation mode 2, as a pools image appended as a record. It
// needs `finished`, `leafemes` and the id from assignId, so the earlier passes of merged must have
// run.
int VocabularyBuild::writeGrammar(CompilerSource* s, StringSet* missingExterns) {
    const size_t missingBefore = size_t(missingExterns->count());
    std::vector<LdfaExtern> externs;
    std::unique_ptr<StringSet> missingWords(grammarNew<StringSet>());
    if (missingWords == nullptr) return CMP_OUT_OF_MEMORY;
    if (const int r = externAlternatives(s, externs, missingExterns, missingWords.get()); r != CMP_OK) {
        if (r == CMP_MISSING_BASEFORMS) c_.setMissingBaseforms(std::move(missingWords));
        return r;
    }
    const bool externsMissing = size_t(missingExterns->count()) > missingBefore;
    Ldfa& ldfa = *s->leafemes;
    LdfaGrammarInput input;
    input.grammarId = s->id;
    input.name = vocabularyName(*s);
    const bool pooled = s->options.generationMode == 2;
    if (s->kind == SRC_FSG_WITH_POOLS && (externsMissing || pooled)) return CMP_INVALID_REQUEST;
    if (!pooled) {
        // With an extern missing, no extern gets its alternatives.
        if (!externsMissing) input.externs = &externs;
        return ldfaBuildGrammarVocabulary(ldfa, *s->finished, input, voc_, image_, c_.stopFlag());
    }
    // The pools go into a buffer of their own first, so a failure here leaves image_ as it was.
    // The externs travel beside them in the record, including entries without alternatives.
    std::vector<uint8_t> pools;
    FsgPoolsSettings settings = fsgPoolsSettings(ldfa.settings(), c_.taskId());
    if (const int r = writeFsgWithPools(ldfa, *s->finished, settings, pools); r != CMP_OK) return r;
    return vocAppendPoolsRecord(image_, voc_, input.grammarId, input.name, externs, ldfa.settings().crossWordPenalty,
                                pools);
}

// Works from the raw text; no automaton or lookup is involved. Networks do not pass through
// assignId, so an unset, negative id becomes 0 here.
int VocabularyBuild::writeFsmNetwork(CompilerSource* s) {
    LeafGraphSettings settings;
    settings.grammarId = s->id >= 0 ? s->id : 0;
    settings.taskId = voc_.taskId;
    settings.vocabularyName = voc_.name;
    settings.name = modeBytes(s->name);
    settings.generationMode = 0;
    settings.runSharing = s->options.runSharing;
    settings.maxNodeLength = s->options.maxNodeLength;
    settings.crossWordPenalty = s->options.crossWordPenalty;
    settings.weightScale = s->options.weightScale;
    settings.predecessorFlag = s->options.predecessorTable;
    return leafgraphBuild(settings, s->text, s->length, image_);
}

// Works in three passes over the sources from `start` on: build automata and assign ids, look up
// pronunciations, write. The split matters because a word missing in the last source must be known
// before the first byte reaches image_.
int VocabularyBuild::merged(size_t start) {
    const auto& list = c_.sources();
    int32_t sequence = 0;
    for (size_t i = start; i < list.size(); ++i) {
        CompilerSource* s = list[i].get();
        if (!isGrammarOrImage(s->kind)) continue;
        // A source with pools got its automaton and pronunciations from kruReadPoolsSource, so it
        // is neither built here nor looked up in the next pass.
        if (s->kind != SRC_FSG_WITH_POOLS)
            if (const int r = c_.buildTree(s); r != CMP_OK) return r;
        if (const int r = assignId(s, &sequence); r != CMP_OK) return r;
        // Missing externs are tolerated here; the last pass gathers them again for the whole list
        // and still writes the image.
        if (const int r = c_.checkExterns(s); r != CMP_OK && r != CMP_MISSING_EXTERNS) return r;
    }
    if (c_.poolCloud() == nullptr) return CMP_INVALID_PARAMETER;
    std::unique_ptr<StringSet> missing(grammarNew<StringSet>());
    if (missing == nullptr) return CMP_OUT_OF_MEMORY;
    CompilerSource* lastMarked = nullptr;
    for (size_t i = start; i < list.size(); ++i) {
        CompilerSource* s = list[i].get();
        c_.setCurrentSource(s);
        if (s->kind == SRC_FSM_NETWORK) {
            s->finished.reset();
            s->options.generationMode = 0;
            s->options.detectHomophones = 0;
            continue;
        }
        if (!isGrammarOrImage(s->kind) || s->kind == SRC_FSG_WITH_POOLS) continue;
        bool marked = false;
        if (const int r = lookUp(s, missing.get(), &marked); r != CMP_OK) return sourceResult(s, r);
        if (marked) lastMarked = s;
    }
    if (missing->count() > 0) {
        c_.setMissingBaseforms(std::move(missing));
        return sourceResult(lastMarked, CMP_MISSING_BASEFORMS);
    }
    std::unique_ptr<StringSet> missingExterns(grammarNew<StringSet>());
    if (missingExterns == nullptr) return CMP_OUT_OF_MEMORY;
    for (size_t i = start; i < list.size(); ++i) {
        CompilerSource* s = list[i].get();
        int r = CMP_OK;
        if (s->kind == SRC_FSM_NETWORK) {
            c_.setCurrentSource(s);
            r = writeFsmNetwork(s);
        } else if (isGrammarOrImage(s->kind)) {
            c_.setCurrentSource(s);
            r = writeGrammar(s, missingExterns.get());
            // Frees the memory before the next source. For a source with pools the pronunciations
            // came from its own image and the lookup pass skips it, so they are kept.
            if (s->kind != SRC_FSG_WITH_POOLS) s->leafemes.reset();
        } else {
            continue;
        }
        if (r != CMP_OK) return sourceResult(s, r);
        s->result = CMP_OK;
    }
    if (missingExterns->count() > 0) {
        c_.setMissingExterns(std::move(missingExterns));
        return CMP_MISSING_EXTERNS;
    }
    c_.setMissingExterns(nullptr);
    return CMP_OK;
}

// Makes an FSG image per source instead of one vocabulary: image_ stays empty, so handOut leaves
// the caller's buffer untouched. FSM texts and networks are passed over.
int VocabularyBuild::perSource(size_t start) {
    const auto& list = c_.sources();
    int32_t sequence = 0;
    bool externsMissing = false;
    for (size_t i = start; i < list.size(); ++i) {
        CompilerSource* s = list[i].get();
        const int32_t k = s->kind;
        if (!isGrammarOrImage(k) || k == SRC_FSM_TEXT) continue;
        if (k != SRC_FSG_WITH_POOLS)
            if (const int r = c_.buildTree(s); r != CMP_OK) return r;
        if (const int r = assignId(s, &sequence); r != CMP_OK) return r;
        int r = c_.checkExterns(s);
        if (r != CMP_OK && r != CMP_MISSING_EXTERNS) return c_.storeResult(r);
        // Remembered here because fsgImage below returns CMP_OK even with externs missing.
        externsMissing = externsMissing || r == CMP_MISSING_EXTERNS;
        if (s->fsgImage.empty() && s->finished != nullptr) {
            void* buffer = nullptr;
            uint32_t size = 0;
            r = c_.fsgImage(s, &buffer, &size);
            if (buffer != nullptr) {
                // The copy may throw, and catching it here makes sure that the buffer is still
                // freed below.
                try {
                    const auto* p = static_cast<const uint8_t*>(buffer);
                    s->fsgImage.assign(p, p + size);
                } catch (const std::bad_alloc&) {
                    r = CMP_OUT_OF_MEMORY;
                }
                grammarFree(buffer);
            }
            if (r != CMP_OK && r != CMP_MISSING_EXTERNS) return c_.storeResult(r);
        }
    }
    if (c_.poolCloud() == nullptr) return c_.storeResult(CMP_INVALID_PARAMETER);
    return externsMissing ? CMP_MISSING_EXTERNS : CMP_OK;
}

// kruBuildVocabulary admits a ready network only as the sole source, so front() is that source.
// Both branches end in an error code, which is also stored on it.
int VocabularyBuild::readyNetwork() {
    // The strap list names nodes of a network that no source hands over
    // here, so a list with straps cannot be followed; without straps no
    // level is complete.
    CompilerSource* s = c_.sources().front().get();
    c_.setCurrentSource(s);
    return sourceResult(s, s->networkData != nullptr ? CMP_INVALID_PARAMETER : CMP_LEVELS_NOT_CONNECTED);
}

// Empties the compiler for the next vocabulary set as init without
// arguments does: pools, task id and adapter stay.
void resetAsInit(KruCompilerImp& compiler) {
    compiler.reset();
    // The order counts: the tree flag follows from the generation mode, and minimization is then
    // switched off if the tree flag is set. Mode 3 thus ends with tree flag 1, the expansion flag
    // set and minimization 0; mode 0 leaves minimization as reset left it.
    compiler.setOption(OPT_EXPAND_TO_TREE, compiler.option(OPT_GENERATION_MODE) != 0 ? 1 : 0);
    if (compiler.option(OPT_GENERATION_MODE) == 3) compiler.setExpansionFlag();
    if (compiler.option(OPT_EXPAND_TO_TREE) != 0) compiler.setOption(OPT_MINIMALIZATION, 0);
}

// The caller gets a copy from grammarAlloc, to be released with grammarFree. An empty image is a
// success that leaves buffer and size alone.
int handOut(std::vector<uint8_t>& image, void** buffer, uint32_t* size) {
    if (image.empty()) return CMP_OK;
    void* p = grammarAlloc(image.size());
    if (p == nullptr) return CMP_OUT_OF_MEMORY;
    std::memcpy(p, image.data(), image.size());
    *buffer = p;
    *size = uint32_t(image.size());
    return CMP_OK;
}

}  // namespace

// A trial run: each source gets a temporary Ldfa, so its `leafemes` are not touched. Missing words
// are collected over the whole list before the call reports them, whereas any other failure ends
// it at once.
int kruCheckBaseforms(KruCompilerImp& compiler) {
    std::unique_ptr<StringSet> missing(grammarNew<StringSet>());
    if (missing == nullptr) return CMP_OUT_OF_MEMORY;
    bool failed = false;
    for (const std::unique_ptr<CompilerSource>& s : compiler.sources()) {
        if (!entersWithBaseforms(*s)) continue;
        if (const int r = compiler.buildTree(s.get()); r != CMP_OK) return r;
        Ldfa ldfa(ldfaSettings(s->options), compiler.poolCloud());
        const int r = ldfa.findBaseforms(*s->finished, missing.get());
        if (r == CMP_MISSING_BASEFORMS)
            failed = true;
        else if (r != CMP_OK)
            return r;
    }
    if (!failed) return CMP_OK;
    compiler.setMissingBaseforms(std::move(missing));
    return CMP_MISSING_BASEFORMS;
}

// Walks the list once to check it and to find `start`, the first grammar, image or network;
// list.size() stands for none. A ready network has to be alone in the list. Included grammars and
// externs may stand before or after the grammars, but cannot make a vocabulary by themselves.
int kruBuildVocabulary(KruCompilerImp& compiler, const void* setName, void** buffer, uint32_t* size) {
    const auto& list = compiler.sources();
    bool ready = false;
    bool other = false;
    size_t start = list.size();
    for (size_t i = 0; i < list.size(); ++i) {
        CompilerSource* s = list[i].get();
        const int32_t k = s->kind;
        if (isGrammarOrImage(k)) {
            if (ready) return CMP_INVALID_REQUEST;
            if (start == list.size()) start = i;
            // Missing words, externs or includes may have been supplied since, so these results do
            // not stop the build; any other failure is returned as it is.
            if (s->result != CMP_OK && s->result != CMP_MISSING_BASEFORMS && s->result != CMP_MISSING_EXTERNS &&
                s->result != CMP_MISSING_INCLUDES) {
                compiler.setCurrentSource(s);
                return s->result;
            }
        } else if (sourceKindIsIncludedGrammar(k) || k == SRC_EXTERN) {
            if (ready) return CMP_INVALID_REQUEST;
        } else if (k == SRC_READY_NETWORK) {
            if (ready || other) return CMP_INVALID_REQUEST;
            ready = true;
            continue;
        } else if (k == SRC_FSM_NETWORK) {
            // Every source enters the vocabulary: a network text joins the
            // grammars before it instead of replacing them.
            if (ready) return CMP_INVALID_REQUEST;
            if (start == list.size()) start = i;
        } else {
            return CMP_INVALID_REQUEST;
        }
        other = true;
    }
    VocabularyBuild build(compiler, setName);
    int r = CMP_OK;
    if (start < list.size()) {
        r = compiler.option(OPT_ALTERNATIVE_VOCABULARY) != 0 ? build.perSource(start) : build.merged(start);
        // A failed copy returns before the reset, so the sources are still there for another
        // attempt.
        if (r == CMP_OK || r == CMP_MISSING_EXTERNS)
            if (const int h = handOut(build.image(), buffer, size); h != CMP_OK) return h;
        // Other failures skip the reset: with missing baseforms, for example, the sources stay and
        // the caller can add words and try again.
        if (r == CMP_OK || r == CMP_INVALID_GRAMMAR || r == CMP_MISSING_EXTERNS) {
            // The missing externs stay listed for lastError.
            std::unique_ptr<StringSet> externs = compiler.takeMissingExterns();
            resetAsInit(compiler);
            if (r == CMP_MISSING_EXTERNS) compiler.setMissingExterns(std::move(externs));
        }
        return r;
    }
    if (!ready) return CMP_INVALID_REQUEST;
    r = build.readyNetwork();
    if (r == CMP_OK || r == CMP_INVALID_GRAMMAR) resetAsInit(compiler);
    return r;
}

// Unlike merged, this looks the words up afresh and replaces any `leafemes` the source had. An FSG
// image is not built here, so it must arrive with `finished` already set.
int kruGeneratePoolsImage(KruCompilerImp& compiler, CompilerSource* s, void** buffer, uint32_t* size) {
    if (buffer == nullptr || size == nullptr) return CMP_INVALID_PARAMETER;
    const bool withBaseforms = entersWithBaseforms(*s);
    if (withBaseforms)
        if (const int r = compiler.buildTree(s); r != CMP_OK) return r;
    if (!withBaseforms && s->kind != SRC_FSG_IMAGE) return CMP_INVALID_REQUEST;
    if (compiler.poolCloud() == nullptr) return CMP_INVALID_PARAMETER;
    s->leafemes.reset(grammarNew<Ldfa>(ldfaSettings(s->options), compiler.poolCloud()));
    std::unique_ptr<StringSet> missing(grammarNew<StringSet>());
    if (s->leafemes == nullptr || missing == nullptr) return CMP_OUT_OF_MEMORY;
    compiler.setCurrentSource(s);
    const int r = s->leafemes->findBaseforms(*s->finished, missing.get());
    compiler.setMissingBaseforms(std::move(missing));
    if (r != CMP_OK) {
        s->result = r;
        return r;
    }
    std::vector<uint8_t> image;
    const FsgPoolsSettings settings = fsgPoolsSettings(s->leafemes->settings(), compiler.taskId());
    if (writeFsgWithPools(*s->leafemes, *s->finished, settings, image) != CMP_OK) return CMP_OUT_OF_MEMORY;
    return handOut(image, buffer, size);
}

// Restores automaton and pronunciations from a pools image. It uses two Ldfa objects because the
// settings are given at construction and those of the image are known only after reading: `read`
// takes in the data, then `ldfa` is made with the image's settings and adopts it.
int kruReadPoolsSource(KruCompilerImp& compiler, CompilerSource& s) {
    const LdfaSettings base = ldfaSettings(s.options);
    FsgPoolsSettings current = fsgPoolsSettings(base, compiler.taskId());
    std::unique_ptr<Automaton> automaton(grammarNew<Automaton>(nullptr, &s.name));
    std::unique_ptr<Ldfa> read(grammarNew<Ldfa>(base, compiler.poolCloud()));
    if (automaton == nullptr || read == nullptr) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    if (const int r = readFsgWithPools(s.text, s.length, s.options.weightMode, current, *automaton, *read); r != CMP_OK)
        return r;
    // The image's settings win over the compiler's for this source.
    s.options.detectHomophones = current.homophones;
    s.options.granularity = current.granularity;
    s.options.generationMode = current.generationMode;
    s.options.crossWordPenalty = current.crossWordPenalty;
    std::unique_ptr<Ldfa> ldfa(grammarNew<Ldfa>(ldfaSettings(s.options), compiler.poolCloud()));
    if (ldfa == nullptr) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    std::vector<std::u16string> baseforms;
    std::vector<std::vector<int32_t>> lists;
    try {
        for (int32_t b = 0; b < read->baseformCount(); ++b) baseforms.emplace_back(read->baseform(b));
        for (int32_t w = 0; w < read->wordCount(); ++w) lists.push_back(read->wordBaseforms(w).vector());
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    if (const int r = ldfa->adoptBaseforms(baseforms, lists, read->silenceBaseform(), read->periodBaseform());
        r != CMP_OK)
        return r;
    // Assigned last, so a failure before this point leaves the source's automaton and
    // pronunciations as they were; its options may have changed by then.
    s.finished = std::move(automaton);
    s.leafemes = std::move(ldfa);
    return CMP_OK;
}

}  // namespace grammar
