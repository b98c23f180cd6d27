// FacilityCode: facility in bits 16-19, class in bits 12-15 (0x0 refused,
// 0x4 system or internal failure, 0x8 lookup, range or capacity), reason in
// bits 0-11. The codes of the audio device layer (facility 0xB).
#pragma once

#include <cstdint>

using FacilityCode = uint32_t;

inline constexpr FacilityCode DIL_OK = 0;
inline constexpr FacilityCode DIL_ERR_NO_DEVICE = 0xB8001;   // no such device, null device handle
inline constexpr FacilityCode DIL_ERR_SYSTEM = 0xB4001;      // system failure
inline constexpr FacilityCode DIL_ERR_CHANNEL = 0xB8004;     // channel out of range
inline constexpr FacilityCode DIL_ERR_EVENT = 0xB4009;       // event, wait or handle operation
inline constexpr FacilityCode DIL_ERR_THREAD = 0xB400B;      // starting a thread
inline constexpr FacilityCode DIL_ERR_BUSY = 0xB001A;        // buffers still playing
inline constexpr FacilityCode DIL_ERR_ALLOCATED = 0xB001B;   // device already allocated
inline constexpr FacilityCode DIL_ERR_BAD_FORMAT = 0xB002D;  // format not supported
inline constexpr FacilityCode DIL_ERR_NULL_POINTER = 0xB0034;
inline constexpr FacilityCode DIL_ERR_BAD_TYPE = 0xB003B;
inline constexpr FacilityCode DIL_ERR_NO_MEMORY = 0xB003F;
inline constexpr FacilityCode DIL_ERR_NO_WAVE_DEVICES = 0xB004E;
inline constexpr FacilityCode DIL_ERR_NOT_OPEN = 0xB0051;  // layer not open
inline constexpr FacilityCode DIL_ERR_VOLUME_ABOVE_100 = 0xB005E;
inline constexpr FacilityCode DIL_ERR_VOLUME_NEGATIVE = 0xB005F;
