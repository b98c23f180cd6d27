// Test host for the language module's audio delivery: captures the samples,
// index marks, phone events and timing calls that reach the host callbacks,
// and writes or reads captured samples as 16-bit PCM WAV files (wavfile.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "synth/klatt/audiocontext.h"
#include "synth/klatt/wavfile.h"

namespace klatt {

struct CaptureEvent {
    enum Kind { kAudio, kMark, kPhone, kTiming } kind;
    int32_t a = 0, b = 0;  // audio: count; mark: value; phone: name, duration; timing: total, position
    size_t at = 0;         // samples delivered before the event
};

class CaptureHost {
public:
    std::vector<int32_t> samples;
    std::vector<CaptureEvent> events;

    // Installs all four callbacks (or only some) on the context.
    void attach(AudioContext& ctx, bool audio = true, bool timing = true, bool index = true, bool phone = true);
    std::vector<int32_t> blockSizes() const;
    std::vector<int32_t> marks() const;
    // Kinds and values in order, e.g. "A22 M7 A33".
    std::string trace() const;

    static int onAudio(int count, int32_t* words, void* user);
    static int onTiming(int total, int position, void* user);
    static int onIndex(int value, void* user);
    static int onPhone(int name, int duration, void* user);
};

}  // namespace klatt
