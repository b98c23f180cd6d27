// The base of the analysis engine: the operations of a module object that do
// not need the analysis itself (text intake, items, conversions, stop).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "textanalysis/inputqueue.h"
#include "textanalysis/romunicode.h"
#include "textanalysis/userdictaccess.h"

namespace synth {
struct TextBuffer;
}

namespace dic {

using synth::TextBuffer;

class RomSettings;

class RomImpl {
public:
    // Links the settings both ways.
    explicit RomImpl(RomSettings* settings);
    virtual ~RomImpl();
    RomImpl(const RomImpl&) = delete;
    RomImpl& operator=(const RomImpl&) = delete;

    // 2 output in *out, 1 call again, 0 all input used, 3 stopped, -1 failure.
    virtual int32_t process(char** out, int32_t flag) = 0;
    // The engine position of the last character read, -1 at each output start.
    virtual int32_t currentPosition() = 0;
    // Drops queued input and analysis state.
    virtual void reset() = 0;
    virtual int32_t spareOperation4(int32_t a, int32_t b, int32_t c);
    virtual int32_t spareOperation5(int32_t a, int32_t* out);
    virtual int32_t spareOperation6(int32_t a, int32_t* out);

    // Converts the text into Shift-JIS and makes a copy of it the pending
    // text. 1 accepted (also null text or length 0), 0 refused (negative
    // length), nothing left after conversion, or no memory (error 1).
    int32_t addText(const char* text, int32_t length, int32_t annotationMode);
    // 1 queued, 0 out of memory (error 1).
    int32_t insertIndexMark();
    // 1 queued (also null text or length 0), 0 negative length or out of memory.
    int32_t addTextItem(const char* text, int32_t length);
    // Writes a blank and the text of each item queued at or before `position`
    // into the output; 1 when items remain beyond it, 0 when the queue is empty.
    int32_t drainQueue(TextBuffer* output, int32_t position);

    int32_t unicodeToLocal(const char16_t* text, char** out, int32_t backslashFlag);
    int32_t localToUnicode(const char* text, char16_t** out);

    // Sets the abort flag (safe from any thread); 1.
    int32_t stop();
    // Waits until process is not running, resets and clears the abort flag; 1.
    int32_t synchronize();

    RomSettings* settings() const { return settings_; }
    InputQueue& inputQueue() { return queue_; }
    UserDictAccess& userDict() { return userDict_; }
    bool abortRequested() const { return abort_.load() != 0; }

protected:
    void setBusy(bool busy) { busy_.store(busy ? 1 : 0); }
    void clearAbort() { abort_.store(0); }

private:
    RomUnicode* unicode();

    std::unique_ptr<RomUnicode> unicode_;
    RomSettings* settings_;
    InputQueue queue_;
    std::atomic<int32_t> abort_{0};
    std::unique_ptr<char[]> conversion_;
    UserDictAccess userDict_;
    std::atomic<int32_t> busy_{0};
};

}  // namespace dic
