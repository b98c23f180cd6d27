// The front end of the system's own BNF dialect: recursive descent over the
// lexer in BNF mode into the grammar model.
#pragma once

#include "grammar/src/frontends/parserbase.h"

namespace grammar {

class BnfParser : public ParserBase {
public:
    BnfParser(CfgGrammarBuild* grammar, const SString& name, CfgSource* source, int importMode);
    int parse() override;

private:
    // peek with the lexer's sub-mode set for this one fetch only (-1 keeps
    // it), unlike peekIn.
    int peekOnce(int subMode);
    void statement();
    void externDeclaration();
    void includeDeclaration();
    void rule();
    // The rule holding every sequence; shared when it is a group. Null on
    // error.
    CfgRule* alternatives(bool group, int depth);
    bool sequence(CfgRule* owner, int depth);
    // The item, or null with isVoid for the empty word; false on error.
    bool item(CfgItem** out, bool* isVoid, int depth);
    bool primary(CfgItem** out, bool* isVoid, int depth);
    bool translation(CfgAlternative* alternative);
};

}  // namespace grammar
