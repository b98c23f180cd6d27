// Writes a labeler block holding the formula log tables of the weight
// arithmetic (binary, little-endian), or lists the tables as text.
//   grammar_logtablegen <file>      the block
//   grammar_logtablegen --text      "M|A|S index value" lines on stdout
#include <cstdio>
#include <cstring>

#include "grammar/tests/support/logtables.h"

using grammar::FormulaLogTables;
using grammar::makeFormulaLogTables;
using grammar::makeLabelerBlock;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: grammar_logtablegen <file> | --text\n");
        return 5;
    }
    const FormulaLogTables tables = makeFormulaLogTables();
    if (std::strcmp(argv[1], "--text") == 0) {
        const struct {
            const char* name;
            const std::vector<int32_t>* values;
        } lists[] = {{"M", &tables.m}, {"A", &tables.a}, {"S", &tables.s}};
        for (const auto& list : lists)
            for (size_t i = 0; i < list.values->size(); ++i)
                std::printf("%s %zu %d\n", list.name, i, (*list.values)[i]);
        return 0;
    }
    const std::vector<uint8_t> block = makeLabelerBlock(tables);
    FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "grammar_logtablegen: cannot open %s\n", argv[1]);
        return 10;
    }
    const bool ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "grammar_logtablegen: cannot write %s\n", argv[1]);
        return 20;
    }
    return 0;
}
