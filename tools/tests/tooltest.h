// Helpers of the tool tests: the programs run as processes in the test's
// own folder, and fixture writers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "syslayer/byteorder.h"
#include "testsupport/bytes.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace tooltest {

using endian::append16le;
using endian::append32be;
using endian::append32le;
using testsupport::Bytes;
using testsupport::in;
using testsupport::readBytes;
using testsupport::readText;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::testDir;
using testsupport::writeBytes;
using testsupport::writeText;

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Runs a program of the build with the arguments; stdin is empty. The tools
// write to standard output only; anything on standard error is a
// sanitizer's or the run-time's report.
inline RunResult run(const std::string& name, const std::vector<std::string>& args, const RunOptions& opt = {}) {
    RunResult r = testsupport::runProgram(testsupport::binPath(name), args, opt);
    EXPECT_EQ(r.err, "") << name;
    return r;
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline void putChunk(Bytes& b, const char* id, const Bytes& data, uint32_t storedSize) {
    b.insert(b.end(), id, id + 4);
    append32le(b, storedSize);
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() % 2) b.push_back(0);
}
inline void putChunk(Bytes& b, const char* id, const Bytes& data) {
    putChunk(b, id, data, static_cast<uint32_t>(data.size()));
}

// A WAV file, correct by default: 16-bit mono PCM at 16000 Hz.
struct Wav {
    uint32_t tag = 1;
    uint32_t channels = 1;
    uint32_t rate = 16000;
    uint32_t bits = 16;
    uint32_t blockAlign = 0;  // 0: channels * bits / 8
    uint32_t fmtSize = 16;    // bytes of the fmt chunk (14 drops the bits field)
    Bytes data;               // the samples' bytes
    bool withFmt = true;
    bool withData = true;
    bool dataFirst = false;      // data chunk before the fmt chunk
    Bytes before;                // whole chunks placed before the data chunk
    int64_t dataSizeField = -1;  // stored data size, -1: the real one
    int64_t riffSizeField = -1;  // stored RIFF size, -1: the real one

    Bytes build() const {
        Bytes fmt;
        uint32_t align = blockAlign ? blockAlign : channels * bits / 8;
        append16le(fmt, static_cast<uint16_t>(tag));
        append16le(fmt, static_cast<uint16_t>(channels));
        append32le(fmt, rate);
        append32le(fmt, rate * align);
        append16le(fmt, static_cast<uint16_t>(align));
        append16le(fmt, static_cast<uint16_t>(bits));
        fmt.resize(fmtSize, 0);
        Bytes fmtChunk, dataChunk;
        putChunk(fmtChunk, "fmt ", fmt);
        putChunk(dataChunk, "data", data,
                 dataSizeField >= 0 ? static_cast<uint32_t>(dataSizeField) : static_cast<uint32_t>(data.size()));
        Bytes body = {'W', 'A', 'V', 'E'};
        if (dataFirst && withData) body.insert(body.end(), dataChunk.begin(), dataChunk.end());
        if (withFmt) body.insert(body.end(), fmtChunk.begin(), fmtChunk.end());
        body.insert(body.end(), before.begin(), before.end());
        if (!dataFirst && withData) body.insert(body.end(), dataChunk.begin(), dataChunk.end());
        Bytes file = {'R', 'I', 'F', 'F'};
        append32le(file,
                   riffSizeField >= 0 ? static_cast<uint32_t>(riffSizeField) : static_cast<uint32_t>(body.size()));
        file.insert(file.end(), body.begin(), body.end());
        return file;
    }
};

// n 16-bit samples of a ramp, little-endian.
inline Bytes samples(size_t n) {
    Bytes b;
    for (size_t i = 0; i < n; ++i) append16le(b, static_cast<uint16_t>((i * 2654435761u) >> 16));
    return b;
}

// A pst file: phones numbered from 1 in the order given, the first Null.
inline std::string phoneSetText(const std::vector<std::string>& names) {
    std::string t;
    for (size_t i = 0; i < names.size(); ++i) {
        t += "Phone" + std::to_string(i + 1) + ":\n";
        t += "Name = " + names[i] + "\n";
        t += "Number = " + std::to_string(i + 1) + "\n";
        t += "Description = phone " + names[i] + "\n";
        t += std::string("Shape = ") + (i == 0 ? "Null" : "Phonetic") + "\n";
    }
    return t;
}

// The phone set of most pool tests: 1 silence, z, u, a, p, l, then the
// letters of "new york" and "it's" that are missing.
inline const std::vector<std::string>& basicPhones() {
    static const std::vector<std::string> names = {"sil", "z", "u", "a", "p", "l", "n",
                                                   "y",   "o", "r", "k", "i", "t", "s"};
    return names;
}

}  // namespace tooltest
