// The driver thread of one open simulated device: it records into or plays
// from the head buffer at the device's clock, finishes buffers, handles
// stop and reset requests and delivers every driver message.
#include "platform/wave/simworker.h"

#include <algorithm>
#include <chrono>

namespace pk {

namespace {

using Lock = std::unique_lock<std::mutex>;

// How long a request under a record limit waits for the client's next buffer.
constexpr auto kLimitGrace = std::chrono::seconds(1);

void deliver(SimDevice& d, Lock& lk, uint32_t message, uintptr_t param) {
    if (!d.callback) return;
    lk.unlock();
    simSetInCallback(true);
    d.callback(d.handle, message, d.instance, param, 0);
    simSetInCallback(false);
    lk.lock();
}

void finishHead(SimDevice& d, Lock& lk) {
    PkWaveHdr* h = d.queue.front();
    d.queue.pop_front();
    if (d.input) h->bytesRecorded = d.headBytes;
    uint32_t bytes = d.input ? d.headBytes : h->bufferLength;
    d.headBytes = 0;
    h->flags = (h->flags & ~PK_WHDR_INQUEUE) | PK_WHDR_DONE;
    simLog(std::string(d.input ? "recorded" : "played") + " h=" + std::to_string(d.handle) +
           " bytes=" + std::to_string(bytes));
    deliver(d, lk, d.input ? PK_WIM_DATA : PK_WOM_DONE, reinterpret_cast<uintptr_t>(h));
}

bool limitReached(const SimDevice& d) { return d.input && d.recordLimit && d.framesThisStart >= d.recordLimit; }

bool idle(const SimDevice& d) { return !d.running || d.queue.empty() || limitReached(d); }

void handleRequest(SimDevice& d, Lock& lk) {
    SimDevice::Request r = d.request;
    d.request = SimDevice::Request::None;
    uint64_t upTo = d.requested;
    if (d.input) d.running = false;
    d.clockValid = false;
    if (r == SimDevice::Request::Stop) {
        if (!d.queue.empty() && d.headBytes > 0) finishHead(d, lk);
    } else {
        while (!d.queue.empty()) finishHead(d, lk);
    }
    d.completed = std::max(d.completed, upTo);
    d.cv.notify_all();
}

// One step of recording or playing: a block of frames (10 ms of audio, or
// the whole buffer in fast mode), after waiting for the clock.
void step(SimDevice& d, Lock& lk) {
    PkWaveHdr* h = d.queue.front();
    const uint32_t block = std::max<uint32_t>(d.format.blockAlign, 1);
    uint64_t frames = (h->bufferLength - d.headBytes) / block;
    if (frames == 0) {
        finishHead(d, lk);
        return;
    }
    const uint32_t rate = std::max<uint32_t>(d.format.samplesPerSec, 1);
    if (d.speed > 0) frames = std::min<uint64_t>(frames, std::max<uint32_t>(rate / 100, 1));
    if (d.input && d.recordLimit) frames = std::min(frames, d.recordLimit - d.framesThisStart);
    if (d.speed > 0) {
        auto now = std::chrono::steady_clock::now();
        if (!d.clockValid) {
            d.clockStart = now;
            d.clockFrames = 0;
            d.clockValid = true;
        }
        std::chrono::duration<double> offset((d.clockFrames + frames) / (rate * d.speed));
        auto due = d.clockStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(offset);
        if (now < due) {
            d.cv.wait_until(lk, due);
            return;  // a request or a new state may have come meanwhile
        }
    }
    if (d.input) {
        SimState& st = simState();
        std::lock_guard<std::mutex> slk(st.m);
        simSignalFill(st, d.format, h->data + d.headBytes, static_cast<uint32_t>(frames), d.phase, d.rng);
        d.framesThisStart += frames;
    }
    d.headBytes += static_cast<uint32_t>(frames * block);
    d.clockFrames += frames;
    if (h->bufferLength - d.headBytes < block) finishHead(d, lk);
}

}  // namespace

void simWorkerRun(SimDevicePtr device) {
    SimDevice& d = *device;
    Lock lk(d.m);
    deliver(d, lk, d.input ? PK_WIM_OPEN : PK_WOM_OPEN, 0);
    for (;;) {
        // With a record limit a request waits until the limited frames are in,
        // so a stop returns a buffer of a known size; also while the client is
        // between buffers (its completion thread may lag behind), for a while.
        if (d.request != SimDevice::Request::None) {
            const bool limited = d.input && d.recordLimit && d.running && !limitReached(d);
            const auto giveUp = d.requestedAt + kLimitGrace;
            if (!limited || (d.queue.empty() && std::chrono::steady_clock::now() >= giveUp)) {
                handleRequest(d, lk);
                continue;
            }
            if (d.queue.empty()) {
                d.cv.wait_until(lk, giveUp);
                continue;
            }
        }
        if (d.closing) break;
        if (!idle(d)) {
            step(d, lk);
            continue;
        }
        if (d.queue.empty()) d.clockValid = false;  // the clock restarts with the next buffer
        d.cv.wait(lk);
    }
    deliver(d, lk, d.input ? PK_WIM_CLOSE : PK_WOM_CLOSE, 0);
}

void simWorkerRequest(SimDevice& d, SimDevice::Request request) {
    Lock lk(d.m);
    uint64_t mine = ++d.requested;
    // Requests not yet handled are served together: a reset also does all
    // a stop does, so a stop never replaces it.
    if (d.request == SimDevice::Request::None) d.requestedAt = std::chrono::steady_clock::now();
    if (d.request != SimDevice::Request::Reset) d.request = request;
    d.cv.notify_all();
    d.cv.wait(lk, [&] { return d.completed >= mine; });
}

}  // namespace pk
