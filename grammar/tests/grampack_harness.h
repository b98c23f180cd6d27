// Helpers of the GRAMPACK tests: the fixture files and the programs run as
// processes on them in the test's own directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/bytes.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace grammar {

namespace gptest {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::readBytes;
using testsupport::readText;
using testsupport::RunResult;
using testsupport::writeText;

// Runs a program with the arguments in cwd.
inline RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
    return testsupport::runProgram(program, args, testsupport::in(cwd));
}

// The running test's own directory, emptied: each call starts afresh.
inline std::string tempDir() { return testsupport::freshTestDir(); }

inline std::string binary(const std::string& name) { return testsupport::binPath(name); }

inline RunResult grampack(const std::vector<std::string>& args, const std::string& cwd) {
    return run(binary("grampack"), args, cwd);
}

// The generated fixtures (voc initialisation files and pools), written once
// per test process.
inline const std::string& fixtureDir() {
    static const testsupport::TempDir dir("fixtures");
    static const bool made = [] {
        const RunResult r = run(SK_VOCFIXTUREGEN, {dir.path()}, dir.path());
        EXPECT_EQ(r.code, 0) << r.err;
        return r.code == 0;
    }();
    (void)made;
    return dir.path();
}

inline std::string vocPath(const std::string& dir, const std::string& code = "en_us", const std::string& task = "T1") {
    return dir + "/data/LBLR/langs/" + code + "/le/" + task + ".TR";
}

inline std::string poolDir(const std::string& dir, const std::string& task = "T1") {
    return dir + "/data/talvanta/vocabs/langs/" + task + "/pools";
}

// Copies a fixture file to a path, making its directory.
inline void placeFixture(const std::string& fixture, const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(fixtureDir() + "/" + fixture, path, fs::copy_options::overwrite_existing);
}

// The standard data: T1.TR and the pool test.ppl under the data root,
// and the set's directory out.
inline void placeStandardData(const std::string& dir) {
    fs::create_directories(dir + "/out");
    placeFixture("T1.TR", vocPath(dir));
    placeFixture("test.ppl", poolDir(dir) + "/test.ppl");
}

// A settings file of the standard data with the given stanzas after it.
inline std::string settings(const std::string& params, const std::string& rest) {
    return "set:\nname = out/vocab\ninit_prots_id = T1\n\nparams:\npath = data\nlanguage = english\n" + params +
           "\npools:\ntest.ppl\n\n" + rest;
}

// True when every needle occurs in text, in the order given.
inline ::testing::AssertionResult containsInOrder(const std::string& text, const std::vector<std::string>& needles) {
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

}  // namespace grammar
