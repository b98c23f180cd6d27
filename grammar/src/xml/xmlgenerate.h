// SRGS XML element events (already validated against the grammar DTD) to
// the grammar model: rules, alternatives with weights, terminals, rule
// references, repeats, tags, imports, lexicons and the grammar's header.
#pragma once

#include <memory>
#include <vector>

#include "grammar/src/model/cfggen.h"
#include "grammar/src/support/sstring.h"
#include "grammar/src/support/stringset.h"
#include "grammar/src/xml/xmlcontent.h"

namespace grammar {

// Builds a grammar model from XML element events. startElement, characters and endElement are the
// way in, and a stack of frames carries state between them, so that text, repeat bounds, weights
// and the rule or item being built can wait in a frame until its element ends. The start and end
// helpers do the work for single SRGS elements. Results are passed as int codes, with the error
// text and position kept in members for message() and position() to report.
class XmlGrammarGenerator : public XmlContentHandler {
public:
    // Codes of the SRGS names and values.
    enum Code : int {
        C_GARBAGE,
        C_NULL,
        C_VOID,
        C_CONTENT,
        C_DTMF,
        C_EXAMPLE,
        C_GRAMMAR,
        C_HTTP_EQUIV,
        C_ID,
        C_ITEM,
        C_LEXICON,
        C_META,
        C_METADATA,
        C_MODE,
        C_NAME,
        C_ONE_OF,
        C_PRIVATE,
        C_PUBLIC,
        C_REPEAT,
        C_REPEAT_PROB,
        C_ROOT,
        C_RULE,
        C_RULEREF,
        C_SCOPE,
        C_SPECIAL,
        C_TAG,
        C_TAG_FORMAT,
        C_TOKEN,
        C_TYPE,
        C_URI,
        C_VERSION,
        C_VOICE,
        C_WEIGHT,
        C_XML_BASE,
        C_XML_LANG,
        C_XMLNS,
        C_XMLNS_XSI,
        C_XSI_SCHEMA_LOCATION,
        C_BASE,
        // Values run from 0 without gaps, so this equals the number of codes above it, 39. A new
        // code has to go before it to keep that true.
        C_COUNT
    };

    XmlGrammarGenerator(int stringMode, CfgGrammarBuild* grammar, StringSet* names, CfgSource* source, int importMode);
    ~XmlGrammarGenerator() override;

    // False when creation ran out of memory.
    bool created() const { return created_; }
    int startElement(int nameIndex, const XmlAttributePair* pairs, int count, int line, int column) override;
    int endElement(int nameIndex, int line, int column) override;
    int characters(const SString& text, int line, int column) override;
    void position(int* line, int* column) const override;
    const SString& message() const { return message_; }

private:
    struct Frame {
        // Codes start at 0, so -1 matches none of them.
        int code = -1;
        int startLine = -1;
        int endLine = -1;
        int32_t language = -1;
        bool hasText = false;
        SString text;
        // These raw pointers are not freed when the frame is destroyed; the model objects outlive
        // the element that was being read.
        CfgItem* currentItem = nullptr;
        CfgAlternative* currentAlternative = nullptr;
        CfgRule* rule = nullptr;
        // Zero is a legal minimum in SRGS, as in repeat="0-1", so an unset bound needs a value
        // outside the range of counts.
        int repeatMin = -1;
        int repeatMax = -1;
        bool hasRepeat = false;
        Weight repeatProbability = LOG_ZERO;
        Weight weight = LOG_ZERO;  // item: the weight given for its one-of alternative
        int32_t root = -1;
        bool hasContent = false;
    };

    int codeOf(int index) const;
    int attribute(int code) const;  // value index or -1
    SString attributeText(int code) const;
    // Null when no element is open, so a caller that may run outside the root element has to test
    // the result.
    Frame* top() const { return frames_.empty() ? nullptr : frames_.back().get(); }
    Frame* parentOf(const Frame* f) const;
    Frame* open(int code);
    void close();
    int fail(int result, const SString& text, bool atEnd = false);
    int fail(int result, const char* text, bool atEnd = false);
    int tableFull(int code);

    int flush(Frame* f);
    int splitWords(Frame* f, const SString& text, int first, int last);
    int addTerminal(Frame* f, const SString& word);
    // -1 for empty text; the value; -2 after failing for anything else.
    int number(const SString& text);
    Weight weightOne() const;

    int startGrammar();
    int startItem();
    int parseRepeat(Frame* f, const SString& text);
    int startRule();
    int startRuleref();
    int endGrammar(Frame* f);
    int endRule(Frame* f);
    int endItem(Frame* f);
    int endOneOf(Frame* f);
    int endToken(Frame* f);
    int endTag(Frame* f);
    bool inlineLoneGroup(Frame* f);
    int repeat(Frame* f, bool* reachesParent);
    CfgItem* takeUnit(Frame* f);
    int repeatUnit(Frame* f, CfgItem* unit, Weight rest);
    int appendReference(Frame* to, CfgRule* rule);
    CfgRule* sharedEmptyRule();

    int mode_;
    CfgGrammarBuild* grammar_;
    StringSet* names_;
    CfgSource* source_;
    int importMode_;
    // A constructor has no return value, so its failure is kept here; ask created() before sending
    // events.
    bool created_ = true;
    std::vector<int> codes_;
    // Frames are separate heap objects, so a Frame* held by a handler stays valid when the vector
    // grows. It dangles once its own frame is removed.
    std::vector<std::unique_ptr<Frame>> frames_;
    SString message_;
    int errorLine_ = -1;
    int errorColumn_ = -1;
    int lastStartColumn_ = -1;
    int currentLine_ = -1;
    SString base_;
    CfgRule* emptyRule_ = nullptr;
    // Pointer and count belong together: null with 0 means there are no attributes to search.
    const XmlAttributePair* pairs_ = nullptr;
    int pairCount_ = 0;
};

}  // namespace grammar
