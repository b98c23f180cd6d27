// The simulated mixer and the recorded signal, driven in-process.
#include "platform/wave/wave.h"
#include "platform/wave/wavesim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace pk;

namespace {

// Tests the mixer controls and the signal they shape by recording through device 0. The callback
// counts finished buffers in an atomic, as it runs on the driver thread. The fixture opens the
// device, finds controls through its handle, sets volumes and reduces one recorded buffer to its
// peak. Scenarios that record set a limit equal to that buffer, so a stop always returns it full.
// A scenario is configured before the device opens, and a test that changes it closes the device
// and clears the handle first.
void onMessage(PkWaveHandle, uint32_t message, uintptr_t instance, uintptr_t, uintptr_t) {
    if (message == PK_WIM_DATA) ++*reinterpret_cast<std::atomic<int>*>(instance);
}

class audioWaveMixer : public ::testing::Test {
protected:
    void configure(const std::string& text) {
        PkWaveSimScenario sc;
        std::string error;
        ASSERT_TRUE(pkWaveSimParse(text, sc, error)) << error;
        ASSERT_TRUE(pkWaveSimConfigure(sc));
    }
    void open(uint16_t channels = 1) {
        PkWaveFormat f{PK_WAVE_FORMAT_PCM, channels, 11025, 0, static_cast<uint16_t>(2 * channels), 16, 0};
        // Filled in afterwards because it depends on the block size: 22050 bytes a second for
        // mono.
        f.avgBytesPerSec = 11025 * f.blockAlign;
        ASSERT_EQ(pkWaveInOpen(&h, 0, &f, &onMessage, reinterpret_cast<uintptr_t>(&done), PK_CALLBACK_FUNCTION), 0u);
    }
    // Closes whatever the test left open, also after a failed assertion. A test that closes the
    // device itself sets the handle to 0 so that it is not closed twice.
    void TearDown() override {
        if (h) {
            EXPECT_EQ(pkWaveInClose(h), 0u);
        }
    }
    // The query flag decides which of the arguments counts as the key; callers leave the others at
    // 0. The open wave-in handle stands for its mixer.
    PkMixerLine line(uint32_t query, uint32_t destination, uint32_t source = 0, uint32_t type = 0) {
        PkMixerLine l{};
        l.destination = destination;
        l.source = source;
        l.componentType = type;
        EXPECT_EQ(pkMixerGetLineInfo(h, &l, PK_MIXER_OBJECTF_HWAVEIN | query), 0u);
        return l;
    }
    // Asks for one control by type, so the line must have a volume control; otherwise the
    // expectation fails and the id stays 0.
    uint32_t volumeControl(const PkMixerLine& source) {
        PkMixerControl c{};
        PkMixerLineControls lc{source.lineId, PK_MIXERCONTROL_CONTROLTYPE_VOLUME, 1, sizeof c, &c};
        EXPECT_EQ(pkMixerGetLineControls(h, &lc, PK_MIXER_OBJECTF_HWAVEIN | PK_MIXER_GETLINECONTROLSF_ONEBYTYPE), 0u);
        return c.controlId;
    }
    // The number of values is passed as the channel count, which lets a test send a count that
    // does not fit the line.
    PkMmResult setVolume(uint32_t control, std::vector<uint32_t> values) {
        std::vector<PkMixerDetailsUnsigned> v;
        for (uint32_t x : values) v.push_back({x});
        PkMixerControlDetails d{control, static_cast<uint32_t>(v.size()), 0, sizeof(PkMixerDetailsUnsigned), v.data()};
        return pkMixerSetControlDetails(h, &d, PK_MIXER_OBJECTF_HWAVEIN);
    }
    // Peak of one recorded buffer of 1100 frames.
    int recordPeak(std::vector<int16_t>* samples = nullptr) {
        // 1100 mono frames of 2 bytes. They span exactly 100 periods of 11 samples, so every phase
        // of the tone occurs and the peak does not depend on where the recording starts.
        std::vector<char> data(2200);
        PkWaveHdr hdr{};
        hdr.data = data.data();
        hdr.bufferLength = 2200;
        // The counter runs on over several recordings in one test, so only its increase is
        // checked.
        int before = done;
        EXPECT_EQ(pkWaveInPrepareHeader(h, &hdr, sizeof hdr), 0u);
        EXPECT_EQ(pkWaveInAddBuffer(h, &hdr, sizeof hdr), 0u);
        EXPECT_EQ(pkWaveInStart(h), 0u);
        EXPECT_EQ(pkWaveInStop(h), 0u);  // the record limit makes the buffer full first
        EXPECT_EQ(done, before + 1);
        EXPECT_EQ(pkWaveInUnprepareHeader(h, &hdr, sizeof hdr), 0u);
        int peak = 0;
        for (size_t i = 0; i + 1 < data.size(); i += 2) {
            // Joins the little-endian bytes. The unsigned casts stop a low byte of 0x80 or more
            // from being sign-extended into the high one.
            int16_t s = static_cast<int16_t>(static_cast<uint8_t>(data[i]) | (static_cast<uint8_t>(data[i + 1]) << 8));
            if (samples) samples->push_back(s);
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        }
        return peak;
    }
    PkWaveHandle h = 0;
    // Its address is the callback's instance value, so it must live until the device is closed.
    std::atomic<int> done{0};
};

// Walks from the mixer to the wave-in destination, its list control and the sources behind it,
// then switches the selection.
TEST_F(audioWaveMixer, LinesAndControlsOfTheMultiplexerTopology) {
    configure("topology mux");
    open();
    uint32_t mixer = 9;
    ASSERT_EQ(pkMixerGetID(h, &mixer, PK_MIXER_OBJECTF_HWAVEIN), 0u);
    EXPECT_EQ(mixer, 0u);
    EXPECT_EQ(pkMixerGetID(0, &mixer, PK_MIXER_OBJECTF_HWAVEIN), PK_MMSYSERR_INVALHANDLE);
    PkMixerCaps caps{};
    ASSERT_EQ(pkMixerGetDevCaps(0, &caps), 0u);
    EXPECT_EQ(caps.destinations, 2u);
    EXPECT_EQ(line(PK_MIXER_GETLINEINFOF_DESTINATION, 0).componentType, PK_MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
    // Finds the wave-in destination by its type, without assuming its index; destination 0 is the
    // speakers.
    PkMixerLine dst = line(PK_MIXER_GETLINEINFOF_COMPONENTTYPE, 0, 0, PK_MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
    EXPECT_EQ(dst.destination, 1u);
    EXPECT_EQ(dst.connections, 2u);
    ASSERT_EQ(dst.controls, 1u);
    PkMixerLine line1 = line(PK_MIXER_GETLINEINFOF_SOURCE, 1, 1);
    EXPECT_STREQ(line1.name, "Line In");
    EXPECT_EQ(line1.channels, 2u);

    PkMixerControl mux{};
    PkMixerLineControls all{dst.lineId, 0, 1, sizeof mux, &mux};
    ASSERT_EQ(pkMixerGetLineControls(h, &all, PK_MIXER_OBJECTF_HWAVEIN | PK_MIXER_GETLINECONTROLSF_ALL), 0u);
    EXPECT_EQ(mux.controlType, PK_MIXERCONTROL_CONTROLTYPE_MUX);
    EXPECT_EQ(mux.multipleItems, 2u);
    PkMixerDetailsListText texts[2];
    PkMixerDetailsBoolean values[2];
    PkMixerControlDetails d{mux.controlId, 1, 2, sizeof texts[0], texts};
    ASSERT_EQ(pkMixerGetControlDetails(h, &d, PK_MIXER_OBJECTF_HWAVEIN | PK_MIXER_GETCONTROLDETAILSF_LISTTEXT), 0u);
    EXPECT_STREQ(texts[0].name, "Microphone");
    EXPECT_STREQ(texts[1].name, "Line In");
    // The same request is used again for the values: only the element size and the buffer change,
    // while control and item count stay.
    d.detailSize = sizeof values[0];
    d.details = values;
    ASSERT_EQ(pkMixerGetControlDetails(h, &d, PK_MIXER_OBJECTF_HWAVEIN | PK_MIXER_GETCONTROLDETAILSF_VALUE), 0u);
    EXPECT_EQ(values[0].value, 1);
    EXPECT_EQ(values[1].value, 0);
    // The list has two items, so a count of three is refused. The count is set back to 2 before
    // the write below.
    d.multipleItems = 3;
    EXPECT_EQ(pkMixerGetControlDetails(h, &d, PK_MIXER_OBJECTF_HWAVEIN), PK_MMSYSERR_INVALPARAM);
    // Selecting the line by the list control moves the recorded signal.
    values[0].value = 0;
    values[1].value = 1;
    d.multipleItems = 2;
    ASSERT_EQ(pkMixerSetControlDetails(h, &d, PK_MIXER_OBJECTF_HWAVEIN), 0u);
    ASSERT_EQ(setVolume(volumeControl(line1), {0}), 0u);
}

// Shows that each write is logged with its result, whether it succeeds or is refused.
TEST_F(audioWaveMixer, VolumeWritesAreCheckedQuantisedAndLogged) {
    configure("topology single\nquantise 5");
    open();
    PkMixerLine mic = line(PK_MIXER_GETLINEINFOF_SOURCE, 1, 0);
    uint32_t control = volumeControl(mic);
    pkWaveSimClearLog();
    EXPECT_EQ(setVolume(control, {70000}), PK_MIXERR_INVALVALUE);
    // Five steps over 0 to 65535 lie 16383.75 apart. 30000 is nearest to the third level, 32767.5,
    // which is stored as 32768.
    EXPECT_EQ(setVolume(control, {30000}), 0u);
    EXPECT_EQ(pkWaveSimSourceVolume(0, 0), 32768u) << "nearest of 5 steps";
    EXPECT_EQ(setVolume(control, {1, 2}), PK_MMSYSERR_INVALPARAM) << "the microphone is mono";
    auto log = pkWaveSimLog();
    // Two refused writes and one successful one. The logged value is the requested 30000, not the
    // quantised one.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "mixerSetControlDetails control=0x00000200 source=Microphone values=70000 -> 1026");
    EXPECT_EQ(log[1], "mixerSetControlDetails control=0x00000200 source=Microphone values=30000 -> 0");
}

// Moves the volume down and up and compares the recorded peak with the curve, less 2000 whenever
// the last change went up.
TEST_F(audioWaveMixer, SignalAmplitudeFollowsCurveAndHysteresis) {
    configure(
        "speed fast\nrecord-limit 1100\ntopology single\n"
        "source 0 curve=0:0,50:10000,100:30000 hysteresis=2000 volume=65535");
    open();
    uint32_t control = volumeControl(line(PK_MIXER_GETLINEINFOF_SOURCE, 1, 0));
    const double top = 0.98982144;  // largest |sin(2πk/11)|
    // The order matters: each row's direction follows from the row before, and the first counts as
    // down because the scenario starts at 65535.
    const struct {
        uint32_t raw;
        double amplitude;
    } steps[] = {
        {32768, 10000.3},         // down to 50 %: no offset
        {16384, 5000.2},          // further down
        {49152, 20000.6 - 2000},  // up to 75 %: reached upwards
        {49152, 20000.6 - 2000},  // unchanged: still the upward value
        {39321, 14000 + 0.2},     // down to 60 %
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.raw);
        ASSERT_EQ(setVolume(control, {s.raw}), 0u);
        // The sampled sine never reaches 1, so the amplitude is scaled by its largest sample. The
        // tolerance covers rounding of volume and samples.
        EXPECT_NEAR(recordPeak(), s.amplitude * top, 2.0);
    }
}

// Uses flat curves, so the volume has no influence and each recording shows one property of the
// signal alone.
TEST_F(audioWaveMixer, ShapesClippingNoiseAndPeriod) {
    configure("speed fast\nrecord-limit 1100\ntopology single\nsource 0 curve=0:40000,100:40000");
    open();
    // The peak would be about 39593 without clipping, which is beyond 16 bits.
    EXPECT_EQ(recordPeak(), 32767) << "clipped at full scale";
    ASSERT_EQ(pkWaveInClose(h), 0u);
    h = 0;

    configure("speed fast\nrecord-limit 1100\ntopology single\nsource 0 curve=0:1000,100:1000 shape=square");
    open();
    std::vector<int16_t> square;
    EXPECT_EQ(recordPeak(&square), 1000);
    // A square wave has no samples in between: each one is 1000 or -1000.
    for (int16_t s : square) EXPECT_EQ(std::abs(s), 1000);
    ASSERT_EQ(pkWaveInClose(h), 0u);
    h = 0;

    configure("speed fast\nrecord-limit 1100\ntopology single\nsource 0 shape=silence");
    open();
    EXPECT_EQ(recordPeak(), 0);
    ASSERT_EQ(pkWaveInClose(h), 0u);
    h = 0;

    configure("speed fast\nrecord-limit 1100\ntopology single\nsource 0 curve=0:8000,100:8000 noise=100 seed=7");
    open();
    std::vector<int16_t> noisy;
    recordPeak(&noisy);
    ASSERT_EQ(noisy.size(), 1100u);
    int differing = 0;
    for (size_t i = 11; i < noisy.size(); ++i) {
        // Samples one period apart share the same tone value. Each carries noise of at most 100,
        // so they differ by up to 200, plus 1 for rounding.
        EXPECT_LE(std::abs(noisy[i] - noisy[i - 11]), 201) << "period 11 plus noise";
        differing += noisy[i] != noisy[i - 11];
    }
    // Guards against passing the loop above with no noise at all; 1089 pairs are compared.
    EXPECT_GT(differing, 500) << "the noise is there";
}

// The two flat curves give clearly different levels, so the peak alone tells which source was
// recorded.
TEST_F(audioWaveMixer, TheSelectedSourceFeedsTheRecording) {
    configure(
        "speed fast\nrecord-limit 1100\ntopology mux\n"
        "source 0 curve=0:1000,100:1000\nsource 1 curve=0:5000,100:5000");
    open();
    EXPECT_NEAR(recordPeak(), 1000 * 0.98982144, 1.0);
    PkMixerLine dst = line(PK_MIXER_GETLINEINFOF_COMPONENTTYPE, 0, 0, PK_MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
    PkMixerControl mux{};
    PkMixerLineControls all{dst.lineId, 0, 1, sizeof mux, &mux};
    ASSERT_EQ(pkMixerGetLineControls(h, &all, PK_MIXER_OBJECTF_HWAVEIN | PK_MIXER_GETLINECONTROLSF_ALL), 0u);
    // One flag per list item: the first is cleared and the second set, which selects source 1.
    PkMixerDetailsBoolean values[2] = {{0}, {1}};
    PkMixerControlDetails d{mux.controlId, 1, 2, sizeof values[0], values};
    ASSERT_EQ(pkMixerSetControlDetails(h, &d, PK_MIXER_OBJECTF_HWAVEIN), 0u);
    // The device stays open across the change. The selection is looked up each time a block is
    // filled, so the next recording already uses it.
    EXPECT_NEAR(recordPeak(), 5000 * 0.98982144, 1.0);
}

}  // namespace
