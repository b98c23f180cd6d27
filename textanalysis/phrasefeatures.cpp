/*
 * Derives the bytes by which the junction of two phrases is judged from lexicon feature rows and
 * ending numbers. For features A, junctionBytes clears the four bytes and fills them from the
 * first and last word and the first ending; applyEndingFeature then refines them one ending at a
 * time, so it must run second. Features B come separately from phraseFeaturesB, which reads either
 * the last word's row or the phrase row of the last ending. No state is kept between calls.
 */
#include "textanalysis/phrasefeatures.h"

#include <algorithm>
#include <cstring>

namespace dic {

namespace {

bool inRange(int e, int from, int to) { return e >= from && e <= to; }

// The endings after which a B1.0x20 word (a verb stem) makes a strong junction.
bool strongAfterStem(int e) {
    static constexpr uint8_t kList[] = {1,  4,  8,  9,  10, 11, 12, 14, 17, 31, 33, 34, 35, 36,  37,  38,  44, 50,
                                        51, 53, 58, 59, 60, 63, 64, 65, 66, 69, 70, 72, 94, 106, 109, 115, 116};
    return std::find(std::begin(kList), std::end(kList), e) != std::end(kList);
}

// B2 0x20 stays, 0x10 and 0x08 swap places; any of B2 0xC0 gives 0x40, any
// of B0 or B1 0xF0 gives 0x80.
uint8_t boundaryMask(const FeatureRow& row) {
    // The swap gives the same bit places that bareJunction and endingJunction use for B2, so B2
    // 0x30 becomes 0x28 and two masks can be compared bit by bit.
    const int b2 = row.b[2];
    const int m = (b2 & 0x20) | (b2 & 0x10) >> 1 | (b2 & 0x08) << 1 | (row.has(2, 0xC0) ? 0x40 : 0) |
                  ((row.b[0] | (row.b[1] & 0xF0)) != 0 ? 0x80 : 0);
    return static_cast<uint8_t>(m);
}

void bareJunction(const FeatureRow& last, const CandidateWord& word, int type, FeatureUse use, uint8_t& x,
                  bool* refusedEnd) {
    const bool reading = use == FeatureUse::kReading;
    if (type == kPhraseOneKanaMarked) {
        x = 2;
        return;
    }
    if (last.b[1] != 0) {
        if (last.has(1, 0x30)) {
            x |= 0x80;
            // refusedEnd is written for readings alone and must be a valid pointer there;
            // setFeatures answers a refusal by moving the accent back one mora.
            if (reading && word.accent != 0 && word.accent != 1) *refusedEnd = true;
            return;
        }
        // No return here: a B2 that is not zero adds its bits to 0xA0, while a zero B2 leads to
        // the B3 tests, which assign x anew.
        if (last.has(1, 0x08)) x |= 0xA0;
    }
    if (last.b[2] != 0) {
        if (last.has(2, 0x21)) x |= 0x20;
        if (last.has(2, 0x08)) x |= 0x10;
        if (last.has(2, 0x10)) x |= 0x08;
        if (last.has(2, 0x04) && !reading) x = 0;
        return;
    }
    if (last.has(3, 0x20)) {
        x = 2;
    } else if (last.has(3, reading ? 0x44 : 0x40)) {
        x = 1;
    } else {
        x = 0;
    }
}

void endingJunction(const FeatureRow& last, int e, uint8_t& x) {
    if (last.b[0] != 0) {
        x |= 0x80;
    } else if (last.b[1] != 0) {
        if (last.has(1, 0xD0)) {
            x |= 0x80;
        } else if (last.has(1, 0x0E) && ((x & 0x80) || e == 11 || e == 31 || inRange(e, 35, 38))) {
            x |= 0x80;
        } else if (last.has(1, 0x20)) {
            // A row whose sole B1 bit is 0x20 gets 0x80 before ending 31 but 0x20 before ending
            // 32, which is not in the list.
            x |= strongAfterStem(e) ? 0x80 : 0x20;
        } else {
            x |= 0x20;
        }
    } else if (last.b[2] != 0) {
        // These endings settle the byte at once; with other endings the remaining B2 bits are
        // still tested.
        if (last.has(2, 0xC0)) {
            if (inRange(e, 41, 50)) {
                x |= 0x40;
                return;
            }
            if (e == 78 || e == 19) {
                x |= 0x60;
                return;
            }
        }
        if (last.has(2, 0x21)) x |= 0x20;
        if (last.has(2, 0x08)) x |= 0x10;
        // Assigned, not added: with B2 0x38 the bits 0x20 and 0x10 set just above are dropped and
        // 0x08 is left, where bareJunction would give 0x38.
        if (last.has(2, 0x10)) x = 0x08;
        if (last.has(2, 0x02)) x = 0;
    } else {
        x = 0;
    }
}

uint8_t formValue(int e) {
    switch (e) {
    case 31:
    case 43:
    case 49:
    case 57:
    case 60:
    case 62:
    case 63:
    case 65:
    case 66:
    case 68:
    case 97: return 0x30;
    case 32:
    case 33:
    case 34:
    case 44:
    case 50:
    case 95: return 0x03;
    case 48:
    case 52:
    case 73:
    case 74:
    case 82: return 0x0C;
    case 38:
    case 51:
    case 53:
    case 54:
    case 55: return 0;
    default: return 0xC0;  // 26-30, 35-37, 39-42, 45-47, 56, 58, 59, 61, 64, 67, 101
    }
}

// Later tests override earlier ones, so their order is the priority. A single word with B2 0x20 as
// its sole feature bit and no kWordI0High gets 0xA0, then 0xA3; B3 0x04, tested near the end,
// would turn the same value into 3.
uint8_t bareRule(const FeatureRow& row, const CandidateWord& word, bool oneWord, int type) {
    uint8_t x = 0;
    if (row.has(2, 0x23)) {
        x = (word.flags & kWordI0High) ? 0x01 : 0xA0;
        if (oneWord && !row.has(1, 0xF0) && row.b[2] == 0x20) x |= 0x03;
    }
    if (row.has(2, 0x08)) x = static_cast<uint8_t>((x | 0xD0) & ~0x23);
    if (row.has(2, 0x10)) x |= 0x20;
    if (row.has(3, 0x20)) x |= 0x02;
    if (type == kPhraseReread) x |= 0xA0;
    if (row.has(3, 0x40)) x = 1;
    if (row.has(3, 0x04)) x = 3;
    // A row that matched nothing gets 0x84, unless B2 0x04 keeps it at zero.
    if (x == 0 && !row.has(2, 0x04)) x = 0x84;
    return x;
}

// Whether an ending of the phrase marks it for the ending row rule.
bool markedByEnding(const PhraseCandidate& phrase) {
    for (int k = 0; k < phrase.endingCount; ++k) {
        if (inRange(phrase.endings[k].endingNumber(), 75, 82)) return true;
    }
    return false;
}

// Only two endings read the mark: it is looked for after them only.
void endingRowRule(uint8_t b[6], int e, const PhraseCandidate& phrase) {
    switch (e) {
    case 76: b[5] |= 0x10; break;
    case 80: b[5] |= 0x08; break;
    case 81: b[5] |= 0x04; break;
    case 82:
    case 83:
        b[5] |= 0x02;
        b[0] |= 0xE0;
        break;
    case 84: b[5] |= 0x01; break;
    case 85: b[1] &= 0x0C; break;
    case 86:
    case 87:
        if (markedByEnding(phrase)) b[0] &= 0xC0;
        break;
    default: break;
    }
}

}  // namespace

// Two bits veto a bare end whatever else is set; otherwise one of the listed bits is enough. B2
// 0x20 alone passes, B2 0x22 does not.
bool canEndBare(const FeatureRow& row) {
    return !row.has(1, 0x01) && !row.has(2, 0x02) && (row.has(1, 0x38) || row.has(2, 0x3D) || row.has(3, 0x66));
}

void junctionBytes(const PhraseCandidate& phrase, int firstWord, const LexiconTables& lexicon, FeatureUse use,
                   uint8_t features[4], bool* refusedEnd) {
    std::memset(features, 0, 4);
    bool refused = false;
    const int words = phrase.wordCount - firstWord;
    if (words > 0) {
        const CandidateWord& lastWord = phrase.words[phrase.wordCount - 1];
        const FeatureRow first = FeatureRow::of(lexicon, phrase.words[firstWord].wordClass);
        const FeatureRow last = FeatureRow::of(lexicon, lastWord.wordClass);
        int k = 0;
        if (words >= 2) {
            const uint8_t a = boundaryMask(first);
            // With no bit in common the first word keeps features[0] and the phrase's end is
            // judged in features[1]: masks 0x20 and 0x10 are split, 0x20 and 0x30 share one byte.
            // A first mask of zero also splits.
            if ((a & boundaryMask(last)) == 0) {
                features[0] = a;
                k = 1;
            }
        }
        if (phrase.type == kPhraseReread) features[k] = 0;
        if (phrase.endingCount == 0) {
            bareJunction(last, lastWord, phrase.type, use, features[k], &refused);
        } else {
            endingJunction(last, phrase.endings[0].endingNumber(), features[k]);
        }
        if (use == FeatureUse::kReading && phrase.type == kPhraseReread) features[k] = 0xE4;
    }
    // Callers may pass null, hence the local flag above.
    if (refusedEnd != nullptr) *refusedEnd = refused;
}

bool applyEndingFeature(uint8_t features[4], int e) {
    if (inRange(e, 1, 11) || inRange(e, 26, 40) || e == 51 || e == 61 || e == 62) {
        features[1] = static_cast<uint8_t>((features[1] | 0x80) & ~0x02);
    }
    if (inRange(e, 41, 50) || e == 52 || e == 56 || e == 57) {
        features[0] = static_cast<uint8_t>((features[0] | 0x40) & ~0x02);
    }
    if (e == 19) features[1] = 0x20;
    if (e == 94) features[1] |= 0x20;
    if (inRange(e, 26, 68) || e == 73 || e == 74 || e == 82 || e == 95 || e == 97 || e == 101) {
        // Replaced, not added, so of several endings in these ranges the last one applied decides:
        // 31 then 38 leaves 0.
        features[2] = formValue(e);
    }
    switch (e) {
    case 76: features[3] |= 0x10; break;
    case 78: features[3] |= 0x40; break;
    case 80: features[3] |= 0x08; break;
    case 81: features[3] |= 0x04; break;
    case 83: features[3] |= 0x02; break;
    case 84: features[3] |= 0x01; break;
    default: break;
    }
    return inRange(e, 75, 82);
}

void phraseFeaturesB(const PhraseCandidate& phrase, int firstWord, const LexiconTables& lexicon,
                     const EndingTables& endings, int selector, uint8_t features[6]) {
    std::memset(features, 0, 6);
    const int words = phrase.wordCount - firstWord;
    if (words <= 0) return;
    const CandidateWord& lastWord = phrase.words[phrase.wordCount - 1];
    const FeatureRow last = FeatureRow::of(lexicon, lastWord.wordClass);
    if (phrase.endingCount == 0) {
        features[0] = bareRule(last, lastWord, words == 1, phrase.type);
        if (words == 1 && last.has(1, 0x30)) features[2] |= 0x80;
    } else if (words == 1 && lastWord.readingLength == 0) {
        features[0] = 2;
    } else {
        const CandidateEnding& e = phrase.endings[phrase.endingCount - 1];
        const int table = selector != 0 ? 1 : 0;
        const uint8_t* t = endings.table[table];
        // An offset whose record head would run past the table leaves the bytes cleared, and the
        // ending row rule then works on zeros.
        if (t != nullptr && static_cast<size_t>(e.recordOffset) + kEndingRecordHead <= endings.size[table]) {
            if (const uint8_t* row = endings.phraseRow(t[e.recordOffset + 3] & 0x3F)) {
                std::memcpy(features, row, kPhraseRowBytes);
            }
        }
        endingRowRule(features, e.endingNumber(), phrase);
        if (phrase.endingCount == 1 && e.endingNumber() == 28) features[2] |= 0x80;
    }
    if (phrase.type == kPhraseReread) features[0] |= 0x80;
}

}  // namespace dic
