// Level measurement of recorded test-tone buffers: the peaks of 11-sample
// windows (one period of the tone), their spread per buffer, and the level
// of a gain from the buffers recorded at it.
#pragma once

#include "audio/dil.h"

#include <cstdint>
#include <vector>

namespace gainprof {

// Result codes.
inline constexpr int GC_ANALYSIS_NO_MEMORY = 10;
inline constexpr int GC_ANALYSIS_FULL = 14;
inline constexpr int GC_ANALYSIS_INACTIVE = 15;
inline constexpr int GC_PEAKS_NONE = 16;       // silence or no usable window
inline constexpr int GC_PEAKS_TOO_SHORT = 17;  // fewer than 23 samples
inline constexpr int GC_SHAPE_CLIPPED = 18;
inline constexpr int GC_SHAPE_IRREGULAR = 19;
inline constexpr int GC_SHAPE_NOT_RISING = 20;

struct GcAnalysis {
    bool active = false;
    uint32_t capacity = 0;
    uint32_t count = 0;
    std::vector<int16_t> smallest;
    std::vector<int16_t> largest;
    int32_t shapeSum = 0;
    int32_t margin = 3000;
};

// margin = maxClip - minRef. 0, or 10 after printing when out of memory.
int analyze_pcm_reset(GcAnalysis& a, uint32_t capacity, int32_t maxClip, int32_t minRef);
// 0; 15 inactive, 14 full; 16 or 17 from the peaks (the buffer still counts).
int analyze_pcm_buffer(GcAnalysis& a, const AudioBuffer& buffer);
// Smallest and largest accepted peak of n samples; 0, 16 or 17.
int analyze_pcm_peaks(const int16_t* x, uint32_t n, int32_t margin, int16_t* smallest, int16_t* largest);
// Writes the level when any buffer was analysed; always ends the record.
// Returns the shape sum.
int32_t analyze_pcm_level(GcAnalysis& a, int32_t* level);
// 0 for a clean start of the test tone (and for fewer than 23 samples),
// else 18, 19 or 20.
int analyze_pcm_shape(const int16_t* x, uint32_t n);

}  // namespace gainprof
