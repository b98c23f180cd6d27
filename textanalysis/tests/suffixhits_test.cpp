// The hits kept by the rest of a piece: found again only for the same rest,
// wherever it stands, and placed at their new positions by the lattice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textanalysis/sentencebuffer.h"
#include "textanalysis/suffixhits.h"
#include "latticedump.h"
#include "latticefixture.h"
#include "textfixture.h"

namespace dic {
namespace {

class SuffixHitsTest : public ::testing::Test {
protected:
    void readPiece(const char* utf8) {
        text_ = test::sjis(utf8);
        sentence_.setText(reinterpret_cast<const uint8_t*>(text_.data()), text_.size());
        ASSERT_GE(sentence_.cutNextPiece(), 0);
        hits_.readPiece(sentence_);
    }

    static std::vector<MorphCandidate> someHits(int n, uint8_t wordClass) {
        std::vector<MorphCandidate> out(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            out[static_cast<size_t>(k)].wordClass = wordClass;
            out[static_cast<size_t>(k)].surfaceLength = static_cast<uint8_t>(k + 1);
        }
        return out;
    }

    std::string text_;
    SentenceBuffer sentence_;
    SuffixHits hits_;
};

TEST_F(SuffixHitsTest, FoundOnlyForTheSameRest) {
    struct Case {
        const char* kept;
        int keptAt;
        const char* later;
        int laterAt;
        bool found;
    };
    const Case cases[] = {
        {"東京へ行く", 2, "大阪へ行く", 2, true},  // differs only before the rest
        {"東京へ行く", 2, "へ行く", 0, true},      // the rest at another position
        {"東京へ行く", 2, "東京の東京へ行く", 5, true},
        {"東京へ行く", 2, "東京へ行け", 2, false},    // differs within the rest
        {"東京へ行く", 2, "東京へ行くよ", 2, false},  // the piece goes on
        {"東京へ行く", 2, "東京へ行", 2, false},      // the piece ends sooner
        {"東京へ行く", 2, "東京へ行く", 1, false},
        {"東京へ行く", 2, "東京へ行く", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kept) + " -> " + c.later);
        hits_.use(SuffixHits::Key{});
        readPiece(c.kept);
        const std::vector<MorphCandidate> kept = someHits(3, 42);
        hits_.keep(c.keptAt, kept.data(), 3);
        readPiece(c.later);
        int count = -1;
        const MorphCandidate* found = hits_.find(c.laterAt, &count);
        ASSERT_EQ(found != nullptr, c.found);
        if (!c.found) continue;
        ASSERT_EQ(count, 3);
        for (int k = 0; k < count; ++k) {
            EXPECT_EQ(found[k].wordClass, 42);
            EXPECT_EQ(found[k].surfaceLength, k + 1);
        }
    }
}

TEST_F(SuffixHitsTest, NoHitsAreKeptToo) {
    readPiece("東京へ行く");
    hits_.use(SuffixHits::Key{});
    hits_.keep(1, nullptr, 0);
    int count = -1;
    EXPECT_NE(hits_.find(1, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(SuffixHitsTest, AnotherKeyForgetsTheKeptHits) {
    SuffixHits::Key key;
    hits_.use(key);
    readPiece("東京へ行く");
    const std::vector<MorphCandidate> kept = someHits(2, 7);
    hits_.keep(0, kept.data(), 2);
    int count = 0;
    EXPECT_NE(hits_.find(0, &count), nullptr);
    hits_.use(key);
    EXPECT_NE(hits_.find(0, &count), nullptr);
    key.spellOut = true;
    hits_.use(key);
    EXPECT_EQ(hits_.find(0, &count), nullptr);
    key = SuffixHits::Key{};
    key.pieceSerial = sentence_.pieceSerial();
    hits_.use(key);
    EXPECT_EQ(hits_.find(0, &count), nullptr);
}

TEST_F(SuffixHitsTest, FullStoresStartAgainAndKeepTheLatest) {
    hits_.use(SuffixHits::Key{});
    std::string texts[2];
    for (int k = 0; k < 60; ++k) {
        texts[0] += "あ";
        texts[1] += "い";
    }
    const std::vector<MorphCandidate> kept = someHits(20, 9);
    // Pieces of 60 characters and 20 hits a rest: both stores run full.
    const int keeps = static_cast<int>(SuffixHits::kCodeCapacity / 60 + SuffixHits::kHitCapacity / 20) + 2;
    for (int k = 0; k < keeps; ++k) {
        readPiece(texts[k % 2].c_str());
        hits_.keep(k % 60, kept.data(), 20);
        int count = 0;
        const MorphCandidate* found = hits_.find(k % 60, &count);
        ASSERT_NE(found, nullptr) << k;
        EXPECT_EQ(count, 20);
        EXPECT_EQ(found[19].surfaceLength, 20);
    }
    // The piece read again finds what was kept for it since the last start.
    readPiece(texts[(keeps - 1) % 2].c_str());
    int count = 0;
    EXPECT_NE(hits_.find((keeps - 1) % 60, &count), nullptr);
}

// Small lexicon: the rests of a later piece find the hits of an earlier one.
class SuffixLatticeTest : public test::LatticeFixture {
protected:
    SuffixLatticeTest() {
        source_.main.push_back(test::word("東京", "トーキョー", 0, 0));
        source_.main.push_back(test::word("京都", "キョート", 1, 0));
        source_.lexiconB.push_back(test::word("川", "カワ", 2, 0));
    }

    // Builds the first piece of a text of its own with every position marked.
    void buildEverywhere(const char* utf8) {
        sentence_.reset();
        text_ = test::sjis(utf8);
        sentence_.setText(reinterpret_cast<const uint8_t*>(text_.data()), text_.size());
        ASSERT_GE(sentence_.cutNextPiece(), 0);
        for (int p = 0; p < sentence_.pieceLength(); ++p) lattice_.setStartMark(p, kMarkWordEnds);
        lattice_.setStartMark(0, kMarkPassStart);
        ASSERT_EQ(lattice_.build(), 0);
    }

    // The lattice, each candidate marked where its place fields are not
    // those of its start (the text's consumed count moves them on between texts).
    std::string described() const {
        std::string out = test::describeLattice(sentence_, lattice_);
        for (int i = 0; i < lattice_.count(); ++i) {
            const MorphCandidate& c = lattice_.candidate(i);
            if (c.positionValue != sentence_.secondPositionAt(c.start) ||
                c.textPosition != sentence_.textPositionAt(c.start)) {
                out += "misplaced " + std::to_string(i) + "\n";
            }
        }
        return out;
    }

    lex::LexiconSource source_;
};

TEST_F(SuffixLatticeTest, KeptRestsAreReadAtTheirNewPositions) {
    struct Case {
        const char* earlier;
        const char* later;
    };
    const Case cases[] = {
        {"東京都の川", "大阪の東京都の川"},
        {"大阪の東京都の川", "東京都の川"},
        {"ab東京川", "東京川"},
        {"東京川", "xyz東京川"},
        {"京都の川", "東京都の川"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.earlier) + " -> " + c.later);
        // New tables: nothing kept.
        useLexicon(source_);
        buildEverywhere(c.later);
        const std::string cold = described();
        useLexicon(source_);
        buildEverywhere(c.earlier);
        buildEverywhere(c.later);
        EXPECT_EQ(described(), cold);
        EXPECT_NE(cold.find("class 0 kind"), std::string::npos);  // a lexicon hit at least
    }
}

}  // namespace
}  // namespace dic
