/*
 * Converts a grammar between its linked objects in memory and a flat binary image, describes
 * images as a block of words and strings addressed by offsets, and reverses their byte order in
 * place. An image is a header, then tables of rules, alternatives, items, tag references and
 * translations, then four padded string tables. Writing measures the grammar, numbers its rules,
 * then emits records, strings and header in that order. Loading goes the other way in stages:
 * layout, string tables, index checks, and then the objects. recordBytes ties these paths
 * together, since writer, readers and byte swapping use it to find where the records end.
 */
#include "grammar/src/model/cfgimage.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"
#include "syslayer/byteorder.h"

namespace grammar {

namespace {

// Returned when a null pointer, size, count or index does not fit; a wrong signature gives -102
// and a wrong format version -103 in the image readers.
constexpr int kCorrupted = -104;

// Rounds up to a multiple of 4, so 5 becomes 8 and 8 stays 8. The sum is made in 64 bits, but the
// result is cut to 32.
uint32_t align4(uint64_t n) { return uint32_t((n + 3) & ~uint64_t(3)); }

// Image fields are signed 32-bit words.
int32_t getLe(const uint8_t* p) { return int32_t(endian::read32le(p)); }

// Reads word number `word` in the machine's own byte order, unlike getLe. The swap functions need
// this to tell from a known word which way round the data is.
uint32_t hostWord(const void* base, size_t word) {
    return endian::read32(static_cast<const uint8_t*>(base) + 4 * word, endian::native);
}

// Decides which rules get a record. Counting, numbering and writing must share this test, or the
// table offsets and record indexes would disagree with the records.
bool written(const CfgRule* r) { return r->has(RULE_VISITED) && !r->has(RULE_MERGED); }

// Record totals without the closing records; those are added where table sizes are computed.
struct Counts {
    uint32_t rules = 0, alternatives = 0, items = 0, tagRefs = 0, translations = 0;
};

Counts countRecords(const CfgGrammar& g) {
    Counts c;
    // Header tags sit at the front of the same table as the item tags, so the count starts from
    // them. headerTagCount has to equal the length of the headerTags list that writeRecords walks.
    c.tagRefs = uint32_t(g.headerTagCount);
    for (const CfgRule* r = g.rules; r != nullptr; r = nextOf(r)) {
        if (!written(r)) continue;
        ++c.rules;
        for (const CfgAlternative* a = r->alternatives; a != nullptr; a = nextOf(a)) {
            ++c.alternatives;
            for (const CfgTranslation* t = a->translations; t != nullptr; t = nextOf(t)) ++c.translations;
            for (const CfgItem* i = a->items; i != nullptr; i = nextOf(i)) {
                ++c.items;
                for (const CfgTag* t = i->tags; t != nullptr; t = nextOf(t)) ++c.tagRefs;
            }
        }
    }
    return c;
}

// Size of the header and all record tables, in 64 bits so that large counts from an image cannot
// wrap. The + 1 terms are the closing records of rules, alternatives and items. One rule, one
// alternative, two items and no tags or translations take 32 + 40 + 48 = 120 bytes after the
// header.
uint64_t recordBytes(uint64_t r, uint64_t a, uint64_t i, uint64_t t, uint64_t x) {
    return CFG_HEADER_BYTES + 16 * (r + 1) + 20 * (a + 1) + 16 * (i + 1) + 4 * t + 8 * x;
}

// Writes 32-bit little-endian words at a running offset.
struct WordWriter {
    uint8_t* base;
    uint32_t at;
    // Does no bounds check: the tables must have been sized from the same counts beforehand, as
    // cfgWriteImage does.
    void put(int32_t v) {
        endian::write32le(base + at, uint32_t(v));
        at += 4;
    }
};

}  // namespace

// Each string table is padded on its own, so summing them in another order than cfgWriteImage
// packs them gives the same total. The result depends on the visited and merged flags, which must
// not change between sizing a buffer and writing into it.
uint32_t CfgGrammar::imageSize() const {
    const Counts c = countRecords(*this);
    uint64_t size = recordBytes(c.rules, c.alternatives, c.items, c.tagRefs, c.translations);
    size = align4(size + uint32_t(grammarStrings.packedSize()));
    size = align4(size + uint32_t(ruleNames.packedSize()));
    size = align4(size + uint32_t(terminals.packedSize()));
    size = align4(size + uint32_t(tags.packedSize()));
    return uint32_t(size);
}

namespace {

// The records of the written rules (given their record indexes) from the
// rule table on; the last rule's flags for the closing record.
void writeRecords(const CfgGrammar& g, const Counts& c, uint8_t* base) {
    // Each table starts where the previous one, with its closing record, ends. With one rule, one
    // alternative and two items, the alternatives start 32 bytes after the header, the items at 72
    // and the tags at 120.
    const uint32_t ruleTable = CFG_HEADER_BYTES;
    const uint32_t altTable = ruleTable + 16 * (c.rules + 1);
    const uint32_t itemTable = altTable + 20 * (c.alternatives + 1);
    const uint32_t tagTable = itemTable + 16 * (c.items + 1);
    const uint32_t translationTable = tagTable + 4 * c.tagRefs;
    // One writer per table lets a single walk over the nested lists fill all five tables in
    // parallel.
    WordWriter rules{base, ruleTable}, alts{base, altTable}, items{base, itemTable}, tagRefs{base, tagTable},
        translations{base, translationTable};
    int32_t altIndex = 0, itemIndex = 0, tagIndex = 0, translationIndex = 0, lastFlags = 0;
    // Leaves tagIndex at the number of header tags, so the first item's tag run starts right
    // behind them.
    for (const CfgTag* t = g.headerTags; t != nullptr; t = nextOf(t), ++tagIndex) tagRefs.put(t->text);
    for (const CfgRule* r = g.rules; r != nullptr; r = nextOf(r)) {
        if (!written(r)) continue;
        lastFlags = r->flags & (RULE_PUBLIC | RULE_EXTERNAL);
        // altIndex is stored before the inner loop advances it, so it is the rule's first
        // alternative. The end is not stored: it is the same word of the next record. A rule
        // without alternatives has the same value as its successor.
        rules.put(r->qualifier), rules.put(r->name), rules.put(lastFlags), rules.put(altIndex);
        for (const CfgAlternative* a = r->alternatives; a != nullptr; a = nextOf(a), ++altIndex) {
            // Two first-indexes are stored here, for items and for translations, because an
            // alternative owns a run in both tables.
            alts.put(a->weight), alts.put(r->recordIndex), alts.put(0), alts.put(itemIndex), alts.put(translationIndex);
            for (const CfgItem* i = a->items; i != nullptr; i = nextOf(i), ++itemIndex) {
                items.put(i->kind);
                items.put(tagIndex);
                items.put(i->isTerminal() ? i->qualifier : QUAL_LOCAL);
                // A terminal stores its name index, a reference the record index of its rule. A
                // reference with no rule, or to a rule that was not written, gets -1, which
                // indexesValid refuses on loading.
                items.put(i->isTerminal() ? i->name : i->rule != nullptr ? i->rule->recordIndex : -1);
                for (const CfgTag* t = i->tags; t != nullptr; t = nextOf(t), ++tagIndex) tagRefs.put(t->text);
            }
            for (const CfgTranslation* t = a->translations; t != nullptr; t = nextOf(t), ++translationIndex)
                translations.put(t->text), translations.put(t->reference);
        }
    }
    // Closing records hold the final totals as first-indexes, so a reader can take the end of the
    // last run from the next record without a special case.
    rules.put(-1), rules.put(-1), rules.put(lastFlags), rules.put(altIndex);
    alts.put(LOG_ZERO), alts.put(-1), alts.put(0), alts.put(itemIndex), alts.put(translationIndex);
    items.put(-1), items.put(tagIndex), items.put(QUAL_LOCAL), items.put(-1);
}

// tableBytes is in the order the tables lie in the image: grammar strings, terminals, rule names,
// tags. The sizes are the unpadded lengths returned by pack.
void writeHeader(const CfgGrammar& g, const Counts& c, uint32_t size, const int32_t tableBytes[4], uint8_t* base) {
    // Eight bytes are seven letters and the terminating zero, so the words that follow start at
    // byte 8, which is word 2.
    std::memcpy(base, "CFGQVDL", 8);
    WordWriter h{base, 8};
    h.put(g.grammarName), h.put(g.sourceName), h.put(int32_t(size));
    h.put(CFG_FORMAT_VERSION), h.put(CFG_WRITER_REVISION), h.put(g.kindFlags);
    h.put(g.versionMajor), h.put(g.versionMinor), h.put(g.codePage), h.put(g.language);
    h.put(0), h.put(0);  // tag format and base URI are not stored
    h.put(g.headerTagCount);
    h.put(g.startRule != nullptr ? g.startRule->recordIndex : -1);
    h.put(int32_t(c.rules)), h.put(int32_t(c.alternatives)), h.put(int32_t(c.items));
    h.put(int32_t(c.tagRefs)), h.put(int32_t(c.translations));
    h.put(tableBytes[0]), h.put(g.terminals.count()), h.put(tableBytes[1]);
    // The header holds the size of the tags before that of the rule names, although the rule names
    // come first in the image.
    h.put(tableBytes[3]), h.put(tableBytes[2]);
}

}  // namespace

// Returns the image size in bytes, -1 for a null or too small buffer, or the negative result of a
// failed pack. It also changes the grammar: the recordIndex of each rule is set anew.
int cfgWriteImage(CfgGrammar* g, void* buffer, uint32_t bufferSize) {
    if (buffer == nullptr) return -1;
    // Clears the whole buffer first, so padding between string tables is zero and equal input
    // gives equal bytes there. The buffer is cleared even when it then proves too small.
    std::memset(buffer, 0, bufferSize);
    const uint32_t size = g->imageSize();
    if (size > bufferSize) return -1;
    const Counts c = countRecords(*g);
    auto* base = static_cast<uint8_t*>(buffer);
    int32_t index = 0;
    // Numbering needs its own pass before writeRecords, because an item may refer to a rule
    // further down the list. Skipped rules get -1 and use up no number, so the indexes match the
    // positions in the rule table.
    for (CfgRule* r = g->rules; r != nullptr; r = nextOf(r)) r->recordIndex = written(r) ? index++ : -1;
    writeRecords(*g, c, base);
    // String tables: grammar strings, terminals, rule names, tags.
    uint32_t at = uint32_t(recordBytes(c.rules, c.alternatives, c.items, c.tagRefs, c.translations));
    const StringSet* tables[4] = {&g->grammarStrings, &g->terminals, &g->ruleNames, &g->tags};
    int32_t tableBytes[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const int n = tables[k]->pack(base + at, size - at);
        // The space offered is what remains of the computed image size, not of the caller's
        // buffer, so a table cannot run past the size that the header will state.
        if (n < 0) return n;
        tableBytes[k] = n;
        at = align4(uint64_t(at) + uint32_t(n));
    }
    // Comes last because the packed table sizes are known only now.
    writeHeader(*g, c, size, tableBytes, base);
    return int(size);
}

// ---- reading -------------------------------------------------------------

// Counts and table positions of an image that fit its size.
struct ImageLayout {
    // The counts exclude closing records. headerTags is the part of tagRefs that belongs to the
    // header, and start is a rule record index or -1 for none.
    int32_t rules, alternatives, items, tagRefs, translations, headerTags, start;
    uint32_t ruleTable, altTable, itemTable, tagTable, translationTable;
    uint32_t tableAt[4];  // grammar strings, terminals, rule names, tags
    int32_t tableBytes[4];
};

namespace {

// Checks that every count fits the size exactly; -104 otherwise.
int readLayout(const uint8_t* p, uint32_t size, ImageLayout* l) {
    auto w = [&](int word) { return getLe(p + 4 * word); };
    l->rules = w(CFGW_RULES);
    l->alternatives = w(CFGW_ALTERNATIVES);
    l->items = w(CFGW_ITEMS);
    l->tagRefs = w(CFGW_TAG_REFS);
    l->translations = w(CFGW_TRANSLATIONS);
    l->headerTags = w(CFGW_HEADER_TAGS);
    l->start = w(CFGW_START_RULE);
    l->tableBytes[0] = w(CFGW_GRAMMAR_STRINGS_BYTES);
    l->tableBytes[1] = w(CFGW_TERMINALS_BYTES);
    l->tableBytes[2] = w(CFGW_RULE_NAMES_BYTES);
    l->tableBytes[3] = w(CFGW_TAGS_BYTES);
    // Negative counts must go before the conversions to uint64_t below, which would turn them into
    // huge values.
    if (l->rules < 0 || l->alternatives < 0 || l->items < 0 || l->tagRefs < 0 || l->translations < 0 ||
        l->headerTags < 0 || l->headerTags > l->tagRefs || w(CFGW_TERMINAL_COUNT) < 0)
        return kCorrupted;
    uint64_t at = recordBytes(uint64_t(l->rules), uint64_t(l->alternatives), uint64_t(l->items), uint64_t(l->tagRefs),
                              uint64_t(l->translations));
    for (int k = 0; k < 4; ++k) {
        // Testing `at` before it is stored keeps the cast to 32 bits exact; the end of the last
        // table is covered by the comparison after the loop.
        if (l->tableBytes[k] < 0 || at > size) return kCorrupted;
        l->tableAt[k] = uint32_t(at);
        at = (at + uint64_t(l->tableBytes[k]) + 3) & ~uint64_t(3);
    }
    // The padded end must meet the size exactly, so both missing and surplus bytes are refused.
    // This also bounds the counts, which keeps the 32-bit offset arithmetic below from wrapping.
    if (at != size || uint32_t(w(CFGW_TOTAL_SIZE)) != size) return kCorrupted;
    l->ruleTable = CFG_HEADER_BYTES;
    l->altTable = l->ruleTable + 16 * uint32_t(l->rules + 1);
    l->itemTable = l->altTable + 20 * uint32_t(l->alternatives + 1);
    l->tagTable = l->itemTable + 16 * uint32_t(l->items + 1);
    l->translationTable = l->tagTable + 4 * uint32_t(l->tagRefs);
    return 0;
}

// A run of first-indexes (one per record plus the closing one) must start
// at `first`, never decrease and end at `total`.
bool indexRunValid(const uint8_t* table, uint32_t stride, uint32_t word, int32_t records, int32_t first,
                   int32_t total) {
    int32_t previous = first;
    for (int32_t i = 0; i <= records; ++i) {
        const int32_t v = getLe(table + size_t(i) * stride + 4 * word);
        if (v < previous || v > total || (i == 0 && v != first)) return false;
        previous = v;
    }
    return previous == total;
}

bool inTable(int32_t index, const StringSet& table) { return index >= 0 && index < table.count(); }
bool optionalIn(int32_t index, const StringSet& table) { return index == -1 || inTable(index, table); }

}  // namespace

namespace {

// Every index of the records lies within its table (the string tables are
// already unpacked into g).
bool indexesValid(const uint8_t* p, const ImageLayout& l, const CfgGrammar& g) {
    auto w = [&](int word) { return getLe(p + 4 * word); };
    const StringSet& sourceTable = (w(CFGW_KIND_FLAGS) & KIND_BNF) != 0 ? g.grammarStrings : g.ruleNames;
    if (!optionalIn(w(CFGW_GRAMMAR_NAME), g.grammarStrings) || !optionalIn(w(CFGW_SOURCE_NAME), sourceTable) ||
        !optionalIn(w(CFGW_CODE_PAGE), g.grammarStrings) || !optionalIn(w(CFGW_LANGUAGE), g.grammarStrings))
        return false;
    if (l.start != -1 && (l.start < 0 || l.start >= l.rules)) return false;
    // The item run starts at headerTags rather than 0, because the first entries of the tag table
    // belong to the header.
    if (!indexRunValid(p + l.ruleTable, 16, 3, l.rules, 0, l.alternatives) ||
        !indexRunValid(p + l.altTable, 20, 3, l.alternatives, 0, l.items) ||
        !indexRunValid(p + l.altTable, 20, 4, l.alternatives, 0, l.translations) ||
        !indexRunValid(p + l.itemTable, 16, 1, l.items, l.headerTags, l.tagRefs))
        return false;
    for (int32_t i = 0; i < l.rules; ++i) {
        const int32_t q = getLe(p + l.ruleTable + 16 * uint32_t(i));
        // For an anonymous rule the name word is a plain number, not an index into the rule names,
        // so it is tested against a range instead of the table.
        const int32_t n = getLe(p + l.ruleTable + 16 * uint32_t(i) + 4);
        // An anonymous number must leave room for the next one.
        if (q == QUAL_ANONYMOUS ? (n < 0 || n == INT32_MAX)
                                : !(inTable(n, g.ruleNames) && (q == QUAL_LOCAL || inTable(q, g.ruleNames))))
            return false;
    }
    for (int32_t i = 0; i < l.items; ++i) {
        const uint8_t* rec = p + l.itemTable + 16 * uint32_t(i);
        const bool terminal = (getLe(rec) & ITEM_TERMINAL) != 0;
        const int32_t q = getLe(rec + 8), n = getLe(rec + 12);
        if (terminal ? !(inTable(n, g.terminals) && (q == QUAL_LOCAL || inTable(q, g.grammarStrings)))
                     : (n < 0 || n >= l.rules))
            return false;
    }
    for (int32_t i = 0; i < l.tagRefs; ++i)
        if (!inTable(getLe(p + l.tagTable + 4 * uint32_t(i)), g.tags)) return false;
    return true;
}

}  // namespace

// Returns CMP_OK, -102, -103, -104 or CMP_OUT_OF_MEMORY. An error does not undo what was already
// filled in, so the grammar should be given up after a failed load.
int CfgGrammar::loadImage(const void* bytes, uint32_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (p == nullptr || size < CFG_HEADER_BYTES) return kCorrupted;
    if (std::memcmp(p, "CFGQVDL", 8) != 0) return -102;
    auto w = [&](int word) { return getLe(p + 4 * word); };
    if (w(CFGW_VERSION) != CFG_FORMAT_VERSION) return -103;
    ImageLayout l;
    if (readLayout(p, size, &l) != 0) return kCorrupted;
    // Same order as tableAt and tableBytes. The tables have to be unpacked before the index
    // checks, which take their limits from the string counts.
    StringSet* tables[4] = {&grammarStrings, &terminals, &ruleNames, &tags};
    for (int k = 0; k < 4; ++k)
        if (tables[k]->unpack(p + l.tableAt[k], size_t(l.tableBytes[k])) != 0) return CMP_OUT_OF_MEMORY;
    // Nothing is built before every count and index is known to fit.
    if (terminals.count() != w(CFGW_TERMINAL_COUNT) || !indexesValid(p, l, *this)) return kCorrupted;

    grammarName = w(CFGW_GRAMMAR_NAME);
    sourceName = w(CFGW_SOURCE_NAME);
    kindFlags = w(CFGW_KIND_FLAGS);
    versionMajor = w(CFGW_VERSION_MAJOR);
    versionMinor = w(CFGW_VERSION_MINOR);
    codePage = w(CFGW_CODE_PAGE);
    language = w(CFGW_LANGUAGE);
    for (int32_t i = 0; i < l.headerTags; ++i) addHeaderTag(getLe(p + l.tagTable + 4 * uint32_t(i)));
    headerTagCount = l.headerTags;

    // Maps record index to rule. All rules are created before the first item, so that an item can
    // refer to a rule with a higher index.
    std::vector<CfgRule*> loaded;
    loaded.reserve(size_t(l.rules));
    for (int32_t i = 0; i < l.rules; ++i) {
        const uint8_t* rec = p + l.ruleTable + 16 * uint32_t(i);
        CfgRule* r = newRule(getLe(rec), getLe(rec + 4));
        if (r == nullptr) return CMP_OUT_OF_MEMORY;
        // The visited flag is not stored in the image. Setting it here makes written() accept the
        // rule if the loaded grammar is written again.
        r->flags = getLe(rec + 8) | RULE_VISITED;
        r->recordIndex = i;
        listAppend(r, rules, &rulesTail);
        loaded.push_back(r);
        // Moves the counter past the numbers in use: after loading number 7 it is at least 8, so a
        // new anonymous rule does not collide.
        if (r->qualifier == QUAL_ANONYMOUS && r->name >= anonymousCounter) anonymousCounter = r->name + 1;
    }
    for (int32_t ri = 0; ri < l.rules; ++ri) {
        const uint8_t* rec = p + l.ruleTable + 16 * uint32_t(ri);
        // Offset 28 is word 3 of the following 16-byte record (16 + 12), which is where this
        // rule's run ends. For the last rule it falls in the closing record. The offsets 32 for
        // alternatives (20 + 12) and 20 for items (16 + 4) work the same way.
        for (int32_t ai = getLe(rec + 12); ai < getLe(rec + 28); ++ai) {
            const uint8_t* arec = p + l.altTable + 20 * uint32_t(ai);
            CfgAlternative* a = newAlternative(nullptr, loaded[size_t(ri)], getLe(arec));
            if (a == nullptr || !loadItems(p, l, a, getLe(arec + 12), getLe(arec + 32), loaded))
                return CMP_OUT_OF_MEMORY;
        }
    }
    startRule = l.start >= 0 ? loaded[size_t(l.start)] : nullptr;
    // Fails too when the shared out-of-memory state is set, even if each step above returned
    // normally.
    return compilerOutOfMemory() ? CMP_OUT_OF_MEMORY : CMP_OK;
}

// Appends items first to end - 1 to the alternative, each with its tags. The indexes must have
// passed indexesValid; a false result is reported by loadImage as out of memory.
bool CfgGrammar::loadItems(const uint8_t* p, const ImageLayout& l, CfgAlternative* a, int32_t first, int32_t end,
                           const std::vector<CfgRule*>& loaded) {
    for (int32_t ii = first; ii < end; ++ii) {
        const uint8_t* irec = p + l.itemTable + 16 * uint32_t(ii);
        const int32_t kind = getLe(irec);
        // A reference names its rule by record index, which binds it exactly.
        CfgItem* item = (kind & ITEM_TERMINAL) != 0 ? terminal(getLe(irec + 12), getLe(irec + 8))
                                                    : referenceTo(loaded[size_t(getLe(irec + 12))]);
        if (item == nullptr) return false;
        // The terminal bit alone chose how the item was made, so the complete stored kind is put
        // back here with its other bits.
        item->kind = kind;
        // The alternative owns the item from here on; the raw pointer is still used below to add
        // the tags.
        a->appendItem(std::unique_ptr<CfgItem>(item));
        for (int32_t ti = getLe(irec + 4); ti < getLe(irec + 20); ++ti)
            if (!item->addTag(getLe(p + l.tagTable + 4 * uint32_t(ti)))) return false;
    }
    return true;
}

// ---- descriptors -----------------------------------------------------------

namespace {

constexpr uint32_t kDescriptorWords = 19;

// The 19 words of one image and its packed strings; the text words are
// offsets into those strings until the block is assembled.
struct ImageDescription {
    // Word 2, the size, stays 0 until cfgReadDescriptor knows the layout of the whole block.
    uint32_t words[kDescriptorWords] = {};
    std::vector<uint8_t> strings;
    // Length of the image described, by which the container loop steps to the next one.
    uint32_t imageSize = 0;
};

// Describes the image at p, which may be followed by more data: `length` is the space available,
// while the size comes from the image's own header and must fit in it. Record indexes are not
// checked, as only counts and strings are used.
int describeImage(const uint8_t* p, uint32_t length, ImageDescription* d) {
    if (p == nullptr || length < CFG_HEADER_BYTES) return kCorrupted;
    if (std::memcmp(p, "CFGQVDL", 8) != 0) return -102;
    const uint32_t size = uint32_t(getLe(p + 4 * CFGW_TOTAL_SIZE));
    if (size < CFG_HEADER_BYTES || size > length) return kCorrupted;
    ImageLayout l;
    if (readLayout(p, size, &l) != 0) return kCorrupted;
    StringSet grammarStrings, terminals;
    if (grammarStrings.unpack(p + l.tableAt[0], size_t(l.tableBytes[0])) != 0 ||
        terminals.unpack(p + l.tableAt[1], size_t(l.tableBytes[1])) != 0)
        return CMP_OUT_OF_MEMORY;
    auto w = [&](int word) { return getLe(p + 4 * word); };
    // The set: every terminal, then the header texts (an unset or unknown
    // index reads as the empty text).
    StringSet set;
    for (int i = 0; i < terminals.count(); ++i)
        if (set.add(terminals.get(i)) < 0) return CMP_OUT_OF_MEMORY;
    static const uint8_t kEmpty[2] = {0, 0};
    auto headerText = [&](int32_t index) -> int32_t {
        const void* t = grammarStrings.get(index);
        return set.add(t != nullptr ? t : kEmpty);
    };
    const int32_t base = headerText(w(13));
    const int32_t name = headerText(w(CFGW_GRAMMAR_NAME));
    const int32_t language = headerText(w(CFGW_LANGUAGE));
    const int32_t codePage = headerText(w(CFGW_CODE_PAGE));
    const int32_t source = headerText(w(CFGW_SOURCE_NAME));
    const int32_t tagFormat = headerText(w(12));
    // The six results are tested together, since a negative index from set.add is the one sign of
    // failure.
    if (base < 0 || name < 0 || language < 0 || codePage < 0 || source < 0 || tagFormat < 0) return CMP_OUT_OF_MEMORY;
    const int packed = set.packedSize();
    d->strings.assign(size_t(packed), 0);
    // One 4-byte offset per string, in index order; `at` turns a string's index in the set into
    // its offset in the packed bytes.
    std::vector<uint8_t> offsets(size_t(set.count()) * 4);
    if (set.pack(d->strings.data(), d->strings.size()) < 0 || set.offsets(offsets.data(), offsets.size(), 0) < 0)
        return CMP_OUT_OF_MEMORY;
    auto at = [&](int32_t index) { return uint32_t(getLe(offsets.data() + 4 * size_t(index))); };
    const int32_t kinds = w(CFGW_KIND_FLAGS);
    d->words[0] = 32;
    d->words[1] = 4 * kDescriptorWords;
    d->words[3] = uint32_t(w(CFGW_VERSION));
    d->words[4] = (kinds & KIND_SRGS) != 0 ? 24 : (kinds & KIND_BNF) != 0 ? 4 : 2;
    d->words[5] = at(name);
    d->words[6] = at(source);
    d->words[7] = at(codePage);
    d->words[8] = at(language);
    d->words[9] = (kinds & KIND_SRGS) != 0 ? 16 : 128;
    d->words[10] = at(tagFormat);
    d->words[11] = at(base);
    d->words[12] = 0;
    d->words[13] = uint32_t(kinds & KIND_DTMF);
    d->words[14] = uint32_t(l.rules);
    d->words[15] = 1;
    d->words[16] = uint32_t(l.alternatives);
    // Counts the terminals and not the set, which also holds the header texts.
    d->words[17] = uint32_t(terminals.count());
    d->words[18] = 0;
    d->imageSize = size;
    return 0;
}

// Turns the string offsets of a description into block offsets.
void placeStrings(ImageDescription& d, uint32_t stringsAt) {
    // With one image and kind 32 the strings start at 76, right after the 19 words, so a text at
    // offset 12 ends up as 88. Word 18 was 0 and so becomes the start of the strings. Must run
    // once per description, as it adds in place.
    for (int k : {5, 6, 7, 8, 10, 11, 18}) d.words[k] += stringsAt;
}

}  // namespace

// Kind 32 takes `data` as a single image, other values as a container of images. On success the
// caller receives a block from grammarAlloc; on an error *descriptor and *size are left untouched.
int cfgReadDescriptor(const void* data, uint32_t length, int32_t kind, void** descriptor, uint32_t* size) {
    const auto* p = static_cast<const uint8_t*>(data);
    std::vector<ImageDescription> images;
    uint32_t headerBytes = 0;
    try {
        if (kind == 32) {
            images.emplace_back();
            const int r = describeImage(p, length, &images.back());
            if (r != 0) return r;
        } else {
            if (p == nullptr || length < CFGS_HEADER_BYTES || hostWord(p, 0) != CFGS_MAGIC) return -102;
            headerBytes = 20;
            const uint32_t count = uint32_t(getLe(p + 32)), area = uint32_t(getLe(p + 36)),
                           areaBytes = uint32_t(getLe(p + 40));
            // The sum is made in 64 bits so that a large offset plus a large length cannot wrap
            // round to a small value.
            if (uint64_t(area) + areaBytes > length || count > length) return kCorrupted;
            uint64_t at = area;
            for (uint32_t g = 0; g < count; ++g) {
                images.emplace_back();
                // Each image may reach to the end of the image area; describeImage refuses one
                // that claims more.
                const int r = describeImage(p + at, uint32_t(area + uint64_t(areaBytes) - at), &images.back());
                // The container's own signature was accepted, so a wrong one on an inner image
                // counts as corruption.
                if (r != 0) return r == -102 ? kCorrupted : r;
                at += images.back().imageSize;
            }
        }
    } catch (const std::bad_alloc&) {
        // Vectors grown here and in describeImage throw when memory runs out; this turns the
        // exception into the return code used elsewhere.
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    // All word groups come first, then all strings. Two images give 20 + 2 * 76 = 172 as the start
    // of the first strings; if those take 40 bytes, the second strings start at 212.
    uint64_t total = headerBytes + 4 * kDescriptorWords * uint64_t(images.size());
    for (ImageDescription& d : images) {
        placeStrings(d, uint32_t(total));
        total += d.strings.size();
    }
    auto* block = static_cast<uint8_t*>(grammarAlloc(size_t(total)));
    if (block == nullptr) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    if (kind != 32) {
        endian::write32le(block, 64);
        endian::write32le(block + 4, 20);
        endian::write32le(block + 8, uint32_t(total));
        endian::write32le(block + 12, 0);
        endian::write32le(block + 16, uint32_t(images.size()));
    }
    uint32_t wordsAt = headerBytes;
    uint32_t stringsAt = headerBytes + 4 * kDescriptorWords * uint32_t(images.size());
    for (ImageDescription& d : images) {
        // A single description states the size of the whole block, one from a container the size
        // of its own words and strings.
        d.words[2] = uint32_t(kind == 32 ? total : 4 * kDescriptorWords + d.strings.size());
        for (uint32_t k = 0; k < kDescriptorWords; ++k) endian::write32le(block + wordsAt + 4 * k, d.words[k]);
        if (!d.strings.empty()) std::memcpy(block + stringsAt, d.strings.data(), d.strings.size());
        wordsAt += 4 * kDescriptorWords;
        stringsAt += uint32_t(d.strings.size());
    }
    *descriptor = block;
    if (size != nullptr) *size = uint32_t(total);
    return CMP_OK;
}

// ---- byte order ----------------------------------------------------------

int cfgSwapImage(void* image, uint32_t size) {
    // Works in either direction: native data becomes foreign and foreign data native, so a second
    // call restores the first state. The direction is found by reading the version word in both
    // orders.
    auto* p = static_cast<uint8_t*>(image);
    if (p == nullptr || size < CFG_HEADER_BYTES) return kCorrupted;
    const uint32_t version = hostWord(p, CFGW_VERSION);
    const bool native = version == uint32_t(CFG_FORMAT_VERSION);
    if (!native && endian::swap32(version) != uint32_t(CFG_FORMAT_VERSION)) return -103;
    auto count = [&](int word) -> uint64_t {
        const uint32_t v = hostWord(p, size_t(word));
        return native ? v : endian::swap32(v);
    };
    const uint64_t r = count(CFGW_RULES), a = count(CFGW_ALTERNATIVES), i = count(CFGW_ITEMS), t = count(CFGW_TAG_REFS),
                   x = count(CFGW_TRANSLATIONS);
    // Unlike readLayout, this asks only that the records fit, since the string tables behind them
    // are not swapped here.
    if (r > size || a > size || i > size || t > size || x > size || recordBytes(r, a, i, t, x) > size)
        return kCorrupted;
    // The 24 words behind the 8-byte signature, which is text and keeps its order.
    if (!native) swapBytes32(p + 8, 4 * 24);
    uint8_t* at = p + CFG_HEADER_BYTES;
    swapBytes32(at, size_t(16 * (r + 1)));
    at += 16 * (r + 1);
    // The weight word of an alternative keeps its order.
    for (uint64_t k = 0; k <= a; ++k, at += 20) swapBytes32(at + 4, 16);
    // Items, tag references and translations are adjacent and consist of 32-bit words throughout,
    // so one run covers all three.
    swapBytes32(at, size_t(16 * (i + 1) + 4 * t + 8 * x));
    if (native) swapBytes32(p + 8, 4 * 24);
    return CMP_OK;
}

// Swaps the header, the entry table and each image in place. An error in the middle returns with
// the parts already handled left swapped.
int cfgSwapContainer(void* container, uint32_t size) {
    auto* p = static_cast<uint8_t*>(container);
    if (p == nullptr || size < CFGS_HEADER_BYTES) return kCorrupted;
    const uint32_t magic = hostWord(p, 0);
    const bool native = magic == CFGS_MAGIC;
    if (!native && endian::swap32(magic) != CFGS_MAGIC) return CMP_BAD_SIGNATURE;
    auto word = [&](int k) -> uint64_t {
        const uint32_t v = hostWord(p, size_t(k));
        return native ? v : endian::swap32(v);
    };
    // These are taken in native order before anything is swapped, so the code below does not
    // depend on the current state of the header.
    const uint64_t entries = word(3), entryTable = word(4), images = word(8), imageArea = word(9),
                   imageBytes = word(10);
    if (entryTable + 16 * entries > size || imageArea + imageBytes > size || images > size) return kCorrupted;
    if (!native) swapBytes32(p, CFGS_HEADER_BYTES);
    uint64_t at = imageArea;
    const uint64_t end = imageArea + imageBytes;
    for (uint64_t g = 0; g < images; ++g) {
        if (at + CFG_HEADER_BYTES > end) return kCorrupted;
        // Step by the image's size in native order.
        uint32_t imageSize = hostWord(p + at, CFGW_TOTAL_SIZE);
        if (!native) imageSize = endian::swap32(imageSize);
        // The lower limit also guarantees that the loop moves forward with each image.
        if (imageSize < CFG_HEADER_BYTES || at + imageSize > end) return kCorrupted;
        // The size had to be read before this call, which reverses the word that holds it.
        const int r = cfgSwapImage(p + at, imageSize);
        if (r != CMP_OK) return r;
        at += imageSize;
    }
    // Each entry is 16 bytes, swapped as four words.
    swapBytes32(p + entryTable, size_t(16 * entries));
    if (native) swapBytes32(p, CFGS_HEADER_BYTES);
    return CMP_OK;
}

// The count is in bytes, not words, as it is in swapBytes16.
void swapBytes32(void* buffer, size_t byteCount) { endian::swapEach32({static_cast<uint8_t*>(buffer), byteCount}); }

void swapBytes16(void* buffer, size_t byteCount) { endian::swapEach16({static_cast<uint8_t*>(buffer), byteCount}); }

}  // namespace grammar
