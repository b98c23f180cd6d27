/*
 * Turns words supplied by the host into the forms the user dictionary stores, and finds those
 * words again while a sentence is analysed. One walk over the bytes widens a key to double-byte
 * characters; a separate parser turns a kana reading into mora codes, which are laid out in a
 * fixed record. The prefix lookup reads the same record offsets back to fill lattice candidates,
 * so writer and reader must change together. Each access is also a link in a list that hangs off
 * its active dictionary, and activation moves it from one list to another.
 */
#include "textanalysis/userdictaccess.h"

#include <algorithm>
#include <cstring>

#include "textanalysis/charutil.h"
#include "textanalysis/kanatable.h"
#include "textanalysis/latticebuilder.h"
#include "textanalysis/morphcandidate.h"
#include "textanalysis/sentencebuffer.h"

namespace dic {

namespace {

constexpr uint8_t kAccentMark = '^';
constexpr SjisChar kSmallTsuHiragana = 0x82C1;  // っ
constexpr SjisChar kSmallTsuKatakana = 0x8362;  // ッ

struct KindBytes {
    uint8_t wordClass;
    uint8_t info0;
    uint8_t info1;
};
// Indexed by a word's kind. The bytes end up in the saved record, and loading a file rebuilds each
// record from this table and compares, so a changed row makes files that hold words of that kind
// fail to load.
constexpr KindBytes kKinds[kUserKinds] = {{0, 0, 0}, {0, 24, 0}, {126, 88, 1}, {1, 189, 16}};

bool refusesKey(uint8_t b) { return b == '\n' || b == '\r' || b == ' ' || b == '\t'; }

// Calls put(lead, trail) for each full-width character; false when refused.
template <typename Put> bool normaliseEach(const uint8_t* text, size_t length, Put&& put) {
    size_t i = 0;
    while (i < length) {
        const uint8_t b = text[i];
        // The pair test has to come first: the trail byte of a Shift-JIS character can lie in the
        // ASCII range and would otherwise be widened as a character of its own.
        if (isDoubleByte(text + i, length - i)) {
            if (makeChar(b, text[i + 1]) == kFullSpace || !put(b, text[i + 1])) return false;
            i += 2;
            continue;
        }
        if (refusesKey(b)) return false;
        SjisChar c = 0;
        if (isPrintableAscii(b)) {
            c = fullWidthAscii(b);
        } else if (isHalfWidthKatakanaByte(b)) {
            bool markUsed = false;
            c = fullWidthKatakana(b, i + 1 < length ? text[i + 1] : 0, &markUsed);
            // The conversion took the following byte into this character as its sound mark, so
            // that byte is stepped over as well; two half-width bytes then give one full-width
            // character.
            if (markUsed) ++i;
        }
        ++i;
        // For a byte that is neither printable ASCII nor half-width katakana c is still 0, so it
        // is dropped without refusing the key.
        if (c >= 0x100 && !put(static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c & 0xFF))) return false;
    }
    return true;
}

bool isReadingKana(SjisChar c) { return isHiragana(c) || isKatakana(c); }

bool lengthensBefore(SjisChar c) { return c == kSmallTsuHiragana || c == kSmallTsuKatakana || c == kLongVowelMark; }

}  // namespace

bool normaliseWrittenForm(const uint8_t* text, size_t length, std::string* out) {
    // Built in a local string so that *out keeps its old content when the key is refused.
    std::string form;
    const bool ok = normaliseEach(text, length, [&](uint8_t lead, uint8_t trail) {
        form.push_back(static_cast<char>(lead));
        form.push_back(static_cast<char>(trail));
        return true;
    });
    if (!ok || form.empty()) return false;
    *out = std::move(form);
    return true;
}

int normaliseKey(const uint8_t* text, size_t length, uint8_t* out) {
    size_t n = 0;
    const bool ok = normaliseEach(text, length, [&](uint8_t lead, uint8_t trail) {
        // Tested before the pair is stored, so a key that is too long is refused and not cut.
        // Double-byte input passes through unchanged, which lets readNode recognise a key that is
        // already normalised.
        if (n + 2 > kUserMaxWrittenBytes) return false;
        out[n++] = lead;
        out[n++] = trail;
        return true;
    });
    return ok && n > 0 ? static_cast<int>(n) : -1;
}

bool parseKanaReading(const uint8_t* reading, size_t length, KanaReading* out) {
    // Twenty-five two-byte kana and one accent mark come to exactly 51 bytes.
    if (length > kUserMaxReadingBytes) return false;
    KanaReading r;
    SjisChar previous = 0;
    size_t i = 0;
    while (i < length) {
        // In カッ^タ two morae are counted at the mark and the last is a geminate, so the accent is
        // 1; カタ^ gives 2, and a leading mark gives 0. With several marks the last one decides.
        if (reading[i] == kAccentMark) {
            // The nucleus is the last mora counted; a geminate or long vowel
            // cannot carry it, so it moves back one.
            r.accent = static_cast<uint8_t>(r.count - (r.count > 0 && lengthensBefore(previous) ? 1 : 0));
            r.accented = true;
            previous = kAccentMark;
            ++i;
            continue;
        }
        if (!isDoubleByte(reading + i, length - i)) return false;
        const SjisChar c = makeChar(reading[i], reading[i + 1]);
        i += 2;
        int code;
        if (c == kLongVowelMark) {
            // The mark's code depends on the mora before it; 0 is passed when the reading starts
            // with the mark.
            code = longVowelAfter(r.count > 0 ? r.codes[r.count - 1] : 0);
        } else if (isReadingKana(c)) {
            code = kanaMora(c);
            if (code < 0) return false;
            if (isDoubleByte(reading + i, length - i)) {
                const SjisChar next = makeChar(reading[i], reading[i + 1]);
                // A kana and the small kana after it may form one mora, as in キャ: both characters
                // are consumed but count rises by one. Without a pair code the small kana stays
                // unread and is taken by itself in the next round.
                const int pair = isCombiningSmallKana(next) ? combinedMora(c, next, false) : -1;
                if (pair >= 0) {
                    code = pair;
                    i += 2;
                }
            }
        } else {
            return false;
        }
        if (r.count >= kUserMaxMorae) return false;
        r.codes[r.count++] = static_cast<uint8_t>(code);
        previous = c;
    }
    if (r.count == 0) return false;
    *out = r;
    return true;
}

bool makeReadingRecord(const uint8_t* reading, size_t length, int32_t kind, size_t writtenBytes, uint8_t* record) {
    if (kind < 0 || kind >= kUserKinds) return false;
    KanaReading r;
    if (!parseKanaReading(reading, length, &r)) return false;
    // Clearing first gives unused code bytes a fixed value, which the byte-for-byte comparison in
    // readNode needs. Codes start at 2 and the longest reading ends at byte 26, just before the
    // accent at 27.
    std::memset(record, 0, kUserRecordBytes);
    // Counts characters, not bytes: a written form of 6 bytes stores 3.
    record[0] = static_cast<uint8_t>((writtenBytes / 2) & 0x7F);
    record[1] = r.count;
    std::memcpy(record + 2, r.codes, r.count);
    record[27] = r.accent;
    record[28] = kKinds[kind].info0;
    record[29] = kKinds[kind].info1;
    record[30] = kKinds[kind].wordClass;
    return true;
}

void UserDictAccess::activate(RomUserDictionary* dict) {
    if (active_ == dict) return;
    if (active_ != nullptr) {
        // link points at whichever pointer leads to the current access, the list head or a
        // nextWatcher_, so the first element is unlinked the same way as a later one.
        UserDictAccess** link = &active_->watchers_;
        while (*link != nullptr && *link != this) link = &(*link)->nextWatcher_;
        if (*link == this) *link = nextWatcher_;
        nextWatcher_ = nullptr;
    }
    active_ = dict;
    if (dict != nullptr) {
        nextWatcher_ = dict->watchers_;
        dict->watchers_ = this;
    }
}

int UserDictAccess::prefixEntries(const SentenceBuffer& sentence, int position, MorphCandidate* slots, int first,
                                  OverflowReadings& overflow, const GivenWord* given) const {
    if (active_ == nullptr || position < 0 || position >= sentence.pieceLength()) return 0;
    constexpr int kMaxChars = static_cast<int>(kUserMaxWrittenBytes / 2);
    const int chars = std::min(sentence.pieceLength() - position, kMaxChars);
    uint8_t text[kUserMaxWrittenBytes];
    for (int k = 0; k < chars; ++k) splitChar(sentence.charAt(position + k), text + 2 * k);
    const UserDictEntry* found[kMaxChars] = {};
    // found[k] receives the entry whose key is k + 1 characters long, or stays null.
    active_->prefixLookup(text, chars, found);
    int added = 0;
    // Short keys come first, so when the slots run out it is the longer words that are left out.
    for (int k = 0; k < chars && first + added < kCandidateSlots; ++k) {
        const UserDictEntry* entry = found[k];
        if (entry == nullptr) continue;
        const uint8_t* record = entry->record;
        if (given != nullptr) {
            // The record holds character and mora counts in its first two bytes, so most
            // mismatches are settled before any spelling is compared. A given word without a
            // spelling matches no entry.
            if (given->spelling == nullptr || record[0] != given->length || record[1] != given->readingLength) continue;
            bool same = true;
            for (int c = 0; c < given->length && same; ++c) {
                same = readBe16(entry->written.bytes() + 2 * c) == given->spelling[c];
            }
            if (!same) continue;
        }
        MorphCandidate c;
        c.accent = record[27];
        c.surfaceLength = static_cast<uint8_t>(k + 1);
        c.wordClass = record[30];
        c.info0 = record[28];
        c.info1 = record[29];
        c.sourceKind = kSourceUserDictionary;
        c.start = static_cast<int16_t>(position);
        c.positionValue = sentence.secondPositionAt(position);
        c.textPosition = sentence.textPositionAt(position);
        // Long readings need a free overflow entry; without one the word is left out.
        if (!setCandidateReading(c, record + 2, record[1], overflow)) continue;
        // added grows only here, so skipped entries leave no gap: keys of 1 and 3 characters land
        // in slots first and first + 1.
        slots[first + added++] = c;
    }
    return added;
}

}  // namespace dic
