// The magic selection's component erasers of 0/255 maps. The edge-map
// workers run them concurrently on maps of their own, so they touch nothing
// but the map and a heap scratch of their own.
#include "selection/MagicSelection.h"

namespace kelto {

namespace {

// Every component of 255 is filled with 254 to measure it, then with 0 when
// `erase` picks it; the survivors go back to 255. False, with the map
// unchanged, when the scratch cannot be had; false as well when a fill runs
// out of its own memory (the map then holds 0 and 255 only, part of the
// erasing done).
template <class Erase>
bool RemoveComponents(QvImage* map, bool eightConnected, Erase erase) {
  if (!map || !map->imageData || map->width <= 0 || map->height <= 0) return true;
  const IppiSize size{map->width, map->height};
  int bytes = 0;
  if (ippiFloodFillGetSize(size, &bytes) != ippStsNoErr) return false;
  TqAutoPtr<Ipp8u> scratch;
  if (!scratch.Allocate(size_t(bytes > 0 ? bytes : 1))) return false;
  const auto fill = eightConnected ? ippiFloodFill_8Con_8u_C1IR : ippiFloodFill_4Con_8u_C1IR;
  Ipp8u* data = map->imageData;
  const int step = map->rowStride;
  bool ok = true;
  for (int y = 0; ok && y < size.height; ++y) {
    const Ipp8u* row = data + ptrdiff_t(y) * step;
    for (int x = 0; x < size.width; ++x) {
      if (row[x] != 255) continue;
      IppiConnectedComp component{};
      const IppiPoint seed{x, y};
      if (fill(data, step, size, seed, 254, &component, scratch.get()) != ippStsNoErr ||
          (erase(component, size) && fill(data, step, size, seed, 0, &component, scratch.get()) != ippStsNoErr)) {
        ok = false;
        break;
      }
    }
  }
  ippiThreshold_GTVal_8u_C1IR(data, step, size, 127, 255);
  return ok;
}

}  // namespace

bool MagicSelection::RemoveIsolate(QvImage* map, int area) const {
  // A component on the map's frame may continue beyond it: kept.
  return RemoveComponents(map, true, [area](const IppiConnectedComp& c, const IppiSize& size) {
    const IppiRect& b = c.rect;
    return c.area < double(area) && b.x > 0 && b.y > 0 && int64_t(b.x) + b.width < size.width &&
           int64_t(b.y) + b.height < size.height;
  });
}

bool MagicSelection::RemoveIsolateBlock(QvImage* map, int size) const {
  return RemoveComponents(map, false, [size](const IppiConnectedComp& c, const IppiSize&) {
    return c.rect.width < size && c.rect.height < size;
  });
}

}  // namespace kelto
