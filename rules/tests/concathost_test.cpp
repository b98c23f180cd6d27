// The concatenative listing from a host's side: libulqjajp.so loaded with
// dlopen, texts that start with `esp2, the listing drained in small pieces
// and the notify and index callbacks recorded in order.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "rules/tests/support/ulqjajphost.h"

namespace {

// Keeps the events in one list, so their order can be checked as well as their number.
struct Recorder {
    std::vector<std::string> log;
    size_t count(const std::string& event) const {
        size_t n = 0;
        for (const std::string& e : log) n += e == event;
        return n;
    }
};

// The callbacks get the recorder back through the user pointer given at registration.
Recorder* rec(void* user) { return static_cast<Recorder*>(user); }

int onAudio(int, int32_t*, void* user) {
    rec(user)->log.push_back("audio");
    return 0;
}
int onIndexPassed(void* user) {
    rec(user)->log.push_back("index");
    return 0;
}
int onNotify(void* user) {
    rec(user)->log.push_back("notify");
    return 0;
}

class JpConcatHost : public jphost::ModuleTest {
protected:
    // The base loads the module and initialize prepares the engine. Either may fail fatally, hence
    // the check after each, before the callbacks are registered.
    void SetUp() override {
        ModuleTest::SetUp();
        if (HasFatalFailure()) return;
        initialize();
        if (HasFatalFailure()) return;
        t().setAudioCallback(engine_, onAudio, &rec_);
        t().setIndexPassedCallback(engine_, onIndexPassed, &rec_);
        t().setNotifyCallback(engine_, onNotify, &rec_);
    }
    // Sends one text, checks that the engine reports no error, and returns the listing drained by
    // concat. The checks are not fatal, so a listing comes back even after a failure.
    std::string flush(const std::string& text) {
        EXPECT_EQ(t().addTextFlush(engine_, text.c_str()), 0);
        int32_t a = 0, b = 0;
        EXPECT_EQ(t().getStatus(engine_, &a, &b), ULQ_STATUS_OK) << text;
        return concat();
    }

    Recorder rec_;
};

// Checks the form of a full entry and leaves the numbers open. ma'ta has its accent on the first
// syllable, hence .1 before m and .0 before t.
TEST_F(JpConcatHost, WordEntryHasThePhonesDurationsAndAccents) {
    const std::string listing = flush("`esp2 ma'ta.");
    const std::regex shape(
        R"(w0 \{\S+ 1\$ <undef,1 \[\.1 m\(p\d+,t\d+\) a\(p\d+,t\d+\) \.0 t\(p\d+,b\d+,t\d+\) a\(p\d+,t\d+\) \] )"
        R"(w\d+> #\(p700\) w\d+ \} (\(\d+,\d+\))+ % ma'ta % )");
    // regex_match needs the entire listing to fit, so extra text at either end fails too.
    EXPECT_TRUE(std::regex_match(listing, shape)) << listing;
    EXPECT_EQ(rec_.log, std::vector<std::string>{"notify"});
    EXPECT_EQ(rec_.count("audio"), 0u);
}

TEST_F(JpConcatHost, DurationsOfAStopAndItsGaps) {
    // k: closure 5 less nothing, burst 15 apart; the gaps behind each phone.
    const std::string listing = flush("`esp2 ka'ta.");
    // Here the numbers are fixed. The stops k and t have a b value between p and t, and the vowels
    // have none.
    EXPECT_NE(listing.find("<undef,1 [.1 k(p4,b15,t30) a(p21,t20) .0 t(p45,b10,t25) a(p69,t60) ] w0> #(p700) w0 } "),
              std::string::npos)
        << listing;
}

TEST_F(JpConcatHost, ListingPieces) {
    struct Case {
        const char* text;
        const char* piece;
    } cases[] = {
        {"`esp2 ma'.", "[.0 m(p"},  // a lone accented syllable is listed unaccented
        {"`esp2 kyo'oto.", "[.1 ky(p"},
        {"`esp2 Qtsu.", "[.0 Qts(p"},
        {"`esp2 ha'Qsha, kore.", "[.1 h(p80) a(p"},  // the absorbed h is the vowel's aspiration
        {"`esp2 ha'Qsha, kore.", "#(p300,t1) w0 } "},
        {"`esp2 `ui ma'.", "] w0> #(p700) w0 } "},
        {"`esp2 `ui ma'.", " % ma' % "},
    };
    // A row checks one piece only, so a text with two pieces to check appears twice and is sent
    // twice.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string listing = flush(c.text);
        EXPECT_NE(listing.find(c.piece), std::string::npos) << listing;
    }
}

TEST_F(JpConcatHost, EachPhraseNamesItsOwnWordsOnce) {
    const std::string listing = flush("`esp2 kore wa?");
    EXPECT_NE(listing.find(" % kore % {? "), std::string::npos) << listing;
    EXPECT_NE(listing.find(" % wa % "), std::string::npos) << listing;
    size_t entries = 0;
    // An opening angle bracket starts a word entry. The search goes on one past the last hit, or
    // it would find the same one for ever.
    for (size_t at = listing.find('<'); at != std::string::npos; at = listing.find('<', at + 1)) ++entries;
    EXPECT_EQ(entries, 2u) << listing;
}

// A text with no speech still gives a listing: only the opening w0, or a phrase with the 500 pause
// and no word between the percent signs.
TEST_F(JpConcatHost, EmptyUtterancesAndPauses) {
    struct Case {
        const char* text;
        const char* listing;
    } cases[] = {
        {"`esp2 ", "w0 "},
        {"`esp2 `p500 ", "w0 {. 0 #(p500) w0 } (0,0) % % "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The cases share one recorder, so without this the second would see two notifications.
        rec_.log.clear();
        EXPECT_EQ(flush(c.text), c.listing);
        EXPECT_EQ(rec_.log, std::vector<std::string>{"notify"});
    }
}

TEST_F(JpConcatHost, IndexMarkIsReportedWhileTheListingIsWritten) {
    flush("`esp2 `ui ma'.");
    // The index callback comes first; the notification closes the text.
    EXPECT_EQ(rec_.log, (std::vector<std::string>{"index", "notify"}));
}

TEST_F(JpConcatHost, EveryTextEndsWithANotify) {
    // Phones with and without gaps, groups, pauses and bracketed input: each
    // listing ends and the host hears of it.
    for (const char* text : {"`esp2 a.", "`esp2 N.", "`esp2 `[kako].", "`esp2 kore `p400 wa.", "`esp2 `{abc/ ka.",
                             "`esp2 sha'shin, kyo'o wa, `p1 nani?"}) {
        SCOPED_TRACE(text);
        rec_.log.clear();
        const std::string listing = flush(text);
        // Fatal, because back() on an empty log is undefined.
        ASSERT_FALSE(rec_.log.empty());
        EXPECT_EQ(rec_.log.back(), "notify");
        // rfind from position 0 tests the start of the string only.
        EXPECT_EQ(listing.rfind("w0 ", 0), 0u) << listing;
    }
}

}  // namespace
