// Candidate sets as the analyser builds them, without their words and with
// the ending searches kept over a piece: once their words are written, the
// same candidates as sets built whole, one at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "textanalysis/analysistables.h"
#include "textanalysis/connectionrules.h"
#include "textanalysis/morphlattice.h"
#include "textanalysis/phrasebuilder.h"
#include "textanalysis/sentencebuffer.h"
#include "textfixture.h"

namespace dic {
namespace {

// Every field a reader of a candidate may look at, as text.
std::string fieldsOf(const PhraseCandidate& c) {
    std::string out = std::to_string(c.start) + "+" + std::to_string(c.length) + " cost " + std::to_string(c.cost) +
                      " type " + std::to_string(c.type) + " morae " + std::to_string(c.readingLength) + " kana " +
                      std::to_string(c.hiraganaCount) + " value " + std::to_string(c.positionValue);
    for (int i = 0; i < c.wordCount; ++i) {
        const CandidateWord& w = c.words[i];
        out += " | w" + std::to_string(w.start) + "/" + std::to_string(w.surfaceLength) + " c" +
               std::to_string(w.wordClass) + " f" + std::to_string(w.flags) + " a" + std::to_string(w.accent) + " t" +
               std::to_string(w.textPosition) + " r" + std::to_string(w.readingLength) + ":";
        for (uint8_t code : w.reading) out += " " + std::to_string(code);
    }
    for (int i = 0; i < c.endingCount; ++i) {
        const CandidateEnding& e = c.endings[i];
        out += " | e" + std::to_string(e.number) + "@" + std::to_string(e.recordOffset) + " " +
               std::to_string(e.length) + " " + std::to_string(e.lastPosition) + " t" + std::to_string(e.textPosition);
    }
    return out;
}

// The stages up to the candidates over the compiled-in tables, with two
// builders on one ending search.
class PhraseSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(registerBuiltinLexicon());
        ASSERT_TRUE(registerBuiltinAnalysisTables());
        s_ = std::make_unique<Stages>();
    }

    struct Stages {
        SentenceBuffer sentence;
        OverflowReadings overflow;
        LatticeBuilder lookups{sentence, overflow, builtinLexicon()};
        EndingSearch search{sentence, builtinEndings(), builtinLexicon()};
        MorphLattice lattice{sentence, lookups, search, overflow, builtinUnits()};
        ConnectionRules rules{builtinLexicon()};
        PhraseBuilder first{sentence, builtinLexicon(), builtinEndings(), search};
        PhraseBuilder second{sentence, builtinLexicon(), builtinEndings(), search};
        std::string text;
    };

    // Cuts the first piece of `utf8` and builds its lattice; the positions
    // words start from.
    std::vector<int> startPiece(std::string_view utf8) {
        s_->text = test::sjis(utf8);
        s_->sentence.setText(reinterpret_cast<const uint8_t*>(s_->text.data()), s_->text.size());
        EXPECT_GE(s_->sentence.cutNextPiece(), 0);
        s_->overflow.clear();
        for (int i = 0; i < MorphLattice::kPositions; ++i) s_->lattice.setStartMark(i, kMarkNone);
        s_->lattice.setStartMark(0, kMarkPassStart);
        EXPECT_EQ(s_->lattice.build(), 0);
        s_->rules.index(s_->lattice.view());
        std::vector<int> starts;
        for (int i = 0; i < s_->lattice.count(); ++i) {
            const int start = s_->lattice.candidate(i).start;
            if (std::find(starts.begin(), starts.end(), start) == starts.end()) starts.push_back(start);
        }
        return starts;
    }

    // The candidates of `builder` from `start`, each as fieldsOf(); with
    // `deferred` built without words, which are written afterwards.
    std::vector<std::string> setFrom(PhraseBuilder& builder, int start, bool deferred) {
        s_->rules.searchIndexed(start, s_->lattice.view(), &s_->sentence);
        std::vector<PhraseCandidate> set(kPhraseCandidateSlots);
        std::vector<WordSource> sources(kPhraseCandidateSlots);
        const int count = builder.build(s_->rules, s_->lattice.view(), set.data(), deferred ? sources.data() : nullptr);
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) {
            if (deferred) {
                WordSource& source = sources[static_cast<size_t>(i)];
                EXPECT_TRUE(source.pending);
                builder.writeWords(s_->lattice.view(), source, set[static_cast<size_t>(i)]);
                EXPECT_FALSE(source.pending);
                expectWordsOfLattice(set[static_cast<size_t>(i)], source);
            }
            out.push_back(fieldsOf(set[static_cast<size_t>(i)]));
        }
        return out;
    }

    // The words are those of their lattice candidates, one after the other,
    // and the endings follow them.
    void expectWordsOfLattice(const PhraseCandidate& c, const WordSource& source) const {
        SCOPED_TRACE(fieldsOf(c));
        int length = 0;
        for (int i = 0; i < c.wordCount; ++i) {
            const CandidateWord& w = c.words[i];
            const MorphCandidate& m = s_->lattice.candidate(source.candidates[i]);
            EXPECT_EQ(w.start, c.start + length);
            EXPECT_EQ(w.start, m.start);
            EXPECT_EQ(w.surfaceLength, m.surfaceLength);
            EXPECT_EQ(w.readingLength, m.readingLength);
            EXPECT_EQ(w.accent, m.accent);
            EXPECT_EQ(w.textPosition, m.textPosition);
            EXPECT_EQ(w.wordClass, replacementClass(builtinLexicon(), m.wordClass));
            EXPECT_TRUE(std::equal(std::begin(w.reading), std::end(w.reading), std::begin(m.reading)));
            length += w.surfaceLength;
        }
        for (int e = 0; e < c.endingCount; ++e) {
            length += c.endings[e].length;
            EXPECT_EQ(c.endings[e].lastPosition, c.start + length - 1);
        }
        EXPECT_EQ(c.length, length);
    }

    std::unique_ptr<Stages> s_;
};

// Inflected verbs and adjectives (chains of endings), nouns with particles,
// one-kana words, numbers and long kana words; the forms of 書く put words of
// one class before different kana at the same place.
const char* const kTexts[] = {
    "書かない",
    "書きます",
    "書けば",
    "書こう",
    "書いていませんでした",
    "高かったのですが安くなりました",
    "私は学校へ行きます",
    "二千三百四十五円を払った",
    "コンピューターを使ってみる",
    "あいうえおかきくけこ",
};

TEST_F(PhraseSetTest, DeferredWordsAreThoseOfAWholeBuild) {
    for (const char* text : kTexts) {
        SCOPED_TRACE(text);
        for (int start : startPiece(text)) {
            SCOPED_TRACE(start);
            const std::vector<std::string> whole = setFrom(s_->first, start, false);
            EXPECT_EQ(setFrom(s_->second, start, true), whole);
        }
    }
}

TEST_F(PhraseSetTest, SearchesKeptOverAPieceGiveTheSetsOfSingleBuilds) {
    // Two texts one after the other: what the first piece kept must not leak
    // into the second, whose characters differ at the same places.
    for (const char* text : kTexts) {
        SCOPED_TRACE(text);
        const std::vector<int> starts = startPiece(text);
        s_->first.keepSearchesForPiece();
        for (int round = 0; round < 2; ++round) {
            for (int start : starts) {
                SCOPED_TRACE(start);
                EXPECT_EQ(setFrom(s_->first, start, true), setFrom(s_->second, start, false));
            }
        }
    }
}

TEST_F(PhraseSetTest, SearchesAreKeptForOneBuildUnlessAskedForThePiece) {
    // `second` goes from text to text as a fresh builder would.
    for (const char* text : kTexts) {
        SCOPED_TRACE(text);
        for (int start : startPiece(text)) {
            SCOPED_TRACE(start);
            PhraseBuilder fresh(s_->sentence, builtinLexicon(), builtinEndings(), s_->search);
            EXPECT_EQ(setFrom(s_->second, start, false), setFrom(fresh, start, false));
        }
    }
}

TEST_F(PhraseSetTest, FarthestBuildsKeepEveryCandidateAtTheFarthestEnds) {
    // The candidates left out end before the farthest ends; those kept are
    // the whole build's, in its order.
    for (const char* text : kTexts) {
        SCOPED_TRACE(text);
        for (int start : startPiece(text)) {
            for (int farthest : {1, 2, 3}) {
                SCOPED_TRACE(std::to_string(start) + " farthest " + std::to_string(farthest));
                s_->rules.searchIndexed(start, s_->lattice.view(), &s_->sentence);
                std::vector<PhraseCandidate> whole(kPhraseCandidateSlots);
                std::vector<PhraseCandidate> kept(kPhraseCandidateSlots);
                const int all = s_->first.build(s_->rules, s_->lattice.view(), whole.data());
                const int some = s_->second.build(s_->rules, s_->lattice.view(), kept.data(), nullptr, farthest);
                if (all == 0) {
                    EXPECT_EQ(some, 0);
                    continue;
                }
                std::vector<int> ends;
                for (int i = 0; i < all; ++i) ends.push_back(whole[static_cast<size_t>(i)].end());
                std::sort(ends.begin(), ends.end(), std::greater<>());
                ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
                const int least = ends[static_cast<size_t>(std::min<int>(farthest, static_cast<int>(ends.size())) - 1)];
                int k = 0;
                for (int i = 0; i < all; ++i) {
                    const PhraseCandidate& c = whole[static_cast<size_t>(i)];
                    const bool same = k < some && fieldsOf(kept[static_cast<size_t>(k)]) == fieldsOf(c);
                    if (c.end() >= least) {
                        EXPECT_TRUE(same) << fieldsOf(c);
                    }
                    if (same) ++k;
                }
                EXPECT_EQ(k, some);
            }
        }
    }
}

}  // namespace
}  // namespace dic
