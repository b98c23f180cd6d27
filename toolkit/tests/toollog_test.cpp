// Message prefixes, the verbosity limit, bounded formatting, and console
// printing of UTF-16 text in the selected code page.
#include <gtest/gtest.h>

#include <string>

#include "syslayer/ralcodepage.h"
#include "tktest_util.h"
#include "toolkit/toollog.h"

namespace {

// The name, the verbosity limit and the code page are process-wide, so they are set before a test
// and put back after it; a test may change them without affecting the next one.
class toolkitToolLog : public ::testing::Test {
protected:
    void SetUp() override {
        toolSetName("TOOL");
        toolSetVerbosity(6);
        ralSetCodePage(1252);
    }
    void TearDown() override {
        toolSetName("TOOL");
        toolSetVerbosity(6);
        ralSetCodePage(1252);
    }
};

// A level above the limit returns -1 and prints nothing: 7 against 6, 5 against 4, 1 against 0.
// Levels 0 and -3 pass a limit of 6 but get no prefix.
TEST_F(toolkitToolLog, PrefixPerLevel) {
    struct Case {
        int level;
        int limit;
        int rc;
        std::string output;
    };
    const Case cases[] = {
        {1, 6, 0, "\nTOOL_ERR:  m 7\n"},
        {2, 6, 0, "\nTOOL_ERR:  m 7\n"},
        {3, 6, 0, "\nTOOL_WARN:  m 7\n"},
        {4, 6, 0, "\nTOOL_WARN:  m 7\n"},
        {5, 6, 0, "m 7\n"},
        {6, 6, 0, "m 7\n"},
        {0, 6, 0, "m 7\n"},
        {-3, 6, 0, "m 7\n"},
        {7, 6, -1, ""},
        {5, 4, -1, ""},
        {4, 4, 0, "\nTOOL_WARN:  m 7\n"},
        {1, 0, -1, ""},
    };
    for (const Case& c : cases) {
        toolSetVerbosity(c.limit);
        // 99 is a value toolLog does not return, so an rc that was not assigned fails the check
        // below.
        int rc = 99;
        std::string out = tktest::captureStdout([&] { rc = toolLog(c.level, "m %d", 7); });
        EXPECT_EQ(rc, c.rc) << c.level << "/" << c.limit;
        EXPECT_EQ(out, c.output) << c.level << "/" << c.limit;
    }
}

TEST_F(toolkitToolLog, NameIsTheStoredPointer) {
    char name[] = "GRAMPACK";
    toolSetName(name);
    // The change shows in the prefix because toolSetName keeps the address. The array dies with
    // the test body, so TearDown has to store a literal again.
    name[0] = 'X';
    EXPECT_EQ(tktest::captureStdout([] { toolLog(3, "w"); }), "\nXRAMPACK_WARN:  w\n");
}

TEST_F(toolkitToolLog, LongMessageIsCut) {
    std::string key(10239, 'k');
    std::string out = tktest::captureStdout(
        [&] { toolLog(1, "Invalid value [%s] in file [%s] on line [%d]", key.c_str(), "f.def", 3); });
    std::string prefix = "\nTOOL_ERR:  ";
    // The 12 characters of the prefix are not part of the cut: 12 + 2047 + 1 for the closing
    // newline makes 2060.
    ASSERT_EQ(out.size(), prefix.size() + TOOL_MESSAGE_MAX + 1);
    EXPECT_EQ(out.substr(0, prefix.size() + 15), prefix + "Invalid value [");
    EXPECT_EQ(out.back(), '\n');
}

TEST_F(toolkitToolLog, PrintIgnoresTheLimit) {
    toolSetVerbosity(0);
    // The first argument is a string mode, not a level; 0 selects single-byte text.
    EXPECT_EQ(tktest::captureStdout([] { toolPrint(0, "x%d|%s\n", 5, "y"); }), "x5|y\n");
}

TEST_F(toolkitToolLog, WidePrintFormatsAndEncodes) {
    struct Case {
        unsigned page;
        std::string expected;
    };
    std::string out = tktest::captureStdout([] {
        toolPrint(1, u"%s|%5d|%-3c|%.2s|%S|%x|%05.1f|%%|%ls\n", u"\u00e9t\u00e9", 42, u'x', u"abcdef", "plain", 255u,
                  2.25, u"w");
    });
    // In mode 1, %s and %ls take UTF-16 while %S takes single-byte text. 2.25 with one decimal
    // gives 2.2, which %05.1f fills with zeros to 002.2.
    EXPECT_EQ(out, "\xE9t\xE9|   42|x  |ab|plain|ff|002.2|%|w\n");
    EXPECT_EQ(tktest::captureStdout([] { toolPrint(1, u"[%-6s][%6s]\n", u"ab", u"cd"); }), "[ab    ][    cd]\n");
    EXPECT_EQ(tktest::captureStdout([] { toolPrint(1, u"%s\n", static_cast<const char16_t*>(nullptr)); }), "(null)\n");
    // Unmappable text in 1252 becomes '?'; in 932 it is Shift-JIS.
    EXPECT_EQ(tktest::captureStdout([] { toolPrint(1, u"%s\n", u"\u65e5\u672c"); }), "??\n");
    ASSERT_EQ(ralSetCodePage(932), 0);
    EXPECT_EQ(tktest::captureStdout([] { toolPrint(1, u"%s\n", u"\u65e5\u672c"); }), "\x93\xFA\x96\x7B\n");
}

TEST_F(toolkitToolLog, WideAndNarrowOutputKeepTheirOrder) {
    std::string out = tktest::captureStdout([] {
        toolLog(5, "one");
        toolPrint(1, u"two\n");
        std::printf("three\n");
        toolPrint(1, u"four %d\n", 4);
    });
    // toolLog ends its line itself, toolPrint does not. The order holds because both write through
    // the same stdout buffer as printf.
    EXPECT_EQ(out, "one\ntwo\nthree\nfour 4\n");
}

}  // namespace
