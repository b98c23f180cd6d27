// Steady vowel through tracks, driver and test host.
#include "synth/tests/vowelrender.h"

#include "synth/klatt/synthdriver.h"
#include "synth/tests/wavcapture.h"

namespace klatt {

// Once a context exists, samples is replaced even when a later step fails, so a false result can
// come with a partial or empty capture.
bool renderVowel(const VowelSpec& spec, std::vector<int32_t>& samples) {
    AudioContext* ctx = audioContextCreate();
    if (!ctx) return false;
    CaptureHost host;
    // The callbacks receive a pointer to host, so it must stay alive until synthesis has ended.
    host.attach(*ctx);
    ParamTrackTable& t = ctx->tracks;
    bool ok = trackRegisterAll(t, ctx->tracksRegistered) == 0;
    // The first failure clears ok, and the short circuit then skips the remaining writes and the
    // synthesis while control still reaches audioContextFree.
    auto hold = [&](const char* name, int32_t value) {
        ok = ok && trackAddSpan(t, trackFind(t, name), static_cast<int16_t>(value), 0, spec.ms) == 0;
    };
    hold("F0", spec.f0Tenths);
    const char* const fNames[5] = {"F1", "F2", "F3", "F4", "F5"};
    const char* const bNames[5] = {"B1", "B2", "B3", "B4", "B5"};
    for (int i = 0; i < 5; ++i) {
        hold(fNames[i], spec.formants[i]);
        hold(bNames[i], spec.bandwidths[i]);
    }
    hold("FNP", 280);
    hold("FNZ", 280);
    hold("FTP", 250);
    hold("FTZ", 250);
    hold("OQ", 50);
    hold("AV", spec.av);
    SynthRequest req;
    req.rate = spec.rate;
    req.end = spec.ms;
    const int32_t pairs[] = {0};
    ok = ok && synthesizeExternal(*ctx, req, pairs, 1) == 0;
    samples = host.samples;
    audioContextFree(ctx);
    return ok;
}

}  // namespace klatt
