/*
 * Checks two ways of reducing an automaton, faMinimize and faMergeEquivalent, on small hand-built
 * machines and then on random ones. A test builds an Automaton with addStates and appendArc, wraps
 * it in a MinAutomaton and needs prepareMinimization to return 0 before it calls a reducer.
 * Comparing results as text also pins state numbers and arc order. The random machines are checked
 * against a state count found by table filling and against the source's answers on short words.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "grammar/src/automata/fadet.h"
#include "grammar/src/automata/famin.h"
#include "grammar/tests/support/fabuild.h"
#include "grammar/tests/support/fatext.h"
#include "grammar/tests/support/logtables.h"

namespace grammar {

namespace {

enum class Method { minimize, merge };

class FaMin : public ::testing::Test {
protected:
    void SetUp() override { installFormulaLogTables(); }
    std::unique_ptr<CfgGrammar> g = wordGrammar(4);
    Automaton a{g.get(), nullptr};

    // Runs one reducer on source and returns the result. EXPECT_EQ is used because Google Test's
    // ASSERT macros need a function returning void; after a failure the caller's own comparison
    // still runs.
    std::unique_ptr<MinAutomaton> reduce(Automaton& source, Method method, bool preDeterminization = false) {
        auto m = std::make_unique<MinAutomaton>(source, MinimizeOptions{preDeterminization});
        EXPECT_EQ(prepareMinimization(*m), 0);
        EXPECT_EQ(method == Method::minimize ? faMinimize(*m) : faMergeEquivalent(*m), 0);
        return m;
    }
};

// Both leaves accept just the empty word, so they form one class, while the arcs of s0 stay
// separate because their labels differ. In the text, 0>1 is label 0 going to state 1, and F marks
// a final state.
TEST_F(FaMin, TwoFinalLeavesBecomeOne) {
    for (Method method : {Method::minimize, Method::merge}) {
        Automaton x(g.get(), nullptr);
        auto s = addStates(x, 3);
        appendArc(x, s[0], 0, s[1]);
        appendArc(x, s[0], 1, s[2]);
        s[1]->setFinal(true);
        s[2]->setFinal(true);
        EXPECT_EQ(faText(*reduce(x, method)), "0: 0>1 1>1\n1F:\n");
    }
}

TEST_F(FaMin, SingleStates) {
    for (bool loop : {false, true}) {
        Automaton x(g.get(), nullptr);
        auto s = addStates(x, 1);
        s[0]->setFinal(true);
        if (loop) appendArc(x, s[0], 2, s[0]);
        EXPECT_EQ(faText(*reduce(x, Method::minimize)), loop ? "0F: 2>0\n" : "0F:\n");
        if (!loop) {
            EXPECT_EQ(faText(*reduce(x, Method::merge)), "0F:\n");
        }
    }
}

TEST_F(FaMin, WeightsWithinTheToleranceAreOneSymbol) {
    g->weightMode = 1;
    // s1 and s2 differ only in the weight of their arc to s3. With delta 5000 the weights -100 and
    // -5100 count as equal and the two states fuse, leaving 3; with 20000 they are -100 and
    // -20100, and all 4 stay.
    for (const auto& [delta, states] : {std::pair{5000, 3}, std::pair{20000, 4}}) {
        for (Method method : {Method::minimize, Method::merge}) {
            Automaton x(g.get(), nullptr);
            auto s = addStates(x, 4);
            appendArc(x, s[0], 0, s[1], -30103000);
            appendArc(x, s[0], 1, s[2], -30103000);
            appendArc(x, s[1], 2, s[3], -100);
            appendArc(x, s[2], 2, s[3], -100 - delta);
            s[3]->setFinal(true);
            auto m = reduce(x, method);
            EXPECT_EQ(m->stateCount, states) << delta;
            // The merged arc keeps the weight of the first arc seen.
            if (states == 3 && method == Method::minimize) {
                EXPECT_EQ(faText(*m, true), "0: 0>2@-30103000 1>2@-30103000\n1F:\n2: 2>1@-100\n");
            }
        }
    }
}

TEST_F(FaMin, AWeightCloseToTwoSymbolsJoinsTheOlder) {
    // The arcs of s1, s2, s3 weigh 0, 15000 and 8000: 15000 is a symbol of
    // its own, 8000 is close to both and joins the first one made (that of
    // 0), so s3 goes with s1 although it is nearer to s2.
    g->weightMode = 1;
    for (Method method : {Method::minimize, Method::merge}) {
        Automaton x(g.get(), nullptr);
        auto s = addStates(x, 5);
        appendArc(x, s[0], 0, s[1]);
        appendArc(x, s[0], 1, s[2]);
        appendArc(x, s[0], 3, s[3]);
        appendArc(x, s[1], 2, s[4], 0);
        appendArc(x, s[2], 2, s[4], 15000);
        appendArc(x, s[3], 2, s[4], 8000);
        s[4]->setFinal(true);
        auto m = reduce(x, method);
        // The four are s0, s1 with s3, s2, and s4. The count is asserted first because the checks
        // below dereference states found through the arcs of s0.
        ASSERT_EQ(m->stateCount, 4);
        std::map<int32_t, const FaState*> from0;
        for (const FaArc* arc = m->firstState()->arcs; arc != nullptr; arc = arc->next) from0[arc->label] = arc->target;
        EXPECT_EQ(from0[0], from0[3]);
        EXPECT_NE(from0[0], from0[1]);
        EXPECT_EQ(from0[3]->arcs->weight, 0);
        EXPECT_EQ(from0[1]->arcs->weight, 15000);
    }
}

// The arcs of s1 and s2 agree in label, target and weight, but only that of s1 carries tag 0,
// shown as 2/0. With KIND_BNF set this keeps the two apart, so all 4 states remain.
TEST_F(FaMin, TagsKeepArcsApartInBnfGrammars) {
    g->kindFlags |= KIND_BNF;
    g->tags.add(SString::fromSbcs("x"));
    auto s = addStates(a, 4);
    appendArc(a, s[0], 0, s[1]);
    appendArc(a, s[0], 1, s[2]);
    appendArc(a, s[1], 2, s[3], 0, 0);
    appendArc(a, s[2], 2, s[3]);
    s[3]->setFinal(true);
    EXPECT_EQ(faText(*reduce(a, Method::minimize)), "0: 0>2 1>3\n1F:\n2: 2/0>1\n3: 2>1\n");
}

TEST_F(FaMin, PreDeterminizationMergeDropsUnreachableStatesAndKeepsEpsilons) {
    auto s = addStates(a, 6);
    // Label -1 is an epsilon, handled here as one more symbol, so s0 keeps both arcs. s1 and s2
    // have the same arc to s3 and become state 1.
    appendArc(a, s[0], -1, s[1]);
    appendArc(a, s[0], 0, s[2]);
    appendArc(a, s[1], 1, s[3]);
    appendArc(a, s[2], 1, s[3]);
    appendArc(a, s[4], 1, s[5]);  // unreachable
    s[3]->setFinal(true);
    s[5]->setFinal(true);
    auto m = reduce(a, Method::merge, true);
    EXPECT_EQ(faText(*m), "0: -1>1 0>1\n1: 1>2\n2F:\n");
}

TEST_F(FaMin, MergeOfACyclicAutomatonKeepsItsLanguage) {
    // R -> a R | b: every state has a successor on or behind the loop.
    auto s = addStates(a, 3);
    appendArc(a, s[0], 0, s[1]);
    appendArc(a, s[0], 1, s[2]);
    appendArc(a, s[1], 0, s[1]);
    appendArc(a, s[1], 1, s[2]);
    s[2]->setFinal(true);
    auto m = reduce(a, Method::merge);
    // s0 and s1 have identical arcs, yet this reducer leaves both, so on a loop it is held to the
    // language and not to the minimum. faMinimize then takes m as its source and folds the two
    // into one state looping on label 0.
    EXPECT_EQ(faText(*m), "0: 0>2 1>1\n1F:\n2: 0>2 1>1\n");
    EXPECT_EQ(faText(*reduce(*m, Method::minimize)), "0: 0>0 1>1\n1F:\n");
}

// ---- property test against brute force -----------------------------------

struct Dfa {
    int n = 0;
    std::vector<bool> final;
    // At most one target per symbol makes the machine deterministic; a missing symbol rejects the
    // word. The map yields symbols in ascending order, which fixes the order in which arcs are
    // appended.
    std::vector<std::map<int, int>> next;  // symbol -> target
};

// True if every state can be reached from 0 and can reach a final state. Callers need this because
// bruteForceMinimalStates counts a state that reaches no final one as a class, although it is
// equivalent to the sink.
bool trim(const Dfa& d) {
    std::vector<bool> reach(size_t(d.n)), coreach(size_t(d.n));
    std::function<void(int)> visit = [&](int s) {
        if (reach[size_t(s)]) return;
        reach[size_t(s)] = true;
        for (auto [sym, t] : d.next[size_t(s)]) visit(t);
    };
    visit(0);
    for (int s = 0; s < d.n; ++s) coreach[size_t(s)] = d.final[size_t(s)];
    for (bool changed = true; changed;) {
        changed = false;
        for (int s = 0; s < d.n; ++s)
            for (auto [sym, t] : d.next[size_t(s)])
                if (coreach[size_t(t)] && !coreach[size_t(s)]) coreach[size_t(s)] = changed = true;
    }
    for (int s = 0; s < d.n; ++s)
        if (!reach[size_t(s)] || !coreach[size_t(s)]) return false;
    return true;
}

// Classes of language equivalence by table filling over the completed
// automaton (a sink for missing arcs).
int bruteForceMinimalStates(const Dfa& d, int symbols) {
    // The sink is an extra state, not final and stepping to itself, that gives step an answer for
    // every symbol. It takes part in the comparison but not in the count.
    const int sink = d.n, n = d.n + 1;
    auto step = [&](int s, int sym) {
        if (s == sink) return sink;
        auto it = d.next[size_t(s)].find(sym);
        return it == d.next[size_t(s)].end() ? sink : it->second;
    };
    auto isFinal = [&](int s) { return s != sink && d.final[size_t(s)]; };
    std::vector<std::vector<bool>> apart(static_cast<size_t>(n), std::vector<bool>(static_cast<size_t>(n)));
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q) apart[size_t(p)][size_t(q)] = isFinal(p) != isFinal(q);
    // Finality separates the first pairs; then a pair is apart once some symbol leads to a pair
    // already apart. For 0 -a-> 1 with 1 final, 0 differs from the sink because a leads to 1 and
    // to the sink, which differ in finality.
    for (bool changed = true; changed;) {
        changed = false;
        for (int p = 0; p < n; ++p)
            for (int q = 0; q < n; ++q)
                for (int sym = 0; sym < symbols && !apart[size_t(p)][size_t(q)]; ++sym)
                    if (apart[size_t(step(p, sym))][size_t(step(q, sym))]) apart[size_t(p)][size_t(q)] = changed = true;
    }
    std::vector<bool> counted(size_t(d.n));
    int classes = 0;
    // Each state not yet counted opens a class and marks the later states equivalent to it.
    // Checking against the opener suffices because equivalence is transitive.
    for (int p = 0; p < d.n; ++p) {
        if (counted[size_t(p)]) continue;
        ++classes;
        for (int q = p; q < d.n; ++q)
            if (!apart[size_t(p)][size_t(q)]) counted[size_t(q)] = true;
    }
    return classes;
}

// Follows the first arc with a matching label and does not backtrack, so the answer holds only for
// a deterministic automaton without epsilons. The empty word gives the finality of the start
// state.
bool accepts(const Automaton& a, const std::vector<int>& word) {
    const FaState* s = a.firstState();
    for (int sym : word) {
        const FaArc* arc = s->arcs;
        while (arc != nullptr && arc->label != sym) arc = arc->next;
        if (arc == nullptr) return false;
        s = arc->target;
    }
    return s->isFinal();
}

bool accepts(const Dfa& d, const std::vector<int>& word) {
    int s = 0;
    for (int sym : word) {
        auto it = d.next[size_t(s)].find(sym);
        if (it == d.next[size_t(s)].end()) return false;
        s = it->second;
    }
    return d.final[size_t(s)];
}

// Compares the machines on all words of up to maxLength symbols, the empty one included; three
// symbols and length 7 make (3^8 - 1) / 2 = 3280. A failed ASSERT_EQ leaves only the current call
// of walk, so longer words with that prefix are skipped while its siblings are still tried.
void expectSameLanguage(const Dfa& d, const Automaton& a, int symbols, int maxLength) {
    std::vector<int> word;
    std::function<void()> walk = [&]() {
        ASSERT_EQ(accepts(d, word), accepts(a, word));
        if (int(word.size()) == maxLength) return;
        for (int sym = 0; sym < symbols; ++sym) {
            word.push_back(sym);
            walk();
            word.pop_back();
        }
    };
    walk();
}

TEST(FaMinProperty, RandomDfasMatchTheBruteForceMinimum) {
    installFormulaLogTables();
    auto g = wordGrammar(3);
    // With a fixed seed, plain % arithmetic on mt19937 repeats the same machines on every
    // platform, which the standard distributions do not promise.
    std::mt19937 random(20261221);
    int tested = 0, acyclicTested = 0;
    for (int round = 0; round < 3000 && tested < 400; ++round) {
        const bool acyclic = round % 2 == 0;
        const int symbols = 2 + int(random() % 2);
        Dfa d;
        d.n = 1 + int(random() % 7);
        d.final.resize(size_t(d.n));
        d.next.resize(size_t(d.n));
        for (int s = 0; s < d.n; ++s) {
            d.final[size_t(s)] = random() % 3 == 0;
            for (int sym = 0; sym < symbols; ++sym) {
                if (random() % 3 == 0) continue;
                if (acyclic) {
                    // Targets lie above s, so no cycle can form: with n = 5 and s = 2 the target
                    // is 3 or 4. The guard leaves the last state without arcs and avoids a
                    // remainder by zero.
                    if (s + 1 < d.n) d.next[size_t(s)][sym] = s + 1 + int(random() % uint32_t(d.n - s - 1));
                } else {
                    d.next[size_t(s)][sym] = int(random() % uint32_t(d.n));
                }
            }
        }
        if (!trim(d)) continue;
        ++tested;
        acyclicTested += acyclic ? 1 : 0;
        const int expected = bruteForceMinimalStates(d, symbols);
        auto build = [&](Automaton& x) {
            auto s = addStates(x, d.n);
            for (int i = 0; i < d.n; ++i) {
                s[size_t(i)]->setFinal(d.final[size_t(i)]);
                for (auto [sym, t] : d.next[size_t(i)]) appendArc(x, s[size_t(i)], sym, s[size_t(t)]);
            }
        };
        Automaton x(g.get(), nullptr);
        build(x);
        MinAutomaton minimized(x, MinimizeOptions{});
        ASSERT_EQ(prepareMinimization(minimized), 0);
        ASSERT_EQ(faMinimize(minimized), 0);
        EXPECT_EQ(minimized.stateCount, expected) << "round " << round;
        expectSameLanguage(d, minimized, symbols, 7);

        Automaton y(g.get(), nullptr);
        build(y);
        MinAutomaton merged(y, MinimizeOptions{});
        ASSERT_EQ(prepareMinimization(merged), 0);
        ASSERT_EQ(faMergeEquivalent(merged), 0);
        expectSameLanguage(d, merged, symbols, 7);
        // Without cycles the merge must reach the minimum. With them it may stop earlier, as in
        // MergeOfACyclicAutomatonKeepsItsLanguage, but fewer states than the minimum could not
        // keep the language.
        if (acyclic) {
            EXPECT_EQ(merged.stateCount, expected) << "round " << round;
        } else {
            EXPECT_GE(merged.stateCount, expected);
        }
    }
    EXPECT_GE(tested, 200);
    EXPECT_GE(acyclicTested, 50);
}

// Larger machines, where blocks split many times over (block 0 also
// keeping the start state in the smaller half): only their trim part is
// minimized.
TEST(FaMinProperty, LargerRandomDfasMatchTheBruteForceMinimum) {
    installFormulaLogTables();
    auto g = wordGrammar(4);
    std::mt19937 random(20261227);
    for (int round = 0; round < 150; ++round) {
        const int symbols = 2 + int(random() % 3);
        Dfa raw;
        raw.n = 10 + int(random() % 31);
        raw.final.resize(size_t(raw.n));
        raw.next.resize(size_t(raw.n));
        for (int s = 0; s < raw.n; ++s) {
            raw.final[size_t(s)] = random() % 4 == 0;
            for (int sym = 0; sym < symbols; ++sym)
                if (random() % 5 != 0) raw.next[size_t(s)][sym] = int(random() % uint32_t(raw.n));
        }
        // Keep the states reachable from 0 that reach a final state.
        std::vector<bool> reach(size_t(raw.n)), coreach(raw.final);
        std::vector<int> stack{0};
        reach[0] = true;
        while (!stack.empty()) {
            const int s = stack.back();
            stack.pop_back();
            for (auto [sym, t] : raw.next[size_t(s)])
                if (!reach[size_t(t)]) reach[size_t(t)] = true, stack.push_back(t);
        }
        for (bool changed = true; changed;) {
            changed = false;
            for (int s = 0; s < raw.n; ++s)
                for (auto [sym, t] : raw.next[size_t(s)])
                    if (coreach[size_t(t)] && !coreach[size_t(s)]) coreach[size_t(s)] = changed = true;
        }
        if (!coreach[0]) continue;
        // -1 marks a dropped state. Kept states are numbered in rising order, so state 0 stays 0,
        // which accepts relies on as the start.
        std::vector<int> id(size_t(raw.n), -1);
        Dfa d;
        for (int s = 0; s < raw.n; ++s)
            if (reach[size_t(s)] && coreach[size_t(s)]) id[size_t(s)] = d.n++;
        d.final.resize(size_t(d.n));
        d.next.resize(size_t(d.n));
        for (int s = 0; s < raw.n; ++s) {
            if (id[size_t(s)] < 0) continue;
            d.final[size_t(id[size_t(s)])] = raw.final[size_t(s)];
            for (auto [sym, t] : raw.next[size_t(s)])
                if (id[size_t(t)] >= 0) d.next[size_t(id[size_t(s)])][sym] = id[size_t(t)];
        }
        Automaton x(g.get(), nullptr);
        auto s = addStates(x, d.n);
        for (int i = 0; i < d.n; ++i) {
            s[size_t(i)]->setFinal(d.final[size_t(i)]);
            for (auto [sym, t] : d.next[size_t(i)]) appendArc(x, s[size_t(i)], sym, s[size_t(t)]);
        }
        MinAutomaton minimized(x, MinimizeOptions{});
        ASSERT_EQ(prepareMinimization(minimized), 0);
        ASSERT_EQ(faMinimize(minimized), 0);
        EXPECT_EQ(minimized.stateCount, bruteForceMinimalStates(d, symbols)) << "round " << round;
        expectSameLanguage(d, minimized, symbols, 5);
    }
}

TEST(FaMinStop, StopGivesMinus63) {
    auto g = wordGrammar(2);
    std::atomic<int> stop{0};
    Automaton x(g.get(), nullptr);
    auto s = addStates(x, 2);
    appendArc(x, s[0], 0, s[1]);
    s[1]->setFinal(true);
    // The options take the address of stop, which is still 0 during the preparation and becomes 1
    // before the reduction, so the -63 comes from faMinimize.
    MinAutomaton m(x, MinimizeOptions{false, &stop});
    ASSERT_EQ(prepareMinimization(m), 0);
    stop = 1;
    EXPECT_EQ(faMinimize(m), -63);
}

}  // namespace

}  // namespace grammar
