// Characters per second of the lattice build and the path search, and of
// the whole analysis (addText and process until the input is used up), over
// the manual-page sentences (the fixture when the text is absent).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "textanalysis/analysisengine.h"
#include "textanalysis/jistables.h"
#include "textanalysis/morphlattice.h"
#include "textanalysis/romsettings.h"

namespace {

// UTF-8 to Shift-JIS; characters outside the set are dropped.
std::string toSjis(const std::string& utf8) {
    const dic::JisTables& t = dic::jisTables();
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<uint8_t>(utf8[i]);
        // The lead byte tells how many continuation bytes follow, each adding six bits: 0xE3 0x81
        // 0x82 has two, and its value goes from 0x3 over 0xC1 to 0x3042.
        const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        uint32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // The size test keeps a sequence cut off at the end of the string from reading past it.
        for (int k = 1; k <= extra && i + static_cast<size_t>(k) < utf8.size(); ++k) {
            cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + static_cast<size_t>(k)]) & 0x3F);
        }
        i += static_cast<size_t>(extra) + 1;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        uint16_t code = 0;
        // The table covers only a low and a high range; a code point outside both keeps code 0 and
        // is skipped.
        if (cp < dic::JisTables::kLowUnits)
            code = t.low[cp];
        else if (cp >= 0xE000 && cp <= 0xFFFF)
            code = t.high[cp - 0xE000];
        if (code == 0) continue;
        // Codes below 0x100 are single-byte characters and have no lead byte to write.
        if (code >= 0x100) out.push_back(static_cast<char>(code >> 8));
        out.push_back(static_cast<char>(code & 0xFF));
    }
    return out;
}

std::vector<std::string> loadSentences() {
    std::vector<std::string> out;
    std::ifstream text(SK_BENCH_TEXT);
    std::string line;
    if (text) {
        while (std::getline(text, line)) {
            if (!line.empty()) out.push_back(toSjis(line));
        }
    } else {
        std::ifstream fixture(SK_CORPUS_FIXTURE);
        while (std::getline(fixture, line)) {
            // In the fixture, lines starting with "#" are skipped and the sentence is the field
            // between the first two tabs: a line "1", tab, "abc", tab, "x" has its tabs at 1 and 5
            // and gives "abc".
            if (line.empty() || line[0] == '#') continue;
            const size_t a = line.find('\t');
            // Without a first tab, a + 1 wraps to 0 and this search finds nothing either, so the
            // test below drops the line.
            const size_t b = line.find('\t', a + 1);
            if (a != std::string::npos && b != std::string::npos) out.push_back(toSjis(line.substr(a + 1, b - a - 1)));
        }
    }
    return out;
}

void BM_LatticeAndPaths(benchmark::State& state) {
    // The benchmark library may call this function several times while it settles the iteration
    // count; the static loads the sentences once.
    static const std::vector<std::string> sentences = loadSentences();
    if (sentences.empty() || !dic::registerBuiltinLexicon()) {
        state.SkipWithError("no sentences or no lexicon");
        return;
    }
    const dic::LexiconTables& tables = dic::builtinLexicon();
    // The ending and unit tables are left empty here, so the figures cover lexicon lookups,
    // lattice and path search without the data of those two tables.
    const dic::EndingTables endings;
    const dic::UnitTable units;
    dic::SentenceBuffer sentence;
    dic::OverflowReadings overflow;
    dic::LatticeBuilder lookups(sentence, overflow, tables);
    dic::EndingSearch endingSearch(sentence, endings, tables);
    dic::MorphLattice lattice(sentence, lookups, endingSearch, overflow, units);
    dic::ConnectionRules rules(tables);
    size_t next = 0;
    int64_t characters = 0;
    for (auto _ : state) {
        const std::string& text = sentences[next];
        next = (next + 1) % sentences.size();
        sentence.setText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        // Takes the sentence piece by piece until it ends or a cut yields nothing; the limit of 64
        // pieces keeps one odd input from holding up the run.
        for (int guard = 0; guard < 64; ++guard) {
            const int16_t cut = sentence.cutNextPiece();
            if (cut < 0 || sentence.pieceLength() == 0) break;
            // Overflow readings belong to a single piece, so they are cleared before the lattice
            // of the next one is built.
            overflow.clear();
            lattice.setStartMark(0, dic::kMarkPassStart);
            lattice.build();
            rules.search(0, lattice.view(), &sentence);
            benchmark::DoNotOptimize(rules.pathCount());
            characters += sentence.pieceLength();
            if (cut == dic::kCutSentenceEnd) break;
        }
    }
    // kIsRate divides the total by the measured time, which turns the count into characters per
    // second.
    state.counters["chars/s"] = benchmark::Counter(static_cast<double>(characters), benchmark::Counter::kIsRate);
    state.counters["sentences"] = static_cast<double>(sentences.size());
}
BENCHMARK(BM_LatticeAndPaths)->MinTime(2.0);

// Characters of Shift-JIS text (a double-byte pair counts once).
int64_t countCharacters(const std::string& sjis) {
    int64_t n = 0;
    for (size_t i = 0; i < sjis.size(); ++n) {
        const auto b = static_cast<uint8_t>(sjis[i]);
        // Lead bytes 0x81 to 0x9F and 0xE0 to 0xFC take a second byte; the bytes between them,
        // half-width katakana included, count alone. So 0x82 0xA0 0x41 is two characters.
        i += ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) ? 2 : 1;
    }
    return n;
}

void BM_Process(benchmark::State& state) {
    static const std::vector<std::string> sentences = loadSentences();
    if (sentences.empty()) {
        state.SkipWithError("no sentences");
        return;
    }
    dic::RomSettings settings("bench");
    // Made once outside the timed loop, so construction and table set-up are not measured. The
    // constructor reports failure through the settings, which is why the error bits are tested
    // next.
    dic::AnalysisEngine engine(&settings);
    if (settings.errorBits() != 0) {
        state.SkipWithError("the engine could not be made");
        return;
    }
    size_t next = 0;
    int64_t characters = 0;
    int64_t outputBytes = 0;
    for (auto _ : state) {
        const std::string& text = sentences[next];
        next = (next + 1) % sentences.size();
        engine.addText(text.data(), static_cast<int32_t>(text.size()), 0);
        for (;;) {
            char* out = nullptr;
            // The non-zero flag makes every call go through start(), which fetches the text just
            // added. The loop goes on after 1 and 2 and ends on 0, 3 or -1.
            const int32_t status = engine.process(&out, 1);
            // out is set only with status 2, so it must not be read for any other status.
            if (status == 2) outputBytes += static_cast<int64_t>(std::char_traits<char>::length(out));
            if (status != 1 && status != 2) break;
        }
        characters += countCharacters(text);
    }
    benchmark::DoNotOptimize(outputBytes);
    state.counters["chars/s"] = benchmark::Counter(static_cast<double>(characters), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Process)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
