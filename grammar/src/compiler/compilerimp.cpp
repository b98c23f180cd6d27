/*
 * Keeps the compiler's list of source records and carries out the operations on it: adding,
 * finding, describing, swapping and writing images. Adding a grammar text appends a record, brings
 * the text into the host's form, parses it and splits further start rules into records of their
 * own. While includes are missing one record is pending, and only included grammars are accepted
 * until it can be finished. Operation results pass through storeResult, and lastError explains the
 * stored one. The derived implementation handles extern, network, FSG and FSM kinds itself and
 * gives the grammar kinds to the base class.
 */
#include "grammar/src/compiler/compilerimp.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "grammar/src/automata/fa2fsg.h"
#include "grammar/src/automata/fabase.h"
#include "grammar/src/compiler/cfgparse.h"
#include "grammar/src/compiler/krucompilerimp.h"
#include "grammar/src/frontends/abnfencoding.h"
#include "grammar/src/frontends/fsmgenerate.h"
#include "grammar/src/model/cfggen.h"
#include "grammar/src/model/cfgimage.h"
#include "grammar/src/support/compilerreport.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/vocabulary/fsgpools.h"
#include "grammar/src/vocabulary/kruvoc.h"
#include "grammar/src/vocabulary/ldfa.h"
#include "grammar/src/vocabulary/vocdescriptor.h"
#include "syslayer/byteorder.h"
#include "syslayer/ralchar.h"
#include "toolkit/ralstring.h"

namespace grammar {

namespace {

int unitSize() { return compilerStringMode() == 1 ? 2 : 1; }

// Reads one whole unit, so a non-null text must hold at least that much.
bool isEmptyText(const void* text) { return text == nullptr || ralCharGet(compilerStringMode(), text) == 0; }

}  // namespace

// Only a converted or copied text is owned; a text pointer that is not ownedText belongs to the
// caller.
CompilerSource::~CompilerSource() { grammarFree(ownedText); }

// ---- CompilerImp -------------------------------------------------------

CompilerImp::CompilerImp(int stringMode, int constructionValue)
    : stringMode_(stringMode < 0 ? compilerStringMode() : stringMode), constructionValue_(constructionValue) {
    std::memcpy(options_, compilerOptionDefaults, sizeof options_);
}

CompilerImp::~CompilerImp() {
    // The records go first, so that the out-of-memory flag is cleared after everything belonging
    // to this compiler is gone.
    sources_.clear();
    compilerClearOutOfMemory();
}

// Options, the XML adapter and the counter for anonymous names survive a reset.
void CompilerImp::reset() {
    sources_.clear();
    // Both point into the records just deleted and would dangle.
    current_ = pending_ = nullptr;
    missingExterns_.reset();
    missingBaseforms_.reset();
    missingIncludes_.reset();
    compilerClearOutOfMemory();
    stored_ = 0;
    errorLine_ = errorColumn_ = -1;
    clearStop();
}

void CompilerImp::setXmlAdapter(XmlParserService* adapter) {
    reset();
    // Only the first adapter is kept; a later call still resets the compiler but does not replace
    // it.
    if (xml_ == nullptr) xml_ = adapter;
}

int CompilerImp::option(int number) const {
    if (number < 0 || number >= COMPILER_OPTION_COUNT) return -1;
    // Global options are shared by all compilers in the process, the others belong to this object.
    return compilerOptionIsGlobal(number) ? compilerGlobalOption(number) : options_[number];
}

GrammarOptions CompilerImp::grammarOptions() const {
    return GrammarOptions{option(OPT_VALIDATE_IDS) != 0, option(OPT_WEIGHT_MODE), stopFlag()};
}

// Returns the previous value, or -1 for an unknown number or a weight scale outside 0 to 100000.
int CompilerImp::setOption(int number, int value) {
    if (number < 0 || number >= COMPILER_OPTION_COUNT) return -1;
    const int old = option(number);
    // A value of -1 only asks for the current setting, so -1 can never be stored.
    if (value == -1) return old;
    if (number == OPT_WEIGHT_SCALE && (value < 0 || value > 100000)) return -1;
    if (compilerOptionIsGlobal(number))
        compilerSetGlobalOption(number, value);
    else
        options_[number] = value;
    // Without validation an id need not be a number, so ids are counted instead. Turning
    // validation on again does not undo this.
    if (number == OPT_VALIDATE_IDS && value == 0) options_[OPT_SEQUENTIAL_IDS] = 1;
    return old;
}

int CompilerImp::storeResult(int r) {
    // A spent state budget unwound as a failed allocation: the memory is
    // there, the grammar is too large.
    if (compilerBudgetSpent()) {
        // Both flags must be cleared before the test below, which would otherwise report lack of
        // memory instead of too many states.
        compilerClearBudgetSpent();
        compilerClearOutOfMemory();
        r = CMP_TOO_MANY_STATES;
    }
    // Returned without being stored: stored_ keeps the earlier result, and the flag itself carries
    // the condition.
    if (compilerOutOfMemory()) return CMP_OUT_OF_MEMORY;
    stored_ = r;
    return r;
}

// A snapshot for a new record; later setOption calls do not change the copies of records that
// already exist.
SourceOptions CompilerImp::optionCopies() const {
    SourceOptions o;
    o.minimalization = options_[OPT_MINIMALIZATION];
    o.preMerge = options_[OPT_PRE_MERGE];
    o.granularity = options_[OPT_DETERMINIZATION_GRANULARITY];
    o.maxNodeLength = options_[OPT_MAX_NODE_LENGTH];
    o.expandToTree = options_[OPT_EXPAND_TO_TREE];
    o.detectHomophones = options_[OPT_DETECT_HOMOPHONES];
    o.runSharing = options_[OPT_RUN_SHARING];
    o.generationMode = options_[OPT_GENERATION_MODE];
    o.crossWordPenalty = options_[OPT_CROSS_WORD_PENALTY];
    o.weightScale = options_[OPT_WEIGHT_SCALE];
    o.enrollment = options_[OPT_ENROLLMENT];
    o.expansionFlag = expansionFlag_ ? 1 : 0;
    o.weightMode = options_[OPT_WEIGHT_MODE];
    o.predecessorTable = options_[OPT_PREDECESSOR_TABLE];
    return o;
}

// Records without an include referrer are matched by id and name, and kindMask plays no part for
// them. Records with one are found only when the caller gives the same referrer and include name.
// The first match in the order of adding wins.
CompilerSource* CompilerImp::findSource(int32_t id, const SString& name, int32_t kindMask,
                                        const SString* referrer) const {
    const bool nameEmpty = name.length() == 0;
    for (const auto& s : sources_) {
        if (!s->hasIncludeReferrer()) {
            // A negative id matches any id. Comparing the full name as well lets a split start
            // rule be found, since its plain name is empty.
            if ((s->id == id || id < 0) && !nameEmpty && (name.equals(s->name) || name.equals(s->fullName)))
                return s.get();
            // With no name the id alone decides; with neither name nor id nothing is found here.
            if (id >= 0 && s->id == id && nameEmpty) return s.get();
        } else if (referrer != nullptr && s->includeReferrer.equals(*referrer) && s->includeName.equals(name)) {
            const bool includedKind = sourceKindIsIncludedGrammar(s->kind);
            // A mask of -1 stands for any kind except included grammars; other masks need a bit in
            // common with the record's kind.
            if ((kindMask == -1 && !includedKind) || (kindMask != -1 && (kindMask & s->kind) != 0)) return s.get();
        }
    }
    return nullptr;
}

CompilerSource* CompilerImp::findIncludeIgnoringCase(const SString& name, int32_t kindMask,
                                                     const SString* referrer) const {
    if (name.length() == 0) return nullptr;
    const int mode = compilerStringMode();
    for (const auto& s : sources_) {
        if (!sourceKindIsIncludedGrammar(s->kind) || (kindMask & s->kind) == 0) continue;
        const bool stored = s->hasIncludeReferrer();
        // An include stored with a referrer serves only that referrer; one stored without serves
        // any, and is then compared by its own name.
        if (stored && (referrer == nullptr || !s->includeReferrer.equals(*referrer))) continue;
        const SString& own = stored ? s->includeName : s->name;
        if (own.data() != nullptr && ralStrICmp(mode, name.data(), own.data()) == 0) return s.get();
    }
    return nullptr;
}

// The text is not copied: the caller's buffer must live as long as the record unless an owned copy
// replaces it later.
CompilerSource* CompilerImp::appendSource(int32_t kind, int32_t id, const SString& name, const void* text,
                                          uint32_t length) {
    auto* s = grammarNew<CompilerSource>();
    if (s == nullptr) {
        compilerSetOutOfMemory();
        return nullptr;
    }
    s->compiler = this;
    s->kind = kind;
    s->id = id;
    s->name = name;
    // A provisional value; parsing or loading an image replaces it by the name joined with the
    // start rule.
    s->fullName = name;
    s->text = text;
    s->length = length;
    s->options = optionCopies();
    try {
        sources_.emplace_back(s);
    } catch (const std::bad_alloc&) {
        // When the list cannot grow it has not taken the record over, so it is deleted here.
        delete s;
        compilerSetOutOfMemory();
        return nullptr;
    }
    // The list holds pointers, so this address stays valid when more records are added.
    return s;
}

void CompilerImp::removeSource(CompilerSource* source) {
    // Both pointers are dropped before the record is deleted, so neither is left pointing at freed
    // memory.
    if (current_ == source) current_ = nullptr;
    if (pending_ == source) pending_ = nullptr;
    for (auto it = sources_.begin(); it != sources_.end(); ++it)
        if (it->get() == source) {
            sources_.erase(it);
            return;
        }
}

SString CompilerImp::anonymousName() {
    char buffer[32];
    // The counter goes up with each call and is not set back by reset, which keeps these names
    // distinct within one compiler.
    std::snprintf(buffer, sizeof buffer, "<anonymous_%d>", anonymousCounter_++);
    return SString::fromSbcs(buffer);
}

int CompilerImp::parseSource(CompilerSource* source) { return cfgParseSource(*this, *source); }

namespace {

// Zero bytes after a copied text: a whole zero unit follows it even when
// its length is odd.
constexpr uint32_t kCopyTerminator = 3;

// A copy of a UTF-16 text whose first unit reads 0xFFFE, in the host's
// byte order and terminated (an odd last byte is kept as it is). Null when
// the text needs no swap, or with *failed (and the out-of-memory flag)
// when memory runs out.
void* swappedUtf16Copy(const void* text, uint32_t length, bool* failed) {
    const auto* p = static_cast<const uint8_t*>(text);
    // Shorter texts hold no whole unit to test. Null without *failed tells the caller to keep
    // using the original text.
    if (p == nullptr || length < 2 || p[0] != 0xFE || p[1] != 0xFF) return nullptr;
    auto* copy = static_cast<uint8_t*>(grammarAlloc(size_t(length) + kCopyTerminator));
    if (copy == nullptr) {
        compilerSetOutOfMemory();
        *failed = true;
        return nullptr;
    }
    // The bytes FE FF 00 41 become FF FE 41 00. For a length of 5 the loop stops after two pairs,
    // and the fifth byte is copied below.
    for (uint32_t k = 0; k + 1 < length; k += 2) {
        copy[k] = p[k + 1];
        copy[k + 1] = p[k];
    }
    if (length % 2 != 0) copy[length - 1] = p[length - 1];
    std::memset(copy + length, 0, kCopyTerminator);
    return copy;
}

}  // namespace

// Adds one source and, for texts, parses it. When the text is an include that a pending grammar
// waits for, the work after storing it continues with that pending grammar, so the result returned
// is the pending grammar's and not the include's.
int CompilerImp::addSource(int32_t kind, int32_t id, const void* name, const void* text, uint32_t length,
                           const CompilerSourceExtra* extra) {
    SString sourceName = isEmptyText(name) ? anonymousName() : SString::fromMode(name);
    // Building the name may already have run out of memory, and the checks below would compare a
    // damaged name.
    if (compilerOutOfMemory()) return CMP_OUT_OF_MEMORY;
    const bool included = sourceKindIsIncludedGrammar(kind);
    // Another source in between would leave the half-parsed grammar behind; only included grammars
    // can complete it.
    if (pending_ != nullptr && !included) return storeResult(CMP_MISSING_INCLUDES);
    if (findSource(id, sourceName, -1, nullptr) != nullptr) return storeResult(CMP_DUPLICATE_IDS);

    if (sourceKindIsGrammarText(kind) || included) {
        // A UTF-16 text (ABNF texts bring their own encoding) is whole units;
        // a trailing odd byte would be dropped unseen.
        if (stringMode_ == 1 && kind != SRC_ABNF && kind != SRC_ABNF_INCLUDE && length % 2 != 0)
            return storeResult(CMP_SYNTAX_ERROR);
        // The record is appended before any conversion so that converted buffers have an owner
        // that frees them.
        CompilerSource* s = appendSource(kind, id, sourceName, text, length);
        if (s == nullptr) return storeResult(CMP_OUT_OF_MEMORY);
        // An ABNF text of another encoding is read from its UTF-16 form,
        // a terminated buffer the source owns; a refusal keeps the record.
        if (const int c = abnfSourceToUtf16(stringMode_, kind, &text, &length, &s->ownedText); c != CMP_OK)
            return storeResult(c);
        // Other UTF-16 texts that begin with a swapped unit are read from a
        // copy in the host's order (ABNF texts were converted just above).
        if (stringMode_ == 1 && kind != SRC_ABNF && kind != SRC_ABNF_INCLUDE) {
            bool failed = false;
            if (void* swapped = swappedUtf16Copy(text, length, &failed); swapped != nullptr) {
                s->ownedText = swapped;
                text = swapped;
            } else if (failed) {
                // Without the copy the text cannot be read, so the record is taken back and the
                // same name can be added again.
                removeSource(s);
                return storeResult(CMP_OUT_OF_MEMORY);
            }
        }
        // An XML text handed over with its terminator ends before it.
        const uint32_t unit = stringMode_ == 1 ? 2 : 1;
        if ((kind == SRC_XML || kind == SRC_XML_INCLUDE) && text != nullptr && length >= unit &&
            static_cast<const uint8_t*>(text)[length - 1] == 0 && static_cast<const uint8_t*>(text)[length - unit] == 0)
            length -= unit;
        // Set only now because the conversions above may have changed both the pointer and the
        // length.
        s->text = text;
        s->length = length;
        if (included) {
            // An included grammar owns a copy of its text and carries the
            // include name and referrer it satisfies.
            if (s->ownedText == nullptr) s->ownedText = grammarAlloc(size_t(length) + kCopyTerminator);
            if (s->ownedText == nullptr) {
                compilerSetOutOfMemory();
                removeSource(s);
                return storeResult(CMP_OUT_OF_MEMORY);
            }
            // Copying is skipped when the text already lies in the owned buffer, where source and
            // target would be the same memory.
            if (s->ownedText != s->text) {
                std::memcpy(s->ownedText, text, length);
                std::memset(static_cast<uint8_t*>(s->ownedText) + length, 0, kCopyTerminator);
            }
            s->text = s->ownedText;
            if (extra != nullptr && extra->word1 != nullptr) {
                // The extra word points at two strings in a row, the include name and then the
                // referrer.
                s->includeName = SString::fromMode(extra->word1);
                // Steps over the name and its terminator: a name of 5 characters in two-byte mode
                // takes 6 units, so the referrer starts at byte 12.
                const void* second = static_cast<const uint8_t*>(extra->word1) +
                                     size_t(s->includeName.length() + 1) * size_t(unitSize());
                // An empty referrer is no referrer: the include is then
                // found by its name.
                if (!isEmptyText(second)) s->includeReferrer = SString::fromMode(second);
            }
            // With nothing pending the include is only stored; a grammar parsed later finds it
            // through the source list.
            if (pending_ == nullptr) return storeResult(CMP_OK);
            s = pending_;
        }
        // The parsed source becomes the current one and is no longer pending.
        current_ = s;
        pending_ = nullptr;
        int r = parseSource(s);
        if (r == CMP_MISSING_INCLUDES) {
            // The grammar built so far stays in the record, and the next included source resumes
            // the parse from it.
            pending_ = s;
        } else if (r != CMP_OK && r != CMP_MISSING_EXTERNS) {
            // For a resumed parse this removes the pending main record; the includes already added
            // stay in the list.
            removeSource(s);
        } else {
            // Each start rule after the first gets a source of its own.
            for (CfgRule* rule = s->startRule != nullptr ? s->startRule->nextPublic : nullptr; rule != nullptr;
                 rule = rule->nextPublic) {
                // The split record has no text and no grammar of its own. It refers to its parent
                // for both, so the parent has to stay in the list as long as it does.
                CompilerSource* split = appendSource(SRC_FSG_IMAGE, -1, SString(), nullptr, 0);
                if (split == nullptr) return storeResult(CMP_OUT_OF_MEMORY);
                split->parent = s;
                split->startRule = rule;
                // The plain name is left empty, so the record can be looked up only by this full
                // name.
                split->fullName = s->name + "::";
                split->fullName.append(s->grammar->ruleNameText(rule->name));
            }
            r = checkExterns(s);
        }
        return storeResult(r);
    }
    switch (kind) {
    case SRC_CFGS:
        if (length < 4 || std::memcmp(text, "CFGS", 4) != 0) return storeResult(CMP_BAD_SIGNATURE);
        // Each entry of the container passes through addSource and stores its own result; storing
        // once more at the end lets the container's result stand.
        return storeResult(cfgAddContainer(*this, id, sourceName, text, length, extra));
    case SRC_CFG_IMAGE: {
        CompilerSource* s = appendSource(kind, id, sourceName, text, length);
        if (s == nullptr) return storeResult(CMP_OUT_OF_MEMORY);
        const int r = cfgLoadImageSource(*this, *s);
        // A failed image leaves no record, so the same name can be added again.
        if (r != CMP_OK)
            removeSource(s);
        else
            current_ = s;
        return storeResult(r);
    }
    case SRC_FSM_NETWORK:
        // A network text is only recorded here and not parsed.
        return storeResult(appendSource(kind, id, sourceName, text, length) != nullptr ? CMP_OK : CMP_OUT_OF_MEMORY);
    default: return storeResult(CMP_INVALID_PARAMETER);
    }
}

// Goes by signatures alone. An unknown buffer is no error: the call succeeds with kind -1 and byte
// order 0. Lengths are tested before each comparison so that short buffers are not read past their
// end.
int CompilerImp::identifyImage(const void* data, uint32_t length, int32_t* kind, int32_t* byteOrder) {
    const auto* p = static_cast<const char*>(data);
    int32_t k = -1, order = 0;
    if (p != nullptr && length >= 7 && (std::memcmp(p, "CFGQVDL", 7) == 0 || std::memcmp(p, "CFGQVDS", 7) == 0)) {
        k = SRC_CFG_IMAGE, order = 2;
    } else if (p != nullptr && length >= 4 && std::memcmp(p, "CFGS", 4) == 0) {
        k = SRC_CFGS, order = 2;
    } else if (p != nullptr && length >= 4 && std::memcmp(p, "SGFC", 4) == 0) {
        // The four letters of CFGS in reverse, as they read after a 32-bit swap; this is the one
        // case with byte order 1.
        k = SRC_CFGS, order = 1;
    } else if (p != nullptr && length >= 16 &&
               (std::memcmp(p + 8, "SACQVD01", 8) == 0 || std::memcmp(p + 8, "SACQVD03", 8) == 0)) {
        k = SRC_FSG_IMAGE, order = 2;
    }
    // Text headers and grammar formats are told by the image and format
    // readers once they are present; until then such buffers stay -1.
    if (kind != nullptr) *kind = k;
    if (byteOrder != nullptr) *byteOrder = order;
    return CMP_OK;
}

int CompilerImp::readImageDescriptor(const void* data, uint32_t length, int32_t kind, void** descriptor) {
    if (kind == SRC_CFG_IMAGE || kind == SRC_CFGS) {
        void* block = nullptr;
        const int r = cfgReadDescriptor(data, length, kind, &block, nullptr);
        if (r == CMP_OK && descriptor != nullptr)
            *descriptor = block;
        else
            grammarFree(block);
        return r;
    }
    if (kind == SRC_FSG_IMAGE || kind == SRC_FSG_WITH_POOLS)
        return fsgReadDescriptor(data, length, kind, descriptor, nullptr);
    // Other kinds succeed without a descriptor, and *descriptor is not written.
    return CMP_OK;
}

// Accepts any id; the derived implementation overrides this with a real check, which the container
// writer then reaches through the same call.
int CompilerImp::validateId(const void*, const char*) { return 1; }

int CompilerImp::swapImage(int32_t kind, void* image, uint32_t size) {
    if (kind == SRC_CFG_IMAGE) return storeResult(cfgSwapImage(image, size));
    if (kind == SRC_CFGS) return storeResult(cfgSwapContainer(image, size));
    return storeResult(CMP_INVALID_PARAMETER);
}

int CompilerImp::getImage(int32_t kind, const void* name, void** buffer, uint32_t* size) {
    // Cleared first, so that each refusal below leaves the caller with a null buffer and size 0.
    if (buffer != nullptr) *buffer = nullptr;
    if (size != nullptr) *size = 0;
    if (pending_ != nullptr) return storeResult(CMP_MISSING_INCLUDES);
    CompilerSource* s = findSource(-1, SString::fromMode(name), -1, nullptr);
    if (s == nullptr) return storeResult(CMP_SOURCE_NOT_FOUND);
    current_ = s;
    if (kind == SRC_CFG_IMAGE) {
        const int r = cfgSourceImage(*s, buffer, size);
        // Lack of memory is handed out without being stored, so the earlier stored result stays.
        return r == CMP_OUT_OF_MEMORY ? r : storeResult(r);
    }
    if (kind == SRC_FSG_IMAGE) return storeResult(fsgImage(s, buffer, size));
    return storeResult(CMP_INVALID_PARAMETER);
}

int CompilerImp::writeSources(void** buffer, uint32_t* size) {
    if (buffer != nullptr) *buffer = nullptr;
    if (size != nullptr) *size = 0;
    if (pending_ != nullptr) return storeResult(CMP_MISSING_INCLUDES);
    return storeResult(cfgWriteSources(*this, buffer, size));
}

// Explains the stored result without changing it. A position is given only if both line and column
// are asked for, and the text is a heap block that passes to the caller.
int CompilerImp::lastError(int* line, int* column, void** text) {
    if (line != nullptr && column != nullptr) {
        // Other failures have no place in a text, and a position kept from an earlier parse would
        // mislead, so they give -1.
        const bool positioned =
            stored_ == CMP_SYNTAX_ERROR || stored_ == CMP_XML_NOT_WELL_FORMED || stored_ == CMP_XML_NOT_VALID;
        *line = positioned ? errorLine_ : -1;
        *column = positioned ? errorColumn_ : -1;
    }
    const StringSet* list = stored_ == CMP_MISSING_BASEFORMS  ? missingBaseforms_.get()
                            : stored_ == CMP_MISSING_EXTERNS  ? missingExterns_.get()
                            : stored_ == CMP_MISSING_INCLUDES ? missingIncludes_.get()
                                                              : nullptr;
    const bool listed =
        stored_ == CMP_MISSING_BASEFORMS || stored_ == CMP_MISSING_EXTERNS || stored_ == CMP_MISSING_INCLUDES;
    // In this case *text is not written, so a caller has to set it beforehand.
    if (text == nullptr || !listed) return stored_;
    const size_t unit = size_t(unitSize());
    // One unit beyond the packed strings holds the empty string that ends the list; with no list
    // the block is just that empty string.
    const size_t bytes = size_t(list != nullptr ? list->packedSize() : 0) + unit;
    auto* block = static_cast<uint8_t*>(grammarAlloc(bytes));
    if (block == nullptr) {
        *text = nullptr;
        return CMP_OUT_OF_MEMORY;
    }
    if (list != nullptr) list->pack(block, bytes - unit);
    std::memset(block + bytes - unit, 0, unit);
    // The fields of a missing include are joined by code 1 in the list;
    // they go out as consecutive strings.
    if (stored_ == CMP_MISSING_INCLUDES) {
        const int mode = compilerStringMode();
        // Steps by whole units, so in two-byte mode a byte with value 1 inside another character
        // is not taken for a separator.
        for (size_t at = 0; at + unit <= bytes; at += unit)
            if (ralCharGet(mode, block + at) == 1) ralCharPut(mode, block + at, 0);
    }
    *text = block;
    return stored_;
}

namespace {

uint32_t wordLe(const void* data, uint32_t word) {
    // The index counts words, not bytes: word 3 is read at byte 12.
    return endian::read32le(static_cast<const uint8_t*>(data) + 4 * word);
}

// The grammar class of a source's record: BNF semantics 2 with
// translations, 1 with tag references, else 0 (a CFG image's counts are
// those of its header, since translations are not read back); JSGF 8 with
// "this." in a tag, else 4; SRGS 16.
uint32_t grammarClass(const CompilerSource& s) {
    const CfgGrammar* g = s.grammar.get();
    if (g == nullptr) return 0;
    // SRGS is tested before the BNF flag and so decides alone when it is set.
    if ((g->kindFlags & KIND_SRGS) != 0) return 16;
    if ((g->kindFlags & KIND_BNF) == 0) return (g->kindFlags & KIND_THIS_TAG) != 0 ? 8 : 4;
    uint32_t translations = 0, tagReferences = 0;
    if (s.kind == SRC_CFG_IMAGE && s.text != nullptr && s.length >= CFG_HEADER_BYTES) {
        translations = wordLe(s.text, CFGW_TRANSLATIONS);
        tagReferences = wordLe(s.text, CFGW_TAG_REFS);
    } else {
        // Each header tag counts once, while below an item counts once however many tags it
        // carries. Only zero or not zero matters in the end.
        for (const CfgTag* t = g->headerTags; t != nullptr; t = nextOf(t)) ++tagReferences;
        for (const CfgRule* r = g->rules; r != nullptr; r = nextOf(r)) {
            // Merged rules are left out of both counts.
            if (r->has(RULE_MERGED)) continue;
            for (const CfgAlternative* a = r->alternatives; a != nullptr; a = nextOf(a)) {
                translations += a->translations != nullptr ? 1 : 0;
                for (const CfgItem* i = a->items; i != nullptr; i = nextOf(i))
                    tagReferences += i->tags != nullptr ? 1 : 0;
            }
        }
    }
    // Translations take precedence: one translation and five tag references still give 2.
    return translations > 0 ? 2 : tagReferences > 0 ? 1 : 0;
}

// The texts of a source's record: single texts by header word, and the
// two lists (each entry one string, an empty string ending the list).
struct SourceInfoText {
    int word;
    SString text;
};

struct SourceInfoTexts {
    std::vector<SourceInfoText> single;
    std::vector<SString> fullNames;
    std::vector<SString> lexicons;
};

SourceInfoTexts sourceInfoTexts(const CompilerSource& s, const std::vector<const CompilerSource*>& named) {
    SourceInfoTexts t;
    // The numbers are the header words in which getSourceInfo stores each text's offset.
    t.single.push_back({4, s.name});
    if (const CfgGrammarBuild* g = s.grammar.get(); g != nullptr) {
        // For other kinds word 5 keeps its default, the offset of the empty string.
        if (s.kind == SRC_JSGF || s.kind == SRC_CFG_IMAGE)
            t.single.push_back({5, g->grammarStringText(g->grammarName)});
        t.single.push_back({6, g->grammarStringText(g->codePage)});
        t.single.push_back({7, g->grammarStringText(g->language)});
        t.single.push_back({9, g->grammarStringText(g->tagFormat)});
        t.single.push_back({10, g->grammarStringText(g->baseUri)});
        char version[32];
        std::snprintf(version, sizeof version, "%d.%d", int(g->versionMajor), int(g->versionMinor));
        t.single.push_back({11, SString::fromSbcs(version)});
        for (const CfgLexicon* l = g->lexicons; l != nullptr; l = nextOf(l)) {
            // Each lexicon gives two strings, its URI and then its media type, so readers of the
            // list have to take them in pairs.
            t.lexicons.push_back(l->uri);
            t.lexicons.push_back(l->mediaType);
        }
    }
    for (const CompilerSource* n : named) t.fullNames.push_back(n->fullName);
    return t;
}

}  // namespace

// Builds the record in two passes over the same texts, first adding up sizes and then copying.
// Both must treat empty texts alike, or the copies would run past the block. Failures are returned
// without being stored.
int CompilerImp::getSourceInfo(const void* name, void** record) {
    if (record != nullptr) *record = nullptr;
    CompilerSource* s = nullptr;
    if (!isEmptyText(name)) {
        s = findSource(-1, SString::fromMode(name), -1, nullptr);
    } else {
        // Without a name the last fitting record wins, as the loop does not stop at a match. Split
        // start rules have no text and are passed over.
        for (const auto& candidate : sources_)
            if (candidate->text != nullptr && !sourceKindIsIncludedGrammar(candidate->kind)) s = candidate.get();
    }
    if (s == nullptr) return CMP_SOURCE_NOT_FOUND;

    // Header of 15 words, an empty string, then the strings. Text words hold
    // byte offsets from the block start; an absent or empty text is the
    // empty string after the header.
    constexpr uint32_t kHeader = 60;
    const uint32_t unit = uint32_t(unitSize());
    // The source itself comes first, followed by the start rules split off it, so the first full
    // name is always its own.
    std::vector<const CompilerSource*> named{s};
    for (const auto& other : sources_)
        if (other->parent == s) named.push_back(other.get());
    const SourceInfoTexts texts = sourceInfoTexts(*s, named);
    // In one-byte mode the strings begin at 61, after 60 header bytes and the empty string; a name
    // of 4 characters there takes 5 bytes.
    uint32_t total = kHeader + unit;
    for (const auto& [word, text] : texts.single)
        total += text.byteLength() > 0 ? uint32_t(text.byteLength()) + unit : 0;
    for (const SString& text : texts.fullNames) total += uint32_t(text.byteLength()) + unit;
    total += unit;
    for (const SString& text : texts.lexicons) total += uint32_t(text.byteLength()) + unit;
    total += texts.lexicons.empty() ? 0 : unit;
    auto* block = static_cast<uint8_t*>(grammarAlloc(total));
    if (block == nullptr) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    // The zeros provide the empty string after the header, each terminator and the empty strings
    // that end the lists; none of them is written later.
    std::memset(block, 0, total);
    auto putWord = [&](int word, uint32_t v) { endian::write32le(block + 4 * word, v); };
    uint32_t at = kHeader + unit;
    auto putText = [&](const SString& t) {
        const uint32_t start = at;
        if (t.data() != nullptr) std::memcpy(block + at, t.data(), uint32_t(t.byteLength()));
        at += uint32_t(t.byteLength()) + unit;
        return start;
    };
    putWord(0, kHeader);
    putWord(1, total);
    putWord(2, uint32_t(s->kind));
    putWord(3, uint32_t(s->id));
    // Every text word starts as 60, the offset of the empty string, so a reader can follow it even
    // when the source has no such text.
    for (int w : {4, 5, 6, 7, 9, 10, 11, 14}) putWord(w, kHeader);
    for (const auto& [word, text] : texts.single) putWord(word, text.byteLength() > 0 ? putText(text) : kHeader);
    putWord(8, grammarClass(*s));
    putWord(12, s->grammar != nullptr && (s->grammar->kindFlags & KIND_DTMF) != 0 ? 1 : 0);
    putWord(13, at);
    for (const SString& text : texts.fullNames) putText(text);
    // Steps over the empty string that closes the list of full names; the lexicons start after it.
    at += unit;
    if (!texts.lexicons.empty()) {
        putWord(14, at);
        for (const SString& text : texts.lexicons) putText(text);
        at += unit;
    }
    *record = block;
    return CMP_OK;
}

// ---- KruCompilerImp ----------------------------------------------------

KruCompilerImp::KruCompilerImp(int stringMode, int constructionValue) : CompilerImp(stringMode, constructionValue) {
    // This implementation checks ids from the start; a driver can still switch the check off by
    // setOption.
    setOption(OPT_VALIDATE_IDS, 1);
}

namespace {

// An FSG image source: the image read into an automaton named after the
// source (its grammar made from the image), which becomes the finished
// automaton.
int readFsgImageSource(CompilerSource& s) {
    // Held locally until the image has been read, so a failed read frees the automaton and
    // s.finished stays unset.
    std::unique_ptr<Automaton> a(grammarNew<Automaton>(nullptr, &s.name));
    if (a == nullptr) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    if (const int r = fsgRead(*a, s.text, s.length, s.options.weightMode); r != CMP_OK) return r;
    s.finished = std::move(a);
    return CMP_OK;
}

// An FSM text source: the generated automaton becomes the expanded one,
// over a weighted grammar holding the generated words in label order.
int adoptFsmAutomaton(CompilerImp& compiler, CompilerSource& s, FsmSource& fsm) {
    const GrammarOptions options = compiler.grammarOptions();
    std::unique_ptr<CfgGrammarBuild> g(grammarNew<CfgGrammarBuild>(s.name, SRC_FSM_TEXT, &options));
    if (g == nullptr) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    // Fixed at 1 whatever the record's own weight mode is, as the generated automaton is adopted
    // as weighted.
    g->weightMode = 1;
    for (int k = 0; k < fsm.words.count(); ++k)
        if (g->terminals.add(fsm.words.get(k)) < 0) {
            compilerSetOutOfMemory();
            return CMP_OUT_OF_MEMORY;
        }
    g->grammarName = g->grammarStrings.add(SString::fromSbcs("--restored_from_fsm--"));
    if (g->grammarName < 0 || compilerOutOfMemory()) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    // The automaton gets a plain pointer to the grammar. It stays good after the move below, which
    // passes on ownership but does not move the object.
    fsm.automaton->setSymbols(g.get(), false);
    s.grammar = std::move(g);
    s.expanded = std::move(fsm.automaton);
    return CMP_OK;
}

}  // namespace

// Takes the same refusals as the base first, because several kinds are finished here without
// reaching it. FSG and FSM records stay in the list when reading fails, unlike failed grammar
// texts and CFG images.
int KruCompilerImp::addSource(int32_t kind, int32_t id, const void* name, const void* text, uint32_t length,
                              const CompilerSourceExtra* extra) {
    if (pendingSource() != nullptr && !sourceKindIsIncludedGrammar(kind)) return storeResult(CMP_MISSING_INCLUDES);
    // An unnamed source is looked up with an empty name, so its id alone counts: a second unnamed
    // source with id 7 is refused when a record already has id 7.
    if (findSource(id, SString::fromMode(isEmptyText(name) ? nullptr : name), -1, nullptr) != nullptr)
        return storeResult(CMP_DUPLICATE_IDS);
    // Texts that begin with their terminator are empty too; images may
    // begin with a zero byte.
    const bool textKind = sourceKindIsGrammarText(kind) || sourceKindIsIncludedGrammar(kind) || kind == SRC_EXTERN ||
                          kind == SRC_FSM_TEXT || kind == SRC_FSM_NETWORK;
    if (text == nullptr || length == 0 || (textKind && isEmptyText(text))) return storeResult(CMP_EMPTY_GRAMMAR);

    auto newRecord = [&]() {
        SString sourceName = isEmptyText(name) ? anonymousName() : SString::fromMode(name);
        return appendSource(kind, id, sourceName, text, length);
    };
    // Keeps the source without reading it; data is the ready network, or null for an extern.
    auto record = [&](const void* data) {
        CompilerSource* s = newRecord();
        if (s == nullptr) return storeResult(CMP_OUT_OF_MEMORY);
        s->networkData = data;
        return storeResult(CMP_OK);
    };
    if ((kind == SRC_FSG_IMAGE || kind == SRC_FSG_WITH_POOLS || kind == SRC_FSM_TEXT) && extra != nullptr)
        return storeResult(CMP_INVALID_PARAMETER);
    switch (kind) {
    case SRC_EXTERN: return record(nullptr);
    case SRC_READY_NETWORK:
        // Word 0 must be 1 to say that word 1 carries the network.
        if (extra == nullptr || extra->word0 != 1) return storeResult(CMP_INVALID_PARAMETER);
        return record(extra->word1);
    // Image and FSM sources keep their record when reading fails, with the
    // failure as its result.
    case SRC_FSG_IMAGE:
    case SRC_FSG_WITH_POOLS: {
        CompilerSource* s = newRecord();
        if (s == nullptr) return storeResult(CMP_OUT_OF_MEMORY);
        setCurrentSource(s);
        const int r = kind == SRC_FSG_IMAGE ? readFsgImageSource(*s) : kruReadPoolsSource(*this, *s);
        // The failure goes both into the record and into the compiler's stored result.
        if (r != CMP_OK) return storeResult(s->result = r);
        return storeResult(checkExterns(s));
    }
    case SRC_FSM_TEXT: {
        CompilerSource* s = newRecord();
        if (s == nullptr) return storeResult(CMP_OUT_OF_MEMORY);
        setCurrentSource(s);
        // A local object: what adoptFsmAutomaton moves out of it lives on in the record, the rest
        // ends with this block.
        FsmSource fsm;
        // A malformed text is the record's result but not the compiler's.
        if (const int r = fsmGenerate(fsm, text, length, &s->name, true); r != CMP_OK) return s->result = r;
        if (const int r = adoptFsmAutomaton(*this, *s, fsm); r != CMP_OK) return storeResult(s->result = r);
        return storeResult(checkExterns(s));
    }
    case SRC_VOCAB_SWAP:
    case SRC_VOCAB_REFUSED: return storeResult(CMP_INVALID_REQUEST);
    default:
        if (sourceKindIsGrammarText(kind) || sourceKindIsIncludedGrammar(kind) || kind == SRC_CFG_IMAGE ||
            kind == SRC_CFGS || kind == SRC_FSM_NETWORK)
            return CompilerImp::addSource(kind, id, name, text, length, extra);
        return storeResult(CMP_INVALID_PARAMETER);
    }
}

int KruCompilerImp::readImageDescriptor(const void* data, uint32_t length, int32_t kind, void** descriptor) {
    if (kind == SRC_VOCAB_IMAGE || kind == SRC_VOCAB_SET)
        return vocReadDescriptor(data, length, kind, descriptor, nullptr);
    // Both FSG kinds are described as FSG images (for 1024 its FSG part).
    if (kind == SRC_FSG_IMAGE || kind == SRC_FSG_WITH_POOLS)
        return fsgReadDescriptor(data, length, SRC_FSG_IMAGE, descriptor, nullptr);
    return CompilerImp::readImageDescriptor(data, length, kind, descriptor);
}

// Only the first character is examined, so 12a passes and a12 is refused. A refusal is reported
// here, and the caller turns the 0 into a result code.
int KruCompilerImp::validateId(const void* idText, const char* what) {
    const int mode = compilerStringMode();
    // Sequential ids make the grammar's own text irrelevant, but only for callers that pass no
    // description; with one the text is still checked.
    if (option(OPT_VALIDATE_IDS) == 0 || (option(OPT_SEQUENTIAL_IDS) != 0 && what == nullptr) || isEmptyText(idText)) {
        return 1;
    }
    const unsigned first = ralCharGet(mode, idText);
    if (first >= '0' && first <= '9') return 1;
    SString message = SString::fromSbcs("Invalid Id \"");
    message.append(idText);
    message.appendSbcs("\" of ");
    message.appendSbcs(what != nullptr ? what : "grammar");
    compilerReport(nullptr, 4, compilerReportText(message), __FILE__, __LINE__, 1);
    return 0;
}

int KruCompilerImp::swapImage(int32_t kind, void* image, uint32_t size) {
    switch (kind) {
    case SRC_VOCAB_IMAGE:
    case SRC_READY_NETWORK:
    case SRC_VOCAB_SWAP:
        if (image == nullptr) return storeResult(CMP_INVALID_PARAMETER);
        return storeResult(vocabSwap(static_cast<uint8_t*>(image), size));
    case SRC_FSG_IMAGE:
        if (image == nullptr) return storeResult(CMP_INVALID_PARAMETER);
        return storeResult(fsgSwap(image, size));
    case SRC_FSG_WITH_POOLS:
        if (image == nullptr) return storeResult(CMP_INVALID_PARAMETER);
        return storeResult(fsgPoolsSwap(static_cast<uint8_t*>(image), size));
    default: return CompilerImp::swapImage(kind, image, size);
    }
}

// Generates only the image with pools; other kinds go to getImage, which repeats the lookup. An
// unknown name is reported before a pending include.
int KruCompilerImp::generateImage(int32_t kind, const void* name, void** buffer, uint32_t* size) {
    if (buffer != nullptr) *buffer = nullptr;
    if (size != nullptr) *size = 0;
    CompilerSource* s = findSource(-1, SString::fromMode(name), -1, nullptr);
    if (s == nullptr) return storeResult(CMP_SOURCE_NOT_FOUND);
    if (pendingSource() != nullptr) return storeResult(CMP_MISSING_INCLUDES);
    if (kind == SRC_FSG_WITH_POOLS) {
        setCurrentSource(s);
        return storeResult(kruGeneratePoolsImage(*this, s, buffer, size));
    }
    return getImage(kind, name, buffer, size);
}

int KruCompilerImp::buildVocabulary(const void* setName, void** buffer, uint32_t* size) {
    // Tested before the output pointers are touched, so in this case *buffer and *size keep their
    // old values.
    if (pendingSource() != nullptr) return storeResult(CMP_MISSING_INCLUDES);
    if (buffer == nullptr || size == nullptr) return storeResult(CMP_INVALID_PARAMETER);
    *buffer = nullptr;
    *size = 0;
    if (sources().empty()) return storeResult(CMP_INVALID_REQUEST);
    return storeResult(kruBuildVocabulary(*this, setName, buffer, size));
}

}  // namespace grammar
