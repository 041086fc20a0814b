// The checks an engine's entry makes on a caller's records before it trusts
// them: a place the caller passed by reference that may be null, rows that
// hold their pixels, and a working set that can be had at all.
#pragma once

#include <cstdint>

#include "platform/MachineMemory.h"

namespace engutil {

// Whether the place a caller handed over by reference is null; called
// with the reference's address (&place), since binding a null place to a
// further reference is itself undefined. The caller is C code across the
// module boundary, so a null address does arrive; the empty barrier keeps
// the compiler from assuming a reference's address never is.
inline bool IsNullPlace(const volatile void* address) noexcept {
  asm volatile("" : "+r"(address));
  return address == nullptr;
}

template <typename... T>
inline bool AnyNullPlace(const T*... addresses) noexcept {
  return (IsNullPlace(addresses) || ...);
}

// Whether rows `stride` bytes apart hold `width` pixels of `pixelBytes`
// bytes each. A narrower stride makes rows overlap and runs the last row's
// reads and writes past the buffer.
inline bool StrideHoldsRow(int64_t width, int64_t pixelBytes, int64_t stride) noexcept {
  return width >= 0 && pixelBytes > 0 && stride >= width * pixelBytes;
}

// The machine's physical memory in bytes (the platform's count, which the
// buffers hold their sizes to as well).
inline uint64_t MachineMemoryBytes() noexcept { return vxsys::MachineMemoryBytes(); }

// Whether a call that holds `bytesPerPixel` working bytes for each of
// width x height pixels fits: the product taken without overflow, against
// `cap` (0: none) and the machine's memory. A call refuses an answer of
// false with E_OUTOFMEMORY before it sizes anything.
inline bool WorkingSetFits(int64_t width, int64_t height, uint64_t bytesPerPixel, uint64_t cap = 0) noexcept {
  if (width < 0 || height < 0) return false;
  uint64_t pixels = 0, bytes = 0;
  if (__builtin_mul_overflow(uint64_t(width), uint64_t(height), &pixels) ||
      __builtin_mul_overflow(pixels, bytesPerPixel, &bytes))
    return false;
  if (cap != 0 && bytes > cap) return false;
  return bytes <= MachineMemoryBytes();
}

}  // namespace engutil
