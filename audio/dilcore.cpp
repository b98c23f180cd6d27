// The layer's lifecycle: the completion thread, dilOpen, dilClose, the
// device count and the mapping of wave-device results.
#include "audio/dildevice.h"

#include "platform/threadmsg.h"

#include <atomic>
#include <mutex>

using audlink::dilCompletionThreadId;
using audlink::dilHandleCompletion;
using audlink::dilMapWaveResult;

namespace {

// One thread takes finished wave headers off its message queue and passes them to
// dilHandleCompletion. dilOpen starts it and waits on startStopEvent until it has published its id
// and owns a queue; dilClose posts a quit message and waits on the same event for the end of the
// loop. A nonzero completionThread is what marks the layer as open. The lifecycle lock is held
// across both waits, so a concurrent open or close blocks until the first has finished.
constexpr uint32_t kBaseStack = 4096;

std::atomic<uint32_t> completionThread{0};  // 0 until the thread first runs
std::atomic<PkHandle> startStopEvent{0};    // present while the layer is open
std::mutex lifecycle;                       // serialises dilOpen and dilClose

uint32_t completionThreadMain(void*) {
    // Stored before the event is set, so dilOpen cannot report success while the id is still 0.
    completionThread = pkGetCurrentThreadId();
    PkMsg msg{};
    // A thread message can only be posted to a thread that has a queue, so this must come before
    // the event lets dilOpen return.
    pkPeekMessage(&msg, PK_WM_USER, PK_WM_USER, PK_PM_NOREMOVE);  // creates the queue
    pkSetEvent(startStopEvent);
    // Ends on the quit message (0) and also on a failed read (negative).
    while (pkGetMessage(&msg, 0, 0) > 0) {
        if (msg.message == DIL_MSG_COMPLETION && msg.wParam && msg.lParam)
            dilHandleCompletion(reinterpret_cast<DilDevice*>(msg.wParam), reinterpret_cast<PkWaveHdr*>(msg.lParam));
    }
    pkSetEvent(startStopEvent);
    return 0;
}

}  // namespace

namespace audlink {

// Results without a case of their own collapse into DIL_ERR_SYSTEM.
FacilityCode dilMapWaveResult(PkMmResult result) {
    switch (result) {
    case PK_MMSYSERR_NOERROR: return DIL_OK;
    case PK_MMSYSERR_BADDEVICEID: return DIL_ERR_NO_DEVICE;
    case PK_MMSYSERR_ALLOCATED: return DIL_ERR_ALLOCATED;
    case PK_MMSYSERR_NOMEM: return DIL_ERR_NO_MEMORY;
    case PK_WAVERR_BADFORMAT: return DIL_ERR_BAD_FORMAT;
    case PK_WAVERR_STILLPLAYING: return DIL_ERR_BUSY;
    default: return DIL_ERR_SYSTEM;
    }
}

uint32_t dilCompletionThreadId() { return completionThread; }

}  // namespace audlink

extern "C" DIL_EXPORT FacilityCode dilOpen(uint32_t extraStack) {
    std::lock_guard<std::mutex> lk(lifecycle);
    if (completionThread) return DIL_OK;
    if (pkWaveInGetNumDevs() == 0 && pkWaveOutGetNumDevs() == 0) return DIL_ERR_NO_WAVE_DEVICES;
    // Auto-reset: the wait in dilOpen uses up the start signal, so the wait in dilClose is met
    // only by the second one.
    PkHandle event = pkCreateEvent(false, false);
    if (!event) return DIL_ERR_EVENT;
    // Must be stored before the thread is created, because the thread reads it from here.
    startStopEvent = event;
    uint32_t id = 0;
    PkHandle thread =
        pkCreateThread(static_cast<size_t>(extraStack) + kBaseStack, completionThreadMain, nullptr, false, &id);
    if (!thread) {
        pkCloseHandle(event);
        startStopEvent = 0;
        return DIL_ERR_THREAD;
    }
    pkCloseHandle(thread);  // only detaches; dilClose synchronises on the event
    if (pkWaitForSingleObject(event, PK_INFINITE) != PK_WAIT_OBJECT_0) return DIL_ERR_EVENT;
    return DIL_OK;
}

extern "C" DIL_EXPORT FacilityCode dilClose() {
    std::lock_guard<std::mutex> lk(lifecycle);
    uint32_t thread = completionThread;
    if (!thread) return DIL_ERR_NOT_OPEN;
    PkHandle event = startStopEvent;
    FacilityCode rc = DIL_OK;
    if (!pkPostThreadMessage(thread, PK_WM_QUIT, 0, 0) || pkWaitForSingleObject(event, PK_INFINITE) != PK_WAIT_OBJECT_0)
        rc = DIL_ERR_EVENT;
    if (!pkCloseHandle(event)) rc = DIL_ERR_EVENT;
    completionThread = 0;
    startStopEvent = 0;
    return rc;
}

extern "C" DIL_EXPORT FacilityCode dilQueryDevCount(uint32_t type, uint32_t* count) {
    if (!count) return DIL_ERR_NULL_POINTER;
    if (type == DIL_TYPE_PLAYBACK)
        *count = pkWaveOutGetNumDevs();
    else if (type == DIL_TYPE_RECORD)
        *count = pkWaveInGetNumDevs();
    else
        return DIL_ERR_BAD_TYPE;
    // A count of 0 is still written to the caller, together with the error.
    return *count ? DIL_OK : DIL_ERR_NO_WAVE_DEVICES;
}
