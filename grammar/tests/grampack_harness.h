// Helpers of the GRAMPACK tests: private directories, the fixture files,
// and running the programs as processes on them.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace gptest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A fresh directory of the running test that no parallel test shares.
inline std::string tempDir()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string tag = info != nullptr ? std::string(info->test_suite_name()) + "_" + info->name() : "x";
    for (char& c : tag)
        if (c == '/' || c == ' ' || c == '#')
            c = '_';
    const std::string dir = std::string(SK_TEST_TMP) + "/grampack_" + tag + "_" + std::to_string(::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

inline void writeText(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), std::streamsize(text.size()));
}

inline Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string readText(const std::string& path)
{
    const Bytes b = readBytes(path);
    return {b.begin(), b.end()};
}

struct RunResult {
    int code = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs a program with the arguments in cwd; stdout and stderr go to files
// of the directory, which are read back and removed.
inline RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd)
{
    const std::string outPath = cwd + "/.stdout", errPath = cwd + "/.stderr";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        if (!std::freopen(outPath.c_str(), "w", stdout) || !std::freopen(errPath.c_str(), "w", stderr))
            ::_exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    RunResult r;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid)
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = readText(outPath);
    r.err = readText(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return r;
}

inline std::string binary(const std::string& name) { return std::string(SK_BIN_DIR) + "/" + name; }

inline RunResult grampack(const std::vector<std::string>& args, const std::string& cwd)
{
    return run(binary("grampack"), args, cwd);
}

// The generated fixtures (voc initialisation files and pools), written once
// per test process.
inline const std::string& fixtureDir()
{
    static const std::string dir = [] {
        const std::string d = std::string(SK_TEST_TMP) + "/grampack_fixtures_" + std::to_string(::getpid());
        fs::create_directories(d);
        const RunResult r = run(SK_VOCFIXTUREGEN, {d}, d);
        EXPECT_EQ(r.code, 0) << r.err;
        return d;
    }();
    return dir;
}

inline std::string vocPath(const std::string& dir, const std::string& code = "en_us",
                           const std::string& task = "T1")
{
    return dir + "/data/LBLR/langs/" + code + "/le/" + task + ".TR";
}

inline std::string poolDir(const std::string& dir, const std::string& task = "T1")
{
    return dir + "/data/talvanta/vocabs/langs/" + task + "/pools";
}

// Copies a fixture file to a path, making its directory.
inline void placeFixture(const std::string& fixture, const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(fixtureDir() + "/" + fixture, path, fs::copy_options::overwrite_existing);
}

// The standard data: T1.TR and the pool test.ppl under the data root,
// and the set's directory out.
inline void placeStandardData(const std::string& dir)
{
    fs::create_directories(dir + "/out");
    placeFixture("T1.TR", vocPath(dir));
    placeFixture("test.ppl", poolDir(dir) + "/test.ppl");
}

// A settings file of the standard data with the given stanzas after it.
inline std::string settings(const std::string& params, const std::string& rest)
{
    return "set:\nname = out/vocab\ninit_prots_id = T1\n\nparams:\npath = data\nlanguage = english\n" + params +
           "\npools:\ntest.ppl\n\n" + rest;
}

// True when every needle occurs in text, in the order given.
inline ::testing::AssertionResult containsInOrder(const std::string& text, const std::vector<std::string>& needles)
{
    size_t at = 0;
    for (const std::string& n : needles) {
        const size_t hit = text.find(n, at);
        if (hit == std::string::npos)
            return ::testing::AssertionFailure() << "missing (in order) [" << n << "] in:\n" << text;
        at = hit + n.size();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace gptest
