// End-to-end compilation of generated grammars: BNF text to FSG image, and
// BNF word lists to a vocabulary set. Besides the time, every case that can
// grow large reports its peak resident memory (peak_MB: how far the peak of
// one run rises above the resident size before it, measured in a child
// process so that earlier runs do not hide it).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs work once in a child process; how far its peak resident size rose
// above the resident size at the start, in MB (-1 when the run failed).
double peakGrowthMb(const std::function<bool()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // A forked child starts with its parent's peak and with the heap
        // its parent freed but kept resident: give that back, then reset
        // the peak to now.
        malloc_trim(0);
        if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
        }
        const long before = residentKb();
        double mb = -1;
        if (work()) {
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            mb = double(usage.ru_maxrss - before) / 1024.0;
        }
        const ssize_t written = write(fds[1], &mb, sizeof mb);
        _exit(written == ssize_t(sizeof mb) ? 0 : 1);
    }
    close(fds[1]);
    double mb = -1;
    if (pid < 0 || read(fds[0], &mb, sizeof mb) != ssize_t(sizeof mb)) mb = -1;
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return mb;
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

void compile(benchmark::State& state, const std::string& text, int minimalization, int weightMode,
             bool measureMemory = false) {
    compilerSetStringMode(0);
    compilerSetGlobalOption(7, 0);
    installFormulaLogTables();
    if (measureMemory) {
        uint32_t ignored = 0;
        state.counters["peak_MB"] =
            peakGrowthMb([&] { return compileOnce(text, minimalization, weightMode, &ignored); });
    }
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
void nestedRules(benchmark::State& s) { compile(s, nested(int(s.range(0))), 1, 0, true); }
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
    state.counters["peak_MB"] = peakGrowthMb([&] { return vocabularyOnce(cloud.cloud, text, &bytes); });
    for (auto _ : state)
        if (!vocabularyOnce(cloud.cloud, text, &bytes)) {
            state.SkipWithError("vocabulary build failed");
            return;
        }
    state.counters["set_bytes"] = bytes;
    state.SetItemsProcessed(state.iterations() * words);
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

BENCHMARK_MAIN();
