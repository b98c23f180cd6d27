/*
 * Picks and creates the parser for a grammar text. createGrammarParser maps a format code to a row
 * of the front-end table, asking detectGrammarFormat to judge the first few words when the code
 * calls for detection. It then gives the grammar a lexer if that row wants one, and lastly calls
 * the row's maker. The string mode decides whether a character is read as one byte or two.
 */
#include "grammar/src/compiler/cfgi.h"

#include <cstring>
#include <new>

#include "grammar/src/frontends/abnfparser.h"
#include "grammar/src/frontends/bnfparser.h"
#include "grammar/src/frontends/jsgfparser.h"
#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/xml/xmlparser.h"
#include "toolkit/ralstring.h"

namespace grammar {

namespace {

// Both fields count characters, not bytes, so unitAt can take them in either mode.
struct Word {
    size_t start;
    size_t length;
};

unsigned unitAt(int mode, const void* text, size_t i) {
    if (mode == 1) {
        // memcpy allows text that starts at an odd address; the two bytes are read in the
        // machine's own order.
        uint16_t u;
        std::memcpy(&u, static_cast<const uint8_t*>(text) + 2 * i, 2);
        return u;
    }
    return static_cast<const uint8_t*>(text)[i];
}

// Case counts. With prefix the word may be longer than s, so version="1.0" matches "version".
bool wordIs(int mode, const void* text, const Word& w, const char* s, bool prefix = false) {
    const size_t n = std::strlen(s);
    if (prefix ? w.length < n : w.length != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (unitAt(mode, text, w.start + i) != unsigned(uint8_t(s[i]))) return false;
    return true;
}

// The maker of a text front end.
template <class Parser> ParserBase* makeText(const ParserRequest& r) {
    auto* p = grammarNew<Parser>(r.grammar, r.name, r.source, r.importMode);
    if (p == nullptr) compilerSetOutOfMemory();
    return p;
}

// The front end of each format; a format without one answers -6 until its
// maker is entered here.
struct FrontEnd {
    int format;
    int lexerMode;  // -1: the front end reads without the grammar lexer
    ParserMaker make;
};
const FrontEnd kFrontEnds[] = {
    {FORMAT_JSGF, LEXMODE_JSGF, makeText<JsgfParser>},
    {FORMAT_BNF, LEXMODE_BNF, makeText<BnfParser>},
    {FORMAT_ABNF, LEXMODE_ABNF, makeText<AbnfParser>},
    {FORMAT_XML, -1, makeXmlGrammarParser},
};

}  // namespace

int detectGrammarFormat(int mode, const void* text) {
    if (text == nullptr) return -1;
    const size_t length = ralStrLen(mode, text);
    if (length < 2) return -1;
    // This bound also keeps every look at character i + 1 inside the text.
    const size_t limit = length - 1;  // the scan stops before the last character
    Word words[5];
    int count = 0;
    size_t i = 0;
    auto blank = [&](unsigned c) { return ralIsSpace(mode, c) != 0; };
    while (count < 5 && i < limit) {
        const unsigned c = unitAt(mode, text, i);
        if (blank(c)) {
            ++i;
            continue;
        }
        const unsigned n = unitAt(mode, text, i + 1);
        if (c == '/' && n == '/') {
            while (i < limit && unitAt(mode, text, i) != '\n') ++i;
            continue;
        }
        if (c == '/' && n == '*') {
            // Steps over both opening characters, so the opening star cannot also close the
            // comment. An unclosed comment leaves i past limit, which ends the outer loop.
            i += 2;
            while (i < limit && !(unitAt(mode, text, i) == '*' && unitAt(mode, text, i + 1) == '/')) ++i;
            i += 2;
            continue;
        }
        if (c == '/' || c == '<' || c == '>') {
            words[count++] = {i, 1};
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < limit) {
            const unsigned ch = unitAt(mode, text, i);
            if (blank(ch) || ch == '<' || ch == '>' || ch == '/') break;
            ++i;
        }
        words[count++] = {start, i - start};
    }
    if (count == 0) return -1;
    const Word& first = words[0];
    // The two "#" headers count only at the very first character, whereas "grammar" may follow
    // blanks or comments.
    if (first.start == 0 && wordIs(mode, text, first, "#ABNF")) return FORMAT_ABNF;
    if ((first.start == 0 && wordIs(mode, text, first, "#JSGF")) || wordIs(mode, text, first, "grammar"))
        return FORMAT_JSGF;
    // The text <?xml version="1.0"?> splits into "<", "?xml" and version="1.0"? here. This test
    // must come before the BNF one, which accepts any text whose first word is "<".
    if (count >= 3 && wordIs(mode, text, first, "<") && wordIs(mode, text, words[1], "?xml") && words[2].length >= 7 &&
        wordIs(mode, text, words[2], "version", true))
        return FORMAT_XML;
    if (wordIs(mode, text, first, "<")) return FORMAT_BNF;
    return -1;
}

int createGrammarParser(std::unique_ptr<ParserBase>* parser, int* formatCode, int importMode, int stringMode,
                        CfgGrammarBuild* grammar, const SString& name, CfgSource* source,
                        XmlParserService* xmlAdapter) {
    // Emptied first, so each failure below leaves the caller without a parser.
    parser->reset();
    const void* text = source != nullptr ? source->text : grammar->text;
    int code = *formatCode;
    // Each of these codes is one above the code of its front end and asks for import mode: 9
    // becomes 8 with importMode 1. *formatCode keeps the 9, and the parser gets that value as its
    // formatCode.
    if (code == 3 || code == 5 || code == 9 || code == 17) {
        importMode = 1;
        --code;
    }
    if (code == FORMAT_DETECT) {
        // The caller gets the detected code back, even when it is -1.
        code = detectGrammarFormat(stringMode, text);
        *formatCode = code;
        if (code == -1) return CMP_FSG_FORMAT;
    }
    const FrontEnd* frontEnd = nullptr;
    for (const FrontEnd& f : kFrontEnds)
        if (f.format == code) frontEnd = &f;
    if (frontEnd == nullptr) return CMP_FSG_FORMAT;
    // Detaches the lexer of an earlier parser run on this grammar; a front end that reads without
    // one leaves it null.
    grammar->setLexer(nullptr);
    if (frontEnd->lexerMode >= 0) {
        const uint32_t length = source != nullptr ? source->textLength : grammar->textLength;
        auto* lexer =
            grammarNew<QnlexLexer>(stringMode, grammar->stop, text, length, frontEnd->lexerMode, &grammar->tags,
                                   &grammar->ruleNames, &grammar->grammarStrings, &grammar->terminals);
        if (lexer == nullptr) {
            compilerSetOutOfMemory();
            return CMP_OUT_OF_MEMORY;
        }
        // Set before the maker runs, so the lexer is already in place when the parser is
        // constructed.
        grammar->setLexer(lexer);
    }
    ParserBase* p = frontEnd->make({grammar, name, source, importMode, stringMode, xmlAdapter});
    if (p == nullptr) return CMP_OUT_OF_MEMORY;
    p->formatCode = *formatCode;
    parser->reset(p);
    return CMP_OK;
}

}  // namespace grammar
