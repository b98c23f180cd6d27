// GAINPROF's audio steps, buffer callback and the run.
#include "gain/gcrun.h"

#include "gain/eal.h"
#include "gain/gcanalysis.h"
#include "gain/gcmap.h"
#include "gain/gcmessage.h"
#include "gain/gcsettings.h"
#include "platform/fileio.h"
#include "syslayer/ralchar.h"
#include "syslayer/raltask.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace gainprof {

namespace {

constexpr int kBuffers = 11;
// 1102 samples of 16 bits, about 100 ms at 11025 Hz.
constexpr uint32_t kBufferBytes = 2204;
// About one second of sound; later buffers of the same gain are not measured.
constexpr uint32_t kBuffersPerGain = 10;
constexpr uint32_t kSetUpLimitMs = 10000;  // unattended set-up without measurable input
constexpr int32_t kUnattendedValue = 70816;

// Tells measure how to treat a returned buffer. In PHASE_START none is measured.
enum Phase : int { PHASE_START = 1100, PHASE_SETUP = 1101, PHASE_SWEEP = 1102 };

// Shared by the run and the device callbacks. Fields that both sides use while recording are
// atomic. The analysis is a plain member: in the sweep the run resets it before a start and reads
// it after a stop, while during set-up only the callback uses it. Keep that order when adding
// steps.
struct GcRunState {
    GcSettings s;
    std::atomic<int> phase{PHASE_START};
    bool unattended = false;
    std::atomic<uint32_t> devState{EAL_STATE_ENDED};
    std::atomic<int> errors{0};
    // Buffers registered with the device and not yet returned. ealCloseRec waits for this to reach
    // 0.
    std::atomic<int> buffersOut{0};
    std::atomic<int> setUpCount{0};
    std::atomic<int> buffersKept{0};  // came back and were not registered again
    std::atomic<bool> closing{false};
    int32_t lastDumpGain = -1;  // completion thread only
    AudioBuffer buffers[kBuffers];
    EalDevice* device = nullptr;
    FILE* dump = nullptr;
    GcAnalysis analysis;
    GcSweep sweep;
    bool stdinEnded = false;
};

GcRunState* gRun = nullptr;  // for the callbacks, whose user values are 0

const char* const T = GC_TOOL_NAME;

void delayMs(uint32_t ms) {
    RalTaskDelayParms p;
    p.milliseconds = ms;
    ralTaskDelay(&p);
}

// A byte waiting on standard input, without blocking; end of file is none.
bool keyPressed(GcRunState& r) {
    // After end of file poll keeps reporting the descriptor as ready, so the end is remembered.
    if (r.stdinEnded) return false;
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) return false;
    char c;
    if (read(0, &c, 1) == 1) return true;
    r.stdinEnded = true;
    return false;
}

// One character, read past the stdio buffer so that the key poll sees
// what is still unread; end of file returns at once.
void waitForEnter(GcRunState& r) {
    char c;
    if (!r.stdinEnded && read(0, &c, 1) != 1) r.stdinEnded = true;
}

// Waits in 10 ms steps until the device state passes; 12 when an error
// was reported meanwhile.
int waitState(GcRunState& r, bool (*reached)(uint32_t)) {
    while (!reached(r.devState.load()) && r.errors.load() == 0) delayMs(10);
    // The errors are tested again after the loop, so a state reached together with an error still
    // fails. Only ealInit clears the count, so one reported error also fails each later wait.
    return r.errors.load() == 0 ? 0 : GC_EXIT_AUDIO;
}

bool isOpen(uint32_t s) { return s == EAL_STATE_OPEN; }
bool isClosed(uint32_t s) { return s == EAL_STATE_CLOSED; }
// Starved counts as running; otherwise ealStopRec would return success without stopping a starved
// device.
bool isRunning(uint32_t s) { return s == EAL_STATE_RUNNING || s == EAL_STATE_STARVED; }

// The format must take a string and then a hexadecimal code, in that order.
int audioFailed(const char* format, FacilityCode rc) {
    gcMessage(format, T, rc);
    return GC_EXIT_AUDIO;
}

// Only stores the state; waitState polls it from the run.
void onState(EalDevice*, uint32_t newState, uint32_t, uint32_t, uintptr_t) { gRun->devState = newState; }

void onError(EalDevice*, FacilityCode code, uintptr_t) {
    ++gRun->errors;
    gcMessage("%s: EalErrorCallback() - rc = %x\n", T, code);
}

// Puts a marker before the first buffer of each new gain: 1000 zeros, 1000 samples of gain + 1000,
// then 200 zeros. Gain 70 shows as a block of 1070. The gain is the one read back from the mixer,
// and the start value -1 of lastDumpGain gives the first gain a marker too.
void writeDump(GcRunState& r, const AudioBuffer* b, int32_t gain) {
    if (gain != r.lastDumpGain) {
        std::vector<int16_t> marker(2200, 0);
        for (int i = 1000; i < 2000; ++i) marker[i] = static_cast<int16_t>(gain + 1000);
        if (std::fwrite(marker.data(), 2, marker.size(), r.dump) != marker.size()) {
            gcMessage("%s: Error writing PCM data\n", T);
            return;
        }
        // Set only after a complete write, so a failed marker is tried again with the next buffer.
        r.lastDumpGain = gain;
    }
    if (std::fwrite(b->data, 1, b->bytesDone, r.dump) != b->bytesDone) gcMessage("%s: Error writing PCM data\n", T);
}

// Returns false when the callback must stop (the buffer stays with the tool).
bool measure(GcRunState& r, AudioBuffer* b, int32_t gain) {
    // With an operator each buffer is measured until the stop; unattended, only the first ten are,
    // and the rest go back to the device unmeasured.
    if (r.phase == PHASE_SETUP && (!r.unattended || r.setUpCount < static_cast<int>(kBuffersPerGain))) {
        // A capacity of 1 makes each set-up buffer its own record, so the operator sees one level
        // line per buffer.
        int rc = analyze_pcm_reset(r.analysis, 1, r.s.maxAbsClipLevel, r.s.minAbsRefLevel);
        if (rc != 0) {
            gcMessage("%s: analyze_pcm_reset() failed = %d\n", T, rc);
            return false;
        }
        rc = analyze_pcm_buffer(r.analysis, *b);
        if (rc != 0) {
            int32_t unused = 0;
            // Called only to end the record; the level is not used.
            analyze_pcm_level(r.analysis, &unused);
            gcMessage("%s: analyze_pcm_buffer() failed = %d\n", T, rc);
            return false;
        }
        int32_t level = 0;
        analyze_pcm_level(r.analysis, &level);
        ++r.setUpCount;
        gcMessage("%5ld\n", static_cast<long>(level));
    } else if (r.phase == PHASE_SWEEP && r.analysis.active && r.analysis.count < kBuffersPerGain) {
        gcMessage(".");
        // The dump and the analysis both read the data, so they must come before the fill below.
        if (r.dump) writeDump(r, b, gain);
        // The code is not needed here: a silent buffer still counts towards the ten, with peaks of
        // 0.
        analyze_pcm_buffer(r.analysis, *b);
        std::memset(b->data, 0x42, b->bytesDone);
    }
    return true;
}

// Takes over a returned buffer and settles who owns it next. A failed gain query, measurement or
// registration leaves it with the tool and counts it in buffersKept; during closing its data is
// freed; otherwise it is registered again. The counters must match these paths, because setUp and
// ealCloseRec wait on them.
void gcOnBuffer(EalDevice* device, AudioBuffer* b, uintptr_t) {
    GcRunState& r = *gRun;
    --r.buffersOut;
    uint32_t gain = 0;
    FacilityCode rc = ealMixGetVolume(0, EAL_TYPE_RECORD, &gain);
    if (rc != EAL_OK) {
        gcMessage("%s: EalGetInputGain() failed = 0x%X\n", T, rc);
        ++r.buffersKept;
        return;
    }
    // An empty buffer skips the measurement, so it is neither counted nor reported as silence.
    if (b->bytesDone > 0 && !measure(r, b, static_cast<int32_t>(gain))) {
        ++r.buffersKept;
        return;
    }
    if (r.closing) {
        std::free(b->data);
        b->data = nullptr;
        return;
    }
    b->ealState = EAL_BUFFER_FREE;
    // Counted before the call because the buffer may come back before the call returns; a failure
    // takes the count back.
    ++r.buffersOut;
    rc = ealDevRegisterBuffer(device, b);
    if (rc != EAL_OK) {
        --r.buffersOut;
        ++r.buffersKept;
        gcMessage("%s: ealDevRegisterBuffer() failed = 0x%X\n", T, rc);
    }
}

// Clears the counters, opens the layer, creates the record device and registers the callbacks.
// This must precede ealOpenRec, whose wait depends on onState and whose buffers come back through
// gcOnBuffer. It stops at the first failure and undoes nothing.
int ealInit(GcRunState& r) {
    r.devState = EAL_STATE_ENDED;
    r.errors = 0;
    r.buffersOut = 0;
    r.setUpCount = 0;
    r.buffersKept = 0;
    FacilityCode rc = ealOpen();
    if (rc) return audioFailed("%s: ealOpen() failed = 0x%X\n", rc);
    uint32_t count = 0;
    rc = ealQueryDevCount(EAL_TYPE_RECORD, &count);
    if (rc) return audioFailed("%s: ealQueryDevCount() failed = 0x%X\n", rc);
    EalTaskInfo task;
    rc = ealDevCreate(0, EAL_TYPE_RECORD, &r.device, nullptr, &task);
    if (rc) return audioFailed("%s: ealDevCreate() failed = 0x%X\n", rc);
    // Set by hand, as no state callback is registered yet.
    r.devState = EAL_STATE_CLOSED;
    if (ealDevRegisterErrorCB(r.device, onError, 0)) return GC_EXIT_AUDIO;
    rc = ealDevRegisterStateCB(r.device, onState, 0);
    if (rc) return audioFailed("%s: ealDevRegisterStateCB() failed = 0x%X\n", rc);
    rc = ealDevRegisterBufDoneCB(r.device, gcOnBuffer, 0);
    if (rc) return audioFailed("%s: ealDevRegisterBufDoneCB() failed = 0x%X\n", rc);
    return 0;
}

int ealOpenRec(GcRunState& r) {
    // The map writers record 16 bits and 1 channel as fixed values, and the analysis window fits
    // this sample rate, so a change here needs changes there.
    const AudioFormat format{1, 11025, 16, 1};
    FacilityCode rc = ealDevOpen(r.device, &format, 0);
    if (rc) return audioFailed("%s: ealDevOpen() failed = 0x%X\n", rc);
    if (waitState(r, isOpen)) return GC_EXIT_AUDIO;
    RalMemorySetParms fill;
    fill.address = r.buffers;
    fill.size = sizeof r.buffers;
    // Covers the whole array, including the data pointers, so it must run before the loop
    // allocates them.
    ralMemorySet(&fill);
    for (AudioBuffer& b : r.buffers) {
        b.data = static_cast<uint8_t*>(std::malloc(kBufferBytes));
        if (b.data == nullptr) return GC_EXIT_AUDIO;
        b.length = kBufferBytes;
        // Counted before registering, as in gcOnBuffer, so that a quick return cannot take the
        // count below 0.
        ++r.buffersOut;
        rc = ealDevRegisterBuffer(r.device, &b);
        if (rc) {
            --r.buffersOut;
            return audioFailed("%s: ealDevRegisterBuffer() failed = 0x%X\n", rc);
        }
    }
    return 0;
}

int ealStarRec(GcRunState& r) {
    // In any state but open nothing is started and 0 is returned.
    if (r.devState != EAL_STATE_OPEN) return 0;
    // Must be cleared before the start, or returned buffers would be freed instead of reused.
    r.closing = false;
    FacilityCode rc = ealDevStart(r.device, 0);
    if (rc) return audioFailed("%s: ealDevStart() failed = 0x%X\n", rc);
    return waitState(r, isRunning);
}

int ealStopRec(GcRunState& r) {
    if (!isRunning(r.devState)) return 0;
    FacilityCode rc = ealDevStop(r.device);
    if (rc) return audioFailed("%s: ealDevStop() failed = 0x%X\n", rc);
    // The device goes back to open, not closed, so the next gain can start without opening it
    // again.
    return waitState(r, isOpen);
}

int ealCloseRec(GcRunState& r) {
    // Set before the close so that gcOnBuffer frees the buffers that now come back instead of
    // registering them again. The function then waits until none is out, which has to happen
    // before ealUninit removes the callback.
    r.closing = true;
    FacilityCode rc = ealDevClose(r.device);
    if (rc) return audioFailed("%s: ealDevClose() failed = 0x%X\n", rc);
    if (waitState(r, isClosed)) return GC_EXIT_AUDIO;
    rc = ealDevReset(r.device);
    if (rc) return audioFailed("%s: ealDevReset() failed = 0x%X\n", rc);
    while (r.buffersOut.load() > 0) delayMs(10);
    return 0;
}

// Removes the callbacks in the reverse order of ealInit and then destroys the device. The first
// failure ends it and leaves the later steps undone.
int ealUninit(GcRunState& r) {
    FacilityCode rc = ealDevUnregisterBufDoneCB(r.device, nullptr);
    if (rc) return audioFailed("%s: ealDevUnregisterBufDoneCB() failed = 0x%X\n", rc);
    rc = ealDevUnregisterStateCB(r.device, nullptr);
    if (rc) return audioFailed("%s: ealDevUnregisterStateCB() failed = 0x%X\n", rc);
    rc = ealDevUnregisterErrorCB(r.device, nullptr);
    if (rc) return audioFailed("%s: ealDevUnregisterErrorCB() failed = 0x%X\n", rc);
    rc = ealDevDestroy(&r.device);
    if (rc) return audioFailed("%s: ealDevDestroy() failed = 0x%X\n", rc);
    // Ignored: with the only device destroyed the layer closes, and a tool
    // that is about to exit has nothing left to undo.
    (void)ealClose();
    return 0;
}

int setInputGain(int32_t gain) {
    uint32_t percent = static_cast<uint32_t>(gain);
    return ealMixSetVolume(0, EAL_TYPE_RECORD, &percent) == EAL_OK ? 0 : GC_EXIT_AUDIO;
}

int getInputGain(int32_t* gain) {
    uint32_t percent = 0;
    if (ealMixGetVolume(0, EAL_TYPE_RECORD, &percent) != EAL_OK) {
        *gain = 9999;
        return GC_EXIT_AUDIO;
    }
    *gain = static_cast<int32_t>(percent);
    return 0;
}

std::string outputPath(const GcSettings& s, const std::string& name) {
    return s.outputDir.empty() ? name : pkJoinPath(s.outputDir, name);
}

int pcmTestInit(GcRunState& r) {
    if (!r.s.pcmOutputName.empty()) {
        // The dump is opened before any audio call, so a bad path ends the run before the device
        // is touched.
        std::string path = outputPath(r.s, r.s.pcmOutputName);
        r.dump = std::fopen(path.c_str(), "wb");
        if (r.dump == nullptr) {
            gcMessage("Gain Characteristic PCM file [%s] could not be opened.\n", path.c_str());
            return GC_EXIT_OUTPUT;
        }
    }
    int rc = ealInit(r);
    if (rc) {
        gcMessage("%s: EalInit() failed = %d\n", T, rc);
        return rc;
    }
    rc = ealOpenRec(r);
    if (rc) gcMessage("%s: EalOpenRec() failed = %d\n", T, rc);
    return rc;
}

int pcmTestUninit(GcRunState& r) {
    int rc = ealCloseRec(r);
    if (rc) {
        gcMessage("%s: EalCloseRec() failed = %d\n", T, rc);
        return rc;
    }
    rc = ealUninit(r);
    if (rc) {
        gcMessage("%s: EalUninit() failed = %d\n", T, rc);
        return rc;
    }
    // Closed only after the device and its callbacks are gone, because gcOnBuffer writes to it.
    if (r.dump) std::fclose(r.dump);
    r.dump = nullptr;
    return 0;
}

// Closes the dump that pcmTestUninit leaves open when it fails; after a success r.dump is null and
// nothing happens.
void pcmTestCleanUp(GcRunState& r) {
    if (r.dump) {
        gcMessage("%s: Closing Gain Characteristic PCM file <%s>.\n\n", T, r.s.pcmOutputName.c_str());
        std::fclose(r.dump);
        r.dump = nullptr;
    }
}

// Call only while recording is stopped: the analysis is reset here, and the callback writes to it
// while buffers arrive. The gain is set first so that the recording begins at the new level.
int startGain(GcRunState& r, int32_t gain, uint32_t* started) {
    if (setInputGain(gain)) {
        gcMessage("%s: EalSetInputGain( %d ) failed = %d\n", T, gain, GC_EXIT_AUDIO);
        return GC_EXIT_AUDIO;
    }
    // Must precede the start, since measure skips sweep buffers while the record is inactive.
    int rc = analyze_pcm_reset(r.analysis, kBuffersPerGain, r.s.maxAbsClipLevel, r.s.minAbsRefLevel);
    if (rc) {
        gcMessage("%s: analyze_pcm_reset() failed = %d\n", T, rc);
        return rc;
    }
    // Announced before the start: a fast card returns buffers at once, and
    // their dots belong after the gain.
    gcMessage("Recording @ %3d", gain);
    rc = ealStarRec(r);
    if (rc) {
        gcMessage("%s: PCMTestStart() failed = %d\n", T, rc);
        return GC_EXIT_AUDIO;
    }
    *started = ralTickCount();
    return 0;
}

int stopRecording(GcRunState& r) {
    if (ealStopRec(r)) {
        gcMessage("%s: PCMTestStop() failed = %d\n", T, GC_EXIT_AUDIO);
        return GC_EXIT_AUDIO;
    }
    return 0;
}

// Both limits are inside the range: with 8000 to 12000, a level of 12000 passes and 12001 warns. A
// warning only sets the flag that ends up in the map; the sweep goes on.
void checkMaxLevel(GcRunState& r, int32_t level) {
    const GcSettings& s = r.s;
    if (level > s.maxAbsClipLevel) {
        gcMessage("\nWARNING: computed level %ld @ max gain %d exceeds expected level %ld\n\n",
                  static_cast<long>(level), s.maxGain, static_cast<long>(s.maxAbsClipLevel));
        r.sweep.flags |= GC_FLAG_WARNING;
    } else if (level < s.minAbsRefLevel) {
        gcMessage("\nWARNING: computed level %ld @ max gain %d is lower than expected level %ld\n\n",
                  static_cast<long>(level), s.maxGain, static_cast<long>(s.minAbsRefLevel));
        r.sweep.flags |= GC_FLAG_WARNING;
    } else {
        gcMessage("\ncomputed level %ld @ max gain %d is within expected limits\n\n", static_cast<long>(level),
                  s.maxGain);
    }
}

// The set-up phase at gain 100.
int setUp(GcRunState& r) {
    gcMessage("Recording...\n");
    // The phase and the count must be set before the start, because measure reads both for the
    // first buffer that returns.
    r.phase = PHASE_SETUP;
    r.setUpCount = 0;
    if (setInputGain(100)) {
        gcMessage("%s: EalSetInputGain( 100 ) failed = %d\n", T, GC_EXIT_AUDIO);
        return GC_EXIT_AUDIO;
    }
    if (ealStarRec(r)) {
        gcMessage("%s: PCMTestStart() failed = %d\n", T, GC_EXIT_AUDIO);
        return GC_EXIT_AUDIO;
    }
    if (r.unattended) {
        // Once every buffer came back unmeasured and stayed with the tool,
        // nothing more can be recorded: waiting out the limit would not help.
        uint32_t waited = 0;
        // Ten buffers take about one second, so the 10 s limit is reached only when input is
        // missing or cannot be measured.
        while (r.setUpCount < static_cast<int>(kBuffersPerGain) && waited < kSetUpLimitMs && r.buffersKept < kBuffers) {
            delayMs(50);
            waited += 50;
        }
        // Tests the count and not the reason the loop ended, so a tenth buffer that arrives just
        // at the limit still passes.
        if (r.setUpCount < static_cast<int>(kBuffersPerGain)) {
            gcMessage("%s: no measurable input during set-up\n", T);
            return GC_EXIT_AUDIO;
        }
    } else {
        // The callback prints levels meanwhile, so the operator can adjust the source until
        // pressing ENTER.
        waitForEnter(r);
    }
    return stopRecording(r);
}

// One measurement ended: record its level; true when the sweep is complete.
int endGain(GcRunState& r, int32_t* current, bool* complete) {
    // Stopped first so that the level is computed from a record that recording no longer fills.
    if (int rc = stopRecording(r)) return rc;
    int32_t readBack = 0;
    if (getInputGain(&readBack)) {
        gcMessage("%s: EalGetInputGain() failed = %d\n", T, GC_EXIT_AUDIO);
        return GC_EXIT_AUDIO;
    }
    GcSweep& sw = r.sweep;
    const GcSettings& s = r.s;
    // Stepped from the gain set, never the read-back one: a mixer with
    // coarser steps would otherwise repeat a gain for ever.
    int32_t next = gcNextGain(*current, s.gainStep, s.minGain, s.maxGain, &sw.downward);
    // Stored before it is known whether this gain will be measured, so gains ends up with one
    // entry more than count.
    sw.gains.push_back(next);
    // The most measurements a sweep down and up can need. For 0 to 100 in steps of 10 it is 21: 11
    // going down and 10 going up, as the lowest gain is measured once.
    const int32_t bound = 2 * (s.maxGain - s.minGain) / s.gainStep + 1;
    int32_t level = 0;
    // The return value is the shape sum, so a single irregular buffer at any gain marks the whole
    // map.
    if (analyze_pcm_level(r.analysis, &level) != 0) sw.flags |= GC_FLAG_WARNING;
    gcMessage(" computed level: %5ld\n", static_cast<long>(level));
    sw.levels.push_back(level);
    ++sw.count;
    *complete = next > s.maxGain || sw.count >= bound;
    // Compares the gain the mixer reports; if it rounds the maximum to another value, the check is
    // skipped. A full sweep can get here twice, at its start and at its end.
    if (readBack == s.maxGain) checkMaxLevel(r, level);
    *current = next;
    return 0;
}

// Returns the exit code of the sweep; *completed when it ran to its end.
int sweep(GcRunState& r, bool* completed) {
    // Set before startGain so that the first returned buffer already counts for the sweep.
    r.phase = PHASE_SWEEP;
    GcSweep& sw = r.sweep;
    sw = GcSweep{};
    sw.gains.push_back(r.s.maxGain);
    // A filler that shifts the levels by one, so that levels[i + 1] belongs to gains[i].
    sw.levels.push_back(0);
    int32_t current = r.s.maxGain;
    uint32_t started = 0;
    if (int rc = startGain(r, current, &started)) return rc;
    bool complete = false;
    while (!complete) {
        if (keyPressed(r)) {
            gcMessage("\n\n%s: execution interrupted by user\n", T);
            // Usually returns 0 with *completed still false: runOn then writes no map but closes
            // the device as usual.
            return stopRecording(r);
        }
        // Signed: a GAINTIME of 0 or below ends each gain at once.
        const int64_t elapsed = static_cast<uint32_t>(ralTickCount() - started);
        if (elapsed < r.s.gainTime) continue;
        if (int rc = endGain(r, &current, &complete)) return rc;
        // After the last measurement current is no longer a gain to record, so nothing is started.
        if (!complete)
            if (int rc = startGain(r, current, &started)) return rc;
    }
    *completed = true;
    return 0;
}

// Hysteresis, flattening and the files. Sets *hysteresis; 0 or 11.
int mapStep(GcRunState& r, bool* hysteresis) {
    // The order matters: the detection sets hysteresisCount, which gcFlattenSweep uses to choose
    // between one curve and two halves. Without hysteresis it also cuts the count to the downward
    // half, for example from 21 to 11.
    GcSweep& sw = r.sweep;
    *hysteresis = gcDetectHysteresis(sw, r.s.hysteresisThreshold);
    // Set before writeGainMap, which copies the flags into the files.
    if (*hysteresis) sw.flags |= GC_FLAG_HYSTERESIS;
    int rc = gcFlattenSweep(sw, r.s.varPct100ths);
    if (rc != 0) {
        gcMessage("%s: error cleaning level values = %d\n", T, rc);
        return GC_EXIT_OUTPUT;
    }
    rc = writeGainMap(sw, r.s);
    if (rc != 0) {
        gcMessage("%s: writeGainMap() failed = %d\n", T, rc);
        return GC_EXIT_OUTPUT;
    }
    return 0;
}

// The settings are checked only when parsing succeeded, so the first error decides the exit code.
// A file that cannot be read gives GC_EXIT_KEY.
int readSettings(GcRunState& r, const char* defFile) {
    std::string text;
    if (!pkReadTextFile(defFile, text)) {
        gcMessage("The DEF file <%s> could not be opened.\n", defFile);
        return GC_EXIT_KEY;
    }
    int rc = gcParseDef(r.s, text);
    return rc != 0 ? rc : gcCheckDef(r.s);
}

// Runs the steps in a fixed order: settings, device, set-up, sweep, map, closing. A failure up to
// the end of the sweep returns at once with the device and dump as they are; main then ends the
// process without destructors.
int runOn(GcRunState& r, const char* defFile) {
    if (int rc = readSettings(r, defFile)) return rc;
    if (int rc = pcmTestInit(r)) {
        gcMessage("%s: PCMTestInit() failed = %d\n", T, rc);
        // Each failure of this step, audio ones included, gives this exit code; the message shows
        // the original one.
        return GC_EXIT_OUTPUT;
    }
    // Both values must match. The run then skips the two waits for ENTER, and setUp ends by itself
    // after ten measured buffers.
    r.unattended = r.s.userValue == kUnattendedValue && r.s.micId == "AUTO";
    gcMessage("Directions:\n   Adjust the input signal level within the expected range [%ld - %ld]\n\n",
              static_cast<long>(r.s.minAbsRefLevel), static_cast<long>(r.s.maxAbsClipLevel));
    gcMessage("Press ENTER to start setting up source audio gain.\n");
    if (!r.unattended) waitForEnter(r);
    if (int rc = setUp(r)) return rc;
    gcMessage("Press ENTER to start recording source audio.\n");
    if (!r.unattended) waitForEnter(r);
    gcMessage("\nStarting test.\n\n");
    gcMessage("Press ENTER to interrupt the characterization process.\n");
    bool completed = false;
    if (int rc = sweep(r, &completed)) return rc;
    delayMs(500);
    gcMessage("\nFinished test.\n\n");
    bool hysteresis = false;
    // The map is written before the device is closed, so trouble while closing cannot lose it.
    int mapRc = completed ? mapStep(r, &hysteresis) : 0;
    // A failure here is only printed and does not change the exit code.
    if (int rc = pcmTestUninit(r)) gcMessage("%s: PCMTestUninit() failed = %d\n", T, rc);
    pcmTestCleanUp(r);
    // A map error takes precedence over the hysteresis result.
    if (mapRc != 0) return mapRc;
    return hysteresis ? GC_EXIT_HYSTERESIS : GC_EXIT_OK;
}

}  // namespace

// Steps down until the next gain would leave the range, then turns for good. With 0 to 100 in
// steps of 30, the gain 10 would go to -20, so the result is 40. Going up there is no limit here;
// endGain ends the sweep once the gain exceeds the maximum.
int32_t gcNextGain(int32_t current, int32_t step, int32_t minGain, int32_t maxGain, bool* downward) {
    if (*downward) {
        int32_t next = current - step;
        // As unsigned, a gain below zero becomes a huge number and fails the upper test.
        uint32_t u = static_cast<uint32_t>(next);
        if (u >= static_cast<uint32_t>(minGain) && u <= static_cast<uint32_t>(maxGain)) return next;
        *downward = false;
    }
    return current + step;
}

// gRun must be set before runOn registers the callbacks, which reach the state only through it.
int gcRun(const char* defFile) {
    // Threads of the audio layers may outlive a failed run, so the state
    // is never destroyed.
    gRun = new GcRunState;
    return runOn(*gRun, defFile);
}

}  // namespace gainprof
