/*
 * Turns grammar sources into built grammars and packs them into images. cfgParseSource parses a
 * text source and then each source it pulls in, collecting those the compiler cannot supply; it
 * can be called again on the same source, since the grammar kept there lets the next call skip the
 * main parse. cfgLoadImageSource fills the same fields from an image instead. Both leave the
 * grammar, start rule and full name in the CompilerSource, which cfgSourceImage and
 * cfgWriteSources read to write one image or a container of several.
 */
#include "grammar/src/cfgparse.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "grammar/src/cfggen.h"
#include "grammar/src/cfgi.h"
#include "grammar/src/cfgimage.h"
#include "grammar/src/compilerimp.h"
#include "grammar/src/compilerreport.h"
#include "grammar/src/compilerstate.h"
#include "toolkit/ralstring.h"

namespace {

// Gives "menu::main" for name "menu" and rule "main", and "menu::" when there is no rule. rulePart
// undoes it by cutting at the first "::".
SString joinFullName(const SString& name, const CfgGrammar& g, const CfgRule* rule)
{
    SString full = name + "::";
    if (rule != nullptr)
        full.append(g.ruleNameText(rule->name));
    return full;
}

// The defaults mean success with no position. A repeated cfgParseSource, which skips the main
// parse, enters its include loop with exactly these values.
struct ParseOutcome {
    int result = 0;
    SString message;
    int line = -1, column = -1;
};

// Runs one parser of the factory over a source of the grammar.
ParseOutcome runParser(CompilerImp& compiler, CfgGrammarBuild& g, int format, const SString& name, CfgSource* source)
{
    ParseOutcome out;
    std::unique_ptr<ParserBase> parser;
    // format is a by-value parameter, so a format found by detection stays in here and the
    // caller's source kind is unchanged.
    out.result = createGrammarParser(&parser, &format, 0, compilerStringMode(), &g, name, source,
                                     compiler.xmlService());
    if (out.result != CMP_OK || parser == nullptr)
        return out;
    parser->parse();
    out.result = parser->getResult(&out.message);
    parser->errorPosition(&out.line, &out.column, nullptr);
    // The flag overrides whatever the parser answered, success included, so a grammar cut short by
    // a failed allocation is not taken as complete.
    if (compilerOutOfMemory())
        out.result = CMP_OUT_OF_MEMORY;
    return out;
}

void reportParseError(const CompilerSource& s, const ParseOutcome& o)
{
    // The fixed text takes 23 characters and each 32-bit number at most 11, so 45 plus the
    // terminator fit.
    char numbers[64];
    SString m = s.name + ": Parse error  rc=" + compilerErrorText(o.result) + ", ";
    m.append(o.message);
    std::snprintf(numbers, sizeof numbers, ", pos=%d line %d=\"-- NA --\"", o.column, o.line);
    m.appendSbcs(numbers);
    compilerReport(nullptr, 4, compilerReportText(m), __FILE__, __LINE__, 0);
}

// "name" 1 "referrer" 1 "media type" 1 "base URI" for the missing list.
SString missingEntry(const CfgGrammarBuild& g, const CfgSource& s)
{
    SString e = g.sourceNameText(&s);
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

// CMP_MISSING_INCLUDES is not a parse failure: the grammar stays in s, and once the compiler can
// supply the listed sources, a further call parses just those still unloaded and then resolves the
// references.
int cfgParseSource(CompilerImp& compiler, CompilerSource& s)
{
    if (!sourceKindIsGrammarText(s.kind))
        return CMP_OK;
    compiler.setCurrentSource(&s);
    compiler.setPendingSource(nullptr);
    const int32_t includeMask = (s.kind == SRC_XML || s.kind == SRC_ABNF) ? 24 : s.kind;
    ParseOutcome outcome;
    if (s.grammar == nullptr) {
        auto* g = new (std::nothrow) CfgGrammarBuild(s.name, s.kind, &compiler);
        if (g == nullptr) {
            compilerSetOutOfMemory();
            return CMP_OUT_OF_MEMORY;
        }
        // Ownership passes to the source before parsing, so no return below has to free g.
        s.grammar.reset(g);
        g->weightMode = s.options.weightMode;
        g->text = s.text;
        g->textLength = s.length;
        CfgSource* main = g->findOrAddSource(g->sourceName, SString(), -1, -1);
        if (main == nullptr)
            return CMP_OUT_OF_MEMORY;
        main->loaded = true;
        main->text = s.text;
        main->textLength = s.length;
        g->currentSource = main;
        outcome = runParser(compiler, *g, s.kind, s.name, main);
        // Recorded before the include loop runs, while the rules are still those of the main
        // parse.
        g->rulesAfterParse = g->rules;
    }
    CfgGrammarBuild& g = *s.grammar;

    auto missing = std::make_unique<StringSet>();
    const bool bnf = (g.kindFlags & KIND_BNF) != 0;
    // nextOf is read after the body, so a source that a parser links behind the current one is
    // visited in this same pass. A source not found does not end the loop, so one call gathers all
    // the missing ones it can reach.
    for (CfgSource* cs = g.sources; cs != nullptr && outcome.result == CMP_OK; cs = nextOf(cs)) {
        const SString name = g.sourceNameText(cs);
        // In a BNF grammar, a source with the grammar's own name counts as the grammar itself and
        // is not searched for.
        if (cs->loaded || (bnf && name.equals(s.name)))
            continue;
        CompilerSource* found = compiler.findSource(-1, name, includeMask, &cs->referrer);
        if (found == nullptr) {
            if (missing->add(missingEntry(g, *cs)) < 0)
                return CMP_OUT_OF_MEMORY;
            continue;
        }
        // Marked before parsing, so a later call does not parse it a second time.
        cs->loaded = true;
        cs->text = found->text;
        cs->textLength = found->length;
        g.currentSource = cs;
        outcome = runParser(compiler, g, found->kind, found->name, cs);
    }
    // A reference may point into an include, so references are resolved only once nothing is
    // missing. The set is handed over here even though it is empty; a parse failure hands over
    // null instead.
    if (outcome.result == CMP_OK && missing->count() == 0) {
        int r = s.kind == SRC_BNF ? g.chooseBnfStartRule() : CMP_OK;
        if (r == CMP_OK)
            r = g.resolveReferences();
        if (r == CMP_OK)
            r = g.checkPublicRules();
        outcome.result = r;
        compiler.setMissingIncludes(std::move(missing));
    } else if (outcome.result == CMP_OK) {
        compiler.setPendingSource(&s);
        compiler.setMissingIncludes(std::move(missing));
        return CMP_MISSING_INCLUDES;
    } else {
        compiler.setMissingIncludes(nullptr);
    }
    // The position is that of the last parser run, also for an error from the rule checks above;
    // it is -1 when this call ran no parser.
    if (outcome.result != CMP_OK) {
        compiler.setErrorPosition(outcome.line, outcome.column);
        reportParseError(s, outcome);
        return outcome.result;
    }
    s.startRule = g.startRule;
    s.fullName = joinFullName(s.name, g, g.startRule);
    return CMP_OK;
}

int cfgLoadImageSource(CompilerImp& compiler, CompilerSource& s)
{
    auto* g = new (std::nothrow) CfgGrammarBuild(s.name, SRC_CFG_IMAGE, &compiler);
    if (g == nullptr) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    s.grammar.reset(g);
    g->weightMode = s.options.weightMode;
    const int r = g->loadImage(s.text, s.length);
    if (r != CMP_OK) {
        // Drops the half-loaded grammar, so s.grammar stays set only for an image that loaded
        // whole. g is dangling from here on.
        s.grammar.reset();
        return r;
    }
    s.startRule = g->startRule;
    s.fullName = joinFullName(s.name, *g, g->startRule);
    return CMP_OK;
}

// The caller owns *buffer afterwards; it comes from grammarAlloc. Both outputs are written only on
// success, so after an error they still hold what the caller put there.
int cfgSourceImage(CompilerSource& s, void** buffer, uint32_t* size)
{
    if (buffer == nullptr || size == nullptr)
        return CMP_INVALID_PARAMETER;
    if (s.grammar == nullptr)
        return CMP_INVALID_REQUEST;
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

// Passing this test is not enough for an entry: cfgWriteSources also drops a source that has
// neither a grammar nor a parent.
bool containerKind(int32_t kind)
{
    return kind == SRC_JSGF || kind == SRC_BNF || kind == SRC_ABNF || kind == SRC_XML || kind == SRC_CFG_IMAGE ||
           kind == SRC_FSG_IMAGE || kind == SRC_FSM_TEXT;
}

// Stores the lowest byte first on any machine and needs no alignment: 0x01020304 becomes 04 03 02
// 01.
void putWord(uint8_t* base, size_t offset, uint32_t v)
{
    for (int b = 0; b < 4; ++b)
        base[offset + size_t(b)] = uint8_t(v >> (8 * b));
}

// The rule part of a full name: the text after the first "::", or all.
SString rulePart(const SString& fullName)
{
    // Adding 2 steps over the separator: "menu::12" gives "12", and "a::b::c" gives "b::c".
    const int at = fullName.find(SString::fromSbcs("::"));
    return at < 0 ? fullName : fullName.mid(at + 2);
}

}  // namespace

// The layout is a header, one 16-byte entry per source, the terminated names padded to a multiple
// of 4, then the images. The outputs are cleared first and set last, so a failure after the
// parameter check leaves null and 0.
int cfgWriteSources(CompilerImp& compiler, void** buffer, uint32_t* size)
{
    if (buffer == nullptr || size == nullptr)
        return CMP_INVALID_PARAMETER;
    *buffer = nullptr;
    *size = 0;
    const auto& sources = compiler.sources();
    if (sources.empty())
        return CMP_INVALID_REQUEST;
    // One pass decides what both the header and the body hold, so that they
    // always agree: a source with a grammar holds an image; a start-rule
    // source without one shares its parent's.
    struct Entry {
        CompilerSource* source;
        CompilerSource* holder;
        bool writesImage;
    };
    std::vector<Entry> entries;
    uint64_t nameBytes = 0, imageBytes = 0;
    // Bytes per character, and so also the size of a name's terminator.
    const uint64_t unit = compilerStringMode() == 1 ? 2 : 1;
    int images = 0;
    try {
        for (const auto& p : sources) {
            CompilerSource* s = p.get();
            if (!containerKind(s->kind))
                continue;
            if (s->grammar != nullptr) {
                entries.push_back({s, s, true});
                imageBytes += s->grammar->imageSize();
                ++images;
            } else if (s->parent != nullptr && !entries.empty()) {
                // Needing an earlier entry means the first entry always holds an image, so there
                // is an offset to share.
                entries.push_back({s, s->parent, false});
            } else {
                continue;
            }
            nameBytes += uint64_t(s->fullName.byteLength()) + unit;
        }
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    if (images == 0)
        return CMP_INVALID_REQUEST;
    const uint64_t entryTable = 16 * uint64_t(entries.size());
    // Rounds up to a multiple of 4: one-byte names of 10 and 5 characters count 11 + 6 = 17 and
    // take 20.
    const uint64_t namesAligned = (nameBytes + 3) & ~uint64_t(3);
    const uint64_t total = CFGS_HEADER_BYTES + entryTable + namesAligned + imageBytes;
    // The sums are 64-bit so that an oversize total shows here, before the 32-bit offsets below
    // could wrap.
    if (total > UINT32_MAX)
        return CMP_OUT_OF_MEMORY;
    auto* out = static_cast<uint8_t*>(grammarAlloc(size_t(total)));
    if (out == nullptr) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    // The zeros serve as the name terminators and padding, which the loop below does not write.
    std::memset(out, 0, size_t(total));
    const uint32_t namesAt = uint32_t(CFGS_HEADER_BYTES + entryTable);
    const uint32_t imagesAt = uint32_t(namesAt + namesAligned);
    uint32_t nameAt = namesAt, imageAt = imagesAt, lastImage = imagesAt;
    const bool sequential = compiler.option(OPT_SEQUENTIAL_IDS) != 0;
    int32_t nextId = 0;
    for (size_t e = 0; e < entries.size(); ++e) {
        CompilerSource* s = entries[e].source;
        if (entries[e].writesImage) {
            // imageSize has to answer as it did in the first pass, because the space was reserved
            // from that answer.
            const uint32_t bytes = s->grammar->imageSize();
            if (cfgWriteImage(s->grammar.get(), out + imageAt, bytes) <= 0) {
                grammarFree(out);
                return CMP_OUT_OF_MEMORY;
            }
            // Entries without an image reuse this offset. It is that of the image written last,
            // not one looked up through holder, so a start-rule source must follow its parent with
            // no other image between them.
            lastImage = imageAt;
            imageAt += bytes;
        }
        // The id is a running count from 0 in sequential mode, else the source's own nonnegative
        // id if it is its own holder, else the rule part of the full name read as a number, so
        // "menu::12" gives 12. A rule part that validateId refuses ends the whole write.
        int32_t id;
        if (sequential) {
            id = nextId++;
        } else if (entries[e].holder == s && s->id >= 0) {
            id = s->id;
        } else {
            const SString part = rulePart(s->fullName);
            if (compiler.validateId(part.data(), nullptr) == 0) {
                grammarFree(out);
                return CMP_INVALID_ID;
            }
            id = ralAtoi(compilerStringMode(), part.data());
        }
        const size_t at = CFGS_HEADER_BYTES + 16 * e;
        putWord(out, at, uint32_t(id));
        putWord(out, at + 4, nameAt);
        putWord(out, at + 8, lastImage);
        // A missing start rule is stored as -1, which reads back as 0xFFFFFFFF when taken as
        // unsigned.
        putWord(out, at + 12, uint32_t(s->startRule != nullptr ? s->startRule->recordIndex : -1));
        if (s->fullName.data() != nullptr)
            std::memcpy(out + nameAt, s->fullName.data(), size_t(s->fullName.byteLength()));
        nameAt += uint32_t(uint64_t(s->fullName.byteLength()) + unit);
    }
    // Positions count from the start of the buffer and are followed by their byte lengths: entries
    // at 16 and 20, names at 24 and 28, images at 36 and 40.
    putWord(out, 0, CFGS_MAGIC);
    putWord(out, 4, uint32_t(total));
    putWord(out, 8, 0);
    putWord(out, 12, uint32_t(entries.size()));
    putWord(out, 16, CFGS_HEADER_BYTES);
    putWord(out, 20, uint32_t(entryTable));
    putWord(out, 24, namesAt);
    putWord(out, 28, uint32_t(namesAligned));
    putWord(out, 32, uint32_t(images));
    putWord(out, 36, imagesAt);
    putWord(out, 40, uint32_t(imageBytes));
    putWord(out, 44, uint32_t(compilerStringMode()));
    *buffer = out;
    *size = uint32_t(total);
    return CMP_OK;
}
