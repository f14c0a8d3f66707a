/*
 * Wraps the Linux calls for anonymous private mappings, turning a failed map or remap into
 * std::bad_alloc.
 */
#include "platform/MappedPages.h"

#include <new>

#include <sys/mman.h>

namespace MappedPages {

void *map(std::size_t bytes)
{
    // mmap refuses a length of zero, so zero becomes 1 here, and likewise in remap and unmap to
    // keep the sizes matching.
    void *const block =
        ::mmap(nullptr, bytes == 0 ? 1 : bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    return block;
}

void *remap(void *block, std::size_t oldBytes, std::size_t newBytes)
{
    if (!block)
        return map(newBytes);
    void *const moved = ::mremap(block, oldBytes == 0 ? 1 : oldBytes, newBytes == 0 ? 1 : newBytes, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED)
        throw std::bad_alloc();
    return moved;
}

void unmap(void *block, std::size_t bytes)
{
    if (block)
        ::munmap(block, bytes == 0 ? 1 : bytes);
}

} // namespace MappedPages
