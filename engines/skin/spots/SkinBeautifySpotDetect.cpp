// The automatic spot removal: a grey image of the facial region at the
// facial mask's detection scale, a centre-surround response for four spot
// sizes (a dark box against a brighter, calm ring, confirmed by the ring
// points around it), weighted by the facial weight map; the responding
// regions tested for size, shape and strength, scored by how visible and
// how large they are, and the best 100 mapped back to the photo and
// filled by the spot fill's tasks.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "skin/engine/SkinBeautify.h"

namespace skin {
inline namespace VX_SKIN_NS {

namespace {

// Weight of a response by how many of the eight ring points are brighter
// than the pixel: fewer than four is no spot.
constexpr float kCircularPatternTable[9] = {0, 0, 0, 0, 0.1f, 0.3f, 0.6f, 1.0f, 1.2f};
// Each entry is used as the side of the inner box, with a concentric outer box three times as
// wide. The sides are odd so that both boxes centre on a pixel: 3 gives an inner reach of 1 and an
// outer reach of 4, and 15 gives 7 and 22.
constexpr int kSpotRadii[4] = {3, 5, 9, 15};
// The cap also keeps the final label values apart from the working ones: region k is labelled 255
// - 2k, so the last one, k = 99, gets 57, still above the values 1, 2 and 3 used while labelling.
constexpr size_t kMaxSpots = 100;

// For buffers that must go back through free; the default deleter of unique_ptr would call delete
// on them.
struct AlignedFree {
  void operator()(void* p) const { std::free(p); }
};

// Returns null when the image cannot be made; otherwise the caller owns it. Whole strides are
// cleared, row padding included.
QvImage* ZeroedGrey(QvSize size) {
  QvImage* image = engutil::qvCreateImage(size, 8, 1);
  if (image != nullptr) std::memset(image->imageData, 0, size_t(image->rowStride) * size_t(size.height));
  return image;
}

// The response of one radius into `out` (cleared first).
void ComputeRadiusResponse(const SB_TParam_ComputeSpotResponseImages& p, int r, QvImage* out) {
  // The pixel loop skips pixels and leaves a border of R untouched, so their zero comes from here.
  // It also makes a radius repeatable after a half-finished run.
  std::memset(out->imageData, 0, size_t(out->rowStride) * size_t(out->height));
  const int w = p.width, h = p.height;
  // The ring points sit midway between the edges of the inner and outer boxes: r = 9 gives half =
  // 4, R = 13 and d = 8. Since d stays below R for the four sizes, the points of a visited pixel
  // lie inside the image.
  const int half = r / 2, R = 3 * r / 2, d = (half + R) / 2;
  if (r <= 0 || R >= h - R || R >= w - R) return;
  int offsets[8];
  SkinBeautify::ComputeCircularOffset(offsets, d, p.greyStride, 1);
  // The integral planes have one more column and row than the image, and this step counts
  // elements, not bytes.
  const int64_t is = int64_t(w) + 1;
  auto box = [&](const auto* t, int x, int y, int side) {
    return double(t[(y + side) * is + x + side]) - double(t[y * is + x + side]) - double(t[(y + side) * is + x]) +
           double(t[y * is + x]);
  };
  // The outer box covers 9 r^2 pixels, and taking away the inner r^2 leaves 8 r^2 for the ring: 9
  // and 72 pixels for r = 3.
  const double inner = double(r) * r, ring = 8.0 * inner;
  for (int y = R; y < h - R; ++y) {
    const uint8_t* skin = p.skinMask + int64_t(p.skinMaskStride) * y;
    const uint8_t* grey = p.grey + int64_t(p.greyStride) * y;
    uint8_t* dst = out->imageData + int64_t(out->rowStride) * y;
    for (int x = R; x < w - R; ++x) {
      // Only the centre pixel has to be full skin; the two boxes may still cover pixels outside
      // the mask.
      if (skin[x] != 255) continue;
      const double I = box(p.integral, x - half, y - half, r), Q = box(p.squaredIntegral, x - half, y - half, r);
      const double O = box(p.integral, x - R, y - R, 3 * r), P = box(p.squaredIntegral, x - R, y - R, 3 * r);
      // Mean of the ring alone, from the outer sum less the inner one. Below, c is how much darker
      // the inner box is, cut at 0 so that bright spots give nothing, and s is the ring's standard
      // deviation, its variance cut at 0 because rounding could make it slightly negative before
      // the root.
      const double m = (O - I) / ring;
      const double c = std::max(m - I / inner, 0.0);
      const double s = std::sqrt(std::max((P - Q) / ring - m * m, 0.0));
      // The added 3 keeps the quotient finite on a perfectly flat ring, where c must then exceed
      // 2.4 to pass the 0.8 test. With c = 20 and s = 5, q is 2.5 and v becomes 170; eight
      // brighter ring points raise it to 204, six lower it to 102.
      const double q = c / (3.0 + s);
      if (q <= 0.8) continue;
      double v = (q - 0.8) * 100.0;
      // Weak contrast fades in proportion: c = 6 halves the value, and at 12 the factor reaches 1,
      // so there is no jump.
      if (c < 12.0) v = v * c / 12.0;
      // A restless ring suggests texture rather than a spot. The factor falls in a straight line
      // from 1 at s = 15 to 0 at s = 30, so both limits join without a step.
      if (s > 30.0)
        v = 0.0;
      else if (s > 15.0)
        v = v * (30.0 - s) / 15.0;
      // Only strictly brighter points count, so an equal grey adds nothing. The count runs from 0
      // to 8 and indexes the nine table entries directly.
      int brighter = 0;
      for (int k = 0; k < 8; ++k) brighter += grey[x + offsets[k]] > grey[x];
      v *= kCircularPatternTable[brighter];
      dst[x] = uint8_t(std::clamp(std::nearbyint(v), 0.0, 255.0));
    }
  }
}

// Margin added on each side of a found region before it is filled: a side of 10 gives 3, and even
// a side below 4 gives 1.
int EnlargeBy(int side) { return side / 4 + 1; }

}  // namespace

// Fills eight offsets, clockwise from straight up, for points on a circle of radius d, where w is
// the row stride and p the pixel step. The diagonal points use d / sqrt(2) rounded: d = 4 gives 3,
// d = 2 gives 1. The offsets hold only for an image with this same stride. The return value is the
// offset straight down, which is also the farthest row reached.
int SkinBeautify::ComputeCircularOffset(int* offsets, int d, int w, int p) {
  const int g = int(std::nearbyint(float(d) * 0.70710677f));
  const int table[8] = {-d * w, -g * (w - p), d * p, g * (w + p), d * w, g * (w - p), -d * p, -g * (w + p)};
  std::memcpy(offsets, table, sizeof table);
  return d * w;
}

// Takes radii from the shared queue until it is empty, so a worker that finishes a small radius
// early simply picks up the next one. Each task has its own response image, while the grey, mask
// and integral planes are only read.
void SkinBeautify::Proc_ComputeSpotResponseImages(SB_TParam_ComputeSpotResponseImages* p) {
  for (;;) {
    SpotResponseTask task;
    {
      // The lock covers just the queue. It is released before the response is computed, otherwise
      // the workers would run one after another.
      engutil::PAutoLock lock(m_queue_lock);
      if (p->taskQueue->empty()) return;
      task = p->taskQueue->front();
      p->taskQueue->pop_front();
    }
    if (task.response != nullptr && task.response->imageData != nullptr)
      ComputeRadiusResponse(*p, task.radius, task.response);
  }
}

// Computes one response image per radius, on the workers when more than one can be used and on the
// calling thread otherwise. The queue and the records are locals of this call that the workers
// reach through pointers, so they must outlive the run.
void SkinBeautify::MultiThreadComputeSpotResponseImages(const uint8_t* grey, int greyStride, const uint8_t* skinMask,
                                                        int skinMaskStride, QvSize size, const float* integral,
                                                        const double* squaredIntegral, const int* radii,
                                                        int radiusCount, QvImage** responses) {
  std::deque<SpotResponseTask> queue;
  // Clears before filling, because a failed run can leave tasks behind; the second pass then gets
  // each radius exactly once.
  auto fill = [&] {
    queue.clear();
    for (int i = 0; i < radiusCount; ++i) queue.push_back(SpotResponseTask{radii[i], responses[i]});
  };
  fill();
  const SB_TParam_ComputeSpotResponseImages whole{&queue,      grey,        greyStride, skinMask,       skinMaskStride,
                                                  size.width, size.height, integral,   squaredIntegral};
  // More workers than radii would only find an empty queue.
  const int n = std::min(m_thread_count, radiusCount);
  if (n <= 1) {
    SB_TParam_ComputeSpotResponseImages alone = whole;
    Proc_ComputeSpotResponseImages(&alone);
    return;
  }
  // Sized in full before the addresses are handed out; growing the vector afterwards would leave
  // the task pointers dangling.
  std::vector<SB_TParam_ComputeSpotResponseImages> records(size_t(n), whole);
  for (int i = 0; i < n; ++i) {
    m_worker_tasks[i].task = kTaskComputeSpotResponseImages;
    m_worker_tasks[i].param = &records[size_t(i)];
  }
  // A worker that failed may have left its radius half done: all again here.
  if (!DoMultiThreadProcess(n)) {
    fill();
    SB_TParam_ComputeSpotResponseImages rest = whole;
    Proc_ComputeSpotResponseImages(&rest);
  }
}

// Builds one pair of integral images that serves all radii, computes a response image for each
// radius, and merges them pixel by pixel into out. The rows of out are written only in that last
// loop, so a false return leaves them as they were.
bool SkinBeautify::ComputeSpotResponse(const uint8_t* grey, int greyStride, const uint8_t* skinMask,
                                       int skinMaskStride, uint8_t* out, int outStride, QvSize size,
                                       const int* radii, int radiusCount) {
  if (grey == nullptr || skinMask == nullptr || out == nullptr || radii == nullptr || radiusCount <= 0 ||
      size.width <= 0 || size.height <= 0)
    return false;
  // One extra row and column of zeros lets a box touching the top or left edge be summed by the
  // same four reads.
  const size_t iw = size_t(size.width) + 1, ih = size_t(size.height) + 1;
  std::unique_ptr<float, AlignedFree> integral(
      static_cast<float*>(engutil::AllocAlignedOrReport(iw * ih * sizeof(float), 64)));
  std::unique_ptr<double, AlignedFree> squared(
      static_cast<double*>(engutil::AllocAlignedOrReport(iw * ih * sizeof(double), 64)));
  if (!integral || !squared) return false;
  if (ippiSqrIntegral_8u32f64f_C1R(grey, greyStride, integral.get(), int(iw * sizeof(float)), squared.get(),
                                   int(iw * sizeof(double)), IppiSize{size.width, size.height}, 0.0f, 0.0) != 0)
    return false;
  // The first vector owns the images and the second lends their raw pointers to the tasks; growth
  // of the first moves the owners, not the images.
  std::vector<engutil::QvImagePtr> owned;
  std::vector<QvImage*> responses;
  for (int i = 0; i < radiusCount; ++i) {
    owned.emplace_back(engutil::qvCreateImage(size, 8, 1));
    if (!owned.back()) return false;
    responses.push_back(owned.back().get());
  }
  MultiThreadComputeSpotResponseImages(grey, greyStride, skinMask, skinMaskStride, size, integral.get(),
                                       squared.get(), radii, radiusCount, responses.data());
  for (int y = 0; y < size.height; ++y) {
    uint8_t* dst = out + int64_t(outStride) * y;
    for (int x = 0; x < size.width; ++x) {
      int most = 0, total = 0;
      for (const QvImage* r : responses) {
        const int v = r->imageData[int64_t(r->rowStride) * y + x];
        most = std::max(most, v), total += v;
      }
      // The strongest radius counts in full, plus half the mean of the others, so a spot seen at
      // several sizes gains. Responses 200, 80, 40 and 0 give 200 + (120 / 3) / 2 = 220. A single
      // radius takes its own value, which also avoids a division by zero.
      dst[x] = uint8_t(radiusCount == 1 ? most : std::min(255, most + ((total - most) / (radiusCount - 1)) / 2));
    }
  }
  return true;
}

// Scales the response in place by weight / 127.5: weight 0 removes it, 64 turns 100 into 50, and
// 255 doubles it up to the cap of 255. Both planes must cover size; SpotRemovalAuto refuses maps
// of differing sizes beforehand.
void SkinBeautify::AdjustResponseByWeight(uint8_t* response, int responseStride, const uint8_t* weight,
                                          int weightStride, QvSize size) {
  if (response == nullptr || weight == nullptr) return;
  for (int y = 0; y < size.height; ++y) {
    uint8_t* r = response + int64_t(responseStride) * y;
    const uint8_t* wt = weight + int64_t(weightStride) * y;
    for (int x = 0; x < size.width; ++x) {
      const float factor = float(wt[x]) * 2.0f * (1.0f / 255.0f);
      r[x] = uint8_t(std::min(255.0f, std::nearbyint(factor * float(r[x]))));
    }
  }
}

// Tests the four corner pixels of rect against each barrier. The corners are inclusive, hence the
// - 1, while a barrier's right and bottom ends are exclusive. The sums are made in 64 bits so that
// they cannot overflow.
bool SkinBeautify::IsIntersectWithBarrier(const QvRect& rect, const std::vector<QvRect>& barriers) {
  const int64_t xs[2] = {rect.x, int64_t(rect.x) + rect.width - 1};
  const int64_t ys[2] = {rect.y, int64_t(rect.y) + rect.height - 1};
  for (const QvRect& b : barriers)
    for (int64_t py : ys)
      for (int64_t px : xs)
        if (b.x <= px && px < int64_t(b.x) + b.width && b.y <= py && py < int64_t(b.y) + b.height) return true;
  return false;
}

// Measures how uneven a region's outline is: the standard deviation of the outline's distances
// from its centre, divided by their mean. A circle comes near 0 and stretched or ragged shapes
// score higher. The label pointer must address the first pixel of the region's rectangle. Sides
// below 5 return 0, which passes the limit in ProcessSpotRegion.
float SkinBeautify::ComputeEllipseRatio(const uint8_t* label, int labelStride, int w, int h, uint8_t value) {
  if (label == nullptr || w < 5 || h < 5) return 0.0f;
  // Two empty pixels on each side: the dilation grows the region by one, and a clear pixel must
  // still remain around it.
  const int mw = w + 4, mh = h + 4;
  const size_t bytes = size_t(mw) * size_t(mh);
  std::vector<uint8_t> map(bytes, 0), dilated(bytes), closed(bytes), inner(bytes);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (label[int64_t(labelStride) * y + x] == value) map[size_t(y + 2) * size_t(mw) + size_t(x + 2)] = 255;
  const IppiSize roi{mw, mh};
  // Eroding with a cross removes just the pixels that have an empty neighbour above, below, left
  // or right, which gives a thin outline. The dilation and erosion before it close small gaps
  // first.
  static constexpr uint8_t kCross[9] = {0, 1, 0, 1, 1, 1, 0, 1, 0};
  if (engutil::ippiSafeDilate(map.data(), mw, dilated.data(), mw, roi, 3) != 0 ||
      engutil::ippiSafeErode(dilated.data(), mw, closed.data(), mw, roi, 3) != 0 ||
      engutil::ippiSafeErode(closed.data(), mw, inner.data(), mw, roi, kCross, IppiSize{3, 3}, IppiPoint{1, 1}) != 0)
    return 0.0f;
  std::vector<std::pair<int, int>> outline;
  double cx = 0, cy = 0;
  for (int y = 2; y < h + 2; ++y)
    for (int x = 2; x < w + 2; ++x) {
      const size_t i = size_t(y) * size_t(mw) + size_t(x);
      // The two maps differ only where the erosion took a pixel away, that is on the outline.
      if ((inner[i] ^ closed[i]) == 0) continue;
      outline.emplace_back(x, y);
      cx += x, cy += y;
    }
  if (outline.empty()) return 0.0f;
  const double n = double(outline.size());
  cx /= n, cy /= n;
  double sum = 0, squares = 0;
  for (const auto& [x, y] : outline) {
    const double d = std::hypot(x - cx, y - cy);
    sum += d, squares += d * d;
  }
  const double mean = sum / n;
  if (mean <= 0) return 0.0f;
  // Distances split evenly between 4 and 6 have mean 5 and deviation 1, giving 0.2. Dividing by
  // the mean makes the figure independent of the region's size.
  return float(std::sqrt(std::max(squares / n - mean * mean, 0.0)) / mean);
}

// Applies the cheap tests on area and rectangle first, then the outline, then the response. The
// region's pixels must carry value at this time. The three outputs are set once the peak test
// passes, even if the final test then rejects the region, so they count only when the result is
// true.
bool SkinBeautify::ProcessSpotRegion(const uint8_t* label, int labelStride, const uint8_t* response,
                                     int responseStride, uint8_t value, const SBConnectedComponent& component,
                                     QvPoint& peakPoint, uint8_t& peakValue, int& responseSum) {
  const QvRect& r = component.rect;
  const int a = component.area;
  if (a < 4 || r.width <= 0 || r.height <= 0) return false;
  const int longSide = std::max(r.width, r.height), shortSide = std::min(r.width, r.height);
  if (float(longSide) / float(shortSide) > 2.0f) return false;
  // Share of the rectangle that the region covers; a full disc covers about 0.79, so a low share
  // means a thin, bent or broken shape.
  const float fill = float(a) / (float(r.width) * float(r.height));
  if (fill < 0.49f) return false;
  // Below 9 pixels an outline is too coarse to judge. From 9 up, the earlier 2 : 1 test guarantees
  // a short side of at least 5, which ComputeEllipseRatio needs.
  if (longSide >= 9) {
    const float e = ComputeEllipseRatio(label + int64_t(labelStride) * r.y + r.x, labelStride, r.width, r.height, value);
    // Smaller regions are allowed a rougher outline: a long side of 9 gives 0.30, 13 gives 0.265,
    // and 17 or more gives 0.23.
    const float limit = longSide >= 17 ? 0.23f : 0.23f + float(17 - longSide) * 0.00875f;
    if (!(e < limit)) return false;
  }
  // Starting at -1 lets the first pixel of the region become the peak even with a response of 0.
  // Ties keep the first pixel in scan order.
  int peak = -1, sum = 0;
  QvPoint at{r.x, r.y};
  for (int y = r.y; y < r.y + r.height; ++y) {
    const uint8_t* l = label + int64_t(labelStride) * y;
    const uint8_t* v = response + int64_t(responseStride) * y;
    for (int x = r.x; x < r.x + r.width; ++x) {
      if (l[x] != value) continue;
      sum += v[x];
      if (v[x] > peak) peak = v[x], at = QvPoint{x, y};
    }
  }
  if (peak < 40) return false;
  peakPoint = at, peakValue = uint8_t(peak), responseSum = sum;
  // A sparsely filled region needs a strong peak: 13 pixels in a 5 x 5 rectangle fill 0.52 and
  // need 145, while 14 fill 0.56 and pass with 40.
  return fill >= 0.55f || peak >= 145;
}

// Returns how much brighter the surroundings are than the region, counting only surrounding pixels
// above the region's mean. A region of mean 90 among such pixels averaging 120 gives 30; with none
// brighter it gives 0. The caller must have set the rectangle and area of c, and the area must be
// the number of pixels labelled value.
float SkinBeautify::ComputeRegionVisibility(const uint8_t* grey, int greyStride, const uint8_t* label,
                                            int labelStride, QvSize size, const CandidateSpotRegion& c,
                                            uint8_t value) {
  if (c.area <= 0) return 0.0f;
  const QvRect& r = c.rect;
  int64_t inside = 0;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x)
      if (label[int64_t(labelStride) * y + x] == value) inside += grey[int64_t(greyStride) * y + x];
  const float mean = float(inside) / float(c.area);
  // The surround reaches a quarter of each side outward but at least one pixel, as a smaller
  // region would otherwise have none.
  const int mx = std::max(r.width / 4, 1), my = std::max(r.height / 4, 1);
  const QvRect e = engutil::qvEnlargeROI(r, size, mx, my, mx, my, false);
  // Halves to even: a mean of 2.5 counts the surround from 3 up.
  const int floor = int(std::nearbyint(mean));
  int64_t sum = 0, count = 0;
  for (int y = e.y; y < e.y + e.height; ++y)
    for (int x = e.x; x < e.x + e.width; ++x) {
      const int g = grey[int64_t(greyStride) * y + x];
      if (label[int64_t(labelStride) * y + x] == value || g <= floor) continue;
      sum += g, ++count;
    }
  return count == 0 ? 0.0f : std::max(float(sum) / float(count) - mean, 0.0f);
}

// Scores candidates relative to each other, so the highest visibility must be known before the
// first score is made. The labels are only read: the dump images below work on a copy.
void SkinBeautify::ComputeSpotScore(std::vector<CandidateSpotRegion>& candidates, const uint8_t* label,
                                    int labelStride, uint8_t value, QvSize size, SBFloodFillTool& tool) {
  // The floor of 10 keeps a set of barely visible regions from being scaled up to full visibility.
  float maxVisibility = 10.0f;
  for (const CandidateSpotRegion& c : candidates) maxVisibility = std::max(maxVisibility, c.visibility);
  std::vector<float> visibilityTerms, areaTerms;
  for (CandidateSpotRegion& c : candidates) {
    // The fourth root lifts small areas, and 200 pixels or more count as 1. With visibility 10
    // against a maximum of 40 and an area of 200, the score is 0.7 * 0.5 + 0.3 = 0.65, or 0.39
    // after the barrier factor.
    const float areaTerm = std::sqrt(std::sqrt(std::clamp(float(c.area) / 200.0f, 0.0f, 1.0f)));
    const float visibilityTerm = std::sqrt(std::clamp(c.visibility / maxVisibility, 0.0f, 1.0f));
    c.score = 0.7f * visibilityTerm + 0.3f * areaTerm;
    // Being near a barrier only lowers the rank; touching the barrier itself has already excluded
    // a region in DetermineSpotRegions.
    if (IsIntersectWithBarrier(c.rect, m_facial_mask.enlargedBarriers)) c.score *= 0.6f;
    visibilityTerms.push_back(visibilityTerm), areaTerms.push_back(areaTerm);
  }
  if (!m_dump_auto_spot_info) return;
  // Each candidate's pixels, found by a fill from its peak in a private
  // copy of the labels, painted with its three terms.
  engutil::QvImagePtr copy(ZeroedGrey(size));
  engutil::QvImagePtr images[3] = {engutil::QvImagePtr(ZeroedGrey(size)), engutil::QvImagePtr(ZeroedGrey(size)),
                                   engutil::QvImagePtr(ZeroedGrey(size))};
  // Scores are complete by now, so a missing image costs only the dump.
  if (!copy || !images[0] || !images[1] || !images[2]) return;
  for (int y = 0; y < size.height; ++y)
    std::memcpy(copy->imageData + int64_t(copy->rowStride) * y, label + int64_t(labelStride) * y, size_t(size.width));
  for (size_t i = 0; i < candidates.size(); ++i) {
    const CandidateSpotRegion& c = candidates[i];
    SBConnectedComponent component;
    if (copy->imageData[int64_t(copy->rowStride) * c.peakPoint.y + c.peakPoint.x] != value ||
        !tool.FloodFill_4Connect(copy->imageData, copy->rowStride, c.peakPoint, 3, component))
      continue;
    const float terms[3] = {visibilityTerms[i], areaTerms[i], c.score};
    for (int y = c.rect.y; y < c.rect.y + c.rect.height; ++y)
      for (int x = c.rect.x; x < c.rect.x + c.rect.width; ++x) {
        if (copy->imageData[int64_t(copy->rowStride) * y + x] != 3) continue;
        for (int k = 0; k < 3; ++k)
          images[k]->imageData[int64_t(images[k]->rowStride) * y + x] =
              uint8_t(std::clamp(std::nearbyint(terms[k] * 255.0f), 0.0f, 255.0f));
      }
  }
  const char* folder = m_dump_folder.c_str();
  const char* suffix = m_dump_suffix.c_str();
  engutil::qvSaveImage(images[0].get(), "%s/autospot_dump5_1_visibility%s.%s", folder, suffix, "png");
  engutil::qvSaveImage(images[1].get(), "%s/autospot_dump5_2_area%s.%s", folder, suffix, "png");
  engutil::qvSaveImage(images[2].get(), "%s/autospot_dump5_3_score%s.%s", folder, suffix, "png");
}

// Finds the regions by flood fills in the label image, whose values tell the state: 255 not yet
// visited, 1 being tested, 2 kept, 0 dropped. At the end the chosen regions carry their own values
// and all else is 0. True with an empty list means no spot was found; false means the search could
// not be done.
bool SkinBeautify::DetermineSpotRegions(const uint8_t* grey, int greyStride, const uint8_t* response,
                                        int responseStride, QvSize size, QvImage* label,
                                        std::vector<SpotRegion>& spots) {
  spots.clear();
  if (label == nullptr || label->width != size.width || label->height != size.height) return false;
  uint8_t* l = label->imageData;
  const int ls = label->rowStride;
  const IppiSize roi{size.width, size.height};
  for (int y = 0; y < size.height; ++y)
    std::memcpy(l + int64_t(ls) * y, response + int64_t(responseStride) * y, size_t(size.width));
  // Every non-zero response becomes 255, so a region is any connected patch of response, however
  // weak; strength is judged later by its peak.
  ippiThreshold_GTVal_8u_C1IR(l, ls, roi, 0, 255);
  const char* folder = m_dump_folder.c_str();
  const char* suffix = m_dump_suffix.c_str();
  if (m_dump_auto_spot_info) engutil::qvSaveImage(label, "%s/autospot_dump3_mask_all%s.%s", folder, suffix, "png");

  SBFloodFillTool tool;
  if (!tool.Initialize(size.width, size.height)) return false;
  std::vector<CandidateSpotRegion> candidates;
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      if (l[int64_t(ls) * y + x] != 255) continue;
      SBConnectedComponent component, again;
      const QvPoint seed{x, y};
      // The value 1 marks this region alone while it is measured, since the tests and the
      // visibility pick out its pixels by comparing with 1.
      if (!tool.FloodFill_4Connect(l, ls, seed, 1, component)) return false;
      CandidateSpotRegion c;
      // The order matters: regions touching a barrier skip the costlier tests, and the peak fields
      // of c are filled in here for use in the later fills.
      bool keep = !IsIntersectWithBarrier(component.rect, m_facial_mask.barriers) &&
                  ProcessSpotRegion(l, ls, response, responseStride, 1, component, c.peakPoint, c.peakValue,
                                    c.responseSum);
      if (keep) {
        // Set before the visibility is computed, which reads both from c.
        c.rect = component.rect, c.area = component.area;
        c.visibility = ComputeRegionVisibility(grey, greyStride, l, ls, size, c, 1);
        candidates.push_back(c);
      }
      // Discarded regions become 0, kept ones 2: neither is seen again.
      tool.FloodFill_4Connect(l, ls, seed, keep ? 2 : 0, again);
    }
  if (m_dump_auto_spot_info) {
    engutil::QvImagePtr shown(ZeroedGrey(size));
    if (shown) {
      for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
          shown->imageData[int64_t(shown->rowStride) * y + x] = l[int64_t(ls) * y + x] > 0 ? 255 : 0;
      engutil::qvSaveImage(shown.get(), "%s/autospot_dump4_mask_filtered%s.%s", folder, suffix, "png");
    }
  }
  ComputeSpotScore(candidates, l, ls, 2, size, tool);
  std::sort(candidates.begin(), candidates.end(), SpotCompareScore);
  const size_t kept = std::min(candidates.size(), kMaxSpots);
  for (size_t k = 0; k < kept; ++k) {
    const CandidateSpotRegion& c = candidates[k];
    // The values run 255, 253, 251 and so on: each region gets its own, and being odd none equals
    // the 2 that still marks the waiting candidates.
    const uint8_t value = uint8_t(255 - 2 * k);
    SBConnectedComponent component;
    tool.FloodFill_4Connect(l, ls, c.peakPoint, value, component);
    spots.push_back(SpotRegion{c.peakValue, c.peakPoint, c.rect, value});
  }
  tool.UnInitialize();
  // Clears the candidates beyond the limit, which still carry 2; the lowest chosen value, 57, is
  // untouched.
  ippiThreshold_LTVal_8u_C1IR(l, ls, roi, 3, 0);
  if (m_dump_auto_spot_info) engutil::qvSaveImage(label, "%s/autospot_dump6_mask_result%s.%s", folder, suffix, "png");
  return true;
}

// Turns each region into a fill task in photo coordinates, runs the tasks, and lays the patches
// over a copy of the source in the working destination. The result changed is the rectangle around
// all patches. False means that no region lies in the photo or an image could not be made, and the
// working destination is then unchanged.
bool SkinBeautify::AutoFillSpotRegions(QvSize size, const std::vector<SpotRegion>& spots, QvRect& changed) {
  const QvSize photo{m_src_image->width, m_src_image->height};
  // The working margin grows with the face: a width of 300 gives 10, while below 60 it stays at 2
  // and from 450 at 15.
  const int margin = std::clamp(m_active_face_rect.width / 30, 2, 15);
  const FacialRegionMask& f = m_facial_mask;
  std::vector<AutoFillSpotTask> tasks;
  std::vector<engutil::QvImagePtr> owned;
  for (const SpotRegion& s : spots) {
    const int mx = EnlargeBy(s.rect.width), my = EnlargeBy(s.rect.height);
    const QvRect e = engutil::qvEnlargeROI(s.rect, size, mx, my, mx, my, false);
    // Back from detection scale to the photo: divide by the scale, then add the region's origin.
    // With a scale of 0.5 and an origin of 100, a left edge of 40 becomes 180.
    const int x0 = int(float(e.x) / f.scaleX) + f.x, y0 = int(float(e.y) / f.scaleY) + f.y;
    const int x1 = int(float(e.x + e.width) / f.scaleX) + f.x, y1 = int(float(e.y + e.height) / f.scaleY) + f.y;
    // Kept inside the photo: the patch is copied there unchecked.
    const int cx0 = std::max(x0, 0), cy0 = std::max(y0, 0);
    const int cx1 = std::min(x1, photo.width), cy1 = std::min(y1, photo.height);
    if (cx1 <= cx0 || cy1 <= cy0) continue;
    AutoFillSpotTask t{};
    t.spotRect = QvRect{cx0, cy0, cx1 - cx0, cy1 - cy0};
    t.workRect = engutil::qvEnlargeROI(t.spotRect, photo, margin, margin, margin, margin, false);
    // The tasks hold raw pointers, so the owning vector has to live until the patches have been
    // copied out.
    owned.emplace_back(engutil::qvCreateImage({t.workRect.width, t.workRect.height}, 8, 1));
    t.mask = owned.back().get();
    owned.emplace_back(engutil::qvCreateImage({t.spotRect.width, t.spotRect.height}, 8, 4));
    t.patch = owned.back().get();
    if (t.mask == nullptr || t.patch == nullptr) return false;
    tasks.push_back(t);
  }
  if (tasks.empty()) return false;
  MultiThreadAutoFillSpot(tasks.data(), int(tasks.size()), margin);
  int64_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  for (const AutoFillSpotTask& t : tasks) {
    left = std::min<int64_t>(left, t.spotRect.x), top = std::min<int64_t>(top, t.spotRect.y);
    right = std::max<int64_t>(right, int64_t(t.spotRect.x) + t.spotRect.width);
    bottom = std::max<int64_t>(bottom, int64_t(t.spotRect.y) + t.spotRect.height);
  }
  changed = QvRect{int(left), int(top), int(std::max<int64_t>(0, right - left)), int(std::max<int64_t>(0, bottom - top))};
  // The source fills the whole rectangle first and the patches follow; the other way round it
  // would wipe them out. Where patches overlap, the later task's pixels stay.
  engutil::ippiROICopy(m_src_image, m_dst_image, changed);
  for (const AutoFillSpotTask& t : tasks)
    for (int y = 0; y < t.spotRect.height; ++y)
      std::memcpy(m_dst_image->imageData + int64_t(m_dst_image->rowStride) * (t.spotRect.y + y) + 4 * int64_t(t.spotRect.x),
                  t.patch->imageData + int64_t(t.patch->rowStride) * y, 4 * size_t(t.spotRect.width));
  return true;
}

// Runs detection on the prepared facial region and fills what it finds. S_OK reports the changed
// rectangle, S_FALSE means there was no spot and comes with an empty rectangle, and E_FAIL covers
// refused input and failed steps. The prepared maps must belong to a picture of this same size.
HRESULT SkinBeautify::SpotRemovalAuto(FY_Image source, FY_Image destination, FY_Rect& modified) {
  try {
    if (!m_beautify_ready || m_construction_failed) return E_FAIL;
    if (source.width != destination.width || source.height != destination.height) return E_FAIL;
    // The facial mask describes the picture the face was prepared from.
    if (source.width != m_prepared_size.width || source.height != m_prepared_size.height) return E_FAIL;
    // The filled pixels go back into the caller's output: without its
    // pixels, or with rows shorter than 8 bytes a pixel, they would be
    // written through null or past its rows.
    if (destination.p_data == nullptr || int64_t(destination.stride & ~1) < 8 * int64_t(destination.width))
      return E_FAIL;
    // A facial region without its maps, outside the picture or with maps of
    // two sizes would be read past its pixels.
    const FacialRegionMask& f = m_facial_mask;
    if (f.skinMask == nullptr || f.weightMap == nullptr || f.width <= 0 || f.height <= 0 || f.x < 0 || f.y < 0 ||
        int64_t(f.x) + f.width > source.width || int64_t(f.y) + f.height > source.height ||
        f.weightMap->width != f.skinMask->width || f.weightMap->height != f.skinMask->height)
      return E_FAIL;

    // The working images are members because AutoFillSpotRegions reads and writes them; those of
    // an earlier call are released before new ones are made.
    engutil::qvReleaseImage(&m_src_image);
    engutil::qvReleaseImage(&m_dst_image);
    const QvSize photo{source.width, source.height};
    m_src_image = engutil::qvCreateImage(photo, 8, 4);
    m_dst_image = engutil::qvCreateImage(photo, 8, 4);
    if (m_src_image == nullptr || m_dst_image == nullptr || !InputFYImageToQvImage(source, m_src_image) ||
        !InputFYImageToQvImage(destination, m_dst_image))
      return E_FAIL;

    const QvSize S{f.skinMask->width, f.skinMask->height};
    const char* folder = m_dump_folder.c_str();
    const char* suffix = m_dump_suffix.c_str();
    engutil::QvImagePtr grey(engutil::qvCreateImage(S, 8, 1));
    {
      // The full-scale grey is needed only to make the reduced one, so it is freed at the end of
      // this block, before the detection takes its own buffers.
      engutil::QvImagePtr full(engutil::qvCreateImage({f.width, f.height}, 8, 1));
      if (!grey || !full) return E_FAIL;
      const uint8_t* region = m_src_image->imageData + int64_t(m_src_image->rowStride) * f.y + 4 * int64_t(f.x);
      if (MultiThreadBGRToGray_8u_AC4C1R(region, m_src_image->rowStride, full->imageData, full->rowStride,
                                         IppiSize{f.width, f.height}) != 0 ||
          engutil::ippiResize(full.get(), grey.get(), 2) != 0)
        return E_FAIL;
    }
    if (m_dump_auto_spot_info) engutil::qvSaveImage(grey.get(), "%s/autospot_dump1_grey%s.%s", folder, suffix, "png");

    engutil::QvImagePtr response(ZeroedGrey(S));
    engutil::QvImagePtr label(engutil::qvCreateImage(S, 8, 1));
    if (!response || !label ||
        !ComputeSpotResponse(grey->imageData, grey->rowStride, f.skinMask->imageData, f.skinMask->rowStride,
                             response->imageData, response->rowStride, S, kSpotRadii, 4))
      return E_FAIL;
    AdjustResponseByWeight(response->imageData, response->rowStride, f.weightMap->imageData, f.weightMap->rowStride,
                           S);
    if (m_dump_auto_spot_info)
      engutil::qvSaveImage(response.get(), "%s/autospot_dump2_response%s.%s", folder, suffix, "png");
    std::vector<SpotRegion> spots;
    if (!DetermineSpotRegions(grey->imageData, grey->rowStride, response->imageData, response->rowStride, S,
                              label.get(), spots))
      return E_FAIL;
    // Set ahead of the test for no spots, so that S_FALSE does not leave the caller's old
    // rectangle in place.
    modified = FY_Rect{0, 0, 0, 0};
    if (spots.empty()) return S_FALSE;

    QvRect U{};
    if (!AutoFillSpotRegions(S, spots, U)) return E_FAIL;
    // Only the pixels the fill changed go back into the caller's output:
    // each row of it converted again as the intake did (whole rows, as
    // there) tells them; its alpha and every other pixel stay.
    std::vector<uint8_t> was(size_t(photo.width) * 4);
    // Holds one converted row of the changed rectangle, four 16-bit channels a pixel, and is
    // reused for each row.
    std::vector<uint16_t> wide(size_t(U.width) * 4);
    for (int y = U.y; y < U.y + U.height; ++y) {
      auto* out = destination.p_data + int64_t(destination.stride & ~1) * y;
      ConvertProPhotoRGBBGRA64ToSRGBBGRA32(out, was.data(), photo.width, 1, destination.stride, photo.width * 4);
      const uint8_t* now = m_dst_image->imageData + int64_t(m_dst_image->rowStride) * y + 4 * int64_t(U.x);
      const uint8_t* before = was.data() + 4 * size_t(U.x);
      ConvertSRGBBGRA32ToProPhotoRGBBGRA64(now, reinterpret_cast<unsigned char*>(wide.data()), U.width, 1, 0, 0);
      auto* pixels = reinterpret_cast<uint16_t*>(out) + 4 * int64_t(U.x);
      // Three bytes are compared and six written: blue, green and red in 8 bits decide, and the
      // three 16-bit colour channels are replaced. An unchanged pixel thus keeps its full 16-bit
      // value instead of one rounded through 8 bits.
      for (int x = 0; x < U.width; ++x)
        if (std::memcmp(now + 4 * x, before + 4 * x, 3) != 0) std::memcpy(pixels + 4 * x, &wide[size_t(x) * 4], 6);
    }
    modified = FY_Rect{U.x, U.y, U.x + U.width, U.y + U.height};
    return S_OK;
  } catch (...) {
    // Exceptions, such as a vector that cannot get its memory, end here as a failure code instead
    // of reaching the caller.
    return E_FAIL;
  }
}

}  // namespace VX_SKIN_NS
}  // namespace skin
