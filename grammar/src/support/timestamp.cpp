/*
 * Fills a Timestamp from the local clock and prints its date part, unless a process-wide fixed
 * date, held in four atomics, is switched on, in which case the clock is not read.
 */
#include "grammar/src/support/timestamp.h"

#include <atomic>
#include <cstdio>
#include <ctime>

namespace grammar {

namespace {
std::atomic<bool> gFixed{false};
std::atomic<int> gFixedYear{0};
std::atomic<int> gFixedMonth{0};
std::atomic<int> gFixedDay{0};
}  // namespace

Timestamp::Timestamp() {
    if (gFixed.load(std::memory_order_relaxed)) {
        year = gFixedYear.load(std::memory_order_relaxed);
        month = gFixedMonth.load(std::memory_order_relaxed);
        day = gFixedDay.load(std::memory_order_relaxed);
        // The time fields keep their zero initializers here, which is what makes the fixed date
        // read as midnight.
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // tm counts years from 1900 and months from 0, so the year 2024 arrives as 124 and January as
    // 0.
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
    hour = local.tm_hour;
    minute = local.tm_min;
    second = local.tm_sec;
    milliseconds = int(now.tv_nsec / 1000000);
}

void Timestamp::formatDate(char* buffer, size_t size) const {
    if (buffer != nullptr && size > 0) std::snprintf(buffer, size, "%2.2d/%2.2d/%4.4d", month, day, year);
}

void timestampFixDate(bool fixed, int year, int month, int day) {
    gFixedYear.store(year, std::memory_order_relaxed);
    gFixedMonth.store(month, std::memory_order_relaxed);
    gFixedDay.store(day, std::memory_order_relaxed);
    gFixed.store(fixed, std::memory_order_relaxed);
}

}  // namespace grammar
