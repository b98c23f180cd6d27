/*
 * Loads the audio library once per process, resolves its exports into function pointers, and gives
 * each fixture-based test a simulated card driven by a scenario file. SetUp stops a test if the
 * load failed, then writes an empty scenario, which the test may replace. Callbacks come in on
 * static thunks that find their Collector through the user pointer and record under one mutex,
 * where the test's waits and snapshots read them. TearDown closes the layer only if openLayer
 * succeeded.
 */
#include "audio/tests/audlinkclient.h"
#include "testsupport/tempdir.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace audlink {

namespace {

// Far above any wait the tests need; reaching it means a hang.
constexpr auto kSafetyLimit = std::chrono::seconds(60);
// Generous completion-thread stack: callbacks run test code (and sanitizers).
constexpr uint32_t kExtraStack = 1u << 20;

AudLink load() {
    AudLink l;
    // RTLD_NOW makes an unresolvable symbol of the library fail here instead of in the middle of a
    // test. The handle is not closed, so the pointers hold until the process ends.
    void* lib = dlopen(audlinkPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        l.error = dlerror();
        return l;
    }
// Missing names are gathered rather than stopping at the first; with dilOpen and dilClose absent
// the error ends up as "unresolved: dilOpen, dilClose".
#define AUDLINK_RESOLVE(name)                                       \
    l.name = reinterpret_cast<decltype(l.name)>(dlsym(lib, #name)); \
    if (!l.name) l.error += std::string(l.error.empty() ? "" : ", ") + #name;
    AUDLINK_RESOLVE(dilOpen)
    AUDLINK_RESOLVE(dilClose)
    AUDLINK_RESOLVE(dilQueryDevCount)
    AUDLINK_RESOLVE(dilDevOpen)
    AUDLINK_RESOLVE(dilDevClose) AUDLINK_RESOLVE(dilDevWrite) AUDLINK_RESOLVE(dilDevRead)
        AUDLINK_RESOLVE(dilDevWriteStart) AUDLINK_RESOLVE(dilDevReadStart) AUDLINK_RESOLVE(dilDevWriteStop)
            AUDLINK_RESOLVE(dilDevReadStop) AUDLINK_RESOLVE(dilDevWriteReset) AUDLINK_RESOLVE(dilDevReadReset)
                AUDLINK_RESOLVE(dilSetVolume) AUDLINK_RESOLVE(dilGetVolume) AUDLINK_RESOLVE(dilGetMute)
                    AUDLINK_RESOLVE(dilSetMute) AUDLINK_RESOLVE(dilQueryDevInfo) AUDLINK_RESOLVE(dilQueryDevCaps)
                        AUDLINK_RESOLVE(jvqPuxAudioInit) AUDLINK_RESOLVE(jvqPuxAudioInitChan)
                            AUDLINK_RESOLVE(jvqPuxAudioSetMicVol) AUDLINK_RESOLVE(jvqPuxAudioGetMicVol)
                                AUDLINK_RESOLVE(jvqPuxAudioSetMicVolChan) AUDLINK_RESOLVE(jvqPuxAudioGetMicVolChan)
                                    AUDLINK_RESOLVE(jvqPuxAudioGetAGCState) AUDLINK_RESOLVE(jvqPuxAudioSetAGCState)
                                        AUDLINK_RESOLVE(jvqPuxAudioUninit)
#undef AUDLINK_RESOLVE
                                            if (!l.error.empty()) l.error = "unresolved: " + l.error;
    return l;
}

}  // namespace

std::string audlinkPath() { return std::string(SK_LIB_DIR) + "/libaudlink.so"; }

const AudLink& audlink() {
    static const AudLink instance = load();
    return instance;
}

// The library gets this object's address as the user pointer, so a Collector has to stay in place
// until its device is closed.
Collector::Collector() : callbacks{&Collector::errorThunk, &Collector::doneThunk, this} {}

void Collector::errorThunk(void* user, FacilityCode code) {
    auto* self = static_cast<Collector*>(user);
    std::lock_guard<std::mutex> lk(self->m_);
    self->errors_.push_back(code);
    self->cv_.notify_all();
}

void Collector::doneThunk(void* user, AudioBuffer* buffer) {
    auto* self = static_cast<Collector*>(user);
    {
        std::lock_guard<std::mutex> lk(self->m_);
        // Status and length are copied now, so the record stands even if the buffer is queued
        // again.
        self->done_.push_back({buffer, buffer->status, buffer->bytesDone});
        self->cv_.notify_all();
    }
    // Called with the mutex free, because a hook may call errors() or waitErrors(), which lock it
    // again. A waitDone caller can therefore wake before the hook has run.
    if (self->onDone) self->onDone(buffer);
}

std::vector<Collector::Done> Collector::done() const {
    std::lock_guard<std::mutex> lk(m_);
    return done_;
}

std::vector<FacilityCode> Collector::errors() const {
    std::lock_guard<std::mutex> lk(m_);
    return errors_;
}

bool Collector::waitDone(size_t n) const {
    std::unique_lock<std::mutex> lk(m_);
    // The predicate is checked before sleeping as well, so buffers that came back earlier count.
    return cv_.wait_for(lk, kSafetyLimit, [&] { return done_.size() >= n; });
}

bool Collector::waitErrors(size_t n) const {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, kSafetyLimit, [&] { return errors_.size() >= n; });
}

// The sample vectors must keep their size afterwards, since each AudioBuffer points into the
// storage of one.
Buffers::Buffers(size_t count, uint32_t length) : data(count, std::vector<uint8_t>(length, 0xAA)), buffers(count) {
    for (size_t i = 0; i < count; ++i) {
        buffers[i] = AudioBuffer{};
        buffers[i].data = data[i].data();
        buffers[i].length = length;
    }
}

void AudLinkTest::SetUp() {
    ASSERT_TRUE(a.error.empty()) << a.error;
    base_ = testsupport::testDir() + "/card";  // kept for a look after a failure
    // A card of this test's own: the last test's scenario lies in a folder gone by now.
    useScenario("");
}

void AudLinkTest::TearDown() {
    if (layerOpen_) {
        EXPECT_EQ(a.dilClose(), DIL_OK);
    }
}

void AudLinkTest::useScenario(const std::string& text) {
    {
        // The block closes the stream, so the whole text is written out before the card is asked
        // to read it.
        std::ofstream out(base_ + ".scn", std::ios::trunc);
        out << text << "\nlog \"" << base_ << ".log\"\n";
    }
    setenv("PK_WAVE_SCENARIO", (base_ + ".scn").c_str(), 1);
    uint32_t n = 0;
    a.dilQueryDevCount(DIL_TYPE_RECORD, &n);  // the card re-reads a changed scenario here
}

std::vector<std::string> AudLinkTest::log() const {
    std::vector<std::string> lines;
    std::ifstream in(base_ + ".log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> AudLinkTest::logMatching(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : log())
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

void AudLinkTest::openLayer() {
    ASSERT_EQ(a.dilOpen(kExtraStack), DIL_OK);
    layerOpen_ = true;
}

DilDevice* AudLinkTest::openDevice(uint32_t type, const AudioFormat& format, Collector& c, uint32_t id) {
    DilDevice* d = nullptr;
    uint32_t flags = 0;
    FacilityCode rc = a.dilDevOpen(id, type, &d, &format, &c.callbacks, &flags);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // the caller checks for null.
    EXPECT_EQ(rc, DIL_OK);
    EXPECT_EQ(flags, DIL_OPEN_FLAG_OPENED);
    return rc == DIL_OK ? d : nullptr;
}

}  // namespace audlink
