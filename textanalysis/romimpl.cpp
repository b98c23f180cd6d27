/*
 * Accepts input text and queued items for the engine and coordinates stopping it. Text is
 * converted to Shift-JIS and handed to the queue as pending text, while index marks and text items
 * are queued under the current position until draining writes them out. Allocation failures are
 * raised through the shared settings object. A stop only sets a flag; synchronizing then waits for
 * the busy state to end, resets and clears that flag.
 */
#include "textanalysis/romimpl.h"

#include <cstring>
#include <new>

#include "synth/textbuffer.h"
#include "syslayer/raltask.h"
#include "textanalysis/jisconvert.h"
#include "textanalysis/romsettings.h"

namespace dic {

namespace {

constexpr uint32_t kBusyPollMilliseconds = 100;

// Converts `length` bytes in `encoding` into Shift-JIS at `out` (length + 1
// bytes); the number of bytes written.
size_t convertToShiftJis(int32_t encoding, const char* text, size_t length, char* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    auto* put = reinterpret_cast<unsigned char*>(out);
    if (romEncodingIsEucJp(encoding)) return eucJpToShiftJis(in, length, put);
    if (romEncodingIsIso2022Jp(encoding)) return iso2022JpToShiftJis(in, length, put);
    // An encoding none of the three tests accepts yields 0, which addText returns as failure
    // without raising an error.
    if (!romEncodingIsShiftJis(encoding)) return 0;
    std::memcpy(out, text, length);
    out[length] = '\0';
    return length;
}

}  // namespace

// The settings pointer must not be null, since it is dereferenced here.
RomImpl::RomImpl(RomSettings* settings) : settings_(settings), queue_(settings) { settings_->setOwner(this); }

RomImpl::~RomImpl() = default;

int32_t RomImpl::spareOperation4(int32_t, int32_t, int32_t) { return 1; }

int32_t RomImpl::spareOperation5(int32_t, int32_t* out) {
    *out = 0;
    return 1;
}

int32_t RomImpl::spareOperation6(int32_t, int32_t* out) {
    *out = 0;
    return 1;
}

int32_t RomImpl::addText(const char* text, int32_t length, int32_t annotationMode) {
    if (text == nullptr || length == 0) return 1;
    if (length < 0) return 0;
    // Set before the conversion, so the new mode stays even if the text is then refused; null or
    // empty text leaves it alone.
    settings_->setAnnotationMode(annotationMode);
    const auto size = static_cast<size_t>(length);
    // The new copy is made before the old one goes, so a failure leaves the
    // pending text intact.
    std::unique_ptr<char[]> copy(new (std::nothrow) char[size + 1]);
    if (!copy) {
        settings_->raiseError(kErrorNoMemory);
        return 0;
    }
    const int32_t encoding = settings_->encoding();
    const size_t converted = convertToShiftJis(encoding, text, size, copy.get());
    if (converted == 0) return 0;
    // This frees the previous buffer, so the queue is given the new address straight afterwards.
    conversion_ = std::move(copy);
    queue_.setPending(conversion_.get(), converted, encoding);
    return 1;
}

int32_t RomImpl::insertIndexMark() {
    std::unique_ptr<QueueItem> item(new (std::nothrow) IndexMarkItem(currentPosition()));
    if (!item || !queue_.push(std::move(item))) {
        settings_->raiseError(kErrorNoMemory);
        return 0;
    }
    return 1;
}

int32_t RomImpl::addTextItem(const char* text, int32_t length) {
    if (text == nullptr || length == 0) return 1;
    if (length < 0) return 0;
    std::unique_ptr<QueueItem> item = TextItem::make(currentPosition(), text, static_cast<size_t>(length));
    if (!item || !queue_.push(std::move(item))) {
        settings_->raiseError(kErrorNoMemory);
        return 0;
    }
    return 1;
}

// Returns 1 if an item beyond `position` is still waiting, 0 once the queue is empty. With items
// at 2 and 5 and position 4, the first is written, the second stays and the result is 1.
int32_t RomImpl::drainQueue(TextBuffer* output, int32_t position) {
    while (QueueItem* head = queue_.peek()) {
        if (head->position() > position) return 1;
        const std::unique_ptr<QueueItem> item = queue_.pop();
        if (tbufAppend(output, " ", 0) == 0 || tbufAppend(output, item->text().data(), 0) == 0) {
            settings_->raiseError(kErrorNoMemory);
        }
    }
    return 0;
}

RomUnicode* RomImpl::unicode() {
    // Made on first use and then kept; after a failed allocation the next call tries again.
    if (!unicode_) unicode_.reset(new (std::nothrow) RomUnicode(settings_));
    if (!unicode_) settings_->raiseError(kErrorNoMemory);
    return unicode_.get();
}

int32_t RomImpl::unicodeToLocal(const char16_t* text, char** out, int32_t backslashFlag) {
    RomUnicode* converter = unicode();
    if (converter == nullptr) {
        *out = nullptr;
        return 1;
    }
    return converter->unicodeToLocal(text, out, backslashFlag);
}

int32_t RomImpl::localToUnicode(const char* text, char16_t** out) {
    RomUnicode* converter = unicode();
    if (converter == nullptr) {
        *out = nullptr;
        return 1;
    }
    return converter->localToUnicode(text, out);
}

int32_t RomImpl::stop() {
    abort_.store(1);
    return 1;
}

int32_t RomImpl::synchronize() {
    // Work ending 10 ms after a check is noticed about 90 ms later.
    while (busy_.load() != 0) {
        RalTaskDelayParms parms;
        parms.milliseconds = kBusyPollMilliseconds;
        ralTaskDelay(&parms);
    }
    reset();
    // Cleared last, so a stop request stands while work is busy and during the reset.
    abort_.store(0);
    return 1;
}

}  // namespace dic
