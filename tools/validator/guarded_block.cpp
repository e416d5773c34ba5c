#include "guarded_block.h"

#include <windows.h>

#include <cstring>

namespace validator {

namespace {
constexpr size_t kGuard = 64;
constexpr size_t kPage = 4096;
}  // namespace

GuardedBlock::GuardedBlock(size_t size, uint32_t guardSeed, bool againstPage)
    : bytes(size),
      pattern(static_cast<uint8_t>(guardSeed | 1)),
      trailingGuard(againstPage ? 0 : kGuard)
{
    // [guard][block][guard] ends exactly where an inaccessible page begins; without the
    // trailing guard the block itself ends there, so even a read past it faults.
    // With a trailing guard the block starts at any address, odd ones included: a host's
    // buffer promises no alignment.
    const size_t used =
        kGuard + bytes + trailingGuard + (trailingGuard ? (guardSeed >> 8) % 16 : 0);
    const size_t pages = (used + kPage - 1) / kPage;
    reserved = (pages + 1) * kPage;
    base = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, reserved, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    VirtualProtect(base + pages * kPage, kPage, PAGE_NOACCESS, &old);
    uint8_t* start = base + pages * kPage - used;
    memset(start, pattern, kGuard);
    block = start + kGuard;
    memset(block + bytes, pattern ^ 0xFF, trailingGuard);
}

GuardedBlock::~GuardedBlock() { VirtualFree(base, 0, MEM_RELEASE); }

bool GuardedBlock::guardsIntact() const
{
    for (size_t i = 1; i <= kGuard; ++i)
        if (block[-static_cast<ptrdiff_t>(i)] != pattern) return false;
    for (size_t i = 0; i < trailingGuard; ++i)
        if (block[bytes + i] != static_cast<uint8_t>(pattern ^ 0xFF)) return false;
    return true;
}

}  // namespace validator
