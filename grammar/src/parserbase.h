// What the text grammar front ends share: one token of lookahead over the
// grammar's lexer, the first-error-wins error state, and the byte-order
// helpers of the image code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "grammar/src/cfggen.h"
#include "grammar/src/qnlex.h"
#include "grammar/src/sstring.h"

// Lookahead values besides token codes.
inline constexpr int LOOKAHEAD_NONE = 0;
inline constexpr int LOOKAHEAD_END = -1;
inline constexpr int LOOKAHEAD_ERROR = -2;

// Nesting depth of groups beyond which a parser gives up with a syntax
// error instead of exhausting the stack.
inline constexpr int kMaxGroupDepth = 1000;

class ParserBase {
public:
    // For the main grammar (importMode 0) sets the grammar's default header
    // values and its name.
    ParserBase(CfgGrammarBuild* grammar, const SString& name, CfgSource* source, int importMode);
    virtual ~ParserBase() = default;
    ParserBase(const ParserBase&) = delete;
    ParserBase& operator=(const ParserBase&) = delete;

    // 0 or a negative compiler result.
    virtual int parse() = 0;
    virtual void errorPosition(int* line, int* column, int* lineStart) const;

    // Copies the message when out is given; the result.
    int getResult(SString* out) const;
    int formatCode = 0;

protected:
    int peek();
    int take(TokenValue* out);
    // First error wins: -21 with the message. Returns the result.
    int fail(const char* message);
    QnlexLexer* lexer() const;

    CfgGrammarBuild* grammar_;
    SString name_;
    int importMode_;
    CfgSource* source_;
    int lookahead_ = LOOKAHEAD_NONE;
    int lastToken_ = 0;
    TokenValue value_;
    int result_ = 0;
    SString message_;
};

// The compiler result of a lexer failure code (0 for other codes).
int lexerCodeResult(int lexerCode);

// Reverse the bytes of each whole 32-bit word / swap each whole 16-bit
// unit within the first byteCount bytes.
void swapBytes32(void* buffer, size_t byteCount);
void swapBytes16(void* buffer, size_t byteCount);
