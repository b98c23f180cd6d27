/*
 * Parses a JSGF grammar by recursive descent into the grammar model. The header, the grammar
 * declaration and the imports come first in that order, then the rules, each going down from
 * alternatives through sequence and item to primary, which calls alternatives again for groups.
 * One token of lookahead steers every choice. Failures travel up as false or null, and parse
 * returns the result kept in the base class. The main grammar, import mode 0, stores its header
 * values, while an imported one is only compared with them.
 */
#include "grammar/src/frontends/jsgfparser.h"

#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/sstring.h"

namespace grammar {

namespace {

// A lookahead error is included so that the loop in sequence stops; sequence then tests for it and
// fails.
bool endsSequence(int t) {
    return t == TOK_ALTERNATIVE || t == TOK_TERMINATOR || t == TOK_RPARENS || t == TOK_RBRACKET || t == LOOKAHEAD_ERROR;
}

// Digits from position i on into *out (saturating); the position after them.
int readNumber(int mode, const void* text, int i, int32_t* out) {
    int64_t n = 0;
    // Once n reaches INT32_MAX it stays there, however many digits follow. Below that limit, n *
    // 10 fits easily in 64 bits.
    for (unsigned c; (c = ralCharAt(mode, text, i)) >= '0' && c <= '9'; ++i)
        n = n >= INT32_MAX ? int64_t(INT32_MAX) : n * 10 + (c - '0');
    *out = n > INT32_MAX ? INT32_MAX : int32_t(n);
    return i;
}

}  // namespace

bool jsgfParseVersion(int mode, const void* text, int32_t* major, int32_t* minor) {
    if (text == nullptr || ralCharAt(mode, text, 0) != 'V') return false;
    // In "V1.0" dot is 2 and end is 4. A dot of 1 means that no digit followed the V.
    const int dot = readNumber(mode, text, 1, major);
    if (dot == 1 || ralCharAt(mode, text, dot) != '.') return false;
    const int end = readNumber(mode, text, dot + 1, minor);
    // There must be a digit after the dot and nothing after the last digit. The outputs may have
    // been written even when this is false.
    return end > dot + 1 && ralCharAt(mode, text, end) == 0;
}

JsgfParser::JsgfParser(CfgGrammarBuild* grammar, const SString& name, CfgSource* source, int importMode)
    : ParserBase(grammar, name, source, importMode) {}

int JsgfParser::parse() {
    if (header() && grammarDeclaration() && imports()) {
        // Only the main grammar gets a start rule chosen from its list.
        CfgRule* first = ruleList(JSGF_SUB_HEADER, [this] { return rule(); });
        if (first != nullptr && importMode_ == 0) first->chooseStartRule();
    }
    if (compilerOutOfMemory()) outOfMemory();
    return result_;
}

// [ VERSION [ NAME [ NAME ] ] ; ]: values of the main grammar, or checked
// against them in an imported one.
bool JsgfParser::header() {
    // The version is optional, so its absence is a success unless the token could not be read at
    // all.
    if (peekIn(JSGF_SUB_HEADER) != TOK_VERSION) return lookahead_ != LOOKAHEAD_ERROR;
    TokenValue v;
    take(&v);
    if (importMode_ == 0) {
        int32_t major = 0, minor = 0;
        if (jsgfParseVersion(compilerStringMode(), v.text, &major, &minor)) {
            grammar_->versionMajor = major;
            grammar_->versionMinor = minor;
        }
    }
    struct Field {
        int32_t* value;
        const char* mismatch;
    } fields[] = {
        {&grammar_->codePage, "Code page of base grammar and imported grammar don't match"},
        {&grammar_->language, "Language of base grammar and imported grammar don't match"},
    };
    // The names are told apart by position only: the first is the code page, the second the
    // language. A name that is left out is neither stored nor compared.
    for (const Field& f : fields) {
        if (peekIn(JSGF_SUB_HEADER) != TOK_NAME) break;
        take(&v);
        if (importMode_ == 0) {
            *f.value = v.first;
        } else if (*f.value != v.first) {
            fail(f.mismatch);
            return false;
        }
    }
    if (!expectIn(JSGF_SUB_HEADER, TOK_TERMINATOR, "Expecting ;")) return false;
    return true;
}

bool JsgfParser::grammarDeclaration() {
    TokenValue v;
    if (!expectIn(JSGF_SUB_HEADER, TOK_GRAMMAR, "Expecting \"grammar\" keyword")) return false;
    if (!expectEitherIn(JSGF_SUB_HEADER, TOK_NAME, TOK_QNAME, "Expecting grammar name", &v)) return false;
    // An imported grammar must also declare a name, but it does not replace the main one.
    if (importMode_ == 0) grammar_->grammarName = v.first;
    if (!expectIn(JSGF_SUB_HEADER, TOK_TERMINATOR, "Expecting \";\"")) return false;
    return true;
}

bool JsgfParser::imports() {
    while (peekIn(JSGF_SUB_HEADER) == TOK_IMPORT) {
        take(nullptr);
        // One import may list several references before its terminator, or none.
        for (;;) {
            TokenValue v;
            const int t = peekIn(JSGF_SUB_HEADER);
            if (t == TOK_TERMINATOR) {
                take(nullptr);
                break;
            }
            if (t != TOK_QRULEREF && t != TOK_QRULEREFA) {
                fail("Expecting rule reference or ;");
                return false;
            }
            take(&v);
            // The two tokens carry the grammar name in different fields. TOK_QRULEREFA has no rule
            // name to pass on, so -1 stands for it.
            const int32_t grammarName = t == TOK_QRULEREF ? v.first : v.second;
            const int32_t ruleName = t == TOK_QRULEREF ? v.second : -1;
            if (source_ == nullptr || grammar_->addImport(grammarName, ruleName, source_, -1, -1) == nullptr) {
                outOfMemory();
                return false;
            }
        }
    }
    return lookahead_ != LOOKAHEAD_ERROR;
}

CfgRule* JsgfParser::rule() {
    bool isPublic = false;
    if (peekIn(JSGF_SUB_HEADER) == TOK_PUBLIC) {
        take(nullptr);
        isPublic = true;
    }
    int32_t name = 0;
    if (!ruleHead(JSGF_SUB_HEADER, JSGF_SUB_BODY, &name)) return nullptr;
    CfgRule* body = alternatives(false, 0);
    return body != nullptr ? ruleTail(body, name, isPublic) : nullptr;
}

CfgRule* JsgfParser::alternatives(bool group, int depth) {
    // These live outside the lambda because it runs once for each alternative. The first one
    // decides whether all the others must have a weight or must have none.
    bool first = true, weighted = false;
    return alternativeList(group, [&](CfgRule* owner) {
        const bool hasWeight = peek() == TOK_WEIGHT;
        if (first) {
            weighted = hasWeight;
            first = false;
        } else if (hasWeight != weighted) {
            fail("it is not possible to combine alternatives with and without weights");
            return false;
        }
        Weight w = warithFromInt(1);
        return (!hasWeight || takeWeight(&w)) && sequence(owner, w, depth);
    });
}

bool JsgfParser::sequence(CfgRule* owner, Weight w, int depth) {
    CfgAlternative* alternative = nullptr;
    // At least one item is required; an empty alternative reaches primary and fails there with
    // "Expecting terminal".
    do {
        CfgItem* it = nullptr;
        bool isVoid = false;
        if (!item(&it, &isVoid, depth) || !appendToSequence(&alternative, owner, it, isVoid, true, w)) return false;
    } while (!endsSequence(peek()));
    return lookahead_ != LOOKAHEAD_ERROR;
}

bool JsgfParser::item(CfgItem** out, bool* isVoid, int depth) {
    if (!primary(out, isVoid, depth)) {
        delete *out;
        *out = nullptr;
        return false;
    }
    int t = peek();
    // An item takes either tags or one repeat sign. A star after a tag is left for the next item,
    // where primary refuses it.
    if (t == TOK_TAG) {
        for (; t == TOK_TAG; t = peek()) {
            TokenValue v;
            take(&v);
            // NULL carrying a tag: an empty rule holds the tag.
            if (!tagItem(out, isVoid, v.first)) return false;
        }
        return true;
    }
    if (t != TOK_STAR && t != TOK_PLUS) return true;
    // Plus needs at least one occurrence and star none; -1 sets no upper limit.
    return takeRepeat(out, *isVoid, t == TOK_PLUS ? 1 : 0, -1);
}

// [ alternatives ]: the alternatives and an empty one, weight 0.
CfgItem* JsgfParser::optional(int depth) {
    // Not asked for as a group, because the rule is still to gain its empty alternative. Sharing
    // is left to shareOptional, when the rule is complete.
    CfgRule* a = alternatives(false, depth + 1);
    if (a == nullptr) return nullptr;
    if (!expect(TOK_RBRACKET, "Expecting \"]\"")) return nullptr;
    if (grammar_->newAlternative(nullptr, a, 0) == nullptr) {
        outOfMemory();
        return nullptr;
    }
    // Has to follow the empty alternative so that it is there when the weights are normalised.
    a->normaliseWeights();
    CfgItem* ref = grammar_->referenceTo(a);
    if (ref == nullptr) {
        outOfMemory();
        return nullptr;
    }
    return shareOptional(a, ref, ref, false);
}

bool JsgfParser::primary(CfgItem** out, bool* isVoid, int depth) {
    TokenValue v;
    *out = nullptr;
    *isVoid = false;
    const int t = peek();
    switch (t) {
    case TOK_TOKEN:
    case TOK_NONNEGATIVENUMBER:
        take(&v);
        *out = grammar_->terminal(v.first, QUAL_LOCAL);
        break;
    case TOK_NULLT:
        take(nullptr);
        *isVoid = true;
        // Must return here: the item stays null for the empty word, and the test after the switch
        // would report that as lack of memory.
        return true;
    case TOK_VOIDT: {
        take(nullptr);
        // VOID becomes a reference to a fresh rule that has the flag and no alternatives.
        CfgRule* none = grammar_->newAnonymousRule();
        if (none != nullptr) {
            none->flags |= RULE_VOID;
            *out = grammar_->referenceTo(none);
        }
        break;
    }
    case TOK_RULEREF:
        take(&v);
        *out = grammar_->referenceByName(QUAL_LOCAL, v.second);
        break;
    case TOK_QRULEREF: {
        take(&v);
        // A dotted grammar name imports the rule by itself.
        const SString q = grammar_->ruleNameText(v.first);
        // The search starts at the second character, so "a.b" triggers the import while a name
        // whose only dot comes first does not.
        if (q.length() > 1 && q.mid(1).find('.') >= 0 &&
            (source_ == nullptr || grammar_->addImport(v.first, v.second, source_, -1, -1) == nullptr)) {
            outOfMemory();
            return false;
        }
        *out = grammar_->referenceByName(v.first, v.second);
        break;
    }
    case TOK_LPARENS:
    case TOK_LBRACKET: {
        // Each nested group adds one to depth, so this test bounds the recursion. It comes before
        // the bracket is taken.
        if (groupTooDeep(depth)) return false;
        take(nullptr);
        if (t == TOK_LBRACKET) {
            *out = optional(depth);
            // optional has already reported its own failure, so its null must not reach the memory
            // test below.
            return *out != nullptr;
        }
        CfgRule* g = alternatives(true, depth + 1);
        if (g == nullptr) return false;
        if (!expect(TOK_RPARENS, "Expecting \")\"")) return false;
        *out = grammar_->referenceTo(g);
        break;
    }
    default: fail("Expecting terminal"); return false;
    }
    // Every case that leaves the switch by break has tried to create an item, so null here means
    // the creation failed.
    if (*out == nullptr) {
        outOfMemory();
        return false;
    }
    return true;
}

}  // namespace grammar
