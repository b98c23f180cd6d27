/*
 * Builds grammar rules out of the start, text and end events of an XML grammar document. A stack
 * of frames mirrors the open elements: a start event flushes pending text of the enclosing frame
 * and opens a new one, character data gathers in the top frame, and an end event turns the frame's
 * content into alternatives and items of the shared CfgGrammarBuild. Text must be flushed before a
 * child adds its own items, or words would land out of order. Handlers return 0 or an error code,
 * and a failure leaves its message and position in the generator for the caller to fetch.
 */
#include "grammar/src/xml/xmlgenerate.h"

#include <cstring>
#include <new>

#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/warith.h"
#include "toolkit/ralstring.h"

namespace grammar {

namespace {

// Error codes handed to tableFull() when the matching string table refuses another entry.
constexpr int kTooManyWords = -25;
constexpr int kTooManyTags = -26;
constexpr int kTooManyNames = -56;
constexpr int kTooManySymbols = -57;
// Inclusive limit for both bounds of a repeat: 100 is accepted, 101 is refused.
constexpr int kMaxRepeat = 100;

// The position of a text is its C_ code, since the constructor stores the loop index as the code.
// Reordering this list without the constants would silently swap the meaning of elements and
// attributes.
const char* const kCodeTexts[XmlGrammarGenerator::C_COUNT] = {"GARBAGE",    "NULL",
                                                              "VOID",       "content",
                                                              "dtmf",       "example",
                                                              "grammar",    "http-equiv",
                                                              "id",         "item",
                                                              "lexicon",    "meta",
                                                              "metadata",   "mode",
                                                              "name",       "one-of",
                                                              "private",    "public",
                                                              "repeat",     "repeat-prob",
                                                              "root",       "rule",
                                                              "ruleref",    "scope",
                                                              "special",    "tag",
                                                              "tag-format", "token",
                                                              "type",       "uri",
                                                              "version",    "voice",
                                                              "weight",     "xml:base",
                                                              "xml:lang",   "xmlns",
                                                              "xmlns:xsi",  "xsi:schemaLocation",
                                                              "base"};

// Characters first..last-1 of a text of the mode as a string.
SString slice(const SString& s, int first, int last) {
    // Positions count characters, not bytes; in mode 1 a character takes two bytes. One more unit
    // is reserved for the terminator, so three characters need 8 bytes in mode 1 and 4 otherwise.
    // An empty or reversed range gives an empty string, and so does a failed allocation.
    SString out = SString::fromSbcs("");
    if (last <= first) return out;
    const int unit = compilerStringMode() == 1 ? 2 : 1;
    auto* d = static_cast<unsigned char*>(out.resize(static_cast<uint32_t>((last - first + 1) * unit)));
    if (d == nullptr) return SString::fromSbcs("");
    std::memcpy(d, static_cast<const unsigned char*>(s.data()) + first * unit,
                static_cast<size_t>(last - first) * unit);
    std::memset(d + (last - first) * unit, 0, unit);
    return out;
}

bool blank(unsigned c) { return ralIsSpace(compilerStringMode(), c) != 0; }

// Whitespace runs collapsed to one blank, leading and trailing removed.
SString collapsed(const SString& s, int first, int last) {
    SString out = SString::fromSbcs("");
    int wordStart = -1;
    // The loop runs one step past the text and treats that position as a blank, so a word touching
    // the end is closed too. charAt() is not reached there, because i == last is tested first.
    for (int i = first; i <= last; ++i) {
        bool end = i == last || blank(s.charAt(i));
        if (!end && wordStart < 0) wordStart = i;
        if (end && wordStart >= 0) {
            if (out.length() > 0) out.appendSbcs(" ");
            out.append(slice(s, wordStart, i));
            wordStart = -1;
        }
    }
    return out;
}

}  // namespace

// Builds the table that turns a name index into a C_ code. Element names, attribute names and
// attribute values are indices into the same string set, so one table serves them all and later
// comparisons need no string work.
XmlGrammarGenerator::XmlGrammarGenerator(int stringMode, CfgGrammarBuild* grammar, StringSet* names, CfgSource* source,
                                         int importMode)
    : mode_(stringMode), grammar_(grammar), names_(names), source_(source), importMode_(importMode) {
    try {
        // At most C_COUNT new names are added below, so the present count plus C_COUNT is room
        // enough for their indices. Slots left at -1 are names without a code.
        codes_.assign(static_cast<size_t>(names_->count()) + C_COUNT, -1);
        for (int c = 0; c < C_COUNT; ++c) {
            int index = names_->add(SString::fromSbcs(kCodeTexts[c]));
            if (index < 0 || static_cast<size_t>(index) >= codes_.size()) {
                created_ = false;
                continue;
            }
            codes_[static_cast<size_t>(index)] = c;
        }
    } catch (const std::bad_alloc&) {
        created_ = false;
    }
    if (!created_) compilerSetOutOfMemory();
}

XmlGrammarGenerator::~XmlGrammarGenerator() = default;

// Names added to the set after construction can have indices beyond the table; they count as
// unknown, as does the -1 that attribute() returns for a missing attribute.
int XmlGrammarGenerator::codeOf(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= codes_.size()) return -1;
    return codes_[static_cast<size_t>(index)];
}

// Returns the index of the value in the string set, or -1 when the attribute is missing. It reads
// the pairs of the current start event, so it finds something only while startElement() is
// running.
int XmlGrammarGenerator::attribute(int code) const {
    for (int i = 0; i < pairCount_; ++i) {
        if (codeOf(pairs_[i].name) == code) return pairs_[i].value;
    }
    return -1;
}

// A missing attribute and an empty one both give an empty string; callers that must tell them
// apart test attribute() first.
SString XmlGrammarGenerator::attributeText(int code) const {
    int value = attribute(code);
    const void* text = value >= 0 ? names_->get(value) : nullptr;
    return text != nullptr ? SString::fromMode(text) : SString::fromSbcs("");
}

XmlGrammarGenerator::Frame* XmlGrammarGenerator::parentOf(const Frame* f) const {
    // Stops at index 1, because the bottom frame has no parent and gives null.
    for (size_t i = frames_.size(); i-- > 1;) {
        if (frames_[i].get() == f) return frames_[i - 1].get();
    }
    return nullptr;
}

// The new frame inherits the language of the enclosing one, which xml:lang may then replace.
// Frames are held by pointer, so the returned address stays valid while the stack grows, until
// close() drops the frame.
XmlGrammarGenerator::Frame* XmlGrammarGenerator::open(int code) {
    auto f = std::make_unique<Frame>();
    f->code = code;
    f->startLine = currentLine_;
    if (Frame* parent = top()) f->language = parent->language;
    frames_.push_back(std::move(f));
    return frames_.back().get();
}

void XmlGrammarGenerator::close() {
    if (!frames_.empty()) frames_.pop_back();
}

// Records the message and position and hands back the code, so callers can return the call
// directly. The line is where the innermost open element started, which depends on whether the
// handler has already opened its frame; without a frame it is the line of the current event.
// Errors found at an end event have no useful column and store -1.
int XmlGrammarGenerator::fail(int result, const SString& text, bool atEnd) {
    message_ = text;
    Frame* f = top();
    errorLine_ = f != nullptr ? f->startLine : currentLine_;
    errorColumn_ = atEnd ? -1 : lastStartColumn_;
    return result;
}

int XmlGrammarGenerator::fail(int result, const char* text, bool atEnd) {
    return fail(result, SString::fromSbcs(text), atEnd);
}

// A refused add can mean a full table or a failed allocation. The out-of-memory state tells them
// apart and takes precedence over the given code.
int XmlGrammarGenerator::tableFull(int code) {
    if (compilerOutOfMemory()) return fail(CMP_OUT_OF_MEMORY, compilerErrorText(CMP_OUT_OF_MEMORY));
    return fail(code, compilerErrorText(code));
}

void XmlGrammarGenerator::position(int* line, int* column) const {
    if (line != nullptr) *line = errorLine_;
    if (column != nullptr) *column = errorColumn_;
}

Weight XmlGrammarGenerator::weightOne() const { return warithFromInt(1); }

// Gives -1 for empty text, which parseRepeat() uses as "no upper bound", and -2 for a non-digit,
// after fail() has stored the message; callers then only return the code. Multiplication happens
// only up to 100000000, so the largest result is 1000000009 and a 32-bit int can't overflow.
int XmlGrammarGenerator::number(const SString& text) {
    int n = text.length();
    if (n == 0) return -1;
    int value = 0;
    for (int i = 0; i < n; ++i) {
        unsigned c = text.charAt(i);
        if (c < '0' || c > '9') {
            fail(CMP_SYNTAX_ERROR, SString::fromSbcs("'") + text + "' is not a valid number");
            return -2;
        }
        // Saturates well above every limit the callers test.
        value = value > 100000000 ? value : value * 10 + static_cast<int>(c - '0');
    }
    return value;
}

// ---- text -------------------------------------------------------------

int XmlGrammarGenerator::characters(const SString& text, int line, int) {
    // Text is only gathered here, as one run may arrive in several calls and a word or quoted
    // token may be cut between them. Splitting waits for flush() or for the end of a token or tag.
    // Text inside an example is dropped.
    currentLine_ = line;
    Frame* f = top();
    if (f == nullptr || f->code == C_EXAMPLE) return 0;
    if (!f->hasText) {
        f->text = SString::fromSbcs("");
        f->hasText = true;
    }
    f->text.append(text);
    return compilerOutOfMemory() ? fail(CMP_OUT_OF_MEMORY, compilerErrorText(CMP_OUT_OF_MEMORY)) : 0;
}

// Appends one word, in the frame's language, to the frame's current alternative. The alternative
// takes ownership; currentItem is only a pointer to the last item, kept so that a following tag
// can be attached to it.
int XmlGrammarGenerator::addTerminal(Frame* f, const SString& word) {
    if (f->currentAlternative == nullptr) return 0;  // no place for words (text the DTD keeps out of such elements)
    int index = grammar_->terminals.add(word);
    if (index < 0) return tableFull(kTooManyWords);
    CfgItem* item = grammar_->terminal(index, f->language);
    if (item == nullptr) return tableFull(CMP_OUT_OF_MEMORY);
    f->currentAlternative->appendItem(std::unique_ptr<CfgItem>(item));
    f->currentItem = item;
    return 0;
}

// Adds each blank-separated word of the range as a terminal. As in collapsed(), the end of the
// range closes the last word.
int XmlGrammarGenerator::splitWords(Frame* f, const SString& text, int first, int last) {
    int wordStart = -1;
    for (int i = first; i <= last; ++i) {
        bool end = i == last || blank(text.charAt(i));
        if (!end && wordStart < 0) wordStart = i;
        if (end && wordStart >= 0) {
            int rc = addTerminal(f, slice(text, wordStart, i));
            if (rc != 0) return rc;
            wordStart = -1;
        }
    }
    return 0;
}

// Turns the gathered text into terminals: outside quotes each word is one, while a quoted stretch
// becomes a single one with its blanks collapsed. For example, call "New York" now gives the three
// terminals call, New York and now. A quote also ends a word it touches.
int XmlGrammarGenerator::flush(Frame* f) {
    if (f == nullptr || !f->hasText) return 0;
    // The buffer is taken and reset before any word is added, so the same text can't be added
    // twice when the next child or end event flushes again.
    SString text = f->text;
    f->text = SString();
    f->hasText = false;
    const int n = text.length();
    int from = 0;
    for (;;) {
        int quote = -1;
        for (int i = from; i < n; ++i) {
            if (text.charAt(i) == '"') {
                quote = i;
                break;
            }
        }
        if (quote < 0) break;
        int rc = splitWords(f, text, from, quote);
        if (rc != 0) return rc;
        int closing = -1;
        for (int i = quote + 1; i < n; ++i) {
            if (text.charAt(i) == '"') {
                closing = i;
                break;
            }
        }
        // Quotes must close within the same run of text; a child element between them splits the
        // run and leads to this error.
        if (closing < 0) return fail(CMP_SYNTAX_ERROR, "Missing closing quote delimiting a token");
        rc = addTerminal(f, collapsed(text, quote + 1, closing));
        if (rc != 0) return rc;
        from = closing + 1;
    }
    return splitWords(f, text, from, n);
}

// ---- start events -------------------------------------------------------

int XmlGrammarGenerator::startElement(int nameIndex, const XmlAttributePair* pairs, int count, int line, int column) {
    // The pairs belong to the caller and are borrowed for this call only; they are cleared again
    // at the end so that no later event reads them.
    pairs_ = pairs;
    pairCount_ = count;
    currentLine_ = line;
    lastStartColumn_ = column;
    int rc = 0;
    switch (codeOf(nameIndex)) {
    case C_EXAMPLE:
        rc = flush(top());
        if (rc == 0) open(C_EXAMPLE);
        break;
    case C_GRAMMAR: rc = startGrammar(); break;
    case C_ITEM: rc = startItem(); break;
    case C_LEXICON:
        // A lexicon opens no frame, so its end event is ignored. Without a uri there is nothing to
        // record.
        if (attribute(C_URI) >= 0 && !grammar_->addLexicon(attributeText(C_URI), attributeText(C_TYPE)))
            rc = tableFull(CMP_OUT_OF_MEMORY);
        break;
    case C_META:
        // Only a meta named base counts, and only while no base is known: an xml:base on the
        // grammar element, or an earlier meta, wins.
        if (attribute(C_NAME) >= 0 && codeOf(attribute(C_NAME)) == C_BASE && attribute(C_CONTENT) >= 0 &&
            base_.length() == 0)
            base_ = attributeText(C_CONTENT);
        break;
    case C_ONE_OF: {
        rc = flush(top());
        if (rc != 0) break;
        Frame* f = open(C_ONE_OF);
        if (attribute(C_XML_LANG) >= 0) {
            f->language = grammar_->grammarStrings.add(attributeText(C_XML_LANG));
            if (f->language < 0) {
                rc = tableFull(kTooManySymbols);
                break;
            }
        }
        // The items of the one-of put their alternatives into this rule. The frame itself gets no
        // current alternative, which is why words written directly inside a one-of are dropped.
        f->rule = grammar_->newAnonymousRule();
        if (f->rule == nullptr) rc = tableFull(CMP_OUT_OF_MEMORY);
        break;
    }
    case C_RULE: rc = startRule(); break;
    case C_RULEREF: rc = startRuleref(); break;
    case C_TAG:
    case C_TOKEN: {
        int code = codeOf(nameIndex);
        rc = flush(top());
        if (rc != 0) break;
        Frame* f = open(code);
        // These elements collect their text in a frame of their own, and their end handlers read
        // it whole instead of going through flush(), so quotes in it have no special meaning.
        f->text = SString::withRoom(50);
        f->text.assignSbcs("");
        f->hasText = true;
        if (code == C_TOKEN && attribute(C_XML_LANG) >= 0) {
            f->language = grammar_->grammarStrings.add(attributeText(C_XML_LANG));
            if (f->language < 0) rc = tableFull(kTooManySymbols);
        }
        break;
    }
    default: break;
    }
    pairs_ = nullptr;
    pairCount_ = 0;
    // Catches allocation failures in steps that report none themselves, such as string appends.
    if (rc == 0 && compilerOutOfMemory()) rc = fail(CMP_OUT_OF_MEMORY, compilerErrorText(CMP_OUT_OF_MEMORY));
    return rc;
}

// Reads the header attributes. The root is kept only as a name index, because its rule is defined
// further down; endGrammar() resolves it.
int XmlGrammarGenerator::startGrammar() {
    Frame* f = open(C_GRAMMAR);
    // A missing mode gives code -1 and therefore means voice.
    const bool dtmf = codeOf(attribute(C_MODE)) == C_DTMF;
    // An import can't change the kind of the grammar being built, so its mode has to agree; only
    // the main grammar sets the flag.
    if (importMode_ != 0) {
        if (dtmf != ((grammar_->kindFlags & KIND_DTMF) != 0))
            return fail(CMP_SYNTAX_ERROR, "External rule reference imports grammar with incompatible mode DTMF/Voice");
    } else if (dtmf) {
        grammar_->kindFlags |= KIND_DTMF;
    }
    if (attribute(C_XML_LANG) >= 0) {
        f->language = grammar_->grammarStrings.add(attributeText(C_XML_LANG));
    } else if (!dtmf) {
        return fail(CMP_SYNTAX_ERROR, "Language must be specified for voice mode grammars");
    } else {
        // Keypad grammars may leave out xml:lang and then use the text DTMF as their language, so
        // terminals still get a valid language index.
        f->language = grammar_->grammarStrings.add(SString::fromSbcs("DTMF"));
    }
    if (f->language < 0) return tableFull(kTooManySymbols);
    // An imported grammar leaves the header of the grammar that imports it.
    if (importMode_ == 0) grammar_->language = f->language;
    if (attribute(C_ROOT) >= 0) {
        f->root = grammar_->ruleNames.add(attributeText(C_ROOT));
        if (f->root < 0) return tableFull(kTooManyNames);
    }
    if (importMode_ == 0) {
        // Defaults to 1.0. A version such as 2 without a dot gives major 2 and minor 0. On -2
        // number() has already stored the message.
        int major = 1;
        int minor = 0;
        if (attribute(C_VERSION) >= 0) {
            SString v = attributeText(C_VERSION);
            int dot = v.find('.');
            major = number(dot < 0 ? v : slice(v, 0, dot));
            minor = dot < 0 ? 0 : number(slice(v, dot + 1, v.length()));
            if (major == -2 || minor == -2) return CMP_SYNTAX_ERROR;
        }
        grammar_->versionMajor = major;
        grammar_->versionMinor = minor;
    }
    if (attribute(C_XML_BASE) >= 0) {
        base_ = attributeText(C_XML_BASE);
        grammar_->baseUri = grammar_->grammarStrings.add(base_);
        if (grammar_->baseUri < 0) return tableFull(kTooManySymbols);
    }
    if (attribute(C_TAG_FORMAT) >= 0) {
        grammar_->tagFormat = grammar_->grammarStrings.add(attributeText(C_TAG_FORMAT));
        if (grammar_->tagFormat < 0) return tableFull(kTooManySymbols);
    }
    return 0;
}

// Reads "n", "n-m" or "n-". "3" gives 3 and 3, "2-5" gives 2 and 5, and "2-" gives 2 and -1, where
// -1 stands for no upper bound. "-5" is refused, since the lower bound must be written out. The
// limit is tested before the order, so "200-3" is reported as too high.
int XmlGrammarGenerator::parseRepeat(Frame* f, const SString& text) {
    int dash = text.find('-');
    SString low = dash < 0 ? text : slice(text, 0, dash);
    SString high = dash < 0 ? text : slice(text, dash + 1, text.length());
    if (dash >= 0 && low.length() == 0)
        return fail(CMP_SYNTAX_ERROR, SString::fromSbcs("Low boundary in repeat attribute 'repeat=") + text +
                                          " ' in <item> element must be present");
    int n = number(low);
    if (n == -2) return CMP_SYNTAX_ERROR;
    int m = number(high);
    if (m == -2) return CMP_SYNTAX_ERROR;
    if (n > kMaxRepeat || m > kMaxRepeat)
        return fail(CMP_SYNTAX_ERROR,
                    SString::fromSbcs("Value of 'repeat=") + text + " ' in <item> element is too high");
    if (m >= 0 && m < n) return fail(CMP_SYNTAX_ERROR, "Value of 'repeat=' specifies empty interval");
    f->repeatMin = n;
    f->repeatMax = m;
    f->hasRepeat = true;
    return 0;
}

// Gives the item a rule and one empty alternative for its content. The repetition can only be
// applied in endItem(), when the content is known; here its bounds are just checked and stored.
int XmlGrammarGenerator::startItem() {
    Frame* parent = top();
    int rc = flush(parent);
    if (rc != 0) return rc;
    const bool inOneOf = parent != nullptr && parent->code == C_ONE_OF;
    const bool hasRepeat = attribute(C_REPEAT) >= 0;
    Frame* f = open(C_ITEM);
    // A plain item of a one-of is simply one more alternative of the one-of's rule. With a repeat
    // it needs a rule of its own, or the repetition would spread over its siblings.
    f->rule = inOneOf && !hasRepeat ? parent->rule : grammar_->newAnonymousRule();
    if (f->rule == nullptr) return tableFull(CMP_OUT_OF_MEMORY);
    if (attribute(C_XML_LANG) >= 0) {
        f->language = grammar_->grammarStrings.add(attributeText(C_XML_LANG));
        if (f->language < 0) return tableFull(kTooManySymbols);
    }
    Weight weight = weightOne();
    if (attribute(C_WEIGHT) >= 0) {
        if (!inOneOf)
            return fail(CMP_SYNTAX_ERROR, "Attribute 'weight' in <item> is allowed only if it is part of <one-of>");
        SString w = attributeText(C_WEIGHT);
        weight = warithParse(mode_, w.data(), 0);
        // LOG_ZERO is refused here, and for repeat-prob below. The repetition code relies on that,
        // as it reads LOG_ZERO there as "no probability given".
        if (weight == LOG_ZERO) return fail(CMP_SYNTAX_ERROR, "Wrong attribute 'weight'");
    }
    f->weight = weight;
    // A repeated item in a one-of gets its one-of weight once, on the
    // one-of's alternative made when the item ends.
    f->currentAlternative = grammar_->newAlternative(nullptr, f->rule, inOneOf && hasRepeat ? weightOne() : weight);
    if (f->currentAlternative == nullptr) return tableFull(CMP_OUT_OF_MEMORY);
    if (!hasRepeat) {
        if (attribute(C_REPEAT_PROB) >= 0)
            return fail(CMP_SYNTAX_ERROR,
                        "Attribute 'repeat-prob' in <item> is allowed only if 'repeat' is specified in it as well");
        return 0;
    }
    rc = parseRepeat(f, attributeText(C_REPEAT));
    if (rc != 0) return rc;
    if (attribute(C_REPEAT_PROB) >= 0) {
        SString p = attributeText(C_REPEAT_PROB);
        f->repeatProbability = warithParse(mode_, p.data(), 0);
        if (f->repeatProbability == LOG_ZERO) return fail(CMP_SYNTAX_ERROR, "Wrong attribute 'repeat-prob'");
    }
    return 0;
}

// Defines a named rule with one empty alternative that receives its content. The reserved names
// GARBAGE, NULL and VOID are refused, as are ids containing a dot, colon or hyphen.
int XmlGrammarGenerator::startRule() {
    Frame* f = open(C_RULE);
    SString id = attributeText(C_ID);
    int code = codeOf(attribute(C_ID));
    if (code == C_GARBAGE || code == C_NULL || code == C_VOID)
        return fail(CMP_SYNTAX_ERROR, SString::fromSbcs("Duplicate special rule definition: ") + id);
    if (id.find('.') >= 0 || id.find(':') >= 0 || id.find('-') >= 0)
        return fail(CMP_SYNTAX_ERROR, "Invalid id of rule definition - invalid character found");
    int index = grammar_->ruleNames.add(id);
    if (index < 0) return tableFull(kTooManyNames);
    // Must be asked before getOrCreateRule() below, which makes the rule exist.
    if (grammar_->ruleOfCurrentSource(index) != nullptr)
        return fail(CMP_SYNTAX_ERROR, SString::fromSbcs("Duplicate rule definition: ") + id);
    f->rule = grammar_->getOrCreateRule(source_ != nullptr ? source_->name : QUAL_LOCAL, index);
    if (f->rule == nullptr) return tableFull(CMP_OUT_OF_MEMORY);
    f->currentAlternative = grammar_->newAlternative(nullptr, f->rule, weightOne());
    if (f->currentAlternative == nullptr) return tableFull(CMP_OUT_OF_MEMORY);
    if (codeOf(attribute(C_SCOPE)) == C_PUBLIC) f->rule->makePublic(importMode_);
    return 0;
}

// One rule with a single empty alternative, created on first need and then reused. endTag() refers
// to it when a tag has no item before it.
CfgRule* XmlGrammarGenerator::sharedEmptyRule() {
    if (emptyRule_ == nullptr) {
        CfgRule* r = grammar_->newAnonymousRule();
        if (r == nullptr || grammar_->newAlternative(nullptr, r, weightOne()) == nullptr) return nullptr;
        emptyRule_ = r;
    }
    return emptyRule_;
}

// Opens no frame; the reference goes straight into the enclosing one, after its pending words. The
// new item is a raw pointer until appendItem() takes it, so each later path must append or delete
// it.
int XmlGrammarGenerator::startRuleref() {
    Frame* f = top();
    int rc = flush(f);
    if (rc != 0 || f == nullptr) return rc;
    CfgItem* item = nullptr;
    if (attribute(C_SPECIAL) >= 0) {
        int special = codeOf(attribute(C_SPECIAL));
        if (special == C_GARBAGE)
            return fail(CMP_SYNTAX_ERROR, "GARBAGE special type of <ruleref> element is not supported");
        if (special != C_NULL && special != C_VOID)
            return fail(CMP_SYNTAX_ERROR,
                        SString::fromSbcs("Unknown special type of <ruleref> element: ") + attributeText(C_SPECIAL));
        // NULL becomes a rule with one empty alternative, which matches without any input. VOID
        // becomes a rule without alternatives, marked by a flag.
        CfgRule* r = grammar_->newAnonymousRule();
        if (r == nullptr) return tableFull(CMP_OUT_OF_MEMORY);
        if (special == C_NULL) {
            if (grammar_->newAlternative(nullptr, r, weightOne()) == nullptr) return tableFull(CMP_OUT_OF_MEMORY);
        } else {
            r->flags |= RULE_VOID;
        }
        item = grammar_->referenceTo(r);
    } else {
        if (attribute(C_URI) < 0) return fail(CMP_SYNTAX_ERROR, "Missing 'uri' attribute in <ruleref> element");
        int32_t media = -1;
        if (attribute(C_TYPE) >= 0) {
            media = grammar_->grammarStrings.add(attributeText(C_TYPE));
            if (media < 0) return tableFull(kTooManySymbols);
        }
        SString uri = attributeText(C_URI);
        // Three forms are told apart: "#city" names a rule of this grammar, "places.grxml#city" a
        // rule of another grammar, and "places.grxml" the root rule of another grammar. The last
        // two are also registered as imports, together with the media type and base, each -1 when
        // absent.
        int hash = uri.find('#');
        if (hash == 0) {
            if (uri.length() == 1)
                return fail(CMP_SYNTAX_ERROR,
                            "Invalid 'uri' attribute in <ruleref> element, # must be followed by a name");
            int name = grammar_->ruleNames.add(slice(uri, 1, uri.length()));
            if (name < 0) return tableFull(kTooManyNames);
            item = grammar_->referenceByName(QUAL_LOCAL, name);
        } else {
            if (hash == uri.length() - 1)
                return fail(CMP_SYNTAX_ERROR, SString::fromSbcs("Invalid 'uri' attribute (") + uri +
                                                  ") in <ruleref> element, # must be followed by a name");
            int grammarName = grammar_->ruleNames.add(hash < 0 ? uri : slice(uri, 0, hash));
            int ruleName = hash < 0 ? NAME_ROOT : grammar_->ruleNames.add(slice(uri, hash + 1, uri.length()));
            // The rule name is tested only when the uri has a '#'; otherwise it is the constant
            // NAME_ROOT and not the result of an add.
            if (grammarName < 0 || (hash >= 0 && ruleName < 0)) return tableFull(kTooManyNames);
            int32_t base = -1;
            if (base_.length() > 0) {
                base = grammar_->grammarStrings.add(base_);
                if (base < 0) return tableFull(kTooManySymbols);
            }
            if (grammar_->addImport(grammarName, ruleName, source_, media, base) == nullptr)
                return tableFull(CMP_OUT_OF_MEMORY);
            item = grammar_->referenceByName(grammarName, ruleName);
        }
    }
    if (item == nullptr) return tableFull(CMP_OUT_OF_MEMORY);
    // The enclosing element has no place for items, so the reference is dropped without an error.
    if (f->currentAlternative == nullptr) {
        delete item;
        return 0;
    }
    f->currentAlternative->appendItem(std::unique_ptr<CfgItem>(item));
    f->currentItem = item;
    return 0;
}

// ---- end events ---------------------------------------------------------

int XmlGrammarGenerator::endElement(int nameIndex, int line, int) {
    currentLine_ = line;
    const int code = codeOf(nameIndex);
    Frame* f = top();
    // Handlers run while the frame is still on the stack, because parentOf() looks it up there. On
    // failure it stays open.
    if (f == nullptr || f->code != code) return 0;  // elements without a frame of their own
    f->endLine = line;
    int rc = 0;
    switch (code) {
    case C_GRAMMAR: rc = endGrammar(f); break;
    case C_RULE: rc = endRule(f); break;
    case C_ITEM: rc = endItem(f); break;
    case C_ONE_OF: rc = endOneOf(f); break;
    case C_TOKEN: rc = endToken(f); break;
    case C_TAG: rc = endTag(f); break;
    default: break;
    }
    if (rc == 0 && compilerOutOfMemory()) rc = fail(CMP_OUT_OF_MEMORY, compilerErrorText(CMP_OUT_OF_MEMORY), true);
    if (rc == 0) close();
    return rc;
}

// The root can be checked only now that the rules of the document have been read. An imported
// grammar notes its root in its source but doesn't make that rule the root of the whole grammar.
int XmlGrammarGenerator::endGrammar(Frame* f) {
    if (f->root < 0) return 0;
    if (source_ != nullptr) source_->rootRule = f->root;
    CfgRule* r = grammar_->ruleOfCurrentSource(f->root);
    if (r == nullptr)
        return fail(CMP_SYNTAX_ERROR, "Root rule definition referenced in <grammar> element not found", true);
    if (importMode_ == 0) r->makeRoot();
    return 0;
}

int XmlGrammarGenerator::endRule(Frame* f) {
    int rc = flush(f);
    if (rc != 0) return rc;
    // hasContent is set by any nested item, even one that ended up empty and left no reference. A
    // rule holding only an empty item is therefore accepted, while one with nothing in it is an
    // error.
    if (f->currentItem == nullptr && !f->hasContent) return fail(CMP_SYNTAX_ERROR, "Empty rule definition", true);
    inlineLoneGroup(f);
    return 0;
}

// Also makes the reference the frame's last item, so a tag that follows is attached to it. Frames
// without a current alternative, such as a one-of, are skipped with success.
int XmlGrammarGenerator::appendReference(Frame* to, CfgRule* rule) {
    if (to == nullptr || to->currentAlternative == nullptr) return 0;
    CfgItem* item = grammar_->referenceTo(rule);
    if (item == nullptr) return tableFull(CMP_OUT_OF_MEMORY);
    to->currentAlternative->appendItem(std::unique_ptr<CfgItem>(item));
    to->currentItem = item;
    return 0;
}

int XmlGrammarGenerator::endItem(Frame* f) {
    Frame* parent = parentOf(f);
    if (parent != nullptr) parent->hasContent = true;
    int rc = flush(f);
    if (rc != 0) return rc;
    // A lone group is inlined only after the repetition, which judges the
    // item by its rule's first alternative: inlined first, the group's first
    // alternative would stand for the whole item (an empty one dropped it,
    // a repeat probability went to it alone).
    bool reachesParent = true;
    rc = repeat(f, &reachesParent);
    // An item without content leaves no reference in its parent.
    if (rc != 0 || !reachesParent) return rc;
    inlineLoneGroup(f);
    if (parent == nullptr) return 0;
    // f->rule has to be read after repeat(), which may have replaced it with a new rule holding
    // the repetition.
    if (parent->code != C_ONE_OF) return appendReference(parent, f->rule);
    // Without a repeat the alternative has been in the one-of's rule since startItem().
    if (!f->hasRepeat) return 0;
    // The one-of's alternative refers to the rule holding the repetition.
    std::unique_ptr<CfgItem> item(grammar_->referenceTo(f->rule));
    if (item == nullptr || grammar_->newAlternative(std::move(item), parent->rule, f->weight) == nullptr)
        return tableFull(CMP_OUT_OF_MEMORY);
    return 0;
}

int XmlGrammarGenerator::endOneOf(Frame* f) {
    // Weights can be normalised only when the alternatives of all items are in place.
    f->rule->normaliseWeights();
    return appendReference(parentOf(f), f->rule);
}

// The whole text becomes one terminal, however many words it has. It belongs to the parent but
// takes the token's language, and addTerminal() reads the language from the frame it is given; so
// the parent's language is swapped for the call and put back afterwards.
int XmlGrammarGenerator::endToken(Frame* f) {
    SString text = collapsed(f->text, 0, f->text.length());
    Frame* parent = parentOf(f);
    if (text.length() == 0 || parent == nullptr) return 0;
    CfgItem* saved = parent->currentItem;
    int language = parent->language;
    parent->language = f->language;
    int rc = addTerminal(parent, text);
    parent->language = language;
    if (rc != 0) parent->currentItem = saved;
    return rc;
}

int XmlGrammarGenerator::endTag(Frame* f) {
    // Leading and trailing whitespace of the tag text goes.
    const SString& raw = f->text;
    int first = 0;
    int last = raw.length();
    while (first < last && blank(raw.charAt(first))) ++first;
    while (last > first && blank(raw.charAt(last - 1))) --last;
    SString text = slice(raw, first, last);
    Frame* parent = parentOf(f);
    if (parent == nullptr) return 0;
    // Directly under the grammar element a tag goes to the header, even when its text is empty;
    // elsewhere an empty tag is ignored.
    if (parent->code == C_GRAMMAR) {
        int index = grammar_->tags.add(text);
        if (index < 0) return tableFull(kTooManyTags);
        grammar_->addHeaderTag(index);
        return 0;
    }
    if (text.length() == 0) return 0;
    int index = grammar_->tags.add(text);
    if (index < 0) return tableFull(kTooManyTags);
    // A tag hangs on the item before it; startElement() has already flushed the parent's text, so
    // in "yes" followed by a tag that item is the word yes. With no item yet, a reference to the
    // shared empty rule is added to carry the tag.
    if (parent->currentItem == nullptr) {
        CfgRule* empty = sharedEmptyRule();
        if (empty == nullptr) return tableFull(CMP_OUT_OF_MEMORY);
        int rc = appendReference(parent, empty);
        if (rc != 0) return rc;
    }
    // Still null when the parent has no place for items, as in a one-of; the tag is then dropped.
    if (parent->currentItem == nullptr) return 0;
    if (!parent->currentItem->addTag(index)) return tableFull(CMP_OUT_OF_MEMORY);
    return 0;
}

// When the rule consists of a single reference to an anonymous group, moves the group's
// alternatives into the rule and saves one level. A rule holding just a one-of thus gets the
// choices directly.
bool XmlGrammarGenerator::inlineLoneGroup(Frame* f) {
    CfgRule* r = f->rule;
    if (r == nullptr || r->alternativeCount != 1) return false;
    CfgAlternative* a = r->alternatives;
    CfgItem* item = a->items;
    // A tag on the reference would be lost with the item, so such a reference stays.
    if (item == nullptr || item->next != nullptr || item->isTerminal() || item->tags != nullptr) return false;
    CfgRule* group = item->rule;
    // The group must have no other user, since it is emptied below. A void group has no
    // alternatives to move, and its meaning rests on its flag.
    if (group == nullptr || group == r || group->qualifier != QUAL_ANONYMOUS || group->has(RULE_VOID) ||
        group->referenceCount != 1)
        return false;
    // A weighted alternative (an item of a one-of) keeps its own weight.
    if (!weightsClose(a->weight, weightOne())) return false;
    // This destroys the referring item too, so item and a must not be used from here on. The back
    // pointers are set while the chain still hangs on the group.
    r->deleteAlternatives();
    for (CfgAlternative* g = group->alternatives; g != nullptr; g = nextOf(g)) g->rule = r;
    listAppendChain(group->alternatives, r->alternatives, r->alternativesTail, group->alternativesTail);
    r->alternativeCount = group->alternativeCount;
    // The chain now belongs to the rule; the group must let go of it so that the alternatives have
    // one owner.
    group->alternatives = group->alternativesTail = nullptr;
    group->alternativeCount = 0;
    group->flags |= RULE_MERGED;
    f->currentAlternative = r->alternatives;
    if (f->currentAlternative != nullptr) f->currentItem = f->currentAlternative->itemsTail;
    return true;
}

// Applies the stored repetition to the finished content of an item. Content is judged by the first
// alternative of its rule; when that is empty, reachesParent becomes false and the bounds don't
// matter.
int XmlGrammarGenerator::repeat(Frame* f, bool* reachesParent) {
    CfgRule* r = f->rule;
    if (r->alternatives == nullptr || r->alternatives->items == nullptr) {
        *reachesParent = false;
        return 0;
    }
    if (!f->hasRepeat) return 0;
    const Weight p = f->repeatProbability;
    // The weight of stopping: what remains of one after the repeat probability, or plain one when
    // no probability was given.
    Weight rest = weightOne();
    if (p != LOG_ZERO) warithLogSub(weightOne(), &rest, p);
    // An optional item needs no copies: its rule gets a second, empty alternative. With a
    // probability p the content weighs p and the empty one the rest.
    if (f->repeatMin == 0 && f->repeatMax == 1) {
        if (p != LOG_ZERO) f->currentAlternative->weight = p;
        f->currentAlternative = grammar_->newAlternative(nullptr, r, rest);
        if (f->currentAlternative == nullptr) return tableFull(CMP_OUT_OF_MEMORY);
        r->normaliseWeights();
        return 0;
    }
    CfgItem* unit = takeUnit(f);
    if (unit == nullptr) return tableFull(CMP_OUT_OF_MEMORY);
    int rc = repeatUnit(f, unit, rest);
    return rc;
}

// Returns the item to be repeated, owned by the caller, and leaves the frame with an empty current
// alternative. For the content "very" the unit is that word itself. For "very big" it is a
// reference to the rule holding both words, and f->rule moves on to a new rule.
CfgItem* XmlGrammarGenerator::takeUnit(Frame* f) {
    // A lone item is repeated itself; anything else through a reference
    // to the rule, with a new rule taking the repetition.
    CfgRule* r = f->rule;
    CfgAlternative* a = f->currentAlternative;
    if (r->alternativeCount == 1 && a->items != nullptr && a->items->next == nullptr) {
        CfgItem* unit = a->items;
        a->items = a->itemsTail = nullptr;
        unit->next = nullptr;
        return unit;
    }
    CfgItem* unit = grammar_->referenceTo(r);
    f->rule = grammar_->newAnonymousRule();
    if (unit == nullptr || f->rule == nullptr) return nullptr;
    f->currentAlternative = grammar_->newAlternative(nullptr, f->rule, weightOne());
    return f->currentAlternative != nullptr ? unit : nullptr;
}

// Writes n required units, then the optional ones as a chain of rules that each offer an empty way
// out. For 2-4 of X the result is X X T, with T = empty or X N, and N = empty or X. For 1- it is X
// T, with T = empty or X T.
int XmlGrammarGenerator::repeatUnit(Frame* f, CfgItem* unit, Weight rest) {
    const int n = f->repeatMin;
    const int m = f->repeatMax;
    const Weight p = f->repeatProbability;
    const bool hasP = p != LOG_ZERO;
    const Weight one = weightOne();
    // Appends the unit and takes a fresh copy for the next use.
    auto use = [&]() -> bool {
        // The copy must be made before the append, which gives the unit away. One unused unit is
        // thus always in hand after a successful call.
        CfgItem* next = unit->clone();
        f->currentAlternative->appendItem(std::unique_ptr<CfgItem>(unit));
        f->currentItem = unit;
        unit = next;
        return unit != nullptr;
    };
    auto done = [&](int rc) {
        // The spare unit never enters the grammar, so its reference is taken off the rule's count.
        // Otherwise the count would stay too high and inlineLoneGroup(), which demands exactly one
        // reference, would refuse the group.
        if (unit != nullptr && unit->rule != nullptr) --unit->rule->referenceCount;
        delete unit;
        return rc;
    };
    const int oom = CMP_OUT_OF_MEMORY;
    for (int i = 0; i < n; ++i) {
        if (!use()) return tableFull(oom);
    }
    // Exact repetition, such as "3" or "3-3", ends here.
    if (n == m) return done(0);
    CfgRule* tail = f->rule;
    // After required units the optional part needs its own rule, as its empty alternative must not
    // skip them. With n = 0 the item's rule serves, and the alternative emptied by takeUnit() is
    // the way out.
    if (n > 0) {
        tail = grammar_->newAnonymousRule();
        if (tail == nullptr || appendReference(f, tail) != 0) return done(tableFull(oom));
        f->currentAlternative = grammar_->newAlternative(nullptr, tail, one);
        if (f->currentAlternative == nullptr) return done(tableFull(oom));
    }
    if (hasP) f->currentAlternative->weight = rest;
    f->currentAlternative = grammar_->newAlternative(nullptr, tail, hasP ? p : one);
    if (f->currentAlternative == nullptr) return done(tableFull(oom));
    tail->normaliseWeights();
    if (m < 0) {
        // The rule refers to itself at its end, so each pass may stop or take one more unit.
        if (!use() || appendReference(f, tail) != 0) return done(tableFull(oom));
        return done(0);
    }
    // Each pass adds one optional unit and a rule for those after it; the last unit follows the
    // loop. For 0-3 that is two passes plus one, three units in all.
    for (int i = n + 1; i < m; ++i) {
        if (!use()) return tableFull(oom);
        CfgRule* next = grammar_->newAnonymousRule();
        if (next == nullptr || appendReference(f, next) != 0 ||
            grammar_->newAlternative(nullptr, next, rest) == nullptr)
            return done(tableFull(oom));
        f->currentAlternative = grammar_->newAlternative(nullptr, next, hasP ? p : one);
        if (f->currentAlternative == nullptr) return done(tableFull(oom));
        next->normaliseWeights();
    }
    // The unit in hand is used up here without a copy, so nothing is left for done() to release.
    f->currentAlternative->appendItem(std::unique_ptr<CfgItem>(unit));
    f->currentItem = unit;
    return 0;
}

}  // namespace grammar
