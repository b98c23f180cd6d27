#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "grammar/src/automata/cfg2fa.h"
#include "grammar/src/automata/fa2fsg.h"
#include "grammar/src/model/cfggen.h"
#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/tests/support/fatext.h"
#include "grammar/tests/support/grammartext.h"
#include "grammar/tests/support/logtables.h"

namespace grammar {

namespace {

enum class Checks { all, startOnly, noProductivity };

struct Expanded {
    std::unique_ptr<grammartext::Parsed> parsed;
    std::unique_ptr<GrammarAutomaton> automaton;
    int result = 0;
    std::string err;
};

// Probabilities of the word strings up to a length, as the grammar defines
// them and as the expanded automaton gives them (a final state keeps what
// its arcs leave of 1). Strings concatenate one-letter words.
using Distribution = std::map<std::string, double>;
constexpr size_t kMaxLength = 5;

double probability(Weight w) { return std::pow(10.0, double(w) / 1e8); }

void addShifted(Distribution& into, const std::string& prefix, double p, const Distribution& rest) {
    for (const auto& [s, q] : rest)
        if (prefix.size() + s.size() <= kMaxLength) into[prefix + s] += p * q;
}

Distribution grammarDistribution(const CfgGrammar& g, const CfgRule* start) {
    std::map<const CfgRule*, Distribution> dist;
    for (int round = 0; round < 60; ++round) {
        std::map<const CfgRule*, Distribution> next;
        for (const CfgRule* r = g.rules; r != nullptr; r = nextOf(r)) {
            Distribution& out = next[r];
            for (const CfgAlternative* a = r->alternatives; a != nullptr; a = nextOf(a)) {
                Distribution partial{{"", probability(a->weight)}};
                for (const CfgItem* i = a->items; i != nullptr; i = nextOf(i)) {
                    Distribution step;
                    for (const auto& [s, p] : partial) {
                        if (i->isTerminal())
                            addShifted(step, s, p, {{grammartext::text(g.terminals.get(i->name)), 1.0}});
                        else
                            addShifted(step, s, p, dist[i->rule]);
                    }
                    partial.swap(step);
                }
                addShifted(out, "", 1.0, partial);
            }
        }
        dist.swap(next);
    }
    return dist[start];
}

Distribution automatonDistribution(const Automaton& a) {
    const CfgGrammar& words = *a.symbols();
    std::map<const FaState*, Distribution> dist;
    for (int round = 0; round < 200; ++round) {
        std::map<const FaState*, Distribution> next;
        for (const FaState* s = a.head; s != nullptr; s = s->next) {
            Distribution& out = next[s];
            if (s->isFinal()) out[""] += probability(fsgExitWeight(s));
            for (const FaArc* arc = s->arcs; arc != nullptr; arc = arc->next)
                addShifted(out, arc->label < 0 ? "" : grammartext::text(words.terminals.get(arc->label)),
                           probability(arc->weight), dist[arc->target]);
        }
        dist.swap(next);
    }
    return dist[a.firstState()];
}

// The strings whose probabilities differ, for the failure message.
std::string differences(const Distribution& want, const Distribution& got) {
    std::string out;
    Distribution all = want;
    for (const auto& [s, p] : got) all[s] += 0;
    for (const auto& [s, p] : all) {
        const double x = want.count(s) ? want.at(s) : 0, y = got.count(s) ? got.at(s) : 0;
        if (std::fabs(x - y) > 1e-4) out += "'" + s + "' " + std::to_string(x) + " got " + std::to_string(y) + "\n";
    }
    return out;
}

// What is wrong with the automaton's structure: an arc leading outside the
// state list, a state left marked deleted, ids not dense in list order.
std::string structureFaults(const Automaton& a) {
    std::string out;
    std::set<const FaState*> listed;
    int32_t id = 0;
    for (const FaState* s = a.head; s != nullptr; s = s->next, ++id) {
        listed.insert(s);
        if (s->id != id) out += "state " + std::to_string(id) + " numbered " + std::to_string(s->id) + "\n";
        if (s->has(FA_DELETED)) out += "state " + std::to_string(id) + " deleted\n";
    }
    if (a.stateCount != id) out += "state count " + std::to_string(a.stateCount) + "\n";
    id = 0;
    for (const FaState* s = a.head; s != nullptr; s = s->next, ++id)
        for (const FaArc* arc = s->arcs; arc != nullptr; arc = arc->next)
            if (listed.count(arc->target) == 0) out += "arc of state " + std::to_string(id) + " leads nowhere\n";
    return out;
}

// A random BNF grammar: rules reference only later rules, each at most
// once, a rule may end alternatives in itself after words (a loop), and
// words may take ?, * and +. Every word occurs once, so no two arcs of one
// state can coincide (the expansion keeps only one of equal arcs).
std::string randomGrammar(std::mt19937& random) {
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const int rules = 1 + pick(4);
    std::vector<int> unused;
    for (int r = 1; r < rules; ++r) unused.push_back(r);
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    size_t word = 0;
    std::string text;
    for (int r = 0; r < rules; ++r) {
        text += r == 0 ? "<<r0>> =" : " <r" + std::to_string(r) + "> =";
        const int alternatives = 1 + pick(4);
        for (int k = 0; k < alternatives; ++k) {
            if (k > 0) text += " |";
            if (pick(3) == 0) text += " +" + std::to_string(1 + pick(3));
            const int items = pick(4);
            if (items == 0) text += " \"\"";
            bool onlyWords = true;
            for (int i = 0; i < items; ++i) {
                const bool last = i + 1 == items;
                std::vector<int> later;
                for (int u : unused)
                    if (u > r) later.push_back(u);
                if (last && k > 0 && onlyWords && i > 0 && pick(3) == 0) {
                    text += " <r" + std::to_string(r) + ">";
                } else if (!later.empty() && pick(3) == 0) {
                    const int target = later[size_t(pick(int(later.size())))];
                    unused.erase(std::find(unused.begin(), unused.end(), target));
                    text += " <r" + std::to_string(target) + ">";
                    onlyWords = false;
                } else {
                    text += std::string(" ") + letters[word++ % letters.size()];
                    const int op = pick(6);
                    if (op < 3) {
                        text += "?*+"[op];
                        onlyWords = false;
                    }
                }
            }
        }
        text += " .";
    }
    return text;
}

class Cfg2Fa : public testing::Test {
protected:
    void SetUp() override {
        installFormulaLogTables();
        compilerClearOutOfMemory();
        compilerSetGlobalOption(7, 1);
    }
    void TearDown() override { compilerSetGlobalOption(7, 0); }

    // Parses BNF text through the parser factory, runs the checks and
    // expands the start rule, standard error captured.
    static Expanded expand(const std::string& text, Checks checks = Checks::all, bool largeList = false,
                           int weightMode = 0, const std::atomic<int>* stop = nullptr) {
        Expanded e;
        e.parsed = grammartext::parse(text);
        EXPECT_EQ(e.parsed->result, 0) << text << ": " << e.parsed->message;
        CfgGrammarBuild& g = *e.parsed->grammar;
        g.weightMode = weightMode;
        testing::internal::CaptureStderr();
        int r = g.chooseBnfStartRule();
        if (r == 0 && checks != Checks::startOnly) r = g.resolveReferences();
        if (r == 0 && checks == Checks::all) r = g.checkPublicRules();
        EXPECT_EQ(r, 0) << text;
        const SString name = SString::fromSbcs("g::s");
        e.automaton = std::make_unique<GrammarAutomaton>(&g, &name, ExpansionOptions{largeList, 0, stop});
        CfgRule* next = nullptr;
        e.result = e.automaton->checkAndExpand(g.startRule, &next);
        e.err = testing::internal::GetCapturedStderr();
        return e;
    }
};

TEST_F(Cfg2Fa, StructureOfExpandedRules) {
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
        // states, which only the copies left reachable, are dropped.
        {"<<s>> = <r> x | <r> y . <r> = z .", "0: 2>1 2>3\n1: 0>2\n2F:\n3: 1>2\n"},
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

TEST_F(Cfg2Fa, SharedPrefixesCarryTheCombinedWeight) {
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
        if (step.s->isFinal()) paths[step.words] = step.sum;
        for (const FaArc* a = step.s->arcs; a != nullptr; a = a->next)
            stack.push_back(
                {a->target, step.words + grammartext::text(renumbered.terminals.get(a->label)), step.sum + a->weight});
    }
    EXPECT_EQ(paths, weightOf);
    // One a arc from the start: the three alternatives share it.
    EXPECT_EQ(deep.automaton->firstState()->arcCount(), 2);
}

// Splicing keeps every path's probability: the spliced rule's ways out
// (its final states' exit weights) carry on into what follows, the
// reference's own weight counts once, and a state final before the
// splice stays final.
TEST_F(Cfg2Fa, SplicedRulesKeepThePathProbabilities) {
    struct Case {
        const char* text;
        Distribution strings;
        bool listedOnly = false;  // compare only the strings listed
    } cases[] = {
        // One or more b: the loop's final state has arcs of its own.
        {"<<s>> = <x> c . <x> = b <t> . <t> = \"\" | b <t> .",
         {{"bc", 0.5}, {"bbc", 0.25}, {"bbbc", 0.125}, {"bbbbc", 0.0625}}},
        {"<<s>> = a <t> c . <t> = \"\" | b <t> .", {{"ac", 0.5}, {"abc", 0.25}, {"abbc", 0.125}, {"abbbc", 0.0625}}},
        {"<<s>> = <x> . <x> = b <t> . <t> = \"\" | b <t> .",
         {{"b", 0.5}, {"bb", 0.25}, {"bbb", 0.125}, {"bbbb", 0.0625}, {"bbbbb", 0.03125}}},
        // Two final states in the spliced rule, the reference weighing 1/2.
        {"<<s>> = <r> z | w . <r> = b c? .", {{"w", 0.5}, {"bz", 0.25}, {"bcz", 0.25}}},
        {"<<s>> = <r> z | w . <r> = (b c?)? .", {{"w", 0.5}, {"z", 0.25}, {"bz", 0.125}, {"bcz", 0.125}}},
        {"<<s>> = <r> z | w . <r> = c? .", {{"w", 0.5}, {"z", 0.25}, {"cz", 0.25}}},
        // The empty alternative before the splice stays.
        {"<<s>> = \"\" | <r> z . <r> = c? .", {{"", 0.5}, {"z", 0.25}, {"cz", 0.25}}},
        {"<<s>> = a b* c .", {{"ac", 0.5}, {"abc", 0.25}, {"abbc", 0.125}, {"abbbc", 0.0625}}},
        {"<<s>> = a b+ .", {{"ab", 0.5}, {"abb", 0.25}, {"abbb", 0.125}, {"abbbb", 0.0625}}},
        // Nested repeats.
        {"<<s>> = (a b+)+ c .", {{"abc", 0.25}, {"abbc", 0.125}, {"ababc", 0.0625}, {"abbbc", 0.0625}}, true},
    };
    for (const Case& c : cases) {
        Expanded e = expand(c.text, Checks::all, false, 1);
        ASSERT_EQ(e.result, 0) << c.text << e.err;
        Distribution got = automatonDistribution(*e.automaton);
        if (c.listedOnly)
            for (auto it = got.begin(); it != got.end();)
                it = c.strings.count(it->first) ? std::next(it) : got.erase(it);
        EXPECT_EQ(differences(c.strings, got), "") << c.text << "\n" << faText(*e.automaton, true);
    }
}

TEST_F(Cfg2Fa, RandomGrammarsExpandToTheirDistributions) {
    std::mt19937 random(20261221);
    for (int k = 0; k < 400; ++k) {
        const std::string text = randomGrammar(random);
        Expanded e = expand(text, Checks::all, false, 1);
        ASSERT_EQ(e.result, 0) << text << e.err;
        const CfgGrammar& g = *e.parsed->grammar;
        EXPECT_EQ(differences(grammarDistribution(g, g.startRule), automatonDistribution(*e.automaton)), "")
            << text << "\n"
            << faText(*e.automaton, true);
    }
}

TEST_F(Cfg2Fa, RefusedGrammarsNameTheirCulprit) {
    struct Case {
        const char* text;
        Checks checks;
        bool largeList;
        const char* message;
        const char* failed;  // the failed rule's name, or null
    } cases[] = {
        {"<<r>> = a <r> b | c .", Checks::all, false, "Self-embedding rule <r> - This is not regular grammar\n\n", "r"},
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

TEST_F(Cfg2Fa, LoopsBackIntoUnfinishedRules) {
    // A rule spliced inside an alternative that leads, through final
    // references, back into a rule still being expanded embeds that rule:
    // it is refused. Loops through final references only are regular.
    struct Case {
        const char* text;
        const char* embedded;  // the refused rule, or null when accepted
    } cases[] = {
        {"<<r0>> = c <r1> . <r1> = <r2> <r3> . <r2> = d | <r3> . <r3> = <r4> <r0> . <r4> = d .", "r0"},
        {"<<r0>> = c <r1> | e . <r1> = <r2> <r3> . <r2> = d | <r3> . <r3> = <r4> <r0> . <r4> = d .", "r0"},
        {"<<r0>> = c <r1> | e . <r1> = <r2> <r3> . <r2> = d | f <r0> . <r3> = d .", "r0"},
        {"<<r0>> = c <r1> | e . <r1> = <r2> x . <r2> = d | <r0> .", "r0"},
        {"<<r0>> = c <r1> | e . <r1> = <r2> <r3> . <r2> = d | <r3> . <r3> = <r4> <r1> . <r4> = d .", "r1"},
        {"<<r0>> = c <r1> | e . <r1> = d <r2> . <r2> = d | <r3> . <r3> = <r4> <r0> . <r4> = d .", nullptr},
        {"<<r0>> = c <r1> . <r1> = <r2> . <r2> = d <r0> | e .", nullptr},
        {"<<s>> = <a> x . <a> = y <b> . <b> = z | w <a> .", nullptr},
        {"<<r0>> = c <r1> | e . <r1> = <r2> <r3> . <r2> = d | <r3> . <r3> = <r4> <r2> . <r4> = d .", nullptr},
    };
    for (const Case& c : cases) {
        Expanded e = expand(c.text, Checks::all, false, 1);
        CfgGrammar& g = *e.parsed->grammar;
        if (c.embedded != nullptr) {
            EXPECT_EQ(e.result, CMP_INVALID_GRAMMAR) << c.text << e.err;
            EXPECT_EQ(e.err, "Self-embedding rule <" + std::string(c.embedded) + "> - This is not regular grammar\n\n")
                << c.text;
            EXPECT_EQ(grammartext::sstr(g.ruleNameText(g.failedName)), c.embedded) << c.text;
            continue;
        }
        ASSERT_EQ(e.result, 0) << c.text << e.err;
        EXPECT_EQ(structureFaults(*e.automaton), "") << c.text << "\n" << faText(*e.automaton);
        EXPECT_EQ(differences(grammarDistribution(g, g.startRule), automatonDistribution(*e.automaton)), "")
            << c.text << "\n"
            << faText(*e.automaton, true);
    }
}

TEST_F(Cfg2Fa, LargeListModeAddsWordClassArcsAfterInnerReferences) {
    Expanded e = expand("<<s>> = <a> <b> . <a> = x . <b> = y .", Checks::all, true);
    ASSERT_EQ(e.result, 0) << e.err;
    EXPECT_EQ(faText(*e.automaton), "0: 0>1\n1: 2>2\n2: 1>3\n3F:\n");
    const CfgGrammar* words = e.automaton->symbols();
    ASSERT_EQ(e.automaton->wordClassLabel, 2);
    EXPECT_EQ(grammartext::text(words->terminals.get(2)), "<__W_C__>");
    // The state after the word-class arc is flagged shared.
    const FaState* s = e.automaton->head;
    while (s != nullptr && s->id != 2) s = s->next;
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->has(FA_SHARED));
    // A final reference to an already expanded rule is refused there.
    EXPECT_EQ(expand("<<s>> = <a> <a> . <a> = x .", Checks::all, true).result, CMP_INVALID_GRAMMAR);
}

TEST_F(Cfg2Fa, LabelsAreRenumberedIntoTheWordsInUse) {
    Expanded e = expand("<<s>> = zz <r> . <u> = unused . <r> = aa .");
    ASSERT_EQ(e.result, 0) << e.err;
    const CfgGrammar* g = e.automaton->symbols();
    ASSERT_NE(g, e.parsed->grammar.get());
    std::string words;
    for (int k = 0; k < g->terminals.count(); ++k) words += grammartext::text(g->terminals.get(k)) + " ";
    EXPECT_EQ(words, "zz aa ");
    // An arc label of every word in use, nothing else.
    for (const FaState* s = e.automaton->head; s != nullptr; s = s->next)
        for (const FaArc* a = s->arcs; a != nullptr; a = a->next)
            EXPECT_LT(a->label, g->terminals.count() + g->externals.count());
    EXPECT_EQ(e.err, "");
}

TEST_F(Cfg2Fa, ExternsGoAfterTheWords) {
    Expanded e = expand("extern <ext> . <<s>> = x <ext> y .");
    ASSERT_EQ(e.result, 0) << e.err;
    const CfgGrammar* g = e.automaton->symbols();
    ASSERT_EQ(g->terminals.count(), 2);
    ASSERT_EQ(g->externals.count(), 1);
    EXPECT_EQ(grammartext::text(g->externals.get(0)), "ext");
    EXPECT_EQ(faText(*e.automaton), "0: 0>1\n1: 2>2\n2: 1>3\n3F:\n");
}

// Rules each used once inside an alternative of the one before: every
// last splice takes over the states the splice before took over, mostly
// moving them on as one run. A run moved whole must leave every state,
// arc, weight and number where taking its states over one by one puts
// them.
TEST_F(Cfg2Fa, RulesTakenOverAgainKeepTheirPlaceAndNumbers) {
    struct Case {
        const char* text;
        const char* automaton;
    } cases[] = {
        // The exit is reached last: each run is followed by it.
        {"<<s>> = <r0> end . <r0> = a0 <r1> b0 | c0 . <r1> = a1 <r2> b1 | c1 . <r2> = a2 <r3> b2 | c2 ."
         " <r3> = a3 <r4> b3 | c3 . <r4> = a4 <r5> b4 | c4 . <r5> = a5 | c5 .",
         "0: 1>1@-30103000 3>11@-30103000\n1: 4>2@-30103000 6>10@-30103000\n"
         "2: 7>3@-30103000 9>9@-30103000\n3: 10>4@-30103000 12>8@-30103000\n"
         "4: 13>5@-30103000 15>7@-30103000\n5: 16>6@-30103000 17>6@-30103000\n6: 14>7@0\n7: 11>8@0\n"
         "8: 8>9@0\n9: 5>10@0\n10: 2>11@0\n11: 0>12@0\n12F:\n"},
        // Empty alternatives, several finals and shared prefixes keep states
        // out of runs; a run reached elsewhere than at its first state goes
        // back to single states.
        {"<<r0>> = w17 <r1> w11 . <r1> = +1 \"\" | w9 <r2> w18 | w7 w20 w12 | +2 w7 w15 . <r2> = <r3> w5 ."
         " <r3> = w11 <r4> w7 . <r4> = \"\" | w8 | w8 <r5> w7 . <r5> = w3 <r6> w20 . <r6> = w14 w11 <r7> w16 ."
         " <r7> = <r8> . <r8> = w15 .",
         "0: 0>1@0\n1: -1>7@-69897566 2>2@-69896986 4>15@-22184880\n2: 1>3@0\n"
         "3: -1>4@-47712488 9>4@-47712106 9>8@-47712106\n4: 4>5@0\n5: 8>6@0\n6: 3>7@0\n7: 1>17@0\n"
         "8: 10>9@0\n9: 11>10@0\n10: 1>11@0\n11: 7>12@0\n12: 12>13@0\n13: 5>14@0\n14: 4>4@0\n"
         "15: 5>16@-47712106 7>7@-17609106\n16: 6>7@0\n17F:\n"},
        {"<<r0>> = <r1> w13 . <r1> = <r2> w5 w2 w12 . <r2> = +2 <r3> w4 | w19 . <r3> = w17 w3 w2 | w0 w3 <r4> w21"
         " | w0 w3 w4 . <r4> = w14 w13 | +3 w7 | <r5> . <r5> = w2 w1 w2 | <r6> w11 . <r6> = +2 <r7> w21? | w3 w20"
         " | w3 | w3 . <r7> = w2 w15 w5 | \"\" | w7 | +2 w16 w15 .",
         "0: 5>1@-47712106 6>5@-65321212 8>8@-35218212\n1: 1>2@0\n2: 2>3@0\n3: 3>4@0\n4: 0>20@0\n"
         "5: 7>6@0\n6: 2>7@0\n7: 4>1@0\n8: 7>9@0\n"
         "9: -1>10@-239794501 2>13@-130102921 2>16@-239793828 4>7@-30103000 7>11@-199999842 7>15@-199999842 "
         "10>19@-99999921 11>10@-239793828 11>12@-52287796 16>18@-209690828\n"
         "10: -1>11@-30103029 9>11@-30103000\n11: 13>12@0\n12: 9>7@0\n13: 12>14@0\n14: 2>12@0\n"
         "15: 14>11@0\n16: 15>17@0\n17: 1>10@0\n18: 15>10@0\n19: 0>12@0\n20F:\n"},
    };
    for (const Case& c : cases) {
        Expanded e = expand(c.text);
        ASSERT_EQ(e.result, 0) << c.text << e.err;
        EXPECT_EQ(faText(*e.automaton, true), c.automaton) << c.text;
    }
}

TEST_F(Cfg2Fa, DeepNestingAndLongPathsNeedNoDeepStack) {
    // 50,000 rules each ending in the next, and a spliced rule whose path
    // is 50,000 words long.
    const int n = 50000;
    std::string chain = "<<r0>> = a <r1> .\n";
    for (int k = 1; k < n; ++k) chain += "<r" + std::to_string(k) + "> = a <r" + std::to_string(k + 1) + "> | b .\n";
    chain += "<r" + std::to_string(n) + "> = c .\n";
    Expanded deep = expand(chain);
    ASSERT_EQ(deep.result, 0) << deep.err.substr(0, 200);
    // A start and an end state per rule (the word arcs go straight into
    // the next rule's start), one state for the public rule.
    EXPECT_EQ(deep.automaton->stateCount, 2 * n + 1);
    EXPECT_TRUE(deep.automaton->stateCount > 0 && !deep.automaton->isCyclic());

    std::string path = "<<s>> = <long> end .\n<long> =";
    for (int k = 0; k < n; ++k) path += " w";
    path += " .\n";
    Expanded longPath = expand(path);
    ASSERT_EQ(longPath.result, 0) << longPath.err.substr(0, 200);
    // The copy of the rule's n + 1 states and the end state (the rule's own
    // states are dropped).
    EXPECT_EQ(longPath.automaton->stateCount, (n + 1) + 1);
}

TEST_F(Cfg2Fa, InconsistentGrammarsAndStopAreReported) {
    // A rule whose name lies outside the table is refused without exiting.
    auto parsed = grammartext::parse("<<s>> = x .");
    CfgGrammarBuild& g = *parsed->grammar;
    ASSERT_EQ(grammartext::check(g), 0);
    g.rules->name = 999;
    GrammarAutomaton bad(&g, nullptr, ExpansionOptions{});
    EXPECT_FALSE(bad.constructed());
    EXPECT_EQ(bad.checkAndExpand(g.startRule, nullptr), CMP_INVALID_GRAMMAR);

    const std::atomic<int> stop{1};
    EXPECT_EQ(expand("<<s>> = x | y .", Checks::all, false, 0, &stop).result, CMP_STOPPED);
}

}  // namespace

}  // namespace grammar
