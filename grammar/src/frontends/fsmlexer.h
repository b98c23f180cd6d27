// Characters and tokens of FSM text: one line per arc or final state.
#pragma once

#include <cstdint>

#include "grammar/src/support/warith.h"

namespace grammar {

// Character classes.
enum FsmClass : int {
    FSM_C_INVALID = 0,
    FSM_C_END = 1,
    FSM_C_BREAK = 2,
    FSM_C_SPACE = 3,
    FSM_C_DIGIT = 4,
    FSM_C_LETTER = 5,
    FSM_C_DOT = 6,
    FSM_C_HASH = 7,
    FSM_C_MINUS = 8,
    FSM_C_LBRACKET = 9,
    FSM_C_RBRACKET = 10,
    FSM_C_LPAREN = 11,
    FSM_C_RPAREN = 12,
    FSM_C_QUOTE = 13,
    FSM_C_OTHER = 15,
};

// Token kinds.
enum FsmKind : int {
    FSM_T_ERROR = 0,
    FSM_T_END = 1,
    FSM_T_BREAK = 2,
    FSM_T_INTEGER = 3,
    FSM_T_BRACKET = 4,
    FSM_T_REAL = 5,
    FSM_T_WORD = 6,
    FSM_T_WORD_NUMBER = 7,
    FSM_T_SPECIAL = 8,
    FSM_T_SPECIAL_NUMBER = 9,
    FSM_T_EPSILON = 10,
};

class FsmCharReader {
public:
    // text of the given string mode, lengthBytes long (a zero character
    // also ends it).
    FsmCharReader(const void* text, int mode, uint32_t lengthBytes);
    virtual ~FsmCharReader() = default;
    virtual void next(int* charClass, unsigned* character);
    virtual void reset();

    int mode() const { return mode_; }
    int line() const { return line_; }
    int column() const { return column_; }
    int tokenLine() const { return tokenLine_; }
    int tokenColumn() const { return tokenColumn_; }

private:
    bool readUnit(unsigned* unit);
    static int classOf(unsigned c);

    unsigned current_ = 0;
    int class_ = FSM_C_SPACE;
    int line_ = 1;
    int column_ = 0;
    int tokenLine_ = 1;
    int tokenColumn_ = 0;
    const uint8_t* text_;
    int mode_;
    uint32_t length_;
    uint32_t position_ = 0;
};

// The value of a token: a weight (real), an integer (integer, bracket and
// parenthesis number) and the token's text in the string mode, zero-ended.
struct FsmTokenValue {
    Weight weight = 0;
    int32_t integer = -1;
    const void* text = nullptr;
};

inline constexpr int FSM_TOKEN_BYTES = 80;

class FsmTokenReader {
public:
    explicit FsmTokenReader(FsmCharReader& reader);
    // The next token; the value's text points into the reader's buffer and
    // stays valid until the next call.
    int nextToken(FsmTokenValue* value);
    void reset();
    int tokenLine() const { return line_; }
    int tokenColumn() const { return column_; }

private:
    void advance();
    bool append(unsigned c);
    int finish(int form, FsmTokenValue* value);
    void terminate(uint8_t* buffer, uint32_t bytes);
    bool parseDigits(const uint8_t* buffer, uint32_t from, uint32_t to, bool allowMinus, int32_t* out,
                     bool allowEmpty = false) const;
    bool textEquals(const char* ascii) const;
    bool isSpecial() const;

    FsmCharReader& chars_;
    uint8_t token_[FSM_TOKEN_BYTES + 2] = {};
    uint8_t copy_[FSM_TOKEN_BYTES + 2] = {};
    uint32_t bytes_ = 0;
    uint32_t copyBytes_ = 0;
    int line_ = 0;
    int column_ = 0;
    int pendingClass_ = FSM_C_SPACE;
    unsigned pendingChar_ = ' ';
    bool havePending_ = false;
    int state_ = 2;
};

}  // namespace grammar
