// The SRGS XML front end: a grammar parser that validates the document
// against the built-in grammar DTD and generates the grammar model from it,
// through the XML parser service the program provides.
#pragma once

#include "grammar/src/frontends/parserbase.h"
#include "grammar/src/xml/xmlservice.h"

namespace grammar {

class XmlGrammarParser : public ParserBase {
public:
    XmlGrammarParser(CfgGrammarBuild* grammar, const SString& name, CfgSource* source, int importMode,
                     XmlParserService* service, int stringMode);

    int parse() override;
    // Line and column of the last failed parse; the line start is untouched.
    void errorPosition(int* line, int* column, int* lineStart) const override;

private:
    XmlParserService* service_;
    int stringMode_;
    int errorLine_ = -1;
    int errorColumn_ = -1;
};

// The factory's maker for format codes 16 and 17.
ParserBase* makeXmlGrammarParser(const ParserRequest& request);

}  // namespace grammar
