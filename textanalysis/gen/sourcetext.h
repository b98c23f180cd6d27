// Line reading shared by the lexicon and ending source readers: tab-separated
// fields, bounded numbers, and a loop over the lines that matter.
#pragma once

#include <charconv>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace dic::lex {

inline std::vector<std::string_view> splitFields(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t at = line.find(separator, start);
        fields.push_back(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return fields;
        start = at + 1;
    }
}

inline std::vector<std::string_view> splitTabs(std::string_view line) { return splitFields(line, '\t'); }

// A whole field as a signed number.
inline bool parseInt(std::string_view text, int* out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
    return ec == std::errc() && end == text.data() + text.size();
}

// A number in [0, max] written in `base`, at most eight digits.
inline bool parseNumber(std::string_view text, int base, int max, int* out) {
    if (text.empty() || text.size() > 8) return false;
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > max) return false;
    *out = value;
    return true;
}

// Calls parse(line, lineNumber, &message) for each line that is neither empty
// nor a '#' comment, a trailing CR removed. The first failure becomes
// "path:line: message" in *error.
template <typename Parse> bool readSourceLines(const std::string& path, std::string* error, Parse&& parse) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::string message;
        if (!parse(std::string_view(line), lineNumber, &message)) {
            *error = path + ":" + std::to_string(lineNumber) + ": " + message;
            return false;
        }
    }
    return true;
}

}  // namespace dic::lex
