// The engine object linked directly: guard, status word, failed and stopped
// flags, text buffers, index marks, phone events, host callbacks and the
// host-side rule externals, over the engine test program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "synth/engineexternals.h"
#include "synth/engineobject.h"
#include "synth/engineops.h"
#include "synth/enginestate.h"
#include "synth/klatt/audiocontext.h"
#include "synth/runtime/logicalfile.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/plxstart.h"
#include "synth/runtime/plxstate.h"
#include "synth/tests/engine/engineprogram.h"
#include "synth/tests/wavcapture.h"
#include "synth/textbuffer.h"

using namespace plx;
using namespace synth;
using namespace klatt;

namespace {

// Null means the factory refused the request, so callers check the result before use. An object it
// does return starts with one reference, which the caller must give back with release().
EngineObject* newEngine() {
    void* out = nullptr;
    if (engGetObject(ULQ_OBJECT_ENGINE, &out) != 1) return nullptr;
    return static_cast<EngineObject*>(out);
}

// Each test gets a fresh engine that exists but is not initialized. Tests call initialize()
// themselves, because several of them check what the operations do before start-up.
class Engine : public ::testing::Test {
protected:
    EngineObject* e = nullptr;
    // The engine is given this member's address as callback data. As a fixture member it outlives
    // TearDown, so the pointer stays valid until the engine has been released.
    CaptureHost host;

    void SetUp() override {
        e = newEngine();
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->instance, nullptr);
    }
    void TearDown() override {
        // The switch takes no instance, so it would outlast this engine. Clearing it here keeps a
        // test that stopped early on a failed ASSERT from breaking the start-up of the next one.
        engprog::failInitEntry(false);
        if (e != nullptr) {
            // The result must be 0, which means the fixture held the last reference. A test that
            // takes another one, for instance through a successful query, has to release it before
            // it ends.
            EXPECT_EQ(e->release(), 0);
        }
    }

    ProgramInstance* pi() { return e->instance; }
    EngineState* state() { return e->instance->engine; }

    void initialize() { ASSERT_EQ(e->initialize(), 0); }
    // Call this while the failed flag is clear, since the callback setters are ignored otherwise.
    // The phone callback is optional because, without one, phone events travel as index marks,
    // which some tests look for.
    void attachHost(bool phone) {
        ASSERT_EQ(e->setAudioCallback(CaptureHost::onAudio, &host), 0);
        e->setIndexCallback(CaptureHost::onIndex, &host);
        if (phone) e->setPhoneCallback(CaptureHost::onPhone, &host);
    }
    // The counters start at 99 so that a call which leaves them unwritten shows up. A result of 1
    // may mean that the guard skipped the call, and then nothing can be said about them.
    int status() {
        int32_t a = 99, b = 99;
        const int r = e->getStatus(&a, &b);
        if (r != 1) {  // the worker ran and wrote the reserved counters
            EXPECT_EQ(a, 0);
            EXPECT_EQ(b, 0);
        }
        return r;
    }
    // Reading consumes the listing, so a second call returns just the text added since. The size
    // 511 leaves the last of the 512 bytes for the terminator, which is written after the text. If
    // the length stays at -1 or is 0, the result is an empty string.
    std::string readAll() {
        char buf[512];
        int32_t len = -1;
        EXPECT_EQ(e->readPhonetic(buf, 511, &len), 0);
        return std::string(buf, static_cast<size_t>(len > 0 ? len : 0));
    }
    size_t audioBlocks() const {
        size_t n = 0;
        for (const CaptureEvent& ev : host.events) n += ev.kind == CaptureEvent::kAudio ? 1 : 0;
        return n;
    }
};

// --- Factory and reference counts --------------------------------------------

TEST(EngineFactory, TypesAndReferenceCounts) {
    void* m1 = nullptr;
    void* m2 = nullptr;
    EXPECT_EQ(engGetObject(ULQ_OBJECT_MODULE, &m1), 1);
    EXPECT_EQ(engGetObject(ULQ_OBJECT_MODULE, &m2), 1);
    EXPECT_NE(m1, nullptr);
    // Both requests give the same module object, so it is shared and not created per call. Engines
    // are separate objects with their own reference counts.
    EXPECT_EQ(m1, m2);

    for (int bad : {0, 4, -1}) {
        // A non-null start value makes the null check below meaningful: it proves that the factory
        // clears the output when it refuses a type.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(engGetObject(bad, &p), 0) << bad;
        EXPECT_EQ(p, nullptr) << bad;
    }
    EXPECT_EQ(engGetObject(ULQ_OBJECT_ENGINE, nullptr), 0);

    for (int type : {ULQ_OBJECT_ENGINE, ULQ_OBJECT_ENGINE_ALT}) {
        void* out = nullptr;
        ASSERT_EQ(engGetObject(type, &out), 1);
        auto* e = static_cast<EngineObject*>(out);
        EXPECT_EQ(e->refCount, 1);
        EXPECT_EQ(e->addRef(), 2);
        EXPECT_EQ(e->release(), 1);
        EXPECT_EQ(e->release(), 0);  // freed: the sanitizer build checks it
    }
}

TEST(EngineFactory, QueryAcceptsEngineTypesOnly) {
    EngineObject* e = newEngine();
    ASSERT_NE(e, nullptr);
    void* out = nullptr;
    // A successful query adds a reference to the object it hands out. Two of them on top of the
    // initial one give the count of 3 checked below, hence three releases at the end.
    EXPECT_EQ(e->query(1, &out), 1);
    EXPECT_EQ(out, e);
    EXPECT_EQ(e->query(2, &out), 1);
    EXPECT_EQ(e->refCount, 3);
    // The output is preset to a live pointer so that the refused query is seen to clear it. The
    // count still falls 2, 1, 0 afterwards, so the refusal added no reference.
    out = e;
    EXPECT_EQ(e->query(3, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(e->release(), 2);
    EXPECT_EQ(e->release(), 1);
    EXPECT_EQ(e->release(), 0);

    // The module accepts types 1 and 3 and refuses 2, while the engine accepts 1 and 2 and refuses
    // 3. Its addRef and release both answer 0, so neither result says anything about lifetime.
    ModuleObject& module = moduleObject();
    for (int type : {1, 3}) {
        out = nullptr;
        EXPECT_EQ(module.query(type, &out), 1) << type;
        EXPECT_EQ(out, &module);
    }
    EXPECT_EQ(module.query(2, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(module.addRef(), 0);
    EXPECT_EQ(module.release(), 0);
    EXPECT_EQ(module.reserved4(), 0);
}

TEST(EngineFactory, ObjectWithoutInstanceStaysFailed) {
    // The failure is switched on just around the creation and off before the first ASSERT, so an
    // early return cannot leave it on for later tests. The factory still hands out an object, but
    // its instance pointer is null.
    engprog::failNewInstances(1);
    EngineObject* e = newEngine();
    engprog::failNewInstances(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->instance, nullptr);
    EXPECT_EQ(e->initialize(), 1);
    int32_t a = 0, b = 0;
    EXPECT_EQ(e->getStatus(&a, &b), 1);
    EXPECT_EQ(e->stop(0), 1);
    // stop clears the failed flag, yet nothing can run without an instance.
    EXPECT_EQ(e->addText("ka"), 1);
    EXPECT_EQ(e->isBusy(), 1);
    e->setIndexCallback(CaptureHost::onIndex, nullptr);
    e->enablePhoneEvents(1);
    EXPECT_EQ(e->stop(1), 1);
    EXPECT_EQ(e->initialize(), 0);  // stopped: guarded operations answer 0
    EXPECT_EQ(e->release(), 0);
}

// --- Status machine ------------------------------------------------------------

TEST_F(Engine, InitializeTwiceFailsUntilStop) {
    initialize();
    EXPECT_EQ(engprog::initRuns(pi()), 1);
    EXPECT_EQ(e->initialize(), 1);
    EXPECT_EQ(e->failed.load(), 1);
    // The stored status is read directly because the failed flag is now set: getStatus would be
    // skipped by the guard and answer a plain 1, which hides the real code.
    EXPECT_EQ(state()->status.load(), ULQ_STATUS_INIT_FAILED);
    EXPECT_EQ(status(), 1);  // skipped: the failed flag is set
    EXPECT_EQ(e->stop(0), 0);
    EXPECT_EQ(engprog::initRuns(pi()), 2);  // the reset ran init_entry again
    EXPECT_EQ(status(), 0);
}

TEST_F(Engine, AbortWithoutAddTextLastsUntilReset) {
    initialize();
    // No text is being processed here, so nothing uses the abort up. It stays pending, makes the
    // next addText fail with the rule status, and goes away with either stop(0) or reset(), as the
    // two halves of this test show.
    EXPECT_EQ(e->abort(), 0);
    EXPECT_EQ(status(), ULQ_STATUS_ABORTED);
    EXPECT_EQ(e->addText("ka."), 1);
    EXPECT_EQ(state()->status.load(), ULQ_STATUS_RULE_FAILED);
    EXPECT_EQ(status(), 1);
    EXPECT_EQ(e->stop(0), 0);
    EXPECT_EQ(status(), 0);

    EXPECT_EQ(e->abort(), 0);
    EXPECT_EQ(e->reset(), 0);
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(e->addText("ka"), 0);
    EXPECT_EQ(readAll(), "ka\n");
}

TEST_F(Engine, OperationsBeforeInitializeSkipTheRules) {
    // No program start-up has run: the rule steps must not touch the missing
    // control stack, node pool or files.
    EXPECT_EQ(e->addText("ka"), 1);
    EXPECT_EQ(state()->status.load(), ULQ_STATUS_NO_TEXT_PAIR);
    EXPECT_EQ(e->stop(0), 0);
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(e->reset(), 0);
    EXPECT_EQ(e->clearPending(), 0);
    EXPECT_EQ(e->terminate(), 0);
    EXPECT_EQ(engprog::initRuns(pi()), 0);
    EXPECT_EQ(e->stop(0), 0);
    // Initialize still succeeds, although a second one normally answers 1. The skipped operations
    // above, with their stops and terminate, therefore do not count as a start-up, which the run
    // count of 0 confirms.
    initialize();
    EXPECT_EQ(e->addText("ki"), 0);
    EXPECT_EQ(readAll(), "ki\n");
}

TEST_F(Engine, FailedStartEntryGivesRuleStatus) {
    engprog::failInitEntry(true);
    EXPECT_EQ(e->initialize(), 1);
    EXPECT_EQ(state()->status.load(), ULQ_STATUS_RULE_FAILED);
    // stop answers the reset directly; the failed flag stays clear.
    EXPECT_EQ(e->stop(0), 1);
    EXPECT_EQ(status(), ULQ_STATUS_RULE_FAILED);
    engprog::failInitEntry(false);
    // stop(0) runs the start entry again, so its answer follows the switch: 1 while the entry is
    // made to fail, 0 once it is off. No new initialize is needed to recover.
    EXPECT_EQ(e->stop(0), 0);
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(e->addText("a"), 0);
}

TEST(EngineStartUp, MissingEngineFileFailsInitialize) {
    // The switch has to be on when the engine is created. The fixture creates its engine in SetUp,
    // before a test body runs, so this test makes its own and releases it itself.
    engprog::omitConcatFile(true);
    EngineObject* e = newEngine();
    engprog::omitConcatFile(false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->initialize(), 1);
    EXPECT_EQ(e->instance->engine->status.load(), ULQ_STATUS_INIT_FAILED);
    EXPECT_EQ(engprog::initRuns(e->instance), 0);  // the start entry does not run
    // The flag is set even though opening the files failed. It records that the attempt was made,
    // so a later openEngineFiles skips the attachments instead of repeating them.
    EXPECT_EQ(e->instance->engine->filesOpened, 1);
    // A reset runs the start entry, whose own openEngineFiles repeats only
    // the stream step.
    EXPECT_EQ(e->stop(0), 0);
    EXPECT_EQ(engprog::initRuns(e->instance), 1);
    EXPECT_EQ(e->release(), 0);
}

TEST_F(Engine, TerminateOnceThenTextPairsAreGone) {
    initialize();
    EXPECT_EQ(e->terminate(), 0);
    EXPECT_EQ(state()->textPair, nullptr);  // the terminate entry freed them
    EXPECT_EQ(e->terminate(), 1);
    EXPECT_EQ(state()->status.load(), ULQ_STATUS_TERMINATED);
    EXPECT_EQ(e->stop(0), 0);
    EXPECT_EQ(e->addText("ka"), 1);
    EXPECT_EQ(state()->status.load(), ULQ_STATUS_NO_TEXT_PAIR);
    // The failed addText set the failed flag, and the guard would skip the read. After this stop
    // the read really runs: with no text pair it answers 0 and leaves both the buffer and the
    // length as they were, so callers must preset them.
    e->stop(0);
    char buf[8] = "keep";
    int32_t len = 42;
    EXPECT_EQ(e->readPhonetic(buf, 4, &len), 0);
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(len, 42);
}

TEST_F(Engine, FreeResourcesLeavesAnEngineThatCannotRunText) {
    initialize();
    EXPECT_EQ(e->freeResources(), 0);
    EXPECT_EQ(state()->textPair, nullptr);
    // The control stack is gone together with the text pairs, so running a rule entry on this
    // instance would use a null stack. The run count at the end stays at the 1 from initialize,
    // which proves that stop and reset did not try.
    EXPECT_EQ(pi()->control->stack, nullptr);
    EXPECT_EQ(e->addText("ka"), 1);
    EXPECT_EQ(e->stop(0), 0);  // no rule entry runs on the freed instance
    EXPECT_EQ(e->clearPending(), 0);
    EXPECT_EQ(e->reset(), 0);
    EXPECT_EQ(e->terminate(), 0);
    EXPECT_EQ(engprog::initRuns(pi()), 1);
}

TEST_F(Engine, NoRuleEntryRunsAfterTerminate) {
    initialize();
    ASSERT_EQ(e->addText("ka"), 0);
    ASSERT_EQ(e->terminate(), 0);
    // The engine files still name the text pair that the terminate entry
    // freed: clear pending and the reset's start entry must not read it.
    EXPECT_EQ(e->clearPending(), 0);
    EXPECT_EQ(e->reset(), 0);
    EXPECT_EQ(e->stop(0), 0);
    EXPECT_EQ(e->addTextFlush("ka"), 1);
    EXPECT_EQ(state()->status.load(), ULQ_STATUS_NO_TEXT_PAIR);
    // The one run is from initialize. Clear pending, reset and stop all answered 0 above without
    // entering the rules, so their success after terminate means that they were skipped, not that
    // they did their work.
    EXPECT_EQ(engprog::initRuns(pi()), 1);
    EXPECT_EQ(engprog::clearPendingRuns(pi()), 0);
}

TEST_F(Engine, MemoryRunningOutInTheRulesFailsTheAddText) {
    initialize();
    attachHost(false);
    engprog::exhaustMemoryInAddText(true);
    EXPECT_EQ(e->addTextFlush("kaki"), 1);
    engprog::exhaustMemoryInAddText(false);
    EXPECT_EQ(state()->status.load(), ULQ_STATUS_RULE_FAILED);
    // The failure path has to clear the busy mark as well. If it stayed set, later calls would be
    // refused as though an add text were still running.
    EXPECT_EQ(state()->busy.load(), 0);
    EXPECT_TRUE(host.samples.empty());
    EXPECT_EQ(e->failed.load(), 1);
    // stop(0) resets the engine, which then speaks again.
    EXPECT_EQ(e->stop(0), 0);
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(e->addTextFlush("ka"), 0);
    // The listing kept the line of the failed call: its text was written before memory ran out,
    // and the reset in stop(0) does not empty the listing. A reader therefore gets both lines.
    EXPECT_EQ(readAll(), "kaki\nka\n");
    EXPECT_FALSE(host.samples.empty());
}

// --- Listings --------------------------------------------------------------------

TEST_F(Engine, ReadErrorBeforeAndAfterInitialize) {
    char buf[64] = "untouched";
    int32_t len = 7;
    EXPECT_EQ(e->readError(buf, 63, &len), 0);
    EXPECT_STREQ(buf, "untouched");
    EXPECT_EQ(len, 7);

    initialize();
    EXPECT_EQ(e->readError(buf, 63, &len), 0);
    EXPECT_EQ(len, 0);
    EXPECT_STREQ(buf, "");

    // errorout shares sprout's physical output: its text joins the listing.
    ASSERT_EQ(lfWrite(pi(), lfFind(pi(), "errorout"), "oops\n", 1), 1);
    EXPECT_EQ(e->readError(buf, 63, &len), 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(readAll(), "oops\n");
}

TEST_F(Engine, ReadErrorWithoutErrorPairGivesTheFixedText) {
    initialize();
    // The result of the free replaces the stored pointer, so the state does not keep the address
    // of a freed pair that later code could use or free again.
    state()->errorPair = tpairFree(state()->errorPair);
    char buf[64];
    int32_t len = 5;
    // The worker is called directly here, past the guard, so its result of 1 does not set the
    // failed flag. The fixed text is written to the buffer, while the length keeps its old value
    // of 5.
    EXPECT_EQ(engReadError(pi(), buf, 63, &len), 1);
    EXPECT_STREQ(buf, "Unable to get error message from Tonquell.");
    EXPECT_EQ(len, 5);
    // The size counts characters without the terminator: 6 gives the six letters of "Unable" and a
    // zero byte after them, so a buffer needs one byte more than the size. A negative size is
    // taken as zero and gives an empty string.
    EXPECT_EQ(engReadError(pi(), buf, 6, &len), 1);
    EXPECT_STREQ(buf, "Unable");
    EXPECT_EQ(engReadError(pi(), buf, -3, &len), 1);
    EXPECT_STREQ(buf, "");
    // Through the guard the result marks the object failed.
    EXPECT_EQ(e->readError(buf, 63, &len), 1);
    EXPECT_EQ(e->failed.load(), 1);
}

TEST_F(Engine, PartialReadsOfTheListing) {
    initialize();
    const std::string text = "kakikukakikukakikukakiku";  // 24 symbols and a new line
    ASSERT_EQ(e->addText(text.c_str()), 0);
    char buf[64];
    // Filling the buffer with 'x' makes a missing terminator visible, because the string
    // comparison after the 10-byte read would run on into the filler.
    std::memset(buf, 'x', sizeof buf);
    int32_t len = -1;
    EXPECT_EQ(e->readPhonetic(buf, 10, &len), 0);
    EXPECT_EQ(len, 10);
    EXPECT_EQ(std::string(buf), text.substr(0, 10));
    EXPECT_EQ(e->readPhonetic(buf, -5, &len), 0);  // a negative size reads nothing
    EXPECT_EQ(len, 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(e->readPhonetic(buf, 63, &len), 0);
    // The listing holds 25 bytes, 24 symbols and the new line. The first read took 10 and the
    // negative one took nothing, so 15 are left: 14 symbols and the new line.
    EXPECT_EQ(len, 15);
    EXPECT_EQ(std::string(buf), text.substr(10) + "\n");
    EXPECT_EQ(e->readPhonetic(buf, 63, &len), 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(e->readConcat(buf, 63, &len), 0);
    EXPECT_EQ(len, 0);
    ASSERT_EQ(lfWrite(pi(), lfFind(pi(), "consprout"), "con", 1), 1);
    EXPECT_EQ(e->readConcat(buf, 63, &len), 0);
    EXPECT_STREQ(buf, "con");
}

TEST_F(Engine, NullOutputsFailWithoutBeingWritten) {
    for (int type : {1, 2, 5}) EXPECT_EQ(e->query(type, nullptr), 0) << type;
    // A query with a null output must not add a reference, because the caller has received no
    // pointer through which to release it.
    EXPECT_EQ(e->refCount, 1);
    for (int type : {1, 3, 5}) EXPECT_EQ(moduleObject().query(type, nullptr), 0) << type;

    initialize();
    char buf[16];
    int32_t len = 0;
    const struct {
        const char* call;
        int32_t (*read)(EngineObject*, char*, int32_t*);
        bool buffer, length;
    } cases[] = {
        {"phonetic", [](EngineObject* o, char* b, int32_t* l) { return o->readPhonetic(b, 10, l); }, false, true},
        {"phonetic", [](EngineObject* o, char* b, int32_t* l) { return o->readPhonetic(b, 10, l); }, true, false},
        {"concat", [](EngineObject* o, char* b, int32_t* l) { return o->readConcat(b, 10, l); }, false, false},
        {"error", [](EngineObject* o, char* b, int32_t* l) { return o->readError(b, 10, l); }, false, false},
        {"error", [](EngineObject* o, char* b, int32_t* l) { return o->readError(b, 10, l); }, true, false},
    };
    ASSERT_EQ(e->addText("ka"), 0);
    for (const auto& c : cases) {
        EXPECT_EQ(c.read(e, c.buffer ? buf : nullptr, c.length ? &len : nullptr), 1) << c.call;
        // A failed read sets the failed flag, and without this stop the guard would answer 1 for
        // the next case before its null argument was even looked at. The listing has to survive
        // these five resets for the final check to hold.
        EXPECT_EQ(e->stop(0), 0);
    }
    EXPECT_EQ(readAll(), "ka\n");  // the listing waits for a read that can take it
}

TEST_F(Engine, ClearPendingDrainsTheInput) {
    initialize();
    // Writing to the pair directly leaves two lines waiting that no rule has seen. The empty
    // addText below would pick up anything left over, so its empty listing shows that the lines
    // were dropped and not processed.
    ASSERT_EQ(tpairPutInput(state()->textPair, "ka\nki\n"), 1);
    EXPECT_EQ(e->clearPending(), 0);
    EXPECT_EQ(tbufLength(state()->textPair->input), 0);
    EXPECT_EQ(e->addText(""), 0);
    EXPECT_EQ(readAll(), "");
}

// --- Index marks, audio and phone events -------------------------------------------

TEST_F(Engine, IndexMarkWithoutAudioCallbackFails) {
    initialize();
    EXPECT_EQ(e->insertIndex(5), 1);
    EXPECT_EQ(e->failed.load(), 1);
    EXPECT_EQ(status(), 1);
    // The stop has to come before attachHost: the refused mark set the failed flag, and the
    // callback setters do nothing until it is cleared.
    e->stop(0);
    attachHost(false);
    EXPECT_EQ(e->insertIndexEx(7, 123), 0);
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.trace(), "M7");
}

TEST_F(Engine, AddTextDeliversAudioMarksAndListing) {
    initialize();
    attachHost(false);
    EXPECT_EQ(e->insertIndex(3), 0);
    EXPECT_EQ(e->addTextFlush("kaki"), 0);
    EXPECT_EQ(readAll(), "kaki\n");
    ASSERT_FALSE(host.events.empty());
    // The mark was inserted before the text, so it must reach the host ahead of the first audio
    // block. A host relies on this order to line marks up with the sound.
    EXPECT_EQ(host.events.front().kind, CaptureEvent::kMark);
    EXPECT_GT(audioBlocks(), 0u);
    // 40 ms at 11025 Hz: eight 5 ms frames of 55 samples.
    EXPECT_EQ(host.samples.size(), 440u);
    EXPECT_EQ(e->isBusy(), 0);
}

TEST_F(Engine, PhoneEventsGoToThePhoneCallbackOrAsMarks) {
    initialize();
    attachHost(true);
    ASSERT_EQ(e->addTextFlush("ka"), 0);
    for (const CaptureEvent& ev : host.events) EXPECT_NE(ev.kind, CaptureEvent::kPhone);  // switched off

    host.events.clear();
    e->enablePhoneEvents(1);
    ASSERT_EQ(e->addTextFlush("ka"), 0);
    std::vector<std::pair<int32_t, int32_t>> phones;
    for (const CaptureEvent& ev : host.events) {
        if (ev.kind == CaptureEvent::kPhone) phones.emplace_back(ev.a, ev.b);
    }
    // The first number is the packed name, which for a one-letter phone is just its character
    // code, and the second is the duration passed to the callback. When names travel as marks, as
    // below, the durations are not part of what is compared.
    EXPECT_EQ(phones, (std::vector<std::pair<int32_t, int32_t>>{{'k', 10}, {'a', 10}}));

    // Without a phone callback the packed names travel as index marks.
    e->setPhoneCallback(nullptr, nullptr);
    host.events.clear();
    ASSERT_EQ(e->addTextFlush("ki"), 0);
    EXPECT_EQ(host.marks(), (std::vector<int32_t>{'k', 'i'}));
}

// The first character goes into the lowest byte: in "ky", 'k' is 0x6B and 'y' is 0x79, giving
// 0x796B. Characters count as unsigned, so "\xA4" gives 0xA4 and not a negative number. An empty
// name packs to 0 and succeeds, while a fifth character makes the call fail.
TEST(EnginePhoneName, PacksAtMostFourCharactersLittleEndian) {
    const struct {
        const char* text;
        bool ok;
        int32_t packed;
    } cases[] = {{"a", true, 0x61},          {"ky", true, 0x796B}, {"#", true, 0x23},  {"\xA4", true, 0xA4},
                 {"abcd", true, 0x64636261}, {"", true, 0},        {"abcde", false, 0}};
    for (const auto& c : cases) {
        int32_t packed = -1;
        EXPECT_EQ(engPackPhoneName(c.text, &packed), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(packed, c.packed) << c.text;
        }
    }
}

TEST_F(Engine, ReportPhoneChecksStreamNameAndDuration) {
    initialize();
    attachHost(true);
    state()->phoneEvents = 1;
    // The slot is followed directly by its record bytes, so both are carved from one block of raw
    // storage. The alignas is needed because that block is then used as a TypedSlot.
    alignas(TypedSlot) unsigned char storage[plxRecordSlotSize(2)] = {};
    auto* phone = reinterpret_cast<TypedSlot*>(storage);
    phone->field = -1;
    TypedSlot a{}, b{};
    a.tag = b.tag = PLX_TAG_SHORT;
    const struct {
        int16_t stream;
        uint8_t code;
        int16_t a, b;
        int result;
        int32_t packed, duration;
    } cases[] = {
        {engprog::kPhone, 2, 25, 80, 0, 0x796B, 2},       // "ky", 25 * 80 / 1000
        {engprog::kPhone, 3, 0, 100, 0, 0x23, 0},         // "#"
        {engprog::kPhone, 4, 100, 0, 0, 0xA4, 0},         // the end-of-utterance byte
        {engprog::kPhone, 1, -1, 1000, 0, 'a', 4294966},  // the product is taken unsigned
        {engprog::kPhone, 5, 1, 1, 1, 0, 0},              // "longer": more than four characters
        {engprog::kStreamCount, 1, 1, 1, 1, 0, 0},        // no such stream
        {-4, 1, 1, 1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        host.events.clear();
        // The slot's tag carries the stream number and the first record byte the code of the name
        // within that stream. Rewriting these two is enough to reuse the same slot for each case.
        phone->tag = c.stream;
        plxSlotRecord(phone)[0] = c.code;
        a.value.i16 = c.a;
        b.value.i16 = c.b;
        EXPECT_EQ(reportPhone(pi(), phone, &a, &b), c.result) << int(c.code);
        if (c.result != 0) {
            EXPECT_TRUE(host.events.empty());
            continue;
        }
        ASSERT_EQ(host.events.size(), 1u);
        EXPECT_EQ(host.events[0].a, c.packed);
        EXPECT_EQ(static_cast<uint32_t>(host.events[0].b), static_cast<uint32_t>(c.duration));
    }
    state()->phoneEvents = 0;
    host.events.clear();
    phone->tag = engprog::kPhone;
    EXPECT_EQ(reportPhoneAlt(pi(), phone, &a, &b), 0);
    EXPECT_TRUE(host.events.empty());
}

// --- Calls from inside the audio callback ---------------------------------------------

struct Reentry {
    EngineObject* engine;
    int blocks = 0;
    int blocksAfterStop = 0;
    bool stopped = false;
    int (*action)(Reentry*) = nullptr;
    int result = -1;
};

int reenter(int, int32_t*, void* user) {
    auto* r = static_cast<Reentry*>(user);
    ++r->blocks;
    // This check comes before the action, so the block that causes the stop is not counted. What
    // it counts is audio that still arrives after the stop, which must be none.
    if (r->stopped) ++r->blocksAfterStop;
    if (r->blocks == 1 && r->action != nullptr) r->result = r->action(r);
    return 0;
}

TEST_F(Engine, StopFromTheAudioCallbackEndsSynthesis) {
    initialize();
    Reentry r{e};
    r.action = [](Reentry* self) {
        self->stopped = true;
        return self->engine->stop(1);
    };
    ASSERT_EQ(e->setAudioCallback(reenter, &r), 0);
    EXPECT_EQ(e->addTextFlush("kakikukakikukakiku"), 0);
    EXPECT_EQ(r.blocks, 1);
    EXPECT_EQ(r.blocksAfterStop, 0);
    // Every guarded operation answers 0 while stopped, whatever happens.
    EXPECT_EQ(e->initialize(), 0);
    EXPECT_EQ(e->insertIndex(1), 0);
    EXPECT_EQ(e->addText("ka"), 0);
    EXPECT_EQ(e->stop(0), 0);
    // One run is from the first initialize and one from the reset in stop(0). The initialize made
    // while stopped answered 0 but did not run the start entry.
    EXPECT_EQ(engprog::initRuns(pi()), 2);
    r.action = nullptr;
    r.blocks = 0;
    r.stopped = false;
    EXPECT_EQ(e->addTextFlush("ka"), 0);
    EXPECT_GT(r.blocks, 0);
}

TEST_F(Engine, StopAndAbortFromAnotherThread) {
    initialize();
    Reentry r{e};
    // The callback waits for the other thread's call to finish, so the order
    // is fixed without any timing.
    r.action = [](Reentry* self) {
        // The audio callback sits inside the running add text and waits here in join(). abort()
        // and stop(1) must therefore return without waiting for that add text to end, or the two
        // threads would block each other for good.
        std::thread([self] {
            self->stopped = true;
            self->engine->abort();
            self->engine->stop(1);
        }).join();
        return 0;
    };
    ASSERT_EQ(e->setAudioCallback(reenter, &r), 0);
    EXPECT_EQ(e->addTextFlush("kakikukakikukakiku"), 0);
    EXPECT_EQ(r.blocksAfterStop, 0);
    EXPECT_EQ(e->stop(0), 0);
    EXPECT_EQ(status(), 0);
}

TEST_F(Engine, StopZeroDuringAddTextLeavesTheResetToTheNextStop) {
    initialize();
    const struct {
        const char* where;
        int (*action)(Reentry*);
    } cases[] = {
        {"audio callback",
         [](Reentry* self) {
             self->engine->stop(1);
             return self->engine->stop(0);
         }},
        {"other thread",
         [](Reentry* self) {
             int result = -1;
             std::thread([self, &result] {
                 self->engine->stop(1);
                 result = self->engine->stop(0);
             }).join();
             return result;
         }},
    };
    for (const auto& c : cases) {
        // Both cases use the same engine and each one adds a reset, so the run count is compared
        // with its value at the start of the case and not with a fixed number.
        const int runs = engprog::initRuns(pi());
        Reentry r{e};
        r.action = c.action;
        // The callback data is local to this pass of the loop. It has to be registered again each
        // time, because the address from the pass before is no longer valid.
        ASSERT_EQ(e->setAudioCallback(reenter, &r), 0);
        // stop(0) clears the stopped flag again, while the abort flag of
        // stop(1) still winds the add text down.
        EXPECT_EQ(e->addTextFlush("kakikukakikukakiku"), 1) << c.where;
        EXPECT_EQ(r.result, 0) << c.where;
        EXPECT_EQ(state()->status.load(), ULQ_STATUS_RULE_FAILED) << c.where;
        EXPECT_EQ(engprog::initRuns(pi()), runs) << c.where;  // no reset under the running rules
        EXPECT_EQ(e->stop(0), 0) << c.where;
        EXPECT_EQ(engprog::initRuns(pi()), runs + 1) << c.where;
        r.action = nullptr;
        r.blocks = 0;
        // The callback is not set again after the reset, yet blocks arrive: stop(0) keeps the
        // host's audio callback.
        EXPECT_EQ(e->addTextFlush("ka"), 0) << c.where;
        EXPECT_GT(r.blocks, 0) << c.where;
    }
}

TEST_F(Engine, SecondAddTextDuringAddTextIsBusy) {
    initialize();
    Reentry r{e};
    // The inner call is refused with 1, but it also stores the busy status in the shared engine
    // state. The outer call finds that status when it finishes and fails too, so one nested call
    // spoils both. clearPending behaves in the same way below.
    r.action = [](Reentry* self) { return self->engine->addText("ki"); };
    ASSERT_EQ(e->setAudioCallback(reenter, &r), 0);
    EXPECT_EQ(e->addTextFlush("ka"), 1);  // finds the busy status on return
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(state()->status.load(), ULQ_STATUS_BUSY);
    e->stop(0);

    r.blocks = 0;
    r.action = [](Reentry* self) { return self->engine->clearPending(); };
    EXPECT_EQ(e->addTextFlush("ka"), 1);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(state()->status.load(), ULQ_STATUS_BUSY);
}

TEST_F(Engine, IsBusyAnswersOneDuringAddTextAndMarksFailed) {
    initialize();
    EXPECT_EQ(e->isBusy(), 0);
    Reentry r{e};
    // The guard treats any answer of 1 as a failure, and here 1 simply means busy. The question
    // therefore sets the failed flag, although the outer add text still finishes with 0, and the
    // host needs a stop(0) before it can add more text.
    r.action = [](Reentry* self) { return self->engine->isBusy(); };
    ASSERT_EQ(e->setAudioCallback(reenter, &r), 0);
    EXPECT_EQ(e->addTextFlush("ka"), 0);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(e->failed.load(), 1);
    EXPECT_EQ(e->addText("ka"), 1);  // skipped until stop
    e->stop(0);
    EXPECT_EQ(e->addText("ka"), 0);
}

TEST_F(Engine, OutputFileAndAudioCallbackAreRefusedWhileAudioRuns) {
    initialize();
    Reentry r{e};
    r.action = [](Reentry* self) { return self->engine->setOutputFile("out.wav"); };
    ASSERT_EQ(e->setAudioCallback(reenter, &r), 0);
    ASSERT_EQ(e->addTextFlush("ka"), 0);
    EXPECT_EQ(r.result, 1);
    // The outer add text answered 0, so its result does not reveal the refusal. Just the failed
    // flag shows it, and the stop below has to clear that before the file can be set.
    EXPECT_EQ(e->failed.load(), 1);
    e->stop(0);
    // Accepted: the audio callback is dropped and no samples reach the host.
    EXPECT_EQ(e->setOutputFile("out.wav"), 0);
    r.blocks = 0;
    r.action = nullptr;
    EXPECT_EQ(e->addTextFlush("ka"), 0);
    EXPECT_EQ(r.blocks, 0);
}

// --- Callback pairs ----------------------------------------------------------------------

struct Calls {
    std::vector<std::string> log;
};

int onPosition(int value, void* user) {
    static_cast<Calls*>(user)->log.push_back("position " + std::to_string(value));
    return 0;
}
int onIndexPassed(void* user) {
    static_cast<Calls*>(user)->log.push_back("passed");
    return 0;
}
int onSetting(int code, int value, void* user) {
    static_cast<Calls*>(user)->log.push_back("setting " + std::to_string(code) + " " + std::to_string(value));
    return 0;
}
int onNotify(void* user) {
    static_cast<Calls*>(user)->log.push_back("notify");
    return 0;
}
// The five outputs get different values, 1 to 5, so that the check in the test below notices if
// two of them are swapped on the way back to the slots.
int onVoice(int voice, int16_t* v1, int16_t* v2, int16_t* v3, int16_t* v4, int16_t* v5, void* user) {
    static_cast<Calls*>(user)->log.push_back("voice " + std::to_string(voice));
    *v1 = 1, *v2 = 2, *v3 = 3, *v4 = 4, *v5 = 5;
    return 0;
}

TEST_F(Engine, HostCallbackExternalsReachTheirPairs) {
    initialize();
    Calls calls;
    TypedSlot code{}, value{}, voice{};
    code.value.i16 = 7;
    value.value.i16 = -3;
    voice.value.i16 = 2;
    TypedSlot v[5] = {};
    // Unset pairs are skipped.
    EXPECT_EQ(hostReportPosition(pi(), &value), 0);
    EXPECT_EQ(hostReportIndex(pi()), 0);
    EXPECT_EQ(hostReportSetting(pi(), &code, &value), 0);
    EXPECT_EQ(hostNotify(pi()), 0);
    EXPECT_EQ(hostQueryVoice(pi(), &voice, &v[0], &v[1], &v[2], &v[3], &v[4]), 0);
    EXPECT_TRUE(calls.log.empty());
    EXPECT_EQ(v[0].value.i16, 0);

    e->setPositionCallback(onPosition, &calls);
    e->setIndexPassedCallback(onIndexPassed, &calls);
    e->setSettingCallback(onSetting, &calls);
    e->setNotifyCallback(onNotify, &calls);
    e->setVoiceQueryCallback(onVoice, &calls);
    // This pair gets the same function as the notify pair. The log below must still hold a single
    // "notify", which shows that none of the five externals calls the reserved pair.
    e->setReservedCallback(onNotify, &calls);
    hostReportPosition(pi(), &value);
    hostReportIndex(pi());
    hostReportSetting(pi(), &code, &value);
    hostNotify(pi());
    hostQueryVoice(pi(), &voice, &v[0], &v[1], &v[2], &v[3], &v[4]);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"position -3", "passed", "setting 7 -3", "notify", "voice 2"}));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i].value.i16, i + 1);

    // The program reports its position and notifies once per line.
    calls.log.clear();
    ASSERT_EQ(e->addText("ka\nkik\n"), 0);
    // The position counts symbols across lines and leaves out the new lines: 2 after "ka", then 2
    // + 3 = 5 after "kik".
    EXPECT_EQ(calls.log, (std::vector<std::string>{"position 2", "notify", "position 5", "notify"}));
}

TEST_F(Engine, CallbackSettersAreIgnoredWhileFailed) {
    initialize();
    // The second initialize fails on purpose, to set the failed flag with an otherwise working
    // engine. The setters return nothing, so the test has to look into the state to see that they
    // were ignored.
    EXPECT_EQ(e->initialize(), 1);  // failed
    Calls calls;
    e->setPositionCallback(onPosition, &calls);
    e->setIndexCallback(CaptureHost::onIndex, &host);
    e->setPhoneCallback(CaptureHost::onPhone, &host);
    e->setTimingCallback(CaptureHost::onTiming, &host);
    e->enablePhoneEvents(1);
    EXPECT_EQ(state()->position.fn, nullptr);
    EXPECT_EQ(pi()->audio->out.index, nullptr);
    EXPECT_EQ(pi()->audio->out.phone, nullptr);
    EXPECT_EQ(pi()->audio->out.timing, nullptr);
    EXPECT_EQ(state()->phoneEvents, 0);
    // Direct operations do not look at the flags.
    UserDictionary* d = e->dictNew();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(e->dictSetActive(d), 0);
    EXPECT_EQ(e->dictGetActive(), d);
    // Deleting the active dictionary also clears the active pointer, so the engine does not go on
    // using freed memory.
    EXPECT_EQ(e->dictDelete(d), 0);
    EXPECT_EQ(e->dictGetActive(), nullptr);
    EXPECT_EQ(e->reserved15(0), 1);
    e->stop(0);
    EXPECT_EQ(e->reserved15(0), 0);
}

// --- Host-side externals -----------------------------------------------------------------

TEST_F(Engine, EngineFilesAndInterestStreams) {
    initialize();
    EXPECT_EQ(state()->filesOpened, 1);
    EXPECT_NE(state()->textPair, nullptr);
    EXPECT_NE(state()->errorPair, nullptr);
    EXPECT_NE(state()->concatPair, nullptr);
    EXPECT_EQ(lfIsAttached(pi(), lfFind(pi(), "cmdout"), "Tonquell output", 0, 0), 1);
    EXPECT_EQ(lfIsAttached(pi(), lfFind(pi(), "pgmout"), "Tonquell program output", 0, 0), 1);
    EXPECT_EQ(lfIsAttached(pi(), lfFind(pi(), "wordsin"), "ULQinput", 1, 0), 1);
    EXPECT_EQ(lfIsAttached(pi(), lfFind(pi(), "sprout"), "ULQoutput", 0, 0), 1);
    EXPECT_EQ(lfIsAttached(pi(), lfFind(pi(), "errorout"), "ULQoutput", 0, 0), 1);
    EXPECT_EQ(lfIsAttached(pi(), lfFind(pi(), "consprout"), "Concatenative ULQ Output", 0, 0), 1);
    InterpState* interp = pi()->interp;
    EXPECT_EQ(interp->consistencyChecks, 0);
    EXPECT_EQ(interp->interestMode, 1);
    EXPECT_EQ(interp->interestFlags[engprog::kCharCount], 1);
    EXPECT_EQ(interp->interestFlags[engprog::kInp], 1);
    EXPECT_EQ(interp->interestFlags[engprog::kPhone], 0);

    // A later call repeats only the last step, which fails on a structure
    // that is no longer pristine.
    TextBufferPair* pair = state()->textPair;
    // The pair pointer must be the same afterwards. Building new pairs on a repeated call would
    // lose the old ones along with any text in them.
    EXPECT_EQ(openEngineFiles(pi()), 0);
    EXPECT_EQ(state()->textPair, pair);
    interp->pristine = 0;
    EXPECT_EQ(openEngineFiles(pi()), 1);
}

TEST_F(Engine, EngineFilesFailWhenANameIsMissing) {
    // plxStart is called directly because initialize would also open the engine files. This way
    // the logical names exist but are not attached yet, and one can be removed first.
    ASSERT_EQ(plxStart(pi(), 0, nullptr), 1);
    lfUndefine(pi(), lfFind(pi(), "sprout"));
    EXPECT_EQ(openEngineFiles(pi()), 1);
    EXPECT_EQ(state()->filesOpened, 1);
    // The names attached before the missing one stay attached, so a failure is not rolled back.
    // freeTextBuffers must then cope with a partly opened set, and it leaves all three pair
    // pointers null.
    EXPECT_EQ(lfIsAttached(pi(), lfFind(pi(), "wordsin"), "ULQinput", 1, 0), 1);
    EXPECT_EQ(freeTextBuffers(pi()), 0);
    EXPECT_EQ(state()->textPair, nullptr);
    EXPECT_EQ(state()->errorPair, nullptr);
    EXPECT_EQ(state()->concatPair, nullptr);
    EXPECT_EQ(noOpHook(pi()), 0);
}

TEST_F(Engine, ActiveStreamsReplaceTheInterestSet) {
    initialize();
    // The interest set is kept twice: as one flag per stream and as a list of stream numbers
    // closed by PLX_LIST_END. Both have to change together, so the test checks them side by side.
    auto* interest = static_cast<PlxInterest*>(pi()->control->interestList);
    ASSERT_NE(interest, nullptr);
    TypedSlot count{}, s1{}, s2{}, s3{}, s4{};
    count.value.i16 = 4;
    s1.tag = PLX_TAG_SHORT;
    s1.value.i16 = engprog::kPhone;
    s2.value.i16 = 77;               // outside the schema: skipped
    s3.value.i16 = engprog::kPhone;  // already listed
    s4.value.i16 = engprog::kMs;
    EXPECT_EQ(setActiveStreams(pi(), &count, &s1, &s2, &s3, &s4), 0);
    const uint8_t* flags = pi()->interp->interestFlags;
    // The streams that initialize had switched on are off again, so the call replaces the set and
    // does not add to it. Of the four operands two remain, since the unknown stream and the
    // repeated one take no place in the list.
    EXPECT_EQ(std::vector<uint8_t>(flags, flags + 4), (std::vector<uint8_t>{0, 0, 1, 1}));
    EXPECT_EQ(interest->list[0], engprog::kPhone);
    EXPECT_EQ(interest->list[1], engprog::kMs);
    EXPECT_EQ(interest->list[2], PLX_LIST_END);

    // A null operand ends the list before the count.
    count.value.i16 = 3;
    // The count says 3, but just one operand stands before the null, so reading has to end there.
    // The new end mark moves up to the second place and cuts off the longer list from the call
    // before.
    EXPECT_EQ(setActiveStreams(pi(), &count, &s4, static_cast<TypedSlot*>(nullptr)), 0);
    EXPECT_EQ(std::vector<uint8_t>(flags, flags + 4), (std::vector<uint8_t>{0, 0, 0, 1}));
    EXPECT_EQ(interest->list[0], engprog::kMs);
    EXPECT_EQ(interest->list[1], PLX_LIST_END);
}

}  // namespace
