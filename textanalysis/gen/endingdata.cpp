/*
 * Parses the tab-separated sources of the ending tables and the unit list, and turns them into
 * text or packed bytes again. readFile splits each line and hands the fields to a parser; in an
 * ending source the first field names the record kind and so picks the parser. A parser either
 * appends one finished record or returns false with a message, so a refused line adds nothing.
 * formatEndingSource writes the same record kinds that readEndingSource accepts, and packUnitTable
 * lays the units out as variable-length byte records.
 */
#include "textanalysis/gen/endingdata.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "textanalysis/gen/sourcetext.h"

namespace dic::lex {

namespace {

// Needs exactly two digits per byte: with N = 2, "0A1F" gives 10 and 31. A bad digit can leave the
// array partly filled, so callers use it only on success.
template <size_t N> bool hexRow(std::string_view text, std::array<uint8_t, N>* out) {
    if (text.size() != N * 2) return false;
    for (size_t i = 0; i < N; ++i) {
        int v = 0;
        if (!parseNumber(text.substr(i * 2, 2), 16, 255, &v)) return false;
        (*out)[i] = static_cast<uint8_t>(v);
    }
    return true;
}

// The leading zero is kept, so the text has exactly the N * 2 digits that hexRow demands.
template <size_t N> std::string hexText(const std::array<uint8_t, N>& row) {
    std::string out;
    char byte[3];
    for (uint8_t b : row) {
        std::snprintf(byte, sizeof byte, "%02X", b);
        out += byte;
    }
    return out;
}

// A numbered row must come next in its table.
template <size_t N>
bool appendRow(const std::vector<std::string_view>& f, std::vector<std::array<uint8_t, N>>* rows, std::string* error) {
    int n = 0;
    std::array<uint8_t, N> row{};
    if (f.size() != 3 || !parseNumber(f[1], 10, 255, &n) || !hexRow(f[2], &row)) {
        *error = "expected a row number and " + std::to_string(N * 2) + " hex digits";
        return false;
    }
    // Numbers in the text start at 1 while the vector starts at 0: with three rows stored only
    // number 4 is accepted, so a gap or a repeat is refused.
    if (n != static_cast<int>(rows->size()) + 1) {
        *error = "row " + std::to_string(n) + " out of order";
        return false;
    }
    rows->push_back(row);
    return true;
}

bool parseEnding(const std::vector<std::string_view>& f, EndingSource* out, std::string* error) {
    int table = 0, n = 0, accent = 0, phrase = 0, compat = 0, cost = 0;
    // The field count is tested first, which makes the later indexes valid. parseNumber is given
    // only an upper limit, so the table and the number are compared with 1 separately.
    if (f.size() != 10 || !parseNumber(f[1], 10, 2, &table) || table < 1 || !parseNumber(f[4], 10, 112, &n) || n < 1 ||
        !parseNumber(f[5], 10, 255, &accent) || !parseNumber(f[6], 10, 63, &phrase) ||
        !parseNumber(f[8], 10, 255, &compat) || !parseNumber(f[9], 10, 255, &cost)) {
        *error = "expected table, key, pronunciation, number 1-112, accent code, phrase row, flags and two masks";
        return false;
    }
    gen::EndingEntry e;
    if (!utf8ToSjis(f[2], &e.key) || e.key.empty() || !pronunciationToReading(f[3], &e.reading)) {
        *error = "the key is not JIS X 0208 text or the pronunciation not katakana";
        return false;
    }
    // Letters may come in any order, so "SC" and "CS" both set the two flags, and '-' sets
    // neither.
    for (char c : f[7]) {
        if (c == 'S') {
            e.standsAlone = true;
        } else if (c == 'C') {
            e.mayClose = true;
        } else if (c != '-') {
            *error = "flags are S, C or -";
            return false;
        }
    }
    // The limits checked above all fit in a byte, so these casts lose nothing.
    e.number = static_cast<uint8_t>(n);
    e.accentCode = static_cast<uint8_t>(accent);
    e.phraseRow = static_cast<uint8_t>(phrase);
    e.compatibilityMask = static_cast<uint8_t>(compat);
    e.costMask = static_cast<uint8_t>(cost);
    // Tables are numbered 1 and 2 in the text but 0 and 1 in the array.
    out->table[table - 1].push_back(std::move(e));
    return true;
}

bool parseClass(const std::vector<std::string_view>& f, EndingSource* out, std::string* error) {
    FeatureRow row;
    if (f.size() != 6 || !parseNumber(f[1], 10, kLastEndingClass, &row.wordClass) ||
        row.wordClass < kFirstEndingClass) {
        *error = "expected an ending class 128-179 and four hex bytes";
        return false;
    }
    for (int b = 0; b < 4; ++b) {
        int v = 0;
        // The length is tested as well as the value, so a byte below 16 must be written with its
        // leading zero, "0A" and not "A".
        if (f[2 + b].size() != 2 || !parseNumber(f[2 + b], 16, 255, &v)) {
            *error = "a feature byte is not two hex digits";
            return false;
        }
        row.bytes[b] = static_cast<uint8_t>(v);
    }
    // Class rows carry their own number and are kept in file order, with no test for gaps or
    // repeats, unlike the numbered tables.
    out->classes.push_back(row);
    return true;
}

// Adapts a field parser to the line reader: it splits at the tabs and drops the line number, which
// the parsers here do not use.
template <typename Parse> bool readFile(const std::string& path, std::string* error, Parse parse) {
    return readSourceLines(path, error, [&parse](std::string_view line, int, std::string* message) {
        return parse(splitTabs(line), message);
    });
}

}  // namespace

bool readEndingSource(const std::string& path, EndingSource* out, std::string* error) {
    *out = EndingSource();
    return readFile(path, error, [out](const std::vector<std::string_view>& f, std::string* e) {
        if (f[0] == "ending") return parseEnding(f, out, e);
        if (f[0] == "mask") return appendRow(f, &out->compatibility, e);
        if (f[0] == "cost") return appendRow(f, &out->cost, e);
        if (f[0] == "accent") return appendRow(f, &out->accentCodes, e);
        if (f[0] == "phrase") return appendRow(f, &out->phraseRows, e);
        if (f[0] == "class") return parseClass(f, out, e);
        *e = "unknown record kind";
        return false;
    });
}

bool readUnits(const std::string& path, std::vector<UnitEntry>* out, std::string* error) {
    out->clear();
    return readFile(path, error, [out](const std::vector<std::string_view>& f, std::string* e) {
        UnitEntry u;
        // The limit of 0xFFFF matches the two bytes that packUnitTable gives the number, and the
        // reading is held to kUnitMorae here as it is there.
        if (f.size() != 3 || !parseNumber(f[0], 10, 0xFFFF, &u.number) || !utf8ToSjis(f[1], &u.key) || u.key.empty() ||
            !pronunciationToReading(f[2], &u.reading) || u.reading.empty() || u.reading.size() > kUnitMorae) {
            *e = "expected a unit number, a JIS X 0208 key and a katakana reading of 1-9 morae";
            return false;
        }
        out->push_back(std::move(u));
        return true;
    });
}

// pron[t] must run parallel to source.table[t], with one text for each entry, because the entries
// hold the converted reading and the text form comes from the caller.
std::string formatEndingSource(const EndingSource& source, const std::vector<std::string> pron[2]) {
    std::string out;
    // Holds only numbers, flags and hex bytes, whose length is bounded; keys and pronunciations
    // can be longer and are appended to the string directly.
    char line[64];
    for (int t = 0; t < 2; ++t) {
        for (size_t i = 0; i < source.table[t].size(); ++i) {
            const gen::EndingEntry& e = source.table[t][i];
            std::string flags = std::string(e.standsAlone ? "S" : "") + (e.mayClose ? "C" : "");
            if (flags.empty()) flags = "-";
            out += "ending\t" + std::to_string(t + 1) + "\t" + sjisToUtf8(e.key) + "\t" + pron[t][i];
            std::snprintf(line, sizeof line, "\t%d\t%d\t%d\t%s\t%d\t%d\n", e.number, e.accentCode, e.phraseRow,
                          flags.c_str(), e.compatibilityMask, e.costMask);
            out += line;
        }
    }
    for (size_t i = 0; i < source.compatibility.size(); ++i) {
        out += "mask\t" + std::to_string(i + 1) + "\t" + hexText(source.compatibility[i]) + "\n";
    }
    for (size_t i = 0; i < source.cost.size(); ++i) {
        out += "cost\t" + std::to_string(i + 1) + "\t" + hexText(source.cost[i]) + "\n";
    }
    for (size_t i = 0; i < source.accentCodes.size(); ++i) {
        out += "accent\t" + std::to_string(i + 1) + "\t" + hexText(source.accentCodes[i]) + "\n";
    }
    for (size_t i = 0; i < source.phraseRows.size(); ++i) {
        out += "phrase\t" + std::to_string(i + 1) + "\t" + hexText(source.phraseRows[i]) + "\n";
    }
    for (const FeatureRow& r : source.classes) {
        std::snprintf(line, sizeof line, "class\t%d\t%02X\t%02X\t%02X\t%02X\n", r.wordClass, r.bytes[0], r.bytes[1],
                      r.bytes[2], r.bytes[3]);
        out += line;
    }
    return out;
}

std::vector<uint8_t> packUnitTable(std::vector<UnitEntry> units, std::string* error) {
    // Sorts the function's own copy by the first key character alone. Being stable, it keeps units
    // that share that character in the order given, so their order in the source carries over to
    // the table.
    std::stable_sort(units.begin(), units.end(),
                     [](const UnitEntry& a, const UnitEntry& b) { return a.key.front() < b.key.front(); });
    std::vector<uint8_t> out;
    for (const UnitEntry& u : units) {
        if (u.key.empty() || u.key.size() > 255 || u.reading.empty() || u.reading.size() > kUnitMorae) {
            *error = "units.txt: a unit key is empty or too long, or its reading is not 1-9 morae";
            // An empty list also yields an empty table but leaves error untouched, so only the
            // message tells the two apart.
            return {};
        }
        // Each record takes 4 + 2 * key length + reading length bytes, with the high byte first in
        // the number and in each character. Unit 300 starts with 01 2C, and with a two-character
        // key and three morae it takes 11 bytes. The key length counts characters, not bytes, so a
        // reader has to double it to reach the reading.
        out.push_back(static_cast<uint8_t>(u.number >> 8));
        out.push_back(static_cast<uint8_t>(u.number & 0xFF));
        out.push_back(static_cast<uint8_t>(u.key.size()));
        out.push_back(static_cast<uint8_t>(u.reading.size()));
        for (SjisChar c : u.key) {
            out.push_back(static_cast<uint8_t>(c >> 8));
            out.push_back(static_cast<uint8_t>(c & 0xFF));
        }
        out.insert(out.end(), u.reading.begin(), u.reading.end());
    }
    return out;
}

}  // namespace dic::lex
