// The manual-page corpus: the committed fixture is what the script writes,
// and every piece of it builds a lattice with paths on the built-in tables.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "textanalysis/morphlattice.h"
#include "textfixture.h"

namespace dic {
namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(SK_SOURCE_DIR) / "textanalysis/tests/data";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Row {
    std::string page, sentence, reading;
};

std::vector<Row> fixtureRows() {
    std::vector<Row> rows;
    std::istringstream in(readFile(kData / "corpus.tsv"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        Row r;
        std::istringstream fields(line);
        std::getline(fields, r.page, '\t');
        std::getline(fields, r.sentence, '\t');
        std::getline(fields, r.reading, '\t');
        rows.push_back(r);
    }
    return rows;
}

TEST(CorpusTest, FixtureRowsAreWhole) {
    const std::vector<Row> rows = fixtureRows();
    EXPECT_EQ(rows.size(), 276u);
    for (const Row& r : rows) {
        EXPECT_FALSE(r.page.empty());
        EXPECT_FALSE(r.reading.empty()) << r.sentence;
        EXPECT_FALSE(test::sjis(r.sentence).empty());
    }
}

TEST(CorpusTest, ScriptRewritesTheFixtureUnchanged) {
    if (!fs::exists("/usr/share/man/ja/man5/tzfile.5.gz") || !fs::exists("/var/lib/mecab/dic/open-jtalk/naist-jdic") ||
        std::system("command -v mecab >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs manpages-ja, mecab and open-jtalk-mecab-naist-jdic";
    }
    const fs::path out = fs::temp_directory_path() / ("corpus-" + std::to_string(::getpid()) + ".tsv");
    const std::string command = "python3 " + (kData / "make_corpus.py").string() + " --fixture " + out.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(readFile(out), readFile(kData / "corpus.tsv"));
    fs::remove(out);
}

TEST(CorpusTest, EveryPieceBuildsALatticeWithPaths) {
    // Single-threaded here: the engine mutex is not needed.
    ASSERT_TRUE(registerBuiltinLexicon());
    const LexiconTables& tables = builtinLexicon();
    const EndingTables endings;  // the ending inventory is not built in yet
    const UnitTable units;
    SentenceBuffer sentence;
    OverflowReadings overflow;
    LatticeBuilder lookups(sentence, overflow, tables);
    EndingSearch endingSearch(sentence, endings, tables);
    MorphLattice lattice(sentence, lookups, endingSearch, overflow, units);
    ConnectionRules rules(tables);
    int pieces = 0;
    int reachingEnd = 0;
    for (const Row& r : fixtureRows()) {
        const std::string text = test::sjis(r.sentence);
        sentence.setText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        for (int guard = 0; guard < 64; ++guard) {
            const int16_t cut = sentence.cutNextPiece();
            if (cut < 0 || sentence.pieceLength() == 0) break;
            overflow.clear();
            lattice.setStartMark(0, kMarkPassStart);
            ASSERT_EQ(lattice.build(), 0);
            ASSERT_LE(lattice.count(), kCandidateSlots);
            rules.search(0, lattice.view(), &sentence);
            EXPECT_GT(rules.pathCount(), 0) << r.sentence;
            ++pieces;
            for (int p = 0; p < rules.pathCount(); ++p) {
                const WordPath& path = rules.path(p);
                const MorphCandidate& last = lattice.candidate(path.candidates[path.words - 1]);
                if (last.start + last.surfaceLength == sentence.pieceLength()) {
                    ++reachingEnd;
                    break;
                }
            }
            if (cut == kCutSentenceEnd) break;
        }
    }
    EXPECT_GT(pieces, 0);
    std::printf("%d pieces, %d with a path to their end\n", pieces, reachingEnd);
}

}  // namespace
}  // namespace dic
