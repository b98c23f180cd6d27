// The manual-page corpus: the committed fixture is what the script writes,
// every piece of it builds a lattice with paths on the built-in tables, and
// the engine's readings of its sentences against MeCab's, mora by mora.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "textanalysis/analysistables.h"
#include "textanalysis/analysisengine.h"
#include "textanalysis/charutil.h"
#include "textanalysis/gen/lexdata.h"
#include "textanalysis/kanatable.h"
#include "textanalysis/morphlattice.h"
#include "textanalysis/romsettings.h"
#include "engineoutput.h"
#include "romajinotation.h"
#include "textfixture.h"

namespace dic {
namespace {

namespace fs = std::filesystem;

// Pieces covered by phrases without one-character fallbacks for kana or
// kanji, in percent (665 of 798 when written).
constexpr int kCoveredPercent = 80;

const fs::path kData = fs::path(SK_SOURCE_DIR) / "textanalysis/tests/data";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One of MeCab's words; `unread`: a word it does not know, whose
// pronunciation stays the written text.
struct Token {
    std::string surface, pronunciation;
    bool unread = false;
};

struct Row {
    std::string page, sentence, reading;
    std::vector<Token> tokens;
};

// "surface/pronunciation ...", split at each token's last slash; "*" for an
// unknown word.
std::vector<Token> parseTokens(const std::string& column) {
    std::vector<Token> tokens;
    std::istringstream in(column);
    std::string item;
    while (in >> item) {
        const size_t slash = item.rfind('/');
        if (slash == std::string::npos || slash == 0) {
            ADD_FAILURE() << "bad token " << item;
            continue;
        }
        Token t{item.substr(0, slash), item.substr(slash + 1)};
        t.unread = t.pronunciation == "*";
        tokens.push_back(t);
    }
    return tokens;
}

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
        std::string tokens;
        std::getline(fields, tokens, '\t');
        r.tokens = parseTokens(tokens);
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
        // The tokens say what the reading says: pronunciations, unknown words as written.
        std::string said;
        for (const Token& t : r.tokens) said += t.unread ? t.surface : t.pronunciation;
        EXPECT_EQ(said, r.reading) << r.sentence;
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

// A piece's phrases: from each phrase start a path search, each path's last
// word ending bare or followed by a closing chain of endings; every end found
// starts the next search (marked as a pass start, as the driver marks its kept
// ends). True when some chain of phrases covers the piece.
class PhraseWalk {
public:
    PhraseWalk(const LexiconTables& tables, SentenceBuffer& sentence, MorphLattice& lattice, EndingSearch& endings,
               OverflowReadings& overflow)
        : tables_(tables), sentence_(sentence), lattice_(lattice), endings_(endings), overflow_(overflow) {}

    // Returns whether the first search has a path; *reaches: phrases cover the
    // piece (with `wordsOnly`, phrases without one-character fallbacks).
    bool walk(bool wordsOnly, bool* pathToEnd, bool* reaches) {
        const int length = sentence_.pieceLength();
        std::vector<bool> seen(static_cast<size_t>(length) + 1, false);
        std::vector<int> starts{0};
        seen[0] = true;
        bool firstHasPaths = false;
        *pathToEnd = *reaches = false;
        for (size_t next = 0; next < starts.size() && !*reaches; ++next) {
            const int s = starts[next];
            overflow_.clear();
            lattice_.setStartMark(s, kMarkPassStart);
            if (lattice_.build() != 0) return false;
            rules_.search(s, lattice_.view(), &sentence_);
            if (next == 0) firstHasPaths = rules_.pathCount() > 0;
            for (int p = 0; p < rules_.pathCount(); ++p) {
                if (wordsOnly && hasFallback(rules_.path(p))) continue;
                for (const int end : phraseEnds(rules_.path(p))) {
                    if (next == 0 && end == length && wordEnd(rules_.path(p)) == length) *pathToEnd = true;
                    if (end == length) *reaches = true;
                    if (end <= length && !seen[static_cast<size_t>(end)]) {
                        seen[static_cast<size_t>(end)] = true;
                        starts.push_back(end);
                    }
                }
            }
        }
        return firstHasPaths;
    }

private:
    // A single kana, an unlisted kanji, or a kana or kanji read as a character
    // without reading (symbols have no other reading yet).
    bool hasFallback(const WordPath& path) const {
        for (int k = 0; k < path.words; ++k) {
            const MorphCandidate& c = lattice_.candidate(path.candidates[k]);
            const int chars = sentence_.classAt(c.start);
            const bool letter = chars == kClassHiragana || chars == kClassKatakana || chars == kClassKanji;
            if (c.wordClass == kClassUnlisted || c.wordClass == kClassSingleKana ||
                (c.wordClass == kClassNoReading && letter)) {
                return true;
            }
        }
        return false;
    }

    int wordEnd(const WordPath& path) const {
        const MorphCandidate& w = lattice_.candidate(path.candidates[path.words - 1]);
        return w.start + w.surfaceLength;
    }

    std::vector<int> phraseEnds(const WordPath& path) {
        const MorphCandidate& w = lattice_.candidate(path.candidates[path.words - 1]);
        uint8_t f[4];
        for (int b = 0; b < 4; ++b) f[b] = tables_.feature(w.wordClass, b);
        std::vector<int> ends;
        const int end = w.start + w.surfaceLength;
        if ((f[2] & 0x02) != 0 || end == 0) return ends;
        const bool endingClass = (f[1] & 0x01) != 0;
        if (!endingClass && ((f[1] & 0x38) || (f[2] & 0x3D) || (f[3] & 0x66))) ends.push_back(end);
        if (end < sentence_.pieceLength()) {
            const Mask mask = endingClass ? Mask::ofEnding(f[3]) : Mask::ofWord(f);
            const int n = endings_.endingsAfter(mask, end);
            for (int i = 0; i < n; ++i) {
                const EndingResult& r = endings_.result(i);
                if (r.flags & kEndingClosesPhrase) ends.push_back(r.lastPosition + 1);
            }
        }
        return ends;
    }

    const LexiconTables& tables_;
    SentenceBuffer& sentence_;
    MorphLattice& lattice_;
    EndingSearch& endings_;
    OverflowReadings& overflow_;
    ConnectionRules rules_{tables_};
};

TEST(CorpusTest, EveryPieceBuildsALatticeWithPaths) {
    // Single-threaded here: the engine mutex is not needed.
    ASSERT_TRUE(registerBuiltinLexicon());
    ASSERT_TRUE(registerBuiltinAnalysisTables());
    const LexiconTables& tables = builtinLexicon();
    SentenceBuffer sentence;
    OverflowReadings overflow;
    LatticeBuilder lookups(sentence, overflow, tables);
    EndingSearch endingSearch(sentence, builtinEndings(), tables);
    MorphLattice lattice(sentence, lookups, endingSearch, overflow, builtinUnits());
    PhraseWalk phrases(tables, sentence, lattice, endingSearch, overflow);
    int pieces = 0;
    int pathToEnd = 0;
    int covered = 0;
    int coveredByWords = 0;
    std::string uncovered;
    for (const Row& r : fixtureRows()) {
        const std::string text = test::sjis(r.sentence);
        sentence.setText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        for (int guard = 0; guard < 64; ++guard) {
            const int16_t cut = sentence.cutNextPiece();
            if (cut < 0 || sentence.pieceLength() == 0) break;
            for (int p = 0; p < MorphLattice::kPositions; ++p) lattice.setStartMark(p, kMarkNone);
            bool whole = false;
            bool reaches = false;
            EXPECT_TRUE(phrases.walk(false, &whole, &reaches)) << r.sentence;
            ++pieces;
            pathToEnd += whole ? 1 : 0;
            covered += reaches ? 1 : 0;
            phrases.walk(true, &whole, &reaches);
            coveredByWords += reaches ? 1 : 0;
            if (!reaches && uncovered.size() < 4000) uncovered += r.sentence + "\n";
            if (cut == kCutSentenceEnd) break;
        }
    }
    EXPECT_GT(pieces, 0);
    std::printf("%d pieces: %d with one path to their end, %d covered by phrases, %d without one-character fallbacks\n",
                pieces, pathToEnd, covered, coveredByWords);
    EXPECT_EQ(covered, pieces);
    // The figure at the time of writing; a drop means the tables lost reach.
    EXPECT_GE(coveredByWords * 100, pieces * kCoveredPercent) << "pieces not covered, first of them:\n" << uncovered;
}

// The characters of Shift-JIS text, one per double-byte pair or single byte.
std::vector<SjisChar> sjisChars(const std::string& sjis) {
    std::vector<SjisChar> out;
    const auto* p = reinterpret_cast<const uint8_t*>(sjis.data());
    for (size_t i = 0; i < sjis.size();) {
        if (isDoubleByte(p + i, sjis.size() - i)) {
            out.push_back(makeChar(p[i], p[i + 1]));
            i += 2;
        } else {
            out.push_back(p[i++]);
        }
    }
    return out;
}

// The engine's whole output for one sentence.
std::string analyse(AnalysisEngine& engine, const std::string& sjis) { return test::engineOutput(engine, sjis, 1000); }

// The readings of table E's one-character symbols, by character.
std::map<SjisChar, std::vector<uint8_t>> symbolReadings() {
    std::map<SjisChar, std::vector<uint8_t>> out;
    std::istringstream in(readFile(fs::path(SK_SOURCE_DIR) / "textanalysis/data/tablee.txt"));
    for (std::string line; std::getline(in, line);) {
        lex::WordEntry e;
        std::string error;
        if (line.empty() || line[0] == '#') continue;
        EXPECT_TRUE(lex::parseWordLine(line, false, &e, &error)) << line << ": " << error;
        if (e.key.size() == 1) out[e.key[0]] = e.reading;
    }
    return out;
}

// MeCab's katakana reading as mora tokens through the module's kana and
// romaji tables. MeCab leaves symbols as they are written: those table E
// reads count with table E's reading, other symbols and unread surfaces are
// left out.
std::vector<std::string> referenceMorae(const std::string& reading) {
    static const std::map<SjisChar, std::vector<uint8_t>> symbols = symbolReadings();
    std::vector<std::string> out;
    std::vector<SjisChar> run;
    auto add = [&](const uint8_t* codes, int n) {
        std::string romaji;
        for (int i = 0; i < n; ++i) romanizeMora(codes[i], romaji);
        test::RomajiWord word;
        EXPECT_TRUE(n >= 0 && test::parseRomaji(romaji, &word)) << romaji;
        out.insert(out.end(), word.morae.begin(), word.morae.end());
    };
    auto flush = [&] {
        std::vector<uint8_t> codes(run.size() * 2 + 1);
        add(codes.data(), kanaToMorae(run.data(), run.size(), codes.data(), codes.size()));
        run.clear();
    };
    for (SjisChar c : sjisChars(test::sjis(reading))) {
        if (isKatakana(c) || isLongVowelMark(c)) {
            run.push_back(c);
            continue;
        }
        if (!run.empty()) flush();
        const auto symbol = symbols.find(c < 0x100 ? fullWidthAscii(static_cast<uint8_t>(c)) : c);
        if (symbol != symbols.end()) add(symbol->second.data(), static_cast<int>(symbol->second.size()));
    }
    if (!run.empty()) flush();
    return out;
}

size_t editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

bool hasDigitOrLatin(const std::string& utf8) {
    for (SjisChar c : sjisChars(test::sjis(utf8))) {
        if (c < 0x100 && (isAsciiDigit(static_cast<uint8_t>(c)) || isAsciiLetter(static_cast<uint8_t>(c)))) return true;
        if (isFullWidthDigit(c) || (c >= 0x8260 && c <= 0x829A)) return true;
    }
    return false;
}

// A word MeCab does not know and leaves as written while we read it: one
// with a letter or digit. Unknown brackets and punctuation neither side reads.
bool unreadable(const Token& t) { return t.unread && hasDigitOrLatin(t.surface); }

struct Span {
    size_t begin = 0, end = 0;
};

bool overlaps(const Span& a, const Span& b) { return a.begin < b.end && b.begin < a.end; }

bool isBlank(SjisChar c) { return c == ' ' || c == '\t' || c == 0x8140; }

// Each token's characters in the sentence; MeCab passes over blanks.
std::vector<Span> tokenSpans(const std::vector<SjisChar>& chars, const std::vector<Token>& tokens) {
    std::vector<Span> spans;
    size_t at = 0;
    for (const Token& t : tokens) {
        const std::vector<SjisChar> surface = sjisChars(test::sjis(t.surface));
        while (at < chars.size() && isBlank(chars[at])) ++at;
        const bool found = at + surface.size() <= chars.size() &&
                           std::equal(surface.begin(), surface.end(), chars.begin() + static_cast<std::ptrdiff_t>(at));
        EXPECT_TRUE(found) << "token " << t.surface << " not at character " << at;
        spans.push_back({at, at + surface.size()});
        at += surface.size();
    }
    return spans;
}

// Both mora sequences of a sentence with the words MeCab cannot read left
// out: our words (spans from their coverage counts) overlapping such a
// token, MeCab's tokens overlapping a word left out, our words overlapping
// such a token, and so on, until both sides leave out the same characters.
struct Compared {
    std::vector<std::string> ours, reference;
};

Compared comparedMorae(const test::RomajiSentence& parsed, const std::string& sjis, const std::vector<Token>& tokens) {
    const std::vector<Span> spans = tokenSpans(sjisChars(sjis), tokens);
    std::vector<Span> words;
    size_t at = 0;
    for (const test::CoveredWord& w : parsed.covered) {
        // A word covering no character (a number's part) reads at the seam
        // of its neighbours: it goes with either.
        words.push_back(w.count > 0 ? Span{at, at + static_cast<size_t>(w.count)} : Span{at == 0 ? 0 : at - 1, at + 1});
        at += static_cast<size_t>(w.count);
    }
    std::vector<bool> wordOut(words.size(), false);
    std::vector<bool> tokenOut(tokens.size(), false);
    for (size_t k = 0; k < tokens.size(); ++k) tokenOut[k] = unreadable(tokens[k]);
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < words.size(); ++i) {
            for (size_t k = 0; k < tokens.size() && !wordOut[i]; ++k) {
                if (tokenOut[k] && overlaps(words[i], spans[k])) wordOut[i] = changed = true;
            }
        }
        for (size_t k = 0; k < tokens.size(); ++k) {
            for (size_t i = 0; i < words.size() && !tokenOut[k]; ++i) {
                if (wordOut[i] && overlaps(words[i], spans[k])) tokenOut[k] = changed = true;
            }
        }
    }
    Compared out;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::vector<std::string>& m = parsed.covered[i].morae;
        if (!wordOut[i]) out.ours.insert(out.ours.end(), m.begin(), m.end());
    }
    // A token left out breaks the katakana run, as a symbol does.
    std::string reading;
    for (size_t k = 0; k < tokens.size(); ++k) {
        reading += tokenOut[k]        ? std::string("\xE3\x80\x81")
                   : tokens[k].unread ? tokens[k].surface
                                      : tokens[k].pronunciation;
    }
    out.reference = referenceMorae(reading);
    return out;
}

TEST(CorpusTest, WordsMeCabCannotReadAreLeftOutOnBothSides) {
    struct Case {
        const char* sentence;
        const char* output;
        const char* tokens;
        const char* ours;
        const char* reference;
    };
    const Case cases[] = {
        // The word holding LD goes, and with it the が it covers on MeCab's side.
        {"LDが値。", "`g3_erudIga `g2_atai.", "LD/* が/ガ 値/アタイ 。/。", "a ta i", "a ta i"},
        // Unknown brackets are read by neither side and leave the words alone.
        {"(値)", "`g3_atai", "(/* 値/アタイ )/*", "a ta i", "a ta i"},
        // A blank MeCab passes over; a word without characters goes with its neighbour.
        {"値 1.5", "`g2_atai `g2_itSi `g0_teN `g1_go", "値/アタイ 1/* ./* 5/*", "a ta i", "a ta i"},
        // Words and tokens left out in turn: -vデー takes データファイル, which takes タファイルに.
        {"-vデータファイルに値", "`g4_buidE `g6_tafairuni `g1_atai",
         "-/* v/* データファイル/データファイル に/ニ 値/アタイ", "a ta i", "a ta i"},
    };
    for (const Case& c : cases) {
        test::RomajiSentence parsed;
        std::string problem;
        ASSERT_TRUE(test::parseSentence(c.output, &parsed, &problem)) << problem;
        const Compared morae = comparedMorae(parsed, test::sjis(c.sentence), parseTokens(c.tokens));
        std::string ours, reference;
        for (const std::string& m : morae.ours) ours += (ours.empty() ? "" : " ") + m;
        for (const std::string& m : morae.reference) reference += (reference.empty() ? "" : " ") + m;
        EXPECT_EQ(ours, c.ours) << c.sentence;
        EXPECT_EQ(reference, c.reference) << c.sentence;
    }
}

TEST(CorpusTest, ReadingsAgainstMeCab) {
    RomSettings settings("corpus");
    AnalysisEngine engine(&settings);
    ASSERT_EQ(settings.errorBits(), 0);
    struct Tally {
        size_t reference = 0, errors = 0, sentences = 0, exact = 0;
    } all, plain;
    // SK_CORPUS_DUMP=1 lists each sentence with both mora sequences as compared.
    const bool dump = std::getenv("SK_CORPUS_DUMP") != nullptr;
    for (const Row& r : fixtureRows()) {
        const std::string sjis = test::sjis(r.sentence);
        const std::string out = analyse(engine, sjis);
        test::RomajiSentence parsed;
        std::string problem;
        EXPECT_TRUE(test::parseSentence(out, &parsed, &problem)) << r.sentence << "\n" << out << "\n" << problem;
        EXPECT_EQ(parsed.coverage, static_cast<int>(sjisChars(sjis).size())) << r.sentence << "\n" << out;
        const Compared morae = comparedMorae(parsed, sjis, r.tokens);
        const size_t errors = editDistance(morae.ours, morae.reference);
        const bool mixed = hasDigitOrLatin(r.sentence);
        if (dump) {
            std::string a, b;
            for (const std::string& m : morae.ours) a += m + " ";
            for (const std::string& m : morae.reference) b += m + " ";
            std::printf("%zu\t%s%s\n  %s\n  %s\n  %s\n", errors, mixed ? "* " : "", r.sentence.c_str(), out.c_str(),
                        a.c_str(), b.c_str());
        }
        for (Tally* t : {&all, mixed ? nullptr : &plain}) {
            if (t == nullptr) continue;
            t->reference += morae.reference.size();
            t->errors += errors;
            t->sentences += 1;
            t->exact += errors == 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(settings.errorBits(), 0);
    auto rate = [](size_t a, size_t b) {
        return b == 0 ? 0.0 : 100.0 * static_cast<double>(a) / static_cast<double>(b);
    };
    std::printf("all sentences: %zu, %zu morae compared, mora error %.2f %%, exact %.1f %%\n", all.sentences,
                all.reference, rate(all.errors, all.reference), rate(all.exact, all.sentences));
    std::printf("without digits or Latin letters: %zu, %zu morae, mora error %.2f %%, exact %.1f %%\n", plain.sentences,
                plain.reference, rate(plain.errors, plain.reference), rate(plain.exact, plain.sentences));
    // The target is 5 %; the bounds hold what the lexicons and endings reach
    // today (4.06 % and 4.02 % when written). About a third of what is left
    // are MeCab's own slips (値 ね, 行 くだり, 行末 ゆくすえ, 暦 れき).
    EXPECT_LE(rate(all.errors, all.reference), 4.1);
    EXPECT_LE(rate(plain.errors, plain.reference), 4.1);
}

}  // namespace
}  // namespace dic
