// The band around the cursor's recent route, one bit per image pixel, inside
// which the live wire may run, and the rectangle bounding every stamp since
// the last clear.
#pragma once

#include <cstdint>
#include <vector>

#include "engutil/image/QvImage.h"
#include "selection/lasso/BitArray.h"

namespace kelto {

using engutil::QvRect;

// Pixel (x, y) is bit y * m_nWidth + x. Without a buffer (never allocated,
// or the allocation failed) every stamp changes only the bounds and the
// last point.
class CursorPathMask {
 public:
  CursorPathMask() = default;
  ~CursorPathMask();
  CursorPathMask(const CursorPathMask&) = delete;
  CursorPathMask& operator=(const CursorPathMask&) = delete;

  void Allocate(const QvSize& size);
  // Keeps the image size and width.
  void Release();
  // Unsets only the bounded rows and columns.
  void Clear();
  void SetRadius(int r) { m_nRadius = r; }
  void GetRadius(int& r) const { r = m_nRadius; }
  // Meaningful only once something was stamped.
  QvRect GetMaskRect() const;
  void UpdateMaskFromPoint(const QvPoint& p);
  void UpdateMaskFromPath(const std::vector<QvPoint>& path);
  void UpdateMaskFromStraightLine(const QvPoint& p0, const QvPoint& p1);
  // Draws from the last point; owners Reset first after a clear.
  void Update(const QvPoint& p);
  void Reset(const QvPoint& p, const std::vector<QvPoint>& path);

  const BitArray& GetBits() const { return m_bits; }
  int32_t GetWidth() const { return m_nWidth; }
  bool IsSet(int x, int y) const;
  int64_t GetLeft() const { return m_nLeft; }
  int64_t GetTop() const { return m_nTop; }
  int64_t GetRight() const { return m_nRight; }
  int64_t GetBottom() const { return m_nBottom; }
  QvPoint GetLastPoint() const { return m_ptLast; }

 private:
  struct Limits {
    int64_t x0, x1, y0, y1;
  };
  // The square of half-width r at p clipped to the image, 64-bit so that
  // unchecked points and radii cannot overflow.
  Limits Clip(const QvPoint& p) const;
  void Merge(const Limits& l);
  void StampSquare(const QvPoint& p);
  void StampCross(const QvPoint& p);
  void SetPixel(int64_t x, int64_t y);
  // The pixels of the one-pixel line from p0 to p1 (engutil's Bresenham
  // walk) that lie in the image, found without walking the line's parts
  // outside it.
  void SetLinePixels(const QvPoint& p0, const QvPoint& p1);
  void EmptyBounds();

  int32_t m_nWidth = 0;
  BitArray m_bits;
  int64_t m_nLeft = INT32_MAX;
  int64_t m_nTop = INT32_MAX;
  int64_t m_nRight = INT32_MIN;
  int64_t m_nBottom = INT32_MIN;
  int32_t m_nRadius = 10;
  QvSize m_szImage{0, 0};
  QvPoint m_ptLast{-1, -1};
};

}  // namespace kelto
