// The front half of the Japanese module from a host's side: libulqjajp.so
// loaded with dlopen, every callback recorded in order, the phonetic and
// concatenative listings drained in small pieces. Texts that start with
// `esp0 `espr1 build words, phones and syllables and list them, without
// prosody or synthesis.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "rules/tests/support/recordinghost.h"
#include "testsupport/bytes.h"

namespace {

using testsupport::repeated;

constexpr const char* kListing = "`esp0 `espr1 ";

class JpHost : public jphost::RecordingHost {};

// The listing of a word of n syllables "ka".
std::string kaWord(int n) { return "`[" + repeated(".0ka", n) + "]"; }

TEST_F(JpHost, ListingOfWordsSyllablesAndAccents) {
    struct Case {
        const char* text;
        const char* listing;
    } cases[] = {
        {"ka'ze.", "`[.1ka.0ze]."},
        {"k.", "`[.1ke.0i]."},  // a lone consonant letter is read by its name
        {"a.", "`[.0a]."},      // a lone vowel letter stays
        {"NHK.", "`[.1e.0nu]`[.1e.0i.0'tS'i]`[.1ke.0i]."},
        {"ha'Si.", "`[.1ha.0Si]."},   // the absorbed h keeps the word and syllable marks
        {"gohaN.", "`[.0go.0haN]."},  // and inside the word
        {"gaQkO.", "`[.0gak.0kO]."},
        {"kaN.", "`[.0kaN]."},
        {"tsuki.", "`[.0'ts'u.0ki]."},
        {"hoN'.", "`[.0hoN]."},
        {"kore, sore: are.", "`[.0ko.0re],`[.0so.0re]`[.0a.0re]."},  // the colon owns no pause
        {"12.", "`[.0i.0'tS'i]`[.0ni]."},
        {"kore ^ sore.", "`[.0ko.0re]`[.0ka.1rat.0to]`[.0so.0re]."},  // ^ is an ordinary symbol
        {"kore\t sore.", "`[.0ko.0re]`[.0so.0re]."},                  // bytes outside the alphabet
        {"kore\r\n sore.", "`[.0ko.0re]`[.0so.0re]."},
        {"kore\x01 sore.", "`[.0ko.0re]`[.0so.0re]."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        rec_.log.clear();
        EXPECT_EQ(flush(std::string(kListing) + c.text), c.listing);
        EXPECT_EQ(rec_.count("audio"), 0u);
        EXPECT_EQ(rec_.count("setting"), 0u);
        EXPECT_EQ(concat(), "");
    }
}

TEST_F(JpHost, EscapedBackquoteIsReadAsText) {
    // Two backslashes reach the read as one backslash character: the backquote
    // after it is text, so pp0 reports no setting.
    EXPECT_EQ(flush(std::string(kListing) + "\\\\`pp0."), "`[.0bak.0ku.0ku.1O.0to]`[.0pI]`[.0pI]`[.1ze.0ro].");
    EXPECT_EQ(rec_.count("setting"), 0u);
}

TEST_F(JpHost, UnknownCommandIsReadAsText) {
    const std::string listing = flush(std::string(kListing) + "`xyz.");
    // x, y and z by their names.
    EXPECT_NE(listing.find("`[.1ek.0ku.0su]`[.1wa.0i]`[.1zet.0to]."), std::string::npos) << listing;
}

TEST_F(JpHost, EmptyFlushReportsOnePositionOfZero) {
    flush("");
    EXPECT_EQ(rec_.log, std::vector<std::string>{"pos 0"});
}

TEST_F(JpHost, APeriodEndsTheSentenceOnlyWhenTheNextWordIsRead) {
    EXPECT_EQ(add(std::string(kListing) + "kore. sore."), "`[.0ko.0re].");
    EXPECT_EQ(flush(""), "`[.0so.0re].");
    EXPECT_EQ(flush(std::string(kListing) + "kore. sore."), "`[.0ko.0re].`[.0so.0re].");
}

TEST_F(JpHost, UnfinishedTextWaitsForTheNextCall) {
    EXPECT_EQ(add(std::string(kListing) + "kore"), "");
    EXPECT_EQ(flush("wa."), "`[.0ko.0re]`[.0wa].");
}

TEST_F(JpHost, ListingFlagLastsUntilSwitchedOff) {
    EXPECT_EQ(flush(std::string(kListing) + "kore."), "`[.0ko.0re].");
    EXPECT_EQ(flush("`esp0 sore."), "`[.0so.0re].");
    EXPECT_EQ(flush("`esp0 `espr0 are."), "");
    EXPECT_EQ(flush("`esp0 dore."), "");
}

TEST_F(JpHost, LongTextWithoutPunctuationClosesAtTheClauseLimit) {
    std::string words;
    for (int i = 0; i < 3400; ++i) words += "kore ";
    const std::string listing = add(kListing + words);
    EXPECT_EQ(listing.rfind("`[.0ko.0re]`[.0ko.0re]", 0), 0u) << listing.substr(0, 80);
}

TEST_F(JpHost, ShortTextWithoutPunctuationWaitsForTheFlush) {
    std::string words;
    for (int i = 0; i < 1000; ++i) words += "kore ";
    EXPECT_EQ(add(kListing + words), "");
    const std::string listing = flush("");
    std::string expected;
    for (int i = 0; i < 1000; ++i) expected += "`[.0ko.0re]";
    EXPECT_EQ(listing, expected);
}

TEST_F(JpHost, TextAfterAWordOfTheChunkLimitIsRead) {
    // 4000 times "ka" is a word of 8000 letters: one full chunk. What follows
    // it is read in the same call, in either mode.
    const std::string word = kaWord(4000);
    const std::string rest = kaWord(500);
    struct Case {
        const char* name;
        std::string added, flushed;
        std::string listing;
    } cases[] = {
        {"a full chunk", "", repeated("ka", 4000) + " ki.", word + "`[.0ki]."},
        {"a full chunk and more", "", repeated("ka", 4500) + " ki. ke.", word + rest + "`[.0ki].`[.0ke]."},
        {"added, then flushed", repeated("ka", 4500), "ki. ke.", word + rest + "`[.0ki].`[.0ke]."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string listing;
        if (!c.added.empty()) listing = add(kListing + c.added);
        listing += flush((c.added.empty() ? kListing : "") + c.flushed);
        EXPECT_EQ(listing.size(), c.listing.size());
        EXPECT_TRUE(listing == c.listing) << listing.substr(listing.size() - std::min<size_t>(listing.size(), 40));
    }
}

TEST_F(JpHost, WordOfTwoFullChunksIsReadWhole) {
    // The chunk read after a full one fills up too: the break still falls
    // between the two, and the rest of the word and the text after it follow.
    const std::string listing = flush(kListing + repeated("ka", 8500) + " ki.");
    const std::string expected = kaWord(4000) + kaWord(4000) + kaWord(500) + "`[.0ki].";
    EXPECT_EQ(listing.size(), expected.size());
    EXPECT_TRUE(listing == expected) << listing.substr(listing.size() - std::min<size_t>(listing.size(), 40));
}

}  // namespace
