/*
 * Prints compiler messages and makes the heap copies they are passed in. compilerReportText
 * allocates a copy and compilerReport frees it whether or not it prints, so a caller must not use
 * or free the message afterwards.
 */
#include "grammar/src/support/compilerreport.h"

#include <cstdio>
#include <cstring>

#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/sstring.h"

namespace grammar {

void compilerReport(void*, int, void* message, const char*, int, int shown) {
    // A null message, which compilerReportText returns when memory runs out, skips the output, and
    // freeing it below does nothing.
    if (message != nullptr && shown != 0 && compilerGlobalOption(OPT_REPORT_MESSAGES) != 0) {
        const int mode = compilerStringMode();
        size_t bytes = 0;
        const auto* p = static_cast<const uint8_t*>(message);
        if (mode == 1) {
            while (p[bytes] != 0 || p[bytes + 1] != 0) bytes += 2;
        } else {
            bytes = std::strlen(static_cast<const char*>(message));
        }
        // The text's bytes as they are: raw 16-bit units in UTF-16 mode.
        static const uint8_t kNewLineWide[2] = {'\n', 0};
        std::fwrite(message, 1, bytes, stderr);
        if (mode == 1)
            std::fwrite(kNewLineWide, 1, 2, stderr);
        else
            std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    grammarFree(message);
}

void* compilerReportText(const SString& text) {
    // A text without data becomes two zero bytes, an empty string in either mode, so the scan in
    // compilerReport finds its terminator.
    const uint32_t bytes = text.data() != nullptr ? text.storedBytes() : 2;
    void* copy = grammarAlloc(bytes < 2 ? 2 : bytes);
    if (copy == nullptr) {
        compilerSetOutOfMemory();
        return nullptr;
    }
    std::memset(copy, 0, bytes < 2 ? 2 : bytes);
    if (text.data() != nullptr) std::memcpy(copy, text.data(), bytes);
    return copy;
}

}  // namespace grammar
