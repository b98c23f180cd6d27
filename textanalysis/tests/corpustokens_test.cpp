// The numbers, Latin-letter words and symbols of the manual-page corpus,
// each read through the whole analysis: the readings the number reader, the
// Latin-letter rules, the Latin-word table and table E give them; and table
// E's symbols beyond the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "textanalysis/analysisengine.h"
#include "textanalysis/romsettings.h"
#include "engineoutput.h"
#include "textfixture.h"

namespace dic {
namespace {

// The morae of the output, without tags, accent marks, blanks and
// punctuation: "`i4 `g0_sa'NteN `i3 `g4_nanakyU'." gives "saNteNnanakyU".
std::string morae(const std::string& romaji) {
    std::string out;
    std::istringstream words(romaji);
    for (std::string word; words >> word;) {
        const size_t underscore = word.find('_');
        if (word[0] == '`' && underscore == std::string::npos) continue;
        for (char c : word.substr(underscore == std::string::npos ? 0 : underscore + 1)) {
            if (std::isalpha(static_cast<unsigned char>(c))) out += c;
        }
    }
    return out;
}

std::string corpusText() {
    std::ifstream in(std::filesystem::path(SK_SOURCE_DIR) / "textanalysis/tests/data/corpus.tsv", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Case {
    const char* text;   // as the corpus writes it
    const char* morae;  // the reading by the rules
};

void expectReadings(const Case* cases, size_t count) {
    const std::string corpus = corpusText();
    RomSettings settings("corpus tokens");
    AnalysisEngine engine(&settings);
    ASSERT_EQ(settings.errorBits(), 0);
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        EXPECT_NE(corpus.find(c.text), std::string::npos) << c.text << " is not in the corpus";
        const std::string out = test::engineOutput(engine, test::sjis(c.text), 100);
        EXPECT_EQ(morae(out), c.morae) << c.text << "\n" << out;
    }
}

// Versions, counts and manual sections. Cardinals take their place units
// (3166: 3c b 6a 6, the 6 joining 6a); a decimal point lengthens 2 and 5
// (nI, gO) and geminates 1 (iQ) before teN, and the digits after it are
// read in pairs; a second point ends the number (2.1|.|1); a closing
// parenthesis makes the digits before it a digit-by-digit reading.
TEST(CorpusTokensTest, Numbers) {
    const Case cases[] = {
        {"3.79", "saNteNnanakyU"},
        {"5.10", "gOteNitSizero"},
        {"3166", "saNzeNcyakurokudZUroku"},
        {"2.4", "nIteNyoN"},
        {"2.1.1", "nIteNitSiitSi"},
        {"2.3.4", "nIteNsaNyoN"},
        {"2.1.19", "nIteNitSidZUkyU"},
        {"2.1.3", "nIteNitSisaN"},
        {"4.4.3", "yoNteNyoNsaN"},
        {"1.1.52", "itteNitSigodZUni"},
        {"0", "zero"},
        {"24", "nidZUyoN"},
        {"32", "saNdZUni"},
        {"64", "rokudZUyoN"},
        {"x86", "ekkusuhatSidZUroku"},
        {"0x80", "zeroekkusuhatSidZU"},
        {"(3)", "saN"},
        {"(2)", "ni"},
        {"(8)", "hatSi"},
        {"(7)", "nana"},
        {"(1)", "itSi"},
        {"8 バイト", "hatSibaito"},
        {"2 文字", "nimodZi"},
    };
    expectReadings(cases, std::size(cases));
}

// Capitals of up to four letters with one after the first are spelled
// (two or fewer letter by letter), as are runs without a vowel; the words
// the Latin-word table holds take its reading, and so do those the main
// lexicon holds (AWK オーク, DAY デー).
TEST(CorpusTokensTest, LatinLetterWords) {
    const Case cases[] = {
        {"UTC", "yUtISI"},        {"TZ", "tIzetto"},        {"ELF", "Ieruefu"},
        {"CPU", "SIpIyU"},        {"ABI", "EbIai"},         {"PIE", "pIaiI"},
        {"vDSO", "buidIesuO"},    {"SVVS", "esubuibuiesu"}, {"ID", "aidI"},
        {"GNU", "dZIenuyU"},      {"PATH", "pIEtIeitSi"},   {"LIST", "eruaiesutI"},
        {"NAME", "enuEemuI"},     {"long", "roNgu"},        {"standard", "sutaNdAdo"},
        {"local", "rOkaru"},      {"only", "oNrI"},         {"maximum", "makiSimamu"},
        {"command", "komaNdo"},   {"string", "sutoriNgu"},  {"time", "taimu"},
        {"library", "raiburarI"}, {"clock", "kurokku"},     {"version", "bAdZoN"},
        {"profile", "purofIru"},  {"AWK", "Oku"},           {"DAY", "dE"},
    };
    expectReadings(cases, std::size(cases));
}

// Symbols read by table E.
TEST(CorpusTokensTest, Symbols) {
    const Case cases[] = {
        {"(#)", "SApu"},
        {"(/)", "suraSSu"},
        {"*", "asuterisuku"},
        {"%s", "pAseNtoesu"},
    };
    expectReadings(cases, std::size(cases));
}

// Symbols beyond the corpus: table E's readings through the whole analysis,
// the rule program's (±), the dictionary's (① in the Windows code page's
// row 13, 〜, α), and a symbol that is no group's first character (×).
TEST(TableEReadingTest, SymbolsAreRead) {
    RomSettings settings("table E");
    AnalysisEngine engine(&settings);
    ASSERT_EQ(settings.errorBits(), 0);
    const struct {
        std::string sjis;
        const char* morae;
    } cases[] = {
        {test::sjis("±５。"), "purasumainasugo"},
        {"\x87\x40\x81\x42", "itSi"},
        {test::sjis("月曜〜金曜。"), "getsuyOkarakiNyO"},
        {test::sjis("α線。"), "arufaseN"},
        {test::sjis("３×４。"), "saNkakeruyoN"},
        {test::sjis("「標準」。"), "cyOdZuN"},  // brackets are not read
    };
    for (const auto& c : cases) {
        const std::string out = test::engineOutput(engine, c.sjis, 100);
        EXPECT_EQ(morae(out), c.morae) << c.morae << "\n" << out;
    }
}

}  // namespace
}  // namespace dic
