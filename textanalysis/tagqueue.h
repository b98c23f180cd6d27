// The embedded backquote tags of the input, waiting with their text
// positions until the formatter writes them or a cut-back drops them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace synth {
struct TextBuffer;
}

namespace dic {

using synth::TextBuffer;

class TagQueue {
public:
    static constexpr int kCapacity = 128;
    enum Kind : uint8_t { kKindTs = 0, kKindUi = 1, kKindOther = 2 };

    struct Tag {
        std::unique_ptr<char[]> text;  // NUL-terminated
        int16_t position = -1;         // -1 when free
        uint8_t kind = kKindOther;
    };

    // 1, or 0 when memory runs out or kCapacity tags already wait.
    int push(const char* text, size_t length, int16_t position);
    // Frees the oldest tag.
    void pop();
    // Frees every waiting tag whose position is greater than `position`.
    void dropAfter(int position);
    // The newest waiting tag of `kind` whose position is below `position`.
    const Tag* newestOfKind(int position, uint8_t kind) const;
    // Writes every waiting tag into `out` and empties the ring. 1, or 0 when
    // the output cannot grow.
    int flush(int32_t annotationMode, TextBuffer* out, bool omitPauses);

    int count() const { return count_; }
    // The i-th waiting tag, oldest first (0 <= i < count()).
    const Tag& at(int i) const { return ring_[(head_ + i) % kCapacity]; }

private:
    Tag& slot(int i) { return ring_[(head_ + i) % kCapacity]; }

    Tag ring_[kCapacity];
    uint8_t head_ = 0;
    uint8_t count_ = 0;
};

// Whether a tag written by the formatter keeps its escape in every mode.
bool tagAlwaysEscaped(const char* tag);
// The spell-out mode a "`ts<digit>" tag sets, or -1 for any other tag.
int spellOutCommand(const char* tag);

}  // namespace dic
