// Text-mode reading, path joining and file times.
#include "platform/fileio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testsupport/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a directory and a way to put exact bytes in it, so the CRs under test reach the
// disk unchanged.
class platformFileIo : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::testDir(); }

    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = (dir_ / name).string();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the path is returned. An existing file of that name is replaced.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Everything a text-mode stream delivers, read with fgets pieces of n.
    static std::string readWithFgets(const std::string& path, int n) {
        FILE* f = pkFopenText(path.c_str(), "rt");
        // The marker makes the caller's comparison fail visibly instead of passing a null stream
        // to fgets.
        if (!f) return "<open failed>";
        std::string all;
        std::vector<char> piece(static_cast<size_t>(n));
        while (std::fgets(piece.data(), n, f)) all += piece.data();
        // fgets returns null on a read error as well as at the end, so this tells the two apart.
        EXPECT_TRUE(std::feof(f));
        std::fclose(f);
        return all;
    }

    fs::path dir_;
};

// Only a CR directly before an LF goes. In the second case the CR pair before the LF loses one CR,
// and the CR at the very end stays. pkReadTextFile and the stream must agree on every case.
TEST_F(platformFileIo, ReadTextFileTurnsCrLfIntoLf) {
    const struct {
        std::string raw, text;
    } cases[] = {
        {"CODEC_ID=ABCD\r\nRATE=8000\r\n", "CODEC_ID=ABCD\nRATE=8000\n"},
        {"a\rb\r\r\nc\r", "a\rb\r\nc\r"},  // lone CRs stay
        {"\r\n\r\n", "\n\n"},
        {"plain\n", "plain\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const std::string path = write("t.txt", c.raw);
        // Starts non-empty to show that the call replaces the content rather than appending; after
        // a failed read it must be empty.
        std::string out = "junk";
        ASSERT_TRUE(pkReadTextFile(path, out));
        EXPECT_EQ(out, c.text);
        EXPECT_EQ(readWithFgets(path, 64), c.text);
    }
    std::string out = "junk";
    EXPECT_FALSE(pkReadTextFile((dir_ / "missing").string(), out));
    EXPECT_TRUE(out.empty());
}

TEST_F(platformFileIo, TextStreamPairsCrLfAcrossBufferBoundaries) {
    // Lines of every length from 0 to 300, read in pieces of many sizes.
    std::string raw, text;
    for (int len = 0; len <= 300; ++len) {
        // The letter changes with the length, so a lost or repeated line shows up in the
        // comparison.
        const std::string line(static_cast<size_t>(len), static_cast<char>('a' + len % 26));
        raw += line + "\r\n";
        text += line + "\n";
    }
    const std::string path = write("long.txt", raw);
    // fgets stores at most n - 1 characters, so 2 reads one character per call, while 100000 takes
    // any line whole.
    for (int n : {2, 3, 64, 1000, 100000}) EXPECT_EQ(readWithFgets(path, n), text) << n;

    // Dense pairs after an odd and an even prefix: whatever the (even) size
    // of a raw read, one of the two files has a CR as its last byte.
    for (const std::string prefix : {"x", "xy"}) {
        // After "x" the CRs sit at offsets 1, 3, 5 and so on, so a 4096-byte read would end on the
        // CR at 4095 with its LF still to come.
        std::string dense = prefix, denseText = prefix;
        for (int i = 0; i < 20000; ++i) {
            dense += "\r\n";
            denseText += "\n";
        }
        EXPECT_EQ(readWithFgets(write("dense.txt", dense), 100000), denseText) << prefix;
    }

    FILE* f = pkFopenText(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // Ten bytes more than expected, so CRs that were left in would lengthen the result instead of
    // being cut off.
    std::string viaRead(text.size() + 10, '\0');
    viaRead.resize(std::fread(viaRead.data(), 1, viaRead.size(), f));
    EXPECT_EQ(viaRead, text) << "fread counts bytes after translation";
    std::fclose(f);
}

TEST_F(platformFileIo, TextOpenOtherModesAndFailures) {
    const std::string path = (dir_ / "w.txt").string();
    FILE* w = pkFopenText(path.c_str(), "wt");
    ASSERT_NE(w, nullptr);
    std::fputs("x\n", w);
    std::fclose(w);
    FILE* a = pkFopenText(path.c_str(), "a");
    ASSERT_NE(a, nullptr);
    // Written through a text-mode stream, yet the CR is stored as given and no CR is added to the
    // "x\n" before it. The file therefore holds 2 + 3 = 5 bytes, which the binary read below
    // counts.
    std::fputs("y\r\n", a);
    std::fclose(a);
    EXPECT_EQ(readWithFgets(path, 16), "x\ny\n");
    FILE* b = pkFopenText(path.c_str(), "rb");
    ASSERT_NE(b, nullptr);
    char raw[16] = {};
    EXPECT_EQ(std::fread(raw, 1, sizeof raw, b), 5u) << "binary mode keeps the CR";
    std::fclose(b);
    // Cleared so that ENOENT can only come from the open below.
    errno = 0;
    EXPECT_EQ(pkFopenText((dir_ / "missing").c_str(), "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(platformFileIo, CrLfToLfInPlace) {
    char data[] = "a\r\nb\r\r\n\r";
    // The - 1 leaves out the terminator: 8 bytes go in and 6 come out. The result is read by its
    // returned length, not by a terminator.
    const size_t n = pkCrLfToLf(data, sizeof data - 1);
    EXPECT_EQ(std::string(data, n), "a\nb\r\n\r");
    EXPECT_EQ(pkCrLfToLf(data, 0), 0u);
}

// Exactly one slash joins the parts even when both bring a separator. An empty dir adds none, so
// the result stays relative, while an empty name still leaves the trailing slash.
TEST(platformPath, JoinAcceptsBothSeparators) {
    const struct {
        std::string dir, name, joined;
    } cases[] = {
        {"dir", "sample.LE", "dir/sample.LE"},
        {"out\\dir", "sample.LE", "out/dir/sample.LE"},
        {"out/", "sub\\x.h", "out/sub/x.h"},
        {"out\\", "\\log.txt", "out/log.txt"},
        {"/", "x", "/x"},
        {"", "a\\b", "a/b"},
        {"d", "", "d/"},
    };
    for (const auto& c : cases) EXPECT_EQ(pkJoinPath(c.dir, c.name), c.joined) << c.dir << " + " << c.name;
    EXPECT_EQ(pkNormalizePath("a\\b/c\\"), "a/b/c/");
}

TEST_F(platformFileIo, ModificationTime) {
    const std::string path = write("m.bin", "x");
    // Fifty hours back, so returning the current time would not pass.
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(50);
    fs::last_write_time(path, when);
    int64_t seconds = 0;
    ASSERT_TRUE(pkFileModTime(path, &seconds));
    // The file clock may count from another epoch, so the time is converted to the system clock
    // before it is cut to whole seconds.
    const auto expected =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(when).time_since_epoch())
            .count();
    EXPECT_EQ(seconds, expected);
    EXPECT_FALSE(pkFileModTime((dir_ / "missing").string(), &seconds));
    // The file exists here, so the null output pointer alone must cause the failure.
    EXPECT_FALSE(pkFileModTime(path, nullptr));
}

}  // namespace
