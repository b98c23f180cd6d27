// Seeded random changes in interest mode; after each one the cached order
// must agree with an uncached walk of the time chain, and with the streams
// for pairs of fixed nodes that share one.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "synth/tests/streamfixture.h"

using namespace plx;

namespace {

// Drives one structure through random edits and then checks its order answers. randomChange and
// checkAllPairs work on the same pi, and every draw goes through rng, so reseeding it makes a run
// of changes repeatable.
struct OrderCache : fixture::Structure {
    std::mt19937 rng;

    // Gives a number from 0 to n - 1. n must be at least 1, since the distribution needs a lower
    // bound not above its upper one; callers that pass size() - 1 therefore need lists of two or
    // more entries.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    std::vector<void*> timeChain() {
        std::vector<void*> nodes;
        for (void* n = first(); n != nullptr; n = plxTimeNext(&pi, n)) nodes.push_back(n);
        return nodes;
    }

    // Walks stream s from the first node through sync nodes and tokens alike. Only the step off a
    // sync node names the stream; a token is left by plxTokenRight without one.
    std::vector<void*> elements(int s) {
        std::vector<void*> out;
        for (void* e = first(); e != nullptr;) {
            out.push_back(e);
            e = plxIsSyncNode(e) ? plxNextElement(&pi, e, s) : plxTokenRight(e);
        }
        return out;
    }

    std::vector<void*> syncNodes(int s) {
        std::vector<void*> out;
        for (void* e : elements(s)) {
            if (plxIsSyncNode(e)) out.push_back(e);
        }
        return out;
    }

    int lastChange = 0;  // 10 * stream + kind of change, for failure messages
    // Makes one kind of edit on one random stream. An ASSERT in here returns from this function
    // alone, so the caller has to look at HasFatalFailure before it goes on.
    void randomChange() {
        const int s = pick(fixture::kStreams);
        lastChange = s * 10;
        int kind = pick(5);
        lastChange += kind;
        switch (kind) {
        case 0:
        case 1: {
            std::vector<void*> e = elements(s);
            // Two of the five kinds land here, so sync inserts are twice as likely as each other
            // edit. The index stops one short of the last element so that e[i + 1] exists: with
            // five elements i is 0 to 3.
            size_t i = static_cast<size_t>(pick(static_cast<int>(e.size()) - 1));
            plxInsertSync(&pi, s, e[i], e[i + 1]);
            break;
        }
        case 2: {
            std::vector<void*> n = syncNodes(s);
            size_t i = static_cast<size_t>(pick(static_cast<int>(n.size()) - 1));
            int16_t key = static_cast<int16_t>(pick(50));
            uint8_t code = static_cast<uint8_t>(key % 8);
            PlxOperand value =
                s == fixture::kInp ? plxValueOperand(&code, PLX_TAG_SYMBOL) : plxValueOperand(&key, PLX_TAG_SHORT);
            ASSERT_EQ(plxInsertTokenAt(&pi, s, n[i], n[i + 1], value), 1);
            break;
        }
        case 3: {
            std::vector<void*> n = syncNodes(s);
            size_t i = static_cast<size_t>(pick(static_cast<int>(n.size())));
            size_t j = static_cast<size_t>(pick(static_cast<int>(n.size())));
            // The deletion is given the earlier node first. Two equal draws delete nothing, and
            // the unchanged structure is simply checked again.
            if (i > j) std::swap(i, j);
            if (i < j) {
                ASSERT_EQ(plxDeleteBetween(&pi, s, n[i], n[j]), 1);
            }
            break;
        }
        default: {
            std::vector<void*> nodes = timeChain();
            void* x = nodes[static_cast<size_t>(pick(static_cast<int>(nodes.size())))];
            plxProject(&pi, x, s);
            break;
        }
        }
    }

    // Adds to `compared` the pairs also checked against a stream walk.
    void checkAllPairs(unsigned seed, int step, int* compared) {
        std::vector<void*> nodes = timeChain();
        for (size_t i = 0; i < nodes.size(); ++i) {
            for (size_t j = 0; j < nodes.size(); ++j) {
                void* a = nodes[i];
                void* b = nodes[j];
                if (plxIsFloating(a) != 0 || plxIsFloating(b) != 0) continue;
                int walked = plxPrecedesUncached(&pi, a, b);
                // The position in the chain is the reference: positions 2 and 5 give 1, 5 and 2
                // give 0, and a node does not precede itself.
                ASSERT_EQ(walked, i < j ? 1 : 0) << "seed " << seed << " step " << step;
                // Twice: the second answer comes from the cache.
                ASSERT_EQ(plxPrecedes(&pi, a, b), walked) << "seed " << seed << " step " << step;
                ASSERT_EQ(plxPrecedes(&pi, a, b), walked) << "seed " << seed << " step " << step;
                // Interest streams are the ones whose order the time chain need not
                // keep.
                bool share = false;
                for (int s = 0; s < fixture::kStreams; ++s) {
                    if (pi.interp->interestFlags[s] == 0)
                        share = share || (plxIsMember(&pi, a, s) && plxIsMember(&pi, b, s));
                }
                if (!share) continue;
                ASSERT_EQ(plxPrecedesByStreams(&pi, a, b), walked)
                    << "seed " << seed << " step " << step << " change " << lastChange << "\n"
                    << plxDumpStreams(&pi);
                ++*compared;
            }
        }
    }
};

TEST_F(OrderCache, AgreesWithTheUncachedWalkUnderRandomChanges) {
    for (unsigned seed = 1; seed <= 64; ++seed) {
        rng.seed(seed);
        ASSERT_EQ(plxResetStreamsAll(&pi, 1), 1);
        pi.interp->interestMode = 1;
        // Odd seeds run with consistency checks and multiples of 3 make tone an interest stream,
        // so seed 1 has the checks alone, seed 6 the flag alone and seed 3 both.
        pi.interp->consistencyChecks = static_cast<int32_t>(seed % 2);
        for (int s = 0; s < fixture::kStreams; ++s) plxSetInterestFlag(&pi, s, seed % 3 == 0 && s == fixture::kTone);
        int compared = 0;
        for (int step = 0; step < 80; ++step) {
            randomChange();
            if (HasFatalFailure()) return;
            checkAllPairs(seed, step, &compared);
            if (HasFatalFailure()) return;
        }
        // The structure grew and kept fixed nodes to compare.
        EXPECT_GT(compared, 200) << "seed " << seed;
    }
}

// Entries asked for often survive a full turn of new pairs.
TEST_F(OrderCache, FrequentPairsKeepTheirEntries) {
    pi.interp->interestMode = 1;
    std::vector<void*> nodes{first()};
    for (int i = 0; i < 60; ++i) nodes.push_back(syncAtEnd(fixture::kSyl));
    auto* interest = static_cast<PlxInterest*>(pi.control->interestList);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(plxPrecedes(&pi, nodes[1], nodes[2]), 1);
    // Fourteen requests give fourteen hits, so the first one, which creates the entry, is counted
    // too.
    EXPECT_EQ(interest->cache[0].hits, 14);
    // These are 57 new pairs, i = 3 to 59, asked in reverse time order and so answered 0.
    for (size_t i = 3; i < 60; ++i) EXPECT_EQ(plxPrecedes(&pi, nodes[i], nodes[1]), 0);
    EXPECT_EQ(interest->cache[0].a, nodes[1]);
    EXPECT_EQ(interest->cache[0].b, nodes[2]);
    // Any change to the time chain clears the cache.
    syncAtEnd(fixture::kSyl);
    // The first pair asked after the clearing lands in entry 0 again, and entry 1 is still empty.
    EXPECT_EQ(plxPrecedes(&pi, nodes[2], nodes[1]), 0);
    EXPECT_EQ(interest->cache[0].a, nodes[2]);
    EXPECT_EQ(interest->cache[1].a, nullptr);
}

}  // namespace
