// dicjajphost [sjis|euc|jis] FILE: loads the dictionary module beside the
// program through its factory, adds each line of FILE as text in the given
// encoding (annotation mode 1), processes it until the input is used up and
// writes that line's outputs on one line of standard output.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "textanalysis/rominterface.h"

namespace {

constexpr int32_t kParamEncoding = 2;
constexpr int32_t kAnnotationMode = 1;
constexpr int kProcessLimit = 100000;  // calls per line; a guard against a module that never ends
constexpr size_t kOutputBufferBytes = 1 << 16;

struct Encoding {
    const char* name;
    int32_t code;
};
constexpr Encoding kEncodings[] = {{"sjis", 0x80000}, {"euc", 0x80100}, {"jis", 0x80200}};

// The module beside the program: ../lib from the program's folder.
std::string modulePath() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "libdicjajp.so";
    return (self.parent_path().parent_path() / "lib" / "libdicjajp.so").string();
}

// The library and one counted object of it, for the program's lifetime.
class Module {
public:
    explicit Module(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Module() {
        if (object_ != nullptr) object_->release();
        if (handle_ != nullptr) dlclose(handle_);
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // The object; null with a message when it cannot be had.
    RomInterface* object(std::string& error) {
        if (handle_ == nullptr) {
            error = dlerror();
            return nullptr;
        }
        auto factory = reinterpret_cast<GetRomObjectFunction>(dlsym(handle_, "getRomObject"));
        void* out = nullptr;
        if (factory == nullptr || factory(kRomObjectNew, &out, 0, "dicjajphost") != 1 || out == nullptr) {
            error = "the library offers no object";
            return nullptr;
        }
        object_ = static_cast<RomInterface*>(out);
        return object_;
    }

private:
    void* handle_;
    RomInterface* object_ = nullptr;
};

// Processes one line; false when the module fails.
bool runLine(RomInterface* object, const std::string& line, std::string& out) {
    if (!line.empty()) {
        const int32_t added = object->addText(line.data(), static_cast<int32_t>(line.size()), kAnnotationMode);
        // A line that converts to no text (only shift sequences) adds nothing
        // and raises no error: an empty line.
        if (added == 0 && object->getErrorBits() == 0) return true;
        if (added != 1) return false;
    }
    for (int call = 0; call < kProcessLimit; ++call) {
        char* text = nullptr;
        // The host has nothing more to add while this line is read.
        const int32_t status = object->process(&text, 1);
        if (status == 0) return true;
        if (status == 2 && text != nullptr) out += text;
        if (status != 1 && status != 2) return false;
    }
    return false;
}

int usage() {
    std::fprintf(stderr, "usage: dicjajphost [sjis|euc|jis] FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) return usage();
    int32_t encoding = kEncodings[0].code;
    if (argc == 3) {
        encoding = 0;
        for (const Encoding& e : kEncodings) {
            if (std::strcmp(argv[1], e.name) == 0) encoding = e.code;
        }
        if (encoding == 0) {
            std::fprintf(stderr, "dicjajphost: unknown encoding '%s'\n", argv[1]);
            return usage();
        }
    }
    const char* path = argv[argc - 1];
    std::error_code ec;
    std::ifstream in(path, std::ios::binary);
    if (!std::filesystem::is_regular_file(path, ec) || !in) {
        std::fprintf(stderr, "dicjajphost: cannot read %s\n", path);
        return 1;
    }
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad()) {
        std::fprintf(stderr, "dicjajphost: cannot read %s\n", path);
        return 1;
    }
    Module module(modulePath());
    std::string error;
    RomInterface* object = module.object(error);
    if (object == nullptr) {
        std::fprintf(stderr, "dicjajphost: %s\n", error.c_str());
        return 1;
    }
    if (object->setParam(kParamEncoding, encoding) < 0) {
        std::fprintf(stderr, "dicjajphost: the module refused the encoding\n");
        return 1;
    }
    // Output goes out in large blocks rather than a write per few lines.
    static char outputBuffer[kOutputBufferBytes];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    std::istringstream lines(all.str());
    std::string line;
    std::string out;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.clear();
        if (!runLine(object, line, out)) {
            std::fprintf(stderr, "dicjajphost: %s:%d: the module failed (error bits %d)\n", path, number,
                         object->getErrorBits());
            return 1;
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fputc('\n', stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
