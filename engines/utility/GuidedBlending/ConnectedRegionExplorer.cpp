/*
 * Turns a mask of 0 and 255 into numbered parts, each with the contours that separate it from the
 * background areas it touches. The background is copied out first, because labelling the parts
 * overwrites the mask's 255s. An edge map is then made from the labels by erosion or dilation, and
 * the contour tracer is run over it once for every labelled background area, each contour found
 * going to the part whose label it carries. The working maps have a one-pixel frame, so that the
 * tracer can look past the picture's border.
 */
#include "engutil/GuidedBlending/ConnectedRegionExplorer.h"

#include <cstdio>
#include <cstring>

#include "ImagePrimitives.h"
#include "engutil/BasicClass/MorphologyTool.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// Scans for a pixel still at 255 and flood-fills its part with the next label, which also keeps
// the part from being found twice. The result is false when there is no such pixel, as well as on
// failure.
bool ConnectedRegionExplorer::FindConnectedComponent(std::vector<ConnectedRegion>& regions, uint8_t* image,
                                                     bool fourConnected, int32_t width, int32_t height,
                                                     int32_t step) {
  regions.clear();
  const IppiSize size{width, height};
  int bufferSize = 0;
  if (ippiFloodFillGetSize(size, &bufferSize) != ippStsNoErr) return false;
  uint8_t* buffer = static_cast<uint8_t*>(CloneAlloc(size_t(bufferSize)));
  if (!buffer) return false;
  int32_t label = 1;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = image + ptrdiff_t(y) * step;
    for (int32_t x = 0; x < width; ++x) {
      if (row[x] != 255) continue;
      IppiConnectedComp component{};
      const IppiPoint seed{x, y};
      const IppStatus status =
          fourConnected ? ippiFloodFill_4Con_8u_C1IR(image, step, size, seed, uint8_t(label), &component, buffer)
                        : ippiFloodFill_8Con_8u_C1IR(image, step, size, seed, uint8_t(label), &component, buffer);
      if (status != ippStsNoErr) {
        // A part left unlabelled would be taken for the next one.
        printf("memory alloc fail: %d\n", status);
        CloneFree(buffer);
        regions.clear();
        return false;
      }
      ConnectedRegion region{};
      region.label = uint32_t(label);
      region.left = component.rect.x;
      region.top = component.rect.y;
      // The right and bottom bounds are exclusive: a box starting at 3 with width 5 ends at 8.
      region.right = int64_t(component.rect.x) + component.rect.width;
      region.bottom = int64_t(component.rect.y) + component.rect.height;
      region.seedX = x;
      region.seedY = y;
      regions.push_back(std::move(region));
      // Label 255 would be the same as an unlabelled pixel, so the scan ends after 254 and still
      // reports success.
      if (++label > kMaxLabel) {
        CloneFree(buffer);
        return true;
      }
    }
  }
  CloneFree(buffer);
  return !regions.empty();
}

void ConnectedRegionExplorer::FindConnectedRegion(std::vector<ConnectedRegion>& regions, uint8_t* mask,
                                                  int32_t width, int32_t height, int32_t step, bool innerContour) {
  regions.clear();
  if (width <= 0 || height <= 0) return;
  const int32_t pw = width + 2, ph = height + 2;
  const size_t bytes = size_t(pw) * size_t(ph);
  uint8_t* area = static_cast<uint8_t*>(CloneAlloc(bytes));
  uint8_t* edge = static_cast<uint8_t*>(CloneAlloc(bytes));
  if (!area || !edge) {
    CloneFree(area);
    CloneFree(edge);
    return;
  }
  // The frame starts as background, so background areas that reach the picture's border are joined
  // through it into one outer area.
  memset(area, 255, bytes);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = mask + ptrdiff_t(y) * step;
    uint8_t* out = area + ptrdiff_t(y + 1) * pw + 1;
    for (int32_t x = 0; x < width; ++x) out[x] = uint8_t(~in[x]);
  }
  // Parts connect through corners but background areas only through sides. Two pixels touching at
  // a corner are thus one part, and the background cannot pass between them.
  FindConnectedComponent(regions, mask, false, width, height, step);
  std::vector<ConnectedRegion> areas;
  FindConnectedComponent(areas, area, true, pw, ph, pw);

  memset(edge, 0, bytes);
  // The edge map is filled only now because it needs the labels, not the original 255s.
  for (int32_t y = 0; y < height; ++y) memcpy(edge + ptrdiff_t(y + 1) * pw + 1, mask + ptrdiff_t(y) * step, size_t(width));
  MorphologyTool tool;
  tool.Initialize(pw, ph);
  if (innerContour) {
    tool.Erode(edge, pw, 1);
    // A pixel keeps its label exactly where its window reaches outside its part.
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* labels = mask + ptrdiff_t(y) * step;
      uint8_t* out = edge + ptrdiff_t(y + 1) * pw + 1;
      // With label 3, an interior pixel gives 3 - 3 = 0 and an edge pixel, eroded to 0, gives 3 -
      // 0 = 3.
      for (int32_t x = 0; x < width; ++x) out[x] = uint8_t(labels[x] - out[x]);
    }
  } else {
    // Dilation carries a label onto the background next to it: for label 3 that pixel gives 3 - 0
    // = 3, and one inside the part 3 - 3 = 0. Where two parts reach the same pixel the higher
    // label wins.
    tool.Dilate(edge, pw, 1);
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
  // Dilation can spill labels into the frame; clearing it keeps contour points within the picture.
  for (int32_t x = 0; x < pw; ++x) edge[x] = edge[ptrdiff_t(ph - 1) * pw + x] = 0;
  for (int32_t y = 0; y < ph; ++y) edge[ptrdiff_t(y) * pw] = edge[ptrdiff_t(y) * pw + pw - 1] = 0;

  // Both maps are addressed past the frame, so traced points are in the mask's own coordinates.
  const uint8_t* edgeOrigin = edge + pw + 1;
  const uint8_t* areaOrigin = area + pw + 1;
  bool traced = true;
  for (const ConnectedRegion& background : areas) {
    // Starting again from 0 for each area lets a part get one contour from every background area
    // it touches.
    int32_t running = 0;
    std::vector<ClonePoint> points;
    for (;;) {
      // The tracer raises running to the value it found, and the next call looks above it. When it
      // returns false, an unchanged value means that nothing is left, a raised one that the walk
      // failed.
      const int32_t before = running;
      if (!FindContourRestrictByUnmask(points, edgeOrigin, areaOrigin, running, int32_t(background.label), width,
                                       height, pw)) {
        // A walk that would not close: no contour of this mask is to be trusted.
        traced = running == before;
        break;
      }
      // A contour of a part beyond the labelled ones (value 255) belongs to
      // no region; handing it to the first would pull far-away colours in.
      for (ConnectedRegion& region : regions) {
        if (region.label == uint32_t(running)) {
          region.contours.push_back(points);
          break;
        }
      }
    }
    if (!traced) break;
  }
  // One failed walk discards the regions already traced too, but the mask keeps its labels.
  if (!traced) regions.clear();
  CloneFree(area);
  CloneFree(edge);
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
