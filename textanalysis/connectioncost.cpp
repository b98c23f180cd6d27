// The connection cost of one word after another: the fourteen cost tables
// and the word-type adjustments.
#include <algorithm>
#include <bit>

#include "textanalysis/connectionrules.h"

namespace dic {

namespace {

// Marks a pairing that is not allowed. It equals the refusal value of connectionCost, so a
// looked-up entry can be returned unchanged.
constexpr int8_t N = -1;

// Columns are the feature bits of the right-hand row, B0.0x80 first. Normally the last set bit
// alone decides, so a forbidden entry there overrides a permitted one earlier in the row.
constexpr int8_t kTables[kCostTables][kFeatureBits] = {
    // T0
    {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 12, N, N, N, N, N, N, N, N, N, N, N, N, 0, N, N, N, N, N, N, N},
    // T1
    {N, N, N, N, N, N, N, N, N, N, 15, N, 15, N, N, N, N, N, 15, N, N, N, 15, 12, 0, N, N, N, 30, N, 15, 17},
    // T2
    {N, N, N, N, N, N, N, N, N, N, 20, N, 20, N, N, N, N, N, 20, N, N, N, 31, 18, 5, N, N, N, N, N, 20, 20},
    // T3
    {N, N, N, N, N, N, N, N, N, N, 20, N, 20, N, N, N, N, N, 20, N, N, N, 16, 13, 1, N, N, N, 30, N, 12, 12},
    // T4
    {N, N, N, N, N, N, N, N, N, N, 11, N, 11, N, N, N, N, N, 11, N, N, N, 11, N, 0, N, N, 12, 11, N, 11, 12},
    // T5
    {N, N, N, 16, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, 17, N, N, N, 0, N, N, N, N, N, N, N},
    // T6
    {N, N, N, N, N, N, N, N, N, N, 14, N, 14, N, N, N, N, 14, 13, N, N, N, 17, N, 0, N, N, 17, 20, N, 17, 20},
    // T7
    {N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, 16, N, N, N, N, 16, N, N, N, N, N, N, 16, 22},
    // T8
    {N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, 20, N, N, N, N, N, N, N},
    // T9
    {N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, 12, 6, N, N, 5, N, N, N, N},
    // T10
    {N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, 12, N, 15, N, N, 12, N, N, N, N, N, N, N, N},
    // T11
    {N, N, N, N, N, N, N, N, N, N, 15, N, 15, N, N, N, N, N, 15, N, N, N, N, N, 5, N, N, N, N, N, 12, 12},
    // T12
    {N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, 18, N, N, N, N, 18, 1, N, N, N, N, N, 18, N},
    // T13
    {N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, 18, N, N, N, 18, 16, 5, N, N, N, 22, N, 18, N},
};

// Byte 2, mask 0x08: 2 * 8 + 4 = 20.
constexpr int kBitB2x08 = 20;

struct LookupOptions {
    int lastBit = kFeatureBits - 1;
    bool skipB2x08WhenPositive = false;  // bit 20 is passed once c is 1 or more
};

// Feature bit n of a row as bit 31 - n of a word: the last set feature bit
// is the word's lowest set bit.
uint32_t featureWord(const FeatureRow& row) {
    return uint32_t{row.b[0]} << 24 | uint32_t{row.b[1]} << 16 | uint32_t{row.b[2]} << 8 | row.b[3];
}

// The word's bits for feature bits [from, to].
uint32_t featureBits(uint32_t word, int from, int to) {
    if (from > to) return 0;
    // Shifting a 32-bit value by 32 is undefined, so from = 0 needs its own mask. For from = to =
    // 20, high is 0xFFF and low is 0x7FF, which leaves 0x800, the place of feature bit 20.
    const uint32_t high = from == 0 ? ~uint32_t{0} : (uint32_t{1} << (32 - from)) - 1;
    const uint32_t low = (uint32_t{1} << (31 - to)) - 1;
    return word & high & ~low;
}

// Passing c through when no bit is set lets callers chain tables, and keeps a zero word from
// indexing entry -1. B3.0x80 alone has 7 trailing zeros, so entry 31 - 7 = 24 is read.
int lastBitCost(int table, uint32_t bits, int c) { return bits == 0 ? c : kTables[table][31 - std::countr_zero(bits)]; }

// The cost of the last set bit of `row` (c unchanged when none is set).
int lookup(int table, const FeatureRow& row, int c, LookupOptions options = {}) {
    const uint32_t word = featureWord(row);
    if (!options.skipB2x08WhenPositive || options.lastBit < kBitB2x08)
        return lastBitCost(table, featureBits(word, 0, options.lastBit), c);
    // The row is read in three stretches so that bit 20 can be judged against what came before it.
    // With bits 18 and 20 set, T1 gives 15 and then passes over its forbidden entry 20, where a
    // plain lookup would return -1.
    c = lastBitCost(table, featureBits(word, 0, kBitB2x08 - 1), c);
    if (featureBits(word, kBitB2x08, kBitB2x08) != 0 && c < 1) c = kTables[table][kBitB2x08];
    return lastBitCost(table, featureBits(word, kBitB2x08 + 1, options.lastBit), c);
}

// Used as 7 - bias: a value of 0 adds 7 to the cost, a value of 7 adds nothing.
int bias(InfoBytes info) { return info.i0 & 7; }
bool sameAgreement(InfoBytes a, InfoBytes b) { return ((a.i0 ^ b.i0) & 0x40) == 0; }

// Adjustments may themselves be negative, so -1 could not mark a refusal; this value lies far
// below any sum made here.
constexpr int kRefuse = -1000;

// Adjustment d after a sentence start (b = 0); kRefuse when refused.
int adjustBeforeStart(int a, InfoBytes il) {
    // Here il belongs to the word being placed, so its own bias is charged. Type 1 with I1.0x40
    // and bias 3 gives 6 + 7 - 3 = 10.
    int d = 0;
    switch (a) {
    case 1:
        if (il.i1 & 0x04) return kRefuse;
        if (il.i1 & 0x40) d = 6;
        return d + 7 - bias(il);
    case 2:
        if (il.i1 & 0x04) d = -3;
        return d + 7 - bias(il);
    case 4: return 1 - bias(il);
    case 10: return 1;
    default: return 7 - bias(il);
    }
}

// The switch handles what depends on the right word's type; the il.i1 tests after it apply to
// every right type that was not refused.
int adjustAfterType1(int b, const FeatureRow& left, InfoBytes il, InfoBytes ir) {
    int d = 0;
    switch (b) {
    case 1:
    case 8:
        if (b == 8 && sameAgreement(il, ir)) d = -2;
        if (ir.i1 & 0x01) {
            if (ir.i1 & 0x40) return kRefuse;
            // Type 8 keeps its agreement discount, so -2 becomes 6, while type 1 starts at 8.
            d = b == 1 ? 8 : d + 8;
        }
        if (ir.i1 & 0x04) d -= 3;
        if (ir.i1 & 0x40) d += 6;
        if (b == 1 && (il.i0 & 0x80)) return kRefuse;
        break;
    case 2:
        if (ir.i1 & 0x04) return kRefuse;
        break;
    case 3: {
        const bool p = (ir.i1 & 0x02) != 0;
        // B1.0x08 of the left row turns the signs round: I1.0x40 costs 1 without it and saves 3
        // with it, while I1.0x10 saves 1 without it and costs 1 with it.
        if (!left.has(1, 0x08)) {
            d = (ir.i1 & 0x40) ? 1 : 0;
            if (ir.i1 & 0x10) d -= 1;
        } else {
            if (ir.i1 & 0x40) d = -3;
            if (ir.i1 & 0x10) d += 1;
        }
        if (sameAgreement(il, ir)) d -= 3;
        if ((ir.i1 & 0x20) && left.has(2, 0x40)) d -= 5;
        // One side has to carry its bit, I0.0x08 on the left or I1.0x02 on the right, whatever
        // discounts were gathered above.
        if (!(il.i0 & 0x08) && !p) return kRefuse;
        if ((ir.i1 & 0x01) && (il.i1 & 0x08)) d -= 2;
        break;
    }
    case 4:
        if (ir.i0 & 0x20) d = 15;
        if (ir.i0 & 0x40) d += 10;
        break;
    case 6: d = -2; break;
    default: break;
    }
    if (il.i1 & 0x02) d -= 3;
    if (il.i1 & 0x01) {
        if (il.i1 & 0x40) return kRefuse;
        // A type 3 word with I1.0x02 is spared the surcharge of 8, but not the refusal above.
        if (!(b == 3 && (ir.i1 & 0x02))) d += 8;
    }
    return d;
}

int adjustAfterType2(int b, const FeatureRow& right, InfoBytes il, InfoBytes ir) {
    int d = 0;
    if (b == 1) {
        if (!right.has(1, 0x08)) {
            d = (il.i1 & 0x40) ? 1 : 0;
            if (il.i1 & 0x10) d -= 1;
        } else {
            if (il.i1 & 0x40) d = -3;
            if (il.i1 & 0x10) d += 1;
        }
        if ((il.i1 & 0x20) && right.has(2, 0x40)) d -= 3;
        if (!(ir.i0 & 0x10) && !(il.i1 & 0x02)) return kRefuse;
        if (sameAgreement(il, ir)) d -= 2;
        if (ir.i1 & 0x40) d += 6;
        if ((il.i1 & 0x01) && (ir.i1 & 0x08)) d -= 2;
    } else if (b == 2) {
        if (ir.i1 & 0x08) d = -3;
        if (ir.i1 & 0x04) return kRefuse;
    } else if (b == 10) {
        if (!(il.i1 & 0x01)) return kRefuse;
        d = -3;
    }
    return d;
}

int adjustOther(int a, int b, InfoBytes il, InfoBytes ir) {
    int d = 0;
    switch (a) {
    case 3:
        if (b == 3) {
            if (ir.i1 & 0x08) d = -3;
            if (ir.i1 & 0x04) return kRefuse;
        } else if (b == 1) {
            if (ir.i1 & 0x01) return kRefuse;
            if (ir.i1 & 0x40) d += 6;
        } else if (b == 4) {
            return kRefuse;
        }
        // Reached by every right type not refused above, so either of these left-word bits rules
        // out all followers.
        if ((il.i1 & 0x01) || (il.i0 & 0x80)) return kRefuse;
        return d;
    case 4:
        if (b == 1 && (ir.i1 & 0x01)) return kRefuse;
        if (b == 3) d = -6;
        if (b == 4) {
            if ((il.i0 & 0x40) && (ir.i0 & 0x20)) {
                d = -4;
            } else {
                if (ir.i0 & 0x20) return kRefuse;
                // The upper five bits of I0 are compared as a set: two type 4 words with none in
                // common pay 15, while 0x40 alone in both adds nothing.
                if ((ir.i0 & il.i0 & 0xF8) == 0) d = 15;
            }
        }
        if (b == 5) return kRefuse;
        if (b == 6 && (ir.i0 & il.i0 & 0xF8) != 0) d = -14;
        return d;
    case 5:
        if (b == 4) d = -4;
        if (b == 5 || b == 6) return kRefuse;
        return d;
    case 6:
        if (b == 1 || b == 4 || b == 5 || b == 6) return kRefuse;
        return d;
    case 7:
        if (b == 1 && (ir.i1 & 0x04)) return kRefuse;
        if (b == 3) d = 15;
        return d;
    case 8: {
        const bool r = (ir.i0 & 0x40) != 0;
        const bool l = (il.i0 & 0x40) != 0;
        if (r && l) d = -1;
        // Both bits set gives -1, both clear gives -2, and a mismatch leaves 0.
        if (!r && !l) d -= 2;
        if (b == 1 && (ir.i1 & 0x01)) return kRefuse;
        if (b == 1 && (ir.i1 & 0x40)) d += 6;
        return d;
    }
    case 9:
    case 10:
        if (b == 3 && !(ir.i1 & 0x01)) return kRefuse;
        if (b == 9 || b == 10 || b == 3) return -6;
        return kRefuse;
    default: return 0;
    }
}

}  // namespace

const int8_t* costTable(int n) { return kTables[n]; }

// The order of the tests decides the type when several bits are set. B2.0x01 wins over B2.0x02,
// and B3.0x01 is looked at before B3.0x10, so B2 = 0x01 with B3 = 0x11 is type 6, not 9.
int wordType(const FeatureRow& row) {
    const bool suffix = row.has(2, 0x01);
    const bool prefix = row.has(2, 0x02);
    if (row.has(3, 0x01)) {
        if (!suffix && !prefix) return 4;
        return suffix ? 6 : 5;
    }
    if (suffix || prefix) {
        if (row.has(3, 0x10)) return 9;
        return suffix ? 3 : 2;
    }
    if (row.has(3, 0x80)) return 0;
    if (row.has(2, 0x10)) return 7;
    if (row.has(3, 0x08)) return 8;
    if (row.has(3, 0x10)) return 10;
    return 1;
}

int typeAdjust(const FeatureRow& left, const FeatureRow& right, InfoBytes il, InfoBytes ir, int c) {
    const int a = wordType(left);
    const int b = wordType(right);
    if (b == 0) {
        // This adjustment already contains the left word's bias, so the right-hand bias used below
        // is not added.
        const int d = adjustBeforeStart(a, il);
        return d == kRefuse ? -1 : std::max(0, c + d);
    }
    int d = 0;
    if (a == 1) {
        d = adjustAfterType1(b, left, il, ir);
    } else if (a == 2) {
        d = adjustAfterType2(b, right, il, ir);
    } else {
        d = adjustOther(a, b, il, ir);
    }
    if (d == kRefuse) return -1;
    // Clamping at 0 keeps -1 free to mean refusal. With c = 15, d = -5 and bias 3 the result is
    // 14.
    return std::max(0, c + d + 7 - bias(ir));
}

int connectionCost(const FeatureRow& l, const FeatureRow& r, InfoBytes il, InfoBytes ir, bool extending) {
    // Finish: false when the cost is refused outright (not extending).
    auto finish = [&](int& c) {
        const int adjusted = typeAdjust(l, r, il, ir, c);
        // Without extending, typeAdjust serves only as a test and c keeps its table value. When
        // extending, c takes the adjusted cost, including -1 for a refusal.
        if (!extending) return adjusted >= 0;
        c = adjusted;
        return true;
    };
    auto finished = [&](int c) {
        // Costs of 0 and -1 pass through without adjustment.
        if (c > 0 && !finish(c)) return -1;
        return c;
    };

    // From here to the T3 test the order is a priority: the first matching left-row test settles
    // the result, so moving one changes the table used for rows with several of these bits.
    if (l.has(3, 0x04 | 0x40) || l.has(1, 0x01)) return r.has(3, 0x80) ? 0 : -1;
    if (r.has(1, 0x01)) return -1;
    if (l.has(3, 0x20)) return lookup(8, r, -1);
    if (l.has(3, 0x08)) return finished(lookup(13, r, -1, {.skipB2x08WhenPositive = true}));
    if (l.has(3, 0x10) && l.has(2, 0x20)) {
        return finished(r.has(2, 0x20) && r.has(3, 0x10) ? -1 : lookup(9, r, -1));
    }
    if (l.has(3, 0x10) && l.has(2, 0x01)) return finished(lookup(10, r, -1));
    if (l.has(2, 0x02)) {
        if (!l.has(3, 0x01)) {
            if (r.has(2, 0x01)) return -1;
            return finished(lookup(6, r, -1));
        }
        return finished(lookup(11, r, -1));
    }
    if (l.has(2, 0x01)) return finished(lookup(l.has(3, 0x01) ? 12 : 7, r, -1));
    if (l.has(2, 0x20) && l.has(3, 0x02)) return finished(lookup(3, r, -1));
    if (r.has(3, 0x80) && (l.b[0] != 0 || l.has(1, 0xC6) || l.has(2, 0xC0))) return 0;

    int c = -1;
    if (l.has(1, 0x30)) {
        c = lookup(0, r, -1);
        if (c > 0) {
            if (!finish(c)) return -1;
            // Only a positive cost ends here. A 0, or a -1 from adjusting while extending, is
            // carried on as the starting value for the tables below.
            if (c > 0) return c;
        }
    }
    if (l.has(1, 0x80) || l.has(2, 0x20)) {
        if (!l.has(3, 0x01)) {
            c = lookup(1, r, c, {.skipB2x08WhenPositive = true});
            // Rows with these bits go on to T5, where this value is kept as s and may be returned
            // without the bias term of typeAdjust, so the bias is charged here.
            if (c >= 0 && l.has(2, 0x04 | 0x08)) c = c + 7 - bias(ir);
        } else {
            c = lookup(2, r, c);
        }
    }
    if (l.has(2, 0x10)) {
        // T4 is searched only to bit 15; the loop and the two tests below then override in bit
        // order, and other right-row bits are ignored. B2 = 0x30 gives 11 at k = 2, then -1 at k =
        // 3.
        c = lookup(4, r, c, {.lastBit = 15});
        for (int k = 0; k < 4; ++k) {
            if (r.has(2, static_cast<uint8_t>(0x80 >> k))) c = kTables[4][16 + k];
        }
        if (r.has(3, 0x80)) c = 0;
        if (r.has(3, 0x10)) c = 12;
        return finished(c);
    }
    if (!l.has(2, 0x04 | 0x08)) {
        // Unlike in finished, a cost of 0 is adjusted here too.
        if (c >= 0 && !finish(c)) return -1;
        return c;
    }
    // Keeps the cost from T0 to T2 so that the cheaper of it and T5 can be chosen. If the right
    // row's last bit is 30, T5 forbids the pair, but an s of 15 still stands unless the word types
    // refuse it.
    const int s = c;
    c = lookup(5, r, c);
    if (c > 0 && !finish(c)) return -1;
    if (s >= 0 && c >= 0) {
        c = std::min(s, c);
    } else if (s >= 0 && c < 0) {
        // c is negative here, so the amount returned means nothing; only a refusal counts.
        if (typeAdjust(l, r, il, ir, c) < 0) return -1;
        c = s;
    }
    return c;
}

}  // namespace dic
