/*
 * Implements the object through which a host drives one engine, turning its calls into operations
 * on a program instance that the object owns. Operations with a status mostly pass through
 * guarded, and most callback setters through whenNotFailed. Both look at the failed flag: once a
 * guarded operation answers 1, later ones are skipped and setters store nothing until stop clears
 * the flag. The stopped flag does not skip work; it only turns the reported result into 0.
 * Dictionary calls use neither path.
 */
#include "synth/engineobject.h"

#include <new>
#include <type_traits>

#include "synth/engineops.h"
#include "synth/enginestate.h"
#include "synth/klatt/audiocontext.h"
#include "synth/userdict.h"

namespace synth {

using klatt::AudioIndexFn;
using klatt::AudioPhoneFn;
using klatt::AudioSampleFn;
using klatt::AudioTimingFn;

// The host header's callback types are the ones the audio context stores.
static_assert(std::is_same_v<UlqAudioFn, AudioSampleFn>);
static_assert(std::is_same_v<UlqTimingFn, AudioTimingFn>);
static_assert(std::is_same_v<UlqIndexFn, AudioIndexFn>);
static_assert(std::is_same_v<UlqPhoneFn, AudioPhoneFn>);
// One table entry per slot, nothing else.
static_assert(sizeof(UlqEngineTable) == ULQ_ENGINE_SLOTS * sizeof(void (*)()));
static_assert(sizeof(UlqModuleTable) == ULQ_MODULE_SLOTS * sizeof(void (*)()));

namespace {

// Registration has to come first, because the constructor expects the new instance to carry its
// engine state already.
ProgramInstance* newEngineInstance() {
    engineStateRegister();
    return newProgramInstance();
}

}  // namespace

// An instance without engine state or audio is given up at once, so the workers can use both
// without testing them. The object itself still exists then, but starts out failed.
EngineObject::EngineObject() : instance(newEngineInstance()) {
    if (instance != nullptr && (instance->engine == nullptr || instance->audio == nullptr)) {
        freeProgramInstance(instance);
        instance = nullptr;
    }
    if (instance == nullptr) failed = 1;
}

EngineObject::~EngineObject() { freeProgramInstance(instance); }

// G: skipped (1) while failed; a result of 1 marks the object failed; 0
// while stopped.
template <class Worker> int32_t EngineObject::guarded(Worker&& worker) {
    // The answer for a skipped call.
    int32_t result = 1;
    if (instance == nullptr) {
        // No program instance could be made: stop cannot revive the object.
        failed = 1;
    } else if (!failed.load()) {
        // Only a result of exactly 1 marks the object failed; other values go back to the caller
        // unchanged.
        result = worker(instance);
        if (result == 1) failed = 1;
    }
    // While stopped, even a failure is reported as 0, but it has been recorded: a worker that
    // returns 1 sets failed, and the caller sees 0.
    return stopped.load() ? 0 : result;
}

// C: stores only while the object is not failed.
template <class Store> void EngineObject::whenNotFailed(Store&& store) {
    // On a failed object the value is dropped, and the setters return nothing that would tell the
    // caller.
    if (!failed.load() && instance != nullptr) store(instance);
}

// A successful query hands out this same object with one more reference, which the caller has to
// release. An unknown type sets out to null.
int32_t EngineObject::query(int32_t type, void** out) {
    if (out == nullptr) return 0;
    if (type == ULQ_OBJECT_ENGINE || type == ULQ_OBJECT_ENGINE_ALT) {
        *out = this;
        addRef();
        return 1;
    }
    *out = nullptr;
    return 0;
}

int32_t EngineObject::addRef() { return engAddRef(this); }
int32_t EngineObject::release() { return engRelease(this); }

int32_t EngineObject::initialize() { return guarded(engInitialize); }
int32_t EngineObject::terminate() { return guarded(engTerminate); }

int32_t EngineObject::addText(const char* text) {
    return guarded([text](ProgramInstance* pi) { return engAddText(pi, text); });
}

int32_t EngineObject::addTextFlush(const char* text) {
    return guarded([text](ProgramInstance* pi) { return engAddTextFlush(pi, text); });
}

// Either pointer may be null. The status is also the worker's result, so guarded treats a status
// of 1 as a failure.
int32_t EngineObject::getStatus(int32_t* a, int32_t* b) {
    return guarded([a, b](ProgramInstance* pi) {
        if (a != nullptr) *a = pi->engine->reservedA;
        if (b != nullptr) *b = pi->engine->reservedB;
        return static_cast<int>(pi->engine->status.load());
    });
}

int32_t EngineObject::reset() { return guarded(engReset); }

int32_t EngineObject::readPhonetic(char* buf, int32_t size, int32_t* len) {
    return guarded([=](ProgramInstance* pi) { return engReadPhonetic(pi, buf, size, len); });
}

int32_t EngineObject::readError(char* buf, int32_t size, int32_t* len) {
    return guarded([=](ProgramInstance* pi) { return engReadError(pi, buf, size, len); });
}

// Runs outside guarded, because it is the call that makes a failed object usable again. Both
// values of on clear failed; a nonzero one also makes later results read as 0 until stop(0).
int32_t EngineObject::stop(int32_t on) {
    failed = 0;
    stopped = on != 0 ? 1 : 0;
    // Without an instance nothing is revived: the next guarded call sets failed again.
    if (instance == nullptr || instance->engine == nullptr) return 1;
    return engStop(instance, on);
}

int32_t EngineObject::clearPending() { return guarded(engClearPending); }
int32_t EngineObject::abort() { return guarded(engAbort); }

// Like every guarded operation, an answer of 1 marks the object failed.
int32_t EngineObject::isBusy() { return guarded(engIsBusy); }

// Does nothing with its argument, but still answers 1 on a failed object that is not stopped.
int32_t EngineObject::reserved15(int32_t) {
    return guarded([](ProgramInstance*) { return 0; });
}

int32_t EngineObject::setOutputFile(const char* name) {
    return guarded([name](ProgramInstance* pi) { return engSetOutputFile(pi, name); });
}

// Unlike the other callback setters this one returns a status, so it goes through guarded and can
// mark the object failed.
int32_t EngineObject::setAudioCallback(UlqAudioFn fn, void* user) {
    return guarded([=](ProgramInstance* pi) { return engSetAudioCallback(pi, fn, user); });
}

void EngineObject::setTimingCallback(UlqTimingFn fn, void* user) {
    whenNotFailed([=](ProgramInstance* pi) { klatt::setTimingCallback(*pi->audio, fn, user); });
}

void EngineObject::setReservedCallback(UlqReservedFn fn, void* user) {
    whenNotFailed([=](ProgramInstance* pi) { pi->engine->reserved = {fn, user}; });
}

void EngineObject::setIndexCallback(UlqIndexFn fn, void* user) {
    whenNotFailed([=](ProgramInstance* pi) { klatt::setIndexCallback(*pi->audio, fn, user); });
}

void EngineObject::setPhoneCallback(UlqPhoneFn fn, void* user) {
    whenNotFailed([=](ProgramInstance* pi) { klatt::setPhoneCallback(*pi->audio, fn, user); });
}

void EngineObject::setSettingCallback(UlqSettingFn fn, void* user) {
    whenNotFailed([=](ProgramInstance* pi) { pi->engine->setting = {fn, user}; });
}

int32_t EngineObject::insertIndex(int32_t value) {
    return guarded([value](ProgramInstance* pi) { return engInsertIndex(pi, value); });
}

// The second argument is ignored.
int32_t EngineObject::insertIndexEx(int32_t value, int32_t) { return insertIndex(value); }

// reportPhone reads this value; with 0 it queues no phone events.
void EngineObject::enablePhoneEvents(int32_t on) {
    whenNotFailed([on](ProgramInstance* pi) { pi->engine->phoneEvents = on; });
}

// Runs on a failed object too, which guarded would refuse. Any nonzero result counts as a failure
// here and is reported as 1.
int32_t EngineObject::freeResources() {
    int32_t result = 0;
    if (instance == nullptr || instance->engine == nullptr || engFreeResources(instance) != 0) {
        failed = 1;
        result = 1;
    }
    return stopped.load() ? 0 : result;
}

UserDictionary* EngineObject::dictNew() { return synth::dictCreate(instance); }

UserDictionary* EngineObject::dictGetActive() {
    return instance != nullptr && instance->audio != nullptr
               ? static_cast<UserDictionary*>(instance->audio->activeDictionary)
               : nullptr;
}

// Stores the pointer alone, and null leaves no dictionary active. The answer is 0 even when there
// is no instance to store it in.
int32_t EngineObject::dictSetActive(UserDictionary* dict) {
    if (instance != nullptr && instance->audio != nullptr) instance->audio->activeDictionary = dict;
    return 0;
}

// This call and the dictionary calls after it go straight to the dictionary functions. They
// neither test nor set failed, so a failed object still serves them.
int32_t EngineObject::dictDelete(UserDictionary* dict) { return synth::dictDestroy(dict); }

int32_t EngineObject::dictLoad(UserDictionary* dict, int32_t index, const char* file) {
    return synth::dictLoad(dict, index, file);
}

int32_t EngineObject::dictSave(UserDictionary* dict, int32_t index, const char* file) {
    return synth::dictSave(dict, index, file);
}

int32_t EngineObject::dictUpdate(UserDictionary* dict, int32_t index, const char* key, const char* value) {
    return synth::dictUpdate(dict, index, key, value);
}

int32_t EngineObject::dictFirst(UserDictionary* dict, int32_t index, const char** key, const char** value) {
    return synth::dictFirst(dict, index, key, value);
}

int32_t EngineObject::dictNext(UserDictionary* dict, int32_t index, const char** key, const char** value) {
    return synth::dictNext(dict, index, key, value);
}

const char* EngineObject::dictLookup(UserDictionary* dict, int32_t index, const char* key) {
    return synth::dictLookup(dict, index, key);
}

void EngineObject::setPositionCallback(UlqPositionFn fn, void* user) {
    whenNotFailed([=](ProgramInstance* pi) { pi->engine->position = {fn, user}; });
}

void EngineObject::setIndexPassedCallback(UlqIndexPassedFn fn, void* user) {
    whenNotFailed([=](ProgramInstance* pi) { pi->engine->indexPassed = {fn, user}; });
}

void EngineObject::setNotifyCallback(UlqNotifyFn fn, void* user) {
    whenNotFailed([=](ProgramInstance* pi) { pi->engine->notify = {fn, user}; });
}

void EngineObject::setVoiceQueryCallback(UlqVoiceQueryFn fn, void* user) {
    whenNotFailed([=](ProgramInstance* pi) { pi->engine->voiceQuery = {fn, user}; });
}

int32_t EngineObject::readConcat(char* buf, int32_t size, int32_t* len) {
    return guarded([=](ProgramInstance* pi) { return engReadConcat(pi, buf, size, len); });
}

// Creates a new engine per request, or hands out the module object, and returns 1 exactly when out
// was filled. An engine is made only while the module is available.
int32_t engGetObject(int32_t type, void** out) {
    ModuleObject& module = moduleObject();
    if (out == nullptr) return 0;
    *out = nullptr;
    if ((type == ULQ_OBJECT_ENGINE || type == ULQ_OBJECT_ENGINE_ALT) && module.available()) {
        // Running out of memory for the object gives a null pointer and the answer 0. An engine
        // whose instance could not be made is still handed out, and its guarded calls then answer
        // 1.
        auto* engine = new (std::nothrow) EngineObject();
        if (engine != nullptr) {
            // This reference belongs to the caller, who gives it back with release.
            engine->addRef();
            *out = engine;
        }
    } else if (type == ULQ_OBJECT_MODULE) {
        module.addRef();
        *out = &module;
    }
    return *out != nullptr ? 1 : 0;
}

}  // namespace synth
