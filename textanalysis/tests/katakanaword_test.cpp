// Katakana words that the lexicon holds only in part: the rest of the word
// is still read, never dropped, when the chosen phrase stops inside it.
#include <gtest/gtest.h>

#include <string>

#include "textanalysis/analysisengine.h"
#include "textanalysis/romsettings.h"
#include "engineoutput.h"
#include "textfixture.h"

namespace dic {
namespace {

TEST(KatakanaWordTest, NoCharacterOfAPartlyListedWordIsLost) {
    struct Case {
        const char* text;
        const char* spoken;  // what the words must contain
    };
    // メモ but not メモリ, サ but not サーバ, ハッシュ not at all: before, the
    // characters after the listed part were skipped (memo, Sa, nothing).
    const Case cases[] = {
        {"サスペンドモードはメモリ以外のすべての電源を遮断する。", "memorii"},
        {"コマンドがハッシュされている場合。", "haSSusa"},
        {"サーバからメッセージを削除します。", "sAbakara"},
        {"ユーザーを自動的にログアウトさせる。", "roguauto"},
    };
    RomSettings settings("katakana");
    AnalysisEngine engine(&settings);
    ASSERT_EQ(settings.errorBits(), 0);
    for (const Case& c : cases) {
        const std::string out = test::engineOutput(engine, test::sjis(c.text), 100);
        EXPECT_NE(test::spokenWords(out).find(c.spoken), std::string::npos) << c.text << "\n" << out;
    }
}

// A suffix with a kanji follows a katakana word: the connection rules
// refuse a suffix after a word without kanji unless it is marked to follow
// one, and only the kana suffixes were (済み read as スミ and ミ).
TEST(KatakanaWordTest, SuffixesWithAKanjiFollowLoanwords) {
    const test::SpokenCase cases[] = {
        {"インストール済みパッケージ。", "iNsutOruzumipakkEdZi"},
        {"ダウンロード済みのファイル。", "dauNrOdozumino fairu"},
    };
    test::expectSpoken(cases);
}

}  // namespace
}  // namespace dic
