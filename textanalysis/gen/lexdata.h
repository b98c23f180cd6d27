// The lexicon source text of textanalysis/data/: one word a line, read by
// the packer and written by the extractor.
//
// Word files (main.txt, lexb.txt, lexc.txt, tablee.txt, latin.txt):
//   key <TAB> pronunciation <TAB> accent <TAB> class <TAB> info0 <TAB> info1
// keys in UTF-8 (latin.txt: lower-case ASCII letters and apostrophes),
// pronunciations in katakana, accent and class decimal, info bytes as two
// hex digits. fold.txt: variant <TAB> standard. features.txt:
//   class <TAB> B0 <TAB> B1 <TAB> B2 <TAB> B3 <TAB> name
// Lines starting with '#' and empty lines are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textanalysis/charutil.h"

namespace dic::lex {

struct WordEntry {
    std::vector<SjisChar> key;
    std::vector<uint8_t> reading;  // mora codes
    uint8_t accent = 0;
    uint8_t wordClass = 0;
    uint8_t info0 = 0;
    uint8_t info1 = 0;
    int line = 0;  // source line, for messages
};

struct FoldPair {
    SjisChar variant = 0;
    SjisChar standard = 0;
};

struct FeatureRow {
    int wordClass = 0;
    uint8_t bytes[4] = {};
};

struct LexiconSource {
    std::vector<WordEntry> main;
    std::vector<WordEntry> lexiconB;
    std::vector<WordEntry> lexiconC;
    std::vector<WordEntry> tableE;
    std::vector<WordEntry> latin;
    std::vector<FoldPair> fold;
    std::vector<FeatureRow> features;
};

// UTF-8 to Shift-JIS characters of JIS X 0208 and the circled numbers ①
// to ⑳ (0x8740-0x8753); false for malformed UTF-8 or a character outside
// the set.
bool utf8ToSjis(std::string_view text, std::vector<SjisChar>* out);
bool codePointToSjis(uint32_t cp, SjisChar* out);
std::string sjisToUtf8(const std::vector<SjisChar>& chars);
// A katakana pronunciation as mora codes; false when it holds anything
// else or runs past 15 morae.
bool pronunciationToReading(std::string_view pron, std::vector<uint8_t>* out);

// One line of a word file; false with a message naming the fault.
bool parseWordLine(std::string_view line, bool latinKey, WordEntry* out, std::string* error);
bool parseFoldLine(std::string_view line, FoldPair* out, std::string* error);
bool parseFeatureLine(std::string_view line, FeatureRow* out, std::string* error);

// Reads the whole source from a folder; false with "file:line: message".
bool readLexiconSource(const std::string& folder, LexiconSource* out, std::string* error);

// The line a word file holds for the given fields.
std::string formatWordLine(std::string_view key, std::string_view pron, int accent, int wordClass, int info0,
                           int info1);

}  // namespace dic::lex
