// Scanline flood fill of one value around a seed in an 8-bit plane, with the
// filled region's pixel count and bounding box. Seeds travel as 16-bit
// pairs, so planes and seeds are limited to 65536 columns and rows.
#pragma once
#include <cstdint>

#include "engutil/image/QvImage.h"

namespace kelto {
using engutil::QvPoint;

struct ShortPoint {
  uint16_t x;
  uint16_t y;
};

// A first-in first-out queue in one contiguous 16-byte aligned buffer:
// entries storage[head] ... storage[head + count - 1]. When a push finds the
// buffer full at its end, the buffer doubles while fewer than half of its
// entries have been taken from the front, else it is rebuilt at the same
// capacity with the live entries moved to the front.
template <class T>
class VxQueue {
 public:
  VxQueue() = default;
  ~VxQueue() { Free(); }
  VxQueue(const VxQueue&) = delete;
  VxQueue& operator=(const VxQueue&) = delete;

  // False (queue unchanged) when the storage cannot be had.
  bool Push(const T& value);
  // The entry at the head; the head advances when the queue is not empty.
  // An empty queue without storage gives a zero entry.
  T Pop();
  bool Empty() const { return m_nCount <= 0; }
  void Free();

  T* m_pStorage = nullptr;
  int m_nCount = 0;
  int m_nCapacity = 0;
  int m_nHead = 0;
};

struct ConnectedComponent {
  int32_t area;
  int32_t value;
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

enum FloodFillConnection : int32_t { FloodFill4Connected = 0, FloodFill8Connected = 1 };

class FloodFillTool {
 public:
  FloodFillTool() = default;
  ~FloodFillTool() { UnInitialize(); }
  FloodFillTool(const FloodFillTool&) = delete;
  FloodFillTool& operator=(const FloodFillTool&) = delete;

  bool Initialize(int width, int height);
  void UnInitialize();

  // Recolours the region of the seed's value connected to the seed with
  // newValue. False, changing nothing, for invalid input (not initialised,
  // null plane, stride below the width, seed outside the plane, sizes or
  // seed beyond the 16-bit range). A seed already holding newValue fills
  // nothing (true, area 0). False as well when the queues or the scratch
  // of a fill cannot be allocated: the fill stops and `out` describes the
  // pixels filled until then.
  bool FloodFill_4Connect(unsigned char* plane, int stride, const QvPoint& seed, unsigned char newValue,
                          ConnectedComponent& out);
  bool FloodFill_8Connect(unsigned char* plane, int stride, const QvPoint& seed, unsigned char newValue,
                          ConnectedComponent& out);
  // 1 means 8-connected, any other value 4-connected.
  bool FloodFill_Kernel(unsigned char* plane, int stride, const QvPoint& seed, unsigned char newValue,
                        ConnectedComponent& out, FloodFillConnection connection);
  // Drains one queue, pushing the runs found above onto the up queue and
  // those below onto the down queue. False when memory runs out.
  bool FloodFill_Kernel_Search(VxQueue<ShortPoint>& queue, unsigned char* plane, int stride,
                               unsigned char oldValue, unsigned char newValue, ConnectedComponent& out,
                               FloodFillConnection connection);

  int m_nWidth = 0;
  int m_nHeight = 0;
  bool m_bInitialized = false;
  VxQueue<ShortPoint> m_upQueue;
  VxQueue<ShortPoint> m_downQueue;
};

}  // namespace kelto
