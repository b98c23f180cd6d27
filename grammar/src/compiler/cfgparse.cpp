/*
 * Moves grammars between source records and bytes: a text is parsed into a grammar model, a CFG
 * image is read into one, and grammars are written out as single images or as a CFGS container.
 * Parsing can be resumed. When an include is not among the compiler's sources the record is left
 * pending with its half-built grammar, and the next call goes on from the entries not yet loaded.
 * The container reader hands each image back to the compiler's addSource, while the writer first
 * plans entries and sizes and then fills one buffer. Functions return result codes and leave
 * storing them to the caller.
 */
#include "grammar/src/compiler/cfgparse.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "grammar/src/compiler/cfgi.h"
#include "grammar/src/compiler/compilerimp.h"
#include "grammar/src/model/cfggen.h"
#include "grammar/src/model/cfgimage.h"
#include "grammar/src/support/compilerreport.h"
#include "grammar/src/support/compilerstate.h"
#include "syslayer/byteorder.h"
#include "toolkit/ralstring.h"

namespace grammar {

namespace {

SString joinFullName(const SString& name, const CfgGrammar& g, const CfgRule* rule) {
    SString full = name + "::";
    if (rule != nullptr) full.append(g.ruleNameText(rule->name));
    return full;
}

// The position stays at -1, -1 when no parser ran, for instance when the factory refused the
// format.
struct ParseOutcome {
    int result = 0;
    SString message;
    int line = -1, column = -1;
};

// Runs one parser of the factory over a source of the grammar.
ParseOutcome runParser(CompilerImp& compiler, CfgGrammarBuild& g, int format, const SString& name, CfgSource* source) {
    ParseOutcome out;
    std::unique_ptr<ParserBase> parser;
    // The factory may write a detected code back through &format; that reaches only this
    // function's own copy, so the caller's kind is unchanged.
    out.result =
        createGrammarParser(&parser, &format, 0, compilerStringMode(), &g, name, source, compiler.xmlService());
    if (out.result != CMP_OK || parser == nullptr) return out;
    parser->parse();
    out.result = parser->getResult(&out.message);
    parser->errorPosition(&out.line, &out.column, nullptr);
    // Running out of memory overrides whatever the parser reported, since its result may rest on a
    // grammar that is only partly built.
    if (compilerOutOfMemory()) out.result = CMP_OUT_OF_MEMORY;
    return out;
}

void reportParseError(const CompilerSource& s, const ParseOutcome& o) {
    char numbers[64];
    SString m = s.name + ": Parse error  rc=" + compilerErrorText(o.result) + ", ";
    m.append(o.message);
    // Column comes before line here. Two numbers of 11 characters give 45 characters and a
    // terminator, which fits the 64 bytes.
    std::snprintf(numbers, sizeof numbers, ", pos=%d line %d=\"-- NA --\"", o.column, o.line);
    m.appendSbcs(numbers);
    compilerReport(nullptr, 4, compilerReportText(m), __FILE__, __LINE__, 0);
}

// "name" 1 "referrer" 1 "media type" 1 "base URI" for the missing list.
SString missingEntry(const CfgGrammarBuild& g, const CfgSource& s) {
    SString e = g.sourceNameText(&s);
    // Code 1 keeps the four fields inside one list entry; CompilerImp::lastError later turns each
    // 1 into a terminator, so they go out as four strings.
    const char separator[2] = {1, 0};
    e.appendSbcs(separator);
    e.append(s.referrer);
    e.appendSbcs(separator);
    e.append(g.grammarStringText(s.mediaType));
    e.appendSbcs(separator);
    e.append(g.grammarStringText(s.baseUri));
    return e;
}

}  // namespace

// May run several times for one record. The first run creates the grammar and parses the main
// text; a run after an include was added finds s.grammar set, skips that part and goes on with the
// include loop.
int cfgParseSource(CompilerImp& compiler, CompilerSource& s) {
    if (!sourceKindIsGrammarText(s.kind)) return CMP_OK;
    compiler.setCurrentSource(&s);
    compiler.setPendingSource(nullptr);
    // The mask is tested against the bits of a candidate's kind. 24 is 8 + 16, so XML and ABNF
    // grammars may include each other, while the other kinds accept only their own bit.
    const int32_t includeMask = (s.kind == SRC_XML || s.kind == SRC_ABNF) ? 24 : s.kind;
    ParseOutcome outcome;
    if (s.grammar == nullptr) {
        const GrammarOptions options = compiler.grammarOptions();
        auto* g = grammarNew<CfgGrammarBuild>(s.name, s.kind, &options);
        if (g == nullptr) {
            compilerSetOutOfMemory();
            return CMP_OUT_OF_MEMORY;
        }
        // The record owns the grammar from here on, so the early returns below leak nothing.
        s.grammar.reset(g);
        g->weightMode = s.options.weightMode;
        g->text = s.text;
        g->textLength = s.length;
        CfgSource* main = g->findOrAddSource(g->sourceName, SString(), -1, -1);
        if (main == nullptr) return CMP_OUT_OF_MEMORY;
        // The main text is an entry of the source list like its includes; marking it loaded keeps
        // the loop below from looking it up and parsing it again.
        main->loaded = true;
        main->text = s.text;
        main->textLength = s.length;
        g->currentSource = main;
        outcome = runParser(compiler, *g, s.kind, s.name, main);
        // Taken before any include is parsed, so it holds the rule list as the main text alone
        // left it.
        g->rulesAfterParse = g->rules;
    }
    CfgGrammarBuild& g = *s.grammar;

    auto missing = std::make_unique<StringSet>();
    const bool bnf = (g.kindFlags & KIND_BNF) != 0;
    // The next link is read after the body, so an entry that a parsed include links in behind cs
    // is visited in this same pass.
    for (CfgSource* cs = g.sources; cs != nullptr && outcome.result == CMP_OK; cs = nextOf(cs)) {
        const SString name = g.sourceNameText(cs);
        if (cs->loaded || (bnf && name.equals(s.name))) continue;
        // An exact match is tried first, the match ignoring case only after it, so a source
        // spelled exactly as requested wins.
        CompilerSource* found = compiler.findSource(-1, name, includeMask, &cs->referrer);
        if (found == nullptr) found = compiler.findIncludeIgnoringCase(name, includeMask, &cs->referrer);
        if (found == nullptr) {
            // A missing include does not end the loop: the others are still tried, and the caller
            // gets the whole list at once.
            if (missing->add(missingEntry(g, *cs)) < 0) return CMP_OUT_OF_MEMORY;
            continue;
        }
        cs->loaded = true;
        cs->text = found->text;
        cs->textLength = found->length;
        g.currentSource = cs;
        outcome = runParser(compiler, g, found->kind, found->name, cs);
    }
    // The checks need every rule, so they wait until no include is missing. Each step runs only if
    // the one before it succeeded, and only BNF has its start rule chosen here.
    if (outcome.result == CMP_OK && missing->count() == 0) {
        int r = s.kind == SRC_BNF ? g.chooseBnfStartRule() : CMP_OK;
        if (r == CMP_OK) r = g.resolveReferences();
        if (r == CMP_OK) r = g.checkPublicRules();
        outcome.result = r;
        compiler.setMissingIncludes(std::move(missing));
    } else if (outcome.result == CMP_OK) {
        // The record stays pending with its grammar kept; no error is reported, because adding the
        // include lets the parse go on.
        compiler.setPendingSource(&s);
        compiler.setMissingIncludes(std::move(missing));
        return CMP_MISSING_INCLUDES;
    } else {
        compiler.setMissingIncludes(nullptr);
    }
    if (outcome.result != CMP_OK) {
        compiler.setErrorPosition(outcome.line, outcome.column);
        reportParseError(s, outcome);
        return outcome.result;
    }
    s.startRule = g.startRule;
    // With source name menu and a start rule whose text is main this gives menu::main; without a
    // start rule it ends in the two colons.
    s.fullName = joinFullName(s.name, g, g.startRule);
    return CMP_OK;
}

int cfgLoadImageSource(CompilerImp& compiler, CompilerSource& s) {
    const GrammarOptions options = compiler.grammarOptions();
    auto* g = grammarNew<CfgGrammarBuild>(s.name, SRC_CFG_IMAGE, &options);
    if (g == nullptr) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    s.grammar.reset(g);
    g->weightMode = s.options.weightMode;
    const int r = g->loadImage(s.text, s.length);
    if (r != CMP_OK) {
        // A grammar that was not read completely must not stay: other code takes a non-null
        // grammar as one that can be written as an image.
        s.grammar.reset();
        return r;
    }
    s.startRule = g->startRule;
    s.fullName = joinFullName(s.name, *g, g->startRule);
    return CMP_OK;
}

// Adds entry by entry, so when a later entry fails the earlier ones stay in the compiler. The
// records point into the container's bytes, which must therefore outlive them.
int cfgAddContainer(CompilerImp& compiler, int32_t id, const SString& name, const void* text, uint32_t length,
                    const CompilerSourceExtra* extra) {
    const auto* p = static_cast<const uint8_t*>(text);
    if (p == nullptr || length < 4 || std::memcmp(p, "CFGS", 4) != 0) return CMP_BAD_SIGNATURE;
    // The lambda below does not check its offset; this test covers the header words, and the table
    // and image reads have tests of their own.
    if (length < CFGS_HEADER_BYTES) return -104;
    auto w = [&](size_t offset) { return endian::read32le(p + offset); };
    const int mode = compilerStringMode();
    // Word 11 is the string mode the container was written in. Names are read in the current mode,
    // so a difference would garble them.
    if (w(44) != uint32_t(mode)) {
        char text2[96];
        std::snprintf(text2, sizeof text2,
                      "Incompatible string coding found in loaded FSGwPool: %u current setting: %d", w(44), mode);
        compilerReport(nullptr, 4, compilerReportText(SString::fromSbcs(text2)), __FILE__, __LINE__, 1);
        return CMP_INCOMPATIBLE_CODING;
    }
    const int32_t* filter = nullptr;
    if (extra != nullptr) {
        if (extra->word0 != 1) return CMP_INVALID_PARAMETER;
        filter = static_cast<const int32_t*>(extra->word1);
    }
    auto inFilter = [&](int32_t entryId) {
        for (const int32_t* f = filter; f != nullptr && *f != -1; ++f)
            if (*f == entryId) return true;
        return filter == nullptr;
    };
    const uint32_t entries = w(12), table = w(16);
    // Computed in 64 bits because 0x10000000 entries of 16 bytes would wrap to 0 in 32 bits and
    // pass.
    if (uint64_t(table) + 16 * uint64_t(entries) > length) return -104;
    const size_t unit = mode == 1 ? 2 : 1;
    int added = 0;
    for (uint32_t e = 0; e < entries; ++e) {
        const size_t at = table + 16 * size_t(e);
        const int32_t entryId = int32_t(w(at));
        if (!inFilter(entryId)) continue;
        const uint32_t nameAt = w(at + 4), imageAt = w(at + 8);
        // The entry's name must end inside the container, and its image fit;
        // a two-byte name starts on an even offset, as written.
        if (nameAt % unit != 0) return -104;
        size_t end = nameAt;
        while (end + unit <= length && ralCharGet(mode, p + end) != 0) end += unit;
        // A name without terminator leaves end at the limit and fails the second test. The third
        // makes sure the image header is there before its size word is read.
        if (uint64_t(nameAt) >= length || end + unit > length || uint64_t(imageAt) + CFG_HEADER_BYTES > length)
            return -104;
        const uint32_t imageSize = w(imageAt + 16);
        if (uint64_t(imageAt) + imageSize > length) return -104;
        const SString entryName = SString::fromMode(p + nameAt);
        // Written entry names are full names already, so loading menu::main from a container named
        // pool gives pool::menu::main.
        const SString full = name + "::" + entryName;
        const CompilerSourceExtra entryExtra{0, entryName.data()};
        // All entries get the same id. That is no duplicate, because findSource compares id and
        // name together when a name is given.
        const int r = compiler.addSource(SRC_CFG_IMAGE, id, full.data(), p + imageAt, imageSize, &entryExtra);
        // Missing externs do not stop the loading; the remaining entries are still added.
        if (r != CMP_OK && r != CMP_MISSING_EXTERNS) return r;
        ++added;
    }
    if (filter != nullptr) {
        int wanted = 0;
        for (const int32_t* f = filter; *f != -1; ++f) ++wanted;
        // With three ids in the filter and only two entries added, the call fails here although
        // those two stay loaded.
        if (added < wanted) return CMP_FILTER_RULE_NOT_FOUND;
    }
    return CMP_OK;
}

int cfgSourceImage(CompilerSource& s, void** buffer, uint32_t* size) {
    if (buffer == nullptr || size == nullptr) return CMP_INVALID_PARAMETER;
    if (s.grammar == nullptr) return CMP_INVALID_REQUEST;
    const uint32_t bytes = s.grammar->imageSize();
    void* out = grammarAlloc(bytes);
    if (out == nullptr) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    if (cfgWriteImage(s.grammar.get(), out, bytes) <= 0) {
        grammarFree(out);
        return -102;
    }
    *buffer = out;
    *size = bytes;
    return CMP_OK;
}

namespace {

// FSG images are admitted because the start-rule records split off a grammar carry that kind;
// planContainer then drops those with neither grammar nor parent.
bool containerKind(int32_t kind) {
    return kind == SRC_JSGF || kind == SRC_BNF || kind == SRC_ABNF || kind == SRC_XML || kind == SRC_CFG_IMAGE ||
           kind == SRC_FSG_IMAGE || kind == SRC_FSM_TEXT;
}

// The rule part of a full name: the text after the first "::", or all.
SString rulePart(const SString& fullName) {
    const int at = fullName.find(SString::fromSbcs("::"));
    return at < 0 ? fullName : fullName.mid(at + 2);
}

}  // namespace

namespace {

// What the container holds, decided once so that header and body always
// agree: a source with a grammar holds an image; a start-rule source
// without one shares its parent's.
struct ContainerPlan {
    // The holder owns the grammar whose image the entry refers to: the source itself, or the
    // parent of a split start rule.
    struct Entry {
        CompilerSource* source;
        CompilerSource* holder;
        bool writesImage;
    };
    std::vector<Entry> entries;
    uint64_t nameBytes = 0, imageBytes = 0;
    uint32_t images = 0;
};

bool planContainer(const CompilerImp& compiler, ContainerPlan* plan) {
    const uint64_t unit = compilerStringMode() == 1 ? 2 : 1;
    try {
        for (const auto& p : compiler.sources()) {
            CompilerSource* s = p.get();
            if (!containerKind(s->kind)) continue;
            if (s->grammar != nullptr) {
                plan->entries.push_back({s, s, true});
                plan->imageBytes += s->grammar->imageSize();
                ++plan->images;
            } else if (s->parent != nullptr && !plan->entries.empty()) {
                // Split records follow their parent in the source list, and the writer relies on
                // it: an entry without an image gets the offset of the last one written.
                plan->entries.push_back({s, s->parent, false});
            } else {
                continue;
            }
            plan->nameBytes += uint64_t(s->fullName.byteLength()) + unit;
        }
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return false;
    }
    return true;
}

// The entry's id: sequential, the holder's own, or the rule part of the
// full name; -1 with *refused when validateId refuses it.
int32_t entryId(CompilerImp& compiler, const ContainerPlan::Entry& e, bool sequential, int32_t* next, bool* refused) {
    if (sequential) return (*next)++;
    // A split start rule never takes this path, as its holder is its parent; its id comes from the
    // rule part, so bank::12 gives 12.
    if (e.holder == e.source && e.source->id >= 0) return e.source->id;
    const SString part = rulePart(e.source->fullName);
    if (compiler.validateId(part.data(), nullptr) == 0) {
        *refused = true;
        return -1;
    }
    return ralAtoi(compilerStringMode(), part.data());
}

}  // namespace

int cfgWriteSources(CompilerImp& compiler, void** buffer, uint32_t* size) {
    if (buffer == nullptr || size == nullptr) return CMP_INVALID_PARAMETER;
    *buffer = nullptr;
    *size = 0;
    if (compiler.sources().empty()) return CMP_INVALID_REQUEST;
    ContainerPlan plan;
    if (!planContainer(compiler, &plan)) return CMP_OUT_OF_MEMORY;
    if (plan.images == 0) return CMP_INVALID_REQUEST;
    const uint64_t unit = compilerStringMode() == 1 ? 2 : 1;
    const uint64_t entryTable = 16 * uint64_t(plan.entries.size());
    // Rounds up to a multiple of 4 so that the images start aligned: 10 name bytes become 12.
    const uint64_t namesAligned = (plan.nameBytes + 3) & ~uint64_t(3);
    const uint64_t total = CFGS_HEADER_BYTES + entryTable + namesAligned + plan.imageBytes;
    // Offsets and sizes are stored in 32 bits, so a larger total cannot be expressed.
    if (total > UINT32_MAX) return CMP_OUT_OF_MEMORY;
    auto* out = static_cast<uint8_t*>(grammarAlloc(size_t(total)));
    if (out == nullptr) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    // The zeros serve as name terminators and padding, which are not written separately below.
    std::memset(out, 0, size_t(total));
    const uint32_t namesAt = uint32_t(CFGS_HEADER_BYTES + entryTable);
    const uint32_t imagesAt = uint32_t(namesAt + namesAligned);
    uint32_t nameAt = namesAt, imageAt = imagesAt, lastImage = imagesAt;
    const bool sequential = compiler.option(OPT_SEQUENTIAL_IDS) != 0;
    int32_t nextId = 0;
    for (size_t e = 0; e < plan.entries.size(); ++e) {
        CompilerSource* s = plan.entries[e].source;
        if (plan.entries[e].writesImage) {
            // Must give the size the plan added up, or the images would not fit the space reserved
            // for them.
            const uint32_t bytes = s->grammar->imageSize();
            if (cfgWriteImage(s->grammar.get(), out + imageAt, bytes) <= 0) {
                grammarFree(out);
                return CMP_OUT_OF_MEMORY;
            }
            lastImage = imageAt;
            imageAt += bytes;
        }
        bool refused = false;
        const int32_t id = entryId(compiler, plan.entries[e], sequential, &nextId, &refused);
        if (refused) {
            grammarFree(out);
            return CMP_INVALID_ID;
        }
        const size_t at = CFGS_HEADER_BYTES + 16 * e;
        endian::write32le(out + at, uint32_t(id));
        endian::write32le(out + at + 4, nameAt);
        endian::write32le(out + at + 8, lastImage);
        // The last word of an entry tells which rule of a shared image it starts with, or -1 for
        // none.
        endian::write32le(out + at + 12, uint32_t(s->startRule != nullptr ? s->startRule->recordIndex : -1));
        if (s->fullName.data() != nullptr)
            std::memcpy(out + nameAt, s->fullName.data(), size_t(s->fullName.byteLength()));
        nameAt += uint32_t(uint64_t(s->fullName.byteLength()) + unit);
    }
    const uint32_t header[12] = {CFGS_MAGIC,
                                 uint32_t(total),
                                 0,
                                 uint32_t(plan.entries.size()),
                                 CFGS_HEADER_BYTES,
                                 uint32_t(entryTable),
                                 namesAt,
                                 uint32_t(namesAligned),
                                 plan.images,
                                 imagesAt,
                                 uint32_t(plan.imageBytes),
                                 uint32_t(compilerStringMode())};
    // Words are stored little-endian whatever the host's order; cfgAddContainer reads them the
    // same way.
    for (size_t k = 0; k < 12; ++k) endian::write32le(out + 4 * k, header[k]);
    *buffer = out;
    *size = uint32_t(total);
    return CMP_OK;
}

}  // namespace grammar
