// The SRGS XML front end: documents through the parser factory into the
// grammar model, with the result codes, messages and positions of failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "grammar/src/compiler/cfgi.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/warith.h"
#include "grammar/src/xml/xmlparser.h"
#include "grammar/src/xml/xmlservice.h"
#include "grammar/tests/support/grammartext.h"
#include "grammar/tests/support/logtables.h"
#include "testsupport/tempdir.h"

namespace grammar {

using grammartext::print;
using grammartext::sstr;

namespace {

// Everything a test may look at after one parse. It is handed out by unique_ptr because
// grammar->text points into the text member: moving the struct itself could move a short string's
// characters and leave that pointer dangling.
struct XmlParsed {
    std::unique_ptr<CfgGrammarBuild> grammar;
    // The source that findOrAddSource gave for this grammar. It is not released here.
    CfgSource* source = nullptr;
    std::string text;
    // The factory's code when no parser could be created, otherwise the value returned by parse().
    int result = 0;
    std::string message;
    // These and the message are filled only once a parser exists. After a factory failure they
    // keep their initial values.
    int line = 0, column = 0;
    std::string stderrText;
};

const char* kHead = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
// The header names main as root, so a document using it must define a rule with that id. It gives
// no mode, so the voice default applies and xml:lang has to be there.
const char* kGrammarOpen =
    "<grammar version=\"1.0\" xml:lang=\"en-US\" root=\"main\" xmlns=\"http://www.w3.org/2001/06/grammar\">\n";

// Standard error of the block, read back from a temporary file.
class StderrCapture {
public:
    // Redirects at descriptor level, so output is caught whichever way it is written to descriptor
    // 2. The first flush sends text already buffered to the real standard error instead of the
    // file.
    StderrCapture() {
        std::fflush(stderr);
        path_ = testsupport::testDir() + "/stderr.txt";
        saved_ = dup(2);
        FILE* f = std::fopen(path_.c_str(), "w");
        if (f == nullptr) return;
        dup2(fileno(f), 2);
        // Closes just the extra descriptor. Descriptor 2 is now a duplicate of it and keeps the
        // file open.
        std::fclose(f);
    }
    // Restores standard error, then returns what the file holds and deletes it. The flush must
    // come before the descriptor is switched back, or buffered text would miss the file.
    std::string finish() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
            // Marks the restore as done, so that the destructor does not repeat it on a closed
            // descriptor.
            saved_ = -1;
        }
        std::string out;
        if (FILE* f = std::fopen(path_.c_str(), "r")) {
            char buffer[512];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
            std::fclose(f);
        }
        std::remove(path_.c_str());
        return out;
    }
    // Covers a scope left without finish(), such as by an exception, so later tests do not keep
    // writing to the temporary file.
    ~StderrCapture() {
        if (saved_ >= 0) finish();
    }

private:
    std::string path_;
    int saved_ = -1;
};

// Each test feeds a document through parse() or its wrapper rule(), then compares the result code,
// the message, the captured standard error or the printed grammar model with literal expectations.
class XmlFrontEndTest : public testing::Test {
protected:
    void SetUp() override {
        installFormulaLogTables();
        compilerSetGlobalOption(7, 1);
        // The string mode is global and Utf16Documents switches it to 1. Setting it again before
        // each test also covers a failed ASSERT there, which returns before that test's own reset.
        compilerSetStringMode(0);
    }

    // Does by hand what a caller of the factory has to prepare: a grammar, a source that shares
    // its text, and that source made current. Then it creates the parser, runs it and collects the
    // outcome. The returned object is complete even when parsing fails.
    std::unique_ptr<XmlParsed> parse(const std::string& text, XmlParserService* service, int importMode = 0,
                                     int kindFlags = 0) {
        auto p = std::make_unique<XmlParsed>();
        // The copy is made before the grammar gets its pointer, because the grammar and the source
        // both refer to this buffer after parse() has returned.
        p->text = text;
        p->grammar = std::make_unique<CfgGrammarBuild>(SString::fromSbcs("g"), FORMAT_XML, nullptr);
        CfgGrammarBuild* g = p->grammar.get();
        // Set before parsing, since an import is checked against the mode of the grammar that is
        // already there. ImportModeKeepsTheImportersHeader passes KIND_DTMF this way.
        g->kindFlags |= kindFlags;
        g->text = p->text.c_str();
        g->textLength = static_cast<uint32_t>(p->text.size());
        CfgSource* s = g->findOrAddSource(g->sourceName, SString(), -1, -1);
        s->loaded = true;
        s->text = g->text;
        s->textLength = g->textLength;
        g->currentSource = s;
        p->source = s;
        std::unique_ptr<ParserBase> parser;
        // An import is requested twice over: by the format code one above FORMAT_XML and by the
        // importMode argument itself.
        int code = importMode != 0 ? FORMAT_XML + 1 : FORMAT_XML;
        // Starts before the factory call, so messages from creating the parser are captured as
        // well as those from parsing.
        StderrCapture capture;
        p->result = createGrammarParser(&parser, &code, importMode, 0, g, SString::fromSbcs("g"), s, service);
        // The parser is touched only after the factory returned 0. On failure the pointer may
        // still be null.
        if (p->result == 0) {
            p->result = parser->parse();
            SString message;
            // Called for the message alone. Its return value is dropped and the code from parse()
            // stands.
            parser->getResult(&message);
            p->message = sstr(message);
            parser->errorPosition(&p->line, &p->column, nullptr);
        }
        p->stderrText = capture.finish();
        g->rulesAfterParse = g->rules;
        return p;
    }
    // The usual entry, with the fixture's own adapter as the service. A call such as parse(text,
    // 1) lands here because 1 is an int, while a nullptr second argument selects the overload
    // above.
    std::unique_ptr<XmlParsed> parse(const std::string& text, int importMode = 0, int kindFlags = 0) {
        return parse(text, &adapter_, importMode, kindFlags);
    }
    // A main rule with the given content inside the standard wrapper.
    std::unique_ptr<XmlParsed> rule(const std::string& content) {
        // The rule is public, which the printed model shows as "[1]" after the rule name.
        // Documents that leave out scope print without it.
        return parse(std::string(kHead) + kGrammarOpen + "<rule id=\"main\" scope=\"public\">" + content +
                     "</rule>\n</grammar>\n");
    }
    std::string stringOf(const StringSet& set, int32_t index) { return grammartext::text(set.get(index)); }

    XmlParserAdapter adapter_;
};

TEST_F(XmlFrontEndTest, ValidGrammarAndHeader) {
    auto p = rule("<one-of><item>yes</item><item>no</item></one-of>");
    // The validator and parser report on standard error and the generator through the message, so
    // both are added to the failure text.
    ASSERT_EQ(p->result, 0) << p->message << p->stderrText;
    CfgGrammarBuild& g = *p->grammar;
    EXPECT_EQ(stringOf(g.grammarStrings, g.codePage), "ISO-8859-1");
    EXPECT_EQ(stringOf(g.grammarStrings, g.language), "en-US");
    EXPECT_EQ(g.versionMajor, 1);
    EXPECT_EQ(g.versionMinor, 0);
    EXPECT_NE(g.kindFlags & KIND_SRGS, 0);
    // The lone one-of is inlined into the rule.
    EXPECT_EQ(print(g), "<g.main> [1] = [0.50] yes | [0.50] no\n");
    EXPECT_EQ(p->stderrText, "");
}

TEST_F(XmlFrontEndTest, CodePageFollowsTheDeclaration) {
    const std::string body = std::string(kGrammarOpen) + "<rule id=\"main\">a</rule></grammar>";
    // Declared names are expected back letter for letter: "Windows-1252" keeps its capital and is
    // not mapped to another spelling.
    struct Case {
        std::string head;
        std::string codePage;
    } cases[] = {
        {"", "ISO-8859.1"},
        {"<?xml version=\"1.0\"?>", ""},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "ISO-8859-1"},
        {"<?xml version=\"1.0\" encoding=\"Windows-1252\"?>", "Windows-1252"},
    };
    for (const Case& c : cases) {
        auto p = parse(c.head + body);
        ASSERT_EQ(p->result, 0) << c.head << p->stderrText;
        EXPECT_EQ(stringOf(p->grammar->grammarStrings, p->grammar->codePage), c.codePage) << c.head;
    }
}

TEST_F(XmlFrontEndTest, ParserErrorsGiveCodesAndOneLine) {
    const std::string valid = std::string(kGrammarOpen) + "<rule id=\"main\">a</rule></grammar>";
    // The number in brackets is the parser's own code, and the result groups such codes: 513 gives
    // -55, 2051 to 2054 give -53, 1024 and 1027 give -21, and 4097 gives -54. Lines count from 1,
    // while the column is the number of characters read before the stop: "<a></b>" fails at 6,
    // after "<a></b".
    struct Case {
        std::string text;
        int result;
        std::string line;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + valid, -55,
         "XML parser reports error: Encoding is not supported (513) at line 1, 36\n"},
        {"<a></b>", -53,
         "XML parser reports error: Start element name doesn't match end element name (2052) at line 1, 6\n"},
        // At the very start "<?xml" opens the XML declaration.
        {"<?xml-stylesheet href='x'?>" + valid, -21, "XML parser reports error: Syntax error (1024) at line 1, 5\n"},
        {"<?xml version='1.0'?><?xml-stylesheet href='x'?>" + valid, -53,
         "XML parser reports error: PITarget contains 'XML' prefix (2051) at line 1, 37\n"},
        {"\n<a>&#8364;</a>", -53, "XML parser reports error: Non-XML character (2054) at line 2, 10\n"},
        {"<a>&#x;</a>", -21,
         "XML parser reports error: Expected hex number, wrong first character (1027) at line 1, 6\n"},
        {"<!DOCTYPE x><y/>", -54,
         "External DTD parsing is not supported, grammar must have public DOCTYPE \"-//W3C//DTD GRAMMAR 1.0//EN\" "
         "and no internal subset\n"
         "XML parser reports error: Root element name does not match DTD name (4097) at line 1, 14\n"},
        {"", -21, "XML parser reports error: Syntax error (1024) at line 1, 0\n"},
    };
    // The whole captured text is compared, so an extra or repeated message fails too. The
    // "<!DOCTYPE x>" case expects two: the DOCTYPE refusal, then the root name mismatch, whose -54
    // is the result that remains.
    for (const Case& c : cases) {
        auto p = parse(c.text);
        EXPECT_EQ(p->result, c.result) << c.text;
        EXPECT_EQ(p->stderrText, c.line) << c.text;
    }
}

TEST_F(XmlFrontEndTest, DoctypeMustBeThePublicGrammarDtd) {
    const std::string rest = std::string(kGrammarOpen) + "<rule id=\"main\">a</rule></grammar>";
    const std::string message =
        "External DTD parsing is not supported, grammar must have public DOCTYPE \"-//W3C//DTD GRAMMAR "
        "1.0//EN\" and no internal subset\n";
    // The public identifier has to match exactly, and an internal subset is refused even beside
    // the right one. The system identifier is not tied to one name: "grammar.dtd" passes here and
    // "g.dtd" in the seed of MutatedDocumentsGiveFrontEndCodes.
    struct Case {
        std::string doctype;
        int result;
        std::string stderrText;
    } cases[] = {
        {"<!DOCTYPE grammar PUBLIC \"-//W3C//DTD GRAMMAR 1.0//EN\" \"grammar.dtd\">", 0, ""},
        {"<!DOCTYPE grammar SYSTEM \"grammar.dtd\">", -103, message},
        {"<!DOCTYPE grammar PUBLIC \"-//W3C//DTD GRAMMAR 1.0//EN\" \"g.dtd\" [<!ENTITY e 'v'>]>", -103, message},
        {"<!DOCTYPE grammar PUBLIC \"-//X//DTD GRAMMAR 1.0//EN\" \"g.dtd\">", -103, message},
    };
    for (const Case& c : cases) {
        auto p = parse(c.doctype + rest);
        EXPECT_EQ(p->result, c.result) << c.doctype;
        EXPECT_EQ(p->stderrText, c.stderrText) << c.doctype;
    }
    // A later failure replaces the DOCTYPE result.
    auto later = parse("<!DOCTYPE grammar SYSTEM \"g.dtd\">" + std::string(kGrammarOpen) +
                       "<rule id=\"main\"><bad/></rule></grammar>");
    EXPECT_EQ(later->result, -54);
}

// A refused document is still parsed and validated for their messages, but
// nothing is built from it, however often it references its entities.
TEST_F(XmlFrontEndTest, RefusedDoctypeBuildsNothing) {
    // The public identifier is the accepted one, so the internal subset with its entity is the
    // sole ground for refusal.
    const std::string doctype =
        "<!DOCTYPE grammar PUBLIC \"-//W3C//DTD GRAMMAR 1.0//EN\" \"g.dtd\" [<!ENTITY e 'hello there '>]>";
    std::string references;
    // The entity is 12 characters long, so 1000 references would expand to 12,000 characters, or
    // 2000 words, and twice that in the second case.
    for (int i = 0; i < 1000; ++i) references += "&e;";
    struct Case {
        std::string rules;
        int result;
    } cases[] = {
        {"<rule id=\"main\">" + references + "</rule>", -103},
        {"<rule id=\"main\"><item repeat=\"0-1\">" + references + "</item>" + references + "</rule>", -103},
        // The rule is never generated, so its invalid id is not met.
        {"<rule id=\"a.b\">a</rule>", -103},
        {"<rule id=\"main\">" + references + "<bad/></rule>", -54},
    };
    for (const Case& c : cases) {
        auto p = parse(std::string(kHead) + doctype + kGrammarOpen + c.rules + "</grammar>");
        EXPECT_EQ(p->result, c.result) << c.rules.substr(0, 40);
        // rfind with start 0 can match only at the beginning, so this tests for a prefix. The
        // <bad/> case may then add its validator line after the refusal.
        EXPECT_EQ(p->stderrText.rfind("External DTD parsing is not supported", 0), 0u) << p->stderrText;
        EXPECT_TRUE(print(*p->grammar).empty()) << c.rules.substr(0, 40);
        // An empty printout alone would not show words that were stored without a rule using them,
        // so the terminal set is checked as well.
        EXPECT_EQ(p->grammar->terminals.count(), 0) << c.rules.substr(0, 40);
    }
}

TEST_F(XmlFrontEndTest, ValidatorFailuresAreOneDtdLine) {
    // The position is the end of the token that failed, counted from 1. In "<rule
    // id="main"><one-of> a " the tags take 16 and 8 characters and the text 3, which gives Pos 27.
    // The root is checked as if it stood inside an element called RooT.
    struct Case {
        std::string text;
        std::string line;
    } cases[] = {
        {"<x/>", "Grammar is not valid according to DTD: Line 1, Pos 4: <x> is unexpected in <RooT>\n"},
        {"<grammar xmlns=\"x\" xml:lang=\"en\"><rule id=\"a\">b</rule></grammar>",
         "Grammar is not valid according to DTD: Line 1, Pos 33: Required attribute 'version' of element "
         "'<grammar>' not found\n"},
        {"<grammar version=\"1.0\" mode=\"speech\" xml:lang=\"en\"/>",
         "Grammar is not valid according to DTD: Line 1, Pos 52: Illegal value 'speech' of 'mode'\n"},
        {std::string(kGrammarOpen) + "<rule id=\"main\" xml:lang=\"en\">a</rule></grammar>",
         "Grammar is not valid according to DTD: Line 2, Pos 30: Illegal attribute 'xml:lang' of '<rule>'\n"},
        {std::string(kGrammarOpen) + "<rule id=\"main\">a</rule><meta name=\"n\" content=\"c\"/></grammar>",
         "Grammar is not valid according to DTD: Line 2, Pos 52: Unexpected tag 'meta>' in context "
         "'grammar'\n"},
        {std::string(kGrammarOpen) + "<metadata><x/></metadata><rule id=\"main\">a</rule></grammar>",
         "Grammar is not valid according to DTD: Line 2, Pos 14: Unexpected tag 'x>' in context 'metadata'\n"},
        {std::string(kGrammarOpen) + "<rule id=\"main\"><one-of> a </one-of></rule></grammar>",
         "Grammar is not valid according to DTD: Line 2, Pos 27: #PCDATA not expected in 'one-of'\n"},
        {std::string(kGrammarOpen) + "text<rule id=\"main\">a</rule></grammar>",
         "Grammar is not valid according to DTD: Line 2, Pos 4: Unexpected #PCDATA in 'grammar'\n"},
        {std::string(kGrammarOpen) + "<rule id=\"main\"><x:item/></rule></grammar>",
         "Grammar is not valid according to DTD: Line 2, Pos 25: <x:item> is unexpected in <rule>\n"},
    };
    for (const Case& c : cases) {
        auto p = parse(c.text);
        EXPECT_EQ(p->result, -54) << c.text;
        EXPECT_EQ(p->stderrText, c.line) << c.text;
    }
}

TEST_F(XmlFrontEndTest, DefaultsReachTheGenerator) {
    // mode defaults to voice (so xml:lang is required), scope to private.
    auto voice = parse("<grammar version=\"1.0\" xmlns=\"x\"><rule id=\"a\">b</rule></grammar>");
    // A missing xml:lang gets past the validator, so the failure is the generator's -21 with a
    // message, not a -54 with a DTD line.
    EXPECT_EQ(voice->result, -21);
    EXPECT_EQ(voice->message, "Language must be specified for voice mode grammars");
    // A dtmf grammar needs no xml:lang. Its language is then stored as "DTMF".
    auto dtmf = parse("<grammar version=\"1.0\" mode=\"dtmf\" xmlns=\"x\"><rule id=\"a\">1</rule></grammar>");
    ASSERT_EQ(dtmf->result, 0) << dtmf->message;
    EXPECT_EQ(stringOf(dtmf->grammar->grammarStrings, dtmf->grammar->language), "DTMF");
    EXPECT_NE(dtmf->grammar->kindFlags & KIND_DTMF, 0);
    // No "[1]" follows the name, because the rule gave no scope and is therefore private.
    EXPECT_EQ(print(*dtmf->grammar), "<g.a> = [1.00] 1\n");
}

TEST_F(XmlFrontEndTest, TextBecomesTerminals) {
    // Runs of white space separate words and are not kept, inside quotes and tokens too. A tag
    // attaches to the item before it, as in "x:t1". A leading tag has no such item, so an empty
    // rule <T0> is made to carry it. NULL becomes a rule with one empty alternative, while VOID
    // becomes a rule with no alternative, which nothing can match.
    struct Case {
        std::string content;
        std::string model;
    } cases[] = {
        {"a  b", "<g.main> [1] = [1.00] a b\n"},
        {"<item>call \"new  york\" now</item>", "<g.main> [1] = [1.00] call new york now\n"},
        {"<token>new  york</token>", "<g.main> [1] = [1.00] new york\n"},
        {"Barnes &amp; Noble", "<g.main> [1] = [1.00] Barnes & Noble\n"},
        {"<token>new &amp; york</token>", "<g.main> [1] = [1.00] new & york\n"},
        {"one <![CDATA[two]]>", "<g.main> [1] = [1.00] one two\n"},
        {"hello <!-- c -->world", "<g.main> [1] = [1.00] hello world\n"},
        {"a<!-- c --> <!-- d -->b", "<g.main> [1] = [1.00] a b\n"},
        {"say <example>ignored words</example> this", "<g.main> [1] = [1.00] say this\n"},
        {"x <tag>t1</tag> y", "<g.main> [1] = [1.00] x:t1 y\n"},
        {"<tag>  first </tag>x", "<g.main> [1] = [1.00] <T0>:first x\n<T0> = [1.00]\n"},
        {"<ruleref special=\"NULL\"/> a", "<g.main> [1] = [1.00] <T0> a\n<T0> = [1.00]\n"},
        {"<ruleref special=\"VOID\"/>", "<g.main> [1] = [1.00] <T0>\n<T0> [40] =\n"},
    };
    for (const Case& c : cases) {
        auto p = rule(c.content);
        EXPECT_EQ(p->result, 0) << c.content << ": " << p->message << p->stderrText;
        EXPECT_EQ(print(*p->grammar), c.model) << c.content;
    }
}

TEST_F(XmlFrontEndTest, WeightsAndRepeats) {
    // Weights are divided by their sum, with 1 for an item that has none: 3 and 1 give 0.75 and
    // 0.25. Without repeat-prob each optional step has probability 0.50. For "2-4" two copies are
    // fixed, then <T1> stops or adds a third and <T2> stops or adds a fourth. An open end becomes
    // a rule that refers to itself. A body of several words that may recur is moved into its own
    // rule first.
    struct Case {
        std::string content;
        std::string model;
    } cases[] = {
        {"<item repeat=\"0-1\" repeat-prob=\"0.8\">a</item>", "<g.main> [1] = [0.80] a | [0.20]\n"},
        {"<item repeat=\"0-1\">a</item>", "<g.main> [1] = [0.50] a | [0.50]\n"},
        {"<item repeat=\"3\">a</item>", "<g.main> [1] = [1.00] a a a\n"},
        {"<item repeat=\"0\">a</item>", "<g.main> [1] = [1.00]\n"},
        {"<item repeat=\"1-\">a</item>", "<g.main> [1] = [1.00] a <T1>\n<T1> = [0.50] | [0.50] a <T1>\n"},
        {"<item repeat=\"0-\">a b</item>",
         "<g.main> [1] = [1.00] <T1>\n<T0> = [1.00] a b\n<T1> = [0.50] | [0.50] <T0> <T1>\n"},
        {"<item repeat=\"2-4\">a</item>",
         "<g.main> [1] = [1.00] a a <T1>\n<T1> = [0.50] | [0.50] a <T2>\n"
         "<T2> = [0.50] | [0.50] a\n"},
        {"<one-of><item weight=\"3\">a</item><item>b</item></one-of>", "<g.main> [1] = [0.75] a | [0.25] b\n"},
        // A repeated item in a one-of: its weight applies once, and the
        // one-of reaches the repetition.
        {"<one-of><item weight=\"3\" repeat=\"0-1\">a</item><item>b</item></one-of>",
         "<g.main> [1] = [0.75] <T1> | [0.25] b\n<T1> = [0.50] a | [0.50]\n"},
        {"<one-of><item repeat=\"2\">a b</item><item>c</item></one-of>",
         "<g.main> [1] = [0.50] <T2> | [0.50] c\n<T1> = [1.00] a b\n<T2> = [1.00] <T1> <T1>\n"},
        // A weighted group in a one-of keeps its weight.
        {"<one-of><item weight=\"3\"><one-of><item>b</item><item>c</item></one-of></item><item>d</item></one-of>",
         "<g.main> [1] = [0.75] <T1> | [0.25] d\n<T1> = [0.50] b | [0.50] c\n"},
        {"<one-of><item><one-of><item>b</item><item>c</item></one-of></item><item>d</item></one-of>",
         "<g.main> [1] = [0.25] b | [0.25] c | [0.50] d\n"},
    };
    for (const Case& c : cases) {
        auto p = rule(c.content);
        EXPECT_EQ(p->result, 0) << c.content << ": " << p->message;
        EXPECT_EQ(print(*p->grammar), c.model) << c.content;
    }
}

TEST_F(XmlFrontEndTest, GeneratorErrors) {
    // These documents satisfy the DTD, and it is the generator that turns them down. The 14-digit
    // repeat must give the same "too high" message as 101, which it would not if the number
    // wrapped or failed to parse. "4-2" has its low bound above its high one, and "-2" has no low
    // bound.
    struct Case {
        std::string content;
        int result;
        std::string message;
    } cases[] = {
        {"<item repeat=\"101\">a</item>", -21, "Value of 'repeat=101 ' in <item> element is too high"},
        {"<item repeat=\"99999999999999\">a</item>", -21,
         "Value of 'repeat=99999999999999 ' in <item> element is too high"},
        {"<item repeat=\"4-2\">a</item>", -21, "Value of 'repeat=' specifies empty interval"},
        {"<item repeat=\"-2\">a</item>", -21,
         "Low boundary in repeat attribute 'repeat=-2 ' in <item> element must be present"},
        {"<item repeat=\"x\">a</item>", -21, "'x' is not a valid number"},
        {"<item weight=\"2\">a</item>", -21, "Attribute 'weight' in <item> is allowed only if it is part of <one-of>"},
        {"<one-of><item weight=\"0\">a</item></one-of>", -21, "Wrong attribute 'weight'"},
        {"<item repeat-prob=\"0.5\">a</item>", -21,
         "Attribute 'repeat-prob' in <item> is allowed only if 'repeat' is specified in it as well"},
        {"<item repeat=\"2\" repeat-prob=\"0\">a</item>", -21, "Wrong attribute 'repeat-prob'"},
        {"   ", -21, "Empty rule definition"},
        {"a \"b", -21, "Missing closing quote delimiting a token"},
        {"<ruleref special=\"GARBAGE\"/>", -21, "GARBAGE special type of <ruleref> element is not supported"},
        {"<ruleref/>", -21, "Missing 'uri' attribute in <ruleref> element"},
        {"<ruleref uri=\"#\"/>", -21, "Invalid 'uri' attribute in <ruleref> element, # must be followed by a name"},
        {"<ruleref uri=\"x.grxml#\"/>", -21,
         "Invalid 'uri' attribute (x.grxml#) in <ruleref> element, # must be followed by a name"},
    };
    for (const Case& c : cases) {
        auto p = rule(c.content);
        EXPECT_EQ(p->result, c.result) << c.content;
        EXPECT_EQ(p->message, c.message) << c.content;
        // The wrapper puts the rule on the third line and no content here contains a newline, so
        // each failure has to be reported there.
        EXPECT_EQ(p->line, 3) << c.content;
    }
}

TEST_F(XmlFrontEndTest, RuleDefinitions) {
    // Both "." and "-" are legal in XML names but not in a rule id. NULL is taken as a special
    // rule, so defining it counts as a duplicate. The last case leaves root="main" without a rule.
    struct Case {
        std::string rules;
        std::string message;
    } cases[] = {
        {"<rule id=\"main\">a</rule><rule id=\"main\">b</rule>", "Duplicate rule definition: main"},
        {"<rule id=\"main\">a</rule><rule id=\"a.b\">b</rule>",
         "Invalid id of rule definition - invalid character found"},
        {"<rule id=\"main\">a</rule><rule id=\"a-b\">b</rule>",
         "Invalid id of rule definition - invalid character found"},
        {"<rule id=\"main\">a</rule><rule id=\"NULL\">b</rule>", "Duplicate special rule definition: NULL"},
        {"<rule id=\"other\">a</rule>", "Root rule definition referenced in <grammar> element not found"},
    };
    for (const Case& c : cases) {
        auto p = parse(std::string(kHead) + kGrammarOpen + c.rules + "</grammar>");
        EXPECT_EQ(p->result, -21) << c.rules;
        EXPECT_EQ(p->message, c.message) << c.rules;
    }
}

TEST_F(XmlFrontEndTest, RulerefsImportsAndHeaderTags) {
    // One rule with the three forms of reference: "#sub" to a rule defined further down,
    // "other.grxml#r" to a named rule in another document, and "whole.grxml" with no name at all.
    auto p = parse(std::string(kHead) +
                   "<grammar version=\"2.3\" xml:lang=\"de-DE\" root=\"main\" tag-format=\"semantics/1.0\" "
                   "xml:base=\"http://h/\" xmlns=\"x\"><lexicon uri=\"lex.pls\"/><tag>header</tag>"
                   "<rule id=\"main\" scope=\"public\"><ruleref uri=\"#sub\"/> <ruleref uri=\"other.grxml#r\"/> "
                   "<ruleref uri=\"whole.grxml\"/></rule><rule id=\"sub\">s</rule></grammar>");
    // Stops here on failure, because the checks below follow pointers that only a successful parse
    // is sure to have filled.
    ASSERT_EQ(p->result, 0) << p->message << p->stderrText;
    CfgGrammarBuild& g = *p->grammar;
    EXPECT_EQ(g.versionMajor, 2);
    EXPECT_EQ(g.versionMinor, 3);
    EXPECT_EQ(stringOf(g.grammarStrings, g.tagFormat), "semantics/1.0");
    EXPECT_EQ(stringOf(g.grammarStrings, g.baseUri), "http://h/");
    EXPECT_EQ(g.headerTagCount, 1);
    ASSERT_NE(g.headerTags, nullptr);
    EXPECT_EQ(stringOf(g.tags, g.headerTags->text), "header");
    ASSERT_NE(g.lexicons, nullptr);
    EXPECT_EQ(sstr(g.lexicons->uri), "lex.pls");
    // Compares pointers: the start rule is the very object at the head of the rule list, not an
    // equal copy.
    EXPECT_EQ(g.startRule, g.rules);
    EXPECT_EQ(sstr(g.ruleNameText(g.rules->name)), "main");
    // Two imports from the grammar's own source.
    int imports = 0;
    // Each import is recognised by its source name, so the test does not depend on the order of
    // the list. The count afterwards catches a missing or an additional one.
    for (CfgImport* i = p->source->imports; i != nullptr; i = nextOf(i)) {
        std::string name = sstr(g.ruleNameText(i->source->name));
        if (name == "other.grxml")
            EXPECT_EQ(sstr(g.ruleNameText(i->ruleName)), "r");
        else
            EXPECT_EQ(name, "whole.grxml");
        ++imports;
    }
    EXPECT_EQ(imports, 2);
    const CfgItem* first = g.rules->alternatives->items;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->qualifier, QUAL_LOCAL);
    EXPECT_EQ(sstr(g.ruleNameText(first->name)), "sub");
    // The white space between the references adds no items, so two steps from the first lead to
    // "whole.grxml".
    const CfgItem* third = nextOf(nextOf(first));
    ASSERT_NE(third, nullptr);
    // A reference without "#name" means the other document's root, whose name is not known at this
    // point, so the item holds a marker in place of a name.
    EXPECT_EQ(third->name, NAME_ROOT);
}

TEST_F(XmlFrontEndTest, ImportModeKeepsTheImportersHeader) {
    // The importing grammar has no KIND_DTMF flag and so counts as voice, which clashes with
    // mode="dtmf". The last case turns this round with a dtmf importer and a voice document.
    auto p = parse(
        "<grammar version=\"3.0\" xml:lang=\"fr\" mode=\"dtmf\" xmlns=\"x\"><rule id=\"a\">1</rule></grammar>", 1);
    EXPECT_EQ(p->result, -21);
    EXPECT_EQ(p->message, "External rule reference imports grammar with incompatible mode DTMF/Voice");
    auto q = parse("<grammar version=\"3.0\" xml:lang=\"fr\" xmlns=\"x\"><rule id=\"a\">1</rule></grammar>", 1);
    ASSERT_EQ(q->result, 0) << q->message;
    // Version 3.0 and language "fr" are read but not stored: the version stays 0, and the string
    // indexes stay -1, meaning not set.
    EXPECT_EQ(q->grammar->versionMajor, 0);
    EXPECT_EQ(q->grammar->language, -1);
    EXPECT_EQ(q->grammar->codePage, -1);
    auto d =
        parse("<grammar version=\"1.0\" mode=\"voice\" xml:lang=\"fr\" xmlns=\"x\"><rule id=\"a\">1</rule></grammar>",
              1, KIND_DTMF);
    EXPECT_EQ(d->message, "External rule reference imports grammar with incompatible mode DTMF/Voice");
}

TEST_F(XmlFrontEndTest, NoServiceIsNotImplemented) {
    // The code is compared alone, since no parser need exist to supply a message.
    auto p = parse(std::string(kHead) + kGrammarOpen + "<rule id=\"main\">a</rule></grammar>", nullptr);
    EXPECT_EQ(p->result, -6);
}

TEST_F(XmlFrontEndTest, HostileDocumentsFailCleanly) {
    std::string deep = std::string(kGrammarOpen) + "<rule id=\"main\">";
    // None of the 100,000 items is closed, so the depth limit has to end the parse long before the
    // end of the text is reached. Code 1079 shows that it was the limit.
    for (int i = 0; i < 100000; ++i) deep += "<item>";
    auto p = parse(deep);
    EXPECT_EQ(p->result, -21);
    EXPECT_NE(p->stderrText.find("(1079)"), std::string::npos);

    // Nesting just inside the parser's limit still builds a grammar.
    std::string nested = std::string(kGrammarOpen) + "<rule id=\"main\">";
    // With <grammar> and <rule> around them, these items bring the nesting to XML_MAX_DEPTH - 1
    // elements.
    for (int i = 0; i < XML_MAX_DEPTH - 3; ++i) nested += "<item>";
    nested += "w";
    for (int i = 0; i < XML_MAX_DEPTH - 3; ++i) nested += "</item>";
    nested += "</rule></grammar>";
    auto n = parse(nested);
    ASSERT_EQ(n->result, 0) << n->message << n->stderrText;
    // Items without attributes or siblings add no rules of their own, so all the levels collapse
    // into a single word.
    EXPECT_EQ(print(*n->grammar), "<g.main> = [1.00] w\n");

    std::string many = "<grammar";
    for (int i = 0; i < 200; ++i) many += " a" + std::to_string(i) + "=\"v\"";
    many += "/>";
    EXPECT_EQ(parse(many)->result, -21);  // 258, a resource code

    // Past 65,535 distinct names and values ("rN" and "#rN") every index
    // still names its own string.
    std::string big = std::string(kGrammarOpen) + "<rule id=\"main\"><one-of>";
    // 40,000 names "rN" and as many values "#rN" make 80,000 distinct strings, more than a 16-bit
    // index can tell apart.
    for (int i = 0; i < 40000; ++i) big += "<item><ruleref uri=\"#r" + std::to_string(i) + "\"/></item>";
    big += "</one-of></rule>";
    for (int i = 0; i < 40000; ++i) big += "<rule id=\"r" + std::to_string(i) + "\">w" + std::to_string(i) + "</rule>";
    big += "</grammar>";
    auto b = parse(big);
    ASSERT_EQ(b->result, 0) << b->message;
    // Here add() serves as a lookup: the name is already in the set, so its existing index has to
    // come back for the rule to be found. The last rule is chosen because its strings were among
    // the last added, where a wrapped index would show.
    const CfgRule* last = b->grammar->ruleOfCurrentSource(b->grammar->ruleNames.add(SString::fromSbcs("r39999")));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(stringOf(b->grammar->terminals, last->alternatives->items->name), "w39999");
}

TEST_F(XmlFrontEndTest, MutatedDocumentsGiveFrontEndCodes) {
    // The seed uses many features at once, including DOCTYPE, weights, repeats, references, tags,
    // tokens, CDATA and comments, so small edits reach many paths. It must parse by itself first,
    // or the rounds would only repeat one early error.
    const std::string seed = std::string(kHead) +
                             "<!DOCTYPE grammar PUBLIC \"-//W3C//DTD GRAMMAR 1.0//EN\" \"g.dtd\">" + kGrammarOpen +
                             "<rule id=\"main\" scope=\"public\">say <one-of><item weight=\"2\">a &amp; b</item>"
                             "<item repeat=\"1-3\" repeat-prob=\"0.4\"><ruleref uri=\"#d\"/></item></one-of>"
                             "<tag>t</tag><token>x y</token><![CDATA[c]]><!-- n --></rule>"
                             "<rule id=\"d\"><item repeat=\"0-\">\"q r\"</item><example>e</example></rule></grammar>";
    ASSERT_EQ(parse(seed)->result, 0);
    // Mostly characters that mean something in markup, so that an edit is likely to change the
    // structure and not just a word.
    const char pieces[] = "<>/\"'=&;#-!?[] \nabz0";
    // A fixed start value makes each run produce the same documents, so a failure can be repeated.
    uint32_t state = 2024;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are dropped before
        // the remainders below are taken.
        return state >> 8;
    };
    for (int round = 0; round < 1500; ++round) {
        std::string doc = seed;
        int edits = 1 + static_cast<int>(next() % 4);
        // An erase can leave nothing behind, and the remainder by doc.size() would then divide by
        // zero.
        for (int e = 0; e < edits && !doc.empty(); ++e) {
            size_t at = next() % doc.size();
            // The array size includes the closing null character, which the subtraction keeps from
            // being picked.
            char c = pieces[next() % (sizeof pieces - 1)];
            switch (next() % 3) {
            case 0: doc[at] = c; break;
            case 1: doc.insert(doc.begin() + static_cast<long>(at), c); break;
            // Removes 1 to 8 characters. Near the end, erase() takes only what is left.
            default: doc.erase(at, 1 + next() % 8); break;
            }
        }
        int result = parse(doc)->result;
        // Zero belongs to the list because an edit may leave a valid document, for instance by
        // changing a letter in a word. The test is about getting one of these codes instead of a
        // crash or a stray value.
        bool known = result == 0 || result == -7 || result == -21 || result == -53 || result == -54 || result == -55 ||
                     result == -103;
        // The whole document is printed, as it cannot be seen from the round number alone.
        EXPECT_TRUE(known) << result << " for " << doc;
    }
}

TEST_F(XmlFrontEndTest, Utf16Documents) {
    // The mode is switched before the grammar is created, so that its strings are all stored in
    // 16-bit units. The parse() helper is bypassed because it takes byte strings.
    compilerSetStringMode(1);
    std::u16string doc =
        u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><grammar version=\"1.0\" xml:lang=\"ja\" "
        u"root=\"m\" xmlns=\"x\"><rule id=\"m\">\u65E5\u672C \u8A9E</rule></grammar>";
    CfgGrammarBuild g(SString::fromSbcs("g"), FORMAT_XML, nullptr);
    g.text = doc.data();
    // The length is in bytes, two for each UTF-16 unit, while doc.size() counts units.
    g.textLength = static_cast<uint32_t>(doc.size() * 2);
    CfgSource* s = g.findOrAddSource(g.sourceName, SString(), -1, -1);
    s->text = g.text;
    s->textLength = g.textLength;
    g.currentSource = s;
    std::unique_ptr<ParserBase> parser;
    int code = FORMAT_XML;
    // The fourth argument is 1 here, where the helper passes 0 for byte text.
    ASSERT_EQ(createGrammarParser(&parser, &code, 0, 1, &g, SString::fromSbcs("g"), s, &adapter_), 0);
    EXPECT_EQ(parser->parse(), 0);
    ASSERT_NE(g.rules, nullptr);
    const CfgItem* first = g.rules->alternatives->items;
    ASSERT_NE(first, nullptr);
    // In this mode the set's untyped pointer leads to 16-bit characters, hence the cast. The first
    // word ends at the space, and the check on next shows that a second one follows.
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(g.terminals.get(first->name))), u"\u65E5\u672C");
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(g.grammarStrings.get(g.codePage))), u"UTF-16");
    compilerSetStringMode(0);
}

}  // namespace

}  // namespace grammar
