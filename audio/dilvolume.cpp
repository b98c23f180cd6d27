// Device volume and mute: the volume block with its stored percents,
// playback volume through the wave-out device, record volume through the
// mixer, dilSetVolume, dilGetVolume, dilGetMute and dilSetMute.
#include "audio/dildevice.h"

#include "audio/dilpercent.h"

#include <new>

using namespace audlink;

namespace {

constexpr int32_t kNothingStored = -1;

bool isPlayback(const DilDevice* d) { return d->type == DIL_TYPE_PLAYBACK; }

// setPlayback depends on this range: 100 converts to 65535, the largest value a half word holds,
// and anything above would spill into the other channel.
FacilityCode checkPercent(int32_t percent) {
    if (percent < 0) return DIL_ERR_VOLUME_NEGATIVE;
    if (percent > 100) return DIL_ERR_VOLUME_ABOVE_100;
    return DIL_OK;
}

// Playback channel 1 is the low half of the device word, 2 the high half.
FacilityCode getPlayback(const DilDevice* d, uint32_t channel, int32_t* percent) {
    if (channel != 1 && channel != 2) return DIL_ERR_CHANNEL;
    uint32_t word = 0;
    if (PkMmResult r = pkWaveOutGetVolume(d->wave, &word)) return dilMapWaveResult(r);
    *percent = dilDeviceToPercent(channel == 1 ? word & 0xFFFFu : word >> 16);
    return DIL_OK;
}

// Channel 0 sets both halves; the other half keeps its value.
FacilityCode setPlayback(const DilDevice* d, uint32_t channel, int32_t percent) {
    if (channel > 2) return DIL_ERR_CHANNEL;
    if (FacilityCode rc = checkPercent(percent)) return rc;
    uint32_t word = 0, id = 0;
    // The driver takes both halves in one word, so the current word is read first to carry the
    // untouched half over.
    if (PkMmResult r = pkWaveOutGetVolume(d->wave, &word)) return dilMapWaveResult(r);
    const uint32_t raw = dilPercentToDevice(percent);
    // Channel 0 passes both tests. With word 0x80004000, channel 2 and 50 percent, raw is 32767
    // (0x7FFF) and the word becomes 0x7FFF4000.
    if (channel != 2) word = (word & 0xFFFF0000u) | raw;
    if (channel != 1) word = (word & 0x0000FFFFu) | (raw << 16);
    if (PkMmResult r = pkWaveOutGetID(d->wave, &id)) return dilMapWaveResult(r);
    return dilMapWaveResult(pkWaveOutSetVolume(id, word));
}

// With one channel the whole device is set; otherwise channel 1..count.
FacilityCode applyChannel(const DilDevice* d, uint32_t channel, int32_t percent) {
    // Also true for a playback device without separate left and right control; passing 0 there
    // moves both halves together.
    const bool all = d->volume.channels == 1;
    if (isPlayback(d)) return setPlayback(d, all ? 0 : channel, percent);
    return all ? jvqPuxAudioSetMicVol(d->wave, percent) : jvqPuxAudioSetMicVolChan(d->wave, percent, channel);
}

FacilityCode readChannel(const DilDevice* d, uint32_t channel, int32_t* percent) {
    if (isPlayback(d)) return getPlayback(d, channel, percent);
    if (d->volume.channels == 1) return jvqPuxAudioGetMicVol(d->wave, percent);
    return jvqPuxAudioGetMicVolChan(d->wave, percent, channel);
}

// Writes channels 1..count one after the other, continuing after a
// failure; the first failure is the result, so a partial set is never
// reported as success.
template <typename PercentOf> FacilityCode applyEach(const DilDevice* d, PercentOf percentOf) {
    FacilityCode first = DIL_OK;
    for (uint32_t c = 1; c <= d->volume.channels; ++c) {
        FacilityCode rc = applyChannel(d, c, percentOf(c));
        if (first == DIL_OK) first = rc;
    }
    return first;
}

// Reads the device into the stored volumes (one channel, or all for 0).
FacilityCode readIntoStore(DilDevice* d, uint32_t channel) {
    DilVolume& v = d->volume;
    // Channel 2 gives the range 2..2, channel 0 gives 1..channels.
    uint32_t from = channel ? channel : 1, to = channel ? channel : v.channels;
    FacilityCode first = DIL_OK;
    for (uint32_t c = from; c <= to; ++c) {
        int32_t percent = 0;
        FacilityCode rc = readChannel(d, c, &percent);
        // A channel that cannot be read keeps its earlier stored value, while the others are still
        // refreshed.
        if (rc == DIL_OK)
            v.stored[c] = percent;
        else if (first == DIL_OK)
            first = rc;
    }
    return first;
}

}  // namespace

namespace audlink {

// Fixes the channel count that bounds the later loops and slot indexes, then allocates the slots.
// Allocation comes last, so a failing driver or mixer call returns with no memory to give back.
FacilityCode dilVolumeSetUp(DilDevice* d, uint32_t formatChannels) {
    DilVolume& v = d->volume;
    v.muted = 0;
    v.agc = 0;
    v.channels = 1;
    if (d->type == DIL_TYPE_RECORD) {
        FacilityCode rc = formatChannels < 2 ? jvqPuxAudioInit(d->wave) : jvqPuxAudioInitChan(d->wave, &v.channels);
        if (rc != DIL_OK) return rc;
        // A count of 0 would leave the loops with nothing to write and make the average in
        // dilGetVolume divide by zero.
        if (v.channels == 0) v.channels = 1;
    } else if (formatChannels != 1) {
        uint32_t id = 0;
        PkWaveOutCaps caps{};
        PkMmResult r = pkWaveOutGetID(d->wave, &id);
        if (r == PK_MMSYSERR_NOERROR) r = pkWaveOutGetDevCaps(id, &caps);
        if (r != PK_MMSYSERR_NOERROR) return dilMapWaveResult(r);
        if (caps.support & PK_WAVECAPS_LRVOLUME) v.channels = 2;
    }
    // One slot more than there are channels, because they are indexed from 1; slot 0 is filled
    // below but not read here.
    v.stored = new (std::nothrow) int32_t[v.channels + 1];
    if (!v.stored) return DIL_ERR_NO_MEMORY;
    for (uint32_t c = 0; c <= v.channels; ++c) v.stored[c] = kNothingStored;
    return DIL_OK;
}

void dilVolumeRelease(DilDevice* d) {
    delete[] d->volume.stored;
    d->volume.stored = nullptr;
}

}  // namespace audlink

// While muted, a new percent goes only into the store and reaches the device when dilSetMute
// unmutes. Otherwise the device is written first, and the store follows only if that succeeded.
extern "C" DIL_EXPORT FacilityCode dilSetVolume(DilDevice* device, uint32_t channel, const int32_t* percent) {
    if (!device) return DIL_ERR_NO_DEVICE;
    if (!percent) return DIL_ERR_NULL_POINTER;
    DilVolume& v = device->volume;
    if (!v.stored) return DIL_ERR_SYSTEM;
    if (channel > v.channels) return DIL_ERR_CHANNEL;
    if (FacilityCode rc = checkPercent(*percent)) return rc;
    const int32_t p = *percent;
    if (!v.muted) {
        FacilityCode rc = channel ? applyChannel(device, channel, p) : applyEach(device, [p](uint32_t) { return p; });
        if (rc != DIL_OK) return rc;
    }
    if (channel)
        v.stored[channel] = p;
    else
        for (uint32_t c = 1; c <= v.channels; ++c) v.stored[c] = p;
    return DIL_OK;
}

extern "C" DIL_EXPORT FacilityCode dilGetVolume(DilDevice* device, uint32_t channel, int32_t* percent) {
    if (!device) return DIL_ERR_NO_DEVICE;
    DilVolume& v = device->volume;
    if (!v.stored) return DIL_ERR_SYSTEM;
    if (channel > v.channels) return DIL_ERR_CHANNEL;
    FacilityCode rc = DIL_OK;
    // While muted the device holds zeros, so the stored percents are the answer; otherwise the
    // device is read again, which picks up changes made elsewhere.
    if (v.stored[1] == kNothingStored || !v.muted) rc = readIntoStore(device, channel);
    // A null percent is accepted: the call then does no more than refresh the store.
    if (rc == DIL_OK && percent) {
        if (channel) {
            *percent = v.stored[channel];
        } else {
            // The mean is truncated: 40 and 75 sum to 115 and give 57.
            int64_t sum = 0;
            for (uint32_t c = 1; c <= v.channels; ++c) sum += v.stored[c];
            *percent = static_cast<int32_t>(sum / v.channels);
        }
    }
    return rc;
}

extern "C" DIL_EXPORT FacilityCode dilGetMute(DilDevice* device, uint32_t* muted) {
    if (!device) return DIL_ERR_NO_DEVICE;
    if (!muted) return DIL_ERR_NULL_POINTER;
    *muted = device->volume.muted;
    return DIL_OK;
}

extern "C" DIL_EXPORT FacilityCode dilSetMute(DilDevice* device, const uint32_t* muted) {
    if (!device) return DIL_ERR_NO_DEVICE;
    if (!muted) return DIL_ERR_NULL_POINTER;
    DilVolume& v = device->volume;
    if (!v.stored) return DIL_ERR_SYSTEM;
    const uint32_t want = *muted ? 1 : 0;
    // Muting twice must stop here: a second pass would read the zeros of the first into the store
    // and lose the volumes to restore.
    if (want == v.muted) return DIL_OK;
    FacilityCode rc;
    if (want) {
        if ((rc = readIntoStore(device, 0)) != DIL_OK) return rc;
        rc = applyEach(device, [](uint32_t) { return 0; });
    } else {
        // Writes back each channel's own percent, including one set by dilSetVolume during the
        // mute.
        rc = applyEach(device, [&v](uint32_t c) { return v.stored[c]; });
    }
    // Changes only when every channel took its value. After a failed unmute it is still 1, so a
    // repeated call writes the stored percents again.
    if (rc == DIL_OK) v.muted = want;
    return rc;
}
