// The pbsp source of a pronunciation pool: one spelling and its phone
// string a line, "//" comments, quoted spellings with "''" for a quote.
// Lines are held as 16-bit units: UTF-16 in mode 1, bytes otherwise.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pronpack {

// Characters a pbsp line may hold (bytes, or UTF-16 units in mode 1).
inline constexpr size_t PBSP_LINE_MAX = 999;

enum class PbspKind { Skip, Entry, UnbalancedQuotes, Syntax };

struct PbspLine {
    PbspKind kind = PbspKind::Skip;
    std::u16string text;  // the line, trimmed
    std::u16string spelling;
    std::u16string phoneString;
    std::vector<std::u16string> phones;  // the phone string split at blanks and tabs
};

// Splits one line (without or with its line feed) in a string mode.
PbspLine parsePbspLine(int mode, const std::u16string& line);

enum class PbspRead { Line, End, TooLong };

// Reads the next line of the file in the mode, without its line feed. A
// line of more than PBSP_LINE_MAX characters (trailing white space not
// counted) gives TooLong, with its first PBSP_LINE_MAX characters in line.
PbspRead readPbspLine(int mode, FILE* file, std::u16string& line);

// Units of a mode string as console text (mode 1 through the selected code
// page).
std::string pbspDisplay(int mode, const std::u16string& units);

}  // namespace pronpack
