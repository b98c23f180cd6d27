#include "synth/filesearch.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

namespace synth {

namespace {

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string directoryOf(const std::string& file) {
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

// The directory of the shared library or program that holds this code.
std::string moduleDirectory() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&findOnSearchPath), &info) != 0 && info.dli_fname != nullptr &&
        std::strchr(info.dli_fname, '/') != nullptr) {
        char resolved[PATH_MAX];
        if (::realpath(info.dli_fname, resolved) != nullptr) return directoryOf(resolved);
    }
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return std::string();
    self[n] = '\0';
    return directoryOf(self);
}

std::string currentDirectory() {
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : std::string();
}

bool fits(const std::string& path) { return path.size() <= static_cast<size_t>(FS_PATH_MAX); }

bool search(const char* name, std::string* found) {
    if (name == nullptr || *name == '\0') return false;
    if (std::strchr(name, '/') != nullptr) {
        *found = name;
        return fits(*found) && isRegularFile(*found);
    }
    for (const std::string& dir : {moduleDirectory(), currentDirectory()}) {
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + name;
        if (fits(candidate) && isRegularFile(candidate)) {
            *found = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace

int findOnSearchPath(const char* name, char* path) {
    // Callers are C-style: memory that runs out building a candidate path
    // is a failed search, not an exception.
    try {
        std::string found;
        if (!search(name, &found)) return 0;
        if (path != nullptr) std::memcpy(path, found.c_str(), found.size() + 1);
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int64_t fileSizeOnPath(const char* name, char* path) {
    char local[FS_PATH_MAX + 1];
    char* out = path != nullptr ? path : local;
    if (findOnSearchPath(name, out) == 0) return -1;
    struct stat info {};
    if (::stat(out, &info) != 0) return -1;
    return static_cast<int64_t>(info.st_size);
}

}  // namespace synth
