// Arbitrary bytes as a Latin-letter key and as romanised text: both passes
// either fail with their result or give a reading within the limits.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "textanalysis/alpharules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const dic::AlphaRules& rules = dic::builtinAlphaRules();
    // The bytes as letters, as the lattice hands them over (1 to 16).
    char key[17] = {};
    const size_t letters = size < 16 ? size : 16;
    for (size_t k = 0; k < letters; ++k) {
        const uint8_t b = data[k];
        key[k] = static_cast<char>(((b & 0x20) ? 'a' : 'A') + (b & 0x1F) % 26);
    }
    uint8_t codes[dic::kAlphaMaxMorae];
    int accent = 0;
    const int n = letters > 0 ? dic::readLatinKey(key, rules, codes, dic::kAlphaMaxMorae, &accent) : 0;
    if (n > dic::kAlphaMaxMorae) __builtin_trap();
    // The raw bytes through either pass.
    char input[40] = {};
    std::memcpy(input, data, size < sizeof input - 1 ? size : sizeof input - 1);
    char out[dic::kAlphaOutputCapacity];
    for (const dic::AlphaRuleSet* set : {&rules.spelling, &rules.syllables}) {
        int position = static_cast<int>(size % 8) - 1;
        const int result = dic::applyRules(input, *set, &position, out, sizeof out);
        if (result == dic::kAlphaOk && std::strlen(out) >= sizeof out) __builtin_trap();
    }
    return 0;
}
