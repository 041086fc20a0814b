// The smart lasso's packed one-bit-per-pixel store and the convex polygon
// scan conversion that writes image-shaped rasters into it.
#pragma once

#include <cstdint>

#include "engutil/image/QvImage.h"

namespace kelto {

using engutil::QvPoint;
using engutil::QvSize;

// Bit i lives in byte i / 8 under the mask 1 << (i % 8). The byte count is
// always the bit count divided by 8, rounded up; the bits of the last byte
// beyond the bit count are spare. Storage that cannot be had leaves the
// array empty (both counts 0), and every operation then does nothing.
class BitArray {
 public:
  BitArray() = default;
  ~BitArray();
  BitArray(const BitArray&) = delete;
  BitArray& operator=(const BitArray&) = delete;

  // Frees the old storage, then holds n zeroed bits (none for n <= 0).
  void Allocate(int32_t n);
  void Release();
  // The caller keeps i in 0 .. bit count - 1.
  void UnSet(int32_t i);
  // Bits first .. first + count - 1, clipped to the array.
  void SetRange(int32_t first, int32_t count);
  void UnSetRange(int32_t first, int32_t count);
  // Every storage byte, spare bits included.
  void SetAll();
  void UnSetAll();
  bool IsEmpty() const;

  bool IsSet(int32_t i) const { return (m_pData[i >> 3] >> (i & 7)) & 1; }
  int32_t GetBitCount() const { return m_nBits; }
  int32_t GetByteCount() const { return m_nBytes; }
  uint8_t* GetData() { return m_pData; }
  const uint8_t* GetData() const { return m_pData; }

 private:
  void WriteRange(int32_t first, int32_t count, bool set);

  int32_t m_nBits = 0;
  int32_t m_nBytes = 0;
  uint8_t* m_pData = nullptr;
};

// Scan-converts the convex polygon into the raster of size pixels whose row
// is stride bits long, with both edges walked in 16.16 fixed point from the
// topmost vertex. Only sets bits; the polygon's lowest row is never filled.
void FillConvexPoly(BitArray& bits, const QvSize& size, const int32_t& stride, const QvPoint* vertices,
                    int32_t count);

}  // namespace kelto
