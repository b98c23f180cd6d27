// Device information and capability queries through libaudlink.so.
#include "audio/tests/audlinkclient.h"

#include <cstring>

namespace audlink {

namespace {

// The queries below run without openLayer, so they need neither dilOpen nor a completion thread.
class audioCaps : public AudLinkTest {};

TEST_F(audioCaps, FullMaskIsTrimmedAndEveryFormatIsReported) {
    useScenario("in 0 channels=2 formats=0xFFF\naccept 8000 16000");
    DilDevCaps caps{};
    uint32_t mask = 0x1F;
    EXPECT_EQ(a.dilQueryDevCaps(0, DIL_TYPE_RECORD, &mask, &caps), DIL_OK);
    // The mask is also an output: the asked 0x1F comes back without the bits 0x06.
    EXPECT_EQ(mask, 0x19u);
    EXPECT_EQ(caps.support, 1u);
    EXPECT_EQ(caps.channels, 2u);
    // All twenty bits: 4 to 15 stand for the driver's twelve format flags, the others for the 8000
    // and 16000 Hz formats found by query opens.
    EXPECT_EQ(caps.formats, 0xFFFFFu);
    // Exactly one matching line means that this format was probed once, without a repeat.
    EXPECT_TRUE(logMatching("waveInOpen id=0 tag=1 rate=8000 bits=16 ch=1 query").size() == 1);
}

TEST_F(audioCaps, EachDriverFlagSetsItsFormatBit) {
    // The bits do not follow flag order: with flags numbered from 0, flag i belongs to bit (i xor
    // 2) + 4, so 0x001 gives bit 6 and 0x004 gives bit 4.
    const struct {
        uint32_t flag, bit;
    } cases[] = {
        {0x001, 1u << 6}, {0x002, 1u << 7}, {0x004, 1u << 4},  {0x008, 1u << 5},  {0x010, 1u << 10}, {0x020, 1u << 11},
        {0x040, 1u << 8}, {0x080, 1u << 9}, {0x100, 1u << 14}, {0x200, 1u << 15}, {0x400, 1u << 12}, {0x800, 1u << 13},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.flag);
        // An accept line without rates makes the probes fail, so only the driver flag can set a
        // bit.
        useScenario("accept\nout 0 formats=" + std::to_string(k.flag));
        DilDevCaps caps{};
        uint32_t mask = DIL_CAPS_FORMATS;
        EXPECT_EQ(a.dilQueryDevCaps(0, DIL_TYPE_PLAYBACK, &mask, &caps), DIL_OK);
        EXPECT_EQ(caps.formats, k.bit);
    }
}

TEST_F(audioCaps, ProbesFollowWhatTheDriverAccepts) {
    // formats=0 takes the driver flags out, so each expected value comes from probes alone. A
    // one-channel device yields only the mono bits, 0x5.
    const struct {
        const char* scenario;
        uint32_t formats;
    } cases[] = {
        {"accept 8000\nin 0 channels=1 formats=0", 0x5},       // 8000 Hz mono, 16 and 8 bits
        {"accept 16000\nin 0 channels=2 formats=0", 0xF0000},  // 16000 Hz, all four
        {"accept\nin 0 formats=0", 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.scenario);
        useScenario(k.scenario);
        DilDevCaps caps{};
        uint32_t mask = DIL_CAPS_FORMATS;
        EXPECT_EQ(a.dilQueryDevCaps(0, DIL_TYPE_RECORD, &mask, &caps), DIL_OK);
        EXPECT_EQ(caps.formats, k.formats);
    }
}

TEST_F(audioCaps, UnaskedFieldsStayAndFailuresAreReported) {
    useScenario("in 0 channels=1");
    DilDevCaps caps{};
    // Three different marks, so a field written without being asked for shows up.
    caps.channels = 77;
    caps.formats = 88;
    caps.support = 99;
    uint32_t mask = 0;
    EXPECT_EQ(a.dilQueryDevCaps(0, DIL_TYPE_RECORD, &mask, &caps), DIL_OK);
    EXPECT_EQ(caps.channels, 77u);
    EXPECT_EQ(caps.formats, 88u);
    EXPECT_EQ(caps.support, 99u);

    mask = DIL_CAPS_CHANNELS;
    EXPECT_EQ(a.dilQueryDevCaps(0, 3, &mask, &caps), DIL_ERR_BAD_TYPE);
    EXPECT_EQ(caps.channels, 0u) << "another type counts as no channels";
    mask = DIL_CAPS_CHANNELS;
    EXPECT_EQ(a.dilQueryDevCaps(5, DIL_TYPE_RECORD, &mask, &caps), DIL_ERR_NO_DEVICE);
    EXPECT_EQ(a.dilQueryDevCaps(0, DIL_TYPE_RECORD, nullptr, &caps), DIL_ERR_NULL_POINTER);

    useScenario("fault waveInGetDevCaps 1");
    mask = DIL_CAPS_CHANNELS;
    EXPECT_EQ(a.dilQueryDevCaps(0, DIL_TYPE_RECORD, &mask, &caps), DIL_ERR_SYSTEM);
}

TEST_F(audioCaps, DeviceInformationByMask) {
    // The 32nd character is an X, so a name cut one place too late would be noticed.
    const std::string name31(31, 'n'), name32 = std::string(31, 'm') + "X";
    const struct {
        const char* what;
        std::string name;
        std::string expected;
    } names[] = {
        {"31 characters", name31, name31}, {"32 characters", name32, name32.substr(0, 31)}, {"short", "Sim", "Sim"}};
    for (const auto& k : names) {
        SCOPED_TRACE(k.what);
        useScenario("out 0 mid=7 version=0x0502 name=\"" + k.name + "\"");
        DilDevInfo info;
        // With a nonzero fill, a field the call leaves alone still reads 0x5A5A5A5A afterwards.
        std::memset(&info, 0x5A, sizeof info);
        uint32_t mask = 0xFFFF;
        EXPECT_EQ(a.dilQueryDevInfo(0, DIL_TYPE_PLAYBACK, &mask, &info), DIL_OK);
        // The bits 0x1B40 are taken off, so 0xFFFF comes back as 0xE4BF.
        EXPECT_EQ(mask, 0xFFFFu & ~0x1B40u);
        EXPECT_EQ(info.manufacturerId, 7u);
        EXPECT_EQ(info.driverVersion, 0x0502u);
        EXPECT_EQ(std::string(info.productName), k.expected);
        EXPECT_EQ(info.unused1, 0x5A5A5A5Au) << "fields not provided are not filled";
    }
    DilDevInfo info;
    std::memset(&info, 0, sizeof info);
    uint32_t mask = DIL_INFO_MANUFACTURER;
    EXPECT_EQ(a.dilQueryDevInfo(0, DIL_TYPE_PLAYBACK, &mask, &info), DIL_OK);
    // The scenario of the last loop pass is still loaded, which is where the 7 comes from; the
    // zero fill shows that version and name were not written.
    EXPECT_EQ(info.manufacturerId, 7u);
    EXPECT_EQ(info.driverVersion, 0u);
    EXPECT_EQ(info.productName[0], 0);
    EXPECT_EQ(a.dilQueryDevInfo(0, 0, &mask, &info), DIL_ERR_BAD_TYPE);
    EXPECT_EQ(a.dilQueryDevInfo(3, DIL_TYPE_RECORD, &mask, &info), DIL_ERR_NO_DEVICE);
    EXPECT_EQ(a.dilQueryDevInfo(0, DIL_TYPE_RECORD, &mask, nullptr), DIL_ERR_NULL_POINTER);
}

}  // namespace

}  // namespace audlink
