/*
 * Assigns reading classes to inp codes and lays them out at compile time as a searchable table. A
 * code is turned into the first byte of its name, and that byte is looked up in consecutive ranges
 * of classes: signs, digits, letters, accented letters, then the rest. The table builder and the
 * direct query share this one mapping, so they cannot disagree. The static assertions stop the
 * build when the lists and the declared sizes drift apart.
 */
#include "rules/readingclasses.h"

#include "rules/japaneseschema.h"

namespace jp {

namespace {

// The classes after the accented letters: one or two bytes each (b is 0
// for a class of one byte).
struct ClassGroup {
    unsigned char a, b;
};

// Position fixes the class, so inserting or moving a sign renumbers the classes the rules branch
// on.
constexpr char kSigns[] = "!@#$%^&*()-_=+\\|`~[{]};:'\",<.>/?";  // classes 1-32
// The step from 0xF6 to 0xF8 is deliberate in effect: 0xF7 and 0xD7, which is 0x20 lower, have
// separate classes in kTail.
constexpr unsigned char kAccented[] = {
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE,
    0xEF, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD};  // 69-97, with capitals 0x20 lower
constexpr ClassGroup kTail[] = {{0xDF, 0}, {0x80, 0}, {0x85, 0}, {0x9A, 0x8A}, {0x9C, 0x8C}, {0x93, 0}, {0x94, 0},
                                {0x95, 0}, {0x96, 0}, {0x97, 0}, {0x98, 0},    {0x9D, 0xA0}, {0x99, 0}, {0xA1, 0},
                                {0xA2, 0}, {0xA3, 0}, {0xA4, 0}, {0xA5, 0},    {0xA6, 0},    {0xA7, 0}, {0xA8, 0},
                                {0xA9, 0}, {0xAA, 0}, {0xAB, 0}, {0xAC, 0},    {0xAD, 0},    {0xAE, 0}, {0xAF, 0},
                                {0xB0, 0}, {0xB1, 0}, {0xB2, 0}, {0xB3, 0},    {0xB5, 0},    {0xB6, 0}, {0xB7, 0},
                                {0xB8, 0}, {0xB9, 0}, {0xBA, 0}, {0xBB, 0},    {0xBC, 0},    {0xBD, 0}, {0xBE, 0},
                                {0xBF, 0}, {0xD7, 0}, {0xF7, 0}, {0xFE, 0xDE}};  // classes 98-143

// Leaves out the terminating zero, which would otherwise count as a sign.
constexpr int kSignCount = sizeof kSigns - 1;
constexpr int kAccentedCount = sizeof kAccented;
constexpr int kTailCount = sizeof kTail / sizeof kTail[0];
static_assert(kSignCount == 32 && kAccentedCount == 29);
// 32 + 10 + 26 + 29 + 46 = 143.
static_assert(kSignCount + 10 + 26 + kAccentedCount + kTailCount == JP_READING_CLASS_COUNT);

// Class of one byte of the inp alphabet, 0 when it has none.
constexpr int classOfByte(unsigned char c) {
    for (int i = 0; i < kSignCount; ++i) {
        if (static_cast<unsigned char>(kSigns[i]) == c) return i + 1;
    }
    if (c >= '1' && c <= '9') return 33 + (c - '1');
    // Zero follows nine, so the digits take 33 to 42 in the order 1 to 9, 0.
    if (c == '0') return 42;
    if (c >= 'a' && c <= 'z') return 43 + (c - 'a');
    if (c >= 'A' && c <= 'Z') return 43 + (c - 'A');
    for (int i = 0; i < kAccentedCount; ++i) {
        // 0xC0 matches through 0xE0 - 0x20 and gets class 69, the same as 0xE0.
        if (kAccented[i] == c || kAccented[i] - 0x20 == c) return 69 + i;
    }
    for (int i = 0; i < kTailCount; ++i) {
        // The test for a nonzero b keeps a zero byte from matching the one-byte groups.
        if (kTail[i].a == c || (kTail[i].b != 0 && kTail[i].b == c)) return 69 + kAccentedCount + i;
    }
    return 0;
}

constexpr int classOfCode(int code) {
    // GAP and the second backquote have no reading; the blank, 0xB4 and 0x81
    // fall through classOfByte's lists.
    if (code <= 0 || code >= JP_INP_NAME_COUNT || code == 84) return 0;
    return classOfByte(static_cast<unsigned char>(kJpInpNames[code][0]));
}

// Offsets count from the first entry, not from the start of the array. Entry 50 has offset 300,
// stored as 0x2C, 0x01 at bytes 100 and 101, and its record begins at 404 + 300 = 704. Codes are
// visited in ascending order, which gives the key order.
constexpr auto buildLexicon() {
    std::array<unsigned char, JP_READING_OFFSET_BYTES + JP_READING_ENTRIES * JP_READING_ENTRY_BYTES> data{};
    int entry = 0;
    for (int code = 1; code < JP_INP_NAME_COUNT; ++code) {
        const int value = classOfCode(code);
        // A code without a class uses up no slot, so the entries stay contiguous.
        if (value == 0) continue;
        const int offset = entry * JP_READING_ENTRY_BYTES;
        data[2 * entry] = static_cast<unsigned char>(offset & 0xFF);
        data[2 * entry + 1] = static_cast<unsigned char>(offset >> 8);
        unsigned char* e = data.data() + JP_READING_OFFSET_BYTES + offset;
        e[0] = static_cast<unsigned char>(code);
        e[1] = 0;
        e[2] = 255;  // leave both pointer arguments alone
        e[3] = 255;
        e[4] = static_cast<unsigned char>(value & 0xFF);
        e[5] = static_cast<unsigned char>(value >> 8);
        ++entry;
    }
    return data;
}

constexpr int countEntries() {
    int n = 0;
    for (int code = 0; code < JP_INP_NAME_COUNT; ++code) n += classOfCode(code) != 0 ? 1 : 0;
    return n;
}

// Fewer entries would leave zeroed records at the end, and more would write past the space
// reserved for them.
static_assert(countEntries() == JP_READING_ENTRIES);
static_assert(classOfCode(jpInp(" ")) == 0 && classOfCode(jpInp("\xB4")) == 0 && classOfCode(jpInp("\x81")) == 0);
static_assert(classOfCode(jpInp("a")) == 43 && classOfCode(jpInp("A")) == 43 && classOfCode(jpInp("0")) == 42 &&
              classOfCode(jpInp("1")) == 33 && classOfCode(jpInp("\xDF")) == 98 && classOfCode(jpInp("\xDE")) == 143);

}  // namespace

extern const std::array<unsigned char, JP_READING_OFFSET_BYTES + JP_READING_ENTRIES* JP_READING_ENTRY_BYTES>
    kJpReadingLexicon = buildLexicon();

// Computes the class directly instead of searching the lexicon.
int jpReadingClass(uint8_t inpCode) { return classOfCode(inpCode); }

}  // namespace jp
