// Layout of the records on the control stack (the run-time's own; fields
// are copied byte-wise, so records need no alignment).
#pragma once

#include <cstdint>
#include <cstring>

#include "synth/runtime/plxstate.h"
#include "synth/runtime/program.h"

namespace plx {

namespace plxrec {

constexpr int32_t kValueOffset = 4;     // alternative number of types 0 and 3
constexpr int32_t kScanOffset = 8;      // ScanPosition of type 1
constexpr int32_t kTrailTag = 2;        // int16
constexpr int32_t kTrailWidth = 4;      // int32
constexpr int32_t kTrailAddress = 8;    // pointer
constexpr int32_t kTrailBytes = 16;     // saved bytes
constexpr int32_t kFrameRule = 8;       // RuleFrame*
constexpr int32_t kFrameMap = 16;       // caller's position map
constexpr int32_t kFrameSelected = 24;  // caller's selected list
constexpr int32_t kFrameCrossing = 32;  // caller's crossing flags
constexpr int32_t kFrameMinimum = 40;

constexpr int32_t kAlternativeSize = 8;
constexpr int32_t kScanSize = kScanOffset + static_cast<int32_t>(sizeof(ScanPosition));
constexpr int32_t kBarrierSize = 2;
constexpr int32_t kBottomSize = 2;

template <class T> T get(const unsigned char* record, int32_t offset) {
    T value;
    std::memcpy(&value, record + offset, sizeof(T));
    return value;
}

template <class T> void put(unsigned char* record, int32_t offset, T value) {
    std::memcpy(record + offset, &value, sizeof(T));
}

constexpr int32_t evenUp(int32_t n) { return (n + 1) & ~1; }

// Size of the record at `record`, by its type.
int32_t recordSize(const ControlState* control, const unsigned char* record);

// Reserves a record of `size` bytes on top of the stack and stores its
// type; raises when it does not fit.
unsigned char* push(ProgramInstance* instance, uint8_t type, int32_t size);

}  // namespace plxrec

}  // namespace plx
