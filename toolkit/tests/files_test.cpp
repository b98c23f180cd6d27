// File and text helpers: path splitting in both modes, trimming and the
// illegal characters, line reading, opening, reading and the version check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel.h"
#include "syslayer/ralcodepage.h"
#include "tktest_util.h"
#include "toolkit/toolfiles.h"
#include "toolkit/toollog.h"

namespace {

// Tries the path, text and file helpers on literal strings and on small files in the test's temp
// folder. Path cases run twice, once as bytes and once widened unit by unit, which is enough
// because they are plain ASCII. The text helpers change their argument in place, so each gets a
// writable copy. Code page, verbosity and the simulated system age are shared by the whole
// process, and a test that changes the code page or the age puts it back.
std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(toolkitToolFiles, SplitPathInBothModes) {
    struct Case {
        std::string path, drive, dir, name, ext;
    };
    // A colon counts as a drive only in second place, so "a:b:c.d" gives drive "a:" and name
    // "b:c". The extension starts at the last dot after the last separator; the dot in "a.b/c"
    // belongs to the folder.
    const Case cases[] = {
        {"C:\\dir/sub\\file.tar.gz", "C:", "\\dir/sub\\", "file.tar", ".gz"},
        {"file", "", "", "file", ""},
        {"dir/.hidden", "", "dir/", "", ".hidden"},
        {"a.b/c", "", "a.b/", "c", ""},
        {"C:x.y", "C:", "", "x", ".y"},
        {"a:b:c.d", "a:", "", "b:c", ".d"},
        {"/abs/path.", "", "/abs/", "path", "."},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        char drive[64], dir[64], name[64], ext[64];
        toolSplitPath(0, c.path.c_str(), drive, dir, name, ext);
        EXPECT_EQ(drive, c.drive) << c.path;
        EXPECT_EQ(dir, c.dir) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(ext, c.ext) << c.path;

        std::u16string wpath = widen(c.path);
        char16_t wdrive[64], wdir[64], wname[64], wext[64];
        // Mode 1 makes the function treat the same untyped arguments as UTF-16, so the mode and
        // the buffer types must agree.
        toolSplitPath(1, wpath.c_str(), wdrive, wdir, wname, wext);
        EXPECT_EQ(std::u16string(wdrive), widen(c.drive)) << c.path;
        EXPECT_EQ(std::u16string(wdir), widen(c.dir)) << c.path;
        EXPECT_EQ(std::u16string(wname), widen(c.name)) << c.path;
        EXPECT_EQ(std::u16string(wext), widen(c.ext)) << c.path;
    }
    char name[64];
    // Parts that are not wanted may be passed as null.
    toolSplitPath(0, "x/y.z", nullptr, nullptr, name, nullptr);
    EXPECT_STREQ(name, "y");
}

TEST(toolkitToolFiles, TrimAndIllegalCharacters) {
    struct Case {
        std::string text;
        bool check;
        std::string trimmed;
        int illegal;
    };
    // With the check on, the result is the first illegal character, as '[' for "k=[x]", and the
    // text is trimmed all the same. It is 0 when nothing illegal is found or the check is off.
    const Case cases[] = {
        {"  a b \t\n", false, "a b", 0},   {" k=[x] ", true, "k=[x]", '['}, {" k=[x] ", false, "k=[x]", 0},
        {"a|b", true, "a|b", 0},           {"\r\n", true, "", 0},           {"", true, "", 0},
        {"\xA0word\xA0", true, "word", 0}, {"a\"b#c", true, "a\"b#c", 0},
    };
    for (const Case& c : cases) {
        std::string buf = c.text;
        int got = toolTrim(buf.data(), c.check);
        // Going through c_str() cuts at the new terminator; buf itself still has its old length.
        EXPECT_EQ(std::string(buf.c_str()), c.trimmed) << c.text;
        EXPECT_EQ(got, c.illegal) << c.text;
    }
    for (char c : std::string("!%'+@[]`{}~")) {
        std::string buf = std::string("x") + c + "y";
        EXPECT_EQ(toolTrim(buf.data(), true), c) << c;
    }
    int legal = 0;
    for (int c = 1; c < 256; ++c) legal += toolIsIllegalChar(c) ? 0 : 1;
    // The 11 are the characters of the loop above; every other nonzero byte value is legal.
    EXPECT_EQ(legal, 255 - 11);
    // 0xA0 is a blank under 1252 only.
    ASSERT_EQ(ralSetCodePage(932), 0);
    std::string buf = "\xA0word";
    toolTrim(buf.data(), false);
    EXPECT_EQ(std::string(buf.c_str()), "\xA0word");
    // The trimming of later tests depends on this code page.
    ralSetCodePage(1252);
}

TEST(toolkitToolFiles, CutAtAndLastDot) {
    char text[] = "abc#d#e";
    EXPECT_EQ(toolCutAt(text, '#'), 3);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(toolCutAt(text, ';'), -1);
    EXPECT_EQ(toolLastDot("a.b.c"), 3);
    // A dot in first place does not count here, whereas toolSplitPath takes ".hidden" as an
    // extension.
    EXPECT_EQ(toolLastDot(".hidden"), -1);
    EXPECT_EQ(toolLastDot("none"), -1);
    EXPECT_EQ(toolLastDot(nullptr), -1);
}

TEST(toolkitToolFiles, ReadLineKeepsLineFeedAndCutsAtTheSize) {
    const std::string text = "ab\ncdefg\n\nh";
    const char* cursor = text.data();
    const char* end = text.data() + text.size();
    // Room for 4 characters and the terminator, so "cdefg" and its line feed come back as "cdef"
    // and then "g" with the line feed.
    char buf[5];
    std::vector<std::string> lines;
    while (toolReadLine(buf, sizeof buf, &cursor, end)) lines.emplace_back(buf);
    EXPECT_EQ(lines, (std::vector<std::string>{"ab\n", "cdef", "g\n", "\n", "h"}));
    EXPECT_EQ(toolReadLine(nullptr, 5, &cursor, end), nullptr);
}

TEST(toolkitToolFiles, FileSizeOpenAndRead) {
    toolSetName("TOOL");
    toolSetVerbosity(6);
    std::string path = tktest::tempPath("data.txt");
    tktest::writeFile(path, "hello\r\nworld");
    uint32_t size = 0;
    EXPECT_EQ(toolFileSize(path.c_str(), &size), 0);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(toolFileSize((path + ".none").c_str(), &size), -1);

    std::string dir = path.substr(0, path.rfind('/'));
    char* opened = nullptr;
    FILE* f = toolOpenFile("data.txt", dir.c_str(), &opened, "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string(opened), dir + "/data.txt");
    char* buffer = nullptr;
    uint32_t got = 0;
    EXPECT_EQ(toolReadFile(f, opened, &buffer, &got), 0);
    EXPECT_EQ(got, 12u);
    // Built with the returned count, so the test does not rely on a terminator after the data.
    EXPECT_EQ(std::string(buffer, got), "hello\r\nworld");
    std::free(buffer);

    // No directory: the name alone.
    char* alone = nullptr;
    FILE* g = toolOpenFile(path.c_str(), nullptr, &alone, "rb");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(std::string(alone), path);
    std::fclose(g);
    std::free(alone);

    // Points at something on purpose: a failed open must set it to null.
    char* missing = reinterpret_cast<char*>(&got);
    std::string out =
        tktest::captureStdout([&] { EXPECT_EQ(toolOpenFile("none.txt", dir.c_str(), &missing, "rb"), nullptr); });
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(out, "\nTOOL_ERR:  Cannot open file " + dir + "/none.txt\n\n");

    out = tktest::captureStdout([&] { EXPECT_EQ(toolReadFile(nullptr, nullptr, &buffer, &got), 9); });
    EXPECT_EQ(out, "\nTOOL_ERR:  Could not get size of file: []\n");
    EXPECT_EQ(buffer, nullptr);

    // A folder opens, but has no size to read (its end is no allocation).
    EXPECT_EQ(toolFileSize(dir.c_str(), &size), -1);
    char* folder = nullptr;
    FILE* d = toolOpenFile(dir.c_str(), nullptr, &folder, "rb");
    ASSERT_NE(d, nullptr);
    out = tktest::captureStdout([&] { EXPECT_EQ(toolReadFile(d, folder, &buffer, &got), 9); });
    EXPECT_EQ(out, "\nTOOL_ERR:  Could not get size of file: [" + dir + "]\n");
    EXPECT_EQ(buffer, nullptr);
}

TEST(toolkitToolFiles, OsVersionCheck) {
    EXPECT_TRUE(toolCheckOsVersion());
    // The switch stays on until it is turned off, so it is cleared again before the test ends.
    pkTestSetOldSystem(true);
    EXPECT_FALSE(toolCheckOsVersion());
    pkTestSetOldSystem(false);
    EXPECT_TRUE(toolCheckOsVersion());
}

}  // namespace
