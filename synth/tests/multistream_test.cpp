/*
 * Builds small structures of parallel streams and checks how the runtime edits, measures and
 * searches them. The tests start from a fixture whose first and last nodes are shared by the
 * streams, add nodes with syncAtEnd and tokens with token, and mostly read the result back as
 * text, where a bar is a sync node and whatever stands between two bars is a token. Cursors pair a
 * node with an offset along a stream, and the resolve functions turn them into a place. The
 * InterestMode tests do the same with interestMode on, and watch the time chain and the floating
 * marks.
 */
#include <gtest/gtest.h>

#include "synth/runtime/msnode.h"
#include "synth/tests/streamfixture.h"

using namespace plx;

using fixture::kInp;
using fixture::kMs;
using fixture::kPhr;
using fixture::kSyl;
using fixture::kTone;
using fixture::kWord;

namespace {

struct MultiStream : fixture::Structure {
    // The cursor is not a place yet: a resolve function still has to walk offset along stream s
    // from node. The stream number is narrowed to eight bits, so s must lie in 0 to 255.
    StreamCursor cursor(void* node, int s, int32_t offset) {
        return StreamCursor{node, static_cast<uint8_t>(s), offset, PLX_CURSOR_RELATIVE};
    }
};

TEST_F(MultiStream, ResetLeavesOnlyInitialTokens) {
    EXPECT_EQ(plxDumpStreams(&pi), "inp: ||\nword: |9|\nsyl: ||\nphr: ||\ntone: ||\nMs: ||\n");
    // The initial token is copied whole, default record or not.
    auto* token = plxNextElement(&pi, first(), kWord);
    ASSERT_FALSE(plxIsSyncNode(token));
    EXPECT_EQ(plxFormatField(&pi, plxTokenRecord(token), kWord, 1), "7");
    EXPECT_EQ(pi.interp->pristine, 1);

    // The reset must cope with a changed reset word as well as an extra node. The insertion clears
    // pristine, and after the reset word comes up empty, without its token 9, while resetWord is
    // back at 0.
    schema[kWord].resetWord = 5;
    syncAtEnd(kSyl);
    EXPECT_EQ(pi.interp->pristine, 0);
    ASSERT_EQ(plxResetStreamsAll(&pi, 0), 1);
    EXPECT_EQ(dump(kWord), "word: ||");
    EXPECT_EQ(dump(kSyl), "syl: ||");
    EXPECT_EQ(schema[kWord].resetWord, 0);
}

TEST_F(MultiStream, QuickResetRollsBackEverything) {
    // Each round puts a node between the latest token and last, then a token from that node to
    // last. The older tokens lie before the new node and stay, so Ms grows to 60 tokens before the
    // reset.
    for (int i = 0; i < 60; ++i) token(kMs, syncAtEnd(kMs), last(), static_cast<int16_t>(i));
    ASSERT_EQ(plxResetStreamsQuick(&pi, 1), 1);
    EXPECT_EQ(plxDumpStreams(&pi), "inp: ||\nword: |9|\nsyl: ||\nphr: ||\ntone: ||\nMs: ||\n");
    token(kMs, first(), last(), 5);
    EXPECT_EQ(dump(kMs), "Ms: |5|");
}

TEST_F(MultiStream, GapInsertGivesAdjacentSyncNodes) {
    void* n = syncAtEnd(kSyl);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(dump(kSyl), "syl: |||");
    EXPECT_EQ(plxPrevElement(&pi, n, kSyl), first());
    EXPECT_EQ(plxNextElement(&pi, n, kSyl), last());
    EXPECT_EQ(plxIsSolo(n), 1);
    EXPECT_EQ(plxIsMember(&pi, n, kPhr), 0);
    // Into the gap between the initial token and the last node of word.
    void* w = syncAtEnd(kWord);
    EXPECT_EQ(dump(kWord), "word: |9||");
    EXPECT_EQ(plxPrevSync(&pi, w, kWord), first());
}

TEST_F(MultiStream, TokensReplaceWhatLayBetween) {
    // Both tokens share a: 3 ends there and 4 starts there. Inserting 4 must leave 3 alone, since
    // only what lies between a token's own two nodes is replaced.
    void* a = syncAtEnd(kSyl);
    token(kSyl, first(), a, 3);
    token(kSyl, a, last(), 4);
    EXPECT_EQ(dump(kSyl), "syl: |3|4|");
    // A token between first and last removes the node and both tokens.
    token(kSyl, first(), last(), 8);
    EXPECT_EQ(dump(kSyl), "syl: |8|");
    ASSERT_EQ(plxDeleteBetween(&pi, kSyl, first(), last()), 1);
    EXPECT_EQ(dump(kSyl), "syl: ||");
}

TEST_F(MultiStream, DeletingBackwardIsRefused) {
    // The second node of a range has to lie after the first. The layout is first, a, 5, b, last,
    // and both refused calls must leave it as it is.
    void* a = syncAtEnd(kSyl);
    void* b = syncAtEnd(kSyl);
    token(kSyl, a, b, 5);
    EXPECT_EQ(plxDeleteBetween(&pi, kSyl, b, a), 0);
    EXPECT_EQ(plxDeleteBetween(&pi, kSyl, last(), first()), 0);
    EXPECT_EQ(dump(kSyl), "syl: ||5||");
    // Insertion keeps the same order rule. It also refuses a record operand whose tag names
    // another stream, so a word record cannot become a syl token, while the syl record is taken
    // and shows up as 6.
    int16_t key = 1;
    EXPECT_EQ(plxInsertTokenAt(&pi, kSyl, b, a, plxValueOperand(&key, PLX_TAG_SHORT)), 0);
    unsigned char wordRecord[8] = {};
    EXPECT_EQ(plxInsertTokenAt(&pi, kSyl, a, b, plxValueOperand(wordRecord, kWord)), 0);
    unsigned char sylRecord[2] = {6, 0};
    EXPECT_EQ(plxInsertTokenAt(&pi, kSyl, first(), a, plxValueOperand(sylRecord, kSyl)), 1);
    EXPECT_EQ(dump(kSyl), "syl: |6|5||");
    ASSERT_EQ(plxDeleteBetween(&pi, kSyl, first(), a), 1);
    EXPECT_EQ(dump(kSyl), "syl: ||5||");
    // From a node to itself there is nothing to delete, yet the call succeeds. The range from
    // first to b takes a and the token 5 with it, which leaves first, b and last: three bars.
    EXPECT_EQ(plxDeleteBetween(&pi, kSyl, a, a), 1);
    EXPECT_EQ(plxDeleteBetween(&pi, kSyl, first(), b), 1);
    EXPECT_EQ(dump(kSyl), "syl: |||");
}

TEST_F(MultiStream, SplitCutsATokenInTwo) {
    token(kMs, first(), last(), 100);
    // A positive offset cuts the token after the node, a negative one the token before it. 30 from
    // first splits 100 into 30 and 70; -20 from last then splits that 70 into 50 and 20.
    void* n = plxSplit(&pi, kMs, first(), 30);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(dump(kMs), "Ms: |30|70|");
    EXPECT_EQ(plxPrevSync(&pi, n, kMs), first());
    ASSERT_NE(plxSplit(&pi, kMs, last(), -20), nullptr);
    EXPECT_EQ(dump(kMs), "Ms: |30|50|20|");
    // No token on that side: nothing to split.
    EXPECT_EQ(plxSplit(&pi, kMs, first(), -5), nullptr);
}

TEST_F(MultiStream, RemovingANodeOnTheTimeAxisMergesItsTokens) {
    void* x = syncAtEnd(kMs);
    token(kMs, first(), x, 40);
    token(kMs, x, last(), 60);
    EXPECT_EQ(dump(kMs), "Ms: |40|60|");
    // Values on Ms are lengths, so the tokens on both sides of x can be joined by adding them: 40
    // + 60 = 100.
    ASSERT_EQ(plxRemoveNode(&pi, kMs, x), 1);
    EXPECT_EQ(dump(kMs), "Ms: |100|");
}

TEST_F(MultiStream, RemovingANodeBetweenTwoTokensElsewhereIsRefused) {
    void* x = syncAtEnd(kSyl);
    token(kSyl, first(), x, 40);
    token(kSyl, x, last(), 60);
    // Outside the time axis 40 and 60 are not added up, so a node with a token on both sides has
    // to stay. The first node cannot be removed either.
    EXPECT_EQ(plxRemoveNode(&pi, kSyl, x), 0);
    EXPECT_EQ(dump(kSyl), "syl: |40|60|");
    EXPECT_EQ(plxRemoveNode(&pi, kSyl, first()), 0);
    // With a token on one side only the node goes.
    void* y = plxInsertSync(&pi, kSyl, x, tokenAfter(x, kSyl));
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(dump(kSyl), "syl: |40||60|");
    EXPECT_EQ(plxRemoveNode(&pi, kSyl, y), 1);
    EXPECT_EQ(dump(kSyl), "syl: |40|60|");
}

TEST_F(MultiStream, SharedNodeLeavesOneStreamAndStaysInTheOther) {
    void* x = syncAtEnd(kSyl);
    ASSERT_EQ(plxProject(&pi, x, kPhr), 1);
    EXPECT_EQ(dump(kPhr), "phr: |||");
    EXPECT_EQ(plxIsSolo(x), 0);
    // Deleting in syl unlinks x there but must not free it, because phr still holds the same node.
    // Left in a single stream, x counts as solo again.
    ASSERT_EQ(plxDeleteBetween(&pi, kSyl, first(), last()), 1);
    EXPECT_EQ(dump(kSyl), "syl: ||");
    EXPECT_EQ(dump(kPhr), "phr: |||");
    EXPECT_EQ(plxIsSolo(x), 1);
}

TEST_F(MultiStream, ProjectionLinksAtThePlaceInTime) {
    void* a = syncAtEnd(kSyl);
    void* b = syncAtEnd(kSyl);
    token(kPhr, first(), last(), 5);
    ASSERT_EQ(plxProject(&pi, b, kPhr), 1);
    // The token that spanned the place is gone.
    EXPECT_EQ(dump(kPhr), "phr: |||");
    // a is projected after b although it comes earlier in syl. It still has to land before b, not
    // just at the end of phr.
    ASSERT_EQ(plxProject(&pi, a, kPhr), 1);
    EXPECT_EQ(plxNextSync(&pi, a, kPhr), b);
    EXPECT_EQ(plxPrecedes(&pi, a, b), 1);
    EXPECT_EQ(plxPrecedes(&pi, b, a), 0);
    void* n = syncAtEnd(kTone);
    // n joins the streams b belongs to, syl and phr, and with true it goes directly before b. syl
    // then reads first, a, n, b, last: five bars and no token.
    ASSERT_EQ(plxProjectLike(&pi, n, b, true), 1);
    EXPECT_EQ(dump(kSyl), "syl: |||||");
    EXPECT_EQ(plxNextSync(&pi, n, kSyl), b);
    EXPECT_EQ(plxNextSync(&pi, n, kPhr), b);
}

// Without the time chain the nearest member comes from a search through
// the streams; of several candidates the latest (backward) wins.
TEST_F(MultiStream, NearestMemberRacesItsCandidates) {
    // phr holds b and then a, tone shares b, and syl shares a and goes on to x. From x, tone's
    // node b can thus be reached only by going back along syl to a and then along phr.
    void* b = plxInsertSync(&pi, kPhr, first(), last());
    ASSERT_EQ(plxProject(&pi, b, kTone), 1);
    void* a = plxInsertSync(&pi, kPhr, b, last());
    ASSERT_EQ(plxProject(&pi, a, kSyl), 1);
    void* x = plxInsertSync(&pi, kSyl, a, last());
    ASSERT_EQ(dump(kTone), "tone: |||");
    ASSERT_EQ(dump(kSyl), "syl: ||||");
    // Going back from x, first is in tone too, but b is later and wins. A node that is already a
    // member is its own answer, as b is for tone, and Ms has just its end nodes to offer.
    EXPECT_EQ(plxNearestMember(&pi, x, kTone, true), b);
    EXPECT_EQ(plxNearestMember(&pi, x, kTone, false), last());
    EXPECT_EQ(plxNearestMember(&pi, a, kTone, true), b);
    EXPECT_EQ(plxNearestMember(&pi, b, kTone, true), b);
    EXPECT_EQ(plxNearestMember(&pi, x, kMs, true), first());
    // By streams: b lies before x through a.
    EXPECT_EQ(plxPrecedes(&pi, b, x), 1);
    EXPECT_EQ(plxPrecedes(&pi, x, b), 0);
}

TEST_F(MultiStream, ResolveCodes) {
    void* x = syncAtEnd(kMs);
    token(kMs, first(), x, 40);
    token(kMs, x, last(), 60);
    // rest is the offset plxResolve leaves in the cursor. With tokens 40 and 60, an offset of 150
    // from first passes both and has 50 left, code 1. -70 from last passes the 60 and stops inside
    // the 40 with -10 left, code 2. 40 from first ends exactly on x, code 4 with nothing left.
    struct Case {
        bool fromFirst;
        int32_t offset;
        int code;
        int32_t rest;
    } cases[] = {
        {true, 150, 1, 50}, {false, -200, 1, -100},  // off an end
        {true, 30, 2, 30},  {false, -70, 2, -10},    // inside a token
        {true, 40, 4, 0},   {false, -60, 4, 0},      // on the node between
        {true, 0, 4, 0},                             // the first node
    };
    for (const Case& c : cases) {
        StreamCursor cur = cursor(c.fromFirst ? first() : last(), kMs, c.offset);
        EXPECT_EQ(plxResolve(&pi, &cur), c.code) << c.offset;
        EXPECT_EQ(cur.offset, c.rest) << c.offset;
    }
    StreamCursor onX = cursor(first(), kMs, 40);
    plxResolve(&pi, &onX);
    EXPECT_EQ(onX.node, x);
}

TEST_F(MultiStream, ZeroRunResolvesWithCodeThreeAndSnapsToItsEnds) {
    void* a = syncAtEnd(kMs);
    void* b = syncAtEnd(kMs);
    token(kMs, first(), a, 0);
    token(kMs, a, b, 0);
    token(kMs, b, last(), 50);
    EXPECT_EQ(dump(kMs), "Ms: |0|0|50|");
    // Tokens of length 0 put first, a and b at the same moment, so offset 0 from first fits three
    // nodes. That is code 3, and the snap direction decides between them: Backward takes the start
    // of the run, Forward its end, b.
    StreamCursor c = cursor(first(), kMs, 0);
    EXPECT_EQ(plxResolve(&pi, &c), 3);

    StreamCursor back = cursor(first(), kMs, 0);
    ASSERT_EQ(plxResolveAtNode(&pi, &back, PlxSnap::Backward), 1);
    EXPECT_EQ(back.node, first());
    StreamCursor fwd = cursor(first(), kMs, 0);
    ASSERT_EQ(plxResolveAtNode(&pi, &fwd, PlxSnap::Forward), 1);
    EXPECT_EQ(fwd.node, b);
    EXPECT_EQ(fwd.flags, PLX_CURSOR_RESOLVED);
    EXPECT_EQ(plxZeroSpan(&pi, a, kMs), 1);
    EXPECT_EQ(plxZeroSpan(&pi, a, kSyl), 1);
}

TEST_F(MultiStream, ResolveVariantsOnAPositionInsideAToken) {
    token(kMs, first(), last(), 100);
    StreamCursor reading = cursor(first(), kMs, 30);
    ASSERT_EQ(plxResolveForReading(&pi, &reading, PlxSnap::Forward), 1);
    EXPECT_EQ(reading.flags, PLX_CURSOR_RELATIVE);
    EXPECT_EQ(dump(kMs), "Ms: |100|");
    StreamCursor atNode = cursor(first(), kMs, 30);
    EXPECT_EQ(plxResolveAtNode(&pi, &atNode, PlxSnap::None), 0);
    StreamCursor offEnd = cursor(first(), kMs, 130);
    EXPECT_EQ(plxResolveForTesting(&pi, &offEnd), 0);
    // Stepping over moves the cursor to the far end of the token and rewrites the offset so that
    // it names the same place: 30 - 100 = -70 from last.
    StreamCursor step = cursor(first(), kMs, 30);
    ASSERT_EQ(plxResolveStepOver(&pi, &step, true), 1);
    EXPECT_EQ(step.node, last());
    EXPECT_EQ(step.offset, -70);

    StreamCursor insertion = cursor(first(), kMs, 30);
    // Insertion needs a node to work at, so it splits the token and leaves the cursor on the new
    // node. It has to come after the checks above, which rely on the 100 token being whole.
    ASSERT_EQ(plxResolveForInsertion(&pi, &insertion, PlxSnap::None), 1);
    EXPECT_EQ(dump(kMs), "Ms: |30|70|");
    EXPECT_EQ(insertion.flags, PLX_CURSOR_RESOLVED);
    EXPECT_EQ(plxPrevSync(&pi, insertion.node, kMs), first());
    // A resolved cursor is left alone.
    insertion.offset = 5;
    ASSERT_EQ(plxResolveForInsertion(&pi, &insertion, PlxSnap::None), 1);
    EXPECT_EQ(dump(kMs), "Ms: |30|70|");
}

// Each variant over the four codes, on Ms: |0|0|40|60| with the cursor
// set up to give the code.
TEST_F(MultiStream, ResolveVariantsByCode) {
    void* z1 = syncAtEnd(kMs);
    void* z2 = syncAtEnd(kMs);
    void* x = syncAtEnd(kMs);
    token(kMs, first(), z1, 0);
    token(kMs, z1, z2, 0);
    token(kMs, z2, x, 40);
    token(kMs, x, last(), 60);
    ASSERT_EQ(dump(kMs), "Ms: |0|0|40|60|");
    enum Outcome { Fail, Relative, Resolved };
    struct Setup {
        void* node;
        int32_t offset;
    };
    // Indexed by the code plxResolve gives. first + 500 runs off the total of 100, z2 + 10 is
    // inside the 40, first + 0 is on the zero run, and first + 40 passes 0, 0 and 40 to land on x.
    const Setup byCode[5] = {{nullptr, 0}, {first(), 500}, {z2, 10}, {first(), 0}, {first(), 40}};
    using Variant = int (*)(ProgramInstance*, StreamCursor*);
    struct Row {
        const char* name;
        Variant resolve;
        Outcome outcome[5];  // by code; 0 is a cursor without a node
    } rows[] = {
        {"reading",
         [](ProgramInstance* p, StreamCursor* c) { return plxResolveForReading(p, c, PlxSnap::Forward); },
         {Fail, Fail, Relative, Resolved, Resolved}},
        {"testing", plxResolveForTesting, {Fail, Fail, Relative, Resolved, Resolved}},
        {"plain", plxResolvePlain, {Fail, Resolved, Resolved, Resolved, Resolved}},
        {"at node",
         [](ProgramInstance* p, StreamCursor* c) { return plxResolveAtNode(p, c, PlxSnap::None); },
         {Fail, Fail, Fail, Resolved, Resolved}},
        {"step over",
         [](ProgramInstance* p, StreamCursor* c) { return plxResolveStepOver(p, c, true); },
         {Fail, Fail, Relative, Resolved, Resolved}},
    };
    for (const Row& row : rows) {
        for (int code = 0; code <= 4; ++code) {
            StreamCursor c = cursor(byCode[code].node, kMs, byCode[code].offset);
            if (code > 0) {
                // plxResolve changes the cursor it is given, so the set-up is confirmed on a copy.
                // Code 0 is left out because its cursor has no node to start from.
                StreamCursor probe = c;
                ASSERT_EQ(plxResolve(&pi, &probe), code);
            }
            int ok = row.resolve(&pi, &c);
            Outcome got = ok == 0 ? Fail : (c.flags == PLX_CURSOR_RESOLVED ? Resolved : Relative);
            EXPECT_EQ(got, row.outcome[code]) << row.name << " code " << code;
        }
    }
    // None of the variants in the table may split a token, not even plain, which resolves a
    // position inside one.
    EXPECT_EQ(dump(kMs), "Ms: |0|0|40|60|");
    // Insertion splits at code 2 and snaps a code-3 run back to its start.
    StreamCursor snap = cursor(first(), kMs, 0);
    ASSERT_EQ(plxResolveForInsertion(&pi, &snap, PlxSnap::Backward), 1);
    EXPECT_EQ(snap.node, first());
    StreamCursor inside = cursor(z2, kMs, 10);
    ASSERT_EQ(plxResolveForInsertion(&pi, &inside, PlxSnap::Forward), 1);
    EXPECT_EQ(dump(kMs), "Ms: |0|0|10|30|60|");
    StreamCursor off = cursor(first(), kMs, 500);
    ASSERT_EQ(plxResolveForInsertion(&pi, &off, PlxSnap::None), 1);
    EXPECT_EQ(off.node, last());
}

TEST_F(MultiStream, SpanLength) {
    void* x = syncAtEnd(kMs);
    token(kMs, first(), x, 40);
    token(kMs, x, last(), 60);
    // The sign follows the direction, so swapped ends give -100. Relative ends count with their
    // offsets: from 10 to the end is 90, and from 10 to 25 inside the 40 token is 15.
    StreamCursor a{first(), kMs, 0, PLX_CURSOR_RESOLVED};
    StreamCursor b{last(), kMs, 0, PLX_CURSOR_RESOLVED};
    EXPECT_EQ(plxSpanLength(&pi, &a, &b, kMs, false), 100);
    EXPECT_EQ(plxSpanLength(&pi, &b, &a, kMs, false), -100);
    StreamCursor inside{first(), kMs, 10, PLX_CURSOR_RELATIVE};
    EXPECT_EQ(plxSpanLength(&pi, &inside, &b, kMs, false), 90);
    StreamCursor later{first(), kMs, 25, PLX_CURSOR_RELATIVE};
    EXPECT_EQ(plxSpanLength(&pi, &inside, &later, kMs, false), 15);
    // No token passed and nothing measured.
    EXPECT_EQ(plxSpanLength(&pi, &a, &b, kSyl, false), PLX_UNDEFINED_LONG);
    // A node of another stream that is not at a zero span of Ms.
    void* s = plxInsertSync(&pi, kSyl, first(), last());
    ASSERT_EQ(plxProject(&pi, s, kPhr), 1);
    StreamCursor foreign{s, kPhr, 0, PLX_CURSOR_RESOLVED};
    token(kSyl, first(), s, 1);
    EXPECT_EQ(plxSpanLength(&pi, &foreign, &b, kSyl, true), PLX_UNDEFINED_LONG);
}

TEST_F(MultiStream, PrecedenceWithoutInterestModeNeverTouchesTheCache) {
    void* a = syncAtEnd(kSyl);
    void* b = syncAtEnd(kSyl);
    EXPECT_EQ(plxPrecedes(&pi, a, b), 1);
    EXPECT_EQ(plxPrecedes(&pi, b, a), 0);
    EXPECT_EQ(plxPrecedes(&pi, first(), b), 1);
    EXPECT_EQ(plxPrecedes(&pi, a, a), 0);
    // After four order questions both entries still hold -1, so no answer was stored.
    EXPECT_EQ(pi.control->orderCache[0], -1);
    EXPECT_EQ(pi.control->orderCache[1], -1);
}

TEST_F(MultiStream, NodeNumbersCountThroughThePool) {
    // Allocation order, counted down from the top of the chunk.
    void* third = syncAtEnd(kSyl);
    EXPECT_EQ(plxNodeNumber(&pi, first()), 0);
    EXPECT_GT(plxNodeNumber(&pi, last()), 0);
    EXPECT_GT(plxNodeNumber(&pi, third), plxNodeNumber(&pi, last()));
    // Null and an address outside the pool give -1, because 0 is already the number of first.
    EXPECT_EQ(plxNodeNumber(&pi, nullptr), -1);
    int local = 0;
    EXPECT_EQ(plxNodeNumber(&pi, &local), -1);
}

// Interest mode with its time chain, floating marks and checks.
struct InterestMode : MultiStream {
    void SetUp() override {
        // The base set-up runs first so that it cannot overwrite the flag.
        MultiStream::SetUp();
        pi.interp->interestMode = 1;
    }
};

TEST_F(InterestMode, NodesGoIntoTheTimeChainAfterTheirPredecessor) {
    void* a = syncAtEnd(kSyl);
    EXPECT_EQ(plxTimeNext(&pi, first()), a);
    EXPECT_EQ(plxTimeNext(&pi, a), last());
    // phr has no node between first and last: a lies in its gap, so the
    // new node can only be placed after first with a floating.
    void* b = plxInsertSync(&pi, kPhr, first(), last());
    ASSERT_NE(b, nullptr);
    // b goes right behind first and so ahead of a, although no stream holds both to fix their
    // order. The mark goes to a, the node that was already there, not to the new one.
    EXPECT_EQ(plxTimeNext(&pi, first()), b);
    EXPECT_EQ(plxIsFloating(a), 1);
    EXPECT_EQ(plxIsFloating(b), 0);
}

TEST_F(InterestMode, StaleInterestOnlyNodeFailsTheInsertionCheck) {
    // While both flags are set, x lies in flagged streams only and counts as interest-only.
    // Clearing them leaves x in place, so the next insertion meets a node whose streams no longer
    // carry the flag.
    plxSetInterestFlag(&pi, kPhr, true);
    plxSetInterestFlag(&pi, kTone, true);
    void* x = plxInsertSync(&pi, kPhr, first(), last());
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(plxProject(&pi, x, kTone), 1);
    EXPECT_EQ(plxIsInterestOnly(x), 1);
    plxSetInterestFlag(&pi, kPhr, false);
    plxSetInterestFlag(&pi, kTone, false);

    // A refused insertion must leave no trace in syl, in the time chain or in the marks. With the
    // checks off, the same call succeeds, puts the new node right after first and marks x.
    EXPECT_EQ(plxInsertSync(&pi, kSyl, first(), last()), nullptr);
    EXPECT_EQ(dump(kSyl), "syl: ||");
    EXPECT_EQ(plxTimeNext(&pi, first()), x);
    EXPECT_EQ(plxIsFloating(x), 0);

    pi.interp->consistencyChecks = 0;
    void* n = plxInsertSync(&pi, kSyl, first(), last());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(plxIsFloating(x), 1);
    EXPECT_EQ(plxTimeNext(&pi, first()), n);
}

// X in inp, phr and tone; Q after it in time in syl and Ms only. When Q
// leaves phr, X shares nothing with Q and is the node to float; the check
// refuses X while checks are on.
TEST_F(InterestMode, RenewalAfterADeletionMarksOnlyWhatTheChecksAllow) {
    for (int checks : {1, 0}) {
        ASSERT_EQ(plxResetStreamsAll(&pi, 0), 1);
        pi.interp->consistencyChecks = checks;
        void* x = plxInsertSync(&pi, kPhr, first(), last());
        ASSERT_EQ(plxProject(&pi, x, kTone), 1);
        ASSERT_EQ(plxProject(&pi, x, kInp), 1);
        void* q = plxInsertSync(&pi, kPhr, x, last());
        ASSERT_EQ(plxTimeNext(&pi, x), q);
        ASSERT_EQ(plxProject(&pi, q, kSyl), 1);
        ASSERT_EQ(plxProject(&pi, q, kMs), 1);
        ASSERT_EQ(plxIsFloating(x) + plxIsFloating(q), 0);
        // q leaves phr but lives on in syl and Ms, so it keeps its place in time while losing the
        // one stream it shared with x.
        ASSERT_EQ(plxDeleteBetween(&pi, kPhr, x, last()), 1);
        EXPECT_EQ(plxIsMember(&pi, q, kPhr), 0);
        EXPECT_EQ(plxIsFloating(x), checks == 0 ? 1 : 0) << "checks " << checks;
        EXPECT_EQ(plxIsFloating(q), 0);
    }
}

TEST_F(InterestMode, FreedNodesLeaveTheTimeChain) {
    void* a = syncAtEnd(kSyl);
    syncAtEnd(kSyl);
    // Both nodes were in syl alone, so this frees them. The chain has to close in both directions,
    // or it would still lead to freed nodes.
    ASSERT_EQ(plxDeleteBetween(&pi, kSyl, first(), last()), 1);
    EXPECT_EQ(plxTimeNext(&pi, first()), last());
    EXPECT_EQ(plxTimePrev(last()), first());
    void* b = syncAtEnd(kSyl);
    EXPECT_EQ(plxTimeNext(&pi, first()), b);
    (void)a;
}

TEST_F(InterestMode, InterestListKeepsEachStreamOnce) {
    auto* interest = static_cast<PlxInterest*>(pi.control->interestList);
    plxAddInterestStream(&pi, kSyl);
    plxAddInterestStream(&pi, kPhr);
    plxAddInterestStream(&pi, kSyl);
    EXPECT_EQ(interest->list[0], kSyl);
    EXPECT_EQ(interest->list[1], kPhr);
    EXPECT_EQ(interest->list[2], PLX_LIST_END);
    // Each stream number is offered once more, including the two already listed. The list ends up
    // one entry short of kStreams, so one number is not taken in.
    for (int s = 0; s < fixture::kStreams; ++s) plxAddInterestStream(&pi, s);
    int n = 0;
    while (interest->list[n] != PLX_LIST_END) ++n;
    EXPECT_EQ(n, fixture::kStreams - 1);
    plxClearInterestList(&pi);
    EXPECT_EQ(interest->list[0], PLX_LIST_END);
}

}  // namespace
