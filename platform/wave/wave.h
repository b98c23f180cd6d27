// Wave-device and mixer services: recording and playback devices with
// buffer queues and driver callbacks, device volume, and the recording
// mixer (destinations, source lines, list and volume controls).
//
// The calls follow the usual multimedia-service shape: results are
// PkMmResult numbers (0 = success), handles are 32-bit values (0 = none),
// driver callbacks run on a driver thread and must not call back into these
// services. The only backend in the tree is the simulated card (wavesim.h).
#pragma once

#include <cstddef>
#include <cstdint>

using PkWaveHandle = uint32_t;  // wave-in or wave-out handle, 0 = none
using PkMmResult = uint32_t;

// Results.
inline constexpr PkMmResult PK_MMSYSERR_NOERROR = 0;
inline constexpr PkMmResult PK_MMSYSERR_ERROR = 1;
inline constexpr PkMmResult PK_MMSYSERR_BADDEVICEID = 2;
inline constexpr PkMmResult PK_MMSYSERR_ALLOCATED = 4;
inline constexpr PkMmResult PK_MMSYSERR_INVALHANDLE = 5;
inline constexpr PkMmResult PK_MMSYSERR_NODRIVER = 6;
inline constexpr PkMmResult PK_MMSYSERR_NOMEM = 7;
inline constexpr PkMmResult PK_MMSYSERR_NOTSUPPORTED = 8;
inline constexpr PkMmResult PK_MMSYSERR_INVALFLAG = 10;
inline constexpr PkMmResult PK_MMSYSERR_INVALPARAM = 11;
inline constexpr PkMmResult PK_WAVERR_BADFORMAT = 32;
inline constexpr PkMmResult PK_WAVERR_STILLPLAYING = 33;
inline constexpr PkMmResult PK_WAVERR_UNPREPARED = 34;
inline constexpr PkMmResult PK_MIXERR_INVALLINE = 1024;
inline constexpr PkMmResult PK_MIXERR_INVALCONTROL = 1025;
inline constexpr PkMmResult PK_MIXERR_INVALVALUE = 1026;

// Driver messages.
inline constexpr uint32_t PK_WOM_OPEN = 0x3BB;
inline constexpr uint32_t PK_WOM_CLOSE = 0x3BC;
inline constexpr uint32_t PK_WOM_DONE = 0x3BD;
inline constexpr uint32_t PK_WIM_OPEN = 0x3BE;
inline constexpr uint32_t PK_WIM_CLOSE = 0x3BF;
inline constexpr uint32_t PK_WIM_DATA = 0x3C0;

// Open flags.
inline constexpr uint32_t PK_WAVE_FORMAT_QUERY = 0x1;
inline constexpr uint32_t PK_CALLBACK_FUNCTION = 0x30000;

inline constexpr uint16_t PK_WAVE_FORMAT_PCM = 1;

// Format flags of the capability records (rate, mono/stereo, bits).
inline constexpr uint32_t PK_WAVE_FORMAT_1M08 = 0x001;
inline constexpr uint32_t PK_WAVE_FORMAT_1S08 = 0x002;
inline constexpr uint32_t PK_WAVE_FORMAT_1M16 = 0x004;
inline constexpr uint32_t PK_WAVE_FORMAT_1S16 = 0x008;
inline constexpr uint32_t PK_WAVE_FORMAT_2M08 = 0x010;
inline constexpr uint32_t PK_WAVE_FORMAT_2S08 = 0x020;
inline constexpr uint32_t PK_WAVE_FORMAT_2M16 = 0x040;
inline constexpr uint32_t PK_WAVE_FORMAT_2S16 = 0x080;
inline constexpr uint32_t PK_WAVE_FORMAT_4M08 = 0x100;
inline constexpr uint32_t PK_WAVE_FORMAT_4S08 = 0x200;
inline constexpr uint32_t PK_WAVE_FORMAT_4M16 = 0x400;
inline constexpr uint32_t PK_WAVE_FORMAT_4S16 = 0x800;

// Playback support bits.
inline constexpr uint32_t PK_WAVECAPS_VOLUME = 0x4;
inline constexpr uint32_t PK_WAVECAPS_LRVOLUME = 0x8;

// Header flags.
inline constexpr uint32_t PK_WHDR_DONE = 0x01;
inline constexpr uint32_t PK_WHDR_PREPARED = 0x02;
inline constexpr uint32_t PK_WHDR_INQUEUE = 0x10;

struct PkWaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

struct PkWaveHdr {
    char* data;
    uint32_t bufferLength;
    uint32_t bytesRecorded;
    uintptr_t user;
    uint32_t flags;
    uint32_t loops;
    PkWaveHdr* next;
    uintptr_t reserved;
};

struct PkWaveInCaps {
    uint16_t manufacturerId;
    uint16_t productId;
    uint32_t driverVersion;
    char productName[32];  // not always terminated
    uint32_t formats;
    uint16_t channels;
};

struct PkWaveOutCaps {
    uint16_t manufacturerId;
    uint16_t productId;
    uint32_t driverVersion;
    char productName[32];  // not always terminated
    uint32_t formats;
    uint16_t channels;
    uint32_t support;
};

// Runs on a driver thread: handle, message, instance data, two parameters
// (for the done messages param1 is the PkWaveHdr*).
using PkWaveCallback = void (*)(PkWaveHandle handle, uint32_t message, uintptr_t instance, uintptr_t param1,
                                uintptr_t param2);

uint32_t pkWaveInGetNumDevs();
uint32_t pkWaveOutGetNumDevs();
PkMmResult pkWaveInGetDevCaps(uint32_t deviceId, PkWaveInCaps* caps);
PkMmResult pkWaveOutGetDevCaps(uint32_t deviceId, PkWaveOutCaps* caps);

// With PK_WAVE_FORMAT_QUERY the format is only checked (handle may be null).
PkMmResult pkWaveInOpen(PkWaveHandle* handle, uint32_t deviceId, const PkWaveFormat* format, PkWaveCallback callback,
                        uintptr_t instance, uint32_t flags);
PkMmResult pkWaveInPrepareHeader(PkWaveHandle handle, PkWaveHdr* header, size_t headerSize);
PkMmResult pkWaveInUnprepareHeader(PkWaveHandle handle, PkWaveHdr* header, size_t headerSize);
PkMmResult pkWaveInAddBuffer(PkWaveHandle handle, PkWaveHdr* header, size_t headerSize);
PkMmResult pkWaveInStart(PkWaveHandle handle);
// Stops the clock; the partly filled head buffer (if it holds data) comes
// back before the call returns, empty buffers stay queued.
PkMmResult pkWaveInStop(PkWaveHandle handle);
// Stops and returns every queued buffer before the call returns.
PkMmResult pkWaveInReset(PkWaveHandle handle);
// Refused with PK_WAVERR_STILLPLAYING while buffers are queued.
PkMmResult pkWaveInClose(PkWaveHandle handle);
PkMmResult pkWaveInGetID(PkWaveHandle handle, uint32_t* deviceId);

// A playback device plays from the moment it opens until paused.
PkMmResult pkWaveOutOpen(PkWaveHandle* handle, uint32_t deviceId, const PkWaveFormat* format, PkWaveCallback callback,
                         uintptr_t instance, uint32_t flags);
PkMmResult pkWaveOutPrepareHeader(PkWaveHandle handle, PkWaveHdr* header, size_t headerSize);
PkMmResult pkWaveOutUnprepareHeader(PkWaveHandle handle, PkWaveHdr* header, size_t headerSize);
PkMmResult pkWaveOutWrite(PkWaveHandle handle, PkWaveHdr* header, size_t headerSize);
PkMmResult pkWaveOutPause(PkWaveHandle handle);
PkMmResult pkWaveOutRestart(PkWaveHandle handle);
// Returns every queued buffer before the call returns.
PkMmResult pkWaveOutReset(PkWaveHandle handle);
PkMmResult pkWaveOutClose(PkWaveHandle handle);
PkMmResult pkWaveOutGetID(PkWaveHandle handle, uint32_t* deviceId);
// Volume: left channel in the low 16 bits, right in the high 16 bits.
// handleOrId is an open wave-out handle or a device number.
PkMmResult pkWaveOutGetVolume(uint32_t handleOrId, uint32_t* volume);
PkMmResult pkWaveOutSetVolume(uint32_t handleOrId, uint32_t volume);

// ---- mixer ----------------------------------------------------------------

// Object flags: the object argument is a mixer number or a wave-in handle.
inline constexpr uint32_t PK_MIXER_OBJECTF_MIXER = 0x00000000;
inline constexpr uint32_t PK_MIXER_OBJECTF_HWAVEIN = 0xA0000000;
inline constexpr uint32_t PK_MIXER_OBJECTF_MASK = 0xF0000000;

// Line queries (low bits of the flags).
inline constexpr uint32_t PK_MIXER_GETLINEINFOF_DESTINATION = 0;
inline constexpr uint32_t PK_MIXER_GETLINEINFOF_SOURCE = 1;
inline constexpr uint32_t PK_MIXER_GETLINEINFOF_LINEID = 2;
inline constexpr uint32_t PK_MIXER_GETLINEINFOF_COMPONENTTYPE = 3;
inline constexpr uint32_t PK_MIXER_GETLINEINFOF_QUERYMASK = 0xF;

// Control queries.
inline constexpr uint32_t PK_MIXER_GETLINECONTROLSF_ALL = 0;
inline constexpr uint32_t PK_MIXER_GETLINECONTROLSF_ONEBYID = 1;
inline constexpr uint32_t PK_MIXER_GETLINECONTROLSF_ONEBYTYPE = 2;
inline constexpr uint32_t PK_MIXER_GETLINECONTROLSF_QUERYMASK = 0xF;

// Detail queries.
inline constexpr uint32_t PK_MIXER_GETCONTROLDETAILSF_VALUE = 0;
inline constexpr uint32_t PK_MIXER_GETCONTROLDETAILSF_LISTTEXT = 1;
inline constexpr uint32_t PK_MIXER_SETCONTROLDETAILSF_VALUE = 0;
inline constexpr uint32_t PK_MIXER_DETAILSF_QUERYMASK = 0xF;

// Component types.
inline constexpr uint32_t PK_MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
inline constexpr uint32_t PK_MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7;
inline constexpr uint32_t PK_MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;
inline constexpr uint32_t PK_MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
inline constexpr uint32_t PK_MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008;

// Control types; list-class types have 0x7 in the top four bits.
inline constexpr uint32_t PK_MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;
inline constexpr uint32_t PK_MIXERCONTROL_CONTROLTYPE_SINGLESELECT = 0x70010000;
inline constexpr uint32_t PK_MIXERCONTROL_CONTROLTYPE_MUX = 0x70010001;
inline constexpr uint32_t PK_MIXERCONTROL_CONTROLTYPE_MULTIPLESELECT = 0x71010000;
inline constexpr uint32_t PK_MIXERCONTROL_CONTROLTYPE_MIXER = 0x71010001;
inline constexpr uint32_t PK_MIXERCONTROL_CT_CLASS_MASK = 0xF0000000;
inline constexpr uint32_t PK_MIXERCONTROL_CT_CLASS_LIST = 0x70000000;

// Control flags.
inline constexpr uint32_t PK_MIXERCONTROL_CONTROLF_UNIFORM = 0x1;
inline constexpr uint32_t PK_MIXERCONTROL_CONTROLF_MULTIPLE = 0x2;

struct PkMixerCaps {
    uint16_t manufacturerId;
    uint16_t productId;
    uint32_t driverVersion;
    char productName[32];
    uint32_t support;
    uint32_t destinations;
};

// In: destination (and source) or lineId or componentType, by query.
struct PkMixerLine {
    uint32_t destination;
    uint32_t source;
    uint32_t lineId;
    uint32_t lineFlags;
    uint32_t componentType;
    uint32_t channels;
    uint32_t connections;
    uint32_t controls;
    char shortName[16];
    char name[64];
};

struct PkMixerControl {
    uint32_t controlId;
    uint32_t controlType;
    uint32_t controlFlags;
    uint32_t multipleItems;
    char shortName[16];
    char name[64];
    uint32_t minimum;
    uint32_t maximum;
    uint32_t steps;
};

// In: lineId; controlIdOrType for the one-control queries; count and an
// array of count records of controlSize bytes.
struct PkMixerLineControls {
    uint32_t lineId;
    uint32_t controlIdOrType;
    uint32_t count;
    size_t controlSize;
    PkMixerControl* controls;
};

// Value arrays hold channels × (multipleItems or 1) elements of
// detailSize bytes; for list controls element i × channels + c is item i of
// channel c.
struct PkMixerControlDetails {
    uint32_t controlId;
    uint32_t channels;
    uint32_t multipleItems;
    size_t detailSize;
    void* details;
};

struct PkMixerDetailsListText {
    uint32_t param1;  // line id of the item's source
    uint32_t param2;  // its component type
    char name[64];
};
struct PkMixerDetailsBoolean {
    int32_t value;
};
struct PkMixerDetailsUnsigned {
    uint32_t value;
};

PkMmResult pkMixerGetID(uint32_t object, uint32_t* mixerId, uint32_t flags);
PkMmResult pkMixerGetDevCaps(uint32_t mixerId, PkMixerCaps* caps);
PkMmResult pkMixerGetLineInfo(uint32_t object, PkMixerLine* line, uint32_t flags);
PkMmResult pkMixerGetLineControls(uint32_t object, PkMixerLineControls* controls, uint32_t flags);
PkMmResult pkMixerGetControlDetails(uint32_t object, PkMixerControlDetails* details, uint32_t flags);
PkMmResult pkMixerSetControlDetails(uint32_t object, const PkMixerControlDetails* details, uint32_t flags);
