// klattwav: renders a steady vowel through the synthesizer and writes it as a
// WAV file, for listening and for outside measurement tools.
//   klattwav OUT.wav [rate=11025] [f0=100] [f1=700] [f2=1380] [f3=2500] [av=60] [ms=500]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "synth/tests/vowelrender.h"
#include "synth/tests/wavcapture.h"

using namespace klatt;

namespace {

// Accepts KEY=NUMBER with the number in lo to hi, and writes out only on success. False means
// either another key or a bad value, so main can try the keys in a chain and a failed try leaves
// the defaults untouched.
bool parseValue(const char* arg, const char* key, long lo, long hi, int32_t& out) {
    const size_t len = std::strlen(key);
    if (std::strncmp(arg, key, len) != 0 || arg[len] != '=') return false;
    // strtol sets errno on overflow but does not clear it. The end pointer then catches an empty
    // value such as f1= and trailing text as in 12x.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(arg + len + 1, &end, 10);
    if (errno != 0 || end == arg + len + 1 || *end != '\0' || v < lo || v > hi) return false;
    out = static_cast<int32_t>(v);
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: klattwav OUT.wav [rate=11025|8000] [f0=HZ] [f1=HZ] [f2=HZ] [f3=HZ] [av=DB] [ms=N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '\0') return usage();
    VowelSpec spec;
    int32_t f0 = 100;
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        int32_t rate = 0;
        bool ok;
        // 9000 parses here and is refused by the next line; 16000 is out of range, falls through
        // to the other keys and fails there with the same message.
        if (parseValue(a, "rate", 8000, 11025, rate)) {
            ok = rate == 8000 || rate == 11025;
            spec.rate = rate;
        } else {
            // Evaluation stops at the first key that accepts the argument; a repeated key
            // overwrites the earlier value.
            ok = parseValue(a, "f0", 40, 1000, f0) || parseValue(a, "f1", 100, 5000, spec.formants[0]) ||
                 parseValue(a, "f2", 100, 5000, spec.formants[1]) || parseValue(a, "f3", 100, 5000, spec.formants[2]) ||
                 parseValue(a, "av", 0, 80, spec.av) || parseValue(a, "ms", 5, 60000, spec.ms);
        }
        if (!ok) {
            std::fprintf(stderr, "klattwav: bad argument: %s\n", a);
            return usage();
        }
    }
    spec.f0Tenths = f0 * 10;
    std::vector<int32_t> samples;
    if (!renderVowel(spec, samples)) {
        std::fprintf(stderr, "klattwav: synthesis failed\n");
        return 1;
    }
    size_t clipped = 0;
    if (!wavWrite(argv[1], samples, spec.rate, &clipped)) {
        std::fprintf(stderr, "klattwav: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%zu samples at %d Hz, %zu clipped\n", samples.size(), spec.rate, clipped);
    return 0;
}
