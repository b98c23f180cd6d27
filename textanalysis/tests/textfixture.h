// Test helpers: Shift-JIS text from UTF-8 literals, and lexicon images
// packed from a few hand-written words.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "textanalysis/gen/lexdata.h"
#include "textanalysis/gen/lexpacker.h"
#include "textanalysis/jistables.h"
#include "textanalysis/lexicon.h"

namespace dic::test {

// The mora codes of a katakana pronunciation.
inline std::vector<uint8_t> morae(std::string_view pron) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(lex::pronunciationToReading(pron, &out)) << pron;
    return out;
}

// UTF-8 to Shift-JIS bytes; ASCII and half-width katakana stay single bytes.
inline std::string sjis(std::string_view utf8) {
    const JisTables& t = jisTables();
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<uint8_t>(utf8[i]);
        uint32_t cp = b;
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : 2;
        if (extra == 1) cp = b & 0x1F;
        if (extra == 2) cp = b & 0x0F;
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        i += static_cast<size_t>(extra) + 1;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        const uint16_t code = cp < JisTables::kLowUnits ? t.low[cp] : t.high[cp - 0xE000];
        EXPECT_NE(code, 0) << "no Shift-JIS code for U+" << std::hex << cp;
        if (code >= 0x100) out.push_back(static_cast<char>(code >> 8));
        out.push_back(static_cast<char>(code & 0xFF));
    }
    return out;
}

// The Shift-JIS characters of a UTF-8 literal.
inline std::vector<SjisChar> chars(std::string_view utf8) {
    std::vector<SjisChar> out;
    EXPECT_TRUE(lex::utf8ToSjis(utf8, &out)) << utf8;
    return out;
}

inline SjisChar ch(std::string_view utf8) { return chars(utf8).at(0); }

inline lex::WordEntry word(std::string_view key, std::string_view pron, int accent = 0, int wordClass = 0,
                           int info0 = 0, int info1 = 0, bool latin = false) {
    lex::WordEntry entry;
    std::string error;
    const std::string line = lex::formatWordLine(key, pron, accent, wordClass, info0, info1);
    EXPECT_TRUE(lex::parseWordLine(line, latin, &entry, &error)) << line << ": " << error;
    return entry;
}

// A packed image with its tables registered; the source gets the feature
// row of class 0 it needs.
struct FixtureTables {
    std::vector<uint8_t> image;
    LexiconTables tables;
    lex::PackCounts counts;

    static std::unique_ptr<FixtureTables> pack(lex::LexiconSource source) {
        if (source.features.empty()) source.features.push_back({0, {0x01, 0x00, 0x20, 0x02}});
        auto fixture = std::make_unique<FixtureTables>();
        std::string error;
        EXPECT_TRUE(lex::packLexicon(source, &fixture->image, &fixture->counts, &error)) << error;
        EXPECT_TRUE(registerLexiconPages(&fixture->tables, fixture->image.data(), fixture->image.size()));
        return fixture;
    }
};

}  // namespace dic::test
