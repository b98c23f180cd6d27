// Chooses the records of table E, the readings of symbols and special
// characters: the symbol readings of the rule program (its table of
// characters read aloud, by code page 1252 byte) and, for the characters
// it does not read, the dictionary's rows whose spelling is such a
// character.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "textanalysis/charutil.h"

namespace dic::lex {

// One entry of the rule program's table: the bytes that share a reading
// and the reading in the romaji of the analysis output.
struct RuleSymbolReading {
    std::string bytes;
    std::string romaji;
};

// The entries of the rule program's source text (lines of the form
// {"bytes", "reading"}, with C escapes); false with a message when it holds
// none or an entry is malformed.
bool parseRuleSymbolReadings(std::string_view source, std::vector<RuleSymbolReading>* out, std::string* error);

// The katakana and accent (the mora after which the pitch falls, 0 for
// none; of several words the first accent) of a romaji reading; false when
// it does not read back to the same romaji.
bool romajiToKatakana(std::string_view romaji, std::string* katakana, int* accent);

// Whether table E may hold a key: symbols, Greek letters and the circled
// numbers, but no punctuation, bracket or quotation mark (they mark the
// text's structure and are not read).
bool isTableEKey(const std::vector<SjisChar>& key);

struct SymbolRecord {
    std::vector<SjisChar> key;
    std::string pron;  // katakana
    int accent = 0;
    int wordClass = 0;
    uint8_t info0 = 0;
    uint8_t info1 = 0;
};

class SymbolTableBuilder {
public:
    // The readings of the rule program, with the code page's character of
    // each byte (a Unicode code point, 0 when it has none).
    void addRuleReadings(const std::vector<RuleSymbolReading>& readings, const std::vector<uint32_t>& codePage);
    // One dictionary row (the fields of the lexicon CSV).
    void addDictionaryRow(const std::vector<std::string>& fields);
    // The records in key order, the rule program's first for each key.
    std::vector<SymbolRecord> records() const;
    // The text of tablee.txt.
    std::string text() const;
    // Readings of the rule program for a key of table E that did not read
    // back (romaji), for the report.
    const std::vector<std::string>& unreadable() const { return unreadable_; }

private:
    struct Ranked {
        SymbolRecord record;
        int source = 0;  // 0 the rule program's own form, 1 its ASCII substitute, 2 the dictionary
        int cost = 0;
    };
    void offer(Ranked r);

    std::map<std::vector<SjisChar>, Ranked> best_;
    std::vector<std::string> unreadable_;
};

}  // namespace dic::lex
