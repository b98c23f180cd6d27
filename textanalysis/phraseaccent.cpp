/*
 * Places the accent of a phrase, first over its words and then over the endings behind them.
 * accentUnits is a small state machine: the category of a word and the state left by the word
 * before decide whether it joins the open unit or starts another, and where the accent moves.
 * combineEndings feeds the endings to one unit in the order given and cuts off further units where
 * an accent code splits them. Accents count morae from 1 within their unit; 0 means none, and a
 * value equal to the mora count is the last mora.
 */
#include "textanalysis/phraseaccent.h"

#include <algorithm>

#include "textanalysis/kanatable.h"

namespace dic {

namespace {

bool isLongVowel(uint8_t code) { return code >= kMoraLongBase && code <= kMoraLongBase + 4; }
// Row 31: the plain vowels, the geminate and the moraic nasal.
bool isRow31(uint8_t code) { return code >= 248 && code != kNoReading; }
bool isHeavy(uint8_t code) { return isLongVowel(code) || code == kMoraGeminate || code == kMoraNasal; }

// The unit being built and the ones done.
class UnitBuilder {
public:
    UnitBuilder(AccentUnit* units, int16_t firstPosition) : units_(units) { p_ = firstPosition; }

    void append(const UnitWord& w) {
        m_ += w.morae;
        if (p_ == -1) p_ = w.position;
    }
    void setPosition(int16_t p) { p_ = p; }
    void take(const UnitWord& w) {
        m_ = w.morae;
        a_ = w.accent;
        p_ = w.position;
    }
    // The next unit; past the last one the current unit goes on.
    void advance() {
        if (u_ + 1 >= kAccentUnits) return;
        store();
        ++u_;
        m_ = 0;
        a_ = 0;
        p_ = -1;
    }
    void newUnit(const UnitWord& w) {
        // advance() does nothing on the last unit, and take() would then overwrite its morae;
        // appending keeps them counted.
        if (u_ + 1 >= kAccentUnits) {
            append(w);
            return;
        }
        advance();
        take(w);
    }
    int finish() {
        store();
        return u_ + 1;
    }

    int m_ = 0;
    int a_ = 0;

private:
    void store() {
        units_[u_].morae = static_cast<uint8_t>(std::clamp(m_, 0, 255));
        units_[u_].accent = static_cast<uint8_t>(std::clamp(a_, 0, 255));
        units_[u_].position = p_;
    }

    AccentUnit* units_;
    int u_ = 0;
    int16_t p_ = -1;
};

// s is what the last word left: 0 nothing yet, 1 a content word, 2 category seven, 3 a suffix that
// opened a unit, 4 one that joined, 5 to 7 a prefix, 8 category four, 9 a joined category-eight
// word, 10 a suffix after which a content word asks for a new unit.
struct UnitState {
    UnitBuilder b;
    int s = 0;
    const UnitWord* previous = nullptr;
};

void prefix(UnitState& st, const UnitWord& w) {
    int base = 0;
    if (st.s == 5) {
        // A prefix after a code-7 prefix joins it.
        base = st.b.m_;
        st.b.append(w);
    } else {
        if (st.s != 0) st.b.advance();
        st.b.take(w);
    }
    if (w.accent == 7) {
        st.b.a_ = 7;
        st.s = 5;
    } else if (w.accent >= 8 && w.accent <= 13) {
        // Codes 8 to 13 carry accents 0 to 5: behind a two-mora prefix of code 7, code 10 gives 2
        // + 10 - 8 = 4.
        st.b.a_ = w.accent == 8 ? 0 : base + w.accent - 8;
        st.s = 7;
    } else {
        st.b.a_ = w.accent == 0 ? 0 : base + w.accent;
        st.s = 6;
    }
}

void suffix(UnitState& st, const UnitWord& w) {
    UnitBuilder& b = st.b;
    const uint8_t before = st.previous != nullptr ? st.previous->lastMora : kNoReading;
    const int m = b.m_;
    switch (w.accent) {
    case 0:
        // The last mora before the suffix, or one earlier if that is a long vowel or in row 31:
        // four morae ending in the nasal give 3.
        b.a_ = std::max(0, m - ((isLongVowel(before) || isRow31(before)) ? 1 : 0));
        b.append(w);
        st.s = 4;
        break;
    case 6:
        b.a_ = 0;
        b.append(w);
        st.s = 4;
        break;
    case 7:
        if (b.a_ == m) b.a_ = 0;
        b.append(w);
        st.s = 4;
        break;
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
        b.newUnit(w);
        b.a_ = w.accent - 8;
        st.s = 3;
        break;
    case 15:
        // An accent inside the unit stays; otherwise the last mora gets it, or the one before a
        // heavy last mora.
        if (b.a_ == m || b.a_ == 0) b.a_ = std::max(0, m - (isHeavy(before) ? 1 : 0));
        b.append(w);
        st.s = 4;
        break;
    default:
        b.a_ = m + w.accent;
        b.append(w);
        st.s = 10;
        break;
    }
    if (w.flags & kWordAffixUnit) st.s = 10;
}

void categoryFour(UnitState& st, const UnitWord& w) {
    switch (st.s) {
    case 0: st.b.take(w); break;
    case 6:
        st.b.a_ = st.b.m_ + (w.accent == 0 ? 1 : w.accent);
        st.b.append(w);
        break;
    case 9: st.b.append(w); break;  // no rule of its own: the word stays in the unit
    default: st.b.newUnit(w); break;
    }
    st.s = 8;
}

// Call before append(), since m must not include w. With m = 3 and a content word of four morae,
// accent 2 gives 5, while 0 and 4 both give 4, the word's first mora; after a one-mora word,
// accent 0 leaves the unit without one.
int contentAccent(const UnitState& st, const UnitWord& w) {
    const int m = st.b.m_;
    if (w.category == kCategoryContent) {
        if (w.flags & kWordUnaccentedCompound) return 0;
        if (w.accent == 0) return st.previous != nullptr && st.previous->morae == 1 ? 0 : m + 1;
        if (w.accent == w.morae) return m + 1;
        return m + w.accent;
    }
    return w.accent == 0 ? 0 : m + w.accent;
}

void content(UnitState& st, const UnitWord& w) {
    if (w.category == kCategoryEight && (st.s == 9 || st.s == 1)) {
        st.b.a_ = 0;
        st.b.append(w);
        st.s = 9;
        return;
    }
    if ((w.flags & kWordNewUnit) && (st.s == 1 || st.s == 8 || st.s == 9)) st.s = 10;
    switch (st.s) {
    case 0: st.b.take(w); break;
    case 2:
    case 7:
    case 10: st.b.newUnit(w); break;
    case 5:
        st.b.a_ = w.accent == 0 ? 0 : st.b.m_ + w.accent;
        st.b.append(w);
        break;
    default:  // 1, 3, 4, 6, 8, 9
        st.b.a_ = contentAccent(st, w);
        st.b.append(w);
        break;
    }
    st.s = 1;
}

}  // namespace

int accentUnits(const UnitWord* words, int n, AccentUnit* units) {
    if (n <= 0) return 0;
    UnitState st{UnitBuilder(units, words[0].position)};
    for (int i = 0; i < n; ++i) {
        const UnitWord& w = words[i];
        switch (w.category) {
        case kCategoryPrefix: prefix(st, w); break;
        case kCategorySuffix: suffix(st, w); break;
        case kCategoryFour: categoryFour(st, w); break;
        case kCategorySeven:
            // Counted from the morae before this word, so it is set before m_ grows; 0 leaves the
            // unit's accent alone.
            if (w.accent != 0) st.b.a_ = st.b.m_ + w.accent;
            st.b.m_ += w.morae;
            st.b.setPosition(w.position);
            st.s = 2;
            break;
        default: content(st, w); break;
        }
        st.previous = &w;
    }
    return st.b.finish();
}

namespace {

struct Segments {
    AccentUnit seg[kAccentUnits + 1];
    int current = 0;
    int done = 0;  // morae of the segments closed before the current one
    const uint8_t* codes;
    int codeCount;
    int unitStart;

    AccentUnit& cur() { return seg[current]; }
    // One mora earlier when the accent falls on a long vowel, Q or N.
    void backOff(AccentUnit& s) const {
        if (s.accent == 0) return;
        // Accents start at 1 within the segment, so unitStart 5, done 3 and accent 2 read
        // codes[9]. Outside the reading the accent stays as it is.
        const int at = unitStart + done + s.accent - 1;
        if (at >= 0 && at < codeCount && isHeavy(codes[at])) --s.accent;
    }
    void applyRule(AccentUnit& s, int r, bool guarded) const {
        if (r < 8) {
            s.accent = static_cast<uint8_t>(s.morae + r);
        } else if (r == 9) {
            s.accent = 0;
        } else if (r >= 13) {
            // Rules 13 to 15 step back 3 to 1 morae from the end: four morae with rule 14 give 4 +
            // 14 - 16 = 2. A step past the first mora, or a guarded accent, keeps the old value,
            // though backOff still applies.
            if (s.morae + r > 16 && !guarded) s.accent = static_cast<uint8_t>(s.morae + r - 16);
            backOff(s);
        }
    }
};

int ruleFor(const AccentUnit& s, const uint8_t code[3]) {
    if (s.accent == 0) return code[0] >> 4;
    if (s.accent < s.morae || s.morae == 0) return code[1] >> 4;
    return code[0] & 0x0F;
}

// Joins ending e to the current segment; true for the ending class flag.
bool joinEnding(Segments& g, const EndingAccent& e, bool flag) {
    AccentUnit& s = g.cur();
    int att = e.code[1] & 0x0F;
    // 10, or 0 standing for it, joins the whole ending, but only to a segment without an accent or
    // with one on its last mora. With an accent further in it turns into 0 below, so no mora joins
    // and the ending goes to the next segment.
    if (att == 0) att = 10;
    if (att == 10 && s.accent != 0 && s.accent != s.morae) att = 0;
    const int r = ruleFor(s, e.code);
    const int outside = e.code[2] >> 4;
    const int newAccent = e.code[2] & 0x0F;
    if (att < 8) {
        g.applyRule(s, r, false);
        // t is the part of the ending that stays in this segment: with att 2, an ending of three
        // morae leaves 2 here and passes 1 on. One shorter than att keeps its last `outside` morae
        // out, or joins whole if it has no more than that.
        const int t = e.morae >= att ? att : (outside < e.morae ? e.morae - outside : e.morae);
        s.morae = static_cast<uint8_t>(s.morae + t);
        s.position = e.position;
        const bool joinedFlag = e.wordClass == 1 && s.accent == s.morae;
        g.done += s.morae;
        if (s.morae > 0 && g.current < kAccentUnits) {
            ++g.current;
            g.cur() = AccentUnit{};
        } else if (s.morae > 0) {
            // No segment left: the rest stays in the last one.
            g.done -= s.morae;
            s.morae = static_cast<uint8_t>(s.morae + e.morae - t);
            return joinedFlag;
        }
        g.cur().morae = static_cast<uint8_t>(e.morae - t);
        g.cur().accent = static_cast<uint8_t>(newAccent);
        return joinedFlag;
    }
    if (att == 10) {
        if (r == 8) {
            s.accent = static_cast<uint8_t>(newAccent == 0 ? 0 : s.morae + newAccent);
        } else {
            s.accent = static_cast<uint8_t>(s.morae + r);
        }
    } else {
        g.applyRule(s, r, flag);
    }
    s.morae = static_cast<uint8_t>(s.morae + e.morae);
    return e.wordClass == 1 && s.accent == s.morae;
}

// Folds the segments back into one unit, which also leaves no further units to report. With three
// or more filled segments the last one's accent counts, and 0 there removes the accent: 2, 3 and 4
// morae with accent 0 in the first and 1 in the last give 0 + 5 + 1 = 6.
void mergeAfterReset(Segments& g) {
    int lastFull = 0;
    int full = 0;
    int total = 0;
    for (int k = 0; k <= g.current; ++k) {
        total += g.seg[k].morae;
        if (g.seg[k].morae > 0) {
            lastFull = k;
            ++full;
        }
    }
    AccentUnit& first = g.seg[0];
    int accent = first.accent;
    for (int k = 0; k < lastFull; ++k) accent += g.seg[k].morae;
    if (full >= 3) accent = g.seg[lastFull].accent == 0 ? 0 : accent + g.seg[lastFull].accent;
    first.accent = static_cast<uint8_t>(std::min(accent, 255));
    first.morae = static_cast<uint8_t>(std::min(total, 255));
    for (int k = 1; k <= g.current; ++k) g.seg[k] = AccentUnit{};
    g.current = 0;
}

}  // namespace

void combineEndings(const AccentUnit& last, const EndingAccent* endings, int n, int tailKind, int endKind,
                    const uint8_t* codes, int codeCount, int unitStart, CombinedEndings* out) {
    Segments g{};
    g.codes = codes;
    g.codeCount = codeCount;
    g.unitStart = unitStart;
    g.seg[0] = last;
    bool reset = false;
    // An accent past the last mora is cleared first, so that ruleFor treats the unit as
    // unaccented; mergeAfterReset then undoes the splits.
    if (last.accent > last.morae && tailKind != kTailKind2) {
        g.seg[0].accent = 0;
        reset = true;
    }
    bool flag = (last.morae == 1 && g.seg[0].accent == 1) || tailKind == kTailOne;
    for (int k = 0; k < n; ++k) flag = joinEnding(g, endings[k], flag);
    if (reset) mergeAfterReset(g);
    if (n > 0 && endKind == kEndComma && endings[n - 1].wordClass == 2) {
        int k = g.current;
        while (k > 0 && g.seg[k].morae == 0) --k;
        AccentUnit& s = g.seg[k];
        if ((s.accent == 0 || s.accent == s.morae) && s.morae != 1) s.accent = static_cast<uint8_t>(s.morae - 1);
    }
    out->furtherCount = 0;
    out->first = g.seg[0];
    for (int k = 1; k <= g.current; ++k) {
        if (g.seg[k].morae == 0) continue;  // a segment that got no mora starts no unit
        AccentUnit& f = out->further[out->furtherCount++];
        f.morae = g.seg[k].morae;
        // The accent comes from the ending's code and can exceed the morae passed to this segment,
        // hence the bound.
        f.accent = std::min(g.seg[k].accent, g.seg[k].morae);
        f.position = g.seg[k - 1].position;
    }
}

}  // namespace dic
