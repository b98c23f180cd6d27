// The per-position order of the lattice sources, the given-reading filter
// and the reachability marks.
#include "textanalysis/morphlattice.h"

#include <algorithm>

#include "textanalysis/alphaword.h"
#include "textanalysis/userdictaccess.h"

namespace dic {

namespace {

constexpr SjisChar kHiraganaI = 0x82A2;   // い
constexpr SjisChar kHiraganaDa = 0x82BE;  // だ
constexpr SjisChar kHiraganaDe = 0x82C5;  // で

bool closesPunctuation(SjisChar c) {
    switch (c) {
    case 0x8143:
    case 0x8144:
    case 0x8146:
    case 0x8147:
    case 0x8148:
    case 0x8149:  // ，．：；？！
    case 0x8166:
    case 0x8168:
    case 0x816A:
    case 0x816C:
    case 0x816E:
    case 0x8170:  // ’”）〕］｝
    case 0x8172:
    case 0x8174:
    case 0x8176:
    case 0x8178:
    case 0x817A:  // 〉》」』】
        return true;
    default: return false;
    }
}

// The full reading of a candidate, inline or from the overflow table.
const uint8_t* readingOf(const MorphCandidate& c, const OverflowReadings& overflow) {
    if (c.readingLength > kInlineMorae && c.reading[0] < OverflowReadings::kEntries)
        return overflow.entry(c.reading[0]);
    return c.reading;
}

}  // namespace

void MorphLattice::setGiven(int position, uint8_t byte, const GivenWord* word) {
    if (position < 0 || position >= kPositions) return;
    given_[position] = byte;
    givenWords_[position] = word;
}

void MorphLattice::clearGiven() {
    std::fill(std::begin(given_), std::end(given_), uint8_t{0});
    std::fill(std::begin(givenWords_), std::end(givenWords_), nullptr);
}

void MorphLattice::place(MorphCandidate& c, int start) const {
    c.start = static_cast<int16_t>(start);
    c.positionValue = sentence_.secondPositionAt(start);
    c.textPosition = sentence_.textPositionAt(start);
}

int MorphLattice::build() {
    // No slot is cleared: every source writes whole candidates and nothing
    // reads past count_.
    count_ = 0;
    hasRepetition_ = false;
    keptHits_.use(keptHitsKey());
    const int positions = std::min(sentence_.pieceLength(), kPositions - 1);
    for (int i = 0; i < positions; ++i) {
        // Many positions start no word: they cost no call.
        if (marks_[i] != kMarkNone && !buildPosition(i)) break;
    }
    lookups_.setGivenWord(nullptr);
    return 0;
}

int MorphLattice::writeStartNode(int at, int i) {
    if (at >= kCandidateSlots) return 0;
    MorphCandidate& c = slot(at);
    c = MorphCandidate{};
    c.reading[0] = kNoReading;
    c.wordClass = kClassStartNode;
    c.info1 = 0x41;
    place(c, i);
    return 1;
}

bool MorphLattice::markReachable(int from, int n) {
    for (int k = from; k < from + n && k < kCandidateSlots; ++k) {
        const MorphCandidate& c = slot(k);
        const int end = c.start + c.surfaceLength;
        if (end < sentence_.pieceLength() && end < kPositions && marks_[end] == kMarkNone &&
            c.wordClass != kClassUnlisted) {
            marks_[end] = kMarkWordEnds;
        }
    }
    return from + n < kCandidateSlots;
}

// Returns false when the build ends (a full array).
bool MorphLattice::buildPosition(int i) {
    const int base = count_;
    int n = 0;
    // Voice tracking is off: voice tags are left to the queue.
    uint8_t given = given_[i];
    const GivenWord* word = givenWords_[i];
    if (given == 1 && word == nullptr) given = 0;
    if (marks_[i] == kMarkNone || given == 2 || (hasRepetition_ && charAt(i) == repetition_)) return true;

    afterPunctuation_ = false;
    if (i == 0) {
        n += writeStartNode(base, i);
    } else if (classAt(i - 1) == kClassSymbol && closesPunctuation(charAt(i - 1))) {
        n += writeStartNode(base, i);
        afterPunctuation_ = true;
    }
    const int firstHit = base + n;
    if (given == 0 || word->accent == 255) {
        if (given == 0 && classAt(i) == kClassDigit) n += numberStep(base + n, i);
        n += given == 0 ? keptOrSearched(base + n, i) : searchSources(base + n, i, word);
    }
    if (given == 1 && base + n == firstHit) n += givenCandidate(base + n, i, *word);

    if (!markReachable(base, n)) {
        count_ = std::min(base + n, kCandidateSlots);
        return false;
    }
    if (given == 0 && marks_[i] == kMarkPassStart && !afterPunctuation_) {
        const int cls = classAt(i);
        bool shortHits = true;
        for (int k = base; k < base + n; ++k) {
            if (slot(k).surfaceLength > 3 || slot(k).readingLength > 2) shortHits = false;
        }
        if (shortHits && (cls == kClassKanji || cls == kClassHiragana || cls == kClassKatakana)) {
            const int made = compose(base + n, i);
            if (!markReachable(base + n, made)) {
                count_ = std::min(base + n + made, kCandidateSlots);
                return false;
            }
            n += made;
        }
    }
    if (given == 0) {
        bool katakanaSkipped = false;
        const int made = fallbacks(base + n, i, base, n, &katakanaSkipped);
        n += made;
        if (base + n >= kCandidateSlots) {
            count_ = kCandidateSlots;
            return false;
        }
        marks_[i] = kMarkNone;
        // A sound change has no candidates, not silent ones: no later ん or
        // い is skipped.
        bool silent = !katakanaSkipped && !soundChangeAfterKanji(i);
        for (int k = base; k < base + n && silent; ++k) silent = slot(k).readingLength == 0;
        hasRepetition_ = silent;
        repetition_ = charAt(i);
    }
    count_ = base + n;
    return true;
}

KeptHits::Key MorphLattice::keptHitsKey() const {
    KeptHits::Key key;
    key.pieceSerial = sentence_.pieceSerial();
    key.lexicon = &lookups_.tables();
    key.endings = endings_.endingTables();
    key.endingLexicon = endings_.lexiconTables();
    key.endingTable = endings_.tableSelector();
    key.userDictionary = userDict_ != nullptr ? static_cast<const void*>(userDict_->active()) : nullptr;
    key.spellOut = spellOut_;
    return key;
}

// The sources' hits at a position without a given reading, kept from an
// earlier build of the piece where possible. Every source writes its hits
// one by one up to the end of the array, so hits that end short of it are
// all there were, and they fit again wherever they end short of it.
int MorphLattice::keptOrSearched(int at, int i) {
    int n = 0;
    if (const MorphCandidate* hits = keptHits_.find(i, &n); hits != nullptr && at + n < kCandidateSlots) {
        std::copy(hits, hits + n, &slot(at));
        return n;
    }
    const int stored = overflow_.count();
    const bool full = overflow_.full();
    n = searchSources(at, i, nullptr);
    // A long reading holds an overflow entry of the build that made it, and
    // with the overflow table full a hit may be missing: neither is kept.
    if (!full && overflow_.count() == stored && at + n < kCandidateSlots) keptHits_.keep(i, &slot(at), n);
    return n;
}

// The lexicon sources at a position in their fixed order; with a given
// reading, only the hits that read as given.
int MorphLattice::searchSources(int at, int i, const GivenWord* given) {
    int n = 0;
    lookups_.setGivenWord(given);
    const int cls = classAt(i);
    if (!spellOut_ || (cls != kClassLatin && cls != kClassLatinWordEnd)) {
        // Without an active dictionary the lookup finds nothing.
        if (userDict_ != nullptr && userDict_->active() != nullptr) {
            n += userDict_->prefixEntries(sentence_, i, &slot(0), at + n, overflow_, given);
        }
        n += lookups_.searchTableE(at + n, i);
    }
    const bool soundChange = soundChangeAfterKanji(i);
    if (given == nullptr && !soundChange) n += endings_.inflections(at + n, i, &slot(0), kCandidateSlots, overflow_);
    n += lookups_.searchLexiconB(at + n, i);
    if (given != nullptr || !soundChange) n += lookups_.searchMainLexicon(at + n, i, 0);
    if (!spellOut_) n += lookups_.searchLatinWords(at + n, i);
    lookups_.setGivenWord(nullptr);
    if (given != nullptr) n = givenFilter(at, n, *given);
    return n;
}

// ん after a kanji is the nasal sound change of its verb (読んで), and い
// before で or だ the voiced i change (泳いで, 急いだ), both read by the
// stem's endings: a word starting there lets a path through an unread kanji
// or a noun take 読んで寝た or 泳いで遊ぶ from the stem (Nde neta, yomiNde
// neta, ideasobu).
bool MorphLattice::soundChangeAfterKanji(int i) const {
    if (i == 0 || classAt(i - 1) != kClassKanji) return false;
    const SjisChar next = charAt(i + 1);
    return charAt(i) == kHiraganaN || (charAt(i) == kHiraganaI && (next == kHiraganaDe || next == kHiraganaDa));
}

int MorphLattice::givenFilter(int from, int n, const GivenWord& given) {
    int kept = 0;
    for (int k = from; k < from + n; ++k) {
        const MorphCandidate& c = slot(k);
        if (equalReadings(readingOf(c, overflow_), c.readingLength, given.reading,
                          static_cast<size_t>(given.readingLength))) {
            slot(from + kept++) = c;
        }
    }
    if (kept > 1) {
        int given126 = 0;
        for (int k = from; k < from + kept; ++k) {
            if (slot(k).wordClass == kClassGiven) slot(from + given126++) = slot(k);
        }
        kept = given126 > 0 ? given126 : 1;
    }
    for (int k = from + kept; k < from + n; ++k) slot(k) = MorphCandidate{};
    return kept;
}

int MorphLattice::givenCandidate(int at, int i, const GivenWord& given) {
    if (at >= kCandidateSlots) return 0;
    MorphCandidate c;
    c.surfaceLength = static_cast<uint8_t>(given.length);
    c.accent = given.accent == 255 ? 0 : given.accent;
    c.wordClass = kClassGiven;
    c.info0 = 88;
    c.info1 = 1;
    c.sourceKind = kSourceGiven;
    const size_t length = static_cast<size_t>(std::max(0, given.readingLength));
    // With the overflow table full, the first 9 morae stay and the length says so.
    if (!setCandidateReading(c, given.reading, length, overflow_)) {
        setCandidateReading(c, given.reading, kInlineMorae, overflow_);
    }
    place(c, i);
    slot(at) = c;
    return 1;
}

bool MorphLattice::properWord(const MorphCandidate& c) const {
    const LexiconTables& tables = lookups_.tables();
    if (tables.features == nullptr) return false;
    return (tables.feature(c.wordClass, 2) & 0x20) && c.readingLength > 0 && !(c.info1 & 0x04);
}

int MorphLattice::fallbacks(int at, int i, int base, int n, bool* katakanaSkipped) {
    int made = 0;
    auto marked = [&](int count) {
        markReachable(at + made, count);
        made += count;
    };
    switch (classAt(i)) {
    case kClassKatakana: {
        bool proper = false;
        for (int k = base; k < base + n; ++k) {
            if (slot(k).surfaceLength == 0) continue;  // the start node is no hit
            proper = proper || properWord(slot(k));
        }
        if (!proper) {
            marked(katakanaWord(at, i));
        } else {
            *katakanaSkipped = true;
        }
        break;
    }
    case kClassLatin:
    case kClassLatinWordEnd:
        if (at < kCandidateSlots && alphaWord(sentence_, i, spellOut_, latinReadings_, overflow_, &slot(at))) {
            place(slot(at), i);
            marked(1);
        } else {
            marked(singleLetter(at, i));
        }
        break;
    case kClassHiragana:
        if (!soundChangeAfterKanji(i)) made += singleKana(at, i);
        break;
    case kClassDigit:
    case kClassKanji: break;
    case kClassLongVowel:
        if (i == 0 || (classAt(i - 1) != kClassKatakana && classAt(i - 1) != kClassHiragana)) marked(noReading(at, i));
        break;
    default: marked(noReading(at, i)); break;
    }
    if (marks_[i] == kMarkNumberEnds) made += unitWords(at + made, i);
    return made;
}

}  // namespace dic
