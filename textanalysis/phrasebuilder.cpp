/*
 * Turns the word paths of a lattice into phrase candidates, a run of words with or without a chain
 * of endings, and scores how two candidates join. build walks the paths from last to first;
 * eachCandidate finds and filters the ending chains that can follow a path's last word, and
 * fromPath writes the survivors to the output. Ending searches are kept by place and mask, because
 * paths often ask for the same one. indexClasses must have filled the class table first, since the
 * searches, the filters and the word flags read it. Junctions are scored from two precomputed
 * halves, one for each side.
 */
#include "textanalysis/phrasebuilder.h"

#include <algorithm>
#include <cstring>

#include "textanalysis/junctionrule.h"
#include "textanalysis/kanatable.h"
#include "textanalysis/phrasefeatures.h"
#include "textanalysis/sentencebuffer.h"

namespace dic {

namespace {

// The kanji that, alone and without kana, never take ending 73 read っ て
// (Shift-JIS, ascending).
constexpr SjisChar kSingleKanji[] = {
    0x88A2, 0x88AC, 0x88B5, 0x88CB, 0x88CD, 0x88D7, 0x88DA, 0x88E1, 0x88E7, 0x88ED, 0x88F6, 0x8941, 0x894D, 0x8953,
    0x8966, 0x896B, 0x897D, 0x8988, 0x898C, 0x89A3, 0x89BA, 0x89CC, 0x89D7, 0x89DF, 0x89EF, 0x89F0, 0x89F1, 0x89F4,
    0x8A6C, 0x8A84, 0x8A87, 0x8A8A, 0x8A90, 0x8A9B, 0x8AA0, 0x8AAC, 0x8AB3, 0x8AD7, 0x8AE8, 0x8AF1, 0x8B41, 0x8B46,
    0x8B55, 0x8B5E, 0x8B64, 0x8B68, 0x8B6C, 0x8B7A, 0x8B7E, 0x8B8A, 0x8B8B, 0x8B8E, 0x8B8F, 0x8B92, 0x8B93, 0x8B99,
    0x8BA3, 0x8BB6, 0x8BBB, 0x8BC2, 0x8BC3, 0x8BEA, 0x8BEC, 0x8C40, 0x8C4A, 0x8C4F, 0x8C5F, 0x8C65, 0x8C68, 0x8C6F,
    0x8C76, 0x8C82, 0x8C8B, 0x8C99, 0x8C9A, 0x8C9E, 0x8CAD, 0x8CB8, 0x8CBE, 0x8CC0, 0x8CD6, 0x8CD9, 0x8CE5, 0x8CEA,
    0x8CEB, 0x8CEE, 0x8CF0, 0x8CF5, 0x8D4B, 0x8D52, 0x8D5C, 0x8D69, 0x8D6D, 0x8D73, 0x8D77, 0x8D7E, 0x8D81, 0x8D87,
    0x8DA2, 0x8DAB, 0x8DAC, 0x8DC0, 0x8DCA, 0x8DCC, 0x8DD5, 0x8DD7, 0x8DD9, 0x8DDA, 0x8DDD, 0x8DEC, 0x8DED, 0x8DEF,
    0x8DFC, 0x8E42, 0x8E43, 0x8E51, 0x8E55, 0x8E63, 0x8E64, 0x8E66, 0x8E67, 0x8E76, 0x8E78, 0x8E8A, 0x8E90, 0x8E92,
    0x8E94, 0x8E98, 0x8E9D, 0x8EA1, 0x8EB6, 0x8EB7, 0x8EB8, 0x8EBC, 0x8EC0, 0x8ECA, 0x8ECB, 0x8ED3, 0x8ED5, 0x8EE3,
    0x8EE6, 0x8EE7, 0x8EEB, 0x8EF4, 0x8F45, 0x8F49, 0x8F4B, 0x8F4C, 0x8F50, 0x8F52, 0x8F56, 0x8F57, 0x8F5D, 0x8F61,
    0x8F68, 0x8F6A, 0x8F81, 0x8F84, 0x8F9E, 0x8F9F, 0x8FA4, 0x8FB3, 0x8FB4, 0x8FB8, 0x8FC5, 0x8FC6, 0x8FCE, 0x8FDB,
    0x8FE1, 0x8FE3, 0x8FE6, 0x8FF7, 0x8FFC, 0x9040, 0x9044, 0x9047, 0x9048, 0x9055, 0x905A, 0x906B, 0x907D, 0x908C,
    0x90AC, 0x90AE, 0x90B6, 0x90B7, 0x90BE, 0x90BF, 0x90D8, 0x90DC, 0x90E2, 0x90E8, 0x90E9, 0x90EB, 0x90ED, 0x90F4,
    0x90F6, 0x90F7, 0x90F8, 0x90FA, 0x9149, 0x9155, 0x915F, 0x9168, 0x916B, 0x916E, 0x917A, 0x9180, 0x9188, 0x9192,
    0x9195, 0x9196, 0x9197, 0x9198, 0x91A1, 0x91A2, 0x91A5, 0x91AA, 0x91AB, 0x91B5, 0x91BB, 0x91BE, 0x91C5, 0x91D2,
    0x91D3, 0x91D8, 0x91DE, 0x91F5, 0x91F7, 0x91F8, 0x9244, 0x9248, 0x9253, 0x9254, 0x925E, 0x9266, 0x926D, 0x929D,
    0x92A2, 0x92A3, 0x92A4, 0x92B2, 0x92BB, 0x92BC, 0x92C7, 0x92CA, 0x92D4, 0x92DD, 0x92DE, 0x92E4, 0x9347, 0x9348,
    0x934B, 0x9359, 0x935C, 0x935F, 0x9360, 0x9368, 0x936A, 0x936E, 0x936F, 0x937B, 0x9380, 0x9390, 0x9396, 0x939E,
    0x93A2, 0x93A7, 0x93AC, 0x93BD, 0x93BE, 0x93DC, 0x93DD, 0x93F5, 0x93FC, 0x9450, 0x9453, 0x945C, 0x946A, 0x946C,
    0x9470, 0x947A, 0x947C, 0x9483, 0x9484, 0x9497, 0x949B, 0x94BA, 0x94BB, 0x94BD, 0x94C9, 0x94CF, 0x94D4, 0x94DD,
    0x94ED, 0x94EE, 0x9559, 0x9585, 0x9589, 0x958E, 0x9591, 0x95A2, 0x95A5, 0x95AA, 0x95AE, 0x95B1, 0x95B4, 0x95CA,
    0x95CE, 0x95CF, 0x95D4, 0x95DB, 0x95DF, 0x95E2, 0x95E5, 0x95E7, 0x95ED, 0x95F1, 0x95F2, 0x95FA, 0x9644, 0x964B,
    0x9664, 0x967C, 0x9680, 0x969E, 0x96B0, 0x96C0, 0x96C2, 0x96CE, 0x96D2, 0x96D6, 0x96D9, 0x96DF, 0x96E1, 0x96E2,
    0x96F4, 0x974C, 0x9755, 0x975D, 0x9768, 0x9776, 0x9777, 0x9778, 0x977B, 0x978A, 0x97A7, 0x97A9, 0x97B6, 0x97CA,
    0x97D7, 0x97DE, 0x97F2, 0x97F6, 0x97FB, 0x984A, 0x984D, 0x9852, 0x985E, 0x985F, 0x9864, 0x9866, 0x9869, 0x9AF8,
    0x9CDD, 0x9D80, 0x9E80, 0x9FE8, 0xE075, 0xE24D, 0xE250, 0xE661, 0xE68E, 0xE761, 0xE788, 0xE7D5, 0xE981,
};

// The kana a godan stem of classes 40-49 and 57 is followed by: its own row
// (カ, ガ, サ, タ, ナ, バ, マ, ラ, ワア, ラ of the verbs whose continuative and
// imperative are い, カ of 行く), then its euphonic forms (い, っ, ん; 0:
// none). The endings' masks know only that a stem is godan.
constexpr int kGodanFirst = 40;
// Rows 0 to 9 serve classes 40 to 49 and row 10 serves class 57. refusedAfterStem has to keep
// class 50 out, since 50 - 40 would land on row 10 as well.
constexpr int kGodanClasses = 11;
constexpr int kGodanKaGeminate = 57;  // row 10
constexpr SjisChar kGodanRows[kGodanClasses][8] = {
    {0x82A9, 0x82AB, 0x82AD, 0x82AF, 0x82B1, 0x82A2, 0, 0},       // かきくけこ い
    {0x82AA, 0x82AC, 0x82AE, 0x82B0, 0x82B2, 0x82A2, 0, 0},       // がぎぐげご い
    {0x82B3, 0x82B5, 0x82B7, 0x82B9, 0x82BB, 0, 0, 0},            // さしすせそ
    {0x82BD, 0x82BF, 0x82C2, 0x82C4, 0x82C6, 0x82C1, 0, 0},       // たちつてと っ
    {0x82C8, 0x82C9, 0x82CA, 0x82CB, 0x82CC, 0x82F1, 0, 0},       // なにぬねの ん
    {0x82CE, 0x82D1, 0x82D4, 0x82D7, 0x82DA, 0x82F1, 0, 0},       // ばびぶべぼ ん
    {0x82DC, 0x82DD, 0x82DE, 0x82DF, 0x82E0, 0x82F1, 0, 0},       // まみむめも ん
    {0x82E7, 0x82E8, 0x82E9, 0x82EA, 0x82EB, 0x82C1, 0, 0},       // らりるれろ っ
    {0x82ED, 0x82A2, 0x82A4, 0x82A6, 0x82A8, 0x82C1, 0, 0},       // わいうえお っ
    {0x82E7, 0x82E8, 0x82E9, 0x82EA, 0x82EB, 0x82A2, 0x82C1, 0},  // らりるれろ い っ (下さる)
    {0x82A9, 0x82AB, 0x82AD, 0x82AF, 0x82B1, 0x82C1, 0, 0},       // かきくけこ っ (行く)
};

// The counts and totals of `from` into `to`; words and endings are left to the caller.
void copyHead(const PhraseCandidate& from, PhraseCandidate& to) {
    to.length = from.length;
    to.cost = from.cost;
    to.type = from.type;
    to.wordCount = from.wordCount;
    to.readingLength = from.readingLength;
    to.endingCount = 0;
    to.hiraganaCount = from.hiraganaCount;
    to.positionValue = from.positionValue;
    to.start = from.start;
}

constexpr int kTeEnding = 73;
constexpr uint8_t kMoraTe = 35;
constexpr int kEndingCost = 3;

}  // namespace

// A binary search, so a code put into kSingleKanji out of ascending order may not be found.
bool inSingleKanjiList(SjisChar c) { return std::binary_search(std::begin(kSingleKanji), std::end(kSingleKanji), c); }

uint8_t replacementClass(const LexiconTables& tables, uint8_t wordClass) {
    const FeatureRow row = FeatureRow::of(tables, wordClass);
    if (!row.has(1, 0x01)) return wordClass;
    if (row.b[2] == 0) return 20;
    return row.has(2, 0x20) ? 0 : 2;
}

// Null when the selected table is absent or the head of the record would run past its end, so
// callers must test the result.
const uint8_t* PhraseBuilder::record(uint16_t offset) const {
    const uint8_t* t = endings_->table[selector_];
    if (t == nullptr || static_cast<size_t>(offset) + kEndingRecordHead > endings_->size[selector_]) return nullptr;
    return t + offset;
}

// Keeps the `keep` farthest distinct ends in falling order: with keep 2 and 9, 7 held, adding 8
// leaves 9, 8, while another 9 or a 5 changes nothing.
void PhraseBuilder::FarEnds::add(int end) {
    if (keep == 0) return;
    int at = 0;
    while (at < count && ends[at] > end) ++at;
    if (at < count && ends[at] == end) return;
    if (at >= keep) return;
    count = std::min(count + 1, keep);
    for (int m = count - 1; m > at; --m) ends[m] = ends[m - 1];
    ends[at] = end;
}

int PhraseBuilder::build(const ConnectionRules& rules, const LatticeView& lattice, PhraseCandidate* out,
                         WordSource* sources, int farthest) {
    made_ = 0;
    far_ = FarEnds{};
    far_.keep = std::clamp(farthest, 0, FarEnds::kMost);
    if (!keptForPiece_) forgetSearches();
    // Nothing changes the piece or the tables during a build.
    search_.prepareRun();
    int count = 0;
    // Later paths go first, so when the slots run out it is the early paths that are left out.
    for (int p = rules.pathCount() - 1; p >= 0 && made_ < kPhraseCandidateSlots; --p) {
        count = fromPath(rules.path(p), lattice, out, sources, count);
    }
    return count;
}

// Calls `take` with the search results and the index of a chain's outermost ending, then perhaps
// once more with -1 for the words alone. made_ counts over the whole build, not per path, and ends
// it at kPhraseCandidateSlots. `take` must use the endings at once, because a later search may
// overwrite the buffers they lie in.
template <typename Take>
void PhraseBuilder::eachCandidate(const WordPath& path, const LatticeView& lattice, Take&& take) {
    if (path.words == 0) return;
    const MorphCandidate& last = lattice.candidates[path.candidates[path.words - 1]];
    const ClassInfo& lastClass = classes_[last.wordClass];
    // A path ending in a prefix gives no candidate: its endings are not needed.
    if (lastClass.prefix) return;
    const int end = last.start + last.surfaceLength;
    const Endings endings = end < sentence_.pieceLength() ? endingsAfter(lastClass, end) : Endings{};
    const bool bare = lastClass.bare;
    if (endings.count == 0 && !bare) return;
    // The words' morae (writeHead's readingLength).
    const int pathMorae = static_cast<uint8_t>(path.morae);
    // The stem rule refuses every chain or none.
    const int chains = endings.count > 0 && !refusedAfterStem(last, end) ? endings.count : 0;
    for (int k = chains - 1; k >= 0 && made_ < kPhraseCandidateSlots; --k) {
        // Results are single endings linked towards the word, so the inner steps of longer chains
        // turn up here too; only one flagged as closing a phrase can be the outermost.
        if ((endings.results[k].flags & kEndingClosesPhrase) == 0) continue;
        const ChainSums& chain = endings.chains[k];
        if (!chain.usable || pathMorae + chain.peakMorae > kMaxPhraseMorae) continue;
        if (refusedAfterKanji(last, endings.results[chain.first])) continue;
        // Counted even when the end turns out to be beaten, so the limit on far ends does not
        // change which candidates come up for selection.
        ++made_;
        const int candidateEnd = end + chain.length;
        if (far_.beaten(candidateEnd)) continue;
        // A farther end recorded later does not withdraw a candidate already handed to `take`, so
        // the output may hold more distinct ends than `keep`.
        far_.add(candidateEnd);
        take(endings, k);
    }
    // A lone word with no surface covers no text, so by itself it makes no candidate; with endings
    // after it, it still can.
    const bool startNode = path.words == 1 && last.surfaceLength == 0;
    if (made_ < kPhraseCandidateSlots && !startNode && bare) {
        ++made_;
        if (far_.beaten(end)) return;
        far_.add(end);
        take(endings, -1);
    }
}

int PhraseBuilder::fromPath(const WordPath& path, const LatticeView& lattice, PhraseCandidate* out, WordSource* sources,
                            int count) {
    // The totals of the words once, for the first candidate kept; the words
    // themselves for most candidates only when they are read. base_ and
    // baseSource_ are written before they are read for each path, and `own`
    // for each candidate: none is cleared.
    bool headWritten = false;
    WordSource own;
    eachCandidate(path, lattice, [&](const Endings& endings, int chain) {
        PhraseCandidate& c = out[count];
        WordSource& target = sources != nullptr ? sources[count] : own;
        if (!headWritten && chain < 0) {
            // The words alone come last: no other candidate of the path needs the totals.
            writeHead(path, lattice, c, target);
        } else {
            if (!headWritten) {
                writeHead(path, lattice, base_, baseSource_);
                headWritten = true;
            }
            copyHead(base_, c);
            target = baseSource_;
        }
        // Without `sources` the words have to be written now, as `own` ends with this call. With
        // it they stay lattice indices until writePendingWords.
        if (sources == nullptr) writeWords(lattice, own, c);
        if (chain >= 0) addChain(endings, chain, c);
        setType(c, lattice.candidates[path.candidates[0]]);
        ++count;
    });
    return count;
}

// Adds a chain to a candidate that already holds the totals of its words. sumChains has checked
// the links and the number of endings, so `last` must be a result whose chain is usable; the walk
// inwards does no checks of its own.
void PhraseBuilder::addChain(const Endings& endings, int last, PhraseCandidate& c) {
    const ChainSums& chain = endings.chains[last];
    // The links lead from the outermost ending towards the word.
    int k = last;
    for (int i = chain.count - 1; i >= 0; --i, k = endings.results[k].link) {
        const EndingResult& r = endings.results[k];
        CandidateEnding& e = c.endings[i];
        e.number = static_cast<uint8_t>(r.number & 0x7F);
        e.recordOffset = r.recordOffset;
        e.length = r.length;
        e.lastPosition = r.lastPosition;
        e.textPosition = r.textPosition;
    }
    if (endings.results[last].flags & kEndingCostly) c.endings[chain.count - 1].number |= kEndingOuterCostly;
    c.length = static_cast<uint16_t>(c.length + chain.length);
    c.hiraganaCount = static_cast<uint8_t>(c.hiraganaCount + chain.hiragana);
    c.readingLength = static_cast<uint8_t>(c.readingLength + chain.morae);
    c.cost = static_cast<uint8_t>(std::min(c.cost + chain.cost, 255));
    c.endingCount = chain.count;
}

// One pass is enough, because a link must point to an earlier result, whose totals are then
// complete. For a plain ending followed by a costly one the costs are 3, then 3 + 6 = 9.
void PhraseBuilder::sumChains(const EndingResult* results, int count, ChainSums* chains) const {
    for (int i = 0; i < count; ++i) {
        const EndingResult& r = results[i];
        ChainSums& chain = chains[i];
        chain = ChainSums{};
        const uint8_t* rec = record(r.recordOffset);
        if (rec == nullptr) continue;
        // The chain this result extends, or an empty one next to the word.
        ChainSums inner{true, 0, static_cast<int16_t>(i)};
        if (r.link >= 0) {
            // The chain stays unusable if its link does not point backwards, if the inner chain is
            // unusable, or if that chain already has kPhraseEndings endings and one more would
            // pass the limit.
            if (r.link >= i || !chains[r.link].usable || chains[r.link].count == kPhraseEndings) continue;
            inner = chains[r.link];
        }
        const int morae = rec[0] - kEndingRecordHead;
        const int cost = (r.flags & kEndingCostly) ? 2 * kEndingCost : kEndingCost;
        chain.usable = true;
        chain.count = static_cast<uint8_t>(inner.count + 1);
        chain.first = inner.first;
        chain.length = static_cast<uint16_t>(inner.length + r.length);
        chain.hiragana = static_cast<uint16_t>(inner.hiragana + r.hiraganaCount);
        chain.morae = static_cast<int16_t>(inner.morae + morae);
        // The largest total met when adding from the outermost ending inwards. It differs from
        // morae when a record counts negative: -1 inside and 3 outside make morae 2 but a peak of
        // 3, and eachCandidate tests the peak.
        chain.peakMorae = static_cast<int16_t>(morae + std::max<int>(0, inner.peakMorae));
        chain.cost = static_cast<uint8_t>(inner.cost + cost);
    }
}

// From here on build no longer clears the searches. They are keyed by place and mask alone, so
// they hold good only while the piece and the ending tables stay the same.
void PhraseBuilder::keepSearchesForPiece() {
    forgetSearches();
    keptForPiece_ = true;
}

void PhraseBuilder::forgetSearches() {
    std::fill(std::begin(searchesAt_), std::end(searchesAt_), -1);
    searchCount_ = 0;
    keptCount_ = 0;
}

PhraseBuilder::Endings PhraseBuilder::endingsAfter(const ClassInfo& word, int position) {
    // Paths ending in words of one class at one place follow each other, and
    // the sets from nearby starts reach the same places.
    if (position >= 0 && position < kKeptPlaces) {
        // The searches kept for one place form a list through `next`. A hit with count 0 is an
        // answer too: nothing follows there.
        for (int s = searchesAt_[position]; s >= 0; s = searches_[s].next) {
            const KeptSearch& kept = searches_[s];
            if (kept.mask == word.maskId) return Endings{kept_ + kept.first, keptChains_ + kept.first, kept.count};
        }
    }
    return searchEndings(word, position);
}

PhraseBuilder::Endings PhraseBuilder::searchEndings(const ClassInfo& word, int position) {
    const int found = search_.endingsAfterInRun(word.mask, position);
    const bool placed = position >= 0 && position < kKeptPlaces;
    const bool room = placed && searchCount_ < kKeptSearches;
    // Most searches find nothing.
    if (found == 0) {
        if (room) keepSearch(word.maskId, position, 0);
        return Endings{};
    }
    const EndingResult* results = &search_.result(0);
    // Without room the results stay in the buffer of search_ and their sums in searchChains_,
    // which the next such search writes over.
    if (!room || found > kKeptResults - keptCount_) {
        sumChains(results, found, searchChains_);
        return Endings{results, searchChains_, found};
    }
    const int first = keptCount_;
    std::copy(results, results + found, kept_ + first);
    sumChains(kept_ + first, found, keptChains_ + first);
    keepSearch(word.maskId, position, found);
    return Endings{kept_ + first, keptChains_ + first, found};
}

// The caller must have checked that a slot is free and that the place has a list. The new search
// becomes the head of that list.
void PhraseBuilder::keepSearch(uint8_t maskId, int position, int found) {
    // The links are indices among the results, which stay in their order.
    KeptSearch& kept = searches_[searchCount_];
    kept.mask = maskId;
    kept.first = keptCount_;
    kept.count = found;
    kept.next = searchesAt_[position];
    searchesAt_[position] = static_cast<int16_t>(searchCount_++);
    keptCount_ += found;
}

// Needs the lattice the candidate was built from, since `source` holds indices into it. For a
// candidate built with `sources`, this has to run before anything reads c.words, as mayClose does.
void PhraseBuilder::writePendingWords(const LatticeView& lattice, WordSource& source, PhraseCandidate& c) const {
    for (int i = 0; i < c.wordCount; ++i) {
        writeWord(lattice.candidates[source.candidates[i]], c.words[i]);
    }
    source.pending = false;
}

void PhraseBuilder::writeHead(const WordPath& path, const LatticeView& lattice, PhraseCandidate& c,
                              WordSource& source) const {
    const int words = std::min<int>(path.words, kPhraseWords);
    if (words == 0) {
        clearHead(c);
        return;
    }
    // Totals in locals: the stores into `c` could otherwise alias the lattice.
    int length = 0;
    int readingLength = 0;
    int hiraganaCount = 0;
    bool number = false;
    for (int i = 0; i < words; ++i) {
        const uint16_t index = path.candidates[i];
        const MorphCandidate& m = lattice.candidates[index];
        length += m.surfaceLength;
        readingLength += m.readingLength;
        hiraganaCount += m.hiraganaCount;
        number |= classes_[m.wordClass].number;
        source.candidates[i] = index;
    }
    source.pending = true;
    const MorphCandidate& first = lattice.candidates[path.candidates[0]];
    c.positionValue = first.positionValue;
    c.start = first.start;
    c.length = static_cast<uint16_t>(length);
    c.readingLength = static_cast<uint8_t>(readingLength);
    c.hiraganaCount = static_cast<uint8_t>(hiraganaCount);
    c.wordCount = static_cast<uint8_t>(words);
    c.cost = static_cast<uint8_t>(std::max<int>(path.cost, 0));
    // One number word makes the phrase a number, ahead of the test for kana. Only the words count
    // here; setType may still replace the value once the endings are in.
    c.type = number ? kPhraseNumber : (c.hiraganaCount != 0 ? kPhraseWithKana : kPhrasePlain);
    c.endingCount = 0;
}

void PhraseBuilder::writeWord(const MorphCandidate& m, CandidateWord& w) const {
    w.readingLength = m.readingLength;
    w.accent = m.accent;
    w.surfaceLength = m.surfaceLength;
    // Taken from the row of the word's own class. The class stored below is the replacement, which
    // several classes can share, so the flags could not be worked out from it later.
    w.flags = wordFlags(classes_[m.wordClass].row, {m.info0, m.info1});
    std::memcpy(w.reading, m.reading, sizeof w.reading);
    w.wordClass = classes_[m.wordClass].replacement;
    w.textPosition = m.textPosition;
    w.start = m.start;
}

// The table is derived from the lexicon rows, so this has to run before a build and again if the
// lexicon changes. A class marked in byte 1 gets the mask of an ending, the others that of a word.
void PhraseBuilder::indexClasses() {
    for (int k = 0; k < kClasses; ++k) {
        const FeatureRow row = rowOf(k);
        classes_[k].row = row;
        classes_[k].replacement = replacementClass(*lexicon_, static_cast<uint8_t>(k));
        classes_[k].number = row.has(3, 0x10) && !row.has(1, 0x01);
        classes_[k].prefix = row.has(2, 0x02);
        classes_[k].bare = canEndBare(row);
        const Mask mask = row.has(1, 0x01) ? Mask::ofEnding(row.b[3]) : Mask::ofWord(row.b);
        classes_[k].mask = mask;
        // Classes of one mask share its number.
        int id = 0;
        // Stops at the first class with the same mask, or at k itself if no earlier one matches.
        // Equal numbers therefore mean equal masks, and endingsAfter can compare one byte instead
        // of a whole mask.
        while (id < k && !std::equal(std::begin(mask.bytes), std::end(mask.bytes), std::begin(classes_[id].mask.bytes)))
            ++id;
        classes_[k].maskId = static_cast<uint8_t>(id);
    }
}

// `first` is the ending next to the word, not the outermost one. The pair is refused when a listed
// kanji stands alone and ending 73 covers two characters and is read as the geminate plus te; if
// one of these does not hold, the chain stays.
bool PhraseBuilder::refusedAfterKanji(const MorphCandidate& w, const EndingResult& first) const {
    if (w.surfaceLength != 1 || w.hiraganaCount != 0) return false;
    if (first.number != kTeEnding || first.length != 2) return false;
    if (w.start < 0 || w.start >= sentence_.pieceLength() || !inSingleKanjiList(sentence_.charAt(w.start))) {
        return false;
    }
    const uint8_t* r = record(first.recordOffset);
    return r != nullptr && r[0] == kEndingRecordHead + 2 && r[kEndingRecordHead] == kMoraGeminate &&
           r[kEndingRecordHead + 1] == kMoraTe;
}

// Refuses when the character after the stem is not in the row of its class: for class 40, か
// (0x82A9) passes and さ (0x82B3) is refused. At the end of the piece there is no character to test
// and nothing is refused.
bool PhraseBuilder::refusedAfterStem(const MorphCandidate& w, int end) const {
    const int row = w.wordClass == kGodanKaGeminate ? kGodanClasses - 1 : w.wordClass - kGodanFirst;
    const bool godan = w.wordClass == kGodanKaGeminate || (row >= 0 && row < kGodanClasses - 1);
    if (!godan || end < 0 || end >= sentence_.pieceLength()) return false;
    const SjisChar next = sentence_.charAt(end);
    return std::find(std::begin(kGodanRows[row]), std::end(kGodanRows[row]), next) == std::end(kGodanRows[row]);
}

// Needs the final counts, so it runs after addChain. With endings, a phrase wholly in hiragana
// becomes kPhraseKanaEndings; without them, only a single hiragana word is retyped, by its length
// and class. Otherwise the type from writeHead stands.
void PhraseBuilder::setType(PhraseCandidate& c, const MorphCandidate& first) const {
    if (c.endingCount > 0) {
        if (c.hiraganaCount == c.length) c.type = kPhraseKanaEndings;
        return;
    }
    if (c.wordCount != 1 || c.length == 0 || c.hiraganaCount != c.length) return;
    // Looked up from the lattice word because c.words may still be pending; it is the same
    // replacement class that writeWord stores.
    const FeatureRow& row = classes_[classes_[first.wordClass].replacement].row;
    if (c.length == 1) {
        c.type = row.has(3, 0x20) ? kPhraseOneKanaMarked : kPhraseOneKana;
    } else {
        c.type = row.has(2, 0x18) ? kPhraseKanaWord : kPhraseKanaOther;
    }
}

// Tells whether a phrase can end after this candidate, which junction needs when the rule gives no
// weight. Without endings the class of the last word decides, with them a flag in the outermost
// ending's record; a missing record counts as no.
bool PhraseBuilder::mayClose(const PhraseCandidate& c) const {
    if (c.wordCount == 0) return false;
    if (c.endingCount == 0) return classes_[c.words[c.wordCount - 1].wordClass].bare;
    const uint8_t* r = record(c.endings[c.endingCount - 1].recordOffset);
    return r != nullptr && (r[3] & kEndingMayClose) != 0;
}

void PhraseBuilder::junctionFeatures(uint8_t features[4], const PhraseCandidate& candidate) const {
    junctionBytes(candidate, 0, *lexicon_, FeatureUse::kCandidate, features, nullptr);
}

// Only sets bits, so the caller must have initialised `features`. `flag` matters for endings 86
// and 87 alone.
void PhraseBuilder::endingFeatures(uint8_t features[6], int endingNumber, uint8_t flag) {
    switch (endingNumber) {
    case 83: features[5] |= 0x02; break;
    case 76: features[5] |= 0x10; break;
    case 80: features[5] |= 0x08; break;
    case 81: features[5] |= 0x04; break;
    case 84: features[5] |= 0x01; break;
    case 85: features[1] |= 0x0C; break;
    case 86:
    case 87:
        if (flag & 0x01) features[0] |= 0xC0;
        break;
    default: break;
    }
}

// The half of a junction that depends on the earlier candidate; computed once, it can be paired
// with several later ones. The candidate's words must be written already, since mayClose reads
// them. Ending number 0 stands for no ending.
PhraseBuilder::JunctionLeft PhraseBuilder::junctionLeft(const PhraseCandidate& earlier) const {
    JunctionLeft left;
    phraseFeaturesB(earlier, 0, *lexicon_, *endings_, selector_, left.features);
    left.lastEnding = earlier.endingCount > 0 ? earlier.endings[earlier.endingCount - 1].endingNumber() : 0;
    left.mayClose = mayClose(earlier);
    return left;
}

PhraseBuilder::JunctionRight PhraseBuilder::junctionRight(const PhraseCandidate& later) const {
    JunctionRight right;
    junctionFeatures(right.features, later);
    return right;
}

// p and the last ending from the earlier candidate, q from the later one.
JunctionScore PhraseBuilder::junction(const JunctionLeft& earlier, const JunctionRight& later) const {
    uint8_t q[4];  // the rule rewrites its first byte
    std::copy(std::begin(later.features), std::end(later.features), q);
    const int code = junctionRule(earlier.features, q, earlier.lastEnding, 0);
    const int weight = junctionWeight(code);
    JunctionScore score;
    // Weight 0 alone does not forbid the join: an earlier phrase that may close can still be
    // followed by the later one.
    score.forbidden = weight == 0 && !earlier.mayClose;
    score.adjustment = code != 0 ? kJoinAdjustment : 0;
    // A weight of 5 gives a bonus of 3, one of 8 or more gives kJunctionBonus, and below 4 there
    // is none.
    score.bonus = weight >= 8 ? kJunctionBonus : weight >= 4 ? 3 : 0;
    return score;
}

}  // namespace dic
