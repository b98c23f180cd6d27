// Command lines: flags in both forms, value flags, "/name:", plain stanzas,
// the settings path and the place of the command-line default stanza.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testtools.h"
#include "tktest_util.h"
#include "toolkit/defsettings.h"
#include "toolkit/toollog.h"

namespace tk {

namespace {

// Runs DefSettings::parseArgs over small command lines and compares the return code, the flags
// given, the dumped stanzas and the settings path. A PlainTool carries the masks of allowed and
// value-taking flags, which are filled in before the parse and decide how a slash or dash argument
// is taken. The parse writes back into the same tool and into the settings object. Verbosity lives
// outside both, so the tests set it first and put it back where a quiet flag has lowered it.
constexpr uint32_t bit(char c) { return toolFlagBit(c); }

// The last three fields describe the state after a successful parse; for a case with a nonzero rc
// they are placeholders and are not compared.
struct ArgsCase {
    const char* what;
    std::vector<const char*> args;  // after the program name
    int rc;
    uint32_t given;
    std::string dump;  // checked when rc is 0
    const char* path;  // settings path, or null
};

TEST(toolkitParseArgs, Cases) {
    const ArgsCase cases[] = {
        {"no argument", {}, 5, 0, "", nullptr},
        {"help", {"/?"}, 5, 0, "", nullptr},
        {"help with dash", {"-?x"}, 5, 0, "", nullptr},
        {"flag not allowed", {"/x", "a.def"}, 5, 0, "", nullptr},
        {"settings file", {"name.DEF"}, 0, 0, "name.DEF@9999()", "name.DEF"},
        {"too short for a settings file", {".def"}, 0, 0, ".def@9999()", nullptr},
        {"no dot", {"plaindef"}, 0, 0, "plaindef@9999()", nullptr},
        {"last .def wins", {"a.def", "b.Def"}, 0, 0, "a.def@9999() b.Def@9999()", "b.Def"},
        {"flags both forms and cases", {"-Q", "/u", "x.def"}, 0, bit('q') | bit('u'), "x.def@9999()", "x.def"},
        {"value flag keyed by slash and lower case", {"-P", "file.pst"}, 0, 0, "default@0(/p=file.pst@9999;)", nullptr},
        {"value flag as last argument", {"/p"}, 5, 0, "", nullptr},
        {"plain stanzas around a value flag",
         {"plain1", "/p", "v", "plain2"},
         0,
         0,
         "default@0(/p=v@9999;) plain1@9999() plain2@9999()",
         nullptr},
        {"name goes to the tail",
         {"plain1", "/name:Out.bin", "plain2"},
         0,
         0,
         "plain1@9999() default@0(outputname=Out.bin@9999;) plain2@9999()",
         nullptr},
        {"name in any case, then a value flag",
         {"/NAME:o", "/p", "v"},
         0,
         0,
         "default@0(outputname=o@9999;/p=v@9999;)",
         nullptr},
        {"a longer slash word is a stanza", {"/pp"}, 0, 0, "/pp@9999()", nullptr},
        {"a digit is no flag", {"-5"}, 0, 0, "-5@9999()", nullptr},
        {"allowed and value-taking", {"/l", "ja"}, 0, bit('l'), "default@0(/l=ja@9999;)", nullptr},
    };
    for (const ArgsCase& c : cases) {
        // Set again for each case because a quiet flag, as in the "-Q" case, lowers the level for
        // whatever runs next.
        toolSetVerbosity(6);
        tktest::PlainTool tool;
        tool.allowedFlags = bit('q') | bit('u') | bit('s') | bit('l');
        // The letter l is in both masks, so "/l ja" sets its given bit and also stores a value.
        // The letter p only takes a value and leaves givenFlags at 0, while x is in neither mask
        // and makes the parse fail with 5.
        tool.valueFlags = bit('p') | bit('l');
        DefSettings s(&tool);
        std::vector<const char*> argv = {"prog"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        int rc = -99;
        std::string out = tktest::captureStdout([&] { rc = s.parseArgs(static_cast<int>(argv.size()), argv.data()); });
        EXPECT_EQ(rc, c.rc) << c.what;
        EXPECT_EQ(out, "") << c.what;
        if (c.rc != 0) continue;
        EXPECT_EQ(tool.givenFlags, c.given) << c.what;
        EXPECT_EQ(tktest::dump(s), c.dump) << c.what;
        if (c.path) {
            EXPECT_STREQ(s.path, c.path) << c.what;
        } else {
            EXPECT_EQ(s.path, nullptr) << c.what;
        }
    }
}

TEST(toolkitParseArgs, QuietFlagLowersVerbosity) {
    toolSetVerbosity(6);
    tktest::PlainTool tool;
    tool.allowedFlags = bit('q');
    DefSettings s(&tool);
    const char* argv[] = {"prog", "/q", "f.def"};
    ASSERT_EQ(s.parseArgs(3, argv), 0);
    EXPECT_EQ(toolGetVerbosity(), 4);
    toolSetVerbosity(6);
}

TEST(toolkitParseArgs, StanzaCountAndLongArgument) {
    toolSetName("TOOL");
    toolSetVerbosity(6);
    tktest::PlainTool tool;
    tool.valueFlags = bit('p');
    DefSettings s(&tool);
    std::string longArg(1000, 'a');
    const char* argv[] = {"prog", "one", "/p", "v", longArg.c_str()};
    int rc = -1;
    std::string out = tktest::captureStdout([&] { rc = s.parseArgs(5, argv); });
    EXPECT_EQ(rc, 0);
    // The three are "one", the "default" stanza opened by the value flag, and the long argument,
    // which is still added although an error is printed.
    EXPECT_EQ(s.stanzaCount, 3);
    EXPECT_EQ(out, "\nTOOL_ERR:  Argument " + longArg + " too large\n");
    // A name keeps at most 999 characters, so the 1000-character argument loses its last one.
    EXPECT_EQ(std::string(s.currentName), std::string(999, 'a'));
    // The value flag's entry is found as "/p".
    DefStanza* d = s.findStanza("default");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->lookup("/p"), "v");
}

}  // namespace

}  // namespace tk
