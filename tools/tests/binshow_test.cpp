// BINSHOW run as a process on pools made by PRONPACK and on collections
// written (and damaged) here.
#include <cstdlib>
#include <ctime>

#include "platform/kernel.h"
#include "toolkit/collection_writer.h"
#include "tooltest.h"
#include "tools/binshow/binshow.h"

namespace binshow {

using namespace tooltest;

namespace {

// Runs BINSHOW on collections made here and on pools from PRONPACK, then compares exit codes,
// printed listings and extracted id_N.dat files with expected values. Tests build a collection in
// memory, may overwrite chosen bytes, store it in the test directory and run the tool there as a
// child process, so extracted files land in that directory too. The dump, date and old-system
// tests call the tool's functions directly in this process.
struct Block {
    uint32_t id;
    Bytes data;
};

// A collection through the toolkit's writer.
Bytes collection(const std::vector<Block>& blocks, bool big = false) {
    // The writer needs a FILE, so the bytes go through a scratch file that is removed again and
    // does not stay among the files a test checks.
    std::string path = testDir() + "/.collection";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<uint32_t> sizes, ids;
    for (const Block& b : blocks) {
        sizes.push_back(static_cast<uint32_t>(b.data.size()));
        ids.push_back(b.id);
    }
    uint32_t n = static_cast<uint32_t>(blocks.size());
    // Sizes and ids go out as tables ahead of the data, so both must be gathered before the first
    // block is written.
    writeCollectionHeader(f, n, collectionTotalSize(n, sizes.data()), big, sizes.data(), ids.data());
    for (const Block& b : blocks) writeCollectionBlock(f, b.data.data(), static_cast<uint32_t>(b.data.size()));
    std::fclose(f);
    Bytes out = readBytes(path);
    std::filesystem::remove(path);
    return out;
}

// Values wrap at 256, so counting(5000) repeats the sequence 0 to 255.
Bytes counting(size_t n, uint8_t from = 0) {
    Bytes b;
    for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(from + i));
    return b;
}

// The output without its date line, which depends on the file time.
std::string withoutDate(const std::string& out) {
    // Text without a date line comes back unchanged, which is why a caller that wants the line
    // present has to check for it separately.
    size_t at = out.find("File date: ");
    if (at == std::string::npos) return out;
    return out.substr(0, at) + out.substr(out.find('\n', at) + 1);
}

class toolsBinshow : public ::testing::Test {
protected:
    void SetUp() override { dir = testDir(); }
    RunResult show(const std::vector<std::string>& args) { return run("binshow", args, in(dir)); }
    void put(const std::string& name, const Bytes& b) { writeBytes(dir + "/" + name, b); }
    std::string dir;
};

const char* const kBanner = "ROM Record Viewer - Displays a summary of collection file (.bin) contents\n\n";

// The offsets follow from the layout: a 16-byte header and 4 x 8 table bytes put block 0 at 48.
// Its 16 bytes lead to 64, the 11 bytes of block 1 are padded to 12 and lead to 76, then 88, and
// the end is 100.
std::string poolListing(const char* name, bool big) {
    std::string s = std::string(kBanner) + "File name: " + name + "\nFile size: 100\n\n" +
                    (big ? "Endianness:      Big Endian\n" : "Endianness:      Little Endian\n") +
                    "Version:         2.0\nBlock Count:     4\nFlags:           0x00\n\n"
                    "Block: index=[    0] ID=[   5000] Size=[        16] File offset=[        48]\n"
                    "\n         7A 6F 6F 00 61 70 70 6C - 65 00 61 70 70 6C 65 00\n        \n"
                    "Block: index=[    1] ID=[   5001] Size=[        11] File offset=[        64]\n"
                    "\n         02 02 03 03 04 05 06 03 - 04 05 06\n"
                    "Block: index=[    2] ID=[   5002] Size=[        12] File offset=[        76]\n";
    // The last two blocks hold 32-bit offsets and change with the byte order; the first two are
    // plain bytes and read the same in both files.
    s += big ? "\n         00 00 00 04 00 00 00 0A - 00 00 00 00\n"
             : "\n         04 00 00 00 0A 00 00 00 - 00 00 00 00\n";
    s += "Block: index=[    3] ID=[   5003] Size=[        12] File offset=[        88]\n";
    s += big ? "\n         00 00 00 03 00 00 00 07 - 00 00 00 00\n"
             : "\n         03 00 00 00 07 00 00 00 - 00 00 00 00\n";
    return s;
}

TEST_F(toolsBinshow, ListsBothByteOrdersOfAPool) {
    writeText(dir + "/t.pst", phoneSetText(basicPhones()));
    writeText(dir + "/t.pbsp", "Zoo z u\napple a p l\nApple a p l\n");
    ASSERT_EQ(run("pronpack", {"/l", "En_US", "/p", "t.pst", "t.pbsp", "out.pol"}, in(dir)).code, 0);
    RunResult r = show({"out.pol"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(withoutDate(r.out), poolListing("out.pol", false));
    r = show({"out.pol.BE"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(withoutDate(r.out), poolListing("out.pol.BE", true));
    // withoutDate accepts a missing date line, so its presence is checked here.
    EXPECT_TRUE(contains(r.out, "\nFile date: ")) << r.out;
}

// A row starts with a newline and eight blanks, a dash follows its eighth byte, and the sixteenth
// byte opens the next row at once. A block of exactly 16 bytes therefore ends in an empty indented
// row. GoogleTest does not let TEST and TEST_F share a suite name, hence the separate one.
TEST(toolsBinshowDump, Layout) {
    const std::string in = "\n        ";
    auto bytes = [](size_t from, size_t to) {
        std::string s;
        char hex[4];
        for (size_t i = from; i < to; ++i) {
            std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned>(i));
            s += hex;
        }
        return s;
    };
    struct Case {
        size_t size;
        std::string expected;
    } cases[] = {
        {0, in + "\n"},
        {5, in + bytes(0, 5) + "\n"},
        {8, in + bytes(0, 8) + " -\n"},
        {16, in + bytes(0, 8) + " -" + bytes(8, 16) + in + "\n"},
        {20, in + bytes(0, 8) + " -" + bytes(8, 16) + in + bytes(16, 20) + "\n"},
        {48, in + bytes(0, 8) + " -" + bytes(8, 16) + in + bytes(16, 24) + " -" + bytes(24, 32) + in + bytes(32, 40) +
                 " -" + bytes(40, 48) + in + "\n"},
    };
    Bytes data = counting(64);
    for (const Case& c : cases) EXPECT_EQ(showDump(data.data(), static_cast<uint32_t>(c.size)), c.expected) << c.size;
    // The dump stops after 48 bytes, so larger blocks print the same text as their first 48.
    EXPECT_EQ(showDump(data.data(), 64), showDump(data.data(), 48));
}

TEST(toolsBinshowDate, WindowsForm) {
    const char* old = std::getenv("TZ");
    // setenv may invalidate the pointer from getenv, so the old value is copied first; afterwards
    // the pointer only tells whether TZ was set.
    std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(showDate(0), "Thu Jan 01 00:00:00 1970");
    // 1802134923 is 20858 days and 3723 seconds, and 3723 seconds are 01:02:03.
    EXPECT_EQ(showDate(1802134923), "Tue Feb 09 01:02:03 2027");
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(toolsBinshow, ExtractsEveryBlock) {
    // The tables end at 16 + 4 x 8 = 48 and the first block's 5 bytes are padded to 8, so the
    // empty block is listed at offset 56. It still produces a file, of zero length.
    put("c.bin", collection({{5001, counting(5)}, {9, counting(0)}, {7, counting(6, 100)}, {7, counting(3, 200)}}));
    for (const char* option : {"-e", "-E", "/e", "/E"}) {
        SCOPED_TRACE(option);
        RunResult r = show({option, "c.bin"});
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(readBytes(dir + "/id_5001.dat"), counting(5));
        EXPECT_TRUE(exists(dir + "/id_9.dat"));
        EXPECT_EQ(readBytes(dir + "/id_9.dat").size(), 0u);
        EXPECT_EQ(readBytes(dir + "/id_7.dat"), counting(3, 200));  // the later block of the id wins
        EXPECT_TRUE(contains(r.out,
                             "Block: index=[    1] ID=[      9] Size=[         0] File offset=[        56]\n"
                             "\n        \n"))
            << r.out;
        // Without this, files left by one spelling of the option would satisfy the checks for the
        // next, and the run without the option below would find id_5001.dat.
        for (const char* f : {"id_5001.dat", "id_9.dat", "id_7.dat"}) std::filesystem::remove(dir + "/" + f);
    }
    RunResult r = show({"c.bin"});
    ASSERT_EQ(r.code, 0);
    EXPECT_FALSE(exists(dir + "/id_5001.dat"));
}

// Every case must begin with the banner and end before a file name is listed, including the help
// request, which alone returns 0. The 260-character name is one over the limit.
TEST_F(toolsBinshow, CommandLine) {
    put("c.bin", collection({{1, counting(4)}}));
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{}, 5, "\nBINSHOW_ERR:  Syntax error - too few arguments\nUsage: binshow [-e] filename.bin\n"},
        {{"/?"},
         0,
         "Usage: binshow [-e] filename.bin\n       binshow /?\n\nwhere:\n"
         "   -e = option to extract files from collection\n"
         "   filename.bin = the name of a file built with binmake.exe\n\n"},
        {{"-x", "c.bin"}, 5, "\nBINSHOW_ERR:  Syntax error\nUsage:"},
        {{"-e", "c.bin", "more"}, 5, "\nBINSHOW_ERR:  Syntax error - too many arguments\nUsage:"},
        {{std::string(260, 'n')}, 5, "File name is longer than 259 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        RunResult r = show(c.args);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_EQ(r.out.rfind(kBanner, 0), 0u) << r.out;
        EXPECT_TRUE(contains(r.out, c.message)) << r.out;
        EXPECT_FALSE(contains(r.out, "File name:")) << r.out;
    }
}

TEST_F(toolsBinshow, DamagedCollections) {
    const Bytes good = collection({{1, counting(6)}, {2, counting(10)}});  // 16 + 16 + 8 + 12 = 52 bytes
    // Patches a copy, so the cases stay independent. Offsets used are 0 for the signature, 3 for
    // the minor version, 4 for the count, 8 for the type and 16 and 20 for the two block sizes.
    auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    // Damage to header or tables gives 10, a block reaching past the end gives 11. Block 1 starts
    // at 40 in a 52-byte file, so size 13 ends at 53, one too far. Size 0xFFFFFFFD would end at 37
    // in 32-bit arithmetic and seem to fit, yet it must be refused.
    struct Case {
        const char* name;
        Bytes bytes;
        int code;
        std::string message;
    } cases[] = {
        {"25 bytes", Bytes(good.begin(), good.begin() + 25), 10,
         "\nBINSHOW_ERR:  Error in second call to eduLoadCollection()  val=278531\n"},
        {"empty", Bytes{}, 10, "Error in second call to eduLoadCollection()  val=278531"},
        {"version 2.1", with(3, {1}), 10, "Error in second call to eduLoadCollection()  val=278541"},
        {"signature", with(0, {0x5B}), 10, "val=278531"},
        {"type 5", with(8, {5}), 10, "val=262203"},
        {"count beyond the file", with(4, {0, 0, 0, 0x10}), 10, "val=278531"},
        {"block beyond the file", with(20, {13}), 11,
         "\nBINSHOW_ERR:  Internal error: inconsistent file size and block #1 offset\n"},
        {"size that wraps in 32 bits", with(20, {0xFD, 0xFF, 0xFF, 0xFF}), 11,
         "inconsistent file size and block #1 offset"},
        {"first block too large", with(16, {0xFF, 0xFF, 0xFF, 0x7F}), 11, "inconsistent file size and block #0 offset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put("d.bin", c.bytes);
        RunResult r = show({"-e", "d.bin"});
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_TRUE(contains(r.out, c.message)) << r.out;
        EXPECT_FALSE(exists(dir + "/id_2.dat"));
        // Block 0 may have been extracted before the damage was met, so its file is cleared for
        // the next case. Removing a file that does not exist is no error.
        std::filesystem::remove(dir + "/id_1.dat");
        std::filesystem::remove(dir + "/id_2.dat");
    }
    RunResult r = show({"absent.bin"});
    EXPECT_EQ(r.code, 10);
    EXPECT_TRUE(contains(r.out, "\nBINSHOW_ERR:  Error in eduLoadCollection() getting size.  rc=262180\n")) << r.out;
}

TEST_F(toolsBinshow, BlockBeforeADamagedOneIsStillExtracted) {
    Bytes b = collection({{1, counting(6)}, {2, counting(10)}});
    // This is the low byte of the second size. Block 2 starts at 40, so it would end at 80, beyond
    // the 52 bytes present.
    b[20] = 40;  // block 2 claims 40 bytes
    put("d.bin", b);
    RunResult r = show({"/e", "d.bin"});
    EXPECT_EQ(r.code, 11);
    EXPECT_EQ(readBytes(dir + "/id_1.dat"), counting(6));
    EXPECT_TRUE(contains(r.out, "Block: index=[    0] ID=[      1] Size=[         6] File offset=[        32]\n"))
        << r.out;
}

TEST_F(toolsBinshow, ExtractionFailures) {
    put("c.bin", collection({{1, counting(4)}, {2, counting(5000)}}));
    // A directory of that name makes opening the output file fail.
    std::filesystem::create_directories(dir + "/id_1.dat");
    RunResult r = show({"-e", "c.bin"});
    EXPECT_EQ(r.code, 10) << r.out;
    EXPECT_TRUE(contains(r.out, "\nBINSHOW_ERR:  Error opening output file [id_1.dat]\n")) << r.out;
    std::filesystem::remove(dir + "/id_1.dat");

    RunOptions limited = in(dir);
    // The limit applies to the child's files: the 4-byte block fits, while the 5000-byte one stops
    // at 4096. The message counts blocks from 0, so its block 1 is the one with id 2.
    limited.fileSizeLimit = 4096;
    r = run("binshow", {"-e", "c.bin"}, limited);
    EXPECT_EQ(r.code, 11) << r.out;
    EXPECT_TRUE(contains(r.out, "\nBINSHOW_ERR:  Error extracting block 1 to file id_2.dat, wrote 4096 bytes\n"))
        << r.out;
    EXPECT_EQ(readBytes(dir + "/id_1.dat"), counting(4));
}

TEST_F(toolsBinshow, NumbersAndByteOrderBytes) {
    // Ids are printed as signed numbers, in the listing and in file names: 0x80000001 becomes
    // -2147483647. The 2-byte block is padded to 4, which puts the next at 36.
    Bytes big = collection({{0x80000001u, counting(2)}, {70000, counting(1)}}, true);
    put("big.bin", big);
    RunResult r = show({"-e", "big.bin"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Endianness:      Big Endian\nVersion:         2.0\nBlock Count:     2\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "ID=[-2147483647] Size=[         2] File offset=[        32]")) << r.out;
    EXPECT_TRUE(contains(r.out, "ID=[  70000] Size=[         1] File offset=[        36]")) << r.out;
    EXPECT_EQ(readBytes(dir + "/id_-2147483647.dat"), counting(2));

    // Type bytes 2 to 4 are labelled big-endian but read in host order.
    Bytes typed = collection({{3, counting(3)}});
    // The numbers were written little-endian before the type byte changed, so id 3 and size 3 read
    // correctly on a little-endian host.
    typed[8] = 2;
    typed[10] = 0xA5;
    put("typed.bin", typed);
    r = show({"typed.bin"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(contains(r.out,
                         "Endianness:      Big Endian\nVersion:         2.0\nBlock Count:     1\n"
                         "Flags:           0xA5\n\nBlock: index=[    0] ID=[      3] Size=[         3]"))
        << r.out;
}

TEST(toolsBinshowMain, RefusesAnOldSystem) {
    pkTestSetOldSystem(true);
    const char* argv[] = {"binshow", "x.bin"};
    ::testing::internal::CaptureStdout();
    int rc = binShowMain(2, argv);
    std::string out = ::testing::internal::GetCapturedStdout();
    // The setting belongs to this process, so it is reset before the checks and later tests see a
    // normal system.
    pkTestSetOldSystem(false);
    EXPECT_EQ(rc, 13);
    EXPECT_EQ(out, "\nBINSHOW_ERR:  BINSHOW_ERR: [13] Must run BINSHOW on NT V4.0.\n");
}

}  // namespace

}  // namespace binshow
