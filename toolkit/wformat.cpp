// UTF-16 formatting with flags, width and precision for console output.
// Numbers go through the single-byte formatter (their text is ASCII) and
// are widened; strings and characters are padded here.
#include "toolkit/wformat.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/codepage.h"
#include "syslayer/ralcodepage.h"
#include "toolkit/ralwcs.h"

namespace tk {

namespace {

enum class Length { None, Char, Short, Long, LongLong, LongDouble, Max, Size, Diff, Int64, Int32 };

// One parsed conversion. -1 in width or precision means "not given", which differs from 0: a
// precision of 0 cuts a string to nothing.
struct Conversion {
    std::string flags;
    int width = -1;
    int precision = -1;
    Length length = Length::None;
    char16_t letter = 0;
};

bool isFlag(char16_t c) { return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0'; }

// Moves f past the count. A '*' takes its value from the arguments and may be negative; digits
// cannot be.
int readCount(const char16_t*& f, va_list& args) {
    if (*f == u'*') {
        ++f;
        return va_arg(args, int);
    }
    int n = 0;
    while (*f >= u'0' && *f <= u'9') {
        // Stops growing once n reaches 100000, so n stays at 999999 or below and cannot overflow;
        // the remaining digits are still skipped.
        if (n < 100000) n = n * 10 + (*f - u'0');
        ++f;
    }
    return n;
}

// Longer prefixes are tried before the ones they begin with: "hh" before "h", "ll" before "l",
// "I64" and "I32" before "I". In the other order "%lld" would be read as "l" followed by an
// unknown letter 'l'.
Length readLength(const char16_t*& f) {
    auto at = [&f](const char16_t* s) {
        size_t n = ralWcsLen(s);
        if (ralWcsNCmp(f, s, n) != 0) return false;
        f += n;
        return true;
    };
    if (at(u"hh")) return Length::Char;
    if (at(u"h")) return Length::Short;
    if (at(u"ll") || at(u"q")) return Length::LongLong;
    if (at(u"l") || at(u"w")) return Length::Long;
    if (at(u"L")) return Length::LongDouble;
    if (at(u"j")) return Length::Max;
    if (at(u"z")) return Length::Size;
    if (at(u"t")) return Length::Diff;
    if (at(u"I64")) return Length::Int64;
    if (at(u"I32")) return Length::Int32;
    if (at(u"I")) return Length::Size;
    return Length::None;
}

// Parses flags, width, precision and length after the '%'.
Conversion readConversion(const char16_t*& f, va_list& args) {
    Conversion s;
    while (isFlag(*f)) s.flags.push_back(static_cast<char>(*f++));
    // The flags have been taken by now, so a leading zero is a flag and not part of the width:
    // "-08" gives the flags "-0" and width 8.
    if (*f == u'*' || (*f >= u'0' && *f <= u'9')) {
        s.width = readCount(f, args);
        // As in printf, a negative width from '*' means left alignment: -6 becomes the flag '-'
        // and width 6. INT32_MIN has no positive counterpart, so its width becomes 0.
        if (s.width < 0) {
            s.flags.push_back('-');
            s.width = s.width == INT32_MIN ? 0 : -s.width;
        }
    }
    if (*f == u'.') {
        ++f;
        // A '.' without digits means precision 0. A negative value from '*' stays negative and so
        // counts as not given.
        s.precision = readCount(f, args);
    }
    s.length = readLength(f);
    // f is left on the letter; toolFormatW steps over it. At the end of the format the letter is
    // 0.
    s.letter = *f;
    return s;
}

// Builds the single-byte format again from the parsed parts. Width and precision are written as
// digits even if they came from '*', so the value is the only argument snprintf needs. "%*I64d"
// with width 5 becomes "%5lld".
std::string narrowFormat(const Conversion& s, const char* length, char letter) {
    std::string out = "%" + s.flags;
    if (s.width >= 0) out += std::to_string(s.width);
    if (s.precision >= 0) {
        out += '.';
        out += std::to_string(s.precision);
    }
    out += length;
    out += letter;
    return out;
}

void appendAscii(std::u16string& out, const char* text) {
    // The cast keeps a byte above 0x7F from being sign-extended into a unit of the form 0xFFxx.
    for (; *text; ++text) out.push_back(static_cast<unsigned char>(*text));
}

// Formats twice: the first pass measures the length, the second writes into a buffer of that
// length plus the terminator. T has to be the type that length and letter stand for, as snprintf
// cannot check it.
template <typename T>
void appendNumber(std::u16string& out, const Conversion& s, const char* length, char letter, T value) {
    std::string fmt = narrowFormat(s, length, letter);
    int n = std::snprintf(nullptr, 0, fmt.c_str(), value);
    if (n < 0) return;
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), fmt.c_str(), value);
    appendAscii(out, text.c_str());
}

// The type read by va_arg has to match what the caller passed for that length; a wrong width would
// also misplace the arguments after it.
void appendInteger(std::u16string& out, const Conversion& s, char letter, va_list& args) {
    bool isSigned = letter == 'd' || letter == 'i';
    switch (s.length) {
    case Length::LongLong:
    case Length::Int64:
    case Length::Max:
        if (isSigned)
            appendNumber(out, s, "ll", letter, va_arg(args, long long));
        else
            appendNumber(out, s, "ll", letter, va_arg(args, unsigned long long));
        break;
    case Length::Long:
        if (isSigned)
            appendNumber(out, s, "l", letter, va_arg(args, long));
        else
            appendNumber(out, s, "l", letter, va_arg(args, unsigned long));
        break;
    // Read at pointer width, then widened to 64 bits, so the "ll" prefix fits whatever the size of
    // a pointer.
    case Length::Size:
    case Length::Diff:
        if (isSigned)
            appendNumber(out, s, "ll", letter, static_cast<long long>(va_arg(args, intptr_t)));
        else
            appendNumber(out, s, "ll", letter, static_cast<unsigned long long>(va_arg(args, uintptr_t)));
        break;
    // A short arrives as an int through the variadic call, so an int is read. The "h" prefix makes
    // snprintf reduce it: 65537 prints as 1.
    case Length::Short:
        if (isSigned)
            appendNumber(out, s, "h", letter, va_arg(args, int));
        else
            appendNumber(out, s, "h", letter, va_arg(args, unsigned));
        break;
    case Length::Char:
        if (isSigned)
            appendNumber(out, s, "hh", letter, va_arg(args, int));
        else
            appendNumber(out, s, "hh", letter, va_arg(args, unsigned));
        break;
    // Covers no length and I32, and also L, which has no meaning of its own for integers here.
    default:
        if (isSigned)
            appendNumber(out, s, "", letter, va_arg(args, int));
        else
            appendNumber(out, s, "", letter, va_arg(args, unsigned));
        break;
    }
}

// Pads text (already cut to the precision) to the width.
void appendPadded(std::u16string& out, const Conversion& s, const std::u16string& text) {
    // Width counts UTF-16 units. Padding is done with spaces even if the '0' flag is set: "%-6s"
    // with "ab" adds four spaces on the right.
    size_t width = s.width > 0 ? static_cast<size_t>(s.width) : 0;
    size_t pad = width > text.size() ? width - text.size() : 0;
    bool left = s.flags.find('-') != std::string::npos;
    if (!left) out.append(pad, u' ');
    out += text;
    if (left) out.append(pad, u' ');
}

std::u16string cut(std::u16string text, const Conversion& s) {
    if (s.precision >= 0 && text.size() > static_cast<size_t>(s.precision))
        text.resize(static_cast<size_t>(s.precision));
    return text;
}

std::u16string fromBytes(const char* text) {
    // strlen ends the input at the first zero byte, so a zero character needs separate handling in
    // appendChar. Page 0 is replaced by 1252.
    unsigned page = static_cast<unsigned>(ralGetCodePage());
    return pkCodePageToUtf16(text, std::strlen(text), page != 0 ? page : 1252);
}

void appendString(std::u16string& out, const Conversion& s, bool wide, va_list& args) {
    std::u16string text;
    if (wide) {
        const char16_t* w = va_arg(args, const char16_t*);
        if (w == nullptr) w = u"(null)";
        // Only the units the precision allows are read.
        size_t n = 0;
        while (w[n] != 0 && (s.precision < 0 || n < static_cast<size_t>(s.precision))) ++n;
        text.assign(w, n);
    } else {
        const char* b = va_arg(args, const char*);
        // Single-byte text is decoded in full and cut afterwards, so the precision counts UTF-16
        // units, not bytes, and a two-byte character is not split.
        text = fromBytes(b != nullptr ? b : "(null)");
    }
    appendPadded(out, s, cut(std::move(text), s));
}

void appendChar(std::u16string& out, const Conversion& s, bool wide, va_list& args) {
    int c = va_arg(args, int);
    std::u16string text;
    if (wide) {
        text.push_back(static_cast<char16_t>(c));
    } else {
        char b[2] = {static_cast<char>(c), 0};
        // A zero byte would look like an empty string to fromBytes, so it is passed on as one zero
        // unit.
        text = b[0] != 0 ? fromBytes(b) : std::u16string(1, u'\0');
    }
    // Width applies to a character, precision does not.
    appendPadded(out, s, text);
}

void appendFloat(std::u16string& out, const Conversion& s, char letter, va_list& args) {
    // L alone changes the type read; with l or no length the argument is a double, since a float
    // is promoted in a variadic call.
    if (s.length == Length::LongDouble)
        appendNumber(out, s, "L", letter, va_arg(args, long double));
    else
        appendNumber(out, s, "", letter, va_arg(args, double));
}

// One conversion; false when the letter is not known.
bool convert(std::u16string& out, const Conversion& s, va_list& args) {
    // In this UTF-16 formatter %s and %c are wide unless h is given, and %S and %C are single-byte
    // unless l or w is given. So "%S" takes a char string and "%ls" a UTF-16 one.
    bool narrowLength = s.length == Length::Short;
    bool wideLength = s.length == Length::Long;
    switch (s.letter) {
    case u'd':
    case u'i':
    case u'u':
    case u'o':
    case u'x':
    case u'X': appendInteger(out, s, static_cast<char>(s.letter), args); return true;
    case u'e':
    case u'E':
    case u'f':
    case u'F':
    case u'g':
    case u'G':
    case u'a':
    case u'A': appendFloat(out, s, static_cast<char>(s.letter), args); return true;
    case u's': appendString(out, s, !narrowLength, args); return true;
    case u'S': appendString(out, s, wideLength, args); return true;
    case u'c': appendChar(out, s, !narrowLength, args); return true;
    case u'C': appendChar(out, s, wideLength, args); return true;
    case u'p': {
        // Drops a length prefix, which has no meaning for a pointer, but keeps flags and width.
        Conversion p = s;
        p.length = Length::None;
        appendNumber(out, p, "", 'p', va_arg(args, void*));
        return true;
    }
    case u'%': out.push_back(u'%'); return true;
    default: return false;
    }
}

}  // namespace

void toolFormatW(std::u16string& out, const char16_t* format, va_list args) {
    if (format == nullptr) return;
    va_list ap;
    // The helpers take va_list by reference so that their reads move one common list forward. The
    // parameter cannot serve directly: where va_list is an array type, a parameter of it is a
    // pointer and does not bind to that reference. The caller's list is left where it was.
    va_copy(ap, args);
    for (const char16_t* f = format; *f;) {
        if (*f != u'%') {
            out.push_back(*f++);
            continue;
        }
        // Remembers the '%' so that an unknown conversion can be printed as written: "%5q" comes
        // out as "%5q". A '*' inside it has still used up its argument.
        const char16_t* start = f++;
        Conversion s = readConversion(f, ap);
        // The format ended within a conversion, so "50%" prints as it stands. f is on the
        // terminator, and stepping over it would carry the loop past the end of the format.
        if (s.letter == 0) {
            out.append(start, f);
            break;
        }
        ++f;
        if (!convert(out, s, ap)) out.append(start, f);
    }
    va_end(ap);
}

}  // namespace tk
