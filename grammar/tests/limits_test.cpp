// Grammars that would outgrow the memory: each is compiled in a child
// process under a 1 GB address-space limit and must end with its result
// (within the state budget, or "grammar too large to compile") without
// reaching the limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "grammar/src/compiler/compiler.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/xml/xmlservice.h"
#include "grammar/tests/support/compilertestenv.h"
#include "grammar/tests/support/facadeimage.h"
#include "testsupport/tempdir.h"

namespace grammar {

#if defined(__SANITIZE_ADDRESS__)
#define SK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SK_UNDER_ASAN 1
#endif
#endif

namespace {

using Bytes = std::vector<uint8_t>;

constexpr long kMemoryLimit = 1L << 30;
#ifdef SK_UNDER_ASAN
// Redzones, quarantine and shadow roughly triple what a program holds.
constexpr long kPeakLimit = 3 * kMemoryLimit;
#else
constexpr long kPeakLimit = kMemoryLimit;
#endif

struct ChildRun {
    bool exited = false;
    int result = 1;   // the compile result, negated back
    long peakKb = 0;  // the child's peak resident memory
    std::string err;  // its standard error
};

// Runs compile (returning a compiler result) in a child with compiler
// messages on and standard error captured. The sanitizer's shadow memory
// does not fit an address-space limit: there only the peak is checked,
// allowing for the sanitizer's own overhead.
ChildRun inLimitedChild(const std::function<int()>& compile) {
    const testsupport::TempDir dir("limits");
    const std::string errPath = dir.file("stderr.txt");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (std::freopen(errPath.c_str(), "w", stderr) == nullptr) ::_exit(120);
#ifndef SK_UNDER_ASAN
        const rlimit limit{rlim_t(kMemoryLimit), rlim_t(kMemoryLimit)};
        ::setrlimit(RLIMIT_AS, &limit);
#endif
        ::alarm(120);  // a hang guard only
        compilerTestReset();
        compilerSetGlobalOption(7, 1);
        const int r = compile();
        std::fflush(stderr);
        ::_exit(r <= 0 && r > -120 ? -r : 121);
    }
    ChildRun run;
    int status = 0;
    rusage usage{};
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
        run.exited = true;
        run.result = -WEXITSTATUS(status);
    }
    run.peakKb = usage.ru_maxrss;
    std::ifstream in(errPath);
    run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

// Adds the text as a source of the kind and makes its FSG image.
int compileText(int32_t kind, const std::string& text) {
    KruCompiler c(0, 0, 0, 0);
    XmlParserAdapter xml;
    c.setXmlAdapter(&xml);
    const int added = c.addSource(kind, -1, "g", text.data(), uint32_t(text.size()), nullptr);
    if (added != CMP_OK) return added;
    int r = 0;
    facadeImage(c, SRC_FSG_IMAGE, "g", &r);
    return r;
}

void expectBounded(const ChildRun& run, const char* what) {
    ASSERT_TRUE(run.exited) << what << ": the child died\n" << run.err;
    EXPECT_LT(run.peakKb * 1024, kPeakLimit) << what;
    EXPECT_TRUE(run.result == CMP_OK || run.result == CMP_TOO_MANY_STATES) << what << ": " << run.result;
    if (run.result == CMP_TOO_MANY_STATES) {
        EXPECT_NE(run.err.find("grammar too large to compile"), std::string::npos) << what << "\n" << run.err;
    }
}

// r_i = r_(i+1) r_(i+1) | hello: the subset construction doubles per level.
std::string doublingBnf() {
    std::string text = "<<r0>> = <r1> <r1> | hello .\n";
    for (int i = 1; i < 8; ++i)
        text += "<r" + std::to_string(i) + "> = <r" + std::to_string(i + 1) + "> <r" + std::to_string(i + 1) +
                "> | hello .\n";
    return text + "<r8> = world .\n";
}

TEST(GrammarLimits, DeterminizationEndsAtTheStateBudget) {
    const ChildRun run = inLimitedChild([] { return compileText(SRC_BNF, doublingBnf()); });
    expectBounded(run, "doubling BNF");
    EXPECT_EQ(run.result, CMP_TOO_MANY_STATES);
    EXPECT_NE(run.err.find("grammar too large to compile"), std::string::npos) << run.err;
}

TEST(GrammarLimits, NestedRepeatsCompileWithinTheBudgetOrEndWithItsMessage) {
    const std::string item = "<item repeat=\"100\">";
    const std::string srgs =
        "<grammar version=\"1.0\" xml:lang=\"en-US\" root=\"m\" "
        "xmlns=\"http://www.w3.org/2001/06/grammar\"><rule id=\"m\" scope=\"public\">" +
        item + item + item + "hello</item></item></item></rule></grammar>";
    const struct {
        const char* what;
        int32_t kind;
        std::string text;
    } cases[] = {
        {"three nested SRGS repeats", SRC_XML, srgs},
        {"three nested ABNF repeats", SRC_ABNF, "#ABNF 1.0;\npublic $m = ((hello <100>) <100>) <100>;\n"},
        {"an ABNF range near the budget", SRC_ABNF, "#ABNF 1.0;\npublic $m = hello <0-999999>;\n"},
        {"ABNF repeats of a large count", SRC_ABNF, "#ABNF 1.0;\npublic $m = (hello <999>) <999>;\n"},
    };
    for (const auto& c : cases) {
        const ChildRun run = inLimitedChild([&] { return compileText(c.kind, c.text); });
        expectBounded(run, c.what);
    }
}

// r_i = r_(i+1) hello: each splice moves the chain built so far to new ids,
// so the ids run out (past 2^31) long before the states reach the budget.
std::string chainBnf(int rules) {
    std::string text = "<<m>> = <r0> .\n";
    for (int i = 0; i < rules; ++i) text += "<r" + std::to_string(i) + "> = <r" + std::to_string(i + 1) + "> hello .\n";
    return text + "<r" + std::to_string(rules) + "> = world .\n";
}

TEST(GrammarLimits, ChainOfRulesEndsWhenTheStateIdsRunOut) {
    ChildRun run = inLimitedChild([] { return compileText(SRC_BNF, chainBnf(30000)); });
    expectBounded(run, "30 000 rules");
    EXPECT_EQ(run.result, CMP_OK) << run.err;
    run = inLimitedChild([] { return compileText(SRC_BNF, chainBnf(66000)); });
    expectBounded(run, "66 000 rules");
    EXPECT_EQ(run.result, CMP_TOO_MANY_STATES);
}

TEST(GrammarLimits, StateBudgetIsASetting) {
    // A grammar of 10 words fails under a budget of 5 states and compiles
    // under the default.
    const std::string words = "<<s>> = a b c d e f g h i j .\n";
    ChildRun run = inLimitedChild([&] {
        compilerSetStateBudget(5);
        return compileText(SRC_BNF, words);
    });
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.result, CMP_TOO_MANY_STATES) << run.err;
    EXPECT_NE(run.err.find("grammar too large to compile"), std::string::npos) << run.err;
    run = inLimitedChild([&] { return compileText(SRC_BNF, words); });
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.result, CMP_OK) << run.err;
    EXPECT_EQ(compilerStateBudget(), COMPILER_DEFAULT_STATE_BUDGET);
}

TEST(GrammarLimits, FsmStateNumbersBeyondTheTextAreRefused) {
    for (const char* text : {"0 1 hello\n1\n2000000000\n", "-2000000000 1 hello\n1\n"}) {
        const ChildRun run = inLimitedChild([&] { return compileText(SRC_FSM_TEXT, text); });
        ASSERT_TRUE(run.exited) << text;
        EXPECT_EQ(run.result, CMP_FSM_CORRUPTED) << text;
        EXPECT_LT(run.peakKb * 1024, kPeakLimit) << text;
    }
}

// The anonymous rules of a CFG image carry their numbers; a huge one must
// not size the expansion's rule index.
TEST(GrammarLimits, HugeAnonymousRuleNumberOfACfgImage) {
    compilerTestReset();
    Bytes image;
    {
        KruCompiler c(0, 0, 0, 0);
        const std::string text = "<<s>> = x (y | z) w .\n";
        ASSERT_EQ(c.addSource(SRC_BNF, -1, "g", text.data(), uint32_t(text.size()), nullptr), CMP_OK);
        image = facadeImage(c, SRC_CFG_IMAGE, "g");
        ASSERT_FALSE(image.empty());
    }
    auto le32 = [&](size_t at) {
        return uint32_t(image[at]) | uint32_t(image[at + 1]) << 8 | uint32_t(image[at + 2]) << 16 |
               uint32_t(image[at + 3]) << 24;
    };
    // Rule records (qualifier, name, ...) of 16 bytes follow the 104-byte
    // header; their count is header word 16.
    const uint32_t rules = le32(16 * 4);
    bool patched = false;
    for (uint32_t i = 0; i < rules; ++i) {
        const size_t at = 104 + 16 * size_t(i);
        if (int32_t(le32(at)) != -1) continue;
        for (int k = 0; k < 4; ++k) image[at + 4 + size_t(k)] = uint8_t(0x41000009u >> (8 * k));
        patched = true;
    }
    ASSERT_TRUE(patched);
    Bytes plain;
    {
        compilerTestReset();
        KruCompiler c(0, 0, 0, 0);
        const std::string text = "<<s>> = x (y | z) w .\n";
        ASSERT_EQ(c.addSource(SRC_BNF, -1, "g", text.data(), uint32_t(text.size()), nullptr), CMP_OK);
        plain = facadeImage(c, SRC_FSG_IMAGE, "g");
    }
    const ChildRun run = inLimitedChild([&] {
        KruCompiler c(0, 0, 0, 0);
        if (const int r = c.addSource(SRC_CFG_IMAGE, -1, "g", image.data(), uint32_t(image.size()), nullptr); r != 0)
            return r;
        int r = 0;
        // The same automaton as from the text: the numbers only name rules.
        return facadeImage(c, SRC_FSG_IMAGE, "g", &r).size() == plain.size() && r == 0 ? 0 : -1;
    });
    ASSERT_TRUE(run.exited) << run.err;
    EXPECT_EQ(run.result, CMP_OK) << run.err;
    EXPECT_LT(run.peakKb * 1024, kPeakLimit);
}

}  // namespace

}  // namespace grammar
