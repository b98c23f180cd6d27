#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>
#include <string>

#include "grammar/src/cfg2fa.h"
#include "grammar/src/cfggen.h"
#include "grammar/src/compilerimp.h"
#include "grammar/src/compilerstate.h"
#include "grammar/tests/support/fatext.h"
#include "grammar/tests/support/grammartext.h"
#include "grammar/tests/support/logtables.h"

namespace {

enum class Checks { all, startOnly, noProductivity };

struct Expanded {
    std::unique_ptr<grammartext::Parsed> parsed;
    std::unique_ptr<GrammarAutomaton> automaton;
    int result = 0;
    std::string err;
};

class Cfg2Fa : public testing::Test {
protected:
    void SetUp() override
    {
        installFormulaLogTables();
        compilerClearOutOfMemory();
        compilerSetGlobalOption(7, 1);
    }
    void TearDown() override { compilerSetGlobalOption(7, 0); }

    // Parses BNF text through the parser factory, runs the checks and
    // expands the start rule, standard error captured.
    static Expanded expand(const std::string& text, Checks checks = Checks::all, bool largeList = false,
                           int weightMode = 0, CompilerImp* compiler = nullptr)
    {
        Expanded e;
        e.parsed = grammartext::parse(text);
        EXPECT_EQ(e.parsed->result, 0) << text << ": " << e.parsed->message;
        CfgGrammarBuild& g = *e.parsed->grammar;
        g.weightMode = weightMode;
        testing::internal::CaptureStderr();
        int r = g.chooseBnfStartRule();
        if (r == 0 && checks != Checks::startOnly)
            r = g.resolveReferences();
        if (r == 0 && checks == Checks::all)
            r = g.checkPublicRules();
        EXPECT_EQ(r, 0) << text;
        const SString name = SString::fromSbcs("g::s");
        e.automaton = std::make_unique<GrammarAutomaton>(&g, &name, largeList, 0, compiler);
        CfgRule* next = nullptr;
        e.result = e.automaton->checkAndExpand(g.startRule, &next);
        e.err = testing::internal::GetCapturedStderr();
        return e;
    }
};

TEST_F(Cfg2Fa, StructureOfExpandedRules)
{
    struct Case {
        const char* text;
        const char* automaton;
    } cases[] = {
        // Two alternatives never share: two arcs for a.
        {"<<s>> = a b | a c .", "0: 0>1 0>3\n1: 1>2\n2F:\n3: 2>2\n"},
        // Right recursion: the word arc is redirected into the rule's start.
        {"<<r>> = a <r> | b .", "0: 0>0 1>1\n1F:\n"},
        // A rule used only in final position is shared, not copied.
        {"<<s>> = x <r> | y <r> . <r> = z w .", "0: 0>1 1>1\n1: 2>2\n2: 3>3\n3F:\n"},
        // A rule used inside alternatives is copied once per use; its own
        // states stay (only later stages drop them).
        {"<<s>> = <r> x | <r> y . <r> = z .", "0: 2>3 2>5\n1: 2>2\n2F:\n3: 0>4\n4F:\n5: 1>4\n"},
        // Equal (label, tag, target) arcs are dropped.
        {"<<s>> = x | x .", "0: 0>1\n1F:\n"},
        // A final reference to an expanded rule takes over its start state.
        {"<<s>> = <a> | x <a> . <a> = y | z <a> .", ""},
    };
    for (const Case& c : cases) {
        Expanded e = expand(c.text);
        ASSERT_EQ(e.result, 0) << c.text << e.err;
        if (*c.automaton != 0) {
            EXPECT_EQ(faText(*e.automaton), c.automaton) << c.text;
        }
        EXPECT_EQ(e.automaton->firstState(), e.automaton->head) << c.text;
    }
    EXPECT_TRUE(expand("<<r>> = a <r> | b .").automaton->isCyclic());
    EXPECT_FALSE(expand("<<s>> = a b | a c .").automaton->isCyclic());
}

TEST_F(Cfg2Fa, SharedPrefixesCarryTheCombinedWeight)
{
    // Each alternative weighs w (one third, as the parser normalised it):
    // the shared a carries log-add(w, w) = w + log10 2, b and c the rest.
    Expanded e = expand("<<s>> = a b | a c | d .", Checks::all, false, 1);
    ASSERT_EQ(e.result, 0) << e.err;
    const Weight w = e.parsed->grammar->startRule->alternatives->weight;
    EXPECT_NEAR(w, -47712125, 100);
    const Weight shared = w + 30103000;
    EXPECT_EQ(faText(*e.automaton, true), "0: 0>2@" + std::to_string(shared) + " 3>1@" + std::to_string(w) +
                                              "\n1F:\n2: 1>1@" + std::to_string(w - shared) + " 2>1@" +
                                              std::to_string(w - shared) + "\n");
    // Weight mode 2 combines by the maximum, so nothing is left for b and c.
    Expanded max = expand("<<s>> = a b | a c | d .", Checks::all, false, 2);
    const std::string third = std::to_string(max.parsed->grammar->startRule->alternatives->weight);
    EXPECT_EQ(faText(*max.automaton, true), "0: 0>2@" + third + " 3>1@" + third + "\n1F:\n2: 1>1@0 2>1@0\n");

    // Nested levels: along every path the weights add up exactly to the
    // alternative's own weight.
    Expanded deep = expand("<<s>> = a b c | a b d | a e | f .", Checks::all, false, 1);
    ASSERT_EQ(deep.result, 0) << deep.err;
    std::map<std::string, Weight> weightOf;
    CfgGrammar& g = *deep.parsed->grammar;
    for (const CfgAlternative* alt = g.startRule->alternatives; alt != nullptr; alt = nextOf(alt)) {
        std::string words;
        for (const CfgItem* i = alt->items; i != nullptr; i = nextOf(i))
            words += grammartext::text(g.terminals.get(i->name));
        weightOf[words] = alt->weight;
    }
    const CfgGrammar& renumbered = *deep.automaton->symbols();
    std::map<std::string, Weight> paths;
    struct Step {
        const FaState* s;
        std::string words;
        Weight sum;
    };
    std::vector<Step> stack{{deep.automaton->firstState(), "", 0}};
    while (!stack.empty()) {
        Step step = stack.back();
        stack.pop_back();
        if (step.s->isFinal())
            paths[step.words] = step.sum;
        for (const FaArc* a = step.s->arcs; a != nullptr; a = a->next)
            stack.push_back({a->target, step.words + grammartext::text(renumbered.terminals.get(a->label)),
                             step.sum + a->weight});
    }
    EXPECT_EQ(paths, weightOf);
    // One a arc from the start: the three alternatives share it.
    EXPECT_EQ(deep.automaton->firstState()->arcCount(), 2);
}

TEST_F(Cfg2Fa, RefusedGrammarsNameTheirCulprit)
{
    struct Case {
        const char* text;
        Checks checks;
        bool largeList;
        const char* message;
        const char* failed;  // the failed rule's name, or null
    } cases[] = {
        {"<<r>> = a <r> b | c .", Checks::all, false, "Self-embedding rule <r> - This is not regular grammar\n\n",
         "r"},
        {"<<s>> = x <y> .", Checks::startOnly, false, "No definition for <y> rule reference found\n", "y"},
        {"<<s>> = <a> x . <a> = y <a> .", Checks::noProductivity, false,
         "Possible loop in grammar - starting at nonterminal <a>\n"
         "Loop in grammar ? - Rule for <a> does not generate any valid string\n",
         "a"},
        {"<<s>> = <a> | <b> . <a> = x . <b> = y .", Checks::all, true,
         "Multiple large list grammar can have only one alternative in start rule\n", nullptr},
        {"<<s>> = <a> x . <a> = y .", Checks::all, true,
         "Multiple large list grammar can have only nonterminals on RHS of start rule\n", nullptr},
    };
    for (const Case& c : cases) {
        Expanded e = expand(c.text, c.checks, c.largeList);
        EXPECT_EQ(e.result, CMP_INVALID_GRAMMAR) << c.text;
        EXPECT_EQ(e.err, c.message) << c.text;
        if (c.failed != nullptr) {
            CfgGrammar& g = *e.parsed->grammar;
            EXPECT_EQ(grammartext::sstr(g.ruleNameText(g.failedName)), c.failed) << c.text;
        }
    }
}

TEST_F(Cfg2Fa, LargeListModeAddsWordClassArcsAfterInnerReferences)
{
    Expanded e = expand("<<s>> = <a> <b> . <a> = x . <b> = y .", Checks::all, true);
    ASSERT_EQ(e.result, 0) << e.err;
    EXPECT_EQ(faText(*e.automaton), "0: 0>3\n1: 0>2\n2F:\n3: 2>4\n4: 1>6\n5: 1>6\n6F:\n");
    const CfgGrammar* words = e.automaton->symbols();
    ASSERT_EQ(e.automaton->wordClassLabel, 2);
    EXPECT_EQ(grammartext::text(words->terminals.get(2)), "<__W_C__>");
    // The state after the word-class arc is flagged shared.
    const FaState* s = e.automaton->head;
    while (s != nullptr && s->id != 4)
        s = s->next;
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->has(FA_SHARED));
    // A final reference to an already expanded rule is refused there.
    EXPECT_EQ(expand("<<s>> = <a> <a> . <a> = x .", Checks::all, true).result, CMP_INVALID_GRAMMAR);
}

TEST_F(Cfg2Fa, LabelsAreRenumberedIntoTheWordsInUse)
{
    Expanded e = expand("<<s>> = zz <r> . <u> = unused . <r> = aa .");
    ASSERT_EQ(e.result, 0) << e.err;
    const CfgGrammar* g = e.automaton->symbols();
    ASSERT_NE(g, e.parsed->grammar.get());
    std::string words;
    for (int k = 0; k < g->terminals.count(); ++k)
        words += grammartext::text(g->terminals.get(k)) + " ";
    EXPECT_EQ(words, "zz aa ");
    // An arc label of every word in use, nothing else.
    for (const FaState* s = e.automaton->head; s != nullptr; s = s->next)
        for (const FaArc* a = s->arcs; a != nullptr; a = a->next)
            EXPECT_LT(a->label, g->terminals.count() + g->externals.count());
    EXPECT_EQ(e.err, "");
}

TEST_F(Cfg2Fa, ExternsGoAfterTheWords)
{
    Expanded e = expand("extern <ext> . <<s>> = x <ext> y .");
    ASSERT_EQ(e.result, 0) << e.err;
    const CfgGrammar* g = e.automaton->symbols();
    ASSERT_EQ(g->terminals.count(), 2);
    ASSERT_EQ(g->externals.count(), 1);
    EXPECT_EQ(grammartext::text(g->externals.get(0)), "ext");
    EXPECT_EQ(faText(*e.automaton), "0: 0>1\n1: 2>2\n2: 1>3\n3F:\n");
}

TEST_F(Cfg2Fa, DeepNestingAndLongPathsNeedNoDeepStack)
{
    // 50,000 rules each ending in the next, and a spliced rule whose path
    // is 50,000 words long.
    const int n = 50000;
    std::string chain = "<<r0>> = a <r1> .\n";
    for (int k = 1; k < n; ++k)
        chain += "<r" + std::to_string(k) + "> = a <r" + std::to_string(k + 1) + "> | b .\n";
    chain += "<r" + std::to_string(n) + "> = c .\n";
    Expanded deep = expand(chain);
    ASSERT_EQ(deep.result, 0) << deep.err.substr(0, 200);
    // A start and an end state per rule (the word arcs go straight into
    // the next rule's start), one state for the public rule.
    EXPECT_EQ(deep.automaton->stateCount, 2 * n + 1);
    EXPECT_TRUE(deep.automaton->stateCount > 0 && !deep.automaton->isCyclic());

    std::string path = "<<s>> = <long> end .\n<long> =";
    for (int k = 0; k < n; ++k)
        path += " w";
    path += " .\n";
    Expanded longPath = expand(path);
    ASSERT_EQ(longPath.result, 0) << longPath.err.substr(0, 200);
    // The rule's own n + 1 states, their copy and the end state.
    EXPECT_EQ(longPath.automaton->stateCount, 2 * (n + 1) + 1);
}

TEST_F(Cfg2Fa, InconsistentGrammarsAndStopAreReported)
{
    // A rule whose name lies outside the table is refused without exiting.
    auto parsed = grammartext::parse("<<s>> = x .");
    CfgGrammarBuild& g = *parsed->grammar;
    ASSERT_EQ(grammartext::check(g), 0);
    g.rules->name = 999;
    GrammarAutomaton bad(&g, nullptr, false, 0, nullptr);
    EXPECT_FALSE(bad.constructed());
    EXPECT_EQ(bad.checkAndExpand(g.startRule, nullptr), CMP_INVALID_GRAMMAR);

    KruCompilerImp imp(0, 0);
    imp.stop();
    EXPECT_EQ(expand("<<s>> = x | y .", Checks::all, false, 0, &imp).result, CMP_STOPPED);
}

}  // namespace
