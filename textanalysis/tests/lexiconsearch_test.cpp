// The lexicon lookups of the lattice builder on small packed fixtures:
// page boundaries and walks, folding, the small-kana rule, unlisted kanji,
// table D references, tables E and Latin words, overflow readings and the
// full candidate array.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "textanalysis/latticebuilder.h"
#include "textanalysis/sentencebuffer.h"
#include "textanalysis/tests/textfixture.h"

namespace dic {
namespace {

using test::ch;
using test::chars;
using test::FixtureTables;
using test::sjis;
using test::word;

// Kanji in Shift-JIS order from 亜 on, for filler words.
std::vector<std::string> kanjiRun(size_t count, size_t skip = 0) {
    std::vector<std::string> out;
    const JisTables& t = jisTables();
    // Walks the Shift-JIS codes upwards, so the result is already in the order of the packed keys.
    // It may be shorter than count if the range ends first.
    for (unsigned code = 0x889F; out.size() < count && code < 0x9872; ++code) {
        // The table has 256 cells for each lead byte, starting at 0x81. For 0x889F the cell is
        // (0x88 - 0x81) * 256 + 0x9F = 1951.
        const uint16_t u = t.tableA[((code >> 8) - 0x81) * 256 + (code & 0xFF)];
        // Cells that hold no kanji, such as those at trail bytes that no character uses, are
        // passed over before skip is looked at, so skip and count both number real kanji.
        if (u < 0x4E00) continue;
        if (skip > 0) {
            --skip;
            continue;
        }
        std::string utf8;
        // Three UTF-8 bytes are enough, since the table holds 16-bit values and those below 0x4E00
        // are already gone. 亜, U+4E9C, becomes E4 BA 9C.
        utf8 += static_cast<char>(0xE0 | (u >> 12));
        utf8 += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (u & 0x3F));
        out.push_back(utf8);
    }
    return out;
}

// One piece of text in a sentence buffer, and a builder over it.
class Lookup {
public:
    // Only the first piece of the text is cut, so everything a test wants looked up must come
    // before the first piece boundary. Positions given to the searches count from the start of
    // that piece.
    Lookup(const LexiconTables& tables, const std::string& utf8) : text_(sjis(utf8)) {
        buffer_.setText(reinterpret_cast<const uint8_t*>(text_.data()), text_.size());
        buffer_.cutNextPiece();
        builder_ = std::make_unique<LatticeBuilder>(buffer_, overflow_, tables);
    }
    LatticeBuilder& builder() { return *builder_; }
    OverflowReadings& overflow() { return overflow_; }
    const MorphCandidate& at(int i) const { return builder_->candidate(i); }
    // Reads slots 0 to hits - 1, so it fits only a search that wrote from slot 0. Where the search
    // call is itself the argument, it has run before the slots are read.
    std::vector<int> lengths(int hits) const {
        std::vector<int> out;
        for (int i = 0; i < hits; ++i) out.push_back(at(i).surfaceLength);
        return out;
    }

private:
    // The members are destroyed in reverse order, so the builder goes before the buffer and the
    // overflow table it was constructed on.
    std::string text_;
    SentenceBuffer buffer_;
    OverflowReadings overflow_;
    std::unique_ptr<LatticeBuilder> builder_;
};

class DicLexiconPagesTest : public ::testing::Test {
protected:
    // The tables are packed once for the suite and shared by its tests, which must therefore leave
    // them unchanged. The words are 150 of お and a kanji, か alone, and 300 of かき and a kanji,
    // enough for a run that spreads over two pages.
    static void SetUpTestSuite() {
        lex::LexiconSource source;
        for (const std::string& k : kanjiRun(150)) source.main.push_back(word("お" + k, "オカ"));
        source.main.push_back(word("か", "カ"));
        // Skipping 200 kanji makes this run start after the 150 used above, so no kanji serves in
        // both sets of words.
        run_ = kanjiRun(300, 200);
        for (const std::string& k : run_) source.main.push_back(word("かき" + k, "カキカ"));
        // The suite owns the raw pointer from here on; TearDownTestSuite deletes it.
        fixture_ = FixtureTables::pack(source).release();
    }
    static void TearDownTestSuite() { delete fixture_; }

    static FixtureTables* fixture_;
    static std::vector<std::string> run_;
};

FixtureTables* DicLexiconPagesTest::fixture_ = nullptr;
std::vector<std::string> DicLexiconPagesTest::run_;

// An index entry holds the first two characters of the last word of its page. Page 0 takes the お
// words and か, and the かき run begins page 1 instead of filling up page 0, so entry 0 is か with 0
// and entry 1 is かき.
TEST_F(DicLexiconPagesTest, RunsStartAFreshPageAndOneCharacterPagesIndexZero) {
    const LexiconTables& t = fixture_->tables;
    ASSERT_EQ(fixture_->counts.mainPages, 3);
    EXPECT_EQ(t.mainIndexFirst(0), ch("か"));
    EXPECT_EQ(t.mainIndexSecond(0), 0);  // the page's last word has one character
    EXPECT_EQ(t.mainIndexFirst(1), ch("か"));
    EXPECT_EQ(t.mainIndexSecond(1), ch("き"));
    EXPECT_EQ(readBe16(t.mainPages[1]), ch("か"));
    // Three pages are in use, numbered 0 to 2, so entry 3 is the first unused one. Unused entries
    // hold 0xFFFF, which keeps the index ascending to its end.
    EXPECT_EQ(t.mainIndexFirst(3), 0xFFFF);
    EXPECT_EQ(t.mainIndexSecond(1023), 0xFFFF);
}

TEST_F(DicLexiconPagesTest, WordsOnEitherPageOfARunAndTheEarlierPageAreFound) {
    // The first and last words of the run lie at its two ends, on pages 1 and 2, and the middle
    // one lies between them. か is on page 0 in each case, so a search that stayed on the page of
    // the longer word would lose it.
    for (const std::string& k : {run_.front(), run_[run_.size() / 2], run_.back()}) {
        Lookup lookup(fixture_->tables, "かき" + k + "です");
        const int hits = lookup.builder().searchMainLexicon(0, 0, 0);
        // か from the page before, by the backward walk; the word from its page.
        std::vector<int> lengths = lookup.lengths(hits);
        // Sorted because the test asks which words are found, not in which order the two pages are
        // walked.
        std::sort(lengths.begin(), lengths.end());
        EXPECT_EQ(lengths, (std::vector<int>{1, 3})) << k;
        EXPECT_EQ(lookup.at(0).sourceKind, kSourceMain);
    }
}

// Covers the ends of the table: an input above every key, one with no match for its third
// character where only か remains, and the first word of page 0, which has no page before it.
TEST_F(DicLexiconPagesTest, InputAboveTheLastPageFindsNothing) {
    Lookup lookup(fixture_->tables, "んん");
    EXPECT_EQ(lookup.builder().searchMainLexicon(0, 0, 0), 0);
    Lookup last(fixture_->tables, "かきん");  // past the last word: the walk ends at once
    EXPECT_EQ(last.lengths(last.builder().searchMainLexicon(0, 0, 0)), (std::vector<int>{1}));
    Lookup first(fixture_->tables, "お" + kanjiRun(1)[0]);
    EXPECT_EQ(first.builder().searchMainLexicon(0, 0, 0), 1);
}

// The packer keeps the last page free: words on all 576 pages would leave
// an input above the last index pair (熙熙 after 熙 and 熙亜) on page 576,
// where the search ends without walking back to the last words.
TEST(DicLexiconLastPageTest, TheLastPageStaysFreeForTheTurnBack) {
    // The fillers share one reading and differ only in their keys, so word() runs once and the key
    // is replaced in each copy.
    const lex::WordEntry filler = word("亜亜", "カカカカカカカカカ");
    std::vector<lex::WordEntry> fillers;
    const std::vector<std::string> firsts = kanjiRun(800);
    const std::vector<std::string> seconds = kanjiRun(200);
    // Both lists ascend, so the nested loops give 800 * 200 = 160000 keys in ascending order, all
    // below 熙.
    for (const std::string& a : firsts) {
        for (const std::string& b : seconds) {
            lex::WordEntry e = filler;
            e.key = {ch(a), ch(b)};
            fillers.push_back(e);
        }
    }
    const std::vector<lex::WordEntry> last = {word("熙", "キ"), word("熙亜", "キア")};
    // The first n fillers followed by the two 熙 words. Whatever n is, those two stay the last
    // words of the lexicon, so they end up on its last used page.
    const auto source = [&](size_t n) {
        lex::LexiconSource s;
        s.main.assign(fillers.begin(), fillers.begin() + static_cast<long>(n));
        s.main.insert(s.main.end(), last.begin(), last.end());
        return s;
    };
    size_t low = 0;  // the most fillers that fit the word pages
    size_t high = fillers.size();
    ASSERT_GT(lex::mainPagesNeeded(source(high).main), kMainPages);
    // Halving with a fixed rule: source(low) fits the word pages and source(high) does not. The
    // first mid is 80000. It ends after at most 18 rounds with high == low + 1, so the two differ
    // by a single filler.
    while (low + 1 < high) {
        const size_t mid = low + (high - low) / 2;
        (lex::mainPagesNeeded(source(mid).main) <= lex::kMainWordPages ? low : high) = mid;
    }
    // One filler more takes one page more: low fills the pages up to the free one, and high would
    // need that one too.
    ASSERT_EQ(lex::mainPagesNeeded(source(low).main), kMainPages - 1);
    ASSERT_EQ(lex::mainPagesNeeded(source(high).main), kMainPages);

    const std::unique_ptr<FixtureTables> fixture = FixtureTables::pack(source(low));
    // 熙熙 is above 熙亜, the last index pair, so the search lands on the free page and has to walk
    // back to reach 熙, its only match.
    Lookup lookup(fixture->tables, "熙熙");
    EXPECT_EQ(lookup.lengths(lookup.builder().searchMainLexicon(0, 0, 0)), (std::vector<int>{1}));

    // The packer is called directly here, because the test needs its refusal and the text of its
    // error instead of a finished fixture.
    lex::LexiconSource full = source(high);
    full.features.push_back({0, {0x01, 0x00, 0x20, 0x02}});
    std::vector<uint8_t> image;
    lex::PackCounts counts;
    std::string error;
    EXPECT_FALSE(lex::packLexicon(full, &image, &counts, &error));
    EXPECT_NE(error.find("need 576 pages, more than 575 (the last of the 576 pages stays free"), std::string::npos)
        << error;
}

class DicLexiconSearchTest : public ::testing::Test {
protected:
    // After key and reading, word() takes the accent, the word class, info0 and info1, as the
    // tests read them back from the candidates. So 学校 has accent 0, class 0, info0 0x1F and info1
    // 0x02.
    static void SetUpTestSuite() {
        lex::LexiconSource s;
        // Several words exist for one test: 舊 is listed beside 旧家 so that 舊家 has a plain hit, and
        // 長話 has a reading of 12 morae, too long for the nine a candidate holds itself.
        s.main = {
            word("国語", "コクゴ", 0, 0, 0x4F), word("舊", "キュー", 1), word("旧家", "キューカ", 1),
            word("今", "イマ", 1, 4),           word("カ", "カ"),        word("あい", "アイ"),
            word("かう", "カウ", 0, 1),         word("国", "クニ", 2),   word("長話", "ナガバナシナガバナシナガ", 3)};
        // Variants on the left, standard forms on the right. 國 and 學 are in no key of the lexicons
        // here, so words written with them are found only by folding.
        s.fold = {{ch("國"), ch("国")}, {ch("舊"), ch("旧")}, {ch("學"), ch("学")}};
        s.lexiconB = {word("学校", "ガッコー", 0, 0, 0x1F, 0x02), word("学", "ガク", 1, 0, 0x07), word("木", "キ", 1)};
        // Thirteen entries that all match at the start of 字字字, three more than a search of lexicon
        // C keeps.
        s.lexiconC = {word("字", "ジ"),    word("字", "アザ"),   word("字", "ア"),     word("字", "アザナ"),
                      word("字", "ジジ"),  word("字字", "ジジ"), word("字字", "ア"),   word("字字", "イ"),
                      word("字字", "ウ"),  word("字字", "エ"),   word("字字字", "オ"), word("字字字", "カ"),
                      word("字字字", "キ")};
        s.tableE = {word("※", "コメ", 1, 2), word("〒", "ユービンバンゴーキゴー", 0, 2)};
        // us begins usa, so the Latin test can tell the longest match from a shorter one.
        s.latin = {word("usa", "ユーエスエー", 5, 0, 0, 0, true), word("us", "アス", 1, 0, 0, 0, true)};
        fixture_ = FixtureTables::pack(s).release();
    }
    static void TearDownTestSuite() { delete fixture_; }
    const LexiconTables& tables() const { return fixture_->tables; }

    static FixtureTables* fixture_;
};

FixtureTables* DicLexiconSearchTest::fixture_ = nullptr;

// The walk writes a hit when it reaches the end of a word, so 国 takes slot 0 and 国語 slot 1. The
// trailing だ begins no longer word and changes nothing.
TEST_F(DicLexiconSearchTest, EntriesBecomeCandidates) {
    Lookup lookup(tables(), "国語だ");
    ASSERT_EQ(lookup.builder().searchMainLexicon(0, 0, 0), 2);
    const MorphCandidate& c = lookup.at(1);  // the longer word ends deeper in the trie
    EXPECT_EQ(c.surfaceLength, 2);
    EXPECT_EQ(c.readingLength, 3);
    EXPECT_EQ(c.info0, 0x4F);
    EXPECT_EQ(c.reading[0], 4);    // コ
    EXPECT_EQ(c.reading[1], 2);    // ク
    EXPECT_EQ(c.reading[2], 164);  // ゴ
    EXPECT_EQ(c.start, 0);
    EXPECT_EQ(lookup.at(0).accent, 2);  // 国 クニ
}

// 國 begins no main word, so the plain walk finds nothing and the text is read again as 国語. 舊家
// already has 舊 as a hit, so 旧家 is not looked up although the folded text would match it.
TEST_F(DicLexiconSearchTest, FoldedRetryOnlyWhenNothingWasFound) {
    Lookup old(tables(), "國語");
    ASSERT_EQ(old.builder().searchMainLexicon(0, 0, 0), 2);
    EXPECT_EQ(old.lengths(2), (std::vector<int>{1, 2}));  // 国 and 国語, read under the standard form
    Lookup found(tables(), "舊家");
    EXPECT_EQ(found.lengths(found.builder().searchMainLexicon(0, 0, 0)), (std::vector<int>{1}));  // 舊 found: no retry
    EXPECT_EQ(foldCharacter(tables(), ch("國")), ch("国"));
    EXPECT_EQ(foldCharacter(tables(), ch("国")), ch("国"));
    EXPECT_EQ(foldCharacter(tables(), 0), 0);
    EXPECT_EQ(foldCharacter(tables(), 0xEA9E), 0xEA9E);  // above the last variant
}

// The retry under the standard forms looks at the characters the plain walk
// read, however deep it went, and at no others.
TEST(DicFoldedRetryTest, RetriesWhereTheWalkReadAVariant) {
    lex::LexiconSource source;
    // Neither word begins the other, so a plain walk that meets a variant ends with no hits at
    // all, which is the condition for the retry. For 国語學 the walk matches 国 and 語, fails at 學, and
    // the retry reads 国語学.
    source.main = {word("国語学", "コクゴガク"), word("語学", "ゴガク")};
    source.fold = {{ch("國"), ch("国")}, {ch("學"), ch("学")}};
    const std::unique_ptr<FixtureTables> fixture = FixtureTables::pack(source);
    const struct {
        const char* text;
        std::vector<int> lengths;
    } cases[] = {
        {"國語学", {3}},    // a variant first
        {"国語學", {3}},    // a variant the walk reads below the first two levels
        {"国語學校", {3}},  //
        {"語學", {2}},      // a variant second
        {"国字學", {}},     // the walk stops before the variant
        {"国語字", {}},     // nothing folds
    };
    for (const auto& c : cases) {
        Lookup lookup(fixture->tables, c.text);
        EXPECT_EQ(lookup.lengths(lookup.builder().searchMainLexicon(0, 0, 0)), c.lengths) << c.text;
    }
}

// Every variant of the compiled-in pairs folds to its standard form, and no
// other character changes.
TEST(DicFoldTest, BuiltinVariantsFoldAndNothingElseDoes) {
    ASSERT_TRUE(registerBuiltinLexicon());
    const LexiconTables& t = builtinLexicon();
    int total = 0;
    // Each fold group has two values, the second of which is its number of pairs. Their sum is the
    // length of the two pair arrays.
    for (int g = 0; g < kFoldGroups; ++g) total += t.foldGroups[g * 2 + 1];
    std::map<SjisChar, SjisChar> standards;
    // The arrays run in parallel with two big-endian bytes per character, so pair i stands at byte
    // i * 2 in both.
    for (int i = 0; i < total; ++i) standards[readBe16(t.foldVariants + i * 2)] = readBe16(t.foldStandards + i * 2);
    ASSERT_GT(standards.size(), 100u);
    // Goes through all 16-bit values, so a character folded by mistake shows up as well as a
    // variant that is missed.
    for (int c = 0; c <= 0xFFFF; ++c) {
        const auto it = standards.find(static_cast<SjisChar>(c));
        const SjisChar expected = it != standards.end() ? it->second : static_cast<SjisChar>(c);
        ASSERT_EQ(foldCharacter(t, static_cast<SjisChar>(c)), expected) << std::hex << c;
    }
}

// A word is dropped when a small vowel or small ya, yu, yo follows it, since that kana belongs to
// the sound before it. A small っ does not drop it. The long vowel mark drops カ but not 今.
TEST_F(DicLexiconSearchTest, SmallKanaAndLongVowelRules) {
    const struct {
        const char* text;
        int hits;
    } cases[] = {{"今ゃ", 0}, {"今ょ", 0}, {"今ァ", 0}, {"今っ", 1}, {"今ー", 1},
                 {"今", 1},   {"カー", 0}, {"カッ", 1}, {"カ", 1}};
    for (const auto& c : cases) {
        Lookup lookup(tables(), c.text);
        EXPECT_EQ(lookup.builder().searchMainLexicon(0, 0, 0), c.hits) << c.text;
    }
}

// あい is packed with info1 0 and comes out with 0x41 added. かう is just as short and also hiragana
// but has class 1, so its info1 stays 0.
TEST_F(DicLexiconSearchTest, ShortHiraganaWordsOfClass0GetBits0x41) {
    Lookup plain(tables(), "あい");
    ASSERT_EQ(plain.builder().searchMainLexicon(0, 0, 0), 1);
    EXPECT_EQ(plain.at(0).info1, 0x41);
    EXPECT_EQ(plain.at(0).hiraganaCount, 2);
    Lookup other(tables(), "かう");
    ASSERT_EQ(other.builder().searchMainLexicon(0, 0, 0), 1);
    EXPECT_EQ(other.at(0).info1, 0x00);  // class 1
    Lookup kanji(tables(), "国");
    ASSERT_EQ(kanji.builder().searchMainLexicon(0, 0, 0), 1);
    EXPECT_EQ(kanji.at(0).hiraganaCount, 0);
}

TEST_F(DicLexiconSearchTest, GivenReadingModeKeepsTheGivenWordOnly) {
    // GivenWord holds only a pointer to the characters, and the builder is handed the address of
    // the GivenWord, so both are declared before the lookup and outlive it.
    const std::vector<SjisChar> spelling = chars("国語");
    GivenWord given;
    given.spelling = spelling.data();
    given.length = 2;
    Lookup lookup(tables(), "国語");
    lookup.builder().setGivenWord(&given);
    // 国 matches the text too but is not the given word, so only 国語 is written.
    EXPECT_EQ(lookup.lengths(lookup.builder().searchMainLexicon(0, 0, 0)), (std::vector<int>{2}));
    EXPECT_EQ(lookup.builder().searchLexiconB(0, 0), 0);  // lexicon B only for one-character words
}

// Where lexicon B has no word at a kanji, the search still writes one candidate, of length 1 and
// without a reading, so that the character is not left uncovered. 校 gets it because 学校 only ends
// in 校.
TEST_F(DicLexiconSearchTest, LexiconBAndTheUnlistedKanji) {
    Lookup school(tables(), "学校へ");
    ASSERT_EQ(school.builder().searchLexiconB(0, 0), 2);
    EXPECT_EQ(school.lengths(2), (std::vector<int>{1, 2}));
    EXPECT_EQ(school.at(1).sourceKind, kSourceLexiconB);
    EXPECT_EQ(school.at(1).info1, 0x02);  // no 0x41 rule in lexicon B
    Lookup folded(tables(), "學");
    EXPECT_EQ(folded.builder().searchLexiconB(0, 0), 1);
    for (const char* text : {"校", "龠", "三"}) {
        Lookup none(tables(), text);
        ASSERT_EQ(none.builder().searchLexiconB(0, 0), 1) << text;
        const MorphCandidate& c = none.at(0);
        EXPECT_EQ(c.wordClass, 117);
        EXPECT_EQ(c.surfaceLength, 1);
        EXPECT_EQ(c.readingLength, 0);
        EXPECT_EQ(c.reading[0], kNoReading);
        EXPECT_EQ(c.sourceKind, kSourceUnlisted);
    }
    Lookup kana(tables(), "あ");
    EXPECT_EQ(kana.builder().searchLexiconB(0, 0), 0);  // only at kanji and numerals
    Lookup digit(tables(), "３");
    EXPECT_EQ(digit.builder().searchLexiconB(0, 0), 0);  // a digit is no unlisted kanji
}

// The five words of 字 come first and then the five of 字字. That makes ten, so the three of 字字字 are
// left out and result 9 still has two characters. These results are read with lexiconCResult, not
// from the candidate slots.
TEST_F(DicLexiconSearchTest, LexiconCKeepsTenResults) {
    Lookup lookup(tables(), "字字字");
    EXPECT_EQ(lookup.builder().searchLexiconC(0), 10);
    EXPECT_EQ(lookup.builder().lexiconCResult(0).characters, 1);
    EXPECT_EQ(lookup.builder().lexiconCResult(9).characters, 2);
}

ReadingHypothesis hypothesis(std::vector<uint8_t> codes, int characters, bool katakana = false) {
    ReadingHypothesis h;
    for (size_t i = 0; i < codes.size(); ++i) h.codes[i] = codes[i];
    h.length = static_cast<int>(codes.size());
    h.characters = characters;
    h.beganWithKatakana = katakana;
    return h;
}

// The codes spell ガッコー, the reading of 学校, and lead through table D to that entry. The surface
// length is that of the hypothesis, 3 for がっ校, and not the 2 of 学校.
TEST_F(DicLexiconSearchTest, TableDReferencesLexiconBEntries) {
    Lookup lookup(tables(), "がっ校");
    ASSERT_EQ(lookup.builder().searchTableD(hypothesis({160, 253, 4, 244}, 3), 0, 0), 1);
    const MorphCandidate& c = lookup.at(0);
    EXPECT_EQ(c.sourceKind, kSourceTableD);
    EXPECT_EQ(c.surfaceLength, 3);
    EXPECT_EQ(c.hiraganaCount, 2);
    // The entry has 0x1F: without 0x18 that is 0x07, and with 0x80 it is 0x87.
    EXPECT_EQ(c.info0, 0x87);  // 0x18 cleared, 0x80 set
    // The entry's 0x02 with the bits 0x41 added.
    EXPECT_EQ(c.info1, 0x43);
    // A hypothesis that began with katakana leaves info0 as the entry has it.
    ASSERT_EQ(lookup.builder().searchTableD(hypothesis({160, 253, 4, 244}, 3, true), 0, 0), 1);
    EXPECT_EQ(lookup.at(0).info0, 0x1F);
    // The reading must match in full: neither its first two codes nor the four with one more
    // behind them find the word.
    EXPECT_EQ(lookup.builder().searchTableD(hypothesis({160, 253}, 2), 0, 0), 0);
    EXPECT_EQ(lookup.builder().searchTableD(hypothesis({160, 253, 4, 244, 0}, 3), 0, 0), 0);
}

// A one-mora reading has a bucket of its own (second index byte 0), so a
// one-character hypothesis finds its lexicon-B word.
TEST_F(DicLexiconSearchTest, TableDFindsOneMoraReadings) {
    // キ is code 1 and the reading of 木. A second code behind it asks for another reading, which no
    // word has.
    Lookup lookup(tables(), "き");
    ASSERT_EQ(lookup.builder().searchTableD(hypothesis({1}, 1), 0, 0), 1);
    EXPECT_EQ(lookup.at(0).surfaceLength, 1);
    EXPECT_EQ(lookup.at(0).readingLength, 1);
    EXPECT_EQ(lookup.at(0).reading[0], 1);
    EXPECT_EQ(lookup.builder().searchTableD(hypothesis({1, 0}, 2), 0, 0), 0);
}

// The first reference of the table-D bucket of ガッ.
uint8_t* firstReference(std::vector<uint8_t>& image) {
    const uint8_t* section = nullptr;
    const uint8_t* index = nullptr;
    EXPECT_TRUE(findLexiconSection(image.data(), image.size(), kSectionTableD, &section));
    EXPECT_TRUE(findLexiconSection(image.data(), image.size(), kSectionTableDIndex, &index));
    // Index bytes are the reading codes plus one, which leaves 0 to mean no second mora. ガ and ッ
    // are 160 and 253, so the bucket sought has 161 and 254.
    int bucket = 0;
    while (bucket < kTableDBuckets && !(index[bucket * 2] == 161 && index[bucket * 2 + 1] == 254)) ++bucket;
    EXPECT_LT(bucket, kTableDBuckets);
    // The section pointer is const, so its offset is applied to the image to get a writable one.
    // From the start of the bucket, byte 1 of a node is the step to the next, and nodes with 0 in
    // the upper half of byte 2 carry no reference. The references begin after the four bytes of
    // the node's head.
    uint8_t* node = image.data() + (section - image.data()) + bucket * kTableDBucketBytes;
    while ((node[2] >> 4) == 0) node += node[1];
    return node + 4;
}

TEST_F(DicLexiconSearchTest, TableDReferencesOutsideLexiconBDesignateNothing) {
    // The bucket number of a reference has 12 bits: the lower half of its first byte and the whole
    // second byte. 389 is 0x185, written as 1 and 0x85, and 4095 is the largest that fits. The
    // upper half of the first byte is kept.
    for (const int bucket : {389, 4095}) {
        // A copy is changed, so the image shared by the suite stays as packed.
        std::vector<uint8_t> image = fixture_->image;
        uint8_t* ref = firstReference(image);
        ref[0] = static_cast<uint8_t>((ref[0] & 0xF0) | (bucket >> 8));
        ref[1] = static_cast<uint8_t>(bucket);
        LexiconTables broken;
        ASSERT_TRUE(registerLexiconPages(&broken, image.data(), image.size()));
        Lookup lookup(broken, "がっ校");
        EXPECT_EQ(lookup.builder().searchTableD(hypothesis({160, 253, 4, 244}, 3), 0, 0), 0) << bucket;
    }
    std::vector<uint8_t> image = fixture_->image;
    // Now the bucket stays valid and only the position within it, the second pair of bytes, is
    // replaced by one where no entry can be reached.
    writeBe16(firstReference(image) + 2, 200);
    LexiconTables broken;
    ASSERT_TRUE(registerLexiconPages(&broken, image.data(), image.size()));
    Lookup lookup(broken, "がっ校");
    EXPECT_EQ(lookup.builder().searchTableD(hypothesis({160, 253, 4, 244}, 3), 0, 0), 0);
}

TEST_F(DicLexiconSearchTest, TableERecordsAndOverflowReadings) {
    Lookup mark(tables(), "※印");
    ASSERT_EQ(mark.builder().searchTableE(0, 0), 1);
    EXPECT_EQ(mark.at(0).sourceKind, kSourceTable);
    EXPECT_EQ(mark.at(0).wordClass, 2);
    EXPECT_EQ(mark.at(0).accent, 1);
    Lookup post(tables(), "〒");
    ASSERT_EQ(post.builder().searchTableE(0, 0), 1);
    EXPECT_EQ(post.at(0).readingLength, 11);
    // Readings of more than nine morae are stored in the overflow table, and the candidate holds
    // the number of the entry where the codes would be. 〒 has 11 morae.
    EXPECT_EQ(post.at(0).reading[0], 0);  // overflow entry 0
    EXPECT_EQ(post.overflow().length(0), 11);
    const uint8_t filler[10] = {};
    while (!post.overflow().full()) post.overflow().store(filler, sizeof filler);
    EXPECT_EQ(post.builder().searchTableE(0, 0), 0);  // the table is full: the hit is dropped
    Lookup none(tables(), "印");
    EXPECT_EQ(none.builder().searchTableE(0, 0), 0);
}

// Groups fill up with the records of several first characters, more than
// there are groups, and a run of one character crosses from one group into
// the next: the search reads the group before the first one not below the
// character, and finds every record.
TEST(DicTableESearchTest, RecordsOfMoreCharactersThanGroupsAreAllFound) {
    lex::LexiconSource s;
    const char* symbols[] = {"＋", "±", "×", "÷", "＝", "＜", "＞", "＄", "％", "＃", "＆", "＊", "＠", "§"};
    const char* seconds[] = {"ア", "イ", "ウ", "エ", "オ", "カ", "キ", "ク"};
    std::vector<std::string> keys;
    // 14 symbols, each alone and with 8 kana behind it, give 14 * 9 = 126 keys.
    for (const char* a : symbols) {
        keys.push_back(a);
        for (const char* b : seconds) keys.push_back(std::string(a) + b);
    }
    for (const std::string& k : keys) s.tableE.push_back(word(k, "パパパパパパパパパ"));
    const std::unique_ptr<FixtureTables> fixture = FixtureTables::pack(s);
    // Guards the premise of the test: with 20 bytes a record, the records must need more than two
    // groups, or no run would cross a boundary.
    ASSERT_GT(fixture->counts.tableERecords * 20, 2 * static_cast<size_t>(kGroupBytes));  // three groups or more
    for (const std::string& k : keys) {
        Lookup lookup(fixture->tables, k);
        const int hits = lookup.builder().searchTableE(0, 0);
        // A two-character key also finds the record of its symbol alone, so there may be two hits.
        // The longer one is written last, which is why the last hit is checked.
        ASSERT_GE(hits, 1) << k;
        EXPECT_EQ(lookup.at(hits - 1).surfaceLength, static_cast<int>(test::chars(k).size())) << k;
    }
    Lookup unknown(fixture->tables, "☆");
    EXPECT_EQ(unknown.builder().searchTableE(0, 0), 0);
}

// Where no one-character record of the key's first character comes first,
// the search starts at the records of its first two characters; the records
// the key begins with are all found, and no other.
TEST(DicTableESearchTest, KeysAreFoundFromTheirFirstTwoCharacters) {
    lex::LexiconSource s;
    // ＋ has no record of its own and ± has one, so both ways into the records are taken. ＋ウア has
    // to pass the ア and イ records and gives 2 and 3, while ±イ starts at ± itself and gives 1 and
    // 2.
    for (const char* k : {"＋ア", "＋アイ", "＋イ", "＋ウ", "＋ウア", "＋カ", "＋キ", "±", "±ア", "±イ"}) {
        s.tableE.push_back(word(k, "パパ"));
    }
    const std::unique_ptr<FixtureTables> fixture = FixtureTables::pack(s);
    const struct {
        const char* text;
        std::vector<int> lengths;
    } cases[] = {{"＋アイ", {2, 3}}, {"＋ウア", {2, 3}}, {"＋キ", {2}}, {"＋ア", {2}}, {"＋エ", {}},
                 {"＋", {}},         {"±イ", {1, 2}},    {"±", {1}},    {"±ウ", {1}},  {"×ア", {}}};
    for (const auto& c : cases) {
        Lookup lookup(fixture->tables, c.text);
        EXPECT_EQ(lookup.lengths(lookup.builder().searchTableE(0, 0)), c.lengths) << c.text;
    }
}

TEST_F(DicLexiconSearchTest, MainLexiconReadingsPastNineMoraeUseTheOverflowTable) {
    Lookup lookup(tables(), "長話");
    ASSERT_EQ(lookup.builder().searchMainLexicon(0, 0, 0), 1);
    EXPECT_EQ(lookup.at(0).readingLength, 12);
    EXPECT_EQ(lookup.overflow().count(), 1);
    const uint8_t filler[10] = {};
    while (!lookup.overflow().full()) lookup.overflow().store(filler, sizeof filler);
    // The same walk succeeded a moment ago, but its reading needs a new overflow entry each time,
    // so with the table full the hit is dropped.
    EXPECT_EQ(lookup.builder().searchMainLexicon(0, 0, 0), 0);
}

TEST_F(DicLexiconSearchTest, LatinKeysFoldCapitals) {
    // Length 0 stands for no hit. ＵＳＡＡ finds neither usa nor us, because a word may not end inside
    // a run of capitals, while in ｕｓＡ the capital after small letters does not keep us from being
    // found.
    const struct {
        const char* text;
        int length;
        int wordClass;
    } cases[] = {{"ＵＳＡ", 3, 0}, {"Ｕｓａ", 3, 0}, {"usa", 3, 0},     {"USA です", 3, 14},
                 {"ｕｓＡ", 2, 0}, {"ＵＳ", 2, 0},   {"ＵＳＡＡ", 0, 0}};
    for (const auto& c : cases) {
        Lookup lookup(tables(), c.text);
        const int hits = lookup.builder().searchLatinWords(0, 0);
        if (c.length == 0) {
            EXPECT_EQ(hits, 0) << c.text;
            continue;
        }
        ASSERT_EQ(hits, 1) << c.text;
        EXPECT_EQ(lookup.at(0).surfaceLength, c.length) << c.text;
        EXPECT_EQ(lookup.at(0).wordClass, c.wordClass) << c.text;
    }
    Lookup spelled(tables(), "ＵＳＡ");
    // With spelling out switched on, the Latin search gives no words, even for a listed one.
    spelled.builder().setSpellOut(true);
    EXPECT_EQ(spelled.builder().searchLatinWords(0, 0), 0);
}

// A walk repeated for the same piece writes its hits again from the new
// slot; the next piece, of the same length, is walked anew.
TEST_F(DicLexiconSearchTest, RepeatedWalksBelongToTheirPiece) {
    // The two pieces, 国語 and 今語, have the same length and the same second character, so a walk
    // wrongly kept from the first would show as two hits where only 今 matches.
    const std::string text = sjis("国語。今語。");
    SentenceBuffer buffer;
    OverflowReadings overflow;
    buffer.setText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    buffer.cutNextPiece();
    ASSERT_EQ(buffer.pieceLength(), 2);
    LatticeBuilder builder(buffer, overflow, tables());
    ASSERT_EQ(builder.searchMainLexicon(0, 0, 0), 2);
    // Starting at slot 5 puts 国 in slot 5 and 国語 in slot 6.
    ASSERT_EQ(builder.searchMainLexicon(5, 0, 0), 2);
    EXPECT_EQ(builder.candidate(6).surfaceLength, 2);  // 国語
    EXPECT_EQ(builder.candidate(6).start, 0);
    // The walk has two hits but only one slot is left, so one is written and the count says 1.
    EXPECT_EQ(builder.searchMainLexicon(kCandidateSlots - 1, 0, 0), 1);
    buffer.cutNextPiece();
    ASSERT_EQ(buffer.pieceLength(), 2);
    ASSERT_EQ(builder.searchMainLexicon(0, 0, 0), 1);
    EXPECT_EQ(builder.candidate(0).readingLength, 2);  // 今 イマ
    EXPECT_EQ(builder.searchMainLexicon(0, 1, 0), 0);
}

// Slots run from 0 to kCandidateSlots - 1. From the last of them a search with two matches writes
// one, and from kCandidateSlots on it must write nothing, since that is already past the array.
TEST_F(DicLexiconSearchTest, A709thSlotTakesOneHitAndTheLastNone) {
    Lookup lookup(tables(), "国語");
    EXPECT_EQ(lookup.builder().searchMainLexicon(kCandidateSlots - 1, 0, 0), 1);
    EXPECT_EQ(lookup.builder().searchMainLexicon(kCandidateSlots, 0, 0), 0);
    Lookup school(tables(), "学校");
    EXPECT_EQ(school.builder().searchLexiconB(kCandidateSlots - 1, 0), 1);
    EXPECT_EQ(school.builder().searchLexiconB(kCandidateSlots, 0), 0);
    // searchTableD takes the slot as its last argument, where the other searches take it first.
    EXPECT_EQ(school.builder().searchTableD(hypothesis({160, 253, 4, 244}, 2), 0, kCandidateSlots), 0);
    Lookup mark(tables(), "※");
    EXPECT_EQ(mark.builder().searchTableE(kCandidateSlots, 0), 0);
    Lookup usa(tables(), "ＵＳＡ");
    EXPECT_EQ(usa.builder().searchLatinWords(kCandidateSlots, 0), 0);
}

// The index searches compare only entries of their own index: the bytes
// just before each index (the end of the section before it) are set to
// 0xFF, above every key, and every word is still found.
TEST_F(DicLexiconSearchTest, IndexSearchesStayInsideTheirIndex) {
    std::vector<uint8_t> image = fixture_->image;
    for (const uint16_t index : {kSectionMainIndex, kSectionLexiconBKeys, kSectionTableDIndex}) {
        SCOPED_TRACE(index);
        const uint8_t* before = nullptr;
        const uint8_t* own = nullptr;
        ASSERT_TRUE(findLexiconSection(image.data(), image.size(), static_cast<uint16_t>(index - 1), &before));
        ASSERT_TRUE(findLexiconSection(image.data(), image.size(), index, &own));
        // The overwriting below is of use only if the section numbered one lower ends exactly
        // where this index begins, so that is checked first.
        ASSERT_EQ(before + lexiconSectionSize(static_cast<uint16_t>(index - 1)), own);
        std::fill_n(image.begin() + (own - image.data()) - 4, 4, 0xFF);
    }
    LexiconTables guarded;
    // Registered only after the bytes are changed, so whatever is derived from the image at
    // registration is built from the changed one too.
    ASSERT_TRUE(registerLexiconPages(&guarded, image.data(), image.size()));
    Lookup main(guarded, "国語");
    EXPECT_EQ(main.lengths(main.builder().searchMainLexicon(0, 0, 0)), (std::vector<int>{1, 2}));
    Lookup school(guarded, "学校");
    EXPECT_EQ(school.lengths(school.builder().searchLexiconB(0, 0)), (std::vector<int>{1, 2}));
    EXPECT_EQ(school.at(1).sourceKind, kSourceLexiconB);
    Lookup reading(guarded, "がっ校");
    EXPECT_EQ(reading.builder().searchTableD(hypothesis({160, 253, 4, 244}, 3), 0, 0), 1);
    Lookup tree(guarded, "き");
    EXPECT_EQ(tree.builder().searchTableD(hypothesis({1}, 1), 0, 0), 1);
}

// An image of zeros and a null image of size 0 are both refused, and the tables are left without a
// main index, so a caller sees no half-registered lexicon.
TEST(DicLexiconImageTest, MalformedImagesAreRefused) {
    std::vector<uint8_t> image(64, 0);
    LexiconTables tables;
    EXPECT_FALSE(registerLexiconPages(&tables, image.data(), image.size()));
    EXPECT_FALSE(registerLexiconPages(&tables, nullptr, 0));
    EXPECT_EQ(tables.mainIndex, nullptr);
}

}  // namespace
}  // namespace dic
