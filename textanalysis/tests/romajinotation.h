// Test helper: reads the tagged romaji notation back into morae, words and
// coverage counts, refusing anything the formatter may not write.
#pragma once

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "textanalysis/romajiformat.h"

namespace dic::test {

struct RomajiWord {
    std::vector<std::string> morae;  // syllables, "-" for a long vowel, "Q", "N"
    int apostrophes = 0;
};

// Every syllable the romaji table writes.
inline const std::set<std::string>& romajiSyllables() {
    static const std::set<std::string> syllables = [] {
        std::set<std::string> s;
        for (int code = 0; code < 256; ++code) {
            if ((code >> 3) == 30 || code >= 253) continue;
            std::string text;
            romanizeMora(static_cast<uint8_t>(code), text);
            if (!text.empty()) s.insert(text);
        }
        return s;
    }();
    return syllables;
}

inline bool isRomajiVowel(char c) { return std::strchr("aiueoAIUEO", c) != nullptr && c != '\0'; }

// Romaji of the table into morae; false for anything else.
inline bool parseRomaji(std::string_view text, RomajiWord* out) {
    const std::set<std::string>& syllables = romajiSyllables();
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\'') {
            ++out->apostrophes;
            ++i;
            continue;
        }
        if (c == 'N' || c == 'Q') {
            out->morae.emplace_back(1, c);
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == c && std::isalpha(static_cast<unsigned char>(c)) &&
            !isRomajiVowel(c)) {
            out->morae.emplace_back("Q");  // a geminate written as the doubled consonant
            ++i;
            continue;
        }
        bool found = false;
        for (size_t length = 1; length <= 3 && i + length <= text.size() && !found; ++length) {
            std::string syllable(text.substr(i, length));
            const char last = syllable.back();
            const bool longVowel = std::strchr("AIUEO", last) != nullptr;
            if (longVowel) syllable.back() = static_cast<char>(std::tolower(static_cast<unsigned char>(last)));
            if (syllables.count(syllable) == 0) continue;
            out->morae.push_back(syllable);
            if (longVowel) out->morae.emplace_back("-");
            i += length;
            found = true;
        }
        if (!found) return false;
    }
    return true;
}

// One `g word: the characters it covers and its morae.
struct CoveredWord {
    int count = 0;
    std::vector<std::string> morae;
};

struct RomajiSentence {
    std::vector<std::string> morae;
    int coverage = 0;  // sum of the coverage counts
    int words = 0;
    std::vector<CoveredWord> covered;  // the words in order
};

// Parses one or more outputs of the module: commands, words of the table
// with at most one apostrophe each, punctuation, marks and escaped tags.
inline bool parseSentence(std::string_view text, RomajiSentence* out, std::string* problem) {
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        size_t end = text.find(' ', i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view token = text.substr(i, end - i);
        i = end;
        for (char c : token) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                *problem = "a byte outside ASCII in " + std::string(token);
                return false;
            }
        }
        if (token.size() == 3 && token.substr(0, 2) == "`i" && token[2] >= '0' && token[2] <= '5') continue;
        if (token == "`ui" || token.substr(0, 2) == "\\\\") continue;
        while (!token.empty() && std::strchr(",.?!", token.back()) != nullptr) token.remove_suffix(1);
        if (token.empty()) continue;
        if (token.substr(0, 2) != "`g") {
            *problem = "unknown element " + std::string(token);
            return false;
        }
        const size_t underscore = token.find('_');
        if (underscore == std::string_view::npos || underscore == 2) {
            *problem = "coverage without count " + std::string(token);
            return false;
        }
        int count = 0;
        for (size_t k = 2; k < underscore; ++k) {
            if (!std::isdigit(static_cast<unsigned char>(token[k]))) {
                *problem = "bad count in " + std::string(token);
                return false;
            }
            count = count * 10 + (token[k] - '0');
        }
        RomajiWord word;
        if (!parseRomaji(token.substr(underscore + 1), &word) || word.apostrophes > 1) {
            *problem = "bad romaji in " + std::string(token);
            return false;
        }
        out->coverage += count;
        out->words += 1;
        out->morae.insert(out->morae.end(), word.morae.begin(), word.morae.end());
        out->covered.push_back({count, word.morae});
    }
    return true;
}

}  // namespace dic::test
