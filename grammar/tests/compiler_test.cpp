/*
 * Drives the grammar compiler facade from outside and checks the result codes and the state it
 * leaves behind. Sources go in through addSource, images, vocabularies and records come out
 * through the other calls, and a failing call's result can be stored so that later calls are
 * refused until init or setXmlAdapter resets the compiler. Where a test has to steer the parser or
 * force a result, it reaches through implementation() or swaps in an implementation of its own.
 * String mode, some options, the out-of-memory flag and the log tables belong to the process and
 * not to one compiler, so tests that change them must not let the change leak into the next one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "grammar/src/compiler/compiler.h"
#include "grammar/src/compiler/compilerimp.h"
#include "grammar/src/support/compilerreport.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/warith.h"
#include "grammar/src/vocabulary/poolcloudlabeler.h"
#include "grammar/tests/support/compilertestenv.h"
#include "grammar/tests/support/logtables.h"
#include "syslayer/byteorder.h"

namespace grammar {

// Test double of the pool cloud: the fake cloud pointer names a labeler
// block held by the test.
namespace {
// The vectors own the blocks, so a pointer handed out below stays valid until the entry for that
// cloud is assigned again.
std::map<const PoolCloud*, std::vector<uint8_t>> gLabelers;
}  // namespace

// A cloud that was not registered yields null and a size of zero, which is how a cloud without a
// labeler looks to the compiler. The log table test relies on this with fakeCloud(3).
const void* poolCloudLabelerBlock(const PoolCloud* cloud, size_t* bytes) {
    auto it = gLabelers.find(cloud);
    if (it == gLabelers.end()) {
        *bytes = 0;
        return nullptr;
    }
    *bytes = it->second.size();
    return it->second.data();
}

namespace {

// Gives distinct non-null addresses, for example 0x1010 for 1 and 0x1020 for 2. Nothing lives
// there: the value serves as a map key and must not be dereferenced.
PoolCloud* fakeCloud(int n) { return reinterpret_cast<PoolCloud*>(uintptr_t(0x1000 + 16 * n)); }

const char kWords[] = "alpha beta";
// Leaves out the terminating zero, so the length passed on is 10 and not 11.
constexpr uint32_t kWordsLength = sizeof kWords - 1;

class Facade : public ::testing::Test {
protected:
    // Runs before each test of the fixture, because process-wide compiler state outlives the
    // compiler objects of the test before.
    void SetUp() override { compilerTestReset(); }
    // A valid source that the compiler core handles on its own.
    static int addExtern(KruCompiler& c, int id = 5, const char* name = "ext") {
        return c.addSource(SRC_EXTERN, id, name, kWords, kWordsLength, nullptr);
    }
};

TEST_F(Facade, OptionDefaultsBoundariesAndSideEffects) {
    // The first argument sets the string mode, the third is handed back by facadeValue, and a
    // fourth of 1 leaves the compiler without an implementation.
    KruCompiler c(0, 0, 0, 0);
    // The position in the array is the option number. Options 8, 13, 14, 19 and 20 really hold -1,
    // so for them the return value alone does not tell a stored value from a refusal.
    const int expected[COMPILER_OPTION_COUNT] = {0, 1, 1, 2, 3, 0, 0, 0, -1, 1, 0, 0, 0, -1, -1, 0, 0, 0, 1, -1, -1};
    for (int k = 0; k < COMPILER_OPTION_COUNT; ++k) EXPECT_EQ(c.setOption(k, -1), expected[k]) << k;  // -1 only reads
    EXPECT_EQ(Compiler(0, 0, 0, 0).setOption(9, -1), 0);  // the generic default

    // Option 19 takes 0 to 100000. A value outside that range returns -1 and changes nothing,
    // while an accepted one returns the value it replaces, so storing 0 after 100000 answers
    // 100000.
    EXPECT_EQ(c.setOption(19, 100001), -1);
    EXPECT_EQ(c.setOption(19, -1), -1);  // unchanged
    EXPECT_EQ(c.setOption(19, -2), -1);
    EXPECT_EQ(c.setOption(19, 100000), -1);  // the old value
    EXPECT_EQ(c.setOption(19, 0), 100000);
    // Option numbers run from 0 to 20, so both neighbours of that range are refused.
    EXPECT_EQ(c.setOption(21, 5), -1);
    EXPECT_EQ(c.setOption(-1, 5), -1);
    EXPECT_EQ(c.setOption(9, 0), 1);
    EXPECT_EQ(c.setOption(10, -1), 1);  // turned on by option 9 = 0
    EXPECT_EQ(c.setOption(6, 77), 0);
    EXPECT_EQ(c.setOption(6, -1), 77);

    // Options 7, 13 and 14 are shared by every compiler of the process.
    KruCompiler other(-1, 0, 0, 0);
    // The call returns the old shared value, -1, and the second compiler then reads the 4096 that
    // the first one stored.
    EXPECT_EQ(c.setOption(13, 4096), -1);
    EXPECT_EQ(other.setOption(13, -1), 4096);
    EXPECT_EQ(other.setOption(15, 3), 0);
    EXPECT_EQ(c.setOption(15, -1), 0);  // per implementation
    // Puts the shared option back by hand, since destroying the compilers would not undo it.
    compilerSetGlobalOption(13, -1);

    KruCompiler none(0, 0, 0, 1);
    // With no implementation there is nowhere to keep the value, so the answer is -1 even for a
    // valid option.
    EXPECT_EQ(none.setOption(2, 1), -1);
}

// setGenerationParams spreads its five values over options 0, 1, 2, 4 and 5, and -1 asks for the
// default. That default can depend on the mode: with e2t at -1, option 5 becomes 0 for mode 0 but
// 1 for modes 1 to 3. Modes 1 and 3 also put option 2 at 0, whereas mode 2 keeps the given 5 or 4.
TEST_F(Facade, GenerationParameters) {
    // The first five fields are the arguments in call order; the rest are the expected options and
    // the expansion flag.
    struct Case {
        int gm, dh, min, gran, e2t;
        int opt0, opt1, opt2, opt4, opt5;
        bool expansion;
    } cases[] = {
        {-1, -1, -1, -1, -1, 0, 1, 1, 3, 0, false}, {0, -1, -1, -1, -1, 0, 1, 1, 3, 0, false},
        {1, -1, -1, -1, -1, 1, 1, 0, 3, 1, false},  // a tree and so no minimisation
        {2, 0, 5, 7, 0, 2, 0, 5, 7, 0, false},      {2, -1, 4, -1, -1, 2, 1, 4, 3, 1, false},
        {3, -1, -1, -1, -1, 3, 1, 0, 3, 1, true},
    };
    for (const Case& k : cases) {
        // A new compiler for each row keeps the values of one mode from showing up as defaults of
        // the next.
        KruCompiler c(0, 0, 0, 0);
        c.setGenerationParams(k.gm, k.dh, k.min, k.gran, k.e2t);
        const int got[5] = {c.setOption(0, -1), c.setOption(1, -1), c.setOption(2, -1), c.setOption(4, -1),
                            c.setOption(5, -1)};
        const int want[5] = {k.opt0, k.opt1, k.opt2, k.opt4, k.opt5};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], want[i]) << "mode " << k.gm << " value " << i;
        // The expansion flag is read from the implementation, and among these rows mode 3 is the
        // one that sets it.
        EXPECT_EQ(c.implementation()->expansionFlag(), k.expansion) << k.gm;
    }
}

// Once a hard result is stored, the bracketed operations hand it back before doing any work. The
// test therefore expects the same code from calls that have quite different things wrong with
// them.
TEST_F(Facade, RefusingResultStaysUntilInit) {
    KruCompiler c(0, 0, 0, 0);
    EXPECT_EQ(c.addSource(SRC_BNF, 1, "g", "", 0, nullptr), CMP_EMPTY_GRAMMAR);
    // Refused without looking at the arguments.
    EXPECT_EQ(addExtern(c), CMP_EMPTY_GRAMMAR);
    // An unknown kind normally gives CMP_INVALID_PARAMETER, so receiving the stored code proves
    // that the stored result is checked first.
    EXPECT_EQ(c.addSource(12345, 1, nullptr, nullptr, 0, nullptr), CMP_EMPTY_GRAMMAR);
    void* buffer = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(c.generateImage(SRC_FSG_IMAGE, "ext", &buffer, &size), CMP_EMPTY_GRAMMAR);
    EXPECT_EQ(c.buildVocabulary("set", &buffer, &size), CMP_EMPTY_GRAMMAR);
    EXPECT_EQ(c.swapImage(SRC_VOCAB_SWAP, nullptr, 0), CMP_EMPTY_GRAMMAR);
    // None of the refused calls may leave a half-added source behind.
    EXPECT_TRUE(c.implementation()->sources().empty());
    // The operations outside the bracket still run.
    EXPECT_EQ(c.setOption(15, 3), 0);
    // getImage does its lookup in spite of the stored result, and its own outcome then replaces
    // that result, as lastError shows.
    EXPECT_EQ(c.getImage(SRC_FSG_IMAGE, "nothing", &buffer, &size), CMP_SOURCE_NOT_FOUND);
    EXPECT_EQ(c.lastError(nullptr, nullptr, nullptr), CMP_SOURCE_NOT_FOUND);

    EXPECT_EQ(c.init(nullptr, nullptr, -1, -1, -1, -1, -1), 0);
    EXPECT_EQ(addExtern(c), CMP_OK);
    EXPECT_EQ(c.implementation()->sources().size(), 1u);

    // setXmlAdapter resets as well.
    c.implementation()->storeResult(CMP_XML_NOT_VALID);
    EXPECT_EQ(addExtern(c, 6), CMP_XML_NOT_VALID);
    c.setXmlAdapter(nullptr);
    // One source had been added before, so an empty list means that the reset drops the sources
    // together with the stored result.
    EXPECT_TRUE(c.implementation()->sources().empty());
    EXPECT_EQ(addExtern(c, 6), CMP_OK);
}

// Stored results fall into two groups: the soft ones let the next operation run, the hard ones are
// returned in its place. The codes tried here put the border between -16 and -21.
TEST_F(Facade, SoftResultsDoNotRefuse) {
    for (int soft : {-1, -2, -7, -12, -16}) {
        KruCompiler c(0, 0, 0, 0);
        c.implementation()->storeResult(soft);
        EXPECT_EQ(addExtern(c), CMP_OK) << soft;
    }
    for (int hard : {-21, -50, -62, -63, -105}) {
        KruCompiler c(0, 0, 0, 0);
        c.implementation()->storeResult(hard);
        // The refusal carries the very code that was stored, not a general one.
        EXPECT_EQ(addExtern(c), hard) << hard;
    }
}

// The rows share one compiler and must run in this order: the duplicate rows depend on ext/5 and
// ext/6 having been accepted by earlier rows.
TEST_F(Facade, EarlyChecksOfAddSource) {
    KruCompiler c(0, 0, 0, 0);
    // A ready network needs an extra whose first word is 1. The same name under the tag 2 is
    // refused, and so is a missing extra.
    const CompilerSourceExtra network{1, "net"}, badTag{2, "net"};
    struct Case {
        int32_t kind, id;
        const char* name;
        const char* text;
        uint32_t length;
        const CompilerSourceExtra* extra;
        int expected;
    } cases[] = {
        {SRC_EXTERN, 5, "ext", kWords, kWordsLength, nullptr, CMP_OK},
        {SRC_EXTERN, 5, "ext", kWords, kWordsLength, nullptr, CMP_DUPLICATE_IDS},
        {SRC_EXTERN, -1, "ext", kWords, kWordsLength, nullptr, CMP_DUPLICATE_IDS},  // any id matches
        {SRC_EXTERN, 6, "ext", kWords, kWordsLength, nullptr, CMP_OK},
        {SRC_EXTERN, 6, "", kWords, kWordsLength, nullptr, CMP_DUPLICATE_IDS},  // same id, no name
        {SRC_EXTERN, 7, "", kWords, kWordsLength, nullptr, CMP_OK},
        {SRC_EXTERN, 8, "e8", nullptr, 4, nullptr, CMP_EMPTY_GRAMMAR},
        {SRC_EXTERN, 8, "e8", kWords, 0, nullptr, CMP_EMPTY_GRAMMAR},
        {SRC_EXTERN, 8, "e8", "", 1, nullptr, CMP_EMPTY_GRAMMAR},
        {SRC_READY_NETWORK, 8, "e8", "\0net", 4, nullptr, CMP_INVALID_PARAMETER},  // binary: not empty
        {SRC_READY_NETWORK, 9, "net", "n", 1, nullptr, CMP_INVALID_PARAMETER},
        {SRC_READY_NETWORK, 9, "net", "n", 1, &badTag, CMP_INVALID_PARAMETER},
        {SRC_READY_NETWORK, 9, "net", "n", 1, &network, CMP_OK},
        {SRC_FSG_IMAGE, 10, "fsg", "x", 1, &network, CMP_INVALID_PARAMETER},
        {SRC_FSG_WITH_POOLS, 10, "fsg", "x", 1, &network, CMP_INVALID_PARAMETER},
        {SRC_FSM_TEXT, 10, "fsm", "x", 1, &network, CMP_INVALID_PARAMETER},
        {SRC_VOCAB_SWAP, 11, "v", "x", 1, nullptr, CMP_INVALID_REQUEST},
        {SRC_VOCAB_REFUSED, 11, "v", "x", 1, nullptr, CMP_INVALID_REQUEST},
        {7, 11, "v", "x", 1, nullptr, CMP_INVALID_PARAMETER},
        {SRC_FSM_NETWORK, 12, "fsmnet", "x", 1, nullptr, CMP_OK},
        {SRC_CFGS, 13, "cfgs", "XXXXYYYY", 8, nullptr, CMP_BAD_SIGNATURE},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c.addSource(k.kind, k.id, k.name, k.text, k.length, k.extra), k.expected)
            << "kind " << k.kind << " id " << k.id;
        // A hard result would be returned for every following row, so it is wiped by hand.
        // setXmlAdapter would not do here, because it also drops the sources that later rows and
        // the final count need.
        if (k.expected <= CMP_REFUSING_LIMIT)
            c.implementation()->setPendingSource(nullptr), c.implementation()->storeResult(0);
    }
    // Sources: ext/5, ext/6, <anonymous_0>/7, net/9, fsmnet/12.
    const auto& sources = c.implementation()->sources();
    // Must stop the test on a mismatch, since the next lines index into the list.
    ASSERT_EQ(sources.size(), 5u);
    // A source added without a name receives a generated one.
    EXPECT_EQ(static_cast<const char*>(sources[2]->name.data()), std::string("<anonymous_0>"));
    // This compares pointers: the source refers to the caller's network data and holds no copy, so
    // the data has to stay alive as long as the source uses it.
    EXPECT_EQ(sources[3]->networkData, network.word1);
}

// An implementation whose parser can be steered: it waits for a stop, or
// reports missing includes.
class SteeredImp : public KruCompilerImp {
public:
    SteeredImp() : KruCompilerImp(0, 0) {}
    // Written by the thread that parses and read by the one that stops it, hence atomic. The two
    // plain fields below are changed between operations, while no second thread is running.
    std::atomic<bool> entered{false};
    int parseResult = CMP_OK;
    bool waitForStop = false;

protected:
    // Without waitForStop it returns the prepared result at once. With it, the call reports that
    // it has been entered and then spins until a stop request arrives, so someone must call stop()
    // or the test hangs.
    int parseSource(CompilerSource*) override {
        if (!waitForStop) return parseResult;
        // Must come before the loop: the stopping thread waits for this flag, and the loop waits
        // for that thread.
        entered.store(true);
        while (!stopRequested()) std::this_thread::yield();
        return CMP_STOPPED;
    }
};

// Asks the base for no implementation and then installs the steered one in its place, so the
// facade's usual code runs on top of a parser under the test's control.
class SteeredCompiler : public KruCompiler {
public:
    SteeredCompiler() : KruCompiler(0, 0, 0, 1) { imp_ = steered = new SteeredImp; }
    // The same object as imp_, kept under its own type so that tests can reach the steering
    // fields.
    SteeredImp* steered;
};

// An operation clears the stop request both when it begins and when it ends, so a stop that comes
// too early is lost.
TEST_F(Facade, StopOnlyActsWhileAnOperationRuns) {
    SteeredCompiler c;
    c.stop();  // before: cleared by the bracket
    c.steered->parseResult = CMP_OK;
    EXPECT_EQ(c.addSource(SRC_BNF, 1, "g", "<a> = b .", 9, nullptr), CMP_OK);
    EXPECT_FALSE(c.implementation()->stopRequested());

    c.steered->waitForStop = true;
    // The thread waits until the parser has been entered. A stop sent earlier would be cleared at
    // the start of addSource, and the parser would then wait forever.
    std::thread stopper([&] {
        while (!c.steered->entered.load()) std::this_thread::yield();
        c.stop();
    });
    EXPECT_EQ(c.addSource(SRC_BNF, 2, "h", "<a> = b .", 9, nullptr), CMP_STOPPED);
    // Joined before the assertions that follow, because a thread object destroyed while still
    // joinable ends the process.
    stopper.join();
    EXPECT_FALSE(c.implementation()->stopRequested());  // cleared at the end
    EXPECT_EQ(addExtern(c), CMP_STOPPED);               // stored and refusing
    c.steered->waitForStop = false;
    EXPECT_EQ(c.init(nullptr, nullptr, -1, -1, -1, -1, -1), 0);
    EXPECT_EQ(addExtern(c), CMP_OK);
}

TEST_F(Facade, PendingSourceRefusesAllButIncludedGrammars) {
    SteeredCompiler c;
    // With this result addSource keeps the grammar as the pending source instead of dropping it.
    c.steered->parseResult = CMP_MISSING_INCLUDES;
    EXPECT_EQ(c.addSource(SRC_JSGF, 1, "main", "grammar main;", 13, nullptr), CMP_MISSING_INCLUDES);
    ASSERT_NE(c.implementation()->pendingSource(), nullptr);
    EXPECT_EQ(addExtern(c), CMP_MISSING_INCLUDES);
    void* buffer = nullptr;
    uint32_t size = 0;
    // Here getImage is refused too, although a stored hard result alone does not hold it back.
    EXPECT_EQ(c.getImage(SRC_FSG_IMAGE, "main", &buffer, &size), CMP_MISSING_INCLUDES);
    EXPECT_EQ(c.writeSources(&buffer, &size), CMP_MISSING_INCLUDES);
    EXPECT_EQ(c.buildVocabulary("set", &buffer, &size), CMP_MISSING_INCLUDES);
    // The included grammar completes the pending one, whose parse now works.
    c.steered->parseResult = CMP_OK;
    // Two strings in a row, each with its own zero: first the name of the include, then the
    // grammar that asked for it. The zero after "main" is the one the literal adds.
    const char names[] = "lib\0main";
    const CompilerSourceExtra include{0, names};
    // Two things happen in this call: the include is stored as a source, and the pending grammar
    // is parsed again and released because that parse now succeeds.
    EXPECT_EQ(c.addSource(SRC_JSGF_INCLUDE, -1, "lib", "grammar lib;", 12, &include), CMP_OK);
    EXPECT_EQ(c.implementation()->pendingSource(), nullptr);
    // The include is the newest entry, so it stands behind the main grammar in the list.
    const CompilerSource* lib = c.implementation()->sources().back().get();
    EXPECT_EQ(std::string(static_cast<const char*>(lib->includeName.data())), "lib");
    EXPECT_EQ(std::string(static_cast<const char*>(lib->includeReferrer.data())), "main");
    EXPECT_STREQ(static_cast<const char*>(lib->text), "grammar lib;");  // an owned copy
    EXPECT_NE(lib->text, static_cast<const void*>("grammar lib;"));
    // A failing parse removes the grammar so that a corrected one can follow.
    c.steered->parseResult = CMP_SYNTAX_ERROR;
    EXPECT_EQ(c.addSource(SRC_JSGF, 2, "bad", "x", 1, nullptr), CMP_SYNTAX_ERROR);
    EXPECT_EQ(c.implementation()->findSource(2, SString::fromSbcs("bad"), -1, nullptr), nullptr);
}

// The out-of-memory flag is checked ahead of everything else and its code is returned without
// being stored. Recovery therefore means clearing the flag, not the stored result.
TEST_F(Facade, OutOfMemoryGivesFiftyAndStoresNothing) {
    KruCompiler c(0, 0, 0, 0);
    ASSERT_EQ(addExtern(c), CMP_OK);
    compilerSetOutOfMemory();
    EXPECT_EQ(addExtern(c, 9, "x"), CMP_OUT_OF_MEMORY);
    void* buffer = nullptr;
    uint32_t size = 0;
    // The name is unknown, yet the answer is not CMP_SOURCE_NOT_FOUND, so the lookup was not
    // reached.
    EXPECT_EQ(c.getImage(SRC_FSG_IMAGE, "none", &buffer, &size), CMP_OUT_OF_MEMORY);
    EXPECT_EQ(c.swapImage(SRC_VOCAB_SWAP, nullptr, 0), CMP_OUT_OF_MEMORY);
    EXPECT_EQ(c.lastError(nullptr, nullptr, nullptr), CMP_OK);  // nothing was stored
    c.setXmlAdapter(nullptr);
    EXPECT_FALSE(compilerOutOfMemory());
    // The same id and name were added at the top of the test. CMP_OK in place of CMP_DUPLICATE_IDS
    // shows that the reset dropped that source as well.
    EXPECT_EQ(addExtern(c), CMP_OK);
}

// init takes the log tables from the labeler block of the cloud. Without a complete set it fails,
// and the operations after it fail with the same code until an init with a usable cloud succeeds.
TEST_F(Facade, MissingLogTablesGiveSixtyTwoAndAreNeverRead) {
    gLabelers[fakeCloud(1)] = makeLabelerBlock(makeFormulaLogTables());
    // One M entry short, which is enough for the whole block to be turned down.
    gLabelers[fakeCloud(2)] = makeLabelerBlock(makeFormulaLogTables(), WARITH_M_SIZE - 1);
    KruCompiler c(0, 0, 0, 0);
    EXPECT_EQ(c.init(fakeCloud(2), "task", -1, -1, -1, -1, -1), CMP_NO_LOG_TABLES);
    EXPECT_FALSE(warithTablesPresent());
    c.setXmlAdapter(nullptr);  // the driver goes on regardless
    // setXmlAdapter clears a stored result, but the tables are still missing and the operation is
    // refused again.
    EXPECT_EQ(addExtern(c), CMP_NO_LOG_TABLES);
    void* buffer = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(c.generateImage(SRC_FSG_IMAGE, "ext", &buffer, &size), CMP_NO_LOG_TABLES);
    EXPECT_EQ(c.init(fakeCloud(3), nullptr, -1, -1, -1, -1, -1), CMP_NO_LOG_TABLES);  // no labeler
    // A good cloud repairs the same compiler; no new object is needed.
    EXPECT_EQ(c.init(fakeCloud(1), "task", -1, -1, -1, -1, -1), 0);
    EXPECT_TRUE(warithTablesPresent());
    EXPECT_EQ(static_cast<KruCompilerImp*>(c.implementation())->poolCloud(), fakeCloud(1));
    EXPECT_EQ(addExtern(c), CMP_OK);
    c.setXmlAdapter(nullptr);  // keeps the tables
    EXPECT_EQ(addExtern(c), CMP_OK);
}

// A facade without an implementation must survive every call made here. Those that return a result
// code answer CMP_OUT_OF_MEMORY, with init as the exception, and the calls without a result do
// nothing visible.
TEST_F(Facade, WithoutImplementation) {
    KruCompiler c(0, 0, 7, 1);
    void* p = nullptr;
    uint32_t n = 0;
    int32_t kind = 0, order = 0;
    EXPECT_EQ(addExtern(c), CMP_OUT_OF_MEMORY);
    // Returns 0 even so, which means that a successful init does not prove that an implementation
    // exists.
    EXPECT_EQ(c.init(nullptr, nullptr, -1, -1, -1, -1, -1), 0);
    EXPECT_EQ(c.getImage(SRC_FSG_IMAGE, "x", &p, &n), CMP_OUT_OF_MEMORY);
    EXPECT_EQ(c.writeSources(&p, &n), CMP_OUT_OF_MEMORY);
    EXPECT_EQ(c.lastError(nullptr, nullptr, nullptr), CMP_OUT_OF_MEMORY);
    EXPECT_EQ(c.swapImage(SRC_VOCAB_SWAP, nullptr, 0), CMP_OUT_OF_MEMORY);
    EXPECT_EQ(c.identifyImage("CFGS", 4, &kind, &order), CMP_OUT_OF_MEMORY);
    EXPECT_EQ(c.readImageDescriptor("CFGS", 4, SRC_CFGS, &p), CMP_OUT_OF_MEMORY);
    EXPECT_EQ(c.generateImage(SRC_FSG_IMAGE, "x", &p, &n), CMP_OUT_OF_MEMORY);
    EXPECT_EQ(c.buildVocabulary("s", &p, &n), CMP_OUT_OF_MEMORY);
    EXPECT_EQ(c.getSourceInfo(nullptr, &p), CMP_OUT_OF_MEMORY);
    c.stop();
    c.setXmlAdapter(nullptr);
    c.setGenerationParams(1, 1, 1, 1, 1);
    // The value is kept by the facade itself, so it can be read without an implementation.
    EXPECT_EQ(c.facadeValue(), 7);
}

// Constructing a compiler with 0 or 1 sets the string mode for the whole process, and -1 leaves it
// as it is.
TEST_F(Facade, InstanceNumbersAndStringMode) {
    KruCompiler a(1, 0, 0, 0);
    EXPECT_EQ(compilerStringMode(), 1);
    KruCompiler b(-1, 0, 0, 0);
    EXPECT_EQ(compilerStringMode(), 1);  // kept
    Compiler g(0, 0, 0, 0);
    EXPECT_EQ(compilerStringMode(), 0);
    // Both compiler classes draw from one counter. The test compares differences, because the
    // starting number depends on the compilers built earlier in the process.
    EXPECT_EQ(b.instanceNumber(), a.instanceNumber() + 1);
    EXPECT_EQ(g.instanceNumber(), a.instanceNumber() + 2);
}

TEST(CompilerErrorText, TableAndUnknownCodes) {
    EXPECT_EQ(compilerErrorTextCount(), 56);
    EXPECT_STREQ(compilerErrorText(0), "OK");
    EXPECT_STREQ(compilerErrorText(-63), "Compilation was stopped by a user request");
    EXPECT_STREQ(compilerErrorText(-41),
                 "Fast match tree cannot be created because grammar contains loop (right recursion or \"+\")");
    EXPECT_STREQ(compilerErrorText(-105), "Bad annotation");
    // These codes lie in gaps of the table or beyond its ends. The text is the bare prefix,
    // without the number.
    for (int code : {-5, 1, -8, -9, -17, -20, -35, -37, -46, -47, -51, -64, -100, -106})
        EXPECT_STREQ(compilerErrorText(code), "Invalid error code: ") << code;
}

// lastError adds details that depend on the stored code: a position for some errors, and for the
// soft codes -1, -2 and -7 a list of names in memory that the caller must free.
TEST_F(Facade, LastErrorPositionsAndLists) {
    KruCompiler c(0, 0, 0, 0);
    CompilerImp* imp = c.implementation();
    // Set once for all the codes below; whether it is reported depends on the code and not on when
    // it was set.
    imp->setErrorPosition(12, 34);
    int line = 0, column = 0;
    for (int code : {-21, -53, -54}) {
        imp->storeResult(code);
        EXPECT_EQ(c.lastError(&line, &column, nullptr), code);
        EXPECT_EQ(line, 12);
        EXPECT_EQ(column, 34);
    }
    // A code without a position overwrites both outputs with -1, so an old position cannot be
    // mistaken for a current one.
    imp->storeResult(-22);
    EXPECT_EQ(c.lastError(&line, &column, nullptr), -22);
    EXPECT_EQ(line, -1);
    EXPECT_EQ(column, -1);
    line = 99;
    imp->storeResult(-21);
    EXPECT_EQ(c.lastError(&line, nullptr, nullptr), -21);
    EXPECT_EQ(line, 99);  // no column: no position written

    // -1 with a null text allocates nothing.
    imp->storeResult(-1);
    // Makes the very first allocation fail, so a normal result from the next call proves that it
    // made none.
    grammarTestFailAllocations(0, true);
    EXPECT_EQ(c.lastError(nullptr, nullptr, nullptr), -1);
    grammarTestFailAllocations(-1);
    void* text = nullptr;
    grammarTestFailAllocations(0);
    // Asking for the text forces an allocation. When that fails the call reports it and leaves the
    // text null, so there is nothing to free.
    EXPECT_EQ(c.lastError(nullptr, nullptr, &text), CMP_OUT_OF_MEMORY);
    EXPECT_EQ(text, nullptr);

    auto baseforms = std::make_unique<StringSet>();
    baseforms->add("hello");
    baseforms->add("world");
    imp->setMissingBaseforms(std::move(baseforms));
    ASSERT_EQ(c.lastError(nullptr, nullptr, &text), -1);
    // 13 bytes are two strings of five letters with a zero each, 12 in all, and one more zero that
    // ends the list.
    EXPECT_EQ(std::memcmp(text, "hello\0world\0", 13), 0);
    std::free(text);

    auto includes = std::make_unique<StringSet>();
    // One entry packs four fields separated by the byte 1. lastError turns the separators into
    // zeros, so the caller reads four strings one after the other.
    includes->add("lib.gram\x01main\x01text/x\x01http://base/");
    imp->setMissingIncludes(std::move(includes));
    imp->storeResult(-7);
    ASSERT_EQ(c.lastError(nullptr, nullptr, &text), -7);
    const char expected[] = "lib.gram\0main\0text/x\0http://base/\0";
    // sizeof counts the literal's own zero as well, and that is the terminator of the list.
    EXPECT_EQ(std::memcmp(text, expected, sizeof expected), 0);
    std::free(text);

    imp->storeResult(-2);  // no externs list: just the end terminator
    ASSERT_EQ(c.lastError(nullptr, nullptr, &text), -2);
    EXPECT_EQ(static_cast<const char*>(text)[0], 0);
    std::free(text);
}

// Reads the word with the given index as little-endian, so word 3 is the four bytes from offset
// 12.
uint32_t wordAt(const void* block, int word) { return endian::read32le(static_cast<const uint8_t*>(block) + word * 4); }

// A source record starts with 60 bytes of words, followed by the strings. Words that stand for a
// string hold its byte offset from the start of the record, which is why the test adds them to the
// record's address.
TEST_F(Facade, SourceInfoRecord) {
    for (int mode : {0, 1}) {
        KruCompiler c(mode, 0, 0, 0);
        // Bytes per character; the sizes and offsets below scale with it.
        const size_t unit = mode == 1 ? 2 : 1;
        if (mode == 0) {
            ASSERT_EQ(c.addSource(SRC_EXTERN, 5, "ext", kWords, kWordsLength, nullptr), CMP_OK);
            ASSERT_EQ(c.addSource(SRC_FSM_NETWORK, 6, "net", "x", 1, nullptr), CMP_OK);
        } else {
            // Lengths are given in bytes in both modes, so three UTF-16 units make 6.
            ASSERT_EQ(c.addSource(SRC_EXTERN, 5, u"ext", u"a b", 6, nullptr), CMP_OK);
            ASSERT_EQ(c.addSource(SRC_FSM_NETWORK, 6, u"net", u"x", 2, nullptr), CMP_OK);
        }
        void* record = nullptr;
        const void* name = mode == 1 ? static_cast<const void*>(u"ext") : "ext";
        ASSERT_EQ(c.getSourceInfo(name, &record), CMP_OK);
        EXPECT_EQ(wordAt(record, 0), 60u);
        // The parts are the header, one shared empty string, the name with its zero, and a list
        // holding the name once more and then its end. That makes 70 bytes in mode 0 and 80 in
        // mode 1.
        const uint32_t total = 60 + unit + 4 * unit + 4 * unit + unit;
        EXPECT_EQ(wordAt(record, 1), total);
        EXPECT_EQ(wordAt(record, 2), uint32_t(SRC_EXTERN));
        EXPECT_EQ(wordAt(record, 3), 5u);
        EXPECT_EQ(wordAt(record, 8), 0u);
        EXPECT_EQ(wordAt(record, 12), 0u);
        const auto* bytes = static_cast<const uint8_t*>(record);
        EXPECT_EQ(std::memcmp(bytes + wordAt(record, 4), name, 4 * unit), 0);
        for (int w : {5, 6, 7, 9, 10, 11}) EXPECT_EQ(wordAt(record, w), 60u) << w;  // the empty string
        EXPECT_EQ(std::memcmp(bytes + wordAt(record, 13), name, 4 * unit), 0);
        EXPECT_EQ(bytes[wordAt(record, 13) + 4 * unit], 0);  // the list ends
        std::free(record);

        // A null name is allowed and selects a source by position, here the second one with id 6.
        ASSERT_EQ(c.getSourceInfo(nullptr, &record), CMP_OK);
        EXPECT_EQ(wordAt(record, 3), 6u);  // the last source with a text
        std::free(record);
        const void* missing = mode == 1 ? static_cast<const void*>(u"zzz") : "zzz";
        EXPECT_EQ(c.getSourceInfo(missing, &record), CMP_SOURCE_NOT_FOUND);
    }
    // The last round left the process in UTF-16 mode, which would change how later tests pass
    // their strings.
    compilerSetStringMode(0);
}

TEST_F(Facade, ImagesVocabularyAndIdentification) {
    KruCompiler c(0, 0, 0, 0);
    // Starts from junk values so that the checks below can tell a cleared output from an untouched
    // one.
    void* buffer = reinterpret_cast<void*>(1);
    uint32_t size = 9;
    EXPECT_EQ(c.buildVocabulary("set", &buffer, &size), CMP_INVALID_REQUEST);  // no sources
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(c.buildVocabulary("set", nullptr, &size), CMP_INVALID_PARAMETER);
    EXPECT_EQ(c.generateImage(SRC_FSG_IMAGE, "none", &buffer, &size), CMP_SOURCE_NOT_FOUND);
    ASSERT_EQ(addExtern(c), CMP_OK);
    // The kind is known but cannot be made from this source, which gives a different code from the
    // unknown kind 99 on the next line.
    EXPECT_EQ(c.generateImage(SRC_FSG_WITH_POOLS, "ext", &buffer, &size), CMP_INVALID_REQUEST);
    EXPECT_EQ(c.generateImage(99, "ext", &buffer, &size), CMP_INVALID_PARAMETER);
    EXPECT_EQ(c.swapImage(99, nullptr, 0), CMP_INVALID_PARAMETER);

    uint8_t fsg[16] = {0};
    // This signature sits at offset 8, not at the start as in the other images.
    std::memcpy(fsg + 8, "SACQVD03", 8);
    struct Case {
        const void* data;
        uint32_t length;
        int32_t kind, order;
    } cases[] = {{"CFGQVDL...", 10, SRC_CFG_IMAGE, 2}, {"CFGQVDS", 7, SRC_CFG_IMAGE, 2}, {"CFGS....", 8, SRC_CFGS, 2},
                 {"SGFC....", 8, SRC_CFGS, 1},         {fsg, 16, SRC_FSG_IMAGE, 2},      {"CFG", 3, -1, 0}};
    // identifyImage returns 0 even for data it does not recognise; the caller has to look at the
    // kind, which is then -1 with order 0. The signature "CFGS" gives order 2, and the same bytes
    // reversed give 1.
    for (const Case& k : cases) {
        int32_t kind = 0, order = 0;
        EXPECT_EQ(c.identifyImage(k.data, k.length, &kind, &order), 0);
        EXPECT_EQ(kind, k.kind) << k.length;
        EXPECT_EQ(order, k.order) << k.length;
    }
}

// Nothing hands a ready leafeme network's node tables over: a build over
// one ends with -3 when it names straps, -52 when it carries none.
TEST_F(Facade, ReadyNetworkBuildEndsWithItsResult) {
    const struct {
        const void* straps;
        int expected;
    } cases[] = {{"net", CMP_INVALID_PARAMETER}, {nullptr, CMP_LEVELS_NOT_CONNECTED}};
    for (const auto& k : cases) {
        KruCompiler c(0, 0, 0, 0);
        const CompilerSourceExtra network{1, k.straps};
        // Adding succeeds in both rows, even with null straps, so the missing data comes to light
        // when the vocabulary is built.
        ASSERT_EQ(c.addSource(SRC_READY_NETWORK, 9, "net", "n", 1, &network), CMP_OK);
        void* buffer = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(c.buildVocabulary("set", &buffer, &size), k.expected) << k.expected;
        EXPECT_EQ(buffer, nullptr);
        grammarFree(buffer);
    }
}

// In UTF-16 mode a grammar text is whole 16-bit units: a trailing odd byte
// is refused, not dropped.
TEST_F(Facade, OddByteOfAUtf16GrammarIsASyntaxError) {
    const std::u16string text = u"<<s>> = hello .\n";
    // Copies the 16 units as 32 raw bytes, so that a single byte can be appended to make 33.
    std::string bytes(reinterpret_cast<const char*>(text.data()), 2 * text.size());
    for (int32_t kind : {SRC_BNF, SRC_JSGF, SRC_XML}) {
        KruCompiler c(1, 0, 0, 0);
        const std::string odd = bytes + 'x';
        EXPECT_EQ(c.addSource(kind, -1, u"g", odd.data(), uint32_t(odd.size()), nullptr), CMP_SYNTAX_ERROR) << kind;
    }
    KruCompiler c(1, 0, 0, 0);
    // The same text without the extra byte is accepted, so the errors above come from that byte
    // and not from the grammar.
    EXPECT_EQ(c.addSource(SRC_BNF, -1, u"g", bytes.data(), uint32_t(bytes.size()), nullptr), CMP_OK);
    compilerSetStringMode(0);
}

TEST_F(Facade, ValidateIdReportsShownMessages) {
    KruCompiler c(0, 0, 0, 0);
    CompilerImp* imp = c.implementation();
    // Messages reach stderr while this shared option is set; it is put back at the end.
    compilerSetGlobalOption(7, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(imp->validateId("12", "extern"), 1);
    // An empty id counts as valid, and a null type name is reported as "grammar" in the message
    // further down.
    EXPECT_EQ(imp->validateId("", nullptr), 1);
    EXPECT_EQ(imp->validateId("x1", "extern"), 0);
    EXPECT_EQ(imp->validateId("g", nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid Id \"x1\" of extern\nInvalid Id \"g\" of grammar\n");
    c.setOption(9, 0);
    // With option 9 at 0 the id that was refused above is accepted.
    EXPECT_EQ(imp->validateId("x1", "extern"), 1);
    compilerSetGlobalOption(7, 0);
}

// A message appears when option 7 and the shown argument are both set. The UTF-16 row gives its
// length explicitly, because the text contains zeros that would otherwise cut the expected string
// short.
TEST(CompilerReport, WritesOnlyShownMessagesWhileOptionSevenIsSet) {
    struct Case {
        int mode, option7, shown;
        std::string expected;
    } cases[] = {
        {0, 0, 1, ""}, {0, 1, 0, ""}, {0, 1, 1, "msg\n"}, {1, 1, 1, std::string("m\0s\0\n\0", 6)},  // raw UTF-16 units
    };
    for (const Case& k : cases) {
        // Comes before the text is built, since fromMode reads its argument according to the
        // current mode.
        compilerSetStringMode(k.mode);
        compilerSetGlobalOption(7, k.option7);
        const SString text = k.mode == 1 ? SString::fromMode(u"ms") : SString::fromSbcs("msg");
        testing::internal::CaptureStderr();
        compilerReport(nullptr, 4, compilerReportText(text), "file", 1, k.shown);  // always freed
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.expected) << k.mode << k.option7 << k.shown;
    }
    compilerSetStringMode(0);
    compilerSetGlobalOption(7, 0);
}

}  // namespace

}  // namespace grammar
