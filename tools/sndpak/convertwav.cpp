// One WAV file to its two PCM records.
#include <cstdio>
#include <utility>
#include <memory>
#include <new>

#include "platform/fileio.h"
#include "platform/riff.h"
#include "syslayer/byteorder.h"
#include "toolkit/toolfiles.h"
#include "toolkit/toollog.h"
#include "tools/sndpak/pcmbuilder.h"

using tk::toolFlagBit;

namespace sndpak {

namespace {

constexpr uint32_t kWaveFormatPcm = 1;
// checkWaveFormat reads up to byte 15 of the record, so a shorter chunk would make it read past
// the buffer.
constexpr uint32_t kFormatChunkMin = 16;  // the PCM format record

// Lets unique_ptr close the file on the early returns of convertWav; it is not invoked for a null
// handle.
struct RiffCloser {
    void operator()(PkRiffFile* f) const { pkRiffClose(f); }
};
using RiffHandle = std::unique_ptr<PkRiffFile, RiffCloser>;

// Reads a chunk's data whole; null after logging the failure.
std::unique_ptr<uint8_t[]> readChunk(PkRiffFile* riff, uint32_t size, const char* allocFailed, const char* readFailed) {
    // An empty chunk still gets one byte, so a null result means failure and nothing else. The
    // nothrow form turns a lack of memory into a logged error instead of an exception.
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size ? size : 1]);
    if (!data) {
        toolLog(1, "%s", allocFailed);
        return nullptr;
    }
    // A short read counts as failure. Comparing as signed 64-bit also makes a negative return
    // value differ from the expected size.
    if (pkRiffRead(riff, data.get(), size) != static_cast<int64_t>(size)) {
        toolLog(1, "%s", readFailed);
        return nullptr;
    }
    return data;
}

// Finds, checks and ascends out of the fmt chunk; 0 or 9.
int readFormat(PkRiffFile* riff, const PkRiffChunk& wave, const std::string& name, uint32_t fileSize) {
    toolLog(5, "   finding \"FMT\" chunk");
    PkRiffChunk fmt;
    fmt.ckid = pkFourCC('f', 'm', 't', ' ');
    if (pkRiffDescend(riff, &fmt, &wave, PK_RIFF_FIND_CHUNK) != PK_RIFF_OK) {
        toolLog(1, "Waveform-audio file has no \"FMT\" chunk.");
        return PCM_EXIT_FORMAT;
    }
    toolLog(5, "   getting size of \"FMT\" chunk");
    // The size comes from the file itself and decides the allocation below, so a corrupt header
    // claiming gigabytes is stopped by comparing it with the real file size.
    if (fmt.cksize > fileSize) {
        toolLog(1, "mmioDescend is returning a bad chunk size.");
        return PCM_EXIT_FORMAT;
    }
    if (fmt.cksize < kFormatChunkMin) {
        toolLog(1, "[%s] format chunk has %u bytes; a PCM format needs %u.", name.c_str(), fmt.cksize, kFormatChunkMin);
        return PCM_EXIT_FORMAT;
    }
    toolLog(5, "   reading \"FMT\" chunk");
    // Reads the chunk at its stated size, which may exceed 16 bytes when the format record carries
    // an extension; the check looks at the first 16.
    auto format =
        readChunk(riff, fmt.cksize, "Failed to allocate memory for format chunk.", "Failed to read format chunk.");
    if (!format) return PCM_EXIT_FORMAT;
    int rc = checkWaveFormat(name, format.get());
    // Leaving the chunk lets readData search for its own chunk from the level of the WAVE parent.
    // On a rejected format the position no longer matters, because the caller gives up.
    if (rc == 0) pkRiffAscend(riff, &fmt);
    return rc;
}

// Finds and reads the data chunk.
std::unique_ptr<uint8_t[]> readData(PkRiffFile* riff, const PkRiffChunk& wave, const std::string& name,
                                    uint32_t fileSize, uint32_t& size) {
    toolLog(5, "   finding \"DATA\" chunk");
    PkRiffChunk data;
    data.ckid = pkFourCC('d', 'a', 't', 'a');
    if (pkRiffDescend(riff, &data, &wave, PK_RIFF_FIND_CHUNK) != PK_RIFF_OK) {
        toolLog(1, "Waveform-audio file has no data chunk.");
        return nullptr;
    }
    toolLog(5, "   getting size of \"DATA\" chunk");
    // Checked before reading, because readChunk accepts a size of zero and would return a valid
    // buffer.
    if (data.cksize == 0) {
        toolLog(1, "The data chunk contains no data.");
        return nullptr;
    }
    if (data.cksize > fileSize) {
        toolLog(1, "mmioDescend is returning a bad data size.");
        return nullptr;
    }
    // The big-endian record swaps byte pairs; a last odd byte would stay
    // unswapped.
    if (data.cksize % 2 != 0) {
        toolLog(1, "[%s] data chunk has %u bytes; 16-bit samples need an even number.", name.c_str(), data.cksize);
        return nullptr;
    }
    toolLog(5, "   reading \"DATA\" chunk");
    // The output size is set once the checks have passed; the caller uses it just when the
    // returned pointer is not null.
    size = data.cksize;
    return readChunk(riff, size, "Failed to allocate memory for data chunk.", "Failed to read data chunk.");
}

// Writes one record; 0, 10 (not created) or 9 (write failed).
int writeRecord(const std::string& path, const uint8_t* data, uint32_t size) {
    toolLog(5, "opening output file [%s]", path.c_str());
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        toolLog(1, "Failed to open output file [%s]", path.c_str());
        return PCM_EXIT_OPEN;
    }
    toolLog(5, "Writing output file.");
    // The close is a separate step so that it happens even after a failed write. Its result counts
    // too, since buffered data may be written out only then, and the partial file is removed once
    // it is closed.
    bool ok = std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) != 0) ok = false;
    if (!ok) {
        toolLog(1, "Failed write to output file [%s]", path.c_str());
        toolRemovePartial(path.c_str());
        return PCM_EXIT_FORMAT;
    }
    return 0;
}

}  // namespace

int checkWaveFormat(const std::string& name, const uint8_t* format) {
    // Fields are decoded byte by byte as little-endian, whatever the host: 80 3E 00 00 at offset 4
    // reads as 16000. The average byte rate at offsets 8 to 11 is skipped. The caller must supply
    // at least 16 bytes.
    uint32_t tag = endian::read16le(format), channels = endian::read16le(format + 2);
    uint32_t rate = endian::read32le(format + 4);
    uint32_t blockAlign = endian::read16le(format + 12), bits = endian::read16le(format + 14);
    if (tag != kWaveFormatPcm) {
        toolLog(1, "[%s] format tag = %d. It must be converted to \"WAVE_FORMAT_PCM\" (%d).", name.c_str(),
                static_cast<int>(tag), static_cast<int>(kWaveFormatPcm));
        return PCM_EXIT_FORMAT;
    }
    if (rate != 11025 && rate != 16000 && rate != 22050 && rate != 44100) {
        toolLog(1, "[%s] sample rate = %d. It must be converted to 11k (11025), 16k, 22k or 44k.", name.c_str(),
                static_cast<int>(rate));
        return PCM_EXIT_FORMAT;
    }
    // This has to precede the block-align test: with one channel, block align is the size of one
    // sample in bytes, which the bit-depth message below relies on.
    if (channels != 1) {
        toolLog(1, "[%s] channels = %d. It must be converted to mono (1 channel).", name.c_str(),
                static_cast<int>(channels));
        return PCM_EXIT_FORMAT;
    }
    // Block align 2 with fewer bits is padded 8-bit audio, not 16-bit PCM.
    if (blockAlign != 2 || bits != 16) {
        // The reported depth comes from whichever field is wrong: block align 1 is shown as 8
        // bits, while block align 2 with 12 valid bits is shown as 12.
        toolLog(1, "[%s] bits per sample = %d. It must be converted to 16 bit or re-recorded.", name.c_str(),
                static_cast<int>(blockAlign != 2 ? blockAlign * 8 : bits));
        return PCM_EXIT_FORMAT;
    }
    return 0;
}

// Builds an output name from the input's base name, dropping its directory and last extension:
// "in/hello.wav" with "_pcm.LE" becomes "hello_pcm.LE", placed in dir unless dir is empty. Both
// slash styles end a directory.
std::string pcmOutputName(const std::string& dir, const std::string& input, const char* suffix) {
    size_t sep = input.find_last_of("/\\");
    std::string base = sep == std::string::npos ? input : input.substr(sep + 1);
    const int dot = toolLastDot(base.c_str());
    // A dot in first position is kept, as cutting there would leave an empty base name.
    if (dot > 0) base.resize(static_cast<size_t>(dot));
    return dir.empty() ? base + suffix : pkJoinPath(dir, base + suffix);
}

// Reads and checks the whole input before creating an output, so a rejected WAV leaves no records
// behind. Returns 0 or the exit code of the first step that failed.
int convertWav(const PcmBuilderTool& tool, const std::string& input) {
    uint32_t fileSize = 0;
    // The size is fetched first because the format and data steps use it as the upper bound for
    // chunk sizes.
    if (toolFileSize(input.c_str(), &fileSize) != 0 || fileSize == 0) {
        toolLog(1, "Error getting size of file %s", input.c_str());
        return PCM_EXIT_OPEN;
    }
    toolLog(5, "Converting file: %s", input.c_str());
    RiffHandle riff(pkRiffOpen(input.c_str()));
    if (!riff) {
        toolLog(1, "Windows mmioOpen() call failed.");
        return PCM_EXIT_OPEN;
    }
    PkRiffChunk wave;
    wave.fccType = pkFourCC('W', 'A', 'V', 'E');
    if (pkRiffDescend(riff.get(), &wave, nullptr, PK_RIFF_FIND_RIFF) != PK_RIFF_OK) {
        toolLog(1, "[%s] is not a waveform-audio file.", input.c_str());
        return PCM_EXIT_FORMAT;
    }
    int rc = readFormat(riff.get(), wave, input, fileSize);
    if (rc != 0) return rc;
    uint32_t size = 0;
    auto data = readData(riff.get(), wave, input, fileSize, size);
    if (!data) return PCM_EXIT_FORMAT;
    // The samples are in memory by now, so the input is closed before the outputs are opened.
    riff.reset();
    bool shortNames = (tool.givenFlags & toolFlagBit('a')) != 0;
    // With the a flag "hello.wav" yields "hello.LE" and "hello.BE"; without it, "hello_pcm.LE" and
    // "hello_pcm.BE".
    std::string le = pcmOutputName(tool.outputDir, input, shortNames ? ".LE" : "_pcm.LE");
    std::string be = pcmOutputName(tool.outputDir, input, shortNames ? ".BE" : "_pcm.BE");
    // Both names are tested before either file is written, so a name that is too long cannot leave
    // half a pair.
    if (le.size() > PCM_PATH_MAX || be.size() > PCM_PATH_MAX) {
        toolLog(1, "Filename [%s] is too long.", tool.outputDir.c_str());
        return PCM_EXIT_OPEN;
    }
    // WAV samples are little-endian already, so this record is the data chunk unchanged. It must
    // be written before the swap below.
    rc = writeRecord(le, data.get(), size);
    if (rc != 0) return rc;
    // Swaps in place, turning the bytes 34 12 into 12 34, which saves a second buffer but destroys
    // the little-endian data. If the next write fails, the first record stays on disk.
    endian::swapEach16({data.get(), size});
    return writeRecord(be, data.get(), size);
}

}  // namespace sndpak
