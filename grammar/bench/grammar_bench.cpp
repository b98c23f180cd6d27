// End-to-end compilation of generated grammars: BNF text to FSG image, and
// BNF word lists to a vocabulary set. Besides the time, every case that can
// grow large reports its peak resident memory (peak_MB: how far the peak of
// one run rises above the resident size before it, measured in a fresh
// process of this program so that earlier runs and the heap they leave
// behind do not change it).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "grammar/src/compiler/compiler.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/vocabulary/labeler.h"
#include "grammar/src/vocabulary/poolcloud.h"
#include "grammar/tests/support/generatedgrammars.h"
#include "grammar/tests/support/logtables.h"
#include "grammar/tests/support/vocfixture.h"

namespace grammar {

namespace {

using grammargen::letterTrie;
using grammargen::nested;
using grammargen::wordList;
using grammargen::wordOf;

long residentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// How far the peak resident size of running work once rises above the
// resident size before it, in MB (-1 when the run failed).
double peakGrowthOf(const std::function<bool()>& work) {
    // What the set-up freed but kept resident would hide part of the peak.
    malloc_trim(0);
    const long before = residentKb();
    if (!work()) return -1;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss - before) / 1024.0;
}

// Runs one measured case (see runMeasuredCase) in a fresh process of this
// program and reads its figure back (-1 when it failed).
double peakGrowthMb(const std::string& measuredCase) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        const std::string arg = "--peak-of=" + measuredCase;
        execl("/proc/self/exe", "grammar_bench", arg.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buffer[64];
    for (ssize_t n; pid > 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) return -1;
    return std::atof(out.c_str());
}

bool compileOnce(const std::string& text, int minimalization, int weightMode, uint32_t* bytes) {
    KruCompiler c(0, 0, 0, 0);
    c.setOption(2, minimalization);
    c.setOption(15, weightMode);
    if (c.addSource(4, -1, "g", text.c_str(), uint32_t(text.size()), nullptr) != 0) return false;
    void* image = nullptr;
    if (c.getImage(512, "g", &image, bytes) != 0) return false;
    grammarFree(image);
    return true;
}

void setUpCompiler() {
    compilerSetStringMode(0);
    compilerSetGlobalOption(7, 0);
    installFormulaLogTables();
}

void compile(benchmark::State& state, const std::string& text, int minimalization, int weightMode,
             const std::string& measuredCase = {}) {
    setUpCompiler();
    if (!measuredCase.empty()) state.counters["peak_MB"] = peakGrowthMb(measuredCase);
    uint32_t bytes = 0;
    for (auto _ : state)
        if (!compileOnce(text, minimalization, weightMode, &bytes)) {
            state.SkipWithError("compilation failed");
            return;
        }
    state.counters["image_bytes"] = bytes;
}

void wordList50k(benchmark::State& s) { compile(s, wordList(50000, 1), int(s.range(0)), 0); }
void phraseList50k(benchmark::State& s) { compile(s, wordList(50000 / 3, 3), int(s.range(0)), int(s.range(1))); }
void nestedRules(benchmark::State& s) {
    compile(s, nested(int(s.range(0))), 1, 0, "nested," + std::to_string(s.range(0)));
}
void letterTrie50k(benchmark::State& s) { compile(s, letterTrie(50000, false), int(s.range(0)), 0); }
void letterTrieClosure50k(benchmark::State& s) { compile(s, letterTrie(50000, true), int(s.range(0)), 0); }

// Pronunciations of the vocabulary builds: phones 2 to 8 only (phone 1 is
// the standard labeler's silence).
enum Pronunciations { Distinct = 0, TenBaseforms = 1, TenthHomophones = 2 };

// Six phones spelling the number in base 7: distinct up to 117,649.
std::vector<uint8_t> phonesOf(int n) {
    std::vector<uint8_t> p(6);
    for (int k = 5; k >= 0; --k, n /= 7) p[size_t(k)] = uint8_t(2 + n % 7);
    return p;
}

std::vector<uint8_t> pronunciationOf(int word, int pattern) {
    switch (pattern) {
    case TenBaseforms: return phonesOf(word % 10);
    case TenthHomophones:  // every tenth word sounds like the one before it
        return phonesOf(word % 10 == 9 ? word - 1 : word);
    default: return phonesOf(word);
    }
}

// The standard labeler and one pool of the words, with the context window
// made before the pool opens.
struct WordListCloud {
    std::vector<uint8_t> pool;
    std::vector<uint8_t> block = makeLabelerBlockFrom(standardLabelerSpec());
    EduCollection collection;
    Labeler labeler;
    PoolCloud cloud;
    WordListCloud(int words, int pattern) {
        std::vector<PoolEntry> entries;
        for (int i = 0; i < words; ++i) {
            const std::string w = wordOf(i);
            entries.push_back({std::u16string(w.begin(), w.end()), pronunciationOf(i, pattern)});
        }
        pool = makePool(entries, false);
        collection.pBuffer = pool.data();
        collection.ulLoadedSize = uint32_t(pool.size());
        labeler.bind(block.data(), block.size());
        cloud.setLabeler(&labeler);
        cloud.prepareContext();
        cloud.addPool(&collection);
    }
};

bool vocabularyOnce(PoolCloud& cloud, const std::string& text, uint32_t* bytes) {
    KruCompiler c(0, 0, 0, 0);
    if (c.init(&cloud, "T1", 0, 1, -1, -1, -1) != 0) return false;
    if (c.addSource(4, 1, "g", text.c_str(), uint32_t(text.size()), nullptr) != 0) return false;
    void* image = nullptr;
    if (c.buildVocabulary("set", &image, bytes) != 0) return false;
    grammarFree(image);
    return true;
}

// A word list from BNF text to a vocabulary set with homophones detected.
void wordListVocabulary(benchmark::State& state) {
    compilerSetStringMode(0);
    compilerSetGlobalOption(7, 0);
    const int words = int(state.range(0));
    WordListCloud cloud(words, int(state.range(1)));
    const std::string text = wordList(words, 1);
    uint32_t bytes = 0;
    state.counters["peak_MB"] =
        peakGrowthMb("vocabulary," + std::to_string(words) + "," + std::to_string(state.range(1)));
    for (auto _ : state)
        if (!vocabularyOnce(cloud.cloud, text, &bytes)) {
            state.SkipWithError("vocabulary build failed");
            return;
        }
    state.counters["set_bytes"] = bytes;
    state.SetItemsProcessed(state.iterations() * words);
}

// "nested,<depth>" or "vocabulary,<words>,<pronunciations>": sets up what
// the benchmark sets up before its runs, then measures one run.
double runMeasuredCase(const std::string& measuredCase) {
    int a = 0, b = 0;
    if (std::sscanf(measuredCase.c_str(), "nested,%d", &a) == 1) {
        setUpCompiler();
        const std::string text = nested(a);
        uint32_t bytes = 0;
        return peakGrowthOf([&] { return compileOnce(text, 1, 0, &bytes); });
    }
    if (std::sscanf(measuredCase.c_str(), "vocabulary,%d,%d", &a, &b) == 2) {
        compilerSetStringMode(0);
        compilerSetGlobalOption(7, 0);
        WordListCloud cloud(a, b);
        const std::string text = wordList(a, 1);
        uint32_t bytes = 0;
        return peakGrowthOf([&] { return vocabularyOnce(cloud.cloud, text, &bytes); });
    }
    return -1;
}

}  // namespace

// Minimalization 1 merges an acyclic automaton; 2 forces the full
// minimisation (a cyclic one is always fully minimised).
BENCHMARK(wordList50k)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(phraseList50k)->Args({1, 0})->Args({2, 0})->Args({2, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(nestedRules)->Arg(100)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(letterTrie50k)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(letterTrieClosure50k)->Arg(2)->Unit(benchmark::kMillisecond);
// Words, pronunciations: distinct, ten baseforms in all, every tenth word a
// homophone of the one before.
BENCHMARK(wordListVocabulary)
    ->Args({20000, Distinct})
    ->Args({50000, Distinct})
    ->Args({100000, Distinct})
    ->Args({50000, TenBaseforms})
    ->Args({100000, TenthHomophones})
    ->Unit(benchmark::kMillisecond);

}  // namespace grammar

int main(int argc, char** argv) {
    constexpr char kPeakOf[] = "--peak-of=";
    if (argc == 2 && std::strncmp(argv[1], kPeakOf, sizeof kPeakOf - 1) == 0) {
        const double mb = grammar::runMeasuredCase(argv[1] + sizeof kPeakOf - 1);
        std::printf("%f\n", mb);
        return mb < 0 ? 1 : 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
