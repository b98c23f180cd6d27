/*
 * Checks the basic operations on an automaton's states and arcs: counting and unwrapping the tree
 * below a state, renumbering, swapping list places, sorted insertion, retargeting and symbol
 * names. The tests build small machines by hand, run an operation and compare pointers, counters
 * or the text from faText. A line of that text holds a state's id, an F if the state is final, and
 * its arcs as label>target. Ids and list order show in the text, so many tests renumber before
 * they compare.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "grammar/src/automata/fabase.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/tests/support/fabuild.h"
#include "grammar/tests/support/fatext.h"
#include "grammar/tests/support/logtables.h"

namespace grammar {

namespace {

// The grammar is declared before the automaton, whose constructor takes its pointer. Members are
// destroyed in reverse order, so the grammar also outlives the automaton.
class FaBase : public ::testing::Test {
protected:
    void SetUp() override { installFormulaLogTables(); }
    std::unique_ptr<CfgGrammar> g = wordGrammar(8);
    Automaton a{g.get(), nullptr};
};

// s0 -a-> s1, s0 -b-> s2, s1 -c-> s3, s2 -d-> s3, s3 -e-> s4 (F), s3 -f-> s5 (F)
void buildDiamond(Automaton& a) {
    auto s = addStates(a, 6);
    appendArc(a, s[0], 0, s[1]);
    appendArc(a, s[0], 1, s[2]);
    appendArc(a, s[1], 2, s[3]);
    appendArc(a, s[2], 3, s[3]);
    appendArc(a, s[3], 4, s[4]);
    appendArc(a, s[3], 5, s[5]);
    s[4]->setFinal(true);
    s[5]->setFinal(true);
    a.renumber(nullptr, false);
}

// Lends treeSize a zeroed counter per state for one call. The vector is sized from stateCount,
// which must therefore be current. The pointer is cleared before returning because the vector dies
// with this function. The result may also be a marker, FA_TREE_LOOP or FA_TREE_OVER_LIMIT, in
// place of a size.
uint32_t countTree(Automaton& a) {
    std::vector<uint32_t> counters(size_t(a.stateCount), 0);
    a.treeCounters = counters.data();
    const uint32_t n = a.treeSize(a.firstState());
    a.treeCounters = nullptr;
    return n;
}

TEST_F(FaBase, DiamondCountsAndUnwrapsTheJoinTwice) {
    buildDiamond(a);
    // The join s3 with its two leaves makes 3 states. Below s1 and s2 there are 1 + 3 = 4 each, so
    // the whole tree has 1 + 4 + 4 = 9.
    EXPECT_EQ(countTree(a), 9u);
    // Unwrapping works in place and returns the same first state. The first branch keeps the
    // original s3 to s5, while the second gets copies that take the ids 6 to 8.
    ASSERT_EQ(a.unwrapToTree(a.firstState(), false), a.firstState());
    EXPECT_EQ(faText(a),
              "0: 0>1 1>2\n"
              "1: 2>3\n"
              "2: 3>6\n"
              "3: 4>4 5>5\n"
              "4F:\n"
              "5F:\n"
              "6: 4>7 5>8\n"
              "7F:\n"
              "8F:\n");
}

TEST_F(FaBase, LinearAutomatonUnwrapsIntoItself) {
    auto s = addStates(a, 4);
    appendArc(a, s[0], 0, s[1]);
    appendArc(a, s[1], 1, s[2]);
    appendArc(a, s[2], 2, s[3]);
    s[3]->setFinal(true);
    a.renumber(nullptr, false);
    const std::string before = faText(a);
    // Without a join there is nothing to copy: the tree has one node per state, and the text stays
    // the same.
    EXPECT_EQ(countTree(a), 4u);
    EXPECT_EQ(a.unwrapToTree(s[0], false), s[0]);
    EXPECT_EQ(faText(a), before);
}

TEST_F(FaBase, LoopsAreReportedByBothTreeWalks) {
    auto s = addStates(a, 2);
    appendArc(a, s[0], 0, s[1]);
    appendArc(a, s[1], 1, s[1]);
    s[1]->setFinal(true);
    a.renumber(nullptr, false);
    EXPECT_EQ(countTree(a), FA_TREE_LOOP);
    // Clears the path marks on all states, so that a loop reported by the second walk comes from
    // the arcs and not from marks left by the count.
    for (FaState* x = a.head; x != nullptr; x = x->next) x->flags &= uint8_t(~FA_ON_PATH);
    EXPECT_EQ(a.unwrapToTree(s[0], false), nullptr);
}

TEST_F(FaBase, WordClassArcsShareTheirTargets) {
    // Both branches reach s3, the second through the word-class label 7.
    auto s = addStates(a, 5);
    appendArc(a, s[0], 0, s[1]);
    appendArc(a, s[0], 1, s[2]);
    appendArc(a, s[1], 2, s[3]);
    appendArc(a, s[2], 7, s[3]);
    appendArc(a, s[3], 3, s[4]);
    s[4]->setFinal(true);
    a.wordClassLabel = 7;
    a.renumber(nullptr, false);
    // s3 below the word-class arc counts as one state: 1 + (1 + 2) + (1 + 1).
    EXPECT_EQ(countTree(a), 6u);
    ASSERT_NE(a.unwrapToTree(s[0], false), nullptr);
    EXPECT_EQ(a.stateCount, 5);
    // The tail is still the last state built, so nothing was appended; s3 is marked as shared
    // instead of being duplicated.
    EXPECT_EQ(a.tail, s[4]) << "no copy was made";
    EXPECT_TRUE(s[3]->has(FA_SHARED));
    EXPECT_TRUE(s[2]->has(FA_HAS_WORD_CLASS_ARC));
    EXPECT_FALSE(s[1]->has(FA_HAS_WORD_CLASS_ARC));
}

TEST_F(FaBase, TreeSizeLimitAndOverflow) {
    // A ladder of k rungs doubles the paths per rung: 2^k leaves.
    auto ladder = [&](Automaton& x, int rungs) {
        std::vector<FaState*> s = addStates(x, rungs + 1);
        for (int i = 0; i < rungs; ++i) {
            appendArc(x, s[size_t(i)], 0, s[size_t(i) + 1]);
            appendArc(x, s[size_t(i)], 1, s[size_t(i) + 1]);
        }
        s.back()->setFinal(true);
        x.renumber(nullptr, false);
    };
    ladder(a, 20);
    // With 20 rungs the tree has 1 + 2 + 4 + ... + 2^20 = 2^21 - 1 nodes, though the automaton has
    // only 21 states. With 30 rungs it would have 2^31 - 1, which still fits in 32 bits but is
    // over the limit of the count.
    EXPECT_EQ(countTree(a), (1u << 21) - 1);
    Automaton big(g.get(), nullptr);
    ladder(big, 30);
    EXPECT_EQ(countTree(big), FA_TREE_OVER_LIMIT);
}

TEST_F(FaBase, DeepChainsDoNotExhaustTheStack) {
    // A walk that recursed once per state would need 200000 nested calls here.
    constexpr int kStates = 200000;
    auto s = addStates(a, kStates);
    for (int i = 0; i + 1 < kStates; ++i) appendArc(a, s[size_t(i)], 0, s[size_t(i) + 1]);
    s.back()->setFinal(true);
    a.renumber(nullptr, false);
    EXPECT_EQ(countTree(a), uint32_t(kStates));
    EXPECT_EQ(a.unwrapToTree(s[0], false), s[0]);
}

TEST_F(FaBase, UniformWeightsCountTheExitUnlessLast) {
    auto s = addStates(a, 3);
    appendArc(a, s[1], 0, s[2]);
    appendArc(a, s[1], 1, s[2]);
    appendArc(a, s[0], 2, s[1]);
    s[1]->setFinal(true);
    s[2]->setFinal(true);
    a.renumber(nullptr, false);
    a.setUniformWeights();
    // Weights are log10 of a probability times 10^8. s1 is final and has two arcs, so leaving it
    // counts as a third choice: log10(1/3) gives -47712125. s0 has a single arc and is not final,
    // so its arc has probability 1 and weight 0.
    EXPECT_EQ(s[1]->arcs->weight, -47712125);
    EXPECT_EQ(s[1]->arcsTail->weight, -47712125);
    EXPECT_EQ(s[0]->arcs->weight, 0);
    a.swapStates(s[1], s[2]);  // s1 is now last
    a.setUniformWeights();
    // In the last place the final exit is not counted. Two choices remain, and log10(1/2) gives
    // -30103000.
    EXPECT_EQ(s[1]->arcs->weight, -30103000);
}

TEST_F(FaBase, AddArcSortedComparesWithTheFirstArcOnly) {
    struct Case {
        std::vector<int32_t> labels;
        std::string expected;
    } cases[] = {
        {{5, 3, 4}, "0: 3>1 5>1 4>1\n1:\n"},
        {{1, 2, 3}, "0: 1>1 2>1 3>1\n1:\n"},
        {{2, -1, 1}, "0: -1>1 2>1 1>1\n1:\n"},
        {{-1, 0}, "0: -1>1 0>1\n1:\n"},
    };
    for (const auto& c : cases) {
        Automaton x(g.get(), nullptr);
        auto s = addStates(x, 2);
        // A label not above the first arc's goes to the front; a higher one goes to the end,
        // whatever lies between. For 5, 3, 4: 3 goes before 5, then 4 is above 3 and lands after
        // 5. The list is thus not fully sorted in general.
        for (int32_t l : c.labels) s[0]->addArcSorted(l, FA_NO_TAG, 0, s[1], x);
        EXPECT_EQ(faText(x), c.expected);
    }
    // Equal labels: a tag not above the first arc's goes first.
    auto s = addStates(a, 2);
    s[0]->addArcSorted(3, 5, 0, s[1], a);
    s[0]->addArcSorted(3, 5, 0, s[0], a);
    s[0]->addArcSorted(3, 6, 0, s[1], a);
    EXPECT_EQ(faText(a), "0: 3/5>0 3/5>1 3/6>1\n1:\n");
}

TEST_F(FaBase, RetargetLastArc) {
    auto s = addStates(a, 4);
    appendArc(a, s[0], 0, s[1]);
    EXPECT_EQ(s[0]->retargetLastArc(s[1], s[3]), 1) << "the only arc";
    appendArc(a, s[0], 1, s[2]);
    // The first arc leads to old but is not alone; the last does not.
    EXPECT_EQ(s[0]->retargetLastArc(s[3], s[1]), 0);
    EXPECT_EQ(s[0]->retargetLastArc(s[2], s[1]), 1);
    a.renumber(nullptr, false);
    EXPECT_EQ(faText(a), "0: 0>3 1>1\n1:\n2:\n3:\n");
}

TEST_F(FaBase, RenumberPurgesOrSkipsDeletedStates) {
    auto s = addStates(a, 5);
    appendArc(a, s[0], -1, s[2]);
    appendArc(a, s[0], 1, s[4]);
    appendArc(a, s[2], 2, s[4]);
    s[2]->setFinal(true);
    s[3]->setFinal(true);
    s[4]->setFinal(true);
    s[1]->flags |= FA_DELETED;
    s[4]->flags |= FA_DELETED;
    FaCounts c;
    // Without purging, deleted states stay in the list but get no id, so s0, s2 and s3 become 0, 1
    // and 2. The three arcs counted include the two that lead to the deleted s4.
    a.renumber(&c, false);
    EXPECT_EQ(c.states, 3);
    EXPECT_EQ(c.finals, 2);
    EXPECT_EQ(c.finalsWithArcs, 1);
    EXPECT_EQ(c.arcs, 3);
    EXPECT_EQ(c.epsilonArcs, 1);
    EXPECT_EQ(c.finalWithoutArcs, s[3]);
    EXPECT_EQ(c.last, s[3]) << "the deleted tail is not the last numbered state";
    EXPECT_EQ(s[3]->id, 2);
    // Both arcs into s4 go before the purge, so that none is left leading to a state no longer in
    // the list. The second argument is the arc before the removed one, null for the first;
    // arcsTail has to fall back to it when the last arc goes.
    s[2]->removeArc(s[2]->arcs, nullptr);
    s[0]->removeArc(s[0]->arcsTail, s[0]->arcs);
    EXPECT_EQ(s[0]->arcsTail, s[0]->arcs);
    a.renumber(&c, true);
    EXPECT_EQ(faText(a), "0: -1>1\n1F:\n2F:\n");
    EXPECT_EQ(a.tail, s[3]);
    EXPECT_EQ(a.stateCount, 3);
}

TEST_F(FaBase, SwapStatesKeepsTheListConsistent) {
    // The pairs cover neighbours in both argument orders, the head, the tail, both ends at once
    // and two states with one between them.
    struct Case {
        int x, y;
        std::string order;
    } cases[] = {
        {0, 1, "1 0 2 3"}, {1, 0, "1 0 2 3"}, {2, 3, "0 1 3 2"},
        {0, 3, "3 1 2 0"}, {1, 2, "0 2 1 3"}, {3, 1, "0 3 2 1"},
    };
    for (const auto& c : cases) {
        Automaton x(g.get(), nullptr);
        auto s = addStates(x, 4);
        x.swapStates(s[size_t(c.x)], s[size_t(c.y)]);
        std::string order;
        for (FaState* p = x.head; p != nullptr; p = p->next) {
            if (!order.empty()) order += " ";
            // Names a state by its index in the creation order, because its id changes with the
            // swap.
            order += std::to_string(std::find(s.begin(), s.end(), p) - s.begin());
        }
        EXPECT_EQ(order, c.order) << c.x << "," << c.y;
        EXPECT_EQ(x.tail->next, nullptr);
        EXPECT_EQ(std::find(s.begin(), s.end(), x.tail) - s.begin(), c.order.back() - '0');
        // Ids follow the list places.
        int expectedId = 0;
        for (FaState* p = x.head; p != nullptr; p = p->next) EXPECT_EQ(p->id, expectedId++);
    }
}

TEST_F(FaBase, SymbolNames) {
    g->tags.add(SString::fromSbcs("t0"));
    g->externals.add(SString::fromSbcs("ext"));
    auto text = [&](int32_t label, int32_t tag) {
        // The string is held in a local, so its data stays valid while it is copied.
        const SString s = a.symbolName(label, tag);
        return std::string(static_cast<const char*>(s.data()));
    };
    EXPECT_EQ(text(-1, -1), "(null)");
    EXPECT_EQ(text(2, 0), "w2");
    // The tag name is added only once this kind flag is set, and only for a tag that is not -1.
    g->kindFlags |= KIND_BNF;
    EXPECT_EQ(text(2, 0), "w2:t0");
    EXPECT_EQ(text(2, -1), "w2");
    // The grammar has 8 words with labels 0 to 7, so label 8 is the first external name.
    EXPECT_EQ(text(8, -1), "EXTERN:ext");
    Automaton none(nullptr, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(none.symbolName(0, -1).data())), "--NA--");
}

TEST_F(FaBase, FailedAllocationAddsNothing) {
    auto s = addStates(a, 2);
    compilerSetOutOfMemory();
    s[0]->addArc(0, -1, 0, s[1], a);
    // The out-of-memory flag is not tied to this automaton, so it is cleared before the check, or
    // it would carry over into later work.
    compilerClearOutOfMemory();
    EXPECT_EQ(s[0]->arcCount(), 0);
}

}  // namespace

}  // namespace grammar
