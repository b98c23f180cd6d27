// The lexer of the text grammar formats: one hand-written automaton per
// syntax (BNF, JSGF, ABNF), switched by a sub-mode that the parser sets
// before each token. Names and words are entered into the grammar's string
// tables; the token value carries their indexes or a text owned by the
// lexer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "grammar/src/model/grammarlexer.h"

namespace grammar {

class StringSet;

enum TokenCode : int {
    TOK_EOF = 0,
    TOK_ALTERNATIVE = 257,
    TOK_LBRACKET = 258,
    TOK_RBRACKET = 259,
    TOK_GRAMMAR = 260,
    TOK_IMPORT = 261,
    TOK_NAME = 262,
    TOK_NONNEGATIVENUMBER = 263,
    TOK_WEIGHT = 264,
    TOK_NULLT = 265,
    TOK_LPARENS = 266,
    TOK_RPARENS = 267,
    TOK_PLUS = 268,
    TOK_PUBLIC = 269,
    TOK_EXTERN = 270,
    TOK_QNAME = 271,
    TOK_QRULEREF = 272,
    TOK_QRULEREFA = 273,
    TOK_RULEASSIGN = 274,
    TOK_RULEREF = 275,
    TOK_SLASH = 276,
    TOK_STAR = 277,
    TOK_COMMA = 278,
    TOK_TAG = 279,
    TOK_TERMINATOR = 280,
    TOK_TOKEN = 281,
    TOK_VERSION = 282,
    TOK_VOIDT = 283,
    TOK_OTHER = 284,
    TOK_QMARK = 285,
    TOK_ROOTRULEREF = 287,
    TOK_INCLUDE = 288,
    TOK_LBRACE = 289,
    TOK_RBRACE = 290,
    TOK_TRANSLATE = 291,
    TOK_TRANSLATE_REFERENCE = 292,
    TOK_TRANSLATE_TEXT = 293,
    TOK_GARBAGE = 294,
    TOK_LESS = 300,
    TOK_GREATER = 301,
    TOK_HYPHEN = 304,
    TOK_NUMBER = 310,
    TOK_FPNUMBER = 311,
    TOK_ABNF_HEADER_VERSION = 312,
    TOK_NMTOKEN = 313,
    TOK_DQCHARS = 314,
    TOK_SQCHARS = 315,
    TOK_LATTACH = 316,
    TOK_EXTREF = 317,
    TOK_EXTREFM = 318,
    TOK_ABNF_HEADER_VERSION_WITH_CHAR_ENCODING = 319,
    TOK_PRIVATE = 320,
    TOK_SI_LITERAL = 321,
    TOK_NCTOKEN = 322,
};

// Codes returned instead of a token.
inline constexpr int LEX_ERROR = 1001;
inline constexpr int LEX_WORD_REFUSED = 1006;
inline constexpr int LEX_NAME_REFUSED = 1007;
inline constexpr int LEX_SYMBOL_REFUSED = 1008;
inline constexpr int LEX_TAG_REFUSED = 1009;
inline constexpr int LEX_OUT_OF_MEMORY = 1100;
inline constexpr int LEX_STOPPED = 1200;

enum LexerMode : int { LEXMODE_BNF = 0, LEXMODE_JSGF = 1, LEXMODE_ABNF = 2 };

// BNF sub-modes.
inline constexpr int BNF_SUB_FILENAME = 0;
inline constexpr int BNF_SUB_BODY = 1;
inline constexpr int BNF_SUB_TRANSLATION = 2;
inline constexpr int BNF_SUB_STATEMENT = 4;
// JSGF sub-modes.
inline constexpr int JSGF_SUB_HEADER = 0;
inline constexpr int JSGF_SUB_BODY = 1;
// ABNF sub-mode flags.
inline constexpr int ABNF_HEADER = 4;
inline constexpr int ABNF_DECLARATIONS = 8;
inline constexpr int ABNF_BODY = 0x10;
inline constexpr int ABNF_RULE_START = 0x20;
inline constexpr int ABNF_DQ_TERMINAL = 0x40;
inline constexpr int ABNF_REPEAT = 0x80;
inline constexpr int ABNF_BASE_URI = 0x100;
inline constexpr int ABNF_LEXICON_URI = 0x200;
inline constexpr int ABNF_ROOT = 0x400;
inline constexpr int ABNF_TAG_FORMAT = 0x800;

class QnlexLexer : public GrammarLexer {
public:
    // stop, when not null, is polled between tokens: a set flag ends the
    // scan with LEX_STOPPED.
    QnlexLexer(int stringMode, const std::atomic<int>* stop, const void* text, uint32_t length, int mode,
               StringSet* tags, StringSet* ruleNames, StringSet* grammarStrings, StringSet* terminals);

    int nextToken(TokenValue& value) override;
    void position(int* line, int* column, int* lineStart) const override;

    int subMode = 1;
    int previousSubMode = 1;
    int mode() const { return mode_; }

private:
    // Characters by unit index; 0 at and beyond the end.
    unsigned at(uint32_t index) const;
    unsigned peekChar(uint32_t ahead = 0) const { return at(pos_ + ahead); }
    // Consumes the current character, counting lines and columns.
    void advance();
    bool isBlank(unsigned c) const;
    bool isAlpha(unsigned c) const;
    bool isDigit(unsigned c) const;
    bool isIdentStart(unsigned c) const { return isAlpha(c) || c == '_'; }
    bool isIdentChar(unsigned c) const { return isAlpha(c) || isDigit(c) || c == '_'; }
    bool isRuleNameChar(unsigned c) const;
    bool isWordStart(unsigned c) const;
    bool isWordChar(unsigned c) const;
    bool isAbnfDelimiter(unsigned c) const;

    // Scanners: the raw token code (or an internal one), the token text in
    // raw_, the characters consumed.
    int scanBnf();
    int scanBnfTranslation();
    int scanJsgf();
    int scanAbnf();
    int scanAbnfHeader();
    int scanAbnfSlash();
    int scanAbnfTag();
    int scanAbnfReference();
    int scanAbnfNumber();
    bool scanUri();
    void takeChar();
    void takeDigits();
    int scanWord(bool stopAtArrow);
    bool isUriChar(unsigned c) const;
    // code when the next character is an ABNF delimiter.
    int endedAt(int code) const;
    int scanQuoted(unsigned quote, bool escapes, int code);
    int scanLineComment();
    int scanBlockComment();
    int scanAngle(int code, bool qualified);

    int finish(int code, TokenValue& value);
    int enter(StringSet* table, const std::u32string& s, int refused, int32_t* out);
    // Token text as a zero-terminated text of the string mode in work_.
    const void* modeText(const std::u32string& s);

    int stringMode_;
    const std::atomic<int>* stop_;
    int mode_;
    uint32_t units_;  // text length in units
    uint32_t pos_ = 0;
    bool started_ = false;
    unsigned lastChar_ = 0;
    int line_ = 0;
    int column_ = 0;
    int lineStart_ = 0;
    int tokenLine_ = 1;
    int tokenColumn_ = 1;
    std::u32string raw_;   // token text after unescaping
    std::string work_[2];  // values handed out as text
    int workIndex_ = 0;
};

}  // namespace grammar
