// Frame generation: linear interpolation of the tracks at each frame time and
// the frame loop of a synthesis run.
#include <algorithm>

#include "synth/klatt/paramtrack.h"

namespace klatt {

// The cursor holds the segment between two points and moves on until its right end reaches t.
// Points are consumed on the way, so t must not go backwards between calls unless the cursor is
// reset.
int32_t trackValueAt(ParamTrack& track, TrackCursor& c, int32_t runEnd, int32_t t) {
    while (t > c.rightTime) {
        int32_t time;
        int16_t value;
        if (c.rightTime == -1) {
            if (!trackRead(track, time, value)) {
                // A track without points reads as 0 up to the end of the run.
                c.leftTime = c.leftValue = 0;
                c.rightTime = runEnd;
                c.rightValue = 0;
            } else {
                // The first point's value also applies before its time: a first point of 500 at
                // 100 ms gives 500 from 0 to 100.
                c.leftTime = 0;
                c.leftValue = value;
                c.rightTime = time;
                c.rightValue = value;
            }
        } else {
            c.leftTime = c.rightTime;
            c.leftValue = c.rightValue;
            if (!trackRead(track, time, value)) {
                // The right value is kept, so the last point's value holds flat to the end of the
                // run.
                c.rightTime = runEnd;
            } else {
                c.rightTime = time;
                c.rightValue = value;
            }
        }
        // No points left and the run end already passed: hold the last value.
        if (c.rightTime <= c.leftTime && t > c.rightTime && paramRingSize(track.ring) == 0) break;
    }
    c.dt = c.rightTime - c.leftTime;
    c.dv = c.rightValue - c.leftValue;
    // Two points at the same time would otherwise divide by zero.
    if (c.dt == 0 || c.dv == 0) return c.leftValue;
    // The product is taken in 64 bits before dividing. From 500 to 533 over 100 ms, 5 ms in gives
    // 500 + 165 / 100 = 501.
    return static_cast<int32_t>(c.leftValue + int64_t{t - c.leftTime} * c.dv / c.dt);
}

namespace {

// Continuing runs stop where the shortest mapped track ends, on a whole step.
int32_t continuedEnd(const ParamTrackTable& table, const FrameRun& run, int32_t start, int32_t end) {
    for (int i = 0; i < kKlattParamCount; ++i) {
        const int32_t n = run.map[i];
        if (n >= 0 && n < table.count) end = std::min(end, trackLastTime(table.tracks[static_cast<size_t>(n)]));
    }
    // A track that ends before the start would give a negative length; this makes the run empty
    // instead.
    end = std::max(end, start);
    const uint32_t over = (static_cast<uint32_t>(end) - static_cast<uint32_t>(start)) % static_cast<uint32_t>(run.step);
    // With start 100, end 213 and step 5, 3 ms are left over and the run stops at 210. The rest
    // waits for the next run.
    return static_cast<int32_t>(static_cast<uint32_t>(end) - over);
}

bool prepareInterp(const ParamTrackTable& table, FrameInterp& interp, const FrameRun& run, int32_t start, int32_t end) {
    // A continuing run inside an utterance keeps its cursors, because the points behind the
    // current segments are already consumed.
    const bool reset = !interp.created || run.newUtterance || !run.continuing;
    if (!interp.created) {
        try {
            interp.cursors.assign(table.tracks.size(), TrackCursor{});
        } catch (const std::bad_alloc&) {
            return false;
        }
        interp.created = true;
    }
    if (interp.cursors.size() < table.tracks.size()) interp.cursors.resize(table.tracks.size());
    interp.end = end;
    if (reset) {
        interp.start = start;
        // The -1 alone is enough, as trackValueAt fills in the other ends and values when it
        // starts a cursor.
        for (TrackCursor& c : interp.cursors) c.rightTime = -1;
    }
    return true;
}

bool stopRequested(const FrameRun& run) {
    return run.stopRequest && run.stopRequest->load(std::memory_order_relaxed) != 0;
}

}  // namespace

int trackGenerateFrames(ParamTrackTable& table, FrameInterp& interp, KlattSynth* synth, const FrameRun& run,
                        TrackTimes& times) {
    if (run.step <= 0) return 0;  // the frame loop would never reach the end
    int32_t start = run.start, end = run.end;
    if (start == 0) times.lastMarkTime = 0;
    times.requestedEnd = end;
    KlattFrame base;
    std::copy(run.defaults, run.defaults + kKlattParamCount, base.p);
    base.p[kKlattUi] = run.step;
    if (run.continuing) {
        // A continued run picks up where the last one stopped, which may be before the requested
        // start because continuedEnd can cut a run short.
        if (!run.newUtterance) start = times.continuationEnd;
        // A finishing run goes to the requested end even where tracks have run out; trackValueAt
        // then holds their last values.
        if (!run.finishing) end = continuedEnd(table, run, start, end);
        times.continuationEnd = end;
    }
    times.synthesizedUpTo = end;
    if (!prepareInterp(table, interp, run, start, end)) return 0;
    bool failed = false;
    // The 64-bit time cannot overflow when a step is added near the largest end. A stop request
    // ends the loop without counting as a failure, so the result is still 1.
    for (int64_t t = start; t < end && !failed && !stopRequested(run); t += run.step) {
        // Each frame starts from the defaults, so parameters without a track keep them.
        KlattFrame frame = base;
        for (int i = 0; i < kKlattParamCount; ++i) {
            const int32_t n = run.map[i];
            if (n < 0 || n >= table.count) continue;
            frame.p[i] = trackValueAt(table.tracks[static_cast<size_t>(n)], interp.cursors[static_cast<size_t>(n)],
                                      interp.end, static_cast<int32_t>(t));
        }
        // The last frame's length is the part of the step beyond the end.
        if (t + run.step > end) frame.p[kKlattUi] = static_cast<int32_t>(t + run.step - end);
        if (!KlattSynthesizeFrame(synth, frame)) failed = true;
    }
    return failed ? 0 : 1;
}

}  // namespace klatt
