// Test helper: an analysis engine fed one text and drained of its output.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>

#include "textanalysis/analysisengine.h"
#include "textanalysis/romsettings.h"
#include "textfixture.h"

namespace dic::test {

// The engine's whole output for one Shift-JIS text (annotation mode 0, no
// more text), over at most maxCalls calls; it must end without an error.
inline std::string engineOutput(AnalysisEngine& engine, const std::string& sjis, int maxCalls) {
    EXPECT_EQ(engine.addText(sjis.data(), static_cast<int32_t>(sjis.size()), 0), 1);
    std::string out;
    for (int call = 0; call < maxCalls; ++call) {
        char* text = nullptr;
        const int32_t status = engine.process(&text, 1);
        if (status == 2) out += text;
        if (status != 1 && status != 2) {
            EXPECT_EQ(status, 0);
            break;
        }
    }
    return out;
}

// The words of a romaji sentence without their tags and accent marks:
// "`i3 `g3_saNbo'Nno `i4 `g2_ki'ga." gives "saNboNno kiga".
inline std::string spokenWords(const std::string& romaji) {
    std::string out;
    std::istringstream words(romaji);
    std::string word;
    while (words >> word) {
        const size_t underscore = word.find('_');
        if (word[0] == '`' && underscore == std::string::npos) continue;
        std::string w = word.substr(underscore == std::string::npos ? 0 : underscore + 1);
        std::erase_if(w, [](char c) { return c == '\'' || c == '.' || c == ','; });
        out += (out.empty() ? "" : " ") + w;
    }
    return out;
}

struct SpokenCase {
    const char* text;
    const char* spoken;  // the words without tags and accent marks
};

// Each text through a fresh engine's analysis reads as its spoken words;
// with phrases false only the morae count, not where the phrases split.
template <size_t N> void expectSpoken(const SpokenCase (&cases)[N], bool phrases = true) {
    RomSettings settings("spoken");
    AnalysisEngine engine(&settings);
    ASSERT_EQ(settings.errorBits(), 0);
    const auto shown = [phrases](std::string words) {
        if (!phrases) std::erase(words, ' ');
        return words;
    };
    for (const SpokenCase& c : cases) {
        const std::string out = engineOutput(engine, sjis(c.text), 100);
        EXPECT_EQ(shown(spokenWords(out)), shown(c.spoken)) << c.text << "\n" << out;
    }
}

}  // namespace dic::test
