// PRONPACK run as a process on pbsp and pst files made here.
#include <cstdlib>

#include "platform/kernel.h"
#include "testsupport/bytes.h"
#include "toolkit/collection.h"
#include "tooltest.h"
#include "tools/pronpack/poolbuilder.h"

namespace pronpack {

using namespace tooltest;
using testsupport::repeated;

namespace {

// Writes phone sets, pbsp sources and settings files into a test directory, runs PRONPACK there
// and compares its messages, exit code and both pool files with bytes derived by hand. The fixture
// supplies a valid phone set and a standard command line, and tests replace one or the other to
// provoke a failure. Pools are compared whole or block by block through their own size tables.
// Failure cases also check which output files exist afterwards, as a refused run must not leave a
// new pool or disturb an old one.
class toolsPronpack : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testDir();
        writeText(dir + "/t.pst", phoneSetText(basicPhones()));
    }

    // Overwrites t.pbsp on each call, so a test can pack several sources in turn. Extra flags go
    // before the two plain arguments, whose order matters: input first, then output name.
    RunResult pack(const std::string& pbsp, std::vector<std::string> extra = {}) {
        writeText(dir + "/t.pbsp", pbsp);
        std::vector<std::string> args = {"/a", "r", "/l", "En_US", "/p", "t.pst"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("t.pbsp");
        args.push_back("out.pol");
        return run("pronpack", args, in(dir));
    }

    Bytes pool(const char* suffix = "") { return readBytes(dir + "/out.pol" + suffix); }

    // The bytes of block i of a pool file, found through its tables.
    static Bytes block(const Bytes& file, int i, bool big) {
        auto num = [&](size_t at) { return endian::read32(file, at, endian::orderFor(big)); };
        // The count at offset 4 gives the length of the two tables, and the data starts right
        // behind them.
        size_t n = num(4), offset = 16 + 8 * n;
        // Blocks start at multiples of four, so earlier sizes are rounded up. For block 2 of the
        // Zoo pool this is 48 + 16 + 12 = 76, the 11 bytes of block 1 counting as 12.
        for (int k = 0; k < i; ++k) offset += (num(16 + 4 * k) + 3) & ~3u;
        // The end uses the unrounded size, which keeps padding out of the result.
        return Bytes(file.begin() + offset, file.begin() + offset + num(16 + 4 * i));
    }

    std::string dir;
};

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Zero bytes inside the string are kept, provided the caller built it with an explicit length.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes words32(std::initializer_list<uint32_t> values, bool big) {
    Bytes out;
    for (uint32_t v : values) big ? append32be(out, v) : append32le(out, v);
    return out;
}

// The pool of "Zoo z u", "apple a p l", "Apple a p l", derived by hand.
Bytes expectedZooPool(bool big) {
    Bytes header = {0x5A, 0x5A, 2, 0};
    Bytes count = words32({4}, big);
    Bytes typeAndFlags = {static_cast<uint8_t>(big ? 1 : 0), 0, 0, 0};
    // The total of 99 counts the blocks without padding, 48 + 16 + 11 + 12 + 12, although the zero
    // after the baseforms makes the file 100 bytes long. Spellings start at 0, 4 and 10 and
    // baseforms at 0, 3 and 7; both offset tables list them in sorted order, so the two apples
    // come before zoo.
    return concat({header,
                   count,
                   typeAndFlags,
                   words32({99}, big),
                   words32({16, 11, 12, 12}, big),
                   words32({5000, 5001, 5002, 5003}, big),
                   text(std::string("zoo\0apple\0apple\0", 16)),
                   {2, 2, 3, 3, 4, 5, 6, 3, 4, 5, 6, 0},
                   words32({4, 10, 0}, big),
                   words32({3, 7, 0}, big)});
}

// Zoo comes first so that sorting has to move it, and the two apples differ in case alone so that
// they become equal spellings.
const char* const kZoo = "Zoo z u\napple a p l\nApple a p l\n";

TEST_F(toolsPronpack, BuildsBothByteOrdersOfThePool) {
    RunResult r = pack(kZoo);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "\nPronunciations created for 3 spellings.\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Image file [out.pol] created successfully...")) << r.out;
    EXPECT_TRUE(contains(r.out, "Image file [out.pol.BE] created successfully...")) << r.out;
    EXPECT_TRUE(contains(r.out, "Success.\n")) << r.out;
    EXPECT_EQ(pool(), expectedZooPool(false));
    EXPECT_EQ(pool(".BE"), expectedZooPool(true));
    // A match at position 0 means that the banner is the very first output.
    EXPECT_EQ(r.out.rfind("\nPronunciation Pool Builder - Builds custom pronunciation pool files\n", 0), 0u) << r.out;
}

TEST_F(toolsPronpack, PoolLoadsThroughTheCollectionReader) {
    ASSERT_EQ(pack(kZoo).code, 0);
    std::string path = dir + "/out.pol";
    uint32_t size = 0;
    // The first call has no collection and only reports the size needed. The caller provides the
    // memory, so pBuffer must be set before the second call loads the data.
    ASSERT_EQ(eduLoadCollection(path.c_str(), nullptr, &size), 0u);
    std::vector<uint8_t> buffer(size);
    EduCollection coll;
    coll.pBuffer = buffer.data();
    ASSERT_EQ(eduLoadCollection(path.c_str(), &coll, &size), 0u);
    const Bytes file = pool();
    for (uint32_t id = 5000; id <= 5003; ++id) {
        uint32_t blockSize = 0;
        const uint8_t* data = nullptr;
        ASSERT_EQ(eduGetBlockByID(&coll, id, &blockSize, &data), 0u) << id;
        // Ids run from 5000 in block order, so the id minus 5000 is the block's index.
        EXPECT_EQ(Bytes(data, data + blockSize), block(file, static_cast<int>(id - 5000), false)) << id;
    }
}

TEST_F(toolsPronpack, QuotedSpellingsAndCommentsAndLeadingSilence) {
    RunResult r = pack("// words\n\n  'New York' n u y o r k  \n'it''s' i t s\r\nzoo sil z u\nzoo sil sil\n");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Pronunciations created for 4 spellings.")) << r.out;
    Bytes f = pool();
    // Spellings take 9, 5, 4 and 4 bytes with their zeros and so start at 0, 9, 14 and 18. The
    // doubled quote is stored as one.
    EXPECT_EQ(block(f, 0, false), text(std::string("new york\0it's\0zoo\0zoo\0", 22)));
    // n u y o r k = 7 3 8 9 10 11; i t s = 12 13 14; a leading phone 1 is dropped.
    EXPECT_EQ(block(f, 1, false), (Bytes{6, 7, 3, 8, 9, 10, 11, 3, 12, 13, 14, 2, 2, 3, 1, 1}));
    // Sorted order is it's, new york, zoo, zoo, and the equal spellings keep their input order.
    // The baseforms take 7, 4, 3 and 2 bytes, so the same order gives 7, 0, 11 and 14. For "sil
    // sil" one silence is dropped and the other is stored.
    EXPECT_EQ(block(f, 2, false), words32({9, 0, 14, 18}, false));
    EXPECT_EQ(block(f, 3, false), words32({7, 0, 11, 14}, false));
}

TEST_F(toolsPronpack, SortIgnoresCaseAndKeepsInputOrderOfEqualSpellings) {
    ASSERT_EQ(pack("b a\nB p\na l\nC z\nA u\n").code, 0);
    Bytes f = pool();
    // Spellings at 0, 2, 4, 6, 8: b b a c a; sorted a(2) a(4) b(0) b(1) c(3).
    EXPECT_EQ(block(f, 2, false), words32({4, 8, 0, 2, 6}, false));
    // Each baseform is a length byte and one phone, two bytes like each spelling with its zero, so
    // both tables hold the same offsets.
    EXPECT_EQ(block(f, 3, false), words32({4, 8, 0, 2, 6}, false));
}

TEST_F(toolsPronpack, BaseformOf255PhonesIsTheLongestStored) {
    std::string phones;
    for (int i = 0; i < 255; ++i) phones += " a";
    // The line has 256 phones, but the leading silence is dropped before the limit applies,
    // leaving the 255 that fit the length byte.
    ASSERT_EQ(pack("long sil" + phones + "\n").code, 0);
    Bytes base = block(pool(), 1, false);
    ASSERT_EQ(base.size(), 256u);
    EXPECT_EQ(base[0], 255);
    // Index 255 is the last phone, behind the length byte at 0, and 4 is the number of phone a.
    EXPECT_EQ(base[255], 4);
}

struct BadPbsp {
    const char* name;
    std::string pbsp;
    int code;
    std::string message;
};

// Syntax errors and the length limits return 9, unbalanced quotes and unknown phones 5, and empty
// spellings or phone strings 10. Line numbers include comments and blank lines, so the fourth line
// is reported as 4. The overlong line has 1 + 998 + 1 = 1000 characters, one more than allowed.
// The line with 256 phones is only 516 characters long, so it is the phone count that stops it.
TEST_F(toolsPronpack, RefusedLinesStopTheRunWithoutOutput) {
    const BadPbsp cases[] = {
        {"word alone", "hello\n", 9, "\nPRONPACK_ERR:  syntax error in pbsp, line 1:\n[hello]\n\n"},
        {"counted after comments", "// c\n\nzoo z u\nhello\n", 9, "syntax error in pbsp, line 4:\n[hello]"},
        {"unbalanced quote", "'new york n u\n", 5, "\nPRONPACK_ERR:  unbalanced quotes in 'new york n u\n"},
        {"unknown phone", "zoo z q\n", 5, "\nPRONPACK_ERR:  translating phone string 'z q'\n\n\n"},
        {"empty phoneme string", "zoo sil\n", 10,
         "\nPRONPACK_ERR:  Empty phoneme string on line [1] of input file [t.pbsp]\n"},
        {"empty spelling", "'' a\n", 10, "Empty spelling on line [1] of input file [t.pbsp]"},
        {"bar spelling", "zoo z\n|x a\n", 10, "Empty spelling on line [2] of input file [t.pbsp]"},
        {"quoted without phones", "'zoo'\n", 9, "syntax error in pbsp, line 1:\n['zoo']"},
        {"line over 999 characters", "zoo z\nw" + std::string(998, ' ') + "a\n", 9, "syntax error in pbsp, line 2:"},
        {"256 phones", "long" + repeated(" a", 256) + "\n", 9, "has more than 255 phones"},
    };
    for (const BadPbsp& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = pack(c.pbsp);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_TRUE(contains(r.out, c.message)) << r.out;
        EXPECT_FALSE(contains(r.out, "created successfully")) << r.out;
        EXPECT_FALSE(exists(dir + "/out.pol"));
        EXPECT_FALSE(exists(dir + "/out.pol.BE"));
    }
}

TEST_F(toolsPronpack, LineOf999CharactersIsAccepted) {
    // 999 characters, then trailing blanks past the line buffer.
    std::string line = "w" + std::string(997, ' ') + "a";
    ASSERT_EQ(line.size(), 999u);
    RunResult r = pack(line + "   \nzoo z u\n");
    EXPECT_EQ(r.code, 0) << r.out;
    // Two entries mean that the blanks beyond the buffer were dropped and not read as a line of
    // their own.
    EXPECT_TRUE(contains(r.out, "Pronunciations created for 2 spellings.")) << r.out;
}

// Both kinds of failure, a bad phone set and a bad source line, must be found before the output
// file is opened, since opening it for writing would already destroy the old contents.
TEST_F(toolsPronpack, FailedRunLeavesAnExistingPoolAlone) {
    writeText(dir + "/out.pol", "OLD POOL");
    // A set with one phone cannot contain number 7.
    writeText(dir + "/t.pst", "Phone1:\nName = sil\nNumber = 7\nShape = Null\n");
    EXPECT_EQ(pack(kZoo).code, 10);
    EXPECT_EQ(readText(dir + "/out.pol"), "OLD POOL");
    writeText(dir + "/t.pst", phoneSetText(basicPhones()));
    EXPECT_EQ(pack("hello\n").code, 9);
    EXPECT_EQ(readText(dir + "/out.pol"), "OLD POOL");
}

// A phone set that opens but does not parse is reported with the same "Cannot open file" text and
// code 10. Sets that parse but cannot serve a pool, by having too many phones or two on one
// number, return 9.
TEST_F(toolsPronpack, PhoneSetProblems) {
    struct Case {
        const char* name;
        std::string pst;
        int code;
        const char* message;
    } cases[] = {
        {"number out of range", "Phone1:\nName = a\nNumber = 2\nShape = Null\n", 10,
         "*** error. Cannot open file t.pst for Phones\n"},
        {"unknown shape", "Phone1:\nName = a\nNumber = 1\nShape = Round\n", 10, "Cannot open file t.pst for Phones"},
        {"missing name", "Phone1:\nNumber = 1\nShape = Null\n", 10, "Cannot open file t.pst for Phones"},
        {"stray stanza", phoneSetText({"sil", "a"}) + "Extra:\nName = b\n", 10, "Cannot open file t.pst for Phones"},
        {"256 phones", phoneSetText(std::vector<std::string>(256, "a")), 9, "a pool can number at most 255"},
        // z on the silence phone's number would store "Zoo z u" as just u.
        {"two phones on one number",
         "Phone1:\nName = sil\nNumber = 1\nShape = Null\n"
         "Phone2:\nName = z\nNumber = 1\nShape = Phonetic\n"
         "Phone3:\nName = u\nNumber = 3\nShape = Phonetic\n",
         9, "Phone [z] has the number 1 of phone [sil]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(dir + "/t.pst", c.pst);
        RunResult r = pack("Zoo z u\n");
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_TRUE(contains(r.out, c.message)) << r.out;
        EXPECT_FALSE(exists(dir + "/out.pol"));
    }
    // A phone set that is really absent gives a different message from the parse failures above.
    std::filesystem::remove(dir + "/t.pst");
    RunResult r = pack("a a\n");
    EXPECT_EQ(r.code, 10);
    EXPECT_TRUE(contains(r.out, "failed to open file [t.pst]")) << r.out;
}

TEST_F(toolsPronpack, CommandLineErrors) {
    writeText(dir + "/t.pbsp", kZoo);
    // A directory under a pbsp name passes the open step and fails on reading.
    std::filesystem::create_directory(dir + "/folder.pbsp");
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
        // Compared in both directions: the usage text must appear where this is true and must be
        // absent where it is false.
        bool showsUsage;
    } cases[] = {
        {{}, 5, "Pronunciation Pool Builder", true},
        {{"/?"}, 5, "   pronpack [/q] def-file\n", true},
        {{"-?"}, 5, "   outputname = directory to write output files\n\n", true},
        {{"t.pbsp", "out.pol"}, 5, "\nPRONPACK_ERR:  No files specified\n", false},
        {{"/a", "r", "/l", "En_US", "t.pbsp", "out.pol"}, 5, "\nPRONPACK_ERR:  Parameters are incorrect\n\n", false},
        {{"/l", "En_US", "/p", "t.pst"}, 5, "No input (pbsp) file specified", true},
        {{"/l", "En_US", "/p", "t.pst", "t.pbsp"}, 5, "No output name specified", true},
        {{"/l", "En_US", "/p", "t.pst", "t.pbsp", "a", "b"}, 5, "Parameters are incorrect", true},
        {{"/x", "t.pbsp", "out.pol"}, 5, "Parameters are incorrect", true},
        {{"/l", "En_US", "/p"}, 5, "Parameters are incorrect", true},
        {{"/l", "", "/p", "t.pst", "t.pbsp", "out.pol"}, 5, "Language is not specified", false},
        {{"/l", "En_US", "/p", "t.pst", "missing.pbsp", "out.pol"},
         10,
         "could not open pbsp file missing.pbsp\n",
         false},
        // Opens, but every read fails: no pool of the lines read so far.
        {{"/l", "En_US", "/p", "t.pst", "folder.pbsp", "out.pol"}, 10, "could not read pbsp file folder.pbsp\n", false},
        {{"/l", "En_US", "/p", "t.pst", "t.pbsp", "no/such/out.pol"},
         10,
         "could not open output file no/such/out.pol",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        RunResult r = run("pronpack", c.args, in(dir));
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_TRUE(contains(r.out, c.message)) << r.out;
        EXPECT_EQ(contains(r.out, "\nusage:\n"), c.showsUsage) << r.out;
        EXPECT_FALSE(exists(dir + "/out.pol"));
    }
}

// Flags work with a dash or a slash and in either case, and the alphabet flag may be left out. An
// odd or missing extension causes a warning and does not stop the run.
TEST_F(toolsPronpack, FlagsAndExtensionWarnings) {
    writeText(dir + "/words.txt", kZoo);
    RunResult r = run("pronpack", {"-p", "t.pst", "-L", "jp", "/s", "words.txt", "out.pol"}, in(dir));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "\nPRONPACK_WARN:  bad file name extension\n")) << r.out;
    writeText(dir + "/words", kZoo);
    r = run("pronpack", {"/q", "/l", "En", "/p", "t.pst", "words", "out2.pol"}, in(dir));
    EXPECT_EQ(r.code, 0) << r.out;
    // Quiet mode keeps warnings and errors only.
    EXPECT_EQ(r.out, "\nPRONPACK_WARN:  file name has no extension\n") << r.out;
    // The language and quiet flags leave the pool's bytes unchanged.
    EXPECT_EQ(readBytes(dir + "/out2.pol"), expectedZooPool(false));
}

TEST_F(toolsPronpack, SettingsFile) {
    writeText(dir + "/t.pbsp", kZoo);
    const std::string keys = "inputfiles = t.pbsp\noutputdir = out.pol\nwrd_pst_file = t.pst\nwrd_alphabet = r\n";
    writeText(dir + "/good.def", "# pool\n" + keys + "wrd_language = En_US\nwrd_version = 1\n");
    RunResult r = run("pronpack", {"good.def"}, in(dir));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Validating PRONPACK settings...\nUsing settings from [good.def]\n")) << r.out;
    EXPECT_EQ(pool(), expectedZooPool(false));
    EXPECT_EQ(pool(".BE"), expectedZooPool(true));

    writeText(dir + "/missing.def", keys);
    r = run("pronpack", {"missing.def"}, in(dir));
    EXPECT_EQ(r.code, 5);
    EXPECT_TRUE(contains(r.out, "\nPRONPACK_ERR:  [missing.def] is missing required fields.\n")) << r.out;

    writeText(dir + "/unknown.def", keys + "wrd_language = En_US\ncolour = red\n");
    r = run("pronpack", {"unknown.def"}, in(dir));
    EXPECT_EQ(r.code, 5);
    EXPECT_TRUE(contains(r.out, "Invalid value [colour] in file [unknown.def] on line [6]")) << r.out;

    r = run("pronpack", {"absent.def"}, in(dir));
    // Only failure as such is required here; the message identifies the cause.
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(contains(r.out, "failed to open .def file [absent.def]")) << r.out;
}

// UTF-16LE text, one unit per character of the ASCII or Latin-1 input.
std::string utf16(const std::u16string& s) {
    Bytes out;
    for (char16_t c : s) append16le(out, c);
    // The iterator pair keeps the zero bytes, which a C string would be cut at.
    return {out.begin(), out.end()};
}

// The u flag in the settings makes the spellings two bytes per character. The byte order mark and
// the carriage return must not reach the pool, and the accented capital is lower-cased like the
// ASCII ones.
TEST_F(toolsPronpack, TwoBytePoolFromUtf16Source) {
    writeText(dir + "/t.pbsp", utf16(u"\uFEFFAb a p\r\n\u00C9t\u00E9 t\n"));
    const std::string def =
        "inputfiles = t.pbsp\noutputdir = out.pol\nwrd_pst_file = t.pst\nwrd_alphabet = r\n"
        "wrd_language = En_US\nflags = u\n";
    writeText(dir + "/u.def", def);
    RunResult r = run("pronpack", {"u.def"}, in(dir));
    ASSERT_EQ(r.code, 0) << r.out;
    Bytes le = pool(), be = pool(".BE");
    EXPECT_EQ(block(le, 0, false), (Bytes{'a', 0, 'b', 0, 0, 0, 0xE9, 0, 't', 0, 0xE9, 0, 0, 0}));
    // Spellings are 16-bit units here, so unlike in a one-byte pool this block differs between the
    // two files.
    EXPECT_EQ(block(be, 0, true), (Bytes{0, 'a', 0, 'b', 0, 0, 0, 0xE9, 0, 't', 0, 0xE9, 0, 0}));
    // Phones stay single bytes in a two-byte pool, so the baseforms are equal in both byte orders.
    EXPECT_EQ(block(le, 1, false), (Bytes{2, 4, 5, 1, 13}));
    EXPECT_EQ(block(be, 1, true), block(le, 1, false));
    // Offsets count bytes, not characters: "ab" and its terminator are three units, so the second
    // spelling starts at 6.
    EXPECT_EQ(block(le, 2, false), words32({0, 6}, false));
    EXPECT_EQ(block(be, 2, true), words32({0, 6}, true));
}

TEST_F(toolsPronpack, FailedWriteDeletesThePartialPool) {
    writeText(dir + "/t.pbsp", kZoo);
    RunOptions opt = in(dir);
    // The complete pool needs 100 bytes, so the child can create out.pol but fails partway through
    // writing it.
    opt.fileSizeLimit = 60;
    RunResult r = run("pronpack", {"/l", "En_US", "/p", "t.pst", "t.pbsp", "out.pol"}, opt);
    EXPECT_EQ(r.code, 255) << r.out;
    EXPECT_TRUE(contains(r.out, "Cannot write collection file [out.pol]")) << r.out;
    EXPECT_FALSE(contains(r.out, "created successfully")) << r.out;
    EXPECT_FALSE(contains(r.out, "Success.")) << r.out;
    EXPECT_FALSE(exists(dir + "/out.pol"));
    // The first file's failure ends the run, so no big-endian pool is left either.
    EXPECT_FALSE(exists(dir + "/out.pol.BE"));
}

TEST_F(toolsPronpack, BigEndianFileThatCannotBeCreated) {
    // A directory of this name blocks the second output file while the first can still be written.
    std::filesystem::create_directories(dir + "/out.pol.BE");
    RunResult r = pack(kZoo);
    EXPECT_EQ(r.code, 255) << r.out;
    EXPECT_TRUE(contains(r.out, "\nPRONPACK_ERR:  Cannot open collection file [out.pol.BE]\n\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "Pronunciations created")) << r.out;
    // The little-endian pool was finished before the failure and stays in place, complete,
    // although the run returns 255 and prints no summary.
    EXPECT_EQ(pool(), expectedZooPool(false));
}

TEST(toolsPronpackMain, RefusesAnOldSystem) {
    // The switch acts on this process, so the main function is called directly here and not
    // through a child.
    pkTestSetOldSystem(true);
    const char* argv[] = {"pronpack", "x.def"};
    ::testing::internal::CaptureStdout();
    int rc = PoolBuilderMain(2, argv);
    std::string out = ::testing::internal::GetCapturedStdout();
    // Reset before the checks, so that other tests in the same process are not refused as well.
    pkTestSetOldSystem(false);
    EXPECT_EQ(rc, 13);
    // An exact match shows that the system check comes before the banner and before x.def, which
    // is not created here, is looked for.
    EXPECT_EQ(out, "\nPRONPACK_ERR:  Must run PRONPACK on NT V4.0 or greater.\n");
}

}  // namespace

}  // namespace pronpack
