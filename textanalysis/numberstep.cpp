// The number step: a run of digits, numeral kanji and separators as one
// candidate whose reading holds number codes.
#include <algorithm>

#include "textanalysis/morphlattice.h"

namespace dic {

namespace {

enum NumberCode : uint8_t {
    kTen = 10,
    kHundred = 11,
    kThousand = 12,
    kMan = 13,
    kOku = 14,
    kChou = 15,
    kSuu = 16,
    kNan = 17,
    kIku = 18,
    kPoint = 19,
    kDot = 20,
    kSlash = 21,
    kWave = 22,
    kHyphen = 23,
    kIdeoComma = 24,
    kOpenParen = 25,
    kCloseParen = 26,
    kWideComma = 27,
    // Shares its value with the closing parenthesis. It is appended without a character, so a
    // reading can hold one code more than the surface has characters.
    kEndMarker = 26,
};

enum class Kind { kKanjiDigit, kFullDigit, kUnit, kSeparator, kOther };

// Digits and units take their numeralKanjiIndex as their code, so that index has to follow the
// enum: 0-9 for digits, units from 10 on. For kOther *code is left as it was.
Kind classify(SjisChar c, int* code) {
    if (isFullWidthDigit(c)) {
        *code = c - 0x824F;
        return Kind::kFullDigit;
    }
    const int k = numeralKanjiIndex(c);
    if (k >= 0 && k <= 9) {
        *code = k;
        return Kind::kKanjiDigit;
    }
    if (k >= 10) {
        *code = k;
        return Kind::kUnit;
    }
    static constexpr SjisChar kSeparators[] = {0x8144, 0x8145, 0x815E, 0x8160, 0x817C, 0x8141, 0x8169, 0x816A, 0x8143};
    // The table order must match the enum from kPoint on: 0x815E stands at index 2 and gives 19 +
    // 2 = 21, kSlash.
    for (int s = 0; s < 9; ++s) {
        if (c == kSeparators[s]) {
            *code = kPoint + s;
            return Kind::kSeparator;
        }
    }
    return Kind::kOther;
}

bool isDigitCode(uint8_t c) { return c <= 9; }
bool isBigUnit(uint8_t c) { return c == kMan || c == kOku || c == kChou; }
bool isSmallUnit(uint8_t c) { return c == kTen || c == kHundred || c == kThousand; }
bool isListSeparator(uint8_t c) {
    return c == kPoint || c == kDot || c == kSlash || c == kWave || c == kIdeoComma || c == kWideComma;
}

enum class UnitTest { kAccepted, kRefused, kNeither };

// The codes read so far and the accepted prefix of them. Codes past acceptedCodes are look-ahead,
// such as a trailing separator or the digit that stopped the run, and do not reach the candidate.
struct NumberRun {
    uint8_t codes[MorphLattice::kNumberCodes] = {};
    int chars[MorphLattice::kNumberCodes] = {};  // characters taken after each code
    int length = 0;
    int acceptedCodes = 0;
    int acceptedChars = 0;
    int taken = 0;  // characters read into the buffer

    // Writes without a bound check: numberStep tests the length before each character and appends
    // at most one code for it.
    void append(uint8_t code, bool character) {
        if (character) ++taken;
        codes[length] = code;
        chars[length] = taken;
        ++length;
    }
    void acceptAll() {
        acceptedCodes = length;
        acceptedChars = taken;
    }
    void acceptUpTo(int codes) {
        acceptedCodes = codes;
        acceptedChars = codes > 0 ? chars[codes - 1] : 0;
    }

    // Decides whether `unit` can continue the number. Refused makes the caller close the reading
    // with an end marker; neither just stops the run at what was accepted before.
    UnitTest test(uint8_t unit) const {
        if (unit == kSuu || unit == kNan || unit == kIku) return UnitTest::kAccepted;
        int lastBig = -1;
        for (int k = 0; k < length; ++k) {
            if (isBigUnit(codes[k])) lastBig = k;
        }
        if (isBigUnit(unit)) {
            const int k = unit - kTen;
            // A later big unit must be smaller than the last one and have something between: 二億三万
            // passes, 二億万 and 二万三億 do not.
            if (lastBig < 0 || (codes[lastBig] > unit && lastBig != length - 1)) {
                const int digits = static_cast<int>(std::count_if(codes, codes + length, isDigitCode));
                // k is 3 to 5 here, so at most 12 digits may stand before 万, 8 before 億 and 4
                // before 兆, counted over the whole buffer.
                return digits > 24 - 4 * k ? UnitTest::kRefused : UnitTest::kAccepted;
            }
            return UnitTest::kNeither;
        }
        if (length == 1 && codes[0] == 0) return UnitTest::kRefused;
        if (length <= 1) return UnitTest::kAccepted;
        int lastSmall = -1;
        for (int k = lastBig + 1; k < length; ++k) {
            if (isSmallUnit(codes[k])) lastSmall = k;
        }
        // Small units must fall within the section after the last big unit: 三百二十 passes, 十百 does
        // not. Two digits right before the unit, as in 二五十, refuse it, because a unit takes a
        // single digit.
        if (lastSmall < 0 || unit < codes[lastSmall]) {
            const bool twoDigits = isDigitCode(codes[length - 1]) && isDigitCode(codes[length - 2]);
            return twoDigits ? UnitTest::kRefused : UnitTest::kAccepted;
        }
        return UnitTest::kNeither;
    }

    // Thousands commas go from a buffer of digits and commas when they stand
    // at every fourth place from the end.
    void dropThousandsCommas() {
        bool any = false;
        for (int k = 0; k < length; ++k) {
            const bool comma = codes[k] == kWideComma || codes[k] == kIdeoComma;
            // For 1,000 the length is 5 and the comma at k = 1 gives 4, a comma place. One
            // misplaced comma, or a digit on such a place, leaves the buffer as it is.
            const bool place = (length - k) % 4 == 0;
            if (!comma && !isDigitCode(codes[k])) return;
            if (comma != place) return;
            any = any || comma;
        }
        if (!any) return;
        int out = 0;
        for (int k = 0; k < length; ++k) {
            if (codes[k] == kWideComma || codes[k] == kIdeoComma) continue;
            codes[out] = codes[k];
            // Each kept code carries its own character count along: 1,000 goes from 1 2 3 4 5 to 1
            // 3 4 5, so acceptUpTo still finds the right surface length.
            chars[out] = chars[k];
            ++out;
        }
        // The characters of the commas stay part of the surface.
        if (acceptedCodes == length) acceptedCodes = out;
        length = out;
    }
};

}  // namespace

// Reads characters from position `i` and writes the longest accepted run as one candidate to slot
// `at`. Returns 1 when it wrote one, 0 when the slots are used up, nothing was accepted or the
// reading could not be stored.
int MorphLattice::numberStep(int at, int i) {
    if (at >= kCandidateSlots) return 0;
    const int mode = numberMode_ == 0 && spellOut_ ? 2 : numberMode_;
    const int capacity = overflow_.full() ? kInlineMorae : kNumberCodes;
    NumberRun run;
    bool kanjiDigits = false;
    bool fullDigits = false;
    bool unitAccepted = false;
    bool listSeparatorSeen = false;
    int beforeBreak = -1;  // codes before a hyphen or opening parenthesis
    const int end = sentence_.pieceLength();
    for (int p = i; p < end && run.length < capacity; ++p) {
        int code = 0;
        const Kind kind = classify(charAt(p), &code);
        // 255 stands for an empty run and matches no digit, unit or separator test below.
        const uint8_t previous = run.length > 0 ? run.codes[run.length - 1] : 255;
        bool stop = false;
        switch (kind) {
        case Kind::kKanjiDigit:
            run.append(static_cast<uint8_t>(code), true);
            if (fullDigits) {
                stop = true;
            } else if (unitAccepted && isDigitCode(previous)) {
                // Two digits in a row after a unit are no part of its number. The earlier one was
                // already accepted, so both go: 十二三 falls back to 十.
                run.acceptUpTo(run.length - 2);
                stop = true;
            } else {
                run.acceptAll();
                kanjiDigits = true;
            }
            break;
        case Kind::kFullDigit:
            run.append(static_cast<uint8_t>(code), true);
            // Full-width digits do not mix with kanji digits or follow a unit: 10万5 ends after 万.
            if (kanjiDigits || unitAccepted) {
                stop = true;
            } else {
                run.acceptAll();
                fullDigits = true;
            }
            break;
        case Kind::kUnit: {
            if (mode == 2) {
                if (run.length == 0) return 0;
                stop = true;
                break;
            }
            if (run.length == 0 && isBigUnit(static_cast<uint8_t>(code))) return 0;
            if (previous == kPoint || previous == kDot) {
                stop = true;
                break;
            }
            if (previous == kHyphen || previous == kOpenParen) {
                // A unit cannot open the part after a hyphen or parenthesis, so the number ends
                // before that mark: 3－十 keeps 3.
                if (beforeBreak >= 0) run.acceptUpTo(beforeBreak);
                stop = true;
                break;
            }
            // A number with a leading zero takes no unit; the marker closes its reading and the
            // unit stays outside the surface.
            if (run.length > 0 && run.codes[0] == 0) {
                run.append(kEndMarker, false);
                run.acceptAll();
                stop = true;
                break;
            }
            const UnitTest verdict = run.test(static_cast<uint8_t>(code));
            if (verdict == UnitTest::kAccepted) {
                // Only after the test, and before the unit is appended: the places are counted
                // from the end of the digits.
                run.dropThousandsCommas();
                run.append(static_cast<uint8_t>(code), true);
                run.acceptAll();
                unitAccepted = true;
            } else if (verdict == UnitTest::kRefused) {
                run.append(kEndMarker, false);
                run.acceptAll();
                stop = true;
            } else {
                stop = true;
            }
            break;
        }
        case Kind::kSeparator: {
            if (mode == 1 || (mode == 2 && code == kSlash)) {
                stop = true;
                break;
            }
            const bool afterSeparator = previous >= kPoint && previous <= kWideComma;
            // Appended but not yet accepted: a following digit or unit accepts it too, so 1、2 is
            // one run, while a trailing separator drops off.
            run.append(static_cast<uint8_t>(code), true);
            if (afterSeparator) {
                stop = true;
            } else if (code == kPoint || code == kDot || code == kSlash) {
                // A point, dot or slash may not follow an earlier list separator: 1.2.3 with
                // full-width points ends as 1.2.
                stop = listSeparatorSeen;
            } else if (code == kHyphen || code == kOpenParen) {
                if (listSeparatorSeen || unitAccepted) {
                    stop = true;
                } else {
                    beforeBreak = run.length - 1;
                }
            } else if (code == kCloseParen) {
                if (!unitAccepted) run.acceptAll();
                stop = true;
            }
            if (isListSeparator(static_cast<uint8_t>(code))) listSeparatorSeen = true;
            break;
        }
        case Kind::kOther: stop = true; break;
        }
        if (stop) break;
    }
    // A full buffer may have cut the number midway, so it is shortened to its last big unit, if it
    // has one; the remaining characters stay out of this candidate.
    if (run.length >= kNumberCodes) {
        int lastBig = -1;
        for (int k = 0; k < run.acceptedCodes; ++k) {
            if (isBigUnit(run.codes[k])) lastBig = k;
        }
        if (lastBig >= 0) run.acceptUpTo(lastBig + 1);
    }
    if (run.acceptedCodes <= 0 || run.acceptedChars <= 0) return 0;
    MorphCandidate c;
    if (!setCandidateReading(c, run.codes, static_cast<size_t>(run.acceptedCodes), overflow_)) return 0;
    // Counts characters, not codes: the two differ after an end marker or dropped commas.
    c.surfaceLength = static_cast<uint8_t>(run.acceptedChars);
    c.wordClass = kClassNumber;
    place(c, i);
    slot(at) = c;
    const int after = i + run.acceptedChars;
    if (after < kPositions) marks_[after] = kMarkNumberEnds;
    return 1;
}

}  // namespace dic
