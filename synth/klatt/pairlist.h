// Singly linked list of (value, second value) nodes with iterators, and the
// queue of pending index marks built on it.
#pragma once

#include <cstdint>

namespace klatt {

struct PairNode {
    int32_t value;
    int32_t second;
    PairNode* next;
};

class PairList;

class PairIterator {
public:
    explicit PairIterator(PairList* list);
    bool valid() const { return current_ != nullptr; }
    PairNode* current() const { return current_; }
    bool atBack() const;
    PairNode* peekNext() const { return current_ != nullptr ? current_->next : nullptr; }
    // Advances; returns the node it left.
    PairNode* advance();
    // Advances; returns the new current node.
    PairNode* next();
    void rewind();
    void toBack();

private:
    PairList* list_;
    PairNode* current_;
};

class PairList {
public:
    PairList() = default;
    PairList(const PairList&) = delete;
    PairList& operator=(const PairList&) = delete;
    ~PairList();

    bool isEmpty() const { return front_ == nullptr; }
    PairIterator makeIterator() { return PairIterator(this); }
    int32_t count();
    PairNode* front() const { return front_; }
    PairNode* back() const { return back_; }
    // Each returns 0 when out of memory, else 1.
    int listPushFront(int32_t value, int32_t second);
    int listPushBack(int32_t value, int32_t second);
    int insertAfter(const PairIterator& at, int32_t value, int32_t second);
    void listPopFront();
    void removeAfter(const PairIterator& at);

private:
    PairNode* front_ = nullptr;
    PairNode* back_ = nullptr;
};

// Index marks waiting for their samples: value = mark, second = samples
// still to be delivered before it is due.
class MarkQueue : public PairList {
public:
    int32_t total() const { return total_; }
    // 0 when out of memory, else 1.
    int appendMark(int32_t value, int32_t samples);
    // Counts n samples (at most the front mark's remainder) against the front
    // mark; returns the count taken. The queue must not be empty.
    int32_t consume(int32_t n);
    // Removes the front mark and returns its value. The queue must not be empty.
    int32_t popMark();
    bool markDue() const { return !isEmpty() && front()->second == 0; }
    void clear();

private:
    int32_t total_ = 0;
};

}  // namespace klatt
