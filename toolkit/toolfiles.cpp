// File and text helpers of the console tools.
#include "toolkit/toolfiles.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/fileio.h"
#include "platform/kernel.h"
#include "toolkit/ralstring.h"
#include "toolkit/toollog.h"

char* toolStrDup(const char* text) {
    if (text == nullptr) return nullptr;
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

namespace {

// The size of an open regular file, or -1: a folder opens too, and its end
// is no size.
long regularFileSize(FILE* file) {
    // Reads the size from the open handle and leaves the file position alone.
    struct stat info {};
    if (file == nullptr || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    // The callers keep the size in 32 bits, so a file of 4 GiB or more is refused instead of being
    // reported with a shortened size.
    if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > UINT32_MAX) return -1;
    return static_cast<long>(info.st_size);
}

}  // namespace

int toolFileSize(const char* path, uint32_t* size) {
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr) return -1;
    const long end = regularFileSize(file);
    std::fclose(file);
    // On failure *size keeps its old value, so the caller has to look at the result first.
    if (end < 0) return -1;
    if (size != nullptr) *size = static_cast<uint32_t>(end);
    return 0;
}

void toolRemovePartial(const char* path) {
    struct stat info {};
    if (path != nullptr && stat(path, &info) == 0 && S_ISREG(info.st_mode)) std::remove(path);
}

namespace {

// Copies characters [from, to) of a mode string to out (when given) and
// terminates it.
void copyRange(int mode, const void* path, size_t from, size_t to, void* out) {
    if (out == nullptr) return;
    // Positions count characters, so they are scaled by the character size of the mode before
    // bytes are copied. The output needs room for to - from characters and a terminator.
    size_t unit = static_cast<size_t>(ralCharSize(mode));
    std::memcpy(out, static_cast<const char*>(path) + from * unit, (to - from) * unit);
    ralCharPut(mode, static_cast<char*>(out) + (to - from) * unit, 0);
}

unsigned charAt(int mode, const void* path, size_t i) {
    return ralCharGet(mode, static_cast<const char*>(path) + i * static_cast<size_t>(ralCharSize(mode)));
}

}  // namespace

// Finds three boundaries and copies the four ranges between them. "C:/a/b.c.txt" has them at 2, 5
// and 8, giving "C:", "/a/", "b.c" and ".txt". Joined again, the parts make up the path, because
// colon, separators and dot stay with their part.
void toolSplitPath(int mode, const void* path, void* drive, void* directory, void* name, void* extension) {
    if (path == nullptr) return;
    size_t len = ralStrLen(mode, path);
    size_t driveEnd = 0;
    // The first colon ends the drive wherever it stands; without one the drive is empty.
    for (size_t i = 0; i < len; ++i)
        if (charAt(mode, path, i) == ':') {
            driveEnd = i + 1;
            break;
        }
    size_t dirEnd = driveEnd;
    for (size_t i = driveEnd; i < len; ++i) {
        unsigned c = charAt(mode, path, i);
        if (c == '/' || c == '\\') dirEnd = i + 1;
    }
    // Without a dot the extension is empty and the name runs to the end. The search starts behind
    // the last separator, so the dot in "a.b/c" is ignored; ".profile" has an empty name and is
    // all extension.
    size_t dot = len;
    for (size_t i = dirEnd; i < len; ++i)
        if (charAt(mode, path, i) == '.') dot = i;
    copyRange(mode, path, 0, driveEnd, drive);
    copyRange(mode, path, driveEnd, dirEnd, directory);
    copyRange(mode, path, dirEnd, dot, name);
    copyRange(mode, path, dot, len, extension);
}

FILE* toolOpenFile(const char* name, const char* directory, char** outPath, const char* mode) {
    // Cleared before anything can fail, so the caller finds null in *outPath whenever no file is
    // returned.
    if (outPath != nullptr) *outPath = nullptr;
    if (name == nullptr || outPath == nullptr || mode == nullptr) return nullptr;
    std::string joined = directory == nullptr ? pkJoinPath("", name) : pkJoinPath(directory, name);
    char* path = toolStrDup(joined.c_str());
    if (path == nullptr) {
        toolLog(1, "Cannot allocate memory\n");
        return nullptr;
    }
    // Reading in text mode delivers CR LF as LF.
    bool textRead = mode[0] == 'r' && std::strchr(mode, 'b') == nullptr;
    FILE* file = textRead ? pkFopenText(path, mode) : std::fopen(path, mode);
    if (file == nullptr) {
        toolLog(1, "Cannot open file %s\n", path);
        std::free(path);
        return nullptr;
    }
    *outPath = path;
    // The caller now owns both the file and the path; toolReadFile can take over the two together.
    return file;
}

int toolReadFile(FILE* file, char* path, char** outBuffer, uint32_t* outSize) {
    int rc = 0;
    const char* shown = path ? path : "";
    if (outBuffer != nullptr) *outBuffer = nullptr;
    const long size = regularFileSize(file);
    // The size covers the whole file, so reading has to start at its beginning wherever the handle
    // stood.
    if (file != nullptr) std::rewind(file);
    char* buffer = nullptr;
    if (size < 0 || outBuffer == nullptr) {
        toolLog(1, "Could not get size of file: [%s]", shown);
        rc = 9;
    } else if ((buffer = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1))) == nullptr) {
        toolLog(1, "Could not allocate memory");
        rc = 16;
    } else if (std::fread(buffer, 1, static_cast<size_t>(size), file) != static_cast<size_t>(size)) {
        toolLog(1, "Error while reading file [%s]", shown);
        std::free(buffer);
        rc = 9;
    } else {
        // The extra byte allocated above holds this terminator, so the content can be used as a C
        // string. *outSize does not count it, and an empty file still yields a buffer of one byte.
        buffer[size] = 0;
        *outBuffer = buffer;
        if (outSize != nullptr) *outSize = static_cast<uint32_t>(size);
    }
    // Every branch ends here. The path is released last because the messages above still print it.
    if (file != nullptr) std::fclose(file);
    std::free(path);
    return rc;
}

int toolCutAt(char* text, int c) {
    if (text == nullptr) return -1;
    char* hit = std::strchr(text, c);
    // strchr finds the terminator when asked for 0, so that case is turned away here. Cutting
    // "key=value" at '=' returns 3 and leaves "key".
    if (hit == nullptr || c == 0) return -1;
    *hit = 0;
    return static_cast<int>(hit - text);
}

// Without the test for 0, strchr would match the terminator of the list and report 0 as illegal.
bool toolIsIllegalChar(int c) { return c != 0 && std::strchr("!%'+@[]`{}~", c) != nullptr; }

// Trims in place, the end first. For "  a b " the length drops from 6 to 5, the start moves to 2,
// and 5 - 2 + 1 = 4 bytes are moved, terminator included. Text of nothing but white space becomes
// empty.
int toolTrim(char* text, bool check) {
    if (text == nullptr) return 0;
    size_t len = std::strlen(text);
    while (len > 0 && ralIsSpaceSbcs(static_cast<unsigned char>(text[len - 1]))) --len;
    text[len] = 0;
    size_t start = 0;
    while (start < len && ralIsSpaceSbcs(static_cast<unsigned char>(text[start]))) ++start;
    if (start > 0) std::memmove(text, text + start, len - start + 1);
    if (!check) return 0;
    // The check runs on the trimmed text. The unsigned cast keeps a byte above 0x7F from coming
    // back negative.
    for (const char* p = text; *p; ++p)
        if (toolIsIllegalChar(static_cast<unsigned char>(*p))) return static_cast<unsigned char>(*p);
    return 0;
}

int toolLastDot(const char* text) {
    if (text == nullptr) return -1;
    const char* dot = std::strrchr(text, '.');
    if (dot == nullptr || dot == text) return -1;
    return static_cast<int>(dot - text);
}

char* toolReadLine(char* buffer, size_t size, const char** cursor, const char* end) {
    // A size below 2 leaves no room for a character beside the terminator, so the cursor could not
    // advance and a reading loop would not end.
    if (buffer == nullptr || cursor == nullptr || *cursor == nullptr || *cursor >= end || size < 2) return nullptr;
    size_t n = 0;
    const char* p = *cursor;
    // A line that does not fit is delivered in pieces: with size 4, "abcde\n" gives "abc" and then
    // "de\n". The end of the data also ends a line, which then has no '\n'.
    while (n < size - 1 && p < end) {
        char c = *p++;
        buffer[n++] = c;
        if (c == '\n') break;
    }
    buffer[n] = 0;
    *cursor = p;
    return buffer;
}

bool toolCheckOsVersion() {
    uint32_t major = 0, minor = 0, platformId = 0;
    if (!pkGetVersion(&major, &minor, &platformId)) return true;
    return platformId == PK_PLATFORM_NT && major > 3;
}
