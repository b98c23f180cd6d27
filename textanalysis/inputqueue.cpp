#include "textanalysis/inputqueue.h"

#include <cstring>
#include <new>

#include "textanalysis/romsettings.h"

namespace dic {

std::unique_ptr<TextItem> TextItem::make(int32_t position, const char* text, size_t length) {
    std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
    if (!copy) return nullptr;
    std::memcpy(copy.get(), text, length);
    copy[length] = '\0';
    // The text operation reports the copy as a terminated string.
    const size_t terminated = std::strlen(copy.get());
    TextItem* item = new (std::nothrow) TextItem(position, std::move(copy), terminated);
    return std::unique_ptr<TextItem>(item);
}

RingQueue::~RingQueue() {
    clear();
    delete[] items_;
}

bool RingQueue::grow() {
    const size_t capacity = capacity_ == 0 ? kInitialCapacity : capacity_ * 2;
    QueueItem** items = new (std::nothrow) QueueItem*[capacity]();
    if (items == nullptr) return false;
    // Full ring (head == tail after the push): head..end, then start..tail.
    size_t count = 0;
    if (capacity_ != 0) {
        for (size_t i = head_; i < capacity_; ++i) items[count++] = items_[i];
        for (size_t i = 0; i < tail_; ++i) items[count++] = items_[i];
    }
    delete[] items_;
    items_ = items;
    head_ = 0;
    tail_ = capacity_;
    capacity_ = capacity;
    return true;
}

bool RingQueue::push(std::unique_ptr<QueueItem> item) {
    if (items_ == nullptr && !grow()) return false;
    items_[tail_] = item.release();
    tail_ = (tail_ + 1) % capacity_;
    if (tail_ != head_) return true;
    if (grow()) return true;
    // The ring stays full-minus-one: take the item back out.
    tail_ = (tail_ + capacity_ - 1) % capacity_;
    delete items_[tail_];
    items_[tail_] = nullptr;
    return false;
}

QueueItem* RingQueue::peek() const { return empty() ? nullptr : items_[head_]; }

std::unique_ptr<QueueItem> RingQueue::pop() {
    if (empty()) return nullptr;
    std::unique_ptr<QueueItem> item(items_[head_]);
    items_[head_] = nullptr;
    head_ = (head_ + 1) % capacity_;
    return item;
}

void RingQueue::clear() {
    while (!empty()) pop();
}

void InputQueue::setPending(const char* text, size_t length, int32_t encoding) {
    pendingText_ = text;
    pendingLength_ = length;
    pendingEncoding_ = encoding;
}

int32_t InputQueue::fetch(const char** out, size_t* outLength, const char* rest, size_t restLength) {
    *out = restLength != 0 ? rest : nullptr;
    *outLength = restLength;
    if (pendingLength_ != 0) {
        if (settings_->encoding() != pendingEncoding_) {
            if (restLength != 0) return kFetchEncodingChange;
            settings_->setEncoding(pendingEncoding_);
        }
        if (restLength != 0) {
            const size_t total = restLength + pendingLength_;
            std::unique_ptr<char[]> carry(new (std::nothrow) char[total + 1]);
            if (!carry) {
                settings_->raiseError(kErrorNoMemory);
                return kFetchNoMemory;
            }
            std::memcpy(carry.get(), rest, restLength);
            std::memcpy(carry.get() + restLength, pendingText_, pendingLength_);
            carry[total] = '\0';
            carry_ = std::move(carry);
            *out = carry_.get();
            *outLength = total;
        } else {
            *out = pendingText_;
            *outLength = pendingLength_;
        }
        pendingText_ = nullptr;
        pendingLength_ = 0;
        return kFetchText;
    }
    if (restLength != 0) return kFetchText;
    return items_.empty() ? kFetchNothing : kFetchOnlyItems;
}

void InputQueue::clear() {
    items_.clear();
    pendingText_ = nullptr;
    pendingLength_ = 0;
}

}  // namespace dic
