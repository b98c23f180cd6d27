// Hysteresis, flattening and the gain-map writers.
#include "gain/gcmap.h"

#include "gain/gcmessage.h"
#include "platform/fileio.h"
#include "syslayer/byteorder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace gainprof {

namespace {

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

void putId(std::vector<uint8_t>& out, const std::string& id) {
    for (size_t i = 0; i < 4; ++i) out.push_back(i < id.size() ? static_cast<uint8_t>(id[i]) : 0);
}

bool writeFile(const std::string& path, const void* data, size_t size, const char* mode) {
    FILE* f = std::fopen(path.c_str(), mode);
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

bool gcDetectHysteresis(GcSweep& sweep, int32_t threshold) {
    const int32_t m = sweep.count;
    const int32_t half = m / 2;
    uint32_t greatest = 0;
    int32_t greatestGain = 0;
    for (int32_t i = 0; i < half; ++i) {
        int32_t down = sweep.levels[1 + i];
        int32_t up = sweep.levels[m - i];
        uint32_t diff = static_cast<uint32_t>(std::abs(down - up));
        if (diff > static_cast<uint32_t>(threshold)) {
            ++sweep.hysteresisCount;
            gcMessage("Detected Histeresis: threshold=%d level=%d downward=%d upward=%d diff=%d\n", threshold,
                      sweep.gains[i], down, up, static_cast<int32_t>(diff));
        }
        if (i == 0 || diff > greatest) {
            greatest = diff;
            greatestGain = sweep.gains[i];
        }
    }
    gcMessage("Histeresis Summary: threshold=%d, greatest difference=%d, @ level %d\n", threshold,
              static_cast<int32_t>(greatest), greatestGain);
    if (sweep.hysteresisCount == 0) {
        sweep.count = half + 1;
        return false;
    }
    return true;
}

int gcFlatten(int32_t count, const int32_t* levels, int32_t* out, int32_t variability) {
    if (count < 3 || variability < 1 || variability > 10000 || levels == nullptr || out == nullptr) return -1;
    int32_t band = static_cast<int32_t>(static_cast<uint32_t>(levels[0] * variability) / 20000u);
    int32_t top = levels[0] + band;
    int32_t bottom = levels[0] - band;
    int32_t segment = 0, length = 1, sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t value = std::min(levels[i], top);
        if (value < bottom) {
            segment = i;
            sum = value;
            length = 1;
            out[i] = value;
            top = value + band;
            bottom = std::max(0, value - band);
        } else {
            sum += value;
            int32_t mean = static_cast<int32_t>(static_cast<uint32_t>(sum) / static_cast<uint32_t>(length));
            for (int32_t j = segment; j <= i; ++j) out[j] = mean;
            top = mean + band;
            bottom = std::max(0, mean - band);
        }
        ++length;
    }
    return 0;
}

void gcReverse(int32_t* array, int32_t n) { std::reverse(array, array + n + 1); }

int gcFlattenSweep(GcSweep& sweep, int32_t variability) {
    const int32_t m = sweep.count;
    sweep.flat.assign(sweep.levels.size() + 2, 0);
    if (sweep.hysteresisCount == 0) return gcFlatten(m, &sweep.levels[1], &sweep.flat[1], variability);
    const int32_t half = m / 2;
    if (sweep.levels.size() < static_cast<size_t>(2 + 2 * half)) return -1;
    int rc = gcFlatten(half + 1, &sweep.levels[1], &sweep.flat[1], variability);
    if (rc != 0) return rc;
    gcReverse(&sweep.levels[1 + half], half);
    rc = gcFlatten(half, &sweep.levels[1 + half], &sweep.flat[1 + half], variability);
    gcReverse(&sweep.levels[1 + half], half);
    if (rc != 0) return rc;
    gcReverse(&sweep.flat[1 + half], half);
    const int32_t turn = 1 + half;
    sweep.flat[turn] = std::min({sweep.levels[turn], sweep.flat[turn - 1], sweep.flat[turn + 1]});
    return 0;
}

std::string gcHeaderText(const GcSweep& sw, const GcSettings& s) {
    const char* c = s.codecId.c_str();
    const char* mic = s.micId.c_str();
    std::string t;
    t += "/* Gain Characterization - generated file, do not edit */\n";
    appendf(t, "/* Flattened using variability 100ths = %d */\n", s.varPct100ths);
    t += "\n";
    appendf(t, "int %s%s_MAPDATA[] =\n", c, mic);
    t += "{\n";
    for (int32_t i = 0; i < sw.count; ++i)
        appendf(t, "   %5d, /* (raw: %5d) @ EAL Gain %3d */\n", sw.flat[i + 1], sw.levels[i + 1], sw.gains[i]);
    t += "};\n\n";
    appendf(t, "const EALMixMap %s%s =\n", c, mic);
    t += "{\n";
    t += "   'G', 'C', '1', '0',  /* signature and version */\n";
    appendf(t, "   0x%02X,                /* flags */\n", sw.flags);
    t += "   0, 0, 0,             /* reserved */\n";
    appendf(t, "   '%c', '%c', '%c', '%c',  /* CODEC ID */\n", c[0], c[1], c[2], c[3]);
    appendf(t, "   '%c', '%c', '%c', '%c',  /* microphone ID */\n", mic[0], mic[1], mic[2], mic[3]);
    t += "   16,                  /* bits per sample */\n";
    t += "   1,                   /* channels */\n";
    appendf(t, "   %d,                  /* maximum EAL gain */\n", s.maxGain);
    appendf(t, "   %d,                  /* minimum EAL gain */\n", s.minGain);
    appendf(t, "   %d,                  /* EAL step size */\n", s.gainStep);
    appendf(t, "   %d,                  /* count of values */\n", sw.count);
    appendf(t, "   %ldL,                /* user supplied value */\n", static_cast<long>(s.userValue));
    appendf(t, "   &%s%s_MAPDATA[0] /* Map data array */\n", c, mic);
    t += "};\n\n";
    return t;
}

std::vector<uint8_t> gcBinaryMap(const GcSweep& sw, const GcSettings& s, bool bigEndian) {
    std::vector<uint8_t> out{'G', 'C', '1', '0', static_cast<uint8_t>(sw.flags + GC_FLAG_BINARY), 0, 0, 0};
    putId(out, s.codecId);
    putId(out, s.micId);
    endian::Writer w(out, endian::orderFor(bigEndian));
    for (int32_t v : {16, 1, s.maxGain, s.minGain, s.gainStep, sw.count, s.userValue}) w.u32(static_cast<uint32_t>(v));
    for (int32_t i = 1; i <= sw.count; ++i) w.u32(static_cast<uint32_t>(sw.flat[i]));
    return out;
}

bool writeBinaryGainMap(const std::vector<uint8_t>& bytes, const std::string& path) {
    if (writeFile(path, bytes.data(), bytes.size(), "wb")) return true;
    gcMessage("Cannot open binary gain map file %s\n", path.c_str());
    return false;
}

int writeGainMap(const GcSweep& sweep, const GcSettings& s) {
    const std::string header = pkJoinPath(s.outputDir, s.headerName);
    const std::string text = gcHeaderText(sweep, s);
    if (!writeFile(header, text.data(), text.size(), "w")) {
        gcMessage("Output file [%s] could not be opened.\n", header.c_str());
        return 11;
    }
    bool le = writeBinaryGainMap(gcBinaryMap(sweep, s, false), pkJoinPath(s.outputDir, s.leName));
    bool be = writeBinaryGainMap(gcBinaryMap(sweep, s, true), pkJoinPath(s.outputDir, s.beName));
    return le && be ? 0 : 11;
}

}  // namespace gainprof
