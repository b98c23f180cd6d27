/*
 * Holds backquote tags in a fixed ring and writes them out in the order they came. push copies a
 * tag in behind the newest, pop frees the oldest and advances the head, and dropAfter closes the
 * gaps it makes without moving the head. flush drains the ring through pop, so nothing waits after
 * it, whether or not the output could grow.
 */
#include "textanalysis/tagqueue.h"

#include <cstring>
#include <new>

#include "synth/textbuffer.h"

namespace dic {

using synth::tbufAppend;

namespace {

// The length is tested first because the text need not be NUL-terminated here.
uint8_t kindOf(const char* text, size_t length) {
    if (length >= 3 && std::memcmp(text, "`ts", 3) == 0) return TagQueue::kKindTs;
    if (length >= 3 && std::memcmp(text, "`ui", 3) == 0) return TagQueue::kKindUi;
    return TagQueue::kKindOther;
}

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

bool tagAlwaysEscaped(const char* tag) {
    return startsWith(tag, "`g") || startsWith(tag, "`i") || startsWith(tag, "`ui");
}

int spellOutCommand(const char* tag) {
    // Once the prefix matches, tag[3] is at worst the closing NUL, which the digit test refuses:
    // "`ts2" gives 2, a bare "`ts" gives -1.
    if (!startsWith(tag, "`ts") || tag[3] < '0' || tag[3] > '9') return -1;
    return tag[3] - '0';
}

int TagQueue::push(const char* text, size_t length, int16_t position) {
    if (count_ >= kCapacity) return 0;
    // Copied before any slot is touched, so a failed push leaves the ring as it was.
    std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
    if (!copy) return 0;
    std::memcpy(copy.get(), text, length);
    copy[length] = '\0';
    Tag& tag = slot(count_);
    tag.text = std::move(copy);
    tag.position = position;
    tag.kind = kindOf(text, length);
    ++count_;
    return 1;
}

void TagQueue::pop() {
    if (count_ == 0) return;
    Tag& tag = slot(0);
    tag.text.reset();
    tag.position = -1;
    head_ = static_cast<uint8_t>((head_ + 1) % kCapacity);
    --count_;
}

void TagQueue::dropAfter(int position) {
    int kept = 0;
    for (int i = 0; i < count_; ++i) {
        Tag& tag = slot(i);
        if (tag.position > position) {
            tag.text.reset();
            tag.position = -1;
            continue;
        }
        // With positions 3, 9, 5 and a limit of 5, the 9 is freed and the 5 moves from slot 2 to
        // slot 1, so the order is kept.
        if (kept != i) {
            Tag& to = slot(kept);
            to.text = std::move(tag.text);
            to.position = tag.position;
            to.kind = tag.kind;
            tag.position = -1;
        }
        ++kept;
    }
    count_ = static_cast<uint8_t>(kept);
}

const TagQueue::Tag* TagQueue::newestOfKind(int position, uint8_t kind) const {
    for (int i = count_ - 1; i >= 0; --i) {
        const Tag& tag = at(i);
        if (tag.kind == kind && tag.position < position) return &tag;
    }
    return nullptr;
}

int TagQueue::flush(int32_t annotationMode, TextBuffer* out, bool omitPauses) {
    int ok = 1;
    while (count_ > 0) {
        const char* text = at(0).text.get();
        // After a failed append the remaining tags are popped unwritten. pop frees the text, so it
        // has to come last.
        if (ok != 0 && !(omitPauses && startsWith(text, "`p"))) {
            if (annotationMode == 0 || tagAlwaysEscaped(text)) ok &= tbufAppend(out, " \\\\", 0);
            if (ok != 0) ok &= tbufAppend(out, text, 0);
            if (ok != 0) ok &= tbufAppend(out, " ", 0);
        }
        pop();
    }
    return ok != 0 ? 1 : 0;
}

}  // namespace dic
