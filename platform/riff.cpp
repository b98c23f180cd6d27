/*
 * Walks the nested chunks of a RIFF file over a stdio stream. Opening yields a record holding the
 * stream, the file size and the position, and pkRiffClose frees it. A descend reads headers from
 * the current position, skips chunks that do not match and stops at the data of the one that does,
 * ready for reads. An ascend then seeks past that chunk, so the next descend starts at its
 * sibling's header. All calls on one file share its position, so their order matters.
 */
#include "platform/riff.h"

#include <sys/stat.h>

#include <cstdio>
#include <new>

#include "syslayer/byteorder.h"

struct PkRiffFile {
    FILE* stream = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;
};

namespace {

bool seekTo(PkRiffFile* file, uint64_t offset) {
    // off_t is signed, so a larger offset would turn negative in the cast below.
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    if (fseeko(file->stream, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    file->position = offset;
    return true;
}

// Reads exactly n bytes at the position.
bool readExact(PkRiffFile* file, uint8_t* out, size_t n) {
    size_t got = std::fread(out, 1, n, file->stream);
    // Counts the bytes of a short read too, so position stays in step with the stream.
    file->position += got;
    return got == n;
}

// Widened to 64 bits so the sum cannot wrap at 32. Data at 20 with size 5 ends at 20 + 5 + 1 = 26;
// size 6 also ends at 26.
uint64_t paddedEnd(const PkRiffChunk& chunk) {
    uint64_t size = chunk.cksize;
    return chunk.dataOffset + size + (size & 1);
}

bool hasType(uint32_t ckid) { return ckid == PK_FOURCC_RIFF || ckid == PK_FOURCC_LIST; }

// Reads the chunk header at the position; the position moves to its data.
bool readHeader(PkRiffFile* file, PkRiffChunk* out) {
    uint8_t head[8];
    uint64_t start = file->position;
    if (!readExact(file, head, sizeof head)) return false;
    out->ckid = endian::read32le(head);
    out->cksize = endian::read32le(head + 4);
    out->fccType = 0;
    out->dataOffset = start + 8;
    // The type's four bytes count towards cksize, so dataOffset stays in front of them while the
    // position moves behind them.
    if (hasType(out->ckid)) {
        uint8_t type[4];
        if (!readExact(file, type, sizeof type)) return false;
        out->fccType = endian::read32le(type);
    }
    return true;
}

bool matches(const PkRiffChunk& found, uint32_t wantId, uint32_t wantType, uint32_t flags) {
    // The RIFF flag wins when both flags are set.
    if (flags & PK_RIFF_FIND_RIFF) return found.ckid == PK_FOURCC_RIFF && found.fccType == wantType;
    if (flags & PK_RIFF_FIND_CHUNK) return found.ckid == wantId;
    return true;
}

}  // namespace

PkRiffFile* pkRiffOpen(const char* path) {
    if (path == nullptr) return nullptr;
    FILE* stream = std::fopen(path, "rb");
    if (stream == nullptr) return nullptr;
    struct stat info {};
    // A directory or pipe has no usable st_size, which bounds every search.
    if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(stream);
        return nullptr;
    }
    auto* file = new (std::nothrow) PkRiffFile;
    if (file == nullptr) {
        std::fclose(stream);
        return nullptr;
    }
    file->stream = stream;
    file->size = static_cast<uint64_t>(info.st_size);
    return file;
}

void pkRiffClose(PkRiffFile* file) {
    if (file == nullptr) return;
    std::fclose(file->stream);
    delete file;
}

uint64_t pkRiffFileSize(const PkRiffFile* file) { return file ? file->size : 0; }

uint32_t pkRiffDescend(PkRiffFile* file, PkRiffChunk* chunk, const PkRiffChunk* parent, uint32_t flags) {
    if (file == nullptr || chunk == nullptr) return PK_RIFF_ERR_BAD_ARGUMENT;
    // Saved first because chunk is both the request and the result; it is overwritten only on a
    // match.
    const uint32_t wantId = chunk->ckid;
    const uint32_t wantType = chunk->fccType;
    // The search ends at the parent's stored end or at the end of the file.
    uint64_t limit = file->size;
    if (parent != nullptr && parent->dataOffset + parent->cksize < limit) limit = parent->dataOffset + parent->cksize;
    // A failed search leaves the position where it started.
    const uint64_t origin = file->position;
    for (;;) {
        PkRiffChunk found;
        if (file->position + 8 > limit || !readHeader(file, &found)) break;
        if (matches(found, wantId, wantType, flags)) {
            *chunk = found;
            return PK_RIFF_OK;
        }
        // Skip the whole chunk; a size running past the end ends the search.
        uint64_t next = paddedEnd(found);
        if (next >= limit || !seekTo(file, next)) break;
    }
    seekTo(file, origin);
    return PK_RIFF_ERR_NOT_FOUND;
}

uint32_t pkRiffAscend(PkRiffFile* file, const PkRiffChunk* chunk) {
    if (file == nullptr || chunk == nullptr) return PK_RIFF_ERR_BAD_ARGUMENT;
    return seekTo(file, paddedEnd(*chunk)) ? PK_RIFF_OK : PK_RIFF_ERR_CANNOT_SEEK;
}

int64_t pkRiffRead(PkRiffFile* file, void* buffer, int64_t count) {
    // A null buffer is accepted only with a count of 0.
    if (file == nullptr || (buffer == nullptr && count > 0) || count < 0) return -1;
    size_t got = std::fread(buffer, 1, static_cast<size_t>(count), file->stream);
    file->position += got;
    return static_cast<int64_t>(got);
}
