// The front half of the rule program in process: text put into the input
// buffer, the utterance loop's front steps and the back end's word steps run
// without the deletion that ends an utterance, and the streams read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "rules/frontprocedures.h"
#include "rules/procedures.h"
#include "rules/streamwalk.h"
#include "rules/tests/support/frontengine.h"
#include "rules/variables.h"
#include "synth/engineobject.h"
#include "synth/enginestate.h"
#include "synth/runtime/rules.h"
#include "synth/runtime/streamdump.h"
#include "synth/textbuffer.h"

using namespace jp;
using namespace plx;
using namespace synth;

namespace {

using namespace jpw;

// Only the reading: the front steps up to the first sentence break.
int readingEntry(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        v.input_ended.value.i16 = 0;
        begin_utterance(pi);
        if (read_input_chunk(pi) != PLX_DONE) return true;
        v.end_marks.value.i16 = 0;
        input_loop(pi);
        return true;
    });
}

// The phonetic listing of what the front half left in the streams.
int listingEntry(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        jpVars(pi).sprout_enabled.value.i16 = 1;
        sprout_phrase(pi);
        return true;
    });
}

class JpFront : public jptest::EngineTest {
protected:
    // "name:voicing" of every vowel phone, e.g. "i- i+" (- devoiced).
    std::string vowelVoicing() {
        std::string out;
        for (void* t : tokens(JP_PHONE)) {
            if (f(JP_PHONE, t, JP_PH_CLASS) != JP_CLASS_VOW) continue;
            if (!out.empty()) out += ' ';
            out += kJpPhoneNames[f(JP_PHONE, t, JP_PH_NAME)];
            out += f(JP_PHONE, t, JP_PH_VOICING) == JP_VOIC ? '+' : '-';
        }
        return out;
    }
    std::string phoneNames() {
        std::string out;
        for (void* t : tokens(JP_PHONE)) out += kJpPhoneNames[f(JP_PHONE, t, JP_PH_NAME)];
        return out;
    }
    std::vector<int> pauses() {
        std::vector<int> out;
        for (void* t : tokens(JP_PHONE)) {
            if (f(JP_PHONE, t, JP_PH_NAME) == JP_PN_PAUSE) out.push_back(f(JP_PHONE, t, JP_PH_DURATION));
        }
        return out;
    }
};

TEST_F(JpFront, DevoicingContexts) {
    struct Case {
        const char* text;
        const char* vowels;
    } cases[] = {
        {"desu.", "e+ u-"},        // final u of desu at the phrase end
        {"kiSita.", "i+ i- a+"},   // Si unaccented: only the second i
        {"kiSi'ta.", "i- i+ a+"},  // Si accented: only the first i
        {"kIta.", "i+ a+"},        // a long vowel stays voiced
        {"kiga.", "i+ a+"},        // before a voiced consonant
        {"Sisa.", "i+ a+"},        // fricatives on both sides of the vowel
        {"kisa.", "i- a+"},        // a stop before it: devoiced
        {"kitto.", "i+ o+"},       // a vowel before a geminate
        {"kutsu.", "u- u+"},       // the vowel of tsu ends the phrase
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(engine_->reset(), 0);
        run(c.text);
        EXPECT_EQ(vowelVoicing(), c.vowels);
    }
}

TEST_F(JpFront, AbsorbedHMarksTheVowelAndKeepsTheSyllables) {
    run("ha'Si.");
    EXPECT_EQ(phoneNames(), "aSi#");
    std::vector<void*> phones = tokens(JP_PHONE);
    ASSERT_EQ(phones.size(), 4u);
    EXPECT_EQ(f(JP_PHONE, phones[0], JP_PH_AFTER), JP_AFTER_H);
    EXPECT_EQ(f(JP_PHONE, phones[0], JP_PH_STRESS), 1);
    EXPECT_EQ(f(JP_PHONE, phones[2], JP_PH_STRESS), 0);
    std::vector<void*> syllables = tokens(JP_SYLLABLE);
    ASSERT_EQ(syllables.size(), 2u);
    EXPECT_EQ(f(JP_SYLLABLE, syllables[0], 0), 1);
    EXPECT_EQ(f(JP_SYLLABLE, syllables[1], 0), 0);
    ASSERT_EQ(tokens(JP_MORPH).size(), 1u);
    EXPECT_EQ(f(JP_MORPH, tokens(JP_MORPH)[0], JP_MORPH_NAME), JP_MORPH_ROOT);
}

TEST_F(JpFront, GeminateAndLongVowel) {
    run("gaQkO.");
    EXPECT_EQ(phoneNames(), "gakko#");
    std::vector<void*> phones = tokens(JP_PHONE);
    EXPECT_EQ(f(JP_PHONE, phones[4], JP_PH_LENGTH), JP_LONG);
    EXPECT_EQ(f(JP_PHONE, phones[1], JP_PH_LENGTH), JP_NOT_LONG);
    EXPECT_EQ(tokens(JP_SYLLABLE).size(), 2u);
}

TEST_F(JpFront, FinalAccentMarkLeavesTheSyllableUnaccented) {
    run("ni'.");
    std::vector<void*> syllables = tokens(JP_SYLLABLE);
    ASSERT_EQ(syllables.size(), 1u);
    EXPECT_EQ(f(JP_SYLLABLE, syllables[0], 0), 0);
}

TEST_F(JpFront, QuestionPhraseAndItsTones) {
    run("kore wa sore?");
    std::vector<void*> phrases = tokens(JP_INTON_PHR);
    ASSERT_EQ(phrases.size(), 3u);
    EXPECT_EQ(f(JP_INTON_PHR, phrases[0], JP_IP_TYPE), JP_PT_ACC);
    EXPECT_EQ(f(JP_INTON_PHR, phrases[1], JP_IP_TYPE), JP_PT_ACC);
    void* last = phrases[2];
    EXPECT_EQ(f(JP_INTON_PHR, last, JP_IP_TYPE), JP_PT_QUESTION);
    EXPECT_EQ(f(JP_INTON_PHR, last, JP_IP_NUC_TONE), JP_NT_L);
    EXPECT_EQ(f(JP_INTON_PHR, last, JP_IP_PHR_TONE), JP_PHR_H);
    EXPECT_EQ(f(JP_INTON_PHR, last, JP_IP_BOUND_TONE), JP_BOUND_HB);
    EXPECT_EQ(f(JP_INTON_PHR, last, JP_IP_BK_INDEX), 2);
    EXPECT_EQ(f(JP_INTON_PHR, last, JP_IP_WIND_SIZE), 0);
    // Names restart at 1 in the utterance.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f(JP_INTON_PHR, phrases[i], JP_IP_NAME), i + 1);
    EXPECT_EQ(pauses(), std::vector<int>{700});
}

TEST_F(JpFront, PhraseTypesByBreak) {
    struct Case {
        const char* text;
        int type, windSize;
    } cases[] = {
        {"sore??", JP_PT_QUESTION2, 7},
        {"sore?!", JP_PT_QUESTION2, 7},
        {"sore!?", JP_PT_QUESTION, 0},
        {"sore.", JP_PT_COMMA, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(engine_->reset(), 0);
        run(c.text);
        std::vector<void*> phrases = tokens(JP_INTON_PHR);
        ASSERT_EQ(phrases.size(), 1u);
        EXPECT_EQ(f(JP_INTON_PHR, phrases[0], JP_IP_TYPE), c.type);
        EXPECT_EQ(f(JP_INTON_PHR, phrases[0], JP_IP_WIND_SIZE), c.windSize);
    }
}

TEST_F(JpFront, PausesOfCommaSemicolonAndColon) {
    run("kore, sore; are: dore.");
    // The colon places none; the sentence end 700.
    EXPECT_EQ(pauses(), (std::vector<int>{300, 200, 700}));
    std::vector<void*> phrases = tokens(JP_INTON_PHR);
    ASSERT_EQ(phrases.size(), 4u);
    EXPECT_EQ(f(JP_INTON_PHR, phrases[0], JP_IP_TYPE), JP_PT_COMMA);
    EXPECT_EQ(f(JP_INTON_PHR, phrases[1], JP_IP_TYPE), JP_PT_COMMA);
    EXPECT_EQ(f(JP_INTON_PHR, phrases[2], JP_IP_TYPE), JP_PT_COLON);
    EXPECT_EQ(f(JP_INTON_PHR, phrases[2], JP_IP_BOUND_TONE), JP_BOUND_HB);
    EXPECT_EQ(f(JP_INTON_PHR, phrases[3], JP_IP_BK_INDEX), 2);
}

TEST_F(JpFront, ExclamationDoesNotCloseTheSentence) {
    run("sugoi! kore.");
    std::vector<void*> phrases = tokens(JP_INTON_PHR);
    ASSERT_EQ(phrases.size(), 2u);
    EXPECT_EQ(f(JP_INTON_PHR, phrases[0], JP_IP_TYPE), JP_PT_COMMA);
    EXPECT_EQ(pauses(), (std::vector<int>{300, 700}));
}

TEST_F(JpFront, ReadingsBecomeWords) {
    struct Case {
        const char* text;
        const char* phones;
    } cases[] = {
        {"k.", "kei#"},
        {"NHK.", "enueitSikei#"},
        {"12.", "itSini#"},
        {"ka1.", "keieitSi#"},  // a letter run before a digit is spelled
        {"kore ^ sore.", "korekarattosore#"},
        {"x.", "ekkusu#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(engine_->reset(), 0);
        run(c.text);
        EXPECT_EQ(phoneNames(), c.phones);
    }
}

TEST_F(JpFront, SentenceBreakFallsAtAWordEndBeforeTheInputLimit) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "kore ";
    run(text + text, readingEntry);
    void* brk = v().sentence_break.value.ptr;
    ASSERT_NE(brk, nullptr);
    // The break ends a word: a letter before it, a blank after it.
    EXPECT_EQ(jpInpBefore(pi_, brk), jpInp("e"));
    EXPECT_EQ(jpInpAfter(pi_, brk), kInpBlank);
    const int read = countTokens(pi_, v().stream_begin.value.ptr, brk, JP_INP);
    EXPECT_GT(read, 7000);
    EXPECT_LT(read, 8000);
}

TEST_F(JpFront, BlankRunsAndChunkCounts) {
    run("kore  wa", readingEntry);
    // Two blanks in a run give two blank tokens; each chunk has its count.
    std::string inp = plxDumpStream(pi_, JP_INP);
    EXPECT_NE(inp.find("|e| | |w|"), std::string::npos) << inp;
    std::vector<void*> counts = tokens(JP_CHAR_COUNT);
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(f(JP_CHAR_COUNT, counts.front(), JP_CC_NAME), 4);
}

TEST_F(JpFront, SentenceEnds) {
    struct Case {
        const char* text;
        bool ends;
    } cases[] = {
        {"kore. sore", true},  {"kore? sore", true},  {"kore{. sore", false}, {"kore! sore", false},
        {"kore: sore", false}, {"kore!- sore", true}, {"kore:- sore", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(engine_->reset(), 0);
        run(c.text, readingEntry);
        EXPECT_EQ(v().sentence_break.value.ptr != nullptr, c.ends);
    }
}

TEST_F(JpFront, StressCommandsOfWordsInLongerPhrases) {
    run("kore wa sore. are.");
    std::vector<void*> words = tokens(JP_WORD);
    ASSERT_EQ(words.size(), 3u);
    const int levels[] = {0, -1, 2};
    for (int i = 0; i < 3; ++i) setField(pi_, JP_WORD, words[i], JP_WORD_STRESS_LEVEL, levels[i]);
    ASSERT_EQ(plxRunEntry(pi_, listingEntry), PLX_DONE);
    char buf[256];
    int32_t len = 0;
    ASSERT_EQ(engine_->readPhonetic(buf, 255, &len), 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), "`0 `[.0ko.0re]`00 `[.0wa]`2 `[.0so.0re].");
}

TEST_F(JpFront, OneWordPhraseGetsNoStressCommand) {
    run("kore.");
    std::vector<void*> words = tokens(JP_WORD);
    ASSERT_EQ(words.size(), 1u);
    setField(pi_, JP_WORD, words[0], JP_WORD_STRESS_LEVEL, 3);
    ASSERT_EQ(plxRunEntry(pi_, listingEntry), PLX_DONE);
    char buf[256];
    int32_t len = 0;
    ASSERT_EQ(engine_->readPhonetic(buf, 255, &len), 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), "`[.0ko.0re].");
}

TEST_F(JpFront, ECommandsSetModesAndFactors) {
    run("`epf250 `esr0 `einp1 kore.");
    EXPECT_EQ(v().pause_factor.value.i32, 100);  // at most 100
    std::vector<void*> klatts = tokens(JP_KLATT);
    ASSERT_EQ(klatts.size(), 1u);  // einp is consumed without a word
    EXPECT_EQ(f(JP_KLATT, klatts[0], JP_KL_SR), 8000);

    ASSERT_EQ(engine_->reset(), 0);
    run("`epf42 `esr1 kore.");
    EXPECT_EQ(v().pause_factor.value.i32, 42);
    EXPECT_EQ(f(JP_KLATT, tokens(JP_KLATT)[0], JP_KL_SR), 8000);

    // A digit run too long for 32 bits saturates before the clamp.
    ASSERT_EQ(engine_->reset(), 0);
    run("`epf99999999999999 kore.");
    EXPECT_EQ(v().pause_factor.value.i32, 100);
}

TEST_F(JpFront, OutputModeOnlyBeforeTheFirstWord) {
    run("`esp2 kore.");
    EXPECT_EQ(v().output_mode.value.i16, JP_OUTPUT_CONCAT);
    ASSERT_EQ(engine_->reset(), 0);
    run("kore `esp0 wa.");
    EXPECT_EQ(v().output_mode.value.i16, JP_OUTPUT_SPEECH);
    EXPECT_EQ(tokens(JP_WORD).size(), 2u);
}

TEST_F(JpFront, MalformedECommandsAreReadAsText) {
    for (const char* text : {"`espr2 kore.", "`esp3 kore.", "`epf kore.", "`exyz kore."}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(engine_->reset(), 0);
        run(text);
        EXPECT_EQ(v().sprout_enabled.value.i16, 0);
        EXPECT_EQ(v().output_mode.value.i16, JP_OUTPUT_SPEECH);
        EXPECT_EQ(v().pause_factor.value.i32, 10);
        // The command's characters became words of their own before kore.
        EXPECT_GT(tokens(JP_WORD).size(), 1u);
    }
}

TEST_F(JpFront, LongWordIsReadInChunksOfTheChunkLimit) {
    run(std::string(8500, 'a'), readingEntry);
    std::vector<void*> counts = tokens(JP_CHAR_COUNT);
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(f(JP_CHAR_COUNT, counts.front(), JP_CC_NAME), 8000);
    EXPECT_EQ(countTokens(pi_, v().stream_begin.value.ptr, rightOf(counts.front()), JP_INP), 8000);
    // A chunk that filled up forces the break at once.
    EXPECT_NE(v().sentence_break.value.ptr, nullptr);
}

}  // namespace
