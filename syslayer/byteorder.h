// Loads and stores of 16- and 32-bit words in a chosen byte order, byte swaps,
// and an appending writer: the one place where file images meet host words.
// It includes nothing of the kit, so every layer, platform too, may use it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace endian {

enum class Order { little, big };

// The host's order: words a program keeps in memory.
inline constexpr Order native = std::endian::native == std::endian::big ? Order::big : Order::little;

[[nodiscard]] constexpr Order opposite(Order o) { return o == Order::big ? Order::little : Order::big; }

// The order a writer's "big-endian" flag names.
[[nodiscard]] constexpr Order orderFor(bool bigEndian) { return bigEndian ? Order::big : Order::little; }

[[nodiscard]] constexpr uint16_t swap16(uint16_t v) { return static_cast<uint16_t>(v >> 8 | v << 8); }
[[nodiscard]] constexpr uint32_t swap32(uint32_t v) {
    return v >> 24 | (v >> 8 & 0xFF00u) | (v << 8 & 0xFF0000u) | v << 24;
}

[[nodiscard]] constexpr uint16_t read16le(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
[[nodiscard]] constexpr uint16_t read16be(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
[[nodiscard]] constexpr uint32_t read32le(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
[[nodiscard]] constexpr uint32_t read32be(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
[[nodiscard]] constexpr uint16_t read16(const uint8_t* p, Order order) {
    return order == Order::big ? read16be(p) : read16le(p);
}
[[nodiscard]] constexpr uint32_t read32(const uint8_t* p, Order order) {
    return order == Order::big ? read32be(p) : read32le(p);
}

// The word at byte offset `at`; the caller has checked that it lies inside.
[[nodiscard]] constexpr uint16_t read16le(std::span<const uint8_t> b, size_t at) { return read16le(b.data() + at); }
[[nodiscard]] constexpr uint16_t read16be(std::span<const uint8_t> b, size_t at) { return read16be(b.data() + at); }
[[nodiscard]] constexpr uint32_t read32le(std::span<const uint8_t> b, size_t at) { return read32le(b.data() + at); }
[[nodiscard]] constexpr uint32_t read32be(std::span<const uint8_t> b, size_t at) { return read32be(b.data() + at); }
[[nodiscard]] constexpr uint32_t read32(std::span<const uint8_t> b, size_t at, Order order) {
    return read32(b.data() + at, order);
}

constexpr void write16le(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void write16be(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
constexpr void write32le(uint8_t* p, uint32_t v) {
    write16le(p, static_cast<uint16_t>(v));
    write16le(p + 2, static_cast<uint16_t>(v >> 16));
}
constexpr void write32be(uint8_t* p, uint32_t v) {
    write16be(p, static_cast<uint16_t>(v >> 16));
    write16be(p + 2, static_cast<uint16_t>(v));
}
constexpr void write16(uint8_t* p, uint16_t v, Order order) { order == Order::big ? write16be(p, v) : write16le(p, v); }
constexpr void write32(uint8_t* p, uint32_t v, Order order) { order == Order::big ? write32be(p, v) : write32le(p, v); }

// Reverses the bytes of each whole 16- or 32-bit word of b in place (an
// image turned to the other order); a trailing part word stays as it is.
constexpr void swapEach16(std::span<uint8_t> b) {
    for (size_t i = 0; i + 2 <= b.size(); i += 2) write16le(&b[i], read16be(&b[i]));
}
constexpr void swapEach32(std::span<uint8_t> b) {
    for (size_t i = 0; i + 4 <= b.size(); i += 4) write32le(&b[i], read32be(&b[i]));
}

// Appends words in one byte order to a byte vector it does not own, and
// patches words already written (sizes and offsets known only later).
class Writer {
public:
    Writer(std::vector<uint8_t>& out, Order order) : out_(out), order_(order) {}

    void u8(uint8_t v) { out_.push_back(v); }
    // Byte by byte: GCC 12 at -O3 misjudges an insert of the small array.
    void u16(uint16_t v) {
        uint8_t b[2];
        write16(b, v, order_);
        for (const uint8_t x : b) out_.push_back(x);
    }
    void u32(uint32_t v) {
        uint8_t b[4];
        write32(b, v, order_);
        for (const uint8_t x : b) out_.push_back(x);
    }
    void bytes(std::span<const uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
    void zeros(size_t n) { out_.insert(out_.end(), n, 0); }

    // The word at byte offset `at`, which must already be written.
    void patch16(size_t at, uint16_t v) { write16(out_.data() + at, v, order_); }
    void patch32(size_t at, uint32_t v) { write32(out_.data() + at, v, order_); }

    [[nodiscard]] size_t size() const { return out_.size(); }
    [[nodiscard]] Order order() const { return order_; }

private:
    std::vector<uint8_t>& out_;
    Order order_;
};

// One word appended to the end of out.
inline void append16le(std::vector<uint8_t>& out, uint16_t v) { Writer(out, Order::little).u16(v); }
inline void append32le(std::vector<uint8_t>& out, uint32_t v) { Writer(out, Order::little).u32(v); }
inline void append16be(std::vector<uint8_t>& out, uint16_t v) { Writer(out, Order::big).u16(v); }
inline void append32be(std::vector<uint8_t>& out, uint32_t v) { Writer(out, Order::big).u32(v); }

}  // namespace endian
