// The grey-level and edge planes the segmenter derives from its image when
// it is bound: gradient strength, signed and summed Sobel derivatives, the
// Canny edge map thinned along the gradient, its thick form and its 2 x 2
// and 4 x 4 block summaries.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "selection/graphcut/BrushGrabcut.h"
#include "selection/graphcut/GrabcutMorphology.h"

namespace kelto {

namespace {

constexpr float kCannyLow = 50.0f;
constexpr float kCannyHigh = 200.0f;
constexpr int kMedianSize = 7;  // and the frame of 3 pixels it leaves plain
constexpr int kThinWindow = 7;  // windows start 3 apart, so they overlap by 4
constexpr int kThinStride = 3;

// Of the marked pixels of one seven-pixel window, the one with the greatest
// gradient sum (the first of equals, none unless above 0) is kept and the
// other marked ones are cleared. Pixel i of the line is edgeAt(i), its
// gradient sum sumAt(i).
template <class EdgeAt, class SumAt>
void ThinWindow(const unsigned char* marks, int start, EdgeAt edgeAt, SumAt sumAt) {
  int chosen = -1;
  int best = 0;
  for (int i = start; i < start + kThinWindow; ++i) {
    if (marks[i] && sumAt(i) > best) {
      best = sumAt(i);
      chosen = i;
    }
  }
  if (chosen < 0) return;
  for (int i = start; i < start + kThinWindow; ++i)
    if (marks[i] && i != chosen) edgeAt(i) = 0;
}

// The last window start of a line of n pixels: 3 floor((n - 1) / 3) - 6.
int LastWindowStart(int n) { return kThinStride * ((n - 1) / kThinStride) - (kThinWindow - 1); }

}  // namespace

bool Grabcut::PrepareEdgeMap() {
  const int32_t w = width;
  const int32_t h = height;
  const size_t aw = size_t(alignedWidth);
  // Without a bound image there is nothing to derive the planes from.
  if (!sourceImage || w <= 0 || h <= 0) return false;
  // The grey images live only in this call, whichever way it ends.
  struct GreyImages {
    Grabcut* owner;
    ~GreyImages() {
      engutil::qvReleaseImage(&owner->greyImage);
      engutil::qvReleaseImage(&owner->smoothedGreyImage);
    }
  } greyImages{this};

  QvImage* header = engutil::qvCreateImageHeader(QvSize{w, h}, 8, 3);
  if (!header) return false;
  engutil::qvSetImageData(header, sourceImage, sourceStep);
  greyImage = engutil::qvCreateImage(QvSize{w, h}, 8, 1);
  smoothedGreyImage = engutil::qvCreateImage(QvSize{w, h}, 8, 1);
  if (!greyImage || !smoothedGreyImage) {
    engutil::qvReleaseImageHeader(&header);
    return false;
  }
  engutil::ippiBGRToGray(header, greyImage);
  engutil::qvReleaseImageHeader(&header);
  engutil::ippiCopy(greyImage, smoothedGreyImage);
  if (w >= kMedianSize && h >= kMedianSize) {
    const int half = kMedianSize / 2;
    const int gs = greyImage->rowStride;
    const int ss = smoothedGreyImage->rowStride;
    ippiFilterMedian_8u_C1R(greyImage->imageData + half * gs + half, gs,
                            smoothedGreyImage->imageData + half * ss + half, ss,
                            IppiSize{w - 2 * half, h - 2 * half}, IppiSize{kMedianSize, kMedianSize},
                            IppiPoint{half, half});
  }

  if (!ReplacePlane(gradientStrength, EdgePlaneCount())) return false;
  if (w >= 2 && h >= 2) ComputeGradientStrength(greyImage, gradientStrength, alignedWidth);
  engutil::qvReleaseImage(&greyImage);

  edgeDetector.m_fLowThreshold = kCannyLow;
  edgeDetector.m_fHighThreshold = kCannyHigh;
  if (!edgeDetector.AllocateMemory(w, h, true)) return false;
  if (!edgeDetector.DetectEdge(smoothedGreyImage, edgeDetector.m_pEdgeImage)) return false;
  engutil::qvReleaseImage(&smoothedGreyImage);

  const size_t pixels = size_t(w) * size_t(h);
  // The decay planes are W x H x 16 bytes: four 32-bit values a pixel.
  if (!ReplacePlane(gradientX, EdgePlaneCount()) || !ReplacePlane(gradientY, EdgePlaneCount()) ||
      !ReplacePlane(gradientSum, EdgePlaneCount()) || !ReplacePlane(decayMap, pixels * 4) ||
      !ReplacePlane(decayWeightMap, pixels * 4))
    return false;

  // The detector's derivative planes have rows of W values; they are
  // turned into their absolute values once the signed ones are copied.
  short* absX = edgeDetector.m_pDx;
  short* absY = edgeDetector.m_pDy;
  const size_t ds = size_t(edgeDetector.m_nDerivativeStride);
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(gradientX + size_t(y) * aw, absX + size_t(y) * ds, size_t(w) * sizeof(int16_t));
    std::memcpy(gradientY + size_t(y) * aw, absY + size_t(y) * ds, size_t(w) * sizeof(int16_t));
  }
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      short& dx = absX[size_t(y) * ds + size_t(x)];
      short& dy = absY[size_t(y) * ds + size_t(x)];
      dx = short(std::abs(int(dx)));
      dy = short(std::abs(int(dy)));
    }
  }
  const int derivativeStep = int(ds * sizeof(int16_t));
  ippiAdd_16s_C1RSfs(absX, derivativeStep, absY, derivativeStep, gradientSum, int(aw * sizeof(int16_t)),
                     IppiSize{w, h}, 0);
  maxGradientSum = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) maxGradientSum = std::max<int32_t>(maxGradientSum, gradientSum[size_t(y) * aw + size_t(x)]);

  if (!ReplacePlane(edgeMap, EdgePlaneCount())) return false;
  const QvImage* edges = edgeDetector.m_pEdgeImage;
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(edgeMap + size_t(y) * aw, edges->imageData + size_t(y) * size_t(edges->rowStride), size_t(w));

  ThinEdgesAlongGradient(edgeMap, alignedWidth, absX, absY, int32_t(ds), gradientSum, alignedWidth, w, h);
  RemoveRedundantEdgePixels(QvSize{w, h}, edgeMap, alignedWidth);
  edgeDetector.FreeMemory();

  if (!ReplacePlane(thickEdgeMap, EdgePlaneCount())) return false;
  // The scratch request of the stroke operations, answered with false here.
  if (localBuffer.capacity < EdgePlaneCount() || !localBuffer.data) localBuffer.Require(EdgePlaneCount());
  if (!localBuffer.data) return false;
  const int planeStep = alignedWidth;
  // The morphology fails only for memory it cannot have (a small image is
  // worked with clipped windows): a failed allocation, answered as such.
  if (tq_SafeDilate(edgeMap, planeStep, localBuffer.data, planeStep, IppiSize{w, h}, 5) != 0 ||
      tq_SafeErode(localBuffer.data, planeStep, thickEdgeMap, planeStep, IppiSize{w, h}, 3) != 0)
    return false;

  if (!ReplacePlane(edgeMapHalf, EdgePlaneCount()) || !ReplacePlane(edgeMapQuarter, EdgePlaneCount()))
    return false;
  ComputeSubsampleEdgeMap(edgeMapHalf, 2);
  ComputeSubsampleEdgeMap(edgeMapQuarter, 4);
  return true;
}

void Grabcut::ThinEdgesAlongGradient(unsigned char* edges, int32_t edgeStride, const int16_t* absX,
                                     const int16_t* absY, int32_t derivativeStride, const int16_t* sum,
                                     int32_t sumStride, int32_t w, int32_t h) {
  if (!edges || !absX || !absY || !sum || w < kThinWindow || h < kThinWindow) return;
  const size_t es = size_t(edgeStride);
  const size_t ds = size_t(derivativeStride);
  const size_t ss = size_t(sumStride);
  std::vector<unsigned char> marks(size_t(std::max(w, h)));
  // Across each row, where the horizontal derivative dominates. The marks
  // are taken before the row's windows, so a pixel one window cleared can
  // still be chosen by the next (it stays cleared).
  for (int32_t y = 0; y < h; ++y) {
    unsigned char* edgeRow = edges + size_t(y) * es;
    const int16_t* ax = absX + size_t(y) * ds;
    const int16_t* ay = absY + size_t(y) * ds;
    const int16_t* sumRow = sum + size_t(y) * ss;
    for (int32_t x = 0; x < w; ++x) marks[size_t(x)] = edgeRow[x] != 0 && float(ax[x]) > float(ay[x]);
    for (int x0 = 0; x0 <= LastWindowStart(w); x0 += kThinStride)
      ThinWindow(
          marks.data(), x0, [&](int i) -> unsigned char& { return edgeRow[i]; },
          [&](int i) { return int(sumRow[i]); });
  }
  // Down each column of what the rows left, where the vertical one does.
  for (int32_t x = 0; x < w; ++x) {
    auto edgeAt = [&](int y) -> unsigned char& { return edges[size_t(y) * es + size_t(x)]; };
    for (int32_t y = 0; y < h; ++y)
      marks[size_t(y)] = edgeAt(y) != 0 && absY[size_t(y) * ds + size_t(x)] > absX[size_t(y) * ds + size_t(x)];
    for (int y0 = 0; y0 <= LastWindowStart(h); y0 += kThinStride)
      ThinWindow(marks.data(), y0, edgeAt, [&](int y) { return int(sum[size_t(y) * ss + size_t(x)]); });
  }
}

void Grabcut::ComputeGradientStrength(const QvImage* grey, unsigned char* out, int32_t outStep) const {
  if (!grey || !grey->imageData || !out || grey->width < 2 || grey->height < 2) return;
  const int32_t w = grey->width;
  const int32_t h = grey->height;
  const size_t gs = size_t(grey->rowStride);
  auto at = [&](int32_t x, int32_t y) { return int(grey->imageData[size_t(y) * gs + size_t(x)]); };
  // The larger of the two differences of a pixel with its neighbours along
  // a line, or the one that exists at the line's ends.
  auto across = [](int before, int centre, int after, bool hasBefore, bool hasAfter) {
    const int back = hasBefore ? std::abs(centre - before) : 0;
    const int ahead = hasAfter ? std::abs(after - centre) : 0;
    return std::max(back, ahead);
  };
  for (int32_t y = 0; y < h; ++y) {
    unsigned char* row = out + ptrdiff_t(y) * outStep;
    for (int32_t x = 0; x < w; ++x) {
      const int c = at(x, y);
      const int hd = across(x > 0 ? at(x - 1, y) : c, c, x + 1 < w ? at(x + 1, y) : c, x > 0, x + 1 < w);
      const int vd = across(y > 0 ? at(x, y - 1) : c, c, y + 1 < h ? at(x, y + 1) : c, y > 0, y + 1 < h);
      row[x] = static_cast<unsigned char>((hd + vd) / 2);
    }
  }
}

void Grabcut::ComputeSubsampleEdgeMap(unsigned char* out, int32_t factor) const {
  if (!out || factor <= 0) return;
  const size_t aw = size_t(alignedWidth);
  std::memset(out, 0, EdgePlaneCount());
  // Without an edge map every block is without edges.
  if (!edgeMap) return;
  for (int32_t j = 0; j < height / factor; ++j) {
    for (int32_t i = 0; i < width / factor; ++i) {
      bool edge = false;
      for (int32_t y = j * factor; y < (j + 1) * factor && !edge; ++y)
        for (int32_t x = i * factor; x < (i + 1) * factor; ++x)
          if (edgeMap[size_t(y) * aw + size_t(x)] != 0) {
            edge = true;
            break;
          }
      if (edge) out[size_t(j * factor) * aw + size_t(i * factor)] = 255;
    }
  }
}

}  // namespace kelto
