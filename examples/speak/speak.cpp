// speak FILE OUT.wav: reads tagged romaji from FILE, one utterance a line,
// speaks it through the language module loaded with dlopen and writes the
// audio words to OUT.wav; phone events and index marks are printed as they
// arrive.
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "synth/klatt/wavfile.h"
#include "synth/ulqjajp.h"

namespace {

// The module synthesizes at the default voice's rate and has no query for it.
constexpr int32_t kModuleRate = 11025;

struct Host {
    std::vector<int32_t> words;
};

int onAudio(int count, int32_t* words, void* user) {
    auto* host = static_cast<Host*>(user);
    if (count > 0) host->words.insert(host->words.end(), words, words + count);
    return 1;
}
int onPhone(int name, int duration, void*) {
    if (name >= 0x21 && name < 0x7F) {
        std::printf("phone %c %d\n", name, duration);
    } else {
        std::printf("phone 0x%X %d\n", static_cast<unsigned>(name), duration);
    }
    return 1;
}
// An index mark of the text (`ui) reached in the audio.
int onMark(void*) {
    std::printf("mark\n");
    return 1;
}

// The module's library, dlopened for the program's lifetime.
class Module {
public:
    explicit Module(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Module() {
        if (engine_ != nullptr) {
            engine_->table->terminate(engine_);
            engine_->table->release(engine_);
        }
        if (handle_ != nullptr) dlclose(handle_);
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // The engine, initialized; null with a message when it cannot be had.
    UlqEngine* engine(std::string& error) {
        if (handle_ == nullptr) {
            error = dlerror();
            return nullptr;
        }
        auto getObject = reinterpret_cast<UlqGetObjectFn>(dlsym(handle_, ULQ_GET_OBJECT_NAME));
        void* out = nullptr;
        if (getObject == nullptr || getObject(ULQ_OBJECT_ENGINE, &out) != 1 || out == nullptr) {
            error = "the library offers no engine";
            return nullptr;
        }
        engine_ = static_cast<UlqEngine*>(out);
        if (engine_->table->initialize(engine_) != 0) {
            error = "the engine did not initialize";
            return nullptr;
        }
        return engine_;
    }

private:
    void* handle_;
    UlqEngine* engine_ = nullptr;
};

// The module beside the program: ../lib from the program's folder.
std::string modulePath() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "libulqjajp.so";
    return (self.parent_path().parent_path() / "lib" / "libulqjajp.so").string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: speak FILE OUT.wav\n");
        return 2;
    }
    const std::string input = argv[1], output = argv[2];
    std::ifstream in(input);
    if (!in) {
        std::fprintf(stderr, "speak: cannot read %s\n", input.c_str());
        return 1;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (in.bad()) {
        std::fprintf(stderr, "speak: cannot read %s\n", input.c_str());
        return 1;
    }

    Module module(modulePath());
    std::string error;
    UlqEngine* engine = module.engine(error);
    if (engine == nullptr) {
        std::fprintf(stderr, "speak: %s\n", error.c_str());
        return 1;
    }
    const UlqEngineTable& t = *engine->table;
    Host host;
    t.setAudioCallback(engine, onAudio, &host);
    t.setPhoneCallback(engine, onPhone, &host);
    t.setIndexPassedCallback(engine, onMark, &host);
    t.enablePhoneEvents(engine, 1);
    for (const std::string& line : lines) {
        if (t.addTextFlush(engine, line.c_str()) != 0) {
            std::fprintf(stderr, "speak: the engine refused the text: %s\n", line.c_str());
            return 1;
        }
    }

    // Written under a temporary name and renamed, so that a failure leaves
    // no partial file behind; anything but a regular file (a device, a pipe)
    // is written in place, as the rename would replace it.
    std::error_code ec;
    const auto kind = std::filesystem::status(output, ec).type();
    const bool inPlace = kind != std::filesystem::file_type::not_found && kind != std::filesystem::file_type::regular;
    const std::string written = inPlace ? output : output + ".part";
    size_t clipped = 0;
    bool ok = klatt::wavWrite(written, host.words, kModuleRate, &clipped);
    if (ok && !inPlace) {
        std::filesystem::rename(written, output, ec);
        ok = !ec;
    }
    if (!ok) {
        if (!inPlace) std::filesystem::remove(written, ec);
        std::fprintf(stderr, "speak: cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf("%zu samples at %d Hz, %zu clipped, in %s\n", host.words.size(), kModuleRate, clipped, output.c_str());
    return 0;
}
