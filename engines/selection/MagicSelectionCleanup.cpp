// The magic selection's component erasers of 0/255 maps. The edge-map
// workers run them concurrently on maps of their own, so they touch nothing
// but the map and a heap scratch of their own. Components are measured by a
// walk of their own pixels: a fill primitive that prepares a buffer of the
// whole map per call would make a map of many small components quadratic.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "selection/MagicSelection.h"

namespace kelto {

namespace {

struct Pixel {
  int32_t x;
  int32_t y;
};

// The pixels of one component in the order they were reached; grows by
// doubling from the C heap, so that running out of memory is an answer
// (false), not an exception.
class PixelList {
 public:
  ~PixelList() { free(m_data); }
  bool Reserve(size_t n) {
    if (n <= m_capacity) return true;
    size_t capacity = std::max<size_t>(m_capacity * 2, 4096);
    while (capacity < n) capacity *= 2;
    void* p = nullptr;
    if (capacity > SIZE_MAX / sizeof(Pixel) || posix_memalign(&p, 16, capacity * sizeof(Pixel)) != 0) return false;
    if (m_size) std::memcpy(p, m_data, m_size * sizeof(Pixel));
    free(m_data);
    m_data = static_cast<Pixel*>(p);
    m_capacity = capacity;
    return true;
  }
  bool Push(int32_t x, int32_t y) {
    if (m_size == m_capacity && !Reserve(m_size + 1)) return false;
    m_data[m_size++] = Pixel{x, y};
    return true;
  }
  void Clear() { m_size = 0; }
  size_t Size() const { return m_size; }
  const Pixel& operator[](size_t i) const { return m_data[i]; }

 private:
  Pixel* m_data = nullptr;
  size_t m_size = 0;
  size_t m_capacity = 0;
};

// What a component covers: its pixel count and bounding box.
struct Component {
  int64_t area;
  int32_t x0, y0, x1, y1;  // x1, y1 exclusive
};

// Every component of 255 is relabelled 254 as it is measured (a breadth-
// first walk, each pixel visited once) and set to 0 when `erase` picks it;
// the survivors go back to 255. False, with the map unchanged, when the
// first scratch cannot be had; false as well when a later one cannot (the
// map then holds 0 and 255 only, part of the erasing done).
template <class Erase>
bool RemoveComponents(QvImage* map, bool eightConnected, Erase erase) {
  if (!map || !map->imageData || map->width <= 0 || map->height <= 0) return true;
  const int w = map->width;
  const int h = map->height;
  const ptrdiff_t step = map->rowStride;
  Ipp8u* data = map->imageData;
  PixelList list;
  if (!list.Reserve(4096)) return false;
  static const int kDx[8] = {1, -1, 0, 0, 1, 1, -1, -1};
  static const int kDy[8] = {0, 0, 1, -1, 1, -1, 1, -1};
  const int neighbours = eightConnected ? 8 : 4;
  bool ok = true;
  for (int y = 0; ok && y < h; ++y) {
    for (int x = 0; ok && x < w; ++x) {
      if (data[y * step + x] != 255) continue;
      list.Clear();
      data[y * step + x] = 254;
      ok = list.Push(x, y);
      Component c{0, x, y, x + 1, y + 1};
      for (size_t i = 0; ok && i < list.Size(); ++i) {
        const Pixel p = list[i];
        c.x0 = std::min(c.x0, p.x);
        c.x1 = std::max(c.x1, p.x + 1);
        c.y0 = std::min(c.y0, p.y);
        c.y1 = std::max(c.y1, p.y + 1);
        for (int k = 0; ok && k < neighbours; ++k) {
          const int nx = p.x + kDx[k];
          const int ny = p.y + kDy[k];
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          Ipp8u& v = data[ny * step + nx];
          if (v != 255) continue;
          v = 254;
          ok = list.Push(nx, ny);
        }
      }
      c.area = int64_t(list.Size());
      if (ok && erase(c, w, h))
        for (size_t i = 0; i < list.Size(); ++i) data[list[i].y * step + list[i].x] = 0;
    }
  }
  ippiThreshold_GTVal_8u_C1IR(data, int(step), IppiSize{w, h}, 127, 255);
  return ok;
}

}  // namespace

bool MagicSelection::RemoveIsolate(QvImage* map, int area) const {
  // A component on the map's frame may continue beyond it: kept.
  return RemoveComponents(map, true, [area](const Component& c, int w, int h) {
    return c.area < int64_t(area) && c.x0 > 0 && c.y0 > 0 && c.x1 < w && c.y1 < h;
  });
}

bool MagicSelection::RemoveIsolateBlock(QvImage* map, int size) const {
  return RemoveComponents(map, false, [size](const Component& c, int, int) {
    return c.x1 - c.x0 < size && c.y1 - c.y0 < size;
  });
}

}  // namespace kelto
