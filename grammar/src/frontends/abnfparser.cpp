/*
 * Parses an ABNF text by recursive descent into the grammar model: parse() runs the header, the
 * declarations and the header tags, then the rules, and last picks the root. Each step peeks one
 * token in the lexer sub-mode that suits its place and either takes it or fails; a false or null
 * return unwinds the descent, and the outcome is left in result_. Items travel upwards through out
 * pointers, and item() deletes what is left there after a failure. Nested sequences share
 * lastItem_, which decides where a tag goes, so its updates must keep their order.
 */
#include "grammar/src/frontends/abnfparser.h"

#include <algorithm>
#include <vector>

#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/sstring.h"

namespace grammar {

namespace {

// Lexer sub-modes of the steps of the parse.
constexpr int kHeader = ABNF_HEADER;
constexpr int kDeclarations = ABNF_DECLARATIONS;
// The sub-modes are or-ed flags on a body or declarations mode. kRepeat is kBody plus one bit and
// holds from the token after "<" up to and including ">".
constexpr int kRuleStart = ABNF_BODY | ABNF_RULE_START;
constexpr int kBody = ABNF_BODY | ABNF_DQ_TERMINAL;
constexpr int kRepeat = ABNF_BODY | ABNF_DQ_TERMINAL | ABNF_REPEAT;
constexpr int kBase = ABNF_DECLARATIONS | ABNF_BASE_URI;
constexpr int kLexicon = ABNF_DECLARATIONS | ABNF_LEXICON_URI;
constexpr int kRoot = ABNF_DECLARATIONS | ABNF_ROOT;
constexpr int kTagFormat = ABNF_DECLARATIONS | ABNF_TAG_FORMAT;

// A tag counts as well, because header tags stand between the declarations and the first rule;
// without it declarations() would refuse a text whose declarations are followed by a tag.
bool startsRule(int t) {
    return t == TOK_RULEREF || t == TOK_EXTREF || t == TOK_EXTREFM || t == TOK_PUBLIC || t == TOK_PRIVATE ||
           t == TOK_TAG;
}

// The error token is in the set so that the loop of sequence() stops, which then tells error from
// end through lookahead_. The end of the text is left out on purpose of the loop: primary() is
// entered once more and reports the missing ';'.
bool endsSequence(int t) {
    return t == TOK_ALTERNATIVE || t == TOK_TERMINATOR || t == TOK_RPARENS || t == TOK_RBRACKET || t == LOOKAHEAD_ERROR;
}

// Numbers and names are plain words in a rule body. A number is a count only between "<" and ">",
// where repeat() reads it itself.
bool isTerminalToken(int t) {
    return t == TOK_NUMBER || t == TOK_NMTOKEN || t == TOK_DQCHARS || t == TOK_SQCHARS || t == TOK_NCTOKEN;
}

SString modeText(const void* text) { return text != nullptr ? SString::fromMode(text) : SString::fromSbcs(""); }

bool is(const SString& s, const char* ascii) { return s.equals(SString::fromSbcs(ascii)); }

}  // namespace

AbnfParser::AbnfParser(CfgGrammarBuild* grammar, const SString& name, CfgSource* source, int importMode)
    : ParserBase(grammar, name, source, importMode) {}

int AbnfParser::parse() {
    // A step that returns false skips all later ones, and the root is settled only once the rule
    // list has given a first rule.
    if (header() && declarations() && headerTags()) {
        if (CfgRule* first = ruleList(kRuleStart, [this] { return rule(); }); first != nullptr) root(first);
    }
    // Catches a memory failure that set the compiler's flag without the step concerned having
    // reported it.
    if (compilerOutOfMemory()) outOfMemory();
    return result_;
}

bool AbnfParser::header() {
    TokenValue v;
    const int t = peekIn(kHeader);
    if (t != TOK_ABNF_HEADER_VERSION && t != TOK_ABNF_HEADER_VERSION_WITH_CHAR_ENCODING) {
        fail("ABNF header expecting");
        return false;
    }
    take(&v);
    // An imported grammar has its header checked but leaves version and code page as they are;
    // these belong to the main grammar, import mode 0.
    if (importMode_ == 0) {
        grammar_->versionMajor = 1;
        grammar_->versionMinor = 0;
        if (t == TOK_ABNF_HEADER_VERSION_WITH_CHAR_ENCODING) {
            grammar_->codePage = grammar_->grammarStrings.add(v.text);
            if (grammar_->codePage < 0) {
                outOfMemory();
                return false;
            }
        }
    }
    if (!expectIn(kHeader, TOK_TERMINATOR, "Expecting ';'")) return false;
    return true;
}

bool AbnfParser::declarations() {
    // The end of the text is an error as the very first token, yet is accepted after at least one
    // declaration. The loop then stops and the later steps deal with a text without rules.
    int t = peekIn(kDeclarations);
    if (t != TOK_NMTOKEN && !startsRule(t)) {
        if (t != LOOKAHEAD_ERROR) fail(t == LOOKAHEAD_END ? "RULEREF expected" : "NMTOKEN or RULEREF expected");
        return false;
    }
    while (t == TOK_NMTOKEN) {
        TokenValue v;
        take(&v);
        if (!declaration(modeText(v.text))) return false;
        if (!expectIn(kDeclarations, TOK_TERMINATOR, "';' expected")) return false;
        t = peekIn(kDeclarations);
        if (t != TOK_NMTOKEN && !startsRule(t) && t != LOOKAHEAD_END) {
            if (t != LOOKAHEAD_ERROR) fail("NMTOKEN or RULEREF expected");
            return false;
        }
    }
    return true;
}

bool AbnfParser::firstDeclaration(bool* seen, const char* repeated) {
    if (*seen) {
        fail(repeated);
        return false;
    }
    *seen = true;
    return true;
}

// The caller has taken the keyword and takes the closing ';' afterwards, so each branch must
// consume exactly the arguments of its keyword.
bool AbnfParser::declaration(const SString& keyword) {
    TokenValue v;
    if (is(keyword, "language")) {
        if (!firstDeclaration(&seenLanguage_, "multiple language declaration")) return false;
        if (!expectIn(kDeclarations, TOK_NMTOKEN, "languageCode expected", &v)) return false;
        if (importMode_ == 0 && (grammar_->language = grammar_->grammarStrings.add(v.text)) < 0) {
            outOfMemory();
            return false;
        }
        return true;
    }
    if (is(keyword, "mode")) {
        // The word is only peeked here, so its text comes from value_. Anything but a name gives a
        // string that matches neither mode, and the token stays untaken when the check fails.
        const SString value = peekIn(kDeclarations) == TOK_NMTOKEN ? modeText(value_.text) : SString();
        if (!is(value, "voice") && !is(value, "dtmf")) {
            fail("'voice' or 'dtmf' keyword expected");
            return false;
        }
        take(nullptr);
        if (importMode_ == 0 && is(value, "dtmf")) grammar_->kindFlags |= KIND_DTMF;
        return true;
    }
    if (is(keyword, "root")) {
        if (!firstDeclaration(&seenRoot_, "multiple root reference declaration")) return false;
        if (!expectIn(kRoot, TOK_RULEREF, "ruleref expected", &v)) return false;
        // Only the name index is kept, since no rule has been parsed yet; root() looks the rule up
        // after the whole rule list.
        declaredRoot_ = v.second;
        return true;
    }
    if (is(keyword, "meta") || is(keyword, "http-equiv")) return quotedPair();
    if (is(keyword, "base") || is(keyword, "tag-format") || is(keyword, "lexicon")) return uriDeclaration(keyword);
    return true;  // any other word takes no arguments
}

// Each keyword reads its argument in a sub-mode of its own. base and tag-format may appear once,
// while lexicon has no seen flag and may be repeated.
bool AbnfParser::uriDeclaration(const SString& keyword) {
    TokenValue v;
    if (is(keyword, "base")) {
        if (!firstDeclaration(&seenBase_, "multiple base declaration")) return false;
        if (!expectIn(kBase, TOK_EXTREF, "baseURI expected", &v)) return false;
        // primary() hands this base to addImport for every reference to another grammar, so it
        // must be stored before the rules are parsed.
        grammar_->baseUri = v.first;
        return true;
    }
    if (is(keyword, "tag-format")) {
        if (!firstDeclaration(&seenTagFormat_, "multiple tag-format declaration")) return false;
        if (!expectEitherIn(kTagFormat, TOK_EXTREF, TOK_NMTOKEN, "tagFormat expected", &v)) return false;
        grammar_->tagFormat = v.first;
        return true;
    }
    if (!expectEitherIn(kLexicon, TOK_EXTREF, TOK_EXTREFM, "lexiconURI expected", &v)) return false;
    // The two indices belong to different string tables, so each needs its own lookup; swapping
    // them would fetch unrelated texts.
    if (!grammar_->addLexicon(grammar_->ruleNameText(v.first), grammar_->grammarStringText(v.third))) {
        outOfMemory();
        return false;
    }
    return true;
}

// "name" is "value", both read and dropped.
bool AbnfParser::quotedPair() {
    auto quoted = [this] { return expectEitherIn(kDeclarations, TOK_SQCHARS, TOK_DQCHARS, "quoted string expected"); };
    if (!quoted()) return false;
    if (peekIn(kDeclarations) != TOK_NMTOKEN || !is(modeText(value_.text), "is")) {
        fail("'is' expected");
        return false;
    }
    take(nullptr);
    return quoted();
}

bool AbnfParser::headerTags() {
    while (peekIn(kDeclarations) == TOK_TAG) {
        TokenValue v;
        take(&v);
        // A tag without its ";" is an error, not the end of the grammar.
        if (!expectIn(kDeclarations, TOK_TERMINATOR, "';' expected")) return false;
        grammar_->addHeaderTag(v.first);
    }
    // Any token but a tag ends the loop, and only a lexer error counts as failure; a rule start or
    // the end of the text is left for the rule list.
    return lookahead_ != LOOKAHEAD_ERROR;
}

CfgRule* AbnfParser::rule() {
    // A rule without either keyword is treated like a private one.
    bool isPublic = false;
    const int keyword = peekIn(kRuleStart);
    if (keyword == TOK_PUBLIC || keyword == TOK_PRIVATE) {
        take(nullptr);
        isPublic = keyword == TOK_PUBLIC;
    }
    int32_t name = 0;
    if (!ruleHead(kRuleStart, kBody, &name)) return nullptr;
    CfgRule* body = alternatives(false, 0);
    return body != nullptr ? ruleTail(body, name, isPublic) : nullptr;
}

// The declared root, or else the first rule; public, and in the main
// grammar the start rule at the head of the rules.
bool AbnfParser::root(CfgRule* first) {
    CfgRule* r = first;
    if (declaredRoot_ >= 0) {
        // The source gets the name index before the lookup, so it is recorded even when the rule
        // turns out to be undefined.
        if (source_ != nullptr) source_->rootRule = declaredRoot_;
        r = grammar_->ruleOfCurrentSource(declaredRoot_);
        if (r == nullptr) {
            fail("Root rule definition referenced in <grammar> declaration not found");
            return false;
        }
    }
    r->makePublic(importMode_);
    if (importMode_ == 0) r->makeRoot();
    return true;
}

CfgRule* AbnfParser::alternatives(bool group, int depth) {
    // The level is captured so that a nested group passes its own depth on through sequence() and
    // item() to primary(), where groupTooDeep() bounds the recursion.
    return alternativeList(group, [this, depth](CfgRule* owner) { return sequence(owner, depth); });
}

bool AbnfParser::sequence(CfgRule* owner, int depth) {
    // Without this reset a tag at the head of an alternative would attach to the last item of the
    // alternative before it.
    lastItem_ = nullptr;
    Weight w = warithFromInt(1);
    if (peekIn(kBody) == TOK_WEIGHT && !takeWeight(&w)) return false;
    CfgAlternative* alternative = nullptr;
    do {
        CfgItem* it = nullptr;
        bool isVoid = false;
        if (!item(&it, &isVoid, depth)) return false;
        // A tag that follows must attach to this item, not to the last item
        // of a group inlined in its place.
        const int next = peekIn(kBody);
        // A first item directly followed by '|' is not inlined either. In "(a b) | c" alternative
        // is still null after the group and next is '|', which gives false; in "x (a b) | c"
        // alternative is set, which gives true.
        const bool mayInline = next != TOK_TAG && (alternative != nullptr || next != TOK_ALTERNATIVE);
        if (!appendToSequence(&alternative, owner, it, isVoid, mayInline, w)) return false;
        // Must follow the append, because parsing a nested group moves lastItem_ to an item inside
        // it. In "a (b c) {t}" it points to c when the group returns, and this line moves it to
        // the group's reference, so t goes there.
        lastItem_ = alternative->itemsTail;
    } while (!endsSequence(peekIn(kBody)));
    return lookahead_ != LOOKAHEAD_ERROR;
}

// Reads a primary and an optional "<...>" after it. Something that stands for nothing cannot be
// repeated, so "()<2>" is refused.
bool AbnfParser::item(CfgItem** out, bool* isVoid, int depth) {
    bool ok = primary(out, isVoid, depth);
    if (ok && peekIn(kBody) == TOK_LESS) {
        if (*isVoid) {
            fail("Expecting terminal");
            ok = false;
        } else {
            ok = repeat(out, isVoid);
        }
    }
    if (!ok) {
        // A primary may fail after storing its item, for instance when the token behind it is a
        // lexer error; the item is still owned here. On null the delete does nothing.
        delete *out;
        *out = nullptr;
    }
    return ok;
}

bool AbnfParser::primary(CfgItem** out, bool* isVoid, int depth) {
    TokenValue v;
    *out = nullptr;
    *isVoid = false;
    const int t = peekIn(kBody);
    if (isTerminalToken(t)) {
        take(&v);
        if ((*out = grammar_->terminal(v.first, QUAL_LOCAL)) == nullptr) {
            outOfMemory();
            return false;
        }
        attachments(*out);
        return lookahead_ != LOOKAHEAD_ERROR;
    }
    switch (t) {
    case TOK_RULEREF:
    case TOK_EXTREF:
    case TOK_EXTREFM:
        take(&v);
        // A reference to another grammar is registered as an import before its item is made, and
        // v.first serves as the qualifier in both calls. A local reference skips this and uses
        // QUAL_LOCAL.
        if (t != TOK_RULEREF && (source_ == nullptr || grammar_->addImport(v.first, v.second, source_, v.third,
                                                                           grammar_->baseUri) == nullptr)) {
            outOfMemory();
            return false;
        }
        if ((*out = grammar_->referenceByName(t == TOK_RULEREF ? QUAL_LOCAL : v.first, v.second)) == nullptr) {
            outOfMemory();
            return false;
        }
        attachments(nullptr);
        return lookahead_ != LOOKAHEAD_ERROR;
    case TOK_LPARENS:
    case TOK_LBRACKET:
        // Checked before the bracket is taken and before the descent goes one level deeper.
        if (groupTooDeep(depth)) return false;
        take(nullptr);
        return t == TOK_LPARENS ? group(out, isVoid, depth) : optional(out, depth);
    case TOK_TAG: return tag(out, isVoid);
    case TOK_NULLT:
        take(nullptr);
        *isVoid = true;
        return true;
    // Not to be confused with isVoid: $NULL produces no item at all, whereas $VOID produces a real
    // reference to a new rule that has no alternatives and carries RULE_VOID.
    case TOK_VOIDT: {
        take(nullptr);
        CfgRule* none = grammar_->newAnonymousRule();
        if (none == nullptr || (*out = grammar_->referenceTo(none)) == nullptr) {
            outOfMemory();
            return false;
        }
        none->flags |= RULE_VOID;
        return true;
    }
    case TOK_GARBAGE: fail("Special rule $GARBAGE is not supported"); return false;
    case LOOKAHEAD_END: fail("EOF is not expected here (missing ';' or terminal)"); return false;
    default: fail("Expecting terminal"); return false;
    }
}

// Accepts at most one language and one literal, in either order. A second one of the same kind
// ends the loop and stays in the lookahead for the caller.
void AbnfParser::attachments(CfgItem* terminal) {
    bool language = false, literal = false;
    for (;;) {
        TokenValue v;
        const int t = peekIn(kBody);
        if (t == TOK_LATTACH && !language) {
            take(&v);
            language = true;
            if (terminal != nullptr && (terminal->qualifier = grammar_->grammarStrings.add(v.text)) < 0) {
                // Puts a valid qualifier back, so that the item does not keep the index of the
                // failed add.
                terminal->qualifier = QUAL_LOCAL;
                outOfMemory();
                return;
            }
        } else if (t == TOK_SI_LITERAL && !literal) {
            take(nullptr);
            literal = true;
        } else {
            return;
        }
    }
}

bool AbnfParser::group(CfgItem** out, bool* isVoid, int depth) {
    if (peekIn(kBody) == TOK_RPARENS) {
        take(nullptr);
        *isVoid = true;
        return true;
    }
    CfgRule* g = alternatives(true, depth + 1);
    if (g == nullptr) return false;
    if (!expect(TOK_RPARENS, "Expecting \")\"")) return false;
    if ((*out = grammar_->referenceTo(g)) == nullptr) {
        outOfMemory();
        return false;
    }
    attachments(nullptr);
    return lookahead_ != LOOKAHEAD_ERROR;
}

// [ alternatives ]: shared with the same item repeated zero or one times.
bool AbnfParser::optional(CfgItem** out, int depth) {
    CfgRule* a = alternatives(false, depth + 1);
    if (a == nullptr) return false;
    if (!expect(TOK_RBRACKET, "Expecting \"]\"")) return false;
    CfgItem* ref = grammar_->referenceTo(a);
    if (ref == nullptr) {
        outOfMemory();
        return false;
    }
    // For a part with exactly one alternative of one item the key is that item itself, so "[x]"
    // and "x<0-1>" can share a rule; otherwise it is the reference to the whole part. This has to
    // be worked out before the empty alternative is added below.
    const bool single =
        a->alternativeCount == 1 && a->alternatives->items != nullptr && a->alternatives->items->next == nullptr;
    const CfgItem* key = single ? a->alternatives->items : ref;
    if (grammar_->newAlternative(nullptr, a, 0) == nullptr) {
        delete ref;
        outOfMemory();
        return false;
    }
    a->normaliseWeights();
    // When an identical rule stands in for it, the part is not used.
    CfgItem* shared = shareOptional(a, ref, key, true);
    if (shared == nullptr) return false;
    *out = shared;
    return true;
}

// A tag belongs to the last item of the sequence; at its start an empty
// rule carries it.
bool AbnfParser::tag(CfgItem** out, bool* isVoid) {
    TokenValue v;
    take(&v);
    // The tag goes onto the preceding item and the result is void, so nothing new enters the
    // sequence. In "a {t} {u}" both tags therefore end up on a.
    if (lastItem_ != nullptr) {
        *isVoid = true;
        if (!lastItem_->addTag(v.first)) {
            outOfMemory();
            return false;
        }
        return true;
    }
    bool carrier = true;
    return tagItem(out, &carrier, v.first);
}

// The caller must have peeked a TOK_NUMBER, as the characters are not checked here.
bool AbnfParser::repeatCount(int32_t* out) {
    TokenValue v;
    take(&v);
    int64_t n = 0;
    for (int i = 0; ralCharAt(compilerStringMode(), v.text, i) != 0; ++i) {
        n = n * 10 + (ralCharAt(compilerStringMode(), v.text, i) - '0');
        // Testing after every digit keeps n from overflowing however long the number is. With a
        // budget of 1000, "99999" is refused at 9999.
        if (n > compilerStateBudget()) {
            fail("grammar too large to compile");
            return false;
        }
    }
    *out = int32_t(n);
    return true;
}

// "<" m [ "-" [ n ] ] [ /prob/ ] ">" after the primary.
bool AbnfParser::repeat(CfgItem** item, bool* isVoid) {
    take(nullptr);
    // A max of -2 means exactly min and -1 means no upper bound: "<3>" gives 3 and -2, "<3->"
    // gives 3 and -1, "<3-5>" gives 3 and 5.
    int32_t min = 0, max = -2;
    if (peekIn(kRepeat) != TOK_NUMBER) {
        fail("number expected");
        return false;
    }
    if (!repeatCount(&min)) return false;
    if (peekIn(kRepeat) == TOK_HYPHEN) {
        take(nullptr);
        max = -1;
        if (peekIn(kRepeat) == TOK_NUMBER && !repeatCount(&max)) return false;
    }
    Weight prob = warithFromInt(1);
    if (peekIn(kRepeat) == TOK_WEIGHT) {
        TokenValue v;
        take(&v);
        prob = warithParse(compilerStringMode(), v.text, 0);
        if (prob == LOG_ZERO) {
            fail("wrong weight");
            return false;
        }
    }
    if (!expectIn(kRepeat, TOK_GREATER, "'>' expected")) return false;
    // Takes the item over from the caller. With *item null, item() cannot delete it a second time,
    // but every path below has to delete p itself.
    CfgItem* p = *item;
    *item = nullptr;
    // "<0>" and "<0-0>" stand for nothing. This also keeps both away from buildRepeat(), whose min
    // == 0 branch would make an unbounded loop of them.
    if (min == 0 && (max == 0 || max == -2)) {
        delete p;
        *isVoid = true;
        return true;
    }
    if (min > 0 && max >= 0 && max < min) {
        delete p;
        fail("negative repetition range");
        return false;
    }
    bool found = false;
    std::vector<int32_t> key;
    CfgRule* r = grammar_->findRepeat(p, min, max, &found, &key);
    if (!found) {
        // Counts the copies about to be made: "<2-5>" adds 5, two for the fixed part and three for
        // the optional chain. The sum runs over the whole text, and a repeat found by findRepeat
        // adds nothing because nothing is built.
        repeatCopies_ += std::max(min, max);
        if (repeatCopies_ > compilerStateBudget()) {
            delete p;
            fail("grammar too large to compile");
            return false;
        }
        r = compilerOutOfMemory() ? nullptr : buildRepeat(p, min, max, prob);
        if (r != nullptr) grammar_->registerShared(r, std::move(key));
    }
    // The builders work on clones of p, so it can go whether they succeeded or not.
    delete p;
    if (r == nullptr || (*item = grammar_->referenceTo(r)) == nullptr) {
        outOfMemory();
        return false;
    }
    return true;
}

// Y(1) = p (prob) | empty (rest); Y(k) = p Y(k-1) (prob) | empty (rest).
CfgRule* AbnfParser::optionalChain(CfgItem* p, int32_t count, Weight prob, Weight rest) {
    // Built from the inside out: for a count of 3, Y(1) comes first, Y(3) last, and Y(3) is
    // returned. The count must be at least 1, since null is taken by the callers for a failure.
    // With weights 0.6 and 0.4 and a count of 2, no copy weighs 0.4, one 0.24 and two 0.36.
    CfgRule* inner = nullptr;
    for (int32_t k = 1; k <= count; ++k) {
        CfgRule* y = grammar_->newAnonymousRule();
        std::unique_ptr<CfgItem> copy(y != nullptr ? p->clone() : nullptr);
        if (copy == nullptr) return nullptr;
        CfgAlternative* a = grammar_->newAlternative(std::move(copy), y, prob);
        if (a == nullptr) return nullptr;
        if (inner != nullptr) {
            std::unique_ptr<CfgItem> next(grammar_->referenceTo(inner));
            if (next == nullptr) return nullptr;
            a->appendItem(std::move(next));
        }
        if (grammar_->newAlternative(nullptr, y, rest) == nullptr) return nullptr;
        inner = y;
    }
    return inner;
}

// The rule of p repeated from min to max times (-1 no upper bound, -2
// exactly min); the weights are not normalised.
CfgRule* AbnfParser::buildRepeat(CfgItem* p, int32_t min, int32_t max, Weight prob) {
    // What is left of 1 after prob, as a logarithm: with a probability of 0.6 the empty branch
    // gets 0.4.
    Weight rest = LOG_ZERO;
    warithLogSub(warithFromInt(1), &rest, prob);
    if (min == 0 && max > 0) return optionalChain(p, max, prob, rest);
    CfgRule* r = grammar_->newAnonymousRule();
    if (r == nullptr) return nullptr;
    if (min == 0) {  // R = p R (prob) | empty (rest)
        std::unique_ptr<CfgItem> copy(p->clone());
        CfgAlternative* a = copy != nullptr ? grammar_->newAlternative(std::move(copy), r, prob) : nullptr;
        std::unique_ptr<CfgItem> self(a != nullptr ? grammar_->referenceTo(r) : nullptr);
        if (self == nullptr) return nullptr;
        // The reference to the rule itself comes after the copy of p, which makes the rule
        // right-recursive.
        a->appendItem(std::move(self));
        return grammar_->newAlternative(nullptr, r, rest) != nullptr ? r : nullptr;
    }
    CfgAlternative* a = grammar_->newAlternative(nullptr, r, 0);
    if (a == nullptr) return nullptr;
    // The compulsory copies stand in a row in one alternative, and an optional tail follows.
    // "<2-4>" becomes p p Y(2), "<2->" becomes p p X, and "<2>" is returned without a tail.
    for (int32_t k = 0; k < min; ++k) {
        std::unique_ptr<CfgItem> copy(p->clone());
        if (copy == nullptr) return nullptr;
        a->appendItem(std::move(copy));
    }
    CfgRule* tail = nullptr;
    if (max == -1) {  // X = p X (prob) | empty (rest)
        // Recurses once only, because a min of 0 takes the branch above that returns.
        tail = buildRepeat(p, 0, -1, prob);
    } else if (max > min) {
        tail = optionalChain(p, max - min, prob, rest);
    } else {
        return r;
    }
    std::unique_ptr<CfgItem> ref(tail != nullptr ? grammar_->referenceTo(tail) : nullptr);
    if (ref == nullptr) return nullptr;
    a->appendItem(std::move(ref));
    return r;
}

}  // namespace grammar
