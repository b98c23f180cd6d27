// The converters of typed fields: each rewrites the text between a field's
// brackets into plain Japanese (Shift-JIS) in a growable buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace dic {

// A growable byte buffer that never throws: a failed growth sets a sticky
// flag and later writes are dropped, so a converter checks once at its end.
class SayAsBuffer {
public:
    explicit SayAsBuffer(size_t capacity = 0) { reserve(capacity); }

    bool reserve(size_t capacity);
    // Empties the buffer and forgets an earlier failure; the block is kept.
    void clear() {
        length_ = 0;
        failed_ = false;
    }
    void put(uint8_t b);
    void put(const uint8_t* bytes, size_t n);
    // UTF-16 text as Shift-JIS: ASCII stays single bytes.
    void putWord(std::u16string_view word);

    bool failed() const { return failed_; }
    const uint8_t* data() const { return data_.get(); }
    size_t length() const { return length_; }
    size_t capacity() const { return capacity_; }
    // The NUL-terminated content, handed over; null when memory ran out.
    std::unique_ptr<char[]> take(size_t* length);

private:
    std::unique_ptr<uint8_t[]> data_;
    size_t length_ = 0;
    size_t capacity_ = 0;
    bool failed_ = false;
};

// Field type codes; bits 16..23 pick the converter.
inline constexpr int32_t kFieldCardinal = 0x10100;
inline constexpr int32_t kFieldOrdinal = 0x10200;
inline constexpr int32_t kFieldTelephone = 0x10300;
inline constexpr int32_t kFieldTelephonePunct = 0x10301;
inline constexpr int32_t kFieldDateYmd = 0x20100;
inline constexpr int32_t kFieldTime = 0x30000;
inline constexpr int32_t kFieldCurrency = 0x40000;
inline constexpr int32_t kFieldTruth = 0x50000;
inline constexpr int32_t kFieldRomaji = 0xFF0000;

// The code of a type name (exact, case included); kFieldRomaji for any other.
int32_t fieldTypeCode(const uint8_t* name, size_t length);

class SayAsConverter {
public:
    // Each writes the field's replacement into `out` (cleared first) and
    // returns 0, or nonzero when the field fails (also when memory runs out).
    int convert(const uint8_t* text, size_t length, SayAsBuffer& out, int32_t type);

    int currency(const uint8_t* text, size_t length, SayAsBuffer& out, int32_t type);
    int date(const uint8_t* text, size_t length, SayAsBuffer& out, int32_t type);
    int copy(const uint8_t* text, size_t length, SayAsBuffer& out, int32_t type);
    int number(const uint8_t* text, size_t length, SayAsBuffer& out, int32_t type);
    int telephone(const uint8_t* text, size_t length, SayAsBuffer& out, int32_t type);
    int time(const uint8_t* text, size_t length, SayAsBuffer& out, int32_t type);
    int truthValue(const uint8_t* text, size_t length, SayAsBuffer& out, int32_t type);
    int romaji(const uint8_t* text, size_t length, SayAsBuffer& out, int32_t type);
};

// Shared by the converters: a view of the field text with a read position.
struct FieldText {
    const uint8_t* text;
    size_t length;
    size_t at = 0;

    bool done() const { return at >= length; }
    size_t left() const { return length - at; }
    // Bytes of the character at `i` (a Shift-JIS pair counts as one).
    size_t charBytes(size_t i) const;
    // The matched keyword's bytes at `i` when it starts with `word`, else 0.
    size_t matches(size_t i, std::u16string_view word) const;
    // The value of the digit at `i` (ASCII or full width), or -1.
    int digitAt(size_t i) const;
    // The end of the run of digits from `i`.
    size_t digitRunEnd(size_t i) const;
};

struct Keyword {
    std::u16string_view text;
    int value;
};

// The value of the first keyword of `table` at `i` and its bytes, or 0.
int matchKeyword(const FieldText& f, size_t i, const Keyword* table, size_t count, size_t* bytes);
// A sign keyword (+ 1, - 2, ± 3) at `i` and its bytes, or 0; its word.
int matchSign(const FieldText& f, size_t i, size_t* bytes);
std::u16string_view signWord(int sign);
// Writes the digits [from, to) without leading zeros (a run of zeros keeps one).
void putWithoutLeadingZeros(const FieldText& f, size_t from, size_t to, SayAsBuffer& out);

}  // namespace dic
