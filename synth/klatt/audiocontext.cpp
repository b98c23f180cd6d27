// Audio context life cycle and the engine-facing audio operations.
#include "synth/klatt/audiocontext.h"

#include <algorithm>
#include <new>

#include "synth/klatt/synthdriver.h"

namespace klatt {

void audioIgnoreError(void*, const char*, const char*) {}

AudioContext* audioContextCreate() {
    AudioContext* ctx = new (std::nothrow) AudioContext();
    if (!ctx) return nullptr;
    ctx->synth = KlattCreate(ctx);
    if (!ctx->synth) {
        delete ctx;
        return nullptr;
    }
    KlattConstParms& p = ctx->storedParms;
    p.frameScale = 1;
    p.cascadeCount = 5;
    p.noiseSeed = 8;
    p.stored5 = 1;
    p.errorHook = audioIgnoreError;
    ctx->stopRequest = &ctx->ownStop;
    return ctx;
}

void audioContextFree(AudioContext* ctx) {
    if (!ctx) return;
    KlattFree(ctx->synth);
    delete ctx;
}

int audioBusy(const AudioContext& ctx) { return ctx.out.running; }

int audioStop(AudioContext& ctx) {
    if (ctx.out.inSynthesis.load()) {
        ctx.stopRequest->store(1);
        return 1;
    }
    if (!ctx.out.running) return 0;
    ctx.out.remaining = 0;
    finishSynthesis(ctx);
    return 1;
}

int audioSetOutputFile(AudioContext& ctx, const char* name) {
    if (ctx.out.running) return 0;
    // No file is written: without the audio callback samples are discarded.
    ctx.out.audio = nullptr;
    if (!name || !*name) {
        ctx.out.outputFile.clear();
        return 1;
    }
    try {
        ctx.out.outputFile = name;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

int audioSetCallback(AudioContext& ctx, AudioSampleFn fn, void* user) {
    if (ctx.out.running) return 0;
    ctx.out.outputFile.clear();
    ctx.out.audio = fn;
    ctx.out.audioUser = user;
    return 1;
}

void setTimingCallback(AudioContext& ctx, AudioTimingFn fn, void* user) {
    ctx.out.timing = fn;
    ctx.out.timingUser = user;
}

void setIndexCallback(AudioContext& ctx, AudioIndexFn fn, void* user) {
    ctx.out.index = fn;
    ctx.out.indexUser = user;
}

void setPhoneCallback(AudioContext& ctx, AudioPhoneFn fn, void* user) {
    ctx.out.phone = fn;
    ctx.out.phoneUser = user;
}

int fireIndexMark(AudioContext& ctx, int32_t value) {
    if (!ctx.out.audio) return 0;
    if (ctx.out.index) ctx.out.index(value, ctx.out.indexUser);
    return 1;
}

int insertIndexMark(AudioContext& ctx, int32_t value) {
    TrackTimes& t = ctx.times;
    t.lastMarkTime = std::max(t.lastMarkTime, t.synthesizedUpTo);
    t.requestedEnd = std::max(t.lastMarkTime, t.requestedEnd);
    if (t.lastMarkTime == t.requestedEnd && t.requestedEnd == t.synthesizedUpTo) return fireIndexMark(ctx, value);
    // Samples from the previous mark (or the start of the next audio).
    const int64_t samples = (int64_t{t.requestedEnd} - t.lastMarkTime) * ctx.sampleRate / 1000;
    const int result = ctx.out.marks.appendMark(value, static_cast<int32_t>(std::min<int64_t>(samples, INT32_MAX)));
    t.lastMarkTime = t.requestedEnd;
    return result;
}

int queuePhoneEvent(AudioContext& ctx, int32_t packedName, int32_t duration) {
    if (ctx.out.phone) {
        ctx.out.phone(packedName, duration, ctx.out.phoneUser);
        return 1;
    }
    return insertIndexMark(ctx, packedName);
}

int drainIndexMarks(AudioContext& ctx) {
    while (!ctx.out.marks.isEmpty())
        if (!fireIndexMark(ctx, ctx.out.marks.popMark())) return 0;
    return 1;
}

void clearIndexMarks(AudioContext& ctx) { ctx.out.marks.clear(); }

}  // namespace klatt
