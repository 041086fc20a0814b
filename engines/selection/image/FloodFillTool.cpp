/*
 * Fills the connected area of one byte value around a seed, one horizontal run at a time, and
 * reports its pixel count and bounding box. Pending run starts wait in two queues, one for rows
 * reached going up and one for rows reached going down, which the kernel drains in turn until both
 * are empty. The plane itself is the visited mark: a filled pixel no longer holds the old value,
 * so it is not taken twice. Initialize must set the plane's size before a fill.
 */
#include "selection/image/FloodFillTool.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "selection/image/SelectionImage.h"

namespace kelto {

namespace {
// Seeds are 16-bit pairs: columns and rows 0 ... 65535.
constexpr int kMaxSide = 65536;
}  // namespace

// Makes room only when the entries reach the end of the storage. The new block is filled before
// the old one is freed, so a failed request leaves the queue as it was.
template <class T>
bool VxQueue<T>::Push(const T& value) {
  if (m_nHead + m_nCount == m_nCapacity) {
    int capacity = m_nCapacity;
    if (capacity == 0) {
      capacity = 16;
    } else {
      // Half the capacity, rounded half away from zero, at least 1.
      const int half = std::max(1, int(float(capacity) * 0.5f + 0.5f));
      // With capacity 16 the half is 8: at head 3 the capacity becomes 32, while at head 8 it
      // stays 16, since moving the 8 entries to the front opens 8 slots.
      if (m_nHead < half) {
        // A doubled capacity past the int range would wrap to a negative size.
        if (capacity > INT32_MAX / 2) return false;
        capacity *= 2;
      }
    }
    void* p = nullptr;
    if (posix_memalign(&p, 16, size_t(capacity) * sizeof(T)) != 0) return false;
    T* storage = static_cast<T*>(p);
    if (m_nCount > 0) memcpy(storage, m_pStorage + m_nHead, size_t(m_nCount) * sizeof(T));
    free(m_pStorage);
    m_pStorage = storage;
    m_nCapacity = capacity;
    m_nHead = 0;
  }
  m_pStorage[m_nHead + m_nCount] = value;
  ++m_nCount;
  return true;
}

// Only moves the head; the slots passed over are regained when Push next moves the entries.
template <class T>
T VxQueue<T>::Pop() {
  // An empty queue may have no storage at all.
  if (m_nCount <= 0) return m_pStorage ? m_pStorage[m_nHead] : T{};
  const T value = m_pStorage[m_nHead];
  ++m_nHead;
  --m_nCount;
  return value;
}

template <class T>
void VxQueue<T>::Free() {
  free(m_pStorage);
  m_pStorage = nullptr;
  m_nCount = 0;
  m_nCapacity = 0;
  m_nHead = 0;
}

// The member bodies are in this source file, so other files can link only the element type
// instantiated here.
template class VxQueue<ShortPoint>;

bool FloodFillTool::Initialize(int width, int height) {
  // The old state goes before the sizes are checked, so a refused size leaves the tool
  // uninitialised.
  if (m_bInitialized) UnInitialize();
  if (width <= 0 || height <= 0) return false;
  m_nWidth = width;
  m_nHeight = height;
  m_bInitialized = true;
  return true;
}

void FloodFillTool::UnInitialize() {
  m_upQueue.Free();
  m_downQueue.Free();
  m_nWidth = 0;
  m_nHeight = 0;
  m_bInitialized = false;
}

bool FloodFillTool::FloodFill_4Connect(unsigned char* plane, int stride, const QvPoint& seed,
                                       unsigned char newValue, ConnectedComponent& out) {
  return FloodFill_Kernel(plane, stride, seed, newValue, out, FloodFill4Connected);
}

bool FloodFillTool::FloodFill_8Connect(unsigned char* plane, int stride, const QvPoint& seed,
                                       unsigned char newValue, ConnectedComponent& out) {
  return FloodFill_Kernel(plane, stride, seed, newValue, out, FloodFill8Connected);
}

bool FloodFillTool::FloodFill_Kernel(unsigned char* plane, int stride, const QvPoint& seed,
                                     unsigned char newValue, ConnectedComponent& out,
                                     FloodFillConnection connection) {
  if (!m_bInitialized || !plane || m_nWidth <= 0 || m_nHeight <= 0 || stride < m_nWidth) return false;
  if (m_nWidth > kMaxSide || m_nHeight > kMaxSide) return false;
  if (seed.x < 0 || seed.y < 0 || seed.x >= m_nWidth || seed.y >= m_nHeight) return false;
  if (seed.x >= kMaxSide || seed.y >= kMaxSide) return false;
  if (connection != FloodFill8Connected) connection = FloodFill4Connected;

  // Written only after the arguments pass, so a refused call leaves out untouched.
  out = ConnectedComponent{0, newValue, seed.x, seed.y, 0, 0};
  const unsigned char oldValue = plane[int64_t(seed.y) * stride + seed.x];
  // With equal values a filled pixel would still look unfilled and the search would not end.
  if (oldValue == newValue) return true;

  // A fill that failed part way may have left entries behind.
  m_upQueue.Free();
  m_downQueue.Free();
  if (!m_upQueue.Push(ShortPoint{uint16_t(seed.x), uint16_t(seed.y)})) return false;
  // A box of one pixel at the seed gives the search correct starting bounds.
  out.width = 1;
  out.height = 1;
  while (!m_upQueue.Empty() || !m_downQueue.Empty()) {
    // Drains one queue but may refill the other, hence the outer loop. A failure here can leave
    // the plane partly filled.
    if (!FloodFill_Kernel_Search(m_upQueue, plane, stride, oldValue, newValue, out, connection)) return false;
    if (!FloodFill_Kernel_Search(m_downQueue, plane, stride, oldValue, newValue, out, connection))
      return false;
  }
  return true;
}

bool FloodFillTool::FloodFill_Kernel_Search(VxQueue<ShortPoint>& queue, unsigned char* plane, int stride,
                                            unsigned char oldValue, unsigned char newValue,
                                            ConnectedComponent& out, FloodFillConnection connection) {
  const int w = m_nWidth;
  const int h = m_nHeight;
  int minX = out.x;
  int minY = out.y;
  int maxX = out.x + out.width - 1;
  int maxY = out.y + out.height - 1;
  TqAutoPtr<int> runStarts;
  // Runs are at least one column apart, so a row has at most (w + 1) / 2 starts and w entries
  // suffice.
  bool ok = runStarts.Allocate(size_t(w)) != nullptr;
  int* starts = runStarts.get();

  // The first column of every maximal run of oldValue in columns a ... b of
  // row `y`, pushed left to right.
  auto pushRuns = [&](VxQueue<ShortPoint>& target, int y, int a, int b) {
    const unsigned char* row = plane + int64_t(y) * stride;
    int n = 0;
    int x = a;
    while (x <= b) {
      const void* hit = memchr(row + x, oldValue, size_t(b - x + 1));
      if (!hit) break;
      x = int(static_cast<const unsigned char*>(hit) - row);
      starts[n++] = x;
      while (x <= b && row[x] == oldValue) ++x;
    }
    for (int k = 0; k < n; ++k)
      if (!target.Push(ShortPoint{uint16_t(starts[k]), uint16_t(y)})) return false;
    return true;
  };

  while (ok && !queue.Empty()) {
    const ShortPoint p = queue.Pop();
    const int x = p.x;
    const int y = p.y;
    unsigned char* row = plane + int64_t(y) * stride;
    // The same run can be queued from several neighbouring runs; the first visit fills it and
    // later ones stop here.
    if (row[x] != oldValue) continue;
    // left and right end one column outside the run: columns 3 to 5 give left 2, right 6 and a
    // length of 6 - 2 - 1 = 3. The leftward scan is needed because a queued start may be cut off
    // at the parent run's edge.
    int left = x - 1;
    while (left >= 0 && row[left] == oldValue) --left;
    int right = x + 1;
    while (right < w && row[right] == oldValue) ++right;
    memset(row + left + 1, newValue, size_t(right - left - 1));
    out.area += right - left - 1;
    minX = std::min(minX, left + 1);
    maxX = std::max(maxX, right - 1);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
    int a = left + 1;
    int b = right - 1;
    // Diagonal neighbours lie one column beyond each end, so the run 3 to 5 searches columns 2 to
    // 6, clamped to the plane.
    if (connection == FloodFill8Connected) {
      a = std::max(left, 0);
      b = std::min(right, w - 1);
    }
    // Both neighbouring rows are searched whatever the queue, so the fill can turn back around
    // obstacles.
    if (y > 0 && !pushRuns(m_upQueue, y - 1, a, b)) ok = false;
    if (ok && y < h - 1 && !pushRuns(m_downQueue, y + 1, a, b)) ok = false;
  }
  // Stored on failure too, so the box covers what has been filled so far.
  out.x = minX;
  out.y = minY;
  out.width = maxX - minX + 1;
  out.height = maxY - minY + 1;
  return ok;
}

}  // namespace kelto
