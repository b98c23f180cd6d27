// Large work arrays whose elements start as T(), taken zeroed from the
// allocator instead of being built element by element: big blocks come as
// fresh zeroed pages, and most slots of these arrays are never touched.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace dic {

template <typename T> class ZeroedArray {
    // Elements are freed without a destructor run.
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    // Throws std::bad_alloc when memory runs out, as new does.
    explicit ZeroedArray(size_t count) : data_(static_cast<T*>(std::calloc(count, sizeof(T)))) {
        if (data_ == nullptr && count > 0) throw std::bad_alloc();
        // Zero bytes stand for T() only while every default member is zero:
        // otherwise each element is made.
        if (!zeroIsDefault()) {
            for (size_t i = 0; i < count; ++i) new (data_ + i) T();
        }
    }
    ~ZeroedArray() { std::free(data_); }
    ZeroedArray(const ZeroedArray&) = delete;
    ZeroedArray& operator=(const ZeroedArray&) = delete;

    T* get() const { return data_; }

private:
    static bool zeroIsDefault() {
        // Value-initialised in place: its padding is zero too.
        alignas(T) unsigned char made[sizeof(T)];
        new (made) T();
        static constexpr unsigned char kZero[sizeof(T)] = {};
        return std::memcmp(made, kZero, sizeof(T)) == 0;
    }

    T* data_;
};

}  // namespace dic
