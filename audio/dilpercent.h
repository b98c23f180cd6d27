// Internal: percent and device units (0..65535 per channel).
#pragma once

#include <cstdint>

namespace audlink {

// Truncated: percent × 65535 / 100 (percent in 0..100).
inline uint32_t dilPercentToDevice(int32_t percent) {
    return static_cast<uint32_t>(static_cast<int64_t>(percent) * 65535 / 100);
}

// raw × 100 / 65535, plus 1 when the remainder is 50 or more, so every
// percent read back after dilPercentToDevice is itself.
inline int32_t dilDeviceToPercent(uint32_t raw) {
    uint64_t scaled = static_cast<uint64_t>(raw) * 100;
    return static_cast<int32_t>(scaled / 65535 + (scaled % 65535 >= 50 ? 1 : 0));
}

}  // namespace audlink
