/*
 * Holds one object's parameters and error state behind numbered get and set calls. Bad input is
 * treated by parameter: a mode is replaced by a default, an encoding is ignored, a flag is
 * refused. Errors gather as bits, while the text comes from the last code alone.
 */
#include "textanalysis/romsettings.h"

#include <cstring>
#include <new>

namespace dic {

namespace {

struct ErrorText {
    int32_t code;
    const char* text;
};

// The longest text has 33 characters, which with the NUL makes the 34 bytes that appendErrorText
// demands; a longer one would break that contract.
constexpr ErrorText kErrorTexts[] = {
    {0, "No Error"},
    {1, "Dynamic memory allocation failed."},
    {2, "Dictionary file not found."},
    {4, "Error reading dictionary file."},
    {8, "Incompatible dictionary found."},
    {32, "Error Unicode conversion."},
    {64, "Unknown character found."},
};

constexpr int32_t kBadFlagValue = -6;
constexpr int32_t kNotServed = -1;

// Stores a 0/1 flag: 0, or -6 for any other value.
int32_t storeFlag(int32_t& flag, int32_t value) {
    // A refused value leaves the old flag in place.
    if (value != 0 && value != 1) return kBadFlagValue;
    flag = value;
    return 0;
}

int32_t exchange(int32_t& word, int32_t value) {
    const int32_t previous = word;
    word = value;
    return previous;
}

}  // namespace

// The default 0 counts as Shift-JIS, so a raw parameter can be tested before setEncoding replaces
// it.
bool romEncodingIsShiftJis(int32_t value) {
    return value == kEncodingDefault || value == kEncodingShiftJis || value == kEncodingShiftJisAlt;
}

bool romEncodingIsEucJp(int32_t value) { return value == kEncodingEucJp; }

bool romEncodingIsIso2022Jp(int32_t value) {
    return value == kEncodingIso2022Jp || value == kEncodingIso2022JpAlt1 || value == kEncodingIso2022JpAlt2;
}

bool romEncodingListed(int32_t value) {
    return romEncodingIsShiftJis(value) || romEncodingIsEucJp(value) || romEncodingIsIso2022Jp(value);
}

// Matches one whole code, not a set of bits: 1 and 2 combined give 3, which has no row and yields
// null.
const char* romErrorText(int32_t code) {
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == code) return entry.text;
    }
    return nullptr;
}

RomSettings::RomSettings(const char* name) {
    if (name == nullptr) return;
    const size_t length = std::strlen(name);
    name_.reset(new (std::nothrow) char[length + 1]);
    if (!name_) {
        // The bit is what tells a failed copy from a null name, as name() is null in both cases.
        raiseError(kErrorNoMemory);
        return;
    }
    std::memcpy(name_.get(), name, length + 1);
}

int32_t RomSettings::setParam(int32_t id, int32_t value) {
    switch (id) {
    // Changes the requested mode only; getParam(0) reads the mode last given to setAnnotationMode.
    // A value outside 0 to 3, such as 5, is stored as 0.
    case 0: return exchange(requestedMode_, value >= 0 && value <= 3 ? value : 0);
    case 1: return exchange(param1_, value == 0 || value == 1 ? value : 1);
    case 2: {
        // The 0 returned here cannot be mistaken for a previous encoding, because setEncoding
        // stores 0 as 0x80000.
        if (!romEncodingListed(value)) return 0;
        const int32_t previous = encoding_;
        setEncoding(value);
        return previous;
    }
    case 3: return storeFlag(param3_, value);
    case 14: return exchange(param14_, value);
    case 15: return exchange(param15_, value);
    case 1000: return storeFlag(param1000_, value);
    case 1001: return storeFlag(param1001_, value);
    case 1002: voiceGroup_ = value; return 0;
    case 1003: sampleRate_ = value; return 0;
    default:  // 4 and unknown ids are ignored
        return 0;
    }
}

// Parameters 14, 15, 1002 and 1003 accept any value, so a stored -1 looks the same as an id that
// is not served.
int32_t RomSettings::getParam(int32_t id) const {
    switch (id) {
    case 0: return annotationMode_;
    case 2: return encoding_;
    case 3: return param3_;
    case 14: return param14_;
    case 15: return param15_;
    case 1000: return param1000_;
    case 1001: return param1001_;
    case 1002: return voiceGroup_;
    case 1003: return sampleRate_;
    default:  // 1, 4 and unknown ids are not served
        return kNotServed;
    }
}

// Raising 2 and then 4 leaves the bits at 6 and the last code at 4.
int32_t RomSettings::raiseError(int32_t code) {
    lastError_ = code;
    errorBits_ |= code;
    return errorBits_;
}

void RomSettings::clearError() {
    lastError_ = 0;
    errorBits_ = 0;
}

void RomSettings::appendErrorText(char* buffer) const {
    const char* text = romErrorText(lastError_);
    // With no error raised the last code is 0 and "No Error" is appended; a code without text
    // leaves the buffer as it was.
    if (buffer == nullptr || text == nullptr) return;
    std::strcat(buffer, text);
}

}  // namespace dic
