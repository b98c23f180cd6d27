/*
 * Classifies characters and feeds source text to a reader one code point at a time. A table built
 * once holds a full class word for code points below 256 and two packed bits for the rest of the
 * 16-bit range; xmlCharClass turns either form into a class word. XmlInput keeps one decoded
 * character ahead: decode() fills the look-ahead from the current offset, and next() hands it out,
 * moves on, decodes again and updates line and column. The code page map changes how bytes from
 * 0x80 up are read.
 */
#include "grammar/src/xml/xmli.h"

#include <cstring>

#include "grammar/src/xml/xmlchardata.h"

namespace grammar {

namespace {

constexpr uint32_t kLatinSize = 256;
constexpr uint32_t kWideSize = 0x10000 - 256;

struct CharTable {
    uint32_t words[kLatinSize];
    uint8_t bits[kWideSize / 4];  // two bits per code point from 256 on
};

// Four code points share a byte. For c = 0x105, i is 5, so the value goes into byte 1 at shift 2.
// The old two bits are cleared first, so a later call replaces an earlier class instead of merging
// with it.
void setWide(CharTable& t, uint32_t c, uint8_t v) {
    uint32_t i = c - kLatinSize;
    uint8_t& b = t.bits[i / 4];
    unsigned shift = (i % 4) * 2;
    b = static_cast<uint8_t>((b & ~(3u << shift)) | (v << shift));
}

// Both ends of a range are included. Below 256 kinds are ORed in, so a character may belong to one
// kind only: 0x20 | 0x40 would read as 0x60, which is XK_COMBINING.
void markRanges(CharTable& t, const XmlCharRange* ranges, int count, uint32_t kind, uint8_t wide) {
    for (int r = 0; r < count; ++r) {
        for (uint32_t c = ranges[r].low; c <= ranges[r].high; ++c) {
            if (c < kLatinSize)
                t.words[c] |= kind;
            else
                setWide(t, c, wide);
        }
    }
}

void markSet(CharTable& t, const char* chars, uint32_t flag) {
    for (const char* p = chars; *p != 0; ++p) t.words[static_cast<unsigned char>(*p)] |= flag;
}

void markAlnum(CharTable& t, uint32_t flag) {
    for (uint32_t c = '0'; c <= '9'; ++c) t.words[c] |= flag;
    for (uint32_t c = 'a'; c <= 'z'; ++c) t.words[c] |= flag;
    for (uint32_t c = 'A'; c <= 'Z'; ++c) t.words[c] |= flag;
}

void buildTable(CharTable& t) {
    std::memset(&t, 0, sizeof t);
    markRanges(t, xmlBaseCharRanges, xmlBaseCharRangeCount, XK_LETTER, 1);
    markRanges(t, xmlIdeographicRanges, xmlIdeographicRangeCount, XK_LETTER, 1);
    markRanges(t, xmlCombiningCharRanges, xmlCombiningCharRangeCount, XK_COMBINING, 3);
    markRanges(t, xmlExtenderRanges, xmlExtenderRangeCount, XK_COMBINING, 3);
    markRanges(t, xmlDigitRanges, xmlDigitRangeCount, XK_DIGIT, 2);

    markAlnum(t, XC_PUBID);
    markSet(t, " \r\n-'()+,./:=?;!*#@$_%", XC_PUBID);

    for (uint32_t c = 0x01; c <= 0xFF; ++c) {
        bool nonXml = c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x84) ||
                      (c >= 0x86 && c <= 0x9F);
        // These characters get no kind bits, so xmlClassKind reduces their word to exactly
        // XK_NON_XML.
        if (nonXml) t.words[c] |= XC_NON_XML;
    }

    t.words[0] |= XK_END;
    t.words[static_cast<unsigned char>(' ')] |= XK_SPACE;
    t.words[static_cast<unsigned char>('\t')] |= XK_TAB;
    t.words[static_cast<unsigned char>('\r')] |= XK_CR;
    t.words[static_cast<unsigned char>('\n')] |= XK_LF;
    const char* marks = "!<=>-+*.,:;?[]()%&\"'#/_|";
    // The string must keep the order of the XK_ constants from XK_BANG on. For example ';' is at
    // index 10, giving 0x101 + 10 = 0x10B, XK_SEMICOLON.
    for (uint32_t i = 0; marks[i] != 0; ++i) t.words[static_cast<unsigned char>(marks[i])] |= XK_BANG + i;

    // Name flags are derived from the kinds, so this has to run after the ranges are marked.
    // Punctuation allowed in names has kinds of its own and is flagged separately below.
    for (uint32_t c = 0; c < kLatinSize; ++c) {
        uint32_t kind = t.words[c] & 0x1FF;
        if (kind == XK_LETTER || kind == XK_DIGIT || kind == XK_COMBINING) t.words[c] |= XC_NAME;
        if (kind == XK_LETTER) t.words[c] |= XC_NAME_START;
    }
    markSet(t, ".-_:", XC_NAME);
    markSet(t, "_:", XC_NAME_START);

    markAlnum(t, XC_VERSION);
    markSet(t, "_.:-", XC_VERSION);
    markAlnum(t, XC_ENCODING);
    markSet(t, "_.-", XC_ENCODING);
    markSet(t, "0123456789abcdefABCDEF", XC_HEX);
    for (uint32_t c = 0; c < kLatinSize; ++c) t.words[c] |= XC_LATIN1;
}

// Built on first use, so no other static initialiser sees it half built.
const CharTable& table() {
    static const CharTable* t = [] {
        static CharTable built;
        buildTable(built);
        return &built;
    }();
    return *t;
}

// Built at load time so classification before main never waits.
[[maybe_unused]] const CharTable& kEagerTable = table();

const XmlCodePageMap& windows1252() {
    static const XmlCodePageMap map = [] {
        XmlCodePageMap m{};
        for (int i = 0; i < 32; ++i) m.high[i] = xmlWindows1252High[i];
        // From byte 0xA0 on the code page agrees with Latin-1: i = 32 gives 0xA0.
        for (int i = 32; i < 128; ++i) m.high[i] = static_cast<uint16_t>(0x80 + i);
        return m;
    }();
    return map;
}

}  // namespace

// Special values are answered before the packed table, whose two bits can tell apart only three
// classes and "other". Surrogates count as non-XML, and since UTF-16 units are classified singly,
// a surrogate pair is refused too.
uint32_t xmlCharClass(uint32_t c) {
    if (c < kLatinSize) return table().words[c];
    if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFDD0 && c <= 0xFDDF)) return XK_NON_XML;
    if (c == 0xFEFF) return XK_BOM;
    if (c == 0xFFFF) return XK_FFFF;
    uint32_t i = c - kLatinSize;
    switch ((table().bits[i / 4] >> ((i % 4) * 2)) & 3) {
    case 1: return XK_LETTER | XC_NAME | XC_NAME_START;
    case 2: return XK_DIGIT | XC_NAME;
    case 3: return XK_COMBINING | XC_NAME;
    default: return 0;
    }
}

bool xmlIsLegalChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

const XmlCodePageMap* xmlWindows1252Map() { return &windows1252(); }

// The search runs backwards from code point to byte: with the Windows-1252 map, U+00E9 is found at
// i = 0x69 and gives 0xE9. U+FFFF is refused first, so a map entry holding that value is never
// chosen.
int xmlByteOfCodePoint(const XmlCodePageMap* map, uint32_t c) {
    if (map == nullptr) return c <= 0xFF ? static_cast<int>(c) : -1;
    if (c < 0x80) return static_cast<int>(c);
    if (c == 0xFFFF) return -1;
    for (int i = 0; i < 128; ++i) {
        if (map->high[i] == c) return 0x80 + i;
    }
    return -1;
}

XmlInput::XmlInput(int mode, const void* text, size_t byteLength)
    : start_(static_cast<const unsigned char*>(text)), mode_(mode == 1 ? 1 : 0),
      length_(text == nullptr ? 0 : (mode == 1 ? byteLength & ~size_t{1} : byteLength)) {
    decode();
    // No map is set yet, so a mode 0 byte is at most 0xFF and only UTF-16 text can match here.
    // Line and column stay untouched by the skip.
    if (character_ == 0xFEFF) {
        current_ = next_;
        decode();
    }
}

void XmlInput::decode() {
    size_t width = mode_ == 1 ? 2 : 1;
    // Also covers null text, whose length is 0, so start_ is not read then.
    if (current_ + width > length_) {
        next_ = current_;
        character_ = 0;
        kind_ = XK_END;
        class_ = 0;
        return;
    }
    uint32_t c;
    if (mode_ == 1) {
        uint16_t unit;
        // Copied bytewise because the text need not be aligned for 16-bit access.
        std::memcpy(&unit, start_ + current_, 2);
        c = unit;
    } else {
        c = start_[current_];
        if (map_ != nullptr && c >= 0x80) c = map_->high[c - 0x80];
    }
    if (c == 0) {
        // Code point 0 ends the input: stay on it.
        next_ = current_;
        character_ = 0;
        kind_ = XK_END;
        class_ = 0;
        return;
    }
    next_ = current_ + width;
    character_ = c;
    class_ = xmlCharClass(c);
    kind_ = xmlClassKind(class_);
    // Folds the four whitespace kinds into one so scanners need a single comparison; class_ still
    // tells them apart.
    if (kind_ >= XK_SPACE && kind_ <= XK_LF) kind_ = XK_WHITESPACE;
}

int XmlInput::next(uint32_t* character, uint32_t* kind, uint32_t* cls) {
    // Returns before the outputs are written or the position moves, so repeated calls give the
    // same error.
    if (kind_ == XK_NON_XML) return XML_ERR_NON_XML_CHAR;
    uint32_t c = character_;
    if (character != nullptr) *character = c;
    if (kind != nullptr) *kind = kind_;
    if (cls != nullptr) *cls = class_;
    if (kind_ == XK_END) return 0;
    previous_ = current_;
    current_ = next_;
    decode();
    // decode() has already loaded the following character, so CR LF can be seen here: the CR
    // leaves the count to the LF and the pair adds one line. A lone CR adds a line itself.
    if (c == '\r') {
        if (character_ != '\n') {
            ++line_;
            column_ = 0;
        }
    } else if (c == '\n') {
        ++line_;
        column_ = 0;
    } else {
        ++column_;
    }
    return 0;
}

// current_ does not move, so characters already delivered keep their old decoding. The map is held
// by pointer and must outlive its use here.
void XmlInput::setMap(const XmlCodePageMap* map) {
    map_ = map;
    decode();
}

}  // namespace grammar
