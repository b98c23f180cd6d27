/*
 * Keeps one compiler's list of grammar sources, its options and its last result, and hands each
 * request to the parser, image reader or image writer for the source's kind. addSource appends a
 * record and parses it; the record then becomes current, waits as pending until its includes
 * arrive, or is removed on failure. Later calls find the record by name and build images or
 * descriptions from it. KruCompilerImp puts its own checks and kinds in front and forwards the
 * rest to the base class. Most results pass through storeResult, and lastError reads them back
 * with the matching list of missing names.
 */
#include "grammar/src/compilerimp.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "grammar/src/abnfencoding.h"
#include "grammar/src/cfggen.h"
#include "grammar/src/cfgimage.h"
#include "grammar/src/cfgparse.h"
#include "grammar/src/compilerreport.h"
#include "grammar/src/compilerstate.h"
#include "grammar/src/fabase.h"
#include "grammar/src/krucompilerimp.h"
#include "grammar/src/kruvoc.h"
#include "toolkit/ralstring.h"

namespace {

// Bytes per character in the process-wide string mode. It is read afresh on each call, so it
// follows compilerSetStringMode and not the mode a compiler object was constructed with.
int unitSize() { return compilerStringMode() == 1 ? 2 : 1; }

bool isEmptyText(const void* text) { return text == nullptr || ralCharGet(compilerStringMode(), text) == 0; }

}  // namespace

// Frees just the copy or converted text the source owns. A source without ownedText points into
// the caller's buffer, which is left alone here.
CompilerSource::~CompilerSource() { grammarFree(ownedText); }

// ---- CompilerImp -------------------------------------------------------

CompilerImp::CompilerImp(int stringMode, int constructionValue)
    : stringMode_(stringMode < 0 ? compilerStringMode() : stringMode), constructionValue_(constructionValue)
{
    // Copies as many bytes as options_ holds, so the table of defaults must have at least as many
    // entries.
    std::memcpy(options_, compilerOptionDefaults, sizeof options_);
}

CompilerImp::~CompilerImp()
{
    // The sources go first. The out-of-memory flag cleared after them is process-wide, so this
    // also clears it for other compiler objects.
    sources_.clear();
    compilerClearOutOfMemory();
}

// Returns the object to the state before the first source. Options, the XML adapter and the
// anonymous name counter are kept, so generated names go on counting after a reset.
void CompilerImp::reset()
{
    sources_.clear();
    // Both point at records that the line above has just destroyed.
    current_ = pending_ = nullptr;
    vocabularyBuffer_ = nullptr;
    vocabularySize_ = nullptr;
    missingExterns_.reset();
    missingBaseforms_.reset();
    missingIncludes_.reset();
    compilerClearOutOfMemory();
    stored_ = 0;
    errorLine_ = errorColumn_ = -1;
    clearStop();
}

void CompilerImp::setXmlAdapter(XmlParserService* adapter)
{
    // The reset happens on each call, even when an adapter is already set and the new one is
    // ignored.
    reset();
    if (xml_ == nullptr)
        xml_ = adapter;
}

int CompilerImp::option(int number) const
{
    if (number < 0 || number >= COMPILER_OPTION_COUNT)
        return -1;
    // Process-wide options are read from the shared state, so a change made through one compiler
    // shows in all of them. The rest belong to this object.
    return compilerOptionIsGlobal(number) ? compilerGlobalOption(number) : options_[number];
}

// Returns the value the option had before the call, or -1 when the number or value is refused.
// Passing -1 as the value reads the option without changing it.
int CompilerImp::setOption(int number, int value)
{
    if (number < 0 || number >= COMPILER_OPTION_COUNT)
        return -1;
    const int old = option(number);
    if (value == -1)
        return old;
    // Both limits are accepted: 0 and 100000 are stored, while 100001 gives -1 and leaves the old
    // value.
    if (number == OPT_19 && (value < 0 || value > 100000))
        return -1;
    if (compilerOptionIsGlobal(number))
        compilerSetGlobalOption(number, value);
    else
        options_[number] = value;
    // Turning id validation off also turns sequential ids on. Turning validation on again does not
    // undo that.
    if (number == OPT_VALIDATE_IDS && value == 0)
        options_[OPT_SEQUENTIAL_IDS] = 1;
    return old;
}

int CompilerImp::storeResult(int r)
{
    // The out-of-memory flag overrides whatever result is passed in, and stored_ keeps its earlier
    // value. This lasts until reset() or a destructor clears the flag.
    if (compilerOutOfMemory())
        return CMP_OUT_OF_MEMORY;
    stored_ = r;
    return r;
}

// Snapshot of the options for a new source. appendSource takes it once, so a later setOption
// leaves the copies in existing sources as they were.
SourceOptions CompilerImp::optionCopies() const
{
    SourceOptions o;
    o.minimalization = options_[2];
    o.preMerge = options_[3];
    o.granularity = options_[4];
    o.option20 = options_[20];
    o.expandToTree = options_[5];
    o.detectHomophones = options_[1];
    o.option18 = options_[18];
    o.generationMode = options_[0];
    o.crossWordPenalty = options_[8];
    o.option19 = options_[19];
    o.enrollment = options_[11];
    o.expansionFlag = expansionFlag_ ? 1 : 0;
    o.weightMode = options_[15];
    o.option16 = options_[16];
    return o;
}

// Two separate searches in one loop. Records without an include referrer match by id and name, and
// records with one match by include name and referrer, which needs a non-null referrer argument.
// The first match in order of addition wins.
CompilerSource* CompilerImp::findSource(int32_t id, const SString& name, int32_t kindMask,
                                        const SString* referrer) const
{
    const bool nameEmpty = name.length() == 0;
    for (const auto& s : sources_) {
        if (!s->hasIncludeReferrer()) {
            // A negative id matches any id, and the name may equal either the short or the full
            // name. For example, id -1 with "a" finds the first "a", while id 2 with "a" skips an
            // "a" whose id is 1.
            if ((s->id == id || id < 0) && !nameEmpty && (name.equals(s->name) || name.equals(s->fullName)))
                return s.get();
            // With an empty name the id alone decides. A negative id and an empty name together
            // find nothing here.
            if (id >= 0 && s->id == id && nameEmpty)
                return s.get();
        } else if (referrer != nullptr && s->includeReferrer.equals(*referrer) && s->includeName.equals(name)) {
            // A mask of -1 accepts just the kinds that are not included grammars. Any other mask
            // accepts a record whose kind shares a bit with it.
            const bool includedKind = sourceKindIsIncludedGrammar(s->kind);
            if ((kindMask == -1 && !includedKind) || (kindMask != -1 && (kindMask & s->kind) != 0))
                return s.get();
        }
    }
    return nullptr;
}

// Stores the text pointer without copying the text. The returned record belongs to sources_, and
// null means memory ran out and the flag is set.
CompilerSource* CompilerImp::appendSource(int32_t kind, int32_t id, const SString& name, const void* text,
                                          uint32_t length)
{
    auto* s = new (std::nothrow) CompilerSource;
    if (s == nullptr) {
        compilerSetOutOfMemory();
        return nullptr;
    }
    s->compiler = this;
    s->kind = kind;
    s->id = id;
    s->name = name;
    s->fullName = name;
    s->text = text;
    s->length = length;
    s->options = optionCopies();
    // Growing the list can throw. The list does not own the record yet at that point, so it is
    // deleted by hand.
    try {
        sources_.emplace_back(s);
    } catch (const std::bad_alloc&) {
        delete s;
        compilerSetOutOfMemory();
        return nullptr;
    }
    return s;
}

// Destroys the record, so the pointer passed in is invalid afterwards. The current and pending
// pointers are dropped first so that neither outlives it.
void CompilerImp::removeSource(CompilerSource* source)
{
    if (current_ == source)
        current_ = nullptr;
    if (pending_ == source)
        pending_ = nullptr;
    for (auto it = sources_.begin(); it != sources_.end(); ++it)
        if (it->get() == source) {
            sources_.erase(it);
            return;
        }
}

SString CompilerImp::anonymousName()
{
    // The longest result is 11 characters, a number of up to 11 and the closing bracket, 23 in
    // all, which leaves room for the terminator.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "<anonymous_%d>", anonymousCounter_++);
    return SString::fromSbcs(buffer);
}

int CompilerImp::parseSource(CompilerSource* source) { return cfgParseSource(*this, *source); }

int CompilerImp::addSource(int32_t kind, int32_t id, const void* name, const void* text, uint32_t length,
                           const CompilerSourceExtra* extra)
{
    // A generated name uses up a counter value even if the source is then refused.
    SString sourceName = isEmptyText(name) ? anonymousName() : SString::fromMode(name);
    if (compilerOutOfMemory())
        return CMP_OUT_OF_MEMORY;
    const bool included = sourceKindIsIncludedGrammar(kind);
    // While a source waits for its includes, only included grammars are let in, since they are
    // what can complete it.
    if (pending_ != nullptr && !included)
        return storeResult(CMP_MISSING_INCLUDES);
    // The name is never empty here, so a duplicate needs the same name and, for an id of 0 or
    // more, the same id. "a" with id 1 and "a" with id 2 can both be added; "a" with id 1 twice
    // cannot.
    if (findSource(id, sourceName, -1, nullptr) != nullptr)
        return storeResult(CMP_DUPLICATE_IDS);

    if (sourceKindIsGrammarText(kind) || included) {
        CompilerSource* s = appendSource(kind, id, sourceName, text, length);
        if (s == nullptr)
            return storeResult(CMP_OUT_OF_MEMORY);
        // An ABNF text of another encoding is read from its UTF-16 form,
        // a terminated buffer the source owns; a refusal keeps the record.
        if (const int c = abnfSourceToUtf16(stringMode_, kind, &text, &length, &s->ownedText); c != CMP_OK)
            return storeResult(c);
        // The conversion may have replaced both values, so the record is brought up to date before
        // it is parsed.
        s->text = text;
        s->length = length;
        if (included) {
            // An included grammar owns a copy of its text and carries the
            // include name and referrer it satisfies.
            if (s->ownedText == nullptr)
                s->ownedText = grammarAlloc(length + 2);
            if (s->ownedText == nullptr) {
                compilerSetOutOfMemory();
                removeSource(s);
                return storeResult(CMP_OUT_OF_MEMORY);
            }
            // The two differ when no conversion took place, and then the text is copied into the
            // new block. The two zero bytes after it end the text in either string mode. A
            // converted text is already an owned, terminated buffer.
            if (s->ownedText != s->text) {
                std::memcpy(s->ownedText, text, length);
                std::memset(static_cast<uint8_t*>(s->ownedText) + length, 0, 2);
            }
            s->text = s->ownedText;
            if (extra != nullptr && extra->word1 != nullptr) {
                s->includeName = SString::fromMode(extra->word1);
                // word1 holds two strings back to back, the include name and then the referrer. In
                // UTF-16 a name of 3 characters puts the referrer (3 + 1) * 2 = 8 bytes in.
                const void* second = static_cast<const uint8_t*>(extra->word1) +
                                     size_t(s->includeName.length() + 1) * size_t(unitSize());
                // An empty referrer is no referrer: the include is then
                // found by its name.
                if (!isEmptyText(second))
                    s->includeReferrer = SString::fromMode(second);
            }
            // With no source waiting, the included grammar is just stored for a later parse to
            // find. Otherwise the waiting source is parsed again now that one more include is
            // there.
            if (pending_ == nullptr)
                return storeResult(CMP_OK);
            s = pending_;
        }
        // The parsed source becomes the current one and is no longer pending.
        current_ = s;
        pending_ = nullptr;
        int r = parseSource(s);
        // A source may lack several includes, so it can become pending again after each one is
        // supplied, until a parse gets past them all.
        if (r == CMP_MISSING_INCLUDES) {
            pending_ = s;
        } else if (r != CMP_OK && r != CMP_MISSING_EXTERNS) {
            // A failed parse leaves no record behind, so the same name and id can be added again.
            // Missing externs do not count as failure: the source stays and checkExterns settles
            // the result.
            removeSource(s);
        } else {
            r = checkExterns(s);
        }
        return storeResult(r);
    }
    switch (kind) {
    case SRC_CFGS:
        if (length < 4 || std::memcmp(text, "CFGS", 4) != 0)
            return storeResult(CMP_BAD_SIGNATURE);
        return storeResult(cfgAddContainer(*this, id, sourceName, text, length, extra));
    case SRC_CFG_IMAGE: {
        CompilerSource* s = appendSource(kind, id, sourceName, text, length);
        if (s == nullptr)
            return storeResult(CMP_OUT_OF_MEMORY);
        // The image is loaded into the record already in the list. The source becomes current only
        // when that succeeds, otherwise the record is taken out again.
        const int r = cfgLoadImageSource(*this, *s);
        if (r != CMP_OK)
            removeSource(s);
        else
            current_ = s;
        return storeResult(r);
    }
    // Stored without parsing, and the current source stays as it was.
    case SRC_FSM_NETWORK:
        return storeResult(appendSource(kind, id, sourceName, text, length) != nullptr ? CMP_OK
                                                                                        : CMP_OUT_OF_MEMORY);
    default:
        return storeResult(CMP_INVALID_PARAMETER);
    }
}

// Tells an image by its signature and returns CMP_OK even for an unknown buffer, which shows as
// kind -1 and order 0. Either output may be null.
int CompilerImp::identifyImage(const void* data, uint32_t length, int32_t* kind, int32_t* byteOrder)
{
    const auto* p = static_cast<const char*>(data);
    int32_t k = -1, order = 0;
    if (p != nullptr && length >= 7 && (std::memcmp(p, "CFGQVDL", 7) == 0 || std::memcmp(p, "CFGQVDS", 7) == 0)) {
        k = SRC_CFG_IMAGE, order = 2;
    } else if (p != nullptr && length >= 4 && std::memcmp(p, "CFGS", 4) == 0) {
        k = SRC_CFGS, order = 2;
    } else if (p != nullptr && length >= 4 && std::memcmp(p, "SGFC", 4) == 0) {
        // The same four letters reversed: a container whose 32-bit words are in the opposite byte
        // order, hence order 1 where "CFGS" gives 2.
        k = SRC_CFGS, order = 1;
    } else if (p != nullptr && length >= 16 &&
               (std::memcmp(p + 8, "SACQVD01", 8) == 0 || std::memcmp(p + 8, "SACQVD03", 8) == 0)) {
        k = SRC_FSG_IMAGE, order = 2;
    }
    // Text headers and grammar formats are told by the image and format
    // readers once they are present; until then such buffers stay -1.
    if (kind != nullptr)
        *kind = k;
    if (byteOrder != nullptr)
        *byteOrder = order;
    return CMP_OK;
}

int CompilerImp::readImageDescriptor(const void* data, uint32_t length, int32_t kind, void** descriptor)
{
    if (kind == SRC_CFG_IMAGE || kind == SRC_CFGS) {
        void* block = nullptr;
        const int r = cfgReadDescriptor(data, length, kind, &block, nullptr);
        // The block passes to the caller only on success and with somewhere to put it. In the
        // other cases it is freed here, and *descriptor is not written.
        if (r == CMP_OK && descriptor != nullptr)
            *descriptor = block;
        else
            grammarFree(block);
        return r;
    }
    return kind == SRC_FSG_IMAGE || kind == SRC_FSG_WITH_POOLS ? CMP_NOT_IMPLEMENTED : CMP_OK;
}

int CompilerImp::validateId(const void*, const char*) { return 1; }

// Converts the image in place; kinds other than a CFG image or container are refused.
int CompilerImp::swapImage(int32_t kind, void* image, uint32_t size)
{
    if (kind == SRC_CFG_IMAGE)
        return storeResult(cfgSwapImage(image, size));
    if (kind == SRC_CFGS)
        return storeResult(cfgSwapContainer(image, size));
    return storeResult(CMP_INVALID_PARAMETER);
}

int CompilerImp::getImage(int32_t kind, const void* name, void** buffer, uint32_t* size)
{
    // The outputs are cleared before the first check, so an early refusal leaves null and 0 in
    // them.
    if (buffer != nullptr)
        *buffer = nullptr;
    if (size != nullptr)
        *size = 0;
    if (pending_ != nullptr)
        return storeResult(CMP_MISSING_INCLUDES);
    CompilerSource* s = findSource(-1, SString::fromMode(name), -1, nullptr);
    if (s == nullptr)
        return storeResult(CMP_SOURCE_NOT_FOUND);
    current_ = s;
    if (kind == SRC_CFG_IMAGE) {
        const int r = cfgSourceImage(*s, buffer, size);
        // Running out of memory is returned directly, so lastError still reports the result stored
        // before this call.
        return r == CMP_OUT_OF_MEMORY ? r : storeResult(r);
    }
    if (kind == SRC_FSG_IMAGE)
        return storeResult(fsgImage(s, buffer, size));
    return storeResult(CMP_INVALID_PARAMETER);
}

int CompilerImp::writeSources(void** buffer, uint32_t* size)
{
    if (buffer != nullptr)
        *buffer = nullptr;
    if (size != nullptr)
        *size = 0;
    if (pending_ != nullptr)
        return storeResult(CMP_MISSING_INCLUDES);
    return storeResult(cfgWriteSources(*this, buffer, size));
}

// Returns the stored result without changing it. For missing baseforms, externs or includes *text
// receives a new block of names that the caller must free; for other results *text is not written.
int CompilerImp::lastError(int* line, int* column, void** text)
{
    if (line != nullptr && column != nullptr) {
        // A position is kept only for syntax and XML errors. Other results report -1, so an old
        // position is not mistaken for theirs.
        const bool positioned = stored_ == CMP_SYNTAX_ERROR || stored_ == CMP_XML_NOT_WELL_FORMED ||
                                stored_ == CMP_XML_NOT_VALID;
        *line = positioned ? errorLine_ : -1;
        *column = positioned ? errorColumn_ : -1;
    }
    const StringSet* list = stored_ == CMP_MISSING_BASEFORMS  ? missingBaseforms_.get()
                            : stored_ == CMP_MISSING_EXTERNS  ? missingExterns_.get()
                            : stored_ == CMP_MISSING_INCLUDES ? missingIncludes_.get()
                                                              : nullptr;
    const bool listed = stored_ == CMP_MISSING_BASEFORMS || stored_ == CMP_MISSING_EXTERNS ||
                        stored_ == CMP_MISSING_INCLUDES;
    if (text == nullptr || !listed)
        return stored_;
    const size_t unit = size_t(unitSize());
    // One character more than the packed strings, for the zero that ends the list. Without a list
    // the block is that zero alone, which reads as an empty list.
    const size_t bytes = size_t(list != nullptr ? list->packedSize() : 0) + unit;
    auto* block = static_cast<uint8_t*>(grammarAlloc(bytes));
    if (block == nullptr) {
        *text = nullptr;
        return CMP_OUT_OF_MEMORY;
    }
    if (list != nullptr)
        list->pack(block, bytes - unit);
    std::memset(block + bytes - unit, 0, unit);
    // The fields of a missing include are joined by code 1 in the list;
    // they go out as consecutive strings.
    if (stored_ == CMP_MISSING_INCLUDES) {
        const int mode = compilerStringMode();
        // Steps by whole characters, so a UTF-16 unit such as 0x0141, which merely contains a byte
        // 1, is not taken for a separator. The replacement is in place and the size stays the
        // same.
        for (size_t at = 0; at + unit <= bytes; at += unit)
            if (ralCharGet(mode, block + at) == 1)
                ralCharPut(mode, block + at, 0);
    }
    *text = block;
    return stored_;
}

// Describes one source in a single block that the caller must free. Results are returned without
// storeResult, so lastError is not affected.
int CompilerImp::getSourceInfo(const void* name, void** record)
{
    if (record != nullptr)
        *record = nullptr;
    CompilerSource* s = nullptr;
    if (!isEmptyText(name)) {
        s = findSource(-1, SString::fromMode(name), -1, nullptr);
    } else {
        // The loop does not stop at a match, so without a name the last added source that has a
        // text and is not an included grammar is described.
        for (const auto& candidate : sources_)
            if (candidate->text != nullptr && !sourceKindIsIncludedGrammar(candidate->kind))
                s = candidate.get();
    }
    if (s == nullptr)
        return CMP_SOURCE_NOT_FOUND;

    // Header of 15 words, an empty string, then the strings. Text words hold
    // byte offsets from the block start (an absent text: the empty string).
    constexpr uint32_t kHeader = 60;
    const uint32_t unit = uint32_t(unitSize());
    // The source itself comes first, followed by the sources whose parent it is, in order of
    // addition.
    std::vector<const CompilerSource*> names{s};
    for (const auto& other : sources_)
        if (other->parent == s)
            names.push_back(other.get());
    // Must add up exactly what putText writes below. In single-byte mode a lone source "abc" takes
    // 60 + 1 + 4 for the header, empty string and name, 4 for the full name and 1 for the end: 70
    // bytes.
    uint32_t total = kHeader + unit + uint32_t(s->name.byteLength()) + unit;
    for (const CompilerSource* n : names)
        total += uint32_t(n->fullName.byteLength()) + unit;
    total += unit;  // end of the full names
    auto* block = static_cast<uint8_t*>(grammarAlloc(total));
    if (block == nullptr) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    // The zeros are needed: putText only steps over its terminators, and the empty string and the
    // end of the list are never written separately.
    std::memset(block, 0, total);
    // Writes the low byte first whatever the machine's own order, so the header is little-endian
    // everywhere.
    auto putWord = [&](int word, uint32_t v) {
        for (int b = 0; b < 4; ++b)
            block[word * 4 + b] = uint8_t(v >> (8 * b));
    };
    uint32_t at = kHeader + unit;
    auto putText = [&](const SString& t) {
        const uint32_t start = at;
        if (t.data() != nullptr)
            std::memcpy(block + at, t.data(), uint32_t(t.byteLength()));
        at += uint32_t(t.byteLength()) + unit;
        return start;
    };
    putWord(0, kHeader);
    putWord(1, total);
    putWord(2, uint32_t(s->kind));
    putWord(3, uint32_t(s->id));
    putWord(4, putText(s->name));
    // These words all point at the empty string at offset 60.
    for (int w : {5, 6, 7, 9, 10, 11, 14})
        putWord(w, kHeader);  // grammar fields: filled by the grammar model
    putWord(8, 0);
    putWord(12, 0);
    // Must be taken before the full names are written, as it is the offset of the first one. For
    // "abc" in single-byte mode the name is at 61 and this is 65.
    putWord(13, at);
    for (const CompilerSource* n : names)
        putText(n->fullName);
    *record = block;
    return CMP_OK;
}

// ---- KruCompilerImp ----------------------------------------------------

KruCompilerImp::KruCompilerImp(int stringMode, int constructionValue) : CompilerImp(stringMode, constructionValue)
{
    // Runs after the base constructor has loaded the defaults, so validation is on for this
    // compiler whatever the default is.
    setOption(OPT_VALIDATE_IDS, 1);
}

int KruCompilerImp::addSource(int32_t kind, int32_t id, const void* name, const void* text, uint32_t length,
                              const CompilerSourceExtra* extra)
{
    if (pendingSource() != nullptr && !sourceKindIsIncludedGrammar(kind))
        return storeResult(CMP_MISSING_INCLUDES);
    // An unnamed source is checked by its id alone. This has to happen before the base class gives
    // it a generated name, because its own check compares names as well.
    if (findSource(id, SString::fromMode(isEmptyText(name) ? nullptr : name), -1, nullptr) != nullptr)
        return storeResult(CMP_DUPLICATE_IDS);
    // Texts that begin with their terminator are empty too; images may
    // begin with a zero byte.
    const bool textKind = sourceKindIsGrammarText(kind) || sourceKindIsIncludedGrammar(kind) ||
                          kind == SRC_EXTERN || kind == SRC_FSM_TEXT || kind == SRC_FSM_NETWORK;
    if (text == nullptr || length == 0 || (textKind && isEmptyText(text)))
        return storeResult(CMP_EMPTY_GRAMMAR);

    // Adds a source without parsing it and without making it current. The text is not copied, so
    // the record refers to the caller's buffer.
    auto record = [&](const void* data) {
        SString sourceName = isEmptyText(name) ? anonymousName() : SString::fromMode(name);
        CompilerSource* s = appendSource(kind, id, sourceName, text, length);
        if (s == nullptr)
            return storeResult(CMP_OUT_OF_MEMORY);
        s->networkData = data;
        return storeResult(CMP_OK);
    };
    switch (kind) {
    case SRC_EXTERN:
        return record(nullptr);
    case SRC_READY_NETWORK:
        // A ready network must come with extra data whose word0 is 1; word1 is then kept as the
        // network's data pointer.
        if (extra == nullptr || extra->word0 != 1)
            return storeResult(CMP_INVALID_PARAMETER);
        return record(extra->word1);
    case SRC_FSG_IMAGE:
    case SRC_FSG_WITH_POOLS:
    case SRC_FSM_TEXT:
        if (extra != nullptr)
            return storeResult(CMP_INVALID_PARAMETER);
        return storeResult(CMP_NOT_IMPLEMENTED);  // the image and FSM readers plug in here
    case SRC_VOCAB_SWAP:
    case SRC_VOCAB_REFUSED:
        return storeResult(CMP_INVALID_REQUEST);
    default:
        if (sourceKindIsGrammarText(kind) || sourceKindIsIncludedGrammar(kind) || kind == SRC_CFG_IMAGE ||
            kind == SRC_CFGS || kind == SRC_FSM_NETWORK)
            return CompilerImp::addSource(kind, id, name, text, length, extra);
        return storeResult(CMP_INVALID_PARAMETER);
    }
}

int KruCompilerImp::readImageDescriptor(const void* data, uint32_t length, int32_t kind, void** descriptor)
{
    if (kind == SRC_VOCAB_IMAGE || kind == SRC_VOCAB_SET)
        return CMP_NOT_IMPLEMENTED;
    return CompilerImp::readImageDescriptor(data, length, kind, descriptor);
}

// Returns 1 when the id is accepted, and 0 after reporting a message when it is not.
int KruCompilerImp::validateId(const void* idText, const char* what)
{
    const int mode = compilerStringMode();
    // Nothing is checked when validation is off or the id is empty. With sequential ids on, the
    // ids of grammars, which come with a null `what`, are let through too.
    if (option(OPT_VALIDATE_IDS) == 0 || (option(OPT_SEQUENTIAL_IDS) != 0 && what == nullptr) ||
        isEmptyText(idText)) {
        return 1;
    }
    // Only the first character is examined: "12a" is accepted, while "a12" and "-5" are refused.
    const unsigned first = ralCharGet(mode, idText);
    if (first >= '0' && first <= '9')
        return 1;
    SString message = SString::fromSbcs("Invalid Id \"");
    message.append(idText);
    message.appendSbcs("\" of ");
    message.appendSbcs(what != nullptr ? what : "grammar");
    compilerReport(nullptr, 4, compilerReportText(message), __FILE__, __LINE__, 1);
    return 0;
}

int KruCompilerImp::swapImage(int32_t kind, void* image, uint32_t size)
{
    switch (kind) {
    case SRC_VOCAB_IMAGE:
    case SRC_READY_NETWORK:
    case SRC_VOCAB_SWAP:
        if (image == nullptr)
            return storeResult(CMP_INVALID_PARAMETER);
        // The three vocabulary kinds share one converter, which works in place on the caller's
        // image.
        return storeResult(vocabSwap(static_cast<uint8_t*>(image), size));
    case SRC_FSG_IMAGE:
    case SRC_FSG_WITH_POOLS:
        return storeResult(CMP_NOT_IMPLEMENTED);  // the image converters plug in here
    default:
        return CompilerImp::swapImage(kind, image, size);
    }
}

int KruCompilerImp::generateImage(int32_t kind, const void* name, void** buffer, uint32_t* size)
{
    if (buffer != nullptr)
        *buffer = nullptr;
    if (size != nullptr)
        *size = 0;
    // The name is looked up before the pending check, so an unknown name gives
    // CMP_SOURCE_NOT_FOUND even while includes are missing. getImage checks in the other order.
    CompilerSource* s = findSource(-1, SString::fromMode(name), -1, nullptr);
    if (s == nullptr)
        return storeResult(CMP_SOURCE_NOT_FOUND);
    if (pendingSource() != nullptr)
        return storeResult(CMP_MISSING_INCLUDES);
    if (kind == SRC_FSG_WITH_POOLS) {
        setCurrentSource(s);
        if (sourceKindIsGrammarText(s->kind) || s->kind == SRC_CFG_IMAGE)
            return storeResult(CMP_NOT_IMPLEMENTED);  // the automaton pipeline plugs in here
        if (s->kind != SRC_FSG_IMAGE)
            return storeResult(CMP_INVALID_REQUEST);
        return storeResult(poolCloud_ == nullptr ? CMP_INVALID_PARAMETER : CMP_NOT_IMPLEMENTED);
    }
    return getImage(kind, name, buffer, size);
}

int KruCompilerImp::buildVocabulary(const void*, void** buffer, uint32_t* size)
{
    if (pendingSource() != nullptr)
        return storeResult(CMP_MISSING_INCLUDES);
    if (buffer == nullptr || size == nullptr)
        return storeResult(CMP_INVALID_PARAMETER);
    // The caller's output addresses stay in the object after the call, until the next build or
    // reset() replaces them.
    vocabularyBuffer_ = buffer;
    vocabularySize_ = size;
    *buffer = nullptr;
    *size = 0;
    if (sources().empty())
        return storeResult(CMP_INVALID_REQUEST);
    // Every source's words must have a pronunciation before anything is built. A failure ends the
    // build with the outputs already null and 0.
    if (const int r = kruCheckBaseforms(*this); r != CMP_OK)
        return storeResult(r);
    return storeResult(CMP_NOT_IMPLEMENTED);  // the network and image stages plug in here
}
