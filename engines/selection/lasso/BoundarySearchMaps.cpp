// The boundary search's images: the grey image, the low-scale edge map and
// the refinement band of an image, and the cost map of one search.
#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>

#include "platform/ImagePrimitives.h"
#include "engutil/colour/ColorConverter.h"
#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/morphology/MorphologyTool.h"
#include "selection/image/SelectionImage.h"
#include "selection/lasso/BoundarySearch.h"
#include "selection/base/Rounding.h"

namespace kelto {

namespace {

using engutil::qvCreateImage;
using engutil::qvGetSize;

// The interpolation codes of the resizes.
constexpr int kSuperSampling = 8;
constexpr int kLanczos = 16;
constexpr float kOneThird = 0.33333334f;
// Thresholds of the low-scale and the per-search detectors.
constexpr float kLowScaleLow = 50.0f, kLowScaleHigh = 150.0f;
constexpr float kSearchLow = 50.0f, kSearchHigh = 100.0f;
// Coarse-edge values (Lanczos ringing included) above this count as edges.
constexpr uint8_t kCoarseEdgeLevel = 200;
// A 7 x 7 square: no coarse edge is added this close to a fine one.
constexpr int kFineEdgeRadius = 3;


IppiSize SizeOf(const QvImage* image) { return IppiSize{image->width, image->height}; }

bool Usable(const QvImage* image) { return image && image->imageData && image->depth == 8; }

void Zero(QvImage* image) { std::memset(image->imageData, 0, size_t(image->rowStride) * size_t(image->height)); }

// A new zeroed 8-bit image: a resize or detection that cannot finish for
// lack of scratch memory then leaves 0, not undefined bytes.
QvImage* CreateZeroed(const QvSize& size, int channels) {
  QvImage* image = qvCreateImage(size, 8, channels);
  if (image) Zero(image);
  return image;
}

// The image shrunk to `low` by super-sampling into a new image of
// `channels` channels: directly when it has that many, else resized as BGRA
// and converted by fromBgra(bgra, out). Null when a buffer cannot be had or
// the resize refuses.
template <class FromBgra>
QvImagePtr Shrink(const QvImage* image, const QvSize& low, int channels, FromBgra fromBgra) {
  QvImagePtr out(CreateZeroed(low, channels));
  if (!out) return out;
  if (image->channels == channels) {
    if (engutil::ippiResize(image, out.get(), kSuperSampling) != 0) out.reset();
    return out;
  }
  QvImagePtr bgra(CreateZeroed(low, 4));
  if (bgra && engutil::ippiResize(image, bgra.get(), kSuperSampling) == 0)
    fromBgra(bgra.get(), out.get());
  else
    out.reset();
  return out;
}

}  // namespace

void TqMemFree::operator()(void* block) const { engutil::tq_FreeMem(block); }

BoundarySearch::BoundarySearch() = default;

BoundarySearch::~BoundarySearch() { Release(); }

void BoundarySearch::ReleaseImageState() {
  m_edgeDetector.FreeMemory();
  m_refineMask.Release();
  ReleaseCostMap();
  Clear();
  m_pGrayImage.reset();
  m_pLowScaleEdge.reset();
}

void BoundarySearch::Release() { ReleaseImageState(); }

void BoundarySearch::Clear() { m_pNodes.reset(); }

void BoundarySearch::CreateImageInputs(const QvSize& size) {
  m_refineMask.Allocate(size);
  const QvSize low{std::max(RoundHalfAway(float(size.width) * kOneThird), 1),
                   std::max(RoundHalfAway(float(size.height) * kOneThird), 1)};
  m_pLowScaleEdge.reset(CreateZeroed(low, 1));
}

void BoundarySearch::Allocate(const QvImage* image, bool onAlpha) {
  if (!Usable(image)) return;
  const int c = image->channels;
  // Any other count would be read as BGRA rows, past the end of narrower ones.
  if (onAlpha ? (c != 1 && c != 4) : (c != 3 && c != 4)) return;
  ReleaseImageState();
  m_szImage = qvGetSize(image);
  m_pGrayImage.reset(qvCreateImage(m_szImage, 8, 1));
  if (m_pGrayImage) {
    QvImage* grey = m_pGrayImage.get();
    int status = 0;
    if (onAlpha && c == 1)
      status = engutil::ippiCopy(image, grey);
    else if (onAlpha)
      engutil::ColorConverter::BGRA32ToAlpha8(image->imageData, image->rowStride, grey->imageData, grey->rowStride,
                                              image->width, image->height);
    else if (c == 3)
      status = engutil::ippiBGRToGray(image, grey);
    else
      status = engutil::ippiBGRAToGray(image, grey);
    if (status != 0) m_pGrayImage.reset();
  }
  CreateImageInputs(m_szImage);
  if (onAlpha)
    ComputeLowScaleEdgeMapOnAlpha(image);
  else
    ComputeLowScaleEdgeMap(image);
}

void BoundarySearch::Allocate(const QvImage* red, const QvImage* green, const QvImage* blue) {
  for (const QvImage* plane : {red, green, blue}) {
    // The planes are read with red's size and stride.
    if (!Usable(plane) || !red || plane->width < red->width || plane->height < red->height ||
        plane->rowStride != red->rowStride)
      return;
  }
  ReleaseImageState();
  m_szImage = qvGetSize(red);
  const IppiSize size = SizeOf(red);
  m_pGrayImage.reset(qvCreateImage(m_szImage, 8, 1));
  if (m_pGrayImage) {
    QvImage* grey = m_pGrayImage.get();
    if (m_bExactGray) {
      QvImagePtr bgr(qvCreateImage(m_szImage, 8, 3));
      const Ipp8u* const planes[3] = {blue->imageData, green->imageData, red->imageData};
      if (!bgr || ippiCopy_8u_P3C3R(planes, red->rowStride, bgr->imageData, bgr->rowStride, size) != ippStsNoErr ||
          engutil::ippiBGRToGray(bgr.get(), grey) != 0)
        m_pGrayImage.reset();
    } else {
      const Ipp8u* const planes[3] = {red->imageData, green->imageData, blue->imageData};
      if (ippiRGBToY_JPEG_8u_P3C1R(planes, red->rowStride, grey->imageData, grey->rowStride, size) != ippStsNoErr)
        m_pGrayImage.reset();
    }
  }
  CreateImageInputs(m_szImage);
  if (!m_pLowScaleEdge) return;
  ComputeLowScaleEdgeMap(red, green, blue);
}

// ---- low-scale edge maps ----

void BoundarySearch::DetectLowScaleEdges(const QvImage* const* planes, int count) {
  QvImage* map = m_pLowScaleEdge.get();
  CannyEdgeDetector detector;
  detector.m_fLowThreshold = kLowScaleLow;
  detector.m_fHighThreshold = kLowScaleHigh;
  bool done = detector.AllocateMemory(map->width, map->height, true);
  for (int i = 0; done && i < count; ++i) {
    done = detector.DetectEdge(planes[i]->imageData, planes[i]->rowStride, i == 0 ? map : detector.m_pEdgeImage);
    if (done && i > 0)
      done = ippiOr_8u_C1IR(detector.m_pEdgeImage->imageData, detector.m_pEdgeImage->rowStride, map->imageData,
                            map->rowStride, SizeOf(map)) == ippStsNoErr;
  }
  if (!done) Zero(map);
}

void BoundarySearch::ComputeLowScaleEdgeMap(const QvImage* image) {
  if (!Usable(image) || !m_pLowScaleEdge || (image->channels != 3 && image->channels != 4)) return;
  const QvSize low = qvGetSize(m_pLowScaleEdge.get());
  const IppiSize size{low.width, low.height};
  QvImagePtr colour = Shrink(image, low, 3, [&](const QvImage* bgra, QvImage* out) {
    ippiCopy_8u_AC4C3R(bgra->imageData, bgra->rowStride, out->imageData, out->rowStride, size);
  });
  if (!colour) return;
  QvImagePtr planes[3];
  for (QvImagePtr& plane : planes) {
    plane.reset(qvCreateImage(low, 8, 1));
    if (!plane) return;
  }
  Ipp8u* const split[3] = {planes[0]->imageData, planes[1]->imageData, planes[2]->imageData};
  ippiCopy_8u_C3P3R(colour->imageData, colour->rowStride, split, planes[0]->rowStride, size);
  const QvImage* const order[3] = {planes[0].get(), planes[1].get(), planes[2].get()};
  DetectLowScaleEdges(order, 3);
}

void BoundarySearch::ComputeLowScaleEdgeMapOnAlpha(const QvImage* image) {
  if (!Usable(image) || !m_pLowScaleEdge || (image->channels != 1 && image->channels != 4)) return;
  const QvSize low = qvGetSize(m_pLowScaleEdge.get());
  QvImagePtr alpha = Shrink(image, low, 1, [&](const QvImage* bgra, QvImage* out) {
    engutil::ColorConverter::BGRA32ToAlpha8(bgra->imageData, bgra->rowStride, out->imageData, out->rowStride,
                                            low.width, low.height);
  });
  if (!alpha) return;
  const QvImage* const order[1] = {alpha.get()};
  DetectLowScaleEdges(order, 1);
}

void BoundarySearch::ComputeLowScaleEdgeMap(const QvImage* red, const QvImage* green, const QvImage* blue) {
  if (!m_pLowScaleEdge) return;
  const QvSize low = qvGetSize(m_pLowScaleEdge.get());
  QvImagePtr planes[3];
  const QvImage* sources[3] = {red, green, blue};
  for (int i = 0; i < 3; ++i) {
    if (!Usable(sources[i]) || sources[i]->channels != 1) return;
    planes[i] = Shrink(sources[i], low, 1, [](const QvImage*, QvImage*) {});
    if (!planes[i]) return;
  }
  const QvImage* const order[3] = {planes[0].get(), planes[1].get(), planes[2].get()};
  DetectLowScaleEdges(order, 3);
}

void BoundarySearch::CombineLowScaleEdge(QvImage* edges) {
  QvImage* map = m_pLowScaleEdge.get();
  if (!Usable(edges) || edges->channels != 1 || !map) return;
  const int w = edges->width, h = edges->height;
  const int lw = int(float(w) * kOneThird), lh = int(float(h) * kOneThird);
  if (lw < 1 || lh < 1) return;
  const QvRect lowRect{int(float(m_rcCost.x) * kOneThird), int(float(m_rcCost.y) * kOneThird), lw, lh};
  // A cost rectangle inside the image maps inside the map; any other is
  // not read.
  if (lowRect.x < 0 || lowRect.y < 0 || int64_t(lowRect.x) + lw > map->width || int64_t(lowRect.y) + lh > map->height)
    return;
  const IppiSize size{w, h};
  // Scratch that cannot be had, or a refused resize, leaves the edges as they
  // are (no failure is reported by the search).
  QvImagePtr coarse(CreateZeroed(QvSize{w, h}, 1));
  if (!coarse) return;
  engutil::qvSetImageROI(map, lowRect);
  const int resized = engutil::ippiResize(map, coarse.get(), kLanczos);
  engutil::qvResetImageROI(map);
  if (resized != 0) return;
  ippiThreshold_GTVal_8u_C1IR(coarse->imageData, coarse->rowStride, size, kCoarseEdgeLevel, 255);
  ippiThreshold_LTVal_8u_C1IR(coarse->imageData, coarse->rowStride, size, kCoarseEdgeLevel + 1, 0);

  QvImagePtr far(qvCreateImage(QvSize{w, h}, 8, 1));
  if (!far) return;
  ippiCopy_8u_C1R(edges->imageData, edges->rowStride, far->imageData, far->rowStride, size);
  {
    engutil::MorphologyTool tool;
    // The closing preparation: sizes the tool for w x h masks.
    tool.Initialize(w, h);
    // Without the dilation the edges stay as they are, as without `far`.
    if (!tool.Dilate(far->imageData, far->rowStride, kFineEdgeRadius)) return;
  }
  ippiNot_8u_C1IR(far->imageData, far->rowStride, size);
  ippiAnd_8u_C1IR(coarse->imageData, coarse->rowStride, far->imageData, far->rowStride, size);
  ippiOr_8u_C1IR(far->imageData, far->rowStride, edges->imageData, edges->rowStride, size);
}

// ---- the cost map ----

void BoundarySearch::AllocateCostMap(const QvRect& search) {
  const int twice = 2 * m_nDownsample;
  const int mx = std::max(twice, RoundHalfAway(0.05f * float(search.width)));
  const int my = std::max(twice, RoundHalfAway(0.05f * float(search.height)));
  ReleaseCostMap();
  m_rcCost = tq_EnlargeROI(search, m_szImage, mx, my, mx, my, false);
  m_nCostStride = m_rcCost.width;
  const int64_t pixels = int64_t(m_rcCost.width) * m_rcCost.height;
  // An empty rectangle, or one past the allocator's int count, leaves the
  // map null as a failed allocation does.
  if (m_rcCost.width <= 0 || m_rcCost.height <= 0 || pixels > INT32_MAX) return;
  m_pCostMap.reset(static_cast<uint8_t*>(engutil::tq_GetMem1D(4, int32_t(pixels))));
  if (m_pCostMap) std::memset(m_pCostMap.get(), 0, size_t(pixels) * 4);
}

void BoundarySearch::ReleaseCostMap() {
  m_pCostMap.reset();
  m_nCostStride = 0;
  m_rcCost = QvRect{0, 0, 0, 0};
}

void BoundarySearch::ComputeCostMap(const PathHistory& history) {
  const QvImage* grey = m_pGrayImage.get();
  if (!grey || !m_pCostMap) return;
  const QvRect rc = m_rcCost;
  // The cost rectangle lies inside the grey image (it is clipped to the
  // image the grey image was made for).
  if (rc.x < 0 || rc.y < 0 || int64_t(rc.x) + rc.width > grey->width || int64_t(rc.y) + rc.height > grey->height)
    return;
  struct FreeDetector {
    CannyEdgeDetector& d;
    ~FreeDetector() { d.FreeMemory(); }
  } freeDetector{m_edgeDetector};
  // A detector that cannot have its memory leaves the costs at 0: the
  // search reports no failure.
  if (!m_edgeDetector.AllocateMemory(rc.width, rc.height, true)) return;
  m_edgeDetector.m_fLowThreshold = kSearchLow;
  m_edgeDetector.m_fHighThreshold = kSearchHigh;
  QvImage* edges = m_edgeDetector.m_pEdgeImage;
  const unsigned char* first = grey->imageData + int64_t(rc.y) * grey->rowStride + rc.x;
  if (!m_edgeDetector.DetectEdge(first, grey->rowStride, edges)) return;
  if (m_pLowScaleEdge) CombineLowScaleEdge(edges);

  const short* dX = m_edgeDetector.m_pDx;
  const short* dY = m_edgeDetector.m_pDy;
  const int dStride = m_edgeDetector.m_nDerivativeStride;
  for (int y = 0; y < rc.height; ++y) {
    const unsigned char* e = edges->imageData + int64_t(y) * edges->rowStride;
    const short* gx = dX + int64_t(y) * dStride;
    const short* gy = dY + int64_t(y) * dStride;
    uint8_t* out = m_pCostMap.get() + int64_t(y) * m_nCostStride * 4;
    for (int x = 0; x < rc.width; ++x, out += 4) {
      out[0] = e[x] ? kEdgeCost : kNonEdgeCost;
      // (g + 1020) / 8: the table's quantisation at its step of 8.
      out[1] = uint8_t((gx[x] + kGradientRange) >> 3);
      out[2] = uint8_t((gy[x] + kGradientRange) >> 3);
    }
  }

  const uint8_t* cells = history.GetData();
  if (cells) {
    const QvRect hr = history.GetMappingRect();
    const int64_t x0 = std::max(rc.x, hr.x), y0 = std::max(rc.y, hr.y);
    // The mapping never exceeds the history's own buffer.
    const int64_t x1 = std::min({int64_t(rc.x) + rc.width, int64_t(hr.x) + std::min(hr.width, history.GetWidth())});
    const int64_t y1 = std::min({int64_t(rc.y) + rc.height, int64_t(hr.y) + std::min(hr.height, history.GetHeight())});
    for (int64_t y = y0; y < y1; ++y) {
      const uint8_t* src = cells + (y - hr.y) * history.GetStride();
      for (int64_t x = x0; x < x1; ++x) CostAt(int(x), int(y))[3] = src[x - hr.x];
    }
  }
  SetImageBoundaryToMinCost();
}

void BoundarySearch::SetImageBoundaryToMinCost() {
  if (!m_pCostMap) return;
  const QvRect rc = m_rcCost;
  auto zeroRow = [&](int y) {
    for (int x = rc.x; x < rc.x + rc.width; ++x) std::memset(CostAt(x, y), 0, 3);
  };
  auto zeroColumn = [&](int x) {
    for (int y = rc.y; y < rc.y + rc.height; ++y) std::memset(CostAt(x, y), 0, 3);
  };
  if (rc.y == 0) zeroRow(rc.y);
  if (rc.y + rc.height == m_szImage.height) zeroRow(rc.y + rc.height - 1);
  if (rc.x == 0) zeroColumn(rc.x);
  if (rc.x + rc.width == m_szImage.width) zeroColumn(rc.x + rc.width - 1);
}

void BoundarySearch::ClearDirectionalCostInfo() {
  if (!m_pCostMap) return;
  const uint8_t centre = m_dirCost.Quantise(0, kGradientRange);
  const int64_t pixels = int64_t(m_rcCost.width) * m_rcCost.height;
  uint8_t* p = m_pCostMap.get();
  for (int64_t i = 0; i < pixels; ++i, p += 4) p[1] = p[2] = centre;
}

int64_t BoundarySearch::GetMemoryAmountInByte(const QvRect& r) const {
  // The pixel count in 64 bits: a product past 2^31 would be undefined in 32.
  return int64_t(r.width) * r.height * 28;
}

}  // namespace kelto
