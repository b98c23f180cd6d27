// The counter word after a number: the final change of the number, the
// initial change of the counter and the accent of the two together.
#include <algorithm>
#include <cstring>

#include "textanalysis/numberreader.h"
#include "textanalysis/numbertables.h"

namespace dic {

namespace {

// Letters per unit number, written by textanalysis_counterletters.
struct UnitLetters {
    // The lookup in counterLetters is a binary search over this field, so the included rows must
    // stand in ascending unit order; a row out of place can make its unit, or others, come back as
    // not found.
    uint16_t unit;
    char letters[5];
};
constexpr UnitLetters kUnitLetters[] = {
#include "textanalysis/data/counterletters.inc"
};

constexpr uint8_t kGeminate = 253;
constexpr uint8_t kMoraKa = 0;

// A mora code is its row times 8 plus a vowel number in the low three bits, so these values can't
// be renumbered apart from the code tables.
enum MoraRow : int {
    kRowK = 0,
    kRowKy = 1,
    kRowS = 2,
    kRowSh = 3,
    kRowT = 4,
    kRowCh = 5,
    kRowTs = 6,
    kRowP = 7,
    kRowPy = 8,
    kRowH = 9,
    kRowHy = 10,
    kRowF = 11,
    kRowW = 19,
    kRowG = 20,
    kRowGy = 21,
    kRowZ = 22,
    kRowJ = 23,
    kRowD = 24,
    kRowB = 25,
    kRowBy = 26,
    kVowelI = 1,
};

// Swaps the consonant and keeps the vowel: code 35 is row 4, vowel 3, and with kRowD it becomes 24
// * 8 + 3 = 195.
uint8_t withRow(uint8_t code, int row) { return static_cast<uint8_t>(row * 8 + (code & 7)); }

uint8_t voiced(uint8_t code) {
    const int row = code >> 3;
    switch (row) {
    case kRowK: return withRow(code, kRowG);
    case kRowKy: return withRow(code, kRowGy);
    case kRowS:
    case kRowTs: return withRow(code, kRowZ);
    case kRowSh:
    // The two rows share one voiced form whose i-mora lies in the Z row: 25 (row 3, vowel 1) gives
    // 177, while 24 (row 3, vowel 0) gives 184 in the J row.
    case kRowCh: return withRow(code, (code & 7) == kVowelI ? kRowZ : kRowJ);
    case kRowT: return withRow(code, kRowD);
    case kRowH:
    case kRowF:
    case kRowW: return withRow(code, kRowB);
    case kRowHy: return withRow(code, kRowBy);
    default: return code;
    }
}

uint8_t semiVoiced(uint8_t code) {
    const int row = code >> 3;
    if (row == kRowH || row == kRowF || row == kRowW) return withRow(code, kRowP);
    if (row == kRowHy) return withRow(code, kRowPy);
    return code;
}

bool inSet(int c, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), c) != set.end(); }

}  // namespace

// A unit without a row gets a default-constructed result, not an error.
CounterLetters counterLetters(int unit) {
    const auto* end = kUnitLetters + sizeof kUnitLetters / sizeof kUnitLetters[0];
    const auto* at =
        std::lower_bound(kUnitLetters, end, unit, [](const UnitLetters& u, int value) { return u.unit < value; });
    if (at == end || at->unit != unit) return {};
    return {at->letters[0], at->letters[1], at->letters[2], at->letters[3]};
}

// The final change of the number's last sub-word; the change made (0 for
// none).
int NumberReader::applyFinalChange(int value) {
    NumberSubword* s = lastSubword();
    if (s == nullptr || value == 0) return 0;
    if (value == 2 || value == 4 || value == 8) {
        // The shortening merges two codes into one, so the sub-word needs both of them; this also
        // keeps lastCodes(2) below from returning null. Straight after a list comma, changes 2 and
        // 4 are skipped and only 8 goes on.
        if (current()->morae <= 1 || s->morae < 2 || (value != 8 && afterList_)) return 0;
        uint8_t* codes = lastCodes(2);
        codes[0] = numbers::shortenedMora(value);
        dropLastCode();
        // The shortened mora is now the last code, so lastCodes(2) points at the one before it,
        // the end of the listed 8, which turns into the geminate.
        if (value == 8 && afterList_ && listEndsInEight_) {
            if (uint8_t* before = lastCodes(2)) before[0] = kGeminate;
        }
        // The accent moves to the new end: a sub-word of 3 morae is left with 2 and gets accent 2.
        s->accent = s->morae;
        return value;
    }
    const numbers::Replacement* r = numbers::finalReplacement(value);
    if (r == nullptr) return 0;
    uint8_t* codes = lastCodes(r->morae);
    if (codes == nullptr) return 0;
    // Overwrites the tail in place, so the mora count stays the same and only the accent has to be
    // set again.
    std::memcpy(codes, r->codes, r->morae);
    s->accent = r->accent;
    return value;
}

void NumberReader::applyInitialChange(int value, uint8_t* codes, int* morae) {
    if (*morae == 0) return;
    if (value == 1) {
        codes[0] = voiced(codes[0]);
    } else if (value == 2) {
        codes[0] = semiVoiced(codes[0]);
    } else if (value == 3) {
        // The first two morae collapse into one: a counter of 4 morae moves its last two codes
        // down and ends with 3.
        codes[0] = kMoraKa;
        if (*morae >= 2) {
            std::memmove(codes + 1, codes + 2, static_cast<size_t>(*morae - 2));
            --*morae;
        }
    }
}

void NumberReader::readCounter(const Counter& counter) {
    const CounterLetters letters = counterLetters(counter.unit);
    const int last = hasLast_ ? lastElement_.code : -1;
    const int before = hasLast_ ? beforeLast_.code : 0;
    const int column = last >= 0 && last < numbers::kColumns ? last : -1;
    uint8_t codes[kInlineMorae];
    int morae = std::min(counter.morae, kInlineMorae);
    std::memcpy(codes, counter.codes, static_cast<size_t>(morae));
    int finalMade = 0;
    int initial = 0;
    // Kinds 1 and 7 are kDigits and kHyphen of TokenKind: a number read digit by digit or ending
    // in a hyphen joins its counter without sound changes. The final change has to come before the
    // counter is appended, because it edits the last codes of the group.
    if (lastKind_ != 1 && lastKind_ != 7) {
        finalMade = applyFinalChange(numbers::finalChange(letters.finalRow, column));
        initial = numbers::initialChange(letters.initialRow, column);
        applyInitialChange(initial, codes, &morae);
    }
    const int position = codeCount_ > 0 ? codeCount_ - 1 : 0;
    if (!extendSubword(codes, morae, position)) return;
    const int t = lastMorae();
    const int u = morae;
    const int v = numbers::accentValue(letters.accentRow, column);
    // True for 20, whose last elements are 2 and ten, but not for 21, where ten stands before the
    // 1.
    const bool digitBefore = before >= 2 && before <= 9;
    int accent = t;
    // From here t - u is the length of the number alone. Row values 4 and 6 use the counter's mode
    // only after a digit from 2 to 9; otherwise 4 puts the accent on the counter's first mora and
    // 6 gives none. Cases matched by no branch keep the accent on the last mora, t.
    if (v == 0 || (v >= 4 && v <= 6 && digitBefore) || lastKind_ == 1) {
        if (letters.mode == '*') {
            accent = 0;
        } else if (letters.mode == '0') {
            const bool earlier =
                (inSet(last, {3, 4, 9, kNumTen, kNumThousand, kNumSuu, kNumNan}) && !inSet(finalMade, {2, 4, 8})) ||
                (inSet(last, {1, 6, 8, kNumHundred}) && inSet(finalMade, {1, 5, 7, 10}));
            // With 6 morae in all and a counter of 2, the accent falls on mora 4, the number's
            // last, or on 3 in the earlier case.
            accent = t - u - (earlier ? 1 : 0);
        } else {
            accent = t - u + (letters.mode - '0');
        }
    } else if (v == 1 || (v == 6 && !digitBefore) || (v == 7 && initial == 3)) {
        accent = 0;
    } else if (v == 2 || (v == 4 && !digitBefore)) {
        accent = t - u + 1;
    }
    setAccent(accent);
}

}  // namespace dic
