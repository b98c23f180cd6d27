// The value stack operations and the comparison tests.
#include "synth/runtime/ruletests.h"

#include "synth/runtime/scans.h"
#include "synth/runtime/valuestack.h"
#include "synth/tests/streamfixture.h"
#include "synth/tests/typedslots.h"

using namespace plx;

namespace {

using fixture::kInp;
using fixture::kWord;

// Adds slot builders and a view of the interpreter's comparison state, which outlives a single
// test call: a comparison that cannot be made leaves the earlier value in place.
struct RuleTests : fixture::Structure {
    static TypedSlot shortSlot(int16_t v) { return slots::shortValue(v); }
    static TypedSlot longSlot(int32_t v) { return slots::longValue(v); }
    int8_t state() const { return pi.interp->comparison; }
};

TEST_F(RuleTests, RelationsOfThePushedPair) {
    // Each row pushes x then y and runs the six tests; 0 means it holds.
    struct Row {
        int32_t x, y;
        int eq, ne, lt, le, gt, ge;
    };
    // In the row 3, 5 the zeros fall under ne, lt and le, because 3 differs from 5 and is below
    // it; eq, gt and ge give 1.
    const Row rows[] = {
        {3, 5, 1, 0, 0, 0, 1, 1}, {5, 3, 1, 0, 1, 1, 0, 0}, {4, 4, 0, 1, 1, 0, 1, 0}, {-2, 7, 1, 0, 0, 0, 1, 1}};
    // The order must match the columns of expected, since one index picks both the test and its
    // result.
    int (*tests[])(ProgramInstance*) = {plxTestEq, plxTestNe, plxTestLt, plxTestLe, plxTestGt, plxTestGe};
    for (const Row& r : rows) {
        const int expected[] = {r.eq, r.ne, r.lt, r.le, r.gt, r.ge};
        for (int t = 0; t < 6; ++t) {
            // The pair is pushed again for each test because a test takes both values off the
            // stack. Pushing x as a short and y as a long makes each row a comparison across
            // widths as well.
            plxPushShort(&pi, static_cast<int16_t>(r.x));
            plxPushLong(&pi, r.y);
            EXPECT_EQ(tests[t](&pi), expected[t]) << r.x << " vs " << r.y << " test " << t;
            EXPECT_EQ(plxValueDepth(&pi), 0);
        }
    }
    // The state is the sign of y - x.
    plxPushShort(&pi, 3);
    plxPushShort(&pi, 5);
    plxTestEq(&pi);
    EXPECT_EQ(state(), 1);
    // The state tests push nothing and read what plxTestEq left: with state 1, "not equal" holds
    // and gives 0.
    EXPECT_EQ(plxStateNotEqual(&pi), 0);
    EXPECT_EQ(plxStateEqual(&pi), 1);
}

TEST_F(RuleTests, ShortAndLongCompareByValueSymbolsKeepTheState) {
    TypedSlot five16 = shortSlot(5);
    TypedSlot five32 = longSlot(5);
    plxPushOperand(&pi, &five16);
    plxPushOperand(&pi, &five32);
    EXPECT_EQ(plxTestEq(&pi), 0);
    // An int16 compared with a symbol cannot be: the state stays.
    pi.interp->comparison = -1;
    plxPushSymbol(&pi, 1);
    plxPushShort(&pi, 1);
    EXPECT_EQ(plxTestEq(&pi), 1);
    EXPECT_EQ(state(), -1);
    // A pointer keeps only its tag: it compares with nothing.
    TypedSlot node{};
    node.tag = PLX_TAG_POINTER;
    node.value.ptr = first();
    plxPushOperand(&pi, &node);
    plxPushOperand(&pi, &node);
    // A nonzero state is set first, because a 0 left from an earlier comparison would make the
    // equality test hold.
    pi.interp->comparison = 1;
    EXPECT_EQ(plxTestEq(&pi), 1);
}

TEST_F(RuleTests, ShortFormsCompareTheOperandWithTheConstant) {
    TypedSlot v = shortSlot(4);
    struct Row {
        int (*test)(ProgramInstance*, TypedSlot*, int16_t);
        int16_t k;
        int result;
    };
    const Row rows[] = {{plxTestEqShort, 4, 0}, {plxTestEqShort, 3, 1}, {plxTestNeShort, 3, 0}, {plxTestNeShort, 4, 1},
                        {plxTestLtShort, 5, 0}, {plxTestLtShort, 4, 1}, {plxTestLeShort, 4, 0}, {plxTestLeShort, 3, 1},
                        {plxTestGtShort, 3, 0}, {plxTestGtShort, 4, 1}};
    // The operand is the left side: 4 < 5 gives 0, while 4 < 4 gives 1. The constant never goes
    // through the stack, so the depth is still 0 afterwards.
    for (const Row& r : rows) EXPECT_EQ(r.test(&pi, &v, r.k), r.result) << r.k;
    EXPECT_EQ(plxValueDepth(&pi), 0);
}

TEST_F(RuleTests, CompareSymbolIsUnsignedAndPopIntoConverts) {
    plxPushSymbol(&pi, 200);
    plxCompareSymbol(&pi, 100);
    // The state is the sign of the pushed symbol minus the constant. As a signed byte 200 would be
    // -56 and the state -1.
    EXPECT_EQ(state(), 1);
    plxPushSymbol(&pi, 7);
    plxCompareSymbol(&pi, 7);
    EXPECT_EQ(state(), 0);
    plxPushSymbol(&pi, 2);
    plxCompareSymbol(&pi, 250);
    // Read as signed, 250 would be -6 and the result 1.
    EXPECT_EQ(state(), -1);

    TypedSlot wide = longSlot(0);
    plxPushShort(&pi, -9);
    plxPopInto(&pi, &wide);
    EXPECT_EQ(wide.value.i32, -9);
    // Into a record field: the field is set and the selector released.
    alignas(TypedSlot) unsigned char buffer[plxRecordSlotSize(2)] = {};
    auto* token = reinterpret_cast<TypedSlot*>(buffer);
    token->tag = kInp;
    token->field = 0;
    plxPushSymbol(&pi, 2);
    plxPopInto(&pi, token);
    // With field 0 selected, the symbol lands in byte 1 of the record.
    EXPECT_EQ(plxSlotRecord(token)[1], 2);
    EXPECT_EQ(token->field, -1);
}

TEST_F(RuleTests, PopIntoIsUndoneByBacktrackingWhenTrailed) {
    TypedSlot v = shortSlot(1);
    // The trail must be on before the pop, and the alternative pushed before it, so that
    // backtracking to 4 finds the old value 1 to put back.
    pi.interp->trailFlag = 1;
    plxPushAlternative(&pi, 4);
    plxPushShort(&pi, 8);
    plxPopInto(&pi, &v);
    EXPECT_EQ(v.value.i16, 8);
    EXPECT_EQ(plxBacktrack(&pi, 0), 4);
    EXPECT_EQ(v.value.i16, 1);
}

TEST_F(RuleTests, OperandComparisons) {
    TypedSlot a = shortSlot(2), b = longSlot(9);
    plxCompareOperands(&pi, &a, &b);
    // Here the sign is that of the first operand minus the second, 2 - 9, the reverse of the
    // pushed pair, where pushing 3 then 5 gives 1.
    EXPECT_EQ(state(), -1);
    EXPECT_EQ(plxTestOperandsEq(&pi, &a, &a), 0);
    EXPECT_EQ(plxTestOperandsEq(&pi, &a, &b), 1);
    TypedSlot p{};
    p.tag = PLX_TAG_POINTER;
    p.value.ptr = first();
    // Operands compared directly still have their pointer values, so the same node is equal to
    // itself, unlike two pushed pointers.
    EXPECT_EQ(plxTestOperandsEq(&pi, &p, &p), 0);
    EXPECT_EQ(plxTestOperandsEq(&pi, &p, &a), 1);
}

TEST_F(RuleTests, OverflowAndUnderflowRaise) {
    for (int i = 0; i < PLX_VALUE_STACK_CAPACITY; ++i) plxPushShort(&pi, static_cast<int16_t>(i));
    EXPECT_THROW(plxPushLong(&pi, 1), PlxRaised);
    // The refused push leaves the depth at capacity.
    EXPECT_EQ(plxValueDepth(&pi), PLX_VALUE_STACK_CAPACITY);
    while (plxValueDepth(&pi) > 0) plxValuePop(&pi);
    EXPECT_THROW(plxTestEq(&pi), PlxRaised);
    pi.interp->abortFlag = 0;
}

TEST_F(RuleTests, PushScanFieldReadsTheTokenInTheScanDirection) {
    void* mid = syncAtEnd(kWord);
    token(kWord, first(), mid, 11);  // replaces the initial token
    token(kWord, mid, last(), 22);
    pi.interp->scan = ScanPosition{mid, kWord, 1, 1, 0};
    EXPECT_EQ(plxPushScanField(&pi, kWord, 0), 0);
    // Turning the direction to 0 selects the token that ends at mid instead of the one that starts
    // there.
    pi.interp->scan.direction = 0;
    EXPECT_EQ(plxPushScanField(&pi, kWord, 1), 0);  // count of the token before: the default 7
    // Values come off in reverse order, so the count pushed last is popped before the key.
    PlxValue count = plxValuePop(&pi);
    PlxValue key = plxValuePop(&pi);
    int16_t k, c;
    std::memcpy(&k, key.data, 2);
    std::memcpy(&c, count.data, 2);
    EXPECT_EQ(k, 22);
    EXPECT_EQ(c, 7);
    // No token beyond the last node; no scan node at all.
    pi.interp->scan = ScanPosition{last(), kWord, 1, 1, 0};
    EXPECT_EQ(plxPushScanField(&pi, kWord, 0), 1);
    pi.interp->scan.node = nullptr;
    EXPECT_EQ(plxPushScanField(&pi, kWord, 0), 1);
    // Both pushed values were popped above, so a depth of 0 shows that the failed calls pushed
    // nothing.
    EXPECT_EQ(plxValueDepth(&pi), 0);
}

}  // namespace
