// The audio device layer: recording and playback through the wave devices
// with caller-owned buffers, one completion thread per process for all
// client callbacks, and device volume, mute, automatic gain control and
// capability queries. Built into libaudlink.so and linked into programs.
//
// Every function returns a FacilityCode (0 = success; codes in dilcodes.h).
// Clients own every AudioFormat, AudioBuffer and DilCallbacks they pass and
// keep them valid while the device is open: the layer keeps the pointers.
#pragma once

#include "audio/dilcodes.h"

#include <cstdint>

#define DIL_EXPORT __attribute__((visibility("default")))

inline constexpr uint32_t DIL_TYPE_PLAYBACK = 1;
inline constexpr uint32_t DIL_TYPE_RECORD = 2;

// AudioBuffer.status
inline constexpr uint32_t DIL_BUFFER_QUEUED = 6;
inline constexpr uint32_t DIL_BUFFER_DONE = 4;

// Bit 0 of the flag word of dilDevOpen: the device opened.
inline constexpr uint32_t DIL_OPEN_FLAG_OPENED = 0x1;

struct AudioFormat {
    int32_t formatTag;  // 1 = PCM, the only one accepted
    int32_t samplesPerSecond;
    int32_t bitsPerSample;
    int32_t channels;
};

struct AudioBuffer {
    uint8_t* data;
    uint32_t ealState;   // the abstraction layer's; never touched here
    uint32_t length;     // bytes in data
    uint32_t bytesDone;  // set on completion: bytes played or recorded
    AudioBuffer* next;   // queue links of the abstraction layer
    AudioBuffer* prev;
    uint32_t status;  // DIL_BUFFER_QUEUED, then DIL_BUFFER_DONE
    uint32_t reserved[2];
};

// Both callbacks must be set; they run on the completion thread (and, for
// buffers handed back by stop, reset or close, on the caller's thread).
struct DilCallbacks {
    void (*onError)(void* user, FacilityCode code);
    void (*onBufferDone)(void* user, AudioBuffer* buffer);
    void* user;
};

struct DilDevice;  // opaque

// Filled by dilQueryDevInfo according to the field mask.
inline constexpr uint32_t DIL_INFO_MANUFACTURER = 0x20;
inline constexpr uint32_t DIL_INFO_PRODUCT_NAME = 0x80;
inline constexpr uint32_t DIL_INFO_DRIVER_VERSION = 0x400;
inline constexpr uint32_t DIL_INFO_UNSUPPORTED = 0x40 | 0x100 | 0x200 | 0x800 | 0x1000;

struct DilDevInfo {
    uint32_t manufacturerId;
    uint32_t unused1;
    uint32_t driverVersion;
    uint32_t unused2[8];
    char productName[32];  // always terminated
};

// Filled by dilQueryDevCaps according to the field mask.
inline constexpr uint32_t DIL_CAPS_SUPPORT = 0x01;
inline constexpr uint32_t DIL_CAPS_UNSUPPORTED = 0x02 | 0x04;
inline constexpr uint32_t DIL_CAPS_CHANNELS = 0x08;
inline constexpr uint32_t DIL_CAPS_FORMATS = 0x10;

struct DilDevCaps {
    uint32_t support;
    uint32_t unused1[2];
    uint32_t channels;
    uint32_t unused2;
    uint32_t formats;  // 4 bits per rate (16M, 16S, 8M, 8S): 8000, 11025, 22050, 44100, 16000 Hz
};

extern "C" {

// Starts the completion thread (stack of extraStack + 4096 bytes). A second
// call while the layer is open does nothing and returns 0.
[[nodiscard]] DIL_EXPORT FacilityCode dilOpen(uint32_t extraStack);
[[nodiscard]] DIL_EXPORT FacilityCode dilClose();
[[nodiscard]] DIL_EXPORT FacilityCode dilQueryDevCount(uint32_t type, uint32_t* count);

[[nodiscard]] DIL_EXPORT FacilityCode dilDevOpen(uint32_t deviceId, uint32_t type, DilDevice** device,
                                                 const AudioFormat* format, const DilCallbacks* callbacks,
                                                 uint32_t* flags);
[[nodiscard]] DIL_EXPORT FacilityCode dilDevClose(DilDevice* device);
[[nodiscard]] DIL_EXPORT FacilityCode dilDevWrite(DilDevice* device, AudioBuffer* buffer);
[[nodiscard]] DIL_EXPORT FacilityCode dilDevRead(DilDevice* device, AudioBuffer* buffer);
[[nodiscard]] DIL_EXPORT FacilityCode dilDevWriteStart(DilDevice* device);
[[nodiscard]] DIL_EXPORT FacilityCode dilDevReadStart(DilDevice* device);
[[nodiscard]] DIL_EXPORT FacilityCode dilDevWriteStop(DilDevice* device);
[[nodiscard]] DIL_EXPORT FacilityCode dilDevReadStop(DilDevice* device);
[[nodiscard]] DIL_EXPORT FacilityCode dilDevWriteReset(DilDevice* device);
[[nodiscard]] DIL_EXPORT FacilityCode dilDevReadReset(DilDevice* device);

// Volumes in percent 0..100; channel 0 means all channels.
[[nodiscard]] DIL_EXPORT FacilityCode dilSetVolume(DilDevice* device, uint32_t channel, const int32_t* percent);
[[nodiscard]] DIL_EXPORT FacilityCode dilGetVolume(DilDevice* device, uint32_t channel, int32_t* percent);
[[nodiscard]] DIL_EXPORT FacilityCode dilGetMute(DilDevice* device, uint32_t* muted);
[[nodiscard]] DIL_EXPORT FacilityCode dilSetMute(DilDevice* device, const uint32_t* muted);
[[nodiscard]] DIL_EXPORT FacilityCode dilQueryDevInfo(uint32_t deviceId, uint32_t type, uint32_t* mask,
                                                      DilDevInfo* info);
[[nodiscard]] DIL_EXPORT FacilityCode dilQueryDevCaps(uint32_t deviceId, uint32_t type, uint32_t* mask,
                                                      DilDevCaps* caps);

// Record volume on a wave-in handle (channels 1-based, 0 = all as one value).
[[nodiscard]] DIL_EXPORT FacilityCode jvqPuxAudioInit(uint32_t waveIn);
[[nodiscard]] DIL_EXPORT FacilityCode jvqPuxAudioInitChan(uint32_t waveIn, uint32_t* channels);
[[nodiscard]] DIL_EXPORT FacilityCode jvqPuxAudioSetMicVol(uint32_t waveIn, int32_t percent);
[[nodiscard]] DIL_EXPORT FacilityCode jvqPuxAudioGetMicVol(uint32_t waveIn, int32_t* percent);
[[nodiscard]] DIL_EXPORT FacilityCode jvqPuxAudioSetMicVolChan(uint32_t waveIn, int32_t percent, uint32_t channel);
[[nodiscard]] DIL_EXPORT FacilityCode jvqPuxAudioGetMicVolChan(uint32_t waveIn, int32_t* percent, uint32_t channel);
[[nodiscard]] DIL_EXPORT FacilityCode jvqPuxAudioGetAGCState(uint32_t waveIn, uint32_t* state);
[[nodiscard]] DIL_EXPORT FacilityCode jvqPuxAudioSetAGCState(uint32_t waveIn, uint32_t state);
[[nodiscard]] DIL_EXPORT FacilityCode jvqPuxAudioUninit(uint32_t waveIn);

}  // extern "C"
