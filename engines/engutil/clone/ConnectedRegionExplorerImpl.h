// The labelling of ConnectedRegionExplorer, for the forms that instantiate
// it over their own region record (the clone's in ConnectedRegionExplorer.cpp).
#pragma once

#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/ImagePrimitives.h"
#include "engutil/morphology/MorphologyTool.h"
#include "engutil/clone/ConnectedRegionExplorer.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

template <class Region>
bool ConnectedRegionExplorer::FindConnectedComponent(std::vector<Region>& regions, uint8_t* image,
                                                     bool fourConnected, int32_t width, int32_t height,
                                                     int32_t step) {
  regions.clear();
  const IppiSize size{width, height};
  int bufferSize = 0;
  if (ippiFloodFillGetSize(size, &bufferSize) != ippStsNoErr) return false;
  CloneBlock<uint8_t> buffer = CloneAllocBlock<uint8_t>(size_t(bufferSize));
  if (!buffer) return false;
  int32_t label = 1;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = image + ptrdiff_t(y) * step;
    for (int32_t x = 0; x < width; ++x) {
      if (row[x] != 255) continue;
      IppiConnectedComp component{};
      const IppiPoint seed{x, y};
      const IppStatus status =
          fourConnected
              ? ippiFloodFill_4Con_8u_C1IR(image, step, size, seed, uint8_t(label), &component, buffer.get())
              : ippiFloodFill_8Con_8u_C1IR(image, step, size, seed, uint8_t(label), &component, buffer.get());
      if constexpr (kCloneAllocThrows) {
        if (status == ippStsNoMemErr) throw std::bad_alloc();
      }
      if (status != ippStsNoErr) {
        // A part left unlabelled would be taken for the next one.
        printf("memory alloc fail: %d\n", status);
        regions.clear();
        return false;
      }
      Region region{};
      auto& bound = RegionFields<Region>::Bound(region);
      auto& start = RegionFields<Region>::Start(region);
      RegionFields<Region>::Label(region) = label;
      bound.left = component.rect.x;
      bound.top = component.rect.y;
      bound.right = int64_t(component.rect.x) + component.rect.width;
      bound.bottom = int64_t(component.rect.y) + component.rect.height;
      start.x = decltype(start.x)(x);
      start.y = decltype(start.y)(y);
      regions.push_back(std::move(region));
      if (++label > kMaxLabel) return true;
    }
  }
  return !regions.empty();
}

template <class Region>
void ConnectedRegionExplorer::FindConnectedRegion(std::vector<Region>& regions, uint8_t* mask, int32_t width,
                                                  int32_t height, int32_t step, bool innerContour) {
  using Fields = RegionFields<Region>;
  using Point = typename std::decay_t<decltype(Fields::Contours(std::declval<Region&>()))>::value_type::value_type;
  regions.clear();
  // An empty or negative size has no pixels, and its padded maps' byte count
  // would wrap.
  if (width <= 0 || height <= 0) return;
  const int32_t pw = width + 2, ph = height + 2;
  const size_t bytes = size_t(pw) * size_t(ph);
  CloneBlock<uint8_t> areaBlock = CloneAllocBlock<uint8_t>(bytes);
  CloneBlock<uint8_t> edgeBlock = CloneAllocBlock<uint8_t>(bytes);
  uint8_t* area = areaBlock.get();
  uint8_t* edge = edgeBlock.get();
  if (!area || !edge) return;
  memset(area, 255, bytes);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = mask + ptrdiff_t(y) * step;
    uint8_t* out = area + ptrdiff_t(y + 1) * pw + 1;
    for (int32_t x = 0; x < width; ++x) out[x] = uint8_t(~in[x]);
  }
  FindConnectedComponent(regions, mask, false, width, height, step);
  std::vector<Region> areas;
  FindConnectedComponent(areas, area, true, pw, ph, pw);

  memset(edge, 0, bytes);
  for (int32_t y = 0; y < height; ++y)
    memcpy(edge + ptrdiff_t(y + 1) * pw + 1, mask + ptrdiff_t(y) * step, size_t(width));
  MorphologyTool tool;
  tool.Initialize(pw, ph);
  // The contours need the eroded or dilated parts: without them no region
  // is found, as without the planes.
  if (innerContour ? !tool.Erode(edge, pw, 1) : !tool.Dilate(edge, pw, 1)) {
    regions.clear();
    return;
  }
  if (innerContour) {
    // A pixel keeps its label exactly where its window reaches outside its part.
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* labels = mask + ptrdiff_t(y) * step;
      uint8_t* out = edge + ptrdiff_t(y + 1) * pw + 1;
      for (int32_t x = 0; x < width; ++x) out[x] = uint8_t(labels[x] - out[x]);
    }
  } else {
    // The ring around each part; border pixels of a part keep their label so
    // that a part touching the border is closed along it.
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* labels = mask + ptrdiff_t(y) * step;
      uint8_t* out = edge + ptrdiff_t(y + 1) * pw + 1;
      const bool borderRow = y == 0 || y == height - 1;
      for (int32_t x = 0; x < width; ++x)
        if (!borderRow && x != 0 && x != width - 1) out[x] = uint8_t(out[x] - labels[x]);
    }
  }
  for (int32_t x = 0; x < pw; ++x) edge[x] = edge[ptrdiff_t(ph - 1) * pw + x] = 0;
  for (int32_t y = 0; y < ph; ++y) edge[ptrdiff_t(y) * pw] = edge[ptrdiff_t(y) * pw + pw - 1] = 0;

  const uint8_t* edgeOrigin = edge + pw + 1;
  const uint8_t* areaOrigin = area + pw + 1;
  bool traced = true;
  for (Region& background : areas) {
    if (GetCancelState()) break;
    int32_t running = 0;
    std::vector<Point> points;
    for (;;) {
      const int32_t before = running;
      if (!FindContourRestrictByUnmask(points, edgeOrigin, areaOrigin, running, int32_t(Fields::Label(background)), width,
                                       height, pw)) {
        // A walk that would not close: no contour of this mask is to be trusted.
        traced = running == before;
        break;
      }
      // A contour of a part beyond the labelled ones (value 255) belongs to
      // no region; handing it to the first would pull far-away colours in.
      for (Region& region : regions) {
        if (int32_t(Fields::Label(region)) == running) {
          Fields::Contours(region).push_back(points);
          break;
        }
      }
    }
    if (!traced) break;
  }
  if (!traced) regions.clear();
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
