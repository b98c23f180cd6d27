/*
 * Loads three log tables and uses them for arithmetic on probabilities held as scaled base-10
 * logs. warithInit fills one process-wide table set, which number conversion, log-add and
 * log-subtract then read; until it has succeeded they fall back to LOG_ZERO or to one of their
 * operands. Text is first reduced to digits and exponents by a reader, and the mantissa table then
 * turns the digits into a log, or the integer path scales them without any table.
 */
#include "grammar/src/support/warith.h"

#include <cmath>
#include <vector>

#include "syslayer/byteorder.h"
#include "toolkit/ralstring.h"

namespace grammar {

namespace {

constexpr int32_t kPow10[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

struct LogTables {
    bool present = false;
    std::vector<int32_t> m, a, s;
};

LogTables& tables() {
    static LogTables t;
    return t;
}

// Copies one table out of the block; false when it is absent, too short
// or not inside the block.
bool readTable(const uint8_t* block, size_t bytes, int lengthWord, int offsetWord, int32_t needed,
               std::vector<int32_t>& out) {
    const int32_t length = int32_t(endian::read32le(block + size_t(lengthWord) * 4));
    const uint32_t offset = endian::read32le(block + size_t(offsetWord) * 4);
    if (length < needed) return false;
    // Summed in 64 bits, so an offset near 4 GiB cannot wrap round and pass. Only the needed
    // entries are tested and copied; a longer table is cut to that size.
    if (uint64_t(offset) + uint64_t(needed) * 4 > bytes) return false;
    out.resize(size_t(needed));
    for (int32_t i = 0; i < needed; ++i) out[size_t(i)] = int32_t(endian::read32le(block + offset + size_t(i) * 4));
    return true;
}

// A result beyond either end becomes LOG_ZERO, one that is too large included.
Weight narrowOrZero(int64_t v) { return v > INT32_MAX || v <= INT32_MIN ? LOG_ZERO : Weight(v); }

// log10 of digits x 10^(-(count - 1)) in Weight units, from the mantissa
// table with linear interpolation of the digits after the first three.
int64_t mantissaLog(int64_t value, int count) {
    const std::vector<int32_t>& m = tables().m;
    // The first three digits, 100 to 999, choose the entry: 12345 with count 5 gives 123 and reads
    // m[23], while 7 with count 1 is widened to 700. The value must have exactly count digits, or
    // the index leaves the table.
    const int64_t f = count >= 3 ? value / kPow10[count - 3] : value * kPow10[3 - count];
    int64_t g = m[size_t(f - 100)];
    if (count > 3) {
        const int64_t r = value - f * kPow10[count - 3];
        // The step between two entries is cut to thousandths, then weighted by the remaining
        // digits. For 12345 the rest is 45, scaled by 10 to 450 thousandths of the step.
        int64_t h = r * ((int64_t(m[size_t(f - 99)]) - g) / 1000);
        h = count >= 6 ? h / kPow10[count - 6] : h * kPow10[6 - count];
        g += h;
    }
    return g;
}

// Gives -1 for a character that has no value from 0 to 9; the reader takes that as a syntax error.
int digitValue(int mode, unsigned c) {
    const unsigned ascii = mode == 1 ? ralDigitToAscii(char16_t(c)) : c;
    return ascii >= '0' && ascii <= '9' ? int(ascii - '0') : -1;
}

}  // namespace

int warithInit(const void* labelerBlock, size_t blockBytes) {
    if (labelerBlock == nullptr) return 0;
    LogTables& t = tables();
    // Cleared before the checks, so a load that fails also withdraws tables from an earlier one.
    t.present = false;
    const auto* block = static_cast<const uint8_t*>(labelerBlock);
    // Word 39 is the last header word read, so the block must hold at least 40.
    if (blockBytes < 40 * 4) return -62;
    if (!readTable(block, blockBytes, 20, 37, WARITH_M_SIZE, t.m) ||
        !readTable(block, blockBytes, 21, 38, WARITH_A_SIZE, t.a) ||
        !readTable(block, blockBytes, 22, 39, WARITH_S_SIZE, t.s)) {
        t.m.clear();
        t.a.clear();
        t.s.clear();
        return -62;
    }
    t.present = true;
    return 0;
}

bool warithTablesPresent() { return tables().present; }

namespace {

// A decimal number as read: significant digits, their count, the decimal
// exponent at the '.' and the 'e' exponent.
struct DecimalNumber {
    int64_t value = 0;
    int significant = 0;
    // The number equals 0.value x 10^(e + exponent): "12.5e2" gives value 125, e 2 and exponent 2,
    // thus 0.125 x 10^4 = 1250.
    int e = 0;
    int exponent = 0;
};

class NumberReader {
public:
    NumberReader(int mode, const void* text) : mode_(mode), p_(text) {}

    // False on any syntax error.
    bool read(DecimalNumber& n) {
        while (current() != 0 && ralIsSpace(mode_, current())) advance();
        bool dot = false, digit = false;
        if (!readDigits(n, dot, digit) || !readExponent(n)) return false;
        // The number must end at a non-letter and hold a digit.
        if (!digit || (current() != 0 && ralIsAlpha(mode_, current()))) return false;
        // Without a '.' the point stands after the last significant digit, so "12" gets e 2.
        if (!dot) n.e = n.significant;
        return true;
    }

private:
    unsigned current() const { return ralCharGet(mode_, p_); }
    void advance() { p_ = ralCharNext(mode_, p_); }
    bool isDigit() const { return current() != 0 && ralIsDigit(mode_, current()); }

    bool readDigits(DecimalNumber& n, bool& dot, bool& digit) {
        for (;; advance()) {
            if (isDigit()) {
                const int d = digitValue(mode_, current());
                if (d < 0) return false;
                digit = true;
                if (n.significant == 0 && d == 0) {
                    if (dot) --n.e;  // a leading zero after the '.'
                    continue;
                }
                if (!dot && n.significant == 9) return false;  // a tenth significant digit before any '.'
                n.value = n.value * 10 + d;
                // Tested after each digit, so the 64-bit value stays far from overflow.
                if (n.value > INT32_MAX) return false;
                ++n.significant;
            } else if (current() == '.') {
                if (dot) return false;
                dot = true;
                n.e = n.significant;
            } else {
                return true;
            }
        }
    }

    bool readExponent(DecimalNumber& n) {
        if (current() != 'e' && current() != 'E') return true;
        advance();
        bool negative = false;
        if (current() == '-') {
            negative = true;
            advance();
        } else if (!isDigit()) {
            return false;  // '+' or anything else
        }
        while (isDigit()) {
            const int d = digitValue(mode_, current());
            if (d < 0) return false;
            n.exponent = n.exponent * 10 + d;
            // Tested after each digit, so a long exponent stops here before it can overflow int.
            if (n.exponent >= 20) return false;
            advance();
        }
        if (negative) n.exponent = -n.exponent;
        return true;
    }

    int mode_;
    const void* p_;
};

}  // namespace

Weight warithParse(int mode, const void* text, int32_t scale) {
    DecimalNumber n;
    if (text == nullptr || !NumberReader(mode, text).read(n)) return LOG_ZERO;
    if (scale != 0) {
        // An integer: value x scale / 10^k, the division first.
        const int k = n.significant - n.e - n.exponent;
        if (k > 9 || k < -9) return n.value == 0 ? 0 : LOG_ZERO;
        const int64_t r = k >= 0 ? n.value * (scale / kPow10[k]) : n.value * kPow10[-k] * scale;
        return r > INT32_MAX || r < INT32_MIN ? LOG_ZERO : Weight(r);
    }
    if (n.significant == 0 || !warithTablesPresent()) return LOG_ZERO;
    // mantissaLog covers one digit before the point while e counts all of them, hence one decade
    // less: "25" gives 2 + log10(2.5) - 1.
    return narrowOrZero(int64_t(n.e + n.exponent) * WEIGHT_ONE + mantissaLog(n.value, n.significant) - WEIGHT_ONE);
}

Weight warithFromInt(int32_t n) {
    if (n <= 0 || !warithTablesPresent()) return LOG_ZERO;
    // Counts the decimal digits of n, stopping at 10 because kPow10 has no further entry.
    int c = 1;
    while (c < 10 && n >= kPow10[c]) ++c;
    return narrowOrZero(int64_t(c) * WEIGHT_ONE + mantissaLog(n, c) - WEIGHT_ONE);
}

void warithLogAdd(Weight* x, Weight y) {
    if (y == LOG_ZERO) return;
    if (*x == LOG_ZERO) {
        *x = y;
        return;
    }
    const int64_t d = int64_t(*x) - y;
    // From eight decades apart the smaller operand is ignored. This also keeps k at 7999 or below,
    // so that a[k + 1] stays inside the table.
    if (d >= 800000000) return;
    if (d <= -800000000) {
        *x = y;
        return;
    }
    const Weight low = *x < y ? *x : y;
    if (!warithTablesPresent()) {
        *x = *x > y ? *x : y;
        return;
    }
    const std::vector<int32_t>& a = tables().a;
    const int64_t D = d < 0 ? -d : d;
    // Entries lie 100000 units apart and q counts thousandths between them: a gap of 250050 gives
    // k 2 and q 500, halfway from a[2] to a[3].
    const size_t k = size_t(D / 100000);
    const int64_t q = (D % 100000) / 100;
    const int64_t sum = int64_t(low) + a[k] + q * ((int64_t(a[k + 1]) - a[k]) / 1000);
    *x = Weight(uint32_t(uint64_t(sum)));  // 32-bit arithmetic
}

void warithLogSub(Weight x, Weight* result, Weight y) {
    if (y == LOG_ZERO) {
        *result = x;
        return;
    }
    if (x == LOG_ZERO) {
        *result = y;
        return;
    }
    const int64_t d = int64_t(x) - y;
    if (d < 0) {
        *result = LOG_ZERO;
        return;
    }
    // The limit keeps s[k + 1] inside the table, as in warithLogAdd.
    if (d >= 800000000 || !warithTablesPresent()) {
        *result = x;
        return;
    }
    const std::vector<int32_t>& s = tables().s;
    const size_t k = size_t(d / 100000);
    const int64_t q = (d % 100000) / 100;
    const int64_t r = int64_t(x) - s[k] - q * ((int64_t(s[k + 1]) - s[k]) / 1000);
    *result = Weight(uint32_t(uint64_t(r)));  // 32-bit arithmetic
}

void warithLogSubInPlace(Weight* x, Weight y) {
    // Needed because warithLogSub would store y for a first operand of LOG_ZERO.
    if (*x == LOG_ZERO) return;
    warithLogSub(*x, x, y);
}

double warithToDouble(Weight w) { return w == LOG_ZERO ? 0.0 : std::pow(10.0, double(w) * 1e-8); }

bool weightsClose(Weight a, Weight b) {
    // Taken in 64 bits, since LOG_ZERO against a positive weight would overflow 32.
    const int64_t d = int64_t(a) - b;
    return (d < 0 ? -d : d) <= kCloseWeights;
}

bool labelPairEquals(int32_t label, int32_t tag, const LabelPair& pair) {
    return pair.label == label && pair.tag == tag;
}

}  // namespace grammar
