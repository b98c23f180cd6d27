// Table-driven numeric externals of the rule program: pitch from percent or
// semitones and back, speaking rate and stretch from speed, intervals and
// attenuation. Operands are int16 unless said otherwise; each returns 0.
#pragma once

#include <cstdint>

#include "synth/runtime/program.h"

namespace plx {

constexpr int PLX_PERCENT_ENTRIES = 101;
constexpr int PLX_SPEED_RATE_ENTRIES = 251;
constexpr int PLX_SPEED_STRETCH_ENTRIES = 151;
constexpr int PLX_OCTAVE_ENTRIES = 121;
constexpr int PLX_INTERVAL_ENTRIES = 265;
constexpr int PLX_ATTENUATION_ENTRIES = 128;

extern const int16_t kPlxPercentTable[PLX_PERCENT_ENTRIES];
extern const int16_t kPlxSpeedRateTable[PLX_SPEED_RATE_ENTRIES];
extern const int16_t kPlxSpeedStretchTable[PLX_SPEED_STRETCH_ENTRIES];
extern const int32_t kPlxOctaveTable[2 * PLX_OCTAVE_ENTRIES];
extern const int16_t kPlxIntervalTable[PLX_INTERVAL_ENTRIES];
extern const int16_t kPlxAttenuationTable[PLX_ATTENUATION_ENTRIES];

// Index of the entry nearest to value in a rising table; ties go low.
int plxNearestEntry(const int16_t* table, int count, int32_t value);

// `out` may be null in each.
int plxPercentToPitch(ProgramInstance* instance, TypedSlot* percent, TypedSlot* out);
int plxPitchToPercent(ProgramInstance* instance, TypedSlot* pitch, TypedSlot* out);
// semitones: 32-bit, its low 16 bits used.
int plxSemitonesToPitch(ProgramInstance* instance, TypedSlot* semitones, TypedSlot* out);
int plxPitchToSemitones(ProgramInstance* instance, TypedSlot* pitch, TypedSlot* out);
int plxSpeedToRate(ProgramInstance* instance, TypedSlot* speed, TypedSlot* out);
int plxRateToSpeed(ProgramInstance* instance, TypedSlot* rate, TypedSlot* out);
int plxTableInterval(ProgramInstance* instance, TypedSlot* n, TypedSlot* b, TypedSlot* c, TypedSlot* d, TypedSlot* out);
int plxTableAttenuate(ProgramInstance* instance, TypedSlot* x, TypedSlot* c, TypedSlot* a, TypedSlot* out);
// out: 32-bit.
int plxSpeedToStretch(ProgramInstance* instance, TypedSlot* speed, TypedSlot* out);

// The computations behind the externals, on plain numbers.
int16_t plxSemitonesToPitchValue(int32_t semitones);
int16_t plxPitchToSemitonesValue(int16_t pitch);
int16_t plxIntervalValue(int16_t n, int16_t b, int16_t c, int16_t d);
int16_t plxAttenuateValue(int16_t x, int16_t c, int16_t a);

}  // namespace plx
