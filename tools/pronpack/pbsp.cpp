/*
 * Reads a pbsp file line by line and splits each line into a spelling and its phones. readPbspLine
 * fetches one physical line, as bytes or UTF-16 units by mode; parsePbspLine then trims it, sets
 * its kind and fills in the parts. Bytes are widened to 16-bit units on the way in, so one set of
 * splitting code serves both forms, and pbspDisplay turns the units back into console text for
 * messages.
 */
#include "tools/pronpack/pbsp.h"

#include <cstring>

#include "platform/codepage.h"
#include "toolkit/ralstring.h"

namespace pronpack {

namespace {

bool isSpace(int mode, char16_t c) { return ralIsSpace(mode, c) != 0; }
bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string trimmed(int mode, const std::u16string& s) {
    size_t begin = 0, end = s.size();
    while (begin < end && isSpace(mode, s[begin])) ++begin;
    while (end > begin && isSpace(mode, s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

std::vector<std::u16string> splitBlanks(const std::u16string& s) {
    // Only spaces and tabs split, and a run of them counts once, so no empty name comes out.
    std::vector<std::u16string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isBlank(s[i])) ++i;
        size_t start = i;
        while (i < s.size() && !isBlank(s[i])) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

// The quoted form: the spelling runs to the last quote, "''" inside is one
// quote; one separator character follows, then white space, then phones.
void splitQuoted(int mode, PbspLine& out) {
    const std::u16string& t = out.text;
    size_t close = t.rfind(u'\'');
    // The caller has seen a quote at position 0, so rfind finds one; a result of 0 means that the
    // opening quote has no partner.
    if (close == 0) {
        out.kind = PbspKind::UnbalancedQuotes;
        return;
    }
    // For 'it''s' IH the last quote is at 6. The loop takes i, t and one quote, skips its twin at
    // 4, and takes s, giving it's; the phone string then starts at 8.
    for (size_t i = 1; i < close; ++i) {
        out.spelling += t[i];
        if (t[i] == u'\'' && i + 1 < close && t[i + 1] == u'\'') ++i;
    }
    size_t p = close + 1;
    if (p < t.size()) ++p;
    while (p < t.size() && isSpace(mode, t[p])) ++p;
    out.phoneString = t.substr(p);
}

// The line cat K AE T splits at its first blank, at 3, into cat and K AE T. A line without a blank
// has no phones and is a syntax error.
void splitPlain(int mode, PbspLine& out) {
    const std::u16string& t = out.text;
    size_t blank = 0;
    while (blank < t.size() && !isBlank(t[blank])) ++blank;
    if (blank == t.size()) {
        out.kind = PbspKind::Syntax;
        return;
    }
    out.spelling = t.substr(0, blank);
    size_t p = blank;
    while (p < t.size() && isSpace(mode, t[p])) ++p;
    out.phoneString = t.substr(p);
}

// Reads one character of the mode; false at the end of the file.
bool readUnit(int mode, FILE* file, char16_t& c) {
    if (mode == RAL_MODE_UTF16) return std::fread(&c, sizeof c, 1, file) == 1;
    int b = std::fgetc(file);
    if (b == EOF) return false;
    // Through unsigned char, byte 0xE9 becomes U+00E9; a signed char would give U+FFE9.
    c = static_cast<char16_t>(static_cast<unsigned char>(b));
    return true;
}

// After a full buffer: the rest of the physical line. True when it holds
// nothing but white space.
bool restIsBlank(int mode, FILE* file) {
    bool blank = true;
    char16_t c;
    // Reads on to the line feed even after a character that is not blank, so that the file is left
    // at the start of the next line.
    while (readUnit(mode, file, c) && c != u'\n')
        if (!isSpace(mode, c)) blank = false;
    return blank;
}

}  // namespace

PbspLine parsePbspLine(int mode, const std::u16string& line) {
    PbspLine out;
    out.text = trimmed(mode, line);
    const std::u16string& t = out.text;
    // kind is still Skip here, so empty lines and // comments return as such.
    if (t.empty() || (t.size() >= 2 && t[0] == u'/' && t[1] == u'/')) return out;
    out.kind = PbspKind::Entry;
    if (t[0] == u'\'')
        splitQuoted(mode, out);
    else
        splitPlain(mode, out);
    if (out.kind != PbspKind::Entry) return out;
    out.phones = splitBlanks(out.phoneString);
    // A quoted spelling with nothing after it has no phone string.
    if (out.phones.empty()) out.kind = PbspKind::Syntax;
    return out;
}

PbspRead readPbspLine(int mode, FILE* file, std::u16string& line) {
    line.clear();
    constexpr int kBuffer = PBSP_LINE_MAX + 1;
    if (mode == RAL_MODE_UTF16) {
        char16_t buffer[kBuffer];
        if (ralFgets(mode, buffer, kBuffer, file) == nullptr) return PbspRead::End;
        line.assign(buffer, ralWcsLen(buffer));
    } else {
        char buffer[kBuffer];
        if (ralFgets(mode, buffer, kBuffer, file) == nullptr) return PbspRead::End;
        size_t n = std::strlen(buffer);
        for (size_t i = 0; i < n; ++i) line += static_cast<char16_t>(static_cast<unsigned char>(buffer[i]));
    }
    if (!line.empty() && line.back() == u'\n') {
        line.pop_back();
        return PbspRead::Line;
    }
    if (line.size() < PBSP_LINE_MAX) return PbspRead::Line;  // the last line of the file
    // A line of exactly 999 characters fills the buffer before its line feed is read; restIsBlank
    // takes that line feed and the line is accepted.
    return restIsBlank(mode, file) ? PbspRead::Line : PbspRead::TooLong;
}

std::string pbspDisplay(int mode, const std::u16string& units) {
    if (mode == RAL_MODE_UTF16) {
        int page = ralGetCodePage();
        return pkUtf16ToCodePage(units.data(), units.size(), page > 0 ? static_cast<unsigned>(page) : 1252u);
    }
    std::string out;
    for (char16_t c : units) out += static_cast<char>(c);
    return out;
}

}  // namespace pronpack
