/*
 * Checks how a runtime handles tagged values: numbers, symbols, pointers and whole stream records
 * are copied, added, compared, assigned, parsed from text and printed. An operand joins an address
 * with a kind, which is a scalar tag or a stream number. A TypedSlot holds a tag, a value and a
 * field selector; using a selected record field sets the selector back to -1, so a test must set
 * it again before the next field access. Comparison state, trail flag, register stack and pending
 * abort live in the program instance, and tests set them up or put them back around the calls that
 * depend on them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "synth/runtime/logicalfile.h"
#include "synth/runtime/valuenames.h"
#include "synth/tests/streamfixture.h"
#include "synth/textbuffer.h"

using namespace plx;
using namespace synth;

using fixture::kInp;
using fixture::kWord;

namespace {

using TypedValues = fixture::Structure;

TEST_F(TypedValues, SchemaQueries) {
    EXPECT_EQ(plxStreamCount(&pi), fixture::kStreams);
    EXPECT_STREQ(plxStreamName(&pi, kWord), "word");
    // Streams are numbered from 0, so the count itself is the first number without a name.
    EXPECT_EQ(plxStreamName(&pi, fixture::kStreams), nullptr);
    // The key kind differs by stream: inp is keyed by a one-byte symbol, word by a 16-bit number.
    // Later tests rely on both.
    EXPECT_EQ(plxKeyKind(&pi, kInp), PLX_TAG_SYMBOL);
    EXPECT_EQ(plxKeyKind(&pi, kWord), PLX_TAG_SHORT);
    EXPECT_EQ(plxTextMode(&pi, kInp), 1);
    EXPECT_EQ(plxTimeAxis(&pi, fixture::kMs), 1);
    EXPECT_EQ(plxTimeAxis(&pi, kWord), 0);
    EXPECT_EQ(plxIsSymbolField(&pi, kInp, 1), 1);
    EXPECT_EQ(plxIsSymbolField(&pi, kWord, 1), 0);
    EXPECT_EQ(plxIsSymbolField(&pi, kWord, 3), 0);
    EXPECT_EQ(plxFindStream(&pi, "Ms"), fixture::kMs);
    // A failed lookup gives -1, since 0 is a valid stream number.
    EXPECT_EQ(plxFindStream(&pi, "none"), -1);
    EXPECT_EQ(plxFindField(&pi, kWord, "total"), 2);
}

TEST_F(TypedValues, TypedCopyConvertsByDestinationKind) {
    // Source and destination are 32-bit cells viewed through a possibly narrower kind, with the
    // low byte first. The value in before shows which bytes stay untouched: writing one byte of
    // 0x0102 over 0x7700 gives 0x7702. As a short, 0xFFFB is -5, and that sign must carry into a
    // long.
    struct Case {
        int16_t dstKind, srcKind;
        int32_t src, before, after;
    } cases[] = {
        {PLX_TAG_SHORT, PLX_TAG_LONG, 0x12345, 0, 0x2345},        // low half
        {PLX_TAG_SHORT, PLX_TAG_SYMBOL, 7, 99, 99},               // symbols do not convert
        {PLX_TAG_SHORT, PLX_TAG_SYMBOL16, 7, 99, 99},             //
        {PLX_TAG_LONG, PLX_TAG_SHORT, 0xFFFB, 0, -5},             // sign-extended
        {PLX_TAG_LONG, PLX_TAG_LONG, -70000, 0, -70000},          //
        {PLX_TAG_LONG, PLX_TAG_SYMBOL, 7, 99, 99},                //
        {PLX_TAG_SYMBOL, PLX_TAG_SHORT, 0x0102, 0x7700, 0x7702},  // one byte
        {PLX_TAG_SYMBOL16, PLX_TAG_LONG, 0x30004, 0, 4},          // 16 bits
    };
    for (const Case& c : cases) {
        // Fresh cells for each case, since the operands need addresses to read and write and the
        // table is const.
        int32_t src = c.src;
        int32_t dst = c.before;
        plxTypedCopy(&pi, plxValueOperand(&dst, c.dstKind), plxValueOperand(&src, c.srcKind));
        EXPECT_EQ(dst, c.after) << c.dstKind << " <- " << c.srcKind;
    }
}

TEST_F(TypedValues, AddAndSign) {
    int16_t s = 30000;
    int32_t l = 10;
    int16_t three = 3;
    plxTypedAdd(plxValueOperand(&l, PLX_TAG_LONG), plxValueOperand(&s, PLX_TAG_SHORT));
    EXPECT_EQ(l, 30010);
    // Source and destination are the same object: 30000 + 30000 = 60000, which wraps to 60000 -
    // 65536 = -5536.
    plxTypedAdd(plxValueOperand(&s, PLX_TAG_SHORT), plxValueOperand(&s, PLX_TAG_SHORT));
    EXPECT_EQ(s, -5536);  // 16-bit arithmetic wraps
    EXPECT_EQ(plxIsNegative(plxValueOperand(&s, PLX_TAG_SHORT)), 1);
    EXPECT_EQ(plxIsNegative(plxValueOperand(&l, PLX_TAG_LONG)), 0);
    unsigned char symbol = 200;
    // Adding to a symbol changes nothing, as symbols are codes and not numbers. For the same
    // reason 200 does not count as negative below, although its top bit is set.
    plxTypedAdd(plxValueOperand(&symbol, PLX_TAG_SYMBOL), plxValueOperand(&three, PLX_TAG_SHORT));
    EXPECT_EQ(symbol, 200);
    EXPECT_EQ(plxIsNegative(plxValueOperand(&symbol, PLX_TAG_SYMBOL)), 0);
}

TEST_F(TypedValues, CompareSetsOrKeepsTheState) {
    int16_t small = -4;
    int32_t big = 70000;
    unsigned char low = 1, high = 250;
    void* p1 = first();
    // The same node with its lowest address bit set, as a flagged pointer would carry it.
    void* p2 = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(first()) | 1);
    void* p3 = last();
    struct Case {
        PlxOperand a, b;
        // The starting 5 is a result that no row's comparison sets, so finding it afterwards
        // proves that the state was left alone and not set to 0.
        int8_t before, after;
    } cases[] = {
        {plxValueOperand(&small, PLX_TAG_SHORT), plxValueOperand(&big, PLX_TAG_LONG), 5, -1},
        {plxValueOperand(&big, PLX_TAG_LONG), plxValueOperand(&small, PLX_TAG_SHORT), 5, 1},
        {plxValueOperand(&small, PLX_TAG_SHORT), plxValueOperand(&small, PLX_TAG_SHORT), 5, 0},
        {plxValueOperand(&small, PLX_TAG_SHORT), plxValueOperand(&low, PLX_TAG_SYMBOL), 5, 5},  // kept
        {plxValueOperand(&big, PLX_TAG_LONG), plxValueOperand(&low, PLX_TAG_SYMBOL), 5, 5},
        {plxValueOperand(&high, PLX_TAG_SYMBOL), plxValueOperand(&low, PLX_TAG_SYMBOL), 5, 1},  // unsigned
        {plxValueOperand(&p1, PLX_TAG_POINTER), plxValueOperand(&p2, PLX_TAG_POINTER), 5, 0},   // flag bits masked
        {plxValueOperand(&p1, PLX_TAG_POINTER), plxValueOperand(&p3, PLX_TAG_POINTER), 5, 1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        pi.interp->comparison = cases[i].before;
        plxTypedCompare(&pi, cases[i].a, cases[i].b);
        EXPECT_EQ(pi.interp->comparison, cases[i].after) << "case " << i;
    }
    // Two inp records with equal first bytes; the second byte, 2 against 3, decides the order.
    unsigned char r1[2] = {1, 2}, r2[2] = {1, 3};
    plxTypedCompare(&pi, plxValueOperand(r1, kInp), plxValueOperand(r2, kInp));
    EXPECT_EQ(pi.interp->comparison, -1);
    // The bytes are identical, but records of different streams don't compare as equal.
    plxTypedCompare(&pi, plxValueOperand(r1, kInp), plxValueOperand(r1, kWord));
    EXPECT_EQ(pi.interp->comparison, 1);
}

// Room for a slot followed by the 8 bytes of a word record. It is shared by several tests, so each
// sets the tag and the selector before relying on them. The alignment makes the cast to TypedSlot
// valid.
alignas(TypedSlot) unsigned char gRecordSlot[plxRecordSlotSize(8)];

TEST_F(TypedValues, DecodeFieldOperandAndReleaseTheSelector) {
    auto* slot = reinterpret_cast<TypedSlot*>(gRecordSlot);
    slot->tag = kWord;
    // Selector 2 picks the 32-bit field at byte 4 of the record, which is not the key.
    slot->field = 2;
    PlxOperand op;
    plxDecodeOperand(&pi, &op, slot);
    EXPECT_EQ(op.kind, PLX_TAG_LONG);
    EXPECT_EQ(op.address, plxSlotRecord(slot) + 4);
    EXPECT_EQ(op.key, 0);
    // Field 0 is the key of word, so the decoded operand is marked as one.
    slot->field = 0;
    plxDecodeOperand(&pi, &op, slot);
    EXPECT_EQ(op.key, 1);
    plxReleaseOperand(slot);
    EXPECT_EQ(slot->field, -1);
    // With the selector at -1 the same slot stands for the whole record: the kind is now the
    // stream number and the address the start of the record.
    plxDecodeOperand(&pi, &op, slot);
    EXPECT_EQ(op.kind, kWord);
    EXPECT_EQ(op.address, plxSlotRecord(slot));
}

TEST_F(TypedValues, AssignTypedAndLiterals) {
    auto* record = reinterpret_cast<TypedSlot*>(gRecordSlot);
    std::memset(gRecordSlot, 0, sizeof gRecordSlot);
    record->tag = kWord;
    TypedSlot shortSlot{PLX_TAG_SHORT, -1, {}};
    TypedSlot longSlot{PLX_TAG_LONG, -1, {}};
    longSlot.value.i32 = 0x12345;
    TypedSlot dst{};
    // The last argument is the kind wanted, not the kind of the source. The result is 0 on success
    // and 1 when the value can't be delivered in that kind.
    EXPECT_EQ(plxAssignTyped(&pi, &dst, &longSlot, PLX_TAG_SHORT), 0);
    EXPECT_EQ(dst.value.i16, 0x2345);
    shortSlot.value.i16 = -2;
    EXPECT_EQ(plxAssignTyped(&pi, &dst, &shortSlot, PLX_TAG_LONG), 0);
    EXPECT_EQ(dst.value.i32, -2);
    // A record field is read and its selector released.
    record->field = 1;
    plxAssignLiteral(&pi, record, 300);
    EXPECT_EQ(record->field, -1);
    // The literal assignment above released the selector, so the field has to be selected again to
    // read it back.
    record->field = 1;
    EXPECT_EQ(plxAssignTyped(&pi, &dst, record, PLX_TAG_LONG), 0);
    EXPECT_EQ(dst.value.i32, 300);
    EXPECT_EQ(record->field, -1);
    // A whole record is no number; pointers go on the register stack.
    EXPECT_EQ(plxAssignTyped(&pi, &dst, record, PLX_TAG_SHORT), 1);
    EXPECT_EQ(plxAssignTyped(&pi, &dst, record, kWord), 1);
    TypedSlot pointer{PLX_TAG_POINTER, -1, {}};
    pointer.value.ptr = last();
    // The depth is saved because a successful pointer assignment adds one entry, and because the
    // full-stack case below overwrites it.
    int32_t top = pi.interp->registerTop;
    EXPECT_EQ(plxAssignTyped(&pi, &dst, &pointer, PLX_TAG_POINTER), 0);
    EXPECT_EQ(dst.value.ptr, last());
    EXPECT_EQ(pi.interp->registerTop, top + 1);
    // Pretends that the register stack is full, so the next pointer assignment must be refused
    // with 1. The real depth is put back right after.
    pi.interp->registerTop = PLX_REGISTER_CAPACITY;
    EXPECT_EQ(plxAssignTyped(&pi, &dst, &pointer, PLX_TAG_POINTER), 1);
    pi.interp->registerTop = top;

    // The literal goes to a 32-bit field sign-extended.
    record->field = 2;
    plxAssignLiteral(&pi, record, -7);
    int32_t total;
    // Field 2 fills bytes 4 to 7. Copying them out reads the whole field without casting the byte
    // address to an int32_t pointer.
    std::memcpy(&total, plxSlotRecord(record) + 4, 4);
    EXPECT_EQ(total, -7);
    plxAssignLiteral(&pi, &longSlot, -9);
    EXPECT_EQ(longSlot.value.i32, -9);
}

// plxRunEntry is given a lambda without captures, so the slot reaches it through this global.
TypedSlot* gLiteralTarget = nullptr;

TEST_F(TypedValues, LiteralIntoAWholeRecordRaises) {
    auto* record = reinterpret_cast<TypedSlot*>(gRecordSlot);
    record->tag = kWord;
    record->field = -1;
    gLiteralTarget = record;
    // The assignment raises inside the entry, so PLX_DONE is never returned; plxRunEntry turns the
    // raise into PLX_FAILED and leaves the abort pending until it is cleared.
    int status = plxRunEntry(&pi, [](ProgramInstance* p) {
        plxAssignLiteral(p, gLiteralTarget, 5);
        return PLX_DONE;
    });
    EXPECT_EQ(status, PLX_FAILED);
    EXPECT_EQ(plxAbortPending(&pi), 1);
    plxClearAbort(&pi);
}

TEST_F(TypedValues, AssignTrailsTheOldValueAndRecordsFillFromTheKey) {
    TypedSlot a{PLX_TAG_SHORT, -1, {}};
    TypedSlot b{PLX_TAG_SHORT, -1, {}};
    a.value.i16 = 1;
    b.value.i16 = 2;
    // With the flag set, plxAssign saves the old value on the control stack before overwriting it.
    // Backtracking can then put the 1 back.
    pi.interp->trailFlag = 1;
    unsigned char* before = pi.control->stackPointer;
    plxAssign(&pi, &a, &b);
    EXPECT_EQ(a.value.i16, 2);
    // The control stack grows towards lower addresses, so a push lowers the pointer.
    EXPECT_LT(pi.control->stackPointer, before);
    EXPECT_EQ(plxTopRecordType(&pi), PLX_REC_TRAIL);
    EXPECT_EQ(plxBacktrack(&pi, 0), -1);
    EXPECT_EQ(a.value.i16, 1);
    pi.interp->trailFlag = 0;

    alignas(TypedSlot) unsigned char inpSlot[plxRecordSlotSize(2)] = {};
    auto* slot = reinterpret_cast<TypedSlot*>(inpSlot);
    slot->tag = kInp;
    slot->field = 1;
    uint8_t k = 2;
    // Although field 1 was selected, the key fills the whole record: the key code goes to byte 1
    // and the class that belongs to it to byte 0.
    plxAssignRecord(&pi, slot, plxValueOperand(&k, PLX_TAG_SYMBOL));
    EXPECT_EQ(slot->field, -1);
    EXPECT_EQ(plxSlotRecord(slot)[1], 2);
    EXPECT_EQ(plxSlotRecord(slot)[0], 2);  // "con" from the feature row
}

TEST_F(TypedValues, FeatureRowReplacesTheDefaultRecord) {
    struct Case {
        uint8_t key;
        uint8_t feature;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {4, 3}, {7, 3}};
    for (const Case& c : cases) {
        // The filler 0xEE is neither a key nor a class in the table, so a byte that was not
        // written shows up.
        unsigned char record[2] = {0xEE, 0xEE};
        plxFillRecord(&pi, kInp, record, plxValueOperand(const_cast<uint8_t*>(&c.key), PLX_TAG_SYMBOL));
        EXPECT_EQ(record[1], c.key);
        EXPECT_EQ(record[0], c.feature) << int(c.key);
    }
    // A code without a row keeps the default record's class (3).
    unsigned char record[2] = {};
    // Key 200 is still stored as given; a missing feature row affects just the class byte.
    uint8_t beyond = 200;
    plxFillRecord(&pi, kInp, record, plxValueOperand(&beyond, PLX_TAG_SYMBOL));
    EXPECT_EQ(record[0], 3);
    EXPECT_EQ(record[1], 200);
    // A 16-bit key value narrowed to the symbol byte.
    int16_t wide = 3;
    plxFillRecord(&pi, kInp, record, plxValueOperand(&wide, PLX_TAG_SHORT));
    EXPECT_EQ(record[1], 3);
    EXPECT_EQ(record[0], 1);
    // Without a feature table the default record stays.
    unsigned char word[8] = {};
    // The long key is narrowed to the 16-bit key field: 0x10009 keeps its low half, 9. The 7 in
    // field 1 comes from the default record.
    int32_t key = 0x10009;
    plxFillRecord(&pi, kWord, word, plxValueOperand(&key, PLX_TAG_LONG));
    EXPECT_EQ(plxFormatField(&pi, word, kWord, 0), "9");
    EXPECT_EQ(plxFormatField(&pi, word, kWord, 1), "7");
}

TEST_F(TypedValues, FieldValuesFromText) {
    // Numbers follow the C prefixes, so "0x10" is 16 and "010" is 8, and the whole text must be a
    // number that fits the field. They keep their spelling as the name, while an abbreviated
    // symbol gets its full name. An exact name wins over a longer one it begins: "con" is 2,
    // though "conditional" starts the same way.
    struct Case {
        int stream, field;
        const char* text;
        int found;
        int32_t value;
        const char* name;
    } cases[] = {
        {kWord, 0, "0x10", 1, 16, "0x10"},
        {kWord, 0, "010", 1, 8, "010"},
        {kWord, 0, "-12", 1, -12, "-12"},
        {kWord, 0, "12a", 0, 0, ""},
        {kWord, 0, "", 0, 0, ""},
        {kWord, 0, "40000", 0, 0, ""},  // beyond 16 bits
        {kWord, 2, "40000", 1, 40000, "40000"},
        {kWord, 2, "99999999999", 0, 0, ""},
        {kInp, 1, "---", 1, 0, "---"},
        {kInp, 1, "--", 1, 0, "---"},
        {kInp, 1, "-", 1, 0, "---"},
        {kInp, 1, "undefined", 1, 0, "---"},
        {kInp, 1, "und", 0, 0, ""},  // "undefined" is no abbreviation target
        {kInp, 1, "con", 1, 2, "con"},
        {kInp, 1, "cond", 1, 4, "conditional"},
        {kInp, 1, "p", 1, 3, "punct"},
        {kInp, 1, "x", 0, 0, ""},
        {kInp, 0, "k", 1, 2, "k"},
        {kInp, 0, "-", 0, 0, ""},  // no "undefined" there and no name begins with "-"
        {kInp, 5, "a", 0, 0, ""},
    };
    for (const Case& c : cases) {
        PlxFieldValue out{"", 0};
        EXPECT_EQ(plxFieldValueFromText(&pi, c.stream, c.field, c.text, &out), c.found) << c.text;
        // Where nothing was found, value and name are not compared.
        if (c.found == 0) continue;
        EXPECT_EQ(out.value, c.value) << c.text;
        EXPECT_EQ(out.name, c.name) << c.text;
    }
}

TEST_F(TypedValues, FormatFieldPrintsNamesAndNumbers) {
    // Field order and byte order differ in inp: field 0, the key, is byte 1 and field 1, the
    // class, is byte 0. Here key 3 prints as "i" and class 0 as "---".
    unsigned char inp[2] = {0, 3};
    EXPECT_EQ(plxFormatField(&pi, inp, kInp, 0), "i");
    EXPECT_EQ(plxFormatField(&pi, inp, kInp, 1), "---");
    inp[0] = 4;
    EXPECT_EQ(plxFormatField(&pi, inp, kInp, 1), "conditional");
    // Codes beyond the name list print nothing.
    inp[1] = 255;
    inp[0] = 5;
    EXPECT_EQ(plxFormatField(&pi, inp, kInp, 0), "");
    EXPECT_EQ(plxFormatField(&pi, inp, kInp, 1), "");
    // Low byte first, the leading FF FF is -1 as a 16-bit field, and the last four bytes are
    // 0x80000000, the lowest 32-bit value.
    unsigned char word[8] = {0xFF, 0xFF, 0, 0, 0x00, 0x00, 0x00, 0x80};
    EXPECT_EQ(plxFormatField(&pi, word, kWord, 0), "-1");
    EXPECT_EQ(plxFormatField(&pi, word, kWord, 2), "-2147483648");
    // A field number outside the record gives an empty text.
    EXPECT_EQ(plxFormatField(&pi, word, kWord, 9), "");
}

TEST_F(TypedValues, Unescape) {
    // A nonzero opener must be the first character, otherwise the result is -1. Reading stops at
    // an unescaped terminator, so "rest" is not counted, while an escaped bar is kept as text. In
    // "\\0101" the digits 010 give one byte and the last 1 stays a character. A lone backslash at
    // the end is dropped.
    struct Case {
        const char* in;
        char open, terminator;
        int produced;
        const char* out;
    } cases[] = {
        {"\\101\\t", '\0', '\0', 2, "A\t"}, {"|ab\\|c|rest", '|', '|', 4, "ab|c"},
        {"ab", '|', '|', -1, "ab"},         {"\\b\\f\\n\\r\\q", '\0', '\0', 5, "\b\f\n\rq"},
        {"\\0101", '\0', '\0', 2, "\0101"},  // three octal digits at most
        {"x\\", '\0', '\0', 1, "x"},
    };
    for (const Case& c : cases) {
        char text[32];
        // The conversion is done in place, so it needs a writable copy.
        std::strcpy(text, c.in);
        EXPECT_EQ(plxUnescape(text, c.open, c.terminator), c.produced) << c.in;
        // A count of -1 must not reach the casts below, where it would become a huge size.
        if (c.produced >= 0) {
            EXPECT_EQ(std::string(text, static_cast<size_t>(c.produced)),
                      std::string(c.out, static_cast<size_t>(c.produced)))
                << c.in;
        }
    }
}

TEST_F(TypedValues, PrintValueWritesToALogicalFile) {
    ASSERT_EQ(lfSetupInteractive(&pi, 8, nullptr), 1);
    uint8_t file = lfDefine(&pi, "out");
    TextBuffer* sink = tbufCreate(0);
    // The file must be defined, attached and opened in this order before anything is printed,
    // hence the ASSERTs. The memory device writes into sink, which stays owned by the test.
    ASSERT_EQ(lfAttachBuffer(&pi, file, "mem", &devMemoryTemplate(), sink, LF_MODE_OUTPUT), 1);
    ASSERT_EQ(lfOpen(&pi, "out", LF_MODE_OUTPUT), 1);

    alignas(TypedSlot) unsigned char inpSlot[plxRecordSlotSize(2)] = {};
    auto* record = reinterpret_cast<TypedSlot*>(inpSlot);
    record->tag = kInp;
    record->field = -1;
    plxSlotRecord(record)[1] = 7;  // the escaped name
    TypedSlot null{PLX_TAG_POINTER, -1, {}};
    TypedSlot dangling{PLX_TAG_POINTER, -1, {}};
    // No address remains once the flag bit is masked off, yet the value is not null, which is why
    // it prints as "dangling" and not as "NULL".
    dangling.value.ptr = reinterpret_cast<void*>(uintptr_t{1});
    TypedSlot node{PLX_TAG_POINTER, -1, {}};
    node.value.ptr = first();
    TypedSlot s16{PLX_TAG_SHORT, -1, {}};
    s16.value.i16 = -3;
    TypedSlot s32{PLX_TAG_LONG, -1, {}};
    s32.value.i32 = 100000;
    // The semicolons separate the results. The record comes last with no field selected: it prints
    // nothing but still reports 1, which leaves two semicolons side by side in the expected text.
    for (TypedSlot* slot : {&null, &dangling, &node, &s16, &s32, record}) {
        EXPECT_EQ(plxPrintValue(&pi, file, slot), 1);
        lfWrite(&pi, file, ";", 0);
    }
    // Selecting the key field prints the name of code 7 with its escapes resolved, as 'A' and a
    // tab, and releases the selector.
    record->field = 0;
    EXPECT_EQ(plxPrintValue(&pi, file, record), 1);
    EXPECT_EQ(record->field, -1);
    EXPECT_EQ(std::string(tbufData(sink), static_cast<size_t>(tbufLength(sink))), "NULL;dangling;0;-3;100000;;A\t");
    // The files go first because one of them is still attached to sink; after that the buffer can
    // be freed.
    lfFreeAll(&pi);
    tbufFree(sink);
}

}  // namespace
