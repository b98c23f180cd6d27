// A growable string whose characters follow the compiler string mode
// (single-byte or UTF-16), and character-position helpers for texts of a
// given mode. Lengths count characters of the mode unless called byte
// lengths. A failed allocation sets the out-of-memory flag and leaves the
// string as it was.
#pragma once

#include <cstddef>
#include <cstdint>

namespace grammar {

class SString {
public:
    SString() = default;
    // From single-byte text, widened in UTF-16 mode; null gives empty.
    static SString fromSbcs(const char* text);
    // From text of the compiler mode; null gives empty.
    static SString fromMode(const void* text);
    // Characters first..last (inclusive) of a text of the compiler mode;
    // empty when text is null or last < first.
    static SString fromRange(const void* text, int first, int last);
    // Empty text with room for n characters.
    static SString withRoom(int n);

    SString(const SString& other);
    SString(SString&& other) noexcept;
    SString& operator=(const SString& other);
    SString& operator=(SString&& other) noexcept;
    ~SString();

    const void* data() const { return data_; }
    void* data() { return data_; }
    // Byte length including the terminator (0 for null data) and capacity.
    uint32_t storedBytes() const { return byteLength_; }
    uint32_t capacity() const { return capacity_; }

    int length() const;
    int byteLength() const;
    bool equals(const SString& other) const;
    bool equals(const void* text) const;
    int find(unsigned character) const;
    int find(const SString& other) const;
    int findAnyOf(const SString& other) const;
    SString mid(int first) const;
    SString mid(int first, int last) const;
    bool startsWith(const void* text) const;
    bool endsWith(const void* text) const;
    int trimRight();
    int compactSpaces();
    // Sets the byte length (terminator included), growing when needed.
    void* resize(uint32_t bytes);
    void assign(const void* text);
    void assign(const SString& other);
    void assignSbcs(const char* text);
    void append(const void* text);
    void append(const SString& other);
    void appendSbcs(const char* text);
    void appendInt(int32_t value);
    void appendUnsigned(uint32_t value);
    void appendUnsignedLong(uint32_t value);
    unsigned charAt(int index) const;

    SString operator+(const SString& other) const;
    SString operator+(const char* sbcsText) const;

private:
    void appendBytes(const void* bytes, uint32_t count);

    void* data_ = nullptr;
    uint32_t byteLength_ = 0;
    uint32_t capacity_ = 0;
};

SString formatHex(uint32_t value);

// Text pointers of a mode.
const void* ralStrAdvance(int mode, const void* text, int n);
const void* ralStrBack(int mode, const void* start, const void* position, int n);
const void* ralStrAt(int mode, const void* text, int i);
unsigned ralCharAt(int mode, const void* text, int i);
int ralCharIndex(int mode, const void* text, const void* position);

// Character callbacks of the lexer's matching.
unsigned sstrCharSelf(unsigned c);
int sstrCharEquals(unsigned a, unsigned b);

}  // namespace grammar
