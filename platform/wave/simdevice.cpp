// Wave-in and wave-out services of the simulated card: inventory,
// capabilities, open with format checks, headers, queues, start, stop,
// pause, restart, reset, close and playback volume.
#include "platform/wave/simworker.h"

#include <cstring>

using namespace pk;

namespace {

using Lock = std::unique_lock<std::mutex>;

// Carries out the wave-in and wave-out calls on simulated devices, with one set of helpers serving
// both directions through an input flag. Opening checks the request against the scenario, starts a
// worker thread and enters the device in the shared table; later calls go through enter(), which
// rejects calls from callbacks, finds the device and applies injected faults. Headers, run state
// and closing are then handled under the device's own lock, while stop and reset are passed to the
// worker. These helpers release the table lock before taking a device's lock, and closing joins
// the worker with neither held.
const char* dirName(bool input) { return input ? "waveIn" : "waveOut"; }

std::string callName(bool input, const char* op) { return std::string(dirName(input)) + op; }

// Hands the result back, so a caller can log and return in one expression.
PkMmResult logged(const std::string& what, PkMmResult r) {
    simLog(what + " -> " + std::to_string(r));
    return r;
}

// Each known rate has four bits: mono 8, stereo 8, mono 16 and stereo 16, from low to high. 22050
// Hz stereo 16-bit is group 1, bit 3, so bit 7 is tested. Other rates have no flag. Expects
// channels and bits already checked by checkFormat.
bool rateFlagged(uint32_t formats, const PkWaveFormat& f) {
    int group = f.samplesPerSec == 11025 ? 0 : f.samplesPerSec == 22050 ? 1 : f.samplesPerSec == 44100 ? 2 : -1;
    if (group < 0) return false;
    int bit = (f.channels == 2 ? 1 : 0) + (f.bitsPerSample == 16 ? 2 : 0);
    return (formats >> (group * 4 + bit)) & 1u;
}

// The shape is checked before the rate. 16-bit stereo needs a blockAlign of 2 * 16 / 8 = 4. A rate
// in acceptRates passes whatever the device's format flags say; otherwise the flag for this exact
// combination must be set.
PkMmResult checkFormat(const SimState& st, const PkWaveSimDevice& dev, const PkWaveFormat& f) {
    if (f.formatTag != PK_WAVE_FORMAT_PCM) return PK_WAVERR_BADFORMAT;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return PK_WAVERR_BADFORMAT;
    if (f.channels < 1 || f.channels > 2 || f.channels > dev.channels) return PK_WAVERR_BADFORMAT;
    if (f.blockAlign == 0 || f.blockAlign != f.channels * f.bitsPerSample / 8) return PK_WAVERR_BADFORMAT;
    for (uint32_t rate : st.scenario.acceptRates)
        if (rate == f.samplesPerSec) return PK_MMSYSERR_NOERROR;
    return rateFlagged(dev.formats, f) ? PK_MMSYSERR_NOERROR : PK_WAVERR_BADFORMAT;
}

// The format may be null here, because the text is built before openDevice checks its arguments.
std::string describe(bool input, uint32_t id, const PkWaveFormat* f, bool query) {
    std::string s = callName(input, "Open") + " id=" + std::to_string(id);
    if (f)
        s += " tag=" + std::to_string(f->formatTag) + " rate=" + std::to_string(f->samplesPerSec) +
             " bits=" + std::to_string(f->bitsPerSample) + " ch=" + std::to_string(f->channels);
    if (query) s += " query";
    return s;
}

// Opens a device or, with the query flag, only tests whether the format would do. A query needs no
// handle pointer and ignores whether the device is already open. Each device allows one open per
// direction, so input 0 and output 0 can be open together.
PkMmResult openDevice(bool input, PkWaveHandle* handle, uint32_t id, const PkWaveFormat* format,
                      PkWaveCallback callback, uintptr_t instance, uint32_t flags) {
    if (simReentered(input ? "waveInOpen" : "waveOutOpen")) return PK_MMSYSERR_ERROR;
    simEnsureLoaded(false);
    SimState& st = simState();
    Lock lk(st.m);
    const bool query = flags & PK_WAVE_FORMAT_QUERY;
    const auto& list = input ? st.scenario.in : st.scenario.out;
    const std::string what = describe(input, id, format, query);
    PkMmResult r = PK_MMSYSERR_NOERROR;
    if (id >= list.size())
        r = PK_MMSYSERR_BADDEVICEID;
    else if (!format)
        r = PK_MMSYSERR_INVALPARAM;
    else if ((r = simFault(st, callName(input, "Open").c_str())) != 0) {
    } else if ((r = checkFormat(st, list[id], *format)) != 0) {
    } else if (!query) {
        if (!handle) r = PK_MMSYSERR_INVALPARAM;
        for (const auto& [h, d] : st.devices)
            if (d->input == input && d->id == id) r = PK_MMSYSERR_ALLOCATED;
    }
    if (r != PK_MMSYSERR_NOERROR || query) return logged(what, r);

    auto d = std::make_shared<SimDevice>();
    d->input = input;
    d->id = id;
    // Numbers are not handed out again within the counter's range, even when the worker fails to
    // start, so a stale handle does not name a newer device.
    d->handle = st.nextHandle++;
    d->format = *format;
    d->callback = callback;
    d->instance = instance;
    d->speed = st.scenario.speed;
    d->recordLimit = st.scenario.recordLimit;
    // Playback runs from the moment it is opened; recording waits for Start.
    d->running = !input;
    int source = simSelectedSource(st);
    // The seed comes from the source selected at open time, or is 1 when there is none.
    d->rng = source >= 0 ? st.scenario.sources[source].seed : 1;
    try {
        // The thread gets its own copy of the shared pointer, so the device lives as long as its
        // worker. The table entry is made only afterwards, so a failed thread start leaves nothing
        // to undo there.
        d->worker = std::thread(simWorkerRun, d);
    } catch (...) {
        return logged(what, PK_MMSYSERR_NOMEM);
    }
    st.devices[d->handle] = d;
    *handle = d->handle;
    return logged(what + " h=" + std::to_string(d->handle), PK_MMSYSERR_NOERROR);
}

// Looks up a handle and applies the call's injected fault; null with *r set
// when the call ends here.
SimDevicePtr enter(bool input, PkWaveHandle handle, const char* op, PkMmResult& r) {
    r = PK_MMSYSERR_NOERROR;
    std::string call = callName(input, op);
    if (simReentered(call.c_str())) {
        r = PK_MMSYSERR_ERROR;
        return nullptr;
    }
    simEnsureLoaded(false);
    SimState& st = simState();
    std::lock_guard<std::mutex> lk(st.m);
    SimDevicePtr d = simFindDevice(st, handle, input);
    if (!d)
        r = PK_MMSYSERR_INVALHANDLE;
    else
        r = simFault(st, call.c_str());
    if (r != PK_MMSYSERR_NOERROR) {
        logged(call + " h=" + std::to_string(handle), r);
        return nullptr;
    }
    return d;
}

std::string what(bool input, const char* op, PkWaveHandle h) { return callName(input, op) + " h=" + std::to_string(h); }

// Shared by prepare, unprepare and the two queueing calls; any op other than the first two queues
// the header. A size below sizeof(PkWaveHdr) is refused, a larger one accepted.
PkMmResult headerCall(bool input, const char* op, PkWaveHandle h, PkWaveHdr* hdr, size_t size) {
    PkMmResult r;
    SimDevicePtr d = enter(input, h, op, r);
    if (!d) return r;
    if (!hdr || size < sizeof(PkWaveHdr)) return logged(what(input, op, h), PK_MMSYSERR_INVALPARAM);
    // The header's flags are read and changed under the device lock, as a queued header is shared
    // with the worker.
    Lock lk(d->m);
    const std::string name = op;
    if (name == "Prepare") {
        hdr->flags |= PK_WHDR_PREPARED;
    } else if (name == "Unprepare") {
        // A queued header is still in use, so it keeps its prepared flag until it has left the
        // queue.
        if (hdr->flags & PK_WHDR_INQUEUE)
            r = PK_WAVERR_STILLPLAYING;
        else
            hdr->flags &= ~PK_WHDR_PREPARED;
    } else {  // AddBuffer / Write
        // Order of refusal: not prepared, already queued, then a null data pointer with a nonzero
        // length. A null pointer with length 0 is accepted.
        if (!(hdr->flags & PK_WHDR_PREPARED))
            r = PK_WAVERR_UNPREPARED;
        else if (hdr->flags & PK_WHDR_INQUEUE)
            r = PK_WAVERR_STILLPLAYING;
        else if (!hdr->data && hdr->bufferLength)
            r = PK_MMSYSERR_INVALPARAM;
        else {
            // Sets the queued mark and clears the done mark in one step, so a header can be queued
            // again after it has finished without being prepared anew.
            hdr->flags = (hdr->flags | PK_WHDR_INQUEUE) & ~PK_WHDR_DONE;
            hdr->bytesRecorded = 0;
            // The queue takes the caller's pointer, so header and data must stay valid until the
            // header is out of the queue.
            d->queue.push_back(hdr);
            d->cv.notify_all();
        }
    }
    // Read under the lock: a queued header may finish and be freed at once.
    const uint32_t length = hdr->bufferLength;
    // Unlocked before logging, so that writing and flushing the log file does not hold up the
    // worker.
    lk.unlock();
    return logged(what(input, op, h) + " len=" + std::to_string(length), r);
}

// Serves Start, Restart and Pause. Queued headers stay where they are.
PkMmResult runState(bool input, const char* op, PkWaveHandle h, bool running) {
    PkMmResult r;
    SimDevicePtr d = enter(input, h, op, r);
    if (!d) return r;
    {
        Lock lk(d->m);
        // Only a change from stopped to running resets the frame count and clock; Start or Restart
        // on a running device leaves both as they are.
        if (running && !d->running) {
            d->framesThisStart = 0;
            d->clockValid = false;
        }
        if (!running) d->clockValid = false;
        d->running = running;
        d->cv.notify_all();
    }
    return logged(what(input, op, h), r);
}

PkMmResult request(bool input, const char* op, PkWaveHandle h, SimDevice::Request req) {
    PkMmResult r;
    SimDevicePtr d = enter(input, h, op, r);
    if (!d) return r;
    // The device lock is not taken here, unlike in the other helpers; the request goes straight to
    // simWorkerRequest.
    simWorkerRequest(*d, req);
    return logged(what(input, op, h), r);
}

// Refuses while headers are queued, so a caller has to reset or wait first. Otherwise it marks the
// device as closing, removes it from the table and waits for the worker to finish.
PkMmResult closeDevice(bool input, PkWaveHandle h) {
    PkMmResult r;
    SimDevicePtr d = enter(input, h, "Close", r);
    if (!d) return r;
    {
        Lock lk(d->m);
        if (!d->queue.empty()) return logged(what(input, "Close", h), PK_WAVERR_STILLPLAYING);
        d->closing = true;
        d->cv.notify_all();
    }
    {
        SimState& st = simState();
        std::lock_guard<std::mutex> lk(st.m);
        // Removed before the join, so calls made while the worker winds down already get an
        // invalid-handle error. The local pointer keeps the device alive for the join.
        st.devices.erase(h);
    }
    d->worker.join();  // the close message has been delivered
    return logged(what(input, "Close", h), PK_MMSYSERR_NOERROR);
}

// Only failures found by enter() reach the log; a successful lookup is not logged.
PkMmResult getId(bool input, PkWaveHandle h, uint32_t* id) {
    PkMmResult r;
    SimDevicePtr d = enter(input, h, "GetID", r);
    if (!d) return r;
    if (!id) return PK_MMSYSERR_INVALPARAM;
    *id = d->id;
    return PK_MMSYSERR_NOERROR;
}

// A 40-character name is cut to its first 32 bytes, so readers must bound their scan by the array
// size. Shorter names are padded with zeros.
void copyName(char (&out)[32], const std::string& name) {
    // A driver fills all 32 bytes when the name is that long: no terminator.
    std::memset(out, 0, sizeof out);
    std::memcpy(out, name.data(), std::min(name.size(), sizeof out));
}

// The device number named by an id or an open wave-out handle; false when none.
bool outDevice(SimState& st, uint32_t handleOrId, uint32_t& id) {
    if (handleOrId < st.scenario.out.size()) {
        id = handleOrId;
        return true;
    }
    SimDevicePtr d = simFindDevice(st, handleOrId, false);
    if (d) id = d->id;
    return d != nullptr;
}

}  // namespace

namespace pk {

// The caller holds st.m. A handle opened for the other direction counts as not found, so a
// wave-out handle is refused by wave-in calls.
SimDevicePtr simFindDevice(SimState& st, PkWaveHandle handle, bool input) {
    auto it = st.devices.find(handle);
    if (it == st.devices.end() || it->second->input != input) return nullptr;
    return it->second;
}

}  // namespace pk

// The two count calls ask for a reload, so a changed scenario file is picked up here, provided no
// device is open. The other calls in this group keep the loaded scenario.
uint32_t pkWaveInGetNumDevs() {
    simEnsureLoaded(true);
    SimState& st = simState();
    std::lock_guard<std::mutex> lk(st.m);
    uint32_t n = static_cast<uint32_t>(st.scenario.in.size());
    simLog("waveInGetNumDevs -> " + std::to_string(n));
    return n;
}

uint32_t pkWaveOutGetNumDevs() {
    simEnsureLoaded(true);
    SimState& st = simState();
    std::lock_guard<std::mutex> lk(st.m);
    uint32_t n = static_cast<uint32_t>(st.scenario.out.size());
    simLog("waveOutGetNumDevs -> " + std::to_string(n));
    return n;
}

// Kept apart from the logging wrapper so that every early return still produces one log line. A
// bad id or null pointer is reported before an injected fault is counted.
static PkMmResult readInCaps(uint32_t id, PkWaveInCaps* caps) {
    simEnsureLoaded(false);
    SimState& st = simState();
    std::lock_guard<std::mutex> lk(st.m);
    if (id >= st.scenario.in.size()) return PK_MMSYSERR_BADDEVICEID;
    if (!caps) return PK_MMSYSERR_INVALPARAM;
    if (PkMmResult r = simFault(st, "waveInGetDevCaps")) return r;
    const PkWaveSimDevice& d = st.scenario.in[id];
    *caps = PkWaveInCaps{d.manufacturerId, d.productId, d.driverVersion, {}, d.formats, d.channels};
    copyName(caps->productName, d.name);
    return PK_MMSYSERR_NOERROR;
}

// Volume control is reported for every output; separate left and right volumes only where the
// scenario gives the device lrVolume.
static PkMmResult readOutCaps(uint32_t id, PkWaveOutCaps* caps) {
    simEnsureLoaded(false);
    SimState& st = simState();
    std::lock_guard<std::mutex> lk(st.m);
    if (id >= st.scenario.out.size()) return PK_MMSYSERR_BADDEVICEID;
    if (!caps) return PK_MMSYSERR_INVALPARAM;
    if (PkMmResult r = simFault(st, "waveOutGetDevCaps")) return r;
    const PkWaveSimDevice& d = st.scenario.out[id];
    *caps = PkWaveOutCaps{d.manufacturerId,
                          d.productId,
                          d.driverVersion,
                          {},
                          d.formats,
                          d.channels,
                          PK_WAVECAPS_VOLUME | (d.lrVolume ? PK_WAVECAPS_LRVOLUME : 0u)};
    copyName(caps->productName, d.name);
    return PK_MMSYSERR_NOERROR;
}

PkMmResult pkWaveInGetDevCaps(uint32_t id, PkWaveInCaps* caps) {
    if (simReentered("waveInGetDevCaps")) return PK_MMSYSERR_ERROR;
    return logged("waveInGetDevCaps id=" + std::to_string(id), readInCaps(id, caps));
}

PkMmResult pkWaveOutGetDevCaps(uint32_t id, PkWaveOutCaps* caps) {
    if (simReentered("waveOutGetDevCaps")) return PK_MMSYSERR_ERROR;
    return logged("waveOutGetDevCaps id=" + std::to_string(id), readOutCaps(id, caps));
}

PkMmResult pkWaveInOpen(PkWaveHandle* handle, uint32_t id, const PkWaveFormat* format, PkWaveCallback callback,
                        uintptr_t instance, uint32_t flags) {
    return openDevice(true, handle, id, format, callback, instance, flags);
}
PkMmResult pkWaveInPrepareHeader(PkWaveHandle h, PkWaveHdr* hdr, size_t size) {
    return headerCall(true, "Prepare", h, hdr, size);
}
PkMmResult pkWaveInUnprepareHeader(PkWaveHandle h, PkWaveHdr* hdr, size_t size) {
    return headerCall(true, "Unprepare", h, hdr, size);
}
PkMmResult pkWaveInAddBuffer(PkWaveHandle h, PkWaveHdr* hdr, size_t size) {
    return headerCall(true, "AddBuffer", h, hdr, size);
}
// Start changes the run state directly, while Stop and Reset below are requests to the worker.
PkMmResult pkWaveInStart(PkWaveHandle h) { return runState(true, "Start", h, true); }
PkMmResult pkWaveInStop(PkWaveHandle h) { return request(true, "Stop", h, SimDevice::Request::Stop); }
PkMmResult pkWaveInReset(PkWaveHandle h) { return request(true, "Reset", h, SimDevice::Request::Reset); }
PkMmResult pkWaveInClose(PkWaveHandle h) { return closeDevice(true, h); }
PkMmResult pkWaveInGetID(PkWaveHandle h, uint32_t* id) { return getId(true, h, id); }

PkMmResult pkWaveOutOpen(PkWaveHandle* handle, uint32_t id, const PkWaveFormat* format, PkWaveCallback callback,
                         uintptr_t instance, uint32_t flags) {
    return openDevice(false, handle, id, format, callback, instance, flags);
}
PkMmResult pkWaveOutPrepareHeader(PkWaveHandle h, PkWaveHdr* hdr, size_t size) {
    return headerCall(false, "Prepare", h, hdr, size);
}
PkMmResult pkWaveOutUnprepareHeader(PkWaveHandle h, PkWaveHdr* hdr, size_t size) {
    return headerCall(false, "Unprepare", h, hdr, size);
}
PkMmResult pkWaveOutWrite(PkWaveHandle h, PkWaveHdr* hdr, size_t size) {
    return headerCall(false, "Write", h, hdr, size);
}
// Pause keeps the queue, so Restart carries on with the headers already there.
PkMmResult pkWaveOutPause(PkWaveHandle h) { return runState(false, "Pause", h, false); }
PkMmResult pkWaveOutRestart(PkWaveHandle h) { return runState(false, "Restart", h, true); }
PkMmResult pkWaveOutReset(PkWaveHandle h) { return request(false, "Reset", h, SimDevice::Request::Reset); }
PkMmResult pkWaveOutClose(PkWaveHandle h) { return closeDevice(false, h); }
PkMmResult pkWaveOutGetID(PkWaveHandle h, uint32_t* id) { return getId(false, h, id); }

// Accepts a device id or an open handle. *volume is written only on success, and the log shows the
// value only then. A bad handle or null pointer returns before the log line.
PkMmResult pkWaveOutGetVolume(uint32_t handleOrId, uint32_t* volume) {
    if (simReentered("waveOutGetVolume")) return PK_MMSYSERR_ERROR;
    simEnsureLoaded(false);
    SimState& st = simState();
    std::lock_guard<std::mutex> lk(st.m);
    uint32_t id = 0;
    if (!outDevice(st, handleOrId, id)) return PK_MMSYSERR_INVALHANDLE;
    if (!volume) return PK_MMSYSERR_INVALPARAM;
    PkMmResult r = simFault(st, "waveOutGetVolume");
    if (r == PK_MMSYSERR_NOERROR) *volume = st.outVolume[id];
    return logged("waveOutGetVolume id=" + std::to_string(id) + (r ? "" : " value=" + simHex(*volume)), r);
}

// Logs refused calls too; with an unknown handle the line shows id=0, the initial value. The
// logged volume is the one stored, after the channels have been made equal.
PkMmResult pkWaveOutSetVolume(uint32_t handleOrId, uint32_t volume) {
    if (simReentered("waveOutSetVolume")) return PK_MMSYSERR_ERROR;
    simEnsureLoaded(false);
    SimState& st = simState();
    std::lock_guard<std::mutex> lk(st.m);
    uint32_t id = 0;
    PkMmResult r = PK_MMSYSERR_NOERROR;
    if (!outDevice(st, handleOrId, id))
        r = PK_MMSYSERR_INVALHANDLE;
    else
        r = simFault(st, "waveOutSetVolume");
    if (r == PK_MMSYSERR_NOERROR) {
        // Without separate channel volumes the low word sets both.
        if (!st.scenario.out[id].lrVolume) volume = (volume & 0xFFFFu) * 0x10001u;
        st.outVolume[id] = volume;
    }
    return logged("waveOutSetVolume id=" + std::to_string(id) + " value=" + simHex(volume), r);
}
