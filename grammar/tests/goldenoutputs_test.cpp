// Images and vocabulary sets compared byte for byte with the ones kept in
// tests/data/golden: generated grammars whose compilation cost once grew
// faster than their size (nested rules, homophones, letter tries) at a
// small size, and the example application run through GRAMPACK.
// SK_GOLDEN_WRITE=1 writes the files instead (after a deliberate change of
// the output).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "grammar/src/compiler/compiler.h"
#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/tests/grampack_harness.h"
#include "grammar/tests/support/datedimagetest.h"
#include "grammar/tests/support/generatedgrammars.h"
#include "grammar/tests/support/poolcloudfixture.h"

namespace grammar {

using namespace gptest;

namespace {

// Ends in a slash because file names are appended to it directly.
const std::string kGolden = std::string(SK_SOURCE_DIR) + "/grammar/tests/data/golden/";

// Only the exact value 1 turns writing on; an unset variable, 0 or true leaves the tests
// comparing.
bool writing() {
    const char* v = std::getenv("SK_GOLDEN_WRITE");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

// Writes the golden file, or compares bytes with it.
void checkGolden(const std::string& name, const Bytes& bytes) {
    const std::string path = kGolden + name;
    if (writing()) {
        fs::create_directories(kGolden);
        writeText(path, std::string(bytes.begin(), bytes.end()));
        // A writing run compares nothing, so it passes whatever the output is; the changed files
        // have to be looked at before they are kept.
        return;
    }
    // An ASSERT here leaves only this helper, so a caller that loops over files still goes on to
    // the next one.
    ASSERT_TRUE(fs::exists(path)) << path;
    const Bytes expected = readBytes(path);
    ASSERT_EQ(bytes.size(), expected.size()) << name;
    // Equal sizes were asserted above, so one index serves both arrays. It stops at the first
    // differing byte, or at the size when all agree.
    size_t at = 0;
    while (at < bytes.size() && bytes[at] == expected[at]) ++at;
    EXPECT_EQ(at, bytes.size()) << name << ": first difference at byte " << at;
}

using grammargen::letterTrie;
using grammargen::nested;
using grammargen::wordList;
using grammargen::wordOf;

// Shared prefixes of several lengths with weights and tags, and rules
// referenced inside alternatives, at the end, and in a loop.
const char* const kMixed =
    "<<s>> = +2 go <place> now | +1 go <place> | +1 go home -> h | +3 stop <s2> .\n"
    "<place> = north -> n | south -> s | <far> west .\n"
    "<far> = very <far> | far .\n"
    "<s2> = please <s2> | end .\n";

// Externs met in another order inside the referenced rule than in its copies.
const char* const kExterns =
    "extern <12>, <34> .\n"
    "<<s>> = z <a> end | <a> q .\n"
    "<a> = p <12> | z <34> | y <12> w .\n";

struct FsgCase {
    // Names both the test and its golden file, so it must be unique, use only letters, digits and
    // underscores, and change together with the file.
    const char* name;
    std::string text;
    int minimalization;
    int weightMode;
};

std::vector<FsgCase> fsgCases() {
    return {
        {"nested12_min1", nested(12), 1, 0},
        {"nested12_min2", nested(12), 2, 0},
        {"trie300_min1", letterTrie(300, false), 1, 0},
        {"trie300_min2", letterTrie(300, false), 2, 0},
        {"trieclosure300_min2", letterTrie(300, true), 2, 0},
        {"words300_min1", wordList(300, 1), 1, 0},
        {"phrases100_min2_w1", wordList(100, 3), 2, 1},
        {"mixed_min1_w1", kMixed, 1, 1},
        {"mixed_min2_w2", kMixed, 2, 2},
        {"mixed_min0", kMixed, 0, 0},
        {"externs_min1", kExterns, 1, 0},
        {"externs_min0", kExterns, 0, 0},
    };
}

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in beside the one from DatedImageTest.
class GoldenFsg : public DatedImageTest, public ::testing::WithParamInterface<FsgCase> {};

TEST_P(GoldenFsg, ImageKeepsItsBytes) {
    const FsgCase& c = GetParam();
    KruCompiler compiler(0, 0, 0, 0);
    compiler.setOption(2, c.minimalization);
    compiler.setOption(15, c.weightMode);
    // Externs without their sources are listed as missing, and kept.
    const int added = compiler.addSource(SRC_BNF, -1, "g", c.text.c_str(), uint32_t(c.text.size()), nullptr);
    ASSERT_TRUE(added == CMP_OK || added == CMP_MISSING_EXTERNS) << added;
    void* image = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(compiler.getImage(SRC_FSG_IMAGE, "g", &image, &size), 0);
    const auto* p = static_cast<const uint8_t*>(image);
    // The caller owns the image, so its bytes are copied before grammarFree ends the buffer.
    const Bytes bytes(p, p + size);
    grammarFree(image);
    checkGolden(std::string(c.name) + ".fsg", bytes);
}

INSTANTIATE_TEST_SUITE_P(Grammars, GoldenFsg, ::testing::ValuesIn(fsgCases()),
                         [](const ::testing::TestParamInfo<FsgCase>& i) { return std::string(i.param.name); });

// Six phones (2 to 8) spelling the number in base 7.
std::vector<uint8_t> phonesOf(int n) {
    std::vector<uint8_t> p(6);
    // Fills in base-7 digits from the last place to the first, each raised by 2. For n = 10 the
    // digits are 0 0 0 0 1 3 and the phones 2 2 2 2 3 5. Numbers below 7^6 = 117649 get different
    // spellings; from there on they repeat.
    for (int k = 5; k >= 0; --k, n /= 7) p[size_t(k)] = uint8_t(2 + n % 7);
    return p;
}

enum Pronunciations { Distinct, TenBaseforms, TenthHomophones };

// Each word is spelled by wordOf and pronounced from a number picked by the pattern. With
// Distinct, words 3, 10, 17 and so on get a second pronunciation from i + 50000, which stays clear
// of the first ones for pools below 50000 words and under the 117649 limit of phonesOf.
std::vector<PoolEntry> poolOf(int words, Pronunciations pattern) {
    std::vector<PoolEntry> entries;
    for (int i = 0; i < words; ++i) {
        const std::string w = wordOf(i);
        // For i = 19 the number is 9 with TenBaseforms, 18 with TenthHomophones, which copies the
        // word before, and 19 with Distinct.
        const int b = pattern == TenBaseforms ? i % 10 : pattern == TenthHomophones && i % 10 == 9 ? i - 1 : i;
        entries.push_back({std::u16string(w.begin(), w.end()), phonesOf(b)});
        // Some words have a second pronunciation.
        if (pattern == Distinct && i % 7 == 3)
            entries.push_back({std::u16string(w.begin(), w.end()), phonesOf(i + 50000)});
    }
    return entries;
}

struct VocCase {
    const char* name;
    std::string text;
    // With 0 the pool starts empty and the test adds the words of kMixed itself.
    int words;  // pool size
    Pronunciations pattern;
    int homophones;
};

// words400_ten and words400_ten_off differ only in the homophones setting, so together they show
// its effect on words that share ten pronunciations.
std::vector<VocCase> vocCases() {
    return {
        {"words400_distinct", wordList(400, 1), 400, Distinct, 1},
        {"words400_ten", wordList(400, 1), 400, TenBaseforms, 1},
        {"words400_ten_off", wordList(400, 1), 400, TenBaseforms, 0},
        {"words400_tenth", wordList(400, 1), 400, TenthHomophones, 1},
        {"nested12", nested(12), 40, Distinct, 1},
        {"trie300", letterTrie(300, false), 26, Distinct, 1},
        {"mixed", kMixed, 0, Distinct, 1},
    };
}

class GoldenVocabulary : public DatedImageTest, public ::testing::WithParamInterface<VocCase> {};

TEST_P(GoldenVocabulary, SetKeepsItsBytes) {
    const VocCase& c = GetParam();
    std::vector<PoolEntry> entries = poolOf(c.words, c.pattern);
    for (const char* w : {"go", "now", "home", "stop", "north", "south", "west", "very", "far", "please", "end"})
        if (c.words == 0 || std::strcmp(w, "end") == 0) {
            const std::string s(w);
            // The pool grows with each word, so the numbers differ: an empty pool gives 1, 4, 7.
            // With 400 Distinct words there are 457 entries, and "end" gets 1372, above the first
            // pronunciations and below the second ones.
            entries.push_back({std::u16string(s.begin(), s.end()), phonesOf(int(entries.size()) * 3 + 1)});
        }
    // Declared before the compiler and so destroyed after it, because init is given a pointer to
    // its cloud.
    PoolCloudFixture f(entries);
    KruCompiler compiler(0, 0, 0, 0);
    ASSERT_EQ(compiler.init(&f.cloud, "T1", 0, c.homophones, -1, -1, -1), 0);
    ASSERT_EQ(compiler.addSource(SRC_BNF, 1, "g", c.text.c_str(), uint32_t(c.text.size()), nullptr), 0);
    void* image = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(compiler.buildVocabulary("set", &image, &size), 0);
    const auto* p = static_cast<const uint8_t*>(image);
    const Bytes bytes(p, p + size);
    grammarFree(image);
    checkGolden(std::string(c.name) + ".voc", bytes);
}

INSTANTIATE_TEST_SUITE_P(Grammars, GoldenVocabulary, ::testing::ValuesIn(vocCases()),
                         [](const ::testing::TestParamInfo<VocCase>& i) { return std::string(i.param.name); });

// ---- random grammars ----------------------------------------------------------

// A grammar of two to seven rules whose alternatives mix words, tagged
// words, weights, externs and references to later rules (inside and at
// the end of alternatives), drawn from the seed.
std::string randomGrammar(uint32_t seed) {
    // A linear congruential generator whose state is the seed parameter itself, wrapping at 32
    // bits and giving 0 to 32767. It is spelled out because the golden hashes need the same
    // sequence with every library. Adding, removing or moving one call changes all that follows.
    // No expression draws twice, so the compiler's evaluation order cannot matter.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    // Gives 2 to 7 rules. Seed 1000 first draws 28322, which leaves 2 modulo 6, so that grammar
    // has four.
    const uint32_t rules = 2 + next() % 6;
    const bool externs = next() % 4 == 0;
    std::string t = externs ? "extern <12>, <34> .\n" : "";
    for (uint32_t r = 0; r < rules; ++r) {
        t += r == 0 ? "<<s>> = " : "<r" + std::to_string(r) + "> = ";
        const uint32_t alternatives = 1 + next() % 4;
        for (uint32_t a = 0; a < alternatives; ++a) {
            if (a > 0) t += " | ";
            if (next() % 3 == 0) t += "+" + std::to_string(1 + next() % 3) + " ";
            const uint32_t items = 1 + next() % 4;
            for (uint32_t i = 0; i < items; ++i) {
                const uint32_t k = next() % 10;
                // References go only to later rules, so no rule can reach itself. The test also
                // keeps the modulus above zero: with four rules, rule 1 picks r2 or r3, while for
                // the last rule rules - r - 1 is 0. A draw that fails its condition here or for
                // externs ends as a plain word.
                if (k < 3 && r + 1 < rules) {
                    t += "<r" + std::to_string(r + 1 + next() % (rules - r - 1)) + "> ";
                } else if (k == 3 && externs) {
                    t += next() % 2 ? "<12> " : "<34> ";
                } else if (k == 4) {
                    t += std::string(1, char('a' + next() % 5));
                    t += " -> t" + std::to_string(next() % 3) + " ";
                } else {
                    t += std::string(1, char('a' + next() % 6)) + " ";
                }
            }
        }
        t += ".\n";
    }
    return t;
}

class GoldenRandom : public DatedImageTest {};

// One line per grammar and mode: case, mode, the two results, the image
// size and its FNV-1a hash.
TEST_F(GoldenRandom, ImagesKeepTheirHashes) {
    std::string lines;
    for (int c = 0; c < 300; ++c) {
        const std::string text = randomGrammar(uint32_t(1000 + c));
        // Modes 0 to 2 are the Minimalization value with weight mode 0; mode 3 is Minimalization 1
        // with weight mode 1.
        for (int mode : {0, 1, 2, 3}) {
            KruCompiler compiler(0, 0, 0, 0);
            compiler.setOption(2, mode == 3 ? 1 : mode);  // Minimalization
            compiler.setOption(15, mode == 3 ? 1 : 0);    // weight mode
            // The result is recorded and not asserted, so a grammar the compiler refuses is also
            // part of the expected output, and getImage is still called after it.
            const int added = compiler.addSource(SRC_BNF, -1, "g", text.c_str(), uint32_t(text.size()), nullptr);
            void* image = nullptr;
            // Set beforehand so that a getImage that fails without touching size leaves the hash
            // loop with no rounds.
            uint32_t size = 0;
            const int r = compiler.getImage(SRC_FSG_IMAGE, "g", &image, &size);
            uint64_t h = 1469598103934665603ull;
            for (uint32_t i = 0; i < size; ++i) h = (h ^ static_cast<const uint8_t*>(image)[i]) * 1099511628211ull;
            grammarFree(image);
            // The longest line needs 59 bytes with its final zero, counting 11 characters for each
            // result, 10 for the size and 16 for the hash.
            char line[96];
            std::snprintf(line, sizeof line, "%d %d %d %d %u %016llx\n", c, mode, added, r, size,
                          static_cast<unsigned long long>(h));
            lines += line;
        }
    }
    checkGolden("random_fsg.txt", Bytes(lines.begin(), lines.end()));
}

// ---- the example application through GRAMPACK -----------------------------

const std::string kExample = std::string(SK_SOURCE_DIR) + "/examples/grampack";

// The dates in the text headers of vocabulary sets (mm/dd/yyyy) read 00/00/0000.
Bytes withoutDates(Bytes b) {
    const size_t end = std::min<size_t>(b.size(), 256);
    auto digit = [&](size_t i) { return b[i] >= '0' && b[i] <= '9'; };
    // Adding to i avoids the wrap that end - 10 would have for fewer than ten bytes. A date must
    // lie wholly within the first 256 bytes, so the last possible start is 246. Digits are
    // overwritten in place, which keeps every offset.
    for (size_t i = 0; i + 10 <= end; ++i)
        if (digit(i) && digit(i + 1) && b[i + 2] == '/' && digit(i + 3) && digit(i + 4) && b[i + 5] == '/' &&
            digit(i + 6) && digit(i + 7) && digit(i + 8) && digit(i + 9))
            for (size_t k : {0, 1, 3, 4, 6, 7, 8, 9}) b[i + k] = '0';
    return b;
}

TEST(GoldenExample, GrampackOutputsKeepTheirBytes) {
    // Called once and kept, because each call empties the directory. The example is copied into
    // it, so the runs leave the source tree alone.
    const std::string dir = tempDir();
    for (const auto& entry : fs::directory_iterator(kExample))
        fs::copy(entry.path(), dir + "/" + entry.path().filename().string(), fs::copy_options::recursive);
    fs::create_directories(dir + "/out");
    fs::create_directories(dir + "/data/LBLR/langs/en_us/le");
    fs::copy_file(std::string(SK_EXAMPLE_DATA) + "/LBLR/langs/en_us/le/T1.TR", dir + "/data/LBLR/langs/en_us/le/T1.TR");
    fs::create_directories(poolDir(dir));
    // The pool has to exist before grampack runs, so it is built first from the example's phones
    // and words.
    const RunResult pool = run(binary("pronpack"),
                               {"/q", "/a", "r", "/l", "En_US", "/p", kExample + "/phones.pst",
                                kExample + "/words.pbsp", poolDir(dir) + "/example.ppl"},
                               dir);
    ASSERT_EQ(pool.code, 0) << pool.out << pool.err;
    for (const char* def : {"example.def", "formats.def"}) {
        const RunResult r = grampack({def}, dir);
        // A failed ASSERT returns before the removal at the end, so the directory stays for
        // inspection. Differences found by checkGolden do not stop the test, and the directory is
        // then removed.
        ASSERT_EQ(r.code, 0) << def << "\n" << r.out << r.err;
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir + "/out")) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, and the listing is compared byte for byte.
    std::sort(names.begin(), names.end());
    ASSERT_FALSE(names.empty());
    std::string listing;
    for (const std::string& n : names) {
        listing += n + "\n";
        // The programs run as separate processes, which a date fixed in this one would not reach,
        // so the dates are blanked both when writing and when comparing.
        checkGolden("example/" + n, withoutDates(readBytes(dir + "/out/" + n)));
    }
    // The loop sees only files that exist, so this listing is what catches an output that is no
    // longer produced.
    checkGolden("example/files.txt", Bytes(listing.begin(), listing.end()));
    fs::remove_all(dir);
}

}  // namespace

}  // namespace grammar
