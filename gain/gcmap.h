// Hysteresis detection, flattening of the level curve and the gain-map
// writers: NAME.h (an EALMixMap initializer) and the "GC10" binary maps.
#pragma once

#include "gain/gcsettings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gainprof {

inline constexpr uint8_t GC_FLAG_BASE = 0x02;
inline constexpr uint8_t GC_FLAG_HYSTERESIS = 0x08;
inline constexpr uint8_t GC_FLAG_BINARY = 0x10;  // binary files only
inline constexpr uint8_t GC_FLAG_WARNING = 0x40;

struct GcSweep {
    std::vector<int32_t> gains;   // entry 0 is MAXGAIN
    std::vector<int32_t> levels;  // levels[i + 1] belongs to gains[i]
    int32_t count = 0;            // measured entries
    bool downward = true;
    int32_t hysteresisCount = 0;
    std::vector<int32_t> flat;  // indexed like levels
    uint8_t flags = GC_FLAG_BASE;
};

// Compares the two sweeps gain by gain; without hysteresis the count
// shrinks to the downward half. True when hysteresis was found.
bool gcDetectHysteresis(GcSweep& sweep, int32_t threshold);
// 0, or -1 below 3 values, for a variability outside 1..10000 or null.
int gcFlatten(int32_t count, const int32_t* levels, int32_t* out, int32_t variability);
// Reverses array[0..n] (n + 1 values).
void gcReverse(int32_t* array, int32_t n);
// Flattens the curve into sweep.flat (both halves with hysteresis).
int gcFlattenSweep(GcSweep& sweep, int32_t variability);

// The header text, line by line as the map is written.
std::string gcHeaderText(const GcSweep& sweep, const GcSettings& s);
// The binary map bytes in one byte order.
std::vector<uint8_t> gcBinaryMap(const GcSweep& sweep, const GcSettings& s, bool bigEndian);
// Writes one binary map; false after printing when it cannot be written.
bool writeBinaryGainMap(const std::vector<uint8_t>& bytes, const std::string& path);
// Writes NAME.h, NAME.le and NAME.be in OUTPUTDIR; 0, or 11 when any of
// them was not written.
int writeGainMap(const GcSweep& sweep, const GcSettings& s);

}  // namespace gainprof
