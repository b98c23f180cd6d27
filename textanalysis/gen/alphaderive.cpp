/*
 * Turns dictionary loanwords into an ordered table of rules that read English letters as romanised
 * Japanese. Loanwords are gathered from the CSV, and a caller may set some aside before the rest
 * serve as training. Each training word is split into matching chunks of letters and output by an
 * aligner, whose pair probabilities are learned over the whole list. The chunks give letters a
 * plain reading, and longer patterns are then scored by how much they improve on it. Fixed rows go
 * in first, the best patterns fill the table up to the wanted size, and a last sort sets the
 * order.
 */
#include "textanalysis/gen/alphaderive.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "textanalysis/gen/lexdata.h"
#include "textanalysis/gen/unidiccsv.h"
#include "textanalysis/kanatable.h"

namespace dic::lex {

namespace {

constexpr size_t kMaxSpelling = 16;
constexpr int kMaxLetters = 2;  // letters per aligned chunk
constexpr int kMaxOutput = 4;   // romanisation characters per aligned chunk
constexpr int kIterations = 6;
constexpr double kAcrossWeight = 0.5;
constexpr float kMismatchPrior = 0.3f;

bool isEnglish(const std::string& s) {
    if (s.empty() || s.size() > kMaxSpelling) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Reads the leading digits only: "2,0" gives 2, while an empty field or one such as "*" gives -1,
// which collectLoanwords takes as a reason to skip the row.
int firstNumber(const std::string& field) {
    int value = 0;
    size_t k = 0;
    while (k < field.size() && field[k] >= '0' && field[k] <= '9') value = value * 10 + (field[k++] - '0');
    return k == 0 ? -1 : value;
}

}  // namespace

bool loanwordReading(const std::string& pron, std::vector<uint8_t>* out) {
    std::vector<SjisChar> chars;
    if (!utf8ToSjis(pron, &chars) || chars.empty()) return false;
    uint8_t codes[kAlphaMaxMorae];
    const int length = kanaToMorae(chars.data(), chars.size(), codes, sizeof codes);
    if (length <= 0) return false;
    out->assign(codes, codes + length);
    return true;
}

bool collectLoanwords(std::istream& csv, std::vector<Loanword>* out, std::string* error) {
    std::map<std::string, std::pair<int, Loanword>> best;  // spelling -> (cost, word)
    std::string line;
    std::vector<std::string> f;
    while (std::getline(csv, line)) {
        if (!splitUnidicLine(line, &f, error)) return false;
        if (f[kColGoshu] != "外") continue;
        const std::string& lemma = f[kColLemma];
        const size_t dash = lemma.rfind('-');
        if (dash == std::string::npos) continue;
        Loanword w;
        w.spelling = lemma.substr(dash + 1);
        w.pron = f[kColPron];
        w.accent = firstNumber(f[kColAType]);
        if (!isEnglish(w.spelling) || w.accent < 0 || !loanwordReading(w.pron, &w.reading)) continue;
        const int cost = std::stoi(f[kColCost]);
        auto it = best.find(w.spelling);
        // Equal costs go to the smaller pronunciation, so the choice between two different
        // readings does not depend on the order of the rows.
        if (it == best.end() || cost < it->second.first ||
            (cost == it->second.first && w.pron < it->second.second.pron)) {
            best[w.spelling] = {cost, w};
        }
    }
    out->clear();
    // The map hands the words over sorted by spelling, which holdOut needs for an even spread.
    for (auto& [spelling, entry] : best) out->push_back(entry.second);
    return true;
}

// Takes every step-th eligible word until count is reached. With 100 eligible words and a count of
// 30 the step is 3, so words 0, 3, 6 and so on up to 87 are held out and the rest train. With
// fewer eligible words than count the step is 1 and, given an empty *heldOut, all of them are held
// out. Both lists are appended to, and words already in *heldOut count towards the limit.
void holdOut(const std::vector<Loanword>& words, const std::set<std::string>& excluded, size_t count,
             std::vector<Loanword>* training, std::vector<Loanword>* heldOut) {
    size_t eligible = 0;
    for (const Loanword& w : words) eligible += excluded.count(w.spelling) == 0;
    const size_t step = count > 0 && eligible >= count ? eligible / count : 1;
    size_t seen = 0;
    for (const Loanword& w : words) {
        const bool pick = excluded.count(w.spelling) == 0 && seen++ % step == 0 && heldOut->size() < count;
        (pick ? heldOut : training)->push_back(w);
    }
}

std::vector<AlphaRule> givenSpellingRules() {
    return {
        {"!ness#", "!nesu", "", 1, 0},   {"!woman#", "!u-maN", "", 5, 0},
        {"!ship#", "!shiQpu", "", 5, 0}, {"%school", "suku*-ru", "", 1, 0},
        {"%pre@", "puri*", "@", 2, 0},   {"a@e#", "e-", "@e#", 7, 0},
        {"tion", "shoN", "", 8, -1},     {"ed#", "do", "", 3, -1},
        {"ing#", "iNgu", "", 3, -1},     {"ee", "i-", "", 5, 0},
        {"ph", "fu", "", 0, 0},          {"x", "kusu", "", 0, 0},
        {"W", "daburyu-", "", 9, 0},
    };
}

std::vector<AlphaRule> letterNameRules() {
    // The letter names as mora codes.
    static const std::vector<uint8_t> kNames[26] = {
        {251, 243},     {201, 241},      {25, 241},         {193, 241},      {249, 241},     {251, 90},  {185, 241},
        {251, 249, 41}, {248, 249},      {187, 243},        {3, 243},        {251, 130},     {251, 114}, {251, 98},
        {252, 244},     {57, 241},       {10, 242},         {248, 240, 130}, {251, 18},      {33, 241},  {146, 242},
        {202, 249},     {192, 202, 138}, {251, 253, 2, 18}, {152, 249},      {179, 253, 36},
    };
    std::vector<AlphaRule> rules;
    for (int k = 0; k < 26; ++k) {
        // The W entry stays in the table so that k still indexes the letters, but its rule comes
        // from givenSpellingRules; adding it here too would give the pattern two rows.
        if (k == 'W' - 'A') continue;
        std::string name;
        codesToSpelling(kNames[k], &name);
        rules.push_back({std::string(1, static_cast<char>('A' + k)), name, "", 9, 0});
    }
    return rules;
}

namespace {

// cut has one entry more than y has characters: cut[j] stands for the gap before y[j], and the
// last entry for the end of y.
struct Sample {
    std::string x;
    std::string y;
    std::vector<bool> cut;  // a chunk of y may begin or end here
};

// One possible chunk pair: a letters of x from i against b characters of y from j. As a is at
// least 1, following an arc always moves forward in x.
struct Arc {
    uint8_t i, a, j, b;
    int pair;
    float prior;
};

bool isVowelLetter(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// Letters and output of one kind (vowel or consonant first) align more
// readily; a silent chunk or a mismatch has to earn its place.
float chunkPrior(char letter, const std::string& output) {
    if (output.empty()) return kMismatchPrior;
    if (letter == 'y') return 1.0f;
    const char o = output[0];
    const bool vowelOut = isVowelLetter(o) || o == '-' || o == 'N' || o == 'Q';
    return isVowelLetter(letter) == vowelOut ? 1.0f : kMismatchPrior;
}

struct Chunk {
    std::string letters;
    std::string output;
};

// Samples are added first, then train is run, then best is asked. train sizes p_ to the pairs
// known at that moment, so a pair interned later would have no probability until the next
// training.
class Aligner {
public:
    void add(const Sample& s);
    void train();
    std::vector<Chunk> best(size_t sample) const;
    size_t size() const { return samples_.size(); }

private:
    int intern(const std::string& key);
    std::vector<Sample> samples_;
    std::vector<std::vector<Arc>> arcs_;
    std::unordered_map<std::string, int> ids_;
    std::vector<std::string> keys_;
    std::vector<double> p_;
};

int Aligner::intern(const std::string& key) {
    auto [it, inserted] = ids_.try_emplace(key, static_cast<int>(keys_.size()));
    if (inserted) keys_.push_back(key);
    return it->second;
}

void Aligner::add(const Sample& s) {
    std::vector<Arc> arcs;
    const int n = static_cast<int>(s.x.size());
    const int m = static_cast<int>(s.y.size());
    // The outer loop over i puts the arcs in order of their starting letter. Both the forward pass
    // in train and the search in best need that: a state is complete before an arc leaves it,
    // since every arc into it starts at a smaller i.
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= m; ++j) {
            if (!s.cut[j]) continue;
            for (int a = 1; a <= kMaxLetters && i + a <= n; ++a) {
                for (int b = 0; b <= kMaxOutput && j + b <= m; ++b) {
                    if (!s.cut[j + b]) continue;
                    const std::string output = s.y.substr(j, b);
                    const std::string key = s.x.substr(i, a) + '|' + output;
                    arcs.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(a), static_cast<uint8_t>(j),
                                    static_cast<uint8_t>(b), intern(key), chunkPrior(s.x[i], output)});
                }
            }
        }
    }
    samples_.push_back(s);
    arcs_.push_back(std::move(arcs));
}

// Expectation maximisation over every segmentation into chunk pairs.
void Aligner::train() {
    p_.assign(keys_.size(), 1.0 / static_cast<double>(keys_.size()));
    std::vector<double> alpha, beta, counts;
    for (int iteration = 0; iteration < kIterations; ++iteration) {
        counts.assign(keys_.size(), 0.0);
        for (size_t s = 0; s < samples_.size(); ++s) {
            // State (i, j), with i letters and j characters read, is stored at i * m1 + j; the
            // last state is the whole word against its whole reading.
            const int m1 = static_cast<int>(samples_[s].y.size()) + 1;
            const int states = (static_cast<int>(samples_[s].x.size()) + 1) * m1;
            alpha.assign(static_cast<size_t>(states), 0.0);
            beta.assign(static_cast<size_t>(states), 0.0);
            alpha[0] = 1.0;
            beta[static_cast<size_t>(states - 1)] = 1.0;
            for (const Arc& e : arcs_[s])
                alpha[(e.i + e.a) * m1 + e.j + e.b] += alpha[e.i * m1 + e.j] * p_[e.pair] * e.prior;
            // Walking the arcs backwards means beta of an arc's target is final before it is used.
            for (auto it = arcs_[s].rbegin(); it != arcs_[s].rend(); ++it) {
                beta[it->i * m1 + it->j] += p_[it->pair] * it->prior * beta[(it->i + it->a) * m1 + it->j + it->b];
            }
            const double total = alpha[static_cast<size_t>(states - 1)];
            // No segmentation reaches the end, for instance when two letters face more than eight
            // output characters (kMaxOutput allows 4 per chunk). The word adds nothing, and a
            // division by zero is avoided.
            if (total <= 0) continue;
            for (const Arc& e : arcs_[s]) {
                // Each arc earns the share of the word's total weight that runs through it, so a
                // word spreads its evidence over competing segmentations.
                counts[e.pair] +=
                    alpha[e.i * m1 + e.j] * p_[e.pair] * e.prior * beta[(e.i + e.a) * m1 + e.j + e.b] / total;
            }
        }
        double sum = 0;
        for (const double c : counts) sum += c;
        for (size_t k = 0; k < p_.size(); ++k) p_[k] = sum > 0 ? counts[k] / sum : 0;
    }
}

// Keeps the strongest route into each state and walks back from the end. An empty result means no
// route had a positive score.
std::vector<Chunk> Aligner::best(size_t s) const {
    const int m1 = static_cast<int>(samples_[s].y.size()) + 1;
    const int states = (static_cast<int>(samples_[s].x.size()) + 1) * m1;
    std::vector<double> score(static_cast<size_t>(states), -1.0);
    std::vector<const Arc*> back(static_cast<size_t>(states), nullptr);
    score[0] = 1.0;
    for (const Arc& e : arcs_[s]) {
        const double from = score[e.i * m1 + e.j];
        const int to = (e.i + e.a) * m1 + e.j + e.b;
        const double through = from * p_[e.pair] * e.prior;
        // Unreached states hold -1, and without the test on from such a state could pass on a
        // value like -0.2, which beats -1 and would look like a route.
        if (from >= 0 && through > score[to]) {
            score[to] = through;
            back[to] = &e;
        }
    }
    std::vector<Chunk> chunks;
    if (score[static_cast<size_t>(states - 1)] <= 0) return chunks;
    for (int at = states - 1; at != 0;) {
        const Arc* e = back[static_cast<size_t>(at)];
        chunks.push_back({samples_[s].x.substr(e->i, e->a), samples_[s].y.substr(e->j, e->b)});
        at = e->i * m1 + e->j;
    }
    std::reverse(chunks.begin(), chunks.end());
    return chunks;
}

bool makeSample(const Loanword& w, Sample* s) {
    std::vector<std::string> morae;
    if (!codesToMorae(w.reading, &morae)) return false;
    s->x = w.spelling;
    s->y.clear();
    s->cut.assign(1, true);
    for (const std::string& mora : morae) {
        for (size_t c = 0; c < mora.size(); ++c) {
            s->y += mora[c];
            // Between a consonant and its vowel, and after the mora.
            s->cut.push_back(c + 1 == mora.size() || (c + 2 == mora.size() && mora.size() > 1));
        }
    }
    return true;
}

// The pattern alone is not enough: "ca" may be two letters read together or a c with the a only
// looked at, and rest tells them apart.
struct Key {
    std::string pattern;
    std::string rest;
    bool operator<(const Key& o) const { return pattern != o.pattern ? pattern < o.pattern : rest < o.rest; }
};

using OutputCounts = std::map<std::string, int>;

// Only a higher count replaces the leader, so a tie goes to the output that sorts first; an empty
// map gives an empty string and a count of 0.
std::string majority(const OutputCounts& counts, int* count) {
    std::string best;
    *count = 0;
    for (const auto& [output, n] : counts) {
        if (n > *count) {
            best = output;
            *count = n;
        }
    }
    return best;
}

struct Candidate {
    AlphaRule rule;
    double score = 0;
};

// Chunk patterns of one aligned word: single chunks with and without the
// word's edges or the next letter, and runs of two and three chunks.
void countPatterns(const std::vector<Chunk>& chunks, std::map<Key, OutputCounts>* counts,
                   std::map<Key, OutputCounts>* defaults, const std::map<std::string, std::string>& plain) {
    const size_t n = chunks.size();
    for (size_t k = 0; k < n; ++k) {
        const bool first = k == 0;
        for (size_t len = 1; len <= 3 && k + len <= n; ++len) {
            std::string letters, output, fallback;
            for (size_t q = k; q < k + len; ++q) {
                letters += chunks[q].letters;
                output += chunks[q].output;
                for (const char c : chunks[q].letters) {
                    auto it = plain.find(std::string(1, c));
                    fallback += it != plain.end() ? it->second : std::string("?");
                }
            }
            const bool last = k + len == n;
            // For chunks c, a, t the first one counts as "c", "%c" and "ca" with rest "a"; all
            // three together count as "cat", "%cat" and "cat#", never with both marks at once.
            std::vector<Key> keys{{letters, ""}};
            if (first) keys.push_back({"%" + letters, ""});
            if (last) keys.push_back({letters + "#", ""});
            if (len == 1 && !last)
                keys.push_back({letters + chunks[k + 1].letters[0], std::string(1, chunks[k + 1].letters[0])});
            for (const Key& key : keys) {
                ++(*counts)[key][output];
                ++(*defaults)[key][fallback];
            }
        }
    }
}

}  // namespace

namespace {

// Every training word as its aligned chunks.
std::vector<std::vector<Chunk>> alignWords(const std::vector<Loanword>& training) {
    Aligner aligner;
    for (const Loanword& w : training) {
        Sample s;
        if (makeSample(w, &s)) aligner.add(s);
    }
    aligner.train();
    std::vector<std::vector<Chunk>> aligned;
    for (size_t s = 0; s < aligner.size(); ++s) {
        std::vector<Chunk> chunks = aligner.best(s);
        if (!chunks.empty()) aligned.push_back(std::move(chunks));
    }
    return aligned;
}

// The rows every set holds: the given ones, the letter names, the start
// mark and a plain rule for every single letter, so that no word is left
// unread.
std::vector<AlphaRule> fixedRows(const std::map<std::string, std::string>& plain, std::set<std::string>* taken) {
    std::vector<AlphaRule> rules = givenSpellingRules();
    for (const AlphaRule& r : letterNameRules()) rules.push_back(r);
    rules.push_back({"%", "", "", 0, 0});
    for (const AlphaRule& r : rules) taken->insert(r.pattern);
    for (char c = 'a'; c <= 'z'; ++c) {
        const std::string letter(1, c);
        // Letters with a given row keep it, as x does with "kusu"; one with no plain reading gets
        // an empty output and is silent.
        if (taken->count(letter)) continue;
        auto it = plain.find(letter);
        rules.push_back({letter, it != plain.end() ? it->second : std::string(), "", 0, 0});
        taken->insert(letter);
    }
    return rules;
}

// Each pattern's majority reading, scored by what it gains over the shorter
// rules less the places where it stands across chunks (there it would read
// wrongly); the best first.
std::vector<Candidate> scoredPatterns(const std::vector<Loanword>& training, const std::map<Key, OutputCounts>& counts,
                                      const std::map<Key, OutputCounts>& defaults, const std::set<std::string>& taken) {
    std::map<std::string, int> occurrences;
    for (const Loanword& w : training) {
        const std::string text = "%" + w.spelling + "#";
        for (size_t k = 0; k < text.size(); ++k) {
            // Eight characters cover any key: three chunks of two letters plus one edge mark make
            // seven.
            for (size_t len = 1; len <= 8 && k + len <= text.size(); ++len) ++occurrences[text.substr(k, len)];
        }
    }
    std::vector<Candidate> candidates;
    for (const auto& [key, outputs] : counts) {
        if (taken.count(key.pattern)) continue;
        int hits = 0;
        const std::string output = majority(outputs, &hits);
        int same = 0;
        const auto d = defaults.find(key);
        if (d != defaults.end()) {
            auto it = d->second.find(output);
            if (it != d->second.end()) same = it->second;
        }
        int instances = 0;
        for (const auto& [o, n] : outputs) instances += n;
        const auto o = occurrences.find(key.pattern);
        const int across = o != occurrences.end() ? std::max(0, o->second - instances) : 0;
        // With 12 instances, 10 of them read as the majority output, 4 already right letter by
        // letter and 16 occurrences in the training text, across is 4 and the score is 10 - 4 - 2
        // = 4.
        const double score = hits - same - kAcrossWeight * across;
        if (score >= 1) candidates.push_back({{key.pattern, output, key.rest, 0, 0}, score});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    return candidates;
}

}  // namespace

std::vector<AlphaRule> spellingRules(const std::vector<Loanword>& training, size_t total) {
    const std::vector<std::vector<Chunk>> aligned = alignWords(training);
    // The plain reading of every chunk first, then the patterns against it.
    std::map<std::string, OutputCounts> chunkCounts;
    for (const auto& chunks : aligned) {
        for (const Chunk& c : chunks) ++chunkCounts[c.letters][c.output];
    }
    std::map<std::string, std::string> plain;
    for (const auto& [letters, counts] : chunkCounts) {
        int n = 0;
        plain[letters] = majority(counts, &n);
    }
    std::map<Key, OutputCounts> counts, defaults;
    for (const auto& chunks : aligned) countPatterns(chunks, &counts, &defaults, plain);

    std::set<std::string> taken;
    const std::vector<AlphaRule> rules = fixedRows(plain, &taken);
    std::vector<Candidate> ordered;
    // Scores just under a billion keep the fixed rows ahead of mined patterns of the same rank and
    // in their given order.
    for (size_t k = 0; k < rules.size(); ++k) ordered.push_back({rules[k], 1e9 - static_cast<double>(k)});
    for (const Candidate& c : scoredPatterns(training, counts, defaults, taken)) {
        // total limits the mined patterns only; the fixed rows are all in by now and stay whatever
        // total is.
        if (ordered.size() >= total) break;
        ordered.push_back(c);
    }
    // Suffix rules first, then the longer patterns; within a length the
    // stronger rule first.
    auto rank = [](const AlphaRule& r) {
        // "!ness#" ranks 100, above any pattern length in use; "ed#" ranks 3, as edge marks and
        // looked-at letters count towards the length.
        return r.pattern.size() > 1 && r.pattern[0] == '!' ? 100 : static_cast<int>(r.pattern.size());
    };
    std::stable_sort(ordered.begin(), ordered.end(), [&](const Candidate& a, const Candidate& b) {
        if (rank(a.rule) != rank(b.rule)) return rank(a.rule) > rank(b.rule);
        return a.score > b.score;
    });
    std::vector<AlphaRule> out;
    for (const Candidate& c : ordered) out.push_back(c.rule);
    return out;
}

}  // namespace dic::lex
