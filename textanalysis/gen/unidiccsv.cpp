/*
 * Reads the UniDic lexicon CSV row by row for a callback, and maps a counter's accent connection
 * type to how its accent joins a number. forEachUnidicRow passes each non-empty line through
 * splitUnidicLine, then to the callback, and stops at the first failure of either. One field
 * vector is reused for all rows, so a callback that keeps fields must copy them.
 */
#include "textanalysis/gen/unidiccsv.h"

namespace dic::lex {

CounterAccentJoin counterAccentJoin(std::string_view aConType) {
    // Only the first of several comma-separated types decides: "C3,C1" joins as C3.
    const std::string_view first = aConType.substr(0, aConType.find(','));
    if (first == "C2" || first == "C3") return CounterAccentJoin::kCounterFirstMora;
    if (first == "C4") return CounterAccentJoin::kUnaccented;
    return CounterAccentJoin::kNumberEnd;
}

bool splitUnidicLine(std::string_view line, std::vector<std::string>* fields, std::string* error) {
    fields->clear();
    size_t i = 0;
    for (;;) {
        std::string field;
        if (i < line.size() && line[i] == '"') {
            ++i;
            for (;;) {
                if (i >= line.size()) {
                    *error = "a quoted field is not closed";
                    return false;
                }
                if (line[i] == '"') {
                    // A doubled quote stands for one: "a""b" gives a"b.
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field.push_back(line[i++]);
            }
            if (i < line.size() && line[i] != ',') {
                *error = "text follows a closing quote";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ',') {
                if (line[i] == '"') {
                    *error = "a quote inside an unquoted field";
                    return false;
                }
                field.push_back(line[i++]);
            }
        }
        fields->push_back(std::move(field));
        // One field too many already settles the error, so the rest of an overlong line is not
        // split.
        if (fields->size() > static_cast<size_t>(kUnidicColumns)) break;
        if (i >= line.size()) break;
        // After a final comma i equals line.size(), and the next pass adds the empty last field:
        // "a," gives two.
        ++i;  // the comma
    }
    if (fields->size() != static_cast<size_t>(kUnidicColumns)) {
        *error = "expected " + std::to_string(kUnidicColumns) + " fields, found " +
                 (fields->size() > static_cast<size_t>(kUnidicColumns) ? std::string("more")
                                                                       : std::to_string(fields->size()));
        return false;
    }
    return true;
}

bool forEachUnidicRow(std::istream& csv,
                      const std::function<bool(const std::vector<std::string>& fields, std::string* error)>& row,
                      size_t* rows, std::string* error) {
    *rows = 0;
    std::string line;
    std::vector<std::string> fields;
    size_t number = 0;
    while (std::getline(csv, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::string message;
        // The callback runs only after a successful split, so it can index all kUnidicColumns
        // fields.
        if (!splitUnidicLine(line, &fields, &message) || !row(fields, &message)) {
            *error = "line " + std::to_string(number) + ": " + message;
            return false;
        }
        ++*rows;
    }
    // getline ends the loop at end of file and on a read error alike; bad() tells them apart.
    if (csv.bad()) {
        *error = "the CSV cannot be read";
        return false;
    }
    return true;
}

}  // namespace dic::lex
