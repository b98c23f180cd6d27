/*
 * Turns a chosen phrase candidate into a run of pooled readings with mora codes, word entries,
 * accent units, feature bytes and an end kind. makePhrases splits a candidate estimated too long
 * at word borders and hands each part to readPhrase. Ordinary parts fill one record; number parts
 * may take a record per group, then join the ordinary path for the last group. The steps share one
 * scratch buffer and lean on values left in the record, so their order is fixed. When a part
 * fails, the whole run goes back to the pool.
 */
#include "textanalysis/phrasereader.h"

#include <algorithm>
#include <cstring>

#include "textanalysis/kanatable.h"
#include "textanalysis/numberwords.h"
#include "textanalysis/phraseaccent.h"
#include "textanalysis/phrasefeatures.h"
#include "textanalysis/sentencebuffer.h"

namespace dic {

namespace {

constexpr uint8_t kMoraI = 249;
constexpr uint8_t kMoraMi = 113;
constexpr uint8_t kMoraNa = 96;
constexpr uint8_t kMoraYo = 148;
constexpr uint8_t kMoraKi = 1;
constexpr uint8_t kTailClass = 23;
constexpr uint8_t kSubwordClass = 126;
constexpr uint8_t kWordTypeLeading = 8;
constexpr uint8_t kWordTypeSubword = 1;

bool inRange(int v, int from, int to) { return v >= from && v <= to; }

// Needs both bits, so it is narrower than readByNumberReader: a word with B3 0x10 but no B2 0x20
// goes to the number reader, yet keeps its own reading length in standInNumbers.
bool isNumberWord(const LexiconTables& lexicon, const CandidateWord& w) {
    const FeatureRow row = FeatureRow::of(lexicon, w.wordClass);
    return row.has(2, 0x20) && row.has(3, 0x10);
}

// The number words and the unit words after them go to the number reader.
bool readByNumberReader(const LexiconTables& lexicon, const CandidateWord& w) {
    return FeatureRow::of(lexicon, w.wordClass).has(3, 0x10);
}

int defaultNumberReader(const CandidateWord* words, int count, const OverflowReadings& overflow, NumberGroups* out,
                        const NumberOptions& options) {
    return readNumberWords(words, count, overflow, out, options);
}

uint8_t endingEntryType(int number) { return number > 68 && number != 90 ? kWordTypeOuterEnding : kWordTypeEnding; }

void addEntry(PhraseReading& r, int startMora, uint8_t type) {
    if (r.wordCount >= kWordEntries) return;
    r.words[r.wordCount].startMora = static_cast<int16_t>(startMora);
    r.words[r.wordCount].type = type;
    ++r.wordCount;
}

// Units beyond kAccentUnits are dropped, which leaves the last stored unit as the one later steps
// adjust. The accent is clamped to a byte, a negative one becoming 0.
void addUnit(PhraseReading& r, int morae, int accent, int16_t position) {
    if (r.unitCount >= kAccentUnits) return;
    AccentUnit& u = r.units[r.unitCount++];
    u.morae = static_cast<uint8_t>(morae);
    u.accent = static_cast<uint8_t>(std::clamp(accent, 0, 255));
    u.position = position;
}

// A part that is not the last, or whose end has reachesEnd unset, runs on at up to 24 morae and
// closes as a comma at 25. Otherwise the mark decides, and an unlisted mark counts as a full stop.
uint8_t endKindOf(bool last, const PhraseEnd& end, int morae) {
    if (!last || !end.reachesEnd) return morae < kMaxPhraseMorae ? kEndRunsOn : kEndComma;
    switch (end.mark) {
    case '\0':
    case ',': return kEndComma;
    case '?': return kEndQuestion;
    case '!': return kEndExclamation;
    case '`': return kEndTag;
    default: return kEndFullStop;
    }
}

}  // namespace

// The first match wins: a row with both B2 0x02 and 0x10 is a prefix. The content category needs
// B0 zero and none of B1 0xE0.
int accentCategory(const FeatureRow& row) {
    if (row.has(2, 0x02)) return kCategoryPrefix;
    if (row.has(2, 0x01)) return kCategorySuffix;
    if (row.has(2, 0x10)) return kCategorySeven;
    if (row.has(3, 0x01)) return kCategoryFour;
    if (row.has(3, 0x08)) return kCategoryEight;
    if (row.b[0] == 0 && !row.has(1, 0xE0)) return kCategoryContent;
    return kCategoryOther;
}

uint8_t wordTypeOfClass(int c) {
    switch (c) {
    case 0:
    case 1:
    case 12:
    case 13:
    case 15:
    case 76:
    case 80:
    case 82:
    case 83:
    case 85:
    case 119:
    case 120:
    case 121:
    case 122:
    case 124:
    case 125:
    case 126: return 1;
    case 2:
    case 3:
    case 4:
    case 16:
    case 27:
    case 78:
    case 79:
    case 81: return 4;
    case 6:
    case 11:
    case 24:
    case 65:
    case 84: return 5;
    case 9:
    case 34:
    case 41:
    case 43: return 7;
    case 10:
    case 29:
    case 31:
    case 32:
    case 35:
    case 60: return 3;
    case 14:
    case 44:
    case 64:
    case 86: return 6;
    case 77:
    case 118: return 8;
    default: break;
    }
    // The cases above take precedence over these ranges: class 29 lies within 28 to 75 but has
    // already returned 3. Class 22 and those from 127 up fall through to 0.
    if (c == 5 || c == 7 || c == 8 || inRange(c, 17, 21) || c == 23 || c == 25 || c == 26 || inRange(c, 28, 75)) {
        return 2;
    }
    return 0;
}

// One ending of the phrase as read (its accent data is in Scratch::accents).
struct PhraseReader::Ending {
    int number = 0;
    int start = 0;  // mora offset after the words
};

// Work space reused by successive readings, so a reader can handle one candidate at a time.
// numbers and part are separate because splitPart copies from one into the other.
struct PhraseReader::Scratch {
    PhraseCandidate numbers;  // the candidate with its number words standing in
    PhraseCandidate part;
    UnitWord words[kPhraseWords];
    Ending endings[kPhraseEndings];
    EndingAccent accents[kPhraseEndings];    // of the endings, as combineEndings reads them
    const uint8_t* records[kPhraseEndings];  // of the endings, looked up once a reading
};

const uint8_t* PhraseReader::record(int selector, uint16_t offset) const {
    const int table = selector != 0 ? 1 : 0;
    const uint8_t* t = endings_->table[table];
    // The head has to fit before its length byte may be read. That byte counts the head too, so an
    // accepted record gives r[0] - kEndingRecordHead of zero or more, and the callers subtract
    // without a check.
    if (t == nullptr || static_cast<size_t>(offset) + kEndingRecordHead > endings_->size[table]) return nullptr;
    if (static_cast<size_t>(offset) + t[offset] > endings_->size[table] || t[offset] < kEndingRecordHead) {
        return nullptr;
    }
    return t + offset;
}

// Beyond kInlineMorae codes, reading[0] is not a code but an overflow entry number. Null comes
// back when that entry is out of range or shorter than the word claims; an empty reading gives the
// inline array, not null.
const uint8_t* PhraseReader::wordReading(const CandidateWord& w) const {
    if (w.readingLength <= kInlineMorae) return w.reading;
    if (w.reading[0] >= OverflowReadings::kEntries || overflow_.length(w.reading[0]) < w.readingLength) return nullptr;
    return overflow_.entry(w.reading[0]);
}

// Appends by slot number, so the run lists its readings in the order they were taken. When the
// pool gives null the run is left as it was.
PhraseReading* PhraseReader::takeRecord(PhraseRun* run) {
    PhraseReading* r = pool_.take();
    if (r == nullptr) return nullptr;
    if (run->last != kNoPhrase) {
        pool_.at(run->last).next = r->slot;
    } else {
        run->first = r->slot;
    }
    run->last = r->slot;
    ++run->count;
    return r;
}

void PhraseReader::releaseRun(PhraseRun* run) {
    for (int s = run->first; s != kNoPhrase;) {
        const int next = pool_.at(s).next;
        pool_.release(s);
        s = next;
    }
    *run = PhraseRun{};
}

PhraseReader::PhraseReader(const SentenceBuffer& sentence, const LexiconTables& lexicon, const EndingTables& endings,
                           OverflowReadings& overflow, PhraseReadingPool& pool)
    : sentence_(sentence), lexicon_(&lexicon), endings_(&endings), overflow_(overflow), pool_(pool),
      numberReader_(&defaultNumberReader), scratch_(std::make_unique<Scratch>()) {
    indexClasses();
}

// Category and word type are worked out once for each class, so lookups while reading are plain
// indexing. The categories depend on lexicon_, so a new lexicon needs them computed again.
void PhraseReader::indexClasses() {
    for (int c = 0; c < kClasses; ++c) {
        classes_[c].category = static_cast<uint8_t>(accentCategory(FeatureRow::of(*lexicon_, c)));
        classes_[c].wordType = wordTypeOfClass(c);
    }
}

// Defined here, where Scratch is complete, because unique_ptr needs the full type to delete it.
PhraseReader::~PhraseReader() = default;

// A number word counts by its digits in the mora estimate, and that count
// stands in its reading length while the candidate is split.
int PhraseReader::standInNumbers(PhraseCandidate& work) const {
    int numberCodes = 0;
    for (int i = 0; i < work.wordCount; ++i) {
        CandidateWord& w = work.words[i];
        if (!isNumberWord(*lexicon_, w)) continue;
        numberCodes = w.readingLength;
        const uint8_t* codes = wordReading(w);
        int digits = 0;
        for (int k = 0; codes != nullptr && k < w.readingLength; ++k) digits += codes[k] <= 9 ? 1 : 0;
        // Three digit codes give 14 and four or more give 18; no digits, or an unreadable reading,
        // give 2. The length just saved in numberCodes is what splitPart writes back.
        w.readingLength = static_cast<uint8_t>(4 * std::min(digits, 4) + 2);
    }
    return numberCodes;
}

int PhraseReader::estimateMorae(const PhraseCandidate& work, int selector) const {
    int estimate = 0;
    for (int i = 0; i < work.wordCount; ++i) estimate += work.words[i].readingLength;
    for (int k = 0; k < work.endingCount; ++k) {
        if (const uint8_t* r = record(selector, work.endings[k].recordOffset)) estimate += r[0] - kEndingRecordHead;
    }
    return estimate;
}

// Words [from, to] of the split candidate as a phrase of their own, with
// the candidate's endings when they are its last words.
void PhraseReader::splitPart(const PhraseCandidate& work, int from, int to, bool withEndings, int numberCodes,
                             PhraseCandidate& p) const {
    clearHead(p);
    p.positionValue = work.positionValue;
    p.start = work.words[from].start;
    bool number = false;
    for (int i = from; i <= to; ++i) {
        CandidateWord w = work.words[i];
        p.length = static_cast<uint16_t>(p.length + w.surfaceLength);
        p.readingLength = static_cast<uint8_t>(p.readingLength + w.readingLength);
        if (work.type == kPhraseNumber && isNumberWord(*lexicon_, w)) {
            number = true;
            w.readingLength = static_cast<uint8_t>(numberCodes);
        }
        p.words[p.wordCount++] = w;
    }
    // A part without a number word must not stay a number, or readPhrase would send it to the
    // number path.
    p.type = work.type != kPhraseNumber ? work.type : number ? uint8_t{kPhraseNumber} : uint8_t{kPhrasePlain};
    if (withEndings) {
        std::copy(work.endings, work.endings + work.endingCount, p.endings);
        p.endingCount = work.endingCount;
        p.hiraganaCount = work.hiraganaCount;
        for (int k = 0; k < work.endingCount; ++k) p.length = static_cast<uint16_t>(p.length + work.endings[k].length);
    }
}

// Whether the candidate as one part would read as the candidate itself: a
// part of all its words differs in no field the reading uses.
bool PhraseReader::readsAsItIs(const PhraseCandidate& c) {
    if (c.type == kPhraseNumber) return false;
    int length = 0;
    for (int i = 0; i < c.wordCount; ++i) length += c.words[i].surfaceLength;
    for (int k = 0; k < c.endingCount; ++k) length += c.endings[k].length;
    // splitPart would recompute the length from words and endings, so a candidate with another
    // total must go through it.
    return length == c.length;
}

// Returns 0 on success, also for a candidate without words, and a negative code on failure. The
// old contents of made are overwritten without release, so the caller has to let go of an earlier
// run first. A null split rule means no splitting, whatever the estimate.
int PhraseReader::makePhrases(const PhraseCandidate& chosen, const PhraseEnd& end, SplitPointRule split,
                              int* tableSelector, PhraseRun* made, PhraseCounters* counters) {
    *made = PhraseRun{};
    if (chosen.wordCount == 0) return 0;
    const int selector = tableSelector != nullptr ? *tableSelector : 0;
    int numberCodes = 0;
    const PhraseCandidate* source = &chosen;
    if (chosen.type == kPhraseNumber) {
        scratch_->numbers = chosen;
        numberCodes = standInNumbers(scratch_->numbers);
        source = &scratch_->numbers;
    }
    const PhraseCandidate& work = *source;
    int estimate = estimateMorae(work, selector);

    // Only the word ranges are kept: each part is built just before it is read.
    struct Part {
        int from = 0;
        int to = 0;
    };
    Part parts[kPhraseWords];
    int count = 0;
    int first = 0;
    const int lastWord = work.wordCount - 1;
    // With an estimate of 30, cutting off words of 12 leaves 18 and ends the loop. The count limit
    // keeps one slot for the closing part.
    while (estimate > kMaxPhraseMorae && count < kPhraseWords - 1 && split != nullptr) {
        const int at = split(work, first, lastWord, estimate);
        // A cut at or after the last word would leave no word to carry the endings, and one before
        // first would make no progress.
        if (at < first || at >= lastWord) break;
        parts[count++] = {first, at};
        for (int i = first; i <= at; ++i) estimate -= work.words[i].readingLength;
        first = at + 1;
    }
    parts[count++] = {first, lastWord};

    const PhraseCounters before = counters != nullptr ? *counters : PhraseCounters{};
    const bool whole = count == 1 && readsAsItIs(chosen);
    for (int i = 0; i < count; ++i) {
        const bool withEndings = i == count - 1;
        if (!whole) splitPart(work, parts[i].from, parts[i].to, withEndings, numberCodes, scratch_->part);
        const PhraseCandidate& phrase = whole ? chosen : scratch_->part;
        const int rc = readPhrase(i, count, phrase, end, selector, made, counters);
        if (rc < 0) {
            releaseRun(made);
            if (counters != nullptr) *counters = before;
            return rc;
        }
    }
    // Reset on success alone; a failed call or a candidate without words leaves the caller's
    // selector as it was.
    if (tableSelector != nullptr) *tableSelector = 0;
    return 0;
}

int PhraseReader::readPhrase(int number, int count, const PhraseCandidate& phrase, const PhraseEnd& end, int selector,
                             PhraseRun* run, PhraseCounters* counters) {
    const bool last = number == count - 1;
    if (phrase.type == kPhraseNumber) return readNumberPhrase(phrase, end, last, selector, run, counters);
    PhraseReading* r = takeRecord(run);
    if (r == nullptr) return -1;
    return readOrdinary(*r, phrase, last, end, selector, counters);
}

// Fills a record from the words at r.firstWord on, earlier words having gone to other records.
// Returns -1 for an unreadable reading or ending and -6 for more than kMaxPhraseMorae morae.
int PhraseReader::readOrdinary(PhraseReading& r, const PhraseCandidate& phrase, bool last, const PhraseEnd& end,
                               int selector, PhraseCounters* counters) {
    const int first = r.firstWord;
    UnitWord* words = scratch_->words;  // every field of the words used is set below
    int n = 0;
    int wordMorae = 0;
    for (int i = first; i < phrase.wordCount; ++i) {
        const CandidateWord& w = phrase.words[i];
        // The sentence-start node has neither characters nor morae: no unit of its own.
        if (w.surfaceLength == 0 && w.readingLength == 0) continue;
        const uint8_t* codes = wordReading(w);
        UnitWord& u = words[n++];
        u.category = classes_[w.wordClass].category;
        u.accent = w.accent;
        u.morae = w.readingLength;
        u.position = w.textPosition;
        u.flags = w.flags;
        u.lastMora = codes != nullptr && w.readingLength > 0 ? codes[w.readingLength - 1] : kNoReading;
        wordMorae += w.readingLength;
    }
    r.unitCount = static_cast<uint8_t>(accentUnits(words, n, r.units));
    int morae = wordMorae;
    const uint8_t** records = scratch_->records;
    for (int k = 0; k < phrase.endingCount; ++k) {
        records[k] = record(selector, phrase.endings[k].recordOffset);
        if (records[k] == nullptr) return -1;
        morae += records[k][0] - kEndingRecordHead;
    }
    if (morae > kMaxPhraseMorae) return -6;

    Ending* endings = scratch_->endings;
    if (writeCodes(r, phrase, selector, records, endings) < 0) return -1;
    r.positionValue = phrase.positionValue;
    r.type = phrase.type;
    r.hiraganaCount = phrase.hiraganaCount;
    r.length = phrase.length;
    // setFeatures and finishEndings index unitCount - 1, so a phrase whose words gave no unit gets
    // an empty one, placed at the first ending or at -1.
    if (r.unitCount == 0) {
        addUnit(r, 0, 0, phrase.endingCount > 0 ? phrase.endings[0].textPosition : int16_t{-1});
    }
    setFeatures(r, phrase, selector);
    r.lastEnding =
        phrase.endingCount > 0 ? static_cast<uint8_t>(phrase.endings[phrase.endingCount - 1].endingNumber()) : 0;
    // Needs the mora count from writeCodes, and has to be set before finishEndings, which passes
    // it to combineEndings.
    r.endKind = endKindOf(last, end, r.morae);
    finishEndings(r, phrase, endings, wordMorae);
    if (counters != nullptr) {
        counters->words += r.wordCount;
        counters->morae += r.morae;
    }
    return 0;
}

// Steps 3 and 4: the codes of the words and the endings, and the endings'
// accent data; the ending morae matched before a long-vowel mark grow by one.
int PhraseReader::writeCodes(PhraseReading& r, const PhraseCandidate& phrase, int selector,
                             const uint8_t* const* records, Ending* endings) {
    int at = r.morae;
    for (int i = r.firstWord; i < phrase.wordCount; ++i) {
        const CandidateWord& w = phrase.words[i];
        if (w.readingLength == 0) continue;
        const uint8_t* codes = wordReading(w);
        if (codes == nullptr || at + w.readingLength > kMaxPhraseMorae) return -1;
        addEntry(r, at, classes_[w.wordClass].wordType);
        std::memcpy(r.codes + at, codes, w.readingLength);
        at += w.readingLength;
    }
    const int wordEnd = at;
    int previous = 0;
    for (int k = 0; k < phrase.endingCount; ++k) {
        const CandidateEnding& e = phrase.endings[k];
        const uint8_t* rec = records[k];
        Ending& out = endings[k];
        out = Ending{};
        out.number = e.endingNumber();
        out.start = at - wordEnd;
        EndingAccent& accent = scratch_->accents[k];
        accent = EndingAccent{};
        accent.position = e.textPosition;
        if (const uint8_t* code = endings_->accentCode(rec[2] + selector)) {
            std::memcpy(accent.code, code, kAccentCodeBytes);
        }
        const int length = rec[0] - kEndingRecordHead;
        // Room can run out although readOrdinary checked the total, since long-vowel marks add
        // morae it did not count. With 20 word morae and endings of 3 and 2, a mark at the first
        // brings the count to 24, and the second writes one of its two.
        const int written = std::min(length, kMaxPhraseMorae - at);
        std::memcpy(r.codes + at, rec + kEndingRecordHead, static_cast<size_t>(std::max(written, 0)));
        at += std::max(written, 0);
        const uint8_t lastCode = length > 0 ? rec[kEndingRecordHead + length - 1] : kNoReading;
        const bool beforeMark = e.lastPosition >= 0 && e.lastPosition < sentence_.pieceLength() &&
                                sentence_.charAt(e.lastPosition) == kLongVowelMark;
        if (beforeMark && length > 0 && at < kMaxPhraseMorae) r.codes[at++] = longVowelAfter(lastCode);
        accent.morae = at - wordEnd - out.start;
        const uint8_t firstCode = length > 0 ? rec[kEndingRecordHead] : kNoReading;
        // Ending 11 depends on its neighbour: class 0 directly after ending 35, class 2 otherwise.
        // previous starts at 0, so as the first ending it gets 2.
        if (out.number == 11) {
            accent.wordClass = previous == 35 ? 0 : 2;
        } else if (out.number == 12 && length == 1 && (firstCode == kMoraI || firstCode == kMoraMi)) {
            accent.wordClass = 1;
        } else if (out.number == 17 && (lastCode == kMoraNa || lastCode == kMoraYo)) {
            accent.wordClass = 1;
        } else if (out.number == 40 && length == 1 && firstCode == kMoraKi) {
            accent.wordClass = 1;
        }
        previous = out.number;
    }
    r.morae = static_cast<uint8_t>(at);
    return 0;
}

void PhraseReader::setFeatures(PhraseReading& r, const PhraseCandidate& phrase, int selector) {
    bool refused = false;
    junctionBytes(phrase, r.firstWord, *lexicon_, FeatureUse::kReading, r.featuresA, &refused);
    AccentUnit& last = r.units[r.unitCount - 1];
    // A refused end moves the accent back before the range test, so in a unit of 3 morae a refused
    // accent 4 becomes 3 and stays, while an unrefused 4 becomes 0.
    if (refused && last.accent > 0) --last.accent;
    if (last.accent > last.morae) last.accent = 0;
    for (int k = 0; k < phrase.endingCount; ++k) applyEndingFeature(r.featuresA, phrase.endings[k].endingNumber());
    // A bit already set in the first byte is not repeated in the second: 0x80 and 0xA0 become 0x80
    // and 0x20. This has to follow the loop, which can still set bits in both.
    r.featuresA[1] = static_cast<uint8_t>(r.featuresA[1] & ~r.featuresA[0]);
    phraseFeaturesB(phrase, r.firstWord, *lexicon_, *endings_, selector, r.featuresB);
}

// Steps 11 and 12: the last unit combined with the endings, and the word
// entries of the endings.
void PhraseReader::finishEndings(PhraseReading& r, const PhraseCandidate& phrase, const Ending* endings,
                                 int wordMorae) {
    AccentUnit& last = r.units[r.unitCount - 1];
    const CandidateWord& lastWord = phrase.words[phrase.wordCount - 1];
    const int tail = (lastWord.flags & kWordTailOne)    ? kTailOne
                     : lastWord.wordClass == kTailClass ? kTailKind2
                                                        : kTailPlain;
    const int wordEnd = wordMorae;
    // The last unit closes the words, so 8 word morae with a last unit of 3 give a start of 5.
    // last.morae must still be the value from before the endings join.
    const int unitStart = wordEnd - last.morae;
    CombinedEndings combined;
    combineEndings(last, scratch_->accents, phrase.endingCount, tail, r.endKind, r.codes, r.morae, unitStart,
                   &combined);
    // How many ending morae the unit takes in. If it grows from 3 to 5, joined is 2: an ending at
    // offset 0 gets an entry here, while one at offset 2 is left to the further segments.
    const int joined = combined.first.morae - last.morae;
    for (int k = 0; k < phrase.endingCount && joined > 0; ++k) {
        if (endings[k].start < joined) addEntry(r, wordEnd + endings[k].start, endingEntryType(endings[k].number));
    }
    int start = unitStart + combined.first.morae;
    for (int k = 0; k < combined.furtherCount; ++k) {
        addEntry(r, start, kWordTypeEnding);
        r.segments[r.segmentCount++] = combined.further[k];
        start += combined.further[k].morae;
    }
    // Overwritten last, because unitStart and joined were taken from the old length. An accent
    // beyond the new length becomes 0.
    last.morae = combined.first.morae;
    last.accent = combined.first.accent > combined.first.morae ? 0 : combined.first.accent;
}

int PhraseReader::readNumberPhrase(const PhraseCandidate& phrase, const PhraseEnd& end, bool last, int selector,
                                   PhraseRun* run, PhraseCounters* counters) {
    int from = -1;
    int to = -1;
    for (int i = 0; i < phrase.wordCount; ++i) {
        if (readByNumberReader(*lexicon_, phrase.words[i])) {
            if (from < 0) from = i;
            to = i;
        } else if (from >= 0) {
            break;
        }
    }
    PhraseCandidate rest = phrase;
    int firstWord = 0;
    if (from >= 0) {
        NumberGroups groups;
        if (numberReader_(phrase.words + from, to - from + 1, overflow_, &groups, numberOptions_) < 0 ||
            groups.count <= 0) {
            return -1;
        }
        // With one group the leading words stay in rest and are read along with it. With more,
        // they go into the first group's record, so the final reading starts at from.
        if (groups.count >= 2) {
            const int rc = readLeadingGroups(phrase, from, groups, run, counters, &rest);
            if (rc < 0) return rc;
            firstWord = from;
        }
        if (!replaceNumberWords(rest, from, to, groups.groups[groups.count - 1])) return -1;
        rest.cost = 0;
        rest.type = kPhrasePlain;
        int length = rest.length;
        for (int k = 0; k < rest.endingCount; ++k) length -= rest.endings[k].length;
        rest.readingLength = static_cast<uint8_t>(std::max(length, 0));
    }
    PhraseReading* r = takeRecord(run);
    if (r == nullptr) return -1;
    r->firstWord = static_cast<uint8_t>(firstWord);
    return readOrdinary(*r, rest, last, end, selector, counters);
}

// The number words [from, to] of `phrase` replaced by the sub-words of a group.
bool PhraseReader::replaceNumberWords(PhraseCandidate& phrase, int from, int to, const NumberGroup& group) {
    const int trailing = phrase.wordCount - to - 1;
    // Checked before anything is changed. For example, one word before, three sub-words and two
    // trailing words need six places.
    if (from + group.subwordCount + trailing > kPhraseWords) return false;
    CandidateWord after[kPhraseWords];
    // The trailing words are saved first, since a group with more sub-words than the words it
    // replaces would write over them.
    std::copy(phrase.words + to + 1, phrase.words + phrase.wordCount, after);
    const CandidateWord number = phrase.words[from];
    int mora = 0;
    for (int k = 0; k < group.subwordCount; ++k) {
        const NumberSubword& sub = group.subwords[k];
        CandidateWord& w = phrase.words[from + k];
        w = CandidateWord{};
        w.readingLength = sub.morae;
        w.accent = sub.accent;
        // The group's characters are put on its first sub-word, so a sum over the words does not
        // count them twice.
        w.surfaceLength = k == 0 ? group.length : 0;
        w.wordClass = kSubwordClass;
        w.textPosition = number.textPosition;
        w.start = number.start;
        if (!setSubwordReading(w, group.reading + mora, sub.morae)) return false;
        mora += sub.morae;
    }
    std::copy(after, after + trailing, phrase.words + from + group.subwordCount);
    phrase.wordCount = static_cast<uint8_t>(from + group.subwordCount + trailing);
    return true;
}

// Stores codes the way wordReading expects them: inline when they fit, else as an overflow entry
// number in reading[0]. False means that no entry could be stored.
bool PhraseReader::setSubwordReading(CandidateWord& w, const uint8_t* codes, int n) {
    if (n <= kInlineMorae) {
        std::copy(codes, codes + n, w.reading);
        return true;
    }
    const int entry = overflow_.store(codes, static_cast<size_t>(n));
    if (entry < 0) return false;
    w.reading[0] = static_cast<uint8_t>(entry);
    return true;
}

// The leading words and every group but the last, each group in a record of
// its own (the first one shared with the leading words).
int PhraseReader::readLeadingGroups(const PhraseCandidate& phrase, int from, const NumberGroups& groups, PhraseRun* run,
                                    PhraseCounters* counters, PhraseCandidate* rest) {
    // On failure the records taken so far stay in the run for makePhrases to release.
    PhraseReading* r = takeRecord(run);
    if (r == nullptr) return -1;
    for (int i = 0; i < from; ++i) {
        const CandidateWord& w = phrase.words[i];
        const uint8_t* codes = wordReading(w);
        if (r->morae + w.readingLength > kMaxPhraseMorae) return -6;
        if (codes == nullptr && w.readingLength > 0) return -1;
        addEntry(*r, r->morae, kWordTypeLeading);
        // Accents of 8 and up are lowered by 8, so 10 becomes 2 and 5 stays 5.
        addUnit(*r, w.readingLength, w.accent >= 8 ? w.accent - 8 : w.accent, w.textPosition);
        if (w.readingLength > 0) std::memcpy(r->codes + r->morae, codes, w.readingLength);
        r->morae = static_cast<uint8_t>(r->morae + w.readingLength);
        r->length = static_cast<uint16_t>(r->length + w.surfaceLength);
        // Characters given to these records are taken off rest, so the last reading does not count
        // them again; the floor at 0 keeps the unsigned length from wrapping.
        rest->length = static_cast<uint16_t>(std::max(0, rest->length - w.surfaceLength));
    }
    if (from > 0) r->featuresA[0] = 8;
    const int16_t position = phrase.words[from].textPosition;
    for (int g = 0; g + 1 < groups.count; ++g) {
        const NumberGroup& group = groups.groups[g];
        if (g > 0) {
            r = takeRecord(run);
            if (r == nullptr) return -1;
            r->firstWord = static_cast<uint8_t>(from);
        }
        if (r->morae + group.morae > kMaxPhraseMorae) return -6;
        int mora = r->morae;
        for (int k = 0; k < group.subwordCount; ++k) {
            addEntry(*r, mora, kWordTypeSubword);
            addUnit(*r, group.subwords[k].morae, group.subwords[k].accent, position);
            mora += group.subwords[k].morae;
        }
        std::memcpy(r->codes + r->morae, group.reading, group.morae);
        r->morae = static_cast<uint8_t>(r->morae + group.morae);
        r->length = static_cast<uint16_t>(r->length + group.length);
        r->endKind = kEndRunsOn;
        // Leading words hold byte 0 of the first record, so its group goes to byte 1; the other
        // records use byte 0.
        r->featuresA[g == 0 && from > 0 ? 1 : 0] = 0x20;
        r->featuresB[0] = 0x21;
        r->positionValue = phrase.positionValue;
        rest->length = static_cast<uint16_t>(std::max(0, rest->length - group.length));
        // Counted here per record, because these records do not pass through readOrdinary.
        if (counters != nullptr) {
            counters->words += r->wordCount;
            counters->morae += r->morae;
        }
    }
    return 0;
}

}  // namespace dic
