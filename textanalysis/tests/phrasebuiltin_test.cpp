// Phrases of small words over the compiled-in tables: the longest candidate
// read into one record with the reading and accent the dictionary gives.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "textanalysis/analysistables.h"
#include "phrasefixture.h"

namespace dic {
namespace {

class BuiltinPhraseTest : public test::BuiltinPipelineTest {};

TEST_F(BuiltinPhraseTest, ReadingAndAccentOfOneWordPhrases) {
    struct Case {
        const char* text;
        const char* pron;
        int accent;
    };
    const Case cases[] = {
        {"書かない", "カカナイ", 2},              // 書く 1, ない joins on the stem's last mora
        {"書きました", "カキマシタ", 3},          // ます puts it on ma
        {"高かった", "タカカッタ", 2},            // た after an adjective: two morae before its end
        {"書いている", "カイテイル", 1},          // て and いる follow the verb
        {"コンピューター", "コンピューター", 3},  // six morae, the fourth long: one earlier
    };
    for (const Case& c : cases) {
        ASSERT_GT(pipeline_->build(c.text), 0) << c.text;
        SCOPED_TRACE(pipeline_->trace());
        const PhraseCandidate* best = pipeline_->longest();
        ASSERT_NE(best, nullptr) << c.text;
        std::vector<const PhraseReading*> records;
        ASSERT_EQ(pipeline_->read(*best, &records), 0) << c.text;
        ASSERT_EQ(records.size(), 1u) << c.text;
        const PhraseReading& r = *records[0];
        EXPECT_EQ(test::codesOf(r.codes, r.morae), test::codesOf(test::morae(c.pron))) << c.text;
        int morae = 0;
        for (int k = 0; k < r.unitCount; ++k) morae += r.units[k].morae;
        for (int k = 0; k < r.segmentCount; ++k) morae += r.segments[k].morae;
        EXPECT_EQ(morae, r.morae) << c.text << ": the units cover the reading";
        ASSERT_EQ(r.unitCount, 1) << test::describeReading(r);
        EXPECT_EQ(r.units[0].accent, c.accent) << test::describeReading(r);
        EXPECT_EQ(r.endKind, kEndComma) << c.text;  // no sentence mark
    }
}

}  // namespace
}  // namespace dic
