#pragma once
// Race-free access to a process image that the bus cycle copies while other tasks read and
// write single entries: an entry lying within one aligned 64-bit word is read whole and
// changed by compare-exchange on that word, so a neighbour written by another task keeps
// its value and the entry never tears. (A simulated bus sizes its images in whole words, and
// a real image is page memory, so the word around an entry is always readable.)
#include <cstdint>

namespace ecat {

inline uint64_t lowMask(uint32_t bits) { return bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1; }

// The aligned word holding bits [bitOffset, bitOffset + bitSize) of base, or null when they
// spread over two words; shift receives the position of the first bit in the word.
inline uint64_t* imageWordAround(const void* base, uint32_t bitOffset, uint32_t bitSize, uint32_t& shift)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(base) + bitOffset / 8;
    shift = static_cast<uint32_t>(a & 7) * 8 + bitOffset % 8;
    if (bitSize == 0 || shift + bitSize > 64) return nullptr;
    return reinterpret_cast<uint64_t*>(a & ~uintptr_t(7));
}

// Replaces the bits of *w selected by mask. Bits that already hold their value are not
// written again: the bus cycle copies every entry every cycle, and most stay as they were.
inline void storeImageBits(uint64_t* w, uint64_t mask, uint64_t bits)
{
    uint64_t old = __atomic_load_n(w, __ATOMIC_RELAXED);
    if (((old ^ bits) & mask) == 0) return;
    while (!__atomic_compare_exchange_n(w, &old, (old & ~mask) | (bits & mask), true, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED)) {}
}

}  // namespace ecat
