// Real-time factor of synthesis on one core: seconds of audio produced per
// second of CPU time, for a steady vowel with aspiration and frication on.
#include <benchmark/benchmark.h>

#include "synth/klatt/synthdriver.h"

using namespace klatt;

namespace {

// Drops the samples, so that no output cost enters the measured time.
int discard(int, int32_t*, void*) { return 1; }

// Holds each parameter at one constant value from 0 to ms. The tracks are found by name, so they
// must be registered first.
void fillTracks(AudioContext& ctx, int32_t ms) {
    ParamTrackTable& t = ctx.tracks;
    const struct {
        const char* name;
        int16_t value;
    } holds[] = {{"F0", 1200}, {"F1", 700},  {"F2", 1380}, {"F3", 2500}, {"F4", 3250}, {"F5", 3700},
                 {"B1", 60},   {"B2", 90},   {"B3", 150},  {"B4", 200},  {"B5", 200},  {"FNP", 280},
                 {"FNZ", 350}, {"FTP", 250}, {"FTZ", 400}, {"OQ", 50},   {"AV", 60},   {"AH", 30},
                 {"AF", 30},   {"A2F", 50},  {"A3F", 50},  {"AB", 20},   {"TL", 5},    {"FL", 10}};
    for (const auto& h : holds) trackAddSpan(t, trackFind(t, h.name), h.value, 0, ms);
}

// Each iteration synthesizes 1000 ms at the sample rate given as the benchmark argument. The audio
// context is shared by all iterations.
void BM_SynthesizeSecond(benchmark::State& state) {
    const int32_t rate = static_cast<int32_t>(state.range(0));
    const int32_t ms = 1000;
    AudioContext* ctx = audioContextCreate();
    audioSetCallback(*ctx, discard, nullptr);
    trackRegisterAll(ctx->tracks, ctx->tracksRegistered);
    int64_t seconds = 0;
    for (auto _ : state) {
        // Clearing and refilling the tracks stays outside the timing, so only the synthesis
        // counts.
        state.PauseTiming();
        trackClearAll(ctx->tracks);
        fillTracks(*ctx, ms);
        state.ResumeTiming();
        SynthRequest req;
        req.rate = rate;
        req.end = ms;
        const int32_t pairs[] = {0};
        benchmark::DoNotOptimize(synthesizeExternal(*ctx, req, pairs, 1));
        // One iteration is one second of audio. The rate counter divides the total by CPU time: 50
        // iterations in 0.5 s give a factor of 100.
        ++seconds;
    }
    // Audio seconds per CPU second.
    state.counters["realtime_factor"] = benchmark::Counter(static_cast<double>(seconds), benchmark::Counter::kIsRate);
    audioContextFree(ctx);
}

BENCHMARK(BM_SynthesizeSecond)->Arg(11025)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
