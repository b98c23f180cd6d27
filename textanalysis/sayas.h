// Typed fields in host text: a backquote, a type name and a text in square
// brackets, rewritten into plain Japanese before the sentence buffer reads
// the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "textanalysis/sayasconverter.h"

namespace dic {

class SayAsExpander {
public:
    static constexpr size_t kFirstFieldCapacity = 257;

    SayAsExpander();
    ~SayAsExpander();
    SayAsExpander(const SayAsExpander&) = delete;
    SayAsExpander& operator=(const SayAsExpander&) = delete;

    // Rewrites every field of the Shift-JIS text. 0 with the result in *out
    // (NUL-terminated, the caller owns it) and its length in *outLength; -1
    // when a field fails or memory runs out, the outs untouched (the caller
    // keeps the text as given).
    int expand(const char* text, size_t length, std::unique_ptr<char[]>* out, size_t* outLength);

private:
    // The field at the backquote `at`: its name, its text and the byte after
    // its "]"; false when there is none.
    struct Field {
        size_t nameFrom = 0;
        size_t nameTo = 0;
        size_t textFrom = 0;
        size_t textTo = 0;
        size_t end = 0;
    };
    static bool findField(const uint8_t* text, size_t length, size_t at, Field* field);

    std::unique_ptr<SayAsConverter> converter_;  // made on first use
    SayAsBuffer field_;                          // kept between fields; allocated on first use
};

}  // namespace dic
