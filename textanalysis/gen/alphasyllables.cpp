/*
 * Builds the syllable rule set, spells mora codes back in its romanisation, checks rule sets, and
 * lays them out either as C++ text or packed in memory. A code byte holds the row in its upper
 * five bits and the vowel in its lower three, while a rule's output writes the same pair as
 * digits. syllableRules and codesToMorae both take their row numbers from the order of kOnsets, so
 * moving an entry there changes both directions. writeRuleSet and PackedRuleSet share one layout:
 * strings joined end to end, with one more offset than there are rules.
 */
#include "textanalysis/gen/alphasyllables.h"

#include <algorithm>
#include <cstdio>

#include "textanalysis/alpharuleindex.h"

namespace dic::lex {

namespace {

constexpr int kRows = 30;
constexpr int kLongVowelRow = 30;
// Besides the five bare vowels at 0-4, this row holds Q at 5 and N at 6.
constexpr int kVowelRow = 31;
constexpr const char* kVowels = "aiueo";

// The consonant that set 1 writes for each romaji row 0..29.
constexpr const char* kOnsets[kRows] = {
    "k",  "ky", "s",  "sh", "t", "ch", "ts", "p", "py", "h", "hy", "f",  "n",  "ny", "m",
    "my", "r",  "ry", "y",  "w", "g",  "gy", "z", "j",  "d", "b",  "by", "ty", "fy", "dy",
};

// The romaji table's cells that hold no syllable (the full-width space).
bool emptyCell(int row, int vowel) {
    // The i and e cells listed here belong to onsets ending in y, which addSyllables sends to the
    // plain row before it asks. For its calls the test therefore drops the a and o cells of rows
    // 27-29, such as "tya".
    switch (row) {
    case 1:
    case 8:
    case 10:
    case 13:
    case 15:
    case 17:
    case 21:
    case 26: return vowel == 1 || vowel == 3;
    case 27:
    case 28:
    case 29: return vowel == 0 || vowel == 3 || vowel == 4;
    default: return false;
    }
}

// Always two row digits and one vowel digit for the rows used here: row 4 with vowel 2 gives
// "042".
std::string mora(int row, int vowel) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d%d", row, vowel);
    return text;
}

// An empty onset means the bare vowels; an onset missing from the table gives -1, which callers
// must test before using it as a row.
int rowOf(const std::string& onset) {
    for (int r = 0; r < kRows; ++r) {
        if (onset == kOnsets[r]) return r;
    }
    return onset.empty() ? kVowelRow : -1;
}

// Onset + vowel: a syllable with y before i or e is the plain i or e one.
void addSyllables(std::vector<AlphaRule>* rules, const std::string& onset, int row) {
    for (int v = 0; v < 5; ++v) {
        const std::string pattern = onset + kVowels[v];
        const bool yFront = onset.size() > 0 && onset.back() == 'y' && (v == 1 || v == 3);
        if (yFront) {
            // "kyi" loses its y and takes row 0 of "k", giving "001"; "yi" is left with an empty
            // onset and becomes the bare vowel "311". For "Ny" the remainder "N" is no onset, so
            // no rule is added for "Nyi" or "Nye".
            const int plain = rowOf(onset.substr(0, onset.size() - 1));
            if (plain >= 0) rules->push_back({pattern, mora(plain, v), "", 0, 0});
        } else if (row >= kRows || !emptyCell(row, v)) {
            rules->push_back({pattern, mora(row, v), "", 0, 0});
        }
    }
}

}  // namespace

std::vector<AlphaRule> syllableRules() {
    std::vector<AlphaRule> rules;
    rules.push_back({"%", "", "", 0, 0});
    for (int r = 0; r < kRows; ++r) addSyllables(&rules, kOnsets[r], r);
    addSyllables(&rules, "", kVowelRow);
    // "tsy" and "chy" share the row of "ch", so "tsya" and "chya" both give "050". Before i and e
    // they part again, because the y is dropped: "tsyi" gives "061" and "chyi" gives "051".
    addSyllables(&rules, "tsy", 5);
    addSyllables(&rules, "chy", 5);
    // Before a vowel, N is read as the onset n: "Na" gives "120", where the one-letter rule below
    // would give the separate mora "316".
    addSyllables(&rules, "N", 12);
    addSyllables(&rules, "Ny", 13);
    rules.push_back({"N", "316", "", 0, 0});
    rules.push_back({"Q", "315", "", 0, 0});
    rules.push_back({"-", "30$", "", 0, 0});
    // A consonant without a vowel still needs a whole mora, so each gets a fixed one: "k" gives
    // "002" (ku), "t" gives "044" (to), "ch" gives "051" (chi), and "n" gives the N mora "316".
    const std::pair<const char*, const char*> bare[] = {
        {"k", "002"}, {"g", "202"}, {"s", "022"}, {"z", "222"}, {"t", "044"}, {"ch", "051"},
        {"d", "244"}, {"j", "231"}, {"n", "316"}, {"h", "090"}, {"f", "112"}, {"p", "072"},
        {"b", "252"}, {"m", "142"}, {"y", "311"}, {"r", "162"}, {"w", "312"},
    };
    for (const auto& [pattern, output] : bare) rules.push_back({pattern, output, "", 0, 0});
    // Longer patterns must precede their own beginnings, such as "kya" before "k". The sort is
    // stable, so patterns of equal length keep the order in which they were added.
    std::stable_sort(rules.begin(), rules.end(),
                     [](const AlphaRule& a, const AlphaRule& b) { return a.pattern.size() > b.pattern.size(); });
    return rules;
}

bool codesToMorae(const std::vector<uint8_t>& codes, std::vector<std::string>* out) {
    out->clear();
    for (const uint8_t code : codes) {
        // Code 34 splits into row 4 and vowel 2 and comes out as "tu". Row 30 ignores the vowel
        // bits; in the other rows a vowel value outside the table makes the conversion fail, with
        // the morae before it left in out.
        const int row = code >> 3;
        const int vowel = code & 7;
        if (row == kLongVowelRow) {
            out->push_back("-");
        } else if (row == kVowelRow && vowel <= 4) {
            out->push_back(std::string(1, kVowels[vowel]));
        } else if (row == kVowelRow && vowel == 5) {
            out->push_back("Q");
        } else if (row == kVowelRow && vowel == 6) {
            out->push_back("N");
        } else if (row < kRows && vowel <= 4) {
            out->push_back(std::string(kOnsets[row]) + kVowels[vowel]);
        } else {
            return false;
        }
    }
    return true;
}

bool codesToSpelling(const std::vector<uint8_t>& codes, std::string* out) {
    std::vector<std::string> morae;
    // The conversion goes to a local list first, so a bad code leaves the caller's string as it
    // was.
    if (!codesToMorae(codes, &morae)) return false;
    out->clear();
    for (const std::string& m : morae) *out += m;
    return true;
}

// Collects faults over the whole set instead of stopping at the first, so one rule may add several
// messages; an empty result means that none of these checks failed.
std::vector<std::string> validateRules(const std::vector<AlphaRule>& rules) {
    std::vector<std::string> faults;
    size_t pools[3] = {};
    for (size_t k = 0; k < rules.size(); ++k) {
        const AlphaRule& r = rules[k];
        const std::string where = "rule " + std::to_string(k) + " (" + r.pattern + "): ";
        if (r.pattern.empty()) faults.push_back(where + "empty pattern");
        // Only '!' followed by more text marks a suffix rule; a lone "!" is checked as an ordinary
        // pattern.
        if (r.pattern.size() > 1 && r.pattern[0] == '!') {
            if (!r.rest.empty()) faults.push_back(where + "a suffix rule has no rest");
        } else if (r.rest.size() >= r.pattern.size() && !r.pattern.empty()) {
            // The rest has to be strictly shorter: for the pattern "ab" a rest of "b" passes,
            // while one of two characters is a fault.
            faults.push_back(where + "the rest is not shorter than the pattern");
        }
        if (r.rest.find('@') != std::string::npos && r.pattern.find('@') == std::string::npos) {
            faults.push_back(where + "'@' in the rest without one in the pattern");
        }
        if (r.priority < 0 || r.priority > 9 || r.mode < -1 || r.mode > 1) faults.push_back(where + "priority or mode");
        pools[0] += r.pattern.size();
        pools[1] += r.output.size();
        pools[2] += r.rest.size();
    }
    // The final offset equals the pool's size and is stored in 16 bits, so 65535 characters is the
    // largest pool that fits.
    for (const size_t size : pools) {
        if (size > 0xFFFF) faults.push_back("a string pool exceeds 16-bit offsets");
    }
    return faults;
}

namespace {

// Each non-empty field becomes its own string literal, tagged with its rule number, and C++ joins
// adjacent literals into one pool. If every field is empty, a single "" is written, since the
// array needs an initializer.
void writePool(std::ostream& out, const std::string& name, const std::vector<AlphaRule>& rules,
               std::string AlphaRule::*field) {
    out << "constexpr char k" << name << "[] =";
    bool any = false;
    for (size_t k = 0; k < rules.size(); ++k) {
        if ((rules[k].*field).empty()) continue;
        out << "\n    \"" << rules[k].*field << "\"  // " << k;
        any = true;
    }
    out << (any ? "\n    ;\n" : " \"\";\n");
}

template <typename Value>
void writeArray(std::ostream& out, const char* type, const std::string& name, const std::vector<Value>& values) {
    out << "constexpr " << type << " k" << name << "[" << values.size() << "] = {";
    for (size_t k = 0; k < values.size(); ++k) out << (k % 12 == 0 ? "\n    " : " ") << values[k] << ",";
    out << "\n};\n";
}

// Rule k's text runs from entry k up to entry k + 1. Field lengths 3, 0 and 1 give 0, 3, 3, 4, so
// an empty field shows as two equal neighbours.
std::vector<int> offsets(const std::vector<AlphaRule>& rules, std::string AlphaRule::*field) {
    std::vector<int> out{0};
    for (const AlphaRule& r : rules) out.push_back(out.back() + static_cast<int>((r.*field).size()));
    return out;
}

}  // namespace

void writeRuleSet(std::ostream& out, const std::string& name, const std::string& header,
                  const std::vector<AlphaRule>& rules) {
    out << header;
    out << "// " << rules.size() << " rules: pattern, output, rest, priority, mode\n";
    for (size_t k = 0; k < rules.size(); ++k) {
        const AlphaRule& r = rules[k];
        out << "// " << k << "\t" << r.pattern << "\t" << r.output << "\t" << r.rest << "\t" << r.priority << "\t"
            << r.mode << "\n";
    }
    writePool(out, name + "Patterns", rules, &AlphaRule::pattern);
    writePool(out, name + "Outputs", rules, &AlphaRule::output);
    writePool(out, name + "Rests", rules, &AlphaRule::rest);
    writeArray(out, "uint16_t", name + "PatternOffsets", offsets(rules, &AlphaRule::pattern));
    writeArray(out, "uint16_t", name + "OutputOffsets", offsets(rules, &AlphaRule::output));
    writeArray(out, "uint16_t", name + "RestOffsets", offsets(rules, &AlphaRule::rest));
    std::vector<int> priorities;
    std::vector<int> modes;
    for (const AlphaRule& r : rules) {
        priorities.push_back(r.priority);
        modes.push_back(r.mode);
    }
    writeArray(out, "int16_t", name + "Priorities", priorities);
    writeArray(out, "int16_t", name + "Modes", modes);
}

}  // namespace dic::lex

namespace dic::lex {

// set_ points into this object's own strings and vectors, so it is valid only as long as the
// object lives, and copying is disabled because a copied set_ would still point at the source's
// storage.
PackedRuleSet::PackedRuleSet(const std::vector<AlphaRule>& rules) {
    patternOffsets_.push_back(0);
    outputOffsets_.push_back(0);
    restOffsets_.push_back(0);
    for (const AlphaRule& r : rules) {
        patterns_ += r.pattern;
        outputs_ += r.output;
        rests_ += r.rest;
        patternOffsets_.push_back(static_cast<uint16_t>(patterns_.size()));
        outputOffsets_.push_back(static_cast<uint16_t>(outputs_.size()));
        restOffsets_.push_back(static_cast<uint16_t>(rests_.size()));
        priorities_.push_back(static_cast<int16_t>(r.priority));
        modes_.push_back(static_cast<int16_t>(r.mode));
    }
    // Taken only after the loop, since appending can move the buffers. The last value counts
    // offsets, one more than the rules.
    set_ = {patterns_.c_str(),      outputs_.c_str(),      rests_.c_str(),
            patternOffsets_.data(), outputOffsets_.data(), restOffsets_.data(),
            priorities_.data(),     modes_.data(),         static_cast<int>(patternOffsets_.size())};
    // Rule numbers in the index are 16-bit; a larger set is read without one.
    if (rules.size() > 0x10000) return;
    const int count = set_.rules();
    leadOffsets_.resize(kAlphaLeadBuckets + 1);
    // At least one element is allocated even when the index has no entries, so that data() points
    // at real storage.
    leadRules_.resize(std::max<size_t>(alphaIndexEntries(patterns_.c_str(), patternOffsets_.data(), count), 1));
    leadFollowing_.resize(leadRules_.size());
    // The index is written straight into these vectors, so they must have their final size before
    // this call and must not be resized afterwards.
    buildAlphaIndex(patterns_.c_str(), patternOffsets_.data(), count, leadOffsets_.data(), leadRules_.data(),
                    leadFollowing_.data());
    set_.leadOffsets = leadOffsets_.data();
    set_.leadRules = leadRules_.data();
    set_.leadFollowing = leadFollowing_.data();
}

}  // namespace dic::lex
