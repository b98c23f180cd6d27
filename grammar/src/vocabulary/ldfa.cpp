/*
 * Collects the pronunciations of words as interned phone texts, turns those texts into units, and
 * orders a state's arcs by their units. findBaseforms or adoptBaseforms fills the texts and word
 * lists, and translateBaseforms has to run after them, and again after addBaseform, before units
 * gives a result for the new entries. The runs and views handed out point into the member arrays,
 * so a call that refills or grows those arrays leaves them dangling. ldfaSortAndShare uses no
 * Ldfa; it reads unit arrays through the arcs, and they must stay alive while it works.
 */
#include "grammar/src/vocabulary/ldfa.h"

#include <algorithm>
#include <new>
#include <unordered_set>

#include "grammar/src/automata/fabase.h"
#include "grammar/src/model/cfggen.h"
#include "grammar/src/support/compilerreport.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/sstring.h"
#include "grammar/src/support/stringset.h"
#include "grammar/src/vocabulary/poolcloud.h"

namespace grammar {

namespace {

void reportWord(const char* lead, const void* word, const char* tail, int shown) {
    SString text;
    text.appendSbcs(lead);
    if (word != nullptr)
        text.append(word);
    else
        text.appendSbcs("--NA--");
    text.appendSbcs(tail);
    compilerReport(nullptr, 0, compilerReportText(text), __FILE__, __LINE__, shown);
}

void reportMissing(const void* word) { reportWord("No baseform for ", word, " found", 1); }

// Byte-wise order of two unit arrays as a little-endian host stores them.
// Negative, zero or positive as a sorts before, with or after b.
int unitsOrder(LdfaRun<uint16_t> a, LdfaRun<uint16_t> b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        // The low byte decides first, so 0x0201 sorts before 0x0102 although it is the larger
        // number.
        const unsigned lowA = a[i] & 0xFFu, lowB = b[i] & 0xFFu;
        if (lowA != lowB) return lowA < lowB ? -1 : 1;
        return (a[i] >> 8) < (b[i] >> 8) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

size_t commonPrefix(LdfaRun<uint16_t> a, LdfaRun<uint16_t> b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
}

}  // namespace

// Only -1 stands for a default here; other negative values pass through unchanged.
LdfaSettings ldfaNormalise(LdfaSettings settings) {
    if (settings.crossWordPenalty == -1) settings.crossWordPenalty = 10000;
    if (settings.rootPenalty == -1) settings.rootPenalty = 10000;
    if (settings.maxNodeLength == -1 || settings.maxNodeLength >= 256) settings.maxNodeLength = 255;
    return settings;
}

// The cloud is borrowed and may be null: look-ups then find no pronunciation, and translation
// works in phonetic mode only.
Ldfa::Ldfa(const LdfaSettings& settings, PoolCloud* cloud) : settings_(ldfaNormalise(settings)), cloud_(cloud) {}

namespace {

size_t textHash(std::u16string_view text) {
    uint64_t h = 1469598103934665603ull;
    for (char16_t c : text) h = (h ^ uint16_t(c)) * 1099511628211ull;
    // Slots are chosen by the low bits alone, so high bits are folded down into them.
    return size_t(h ^ (h >> 29));
}

}  // namespace

// Kept at most half full; the table only finds texts, their indexes are
// their order of arrival.
void Ldfa::growIndex() {
    const size_t count = size_t(baseformCount());
    // Room is made for one more text than is stored. With 64 slots the 32nd text still fits and
    // the 33rd doubles the table, so a probe always meets a free slot and ends.
    if (2 * (count + 1) <= textIndex_.size()) return;
    // Sizes start at 64 and double, which keeps them powers of two, as the mask needs. This is the
    // only allocation, so a failure leaves the old table intact.
    std::vector<int32_t> grown(std::max<size_t>(64, 2 * textIndex_.size()), 0);
    const size_t mask = grown.size() - 1;
    for (size_t b = 0; b < count; ++b) {
        size_t slot = textHash(baseform(int32_t(b))) & mask;
        while (grown[slot] != 0) slot = (slot + 1) & mask;
        grown[slot] = int32_t(b) + 1;
    }
    textIndex_.swap(grown);
}

// Returns the index of an equal text if there is one, else appends the text and returns the new
// last index; -1 means that memory ran out.
int32_t Ldfa::intern(std::u16string_view text) {
    try {
        // Growing moves the slots, so it has to come before the search: the free slot found below
        // is the one filled at the end.
        growIndex();
        const size_t mask = textIndex_.size() - 1;
        size_t slot = textHash(text) & mask;
        for (; textIndex_[slot] != 0; slot = (slot + 1) & mask)
            if (baseform(textIndex_[slot] - 1) == text) return textIndex_[slot] - 1;
        const size_t before = texts_.size();
        texts_.append(text);
        try {
            textStart_.push_back(uint32_t(texts_.size()));
        } catch (const std::bad_alloc&) {
            // Takes the text back out, so that the end of texts_ still matches the last entry of
            // textStart_ and the next text starts where it should.
            texts_.resize(before);
            throw;
        }
        const int32_t index = baseformCount() - 1;
        textIndex_[slot] = index + 1;
        return index;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

void Ldfa::clearWordLists() {
    wordBaseforms_.clear();
    // The single 0 is the start of the first list to come; wordCount is the size less one and so
    // reads 0.
    wordStart_.assign(1, 0);
}

int Ldfa::lookUpWord(const void* text, int32_t word, StringSet* missing, bool* found) {
    *found = false;
    if (text == nullptr || cloud_ == nullptr) {
        reportMissing(text);
    } else {
        uint16_t phones[POOL_MAX_PHONES];
        // The text is passed on the first call only; the later calls pass null, until a negative
        // handle ends the loop.
        for (int32_t h = cloud_->findSpelling(compilerStringMode(), text); h >= 0;
             h = cloud_->findSpelling(compilerStringMode(), nullptr)) {
            const int n = cloud_->getBaseform(h, phones, POOL_MAX_PHONES, 0);
            if (n < 0) return -50;
            std::u16string units;
            // Phones 0 and 7 become units 1 and 8; translateBaseforms takes the 1 off again.
            for (int i = 0; i < n; ++i) units.push_back(char16_t(phones[i] + 1));
            const int32_t index = intern(units);
            if (index < 0) return -58;  // "Too many baseforms"
            try {
                wordBaseforms_.push_back(index);
            } catch (const std::bad_alloc&) {
                return -50;
            }
            // Moved on after every pronunciation, so the word's list is already valid if a later
            // one fails.
            wordStart_[size_t(word) + 1] = uint32_t(wordBaseforms_.size());
            *found = true;
        }
        if (!*found) reportMissing(text);
    }
    // A word without text is reported but can't be added to missing.
    if (!*found && missing != nullptr && text != nullptr && missing->add(text) < 0) return -50;
    return 0;
}

// Replaces the word lists but keeps baseforms interned earlier, so their indexes stay valid over
// repeated calls.
int Ldfa::findBaseforms(const std::vector<const void*>& words, int32_t wordClassLabel, StringSet* missing) {
    try {
        wordBaseforms_.clear();
        wordStart_.assign(words.size() + 1, 0);
    } catch (const std::bad_alloc&) {
        return -50;
    }
    bool failed = false;
    // Words are looked up in order: each list ends where the next begins.
    for (size_t w = 0; w < words.size(); ++w) {
        // Closes the list as empty first, which is all that the word-class label and a word
        // without a pronunciation need.
        wordStart_[w + 1] = uint32_t(wordBaseforms_.size());
        if (int32_t(w) == wordClassLabel) continue;
        bool found = false;
        const int rc = lookUpWord(words[w], int32_t(w), missing, &found);
        if (rc != 0) {
            // The entries still at 0 would lie below the starts before them and give wrapped
            // lengths, so the remaining words get empty lists.
            std::fill(wordStart_.begin() + std::ptrdiff_t(w) + 1, wordStart_.end(), uint32_t(wordBaseforms_.size()));
            return rc;
        }
        // The loop goes on after a missing word, so that one call reports them all.
        failed = failed || !found;
    }
    if (failed) {
        clearWordLists();
        silence_ = period_ = -1;
        return -1;  // "Missing baseforms"; the caller reports the words
    }
    const Labeler* labeler = cloud_ != nullptr ? cloud_->labeler() : nullptr;
    if (labeler != nullptr) {
        // Interned like any other text, so a word pronounced as just this phone shares its index.
        silence_ = intern(std::u16string(1, char16_t(labeler->silencePhone() + 1)));
        period_ = intern(std::u16string(1, char16_t(labeler->periodPhone() + 1)));
        if (silence_ < 0 || period_ < 0) return -58;
    }
    return 0;
}

int Ldfa::findBaseforms(const Automaton& automaton, StringSet* missing) {
    std::vector<const void*> words;
    try {
        // An automaton without symbols gives an empty word list, which still succeeds and sets
        // silence and period when there is a labeler.
        if (const CfgGrammar* g = automaton.symbols(); g != nullptr)
            for (int i = 0; i < g->terminals.count(); ++i) words.push_back(g->terminals.get(i));
    } catch (const std::bad_alloc&) {
        return -50;
    }
    return findBaseforms(words, automaton.wordClassLabel, missing);
}

int Ldfa::adoptBaseforms(const std::vector<std::u16string>& baseforms,
                         const std::vector<std::vector<int32_t>>& wordLists, int32_t silence, int32_t period) {
    // All indexes are checked before anything is cleared, so a return of -3 leaves the object as
    // it was.
    const auto inRange = [&](int32_t i) { return i >= 0 && size_t(i) < baseforms.size(); };
    if ((silence != -1 && !inRange(silence)) || (period != -1 && !inRange(period))) return -3;
    for (const std::vector<int32_t>& list : wordLists)
        for (int32_t i : list)
            if (!inRange(i)) return -3;
    // Maps positions in baseforms to interned indexes. Texts A, B, A give 0, 1, 0, so a word list
    // holding 2 is stored as 0.
    std::vector<int32_t> index;
    try {
        texts_.clear();
        textStart_.assign(1, 0);
        textIndex_.clear();
        // Old units belong to the old indexes and would be taken for those of the new baseforms.
        units_.clear();
        unitStart_.assign(1, 0);
        for (const std::u16string& text : baseforms) {
            const int32_t i = intern(text);
            if (i < 0) return -58;
            index.push_back(i);
        }
        clearWordLists();
        wordStart_.reserve(wordLists.size() + 1);
        for (const std::vector<int32_t>& list : wordLists) {
            for (int32_t i : list) wordBaseforms_.push_back(index[size_t(i)]);
            wordStart_.push_back(uint32_t(wordBaseforms_.size()));
        }
    } catch (const std::bad_alloc&) {
        return -50;
    }
    silence_ = silence == -1 ? -1 : index[size_t(silence)];
    period_ = period == -1 ? -1 : index[size_t(period)];
    return 0;
}

LdfaRun<int32_t> Ldfa::wordBaseforms(int32_t word) const {
    if (word < 0 || word >= wordCount()) return {};
    const uint32_t from = wordStart_[size_t(word)];
    return {wordBaseforms_.data() + from, wordStart_[size_t(word) + 1] - from};
}

std::u16string_view Ldfa::baseform(int32_t index) const {
    if (index < 0 || index >= baseformCount()) return {};
    const uint32_t from = textStart_[size_t(index)];
    return std::u16string_view(texts_).substr(from, textStart_[size_t(index) + 1] - from);
}

LdfaRun<uint16_t> Ldfa::units(int32_t baseform) const {
    // The bound is what has been translated, not baseformCount, so a baseform interned since then
    // gives an empty run.
    if (baseform < 0 || size_t(baseform) + 1 >= unitStart_.size()) return {};
    const uint32_t from = unitStart_[size_t(baseform)];
    return {units_.data() + from, unitStart_[size_t(baseform) + 1] - from};
}

// Starts over from the first baseform on each call, so the units of earlier calls are replaced,
// not extended.
int Ldfa::translateBaseforms() {
    const size_t count = size_t(baseformCount());
    units_.clear();
    unitStart_.assign(1, 0);
    // On a failure the baseforms not reached translate to nothing.
    const auto close = [&] { unitStart_.resize(count + 1, uint32_t(units_.size())); };
    try {
        // Reserving every entry here means that neither close nor the push_back calls on
        // unitStart_ have to allocate later.
        unitStart_.reserve(count + 1);
        std::vector<uint8_t> phones;
        for (size_t b = 0; b < count; ++b) {
            const std::u16string_view text = baseform(int32_t(b));
            const size_t first = units_.size();
            if (phonetic()) {
                for (char16_t c : text) units_.push_back(uint16_t(c - 1));
            } else {
                if (cloud_ == nullptr || text.empty()) {
                    close();
                    return -43;
                }
                phones.clear();
                for (char16_t c : text) phones.push_back(uint8_t(c - 1));
                // Makes room for the most that is accepted, three units per phone, and cuts it to
                // what was written: 4 phones get 12 places, and 9 units give 3 back.
                units_.resize(first + 3 * phones.size());
                const int n = cloud_->translatePhones(phones.data(), int(phones.size()), units_.data() + first,
                                                      int(3 * phones.size()));
                if (n <= 0) {
                    unitStart_.push_back(uint32_t(units_.size()));
                    close();
                    SString text;
                    text.appendSbcs("Failed to translate baseform to leafemic baseform");
                    compilerReport(nullptr, 0, compilerReportText(text), __FILE__, __LINE__, 0);
                    return -43;
                }
                units_.resize(first + size_t(n));
            }
            unitStart_.push_back(uint32_t(units_.size()));
            // Reached by an empty text in phonetic mode; the other mode has refused it above.
            if (units_.size() == first) {
                close();
                return -43;
            }
        }
    } catch (const std::bad_alloc&) {
        // Drops everything, so no baseform is left with units that were only partly built.
        units_.clear();
        unitStart_.assign(1, 0);  // within its capacity
        return -50;
    }
    return 0;
}

int ldfaSortAndShare(std::vector<LdfaStateArc>& arcs, bool homophones, int32_t granularity, const CfgGrammar* symbols,
                     int32_t words) {
    // Light keys sorted (equal arrays keep their order), then the arcs
    // permuted in place: a word list's single state holds every word, so
    // neither a second copy of the arcs nor a merge buffer.
    struct Key {
        // Points into the unit array and not into the arc, so it stays valid while the arcs are
        // moved.
        const uint16_t* units;
        uint32_t size;
        uint32_t position;
    };
    std::vector<Key> keys(arcs.size());
    for (size_t k = 0; k < arcs.size(); ++k)
        keys[k] = {arcs[k].units.begin(), uint32_t(arcs[k].units.size()), uint32_t(k)};
    std::sort(keys.begin(), keys.end(), [](const Key& x, const Key& y) {
        const int c = unitsOrder({x.units, x.size}, {y.units, y.size});
        // std::sort may reorder equal elements; the position as a tie-break keeps their order, and
        // with it which arc leads a homophone group.
        return c != 0 ? c < 0 : x.position < y.position;
    });
    constexpr uint32_t kPlaced = UINT32_MAX;
    // Follows each cycle of the permutation with one arc held aside. For sorted positions 2, 0, 1,
    // arc 0 is held, arc 2 moves to slot 0, arc 1 to slot 2, and the held arc ends in slot 1.
    // Filled slots are marked so that no cycle is run twice.
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].position == kPlaced || keys[i].position == i) continue;
        LdfaStateArc held = std::move(arcs[i]);
        size_t j = i;
        while (keys[j].position != i) {
            const size_t from = keys[j].position;
            arcs[j] = std::move(arcs[from]);
            keys[j].position = kPlaced;
            j = from;
        }
        arcs[j] = std::move(held);
        keys[j].position = kPlaced;
    }
    // Swapping with an empty vector frees the keys now, before the homophone groups start to
    // allocate.
    std::vector<Key>().swap(keys);

    // One compacting pass: arcs folded into the current arc's homophone
    // group (or dropped as duplicates) leave no gap behind.
    const size_t step = granularity > 1 ? size_t(granularity) : 1;
    int dropped = 0;
    size_t current = 0;
    // Words of the current arc and of its group members without annotation,
    // filled on the first fold.
    std::unordered_set<int32_t> plainWords;
    bool wordsFilled = false;
    for (size_t i = 1; i < arcs.size(); ++i) {
        // The last arc kept so far. The vector isn't resized inside the loop, so both references
        // stay valid.
        LdfaStateArc& c = arcs[current];
        LdfaStateArc& next = arcs[i];
        const LdfaRun<uint16_t> a = c.units;
        const LdfaRun<uint16_t> b = next.units;
        size_t shared = commonPrefix(a, b);
        if (homophones && shared == a.size() && a.size() == b.size() && c.target == next.target) {
            // Built only when a fold happens, as most of its cost would be wasted on arcs without
            // homophones; it spares a scan of the group for every further member.
            if (!wordsFilled && c.annotation == -1) {
                plainWords.clear();
                plainWords.insert(c.word);
                for (const LdfaStateArc& member : c.homophones)
                    if (member.annotation == -1) plainWords.insert(member.word);
                wordsFilled = true;
            }
            // When the leading arc has an annotation, nothing is dropped and every equal arc joins
            // the group.
            if (c.annotation == -1 && plainWords.count(next.word) != 0) {
                const void* text = nullptr;
                if (symbols != nullptr)
                    text = c.word < words ? symbols->terminals.get(c.word) : symbols->externals.get(c.word - words);
                reportWord("Duplicate baseform for ", text, "", 0);
                ++dropped;
            } else {
                if (wordsFilled && next.annotation == -1) plainWords.insert(next.word);
                c.homophones.push_back(std::move(next));
            }
            continue;
        }
        // Leaves the arc at least one unit of its own when it equals the next one or is a prefix
        // of it. Five shared units out of five become 4, and granularity 3 cuts that to 3.
        if (shared == a.size() && shared > 0) --shared;
        c.shared = int32_t(shared - shared % step);
        ++current;
        wordsFilled = false;
        // Without folds the arc is already in place, and the test avoids moving it onto itself.
        if (current != i) arcs[current] = std::move(next);
    }
    // An empty vector has no current arc and would otherwise grow to one.
    if (!arcs.empty()) arcs.resize(current + 1);
    return dropped;
}

}  // namespace grammar
