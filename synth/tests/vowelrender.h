// Renders a steady vowel through the whole synthesis path: parameter tracks,
// the synthesis driver and the capturing test host.
#pragma once

#include <cstdint>
#include <vector>

namespace klatt {

struct VowelSpec {
    int32_t rate = 11025;
    int32_t f0Tenths = 1000;  // 100 Hz
    int32_t formants[5] = {700, 1380, 2500, 3250, 3700};
    int32_t bandwidths[5] = {60, 90, 150, 200, 200};
    int32_t av = 60;
    int32_t ms = 500;
};

// The delivered samples; false when a track write or the run failed.
bool renderVowel(const VowelSpec& spec, std::vector<int32_t>& samples);

}  // namespace klatt
