// fork and exec with everything the child needs prepared before the fork, so
// that the child calls only async-signal-safe functions.
#include "testsupport/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Starts a program, feeds its standard input and collects its outputs. runProgram finds the
// executable, builds the argument and environment arrays and forks; child() puts the pipe ends on
// descriptors 0 to 2 and executes, while the parent closes the ends it doesn't use and runs
// exchange(). That loop normally ends when both outputs are closed; if the deadline passes first,
// the child is killed. waitpid then collects the child, and its status becomes the code.
extern char** environ;

namespace testsupport {

namespace {

// The parent's environment with the options' changes.
std::vector<std::string> childEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const std::string& change : changes) {
        // The compare below includes the `=`, so a change of `A` removes `A=1` but leaves `AB=2`.
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        if (change.find('=') != std::string::npos) env.push_back(change);
    }
    return env;
}

// program itself when it holds a slash, else the first executable of that
// name on PATH; empty when there is none.
std::string resolve(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // `<=` lets a trailing colon count as one more empty entry, and an empty entry means the
    // current folder.
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = (end > at ? dirs.substr(at, end - at) : ".") + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return {};
}

// The pointers lead into `strings`, which must stay unchanged until the exec; the null at the end
// is what execve stops at.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// O_CLOEXEC keeps the original descriptors out of the new program, which gets only the copies dup2
// makes. A leaked write end would keep its standard input from ever ending. -1 marks a closed end,
// so closing twice is harmless.
struct Pipe {
    int fd[2] = {-1, -1};
    bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
    void close(int end) {
        if (fd[end] >= 0) ::close(fd[end]);
        fd[end] = -1;
    }
    ~Pipe() {
        close(0);
        close(1);
    }
};

[[noreturn]] void child(const std::string& exe, char** argv, char** envp, Pipe& in, Pipe& out, Pipe& err, int devNull,
                        const RunOptions& opt) {
    const int stdinFd = opt.input ? in.fd[0] : devNull;
    if (::dup2(stdinFd, 0) < 0 || ::dup2(out.fd[1], 1) < 0 || ::dup2(opt.stderrToStdout ? out.fd[1] : err.fd[1], 2) < 0)
        ::_exit(126);
    if (!opt.cwd.empty() && ::chdir(opt.cwd.c_str()) != 0) ::_exit(126);
    ::signal(SIGPIPE, SIG_DFL);
    // Ignoring SIGXFSZ survives the exec, so a write past the limit fails with EFBIG instead of
    // killing the program.
    if (opt.fileSizeLimit >= 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{static_cast<rlim_t>(opt.fileSizeLimit), static_cast<rlim_t>(opt.fileSizeLimit)};
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ::execve(exe.c_str(), argv, envp);
    ::_exit(127);
}

// Feeds the input and drains both outputs until the child closes them or
// the deadline passes; false on the deadline.
bool exchange(Pipe& in, Pipe& out, Pipe& err, const std::string& input, RunResult& r,
              std::chrono::steady_clock::time_point deadline, bool limited) {
    size_t written = 0;
    if (in.fd[1] >= 0 && input.empty()) in.close(1);
    for (;;) {
        // poll skips a negative descriptor, so closed pipes keep their place in the array.
        pollfd fds[3] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}, {in.fd[1], POLLOUT, 0}};
        if (fds[0].fd < 0 && fds[1].fd < 0) return true;
        int wait = -1;
        if (limited) {
            using std::chrono::milliseconds;
            // Less than a whole millisecond left rounds to 0 and counts as the deadline.
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            wait = static_cast<int>(left.count());
        }
        if (::poll(fds, 3, wait) < 0) {
            if (errno == EINTR) continue;
            return true;
        }
        std::string* sinks[2] = {&r.out, &r.err};
        Pipe* pipes[2] = {&out, &err};
        for (int i = 0; i < 2; ++i) {
            // A hang-up is read too: data may still be in the pipe, and the 0 after it closes our
            // end.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0)
                sinks[i]->append(buf, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                pipes[i]->close(0);
        }
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // The pipe may take just part; `written` remembers where to go on, and closing after
            // the last byte gives the child its end of input.
            const ssize_t n = ::write(in.fd[1], input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if (n < 0 && errno != EINTR && errno != EAGAIN) written = input.size();  // the child stopped reading
            if (written == input.size()) in.close(1);
        }
    }
}

}  // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& opt) {
    RunResult r;
    const std::string exe = resolve(program);
    if (exe.empty()) {
        r.code = 127;  // as a shell says it
        return r;
    }
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings = childEnvironment(opt.env);
    std::vector<char*> argv = pointers(argStrings), envp = pointers(envStrings);

    Pipe in, out, err;
    if (!out.open() || !err.open() || (opt.input && !in.open())) return r;
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull < 0) return r;
    // A child that stops reading its input must not kill the test.
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    // An ignored signal stays ignored through exec, so child() sets SIGPIPE back to its default.
    if (opt.input) ::sigaction(SIGPIPE, &ignore, &saved);
    const pid_t pid = ::fork();
    if (pid == 0) child(exe, argv.data(), envp.data(), in, out, err, devNull, opt);
    ::close(devNull);
    in.close(0);
    // While the parent holds a write end, reading that pipe never reports its end, so exchange()
    // would wait for the deadline, or forever without one.
    out.close(1);
    err.close(1);
    // A child that answers while it reads must not find its output full
    // while the parent waits to write more input.
    if (in.fd[1] >= 0) ::fcntl(in.fd[1], F_SETFL, ::fcntl(in.fd[1], F_GETFL) | O_NONBLOCK);
    if (pid < 0) {
        if (opt.input) ::sigaction(SIGPIPE, &saved, nullptr);
        return r;
    }
    const auto deadline = std::chrono::steady_clock::now() + opt.timeout;
    if (!exchange(in, out, err, opt.input.value_or(std::string()), r, deadline, opt.timeout.count() > 0))
        ::kill(pid, SIGKILL);
    if (opt.input) ::sigaction(SIGPIPE, &saved, nullptr);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child killed at the deadline gives 128 + 9 = 137.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

std::string binPath(const std::string& name) { return std::string(SK_BIN_DIR) + "/" + name; }

RunOptions in(const std::string& cwd) {
    RunOptions o;
    o.cwd = cwd;
    return o;
}

}  // namespace testsupport
