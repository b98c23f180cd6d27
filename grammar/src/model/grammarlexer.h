// The lexer as the grammar model holds it: the token interface every front
// end's lexer implements. The grammar being built owns its lexer, so the
// model needs only this interface, not the lexers themselves.
#pragma once

#include <cstdint>

namespace grammar {

class StringSet;

// The value of a token: table indexes in first..third, or a text owned by
// the lexer (valid until the next token) in `text`.
struct TokenValue {
    int32_t first = 0;
    int32_t second = 0;
    int32_t third = 0;
    const void* text = nullptr;
};

class GrammarLexer {
public:
    GrammarLexer(const void* text, uint32_t length, StringSet* tags, StringSet* ruleNames, StringSet* grammarStrings,
                 StringSet* terminals)
        : text_(text), length_(length), tags_(tags), ruleNames_(ruleNames), grammarStrings_(grammarStrings),
          terminals_(terminals) {}
    virtual ~GrammarLexer() = default;
    GrammarLexer(const GrammarLexer&) = delete;
    GrammarLexer& operator=(const GrammarLexer&) = delete;

    virtual int nextToken(TokenValue& value) = 0;
    // Line and column (from 1) of the last token's first character, and the
    // unit offset of the line being read.
    virtual void position(int* line, int* column, int* lineStart) const = 0;

protected:
    const void* text_;
    uint32_t length_;  // bytes
    StringSet* tags_;
    StringSet* ruleNames_;
    StringSet* grammarStrings_;
    StringSet* terminals_;
};

}  // namespace grammar
