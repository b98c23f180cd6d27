// Synthesis driver: settings, continuation, frame runs and sample delivery.
#include "synth/klatt/synthdriver.h"

#include <algorithm>

namespace klatt {

// Each pair is a parameter index from 0 and its value. The 63 lies outside the 62 parameters and
// ends the list.
const int16_t kSynthDefaultPairs[][2] = {
    {0, 5},     {1, 1000},  {2, 60},    {3, 50},    {9, 500},   {10, 60},  {13, 1500}, {14, 90},
    {15, 2500}, {16, 150},  {17, 3250}, {18, 200},  {19, 3700}, {20, 200}, {21, 5000}, {22, 500},
    {23, 6300}, {24, 500},  {25, 7500}, {26, 600},  {27, 280},  {28, 90},  {29, 280},  {30, 90},
    {31, 250},  {32, 90},   {33, 250},  {34, 90},   {44, 80},   {45, 200}, {46, 350},  {47, 1000},
    {48, 800},  {49, 1000}, {50, 1500}, {51, 1500}, {63, 0},
};

void synthDefaultValues(int32_t values[kKlattParamCount]) {
    // Parameters that the pairs don't name stay 0.
    std::fill(values, values + kKlattParamCount, 0);
    for (const auto& p : kSynthDefaultPairs) {
        if (p[0] == 63) break;
        values[p[0]] = p[1];
    }
}

int synthesizeExternal(AudioContext& ctx, const SynthRequest& req, const int32_t* pairs, size_t pairCount) {
    int32_t values[kKlattParamCount];
    synthDefaultValues(values);
    // The list runs number, value, and so on up to a 0, with numbers one above the index: {4, 120,
    // 0} sets values[3] to 120 in place of the default 50. A malformed list is refused before any
    // synthesis starts.
    for (size_t i = 0;; i += 2) {
        if (i >= pairCount) return 1;  // the list has no end mark
        const int32_t n = pairs[i];
        if (n == 0) break;
        // Numbers count from 1; anything outside the frame would write past it.
        if (n < 0 || n > kKlattParamCount || i + 1 >= pairCount) return 1;
        values[n - 1] = pairs[i + 1];
    }
    // runSynthesis returns 1 for success, while callers here expect 0, so the result is turned
    // round.
    return runSynthesis(ctx, req, values) ? 0 : 1;
}

int setSynthContinuous(AudioContext& ctx) {
    ctx.out.continuous = 1;
    return 0;
}

void finishSynthesis(AudioContext& ctx) {
    KlattClose(ctx.synth);
    // With both flags cleared, the next runSynthesis opens the synthesizer again and starts a new
    // utterance.
    ctx.out.synthOpen = 0;
    ctx.out.running = 0;
}

namespace {

KlattConstParms settingsBlock(const SynthRequest& req) {
    KlattConstParms p;
    p.frameScale = 100;
    p.sampleRate = req.rate;
    p.bitsPerSample = 16;
    p.cascadeCount = req.formantCount != 0 ? req.formantCount : 5;
    p.noiseSeed = 8;
    p.stored5 = 1;
    p.voicingOffset = req.voicingOffset;
    p.aspirationOffset = req.aspirationOffset;
    p.fricationOffset = req.fricationOffset;
    p.overallOffset = req.overallOffset;
    p.errorHook = audioIgnoreError;
    p.outputMode = 2;
    p.sampleHook = sampleCallback;
    return p;
}

bool sameSettings(const KlattConstParms& a, const KlattConstParms& b) {
    // Only the fields that settingsBlock takes from the request are compared; the others are
    // constants there and cannot differ between requests.
    return a.sampleRate == b.sampleRate && a.cascadeCount == b.cascadeCount && a.voicingOffset == b.voicingOffset &&
           a.aspirationOffset == b.aspirationOffset && a.fricationOffset == b.fricationOffset &&
           a.overallOffset == b.overallOffset;
}

int failEarly(AudioContext& ctx) {
    // Clearing running makes the next request a new utterance, so it does not continue from a run
    // that never took place. The 0 is passed on as runSynthesis's failure result.
    ctx.out.running = 0;
    ctx.out.inSynthesis.store(0);
    return 0;
}

FrameRun frameRun(const AudioContext& ctx, int32_t start, int32_t end, int32_t step, const int32_t* values) {
    FrameRun run;
    run.start = start;
    run.end = end;
    run.step = step;
    run.map = ctx.paramMap;
    run.defaults = values;
    run.stopRequest = ctx.stopRequest;
    return run;
}

void announce(AudioContext& ctx, const SynthRequest& req, int64_t span) {
    // The announced length may be shorter than this request, but at least the span itself is still
    // to come.
    ctx.out.remaining = static_cast<int32_t>(std::max<int64_t>(req.announced, span));
    if (!ctx.out.audio || !ctx.out.timing) return;
    // Milliseconds become samples, in 64 bits so the product cannot overflow: 2000 ms at 11025 Hz
    // is 22050.
    const int64_t total = int64_t{ctx.out.remaining} * req.rate / 1000;
    const uint64_t position = uint64_t{static_cast<uint32_t>(req.position)} * static_cast<uint32_t>(req.rate) / 1000;
    ctx.out.timing(static_cast<int>(total), static_cast<int>(position), ctx.out.timingUser);
}

}  // namespace

int runSynthesis(AudioContext& ctx, const SynthRequest& req, const int32_t values[kKlattParamCount]) {
    OutputState& out = ctx.out;
    out.inSynthesis.store(1);
    if (ctx.mapNeedsUpdate) {
        // If no parameter has a track there is nothing to synthesize. The flag stays set on this
        // path, so the next request builds the map again.
        if (!trackBuildMap(ctx.tracks, ctx.paramMap)) {
            out.inSynthesis.store(0);
            return 0;
        }
        ctx.mapNeedsUpdate = 0;
    }
    // Has to be read before running is set on the next line.
    const bool newUtterance = !out.running;
    out.running = 1;
    const int64_t span = int64_t{req.end} - req.start;
    // An empty span passes only if something is announced; a span that ends before it starts is
    // refused either way.
    if (span < 0 || (span == 0 && req.announced == 0)) return failEarly(ctx);

    const KlattConstParms block = settingsBlock(req);
    if (req.rate != 0) ctx.sampleRate = req.rate;
    const int32_t step = req.step != 0 ? req.step : 5;
    const bool changed = !sameSettings(block, ctx.storedParms);
    if (changed) ctx.storedParms = block;

    if (out.continuous) {
        const bool valuesDiffer = !std::equal(values, values + kKlattParamCount, ctx.storedDefaults);
        // Everything is compared with the stored values before they are overwritten below, since
        // the stretch still pending needs the old defaults, gain and settings.
        if (!newUtterance && (changed || req.gain != ctx.storedGain || valuesDiffer)) {
            // Finish the continued stretch with the synthesizer as it is.
            FrameRun run = frameRun(ctx, req.start, req.start, step, ctx.storedDefaults);
            // As a continuing run, it starts at continuationEnd and not at req.start, so it covers
            // what the last run left over up to this request's start. Finishing keeps continuedEnd
            // from cutting it short again.
            run.continuing = true;
            run.finishing = true;
            if (!trackGenerateFrames(ctx.tracks, ctx.interp, ctx.synth, run, ctx.times)) return failEarly(ctx);
        }
        ctx.storedGain = req.gain;
        std::copy(values, values + kKlattParamCount, ctx.storedDefaults);
    }
    if (changed) {
        KlattSetConstParms(ctx.synth, block);
        // New constants take effect through a fresh KlattOpen, which the next block then does.
        // This has to come after the pending stretch above, which still uses the old ones.
        out.synthOpen = 0;
    }
    if (!out.synthOpen) {
        if (!KlattOpen(ctx.synth)) return failEarly(ctx);
        out.synthOpen = 1;
    }
    bool finishing = false;
    // A request that announces nothing more is the last of its utterance: its run goes to the full
    // end, and the synthesizer is closed afterwards.
    if (req.announced != 0) {
        announce(ctx, req, span);
    } else {
        out.remaining = 0;
        finishing = true;
    }
    KlattSetGain(ctx.synth, req.gain);

    FrameRun run = frameRun(ctx, req.start, req.end, step, values);
    run.continuing = out.continuous != 0;
    run.newUtterance = newUtterance;
    run.finishing = finishing;
    const int result = trackGenerateFrames(ctx.tracks, ctx.interp, ctx.synth, run, ctx.times);

    // A stop leaves nothing outstanding. Otherwise the span is taken off, not going below 0: 2000
    // ms announced and 500 ms done leave 1500.
    if (ctx.stopRequest->load() != 0)
        out.remaining = 0;
    else
        out.remaining = out.remaining > span ? static_cast<int32_t>(out.remaining - span) : 0;
    // Runs after a failed or stopped run as well, so the last request always closes the
    // synthesizer.
    if (finishing) finishSynthesis(ctx);
    out.inSynthesis.store(0);
    return result;
}

// Cuts each block at the index marks, so that the audio before a mark is delivered before the mark
// fires. With 100 samples and a mark due after 30, it delivers 30, fires the mark, then delivers
// the other 70.
int sampleCallback(void* owner, const KlattSampleBlock* block) {
    AudioContext& ctx = *static_cast<AudioContext*>(owner);
    OutputState& out = ctx.out;
    for (int32_t pos = 0; pos < block->count;) {
        const int32_t rest = block->count - pos;
        // With no marks waiting, the whole rest goes out in one piece.
        const int32_t n = out.marks.isEmpty() ? rest : out.marks.consume(rest);
        if (out.audio) out.audio(n, block->words + pos, out.audioUser);
        // Several marks can fall on the same sample, as a mark appended with 0 samples is due as
        // soon as it reaches the front.
        while (out.marks.markDue())
            if (!fireIndexMark(ctx, out.marks.popMark())) return 0;  // the rest of the block is dropped
        pos += n;
    }
    return 1;
}

}  // namespace klatt
