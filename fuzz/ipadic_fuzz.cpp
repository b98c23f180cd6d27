// The second dictionary's CSV reader over arbitrary file contents: every
// input is refused with a message or ranked, never read past its end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzzfile.h"
#include "textanalysis/gen/ipadicranks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::MemoryFile file(data, size);
    if (!file.ok()) return 0;
    dic::lex::IpadicRanker ranker;
    std::string error;
    if (dic::lex::readIpadicFile(file.path(), &ranker, &error)) {
        const dic::lex::SecondDictionary second = ranker.finish();
        if (second.ranks.size() > second.words.size()) __builtin_trap();
        for (const auto& [key, rank] : second.ranks) {
            if (!(rank > 0.0 && rank <= 3.0)) __builtin_trap();
        }
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
