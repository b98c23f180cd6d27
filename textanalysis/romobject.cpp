/*
 * Forwards the host's calls to the two parts of a counted object: parameters and errors go to the
 * settings, text, processing and conversions to the engine. Construction can leave either part
 * absent and the forwarding methods do not test for it, so query has to succeed before they are
 * called. A new object has count 0, and the first successful query takes the caller's reference.
 * User dictionaries are separate allocations known to the host by raw handles, and this object
 * neither lists nor frees them on its own.
 */
#include "textanalysis/romobject.h"

#include <new>

#include "textanalysis/userdict.h"
#include "textanalysis/userdictaccess.h"
#include "textanalysis/userdictfile.h"
#include "textanalysis/userdictwords.h"

namespace dic {

using synth::engAddRef;
using synth::engRelease;

namespace {

// Deletion and activation give this result for a null handle too.
constexpr int32_t kDictDone = 1;

// Clears whichever outputs were supplied, so that a walk which ends leaves null and 0 instead of
// the previous entry's values.
int32_t noEntry(const char** key, int32_t* keyLength, const char** reading, int32_t* readingLength, int32_t* kind) {
    if (key != nullptr) *key = nullptr;
    if (keyLength != nullptr) *keyLength = 0;
    if (reading != nullptr) *reading = nullptr;
    if (readingLength != nullptr) *readingLength = 0;
    if (kind != nullptr) *kind = 0;
    return kUserNotFound;
}

// Hands out pointers into the entry's own strings without copying them, so they hold only while
// the entry stays unchanged in its dictionary. A null node takes the not-found path.
int32_t entryOf(const SkipListNode* node, const char** key, int32_t* keyLength, const char** reading,
                int32_t* readingLength, int32_t* kind) {
    if (node == nullptr) return noEntry(key, keyLength, reading, readingLength, kind);
    const UserDictEntry& e = node->entry();
    if (key != nullptr) *key = e.written.data();
    if (keyLength != nullptr) *keyLength = static_cast<int32_t>(e.written.length());
    if (reading != nullptr) *reading = e.reading.data();
    if (readingLength != nullptr) *readingLength = static_cast<int32_t>(e.reading.length());
    if (kind != nullptr) *kind = e.kind;
    return kUserOk;
}

// The handle is the dictionary's address and carries no type check: only a value from newUserDict
// that has not been deleted may be passed.
RomUserDictionary* dictionaryOf(void* handle) { return static_cast<RomUserDictionary*>(handle); }

}  // namespace

// The settings come first because the engine is given a pointer to them. A failed allocation
// throws nothing; it shows as a null part or as error 1, and query tests for both.
RomObject::RomObject(const char* name) : settings_(new (std::nothrow) RomSettings(name)) {
    if (!settings_ || (settings_->errorBits() & kErrorNoMemory) != 0) return;
    engine_.reset(new (std::nothrow) AnalysisEngine(settings_.get()));
    if (!engine_) settings_->raiseError(kErrorNoMemory);
}

RomObject* newRomObject(const char* name) { return new (std::nothrow) RomObject(name); }

// The count is still 0 here, so it is set to 1 to let the ordinary release path drop the last
// reference.
void discardRomObject(RomObject* object) {
    object->refCount = 1;
    engRelease(object);
}

int32_t RomObject::query(int32_t type, void** out) {
    // The memory bit is read at each call, not just after construction: once error 1 has been
    // raised, further queries fail until clearError, although both parts still exist.
    const bool usable = settings_ && engine_ && (settings_->errorBits() & kErrorNoMemory) == 0;
    if ((type == kRomObjectNew || type == kRomObjectNewAlt) && usable) {
        *out = static_cast<RomInterface*>(this);
        // This reference belongs to the caller, so each successful query needs a release of its
        // own.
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

// Writes into the settings object that the engine also points to, so nothing has to be passed on
// to the engine.
int32_t RomObject::setParam(int32_t id, int32_t value) { return settings_->setParam(id, value); }

int32_t RomObject::getParam(int32_t id) { return settings_->getParam(id); }

// The reserved operations must keep their places, since hosts call through the table by slot.
int32_t RomObject::reserved12() { return 1; }

int32_t RomObject::reserved13() { return 1; }

int32_t RomObject::reserved14(int32_t) { return 1; }

void RomObject::clearError() { settings_->clearError(); }

int32_t RomObject::getErrorBits() { return settings_->errorBits(); }

// Describes only the last code raised, while getErrorBits collects the codes since the last clear.
void RomObject::getErrorText(char* buffer) { settings_->appendErrorText(buffer); }

// Ownership passes to the host here, and the destructor of this object frees no dictionary, so
// each handle has to come back through deleteUserDict.
void* RomObject::newUserDict() { return RomUserDictionary::create().release(); }

// This engine is left without an active dictionary even if the deleted one was not the active one;
// a host that wants to keep another in use has to activate it again.
int32_t RomObject::deleteUserDict(void* handle) {
    engine_->userDict().activate(nullptr);
    // The dictionary detaches every other engine that still has it active.
    delete dictionaryOf(handle);
    return kDictDone;
}

int32_t RomObject::activateUserDict(void* handle) {
    engine_->userDict().activate(dictionaryOf(handle));
    return kDictDone;
}

int32_t RomObject::loadUserDict(void* handle, int32_t, const char* path) {
    if (handle == nullptr) return kUserFileBad;
    return loadUserDictionary(*dictionaryOf(handle), path);
}

int32_t RomObject::saveUserDict(void* handle, int32_t, const char* path) {
    if (handle == nullptr) return kUserFileBad;
    return saveUserDictionary(*dictionaryOf(handle), path);
}

int32_t RomObject::lookupWord(void* handle, int32_t, const char* key, int32_t keyLength, const char** reading,
                              int32_t* readingLength, int32_t* kind, int32_t encoding) {
    // The outputs are mandatory here, unlike in firstWord and nextWord. Those that were given are
    // cleared, and the result of noEntry is dropped so that a bad call is not reported as a
    // missing word.
    if (handle == nullptr || reading == nullptr || readingLength == nullptr || kind == nullptr) {
        noEntry(nullptr, nullptr, reading, readingLength, kind);
        return kUserNoMemory;
    }
    return userDictLookupWord(*dictionaryOf(handle), key, keyLength, reading, readingLength, kind, encoding);
}

int32_t RomObject::addWord(void* handle, int32_t, const char* key, int32_t keyLength, const char* reading,
                           int32_t readingLength, int32_t kind, int32_t encoding) {
    if (handle == nullptr) return kUserNoMemory;
    return userDictAddWord(*dictionaryOf(handle), key, keyLength, reading, readingLength, kind, encoding);
}

// The walk position is kept with the dictionary, not in this object, so two walks over one handle
// disturb each other. Start with firstWord and call nextWord until the result is kUserNotFound.
int32_t RomObject::firstWord(void* handle, int32_t, const char** key, int32_t* keyLength, const char** reading,
                             int32_t* readingLength, int32_t* kind, int32_t) {
    if (handle == nullptr) return noEntry(key, keyLength, reading, readingLength, kind);
    return entryOf(dictionaryOf(handle)->firstNode(), key, keyLength, reading, readingLength, kind);
}

int32_t RomObject::nextWord(void* handle, int32_t, const char** key, int32_t* keyLength, const char** reading,
                            int32_t* readingLength, int32_t* kind, int32_t) {
    if (handle == nullptr) return noEntry(key, keyLength, reading, readingLength, kind);
    return entryOf(dictionaryOf(handle)->nextNode(), key, keyLength, reading, readingLength, kind);
}

int32_t RomObject::addTextItem(const char* text, int32_t length) { return engine_->addTextItem(text, length); }

int32_t RomObject::engineOp4(int32_t a, int32_t b, int32_t c) { return engine_->spareOperation4(a, b, c); }

int32_t RomObject::engineOp5(int32_t a, int32_t* out) { return engine_->spareOperation5(a, out); }

int32_t RomObject::engineOp6(int32_t a, int32_t* out) { return engine_->spareOperation6(a, out); }

}  // namespace dic
