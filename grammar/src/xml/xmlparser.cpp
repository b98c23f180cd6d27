/*
 * Turns an XML grammar document into the grammar model in one lexer run. parse() first loads the
 * names of the built-in DTD into a set, then builds a validator and a generator over that same set
 * and hands all three to the lexer. Since they share one numbering, the DTD names must go in
 * before anything else. A failed run leaves its code, position and message in the parser object.
 * Outside an import, the encoding the lexer ends with becomes the grammar's code page.
 */
#include "grammar/src/xml/xmlparser.h"

#include <memory>
#include <new>

#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/xml/xmldtd.h"
#include "grammar/src/xml/xmlgenerate.h"
#include "grammar/src/xml/xmllex.h"
#include "grammar/src/xml/xmlvalidate.h"

namespace grammar {

namespace {

// Fills the name set from the DTD's UTF-16 name block, so that a name's
// index is its position in the DTD (low bytes in single-byte mode).
bool addDtdNames(const XmlCompiledDtd& dtd, StringSet& names, int mode) {
    XmlDtdLayout layout{};
    if (!xmlDtdLayout(dtd, &layout)) return false;
    size_t p = layout.nameOffset;
    for (uint32_t i = 0; i < layout.names; ++i) {
        SString name = SString::fromSbcs("");
        for (;;) {
            // Each unit takes two bytes, so the bound is tested before every read; a block that
            // ends without a terminating zero fails here instead of being read past its end.
            if (p + 2 > dtd.size) return false;
            uint16_t unit = static_cast<uint16_t>(xmlDtdWord(dtd.data + p));
            p += 2;
            if (unit == 0) break;
            // The append calls take zero-terminated text, so each unit is wrapped in a two-element
            // string. Unit 0x0072 becomes "r" in both modes.
            char16_t wide[2] = {static_cast<char16_t>(unit), 0};
            char narrow[2] = {static_cast<char>(unit & 0xFF), 0};
            if (mode == 1)
                name.append(wide);
            else
                name.appendSbcs(narrow);
        }
        // The index returned must equal the loop counter. A repeated name or a failed add would
        // break the match with the DTD's own numbers, so either ends the fill.
        if (names.add(name) != static_cast<int>(i)) return false;
    }
    return true;
}

}  // namespace

XmlGrammarParser::XmlGrammarParser(CfgGrammarBuild* grammar, const SString& name, CfgSource* source, int importMode,
                                   XmlParserService* service, int stringMode)
    : ParserBase(grammar, name, source, importMode), service_(service), stringMode_(stringMode) {}

void XmlGrammarParser::errorPosition(int* line, int* column, int*) const {
    // Both values stay -1 until a lexer run fails. Failures before the run, such as a missing
    // service, do not set them.
    if (line != nullptr) *line = errorLine_;
    if (column != nullptr) *column = errorColumn_;
}

int XmlGrammarParser::parse() {
    if (service_ == nullptr) {
        result_ = CMP_NOT_IMPLEMENTED;
        return result_;
    }
    const XmlCompiledDtd dtd = xmlGrammarDtd();
    auto names = std::unique_ptr<StringSet>(grammarNew<StringSet>(64));
    if (!names || !addDtdNames(dtd, *names, stringMode_)) {
        compilerSetOutOfMemory();
        result_ = CMP_OUT_OF_MEMORY;
        return result_;
    }
    // Added after the DTD names so that those keep their positions. Note that the validator takes
    // the index of "#REQUIRED" before that of "#IMPLIED".
    const int implied = names->add(SString::fromSbcs("#IMPLIED"));
    const int required = names->add(SString::fromSbcs("#REQUIRED"));
    XmlValidator validator(dtd, names.get(), required, implied);
    CfgSource* source = source_ != nullptr ? source_ : grammar_->currentSource;
    auto generator = std::unique_ptr<XmlGrammarGenerator>(
        grammarNew<XmlGrammarGenerator>(stringMode_, grammar_, names.get(), source, importMode_));
    // Text and length are chosen by the same test, so they always describe the same buffer: the
    // source's if it has text, otherwise the grammar's.
    const void* text = source != nullptr && source->text != nullptr ? source->text : grammar_->text;
    const uint32_t length = source != nullptr && source->text != nullptr ? source->textLength : grammar_->textLength;
    auto lexer = std::unique_ptr<XmllexLexer>(grammarNew<XmllexLexer>(service_, stringMode_, text, length, &validator,
                                                                      names.get(), generator.get(), grammar_));
    // Non-null pointers are not enough, since an allocation can also fail inside a constructor;
    // created() and the global flag cover that.
    if (!generator || !lexer || !generator->created() || compilerOutOfMemory()) {
        compilerSetOutOfMemory();
        result_ = CMP_OUT_OF_MEMORY;
        return result_;
    }
    // The code page is an index into the grammar's strings, negative when there is none. It gives
    // the lexer a starting encoding.
    if (grammar_->codePage >= 0) lexer->encoding = grammar_->grammarStringText(grammar_->codePage);
    int result = lexer->run();
    if (result != 0) {
        errorLine_ = lexer->errorLine();
        errorColumn_ = lexer->errorColumn();
        result_ = result;
        message_ = result == CMP_XML_NOT_WELL_FORMED ? lexer->message() : generator->message();
    }
    // An imported grammar keeps the code page of the grammar importing it.
    if (importMode_ == 0) {
        int codePage = grammar_->grammarStrings.add(lexer->encoding);
        if (codePage < 0) {
            // A failure to store the encoding is reported just when the run succeeded, so that it
            // does not hide the earlier error.
            if (result == 0) {
                result = -57;
                result_ = result;
                message_ = SString::fromSbcs(compilerErrorText(-57));
            }
        } else {
            grammar_->codePage = codePage;
        }
    }
    return result;
}

// Returns null after raising the out-of-memory flag when the allocation fails.
ParserBase* makeXmlGrammarParser(const ParserRequest& request) {
    auto* p = grammarNew<XmlGrammarParser>(request.grammar, request.name, request.source, request.importMode,
                                           request.xmlAdapter, request.stringMode);
    if (p == nullptr) compilerSetOutOfMemory();
    return p;
}

}  // namespace grammar
