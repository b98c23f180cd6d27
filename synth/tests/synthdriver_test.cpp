// Synthesis driver and audio delivery through the capturing test host.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "synth/klatt/synthdriver.h"
#include "synth/tests/voicedtracks.h"
#include "synth/tests/wavcapture.h"
#include "testsupport/tempdir.h"

using namespace klatt;

namespace {

// Runs synthesis requests on an AudioContext and checks what reaches the host, in which order, and
// what state remains in the context. The Driver fixture supplies a context with registered tracks;
// a test attaches the CaptureHost, fills tracks, calls synth and reads the recorded events back as
// block sizes or a trace string. An utterance can stay open after a run, so several tests depend
// on the times and marks left by the call before. Tests that need a clean or differently
// configured context create and free their own. The last test checks WAV writing and reading by
// itself. The list below holds just the terminating 0, meaning no parameter pairs.
const int32_t kNoPairs[] = {0};

class Driver : public ::testing::Test {
protected:
    AudioContext* ctx = nullptr;
    CaptureHost host;

    void SetUp() override {
        ctx = audioContextCreate();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(trackRegisterAll(ctx->tracks, ctx->tracksRegistered), 0);
    }
    // Also runs when SetUp failed to create the context; freeing null is accepted, as the first
    // test checks.
    void TearDown() override { audioContextFree(ctx); }

    // Every track gets a point at `to`; F0, AV and the formants get voiced values.
    void fillTracks(int32_t from, int32_t to) {
        for (int i = 0; i < kParamTrackCount; ++i) {
            const std::string name = kParamTrackNames[i];
            ASSERT_EQ(trackAddSpan(ctx->tracks, i, voicedTrackValue(name), from, to), 0) << name;
        }
    }

    // Times are in milliseconds. With announced left at 0 the run finishes the utterance and
    // closes the synthesizer; a positive value tells it that more is to come and keeps the
    // utterance open.
    SynthRequest request(int32_t start, int32_t end, int32_t announced = 0) {
        SynthRequest r;
        r.start = start;
        r.end = end;
        r.announced = announced;
        return r;
    }

    // The length is passed along with the data, so a test can hand over an empty or unterminated
    // list and see it refused.
    int synth(const SynthRequest& r, const std::vector<int32_t>& pairs = {0}) {
        return synthesizeExternal(*ctx, r, pairs.data(), pairs.size());
    }
};

TEST(AudioContextState, StartsEmptyWithTheInitialSettingsBlock) {
    AudioContext* ctx = audioContextCreate();
    ASSERT_NE(ctx, nullptr);
    const KlattConstParms& p = ctx->storedParms;
    // Gathered in the order of expected, so that position 3 is cascadeCount with 5 and position 4
    // is noiseSeed with 8.
    const int32_t words[14] = {p.frameScale,      p.sampleRate,    p.bitsPerSample, p.cascadeCount,  p.noiseSeed,
                               p.stored5,         p.stored6,       p.filtersOff,    p.voicingOffset, p.aspirationOffset,
                               p.fricationOffset, p.overallOffset, p.stored12,      p.stored13};
    const int32_t expected[14] = {1, 0, 0, 5, 8, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(words, words + 14, expected));
    EXPECT_NE(p.errorHook, nullptr);
    EXPECT_EQ(p.outputMode, 0);
    EXPECT_EQ(p.sampleHook, nullptr);
    EXPECT_EQ(ctx->storedGain, 0);
    EXPECT_EQ(ctx->mapNeedsUpdate, 1);
    EXPECT_EQ(ctx->dictionaryStream, 255);
    // By default the stop flag is the context's own, reached through a pointer.
    EXPECT_EQ(ctx->stopRequest, &ctx->ownStop);
    EXPECT_TRUE(KlattCheck(ctx->synth));
    EXPECT_EQ(ctx->synth->openState, 0);
    EXPECT_TRUE(ctx->out.marks.isEmpty());
    EXPECT_EQ(ctx->tracks.count, 0);
    EXPECT_EQ(audioBusy(*ctx), 0);
    EXPECT_EQ(audioStop(*ctx), 0);
    audioContextFree(ctx);
    audioContextFree(nullptr);
}

// Block sizes follow from rate and step: 11025 * 5 / 1000 = 55.125 gives 55 samples, and 100 ms in
// steps of 5 gives 20 blocks. A step of 0 acts like 5 ms, and 10 ms gives 110 samples in 10
// blocks.
TEST_F(Driver, FinishingRunGivesOneBlockPerFrame) {
    const struct {
        bool continuous;
        int32_t rate, step, block, count;
    } cases[] = {{false, 11025, 5, 55, 20},
                 {true, 11025, 5, 55, 20},
                 {false, 8000, 5, 40, 20},
                 {false, 11025, 0, 55, 20},
                 {false, 11025, 10, 110, 10}};
    for (const auto& c : cases) {
        // A new context per case keeps the rate, step and continuous mode of one case out of the
        // next.
        AudioContext* fresh = audioContextCreate();
        CaptureHost h;
        h.attach(*fresh, true, false);
        trackRegisterAll(fresh->tracks, fresh->tracksRegistered);
        if (c.continuous) setSynthContinuous(*fresh);
        trackAddSpan(fresh->tracks, 0, 1000, 0, 100);
        trackAddSpan(fresh->tracks, 19, 60, 0, 100);
        SynthRequest r = request(0, 100);
        r.rate = c.rate;
        r.step = static_cast<int16_t>(c.step);
        EXPECT_EQ(synthesizeExternal(*fresh, r, kNoPairs, 1), 0);
        EXPECT_EQ(h.blockSizes(), std::vector<int32_t>(c.count, c.block)) << c.rate << " Hz step " << c.step;
        EXPECT_EQ(audioBusy(*fresh), 0);
        EXPECT_EQ(fresh->synth->openState, 0);  // a finishing run closes the synthesizer
        audioContextFree(fresh);
    }
}

TEST_F(Driver, EmptyTracksGiveSilence) {
    host.attach(*ctx);
    // The tracks are registered but hold no points, which still succeeds; 20 frames of 55 samples
    // make the 1100 zeros.
    ASSERT_EQ(synth(request(0, 100)), 0);
    EXPECT_EQ(host.samples.size(), 1100u);
    for (int32_t w : host.samples) ASSERT_EQ(w, 0);
}

TEST_F(Driver, LastFrameLengthIsThePartOfTheStepBeyondTheEnd) {
    host.attach(*ctx);
    fillTracks(0, 47);
    ASSERT_EQ(synth(request(0, 47)), 0);
    // Frames at 0 .. 45; the last one is 45 + 5 - 47 = 3 ms long.
    std::vector<int32_t> expected(9, 55);
    // 3 * 11025 / 1000 = 33.075, cut to 33 samples.
    expected.push_back(33);
    EXPECT_EQ(host.blockSizes(), expected);
}

TEST_F(Driver, ContinuingRunStopsAtTheShortestTrackAndAMarkSplitsTheNextBlock) {
    host.attach(*ctx, true, false);
    setSynthContinuous(*ctx);
    fillTracks(0, 47);
    // A further frame at 45 would reach 50, past the last track point at 47. As more audio is
    // announced, the run stops at 45 and leaves the rest to the next one.
    ASSERT_EQ(synth(request(20, 47, 1000)), 0);
    EXPECT_EQ(host.blockSizes(), std::vector<int32_t>(5, 55));  // frames at 20 .. 40
    EXPECT_EQ(ctx->times.continuationEnd, 45);
    EXPECT_EQ(ctx->times.synthesizedUpTo, 45);
    EXPECT_EQ(ctx->times.requestedEnd, 47);
    EXPECT_EQ(audioBusy(*ctx), 1);
    // The open state is 2 while an utterance stays open and returns to 0 when a finishing run or a
    // stop closes it.
    EXPECT_EQ(ctx->synth->openState, 2);

    // The mark waits for the audio between 45 and the requested end.
    ASSERT_EQ(insertIndexMark(*ctx, 7), 1);
    ASSERT_EQ(ctx->out.marks.count(), 1);
    EXPECT_EQ(ctx->out.marks.front()->second, 22);  // (47 - 45) * 11025 / 1000

    // Cleared so that the trace and block counts below cover the second run alone.
    host.events.clear();
    host.samples.clear();
    // Extends the tracks to 100, so that the finishing run has values up to its end.
    for (int i = 0; i < kParamTrackCount; ++i) trackAddPoint(ctx->tracks, i, 0, 100);
    ASSERT_EQ(synth(request(47, 100)), 0);  // finishing; continues at 45
    const std::vector<CaptureEvent>& e = host.events;
    ASSERT_GE(e.size(), 4u);
    // The frame at 45 has 55 samples and the mark falls due after 22 of them, so the block is
    // delivered as 22, the mark, then 33.
    EXPECT_EQ(host.trace().substr(0, 12), "A22 M7 A33 A");
    EXPECT_EQ(e[1].at, 22u);
    EXPECT_EQ(host.blockSizes().size(), 12u);  // 22 + 33, then frames 50 .. 95
    EXPECT_EQ(audioBusy(*ctx), 0);
}

TEST_F(Driver, MarkAtTheVeryEndWaitsForAFlush) {
    host.attach(*ctx, true, false);
    setSynthContinuous(*ctx);
    fillTracks(0, 47);
    ASSERT_EQ(synth(request(0, 47, 47)), 0);
    // Inserting succeeds because the mark is queued; with no further audio to carry it there, it
    // stays undelivered.
    ASSERT_EQ(insertIndexMark(*ctx, 5), 1);  // due 2 ms after the synthesized audio
    EXPECT_TRUE(host.marks().empty());
    EXPECT_EQ(audioStop(*ctx), 1);  // ends the open utterance between runs
    EXPECT_EQ(audioBusy(*ctx), 0);
    EXPECT_EQ(ctx->synth->openState, 0);
    // The stop closed the synthesizer but kept the queue, so the mark can still be drained.
    EXPECT_EQ(drainIndexMarks(*ctx), 1);
    EXPECT_EQ(host.marks(), std::vector<int32_t>{5});
    EXPECT_EQ(audioStop(*ctx), 0);  // nothing open any more
}

TEST_F(Driver, DrainStopsAtAMarkThatCannotBeDelivered) {
    // Set by hand to leave 10 ms of audio outstanding without a run; otherwise the marks would not
    // be queued.
    ctx->times.synthesizedUpTo = 10;
    ctx->times.requestedEnd = 20;
    ctx->sampleRate = 11025;
    host.attach(*ctx, false, false);
    ASSERT_EQ(insertIndexMark(*ctx, 1), 1);
    ASSERT_EQ(insertIndexMark(*ctx, 2), 1);
    EXPECT_EQ(drainIndexMarks(*ctx), 0);  // no audio callback: the first is lost
    // The failed mark has left the queue and draining stopped there, so the second one is still
    // waiting.
    EXPECT_EQ(ctx->out.marks.count(), 1);
    clearIndexMarks(*ctx);
    EXPECT_TRUE(ctx->out.marks.isEmpty());
    EXPECT_EQ(ctx->out.marks.total(), 0);
}

TEST_F(Driver, SampleCallbackSplitsBlocksAtDueMarks) {
    host.attach(*ctx);
    std::vector<int32_t> words(800);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<int32_t>(i);
    // Each distance counts from the mark before it, not from the start of the block. The marks lie
    // at 300, 300 and 900, so a block of 800 samples passes the first two and leaves the third 100
    // away.
    ctx->out.marks.appendMark(9, 300);
    ctx->out.marks.appendMark(10, 0);    // due together with the previous one
    ctx->out.marks.appendMark(11, 600);  // beyond this block: 100 samples remain
    KlattSampleBlock block{800, words.data()};
    EXPECT_EQ(sampleCallback(ctx, &block), 1);
    EXPECT_EQ(host.trace(), "A300 M9 M10 A500");
    // Splitting must neither lose, repeat nor reorder samples.
    EXPECT_EQ(host.samples, words);
    ASSERT_EQ(ctx->out.marks.count(), 1);
    EXPECT_EQ(ctx->out.marks.front()->second, 100);
    EXPECT_EQ(ctx->out.marks.total(), 100);

    // Without an audio callback a due mark cannot be delivered: the rest of the block is dropped.
    AudioContext* quiet = audioContextCreate();
    quiet->out.marks.appendMark(1, 10);
    EXPECT_EQ(sampleCallback(quiet, &block), 0);
    EXPECT_TRUE(quiet->out.marks.isEmpty());
    audioContextFree(quiet);
}

TEST_F(Driver, MarkWithNothingPendingIsDeliveredAtOnceOnlyWithAudio) {
    // No audio is outstanding here, so the mark would have to go out immediately instead of being
    // queued.
    EXPECT_EQ(insertIndexMark(*ctx, 3), 0);  // no audio callback
    host.attach(*ctx);
    EXPECT_EQ(insertIndexMark(*ctx, 4), 1);
    EXPECT_EQ(host.trace(), "M4");
    EXPECT_EQ(fireIndexMark(*ctx, 8), 1);
    // Removes the index callback while the audio callback stays.
    setIndexCallback(*ctx, nullptr, nullptr);
    EXPECT_EQ(fireIndexMark(*ctx, 9), 1);  // audio exists: counts as delivered
    EXPECT_EQ(host.trace(), "M4 M8");
}

TEST_F(Driver, PhoneEventsGoToThePhoneCallbackOrBecomeMarks) {
    host.attach(*ctx);
    EXPECT_EQ(queuePhoneEvent(*ctx, 0x6b61, 80), 1);
    setPhoneCallback(*ctx, nullptr, nullptr);
    EXPECT_EQ(queuePhoneEvent(*ctx, 0x6b62, 90), 1);
    // 0x6b61 is 27489. With the phone callback gone, the second event is delivered as a mark with
    // the code 27490 and its second number, 90, is dropped.
    EXPECT_EQ(host.trace(), "P27489,80 M27490");
}

TEST_F(Driver, TimingCallbackNeedsBothCallbacks) {
    const struct {
        bool audio, timing;
        // Position and announced are both 10000 ms, and 10000 * 11025 / 1000 = 110250 samples.
        std::string expected;
    } cases[] = {{true, true, "T110250,110250"}, {true, false, ""}, {false, true, ""}};
    for (const auto& c : cases) {
        AudioContext* fresh = audioContextCreate();
        CaptureHost h;
        h.attach(*fresh, c.audio, c.timing, false, false);
        trackRegisterAll(fresh->tracks, fresh->tracksRegistered);
        SynthRequest r = request(0, 10, 10000);
        r.position = 10000;
        EXPECT_EQ(synthesizeExternal(*fresh, r, kNoPairs, 1), 0);
        const std::string t = h.trace();
        // Looks at the first event alone: timing comes ahead of the audio, without a timing
        // callback the first event is the 55-sample block, and without audio there is no event.
        EXPECT_EQ(t.substr(0, t.find(' ')), c.expected.empty() ? (c.audio ? "A55" : "") : c.expected);
        audioContextFree(fresh);
    }
}

// 300000 ms * 11025 is 3307500000, above the 32-bit signed limit of 2147483647, so the product
// needs a wider type although the result after dividing by 1000, 3307500, fits.
TEST_F(Driver, LongSpansDoNotOverflowSampleCounts) {
    host.attach(*ctx);
    SynthRequest r = request(0, 5, 300000);  // 300 s announced
    r.position = 300000;
    ASSERT_EQ(synth(r), 0);
    EXPECT_EQ(host.trace().substr(0, 16), "T3307500,3307500");
    ctx->times.synthesizedUpTo = 1000;
    // The same 300 s gap, now converted for an index mark.
    ctx->times.requestedEnd = 301000;
    ASSERT_EQ(insertIndexMark(*ctx, 1), 1);
    EXPECT_EQ(ctx->out.marks.back()->second, 3307500);
}

// A list is number and value pairs closed by a 0 in the place of a number. Numbers 1 to 62 are
// accepted; a number outside them, a missing value, a missing terminator or an empty list fails.
// In the last case the first pair is valid and the bad second one still refuses the whole run.
TEST_F(Driver, PairListsAreCheckedBeforeAnyAudio) {
    host.attach(*ctx);
    const struct {
        std::vector<int32_t> pairs;
        int result;
    } cases[] = {
        {{0}, 0},          {{22, 2000, 0}, 0}, {{62, 7, 0}, 0}, {{-1, 5, 0}, 1}, {{63, 5, 0}, 1},
        {{1000, 1, 0}, 1}, {{22, 2000}, 1},    {{22}, 1},       {{}, 1},         {{3, 1, -2, 0}, 1},
    };
    for (const auto& c : cases) {
        host.events.clear();
        EXPECT_EQ(synth(request(0, 10), c.pairs), c.result) << ::testing::PrintToString(c.pairs);
        // A refused list must leave no event behind, while an accepted one must produce some.
        EXPECT_EQ(host.events.empty(), c.result == 1);
    }
}

TEST_F(Driver, PairsSetParametersFromOne) {
    setSynthContinuous(*ctx);
    host.attach(*ctx);
    ASSERT_EQ(synth(request(0, 10, 10), {22, 2000, 62, 7, 0}), 0);
    // Pair numbers start at one and the stored array at zero, so number 22 lands at index 21.
    EXPECT_EQ(ctx->storedDefaults[21], 2000);  // f6
    EXPECT_EQ(ctx->storedDefaults[61], 7);     // atv
    EXPECT_EQ(ctx->storedDefaults[kKlattB1f + 7], 1500);
    int32_t defaults[kKlattParamCount];
    // Fills a plain array without a context, so the pairs stored above cannot show up in it.
    synthDefaultValues(defaults);
    EXPECT_EQ(defaults[kKlattF0], 1000);
    EXPECT_EQ(defaults[kKlattBtz], 90);
    EXPECT_EQ(defaults[kKlattB1f], 80);
    EXPECT_EQ(defaults[kKlattTl], 0);
    EXPECT_EQ(defaults[kKlattF8], 7500);
}

TEST_F(Driver, BadSpansFailWithoutOpeningTheSynthesizer) {
    host.attach(*ctx);
    // An end before the start fails even with more audio announced; the next call has an empty
    // span with nothing announced, which fails too.
    EXPECT_EQ(synth(request(50, 40, 100)), 1);
    EXPECT_EQ(synth(request(50, 50, 0)), 1);
    EXPECT_EQ(ctx->synth->openState, 0);
    EXPECT_EQ(ctx->out.synthOpen, 0);
    EXPECT_EQ(audioBusy(*ctx), 0);
    // The flag has to be cleared on the failing path as well, or the context would look as if a
    // run were still going on.
    EXPECT_EQ(ctx->out.inSynthesis.load(), 0);
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(synth(request(50, 50, 20)), 0);  // empty but announced: opens and waits
    EXPECT_EQ(ctx->synth->openState, 2);
}

// Unlike a registered track without points, which gives silence, a context with no registered
// tracks is an error, and the run flag must still be released.
TEST_F(Driver, NoTrackForAnyParameterFails) {
    AudioContext* bare = audioContextCreate();
    CaptureHost h;
    h.attach(*bare);
    EXPECT_EQ(synthesizeExternal(*bare, request(0, 10), kNoPairs, 1), 1);
    EXPECT_EQ(bare->out.inSynthesis.load(), 0);
    EXPECT_TRUE(h.events.empty());
    audioContextFree(bare);
}

TEST_F(Driver, SameSettingsReuseTheSynthesizerAndARateChangeReopensIt) {
    host.attach(*ctx, true, false);
    ASSERT_EQ(synth(request(0, 100, 200)), 0);
    // The count grows by one per sample: 20 frames of 55 make 1100. It goes on to 2200 if the
    // synthesizer stays open and starts again from zero when reopened, where 20 frames of 40 make
    // 800.
    EXPECT_EQ(ctx->synth->flutterCount, 1100);
    ASSERT_EQ(synth(request(100, 200, 100)), 0);
    EXPECT_EQ(ctx->synth->flutterCount, 2200);  // still the same open synthesizer
    SynthRequest r = request(200, 300, 100);
    r.rate = 8000;
    ASSERT_EQ(synth(r), 0);
    EXPECT_EQ(ctx->synth->flutterCount, 800);  // reconfigured and reopened
    EXPECT_EQ(ctx->synth->parms.sampleRate, 8000);
    EXPECT_EQ(ctx->sampleRate, 8000);
    EXPECT_EQ(host.blockSizes().back(), 40);
}

TEST_F(Driver, ChangedSettingsFirstFinishTheContinuedStretch) {
    setSynthContinuous(*ctx);
    host.attach(*ctx, true, false);
    fillTracks(0, 100);
    ASSERT_EQ(synth(request(0, 100, 500)), 0);
    EXPECT_EQ(host.blockSizes().size(), 20u);
    for (int i = 0; i < kParamTrackCount; ++i) trackAddPoint(ctx->tracks, i, 0, 200);
    // Starts at 110 although the audio so far ends at 100; the gap belongs to the earlier stretch
    // and must not be lost or take on the new gain.
    SynthRequest r = request(110, 200, 0);
    r.gain = 50;
    // The gain changed: 100 .. 110 is synthesized with the old settings, then 110 .. 200.
    ASSERT_EQ(synth(r), 0);
    // 20 blocks from the first run, 10 / 5 = 2 for the gap and 90 / 5 = 18 for the new request.
    EXPECT_EQ(host.blockSizes().size(), 20u + 2 + 18);
    EXPECT_EQ(ctx->storedGain, 50);
}

TEST_F(Driver, OutputFileDiscardsAudioAndMarks) {
    host.attach(*ctx);
    EXPECT_EQ(audioSetOutputFile(*ctx, "speech.wav"), 1);
    EXPECT_EQ(ctx->out.outputFile, "speech.wav");
    // The run succeeds although its audio goes nowhere, so a caller cannot tell from the result
    // that nothing was delivered.
    EXPECT_EQ(synth(request(0, 50)), 0);
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(insertIndexMark(*ctx, 1), 0);
    EXPECT_EQ(audioSetOutputFile(*ctx, ""), 1);
    EXPECT_TRUE(ctx->out.outputFile.empty());
    EXPECT_EQ(audioSetOutputFile(*ctx, "again.wav"), 1);
    // Installing a callback clears the output file, so the two kinds of output replace each other.
    EXPECT_EQ(audioSetCallback(*ctx, CaptureHost::onAudio, &host), 1);
    EXPECT_TRUE(ctx->out.outputFile.empty());

    // Both are refused while an utterance is open.
    ASSERT_EQ(synth(request(0, 10, 100)), 0);
    ASSERT_EQ(audioBusy(*ctx), 1);
    EXPECT_EQ(audioSetOutputFile(*ctx, "x.wav"), 0);
    EXPECT_EQ(audioSetCallback(*ctx, nullptr, nullptr), 0);
    // The refused call passed null; the callback in place must survive it.
    EXPECT_NE(ctx->out.audio, nullptr);
}

// Audio callback that asks for a stop from inside its third block. The callback is static and
// finds its object through the user pointer, so the object must outlive the run.
struct StopHost {
    AudioContext* ctx;
    int blocks = 0;
    static int onAudio(int, int32_t*, void* user) {
        auto* h = static_cast<StopHost*>(user);
        if (++h->blocks == 3) {
            EXPECT_EQ(audioStop(*h->ctx), 1);  // as the host's stop thread would
        }
        return 1;
    }
};

TEST_F(Driver, StopDuringARunEndsItAtTheNextFrame) {
    StopHost stopper{ctx};
    audioSetCallback(*ctx, StopHost::onAudio, &stopper);
    // A stopped run still reports success; 3 blocks of the 20 requested are delivered.
    EXPECT_EQ(synth(request(0, 100, 500)), 0);
    EXPECT_EQ(stopper.blocks, 3);
    EXPECT_EQ(ctx->out.remaining, 0);
    // The request stays set after the run, and the utterance remains open until the next call to
    // audioStop closes it.
    EXPECT_EQ(ctx->stopRequest->load(), 1);
    EXPECT_EQ(audioBusy(*ctx), 1);  // the open utterance ends with the next stop or finishing run
    EXPECT_EQ(audioStop(*ctx), 1);
    EXPECT_EQ(audioBusy(*ctx), 0);
}

TEST(CaptureHostWav, WritesLittleEndianPcmAndReadsItBack) {
    const std::string path = testsupport::testDir() + "/w.wav";
    // Starts at a value that cannot be the right answer, so the check proves that wavWrite sets
    // it.
    size_t clipped = 99;
    ASSERT_TRUE(wavWrite(path, {1, -2, 40000, -40000, 0x1234}, 11025, &clipped));
    EXPECT_EQ(clipped, 2u);
    std::ifstream f(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A 44-byte header and five samples of two bytes.
    ASSERT_EQ(b.size(), 54u);
    // The sizes follow from that: 46 is 54 less the first 8 bytes, and 10 is the sample data.
    // 0x2b11 is 11025 Hz and 0x5622 is 22050 bytes per second, low byte first.
    const unsigned char header[] = {'R', 'I', 'F', 'F', 46, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                                    ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0x11, 0x2b, 0,   0,   0x22, 0x56,
                                    0,   0,   2,   0,   16, 0, 'd', 'a', 't', 'a',  10,   0,   0,   0};
    EXPECT_EQ(b.substr(0, 44), std::string(reinterpret_cast<const char*>(header), 44));
    const unsigned char data[] = {1, 0, 0xfe, 0xff, 0xff, 0x7f, 0x00, 0x80, 0x34, 0x12};
    EXPECT_EQ(b.substr(44), std::string(reinterpret_cast<const char*>(data), 10));
    std::vector<int16_t> pcm;
    int32_t rate = 0;
    std::string error;
    ASSERT_TRUE(wavRead(path, pcm, rate, error)) << error;
    EXPECT_EQ(rate, 11025);
    EXPECT_EQ(pcm, (std::vector<int16_t>{1, -2, 32767, -32768, 0x1234}));
    // Truncated and foreign files are refused with a message.
    for (size_t cut : {size_t{10}, size_t{44 + 5}}) {
        // The first cut ends inside the header, the second after half of the third sample. The
        // temporary stream closes at the end of this statement, so the shortened file is complete
        // on disk before wavRead opens it.
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(b.data(), static_cast<std::streamsize>(cut));
        EXPECT_FALSE(wavRead(path, pcm, rate, error)) << cut;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(wavRead(path + ".missing", pcm, rate, error));
    std::filesystem::remove(path);
}

}  // namespace
