// Text-mode reading (CR LF to LF), path joining and file times.
#include "platform/fileio.h"

#include <cstring>
#include <new>
#include <sys/stat.h>

namespace {

// Reads text files with CR LF turned into LF, either whole or as a stream, and also joins paths
// and fetches file times. For a stream, pkFopenText opens the file in binary and wraps it with
// fopencookie; stdio then calls readText to refill its buffer and closeText on fclose. The cookie
// and the raw file belong to the wrapping stream and are released together in closeText.
struct TextCookie {
    FILE* raw;
};

ssize_t readText(void* cookie, char* buffer, size_t size) {
    FILE* raw = static_cast<TextCookie*>(cookie)->raw;
    const size_t got = std::fread(buffer, 1, size, raw);
    if (got == 0) return std::ferror(raw) ? -1 : 0;
    // At least one byte remains, because the last byte is never dropped; kept - 1 is therefore a
    // valid index.
    size_t kept = pkCrLfToLf(buffer, got);
    // A CR at the end of this piece may pair with the first byte of the next.
    if (buffer[kept - 1] == '\r') {
        // With "a\r" in this piece and "\nb" still to come, the LF is consumed here and replaces
        // the CR, giving "a\n".
        const int next = std::getc(raw);
        if (next == '\n') {
            buffer[kept - 1] = '\n';
        } else if (next != EOF) {
            // Any other byte goes back for the next read, and the CR stays.
            std::ungetc(next, raw);
        }
    }
    return static_cast<ssize_t>(kept);
}

int closeText(void* cookie) {
    auto* text = static_cast<TextCookie*>(cookie);
    const int rc = std::fclose(text->raw);
    delete text;
    return rc;
}

std::string withoutTextFlag(const char* mode) {
    std::string plain;
    for (const char* p = mode; *p; ++p) {
        if (*p != 't') plain += *p;
    }
    return plain;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// Writing never overtakes reading, so it works in place. "\r\r\n" becomes "\r\n": only the CR
// directly before the LF goes.
size_t pkCrLfToLf(char* data, size_t length) {
    size_t out = 0;
    for (size_t i = 0; i < length; ++i) {
        if (data[i] == '\r' && i + 1 < length && data[i + 1] == '\n') continue;
        data[out++] = data[i];
    }
    return out;
}

FILE* pkFopenText(const char* path, const char* mode) {
    const std::string plain = withoutTextFlag(mode);
    // Only plain "r", after removal of 't', is translated; "rb" or "r+" goes straight to fopen.
    if (plain != "r") return std::fopen(path, plain.c_str());
    FILE* raw = std::fopen(path, "rb");
    if (!raw) return nullptr;
    auto* cookie = new (std::nothrow) TextCookie{raw};
    if (!cookie) {
        std::fclose(raw);
        // Set after fclose, which may change errno itself.
        errno = ENOMEM;
        return nullptr;
    }
    cookie_io_functions_t io{};
    io.read = readText;
    io.close = closeText;
    FILE* text = fopencookie(cookie, "r", io);
    // Without a stream nobody else would release the cookie and the raw file.
    if (!text) closeText(cookie);
    return text;
}

bool pkReadTextFile(const std::string& path, std::string& out) {
    out.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char chunk[8192];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, got);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) {
        out.clear();
        return false;
    }
    // Converting after the last chunk keeps pairs split between two chunks intact.
    out.resize(pkCrLfToLf(out.data(), out.size()));
    return true;
}

std::string pkNormalizePath(const std::string& path) {
    std::string out = path;
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

// "a\\b/" and "\\c" give "a/b/c". A dir of only separators shrinks to nothing, so "/" and "x" give
// "/x".
std::string pkJoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return pkNormalizePath(name);
    size_t dirEnd = dir.size();
    while (dirEnd > 0 && isSeparator(dir[dirEnd - 1])) --dirEnd;
    size_t nameStart = 0;
    while (nameStart < name.size() && isSeparator(name[nameStart])) ++nameStart;
    return pkNormalizePath(dir.substr(0, dirEnd)) + "/" + pkNormalizePath(name.substr(nameStart));
}

bool pkFileModTime(const std::string& path, int64_t* seconds) {
    struct stat info;
    if (!seconds || ::stat(path.c_str(), &info) != 0) return false;
    *seconds = static_cast<int64_t>(info.st_mtime);
    return true;
}
