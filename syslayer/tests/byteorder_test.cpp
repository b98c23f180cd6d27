// Word loads, stores and the appending writer in both byte orders.
#include <gtest/gtest.h>

#include "syslayer/byteorder.h"

#include <array>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the endian helpers by fixing the exact bytes each order must give, then by feeding stores
// back into loads. Loads, stores, in-place swaps, appenders and the Writer are tried on words
// whose bytes differ, so a wrong order can't pass by chance. Each test builds its own buffers, so
// no state passes from one to the next.
TEST(syslayerByteOrder, LoadsReadEachOrderWhateverTheHost) {
    const uint8_t b[] = {0x81, 0x02, 0x03, 0xF4};
    EXPECT_EQ(endian::read16le(b), 0x0281u);
    EXPECT_EQ(endian::read16be(b), 0x8102u);
    EXPECT_EQ(endian::read32le(b), 0xF4030281u);
    EXPECT_EQ(endian::read32be(b), 0x810203F4u);
    EXPECT_EQ(endian::read16(b, endian::Order::big), 0x8102u);
    EXPECT_EQ(endian::read32(b, endian::Order::little), 0xF4030281u);
    // The leading 0 makes the offset matter. Four bytes from index 1 and two bytes from index 3
    // both end exactly on the last element.
    const Bytes v = {0, 0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(endian::read32le(v, 1), 0x44332211u);
    EXPECT_EQ(endian::read32be(v, 1), 0x11223344u);
    EXPECT_EQ(endian::read16le(v, 3), 0x4433u);
    EXPECT_EQ(endian::read16be(v, 3), 0x3344u);
    EXPECT_EQ(endian::read32(v, 1, endian::Order::big), 0x11223344u);
}

TEST(syslayerByteOrder, StoresRoundTripAndSwapsMirror) {
    const uint32_t words[] = {0, 1, 0x80000000u, 0xFFFFFFFFu, 0x12345678u, 0x00FF00FFu};
    for (uint32_t w : words) {
        for (endian::Order o : {endian::Order::little, endian::Order::big}) {
            uint8_t b[4] = {};
            endian::write32(b, w, o);
            EXPECT_EQ(endian::read32(b, o), w);
            // Reuses the first two bytes of b. The cast keeps the low half, so 0x12345678 is
            // checked as 0x5678.
            endian::write16(b, static_cast<uint16_t>(w), o);
            EXPECT_EQ(endian::read16(b, o), static_cast<uint16_t>(w));
        }
        uint8_t le[4], be[4];
        endian::write32le(le, w);
        endian::write32be(be, w);
        // Reading big-endian bytes as little-endian must equal a swap: 0x12345678 is stored as 12
        // 34 56 78 and reads back as 0x78563412.
        EXPECT_EQ(endian::read32le(be), endian::swap32(w));
        EXPECT_EQ(endian::swap32(endian::swap32(w)), w);
        EXPECT_EQ(Bytes(le, le + 4), Bytes(std::rbegin(be), std::rend(be)));
    }
    EXPECT_EQ(endian::swap16(0x12F4), 0xF412);
    static_assert(endian::swap32(0x01020304u) == 0x04030201u);
    // Tables built at compile time use the same stores.
    constexpr auto table = [] {
        std::array<uint8_t, 6> t{};
        endian::write16be(t.data(), 0x0102);
        endian::write32le(t.data() + 2, 0x03040506);
        return t;
    }();
    static_assert(table == std::array<uint8_t, 6>{1, 2, 6, 5, 4, 3});
    static_assert(endian::read32le(table.data() + 2) == 0x03040506);
    static_assert(endian::orderFor(true) == endian::Order::big && endian::orderFor(false) == endian::Order::little);
}

TEST(syslayerByteOrder, SwapEachTurnsWholeWordsOnly) {
    // Seven bytes hold three 16-bit words, so the last byte must stay put. The eleven bytes below
    // hold two 32-bit words and leave 9, 10, 11 alone.
    Bytes b = {1, 2, 3, 4, 5, 6, 7};
    endian::swapEach16(b);
    EXPECT_EQ(b, (Bytes{2, 1, 4, 3, 6, 5, 7}));
    b = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    endian::swapEach32(b);
    EXPECT_EQ(b, (Bytes{4, 3, 2, 1, 8, 7, 6, 5, 9, 10, 11}));
    Bytes none;
    endian::swapEach32(none);
    EXPECT_TRUE(none.empty());
}

TEST(syslayerByteOrder, AppendersAddOneWordAtTheEnd) {
    Bytes b = {0xEE};
    endian::append16le(b, 0x0102);
    endian::append32le(b, 0x03040506);
    endian::append16be(b, 0x0102);
    endian::append32be(b, 0x03040506);
    EXPECT_EQ(b, (Bytes{0xEE, 2, 1, 6, 5, 4, 3, 1, 2, 3, 4, 5, 6}));
}

TEST(syslayerByteOrder, WriterAppendsAfterWhatIsThereAndPatches) {
    for (endian::Order o : {endian::Order::little, endian::Order::big}) {
        const bool big = o == endian::Order::big;
        Bytes out = {0xEE};
        endian::Writer w(out, o);
        // The vector already holds one byte, so this word lands at offset 1, the u16 at 5, the u8
        // at 7, the zeros at 8 and the tail at 10.
        w.u32(0);  // filled in below
        w.u16(0xA1B2);
        w.u8(0x7F);
        w.zeros(2);
        const uint8_t tail[] = {9, 8};
        w.bytes(tail);
        // Patch offsets count from the start of the vector, not from where the writer began, so 1
        // hits the u32 and 8 the two zeros.
        w.patch32(1, 0xCAFEF00D);
        w.patch16(8, 0x5566);
        // The size counts the byte that was there before the writer: 1 + 4 + 2 + 1 + 2 + 2.
        EXPECT_EQ(w.size(), 12u);
        EXPECT_EQ(w.order(), o);
        const Bytes le = {0xEE, 0x0D, 0xF0, 0xFE, 0xCA, 0xB2, 0xA1, 0x7F, 0x66, 0x55, 9, 8};
        const Bytes be = {0xEE, 0xCA, 0xFE, 0xF0, 0x0D, 0xA1, 0xB2, 0x7F, 0x55, 0x66, 9, 8};
        EXPECT_EQ(out, big ? be : le);
    }
}

}  // namespace
