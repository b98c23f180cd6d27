// The RIFF reader: the WAVE form, a walk over its chunks (into LIST chunks
// too) and the reads a WAV reader makes.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzzfile.h"
#include "platform/riff.h"

namespace {

// Reads a little of each chunk inside parent, descending once into lists.
void walk(PkRiffFile* riff, const PkRiffChunk& parent, int depth) {
    for (int n = 0; n < 64; ++n) {
        PkRiffChunk chunk;
        if (pkRiffDescend(riff, &chunk, &parent, 0) != PK_RIFF_OK) return;
        if (chunk.ckid == PK_FOURCC_LIST && depth < 2) {
            walk(riff, chunk, depth + 1);
        } else {
            uint8_t buffer[64];
            int64_t want = chunk.cksize < sizeof buffer ? chunk.cksize : sizeof buffer;
            pkRiffRead(riff, buffer, want);
        }
        if (pkRiffAscend(riff, &chunk) != PK_RIFF_OK) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::MemoryFile file(data, size);
    if (!file.ok()) return 0;
    PkRiffFile* riff = pkRiffOpen(file.path());
    if (riff == nullptr) return 0;
    PkRiffChunk wave;
    wave.fccType = pkFourCC('W', 'A', 'V', 'E');
    if (pkRiffDescend(riff, &wave, nullptr, PK_RIFF_FIND_RIFF) == PK_RIFF_OK) {
        PkRiffChunk fmt;
        fmt.ckid = pkFourCC('f', 'm', 't', ' ');
        if (pkRiffDescend(riff, &fmt, &wave, PK_RIFF_FIND_CHUNK) == PK_RIFF_OK) {
            uint8_t format[16];
            pkRiffRead(riff, format, sizeof format);
            pkRiffAscend(riff, &fmt);
        }
        PkRiffChunk chunk;
        chunk.ckid = pkFourCC('d', 'a', 't', 'a');
        pkRiffDescend(riff, &chunk, &wave, PK_RIFF_FIND_CHUNK);
        // Back to the start of the form for a plain walk.
        pkRiffClose(riff);
        riff = pkRiffOpen(file.path());
        if (riff != nullptr && pkRiffDescend(riff, &wave, nullptr, PK_RIFF_FIND_RIFF) == PK_RIFF_OK)
            walk(riff, wave, 0);
    }
    pkRiffClose(riff);
    return 0;
}
