// The process runner, the temporary folders and the byte helpers.
#include <gtest/gtest.h>

#include "testsupport/bytes.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

// The script travels as one argument after -c, so its quotes and redirections are read by sh
// alone.
RunResult shell(const std::string& script, const RunOptions& opt = {}) { return runProgram("sh", {"-c", script}, opt); }

TEST(testsupportRun, ExitCodeAndBothStreams) {
    // A child ended by a signal is expected to report 128 plus the signal number, hence 143 for
    // TERM. In the last case $0 is the shell's own name and $1 is empty, which prints "sh||".
    struct Case {
        const char* script;
        int code;
        const char* out;
        const char* err;
    } cases[] = {
        {"printf 'a b'", 0, "a b", ""},
        {"echo out; echo err >&2; exit 3", 3, "out\n", "err\n"},
        {"kill -TERM $$", 128 + 15, "", ""},
        {"printf '%s|' \"$0\" \"$1\"", 0, "sh||", ""},
    };
    for (const Case& c : cases) {
        const RunResult r = shell(c.script);
        EXPECT_EQ(r.code, c.code) << c.script;
        EXPECT_EQ(r.out, c.out) << c.script;
        EXPECT_EQ(r.err, c.err) << c.script;
    }
    // After -c and the script, the next argument becomes $0, so "x" is not part of "$@". The two
    // that are left show that a space and an empty argument both arrive unchanged.
    EXPECT_EQ(runProgram("sh", {"-c", "printf '%s|' \"$@\"", "x", "two words", ""}).out, "two words||");
}

TEST(testsupportRun, InputEnvironmentFolderAndMergedStreams) {
    RunOptions opt;
    // 100000 letters, one newline and the three letters of "end" make the 100004 bytes counted.
    // Only the start of the output is compared, as wc ends it with a newline.
    opt.input = std::string(100000, 'x') + "\nend";
    EXPECT_EQ(shell("wc -c", opt).out.find("100004"), 0u);
    RunOptions echo;
    echo.input = std::string(1 << 20, 'y');  // more than both pipes hold
    // cat writes while it still reads, so this completes only if the runner drains the output
    // while feeding the input; otherwise both sides would block on full pipes.
    EXPECT_EQ(shell("cat", echo).out, *echo.input);
    EXPECT_EQ(shell("cat").out, "");  // no input: /dev/null, never the test's own

    opt = {};
    // Two rules at once: the later of two settings of a name wins, and a bare name without '='
    // takes the variable out of the child's environment.
    opt.env = {"SK_RUN_A=1", "SK_RUN_A=2", "HOME"};
    EXPECT_EQ(shell("echo \"$SK_RUN_A:${HOME-unset}\"", opt).out, "2:unset\n");

    const std::string dir = testDir();
    // The path is made canonical because pwd may print it with symbolic links resolved.
    EXPECT_EQ(shell("pwd", in(dir)).out, fs::canonical(dir).string() + "\n");

    opt = {};
    opt.stderrToStdout = true;
    const RunResult merged = shell("echo 1; echo 2 >&2; echo 3", opt);
    // The order of the lines matters here: it holds only if both streams go into the same pipe.
    EXPECT_EQ(merged.out, "1\n2\n3\n");
    EXPECT_EQ(merged.err, "");
}

TEST(testsupportRun, LimitsAndFailuresToStart) {
    RunOptions opt;
    // The script tries to write 13 bytes, and the file must stop at exactly 10.
    opt.fileSizeLimit = 10;
    opt.cwd = testDir();
    const RunResult r = shell("printf '0123456789abc' > f || echo refused", opt);
    EXPECT_EQ(fs::file_size(testDir() + "/f"), 10u);
    // The shell's own message or the script's "refused" may report the cut-off write, so the two
    // streams are joined and need only hold something.
    EXPECT_NE(r.out + r.err, "");

    opt = {};
    opt.timeout = std::chrono::seconds(1);
    // exec puts sleep in the shell's place, so no grandchild is left to hold the pipes open once
    // the process is killed. The code is 128 plus 9, for KILL.
    EXPECT_EQ(shell("exec sleep 30", opt).code, 128 + 9);

    // 127 stands for a program that cannot be found, by name or by path; 126 for a working folder
    // that cannot be entered.
    EXPECT_EQ(runProgram("sk-no-such-program", {}).code, 127);
    EXPECT_EQ(runProgram(testDir() + "/absent", {}).code, 127);
    EXPECT_EQ(runProgram("sh", {"-c", "true"}, in(testDir() + "/absent")).code, 126);
}

TEST(testsupportTempDir, RemovedWhenItGoesUnlessKept) {
    std::string gone, kept;
    {
        TempDir a, b("tag");
        EXPECT_NE(a.path(), b.path());
        EXPECT_TRUE(fs::is_directory(a.path()));
        EXPECT_TRUE(writeText(a.file("sub/x.txt"), "x"));
        // The paths are copied out because both objects are destroyed at the closing brace, before
        // the checks.
        gone = a.path();
        kept = b.path();
        b.keep();
    }
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::exists(kept));
    // A kept folder has no owner any more, so the test removes it itself.
    fs::remove_all(kept);
}

TEST(testsupportTempDir, TestDirIsOneFolderPerTest) {
    const std::string dir = testDir();
    // Comparing addresses shows that both calls return the same string object, not just equal
    // text.
    EXPECT_EQ(&testDir(), &testDir());
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_NE(dir.find("testsupportTempDir_TestDirIsOneFolderPerTest"), std::string::npos);
    ASSERT_TRUE(writeText(dir + "/sub/f", "x"));
    EXPECT_EQ(&freshTestDir(), &testDir());
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(fs::is_empty(dir));
}

// The child's half of the test below: names its folder, fails when asked.
TEST(testsupportTempDir, ChildNamesItsFolder) {
    const char* report = std::getenv("SK_TESTDIR_REPORT");
    // In an ordinary run the variable is unset and the test passes without doing anything.
    if (report == nullptr) return;
    ASSERT_TRUE(writeText(report, testDir()));
    EXPECT_EQ(std::getenv("SK_TESTDIR_FAIL"), nullptr) << "failing on purpose";
}

TEST(testsupportTempDir, TestDirGoesWhenItsTestPassesAndStaysWhenItFails) {
    // The report lies in the parent's folder, so it outlives the child whose own folder it names.
    const std::string report = testDir() + "/report";
    for (bool fail : {false, true}) {
        RunOptions opt;
        opt.env = {"SK_TESTDIR_REPORT=" + report};
        if (fail) opt.env.push_back("SK_TESTDIR_FAIL=1");
        const RunResult r =
            runProgram("/proc/self/exe", {"--gtest_filter=testsupportTempDir.ChildNamesItsFolder"}, opt);
        EXPECT_EQ(r.code, fail ? 1 : 0) << r.out;
        const std::string childDir = readText(report);
        ASSERT_FALSE(childDir.empty());
        EXPECT_NE(childDir, testDir());
        EXPECT_EQ(fs::exists(childDir), fail) << childDir;
        // After the failing round the child's folder is still there by design and has to be
        // cleared by hand.
        fs::remove_all(childDir);
    }
}

TEST(testsupportBytes, FilesWordsAndDump) {
    const Bytes b = {2, 1, 6, 5, 4, 3, 1, 2, 3, 4, 5, 6};
    // Neither "deep" nor "er" exists yet, so writeBytes has to create the parent folders.
    const std::string path = testDir() + "/deep/er/b.bin";
    ASSERT_TRUE(writeBytes(path, b));
    EXPECT_EQ(readBytes(path), b);
    EXPECT_EQ(readText(path), std::string(b.begin(), b.end()));
    EXPECT_TRUE(readBytes(testDir() + "/absent").empty());
    EXPECT_FALSE(writeText(testDir(), "a folder is no file"));

    Bytes text(20);
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>('A' + i);
    text[1] = 0;
    // 18 of the 20 bytes are asked for: a full row of 16, a padded row of 2 and a count of the
    // rest. The zero byte shows as '.' in the text column.
    EXPECT_EQ(hexDump(text, 0, 18),
              "00000000  41 00 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50  A.CDEFGHIJKLMNOP\n"
              "00000010  51 52                                            QR\n"
              "... 2 more bytes\n");
    // Rows are labelled with the offset in hex, so a dump from byte 19 starts at 00000013; a start
    // past the end gives no text at all.
    EXPECT_EQ(hexDump(text, 19), "00000013  54                                               T\n");
    EXPECT_EQ(hexDump(text, 30), "");
}

}  // namespace
