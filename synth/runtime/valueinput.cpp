/*
 * Reads key values as text from a logical file and turns them into filled token records.
 * plxReadValueText drives it: plxReadToken cuts one text out of the input through TokenReader,
 * keyFromText maps it to a number or symbol index, and plxFillRecord builds the record. Input is
 * taken one character at a time, and one read too far goes back with lfUnreadChar. The return of
 * plxReadToken tells why it stopped, where 0 ends the values and a line feed marks an empty line.
 */
#include "synth/runtime/valueinput.h"

#include <cstdlib>
#include <cstring>

#include "synth/runtime/errorreport.h"
#include "synth/runtime/logicalfile.h"

namespace plx {

namespace {

constexpr int kEnd = -1;
constexpr size_t kReportBuffer = 80;
constexpr size_t kReportLimit = 75;

int octalValue(int c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

int hexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int letterValue(int c) {
    switch (c) {
    case 'a': return 7;
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    default: return c;
    }
}

// Accumulates digits of one base, modulo 256; the first character that is
// no digit goes back to the line.
int readDigits(ProgramInstance* instance, uint8_t file, int value, int base, int (*digit)(int)) {
    // The number of digits is not limited: after a backslash, 101 gives 65, and 1012 gives 65 * 8
    // + 2 = 522, reduced to 10.
    for (;;) {
        const int c = lfReadChar(instance, file);
        if (c == kEnd) return value;
        const int d = digit(c);
        if (d < 0) {
            lfUnreadChar(instance, file);
            return value;
        }
        value = (value * base + d) & 0xFF;
    }
}

struct TokenReader {
    ProgramInstance* instance;
    uint8_t file;
    bool charMode;
    bool numeric;
    char open;
    char close;
    std::string* out;
    bool quoted = false;
    int last = 0;

    int lastStored() const { return last; }
    void store(int c) {
        out->push_back(static_cast<char>(c));
        last = c;
    }
    int read();
};

// Word mode ends a text at a blank, character mode after one character unless the key is numeric
// or a quote is open. From the line "ab cd" word mode first returns a blank with ab, then d with
// cd and the line feed put back. An escaped character is marked as not plain, so an escaped quote
// or blank is stored as text instead of acting as a delimiter.
int TokenReader::read() {
    for (;;) {
        int c = lfReadChar(instance, file);
        bool plain = true;
        if (c == '\\') {
            c = plxReadEscape(instance, file);
            plain = false;
        }
        const bool have = !out->empty();
        // The end of the input gives 0 even after some characters were stored, so a last word
        // needs a blank or line feed after it.
        if (c == kEnd || (plain && c == '\0')) return 0;
        if (plain && c == '\n') {
            // In character mode an open quote at the line end stands for the quote character
            // itself; in word mode it is an unterminated text.
            if (quoted) {
                if (!charMode) return 0;
                store(static_cast<unsigned char>(open));
                return lastStored();
            }
            if (!have) return '\n';
            lfUnreadChar(instance, file);
            return lastStored();
        }
        if (plain && c == static_cast<unsigned char>(open) && !quoted) {
            quoted = true;
            continue;
        }
        if (plain && quoted && (c == static_cast<unsigned char>(open) || c == static_cast<unsigned char>(close))) {
            if (c != static_cast<unsigned char>(close)) return 0;
            // An empty quote is a text of its own, which no value names.
            return have ? lastStored() : c;
        }
        if (plain && c == static_cast<unsigned char>(close)) return 0;
        if (plain && c == ' ' && !charMode && !quoted) {
            if (have) return ' ';
            continue;
        }
        store(c);
        if (charMode && !quoted && !numeric) return lastStored();
    }
}

bool keyFromText(const ProgramInstance* instance, int stream, const std::string& text, int32_t* key) {
    const FieldDesc& field = instance->streams[stream].fields[0];
    switch (field.kind) {
    case PLX_TAG_SHORT:
    case PLX_TAG_LONG: {
        if (plxIsIntegerText(text.c_str()) == 0) return false;
        // The text may be a lone sign, which converts to 0. A value too wide for a 16-bit key
        // keeps its low bits, so 70000 becomes 4464.
        const long long value = std::strtoll(text.c_str(), nullptr, 10);
        *key = field.kind == PLX_TAG_SHORT ? static_cast<int16_t>(value) : static_cast<int32_t>(value);
        return true;
    }
    case PLX_TAG_SYMBOL:
    case PLX_TAG_SYMBOL16:
        for (int i = 0; field.valueNames != nullptr && i < field.valueCount; ++i) {
            if (text == field.valueNames[i]) {
                *key = i;
                return true;
            }
        }
        return false;
    default: return false;
    }
}

}  // namespace

// Octal digits are tested before letters, and an unlisted character stands for itself, which is
// how a quote is escaped. An x without digits gives 0.
int plxReadEscape(ProgramInstance* instance, uint8_t file) {
    const int c = lfReadChar(instance, file);
    if (c == kEnd) return kEnd;
    if (octalValue(c) >= 0) return readDigits(instance, file, octalValue(c), 8, octalValue);
    if (c == 'x' || c == 'X') return readDigits(instance, file, 0, 16, hexValue);
    return letterValue(c);
}

int plxReadToken(ProgramInstance* instance, int stream, uint8_t file, std::string* out) {
    out->clear();
    if (stream < 0 || stream >= instance->streamCount) return 0;
    const StreamDesc& desc = instance->streams[stream];
    const int16_t keyKind = desc.fieldCount > 0 ? desc.fields[0].kind : static_cast<int16_t>(PLX_TAG_SYMBOL);
    const bool numeric = keyKind == PLX_TAG_SHORT || keyKind == PLX_TAG_LONG;
    TokenReader reader{instance, file, desc.textMode == 1, numeric, desc.openQuote, desc.closeQuote, out};
    return reader.read();
}

int plxIsIntegerText(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    if (*text != '-' && *text != '+' && (*text < '0' || *text > '9')) return 0;
    for (const char* p = text + 1; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return 0;
    }
    return 1;
}

int plxCheckTokenName(ProgramInstance* instance, uint8_t file, int stream, const char* text) {
    char escaped[kReportBuffer];
    plxEscapeChar(text, escaped, kReportLimit);
    plxReportError(instance, file, "PLEXIO", "\"%s\" is not a token name in stream \"%s\"", escaped,
                   plxStreamName(instance, stream));
    return plxInspector(instance, file, escaped) != 0 ? 1 : 0;
}

int plxReadValueText(ProgramInstance* instance, uint8_t file, const PlxOperand& record) {
    const int stream = record.kind;
    if (stream < 0 || stream >= instance->streamCount || instance->streams[stream].fieldCount <= 0) return 1;
    std::string text;
    int ended = 0;
    int32_t key = 0;
    for (;;) {
        ended = plxReadToken(instance, stream, file, &text);
        if (ended == 0 || lfStopRequested(instance) != 0) return 1;
        if (ended == '\n') continue;
        if (keyFromText(instance, stream, text, &key)) break;
        // A text that names no value is reported and skipped whether or not it
        // can be re-entered; only the end of the input ends the values.
        plxCheckTokenName(instance, file, stream, text.c_str());
    }
    // The key is passed as 32 bits whatever the field's kind; plxFillRecord converts it to the key
    // field's own.
    plxFillRecord(instance, stream, static_cast<unsigned char*>(record.address), plxValueOperand(&key, PLX_TAG_LONG));
    // A line feed right after the value is consumed with it, so the next call does not see an
    // empty line; any other character is put back.
    if (ended != '\n') {
        const int c = lfReadChar(instance, file);
        if (c != kEnd && c != '\n') lfUnreadChar(instance, file);
    }
    return 0;
}

}  // namespace plx
