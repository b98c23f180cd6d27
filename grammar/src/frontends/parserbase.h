// What the text grammar front ends share: one token of lookahead over the
// grammar's lexer, the first-error-wins error state, the steps that build
// rules, alternatives, sequences and repeats, and what a front end's maker
// receives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "grammar/src/frontends/qnlex.h"
#include "grammar/src/model/cfggen.h"
#include "grammar/src/support/sstring.h"

namespace grammar {

// Lookahead values besides token codes.
inline constexpr int LOOKAHEAD_NONE = 0;
inline constexpr int LOOKAHEAD_END = -1;
inline constexpr int LOOKAHEAD_ERROR = -2;

// Nesting depth of groups beyond which a parser gives up with a syntax
// error instead of exhausting the stack.
inline constexpr int kMaxGroupDepth = 1000;

class ParserBase;
class XmlParserService;

// What a front end's maker receives.
struct ParserRequest {
    CfgGrammarBuild* grammar;
    SString name;
    CfgSource* source;
    int importMode;
    int stringMode;
    XmlParserService* xmlAdapter;
};
// Null with the out-of-memory flag set when memory runs out.
using ParserMaker = ParserBase* (*)(const ParserRequest& request);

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
    // First error wins: out of memory. Returns the result.
    int outOfMemory();
    // peek with the lexer's sub-mode set first (it stays set).
    int peekIn(int subMode);
    QnlexLexer* lexer() const;
    // Takes the token ahead (its value into out when given) when it is
    // token, else fails with message; expectIn peeks in the sub-mode.
    bool expect(int token, const char* message, TokenValue* out = nullptr);
    bool expectIn(int subMode, int token, const char* message, TokenValue* out = nullptr);
    // expectIn for a token that may be either of two.
    bool expectEitherIn(int subMode, int token, int other, const char* message, TokenValue* out = nullptr);
    // The qualifier of the rules this source defines.
    int32_t qualifier() const;

    // The rule-definition steps the text forms share. ruleHead reads the
    // rule name (in startMode) and the assignment (in bodyMode) into *name;
    // ruleTail names the body, makes it public when asked and reads the
    // closing ";". Both fail with the grammar's messages.
    bool ruleHead(int startMode, int bodyMode, int32_t* name);
    CfgRule* ruleTail(CfgRule* body, int32_t name, bool isPublic);
    // Reads rules (peeking in startMode) until the end of the text; the
    // first rule, or null with "No rule found" when there is none. Null
    // too after an error.
    CfgRule* ruleList(int startMode, const std::function<CfgRule*()>& rule);

    // The anonymous rule that collects alternatives, null when out of memory;
    // finishAlternatives normalises it and shares it when it is a group.
    CfgRule* newAlternatives();
    CfgRule* finishAlternatives(CfgRule* r, bool group);
    // sequence ( "|" sequence )* into one such rule; null on error.
    CfgRule* alternativeList(bool group, const std::function<bool(CfgRule* owner)>& sequence);
    // Takes the weight token ahead and parses it into *w.
    bool takeWeight(Weight* w);
    // Adds an item (or nothing for a void one) to the sequence alternative,
    // creating it on the first item and attaching it to owner.
    bool appendToSequence(CfgAlternative** alternative, CfgRule* owner, CfgItem* item, bool isVoid, bool mayInline,
                          Weight w);
    // Fails when a group opened at depth would nest too deep.
    bool groupTooDeep(int depth);
    // The shared rule for p repeated min (0 or 1) to max (1 or -1 for
    // unbounded) times, which takes p; null when out of memory.
    CfgItem* repeatOf(CfgItem* p, int32_t min, int32_t max);
    // Adds the tag to *item; a void item (*isVoid) first becomes a reference
    // to a new empty rule that carries it. False (reported, *item freed)
    // when out of memory.
    bool tagItem(CfgItem** item, bool* isVoid, int32_t tag);
    // ref (to the optional rule a, keyed by key) swapped for a reference to
    // an identical rule built before, a then emptied and marked merged when
    // retire is set; else a is registered for sharing. Null (reported) when
    // out of memory.
    CfgItem* shareOptional(CfgRule* a, CfgItem* ref, const CfgItem* key, bool retire);
    // Takes the repeat operator ahead and turns *out into its repeat rule.
    bool takeRepeat(CfgItem** out, bool isVoid, int32_t min, int32_t max);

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

}  // namespace grammar
