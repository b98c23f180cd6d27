/*
 * Moves rule values between operands, token fields and the value stack, and compares them through
 * one shared piece of state, the interpreter's comparison field. A push decodes its source and
 * copies the value, so a stack entry does not depend on the source staying alive. A relational
 * test pops two entries, lets the typed comparison set the state and turns its sign into a result.
 * The two state tests at the end pop nothing and read what the last comparison left, so they
 * belong after one.
 */
#include "synth/runtime/ruletests.h"

#include <cstring>

#include "synth/runtime/msnode.h"
#include "synth/runtime/plxstate.h"
#include "synth/runtime/rules.h"
#include "synth/runtime/typedvalue.h"
#include "synth/runtime/valuestack.h"

namespace plx {

namespace {

// Scalars have their value on the stack; pointers and records only a tag.
bool scalarKind(int16_t kind) {
    return kind == PLX_TAG_SHORT || kind == PLX_TAG_LONG || kind == PLX_TAG_SYMBOL || kind == PLX_TAG_SYMBOL16;
}

PlxValue valueOf(const PlxOperand& operand) {
    PlxValue value{};
    value.tag = operand.kind;
    if (scalarKind(operand.kind)) {
        // Long takes 4 bytes and symbol 1; the two kinds left, short and 16-bit symbol, take 2.
        // The bytes beyond the width stay zero from the initialisation above.
        const int32_t width = operand.kind == PLX_TAG_LONG ? 4 : (operand.kind == PLX_TAG_SYMBOL ? 1 : 2);
        std::memcpy(value.data, operand.address, static_cast<size_t>(width));
    }
    return value;
}

// Copies the value before returning, which is why the callers below may pass the address of their
// own parameter.
void pushOperandValue(ProgramInstance* instance, const PlxOperand& operand) {
    plxValuePush(instance, valueOf(operand));
}

// Pops y, then x, and sets the state to the sign of y - x.
void compareTopTwo(ProgramInstance* instance) {
    PlxValue y = plxValuePop(instance);
    PlxValue x = plxValuePop(instance);
    // With a tag-only entry on either side both values are still popped but the state keeps its
    // earlier sign, and the calling test then reads that.
    if (!scalarKind(x.tag) || !scalarKind(y.tag)) return;
    plxTypedCompare(instance, plxValueOperand(y.data, y.tag), plxValueOperand(x.data, x.tag));
}

int8_t state(const ProgramInstance* instance) { return instance->interp->comparison; }

// Rule procedures take 0 as success, so the C++ truth value is inverted here and nowhere else in
// the relational tests.
int holds(bool condition) { return condition ? 0 : 1; }

// Relations of x to y by the state sign(y - x).
int testEq(ProgramInstance* instance) {
    compareTopTwo(instance);
    return holds(state(instance) == 0);
}
int testNe(ProgramInstance* instance) {
    compareTopTwo(instance);
    return holds(state(instance) != 0);
}
// The sign is that of y - x, so x < y shows as 1: with 3 pushed first and 5 second, y - x is 2,
// the state is 1 and the test holds.
int testLt(ProgramInstance* instance) {
    compareTopTwo(instance);
    return holds(state(instance) == 1);
}
int testLe(ProgramInstance* instance) {
    compareTopTwo(instance);
    return holds(state(instance) >= 0);
}
int testGt(ProgramInstance* instance) {
    compareTopTwo(instance);
    return holds(state(instance) == -1);
}
int testGe(ProgramInstance* instance) {
    compareTopTwo(instance);
    return holds(state(instance) <= 0);
}

// The operand goes on first and becomes x, k becomes y, so each relation reads "operand against
// k". Operand 7 with k 5 gives state -1, which makes testGt hold. Two stack entries must be free
// for the call.
int againstShort(ProgramInstance* instance, TypedSlot* operand, int16_t k, int (*test)(ProgramInstance*)) {
    plxPushOperand(instance, operand);
    plxPushShort(instance, k);
    return test(instance);
}

}  // namespace

void plxPushOperand(ProgramInstance* instance, TypedSlot* operand) {
    PlxOperand decoded;
    plxDecodeOperand(instance, &decoded, operand);
    pushOperandValue(instance, decoded);
    // The decoded address is used up by the push, so the operand is released only now.
    plxReleaseOperand(operand);
}

void plxPushSymbol(ProgramInstance* instance, uint8_t symbol) {
    pushOperandValue(instance, plxValueOperand(&symbol, PLX_TAG_SYMBOL));
}

void plxPushLong(ProgramInstance* instance, int32_t value) {
    pushOperandValue(instance, plxValueOperand(&value, PLX_TAG_LONG));
}

void plxPushShort(ProgramInstance* instance, int16_t value) {
    pushOperandValue(instance, plxValueOperand(&value, PLX_TAG_SHORT));
}

// Looks ahead without moving the scan: a local node passes over sync nodes until a token turns up.
// A result of 1 means nothing was pushed, so there is no value to pop for this call.
int plxPushScanField(ProgramInstance* instance, int stream, int field) {
    const ScanPosition& scan = instance->interp->scan;
    if (stream < 0 || stream >= instance->streamCount || field < 0 || field >= instance->streams[stream].fieldCount) {
        plxRaise(instance);
    }
    if (scan.node == nullptr || !plxms::member(instance, scan.node, stream)) return 1;
    void* node = scan.node;
    for (;;) {
        void* e = scan.direction != 0 ? plxms::nextOf(instance, node, stream) : plxms::prevOf(node, stream);
        if (e == nullptr) return 1;
        if (!plxms::isSync(e)) {
            const StreamDesc& desc = instance->streams[stream];
            pushOperandValue(instance, plxValueOperand(desc.getters[field](plxms::record(e)), desc.fields[field].kind));
            return 0;
        }
        node = e;
    }
}

// The value is popped first, then the target is decoded. A tag-only value is consumed from the
// stack but leaves the variable as it was.
void plxPopInto(ProgramInstance* instance, TypedSlot* operand) {
    PlxValue value = plxValuePop(instance);
    PlxOperand to;
    plxDecodeOperand(instance, &to, operand);
    // Trailing has to come before the copy, while the target still holds its old bytes. The width
    // follows the target's kind, not the kind of the popped value.
    if (instance->interp->trailFlag != 0) {
        plxTrailBytes(instance, to.kind, to.address, to.kind == PLX_TAG_SYMBOL16 ? 2 : plxKindWidth(instance, to.kind));
    }
    if (scalarKind(value.tag)) plxTypedCopy(instance, to, plxValueOperand(value.data, value.tag));
    plxReleaseOperand(operand);
}

void plxCompareSymbol(ProgramInstance* instance, uint8_t symbol) {
    PlxValue value = plxValuePop(instance);
    if (value.tag == PLX_TAG_SYMBOL) {
        // Both bytes are widened to int so that the difference can go negative: 10 against 12
        // gives -2 and the state -1.
        const int d = static_cast<int>(value.data[0]) - static_cast<int>(symbol);
        instance->interp->comparison = static_cast<int8_t>(d < 0 ? -1 : (d > 0 ? 1 : 0));
        return;
    }
    if (!scalarKind(value.tag)) return;
    plxTypedCompare(instance, plxValueOperand(&symbol, PLX_TAG_SYMBOL), plxValueOperand(value.data, value.tag));
}

int plxTestEq(ProgramInstance* instance) { return testEq(instance); }
int plxTestNe(ProgramInstance* instance) { return testNe(instance); }
int plxTestLt(ProgramInstance* instance) { return testLt(instance); }
int plxTestLe(ProgramInstance* instance) { return testLe(instance); }
int plxTestGt(ProgramInstance* instance) { return testGt(instance); }
int plxTestGe(ProgramInstance* instance) { return testGe(instance); }

int plxTestEqShort(ProgramInstance* instance, TypedSlot* operand, int16_t k) {
    return againstShort(instance, operand, k, testEq);
}
int plxTestNeShort(ProgramInstance* instance, TypedSlot* operand, int16_t k) {
    return againstShort(instance, operand, k, testNe);
}
int plxTestLtShort(ProgramInstance* instance, TypedSlot* operand, int16_t k) {
    return againstShort(instance, operand, k, testLt);
}
int plxTestLeShort(ProgramInstance* instance, TypedSlot* operand, int16_t k) {
    return againstShort(instance, operand, k, testLe);
}
int plxTestGtShort(ProgramInstance* instance, TypedSlot* operand, int16_t k) {
    return againstShort(instance, operand, k, testGt);
}

void plxCompareOperands(ProgramInstance* instance, TypedSlot* a, TypedSlot* b) {
    PlxOperand x, y;
    plxDecodeOperand(instance, &x, a);
    plxDecodeOperand(instance, &y, b);
    // A pointer read from a narrower value would run past it.
    if ((x.kind == PLX_TAG_POINTER) != (y.kind == PLX_TAG_POINTER)) {
        // A pointer against a non-pointer counts as unequal without either value being read; only
        // the nonzero state matters here.
        instance->interp->comparison = 1;
    } else {
        plxTypedCompare(instance, x, y);
    }
    plxReleaseOperand(a);
    plxReleaseOperand(b);
}

int plxTestOperandsEq(ProgramInstance* instance, TypedSlot* a, TypedSlot* b) {
    plxCompareOperands(instance, a, b);
    return holds(state(instance) == 0);
}

// Reads the state without touching the stack, so several state tests can follow one comparison.
int plxStateEqual(const ProgramInstance* instance) { return holds(state(instance) == 0); }
int plxStateNotEqual(const ProgramInstance* instance) { return holds(state(instance) != 0); }

}  // namespace plx
