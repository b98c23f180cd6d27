// The framework as a real process: command line, settings file in LF and
// CR LF form, flags, name checks, messages and exit codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testsupport/process.h"
#include "tktest_util.h"

namespace tk {

namespace {

using testsupport::RunResult;

// The test tool's standard output and exit code; env holds NAME=value.
RunResult runTool(const std::vector<std::string>& args, const std::string& env = "") {
    testsupport::RunOptions opt;
    // At most one variable is passed; without one the options keep their default.
    if (!env.empty()) opt.env = {env};
    return testsupport::runProgram(SK_TOOLKIT_TESTTOOL, args, opt);
}

// Must match the text in TestTool::usage; the final line feed comes from the log call.
const std::string kUsage = "USAGE: TESTTOOL [/q] [/u] [/p value] [/l language] file.def\n";

std::string crlf(const std::string& text) {
    std::string out;
    // A line feed becomes CR LF and other characters pass unchanged, so the text given must not
    // have CRs already.
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// The plus signs and brackets stand where the illegal character check makes an exception, in
// inputfiles and Description. The stanza extra passes the name check as an optional name.
const std::string kGood =
    "# sample settings\n"
    "inputfiles = a.wav+b.wav\n"
    "outputdir=out ;where\n"
    "extra:\n"
    "Description = [free text]\n"
    "item1 rest\n";

// Line numbers start at 2 because the comment line counts. The value of outputdir keeps the blank
// before its semicolon. Success ends in two line feeds, one from the message and one from the log
// call.
const std::string kGoodListing =
    "flags [00000000]\n"
    "stanza [default] line [0]\n"
    "  entry [inputfiles]=[a.wav+b.wav] line [2]\n"
    "  entry [outputdir]=[out ] line [3]\n"
    "stanza [extra] line [4]\n"
    "  entry [Description]=[[free text]] line [5]\n"
    "  item [item1 rest] line [6]\n"
    "Success.\n\n";

TEST(toolkitTestTool, CommandLineErrors) {
    RunResult none = runTool({});
    EXPECT_EQ(none.code, 5);
    EXPECT_EQ(none.out, "\nTest Tool\n\nTESTTOOL_ERR:  Parameters Incorrect\n\n" + kUsage);
    RunResult bad = runTool({"/x", "f.def"});
    EXPECT_EQ(bad.code, 5);
    EXPECT_EQ(bad.out, "\nTest Tool\n\nTESTTOOL_ERR:  Parameters Incorrect\n\n" + kUsage);
    // The p flag needs a value after it, and as the last argument it has none.
    RunResult lastValue = runTool({"f.def", "-p"});
    EXPECT_EQ(lastValue.code, 5);
    // No settings file argument: nothing to read, nothing printed.
    RunResult plain = runTool({"plain"});
    EXPECT_EQ(plain.code, 5);
    EXPECT_EQ(plain.out, "");
}

TEST(toolkitTestTool, SettingsFileInBothLineEndings) {
    std::string lf = tktest::tempPath("lf.def");
    // The upper case extension also shows that a settings file argument is recognised in either
    // case.
    std::string cr = tktest::tempPath("crlf.DEF");
    tktest::writeFile(lf, kGood);
    tktest::writeFile(cr, crlf(kGood));
    RunResult a = runTool({lf});
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.out, kGoodListing);
    RunResult b = runTool({cr});
    EXPECT_EQ(b.code, 0);
    // The same listing as for LF: no CR is left in a value and the line numbers do not move.
    EXPECT_EQ(b.out, kGoodListing);
}

TEST(toolkitTestTool, BadFlagLetterIsReportedAndTheRunGoesOn) {
    // The q is accepted and the Z is not; since an unknown letter is no failure, the exit code
    // stays 0.
    std::string path = tktest::tempPath("flags.def");
    tktest::writeFile(path, "inputfiles=x\nflags=qZ\n");
    RunResult r = runTool({path});
    EXPECT_EQ(r.code, 0);
    // q makes the run quiet: only the error line remains.
    EXPECT_EQ(r.out, "\nTESTTOOL_ERR:  Flag [Z] is invalid\n");
}

TEST(toolkitTestTool, SettingsErrors) {
    struct Case {
        const char* what;
        std::string text;
        int exitCode;
        std::string output;  // {path} stands for the file
    };
    // A fault in the file's content gives 5. The empty file does so without a message, unlike the
    // others.
    const Case cases[] = {
        {"missing required", "outputdir=o\n", 5, "\nTESTTOOL_ERR:  [{path}] is missing required fields.\n"},
        {"unknown key", "inputfiles=x\nbogus=1\n", 5,
         "\nTESTTOOL_ERR:  Invalid value [bogus] in file [{path}] on line [2]\n"},
        {"illegal character", "inputfiles=x\nextra=[y]\n", 5, "\nTESTTOOL_ERR:  Illegal character [[] on line [2]\n"},
        {"empty value", "inputfiles=x\nextra =\n", 5, "\nTESTTOOL_ERR:  empty value error on line [2]\n"},
        {"empty file", "", 5, ""},
    };
    for (const Case& c : cases) {
        // The rows share one file name, each overwriting the text of the one before.
        std::string path = tktest::tempPath("bad.def");
        tktest::writeFile(path, c.text);
        RunResult r = runTool({path});
        std::string expected = c.output;
        // Puts the real path in place of each marker; 6 is the length of {path}.
        for (size_t at; (at = expected.find("{path}")) != std::string::npos;) expected.replace(at, 6, path);
        EXPECT_EQ(r.code, c.exitCode) << c.what;
        EXPECT_EQ(r.out, expected) << c.what;
    }
    std::string missing = tktest::tempPath("missing.def");
    RunResult r = runTool({missing});
    // A file that cannot be opened has a code of its own, distinct from the 5 for bad content.
    EXPECT_EQ(r.code, 10);
    EXPECT_EQ(r.out, "\nTESTTOOL_ERR:  failed to open .def file [" + missing + "]\n");
}

TEST(toolkitTestTool, ValueFlagsAndWideOutputInTheCodePage) {
    std::string path = tktest::tempPath("u.def");
    tktest::writeFile(path, "inputfiles=x\n");
    // A dash or a slash introduces a flag and the case does not matter: -P is listed as /p.
    RunResult western = runTool({"-P", "v1", "/u", path});
    EXPECT_EQ(western.code, 0);
    EXPECT_NE(western.out.find("arg [/p]=[v1]\n"), std::string::npos) << western.out;
    // Only u shows, as bit 20, which is 00100000 in hex. The p flag carries a value and is kept as
    // an entry, not as a bit.
    EXPECT_NE(western.out.find("flags [00100000]\n"), std::string::npos) << western.out;
    // Page 1252 has the first character as the byte E9 but not the second, which becomes a
    // question mark. The width of 5 pads 42 with three blanks.
    EXPECT_NE(western.out.find("unicode [\xE9?] [   42]\n"), std::string::npos) << western.out;
    RunResult japanese = runTool({"/L", "ja", "/u", path});
    EXPECT_EQ(japanese.code, 0);
    EXPECT_NE(japanese.out.find("arg [/l]=[ja]\n"), std::string::npos) << japanese.out;
    // Under page 932 it is the other way round: the Japanese character becomes the two bytes 93 FA
    // and the accented letter a question mark.
    EXPECT_NE(japanese.out.find("unicode [?\x93\xFA] [   42]\n"), std::string::npos) << japanese.out;
}

TEST(toolkitTestTool, OldSystemExits13) {
    // The version check comes before the arguments are parsed, so f.def need not exist and no
    // banner is printed.
    RunResult r = runTool({"f.def"}, "TESTTOOL_OLD_SYSTEM=1");
    EXPECT_EQ(r.code, 13);
    EXPECT_EQ(r.out, "\nTESTTOOL_ERR:  Must run TESTTOOL on NT V4.0 or greater.\n");
}

}  // namespace

}  // namespace tk
