/*
 * Parses a BNF text by recursive descent: parse() loops over statements, each an extern list, an
 * include or a rule, until the lookahead is the end or an error. A rule body goes through
 * alternatives(), sequence(), item() and primary(), which calls alternatives() again for brackets.
 * What a token is depends on the lexer's sub-mode at the moment it is read, so the mode has to be
 * set before the first peek: peekOnce() changes it for one token, translation() for a whole
 * stretch.
 */
#include "grammar/src/frontends/bnfparser.h"

#include <vector>

#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"
#include "toolkit/ralstring.h"

namespace grammar {

namespace {

// Brackets open in a translation beyond which it is refused.
constexpr size_t kMaxTranslationDepth = 1000;

// Any other token ends a sequence. A weight is not in the set, so it can stand only at the head of
// an alternative.
bool startsItem(int t) {
    return t == TOK_RULEREF || t == TOK_TOKEN || t == TOK_LPARENS || t == TOK_LBRACE || t == TOK_VOIDT;
}

}  // namespace

BnfParser::BnfParser(CfgGrammarBuild* grammar, const SString& name, CfgSource* source, int importMode)
    : ParserBase(grammar, name, source, importMode) {}

int BnfParser::peekOnce(int subMode) {
    QnlexLexer* lex = lexer();
    // A token already in the lookahead was read in an earlier mode and is returned as it is. A
    // negative subMode asks for the current mode.
    if (lookahead_ != LOOKAHEAD_NONE || subMode < 0 || lex == nullptr) return peek();
    const int saved = lex->subMode;
    lex->subMode = subMode;
    const int t = peek();
    lex->subMode = saved;
    return t;
}

int BnfParser::parse() {
    for (;;) {
        const int t = peekOnce(BNF_SUB_STATEMENT);
        if (t == LOOKAHEAD_END || t == LOOKAHEAD_ERROR) break;
        statement();
    }
    if (compilerOutOfMemory()) outOfMemory();
    return result_;
}

void BnfParser::statement() {
    const int t = peekOnce(BNF_SUB_STATEMENT);
    if (t == TOK_EXTERN)
        externDeclaration();
    else if (t == TOK_INCLUDE)
        includeDeclaration();
    else
        rule();
}

void BnfParser::externDeclaration() {
    take(nullptr);
    for (;;) {
        TokenValue v;
        if (peek() != TOK_RULEREF) {
            fail("Expecting rule reference");
            return;
        }
        take(&v);
        // The rule is created when it does not exist yet, so the declaration may come before any
        // use of the name.
        CfgRule* r = grammar_->getOrCreateRule(QUAL_LOCAL, v.second);
        if (r == nullptr) {
            outOfMemory();
            return;
        }
        grammar_->declareExternal(r);
        // A comma demands another reference, whereas the terminator after the list may be missing.
        if (peekOnce(BNF_SUB_STATEMENT) != TOK_COMMA) break;
        take(nullptr);
    }
    if (peekOnce(BNF_SUB_STATEMENT) == TOK_TERMINATOR) take(nullptr);
}

void BnfParser::includeDeclaration() {
    take(nullptr);
    TokenValue v;
    // The keyword must be taken first; with a token still in the lookahead the file name mode
    // would have no effect.
    if (peekOnce(BNF_SUB_FILENAME) != TOK_TOKEN) {
        fail("Expecting file name");
        return;
    }
    take(&v);
    if (grammar_->findOrAddSource(v.first, name_, -1, -1) == nullptr) outOfMemory();
}

void BnfParser::rule() {
    TokenValue v;
    const int t = peek();
    if (t != TOK_RULEREF && t != TOK_ROOTRULEREF) {
        fail("Expecting rule or extern definition");
        return;
    }
    take(&v);
    // Looked up before the body is parsed, because references inside the body may themselves
    // create an entry for this name.
    const CfgRule* existing = grammar_->ruleOfCurrentSource(v.second);
    // A rule only declared external may still be defined (with a warning).
    if (existing != nullptr && !(existing->has(RULE_EXTERNAL) && existing->alternatives == nullptr)) {
        fail("Multiple rule declaration");
        return;
    }
    if (!expect(TOK_RULEASSIGN, "Expecting assignment")) return;
    CfgRule* body = alternatives(false, 0);
    if (body == nullptr) return;
    // The body is parsed without its name and bound to it only here, so a rule that fails halfway
    // is never defined.
    CfgRule* named = grammar_->defineRule(body, QUAL_LOCAL, v.second);
    if (named == nullptr) {
        outOfMemory();
        return;
    }
    if (t == TOK_ROOTRULEREF) named->makePublic(0);
    expect(TOK_TERMINATOR, "Expecting period, terminal or nonterminal");
}

CfgRule* BnfParser::alternatives(bool group, int depth) {
    return alternativeList(group, [this, depth](CfgRule* owner) { return sequence(owner, depth); });
}

bool BnfParser::sequence(CfgRule* owner, int depth) {
    Weight w = warithFromInt(1);
    if (peek() == TOK_WEIGHT && !takeWeight(&w)) return false;
    CfgAlternative* alternative = nullptr;
    // At least one item is required; an empty alternative has to be written with the void token,
    // or primary() fails with "Expecting token".
    do {
        CfgItem* it = nullptr;
        bool isVoid = false;
        // Inlining is allowed throughout, unlike in the ABNF parser, because tags here are
        // attached to their word inside primary() and not to the last item of the sequence.
        if (!item(&it, &isVoid, depth) || !appendToSequence(&alternative, owner, it, isVoid, true, w)) return false;
    } while (startsItem(peek()));
    if (peek() == TOK_TRANSLATE) {
        take(nullptr);
        return translation(alternative);
    }
    return true;
}

bool BnfParser::item(CfgItem** out, bool* isVoid, int depth) {
    if (!primary(out, isVoid, depth)) return false;
    const int t = peek();
    if (t != TOK_STAR && t != TOK_PLUS && t != TOK_QMARK) return true;
    // The star gives 0 to -1, plus gives 1 to -1 and the question mark 0 to 1, where -1 stands for
    // no upper bound.
    return takeRepeat(out, *isVoid, t == TOK_PLUS ? 1 : 0, t == TOK_QMARK ? 1 : -1);
}

bool BnfParser::primary(CfgItem** out, bool* isVoid, int depth) {
    TokenValue v;
    *out = nullptr;
    *isVoid = false;
    const int t = peek();
    switch (t) {
    case TOK_TOKEN: {
        take(&v);
        CfgItem* word = grammar_->terminal(v.first, QUAL_LOCAL);
        if (word == nullptr) {
            outOfMemory();
            return false;
        }
        if (peek() == TOK_TAG) {
            // Reuses v, so from here v.first is the index of the tag and no longer that of the
            // word.
            take(&v);
            if (grammar_->numericTagsOnly) {
                const void* text = grammar_->tags.get(v.first);
                const unsigned first = text != nullptr ? ralCharAt(compilerStringMode(), text, 0) : 0;
                // Only the first character is tested: "3a" passes, "a3" does not. A missing text
                // yields 0, which is no digit.
                if (ralIsDigit(compilerStringMode(), first) == 0) {
                    delete word;
                    fail("Nonnumeric annotation");
                    return false;
                }
            }
            if (!word->addTag(v.first)) {
                delete word;
                outOfMemory();
                return false;
            }
        }
        *out = word;
        return true;
    }
    case TOK_LPARENS:
    case TOK_LBRACE: {
        if (groupTooDeep(depth)) return false;
        take(nullptr);
        CfgRule* g = alternatives(true, depth + 1);
        if (g == nullptr) return false;
        const bool parens = t == TOK_LPARENS;
        const char* missing = parens ? "Expecting right parenthesis" : "Expecting right brace";
        if (!expect(parens ? TOK_RPARENS : TOK_RBRACE, missing)) return false;
        CfgItem* ref = grammar_->referenceTo(g);
        if (ref == nullptr) {
            outOfMemory();
            return false;
        }
        // Braces parse like parentheses, and this flag is the only trace of the difference in the
        // model.
        if (t == TOK_LBRACE) ref->kind |= ITEM_BRACED;
        *out = ref;
        return true;
    }
    case TOK_RULEREF:
        take(&v);
        *out = grammar_->referenceByName(QUAL_LOCAL, v.second);
        if (*out == nullptr) {
            outOfMemory();
            return false;
        }
        return true;
    case TOK_VOIDT:
        take(nullptr);
        *isVoid = true;
        return true;
    default: fail("Expecting token"); return false;
    }
}

bool BnfParser::translation(CfgAlternative* alternative) {
    QnlexLexer* lex = lexer();
    // Works because the translate token has been taken and the lookahead is empty. The token that
    // ends the translation is still read in this mode and stays in the lookahead for the caller.
    lex->subMode = BNF_SUB_TRANSLATION;
    struct Open {
        int closer;
        bool dropped;
    };
    std::vector<Open> open;
    SString text;
    bool anyPiece = false;
    bool ok = true;
    // A piece is the text gathered so far plus the number of the reference after it; 0 marks a
    // piece without one. Text X, reference 2 and text Y give (X, 2) and (Y, 0).
    auto addPiece = [&](int32_t reference) {
        const int index = grammar_->tags.add(text.data() != nullptr ? text : SString::fromSbcs(""));
        if (index < 0 || !alternative->addTranslation(index, reference)) {
            outOfMemory();
            return false;
        }
        anyPiece = true;
        text = SString();
        return true;
    };
    for (bool done = false; !done && ok;) {
        TokenValue v;
        const int t = peek();
        switch (t) {
        case TOK_ALTERNATIVE:
        case TOK_TERMINATOR:
            // These end the translation only outside brackets; inside they are ordinary text.
            if (open.empty()) {
                done = true;
                break;
            }
            take(nullptr);
            text.appendSbcs(t == TOK_ALTERNATIVE ? "|" : ".");
            break;
        case TOK_LPARENS:
        case TOK_LBRACE: {
            if (open.size() > kMaxTranslationDepth) {
                fail("Too deep parenthesis nesting in translation");
                ok = false;
                break;
            }
            take(nullptr);
            // A bracket ahead of any text or piece merely encloses the translation, so it is not
            // copied, and neither is its closer. "((x))" gives "x", while "x(y)" keeps its
            // brackets.
            const bool dropped = text.length() == 0 && !anyPiece;
            open.push_back({t == TOK_LPARENS ? TOK_RPARENS : TOK_RBRACE, dropped});
            if (!dropped) text.appendSbcs(t == TOK_LPARENS ? "(" : "{");
            break;
        }
        case TOK_RPARENS:
        case TOK_RBRACE:
            // With nothing open the bracket closes the group around this alternative, so it is
            // left for primary() to take.
            if (open.empty()) {
                done = true;
                break;
            }
            if (open.back().closer != t) {
                fail("Invalid parentheses nesting in translation");
                ok = false;
                break;
            }
            take(nullptr);
            if (!open.back().dropped) text.appendSbcs(t == TOK_RPARENS ? ")" : "}");
            open.pop_back();
            break;
        case TOK_TRANSLATE_REFERENCE:
            take(&v);
            ok = addPiece(ralAtoi(compilerStringMode(), v.text));
            break;
        case TOK_TRANSLATE_TEXT:
            take(&v);
            text.append(v.text);
            break;
        case LOOKAHEAD_END:
        case LOOKAHEAD_ERROR: done = true; break;
        default:
            fail("Invalid token in translation");
            ok = false;
            break;
        }
    }
    // Blanks between the last text and the end of the translation are
    // not part of it.
    if (text.data() != nullptr) text.trimRight();
    // Adds the text after the last reference, and ensures that a translation has at least one
    // piece. One that ends right after a reference gets no further piece.
    if (ok && (text.length() > 0 || !anyPiece)) ok = addPiece(0);
    lex->subMode = BNF_SUB_BODY;
    return ok && lookahead_ != LOOKAHEAD_ERROR;
}

}  // namespace grammar
