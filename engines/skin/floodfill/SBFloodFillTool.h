// The engine's scan-line flood fill of 8-bit one-channel masks: spans are
// filled whole and one seed is queued per run of matching pixels in the
// rows above and below, rows above on one queue and rows below on the
// other. Coordinates are queued in 16 bits, so images up to 65536 pixels a
// side are served.
//
// A tool holds the queues of one fill at a time; threads that fill in
// parallel need a tool each.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engutil/core/Common.h"
#include "engutil/image/QvImage.h"

namespace skin {
inline namespace VX_SKIN_NS {

struct SBShortPoint {
  uint16_t x;
  uint16_t y;
};

// First in, first out; the live items are items[head ... head + count - 1].
// The array is 16-byte aligned and grows by doubling from 16 slots; when
// at least half of it has been consumed the consumed front is squeezed out
// in place of growing.
template <typename T>
struct SBQueue {
  SBQueue() = default;
  ~SBQueue() { Reset(); }
  SBQueue(const SBQueue&) = delete;
  SBQueue& operator=(const SBQueue&) = delete;

  // False (after printing "memory alloc fail: <error>") when a new array
  // cannot be had; the queue is then as it was.
  bool Push(const T& item);
  // False, `item` untouched, when the queue is empty.
  bool Pop(T& item) {
    if (count <= 0) return false;
    item = items[head];
    ++head;
    --count;
    return true;
  }
  bool Empty() const { return count <= 0; }
  void Reset() {
    std::free(items);
    items = nullptr;
    count = capacity = head = 0;
  }

  T* items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t head = 0;
};

struct SBConnectedComponent {
  int32_t area = 0;
  uint8_t value = 0;
  // Inclusive of both ends: width = right - left + 1.
  engutil::QvRect rect{};
};

// Any value other than eight-connected fills four-connected.
enum SBFloodFillConnection : int32_t {
  SB_FLOOD_FILL_4_CONNECTION = 0,
  SB_FLOOD_FILL_8_CONNECTION = 1,
};

template <typename T>
bool SBQueue<T>::Push(const T& item) {
  if (head + count == capacity) {
    int32_t grown = capacity;
    if (capacity == 0) {
      grown = 16;
    } else if (head < std::max<int32_t>(1, int32_t(std::nearbyint(capacity * 0.5)))) {
      if (capacity > INT32_MAX / 2) return false;
      grown = capacity * 2;
    }
    T* array = static_cast<T*>(engutil::AllocAlignedOrReport(size_t(grown) * sizeof(T), 16));
    if (array == nullptr) return false;
    if (count > 0) std::memcpy(array, items + head, size_t(count) * sizeof(T));
    std::free(items);
    items = array;
    capacity = grown;
    head = 0;
  }
  items[head + count] = item;
  ++count;
  return true;
}

class SBFloodFillTool {
 public:
  SBFloodFillTool() = default;
  ~SBFloodFillTool() { UnInitialize(); }
  SBFloodFillTool(const SBFloodFillTool&) = delete;
  SBFloodFillTool& operator=(const SBFloodFillTool&) = delete;

  // False, the tool left uninitialised, for a width or height <= 0.
  bool Initialize(int width, int height);
  void UnInitialize();

  // Replaces the region of pixels connected to the seed that hold the seed
  // pixel's value by `value`, in place, and describes it in `component`.
  // False before any write for an uninitialised tool, a null image, a
  // stride below the width, a seed outside the image or a side above
  // 65536. A fill value equal to the seed's succeeds with area 0 and a 0 x 0
  // rectangle at the seed. False too when a queue cannot grow: the fill
  // stops there, the spans written so far stay written and `component`
  // describes them.
  bool FloodFill_4Connect(unsigned char* data, int stride, const engutil::QvPoint& seed, uint8_t value,
                          SBConnectedComponent& component);
  bool FloodFill_8Connect(unsigned char* data, int stride, const engutil::QvPoint& seed, uint8_t value,
                          SBConnectedComponent& component);
  bool FloodFill_Kernel(unsigned char* data, int stride, const engutil::QvPoint& seed, uint8_t value,
                        SBConnectedComponent& component, SBFloodFillConnection connection);
  // Drains `queue`: fills each queued span and queues the runs it touches
  // above on upQueue and below on downQueue, widening component's box.
  // False when a queue cannot grow.
  bool FloodFill_Kernel_Search(SBQueue<SBShortPoint>& queue, unsigned char* data, int stride, uint8_t seedValue,
                               uint8_t value, SBConnectedComponent& component, SBFloodFillConnection connection);

  int width() const { return m_width; }
  int height() const { return m_height; }
  bool initialized() const { return m_initialized; }

 private:
  int m_width = 0;
  int m_height = 0;
  bool m_initialized = false;
  SBQueue<SBShortPoint> m_upQueue;
  SBQueue<SBShortPoint> m_downQueue;
};

}  // namespace VX_SKIN_NS
}  // namespace skin
