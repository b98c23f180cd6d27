// Cursor operations, marks and links, and the edits over the span between
// the cursors.
#include "synth/runtime/edits.h"

#include "synth/runtime/cursors.h"
#include "synth/runtime/lexicon.h"
#include "synth/tests/streamfixture.h"
#include "synth/tests/typedslots.h"

using namespace plx;

namespace {

using fixture::kInp;
using fixture::kMs;
using fixture::kSyl;
using fixture::kTone;
using fixture::kWord;

// These are signed bytes read as unsigned: 256 - 51 = 205.
constexpr int kBoth = 205;      // -51 as the generated code passes it
constexpr int kBackward = 206;  // -50
constexpr int kForward = 207;   // -49

using slots::pointer;
TypedSlot shortSlot(int16_t v) { return slots::shortValue(v); }
TypedSlot longSlot(int32_t v) { return slots::longValue(v); }

// Adds ready pointer slots for the two outer nodes to the stream structure, and a helper that
// fills a stream with tokens.
struct Edits : fixture::Structure {
    TypedSlot firstVar, lastVar;
    void SetUp() override {
        fixture::Structure::SetUp();
        // The slots copy node pointers, so the base SetUp must have built the structure first.
        firstVar = pointer(first());
        lastVar = pointer(last());
    }
    void cursorsAt(void* l, void* r) {
        TypedSlot a = pointer(l), b = pointer(r);
        plxSetCursors(&pi, &a, &b);
    }
    // Tokens of the given keys in s between first and last; returns the
    // nodes between them.
    std::vector<void*> fill(int s, std::initializer_list<int16_t> keys) {
        // n keys need n + 1 nodes: the two outer ones and n - 1 new sync nodes. For {10, 20, 30}
        // the result is first, two new nodes and last, and token i lies between nodes i and i + 1.
        std::vector<void*> nodes{first()};
        for (size_t i = 1; i < keys.size(); ++i) nodes.push_back(syncAtEnd(s));
        nodes.push_back(last());
        size_t i = 0;
        for (int16_t k : keys) {
            token(s, nodes[i], nodes[i + 1], k);
            ++i;
        }
        return nodes;
    }
};

TEST_F(Edits, EqualCursorsCompareEqualAndModeZeroEditsFail) {
    // With both cursors on one node the span is empty, and in mode 0 each of the five edits below
    // reports failure with 1.
    plxSetCursors(&pi, &firstVar, &firstVar);
    EXPECT_EQ(plxCompareCursors(&pi), 0);
    EXPECT_EQ(pi.interp->comparison, 0);
    const uint8_t k[] = {2};
    TypedSlot v = shortSlot(4);
    EXPECT_EQ(plxReplaceSpan(&pi, kInp, 1, k, 0), 1);
    EXPECT_EQ(plxDeleteSpan(&pi, kSyl, 0), 1);
    EXPECT_EQ(plxSetShortSpan(&pi, kSyl, 0, 3, 0), 1);
    EXPECT_EQ(plxInsertToken(&pi, kSyl, &v, 0), 1);
    EXPECT_EQ(plxScaleSpan(&pi, kSyl, &v, 0), 1);
    EXPECT_EQ(dump(kInp), "inp: ||");
    plxSetRightCursor(&pi, &lastVar);
    // The return value is only the status; the order of the cursors goes to interp->comparison,
    // which is now 1 as the right cursor lies after the left.
    EXPECT_EQ(plxCompareCursors(&pi), 0);
    EXPECT_EQ(pi.interp->comparison, 1);
    // A null left cursor cannot be compared, so here the status itself turns to 1.
    TypedSlot none = pointer(nullptr);
    plxSetLeftCursor(&pi, &none);
    EXPECT_EQ(plxCompareCursors(&pi), 1);
}

TEST_F(Edits, ReplacingWithSymbolsAndNumbers) {
    // Symbol codes of the input stream: the dump shows 2 as k, 1 as a and 3 as i.
    const uint8_t kai[] = {2, 1, 3};
    plxSetCursors(&pi, &firstVar, &lastVar);
    EXPECT_EQ(plxReplaceSpan(&pi, kInp, 3, kai, 0), 0);
    EXPECT_EQ(dump(kInp), "inp: |k|a|i|");  // three tokens, two new sync nodes
    // The cursors stay at the span's ends; replacing again starts afresh.
    EXPECT_EQ(pi.leftCursor.node, first());
    // Starts at the second code, so the single token is a. The sync nodes of the earlier three
    // tokens are gone from the stream as well.
    EXPECT_EQ(plxReplaceSpan(&pi, kInp, 1, kai + 1, 0), 0);
    EXPECT_EQ(dump(kInp), "inp: |a|");
    // A count of 0 is a valid replacement that leaves the span empty.
    EXPECT_EQ(plxReplaceSpan(&pi, kInp, 0, kai, 0), 0);
    EXPECT_EQ(dump(kInp), "inp: ||");
    // Two bytes per number, high byte first, with the top bit as the sign and the rest as the
    // magnitude: 80 02 is -2, and 7F FF is 32767.
    const uint8_t numbers[] = {0x00, 0x03, 0x80, 0x02, 0x7F, 0xFF};
    plxSetCursors(&pi, &firstVar, &lastVar);
    EXPECT_EQ(plxReplaceSpanNumbers(&pi, kSyl, 3, numbers, 0), 0);
    EXPECT_EQ(dump(kSyl), "syl: |3|-2|32767|");
}

TEST_F(Edits, ScalingSpansByTheirKeys) {
    struct Row {
        std::initializer_list<int16_t> keys;
        int32_t value;
        const char* result;
    };
    // The value is the wanted sum of the keys. 100 + 100 + 200 = 400 scaled to 200 halves each
    // key. Three keys of 1 scaled to 2 would each be 0.67 and round to 1, so the sum can miss the
    // target. Keys that sum to 0 stay as they are, and a negative target turns the signs.
    const Row rows[] = {{{100, 100, 200}, 200, "Ms: |50|50|100|"},
                        {{1, 1, 1}, 2, "Ms: |1|1|1|"},
                        {{0, 0}, 90, "Ms: |0|0|"},
                        {{30, 10}, -40, "Ms: |-30|-10|"}};
    for (const Row& r : rows) {
        // The rows share one stream, so each has to start from an empty one.
        plxResetStream(&pi, kMs);
        fill(kMs, r.keys);
        plxSetCursors(&pi, &firstVar, &lastVar);
        TypedSlot v = longSlot(r.value);
        EXPECT_EQ(plxScaleSpan(&pi, kMs, &v, 0), 0);
        EXPECT_EQ(dump(kMs), r.result) << r.value;
    }
    // A slot with a pointer tag holds no number to scale to, which raises instead of returning 1.
    TypedSlot symbolic{};
    symbolic.tag = PLX_TAG_POINTER;
    EXPECT_THROW(plxScaleSpan(&pi, kMs, &symbolic, 0), PlxRaised);
    // The abort flag is put back to 0 by hand after an expected raise, so that it does not outlast
    // the check.
    pi.interp->abortFlag = 0;
}

TEST_F(Edits, SpanLengthCountsRelativeOffsets) {
    fill(kSyl, {10, 20, 30});
    plxSetCursors(&pi, &firstVar, &lastVar);
    TypedSlot total = longSlot(0);
    plxSpanLength(&pi, kSyl, &total);
    EXPECT_EQ(total.value.i32, 60);
    TypedSlot five = shortSlot(5);
    // The offset counts from the left cursor's node into the span: 60 - 5 = 55.
    plxSetLeftCursorOffset(&pi, kSyl, &five);
    // The result is stored in the width of the slot passed in, here 16 bits and above 32.
    TypedSlot narrow = shortSlot(0);
    plxSpanLength(&pi, kSyl, &narrow);
    EXPECT_EQ(narrow.value.i16, 55);
    // Symbol keys have no length.
    plxSetCursors(&pi, &firstVar, &lastVar);
    // The slot still holds 60 from the first call, so the 0 shows that the length was written.
    plxSpanLength(&pi, kInp, &total);
    EXPECT_EQ(total.value.i32, 0);
    TypedSlot none = pointer(nullptr);
    plxSetLeftCursor(&pi, &none);
    EXPECT_THROW(plxSpanLength(&pi, kSyl, &total), PlxRaised);
    pi.interp->abortFlag = 0;
}

TEST_F(Edits, AnOffsetStoredSplitsTheTimeAxisToken) {
    fill(kMs, {100});
    TypedSlot mark = pointer(nullptr);
    TypedSlot thirty = shortSlot(30);
    plxSetLeftCursor(&pi, &firstVar);
    // The offset belongs to the node set just before, so the cursor comes first and its offset
    // second.
    plxSetLeftCursorOffset(&pi, kMs, &thirty);
    plxSetRightCursor(&pi, &lastVar);
    EXPECT_EQ(pi.leftCursor.offset, 30);  // setting the right cursor leaves it
    // An offset cannot be stored as a node, so the token of 100 is cut at 30 and the new sync node
    // between the halves goes into the slot.
    plxStoreLeftCursor(&pi, &mark);
    EXPECT_EQ(dump(kMs), "Ms: |30|70|");
    ASSERT_NE(mark.value.ptr, nullptr);
    EXPECT_EQ(plxNextSync(&pi, first(), kMs), mark.value.ptr);
    TypedSlot stored = pointer(nullptr);
    // The right cursor has no offset: its own node is stored and nothing is split.
    plxStoreRightCursor(&pi, &stored);
    EXPECT_EQ(stored.value.ptr, last());
    // Offsets are numbers; a store without a node raises.
    TypedSlot p = pointer(first());
    EXPECT_THROW(plxSetLeftCursorOffset(&pi, kMs, &p), PlxRaised);
    TypedSlot none = pointer(nullptr);
    plxSetLeftCursor(&pi, &none);
    EXPECT_THROW(plxStoreLeftCursor(&pi, &mark), PlxRaised);
    pi.interp->abortFlag = 0;
}

TEST_F(Edits, InsertionPointsOfTheSpanModes) {
    // Ms: first -50- x -0- y -0- z -40- last.
    struct Row {
        int mode;
        int at;  // index of the left node in the nodes
        const char* result;
    };
    // In the first three rows the insertion point touches the zero run, and the new token takes
    // the place of both zero tokens. In the others the neighbour is 40 or 50, which must be kept,
    // so a new sync node makes room. At the last node kBoth can only work backward, which gives
    // the same result as kBackward.
    const Row rows[] = {
        {kBoth, 1, "Ms: |50|7|40|"},                                              // the zero run after x is replaced
        {kForward, 1, "Ms: |50|7|40|"},                                           // forward only: the same run
        {kBackward, 3, "Ms: |50|7|40|"},                                          // back from z over the run
        {kBackward, 4, "Ms: |50|0|0|40|7|"},                                      // the last node: a new node before it
        {kBoth, 4, "Ms: |50|0|0|40|7|"},     {kForward, 0, "Ms: |7|50|0|0|40|"},  // first: a new node after it
    };
    for (const Row& r : rows) {
        plxResetStream(&pi, kMs);
        std::vector<void*> nodes = fill(kMs, {50, 0, 0, 40});
        TypedSlot at = pointer(nodes[static_cast<size_t>(r.at)]);
        // Both cursors on one node mark a point to insert at, not a span to replace.
        plxSetCursors(&pi, &at, &at);
        TypedSlot v = shortSlot(7);
        EXPECT_EQ(plxInsertToken(&pi, kMs, &v, r.mode), 0) << r.mode << " at " << r.at;
        EXPECT_EQ(dump(kMs), r.result) << r.mode << " at " << r.at;
    }
    // Zero-valued tokens of a stream that is no time axis are kept.
    std::vector<void*> nodes = fill(kSyl, {50, 0, 40});
    TypedSlot at = pointer(nodes[1]);
    plxSetCursors(&pi, &at, &at);
    TypedSlot v = shortSlot(7);
    EXPECT_EQ(plxInsertToken(&pi, kSyl, &v, kBoth), 0);
    EXPECT_EQ(dump(kSyl), "syl: |50|7|0|40|");
    // The first node takes nothing before it, the last nothing after it.
    TypedSlot f = pointer(first()), l = pointer(last());
    plxSetCursors(&pi, &f, &f);
    EXPECT_EQ(plxInsertToken(&pi, kTone, &v, kBackward), 1);
    plxSetCursors(&pi, &l, &l);
    EXPECT_EQ(plxInsertToken(&pi, kTone, &v, kForward), 1);
    // Other modes prepare nothing.
    plxSetCursors(&pi, &f, &l);
    EXPECT_EQ(plxInsertToken(&pi, kTone, &v, 5), 1);
    // None of the three failed inserts left a token or a node behind.
    EXPECT_EQ(dump(kTone), "tone: ||");
}

TEST_F(Edits, ModesInsideATokenSplitIt) {
    fill(kMs, {50, 40});
    TypedSlot twenty = shortSlot(20);
    plxSetLeftCursor(&pi, &firstVar);
    // 20 into the token of 50: the split leaves 20 and 30, and the new token goes between them.
    plxSetLeftCursorOffset(&pi, kMs, &twenty);
    TypedSlot v = shortSlot(7);
    EXPECT_EQ(plxInsertToken(&pi, kMs, &v, kBoth), 0);
    EXPECT_EQ(dump(kMs), "Ms: |20|7|30|40|");
    // An offset past the end fails the preparation.
    TypedSlot far = shortSlot(500);
    plxSetLeftCursor(&pi, &firstVar);
    plxSetLeftCursorOffset(&pi, kMs, &far);
    EXPECT_EQ(plxInsertToken(&pi, kMs, &v, kBoth), 1);
}

TEST_F(Edits, FieldsSetOverTheSpan) {
    std::vector<void*> nodes = fill(kWord, {1, 2, 3});
    plxSetCursors(&pi, &firstVar, &lastVar);
    EXPECT_EQ(plxSetShortSpan(&pi, kWord, 1, 4, 0), 0);
    TypedSlot wide = longSlot(99);
    EXPECT_EQ(plxSetFieldSpan(&pi, kWord, 2, &wide, 0), 0);
    // The type check comes back as status 1. The loop below still finds 4 in field 1, so the
    // refused value was not written.
    EXPECT_EQ(plxSetFieldSpan(&pi, kWord, 1, &wide, 0), 1);  // an int32 for an int16 field
    // Field 1 of this stream holds a number, so setting a symbol is refused in the same way.
    EXPECT_EQ(plxSetSymbolSpan(&pi, kWord, 1, 2, 0), 1);
    // Walks token by token: from a node to the next element, then on from the token's right node.
    // A sync node as next element would mean an empty gap and ends the walk, as does null after
    // the last node.
    for (void* e = plxNextElement(&pi, first(), kWord); e != nullptr && !plxIsSyncNode(e);
         e = plxNextElement(&pi, plxTokenRight(e), kWord)) {
        EXPECT_EQ(plxFormatField(&pi, plxTokenRecord(e), kWord, 1), "4");
        EXPECT_EQ(plxFormatField(&pi, plxTokenRecord(e), kWord, 2), "99");
    }
    // Only the stretch from first to k gets a symbol; the gap from k to last stays empty and is no
    // hindrance to the span edit.
    void* k = syncAtEnd(kInp);
    symbol(kInp, first(), k, 2);
    plxSetCursors(&pi, &firstVar, &lastVar);
    EXPECT_EQ(plxSetSymbolSpan(&pi, kInp, 1, 4, 0), 0);
    EXPECT_EQ(plxFormatField(&pi, plxTokenRecord(plxNextElement(&pi, first(), kInp)), kInp, 1), "conditional");
    // A field number the stream does not have raises, unlike a wrong type, which returns 1.
    EXPECT_THROW(plxSetSymbolSpan(&pi, kInp, 5, 4, 0), PlxRaised);
    pi.interp->abortFlag = 0;
    // A span from the middle: only the tokens between the cursors.
    TypedSlot mid = pointer(nodes[1]);
    // Deleting from the middle node to the last drops the tokens 2 and 3 and the node between
    // them, so a single empty gap follows token 1.
    plxSetCursors(&pi, &mid, &lastVar);
    EXPECT_EQ(plxDeleteSpan(&pi, kWord, 0), 0);
    EXPECT_EQ(dump(kWord), "word: |1||");
}

TEST_F(Edits, EncodedInsertsBeforeAndAfterWithProjection) {
    std::vector<void*> nodes = fill(kSyl, {10, 20});
    void* b = nodes[1];
    // b must be in the word stream before the insert, as the projection below is checked by its
    // neighbour there.
    ASSERT_EQ(plxProject(&pi, b, kWord), 1);
    // After the first byte the keys follow as two-byte numbers, high byte first. The length passed
    // counts bytes: 5 inserts the keys 5 and 6, 3 only the key 5.
    const uint8_t list[] = {202, 0x00, 5, 0x00, 6};
    TypedSlot at = pointer(b);
    plxSetCursors(&pi, &at, &at);
    plxInsertEncodedBefore(&pi, kSyl, 5, list, 1);
    EXPECT_EQ(dump(kSyl), "syl: |10|5|6|20|");
    // The left cursor now stands on the node at the left of the inserted tokens. The last argument
    // of 1 had that node projected into the word stream too.
    void* n = pi.leftCursor.node;
    EXPECT_EQ(plxNextSync(&pi, n, kWord), b);  // linked into word right before b
    // The insert moved the cursor, so both are put back on b before inserting on its other side.
    plxSetCursors(&pi, &at, &at);
    plxInsertEncodedAfter(&pi, kSyl, 3, list, 0);
    EXPECT_EQ(dump(kSyl), "syl: |10|5|6|5|20|");
    // With 0 as last argument the new node stays out of the word stream.
    EXPECT_EQ(plxIsMember(&pi, pi.rightCursor.node, kWord), 0);
    // Nothing goes before the first node or after the last.
    plxSetCursors(&pi, &firstVar, &firstVar);
    EXPECT_THROW(plxInsertEncodedBefore(&pi, kSyl, 3, list, 0), PlxRaised);
    plxSetCursors(&pi, &lastVar, &lastVar);
    EXPECT_THROW(plxInsertEncodedAfter(&pi, kSyl, 3, list, 0), PlxRaised);
    pi.interp->abortFlag = 0;
}

TEST_F(Edits, AlignmentAndSkippingSyncs) {
    std::vector<void*> nodes = fill(kSyl, {10, 20, 30});
    void* a = nodes[1];
    void* b = nodes[2];
    ASSERT_EQ(plxProject(&pi, b, kWord), 1);
    // The order in the syllable stream is now first, 10, a, c, 20, b, 30, last. Of the inner nodes
    // only b is in the word stream, so aligning to it from c can end at first or at b.
    void* c = plxInsertSync(&pi, kSyl, a, plxNextElement(&pi, a, kSyl));  // a, c adjacent
    TypedSlot atC = pointer(c);
    plxSetCursors(&pi, &atC, &atC);
    plxAlignLeftBackward(&pi, kWord);
    EXPECT_EQ(pi.leftCursor.node, first());
    plxAlignRightForward(&pi, kWord);
    EXPECT_EQ(pi.rightCursor.node, b);
    // The cursors have moved to first and b, so they return to c for the opposite directions.
    plxSetCursors(&pi, &atC, &atC);
    plxAlignLeftForward(&pi, kWord);
    EXPECT_EQ(pi.leftCursor.node, b);
    plxAlignRightBackward(&pi, kSyl);  // already a member
    EXPECT_EQ(pi.rightCursor.node, c);

    plxSetLeftCursor(&pi, &atC);
    // Skipping moves over neighbouring sync nodes without passing a token: from c back to a, where
    // 10 stops it, and forward again to c, where 20 stops it.
    plxLeftSkipSyncsBack(&pi, kSyl);
    EXPECT_EQ(pi.leftCursor.node, a);
    plxLeftSkipSyncsForward(&pi, kSyl);
    EXPECT_EQ(pi.leftCursor.node, c);
    plxRightSkipSyncsBack(&pi, kSyl);
    EXPECT_EQ(pi.rightCursor.node, a);
    // The try forms move the cursor the same way and report success with 0.
    EXPECT_EQ(plxTryLeftSkipSyncsBack(&pi, kSyl), 0);
    EXPECT_EQ(pi.leftCursor.node, a);
    EXPECT_EQ(plxTryLeftSkipSyncsForward(&pi, kSyl), 0);
    EXPECT_EQ(pi.leftCursor.node, c);

    // Inside a token: the at-a-node forms fail, the try-align forms step over.
    TypedSlot five = shortSlot(5);
    plxSetLeftCursor(&pi, &firstVar);
    plxSetLeftCursorOffset(&pi, kSyl, &five);
    // Skipping needs a cursor exactly on a node, so an offset of 5 fails; aligning forward instead
    // goes to the right end of the token, which is a.
    EXPECT_EQ(plxTryLeftSkipSyncsForward(&pi, kSyl), 1);
    EXPECT_EQ(plxTryAlignLeftForward(&pi, kSyl), 0);
    EXPECT_EQ(pi.leftCursor.node, a);
    plxSetLeftCursor(&pi, &atC);
    plxSetLeftCursorOffset(&pi, kSyl, &five);
    // From inside the token 20 the nearest word node to the left is first, as neither c nor a
    // belongs to that stream.
    EXPECT_EQ(plxTryAlignLeftBackward(&pi, kWord), 0);
    EXPECT_EQ(pi.leftCursor.node, first());
    TypedSlot none = pointer(nullptr);
    plxSetLeftCursor(&pi, &none);
    // The same null cursor gives status 1 in the try form and a raise in the plain form.
    EXPECT_EQ(plxTryAlignLeftBackward(&pi, kWord), 1);
    EXPECT_THROW(plxAlignLeftBackward(&pi, kWord), PlxRaised);
    EXPECT_THROW(plxLeftSkipSyncsBack(&pi, kWord), PlxRaised);
    pi.interp->abortFlag = 0;
}

TEST_F(Edits, LinkingNodesIntoStreams) {
    std::vector<void*> nodes = fill(kSyl, {10, 20});
    void* a = nodes[1];
    TypedSlot atA = pointer(a);
    const uint8_t streams[] = {kWord, kTone};
    // One call links the node into both listed streams; the count has to match the array.
    plxLinkIntoStreams(&pi, 2, streams, &atA);
    EXPECT_EQ(plxIsMember(&pi, a, kWord), 1);
    EXPECT_EQ(plxIsMember(&pi, a, kTone), 1);
    EXPECT_EQ(dump(kWord), "word: |||");  // projecting drops the token a lay in

    // Puts p directly before a and q directly after it, both so far only in the syllable stream:
    // 10, p, a, q, 20.
    void* p = plxInsertSync(&pi, kSyl, plxPrevElement(&pi, a, kSyl), a);
    void* q = plxInsertSync(&pi, kSyl, a, plxNextElement(&pi, a, kSyl));
    TypedSlot atP = pointer(p), atQ = pointer(q);
    // The left cursor is the anchor already in the stream, the right one the node to be linked
    // next to it.
    plxSetCursors(&pi, &atA, &atP);
    plxLinkRightBeforeLeft(&pi, kTone);
    EXPECT_EQ(plxNextSync(&pi, p, kTone), a);
    plxSetCursors(&pi, &atA, &atQ);
    plxLinkRightAfterLeft(&pi, kTone);
    EXPECT_EQ(plxPrevSync(&pi, q, kTone), a);
    // With the last node as anchor there is no place after it, so linking raises.
    plxSetCursors(&pi, &lastVar, &atP);
    EXPECT_THROW(plxLinkRightAfterLeft(&pi, kInp), PlxRaised);
    TypedSlot none = pointer(nullptr);
    plxSetLeftCursor(&pi, &none);
    EXPECT_THROW(plxLinkIntoStream(&pi, kWord), PlxRaised);
    pi.interp->abortFlag = 0;

    plxSetLeftCursor(&pi, &atQ);
    // Takes q out of the tone stream again, where it was linked above. Here 1 is the result of a
    // deletion that worked, unlike the span edits, which give 0 on success.
    EXPECT_EQ(plxDeleteAtCursor(&pi, kTone), 1);
    EXPECT_EQ(plxIsMember(&pi, q, kTone), 0);
}

TEST_F(Edits, ResetsClearTheScan) {
    fill(kSyl, {10, 20});
    fill(kTone, {1});
    // A scan position with a node and zeros is planted, so the null node and the values of 1
    // checked below can only come from the reset.
    pi.interp->scan = ScanPosition{last(), kSyl, 0, 0, 0};
    const uint8_t syl[] = {kSyl};
    // With a list only the named streams are emptied, yet the scan is cleared as well.
    plxResetStreams(&pi, 1, syl);
    EXPECT_EQ(dump(kSyl), "syl: ||");
    EXPECT_EQ(dump(kTone), "tone: |1|");
    EXPECT_EQ(pi.interp->scan.node, nullptr);
    EXPECT_EQ(pi.interp->scan.direction, 1);
    EXPECT_EQ(pi.interp->scan.firstStep, 1);
    // A count of 0 without a list resets the tone stream too, which the first call had left alone.
    plxResetStreams(&pi, 0, nullptr);
    EXPECT_EQ(dump(kTone), "tone: ||");
    EXPECT_EQ(dump(kWord), "word: |9|");  // the initial token comes back
    fill(kMs, {5});
    // A null list with the full stream count has the same effect: the dump shows each stream in
    // its initial state, with the token 9 in word.
    plxResetStreams(&pi, fixture::kStreams, nullptr);
    EXPECT_EQ(plxDumpStreams(&pi), "inp: ||\nword: |9|\nsyl: ||\nphr: ||\ntone: ||\nMs: ||\n");
}

}  // namespace
