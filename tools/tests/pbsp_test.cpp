// Splitting of pbsp lines and the pool's layout, in-process.
#include "toolkit/ralstring.h"
#include "tools/pronpack/pbsp.h"
#include "tools/pronpack/pronpool.h"
#include "tooltest.h"

namespace pronpack {

namespace {

// Feeds single lines to the pbsp parser and small entries to the pool, then compares the split
// parts and the encoded blocks with values worked out by hand. Small converters move between byte
// strings and the 16-bit units the code under test takes. A pool is filled first, then laid out,
// sorted and reordered before its blocks are read.
std::u16string units(const std::string& s) {
    std::u16string out;
    // The unsigned type keeps 0xC9 as 0x00C9; a signed char would be extended to 0xFFC9.
    for (unsigned char c : s) out += static_cast<char16_t>(c);
    return out;
}

std::string narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += static_cast<char>(c);
    return out;
}

std::string phones(const PbspLine& line) {
    std::string out;
    for (const auto& p : line.phones) out += (out.empty() ? "" : ",") + narrow(p);
    return out;
}

TEST(toolsPbsp, SplitsLines) {
    struct Case {
        const char* line;
        PbspKind kind;
        const char* spelling;
        const char* phones;
    } cases[] = {
        {"zoo z u", PbspKind::Entry, "zoo", "z,u"},
        {"  zoo\t\tz   u \r\n", PbspKind::Entry, "zoo", "z,u"},
        {"'New York' n u y", PbspKind::Entry, "New York", "n,u,y"},
        {"'it''s' i t s", PbspKind::Entry, "it's", "i,t,s"},
        {"'a'b c d", PbspKind::Entry, "a", "c,d"},     // one separator character of any kind
        {"'a' 'b' x", PbspKind::Entry, "a' 'b", "x"},  // the spelling runs to the last quote
        {"'it''s", PbspKind::Syntax, "", ""},          // spelling "it'", separator "s", no phones
        {"'open n o", PbspKind::UnbalancedQuotes, "", ""},
        {"'zoo'", PbspKind::Syntax, "zoo", ""},
        {"'zoo' ", PbspKind::Syntax, "zoo", ""},
        {"hello", PbspKind::Syntax, "", ""},
        {"// zoo z u", PbspKind::Skip, "", ""},
        {"   ", PbspKind::Skip, "", ""},
        {"", PbspKind::Skip, "", ""},
        {"/ x", PbspKind::Entry, "/", "x"},
    };
    for (const Case& c : cases) {
        PbspLine got = parsePbspLine(RAL_MODE_SBCS, units(c.line));
        EXPECT_EQ(got.kind, c.kind) << c.line;
        // Spelling and phones are compared for entries alone; other kinds are judged by their
        // kind.
        if (c.kind != PbspKind::Entry) continue;
        EXPECT_EQ(narrow(got.spelling), c.spelling) << c.line;
        EXPECT_EQ(phones(got), c.phones) << c.line;
    }
}

TEST(toolsPbsp, Utf16LinesTrimTheByteOrderMark) {
    // The mark in front and the ideographic space at the end are both trimmed, while the accented
    // capital keeps its case at this stage.
    PbspLine got = parsePbspLine(RAL_MODE_UTF16, u"\uFEFF\u00C9t\u00E9 t e\u3000");
    ASSERT_EQ(got.kind, PbspKind::Entry);
    EXPECT_EQ(got.spelling, u"\u00C9t\u00E9");
    EXPECT_EQ(got.phoneString, u"t e");
}

TEST(toolsPronPool, LaysOutSortsAndEncodes) {
    PronPool pool(RAL_MODE_SBCS);
    ASSERT_TRUE(pool.add(units("Zoo"), {2, 3}));
    ASSERT_TRUE(pool.add(units("\xC9t\xE9"), {1}));
    ASSERT_TRUE(pool.add(units("apple"), {4, 5, 5, 6}));
    // The length is stored in one byte, so 255 phones is the most an entry can have. The refused
    // entry leaves nothing behind: the blocks below contain a single "long".
    EXPECT_FALSE(pool.add(units("long"), std::vector<uint8_t>(256, 4)));
    EXPECT_TRUE(pool.add(units("long"), std::vector<uint8_t>(255, 4)));
    pool.layout();
    pool.sort();
    pool.reorder();
    auto le = pool.blocks(false), be = pool.blocks(true);
    // Spellings at 0, 4, 8, 14; Windows-1252 lower case of the accented letters.
    EXPECT_EQ(le[0], (tooltest::Bytes{'z', 'o', 'o', 0, 0xE9, 't', 0xE9, 0, 'a', 'p', 'p', 'l', 'e', 0, 'l', 'o', 'n',
                                      'g', 0}));
    EXPECT_EQ(le[0], be[0]);
    tooltest::Bytes expect;
    // Sorting goes by character value after lower-casing, so 0xE9 comes after z and the accented
    // word is last.
    for (uint32_t v : {8u, 14u, 0u, 4u}) endian::append32le(expect, v);  // apple long zoo \xE9t\xE9
    EXPECT_EQ(le[2], expect);
    expect.clear();
    for (uint32_t v : {8u, 14u, 0u, 4u}) endian::append32be(expect, v);
    EXPECT_EQ(be[2], expect);
    // Each baseform is a length byte and its phones: 1 + 2, 1 + 1, 1 + 4 and 1 + 255.
    EXPECT_EQ(le[1].size(), 3u + 2 + 5 + 256);
    EXPECT_EQ(le[1], be[1]);
}

}  // namespace

}  // namespace pronpack
