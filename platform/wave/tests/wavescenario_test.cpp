// The scenario file named by PK_WAVE_SCENARIO. The card reads the
// environment once per process, so each case runs in a child.
#include "platform/wave/wave.h"
#include "platform/wave/wavesim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "testsupport/tempdir.h"

namespace {

std::string scenarioPath(const char* name) { return testsupport::testDir() + "/" + name; }

// In the child: loads the scenario and exits with the number of recording
// devices, or 100 plus it when the mixer is present.
[[noreturn]] void probeCard(const std::string& path) {
    ::setenv("PK_WAVE_SCENARIO", path.c_str(), 1);
    uint32_t devices = pkWaveInGetNumDevs();
    bool hasMixer = pkMixerGetDevCaps(0, nullptr) != PK_MMSYSERR_BADDEVICEID;
    std::fflush(stderr);
    std::_Exit(static_cast<int>(devices) + (hasMixer ? 100 : 0));
}

TEST(audioWaveScenario, FileThatCannotBeUsedLeavesNoCardAndSaysWhy) {
    std::string good = scenarioPath("good.scn"), bad = scenarioPath("bad.scn");
    std::ofstream(good) << "wavein 3\n";
    std::ofstream(bad) << "wavein 2\nwavien 1\n";
    std::string missing = scenarioPath("absent.scn");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(probeCard(good), ::testing::ExitedWithCode(103), "^$");
    EXPECT_EXIT(probeCard(bad), ::testing::ExitedWithCode(0),
                "scenario error: .*bad\\.scn: line 2: unknown statement wavien");
    EXPECT_EXIT(probeCard(missing), ::testing::ExitedWithCode(0), "scenario error: .*absent\\.scn: cannot be read");
}

}  // namespace
