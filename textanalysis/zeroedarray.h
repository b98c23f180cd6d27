// Large work arrays whose elements start as zero bytes, taken zeroed from the
// allocator instead of being cleared element by element: big blocks come as
// fresh zeroed pages, and most slots of these arrays are never touched.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>

namespace dic {

template <typename T> class ZeroedArray {
    // Zeroed storage holds objects of these types without a constructor run;
    // the element types used keep zero in every default member.
    static_assert(std::is_aggregate_v<T> || std::is_trivially_default_constructible_v<T>);
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    // Throws std::bad_alloc when memory runs out, as new does.
    explicit ZeroedArray(size_t count) : data_(static_cast<T*>(std::calloc(count, sizeof(T)))) {
        if (data_ == nullptr && count > 0) throw std::bad_alloc();
    }
    ~ZeroedArray() { std::free(data_); }
    ZeroedArray(const ZeroedArray&) = delete;
    ZeroedArray& operator=(const ZeroedArray&) = delete;

    T* get() const { return data_; }

private:
    T* data_;
};

}  // namespace dic
