// The front half of the Japanese module from a host's side: libulqjajp.so
// loaded with dlopen, every callback recorded in order, the phonetic and
// concatenative listings drained in small pieces. Texts that start with
// `esp0 `espr1 build words, phones and syllables and list them, without
// prosody or synthesis.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <string>
#include <vector>

#include "synth/tests/wavcapture.h"
#include "synth/ulqjajp.h"

namespace {

// Everything a host hears, in order; audio, marks and phones also reach the
// capturing host.
struct Recorder {
    std::vector<std::string> log;
    CaptureHost capture;
    std::vector<std::array<int16_t, 5>> voiceAnswers;  // flag, pitch, range, speed, volume

    void add(const std::string& event) { log.push_back(event); }
    size_t count(const std::string& prefix) const {
        size_t n = 0;
        for (const std::string& e : log) n += e.rfind(prefix, 0) == 0;
        return n;
    }
};

Recorder* rec(void* user) { return static_cast<Recorder*>(user); }

int onAudio(int count, int32_t* words, void* user) {
    if (rec(user)->log.empty() || rec(user)->log.back() != "audio") rec(user)->add("audio");
    return CaptureHost::onAudio(count, words, &rec(user)->capture);
}
int onMark(int value, void* user) {
    rec(user)->add("mark " + std::to_string(value));
    return CaptureHost::onIndex(value, &rec(user)->capture);
}
int onPhone(int name, int duration, void* user) {
    rec(user)->add("phone " + std::to_string(name) + " " + std::to_string(duration));
    return CaptureHost::onPhone(name, duration, &rec(user)->capture);
}
int onSetting(int code, int value, void* user) {
    rec(user)->add("setting " + std::to_string(code) + " " + std::to_string(value));
    return 0;
}
int onPosition(int value, void* user) {
    rec(user)->add("pos " + std::to_string(value));
    return 0;
}
int onIndexPassed(void* user) {
    rec(user)->add("index");
    return 0;
}
int onNotify(void* user) {
    rec(user)->add("notify");
    return 0;
}
int onVoiceQuery(int voice, int16_t* flag, int16_t* pitch, int16_t* range, int16_t* speed, int16_t* volume,
                 void* user) {
    Recorder* r = rec(user);
    r->add("voice " + std::to_string(voice));
    if (!r->voiceAnswers.empty()) {
        const std::array<int16_t, 5> a = r->voiceAnswers.front();
        r->voiceAnswers.erase(r->voiceAnswers.begin());
        *flag = a[0], *pitch = a[1], *range = a[2], *speed = a[3], *volume = a[4];
    }
    return 0;
}

constexpr const char* kListing = "`esp0 `espr1 ";

class JpHost : public ::testing::Test {
protected:
    void SetUp() override {
        library_ = dlopen(SK_ULQJAJP, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        auto getObject = reinterpret_cast<UlqGetObjectFn>(dlsym(library_, ULQ_GET_OBJECT_NAME));
        ASSERT_NE(getObject, nullptr);
        void* out = nullptr;
        ASSERT_EQ(getObject(ULQ_OBJECT_ENGINE, &out), 1);
        engine_ = static_cast<UlqEngine*>(out);
        ASSERT_EQ(t().initialize(engine_), 0);
        attach();
    }
    void TearDown() override {
        if (engine_ != nullptr) {
            EXPECT_EQ(t().terminate(engine_), 0);
            EXPECT_EQ(t().release(engine_), 0);
        }
        if (library_ != nullptr) dlclose(library_);
    }
    const UlqEngineTable& t() const { return *engine_->table; }

    void attach() {
        void* u = &rec_;
        t().setAudioCallback(engine_, onAudio, u);
        t().setIndexCallback(engine_, onMark, u);
        t().setPhoneCallback(engine_, onPhone, u);
        t().setSettingCallback(engine_, onSetting, u);
        t().setPositionCallback(engine_, onPosition, u);
        t().setIndexPassedCallback(engine_, onIndexPassed, u);
        t().setNotifyCallback(engine_, onNotify, u);
        t().setVoiceQueryCallback(engine_, onVoiceQuery, u);
    }
    int32_t status() {
        int32_t a = 0, b = 0;
        return t().getStatus(engine_, &a, &b);
    }
    // Drains a listing in pieces smaller than most listings.
    std::string drain(int32_t (*read)(UlqEngine*, char*, int32_t, int32_t*)) {
        std::string all;
        for (;;) {
            char buf[17];
            int32_t len = -1;
            EXPECT_EQ(read(engine_, buf, 16, &len), 0);
            if (len <= 0) break;
            all.append(buf, static_cast<size_t>(len));
        }
        return all;
    }
    std::string phonetic() { return drain(t().readPhonetic); }
    std::string concat() { return drain(t().readConcat); }
    std::string flush(const std::string& text) {
        EXPECT_EQ(t().addTextFlush(engine_, text.c_str()), 0);
        EXPECT_EQ(status(), ULQ_STATUS_OK) << text;
        return phonetic();
    }
    std::string add(const std::string& text) {
        EXPECT_EQ(t().addText(engine_, text.c_str()), 0);
        EXPECT_EQ(status(), ULQ_STATUS_OK) << text;
        return phonetic();
    }

    void* library_ = nullptr;
    UlqEngine* engine_ = nullptr;
    Recorder rec_;
};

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

}  // namespace
