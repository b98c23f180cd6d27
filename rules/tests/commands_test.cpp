// Embedded commands, voice commands and bracketed phonetic input inside the
// rule program: text put into the input buffer, the front steps and the
// word steps of the back end run, and the streams and variables read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rules/commands.h"
#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "rules/frontprocedures.h"
#include "rules/procedures.h"
#include "rules/streamwalk.h"
#include "rules/tests/support/frontengine.h"
#include "rules/variables.h"
#include "synth/engineobject.h"
#include "synth/enginestate.h"
#include "synth/runtime/numeric.h"
#include "synth/runtime/rules.h"
#include "synth/runtime/streamdump.h"
#include "synth/textbuffer.h"

using namespace jp;
using namespace plx;
using namespace synth;

namespace {

using namespace jpw;

// The text read, then phonetic input tried at its start; the phone stream
// before and after.
std::string gPhoneBefore, gPhoneAfter;
// Holds the result of the last phonetic_input call; -1 until the first one.
int gPhoneticStatus = -1;
// An entry for run that tries phonetic_input directly, right after the text is read. It leaves its
// results in the three globals above, since the entry itself can only return its frame's status.
int phoneticEntry(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        v.input_ended.value.i16 = 0;
        begin_utterance(pi);
        // When no chunk can be read, the dumps and the status keep the values of an earlier run.
        if (read_input_chunk(pi) != PLX_DONE) return true;
        input_loop(pi);
        void* a = skipForward(pi, v.stream_begin.value.ptr, JP_INP);
        // Both streams go into one string, so a single comparison shows a change in either of
        // them.
        gPhoneBefore = plxDumpStream(pi, JP_PHONE) + plxDumpStream(pi, JP_MORPH);
        void* b = nullptr;
        gPhoneticStatus = phonetic_input(pi, a, b, 0);
        gPhoneAfter = plxDumpStream(pi, JP_PHONE) + plxDumpStream(pi, JP_MORPH);
        return true;
    });
}

// The defaulted equality lets a whole vector of settings be compared at once, so order, count and
// values are checked together.
struct Setting {
    int code, value;
    bool operator==(const Setting&) const = default;
};
// The callbacks are plain functions, so what they receive is kept in globals. SetUp and fresh both
// empty the two lists.
std::vector<Setting> gSettings;
std::vector<int> gQueries;
// The answer onVoiceQuery gives in its flag. SetUp clears it but fresh does not, so a value set by
// a test lasts to the end of that test.
int16_t gQueryFlag = 0;
int onSetting(int code, int value, void*) {
    gSettings.push_back({code, value});
    return 0;
}
// Writes only the flag. The four other outputs keep what the caller put there, so these tests see
// the built-in values of a voice.
int onVoiceQuery(int voice, int16_t* flag, int16_t*, int16_t*, int16_t*, int16_t*, void*) {
    gQueries.push_back(voice);
    *flag = gQueryFlag;
    return 0;
}

class JpCommands : public jptest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so without this check
        // the lines below would go on with an engine that was not set up.
        if (HasFatalFailure()) return;
        engine_->setSettingCallback(onSetting, nullptr);
        pi_->engine->voiceQuery.fn = onVoiceQuery;
        gSettings.clear();
        gQueries.clear();
        gQueryFlag = 0;
    }

    // Lets one test run many texts on the same engine. The lists are emptied after the reset, so a
    // callback made during the reset would not count for the next text.
    void fresh() {
        ASSERT_EQ(engine_->reset(), 0);
        gSettings.clear();
        gQueries.clear();
    }
    // Reads one field from the tokens of a stream, in the order tokens gives them.
    std::vector<int> values(int s, int fieldNo) {
        std::vector<int> out;
        for (void* t : tokens(s)) out.push_back(f(s, t, fieldNo));
        return out;
    }
    // The pause phones of a manner.
    int pausesOf(int manner) {
        int n = 0;
        for (void* t : tokens(JP_PHONE)) {
            n += f(JP_PHONE, t, JP_PH_NAME) == JP_PN_PAUSE && f(JP_PHONE, t, JP_PH_MANNER_OF_ARTIC) == manner;
        }
        return n;
    }
    std::string phoneNames() {
        std::string out;
        for (void* t : tokens(JP_PHONE)) out += kJpPhoneNames[f(JP_PHONE, t, JP_PH_NAME)];
        return out;
    }
    // Word counts the Klatt tokens from 0. A missing token gives -9999, which makes the comparison
    // fail instead of reading past the end.
    int klattField(int fieldNo, size_t word = 0) {
        std::vector<void*> k = tokens(JP_KLATT);
        return word < k.size() ? f(JP_KLATT, k[word], fieldNo) : -9999;
    }
};

// A pause is its number times the stretch factor in percent: 1000 at 150 gives 1500. What exceeds
// 32767 is split, so 40000 becomes 32767 and 7233. A rest below 3 is raised to 3, as for p2 and
// for the single unit left over from 32768, while p0 lays no piece at all. In the last case 327670
// * 17800 is 5832526000, too big for 32 bits; divided by 100 it is exactly 1780 full pieces.
TEST_F(JpCommands, PauseCommandLaysPiecesOfAtMost32767Units) {
    struct Case {
        const char* text;
        int32_t stretch;
        std::vector<int> pieces;
    } cases[] = {
        {"`p1000 kore.", 150, {1500}},
        {"`p40000 kore.", 100, {32767, 7233}},
        {"`p2 kore.", 100, {3}},
        {"`p0 kore.", 100, {}},
        // At most 327670 units, that is ten full pieces.
        {"`p999999999999 kore.", 100, std::vector<int>(10, 32767)},
        {"`p32768 kore.", 100, {32767, 3}},
        // The stretch of a very slow rate: the product is taken wide.
        {"`p327670 kore.", 17800, std::vector<int>(1780, 32767)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fresh();
        // Must follow fresh, because a reset puts the factor back to 100.
        v().stretch_factor.value.i32 = c.stretch;
        run(c.text);
        EXPECT_EQ(values(JP_MS, JP_KEY_FIELD), c.pieces);
        // One pause phone is expected for each Ms piece, and none at all for p0.
        EXPECT_EQ(pausesOf(JP_MANNER_AP), static_cast<int>(values(JP_MS, JP_KEY_FIELD).size()));
        // The command is consumed: kore is the only word.
        EXPECT_EQ(tokens(JP_WORD).size(), 1u);
    }
    // The pieces lie side by side in phone, each with its Ms token.
    fresh();
    run("`p40000 kore.");
    EXPECT_NE(plxDumpStream(pi_, JP_MS).find("|32767|7233|"), std::string::npos) << plxDumpStream(pi_, JP_MS);
    EXPECT_NE(plxDumpStream(pi_, JP_PHONE).find("|#|#|"), std::string::npos) << plxDumpStream(pi_, JP_PHONE);
}

// In the stress column -1 is a real value, which 00 produces. In the accValu column it stands for
// the default measured from a plain run. A digit and an accent letter together give
// JP_ANNOT_STR_ACC in either order, and 4 gives it alone because it sets JP_ACC_LHS as well. The
// i3 form changes the accent level and leaves the annotation at none.
TEST_F(JpCommands, StressAndAccentCommandsReachTheNextWord) {
    struct Case {
        const char* text;
        int stress, accent, accValu, dStep, annot;
    } cases[] = {
        {"`3 kore.", 3, 0, -1, JP_DSTEP_DOWN, JP_ANNOT_STR},
        {"`4 kore.", 4, 0, JP_ACC_LHS, JP_DSTEP_DOWN, JP_ANNOT_STR_ACC},
        {"`7 kore.", 1, 0, -1, JP_DSTEP_NOT_DOWN, JP_ANNOT_STR},
        {"`00 kore.", -1, 0, -1, JP_DSTEP_NOT_DOWN, JP_ANNOT_STR},
        {"`ah kore.", 1, 0, JP_ACC_H, JP_DSTEP_NOT_DOWN, JP_ANNOT_ACC},
        {"`AL kore.", 1, 0, JP_ACC_L, JP_DSTEP_NOT_DOWN, JP_ANNOT_ACC},
        {"`as kore.", 1, 0, JP_ACC_HLS, JP_DSTEP_DOWN, JP_ANNOT_ACC},
        {"`ar kore.", 1, 0, JP_ACC_LHS, JP_DSTEP_DOWN, JP_ANNOT_ACC},
        {"`af kore.", 1, 0, JP_ACC_HLS, JP_DSTEP_DOWN, JP_ANNOT_ACC},
        {"`ad kore.", 1, 0, -1, JP_DSTEP_DOWN, JP_ANNOT_ACC},
        {"`2 `ah kore.", 2, 0, JP_ACC_H, JP_DSTEP_NOT_DOWN, JP_ANNOT_STR_ACC},
        {"`ah `0 kore.", 0, 0, JP_ACC_H, JP_DSTEP_NOT_DOWN, JP_ANNOT_STR_ACC},
        {"`i3 kore.", 1, 3, -1, JP_DSTEP_NOT_DOWN, JP_ANNOT_NONE},
    };
    fresh();
    run("kore.");
    // Taken from a text without commands, so the rows marked -1 do not depend on a fixed default.
    const int defaultAccValu = f(JP_WORD, tokens(JP_WORD)[0], JP_WORD_ACC_VALU);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fresh();
        run(c.text);
        std::vector<void*> words = tokens(JP_WORD);
        // Stops the test here, since the lines below index the first word.
        ASSERT_EQ(words.size(), 1u);
        EXPECT_EQ(f(JP_WORD, words[0], JP_WORD_STRESS_LEVEL), c.stress);
        EXPECT_EQ(f(JP_WORD, words[0], JP_WORD_ACCENT_LEVEL), c.accent);
        EXPECT_EQ(f(JP_WORD, words[0], JP_WORD_ACC_VALU), c.accValu < 0 ? defaultAccValu : c.accValu);
        EXPECT_EQ(f(JP_WORD, words[0], JP_WORD_D_STEP), c.dStep);
        EXPECT_EQ(f(JP_WORD, words[0], JP_WORD_ANNOT), c.annot);
    }
}

// A command counts only when its whole form fits. One that does not must leave no trace: no
// setting, no voice query, no changed variable, and its characters are spoken.
TEST_F(JpCommands, MalformedCommandsAreReadAsText) {
    for (const char* text : {"`3kore.", "`i12 kore.", "`ax kore.", "`ahx kore.", "`pp2 kore.", "`da5 kore.",
                             "`ty2 kore.", "`ts12 kore.", "`tq kore.", "`p12x kore.", "`v0 kore.", "`v12 kore.",
                             "`vg2 kore.", "`vwpm0 kore.", "`vbhz kore.", "`vq5 kore.", "`pp kore."}) {
        SCOPED_TRACE(text);
        fresh();
        run(text);
        // kore alone would be one word; the reading of the backquote and of what follows it adds
        // more.
        EXPECT_GT(tokens(JP_WORD).size(), 1u);
        EXPECT_TRUE(gSettings.empty());
        EXPECT_TRUE(gQueries.empty());
        // These two would catch a command applied in part: vwpm0 must not touch the stretch
        // factor, nor pp2 the flag.
        EXPECT_EQ(v().stretch_factor.value.i32, 100);
        EXPECT_EQ(v().pp_flag.value.i16, 1);
    }
    // A digit command at the very end has no blank after it.
    fresh();
    run("kore `3");
    EXPECT_EQ(tokens(JP_WORD).size(), 3u);  // kore, the backquote's reading and the digit's
    // The stress waiting for the next word is still 1, not 3, so the digit was not taken as a
    // command.
    EXPECT_EQ(jpField(pi_, v().pending_word.slot(), JP_WORD_STRESS_LEVEL), 1);
}

TEST_F(JpCommands, ConsumedCommandsMakeNoWords) {
    for (const char* text : {"`%%% kore.", "`% kore.", "`ts3 kore.", "`einp0 kore.", "`go kore."}) {
        SCOPED_TRACE(text);
        fresh();
        run(text);
        // `go: the g is the command and o a word of its own.
        EXPECT_EQ(tokens(JP_WORD).size(), std::string(text) == "`go kore." ? 2u : 1u);
    }
    // A slash before punctuation asks for the long pause break.
    fresh();
    run("kore `/, wa.");
    std::vector<int> pauses;
    for (void* t : tokens(JP_PHONE)) {
        if (f(JP_PHONE, t, JP_PH_NAME) == JP_PN_PAUSE) pauses.push_back(f(JP_PHONE, t, JP_PH_DURATION));
    }
    // 750 is the pause at the comma with the slash before it, 700 the one at the closing full
    // stop.
    EXPECT_EQ(pauses, (std::vector<int>{750, 700}));
}

// Index marks are numbered as they are met, 1 and then 2. Source counts add up: 12 and then 5 put
// 12 and 17 on the tokens, not 12 and 5.
TEST_F(JpCommands, IndexMarksAndSourceCountsGoOnTheCountTokens) {
    run("`ui kore `ui wa.");
    std::vector<int> marks = values(JP_CHAR_COUNT, JP_CC_USR_INDX);
    EXPECT_NE(std::find(marks.begin(), marks.end(), 1), marks.end());
    EXPECT_NE(std::find(marks.begin(), marks.end(), 2), marks.end());
    // Compares positions in the list, so mark 1 has to come before mark 2.
    EXPECT_LT(std::find(marks.begin(), marks.end(), 1), std::find(marks.begin(), marks.end(), 2));
    EXPECT_EQ(v().index_mark_count.value.i16, 2);

    fresh();
    run("`g12_ kore `g5_ wa `g wa.");
    std::vector<int> orig = values(JP_CHAR_COUNT, JP_CC_ORIG);
    EXPECT_NE(std::find(orig.begin(), orig.end(), 12), orig.end());
    EXPECT_NE(std::find(orig.begin(), orig.end(), 17), orig.end());
    EXPECT_LT(std::find(orig.begin(), orig.end(), 12), std::find(orig.begin(), orig.end(), 17));
    EXPECT_EQ(v().orig_char_total.value.i16, 17);  // g without digits adds nothing
    // Only kore and the two wa remain; the three g commands make no words.
    EXPECT_EQ(tokens(JP_WORD).size(), 3u);

    // A count too long for 16 bits saturates.
    fresh();
    run("`g99999999999 kore.");
    EXPECT_EQ(v().orig_char_total.value.i16, INT16_MAX);
}

// The host hears of the switches in text order, under code 13 for pp, 1 for ty and 3 for da.
TEST_F(JpCommands, SwitchesAreStoredAndReported) {
    run("`pp0 `ty1 `da0 kore.");
    EXPECT_EQ(gSettings, (std::vector<Setting>{{13, 0}, {1, 1}, {3, 0}}));
    EXPECT_EQ(v().pp_flag.value.i16, 0);
    EXPECT_EQ(v().ty_flag.value.i16, 1);
    EXPECT_EQ(v().da_flag.value.i16, 0);
    // Without a setting callback the switches are stored all the same.
    fresh();
    // Comes after fresh, and the callback stays off for the rest of this test.
    engine_->setSettingCallback(nullptr, nullptr);
    run("`pp0 `da0 kore.");
    EXPECT_EQ(v().pp_flag.value.i16, 0);
    EXPECT_EQ(v().da_flag.value.i16, 0);
    EXPECT_TRUE(gSettings.empty());
}

// The voice query comes first, and its flag also picks the output mode: 0 leaves speech, 1 gives
// the concatenative mode. Code 12 is reported before code 11.
TEST_F(JpCommands, VoiceSelectionQueriesTheHostThenReportsEightValues) {
    run("`v9 kore.");
    EXPECT_EQ(gQueries, std::vector<int>{9});
    EXPECT_EQ(gSettings,
              (std::vector<Setting>{{5, 0}, {6, 50}, {7, 69}, {8, 34}, {9, 0}, {10, 0}, {12, 92}, {11, 50}}));
    EXPECT_EQ(v().output_mode.value.i16, JP_OUTPUT_SPEECH);
    // The host is told the percentage, 69, while the Klatt token holds the table entry for it.
    // Speed is handled likewise.
    EXPECT_EQ(klattField(JP_KL_MIDLINE), kPlxPercentTable[69]);
    EXPECT_EQ(klattField(JP_KL_STRETCH_FAC), kPlxSpeedStretchTable[50]);
    EXPECT_EQ(pausesOf(JP_MANNER_VC), 0);  // before the first word

    fresh();
    // Set before run, because the query is made while the text is processed.
    gQueryFlag = 1;
    run("`v2 kore.");
    EXPECT_EQ(gQueries, std::vector<int>{2});
    EXPECT_EQ(v().output_mode.value.i16, JP_OUTPUT_CONCAT);
}

// Checks two views of the same row: the settings the host hears and the Klatt fields derived from
// them. The last two columns follow the order of the reports, code 12 and then 11.
TEST_F(JpCommands, EveryBuiltInVoice) {
    // Rows g, h, b, f, r, y, v, s as the host hears them.
    const int rows[9][8] = {
        {0, 50, 65, 30, 0, 0, 92, 46},  {1, 50, 89, 39, 0, 0, 92, 46},   {1, 22, 93, 35, 0, 0, 90, 50},
        {0, 86, 56, 47, 0, 0, 93, 50},  {0, 50, 69, 34, 0, 0, 92, 70},   {1, 56, 89, 35, 0, 40, 95, 70},
        {1, 45, 68, 30, 3, 40, 90, 50}, {0, 30, 61, 44, 18, 20, 90, 50}, {0, 50, 69, 34, 0, 0, 92, 50},
    };
    const int codes[8] = {5, 6, 7, 8, 9, 10, 12, 11};
    for (int voice = 1; voice <= 9; ++voice) {
        SCOPED_TRACE(voice);
        fresh();
        run("`v" + std::to_string(voice) + " kore.");
        // Voices count from 1 and rows from 0.
        const int* row = rows[voice - 1];
        std::vector<Setting> expected;
        for (int i = 0; i < 8; ++i) expected.push_back({codes[i], row[i]});
        EXPECT_EQ(gQueries, std::vector<int>{voice});
        EXPECT_EQ(gSettings, expected);
        EXPECT_EQ(klattField(JP_KL_VOCAL_TRACT), row[0]);
        EXPECT_EQ(klattField(JP_KL_HED_SIZE), row[1]);
        EXPECT_EQ(klattField(JP_KL_MIDLINE), kPlxPercentTable[row[2]]);
        EXPECT_EQ(klattField(JP_KL_RANGEVAL), row[3]);
        // Integer division drops the rest: 18 gives 72 / 10, that is 7, and 3 gives 1.
        EXPECT_EQ(klattField(JP_KL_DIPLO), row[4] * 4 / 10);
        EXPECT_EQ(klattField(JP_KL_BREATHI), row[5]);
        // Maps 80 to 100 onto a gain of 100 to 270. For 92 it is 170 * 12 / 20 + 100 = 202. No row
        // lies below 80, so the other gain factor stays at 100.
        EXPECT_EQ(klattField(JP_KL_PSGAIN), (270 - 100) * (row[6] - 80) / 20 + 100);
        EXPECT_EQ(klattField(JP_KL_GAIN_FAC), 100);
        // Two steps of speed move one table entry around 50: 46 reads entry 48 and 70 reads entry
        // 60.
        EXPECT_EQ(klattField(JP_KL_STRETCH_FAC), kPlxSpeedStretchTable[(row[7] - 50) / 2 + 50]);
    }
}

// Voice 4 has a range of 47, so a result of 52 would show that the current voice was used. The
// expected 35 is 30 + 5.
TEST_F(JpCommands, RelativeFormsReferToVoiceOne) {
    // After voice 4, a relative range still starts from voice 1's 30.
    run("`v4 `vf%+5 kore.");
    EXPECT_EQ(gSettings.back(), (Setting{8, 35}));
    // In the concatenative mode the reference is the first voice-constant set.
    fresh();
    run("`esp2 `vs%+0 kore.");
    // A change of zero reports the reference itself, here 46, the speed in the row of voice 1.
    EXPECT_EQ(gSettings.back(), (Setting{11, 46}));
}

// The expected values follow a few rules. Plain numbers are limited, so vs300 gives 250 and vf150
// gives 100. A percentage scales pitch and speed, so vb%-50 halves 1700 to 850 and vs%+100 doubles
// 46 to 92, but it is added to the range, 30 + 5 = 35. Volume 40 is half of 80 and gives a gain
// factor of 50; from 80 up the other gain grows instead.
TEST_F(JpCommands, VoiceParameterForms) {
    const int16_t* pitch = kPlxPercentTable;
    // Pitch in hertz is turned into tenths, limited to 420 through 4200 and moved to the closest
    // table entry. So vbhz+20 is 1700 + 200 = 1900, and vbhz10 is raised from 100 to 420.
    auto nearest = [&](int32_t p) { return pitch[plxNearestEntry(pitch, PLX_PERCENT_ENTRIES, p)]; };
    struct Case {
        const char* text;
        std::vector<Setting> settings;
        int field, value;
    } cases[] = {
        {"`vr50 kore.", {{9, 50}}, JP_KL_DIPLO, 20},
        {"`vs300 kore.", {{11, 250}}, JP_KL_STRETCH_FAC, kPlxSpeedStretchTable[150]},
        {"`vs50 kore.", {{11, 50}}, JP_KL_STRETCH_FAC, kPlxSpeedStretchTable[50]},
        {"`vv40 kore.", {{12, 40}}, JP_KL_GAIN_FAC, 50},
        {"`vv80 kore.", {{12, 80}}, JP_KL_PSGAIN, 100},
        {"`vv100 kore.", {{12, 100}}, JP_KL_PSGAIN, 270},
        {"`vf150 kore.", {{8, 100}}, JP_KL_RANGEVAL, 100},
        {"`vh70 kore.", {{6, 70}}, JP_KL_HED_SIZE, 70},
        {"`vy30 kore.", {{10, 30}}, JP_KL_BREATHI, 30},
        {"`vg1 kore.", {{5, 1}}, JP_KL_VOCAL_TRACT, 1},
        {"`vb50 kore.", {{7, 50}}, JP_KL_MIDLINE, pitch[50]},
        {"`vb99999999999 kore.", {{7, 100}}, JP_KL_MIDLINE, pitch[100]},
        // Relative pitch lands on a table entry.
        {"`vbhz+20 kore.", {{7, 79}}, JP_KL_MIDLINE, nearest(1900)},
        {"`vbhz100 kore.", {{7, plxNearestEntry(pitch, PLX_PERCENT_ENTRIES, 1000)}}, JP_KL_MIDLINE, nearest(1000)},
        {"`vbhz10 kore.", {{7, plxNearestEntry(pitch, PLX_PERCENT_ENTRIES, 420)}}, JP_KL_MIDLINE, nearest(420)},
        {"`vbhz+9999 kore.", {{7, plxNearestEntry(pitch, PLX_PERCENT_ENTRIES, 4200)}}, JP_KL_MIDLINE, nearest(4200)},
        {"`vbhz-9999999999 kore.",
         {{7, plxNearestEntry(pitch, PLX_PERCENT_ENTRIES, 420)}},
         JP_KL_MIDLINE,
         nearest(420)},
        {"`vb%-50 kore.", {{7, plxNearestEntry(pitch, PLX_PERCENT_ENTRIES, 850)}}, JP_KL_MIDLINE, nearest(850)},
        {"`vbmed kore.", {{7, 65}}, JP_KL_MIDLINE, pitch[65]},
        {"`vflo kore.", {{8, 20}}, JP_KL_RANGEVAL, 20},
        {"`vfxhi kore.", {{8, 90}}, JP_KL_RANGEVAL, 90},
        {"`vfmed kore.", {{8, 30}}, JP_KL_RANGEVAL, 30},
        {"`vf%+5 kore.", {{8, 35}}, JP_KL_RANGEVAL, 35},
        {"`vf%-90 kore.", {{8, 0}}, JP_KL_RANGEVAL, 0},
        // A large change in hertz saturates at the top rather than wrapping.
        {"`vfhz+4000 kore.", {{8, 100}}, JP_KL_RANGEVAL, 100},
        {"`vfhz-4000 kore.", {{8, 0}}, JP_KL_RANGEVAL, 0},
        {"`vsxfast kore.", {{11, 100}}, JP_KL_STRETCH_FAC, kPlxSpeedStretchTable[75]},
        {"`vsslow kore.", {{11, 20}}, JP_KL_STRETCH_FAC, kPlxSpeedStretchTable[35]},
        {"`vs%+100 kore.", {{11, 92}}, JP_KL_STRETCH_FAC, kPlxSpeedStretchTable[71]},
        {"`vswpm+9999 kore.", {{11, 100}}, JP_KL_STRETCH_FAC, kPlxSpeedStretchTable[75]},
        {"`vswpm-9999 kore.", {{11, 0}}, JP_KL_STRETCH_FAC, kPlxSpeedStretchTable[25]},
        // The rate in words per minute reports nothing.
        {"`vwpm89 kore.", {}, JP_KL_STRETCH_FAC, 200},
        {"`vwpm178 kore.", {}, JP_KL_STRETCH_FAC, 100},
        {"`vwpm99999 kore.", {}, JP_KL_STRETCH_FAC, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fresh();
        run(c.text);
        // Compares the whole list, so the vwpm rows also prove that nothing was reported.
        EXPECT_EQ(gSettings, c.settings);
        EXPECT_EQ(klattField(c.field), c.value);
        // kore is the only word, so the command was consumed in each of these forms.
        EXPECT_EQ(tokens(JP_WORD).size(), 1u);
    }
    fresh();
    run("`vwpm89 kore.");
    // The rate is 17800 / 89 = 200 percent, and it reaches the variable as well as the Klatt
    // token. For 99999 the quotient would be 0, and the table above expects 1.
    EXPECT_EQ(v().stretch_factor.value.i32, 200);
}

// Twelve semitones double or halve the pitch, so 1700 should land near 3400 or 850. The bounds
// leave room for the step to a table entry.
TEST_F(JpCommands, SemitoneFormsStayInRange) {
    // An octave up from the default pitch: about twice 1700, not the bottom.
    run("`vbst+12 kore.");
    ASSERT_EQ(gSettings.size(), 1u);
    EXPECT_GT(klattField(JP_KL_MIDLINE), 3000);
    EXPECT_LT(klattField(JP_KL_MIDLINE), 3800);
    // From the top of the table a further semitone stays at the top.
    fresh();
    run("`vb100 `vbst+1 kore.");
    EXPECT_GE(klattField(JP_KL_MIDLINE), kPlxPercentTable[95]);
    fresh();
    run("`vbst-12 kore.");
    EXPECT_GT(klattField(JP_KL_MIDLINE), 700);
    EXPECT_LT(klattField(JP_KL_MIDLINE), 1000);
    fresh();
    run("`vbst99999 kore.");
    // The largest change ends at the same upper limit as the hertz form, 4200.
    EXPECT_EQ(klattField(JP_KL_MIDLINE),
              kPlxPercentTable[plxNearestEntry(kPlxPercentTable, PLX_PERCENT_ENTRIES, 4200)]);
    fresh();
    // 40 semitones are about 82 Hz: ((30 * 1700 / 65) + 824) * 65 / 1700.
    run("`vfst+40 kore.");
    // In whole numbers: 30 * 1700 / 65 is 784, plus 824 is 1608, and 1608 * 65 / 1700 gives 61.
    EXPECT_EQ(klattField(JP_KL_RANGEVAL), 61);
    // 70 semitones are beyond 16 bits; the range saturates.
    fresh();
    run("`vfst+70 kore.");
    EXPECT_EQ(klattField(JP_KL_RANGEVAL), 100);
}

// A pause is expected only where a word stands on both sides of the command, the voice really
// changes and no pause is there yet. The default pitch setting is 65 and the default head size 50,
// so vb50 is a change and vh50 is not.
TEST_F(JpCommands, VoiceChangePauseBetweenWords) {
    struct Case {
        const char* text;
        int pauses;
    } cases[] = {
        {"kore `vb50 wa.", 1},        // a new pitch between two words
        {"`vb50 kore.", 0},           // no word before it
        {"kore `vr50 wa.", 0},        // roughness alone needs no pause
        {"kore `vh50 wa.", 0},        // the same voice as before
        {"kore `vb50.", 0},           // only punctuation after it
        {"kore `p100 `vb50 wa.", 0},  // a pause is already there
        {"kore `v4 wa.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fresh();
        run(c.text);
        EXPECT_EQ(pausesOf(JP_MANNER_VC), c.pauses) << plxDumpStream(pi_, JP_PHONE);
    }
    // The words after the change carry the new voice.
    fresh();
    run("kore `vb50 wa.");
    // kore was already made when the command came, so it keeps the default pitch and only the
    // second token has the new one.
    EXPECT_EQ(klattField(JP_KL_MIDLINE, 0), 1700);
    EXPECT_EQ(klattField(JP_KL_MIDLINE, 1), kPlxPercentTable[50]);
}

// Phonetic input either succeeds as a whole or leaves the phone and morph streams as they were.
// The symbols are not copied one to one: h before i gives c, also with a digit between them, and a
// quoted group such as 'ts' gives two phones.
TEST_F(JpCommands, PhoneticInputMakesPhonesOrNothing) {
    struct Case {
        const char* text;
        bool ok;
        const char* phones;
    } cases[] = {
        {"`[ka.ta].", true, "|k|a|t|a|"},
        {"`[hi].", true, "|c|i|"},
        {"`[h2i].", true, "|c|i|"},
        {"`[ha].", true, "|h|a|"},
        {"`[IO].", true, "|i|o|"},
        {"`['ts'u].", true, "|t|s|u|"},
        {"`['tS'i].", true, "|t|S|i|"},
        {"`['dZ'a].", true, "|d|Z|a|"},
        {"`['tx'a].", true, "|t|a|"},
        {"`[SaNwa].", true, "|S|a|N|w|a|"},
        {"`[kx].", false, ""},
        {"`[k3a].", false, ""},
        {"`[kk].", false, ""},
        {"`[ka", false, ""},
        {"`[ka]x.", false, ""},   // no word end after the bracket
        {"`['tsu].", false, ""},  // an unclosed quote group
        {"`[].", false, ""},
        {"`[ka`[ko].", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fresh();
        // phoneticEntry replaces the default steps of run, so the streams are seen before later
        // rules change them.
        run(c.text, phoneticEntry);
        EXPECT_EQ(gPhoneticStatus, c.ok ? PLX_DONE : PLX_FAILED);
        if (c.ok) {
            // A substring is enough, because the dump also holds the morph stream and whatever
            // surrounds the phones.
            EXPECT_NE(gPhoneAfter.find(c.phones), std::string::npos) << gPhoneAfter;
            EXPECT_EQ(v().phonetic_word_mode.value.i16, 1);
        } else {
            // Covers input that fails late, such as a missing bracket after ka: the phones made up
            // to then must be gone again.
            EXPECT_EQ(gPhoneAfter, gPhoneBefore);
        }
    }
}

// A digit sets the stress of the next vowel, even with a consonant between: 1 reaches the A past
// k, and 2 reaches the o. The capital A makes that vowel long.
TEST_F(JpCommands, PhoneticInputLengthsAndStresses) {
    run("`[1kA2ko].", phoneticEntry);
    ASSERT_EQ(gPhoneticStatus, PLX_DONE);
    std::vector<void*> phones = tokens(JP_PHONE);
    // Fatal, because phones 1 and 3 are indexed below.
    ASSERT_EQ(phones.size(), 4u);
    EXPECT_EQ(f(JP_PHONE, phones[1], JP_PH_LENGTH), JP_LONG);
    EXPECT_EQ(f(JP_PHONE, phones[3], JP_PH_LENGTH), JP_NOT_LONG);
    EXPECT_EQ(f(JP_PHONE, phones[1], JP_PH_STRESS), 1);
    EXPECT_EQ(f(JP_PHONE, phones[3], JP_PH_STRESS), 2);
    std::vector<void*> morphs = tokens(JP_MORPH);
    ASSERT_EQ(morphs.size(), 1u);
    EXPECT_EQ(f(JP_MORPH, morphs[0], JP_MORPH_NAME), JP_MORPH_ROOT);

    fresh();
    run("`[kako].", phoneticEntry);
    phones = tokens(JP_PHONE);
    ASSERT_EQ(phones.size(), 4u);
    // Without a digit the vowel has a stress of -1, which differs from 0.
    EXPECT_EQ(f(JP_PHONE, phones[1], JP_PH_STRESS), -1);

    // Through the back end: one word whose phones are kept.
    fresh();
    run("`[kako] wa.");
    EXPECT_EQ(tokens(JP_WORD).size(), 2u);
    // The # is the pause at the full stop; the phones of both words come through unchanged.
    EXPECT_EQ(phoneNames(), "kakowa#");
    EXPECT_EQ(tokens(JP_SYLLABLE).size(), 3u);
}

// Uses addTextFlush directly, so the two texts follow each other with no reset between them. The
// first holds only commands, and what it sets must still hold for the second.
TEST_F(JpCommands, CommandsLastUntilTheNextFullReset) {
    ASSERT_EQ(engine_->addTextFlush("`esp2 `vwpm89 "), 0);
    EXPECT_EQ(v().output_mode.value.i16, JP_OUTPUT_CONCAT);
    ASSERT_EQ(engine_->addTextFlush("kore."), 0);
    EXPECT_EQ(v().output_mode.value.i16, JP_OUTPUT_CONCAT);
    EXPECT_EQ(v().stretch_factor.value.i32, 200);
    ASSERT_EQ(engine_->reset(), 0);
    EXPECT_EQ(v().output_mode.value.i16, JP_OUTPUT_SPEECH);
    // Back from 200, the value vwpm89 had set.
    EXPECT_EQ(v().stretch_factor.value.i32, 100);
    EXPECT_EQ(v().base_voice.value.i16, 1);
}

}  // namespace
