#pragma once

#include <cstddef>

// Blocks that are pages of their own: mapped when allocated, unmapped when
// released, so their memory goes back to the system the moment a block is
// let go. For large tables that grow by doubling: the C library's allocator,
// once it has seen blocks of a few megabytes come and go, serves the next
// ones from its heap and keeps each replaced half there.
namespace MappedPages {

// Zero-filled pages for `bytes` (rounded up to whole pages); throws
// std::bad_alloc when the system has none.
void *map(std::size_t bytes);
// The block of map(oldBytes) made `newBytes` long, maybe at another address;
// its pages move with it, their bytes are not copied. Throws std::bad_alloc
// when the system has no room.
void *remap(void *block, std::size_t oldBytes, std::size_t newBytes);
// Gives back what map(bytes) returned.
void unmap(void *block, std::size_t bytes);

} // namespace MappedPages

// The allocator of a standard container whose every block is MappedPages'.
template <typename T>
struct MappedAllocator {
    using value_type = T;
    MappedAllocator() = default;
    template <typename U>
    MappedAllocator(const MappedAllocator<U> &)
    {
    }
    T *allocate(std::size_t n) { return static_cast<T *>(MappedPages::map(n * sizeof(T))); }
    void deallocate(T *block, std::size_t n) { MappedPages::unmap(block, n * sizeof(T)); }
    friend bool operator==(const MappedAllocator &, const MappedAllocator &) { return true; }
};
