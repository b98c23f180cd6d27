// Test helpers: whole files read and written, and a command run as a
// process with its output and errors kept in files of a scratch folder.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

// Runs the command through the shell; its stdout and stderr stay in dir as
// stdout.txt and stderr.txt for checks that read them again.
inline RunResult run(const std::string& command, const std::filesystem::path& dir) {
    const std::filesystem::path output = dir / "stdout.txt";
    const std::filesystem::path errors = dir / "stderr.txt";
    const std::string line = command + " > " + output.string() + " 2> " + errors.string();
    const int raw = std::system(line.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(output), readFile(errors)};
}

}  // namespace dic::test
