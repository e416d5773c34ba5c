// The counting wrappers behind alloc_counter.h. Each forwards to the real function; only
// calls on an armed thread are counted, so gtest's own bookkeeping elsewhere is not.
#include "alloc_counter.h"

#include <pthread.h>
#include <semaphore.h>

#include <cstdlib>
#include <new>

namespace {
// Thread-local like the tallies below, so arming one thread neither counts nor disturbs the calls
// of another.
thread_local bool armed = false;
thread_local alloc_counter::Counts counts;

// Counts the call when this thread is armed, then makes it.
template <class Counter, class Real, class... Args>
auto counted(Counter& counter, Real real, Args... args)
{
    // Counted before the call, so an allocation that fails or a lock that is not obtained still
    // shows.
    if (armed) ++counter;
    return real(args...);
}
}  // namespace

namespace alloc_counter {

void arm()
{
    // Each arm starts from zero; a caller that measures several stretches has to add up the
    // results itself.
    counts = Counts{};
    armed = true;
}

Counts disarm()
{
    armed = false;
    return counts;
}

}  // namespace alloc_counter

extern "C" {
// With --wrap, the linker sends calls of malloc to __wrap_malloc and resolves __real_malloc to the
// original. The names must keep this exact form, and C linkage keeps them unmangled.
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);
void __real_free(void* p);
void* __real_aligned_alloc(size_t alignment, size_t size);
int __real_posix_memalign(void** p, size_t alignment, size_t size);
int __real_pthread_mutex_lock(pthread_mutex_t* m);
int __real_pthread_mutex_trylock(pthread_mutex_t* m);
int __real_pthread_spin_lock(pthread_spinlock_t* s);
int __real_pthread_rwlock_rdlock(pthread_rwlock_t* l);
int __real_pthread_rwlock_wrlock(pthread_rwlock_t* l);
int __real_sem_wait(sem_t* s);

void* __wrap_malloc(size_t size) { return counted(counts.allocations, __real_malloc, size); }
void* __wrap_calloc(size_t count, size_t size)
{
    return counted(counts.allocations, __real_calloc, count, size);
}
void* __wrap_realloc(void* p, size_t size)
{
    // Counts as one allocation and no free, even when the block moves or shrinks.
    return counted(counts.allocations, __real_realloc, p, size);
}
void __wrap_free(void* p)
{
    // Freeing a null pointer releases nothing and is not counted.
    if (armed && p) ++counts.frees;
    __real_free(p);
}
void* __wrap_aligned_alloc(size_t alignment, size_t size)
{
    return counted(counts.allocations, __real_aligned_alloc, alignment, size);
}
int __wrap_posix_memalign(void** p, size_t alignment, size_t size)
{
    return counted(counts.allocations, __real_posix_memalign, p, alignment, size);
}
int __wrap_pthread_mutex_lock(pthread_mutex_t* m)
{
    return counted(counts.locks, __real_pthread_mutex_lock, m);
}
int __wrap_pthread_mutex_trylock(pthread_mutex_t* m)
{
    // A try that fails counts too: what matters is that a lock was touched.
    return counted(counts.locks, __real_pthread_mutex_trylock, m);
}
int __wrap_pthread_spin_lock(pthread_spinlock_t* s)
{
    return counted(counts.locks, __real_pthread_spin_lock, s);
}
int __wrap_pthread_rwlock_rdlock(pthread_rwlock_t* l)
{
    return counted(counts.locks, __real_pthread_rwlock_rdlock, l);
}
int __wrap_pthread_rwlock_wrlock(pthread_rwlock_t* l)
{
    return counted(counts.locks, __real_pthread_rwlock_wrlock, l);
}
int __wrap_sem_wait(sem_t* s) { return counted(counts.locks, __real_sem_wait, s); }
}

// Replacing the global allocation functions catches every new and delete, including those
// inside the standard library's templates.
void* operator new(size_t size)
{
    if (armed) ++counts.allocations;
    // Calls the real malloc directly, so one new is counted once and not again in __wrap_malloc. A
    // size of 0 becomes 1 because malloc(0) may return null, which would be mistaken for exhausted
    // memory.
    if (void* p = __real_malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The array and sized forms only forward, which leaves the counting to the single-object form and
// keeps it at one per call.
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    if (armed) ++counts.allocations;
    return __real_malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p) noexcept
{
    if (armed && p) ++counts.frees;
    __real_free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
void* operator new(size_t size, std::align_val_t alignment)
{
    if (armed) ++counts.allocations;
    void* p = nullptr;
    // posix_memalign rejects alignments smaller than a pointer: with 8-byte pointers, a request
    // for 4 is raised to 8.
    const size_t a = static_cast<size_t>(alignment) < sizeof(void*)
                         ? sizeof(void*)
                         : static_cast<size_t>(alignment);
    // posix_memalign reports failure through its return value, so that is tested and not p.
    if (__real_posix_memalign(&p, a, size ? size : 1) == 0) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t alignment)
{
    return operator new(size, alignment);
}
// Memory from posix_memalign is released with free, so the aligned forms can share the plain
// delete.
void operator delete(void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { operator delete(p); }
