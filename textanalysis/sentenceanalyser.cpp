#include "textanalysis/sentenceanalyser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "textanalysis/analysistables.h"
#include "textanalysis/annotationscanner.h"
#include "textanalysis/romimpl.h"
#include "textanalysis/romsettings.h"

namespace dic {

namespace {

constexpr int kSets = 1 + SentenceAnalyser::kKeptEnds;
constexpr int kEndTypeNoMark = 3;
constexpr int kEndTypeStop = 4;
// A sentence goes out before its records or its 16-bit positions run out.
constexpr int kPoolReserve = SentenceBuffer::kPieceSlots + 1;
constexpr int kPositionLimit = 30000;

FeatureRow rowOf(int wordClass) { return FeatureRow::of(builtinLexicon(), wordClass); }

// The order of the candidates of one length: by cost, then by endings.
int costKey(const PhraseCandidate& c) { return c.cost << 8 | c.endingCount; }

}  // namespace

SentenceAnalyser::SentenceAnalyser(RomImpl& engine)
    : engine_(engine), lookups_(sentence_, overflow_, builtinLexicon()),
      endings_(sentence_, builtinEndings(), builtinLexicon()),
      lattice_(sentence_, lookups_, endings_, overflow_, builtinUnits()), rules_(builtinLexicon()),
      builder_(sentence_, builtinLexicon(), builtinEndings(), endings_), pool_(std::make_unique<PhraseReadingPool>()),
      reader_(sentence_, builtinLexicon(), builtinEndings(), overflow_, *pool_),
      rereader_(builtinLexicon(), builtinEndings(), reader_, *pool_, overflow_),
      sets_(static_cast<size_t>(kSets) * kPhraseCandidateSlots),
      sources_(static_cast<size_t>(kSets) * kPhraseCandidateSlots) {
    lattice_.setUserDictionary(&engine.userDict());
    lattice_.setAlphaRules(&builtinAlphaRules());
}

bool SentenceAnalyser::scan(const char* text, size_t length, size_t from, std::unique_ptr<char[]>* out,
                            size_t* outLength) {
    // The first `from` bytes were scanned before and are copied as they are.
    std::string copy;
    std::vector<uint8_t> map;
    std::vector<ScannedReading> readings;
    try {
        copy.assign(text, from);
        map.assign(
            annotations_.begin() + static_cast<std::ptrdiff_t>(handedOut_),
            annotations_.begin() + static_cast<std::ptrdiff_t>(std::min(handedOut_ + from, annotations_.size())));
        map.resize(from, kAnnotationPlain);
        const auto* bytes = reinterpret_cast<const uint8_t*>(text);
        scanAnnotations(bytes + from, length - from, countCharacters(bytes, from), &copy, &map, &readings);
        out->reset(new char[copy.size() + 1]);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::memcpy(out->get(), copy.data(), copy.size());
    (*out)[copy.size()] = '\0';
    *outLength = copy.size();
    annotations_ = std::move(map);
    // The scan marks bytes only for the readings it hands back.
    annotated_ = (from > 0 || !readings.empty()) && std::any_of(annotations_.begin(), annotations_.end(),
                                                                [](uint8_t mark) { return mark != kAnnotationPlain; });
    for (const ScannedReading& r : readings) {
        const int32_t position = static_cast<int32_t>(r.character) + sentence_.consumed();
        const uint8_t accent = r.kana.accented ? r.kana.accent : 255;
        // A reading the buffer cannot keep leaves the word to the lexicons.
        (void)sentence_.storeReadingAnnotation(position, r.written, r.reading, accent, r.kana.codes, r.kana.count,
                                               static_cast<uint8_t>(r.writtenCharacters));
    }
    return true;
}

// Typed fields become their spoken form before anything else reads the
// text; they start with a backquote, so a text without one stays as it is.
// The first `from` bytes came with an earlier text and were expanded then.
bool SentenceAnalyser::expandFields(const char** text, size_t* length, size_t from, std::unique_ptr<char[]>* storage) {
    const char* const added = *text + from;
    const size_t addedLength = *length - from;
    if (*text == nullptr || engine_.settings()->annotationMode() == 0 ||
        std::memchr(added, '`', addedLength) == nullptr) {
        return true;
    }
    std::unique_ptr<char[]> expanded;
    size_t expandedLength = 0;
    if (sayAs_.expand(added, addedLength, &expanded, &expandedLength) != 0) return true;  // read as it stands
    if (from > 0) {
        std::unique_ptr<char[]> joined(new (std::nothrow) char[from + expandedLength]);
        if (joined == nullptr) return false;
        std::memcpy(joined.get(), *text, from);
        std::memcpy(joined.get() + from, expanded.get(), expandedLength);
        expanded = std::move(joined);
        expandedLength += from;
    }
    *storage = std::move(expanded);
    *text = storage->get();
    *length = expandedLength;
    return true;
}

bool SentenceAnalyser::setText(const char* text, size_t length) {
    text_.reset();
    length_ = 0;
    handedOut_ = 0;
    annotations_.clear();
    annotated_ = false;
    sentence_.dropReadingAnnotations();
    std::unique_ptr<char[]> expanded;
    if (!expandFields(&text, &length, 0, &expanded)) return false;
    sentence_.setText(nullptr, 0);
    if (text != nullptr) {
        std::unique_ptr<char[]> copy;
        if (!scan(text, length, 0, &copy, &length_)) return false;
        text_ = std::move(copy);
    }
    sentence_.setText(reinterpret_cast<const uint8_t*>(text_.get()), length_);
    ready_ = false;
    return true;
}

bool SentenceAnalyser::appendText(const char* text, size_t length) {
    size_t restLength = 0;
    rest(&restLength);
    if (text == nullptr || length < restLength) return setText(text, length);
    std::unique_ptr<char[]> expanded;
    if (!expandFields(&text, &length, restLength, &expanded)) return false;
    std::unique_ptr<char[]> copy;
    size_t copyLength = 0;
    if (!scan(text, length, restLength, &copy, &copyLength)) return false;
    text_ = std::move(copy);
    length_ = copyLength;
    handedOut_ = 0;
    sentence_.extendText(reinterpret_cast<const uint8_t*>(text_.get()), length_);
    return true;
}

const char* SentenceAnalyser::rest(size_t* length) const {
    *length = length_ > handedOut_ ? length_ - handedOut_ : 0;
    return *length > 0 ? text_.get() + handedOut_ : nullptr;
}

void SentenceAnalyser::clearWords() {
    pool_->reset();
    lastRead_.any = false;
    lastRead_.joined = -1;
    head_ = last_ = kNoPhrase;
    counters_ = PhraseCounters{};
    if (textsKept_) texts_.clear();
    textsKept_ = false;
    finished_ = false;
}

void SentenceAnalyser::reset() {
    sentence_.tags().dropAfter(-2);
    ready_ = false;
    flushTags_ = false;
    sentence_.reset();
    clearWords();
    setText(nullptr, 0);
}

bool SentenceAnalyser::endOutput() {
    const bool atEnd = sentence_.endOfText();
    if (atEnd) {
        setText(nullptr, 0);
    } else {
        handedOut_ += sentence_.byteIndex();
        sentence_.setText(reinterpret_cast<const uint8_t*>(text_.get() + handedOut_), length_ - handedOut_);
    }
    ready_ = false;
    flushTags_ = false;
    clearWords();
    sentence_.setPosition(-1);
    return atEnd;
}

void SentenceAnalyser::closeSentence(uint8_t endType) {
    if (hasWords()) pool_->at(last_).endKind = endType;
    finishSentence();
}

void SentenceAnalyser::finishSentence() {
    ready_ = true;
    if (finished_ || !hasWords()) return;
    finished_ = true;
    PhraseChain chain{head_, last_};
    textsKept_ = true;
    rereader_.reread(&chain, &texts_, &counters_);
    head_ = chain.head;
    last_ = chain.last;
}

// The characters of the phrases just read, for the re-reading at the
// sentence's end (the piece is gone by then). It reads those of hiragana
// phrases alone: a run starts at a one-kana phrase and takes in only the
// phrases after it whose type is above kPhraseWithKana.
void SentenceAnalyser::recordTexts(const PhraseCandidate& candidate, const PhraseRun& run) {
    int at = candidate.start;
    for (int s = run.first; s != kNoPhrase;) {
        PhraseReading& r = pool_->at(s);
        const int n = std::clamp(std::min<int>(r.length, sentence_.pieceLength() - at), 0, SentenceBuffer::kPieceSlots);
        if (r.type > kPhraseWithKana) {
            for (int i = 0; i < n; ++i)
                recordChars_[i] = {sentence_.charAt(at + i), static_cast<uint8_t>(sentence_.classAt(at + i)),
                                   sentence_.textPositionAt(at + i), sentence_.secondPositionAt(at + i)};
            texts_.set(s, recordChars_, n);
            textsKept_ = true;
        }
        at += n;
        if (s == run.last) break;
        s = r.next;
    }
}

int SentenceAnalyser::step(int flag) {
    for (;;) {
        if (engine_.abortRequested()) return kStepStopped;
        const int16_t cut = sentence_.cutNextPiece();
        switch (cut) {
        case kCutInsideCharacter:
            if (flag == 0) return kStepMoreText;
            // The broken character is dropped; the characters before it are read.
            sentence_.endBeforeBrokenCharacter();
            break;
        case kCutTagFailed:
            // The tags wait for output; the sentence goes out with all of them.
            flushTags_ = true;
            closeSentence(kEndTypeStop);
            return kStepContinue;
        case kCutEmptyPiece:
            if (hasWords()) {
                closeSentence(kEndTypeStop);
                return kStepContinue;
            }
            if (flag == 0) return kStepContinue;
            continue;
        case kCutEmptyAtEnd:
            if (hasWords()) {
                closeSentence(kEndTypeNoMark);
                return flag == 0 ? kStepMoreText : kStepContinue;
            }
            if (flag != 0) {
                ready_ = true;
                return kStepInputEnd;
            }
            // A character cut off at the end waits for its rest, also after
            // a sentence was handed out; the end of the text was counted as
            // one position.
            if (sentence_.endsInsideCharacter()) return kStepMoreText;
            return sentence_.position() <= 0 ? kStepInputEnd : kStepMoreText;
        default: break;
        }
        const int result = analysePiece();
        if (result < 0) {
            ready_ = false;
            if (sentence_.sentenceEnd() && hasWords()) finishSentence();
            return result == kStepLatticeFailed ? kStepLatticeFailed : kStepFailed;
        }
        if (sentence_.sentenceEnd() || pool_->used() > PhraseReadingPool::kSlots - kPoolReserve ||
            sentence_.position() > kPositionLimit) {
            if (!sentence_.sentenceEnd() && hasWords()) pool_->at(last_).endKind = kEndTypeNoMark;
            finishSentence();
            return kStepContinue;
        }
    }
}

void SentenceAnalyser::markGiven() {
    lattice_.clearGiven();
    if (!annotated_) return;
    for (int i = 0; i < sentence_.pieceLength() && i < MorphLattice::kPositions; ++i) {
        const size_t at = handedOut_ + sentence_.byteOffsetAt(i);
        const uint8_t mark = at < annotations_.size() ? annotations_[at] : uint8_t{kAnnotationPlain};
        if (mark == kAnnotationMore) {
            lattice_.setGiven(i, 2, nullptr);
            continue;
        }
        if (mark != kAnnotationFirst) continue;
        const ReadingAnnotation* note = sentence_.findReadingAnnotation(sentence_.textPositionAt(i));
        if (note == nullptr) continue;
        std::vector<SjisChar>& chars = givenChars_[i];
        chars.clear();
        for (size_t b = 0; b + 1 < note->written.size(); b += 2)
            chars.push_back(
                makeChar(static_cast<uint8_t>(note->written[b]), static_cast<uint8_t>(note->written[b + 1])));
        GivenWord& word = given_[i];
        word.spelling = chars.data();
        word.length = static_cast<int>(chars.size());
        word.reading = note->morae;
        word.readingLength = note->moraCount;
        word.accent = note->accent;
        lattice_.setGiven(i, 1, &word);
    }
}

// A set is read only at its kept ends and its longest candidates, which end
// at the farthest of them: the candidates that end before all kept ends are
// left out.
int SentenceAnalyser::buildSet(int start, PhraseCandidate* set, WordSource* sources) {
    rules_.searchIndexed(start, lattice_.view(), &sentence_);
    return builder_.build(rules_, lattice_.view(), set, sources, kKeptEnds);
}

// Before the lattice changes, which the sources point into.
void SentenceAnalyser::writeEndWords(PhraseCandidate* set, WordSource* sources, const Ends& ends) {
    for (int k = 0; k < ends.count; ++k) {
        for (int m = 0; m < ends.size[k]; ++m) {
            const int i = ends.candidate[k][m];
            builder_.writeWords(lattice_.view(), sources[i], set[i]);
        }
    }
}

void SentenceAnalyser::keepEnds(const PhraseCandidate* set, int count, Ends* ends) const {
    *ends = Ends{};
    int keys[kKeptEnds][kPerEnd];  // costKey of the candidates kept, spared reading them again
    for (int i = 0; i < count; ++i) {
        const PhraseCandidate& c = set[i];
        const int end = c.end();
        int k = 0;
        while (k < ends->count && ends->position[k] > end) ++k;
        if (k < ends->count && ends->position[k] == end) {
            // Insert in cost order, after those as cheap; a fifth drops out.
            const int key = costKey(c);
            int* kept = ends->candidate[k];
            int* keptKeys = keys[k];
            const int size = ends->size[k];
            if (size == kPerEnd && keptKeys[kPerEnd - 1] <= key) continue;
            int m = std::min(size, kPerEnd - 1);
            for (; m > 0 && key < keptKeys[m - 1]; --m) {
                kept[m] = kept[m - 1];
                keptKeys[m] = keptKeys[m - 1];
            }
            kept[m] = i;
            keptKeys[m] = key;
            ends->size[k] = std::min(size + 1, kPerEnd);
            continue;
        }
        if (k >= kKeptEnds) continue;
        const int n = std::min(ends->count, kKeptEnds - 1);
        for (int m = n; m > k; --m) {
            ends->position[m] = ends->position[m - 1];
            ends->size[m] = ends->size[m - 1];
            std::copy(ends->candidate[m - 1], ends->candidate[m - 1] + kPerEnd, ends->candidate[m]);
            std::copy(keys[m - 1], keys[m - 1] + kPerEnd, keys[m]);
        }
        ends->position[k] = end;
        ends->size[k] = 1;
        ends->candidate[k][0] = i;
        keys[k][0] = costKey(c);
        ends->count = n + 1;
    }
}

int SentenceAnalyser::longest(PhraseCandidate* set, WordSource* sources, int count, int known) {
    int length = -1;
    if (known >= 0)
        length = set[known].length;
    else
        for (int i = 0; i < count; ++i) length = std::max<int>(length, set[i].length);
    // Only the longest compete, so only they need the junction with the last
    // candidate read: the first of them with the least (cost, endings) wins.
    const bool joins = hasWords() && lastRead_.any;
    PhraseBuilder::JunctionLeft left;
    if (joins) left = lastRead_.leftKnown ? lastRead_.left : builder_.junctionLeft(lastRead_.candidate);
    // The known one, usually the winner, is weighed first: its cost bounds
    // the rest from the start. Ties go to fewer endings, then to the lower
    // index as in set order.
    int best = -1;
    int bestCost = 0;
    const auto beats = [&](int i, int cost) {
        if (best < 0 || cost != bestCost) return best < 0 || cost < bestCost;
        const int endings = set[best].endingCount;
        return set[i].endingCount < endings || (set[i].endingCount == endings && i < best);
    };
    const auto weigh = [&](int i) {
        builder_.writeWords(lattice_.view(), sources[i], set[i]);
        const int cost = set[i].cost - (joins ? joinAdjustment(left, set, i) : 0);
        if (beats(i, cost)) {
            best = i;
            bestCost = cost;
        }
    };
    if (known >= 0) weigh(known);
    for (int i = 0; i < count; ++i) {
        const PhraseCandidate& c = set[i];
        if (c.length != length || i == known) continue;
        // The junction takes at most kJoinAdjustment off: one that cannot
        // win with it needs no junction.
        if (!beats(i, c.cost - (joins ? kJoinAdjustment : 0))) continue;
        weigh(i);
    }
    lastRead_.joined = -1;  // good for this set only
    return best;
}

int SentenceAnalyser::joinAdjustment(const PhraseBuilder::JunctionLeft& left, const PhraseCandidate* set, int i) const {
    if (i == lastRead_.joined) return lastRead_.score.adjustment;
    return builder_.junction(left, set[i]).adjustment;
}

void SentenceAnalyser::keepRead(const PhraseCandidate& candidate) {
    lastRead_.any = true;
    lastRead_.leftKnown = false;
    lastRead_.candidate = candidate;
    lastRead_.joined = -1;
}

void SentenceAnalyser::keepRead(const PairChoice& pick, int joined) {
    lastRead_.any = true;
    lastRead_.leftKnown = true;
    lastRead_.left = pick.left;
    lastRead_.joined = joined;
    lastRead_.score = pick.score;
}

int SentenceAnalyser::makePhrases(const PhraseCandidate& candidate) {
    PhraseEnd end;
    end.reachesEnd = candidate.end() >= sentence_.pieceLength();
    end.mark = sentence_.sentenceMark()[0];
    PhraseRun run;
    const int result = reader_.makePhrases(candidate, end, &SentenceAnalyser::splitPoint, &selector_, &run, &counters_);
    if (result < 0) return result;
    if (run.count > 0) {
        recordTexts(candidate, run);
        if (last_ == kNoPhrase)
            head_ = run.first;
        else
            pool_->at(last_).next = static_cast<int16_t>(run.first);
        last_ = run.last;
    }
    return 0;
}

// The candidates from `start` on; where none starts, from the next position
// that has some (the characters between are not read).
int SentenceAnalyser::buildFrom(int start, PhraseCandidate* set, WordSource* sources) {
    for (int at = start; at < sentence_.pieceLength(); ++at) {
        Ends here;
        here.count = 1;
        here.position[0] = at;
        if (!extendLattice(here, at)) return 0;
        const int count = buildSet(at, set, sources);
        if (count > 0) return count;
    }
    return 0;
}

bool SentenceAnalyser::buildLattice() {
    if (lattice_.build() < 0) return false;
    rules_.index(lattice_.view());
    return true;
}

bool SentenceAnalyser::lacksWordsAt(const Ends& ends) const {
    for (int k = 0; k < ends.count; ++k) {
        const int p = ends.position[k];
        if (p < sentence_.pieceLength() && !rules_.startsAt(p)) return true;
    }
    return false;
}

// Endings end where no lattice word does: the lattice is built again from
// the kept ends that it has no words for yet.
bool SentenceAnalyser::extendLattice(const Ends& ends, int from) {
    if (!lacksWordsAt(ends)) return true;
    for (int i = 0; i < MorphLattice::kPositions; ++i)
        lattice_.setStartMark(i, i >= from && rules_.startsAt(i) ? kMarkWordEnds : kMarkNone);
    for (int k = 0; k < ends.count; ++k) {
        if (ends.position[k] < sentence_.pieceLength()) lattice_.setStartMark(ends.position[k], kMarkPassStart);
    }
    return buildLattice();
}

// A spell-out command waiting before the piece is written ahead of its
// first word, after the piece is read: it is in force for the piece.
// Tags end a piece, so none stands among its words.
void SentenceAnalyser::takeWaitingSpellOut() {
    if (engine_.settings()->annotationMode() == 0 || sentence_.pieceLength() == 0) return;
    const TagQueue::Tag* tag = sentence_.tags().newestOfKind(sentence_.textPositionAt(0) + 1, TagQueue::kKindTs);
    if (tag == nullptr) return;
    if (const int mode = spellOutCommand(tag->text.get()); mode >= 0) setSpellOut(mode);
}

int SentenceAnalyser::analysePiece() {
    takeWaitingSpellOut();
    overflow_.clear();
    builder_.keepSearchesForPiece();
    for (int i = 0; i < MorphLattice::kPositions; ++i) lattice_.setStartMark(i, kMarkNone);
    lattice_.setStartMark(0, kMarkPassStart);
    markGiven();
    if (!buildLattice()) return kStepLatticeFailed;
    const int n = sentence_.pieceLength();
    // The current set and one per kept end; the chosen end's set becomes the
    // current one without a copy.
    PhraseCandidate* sets[kSets];
    WordSource* sources[kSets];
    for (int s = 0; s < kSets; ++s) {
        sets[s] = sets_.get() + static_cast<size_t>(s) * kPhraseCandidateSlots;
        sources[s] = sources_.get() + static_cast<size_t>(s) * kPhraseCandidateSlots;
    }
    PhraseCandidate* const* endSets = sets + 1;
    WordSource* const* endSources = sources + 1;
    int count = buildFrom(0, sets[0], sources[0]);
    if (count == 0) return kStepFailed;
    Ends ends;
    int knownLongest = -1;
    for (int guard = 0; guard <= n && count > 0; ++guard) {
        PhraseCandidate* current = sets[0];
        const int best = longest(current, sources[0], count, knownLongest);
        if (current[best].end() >= n) {
            if (makePhrases(current[best]) < 0) return kStepFailed;
            keepRead(current[best]);
            return 0;
        }
        // The ends are needed only when the piece goes on.
        keepEnds(current, count, &ends);
        // The sources point into the lattice: when it is built again below,
        // the words that may be read are written first; otherwise pickPair
        // writes those of the pairs it weighs.
        if (lacksWordsAt(ends)) writeEndWords(current, sources[0], ends);
        if (!extendLattice(ends, current[best].start)) return kStepLatticeFailed;
        int setCount[kKeptEnds] = {};
        int next[kKeptEnds] = {};
        for (int k = 0; k < ends.count; ++k) {
            setCount[k] = buildSet(ends.position[k], endSets[k], endSources[k]);
            next[k] = setCount[k] > 0 ? longestNext(endSets[k], setCount[k]) : -1;
        }
        const PairChoice pick = pickPair(current, sources[0], ends, endSets, endSources, setCount, next);
        const int chosenEnd = pick.end;
        const PhraseCandidate& taken = current[chosenEnd >= 0 ? pick.earlier : best];  // best: no kept end leads on
        const int takenEnd = taken.end();
        if (makePhrases(taken) < 0) return kStepFailed;
        if (chosenEnd >= 0) {
            keepRead(pick, next[chosenEnd]);
            std::swap(sets[0], sets[1 + chosenEnd]);
            std::swap(sources[0], sources[1 + chosenEnd]);
            count = setCount[chosenEnd];
            knownLongest = next[chosenEnd];
        } else {
            keepRead(taken);
            knownLongest = -1;
            count = takenEnd < n ? buildFrom(takenEnd, current, sources[0]) : 0;
        }
    }
    return 0;
}

int SentenceAnalyser::longestNext(const PhraseCandidate* set, int count) {
    int best = -1;
    int bestLength = -1;
    int bestKey = 0;
    for (int i = 0; i < count; ++i) {
        const PhraseCandidate& c = set[i];
        if (c.length < bestLength) continue;
        const int key = costKey(c);
        if (c.length > bestLength || key < bestKey) {
            best = i;
            bestLength = c.length;
            bestKey = key;
        }
    }
    return best;
}

// The pairs of the kept ends, longest first; pairs of one length keep their order.
int SentenceAnalyser::orderPairs(const PhraseCandidate* current, const Ends& ends, PhraseCandidate* const* endSets,
                                 const int* setCount, const int* next, Pair* pairs) {
    // The candidates of a set all start where it does: those of one end are
    // as long, so the ends are put in order and their pairs follow.
    int order[kKeptEnds];
    int lengths[kKeptEnds];
    int used = 0;
    for (int k = 0; k < ends.count; ++k) {
        if (next[k] < 0 || setCount[k] == 0 || ends.size[k] == 0) continue;
        const int length = current[ends.candidate[k][0]].length + endSets[k][next[k]].length;
        // Insertion keeps equal lengths in order.
        int at = used++;
        for (; at > 0 && lengths[at - 1] < length; --at) {
            order[at] = order[at - 1];
            lengths[at] = lengths[at - 1];
        }
        order[at] = k;
        lengths[at] = length;
    }
    int n = 0;
    for (int e = 0; e < used; ++e) {
        const int k = order[e];
        for (int m = 0; m < ends.size[k]; ++m) pairs[n++] = {k, ends.candidate[k][m], lengths[e]};
    }
    return n;
}

SentenceAnalyser::PairChoice SentenceAnalyser::pickPair(PhraseCandidate* current, WordSource* sources, const Ends& ends,
                                                        PhraseCandidate* const* endSets, WordSource* const* endSources,
                                                        const int* setCount, const int* next) const {
    struct Score {
        int length = -1, cost = 0, endings = 0, difference = 0;
    } best;
    // Length decides first, so the junctions are judged only down to the
    // longest pair that is allowed.
    Pair pairs[kKeptEnds * kPerEnd];
    const int n = orderPairs(current, ends, endSets, setCount, next, pairs);
    PhraseBuilder::JunctionRight right[kKeptEnds];
    bool known[kKeptEnds] = {};
    PairChoice choice;
    for (int p = 0; p < n && pairs[p].length >= best.length; ++p) {
        const int k = pairs[p].end;
        const int earlier = pairs[p].earlier;
        const PhraseCandidate& a = current[earlier];
        const PhraseCandidate& b = endSets[k][next[k]];
        // A pair as long as the best one so far wins only on a lower cost,
        // and the junction takes at most 2 * kJunctionBonus off.
        if (best.length >= 0 && a.cost + b.cost - 2 * kJunctionBonus > best.cost) continue;
        if (!known[k]) {
            builder_.writeWords(lattice_.view(), endSources[k][next[k]], endSets[k][next[k]]);
            right[k] = builder_.junctionRight(b);
            known[k] = true;
        }
        builder_.writeWords(lattice_.view(), sources[earlier], current[earlier]);
        const PhraseBuilder::JunctionLeft left = builder_.junctionLeft(a);
        const JunctionScore j = builder_.junction(left, right[k]);
        if (j.forbidden) continue;
        Score s;
        s.length = pairs[p].length;
        s.cost = a.cost + b.cost - 2 * j.bonus;
        s.endings = a.endingCount + b.endingCount;
        s.difference = std::abs(a.length - b.length);
        const bool better =
            s.length > best.length ||
            (s.length == best.length &&
             (s.cost < best.cost ||
              (s.cost == best.cost &&
               (s.endings < best.endings || (s.endings == best.endings && s.difference < best.difference)))));
        if (better) {
            best = s;
            choice = {k, earlier, left, j};
        }
    }
    return choice;
}

void SentenceAnalyser::collectPhrases(std::vector<ProsodyPhrase>& out) const {
    out.clear();
    for (int s = head_; s != kNoPhrase && s >= 0 && s < PhraseReadingPool::kSlots;) {
        const PhraseReading& r = pool_->at(s);
        ProsodyPhrase& p = out.emplace_back();
        p.endType = r.endKind;
        p.lastEnding = r.lastEnding;
        p.moraCount = std::min<uint8_t>(r.morae, ProsodyPhrase::kMaxMorae);
        std::copy(r.codes, r.codes + p.moraCount, p.codes);
        std::copy(r.featuresA, r.featuresA + 4, p.featuresA);
        std::copy(r.featuresB, r.featuresB + 6, p.featuresB);
        p.unitCount = std::min<uint8_t>(r.unitCount, ProsodyPhrase::kMaxUnits);
        for (int u = 0; u < p.unitCount; ++u)
            p.units[u] = {r.units[u].morae, r.units[u].accent, r.units[u].position, 3};
        // The last unit already holds the first segment.
        for (int k = 1; k < r.segmentCount && p.endingCount < ProsodyPhrase::kMaxUnits; ++k) {
            if (r.segments[k].morae == 0) continue;
            p.endings[p.endingCount++] = {r.segments[k].morae, r.segments[k].accent, r.segments[k].position, 1};
        }
        if (s == last_) break;
        s = r.next;
    }
}

int SentenceAnalyser::splitPoint(const PhraseCandidate& candidate, int firstWord, int lastWord, int estimate) {
    int highest = -1;
    int highestRating = 0;
    int closest = -1;
    int closestDistance = 0;
    int sum = 0;
    for (int i = firstWord; i < lastWord && i + 1 < candidate.wordCount; ++i) {
        const CandidateWord& w = candidate.words[i];
        if (sum + w.readingLength > 16) break;
        sum += w.readingLength;
        const uint8_t a = rowOf(w.wordClass).b[2];
        const uint8_t b = rowOf(candidate.words[i + 1].wordClass).b[2];
        int rating = 5;
        if ((a & 0x01) && (b & 0x02))
            rating = 4;
        else if ((a & 0x20) && (b & 0x02))
            rating = 3;
        else if (((a & 0x20) && (b & 0x20)) || ((a & 0x01) && (b & 0x01)))
            rating = 2;
        else if (((a & 0x20) && (b & 0x01)) || ((a & 0x02) && (b & 0x20)))
            rating = 1;
        if (rating >= highestRating) {
            highestRating = rating;
            highest = i;
        }
        const int distance = std::abs(sum - estimate / 2);
        if (closest < 0 || distance <= closestDistance) {
            closestDistance = distance;
            closest = i;
        }
    }
    return highestRating > 2 ? highest : closest;
}

}  // namespace dic
