// Device information and capabilities: driver description, channel count
// and the supported-format bits.
#include "audio/dildevice.h"

#include <cstring>

using audlink::dilMapWaveResult;

namespace {

// Both queries rest on one driver capability read, which readCaps brings into a common record so
// that playback and recording look alike afterwards. dilQueryDevInfo stops at a failed read and
// leaves the caller's mask and record untouched, while dilQueryDevCaps goes on with a zeroed
// record and returns the read's code at the end. The caller's mask picks the fields to fill and
// comes back without the bits the layer cannot supply. Format bits have two sources: the driver's
// flag word for 11025, 22050 and 44100 Hz, and query-only opens for 8000 and 16000 Hz.
struct DriverCaps {
    uint16_t manufacturerId = 0;
    uint32_t driverVersion = 0;
    char productName[32] = {};
    uint32_t formats = 0;
    uint16_t channels = 0;
};

// Reads the capabilities of a playback (1) or record (2) device; other
// types leave the record zero and give DIL_ERR_BAD_TYPE.
FacilityCode readCaps(uint32_t deviceId, uint32_t type, DriverCaps& out) {
    PkMmResult r;
    if (type == DIL_TYPE_PLAYBACK) {
        PkWaveOutCaps c{};
        r = pkWaveOutGetDevCaps(deviceId, &c);
        out = {c.manufacturerId, c.driverVersion, {}, c.formats, c.channels};
        std::memcpy(out.productName, c.productName, sizeof out.productName);
    } else if (type == DIL_TYPE_RECORD) {
        PkWaveInCaps c{};
        r = pkWaveInGetDevCaps(deviceId, &c);
        out = {c.manufacturerId, c.driverVersion, {}, c.formats, c.channels};
        std::memcpy(out.productName, c.productName, sizeof out.productName);
    } else {
        return DIL_ERR_BAD_TYPE;
    }
    // Clears whatever a failed call may have left behind, because dilQueryDevCaps still reads
    // channels and formats from this record after an error.
    if (r != PK_MMSYSERR_NOERROR) out = DriverCaps{};
    return dilMapWaveResult(r);
}

struct Probe {
    uint32_t rate, bits, channels, bit;
};

// The two rates that kFlagBits does not cover. Each rate owns four neighbouring bits, 8000 Hz bits
// 0 to 3 and 16000 Hz bits 16 to 19, so 16000 Hz 16-bit stereo is bit 17, 0x20000.
constexpr Probe kProbes[] = {
    {8000, 16, 1, 0x1},      {8000, 16, 2, 0x2},      {8000, 8, 1, 0x4},      {8000, 8, 2, 0x8},
    {16000, 16, 1, 0x10000}, {16000, 16, 2, 0x20000}, {16000, 8, 1, 0x40000}, {16000, 8, 2, 0x80000},
};

// Driver format flag → supported-format bit (11025, 22050, 44100 Hz).
constexpr uint32_t kFlagBits[][2] = {
    {PK_WAVE_FORMAT_1M08, 1u << 6},  {PK_WAVE_FORMAT_1S08, 1u << 7},  {PK_WAVE_FORMAT_1M16, 1u << 4},
    {PK_WAVE_FORMAT_1S16, 1u << 5},  {PK_WAVE_FORMAT_2M08, 1u << 10}, {PK_WAVE_FORMAT_2S08, 1u << 11},
    {PK_WAVE_FORMAT_2M16, 1u << 8},  {PK_WAVE_FORMAT_2S16, 1u << 9},  {PK_WAVE_FORMAT_4M08, 1u << 14},
    {PK_WAVE_FORMAT_4S08, 1u << 15}, {PK_WAVE_FORMAT_4M16, 1u << 12}, {PK_WAVE_FORMAT_4S16, 1u << 13},
};

// PK_WAVE_FORMAT_QUERY only asks whether the format would open, so no handle comes back and there
// is nothing to close.
bool accepts(uint32_t deviceId, uint32_t type, const Probe& p) {
    PkWaveFormat w{};
    w.formatTag = PK_WAVE_FORMAT_PCM;
    w.channels = static_cast<uint16_t>(p.channels);
    w.samplesPerSec = p.rate;
    w.bitsPerSample = static_cast<uint16_t>(p.bits);
    // Bytes per frame over all channels: 16 bits * 2 channels / 8 = 4, which at 8000 Hz gives
    // 32000 bytes per second below.
    w.blockAlign = static_cast<uint16_t>(p.bits * p.channels / 8);
    w.avgBytesPerSec = p.rate * w.blockAlign;
    PkMmResult r = type == DIL_TYPE_RECORD ? pkWaveInOpen(nullptr, deviceId, &w, nullptr, 0, PK_WAVE_FORMAT_QUERY)
                                           : pkWaveOutOpen(nullptr, deviceId, &w, nullptr, 0, PK_WAVE_FORMAT_QUERY);
    return r == PK_MMSYSERR_NOERROR;
}

}  // namespace

extern "C" DIL_EXPORT FacilityCode dilQueryDevInfo(uint32_t deviceId, uint32_t type, uint32_t* mask, DilDevInfo* info) {
    if (!mask || !info) return DIL_ERR_NULL_POINTER;
    if (type != DIL_TYPE_PLAYBACK && type != DIL_TYPE_RECORD) return DIL_ERR_BAD_TYPE;
    DriverCaps caps;
    if (FacilityCode rc = readCaps(deviceId, type, caps)) return rc;
    if (*mask & DIL_INFO_MANUFACTURER) info->manufacturerId = caps.manufacturerId;
    if (*mask & DIL_INFO_DRIVER_VERSION) info->driverVersion = caps.driverVersion;
    if (*mask & DIL_INFO_PRODUCT_NAME) {
        // The driver's name need not be terminated: 31 characters at most.
        std::memcpy(info->productName, caps.productName, sizeof info->productName - 1);
        info->productName[sizeof info->productName - 1] = 0;
    }
    *mask &= ~DIL_INFO_UNSUPPORTED;
    return DIL_OK;
}

extern "C" DIL_EXPORT FacilityCode dilQueryDevCaps(uint32_t deviceId, uint32_t type, uint32_t* mask, DilDevCaps* caps) {
    if (!mask || !caps) return DIL_ERR_NULL_POINTER;
    DriverCaps driver;
    FacilityCode rc = readCaps(deviceId, type, driver);
    *mask &= ~DIL_CAPS_UNSUPPORTED;
    if (*mask & DIL_CAPS_CHANNELS) caps->channels = driver.channels;
    if (*mask & DIL_CAPS_SUPPORT) caps->support = 1;
    if (*mask & DIL_CAPS_FORMATS) {
        uint32_t bits = 0;
        // Costs eight driver calls, which is why it runs only when the mask asks for formats.
        for (const Probe& p : kProbes)
            if (accepts(deviceId, type, p)) bits |= p.bit;
        for (const auto& [flag, bit] : kFlagBits)
            if (driver.formats & flag) bits |= bit;
        caps->formats = bits;
    }
    return rc;
}
