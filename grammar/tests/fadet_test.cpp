/*
 * Runs determinization on small hand-built machines and compares the resulting text, weights,
 * residuals and state counts. A DetAutomaton is constructed from the source automaton, and
 * faDeterminize then fills it with states that stand for subsets of source states. In weight modes
 * 1 and 2 a state also keeps one residual per member, the part of the weight that the incoming arc
 * did not take, and subsets are shared only when their residuals are close enough.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>

#include "grammar/src/automata/fadet.h"
#include "grammar/tests/support/fabuild.h"
#include "grammar/tests/support/fatext.h"
#include "grammar/tests/support/logtables.h"

namespace grammar {

namespace {

// The result is declared last and so is destroyed before the automaton and the grammar it was
// built from.
class FaDet : public ::testing::Test {
protected:
    void SetUp() override { installFormulaLogTables(); }
    std::unique_ptr<CfgGrammar> g = wordGrammar(4);
    Automaton a{g.get(), nullptr};

    std::string determinize(bool weights = false) {
        det = std::make_unique<DetAutomaton>(a);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // function returns a string.
        EXPECT_EQ(faDeterminize(*det), 0);
        return faText(*det, weights);
    }
    std::unique_ptr<DetAutomaton> det;
};

TEST_F(FaDet, TransitionBackIntoTheStartMakesASecondState) {
    auto s = addStates(a, 1);
    appendArc(a, s[0], 0, s[0]);
    s[0]->setFinal(true);
    // The start state is not reused as the target of a transition, even for the same subset {s0}.
    // The second state then loops to itself, and the accepted words stay the same.
    EXPECT_EQ(determinize(), "0F: 0>1\n1F: 0>1\n");
}

TEST_F(FaDet, DeterministicInputKeepsItsShapeWithArcsDescending) {
    auto s = addStates(a, 3);
    appendArc(a, s[0], 0, s[1]);
    appendArc(a, s[0], 1, s[2]);
    appendArc(a, s[1], 2, s[2]);
    s[2]->setFinal(true);
    // New states are numbered by ascending label, so label 0 leads to state 1 and label 1 to state
    // 2, yet the arcs are listed from the highest label down.
    EXPECT_EQ(determinize(), "0: 1>2 0>1\n1: 2>2\n2F:\n");
}

TEST_F(FaDet, EqualLabelsJoinAndCombineByWeightMode) {
    struct Case {
        int mode;
        Weight arc, residual;
    } cases[] = {
        {0, 0, 0},
        {3, 0, 0},
        {1, 0, -30103000},
        {2, -30103000, 0},
    };
    for (const auto& c : cases) {
        g->weightMode = c.mode;
        Automaton x(g.get(), nullptr);
        auto s = addStates(x, 3);
        appendArc(x, s[0], 0, s[1], -30103000);
        appendArc(x, s[0], 0, s[2], -30103000);
        s[1]->setFinal(true);
        s[2]->setFinal(true);
        DetAutomaton d(x);
        ASSERT_EQ(faDeterminize(d), 0);
        EXPECT_EQ(faText(d, true), "0: 0>1@" + std::to_string(c.arc) + "\n1F:\n") << "mode " << c.mode;
        auto* target = static_cast<DetState*>(d.head->next);
        if (c.mode == 1 || c.mode == 2) {
            ASSERT_EQ(target->residuals.size(), 2u);
            EXPECT_EQ(target->residuals[0], c.residual);
            EXPECT_EQ(target->residuals[1], c.residual);
        } else {
            EXPECT_TRUE(target->residuals.empty());
        }
    }
}

TEST_F(FaDet, ResidualsFurtherApartThanTheToleranceMakeTwoStates) {
    // Transitions a and b both reach {s1, s2}; the residual of s2 differs
    // between them by `delta`.
    for (const auto& [delta, states] : {std::pair{5000, 2}, std::pair{9999, 2}, std::pair{10000, 3}}) {
        g->weightMode = 2;
        Automaton x(g.get(), nullptr);
        auto s = addStates(x, 3);
        appendArc(x, s[0], 0, s[1], -10000000);
        appendArc(x, s[0], 0, s[2], -20000000);
        appendArc(x, s[0], 1, s[1], -10000000);
        appendArc(x, s[0], 1, s[2], -20000000 - delta);
        s[1]->setFinal(true);
        s[2]->setFinal(true);
        DetAutomaton d(x);
        ASSERT_EQ(faDeterminize(d), 0);
        EXPECT_EQ(d.stateCount, states) << "delta " << delta;
    }
}

TEST_F(FaDet, ManyResidualsOfOneSubsetFindTheFirstCloseState) {
    // Labels 0 to 10 all reach {s1, s2}; the residual of s1 takes nine
    // values, so one subset has more states than a short list search
    // serves. Labels 9 and 10 come back within the tolerance of label 0.
    auto words = wordGrammar(12, 2);
    Automaton x(words.get(), nullptr);
    auto s = addStates(x, 4);
    auto weightOf = [](int label) {
        if (label == 10) return Weight(-1005000);
        // Labels 0 to 8 give nine weights 1000000 apart, and label 9 repeats that of label 0.
        // Label 10 is only 5000 away from it. The arc to s2 weighs 0 and is the best, so these
        // weights become the residuals of s1 unchanged.
        return Weight(-1000000 * (label % 9 + 1));
    };
    for (int label = 0; label <= 10; ++label) {
        appendArc(x, s[0], label, s[1], weightOf(label));
        appendArc(x, s[0], label, s[2], 0);
    }
    appendArc(x, s[1], 10, s[3]);
    appendArc(x, s[2], 11, s[3]);
    s[3]->setFinal(true);
    DetAutomaton d(x);
    ASSERT_EQ(faDeterminize(d), 0);
    // The start, nine states for {s1, s2} and one for {s3}.
    EXPECT_EQ(d.stateCount, 11);
    std::map<int32_t, const FaState*> targets;
    for (const FaArc* arc = d.firstState()->arcs; arc != nullptr; arc = arc->next) targets[arc->label] = arc->target;
    ASSERT_EQ(targets.size(), 11u);
    std::set<const FaState*> distinct;
    for (int label = 0; label <= 8; ++label) distinct.insert(targets[label]);
    EXPECT_EQ(distinct.size(), 9u);
    EXPECT_EQ(targets[9], targets[0]);
    EXPECT_EQ(targets[10], targets[0]);
}

TEST_F(FaDet, EpsilonClosures) {
    // Epsilon-only paths into a final state make the subset final; a chain
    // of descending ids is followed to its end.
    auto s = addStates(a, 6);
    appendArc(a, s[0], -1, s[3]);
    appendArc(a, s[3], -1, s[2]);
    appendArc(a, s[2], -1, s[1]);
    appendArc(a, s[1], 0, s[4]);
    appendArc(a, s[4], -1, s[5]);
    appendArc(a, s[5], -1, s[4]);  // a cycle terminates
    s[5]->setFinal(true);
    // The start closure is {s0, s3, s2, s1}, where only s1 has a labelled arc. It reaches {s4,
    // s5}, final because of s5 alone.
    EXPECT_EQ(determinize(), "0: 0>1\n1F:\n");
}

TEST_F(FaDet, WeightedEpsilonArcsCarryIntoTheTransition) {
    g->weightMode = 1;
    auto s = addStates(a, 4);
    appendArc(a, s[0], -1, s[1], -30103000);
    appendArc(a, s[0], -1, s[2], -30103000);
    appendArc(a, s[1], 0, s[3]);
    appendArc(a, s[2], 0, s[3]);
    s[3]->setFinal(true);
    // Each epsilon arc carries a probability of 1/2, and both ways meet in s3 under label 0. Mode
    // 1 adds them to 1, which is weight 0.
    EXPECT_EQ(determinize(true), "0: 0>1@0\n1F:\n");
}

TEST_F(FaDet, SingleStateAndStop) {
    addStates(a, 1);
    EXPECT_EQ(determinize(), "0:\n");

    std::atomic<int> stop{0};
    Automaton x(g.get(), nullptr);
    auto s = addStates(x, 2);
    appendArc(x, s[0], 0, s[1]);
    // The flag is raised before the run, so determinization has to notice it by itself and return
    // -63 instead of finishing.
    stop = 1;
    DetAutomaton d(x);
    EXPECT_EQ(faDeterminize(d, DeterminizeOptions{&stop}), -63);
}

TEST_F(FaDet, CyclicFlagAndWordClassLabelAreCopied) {
    auto s = addStates(a, 1);
    a.flags |= FA_CYCLIC;
    a.wordClassLabel = 3;
    // The constructor alone copies both values; faDeterminize is not called here.
    DetAutomaton d(a);
    EXPECT_TRUE(d.isCyclic());
    EXPECT_EQ(d.wordClassLabel, 3);
    EXPECT_EQ(s[0]->id, 0);
}

}  // namespace

}  // namespace grammar
