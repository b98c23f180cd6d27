// A host's view of the module: the test module is loaded with dlopen, its
// factory found with dlsym, and every call goes through the C tables of
// ulqjajp.h.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "synth/ulqjajp.h"
#include "testsupport/exports.h"
#include "testsupport/tempdir.h"

namespace {

struct Capture {
    std::vector<std::string> events;
    size_t samples = 0;
};

int onAudio(int count, int32_t*, void* user) {
    auto* c = static_cast<Capture*>(user);
    c->samples += static_cast<size_t>(count);
    // Consecutive blocks collapse into one "audio" entry, so the expected event lists do not
    // depend on how many blocks the sound is cut into; samples still adds up all of them.
    if (c->events.empty() || c->events.back() != "audio") c->events.push_back("audio");
    return 0;
}

int onIndex(int value, void* user) {
    static_cast<Capture*>(user)->events.push_back("mark " + std::to_string(value));
    return 0;
}

int onPhone(int name, int duration, void* user) {
    static_cast<Capture*>(user)->events.push_back("phone " + std::to_string(name) + " " + std::to_string(duration));
    return 0;
}

// Gives each test a loaded module and one engine. The fixture owns a single engine reference and
// expects its release to return 0, so a test that takes further references must give them back.
class Host : public ::testing::Test {
protected:
    // The module under test; the program-specific cases run on the test
    // module's engine program.
    virtual const char* modulePath() const { return SK_ULQTEST; }

    // The null defaults matter when SetUp stops at a failed assertion: TearDown still runs and
    // must skip what was never obtained.
    void* library = nullptr;
    UlqGetObjectFn getObject = nullptr;
    UlqEngine* engine = nullptr;

    void SetUp() override {
        // RTLD_NOW makes an unresolved symbol fail here instead of at some later call, and
        // RTLD_LOCAL keeps the module's symbols out of the global lookup.
        library = dlopen(modulePath(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        getObject = reinterpret_cast<UlqGetObjectFn>(dlsym(library, ULQ_GET_OBJECT_NAME));
        ASSERT_NE(getObject, nullptr);
        void* out = nullptr;
        // The factory returns 1 for success, while most calls in the engine table return 0.
        ASSERT_EQ(getObject(ULQ_OBJECT_ENGINE, &out), 1);
        engine = static_cast<UlqEngine*>(out);
    }
    void TearDown() override {
        // The engine goes before the library: its table points at code inside the module, which
        // dlclose may unmap.
        if (engine != nullptr) {
            EXPECT_EQ(engine->table->release(engine), 0);
        }
        if (library != nullptr) dlclose(library);
    }
    const UlqEngineTable& t() const { return *engine->table; }
    int status() {
        int32_t a = 5, b = 5;
        return t().getStatus(engine, &a, &b);
    }
    // Reading takes text out of the listing, so each call returns what has been added since the
    // last read. The string is built from the returned length, not from a terminator.
    std::string phonetic() {
        char buf[256];
        int32_t len = 0;
        EXPECT_EQ(t().readPhonetic(engine, buf, 255, &len), 0);
        return std::string(buf, static_cast<size_t>(len));
    }
};

extern "C" int ulqCEngineSlots(void);
extern "C" int ulqCModuleSlots(void);

// The C side divides the size of each table by the size of a function pointer, so a slot added to
// a table without changing its constant fails here.
TEST(HostLibrary, TablesHaveTheirSlotCountsInC) {
    EXPECT_EQ(ulqCEngineSlots(), ULQ_ENGINE_SLOTS);
    EXPECT_EQ(ulqCModuleSlots(), ULQ_MODULE_SLOTS);
}

// The cases that hold whatever rule program a module carries, on the test
// module and on the Japanese module.
class AnyModule : public Host, public ::testing::WithParamInterface<const char*> {
protected:
    const char* modulePath() const override { return GetParam(); }
};

#ifdef SK_ULQJAJP
INSTANTIATE_TEST_SUITE_P(Modules, AnyModule, ::testing::Values(SK_ULQTEST, SK_ULQJAJP),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // The test name is the file name without its extension and first
                             // three characters: a module libabc.so would run as "abc".
                             return std::filesystem::path(info.param).stem().string().substr(3);
                         });
#else
INSTANTIATE_TEST_SUITE_P(Modules, AnyModule, ::testing::Values(SK_ULQTEST));
#endif

TEST_P(AnyModule, ExportsOnlyTheFactory) {
    const std::vector<std::string> symbols = testsupport::exportedSymbols(modulePath());
    // The whole list is compared, so one extra visible symbol fails the test as much as a missing
    // factory.
    EXPECT_EQ(symbols, std::vector<std::string>{"getObject"});
}

TEST_P(AnyModule, FactoryAndModuleObject) {
    void* m1 = nullptr;
    void* m2 = nullptr;
    ASSERT_EQ(getObject(ULQ_OBJECT_MODULE, &m1), 1);
    ASSERT_EQ(getObject(ULQ_OBJECT_MODULE, &m2), 1);
    EXPECT_EQ(m1, m2);
    auto* module = static_cast<UlqModule*>(m1);
    // The module object is shared and reports no count: both calls return 0, unlike those of the
    // engine below.
    EXPECT_EQ(module->table->addRef(module), 0);
    EXPECT_EQ(module->table->release(module), 0);
    module->table->reserved3(module);
    EXPECT_EQ(module->table->reserved4(module), 0);
    void* q = nullptr;
    EXPECT_EQ(module->table->query(module, 3, &q), 1);
    EXPECT_EQ(q, m1);
    // q still holds the module from the query before, so the null check shows that a refused query
    // clears the out pointer.
    EXPECT_EQ(module->table->query(module, 2, &q), 0);
    EXPECT_EQ(q, nullptr);

    // Starts from a bogus non-null value, so the null below must have been written by the factory.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(getObject(4, &p), 0);
    EXPECT_EQ(p, nullptr);

    // The fixture holds the first reference, hence 2 and then 1; the last one is left for
    // TearDown.
    EXPECT_EQ(t().addRef(engine), 2);
    EXPECT_EQ(t().release(engine), 1);
    void* second = nullptr;
    ASSERT_EQ(getObject(ULQ_OBJECT_ENGINE_ALT, &second), 1);
    EXPECT_NE(second, engine);
    auto* other = static_cast<UlqEngine*>(second);
    // A successful query adds a reference, which is why the second engine needs two releases to
    // reach 0.
    EXPECT_EQ(other->table->query(other, 1, &q), 1);
    EXPECT_EQ(q, other);
    EXPECT_EQ(other->table->release(other), 1);
    EXPECT_EQ(other->table->release(other), 0);
}

TEST_F(Host, SpeaksTextWithAMark) {
    Capture capture;
    ASSERT_EQ(t().initialize(engine), 0);
    ASSERT_EQ(t().setAudioCallback(engine, onAudio, &capture), 0);
    t().setIndexCallback(engine, onIndex, &capture);
    // This must come after setAudioCallback; without an audio callback insertIndex returns 1, as
    // StatusSequences checks.
    ASSERT_EQ(t().insertIndex(engine, 7), 0);
    ASSERT_EQ(t().addTextFlush(engine, "kaki\nku"), 0);
    EXPECT_EQ(capture.events, (std::vector<std::string>{"mark 7", "audio"}));
    EXPECT_GT(capture.samples, 0u);
    // Each input line comes back ended by a newline, even "ku", which had none.
    EXPECT_EQ(phonetic(), "kaki\nku\n");
    EXPECT_EQ(status(), 0);

    // Phone events, then the same names as marks once no phone callback is set.
    capture.events.clear();
    t().enablePhoneEvents(engine, 1);
    t().setPhoneCallback(engine, onPhone, &capture);
    ASSERT_EQ(t().addTextFlush(engine, "ka"), 0);
    // Names arrive as character codes: 'k' is 107 and 'a' is 97. Both come before the audio
    // because the program reports phones while reading lines and synthesizes afterwards.
    EXPECT_EQ(capture.events, (std::vector<std::string>{"phone 107 10", "phone 97 10", "audio"}));
    capture.events.clear();
    // Phone events stay enabled and the index callback is still registered, so the name now
    // arrives there as 97.
    t().setPhoneCallback(engine, nullptr, nullptr);
    ASSERT_EQ(t().addTextFlush(engine, "a"), 0);
    // Reported before this utterance's audio, with nothing pending: delivered at once.
    EXPECT_EQ(capture.events, (std::vector<std::string>{"mark 97", "audio"}));
    EXPECT_EQ(t().isBusy(engine), 0);
    EXPECT_EQ(t().terminate(engine), 0);
}

// The callbacks write through the user pointer they were registered with, so a log entry shows
// that function and pointer were kept together.
struct Pairs {
    std::vector<std::string> log;
    int timing = 0;
};

Pairs* pairsOf(void* user) { return static_cast<Pairs*>(user); }

TEST_F(Host, EveryCallbackSlotReachesItsPair) {
    Pairs p;
    ASSERT_EQ(t().initialize(engine), 0);
    ASSERT_EQ(t().setAudioCallback(
                  engine, [](int, int32_t*, void*) { return 0; }, nullptr),
              0);
    t().setTimingCallback(
        engine, [](int, int, void* u) { return ++pairsOf(u)->timing; }, &p);
    t().setReservedCallback(
        engine,
        [](void* u) {
            pairsOf(u)->log.push_back("reserved");
            return 0;
        },
        &p);
    t().setIndexCallback(
        engine,
        [](int v, void* u) {
            pairsOf(u)->log.push_back("mark " + std::to_string(v));
            return 0;
        },
        &p);
    t().setSettingCallback(
        engine,
        [](int c, int v, void* u) {
            pairsOf(u)->log.push_back("setting " + std::to_string(c) + " " + std::to_string(v));
            return 0;
        },
        &p);
    t().setPositionCallback(
        engine,
        [](int v, void* u) {
            pairsOf(u)->log.push_back("position " + std::to_string(v));
            return 0;
        },
        &p);
    t().setIndexPassedCallback(
        engine,
        [](void* u) {
            pairsOf(u)->log.push_back("passed");
            return 0;
        },
        &p);
    t().setNotifyCallback(
        engine,
        [](void* u) {
            pairsOf(u)->log.push_back("notify");
            return 0;
        },
        &p);
    t().setVoiceQueryCallback(
        engine,
        [](int voice, int16_t* a, int16_t* b, int16_t* c, int16_t* d, int16_t* e, void* u) {
            // The values set here travel back through the program's listing and are found again in
            // the phonetic text at the end of the test.
            pairsOf(u)->log.push_back("voice " + std::to_string(voice));
            *a = 10, *b = 20, *c = 30, *d = 40, *e = 50;
            return 0;
        },
        &p);
    EXPECT_EQ(t().insertIndexEx(engine, 9, 1234), 0);
    ASSERT_EQ(t().addTextFlush(engine, "ka.\nki"), 0);
    // "." is a symbol too: three symbols in the first line, five in all.
    EXPECT_EQ(p.log, (std::vector<std::string>{"mark 9", "position 3", "passed", "setting 5 3", "voice 1", "notify",
                                               "position 5", "notify"}));
    // The program announces nothing ahead, so the timing pair is stored but
    // not called.
    EXPECT_EQ(p.timing, 0);
    // The voice values stand between the two text lines because they are appended to the listing
    // of the line that held the period.
    EXPECT_EQ(phonetic(), "ka.\n10 20 30 40 50\nki\n");
}

TEST_F(Host, StatusSequences) {
    // Initialise twice; stop(0) resets and clears the failure.
    EXPECT_EQ(t().initialize(engine), 0);
    // A second initialize is refused, and the refusal stays visible as the status until stop(0).
    EXPECT_EQ(t().initialize(engine), 1);
    EXPECT_EQ(status(), 1);
    EXPECT_EQ(t().stop(engine, 0), 0);
    // Both start at 5, so the zeros below must come from getStatus.
    int32_t a = 5, b = 5;
    EXPECT_EQ(t().getStatus(engine, &a, &b), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);

    // Abort without add text.
    EXPECT_EQ(t().abort(engine), 0);
    EXPECT_EQ(status(), ULQ_STATUS_ABORTED);
    // The abort is kept although nothing was running: the next text fails on it, and the status
    // changes from aborted to 1.
    EXPECT_EQ(t().addText(engine, "ka."), 1);
    EXPECT_EQ(status(), 1);
    EXPECT_EQ(t().stop(engine, 0), 0);
    EXPECT_EQ(status(), 0);

    // Index mark without audio callback.
    EXPECT_EQ(t().insertIndex(engine, 5), 1);
    EXPECT_EQ(status(), 1);
    // stop(1) leaves the engine stopped until stop(0) resets it.
    EXPECT_EQ(t().stop(engine, 1), 0);
    EXPECT_EQ(t().addText(engine, "ka"), 0);  // stopped: 0 whatever happens
    EXPECT_EQ(t().reserved15(engine, 0), 0);
    EXPECT_EQ(t().stop(engine, 0), 0);
    EXPECT_EQ(status(), 0);

    // Reads: partial listing and an empty error listing.
    ASSERT_EQ(t().addText(engine, "kakikukakikukakikukakiku"), 0);
    char buf[64];
    int32_t len = -1;
    // The size leaves out the terminator: 10 characters are followed by a zero byte, so a 64-byte
    // buffer is passed as 63 below.
    EXPECT_EQ(t().readPhonetic(engine, buf, 10, &len), 0);
    EXPECT_EQ(len, 10);
    EXPECT_STREQ(buf, "kakikukaki");
    EXPECT_EQ(t().readPhonetic(engine, buf, 63, &len), 0);
    EXPECT_EQ(len, 15);
    // An empty listing is a successful read of length 0, not an error.
    EXPECT_EQ(t().readError(engine, buf, 63, &len), 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(t().readConcat(engine, buf, 63, &len), 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(t().clearPending(engine), 0);
    EXPECT_EQ(t().reset(engine), 0);
    EXPECT_EQ(t().setOutputFile(engine, "x.wav"), 0);
    EXPECT_EQ(t().freeResources(engine), 0);
    // Once the resources are freed, the engine refuses text.
    EXPECT_EQ(t().addText(engine, "ka"), 1);
}

TEST_P(AnyModule, StopAndRestartFromTheAudioCallback) {
    struct Stopper {
        UlqEngine* engine;
        int blocks = 0;
        // Starts at -1, so a 0 afterwards proves that the callback got as far as the second stop.
        int restart = -1;
    } stopper{engine};
    ASSERT_EQ(t().initialize(engine), 0);
    ASSERT_EQ(t().setAudioCallback(
                  engine,
                  [](int, int32_t*, void* user) {
                      auto* s = static_cast<Stopper*>(user);
                      // Testing for exactly 2 makes the stops happen once, in the middle of the
                      // sound.
                      if (++s->blocks == 2) {
                          s->engine->table->stop(s->engine, 1);
                          s->restart = s->engine->table->stop(s->engine, 0);
                      }
                      return 0;
                  },
                  &stopper),
              0);
    // The text has to last for at least two audio blocks, or the callback never reaches its stops.
    const char* text = "kakiku kakiku kakiku. kakiku kakiku kakiku.";
    // The add text winds down on the abort of stop(1) and reports it; the
    // engine is reset by the stop that follows the call, not under it.
    EXPECT_EQ(t().addTextFlush(engine, text), 1);
    EXPECT_EQ(stopper.restart, 0);
    EXPECT_EQ(t().stop(engine, 0), 0);
    EXPECT_EQ(status(), 0);
    // The next block counts as 3, past the test for 2; a final count above 2 then shows that audio
    // flows again after the reset.
    stopper.blocks = 2;  // no further stop
    EXPECT_EQ(t().addTextFlush(engine, text), 0);
    EXPECT_GT(stopper.blocks, 2);
}

TEST_P(AnyModule, UserDictionaryRoundTrip) {
    ASSERT_EQ(t().initialize(engine), 0);
    const std::string dir = testsupport::testDir();
    const std::string file = dir + "/user.txt";

    UlqDictionary* d = t().dictNew(engine);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(t().dictUpdate(engine, d, 0, "ka", "ki"), 0);
    EXPECT_EQ(t().dictUpdate(engine, d, 0, "kiku", "a i"), 0);
    EXPECT_STREQ(t().dictLookup(engine, d, 0, "ka"), "ki");
    EXPECT_EQ(t().dictSave(engine, d, 0, file.c_str()), 0);

    UlqDictionary* back = t().dictNew(engine);
    EXPECT_EQ(t().dictLoad(engine, back, 0, file.c_str()), 0);
    // The two failures differ: 3 for a null dictionary, 1 for a file that is not there.
    EXPECT_EQ(t().dictLoad(engine, nullptr, 0, file.c_str()), 3);
    EXPECT_EQ(t().dictLoad(engine, back, 0, (dir + "/missing.txt").c_str()), 1);
    std::vector<std::pair<std::string, std::string>> original, loaded;
    const char* k = nullptr;
    const char* v = nullptr;
    // dictFirst and dictNext return 0 as long as they deliver an entry; each pair is copied into
    // strings before the next call changes k and v.
    for (int r = t().dictFirst(engine, d, 0, &k, &v); r == 0; r = t().dictNext(engine, d, 0, &k, &v)) {
        original.emplace_back(k, v);
    }
    for (int r = t().dictFirst(engine, back, 0, &k, &v); r == 0; r = t().dictNext(engine, back, 0, &k, &v)) {
        loaded.emplace_back(k, v);
    }
    // No iteration order is assumed, so both lists are sorted before they are compared.
    std::sort(original.begin(), original.end());
    std::sort(loaded.begin(), loaded.end());
    // Without the size check, two empty lists would pass as equal.
    EXPECT_EQ(original.size(), 2u);
    EXPECT_EQ(loaded, original);

    EXPECT_EQ(t().dictSetActive(engine, back), 0);
    EXPECT_EQ(t().dictGetActive(engine), back);
    EXPECT_EQ(t().dictDelete(engine, back), 0);
    // Deleting the active dictionary also deactivates it, so no pointer to the deleted object is
    // handed out.
    EXPECT_EQ(t().dictGetActive(engine), nullptr);
    EXPECT_EQ(t().dictDelete(engine, d), 0);
}

TEST_P(AnyModule, BareDictionaryNamesAreFoundNextToTheModule) {
    ASSERT_EQ(t().initialize(engine), 0);
    namespace fs = std::filesystem;
    // The process id keeps parallel runs apart, since one of the files is written into the
    // module's own directory.
    const std::string name = "host_bare_" + std::to_string(getpid()) + ".txt";
    const fs::path besideModule = fs::path(modulePath()).parent_path() / name;
    const fs::path elsewhere = testsupport::testDir();
    // The current directory belongs to the whole process, so it is put back at the end for the
    // tests that follow.
    const fs::path saved = fs::current_path();
    fs::current_path(elsewhere);
    { std::ofstream(besideModule) << "ka\tki\n"; }
    { std::ofstream(elsewhere / name) << "ka\tku\n"; }

    // Both files have the same name but map "ka" differently, so the looked-up value tells which
    // one was read.
    UlqDictionary* d = t().dictNew(engine);
    EXPECT_EQ(t().dictLoad(engine, d, 0, name.c_str()), 0);
    EXPECT_STREQ(t().dictLookup(engine, d, 0, "ka"), "ki");  // the module's directory comes first
    // With the first file gone, the same bare name has to resolve to the other one.
    fs::remove(besideModule);
    UlqDictionary* second = t().dictNew(engine);
    EXPECT_EQ(t().dictLoad(engine, second, 0, name.c_str()), 0);
    EXPECT_STREQ(t().dictLookup(engine, second, 0, "ka"), "ku");  // then the current directory
    t().dictDelete(engine, d);
    t().dictDelete(engine, second);
    fs::current_path(saved);
}

}  // namespace
