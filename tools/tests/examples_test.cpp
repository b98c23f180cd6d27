// The committed examples run as their commands are documented.
#include "tooltest.h"

using namespace tooltest;

namespace {

// Runs the three tools on the sample inputs under the source tree and checks exit codes, messages
// and output files. Each child works in its own test directory, so inputs are named from the
// source root while outputs stay out of the examples.
const std::string kExamples = std::string(SK_SOURCE_DIR) + "/examples";

TEST(toolsExamples, PronpackBuildsThePool) {
    std::string dir = testDir();
    RunResult r = run("pronpack",
                      {"/a", "r", "/l", "En_US", "/p", kExamples + "/pronpack/En_US.pst",
                       kExamples + "/pronpack/mywords.pbsp", "words.pol"},
                      in(dir));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Pronunciations created for 4 spellings.")) << r.out;
    // Listing the .BE file also shows that BINSHOW accepts what PRONPACK writes.
    RunResult shown = run("binshow", {"words.pol.BE"}, in(dir));
    EXPECT_EQ(shown.code, 0) << shown.out;
    EXPECT_TRUE(contains(shown.out, "Endianness:      Big Endian\n")) << shown.out;
}

TEST(toolsExamples, SndpakConvertsTheTone) {
    std::string dir = testDir();
    RunResult r = run("sndpak", {kExamples + "/sndpak/tone.wav", "."}, in(dir));
    EXPECT_EQ(r.code, 0) << r.out;
    Bytes wav = readBytes(kExamples + "/sndpak/tone.wav");
    // The 44 bytes skipped below are the WAV header, leaving 2000 bytes or 1000 samples. A shorter
    // file would make that range invalid, so the test stops here.
    ASSERT_EQ(wav.size(), 2044u);
    EXPECT_EQ(readBytes(dir + "/tone_pcm.LE"), Bytes(wav.begin() + 44, wav.end()));
    EXPECT_EQ(readBytes(dir + "/tone_pcm.BE").size(), 2000u);
}

TEST(toolsExamples, BinshowListsAndExtractsTheSample) {
    std::string dir = testDir();
    RunResult r = run("binshow", {"-e", kExamples + "/binshow/sample.bin"}, in(dir));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Block Count:     3\n")) << r.out;
    EXPECT_EQ(readText(dir + "/id_100.dat"), "hello");
    EXPECT_EQ(readBytes(dir + "/id_200.dat").size(), 0u);
    EXPECT_EQ(readBytes(dir + "/id_300.dat").size(), 20u);
}

}  // namespace
