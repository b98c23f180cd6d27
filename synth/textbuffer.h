// Growable NUL-terminated character buffers with a current position, and
// the input/output buffer pair that sits behind an engine logical file.
// Shared by the language module and the dictionary module (library
// sk_synth_module). Allocation failures are reported by results, never
// thrown.
#pragma once

#include <cstdint>

namespace synth {

struct TextBuffer {
    char* data;        // always NUL-terminated at index length
    int32_t capacity;  // block size in bytes: a multiple of 16, >= length + 1
    int32_t length;    // characters held
    int32_t position;  // next character to read or write
};

// n > 0 rounded up to the next multiple of 16 (n = 16 stays 16); 0 gives 16.
int32_t tbufRoundSize(int32_t n);

// Empty buffer with capacity tbufRoundSize(n + 1); null when out of memory.
TextBuffer* tbufCreate(int32_t n);
// Frees block and buffer (null allowed); returns null.
TextBuffer* tbufFree(TextBuffer* buffer);
// Length and position 0, capacity kept.
void tbufClear(TextBuffer* buffer);
// Writes c at the position and advances. insert != 0 shifts the tail right;
// insert = 0 overwrites (extending the text at its end). 0 when out of memory.
int tbufPutChar(TextBuffer* buffer, char c, int insert);
// Writes text at the position and advances past it, inserting or
// overwriting as tbufPutChar. 0 when out of memory.
int tbufAppend(TextBuffer* buffer, const char* text, int insert);
// Removes n characters at the position; n past the rest cuts the text there.
void tbufDelete(TextBuffer* buffer, int32_t n);
int32_t tbufLength(const TextBuffer* buffer);
// Position + count clamped to 0..length; returns the new position.
int32_t tbufMove(TextBuffer* buffer, int32_t count);
// Negative: position = length; else position = index. Returns it.
int32_t tbufSetPos(TextBuffer* buffer, int32_t index);
int tbufAtEnd(const TextBuffer* buffer);
// The character at 0 <= index <= length (NUL at length), else 0.
char tbufCharAt(const TextBuffer* buffer, int32_t index);
// The character at the position; advances when advance != 0 and not at end.
char tbufReadChar(TextBuffer* buffer, int advance);
char* tbufData(TextBuffer* buffer);
const char* tbufData(const TextBuffer* buffer);
// Copies at most n characters from index from (stopping at the length) into
// dst and terminates them (dst holds n + 1 bytes). Null when from is
// negative or beyond the length, else dst.
char* tbufCopyOut(const TextBuffer* buffer, int32_t from, char* dst, int32_t n);
// Makes room for newLength characters and sets the length (the caller fills
// them). 0 when out of memory.
int tbufReserve(TextBuffer* buffer, int32_t newLength);
// Reallocates the block to size bytes and sets the capacity; 0 for size 0 or
// when out of memory.
int tbufGrow(TextBuffer* buffer, int32_t size);

struct TextBufferPair {
    TextBuffer* input;   // host text, read line by line by the rule program
    TextBuffer* output;  // listings, taken by the host from the front
};

// Two empty buffers; null when any allocation fails.
TextBufferPair* tpairCreate();
// Frees both buffers and the pair (null allowed); returns null.
TextBufferPair* tpairFree(TextBufferPair* pair);
// Replaces the input with text, position 0. A null pair or text returns 1
// and changes nothing; 0 when storing failed.
int tpairPutInput(TextBufferPair* pair, const char* text);
// Moves up to size characters from the front of the output into dst (which
// holds size + 1 bytes) and terminates them; *len receives the count.
// 0 when the pair or its output is missing, else 1.
int tpairTakeOutput(TextBufferPair* pair, char* dst, int32_t size, int32_t* len);

}  // namespace synth
