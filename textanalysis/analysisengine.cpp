#include "textanalysis/analysisengine.h"

#include <cstring>
#include <memory>
#include <new>

#include "synth/textbuffer.h"
#include "textanalysis/analysistables.h"
#include "textanalysis/dicmutex.h"
#include "textanalysis/lexicon.h"
#include "textanalysis/romsettings.h"

namespace dic {

namespace {

constexpr size_t kOutputCharacters = 16384;
constexpr int32_t kEveryItem = 0x7ffff;
constexpr char kDictSuffix[] = "dic";

// Guarded by engineMutex().
int16_t gLiveEngines = 0;
std::unique_ptr<char[]> gDictName;

bool makeDictName(const char* name) {
    const char* base = name != nullptr ? name : "";
    const size_t length = std::strlen(base);
    gDictName.reset(new (std::nothrow) char[length + sizeof kDictSuffix]);
    if (!gDictName) return false;
    std::memcpy(gDictName.get(), base, length);
    std::memcpy(gDictName.get() + length, kDictSuffix, sizeof kDictSuffix);
    return true;
}

// Holds the engine Mutex for a scope; a failed wait is traced and ignored.
class MutexHold {
public:
    MutexHold() : held_(engineMutex().wait(-1) != 0) {}
    ~MutexHold() {
        if (held_) engineMutex().release();
    }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    bool held_;
};

}  // namespace

int16_t liveEngineCount() { return gLiveEngines; }

const char* dictName() { return gDictName.get(); }

AnalysisEngine::AnalysisEngine(RomSettings* settings) : RomImpl(settings) {
    MutexHold hold;
    runSharedSetUp();
    output_ = synth::tbufCreate(kOutputCharacters);
    if (output_ == nullptr) settings->raiseError(kErrorNoMemory);
}

void AnalysisEngine::runSharedSetUp() {
    if (gLiveEngines == 0 && !makeDictName(settings()->name())) {
        settings()->raiseError(kErrorNoMemory);
        return;
    }
    // The page, bucket and group tables and the ending and unit tables are
    // filled once per process; the image is validated at build time, so this
    // fails only on a broken build.
    if (!registerBuiltinLexicon() || !registerBuiltinAnalysisTables()) settings()->raiseError(kErrorNoMemory);
    ++gLiveEngines;
    counted_ = true;
}

AnalysisEngine::~AnalysisEngine() {
    MutexHold hold;
    // Only an engine that was counted may leave the count.
    if (counted_ && --gLiveEngines == 0) gDictName.reset();
    synth::tbufFree(output_);
}

int32_t AnalysisEngine::currentPosition() { return position_; }

void AnalysisEngine::reset() {
    inputQueue().clear();
    if (output_ != nullptr) synth::tbufClear(output_);
    position_ = -1;
}

int32_t AnalysisEngine::takeOutput(char** out) {
    if (synth::tbufLength(output_) == 0 && synth::tbufAppend(output_, " ", 0) == 0) {
        settings()->raiseError(kErrorNoMemory);
        return -1;
    }
    *out = synth::tbufData(output_);
    position_ = -1;
    return 2;
}

int32_t AnalysisEngine::formatEndOfInput(char** out) {
    drainQueue(output_, kEveryItem);
    return takeOutput(out);
}

int32_t AnalysisEngine::process(char** out, int32_t /*flag*/) {
    if (abortRequested()) return 3;
    setBusy(true);
    synth::tbufClear(output_);
    int32_t status = 0;
    const char* text = nullptr;
    size_t length = 0;
    switch (inputQueue().fetch(&text, &length, nullptr, 0)) {
    case kFetchNoMemory: status = -1; break;
    case kFetchNothing: status = 0; break;
    default:
        // Items alone, or text that yields no words: the end of the input.
        status = formatEndOfInput(out);
        break;
    }
    setBusy(false);
    return abortRequested() ? 3 : status;
}

}  // namespace dic
