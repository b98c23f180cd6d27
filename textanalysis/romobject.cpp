#include "textanalysis/romobject.h"

#include <new>

namespace dic {

namespace {

// Results of the user-dictionary operations until dictionaries are built.
constexpr int32_t kDictDone = 1;
constexpr int32_t kDictNotFound = 5;
constexpr int32_t kDictNoMemory = -2;

int32_t noEntry(const char** key, int32_t* keyLength, const char** reading, int32_t* readingLength, int32_t* kind) {
    if (key != nullptr) *key = nullptr;
    if (keyLength != nullptr) *keyLength = 0;
    if (reading != nullptr) *reading = nullptr;
    if (readingLength != nullptr) *readingLength = 0;
    if (kind != nullptr) *kind = 0;
    return kDictNotFound;
}

}  // namespace

RomObject::RomObject(const char* name) : settings_(new (std::nothrow) RomSettings(name)) {
    if (!settings_ || (settings_->errorBits() & kErrorNoMemory) != 0) return;
    engine_.reset(new (std::nothrow) AnalysisEngine(settings_.get()));
    if (!engine_) settings_->raiseError(kErrorNoMemory);
}

RomObject* newRomObject(const char* name) { return new (std::nothrow) RomObject(name); }

void discardRomObject(RomObject* object) {
    object->refCount = 1;
    engRelease(object);
}

int32_t RomObject::query(int32_t type, void** out) {
    const bool usable = settings_ && engine_ && (settings_->errorBits() & kErrorNoMemory) == 0;
    if ((type == kRomObjectNew || type == kRomObjectNewAlt) && usable) {
        *out = static_cast<RomInterface*>(this);
        addRef();
        return 1;
    }
    *out = nullptr;
    return 0;
}

int32_t RomObject::addRef() { return engAddRef(this); }

int32_t RomObject::release() { return engRelease(this); }

int32_t RomObject::addText(const char* text, int32_t length, int32_t annotationMode) {
    return engine_->addText(text, length, annotationMode);
}

int32_t RomObject::insertIndexMark() { return engine_->insertIndexMark(); }

int32_t RomObject::process(char** out, int32_t flag) { return engine_->process(out, flag); }

int32_t RomObject::stop() { return engine_->stop(); }

int32_t RomObject::synchronize() { return engine_->synchronize(); }

int32_t RomObject::unicodeToLocal(const char16_t* text, char** out, int32_t backslashFlag) {
    return engine_->unicodeToLocal(text, out, backslashFlag);
}

int32_t RomObject::localToUnicode(const char* text, char16_t** out) { return engine_->localToUnicode(text, out); }

int32_t RomObject::setParam(int32_t id, int32_t value) { return settings_->setParam(id, value); }

int32_t RomObject::getParam(int32_t id) { return settings_->getParam(id); }

int32_t RomObject::reserved12() { return 1; }

int32_t RomObject::reserved13() { return 1; }

int32_t RomObject::reserved14(int32_t) { return 1; }

void RomObject::clearError() { settings_->clearError(); }

int32_t RomObject::getErrorBits() { return settings_->errorBits(); }

void RomObject::getErrorText(char* buffer) { settings_->appendErrorText(buffer); }

void* RomObject::newUserDict() { return nullptr; }

int32_t RomObject::deleteUserDict(void*) { return kDictDone; }

int32_t RomObject::activateUserDict(void*) { return kDictDone; }

int32_t RomObject::loadUserDict(void*, int32_t, const char*) { return kDictNoMemory; }

int32_t RomObject::saveUserDict(void*, int32_t, const char*) { return kDictNoMemory; }

int32_t RomObject::lookupWord(void*, int32_t, const char*, int32_t, const char** reading, int32_t* readingLength,
                              int32_t* kind, int32_t) {
    return noEntry(nullptr, nullptr, reading, readingLength, kind);
}

int32_t RomObject::addWord(void*, int32_t, const char*, int32_t, const char*, int32_t, int32_t, int32_t) {
    return kDictNoMemory;
}

int32_t RomObject::firstWord(void*, int32_t, const char** key, int32_t* keyLength, const char** reading,
                             int32_t* readingLength, int32_t* kind, int32_t) {
    return noEntry(key, keyLength, reading, readingLength, kind);
}

int32_t RomObject::nextWord(void*, int32_t, const char** key, int32_t* keyLength, const char** reading,
                            int32_t* readingLength, int32_t* kind, int32_t) {
    return noEntry(key, keyLength, reading, readingLength, kind);
}

int32_t RomObject::addTextItem(const char* text, int32_t length) { return engine_->addTextItem(text, length); }

int32_t RomObject::engineOp4(int32_t a, int32_t b, int32_t c) { return engine_->spareOperation4(a, b, c); }

int32_t RomObject::engineOp5(int32_t a, int32_t* out) { return engine_->spareOperation5(a, out); }

int32_t RomObject::engineOp6(int32_t a, int32_t* out) { return engine_->spareOperation6(a, out); }

}  // namespace dic
