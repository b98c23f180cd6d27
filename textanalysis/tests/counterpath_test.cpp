// Numbers followed by a counter: the number word and the unit word after it
// make one phrase, so the number reader reads the counter with its sound
// changes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "textanalysis/analysisengine.h"
#include "textanalysis/analysistables.h"
#include "textanalysis/romsettings.h"
#include "engineoutput.h"
#include "phrasefixture.h"

namespace dic {
namespace {

std::string analyse(AnalysisEngine& engine, const std::string& utf8) {
    return test::engineOutput(engine, test::sjis(utf8), 100);
}

class CounterPathTest : public test::BuiltinPipelineTest {};

// A unit word may end a phrase: the number + unit path becomes a candidate
// of type 9 covering both words, and it is the cheapest one.
TEST_F(CounterPathTest, NumberAndUnitMakeTheCheapestCandidate) {
    for (const char* text : {"３本", "９時", "４日", "４月", "５枚", "１０００本"}) {
        SCOPED_TRACE(text);
        const int n = pipeline_->build(text);
        SCOPED_TRACE(pipeline_->trace());
        const PhraseCandidate* best = nullptr;
        for (int i = 0; i < n; ++i) {
            const PhraseCandidate& c = pipeline_->candidate(i);
            if (c.end() != pipeline_->sentence().pieceLength()) continue;
            if (best == nullptr || c.cost < best->cost) best = &c;
        }
        ASSERT_NE(best, nullptr);
        EXPECT_EQ(best->type, 9);
        ASSERT_EQ(best->wordCount, 2);
        EXPECT_EQ(best->words[0].wordClass, kClassNumber);
        EXPECT_EQ(best->words[1].wordClass, kClassUnit);
    }
}

// A counter takes the endings of a noun after it.
TEST_F(CounterPathTest, UnitTakesAnEnding) {
    const int n = pipeline_->build("３個の");
    SCOPED_TRACE(pipeline_->trace());
    bool found = false;
    for (int i = 0; i < n; ++i) {
        const PhraseCandidate& c = pipeline_->candidate(i);
        found = found || (c.wordCount == 2 && c.words[1].wordClass == kClassUnit && c.endingCount == 1 &&
                          c.end() == pipeline_->sentence().pieceLength());
    }
    EXPECT_TRUE(found);
}

// The unit table holds a counter in its base form only; the voiced and p
// forms come from the number reader.
TEST(CounterUnitTableTest, CountersHoldOnlyTheirBaseForm) {
    ASSERT_TRUE(registerBuiltinAnalysisTables());
    const struct {
        const char* key;
        const char* pron;
    } cases[] = {{"本", "ホン"}, {"匹", "ヒキ"}, {"杯", "ハイ"}, {"分", "フン"}};
    const UnitTable& units = builtinUnits();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        std::vector<std::vector<uint8_t>> readings;
        for (size_t at = 0; at + 4 <= units.size;) {
            const int keyLength = units.data[at + 2];
            const int readingLength = units.data[at + 3];
            const uint8_t* reading = units.data + at + 4 + 2 * static_cast<size_t>(keyLength);
            if (keyLength == 1 && readBe16(units.data + at + 4) == test::ch(c.key)) {
                readings.emplace_back(reading, reading + readingLength);
            }
            at += 4 + 2 * static_cast<size_t>(keyLength) + static_cast<size_t>(readingLength);
        }
        bool base = false;
        for (const std::vector<uint8_t>& r : readings) base = base || r == test::morae(c.pron);
        EXPECT_TRUE(base);
        // 分 is also a counter of its own (ブ, 五分五分); no voiced or p form of フン.
        for (const std::vector<uint8_t>& r : readings) {
            if (r.size() == 2 && r[1] == test::morae(c.pron)[1]) {
                EXPECT_EQ(r, test::morae(c.pron));
            }
        }
    }
}

// Through the whole analysis: the counter reaches the number reader, which
// makes the sound changes of the number's end and of the counter's start.
TEST(CounterAnalysisTest, CountersAreReadWithTheirNumber) {
    struct Case {
        const char* text;
        const char* morae;
    };
    const Case cases[] = {
        {"３本。", "saNboN"},  // ホン voiced after N
        {"１本。", "ippoN"},   // イチ geminates, ホン becomes p
        {"６本。", "roppoN"},
        {"１０００本。", "seNboN"},
        {"３本の木。", "saNboNno ki"},  // the counter takes the particle
        {"４日。", "yokka"},            // ニチ replaced by カ after 4
        {"９時。", "kudZi"},            // 9 is ku before ジ
        {"５分。", "gofuN"},
        {"１分。", "ippuN"},
        {"３杯。", "saNbai"},
        {"１匹。", "ippiki"},
        {"３匹。", "saNbiki"},
        {"６個。", "rokko"},
        {"８回。", "hakkai"},
        // 月 ガツ, not the native ツキ, which counts ひと月 and is met last.
        {"４月。", "Sigatsu"},
        {"１２月。", "dZUnigatsu"},
        {"２７日。", "nidZUSitSinitSi"},  // 日 ニチ, not the native カ
        {"１４日。", "dZUyokka"},
        // 分 takes p after ん as well (its voiced form is rare), unlike 本.
        {"３分。", "saNpuN"},
        {"４分。", "yoNpuN"},
        {"６分。", "roppuN"},
        {"１０分。", "dZuppuN"},
        {"１００分。", "cyappuN"},
        {"１０００分。", "seNpuN"},
        {"３歩。", "saNpo"},
        // Noun suffixes that count (冊数, 人数, 軒数): read as counters
        // after digits, not lost (冊 had no reading that may follow a number)
        // nor read as the nouns ひと, のき.
        {"３冊。", "saNsatsu"},
        {"３冊の本。", "saNsatsuno hoN"},
        {"３人。", "saNniN"},
        {"５人が来た。", "goniNga kita"},
        {"３軒。", "saNgeN"},   // voiced after ん, by the suffix's own rows
        {"１室。", "iSSitsu"},  // 一 geminates, by the suffix's own rows
        // The dictionary's words for one and two persons still win.
        {"１人。", "citori"},
        {"２人。", "futari"},
    };
    RomSettings settings("counters");
    AnalysisEngine engine(&settings);
    ASSERT_EQ(settings.errorBits(), 0);
    for (const Case& c : cases) {
        const std::string out = analyse(engine, c.text);
        EXPECT_EQ(test::spokenWords(out), c.morae) << c.text << "\n" << out;
    }
    // One counter phrase with its accent on the counter.
    EXPECT_EQ(analyse(engine, "３本。"), "`i3 `g3_saNbo'N.  ");
    EXPECT_EQ(analyse(engine, "４日。"), "`i2 `g3_yokka'.  ");
    EXPECT_EQ(analyse(engine, "４月。"), "`i3 `g3_Siga'tsu.  ");
    EXPECT_EQ(analyse(engine, "３分。"), "`i3 `g3_saNpu'N.  ");
}

}  // namespace
}  // namespace dic
