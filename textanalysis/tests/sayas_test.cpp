// Typed fields: each converter's examples through SayAsExpander::expand,
// the fields that fail the whole expansion, and mode 0, where the sentence
// buffer reads the same text as a tag and plain text.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "failingnew.h"
#include "textanalysis/sayas.h"
#include "textanalysis/sentencebuffer.h"
#include "textfixture.h"

namespace dic {
namespace {

// The expansion of Shift-JIS text, or "<failed>".
std::string expand(SayAsExpander& expander, const std::string& text) {
    std::unique_ptr<char[]> out;
    size_t length = 0;
    if (expander.expand(text.data(), text.size(), &out, &length) != 0) return "<failed>";
    EXPECT_EQ(out[length], '\0');
    return std::string(out.get(), length);
}

struct FieldCase {
    const char* input;  // UTF-8
    const char* expected;
};

class DicSayAsFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(DicSayAsFields, ExpandToPlainJapanese) {
    SayAsExpander expander;
    const FieldCase& c = GetParam();
    EXPECT_EQ(expand(expander, test::sjis(c.input)), test::sjis(c.expected)) << c.input;
}

// ～ is written U+301C, the code point the Shift-JIS tables give it.
INSTANTIATE_TEST_SUITE_P(
    Converters, DicSayAsFields,
    ::testing::Values(
        // currency: fraction digits as they stand, the range keeps the currency
        FieldCase{"`cur[$5]", "5ドル"}, FieldCase{"`cur[$1,250.5]", "1,250ドル5セント"},
        FieldCase{"`cur[-$3.50]", "マイナス3ドル50セント"}, FieldCase{"`cur[$-3]", "マイナス3ドル"},
        FieldCase{"`cur[￥3000\u301C5000]", "3000円から5000円"}, FieldCase{"`cur[$5-EUR7]", "5ドルから7ユーロ"},
        FieldCase{"`cur[\\0.05]", "0円5銭"}, FieldCase{"`cur[＄００７]", "７ドル"},
        FieldCase{"`cur[$1.234]", "1.234ドル"}, FieldCase{"`cur[GBP5.25]", "5ポンド25"},
        FieldCase{"`cur[5.25]", "5.25"}, FieldCase{"`cur[USD]", "USD"}, FieldCase{"`cur[$ 5]", "$ 5"},
        FieldCase{"`cur[$5,]", "5ドル,"},
        // dates: Japanese order, the year as written, a wrong count copied
        FieldCase{"`datedmy[05/10/2001]", "2001年10月5日"},
        FieldCase{"`dateymd[2001/10/05(金)]", "2001年10月5日,金曜日,"}, FieldCase{"`dateymd[2001/10]", "2001/10"},
        FieldCase{"`datemdy[12-24-0099]", "0099年12月24日"}, FieldCase{"`datemy[03/2020]", "2020年3月"},
        FieldCase{"`datem[07]", "7月"}, FieldCase{"`datey[1/2/3/4]", "1/2/3/4"}, FieldCase{"`dateymd[(x)]", "(x)"},
        // times
        FieldCase{"`time[9:05]", "9時5分"}, FieldCase{"`time[0930p]", "午後9時30分"},
        FieldCase{"`time[0715a]", "午前7時15分"}, FieldCase{"`time[1200h]", "12時0分"},
        FieldCase{"`time[10:30:15]", "10時30分15秒"}, FieldCase{"`time[10:30:15:20]", "10時30分15秒:20"},
        FieldCase{"`time[9:]", "9:"}, FieldCase{"`time[0930x]", "930x"},
        // telephone numbers in spell-out mode
        FieldCase{"`telpunc[03-25]", "`ts1 0, 3, の, にー, ごー, `ts0 "},
        FieldCase{"`telpunc[#1*x2]", "`ts1 シャープ, 1, コメジルシ, 内線, にー, `ts0 "},
        FieldCase{"`telpunc[(5)]", "`ts1 (ごー, )`ts0 "}, FieldCase{"`tel[03-25]", "`ts1 03-25`ts0 "},
        // numbers and truth values
        FieldCase{"`card[+5]", "プラス5"}, FieldCase{"`ord[1-2±3]", "1マイナス2プラスマイナス3"},
        FieldCase{"`bool[true]", "はい"}, FieldCase{"`bool[false!]", "いいえ!"}, FieldCase{"`bool[True]", "True"},
        // romaji: letters, then the kana
        FieldCase{"`xyz[sakura]", " sakura~さくら "}, FieldCase{"`[kaNji]", " kaNji~かん "},
        FieldCase{"`Cur[saku.ra]", " sakura~さくら "}, FieldCase{"`[tokyO]", " tokyO~ときょー "},
        FieldCase{"`[1haSi]", " haSi~は^し "}, FieldCase{"`[ha1Si]", " haSi~はし^ "},
        FieldCase{"`[gakut]", " gakut~がくっ "}, FieldCase{"`[kiQte]", " kiQte~きって "},
        FieldCase{"`[kaitte]", " kaitte~かいって "}, FieldCase{"`[o'sake]", " osake~おさけ "},
        FieldCase{"`[abcdefghijklmnopqrst]", " abcdefghijklmnop~あ "},
        // text around fields, and backquotes that start no field
        FieldCase{"a`cur[$5]b`bool[true]", "a5ドルbはい"}, FieldCase{"`ts1 12`p500 ", "`ts1 12`p500 "},
        FieldCase{"`cur[$5", "`cur[$5"}, FieldCase{"x`", "x`"}, FieldCase{"`あ[1]", "`あ[1]"}));

TEST(DicSayAsTest, TrailByteOfAPairDoesNotCloseTheField) {
    SayAsExpander expander;
    // ‐ is 81 5D: its trail byte is "]".
    const std::string text = "`cur[\x81\x5D$5]";
    EXPECT_EQ(expand(expander, text), "\x81\x5D" + test::sjis("5ドル"));
}

TEST(DicSayAsTest, FailingFieldFailsTheWholeExpansion) {
    SayAsExpander expander;
    const std::string longWord = "`[" + std::string(81, 'a') + "]";
    const char* failing[] = {"`[]", "`xyz[]", "ok `cur[$5] `[]"};
    for (const char* text : failing) {
        std::unique_ptr<char[]> out(new char[1]{'x'});
        size_t length = 7;
        EXPECT_EQ(expander.expand(text, std::strlen(text), &out, &length), -1) << text;
        EXPECT_EQ(out[0], 'x');
        EXPECT_EQ(length, 7u);
    }
    EXPECT_EQ(expand(expander, longWord), "<failed>");
    // 80 letters are still read, and the expander is usable after a failure.
    std::string kana;
    for (int i = 0; i < 80; ++i) kana += test::sjis("あ");
    EXPECT_EQ(expand(expander, "`[" + std::string(80, 'a') + "]"), " " + std::string(16, 'a') + "~" + kana + " ");
}

TEST(DicSayAsTest, NoMemoryFailsTheExpansionCleanly) {
    const std::string text = test::sjis("`cur[$5] の `[kaNji]") + std::string(300, 'x');
    const std::string expected = test::sjis("5ドル の  kaNji~かん ") + std::string(300, 'x');
    // One expander throughout: a failure must not stick to its field buffer.
    SayAsExpander expander;
    for (int n = 0;; ++n) {
        std::unique_ptr<char[]> out;
        size_t length = 0;
        int result;
        bool reached;
        {
            dictest::FailNothrowAfter fail(n);
            result = expander.expand(text.data(), text.size(), &out, &length);
            reached = dictest::FailNothrowAfter::reached();
        }
        if (!reached) {
            ASSERT_EQ(result, 0);
            EXPECT_EQ(std::string(out.get(), length), expected);
            break;
        }
        EXPECT_EQ(result, -1) << n;
        EXPECT_EQ(out, nullptr) << n;
        ASSERT_LT(n, 20);
    }
}

TEST(DicSayAsTest, LongTextGrowsTheResult) {
    SayAsExpander expander;
    std::string text;
    std::string expected;
    for (int i = 0; i < 400; ++i) {
        text += "`cur[$5] ";
        expected += test::sjis("5ドル ");
    }
    EXPECT_EQ(expand(expander, text), expected);
}

// Mode 0 never expands: the sentence buffer takes "`cur[" as a tag (letters
// and brackets) up to the "$", and reads "$5]" as text.
TEST(DicSayAsTest, ModeZeroReadsTheFieldAsTagAndText) {
    SentenceBuffer buffer;
    const std::string text = "`cur[$5]";
    buffer.setText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    buffer.cutNextPiece();
    ASSERT_EQ(buffer.tags().count(), 1);
    EXPECT_STREQ(buffer.tags().at(0).text.get(), "`cur[");
    ASSERT_EQ(buffer.pieceLength(), 3);
    const std::vector<SjisChar> expected = test::chars("＄５］");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(buffer.charAt(i), expected[static_cast<size_t>(i)]) << i;
}

}  // namespace
}  // namespace dic
