// Vocabulary building for a generated 50,000-word list: pool look-up and
// leafeme translation of every word, the leafeme network of a word-list
// grammar, and the leaf graph of a network text spelling each word as a
// chain of leafemes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "grammar/src/automata/fabase.h"
#include "grammar/src/model/cfggen.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/vocabulary/kruvoc.h"
#include "grammar/src/vocabulary/ldfa.h"
#include "grammar/src/vocabulary/ldfanetwork.h"
#include "grammar/src/vocabulary/leafgraph.h"
#include "grammar/src/vocabulary/poolcloud.h"
#include "grammar/tests/support/fabuild.h"
#include "grammar/tests/support/logtables.h"
#include "grammar/tests/support/vocfixture.h"

namespace grammar {

namespace {

constexpr int kWords = 50000;

std::u16string wordOf(int n) {
    std::u16string w;
    do {
        w += char16_t(u'a' + n % 26);
        n /= 26;
    } while (n > 0);
    return w;
}

// Phones 2..8 from the letters; 3 to 8 phones per word.
std::vector<uint8_t> phonesOf(int n) {
    std::vector<uint8_t> p;
    for (int k = 0; k < 3 + n % 6; ++k) p.push_back(uint8_t(2 + (n / (k + 1) + k) % 7));
    return p;
}

// The cloud over one pool of all the words, bound to the standard labeler
// with its context window made before the pool opens.
struct WordListCloud {
    std::vector<uint8_t> pool;
    std::vector<uint8_t> block = makeLabelerBlockFrom(standardLabelerSpec());
    EduCollection collection;
    Labeler labeler;
    PoolCloud cloud;
    WordListCloud() {
        std::vector<PoolEntry> entries;
        for (int i = 0; i < kWords; ++i) entries.push_back({wordOf(i), phonesOf(i)});
        pool = makePool(entries, false);
        collection.pBuffer = pool.data();
        collection.ulLoadedSize = uint32_t(pool.size());
        labeler.bind(block.data(), block.size());
        cloud.setLabeler(&labeler);
        cloud.prepareContext();
        cloud.addPool(&collection);
    }
};

void BM_PoolLookupAndTranslate(benchmark::State& state) {
    compilerSetStringMode(0);
    WordListCloud words;
    PoolCloud& cloud = words.cloud;
    std::vector<std::string> queries;
    for (int i = 0; i < kWords; ++i) {
        const std::u16string w = wordOf(i);
        queries.emplace_back(w.begin(), w.end());
    }
    uint16_t out[64];
    for (auto _ : state) {
        long units = 0;
        for (const std::string& q : queries)
            for (int32_t h = cloud.findSpelling(0, q.c_str()); h >= 0; h = cloud.findSpelling(0, nullptr))
                units += cloud.getBaseform(h, out, 64, 1);
        benchmark::DoNotOptimize(units);
    }
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_PoolLookupAndTranslate)->Unit(benchmark::kMillisecond);

void BM_LeafGraph(benchmark::State& state) {
    installFormulaLogTables();
    compilerSetStringMode(0);
    std::string text;
    int next = 2;
    for (int i = 0; i < kWords; ++i) {
        int from = 0;
        for (uint8_t p : phonesOf(i)) {
            text += std::to_string(from) + " " + std::to_string(next) + " [" + std::to_string(100 + p) + "]\n";
            from = next++;
        }
        std::u16string w = wordOf(i);
        text += std::to_string(from) + " 1 " + std::string(w.begin(), w.end()) + "\n";
    }
    text += "1\n";
    LeafGraphSettings settings;
    settings.taskId = "T1";
    settings.vocabularyName = "bench";
    for (auto _ : state) {
        std::vector<uint8_t> image;
        if (leafgraphBuild(settings, text.data(), uint32_t(text.size()), image) != 0)
            state.SkipWithError("build failed");
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_LeafGraph)->Unit(benchmark::kMillisecond);

// A word list grammar (one state, every word to one final state): look-up,
// translation, sorting, sharing and the network of all 50,000 words.
void BM_LdfaGrammarVocabulary(benchmark::State& state) {
    installFormulaLogTables();
    compilerSetStringMode(0);
    WordListCloud words;
    CfgGrammar grammar(nullptr, nullptr);
    for (int i = 0; i < kWords; ++i) {
        const std::u16string w = wordOf(i);
        grammar.terminals.add(SString::fromSbcs(std::string(w.begin(), w.end()).c_str()));
    }
    Automaton automaton(&grammar, nullptr);
    std::vector<FaState*> states = addStates(automaton, 2);
    for (int i = 0; i < kWords; ++i) appendArc(automaton, states[0], i, states[1]);
    states[1]->setFinal(true);
    VocSettings voc;
    voc.taskId = "T1";
    voc.name = "bench";
    LdfaGrammarInput input;
    input.name = {'w', 'o', 'r', 'd', 's'};
    size_t bytes = 0;
    for (auto _ : state) {
        Ldfa ldfa(LdfaSettings{}, &words.cloud);
        std::vector<uint8_t> image;
        if (ldfaBuildGrammarVocabulary(ldfa, automaton, input, voc, image) != 0) state.SkipWithError("build failed");
        bytes = image.size();
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["imageBytes"] = double(bytes);
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_LdfaGrammarVocabulary)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace grammar

BENCHMARK_MAIN();
