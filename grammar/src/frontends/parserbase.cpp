/*
 * Gives the text front ends one token of lookahead over the grammar's lexer, a sticky error state
 * and the steps that build rules in the grammar model. Parsers look with peek or peekIn and
 * consume with take or the expect family; consuming empties the slot, so the lexer runs again at
 * the next look. The end of the text and an error stay in the slot, which ends the parsing loops.
 * The building steps return null or false on failure and leave the reason in result_, except
 * repeatOf, whose caller reports it.
 */
#include "grammar/src/frontends/parserbase.h"

#include <utility>
#include <vector>

#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"

namespace grammar {

ParserBase::ParserBase(CfgGrammarBuild* grammar, const SString& name, CfgSource* source, int importMode)
    : grammar_(grammar), name_(name), importMode_(importMode), source_(source) {
    // With another importMode the grammar object is left as it is, so reading an import does not
    // overwrite the header values of the main grammar.
    if (importMode == 0) {
        grammar->codePage = grammar->grammarStrings.add(SString::fromSbcs("ISO-8859.1"));
        grammar->language = grammar->grammarStrings.add(SString::fromSbcs("En_US"));
        grammar->versionMajor = 1;
        grammar->versionMinor = 0;
        grammar->grammarName = grammar->grammarStrings.add(name);
    }
}

// Unchecked downcast: the grammar's lexer must be a QnlexLexer or null. Null stays null, which
// peekIn tests for.
QnlexLexer* ParserBase::lexer() const { return static_cast<QnlexLexer*>(grammar_->lexer()); }

int lexerCodeResult(int code) {
    switch (code) {
    case LEX_ERROR: return CMP_SYNTAX_ERROR;
    case LEX_WORD_REFUSED: return -25;
    case LEX_NAME_REFUSED: return -56;
    case LEX_SYMBOL_REFUSED: return -57;
    case LEX_TAG_REFUSED: return -26;
    case LEX_OUT_OF_MEMORY: return CMP_OUT_OF_MEMORY;
    case LEX_STOPPED: return CMP_STOPPED;
    default: return 0;
    }
}

int ParserBase::peek() {
    // End and error are non-zero as well, so once reached they are returned again without another
    // call of the lexer.
    if (lookahead_ != LOOKAHEAD_NONE) return lookahead_;
    GrammarLexer* lex = grammar_->lexer();
    if (lex == nullptr) {
        lookahead_ = LOOKAHEAD_ERROR;
        result_ = CMP_SYNTAX_ERROR;
        return lookahead_;
    }
    // A token fills just the fields its kind uses; the others keep what earlier tokens left in
    // value_, so read them by token code.
    const int code = lex->nextToken(value_);
    if (code == TOK_EOF) {
        lookahead_ = LOOKAHEAD_END;
    } else if (code >= 1000) {
        // Codes from 1000 up are lexer failures. One that lexerCodeResult does not list still has
        // to stop the parse, so it becomes a syntax error. No message is set here.
        lookahead_ = LOOKAHEAD_ERROR;
        if (result_ == 0) result_ = lexerCodeResult(code) != 0 ? lexerCodeResult(code) : CMP_SYNTAX_ERROR;
    } else {
        lookahead_ = code;
    }
    return lookahead_;
}

int ParserBase::take(TokenValue* out) {
    const int code = peek();
    if (out != nullptr) *out = value_;
    lastToken_ = code;
    // Token codes are positive and free the slot. End (-1) and error (-2) must stay in it, or the
    // next peek would scan past them.
    if (code > 0) lookahead_ = LOOKAHEAD_NONE;
    return code;
}

int ParserBase::fail(const char* message) {
    // A lexer failure has already put the error mark in the slot, so expect may call fail after it
    // without replacing the lexer's result by a syntax error.
    if (lookahead_ != LOOKAHEAD_ERROR) {
        lookahead_ = LOOKAHEAD_ERROR;
        result_ = CMP_SYNTAX_ERROR;
        message_ = SString::fromSbcs(message);
    }
    return result_;
}

int ParserBase::outOfMemory() {
    if (lookahead_ != LOOKAHEAD_ERROR) {
        lookahead_ = LOOKAHEAD_ERROR;
        result_ = CMP_OUT_OF_MEMORY;
    }
    return result_;
}

int ParserBase::peekIn(int subMode) {
    // A token already in the slot was scanned under the earlier sub-mode and is not scanned again,
    // so a parser has to choose the sub-mode before its first look at a token.
    if (QnlexLexer* lex = lexer(); lex != nullptr && lookahead_ == LOOKAHEAD_NONE) lex->subMode = subMode;
    return peek();
}

bool ParserBase::expect(int token, const char* message, TokenValue* out) {
    if (peek() != token) {
        fail(message);
        return false;
    }
    take(out);
    return true;
}

bool ParserBase::expectIn(int subMode, int token, const char* message, TokenValue* out) {
    if (peekIn(subMode) != token) {
        fail(message);
        return false;
    }
    take(out);
    return true;
}

bool ParserBase::expectEitherIn(int subMode, int token, int other, const char* message, TokenValue* out) {
    const int t = peekIn(subMode);
    if (t != token && t != other) {
        fail(message);
        return false;
    }
    take(out);
    return true;
}

int32_t ParserBase::qualifier() const { return source_ != nullptr ? source_->name : QUAL_LOCAL; }

bool ParserBase::ruleHead(int startMode, int bodyMode, int32_t* name) {
    TokenValue v;
    if (!expectIn(startMode, TOK_RULEREF, "Expecting rule definition", &v)) return false;
    *name = v.second;
    // Tested before the assignment is peeked, so that errorPosition still points at the repeated
    // name.
    if (grammar_->ruleOfCurrentSource(*name) != nullptr) {
        fail("Multiple rule declaration");
        return false;
    }
    // The sub-mode set for the assignment stays in force for the first token of the body.
    if (!expectIn(bodyMode, TOK_RULEASSIGN, "Expecting assignment")) return false;
    return true;
}

CfgRule* ParserBase::ruleTail(CfgRule* body, int32_t name, bool isPublic) {
    // The rule is in the grammar before the semicolon is read, so a missing semicolon returns null
    // although the definition has taken place.
    CfgRule* named = grammar_->defineRule(body, qualifier(), name);
    if (named == nullptr) {
        outOfMemory();
        return nullptr;
    }
    if (isPublic) named->makePublic(importMode_);
    if (!expect(TOK_TERMINATOR, "Expecting semicolon")) return nullptr;
    return named;
}

CfgRule* ParserBase::ruleList(int startMode, const std::function<CfgRule*()>& rule) {
    CfgRule* first = nullptr;
    // The closing semicolon of the previous rule was consumed with nothing peeked after it, so
    // startMode applies to the first token of the next rule.
    while (peekIn(startMode) != LOOKAHEAD_END && lookahead_ != LOOKAHEAD_ERROR) {
        CfgRule* r = rule();
        if (r == nullptr) break;
        if (first == nullptr) first = r;
    }
    if (result_ == CMP_OK && first == nullptr) fail("No rule found");
    return result_ == CMP_OK ? first : nullptr;
}

CfgRule* ParserBase::alternativeList(bool group, const std::function<bool(CfgRule* owner)>& sequence) {
    CfgRule* r = newAlternatives();
    if (r == nullptr) return nullptr;
    for (;;) {
        // For "a | b | c" sequence runs three times with the same owner and is expected to attach
        // one alternative to it per call.
        if (!sequence(r)) return nullptr;
        if (peek() != TOK_ALTERNATIVE) break;
        take(nullptr);
    }
    return finishAlternatives(r, group);
}

CfgRule* ParserBase::newAlternatives() {
    CfgRule* r = grammar_->newAnonymousRule();
    if (r == nullptr) outOfMemory();
    return r;
}

CfgRule* ParserBase::finishAlternatives(CfgRule* r, bool group) {
    r->normaliseWeights();
    // Sharing may give back another rule than r, so callers go on with the returned pointer.
    return group ? grammar_->shareRule(r) : r;
}

bool ParserBase::takeWeight(Weight* w) {
    TokenValue v;
    // v.text lies in a buffer that the lexer reuses, so the weight is parsed before another token
    // is read.
    take(&v);
    *w = warithParse(compilerStringMode(), v.text, 0);
    if (*w == LOG_ZERO) {
        fail("wrong weight");
        return false;
    }
    return true;
}

bool ParserBase::appendToSequence(CfgAlternative** alternative, CfgRule* owner, CfgItem* item, bool isVoid,
                                  bool mayInline, Weight w) {
    // A void first item still creates an alternative, an empty one, to which later items are
    // appended: "NULL a" ends up holding just a. A void item further on adds nothing. A non-void
    // item is handed over here even on failure, so the caller must not delete it.
    if (*alternative == nullptr) {
        *alternative = isVoid ? grammar_->newAlternative(nullptr, nullptr, w)
                              : grammar_->appendItemInlining(std::unique_ptr<CfgItem>(item), nullptr, mayInline, w);
        if (*alternative == nullptr) {
            outOfMemory();
            return false;
        }
        (*alternative)->attachTo(owner, LOG_ZERO);
    } else if (!isVoid &&
               grammar_->appendItemInlining(std::unique_ptr<CfgItem>(item), *alternative, mayInline, w) == nullptr) {
        outOfMemory();
        return false;
    }
    return true;
}

bool ParserBase::groupTooDeep(int depth) {
    // Depth 999 is the last one accepted.
    if (depth < kMaxGroupDepth) return false;
    fail("Too deep parenthesis nesting");
    return true;
}

// R = p R | p (one or more), p R | empty (zero or more), p | empty
// (optional); built once per (p, min, max) and shared.
CfgItem* ParserBase::repeatOf(CfgItem* p, int32_t min, int32_t max) {
    bool found = false;
    std::vector<int32_t> key;
    CfgRule* r = grammar_->findRepeat(p, min, max, &found, &key);
    if (found) {
        // The shared rule already holds an equal item, so p is freed; p is consumed on the failing
        // paths too.
        delete p;
        return grammar_->referenceTo(r);
    }
    if (compilerOutOfMemory() || (r = grammar_->newAnonymousRule()) == nullptr) {
        delete p;
        return nullptr;
    }
    std::unique_ptr<CfgItem> item(p);
    // Cloned here because item is moved away below. With min 0 second stays null, which makes the
    // second alternative the empty one.
    std::unique_ptr<CfgItem> second(min == 1 ? p->clone() : nullptr);
    if (min == 1 && second == nullptr) return nullptr;
    CfgAlternative* first = grammar_->newAlternative(std::move(item), r, 0);
    if (first == nullptr) return nullptr;
    // An unbounded repeat ends its first alternative with a reference to r itself, after p, so the
    // recursion is on the right.
    if (max != 1) {
        std::unique_ptr<CfgItem> self(grammar_->referenceTo(r));
        if (self == nullptr) return nullptr;
        first->appendItem(std::move(self));
    }
    if (grammar_->newAlternative(std::move(second), r, 0) == nullptr) return nullptr;
    r->normaliseWeights();
    // Registered last, so that a rule left half built by a failure cannot be found and shared.
    grammar_->registerShared(r, std::move(key));
    return grammar_->referenceTo(r);
}

bool ParserBase::tagItem(CfgItem** item, bool* isVoid, int32_t tag) {
    // A void item has no object to carry the tag, so "NULL {t}" becomes a reference to an empty
    // rule, and isVoid is cleared so that the sequence appends it.
    if (*isVoid) {
        CfgRule* empty = grammar_->newAnonymousRule();
        if (empty == nullptr || grammar_->newAlternative(nullptr, empty, 0) == nullptr ||
            (*item = grammar_->referenceTo(empty)) == nullptr) {
            outOfMemory();
            return false;
        }
        *isVoid = false;
    }
    if (!(*item)->addTag(tag)) {
        delete *item;
        *item = nullptr;
        outOfMemory();
        return false;
    }
    return true;
}

CfgItem* ParserBase::shareOptional(CfgRule* a, CfgItem* ref, const CfgItem* key, bool retire) {
    bool found = false;
    std::vector<int32_t> keyWords;
    CfgRule* shared = grammar_->findRepeat(key, 0, 1, &found, &keyWords);
    if (found) {
        delete ref;
        if (retire) {
            a->flags |= RULE_MERGED;
            a->deleteAlternatives();
        }
        ref = grammar_->referenceTo(shared);
    } else {
        grammar_->registerShared(a, std::move(keyWords));
    }
    // registerShared gives no result to test here, so the out-of-memory flag is checked along with
    // ref.
    if (ref == nullptr || compilerOutOfMemory()) {
        delete ref;
        outOfMemory();
        return nullptr;
    }
    return ref;
}

bool ParserBase::takeRepeat(CfgItem** out, bool isVoid, int32_t min, int32_t max) {
    // Refused before the operator is taken, which leaves errorPosition at the operator.
    if (isVoid) {
        fail("Expecting terminal");
        return false;
    }
    take(nullptr);
    *out = repeatOf(*out, min, max);
    if (*out == nullptr) {
        outOfMemory();
        return false;
    }
    return true;
}

void ParserBase::errorPosition(int* line, int* column, int* lineStart) const {
    // The lexer reports the start of the token scanned last, which may be one that is peeked but
    // not yet taken.
    if (grammar_->lexer() != nullptr) {
        grammar_->lexer()->position(line, column, lineStart);
        return;
    }
    if (line != nullptr) *line = -1;
    if (column != nullptr) *column = -1;
    if (lineStart != nullptr) *lineStart = 0;
}

int ParserBase::getResult(SString* out) const {
    if (out != nullptr) *out = message_;
    return result_;
}

}  // namespace grammar
