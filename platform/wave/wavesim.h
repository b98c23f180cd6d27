// The simulated sound card behind wave.h: its scenario (device inventory,
// mixer topology, recorded signal, speed, fault injection) and its call log.
//
// A scenario comes from the file named by PK_WAVE_SCENARIO (for programs
// under test; re-read when its text changed while no device is open) or
// from pkWaveSimConfigure (in-process). A named file that cannot be read or
// parsed is reported on standard error and in the log, and leaves a card
// with no devices and no mixer. Text form, one statement a line,
// '#' starts a comment, values may be quoted:
//   wavein N | waveout N               N default devices of that direction
//   in I key=value...  | out I ...      device I: name, mid, pid, version,
//                                       channels, formats, lrvolume (0/1)
//   accept RATE...                      extra rates any PCM open accepts
//   speed S | speed fast                clock = rate × S; fast: no waiting
//   record-limit FRAMES                 frames recorded per start, then the
//                                       clock holds; stop waits for them
//   post-queue-limit N                  thread-message queue limit
//   log PATH                            append the call log to PATH
//   topology mux|single|two|stereo|disagree|none
//   speakers 0|1                        a playback destination before wave-in
//   source I key=value...               name, channels, volume (raw, per
//                                       channel: a,b), control (0/1), uniform,
//                                       curve (pct:amp,...), hysteresis,
//                                       noise, dc, shape (sine, square,
//                                       distorted, silence), seed, clip (0/1),
//                                       type (component type)
//   select NAME                         selected item of every list control
//   list I select=NAME type=T uniform=0|1   list control I of the wave-in line
//   quantise STEPS                      stored mixer volumes in STEPS steps
//   fault CALL RESULT [after=N] [times=N]
//                                       CALL returns RESULT after N successes,
//                                       for N calls. CALL is the call's name
//                                       without "pk" and "Header": waveInOpen,
//                                       waveInPrepare, waveInUnprepare,
//                                       waveInAddBuffer, waveInStart, waveInStop,
//                                       waveInReset, waveInClose, waveOutWrite,
//                                       waveOutPause, waveOutRestart,
//                                       waveOutGetVolume, waveOutSetVolume,
//                                       waveInGetDevCaps, mixerGetID,
//                                       mixerGetLineInfo, mixerSetControlDetails...
// A thread-message queue limit (post-queue-limit) makes completions fail
// to post.
#pragma once

#include "platform/wave/wave.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pk {

struct PkWaveSimDevice {
    std::string name;
    uint16_t manufacturerId = 1;
    uint16_t productId = 1;
    uint32_t driverVersion = 0x0100;
    uint16_t channels = 2;
    uint32_t formats = 0xFFF;
    bool lrVolume = true;
};

enum class PkWaveSimShape { Sine, Square, Distorted, Silence };

struct PkWaveSimPoint {
    double percent;
    double amplitude;
};

struct PkWaveSimSource {
    std::string name;
    uint32_t componentType = PK_MIXERLINE_COMPONENTTYPE_SRC_LINE;
    uint16_t channels = 1;
    bool volumeControl = true;
    bool uniform = false;                                     // one volume value for all channels
    std::vector<uint32_t> volume;                             // raw 0..65535 per channel
    std::vector<PkWaveSimPoint> curve{{0, 0}, {100, 31000}};  // amplitude over percent, linear between
    bool clip = true;                                         // saturate at full scale (else wrap)
    double hysteresis = 0;                                    // amplitude lost after an upward change
    double noise = 0;                                         // peak of uniform noise
    double dc = 0;
    PkWaveSimShape shape = PkWaveSimShape::Sine;
    uint32_t seed = 1;
};

struct PkWaveSimList {
    uint32_t type = PK_MIXERCONTROL_CONTROLTYPE_MUX;  // a list-class control type
    bool uniform = true;
    std::string selected;  // item name with value 1 ("" = none)
};

struct PkWaveSimFault {
    std::string call;
    uint32_t result = 1;
    uint32_t after = 0;            // successes before the first failure
    uint32_t times = 0xFFFFFFFFu;  // failures, then success again
};

struct PkWaveSimScenario {
    std::vector<PkWaveSimDevice> in;
    std::vector<PkWaveSimDevice> out;
    std::vector<uint32_t> acceptRates{8000, 16000};
    double speed = 1.0;        // 0 = fast
    uint64_t recordLimit = 0;  // 0 = none
    size_t postQueueLimit = 0;
    std::string logPath;
    bool mixerPresent = true;
    bool speakers = true;
    std::vector<PkWaveSimSource> sources;
    std::vector<PkWaveSimList> lists;
    uint32_t quantiseSteps = 0;  // 0 = exact
    std::vector<PkWaveSimFault> faults;
};

// The scenario used when nothing configured the card: one device each way,
// microphone and line behind a multiplexer, real-time clock.
PkWaveSimScenario pkWaveSimDefaultScenario();
// Applies a named topology (sources and list controls) to a scenario.
bool pkWaveSimSetTopology(PkWaveSimScenario& scenario, const std::string& name);
// Parses the text form; false with a message naming the line on error.
bool pkWaveSimParse(const std::string& text, PkWaveSimScenario& out, std::string& error);

// Replaces the card's configuration and state. Refused (false) while a
// device is open. The environment's scenario is not read afterwards.
bool pkWaveSimConfigure(const PkWaveSimScenario& scenario);

// Call log: one line a call ("waveInStart h=65537 -> 0"), volume writes
// with their raw values, and "recorded"/"played" lines per finished buffer.
std::vector<std::string> pkWaveSimLog();
void pkWaveSimClearLog();

// Current raw volumes.
uint32_t pkWaveSimOutVolume(uint32_t deviceId);
uint32_t pkWaveSimSourceVolume(size_t source, uint32_t channel);

}  // namespace pk
