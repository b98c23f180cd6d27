// GAINPROF's message function with the optional log copy.
#include "gain/gcmessage.h"

#include "platform/fileio.h"
#include "toolkit/toollog.h"

#include <cstdarg>
#include <cstdio>

namespace gainprof {

namespace {

std::string gLogPath;  // empty: no log

}  // namespace

void gcSetLog(const std::string& dir, const std::string& name) {
    gLogPath = name.empty() ? "" : dir.empty() ? name : pkJoinPath(dir, name);
}

void gcMessage(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 1023 characters.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes through "%s" so that a percent sign in it, say from a path, is not
    // formatted again.
    toolPrint(0, "%s", text);
    std::fflush(stdout);
    if (gLogPath.empty()) return;
    FILE* log = std::fopen(gLogPath.c_str(), "a");
    if (log == nullptr) {
        // Printed directly, since gcMessage would try the same log again and recurse.
        toolPrint(0, "The Log file [%s] could not be opened.\n", gLogPath.c_str());
        std::fflush(stdout);
        return;
    }
    std::fputs(text, log);
    std::fclose(log);
}

}  // namespace gainprof
