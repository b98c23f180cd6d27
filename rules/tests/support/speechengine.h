// The language module speaking in process: the engine object initialized
// with phone events on, and a host that keeps the audio words, each phone
// event with the times of its phone, and the parameter tracks as the
// synthesizer is about to read them. At every phone event (it fires before
// the phone's stretch is rendered) the host copies pi->audio->tracks; the
// copies are merged into each track's points over the whole utterance.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "rules/constants.h"
#include "rules/variables.h"
#include "synth/engineobject.h"
#include "synth/enginestate.h"
#include "synth/klatt/audiocontext.h"
#include "synth/klatt/paramtrack.h"

namespace jp::jptest {

struct TrackPoint {
    int32_t time;
    int16_t value;
    bool operator==(const TrackPoint&) const = default;
};

// A phone event and the phone it names: its times (ms) and the start of the
// stretch rendered after it.
struct SpokenPhone {
    int32_t name = 0, value = 0;
    int32_t start = 0, end = 0, stretchFrom = 0;
};

class SpeechHost {
public:
    plx::ProgramInstance* pi = nullptr;
    std::vector<int32_t> samples;
    std::vector<SpokenPhone> phones;
    std::vector<int32_t> marks;
    std::array<std::vector<TrackPoint>, JP_TRACK_COUNT> tracks;

    void clear() {
        samples.clear();
        phones.clear();
        marks.clear();
        for (auto& t : tracks) t.clear();
    }

    static int onAudio(int count, int32_t* words, void* user) {
        auto* host = static_cast<SpeechHost*>(user);
        host->samples.insert(host->samples.end(), words, words + count);
        return 1;
    }
    static int onMark(int value, void* user) {
        static_cast<SpeechHost*>(user)->marks.push_back(value);
        return 1;
    }
    static int onPhone(int name, int value, void* user) {
        auto* host = static_cast<SpeechHost*>(user);
        JpVariables& v = jpVars(host->pi);
        host->phones.push_back(
            {name, value, v.phone_start_time.value.i32, v.phone_end_time.value.i32, v.previous_end_time.value.i32});
        host->snapshot();
        return 1;
    }

    // Each track's points so far: the unread points of the copy appended to
    // what earlier copies held, past their overlap (the synthesizer consumes
    // points from the front only).
    void snapshot() {
        const klatt::ParamTrackTable copy = pi->audio->tracks;
        for (int n = 0; n < JP_TRACK_COUNT && n < copy.count; ++n) {
            klatt::ParamTrack track = copy.tracks[static_cast<size_t>(n)];
            std::vector<TrackPoint> now;
            int32_t time;
            int16_t value;
            while (klatt::trackRead(track, time, value)) now.push_back({time, value});
            std::vector<TrackPoint>& all = tracks[static_cast<size_t>(n)];
            size_t overlap = std::min(all.size(), now.size());
            while (overlap > 0 && !std::equal(now.begin(), now.begin() + static_cast<long>(overlap),
                                              all.end() - static_cast<long>(overlap)))
                --overlap;
            all.insert(all.end(), now.begin() + static_cast<long>(overlap), now.end());
        }
    }

    // The track's value at t as the frame generator interpolates it.
    int32_t valueAt(int track, int32_t t) const {
        const std::vector<TrackPoint>& p = tracks[static_cast<size_t>(track)];
        if (p.empty()) return 0;
        if (t <= p.front().time) return p.front().value;
        for (size_t i = 1; i < p.size(); ++i) {
            if (t <= p[i].time) {
                const int32_t dt = p[i].time - p[i - 1].time;
                if (dt == 0) return p[i].value;
                return p[i - 1].value + (t - p[i - 1].time) * (p[i].value - p[i - 1].value) / dt;
            }
        }
        return p.back().value;
    }
};

class SpeechTest : public ::testing::Test {
protected:
    void SetUp() override {
        void* out = nullptr;
        ASSERT_EQ(synth::engGetObject(ULQ_OBJECT_ENGINE, &out), 1);
        engine_ = static_cast<synth::EngineObject*>(out);
        host_.pi = engine_->instance;
        ASSERT_EQ(engine_->initialize(), 0);
        engine_->setAudioCallback(SpeechHost::onAudio, &host_);
        engine_->setIndexCallback(SpeechHost::onMark, &host_);
        engine_->setPhoneCallback(SpeechHost::onPhone, &host_);
        engine_->enablePhoneEvents(1);
    }
    void TearDown() override {
        EXPECT_EQ(engine_->terminate(), 0);
        EXPECT_EQ(engine_->release(), 0);
    }

    void speak(const std::string& text) {
        host_.clear();
        ASSERT_EQ(engine_->addTextFlush(text.c_str()), 0) << text;
    }

    // The audio as doubles, and sample positions of times in ms at the
    // module's 5 ms frames.
    std::vector<double> audio() const { return {host_.samples.begin(), host_.samples.end()}; }
    static size_t at(int32_t ms, int32_t rate = 11025) {
        return static_cast<size_t>(ms) * static_cast<size_t>(rate * 5 / 1000) / 5;
    }
    // The phone events spelt as their names (one character each).
    std::string spelling() const {
        std::string s;
        for (const SpokenPhone& p : host_.phones) s += static_cast<char>(p.name & 0xFF);
        return s;
    }

    synth::EngineObject* engine_ = nullptr;
    SpeechHost host_;
};

}  // namespace jp::jptest
