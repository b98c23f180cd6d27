// dicjajphost as a process: one output line per input line, the same romaji
// for the three encodings, and clear refusals of bad arguments and files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/bytes.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"
#include "textanalysis/tests/textfixture.h"

namespace {

using testsupport::runProgram;

// コンピューター。 / (empty) / 漢字~かんじ, in each encoding.
const std::pair<const char*, std::string> kInputs[] = {
    {"sjis",
     "\x83\x52\x83\x93\x83\x73\x83\x85\x81\x5B\x83\x5E\x81\x5B\x81\x42\n\n\x8A\xBF\x8E\x9A~\x82\xA9\x82\xF1\x82\xB6\n"},
    {"euc",
     "\xA5\xB3\xA5\xF3\xA5\xD4\xA5\xE5\xA1\xBC\xA5\xBF\xA1\xBC\xA1\xA3\n\n\xB4\xC1\xBB\xFA~\xA4\xAB\xA4\xF3\xA4\xB8\n"},
    {"jis", "\x1B$B%3%s%T%e!<%?!<!#\x1B(B\n\n\x1B$B4A;z\x1B(B~\x1B$B$+$s$8\x1B(B\n"},
};

// dicjajphost's standard output for the text written to dir/in.<encoding>;
// empty (with a failure) when it does not exit 0.
std::string hostOutput(const std::string& dir, const std::string& encoding, const std::string& text) {
    const std::string path = dir + "/in." + encoding;
    if (!testsupport::writeText(path, text)) {
        ADD_FAILURE() << "cannot write " << path;
        return {};
    }
    const auto result = runProgram(SK_DICJAJPHOST, {encoding, path});
    EXPECT_EQ(result.code, 0) << result.err;
    return result.code == 0 ? result.out : std::string();
}

TEST(DicjajphostTest, LinesInEveryEncodingGiveTheSameRomaji) {
    const std::string dir = testsupport::freshTestDir();
    std::vector<std::string> outputs;
    for (const auto& [name, text] : kInputs) outputs.push_back(hostOutput(dir, name, text));
    EXPECT_EQ(outputs[0], "`i3 `g8_koNpyU'tA.  \n\n`i2 `g2_kaNdZi'. \n");
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(outputs[2], outputs[0]);
    // Shift-JIS is the default.
    const auto plain = runProgram(SK_DICJAJPHOST, {dir + "/in.sjis"});
    EXPECT_EQ(plain.code, 0);
    EXPECT_EQ(plain.out, outputs[0]);
}

// A line of only shift sequences holds no text: an empty output line, and
// the lines after it are still read.
TEST(DicjajphostTest, LineOfOnlyShiftSequencesIsAnEmptyLine) {
    const std::string out = hostOutput(testsupport::freshTestDir(), "jis",
                                       "\x1B$B%3%s%T%e!<%?!<!#\x1B(B\n\x1B$B\x1B(B\n\x1B$\n"
                                       "\x1B$B%3%s%T%e!<%?!<!#\x1B(B\n");
    EXPECT_EQ(out, "`i3 `g8_koNpyU'tA.  \n\n\n`i3 `g8_koNpyU'tA.  \n");
}

// Sentences of symbols only have no word: their characters are counted in
// the next word's `g, so that the counts of a line still add up to it.
TEST(DicjajphostTest, CountsCoverSentencesWithoutWords) {
    // ♪♪♪。あ。 and ♪。♪。あ。: six characters each.
    const std::string out = hostOutput(testsupport::freshTestDir(), "sjis",
                                       "\x81\xF4\x81\xF4\x81\xF4\x81\x42\x82\xA0\x81\x42\n"
                                       "\x81\xF4\x81\x42\x81\xF4\x81\x42\x82\xA0\x81\x42\n");
    EXPECT_EQ(out, "`i2 `g6_a'.  \n`i2 `g6_a'.  \n");
}

// A spell-out command reads numbers digit by digit in the lattice and in the
// number reader alike, from a command before the text's first word too, and
// its mode holds until the next command, across texts.
TEST(DicjajphostTest, SpellOutCommandsReadNumbersDigitByDigit) {
    struct Line {
        const char* text;
        const char* expected;  // in the line's romaji
        const char* absent;
    };
    const Line lines[] = {
        {"あ`tel[1234]", "`g9_itSinIsaNyo'N `ts0.", "seN"},
        {"`tel[1234]", "`g13_itSinIsaNyo'N `ts0.", "seN"},
        {"あ`tel[0.5]", "`g1_ze'roteN `i2 `g7_go' `ts0.", "rE"},  // no re before the point
        {"あ`ts1 12`ts0 12。", "`g7_itSinI' `ts0.", "dZUni dZUni"},
        {"`ts1 あ。", "`g7_a'.", nullptr},
        {"1234。", "`g5_itSinIsaNyo'N.", "seN"},  // the command of the line before holds
        {"`ts0 1234。", "`g10_seNnicyakusaNdZUyo'N.", nullptr},
    };
    std::string text;
    for (const Line& line : lines) text += dic::test::sjis(line.text) + "\n";
    const std::string out = hostOutput(testsupport::freshTestDir(), "sjis", text);
    std::vector<std::string> outLines;
    for (size_t from = 0, end; (end = out.find('\n', from)) != std::string::npos; from = end + 1)
        outLines.push_back(out.substr(from, end - from));
    ASSERT_EQ(outLines.size(), std::size(lines)) << out;
    for (size_t i = 0; i < std::size(lines); ++i) {
        EXPECT_NE(outLines[i].find(lines[i].expected), std::string::npos) << lines[i].text << ": " << outLines[i];
        if (lines[i].absent != nullptr) {
            EXPECT_EQ(outLines[i].find(lines[i].absent), std::string::npos) << lines[i].text << ": " << outLines[i];
        }
    }
}

TEST(DicjajphostTest, RefusesBadArgumentsAndFiles) {
    const std::string dir = testsupport::freshTestDir();
    ASSERT_TRUE(testsupport::writeText(dir + "/in.txt", "x\n"));
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{}, "usage"},
        {{"sjis", dir + "/in.txt", "more"}, "usage"},
        {{"utf8", dir + "/in.txt"}, "unknown encoding"},
        {{"sjis", dir + "/missing.txt"}, "cannot read"},
        {{dir}, "cannot read"},
    };
    for (const Case& c : cases) {
        const auto result = runProgram(SK_DICJAJPHOST, c.args);
        EXPECT_NE(result.code, 0);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace
