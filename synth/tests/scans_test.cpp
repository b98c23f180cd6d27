// Stream selection, scan moves with their boundary rules, retry points,
// matching along the scan stream and the loop operations.
#include "synth/runtime/scans.h"

#include "synth/runtime/cursors.h"
#include "synth/runtime/loops.h"
#include "synth/runtime/ruletests.h"
#include "synth/runtime/valuestack.h"
#include "synth/tests/streamfixture.h"
#include "synth/tests/typedslots.h"

using namespace plx;

namespace {

using fixture::kInp;
using fixture::kSyl;
using fixture::kTone;
using fixture::kWord;

using slots::pointer;

TypedSlot shortSlot(int16_t v) {
    TypedSlot s{};
    s.tag = PLX_TAG_SHORT;
    s.value.i16 = v;
    return s;
}

// syl: first -10- a -20- b -30- last; b is also a word node.
struct Scans : fixture::Structure {
    void* a = nullptr;
    void* b = nullptr;
    void SetUp() override {
        fixture::Structure::SetUp();
        a = syncAtEnd(kSyl);
        b = syncAtEnd(kSyl);
        token(kSyl, first(), a, 10);
        token(kSyl, a, b, 20);
        token(kSyl, b, last(), 30);
        ASSERT_EQ(plxProject(&pi, b, kWord), 1);
    }
    void leftAt(void* node, int stream) { pi.leftCursor = StreamCursor{node, static_cast<uint8_t>(stream), 0, 1}; }
    ScanPosition& scan() { return pi.interp->scan; }
    void select(std::initializer_list<uint8_t> streams) {
        std::vector<uint8_t> list(streams);
        EXPECT_EQ(plxSelectStreams(&pi, static_cast<int>(list.size()), list.data()), static_cast<int>(list.size()));
    }
};

TEST_F(Scans, SelectionFillsTheListAndThePositionMap) {
    select({kSyl, kWord});
    EXPECT_EQ(pi.interp->selectedCount, 2);
    EXPECT_EQ(pi.selectedStreams[0], kSyl);
    EXPECT_EQ(pi.selectedStreams[1], kWord);
    EXPECT_EQ(pi.streamPositions[kWord], 1);
    EXPECT_EQ(pi.streamPositions[kInp], fixture::kStreams);  // not selected
    const uint8_t bad[] = {kSyl, 99};
    EXPECT_THROW(plxSelectStreams(&pi, 2, bad), PlxRaised);
    EXPECT_THROW(plxSelectStreams(&pi, 40, bad), PlxRaised);
    pi.interp->abortFlag = 0;
}

TEST_F(Scans, AScanStartsOnlyAtANodeOfItsStream) {
    leftAt(b, kSyl);
    EXPECT_EQ(plxScanBackward(&pi, kInp), 1);  // b is no inp node
    EXPECT_EQ(plxScanBackward(&pi, kSyl), 0);
    EXPECT_EQ(scan().node, b);
    EXPECT_EQ(scan().direction, 0);
    EXPECT_EQ(scan().firstStep, 1);
    EXPECT_EQ(plxScanForwardStrict(&pi, kSyl), 0);
    EXPECT_EQ(scan().direction, 1);
    EXPECT_EQ(scan().firstStep, 0);
    // A cursor inside a token is no node; a null cursor node neither.
    pi.leftCursor = StreamCursor{first(), kSyl, 5, PLX_CURSOR_RELATIVE};
    EXPECT_EQ(plxScanForward(&pi, kSyl), 1);
    pi.leftCursor = StreamCursor{nullptr, kSyl, 0, 1};
    EXPECT_EQ(plxScanForward(&pi, kSyl), 1);
}

TEST_F(Scans, StepRefusesTokensAdvanceCrossesOne) {
    void* c = plxInsertSync(&pi, kSyl, a, tokenAfter(a, kSyl));  // a and c adjacent
    leftAt(first(), kSyl);
    ASSERT_EQ(plxScanForward(&pi, kSyl), 0);
    EXPECT_EQ(plxScanStep(&pi), 1);  // a token is next
    EXPECT_EQ(plxScanAdvance(&pi), 0);
    EXPECT_EQ(scan().node, a);
    EXPECT_EQ(plxScanStep(&pi), 0);
    EXPECT_EQ(scan().node, c);
    EXPECT_EQ(plxScanAdvance(&pi), 0);
    EXPECT_EQ(scan().node, b);
    EXPECT_EQ(plxScanAdvance(&pi), 0);
    EXPECT_EQ(plxScanAdvance(&pi), 1);  // nothing beyond the last node
    EXPECT_EQ(scan().node, last());
    // Backward from b: across the token to c, then the sync step to a.
    leftAt(b, kSyl);
    ASSERT_EQ(plxScanBackward(&pi, kSyl), 0);
    EXPECT_EQ(plxScanAdvance(&pi), 0);
    EXPECT_EQ(scan().node, c);
    EXPECT_EQ(plxScanAdvance(&pi), 0);
    EXPECT_EQ(scan().node, first());
}

TEST_F(Scans, ASelectedStreamStopsTheScanUnlessItMayBeCrossed) {
    select({kSyl, kWord});
    leftAt(first(), kSyl);
    ASSERT_EQ(plxScanForward(&pi, kSyl), 0);
    EXPECT_EQ(plxScanAdvance(&pi), 0);  // first is a word node, but the first step is free
    EXPECT_EQ(plxScanAdvance(&pi), 0);
    EXPECT_EQ(scan().node, b);
    EXPECT_EQ(plxScanAdvance(&pi), 1);  // b is a word node
    EXPECT_EQ(scan().node, b);
    // A crossing flag lets the scan leave once.
    pi.crossingFlags[pi.streamPositions[kWord]] = 1;
    EXPECT_EQ(plxScanAdvance(&pi), 0);
    EXPECT_EQ(scan().node, last());
    EXPECT_EQ(pi.crossingFlags[1], 0);
    // The strict scan applies the rules to its first move.
    leftAt(b, kSyl);
    ASSERT_EQ(plxScanForwardStrict(&pi, kSyl), 0);
    EXPECT_EQ(plxScanAdvance(&pi), 1);
    // Without the selection the scan runs free.
    select({});
    ASSERT_EQ(plxScanForwardStrict(&pi, kSyl), 0);
    EXPECT_EQ(plxScanAdvance(&pi), 0);
}

TEST_F(Scans, BoundaryMarksStopScansOfOtherStreams) {
    select({kSyl, kTone});
    leftAt(a, kSyl);
    plxSetBoundary(&pi, kTone);
    leftAt(first(), kSyl);
    ASSERT_EQ(plxScanForward(&pi, kSyl), 0);
    EXPECT_EQ(plxScanAdvance(&pi), 0);
    EXPECT_EQ(scan().node, a);
    EXPECT_EQ(plxScanAdvance(&pi), 1);
    // A mark in the scan stream itself does not stop it.
    leftAt(a, kSyl);
    plxClearBoundary(&pi, kTone);
    plxSetBoundary(&pi, kSyl);
    ASSERT_EQ(plxScanForwardStrict(&pi, kSyl), 0);
    EXPECT_EQ(plxScanAdvance(&pi), 0);
    EXPECT_EQ(scan().node, b);
    // The mark does not disturb the links.
    EXPECT_EQ(plxIsMember(&pi, a, kSyl), 1);
    EXPECT_EQ(dump(kSyl), "syl: |10|20|30|");
    pi.leftCursor.node = nullptr;
    EXPECT_THROW(plxSetBoundary(&pi, kSyl), PlxRaised);
    pi.interp->abortFlag = 0;
}

TEST_F(Scans, ScanToCursorAndToSync) {
    leftAt(first(), kSyl);
    ASSERT_EQ(plxScanForward(&pi, kSyl), 0);
    leftAt(a, kSyl);
    EXPECT_EQ(plxScanToCursor(&pi), 1);  // a token lies between
    void* c = plxInsertSync(&pi, kSyl, first(), tokenAfter(first(), kSyl));
    leftAt(c, kSyl);
    EXPECT_EQ(plxScanToCursor(&pi), 0);
    EXPECT_EQ(scan().node, c);

    // From a: the adjacent syncs d and b2 follow; b2 is a tone node.
    void* d = plxInsertSync(&pi, kSyl, a, tokenAfter(a, kSyl));
    void* e = plxInsertSync(&pi, kSyl, d, tokenAfter(d, kSyl));
    ASSERT_EQ(plxProject(&pi, e, kTone), 1);
    select({kSyl, kTone});
    pi.interp->scan = ScanPosition{a, kSyl, 1, 1, 0};
    const uint8_t tone[] = {kTone};
    plxPushAlternative(&pi, 1);
    EXPECT_EQ(plxScanToSync(&pi, 7, 1, tone), 0);
    EXPECT_EQ(scan().node, e);
    EXPECT_EQ(pi.crossingFlags[pi.streamPositions[kTone]], 1);
    // The retry moves on across the adjacent sync... none is next: a token.
    EXPECT_EQ(plxBacktrack(&pi, 0), 1);
    EXPECT_EQ(scan().node, e);
    // Already at a node of every listed stream: no move.
    pi.interp->scan = ScanPosition{d, kSyl, 1, 0, 0};
    const uint8_t syl[] = {kSyl};
    EXPECT_EQ(plxScanToSync(&pi, 8, 1, syl), 0);
    EXPECT_EQ(scan().node, d);
    EXPECT_EQ(plxBacktrack(&pi, 0), 8);  // retried from e
    EXPECT_EQ(scan().node, e);
    pi.interp->scan = ScanPosition{b, kSyl, 1, 0, 0};
    EXPECT_EQ(plxScanToSync(&pi, 8, 1, tone), 1);  // runs into a token
}

TEST_F(Scans, SkipAlternativesWithAScanRestoreIt) {
    pi.interp->scan = ScanPosition{a, kSyl, 1, 0, 0};
    plxPushAlternative(&pi, 1);
    plxPushSkipAlternativeScan(&pi, 5);
    pi.interp->scan.node = b;
    EXPECT_EQ(plxBacktrack(&pi, 0), 5);
    EXPECT_EQ(scan().node, a);
    plxPushSkipAlternativeScan(&pi, 6);
    pi.interp->scan.node = b;
    EXPECT_EQ(plxBacktrack(&pi, 1), 1);  // skipped past its barrier
    EXPECT_EQ(scan().node, a);
}

TEST_F(Scans, BindScanNodePushesARetryAndTrails) {
    void* c = plxInsertSync(&pi, kSyl, a, tokenAfter(a, kSyl));
    TypedSlot var = pointer(nullptr);
    pi.interp->trailFlag = 1;
    pi.interp->scan = ScanPosition{a, kSyl, 1, 0, 0};
    plxPushAlternative(&pi, 1);
    plxBindScanNode(&pi, 5, &var);
    EXPECT_EQ(var.value.ptr, a);
    EXPECT_EQ(plxBacktrack(&pi, 0), 5);  // retried from the adjacent node
    EXPECT_EQ(scan().node, c);
    EXPECT_EQ(var.value.ptr, a);
    EXPECT_EQ(plxBacktrack(&pi, 0), 1);
    EXPECT_EQ(var.value.ptr, nullptr);  // the trail below undid the binding
}

TEST_F(Scans, FetchAndTestTheTokensNextToTheScan) {
    alignas(TypedSlot) unsigned char buffer[plxRecordSlotSize(2)] = {};
    auto* rec = reinterpret_cast<TypedSlot*>(buffer);
    rec->tag = kSyl;
    rec->field = 0;
    pi.interp->scan = ScanPosition{b, kSyl, 1, 0, 0};
    EXPECT_EQ(plxFetchScanToken(&pi, rec), 0);  // the token before b
    int16_t key;
    std::memcpy(&key, plxSlotRecord(rec), 2);
    EXPECT_EQ(key, 20);
    EXPECT_EQ(rec->field, -1);
    pi.interp->scan.node = first();
    EXPECT_EQ(plxFetchScanToken(&pi, rec), 1);
    rec->tag = kInp;  // a record of another stream
    EXPECT_THROW(plxFetchScanToken(&pi, rec), PlxRaised);
    pi.interp->abortFlag = 0;

    void* k = syncAtEnd(kInp);
    symbol(kInp, first(), k, 2);  // "k", class con
    symbol(kInp, k, last(), 1);   // "a"
    pi.interp->scan = ScanPosition{first(), kInp, 1, 0, 0};
    EXPECT_EQ(plxTestNextField(&pi, kInp, 0, 2), 0);
    EXPECT_EQ(plxTestNextField(&pi, kInp, 0, 1), 1);
    EXPECT_EQ(plxTestNextField(&pi, kInp, 1, 2), 0);  // class con
    pi.interp->scan.node = last();
    EXPECT_EQ(plxTestNextField(&pi, kInp, 0, 2), 1);
}

TEST_F(Scans, MatchingAlongTheScanStream) {
    // inp: first -k- n1 n2 -a- last (n1 and n2 adjacent).
    void* n1 = syncAtEnd(kInp);
    symbol(kInp, first(), n1, 2);
    void* n2 = syncAtEnd(kInp);
    symbol(kInp, n2, last(), 1);
    const uint8_t ka[] = {2, 1};
    const uint8_t ki[] = {2, 3};
    leftAt(first(), kInp);
    struct Row {
        const uint8_t* symbols;
        int length;
        int result;
        void* end;
    };
    const Row rows[] = {{ka, 2, 0, last()}, {ki, 2, 1, n2}, {ka, 1, 0, n1}, {ka, 0, 0, first()}};
    for (const Row& r : rows) {
        ASSERT_EQ(plxScanForward(&pi, kInp), 0);
        EXPECT_EQ(plxMatchSequence(&pi, kInp, r.length, r.symbols), r.result) << r.length;
        EXPECT_EQ(scan().node, r.end);
    }
    // A selected word node between the tokens refuses the crossing.
    ASSERT_EQ(plxProject(&pi, n2, kWord), 1);
    select({kInp, kWord});
    ASSERT_EQ(plxScanForward(&pi, kInp), 0);
    EXPECT_EQ(plxMatchSequence(&pi, kInp, 2, ka), 1);

    // Numbers: 2-byte big-endian sign-magnitude against int16 keys.
    select({});
    leftAt(first(), kSyl);
    const uint8_t good[] = {0x00, 10, 0x00, 20, 0x00, 30};
    const uint8_t negative[] = {0x00, 10, 0x80, 20};
    ASSERT_EQ(plxScanForward(&pi, kSyl), 0);
    EXPECT_EQ(plxMatchNumbers(&pi, kSyl, 3, good), 0);
    ASSERT_EQ(plxScanForward(&pi, kSyl), 0);
    EXPECT_EQ(plxMatchNumbers(&pi, kSyl, 2, negative), 1);
    void* m = plxInsertSync(&pi, kSyl, first(), tokenAfter(first(), kSyl));
    token(kSyl, first(), m, -20);
    ASSERT_EQ(plxScanForward(&pi, kSyl), 0);
    EXPECT_EQ(plxMatchNumbers(&pi, kSyl, 1, negative + 2), 0);
}

// syl: first -10- a -20- b -30- last, walked by the token loops.
TEST_F(Scans, TokenLoopsVisitTheNodesAfterEachToken) {
    TypedSlot var = pointer(first());
    TypedSlot end = pointer(last());
    TypedSlot none = pointer(nullptr);
    std::vector<void*> seen;
    auto run = [&](auto step) {
        seen.clear();
        var.value.ptr = first();
        for (int r = step(); r == PLX_LOOP_CONTINUE && seen.size() < 10; r = step()) {
            EXPECT_EQ(pi.pendingAlternative, 9);
            EXPECT_EQ(pi.interp->trailFlag, 1);
            seen.push_back(var.value.ptr);
        }
    };
    run([&] { return plxForNextToken(&pi, 2, 3, 9, kSyl, &var, &end); });
    EXPECT_EQ(seen, (std::vector<void*>{a, b}));
    run([&] { return plxForNextToken(&pi, 2, 3, 9, kSyl, &var, &none); });
    EXPECT_EQ(seen, (std::vector<void*>{a, b, last()}));
    run([&] { return plxForNextTokenBounded(&pi, 2, 3, 9, kSyl, &var, &end); });
    EXPECT_EQ(seen, (std::vector<void*>{a, b}));
    run([&] { return plxForNextTokenAny(&pi, 2, 3, 9, kSyl, &var); });
    EXPECT_EQ(seen, (std::vector<void*>{a, b}));
    EXPECT_EQ(pi.interp->currentStatement, 2);
    EXPECT_EQ(pi.interp->loopStatement, 3);

    // The bounded loop passes two sync nodes in a row (the variable takes
    // the later one) and stops a token before its end.
    void* c = plxInsertSync(&pi, kSyl, a, tokenAfter(a, kSyl));
    TypedSlot toB = pointer(b);
    run([&] { return plxForNextTokenBounded(&pi, 2, 3, 9, kSyl, &var, &toB); });
    EXPECT_EQ(seen, (std::vector<void*>{c}));
    // A loop whose variable is null or not in the stream is not set up.
    var.value.ptr = nullptr;
    EXPECT_EQ(plxForNextTokenAny(&pi, 2, 3, 9, kSyl, &var), 1);
    var.value.ptr = a;
    EXPECT_EQ(plxForNextToken(&pi, 2, 3, 9, kInp, &var, &end), 1);
    EXPECT_EQ(plxLoopScanSetup(&pi, 2, 3, kInp, &var), 0);
}

TEST_F(Scans, CountingLoops) {
    TypedSlot i = shortSlot(0), start = shortSlot(1), limit = shortSlot(3), step = shortSlot(1);
    EXPECT_EQ(plxForBegin(&pi, 4, 5, &i, &start), PLX_LOOP_CONTINUE);
    EXPECT_EQ(i.value.i16, 1);
    std::vector<int> values{i.value.i16};
    while (plxForStep(&pi, 4, 5, &i, &limit, &step) == PLX_LOOP_CONTINUE) values.push_back(i.value.i16);
    EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(pi.interp->currentStatement, 4);
    // Counting down.
    TypedSlot down = shortSlot(-2), low = shortSlot(-3);
    i.value.i16 = 0;
    values.clear();
    while (plxForStep(&pi, 4, 5, &i, &low, &down) == PLX_LOOP_CONTINUE) values.push_back(i.value.i16);
    EXPECT_EQ(values, (std::vector<int>{-2}));

    // The check: passed limits make the current statement pending.
    pi.interp->currentStatement = 6;
    i.value.i16 = 4;
    EXPECT_EQ(plxForCheck(&pi, &i, &limit, &step), PLX_LOOP_CONTINUE);
    EXPECT_EQ(pi.pendingAlternative, 6);
    pi.pendingAlternative = 0;
    i.value.i16 = 3;
    EXPECT_EQ(plxForCheck(&pi, &i, &limit, &step), 0);
    EXPECT_EQ(plxForCheck(&pi, &i, &limit, &down), 0);
    i.value.i16 = 2;
    EXPECT_EQ(plxForCheck(&pi, &i, &limit, &down), PLX_LOOP_CONTINUE);
    pi.pendingAlternative = 0;

    TypedSlot x = shortSlot(7), y = shortSlot(7), z = shortSlot(8);
    EXPECT_EQ(plxLoopWhileEqual(&pi, &x, &y), PLX_LOOP_CONTINUE);
    EXPECT_EQ(pi.pendingAlternative, 6);
    pi.pendingAlternative = 0;
    EXPECT_EQ(plxLoopWhileEqual(&pi, &x, &z), 0);
    EXPECT_EQ(pi.pendingAlternative, 0);
    EXPECT_EQ(plxLoopRepeat(&pi, 11, 12), PLX_LOOP_CONTINUE);
    EXPECT_EQ(pi.interp->loopStatement, 12);
}

TEST_F(Scans, ForBeginCutsTheStatementsChoicePoints) {
    TypedSlot i = shortSlot(0), start = shortSlot(5);
    plxPushAlternative(&pi, 3);
    EXPECT_EQ(plxForBegin(&pi, 4, 5, &i, &start), PLX_LOOP_CONTINUE);
    EXPECT_EQ(plxBacktrack(&pi, 0), -1);
    EXPECT_EQ(i.value.i16, 5);
}

}  // namespace
