// Helpers of every fill manager's buffers and log lines: sizes aligned to
// 16, the side check of pictures and masks, the low 32 bits of an address
// as the log lines print it, blocks of the memory manager (32-byte aligned;
// std::bad_alloc when one cannot be had), mask counts and copies, and the
// padded mask of one labelled region.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "engutil/core/RecordChecks.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/include/IFill.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace fillbuffers {

inline int32_t Align16(int32_t value) { return (value + 15) & ~15; }

inline bool SideValid(int32_t side) { return side >= 1 && side <= 32767; }

// Bytes of one BGRA pixel: format 0 has 8 bits a channel, 1 has 16; 0 for
// any other format.
inline int32_t PixelBytes(int32_t format) { return format == 0 ? 4 : format == 1 ? 8 : 0; }

// A picture or output the fill can walk: a buffer and a positive stride
// (the sides are checked on their own). In a format the fill converts (0
// or 1) the rows must also hold their pixels: the conversions walk width x
// height pixels at the record's stride and would read or write past the
// caller's buffer. A picture of any other format is neither converted nor
// written.
inline bool RowsWalkable(const FillImage& image) {
  const int32_t unit = PixelBytes(image.nFormat);
  return image.pBuffer && image.nStride > 0 &&
         (unit == 0 || engutil::StrideHoldsRow(image.nWidth, unit, image.nStride));
}
inline bool RowsWalkable(const FillMask& mask) {
  return mask.pBuffer && engutil::StrideHoldsRow(mask.nWidth, 1, mask.nStride);
}

// A chunk's row table whose first `rows` entries each name a row: the fill
// reads or writes every one of them, so a null table or row is refused
// before any is touched.
inline bool RowTableComplete(uint8_t* const* table, int32_t rows) {
  if (!table || rows < 0) return false;
  for (int32_t y = 0; y < rows; ++y)
    if (!table[y]) return false;
  return true;
}

inline unsigned LogAddress(const void* p) { return unsigned(uintptr_t(p)); }

// Gives back what `block` holds, then takes a new block of `bytes`.
inline uint8_t* TakeBlock(uint8_t*& block, uint64_t bytes) {
  engutil::g_memory_manager.AlignedFree(block);
  block = nullptr;
  block = static_cast<uint8_t*>(engutil::g_memory_manager.AlignedMalloc(bytes, 32));
  if (!block) throw std::bad_alloc();
  return block;
}

inline void GiveBack(uint8_t*& block) {
  engutil::g_memory_manager.AlignedFree(block);
  block = nullptr;
}

inline int32_t CountSet(const uint8_t* map, int32_t width, int32_t height, int32_t stride) {
  int32_t count = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = map + int64_t(y) * stride;
    for (int32_t x = 0; x < width; ++x) count += row[x] != 0;
  }
  return count;
}

// A copy of a mask of `height` rows `stride` bytes apart in a block of the
// memory manager (given back when the holder ends). The bytes past the last
// row's width are not read: they become 0.
class MaskCopy {
 public:
  MaskCopy(const uint8_t* mask, int32_t width, int32_t height, int32_t stride) {
    const size_t whole = size_t(height) * size_t(stride);
    const size_t read = size_t(height - 1) * size_t(stride) + size_t(width);
    TakeBlock(m_pData, whole);
    std::memcpy(m_pData, mask, read);
    std::memset(m_pData + read, 0, whole - read);
  }
  ~MaskCopy() { GiveBack(m_pData); }
  MaskCopy(const MaskCopy&) = delete;
  MaskCopy& operator=(const MaskCopy&) = delete;
  uint8_t* Data() const { return m_pData; }

 private:
  uint8_t* m_pData = nullptr;
};

// 255 at the pixels of `regionOrigin` (rows `stride` apart) whose label-map
// byte (rows `stride` apart too) is `label`, 0 elsewhere; the count of 255s.
inline int64_t MarkRegion(const uint8_t* labelMap, uint8_t* regionOrigin, int32_t width, int32_t height,
                          int32_t stride, int32_t label) {
  int64_t area = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* labelRow = labelMap + int64_t(y) * stride;
    uint8_t* row = regionOrigin + int64_t(y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      const bool inside = labelRow[x] == label;
      row[x] = inside ? 255 : 0;
      area += inside;
    }
  }
  return area;
}

}  // namespace fillbuffers
}  // namespace VX_PHOTO_NS
}  // namespace photo
