/*
 * Tells the user what a rule program could not accept, and lets a bad line be typed again when it
 * came from a window. Output goes through the logical file calls, with file numbers taken from the
 * instance's table. The escaping stands apart and touches only the caller's buffer.
 */
#include "synth/runtime/errorreport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "synth/runtime/logicalfile.h"
#include "synth/textbuffer.h"

namespace plx {

namespace {

// NUL as the result means there is no letter form and the caller writes hex instead.
char escapeLetter(unsigned char c) {
    switch (c) {
    case 7: return 'a';
    case 8: return 'b';
    case 9: return 't';
    case 10: return 'n';
    case 11: return 'v';
    case 12: return 'f';
    case 13: return 'r';
    default: return '\0';
    }
}

}  // namespace

int plxReportError(ProgramInstance* instance, uint8_t file, const char* module, const char* format, ...) {
    const LogicalFileTable* files = instance->files;
    if (files == nullptr) return 0;
    const uint8_t out = file == files->cmdin ? files->cmdout : files->pgmout;
    lfPrintf(instance, out, 0, "Error: %s: ", module);
    char message[LF_PRINTF_BUFFER];
    va_list arguments;
    va_start(arguments, format);
    // A longer message is cut to fit and still ends with NUL.
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    lfWrite(instance, out, message, 1);
    return 0;
}

int plxInspector(ProgramInstance* instance, uint8_t file, const char* text) {
    if (lfIsAttached(instance, file, "cmdwin", 1, 1) == 0 && lfIsAttached(instance, file, "pgmwin", 1, 1) == 0) {
        return 1;
    }
    TextBuffer* line = lfLine(instance, file);
    if (line == nullptr) return 1;
    // Drop the line end, keeping the read position.
    const int32_t position = line->position;
    if (tbufLength(line) > 0) {
        tbufSetPos(line, tbufLength(line) - 1);
        tbufDelete(line, 1);
    }
    tbufSetPos(line, position);
    // Assumes the rejected text ends at the read position: position 12 and a text of 3 characters
    // quote the line from 9. The clamps keep the pointer inside the line.
    int32_t start = position - static_cast<int32_t>(std::strlen(text));
    if (start < 0) start = 0;
    if (start > tbufLength(line)) start = tbufLength(line);
    lfPrintf(instance, file, 1, "Error in <%s>, re-enter:\n", tbufData(line) + start);
    tbufClear(line);
    return 0;
}

void plxEscapeChar(const char* text, char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    size_t written = 0;
    // The longest escape takes 6 characters, so the room kept always fits one whole escape and the
    // NUL. A size of 8 or less gives an empty text.
    for (; text != nullptr && *text != '\0' && written + 8 < size; ++text) {
        const auto c = static_cast<unsigned char>(*text);
        if (c >= 32 && c <= 126) {
            out[written++] = static_cast<char>(c);
            continue;
        }
        const char letter = escapeLetter(c);
        const int n = letter != '\0' ? std::snprintf(out + written, size - written, "'\\%c'", letter)
                                     : std::snprintf(out + written, size - written, "'\\x%2x'", c);
        if (n > 0) written += static_cast<size_t>(n);
    }
    out[written < size ? written : size - 1] = '\0';
}

}  // namespace plx
