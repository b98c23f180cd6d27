// The rendered audio measures as its parameters ask: formants by LPC, pitch by
// autocorrelation, both in process and through the klattwav tool's WAV file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "synth/tests/signalcheck.h"
#include "synth/tests/vowelrender.h"
#include "synth/tests/wavcapture.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

using namespace klatt;

namespace {

// Values are whole Hz. The brace lists in kVowels and in WritesAMeasurableVowel rely on this field
// order, so a reordering would silently swap targets.
struct Vowel {
    int32_t rate, f0, f1, f2, f3;
};

// F1 within 60 Hz, F2 and F3 within 100 Hz, F0 within 2 %.
void expectMeasuresAs(const std::vector<double>& x, const Vowel& v) {
    // Skip the onset and the end; analyse the steady middle.
    const size_t from = x.size() / 5, to = x.size() * 4 / 5;
    // The LPC order rises with the rate because a wider band holds more resonances, at about two
    // poles apiece: 14 at 11025 Hz, 12 for the 8000 Hz rows.
    const int order = v.rate == 11025 ? 14 : 12;
    const std::vector<double> f = measureFormants(x, v.rate, from, to, order, 3);
    // ASSERT leaves only this helper, not the calling test, and it keeps the three reads below
    // inside the vector.
    ASSERT_EQ(f.size(), 3u);
    EXPECT_NEAR(f[0], v.f1, 60.0) << "F1 of " << v.f1 << "/" << v.f2 << "/" << v.f3 << " at " << v.rate;
    EXPECT_NEAR(f[1], v.f2, 100.0) << "F2 of " << v.f1 << "/" << v.f2 << "/" << v.f3 << " at " << v.rate;
    EXPECT_NEAR(f[2], v.f3, 100.0) << "F3 of " << v.f1 << "/" << v.f2 << "/" << v.f3 << " at " << v.rate;
    EXPECT_NEAR(measureF0(x, v.rate, from, to), v.f0, v.f0 * 0.02) << "F0 " << v.f0;
    EXPECT_GT(measurePeriodicity(x, v.rate, from, to, 70, 300), 0.9) << "F0 " << v.f0;
}

// The 8000 Hz rows keep F3 at 2600 Hz or lower, well under the 4000 Hz half rate; the pitches of
// 100 to 200 Hz lie inside the 70 to 300 range passed to measurePeriodicity.
const Vowel kVowels[] = {
    {11025, 100, 700, 1380, 2500}, {11025, 120, 300, 2200, 2900}, {11025, 150, 500, 1000, 2500},
    {8000, 100, 700, 1380, 2500},  {8000, 200, 400, 1800, 2600},
};

TEST(KlattFormants, RenderedVowelsMeasureAsTheirTargets) {
    for (const Vowel& v : kVowels) {
        VowelSpec spec;
        spec.rate = v.rate;
        spec.f0Tenths = v.f0 * 10;
        spec.formants[0] = v.f1;
        spec.formants[1] = v.f2;
        spec.formants[2] = v.f3;
        std::vector<int32_t> words;
        ASSERT_TRUE(renderVowel(spec, words));
        // A 5 ms frame is 55.125 samples at 11025 Hz, cut to 55, and 40 at 8000 Hz, so a hundred
        // frames give 5500 or 4000 words.
        ASSERT_EQ(words.size(), static_cast<size_t>(v.rate == 11025 ? 100 * 55 : 100 * 40));
        expectMeasuresAs(std::vector<double>(words.begin(), words.end()), v);
    }
}

// Noise measures as aperiodic, a silent or too short range as 0.
TEST(KlattFormants, NoiseIsNotPeriodic) {
    std::vector<double> noise(2000);
    uint32_t seed = 12345;
    for (double& s : noise) {
        // A fixed seed and wrapping unsigned arithmetic repeat the same noise in each run; bits 16
        // to 30 give 0 to 32767, which the subtraction centres to -16384 to 16383.
        seed = seed * 1103515245u + 12345u;
        s = static_cast<double>((seed >> 16) & 0x7fff) - 16384.0;
    }
    EXPECT_LT(measurePeriodicity(noise, 11025, 0, 2000, 70, 300), 0.3);
    EXPECT_EQ(measurePeriodicity(std::vector<double>(500, 0.0), 11025, 0, 500, 70, 300), 0.0);
    EXPECT_EQ(measurePeriodicity(noise, 11025, 100, 100, 70, 300), 0.0);
}

std::string tempPath(const char* name) { return testsupport::testDir() + "/" + name; }

// The exit code; both output streams go to output.
int runTool(const std::vector<std::string>& args, std::string& output) {
    testsupport::RunOptions opt;
    // The tool prints its errors and usage text to stderr, so without the merge the searches for
    // messages in the output would find nothing.
    opt.stderrToStdout = true;
    const testsupport::RunResult r = testsupport::runProgram(testsupport::binPath("klattwav"), args, opt);
    output = r.out;
    return r.code;
}

TEST(KlattWavTool, WritesAMeasurableVowel) {
    const std::string path = tempPath("a.wav");
    std::string out;
    ASSERT_EQ(runTool({path, "rate=11025", "f0=100", "f1=700", "f2=1380", "f3=2500", "ms=500"}, out), 0) << out;
    // 500 ms would be 5512 samples, but whole 55-sample frames give 100 * 55 = 5500.
    EXPECT_EQ(out, "5500 samples at 11025 Hz, 0 clipped\n");
    std::vector<int16_t> pcm;
    int32_t rate = 0;
    std::string error;
    ASSERT_TRUE(wavRead(path, pcm, rate, error)) << error;
    EXPECT_EQ(rate, 11025);
    ASSERT_EQ(pcm.size(), 5500u);
    expectMeasuresAs(std::vector<double>(pcm.begin(), pcm.end()), {11025, 100, 700, 1380, 2500});
}

TEST(KlattWavTool, RefusesBadArgumentsAndUnwritablePaths) {
    const std::string dir = tempPath("");
    // Code 2 marks a rejected argument and 1 a failed write. Rate 9000 passes the tool's range
    // check and fails its test for the two supported rates, while 16000 fails the range check
    // itself.
    const struct {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{}, 2, "usage: klattwav"},
        {{dir + "x.wav", "rate=16000"}, 2, "bad argument: rate=16000"},
        {{dir + "x.wav", "rate=9000"}, 2, "bad argument: rate=9000"},
        {{dir + "x.wav", "f1=abc"}, 2, "bad argument: f1=abc"},
        {{dir + "x.wav", "ms=0"}, 2, "bad argument: ms=0"},
        {{dir + "x.wav", "volume=3"}, 2, "bad argument: volume=3"},
        {{dir + "missing/dir/x.wav"}, 1, "cannot write"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(runTool(c.args, out), c.code) << c.message;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.message << ": " << out;
    }
}

}  // namespace
