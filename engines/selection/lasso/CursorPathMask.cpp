#include "selection/lasso/CursorPathMask.h"

#include "selection/base/Rounding.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kelto {

CursorPathMask::~CursorPathMask() { Release(); }

void CursorPathMask::EmptyBounds() {
  m_nLeft = m_nTop = INT32_MAX;
  m_nRight = m_nBottom = INT32_MIN;
}

void CursorPathMask::Allocate(const QvSize& size) {
  Clear();
  m_bits.Release();
  m_szImage = size;
  m_nWidth = size.width;
  const int64_t n = int64_t(size.width) * size.height;
  // A size whose bit count does not fit leaves the mask without a buffer.
  if (size.width > 0 && size.height > 0 && n <= INT32_MAX) m_bits.Allocate(int32_t(n));
  EmptyBounds();
  m_ptLast = QvPoint{-1, -1};
}

void CursorPathMask::Release() {
  Clear();
  m_bits.Release();
}

void CursorPathMask::Clear() {
  if (!m_bits.IsEmpty()) {
    if (m_nLeft == INT32_MAX && m_nTop == INT32_MAX && m_nRight == INT32_MIN && m_nBottom == INT32_MIN) {
      m_bits.UnSetAll();
    } else {
      // Stamps keep left and top >= 0 and right and bottom inside the
      // image, so these rows and columns lie in the buffer.
      for (int64_t row = m_nTop; row <= m_nBottom; ++row)
        m_bits.UnSetRange(int32_t(row * m_nWidth + m_nLeft), int32_t(m_nRight - m_nLeft + 1));
    }
  }
  EmptyBounds();
  m_ptLast = QvPoint{-1, -1};
}

QvRect CursorPathMask::GetMaskRect() const {
  return QvRect{int32_t(m_nLeft), int32_t(m_nTop), int32_t(m_nRight - m_nLeft + 1),
                int32_t(m_nBottom - m_nTop + 1)};
}

bool CursorPathMask::IsSet(int x, int y) const {
  if (m_bits.IsEmpty() || x < 0 || y < 0 || x >= m_szImage.width || y >= m_szImage.height) return false;
  return m_bits.IsSet(int32_t(int64_t(y) * m_nWidth + x));
}

CursorPathMask::Limits CursorPathMask::Clip(const QvPoint& p) const {
  const int64_t r = m_nRadius;
  return Limits{std::max<int64_t>(0, p.x - r), std::min<int64_t>(m_szImage.width - 1, p.x + r),
                std::max<int64_t>(0, p.y - r), std::min<int64_t>(m_szImage.height - 1, p.y + r)};
}

void CursorPathMask::Merge(const Limits& l) {
  m_nLeft = std::min(m_nLeft, l.x0);
  m_nRight = std::max(m_nRight, l.x1);
  m_nTop = std::min(m_nTop, l.y0);
  m_nBottom = std::max(m_nBottom, l.y1);
}

void CursorPathMask::StampSquare(const QvPoint& p) {
  const Limits l = Clip(p);
  if (!m_bits.IsEmpty() && l.x0 <= l.x1)
    for (int64_t row = l.y0; row <= l.y1; ++row)
      m_bits.SetRange(int32_t(row * m_nWidth + l.x0), int32_t(l.x1 - l.x0 + 1));
  // Merged even when the square lies outside the image.
  Merge(l);
}

void CursorPathMask::StampCross(const QvPoint& p) {
  const Limits l = Clip(p);
  if (!m_bits.IsEmpty()) {
    if (p.y >= 0 && p.y < m_szImage.height && l.x0 <= l.x1)
      m_bits.SetRange(int32_t(int64_t(p.y) * m_nWidth + l.x0), int32_t(l.x1 - l.x0 + 1));
    if (p.x >= 0 && p.x < m_szImage.width)
      for (int64_t row = l.y0; row <= l.y1; ++row) m_bits.SetRange(int32_t(row * m_nWidth + p.x), 1);
  }
  Merge(l);
}

void CursorPathMask::SetPixel(int64_t x, int64_t y) {
  if (m_bits.IsEmpty() || x < 0 || y < 0 || x >= m_szImage.width || y >= m_szImage.height) return;
  m_bits.SetRange(int32_t(y * m_nWidth + x), 1);
}

void CursorPathMask::SetLinePixels(const QvPoint& p0, const QvPoint& p1) {
  // Point k of the walk's a = max(|dx|, |dy|) steps lies k steps along the
  // major axis and floor((2 b k + a - 1) / 2a) along the minor one (b the
  // minor delta): the walk in closed form. Only the steps whose major
  // coordinate lies in the image are visited, so a cursor far outside (the
  // points are the caller's, unchecked) costs no more than the image's side.
  const int64_t dx = std::llabs(int64_t{p1.x} - p0.x), dy = std::llabs(int64_t{p1.y} - p0.y);
  const bool xMajor = dx >= dy;
  const int64_t a = xMajor ? dx : dy, b = xMajor ? dy : dx;
  const int64_t major0 = xMajor ? p0.x : p0.y, minor0 = xMajor ? p0.y : p0.x;
  const int64_t majorStep = (xMajor ? p0.x < p1.x : p0.y < p1.y) ? 1 : -1;
  const int64_t minorStep = (xMajor ? p0.y < p1.y : p0.x < p1.x) ? 1 : -1;
  const int64_t side = xMajor ? m_szImage.width : m_szImage.height;
  int64_t first = majorStep > 0 ? -major0 : major0 - (side - 1);
  int64_t last = majorStep > 0 ? side - 1 - major0 : major0;
  first = std::max<int64_t>(first, 0);
  last = std::min(last, a);
  for (int64_t k = first; k <= last; ++k) {
    const int64_t minor = a == 0 ? 0 : int64_t((__int128(2) * b * k + a - 1) / (__int128(2) * a));
    const int64_t u = major0 + majorStep * k, v = minor0 + minorStep * minor;
    if (xMajor)
      SetPixel(u, v);
    else
      SetPixel(v, u);
  }
}

void CursorPathMask::UpdateMaskFromPoint(const QvPoint& p) { StampSquare(p); }

void CursorPathMask::UpdateMaskFromPath(const std::vector<QvPoint>& path) {
  if (path.empty()) return;
  for (const QvPoint& p : path) StampCross(p);
  StampSquare(path.front());
  StampSquare(path.back());
}

void CursorPathMask::UpdateMaskFromStraightLine(const QvPoint& p0, const QvPoint& p1) {
  const bool same = p0.x == p1.x && p0.y == p1.y;
  const int64_t dx = int64_t(p1.x) - p0.x, dy = int64_t(p1.y) - p0.y;
  if (m_nRadius != 0 && !same) {
    // The points may be unchecked drag destinations, so the squares are
    // summed in double (exact below 2^53, where the int sum is) rather than
    // in int, then rounded to single precision for the root.
    const float length = std::sqrt(float(double(dx) * double(dx) + double(dy) * double(dy)));
    const int64_t nx = RoundHalfAway(float(m_nRadius) * float(dy) / length);
    const int64_t ny = RoundHalfAway(-float(m_nRadius) * float(dx) / length);
    // Corners saturate to the 32-bit range (only where the 32-bit sum would
    // overflow); the fill clips to the image.
    auto corner = [](int64_t x, int64_t y) {
      return QvPoint{int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                     int32_t(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX))};
    };
    const QvPoint corners[4] = {corner(p0.x + nx, p0.y + ny), corner(p0.x - nx, p0.y - ny),
                                corner(p1.x - nx, p1.y - ny), corner(p1.x + nx, p1.y + ny)};
    FillConvexPoly(m_bits, m_szImage, m_nWidth, corners, 4);
  } else if (m_nRadius == 0) {
    SetLinePixels(p0, p1);
  }
  StampSquare(p0);
  StampSquare(p1);
}

void CursorPathMask::Update(const QvPoint& p) {
  UpdateMaskFromStraightLine(m_ptLast, p);
  m_ptLast = p;
}

void CursorPathMask::Reset(const QvPoint& p, const std::vector<QvPoint>& path) {
  Clear();
  StampSquare(p);
  UpdateMaskFromPath(path);
  m_ptLast = path.empty() ? p : path.back();
}

}  // namespace kelto
