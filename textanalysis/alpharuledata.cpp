// The compiled-in rule sets of the Latin-word reader, written by
// textanalysis_alpharules, and their indexes, built by the compiler.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "textanalysis/alpharuleindex.h"
#include "textanalysis/alpharules.h"

namespace dic {

namespace {

#include "textanalysis/data/alpharules1.inc"
#include "textanalysis/data/alpharules2.inc"

// The extra element of offsets closes the last bucket, so bucket c can be read as offsets[c] to
// offsets[c + 1] for every c. The other arrays keep at least one element because C++ has no
// zero-length arrays.
template <size_t Entries> struct LeadIndex {
    uint32_t offsets[kAlphaLeadBuckets + 1] = {};
    uint16_t rules[Entries > 0 ? Entries : 1] = {};
    uint32_t following[Entries > 0 ? Entries : 1] = {};
};

template <size_t Entries, size_t Offsets>
constexpr LeadIndex<Entries> makeIndex(const char* patterns, const uint16_t (&patternOffsets)[Offsets]) {
    // There is one offset more than there are rules. Rule numbers run from 0, so 0x10000 rules
    // still end at 0xFFFF, the largest uint16_t.
    static_assert(Offsets - 1 <= 0x10000, "rule numbers are 16-bit");
    LeadIndex<Entries> index;
    buildAlphaIndex(patterns, patternOffsets, static_cast<int>(Offsets - 1), index.offsets, index.rules,
                    index.following);
    return index;
}

// The indexes are built in two steps: the entries are counted first, since the count is a template
// argument that sizes the arrays, and filled afterwards. Both steps must get the same patterns and
// offsets, or the fill would not match the size.
constexpr size_t kSpellingEntries =
    alphaIndexEntries(kSpellingPatterns, kSpellingPatternOffsets, static_cast<int>(std::size(kSpellingPriorities)));
constexpr size_t kSyllableEntries =
    alphaIndexEntries(kSyllablePatterns, kSyllablePatternOffsets, static_cast<int>(std::size(kSyllablePriorities)));
constexpr LeadIndex<kSpellingEntries> kSpellingIndex =
    makeIndex<kSpellingEntries>(kSpellingPatterns, kSpellingPatternOffsets);
constexpr LeadIndex<kSyllableEntries> kSyllableIndex =
    makeIndex<kSyllableEntries>(kSyllablePatterns, kSyllablePatternOffsets);

// The array parameters tie the tables together: all three offset tables must have the same length
// and priorities and modes exactly one element less, or the call does not compile.
template <size_t Offsets, size_t Entries>
constexpr AlphaRuleSet makeSet(const char* patterns, const char* outputs, const char* rests,
                               const uint16_t (&patternOffsets)[Offsets], const uint16_t (&outputOffsets)[Offsets],
                               const uint16_t (&restOffsets)[Offsets], const int16_t (&priorities)[Offsets - 1],
                               const int16_t (&modes)[Offsets - 1], const LeadIndex<Entries>& index) {
    // Only pointers are stored, so the tables and the index must outlive the set; here they are
    // constants at namespace scope.
    return {patterns,       outputs,       rests,
            patternOffsets, outputOffsets, restOffsets,
            priorities,     modes,         static_cast<int>(Offsets),
            index.offsets,  index.rules,   index.following};
}

constexpr AlphaRules kRules{
    makeSet(kSpellingPatterns, kSpellingOutputs, kSpellingRests, kSpellingPatternOffsets, kSpellingOutputOffsets,
            kSpellingRestOffsets, kSpellingPriorities, kSpellingModes, kSpellingIndex),
    makeSet(kSyllablePatterns, kSyllableOutputs, kSyllableRests, kSyllablePatternOffsets, kSyllableOutputOffsets,
            kSyllableRestOffsets, kSyllablePriorities, kSyllableModes, kSyllableIndex),
};

}  // namespace

const AlphaRules& builtinAlphaRules() { return kRules; }

}  // namespace dic
