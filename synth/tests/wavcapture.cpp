// Capturing test host.
#include "synth/tests/wavcapture.h"

namespace klatt {

// The host's own address becomes the user value of each callback, so the host must not move or go
// away while the context can still call it. A false flag leaves that callback as it was; it does
// not clear it.
void CaptureHost::attach(AudioContext& ctx, bool audio, bool timing, bool index, bool phone) {
    if (audio) audioSetCallback(ctx, onAudio, this);
    if (timing) setTimingCallback(ctx, onTiming, this);
    if (index) setIndexCallback(ctx, onIndex, this);
    if (phone) setPhoneCallback(ctx, onPhone, this);
}

std::vector<int32_t> CaptureHost::blockSizes() const {
    std::vector<int32_t> out;
    for (const CaptureEvent& e : events)
        if (e.kind == CaptureEvent::kAudio) out.push_back(e.a);
    return out;
}

std::vector<int32_t> CaptureHost::marks() const {
    std::vector<int32_t> out;
    for (const CaptureEvent& e : events)
        if (e.kind == CaptureEvent::kMark) out.push_back(e.a);
    return out;
}

std::string CaptureHost::trace() const {
    // Indexed by the event kind, so the letters must keep the order of the enum: audio, mark,
    // phone, timing.
    static const char kLetters[] = "AMPT";
    std::string out;
    for (const CaptureEvent& e : events) {
        if (!out.empty()) out += ' ';
        out += kLetters[e.kind];
        out += std::to_string(e.a);
        // These kinds carry two values: a timing event with total 500 and position 20 prints as
        // "T500,20".
        if (e.kind == CaptureEvent::kPhone || e.kind == CaptureEvent::kTiming) out += "," + std::to_string(e.b);
    }
    return out;
}

int CaptureHost::onAudio(int count, int32_t* words, void* user) {
    auto* host = static_cast<CaptureHost*>(user);
    // Recorded before the samples are appended, so at is the index of this block's first sample:
    // after a first block of 22 words, the second event gets at = 22.
    host->events.push_back({CaptureEvent::kAudio, count, 0, host->samples.size()});
    host->samples.insert(host->samples.end(), words, words + count);
    return 1;
}

int CaptureHost::onTiming(int total, int position, void* user) {
    auto* host = static_cast<CaptureHost*>(user);
    host->events.push_back({CaptureEvent::kTiming, total, position, host->samples.size()});
    return 1;
}

int CaptureHost::onIndex(int value, void* user) {
    auto* host = static_cast<CaptureHost*>(user);
    host->events.push_back({CaptureEvent::kMark, value, 0, host->samples.size()});
    return 1;
}

int CaptureHost::onPhone(int name, int duration, void* user) {
    auto* host = static_cast<CaptureHost*>(user);
    host->events.push_back({CaptureEvent::kPhone, name, duration, host->samples.size()});
    return 1;
}

}  // namespace klatt
