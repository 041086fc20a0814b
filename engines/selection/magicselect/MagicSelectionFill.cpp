// The plain-region fill after a foreground stroke: at working scale, every
// unselected hole around the update that is small, away from background
// strokes and soft alpha, and of one plain colour that continues beyond the
// hole is selected whole at full resolution.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "selection/magicselect/MagicSelection.h"

namespace kelto {

using engutil::QvImagePtr;

namespace {

// Fill regions of more pixels than this are not worth the analysis.
constexpr float kRegionPixelBudget = 0.99f * 15728640.0f;
constexpr int kMinimumSide = 20;
constexpr float kMinimumSelectedShare = 0.4f;
constexpr float kMaximumHoleShare = 0.25f;
constexpr float kMinimumCover = 0.98f;
constexpr Ipp8u kColourTolerance = 3;

int RoundHalfAway(float v) { return int(v < 0.0f ? v - 0.5f : v + 0.5f); }

// A one-channel header over caller bytes, or null.
QvImage* Header(unsigned char* data, int width, int height, int stride) {
  QvImage* header = engutil::qvCreateImageHeader(QvSize{width, height}, 8, 1);
  if (header && engutil::qvSetImageData(header, data, stride) != 0) engutil::qvReleaseImageHeader(&header);
  return header;
}

}  // namespace

QvRect MagicSelection::DetermineFillPlainRegionROI(const QvRect& roi, const SelectionStroke& stroke) const {
  const int64_t r = stroke.nRadius;
  // The margin reaches towards the nearer image side: 8r on that side in
  // the outer fifths' bands, 4r each side in the middle band.
  auto margins = [r](int s, int extent, int64_t& before, int64_t& after) {
    const int d = int(int64_t(2) * extent / 5);
    if (s < d) {
      before = 8 * r, after = 0;
    } else if (s < extent - d) {
      before = after = 4 * r;
    } else {
      before = 0, after = 8 * r;
    }
  };
  int64_t left = 0, right = 0, top = 0, bottom = 0;
  margins(stroke.nX, m_nWidth, left, right);
  margins(stroke.nY, m_nHeight, top, bottom);
  const int64_t x0 = std::max<int64_t>(roi.x - left, 0);
  const int64_t x1 = std::min<int64_t>(int64_t(roi.x) + roi.width + right, m_nWidth);
  const int64_t y0 = std::max<int64_t>(roi.y - top, 0);
  const int64_t y1 = std::min<int64_t>(int64_t(roi.y) + roi.height + bottom, m_nHeight);
  return QvRect{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

bool MagicSelection::IsHaveStrokeLabel(unsigned char label, const QvRect& workRoi, const unsigned char* mask,
                                       int maskStride, const IppiRect& rect, unsigned char maskValue) const {
  // An unbound object has no stroke labels to find.
  if (!m_pStrokeMap || !m_pStrokeMap->imageData) return false;
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    const int sy = workRoi.y + y;
    if (sy < 0 || sy >= m_pStrokeMap->height) continue;
    const unsigned char* labels = m_pStrokeMap->imageData + ptrdiff_t(sy) * m_pStrokeMap->rowStride;
    for (int x = rect.x; x < rect.x + rect.width; ++x) {
      const int sx = workRoi.x + x;
      if (sx < 0 || sx >= m_pStrokeMap->width || labels[sx] != label) continue;
      if (!mask || mask[ptrdiff_t(y) * maskStride + x] == maskValue) return true;
    }
  }
  return false;
}

bool MagicSelection::IsOverlapWithMask(const unsigned char* mask, int maskStride, const unsigned char* other,
                                       int otherStride, const IppiRect& rect, unsigned char value) const {
  // Missing planes would be read through null.
  if (!mask || !other) return false;
  for (int y = rect.y; y < rect.y + rect.height; ++y)
    for (int x = rect.x; x < rect.x + rect.width; ++x)
      if (other[ptrdiff_t(y) * otherStride + x] == value && mask[ptrdiff_t(y) * maskStride + x] != 0) return true;
  return false;
}

float MagicSelection::ComputeFillCoverRatio(const unsigned char* mask, int maskStride, const unsigned char* colour,
                                            int colourStride, const IppiConnectedComp& comp, unsigned char label,
                                            const unsigned char* seed) const {
  // Missing planes would be read through null.
  if (!mask || !colour || !seed) return 0.0f;
  const IppiRect& r = comp.rect;
  int64_t labelled = 0;
  int64_t reached = 0;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x) {
      if (mask[ptrdiff_t(y) * maskStride + x] != label) continue;
      ++labelled;
      const unsigned char* p = colour + ptrdiff_t(y) * colourStride + ptrdiff_t(x) * 3;
      reached += p[0] == seed[0] && p[1] == seed[1] && p[2] == seed[2];
    }
  return labelled ? float(reached) / float(labelled) : 0.0f;
}

void MagicSelection::FillPlainRegion(QvImage* alpha, const QvRect& roi, const SelectionStroke& stroke) {
  // (Without the alpha or a bound working image there is nothing to read.)
  if (!stroke.bForeground || !alpha || !alpha->imageData || !m_pScaleImage || m_nWidth <= 0 || m_nHeight <= 0)
    return;
  const QvRect region = DetermineFillPlainRegionROI(roi, stroke);
  // The budget's products in 64 bits: W x H and the region's pixel count
  // can pass 2^31.
  const float imagePixels = float(int64_t(m_nWidth) * m_nHeight);
  if (float(int64_t(region.width) * region.height) / imagePixels > kRegionPixelBudget / imagePixels) return;
  const int xs0 = RoundHalfAway(float(region.x) * m_fScaleX);
  const int ys0 = RoundHalfAway(float(region.y) * m_fScaleY);
  const int J = RoundHalfAway(float(region.x + region.width) * m_fScaleX) - xs0;
  const int L = RoundHalfAway(float(region.y + region.height) * m_fScaleY) - ys0;
  if (J < kMinimumSide || L < kMinimumSide) return;
  // Rounded up, the rectangle can pass the working image, which would be
  // read past its rows.
  if (int64_t(xs0) + J > m_pScaleImage->width || int64_t(ys0) + L > m_pScaleImage->height) return;
  const IppiSize working{J, L};
  const int64_t planeBytes = int64_t(J) * L;
  const int64_t blockBytes = int64_t(region.width) * region.height;
  int fillBytes = 0;
  ippiFloodFillGetSize(working, &fillBytes);
  // Sizes the pool cannot be asked for (its sizes are 32-bit); not reached
  // at working scale and within the region budget.
  if (9 * planeBytes > INT32_MAX || blockBytes > INT32_MAX) return;

  ScatterBufferStructure<unsigned char> request(3);
  if (request.count != 3) throw LocalBufferBadAlloc();
  request.sizes[0] = int32_t(9 * planeBytes);
  request.sizes[1] = int32_t(blockBytes);
  request.sizes[2] = std::max(fillBytes, 1);
  RequestScatterAdaptiveBuffer(request, kScatterPoolLimit);
  unsigned char* selection = request.pointers[0];
  unsigned char* colour = selection + planeBytes;
  unsigned char* backup = colour + 3 * planeBytes;
  unsigned char* soft = backup + 3 * planeBytes;
  unsigned char* work = soft + planeBytes;
  unsigned char* block = request.pointers[1];
  unsigned char* fillScratch = request.pointers[2];

  QvImagePtr selectionHeader(Header(selection, J, L, J));
  QvImagePtr workHeader(Header(work, J, L, J));
  QvImagePtr blockHeader(Header(block, region.width, region.height, region.width));
  if (!selectionHeader || !workHeader || !blockHeader) throw LocalBufferBadAlloc();

  engutil::qvSetImageROI(alpha, region);
  const int sampled = engutil::ippiResize(alpha, selectionHeader.get(), 1);
  engutil::qvResetImageROI(alpha);
  // A refused resize left the selection plane unset: nothing is filled.
  if (sampled != 0) return;
  ippiThreshold_GTVal_8u_C1IR(selection, J, working, 0, 255);
  int64_t selected = 0;
  for (int64_t i = 0; i < planeBytes; ++i) selected += selection[i] == 255;
  if (float(selected) / float(planeBytes) < kMinimumSelectedShare) return;

  const unsigned char* scaleFirst =
      m_pScaleImage->imageData + ptrdiff_t(ys0) * m_pScaleImage->rowStride + ptrdiff_t(xs0) * 3;
  ippiCopy_8u_C3R(scaleFirst, m_pScaleImage->rowStride, colour, 3 * J, working);
  std::memcpy(backup, colour, size_t(3 * planeBytes));

  // Soft alpha near a hole: the 1 ... 254 pixels of the region, downscaled
  // and grown by one working pixel.
  unsigned char* alphaFirst = alpha->imageData + ptrdiff_t(region.y) * alpha->rowStride + region.x;
  for (int y = 0; y < region.height; ++y) {
    const unsigned char* a = alphaFirst + ptrdiff_t(y) * alpha->rowStride;
    unsigned char* b = block + ptrdiff_t(y) * region.width;
    for (int x = 0; x < region.width; ++x) b[x] = (a[x] != 0 && a[x] != 255) ? 255 : 0;
  }
  // A refused resize left the work plane unset: nothing is filled. A
  // dilation refused for its memory leaves the soft plane undilated rather
  // than unset.
  if (engutil::ippiResize(blockHeader.get(), workHeader.get(), 2) != 0) return;
  if (engutil::ippiSafeDilate(work, J, soft, J, working, 3) != 0) std::memcpy(soft, work, size_t(planeBytes));

  for (int y = 0; y < L; ++y)
    for (int x = 0; x < J; ++x) {
      if (selection[ptrdiff_t(y) * J + x] != 0) continue;
      const IppiPoint seed{x, y};
      IppiConnectedComp hole{};
      if (ippiFloodFill_4Con_8u_C1IR(selection, J, working, seed, 1, &hole, fillScratch) != ippStsNoErr)
        throw LocalBufferBadAlloc();
      const IppiRect& b = hole.rect;
      const bool candidate = hole.area / double(planeBytes) < kMaximumHoleShare &&
                             !IsHaveStrokeLabel(2, QvRect{xs0, ys0, J, L}, selection, J, b, 1) &&
                             !IsOverlapWithMask(soft, J, selection, J, b, 1);
      if (candidate) {
        // The plain colour at the box's centre, spread with a tolerance of
        // 3 a channel, must reach nearly all of the hole and more than
        // twice its size.
        const IppiPoint c{b.x + b.width / 2, b.y + b.height / 2};
        unsigned char seedColour[3];
        std::memcpy(seedColour, colour + ptrdiff_t(c.y) * 3 * J + ptrdiff_t(c.x) * 3, 3);
        const Ipp8u tolerance[3] = {kColourTolerance, kColourTolerance, kColourTolerance};
        IppiConnectedComp plain{};
        if (ippiFloodFill_Grad4Con_8u_C3IR(colour, 3 * J, working, c, seedColour, tolerance, tolerance, &plain,
                                           fillScratch) != ippStsNoErr)
          throw LocalBufferBadAlloc();
        const float cover = plain.area > 2.0 * hole.area
                                ? ComputeFillCoverRatio(selection, J, colour, 3 * J, hole, 1, seedColour)
                                : 0.0f;
        if (cover > kMinimumCover) {
          // The hole grown by one working pixel, upsampled over the region.
          ippiCompareC_8u_C1R(selection, J, 1, block, J, working, ippCmpEq);
          if (engutil::ippiSafeDilate(block, J, work, J, working, 3) != 0) std::memcpy(work, block, size_t(planeBytes));
          if (engutil::ippiResize(workHeader.get(), blockHeader.get(), 2) == 0)
            ippiSet_8u_C1MR(255, alphaFirst, alpha->rowStride, IppiSize{region.width, region.height}, block,
                            region.width);
        }
        const IppiRect& g = plain.rect;
        ippiCopy_8u_C3R(backup + ptrdiff_t(g.y) * 3 * J + ptrdiff_t(g.x) * 3, 3 * J,
                        colour + ptrdiff_t(g.y) * 3 * J + ptrdiff_t(g.x) * 3, 3 * J, IppiSize{g.width, g.height});
      }
      IppiConnectedComp visited{};
      if (ippiFloodFill_4Con_8u_C1IR(selection, J, working, seed, 255, &visited, fillScratch) != ippStsNoErr)
        throw LocalBufferBadAlloc();
    }
}

}  // namespace kelto
