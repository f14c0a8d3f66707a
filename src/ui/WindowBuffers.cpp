#include "ui/WindowBuffers.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void keepWindowBuffersInHeap()
{
#if defined(__GLIBC__)
    static const bool done = [] {
        // Blocks of at least this size are still mapped apart (and returned when freed).
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        // Free memory at the top of the heap beyond this goes back to the system.
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        return true;
    }();
    (void)done;
#endif
}
