/*
 * Keeps heap nodes in a singly linked list with head and tail pointers, so adding at either end
 * takes constant time, and iterators walk it by raw node pointer. The list owns its nodes and
 * deletes them on removal or destruction. The mark queue built on it keeps total_ equal to the
 * samples still outstanding in its nodes, so marks must go in and out through its own methods, not
 * the inherited list calls.
 */
#include "synth/klatt/pairlist.h"

#include <new>

namespace klatt {

PairIterator::PairIterator(PairList* list) : list_(list), current_(list->front()) {}

bool PairIterator::atBack() const { return current_ != nullptr && current_ == list_->back(); }

PairNode* PairIterator::advance() {
    PairNode* left = current_;
    if (current_ != nullptr) current_ = current_->next;
    return left;
}

PairNode* PairIterator::next() {
    advance();
    return current_;
}

void PairIterator::rewind() { current_ = list_->front(); }

void PairIterator::toBack() { current_ = list_->back(); }

PairList::~PairList() {
    while (!isEmpty()) listPopFront();
}

int32_t PairList::count() {
    int32_t n = 0;
    for (PairIterator it = makeIterator(); it.valid(); it.advance()) ++n;
    return n;
}

int PairList::listPushFront(int32_t value, int32_t second) {
    auto* node = new (std::nothrow) PairNode{value, second, front_};
    if (node == nullptr) return 0;
    front_ = node;
    if (back_ == nullptr) back_ = node;
    return 1;
}

int PairList::listPushBack(int32_t value, int32_t second) {
    auto* node = new (std::nothrow) PairNode{value, second, nullptr};
    if (node == nullptr) return 0;
    if (back_ != nullptr) {
        back_->next = node;
    } else {
        front_ = node;
    }
    back_ = node;
    return 1;
}

int PairList::insertAfter(const PairIterator& at, int32_t value, int32_t second) {
    PairNode* here = at.current();
    // A position past the end appends, and so does the back node, because listPushBack also moves
    // back_.
    if (here == nullptr || here == back_) return listPushBack(value, second);
    auto* node = new (std::nothrow) PairNode{value, second, here->next};
    if (node == nullptr) return 0;
    here->next = node;
    return 1;
}

void PairList::listPopFront() {
    PairNode* node = front_;
    if (node == nullptr) return;
    front_ = node->next;
    // Without this, the next listPushBack would link its node onto a deleted one.
    if (front_ == nullptr) back_ = nullptr;
    delete node;
}

void PairList::removeAfter(const PairIterator& at) {
    PairNode* here = at.current();
    if (here == nullptr || here->next == nullptr) return;
    PairNode* gone = here->next;
    here->next = gone->next;
    if (gone == back_) back_ = here;
    delete gone;
}

int MarkQueue::appendMark(int32_t value, int32_t samples) {
    if (listPushBack(value, samples) == 0) return 0;
    total_ += samples;
    return 1;
}

int32_t MarkQueue::consume(int32_t n) {
    PairNode* node = front();
    if (node == nullptr) return 0;
    // With 30 samples left on the mark and n = 100, 30 are taken and the node stays queued at 0,
    // which is what markDue looks for.
    const int32_t taken = n < node->second ? n : node->second;
    node->second -= taken;
    total_ -= taken;
    return taken;
}

int32_t MarkQueue::popMark() {
    PairNode* node = front();
    if (node == nullptr) return 0;
    const int32_t value = node->value;
    // A mark popped early still has samples in the total, so they leave with it.
    total_ -= node->second;
    listPopFront();
    return value;
}

void MarkQueue::clear() {
    total_ = 0;
    while (!isEmpty()) listPopFront();
}

}  // namespace klatt
