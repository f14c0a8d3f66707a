#pragma once

// Hands memory that was allocated and freed again back to the system. The
// allocator keeps what was freed for reuse, in holes between live blocks and
// per thread; after a large one-off job, such as the identity reconciliation
// of a long book, that is many megabytes the program will not soon need
// again. It walks the allocator's free lists: call it off the main thread.
void returnFreedMemoryToSystem();
