// An initialized libulqjajp.so engine whose every callback is recorded in
// order; audio, marks and phones also reach a capturing host.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "rules/tests/support/ulqjajphost.h"
#include "synth/tests/wavcapture.h"

namespace jphost {

// Everything a host hears, in order.
struct Recorder {
    // Events sit in the order the callbacks fired, so a test can check a mark against the audio
    // around it.
    std::vector<std::string> log;
    klatt::CaptureHost capture;
    // Each voice query takes one entry from the front; with none left the query leaves the
    // engine's values as they were.
    std::vector<std::array<int16_t, 5>> voiceAnswers;  // flag, pitch, range, speed, volume

    void add(const std::string& event) { log.push_back(event); }
    // rfind with position 0 matches only at the start of an entry, so this is a prefix test.
    // "phone 1" therefore also counts "phone 12 80"; end the prefix with a space to match one
    // number.
    size_t count(const std::string& prefix) const {
        size_t n = 0;
        for (const std::string& e : log) n += e.rfind(prefix, 0) == 0;
        return n;
    }
};

namespace callbacks {

inline Recorder* rec(void* user) { return static_cast<Recorder*>(user); }

// A run of audio callbacks is logged as one "audio" entry, so the log does not depend on how many
// buffers the engine used. Two buffers, mark 3 and another buffer give "audio", "mark 3", "audio".
// Every buffer's words still reach the capture.
inline int onAudio(int count, int32_t* words, void* user) {
    if (rec(user)->log.empty() || rec(user)->log.back() != "audio") rec(user)->add("audio");
    return klatt::CaptureHost::onAudio(count, words, &rec(user)->capture);
}
inline int onMark(int value, void* user) {
    rec(user)->add("mark " + std::to_string(value));
    return klatt::CaptureHost::onIndex(value, &rec(user)->capture);
}
inline int onPhone(int name, int duration, void* user) {
    rec(user)->add("phone " + std::to_string(name) + " " + std::to_string(duration));
    return klatt::CaptureHost::onPhone(name, duration, &rec(user)->capture);
}
inline int onSetting(int code, int value, void* user) {
    rec(user)->add("setting " + std::to_string(code) + " " + std::to_string(value));
    return 0;
}
inline int onPosition(int value, void* user) {
    rec(user)->add("pos " + std::to_string(value));
    return 0;
}
inline int onIndexPassed(void* user) {
    rec(user)->add("index");
    return 0;
}
inline int onNotify(void* user) {
    rec(user)->add("notify");
    return 0;
}
// The query is logged before it is answered, so unanswered queries show up in the log too.
inline int onVoiceQuery(int voice, int16_t* flag, int16_t* pitch, int16_t* range, int16_t* speed, int16_t* volume,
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

}  // namespace callbacks

class RecordingHost : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        // A failed ASSERT returns only from the function it stands in, so each step is checked
        // here before the next one uses the engine.
        if (HasFatalFailure()) return;
        initialize();
        if (HasFatalFailure()) return;
        attach();
    }

    // Every callback gets the same Recorder as its user pointer. It is a member of the fixture, so
    // it is still alive when TearDown terminates the engine and a late callback can be recorded.
    void attach() {
        using namespace callbacks;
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
    // Returns the phonetic listing drained after the call. The checks are EXPECTs, so a failing
    // text still yields whatever listing there is.
    std::string flush(const std::string& text) {
        EXPECT_EQ(t().addTextFlush(engine_, text.c_str()), 0);
        EXPECT_EQ(status(), ULQ_STATUS_OK) << text;
        return phonetic();
    }
    // Like flush but through addText, so the listing holds what the engine has written without
    // being told to flush.
    std::string add(const std::string& text) {
        EXPECT_EQ(t().addText(engine_, text.c_str()), 0);
        EXPECT_EQ(status(), ULQ_STATUS_OK) << text;
        return phonetic();
    }

    Recorder rec_;
};

}  // namespace jphost
