// Whole-word lookups in the compiled-in main lexicon agree with the source
// text it was packed from.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "textanalysis/lexicon.h"
#include "textanalysis/lexiconword.h"
#include "textfixture.h"

namespace dic {
namespace {

using Entry = std::pair<int, int>;  // accent, class

std::vector<Entry> entriesOf(const MainLexiconWord& word) {
    std::vector<Entry> out;
    const uint8_t* e = word.first;
    for (int i = 0; i < word.count && e + 4 <= word.end; ++i) {
        out.push_back({e[0] >> 4, e[1]});
        e += 4 + (e[0] & 0x0F);
    }
    return out;
}

// Every key of main.txt, with all its entries: words at page boundaries and
// words that share a prefix with many others included.
TEST(LexiconWordTest, FindsEveryKeyOfTheSourceWithItsEntries) {
    ASSERT_TRUE(registerBuiltinLexicon());
    std::ifstream in(std::filesystem::path(SK_SOURCE_DIR) / "textanalysis/data/main.txt");
    ASSERT_TRUE(in.good());
    std::map<std::string, std::vector<Entry>> source;
    std::vector<std::string> keys;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string key, pronunciation, accent, wordClass;
        std::getline(fields, key, '\t');
        std::getline(fields, pronunciation, '\t');
        std::getline(fields, accent, '\t');
        std::getline(fields, wordClass, '\t');
        if (source.find(key) == source.end()) keys.push_back(key);
        source[key].push_back({std::stoi(accent), std::stoi(wordClass)});
    }
    ASSERT_GT(keys.size(), 100000u);
    int wrong = 0;
    for (const std::string& key : keys) {
        const std::vector<SjisChar> chars = test::chars(key);
        const MainLexiconWord word = findMainLexiconWord(builtinLexicon(), chars.data(), static_cast<int>(chars.size()));
        std::vector<Entry> found = entriesOf(word);
        std::vector<Entry> expected = source[key];
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        if (found != expected && ++wrong <= 5) ADD_FAILURE() << key << ": " << found.size() << " entries";
    }
    EXPECT_EQ(wrong, 0);
}

TEST(LexiconWordTest, FindsNothingForWhatIsNoWord) {
    ASSERT_TRUE(registerBuiltinLexicon());
    const std::vector<std::string> cases = {
        "ゑゑゑ",                  // no word begins so
        "あいくるしさかげんたいむ",  // a word followed by more characters
    };
    for (const std::string& c : cases) {
        const std::vector<SjisChar> chars = test::chars(c);
        EXPECT_EQ(findMainLexiconWord(builtinLexicon(), chars.data(), static_cast<int>(chars.size())).count, 0) << c;
    }
    EXPECT_EQ(findMainLexiconWord(builtinLexicon(), nullptr, 0).count, 0);
    // あいくるし is a word; its first four characters are not.
    const std::vector<SjisChar> word = test::chars("あいくるし");
    EXPECT_GT(findMainLexiconWord(builtinLexicon(), word.data(), 5).count, 0);
    EXPECT_EQ(findMainLexiconWord(builtinLexicon(), word.data(), 4).count, 0);
}

}  // namespace
}  // namespace dic
