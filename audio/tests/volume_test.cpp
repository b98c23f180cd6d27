// Volume, mute and automatic gain control through libaudlink.so, checked
// against the raw values the simulated card logs.
#include "audio/tests/audlinkclient.h"

#include <cstdlib>

namespace audlink {

namespace {

// Sets volume, mute and gain state and compares what the layer reports with the raw 16-bit values
// the card logs. A percent becomes a raw value by percent × 65535 / 100, cut to an integer; the
// way back rounds up, which makes each whole percent survive the round trip. Channel 0 means the
// whole device, and single channels count from 1. The helpers below assert success themselves, so
// tests of refused calls use the library functions directly. Tests that need a raw wave-in handle
// take it from the log after opening a record device.
class audioVolume : public AudLinkTest {
protected:
    // Gives the newest matching log line, or an empty string if there is none, so a comparison
    // fails cleanly instead of reading from an empty list.
    std::string last(const std::string& prefix) const {
        auto lines = logMatching(prefix);
        return lines.empty() ? "" : lines.back();
    }
    // The wave-in handle behind the last opened record device.
    uint32_t waveInHandle() const {
        // Skips the three characters of " h=" and lets strtoul stop at the first non-digit.
        // Without a logged handle the result is 0, the null handle, so a test that relies on it
        // should check for 0 first.
        std::string line = last("waveInOpen");
        auto at = line.find(" h=");
        return at == std::string::npos ? 0 : static_cast<uint32_t>(std::strtoul(line.c_str() + at + 3, nullptr, 10));
    }
    int32_t get(DilDevice* d, uint32_t channel) {
        // -99 is no percent, so a get that succeeds without writing would show up in the caller's
        // comparison.
        int32_t p = -99;
        EXPECT_EQ(a.dilGetVolume(d, channel, &p), DIL_OK);
        return p;
    }
    // The percent comes by value because the library wants a pointer; the copy gives it an address
    // to point to.
    void set(DilDevice* d, uint32_t channel, int32_t p) { EXPECT_EQ(a.dilSetVolume(d, channel, &p), DIL_OK); }
    void mute(DilDevice* d, uint32_t on) { EXPECT_EQ(a.dilSetMute(d, &on), DIL_OK); }
};

TEST_F(audioVolume, EveryPercentReadsBackAsItself) {
    useScenario("topology single");
    openLayer();
    Collector c;
    DilDevice* rec = openDevice(DIL_TYPE_RECORD, kMono16k11, c);
    DilDevice* play = openDevice(DIL_TYPE_PLAYBACK, kStereo16k11, c);
    ASSERT_TRUE(rec && play);
    // 37 percent is 24247.95, stored as 24247. That converts back to 36.9986, which rounds up to
    // 37; cutting it off would give 36.
    for (int32_t p = 0; p <= 100; ++p) {
        set(rec, 0, p);
        set(play, 0, p);
        EXPECT_EQ(get(rec, 0), p);
        EXPECT_EQ(get(play, 0), p);
    }
    set(play, 0, 37);
    // 24247 is 0x5EB7. Playback packs both channels into one 32-bit word, so the value appears
    // twice.
    EXPECT_EQ(last("waveOutSetVolume"), "waveOutSetVolume id=0 value=0x5EB75EB7 -> 0");  // 24247 each
    set(rec, 0, 37);
    EXPECT_EQ(last("mixerSetControlDetails"),
              "mixerSetControlDetails control=0x00000200 source=Microphone values=24247 -> 0");
    EXPECT_EQ(a.dilDevClose(rec), DIL_OK);
    EXPECT_EQ(a.dilDevClose(play), DIL_OK);
}

TEST_F(audioVolume, DeviceValuesConvertToPercentWithRounding) {
    const struct {
        uint32_t raw;
        // The rows pin down rounding up: 13107 is exactly 20 percent, while 13108 is 20.0015 and
        // already reads as 21. In the same way 1 reads as 1 percent, and only 0 reads as 0.
        int32_t percent;
    } cases[] = {{0, 0}, {1, 1}, {13107, 20}, {13108, 21}, {32767, 50}, {65534, 100}, {65535, 100}};
    openLayer();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.raw);
        // The source starts at the raw value under test, and the device is opened afterwards so
        // that the layer reads it from the card and not from an earlier set.
        useScenario("topology single\nsource 0 volume=" + std::to_string(k.raw));
        Collector c;
        DilDevice* d = openDevice(DIL_TYPE_RECORD, kMono16k11, c);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(get(d, 0), k.percent);
        EXPECT_EQ(a.dilDevClose(d), DIL_OK);
    }
}

TEST_F(audioVolume, MutingStereoPlaybackKeepsTheStoredVolume) {
    useScenario("");
    openLayer();
    Collector c;
    DilDevice* d = openDevice(DIL_TYPE_PLAYBACK, kStereo16k11, c);
    ASSERT_NE(d, nullptr);
    set(d, 0, 60);
    // 60 percent is 39321, or 0x9999, in each half of the word.
    EXPECT_EQ(last("waveOutSetVolume"), "waveOutSetVolume id=0 value=0x99999999 -> 0");
    mute(d, 1);
    EXPECT_EQ(last("waveOutSetVolume"), "waveOutSetVolume id=0 value=0x00000000 -> 0");
    // The device now holds 0, so an answer of 60 can only come from the stored volume.
    EXPECT_EQ(get(d, 0), 60);
    EXPECT_EQ(get(d, 2), 60);
    uint32_t muted = 0;
    EXPECT_EQ(a.dilGetMute(d, &muted), DIL_OK);
    EXPECT_EQ(muted, 1u);
    // Comparing the number of logged writes is the way to show that a call did nothing; the last
    // line alone would look the same after a repeated write.
    size_t writes = logMatching("waveOutSetVolume").size();
    mute(d, 1);  // already muted: nothing happens
    EXPECT_EQ(logMatching("waveOutSetVolume").size(), writes);
    mute(d, 0);
    EXPECT_EQ(last("waveOutSetVolume"), "waveOutSetVolume id=0 value=0x99999999 -> 0");
    EXPECT_EQ(get(d, 1), 60);

    // A volume set while muted is only stored, and applied on unmuting.
    mute(d, 1);
    // Counted again, because the unmute and the new mute have added writes since the first count.
    writes = logMatching("waveOutSetVolume").size();
    set(d, 0, 45);
    EXPECT_EQ(logMatching("waveOutSetVolume").size(), writes);
    EXPECT_EQ(get(d, 0), 45);
    mute(d, 0);
    // 45 percent is 29490.75, cut to 29490 or 0x7332. Unmuting applies the volume set in the
    // meantime, not the 60 from before the mute.
    EXPECT_EQ(last("waveOutSetVolume"), "waveOutSetVolume id=0 value=0x73327332 -> 0");  // 29490 each
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
}

TEST_F(audioVolume, PlaybackChannelsAreTheHalvesOfTheDeviceWord) {
    useScenario("");
    openLayer();
    Collector c;
    DilDevice* d = openDevice(DIL_TYPE_PLAYBACK, kStereo16k11, c);
    ASSERT_NE(d, nullptr);
    set(d, 0, 100);
    set(d, 2, 60);
    // Channel 2 is the high half and channel 1 the low half: 60 percent above, the earlier 100
    // percent or 0xFFFF below.
    EXPECT_EQ(last("waveOutSetVolume"), "waveOutSetVolume id=0 value=0x9999FFFF -> 0");
    set(d, 1, 0);
    EXPECT_EQ(last("waveOutSetVolume"), "waveOutSetVolume id=0 value=0x99990000 -> 0");
    // Channel 0 reads as the mean of both channels, here (0 + 60) / 2 = 30.
    EXPECT_EQ(get(d, 0), 30);
    int32_t p = 50;
    EXPECT_EQ(a.dilSetVolume(d, 3, &p), DIL_ERR_CHANNEL);
    EXPECT_EQ(a.dilGetVolume(d, 3, &p), DIL_ERR_CHANNEL);
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
}

TEST_F(audioVolume, ChannelCountFollowsFormatAndDriver) {
    const struct {
        const char* scenario;
        uint32_t type;
        AudioFormat format;
        uint32_t channels;
    } cases[] = {
        {"", DIL_TYPE_PLAYBACK, kStereo16k11, 2},
        {"", DIL_TYPE_PLAYBACK, kMono16k11, 1},  // mono ignores separate volumes
        {"out 0 lrvolume=0", DIL_TYPE_PLAYBACK, kStereo16k11, 1},
        {"topology stereo", DIL_TYPE_RECORD, kStereo16k11, 2},
        {"topology stereo", DIL_TYPE_RECORD, kMono16k11, 1},
        {"topology mux", DIL_TYPE_RECORD, kStereo16k11, 1},  // the microphone is mono
    };
    openLayer();
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.scenario) + " type " + std::to_string(k.type));
        useScenario(k.scenario);
        Collector c;
        DilDevice* d = openDevice(k.type, k.format, c);
        ASSERT_NE(d, nullptr);
        int32_t p = 0;
        // The count is probed from both sides: the highest expected channel must work and the next
        // one must be refused.
        EXPECT_EQ(a.dilGetVolume(d, k.channels, &p), DIL_OK);
        EXPECT_EQ(a.dilGetVolume(d, k.channels + 1, &p), DIL_ERR_CHANNEL);
        EXPECT_EQ(a.dilDevClose(d), DIL_OK);
    }
}

TEST_F(audioVolume, StereoRecordSourceMeanOfFortyAndSixtyOneIsFifty) {
    useScenario("topology stereo\nsource 0 volume=26214,39976");
    openLayer();
    Collector c;
    DilDevice* d = openDevice(DIL_TYPE_RECORD, kStereo16k11, c);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(get(d, 1), 40);
    EXPECT_EQ(get(d, 2), 61);
    // The mean is taken from the percents: (40 + 61) / 2 = 50.5, cut to 50. Averaging the raw
    // values would give 33095, or 50.4997 percent, which rounds up to 51.
    EXPECT_EQ(get(d, 0), 50);
    set(d, 1, 20);  // one channel: the other is read and written back unchanged
    // 20 percent is 13107. The raw 39976 of the second channel must come back exactly, without a
    // detour through percent that would turn it into 39976.35 and rely on the cut.
    EXPECT_EQ(last("mixerSetControlDetails"),
              "mixerSetControlDetails control=0x00000200 source=Line In values=13107,39976 -> 0");
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
}

TEST_F(audioVolume, RecordMuteWritesZeroAndRestoresTheStoredPercent) {
    useScenario("topology single");
    openLayer();
    Collector c;
    DilDevice* d = openDevice(DIL_TYPE_RECORD, kMono16k11, c);
    ASSERT_NE(d, nullptr);
    set(d, 0, 70);
    mute(d, 1);
    EXPECT_EQ(last("mixerSetControlDetails"),
              "mixerSetControlDetails control=0x00000200 source=Microphone values=0 -> 0");
    // The control is at 0 now, so 70 is the stored percent.
    EXPECT_EQ(get(d, 0), 70);
    mute(d, 0);
    // 70 percent is 45874.5, cut to 45874; unmuting writes the value that the first set wrote.
    EXPECT_EQ(last("mixerSetControlDetails"),
              "mixerSetControlDetails control=0x00000200 source=Microphone values=45874 -> 0");
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
}

TEST_F(audioVolume, SelectedSourceDecidesWhichControlIsUsed) {
    const struct {
        const char* scenario;
        const char* source;
    } cases[] = {
        {"topology mux", "Microphone"},
        {"topology mux\nselect \"Line In\"", "Line In"},
        {"topology single", "Microphone"},
        {"topology single\nspeakers 0", "Microphone"},
        {"topology stereo", "Line In"},
        {"topology disagree", "Line In"},  // the last list control wins
        {"topology mux\nlist 0 uniform=0", "Microphone"},
    };
    openLayer();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.scenario);
        useScenario(k.scenario);
        Collector c;
        DilDevice* d = openDevice(DIL_TYPE_RECORD, kMono16k11, c);
        ASSERT_NE(d, nullptr);
        set(d, 0, 50);
        // The set above guarantees a log line to look at. The space after the name keeps a source
        // whose name merely begins the same way from matching.
        EXPECT_NE(last("mixerSetControlDetails").find(std::string("source=") + k.source + " "), std::string::npos)
            << last("mixerSetControlDetails");
        EXPECT_EQ(a.dilDevClose(d), DIL_OK);
    }
}

TEST_F(audioVolume, PercentsOutsideTheRangeAreRefusedBeforeAnyWrite) {
    useScenario("topology single");
    openLayer();
    Collector c;
    DilDevice* rec = openDevice(DIL_TYPE_RECORD, kMono16k11, c);
    DilDevice* play = openDevice(DIL_TYPE_PLAYBACK, kStereo16k11, c);
    ASSERT_TRUE(rec && play);
    // Taken from the log because the layer does not hand out the handle. It must not be 0, or the
    // two handle-based calls below would fail for want of a device and not because of the percent.
    const uint32_t h = waveInHandle();
    ASSERT_NE(h, 0u);
    // Counts writes to both directions together, so that one comparison after the loop shows that
    // none of the refused sets reached a driver.
    size_t writes = logMatching("mixerSetControlDetails").size() + logMatching("waveOutSetVolume").size();
    const struct {
        int32_t percent;
        FacilityCode code;
    } cases[] = {{-1, DIL_ERR_VOLUME_NEGATIVE},
                 {101, DIL_ERR_VOLUME_ABOVE_100},
                 {32768, DIL_ERR_VOLUME_ABOVE_100},
                 {INT32_MIN, DIL_ERR_VOLUME_NEGATIVE}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.percent);
        EXPECT_EQ(a.dilSetVolume(rec, 0, &k.percent), k.code);
        EXPECT_EQ(a.dilSetVolume(play, 1, &k.percent), k.code);
        EXPECT_EQ(a.jvqPuxAudioSetMicVol(h, k.percent), k.code);
        EXPECT_EQ(a.jvqPuxAudioSetMicVolChan(h, k.percent, 1), k.code);
    }
    EXPECT_EQ(logMatching("mixerSetControlDetails").size() + logMatching("waveOutSetVolume").size(), writes);
    EXPECT_EQ(a.dilDevClose(rec), DIL_OK);
    EXPECT_EQ(a.dilDevClose(play), DIL_OK);
}

TEST_F(audioVolume, WaveInExportsOnAHandle) {
    useScenario("topology stereo");
    openLayer();
    Collector c;
    DilDevice* d = openDevice(DIL_TYPE_RECORD, kStereo16k11, c);
    ASSERT_NE(d, nullptr);
    const uint32_t h = waveInHandle();
    uint32_t channels = 0;
    EXPECT_EQ(a.jvqPuxAudioInit(h), DIL_OK);
    EXPECT_EQ(a.jvqPuxAudioInitChan(h, &channels), DIL_OK);
    EXPECT_EQ(channels, 2u);
    // Without a channel the call sets both, so after channel 2 is changed to 30, channel 1 must
    // still read 80.
    EXPECT_EQ(a.jvqPuxAudioSetMicVol(h, 80), DIL_OK);
    EXPECT_EQ(a.jvqPuxAudioSetMicVolChan(h, 30, 2), DIL_OK);
    int32_t p = 0;
    EXPECT_EQ(a.jvqPuxAudioGetMicVolChan(h, &p, 1), DIL_OK);
    EXPECT_EQ(p, 80);
    EXPECT_EQ(a.jvqPuxAudioGetMicVolChan(h, &p, 2), DIL_OK);
    EXPECT_EQ(p, 30);
    EXPECT_EQ(a.jvqPuxAudioSetMicVolChan(h, 30, 3), DIL_ERR_CHANNEL);
    EXPECT_EQ(a.jvqPuxAudioGetMicVolChan(h, &p, 3), DIL_ERR_CHANNEL);
    // Preset to 7 so that the 0 read afterwards is known to have been written by the call. It is
    // preset again for the second query, which succeeds even with handle 0.
    uint32_t state = 7;
    EXPECT_EQ(a.jvqPuxAudioGetAGCState(h, &state), DIL_OK);
    EXPECT_EQ(state, 0u);
    state = 7;
    EXPECT_EQ(a.jvqPuxAudioGetAGCState(0, &state), DIL_OK);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(a.jvqPuxAudioSetAGCState(h, 1), DIL_OK);
    EXPECT_EQ(a.jvqPuxAudioUninit(h), DIL_OK);
    // h is kept after the close on purpose: the same number that worked above must now be refused.
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
    // The handle is closed now: the mixer lookup fails.
    EXPECT_EQ(a.jvqPuxAudioInit(h), DIL_ERR_SYSTEM);
}

TEST_F(audioVolume, NullHandlesAndPointers) {
    useScenario("topology single");
    openLayer();
    // 0 is a valid percent, so the null device is the only thing wrong with the calls that use p.
    int32_t p = 0;
    uint32_t n = 0;
    EXPECT_EQ(a.jvqPuxAudioSetMicVol(0, 10), DIL_ERR_NO_DEVICE);
    EXPECT_EQ(a.jvqPuxAudioGetMicVol(0, &p), DIL_ERR_NO_DEVICE);
    EXPECT_EQ(a.jvqPuxAudioSetMicVolChan(0, 10, 1), DIL_ERR_NO_DEVICE);
    EXPECT_EQ(a.jvqPuxAudioGetMicVolChan(0, &p, 1), DIL_ERR_NO_DEVICE);
    EXPECT_EQ(a.jvqPuxAudioInit(0), DIL_ERR_SYSTEM);  // no null test: the mixer lookup fails
    EXPECT_EQ(a.jvqPuxAudioInitChan(0, &n), DIL_ERR_SYSTEM);
    EXPECT_EQ(a.dilSetVolume(nullptr, 0, &p), DIL_ERR_NO_DEVICE);
    EXPECT_EQ(a.dilGetVolume(nullptr, 0, &p), DIL_ERR_NO_DEVICE);
    EXPECT_EQ(a.dilGetMute(nullptr, &n), DIL_ERR_NO_DEVICE);
    EXPECT_EQ(a.dilSetMute(nullptr, &n), DIL_ERR_NO_DEVICE);
    // The null-handle checks above need no device; the null-pointer checks from here on need a
    // real one, or the missing device would be reported first.
    Collector c;
    DilDevice* d = openDevice(DIL_TYPE_RECORD, kMono16k11, c);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(a.dilSetVolume(d, 0, nullptr), DIL_ERR_NULL_POINTER);
    EXPECT_EQ(a.dilGetMute(d, nullptr), DIL_ERR_NULL_POINTER);
    EXPECT_EQ(a.dilSetMute(d, nullptr), DIL_ERR_NULL_POINTER);
    EXPECT_EQ(a.dilGetVolume(d, 0, nullptr), DIL_OK) << "reads without reporting";
    // Unlike dilGetVolume, which accepts a null result pointer, the handle-based getter refuses
    // it.
    EXPECT_EQ(a.jvqPuxAudioGetMicVol(waveInHandle(), nullptr), DIL_ERR_NULL_POINTER);
    EXPECT_EQ(a.jvqPuxAudioGetAGCState(waveInHandle(), nullptr), DIL_ERR_NULL_POINTER);
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
}

TEST_F(audioVolume, FailuresAreReportedAndLeaveTheMuteStateAlone) {
    openLayer();
    {
        SCOPED_TRACE("first of two channels fails: the second is still written, the set fails");
        // after=2 lets the two channel writes of the first set pass, and times=1 fails just the
        // third write, which is channel 1 of the second set.
        useScenario("fault waveOutSetVolume 1 after=2 times=1");
        Collector c;
        DilDevice* d = openDevice(DIL_TYPE_PLAYBACK, kStereo16k11, c);
        ASSERT_NE(d, nullptr);
        set(d, 0, 60);  // the first write succeeds, channel 1 of the next set fails
        int32_t p = 20;
        EXPECT_EQ(a.dilSetVolume(d, 0, &p), DIL_ERR_SYSTEM);
        // The high half holds the new 20 percent, 0x3333, and the low half still the old 60
        // percent, 0x9999. A failed set can thus leave the channels at different volumes.
        EXPECT_EQ(last("waveOutSetVolume"), "waveOutSetVolume id=0 value=0x33339999 -> 0");
        EXPECT_EQ(a.dilDevClose(d), DIL_OK);
    }
    {
        SCOPED_TRACE("a failed mute write leaves the device unmuted");
        useScenario("topology single\nfault mixerSetControlDetails 1");
        Collector c;
        DilDevice* d = openDevice(DIL_TYPE_RECORD, kMono16k11, c);
        ASSERT_NE(d, nullptr);
        // 9 is neither muted nor unmuted, so the 0 below has to come from the call.
        uint32_t on = 1, muted = 9;
        // The mute state may change only after the write has succeeded; otherwise the layer would
        // report a silent device that is still audible.
        EXPECT_EQ(a.dilSetMute(d, &on), DIL_ERR_SYSTEM);
        EXPECT_EQ(a.dilGetMute(d, &muted), DIL_OK);
        EXPECT_EQ(muted, 0u);
        EXPECT_EQ(a.dilDevClose(d), DIL_OK);
    }
    {
        SCOPED_TRACE("a failed read fails the get and the mute");
        useScenario("fault waveOutGetVolume 7");
        Collector c;
        DilDevice* d = openDevice(DIL_TYPE_PLAYBACK, kStereo16k11, c);
        ASSERT_NE(d, nullptr);
        int32_t p = -5;
        uint32_t on = 1;
        // The driver's code 7 surfaces as DIL_ERR_NO_MEMORY, and the caller's value stays at -5
        // because nothing was read.
        EXPECT_EQ(a.dilGetVolume(d, 0, &p), DIL_ERR_NO_MEMORY);
        EXPECT_EQ(p, -5);
        // Muting depends on the same volume read, so the read error is what it returns.
        EXPECT_EQ(a.dilSetMute(d, &on), DIL_ERR_NO_MEMORY);
        EXPECT_EQ(a.dilDevClose(d), DIL_OK);
    }
}

}  // namespace

}  // namespace audlink
