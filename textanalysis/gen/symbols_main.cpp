// Writes data/tablee.txt, the readings of symbols and special characters:
// the symbol readings of the rule program and, for the characters those
// leave unread, the dictionary's rows spelt with such a character.
//
// Usage: textanalysis_symbols <lexicon CSV> <rules/symbolreadings.cpp> <data folder>
#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "textanalysis/gen/symboltable.h"
#include "textanalysis/gen/unidiccsv.h"

namespace {

// The Unicode character of each byte of code page 1252 (from the host's
// iconv; 0 for the bytes it leaves undefined and for ASCII).
bool codePage1252(std::vector<uint32_t>* out) {
    out->assign(256, 0);
    iconv_t cd = iconv_open("UTF-32LE", "CP1252");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    for (int b = 0x80; b <= 0xFF; ++b) {
        char in = static_cast<char>(b);
        unsigned char outBytes[4] = {};
        char* inPtr = &in;
        char* outPtr = reinterpret_cast<char*>(outBytes);
        size_t inLeft = 1;
        size_t outLeft = sizeof outBytes;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == 0 && outLeft == 0) {
            (*out)[static_cast<size_t>(b)] = outBytes[0] | outBytes[1] << 8 | outBytes[2] << 16 | outBytes[3] << 24;
        }
    }
    iconv_close(cd);
    return true;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "textanalysis_symbols: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: textanalysis_symbols <lexicon CSV> <rules/symbolreadings.cpp> <data folder>\n");
        return 2;
    }
    std::ifstream ruleFile(argv[2], std::ios::binary);
    if (!ruleFile) return fail(std::string(argv[2]) + ": cannot be read");
    std::ostringstream ruleText;
    ruleText << ruleFile.rdbuf();
    std::vector<dic::lex::RuleSymbolReading> readings;
    std::string error;
    if (!dic::lex::parseRuleSymbolReadings(ruleText.str(), &readings, &error))
        return fail(std::string(argv[2]) + ": " + error);
    std::vector<uint32_t> codePage;
    if (!codePage1252(&codePage)) return fail("iconv lacks CP1252");

    dic::lex::SymbolTableBuilder builder;
    builder.addRuleReadings(readings, codePage);
    std::ifstream csv(argv[1], std::ios::binary);
    if (!csv) return fail(std::string(argv[1]) + ": cannot be read");
    size_t rows = 0;
    const auto row = [&](const std::vector<std::string>& fields, std::string*) {
        builder.addDictionaryRow(fields);
        return true;
    };
    if (!dic::lex::forEachUnidicRow(csv, row, &rows, &error)) return fail(std::string(argv[1]) + ": " + error);
    const std::string path = std::string(argv[3]) + "/tablee.txt";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << builder.text();
    if (!out.flush()) return fail(path + ": cannot be written");
    for (const std::string& romaji : builder.unreadable()) {
        std::fprintf(stderr, "textanalysis_symbols: the reading \"%s\" does not read back; left out\n", romaji.c_str());
    }
    std::printf("table E: %zu symbols from %zu readings of the rule program and %zu dictionary rows\n",
                builder.records().size(), readings.size(), rows);
    return 0;
}
