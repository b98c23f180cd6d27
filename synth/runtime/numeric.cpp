/*
 * Converts between pitch, semitone, percent, speed and rate values by means of constant tables.
 * The functions on typed slots read their inputs through readShort or a similar decode, limit them
 * to the table where needed, and pass the result to write, which converts it to the type of the
 * output slot. The reverse conversions search the same table for the nearest entry. All arithmetic
 * is on integers, so results are truncated or shifted rather than rounded.
 */
#include "synth/runtime/numeric.h"

#include <algorithm>
#include <cstdlib>

#include "synth/runtime/typedvalue.h"

namespace plx {

namespace {

// A missing slot reads as 0. The value is copied into a local before the operand is released, so
// nothing refers to the slot afterwards.
int16_t readShort(ProgramInstance* instance, TypedSlot* slot) {
    if (slot == nullptr) return 0;
    PlxOperand in;
    plxDecodeOperand(instance, &in, slot);
    int16_t value = 0;
    plxTypedCopy(instance, plxValueOperand(&value, PLX_TAG_SHORT), in);
    plxReleaseOperand(slot);
    return value;
}

// The size of T selects the source tag, so T must be a 16-bit or 32-bit integer. A missing output
// slot is skipped silently.
template <class T> void write(ProgramInstance* instance, TypedSlot* slot, T value) {
    if (slot == nullptr) return;
    PlxOperand out;
    plxDecodeOperand(instance, &out, slot);
    plxTypedCopy(instance, out, plxValueOperand(&value, sizeof(T) == 2 ? PLX_TAG_SHORT : PLX_TAG_LONG));
    plxReleaseOperand(slot);
}

int32_t octaveCents(int i) { return kPlxOctaveTable[2 * i]; }
int32_t octaveValue(int i) { return kPlxOctaveTable[2 * i + 1]; }

// Relies on the value column rising; an x above the last value gets the last entry.
int32_t firstCentsAtOrAbove(int32_t x) {
    for (int i = 0; i < PLX_OCTAVE_ENTRIES; ++i) {
        if (octaveValue(i) >= x) return octaveCents(i);
    }
    return octaveCents(PLX_OCTAVE_ENTRIES - 1);
}

int32_t interpolate(int32_t x) {
    x = std::clamp(x, 0, 4208);
    int32_t p = x / 16;
    int32_t r = x % 16;
    // At the upper limit 4208 the index is 263 with no remainder, and returning here avoids
    // reading entry 264. In between, 40 gives index 2 and remainder 8, halfway from entry 2 to
    // entry 3.
    if (r == 0) return kPlxIntervalTable[p];
    return kPlxIntervalTable[p] + ((r * (kPlxIntervalTable[p + 1] - kPlxIntervalTable[p])) >> 4);
}

}  // namespace

// The table must be in ascending order and not empty. The early return for values at or above the
// last entry also keeps the search from reading table[count], where hi starts.
int plxNearestEntry(const int16_t* table, int count, int32_t value) {
    if (value < table[0]) return 0;
    if (value >= table[count - 1]) return count - 1;
    int lo = 0;
    int hi = count;
    while (hi > lo) {
        int mid = lo + (hi - lo) / 2;
        if (value == table[mid]) return mid;
        // A tie goes to the lower index: between entries 10 and 20, the value 15 picks 10 and 17
        // picks 20.
        if (hi - lo < 2) return std::abs(value - table[hi]) < std::abs(value - table[lo]) ? hi : lo;
        if (value < table[mid]) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return lo;
}

int16_t plxSemitonesToPitchValue(int32_t semitones) {
    // The product is cut to 16 bits and taken as signed, so 328 semitones become -32736 instead of
    // 32800.
    const int32_t c = static_cast<int16_t>(static_cast<uint16_t>(100 * static_cast<uint16_t>(semitones)));
    int64_t value = 0;
    if (c > 6000) {
        // The table covers 4800 to 6000 in steps of 10, so other values are moved by whole octaves
        // of 1200 and the result is doubled or halved for each. For 69 semitones, 6900 becomes
        // 5700 with k = 1, and entry 90 is shifted left once.
        int32_t k = (c - 6000) / 1200 + 1;
        int32_t r = c - 1200 * k;
        value = static_cast<int64_t>(octaveValue((r - 4800) / 10)) << k;
    } else if (c < 4800) {
        int32_t k = (4800 - c) / 1200 + 1;
        int32_t r = c + 1200 * k;
        // The lowest 16-bit input gives k = 32, a shift that is undefined for a 32-bit integer, so
        // the result is set to 0.
        value = k < 32 ? octaveValue((r - 4800) / 10) >> k : 0;
    } else {
        value = octaveValue((c - 4800) / 10);
    }
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(value)));
}

int16_t plxPitchToSemitonesValue(int16_t pitch) {
    // 100 * pitch must fit 16 bits and be positive.
    int32_t x = 100 * std::clamp<int32_t>(pitch, 1, 327);
    int32_t k = 0;
    int32_t cents = 0;
    // Halves or doubles x until it falls in the octave the table covers, then corrects by 1200 for
    // each step. A pitch of 300 starts at 30000, is halved once to 15000, and gets 1200 added to
    // its table entry.
    if (x > 26100) {
        while (x > 26163) {
            x >>= 1;
            ++k;
        }
        cents = firstCentsAtOrAbove(x) + 1200 * k;
    } else if (x < 13000) {
        while (x < 13081) {
            x <<= 1;
            ++k;
        }
        cents = firstCentsAtOrAbove(x) - 1200 * k;
    } else {
        cents = firstCentsAtOrAbove(x);
    }
    return static_cast<int16_t>(cents);
}

int16_t plxIntervalValue(int16_t n, int16_t b, int16_t c, int16_t d) {
    // If the end point b + c * d is not positive, the step is chosen so that the end point becomes
    // 20. With b = 100, c = 2 and d = -60 the sum is -20, so s is -80.
    int32_t s = b + c * d > 0 ? c * d : 20 - b;
    if (s == 0 || n == 0) return 0;
    return static_cast<int16_t>((interpolate(b) - interpolate(b + s)) / n);
}

int16_t plxAttenuateValue(int16_t x, int16_t c, int16_t a) {
    if (c == 0) return x;
    int32_t k = std::clamp(c * a, 0, PLX_ATTENUATION_ENTRIES - 1);
    int32_t product = x * kPlxAttenuationTable[k];
    // The factor has 14 fraction bits, so 16384 leaves x unchanged. The limit is 32768 shifted
    // left by 14, the first product whose result would not fit 16 bits, and from there on the
    // result is held at 32767.
    return product < 536870912 ? static_cast<int16_t>(product >> 14) : 32767;
}

int plxPercentToPitch(ProgramInstance* instance, TypedSlot* percent, TypedSlot* out) {
    int16_t p = std::clamp<int16_t>(readShort(instance, percent), 0, PLX_PERCENT_ENTRIES - 1);
    write(instance, out, kPlxPercentTable[p]);
    return 0;
}

int plxPitchToPercent(ProgramInstance* instance, TypedSlot* pitch, TypedSlot* out) {
    int16_t f = std::clamp<int16_t>(readShort(instance, pitch), 400, 4221);
    write(instance, out, static_cast<int16_t>(plxNearestEntry(kPlxPercentTable, PLX_PERCENT_ENTRIES, f)));
    return 0;
}

int plxSemitonesToPitch(ProgramInstance* instance, TypedSlot* semitones, TypedSlot* out) {
    int32_t s = 0;
    if (semitones != nullptr) {
        PlxOperand in;
        plxDecodeOperand(instance, &in, semitones);
        // Read as 32 bits, unlike the other inputs; the cut to 16 bits happens in the conversion.
        // A missing slot leaves 0, which is raised five octaves to 6000 and shifted right by 5.
        plxTypedCopy(instance, plxValueOperand(&s, PLX_TAG_LONG), in);
        plxReleaseOperand(semitones);
    }
    write(instance, out, plxSemitonesToPitchValue(s));
    return 0;
}

int plxPitchToSemitones(ProgramInstance* instance, TypedSlot* pitch, TypedSlot* out) {
    write(instance, out, plxPitchToSemitonesValue(readShort(instance, pitch)));
    return 0;
}

int plxSpeedToRate(ProgramInstance* instance, TypedSlot* speed, TypedSlot* out) {
    int16_t v = std::clamp<int16_t>(readShort(instance, speed), 0, PLX_SPEED_RATE_ENTRIES - 1);
    write(instance, out, kPlxSpeedRateTable[v]);
    return 0;
}

int plxRateToSpeed(ProgramInstance* instance, TypedSlot* rate, TypedSlot* out) {
    int16_t r = readShort(instance, rate);
    // No clamp is needed, since the search returns the first or last index for a rate outside the
    // table.
    write(instance, out, static_cast<int16_t>(plxNearestEntry(kPlxSpeedRateTable, PLX_SPEED_RATE_ENTRIES, r)));
    return 0;
}

int plxTableInterval(ProgramInstance* instance, TypedSlot* n, TypedSlot* b, TypedSlot* c, TypedSlot* d,
                     TypedSlot* out) {
    // All inputs are read before the result is written, so the output slot may be the same as an
    // input.
    int16_t vn = readShort(instance, n);
    int16_t vb = readShort(instance, b);
    int16_t vc = readShort(instance, c);
    int16_t vd = readShort(instance, d);
    write(instance, out, plxIntervalValue(vn, vb, vc, vd));
    return 0;
}

int plxTableAttenuate(ProgramInstance* instance, TypedSlot* x, TypedSlot* c, TypedSlot* a, TypedSlot* out) {
    int16_t vx = readShort(instance, x);
    int16_t vc = readShort(instance, c);
    int16_t va = readShort(instance, a);
    write(instance, out, plxAttenuateValue(vx, vc, va));
    return 0;
}

int plxSpeedToStretch(ProgramInstance* instance, TypedSlot* speed, TypedSlot* out) {
    int16_t v = std::clamp<int16_t>(readShort(instance, speed), 0, PLX_SPEED_STRETCH_ENTRIES - 1);
    // The cast makes write use the 32-bit tag, where the other conversions hand over 16-bit
    // values.
    write(instance, out, static_cast<int32_t>(kPlxSpeedStretchTable[v]));
    return 0;
}

}  // namespace plx
