// libulqjajp.so speaking to a host that loaded it with dlopen: the order of
// marks, position reports, phone events and audio, the phone events
// against the phonetic listing, and the audio words as 16-bit PCM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/tests/support/recordinghost.h"
#include "synth/klatt/wavfile.h"
#include "synth/tests/signalcheck.h"
#include "testsupport/tempdir.h"

namespace {

constexpr const char* kSentence = "`i4 `g1_a'me `g1_ga `ui `g2_fu'ru.";

class JpSpeechHost : public jphost::RecordingHost {
protected:
    void enablePhones() { t().enablePhoneEvents(engine_, 1); }
    // The phone events in order as characters.
    std::string phoneEvents() const {
        std::string s;
        for (const std::string& e : rec_.log)
            if (e.rfind("phone ", 0) == 0) s += static_cast<char>(std::stoi(e.substr(6)));
        return s;
    }
    size_t firstIndex(const std::string& prefix) const {
        for (size_t i = 0; i < rec_.log.size(); ++i)
            if (rec_.log[i].rfind(prefix, 0) == 0) return i;
        return rec_.log.size();
    }
};

// The phones a phonetic listing spells: its letters, less the marks of
// words, syllables and accents and the punctuation.
std::string listedPhones(const std::string& listing) {
    std::string s;
    for (size_t i = 0; i < listing.size(); ++i) {
        const char c = listing[i];
        if (c == '.' && i + 1 < listing.size() && listing[i + 1] >= '0' && listing[i + 1] <= '9') {
            ++i;
            continue;
        }
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) s += c;
    }
    return s;
}

TEST_F(JpSpeechHost, SpeaksASentenceInOrder) {
    ASSERT_EQ(t().insertIndex(engine_, 7), 0);
    enablePhones();
    const std::string listing = flush(std::string("`espr1 ") + kSentence);
    ASSERT_FALSE(listing.empty());
    // The host's mark comes before any audio.
    ASSERT_LT(firstIndex("mark 7"), firstIndex("audio"));
    ASSERT_LT(firstIndex("audio"), rec_.log.size());
    // The text's index mark is passed once, after a position report.
    ASSERT_EQ(rec_.count("index"), 1u);
    EXPECT_LT(firstIndex("pos "), firstIndex("index"));
    // One event a phone, each with the value 0, the last two the final
    // pause and the end of the utterance.
    const std::string events = phoneEvents();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.substr(events.size() - 2), std::string("#") + static_cast<char>(0xA4));
    for (const std::string& e : rec_.log) {
        if (e.rfind("phone ", 0) == 0) {
            EXPECT_EQ(e.substr(e.rfind(' ')), " 0") << e;
        }
    }
    std::string spoken;
    for (char c : events.substr(0, events.size() - 1))
        if (c != '#') spoken += c;
    EXPECT_EQ(spoken, listedPhones(listing)) << listing;

    // 16-bit PCM at the module's rate, nothing clipped, and not silent.
    const std::vector<int32_t>& words = rec_.capture.samples;
    ASSERT_GT(words.size(), 11025u / 2);
    testsupport::TempDir dir;
    size_t clipped = 99;
    ASSERT_TRUE(klatt::wavWrite(dir.file("s.wav"), words, 11025, &clipped));
    EXPECT_EQ(clipped, 0u);
    std::vector<int16_t> pcm;
    int32_t rate = 0;
    std::string error;
    ASSERT_TRUE(klatt::wavRead(dir.file("s.wav"), pcm, rate, error)) << error;
    ASSERT_EQ(pcm.size(), words.size());
    const std::vector<double> x(pcm.begin(), pcm.end());
    EXPECT_GT(klatt::measureRms(x, 0, x.size()), 300.0);
}

TEST_F(JpSpeechHost, PhoneEventsOnlyWhenEnabled) {
    flush("ka.");
    EXPECT_EQ(rec_.count("phone"), 0u);
    EXPECT_GT(rec_.capture.samples.size(), 0u);
    enablePhones();
    flush("ka.");
    EXPECT_EQ(phoneEvents(), std::string("ka#") + static_cast<char>(0xA4));
}

TEST_F(JpSpeechHost, LetterRunCutAtTheClauseLimitIsSpokenAndTheTextGoesOn) {
    enablePhones();
    // Silent characters (byte 0x81) fill the clause up to near its limit of
    // 16000 characters, which then falls inside the readings of a letter run:
    // the run is spelled in two utterances and the engine speaks on.
    const std::string silent(7990, '\x81');
    struct Case {
        const char* letters;
        const char* spoken;  // less the pauses and the ends of utterances
    } cases[] = {
        {"xxxxx", "ekkusuekkusuekkusuekkusuekkusu"},
        {"kakaka1", "keiekeiekeieitSi"},  // a run spelled because a digit follows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        rec_.log.clear();
        flush(silent + " " + silent + " " + c.letters + " ki.");
        std::string spoken;
        for (char e : phoneEvents())
            if (e != '#' && e != static_cast<char>(0xA4)) spoken += e;
        EXPECT_EQ(spoken, std::string(c.spoken) + "ki");
        rec_.log.clear();
        flush("ko.");
        EXPECT_EQ(phoneEvents(), std::string("ko#") + static_cast<char>(0xA4));
    }
}

}  // namespace
