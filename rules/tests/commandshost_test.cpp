// Embedded commands from a host's side: libulqjajp.so loaded with dlopen,
// the setting, notify and voice-query callbacks recorded in order, and the
// phonetic listing of texts that start with `esp0 `espr1.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "rules/tests/support/recordinghost.h"

namespace {

constexpr const char* kListing = "`esp0 `espr1 ";

class JpCommandHost : public jphost::RecordingHost {};

std::vector<std::string> settings(const jphost::Recorder& r) {
    std::vector<std::string> out;
    for (const std::string& e : r.log) {
        if (e.rfind("setting", 0) == 0 || e.rfind("voice", 0) == 0) out.push_back(e);
    }
    return out;
}

TEST_F(JpCommandHost, SwitchesFireTheirSettingsInOrder) {
    flush("`pp0 `ty1 `da0 ");
    EXPECT_EQ(settings(rec_), (std::vector<std::string>{"setting 13 0", "setting 1 1", "setting 3 0"}));
    rec_.log.clear();
    flush("`pp2 ");
    EXPECT_TRUE(settings(rec_).empty());
}

TEST_F(JpCommandHost, ListingsWithCommands) {
    struct Case {
        const char* text;
        const char* listing;
    } cases[] = {
        {"kore `p500 wa.", "`[.0ko.0re] `p500`[.0wa]."},
        {"`3 kore wa.", "`3 `[.0ko.0re]`[.0wa]."},
        {"`00 kore wa.", "`00 `[.0ko.0re]`[.0wa]."},
        {"`i3ka.", "`[.0ka]."},  // a blank goes in after the command
        {"`[1kako].", "`[.1ka.0ko]."},
        {"`[hi].", "`[.0hi]."},
        {"`[ka.ta].", "`[.0ka.0ta]."},
        {"`[ko1ko].", "`[.0ko.0ko]."},  // an accent on the last vowel is dropped
        {"`[kako] `[SaN].", "`[.0ka.0ko]`[.0SaN]."},
        {"kore `ui wa.", "`[.0ko.0re]`[.0wa]."},
        {"kore ``wa.", "`[.0ko.0re]`[.0wa]."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(flush(std::string(kListing) + c.text), c.listing);
    }
}

TEST_F(JpCommandHost, FailedPhoneticInputIsReadAsText) {
    // The backquote by its reading, then the bracket and the letters.
    const std::string backquote = "`[.0bak.0ku.0ku.1O.0to]";
    for (const char* text : {"`[kx].", "`[k3a].", "`[kk]."}) {
        SCOPED_TRACE(text);
        const std::string listing = flush(std::string(kListing) + text);
        EXPECT_EQ(listing.rfind(backquote, 0), 0u) << listing;
        EXPECT_GT(listing.size(), backquote.size() + 10) << listing;
    }
}

TEST_F(JpCommandHost, VoiceSelectionAsksTheHostFirst) {
    flush("`v9 ");
    EXPECT_EQ(settings(rec_),
              (std::vector<std::string>{"voice 9", "setting 5 0", "setting 6 50", "setting 7 69", "setting 8 34",
                                        "setting 9 0", "setting 10 0", "setting 12 92", "setting 11 50"}));
    // The host's answer replaces pitch, range, speed and volume.
    rec_.log.clear();
    rec_.voiceAnswers.push_back({0, 10, 20, 30, 40});
    flush("`v1 ");
    EXPECT_EQ(settings(rec_),
              (std::vector<std::string>{"voice 1", "setting 5 0", "setting 6 50", "setting 7 10", "setting 8 20",
                                        "setting 9 0", "setting 10 0", "setting 12 40", "setting 11 30"}));
    rec_.log.clear();
    flush("`v0 `v12 `vg2 ");
    EXPECT_TRUE(settings(rec_).empty());
}

TEST_F(JpCommandHost, BraceEscapeReachesTheConcatenativeListingOnly) {
    EXPECT_EQ(flush("`esp2 `{abc/ "), "");
    EXPECT_NE(concat().find("abc"), std::string::npos);
    EXPECT_EQ(rec_.count("notify"), 1u);
    rec_.log.clear();
    // Passed over in the other modes.
    EXPECT_EQ(flush(std::string(kListing) + "`{abc/ kore."), "`[.0ko.0re].");
    EXPECT_EQ(concat(), "");
    EXPECT_EQ(rec_.count("notify"), 0u);
}

TEST_F(JpCommandHost, PauseInConcatenativeModeNotifiesTheHost) {
    flush("`esp2 `p500 ");
    EXPECT_EQ(rec_.count("notify"), 1u);
    EXPECT_EQ(rec_.count("audio"), 0u);
}

}  // namespace
