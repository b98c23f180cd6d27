/*
 * Exercises the checks that follow parsing: resolving rule references, picking the start rule,
 * dropping alternatives that cannot match and reporting rules that generate nothing. Several tests
 * send grammar text through parse and then through the check helper, comparing the result code and
 * the text on standard error. Where imports matter, the grammar is built by hand: names are
 * entered for their indexes, sources are added, and currentSource is switched before a rule is
 * created. Options and string mode are global state, so tests set what they need before they
 * start.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "grammar/src/model/cfggen.h"
#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/tests/support/grammartext.h"
#include "grammar/tests/support/logtables.h"

namespace grammar {

using grammartext::check;
using grammartext::parse;
using grammartext::print;

namespace {

// Option 7 is global to the compiler and CfgImageTest sets it to 0, so it is set to 1 ahead of
// each test here instead of being relied on from an earlier one.
class CfgChecksTest : public testing::Test {
protected:
    void SetUp() override {
        installFormulaLogTables();
        compilerSetGlobalOption(7, 1);
    }
    // Runs the checks with standard error captured.
    int checked(CfgGrammarBuild& g, std::string* err) {
        testing::internal::CaptureStderr();
        const int r = check(g);
        *err = testing::internal::GetCapturedStderr();
        return r;
    }
};

TEST_F(CfgChecksTest, ResultsAndMessagesOfTheChecks) {
    struct Case {
        const char* text;
        int result;
        // This is the whole expected output, compared for equality, so an extra message fails the
        // case as surely as a missing one.
        const char* stderrText;
    } cases[] = {
        {"<a> = x .", 0, ""},
        {"<a> = <b> <c> .", -28, "Nonterminal <b> in g is not defined\n\nNonterminal <c> in g is not defined\n\n"},
        {"", -22, ""},
        {"extern <a> .", -22, ""},
        // Right recursion and self-only recursion are productive.
        {"<a> = x <a> | y .", 0, ""},
        {"<a> = <a> .", 0, ""},
        // An unreachable rule after the start rule is still checked.
        {"<a> = x . <b> = <c> . <c> = <b> .", 0, ""},
        {"<s> = <e> y . extern <e> .", 0, ""},
    };
    // Both undefined names of the second case are reported in one run: the check goes on after <b>
    // and returns -28 once at the end. A text that defines no rule gives -22 and prints nothing.
    for (const Case& c : cases) {
        auto p = parse(c.text);
        ASSERT_EQ(p->result, 0) << c.text;
        std::string err;
        EXPECT_EQ(checked(*p->grammar, &err), c.result) << c.text;
        EXPECT_EQ(err, c.stderrText) << c.text;
    }
}

// A root rule, written with doubled angle brackets, is chosen wherever it stands, so <b> wins over
// the earlier <a>. Without a root the choice falls on the first rule that is not extern, which
// passes over <e> in the third case.
TEST_F(CfgChecksTest, StartRuleIsRootOrFirstEligible) {
    struct Case {
        const char* text;
        const char* start;
    } cases[] = {
        {"<a> = x . <b> = y .", "<a>"},
        {"<a> = x . <<b>> = y .", "<b>"},
        {"extern <e> . <a> = <e> .", "<a>"},
    };
    for (const Case& c : cases) {
        auto p = parse(c.text);
        std::string err;
        ASSERT_EQ(checked(*p->grammar, &err), 0) << c.text << err;
        const CfgRule* s = p->grammar->startRule;
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(grammartext::sstr(p->grammar->formatReference(s->qualifier, s->name)), c.start) << c.text;
    }
    auto p = parse("<a> = x .");
    p->grammar->rulesAfterParse = nullptr;
    EXPECT_EQ(p->grammar->chooseBnfStartRule(), -44);
}

TEST_F(CfgChecksTest, UnproductiveAlternativesAreRemoved) {
    auto p = parse("<a> = x | <v> y . <v> = z .");
    ASSERT_EQ(p->result, 0);
    // Make <v> void: it then matches nothing.
    for (CfgRule* r = p->grammar->rules; r != nullptr; r = nextOf(r))
        if (r->name == p->grammar->ruleNames.add(SString::fromSbcs("v")) && r->qualifier == QUAL_LOCAL) {
            // ruleNames.add returns the existing index for a name the parser has already entered,
            // which lets the comparison above find <v>. The parsed alternative z has to go as
            // well, leaving a void rule with an empty list.
            r->flags |= RULE_VOID;
            r->deleteAlternatives();
        }
    std::string err;
    EXPECT_EQ(checked(*p->grammar, &err), 0);
    // The two alternatives of <a> had equal shares of 0.50. Removing the one that needs <v> leaves
    // x at 0.50; the weight is not scaled back up to 1.00. The rule <v> itself stays in the list.
    EXPECT_EQ(print(*p->grammar), "<a> = [0.50] x\n<v> [40] =\n");

    // Here the only alternative of <a> depends on the void rule, so the public rule is left with
    // nothing and the grammar fails. Name indexes follow first appearance: <a> is 0 and <v> is 1,
    // the value searched for below.
    auto q = parse("<a> = <v> . <v> = z .");
    for (CfgRule* r = q->grammar->rules; r != nullptr; r = nextOf(r))
        if (r->name == 1 && r->qualifier == QUAL_LOCAL) {
            r->flags |= RULE_VOID;
            r->deleteAlternatives();
        }
    EXPECT_EQ(checked(*q->grammar, &err), -22);
    EXPECT_EQ(err,
              "Nonterminal <a> does not generate any valid phrase\n"
              "Public nonterminal <a> does not generate any sentence\n");
    // The failing rule is identified by its name index: 0 for <a>, not 1 for the void rule that
    // caused the failure.
    EXPECT_EQ(q->grammar->failedName, 0);
}

// Each rule refers to the next, so a check that recursed once per reference would go 200000 calls
// deep. The chain must be followed without call stack in proportion to its length.
TEST_F(CfgChecksTest, LongReferenceChainsDoNotExhaustTheStack) {
    std::string text;
    const int n = 200000;
    for (int i = 0; i < n; ++i) text += "<r" + std::to_string(i) + "> = <r" + std::to_string(i + 1) + "> .\n";
    // This closes the chain. Without it <r199999> would name an undefined rule and the result
    // would be -28.
    text += "<r" + std::to_string(n) + "> = end .\n";
    auto p = parse(text);
    ASSERT_EQ(p->result, 0);
    std::string err;
    EXPECT_EQ(checked(*p->grammar, &err), 0);
    EXPECT_EQ(err, "");
}

// One grammar is extended step by step and resolved again after each change, so a later call also
// sees the alternatives added earlier.
TEST_F(CfgChecksTest, ResolutionAcrossImports) {
    // Two imported grammars export <x>; the reference is ambiguous. The
    // grammar's own rule of that name never is.
    compilerSetStringMode(0);
    CfgGrammarBuild g(SString::fromSbcs("main"), FORMAT_JSGF, nullptr);
    CfgSource* mainSource = g.findOrAddSource(g.sourceName, SString(), -1, -1);
    const int32_t x = g.ruleNames.add(SString::fromSbcs("x"));
    const int32_t s = g.ruleNames.add(SString::fromSbcs("s"));
    const int32_t pa = g.ruleNames.add(SString::fromSbcs("pkg.a"));
    const int32_t pb = g.ruleNames.add(SString::fromSbcs("pkg.b"));
    g.addImport(pa, -1, mainSource, -1, -1);
    g.addImport(pb, -1, mainSource, -1, -1);
    for (CfgSource* src = g.sources; src != nullptr; src = nextOf(src)) {
        if (src == mainSource) continue;
        g.currentSource = src;
        CfgRule* r = g.getOrCreateRule(src->name, x);
        g.newAlternative(std::unique_ptr<CfgItem>(g.terminal(g.terminals.add(SString::fromSbcs("w")), -2)), r, 0);
        // JSGF lets a grammar import only public rules, so <x> must be public to be a candidate at
        // all.
        r->makePublic(1);
    }
    g.currentSource = mainSource;
    CfgRule* start = g.getOrCreateRule(-2, s);
    g.newAlternative(std::unique_ptr<CfgItem>(g.referenceByName(-2, x)), start, 0);
    start->makePublic(0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(g.resolveReferences(), -49);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Rule reference <x> is ambiguous, found in: pkg.a<main and pkg.b<main\n");

    // A qualified reference picks its grammar.
    start->alternatives->items->qualifier = pb;
    EXPECT_EQ(g.resolveReferences(), 0);
    EXPECT_EQ(start->alternatives->items->rule->qualifier, pb);

    // A JSGF qualifier without a dot matches by suffix, and two suffix
    // matches are ambiguous.
    const int32_t b = g.ruleNames.add(SString::fromSbcs("b"));
    CfgAlternative* alt = g.newAlternative(std::unique_ptr<CfgItem>(g.referenceByName(b, x)), start, 0);
    EXPECT_EQ(g.resolveReferences(), 0);
    EXPECT_EQ(alt->items->rule->qualifier, pb);
    const int32_t pkg = g.ruleNames.add(SString::fromSbcs("pkg"));
    // The name pkg opens both grammar names but ends neither, so no import matches by suffix. The
    // result is -28, as for an undefined rule, and not the -49 of an ambiguous one.
    g.newAlternative(std::unique_ptr<CfgItem>(g.referenceByName(pkg, x)), start, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(g.resolveReferences(), -28);
    testing::internal::GetCapturedStderr();

    // The grammar's own <x> wins over the imports.
    CfgRule* own = g.getOrCreateRule(-2, x);
    g.newAlternative(std::unique_ptr<CfgItem>(g.terminal(0, -2)), own, 0);
    CfgAlternative* local = g.newAlternative(std::unique_ptr<CfgItem>(g.referenceByName(-2, x)), start, 0);
    testing::internal::CaptureStderr();
    // The result is not compared, because the alternative qualified with pkg is still in the
    // grammar. Only the binding of the new local reference matters here.
    g.resolveReferences();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(local->items->rule, own);
}

// A reference to NAME_ROOT asks for whatever rule the imported grammar declares as its root. It is
// resolved once while no root is declared, and again after rootRule holds a name index and a rule
// of that name exists in the imported source.
TEST_F(CfgChecksTest, RootReferences) {
    compilerSetStringMode(0);
    CfgGrammarBuild g(SString::fromSbcs("main"), FORMAT_ABNF, nullptr);
    CfgSource* mainSource = g.findOrAddSource(g.sourceName, SString(), -1, -1);
    const int32_t other = g.ruleNames.add(SString::fromSbcs("other"));
    const int32_t top = g.ruleNames.add(SString::fromSbcs("top"));
    const int32_t s = g.ruleNames.add(SString::fromSbcs("s"));
    g.addImport(other, -1, mainSource, -1, -1);
    g.currentSource = mainSource;
    CfgRule* start = g.getOrCreateRule(-2, s);
    g.newAlternative(std::unique_ptr<CfgItem>(g.referenceByName(other, NAME_ROOT)), start, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(g.resolveReferences(), -28);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Rule reference to undefined root: <other.--ROOT-->\n"), std::string::npos) << err;

    CfgSource* imported = mainSource->imports->source;
    imported->rootRule = top;
    g.currentSource = imported;
    CfgRule* root = g.getOrCreateRule(other, top);  // private, found as root
    g.newAlternative(std::unique_ptr<CfgItem>(g.terminal(g.terminals.add(SString::fromSbcs("w")), -2)), root, 0);
    g.currentSource = mainSource;
    EXPECT_EQ(g.resolveReferences(), 0);
    EXPECT_EQ(start->alternatives->items->rule, root);
}

// The same checks behind the JSGF front end.
TEST_F(CfgChecksTest, VoidRulesThroughTheJsgfFrontEnd) {
    auto p = parse("grammar g; public <a> = <VOID>;", FORMAT_JSGF);
    ASSERT_EQ(p->result, 0) << p->message;
    std::string err;
    testing::internal::CaptureStderr();
    // References are resolved before the public rules are checked. <VOID> does not count as an
    // undefined name, so this step succeeds and the failure shows only in the next one.
    EXPECT_EQ(p->grammar->resolveReferences(), 0);
    EXPECT_EQ(p->grammar->checkPublicRules(), -22);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "Nonterminal <g.a> does not generate any valid phrase\n"
              "Public nonterminal <g.a> does not generate any sentence\n");
    // A void alternative only loses itself; the void rule does not fail
    // the grammar.
    auto q = parse("grammar g; public <a> = x | <VOID> y;", FORMAT_JSGF);
    ASSERT_EQ(q->result, 0) << q->message;
    EXPECT_EQ(q->grammar->resolveReferences(), 0);
    EXPECT_EQ(q->grammar->checkPublicRules(), 0);
    EXPECT_EQ(q->grammar->rules->alternativeCount, 1);
}

TEST_F(CfgChecksTest, PrintedReferences) {
    compilerSetStringMode(0);
    CfgGrammar g(nullptr, nullptr);
    const int32_t n = g.ruleNames.add(SString::fromSbcs("n"));
    const int32_t q = g.ruleNames.add(SString::fromSbcs("com.g"));
    // The qualifier selects the printed form. With -2 the name stands alone, and a name of -1
    // gives a blank. With -1 the name is a plain number, so 12 becomes T12 without a lookup.
    // Otherwise the qualifier is the index of a grammar name, joined to the rule name by a dot.
    struct Case {
        int32_t qualifier, name;
        const char* text;
    } cases[] = {
        {-2, n, "<n>"},    {-2, -1, "< >"},     {-1, 0, "<T0>"},
        {-1, 12, "<T12>"}, {q, n, "<com.g.n>"}, {q, NAME_ROOT, "<com.g.--ROOT-->"},
    };
    for (const Case& c : cases) EXPECT_EQ(grammartext::sstr(g.formatReference(c.qualifier, c.name)), c.text);
}

TEST_F(CfgChecksTest, RuleOrderFollowsNameIndexes) {
    // Names are entered in the order a, b, c by the first statement; the
    // rules land in name order whatever order they are defined in.
    auto p = parse("<s> = <a> <b> <c> . <c> = z . <a> = x . <b> = y .");
    // The indexes are s 0, a 1, b 2 and c 3, while the definitions come in the order s, c, a, b.
    ASSERT_EQ(p->result, 0);
    EXPECT_EQ(print(*p->grammar), "<s> = [1.00] <a> <b> <c>\n<a> = [1.00] x\n<b> = [1.00] y\n<c> = [1.00] z\n");
}

TEST_F(CfgChecksTest, ListHelpers) {
    struct N : ListNode {
        int v;
        explicit N(int x) : v(x) {}
    };
    N* head = nullptr;
    N* tail = nullptr;
    // Prints the values from the head on and then the tail, so a tail that no longer marks the
    // last node shows up: 012/2 is three nodes ending in 2.
    auto text = [&] {
        std::string s;
        for (N* n = head; n != nullptr; n = nextOf(n)) s += std::to_string(n->v);
        return s + (tail != nullptr ? "/" + std::to_string(tail->v) : "/-");
    };
    listAppend(new N(1), head, &tail);
    listAppend(new N(2), head, &tail);
    // With a null tail pointer the node goes to the front, and the caller's tail stays at 2.
    listAppend<N>(new N(0), head, nullptr);
    EXPECT_EQ(text(), "012/2");
    N* three = new N(3);
    listInsertAfter(three, head, tail, tail);
    EXPECT_EQ(text(), "0123/3");
    N* one = nextOf(head);
    N* removed = nextOf(one);
    // The list is singly linked, so the caller passes the predecessor. The unlinked node gets a
    // null next pointer; otherwise deleting it would take the rest of the list along.
    listUnlink(removed, head, one, tail);
    EXPECT_EQ(text(), "013/3");
    EXPECT_EQ(removed->next, nullptr);
    delete removed;
    N* two = new N(2);
    // Unlinking the last node moves the tail back to its predecessor.
    listUnlink(three, head, one, tail);
    EXPECT_EQ(text(), "01/1");
    // The chain is given by its first and last node, which are the same for a chain of one.
    listAppendChain(two, head, tail, two);
    EXPECT_EQ(text(), "012/2");
    delete three;
    delete head;  // deletes the rest
}

}  // namespace

}  // namespace grammar
