/*
 * Scans the lexical pieces of XML from a one-character look-ahead and checks entity references
 * against a table. A scanner typically marks the token start, then calls advance(), which moves
 * the input and counts characters, so a token is a pointer into the source plus a length. The
 * first error is kept and makes later scans return false, which lets callers chain them and test
 * once. Tokens of resolved references are the exception: they point to an entity's value or to a
 * small buffer in the tokenizer.
 */
#include "grammar/src/xml/xmll.h"

#include <cstring>

namespace grammar {

namespace {

// Character limit of a numeric character reference's value before it is
// refused anyway; keeps the accumulation from overflowing.
constexpr uint32_t kReferenceCap = 0x110000;

}  // namespace

// Names and values are stored in the width of the source text, because lookups compare raw bytes.
// In mode 1 a zero byte follows each letter, as UTF-16 units are laid out on a little-endian host;
// nameLength still counts characters, so "lt" is 4 bytes with length 2.
XmlEntityTable::XmlEntityTable(int mode) : mode_(mode == 1 ? 1 : 0) {
    static const char* const names[] = {"lt", "gt", "amp", "apos", "quot"};
    static const char values[] = {'<', '>', '&', '\'', '"'};
    for (int i = 0; i < 5; ++i) {
        XmlEntity e;
        int n = static_cast<int>(std::strlen(names[i]));
        for (int k = 0; k < n; ++k) {
            e.name.push_back(names[i][k]);
            if (mode_ == 1) e.name.push_back(0);
        }
        e.nameLength = n;
        e.value.push_back(values[i]);
        if (mode_ == 1) e.value.push_back(0);
        e.valueLength = 1;
        e.hasValue = true;
        add(std::move(e));
    }
}

void XmlEntityTable::add(XmlEntity entity) {
    // emplace leaves an existing key alone, so the first declaration of a name wins. It must run
    // before the push: size() is then the new entity's index, and entity.name has not been moved
    // away. Indexes stay right when the vector grows, which pointers would not.
    if (!entity.parameter) firstGeneral_.emplace(entity.name, entities_.size());
    entities_.push_back(std::move(entity));
}

std::string XmlEntityTable::copy(const void* text, int length) const {
    if (text == nullptr || length <= 0) return std::string();
    size_t bytes = static_cast<size_t>(length) * (mode_ == 1 ? 2 : 1);
    return std::string(static_cast<const char*>(text), bytes);
}

// The pointer leads into the vector, so a later add() may invalidate it.
const XmlEntity* XmlEntityTable::findGeneral(const void* name, int length) const {
    auto it = firstGeneral_.find(copy(name, length));
    return it != firstGeneral_.end() ? &entities_[it->second] : nullptr;
}

XmlTokenizer::XmlTokenizer(XmlInput& input, const XmlEntityTable* entities) : input_(input), entities_(entities) {
    tokenStart_ = input_.currentPosition();
}

void XmlTokenizer::setError(int code) {
    // Keeps the first error, the one nearest the cause; later ones are dropped.
    if (error_ == 0) error_ = code;
}

bool XmlTokenizer::fail(int code) {
    setError(code);
    return false;
}

void XmlTokenizer::mark() {
    tokenStart_ = input_.currentPosition();
    tokenLength_ = 0;
    tokenLine_ = input_.line();
    tokenColumn_ = input_.column();
}

void XmlTokenizer::setToken(const void* start, int length) {
    tokenStart_ = start;
    tokenLength_ = length;
}

// At the end of input this succeeds without moving or counting, so a loop that waits for a certain
// character needs its own atEnd() test or it would not finish.
bool XmlTokenizer::advance() {
    if (error_ != 0) return false;
    if (atEnd()) return true;
    int rc = input_.next(nullptr, nullptr, nullptr);
    if (rc != 0) return fail(rc);
    ++tokenLength_;
    return true;
}

// Does not mark, so the matched characters are added to the length of the current token. On a
// mismatch the characters before it are already consumed.
bool XmlTokenizer::matchWord(const char* word) {
    for (const char* p = word; *p != 0; ++p) {
        if (error_ != 0) return false;
        if (character() != static_cast<unsigned char>(*p)) return fail(1024);
        if (!advance()) return false;
    }
    return error_ == 0;
}

bool XmlTokenizer::expect(uint32_t kind) {
    if (error_ != 0) return false;
    if (this->kind() != kind) return fail(1024);
    return advance();
}

void XmlTokenizer::skipWhitespace() {
    while (error_ == 0 && kind() == XK_WHITESPACE) advance();
}

bool XmlTokenizer::requireWhitespace() {
    if (error_ != 0) return false;
    if (kind() != XK_WHITESPACE) return fail(1024);
    skipWhitespace();
    return error_ == 0;
}

// With doMark false the name is counted onto the token already begun. The loop needs no end test,
// since the class word is 0 at the end of input.
bool XmlTokenizer::name(bool doMark) {
    if (error_ != 0) return false;
    if (doMark) mark();
    if (!isNameStart()) return fail(1026);
    while (error_ == 0 && (charClass() & XC_NAME) != 0) advance();
    return error_ == 0;
}

bool XmlTokenizer::decimalNumber() {
    if (error_ != 0) return false;
    if (character() < '0' || character() > '9') return fail(1028);
    value_ = 0;
    while (error_ == 0 && character() >= '0' && character() <= '9') {
        uint32_t v = value_ * 10 + (character() - '0');
        // Saturates just above the highest code point, 0x10FFFF. The largest step, 0x110000 * 10 +
        // 9, fits in 32 bits, and a capped value stays capped, so an overlong number cannot wrap
        // round to a legal one.
        value_ = v > kReferenceCap ? kReferenceCap : v;
        advance();
    }
    return error_ == 0;
}

bool XmlTokenizer::hexNumber() {
    if (error_ != 0) return false;
    if ((charClass() & XC_HEX) == 0 || character() > 0x7F) return fail(1027);
    value_ = 0;
    while (error_ == 0 && (charClass() & XC_HEX) != 0 && character() <= 0x7F) {
        uint32_t c = character();
        // Setting bit 0x20 folds upper case to lower: 'F' becomes 'f', giving 15.
        uint32_t d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        uint32_t v = value_ * 16 + d;
        value_ = v > kReferenceCap ? kReferenceCap : v;
        advance();
    }
    return error_ == 0;
}

// Unlike name(), any name character may come first, so "1.0" and "-a" pass.
bool XmlTokenizer::nameToken() {
    if (error_ != 0) return false;
    mark();
    if ((charClass() & XC_NAME) == 0) return fail(1029);
    while (error_ == 0 && (charClass() & XC_NAME) != 0) advance();
    return error_ == 0;
}

bool XmlTokenizer::commentBody() {
    if (error_ != 0) return false;
    mark();
    int dashes = 0;
    while (error_ == 0) {
        if (atEnd()) return fail(1031);
        uint32_t c = character();
        // XML forbids "--" inside a comment, so two dashes must be followed by '>'. A comment that
        // ends in "--->" therefore fails with 2050.
        if (dashes == 2) {
            if (c != '>') return fail(2050);
            advance();
            // Takes the closing "-->" off the length: "ab-->" counts 5 characters and leaves 2.
            tokenLength_ -= 3;
            return error_ == 0;
        }
        dashes = c == '-' ? dashes + 1 : 0;
        advance();
    }
    return false;
}

// Returns the quote character found, so the caller can stop at that one and allow the other kind
// inside. Marking after the advance keeps the opening quote out of the token.
uint32_t XmlTokenizer::openQuote(int noQuote) {
    if (error_ != 0) return 0;
    uint32_t quote = character();
    if (quote != '"' && quote != '\'') {
        fail(noQuote);
        return 0;
    }
    advance();
    mark();
    return error_ == 0 ? quote : 0;
}

bool XmlTokenizer::closeQuote() {
    if (error_ != 0) return false;
    // advance() would count the closing quote, so the length is saved and put back. The look-ahead
    // must be that quote, unless an error is already set.
    int length = tokenLength_;
    advance();
    tokenLength_ = length;
    return error_ == 0;
}

bool XmlTokenizer::quotedRun(uint32_t requiredFlag, int noQuote, int eof, int wrong) {
    uint32_t quote = openQuote(noQuote);
    if (quote == 0) return false;
    while (error_ == 0) {
        if (atEnd()) return fail(eof);
        uint32_t c = character();
        // Must come before the class test: '"' has none of the required flags, so the closing
        // quote would otherwise be reported as a wrong character. An empty literal passes with
        // length 0.
        if (c == quote) break;
        if (requiredFlag != 0 && (charClass() & requiredFlag) == 0) return fail(wrong);
        advance();
    }
    return closeQuote();
}

bool XmlTokenizer::versionNumber() { return quotedRun(XC_VERSION, 1032, 1033, 1034); }

bool XmlTokenizer::encodingName() { return quotedRun(XC_ENCODING, 1035, 1036, 1037); }

bool XmlTokenizer::systemLiteral() { return quotedRun(0, 1038, 1039, 0); }

bool XmlTokenizer::publicIdLiteral() { return quotedRun(XC_PUBID, 1040, 1041, 1042); }

// Leaves the answer in value_ and marks no token. Anything not starting with 'y' is compared with
// "no", and the match is case-sensitive.
bool XmlTokenizer::yesOrNo() {
    if (error_ != 0) return false;
    uint32_t quote = character();
    if (quote != '"' && quote != '\'') return fail(1043);
    advance();
    bool yes = character() == 'y';
    const char* word = yes ? "yes" : "no";
    for (const char* p = word; *p != 0 && error_ == 0; ++p) {
        if (character() != static_cast<unsigned char>(*p)) return fail(1043);
        advance();
    }
    if (error_ != 0) return false;
    if (character() != quote) return fail(1043);
    advance();
    value_ = yes ? 1 : 0;
    return error_ == 0;
}

bool XmlTokenizer::attributeValue() {
    uint32_t quote = openQuote(1044);
    if (quote == 0) return false;
    while (error_ == 0) {
        if (atEnd()) return fail(1045);
        uint32_t c = character();
        if (c == quote) break;
        if (c == '<') return fail(2053);
        advance();
        // The '&' is already consumed, as scanReference expects. References are checked but not
        // replaced, so the token for a&lt;b is the raw text with length 6.
        if (c == '&' && !scanReference(false, true)) return false;
    }
    return closeQuote();
}

bool XmlTokenizer::entityValue() {
    uint32_t quote = openQuote(1046);
    if (quote == 0) return false;
    while (error_ == 0) {
        if (atEnd()) return fail(1047);
        uint32_t c = character();
        if (c == quote) break;
        advance();
        // Only the form of a named reference is checked here, so an entity value may name an
        // entity that is not declared yet. Unlike in an attribute value, '<' is allowed.
        if (c == '&' && !scanReference(false, false)) return false;
        if (c == '%' && !parameterEntityReference()) return false;
    }
    return closeQuote();
}

bool XmlTokenizer::referenceEnd() {
    if (atEnd()) return fail(1048);
    if (character() != ';') return fail(1050);
    return advance();
}

bool XmlTokenizer::characterReference(bool resolve) {
    // After "&#".
    if (atEnd()) return fail(1048);
    // Only a lower-case 'x' starts a hexadecimal reference; "&#X41;" goes to decimalNumber() and
    // fails with 1028.
    if (character() == 'x') {
        advance();
        if (atEnd()) return fail(1048);
        if (!hexNumber()) return false;
    } else if (!decimalNumber()) {
        return false;
    }
    if (!referenceEnd()) return false;
    uint32_t v = value_;
    // Only XML characters that the text's own width can hold are accepted.
    uint32_t kindOfValue = v <= 0xFFFF ? xmlClassKind(xmlCharClass(v)) : XK_NON_XML;
    // Both tests must pass. A capped number ends here as well, being above 0x10FFFF.
    if (!xmlIsLegalChar(v) || kindOfValue == XK_NON_XML || kindOfValue == XK_END) return fail(XML_ERR_NON_XML_CHAR);
    if (input_.mode() == 1) {
        // One 16-bit unit cannot hold such a character, and the result is always a single unit.
        if (v > 0xFFFF) return fail(XML_ERR_NON_XML_CHAR);
        uint16_t unit = static_cast<uint16_t>(v);
        std::memcpy(charBuffer_, &unit, 2);
    } else {
        // The token has to be in the source's own encoding, so the code point is mapped back to a
        // byte. With the Windows-1252 map &#8364; becomes 0x80; with no map it is above 0xFF and
        // is refused.
        int byte = xmlByteOfCodePoint(input_.map(), v);
        if (byte < 0) return fail(XML_ERR_NON_XML_CHAR);
        charBuffer_[0] = static_cast<unsigned char>(byte);
    }
    // The token now points into charBuffer_, which the next character reference overwrites, so use
    // or copy it before scanning on.
    if (resolve) setToken(charBuffer_, 1);
    return true;
}

bool XmlTokenizer::scanReference(bool resolve, bool checkDeclared) {
    if (error_ != 0) return false;
    if (atEnd()) return fail(1048);
    if (character() == '#') {
        advance();
        return error_ == 0 && characterReference(resolve);
    }
    if (!isNameStart()) return fail(1049);
    const void* nameStart = input_.currentPosition();
    // The token may already hold earlier text, so the name's length is taken as a difference. In
    // a&lt;b the count is 2 after the '&' and 4 after the name, giving 2.
    int before = tokenLength_;
    while (error_ == 0 && (charClass() & XC_NAME) != 0) advance();
    if (error_ != 0) return false;
    int nameLength = tokenLength_ - before;
    if (!referenceEnd()) return false;
    if (!checkDeclared && !resolve) return true;
    const XmlEntity* e = entities_ != nullptr ? entities_->findGeneral(nameStart, nameLength) : nullptr;
    if (e == nullptr) return fail(2055);
    // The token points into the table's own string, so it must be used before the table is
    // changed. Its line and column remain those of the last mark.
    if (resolve) setToken(e->value.data(), e->valueLength);
    return true;
}

bool XmlTokenizer::reference() { return scanReference(true, true); }

// Checks only the form "name;" and does not look the name up, so an undeclared parameter entity
// passes.
bool XmlTokenizer::parameterEntityReference() {
    if (error_ != 0) return false;
    if (atEnd()) return fail(1051);
    if (!isNameStart()) return fail(1052);
    while (error_ == 0 && (charClass() & XC_NAME) != 0) advance();
    if (error_ != 0) return false;
    if (atEnd()) return fail(1051);
    if (character() != ';') return fail(1053);
    return advance();
}

bool XmlTokenizer::piTarget() {
    if (error_ != 0) return false;
    mark();
    if (!isNameStart()) return fail(1054);
    // Matches x, m, l in a row in either case; a breaking character is
    // examined again as a possible "x".
    int state = 0;
    bool reserved = false;
    while (error_ == 0 && (charClass() & XC_NAME) != 0) {
        uint32_t c = character() | 0x20;
        if (character() > 0x7F) c = 0;
        if (state == 0)
            state = c == 'x' ? 1 : 0;
        else if (state == 1)
            state = c == 'm' ? 2 : (c == 'x' ? 1 : 0);
        else if (state == 2) {
            if (c == 'l') reserved = true;
            state = c == 'x' ? 1 : 0;
        }
        advance();
    }
    if (error_ != 0) return false;
    if (reserved) return fail(2051);
    return true;
}

bool XmlTokenizer::delimitedBody(const char* delimiter, int eof) {
    // Delimiters are "?>" and "]]>": a repeated first character keeps the
    // partial match, any other breaking character starts over.
    if (error_ != 0) return false;
    mark();
    const int n = static_cast<int>(std::strlen(delimiter));
    const uint32_t first = static_cast<unsigned char>(delimiter[0]);
    int matched = 0;
    while (error_ == 0) {
        if (atEnd()) return fail(eof);
        uint32_t c = character();
        // matched stays below n here because a full match returns further down. In "a]]]>" the
        // third ']' keeps matched at 2, so the '>' completes the delimiter and the token is "a]",
        // 5 - 3 = 2 characters.
        if (c == static_cast<unsigned char>(delimiter[matched])) {
            ++matched;
        } else if (c == first) {
            // "]]]": stay on the longest partial match of repeated firsts.
            matched = (matched == n - 1 && n == 3) ? matched : 1;
        } else {
            matched = 0;
        }
        advance();
        if (matched == n) {
            // The delimiter was consumed and counted, so it is taken off the length; the input now
            // stands just after it.
            tokenLength_ -= n;
            return error_ == 0;
        }
    }
    return false;
}

bool XmlTokenizer::piBody() {
    if (!delimitedBody("?>", 1055)) return false;
    tokenType_ = XT_PI_END;
    return true;
}

bool XmlTokenizer::cdataBody() { return delimitedBody("]]>", 1058); }

bool XmlTokenizer::characterData() {
    if (error_ != 0) return false;
    mark();
    int brackets = 0;
    while (error_ == 0) {
        if (atEnd()) return fail(1058);
        uint32_t c = character();
        // The stopping character is left for the caller, and the token may be empty. Running out
        // of input instead is an error, 1058.
        if (c == '<' || c == '&') return true;
        // Bare "]]>" is not allowed in character data. Testing for two or more brackets refuses
        // "]]]>" too, while "]>" passes.
        if (c == '>' && brackets >= 2) return fail(1056);
        brackets = c == ']' ? brackets + 1 : 0;
        advance();
    }
    return false;
}

}  // namespace grammar
