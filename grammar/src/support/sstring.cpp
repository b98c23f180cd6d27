/*
 * Holds text in a heap buffer whose character size follows the compiler string mode, and steps
 * through raw texts of a given mode. Appends funnel through appendBytes(), which calls resize(),
 * where buffers are allocated and the terminator is written; assigning builds a fresh string the
 * same way and moves it in. The mode is read again at each use while byteLength_ stays in bytes,
 * so it must not change during a string's life. Null data is a valid state that measures as length
 * 0.
 */
#include "grammar/src/support/sstring.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "grammar/src/support/compilerstate.h"
#include "toolkit/ralstring.h"

namespace grammar {

namespace {

int mode() { return compilerStringMode(); }
// Bytes per character: 2 in mode 1, otherwise 1. Character indices are multiplied by it to get
// byte offsets.
uint32_t unit() { return mode() == 1 ? 2 : 1; }

// Bytes of a text of the mode, terminator excluded.
uint32_t textBytes(const void* text) { return text == nullptr ? 0 : uint32_t(ralStrByteLen(mode(), text)); }

// Stands in for null data in comparisons; two zero bytes make a terminator in either mode.
const uint8_t kEmpty[2] = {0, 0};

}  // namespace

SString SString::fromMode(const void* text) {
    SString s;
    s.assign(text);
    return s;
}

SString SString::fromSbcs(const char* text) {
    SString s;
    s.assignSbcs(text);
    return s;
}

// Clamps both ends to the text, so on "abc" the range -2..9 gives the whole text and 5..9 gives an
// empty one. Both indices are inclusive: 1..3 of "hello" is "ell".
SString SString::fromRange(const void* text, int first, int last) {
    SString s;
    if (text == nullptr || last < first) return s;
    const int n = int(textBytes(text) / unit());
    if (first < 0) first = 0;
    if (last > n - 1) last = n - 1;
    if (last < first) return s;
    s.appendBytes(static_cast<const uint8_t*>(text) + size_t(first) * unit(), uint32_t(last - first + 1) * unit());
    return s;
}

SString SString::withRoom(int n) {
    SString s;
    if (n < 0) n = 0;
    // The first call reserves n + 1 units, the second cuts the length back to the bare terminator.
    // Shrinking never gives up capacity, so the room stays.
    if (s.resize(uint32_t(n + 1) * unit()) != nullptr) s.resize(unit());
    return s;
}

SString::SString(const SString& other) { assign(other); }

// The source is left with null data and zero sizes, so its destructor does not free the buffer
// that moved here.
SString::SString(SString&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), byteLength_(std::exchange(other.byteLength_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SString& SString::operator=(const SString& other) {
    if (this != &other) assign(other);
    return *this;
}

SString& SString::operator=(SString&& other) noexcept {
    if (this != &other) {
        grammarFree(data_);
        data_ = std::exchange(other.data_, nullptr);
        byteLength_ = std::exchange(other.byteLength_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

SString::~SString() { grammarFree(data_); }

// The null test matters: with byteLength_ 0 the unsigned subtraction would wrap.
int SString::length() const { return data_ == nullptr ? 0 : int((byteLength_ - unit()) / unit()); }

int SString::byteLength() const { return data_ == nullptr ? 0 : int(byteLength_ - unit()); }

// Compares stored bytes, terminator included. Null data (0 bytes) and an empty text (one
// terminator) therefore differ here, while the overload taking a pointer treats null as empty.
bool SString::equals(const SString& other) const {
    return byteLength_ == other.byteLength_ && (byteLength_ == 0 || std::memcmp(data_, other.data_, byteLength_) == 0);
}

bool SString::equals(const void* text) const {
    const void* mine = data_ != nullptr ? data_ : kEmpty;
    return ralStrCmp(mode(), mine, text != nullptr ? text : kEmpty) == 0;
}

int SString::find(unsigned character) const {
    for (int i = 0, n = length(); i < n; ++i)
        if (charAt(i) == character) return i;
    return -1;
}

int SString::find(const SString& other) const {
    if (data_ == nullptr) return -1;
    const void* hit = ralStrStr(mode(), data_, other.data_ != nullptr ? other.data_ : kEmpty);
    // The hit is a byte distance, so it is divided back into characters: 6 bytes in is index 3 in
    // UTF-16 mode.
    return hit == nullptr ? -1 : int((static_cast<const uint8_t*>(hit) - static_cast<uint8_t*>(data_)) / unit());
}

int SString::findAnyOf(const SString& other) const {
    if (data_ == nullptr || other.data_ == nullptr) return -1;
    const void* hit = ralStrPBrk(mode(), data_, other.data_);
    return hit == nullptr ? -1 : int((static_cast<const uint8_t*>(hit) - static_cast<uint8_t*>(data_)) / unit());
}

SString SString::mid(int first) const { return fromRange(data_, first, length() - 1); }

SString SString::mid(int first, int last) const { return fromRange(data_, first, last); }

// An empty text matches any string, even one with null data; a null text matches none. The length
// test keeps memcmp inside both buffers.
bool SString::startsWith(const void* text) const {
    const uint32_t n = textBytes(text);
    if (text == nullptr || n > uint32_t(byteLength())) return false;
    return std::memcmp(data_ != nullptr ? data_ : kEmpty, text, n) == 0;
}

bool SString::endsWith(const void* text) const {
    const uint32_t n = textBytes(text);
    if (text == nullptr || n > uint32_t(byteLength())) return false;
    const auto* end = static_cast<const uint8_t*>(data_ != nullptr ? data_ : kEmpty) + byteLength();
    return std::memcmp(end - n, text, n) == 0;
}

// Returns the new length in characters. "ab" followed by two blanks goes from 4 to 2, and the
// resize to n + 1 units writes the terminator behind the "b".
int SString::trimRight() {
    int n = length();
    while (n > 0 && ralIsSpace(mode(), charAt(n - 1))) --n;
    if (data_ != nullptr) resize(uint32_t(n + 1) * unit());
    return n;
}

// Rewrites the text in place and returns its new length. A run of blanks is only remembered, and
// one blank is written when a later character follows, so blanks at either end vanish: "  a  b "
// becomes "a b", length 3. The write position never passes the read position, because a written
// blank takes the place of one skipped.
int SString::compactSpaces() {
    if (data_ == nullptr) return 0;
    const int n = length();
    const int m = mode();
    int out = 0;
    bool pendingBlank = false;
    for (int i = 0; i < n; ++i) {
        const unsigned c = charAt(i);
        if (ralIsSpace(m, c)) {
            pendingBlank = out > 0;
            continue;
        }
        if (pendingBlank) ralCharPut(m, static_cast<uint8_t*>(data_) + size_t(out++) * unit(), ' ');
        pendingBlank = false;
        ralCharPut(m, static_cast<uint8_t*>(data_) + size_t(out++) * unit(), c);
    }
    resize(uint32_t(out + 1) * unit());
    return out;
}

// bytes includes the terminator, so pass at least one unit: length() and byteLength() subtract it.
// A shorter length keeps the buffer and its capacity. Null is returned only when allocation fails,
// with the old contents untouched. Growing may move the buffer, which invalidates pointers taken
// from data().
void* SString::resize(uint32_t bytes) {
    if (bytes > capacity_ || data_ == nullptr) {
        // With capacity 20, a request for 22 bytes allocates 30; a request for 50 allocates
        // exactly 50. The first allocation has no extra room.
        uint32_t room = bytes > capacity_ ? bytes : capacity_;
        // A text that outgrows its buffer gets half as much again, so that
        // appending piece by piece costs time linear in the final length.
        if (data_ != nullptr && capacity_ <= UINT32_MAX - capacity_ / 2 && room < capacity_ + capacity_ / 2)
            room = capacity_ + capacity_ / 2;
        auto* fresh = static_cast<uint8_t*>(grammarAlloc(room < 2 ? 2 : room));
        if (fresh == nullptr) {
            compilerSetOutOfMemory();
            return nullptr;
        }
        std::memset(fresh, 0, room < 2 ? 2 : room);
        if (data_ != nullptr) std::memcpy(fresh, data_, byteLength_ < bytes ? byteLength_ : bytes);
        grammarFree(data_);
        data_ = fresh;
        capacity_ = room < 2 ? 2 : room;
    }
    byteLength_ = bytes;
    // Keep the terminator at the end of the new length.
    if (bytes >= unit()) std::memset(static_cast<uint8_t*>(data_) + bytes - unit(), 0, unit());
    return data_;
}

void SString::appendBytes(const void* bytes, uint32_t count) {
    // The new bytes overwrite the old terminator. In UTF-16 mode "ab" stores 6 bytes, so appending
    // "c" starts at offset 4, resizes to 8 and ends with a new terminator at offset 6. With count
    // 0 on null data this still creates an empty, terminated text.
    const uint32_t old = data_ != nullptr ? byteLength_ - unit() : 0;
    // Copy first: the source may live inside this string.
    uint8_t* copy = nullptr;
    if (count > 0) {
        copy = static_cast<uint8_t*>(grammarAlloc(count));
        if (copy == nullptr) {
            compilerSetOutOfMemory();
            return;
        }
        std::memcpy(copy, bytes, count);
    }
    if (resize(old + count + unit()) != nullptr && count > 0)
        std::memcpy(static_cast<uint8_t*>(data_) + old, copy, count);
    grammarFree(copy);
}

// Null empties an existing buffer but leaves null data null. Other text is built in a separate
// string first, so it may point into this one, and a failed allocation leaves the old value in
// place.
void SString::assign(const void* text) {
    if (text == nullptr) {
        if (data_ != nullptr) resize(unit());
        return;
    }
    SString fresh;
    fresh.appendBytes(text, textBytes(text));
    if (fresh.data_ != nullptr) *this = std::move(fresh);
}

// Null data is copied as null data rather than as an empty text, since equals() tells the two
// apart.
void SString::assign(const SString& other) {
    if (other.data_ == nullptr) {
        grammarFree(data_);
        data_ = nullptr;
        byteLength_ = capacity_ = 0;
        return;
    }
    assign(other.data_);
}

void SString::assignSbcs(const char* text) {
    if (text == nullptr) {
        assign(static_cast<const void*>(nullptr));
        return;
    }
    ModeString converted(mode(), text);
    if (converted.get() == nullptr) {
        compilerSetOutOfMemory();
        return;
    }
    assign(converted.get());
}

void SString::append(const void* text) {
    if (text != nullptr) appendBytes(text, textBytes(text));
}

void SString::append(const SString& other) {
    if (other.data_ != nullptr) appendBytes(other.data_, uint32_t(other.byteLength()));
}

void SString::appendSbcs(const char* text) {
    if (text == nullptr) return;
    ModeString converted(mode(), text);
    if (converted.get() == nullptr) {
        compilerSetOutOfMemory();
        return;
    }
    append(converted.get());
}

void SString::appendInt(int32_t value) {
    // The longest value, -2147483648, needs 11 characters and a terminator.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    appendSbcs(buffer);
}

void SString::appendUnsigned(uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%u", value);
    appendSbcs(buffer);
}

void SString::appendUnsignedLong(uint32_t value) {
    // The value stays 32-bit whatever the width of long.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%lu", static_cast<unsigned long>(value));
    appendSbcs(buffer);
}

// An index outside the text gives 0 rather than reading past it.
unsigned SString::charAt(int index) const {
    if (data_ == nullptr || index < 0 || index >= length()) return 0;
    return ralCharGet(mode(), static_cast<const uint8_t*>(data_) + size_t(index) * unit());
}

SString SString::operator+(const SString& other) const {
    SString s(*this);
    s.append(other);
    return s;
}

SString SString::operator+(const char* sbcsText) const {
    SString s(*this);
    s.appendSbcs(sbcsText);
    return s;
}

// Lowercase digits without padding: 255 gives "0xff".
SString formatHex(uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", value);
    return SString::fromSbcs(buffer);
}

// ---- text positions ----------------------------------------------------

namespace {

size_t unitOf(int m) { return m == 1 ? 2 : 1; }

}  // namespace

// Does not look for the terminator, so the caller must keep n within the text; ralStrAt() is the
// checked form.
const void* ralStrAdvance(int m, const void* text, int n) {
    if (text == nullptr || n < 0) return nullptr;
    return static_cast<const uint8_t*>(text) + size_t(n) * unitOf(m);
}

// Steps back one character at a time and stops early if ralCharPrev() returns null. A position
// before start gives null.
const void* ralStrBack(int m, const void* start, const void* position, int n) {
    if (position == nullptr || n < 0 || position < start) return nullptr;
    const void* p = position;
    for (int i = 0; i < n && p != nullptr; ++i) p = ralCharPrev(m, start, p);
    return p;
}

// The terminator's own position counts as outside: on "abc", index 3 gives null.
const void* ralStrAt(int m, const void* text, int i) {
    if (text == nullptr || i < 0 || size_t(i) >= ralStrLen(m, text)) return nullptr;
    return static_cast<const uint8_t*>(text) + size_t(i) * unitOf(m);
}

unsigned ralCharAt(int m, const void* text, int i) {
    const void* p = ralStrAt(m, text, i);
    return p == nullptr ? 0 : ralCharGet(m, p);
}

// Returns the index of the first character that starts at or after position. In UTF-16 mode a
// position 3 bytes into a longer text gives 2, since character 1 starts at byte 2. Positions past
// the end give the length, those before the text -1.
int ralCharIndex(int m, const void* text, const void* position) {
    if (text == nullptr || position < text) return -1;
    const size_t n = ralStrLen(m, text);
    const auto* base = static_cast<const uint8_t*>(text);
    for (size_t i = 0; i < n; ++i)
        if (base + i * unitOf(m) >= position) return int(i);
    return int(n);
}

unsigned sstrCharSelf(unsigned c) { return c; }

int sstrCharEquals(unsigned a, unsigned b) { return a == b ? 1 : 0; }

}  // namespace grammar
