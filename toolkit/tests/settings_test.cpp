// Settings texts: entries, items, stanza headers, comments, illegal
// characters and their messages; flags, name checks and the cursors.
#include <gtest/gtest.h>

#include <string>

#include "testtools.h"
#include "tktest_util.h"
#include "toolkit/defsettings.h"
#include "toolkit/toollog.h"

namespace tk {

namespace {

struct ParseCase {
    const char* what;
    std::string text;
    bool cut;
    bool allowEmpty;
    int rc;
    std::string dump;    // checked when rc is 0
    std::string output;  // everything printed
};

class toolkitSettingsParse : public ::testing::Test {
protected:
    // A q flag lowers the verbosity and the level outlasts the settings object, so it is set
    // afresh for each test.
    void SetUp() override {
        toolSetName("TOOL");
        toolSetVerbosity(6);
    }
    tktest::PlainTool tool;
};

// Long enough to draw the message about a large name. The row using it still expects 0, with the
// stanza stored under its full name.
const std::string kLong(1200, 'n');

TEST_F(toolkitSettingsParse, Cases) {
    // The first row shows the dump format: c = x ;note loses the blanks around the equals sign but
    // keeps the one before the semicolon, so the value is x and a blank. Errors in a line give 5
    // and a message with its number, counting blank and comment lines. The cut switch governs both
    // the removal of comments and the check for illegal characters: k=[x] fails with it and is
    // stored without it. Repeated headers make separate stanzas, except that default: adds an
    // empty one while later entries go to the first.
    const ParseCase cases[] = {
        {"four-line example", "a=1\nb:\nc = x ;note\nitem1 rest\n", true, false, 0,
         "default@0(a=1@1;) b@2(c=x @3;'item1 rest'@4;)", ""},
        {"three characters as read are an item", "a=b", true, false, 0, "default@0('a'@1;)", ""},
        {"with its line feed it is an entry", "a=b\n", true, false, 0, "default@0(a=b@1;)", ""},
        {"two equals signs", "==\n", true, false, 5, "", "\nTOOL_ERR:  empty key on line [1]\n"},
        {"empty key", "=abc\n", true, false, 5, "", "\nTOOL_ERR:  empty key on line [1]\n"},
        {"empty value refused", "ok=1\nx =\n", true, false, 5, "", "\nTOOL_ERR:  empty value error on line [2]\n"},
        {"empty value allowed", "x =\n", true, true, 0, "default@0(x=@1;)", ""},
        {"value of a semicolon only", "key=;c\n", true, true, 0, "default@0(key=@1;)", ""},
        {"hash lines skipped either way", "#k=[x]\n#a=1\nb=2\n", false, false, 0, "default@0(b=2@3;)", ""},
        {"comment cut", "a=1 #c\n", true, false, 0, "default@0(a=1@1;)", ""},
        {"no cut keeps the comment", "a=1 #c\n", false, false, 0, "default@0(a=1 #c@1;)", ""},
        {"illegal bracket", "k=[x]\n", true, false, 5, "", "\nTOOL_ERR:  Illegal character [[] on line [1]\n"},
        {"illegal plus on line 3", "a=1\n\nk=a+b\n", true, false, 5, "",
         "\nTOOL_ERR:  Illegal character [+] on line [3]\n"},
        {"vertical bar is legal", "k=a|b\n", true, false, 0, "default@0(k=a|b@1;)", ""},
        {"no check without cut", "k=[x]\n", false, false, 0, "default@0(k=[x]@1;)", ""},
        {"Description exempt", "Description=[x]\n", true, false, 0, "default@0(Description=[x]@1;)", ""},
        {"DM exempt", "xDMx=~y\n", true, false, 0, "default@0(xDMx=~y@1;)", ""},
        {"inputfiles exempt in any case", "INPUTFILES = a+b\n", true, false, 0, "default@0(INPUTFILES=a+b@1;)", ""},
        {"dm in lower case is not exempt", "dm=@\n", true, false, 5, "",
         "\nTOOL_ERR:  Illegal character [@] on line [1]\n"},
        {"blank lines and spaces", "\n   \n\t\na = 1\n", true, false, 0, "default@0(a=1@4;)", ""},
        {"duplicate headers", "s:\na=1\ns:\nb=2\n", true, false, 0, "default@0() s@1(a=1@2;) s@3(b=2@4;)", ""},
        {"a default header keeps the default stanza", "x:\ndefault:\nk=v\n", true, false, 0,
         "default@0(k=v@3;) x@1() default@2()", ""},
        {"colon inside an entry", "path = C:\\dir\nx=y:\n", true, false, 0, "default@0(path=C:\\dir@1;x=y:@2;)", ""},
        {"colon not last", "a:b\n", true, false, 0, "default@0('a:b'@1;)", ""},
        {"item token ends at a tab", "word\trest\n", true, false, 0, "default@0('word'@1;)", ""},
        {"CR stays without translation", "a=1\r\n", true, false, 0, "default@0(a=1@1;)", ""},
        {"stanza name too long", kLong + ":\nk=v\n", true, false, 0, "default@0() " + kLong + "@1(k=v@2;)",
         "\nTOOL_ERR:  Stanza name " + kLong + " too large\n"},
    };
    for (const ParseCase& c : cases) {
        // A new object for each row, so no stanza of an earlier text shows up in the dump.
        DefSettings s(&tool);
        // No row expects this value, so a parse that never set the code cannot pass.
        int rc = -99;
        std::string out =
            tktest::captureStdout([&] { rc = s.parseText(c.text.data(), c.text.size(), c.cut, c.allowEmpty); });
        EXPECT_EQ(rc, c.rc) << c.what;
        EXPECT_EQ(out, c.output) << c.what;
        if (c.rc == 0) {
            EXPECT_EQ(tktest::dump(s), c.dump) << c.what;
        }
    }
}

TEST_F(toolkitSettingsParse, CountsAndLastKind) {
    DefSettings s(&tool);
    std::string text = "a=1\nb:\nitem one\nitem two\nc=3\n";
    ASSERT_EQ(s.parseText(text.data(), text.size(), true, false), 0);
    // The text has one header, but the default stanza counts too.
    EXPECT_EQ(s.stanzaCount, 2);
    EXPECT_STREQ(s.currentName, "b");
    // The text ends with the entry c=3, which leaves 1 here.
    EXPECT_EQ(s.lastKind, 1);
    ASSERT_NE(s.last, nullptr);
    EXPECT_EQ(s.last->itemCount, 2);
    EXPECT_EQ(s.last->entryCount, 1);
    // Both item texts have 8 characters; their terminators are not counted.
    EXPECT_EQ(s.last->itemTextLength, 16u);
    EXPECT_EQ(s.defaultStanza, s.first);
}

TEST_F(toolkitSettingsParse, LongLineIsReadAsTwoLines) {
    // One read takes 10239 characters, so the first line, 10243 long, arrives as two items.
    std::string text = std::string(10239, 'x') + "tail\nz=1\n";
    DefSettings s(&tool);
    ASSERT_EQ(s.parseText(text.data(), text.size(), true, false), 0);
    ASSERT_EQ(s.first->itemCount, 2);
    EXPECT_EQ(std::string(s.first->firstItem->text), std::string(10239, 'x'));
    EXPECT_STREQ(s.first->lastItem->text, "tail");
    EXPECT_EQ(s.first->lastItem->line, 2);
    EXPECT_EQ(s.first->firstEntry->line, 3);
}

TEST_F(toolkitSettingsParse, TextIsReadOnlyUpToItsLength) {
    std::string text = "a=1\nb=2\n";
    DefSettings s(&tool);
    // Four bytes cover a=1 and its line feed. The length ends the text, not a terminator, so b=2
    // is not seen.
    ASSERT_EQ(s.parseText(text.data(), 4, true, false), 0);
    EXPECT_EQ(tktest::dump(s), "default@0(a=1@1;)");
}

TEST_F(toolkitSettingsParse, FindStanzaIsCaseInsensitiveAndKeepsCurrentOnMiss) {
    DefSettings s(&tool);
    std::string text = "Grammar:\nk=1\ngrammar:\nk=2\n";
    ASSERT_EQ(s.parseText(text.data(), text.size(), true, false), 0);
    DefStanza* g = s.findStanza("GRAMMAR");
    ASSERT_NE(g, nullptr);
    // Both stanzas match; the first in the list is returned.
    EXPECT_EQ(g->line, 1);
    EXPECT_EQ(s.current, g);
    EXPECT_EQ(s.findStanza("none"), nullptr);
    // A failed search leaves the current stanza alone, so callers must test the result and not
    // current.
    EXPECT_EQ(s.current, g);
    EXPECT_STREQ(g->lookup("k"), "1");
    // Keys are compared with case, unlike stanza names.
    EXPECT_EQ(g->lookup("K"), nullptr);
}

TEST_F(toolkitSettingsParse, NextValueAndNextItemWalk) {
    DefSettings s(&tool);
    std::string text = "k=1\nother=x\nk=2\nfirst\nsecond\nthird\n";
    ASSERT_EQ(s.parseText(text.data(), text.size(), true, false), 0);
    DefStanza* d = s.first;
    // The search resumes after the entry found last, so repeated keys come out in file order. The
    // stanza has one cursor for its entries, shared by different keys.
    EXPECT_STREQ(d->nextValue("k"), "1");
    EXPECT_STREQ(d->nextValue("k"), "2");
    EXPECT_EQ(d->nextValue("k"), nullptr);
    EXPECT_EQ(d->nextValue("k"), nullptr);
    EXPECT_EQ(d->nextValue("other"), nullptr);  // the cursor rests on the last entry

    EXPECT_STREQ(d->nextItem(true), "first");
    EXPECT_STREQ(d->nextItem(true), "second");
    EXPECT_STREQ(d->nextItem(true), "third");
    EXPECT_EQ(d->nextItem(true), nullptr);
    EXPECT_STREQ(d->nextItem(true), "first");  // starts over
    // Without a cursor the walk starts at an end of the list: true begins at the first item, false
    // at the last and goes backwards.
    d->itemCursor = nullptr;
    EXPECT_STREQ(d->nextItem(false), "third");
    EXPECT_STREQ(d->nextItem(false), "second");
}

TEST_F(toolkitSettingsParse, FlagsEntry) {
    struct Case {
        const char* flags;
        uint32_t allowed;
        uint32_t result;
        int verbosity;
        std::string output;
    };
    // A flag's bit is its letter's distance from a: q is 16, s is 18 and u is 20.
    const uint32_t q = 1u << 16, u = 1u << 20, s = 1u << 18;
    // Letters count in either case, and q lowers the verbosity from 6 to 4. An unknown letter is
    // reported but does not stop the rest: xu still yields u.
    const Case cases[] = {
        {"qZ", q, q, 4, "\nTOOL_ERR:  Flag [Z] is invalid\n"},
        {"Q", q, q, 4, ""},
        {"us", u | s | q, u | s, 6, ""},
        {"1", q, q, 4, ""},  // '1' - 'a' modulo 32 is the bit of q
        {"xu", u, u, 6, "\nTOOL_ERR:  Flag [x] is invalid\n"},
    };
    for (const Case& c : cases) {
        // The rows with q leave the level at 4, which would hide whether the next row changed it.
        toolSetVerbosity(6);
        DefSettings set(&tool);
        std::string text = std::string("flags=") + c.flags + "\n";
        ASSERT_EQ(set.parseText(text.data(), text.size(), true, false), 0);
        uint32_t got = 0;
        std::string out = tktest::captureStdout([&] { got = set.flags(c.allowed); });
        EXPECT_EQ(got, c.result) << c.flags;
        EXPECT_EQ(toolGetVerbosity(), c.verbosity) << c.flags;
        EXPECT_EQ(out, c.output) << c.flags;
    }
    DefSettings none(&tool);
    ASSERT_EQ(none.parseText("a=1\n", 4, true, false), 0);
    // Without a flags entry the result is simply 0.
    EXPECT_EQ(none.flags(q), 0u);
}

TEST_F(toolkitSettingsParse, CheckNames) {
    // The default stanza satisfies the name default although no row writes it, so one path key
    // completes the two.
    static const char* const required[] = {"path", "default"};
    static const char* const optional[] = {"flags", "grammar"};
    ASSERT_EQ(tool.setNameTables(required, 2, optional, 2), 0);
    struct Case {
        std::string text;
        const char* path;
        int rc;
        std::string output;
    };
    // 0 means the names are in order, -1 that the number of required matches is wrong, and 1 that
    // a name is in neither table. Table names match as prefixes, so pathX passes for path and the
    // stanza grammar1 for grammar.
    const Case cases[] = {
        {"pathX=1\nflags=q\n", nullptr, 0, ""},
        {"PATH=1\ngrammar1:\n", nullptr, 0, ""},
        {"flags=q\n", nullptr, -1, ""},
        {"path=1\npath=2\n", nullptr, -1, ""},  // every match counts
        {"path=1\nbogus=2\n", nullptr, 1, "\nTOOL_ERR:  Invalid value [bogus] in DEF file on line [2]\n"},
        {"path=1\nother:\n", "my.def", 1, "\nTOOL_ERR:  Invalid value [other] in file [my.def] on line [2]\n"},
    };
    for (const Case& c : cases) {
        DefSettings s(&tool);
        ASSERT_EQ(s.parseText(c.text.data(), c.text.size(), true, false), 0);
        // With a null path the message speaks of the DEF file; otherwise it names the path.
        ASSERT_TRUE(s.setPath(c.path));
        int rc = 0;
        std::string out = tktest::captureStdout([&] { rc = s.checkNames(); });
        EXPECT_EQ(rc, c.rc) << c.text;
        EXPECT_EQ(out, c.output) << c.text;
    }
}

TEST(toolkitToolNames, PrefixMatchInAnyCase) {
    tktest::PlainTool tool;
    static const char* const required[] = {"inputfiles"};
    static const char* const optional[] = {"out"};
    ASSERT_EQ(tool.setNameTables(required, 1, optional, 1), 0);
    EXPECT_TRUE(tool.isRequiredName("InputFiles"));
    // The given name must begin with the table's name: inputfiles2 does, while input is too short
    // to match.
    EXPECT_TRUE(tool.isRequiredName("inputfiles2"));
    EXPECT_FALSE(tool.isRequiredName("input"));
    EXPECT_TRUE(tool.isOptionalName("OUTPUTDIR"));
    EXPECT_FALSE(tool.isOptionalName("ou"));
    // Null is accepted and matches nothing.
    EXPECT_FALSE(tool.isOptionalName(nullptr));
}

}  // namespace

}  // namespace tk
