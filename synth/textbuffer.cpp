/*
 * Stores text in one heap block that grows in steps of 16 bytes and stays terminated after every
 * edit. Both ways of writing end in writeChars, which pulls the position back into the text, makes
 * room, shifts the tail if inserting, and only then copies. Growth goes through realloc, so a
 * pointer from tbufData may be stale after any write, reserve or grow. The pair functions replace
 * and rewind the input as a whole, and drain the output from its front.
 */
#include "synth/textbuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace synth {

namespace {

constexpr int64_t kMaxSize = std::numeric_limits<int32_t>::max();

// Clears the low four bits of n - 1 and adds 16: 17 gives 16 + 16 = 32. The 64-bit type lets
// callers compare the result with the 32-bit limit before narrowing it.
int64_t roundSize64(int64_t n) { return n <= 0 ? 16 : ((n - 1) & ~int64_t{15}) + 16; }

// A position set past the text by tbufSetPos must not let a write run past
// the block, so every write starts at most at the end of the text.
void clampPosition(TextBuffer* buffer) {
    if (buffer->position > buffer->length) buffer->position = buffer->length;
    if (buffer->position < 0) buffer->position = 0;
}

// Makes room for newLength characters plus the terminator without changing
// the length.
bool ensureRoom(TextBuffer* buffer, int64_t newLength) {
    if (newLength + 1 > kMaxSize) return false;
    if (buffer->data != nullptr && buffer->capacity >= newLength + 1) return true;
    const int64_t size = roundSize64(newLength + 1);
    // Rounding can pass the limit although the unrounded size fits: 2147483647 becomes 2147483648.
    if (size > kMaxSize) return false;
    return tbufGrow(buffer, static_cast<int32_t>(size)) != 0;
}

}  // namespace

int32_t tbufRoundSize(int32_t n) {
    const int64_t size = roundSize64(n);
    return size > kMaxSize ? std::numeric_limits<int32_t>::max() & ~15 : static_cast<int32_t>(size);
}

TextBuffer* tbufCreate(int32_t n) {
    // The upper bound keeps n + 1 and its rounded size inside 32 bits: the largest accepted n,
    // 2147483630, gives a block of 2147483632 bytes.
    if (n < 0 || n >= kMaxSize - 16) return nullptr;
    auto* buffer = static_cast<TextBuffer*>(std::calloc(1, sizeof(TextBuffer)));
    if (buffer == nullptr) return nullptr;
    // calloc left data null, so the realloc inside tbufGrow acts as the first allocation.
    if (tbufGrow(buffer, tbufRoundSize(n + 1)) == 0) {
        std::free(buffer);
        return nullptr;
    }
    buffer->data[0] = '\0';
    return buffer;
}

TextBuffer* tbufFree(TextBuffer* buffer) {
    if (buffer != nullptr) {
        std::free(buffer->data);
        std::free(buffer);
    }
    return nullptr;
}

void tbufClear(TextBuffer* buffer) {
    buffer->length = 0;
    buffer->position = 0;
    if (buffer->data != nullptr) buffer->data[0] = '\0';
}

namespace {

// Writes count characters at the position, inserting or overwriting.
int writeChars(TextBuffer* buffer, const char* text, size_t count, int insert) {
    clampPosition(buffer);
    const int32_t pos = buffer->position;
    const int64_t end = int64_t{pos} + static_cast<int64_t>(count);
    // Inserting always lengthens the text by count, while overwriting does so only past the end: 3
    // characters at position 4 of a 5-character text give length 7, at position 0 the length stays
    // 5.
    const int64_t newLength =
        insert != 0 ? int64_t{buffer->length} + static_cast<int64_t>(count) : std::max<int64_t>(buffer->length, end);
    // Nothing but the position has changed so far, so a failure here keeps the text. The block may
    // move, so text must not point into this buffer.
    if (!ensureRoom(buffer, newLength)) return 0;
    // The moved range includes the terminator, and memmove is needed because the ranges can
    // overlap. Inserting "XY" at 1 in "abc" moves 3 bytes from index 1 to index 3, giving "aXYbc".
    if (insert != 0) std::memmove(buffer->data + end, buffer->data + pos, buffer->length - pos + 1);
    if (count > 0) std::memcpy(buffer->data + pos, text, count);
    buffer->length = static_cast<int32_t>(newLength);
    buffer->data[buffer->length] = '\0';
    buffer->position = static_cast<int32_t>(end);
    return 1;
}

}  // namespace

int tbufPutChar(TextBuffer* buffer, char c, int insert) { return writeChars(buffer, &c, 1, insert); }

int tbufAppend(TextBuffer* buffer, const char* text, int insert) {
    return writeChars(buffer, text, std::strlen(text), insert);
}

void tbufDelete(TextBuffer* buffer, int32_t n) {
    if (n <= 0 || buffer->position >= buffer->length || buffer->position < 0) return;
    const int32_t pos = buffer->position;
    const int32_t rest = buffer->length - pos;
    // Comparing n with the rest, not adding it to the position, avoids overflow for a huge n.
    if (n >= rest) {
        buffer->length = pos;
    } else {
        std::memmove(buffer->data + pos, buffer->data + pos + n, rest - n);
        buffer->length -= n;
    }
    buffer->data[buffer->length] = '\0';
}

int32_t tbufLength(const TextBuffer* buffer) { return buffer->length; }

int32_t tbufMove(TextBuffer* buffer, int32_t count) {
    // The sum is formed in 64 bits so that an extreme count cannot wrap. A position beyond the
    // text comes back to its end even with count 0.
    const int64_t target = std::clamp<int64_t>(int64_t{buffer->position} + count, 0, buffer->length);
    buffer->position = static_cast<int32_t>(target);
    return buffer->position;
}

int32_t tbufSetPos(TextBuffer* buffer, int32_t index) {
    // An index past the length is stored as it is: reads there give NUL, and the next write first
    // clamps it.
    buffer->position = index < 0 ? buffer->length : index;
    return buffer->position;
}

int tbufAtEnd(const TextBuffer* buffer) { return buffer->position == buffer->length ? 1 : 0; }

char tbufCharAt(const TextBuffer* buffer, int32_t index) {
    if (index < 0 || index > buffer->length || buffer->data == nullptr) return '\0';
    return buffer->data[index];
}

char tbufReadChar(TextBuffer* buffer, int advance) {
    const char c = tbufCharAt(buffer, buffer->position);
    if (advance != 0 && buffer->position >= 0 && buffer->position < buffer->length) ++buffer->position;
    return c;
}

char* tbufData(TextBuffer* buffer) { return buffer->data; }

const char* tbufData(const TextBuffer* buffer) { return buffer->data; }

char* tbufCopyOut(const TextBuffer* buffer, int32_t from, char* dst, int32_t n) {
    if (from < 0 || from > buffer->length) return nullptr;
    // A negative n counts as 0, so dst still receives its terminator.
    const int32_t count = std::clamp(n, 0, buffer->length - from);
    if (count > 0) std::memcpy(dst, buffer->data + from, count);
    dst[count] = '\0';
    return dst;
}

int tbufReserve(TextBuffer* buffer, int32_t newLength) {
    if (newLength < 0 || !ensureRoom(buffer, newLength)) return 0;
    // Characters between the old and the new length are uninitialised until the caller fills them.
    // A smaller newLength cuts the text, and the position is not adjusted.
    buffer->length = newLength;
    buffer->data[newLength] = '\0';
    return 1;
}

int tbufGrow(TextBuffer* buffer, int32_t size) {
    if (size <= 0) return 0;
    char* block = static_cast<char*>(std::realloc(buffer->data, static_cast<size_t>(size)));
    // A failed realloc leaves the old block valid, so data and capacity must stay unchanged here.
    if (block == nullptr) return 0;
    buffer->data = block;
    buffer->capacity = size;
    // A smaller block cuts the text so that it stays terminated inside it.
    if (buffer->length >= size) {
        buffer->length = size - 1;
        block[buffer->length] = '\0';
    }
    return 1;
}

TextBufferPair* tpairCreate() {
    auto* pair = static_cast<TextBufferPair*>(std::calloc(1, sizeof(TextBufferPair)));
    if (pair == nullptr) return nullptr;
    pair->input = tbufCreate(0);
    pair->output = tbufCreate(0);
    // tpairFree copes with a half-built pair because tbufFree accepts null.
    if (pair->input == nullptr || pair->output == nullptr) return tpairFree(pair);
    return pair;
}

TextBufferPair* tpairFree(TextBufferPair* pair) {
    if (pair != nullptr) {
        tbufFree(pair->input);
        tbufFree(pair->output);
        std::free(pair);
    }
    return nullptr;
}

int tpairPutInput(TextBufferPair* pair, const char* text) {
    if (pair == nullptr || text == nullptr) return 1;
    if (pair->input == nullptr) return 0;
    tbufClear(pair->input);
    const int stored = tbufAppend(pair->input, text, 0);
    // Appending left the position behind the text; reading has to start at its first character.
    pair->input->position = 0;
    return stored;
}

int tpairTakeOutput(TextBufferPair* pair, char* dst, int32_t size, int32_t* len) {
    if (pair == nullptr || pair->output == nullptr) return 0;
    TextBuffer* output = pair->output;
    *len = std::clamp(size, 0, output->length);
    tbufCopyOut(output, 0, dst, *len);
    // tbufDelete works at the position, so the rewind makes it remove exactly what was copied.
    // With "abcdef" and size 4, dst gets "abcd", *len is 4 and "ef" waits for the next call.
    output->position = 0;
    tbufDelete(output, *len);
    return 1;
}

}  // namespace synth
