// Test hook: makes the non-throwing allocations of the code under test fail.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>

namespace dictest {

// -1: allocations succeed. n >= 0: n more non-throwing allocations succeed,
// then every one fails until reset.
inline std::atomic<int> failNothrowAfter{-1};
// Allocations refused since the last FailNothrowAfter.
inline std::atomic<int> nothrowFailures{0};

inline bool nothrowShouldFail() {
    int left = failNothrowAfter.load();
    while (left >= 0) {
        if (left == 0) {
            ++nothrowFailures;
            return true;
        }
        if (failNothrowAfter.compare_exchange_weak(left, left - 1)) return false;
    }
    return false;
}

// Fails the non-throwing allocations from the (n + 1)th on, for one scope.
class FailNothrowAfter {
public:
    explicit FailNothrowAfter(int n) {
        nothrowFailures.store(0);
        failNothrowAfter.store(n);
    }
    ~FailNothrowAfter() { failNothrowAfter.store(-1); }
    FailNothrowAfter(const FailNothrowAfter&) = delete;
    FailNothrowAfter& operator=(const FailNothrowAfter&) = delete;
    // Whether any allocation has been refused in this scope.
    static bool reached() { return nothrowFailures.load() > 0; }
};

}  // namespace dictest

// Replacements of the non-throwing forms; they delegate to the ordinary
// forms so that the matching deletes stay correct.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (dictest::nothrowShouldFail()) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (dictest::nothrowShouldFail()) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}
