/*
 * Gives a grammar parser a one-token window onto the grammar's lexer and keeps its error state.
 * peek fills lookahead_ and value_ from the lexer, and take hands the token out and empties the
 * window. End of input and errors stay in the window, so later calls meet them again instead of
 * reading on. Lexer failures are turned into compiler results in result_, which getResult returns
 * with the message. The byte swapping at the end uses none of this state.
 */
#include "grammar/src/parserbase.h"

#include <utility>

#include "grammar/src/compilercodes.h"

ParserBase::ParserBase(CfgGrammarBuild* grammar, const SString& name, CfgSource* source, int importMode)
    : grammar_(grammar), name_(name), importMode_(importMode), source_(source)
{
    if (importMode == 0) {
        grammar->codePage = grammar->grammarStrings.add(SString::fromSbcs("ISO-8859.1"));
        grammar->language = grammar->grammarStrings.add(SString::fromSbcs("En_US"));
        grammar->versionMajor = 1;
        grammar->versionMinor = 0;
        grammar->grammarName = grammar->grammarStrings.add(name);
    }
}

QnlexLexer* ParserBase::lexer() const { return static_cast<QnlexLexer*>(grammar_->lexer()); }

int lexerCodeResult(int code)
{
    switch (code) {
    case LEX_ERROR: return CMP_SYNTAX_ERROR;
    case LEX_WORD_REFUSED: return -25;
    case LEX_NAME_REFUSED: return -56;
    case LEX_SYMBOL_REFUSED: return -57;
    case LEX_TAG_REFUSED: return -26;
    case LEX_OUT_OF_MEMORY: return CMP_OUT_OF_MEMORY;
    case LEX_STOPPED: return CMP_STOPPED;
    default: return 0;
    }
}

int ParserBase::peek()
{
    // While a token, the end or an error is held, the lexer is not called, so value_ still belongs
    // to that lookahead.
    if (lookahead_ != LOOKAHEAD_NONE)
        return lookahead_;
    GrammarLexer* lex = grammar_->lexer();
    if (lex == nullptr) {
        lookahead_ = LOOKAHEAD_ERROR;
        result_ = CMP_SYNTAX_ERROR;
        return lookahead_;
    }
    const int code = lex->nextToken(value_);
    if (code == TOK_EOF) {
        lookahead_ = LOOKAHEAD_END;
    } else if (code >= 1000) {
        lookahead_ = LOOKAHEAD_ERROR;
        // A result that is already set is kept. A failure code without a mapping of its own counts
        // as a syntax error, so an error lookahead does not go with result 0.
        if (result_ == 0)
            result_ = lexerCodeResult(code) != 0 ? lexerCodeResult(code) : CMP_SYNTAX_ERROR;
    } else {
        lookahead_ = code;
    }
    return lookahead_;
}

int ParserBase::take(TokenValue* out)
{
    const int code = peek();
    if (out != nullptr)
        *out = value_;
    lastToken_ = code;
    // Token codes are positive, while the end (-1) and an error (-2) are negative and therefore
    // stay in the window.
    if (code > 0)
        lookahead_ = LOOKAHEAD_NONE;
    return code;
}

int ParserBase::fail(const char* message)
{
    if (lookahead_ != LOOKAHEAD_ERROR) {
        lookahead_ = LOOKAHEAD_ERROR;
        result_ = CMP_SYNTAX_ERROR;
        message_ = SString::fromSbcs(message);
    }
    return result_;
}

void ParserBase::errorPosition(int* line, int* column, int* lineStart) const
{
    if (grammar_->lexer() != nullptr) {
        grammar_->lexer()->position(line, column, lineStart);
        return;
    }
    if (line != nullptr)
        *line = -1;
    if (column != nullptr)
        *column = -1;
    if (lineStart != nullptr)
        *lineStart = 0;
}

int ParserBase::getResult(SString* out) const
{
    if (out != nullptr)
        *out = message_;
    return result_;
}

void swapBytes32(void* buffer, size_t byteCount)
{
    auto* p = static_cast<uint8_t*>(buffer);
    // A tail shorter than a word is left alone: with 10 bytes the words at 0 and 4 are reversed
    // and bytes 8 and 9 stay as they are.
    for (size_t i = 0; i + 4 <= byteCount; i += 4) {
        std::swap(p[i], p[i + 3]);
        std::swap(p[i + 1], p[i + 2]);
    }
}

void swapBytes16(void* buffer, size_t byteCount)
{
    auto* p = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i + 2 <= byteCount; i += 2)
        std::swap(p[i], p[i + 1]);
}
