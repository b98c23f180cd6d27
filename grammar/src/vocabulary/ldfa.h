// The leafeme automaton's pronunciation stage: every word of a grammar
// looked up in the pool cloud, its pronunciations interned as baseforms
// (one index per distinct phone sequence), and each baseform translated
// into the units the network is built from.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace grammar {

class Automaton;
class CfgGrammar;
class PoolCloud;
class SString;
class StringSet;

struct LdfaSettings {
    int32_t generationMode = 0;  // 0 leafemic, 2 FSG with pools, else phonetic
    int32_t homophones = 0;
    int32_t granularity = 1;
    int32_t option5 = 0;
    int32_t crossWordPenalty = 10000;
    int32_t enrollment = 0;
    int32_t runSharing = 1;
    int32_t rootPenalty = 10000;
    int32_t maxNodeLength = 255;
};

// -1 penalties read 10,000; a node length of -1 or 256 or more reads 255.
LdfaSettings ldfaNormalise(LdfaSettings settings);

// A read-only run of values inside one of the Ldfa's flat arrays (or a
// vector that outlives it); compares by content.
template <class T> class LdfaRun {
public:
    using value_type = T;
    using iterator = const T*;
    using const_iterator = const T*;
    LdfaRun() = default;
    LdfaRun(const T* data, size_t size) : data_(data), size_(uint32_t(size)) {}
    LdfaRun(const std::vector<T>& v) : data_(v.data()), size_(uint32_t(v.size())) {}  // NOLINT: a view of it
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](size_t k) const { return data_[k]; }
    const T& back() const { return data_[size_ - 1]; }
    std::vector<T> vector() const { return std::vector<T>(begin(), end()); }
    friend bool operator==(LdfaRun a, LdfaRun b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }
    friend bool operator==(LdfaRun a, const std::vector<T>& b) { return a == LdfaRun(b); }

private:
    const T* data_ = nullptr;
    uint32_t size_ = 0;
};

class Ldfa {
public:
    Ldfa(const LdfaSettings& settings, PoolCloud* cloud);

    const LdfaSettings& settings() const { return settings_; }
    bool phonetic() const { return settings_.generationMode != 0 && settings_.generationMode != 2; }

    // words[i] is the text of word label i in the compiler string mode
    // (null: a word without text); the word-class label (-1 none) is
    // skipped. Every word without a pronunciation is reported and added to
    // missing. 0, -1 when some word has none, -58 when a baseform cannot be
    // interned, -50 without memory.
    int findBaseforms(const std::vector<const void*>& words, int32_t wordClassLabel, StringSet* missing);
    // The same over the words of a finished automaton's grammar.
    int findBaseforms(const Automaton& automaton, StringSet* missing);

    // The baseform indexes of a word, in pool order (empty for an unknown
    // word or after a failed look-up).
    LdfaRun<int32_t> wordBaseforms(int32_t word) const;
    int32_t baseformCount() const { return int32_t(textStart_.size()) - 1; }
    // Phone + 1 per unit (16 bits, so phone 255 keeps its own value).
    std::u16string_view baseform(int32_t index) const;
    // Silence (labeler word 7) and "." (labeler word 8) baseforms, -1 unset.
    int32_t silenceBaseform() const { return silence_; }
    int32_t periodBaseform() const { return period_; }

    // Units of every baseform: phones in phonetic mode, else leafemes
    // through the bound labeler. 0, or -43 when a baseform yields no unit or
    // more than three per phone.
    int translateBaseforms();
    LdfaRun<uint16_t> units(int32_t baseform) const;

    // Takes baseforms that were looked up elsewhere (an FSG-with-pools
    // image): each text is phone + 1 per unit, interned in order so equal
    // texts share an index; wordLists[w] holds indexes into baseforms.
    // silence and period index baseforms (-1 none). 0, -3 for an index
    // outside baseforms, -58 when a text cannot be interned, -50 without
    // memory.
    int adoptBaseforms(const std::vector<std::u16string>& baseforms, const std::vector<std::vector<int32_t>>& wordLists,
                       int32_t silence, int32_t period);
    // Interns one more baseform (phone + 1 per unit), e.g. an extern
    // alternative; its index, or -1 when refused. Translate afterwards.
    int32_t addBaseform(const std::u16string& text) { return text.empty() ? -1 : intern(text); }
    int32_t wordCount() const { return int32_t(wordStart_.size()) - 1; }
    bool hasWordLists() const { return wordStart_.size() > 1; }

private:
    int32_t intern(std::u16string_view text);
    void growIndex();  // throws std::bad_alloc
    int lookUpWord(const void* text, int32_t word, StringSet* missing, bool* found);
    void clearWordLists();

    LdfaSettings settings_;
    PoolCloud* cloud_;
    // Flat arrays, one entry per baseform or word: a large word list keeps
    // no allocation per entry. Item i of a table spans start[i]..start[i+1].
    std::u16string texts_;
    std::vector<uint32_t> textStart_{0};
    // Open addressing over the texts: baseform + 1 per slot, 0 free.
    std::vector<int32_t> textIndex_;
    std::vector<int32_t> wordBaseforms_;
    std::vector<uint32_t> wordStart_{0};
    std::vector<uint16_t> units_;
    std::vector<uint32_t> unitStart_{0};
    int32_t silence_ = -1;
    int32_t period_ = -1;
};

// One arc leaving a state, seen through its unit array.
struct LdfaStateArc {
    int32_t word = 0;    // word index, or W + extern index
    int32_t tag = -1;    // tag index; an extern alternative's number
    int32_t weight = 0;  // Weight
    int32_t baseform = -1;
    int32_t target = 0;
    int32_t annotation = -1;  // -1 none
    LdfaRun<uint16_t> units;
    int32_t shared = 0;                    // units shared with the next arc
    std::vector<LdfaStateArc> homophones;  // further members of its group
};

// Orders a state's arcs by unit array (16-bit units compared byte-wise in
// little-endian order, a proper prefix first) and sets each arc's shared
// length, kept below its own length and cut to a multiple of granularity.
// With homophones on, an equal array to the same target joins the
// previous arc's group, or is dropped as a duplicate when the group holds
// the same word without annotation. The number of duplicates dropped.
// The report of a duplicate names its word from symbols (terminals, then
// externs from label `words` on); without symbols it names none.
int ldfaSortAndShare(std::vector<LdfaStateArc>& arcs, bool homophones, int32_t granularity,
                     const CfgGrammar* symbols = nullptr, int32_t words = 0);

}  // namespace grammar
