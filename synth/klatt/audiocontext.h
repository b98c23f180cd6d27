// Per-instance audio context of the language module: the host's callbacks,
// the queue of pending index marks, the stored synthesizer settings, the
// parameter tracks and the synthesizer itself, and the operations the engine
// calls to deliver, stop and redirect audio.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "synth/klatt/klatt.h"
#include "synth/klatt/pairlist.h"
#include "synth/klatt/paramtrack.h"

namespace klatt {

// Host callbacks; the user value comes last and results are ignored.
using AudioSampleFn = int (*)(int count, int32_t* words, void* user);
using AudioTimingFn = int (*)(int totalSamples, int positionSamples, void* user);
using AudioIndexFn = int (*)(int value, void* user);
using AudioPhoneFn = int (*)(int packedName, int duration, void* user);

struct OutputState {
    AudioSampleFn audio = nullptr;
    void* audioUser = nullptr;
    AudioTimingFn timing = nullptr;
    void* timingUser = nullptr;
    std::string outputFile;           // empty: none
    MarkQueue marks;                  // (mark, samples after the previous mark)
    std::atomic<int32_t> running{0};  // an utterance is open; isBusy and stop read it from other threads
    int32_t synthOpen = 0;
    std::atomic<int32_t> inSynthesis{0};  // read by audioStop on the host's stop thread
    int32_t continuous = 0;
    int32_t remaining = 0;  // ms announced for the utterance
    AudioIndexFn index = nullptr;
    void* indexUser = nullptr;
    AudioPhoneFn phone = nullptr;
    void* phoneUser = nullptr;
};

struct AudioContext {
    FrameInterp interp;
    TrackTimes times;  // continuation end, synthesized-up-to, last mark, requested end
    OutputState out;
    int32_t paramMap[kKlattParamCount] = {};
    int32_t mapNeedsUpdate = 1;
    KlattConstParms storedParms;
    int32_t storedGain = 0;
    int32_t storedDefaults[kKlattParamCount] = {};
    KlattSynth* synth = nullptr;
    ParamTrackTable tracks;
    int32_t tracksRegistered = 0;  // once-only mark of trackRegisterAll
    void* activeDictionary = nullptr;
    int32_t dictionaryStream = 255;  // none
    int32_t sampleRate = 0;
    // The stop request polled before each frame. It points at ownStop unless
    // the run-time binds it to the logical files' stop word.
    std::atomic<int>* stopRequest = nullptr;
    std::atomic<int> ownStop{0};
};

// The synthesizer's error hook: the driver treats a failed open as failure
// and needs no report.
void audioIgnoreError(void* owner, const char* title, const char* message);

// Null when out of memory; nothing of a failed creation is kept.
AudioContext* audioContextCreate();
void audioContextFree(AudioContext* ctx);

// Engine-facing operations.
int audioBusy(const AudioContext& ctx);
int audioStop(AudioContext& ctx);
int audioSetOutputFile(AudioContext& ctx, const char* name);
int audioSetCallback(AudioContext& ctx, AudioSampleFn fn, void* user);
void setTimingCallback(AudioContext& ctx, AudioTimingFn fn, void* user);
void setIndexCallback(AudioContext& ctx, AudioIndexFn fn, void* user);
void setPhoneCallback(AudioContext& ctx, AudioPhoneFn fn, void* user);
int insertIndexMark(AudioContext& ctx, int32_t value);
int queuePhoneEvent(AudioContext& ctx, int32_t packedName, int32_t duration);
int fireIndexMark(AudioContext& ctx, int32_t value);
int drainIndexMarks(AudioContext& ctx);
void clearIndexMarks(AudioContext& ctx);

}  // namespace klatt
