// The local date and time written into image headers.
#pragma once

#include <cstddef>

namespace grammar {

struct Timestamp {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;

    // Now, in local time (or the fixed date while one is set).
    Timestamp();
    // "%2.2d/%2.2d/%4.4d": month, day, year; the buffer needs 11 bytes.
    void formatDate(char* buffer, size_t size) const;
};

// Makes every later Timestamp read the given date at midnight (tests of
// byte-exact images); fixed false returns to the clock.
void timestampFixDate(bool fixed, int year, int month, int day);

}  // namespace grammar
