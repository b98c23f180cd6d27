// Runs of one-character hiragana phrases, which the lexicon could not split,
// are read again at the sentence's end as one word and a chain of endings.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "textanalysis/analysisengine.h"
#include "textanalysis/analysistables.h"
#include "textanalysis/hiraganarun.h"
#include "textanalysis/kanatable.h"
#include "textanalysis/romsettings.h"
#include "testsupport/bytes.h"
#include "engineoutput.h"
#include "romajinotation.h"
#include "textfixture.h"

namespace dic {
namespace {

std::string join(const std::vector<std::string>& morae) {
    std::string out;
    for (const std::string& m : morae) out += (out.empty() ? "" : " ") + m;
    return out;
}

// ゑ is a kana no lexicon word holds: each one is a phrase of its own
// until the sentence is finished.
TEST(HiraganaRunTest, RunsAreReadAsOnePhraseAndLoseNothing) {
    const std::string we = "ゑ";
    struct Case {
        std::string text;
        int words;
        std::string morae;  // empty: not compared
    };
    const std::vector<Case> cases = {
        {testsupport::repeated(we, 25) + "。", 1, join(std::vector<std::string>(25, "e"))},
        // 25 morae end a run: the 26th kana starts the next one.
        {testsupport::repeated(we, 26) + "。", 2, join(std::vector<std::string>(26, "e"))},
        // ぢゃ is one phrase of two characters and one mora: 25 characters
        // are one phrase, 26 leave the first phrase as it was.
        {testsupport::repeated(we, 23) + "ぢゃ。", 1, join(std::vector<std::string>(23, "e")) + " dZa"},
        {testsupport::repeated(we, 24) + "ぢゃ。", 2, join(std::vector<std::string>(24, "e")) + " dZa"},
        {testsupport::repeated(we, 30) + "。", 2, join(std::vector<std::string>(30, "e"))},
        // The particle at the run's end is read from its ending record.
        {"ゑゑゑは。", 1, "e e e wa"},
        // A long-vowel mark in the word is the plain vowel of the mora before it.
        {"ぢぢぢぢーぢ。", 1, "dZi dZi dZi dZi i dZi"},
        // A comma ends the run.
        {"ゑゑゑ、ゑゑ。", 2, "e e e e e"},
        // A verb in kana that the lexicon does not split: the stem and its endings.
        {"かきましたが。", 1, "ka ki ma Si ta ga"},
        {"このオプションは用いるべきではない。", 0, "ko no o pu So N wa mo tSi i ru be ki de wa na i"},
        // A digit makes the re-reading fail: the phrases stay as they were.
        {"ゑゑ３。", 0, ""},
    };
    RomSettings settings("runs");
    AnalysisEngine engine(&settings);
    ASSERT_EQ(settings.errorBits(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string sjis = test::sjis(c.text);
        const std::string out = test::engineOutput(engine, sjis, 100);
        SCOPED_TRACE(out);
        test::RomajiSentence parsed;
        std::string problem;
        ASSERT_TRUE(test::parseSentence(out, &parsed, &problem)) << problem;
        EXPECT_EQ(parsed.coverage, static_cast<int>(test::chars(c.text).size()));
        if (c.words > 0) {
            EXPECT_EQ(parsed.words, c.words);
        }
        if (!c.morae.empty()) {
            EXPECT_EQ(join(parsed.morae), c.morae);
        }
    }
}

// Two sentences of one text are each finished: the re-reading leaves no
// state behind for the next sentence.
TEST(HiraganaRunTest, EachSentenceIsFinished) {
    RomSettings settings("runs");
    AnalysisEngine engine(&settings);
    const std::string once = test::engineOutput(engine, test::sjis("ゑゑゑは。"), 100);
    const std::string twice = test::engineOutput(engine, test::sjis("ゑゑゑは。ゑゑゑは。"), 100);
    ASSERT_EQ(once.substr(once.size() - 2), "  ");
    const std::string sentence = once.substr(0, once.size() - 1);
    EXPECT_EQ(twice, sentence + sentence + " ");
}

// The word before the chain takes its class and accent from the lexicon
// when the lexicon lists it with a class the chain may follow: っぽ (ッポ,
// accent 2, class 33, an adjective suffix stem) before the adjective ending
// い (42, whose mask is the adjective-stem bit and whose accent code keeps a
// unit accented on its last mora). A word the lexicon lacks keeps the class
// of the masked lookup (0 here) and with it no accent.
TEST(HiraganaRunTest, RereadWordsTakeTheLexiconAccent) {
    struct Case {
        std::string text;
        std::string fragment;
    };
    const std::vector<Case> cases = {
        {"一部のバグっぽい POP サーバ。", "`g4_ppo'i,"},
        {"ゑゑゑは。", "`g5_eeewa'."},
    };
    RomSettings settings("runs");
    AnalysisEngine engine(&settings);
    ASSERT_EQ(settings.errorBits(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string out = test::engineOutput(engine, test::sjis(c.text), 100);
        EXPECT_NE(out.find(c.fragment), std::string::npos) << out;
    }
}

// End marks around a run stay where they were: the comma before the run
// (on the phrase before it) and the one after (on its last phrase) each end
// a breath group.
TEST(HiraganaRunTest, CommasAroundARunStay) {
    struct Case {
        std::string text;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"それは、ゑゑゑ、これ。", "`i2 `g4_sorewa', `i2 `g4_eee', `i2 `g3_kore'.  "},
        {"これはゑゑゑは、これ。", "`i3 `g3_korewa' `i2 `g5_eeewa', `i2 `g3_kore'.  "},
    };
    RomSettings settings("runs");
    AnalysisEngine engine(&settings);
    ASSERT_EQ(settings.errorBits(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(test::engineOutput(engine, test::sjis(c.text), 100), c.output);
    }
}

// The re-reader over records made by hand: which phrases a run takes, what
// replaces them, and what happens to a run of more than 25 characters.
class HiraganaRunReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(registerBuiltinLexicon());
        ASSERT_TRUE(registerBuiltinAnalysisTables());
        pool_ = std::make_unique<PhraseReadingPool>();
        reader_ = std::make_unique<PhraseReader>(sentence_, builtinLexicon(), builtinEndings(), overflow_, *pool_);
        rereader_ =
            std::make_unique<HiraganaRunReader>(builtinLexicon(), builtinEndings(), *reader_, *pool_, overflow_);
    }

    // One record of `type` over the kana of `utf8`, one mora per character
    // unless `morae` says otherwise.
    void add(const std::string& utf8, uint8_t type, uint8_t endKind = kEndRunsOn, int morae = -1) {
        PhraseReading* r = pool_->take();
        ASSERT_NE(r, nullptr);
        const std::vector<SjisChar> chars = test::chars(utf8);
        std::vector<PhraseChar> text;
        for (SjisChar c : chars) text.push_back({c, kClassHiragana, static_cast<int16_t>(position_++), 0});
        r->type = type;
        r->endKind = endKind;
        r->length = static_cast<uint16_t>(chars.size());
        r->morae = static_cast<uint8_t>(morae < 0 ? static_cast<int>(chars.size()) : morae);
        r->featuresA[0] = 0x77;
        texts_.set(r->slot, text.data(), static_cast<int>(text.size()));
        if (chain_.last == kNoPhrase) {
            chain_.head = r->slot;
        } else {
            pool_->at(chain_.last).next = r->slot;
        }
        chain_.last = r->slot;
    }

    std::vector<const PhraseReading*> records() const {
        std::vector<const PhraseReading*> out;
        for (int s = chain_.head; s != kNoPhrase;) {
            out.push_back(&pool_->at(s));
            if (s == chain_.last) break;
            s = pool_->at(s).next;
        }
        return out;
    }

    SentenceBuffer sentence_;
    OverflowReadings overflow_;
    std::unique_ptr<PhraseReadingPool> pool_;
    std::unique_ptr<PhraseReader> reader_;
    std::unique_ptr<HiraganaRunReader> rereader_;
    PhraseTexts texts_;
    PhraseChain chain_;
    int position_ = 0;
};

TEST_F(HiraganaRunReaderTest, RunOfTwentyFiveCharactersBecomesOnePhrase) {
    add("の", 0);  // a phrase of a word with kana is no part of a run
    for (int i = 0; i < 23; ++i) add("ゑ", kPhraseOneKana);
    add("ぢゃ", kPhraseKanaOther, kEndFullStop, 1);
    rereader_->reread(&chain_, &texts_, nullptr);
    const std::vector<const PhraseReading*> r = records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]->type, 0);
    EXPECT_EQ(r[1]->type, kPhraseReread);
    EXPECT_EQ(r[1]->length, 25);
    EXPECT_EQ(r[1]->morae, 24);
    EXPECT_EQ(r[1]->endKind, kEndFullStop);  // the end kind of the last phrase replaced
    EXPECT_EQ(r[1]->units[0].position, 1);   // the run's first character
    EXPECT_EQ(pool_->used(), 2);
}

TEST_F(HiraganaRunReaderTest, RunOfTwentySixCharactersKeepsItsFirstPhrase) {
    for (int i = 0; i < 24; ++i) add("ゑ", kPhraseOneKana);
    add("ぢゃ", kPhraseKanaOther, kEndFullStop, 1);
    rereader_->reread(&chain_, &texts_, nullptr);
    const std::vector<const PhraseReading*> r = records();
    ASSERT_EQ(r.size(), 2u);
    // The first phrase is no start of a run any more; the rest is one.
    EXPECT_EQ(r[0]->type, kPhrasePlain);
    EXPECT_EQ(r[0]->featuresA[0], 2);
    EXPECT_EQ(r[0]->length, 1);
    EXPECT_EQ(r[1]->type, kPhraseReread);
    EXPECT_EQ(r[1]->length, 25);
    EXPECT_EQ(r[1]->endKind, kEndFullStop);
}

TEST_F(HiraganaRunReaderTest, RunEndsAtAPhraseThatDoesNotRunOn) {
    add("ゑ", kPhraseOneKana);
    add("ゑ", kPhraseOneKana, kEndComma);
    add("ゑ", kPhraseOneKana);
    add("ゑ", kPhraseOneKana, kEndFullStop);
    rereader_->reread(&chain_, &texts_, nullptr);
    const std::vector<const PhraseReading*> r = records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]->length, 2);
    EXPECT_EQ(r[0]->endKind, kEndComma);
    EXPECT_EQ(r[1]->length, 2);
    EXPECT_EQ(r[1]->endKind, kEndFullStop);
    EXPECT_EQ(chain_.last, r[1]->slot);
}

// The phrase read from a run ending at a comma is read as one at a comma,
// and the phrase before the run keeps its own comma.
TEST_F(HiraganaRunReaderTest, EndMarksBeforeAndAtTheRunStay) {
    add("の", 0, kEndComma);
    add("ゑ", kPhraseOneKana);
    add("ゑ", kPhraseOneKana, kEndComma);
    add("ゑ", kPhraseOneKana, kEndQuestion);
    rereader_->reread(&chain_, &texts_, nullptr);
    const std::vector<const PhraseReading*> r = records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0]->endKind, kEndComma);
    EXPECT_EQ(r[1]->type, kPhraseReread);
    EXPECT_EQ(r[1]->length, 2);
    EXPECT_EQ(r[1]->endKind, kEndComma);
    EXPECT_EQ(r[2]->type, kPhraseReread);
    EXPECT_EQ(r[2]->endKind, kEndQuestion);
}

TEST_F(HiraganaRunReaderTest, FailedReadingKeepsThePhrases) {
    add("ゑ", kPhraseOneKana);
    add("ゑ", kPhraseOneKana);
    // A katakana character cannot be read as part of the word.
    PhraseChar katakana{test::ch("ア"), kClassKatakana, 9, 0};
    texts_.set(chain_.last, &katakana, 1);
    rereader_->reread(&chain_, &texts_, nullptr);
    const std::vector<const PhraseReading*> r = records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]->type, kPhraseOneKana);
    EXPECT_EQ(r[0]->featuresA[0], 0x77);
    EXPECT_EQ(pool_->used(), 2);
}

}  // namespace
}  // namespace dic
