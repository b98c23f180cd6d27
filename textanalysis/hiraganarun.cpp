#include "textanalysis/hiraganarun.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "textanalysis/kanatable.h"
#include "textanalysis/lexiconword.h"

namespace dic {

namespace {

constexpr int kSecondTable = 1;
constexpr SjisChar kSmallTsu = 0x82C1;  // っ
constexpr uint8_t kPlainVowelBase = 248;
constexpr int kClassCount = 180;
// A one-kana stem in such a run is far more often a piece of the word the
// lexicon missed than a word of its own: its entries are not taken.
constexpr int kLeastLexiconWord = 2;
// What of the feature row names the word before the chain (the ending-class
// bit of B1 and the prefix and suffix bits of B2 do not).
constexpr uint8_t kRowMask[4] = {0xFF, 0xFE, 0xFC, 0xFF};

bool oneKanaPhrase(const PhraseReading& r) { return r.type == kPhraseOneKana || r.type == kPhraseOneKanaMarked; }

// The ending search's own test: a word of `row` may precede an ending of
// compatibility mask `mask`.
bool wordFitsMask(const uint8_t row[4], const uint8_t* mask) {
    const Mask word = (row[1] & 0x01) ? Mask::ofEnding(row[3]) : Mask::ofWord(row);
    for (int b = 0; b < kMaskBytes; ++b) {
        if (word.bytes[b] & mask[b]) return true;
    }
    return false;
}

// The first class whose feature bytes are the masked bytes of `mask`, or 0.
uint8_t maskedRowClass(const LexiconTables& t, const uint8_t* mask) {
    for (int c = 0; c < kClassCount; ++c) {
        bool same = true;
        for (int b = 0; b < 4 && same; ++b) same = t.feature(c, b) == (mask[b] & kRowMask[b]);
        if (same) return static_cast<uint8_t>(c);
    }
    return 0;
}

// The first main-lexicon entry of the word `key` whose class may precede an
// ending of `mask`; false when the lexicon has none.
bool lexiconEntry(const LexiconTables& t, const SjisChar* key, int n, const uint8_t* mask, uint8_t* accent,
                  uint8_t* wordClass) {
    const MainLexiconWord word = findMainLexiconWord(t, key, n);
    const uint8_t* entry = word.first;
    for (int e = 0; e < word.count && entry + 4 <= word.end; ++e) {
        const uint8_t* next = entry + 4 + (entry[0] & 0x0F);
        const uint8_t row[4] = {t.feature(entry[1], 0), t.feature(entry[1], 1), t.feature(entry[1], 2),
                                t.feature(entry[1], 3)};
        if (next <= word.end && wordFitsMask(row, mask)) {
            *accent = static_cast<uint8_t>(entry[0] >> 4);
            *wordClass = entry[1];
            return true;
        }
        entry = next;
    }
    return false;
}

// The codes of the word's characters: hiragana by their single-kana
// reading, a long-vowel mark as the plain vowel of the mora before it,
// symbols skipped. False for any other character or a reading too long.
bool readCharacters(const PhraseChar* chars, int n, uint8_t* codes, int* length) {
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const PhraseChar& ch = chars[i];
        if (ch.charClass == kClassSymbol) continue;
        if (m >= kMaxPhraseMorae) return false;
        if (ch.c == kLongVowelMark) {
            if (m == 0) return false;
            codes[m] = static_cast<uint8_t>(longVowelAfter(codes[m - 1]) - kMoraLongBase + kPlainVowelBase);
            ++m;
            continue;
        }
        if (ch.charClass != kClassHiragana) return false;
        if (ch.c == kSmallTsu) {
            codes[m++] = kMoraGeminate;
            continue;
        }
        const int code = kanaMora(ch.c);
        if (code < 0) return false;
        if (i + 1 < n && isCombiningSmallKana(chars[i + 1].c)) {
            const int pair = combinedMora(ch.c, chars[i + 1].c, false);
            if (pair >= 0) {
                codes[m++] = static_cast<uint8_t>(pair);
                ++i;
                continue;
            }
        }
        codes[m++] = static_cast<uint8_t>(code);
    }
    *length = m;
    return true;
}

// The end of the piece a phrase of end kind `kind` was read at: a phrase
// read at a comma or a sentence end is read so again.
PhraseEnd endOfKind(uint8_t kind) {
    PhraseEnd end;
    end.reachesEnd = kind != kEndRunsOn;
    switch (kind) {
    case kEndTag: end.mark = '`'; break;
    case kEndComma: end.mark = ','; break;
    case kEndQuestion: end.mark = '?'; break;
    case kEndExclamation: end.mark = '!'; break;
    case kEndFullStop: end.mark = '.'; break;
    default: break;
    }
    return end;
}

}  // namespace

PhraseTexts::PhraseTexts() {
    chars_.reserve(1024);
    setSlots_.reserve(kPhraseReadingSlots);
    std::fill(std::begin(first_), std::end(first_), 0);
    std::fill(std::begin(count_), std::end(count_), 0);
}

void PhraseTexts::clear() {
    chars_.clear();
    for (const int slot : setSlots_) first_[slot] = count_[slot] = 0;
    setSlots_.clear();
}

void PhraseTexts::set(int slot, const PhraseChar* chars, int count) {
    if (slot < 0 || slot >= kPhraseReadingSlots) return;
    setSlots_.push_back(static_cast<int16_t>(slot));
    first_[slot] = static_cast<int>(chars_.size());
    count_[slot] = std::max(count, 0);
    chars_.insert(chars_.end(), chars, chars + count_[slot]);
}

const PhraseChar* PhraseTexts::chars(int slot, int* count) const {
    *count = slot >= 0 && slot < kPhraseReadingSlots ? count_[slot] : 0;
    return *count > 0 ? chars_.data() + first_[slot] : nullptr;
}

HiraganaRunReader::HiraganaRunReader(const LexiconTables& lexicon, const EndingTables& endings, PhraseReader& reader,
                                     PhraseReadingPool& pool, OverflowReadings& overflow)
    : lexicon_(lexicon), endings_(endings), reader_(reader), pool_(pool), overflow_(overflow),
      search_(scratch_, endings, lexicon) {}

// The first one-kana phrase of the chain, and the record before it.
int HiraganaRunReader::findStart(const PhraseChain& chain, int* before) const {
    *before = kNoPhrase;
    for (int s = chain.head; s != kNoPhrase && pool_.inUse(s);) {
        if (oneKanaPhrase(pool_.at(s))) return s;
        if (s == chain.last) break;
        *before = s;
        s = pool_.at(s).next;
    }
    return kNoPhrase;
}

// From the one-kana phrase on, the phrases of hiragana words that run on,
// the first that does not run on included, within 25 morae.
bool HiraganaRunReader::collectRun(int start, int before, const PhraseChain& chain, const PhraseTexts& texts,
                                   Run* run) const {
    run->first = run->last = start;
    run->before = before;
    run->length = 0;
    int morae = 0;
    for (int s = start; s != kNoPhrase && pool_.inUse(s);) {
        const PhraseReading& r = pool_.at(s);
        if (s != start && (r.type <= kPhraseWithKana || morae + r.morae > kMaxRunMorae)) break;
        morae += r.morae;
        run->last = s;
        int count = 0;
        const PhraseChar* chars = texts.chars(s, &count);
        // A phrase whose characters are not all known cannot be replaced
        // without losing some.
        if (count != r.length) return false;
        if (count > kMaxRunCopy - run->length) {
            run->length = kMaxRunCopy;  // far too long to be re-read
            break;
        }
        std::copy(chars, chars + count, run->chars + run->length);
        run->length += count;
        if (r.endKind != kEndRunsOn || morae >= kMaxRunMorae || s == chain.last) break;
        s = r.next;
    }
    return run->length > 0;
}

// The chain of endings at the run's end that covers the most characters
// but not the whole run, among the first 16 that may follow a word.
HiraganaRunReader::Chain HiraganaRunReader::bestChain(const Run& run) {
    Chain best;
    std::string bytes;
    for (int i = run.length - 1; i >= 0; --i) {
        bytes += static_cast<char>(run.chars[i].c >> 8);
        bytes += static_cast<char>(run.chars[i].c & 0xFF);
    }
    scratch_.reset();
    scratch_.setText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    scratch_.cutNextPiece();
    // A character that cuts the piece short leaves the run without endings.
    if (scratch_.pieceLength() != run.length) return best;
    const int found = search_.endingChainsFromStart();
    const uint8_t* table = endings_.table[kSecondTable];
    int kept = 0;
    for (int i = 0; i < found && kept < kMaxChains; ++i) {
        const EndingResult& r = search_.result(i);
        const uint8_t* row = endings_.compatibilityMask(table[r.recordOffset + 4]);
        if (row == nullptr || ((row[0] & kRowMask[0]) | (row[1] & kRowMask[1]) | (row[2] & kRowMask[2])) == 0) {
            continue;
        }
        ++kept;
        Chain c;
        c.result = i;
        for (int k = i; k >= 0; k = search_.result(k).link) {
            c.characters += search_.result(k).length;
            ++c.endings;
        }
        if (c.characters >= run.length || c.endings > kPhraseEndings) continue;
        if (best.result < 0 || c.characters > best.characters ||
            (c.characters == best.characters && c.endings <= best.endings)) {
            best = c;
        }
    }
    return best;
}

// The word before a chain is read from its characters, but its class and
// accent are the lexicon's when the lexicon lists it with a class the chain
// may follow: the masks name what precedes an ending by a bit of its kind,
// not by a whole class row. Else the first class whose feature bytes are the
// masked mask, accented on its last mora unless that class has B2.0x20.
// Without a chain: class 0.
HiraganaRunReader::WordKind HiraganaRunReader::wordKindOf(const Run& run, int wordLength, const Chain& chain,
                                                          int morae) const {
    WordKind kind;
    const uint8_t* mask = nullptr;
    if (chain.result >= 0 && lexicon_.features != nullptr) {
        const uint8_t* table = endings_.table[kSecondTable];
        mask = endings_.compatibilityMask(table[search_.result(chain.result).recordOffset + 4]);
    }
    if (mask != nullptr) {
        SjisChar key[kMaxRunCharacters];
        int n = 0;
        for (int i = 0; i < wordLength && n < kMaxRunCharacters; ++i) {
            if (run.chars[i].charClass != kClassSymbol) key[n++] = run.chars[i].c;
        }
        uint8_t accent = 0;
        uint8_t cls = 0;
        if (n >= kLeastLexiconWord && lexiconEntry(lexicon_, key, n, mask, &accent, &cls)) {
            kind.wordClass = cls;
            kind.accent = static_cast<uint16_t>(std::min<int>(accent, morae));
            return kind;
        }
        kind.wordClass = maskedRowClass(lexicon_, mask);
    }
    kind.accent = static_cast<uint16_t>((lexicon_.feature(kind.wordClass, 2) & 0x20) ? 0 : morae);
    return kind;
}

bool HiraganaRunReader::buildCandidate(const Run& run, const Chain& chain, PhraseCandidate* out) const {
    PhraseCandidate c;
    const int wordLength = run.length - chain.characters;
    uint8_t codes[kMaxPhraseMorae] = {};
    int morae = 0;
    if (!readCharacters(run.chars, wordLength, codes, &morae)) return false;
    const WordKind kind = wordKindOf(run, wordLength, chain, morae);
    CandidateWord& w = c.words[c.wordCount++];
    w.readingLength = static_cast<uint8_t>(morae);
    if (morae > kInlineMorae) {
        const int entry = overflow_.store(codes, static_cast<size_t>(morae));
        if (entry < 0) return false;
        w.reading[0] = static_cast<uint8_t>(entry);
    } else {
        std::copy(codes, codes + morae, w.reading);
    }
    w.accent = kind.accent;
    w.surfaceLength = static_cast<uint8_t>(wordLength);
    w.wordClass = kind.wordClass;
    w.textPosition = run.chars[0].textPosition;
    for (int k = chain.result; k >= 0; k = search_.result(k).link) {
        const EndingResult& r = search_.result(k);
        CandidateEnding& e = c.endings[c.endingCount++];
        e.number = static_cast<uint8_t>(r.number & 0x7F);
        e.recordOffset = r.recordOffset;
        e.length = r.length;
        // The run reads back to front: the ending's first character in the
        // text is the one its search position reached last.
        e.lastPosition = -1;
        const int first = run.length - 1 - r.lastPosition;
        e.textPosition = first >= 0 && first < run.length ? run.chars[first].textPosition : w.textPosition;
    }
    c.length = static_cast<uint16_t>(run.length);
    c.type = kPhraseReread;
    c.readingLength = static_cast<uint8_t>(morae);
    for (int i = 0; i < run.length; ++i) c.hiraganaCount += run.chars[i].charClass == kClassHiragana ? 1 : 0;
    c.positionValue = run.chars[0].secondPosition;
    *out = c;
    return true;
}

// Reads the candidate and puts its phrases where the run's were; on a
// failure the run's phrases stay.
bool HiraganaRunReader::replace(const Run& run, const PhraseCandidate& candidate, PhraseChain* chain,
                                PhraseTexts* texts, PhraseCounters* counters) {
    const PhraseReading& oldLast = pool_.at(run.last);
    const uint8_t endKind = oldLast.endKind;
    int selector = 1;
    PhraseRun made;
    if (reader_.makePhrases(candidate, endOfKind(endKind), nullptr, &selector, &made, counters) < 0 ||
        made.count == 0) {
        return false;
    }
    const int after = run.last == chain->last ? kNoPhrase : oldLast.next;
    const bool wasLast = run.last == chain->last;
    int offset = 0;
    for (int s = made.first; s != kNoPhrase;) {
        PhraseReading& r = pool_.at(s);
        const int count = std::min<int>(r.length, run.length - offset);
        texts->set(s, run.chars + offset, count);
        offset += count;
        if (s == made.last) break;
        s = r.next;
    }
    pool_.at(made.last).endKind = endKind;
    pool_.at(made.last).next = static_cast<int16_t>(after);
    for (int s = run.first;;) {
        const int next = pool_.at(s).next;
        const bool end = s == run.last;
        pool_.release(s);
        if (end) break;
        s = next;
    }
    if (run.before == kNoPhrase) {
        chain->head = made.first;
    } else {
        pool_.at(run.before).next = static_cast<int16_t>(made.first);
    }
    if (wasLast) chain->last = made.last;
    return true;
}

void HiraganaRunReader::reread(PhraseChain* chain, PhraseTexts* texts, PhraseCounters* counters) {
    // Each pass replaces a run or marks its first phrase, so a one-kana
    // phrase fewer is left each time.
    for (int guard = 0; guard < kPhraseReadingSlots; ++guard) {
        int before = kNoPhrase;
        const int start = findStart(*chain, &before);
        if (start == kNoPhrase) return;
        if (!collectRun(start, before, *chain, *texts, &run_)) return;
        if (run_.length > kMaxRunCharacters) {
            PhraseReading& first = pool_.at(start);
            first.type = kPhrasePlain;
            std::fill(std::begin(first.featuresA), std::end(first.featuresA), uint8_t{0});
            first.featuresA[0] = 2;
            continue;
        }
        const Chain best = bestChain(run_);
        PhraseCandidate candidate;
        if (!buildCandidate(run_, best, &candidate)) return;
        if (!replace(run_, candidate, chain, texts, counters)) return;
    }
}

}  // namespace dic
