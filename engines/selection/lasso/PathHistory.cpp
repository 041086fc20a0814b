/*
 * Image pixels reach a single byte buffer through the mapping rectangle, which both point lookups
 * and clearing use for translation. Allocation leaves that rectangle empty, so Update raises
 * nothing and GetValue gives 0 until SetMappingRect has placed it.
 */
#include "selection/lasso/PathHistory.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engutil/core/Common.h"

namespace kelto {

PathHistory::~PathHistory() { Release(); }

void PathHistory::Allocate(const QvSize& size) {
  // Comes before the size checks, so each early return leaves a null buffer, zero sizes and an
  // empty mapping.
  Release();
  const int64_t cells = int64_t(size.width) * size.height;
  // An empty size has no cells; a count past int would wrap the allocator's
  // size. Either leaves the history without a buffer, as a failed allocation.
  if (size.width <= 0 || size.height <= 0 || cells > INT32_MAX) return;
  auto* data = static_cast<uint8_t*>(engutil::tq_GetMem1D(1, int32_t(cells)));
  if (data == nullptr) return;
  std::memset(data, 0, size_t(cells));
  m_pData = data;
  m_nWidth = size.width;
  m_nHeight = size.height;
  m_nStride = size.width;
}

void PathHistory::Release() {
  m_rcMapping = QvRect{0, 0, 0, 0};
  m_nWidth = m_nHeight = m_nStride = 0;
  if (m_pData != nullptr) engutil::tq_FreeMem(m_pData);
  m_pData = nullptr;
}

// Null means either no buffer or a pixel outside the mapping; callers need not tell them apart.
// The 64-bit differences keep extreme coordinates from wrapping into range.
uint8_t* PathHistory::Cell(const QvPoint& p) const {
  if (m_pData == nullptr) return nullptr;
  const int64_t c = int64_t(p.x) - m_rcMapping.x, r = int64_t(p.y) - m_rcMapping.y;
  if (c < 0 || r < 0 || c >= m_rcMapping.width || r >= m_rcMapping.height) return nullptr;
  return m_pData + r * m_nStride + c;
}

int PathHistory::GetValue(const QvPoint& p) const {
  const uint8_t* cell = Cell(p);
  return cell == nullptr ? 0 : *cell;
}

void PathHistory::Clear(const QvRect& rect) {
  if (m_pData == nullptr) return;
  const int64_t x0 = std::max<int64_t>(rect.x, m_rcMapping.x);
  const int64_t y0 = std::max<int64_t>(rect.y, m_rcMapping.y);
  const int64_t x1 = std::min<int64_t>(int64_t(rect.x) + rect.width, int64_t(m_rcMapping.x) + m_rcMapping.width);
  const int64_t y1 =
      std::min<int64_t>(int64_t(rect.y) + rect.height, int64_t(m_rcMapping.y) + m_rcMapping.height);
  // A negative width would turn into a huge size_t in memset. Rows need no such check, as the loop
  // then does not run.
  if (x0 >= x1) return;
  for (int64_t y = y0; y < y1; ++y)
    std::memset(m_pData + (y - m_rcMapping.y) * m_nStride + (x0 - m_rcMapping.x), 0, size_t(x1 - x0));
}

void PathHistory::Update(const std::vector<QvPoint>& path) {
  if (m_pData == nullptr) return;
  const size_t n = path.size();
  // Single precision, truncated: 10 points give 8 of the older kind.
  const size_t m = size_t(float(n) * 0.8f);
  // A point that occurs twice in the path is raised twice. The sums stop at 40: 34 + 5 gives 39,
  // while 35 goes straight to 40.
  for (size_t i = 0; i < n; ++i) {
    uint8_t* cell = Cell(path[i]);
    if (cell == nullptr) continue;
    if (i < m)
      *cell = *cell < 35 ? uint8_t(*cell + 5) : 40;
    else
      *cell = *cell < 38 ? uint8_t(*cell + 2) : 40;
  }
}

// Clearing has to precede the move, because Clear translates its rectangle through the old
// mapping.
void PathHistory::SetMappingRect(const QvPoint& centre, const QvSize& image, const QvRect* clear) {
  if (m_pData == nullptr) return;
  if (clear == nullptr)
    std::memset(m_pData, 0, size_t(m_nStride) * size_t(m_nHeight));
  else
    Clear(*clear);
  // With a buffer 512 wide, an image 400 wide and centre.x 300, x is 44, right is 399 and the
  // mapping is 356 wide.
  const int32_t x = int32_t(std::max<int64_t>(0, int64_t(centre.x) - int32_t(m_nWidth * 0.5)));
  const int32_t y = int32_t(std::max<int64_t>(0, int64_t(centre.y) - int32_t(m_nHeight * 0.5)));
  // Shortened at the right and bottom edges, never shifted back inside.
  const int64_t right = std::min<int64_t>(int64_t(x) + m_nWidth - 1, int64_t(image.width) - 1);
  const int64_t bottom = std::min<int64_t>(int64_t(y) + m_nHeight - 1, int64_t(image.height) - 1);
  // A centre far past the image can make a side zero or negative; Cell then refuses every point
  // and Clear touches nothing.
  m_rcMapping = QvRect{x, y, int32_t(right - x + 1), int32_t(bottom - y + 1)};
}

}  // namespace kelto
