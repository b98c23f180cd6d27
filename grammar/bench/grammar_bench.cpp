// End-to-end compilation of generated grammars: BNF text to FSG image.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "grammar/src/compiler.h"
#include "grammar/src/compilerstate.h"
#include "grammar/tests/support/logtables.h"

namespace {

// A word made of letters from the number, so that words share prefixes.
std::string wordOf(int n)
{
    std::string w;
    do {
        w += char('a' + n % 26);
        n /= 26;
    } while (n > 0);
    return w;
}

// <<s>> = w0 | w1 | ... with `entries` alternatives of `length` words.
std::string wordList(int entries, int length)
{
    std::string text = "<<s>> = ";
    for (int k = 0; k < entries; ++k) {
        if (k > 0)
            text += " | ";
        for (int j = 0; j < length; ++j) {
            if (j > 0)
                text += ' ';
            text += wordOf(k * length + j);
        }
    }
    return text + " .";
}

// <<s>> = <r0> . <rK> = wK <rK+1> wK | ... : rules nested `depth` deep,
// each referenced inside an alternative so that it is spliced.
std::string nested(int depth)
{
    std::string text = "<<s>> = <r0> end .\n";
    for (int k = 0; k < depth; ++k) {
        text += "<r" + std::to_string(k) + "> = " + wordOf(k);
        if (k + 1 < depth)
            text += " <r" + std::to_string(k + 1) + "> " + wordOf(k + depth);
        text += " | " + wordOf(k + 2 * depth) + " .\n";
    }
    return text;
}

void compile(benchmark::State& state, const std::string& text, int minimalization, int weightMode)
{
    compilerSetStringMode(0);
    compilerSetGlobalOption(7, 0);
    installFormulaLogTables();
    uint32_t bytes = 0;
    for (auto _ : state) {
        KruCompiler c(0, 0, 0, 0);
        c.setOption(2, minimalization);
        c.setOption(15, weightMode);
        if (c.addSource(4, -1, "g", text.c_str(), uint32_t(text.size()), nullptr) != 0) {
            state.SkipWithError("addSource failed");
            return;
        }
        void* image = nullptr;
        if (c.getImage(512, "g", &image, &bytes) != 0) {
            state.SkipWithError("getImage failed");
            return;
        }
        grammarFree(image);
    }
    state.counters["image_bytes"] = bytes;
}

void wordList50k(benchmark::State& s) { compile(s, wordList(50000, 1), int(s.range(0)), 0); }
void phraseList50k(benchmark::State& s) { compile(s, wordList(50000 / 3, 3), int(s.range(0)), int(s.range(1))); }
void nestedRules(benchmark::State& s) { compile(s, nested(int(s.range(0))), 1, 0); }

}  // namespace

// Minimalization 1 merges the acyclic list; 2 forces the full minimisation.
BENCHMARK(wordList50k)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(phraseList50k)->Args({1, 0})->Args({2, 0})->Args({2, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(nestedRules)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
