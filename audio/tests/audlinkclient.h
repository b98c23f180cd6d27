// Test client of libaudlink.so: loads the library with dlopen, points the
// simulated card at a per-test scenario file and collects callbacks.
#pragma once

#include "audio/dil.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace audlink {

// The exported functions, resolved by name.
struct AudLink {
#define AUDLINK_FN(name) decltype(&::name) name = nullptr;
    AUDLINK_FN(dilOpen)
    AUDLINK_FN(dilClose)
    AUDLINK_FN(dilQueryDevCount)
    AUDLINK_FN(dilDevOpen) AUDLINK_FN(dilDevClose) AUDLINK_FN(dilDevWrite) AUDLINK_FN(dilDevRead)
        AUDLINK_FN(dilDevWriteStart) AUDLINK_FN(dilDevReadStart) AUDLINK_FN(dilDevWriteStop) AUDLINK_FN(dilDevReadStop)
            AUDLINK_FN(dilDevWriteReset) AUDLINK_FN(dilDevReadReset) AUDLINK_FN(dilSetVolume) AUDLINK_FN(dilGetVolume)
                AUDLINK_FN(dilGetMute) AUDLINK_FN(dilSetMute) AUDLINK_FN(dilQueryDevInfo) AUDLINK_FN(dilQueryDevCaps)
                    AUDLINK_FN(jvqPuxAudioInit) AUDLINK_FN(jvqPuxAudioInitChan) AUDLINK_FN(jvqPuxAudioSetMicVol)
                        AUDLINK_FN(jvqPuxAudioGetMicVol) AUDLINK_FN(jvqPuxAudioSetMicVolChan)
                            AUDLINK_FN(jvqPuxAudioGetMicVolChan) AUDLINK_FN(jvqPuxAudioGetAGCState)
                                AUDLINK_FN(jvqPuxAudioSetAGCState) AUDLINK_FN(jvqPuxAudioUninit)
#undef AUDLINK_FN
                                    std::string error;  // empty when every name resolved
};

// The process's one instance of the library (loaded on first use).
const AudLink& audlink();
std::string audlinkPath();

// Collects buffer-done and error callbacks; waits are bounded only as a
// safety net against a hang, never used to pass.
class Collector {
public:
    Collector();
    DilCallbacks callbacks;

    struct Done {
        AudioBuffer* buffer;
        uint32_t status;
        uint32_t bytesDone;
    };
    std::vector<Done> done() const;
    std::vector<FacilityCode> errors() const;
    // Runs inside onBufferDone, after the buffer was recorded.
    std::function<void(AudioBuffer*)> onDone;
    // Blocks until at least n buffers came back; false on the safety limit.
    bool waitDone(size_t n) const;
    bool waitErrors(size_t n) const;

private:
    static void errorThunk(void* user, FacilityCode code);
    static void doneThunk(void* user, AudioBuffer* buffer);
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::vector<Done> done_;
    std::vector<FacilityCode> errors_;
};

// Caller-owned sample buffers.
struct Buffers {
    Buffers(size_t count, uint32_t length);
    std::vector<std::vector<uint8_t>> data;
    std::vector<AudioBuffer> buffers;
};

// Base fixture: a scenario file and call log unique to the test, the layer
// opened on demand and closed afterwards.
class AudLinkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes the scenario (a log statement is added) and makes the card
    // load it.
    void useScenario(const std::string& text);
    std::vector<std::string> log() const;
    // Log lines that start with prefix.
    std::vector<std::string> logMatching(const std::string& prefix) const;
    void openLayer();
    // Opens a device that must open; null (after a test failure) otherwise.
    DilDevice* openDevice(uint32_t type, const AudioFormat& format, Collector& c, uint32_t id = 0);

    const AudLink& a = audlink();
    std::string base_;
    bool layerOpen_ = false;
};

inline constexpr AudioFormat kMono16k11{1, 11025, 16, 1};
inline constexpr AudioFormat kStereo16k11{1, 11025, 16, 2};

}  // namespace audlink
