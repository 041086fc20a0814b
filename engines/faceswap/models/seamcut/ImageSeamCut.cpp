/*
 * Chooses, pixel by pixel, which of two equally sized images to show, by a minimum cut through a
 * graph whose arcs are cheap where the images agree. Initialize takes private copies of the pixels
 * and masks and derives the difference map; GetBestCut then turns the caller's alpha map into
 * seeds, solves the graph and writes the labels back into the same map. Because that map is both
 * input and output, the seeds must be read before the labels are written. A failed Initialize
 * leaves the object empty, and the cut then leaves the map alone and reports cost 0.
 */
#include "faceswap/models/seamcut/ImageSeamCut.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/ImagePrimitives.h"
#include "engutil/image/ImagePrimitiveCalls.h"

namespace yoska {

using engutil::ImageGraph;
using engutil::QvSize;

namespace {

constexpr float kOrthoWeight = 50.0f;
constexpr float kDiagWeight = 35.355339f;  // 50 / sqrt(2)
// A pixel difference is at most about 3 (three channels, each squared and within 0 to 1), so an
// arc reaches 6 x 50 = 300, or 212.13 diagonally. The sum over all eight neighbours is the most a
// pixel's arcs can cost together, so overriding a hard seed is never cheaper than cutting around
// that pixel.
constexpr float kHardWeight = 2048.5281f;  // 4 x 300 + 4 x 212.13203
constexpr float kSoftWeight = 16.130142f;  // kHardWeight / 127
static_assert(std::fabs(kHardWeight / 127.0f - kSoftWeight) <= kSoftWeight * 1.2e-7f,
              "the soft weight is the hard weight / 127");
// Stands in the map for pixels that a mask excludes; it enters the arcs from overlap pixels to
// such neighbours.
constexpr float kOutsideDifference = 0.1875f;
constexpr float kBoundaryDifference = 0.08f;

// Pixel offsets of the directions 0 (up-left) ... 3 (right) the arcs start in.
constexpr int kDx[4] = {-1, 0, 1, 1};
// Four directions are enough: the other four are the same pixel pairs seen from the far end, so
// each pair is visited once.
constexpr int kDy[4] = {-1, -1, -1, 0};

// The plane comes back unfilled, and null on failure; it has to be released with free, which
// FreePlane does.
float* NewPlane(size_t count) {
  void* block = nullptr;
  if (posix_memalign(&block, 32, count * sizeof(float)) != 0) return nullptr;
  return static_cast<float*>(block);
}

void FreePlane(float*& plane) {
  std::free(plane);
  plane = nullptr;
}

bool IsImage(const QvImage* image, int channels) {
  return image && image->imageData && image->depth == 8 && image->channels == channels && image->width > 0 &&
         image->height > 0;
}

// A full-size copy of the mask with its region at the origin and the rest 0.
QvImage* MaskCopy(const QvImage* mask) {
  QvImage* copy = engutil::qvCreateImage(QvSize{mask->width, mask->height}, 8, 1);
  if (!copy) return nullptr;
  std::memset(copy->imageData, 0, size_t(copy->rowStride) * size_t(copy->height));
  // The object works on these copies, so the caller may change or release the masks once
  // Initialize returns.
  engutil::ippiCopy(mask, copy);
  return copy;
}

uint8_t MaskAt(const QvImage* mask, int x, int y) { return mask->imageData[int64_t(y) * mask->rowStride + x]; }

}  // namespace

std::atomic<int> ImageSeamCut::m_dump_label{0};

ImageSeamCut::ImageSeamCut()
    : m_fOrthoWeight(kOrthoWeight), m_fDiagWeight(kDiagWeight), m_fHardWeight(kHardWeight),
      m_fSoftWeight(kSoftWeight) {}

ImageSeamCut::~ImageSeamCut() { Uninitialize(); }

// Runs from the destructor, before a new Initialize and after a failed allocation, so it has to
// cope with planes that were never made.
void ImageSeamCut::Uninitialize() {
  engutil::qvReleaseImage(&m_pSrcValid);
  engutil::qvReleaseImage(&m_pDstValid);
  for (int c = 0; c < 3; ++c) {
    FreePlane(m_pSrcPlane[c]);
    FreePlane(m_pDstPlane[c]);
  }
  FreePlane(m_pDiff);
  m_nWidth = m_nHeight = m_nPlaneStride = m_nImageStride = 0;
}

void ImageSeamCut::Initialize(const QvImage* src, const QvImage* srcValid, const QvImage* dst, const QvImage* dstValid,
                              const char* dumpDir) {
  Uninitialize();
  // The planes are filled from both images with the source's stride and the
  // masks are read at the source's size: other formats, sizes or strides
  // would be read past their rows. Such a call leaves the object empty,
  // and the cut then writes nothing.
  if (!IsImage(src, 3) || !IsImage(dst, 3) || !IsImage(srcValid, 1) || !IsImage(dstValid, 1)) return;
  if (dst->width != src->width || dst->height != src->height || dst->rowStride != src->rowStride) return;
  for (const QvImage* mask : {srcValid, dstValid})
    if (mask->width != src->width || mask->height != src->height) return;
  if (dumpDir) {
    // Reads the label without advancing it; GetBestCut does that at its end, so the dumps of one
    // Initialize and the cut that follows carry the same number.
    const int label = m_dump_label.load();
    engutil::qvSaveImage(src, "%s/dump%d_0_src_img.%s", dumpDir, label, "png");
    engutil::qvSaveImage(dst, "%s/dump%d_1_dst_img.%s", dumpDir, label, "png");
    engutil::qvSaveImage(srcValid, "%s/dump%d_2_valid_src_img.%s", dumpDir, label, "png");
    engutil::qvSaveImage(dstValid, "%s/dump%d_3_valid_dst_img.%s", dumpDir, label, "png");
  }
  m_nWidth = src->width;
  m_nHeight = src->height;
  // Counted in floats, not bytes: a plane row has as many floats as a mask row has bytes, which is
  // at least the width.
  m_nPlaneStride = srcValid->rowStride;
  m_nImageStride = src->rowStride;
  const size_t count = size_t(m_nHeight) * size_t(m_nPlaneStride);
  bool made = true;
  for (int c = 0; c < 3; ++c) {
    // The allocation stands left of && and so runs even after an earlier failure; a single
    // Uninitialize below then frees whatever was made.
    made = (m_pSrcPlane[c] = NewPlane(count)) != nullptr && made;
    made = (m_pDstPlane[c] = NewPlane(count)) != nullptr && made;
  }
  made = (m_pDiff = NewPlane(count)) != nullptr && made;
  made = (m_pSrcValid = MaskCopy(srcValid)) != nullptr && made;
  made = (m_pDstValid = MaskCopy(dstValid)) != nullptr && made;
  if (!made) {
    Uninitialize();
    return;
  }
  // Also clears the padding beyond the width, which the copy loop does not touch.
  std::fill(m_pDiff, m_pDiff + count, 0.0f);
  for (int c = 0; c < 3; ++c) {
    std::fill(m_pSrcPlane[c], m_pSrcPlane[c] + count, 0.0f);
    std::fill(m_pDstPlane[c], m_pDstPlane[c] + count, 0.0f);
  }
  for (int y = 0; y < m_nHeight; ++y) {
    const uint8_t* s = src->imageData + int64_t(y) * m_nImageStride;
    const uint8_t* d = dst->imageData + int64_t(y) * m_nImageStride;
    const int64_t row = int64_t(y) * m_nPlaneStride;
    for (int x = 0; x < m_nWidth; ++x)
      for (int c = 0; c < 3; ++c) {
        // Splits the interleaved bytes into one plane per channel and scales by 1 / 255 to the
        // range 0 to 1, on which the weights above rely.
        m_pSrcPlane[c][row + x] = float(s[3 * x + c]) * 0.003921569f;
        m_pDstPlane[c][row + x] = float(d[3 * x + c]) * 0.003921569f;
      }
  }
  // Comes last because it reads the planes and both mask copies.
  ComputeDifferenceMap();
}

bool ImageSeamCut::BothSet(int x, int y) const {
  return MaskAt(m_pSrcValid, x, y) != 0 && MaskAt(m_pDstValid, x, y) != 0;
}

// Stricter than BothSet: a pixel whose mask is 128 gets a difference and arcs, but no source or
// sink weight.
bool ImageSeamCut::BothFull(int x, int y) const {
  return MaskAt(m_pSrcValid, x, y) == 255 && MaskAt(m_pDstValid, x, y) == 255;
}

void ImageSeamCut::ComputeDifferenceMap() {
  for (int y = 0; y < m_nHeight; ++y)
    for (int x = 0; x < m_nWidth; ++x) {
      if (!BothSet(x, y)) {
        Diff(x, y) = kOutsideDifference;
        continue;
      }
      const int64_t i = int64_t(y) * m_nPlaneStride + x;
      float sum = 0.0f;
      for (int c = 0; c < 3; ++c) {
        const float delta = m_pSrcPlane[c][i] - m_pDstPlane[c][i];
        sum += delta * delta;
      }
      // The squared colour distance: 51 levels apart in each channel is 0.2 each, which gives 3 x
      // 0.04 = 0.12.
      Diff(x, y) = sum;
    }
}

void ImageSeamCut::AssignNodeWeight(ImageGraph& graph, const QvImage* alpha) {
  for (int y = 0; y < m_nHeight; ++y)
    for (int x = 0; x < m_nWidth; ++x) {
      // Pixels skipped here get no terminal weight from this class.
      if (!BothFull(x, y)) continue;
      const int a = alpha->imageData[int64_t(y) * alpha->rowStride + x];
      float source = 0.0f, sink = 0.0f;
      if (a == 255) {
        source = m_fHardWeight;
      } else if (a == 0) {
        sink = m_fHardWeight;
      } else {
        // The values 1 to 254 are a mere preference, split so that both parts add up to the soft
        // weight: 128 gives 8.065 to each side. A hard seed weighs 127 times as much.
        source = float(a) * 0.00390625f * m_fSoftWeight;
        sink = m_fSoftWeight - source;
      }
      graph.SetNodeWeight(x, y, source, sink);
    }
}

void ImageSeamCut::AssignArcWeight(ImageGraph& graph) {
  for (int y = 0; y < m_nHeight; ++y)
    for (int x = 0; x < m_nWidth; ++x) {
      if (!BothSet(x, y)) continue;
      for (int d = 0; d < 4; ++d) {
        const int nx = x + kDx[d], ny = y + kDy[d];
        // There is no test against the height because no direction leads downward.
        if (nx < 0 || ny < 0 || nx >= m_nWidth) continue;
        // The same weight goes both ways, so the cost does not depend on which side is the source.
        // Differences of 0.12 and 0.03 give 0.15 x 50 = 7.5, or about 5.3 diagonally; between
        // identical pixels the cut is free.
        const float w = (Diff(nx, ny) + Diff(x, y)) * (d == 1 || d == 3 ? m_fOrthoWeight : m_fDiagWeight);
        graph.SetArcWeight(x, y, d, w, w);
      }
    }
}

void ImageSeamCut::GetBestCutMap(QvImage* alpha, ImageGraph& graph) {
  for (int y = 0; y < m_nHeight; ++y) {
    uint8_t* row = alpha->imageData + int64_t(y) * alpha->rowStride;
    // Overwrites the seeds, so it may run only after AssignNodeWeight and a successful solve.
    // Nodes that are not valid become 0, like the other segment.
    for (int x = 0; x < m_nWidth; ++x) row[x] = graph.IsNodeValid(x, y) && graph.GetSegment(x, y) == 0 ? 255 : 0;
  }
}

// The caller owns the returned image and must release it; null means that no boundary could be
// made.
QvImage* ImageSeamCut::Boundary(const QvImage* labels) const {
  QvImage* boundary = engutil::qvCreateImage(QvSize{m_nWidth, m_nHeight}, 8, 1);
  if (!boundary) return nullptr;
  if (engutil::ippiMaskToBoundary(labels->imageData, labels->rowStride, boundary->imageData, boundary->rowStride,
                                  IppiSize{m_nWidth, m_nHeight}, 8) != 0) {
    engutil::qvReleaseImage(&boundary);
    return nullptr;
  }
  return boundary;
}

// Rises from 1 to 3 without a jump: 0.03 gives 1, 0.065 gives 2 and 0.1 gives 3.
float ImageSeamCut::BoundaryFactor(float mean) {
  if (mean > 0.1f) return 3.0f;
  if (mean > 0.03f) return (mean - 0.03f) * 2.0f / 0.07f + 1.0f;
  return 1.0f;
}

// Expects the labels that GetBestCutMap wrote and the graph they came from. The cost is the sum of
// the arcs between valid neighbours with different labels, raised by up to three times where the
// seam crosses visible differences.
void ImageSeamCut::EvaluateSeamCutCost(const QvImage* labels, const ImageGraph& graph, float& total, float& mean) {
  total = 0.0f;
  int count = 0;
  auto label = [labels](int x, int y) { return labels->imageData[int64_t(y) * labels->rowStride + x]; };
  for (int y = 0; y < m_nHeight; ++y)
    for (int x = 0; x < m_nWidth; ++x) {
      if (!graph.IsNodeValid(x, y)) continue;
      for (int d = 0; d < 4; ++d) {
        const int nx = x + kDx[d], ny = y + kDy[d];
        if (nx < 0 || ny < 0 || nx >= m_nWidth) continue;
        if (!graph.IsNodeValid(nx, ny) || label(nx, ny) == label(x, y)) continue;
        total += graph.GetArcWeight(x, y, d);
        ++count;
      }
    }
  // Stays 0 if the boundary cannot be made, which leaves the factor at 1 and the cost unscaled.
  float m = 0.0f;
  if (QvImage* boundary = Boundary(labels)) {
    int n = 0;
    float sum = 0.0f;
    for (int y = 0; y < m_nHeight; ++y)
      for (int x = 0; x < m_nWidth; ++x) {
        if (!boundary->imageData[int64_t(y) * boundary->rowStride + x]) continue;
        ++n;
        // Pixels at or below the limit add nothing but still count in n. One pixel of 0.16 among
        // 40 gives 2 / 40 = 0.05, and so a factor of about 1.57.
        if (Diff(x, y) > kBoundaryDifference) sum += Diff(x, y) / kBoundaryDifference;
      }
    engutil::qvReleaseImage(&boundary);
    m = n > 0 ? sum / float(n) : 0.0f;
  }
  total *= BoundaryFactor(m);
  // Taken after the scaling, so the mean per cut arc includes the boundary factor as well.
  mean = count > 0 ? total / float(count) : 0.0f;
}

void ImageSeamCut::DumpDifferenceMap(const QvImage* labels, const char* dumpDir) {
  QvImage* grey = engutil::qvCreateImage(QvSize{m_nWidth, m_nHeight}, 8, 1);
  QvImage* colour = engutil::qvCreateImage(QvSize{m_nWidth, m_nHeight}, 8, 3);
  QvImage* boundary = Boundary(labels);
  if (grey && colour && boundary) {
    double sum = 0.0;
    for (int y = 0; y < m_nHeight; ++y)
      for (int x = 0; x < m_nWidth; ++x) sum += Diff(x, y);
    // Scales by the mean difference: an average pixel already reaches 255, half the average gives
    // 127, and anything above is clamped.
    const double k = sum > 0.0 ? double(m_nWidth) * double(m_nHeight) / sum : 1.0;
    for (int y = 0; y < m_nHeight; ++y)
      for (int x = 0; x < m_nWidth; ++x)
        grey->imageData[int64_t(y) * grey->rowStride + x] = uint8_t(std::min(255.0, double(Diff(x, y)) * k * 255.0));
    const IppiSize size{m_nWidth, m_nHeight};
    const Ipp8u red[3] = {0, 0, 255};
    ippiDup_8u_C1C3R(grey->imageData, grey->rowStride, colour->imageData, colour->rowStride, size);
    // Paints the seam over the grey picture, since the colour is set only where the boundary mask
    // is not zero.
    ippiSet_8u_C3MR(red, colour->imageData, colour->rowStride, size, boundary->imageData, boundary->rowStride);
    engutil::qvSaveImage(colour, "%s/dump%d_6_difference_img.%s", dumpDir, m_dump_label.load(), "png");
  }
  engutil::qvReleaseImage(&grey);
  engutil::qvReleaseImage(&colour);
  engutil::qvReleaseImage(&boundary);
}

void ImageSeamCut::GetBestCut(QvImage* alpha, float* cost, const char* dumpDir) {
  // The alpha map may be larger than the images; just its upper left part of their size is read
  // and written.
  const bool fits = Ready() && IsImage(alpha, 1) && alpha->width >= m_nWidth && alpha->height >= m_nHeight;
  bool cut = false;
  if (fits) {
    const int label = m_dump_label.load();
    if (dumpDir) engutil::qvSaveImage(alpha, "%s/dump%d_4_cut_alpha_map.%s", dumpDir, label, "png");
    ImageGraph graph;
    if (graph.Initialize(m_nWidth, m_nHeight)) {
      AssignNodeWeight(graph, alpha);
      AssignArcWeight(graph);
      // A negative answer is the graph's report of a solve that ran out of
      // memory: its segments are no cut, and labels read from them would
      // hand a wrong seam back as the result.
      cut = graph.CalculateMaxFlow(engutil::MAXFLOW_MULTI_THREAD) >= 0.0f;
    }
    if (cut) {
      GetBestCutMap(alpha, graph);
      float total = 0.0f, mean = 0.0f;
      EvaluateSeamCutCost(alpha, graph, total, mean);
      if (cost) *cost = total;
      if (dumpDir) {
        engutil::qvSaveImage(alpha, "%s/dump%d_5_cut_result_map.%s", dumpDir, label, "png");
        DumpDifferenceMap(alpha, dumpDir);
      }
    }
  }
  // Without a cut the map keeps the caller's values and the cost is 0, which a seam through
  // identical pixels gives too.
  if (!cut && cost) *cost = 0.0f;
  // Advances for failed calls as well. The counter is shared by all objects and atomic, so
  // concurrent cuts do not lose a step.
  m_dump_label.fetch_add(1);
}

}  // namespace yoska
