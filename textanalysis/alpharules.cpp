/*
 * Turns a Latin-letter word into mora codes by running two ordered rule tables over it, one after
 * the other. readLatinKey normalises the case, calls applyRules with the spelling set, feeds that
 * output to the syllable set and packs the resulting digit triples into bytes. Each applyRules
 * call builds a fresh Pass, which consumes its work text from the left, while suffix rules shorten
 * it from the right. The accent position links the passes: what the first reports for its output
 * is the second's position in its input.
 */
#include "textanalysis/alpharules.h"

#include <cstring>

#include "textanalysis/alpharuleindex.h"

namespace dic {

namespace {

// Work text: "%", at most 26 input characters, "##" and the end.
constexpr int kWorkCapacity = kAlphaMaxInput + 4;
constexpr int kMaxSuffixes = kAlphaMaxInput;

bool isVowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

struct Span {
    const char* text;
    int length;
};

// The length comes from the next rule's start: with offsets 5 and 8 the field is the three
// characters from pool + 5. The text has no NUL of its own.
Span field(const char* pool, const uint16_t* offsets, int k) {
    return {pool + offsets[k], offsets[k + 1] - offsets[k]};
}

// Matches `pattern` at text[from]; the end of the match in *end and what an
// '@' matched in *remembered.
bool matchAt(Span pattern, const char* text, int from, int* end, char* remembered) {
    int t = from;
    for (int k = 0; k < pattern.length; ++k, ++t) {
        const char c = pattern.text[k];
        const char s = text[t];
        // Stopping at the NUL keeps a pattern longer than the remaining text from reading past it.
        // On a mismatch *end is untouched, but *remembered may already have changed, so callers
        // must reset it for each rule.
        if (s == '\0') return false;
        if (c == '@') {
            if (!isAlphaConsonantOrEnd(s)) return false;
            *remembered = s;
        } else if (c == '!') {
            // any character
        } else if (c != s) {
            return false;
        }
    }
    *end = t;
    return true;
}

// Serves a single run: the text, output length, accent state and saved suffixes are set up only at
// construction.
class Pass {
public:
    Pass(const AlphaRuleSet& set, int incoming, char* output, size_t capacity)
        : set_(set), incoming_(incoming), output_(output), capacity_(capacity) {}

    int run(const char* input);
    int accent() const { return accent_; }

private:
    bool put(char c) {
        // One byte is held back for the NUL that run() writes at the end, so a capacity of 10
        // takes 9 characters.
        if (length_ + 1 >= capacity_) return false;
        output_[length_++] = c;
        return true;
    }
    int endMark() const {
        const char* mark = std::strchr(text_, '#');
        // Without a mark the 0 makes trySuffix compute a start below 1, which it rejects.
        return mark != nullptr ? static_cast<int>(mark - text_) : 0;
    }
    bool trySuffix(int k, int position);
    // The rule's match at `position`; false when it does not match.
    bool tryRule(int k, int position, int* end, char* remembered) const;
    bool apply(int k, int position, int end, char remembered, int* next);
    void chooseAccent(int k, int candidate);
    bool writeSuffixes();

    const AlphaRuleSet& set_;
    const int incoming_;
    char* output_;
    const size_t capacity_;
    size_t length_ = 0;
    char text_[kWorkCapacity] = {};
    int accent_ = -1;
    int previousVowel_ = -1;
    int best_ = 0;
    int pending_ = 0;
    int suffixes_[kMaxSuffixes] = {};
    int suffixCount_ = 0;
};

// Strips a matching ending and saves its rule for writeSuffixes. With the pattern "!ing#" and the
// text "%going##", the body is "ing", the end mark is at 6 and the start at 3, so the text becomes
// "%go##". The position does not move, and run() goes through the rules again on the shortened
// text.
bool Pass::trySuffix(int k, int position) {
    const Span pattern = field(set_.patterns, set_.patternOffsets, k);
    Span body{pattern.text + 1, pattern.length - 1};
    if (body.length > 0 && body.text[body.length - 1] == '#') --body.length;
    const int start = endMark() - body.length;
    int end = 0;
    char remembered = 0;
    // The start may not lie before the current position, where text is already consumed, nor at
    // index 0, where the '%' stands.
    if (body.length == 0 || start < position || start < 1 || suffixCount_ == kMaxSuffixes ||
        !matchAt(body, text_, start, &end, &remembered)) {
        return false;
    }
    suffixes_[suffixCount_++] = k;
    text_[start] = '#';
    text_[start + 1] = '#';
    text_[start + 2] = '\0';
    return true;
}

bool Pass::tryRule(int k, int position, int* end, char* remembered) const {
    const Span pattern = field(set_.patterns, set_.patternOffsets, k);
    if (pattern.length == 0 || !matchAt(pattern, text_, position, end, remembered)) return false;
    // A rest as long as the match would never move on.
    return field(set_.rests, set_.restOffsets, k).length < *end - position;
}

void Pass::chooseAccent(int k, int candidate) {
    const int priority = set_.priorities[k];
    const int mode = set_.modes[k];
    // A mode 1 rule places no accent but lends its priority to a later rule. With best_ at 3, a
    // mode 1 rule of priority 7 sets pending_ to 7; a following mode 0 rule of priority 2 is then
    // raised to 7 and takes the accent.
    const int raised = pending_ > priority ? pending_ : priority;
    // On a tie the earlier accent stays, unless the priority is above 8, where the later one wins.
    if (raised > best_ || (raised == best_ && raised > 8)) {
        if (mode == 1) {
            pending_ = priority;
        } else {
            best_ = raised;
            accent_ = mode == 0 ? candidate : previousVowel_;
            pending_ = 0;
        }
    }
    // Updated last, so that a rule which accents the previous vowel sees the one from before its
    // own output.
    if (candidate >= 0) previousVowel_ = candidate;
}

bool Pass::apply(int k, int position, int end, char remembered, int* next) {
    // Input position p sits at p + 1 in the work text because of the leading '%'. When the match
    // covers it, the accent moves to where this rule's output begins; a rule with a priority may
    // still override that below.
    if (incoming_ >= 0 && incoming_ + 1 >= position && incoming_ + 1 < end) accent_ = static_cast<int>(length_);
    const Span out = field(set_.outputs, set_.outputOffsets, k);
    const size_t first = length_;
    int marked = -1;
    for (int c = 0; c < out.length; ++c) {
        // '*' is not written: it marks the character just before it, which can come from an
        // earlier rule if the '*' leads the output.
        if (out.text[c] == '*') {
            if (length_ > 0) marked = static_cast<int>(length_) - 1;
        } else if (!put(out.text[c])) {
            return false;
        }
    }
    // A rule of priority 0 leaves the accent choice and the remembered vowel alone. For others
    // without a mark, the first vowel they wrote is the candidate.
    if (set_.priorities[k] != 0) {
        int candidate = marked;
        for (size_t c = first; c < length_ && candidate < 0 && marked < 0; ++c) {
            if (isVowel(output_[c])) candidate = static_cast<int>(c);
        }
        chooseAccent(k, candidate);
    }
    const Span rest = field(set_.rests, set_.restOffsets, k);
    // The rest is written against the end of the match, so the text behind it never shifts. A
    // match from 3 to 6 with a rest of one character puts it at 5 and continues there.
    const int from = end - rest.length;
    for (int c = 0; c < rest.length; ++c) text_[from + c] = rest.text[c] == '@' ? remembered : rest.text[c];
    *next = from;
    return true;
}

bool Pass::writeSuffixes() {
    // The ending stripped last stood closest to the stem, so it is written first.
    for (int s = suffixCount_ - 1; s >= 0; --s) {
        const Span out = field(set_.outputs, set_.outputOffsets, suffixes_[s]);
        for (int c = 0; c < out.length; ++c) {
            if (out.text[c] != '!' && out.text[c] != '*' && !put(out.text[c])) return false;
        }
    }
    return true;
}

int Pass::run(const char* input) {
    const size_t n = std::strlen(input);
    // This check guards the copy below: '%', 26 letters, "##" and the NUL fill the 30 bytes of
    // text_ exactly.
    if (n > static_cast<size_t>(kAlphaMaxInput) || capacity_ == 0) return kAlphaTooLong;
    text_[0] = '%';
    std::memcpy(text_ + 1, input, n);
    std::memcpy(text_ + 1 + n, "##", 3);
    int position = 0;
    while (text_[position] != '#' && text_[position] != '\0') {
        bool applied = false;
        // Only the rules that may match at this character, in rule order.
        const uint16_t* candidates = nullptr;
        const uint32_t* following = nullptr;
        int count = set_.rules();
        if (set_.leadRules != nullptr) {
            const unsigned char at = static_cast<unsigned char>(text_[position]);
            candidates = set_.leadRules + set_.leadOffsets[at];
            if (set_.leadFollowing != nullptr) following = set_.leadFollowing + set_.leadOffsets[at];
            count = static_cast<int>(set_.leadOffsets[at + 1] - set_.leadOffsets[at]);
        }
        // The next two characters; none past the end of the text.
        const unsigned second = static_cast<unsigned char>(text_[position + 1]);
        const uint32_t next = second << 8 | (second != 0 ? static_cast<unsigned char>(text_[position + 2]) : 0u);
        for (int i = 0; i < count && !applied; ++i) {
            // The shift binds before the '&'. A pattern "tha" is held as 0xFFFF6861; for the text
            // "tho" next is 0x686F, so the rule is skipped. For "t@a" the mask is 0x00FF and only
            // the 'a' is compared.
            if (following != nullptr && (next & following[i] >> 16) != (following[i] & 0xFFFF)) continue;
            const int k = candidates != nullptr ? candidates[i] : i;
            const char lead = set_.patterns[set_.patternOffsets[k]];
            // A lone '!' is no suffix rule but a one-character wildcard, and goes through tryRule.
            if (lead == '!' && set_.patternOffsets[k + 1] > set_.patternOffsets[k] + 1) {
                applied = trySuffix(k, position);
                continue;
            }
            int end = 0;
            char remembered = '@';  // an '@' in a rest with nothing remembered stays as it is
            if (!tryRule(k, position, &end, &remembered)) continue;
            if (!apply(k, position, end, remembered, &position)) return kAlphaTooLong;
            applied = true;
        }
        if (!applied) return kAlphaNoRule;
    }
    // Rules may consume an end mark, but if both are gone the loop stops at the NUL and the word
    // counts as unread.
    if (text_[position] != '#') return kAlphaNoRule;
    if (!writeSuffixes()) return kAlphaTooLong;
    output_[length_] = '\0';
    return kAlphaOk;
}

int digit(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

}  // namespace

int applyRules(const char* input, const AlphaRuleSet& set, int* accent, char* output, size_t capacity) {
    Pass pass(set, *accent, output, capacity);
    const int result = pass.run(input);
    // On failure the caller's accent stays as it was, and the output may lack its NUL.
    if (result == kAlphaOk) *accent = pass.accent();
    return result;
}

int readLatinKey(const char* key, const AlphaRules& rules, uint8_t* codes, int capacity, int* accent) {
    const size_t n = std::strlen(key);
    if (n == 0 || n > static_cast<size_t>(kAlphaMaxInput)) return -kAlphaTooLong;
    char word[kAlphaMaxInput + 1] = {};
    bool innerCapital = false;
    bool vowel = false;
    bool y = false;
    for (size_t k = 0; k < n; ++k) {
        char c = key[k];
        if (c >= 'A' && c <= 'Z') {
            innerCapital = innerCapital || k > 0;
            c = static_cast<char>(c - 'A' + 'a');
        }
        vowel = vowel || isVowel(c);
        y = y || c == 'y';
        word[k] = c;
    }
    // Cases spelled letter by letter: "rhythm" (over three letters, no vowel), "shh" (short,
    // neither vowel nor y), "NASA" (under five letters with a capital after the first) and "a".
    // "Fly" is not, thanks to its y.
    const bool spelled = (n > 3 && !vowel) || (n < 4 && !vowel && !y) || (n < 5 && innerCapital) || n == 1;
    // Matching is case-sensitive, so capitals are what tells the rules to spell.
    if (spelled) {
        for (size_t k = 0; k < n; ++k) {
            if (word[k] >= 'a' && word[k] <= 'z') word[k] = static_cast<char>(word[k] - 'a' + 'A');
        }
    }
    char first[kAlphaOutputCapacity];
    char second[kAlphaOutputCapacity];
    // -1 means no accent yet. If it is still -1 after both passes, the integer division at the end
    // gives 0 and the accent falls on mora 1.
    int position = -1;
    int result = applyRules(word, rules.spelling, &position, first, sizeof first);
    // The second pass has the same limit of 26 characters, so a longer romanisation fails here as
    // too long.
    if (result == kAlphaOk) result = applyRules(first, rules.syllables, &position, second, sizeof second);
    if (result != kAlphaOk) return -result;

    const size_t length = std::strlen(second);
    if (length % 3 != 0) return -kAlphaNoRule;
    if (length / 3 > static_cast<size_t>(capacity)) return -kAlphaTooLong;
    int previousVowel = 0;
    for (size_t m = 0; m < length / 3; ++m) {
        const int tens = digit(second[3 * m]);
        const int ones = digit(second[3 * m + 1]);
        const char v = second[3 * m + 2];
        const int vowelDigit = v == '$' ? previousVowel : digit(v);
        if (tens < 0 || ones < 0 || vowelDigit < 0 || vowelDigit > 7 || tens * 10 + ones > 31) return -kAlphaNoRule;
        // Each triple is a two-digit number up to 31 and a vowel digit up to 7: "051" gives 5 * 8
        // + 1 = 41, and the maximum of 255 still fits the byte. A '$' repeats the previous vowel
        // digit, or 0 in the first mora.
        codes[m] = static_cast<uint8_t>((tens * 10 + ones) * 8 + vowelDigit);
        previousVowel = vowelDigit;
    }
    *accent = position / 3 + 1;
    return static_cast<int>(length / 3);
}

}  // namespace dic
