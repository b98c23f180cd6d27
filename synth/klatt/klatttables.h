// Coefficient tables of the Klatt synthesizer.
#pragma once

#include <cstdint>

namespace klatt {

// Frequency and bandwidth lookups are indexed at (Hz - 10).
inline constexpr int kKlattFreqMin = 10;
inline constexpr int kKlattFreqMax = 5000;
inline constexpr int kKlattBwMin = 10;
inline constexpr int kKlattBwMax = 4000;
inline constexpr int kKlattFreqCount = kKlattFreqMax - kKlattFreqMin + 1;  // 4991
inline constexpr int kKlattBwCount = kKlattBwMax - kKlattBwMin + 1;        // 3991
inline constexpr int kKlattTiltRows = 36;
inline constexpr int kKlattFlutterCount = 51;

// Generated (synth/gen/klatttables.py): round(32768 cos(2 pi F / rate)),
// round(32768 exp(-pi BW / rate)) and round(16384 * 2^(k/20)).
extern const int16_t kKlattFreqTable11025[kKlattFreqCount];
extern const int16_t kKlattBwTable11025[kKlattBwCount];
extern const int16_t kKlattFreqTable8000[kKlattFreqCount];
extern const int16_t kKlattBwTable8000[kKlattBwCount];
extern const int16_t kKlattDbTable[20];

// One spectral-tilt resonator row: A and B scaled by 2^(15 - shift), C by 2^15.
struct KlattTiltRow {
    int16_t a, b, c;
    uint8_t shiftA, shiftB;
};

extern const int16_t kKlattTiltBandwidth[kKlattTiltRows];
extern const KlattTiltRow kKlattTilt11025[kKlattTiltRows];
extern const KlattTiltRow kKlattTilt8000[kKlattTiltRows];
extern const int8_t kKlattFlutterTable[kKlattFlutterCount];

}  // namespace klatt
