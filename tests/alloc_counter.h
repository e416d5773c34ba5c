// Counts heap allocations and lock calls made on the calling thread while armed. Natively
// only: malloc and friends and the pthread lock calls of every object in the test program
// (the engine's included) are routed here with -Wl,--wrap, and global operator new and
// delete are replaced, so nothing that allocates or locks gets past it.
#pragma once

#include <cstddef>

namespace alloc_counter {

struct Counts {
    long allocations = 0;  // malloc, calloc, realloc, aligned_alloc, posix_memalign, new
    long frees = 0;        // free, delete
    long locks = 0;        // pthread mutex, spin, rwlock and semaphore waits
};

// Counting starts for this thread; Counts of what happened since.
void arm();
Counts disarm();

}  // namespace alloc_counter
