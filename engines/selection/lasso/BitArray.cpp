#include "selection/lasso/BitArray.h"

#include <algorithm>
#include <cstring>

#include "engutil/core/Common.h"

namespace kelto {

BitArray::~BitArray() { Release(); }

void BitArray::Allocate(int32_t n) {
  Release();
  // No bits, no buffer (a negative count would wrap the byte count).
  if (n <= 0) return;
  // In 64-bit integers: a single-precision n / 8 rounds n down above 2^24
  // bits and would leave the last byte outside the buffer.
  const int64_t bytes = (int64_t(n) + 7) / 8;
  auto* data = static_cast<uint8_t*>(engutil::tq_GetMem1D(1, int32_t(bytes)));
  if (data == nullptr) return;
  std::memset(data, 0, size_t(bytes));
  m_pData = data;
  m_nBits = n;
  m_nBytes = int32_t(bytes);
}

void BitArray::Release() {
  m_nBits = 0;
  m_nBytes = 0;
  if (m_pData != nullptr) engutil::tq_FreeMem(m_pData);
  m_pData = nullptr;
}

void BitArray::UnSet(int32_t i) {
  if (m_pData == nullptr) return;
  m_pData[i >> 3] = uint8_t(m_pData[i >> 3] & ~(1u << (i & 7)));
}

void BitArray::SetRange(int32_t first, int32_t count) { WriteRange(first, count, true); }
void BitArray::UnSetRange(int32_t first, int32_t count) { WriteRange(first, count, false); }

void BitArray::WriteRange(int32_t first, int32_t count, bool set) {
  if (m_pData == nullptr || count <= 0 || first >= m_nBits) return;
  int64_t last = int64_t(first) + count - 1;
  if (last < 0) return;
  last = std::min<int64_t>(last, m_nBits - 1);
  const int64_t begin = std::max<int64_t>(first, 0);
  auto bit = [&](int64_t i) {
    const uint8_t mask = uint8_t(1u << (i & 7));
    if (set)
      m_pData[i >> 3] = uint8_t(m_pData[i >> 3] | mask);
    else
      m_pData[i >> 3] = uint8_t(m_pData[i >> 3] & ~mask);
  };
  // Whole bytes e .. f - 1 are stored at once, the partial ends bit by bit.
  const int64_t e = (begin + 7) / 8;
  const int64_t f = last / 8 + ((last % 8) == 7 ? 1 : 0);
  if (e >= f) {
    for (int64_t i = begin; i <= last; ++i) bit(i);
    return;
  }
  for (int64_t i = begin; i < 8 * e; ++i) bit(i);
  std::memset(m_pData + e, set ? 0xFF : 0x00, size_t(f - e));
  for (int64_t i = 8 * f; i <= last; ++i) bit(i);
}

void BitArray::SetAll() {
  if (m_pData != nullptr) std::memset(m_pData, 0xFF, size_t(m_nBytes));
}

void BitArray::UnSetAll() {
  if (m_pData != nullptr) std::memset(m_pData, 0, size_t(m_nBytes));
}

bool BitArray::IsEmpty() const { return m_nBits == 0 || m_pData == nullptr || m_nBytes == 0; }

namespace {

// One side of the polygon: current vertex index, x and per-row step in 16.16
// fixed point (64-bit, so vertices far outside the raster cannot overflow),
// and the row at which it ends.
struct Edge {
  int32_t index;
  int32_t step;
  int64_t x;
  int64_t dx;
  int64_t ye;
};

}  // namespace

void FillConvexPoly(BitArray& bits, const QvSize& size, const int32_t& stride, const QvPoint* vertices,
                    int32_t count) {
  if (vertices == nullptr || bits.IsEmpty() || count < 3) return;
  int64_t minX = vertices[0].x, maxX = vertices[0].x, minY = vertices[0].y, maxY = vertices[0].y;
  int32_t top = 0;
  for (int32_t i = 1; i < count; ++i) {
    minX = std::min<int64_t>(minX, vertices[i].x);
    maxX = std::max<int64_t>(maxX, vertices[i].x);
    maxY = std::max<int64_t>(maxY, vertices[i].y);
    if (vertices[i].y < minY) {
      minY = vertices[i].y;
      top = i;
    }
  }
  if (maxX < 0 || maxY < 0 || minX >= size.width || minY >= size.height) return;
  maxY = std::min<int64_t>(maxY, size.height - 1);
  if (maxY < minY) return;

  Edge edges[2] = {{top, 1, 0, 0, minY}, {top, count - 1, 0, 0, minY}};
  int32_t budget = count;
  for (int64_t y = minY; y <= maxY; ++y) {
    for (Edge& edge : edges) {
      if (edge.ye != y) continue;
      int64_t ty = vertices[edge.index].y;
      int64_t xs = 0;
      while (ty <= y && budget > 0) {
        xs = vertices[edge.index].x;
        edge.index = (edge.index + edge.step) % count;
        --budget;
        ty = vertices[edge.index].y;
      }
      if (ty <= y) return;
      const int64_t xe = vertices[edge.index].x;
      const int64_t rows = ty - y;
      edge.ye = ty;
      edge.x = xs * 65536;
      // Truncates toward zero, as the 32-bit form does where it does not
      // overflow.
      edge.dx = ((xe - xs) * 131072 + rows) / (2 * rows);
    }
    if (y < 0) {
      // Rows above the raster only advance the edges: jump to the next row
      // where an edge ends or the raster begins, as the row-by-row steps
      // would, so a vertex far above the image costs no time.
      // The edges' roles end as the last row with unequal x decides; their
      // gap is linear between vertices, so that is row to - 1 or, when the
      // gap closes there, row to - 2.
      const int64_t to = std::min({edges[0].ye, edges[1].ye, int64_t(0)});
      if (to > y + 1) {
        const int64_t k = to - 1 - y;
        int64_t a = edges[0].x + edges[0].dx * k, b = edges[1].x + edges[1].dx * k;
        if (a == b && edges[0].dx != edges[1].dx) {
          a -= edges[0].dx;
          b -= edges[1].dx;
        }
        if (a > b) std::swap(edges[0], edges[1]);
        edges[0].x += edges[0].dx * (k + 1);
        edges[1].x += edges[1].dx * (k + 1);
        y = to - 1;
        continue;
      }
    }
    if (edges[0].x > edges[1].x) std::swap(edges[0], edges[1]);
    if (y >= 0) {
      int64_t x1 = (edges[0].x + 32768) >> 16;
      int64_t x2 = (edges[1].x + 32768) >> 16;
      if (x2 >= 0 && x1 < size.width) {
        x1 = std::max<int64_t>(x1, 0);
        x2 = std::min<int64_t>(x2, size.width - 1);
        bits.SetRange(int32_t(y * stride + x1), int32_t(x2 - x1 + 1));
      }
    }
    edges[0].x += edges[0].dx;
    edges[1].x += edges[1].dx;
  }
}

}  // namespace kelto
