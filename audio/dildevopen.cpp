// Opening and closing devices.
#include "audio/dildevice.h"

#include <new>

using namespace audlink;

namespace {

// Closes the kernel objects of a device; false when one would not close.
bool closeObjects(DilDevice* d) {
    bool ok = true;
    for (PkHandle h : {d->openEvent, d->closeEvent, d->pending.wake, d->pending.mutex})
        if (h && !pkCloseHandle(h)) ok = false;
    d->openEvent = d->closeEvent = d->pending.wake = d->pending.mutex = 0;
    return ok;
}

bool createObjects(DilDevice* d) {
    d->openEvent = pkCreateEvent(false, false);
    d->closeEvent = pkCreateEvent(false, false);
    d->pending.mutex = pkCreateMutex(false);
    d->pending.wake = pkCreateEvent(true, false);
    return d->openEvent && d->closeEvent && d->pending.mutex && d->pending.wake;
}

PkWaveFormat waveFormat(const AudioFormat& f) {
    PkWaveFormat w{};
    w.formatTag = PK_WAVE_FORMAT_PCM;
    w.channels = static_cast<uint16_t>(f.channels);
    w.samplesPerSec = static_cast<uint32_t>(f.samplesPerSecond);
    w.bitsPerSample = static_cast<uint16_t>(f.bitsPerSample);
    w.blockAlign = static_cast<uint16_t>(static_cast<uint32_t>(w.bitsPerSample) * w.channels / 8);
    w.avgBytesPerSec = w.samplesPerSec * w.blockAlign;
    w.extraSize = 0;
    return w;
}

// Opens the driver and waits for its open message; playback opens paused.
FacilityCode openDriver(DilDevice* d, uint32_t deviceId, const PkWaveFormat& w) {
    const auto instance = reinterpret_cast<uintptr_t>(d);
    PkMmResult r = d->type == DIL_TYPE_PLAYBACK
                       ? pkWaveOutOpen(&d->wave, deviceId, &w, dilDriverCallback, instance, PK_CALLBACK_FUNCTION)
                       : pkWaveInOpen(&d->wave, deviceId, &w, dilDriverCallback, instance, PK_CALLBACK_FUNCTION);
    if (r != PK_MMSYSERR_NOERROR) {
        d->wave = 0;
        return dilMapWaveResult(r);
    }
    if (pkWaitForSingleObject(d->openEvent, PK_INFINITE) != PK_WAIT_OBJECT_0) return DIL_ERR_SYSTEM;
    if (d->type == DIL_TYPE_PLAYBACK) return dilMapWaveResult(pkWaveOutPause(d->wave));
    return DIL_OK;
}

// Closes the driver. A refusal leaves everything as it was; after a close
// the completions still on their way for this device are handled before
// returning, so that none of them runs after the record is gone.
FacilityCode closeDriver(DilDevice* d) {
    if (!d->wave) return DIL_OK;
    PkMmResult r;
    {
        std::lock_guard<std::mutex> lk(d->driverLock);
        r = d->type == DIL_TYPE_PLAYBACK ? pkWaveOutClose(d->wave) : pkWaveInClose(d->wave);
        d->driverClosed = r == PK_MMSYSERR_NOERROR;
    }
    if (r != PK_MMSYSERR_NOERROR) return dilMapWaveResult(r);
    FacilityCode rc = DIL_OK;
    if (pkWaitForSingleObject(d->closeEvent, PK_INFINITE) != PK_WAIT_OBJECT_0) rc = DIL_ERR_SYSTEM;
    dilWaitPending(d, DIL_WAIT_POSTED);
    d->wave = 0;
    return rc;
}

// Frees what is left of a device whose driver is closed.
FacilityCode destroy(DilDevice* d, FacilityCode rc) {
    dilVolumeRelease(d);
    for (PkWaveHdr* h : d->pending.held) delete h;  // the driver no longer holds them
    for (PkWaveHdr* h : d->pending.unposted) delete h;
    if (!closeObjects(d) && rc == DIL_OK) rc = DIL_ERR_SYSTEM;
    delete d;
    return rc;
}

}  // namespace

extern "C" DIL_EXPORT FacilityCode dilDevOpen(uint32_t deviceId, uint32_t type, DilDevice** device,
                                              const AudioFormat* format, const DilCallbacks* callbacks,
                                              uint32_t* flags) {
    if (!device || !format || !callbacks || !flags || !callbacks->onError || !callbacks->onBufferDone)
        return DIL_ERR_NULL_POINTER;
    if (format->formatTag != 1) return DIL_ERR_BAD_FORMAT;
    if (type != DIL_TYPE_PLAYBACK && type != DIL_TYPE_RECORD) return DIL_ERR_BAD_TYPE;
    auto* d = new (std::nothrow) DilDevice;
    if (!d) return DIL_ERR_NO_MEMORY;
    d->type = type;
    d->callbacks = callbacks;
    if (!createObjects(d)) {
        closeObjects(d);
        delete d;
        return DIL_ERR_EVENT;
    }
    FacilityCode rc = openDriver(d, deviceId, waveFormat(*format));
    if (rc == DIL_OK) rc = dilVolumeSetUp(d, static_cast<uint16_t>(format->channels));
    if (rc != DIL_OK) {
        closeDriver(d);
        // A driver that refused to close still calls back with this record:
        // it stays allocated rather than freed under the driver.
        if (!d->wave) destroy(d, rc);
        return rc;
    }
    *device = d;
    *flags |= DIL_OPEN_FLAG_OPENED;
    return DIL_OK;
}

extern "C" DIL_EXPORT FacilityCode dilDevClose(DilDevice* device) {
    if (!device) return DIL_ERR_NO_DEVICE;
    // Completions already reported are handled while the handle is valid.
    dilWaitPending(device, DIL_WAIT_POSTED);
    FacilityCode rc = closeDriver(device);
    if (device->wave) return rc;  // refused: the device stays open and valid
    return destroy(device, rc);
}
