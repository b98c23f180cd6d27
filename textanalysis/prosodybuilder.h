// The prosody of one analysed sentence: junctions between its accent
// phrases, break types, splits at the 25-mora breath limit, accent levels,
// and the output phrases and breath groups with their pauses that the
// romaji formatter writes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace dic {

// An accent unit or an ending segment of a phrase.
struct ProsodyUnit {
    uint8_t morae = 0;
    uint8_t accent = 0;  // mora after which the pitch falls, 0 for none
    int16_t position = -1;
    uint8_t level = 3;  // written by the prosody stage
};

// What the prosody stage reads of one accent-phrase record.
struct ProsodyPhrase {
    static constexpr int kMaxMorae = 25;
    static constexpr int kMaxUnits = 15;

    uint8_t endType = 1;  // 1 runs on, 2 tag, 3 comma or no mark, 4 stop, 5 "?", 6 "!"
    uint8_t lastEnding = 0;
    uint8_t moraCount = 0;
    uint8_t codes[kMaxMorae] = {};
    uint8_t featuresA[4] = {};
    uint8_t featuresB[6] = {};
    uint8_t unitCount = 0;
    ProsodyUnit units[kMaxUnits];
    uint8_t endingCount = 0;  // the segments after the first, which the last unit holds
    ProsodyUnit endings[kMaxUnits];
};

struct OutputWord {
    uint8_t counted = 1;
    uint8_t accentOrLength = 0;  // the nucleus, or the mora count when unaccented
    uint8_t morae = 0;
    int16_t position = -1;
    uint8_t level = 3;  // 1..6
};

struct OutputPhrase {
    static constexpr int kMaxWords = 10;
    static constexpr int kMaxCodes = 30;

    uint8_t first = 0;
    uint8_t wordCount = 0;
    OutputWord words[kMaxWords];
    uint8_t moraCount = 0;
    uint8_t codes[kMaxCodes + 1] = {255};
};

struct BreathGroup {
    static constexpr int kMaxPhrases = 3;

    OutputPhrase phrases[kMaxPhrases];
    uint16_t pause = 0;
    uint16_t slot = 0;
    uint8_t totalMorae = 0;
    uint8_t phraseCount = 0;
    uint8_t featureA = 0;  // byte 0 of features A of the last input phrase
    uint8_t featureB = 0;  // byte 0 of features B
    uint8_t endType = 0;

    bool hidden() const { return featureA == 1 && featureB == 1; }
};

class ProsodyBuilder {
public:
    static constexpr int kPoolBlocks = 707;
    static constexpr int kBreathMorae = 25;

    ProsodyBuilder() { groups_.reserve(kPoolBlocks); }

    // Empties the group list.
    void reset() { groups_.clear(); }
    // Builds the groups of `phrases` (changed in place: features A and the
    // break types); 0, or -1 when the pool of groups ran out (the groups
    // built so far stay).
    int build(std::vector<ProsodyPhrase>& phrases, int32_t pauseTotal);

    const std::vector<BreathGroup>& groups() const { return groups_; }

private:
    struct Work {
        std::vector<std::array<uint8_t, 3>> junction;
        std::vector<int> breakType;
    };
    void junctions(std::vector<ProsodyPhrase>& phrases, Work& w) const;
    void breakTypes(const std::vector<ProsodyPhrase>& phrases, Work& w) const;
    void breathLimit(std::vector<ProsodyPhrase>& phrases, Work& w) const;
    void split(std::vector<ProsodyPhrase>& phrases, Work& w, int first, int last, int type) const;
    void accentLevels(std::vector<ProsodyPhrase>& phrases, Work& w) const;
    int pack(const std::vector<ProsodyPhrase>& phrases, const Work& w);
    void pauses(int32_t pauseTotal);

    std::vector<BreathGroup> groups_;
    Work work_;  // kept from sentence to sentence: its arrays are allocated once
};

}  // namespace dic
