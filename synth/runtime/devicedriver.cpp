/*
 * Implements line-based text input and output for seven kinds of device, each as a constant table
 * of open, read, write, at-end and close functions. The functions share their state through the
 * device's handle, which is a FILE for disk, a TextBuffer for memory and engine output, and a
 * TextBufferPair for the engine. Since they write to the device, they need a modifiable
 * DeviceDriver made from a template. Readers add to the caller's line, and those that deliver text
 * finish it with devFinishLine. Results are nonzero for success and 0 for failure.
 */
#include "synth/runtime/devicedriver.h"

#include <cstdio>
#include <cstring>

#include "synth/runtime/logicalfile.h"
#include "synth/runtime/program.h"
#include "synth/textbuffer.h"

namespace plx {

using synth::tbufAppend;
using synth::tbufCharAt;
using synth::tbufCreate;
using synth::tbufSetPos;
using synth::TextBufferPair;

namespace {

int storeOwner(ProgramInstance* owner, DeviceDriver* device, int /*mode*/) {
    device->owner = owner;
    return 1;
}

int always0(DeviceDriver* /*device*/) { return 0; }
int always1(DeviceDriver* /*device*/) { return 1; }

// Moves the characters from `from` up to a newline or NUL of `text` into
// the line and finishes it; returns the count consumed, the newline
// included.
int32_t takeLine(const char* text, TextBuffer* line, bool* sawNewline) {
    const char* end = std::strchr(text, '\n');
    const size_t count = end != nullptr ? static_cast<size_t>(end - text) : std::strlen(text);
    for (size_t i = 0; i < count; ++i) {
        // On failure the line may already hold part of the text, but the source is untouched
        // because the callers advance it only after a good result.
        if (tbufPutChar(line, text[i], 0) == 0) return -1;
    }
    *sawNewline = end != nullptr;
    // For "ab\ncd" two characters are copied and 3 is returned, which puts the caller's position
    // on the c.
    return static_cast<int32_t>(count) + (end != nullptr ? 1 : 0);
}

// Disk: a buffered file opened "r", "w" or "a".
FILE* diskFile(const DeviceDriver* device) { return static_cast<FILE*>(device->handle); }

int diskOpen(ProgramInstance* owner, DeviceDriver* device, int mode) {
    device->owner = owner;
    // A device that is already open stays as it is, with its old mode and file position, and the
    // new mode is not looked at.
    if (device->handle != nullptr) return 1;
    const char* modeText = mode == DEV_READ ? "r" : mode == DEV_WRITE ? "w" : mode == DEV_APPEND ? "a" : "";
    // An unknown mode leaves modeText empty and fails here, before fopen.
    if (*modeText == '\0' || device->name == nullptr) return 0;
    device->handle = std::fopen(device->name, modeText);
    return device->handle != nullptr ? 1 : 0;
}

int diskReadLine(DeviceDriver* device, TextBuffer* line, const char* /*prompt*/) {
    FILE* file = diskFile(device);
    if (file == nullptr || std::feof(file)) return 0;
    // fgets returns at most 63 characters, so a longer line arrives in several pieces and the loop
    // appends them until one ends in a newline.
    char piece[64];
    while (!std::feof(file)) {
        if (std::fgets(piece, sizeof piece, file) == nullptr) {
            // A null result means either an error or the end of the file. Only an error fails; at
            // the end, the text gathered so far still counts.
            if (std::ferror(file)) return 0;
            break;
        }
        const size_t n = std::strlen(piece);
        if (tbufAppend(line, piece, 0) == 0) return 0;
        if (n > 0 && piece[n - 1] == '\n') {
            // Text-mode reading: a carriage return before the newline belongs to
            // it, also when the two arrive in different pieces.
            if (line->length >= 2 && line->data[line->length - 2] == '\r') {
                // With "ab\r\n" the length is 4, so the position goes to 2, the carriage return is
                // deleted and "ab\n" remains.
                tbufSetPos(line, line->length - 2);
                tbufDelete(line, 1);
            }
            return devFinishLine(line);
        }
    }
    // The file ended: what was read is the last line.
    if (tbufLength(line) > 0) return devFinishLine(line);
    // The file ended before any character was read: this succeeds with an empty line, whereas a
    // blank line in the file yields a space and a newline.
    return 1;
}

int diskWrite(DeviceDriver* device, const char* text, int flush) {
    FILE* file = diskFile(device);
    if (file == nullptr || text == nullptr) return 0;
    if (std::fputs(text, file) < 0) return 0;
    if (flush != 0 && std::fflush(file) != 0) return 0;
    return 1;
}

int diskAtEnd(DeviceDriver* device) {
    // A stop request ends every disk input once; it is consumed here.
    if (device->owner != nullptr && device->owner->files != nullptr && lfStopRequested(device->owner) != 0) {
        lfSetStopRequest(device->owner, 0);
        return 1;
    }
    FILE* file = diskFile(device);
    // feof turns true only after a read has run into the end. After the last newline-terminated
    // line this still gives 0, and the next diskReadLine returns 1 with an empty line.
    return file == nullptr || std::feof(file) ? 1 : 0;
}

int diskClose(DeviceDriver* device) {
    FILE* file = diskFile(device);
    // The handle is cleared before closing, so a second close finds nothing to do and returns 1,
    // and diskOpen can open the file again.
    device->handle = nullptr;
    if (file == nullptr) return 1;
    return std::fclose(file) == 0 ? 1 : 0;
}

// Memory: a TextBuffer read from and written at its position.
TextBuffer* memoryBuffer(const DeviceDriver* device) { return static_cast<TextBuffer*>(device->handle); }

// The buffer must be in the handle already. Reading starts at the front, writing empties the
// buffer and appending moves to the end, for which tbufSetPos takes -1.
int memoryOpen(ProgramInstance* owner, DeviceDriver* device, int mode) {
    device->owner = owner;
    TextBuffer* buffer = memoryBuffer(device);
    if (buffer == nullptr) return 0;
    if (mode == DEV_READ) tbufSetPos(buffer, 0);
    if (mode == DEV_WRITE) tbufClear(buffer);
    if (mode == DEV_APPEND) tbufSetPos(buffer, -1);
    return 1;
}

int memoryReadLine(DeviceDriver* device, TextBuffer* line, const char* /*prompt*/) {
    TextBuffer* buffer = memoryBuffer(device);
    // A position equal to the length is accepted and produces an empty finished line, so callers
    // use memoryAtEnd to detect the end.
    if (buffer == nullptr || buffer->position < 0 || buffer->position > buffer->length) return 0;
    bool newline = false;
    const int32_t consumed = takeLine(tbufData(buffer) + buffer->position, line, &newline);
    if (consumed < 0) return 0;
    // Reading only moves the position past the newline. The text stays in the buffer and can be
    // read again after another open.
    tbufMove(buffer, consumed);
    return devFinishLine(line);
}

int memoryWrite(DeviceDriver* device, const char* text, int /*flush*/) {
    TextBuffer* buffer = memoryBuffer(device);
    if (buffer == nullptr || text == nullptr) return 0;
    return tbufAppend(buffer, text, 0);
}

int memoryAtEnd(DeviceDriver* device) {
    const TextBuffer* buffer = memoryBuffer(device);
    return buffer == nullptr || buffer->position >= buffer->length ? 1 : 0;
}

// Console: standard input and output.
int consoleReadLine(DeviceDriver* /*device*/, TextBuffer* line, const char* prompt) {
    if (prompt != nullptr) {
        std::fputs(prompt, stdout);
        std::fflush(stdout);
    }
    // The character is kept as an int so that EOF differs from every valid character. End of input
    // finishes the line just as a newline does, and the console never reports being at its end.
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
        if (tbufPutChar(line, static_cast<char>(c), 0) == 0) return 0;
    }
    return devFinishLine(line);
}

int streamWrite(FILE* stream, const char* text, int flush) {
    if (text == nullptr || std::fputs(text, stream) < 0) return 0;
    if (flush != 0) std::fflush(stream);
    return 1;
}

int consoleWrite(DeviceDriver* /*device*/, const char* text, int flush) { return streamWrite(stdout, text, flush); }

// Null: reads empty lines, swallows writes.
int nullReadLine(DeviceDriver* /*device*/, TextBuffer* line, const char* /*prompt*/) {
    // The line gets a bare newline, without the space that devFinishLine would put before it.
    return tbufPutChar(line, '\n', 0);
}

int nullWrite(DeviceDriver* /*device*/, const char* /*text*/, int /*flush*/) { return 1; }

// Standard error: write only.
int standardErrorReadLine(DeviceDriver* /*device*/, TextBuffer* /*line*/, const char* /*prompt*/) { return 1; }

int standardErrorWrite(DeviceDriver* /*device*/, const char* text, int flush) {
    return streamWrite(stderr, text, flush);
}

// Engine text buffer: the host's text in the pair's input, listings in its
// output.
TextBufferPair* enginePair(const DeviceDriver* device) { return static_cast<TextBufferPair*>(device->handle); }

int engineOpen(ProgramInstance* owner, DeviceDriver* device, int mode) {
    device->owner = owner;
    TextBufferPair* pair = enginePair(device);
    if (pair == nullptr) return 0;
    // Every mode but reading selects the output buffer. The chosen buffer is emptied, so the
    // host's text must be placed in the input after the open, not before.
    TextBuffer* buffer = mode == DEV_READ ? pair->input : pair->output;
    if (buffer != nullptr) tbufClear(buffer);
    return 1;
}

bool engineHasInput(const TextBufferPair* pair) {
    return pair != nullptr && pair->input != nullptr && tbufCharAt(pair->input, pair->input->position) != '\0';
}

int engineReadLine(DeviceDriver* device, TextBuffer* line, const char* /*prompt*/) {
    TextBufferPair* pair = enginePair(device);
    if (!engineHasInput(pair)) return 0;
    TextBuffer* input = pair->input;
    bool newline = false;
    const int32_t consumed = takeLine(tbufData(input) + input->position, line, &newline);
    // Input is removed only after the line is complete, so a failed read leaves the host's text in
    // place.
    if (consumed < 0 || devFinishLine(line) == 0) return 0;
    if (newline) {
        // Everything up to and including the newline is deleted from the front: "hi\nyou" read
        // from position 0 has 3 characters consumed and leaves "you". Without a newline the whole
        // rest was taken, so the buffer is simply cleared.
        const int32_t end = input->position + consumed;
        tbufSetPos(input, 0);
        tbufDelete(input, end);
    } else {
        tbufClear(input);
    }
    return 1;
}

int engineWrite(DeviceDriver* device, const char* text, int /*flush*/) {
    if (text == nullptr) return 0;
    // Empty text succeeds before the buffers are looked at, so it works even when there is no
    // output buffer.
    if (*text == '\0') return 1;
    TextBufferPair* pair = enginePair(device);
    if (pair == nullptr || pair->output == nullptr) return 0;
    // Listings always go after what the host has not taken yet: the host's
    // take leaves the position at the front.
    tbufSetPos(pair->output, -1);
    return tbufAppend(pair->output, text, 0);
}

int engineAtEnd(DeviceDriver* device) { return engineHasInput(enginePair(device)) ? 0 : 1; }

// Engine output: its own buffer, emptied at every completed line.
int engineOutputOpen(ProgramInstance* owner, DeviceDriver* device, int /*mode*/) {
    device->owner = owner;
    // The buffer is made on the first open and kept by later ones, so an unfinished line survives
    // a second open.
    if (device->handle == nullptr) device->handle = tbufCreate(0);
    return device->handle != nullptr ? 1 : 0;
}

int engineOutputReadLine(DeviceDriver* device, TextBuffer* line, const char* /*prompt*/) {
    if (device->handle == nullptr) return 0;
    return tbufPutChar(line, '\n', 0);
}

int engineOutputWrite(DeviceDriver* device, const char* text, int /*flush*/) {
    TextBuffer* buffer = memoryBuffer(device);
    if (buffer == nullptr || text == nullptr) return 0;
    tbufSetPos(buffer, -1);
    if (tbufAppend(buffer, text, 0) == 0) return 0;
    // Only the last character is tested. Writing "ab" and then "c\n" empties the buffer on the
    // second call, while "a\nb" stays until a later write ends in a newline.
    if (buffer->length > 0 && buffer->data[buffer->length - 1] == '\n') tbufClear(buffer);
    return 1;
}

int engineOutputAtEnd(DeviceDriver* device) { return device->handle == nullptr ? 1 : 0; }

// This device made its buffer in engineOutputOpen and so frees it. The memory and engine devices
// close with always1, which leaves their buffers to whoever supplied them.
int engineOutputClose(DeviceDriver* device) {
    device->handle = tbufFree(memoryBuffer(device));
    return 1;
}

// The entries are positional and must follow the field order of DeviceDriver: three null data
// fields, then open, read line, write, at end and close.
constexpr DeviceDriver kDisk{nullptr, nullptr, nullptr, diskOpen, diskReadLine, diskWrite, diskAtEnd, diskClose};
constexpr DeviceDriver kMemory{nullptr,        nullptr,     nullptr,     memoryOpen,
                               memoryReadLine, memoryWrite, memoryAtEnd, always1};
constexpr DeviceDriver kConsole{nullptr, nullptr, nullptr, storeOwner, consoleReadLine, consoleWrite, always0, always1};
constexpr DeviceDriver kNull{nullptr, nullptr, nullptr, storeOwner, nullReadLine, nullWrite, always0, always1};
constexpr DeviceDriver kStandardError{nullptr, nullptr, nullptr, storeOwner, standardErrorReadLine, standardErrorWrite,
                                      always0, always1};
constexpr DeviceDriver kEngine{nullptr,        nullptr,     nullptr,     engineOpen,
                               engineReadLine, engineWrite, engineAtEnd, always1};
constexpr DeviceDriver kEngineOutput{
    nullptr,           nullptr,           nullptr,          engineOutputOpen, engineOutputReadLine,
    engineOutputWrite, engineOutputAtEnd, engineOutputClose};

}  // namespace

// Brings a line to the form in which the text ends in a space and a newline: "ab", "ab " and
// "ab\n" all become "ab \n", and an empty line becomes " \n". A line already in this form comes
// out the same, so finishing it twice does no harm. Returns 0 when a character cannot be added.
int devFinishLine(TextBuffer* line) {
    tbufSetPos(line, -1);
    if (line->length > 0 && line->data[line->length - 1] == '\n') {
        // Stepping back one character puts the position on the old newline, so the delete removes
        // it and the position is at the end again for the characters added below.
        tbufMove(line, -1);
        tbufDelete(line, 1);
    }
    if (line->length == 0 || line->data[line->length - 1] != ' ') {
        if (tbufPutChar(line, ' ', 0) == 0) return 0;
    }
    return tbufPutChar(line, '\n', 0);
}

const DeviceDriver& devDiskTemplate() { return kDisk; }
const DeviceDriver& devMemoryTemplate() { return kMemory; }
const DeviceDriver& devConsoleTemplate() { return kConsole; }
const DeviceDriver& devNullTemplate() { return kNull; }
const DeviceDriver& devStandardErrorTemplate() { return kStandardError; }
const DeviceDriver& devEngineTemplate() { return kEngine; }
const DeviceDriver& devEngineOutputTemplate() { return kEngineOutput; }

}  // namespace plx
