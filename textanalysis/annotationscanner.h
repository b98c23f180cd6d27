// The reading-annotation scanner: copies Shift-JIS text and reduces a word
// given with its reading (inline "word~reading[/second]" or the tag form
// "`s1 reading `s2 written `s3") to its written form, noting the reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "textanalysis/userdictaccess.h"

namespace dic {

// Annotation map values, one per byte of the scanned text.
enum AnnotationMark : uint8_t {
    kAnnotationPlain = 0,
    kAnnotationFirst = 1,  // first byte of a word whose reading the text gives
    kAnnotationMore = 2,
};

struct ScannedReading {
    size_t character = 0;  // index of the written form's first character in the scanned text
    int writtenCharacters = 0;
    std::string written;  // normalised
    std::string reading;
    KanaReading kana;
};

inline constexpr int kMaxAnnotatedCharacters = 32;

// Appends the scanned form of `text` to `out` and its map to `map`; each
// reading stored goes to `readings`. `firstCharacter` is the character
// count of what `out` already holds. A form whose reading cannot be read
// keeps its written form and loses the reading.
void scanAnnotations(const uint8_t* text, size_t length, size_t firstCharacter, std::string* out,
                     std::vector<uint8_t>* map, std::vector<ScannedReading>* readings);

// The number of text positions the bytes take (one per character).
size_t countCharacters(const uint8_t* text, size_t length);

}  // namespace dic
