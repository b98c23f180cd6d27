/*
 * Packs the document type of XML speech grammars into one binary table and finds the parts of such
 * a table. build writes the root name, three counts, the element records, the attribute records
 * and the names, in that order. Elements refer to attributes by record index, to children by word
 * offset and to names by index, so the order of the static tables is part of the format.
 * xmlGrammarDtd returns the built table, and xmlDtdLayout works out where each part starts.
 */
#include "grammar/src/xml/xmldtd.h"

#include <cstring>
#include <vector>

#include "syslayer/byteorder.h"

namespace grammar {

namespace {

const char* const kNames[XML_DTD_NAMES] = {
    "RooT",    "grammar",    "meta",     "metadata",  "lexicon",   "tag",
    "rule",    "tag-format", "CDATA",    "#IMPLIED",  "xml:base",  "version",
    "NMTOKEN", "#REQUIRED",  "xml:lang", "xmlns",     "xmlns:xsi", "xsi:schemaLocation",
    "root",    "IDREF",      "mode",     "voice",     "dtmf",      "ruleref",
    "uri",     "type",       "special",  "NULL",      "VOID",      "GARBAGE",
    "token",   "#PCDATA",    "one-of",   "item",      "repeat",    "repeat-prob",
    "weight",  "example",    "id",       "ID",        "scope",     "private",
    "public",  "name",       "content",  "http-equiv"};

// The comparison is exact, so id and ID are different entries, 38 and 39. A name missing from
// kNames would enter the table as -1.
int nameIndex(const char* name) {
    for (int i = 0; i < XML_DTD_NAMES; ++i) {
        if (std::strcmp(kNames[i], name) == 0) return i;
    }
    return -1;
}

struct AttributeDef {
    const char* name;
    const char* defaultValue;  // "#REQUIRED", "#IMPLIED" or a value
    const char* type;          // null for an enumeration
    const char* values[3];
};

// kElements refers to these by position, so a record inserted in the middle shifts the numbers
// there. The two uri records, 9 and 17, differ because the attribute is optional on ruleref and
// required on lexicon.
const AttributeDef kAttributes[XML_DTD_ATTRIBUTE_RECORDS] = {
    {"tag-format", "#IMPLIED", "CDATA", {}},
    {"xml:base", "#IMPLIED", "CDATA", {}},
    {"version", "#REQUIRED", "NMTOKEN", {}},
    {"xml:lang", "#IMPLIED", "NMTOKEN", {}},
    {"xmlns", "#REQUIRED", "CDATA", {}},
    {"xmlns:xsi", "#IMPLIED", "CDATA", {}},
    {"xsi:schemaLocation", "#IMPLIED", "CDATA", {}},
    {"root", "#IMPLIED", "IDREF", {}},
    {"mode", "voice", nullptr, {"voice", "dtmf"}},
    {"uri", "#IMPLIED", "CDATA", {}},
    {"type", "#IMPLIED", "CDATA", {}},
    {"special", "#IMPLIED", nullptr, {"NULL", "VOID", "GARBAGE"}},
    {"repeat", "#IMPLIED", "NMTOKEN", {}},
    {"repeat-prob", "#IMPLIED", "NMTOKEN", {}},
    {"weight", "#IMPLIED", "NMTOKEN", {}},
    {"id", "#REQUIRED", "ID", {}},
    {"scope", "private", nullptr, {"private", "public"}},
    {"uri", "#REQUIRED", "CDATA", {}},
    {"name", "#IMPLIED", "NMTOKEN", {}},
    {"content", "#REQUIRED", "CDATA", {}},
    {"http-equiv", "#IMPLIED", "NMTOKEN", {}},
};

struct ParticleDef {
    int occurrence;  // 0 once, 1 one or more, 2 zero or more, 3 optional
    const char* children[8];
};

struct ElementDef {
    const char* name;
    int attributes[10];  // record indexes, -1 ends
    int kind;
    ParticleDef particles[2];
    int particleCount;
};

const ElementDef kElements[] = {
    {"RooT", {-1}, 0, {{0, {"grammar"}}}, 1},
    {"grammar", {0, 1, 2, 3, 4, 5, 6, 7, 8, -1}, 0, {{2, {"meta", "metadata", "lexicon", "tag"}}, {2, {"rule"}}}, 2},
    {"ruleref", {9, 10, 11, 3, -1}, 0, {}, 0},
    {"token", {3, -1}, 0, {{0, {"#PCDATA"}}}, 1},
    {"tag", {-1}, 0, {{0, {"#PCDATA"}}}, 1},
    {"one-of", {3, -1}, 1, {{0, {"item"}}}, 1},
    {"item", {12, 13, 14, 3, -1}, 2, {{0, {"#PCDATA", "token", "ruleref", "item", "one-of", "tag"}}}, 1},
    {"rule", {15, 16, -1}, 2, {{0, {"#PCDATA", "token", "ruleref", "item", "one-of", "tag", "example"}}}, 1},
    {"example", {-1}, 0, {{0, {"#PCDATA"}}}, 1},
    {"lexicon", {17, 10, -1}, 0, {}, 0},
    {"meta", {18, 19, 20, -1}, 0, {}, 0},
    {"metadata", {-1}, 0, {}, 0},
};
constexpr int kElementCount = sizeof kElements / sizeof kElements[0];

// Must count exactly what build writes for the element. For grammar this is 4 fixed words, 9
// attributes and particles of 2 + 4 and 2 + 1 words, 22 in all.
int recordWords(const ElementDef& e) {
    int n = 0;
    while (e.attributes[n] >= 0) ++n;
    int words = 3 + n + 1;
    for (int p = 0; p < e.particleCount; ++p) {
        int c = 0;
        while (c < 8 && e.particles[p].children[c] != nullptr) ++c;
        words += 2 + c;
    }
    return words;
}

// The table's entries are signed 16-bit words.
void putWord(std::vector<uint8_t>& out, int value) {
    endian::append16le(out, static_cast<uint16_t>(static_cast<int16_t>(value)));
}

std::vector<uint8_t> build() {
    std::vector<uint8_t> out;
    const char* root = "grammar";
    for (int i = 0; i < 16; ++i) putWord(out, i < 7 ? root[i] : 0);
    // The constants must match the tables: the element records add up to 115 words, and
    // xmlDtdLayout uses the stored count to find the attribute records.
    endian::append32le(out, XML_DTD_ELEMENT_WORDS);
    endian::append32le(out, XML_DTD_ATTRIBUTE_RECORDS);
    endian::append32le(out, XML_DTD_NAMES);

    // Offsets are computed before writing because a child may be defined later or be the element
    // itself, as with item. RooT takes 7 words, so grammar starts at 7.
    int offsets[kElementCount];
    int offset = 0;
    for (int i = 0; i < kElementCount; ++i) {
        offsets[i] = offset;
        offset += recordWords(kElements[i]);
    }
    auto elementOffset = [&](const char* name) {
        if (std::strcmp(name, "#PCDATA") == 0) return -XML_DTD_PCDATA;
        for (int i = 0; i < kElementCount; ++i) {
            if (std::strcmp(kElements[i].name, name) == 0) return offsets[i];
        }
        return 0;
    };
    for (const ElementDef& e : kElements) {
        putWord(out, nameIndex(e.name));
        int n = 0;
        while (e.attributes[n] >= 0) ++n;
        putWord(out, n);
        for (int a = 0; a < n; ++a) putWord(out, e.attributes[a]);
        putWord(out, e.particleCount);
        putWord(out, e.kind);
        for (int p = 0; p < e.particleCount; ++p) {
            int c = 0;
            while (c < 8 && e.particles[p].children[c] != nullptr) ++c;
            putWord(out, c);
            putWord(out, e.particles[p].occurrence);
            for (int k = 0; k < c; ++k) putWord(out, elementOffset(e.particles[p].children[k]));
        }
    }
    for (const AttributeDef& a : kAttributes) {
        int values = 0;
        while (values < 3 && a.values[values] != nullptr) ++values;
        // The record length includes this word. mode has two values and becomes 7, 20, 21, 0, 0,
        // -21, -22: the negative entries are the permitted values, and type 0 marks an
        // enumeration.
        putWord(out, 5 + values);
        putWord(out, nameIndex(a.name));
        putWord(out, nameIndex(a.defaultValue));
        putWord(out, a.type == nullptr ? 0 : nameIndex(a.type));
        putWord(out, 0);
        for (int v = 0; v < values; ++v) putWord(out, -nameIndex(a.values[v]));
    }
    // Names are stored in index order, one word per character plus a zero word, so a reader
    // reaches name i by passing i terminators.
    for (const char* name : kNames) {
        for (const char* p = name; *p != 0; ++p) putWord(out, *p);
        putWord(out, 0);
    }
    return out;
}

}  // namespace

XmlCompiledDtd xmlGrammarDtd() {
    // Built on the first call and kept, so later calls return the same bytes and the caller must
    // not free them.
    static const std::vector<uint8_t> image = build();
    return {image.data(), image.size()};
}

int16_t xmlDtdWord(const uint8_t* p) { return static_cast<int16_t>(endian::read16le(p)); }

bool xmlDtdLayout(const XmlCompiledDtd& dtd, XmlDtdLayout* layout) {
    const size_t header = 32 + 12;
    if (dtd.data == nullptr || dtd.size < header) return false;
    layout->elementWords = endian::read32le(dtd.data + 32);
    layout->attributeRecords = endian::read32le(dtd.data + 36);
    layout->names = endian::read32le(dtd.data + 40);
    layout->elementOffset = header;
    size_t p = header + 2 * static_cast<size_t>(layout->elementWords);
    if (p > dtd.size) return false;
    layout->attributeOffset = p;
    // Attribute records vary in length, so the start of the names is found only by stepping over
    // each one.
    for (uint32_t r = 0; r < layout->attributeRecords; ++r) {
        if (p + 2 > dtd.size) return false;
        int16_t length = xmlDtdWord(dtd.data + p);
        // Besides short records this refuses zero and negative lengths, which would stall the walk
        // or turn into a huge size_t step.
        if (length < 5) return false;
        p += 2 * static_cast<size_t>(length);
    }
    if (p > dtd.size) return false;
    layout->nameOffset = p;
    return true;
}

}  // namespace grammar
