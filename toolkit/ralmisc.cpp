// Line reading, code page by language letter, local time and the owning
// mode strings of the string layer.
#include <sys/time.h>

#include <cstdlib>
#include <ctime>

#include "toolkit/ralstring.h"

// In mode 1, n counts 16-bit units and one is kept for the terminator, so n = 4 reads at most
// three. Nothing read gives null, except that n = 1 returns an empty string without touching the
// file.
void* ralFgets(int mode, void* buffer, int n, FILE* file) {
    if (buffer == nullptr || file == nullptr || n <= 0) return nullptr;
    if (mode != RAL_MODE_UTF16) return std::fgets(static_cast<char*>(buffer), n, file);
    auto* out = static_cast<char16_t*>(buffer);
    int count = 0;
    bool any = false;
    while (count < n - 1) {
        char16_t unit;
        // A lone trailing byte is no unit and ends the text.
        if (std::fread(&unit, sizeof unit, 1, file) != 1) break;
        any = true;
        out[count++] = unit;
        if (unit == u'\n') break;
    }
    out[count] = 0;
    return any || n == 1 ? buffer : nullptr;
}

int ralCodePageForLanguage(int letter) {
    int page;
    // Only the low byte counts and case matters, so 'J' falls to the default, 1252.
    switch (letter & 0xFF) {
    case 'c': page = 936; break;
    case 'j': page = 932; break;
    case 'r': page = 949; break;
    case 't': page = 950; break;
    default: page = 1252; break;
    }
    return ralSetCodePage(page) == 0 ? 0 : -1;
}

RalLocalTime* ralLocalTime(RalLocalTime* record) {
    if (record == nullptr) return nullptr;
    // One clock reading supplies both the seconds and the milliseconds, so the two belong to the
    // same instant.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    record->year = local.tm_year + 1900;
    record->month = local.tm_mon + 1;
    record->day = local.tm_mday;
    record->hour = local.tm_hour;
    record->minute = local.tm_min;
    record->second = local.tm_sec;
    record->milliseconds = static_cast<int>(now.tv_nsec / 1000000);
    return record;
}

// Pairs with the malloc behind ralStrWiden; free accepts the null left by a null text.
ModeString::~ModeString() { std::free(text_); }
SbcsString::~SbcsString() { std::free(text_); }
