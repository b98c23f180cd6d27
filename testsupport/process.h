// Runs a program as a child process: arguments, environment, standard input,
// working folder and file size limit in; exit code, stdout and stderr out.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct RunOptions {
    std::string cwd;                   // empty: the current folder
    std::vector<std::string> env;      // NAME=value set, a bare NAME removed
    std::optional<std::string> input;  // standard input; none: /dev/null
    bool stderrToStdout = false;       // one stream in the order written (2>&1)
    long fileSizeLimit = -1;           // RLIMIT_FSIZE in bytes; -1: none
    std::chrono::seconds timeout{0};   // killed after this long; 0: no limit
};

struct RunResult {
    int code = -1;    // exit status, 128 + signal, 127 not found, 126 no such cwd, -1 no process
    std::string out;  // standard output
    std::string err;  // standard error (empty with stderrToStdout)
};

// Runs program (a path, or a name looked up on PATH) with the arguments.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

// The path of a program of this build.
std::string binPath(const std::string& name);

// Options that run in the folder.
RunOptions in(const std::string& cwd);

}  // namespace testsupport
