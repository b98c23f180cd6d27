// Track values of a plain voiced sound, shared by the driver and engine tests.
#pragma once

#include <cstdint>
#include <string>

namespace klatt {

// F0, AV, OQ, the first three formants and the bandwidths get voiced values;
// every other track stays 0.
inline int16_t voicedTrackValue(const std::string& name) {
    if (name == "F0") return 1000;
    if (name == "AV") return 60;
    if (name == "OQ") return 50;
    if (name == "F1") return 500;
    if (name == "F2") return 1500;
    if (name == "F3") return 2500;
    if (!name.empty() && name[0] == 'B') return 100;
    return 0;
}

}  // namespace klatt
