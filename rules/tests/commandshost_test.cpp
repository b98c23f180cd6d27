// Embedded commands from a host's side: libulqjajp.so loaded with dlopen,
// the setting, notify and voice-query callbacks recorded in order, and the
// phonetic listing of texts that start with `esp0 `espr1.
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

class JpCommandHost : public ::testing::Test {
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

std::vector<std::string> settings(const Recorder& r) {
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
