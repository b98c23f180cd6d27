// The JSGF front end: recursive descent over the lexer in JSGF mode into
// the grammar model (header line, grammar declaration, imports, public and
// private rules with weights, groups, optional parts, repeats, tags and the
// special rules NULL and VOID).
#pragma once

#include "grammar/src/frontends/parserbase.h"

namespace grammar {

class JsgfParser : public ParserBase {
public:
    JsgfParser(CfgGrammarBuild* grammar, const SString& name, CfgSource* source, int importMode);
    int parse() override;

private:
    bool header();
    bool grammarDeclaration();
    bool imports();
    // The rule defined, null on error.
    CfgRule* rule();
    // The rule holding every sequence; shared when it is a group. Null on
    // error.
    CfgRule* alternatives(bool group, int depth);
    bool sequence(CfgRule* owner, Weight w, int depth);
    // The item, or null with isVoid for NULL; false on error.
    bool item(CfgItem** out, bool* isVoid, int depth);
    bool primary(CfgItem** out, bool* isVoid, int depth);
    CfgItem* optional(int depth);
};

// Major and minor number of a version text "V<digits>.<digits>" of the
// string mode; false when the text has another form. Numbers saturate.
bool jsgfParseVersion(int stringMode, const void* text, int32_t* major, int32_t* minor);

}  // namespace grammar
