/*
 * Turns the digit, unit and separator codes of number words into groups of sub-words, each with
 * mora codes and an accent. Every pass of NumberReader::read takes one number with an optional
 * counter: the codes are cut into tokens, the tokens get kinds, the kinds decide how elements are
 * read, and the counter comes last. The reading steps append to the open group and often rewrite
 * its last morae, so tokens must be read in order and a group must not be closed before its final
 * changes are made. Group lengths are kept in characters beside the readings, and the last group
 * takes what remains.
 */
#include "textanalysis/numberreader.h"

#include <algorithm>
#include <cstring>

#include "textanalysis/morphlattice.h"
#include "textanalysis/numbertables.h"

namespace dic {

namespace {

// The numbers matter: readSeparator counts kinds from kDecimalPoint upwards as separators, and
// readCounter compares the last kind with the plain values 1 and 7.
enum TokenKind : uint8_t {
    kCardinal = 0,
    kDigits = 1,
    kDecimalPoint = 2,
    kFraction = 3,
    kRange = 4,
    kList = 5,
    kPlainComma = 6,
    kHyphen = 7,
};

bool isDigit(uint8_t c) { return c <= 9; }
bool isComma(uint8_t c) { return c == kNumComma || c == kNumWideComma; }
// The range tests and the place arithmetic below need these unit codes to be consecutive and in
// rising order, with the big units directly after kNumThousand.
bool isPlaceUnit(uint8_t c) { return c >= kNumTen && c <= kNumThousand; }
bool isBigUnit(uint8_t c) { return c >= kNumMan && c <= kNumChou; }
bool isQuestionUnit(uint8_t c) { return c >= kNumSuu && c <= kNumIku; }
// kNumComma is left out because a comma may belong inside a number; splitAtCommas decides that.
bool isSplittingSeparator(uint8_t c) { return c >= kNumPoint && c <= kNumCloseParen && c != kNumComma; }
bool inSet(uint8_t c, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), c) != set.end(); }

constexpr uint8_t kGeminate = 253;
constexpr uint8_t kLongVowelBase = 240;
constexpr uint8_t kMoraRe = 131;
constexpr uint8_t kLongE = 243;
constexpr uint8_t kTeN[] = {35, 254};
constexpr uint8_t kBuNno[] = {202, 254, 100};
constexpr uint8_t kKara[] = {0, 128};
constexpr uint8_t kNo[] = {100};

// The long vowel of a mora's vowel (a plain vowel for codes without one).
uint8_t longVowelOf(uint8_t code) { return static_cast<uint8_t>(kLongVowelBase + ((code & 7) < 5 ? code & 7 : 0)); }

// A reading too long for the inline array lies in the overflow store, and its first byte is then
// the entry's index. An index out of range gives null, which makes read fail.
const uint8_t* readingOf(const CandidateWord& w, const OverflowReadings& overflow) {
    if (w.readingLength <= kInlineMorae) return w.reading;
    return w.reading[0] < OverflowReadings::kEntries ? overflow.entry(w.reading[0]) : nullptr;
}

}  // namespace

// Each pass consumes at least one word, so the loop ends. With no words at all the result is -1;
// after a failure in a later word, out still holds the groups made before it.
int readNumberWords(const CandidateWord* words, int count, const OverflowReadings& overflow, NumberGroups* out,
                    const NumberOptions& options) {
    *out = NumberGroups{};
    NumberReader reader(options);
    int index = 0;
    while (index < count) {
        if (reader.read(words, count, &index, overflow, out) < 0) return -1;
    }
    return out->count > 0 ? 0 : -1;
}

int NumberReader::read(const CandidateWord* words, int count, int* index, const OverflowReadings& overflow,
                       NumberGroups* out) {
    const CandidateWord& number = words[*index];
    codeCount_ = 0;
    if (number.wordClass != kClassUnit) {
        const uint8_t* codes = readingOf(number, overflow);
        if (codes == nullptr) return -1;
        // A longer number is cut to kMaxCodes codes, but its full surface length still counts when
        // the last group's length is set.
        codeCount_ = std::min<int>(number.readingLength, kMaxCodes);
        std::memcpy(codes_, codes, static_cast<size_t>(codeCount_));
        ++*index;
    }
    // A unit word after the number, or one on its own (a phrase split
    // between the two), is read as the counter.
    Counter counter;
    if (*index < count && words[*index].wordClass == kClassUnit) {
        const CandidateWord& unit = words[*index];
        // For a unit word the accent field carries the unit number that selects the counter's
        // letters, not an accent.
        counter.unit = unit.accent;
        counter.morae = std::min<int>(unit.readingLength, kInlineMorae);
        counter.length = unit.surfaceLength;
        counter.codes = unit.reading;
        ++*index;
    }
    out_ = out;
    firstGroup_ = out->count;
    open_ = false;
    full_ = out->count >= NumberGroups::kGroups;
    groupStart_ = 0;
    tokenCount_ = readTokens_ = lastKind_ = 0;
    // lastElement_ and beforeLast_ may keep values from the previous number; clearing hasLast_ is
    // what stops them from being used.
    hasLast_ = afterList_ = listEndsInEight_ = false;
    tokenize();
    assignKinds();
    readTokens();
    if (counter.codes != nullptr && counter.morae > 0) readCounter(counter);
    if (out->count == firstGroup_ && !full_) {
        // Nothing readable (separators alone): one empty group keeps the characters.
        out->groups[out->count++] = NumberGroup{};
    }
    // The last group takes every character the others left.
    const int surface = number.wordClass != kClassUnit ? number.surfaceLength : 0;
    // The lengths of this number's groups then add up to its surface plus the counter: with 5 + 1
    // characters and a first group of 2, the last group gets 4, separators and unread codes
    // included.
    int characters = surface + counter.length;
    for (int g = firstGroup_; g + 1 < out->count; ++g) characters -= out->groups[g].length;
    if (out->count > firstGroup_) {
        out->groups[out->count - 1].length = static_cast<uint8_t>(std::clamp(characters, 0, 255));
    }
    return out->count - firstGroup_;
}

// ---- Tokens

// True when every comma separates thousands: the digits from each comma to
// the next (or the end) number 3, 7, 11 or 15, one kind of comma, digits
// elsewhere.
bool NumberReader::thousandsCommas() const {
    // Walks from the end so that each comma sees the digits after it: 1,234,567 passes with 3 and
    // 3, while 1,2345 fails with 4. Digits before the first comma aren't counted, and one unit or
    // point code makes the answer false for the whole number.
    uint8_t kind = 0;
    int digits = 0;
    bool seen = false;
    for (int k = codeCount_ - 1; k >= 0; --k) {
        const uint8_t c = codes_[k];
        if (isDigit(c)) {
            ++digits;
        } else if (isComma(c)) {
            if (kind != 0 && c != kind) return false;
            kind = c;
            if (digits % 4 != 3) return false;
            digits = 0;
            seen = true;
        } else {
            return false;
        }
    }
    return seen;
}

void NumberReader::addToken(int first, int last) {
    // Tokens beyond the array are dropped, so their codes are not read.
    if (tokenCount_ >= kTokens) return;
    tokens_[tokenCount_++] = {0, static_cast<uint8_t>(first), static_cast<uint8_t>(last)};
}

// A comma stays inside a thousands number: the codes after it to the end
// number 3 mod 4 and are digits and commas, and at most three digits stand
// between commas before it.
void NumberReader::splitAtCommas(int first, int last, bool thousands) {
    int start = first;
    for (int k = first; k <= last; ++k) {
        if (!isComma(codes_[k])) continue;
        // In 1,234,567 the commas stand 7 and 3 codes before the end, both 3 mod 4, since each
        // group of three digits brings one comma with it.
        bool keep = thousands && (last - k) % 4 == 3;
        int digits = 0;
        for (int j = start; keep && j < k; ++j) {
            if (isComma(codes_[j])) {
                digits = 0;
            } else if (!isDigit(codes_[j]) || ++digits > 3) {
                keep = false;
            }
        }
        for (int j = k + 1; keep && j <= last; ++j) keep = isDigit(codes_[j]) || isComma(codes_[j]);
        if (keep) continue;
        // A comma that isn't kept becomes a token of its own, and the digit check for later commas
        // starts again after it. The test avoids an empty token when two commas stand together or
        // one comes first.
        if (k > start) addToken(start, k - 1);
        addToken(k, k);
        start = k + 1;
    }
    if (start <= last) addToken(start, last);
}

void NumberReader::tokenize() {
    tokenCount_ = 0;
    const bool thousands = thousandsCommas();
    int start = 0;
    for (int k = 0; k < codeCount_; ++k) {
        if (!isSplittingSeparator(codes_[k])) continue;
        if (k > start) splitAtCommas(start, k - 1, thousands);
        addToken(k, k);
        start = k + 1;
    }
    if (start < codeCount_) splitAtCommas(start, codeCount_ - 1, thousands);
}

// Goes from left to right because a token's kind depends on those already given to its left; a
// hyphen also changes the token before it. Mode 2 makes digit-by-digit reading the default.
void NumberReader::assignKinds() {
    const uint8_t startKind = mode() == 2 ? kDigits : kCardinal;
    int commaTokens = 0;
    for (int t = 0; t < tokenCount_; ++t) commaTokens += isComma(codes_[tokens_[t].first]) ? 1 : 0;
    int lastOtherComma = -1;
    for (int t = 0; t < tokenCount_; ++t) {
        Token& token = tokens_[t];
        const uint8_t first = codes_[token.first];
        token.kind = startKind;
        // What follows a point or hyphen is read digit by digit, as the 14 in 3.14. The test for t
        // >= 2 leaves out a number that starts with the separator, so the 5 in .5 keeps the
        // default kind.
        if (t >= 2 && (tokens_[t - 1].kind == kDecimalPoint || tokens_[t - 1].kind == kHyphen)) {
            token.kind = kDigits;
        } else if (first == 0) {
            // A leading zero, as in 007, shows that the digits have no place values.
            token.kind = kDigits;
        } else if (first == kNumPoint || first == kNumDot) {
            token.kind = kDecimalPoint;
        } else if (first == kNumSlash) {
            token.kind = kFraction;
        } else if (first == kNumWave) {
            token.kind = kRange;
        } else if (first == kNumHyphen || first == kNumCloseParen) {
            token.kind = kHyphen;
            // Both sides of a hyphen are read as digits, so a number already taken as cardinal is
            // changed back.
            if (t > 0 && tokens_[t - 1].kind == kCardinal) tokens_[t - 1].kind = kDigits;
        } else if (isComma(first) && commaTokens == 1 && t > 0 && t + 1 < tokenCount_) {
            const Token& before = tokens_[t - 1];
            const Token& after = tokens_[t + 1];
            // Neighbouring digits across a single comma make an approximate number: 2,3 is a list,
            // and so is 12,3. In 12,34 both sides have several digits and no big unit follows the
            // 3, so the comma stays plain.
            if (codes_[after.first] == codes_[before.last] + 1) {
                const bool single = before.first == before.last || after.first == after.last;
                const bool bigSecond = after.last > after.first && isBigUnit(codes_[after.first + 1]);
                token.kind = single || bigSecond ? kList : kPlainComma;
            } else {
                token.kind = kPlainComma;
            }
        }
        // With several comma tokens none becomes a list; such a comma usually keeps the default
        // kind, gives no elements and still counts here.
        if (isComma(first) && token.kind != kList) lastOtherComma = t;
    }
    readTokens_ = tokenCount_;
    // Reading stops after the token that follows the last comma of this sort; later tokens add
    // only their characters to the last group.
    if (lastOtherComma >= 0) readTokens_ = std::min(tokenCount_, lastOtherComma + 2);
    // The denominator is spoken first: 1/2 is read as 2, the fraction words, then 1.
    if (readTokens_ == 3 && tokens_[1].kind == kFraction) std::swap(tokens_[0], tokens_[2]);
}

// ---- Elements

int NumberReader::cardinalElements(const Token& t, Element* out) const {
    // A lone 0 must be handled here, since the walk below leaves zeros out and would return
    // nothing.
    if (t.first == t.last && codes_[t.first] == 0) {
        out[0] = {0, t.first};
        return 1;
    }
    Element reversed[kElements];
    int n = 0;
    auto push = [&](uint8_t code, int position) {
        // Since the walk starts at the end, a number with too many elements loses its leading
        // ones.
        if (n < kElements) reversed[n++] = {code, static_cast<uint8_t>(position)};
    };
    int place = 0;
    int group = 0;
    int pendingUnit = -1;  // the unit of a group whose first place is 0, given with its first digit
    // Place runs from 0 to 3 inside a group of four digits, and the group selects the big unit;
    // beyond the third big unit the group stays at 3.
    auto advance = [&] {
        if (++place > 3) {
            place = 0;
            group = std::min(group + 1, 3);
            pendingUnit = -1;
        }
    };
    for (int k = t.last; k >= t.first; --k) {
        const uint8_t c = codes_[k];
        const bool lastCode = k == t.last;
        const uint8_t next = lastCode ? 0xFF : codes_[k + 1];
        if (isComma(c)) continue;
        if (isDigit(c) && c != 0) {
            // A unit is implied only where another digit or a comma follows. Before a written unit
            // the digit stands alone, because that unit has already been pushed.
            if (!lastCode && (isDigit(next) || isComma(next))) {
                if (pendingUnit >= 0) push(static_cast<uint8_t>(pendingUnit), k);
                pendingUnit = -1;
                // The order is reversed like the walk, unit before digit: 25 pushes 5, ten, 2 and
                // is read as 2, ten, 5.
                if (place > 0)
                    push(static_cast<uint8_t>(kNumTen + place - 1), k);
                else if (group > 0)
                    push(static_cast<uint8_t>(kNumThousand + group), k);
            }
            push(c, k);
            advance();
        } else if (c == 0) {
            if (place == 0 && group > 0 && !lastCode && isDigit(next)) {
                // In 100000 the fifth digit from the end is 0, so the big unit waits and is pushed
                // with the 1, giving ten and the big unit once the 1 is left out.
                pendingUnit = kNumThousand + group;  // an all-zero group reads no unit
            } else if (place != 0 && n > 0 && isPlaceUnit(reversed[n - 1].code)) {
                // A 0 in front of a written place unit cancels that unit, which would otherwise be
                // read without a digit.
                --n;
            }
            advance();
        } else if (isPlaceUnit(c)) {
            push(c, k);
            // A written unit sets the place directly, so digits to its left count from there and
            // not from the number of codes passed.
            place = c - kNumTen + 1;
            group = 0;
        } else if (isBigUnit(c)) {
            push(c, k);
            place = 0;
            group = c - kNumThousand;
        } else if (isQuestionUnit(c)) {
            push(c, k);
        }
    }
    // Reading order; a 1 before 十 百 千 is not read (but 一千万 is).
    int m = 0;
    for (int k = n - 1; k >= 0; --k) {
        const Element e = reversed[k];
        if (e.code == 1 && k > 0 && isPlaceUnit(reversed[k - 1].code)) {
            const bool bigFollows = reversed[k - 1].code == kNumThousand && k > 1 && isBigUnit(reversed[k - 2].code);
            if (!bigFollows) continue;
        }
        out[m++] = e;
    }
    return m;
}

int NumberReader::elementsOf(const Token& t, Element* out) const {
    switch (t.kind) {
    case kCardinal: return cardinalElements(t, out);
    case kDigits: {
        int n = 0;
        for (int k = t.first; k <= t.last && n < kElements; ++k) {
            if (isDigit(codes_[k])) out[n++] = {codes_[k], static_cast<uint8_t>(k)};
        }
        return n;
    }
    // A plain comma gives no element, so the number before it stays the last element; the other
    // separators return their own code and replace it.
    case kPlainComma: return 0;
    default: out[0] = {codes_[t.first], t.first}; return 1;
    }
}

// ---- Groups

NumberGroup* NumberReader::current() { return open_ ? &out_->groups[out_->count - 1] : nullptr; }

// Null as soon as the group is closed, which keeps later sound changes and accents away from a
// finished group.
NumberSubword* NumberReader::lastSubword() {
    NumberGroup* g = current();
    return g != nullptr && g->subwordCount > 0 ? &g->subwords[g->subwordCount - 1] : nullptr;
}

// A new group for the element at `position`; a group still open is cut
// before it.
bool NumberReader::openGroup(int position) {
    // Once full_ is set, beginSubword and extendSubword refuse everything for the rest of this
    // number, so no group gets a reading with a gap.
    if (out_->count >= NumberGroups::kGroups) {
        full_ = true;
        return false;
    }
    if (open_) {
        out_->groups[out_->count - 1].length = static_cast<uint8_t>(std::max(0, position - groupStart_));
        groupStart_ = position;
    }
    out_->groups[out_->count++] = NumberGroup{};
    open_ = true;
    return true;
}

// The character at position belongs to the group being closed: with a start of 0 and a separator
// at 2 the length is 3 and the next group starts at 3. With no open group nothing moves, and the
// separator falls to the next group.
void NumberReader::closeGroup(int position) {
    if (!open_) return;
    out_->groups[out_->count - 1].length = static_cast<uint8_t>(std::max(0, position + 1 - groupStart_));
    groupStart_ = position + 1;
    open_ = false;
}

bool NumberReader::beginSubword(const uint8_t* codes, int morae, int accent, int position) {
    if (full_) return false;
    morae = std::min(morae, NumberGroup::kCodes);
    NumberGroup* g = current();
    // A sub-word is not split between groups: if its codes or its entry don't fit, it starts a new
    // group, cut before position.
    if (g == nullptr || g->subwordCount == NumberGroup::kSubwords || g->morae + morae > NumberGroup::kCodes) {
        if (!openGroup(position)) return false;
        g = current();
    }
    std::memcpy(g->reading + g->morae, codes, static_cast<size_t>(morae));
    g->subwords[g->subwordCount++] = {static_cast<uint8_t>(morae), static_cast<uint16_t>(std::max(accent, 0))};
    g->morae = static_cast<uint8_t>(g->morae + morae);
    return true;
}

// If the codes don't fit, they become a sub-word of their own in a new group. Callers must
// therefore take lastMorae() again afterwards, as the earlier length no longer applies.
bool NumberReader::extendSubword(const uint8_t* codes, int morae, int position) {
    if (full_) return false;
    NumberGroup* g = current();
    if (g == nullptr || g->subwordCount == 0 || g->morae + morae > NumberGroup::kCodes) {
        return beginSubword(codes, morae, 0, position);
    }
    std::memcpy(g->reading + g->morae, codes, static_cast<size_t>(morae));
    g->subwords[g->subwordCount - 1].morae = static_cast<uint8_t>(g->subwords[g->subwordCount - 1].morae + morae);
    g->morae = static_cast<uint8_t>(g->morae + morae);
    return true;
}

// Callers may pass values such as m - 3 without checking short sub-words: for 2 morae that is -1,
// which becomes 0.
void NumberReader::setAccent(int accent) {
    if (NumberSubword* s = lastSubword()) s->accent = static_cast<uint16_t>(std::clamp(accent, 0, int{s->morae}));
}

// The last `n` codes of the current group's reading, or nullptr.
uint8_t* NumberReader::lastCodes(int n) {
    NumberSubword* s = lastSubword();
    if (s == nullptr || s->morae < n) return nullptr;
    NumberGroup* g = current();
    return g->reading + g->morae - n;
}

// Drops the last code of the current group (and of its last sub-word).
void NumberReader::dropLastCode() {
    NumberSubword* s = lastSubword();
    if (s == nullptr || s->morae == 0) return;
    // Both counts must drop together, because new codes are written at the group's count while
    // accents are reckoned from the sub-word's.
    --s->morae;
    --current()->morae;
}

// ---- Readings

void NumberReader::readTokens() {
    bool afterList = false;
    for (int t = 0; t < readTokens_; ++t) {
        Element elements[kElements];
        const int n = elementsOf(tokens_[t], elements);
        const uint8_t kind = tokens_[t].kind;
        switch (kind) {
        case kCardinal: readCardinal(elements, n, afterList); break;
        case kDigits: readDigits(elements, n); break;
        case kPlainComma: closeGroup(tokens_[t].first); break;
        default: readSeparator(t); break;
        }
        // The member describes the token just read, the local the one to come, so after the loop
        // readCounter can tell whether the last token followed a list comma.
        afterList_ = afterList;
        // Runs before lastElement_ is replaced by the comma itself, so it still sees the number in
        // front of the comma.
        if (kind == kList) listEndsInEight_ = hasLast_ && lastElement_.code == 8;
        afterList = kind == kList;
        lastKind_ = kind;
        if (n > 0) {
            // Taken from the same token only; a token with one element leaves code 0, which
            // readCounter doesn't count as a digit before.
            beforeLast_ = n > 1 ? elements[n - 2] : Element{0, 0};
            lastElement_ = elements[n - 1];
            hasLast_ = true;
        }
    }
}

void NumberReader::readCardinal(const Element* el, int n, bool afterList) {
    int previousEntry = -1;
    for (int i = 0; i < n; ++i) {
        const uint8_t code = el[i].code;
        const uint8_t before = i > 0 ? el[i - 1].code : 0xFF;
        // Two elements with a joint reading are taken together and the loop skips the second; an
        // element with neither a joint nor a plain entry is passed over.
        int number = i + 1 < n ? numbers::compoundEntry(code, el[i + 1].code) : -1;
        const int consumed = number >= 0 ? 2 : 1;
        if (number < 0) number = numbers::plainEntry(code);
        if (number < 0) continue;
        const int following = n - i - consumed;
        const int position = el[i + consumed - 1].position;
        // The first number after a list comma takes its list form and joins the sub-word before
        // the comma, so the two are spoken as one.
        const bool listAlternative = afterList && i == 0;
        if (listAlternative) {
            if (number == numbers::kEntry4a) number = numbers::kEntryListFourTen;
            if (number == numbers::kEntry4) number = numbers::kEntryListFour;
            if (number == numbers::kEntry7a) number = numbers::kEntryListSevenTen;
            if (number == numbers::kEntry7) number = numbers::kEntryListSeven;
        }
        const NumberEntry& r = numbers::entry(number);
        const int morae = lastSubword() != nullptr ? lastSubword()->morae : 0;
        if (code == kNumMan && before != kNumOku && before != kNumChou) {
            extendSubword(r.codes, r.morae, position);
            // A big unit joins the number before it and the accent is set for the whole: 5 morae
            // give accent 4, or 1 after a question unit.
            setAccent(isQuestionUnit(before) ? 1 : lastMorae() - 1);
            if (following >= 1) closeGroup(position);
        } else if (code == kNumOku && before != kNumChou) {
            extendSubword(r.codes, r.morae, position);
            const int m = lastMorae();
            // With 6 morae the accent is 3 after one of the listed elements and 4 after the
            // others.
            setAccent(isQuestionUnit(before) ? 1 : inSet(before, {3, 4, 9, kNumTen, kNumThousand}) ? m - 3 : m - 2);
            // The group is closed only if at least two elements remain, so a single one can still
            // share it; the unit below asks for three.
            if (following >= 2) closeGroup(position);
        } else if (code == kNumChou) {
            if (inSet(before, {1, 8, kNumTen})) {
                // Must come before the unit is appended, or the geminate would overwrite the
                // unit's own last mora.
                if (uint8_t* last = lastCodes(1)) *last = kGeminate;
            }
            extendSubword(r.codes, r.morae, position);
            const int m = lastMorae();
            setAccent(isQuestionUnit(before)                                  ? 1
                      : inSet(before, {1, 3, 4, 8, 9, kNumTen, kNumThousand}) ? m - 3
                                                                              : m - 2);
            if (following >= 3) closeGroup(position);
        } else if (listAlternative) {
            extendSubword(r.codes, r.morae, position);
        } else if (inSet(static_cast<uint8_t>(previousEntry),
                         {numbers::kEntry5a, numbers::kEntry6a, numbers::kEntry8a, numbers::kEntryTen}) &&
                   numbers::isPlainDigitEntry(number)) {
            extendSubword(r.codes, r.morae, position);
            // The entry's accent counts from its own start, so the morae already there are added:
            // 2 morae and an accent of 1 give 3. A final 3 makes the whole unaccented.
            setAccent(code == 3 ? 0 : morae + r.accent);
        } else {
            beginSubword(r.codes, r.morae, r.accent, position);
        }
        previousEntry = number;
        i += consumed - 1;
    }
}

// Digit pairs, two to a group; 2 and 5 are read long inside a pair.
void NumberReader::readDigits(const Element* el, int n) {
    int pairs = 0;
    for (int k = 0; k < n; k += 2) {
        // An odd digit at the end keeps its plain reading and accent: 7 digits give two pairs in a
        // closed group, then a pair and a single digit.
        if (k + 1 >= n) {
            const NumberEntry& r = numbers::entry(numbers::plainEntry(el[k].code));
            beginSubword(r.codes, r.morae, r.accent, el[k].position);
            break;
        }
        uint8_t codes[8];
        int morae = 0;
        for (int j = k; j <= k + 1; ++j) {
            const uint8_t d = el[j].code;
            const int number = d == 2   ? numbers::kEntryLongTwo
                               : d == 5 ? numbers::kEntryLongFive
                                        : numbers::plainEntry(d);
            const NumberEntry& r = numbers::entry(number);
            std::memcpy(codes + morae, r.codes, r.morae);
            morae += r.morae;
        }
        // The pair is one sub-word accented on its last mora but one, so 4 morae give 3. The first
        // digit's position is passed so that a new group is cut before the pair, not inside it.
        beginSubword(codes, morae, morae - 1, el[k].position);
        // The group closes only when more digits follow; after exactly four it stays open and a
        // counter can still join it.
        if (++pairs == 2 && k + 2 < n) {
            closeGroup(el[k + 1].position);
            pairs = 0;
        }
    }
}

void NumberReader::readSeparator(int t) {
    const Token& token = tokens_[t];
    // Range, list, hyphen and fraction need a token that is read on both sides. The decimal point
    // doesn't ask for this and is read at the start or end as well.
    const bool inner = t > 0 && t + 1 < readTokens_;
    const int position = token.first;
    const uint8_t last = hasLast_ ? lastElement_.code : 0xFF;
    switch (token.kind) {
    case kDecimalPoint: readDecimalPoint(last, position); break;
    case kFraction: {
        int separators = 0;
        for (int k = 0; k < readTokens_; ++k) separators += tokens_[k].kind >= kDecimalPoint ? 1 : 0;
        // Commas and points count as separators too, so the fraction words are added only when the
        // slash is the sole separator.
        if (!inner || separators != 1) break;
        extendSubword(kBuNno, 3, position);
        if (NumberSubword* s = lastSubword()) s->accent = 0;
        closeGroup(position);
        break;
    }
    case kRange:
        if (!inner) break;
        extendSubword(kKara, 2, position);
        closeGroup(position);
        break;
    case kList: {
        // No group is closed for a list, because the next number has to extend this same sub-word.
        if (!inner || lastSubword() == nullptr) break;
        if (!inSet(last, {3, 9, kNumTen, kNumThousand})) {
            uint8_t* codes = lastCodes(2);
            if (last == 4 && codes != nullptr) {
                // The two morae of the final 4 become one, so a sub-word of 2 morae ends with 1
                // and gets accent 1.
                codes[0] = numbers::entry(numbers::kEntryListFour).codes[0];
                dropLastCode();
            } else if (last == 7 && codes != nullptr) {
                std::memcpy(codes, numbers::entry(numbers::kEntryListSeven).codes, 2);
            }
            setAccent(lastMorae());
        } else {
            setAccent(lastMorae() - 1);
        }
        break;
    }
    case kHyphen:
        if (!inner) break;
        extendSubword(kNo, 1, position);
        closeGroup(position);
        break;
    default: break;
    }
}

// teN after the number, its last mora changed by the digit before.
void NumberReader::readDecimalPoint(uint8_t last, int position) {
    if (lastSubword() == nullptr) {
        beginSubword(kTeN, 2, 0, position);
        closeGroup(position);
        return;
    }
    // The changes for 0 and for 1, 8 and ten are left out when spelling out; the lengthening of 2
    // and 5 is made in both modes.
    if (last == 0 && !options_.spellOut) {
        if (uint8_t* codes = lastCodes(2)) {
            codes[0] = kMoraRe;
            codes[1] = kLongE;
        }
    } else if (inSet(last, {1, 8, kNumTen}) && !options_.spellOut) {
        if (uint8_t* codes = lastCodes(1)) *codes = kGeminate;
    } else if (last == 2 || last == 5) {
        if (uint8_t* codes = lastCodes(1)) {
            // The vowel is the low three bits of the code: 131 has vowel 3 and gives 240 + 3 =
            // 243.
            const uint8_t longVowel = longVowelOf(*codes);
            extendSubword(&longVowel, 1, position);
        }
    }
    extendSubword(kTeN, 2, position);
    // The accent falls one mora before the end of the number: 2 morae plus the two added here make
    // 4, so it is 1. Closing the group puts the decimals in a new one.
    setAccent(lastMorae() - 3);
    closeGroup(position);
}

// Gives 0 when no sub-word is open, so callers can compute an accent without a check; setAccent
// then does nothing.
int NumberReader::lastMorae() {
    const NumberSubword* s = lastSubword();
    return s != nullptr ? s->morae : 0;
}

}  // namespace dic
