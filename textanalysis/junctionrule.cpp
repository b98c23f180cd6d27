/*
 * Decides whether two neighbouring accent phrases join and packs the outcome into one byte. Bits
 * 0x80 and 0x40 tell which comparison of the phrases' features succeeded; the low five bits hold a
 * code chosen from the kind of match and the last ending. junctionWeight indexes its table with
 * that code, so codes and weights must change together.
 */
#include "textanalysis/junctionrule.h"

namespace dic {

namespace {

constexpr uint8_t kWeights[32] = {1,  1,  3,  5,  7,  5,  5,  5, 2,  3,  3,  8,  8,  7,  7,  1,
                                  10, 10, 10, 10, 10, 10, 10, 0, 10, 10, 10, 10, 10, 10, 10, 10};

bool inRange(int e, int from, int to) { return e >= from && e <= to; }

// Kinds by the highest of the tested bits that is set.
int kindOf(int bits) {
    if (bits & 0x80) return 8;
    if (bits & 0x40) return 7;
    if (bits & 0x20) return 4;
    if (bits & 0x10) return 2;
    if (bits & 0x04) return 9;
    return 0;
}

int weakJoin(int result, int e) {
    if (e == 76 || e == 77) return result;
    if (e == 0) return result + 1;
    if (e == 22 || e == 81 || e == 86) return result + 3;
    if (inRange(e, 26, 68)) return result + 2;
    if (e == 88 || e == 89) return result + 4;
    return result + 7;
}

int strongJoin(int result, const uint8_t p[4], int e) {
    int code = 8;
    if (!inRange(e, 26, 68)) {
        if (p[3] != 0) {
            code = (p[3] & 0x80) ? 14 : 9;
        } else if (e == 0) {
            code = 10;
        } else if (e == 85 || e == 86) {
            code = 11;
        } else if (inRange(e, 87, 89)) {
            code = 12;
        } else if (p[2] & 0x10) {
            code = 13;
        }
    }
    // The codes here are 8..14, so OR with 7 gives 15 whichever branch ran.
    if (p[2] & 0x80) code |= 7;
    return (result & 0xC0) | code;
}

}  // namespace

int junctionRule(const uint8_t p[4], uint8_t q[4], int lastEnding, int flag) {
    if (q[0] == 2) q[0] = 0xE4;
    if (p[0] == 33) return 0x97;
    // Shifting down and back up clears the two low bits, so they never count as a match.
    const int c = ((p[0] >> 2) & (q[0] >> 2)) << 2;
    const int d2 = ((p[0] >> 2) & (q[1] >> 2)) << 2;
    const bool sharesForm = (p[1] & q[2]) != 0;
    int result = 0x80;
    int flags = c;
    // With no shared bits, 0x20 stands in for them and leads through kind 4 to weakJoin.
    if (c == 0 && (p[3] & 0x28) && (q[3] & 0x40)) {
        flags = 0x20;
    } else if (c == 0 || ((p[2] & 0x01) && !sharesForm && flag != 1)) {
        result = 0;
    }
    if (d2 != 0 && (!(p[2] & 0x01) || sharesForm || flag == 1)) result |= 0x40;
    if (result == 0) return 0;
    int bits = 0;
    if (result & 0x40) bits = d2;
    // Assigned second, so the first comparison decides the kind when both succeeded.
    if (result & 0x80) bits = flags;
    // With p[0] and q[0] both 0x40 and all else zero, the kind is 7 and strongJoin picks 10: the
    // byte is 0x8A, its weight 3.
    switch (kindOf(bits)) {
    case 2:
    case 4: return weakJoin(result, lastEnding);
    case 7:
    case 8: return strongJoin(result, p, lastEnding);
    case 9: return result | 0x17;
    default: return 0;
    }
}

int junctionWeight(int junction) { return kWeights[junction & 0x1F]; }

}  // namespace dic
