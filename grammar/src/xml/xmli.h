// Character classes of XML 1.0 and the decoding of an in-memory source text
// (single-byte code page or UTF-16) into classified code points with line
// and column counting.
#pragma once

#include <cstddef>
#include <cstdint>

namespace grammar {

// Kinds (low bits of a class word, or the whole word for the special ones).
inline constexpr uint32_t XK_OTHER = 0x0;
inline constexpr uint32_t XK_LETTER = 0x20;
inline constexpr uint32_t XK_DIGIT = 0x40;
inline constexpr uint32_t XK_COMBINING = 0x60;
inline constexpr uint32_t XK_WHITESPACE = 0x80;
inline constexpr uint32_t XK_SPACE = 0x81;
inline constexpr uint32_t XK_TAB = 0x82;
inline constexpr uint32_t XK_CR = 0x83;
inline constexpr uint32_t XK_LF = 0x84;
inline constexpr uint32_t XK_BANG = 0x101;
inline constexpr uint32_t XK_LT = 0x102;
inline constexpr uint32_t XK_EQ = 0x103;
inline constexpr uint32_t XK_GT = 0x104;
inline constexpr uint32_t XK_MINUS = 0x105;
inline constexpr uint32_t XK_PLUS = 0x106;
inline constexpr uint32_t XK_STAR = 0x107;
inline constexpr uint32_t XK_DOT = 0x108;
inline constexpr uint32_t XK_COMMA = 0x109;
inline constexpr uint32_t XK_COLON = 0x10A;
inline constexpr uint32_t XK_SEMICOLON = 0x10B;
inline constexpr uint32_t XK_QUESTION = 0x10C;
inline constexpr uint32_t XK_LBRACKET = 0x10D;
inline constexpr uint32_t XK_RBRACKET = 0x10E;
inline constexpr uint32_t XK_LPAREN = 0x10F;
inline constexpr uint32_t XK_RPAREN = 0x110;
inline constexpr uint32_t XK_PERCENT = 0x111;
inline constexpr uint32_t XK_AMP = 0x112;
inline constexpr uint32_t XK_QUOT = 0x113;
inline constexpr uint32_t XK_APOS = 0x114;
inline constexpr uint32_t XK_HASH = 0x115;
inline constexpr uint32_t XK_SLASH = 0x116;
inline constexpr uint32_t XK_UNDERSCORE = 0x117;
inline constexpr uint32_t XK_BAR = 0x118;
inline constexpr uint32_t XK_NON_XML = 0x10000;
inline constexpr uint32_t XK_END = 0x10001;
inline constexpr uint32_t XK_BOM = 0x10002;
inline constexpr uint32_t XK_FFFF = 0x10003;

// Flag bits of a class word.
inline constexpr uint32_t XC_NAME = 0x200;
inline constexpr uint32_t XC_NAME_START = 0x400;
inline constexpr uint32_t XC_VERSION = 0x800;
inline constexpr uint32_t XC_ENCODING = 0x1000;
inline constexpr uint32_t XC_HEX = 0x2000;
inline constexpr uint32_t XC_PUBID = 0x4000;
inline constexpr uint32_t XC_LATIN1 = 0x8000;
inline constexpr uint32_t XC_NON_XML = 0x10000;

// The class word of a code point.
uint32_t xmlCharClass(uint32_t c);
// The kind of a class word.
inline uint32_t xmlClassKind(uint32_t cls) { return (cls & XC_NON_XML) != 0 ? (cls & 0x17FFF) : (cls & 0x1FF); }
// True for the XML 1.0 production Char.
bool xmlIsLegalChar(uint32_t c);

// 128 code points for the bytes 0x80-0xFF of a single-byte code page.
struct XmlCodePageMap {
    uint16_t high[128];
};
// The built-in Windows-1252 map.
const XmlCodePageMap* xmlWindows1252Map();
// The byte that stands for code point c under map (null map: Latin-1);
// -1 when the code page has none.
int xmlByteOfCodePoint(const XmlCodePageMap* map, uint32_t c);

// Result of XmlInput::next for a character that is not an XML character.
inline constexpr int XML_ERR_NON_XML_CHAR = 2054;

class XmlInput {
public:
    // Skips a leading U+FEFF. In mode 1 the text is host-order 16-bit units
    // and an odd last byte is ignored.
    XmlInput(int mode, const void* text, size_t byteLength);

    // Delivers the look-ahead (whitespace as kind 128) and decodes the next
    // character; 2054 without moving when the look-ahead is no XML
    // character. At the end (or a code point 0) it keeps delivering
    // (0, XK_END, 0).
    int next(uint32_t* character, uint32_t* kind, uint32_t* cls);

    // Look-ahead character, kind (whitespace as 128), class word, position.
    uint32_t character() const { return character_; }
    uint32_t kind() const { return kind_; }
    uint32_t charClass() const { return class_; }
    const void* currentPosition() const { return start_ + current_; }
    const void* previousPosition() const { return start_ + previous_; }

    // Changes the code page map and decodes the look-ahead again with it.
    void setMap(const XmlCodePageMap* map);
    const XmlCodePageMap* map() const { return map_; }
    int mode() const { return mode_; }
    int line() const { return line_; }
    int column() const { return column_; }

private:
    void decode();

    const unsigned char* start_;
    int mode_;
    size_t length_;
    size_t next_ = 0;
    size_t current_ = 0;
    size_t previous_ = 0;
    uint32_t character_ = 0;
    uint32_t kind_ = XK_END;
    uint32_t class_ = 0;
    int line_ = 1;
    int column_ = 0;
    const XmlCodePageMap* map_ = nullptr;
};

}  // namespace grammar
