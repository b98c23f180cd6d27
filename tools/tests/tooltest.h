// Helpers of the tool tests: private temporary directories, running the
// programs as processes, file contents, and fixture writers.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tooltest {

using Bytes = std::vector<uint8_t>;

// A fresh directory that no parallel test shares.
inline std::string tempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string tag = info ? std::string(info->test_suite_name()) + "_" + info->name() : "x";
    for (char& c : tag)
        if (c == '/' || c == ' ' || c == '#') c = '_';
    std::string dir = std::string(SK_TEST_TMP) + "/tools_" + tag + "_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    return dir;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void writeBytes(const std::string& path, const Bytes& bytes) {
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

inline Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string readText(const std::string& path) {
    Bytes b = readBytes(path);
    return {b.begin(), b.end()};
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

struct RunResult {
    int code = -1;        // exit status, or 128 + signal
    std::string out;      // standard output
    std::string err;      // standard error
};

struct RunOptions {
    std::string cwd;                    // empty: the current directory
    std::vector<std::string> env;       // extra NAME=value entries
    long fileSizeLimit = -1;            // RLIMIT_FSIZE in bytes, -1: none
};

inline RunOptions in(const std::string& cwd) {
    RunOptions o;
    o.cwd = cwd;
    return o;
}

inline std::string program(const std::string& name) { return std::string(SK_BIN_DIR) + "/" + name; }


// Runs a program of the build with the arguments; stdin is empty. Output
// goes through pipes, so that a file size limit applies to the program's
// files only.
inline RunResult run(const std::string& name, const std::vector<std::string>& args, const RunOptions& opt = {}) {
    std::string exe = program(name);
    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        if (in < 0) ::_exit(126);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::dup2(in, 0);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        if (!opt.cwd.empty() && ::chdir(opt.cwd.c_str()) != 0) ::_exit(126);
        for (const std::string& e : opt.env) ::putenv(const_cast<char*>(e.c_str()));
        if (opt.fileSizeLimit >= 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit lim{static_cast<rlim_t>(opt.fileSizeLimit), static_cast<rlim_t>(opt.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &lim);
        }
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    RunResult r;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    for (int open = 2; open > 0;) {
        if (::poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The tools write to standard output only; anything else is a
    // sanitizer's or the run-time's report.
    EXPECT_EQ(r.err, "") << name;
    return r;
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline void putU16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void putU32(Bytes& b, uint32_t v) {
    putU16(b, v & 0xFFFF);
    putU16(b, v >> 16);
}
inline void putU32BE(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
inline uint32_t u32LE(const Bytes& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
inline uint32_t u32BE(const Bytes& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | uint32_t{b[at + 3]};
}

inline void putChunk(Bytes& b, const char* id, const Bytes& data, uint32_t storedSize) {
    b.insert(b.end(), id, id + 4);
    putU32(b, storedSize);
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
    uint32_t blockAlign = 0;        // 0: channels * bits / 8
    uint32_t fmtSize = 16;          // bytes of the fmt chunk (14 drops the bits field)
    Bytes data;                     // the samples' bytes
    bool withFmt = true;
    bool withData = true;
    bool dataFirst = false;         // data chunk before the fmt chunk
    Bytes before;                   // whole chunks placed before the data chunk
    int64_t dataSizeField = -1;     // stored data size, -1: the real one
    int64_t riffSizeField = -1;     // stored RIFF size, -1: the real one

    Bytes build() const {
        Bytes fmt;
        uint32_t align = blockAlign ? blockAlign : channels * bits / 8;
        putU16(fmt, tag);
        putU16(fmt, channels);
        putU32(fmt, rate);
        putU32(fmt, rate * align);
        putU16(fmt, align);
        putU16(fmt, bits);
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
        putU32(file, riffSizeField >= 0 ? static_cast<uint32_t>(riffSizeField) : static_cast<uint32_t>(body.size()));
        file.insert(file.end(), body.begin(), body.end());
        return file;
    }
};

// n 16-bit samples of a ramp, little-endian.
inline Bytes samples(size_t n) {
    Bytes b;
    for (size_t i = 0; i < n; ++i) putU16(b, static_cast<uint32_t>((i * 2654435761u) >> 16) & 0xFFFF);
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
    static const std::vector<std::string> names = {"sil", "z", "u", "a", "p", "l", "n", "y", "o", "r", "k", "i", "t", "s"};
    return names;
}

}  // namespace tooltest
