// The front end of the augmented BNF form of speech grammars: recursive
// descent over the lexer in ABNF mode into the grammar model (header,
// declarations, header tags, public and private rules with weights, groups,
// optional parts, counted repeats with probabilities, tags, language
// attachments, special rules and references to other grammars by URI).
#pragma once

#include "grammar/src/frontends/parserbase.h"

namespace grammar {

class AbnfParser : public ParserBase {
public:
    AbnfParser(CfgGrammarBuild* grammar, const SString& name, CfgSource* source, int importMode);
    int parse() override;

private:
    bool header();
    bool declarations();
    bool declaration(const SString& keyword);
    // Marks a declaration seen; fails with repeated when it was already.
    bool firstDeclaration(bool* seen, const char* repeated);
    bool uriDeclaration(const SString& keyword);
    bool quotedPair();
    bool headerTags();
    // The rule defined, null on error.
    CfgRule* rule();
    bool root(CfgRule* first);
    CfgRule* alternatives(bool group, int depth);
    bool sequence(CfgRule* owner, int depth);
    // The item, or null with isVoid for an item that stands for nothing.
    bool item(CfgItem** out, bool* isVoid, int depth);
    bool primary(CfgItem** out, bool* isVoid, int depth);
    bool group(CfgItem** out, bool* isVoid, int depth);
    bool optional(CfgItem** out, int depth);
    bool tag(CfgItem** out, bool* isVoid);
    // Language attachment and literal after a primary; the language goes to
    // a terminal, elsewhere it is dropped.
    void attachments(CfgItem* terminal);
    bool repeat(CfgItem** item, bool* isVoid);
    bool repeatCount(int32_t* out);
    CfgRule* buildRepeat(CfgItem* p, int32_t min, int32_t max, Weight prob);
    CfgRule* optionalChain(CfgItem* p, int32_t count, Weight prob, Weight rest);

    CfgItem* lastItem_ = nullptr;
    int32_t declaredRoot_ = -1;
    // Items the repeats of this text copy, held to the compiler's state
    // budget: the text would never compile within it.
    int64_t repeatCopies_ = 0;
    bool seenBase_ = false, seenLanguage_ = false, seenRoot_ = false, seenTagFormat_ = false;
};

}  // namespace grammar
