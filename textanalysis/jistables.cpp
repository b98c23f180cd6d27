/*
 * Expands the pair list into arrays indexed directly by code, so a lookup needs no search.
 * Double-byte codes index by lead and trail byte, UTF-16 units by value. Codes outside the covered
 * ranges are dropped without an error.
 */
#include "textanalysis/jistables.h"

#include "textanalysis/jis0208pairs.h"

namespace dic {

namespace {

constexpr void setToUnicode(JisTables& t, uint16_t sjis, uint16_t unicode) {
    const unsigned lead = sjis >> 8;
    const unsigned trail = sjis & 0xFF;
    if (lead == 0) {
        if (sjis >= 0xA0 && sjis <= 0xDF) t.singleByte[sjis - 0xA0] = unicode;
    } else if (lead >= 0x81 && lead <= 0x9F) {
        // 0x82A0 lands at 1 * 256 + 0xA0 = 416.
        t.tableA[(lead - 0x81) * 256 + trail] = unicode;
    } else if (lead >= 0xE0 && lead <= 0xFD) {
        t.tableB[(lead - 0xE0) * 256 + trail] = unicode;
    }
}

constexpr void setFromUnicode(JisTables& t, uint16_t unicode, uint16_t sjis) {
    if (unicode < JisTables::kLowUnits) {
        t.low[unicode] = sjis;
    } else if (unicode >= 0xE000) {
        t.high[unicode - 0xE000] = sjis;
    }
}

constexpr JisTables buildTables() {
    JisTables t{};  // all unmapped
    for (uint16_t c = 1; c < 0x80; ++c) setFromUnicode(t, c, c);
    for (const JisPair& pair : kJis0208Pairs) {
        setToUnicode(t, pair.sjis, pair.unicode);
        setFromUnicode(t, pair.unicode, pair.sjis);
    }
    // Runs last, so an extra replaces an earlier entry for the same unit; the Shift-JIS to UTF-16
    // side stays untouched.
    for (const JisPair& pair : kFromUnicodeExtra) setFromUnicode(t, pair.unicode, pair.sjis);
    return t;
}

// Built at compile time: no start-up work and nothing that can fail at run time.
constexpr JisTables kTables = buildTables();

}  // namespace

const JisTables& jisTables() { return kTables; }

size_t jisPairCount() { return sizeof kJis0208Pairs / sizeof kJis0208Pairs[0]; }

}  // namespace dic
