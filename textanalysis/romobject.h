// The reference-counted object the factory hands out for types 1 and 2.
#pragma once

#include <cstdint>
#include <memory>

#include "textanalysis/analysisengine.h"
#include "textanalysis/rominterface.h"
#include "textanalysis/romsettings.h"

namespace dic {

class RomObject final : public RomInterface {
public:
    // Builds the settings from the name and, unless that raised error 1, the
    // engine. Check with query whether the object is usable.
    explicit RomObject(const char* name);

    int32_t query(int32_t type, void** out) override;
    int32_t addRef() override;
    int32_t release() override;
    int32_t addText(const char* text, int32_t length, int32_t annotationMode) override;
    int32_t insertIndexMark() override;
    int32_t process(char** out, int32_t flag) override;
    int32_t stop() override;
    int32_t synchronize() override;
    int32_t unicodeToLocal(const char16_t* text, char** out, int32_t backslashFlag) override;
    int32_t localToUnicode(const char* text, char16_t** out) override;
    int32_t setParam(int32_t id, int32_t value) override;
    int32_t getParam(int32_t id) override;
    int32_t reserved12() override;
    int32_t reserved13() override;
    int32_t reserved14(int32_t word) override;
    void clearError() override;
    int32_t getErrorBits() override;
    void getErrorText(char* buffer) override;
    void* newUserDict() override;
    int32_t deleteUserDict(void* handle) override;
    int32_t activateUserDict(void* handle) override;
    int32_t loadUserDict(void* handle, int32_t reserved, const char* path) override;
    int32_t saveUserDict(void* handle, int32_t reserved, const char* path) override;
    int32_t lookupWord(void* handle, int32_t word, const char* key, int32_t keyLength, const char** reading,
                       int32_t* readingLength, int32_t* kind, int32_t encoding) override;
    int32_t addWord(void* handle, int32_t word, const char* key, int32_t keyLength, const char* reading,
                    int32_t readingLength, int32_t kind, int32_t encoding) override;
    int32_t firstWord(void* handle, int32_t reserved, const char** key, int32_t* keyLength, const char** reading,
                      int32_t* readingLength, int32_t* kind, int32_t reserved2) override;
    int32_t nextWord(void* handle, int32_t reserved, const char** key, int32_t* keyLength, const char** reading,
                     int32_t* readingLength, int32_t* kind, int32_t reserved2) override;
    int32_t addTextItem(const char* text, int32_t length) override;
    int32_t engineOp4(int32_t a, int32_t b, int32_t c) override;
    int32_t engineOp5(int32_t a, int32_t* out) override;
    int32_t engineOp6(int32_t a, int32_t* out) override;

    // Frees the engine, then the settings (members go in reverse order).
    ~RomObject() = default;

    int32_t refCount = 0;

private:
    std::unique_ptr<RomSettings> settings_;
    [[maybe_unused]] void* reserved_ = nullptr;  // the object's reserved word, always null
    std::unique_ptr<AnalysisEngine> engine_;
};

// Makes an object for the factory; null when it cannot be allocated.
RomObject* newRomObject(const char* name);
// Frees an object that was never handed out.
void discardRomObject(RomObject* object);

}  // namespace dic
