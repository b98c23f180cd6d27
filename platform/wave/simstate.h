// Internal: the simulated card's process-wide state and the helpers shared
// by its device, mixer and signal sources.
#pragma once

#include "platform/wave/wave.h"
#include "platform/wave/wavesim.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pk {

// One open wave device. Its worker thread delivers every driver message;
// callers hand it stop and reset requests and wait until they are done.
struct SimDevice {
    bool input = true;
    uint32_t id = 0;
    PkWaveHandle handle = 0;
    PkWaveFormat format{};
    PkWaveCallback callback = nullptr;
    uintptr_t instance = 0;
    double speed = 0;          // clock factor, 0 = fast
    uint64_t recordLimit = 0;  // frames per start, 0 = none

    std::mutex m;
    std::condition_variable cv;
    std::deque<PkWaveHdr*> queue;  // headers at the driver, head first
    bool running = false;          // recording started / playback not paused
    bool closing = false;
    uint32_t headBytes = 0;        // bytes filled or played in the head
    uint64_t framesThisStart = 0;  // recorded since the last start
    uint64_t phase = 0;            // signal sample counter
    uint32_t rng = 1;
    bool clockValid = false;
    std::chrono::steady_clock::time_point clockStart;
    uint64_t clockFrames = 0;
    enum class Request { None, Stop, Reset };
    Request request = Request::None;
    uint64_t requested = 0;                             // request sequence numbers
    std::chrono::steady_clock::time_point requestedAt;  // of the pending request
    uint64_t completed = 0;
    std::thread worker;
};

using SimDevicePtr = std::shared_ptr<SimDevice>;

struct SimState {
    std::mutex m;  // everything below; may be taken under a device's lock
    PkWaveSimScenario scenario;
    std::vector<uint32_t> outVolume;        // per playback device
    std::vector<std::vector<bool>> rising;  // per source and channel
    std::vector<uint32_t> faultCalls;       // calls seen per fault
    std::map<PkWaveHandle, SimDevicePtr> devices;
    uint32_t nextHandle = 0x10000;  // above every device number
    bool configured = false;        // by the in-process API
    bool loaded = false;
    std::string envText;         // last scenario file text
    bool envUnreadable = false;  // the scenario file was missing

    std::mutex logM;
    std::vector<std::string> log;
    FILE* logFile = nullptr;
    std::string logFilePath;
};

SimState& simState();
// Loads the environment's scenario on first use; with reload also when its
// file changed and no device is open. Takes the state lock.
void simEnsureLoaded(bool reload);
// Installs a scenario; caller holds the state lock.
void simApply(SimState& st, const PkWaveSimScenario& scenario);
// The injected result for a call (0 = proceed); caller holds the state lock.
PkMmResult simFault(SimState& st, const char* call);
void simLog(const std::string& line);
// True (after logging, or aborting in debug builds) when called from inside
// a driver callback, which the services forbid.
bool simReentered(const char* call);
// Marks the calling thread as running driver callbacks.
void simSetInCallback(bool inside);

// The device of an open handle, or null; caller holds the state lock.
SimDevicePtr simFindDevice(SimState& st, PkWaveHandle handle, bool input);

// Index of the source that feeds the wave-in devices; -1 when none.
int simSelectedSource(const SimState& st);
// Fills frames of the format with the selected source's signal; caller
// holds the state lock.
void simSignalFill(SimState& st, const PkWaveFormat& format, char* out, uint32_t frames, uint64_t& phase,
                   uint32_t& rng);
// Records a new raw volume of a source channel (quantised, direction kept).
void simSetSourceVolume(SimState& st, size_t source, uint32_t channel, uint32_t raw);

std::string simHex(uint32_t value);

}  // namespace pk
