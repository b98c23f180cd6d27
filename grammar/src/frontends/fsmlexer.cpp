/*
 * Turns FSM text into tokens in two layers. The character reader decodes one unit at a time, folds
 * line ends and escapes, and gives each character a class. The token reader holds one character of
 * lookahead and feeds the classes to a small state machine, and the form reached when the token
 * ends decides its kind. The text is gathered in one buffer and handed out from a second one,
 * where a number in parentheses can be cut off. Resetting the token reader rewinds the character
 * reader too.
 */
#include "grammar/src/frontends/fsmlexer.h"

#include <cstring>

namespace grammar {

// Null text gets length 0, so it reads as an immediate end.
FsmCharReader::FsmCharReader(const void* text, int mode, uint32_t lengthBytes)
    : text_(static_cast<const uint8_t*>(text)), mode_(mode), length_(text != nullptr ? lengthBytes : 0) {}

void FsmCharReader::reset() {
    position_ = 0;
    line_ = 1;
    column_ = 0;
    tokenLine_ = 1;
    tokenColumn_ = 0;
    class_ = FSM_C_SPACE;
    current_ = 0;
}

bool FsmCharReader::readUnit(unsigned* unit) {
    if (mode_ == 1) {
        // The subtraction is unsigned, so the second test catches a position beyond the length. An
        // odd last byte counts as the end of the text.
        if (length_ - position_ < 2 || position_ > length_) return false;
        uint16_t u;
        std::memcpy(&u, text_ + position_, 2);
        position_ += 2;
        *unit = u;
    } else {
        if (position_ >= length_) return false;
        *unit = text_[position_++];
    }
    return true;
}

int FsmCharReader::classOf(unsigned c) {
    if (c >= '0' && c <= '9') return FSM_C_DIGIT;
    if (c == ' ' || c == '\t' || c == '\v' || c == '\f') return FSM_C_SPACE;
    switch (c) {
    case '.': return FSM_C_DOT;
    case '#': return FSM_C_HASH;
    case '-': return FSM_C_MINUS;
    case '[': return FSM_C_LBRACKET;
    case ']': return FSM_C_RBRACKET;
    case '(': return FSM_C_LPAREN;
    case ')': return FSM_C_RPAREN;
    case '"': return FSM_C_QUOTE;
    default: break;
    }
    // Everything from 0x80 up is a letter, so the bytes of multi-byte characters and non-Latin
    // 16-bit units can stand in words.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80) return FSM_C_LETTER;
    return FSM_C_OTHER;
}

void FsmCharReader::next(int* charClass, unsigned* character) {
    tokenLine_ = line_;
    tokenColumn_ = column_;
    unsigned c = 0;
    // readUnit has already stepped past a zero character, so nothing may read on after FSM_C_END.
    // nextToken keeps that class pending and returns the end token again on each further call.
    if (!readUnit(&c) || c == 0) {
        class_ = FSM_C_END;
        current_ = 0;
    } else if (c == '\r' || c == '\n') {
        if (c == '\r') {
            // CR LF is one break and so is a lone CR; any other character after the CR is put
            // back.
            const uint32_t before = position_;
            unsigned d = 0;
            if (!readUnit(&d) || d != '\n') position_ = before;
        }
        class_ = FSM_C_BREAK;
        current_ = '\n';
        ++line_;
        // The increment at the end makes this 0, the column of the next line's first character.
        column_ = -1;
    } else if (c == '\\') {
        unsigned d = 0;
        // An escaped character gets the class OTHER, so \" opens or closes no quoted text and \#
        // starts no comment. A backslash before anything else, or at the end of the text, is
        // invalid.
        if (readUnit(&d) && (d == '"' || d == '#' || d == '\'' || d == '\\')) {
            class_ = FSM_C_OTHER;
            current_ = d;
        } else {
            class_ = FSM_C_INVALID;
            current_ = d;
        }
    } else {
        class_ = classOf(c);
        current_ = c;
    }
    ++column_;
    *charClass = class_;
    *character = current_;
}

namespace {

// States of the form automaton.
enum Form {
    F_START,
    F_INTEGER,
    F_REAL,
    F_MINUS,
    F_WORD,
    F_BRACKET,
    F_CLOSED_BRACKET,
    F_GROUP,
    F_CLOSED_GROUP,
    F_BAD_GROUP,
    F_QUOTED,
    F_CLOSED_QUOTE,
};

// A number that goes wrong falls back to a word instead of failing: "12ab" runs through F_INTEGER
// twice, then F_WORD. "-0.5" goes F_MINUS, F_INTEGER, F_REAL and is a real, while "-.5" becomes a
// word because F_MINUS accepts no dot.
int move(int form, int c) {
    switch (form) {
    case F_START:
        switch (c) {
        case FSM_C_DIGIT: return F_INTEGER;
        case FSM_C_DOT: return F_REAL;
        case FSM_C_MINUS: return F_MINUS;
        case FSM_C_LBRACKET: return F_BRACKET;
        case FSM_C_LPAREN: return F_GROUP;
        case FSM_C_QUOTE: return F_QUOTED;
        default: return F_WORD;
        }
    case F_INTEGER:
        return c == FSM_C_DIGIT ? F_INTEGER : c == FSM_C_DOT ? F_REAL : c == FSM_C_LPAREN ? F_GROUP : F_WORD;
    case F_REAL: return c == FSM_C_DIGIT ? F_REAL : c == FSM_C_LPAREN ? F_GROUP : F_WORD;
    case F_MINUS: return c == FSM_C_DIGIT ? F_INTEGER : c == FSM_C_LPAREN ? F_GROUP : F_WORD;
    case F_WORD:
    case F_CLOSED_BRACKET: return c == FSM_C_LPAREN ? F_GROUP : F_WORD;
    case F_BRACKET: return c == FSM_C_DIGIT ? F_BRACKET : c == FSM_C_RBRACKET ? F_CLOSED_BRACKET : F_WORD;
    // Only digits may stand between the parentheses. Anything else, or any character after the
    // closing one as in "a(2)b", gives F_BAD_GROUP, which is final and makes the whole token a
    // word.
    case F_GROUP: return c == FSM_C_DIGIT ? F_GROUP : c == FSM_C_RPAREN ? F_CLOSED_GROUP : F_BAD_GROUP;
    case F_QUOTED: return c == FSM_C_QUOTE ? F_CLOSED_QUOTE : F_QUOTED;
    default: return F_BAD_GROUP;
    }
}

const char* const kSpecialWords[] = {"~SIL",      "<silence>",      "SILENCE_NORM",  ".(TRM)",
                                     "<SILENCE>", "SILENCE_TRM",    "BOUNDARY_WORD", "</s>",
                                     "<s>",       "BEGIN_SENTENCE", "END_SENTENCE"};

}  // namespace

FsmTokenReader::FsmTokenReader(FsmCharReader& reader) : chars_(reader) {}

void FsmTokenReader::reset() {
    chars_.reset();
    havePending_ = false;
    pendingClass_ = FSM_C_SPACE;
    pendingChar_ = ' ';
    state_ = 2;
}

void FsmTokenReader::advance() {
    chars_.next(&pendingClass_, &pendingChar_);
    havePending_ = true;
}

// A token holds 80 characters in the byte mode and 40 in the 16-bit mode. False means it is full
// and nothing was stored.
bool FsmTokenReader::append(unsigned c) {
    const uint32_t size = chars_.mode() == 1 ? 2 : 1;
    if (bytes_ + size > FSM_TOKEN_BYTES) return false;
    if (size == 2) {
        const uint16_t u = uint16_t(c);
        std::memcpy(token_ + bytes_, &u, 2);
    } else {
        token_[bytes_] = uint8_t(c);
    }
    bytes_ += size;
    return true;
}

// Two zero bytes end the text in either mode, which is why both buffers are two bytes longer than
// FSM_TOKEN_BYTES.
void FsmTokenReader::terminate(uint8_t* buffer, uint32_t bytes) {
    buffer[bytes] = 0;
    buffer[bytes + 1] = 0;
}

// The digits of buffer[from, to) (byte offsets) as a 32-bit integer; false
// on a non-digit, overflow or (unless allowed, as inside brackets and
// parentheses, where none reads 0) no digits.
bool FsmTokenReader::parseDigits(const uint8_t* buffer, uint32_t from, uint32_t to, bool allowMinus, int32_t* out,
                                 bool allowEmpty) const {
    const uint32_t size = chars_.mode() == 1 ? 2 : 1;
    bool negative = false;
    int64_t value = 0;
    int digits = 0;
    for (uint32_t i = from; i + size <= to; i += size) {
        unsigned c = buffer[i];
        if (size == 2) {
            uint16_t u;
            std::memcpy(&u, buffer + i, 2);
            c = u;
        }
        if (c == '-' && allowMinus && i == from) {
            negative = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        // Lets 2147483648 through so that -2147483648 can be read; the range test after the loop
        // refuses it without the minus. Stopping here also keeps the product within 64 bits.
        if (value > int64_t(INT32_MAX) + 1) return false;
        ++digits;
    }
    if (digits == 0 && (negative || !allowEmpty)) return false;
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return false;
    *out = int32_t(value);
    return true;
}

bool FsmTokenReader::textEquals(const char* ascii) const {
    const uint32_t size = chars_.mode() == 1 ? 2 : 1;
    const size_t n = std::strlen(ascii);
    if (copyBytes_ != n * size) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned c = copy_[i * size];
        if (size == 2) {
            uint16_t u;
            std::memcpy(&u, copy_ + i * 2, 2);
            c = u;
        }
        if (c != uint8_t(ascii[i])) return false;
    }
    return true;
}

bool FsmTokenReader::isSpecial() const {
    // Text such as "(3)" has nothing before the parenthesis and counts as special. Returning here
    // also keeps the offset of the last unit below from wrapping.
    if (copyBytes_ == 0) return true;
    for (const char* w : kSpecialWords)
        if (textEquals(w)) return true;
    const uint32_t size = chars_.mode() == 1 ? 2 : 1;
    auto unitAt = [&](uint32_t at) {
        if (size == 1) return unsigned(copy_[at]);
        uint16_t u;
        std::memcpy(&u, copy_ + at, 2);
        return unsigned(u);
    };
    // Any other text in angle brackets is special too. A lone "<" is not, as its first and last
    // unit are the same.
    return unitAt(0) == '<' && unitAt(copyBytes_ - size) == '>';
}

int FsmTokenReader::finish(int form, FsmTokenValue* value) {
    const uint32_t size = chars_.mode() == 1 ? 2 : 1;
    std::memcpy(copy_, token_, bytes_);
    copyBytes_ = bytes_;
    terminate(copy_, copyBytes_);
    value->text = copy_;
    int kind = FSM_T_ERROR;
    switch (form) {
    case F_INTEGER: kind = parseDigits(token_, 0, bytes_, true, &value->integer) ? FSM_T_INTEGER : FSM_T_ERROR; break;
    case F_REAL: {
        // A leading minus is skipped, so "-1.5" and "1.5" give the same weight.
        const uint32_t from = copy_[0] == '-' && (size == 1 || copy_[1] == 0) ? size : 0;
        value->weight = warithParse(chars_.mode(), copy_ + from, -WEIGHT_ONE);
        kind = value->weight == LOG_ZERO ? FSM_T_ERROR : FSM_T_REAL;
        break;
    }
    case F_CLOSED_BRACKET:
        // Leaves out one bracket at each end: "[12]" reads 12 and "[]" reads 0.
        kind = parseDigits(token_, size, bytes_ - size, false, &value->integer, true) ? FSM_T_BRACKET : FSM_T_ERROR;
        break;
    case F_CLOSED_GROUP: {
        uint32_t paren = 0;
        // The first parenthesis is the one that opened the group, because move enters F_GROUP at
        // the first one it meets outside quotes.
        while (paren < bytes_) {
            unsigned c = token_[paren];
            if (size == 2) {
                uint16_t u;
                std::memcpy(&u, token_ + paren, 2);
                c = u;
            }
            if (c == '(') break;
            paren += size;
        }
        if (!parseDigits(token_, paren + size, bytes_ - size, false, &value->integer, true)) return FSM_T_ERROR;
        // For "word(2)" in the byte mode paren is 4, the digits lie from 5 to 6, and the text is
        // cut back to "word".
        copyBytes_ = paren;
        terminate(copy_, copyBytes_);
        kind = FSM_T_WORD_NUMBER;
        break;
    }
    case F_WORD:
    case F_MINUS:
    case F_BAD_GROUP:
    case F_CLOSED_QUOTE: kind = FSM_T_WORD; break;
    // Brackets, parentheses or quotes still open at the end of the token, as in "[12", are errors.
    default: return FSM_T_ERROR;
    }
    if (kind == FSM_T_WORD || kind == FSM_T_WORD_NUMBER) {
        // Must come before isSpecial, which would take the angle brackets for a special word.
        if (textEquals("<epsilon>")) return FSM_T_EPSILON;
        if (isSpecial()) return kind == FSM_T_WORD ? FSM_T_SPECIAL : FSM_T_SPECIAL_NUMBER;
    }
    return kind;
}

int FsmTokenReader::nextToken(FsmTokenValue* value) {
    *value = FsmTokenValue{};
    // Later calls start from the character that ended the token before.
    if (!havePending_) advance();
    while (pendingClass_ == FSM_C_SPACE) advance();
    line_ = chars_.tokenLine();
    column_ = chars_.tokenColumn();
    switch (pendingClass_) {
    case FSM_C_INVALID: advance(); return FSM_T_ERROR;
    case FSM_C_END: state_ = 1; return FSM_T_END;
    case FSM_C_BREAK: advance(); return FSM_T_BREAK;
    case FSM_C_HASH:
        while (pendingClass_ != FSM_C_INVALID && pendingClass_ != FSM_C_END && pendingClass_ != FSM_C_BREAK) advance();
        // The skipping stops before the break, so a comment still leaves its line ended. The call
        // goes only one level deep, as each class that stops the loop returns at once.
        return nextToken(value);
    default: break;
    }
    int form = F_START;
    bytes_ = 0;
    for (;;) {
        const int c = pendingClass_;
        if (c == FSM_C_END) break;
        // Within quotes, spaces, breaks and # belong to the text, so a quoted word may run over
        // several lines.
        if (form != F_QUOTED && (c == FSM_C_BREAK || c == FSM_C_SPACE || c == FSM_C_HASH)) break;
        // A closing quote must be followed by a space, break, comment or the end; "a"b is an
        // error. Only the offending character is skipped.
        if (c == FSM_C_INVALID || form == F_CLOSED_QUOTE) {
            advance();
            return FSM_T_ERROR;
        }
        const int next = move(form, c);
        // Only the enclosing quotes are dropped; one inside a plain word, as in a"b, is kept.
        const bool quote = (form == F_START && next == F_QUOTED) || (form == F_QUOTED && next == F_CLOSED_QUOTE);
        if (!quote && !append(pendingChar_)) {
            advance();
            return FSM_T_ERROR;
        }
        form = next;
        advance();
    }
    terminate(token_, bytes_);
    return finish(form, value);
}

}  // namespace grammar
