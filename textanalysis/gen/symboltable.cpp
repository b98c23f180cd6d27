#include "textanalysis/gen/symboltable.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "textanalysis/gen/lexclasses.h"
#include "textanalysis/gen/lexdata.h"
#include "textanalysis/gen/unidiccsv.h"
#include "textanalysis/kanatable.h"
#include "textanalysis/romajiformat.h"

namespace dic::lex {

namespace {

// One C string literal starting at `at` (the opening quote); its bytes and
// the index after the closing quote, or npos.
size_t readLiteral(std::string_view s, size_t at, std::string* out) {
    out->clear();
    size_t i = at + 1;
    while (i < s.size() && s[i] != '"') {
        if (s[i] != '\\') {
            *out += s[i++];
            continue;
        }
        if (++i >= s.size()) return std::string_view::npos;
        if (s[i] == 'x') {
            // Two hex digits: the table writes every byte so.
            unsigned value = 0;
            if (i + 2 >= s.size() ||
                std::from_chars(s.data() + i + 1, s.data() + i + 3, value, 16).ptr != s.data() + i + 3)
                return std::string_view::npos;
            *out += static_cast<char>(value);
            i += 3;
        } else {
            *out += s[i++];  // \\ \" \'
        }
    }
    return i < s.size() ? i + 1 : std::string_view::npos;
}

// The marks of the text's structure: the blank and punctuation 　 to ！
// (but the middle dot, a letter of katakana words), the quotation marks
// and brackets ‘ to 】, and the full-width apostrophe and quotation mark.
bool marksStructure(SjisChar c) {
    return (c >= 0x8140 && c <= 0x8149 && c != kMiddleDot) || (c >= 0x8165 && c <= 0x817A) || c == kFullApostrophe ||
           c == 0xFA57;
}

bool isCircledNumber(SjisChar c) { return c >= 0x8740 && c <= 0x8753; }

// Romaji syllable -> katakana, from every kana and kana pair the kana
// table reads as one mora (the plain kana first).
const std::map<std::string, std::string>& syllables() {
    static const std::map<std::string, std::string> table = [] {
        std::map<std::string, std::string> out;
        static constexpr SjisChar kSmall[] = {0x8340, 0x8342, 0x8344, 0x8346, 0x8348, 0x8383, 0x8385, 0x8387};
        auto add = [&](std::vector<SjisChar> kana) {
            uint8_t codes[4];
            // The geminate and the nasal are read on their own.
            if (kanaToMorae(kana.data(), kana.size(), codes, sizeof codes) != 1 || codes[0] >= 0xFD) return;
            std::string romaji;
            romanizeMora(codes[0], romaji);
            if (!romaji.empty()) out.try_emplace(romaji, sjisToUtf8(kana));
        };
        // Small kana stand only after a kana (ヮ too: the output writes it wa).
        for (SjisChar c = 0x8340; c <= 0x8394; ++c) {
            if (!isCombiningSmallKana(c) && c != 0x838E) add({c});
        }
        for (SjisChar c = 0x8340; c <= 0x8394; ++c) {
            for (SjisChar small : kSmall) add({c, small});
        }
        return out;
    }();
    return table;
}

bool isUpperVowel(char c) { return c == 'A' || c == 'I' || c == 'U' || c == 'E' || c == 'O'; }

char lowered(char c) { return isUpperVowel(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// The romaji the module writes for a katakana reading, without accent marks.
std::string romajiOf(const std::string& katakana) {
    std::vector<uint8_t> codes;
    if (!pronunciationToReading(katakana, &codes)) return {};
    std::string out;
    for (uint8_t c : codes) romanizeMora(c, out);
    return out;
}

}  // namespace

bool parseRuleSymbolReadings(std::string_view source, std::vector<RuleSymbolReading>* out, std::string* error) {
    out->clear();
    for (size_t at = source.find("{\""); at != std::string_view::npos; at = source.find("{\"", at + 1)) {
        RuleSymbolReading r;
        const size_t afterBytes = readLiteral(source, at + 1, &r.bytes);
        const size_t open = afterBytes == std::string_view::npos ? afterBytes : source.find('"', afterBytes);
        if (open == std::string_view::npos ||
            source.substr(afterBytes, open - afterBytes).find_first_not_of(", ") != std::string_view::npos) {
            *error = "malformed entry at byte " + std::to_string(at);
            return false;
        }
        if (readLiteral(source, open, &r.romaji) == std::string_view::npos || r.bytes.empty() || r.romaji.empty()) {
            *error = "malformed entry at byte " + std::to_string(at);
            return false;
        }
        out->push_back(r);
    }
    if (out->empty()) *error = "no {\"characters\", \"reading\"} entries";
    return !out->empty();
}

bool romajiToKatakana(std::string_view romaji, std::string* katakana, int* accent) {
    katakana->clear();
    *accent = 0;
    int morae = 0;
    std::string plain;  // the romaji without accent marks and blanks
    size_t i = 0;
    while (i < romaji.size()) {
        const char c = romaji[i];
        if (c == ' ') {
            ++i;
            continue;
        }
        if (c == '\'') {
            if (*accent == 0) *accent = morae;
            ++i;
            continue;
        }
        plain += c;
        if (c == 'N' || c == 'Q') {
            *katakana += c == 'N' ? "ン" : "ッ";
            ++morae;
            ++i;
            continue;
        }
        // A doubled consonant is the geminate before its syllable.
        if (i + 1 < romaji.size() && romaji[i + 1] == c && std::isalpha(static_cast<unsigned char>(c)) &&
            std::string_view("aiueoAIUEO").find(c) == std::string_view::npos) {
            *katakana += "ッ";
            ++morae;
            ++i;
            continue;
        }
        bool found = false;
        for (size_t length = std::min<size_t>(4, romaji.size() - i); length > 0 && !found; --length) {
            std::string s(romaji.substr(i, length));
            const bool longVowel = isUpperVowel(s.back());
            s.back() = lowered(s.back());
            const auto it = syllables().find(s);
            if (it == syllables().end()) continue;
            *katakana += it->second;
            morae += longVowel ? 2 : 1;
            if (longVowel) *katakana += "ー";
            plain += std::string(romaji.substr(i + 1, length - 1));
            i += length;
            found = true;
        }
        if (!found) return false;
    }
    return !katakana->empty() && romajiOf(*katakana) == plain;
}

bool isTableEKey(const std::vector<SjisChar>& key) {
    if (key.empty()) return false;
    return std::all_of(key.begin(), key.end(), [](SjisChar c) {
        const int cls = characterClass(c);
        return !marksStructure(c) && (isCircledNumber(c) || cls == kClassGreek || cls == kClassSymbol ||
                                      (cls == kClassOther && (c >> 8) == 0x81));
    });
}

void SymbolTableBuilder::offer(Ranked r) {
    auto [it, inserted] = best_.try_emplace(r.record.key, r);
    if (!inserted && std::tie(r.source, r.cost) < std::tie(it->second.source, it->second.cost)) it->second = r;
}

void SymbolTableBuilder::addRuleReadings(const std::vector<RuleSymbolReading>& readings,
                                         const std::vector<uint32_t>& codePage) {
    for (const RuleSymbolReading& r : readings) {
        std::string pron;
        int accent = 0;
        const bool readable = romajiToKatakana(r.romaji, &pron, &accent);
        for (const char byte : r.bytes) {
            const auto b = static_cast<uint8_t>(byte);
            // An ASCII byte is looked up as the character the sentence
            // buffer makes of it; any other by its own form, or by its
            // full-width form (¥ ￥).
            SjisChar c = 0;
            int source = 0;
            if (b < 0x80) {
                c = fullWidthAscii(b);
                source = 1;
            } else if (b < codePage.size() && !codePointToSjis(codePage[b], &c)) {
                // The signs of Latin-1 that JIS X 0208 has in full width only.
                static constexpr std::pair<uint32_t, uint32_t> kWide[] = {
                    {0xA2, 0xFFE0}, {0xA3, 0xFFE1}, {0xAC, 0xFFE2}, {0xAF, 0xFFE3}, {0xA6, 0xFFE4}, {0xA5, 0xFFE5}};
                for (const auto& [narrow, full] : kWide) {
                    if (narrow == codePage[b] && !codePointToSjis(full, &c)) c = 0;
                }
            }
            const std::vector<SjisChar> key{c};
            if (c == 0 || !isTableEKey(key)) continue;
            if (!readable) {
                unreadable_.push_back(r.romaji);
                break;
            }
            Ranked ranked;
            ranked.record = {key, pron, accent, 0, infoByte0(0, "", false, false), infoByte1(0)};
            ranked.source = source;
            offer(ranked);
        }
    }
}

void SymbolTableBuilder::addDictionaryRow(const std::vector<std::string>& f) {
    std::vector<SjisChar> key;
    const std::string& pron = f[kColPron];
    if (pron.empty() || pron == "*" || !utf8ToSjis(f[kColSurface], &key) || !isTableEKey(key)) return;
    // The reading of an inflected form (÷ ワル of 割る) is no symbol's name.
    if (f[kColPos1] == "動詞" || f[kColPos1] == "形容詞" || f[kColPos1] == "助動詞") return;
    std::vector<uint8_t> codes;
    if (!pronunciationToReading(pron, &codes) || codes.empty()) return;
    int cost = 0;
    const auto [end, ec] = std::from_chars(f[kColCost].data(), f[kColCost].data() + f[kColCost].size(), cost);
    if (ec != std::errc()) return;
    const std::string& aType = f[kColAType];
    int accent = 0;
    std::from_chars(aType.data(), aType.data() + aType.size(), accent);
    if (accent < 0 || accent > static_cast<int>(codes.size())) accent = 0;
    const ClassChoice choice =
        classifyRow({f[kColPos1], f[kColPos2], f[kColPos3], f[kColPos4], f[kColCType], f[kColCForm]});
    const int wordClass = choice.stored == StoredAs::kWord ? choice.wordClass : 0;
    Ranked ranked;
    ranked.record = {key, pron, accent, wordClass, infoByte0(cost, f[kColGoshu], false, false), infoByte1(wordClass)};
    ranked.source = 2;
    ranked.cost = cost;
    offer(ranked);
}

std::vector<SymbolRecord> SymbolTableBuilder::records() const {
    std::vector<SymbolRecord> out;
    for (const auto& [key, r] : best_) out.push_back(r.record);
    return out;
}

std::string SymbolTableBuilder::text() const {
    std::string out =
        "# Generated by textanalysis_symbols from the symbol readings of the rule program "
        "(rules/symbolreadings.cpp)\n"
        "# and the UniDic 3.1.1 lexicon (lex_3_1.csv) for the characters those do not read; see README.md.\n"
        "# Symbols: key\tpronunciation\taccent\tclass\tinfo0\tinfo1\n";
    for (const SymbolRecord& r : records()) {
        out += formatWordLine(sjisToUtf8(r.key), r.pron, r.accent, r.wordClass, r.info0, r.info1) + "\n";
    }
    return out;
}

}  // namespace dic::lex
