// Pending input text and the queue of index marks and text items that wait
// to be written into the output at their text position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace dic {

class RomSettings;

// A queued item; its position is the engine position at which it was queued.
class QueueItem {
public:
    enum Kind : int32_t { kIndexMark = 0, kText = 1 };

    QueueItem(int32_t position, Kind kind) : position_(position), kind_(kind) {}
    virtual ~QueueItem() = default;
    QueueItem(const QueueItem&) = delete;
    QueueItem& operator=(const QueueItem&) = delete;

    // The text written into the output for this item (NUL-terminated).
    virtual std::string_view text() const = 0;
    int32_t position() const { return position_; }
    Kind kind() const { return kind_; }

private:
    int32_t position_;
    Kind kind_;
};

class IndexMarkItem final : public QueueItem {
public:
    explicit IndexMarkItem(int32_t position) : QueueItem(position, kIndexMark) {}
    std::string_view text() const override { return "`ui"; }
};

class TextItem final : public QueueItem {
public:
    // Null when the copy cannot be made. The copy holds the first `length` bytes.
    static std::unique_ptr<TextItem> make(int32_t position, const char* text, size_t length);
    std::string_view text() const override { return {copy_.get(), length_}; }

private:
    TextItem(int32_t position, std::unique_ptr<char[]> copy, size_t length)
        : QueueItem(position, kText), copy_(std::move(copy)), length_(length) {}
    std::unique_ptr<char[]> copy_;
    size_t length_;
};

// A growable ring of owned items. Holds at most capacity - 1 items before it
// doubles.
class RingQueue {
public:
    static constexpr size_t kInitialCapacity = 128;

    RingQueue() = default;
    ~RingQueue();
    RingQueue(const RingQueue&) = delete;
    RingQueue& operator=(const RingQueue&) = delete;

    // Takes the item; false (the item is freed, nothing queued) when the ring
    // cannot grow.
    bool push(std::unique_ptr<QueueItem> item);
    // The head item, or null when empty.
    std::unique_ptr<QueueItem> pop();
    QueueItem* peek() const;
    bool empty() const { return items_ == nullptr || head_ == tail_; }
    size_t capacity() const { return capacity_; }
    void clear();

private:
    bool grow();

    QueueItem** items_ = nullptr;
    size_t capacity_ = 0;
    size_t head_ = 0;
    size_t tail_ = 0;
};

// Results of InputQueue::fetch.
enum FetchResult : int32_t {
    kFetchText = 0,
    kFetchNothing = 1,
    kFetchOnlyItems = 2,
    kFetchEncodingChange = 4,
    kFetchNoMemory = -1,
};

class InputQueue {
public:
    explicit InputQueue(RomSettings* settings) : settings_(settings) {}
    InputQueue(const InputQueue&) = delete;
    InputQueue& operator=(const InputQueue&) = delete;

    // Makes the Shift-JIS text pending, replacing text not yet fetched. The
    // text is not copied: it must live until fetched or replaced.
    void setPending(const char* text, size_t length, int32_t encoding);
    bool hasPending() const { return pendingLength_ != 0; }

    // Hands out the rest of the current text joined with any pending text
    // (see FetchResult). *out stays valid until the next fetch or setPending.
    int32_t fetch(const char** out, size_t* outLength, const char* rest, size_t restLength);

    bool push(std::unique_ptr<QueueItem> item) { return items_.push(std::move(item)); }
    QueueItem* peek() const { return items_.peek(); }
    std::unique_ptr<QueueItem> pop() { return items_.pop(); }
    bool empty() const { return items_.empty(); }
    size_t capacity() const { return items_.capacity(); }

    // Discards every item and the pending text.
    void clear();

private:
    RingQueue items_;
    RomSettings* settings_;
    int32_t pendingEncoding_ = 0;
    const char* pendingText_ = nullptr;
    size_t pendingLength_ = 0;
    std::unique_ptr<char[]> carry_;
};

}  // namespace dic
