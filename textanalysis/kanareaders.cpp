// Readers for words that no lexicon holds: the katakana word with its accent
// rule, single kana, single Latin letters, reading-less characters, unit
// words after a number, and the kana composition looked up in table D.
#include <algorithm>
#include <cstring>

#include "textanalysis/kanatable.h"
#include "textanalysis/morphlattice.h"

namespace dic {

namespace {

constexpr SjisChar kSmallTsuKatakana = 0x8362;  // ッ
constexpr SjisChar kSmallTsuHiragana = 0x82C1;  // っ
constexpr SjisChar kHiraganaWo = 0x82F0;        // を

// The vowel 0..4 of a mora code, or -1 (geminate, nasal, end).
int vowelOf(uint8_t code) {
    // Ordinary codes are row x 8 + vowel, so the remainder is the vowel: 201 % 8 = 1. Remainders
    // 5..7 carry none.
    if (code >= 248 && code <= 252) return code - 248;
    if (code >= kMoraLongBase && code <= kMoraLongBase + 4) return code - kMoraLongBase;
    if (code >= 253) return -1;
    return code % 8 <= 4 ? code % 8 : -1;
}

bool isHeavy(uint8_t code) {
    // Morae the accent may not rest on; katakanaReading moves it one mora forward in the word when
    // it falls on one of these.
    return (code >= kMoraLongBase && code <= kMoraLongBase + 4) || code == kMoraGeminate || code == kMoraNasal;
}

// Names of the Latin letters as mora codes.
struct LetterName {
    uint8_t length;
    uint8_t codes[5];
};
// Rows run A to Z, matching the index from letterIndex; only the first `length` codes of a row are
// used.
constexpr LetterName kLetterNames[26] = {
    {2, {251, 243}},     {2, {201, 241}}, {2, {25, 241}},       {2, {193, 241}},        {2, {249, 241}},
    {2, {251, 90}},      {2, {185, 241}}, {3, {251, 249, 41}},  {2, {248, 249}},        {2, {187, 243}},
    {2, {3, 243}},       {2, {251, 130}}, {2, {251, 114}},      {2, {251, 98}},         {2, {252, 244}},
    {2, {57, 241}},      {2, {10, 242}},  {3, {248, 240, 130}}, {2, {251, 18}},         {2, {33, 241}},
    {2, {146, 242}},     {2, {202, 249}}, {3, {192, 202, 138}}, {4, {251, 253, 2, 18}}, {2, {152, 249}},
    {3, {179, 253, 36}},
};

int letterIndex(SjisChar c) {
    if (c >= 0x8260 && c <= 0x8279) return c - 0x8260;  // Ａ..Ｚ
    if (c >= 0x8281 && c <= 0x829A) return c - 0x8281;  // ａ..ｚ
    return -1;
}

// Appends mora m after the codes in out, lengthening an equal vowel (and i
// after e, u after o) into the long vowel of the preceding mora.
void appendNormalised(uint8_t* out, int* length, uint8_t m) {
    if (*length > 0 && m >= 248 && m <= 252) {
        const uint8_t previous = out[*length - 1];
        const bool previousLong = previous >= kMoraLongBase && previous <= kMoraLongBase + 4;
        const int pv = vowelOf(previous);
        const int v = m - 248;
        // Code 3 followed by 249 becomes 243. A vowel after an already long mora stays a mora of
        // its own. Exactly one code is added either way, so callers can check the room beforehand;
        // nothing here bounds the buffer.
        if (!previousLong && pv >= 0 && (pv == v || (v == 1 && pv == 3) || (v == 2 && pv == 4))) {
            m = static_cast<uint8_t>(kMoraLongBase + pv);
        }
    }
    out[(*length)++] = m;
}

}  // namespace

int MorphLattice::katakanaReading(int i, uint8_t* out, int limit, int* taken, int* accent) const {
    const int end = sentence_.pieceLength();
    int p = i;
    int morae = 0;
    int dot = -1;  // morae before the last middle dot
    int lastTaken = i;
    while (p < end) {
        const int cls = classAt(p);
        const SjisChar c = charAt(p);
        if (cls != kClassKatakana && cls != kClassLongVowel && cls != kClassMiddleDot) break;
        // A doubled mark ends the word before the first of the two.
        if (cls == kClassLongVowel && charAt(p + 1) == kLongVowelMark) break;
        if (cls == kClassMiddleDot) {
            // A dot gives no mora. Its place is kept as a mora count so that the accent can be
            // worked out on the last part alone.
            dot = morae;
            ++p;
            continue;
        }
        int code = -1;
        int step = 1;
        if (cls == kClassLongVowel) {
            // With no mora before it there is no vowel to lengthen, and the long form of vowel 0
            // is used.
            code = morae > 0 ? longVowelAfter(out[morae - 1]) : kMoraLongBase;
        } else if (c == kSmallTsuKatakana) {
            code = kMoraGeminate;
        } else {
            if (isCombiningSmallKana(charAt(p + 1))) {
                // ウ merges with a small kana only after a mora in u: スウェ gives 18 and then 251,
                // the second from two characters. Elsewhere ウェ stays two morae, 250 and 251.
                const bool withU = morae > 0 && vowelOf(out[morae - 1]) == 2;
                const int pair = combinedMora(c, charAt(p + 1), withU);
                if (pair >= 0) {
                    code = pair;
                    step = 2;
                }
            }
            // Without a table entry the character is read alone, and the next round reads the
            // small kana as a full mora.
            if (code < 0) code = kanaMora(c);
        }
        // Reaching the limit cuts the word rather than rejecting it; *taken then covers just the
        // characters that were read.
        if (code < 0 || morae >= limit) break;
        out[morae++] = static_cast<uint8_t>(code);
        p += step;
        // Advances only once a mora is stored, which is what leaves dots after the last mora
        // outside the word.
        lastTaken = p;
    }
    // A trailing middle dot is not part of the word.
    p = lastTaken;
    // A dot with no mora behind it would leave an empty last part, so the word then counts as
    // having no dot.
    if (dot >= morae) dot = -1;
    if (dot < 0 && p > i && classAt(p - 1) == kClassMiddleDot) --p;
    *taken = p - i;
    const int m = dot >= 0 ? morae - dot : morae;
    const int d = dot >= 0 ? dot : 0;
    int a = 0;
    if (dot < 0) {
        // One mora is accented on itself, two or three are unaccented (0), and longer words take
        // the third mora from the end: 6 morae give 4. After a dot there is no unaccented case.
        // With 3 morae before the dot and 4 after it, the accent is 2 + 3 = 5.
        a = m == 1 ? 1 : (m == 2 || m == 3) ? 0 : m - 2;
    } else {
        a = m < 3 ? 1 : m - 2;
    }
    a += d;
    // コンピューター has 6 morae and would be accented on the fourth, the long vowel 242, so the accent
    // moves to the third, ピュ.
    if (a != 0 && a <= morae && isHeavy(out[a - 1])) --a;
    *accent = a;
    return morae;
}

int MorphLattice::katakanaWord(int at, int i) {
    if (at >= kCandidateSlots) return 0;
    uint8_t codes[kMaxKatakanaMorae] = {};
    // With the overflow store full, a long word is offered in a shortened form instead of being
    // lost.
    const int limit = overflow_.full() ? 8 : kMaxKatakanaMorae;
    int taken = 0;
    int accent = 0;
    const int morae = katakanaReading(i, codes, limit, &taken, &accent);
    if (morae <= 0 || taken <= 0) return 0;
    MorphCandidate c;
    // The candidate is built aside and copied to its slot at the end, so a failure here leaves the
    // slot as it was.
    if (!setCandidateReading(c, codes, static_cast<size_t>(morae), overflow_)) return 0;
    c.surfaceLength = static_cast<uint8_t>(taken);
    c.accent = static_cast<uint16_t>(accent);
    c.wordClass = 0;
    c.info0 = 0x18;
    place(c, i);
    slot(at) = c;
    return 1;
}

int MorphLattice::singleKanaReading(int i, uint8_t* out, int* taken) const {
    // `out` needs room for three codes: the kana, a small kana that does not merge, and a long
    // vowel. *taken is set only on success.
    const SjisChar c = charAt(i);
    int n = 0;
    int step = 1;
    if (c == kSmallTsuHiragana) {
        out[n++] = kMoraGeminate;
    } else {
        const int code = kanaMora(c);
        if (code < 0) return 0;
        const SjisChar next = charAt(i + 1);
        // きゃ becomes the one code 8, while うぇ has no entry with withU off and becomes 250 and 251.
        // Both take two characters.
        if ((next >> 8) == 0x82 && isCombiningSmallKana(next)) {  // hiragana only
            const int pair = combinedMora(c, next, false);
            if (pair >= 0) {
                out[n++] = static_cast<uint8_t>(pair);
            } else {
                out[n++] = static_cast<uint8_t>(code);
                const int second = kanaMora(next);
                if (second >= 0) out[n++] = static_cast<uint8_t>(second);
            }
            step = 2;
        } else {
            out[n++] = static_cast<uint8_t>(code);
        }
    }
    // n is at least 1 here, so there is a mora to lengthen. きゃー ends as 8, 240 over three
    // characters.
    if (charAt(i + step) == kLongVowelMark) {
        out[n] = longVowelAfter(out[n - 1]);
        ++n;
        ++step;
    }
    *taken = step;
    return n;
}

int MorphLattice::singleKana(int at, int i) {
    if (at >= kCandidateSlots) return 0;
    uint8_t codes[3] = {};
    int taken = 0;
    const int n = singleKanaReading(i, codes, &taken);
    if (n <= 0 || n > static_cast<int>(sizeof codes)) return 0;
    MorphCandidate c;
    setCandidateReading(c, codes, static_cast<size_t>(n), overflow_);
    c.surfaceLength = static_cast<uint8_t>(taken);
    // Counts every character taken, a closing ー included.
    c.hiraganaCount = static_cast<uint8_t>(taken);
    c.wordClass = kClassSingleKana;
    place(c, i);
    slot(at) = c;
    return 1;
}

int MorphLattice::singleLetter(int at, int i) {
    const int letter = letterIndex(charAt(i));
    // noReading repeats the slot check, so a full slot array still yields 0.
    if (at >= kCandidateSlots || letter < 0) return noReading(at, i);
    MorphCandidate c;
    setCandidateReading(c, kLetterNames[letter].codes, kLetterNames[letter].length, overflow_);
    c.surfaceLength = 1;
    c.accent = 1;
    c.info0 = 0x18;
    place(c, i);
    slot(at) = c;
    return 1;
}

int MorphLattice::noReading(int at, int i) {
    if (at >= kCandidateSlots) return 0;
    MorphCandidate c;
    // The marker takes the place of a reading, so a character without one still gets a candidate
    // that covers it.
    c.reading[0] = kNoReading;
    c.surfaceLength = 1;
    c.wordClass = kClassNoReading;
    place(c, i);
    slot(at) = c;
    return 1;
}

int MorphLattice::unitWords(int at, int i) {
    if (units_ == nullptr || units_->data == nullptr) return 0;
    const uint8_t* t = units_->data;
    const size_t size = units_->size;
    const SjisChar first = charAt(i);
    size_t noted[kUnitResults];
    int found = 0;
    for (size_t off = unitIndex_.startFor(*units_, first); off + 4 <= size;) {
        const int keyLength = t[off + 2];
        const int readingLength = t[off + 3];
        // A record holds a big-endian accent, the key length in characters, the reading length,
        // the key at two bytes per character, then the reading. A key of 2 and a reading of 3 make
        // 4 + 4 + 3 = 11 bytes.
        const size_t length = 4 + static_cast<size_t>(keyLength) * 2 + static_cast<size_t>(readingLength);
        // A zero key length ends the table, and a record that would run past the data is not read.
        if (keyLength == 0 || off + length > size) break;
        // This early exit relies on records being sorted by the first key character.
        if (readBe16(t + off + 4) > first) break;
        // Longer readings are skipped, even if their key matches.
        bool match = readingLength <= kInlineMorae;
        for (int k = 0; k < keyLength && match; ++k) match = charAt(i + k) == readBe16(t + off + 4 + k * 2);
        // The result table holds three; later matches are not added.
        if (match && found < kUnitResults) noted[found++] = off;
        off += length;
    }
    int made = 0;
    for (int k = 0; k < found && at + made < kCandidateSlots; ++k) {
        const uint8_t* r = t + noted[k];
        MorphCandidate c;
        c.accent = readBe16(r);
        c.surfaceLength = r[2];
        setCandidateReading(c, r + 4 + r[2] * 2, r[3], overflow_);
        c.wordClass = kClassUnit;
        place(c, i);
        slot(at + made++) = c;
    }
    return made;
}

int MorphLattice::compose(int at, int i) {
    constexpr int kRun = 5;
    int run = 0;
    // At most one kanji is allowed in the run; a second one ends it.
    int kanji = 0;
    while (run < kRun && i + run < sentence_.pieceLength()) {
        const int cls = classAt(i + run);
        const SjisChar c = charAt(i + run);
        if (c == kHiraganaWo) break;
        if (cls == kClassKanji) {
            if (kanji == 1) break;
            ++kanji;
        } else if (cls != kClassHiragana && cls != kClassKatakana) {
            break;
        }
        ++run;
    }
    if (run < 2) return 0;

    struct Hypothesis {
        ReadingHypothesis h;
        // Set while the last piece is a kanji reading. Such a hypothesis is only a stem: it is not
        // looked up until kana extend it.
        bool endsAtKanji = false;
    };
    Hypothesis hyps[kHypotheses];
    int count = 0;
    auto add = [&](const Hypothesis& h) {
        // Once the list is full, further hypotheses are dropped silently, so earlier readings win.
        if (count < kHypotheses) hyps[count++] = h;
    };
    // Each position extends the hypotheses that end exactly there and keeps the originals, so
    // shorter prefixes are looked up too. A kanji with two one-character readings and two plain
    // hiragana give 2, then 4, then 6 hypotheses; the 4 that end in kana reach table D.
    for (int k = 0; k < run; ++k) {
        const int p = i + k;
        const int cls = classAt(p);
        if (cls == kClassKatakana) {
            // Katakana counts only at the start, where katakanaReading takes the whole word,
            // possibly beyond the run. Nothing is appended to it, and later katakana ends the
            // building.
            if (k > 0) break;
            Hypothesis h;
            int taken = 0;
            int accent = 0;
            uint8_t codes[kMaxKatakanaMorae] = {};
            const int n = katakanaReading(p, codes, kMaxKatakanaMorae, &taken, &accent);
            if (n > 0 && n <= kMaxEntryMorae) {
                std::memcpy(h.h.codes, codes, static_cast<size_t>(n));
                h.h.length = n;
                h.h.characters = taken;
                h.h.beganWithKatakana = true;
                add(h);
            }
            break;
        }
        if (cls == kClassHiragana) {
            uint8_t codes[3] = {};
            int taken = 0;
            const int n = singleKanaReading(p, codes, &taken);
            if (n <= 0) continue;
            if (k == 0) {
                Hypothesis h;
                std::memcpy(h.h.codes, codes, static_cast<size_t>(n));
                h.h.length = n;
                h.h.characters = taken;
                add(h);
                continue;
            }
            // The count is frozen because add() grows the list while the loop walks it.
            const int existing = count;
            for (int e = 0; e < existing; ++e) {
                // The character test keeps pieces aligned: after きゃ is taken as two characters, no
                // hypothesis ends before ゃ, so ゃ is not appended again. The length test must come
                // before the copy, as appendNormalised has no bound.
                if (hyps[e].h.characters != k || hyps[e].h.length + n > kMaxEntryMorae) continue;
                Hypothesis copy = hyps[e];
                copy.endsAtKanji = false;
                for (int m = 0; m < n; ++m) appendNormalised(copy.h.codes, &copy.h.length, codes[m]);
                copy.h.characters = k + taken;
                add(copy);
            }
            continue;
        }
        // A kanji: its lexicon-C readings.
        const int results = lookups_.searchLexiconC(p);
        // A kanji without readings gives up the whole composition, including hypotheses already
        // built from kana before it.
        if (results <= 0) return 0;
        const int existing = count;
        for (int r = 0; r < results && r < LatticeBuilder::kLexiconCResults; ++r) {
            const LexiconCResult& lc = lookups_.lexiconCResult(r);
            // At least one character is counted, so a joined hypothesis always moves forward.
            const int chars = std::max<int>(1, lc.characters);
            if (k == 0) {
                Hypothesis h;
                if (lc.readingLength > kMaxEntryMorae) continue;
                std::memcpy(h.h.codes, lc.reading, lc.readingLength);
                h.h.length = lc.readingLength;
                h.h.characters = chars;
                h.endsAtKanji = true;
                add(h);
                continue;
            }
            for (int e = 0; e < existing; ++e) {
                if (hyps[e].h.characters != k || hyps[e].h.length + lc.readingLength > kMaxEntryMorae) continue;
                Hypothesis joined = hyps[e];
                // Kanji readings are joined as they stand; the merging into long vowels applies
                // only to kana appended later.
                std::memcpy(joined.h.codes + joined.h.length, lc.reading, lc.readingLength);
                joined.h.length += lc.readingLength;
                joined.h.characters = k + chars;
                joined.endsAtKanji = true;
                add(joined);
            }
        }
    }
    int made = 0;
    for (int e = 0; e < count && at + made < kCandidateSlots; ++e) {
        if (hyps[e].endsAtKanji) continue;
        // Each search starts at the slot after the previous results, so candidates stay contiguous
        // from `at`.
        made += lookups_.searchTableD(hyps[e].h, i, at + made);
    }
    return made;
}

}  // namespace dic
