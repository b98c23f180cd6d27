// Leveled messages headed by the tool name, and console printing.
#include "toolkit/toollog.h"

#include <cstdio>
#include <string>

#include "platform/codepage.h"
#include "syslayer/ralcodepage.h"
#include "toolkit/wformat.h"

namespace {

// The limit and the name are shared by the whole process and are read and written without a lock.
int verbosityLimit = TOOL_DEFAULT_VERBOSITY;
const char* toolName = "TOOL";

const char* prefixKind(int level) {
    if (level == 1 || level == 2) return "_ERR:  ";
    if (level == 3 || level == 4) return "_WARN:  ";
    return nullptr;
}

// Single-byte code page for console output of UTF-16 text.
unsigned outputCodePage() {
    // A page that is zero or negative cannot be used for the conversion, so 1252 takes its place.
    int page = ralGetCodePage();
    return page > 0 ? static_cast<unsigned>(page) : 1252u;
}

}  // namespace

void toolSetVerbosity(int limit) { verbosityLimit = limit; }
int toolGetVerbosity() { return verbosityLimit; }
void toolSetName(const char* name) { toolName = name; }
const char* toolGetName() { return toolName; }

int toolLog(int level, const char* format, ...) {
    // Tested before any formatting. There is no lower bound, so level 0 and negative levels pass
    // whenever the limit is 0 or more.
    if (verbosityLimit < level) return -1;
    char message[TOOL_MESSAGE_MAX + 1];
    message[0] = 0;
    va_list args;
    va_start(args, format);
    // vsnprintf cuts the text to TOOL_MESSAGE_MAX characters and terminates it; with a null format
    // the message stays empty.
    if (format != nullptr) std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // The prefix: a new line, the tool name and the kind of message.
    char prefix[TOOL_MESSAGE_MAX + 1] = "";
    if (const char* kind = prefixKind(level))
        std::snprintf(prefix, sizeof prefix, "\n%s%s", toolName ? toolName : "", kind);
    std::printf("%s%s\n", prefix, message);
    return 0;
}

int toolVPrint(int mode, const void* format, va_list args) {
    int page = ralCurrentMbcp();
    // Has to come before the conversion, because outputCodePage reads the selected page. The
    // selection happens even if format is null.
    if (page != 0 && page != -1) ralSetCodePage(page);
    if (format == nullptr) return 0;
    if (mode != 1) {
        va_list ap;
        va_copy(ap, args);
        int n = std::vprintf(static_cast<const char*>(format), ap);
        va_end(ap);
        return n;
    }
    std::u16string text;
    tk::toolFormatW(text, static_cast<const char16_t*>(format), args);
    // Encoded as a whole and written with its byte count, so a zero unit from %c does not end the
    // output.
    std::string bytes = pkUtf16ToCodePage(text.data(), text.size(), outputCodePage());
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    // Counts UTF-16 units, not bytes: two Japanese characters and a newline return 3 but take 5
    // bytes in page 932.
    return static_cast<int>(text.size());
}

int toolPrint(int mode, const void* format, ...) {
    va_list args;
    va_start(args, format);
    int n = toolVPrint(mode, format, args);
    va_end(args);
    return n;
}
