/*
 * Builds a lattice candidate for a run of full-width Latin letters by reading it as a word.
 * alphaWord has takeLatinRun collect the run as ASCII, turns away runs better read letter by
 * letter, and asks the LatinReadings object for the codes. The candidate is filled in only after
 * the reading has passed the length limit.
 */
#include "textanalysis/alphaword.h"

#include "textanalysis/charutil.h"

namespace dic {

namespace {

constexpr SjisChar kUpperA = 0x8260;  // Ａ
constexpr SjisChar kLowerA = 0x8281;  // ａ

// 'A'..'Z' or 'a'..'z' for a full-width letter, else 0.
char asciiLetter(SjisChar c) {
    // Full-width letters are consecutive within each case, so the distance from the first letter
    // carries over: 0x8262 is 'C'.
    if (c >= kUpperA && c < kUpperA + 26) return static_cast<char>('A' + (c - kUpperA));
    if (c >= kLowerA && c < kLowerA + 26) return static_cast<char>('a' + (c - kLowerA));
    return 0;
}

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

int takeLatinRun(const SentenceBuffer& sentence, int position, char* key) {
    int taken = 0;
    for (int p = position; p < sentence.pieceLength() && taken < kAlphaMaxRun; ++p) {
        const int cls = sentence.classAt(p);
        if (cls != kClassLatin && cls != kClassLatinWordEnd) break;
        const char letter = asciiLetter(sentence.charAt(p));
        // The test looks only at the letter before: "iPod" stops after "i", while "USAir" is taken
        // whole.
        if (letter == 0 || (isUpper(letter) && taken > 0 && !isUpper(key[taken - 1]))) break;
        key[taken++] = letter;
        if (cls == kClassLatinWordEnd) break;
    }
    key[taken] = '\0';
    return taken;
}

bool alphaWord(const SentenceBuffer& sentence, int position, bool spellOut, LatinReadings& readings,
               OverflowReadings& overflow, MorphCandidate* out) {
    const AlphaRules* rules = readings.rules();
    if (spellOut || rules == nullptr || rules->spelling.rules() == 0 || rules->syllables.rules() == 0) return false;
    char key[kAlphaMaxRun + 1];
    const int taken = takeLatinRun(sentence, position, key);
    // A full key only says that the run has at least 17 letters, so what was taken may be cut
    // short and is not read.
    if (taken == 0 || taken == kAlphaMaxRun) return false;
    // "A" and "TV" are turned away here, while "a" and "Tv" go on to the rules.
    if (taken <= 2 && isUpper(key[0]) && (taken == 1 || isUpper(key[1]))) return false;

    const LatinReadings::Reading& reading = readings.read(key, static_cast<size_t>(taken));
    const int limit = overflow.full() ? 8 : kAlphaMaxMorae;
    // A failed pass shows as a count of zero or less, so this one test covers failures and
    // overlong readings.
    if (reading.morae <= 0 || reading.morae > limit) return false;
    // Working on a local candidate leaves *out untouched on every path that returns false.
    MorphCandidate c;
    if (!setCandidateReading(c, reading.codes, static_cast<size_t>(reading.morae), overflow)) return false;
    c.surfaceLength = static_cast<uint8_t>(taken);
    c.accent = static_cast<uint16_t>(reading.accent);
    c.wordClass = 0;
    c.info0 = kAlphaWordInfo0;
    c.info1 = kAlphaWordInfo1;
    c.sourceKind = kSourceUnlisted;
    *out = c;
    return true;
}

}  // namespace dic
