// The speak program as a process: tagged romaji in, a 16-bit mono WAV at the
// module's rate out, and no file at all when the input or output is bad.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "synth/klatt/wavfile.h"
#include "testsupport/bytes.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

using namespace klatt;

namespace {

using testsupport::runProgram;

TEST(Speak, WritesAWaveOfTheLines) {
    testsupport::TempDir dir;
    const std::string text = dir.file("in.txt"), wav = dir.file("out.wav");
    ASSERT_TRUE(testsupport::writeText(text, "`i4 `g1_a'me `g1_ga `ui `g2_fu'ru.\nka.\n"));
    const auto r = runProgram(SK_SPEAK, {text, wav});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<int16_t> samples;
    int32_t rate = 0;
    std::string error;
    ASSERT_TRUE(wavRead(wav, samples, rate, error)) << error;
    EXPECT_EQ(rate, 11025);
    EXPECT_NE(r.out.find(std::to_string(samples.size()) + " samples at 11025 Hz"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(wav + ".part"));
    // Both lines speak: one event a phone, each utterance closed by its final
    // pause and the end event; "ka." alone is 895 ms.
    EXPECT_GT(samples.size(), 9845u * 2);
    EXPECT_NE(r.out.find("phone a 0\nphone m 0\nphone e 0\n"), std::string::npos) << r.out;
    // The text's index mark, where the audio passes it: after が, before ふ.
    EXPECT_NE(r.out.find("phone g 0\nphone a 0\nmark\nphone f 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("phone # 0\nphone 0xA4 0\nphone k 0\nphone a 0\nphone # 0\nphone 0xA4 0\n"), std::string::npos)
        << r.out;
    double energy = 0;
    for (const int16_t x : samples) energy += static_cast<double>(x) * x;
    EXPECT_GT(energy / static_cast<double>(samples.size()), 100.0 * 100.0);
}

TEST(Speak, BadInputOrOutputLeavesNoFile) {
    testsupport::TempDir dir;
    const std::string text = dir.file("in.txt");
    ASSERT_TRUE(testsupport::writeText(text, "ka.\n"));
    struct Case {
        std::vector<std::string> args;
        std::string output;
        const char* message;
    } cases[] = {
        {{dir.file("missing.txt"), dir.file("a.wav")}, dir.file("a.wav"), "cannot read"},
        {{text, dir.file("no/such/folder/b.wav")}, dir.file("no/such/folder/b.wav"), "cannot write"},
        {{dir.path(), dir.file("c.wav")}, dir.file("c.wav"), "cannot read"},
        {{text}, dir.file("d.wav"), "usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const auto r = runProgram(SK_SPEAK, c.args);
        EXPECT_NE(r.code, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(c.output));
        EXPECT_FALSE(std::filesystem::exists(c.output + ".part"));
    }
}

// A device or a pipe as the output is written to, never replaced by a file
// (as root, renaming over /dev/null would replace the device).
TEST(Speak, OutputThatIsNoRegularFileIsWrittenInPlace) {
    testsupport::TempDir dir;
    const std::string text = dir.file("in.txt");
    ASSERT_TRUE(testsupport::writeText(text, "ka.\n"));
    testsupport::RunOptions opt = testsupport::in(dir.path());
    opt.timeout = std::chrono::seconds(60);  // a replaced pipe would leave its reader waiting
    const auto r = runProgram(
        "sh", {"-c", "mkfifo pipe && { cat pipe > got.wav & } && \"$0\" \"$1\" pipe && wait", SK_SPEAK, text}, opt);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(std::filesystem::status(dir.file("pipe")).type(), std::filesystem::file_type::fifo);
    EXPECT_FALSE(std::filesystem::exists(dir.file("pipe.part")));
    std::vector<int16_t> samples;
    int32_t rate = 0;
    std::string error;
    ASSERT_TRUE(wavRead(dir.file("got.wav"), samples, rate, error)) << error;
    EXPECT_GT(samples.size(), 9000u);

    // A folder cannot be written, and stays a folder.
    std::filesystem::create_directory(dir.file("folder"));
    const auto f = runProgram(SK_SPEAK, {text, dir.file("folder")});
    EXPECT_NE(f.code, 0);
    EXPECT_NE(f.err.find("cannot write"), std::string::npos) << f.err;
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));
}

}  // namespace
