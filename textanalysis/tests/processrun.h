// Test helpers: whole files read and written, and a command line run as a
// process with its output and errors kept in files of a scratch folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/process.h"

namespace dic::test {

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

struct RunResult {
    int status;
    std::string output;
    std::string errors;
};

// Runs the program and arguments of a command line split at blanks (the
// tests' paths hold none); its stdout and stderr also stay in dir as
// stdout.txt and stderr.txt for checks that read them again.
inline RunResult run(const std::string& command, const std::filesystem::path& dir) {
    std::vector<std::string> words;
    std::istringstream in(command);
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty()) return {-1, "", ""};
    const std::string program = words.front();
    words.erase(words.begin());
    const testsupport::RunResult r = testsupport::runProgram(program, words);
    writeFile(dir / "stdout.txt", r.out);
    writeFile(dir / "stderr.txt", r.err);
    return {r.code, r.out, r.err};
}

}  // namespace dic::test
