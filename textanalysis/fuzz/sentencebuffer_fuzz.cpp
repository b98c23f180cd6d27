// Arbitrary bytes as the text of a sentence buffer: every piece is cut
// until the text is used up, as the analyser does, with the tags flushed
// between sentences.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "synth/textbuffer.h"
#include "textanalysis/sentencebuffer.h"

using namespace synth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte splits the text in two, as a text that grows while it is read.
    const size_t first = size > 0 ? (data[0] * size) / 256 : 0;
    std::vector<uint8_t> text(data, data + size);
    auto buffer = std::make_unique<dic::SentenceBuffer>();
    TextBuffer* out = tbufCreate(64);
    if (out == nullptr) return 0;
    const uint8_t morae[] = {0, 1, 2};
    buffer->storeReadingAnnotation(size > 1 ? data[1] : 0, "w", "r", 1, morae, 3, 5);
    buffer->setText(text.data(), first);
    bool extended = false;
    for (int step = 0; step < 100000; ++step) {
        const int16_t result = buffer->cutNextPiece();
        for (int i = 0; i < buffer->pieceLength(); ++i) {
            if (buffer->charAt(i) == 0 || buffer->classAt(i) < 1 || buffer->classAt(i) > 13) __builtin_trap();
        }
        if (!extended && (result == dic::kCutInsideCharacter || result == dic::kCutEmptyAtEnd)) {
            buffer->extendText(text.data(), size);
            extended = true;
            continue;
        }
        if (result == dic::kCutEmptyAtEnd || result == dic::kCutTagFailed || result == dic::kCutInsideCharacter) break;
        if (buffer->sentenceEnd()) {
            tbufClear(out);
            buffer->tags().flush(step & 1, out, (step & 2) != 0);
        }
    }
    tbufFree(out);
    return 0;
}
