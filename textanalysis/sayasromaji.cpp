// Romanised Japanese fields: the letters as written form, then their kana
// reading, for the reading-annotation scanner to pick up.
#include <cstring>

#include "textanalysis/charutil.h"
#include "textanalysis/sayasconverter.h"

namespace dic {

namespace {

constexpr size_t kMaxWrittenLetters = 16;
constexpr size_t kMaxWordLetters = 80;
constexpr char kLongMark = 'H';
constexpr char kNasal = '*';
constexpr char kSh = 'C';

struct RomajiEntry {
    std::string_view romaji;
    std::u16string_view kana;
};

// Searched in this order; the first entry of the wanted length wins.
constexpr RomajiEntry kRomaji[] = {
    {"ka", u"か"},    {"ki", u"き"},    {"ku", u"く"},    {"ke", u"け"},    {"ko", u"こ"},    {"kya", u"きゃ"},
    {"kyu", u"きゅ"}, {"kyo", u"きょ"}, {"sa", u"さ"},    {"Si", u"し"},    {"su", u"す"},    {"se", u"せ"},
    {"so", u"そ"},    {"Ca", u"しゃ"},  {"Ci", u"し"},    {"Cu", u"しゅ"},  {"Ce", u"しぇ"},  {"Co", u"しょ"},
    {"ta", u"た"},    {"ti", u"てぃ"},  {"tu", u"とぅ"},  {"te", u"て"},    {"to", u"と"},    {"tCa", u"ちゃ"},
    {"tCi", u"ち"},   {"tCu", u"ちゅ"}, {"tCe", u"ちぇ"}, {"tCo", u"ちょ"}, {"tSi", u"ち"},   {"tsu", u"つ"},
    {"pa", u"ぱ"},    {"pi", u"ぴ"},    {"pu", u"ぷ"},    {"pe", u"ぺ"},    {"po", u"ぽ"},    {"pya", u"ぴゃ"},
    {"pyu", u"ぴゅ"}, {"pyo", u"ぴょ"}, {"ha", u"は"},    {"hi", u"ひ"},    {"fu", u"ふ"},    {"he", u"へ"},
    {"ho", u"ほ"},    {"hya", u"ひゃ"}, {"hyu", u"ひゅ"}, {"hyo", u"ひょ"}, {"fa", u"ふぁ"},  {"fi", u"ふぃ"},
    {"fe", u"ふぇ"},  {"fo", u"ふぉ"},  {"na", u"な"},    {"ni", u"に"},    {"nu", u"ぬ"},    {"ne", u"ね"},
    {"no", u"の"},    {"nya", u"にゃ"}, {"nyu", u"にゅ"}, {"nyo", u"にょ"}, {"ma", u"ま"},    {"mi", u"み"},
    {"mu", u"む"},    {"me", u"め"},    {"mo", u"も"},    {"mya", u"みゃ"}, {"myu", u"みゅ"}, {"myo", u"みょ"},
    {"ra", u"ら"},    {"ri", u"り"},    {"ru", u"る"},    {"re", u"れ"},    {"ro", u"ろ"},    {"rya", u"りゃ"},
    {"ryu", u"りゅ"}, {"ryo", u"りょ"}, {"ya", u"や"},    {"yu", u"ゆ"},    {"ye", u"いぇ"},  {"yo", u"よ"},
    {"wa", u"わ"},    {"a", u"あ"},     {"i", u"い"},     {"u", u"う"},     {"e", u"え"},     {"o", u"お"},
    {"ga", u"が"},    {"gi", u"ぎ"},    {"gu", u"ぐ"},    {"ge", u"げ"},    {"go", u"ご"},    {"gya", u"ぎゃ"},
    {"gyu", u"ぎゅ"}, {"gyo", u"ぎょ"}, {"za", u"ざ"},    {"zu", u"ず"},    {"ze", u"ぜ"},    {"zo", u"ぞ"},
    {"dZa", u"じゃ"}, {"dZi", u"じ"},   {"dZu", u"じゅ"}, {"dZe", u"じぇ"}, {"dZo", u"じょ"}, {"da", u"だ"},
    {"di", u"でぃ"},  {"du", u"どぅ"},  {"de", u"で"},    {"do", u"ど"},    {"ba", u"ば"},    {"bi", u"び"},
    {"bu", u"ぶ"},    {"be", u"べ"},    {"bo", u"ぼ"},    {"bya", u"びゃ"}, {"byu", u"びゅ"}, {"byo", u"びょ"},
    {"tyu", u"てゅ"}, {"fyu", u"ふゅ"}, {"dyu", u"でゅ"}, {"H", u"ー"},     {"Q", u"っ"},     {"*", u"ん"},
    {"tte", u"って"},
};

bool isUpperVowel(uint8_t b) { return b == 'A' || b == 'I' || b == 'U' || b == 'E' || b == 'O'; }
bool isLowerVowel(char c) { return c == 'a' || c == 'i' || c == 'u' || c == 'e' || c == 'o'; }
bool isGeminateConsonant(char c) { return c != '\0' && std::strchr("CSgbhzstkdpf", c) != nullptr; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A word's letters as the table reads them: N the nasal, S the sh consonant,
// an upper-case vowel followed by the long mark. Digits and apostrophes are
// not spelled; a 1 marks the accent before the next letter. Anything else
// ends what can be read.
struct Spelling {
    char s[2 * kMaxWordLetters + 1] = {};
    bool accentBefore[2 * kMaxWordLetters + 2] = {};
    size_t n = 0;
};

// False for a word of more than kMaxWordLetters letters.
bool spell(const FieldText& word, Spelling* out) {
    size_t letters = 0;
    for (size_t i = 0; i < word.length; i += word.charBytes(i)) {
        if (word.charBytes(i) == 1 && isAsciiLetter(word.text[i])) ++letters;
    }
    if (letters > kMaxWordLetters) return false;
    for (size_t i = 0; i < word.length; i += word.charBytes(i)) {
        const uint8_t b = word.text[i];
        if (word.charBytes(i) != 1) break;
        if (b == '1') {
            out->accentBefore[out->n] = true;
        } else if (isAsciiDigit(b) || b == '\'') {
            continue;
        } else if (!isAsciiLetter(b)) {
            break;
        } else if (b == 'N') {
            out->s[out->n++] = kNasal;
        } else if (b == 'S') {
            out->s[out->n++] = kSh;
        } else {
            out->s[out->n++] = static_cast<char>(b);
            if (isUpperVowel(b)) out->s[out->n++] = kLongMark;
        }
    }
    return true;
}

// The entry that reads `len` letters at p, or null.
const RomajiEntry* entryAt(const Spelling& sp, size_t p, size_t len) {
    if (p + len > sp.n) return nullptr;
    const std::string_view piece(sp.s + p, len);
    const bool beforeLong = p + len < sp.n && sp.s[p + len] == kLongMark;
    for (const RomajiEntry& e : kRomaji) {
        if (e.romaji.size() != len) continue;
        if (e.romaji == piece) return &e;
        if (!beforeLong) continue;
        bool same = true;
        for (size_t k = 0; k < len && same; ++k) same = lower(e.romaji[k]) == lower(piece[k]);
        if (same) return &e;
    }
    return nullptr;
}

// Greedy reading of one word; `accent` carries a 1 that found no kana yet.
void readWord(const Spelling& sp, SayAsBuffer& out, bool* accent) {
    size_t p = 0;
    while (p < sp.n) {
        size_t len = 3;
        const RomajiEntry* entry = nullptr;
        for (; len >= 1 && entry == nullptr; --len) {
            entry = entryAt(sp, p, len);
            if (entry != nullptr) break;
        }
        if (entry != nullptr) {
            // the longest piece that has an entry
        } else if (sp.n - p == 1 && sp.n > 1 && isGeminateConsonant(sp.s[p])) {
            len = 1;
        } else if (sp.n - p == 2 && isGeminateConsonant(sp.s[p]) && isLowerVowel(sp.s[p + 1])) {
            len = 1;  // the vowel is read next
        } else {
            break;  // the rest of the word is dropped
        }
        out.putWord(entry != nullptr ? entry->kana : u"っ");
        for (size_t k = p; k < p + len; ++k) *accent = *accent || sp.accentBefore[k];
        if (*accent) out.put('^');
        *accent = false;
        p += len;
    }
    *accent = *accent || sp.accentBefore[sp.n];
}

}  // namespace

int SayAsConverter::romaji(const uint8_t* text, size_t length, SayAsBuffer& out, int32_t) {
    if (length == 0) return 1;
    const FieldText f{text, length};
    out.put(' ');
    size_t letters = 0;
    for (size_t i = 0; i < length && letters < kMaxWrittenLetters; i += f.charBytes(i)) {
        if (f.charBytes(i) == 1 && isAsciiLetter(text[i])) {
            out.put(text[i]);
            ++letters;
        }
    }
    out.put('~');
    bool accent = false;
    size_t start = 0;
    while (start <= length) {
        size_t end = start;
        while (end < length && !(f.charBytes(end) == 1 && text[end] == '.')) end += f.charBytes(end);
        Spelling sp;
        if (!spell(FieldText{text + start, end - start}, &sp)) return 1;
        readWord(sp, out, &accent);
        start = end + 1;
    }
    out.put(' ');
    return 0;
}

}  // namespace dic
