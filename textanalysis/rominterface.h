// The host-facing interface of the dictionary module's objects and its
// exported factory. Hosts call the operations through the virtual table in
// exactly this slot order.
#pragma once

#include <cstdint>

#include "synth/moduleobject.h"

// Slots 0..2 come from ObjectInterface: query (types 1 and 2), addRef, release.
class RomInterface : public synth::ObjectInterface {
public:
    // 3: queues text in the current encoding; 1 accepted, 0 failed.
    virtual int32_t addText(const char* text, int32_t length, int32_t annotationMode) = 0;
    // 4: queues an index mark at the current position; 1, or 0 out of memory.
    virtual int32_t insertIndexMark() = 0;
    // 5: 2 output in *out, 1 call again, 0 all input used, 3 stopped, -1 failure.
    virtual int32_t process(char** out, int32_t flag) = 0;
    // 6: requests a stop (any thread); 1.
    virtual int32_t stop() = 0;
    // 7: waits for process to end, resets the engine, clears the stop; 1.
    virtual int32_t synchronize() = 0;
    // 8: UTF-16 to Shift-JIS into a buffer the object keeps; 0 ok, 1 no memory.
    virtual int32_t unicodeToLocal(const char16_t* text, char** out, int32_t backslashFlag) = 0;
    // 9: Shift-JIS to UTF-16 into a buffer the object keeps; 0 ok, 1 no memory.
    virtual int32_t localToUnicode(const char* text, char16_t** out) = 0;
    // 10, 11: parameters.
    virtual int32_t setParam(int32_t id, int32_t value) = 0;
    virtual int32_t getParam(int32_t id) = 0;
    // 12..14: reserved; return 1.
    virtual int32_t reserved12() = 0;
    virtual int32_t reserved13() = 0;
    virtual int32_t reserved14(int32_t word) = 0;
    // 15..17: errors. getErrorText appends to a NUL-terminated buffer, which
    // needs room for 34 more bytes.
    virtual void clearError() = 0;
    virtual int32_t getErrorBits() = 0;
    virtual void getErrorText(char* buffer) = 0;
    // 18..26: user dictionaries.
    virtual void* newUserDict() = 0;
    virtual int32_t deleteUserDict(void* handle) = 0;
    virtual int32_t activateUserDict(void* handle) = 0;
    virtual int32_t loadUserDict(void* handle, int32_t reserved, const char* path) = 0;
    virtual int32_t saveUserDict(void* handle, int32_t reserved, const char* path) = 0;
    virtual int32_t lookupWord(void* handle, int32_t word, const char* key, int32_t keyLength, const char** reading,
                               int32_t* readingLength, int32_t* kind, int32_t encoding) = 0;
    virtual int32_t addWord(void* handle, int32_t word, const char* key, int32_t keyLength, const char* reading,
                            int32_t readingLength, int32_t kind, int32_t encoding) = 0;
    virtual int32_t firstWord(void* handle, int32_t reserved, const char** key, int32_t* keyLength,
                              const char** reading, int32_t* readingLength, int32_t* kind, int32_t reserved2) = 0;
    virtual int32_t nextWord(void* handle, int32_t reserved, const char** key, int32_t* keyLength, const char** reading,
                             int32_t* readingLength, int32_t* kind, int32_t reserved2) = 0;
    // 27: queues a copy of the text for the output at the current position.
    virtual int32_t addTextItem(const char* text, int32_t length) = 0;
    // 28..30: engine spares; return 1 (29 and 30 also store 0 through out).
    virtual int32_t engineOp4(int32_t a, int32_t b, int32_t c) = 0;
    virtual int32_t engineOp5(int32_t a, int32_t* out) = 0;
    virtual int32_t engineOp6(int32_t a, int32_t* out) = 0;

protected:
    RomInterface() = default;
    ~RomInterface() = default;
};

// Factory types.
inline constexpr int32_t kRomObjectNew = 1;
inline constexpr int32_t kRomObjectNewAlt = 2;
inline constexpr int32_t kRomObjectModule = 3;

// Types 1 and 2 hand out a new counted object (one reference held by the
// caller), type 3 the module's static object. 1 and *out set, else 0 and
// *out null. `name` may be null.
extern "C" int32_t getRomObject(int32_t type, void** out, int32_t reserved, const char* name);
using GetRomObjectFunction = int32_t (*)(int32_t type, void** out, int32_t reserved, const char* name);
