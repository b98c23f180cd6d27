// Words read through the whole analysis: the conjunctive and past forms of
// verbs (after the nasal and voiced i changes the endings are voiced: 飲んで,
// 泳いだ), whose stem's kanji and reading are not lost to another word, and
// the words the lexicon's choice of readings decides.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "textanalysis/analysisengine.h"
#include "textanalysis/romsettings.h"
#include "engineoutput.h"
#include "textfixture.h"

namespace dic {
namespace {

using Case = test::SpokenCase;
using test::expectSpoken;

TEST(ConjunctiveFormTest, VoicedAndPlainFormsReadWithTheirStems) {
    const Case cases[] = {
        // Before, 飲 and 泳 were dropped (Nde, ide) and the stems read as
        // other words (yomiNde, kyUNde, raiNde, kyUide).
        {"飲んで。", "noNde"},
        {"読んで。", "yoNde"},
        {"休んで。", "yasuNde"},
        {"進んで。", "susuNde"},
        {"頼んで。", "tanoNde"},
        {"選んで。", "eraNde"},
        {"泳いで。", "oyoide"},
        {"急いで。", "isoide"},
        {"住んでいます。", "suNdeimasu"},
        {"死んで。", "SiNde"},
        {"呼んで。", "yoNde"},
        {"脱いで。", "nuide"},
        {"読んでいる。", "yoNdeiru"},
        {"飲んでも。", "noNdemo"},
        {"泳いでも。", "oyoidemo"},
        {"飲んだら。", "noNdara"},
        {"飲んだり。", "noNdari"},
        {"泳いだろう。", "oyoidarO"},
        // The past and the unvoiced forms, read right before, stay so.
        {"飲んだ。", "noNda"},
        {"泳いだ。", "oyoida"},
        {"書いて。", "kaite"},
        {"待って。", "matte"},
        {"書いても。", "kaitemo"},
        {"書いては。", "kaitewa"},
    };
    expectSpoken(cases);
}

// The sound-change stems of the ba, ma and na rows read with the verb's own
// stem, also where the sentence stops after them, and the contractions of
// てしまう (ちゃう, じゃう, ちまう) and of ては, では (ちゃ, じゃ) stay in the
// verb's one word. Before, 飲ん read as an unread kanji and ん as の (N), 遊
// and 学 as the nouns ゆう and がく (yUNde, gakuNde), the contractions split
// off (N, dZau), 書 before ちゃい read as しょ (So itSaikenai) and 来 before
// ちゃ as らい (raitSaQ ta). い before で after a kanji is the voiced i change:
// a word starting there let a path through 泳 read as nothing or 急 as the
// noun きゅう take the next word too (idedame, ideasobu, kyUidekaeru).
TEST(ConjunctiveFormTest, SoundChangeStemsAndContractionsReadAsOneWord) {
    const Case cases[] = {
        {"飲ん。", "noN"},
        {"読ん。", "yoN"},
        {"遊んで。", "asoNde"},
        {"遊んだ。", "asoNda"},
        {"学んで。", "manaNde"},
        {"学んだ。", "manaNda"},
        {"飲んじゃう。", "noNdZau"},
        {"読んじゃう。", "yoNdZau"},
        {"死んじゃう。", "SiNdZau"},
        {"遊んじゃう。", "asoNdZau"},
        {"飲んじまう。", "noNdZimau"},
        {"泳いじゃった。", "oyoidZatta"},
        {"書いちゃった。", "kaitSatta"},
        {"待っちゃう。", "mattSau"},
        {"食べちゃう。", "tabetSau"},
        {"見ちゃった。", "mitSatta"},
        {"勉強しちゃう。", "beNkyOSitSau"},
        {"来ちゃった。", "kitSatta"},
        {"来ちゃう。", "kitSau"},
        {"書いちゃいけない。", "kaitSa ikenai"},
        {"書いちゃだめ。", "kaitSa dame"},
        {"書かなくちゃいけない。", "kakanakutSa ikenai"},
        {"読まなくちゃ。", "yomanakutSa"},
        {"飲んじゃいけない。", "noNdZa ikenai"},
        {"死んじゃいけない。", "SiNdZa ikenai"},
        {"泳いで駄目。", "oyoide dame"},
        {"泳いで遊ぶ。", "oyoide asobu"},
        {"急いで帰る。", "isoide kaeru"},
        {"脱いで寝た。", "nuide neta"},
    };
    expectSpoken(cases);
}

// The ra-row verbs whose continuative and imperative end in い (下さる,
// なさる) take that い after their stem. Before, い after the stem was
// refused, so 下 read as した before さい and ください split (Sitasai,
// kudasa i).
TEST(ConjunctiveFormTest, HonorificImperativesKeepTheirStems) {
    const Case cases[] = {
        {"下さい。", "kudasai"},
        {"ください。", "kudasai"},
        {"お待ちください。", "o matSi kudasai"},
        {"ございます。", "gozaimasu"},
        // ら, り, る, れ, ろ and っ still follow those stems.
        {"下さる。", "kudasaru"},
        {"下さった。", "kudasatta"},
        // The other ra-row stems still take no い: と stays the particle.
        {"という。", "toiu"},
    };
    expectSpoken(cases, false);
}

// A te-form followed by another verb is two phrases, the stem read in the
// first: ん after the kanji starts no word, so no path through 飲 read as
// nothing or 読 read as the noun よみ takes the whole (Ndeneta, yomiNdeneta).
TEST(ConjunctiveFormTest, TeFormBeforeAnotherVerbKeepsItsStem) {
    const Case cases[] = {
        {"水を飲んで寝た。", "mizuo noNde neta"},
        {"飲んで寝た。", "noNde neta"},
        {"酒を飲んで寝た。", "sakeo noNde neta"},
        {"本を読んで寝た。", "hoNo yoNde neta"},
        {"コマンドを読んで実行する。", "komaNdoo yoNde dZikkOsuru"},
        {"選んで出力します。", "eraNde SutsuryokuSimasu"},
        // Read right before, and so still.
        {"水を飲んで。", "mizuo noNde"},
        {"水を飲んだ。", "mizuo noNda"},
    };
    expectSpoken(cases);
}

// The sa-irregular verbs of one kanji accented on their する (関する, 対する)
// read with their stem, as one word. Before, their stems were left out of the
// lexicon, so 関 read as the noun せき and する stood apart (seki suru, tai
// suru); their stems may not take the place of the kanji's compound reading
// either (概 of 概念 had read as nothing).
TEST(ConjunctiveFormTest, SaIrregularVerbsAccentedOnSuruKeepTheirStems) {
    const Case cases[] = {
        {"ファイルに関する情報。", "fairuni kaNsuru dZOhO"},
        {"規則に対する例外。", "kisokuni taisuru rEgai"},
        {"リリースに属する版。", "rirIsuni zokusuru baN"},
        {"概念を示す。", "gaineNo Simesu"},
    };
    expectSpoken(cases);
}

// Common verbs whose one-kanji stem had been the kanji's fifth reading: a
// kanji kept four readings, so 乗 ノ of 乗る lost its place to ジョー, ノリ
// and the voiced forms, and the verb read as another word (dZOru, SOku,
// dZikasu, namamu, toQite).
TEST(ConjunctiveFormTest, StemsBesideAKanjisFourReadingsAreKept) {
    const Case cases[] = {
        {"電車に乗る。", "deNSani noru"},
        {"魚を焼く。", "sakanao yaku"},
        {"間違いを直す。", "matSigaio naosu"},
        {"子を生む。", "koo umu"},
        {"乾いた。", "kawaita"},
        {"灯る。", "tomoru"},
        {"注ぐ。", "tsugu"},
        {"突いて。", "tsuite"},
        {"プロキシを通る。", "purokiSio tOru"},
    };
    expectSpoken(cases);
}

// Nouns taking suru that the dictionary's model never priced apart from
// its rare ones (削除 beside 駁撃) are in the lexicon: 削除 had read as
// nothing and ジョ.
TEST(ConjunctiveFormTest, CommonNounsTakingSuruAreKept) {
    const Case cases[] = {
        {"ファイルを削除する。", "fairuo sakudZosuru"},
        {"圧縮されたファイル。", "aSSukusareta fairu"},
    };
    expectSpoken(cases, false);
}

// 行く's continuative before a sound change is っ (行って): 行い is 行う, not
// a form of 行く (処理を行います had read Sorio iimasu).
TEST(ConjunctiveFormTest, IkuTakesTheGeminateNotI) {
    const Case cases[] = {
        {"処理を行います。", "Sorio okonaimasu"},
        {"学校に行って。", "gakkOni itte"},
        {"書いて。", "kaite"},
    };
    expectSpoken(cases);
}

// 言う is said ユー, but its stem is イ in every other form: the final
// form's reading gave the stem ユ, and 言われる read yuwareru.
TEST(ConjunctiveFormTest, AVerbsLongVowelLeavesItsStemsReading) {
    const Case cases[] = {
        {"言われる。", "iwareru"},
        {"言わない。", "iwanai"},
        {"言って。", "itte"},
        {"買わない。", "kawanai"},
    };
    expectSpoken(cases);
}

// A particle's kana before a kanji (が行 ガギョー, the ga row), a prefix in
// hiragana other than お and ご (まる), a sa-irregular stem in hiragana (す)
// and a hiragana suffix the second dictionary lacks (しい) are no words:
// they took the particle or the kana of the next word or ending for
// themselves.
TEST(ConjunctiveFormTest, ParticlesAndKanaBeforeWordsStayThemselves) {
    const Case cases[] = {
        {"処理が行われます。", "Soriga okonawaremasu"},
        {"ダッシュで始まるファイル。", "daSSude hadZimaru fairu"},
        {"末尾を示す記号です。", "matsubio Simesu kigOdesu"},
        {"詳しい情報。", "kuwaSiidZOhO"},
    };
    expectSpoken(cases);
}

// An adjective ranks by its commonest form: 詳しい is rare beside 詳しく,
// so 詳し had been left out and 詳しくは read tsumabirakaSikuwa.
TEST(ConjunctiveFormTest, AdjectivesRankByTheirCommonestForm) {
    const Case cases[] = {
        {"詳しくは。", "kuwaSikuwa"},
    };
    expectSpoken(cases);
}

// Kana words are read as written: the dictionary's old and eye spellings
// said otherwise (につ ニッ, さう ソー) and its one-kana interjections (エ,
// は) stood for the kana of other words (について read niQite, エンコー
// ディング e NkOdiNgu).
TEST(ConjunctiveFormTest, KanaReadAsWritten) {
    const Case cases[] = {
        {"日本について。", "nippoNni tsuite"},
        {"詳細については。", "SOsaini tsuitewa"},
        {"文字のエンコーディングを。", "modZino eNkOdiNguo"},
    };
    expectSpoken(cases);
}

// The て of a verb is the particle: the dictionary's conjunction て, which
// may follow any word, took it after another reading of the stem or after
// a prefix (来て read raite, 全て zeNte).
TEST(ConjunctiveFormTest, TeAfterAStemIsTheParticle) {
    const Case cases[] = {
        {"来て。", "kite"},
        {"来てはいけない。", "kitewa ikenai"},
        {"全て。", "subete"},
        {"ここに来てください。", "kokoni kitekudasai"},
    };
    expectSpoken(cases);
}

// ください after て keeps its accent on さ where the verb before it has
// none, and yields to the verb's own.
TEST(ConjunctiveFormTest, KudasaiAfterTeAccentsAnUnaccentedVerb) {
    RomSettings settings("kudasai");
    AnalysisEngine engine(&settings);
    ASSERT_EQ(settings.errorBits(), 0);
    const std::pair<const char*, const char*> cases[] = {
        {"参照してください。", "saNSOSitekudasa'i"},
        {"見てください。", "mi'tekudasai"},
    };
    for (const auto& [text, word] : cases) {
        const std::string out = test::engineOutput(engine, test::sjis(text), 100);
        EXPECT_NE(out.find(word), std::string::npos) << text << "\n" << out;
    }
}

// A prefix comes before a noun or a na-adjective in kanji or katakana, not
// before kana: it had followed only words written in kana, so 全 of 全情報
// read akira and 未 of 未定義 hitsuji, while 短い read taN i.
TEST(ConjunctiveFormTest, PrefixesComeBeforeNouns) {
    const Case cases[] = {
        {"全情報を格納する。", "zeNdZOhOokakunO suru"},
        {"未定義の部分。", "mitEgino bubuN"},
        {"パッケージを再統合する。", "pakkEdZio saitOgOsuru"},
        {"短い要約文。", "midZikaiyOyakubuN"},
        {"古いパスワード。", "furuipasuwAdo"},
    };
    expectSpoken(cases, false);
}

// A particle follows the final form of する and of the auxiliaries that
// conjugate like verbs (される, できる, させる, ある) in the same phrase: it
// followed none of them, so each of these parted before the particle with
// a pause (設定する、ので), and 使われるので read 使 as シ with われる.
TEST(ConjunctiveFormTest, ParticlesFollowTheAuxiliariesFinalForms) {
    const Case cases[] = {
        {"設定するので。", "settEsurunode"},
        {"削除するには、", "sakudZosuruniwa"},
        {"確認するのに便利です。", "kakuniNsurunoni beNridesu"},
        {"使われるので。", "tsukawarerunode"},
        {"書かれるので。", "kakarerunode"},
        {"開かれるのを待つ。", "cirakarerunoo matsu"},
        {"変更できるのも。", "heNkOdekirunomo"},
        {"食べさせるから。", "tabesaserukara"},
        {"書いてあるので。", "kaitearunode"},
    };
    expectSpoken(cases);
}

// The native counts read natively: the number reader reads a numeral before
// the counter つ as Sino-Japanese numbers read (一つ itSitsu, 三つ saNtsu).
TEST(ConjunctiveFormTest, NativeCountsReadNatively) {
    const Case cases[] = {
        {"一つの方法。", "citotsuno hOhO"}, {"二つ。", "futatsu"}, {"三つ。", "mittsu"}, {"九つ。", "kokonotsu"},
        {"もう一つ。", "mOcitotsu"},
    };
    expectSpoken(cases);
}

// A kanji read only as a suffix or prefix stands alone as a noun where no
// word may take it (after a blank, at the start): it was not read at all.
TEST(ConjunctiveFormTest, KanjiReadOnlyAsAffixesStandAlone) {
    const Case cases[] = {
        {"3 冊の本。", "saN satsuno hoN"},
        {"冊。", "satsu"},
        {"3冊。", "saNsatsu"},
        {"会社員。", "kaiSaiN"},
        {"毎日。", "mainitSi"},
        {"3校。", "saN kO"},  // at the dearest cost bias it tied with reading nothing
    };
    expectSpoken(cases);
}

// The common predicate endings chain in one phrase. Before, ません took no
// particle and no でした, でした itself was です and a separate た, でしょう and
// だろう followed no verb, たかった and たいです parted, and ように could not
// end a phrase (書くようになります read kakuyO, ninarimasu), nor ば follow
// れれ, から て, られる させ; each parted with a pause, ありません as the noun
// あり and ません, 読んでから as yomi Nde kara.
TEST(ConjunctiveFormTest, CommonPredicateEndingsStayInOnePhrase) {
    const Case cases[] = {
        {"本でした。", "hoNdeSita"},
        {"それはありません。", "sorewa arimaseN"},
        {"ありませんでした。", "arimaseNdeSita"},
        {"書きませんが。", "kakimaseNga"},
        {"設定しませんので。", "settESimaseNnode"},
        {"書くでしょう。", "kakudeSO"},
        {"書いただろう。", "kaitadarO"},
        {"書きたかった。", "kakitakatta"},
        {"書きたくて。", "kakitakute"},
        {"書きたいです。", "kakitaidesu"},
        {"書くようになります。", "kakuyOni narimasu"},
        {"使用するように。", "SiyOsuruyOni"},
        {"書かずに。", "kakazuni"},
        {"来ずに。", "kozuni"},
        {"書かれれば、", "kakarereba"},
        {"読んでから、", "yoNdekara"},
        {"設定してから、", "settESitekara"},
        {"食べさせられる。", "tabesaserareru"},
    };
    expectSpoken(cases);
}

// The continuative of the verb-like auxiliaries ends a clause, as a verb's
// does: 行われ before a comma read 行 as ぎょう and われ as the pronoun.
TEST(ConjunctiveFormTest, AuxiliaryContinuativesEndAClause) {
    const Case cases[] = {
        {"処理が行われ、終わる。", "Soriga okonaware owaru"},
        {"実行でき、便利だ。", "dZikkOdeki beNrida"},
    };
    expectSpoken(cases);
}

// A conjunction spelt as a particle (から, で, けれど) may follow any word, so
// it took the particle: 三時から read 三 as a numeral word and 時 as とき,
// フィールドからなる was one phrase.
TEST(ConjunctiveFormTest, ParticlesAreNotConjunctions) {
    const Case cases[] = {
        {"三時から始まる。", "saNdZikara hadZimaru"},
        {"フィールドからなる。", "fIrudokara naru"},
        {"オプションで指定した。", "opuSoNde SitESita"},
    };
    expectSpoken(cases);
}

// The forms of する stand as a word where no noun takes them: する has no
// stem, so the particle し stood in and the rest parted (にした read ni'Si,
// ta; 上書きします uwagaki'Si, masu).
TEST(ConjunctiveFormTest, SuruFormsStandAsWords) {
    const Case cases[] = {
        {"にした。", "niSita"},
        {"しない。", "Sinai"},
        {"している。", "Siteiru"},
        {"しません。", "SimaseN"},
        {"上書きします。", "uwagaki Simasu"},
    };
    expectSpoken(cases);
}

}  // namespace
}  // namespace dic
