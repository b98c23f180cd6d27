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

const std::vector<int32_t> kNoBaseforms;
const std::u16string kNoText;
const std::vector<uint16_t> kNoUnits;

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
bool unitsBefore(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        const unsigned lowA = a[i] & 0xFFu, lowB = b[i] & 0xFFu;
        return lowA != lowB ? lowA < lowB : (a[i] >> 8) < (b[i] >> 8);
    }
    return a.size() < b.size();
}

size_t commonPrefix(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
}

}  // namespace

LdfaSettings ldfaNormalise(LdfaSettings settings) {
    if (settings.crossWordPenalty == -1) settings.crossWordPenalty = 10000;
    if (settings.rootPenalty == -1) settings.rootPenalty = 10000;
    if (settings.maxNodeLength == -1 || settings.maxNodeLength >= 256) settings.maxNodeLength = 255;
    return settings;
}

Ldfa::Ldfa(const LdfaSettings& settings, PoolCloud* cloud) : settings_(ldfaNormalise(settings)), cloud_(cloud) {}

int32_t Ldfa::intern(const std::u16string& text) {
    try {
        const auto [it, added] = baseformIndex_.emplace(text, int32_t(baseforms_.size()));
        if (added) {
            try {
                baseforms_.push_back(&it->first);
            } catch (const std::bad_alloc&) {
                baseformIndex_.erase(it);
                throw;
            }
        }
        return it->second;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int Ldfa::lookUpWord(const void* text, int32_t word, StringSet* missing, bool* found) {
    *found = false;
    if (text == nullptr || cloud_ == nullptr) {
        reportMissing(text);
    } else {
        uint16_t phones[POOL_MAX_PHONES];
        for (int32_t h = cloud_->findSpelling(compilerStringMode(), text); h >= 0;
             h = cloud_->findSpelling(compilerStringMode(), nullptr)) {
            const int n = cloud_->getBaseform(h, phones, POOL_MAX_PHONES, 0);
            if (n < 0) return -50;
            std::u16string units;
            for (int i = 0; i < n; ++i) units.push_back(char16_t(phones[i] + 1));
            const int32_t index = intern(units);
            if (index < 0) return -58;  // "Too many baseforms"
            try {
                wordLists_[size_t(word)].push_back(index);
            } catch (const std::bad_alloc&) {
                return -50;
            }
            *found = true;
        }
        if (!*found) reportMissing(text);
    }
    if (!*found && missing != nullptr && text != nullptr && missing->add(text) < 0) return -50;
    return 0;
}

int Ldfa::findBaseforms(const std::vector<const void*>& words, int32_t wordClassLabel, StringSet* missing) {
    try {
        wordLists_.assign(words.size(), {});
    } catch (const std::bad_alloc&) {
        return -50;
    }
    bool failed = false;
    for (size_t w = 0; w < words.size(); ++w) {
        if (int32_t(w) == wordClassLabel) continue;
        bool found = false;
        const int rc = lookUpWord(words[w], int32_t(w), missing, &found);
        if (rc != 0) return rc;
        failed = failed || !found;
    }
    if (failed) {
        wordLists_.clear();
        silence_ = period_ = -1;
        return -1;  // "Missing baseforms"; the caller reports the words
    }
    const Labeler* labeler = cloud_ != nullptr ? cloud_->labeler() : nullptr;
    if (labeler != nullptr) {
        silence_ = intern(std::u16string(1, char16_t(labeler->silencePhone() + 1)));
        period_ = intern(std::u16string(1, char16_t(labeler->periodPhone() + 1)));
        if (silence_ < 0 || period_ < 0) return -58;
    }
    return 0;
}

int Ldfa::findBaseforms(const Automaton& automaton, StringSet* missing) {
    std::vector<const void*> words;
    try {
        if (const CfgGrammar* g = automaton.symbols(); g != nullptr)
            for (int i = 0; i < g->terminals.count(); ++i) words.push_back(g->terminals.get(i));
    } catch (const std::bad_alloc&) {
        return -50;
    }
    return findBaseforms(words, automaton.wordClassLabel, missing);
}

int Ldfa::adoptBaseforms(const std::vector<std::u16string>& baseforms,
                         const std::vector<std::vector<int32_t>>& wordLists, int32_t silence, int32_t period) {
    const auto inRange = [&](int32_t i) { return i >= 0 && size_t(i) < baseforms.size(); };
    if ((silence != -1 && !inRange(silence)) || (period != -1 && !inRange(period))) return -3;
    for (const std::vector<int32_t>& list : wordLists)
        for (int32_t i : list)
            if (!inRange(i)) return -3;
    std::vector<int32_t> index;
    try {
        baseforms_.clear();
        baseformIndex_.clear();
        units_.clear();
        for (const std::u16string& text : baseforms) {
            const int32_t i = intern(text);
            if (i < 0) return -58;
            index.push_back(i);
        }
        wordLists_.assign(wordLists.size(), {});
        for (size_t w = 0; w < wordLists.size(); ++w)
            for (int32_t i : wordLists[w]) wordLists_[w].push_back(index[size_t(i)]);
    } catch (const std::bad_alloc&) {
        return -50;
    }
    silence_ = silence == -1 ? -1 : index[size_t(silence)];
    period_ = period == -1 ? -1 : index[size_t(period)];
    return 0;
}

const std::vector<int32_t>& Ldfa::wordBaseforms(int32_t word) const {
    if (word < 0 || size_t(word) >= wordLists_.size()) return kNoBaseforms;
    return wordLists_[size_t(word)];
}

const std::u16string& Ldfa::baseform(int32_t index) const {
    if (index < 0 || size_t(index) >= baseforms_.size()) return kNoText;
    return *baseforms_[size_t(index)];
}

const std::vector<uint16_t>& Ldfa::units(int32_t baseform) const {
    if (baseform < 0 || size_t(baseform) >= units_.size()) return kNoUnits;
    return units_[size_t(baseform)];
}

int Ldfa::translateBaseforms() {
    try {
        units_.assign(baseforms_.size(), {});
        for (size_t b = 0; b < baseforms_.size(); ++b) {
            const std::u16string& text = *baseforms_[b];
            std::vector<uint16_t>& out = units_[b];
            if (phonetic()) {
                for (char16_t c : text) out.push_back(uint16_t(c - 1));
            } else {
                if (cloud_ == nullptr || text.empty()) return -43;
                std::vector<uint8_t> phones;
                for (char16_t c : text) phones.push_back(uint8_t(c - 1));
                out.resize(3 * phones.size());
                const int n = cloud_->translatePhones(phones.data(), int(phones.size()), out.data(), int(out.size()));
                if (n <= 0) {
                    SString text;
                    text.appendSbcs("Failed to translate baseform to leafemic baseform");
                    compilerReport(nullptr, 0, compilerReportText(text), __FILE__, __LINE__, 0);
                    return -43;
                }
                out.resize(size_t(n));
            }
            if (out.empty()) return -43;
        }
    } catch (const std::bad_alloc&) {
        return -50;
    }
    return 0;
}

int ldfaSortAndShare(std::vector<LdfaStateArc>& arcs, bool homophones, int32_t granularity) {
    static const std::vector<uint16_t> none;
    auto unitsOf = [](const LdfaStateArc& arc) -> const std::vector<uint16_t>& {
        return arc.units != nullptr ? *arc.units : none;
    };
    // Sorted as light keys (units and position), then moved into place once.
    std::vector<std::pair<const std::vector<uint16_t>*, uint32_t>> keys;
    keys.reserve(arcs.size());
    for (size_t k = 0; k < arcs.size(); ++k) keys.push_back({&unitsOf(arcs[k]), uint32_t(k)});
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return unitsBefore(*a.first, *b.first); });
    std::vector<LdfaStateArc> sorted;
    sorted.reserve(arcs.size());
    for (const auto& key : keys) sorted.push_back(std::move(arcs[key.second]));
    arcs.swap(sorted);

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
        LdfaStateArc& c = arcs[current];
        LdfaStateArc& next = arcs[i];
        const std::vector<uint16_t>& a = unitsOf(c);
        const std::vector<uint16_t>& b = unitsOf(next);
        size_t shared = commonPrefix(a, b);
        if (homophones && shared == a.size() && a.size() == b.size() && c.target == next.target) {
            if (!wordsFilled && c.annotation == -1) {
                plainWords.clear();
                plainWords.insert(c.word);
                for (const LdfaStateArc& member : c.homophones)
                    if (member.annotation == -1) plainWords.insert(member.word);
                wordsFilled = true;
            }
            if (c.annotation == -1 && plainWords.count(next.word) != 0) {
                reportWord("Duplicate baseform for ", c.wordText, "", 0);
                ++dropped;
            } else {
                if (wordsFilled && next.annotation == -1) plainWords.insert(next.word);
                c.homophones.push_back(std::move(next));
            }
            continue;
        }
        if (shared == a.size() && shared > 0) --shared;
        c.shared = int32_t(shared - shared % step);
        ++current;
        wordsFilled = false;
        if (current != i) arcs[current] = std::move(next);
    }
    if (!arcs.empty()) arcs.resize(current + 1);
    return dropped;
}

}  // namespace grammar
