// Whiteboard detection, board-colour estimation and compensation.
#include <algorithm>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "engutil/memory/MemoryManager.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"
#include "photo/note/NoteEnhancer.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// The row offset is formed in 64 bits, since y times stride can pass the 32-bit range on a large
// picture. Pixels are four bytes wide.
inline const uint8_t* PixelAt(const uint8_t* pixels, int32_t stride, int32_t x, int32_t y) {
  return pixels + int64_t(y) * stride + 4 * int64_t(x);
}

// Brightness as the plain sum of the three colour bytes, 0 to 765; the fourth byte takes no part.
// The histogram in GlobalEstimateWhiteboardColor is sized for this range.
inline int32_t Sum(const uint8_t* p) { return p[0] + p[1] + p[2]; }

// The rows and columns the tests look at: an eighth off every side.
struct Region {
  int32_t x0, x1, y0, y1;  // [x0, x1) x [y0, y1)
};
// The eighth is an integer division: a width of 100 gives columns 12 to 87, and a side shorter
// than 8 is kept whole.
Region TestRegion(const AutoNoteImage& picture) {
  const int32_t w = picture.nWidth, h = picture.nHeight;
  return Region{w / 8, w - w / 8, h / 8, h - h / 8};
}

void Resize8(PThreadPool* pool, const uint8_t* src, int32_t sw, int32_t sh, int32_t sstep, uint8_t* dst, int32_t dw,
             int32_t dh, int32_t dstep, ResamplerAlgorithm algorithm) {
  ResamplerSizeConvert resizer;
  resizer.SetThreadPool(pool);
  resizer.Initialize(sw, sh, sstep, dw, dh, dstep);
  resizer.Resize(src, dst, algorithm, 4);
}

// Pixels [from, width) of a row divided by their board colours; near-white
// results (all three above 234) stretched to white.
void CompensateRowPlain(const uint8_t* table, uint8_t* row, const uint8_t* board, int32_t from, int32_t width) {
  for (int32_t x = from; x < width; ++x) {
    uint8_t* p = row + 4 * x;
    const uint8_t* m = board + 4 * x;
    int32_t v[3];
    for (int32_t k = 0; k < 3; ++k) v[k] = table[p[k] * 256 + m[k]];
    if (std::min({v[0], v[1], v[2]}) > 234)
      for (int32_t k = 0; k < 3; ++k) v[k] = std::min((3 * v[k] - 235) / 2, 255);
    for (int32_t k = 0; k < 3; ++k) p[k] = uint8_t(v[k]);
  }
}

// The same, two pixels at a time: table lookups, then the stretch in 16-bit
// lanes with a saturating pack; the rest of the row by the plain loop.
void CompensateRowVector(const uint8_t* table, uint8_t* row, const uint8_t* board, int32_t width) {
  int32_t x = 0;
#ifdef __SSE2__
  const __m128i k235 = _mm_set1_epi16(235);
  for (; x + 2 <= width; x += 2) {
    uint8_t* p = row + 4 * x;
    const uint8_t* m = board + 4 * x;
    alignas(16) uint8_t q[8];
    // Lanes 3 and 7 keep a zero mask, so the fourth byte of each pixel goes through unstretched.
    alignas(16) int16_t select[8] = {};
    for (int32_t i = 0; i < 8; i += 4) {
      for (int32_t k = 0; k < 3; ++k) q[i + k] = table[p[i + k] * 256 + m[i + k]];
      q[i + 3] = p[i + 3];
      const int16_t white = std::min({q[i], q[i + 1], q[i + 2]}) > 234 ? -1 : 0;
      select[i] = select[i + 1] = select[i + 2] = white;
    }
    const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)), _mm_setzero_si128());
    // 3v - 235 is at most 530 and fits a signed 16-bit lane. It can be negative for dark values,
    // but the mask drops those lanes. The shift by one equals the plain loop's division by 2
    // because the selected lanes are positive.
    const __m128i stretched = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(v, _mm_add_epi16(v, v)), k235), 1);
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(select));
    const __m128i out = _mm_or_si128(_mm_and_si128(mask, stretched), _mm_andnot_si128(mask, v));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(out, out));
  }
#endif
  // Takes the last pixel of an odd width, or the whole row when SSE2 is not available and x is
  // still 0.
  CompensateRowPlain(table, row, board, x, width);
}

}  // namespace

float NoteEnhancer::VectorL2Distance(const float* a, const float* b, int32_t n) {
  if (a == nullptr || b == nullptr || n <= 0) return 0.f;
  float sum = 0.f;
  for (int32_t i = 0; i < n; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum);
}

// Compares the mean colour under a plain weight with the mean under its fourth power, for
// brightness, darkness and saturation. The fourth power favours the extreme pixels, so a large
// distance means that the extremes differ in colour from the rest. The result is false just for a
// null picture or null data; a picture that cannot be judged gives true with no compensation
// suggested.
bool NoteEnhancer::DetectWhiteboardByGlobalInfo(const AutoNoteImage* picture,
                                                WhiteboardProcessingSuggestion& suggestion) {
  suggestion = WhiteboardNone;
  if (picture == nullptr || picture->pData == nullptr) return false;
  // Rows shorter than four bytes a pixel, or sizes whose offsets wrap,
  // would be read past: such a picture is tested as one without a region.
  if (!Addressable(*picture)) return true;
  const Region r = TestRegion(*picture);
  if (r.y0 >= r.y1) return true;
  // Weights I, I^4, D, D^4, S, S^4: their sums and their colour sums.
  float weight[6] = {}, colour[6][3] = {};
  for (int32_t y = r.y0; y < r.y1; ++y)
    for (int32_t x = r.x0; x < r.x1; ++x) {
      const uint8_t* p = PixelAt(picture->pData, picture->nStride, x, y);
      const float bgr[3] = {float(p[0]), float(p[1]), float(p[2])};
      const float bright = (bgr[0] + bgr[1] + bgr[2]) / 765.f, dark = 1.f - bright;
      const float mx = float(std::max({p[0], p[1], p[2]})) / 255.f;
      const float mn = float(std::min({p[0], p[1], p[2]})) / 255.f;
      // The 1 added to the maximum keeps the divisor above zero for black pixels. It also halves
      // the scale: a pure primary colour gives 1 / 2 = 0.5.
      const float sat = (mx - mn) / (mx + 1.f);
      const float b2 = bright * bright, d2 = dark * dark, s2 = sat * sat;
      const float w[6] = {bright, b2 * b2, dark, d2 * d2, sat, s2 * s2};
      for (int32_t j = 0; j < 6; ++j) {
        weight[j] += w[j];
        for (int32_t c = 0; c < 3; ++c) colour[j][c] += w[j] * bgr[c];
      }
    }
  float mean[6][3];
  for (int32_t j = 0; j < 6; ++j) {
    // A zero weight sum leaves no mean to divide out. A purely grey region ends here because its
    // saturation is 0 everywhere, as does a purely white one, whose darkness is 0.
    if (weight[j] == 0.f) return true;
    for (int32_t c = 0; c < 3; ++c) mean[j][c] = colour[j][c] / weight[j];
  }
  const float bright = VectorL2Distance(mean[0], mean[1], 3);
  const float dark = VectorL2Distance(mean[2], mean[3], 3);
  const float sat = VectorL2Distance(mean[4], mean[5], 3);
  const float brightSat = VectorL2Distance(mean[0], mean[4], 3);
  // With bright 4, dark 10 and sat 25 both conditions hold (10 > 8, 25 > 20) and the answer is one
  // colour, as bright is below 10 and dark is not above 20. With dark 22 and sat 36 it is the map.
  if (dark > 2.f * bright && sat > 5.f * bright)
    suggestion = (bright >= 10.f || (dark > 20.f && sat > 35.f)) ? WhiteboardLocal : WhiteboardGlobal;
  // Runs after the rule above and may override it: in the first example a brightSat of 3 gives 25
  // > 12, which turns the single colour into the map.
  if (brightSat < 5.f && dark > 2.f * bright && sat > bright * brightSat) suggestion = WhiteboardLocal;
  return true;
}

// Measures in 5 by 5 windows whether brightness leans towards the bright end, as it does for thin
// dark strokes on a light ground. Windows are centred in the test region but may reach beyond it;
// they are clipped just at the picture's border.
bool NoteEnhancer::DetectWhiteboardByLocalInfo(const AutoNoteImage* picture,
                                               WhiteboardProcessingSuggestion& suggestion) {
  suggestion = WhiteboardNone;
  // A picture whose rows the windows would read past is one whose test
  // visits no pixel.
  if (picture == nullptr || picture->pData == nullptr || !Addressable(*picture)) return false;
  const int32_t w = picture->nWidth, h = picture->nHeight;
  const Region r = TestRegion(*picture);
  int64_t windows = 0, pos = 0, neg = 0;
  float total = 0.f;
  for (int32_t y = r.y0; y < r.y1; ++y)
    for (int32_t x = r.x0; x < r.x1; ++x) {
      // Both start values lie outside 0 to 765, so the first pixel replaces them.
      int32_t n = 0, sum = 0, hi = -1, lo = 766;
      for (int32_t v = std::max(0, y - 2); v < std::min(h, y + 3); ++v)
        for (int32_t u = std::max(0, x - 2); u < std::min(w, x + 3); ++u) {
          const int32_t s = Sum(PixelAt(picture->pData, picture->nStride, u, v));
          ++n;
          sum += s;
          hi = std::max(hi, s);
          lo = std::min(lo, s);
        }
      // Twice the mean less the two extremes: 0 for a flat window, positive when most pixels are
      // near the bright extreme. With 23 pixels at 600 and 2 at 200 the mean is 568 and c is 1136
      // - 800 = 336.
      const int32_t c = 2 * (sum / n) - hi - lo;
      ++windows;
      if (c > 36) ++pos;
      if (c < -36) ++neg;
      total += float(c);
    }
  if (windows == 0) return false;
  const float avg = total / float(windows);
  if (avg <= 0.f) return true;
  const WhiteboardProcessingSuggestion candidate = avg > 24.f ? WhiteboardLocal : WhiteboardUndecided;
  suggestion = candidate;
  // The signs are consulted once more than one window in 32 has a clear lean, and at least two do.
  // They can lower the candidate but not raise it: 90 positive and 10 negative windows give 0.9,
  // which makes even a local candidate undecided. From 0.94 up the candidate stands.
  if (pos + neg > std::max<int64_t>(1, windows / 32)) {
    const float ratio = float(pos) / float(pos + neg);
    if (ratio < 0.87f)
      suggestion = WhiteboardNone;
    else if (ratio < 0.94f)
      suggestion = WhiteboardUndecided;
  }
  return true;
}

// The local test leads: its map or its refusal is final, and the global suggestion counts just
// when the local test is undecided. When the local test fails, the stored mode is left as it was.
bool NoteEnhancer::DetectWhiteboard(const AutoNoteImage* picture) {
  if (picture == nullptr || picture->pData == nullptr) return false;
  WhiteboardProcessingSuggestion global = WhiteboardNone, local = WhiteboardNone;
  DetectWhiteboardByGlobalInfo(picture, global);
  if (!DetectWhiteboardByLocalInfo(picture, local)) return false;
  if (local == WhiteboardLocal)
    nWhiteboardMode = WhiteboardLocal;
  else if (local == WhiteboardUndecided)
    nWhiteboardMode = (global == WhiteboardLocal || global == WhiteboardGlobal) ? WhiteboardProcessingMode(global)
                                                                                : WhiteboardNone;
  else
    nWhiteboardMode = WhiteboardNone;
  return true;
}

// Rounds the scaled width to a nearby multiple of 16 and takes the height from the final width,
// which keeps the proportions. For 4000 x 3000 the scale is about 0.0289, the width goes from 115
// to 128 and the height becomes 96. A small picture is not enlarged: 100 x 50 keeps its size.
void NoteEnhancer::AnalysisThumbnailSize(int32_t width, int32_t height, int32_t& thumbWidth, int32_t& thumbHeight) {
  thumbWidth = thumbHeight = 0;
  if (width <= 0 || height <= 0) return;
  // The pixel count in 64 bits: a 32-bit product turns negative past 2^31.
  const int64_t pixels = int64_t(width) * int64_t(height);
  const float x = std::min(1.f, std::sqrt(10000.f / float(pixels)));
  int32_t tw = (int32_t(std::nearbyint(x * float(width))) + 15) & ~15;
  if (tw >= width) tw = width;
  thumbWidth = tw;
  thumbHeight = int32_t(std::nearbyint(float(height) * (float(tw) / float(width))));
}

// Estimates the board colour on a thumbnail, then divides it out of the full picture. The steps
// for the map depend on their order: local estimate, refinement at thumbnail size, enlargement to
// the picture's size, compensation. On false the picture's pixels have not been changed.
bool NoteEnhancer::Whiteboardize(AutoNoteImage* picture, WhiteboardProcessingMode mode) {
  if (picture == nullptr || picture->nFormat != 0 || !Addressable(*picture) || !pDivisionTable) return false;
  const int32_t w = picture->nWidth, h = picture->nHeight;
  int32_t tw = 0, th = 0;
  AnalysisThumbnailSize(w, h, tw, th);
  // A strip far longer than wide reduces to no row or no column: there is
  // no thumbnail to estimate the board colour on, so none is found.
  if (tw <= 0 || th <= 0) return false;
  const int32_t thumbStride = 4 * tw;
  uint8_t* thumb = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> thumbHold(thumb, uint64_t(thumbStride) * uint64_t(th));
  std::memset(thumb, 0, size_t(thumbStride) * size_t(th));
  Resize8(pThreadPool, picture->pData, w, h, picture->nStride, thumb, tw, th, thumbStride, RESIZE_SUPER_SAMPLING);
  uint8_t colour[3] = {0, 0, 0};
  const bool found = GlobalEstimateWhiteboardColor(thumb, tw, th, thumbStride, colour);
  if (mode == WhiteboardLocal) {
    // The single colour is not used on this path; its estimate just serves as a gate before the
    // map is built.
    if (!found) return false;
    uint8_t *estimate = nullptr, *map = nullptr;
    engutil::AutoAlignedMallocByManager<uint8_t> estimateHold(estimate, uint64_t(thumbStride) * uint64_t(th));
    // LocalEstimateWhiteboardColor writes three bytes a pixel, while the resizes that follow are
    // given four channels, so the fourth byte needs a defined value.
    std::memset(estimate, 0, size_t(thumbStride) * size_t(th));
    LocalEstimateWhiteboardColor(thumb, estimate, tw, th, thumbStride);
    RefineLocalEstimatedWhiteboardColor(estimate, tw, th, thumbStride);
    // The map shares the picture's stride, so one row number addresses matching rows in both.
    engutil::AutoAlignedMallocByManager<uint8_t> mapHold(map, uint64_t(picture->nStride) * uint64_t(h));
    Resize8(pThreadPool, estimate, tw, th, thumbStride, map, w, h, picture->nStride, RESIZE_BILINEAR);
    return CompensateWhiteboardColor(picture->pData, w, h, picture->nStride, map, picture->nStride);
  }
  if (mode == WhiteboardGlobal) {
    if (!found) return false;
    return CompensateWhiteboardColor(picture->pData, w, h, picture->nStride, colour);
  }
  // Any other mode just reports whether a board colour was found and leaves the picture alone.
  return found;
}

// Averages the pixels in a brightness band near the top of the histogram. The very brightest ones
// are left out, so that glare has little effect on the colour.
bool NoteEnhancer::GlobalEstimateWhiteboardColor(const uint8_t* pixels, int32_t width, int32_t height,
                                                 int32_t stride, uint8_t colour[3]) {
  if (pixels == nullptr || colour == nullptr || height <= 0 || width <= 0) return false;
  int64_t count[766] = {};
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) ++count[Sum(PixelAt(pixels, stride, x, y))];
  const int64_t n = int64_t(width) * height;
  // With 10,000 pixels a is 250 and b is 1250: the band runs from the level where the count from
  // the top reaches 250 down to the level where it reaches 1250, both included.
  const int64_t a = n / 40, b = n / 8;
  int32_t upper = -1, lower = 0;
  int64_t running = 0;
  // Level 0 is not counted. If the lit pixels do not reach b, lower stays 0 and the band extends
  // down to black.
  for (int32_t level = 765; level >= 1; --level) {
    running += count[level];
    if (upper < 0 && running >= a) upper = level;
    if (running >= b) {
      lower = level;
      break;
    }
  }
  // The top fortieth lies among the black pixels.
  if (upper < 0) upper = 0;
  int64_t sum[3] = {}, members = 0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = PixelAt(pixels, stride, x, y);
      const int32_t s = Sum(p);
      if (s < lower || s > upper) continue;
      ++members;
      for (int32_t c = 0; c < 3; ++c) sum[c] += p[c];
    }
  if (members == 0) return false;
  for (int32_t c = 0; c < 3; ++c) colour[c] = uint8_t(sum[c] / members);
  return true;
}

// A 3 by 3 maximum followed by a 3 by 3 minimum. Dark strokes up to two pixels wide vanish into
// their surroundings, while larger dark areas keep roughly their extent. At the borders the
// windows are clipped.
bool NoteEnhancer::LocalEstimateWhiteboardColor(const uint8_t* pixels, uint8_t* estimate, int32_t width,
                                                int32_t height, int32_t stride) {
  if (pixels == nullptr || estimate == nullptr) return false;
  if (width <= 0 || height <= 0) return true;
  uint8_t* dilated = nullptr;
  // The second pass reads neighbours on all sides, so the first pass must be complete and held
  // apart. This copy is packed, three bytes a pixel with no row padding.
  engutil::AutoAlignedMallocByManager<uint8_t> hold(dilated, uint64_t(width) * uint64_t(height) * 3);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* best = nullptr;
      int32_t bestSum = -1;
      for (int32_t v = std::max(0, y - 1); v < std::min(height, y + 2); ++v)
        for (int32_t u = std::max(0, x - 1); u < std::min(width, x + 2); ++u) {
          const uint8_t* p = PixelAt(pixels, stride, u, v);
          // The whole pixel with the largest sum is taken, not a maximum per channel, which would
          // mix colours. On a tie the first in row order stays.
          if (Sum(p) > bestSum) {
            bestSum = Sum(p);
            best = p;
          }
        }
      std::memcpy(dilated + (int64_t(y) * width + x) * 3, best, 3);
    }
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      int32_t t = 256;
      for (int32_t v = std::max(0, y - 1); v < std::min(height, y + 2); ++v)
        for (int32_t u = std::max(0, x - 1); u < std::min(width, x + 2); ++u) {
          const uint8_t* d = dilated + (int64_t(v) * width + u) * 3;
          t = std::min<int32_t>(t, std::max({d[0], d[1], d[2]}));
        }
      const uint8_t* c = dilated + (int64_t(y) * width + x) * 3;
      int32_t m = std::max({c[0], c[1], c[2]});
      if (m == 0) m = 1;
      uint8_t* e = estimate + int64_t(y) * stride + 4 * int64_t(x);
      // Scales the colour so that its largest channel becomes t, which keeps the hue: (200, 220,
      // 240) with t = 180 becomes (150, 165, 180). The window includes the pixel itself, so t is
      // not above its largest channel.
      for (int32_t k = 0; k < 3; ++k) e[k] = uint8_t(std::min(t * c[k] / m, 255));
    }
  return true;
}

// Pulls each estimate towards a heavily smoothed copy where it is darker or more coloured than its
// surroundings, as ink left in the estimate would be. The smooth copy is finished before the loop,
// so the changes made in place do not feed back into it.
bool NoteEnhancer::RefineLocalEstimatedWhiteboardColor(uint8_t* estimate, int32_t width, int32_t height,
                                                       int32_t stride) {
  if (estimate == nullptr) return false;
  if (width <= 0 || height <= 0) return true;
  const int32_t gw = std::max(1, width / 16), gh = std::max(1, height / 16);
  uint8_t *grid = nullptr, *smooth = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> gridHold(grid, uint64_t(gw) * uint64_t(gh) * 4);
  engutil::AutoAlignedMallocByManager<uint8_t> smoothHold(smooth, uint64_t(stride) * uint64_t(height));
  std::memset(grid, 0, size_t(gw) * size_t(gh) * 4);
  std::memset(smooth, 0, size_t(stride) * size_t(height));
  Resize8(pThreadPool, estimate, width, height, stride, grid, gw, gh, 4 * gw, RESIZE_SUPER_SAMPLING);
  Resize8(pThreadPool, grid, gw, gh, 4 * gw, smooth, width, height, stride, RESIZE_BILINEAR);
  const float hh = height < 2 ? 1.f : float(height);
  // Nonzero just for width to height ratios between about 1.18 and 1.48. At 4:3 it is about 0.59,
  // which gives darker pixels at least that share of the smooth colour.
  const float floorWeight = 4.f * std::max(0.f, 0.15f - std::fabs(float(width) / hh - 1.33f));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* l = estimate + int64_t(y) * stride + 4 * int64_t(x);
      const uint8_t* sm = smooth + int64_t(y) * stride + 4 * int64_t(x);
      const int32_t s[3] = {std::max<int32_t>(sm[0], 64), std::max<int32_t>(sm[1], 64), std::max<int32_t>(sm[2], 64)};
      int32_t sumL = l[0] + l[1] + l[2];
      if (sumL == 0) sumL = 1;
      const int32_t sumS = s[0] + s[1] + s[2];
      // The relative darkening: sums of 300 here and 450 in the smooth copy give 0.5. A black
      // pixel gives 1, its sum having been raised to 1 to allow the division.
      const float e = std::max(0.f, std::min(1.f, float(sumS - sumL) / float(sumL)));
      const int32_t spreadL = std::max({l[0], l[1], l[2]}) - std::min({l[0], l[1], l[2]});
      const int32_t spreadS = std::max({s[0], s[1], s[2]}) - std::min({s[0], s[1], s[2]});
      // Extra colour spread counts from 8 levels above the smooth copy and reaches full weight at
      // 16.
      const float r = std::max(0.f, std::min(1.f, float(spreadL - spreadS - 8) * 0.125f));
      // Either signal alone can raise the weight: e = 0.5 and r = 0.25 give 1 - 0.5 * 0.75 =
      // 0.625.
      float g = 1.f - (1.f - e) * (1.f - r);
      if (sumL < sumS) g = std::max(g, floorWeight);
      for (int32_t k = 0; k < 3; ++k) {
        // Both sides are held at 64 or more, so no channel of the refined estimate ends below 64
        // and the later division does not meet a tiny board value.
        const float blended = float(s[k]) * g + float(std::max<int32_t>(l[k], 64)) * (1.f - g);
        l[k] = uint8_t(std::clamp(std::nearbyint(blended), 0.f, 255.f));
      }
    }
  return true;
}

bool NoteEnhancer::CompensateWhiteboardColor(uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                                             const uint8_t* map, int32_t mapStride, int32_t firstRow,
                                             int32_t rowStep, engutil::RowForm form) const {
  const uint8_t* table = pDivisionTable.get();
  if (pixels == nullptr || map == nullptr || table == nullptr) return false;
  // A step below 1 would never leave the rows.
  if (rowStep < 1) rowStep = 1;
  // With firstRow 1 and rowStep 4 this handles rows 1, 5, 9 and so on, so callers with different
  // first rows and the same step write separate rows. The 64-bit counter cannot wrap when a large
  // step passes the height.
  for (int64_t y = firstRow; y < height; y += rowStep) {
    uint8_t* row = pixels + y * stride;
    const uint8_t* board = map + y * mapStride;
    if (form == engutil::RowForm::kVector)
      CompensateRowVector(table, row, board, width);
    else
      CompensateRowPlain(table, row, board, 0, width);
  }
  return true;
}

bool NoteEnhancer::CompensateWhiteboardColor(uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                                             const uint8_t colour[3], int32_t firstRow, int32_t rowStep) const {
  const uint8_t* table = pDivisionTable.get();
  if (pixels == nullptr || colour == nullptr || table == nullptr) return false;
  // A step below 1 would never leave the rows.
  if (rowStep < 1) rowStep = 1;
  for (int64_t y = firstRow; y < height; y += rowStep) {
    uint8_t* row = pixels + y * stride;
    // One colour for every pixel, and unlike the map version no stretch of near-white results.
    for (int32_t x = 0; x < width; ++x)
      for (int32_t k = 0; k < 3; ++k) row[4 * x + k] = table[row[4 * x + k] * 256 + colour[k]];
  }
  return true;
}

bool NoteEnhancer::CompensateWhiteboardColor(uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                                             const uint8_t* map, int32_t mapStride) {
  if (pixels == nullptr || map == nullptr || !pDivisionTable) return false;
  // The inputs must be in place before RunStage, because the stage works from them and takes no
  // arguments but its number.
  SetImageInputs(pixels, width, height, stride, map, mapStride);
  RunStage(StageCompensateLocal);
  return true;
}

bool NoteEnhancer::CompensateWhiteboardColor(uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                                             const uint8_t colour[3]) {
  if (pixels == nullptr || colour == nullptr || !pDivisionTable) return false;
  // The colour triple takes the place of the map, with a board stride of 0 because it has no rows.
  SetImageInputs(pixels, width, height, stride, colour, 0);
  RunStage(StageCompensateGlobal);
  return true;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
