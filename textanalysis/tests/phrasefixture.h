// Test harness of the phrase stages: a piece through the lattice, the path
// search and the phrase builder, the chosen candidate read into records,
// and both shown as text.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "textanalysis/analysistables.h"
#include "textanalysis/connectionrules.h"
#include "textanalysis/gen/endingpacker.h"
#include "textanalysis/gen/lexdata.h"
#include "textanalysis/morphlattice.h"
#include "textanalysis/phrasebuilder.h"
#include "textanalysis/phrasereader.h"
#include "textanalysis/sentencebuffer.h"
#include "latticedump.h"
#include "textfixture.h"

namespace dic::test {

// The mora codes of a kana string written in the romaji of the module's
// table, enough for the tests: "ka ka na i".
inline std::string codesOf(const uint8_t* codes, int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out += (k ? " " : "") + std::to_string(codes[k]);
    return out;
}

inline std::string codesOf(const std::vector<uint8_t>& codes) {
    return codesOf(codes.data(), static_cast<int>(codes.size()));
}

// A record as "morae codes | units m/a ... | segments m/a ... | end k".
inline std::string describeReading(const PhraseReading& r) {
    std::string out = std::to_string(r.morae) + ": " + codesOf(r.codes, r.morae) + " | units";
    for (int k = 0; k < r.unitCount; ++k) {
        out += " " + std::to_string(r.units[k].morae) + "/" + std::to_string(r.units[k].accent);
    }
    out += " | segments";
    for (int k = 0; k < r.segmentCount; ++k) {
        out += " " + std::to_string(r.segments[k].morae) + "/" + std::to_string(r.segments[k].accent);
    }
    out += " | end " + std::to_string(r.endKind);
    return out;
}

// The analysis stages over one set of tables.
class PhrasePipeline {
public:
    PhrasePipeline(const LexiconTables& lexicon, const EndingTables& endings, const UnitTable& units)
        : lookups_(sentence_, overflow_, lexicon),
          search_(sentence_, endings, lexicon), lattice_(sentence_, lookups_, search_, overflow_, units),
          rules_(lexicon), builder_(sentence_, lexicon, endings, search_),
          reader_(sentence_, lexicon, endings, overflow_, pool_), candidates_(kPhraseCandidateSlots) {}

    // Cuts the first piece of `utf8`, builds its lattice and paths from 0
    // and the candidates; their count.
    int build(std::string_view utf8) {
        text_ = sjis(utf8);
        sentence_.setText(reinterpret_cast<const uint8_t*>(text_.data()), text_.size());
        EXPECT_GE(sentence_.cutNextPiece(), 0);
        overflow_.clear();
        lattice_.setStartMark(0, kMarkPassStart);
        EXPECT_EQ(lattice_.build(), 0);
        rules_.search(0, lattice_.view(), &sentence_);
        count_ = builder_.build(rules_, lattice_.view(), candidates_.data());
        return count_;
    }

    // The longest candidate, then the cheapest, then the one with fewer endings.
    const PhraseCandidate* longest() const {
        const PhraseCandidate* best = nullptr;
        for (int i = 0; i < count_; ++i) {
            const PhraseCandidate& c = candidates_[static_cast<size_t>(i)];
            if (best == nullptr || c.length > best->length ||
                (c.length == best->length &&
                 (c.cost < best->cost || (c.cost == best->cost && c.endingCount < best->endingCount)))) {
                best = &c;
            }
        }
        return best;
    }

    // A candidate as "surface|surface+ending+ending cost c type t".
    std::string describe(const PhraseCandidate& c) const {
        std::string out;
        for (int w = 0; w < c.wordCount; ++w) {
            std::vector<SjisChar> s;
            for (int k = 0; k < c.words[w].surfaceLength; ++k) s.push_back(sentence_.charAt(c.words[w].start + k));
            out += (w ? "|" : "") + (s.empty() ? std::string("^") : lex::sjisToUtf8(s));
        }
        for (int e = 0; e < c.endingCount; ++e) {
            const CandidateEnding& end = c.endings[e];
            std::vector<SjisChar> s;
            for (int k = 0; k < end.length; ++k) s.push_back(sentence_.charAt(end.lastPosition - end.length + 1 + k));
            out += "+" + lex::sjisToUtf8(s);
        }
        return out + " cost " + std::to_string(c.cost) + " type " + std::to_string(c.type);
    }

    std::vector<std::string> describeAll() const {
        std::vector<std::string> out;
        for (int i = 0; i < count_; ++i) out.push_back(describe(candidates_[static_cast<size_t>(i)]));
        return out;
    }

    std::string trace() const {
        std::string out = describeLattice(sentence_, lattice_);
        for (const std::string& line : describeAll()) out += line + "\n";
        return out;
    }

    // Reads `c` as the piece's last candidate; the records made, in order.
    int read(const PhraseCandidate& c, std::vector<const PhraseReading*>* records, SplitPointRule split = nullptr,
             int selector = 0) {
        PhraseEnd end;
        end.reachesEnd = c.end() >= sentence_.pieceLength();
        end.mark = sentence_.sentenceMark()[0];
        PhraseRun run;
        const int rc = reader_.makePhrases(c, end, split, &selector, &run, &counters_);
        records->clear();
        for (int s = run.first; s != kNoPhrase; s = pool_.at(s).next) records->push_back(&pool_.at(s));
        return rc;
    }

    SentenceBuffer& sentence() { return sentence_; }
    PhraseBuilder& builder() { return builder_; }
    PhraseReader& reader() { return reader_; }
    PhraseReadingPool& pool() { return pool_; }
    OverflowReadings& overflow() { return overflow_; }
    const PhraseCounters& counters() const { return counters_; }
    int count() const { return count_; }
    const PhraseCandidate& candidate(int i) const { return candidates_[static_cast<size_t>(i)]; }

private:
    std::string text_;
    SentenceBuffer sentence_;
    OverflowReadings overflow_;
    LatticeBuilder lookups_;
    EndingSearch search_;
    MorphLattice lattice_;
    ConnectionRules rules_;
    PhraseBuilder builder_;
    PhraseReadingPool pool_;
    PhraseReader reader_;
    std::vector<PhraseCandidate> candidates_;
    PhraseCounters counters_;
    int count_ = 0;
};

}  // namespace dic::test

namespace dic::test {

// Ending tables packed from a few entries, with their mask, accent-code and
// phrase rows given as bytes.
struct FixtureEndings {
    std::vector<uint8_t> table[2];
    std::vector<uint8_t> masks;  // rows of kMaskBytes
    std::vector<uint8_t> accent;
    std::vector<uint8_t> phrase;
    EndingTables tables;

    // A mask row from word feature bytes B0..B2 and ending numbers.
    void addMask(std::array<uint8_t, 3> word, std::initializer_list<int> after) {
        std::array<uint8_t, kMaskBytes> m{};
        m[0] = word[0];
        m[1] = word[1];
        m[2] = word[2];
        for (int n : after) m[static_cast<size_t>((n - 1) / 8)] |= static_cast<uint8_t>(0x80 >> ((n - 1) % 8));
        masks.insert(masks.end(), m.begin(), m.end());
    }

    static gen::EndingEntry entry(std::string_view key, std::string_view pron, int number, int mask, int code, int row,
                                  bool close) {
        gen::EndingEntry e;
        e.key = chars(key);
        e.reading = morae(pron);
        e.number = static_cast<uint8_t>(number);
        e.compatibilityMask = static_cast<uint8_t>(mask);
        e.accentCode = static_cast<uint8_t>(code);
        e.phraseRow = static_cast<uint8_t>(row);
        e.mayClose = close;
        return e;
    }

    void pack(const std::vector<gen::EndingEntry>& first, const std::vector<gen::EndingEntry>& second = {}) {
        std::string error;
        table[0] = gen::packEndingTable(first, &error);
        ASSERT_FALSE(table[0].empty()) << error;
        if (!second.empty()) {
            table[1] = gen::packEndingTable(second, &error);
            ASSERT_FALSE(table[1].empty()) << error;
        }
        for (int t = 0; t < 2; ++t) {
            tables.table[t] = table[t].empty() ? nullptr : table[t].data();
            tables.size[t] = table[t].size();
        }
        tables.compatibilityMasks = masks.data();
        tables.compatibilityCount = static_cast<int>(masks.size() / kMaskBytes);
        tables.accentCodes = accent.data();
        tables.accentCount = static_cast<int>(accent.size() / kAccentCodeBytes);
        tables.phraseRows = phrase.data();
        tables.phraseCount = static_cast<int>(phrase.size() / kPhraseRowBytes);
    }
};

// A pipeline over the compiled-in lexicon, endings and units.
class BuiltinPipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(registerBuiltinLexicon());
        ASSERT_TRUE(registerBuiltinAnalysisTables());
        pipeline_ = std::make_unique<PhrasePipeline>(builtinLexicon(), builtinEndings(), builtinUnits());
    }

    std::unique_ptr<PhrasePipeline> pipeline_;
};

}  // namespace dic::test
