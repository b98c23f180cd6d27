/*
 * Splits BNF, JSGF and ABNF grammar text into tokens for the parsers. nextToken skips blanks,
 * notes where the token starts and runs the scanner of the mode, which walks the text with advance
 * and collects characters in raw_. finish then removes escapes, recognises keywords and puts the
 * text into a string set or a text buffer of the token value. The parser steers this through
 * subMode, which has to be set before the call, because the same characters can give another token
 * or go to another set. Reading past the end yields 0, so a zero character ends the text too.
 */
#include "grammar/src/frontends/qnlex.h"

#include <cstring>
#include <new>

#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/stringset.h"
#include "toolkit/ralstring.h"

namespace grammar {

namespace {

// Codes of the automata that never leave nextToken.
constexpr int kComment = 1000;
// finish turns these four into token codes after unescaping raw_, with a character set that
// depends on the code.
constexpr int kJsgfTag = 1002;
constexpr int kQuotedWord = 1003;
constexpr int kWord = 1004;
constexpr int kTranslationText = 1005;

// Qualifier of a reference written without a grammar.
constexpr int32_t QUAL_LOCAL_VALUE = -2;

// Both guards are needed: strchr would find 0 as the terminator of the set, and it narrows its
// argument to char, so that U+0128 would pass for "(" (0x28).
bool oneOf(unsigned c, const char* set) { return c != 0 && c < 128 && std::strchr(set, int(c)) != nullptr; }

unsigned lowerAscii(unsigned c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Just s is folded to lower case, so the keyword must be given in lower case.
bool equalsNoCase(const std::u32string& s, const char* keyword) {
    const size_t n = std::strlen(keyword);
    if (s.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (lowerAscii(s[i]) != unsigned(keyword[i])) return false;
    return true;
}

bool equalsAscii(const std::u32string& s, const char* text) {
    const size_t n = std::strlen(text);
    if (s.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (s[i] != char32_t(uint8_t(text[i]))) return false;
    return true;
}

// Removes the backslash before the characters of `set`, keeping them.
std::u32string unescape(const std::u32string& s, const char* set) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash before another character, or at the end, stays. Skipping the escaped
        // character keeps pairs together: with "}" and backslash in the set, two backslashes and
        // "}" become one backslash and "}".
        if (s[i] == '\\' && i + 1 < s.size() && oneOf(s[i + 1], set)) {
            out.push_back(s[i + 1]);
            ++i;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// scanWord uses this set to decide which escaped characters belong to a word and finish uses it to
// remove the backslashes, so both must go on using the same one.
constexpr const char* kEscapable = " \"*+./;<=>?\\|";

}  // namespace

QnlexLexer::QnlexLexer(int stringMode, const std::atomic<int>* stop, const void* text, uint32_t length, int mode,
                       StringSet* tags, StringSet* ruleNames, StringSet* grammarStrings, StringSet* terminals)
    : GrammarLexer(text, length, tags, ruleNames, grammarStrings, terminals), stringMode_(stringMode), stop_(stop),
      mode_(mode), units_(text == nullptr ? 0 : (stringMode == 1 ? length / 2 : length)) {
    // ABNF text has to begin with its header, so the lexer starts in that sub-mode without waiting
    // for the parser.
    if (mode_ == LEXMODE_ABNF) subMode = previousSubMode = ABNF_HEADER;
    if (stringMode_ == 1 && at(0) == 0xFEFF) pos_ = 1;
}

unsigned QnlexLexer::at(uint32_t index) const {
    // The scanners look ahead freely because an index past the end gives 0, the same value that
    // ends the text.
    if (index >= units_) return 0;
    if (stringMode_ == 1) {
        const auto* p = static_cast<const uint8_t*>(text_) + size_t(index) * 2;
        uint16_t u;
        // memcpy copes with text at an odd address and takes the two bytes in the order of the
        // machine.
        std::memcpy(&u, p, 2);
        return u;
    }
    return static_cast<const uint8_t*>(text_)[index];
}

void QnlexLexer::advance() {
    const unsigned c = at(pos_);
    // Nothing moves at the end, so calling this once too often does no harm to the position.
    if (c == 0) return;
    // The line changes with the first character after a newline, not with the newline itself: in
    // "a", newline, "b", the newline is column 2 of the first line and "b" is column 1 of the
    // second.
    if (!started_ || lastChar_ == '\n') {
        ++line_;
        column_ = 1;
        lineStart_ = int(pos_);
    } else {
        ++column_;
    }
    started_ = true;
    lastChar_ = c;
    ++pos_;
}

bool QnlexLexer::isBlank(unsigned c) const { return c != 0 && ralIsSpace(stringMode_, c) != 0; }
bool QnlexLexer::isAlpha(unsigned c) const { return c != 0 && ralIsAlpha(stringMode_, c) != 0; }
bool QnlexLexer::isDigit(unsigned c) const { return c != 0 && ralIsDigit(stringMode_, c) != 0; }

// Blanks and most punctuation are allowed between the angle brackets, so "<my rule>" is one name.
// "*" is left out, which lets scanAngle treat it as the import wildcard.
bool QnlexLexer::isRuleNameChar(unsigned c) const {
    return isAlpha(c) || isDigit(c) || oneOf(c, " !#%&()+,-./:;=[\\]^_|~@");
}

bool QnlexLexer::isWordStart(unsigned c) const {
    // "#", "/", "," and the backslash cannot start a word but may stand inside one, as isWordChar
    // shows: "a/b" is a single word.
    if (c == 0 || isBlank(c) || oneOf(c, "\"#/()*+,:<=>?[]{|}\\")) return false;
    return !(mode_ == LEXMODE_JSGF && c == ';');
}

bool QnlexLexer::isWordChar(unsigned c) const {
    if (c == 0 || isBlank(c) || oneOf(c, "\"()*+:<=>?[]{|}")) return false;
    // The semicolon closes a JSGF rule, so it ends the word before it; in BNF it is an ordinary
    // word character and the period has that role.
    if (mode_ == LEXMODE_JSGF && c == ';') return false;
    // Include file names (BNF sub-mode 0) keep their extension.
    return !(mode_ == LEXMODE_BNF && c == '.' && subMode != BNF_SUB_FILENAME);
}

bool QnlexLexer::isAbnfDelimiter(unsigned c) const {
    if (isBlank(c) || oneOf(c, "\"#$'()*+,/:;<=>?[\\]{|}!")) return true;
    // In rule bodies the hyphen separates the bounds of a repeat range; elsewhere it may be part
    // of a token and does not end one.
    return c == '-' && (subMode & ABNF_BODY) != 0;
}

void QnlexLexer::position(int* line, int* column, int* lineStart) const {
    if (line != nullptr) *line = tokenLine_;
    if (column != nullptr) *column = tokenColumn_;
    if (lineStart != nullptr) *lineStart = lineStart_;
}

int QnlexLexer::scanLineComment() {
    advance();
    advance();
    for (;;) {
        const unsigned c = peekChar();
        // The end of the text closes the comment as well; nextToken then loops and finds the end
        // itself.
        if (c == 0) return kComment;
        // Outside ABNF a carriage return has to be followed by a newline. In ABNF it ends the
        // comment alone, and a newline after it is left to the skipping of blanks.
        if (c == '\r' && mode_ != LEXMODE_ABNF && peekChar(1) != '\n') return LEX_ERROR;
        if (c == '\n' || (c == '\r' && mode_ == LEXMODE_ABNF)) {
            advance();
            return kComment;
        }
        advance();
    }
}

int QnlexLexer::scanBlockComment() {
    advance();
    advance();
    for (;;) {
        const unsigned c = peekChar();
        // An unterminated comment counts as the end of the text, not as an error.
        if (c == 0) return TOK_EOF;
        if (c == '*' && peekChar(1) == '/') {
            advance();
            advance();
            return kComment;
        }
        advance();
    }
}

// Quoted text: raw_ gets the characters inside the quotes (escapes kept
// for the unescaping step). Line breaks are refused; an unterminated text
// is dropped in BNF and refused elsewhere.
int QnlexLexer::scanQuoted(unsigned quote, bool escapes, int code) {
    advance();
    for (;;) {
        unsigned c = peekChar();
        if (c == 0) return mode_ == LEXMODE_BNF ? TOK_EOF : LEX_ERROR;
        if ((c == '\n' || c == '\r') && mode_ != LEXMODE_ABNF) return LEX_ERROR;
        if (c == quote) {
            advance();
            return code;
        }
        if (escapes && c == '\\') {
            const unsigned n = peekChar(1);
            if (n == 0) return mode_ == LEXMODE_BNF ? TOK_EOF : LEX_ERROR;
            // The escaped character is stored together with its backslash, so an escaped quote
            // does not close the text. BNF pairs the backslash with whatever follows; the other
            // modes pair it with a quote or a backslash and otherwise treat it as a plain
            // character.
            if (mode_ == LEXMODE_BNF || n == '"' || n == '\\') {
                raw_.push_back(c);
                advance();
                c = n;
            }
        }
        raw_.push_back(c);
        advance();
    }
}

// "<" rule-name characters ">" (or "<<" ... ">>" for code ROOTRULEREF);
// raw_ gets the name. JSGF also knows qualified references.
int QnlexLexer::scanAngle(int code, bool qualified) {
    const bool root = code == TOK_ROOTRULEREF;
    advance();
    if (root) advance();
    for (;;) {
        const unsigned c = peekChar();
        if (c == 0) return mode_ == LEXMODE_BNF ? TOK_EOF : LEX_ERROR;
        if (c == '>') break;
        // The wildcard of an import: "<a.b.*>" reaches this point with "a.b." in raw_, and
        // dropping the last period leaves "a.b". A "*" elsewhere in a name is an error.
        if (qualified && c == '*' && !raw_.empty() && raw_.back() == '.' && peekChar(1) == '>') {
            advance();
            advance();
            raw_.pop_back();
            return TOK_QRULEREFA;
        }
        if (!isRuleNameChar(c)) return LEX_ERROR;
        raw_.push_back(c);
        advance();
    }
    advance();
    // A root reference needs both closing brackets; a single one followed by something else is
    // refused.
    if (root) {
        if (peekChar() == 0) return TOK_EOF;
        if (peekChar() != '>') return LEX_ERROR;
        advance();
    }
    if (raw_.empty()) return LEX_ERROR;
    if (qualified) {
        // The special names are matched with their exact case, so "<null>" is an ordinary rule
        // name.
        if (equalsAscii(raw_, "NULL")) return TOK_NULLT;
        if (equalsAscii(raw_, "VOID")) return TOK_VOIDT;
        // identifier { "." identifier } "." name
        const size_t dot = raw_.rfind('.');
        if (dot != std::u32string::npos && dot > 0) {
            // Checks that the part before the last period is a row of identifiers. For "a.b.c"
            // that part is "a.b" and the reference is qualified. For "a..c" it is "a.", which ends
            // while a new identifier is due, so the whole text stays a local name. In the branches
            // below ok is worked out from the old partStart before that is changed.
            bool ok = true, partStart = true;
            for (size_t i = 0; i < dot && ok; ++i) {
                const unsigned ch = raw_[i];
                if (ch == '.')
                    ok = !partStart, partStart = true;
                else
                    ok = partStart ? isIdentStart(ch) : isIdentChar(ch), partStart = false;
            }
            if (ok && !partStart) return TOK_QRULEREF;
        }
    }
    return code;
}

int QnlexLexer::scanBnfTranslation() {
    const unsigned c = peekChar();
    const unsigned n = peekChar(1);
    auto single = [&](unsigned ch) -> int {
        switch (ch) {
        case '(': return TOK_LPARENS;
        case ')': return TOK_RPARENS;
        case '.': return TOK_TERMINATOR;
        case '|': return TOK_ALTERNATIVE;
        case '}': return TOK_RBRACE;
        case '{': return TOK_LBRACE;
        default: return -1;
        }
    };
    if (c == '/' && n == '/') return scanLineComment();
    // A slash before one of these characters gives the same token as the character alone: "/(" and
    // "(" are both a left parenthesis.
    if (c == '/' && oneOf(n, "().{|}")) {
        advance();
        advance();
        return single(n);
    }
    // Braces around digits alone are one token: for "{12}" k stops at 3, on the closing brace, and
    // raw_ gets "12". For "{1a}" nothing has been consumed when the test fails, so the brace is
    // returned by itself and the rest is scanned next.
    if (c == '{') {
        uint32_t k = 1;
        while (isDigit(peekChar(k))) ++k;
        if (k > 1 && peekChar(k) == '}') {
            advance();
            for (uint32_t i = 1; i < k; ++i) takeChar();
            advance();
            return TOK_TRANSLATE_REFERENCE;
        }
        advance();
        return TOK_LBRACE;
    }
    if (oneOf(c, "().|}")) {
        advance();
        return single(c);
    }
    // A run of text; a leading "/" belongs to it.
    if (c == '/') {
        // Taken before the loop, which stops at a slash and would otherwise return an empty text
        // without moving on.
        raw_.push_back(c);
        advance();
    }
    for (;;) {
        unsigned ch = peekChar();
        if (ch == 0) return TOK_EOF;
        if (oneOf(ch, "()./{|}")) return kTranslationText;
        // The character after a backslash is taken unseen, so an escaped period or brace does not
        // end the run; finish removes the backslash.
        if (ch == '\\') {
            raw_.push_back(ch);
            advance();
            ch = peekChar();
            if (ch == 0) return TOK_EOF;
        }
        raw_.push_back(ch);
        advance();
    }
}

int QnlexLexer::scanBnf() {
    const unsigned c = peekChar();
    const unsigned n = peekChar(1);
    switch (c) {
    case '/': return n == '/' ? scanLineComment() : LEX_ERROR;
    case '"': return scanQuoted('"', true, kQuotedWord);
    case '(': advance(); return TOK_LPARENS;
    case ')': advance(); return TOK_RPARENS;
    case '*': advance(); return TOK_STAR;
    case ',': advance(); return TOK_COMMA;
    case '.': advance(); return TOK_TERMINATOR;
    case '=': advance(); return TOK_RULEASSIGN;
    case '?': advance(); return TOK_QMARK;
    case '{': advance(); return TOK_LBRACE;
    case '|': advance(); return TOK_ALTERNATIVE;
    case '}': advance(); return TOK_RBRACE;
    case '+': {
        // A token that touches the end of the text is given up as the end in many of these
        // scanners, since a complete rule still needs its terminator.
        if (n == 0) return TOK_EOF;
        // "+" is a weight when a number follows, with or without digits before the period: "+1.5"
        // and "+.5" put "1.5" and ".5" into raw_. In "+2." the period has no digit after it and is
        // left to be the terminator.
        if (!isDigit(n) && !(n == '.' && isDigit(peekChar(2)))) {
            advance();
            return TOK_PLUS;
        }
        advance();
        takeDigits();
        if (peekChar() == '.' && isDigit(peekChar(1))) {
            takeChar();
            takeDigits();
        }
        return peekChar() == 0 ? TOK_EOF : TOK_WEIGHT;
    }
    case ':': {
        // Just rule bodies have tags, so elsewhere the colon is passed to the parser as an
        // unexpected character.
        if (subMode != BNF_SUB_BODY) {
            advance();
            return TOK_OTHER;
        }
        advance();
        while (peekChar() == ' ' || peekChar() == '\t') advance();
        unsigned t = peekChar();
        if (t == '"') {
            // The character after the opening quote must be able to start a word, which refuses an
            // empty quoted tag and one that begins with a blank.
            if (!isWordStart(peekChar(1))) return peekChar(1) == 0 ? TOK_EOF : LEX_ERROR;
            // Both quotes are kept in raw_, so a quoted tag is stored with them and differs from
            // the same text unquoted.
            raw_.push_back(t);
            advance();
            for (;;) {
                t = peekChar();
                if (t == 0) return TOK_EOF;
                if (t == '\n' || t == '\r') return LEX_ERROR;
                raw_.push_back(t);
                advance();
                if (t == '"') return TOK_TAG;
            }
        }
        if (!isWordStart(t)) return t == 0 ? TOK_EOF : LEX_ERROR;
        while (isWordChar(peekChar())) takeChar();
        return peekChar() == 0 ? TOK_EOF : TOK_TAG;
    }
    case '<': return scanAngle(n == '<' ? TOK_ROOTRULEREF : TOK_RULEREF, false);
    default: break;
    }
    // Tested before the word scan because a hyphen may start a word.
    if (c == '-' && n == '>') {
        advance();
        advance();
        return TOK_TRANSLATE;
    }
    if (!isWordStart(c)) {
        // The character is consumed and reported instead of failing here, so that the parser
        // refuses it with its own message.
        advance();
        return TOK_OTHER;
    }
    return scanWord(true);
}

int QnlexLexer::scanJsgf() {
    const unsigned c = peekChar();
    const unsigned n = peekChar(1);
    switch (c) {
    case '(': advance(); return TOK_LPARENS;
    case ')': advance(); return TOK_RPARENS;
    case '*': advance(); return TOK_STAR;
    case ';': advance(); return TOK_TERMINATOR;
    case '=': advance(); return TOK_RULEASSIGN;
    case '[': advance(); return TOK_LBRACKET;
    case ']': advance(); return TOK_RBRACKET;
    case '|': advance(); return TOK_ALTERNATIVE;
    case '"': return scanQuoted('"', true, kQuotedWord);
    case '<': return scanAngle(TOK_RULEREF, true);
    case '{': {
        advance();
        for (;;) {
            unsigned ch = peekChar();
            if (ch == 0) return LEX_ERROR;
            // The first unescaped "}" closes the tag; an inner "{" is plain text and is not
            // counted. A "}" inside the tag needs a backslash, which is stored and later removed
            // by finish.
            if (ch == '}') {
                advance();
                return kJsgfTag;
            }
            if (ch == '\\' && (peekChar(1) == '}' || peekChar(1) == '\\')) {
                raw_.push_back(ch);
                advance();
                ch = peekChar();
            }
            raw_.push_back(ch);
            advance();
        }
    }
    // Accepts "#JSGF", one or more blanks and a version such as "V1.0", which is what raw_ then
    // holds. Whatever follows on the line is left for the next tokens.
    case '#': {
        static const char kHeader[] = "#JSGF";
        for (uint32_t i = 0; i < 5; ++i)
            if (peekChar(i) != unsigned(uint8_t(kHeader[i]))) return LEX_ERROR;
        for (int i = 0; i < 5; ++i) advance();
        if (peekChar() != ' ') return LEX_ERROR;
        while (peekChar() == ' ') advance();
        if (peekChar() != 'V' || !isDigit(peekChar(1))) return LEX_ERROR;
        raw_.push_back('V');
        advance();
        takeDigits();
        if (peekChar() != '.' || !isDigit(peekChar(1))) return LEX_ERROR;
        raw_.push_back('.');
        advance();
        takeDigits();
        return peekChar() == 0 ? TOK_EOF : TOK_VERSION;
    }
    case '/':
    case '+': {
        if (c == '/' && n == '/') return scanLineComment();
        if (c == '/' && n == '*') return scanBlockComment();
        if (n == 0) return TOK_EOF;
        const bool slash = c == '/';
        // A leading period makes a number after a slash but not after a plus, so "/.5/" is a
        // weight while "+.5" gives a plus alone.
        if (!isDigit(n) && !(slash && n == '.' && isDigit(peekChar(2)))) {
            advance();
            return slash ? TOK_SLASH : TOK_PLUS;
        }
        advance();
        // Stays true for a number of digits alone. A period or an exponent is accepted just in a
        // weight, so such a number without the closing slash is an error.
        bool plain = true;
        takeDigits();
        if (peekChar() == '.') {
            plain = false;
            raw_.push_back('.');
            advance();
            takeDigits();
        }
        if (peekChar() == 'e' || peekChar() == 'E') {
            plain = false;
            takeChar();
            if (peekChar() == '+' || peekChar() == '-') takeChar();
            if (!isDigit(peekChar())) return peekChar() == 0 ? TOK_EOF : LEX_ERROR;
            takeDigits();
        }
        if (peekChar() == 0) return TOK_EOF;
        // raw_ holds the number without the slashes: "/1e-2/" gives "1e-2".
        if (slash && peekChar() == '/') {
            advance();
            return TOK_WEIGHT;
        }
        if (!plain) return LEX_ERROR;
        // The sign was passed over before it was clear that no weight follows, so it is put back
        // in front: "+3" is stored as "+3".
        raw_.insert(raw_.begin(), char32_t(c));
        return TOK_NONNEGATIVENUMBER;
    }
    default: break;
    }
    if (subMode == JSGF_SUB_HEADER) {
        if (!isIdentStart(c)) return LEX_ERROR;
        bool dotted = false;
        for (;;) {
            const unsigned ch = peekChar();
            if (ch == 0) return TOK_EOF;
            // A period belongs to the name if another identifier starts after it, which makes
            // "a.b" one qualified name. Keywords such as "public" also leave here as plain names
            // and are recognised in finish.
            if (ch == '.' && isIdentStart(peekChar(1))) {
                dotted = true;
            } else if (!isIdentChar(ch) && ch != '-') {
                return dotted ? TOK_QNAME : TOK_NAME;
            }
            raw_.push_back(ch);
            advance();
        }
    }
    if (!isWordStart(c)) return LEX_ERROR;
    return scanWord(false);
}

void QnlexLexer::takeChar() {
    // There must be a character ahead: at the end this would append a 0 to raw_.
    raw_.push_back(peekChar());
    advance();
}

void QnlexLexer::takeDigits() {
    while (isDigit(peekChar())) takeChar();
}

// A word with its escapes kept for later; stopAtArrow ends it before "->".
int QnlexLexer::scanWord(bool stopAtArrow) {
    for (;;) {
        const unsigned ch = peekChar();
        // A word that runs up to the end of the text is not returned: text consisting of "abc"
        // alone gives the end token.
        if (ch == 0) return TOK_EOF;
        // A hyphen ends the word just when it begins an arrow: "a->b" gives the word "a", while
        // "a-b" is one word.
        if (stopAtArrow && ch == '-' && peekChar(1) == '>') return kWord;
        // Backslash and character are taken together, so an escaped blank or bracket does not end
        // the word; finish then turns the pair into the bare character.
        if (ch == '\\' && oneOf(peekChar(1), kEscapable)) {
            takeChar();
            takeChar();
            continue;
        }
        if (!isWordChar(ch)) return kWord;
        takeChar();
    }
}

// "#" is included so that a grammar address and the rule name after it are scanned as one text,
// which finish splits.
bool QnlexLexer::isUriChar(unsigned c) const { return isIdentChar(c) || oneOf(c, "#-./:"); }

int QnlexLexer::endedAt(int code) const {
    const unsigned c = peekChar();
    if (c == 0) return TOK_EOF;
    // Requires a separator after the token, so that a stray character next to it is an error and
    // does not quietly start a second token.
    return isAbnfDelimiter(c) ? code : LEX_ERROR;
}

bool QnlexLexer::scanUri() {
    // The text is appended to raw_ without clearing it, which lets scanAbnfReference collect two
    // of them. On failure the position stays at the offending character, so the caller can tell
    // the end of the text from an error.
    advance();
    while (isUriChar(peekChar())) takeChar();
    if (peekChar() != '>') return false;
    advance();
    return true;
}

int QnlexLexer::scanAbnfHeader() {
    static const char kHeader[] = "#ABNF 1.0";
    for (uint32_t i = 0; i < 9; ++i)
        if (peekChar(i) != unsigned(uint8_t(kHeader[i]))) return LEX_ERROR;
    // The nine characters and the blank taken below stay in raw_; finish counts on these ten when
    // it cuts out the encoding name.
    for (int i = 0; i < 9; ++i) takeChar();
    if (peekChar() == 0) return TOK_EOF;
    if (peekChar() != ' ' || !isIdentStart(peekChar(1))) return TOK_ABNF_HEADER_VERSION;
    takeChar();
    while (isIdentChar(peekChar()) || peekChar() == '-') takeChar();
    return endedAt(TOK_ABNF_HEADER_VERSION_WITH_CHAR_ENCODING);
}

// "/" digits ["." digits] "/" or "/." digits "/"; any other "/" alone.
int QnlexLexer::scanAbnfSlash() {
    const unsigned n = peekChar(1);
    if (n == '/') return scanLineComment();
    if (n == '*') return scanBlockComment();
    // k runs ahead without consuming, so that a slash which opens no weight can still be returned
    // alone. For "/0.5/" it passes "0" to 2 and ".5" to 4, where the closing slash stands, and the
    // characters 1 to 3 become the text. In "/5./" no digit follows the period, k stays at 2 and
    // the result is a plain slash.
    uint32_t k = 1;
    while (isDigit(peekChar(k))) ++k;
    const uint32_t intDigits = k - 1;
    uint32_t fracDigits = 0;
    if (peekChar(k) == '.') {
        uint32_t j = k + 1;
        while (isDigit(peekChar(j))) ++j;
        fracDigits = j - k - 1;
        if (fracDigits > 0) k = j;
    }
    if ((intDigits > 0 || fracDigits > 0) && peekChar(k) == '/') {
        advance();
        for (uint32_t i = 1; i < k; ++i) takeChar();
        advance();
        return TOK_WEIGHT;
    }
    advance();
    return TOK_SLASH;
}

// "{" ... "}", or "{!{" ... "}!}"; raw_ gets the text between the
// delimiters.
int QnlexLexer::scanAbnfTag() {
    // The long delimiters let the text contain "}", which ends an ordinary tag at once. There are
    // no escapes in either form.
    const bool triple = peekChar(1) == '!' && peekChar(2) == '{';
    advance();
    if (triple) {
        advance();
        advance();
    }
    for (;;) {
        const unsigned c = peekChar();
        if (c == 0) return LEX_ERROR;
        if (!triple && c == '}') {
            advance();
            return TOK_TAG;
        }
        if (triple && c == '}' && peekChar(1) == '!' && peekChar(2) == '}') {
            advance();
            advance();
            advance();
            return TOK_TAG;
        }
        takeChar();
    }
}

// "$" name, the special rules, "$<" uri ">" and "$<" uri ">~<" type ">".
int QnlexLexer::scanAbnfReference() {
    const unsigned n = peekChar(1);
    if (n == '<') {
        advance();
        if (!scanUri()) return peekChar() == 0 ? TOK_EOF : LEX_ERROR;
        // A "~" without "<" after it is not taken, so the reference ends here and the next call
        // meets the "~".
        if (peekChar() != '~' || peekChar(1) != '<') return TOK_EXTREF;
        raw_.push_back(0);  // separates the URI from the media type
        advance();
        if (!scanUri()) return peekChar() == 0 ? TOK_EOF : LEX_ERROR;
        return TOK_EXTREFM;
    }
    if (!isIdentStart(n)) return n == 0 ? TOK_EOF : LEX_ERROR;
    advance();
    while (isIdentChar(peekChar())) takeChar();
    // Exact case again: "$null" is an ordinary rule reference.
    const int code = equalsAscii(raw_, "NULL")      ? TOK_NULLT
                     : equalsAscii(raw_, "VOID")    ? TOK_VOIDT
                     : equalsAscii(raw_, "GARBAGE") ? TOK_GARBAGE
                                                    : TOK_RULEREF;
    return endedAt(code);
}

// Digits, a decimal number, or a token starting with a digit. In rule
// bodies a hyphen after the digits ends the number (repeat ranges).
int QnlexLexer::scanAbnfNumber() {
    int code = TOK_NUMBER;
    while (isDigit(peekChar())) takeChar();
    if (peekChar() == '.' && isDigit(peekChar(1))) {
        code = TOK_FPNUMBER;
        takeChar();
        while (isDigit(peekChar())) takeChar();
    }
    // In a rule body "2-5" is scanned as the number 2, a hyphen and the number 5; outside one it
    // is a single token.
    const bool hyphenEnds = (subMode & ABNF_BODY) != 0;
    // Letters after the digits turn the number into a word, as in "3rd"; a decimal number followed
    // by letters changes in the same way.
    if (isIdentChar(peekChar()) || (peekChar() == '-' && !hyphenEnds)) {
        code = TOK_NCTOKEN;
        while (isIdentChar(peekChar()) || peekChar() == '-') takeChar();
    }
    return endedAt(code);
}

int QnlexLexer::scanAbnf() {
    const unsigned c = peekChar();
    const unsigned n = peekChar(1);
    // "#" has a meaning in the header alone; in another sub-mode it falls through to the error at
    // the end.
    if ((subMode & ABNF_HEADER) != 0 && c == '#') return scanAbnfHeader();
    switch (c) {
    case '(': advance(); return TOK_LPARENS;
    case ')': advance(); return TOK_RPARENS;
    case ';': advance(); return TOK_TERMINATOR;
    case '=': advance(); return TOK_RULEASSIGN;
    case '[': advance(); return TOK_LBRACKET;
    case ']': advance(); return TOK_RBRACKET;
    case '|': advance(); return TOK_ALTERNATIVE;
    case '>': advance(); return TOK_GREATER;
    case '-': advance(); return TOK_HYPHEN;
    case '"': return scanQuoted('"', false, TOK_DQCHARS);
    case '\'': return scanQuoted('\'', false, TOK_SQCHARS);
    case ':':
        // The quote has to follow the colon directly, and the same kind of quote closes the
        // literal.
        if (n != '"' && n != '\'') return n == 0 ? TOK_EOF : LEX_ERROR;
        advance();
        return scanQuoted(n, false, TOK_SI_LITERAL);
    case '/': return scanAbnfSlash();
    case '{': return scanAbnfTag();
    case '$': return scanAbnfReference();
    case '!':
        if (!isIdentStart(n)) return n == 0 ? TOK_EOF : LEX_ERROR;
        advance();
        while (isIdentChar(peekChar()) || peekChar() == '-') takeChar();
        return endedAt(TOK_LATTACH);
    case '<':
        // In declarations "<" uri ">" is a reference when it closes.
        if ((subMode & ABNF_DECLARATIONS) != 0 && isUriChar(n)) {
            // The closing bracket is searched for before anything is consumed, so a "<" that opens
            // no address is still returned as a token of its own.
            uint32_t k = 1;
            while (isUriChar(peekChar(k))) ++k;
            if (peekChar(k) == '>') return scanUri() ? TOK_EXTREF : LEX_ERROR;
        }
        advance();
        return TOK_LESS;
    default: break;
    }
    if (isIdentStart(c)) {
        while (isIdentChar(peekChar()) || peekChar() == '-' || peekChar() == '\'') takeChar();
        return endedAt(TOK_NMTOKEN);
    }
    // Reached after the identifier test; the lookahead lets ".5" start a number while a lone
    // period is an error.
    if (isDigit(c) || (c == '.' && isDigit(n))) return scanAbnfNumber();
    return LEX_ERROR;
}

const void* QnlexLexer::modeText(const std::u32string& s) {
    // Two buffers take turns, so a returned pointer survives one further call and is overwritten
    // by the second. enter uses them as well, so text in a token value must be used or copied
    // before more tokens are read.
    std::string& w = work_[workIndex_];
    workIndex_ ^= 1;
    w.clear();
    if (stringMode_ == 1) {
        for (char32_t ch : s) {
            // Written low byte first, the order in which at reads it back on a little-endian
            // machine. The terminator below takes two bytes for the same width.
            w.push_back(char(uint8_t(ch & 0xFF)));
            w.push_back(char(uint8_t((ch >> 8) & 0xFF)));
        }
        w.push_back(0);
        w.push_back(0);
    } else {
        for (char32_t ch : s) w.push_back(char(uint8_t(ch & 0xFF)));
        w.push_back(0);
    }
    return w.data();
}

int QnlexLexer::enter(StringSet* table, const std::u32string& s, int refused, int32_t* out) {
    const int index = table->add(modeText(s));
    // A negative index covers two cases: the out-of-memory flag tells lack of memory from text
    // that the set does not accept, for which the caller's code is returned. The output is not
    // written in either case.
    if (index < 0) return compilerOutOfMemory() ? LEX_OUT_OF_MEMORY : refused;
    *out = index;
    return 0;
}

int QnlexLexer::finish(int code, TokenValue& value) {
    switch (code) {
    case kJsgfTag:
        raw_ = unescape(raw_, "}\\");
        code = TOK_TAG;
        break;
    case kQuotedWord:
        raw_ = unescape(raw_, kEscapable);
        // An empty quoted word means the void item, so "" in a rule acts like the special rule for
        // it and no empty terminal is stored.
        code = raw_.empty() ? TOK_VOIDT : TOK_TOKEN;
        break;
    case kWord:
        raw_ = unescape(raw_, kEscapable);
        code = TOK_TOKEN;
        break;
    case kTranslationText:
        raw_ = unescape(raw_, "(){}.|");
        code = TOK_TRANSLATE_TEXT;
        break;
    default: break;
    }
    const int sub = subMode;
    // Records the sub-mode this token was scanned in; nextToken compares it to tell whether blanks
    // are part of a translation text.
    previousSubMode = subMode;
    int r = 0;
    switch (code) {
    case TOK_TOKEN:
    case TOK_NAME:
        // Keywords are recognised just where a declaration may start, so "public" in a rule body
        // remains a terminal. The test comes after unescaping, so a quoted keyword counts as well.
        if (mode_ == LEXMODE_JSGF && sub == JSGF_SUB_HEADER) {
            if (equalsNoCase(raw_, "grammar")) return TOK_GRAMMAR;
            if (equalsNoCase(raw_, "import")) return TOK_IMPORT;
            if (equalsNoCase(raw_, "public")) return TOK_PUBLIC;
        }
        if (mode_ == LEXMODE_BNF && sub == BNF_SUB_STATEMENT && code == TOK_TOKEN) {
            if (equalsNoCase(raw_, "extern")) return TOK_EXTERN;
            if (equalsNoCase(raw_, "include")) return TOK_INCLUDE;
        }
        // Text read in sub-mode 0, such as the file name of a BNF include, goes to the grammar's
        // strings and does not become a terminal.
        r = enter(sub != 0 ? terminals_ : grammarStrings_, raw_, LEX_WORD_REFUSED, &value.first);
        break;
    case TOK_QNAME:
    case TOK_NONNEGATIVENUMBER:
        r = enter(sub != 0 ? terminals_ : grammarStrings_, raw_, LEX_WORD_REFUSED, &value.first);
        break;
    case TOK_NCTOKEN:
        if ((sub & ABNF_BODY) != 0)
            r = enter(terminals_, raw_, LEX_WORD_REFUSED, &value.first);
        else
            value.text = modeText(raw_);
        break;
    case TOK_NUMBER:
        // Repeat bounds are handed over as text for the parser to convert and are not entered as
        // terminals.
        if ((sub & ABNF_REPEAT) != 0)
            value.text = modeText(raw_);
        else
            r = enter(sub != 0 ? terminals_ : grammarStrings_, raw_, LEX_WORD_REFUSED, &value.first);
        break;
    case TOK_VERSION:  // "V" major "." minor, for the header's version
    case TOK_FPNUMBER:
    case TOK_WEIGHT:
    case TOK_LATTACH:
    case TOK_SI_LITERAL:
    case TOK_TRANSLATE_REFERENCE:
    case TOK_TRANSLATE_TEXT: value.text = modeText(raw_); break;
    // "#ABNF 1.0 " is ten characters long, so what remains is the encoding name.
    case TOK_ABNF_HEADER_VERSION_WITH_CHAR_ENCODING: value.text = modeText(raw_.substr(10)); break;
    case TOK_RULEREF:
    case TOK_ROOTRULEREF:
        value.first = QUAL_LOCAL_VALUE;
        r = enter(ruleNames_, raw_, LEX_NAME_REFUSED, &value.second);
        break;
    case TOK_QRULEREF: {
        // Split at the last period: "a.b.c" gives the grammar "a.b" in first and the rule "c" in
        // second. scanAngle returns this code just for names with a period.
        const size_t dot = raw_.rfind('.');
        r = enter(ruleNames_, raw_.substr(0, dot), LEX_NAME_REFUSED, &value.first);
        if (r == 0) r = enter(ruleNames_, raw_.substr(dot + 1), LEX_NAME_REFUSED, &value.second);
        break;
    }
    case TOK_QRULEREFA:
        // For a wildcard import second holds the grammar name, not a rule name: "<a.b.*>" stores
        // "a.b" there.
        value.first = QUAL_LOCAL_VALUE;
        r = enter(ruleNames_, raw_, LEX_NAME_REFUSED, &value.second);
        break;
    case TOK_TAG:
        // The scanner strips the three-character delimiters only from a
        // tag opened with them; an ordinary tag may well start with "!".
        r = enter(tags_, raw_, LEX_TAG_REFUSED, &value.first);
        break;
    case TOK_NMTOKEN:
        // The two keywords count in declarations and at the start of a rule; in a body they are
        // terminals.
        if ((sub & (ABNF_DECLARATIONS | ABNF_RULE_START)) != 0) {
            if (equalsNoCase(raw_, "public")) return TOK_PUBLIC;
            if (equalsNoCase(raw_, "private")) return TOK_PRIVATE;
        }
        if ((sub & ABNF_TAG_FORMAT) != 0)
            r = enter(grammarStrings_, raw_, LEX_WORD_REFUSED, &value.first);
        else if ((sub & ABNF_BODY) != 0)
            r = enter(terminals_, raw_, LEX_WORD_REFUSED, &value.first);
        else
            value.text = modeText(raw_);
        break;
    case TOK_DQCHARS:
        // As a terminal the text gets its blanks normalised: runs become one blank and those at
        // either end vanish. For "  a   b " the first blanks leave the flag false because t is
        // empty, the middle ones add one blank before "b", and the last sets a flag that nothing
        // uses, giving "a b".
        if ((sub & ABNF_DQ_TERMINAL) != 0) {
            std::u32string t;
            bool blank = false;
            for (char32_t ch : raw_) {
                if (isBlank(ch)) {
                    blank = !t.empty();
                    continue;
                }
                if (blank) t.push_back(' ');
                blank = false;
                t.push_back(ch);
            }
            r = enter(terminals_, t, LEX_WORD_REFUSED, &value.first);
        } else {
            value.text = modeText(raw_);
        }
        break;
    case TOK_SQCHARS:
        if ((sub & ABNF_BODY) != 0)
            r = enter(terminals_, raw_, LEX_WORD_REFUSED, &value.first);
        else
            value.text = modeText(raw_);
        break;
    case TOK_EXTREF:
    case TOK_EXTREFM: {
        std::u32string uriText = raw_, media;
        const size_t zero = raw_.find(char32_t(0));
        if (zero != std::u32string::npos) {
            uriText = raw_.substr(0, zero);
            media = raw_.substr(zero + 1);
        }
        // Marks a reference without a media type; with one, the index of the media type replaces
        // it.
        value.third = -1;
        if (code == TOK_EXTREFM) r = enter(grammarStrings_, media, LEX_NAME_REFUSED, &value.third);
        if (r != 0) break;
        if ((sub & ABNF_BODY) != 0) {
            // In a body "g#r" gives "g" in first and "r" in second. Without "#" the whole address
            // goes to first, as substr takes everything when hash is npos, and second gets -3 in
            // place of a name index.
            const size_t hash = uriText.rfind('#');
            r = enter(ruleNames_, uriText.substr(0, hash), LEX_NAME_REFUSED, &value.first);
            if (r == 0 && hash != std::u32string::npos)
                r = enter(ruleNames_, uriText.substr(hash + 1), LEX_NAME_REFUSED, &value.second);
            else if (r == 0)
                value.second = -3;
        } else if ((sub & ABNF_LEXICON_URI) != 0) {
            r = enter(ruleNames_, uriText, LEX_NAME_REFUSED, &value.first);
        } else {
            r = enter(grammarStrings_, uriText, LEX_NAME_REFUSED, &value.first);
        }
        break;
    }
    default: break;
    }
    // A failure to store the text replaces the token code, so the parser sees an error and not a
    // token with an unset index.
    return r != 0 ? r : code;
}

int QnlexLexer::nextToken(TokenValue& value) {
    for (;;) {
        raw_.clear();
        if (mode_ == LEXMODE_ABNF && (subMode & ABNF_HEADER) != 0 && pos_ == 0 && stringMode_ == 0 && at(0) == 0xEF &&
            at(1) == 0xBB && at(2) == 0xBF)
            pos_ = 3;  // the next character still counts as line 1, column 1
        // Blanks inside a translation are part of its text. They are still skipped before its
        // first token, because previousSubMode then holds the sub-mode of the token before it.
        if (!(subMode == BNF_SUB_TRANSLATION && previousSubMode == BNF_SUB_TRANSLATION))
            while (isBlank(peekChar())) advance();
        // Works out the position advance will give to the next character, without consuming it.
        if (!started_ || lastChar_ == '\n') {
            tokenLine_ = line_ + 1;
            tokenColumn_ = 1;
        } else {
            tokenLine_ = line_;
            tokenColumn_ = column_ + 1;
        }
        if (peekChar() == 0) return TOK_EOF;
        // Once the parser has left the header sub-mode, nothing more may stand on the first line,
        // not even a comment.
        if (mode_ == LEXMODE_ABNF && (subMode & ABNF_HEADER) == 0 && tokenLine_ == 1) return LEX_ERROR;
        int code;
        if (mode_ == LEXMODE_BNF)
            code = subMode == BNF_SUB_TRANSLATION ? scanBnfTranslation() : scanBnf();
        else if (mode_ == LEXMODE_JSGF)
            code = scanJsgf();
        else
            code = scanAbnf();
        // Asked after each scan, comments included, so a long row of comments can be interrupted
        // too. Relaxed order is enough because no other data is read on the strength of the flag.
        if (stop_ != nullptr && stop_->load(std::memory_order_relaxed) != 0) return LEX_STOPPED;
        if (code == kComment) continue;
        if (code == TOK_EOF) {
            // Moving to the end makes later calls return the end as well, instead of scanning the
            // rest of the dropped token.
            pos_ = units_;  // a token open at the end is dropped
            return TOK_EOF;
        }
        if (code == LEX_ERROR) return LEX_ERROR;
        return finish(code, value);
    }
}

}  // namespace grammar
