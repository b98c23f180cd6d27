// The SRGS XML front end's lexer: drives the XML parser service, passes
// every element event to the DTD validator and then to the grammar
// generator, and turns the outcome into a compiler result with diagnostics.
#pragma once

#include <cstdint>

#include "grammar/src/frontends/qnlex.h"
#include "grammar/src/support/sstring.h"
#include "grammar/src/support/stringset.h"
#include "grammar/src/xml/xmlcontent.h"
#include "grammar/src/xml/xmlservice.h"
#include "grammar/src/xml/xmlvalidate.h"

namespace grammar {

class CfgGrammar;

inline constexpr const char* kGrammarPublicId = "-//W3C//DTD GRAMMAR 1.0//EN";

class XmllexLexer : public GrammarLexer {
public:
    // reporter prints the diagnostics (may be null: nothing is printed).
    XmllexLexer(XmlParserService* service, int stringMode, const void* text, uint32_t length, XmlValidator* validator,
                StringSet* names, XmlContentHandler* generator, const CfgGrammar* reporter);

    static const char* lexerName() { return "XMLLEX"; }
    int nextToken(TokenValue& value) override;
    void position(int* line, int* column, int* lineStart) const override;

    // Parses the document; 0 or a compiler result code.
    int run();

    SString encoding = SString::fromSbcs("US-ASCII");
    const SString& message() const { return message_; }
    int errorLine() const { return errorLine_; }
    int errorColumn() const { return errorColumn_; }
    int generatorResult() const { return generatorResult_; }

private:
    static void onXmlDecl(void* user, const void* version, int versionLength, const void* encoding, int encodingLength,
                          int standalone);
    static void onDoctype(void* user, const void* name, int nameLength, const void* systemId, int systemIdLength,
                          const void* publicId, int publicIdLength, int hasSubset);
    static void onStart(void* user, int empty, const void* name, int nameLength, const XmlAttribute* attributes,
                        int count);
    static void onEnd(void* user, const void* name, int nameLength);
    static void onCharacters(void* user, const void* text, int length);
    static void onProcessingInstruction(void* user, const void* target, int targetLength, const void* data,
                                        int dataLength);
    static void onComment(void* user, const void* text, int length);

    // The proceed step: false once validator or generator has failed, else
    // records the position.
    bool proceed();
    // False once the document is refused (its DOCTYPE): it is still parsed
    // and validated for their messages, but nothing is generated from it, as
    // the text its entities expand to may be far larger than the document.
    bool generating() const;
    SString textOf(const void* text, int length) const;
    int intern(const void* text, int length);
    void report(const SString& text) const;
    // Reports the parser's failure and maps its code to a compiler result.
    void reportParserError();

    XmlParserService* service_;
    int mode_;
    XmlValidator* validator_;
    StringSet* names_;
    XmlContentHandler* generator_;
    const CfgGrammar* reporter_;
    int generatorResult_ = 0;
    int parserResult_ = 0;
    int finalResult_ = 0;
    int validatorResult_ = 0;
    SString message_;
    SString validatorMessage_;
    int errorLine_ = -1;
    int errorColumn_ = -1;
    bool firstElement_ = true;
};

}  // namespace grammar
