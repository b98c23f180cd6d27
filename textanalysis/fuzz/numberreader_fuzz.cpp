// Arbitrary bytes as number words: up to 16 number codes, an optional
// counter and the reading modes. The group table must hold every result.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "textanalysis/morphlattice.h"
#include "textanalysis/numberreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    dic::OverflowReadings overflow;
    dic::CandidateWord words[2];
    // The remainder gives 0 to 16 codes, so the array below is never overrun; 0 is refused, and
    // the input has to hold the two leading bytes plus all the codes.
    const int codes = data[0] % 17;
    if (codes == 0 || size < static_cast<size_t>(2 + codes)) return 0;
    uint8_t number[16];
    for (int k = 0; k < codes; ++k) number[k] = data[2 + k] % 28;
    words[0].wordClass = dic::kClassNumber;
    words[0].readingLength = static_cast<uint8_t>(codes);
    words[0].surfaceLength = static_cast<uint8_t>(codes);
    if (codes <= dic::kInlineMorae) {
        for (int k = 0; k < codes; ++k) words[0].reading[k] = number[k];
    } else {
        // Codes beyond kInlineMorae do not fit the word itself: they go to overflow, and the first
        // reading byte keeps the value store returned, while readingLength still holds the full
        // count.
        words[0].reading[0] = static_cast<uint8_t>(overflow.store(number, static_cast<size_t>(codes)));
    }
    int count = 1;
    const size_t rest = 2 + static_cast<size_t>(codes);
    // More than two bytes must be left, since two form the accent and at least one has to remain
    // as a mora code.
    if (size > rest + 2) {
        // A counter: its unit number and up to nine mora codes.
        dic::CandidateWord& unit = words[count++];
        unit.wordClass = dic::kClassUnit;
        unit.accent = static_cast<uint16_t>(data[rest] | data[rest + 1] << 8);
        const size_t morae = std::min<size_t>(size - rest - 2, dic::kInlineMorae);
        for (size_t k = 0; k < morae; ++k) unit.reading[k] = data[rest + 2 + k];
        unit.readingLength = static_cast<uint8_t>(morae);
        unit.surfaceLength = 1;
    }
    dic::NumberGroups groups;
    // A second byte of 5 gives mode 2 (5 % 3) and sets the flag, because bit 2 is on.
    const dic::NumberOptions options{data[1] % 3, (data[1] & 4) != 0};
    if (dic::readNumberWords(words, count, overflow, &groups, options) != 0) return 0;
    if (groups.count < 1 || groups.count > dic::NumberGroups::kGroups) __builtin_trap();
    for (int g = 0; g < groups.count; ++g) {
        const dic::NumberGroup& group = groups.groups[g];
        int morae = 0;
        if (group.subwordCount > dic::NumberGroup::kSubwords || group.morae > dic::NumberGroup::kCodes)
            __builtin_trap();
        for (int s = 0; s < group.subwordCount; ++s) morae += group.subwords[s].morae;
        // A group's own mora total must equal the sum over its subwords.
        if (morae != group.morae) __builtin_trap();
    }
    return 0;
}
