// The scan-line fill. A queued seed is the start of a run of pixels that
// held the seed value when it was queued; a seed whose pixel has been filled
// since is skipped, so every pixel is written once.
#include "skin/floodfill/SBFloodFillTool.h"

#include <cstring>

namespace skin {
// Fills the connected region of equal bytes around a seed and reports its area and bounding box.
// FloodFill_Kernel checks the input, queues the seed and drains two queues in turn, one for runs
// found in the row above and one for those below. FloodFill_Kernel_Search widens each seed to its
// full run, writes it, and queues the touching runs of both neighbouring rows. The queues are
// members, so one tool object serves one fill at a time, and Initialize must have set the plane's
// size before.
inline namespace VX_SKIN_NS {

namespace {

// Queue entries hold 16-bit coordinates, so the largest usable index is 65535.
constexpr int kMaxSide = 65536;

// The first index in [from, to] whose pixel equals `v`, or to + 1.
inline int FindEqual(const unsigned char* row, int from, int to, uint8_t v) {
  // An empty range must be caught here, since its length would turn into a huge size_t for memchr.
  if (from > to) return to + 1;
  const void* hit = std::memchr(row + from, v, size_t(to - from + 1));
  return hit != nullptr ? int(static_cast<const unsigned char*>(hit) - row) : to + 1;
}

// The first index in [from, to] whose pixel differs from `v`, or to + 1.
inline int FindDifferent(const unsigned char* row, int from, int to, uint8_t v) {
  while (from <= to && row[from] == v) ++from;
  return from;
}

// Queues the start of every run of `v` in row[from ... to].
inline bool QueueRuns(SBQueue<SBShortPoint>& queue, const unsigned char* row, int from, int to, int y, uint8_t v) {
  // With v at 3, 4 and 7 and the range 2 ... 8, it queues 3, skips to 5, finds 7, queues it and
  // stops at 9. A run cut off by `from` is queued at the cut; the search later widens it to the
  // left.
  for (int x = FindEqual(row, from, to, v); x <= to; x = FindEqual(row, x, to, v)) {
    if (!queue.Push(SBShortPoint{uint16_t(x), uint16_t(y)})) return false;
    x = FindDifferent(row, x + 1, to, v);
  }
  return true;
}

}  // namespace

bool SBFloodFillTool::Initialize(int width, int height) {
  // The old state is dropped before the new size is checked, so a refused size leaves the tool
  // uninitialised.
  if (m_initialized) UnInitialize();
  if (width <= 0 || height <= 0) return false;
  m_width = width;
  m_height = height;
  m_initialized = true;
  return true;
}

void SBFloodFillTool::UnInitialize() {
  m_width = m_height = 0;
  m_upQueue.Reset();
  m_downQueue.Reset();
  m_initialized = false;
}

bool SBFloodFillTool::FloodFill_4Connect(unsigned char* data, int stride, const engutil::QvPoint& seed,
                                         uint8_t value, SBConnectedComponent& component) {
  return FloodFill_Kernel(data, stride, seed, value, component, SB_FLOOD_FILL_4_CONNECTION);
}

bool SBFloodFillTool::FloodFill_8Connect(unsigned char* data, int stride, const engutil::QvPoint& seed,
                                         uint8_t value, SBConnectedComponent& component) {
  return FloodFill_Kernel(data, stride, seed, value, component, SB_FLOOD_FILL_8_CONNECTION);
}

bool SBFloodFillTool::FloodFill_Kernel(unsigned char* data, int stride, const engutil::QvPoint& seed,
                                       uint8_t value, SBConnectedComponent& component,
                                       SBFloodFillConnection connection) {
  // The stride may exceed the width but not fall below it, and the plane must hold m_height rows
  // of it.
  if (!m_initialized || data == nullptr || m_width <= 0 || m_height <= 0 || stride < m_width) return false;
  if (seed.x < 0 || seed.y < 0 || seed.x >= m_width || seed.y >= m_height || seed.x >= kMaxSide ||
      seed.y >= kMaxSide || m_width > kMaxSide || m_height > kMaxSide)
    return false;
  component.area = 0;
  component.value = value;
  component.rect = engutil::QvRect{seed.x, seed.y, 0, 0};
  const uint8_t seedValue = data[int64_t(stride) * seed.y + seed.x];
  // A region that already has the fill value succeeds with area 0 and an empty box. Without this
  // exit, written pixels would still look unfilled and be queued again without end.
  if (seedValue == value) return true;
  m_upQueue.Reset();
  m_downQueue.Reset();
  if (!m_upQueue.Push(SBShortPoint{uint16_t(seed.x), uint16_t(seed.y)})) return false;
  component.rect.width = component.rect.height = 1;
  // Draining one queue can refill the other, so the loop ends only when both are empty. If a push
  // fails, the call returns false and the pixels written so far stay changed.
  while (!m_upQueue.Empty() || !m_downQueue.Empty()) {
    if (!FloodFill_Kernel_Search(m_upQueue, data, stride, seedValue, value, component, connection)) return false;
    if (!FloodFill_Kernel_Search(m_downQueue, data, stride, seedValue, value, component, connection)) return false;
  }
  return true;
}

bool SBFloodFillTool::FloodFill_Kernel_Search(SBQueue<SBShortPoint>& queue, unsigned char* data, int stride,
                                              uint8_t seedValue, uint8_t value, SBConnectedComponent& component,
                                              SBFloodFillConnection connection) {
  // The box is widened as inclusive edges and turned back into a size at the end, so it carries
  // over from one search to the next.
  int left = component.rect.x, right = component.rect.x + component.rect.width - 1;
  int top = component.rect.y, bottom = component.rect.y + component.rect.height - 1;
  const int last = m_width - 1;
  const bool eight = connection == SB_FLOOD_FILL_8_CONNECTION;
  // A region can pass 2^31 pixels on the largest images: the count
  // saturates.
  int64_t area = component.area;
  bool ok = true;
  SBShortPoint p;
  while (ok && queue.Pop(p)) {
    const int x = p.x, y = p.y;
    unsigned char* row = data + int64_t(stride) * y;
    // Several runs can queue the same neighbouring run; the first seed fills it and the later ones
    // stop here.
    if (row[x] != seedValue) continue;
    int l = x, r = x;
    while (l > 0 && row[l - 1] == seedValue) --l;
    while (r < last && row[r + 1] == seedValue) ++r;
    // The run is written before the neighbouring rows are scanned, which is what marks it as done.
    std::memset(row + l, value, size_t(r - l + 1));
    area += r - l + 1;
    left = std::min(left, l);
    right = std::max(right, r);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
    // With 8 connections a run also touches the pixels diagonal to its ends: a run 5 ... 9 looks
    // at 4 ... 10 in the next rows, but at 5 ... 9 with 4 connections.
    const int from = eight ? std::max(l - 1, 0) : l;
    const int to = eight ? std::min(r + 1, last) : r;
    // Both rows are scanned, even the one the seed came from, because this run may reach past the
    // earlier one and touch further runs there. Pixels already filled no longer match seedValue
    // and are not queued.
    if (y > 0) ok = QueueRuns(m_upQueue, row - stride, from, to, y - 1, seedValue);
    if (ok && y < m_height - 1) ok = QueueRuns(m_downQueue, row + stride, from, to, y + 1, seedValue);
  }
  component.area = int32_t(std::min<int64_t>(area, INT32_MAX));
  component.rect = engutil::QvRect{left, top, right - left + 1, bottom - top + 1};
  return ok;
}

}  // namespace VX_SKIN_NS
}  // namespace skin
