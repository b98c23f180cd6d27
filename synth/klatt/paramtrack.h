// Synthesizer parameter tracks: named tracks of packed (value, time) points
// in growable rings, the track-to-parameter map and the frame generator that
// interpolates the tracks into Klatt frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "synth/klatt/klatt.h"

namespace klatt {

inline constexpr uint32_t kParamRingInitial = 300;  // words
inline constexpr int kParamTrackCount = 28;
inline constexpr uint16_t kParamTimeEscape = 0xffff;

extern const char* const kParamTrackNames[kParamTrackCount];

// Ring of 32-bit point words. It doubles when a push would fill it and halves
// when less than half is used above the initial capacity.
struct ParamRing {
    std::vector<uint32_t> words;
    uint32_t read = 0, write = 0;
    uint32_t initial = kParamRingInitial;
    uint32_t maxCapacity = UINT32_MAX;  // growth beyond fails like an allocation failure
};

bool paramRingReset(ParamRing& ring);
uint32_t paramRingSize(const ParamRing& ring);
uint32_t paramRingCapacity(const ParamRing& ring);
// Pushes all words or none.
bool paramRingPush(ParamRing& ring, const uint32_t* words, uint32_t count);
bool paramRingPop(ParamRing& ring, uint32_t& word);

struct ParamTrack {
    ParamRing ring;
    std::string name;
    bool named = false;
    int32_t lastTime = 0;  // absolute ms of the last stored point
    int32_t readBase = 0;  // absolute ms of the last point read
};

struct ParamTrackTable {
    std::vector<ParamTrack> tracks;
    int32_t count = 0;  // registered tracks
};

// Internal operations. Results: 1 success, 0 failure (trackFind: number or -1).
int trackAllocate(ParamTrackTable& table, int n);
int trackRegister(ParamTrackTable& table, int number, const char* name);
int trackFind(const ParamTrackTable& table, const char* name);
int trackAppend(ParamTrack& track, int16_t value, int32_t time);
int trackRead(ParamTrack& track, int32_t& time, int16_t& value);
int32_t trackLastTime(const ParamTrack& track);

// Rule externals with plain operands. Results as the rule program sees
// them: 0 success, 1 refused. registeredWord is the instance's once-only mark.
int trackRegisterAll(ParamTrackTable& table, int32_t& registeredWord);
int trackAddPoint(ParamTrackTable& table, int32_t track, int16_t value, int32_t time);
int trackAddSpan(ParamTrackTable& table, int32_t track, int16_t value, int32_t start, int32_t end);
int trackClearAll(ParamTrackTable& table);

// map[i] = number of the track named like Klatt parameter i (any case), or -1.
// Returns 1 when at least one parameter has a track.
int trackBuildMap(const ParamTrackTable& table, int32_t map[kKlattParamCount]);

struct TrackCursor {
    int32_t leftTime = 0, leftValue = 0;
    int32_t rightTime = -1, rightValue = 0;  // right time -1: not started
    int32_t dt = 0, dv = 0;
};

struct FrameInterp {
    bool created = false;
    int32_t start = 0, end = 0;
    std::vector<TrackCursor> cursors;
};

// Value of a track at t by linear interpolation (truncating); consumes the
// points that t has passed.
int32_t trackValueAt(ParamTrack& track, TrackCursor& cursor, int32_t runEnd, int32_t t);

// Times of the audio context that the frame generator reads and moves.
struct TrackTimes {
    int32_t continuationEnd = 0;
    int32_t synthesizedUpTo = 0;
    int32_t lastMarkTime = 0;
    int32_t requestedEnd = 0;
};

struct FrameRun {
    int32_t start = 0, end = 0;
    bool continuing = false, newUtterance = false, finishing = false;
    int32_t step = 5;
    const int32_t* map = nullptr;       // 62 track numbers or -1
    const int32_t* defaults = nullptr;  // 62 frame values
    const std::atomic<int>* stopRequest = nullptr;
};

// Synthesizes the frames of one run. Returns 1 unless a frame failed.
int trackGenerateFrames(ParamTrackTable& table, FrameInterp& interp, KlattSynth* synth, const FrameRun& run,
                        TrackTimes& times);

}  // namespace klatt
