// The tagged romaji text of an analysed sentence: the romaji of the mora
// codes, the words of an output phrase with their level and coverage
// commands, and the breath groups with their punctuation, tags and items.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "textanalysis/prosodybuilder.h"

namespace synth {
struct TextBuffer;
}

namespace dic {

class InputQueue;
class TagQueue;

// Appends the romaji of one mora code; 0 for the end code 255, else 1.
int romanizeMora(uint8_t code, std::string& text);

// What the formatter reads and updates of the engine.
struct FormatContext {
    TagQueue* tags = nullptr;
    InputQueue* items = nullptr;  // index marks and text items; may be null
    int32_t annotationMode = 0;
    int32_t lastPosition = -1;      // up to which words have been written
    int32_t sentencePosition = -1;  // of the last character read
    int32_t spellOut = 0;           // set by a spell-out tag
    std::string* work = nullptr;    // kept for the text of the groups, else one is made per call
};

// Writes a blank and the text of every item queued at or before `position`.
void writeDueItems(InputQueue& items, int32_t position, std::string& text);

// Writes one output phrase into `work`; `next` is the output phrase that
// follows it, or null.
void formatWords(FormatContext& context, const OutputPhrase& phrase, const OutputPhrase* next, std::string& work);

// Writes the groups into `out`; with `endOfInput` also every waiting tag and
// item. 1, or 0 when the output cannot grow.
int formatSentence(FormatContext& context, const std::vector<BreathGroup>& groups, bool endOfInput,
                   synth::TextBuffer* out);

}  // namespace dic
