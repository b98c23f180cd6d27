// The framework as a real process: command line, settings file in LF and
// CR LF form, flags, name checks, messages and exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tktest_util.h"

namespace {

struct ToolRun {
    int exitCode = -1;
    std::string output;
};

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

ToolRun runTool(const std::vector<std::string>& args, const std::string& env = "") {
    std::string cmd = env + " " + quote(SK_TOOLKIT_TESTTOOL);
    for (const std::string& a : args) cmd += " " + quote(a);
    ToolRun r;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return r;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) r.output.append(buf, n);
    int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

const std::string kUsage = "USAGE: TESTTOOL [/q] [/u] [/p value] [/l language] file.def\n";

std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

const std::string kGood =
    "# sample settings\n"
    "inputfiles = a.wav+b.wav\n"
    "outputdir=out ;where\n"
    "extra:\n"
    "Description = [free text]\n"
    "item1 rest\n";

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
    ToolRun none = runTool({});
    EXPECT_EQ(none.exitCode, 5);
    EXPECT_EQ(none.output, "\nTest Tool\n\nTESTTOOL_ERR:  Parameters Incorrect\n\n" + kUsage);
    ToolRun bad = runTool({"/x", "f.def"});
    EXPECT_EQ(bad.exitCode, 5);
    EXPECT_EQ(bad.output, "\nTest Tool\n\nTESTTOOL_ERR:  Parameters Incorrect\n\n" + kUsage);
    ToolRun lastValue = runTool({"f.def", "-p"});
    EXPECT_EQ(lastValue.exitCode, 5);
    // No settings file argument: nothing to read, nothing printed.
    ToolRun plain = runTool({"plain"});
    EXPECT_EQ(plain.exitCode, 5);
    EXPECT_EQ(plain.output, "");
}

TEST(toolkitTestTool, SettingsFileInBothLineEndings) {
    std::string lf = tktest::tempPath("lf.def");
    std::string cr = tktest::tempPath("crlf.DEF");
    tktest::writeFile(lf, kGood);
    tktest::writeFile(cr, crlf(kGood));
    ToolRun a = runTool({lf});
    EXPECT_EQ(a.exitCode, 0);
    EXPECT_EQ(a.output, kGoodListing);
    ToolRun b = runTool({cr});
    EXPECT_EQ(b.exitCode, 0);
    EXPECT_EQ(b.output, kGoodListing);
}

TEST(toolkitTestTool, BadFlagLetterIsReportedAndTheRunGoesOn) {
    std::string path = tktest::tempPath("flags.def");
    tktest::writeFile(path, "inputfiles=x\nflags=qZ\n");
    ToolRun r = runTool({path});
    EXPECT_EQ(r.exitCode, 0);
    // q makes the run quiet: only the error line remains.
    EXPECT_EQ(r.output, "\nTESTTOOL_ERR:  Flag [Z] is invalid\n");
}

TEST(toolkitTestTool, SettingsErrors) {
    struct Case {
        const char* what;
        std::string text;
        int exitCode;
        std::string output;  // {path} stands for the file
    };
    const Case cases[] = {
        {"missing required", "outputdir=o\n", 5, "\nTESTTOOL_ERR:  [{path}] is missing required fields.\n"},
        {"unknown key", "inputfiles=x\nbogus=1\n", 5,
         "\nTESTTOOL_ERR:  Invalid value [bogus] in file [{path}] on line [2]\n"},
        {"illegal character", "inputfiles=x\nextra=[y]\n", 5,
         "\nTESTTOOL_ERR:  Illegal character [[] on line [2]\n"},
        {"empty value", "inputfiles=x\nextra =\n", 5, "\nTESTTOOL_ERR:  empty value error on line [2]\n"},
        {"empty file", "", 5, ""},
    };
    for (const Case& c : cases) {
        std::string path = tktest::tempPath("bad.def");
        tktest::writeFile(path, c.text);
        ToolRun r = runTool({path});
        std::string expected = c.output;
        for (size_t at; (at = expected.find("{path}")) != std::string::npos;) expected.replace(at, 6, path);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(r.output, expected) << c.what;
    }
    std::string missing = tktest::tempPath("missing.def");
    ToolRun r = runTool({missing});
    EXPECT_EQ(r.exitCode, 10);
    EXPECT_EQ(r.output, "\nTESTTOOL_ERR:  failed to open .def file [" + missing + "]\n");
}

TEST(toolkitTestTool, ValueFlagsAndWideOutputInTheCodePage) {
    std::string path = tktest::tempPath("u.def");
    tktest::writeFile(path, "inputfiles=x\n");
    ToolRun western = runTool({"-P", "v1", "/u", path});
    EXPECT_EQ(western.exitCode, 0);
    EXPECT_NE(western.output.find("arg [/p]=[v1]\n"), std::string::npos) << western.output;
    EXPECT_NE(western.output.find("flags [00100000]\n"), std::string::npos) << western.output;
    EXPECT_NE(western.output.find("unicode [\xE9?] [   42]\n"), std::string::npos) << western.output;
    ToolRun japanese = runTool({"/L", "ja", "/u", path});
    EXPECT_EQ(japanese.exitCode, 0);
    EXPECT_NE(japanese.output.find("arg [/l]=[ja]\n"), std::string::npos) << japanese.output;
    EXPECT_NE(japanese.output.find("unicode [?\x93\xFA] [   42]\n"), std::string::npos) << japanese.output;
}

TEST(toolkitTestTool, OldSystemExits13) {
    ToolRun r = runTool({"f.def"}, "TESTTOOL_OLD_SYSTEM=1");
    EXPECT_EQ(r.exitCode, 13);
    EXPECT_EQ(r.output, "\nTESTTOOL_ERR:  Must run TESTTOOL on NT V4.0 or greater.\n");
}

}  // namespace
