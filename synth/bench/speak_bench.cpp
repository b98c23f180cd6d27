// Real-time factor of the language module on one core: seconds of audio per
// CPU second for a paragraph of tagged romaji, rules and synthesis together,
// through libulqjajp.so as a host loads it.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdint>

#include "synth/ulqjajp.h"

namespace {

constexpr const char* kParagraph[] = {
    "kyo'o wa ha're desu.",
    "`i4 `g1_a'me `g1_ga `ui `g2_fu'ru.",
    "a'sa ha'yaku o'kite, ka'wa no so'ba o a'ruita.",
    "to'okyoo e i'ku de'NSa wa, na'Nzi ni de'masu ka?",
    "ta'naka saN wa, ma'initi to'SokaN de ho'N o yo'Nde imasu.",
    "sa'mui hi ni wa, a'tatakai o'tSa ga i'tSibaN o'iSii.",
};
// Used only to turn sample counts into seconds. The benchmark sets no rate on the engine, so the
// figures hold only while the engine produces 11025 samples per second.
constexpr int32_t kRate = 11025;

// A running total over all lines and iterations; it is not reset between them.
struct Count {
    int64_t samples = 0;
};

int onAudio(int count, int32_t*, void* user) {
    static_cast<Count*>(user)->samples += count;
    return 1;
}

// Loads the library, obtains an engine and times the whole paragraph per iteration. Every early
// exit reports an error and gives back what it had acquired.
void BM_SpeakParagraph(benchmark::State& state) {
    void* library = dlopen(SK_ULQJAJP, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        state.SkipWithError(dlerror());
        return;
    }
    auto getObject = reinterpret_cast<UlqGetObjectFn>(dlsym(library, ULQ_GET_OBJECT_NAME));
    void* out = nullptr;
    if (getObject == nullptr || getObject(ULQ_OBJECT_ENGINE, &out) != 1 || out == nullptr) {
        state.SkipWithError("the library offers no engine");
        dlclose(library);
        return;
    }
    auto* engine = static_cast<UlqEngine*>(out);
    const UlqEngineTable& t = *engine->table;
    if (t.initialize(engine) != 0) {
        state.SkipWithError("the engine did not initialize");
        // The engine's code lives in the library, so the engine has to be released before the
        // library is closed.
        t.release(engine);
        dlclose(library);
        return;
    }
    Count count;
    t.setAudioCallback(engine, onAudio, &count);
    for (auto _ : state) {
        for (const char* line : kParagraph) t.addTextFlush(engine, line);
    }
    // Audio seconds per CPU second.
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(count.samples) / kRate, benchmark::Counter::kIsRate);
    // The total covers all iterations and is divided by their number: 220500 samples over 10
    // iterations are 20 s in all, or 2 s each.
    state.counters["audio_s_per_iteration"] =
        static_cast<double>(count.samples) / kRate / static_cast<double>(state.iterations());
    t.terminate(engine);
    t.release(engine);
    dlclose(library);
}

BENCHMARK(BM_SpeakParagraph)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
