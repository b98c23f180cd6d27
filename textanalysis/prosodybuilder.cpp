/*
 * Turns a run of accent phrases into breath groups with break types, levels, mora codes and
 * pauses. Junction values between neighbouring phrases give each phrase a break type, and
 * over-long stretches then get extra breaks near a favourable mora count. Accent levels are set
 * once the breaks are final, after which the packer copies words and codes into output phrases and
 * groups, and each group gets its pause. The steps share the junction and break arrays, indexed by
 * phrase, and change the caller's phrases in place, so their order in build matters.
 */
#include "textanalysis/prosodybuilder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "textanalysis/junctionrule.h"
#include "textanalysis/kanatable.h"

namespace dic {

namespace {

// The order of these values carries meaning: pack ends an output phrase at 10 or more and a whole
// group at 20 or more, while values below 10 join a phrase to the next one.
constexpr int kBreakMinor = 10;
constexpr int kBreakMinorOpen = 11;
constexpr int kBreakMajor = 20;

constexpr uint8_t kCodeTsu = 50;
constexpr uint8_t kCodeHya = 80;
constexpr uint8_t kCodePya = 64;
// Written after the last code of an output phrase and not counted in its moraCount.
constexpr uint8_t kEndCode = 255;
constexpr uint8_t kJunctionDeaccent = 0x8F;

}  // namespace

// Fills three values per phrase a: [0] for the pair (a, a+1), [1] for (a, a+2) and [2] for (a+1,
// a+2). Pairs that reach past the end stay 0, so the last phrase has all three at 0.
void ProsodyBuilder::junctions(std::vector<ProsodyPhrase>& phrases, Work& w) const {
    const int n = static_cast<int>(phrases.size());
    auto flagAfter = [&](int later) { return later + 1 < n && phrases[later + 1].endType > 1; };
    // The rule for (b, c) is the next pair's first junction: the same
    // arguments, and features A of c no longer change once read.
    int carried = -1;
    for (int a = 0; a < n; ++a) {
        auto& j = w.junction[a];
        j = {0, 0, 0};
        if (a + 1 >= n) continue;
        ProsodyPhrase& pa = phrases[a];
        ProsodyPhrase& pb = phrases[a + 1];
        // An endType other than 1 bypasses the rule. The 1 written here lasts only for endType 0,
        // as the closing loop zeroes the entry when endType is above 1.
        if (pa.endType != 1)
            j[0] = 1;
        else if (carried >= 0)
            j[0] = static_cast<uint8_t>(carried);
        else
            j[0] =
                static_cast<uint8_t>(junctionRule(pa.featuresB, pb.featuresA, pa.lastEnding, flagAfter(a + 1) ? 1 : 0));
        carried = -1;
        if (a + 2 < n && pb.endType == 1) {
            ProsodyPhrase& pc = phrases[a + 2];
            j[1] =
                static_cast<uint8_t>(junctionRule(pa.featuresB, pc.featuresA, pa.lastEnding, flagAfter(a + 2) ? 1 : 0));
            carried = junctionRule(pb.featuresB, pc.featuresA, pb.lastEnding, flagAfter(a + 2) ? 1 : 0);
            j[2] = static_cast<uint8_t>(carried);
        }
        // The link from a to a+2 counts only if a+1 itself joins a+2; bit 0x10 in the first
        // junction cancels it as well.
        if (j[2] == 0) j[1] = 0;
        if (j[0] & 0x10) j[1] = 0;
    }
    // Done in a second loop because the first one still computes [1] and [2] for a phrase that
    // ends with a mark. Zeroed entries make breakTypes give such a phrase a major break.
    for (int a = 0; a < n; ++a) {
        if (phrases[a].endType > 1) w.junction[a] = {0, 0, 0};
        if (a + 1 < n && phrases[a + 1].endType > 1) w.junction[a][1] = w.junction[a][2] = 0;
    }
}

// Bit 0x80 in a junction marks the closer joins. For example, 0x8F with a zero second junction
// gives 0, 0x81 with 0x81 gives 1, 0x81 with 0x82 gives 2, and 0x01 with zero gives 3. With no
// junction to the next phrase the break is major, unless the phrase still links to the one after
// it.
void ProsodyBuilder::breakTypes(const std::vector<ProsodyPhrase>& phrases, Work& w) const {
    for (size_t a = 0; a < phrases.size(); ++a) {
        const uint8_t j0 = w.junction[a][0];
        const uint8_t j1 = w.junction[a][1];
        int type;
        if (j0 == 0)
            type = j1 != 0 ? kBreakMinorOpen : kBreakMajor;
        else if (j1 != 0) {
            const bool both = (j0 & 0x80) && (j1 & 0x80);
            type = both ? (j0 == j1 ? 1 : 2) : (j0 & 0x80) ? 0 : kBreakMinor;
        } else
            type = (j0 & 0x80) ? 0 : 3;
        w.breakType[a] = type;
    }
}

// Breaks the run [first, last] until what remains is within kBreathMorae or is a single phrase.
// Each round scores every possible break, sets the best one and goes on with the phrases after it;
// a lone phrase over the limit is left whole.
void ProsodyBuilder::split(std::vector<ProsodyPhrase>& phrases, Work& w, int first, int last, int type) const {
    while (last > first) {
        int g = 0;
        for (int a = first; a <= last; ++a) g += phrases[a].moraCount;
        if (g <= kBreathMorae) return;
        if (last == first + 1) {
            w.breakType[first] = type;
            return;
        }
        // The target length for the part before the break. With g = 50 it is 50 / 3 = 16, or 21
        // for a major break when the run's last phrase has endType 4 or more. Minor breaks aim at
        // the middle instead.
        int e = g / (g / 20 + 1);
        if (type == kBreakMajor && phrases[last].endType >= 4) e = e * 4 / 3;
        if (type == kBreakMinor || type == kBreakMinorOpen) e = g / 2;
        // Keeps the divisions by e below from dividing by zero.
        e = std::max(e, 1);
        const int f = type == kBreakMajor ? 60 : 90;
        int best = first;
        int bestScore = -1;
        int m = 0;
        for (int a = first; a < last; ++a) {
            m += phrases[a].moraCount;
            int weight;
            const int wj = junctionWeight(w.junction[a][0]);
            // Looser existing joins weigh more, so a break prefers a place that is already weak.
            // Values 10 and 11 occur here only while major breaks are placed, since they close the
            // runs of the minor pass.
            switch (w.breakType[a]) {
            case 0: weight = 3 * wj; break;
            case 1:
            case 3: weight = 5 * wj; break;
            case 2: weight = 6 * wj; break;
            case 4: weight = 60; break;
            case kBreakMinor: weight = 70; break;
            case kBreakMinorOpen: weight = 90; break;
            default: weight = 0; break;
            }
            // A zero weight would hide the position score, so 1 lets the position still decide.
            if (weight == 0) weight = 1;
            int position = 0;
            // The position score climbs to 90 at m = e, holds while at least e morae remain, then
            // falls. With g = 50, e = 16 and f = 60, m = 10 gives 37 - 60 + 90 = 67 and m = 20
            // gives 90, while m = 33 is past 2 * e and gives 0.
            if (m > 0 && m < kBreathMorae) {
                if (m <= e)
                    position = f * m / e - f + 90;
                else if (m <= 2 * e)
                    position = std::min(f * e, f * (g - m)) / e - f + 90;
            }
            const int score = weight * position;
            // The strict comparison keeps the earliest of equal scores.
            if (score > bestScore) {
                bestScore = score;
                best = a;
            }
        }
        w.breakType[best] = type;
        // Phrases inside a run have endType 0 or 1, since a higher one forces a major break that
        // closes the run. Setting 1 makes a group closed here count as running on.
        phrases[best].endType = 1;
        first = best + 1;
    }
}

void ProsodyBuilder::breathLimit(std::vector<ProsodyPhrase>& phrases, Work& w) const {
    const int n = static_cast<int>(phrases.size());
    // Major runs first, then the runs between any two breaks.
    for (int pass = 0; pass < 2; ++pass) {
        int first = 0;
        for (int a = 0; a < n; ++a) {
            const int t = w.breakType[a];
            const bool closes = pass == 0 ? t >= kBreakMajor : t >= kBreakMinor;
            // The last phrase closes the final run whatever its break type.
            if (!closes && a + 1 < n) continue;
            // Only break types before a are changed, so the scan is not disturbed, and the second
            // pass sees the breaks the first one set.
            split(phrases, w, first, a, pass == 0 ? kBreakMajor : kBreakMinor);
            first = a + 1;
        }
    }
}

// Must follow breathLimit: a phrase that got a break there no longer has type 0 or 1 and so keeps
// its first accent. The accent is cleared before levels are chosen, which gives that unit level 3.
void ProsodyBuilder::accentLevels(std::vector<ProsodyPhrase>& phrases, Work& w) const {
    for (size_t a = 0; a < phrases.size(); ++a) {
        ProsodyPhrase& p = phrases[a];
        if (w.junction[a][0] == kJunctionDeaccent && (w.breakType[a] == 0 || w.breakType[a] == 1) && p.unitCount > 0)
            p.units[0].accent = 0;
        for (int u = 0; u < p.unitCount; ++u) {
            ProsodyUnit& unit = p.units[u];
            // An accent on the unit's last mora does not raise the level: accent 3 of 5 morae
            // gives 4, accent 3 of 3 gives 3.
            unit.level = (unit.accent >= 1 && unit.accent <= 3 && unit.accent != unit.morae) ? 4 : 3;
        }
        for (int k = 0; k < p.endingCount; ++k) p.endings[k].level = 1;
    }
}

namespace {

// Packs output words and codes into the current group.
class Packer {
public:
    Packer(std::vector<BreathGroup>& groups, int capacity) : groups_(groups), capacity_(capacity) {}

    // Fails once the capacity is reached. The group does not count as open until the caller also
    // calls reopen.
    bool openGroup() {
        if (static_cast<int>(groups_.size()) >= capacity_) return false;
        // Copied whole: fewer steps than building a group field by field.
        static constexpr BreathGroup kEmpty{};
        groups_.push_back(kEmpty);
        groups_.back().slot = static_cast<uint16_t>(groups_.size() - 1);
        group().phraseCount = 1;
        phrase().first = 1;
        return true;
    }
    BreathGroup& group() { return groups_.back(); }
    OutputPhrase& phrase() { return group().phrases[group().phraseCount - 1]; }
    bool open() const { return !groups_.empty() && !closed_; }

    // Whether the phrase's words and codes still fit the current output phrase.
    bool fits(const ProsodyPhrase& p) { return phrase().moraCount + p.moraCount <= OutputPhrase::kMaxCodes; }

    // An ending after a geminate joins the word before it.
    void addWord(const ProsodyUnit& unit, bool ending, bool afterGeminate, uint8_t secondMora) {
        // When the word table is full, the unit's morae go to the last word too, so the mora sum
        // stays right while its accent and level are dropped.
        OutputPhrase& out = phrase();
        if (out.wordCount == OutputPhrase::kMaxWords || (ending && afterGeminate && out.wordCount > 0)) {
            out.words[out.wordCount - 1].morae = static_cast<uint8_t>(out.words[out.wordCount - 1].morae + unit.morae);
            return;
        }
        OutputWord& word = out.words[out.wordCount++];
        // An ending also counts as falling on its first mora when its second code lies from
        // kMoraLongBase to 247.
        const bool firstFall = unit.accent == 1 || (ending && secondMora >= kMoraLongBase && secondMora < 248);
        word.counted = firstFall ? 0 : 1;
        // Without an accent the length stands in: 4 morae, accent 0 gives 4 with counted 1, while
        // accent 1 gives 1 with counted 0.
        word.accentOrLength = unit.accent != 0 ? unit.accent : unit.morae;
        word.morae = unit.morae;
        word.position = unit.position;
        word.level = unit.level;
    }
    void addCodes(const ProsodyPhrase& p) {
        OutputPhrase& out = phrase();
        // Only the first code can open the group.
        const bool groupStart = group().phraseCount == 1 && out.moraCount == 0;
        const int from = out.moraCount;
        // Codes beyond the room left are cut off. The end code may land at index kMaxCodes, so the
        // array needs one entry more than that.
        const int n = std::min<int>(p.moraCount, OutputPhrase::kMaxCodes - from);
        if (n <= 0) {
            out.codes[from] = kEndCode;
            return;
        }
        std::memcpy(out.codes + from, p.codes, static_cast<size_t>(n));
        const int end = from + n;
        if (groupStart && out.codes[from] == kMoraGeminate) out.codes[from] = kCodeTsu;
        // A geminate before it (as written) makes the code its p-row form.
        for (int k = std::max(from, 1); k < end; ++k) {
            if (out.codes[k] == kCodeHya && out.codes[k - 1] == kMoraGeminate) out.codes[k] = kCodePya;
        }
        out.moraCount = static_cast<uint8_t>(end);
        out.codes[end] = kEndCode;
    }
    // Drops a trailing geminate of the current output phrase.
    void closePhrase() {
        OutputPhrase& out = phrase();
        if (out.moraCount > 0 && lastCode() == kMoraGeminate) {
            out.codes[--out.moraCount] = kEndCode;
            // Keeps the word's morae in step with the shortened code list.
            if (out.wordCount > 0 && out.words[out.wordCount - 1].morae > 0) --out.words[out.wordCount - 1].morae;
        }
    }
    // Starts a new output phrase in the group; false when the group is full.
    bool nextPhrase() {
        if (group().phraseCount >= BreathGroup::kMaxPhrases) return false;
        ++group().phraseCount;
        return true;
    }
    // Sums up the group from its output phrases and takes features and endType from the last
    // phrase packed into it.
    void closeGroup(const ProsodyPhrase& last) {
        BreathGroup& g = group();
        int total = 0;
        for (int i = 0; i < g.phraseCount; ++i) total += g.phrases[i].moraCount;
        g.totalMorae = static_cast<uint8_t>(std::min(total, 255));
        g.featureA = last.featuresA[0];
        g.featureB = last.featuresB[0];
        g.endType = last.endType;
        OutputPhrase& out = g.phrases[g.phraseCount - 1];
        // Adjusts one word only, the last whose level is not 6. Levels 1, 2, 3, 4 become 5, 1, 2,
        // 3, unless the accent or length is too large: an unaccented word of 7 morae gives 7 - 1 =
        // 6 and changes, one of 8 does not.
        for (int i = out.wordCount - 1; i >= 0; --i) {
            OutputWord& word = out.words[i];
            if (word.level == 6) continue;
            if (word.accentOrLength - word.counted < 7 && word.level >= 1 && word.level <= 4) {
                static constexpr uint8_t kShift[5] = {0, 5, 1, 2, 3};
                word.level = kShift[word.level];
            }
            break;
        }
        // A group without codes is removed again, so its slot number is free for the next group.
        if (g.phraseCount == 1 && g.phrases[0].moraCount == 0) groups_.pop_back();
        closed_ = true;
    }
    void reopen() { closed_ = false; }

private:
    uint8_t lastCode() { return phrase().codes[phrase().moraCount - 1]; }

    std::vector<BreathGroup>& groups_;
    int capacity_;
    bool closed_ = true;
};

}  // namespace

// Returns -1 when no further group can be opened; the groups made until then are closed and stay
// in groups_.
int ProsodyBuilder::pack(const std::vector<ProsodyPhrase>& phrases, const Work& w) {
    Packer packer(groups_, kPoolBlocks);
    for (size_t a = 0; a < phrases.size(); ++a) {
        const ProsodyPhrase& p = phrases[a];
        if (!packer.open()) {
            if (!packer.openGroup()) return -1;
            packer.reopen();
        } else if (!packer.fits(p)) {
            // Joined phrases never pass the breath limit; this guards the arrays.
            packer.closePhrase();
            if (!packer.nextPhrase()) {
                // The current phrase is not in the group yet, so the previous one supplies its
                // ending. There is one, because the first phrase finds no open group.
                packer.closeGroup(phrases[a - 1]);
                if (!packer.openGroup()) return -1;
                packer.reopen();
            }
        }
        for (int u = 0; u < p.unitCount; ++u) packer.addWord(p.units[u], false, false, 0);
        int mora = 0;
        for (int u = 0; u < p.unitCount; ++u) mora += p.units[u].morae;
        for (int k = 0; k < p.endingCount; ++k) {
            // Endings follow the units in the codes, so mora is the index of this ending's first
            // code; 0 stands for a missing second one.
            const uint8_t second = mora + 1 < p.moraCount ? p.codes[mora + 1] : 0;
            const bool afterGeminate = mora > 0 && mora <= p.moraCount && p.codes[mora - 1] == kMoraGeminate;
            packer.addWord(p.endings[k], true, afterGeminate, second);
            mora += p.endings[k].morae;
        }
        packer.addCodes(p);
        const int type = w.breakType[a];
        const bool last = a + 1 == phrases.size();
        if (type < kBreakMinor && !last) continue;
        packer.closePhrase();
        // The test order matters: nextPhrase opens a new output phrase, so it runs only for a
        // minor break with more phrases to come. A full group is closed instead.
        if (type >= kBreakMajor || last || !packer.nextPhrase()) packer.closeGroup(p);
    }
    return 0;
}

// Needs all groups packed, since a pause depends on the lengths and features of up to two
// following groups.
void ProsodyBuilder::pauses(int32_t pauseTotal) {
    const int n = static_cast<int>(groups_.size());
    const uint16_t total = static_cast<uint16_t>(std::clamp<int32_t>(pauseTotal, 0, 0xFFFF));
    for (int i = 0; i < n; ++i) {
        BreathGroup& g = groups_[i];
        if (g.hidden()) {
            g.pause = 0;
            continue;
        }
        const BreathGroup* next = i + 1 < n ? &groups_[i + 1] : nullptr;
        const BreathGroup* after = i + 2 < n ? &groups_[i + 2] : nullptr;
        int pause;
        if (next != nullptr) {
            // A shared bit under 0xFC ties this group to the next, and b tests the same for the
            // one after. A tie to both counts the second group by half.
            const bool a = (g.featureB & next->featureA & 0xFC) != 0;
            const bool b = after != nullptr && (g.featureB & after->featureA & 0xFC) != 0;
            int x;
            if (a)
                x = b ? next->totalMorae + after->totalMorae / 2 : next->totalMorae;
            else if (g.featureB & 0x38)
                x = 20;
            else
                x = next->totalMorae + (after != nullptr ? after->totalMorae : 0);
            // For lengths 10, 12 and 8 with both ties, x = 16, the inner term is 10, and (20 * 13
            // + 55) / 10 = 31, which is stored below as 37. The clamp limits the stored value to
            // 18 to 72.
            pause = std::clamp(((g.totalMorae + (6 * x + 5) / 10) * 13 + 55) / 10, 15, 60);
            if (g.endType == 3) pause = 125;
        } else {
            // Only the last group gets the long pause for endType 4 or more; 1000 is a marker
            // stored as 488, not scaled by 6 / 5.
            pause = g.endType >= 4 ? 1000 : g.endType == 2 ? 0 : g.endType == 3 ? 125 : 60;
        }
        // The caller's total, held to 16 bits, replaces any computed pause for endType 2.
        if (g.endType == 2)
            g.pause = total;
        else
            g.pause = static_cast<uint16_t>(pause == 1000 ? 488 : pause * 6 / 5);
    }
}

int ProsodyBuilder::build(std::vector<ProsodyPhrase>& phrases, int32_t pauseTotal) {
    groups_.clear();
    if (phrases.empty()) return 0;
    Work& w = work_;
    // The work arrays are kept between calls, so both are reset here to one entry per phrase.
    w.junction.assign(phrases.size(), {});
    w.breakType.assign(phrases.size(), kBreakMajor);
    junctions(phrases, w);
    breakTypes(phrases, w);
    breathLimit(phrases, w);
    accentLevels(phrases, w);
    const int status = pack(phrases, w);
    // Runs even when packing failed, so the groups that were made still have pauses.
    pauses(pauseTotal);
    return status;
}

}  // namespace dic
