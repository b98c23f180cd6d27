// The engine object that the host drives through its 42-slot table (see
// ulqjajp.h for the slot order), the guard around its operations, and the
// factory behind getObject.
#pragma once

#include <atomic>
#include <cstdint>

#include "synth/moduleobject.h"
#include "synth/runtime/program.h"
#include "synth/ulqjajp.h"

namespace synth {

struct UserDictionary;

// Virtual functions in slot order after the three of ObjectInterface; the
// host calls them through the table, so nothing may be inserted or reordered.
class EngineObject final : public ObjectInterface {
public:
    EngineObject();

    int32_t query(int32_t type, void** out) override;                                 // 0
    int32_t addRef() override;                                                        // 1
    int32_t release() override;                                                       // 2
    virtual int32_t initialize();                                                     // 3
    virtual int32_t terminate();                                                      // 4
    virtual int32_t addText(const char* text);                                        // 5
    virtual int32_t addTextFlush(const char* text);                                   // 6
    virtual int32_t getStatus(int32_t* a, int32_t* b);                                // 7
    virtual int32_t reset();                                                          // 8
    virtual int32_t readPhonetic(char* buf, int32_t size, int32_t* len);              // 9
    virtual int32_t readError(char* buf, int32_t size, int32_t* len);                 // 10
    virtual int32_t stop(int32_t on);                                                 // 11
    virtual int32_t clearPending();                                                   // 12
    virtual int32_t abort();                                                          // 13
    virtual int32_t isBusy();                                                         // 14
    virtual int32_t reserved15(int32_t unused);                                       // 15
    virtual int32_t setOutputFile(const char* name);                                  // 16
    virtual int32_t setAudioCallback(UlqAudioFn fn, void* user);                      // 17
    virtual void setTimingCallback(UlqTimingFn fn, void* user);                       // 18
    virtual void setReservedCallback(UlqReservedFn fn, void* user);                   // 19
    virtual void setIndexCallback(UlqIndexFn fn, void* user);                         // 20
    virtual void setPhoneCallback(UlqPhoneFn fn, void* user);                         // 21
    virtual void setSettingCallback(UlqSettingFn fn, void* user);                     // 22
    virtual int32_t insertIndex(int32_t value);                                       // 23
    virtual int32_t insertIndexEx(int32_t value, int32_t extra);                      // 24
    virtual void enablePhoneEvents(int32_t on);                                       // 25
    virtual int32_t freeResources();                                                  // 26
    virtual UserDictionary* dictNew();                                                // 27
    virtual UserDictionary* dictGetActive();                                          // 28
    virtual int32_t dictSetActive(UserDictionary* dict);                              // 29
    virtual int32_t dictDelete(UserDictionary* dict);                                 // 30
    virtual int32_t dictLoad(UserDictionary* dict, int32_t index, const char* file);  // 31
    virtual int32_t dictSave(UserDictionary* dict, int32_t index, const char* file);  // 32
    virtual int32_t dictUpdate(UserDictionary* dict, int32_t index, const char* key,
                               const char* value);  // 33
    virtual int32_t dictFirst(UserDictionary* dict, int32_t index, const char** key,
                              const char** value);  // 34
    virtual int32_t dictNext(UserDictionary* dict, int32_t index, const char** key,
                             const char** value);                                          // 35
    virtual const char* dictLookup(UserDictionary* dict, int32_t index, const char* key);  // 36
    virtual void setPositionCallback(UlqPositionFn fn, void* user);                        // 37
    virtual void setIndexPassedCallback(UlqIndexPassedFn fn, void* user);                  // 38
    virtual void setNotifyCallback(UlqNotifyFn fn, void* user);                            // 39
    virtual void setVoiceQueryCallback(UlqVoiceQueryFn fn, void* user);                    // 40
    virtual int32_t readConcat(char* buf, int32_t size, int32_t* len);                     // 41

    // Destroyed only by release (engRelease).
    ~EngineObject();

    int32_t refCount = 0;
    plx::ProgramInstance* instance = nullptr;
    // Set and read by stop and abort on another thread too.
    std::atomic<int32_t> failed{0};
    std::atomic<int32_t> stopped{0};

private:
    template <class Worker> int32_t guarded(Worker&& worker);
    template <class Store> void whenNotFailed(Store&& store);
};

// getObject: types 1 and 2 give a new engine object holding one reference,
// type 3 the module object; 1 with *out set, else 0 with *out null.
int32_t engGetObject(int32_t type, void** out);

}  // namespace synth
