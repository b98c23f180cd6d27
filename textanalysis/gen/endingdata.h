// The ending and unit source text of textanalysis/data/, read by the packer
// and written by the extractor.
//
// endings.txt, one record a line, its kind first:
//   ending <TAB> table (1, 2) <TAB> key <TAB> pronunciation <TAB> number
//          <TAB> accent code <TAB> phrase row <TAB> flags (S stands alone,
//          C may close, - neither) <TAB> compatibility mask <TAB> cost mask
//   mask <TAB> n <TAB> 28 hex digits      (compatibility mask n)
//   cost <TAB> n <TAB> 28 hex digits      (cost mask n)
//   accent <TAB> n <TAB> 6 hex digits     (accent code n)
//   phrase <TAB> n <TAB> 12 hex digits    (phrase-feature row n)
//   class <TAB> class <TAB> B0 <TAB> B1 <TAB> B2 <TAB> B3 (hex)
// units.txt: unit number <TAB> key <TAB> pronunciation.
// Rows of a table are numbered from 1 and listed in order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "textanalysis/gen/endingpacker.h"
#include "textanalysis/gen/lexdata.h"
#include "textanalysis/inflection.h"

namespace dic::lex {

using MaskRow = std::array<uint8_t, kMaskBytes>;
using AccentRow = std::array<uint8_t, kAccentCodeBytes>;
using PhraseRow = std::array<uint8_t, kPhraseRowBytes>;

struct EndingSource {
    std::vector<gen::EndingEntry> table[2];
    std::vector<MaskRow> compatibility;
    std::vector<MaskRow> cost;
    std::vector<AccentRow> accentCodes;
    std::vector<PhraseRow> phraseRows;
    std::vector<FeatureRow> classes;  // the ending classes 128..179
};

struct UnitEntry {
    int number = 0;
    std::vector<SjisChar> key;
    std::vector<uint8_t> reading;  // mora codes, at most 9
};

inline constexpr int kUnitRecords = 519;
inline constexpr int kUnitMorae = 9;

// Parse a whole file; false with "file:line: message".
bool readEndingSource(const std::string& path, EndingSource* out, std::string* error);
bool readUnits(const std::string& path, std::vector<UnitEntry>* out, std::string* error);

// The text of endings.txt for a source; entries keep their pronunciation
// text in `pron` (parallel to source.table).
std::string formatEndingSource(const EndingSource& source, const std::vector<std::string> pron[2]);

// Unit records (16-bit number, key length, reading length, key characters,
// reading) in ascending first character; empty with *error when a record
// is malformed.
std::vector<uint8_t> packUnitTable(std::vector<UnitEntry> units, std::string* error);

}  // namespace dic::lex
