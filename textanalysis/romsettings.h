// Parameters and error state of one dictionary-module object.
#pragma once

#include <cstdint>
#include <memory>

namespace dic {

class RomImpl;

// Values of parameter 2, the encoding of text passed in.
enum RomEncoding : int32_t {
    kEncodingDefault = 0,  // stored as kEncodingShiftJis
    kEncodingShiftJis = 0x80000,
    kEncodingEucJp = 0x80100,
    kEncodingIso2022Jp = 0x80200,
    kEncodingIso2022JpAlt1 = 0x80300,
    kEncodingIso2022JpAlt2 = 0x80400,
    kEncodingShiftJisAlt = 0x80800,  // taken as Shift-JIS
};

bool romEncodingListed(int32_t value);
bool romEncodingIsShiftJis(int32_t value);
bool romEncodingIsEucJp(int32_t value);
bool romEncodingIsIso2022Jp(int32_t value);

// Error codes, one bit each.
constexpr int32_t kErrorNoMemory = 1;

// The text of an error code, or null for a code without text.
const char* romErrorText(int32_t code);

class RomSettings {
public:
    // Copies the name (null stays null); a failed copy raises error 1.
    explicit RomSettings(const char* name);

    RomSettings(const RomSettings&) = delete;
    RomSettings& operator=(const RomSettings&) = delete;

    int32_t setParam(int32_t id, int32_t value);
    int32_t getParam(int32_t id) const;

    // Stores the code as the last code and ORs it into the bits; the new bits.
    int32_t raiseError(int32_t code);
    int32_t errorBits() const { return errorBits_; }
    int32_t lastError() const { return lastError_; }
    void clearError();
    // Appends the last code's text to the NUL-terminated buffer, which needs
    // room for 34 more bytes.
    void appendErrorText(char* buffer) const;

    int32_t encoding() const { return encoding_; }
    // What setParam(2) does with a listed value.
    void setEncoding(int32_t value) { encoding_ = value == kEncodingDefault ? kEncodingShiftJis : value; }
    int32_t annotationMode() const { return annotationMode_; }
    void setAnnotationMode(int32_t mode) { annotationMode_ = mode; }
    int32_t requestedAnnotationMode() const { return requestedMode_; }

    // The name given to the factory, or null.
    const char* name() const { return name_.get(); }
    RomImpl* owner() const { return owner_; }
    void setOwner(RomImpl* owner) { owner_ = owner; }

private:
    RomImpl* owner_ = nullptr;
    std::unique_ptr<char[]> name_;
    int32_t encoding_ = kEncodingShiftJis;
    int32_t param14_ = 0;
    int32_t annotationMode_ = 0;
    int32_t param3_ = 1;
    int32_t requestedMode_ = 0;
    int32_t param1_ = 0;
    int32_t param15_ = 0;
    int32_t lastError_ = 0;
    int32_t errorBits_ = 0;
    int32_t param1000_ = 0;
    int32_t param1001_ = 0;
    int32_t voiceGroup_ = 1;
    int32_t sampleRate_ = 11025;
};

}  // namespace dic
