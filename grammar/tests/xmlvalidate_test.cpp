// The compiled grammar DTD and the validator's element, attribute and text
// checks.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "grammar/src/support/compilerstate.h"
#include "grammar/src/xml/xmldtd.h"
#include "grammar/src/xml/xmlvalidate.h"

namespace grammar {

namespace {

// Checks the compiled grammar DTD word by word, then feeds a validator start, end and text events
// and compares return codes and messages. The image refers to names by position, so the order of
// this list is part of the expected data: 13 is #REQUIRED and 9 is #IMPLIED, the two numbers
// handed to XmlValidator. The fixture adds the same list to a fresh StringSet before it builds the
// validator, so that event indexes and DTD indexes agree. The validator keeps its place in the
// document between events, so a test has to open the enclosing elements first.
const char* const kNames[] = {"RooT",    "grammar",    "meta",     "metadata",  "lexicon",   "tag",
                              "rule",    "tag-format", "CDATA",    "#IMPLIED",  "xml:base",  "version",
                              "NMTOKEN", "#REQUIRED",  "xml:lang", "xmlns",     "xmlns:xsi", "xsi:schemaLocation",
                              "root",    "IDREF",      "mode",     "voice",     "dtmf",      "ruleref",
                              "uri",     "type",       "special",  "NULL",      "VOID",      "GARBAGE",
                              "token",   "#PCDATA",    "one-of",   "item",      "repeat",    "repeat-prob",
                              "weight",  "example",    "id",       "ID",        "scope",     "private",
                              "public",  "name",       "content",  "http-equiv"};

// Splits the name table into strings at its zero units. A name is stored only when its terminator
// is reached, so a cut-off last name would be missing from the result.
std::vector<std::string> dtdNames(const XmlCompiledDtd& dtd, const XmlDtdLayout& layout) {
    std::vector<std::string> names;
    size_t p = layout.nameOffset;
    std::string current;
    // The size test keeps the two-byte read inside the image even when the header promises more
    // names than there are.
    while (names.size() < layout.names && p + 2 <= dtd.size) {
        int16_t unit = xmlDtdWord(dtd.data + p);
        p += 2;
        if (unit == 0) {
            names.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(unit));
        }
    }
    // The names come last in the image, so reading the promised number must end exactly at its
    // size.
    EXPECT_EQ(p, dtd.size);
    return names;
}

TEST(XmlDtd, HeaderCountsAndNames) {
    XmlCompiledDtd dtd = xmlGrammarDtd();
    XmlDtdLayout layout{};
    ASSERT_TRUE(xmlDtdLayout(dtd, &layout));
    // Root name as NUL-padded UTF-16 little-endian, then the counts.
    const unsigned char head[] = {'g', 0, 'r', 0, 'a', 0, 'm', 0, 'm', 0, 'a', 0, 'r', 0, 0, 0};
    EXPECT_EQ(std::vector<unsigned char>(dtd.data, dtd.data + 16), std::vector<unsigned char>(head, head + 16));
    // The root name has a fixed field of 32 bytes; "grammar" and its terminator take 16, and the
    // rest must be zero.
    for (int i = 16; i < 32; ++i) EXPECT_EQ(dtd.data[i], 0) << i;
    // Three 32-bit little-endian counts: 115 words of element records, 21 attribute records and 46
    // names.
    const unsigned char counts[] = {115, 0, 0, 0, 21, 0, 0, 0, 46, 0, 0, 0};
    EXPECT_EQ(std::vector<unsigned char>(dtd.data + 32, dtd.data + 44),
              std::vector<unsigned char>(counts, counts + 12));
    std::vector<std::string> names = dtdNames(dtd, layout);
    ASSERT_EQ(names.size(), 46u);
    for (int i = 0; i < 46; ++i) EXPECT_EQ(names[i], kNames[i]) << i;
}

TEST(XmlDtd, ElementRecordsSitAtTheirOffsets) {
    XmlCompiledDtd dtd = xmlGrammarDtd();
    XmlDtdLayout layout{};
    ASSERT_TRUE(xmlDtdLayout(dtd, &layout));
    // Element positions count 16-bit words, not bytes, from the start of the element table; hence
    // the factor 2.
    auto word = [&](int i) { return xmlDtdWord(dtd.data + layout.elementOffset + 2 * i); };
    // One expected element record. Names are indexes into kNames and attributes are numbers of
    // attribute records. A positive child is the word offset of another element record, a negative
    // one is a negated name index: 7 leads to grammar, -31 is #PCDATA.
    struct Record {
        int offset;
        int name;
        std::vector<int> attributes;
        int kind;
        std::vector<std::pair<int, std::vector<int>>> particles;  // occurrence, children
    } records[] = {
        {0, 0, {}, 0, {{0, {7}}}},
        {7, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0, {{2, {104, 111, 98, 45}}, {2, {76}}}},
        {29, 23, {9, 10, 11, 3}, 0, {}},
        {37, 30, {3}, 0, {{0, {-31}}}},
        {45, 5, {}, 0, {{0, {-31}}}},
        {52, 32, {3}, 1, {{0, {60}}}},
        {60, 33, {12, 13, 14, 3}, 2, {{0, {-31, 37, 29, 60, 52, 45}}}},
        {76, 6, {15, 16}, 2, {{0, {-31, 37, 29, 60, 52, 45, 91}}}},
        {91, 37, {}, 0, {{0, {-31}}}},
        {98, 4, {17, 10}, 0, {}},
        {104, 2, {18, 19, 20}, 0, {}},
        {111, 3, {}, 0, {}},
    };
    // Tracks where the previous record stopped, which proves that the records follow each other
    // without gaps. The grammar record at 7 has 13 words up to its kind, then particles of 6 and 3
    // words, so the next one starts at 7 + 22 = 29.
    int end = 0;
    for (const Record& r : records) {
        EXPECT_EQ(r.offset, end);
        int p = r.offset;
        EXPECT_EQ(word(p++), r.name) << r.offset;
        EXPECT_EQ(word(p++), static_cast<int>(r.attributes.size())) << r.offset;
        for (int a : r.attributes) EXPECT_EQ(word(p++), a) << r.offset;
        EXPECT_EQ(word(p++), static_cast<int>(r.particles.size())) << r.offset;
        EXPECT_EQ(word(p++), r.kind) << r.offset;
        for (const auto& [occurrence, children] : r.particles) {
            // The image holds the child count before the occurrence, although Record lists the
            // occurrence first.
            EXPECT_EQ(word(p++), static_cast<int>(children.size())) << r.offset;
            EXPECT_EQ(word(p++), occurrence) << r.offset;
            for (int c : children) EXPECT_EQ(word(p++), c) << r.offset;
        }
        end = p;
    }
    // The last record must end at the word count given in the header.
    EXPECT_EQ(end, 115);

    // Attribute records: length, name, default, type, 0, enumerated values.
    std::vector<std::vector<int>> attributes;
    size_t q = layout.attributeOffset;
    for (int r = 0; r < 21; ++r) {
        // The length is in words and includes its own word, so stepping by twice the length
        // reaches the next record.
        int length = xmlDtdWord(dtd.data + q);
        std::vector<int> rec;
        for (int i = 0; i < length; ++i) rec.push_back(xmlDtdWord(dtd.data + q + 2 * i));
        attributes.push_back(rec);
        q += 2 * static_cast<size_t>(length);
    }
    // The attribute table must run right up to the name table.
    EXPECT_EQ(q, layout.nameOffset);
    EXPECT_EQ(attributes[0], (std::vector<int>{5, 7, 9, 8, 0}));
    EXPECT_EQ(attributes[2], (std::vector<int>{5, 11, 13, 12, 0}));
    // Seven words: mode (20) with default voice (21), type 0, and the permitted values voice and
    // dtmf as negated name indexes.
    EXPECT_EQ(attributes[8], (std::vector<int>{7, 20, 21, 0, 0, -21, -22}));
    EXPECT_EQ(attributes[11], (std::vector<int>{8, 26, 9, 0, 0, -27, -28, -29}));
    // The default slot can hold a marker instead of a value: id (38) has 13, #REQUIRED, there and
    // type ID (39).
    EXPECT_EQ(attributes[15], (std::vector<int>{5, 38, 13, 39, 0}));
    EXPECT_EQ(attributes[16], (std::vector<int>{7, 40, 41, 0, 0, -41, -42}));
    EXPECT_EQ(attributes[20], (std::vector<int>{5, 45, 9, 12, 0}));
}

TEST(XmlDtd, MalformedImagesAreRefused) {
    XmlCompiledDtd dtd = xmlGrammarDtd();
    XmlDtdLayout layout{};
    // 20 bytes end inside the root name field, before the counts can be read.
    EXPECT_FALSE(xmlDtdLayout({dtd.data, 20}, &layout));
    // The header is complete here, but 200 bytes cannot hold the 230 that 115 element words need.
    EXPECT_FALSE(xmlDtdLayout({dtd.data, 44 + 200}, &layout));
    EXPECT_FALSE(xmlDtdLayout({nullptr, 0}, &layout));
    // The constructor takes a bad image without reporting it; the refusal shows up in start().
    XmlValidator v({dtd.data, 10}, nullptr, 13, 9);
    EXPECT_FALSE(v.start());
}

// Drives a validator with events given as texts.
class XmlValidatorTest : public testing::Test {
protected:
    // Also called directly by tests that need a fresh validator for the next case, so it has to
    // reset everything an earlier case left behind, including the message.
    void SetUp() override {
        compilerSetStringMode(0);
        message_ = SString();
        pairs_.clear();
        names_ = std::make_unique<StringSet>(64);
        // Must run on an empty set and in list order, because the DTD's name numbers are positions
        // in this list.
        for (const char* n : kNames) names_->add(SString::fromSbcs(n));
        validator_ = std::make_unique<XmlValidator>(xmlGrammarDtd(), names_.get(), 13, 9);
        // In a direct call from a test, a failed ASSERT leaves only SetUp and the test carries on.
        ASSERT_TRUE(validator_->start());
    }

    // Serves as lookup and insert: the tests count on add giving a known name its existing index,
    // while a new text such as "foo" gets one beyond the DTD's names.
    int index(const std::string& s) { return names_->add(SString::fromSbcs(s.c_str())); }
    std::string name(int i) { return static_cast<const char*>(names_->get(i)); }

    int start(const std::string& element, std::vector<std::pair<std::string, std::string>> attributes = {}) {
        pairs_.clear();
        for (auto& [a, v] : attributes) pairs_.push_back({index(a), index(v)});
        return validator_->event(XV_START_ELEMENT, index(element), pairs_, 3, 7, message_);
    }
    int end(const std::string& element) {
        std::vector<XmlAttributePair> none;
        return validator_->event(XV_END_ELEMENT, index(element), none, 3, 7, message_);
    }
    // Character data has no element name, so -1 is passed as the index.
    int text() {
        std::vector<XmlAttributePair> none;
        return validator_->event(XV_CHARACTERS, -1, none, 3, 7, message_);
    }
    // An empty SString may have no data, and building a std::string from null is undefined.
    std::string message() { return message_.data() ? static_cast<const char*>(message_.data()) : ""; }
    std::vector<std::string> pairTexts() {
        std::vector<std::string> out;
        for (const XmlAttributePair& p : pairs_) out.push_back(name(p.name) + "=" + name(p.value));
        return out;
    }
    // Opens the root with its required version and xmlns; most element tests need this first.
    int grammar() { return start("grammar", {{"version", "1.0"}, {"xmlns", "-dummy-"}, {"xml:lang", "en"}}); }

    // Declared before validator_, so it is destroyed after it; the validator was given a bare
    // pointer to this set.
    std::unique_ptr<StringSet> names_;
    std::unique_ptr<XmlValidator> validator_;
    std::vector<XmlAttributePair> pairs_;
    SString message_;
};

TEST_F(XmlValidatorTest, ValidDocumentAndDefaults) {
    ASSERT_EQ(grammar(), 0) << message();
    // The missing mode is added behind the given attributes with its DTD default, voice.
    EXPECT_EQ(pairTexts(), (std::vector<std::string>{"version=1.0", "xmlns=-dummy-", "xml:lang=en", "mode=voice"}));
    ASSERT_EQ(start("meta", {{"name", "base"}, {"content", "x"}}), 0) << message();
    EXPECT_EQ(end("meta"), 0);
    ASSERT_EQ(start("tag"), 0);
    EXPECT_EQ(text(), 0);
    EXPECT_EQ(end("tag"), 0);
    ASSERT_EQ(start("rule", {{"id", "main"}}), 0) << message();
    EXPECT_EQ(pairTexts(), (std::vector<std::string>{"id=main", "scope=private"}));
    EXPECT_EQ(text(), 0);
    ASSERT_EQ(start("one-of"), 0);
    // Repeats item within one-of, with an item nested directly inside an item in each round.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(start("item", {{"weight", "2"}}), 0) << message();
        EXPECT_EQ(text(), 0);
        ASSERT_EQ(start("item"), 0);
        ASSERT_EQ(start("one-of"), 0);  // an empty one-of passes
        EXPECT_EQ(end("one-of"), 0);
        EXPECT_EQ(end("item"), 0);
        EXPECT_EQ(end("item"), 0);
    }
    EXPECT_EQ(end("one-of"), 0);
    ASSERT_EQ(start("ruleref", {{"special", "NULL"}}), 0) << message();
    EXPECT_EQ(end("ruleref"), 0);
    ASSERT_EQ(start("example"), 0);
    EXPECT_EQ(text(), 0);
    EXPECT_EQ(end("example"), 0);
    EXPECT_EQ(end("rule"), 0);
    ASSERT_EQ(start("rule", {{"id", "b"}, {"scope", "public"}}), 0) << message();
    // A scope that is given stays as it is; the default private is not added.
    EXPECT_EQ(pairTexts(), (std::vector<std::string>{"id=b", "scope=public"}));
    EXPECT_EQ(end("rule"), 0);
    EXPECT_EQ(end("grammar"), 0);
    EXPECT_EQ(message(), "");
    EXPECT_EQ(validator_->result(), 0);
}

TEST_F(XmlValidatorTest, StructureErrors) {
    // The wording depends on the enclosing element. One with a single particle, such as RooT, rule
    // or one-of, gives "is unexpected in" or "not expected in"; one with none or two, such as
    // metadata, ruleref or grammar, gives "Unexpected tag" or "Unexpected #PCDATA".
    struct Case {
        std::vector<std::string> path;  // elements opened before the failing one
        std::string element;            // "#text" for character data
        std::string message;
    } cases[] = {
        {{}, "x", "Line 3, Pos 7: <x> is unexpected in <RooT>"},
        {{}, "#text", "Line 3, Pos 7: #PCDATA not expected in 'RooT'"},
        {{"grammar", "rule"}, "meta", "Line 3, Pos 7: <meta> is unexpected in <rule>"},
        {{"grammar"}, "#text", "Line 3, Pos 7: Unexpected #PCDATA in 'grammar'"},
        {{"grammar", "rule", "one-of"}, "#text", "Line 3, Pos 7: #PCDATA not expected in 'one-of'"},
        {{"grammar", "rule", "one-of"}, "token", "Line 3, Pos 7: <token> is unexpected in <one-of>"},
        {{"grammar", "rule", "ruleref"}, "#text", "Line 3, Pos 7: Unexpected #PCDATA in 'ruleref'"},
        {{"grammar", "metadata"}, "tag", "Line 3, Pos 7: Unexpected tag 'tag>' in context 'metadata'"},
        {{"grammar", "rule", "item"}, "example", "Line 3, Pos 7: <example> is unexpected in <item>"},
        {{"grammar", "rule", "token"}, "item", "Line 3, Pos 7: <item> is unexpected in <token>"},
    };
    for (const Case& c : cases) {
        SetUp();
        for (const std::string& e : c.path) {
            // grammar and rule have required attributes, which are supplied so that the path
            // itself opens without error.
            int rc = e == "grammar"
                         ? grammar()
                         : start(e, e == "rule" ? std::vector<std::pair<std::string, std::string>>{{"id", "r"}}
                                                : std::vector<std::pair<std::string, std::string>>{});
            ASSERT_EQ(rc, 0) << e << ": " << message();
        }
        int rc = c.element == "#text" ? text() : start(c.element);
        // 2 reports a structure error, whereas attribute errors give 1.
        EXPECT_EQ(rc, 2) << c.element;
        EXPECT_EQ(message(), c.message) << c.element;
    }
}

// The grammar record has two particles, first meta, metadata, lexicon and tag, then rule. Once a
// rule has been seen, the first group is closed, so a meta that would be valid earlier fails.
TEST_F(XmlValidatorTest, MetaAfterRuleIsOutOfOrder) {
    ASSERT_EQ(grammar(), 0);
    ASSERT_EQ(start("rule", {{"id", "r"}}), 0);
    ASSERT_EQ(end("rule"), 0);
    EXPECT_EQ(start("meta", {{"content", "c"}}), 2);
    EXPECT_EQ(message(), "Line 3, Pos 7: Unexpected tag 'meta>' in context 'grammar'");
}

TEST_F(XmlValidatorTest, AttributeErrors) {
    using Attributes = std::vector<std::pair<std::string, std::string>>;
    // The last case shows that several errors in one tag are all reported, joined without a
    // separator and in attribute order. A missing xml:lang draws no message in the cases that omit
    // it.
    struct Case {
        std::string element;
        Attributes attributes;
        std::string message;
    } cases[] = {
        {"grammar",
         {{"xmlns", "-dummy-"}, {"xml:lang", "en"}},
         "Line 3, Pos 7: Required attribute 'version' of element '<grammar>' not found"},
        {"grammar",
         {{"version", "1.0"}, {"xmlns", "-dummy-"}, {"mode", "speech"}},
         "Line 3, Pos 7: Illegal value 'speech' of 'mode'"},
        {"grammar", {{"version", "1.0"}}, "Line 3, Pos 7: Required attribute 'xmlns' of element '<grammar>' not found"},
        {"grammar",
         {{"version", "1.0"}, {"xmlns", "x"}, {"foo", "1"}, {"xml:space", "p"}},
         "Line 3, Pos 7: Illegal attribute 'foo' of '<grammar>'"
         "Line 3, Pos 7: Illegal attribute 'xml:space' of '<grammar>'"},
    };
    for (const Case& c : cases) {
        SetUp();
        EXPECT_EQ(start(c.element, c.attributes), 1);
        EXPECT_EQ(message(), c.message);
    }
    SetUp();
    ASSERT_EQ(grammar(), 0);
    EXPECT_EQ(start("rule", {{"id", "r"}, {"xml:lang", "en"}}), 1);
    EXPECT_EQ(message(), "Line 3, Pos 7: Illegal attribute 'xml:lang' of '<rule>'");
    SetUp();
    ASSERT_EQ(grammar(), 0);
    EXPECT_EQ(start("rule"), 1);
    EXPECT_EQ(message(), "Line 3, Pos 7: Required attribute 'id' of element '<rule>' not found");
    SetUp();
    ASSERT_EQ(grammar(), 0);
    ASSERT_EQ(start("rule", {{"id", "r"}}), 0);
    EXPECT_EQ(start("ruleref", {{"special", "GARBAGE"}}), 0);
    EXPECT_EQ(end("ruleref"), 0);
    // The comparison below is exact, so it also shows that the accepted GARBAGE before it left no
    // text behind.
    EXPECT_EQ(start("ruleref", {{"special", "OTHER"}}), 1);
    EXPECT_EQ(message(), "Line 3, Pos 7: Illegal value 'OTHER' of 'special'");
    SetUp();
    ASSERT_EQ(grammar(), 0);
    ASSERT_EQ(start("rule", {{"id", "r"}}), 0);
    EXPECT_EQ(start("item", {{"foo", "1"}}), 1);
    EXPECT_EQ(message(), "Line 3, Pos 7: Illegal attribute 'foo' of '<item>'");
}

// 7 is none of the event kinds the fixture sends; it counts as a structure error and gives 2.
TEST_F(XmlValidatorTest, UnknownEventKind) {
    std::vector<XmlAttributePair> none;
    EXPECT_EQ(validator_->event(7, 1, none, 1, 2, message_), 2);
    EXPECT_EQ(message(), "Line 1, Pos 2: Illegal token '7");
}

// Each open item needs its own saved state. The 5000 matching end events, then rule and grammar,
// show that the outer levels survive the growth.
TEST_F(XmlValidatorTest, DeepNestingGrowsTheStack) {
    ASSERT_EQ(grammar(), 0);
    ASSERT_EQ(start("rule", {{"id", "r"}}), 0);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(start("item"), 0) << i;
    EXPECT_EQ(text(), 0);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(end("item"), 0);
    EXPECT_EQ(end("rule"), 0);
    EXPECT_EQ(end("grammar"), 0);
    EXPECT_EQ(end("grammar"), 0);  // an extra end event never fails
}

}  // namespace

}  // namespace grammar
