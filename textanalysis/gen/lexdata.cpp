/*
 * Converts between the lexicon's UTF-8 source text and the in-memory rows of words, folding pairs
 * and class features. Text goes through decodeUtf8 and codePointToSjis into Shift-JIS characters,
 * and pronunciations go on to mora codes. readLexiconSource opens the seven files of a folder and
 * hands each line to the parser for its kind, which fills one row or sets a message. In the other
 * direction, sjisToUtf8 and formatWordLine produce the text of such a line. Rows are appended only
 * after their whole line has parsed.
 */
#include "textanalysis/gen/lexdata.h"

#include <cstdio>

#include "textanalysis/gen/sourcetext.h"
#include "textanalysis/jistables.h"
#include "textanalysis/kanatable.h"
#include "textanalysis/lexicon.h"

namespace dic::lex {

namespace {

// Reads one character of up to three bytes at *i; both *i and *out change only on success. For あ,
// the bytes E3 81 82 contribute 3, 1 and 2, which shift together to 0x3042.
bool decodeUtf8(std::string_view text, size_t* i, uint32_t* out) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t b = byte(*i);
    int extra = 0;
    uint32_t cp = 0;
    if (b < 0x80) {
        cp = b;
    } else if ((b & 0xE0) == 0xC0) {
        extra = 1;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        cp = b & 0x0F;
    } else {
        return false;  // beyond the BMP or malformed
    }
    for (int k = 1; k <= extra; ++k) {
        // The length test comes first, so a sequence cut off at the end of the text fails before
        // its missing byte is read.
        if (*i + k >= text.size() || (byte(*i + k) & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (byte(*i + k) & 0x3F);
    }
    *i += extra + 1;
    *out = cp;
    return true;
}

// Three bytes are the longest form written, enough for the 16-bit values sjisToUtf8 passes in.
void appendUtf8(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Exactly two digits are required, so a zero byte must be written 00; *out stays untouched on
// failure.
bool parseInfo(std::string_view text, uint8_t* out) {
    int value = 0;
    if (text.size() != 2 || !parseNumber(text, 16, 255, &value)) return false;
    *out = static_cast<uint8_t>(value);
    return true;
}

template <typename Row, typename Parse>
bool readLines(const std::string& path, std::vector<Row>* out, std::string* error, Parse&& parse) {
    return readSourceLines(path, error, [&](std::string_view line, int number, std::string* message) {
        Row row;
        if (!parse(line, &row, message)) return false;
        // Only WordEntry has a line field; for the other row types this statement is compiled out,
        // which lets one template serve all three.
        if constexpr (requires { row.line; }) row.line = number;
        out->push_back(std::move(row));
        return true;
    });
}

}  // namespace

// The circled numbers ① to ⑳ of the Windows code page's row 13, which
// Japanese text uses beside JIS X 0208.
constexpr uint32_t kCircledOne = 0x2460;
constexpr SjisChar kSjisCircledOne = 0x8740;
constexpr int kCircledNumbers = 20;

bool codePointToSjis(uint32_t cp, SjisChar* out) {
    // Tested before the tables, so these twenty characters never depend on a table entry: ③
    // (0x2462) is 2 past ①, giving 0x8742.
    if (cp >= kCircledOne && cp < kCircledOne + kCircledNumbers) {
        *out = static_cast<SjisChar>(kSjisCircledOne + (cp - kCircledOne));
        return true;
    }
    // The two tables leave a gap between kLowUnits and 0xE000; a code point there must be refused
    // before either is indexed.
    if (cp < 0x80 || (cp >= JisTables::kLowUnits && cp < 0xE000) || cp > 0xFFFF) return false;
    const JisTables& tables = jisTables();
    const uint16_t sjis = cp < JisTables::kLowUnits ? tables.low[cp] : tables.high[cp - 0xE000];
    if (sjis < 0x100) return false;  // unmapped, or a single-byte form
    *out = sjis;
    return true;
}

// Empty text succeeds with an empty list, so callers that need a character test for that
// themselves. After a failure the list still holds the characters converted before the bad one.
bool utf8ToSjis(std::string_view text, std::vector<SjisChar>* out) {
    out->clear();
    size_t i = 0;
    while (i < text.size()) {
        uint32_t cp = 0;
        SjisChar sjis = 0;
        if (!decodeUtf8(text, &i, &cp) || !codePointToSjis(cp, &sjis)) return false;
        out->push_back(sjis);
    }
    return true;
}

std::string sjisToUtf8(const std::vector<SjisChar>& chars) {
    const JisTables& tables = jisTables();
    std::string out;
    for (const SjisChar c : chars) {
        const unsigned lead = c >> 8;
        uint16_t u = 0;
        if (c >= kSjisCircledOne && c < kSjisCircledOne + kCircledNumbers)
            u = static_cast<uint16_t>(kCircledOne + (c - kSjisCircledOne));
        // The circled numbers have lead byte 0x87, inside this range, so the u == 0 test keeps the
        // value just set from being overwritten. Each lead byte owns 256 slots: 0x82A0 is found at
        // 1 * 256 + 0xA0 = 416.
        if (lead >= 0x81 && lead <= 0x9F && u == 0) u = tables.tableA[(lead - 0x81) * 256 + (c & 0xFF)];
        if (lead >= 0xE0 && lead <= 0xFD) u = tables.tableB[(lead - 0xE0) * 256 + (c & 0xFF)];
        // A character without a mapping becomes the replacement character U+FFFD, so the
        // conversion itself cannot report failure.
        appendUtf8(u != 0 ? u : 0xFFFD, &out);
    }
    return out;
}

bool pronunciationToReading(std::string_view pron, std::vector<uint8_t>* out) {
    std::vector<SjisChar> chars;
    if (!utf8ToSjis(pron, &chars) || chars.empty()) return false;
    uint8_t codes[kMaxEntryMorae];
    const int length = kanaToMorae(chars.data(), chars.size(), codes, sizeof codes);
    if (length <= 0) return false;
    out->assign(codes, codes + length);
    return true;
}

// Fields are stored as they are checked, so a rejected line can leave *out partly filled. The
// source line number is not set here but by readLines.
bool parseWordLine(std::string_view line, bool latinKey, WordEntry* out, std::string* error) {
    const std::vector<std::string_view> f = splitTabs(line);
    if (f.size() != 6) {
        *error = "expected 6 tab-separated fields, found " + std::to_string(f.size());
        return false;
    }
    if (latinKey) {
        out->key.clear();
        if (f[0].empty() || f[0].size() > 17) {
            *error = "a Latin key needs 1 to 17 letters";
            return false;
        }
        for (const char ch : f[0]) {
            if (!((ch >= 'a' && ch <= 'z') || ch == '\'')) {
                *error = "a Latin key holds lower-case letters and apostrophes only";
                return false;
            }
            // Latin keys are kept as full-width characters, so they share the SjisChar key type
            // with the Japanese words.
            out->key.push_back(fullWidthAscii(static_cast<uint8_t>(ch)));
        }
    } else if (!utf8ToSjis(f[0], &out->key) || out->key.empty() || out->key.size() > 62) {
        *error = "the key is empty, too long or not JIS X 0208 text";
        return false;
    }
    if (!pronunciationToReading(f[1], &out->reading)) {
        *error = "the pronunciation is not katakana of 1 to 15 morae";
        return false;
    }
    int accent = 0;
    int wordClass = 0;
    if (!parseNumber(f[2], 10, 15, &accent)) {
        *error = "the accent is not a number from 0 to 15";
        return false;
    }
    if (!parseNumber(f[3], 10, kFeatureClasses - 1, &wordClass)) {
        *error = "the class is not a number from 0 to 179";
        return false;
    }
    if (!parseInfo(f[4], &out->info0) || !parseInfo(f[5], &out->info1)) {
        *error = "an info byte is not two hex digits";
        return false;
    }
    // The limits given to parseNumber make both values fit a byte.
    out->accent = static_cast<uint8_t>(accent);
    out->wordClass = static_cast<uint8_t>(wordClass);
    return true;
}

bool parseFoldLine(std::string_view line, FoldPair* out, std::string* error) {
    const std::vector<std::string_view> f = splitTabs(line);
    std::vector<SjisChar> variant;
    std::vector<SjisChar> standard;
    // Both sizes are tested before the first elements are compared, since either list may be
    // empty.
    if (f.size() != 2 || !utf8ToSjis(f[0], &variant) || !utf8ToSjis(f[1], &standard) || variant.size() != 1 ||
        standard.size() != 1 || variant[0] == standard[0]) {
        *error = "expected two different JIS X 0208 characters separated by a tab";
        return false;
    }
    out->variant = variant[0];
    out->standard = standard[0];
    return true;
}

// The name must be present as the sixth field but is not stored.
bool parseFeatureLine(std::string_view line, FeatureRow* out, std::string* error) {
    const std::vector<std::string_view> f = splitTabs(line);
    if (f.size() != 6 || !parseNumber(f[0], 10, kFeatureClasses - 1, &out->wordClass)) {
        *error = "expected a class from 0 to 179, four hex bytes and a name";
        return false;
    }
    for (int b = 0; b < 4; ++b) {
        if (!parseInfo(f[1 + b], &out->bytes[b])) {
            *error = "a feature byte is not two hex digits";
            return false;
        }
    }
    return true;
}

bool readLexiconSource(const std::string& folder, LexiconSource* out, std::string* error) {
    const auto words = [&](const char* name, bool latin, std::vector<WordEntry>* rows) {
        return readLines(folder + "/" + name, rows, error,
                         [latin](std::string_view line, WordEntry* row, std::string* e) {
                             return parseWordLine(line, latin, row, e);
                         });
    };
    // The && chain stops at the first file that fails, so error describes that one, while lists
    // read earlier stay filled.
    return words("main.txt", false, &out->main) && words("lexb.txt", false, &out->lexiconB) &&
           words("lexc.txt", false, &out->lexiconC) && words("tablee.txt", false, &out->tableE) &&
           words("latin.txt", true, &out->latin) && readLines(folder + "/fold.txt", &out->fold, error, parseFoldLine) &&
           readLines(folder + "/features.txt", &out->features, error, parseFeatureLine);
}

// Writes the six fields in the order parseWordLine expects, without a line end. Masking holds each
// info byte to two digits: accent 3, class 0, info 0x48 and 0 end the line with 3, 0, 48, 00.
std::string formatWordLine(std::string_view key, std::string_view pron, int accent, int wordClass, int info0,
                           int info1) {
    char tail[32];
    std::snprintf(tail, sizeof tail, "\t%d\t%d\t%02X\t%02X", accent, wordClass, info0 & 0xFF, info1 & 0xFF);
    std::string line(key);
    line += '\t';
    line += pron;
    line += tail;
    return line;
}

}  // namespace dic::lex
