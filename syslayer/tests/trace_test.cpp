// The trace sink: line format, levels and the layer's own trace texts.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel.h"
#include "syslayer/ralsem.h"
#include "syslayer/raltask.h"
#include "syslayer/raltrace.h"

namespace {

// Checks trace output by exact text: a sink copies each line, its kind and its user pointer into a
// Captured, and tests compare the copies with expected strings. The fixture fixes the tick at
// 0x1F, so a line starts with `1f `, and tests raise the RAL module's level before they call the
// layer. Sink, levels and tick are global and outlive a test, so they must be put back before the
// next one runs.
struct Captured {
    std::mutex lock;
    std::vector<std::string> lines;
    std::vector<int> kinds;
    std::vector<void*> users;
};

void captureSink(int kind, const char* text, void* user) {
    Captured* c = static_cast<Captured*>(user);
    std::lock_guard<std::mutex> guard(c->lock);
    c->lines.emplace_back(text);
    c->kinds.push_back(kind);
    c->users.push_back(user);
}

// Installs a capturing sink with the tick fixed; restores silence after.
class syslayerTrace : public ::testing::Test {
protected:
    void SetUp() override {
        pkTestFixTick(true, 0x1F);
        ralTraceSetSink(captureSink, &captured);
    }
    void TearDown() override {
        // The sink goes first: it holds the address of `captured`, which is destroyed with the
        // fixture soon after this.
        ralTraceSetSink(nullptr, nullptr);
        ralTraceSetLevel(RAL_TRACE_RAL, 0);
        pkTestFixTick(false, 0);
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> guard(captured.lock);
        return captured.lines;
    }
    // The task list's lock is a critical section, so task calls also trace
    // its semaphore calls; these drops them.
    std::vector<std::string> linesWithoutLock() {
        std::vector<std::string> kept;
        // Matches on the call name alone, so entry, parameter and exit lines of binary semaphores
        // are dropped together.
        for (const std::string& line : lines())
            if (line.find("ralBinarySemaphore") == std::string::npos) kept.push_back(line);
        return kept;
    }
    Captured captured;
};

TEST_F(syslayerTrace, LineIsTickBlankMessageWithLastCharBlank) {
    EXPECT_EQ(ralTrace(0, "abc\n"), 0);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0], "1f abc ");
    EXPECT_EQ(captured.kinds[0], 0);
    EXPECT_EQ(captured.users[0], &captured);
}

// The last character of the finished line is overwritten whatever it is: `abc` without a newline
// loses its c, `x\n\n` keeps its first newline, and for an empty message the blank after the tick
// is overwritten by a blank. The tick has no leading zeros.
TEST_F(syslayerTrace, FormatsAndCutsMessages) {
    struct Case {
        uint32_t tick;
        std::string message;
        std::string line;
    };
    const Case cases[] = {
        {0x1F, "", "1f "},
        {0x1F, "abc", "1f ab "},
        {0x1F, "x\n\n", "1f x\n "},
        {0, "z\n", "0 z "},
        {0xFFFFFFFF, "wrap\n", "ffffffff wrap "},
        {0xABCDEF, "hex\n", "abcdef hex "},
    };
    for (const Case& c : cases) {
        pkTestFixTick(true, c.tick);
        // Only the lines are cleared; kinds and users keep growing, so their indexes stop matching
        // the lines.
        captured.lines.clear();
        EXPECT_EQ(ralTrace(7, "%s", c.message.c_str()), 0);
        ASSERT_EQ(lines().size(), 1u);
        EXPECT_EQ(lines()[0], c.line);
    }
    captured.lines.clear();
    pkTestFixTick(true, 0x1F);
    EXPECT_EQ(ralTrace(7, "%d-%x-%s\n", -5, 255u, "s"), 0);
    EXPECT_EQ(lines().at(0), "1f -5-ff-s ");
}

// The longest line is 511 characters. With the widest tick, 8 digits and a blank take 9, so 501 of
// the 2000 q's fit at positions 9 to 509 and the closing blank stands at 510. The cut is no
// failure: the call still returns 0.
TEST_F(syslayerTrace, OverlongMessageIsCutInsideTheBuffer) {
    pkTestFixTick(true, 0xFFFFFFFF);
    const std::string longText(2000, 'q');
    EXPECT_EQ(ralTrace(7, "%s\n", longText.c_str()), 0);
    ASSERT_EQ(lines().size(), 1u);
    const std::string line = lines()[0];
    ASSERT_EQ(line.size(), 511u);
    EXPECT_EQ(line.substr(0, 9), "ffffffff ");
    EXPECT_EQ(line.back(), ' ');
    EXPECT_EQ(line.find_first_not_of('q', 9), line.size() - 1);
}

TEST_F(syslayerTrace, FormatFailureReturns6WithoutCallingTheSink) {
    // A wide character the C locale cannot convert makes the format fail.
    const wchar_t wide[] = {0x4E2D, 0};
    EXPECT_EQ(ralTrace(7, "%ls\n", wide), 6);
    EXPECT_TRUE(lines().empty());
}

TEST_F(syslayerTrace, NoSinkNoLine) {
    ralTraceSetSink(nullptr, nullptr);
    EXPECT_EQ(ralTrace(7, "abc\n"), 0);
    EXPECT_TRUE(lines().empty());
}

// Runs without the fixture, so it has to put the levels back to 0 itself. The loop goes from -1 to
// RAL_TRACE_MODULES because numbers just outside the modules must read as 0 too.
TEST(syslayerTraceLevels, StartAtZeroAndAreKeptPerModule) {
    for (int module = -1; module <= RAL_TRACE_MODULES; ++module) EXPECT_EQ(ralTraceLevel(module), 0) << module;
    ralTraceSetLevel(RAL_TRACE_EDU, 3);
    ralTraceSetLevel(RAL_TRACE_RAL, 5);
    ralTraceSetLevel(RAL_TRACE_MODULES, 9);
    ralTraceSetLevel(-1, 9);
    EXPECT_EQ(ralTraceLevel(RAL_TRACE_EDU), 3);
    EXPECT_EQ(ralTraceLevel(RAL_TRACE_RAL), 5);
    EXPECT_EQ(ralTraceLevel(0), 0);
    EXPECT_EQ(ralTraceLevel(RAL_TRACE_MODULES), 0);
    EXPECT_EQ(ralTraceLevel(-1), 0);
    ralTraceSetLevel(RAL_TRACE_EDU, 0);
    ralTraceSetLevel(RAL_TRACE_RAL, 0);
}

TEST_F(syslayerTrace, LayerIsSilentAtLevelZero) {
    RalParms p;
    // An initial value of 2 is refused with 10021, which traces an error from level 2 on, so the
    // silence here covers a failing call as well.
    p.word3 = 2;
    (void)ralBinarySemaphoreCreate(&p);  // refused or not, nothing may be traced
    RalMemorySetParms m;
    ralMemorySet(&m);
    EXPECT_TRUE(lines().empty());
}

// Makes one refused call at four levels. Level 1 shows nothing, 2 adds the error line, 3 adds
// entry and exit, and 5 adds the parameters between entry and error.
TEST_F(syslayerTrace, LayerTextsFollowTheLevel) {
    struct Case {
        int level;
        intptr_t initial;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {1, 2, {}},
        {2, 2, {"1f ralBinarySemaphoreCreate() exited with error RC=10021   "}},
        {3,
         2,
         {"1f ralBinarySemaphoreCreate() entered   ", "1f ralBinarySemaphoreCreate() exited with error RC=10021   ",
          "1f ralBinarySemaphoreCreate() exited with:\n\n  RC=10021\n  created semaphore ID=0   "}},
        {5,
         2,
         {"1f ralBinarySemaphoreCreate() entered   ",
          "1f ralBinarySemaphoreCreate() parms:\n\n  initial semaphore value=2   ",
          "1f ralBinarySemaphoreCreate() exited with error RC=10021   ",
          "1f ralBinarySemaphoreCreate() exited with:\n\n  RC=10021\n  created semaphore ID=0   "}},
    };
    for (const Case& c : cases) {
        captured.lines.clear();
        ralTraceSetLevel(RAL_TRACE_RAL, c.level);
        RalParms p;
        p.word3 = static_cast<uintptr_t>(c.initial);
        (void)ralBinarySemaphoreCreate(&p);  // the trace shows the outcome
        EXPECT_EQ(lines(), c.expected) << "level " << c.level;
    }
}

// Follows a binary semaphore and a mutex through their calls and compares the whole trace. A
// refused signal writes two lines, the error and then the exit, while the wait results 10041 and
// 10042 write only the exit line, so they are not traced as errors.
TEST_F(syslayerTrace, SemaphoreAndMutexCallTexts) {
    ralTraceSetLevel(RAL_TRACE_RAL, 5);
    RalParms p;
    p.word3 = 0;
    ASSERT_EQ(ralBinarySemaphoreCreate(&p), 0);
    // Binary creation returns the handle in word4, mutex creation below in word3; the later calls
    // take it in word3 in both cases.
    const int h = static_cast<int>(p.word4);
    const std::string id = std::to_string(h);
    captured.lines.clear();

    p = RalParms{};
    p.word3 = static_cast<uintptr_t>(h);
    // The semaphore was created with 0 and the wait is 0 ms, so the test gives up with 10042. The
    // first signal then raises it, and the second finds it raised and gets 10005.
    p.word4 = 0;
    EXPECT_EQ(ralBinarySemaphoreTest(&p), 10042);
    p = RalParms{};
    p.word3 = static_cast<uintptr_t>(h);
    EXPECT_EQ(ralBinarySemaphoreSignal(&p), 0);
    EXPECT_EQ(ralBinarySemaphoreSignal(&p), 10005);
    EXPECT_EQ(ralBinarySemaphoreDelete(&p), 0);
    const std::vector<std::string> binary = {
        "1f ralBinarySemaphoreTest() entered   ",
        "1f ralBinarySemaphoreTest() parms:\n\n  semaphore ID=" + id + "\n  wait millisecs=0   ",
        "1f ralBinarySemaphoreTest() exited with RC=10042   ",
        "1f ralBinarySemaphoreSignal() entered   ",
        "1f ralBinarySemaphoreSignal() parms:\n\n  semaphore ID=" + id + "   ",
        "1f ralBinarySemaphoreSignal() exited with RC=0   ",
        "1f ralBinarySemaphoreSignal() entered   ",
        "1f ralBinarySemaphoreSignal() parms:\n\n  semaphore ID=" + id + "   ",
        "1f ralBinarySemaphoreSignal() exited with error RC=10005   ",
        "1f ralBinarySemaphoreSignal() exited with RC=10005   ",
        "1f ralBinarySemaphoreDelete() entered   ",
        "1f ralBinarySemaphoreDelete() parms:\n\n  semaphore ID=" + id + "   ",
        "1f ralBinarySemaphoreDelete() exited with RC=0   ",
    };
    EXPECT_EQ(lines(), binary);

    captured.lines.clear();
    p = RalParms{};
    ASSERT_EQ(ralMutexSemaphoreCreate(&p), 0);
    const std::string mid = std::to_string(p.word3);
    const uintptr_t mh = p.word3;
    p = RalParms{};
    p.word3 = mh;
    // The mutex starts free, so even a wait of -1 returns with 10041. One signal gives it back;
    // the second has nothing to release and gets 10050.
    p.word4 = -1;
    EXPECT_EQ(ralMutexSemaphoreTest(&p), 10041);
    EXPECT_EQ(ralMutexSemaphoreSignal(&p), 0);
    EXPECT_EQ(ralMutexSemaphoreSignal(&p), 10050);
    EXPECT_EQ(ralMutexSemaphoreDelete(&p), 0);
    const std::vector<std::string> mutex = {
        "1f ralMutexSemaphoreCreate() entered   ",
        "1f ralMutexSemaphoreCreate() exited with:\n\n  RC=0\n  created semaphore ID=" + mid + "   ",
        "1f ralMutexSemaphoreTest() entered   ",
        "1f ralMutexSemaphoreTest() parms:\n\n  semaphore ID=" + mid + "  wait millisecs=-1   ",
        "1f ralMutexSemaphoreTest() exited with RC=10041   ",
        "1f ralMutexSemaphoreSignal() entered   ",
        "1f ralMutexSemaphoreSignal() parms:\n\n  semaphore ID=" + mid + "   ",
        "1f ralMutexSemaphoreSignal() exited with RC=0   ",
        "1f ralMutexSemaphoreSignal() entered   ",
        "1f ralMutexSemaphoreSignal() parms:\n\n  semaphore ID=" + mid + "   ",
        "1f ralMutexSemaphoreSignal() exited with error RC=10050   ",
        "1f ralMutexSemaphoreSignal() exited with RC=10050   ",
        "1f ralMutexSemaphoreDelete() entered   ",
        "1f ralMutexSemaphoreDelete() parms:\n\n  semaphore ID=" + mid + "   ",
        "1f ralMutexSemaphoreDelete() exited with RC=0   ",
    };
    EXPECT_EQ(lines(), mutex);

    // The initial-owner form traces only its entry.
    captured.lines.clear();
    RalHandle owned = 0;
    p = RalParms{};
    p.word3 = reinterpret_cast<uintptr_t>(&owned);
    p.word4 = 0;
    ASSERT_EQ(ralRecMutexSemaphoreCreate(&p), 0);
    EXPECT_EQ(lines(), std::vector<std::string>{"1f ralMutexSemaphoreCreate() entered   "});
    p = RalParms{};
    p.word3 = owned;
    EXPECT_EQ(ralMutexSemaphoreDelete(&p), 0);
}

// The initial value 2 is refused by the binary semaphore inside, which traces first; the
// constructor then adds its own line with the same code.
TEST_F(syslayerTrace, CriticalSectionCreationFailureIsTracedAboveLevel1) {
    ralTraceSetLevel(RAL_TRACE_RAL, 2);
    ral::RalCriticalSection broken(2);
    const std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "1f ralBinarySemaphoreCreate() exited with error RC=10021   ");
    EXPECT_EQ(got[1], "1f Ral Critical Section creation failed 10021 ");
}

TEST_F(syslayerTrace, TaskCallTexts) {
    ralTraceSetLevel(RAL_TRACE_RAL, 5);
    RalTaskDelayParms d;
    d.milliseconds = 0;
    ralTaskDelay(&d);
    RalTaskPriorityParms pr;
    // The text prints the ID as a signed number: 0xFFFFFFF0 is 2^32 - 16 and shows as -16.
    pr.taskId = 0xFFFFFFF0u;
    pr.priorityLevel = 8;
    ralTaskPrioritySet(&pr);
    unsigned char block[4] = {};
    RalMemorySetParms m;
    m.address = block;
    m.fillByte = 7;
    m.size = 4;
    ralMemorySet(&m);
    RalMemorySetParms none;
    none.size = 3;
    ralMemorySet(&none);
    char addr[32];
    // The trace shows just the low 32 bits of the address, so the expected text is cut in the same
    // way.
    std::snprintf(addr, sizeof addr, "%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(block)));
    const std::vector<std::string> expected = {
        "1f ralTaskDelay() entered   ",
        "1f ralTaskDelay() parms:\n\n  wait millisecs=0   ",
        "1f ralTaskDelay() exited with RC=0   ",
        "1f ralTaskPrioritySet() entered   ",
        "1f ralTaskPrioritySet() parms:\n\n  task/thread ID=-16\n  priority level=8   ",
        "1f ralTaskPrioritySet() exited with error RC=10049   ",
        "1f ralTaskPrioritySet() exited with RC=10049   ",
        "1f ralMemorySet() entered ",
        std::string("1f ralMemorySet() parms:\n\n  allocated memory block address=") + addr +
            "\n  fill char=7\n  fill size=4 ",
        std::string("1f ralMemorySet() exited with RC=") + addr + " ",
        "1f ralMemorySet() entered ",
        "1f ralMemorySet() parms:\n\n  allocated memory block address=0\n  fill char=0\n  fill size=3 ",
        "1f ralMemorySet() exited with error RC=0  slRALRC=10021 ",
    };
    EXPECT_EQ(linesWithoutLock(), expected);
}

TEST_F(syslayerTrace, TaskCreateTexts) {
    ralTraceSetLevel(RAL_TRACE_RAL, 5);
    RalTaskCreateParms t;
    t.entry = nullptr;
    t.priorityLevel = 6;
    t.stackSize = 4096;
    ralTaskCreate(&t);
    const std::vector<std::string> expected = {
        "1f ralTaskCreate() entered   ",
        "1f ralTaskCreate() parms:\n\n  function address to get control=0\n  argument address               =0\n"
        "  priority level                 =6\n  stack size                     =4096   ",
        "1f ralTaskCreate() exited with error RC=10023   ",
        "1f ralTaskCreate() exited with RC=10023  created task/thread ID=0   ",
    };
    EXPECT_EQ(linesWithoutLock(), expected);
    // The purge before the checks entered and left the list lock.
    const std::vector<std::string> all = lines();
    // The six extra lines are one wait and one signal of the lock, with entry, parameters and exit
    // each. They sit at 2 to 7, after the entry and parameters of ralTaskCreate and before its
    // error, so the lock is already free when the error is traced.
    ASSERT_EQ(all.size(), expected.size() + 6);
    EXPECT_EQ(all[2], "1f ralBinarySemaphoreTest() entered   ");
    EXPECT_NE(all[3].find("wait millisecs=-1"), std::string::npos);
    EXPECT_EQ(all[4], "1f ralBinarySemaphoreTest() exited with RC=10041   ");
    EXPECT_EQ(all[7], "1f ralBinarySemaphoreSignal() exited with RC=0   ");
}

TEST_F(syslayerTrace, ConcurrentLinesNeverMix) {
    constexpr int threads = 4;
    constexpr int perThread = 300;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            // Each thread writes its own letter at its own length, 40, 90, 140 or 190, so a piece
            // of another thread's line would show in the comparison. All stay well under the 511
            // limit.
            const std::string body(40 + t * 50, static_cast<char>('a' + t));
            for (int i = 0; i < perThread; ++i) ralTrace(7, "%d %s %d\n", t, body.c_str(), i);
        });
    }
    for (std::thread& w : workers) w.join();
    const std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), static_cast<size_t>(threads * perThread));
    std::vector<int> next(threads, 0);
    for (const std::string& line : got) {
        // `1f ` takes three characters, so position 3 is the thread number; this holds while there
        // are at most ten threads.
        const int t = line[3] - '0';
        ASSERT_GE(t, 0);
        ASSERT_LT(t, threads);
        const std::string body(40 + t * 50, static_cast<char>('a' + t));
        // Threads may interleave, but the lines of one thread must come in the order it wrote
        // them, counting up from 0 without a gap.
        EXPECT_EQ(line, "1f " + std::to_string(t) + " " + body + " " + std::to_string(next[t]) + " ");
        ++next[t];
    }
}

}  // namespace
