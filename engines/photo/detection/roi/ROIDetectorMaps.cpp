// The subject maps and colour models of the ROI detector: colour-model
// seeding and training, likelihood and position maps, strong and weak
// subject marks, and the 8 x 8 block maps that become trimap marks.
#include <opencv2/imgproc/imgproc_c.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "photo/detection/roi/ROIDetector.h"
#include "engutil/memory/MemoryManager.h"
#include "engutil/blocks/ThreadToolBlocks.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// The bin step is 32 / 255 and the centre offset 16 / 255, so a three-bit bin maps to the middle
// of its 32 byte values on a 0 to 1 scale. Bin 3 gives 3 * 0.1254902 + 0.0627451 = 0.4392157,
// which is 112 / 255, the middle of bytes 96 to 127.
constexpr float kBinStep = 0.1254902f;
constexpr float kBinCentre = 0.0627451f;

// The bounding box of the non-zero bytes of a W x H map whose rows lie
// `stride` bytes apart; (0, 0, 0, 0) for an empty map.
CvRect NonZeroBox(const uint8_t* map, int width, int height, int stride) {
  CvMat header = cvMat(height, width, CV_8UC1, const_cast<uint8_t*>(map));
  // cvMat assumes rows packed at `width` bytes, so the step is replaced before the map is scanned.
  // The header borrows the caller's bytes and copies nothing.
  header.step = stride;
  return cvBoundingRect(&header, 0);
}

// Whether any of the 8 neighbours of (r, c) in a block map equals v.
bool NeighbourIs(const uint8_t* map, int stride, int r, int c, uint8_t v) {
  // There is no bounds check here, so r and c must lie at least one cell inside the grid. The
  // callers keep to this by starting at 1 and ending before the last row and column.
  for (int dr = -1; dr <= 1; ++dr)
    for (int dc = -1; dc <= 1; ++dc)
      if ((dr != 0 || dc != 0) && map[(r + dr) * stride + c + dc] == v) return true;
  return false;
}

// Erosion of a block map in place, in row order, over the half-open ranges:
// a cell none of whose neighbours is 255 becomes 0.
void ErodeBlocks(uint8_t* map, int stride, int r0, int r1, int c0, int c1) {
  // A lone 255 block is dropped, while two touching ones keep each other. A cell with a 255
  // neighbour keeps whatever value it has; it is not raised.
  for (int r = r0; r < r1; ++r)
    for (int c = c0; c < c1; ++c)
      if (!NeighbourIs(map, stride, r, c, 255)) map[r * stride + c] = 0;
}

}  // namespace

// Turns a likelihood into a 0 to 255 score on a log scale. With ln(p) = 2 and logMax = 4 the
// result is 2 * 255 / 4 = 127.5; a likelihood below 1 has a negative logarithm and ends at 0 when
// logMax is positive.
float ROIDetector::NormalizeLog(float p, float logMax) {
  // One normalisation serves the subject detector and the focus detector
  // that shares its maps; it follows the subject detector's callers, which
  // scale ln(p) by 255 before dividing by logMax.
  const float lp = std::log(p);
  float v;
  if (logMax == 0.0f)
    v = lp > 0.0f ? 255.0f : 0.0f;  // +inf clamps to 255; -inf and 0 / 0 count as 0
  else
    v = lp * 255.0f / logMax;
  // A NaN (a likelihood of 1 over a maximum of 1) would reach the byte
  // conversion of CombineColorModel, which has no defined answer for it.
  if (std::isnan(v)) return 0.0f;
  return std::min(255.0f, std::max(0.0f, v));
}

// Seeds the component means at evenly spaced ranks of the masked pixels, sorted by their colour
// bin. Only the means are written, so the other parameters of the model stay as they were. The
// rectangle is inclusive on all four sides.
void ROIDetector::BuildGmmUseHistogram(GMM* model, const uint8_t* mask, int top, int bottom, int left, int right) {
  // A face rectangle grown by the callers can reach past the map; the
  // histogram would then read mask and picture bytes outside their rows.
  top = std::max(0, top);
  left = std::max(0, left);
  bottom = std::min(m_nMapHeight - 1, bottom);
  right = std::min(m_nMapWidth - 1, right);
  int32_t histogram[512] = {};
  int64_t n = 0;
  const uint8_t* picture = m_pImageInfo->smallImage.pData;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      // Only the mask value 1 selects a pixel; a mark such as 255 is not counted.
      if (mask[size_t(y) * m_nMapStride + x] != 1) continue;
      const uint8_t* px = picture + size_t(y) * m_nColorRowBytes + 4 * size_t(x);
      // The top three bits of the bytes form a 9-bit bin. Bytes 200, 100 and 50 give 6 * 64 + 3 *
      // 8 + 1 = 409.
      ++histogram[(px[0] >> 5) * 64 + (px[1] >> 5) * 8 + (px[2] >> 5)];
      ++n;
    }
  const int k = model->m_nComponentCount;
  // With 1000 pixels and 5 components the thresholds are 200, 400, 600, 800 and 1000. With no
  // pixel selected the step is 0, and every mean lands on the centre of bin 0.
  const float step = float(n) / float(k);
  float threshold = step;
  int next = 1;
  int64_t running = 0;
  for (int bin = 0; bin < 512; ++bin) {
    running += histogram[bin];
    // A loop and not a single test, because one crowded bin can pass several thresholds. A region
    // of one flat colour puts all the means on the same bin centre.
    while (float(running) >= threshold && next <= k) {
      float* mean = model->m_ppGaussian[next - 1]->m_pfMean;
      mean[0] = float(bin >> 6) * kBinStep + kBinCentre;
      mean[1] = float((bin >> 3) & 7) * kBinStep + kBinCentre;
      mean[2] = float(bin & 7) * kBinStep + kBinCentre;
      ++next;
      threshold = float(next) * step;
    }
  }
}

// Trains the model on the pixels whose mask is 1. The samples are packed into three flat arrays
// once, then each pass runs the workers, merges their partial sums with those of the leftover
// samples and lets UpdateGmm re-estimate the model. Returns the change reported by the last pass.
float ROIDetector::LearnColorModel(GMM* model, const uint8_t* mask, int maskStride) {
  const FloatImage_RGB& planes = m_pImageInfo->smallPlanes;
  int32_t n = 0;
  for (int y = 0; y < planes.nHeight; ++y)
    for (int x = 0; x < planes.nWidth; ++x) {
      if (mask[size_t(y) * maskStride + x] != 1) continue;
      const size_t p = size_t(y) * planes.nStride + x;
      m_pSamplePlane0[n] = planes.pBlue[p];
      m_pSamplePlane1[n] = planes.pGreen[p];
      m_pSamplePlane2[n] = planes.pRed[p];
      ++n;
    }
  const int k = model->m_nComponentCount;
  const int S = m_nMapStride;
  // Selects the learning stage for RunStage; GetColorProbabilityImage sets 0 for its own stage. It
  // has to be set before the first RunStage below.
  m_nThreadMode = 1;
  float change = 9999.0f;
  int passes = 0;
  float* sumRows[kMaxComponents];
  float* productRows[kMaxComponents];
  for (int c = 0; c < k; ++c) {
    sumRows[c] = m_mainSums[c];
    productRows[c] = m_mainProducts[c];
  }
  // The starting value 9999 forces a first pass. After that the loop ends when the change falls to
  // 0.001 or after 10 passes, whichever comes first.
  while (change > 0.001f && passes < 10) {
    for (int c = 0; c < k; ++c) model->m_ppGaussian[c]->CleanSum();
    // The table is made here, before any worker reads it.
    model->InitialGmmTable();
    for (int32_t i = 0; i < m_nThreadCount; ++i) {
      Param(i).pModel = model;
      Param(i).nSampleCount = n;
    }
    RunStage();
    for (int c = 0; c < k; ++c) {
      std::fill(m_totalSums[c], m_totalSums[c] + 3, 0.0);
      std::fill(m_totalProducts[c], m_totalProducts[c] + 9, 0.0);
      m_totalCounts[c] = 0;
    }
    for (int32_t i = 0; i < m_nThreadCount; ++i) {
      const ThreadParam& p = Param(i);
      for (int c = 0; c < k; ++c) {
        for (int j = 0; j < 3; ++j) m_totalSums[c][j] += p.sums[c][j];
        for (int j = 0; j < 9; ++j) m_totalProducts[c][j] += p.products[c][j];
        m_totalCounts[c] += p.counts[c];
      }
    }
    // The samples past the last full run of S are learnt on this thread. With n = 1000 and S =
    // 304, `first` is 912 and 88 samples are left; when n is a multiple of S this part is skipped.
    const int first = (n / S) * S;
    if (n > first) {
      for (int c = 0; c < k; ++c) {
        // The main-thread sums are cleared on every pass, so the totals do not pick up the sums of
        // the pass before.
        std::fill(m_mainSums[c], m_mainSums[c] + 3, 0.0f);
        std::fill(m_mainProducts[c], m_mainProducts[c] + 9, 0.0f);
        m_mainCounts[c] = 0;
      }
      model->LearnColorModelRow(m_pSamplePlane0 + first, m_pSamplePlane1 + first, m_pSamplePlane2 + first,
                                n - first, sumRows, productRows, m_mainCounts);
      for (int c = 0; c < k; ++c) {
        for (int j = 0; j < 3; ++j) m_totalSums[c][j] += m_mainSums[c][j];
        for (int j = 0; j < 9; ++j) m_totalProducts[c][j] += m_mainProducts[c][j];
        m_totalCounts[c] += m_mainCounts[c];
      }
    }
    // The sums are narrowed to float only here, after all partial sums are in. The Gaussians must
    // hold them before UpdateGmm runs.
    for (int c = 0; c < k; ++c) {
      Gaussian* g = model->m_ppGaussian[c];
      g->m_nCount = m_totalCounts[c];
      for (int j = 0; j < 3; ++j) g->m_pfSum[j] = float(m_totalSums[c][j]);
      for (int j = 0; j < 9; ++j) g->m_pfProductSum[j] = float(m_totalProducts[c][j]);
    }
    change = model->UpdateGmm();
    ++passes;
  }
  m_nLastLearnPasses = passes;
  return change;
}

// Runs the likelihood stage over the rectangle on the workers and gathers the largest value they
// report. The table is built before RunStage, since the workers share the model.
float ROIDetector::GetColorProbabilityImage(GMM* model, float& max, TqRect rect) {
  m_nThreadMode = 0;
  model->InitialGmmTable();
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    ThreadParam& p = Param(i);
    p.pModel = model;
    p.x0 = rect.nLeft;
    p.y0 = rect.nTop;
    p.x1 = rect.nRight;
    p.y1 = rect.nBottom;
  }
  RunStage();
  // The maximum starts at 0, so the result is not negative even if no worker found a larger value.
  // The workers' maxima are read only after RunStage has returned.
  max = 0;
  for (int32_t i = 0; i < m_nThreadCount; ++i) max = std::max(max, Param(i).fRowMax);
  return max;
}

// Computes the density on every second pixel of every second row and interpolates the rest, which
// takes about a quarter of the model evaluations. `out` receives plain densities, while maxLog
// receives the largest logarithm, as GetNormalizeProbabilityLog expects.
void ROIDetector::SubSampleProbabilityImageLogMax(GMM* model, float* out, float& maxLog, TqRect rect) {
  const int H = m_nMapHeight, W = m_nMapWidth, S = m_nMapStride;
  const int hh = H / 2, hs = S / 2, hw = W / 2;
  const size_t cells = size_t(hh) * size_t(hs);
  // The destructor returns the four aligned blocks whichever way the function is left.
  struct Block {
    float* p = nullptr;
    ~Block() { engutil::g_memory_manager.AlignedFree(p); }
  } half[4];
  for (Block& b : half) b.p = static_cast<float*>(engutil::g_memory_manager.AlignedMalloc(cells * sizeof(float), 32));
  // A rectangle one row high on an even row computes no half row, yet its
  // spread reads one: it reads 0, not memory no pass wrote.
  std::memset(half[3].p, 0, cells * sizeof(float));
  const FloatImage_RGB& planes = m_pImageInfo->smallPlanes;
  const float* sources[3] = {planes.pBlue, planes.pGreen, planes.pRed};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < hh; ++i)
      for (int j = 0; j < hw; ++j) half[k].p[size_t(i) * hs + j] = sources[k][size_t(2 * i) * planes.nStride + 2 * j];
  model->InitialGmmTable();
  // These are half-open ranges of half rows and columns for an inclusive rectangle. Rows 10 to 21
  // give half rows 5 to 10, while rows 10 to 20 give 5 to 9, so picture row 20 relies on the
  // clamping in `h`.
  const int i0 = rect.nTop / 2, i1 = (rect.nBottom + 1) / 2;
  const int j0 = rect.nLeft / 2, j1 = (rect.nRight + 1) / 2;
  maxLog = 0;
  for (int i = i0; i < i1; ++i) {
    const size_t row = size_t(i) * hs;
    // The row pass starts at a multiple of four, up to three cells left of j0. Those extra cells
    // do not take part in the maximum below.
    model->GetDifferenceRow(half[0].p + row, half[1].p + row, half[2].p + row, half[3].p + row, j0 & ~3, j1);
    // maxLog starts at 0, so densities that are all at or below 1 leave it at 0. That is the case
    // NormalizeLog handles without dividing.
    for (int j = j0; j < j1; ++j) maxLog = std::max(maxLog, std::log(half[3].p[row + j]));
  }
  // The fourth block holds densities only where a pass computed them; a
  // neighbour one past the last computed half row or column would be read
  // from memory no pass wrote, so the nearest computed cell stands in.
  auto h = [&](int i, int j) {
    i = std::min(std::max(i, i0), std::max(i0, i1 - 1));
    j = std::min(std::max(j, j0), std::max(j0, j1 - 1));
    return half[3].p[size_t(i) * hs + j];
  };
  auto at = [&](int y, int x) -> float& { return out[size_t(y) * S + x]; };
  // The start is rounded down to an even row and column, because only even cells have a density of
  // their own. The output can therefore begin one cell before the rectangle.
  const int y0 = std::max(0, rect.nTop & ~1), y1 = std::min(2 * hh - 1, rect.nBottom);
  const int x0 = std::max(0, rect.nLeft & ~1), x1 = std::min(2 * hw - 1, rect.nRight);
  // This pass fills the cells whose row and column are both even, and those where both are odd, as
  // on a chessboard. An odd cell is the mean of the four computed densities around it.
  for (int y = y0; y <= y1; y += 2)
    for (int x = x0; x <= x1; x += 2) {
      at(y, x) = h(y / 2, x / 2);
      if (y + 1 <= y1 && x + 1 <= x1)
        at(y + 1, x + 1) =
            0.25f * (h(y / 2, x / 2) + h(y / 2, x / 2 + 1) + h(y / 2 + 1, x / 2) + h(y / 2 + 1, x / 2 + 1));
    }
  // The remaining cells from their four neighbours. At the rectangle's
  // edges only those inside it count: a neighbour outside may lie outside
  // the map (row -1, column W) or hold a value no pass of this call wrote.
  auto mean = [&](int y, int x) {
    float sum = 0;
    int n = 0;
    const int dy[4] = {0, 0, -1, 1}, dx[4] = {-1, 1, 0, 0};
    for (int k = 0; k < 4; ++k) {
      const int yy = y + dy[k], xx = x + dx[k];
      if (yy < y0 || yy > y1 || xx < x0 || xx > x1) continue;
      sum += at(yy, xx);
      ++n;
    }
    return n == 4 ? 0.25f * sum : (n > 0 ? sum / float(n) : h(y / 2, x / 2));
  };
  // Pass 0 fills the odd rows at even columns and pass 1 the even rows at odd columns. Their side
  // neighbours all come from the chessboard pass above, so neither pass reads a cell the other
  // writes.
  for (int pass = 0; pass < 2; ++pass)
    for (int y = y0 + (pass == 0 ? 1 : 0); y <= y1; y += 2)
      for (int x = x0 + (pass == 0 ? 0 : 1); x <= x1; x += 2) at(y, x) = mean(y, x);
}

// Rewrites the densities in place as 0 to 255 scores, with both ends of the rectangle included. It
// must run once per map, as a second run would take the logarithm of the scores.
void ROIDetector::GetNormalizeProbabilityLog(float* map, float logMax, TqRect rect) {
  for (int y = rect.nTop; y <= rect.nBottom; ++y) {
    float* row = map + size_t(y) * m_nMapStride;
    for (int x = rect.nLeft; x <= rect.nRight; ++x) row[x] = NormalizeLog(row[x], logMax);
  }
}

// Builds a position weight of 255 over a core rectangle, falling in a straight line towards 0 at
// the edges of `window`. Cells outside the returned window are not written, so callers must keep
// to it.
void ROIDetector::GetWeightImage(uint8_t* weight, int top, int bottom, int left, int right, TqRect* window,
                                 int margin, bool uniform) {
  const int W = m_nMapWidth, H = m_nMapHeight, m = margin;
  int coreTop, coreBottom, coreLeft, coreRight, fadeL, fadeR, fadeT, fadeB;
  // The uniform form keeps the given rectangle and extends it down by the margin, with fades of
  // one margin. The other form lowers the top by a margin, widens the sides by half of one and
  // fades over five margins sideways and three up and down.
  if (uniform) {
    coreTop = top;
    coreBottom = std::min(bottom + m, H - 1);
    coreLeft = left;
    coreRight = right;
    fadeL = std::min(m, coreLeft);
    fadeR = std::min(m, W - 1 - coreRight);
    fadeT = std::min(m, coreTop);
    fadeB = std::min(m, H - 1 - coreBottom);
  } else {
    coreTop = std::min(top + m, H - 1);
    coreBottom = std::min(bottom + (m >> 1), H - 1);
    coreLeft = std::max(0, left - (m >> 1));
    coreRight = std::min(W - 1, right + (m >> 1));
    // A fade is cut to the room left before the map edge, which makes the ramp steeper. With a
    // margin of 10 and coreLeft = 200 the fade is 50 cells at 5.1 per cell; with coreLeft = 20 it
    // is 20 cells at 12.75.
    fadeL = std::min(5 * m, coreLeft);
    fadeR = std::min(5 * m, W - 1 - coreRight);
    fadeT = std::min(3 * m, coreTop);
    fadeB = std::min(3 * m, H - 1 - coreBottom);
  }
  auto clipX = [W](int x) { return std::min(W - 1, std::max(0, x)); };
  auto clipY = [H](int y) { return std::min(H - 1, std::max(0, y)); };
  const TqRect win{clipX(coreLeft - fadeL), clipY(coreTop - fadeT), clipX(coreRight + fadeR),
                   clipY(coreBottom + fadeB)};
  *window = win;
  // A core that touches the map edge has no fade, and the step is then 0 instead of a division by
  // zero.
  auto stepOf = [](int fade) { return fade > 0 ? 255.0f / float(fade) : 0.0f; };
  const float stepL = stepOf(fadeL), stepR = stepOf(fadeR), stepT = stepOf(fadeT), stepB = stepOf(fadeB);
  const int S = m_nMapStride;
  for (int y = win.nTop; y <= win.nBottom; ++y)
    std::memset(weight + size_t(y) * S + win.nLeft, 255, size_t(std::max(0, win.nRight - win.nLeft + 1)));
  auto setRow = [&](int y, float v) {
    // Rounding can take the end of a ramp slightly below 0, and converting a negative float to a
    // byte has no defined result.
    const uint8_t value = uint8_t(std::max(0.0f, v));
    std::memset(weight + size_t(y) * S + win.nLeft, value, size_t(std::max(0, win.nRight - win.nLeft + 1)));
  };
  for (int k = 0, y = coreTop; y >= win.nTop; ++k, --y)
    if (y <= win.nBottom) setRow(y, 255.0f - float(k) * stepT);
  for (int k = 0, y = coreBottom; y <= win.nBottom; ++k, ++y)
    if (y >= win.nTop) setRow(y, 255.0f - float(k) * stepB);
  // The column ramps are subtracted from what the row ramps left, so the weight drops twice as
  // fast in the corners. With fades of 50, a cell 25 steps out both ways goes from 255 to 127 and
  // then to 0. The rows must therefore be set first.
  for (int y = win.nTop; y <= win.nBottom; ++y) {
    uint8_t* row = weight + size_t(y) * S;
    for (int k = 0, x = coreLeft; x >= win.nLeft; ++k, --x)
      if (x <= win.nRight) row[x] = uint8_t(std::max(0.0f, float(row[x]) - float(k) * stepL));
    for (int k = 0, x = coreRight; x <= win.nRight; ++k, ++x)
      if (x >= win.nLeft) row[x] = uint8_t(std::max(0.0f, float(row[x]) - float(k) * stepR));
  }
}

void ROIDetector::CombinePositionWeight(float* prob, const uint8_t* weight, TqRect rect) {
  // The columns are widened to multiples of 16: 20 to 40 becomes 16 to 47. Cells beside the
  // rectangle are scaled too, so both maps must have readable values there.
  const int first = rect.nLeft & ~15, end = (rect.nRight + 16) & ~15;
  for (int y = rect.nTop; y <= rect.nBottom; ++y) {
    float* p = prob + size_t(y) * m_nMapStride;
    const uint8_t* w = weight + size_t(y) * m_nMapStride;
    // The factor is 1 / 255, so a weight of 255 leaves the value practically unchanged and a
    // weight of 0 clears it.
    for (int x = first; x < end; ++x) p[x] = float(w[x]) * p[x] * 0.003921569f;
  }
}

void ROIDetector::CombineColorModel(const float* prob, uint8_t* roi, TqRect rect) {
  for (int y = rect.nTop; y <= rect.nBottom; ++y) {
    const float* p = prob + size_t(y) * m_nMapStride;
    uint8_t* r = roi + size_t(y) * m_nMapStride;
    // Keeps the larger score of the two maps. The float is truncated to a byte, so `prob` must
    // already lie within 0 to 255, as GetNormalizeProbabilityLog leaves it.
    for (int x = rect.nLeft; x <= rect.nRight; ++x) r[x] = std::max(r[x], uint8_t(int32_t(p[x])));
  }
}

void ROIDetector::CombineProbability(const uint8_t* src, uint8_t* dst, TqRect rect) {
  for (int y = rect.nTop; y <= rect.nBottom; ++y)
    for (int x = rect.nLeft; x <= rect.nRight; ++x) dst[size_t(y) * m_nMapStride + x] |= src[size_t(y) * m_nMapStride + x];
}

// Fills the window with the city-block distance to the core, 0 inside it. With a core of rows and
// columns 10 to 20, the cell at x = 7, y = 25 gets 3 + 5 = 8.
void ROIDetector::GetDistanceMapByRect(int32_t* dist, TqRect window, TqRect core) {
  if (window.nTop > window.nBottom || window.nLeft > window.nRight) return;
  const int S = m_nMapStride;
  int32_t* first = dist + size_t(window.nTop) * S;
  for (int x = window.nLeft; x <= window.nRight; ++x)
    first[x] = x < core.nLeft ? core.nLeft - x : (x > core.nRight ? x - core.nRight : 0);
  const size_t bytes = size_t(window.nRight - window.nLeft + 1) * sizeof(int32_t);
  // The horizontal part is the same for every row, so it is computed once and copied. The copies
  // come before the vertical part is added, or the first row's dy would spread to all rows.
  for (int y = window.nTop + 1; y <= window.nBottom; ++y)
    std::memcpy(dist + size_t(y) * S + window.nLeft, first + window.nLeft, bytes);
  for (int y = window.nTop; y <= window.nBottom; ++y) {
    const int dy = y < core.nTop ? core.nTop - y : (y > core.nBottom ? y - core.nBottom : 0);
    int32_t* row = dist + size_t(y) * S;
    for (int x = window.nLeft; x <= window.nRight; ++x) row[x] += dy;
  }
}

// Extends the strong and weak marks by likelihood and distance from the core, then returns the box
// of the weak marks. Marks are only added here. Without a weak mark the box comes out as (0, 0,
// -1, -1), whose right end lies before its left.
void ROIDetector::EstimateForegroundRect(GMM* model, uint8_t* strong, uint8_t* weak, const float* prob,
                                         TqRect window, TqRect core, TqRect* box) {
  (void)model;
  const int W = m_nMapWidth, H = m_nMapHeight, S = m_nMapStride;
  GetDistanceMapByRect(m_pDistanceMap, window, core);
  const CvRect seeds = NonZeroBox(strong, W, H, S);
  // A box under 16 pixels in width plus height counts as 16.
  const float s = 1.0f / float(std::max(1, (seeds.width + seeds.height) / 16));
  for (int y = window.nTop; y <= window.nBottom; ++y)
    for (int x = window.nLeft; x <= window.nRight; ++x) {
      const size_t at = size_t(y) * S + x;
      const float scaled = float(m_pDistanceMap[at]) * s * ExpTableLookup::kScale;
      const float v = m_expTable.m_pfTable[ExpTableLookup::IndexOfScaled(scaled)] * s * prob[at];
      // Both limits test the same value, so each new strong mark is a weak mark too.
      if (v > 0.8f) strong[at] = 255;
      if (v > 0.4f) weak[at] = 255;
    }
  const CvRect w = NonZeroBox(weak, W, H, S);
  TqRect out{w.x, w.y, w.x + w.width - 1, w.y + w.height - 1};
  // A box within three cells of all four sides is replaced by a fixed one. On a 640 x 480 map that
  // is columns 3 to 636 and rows 3 to 479.
  if (out.nLeft <= 3 && out.nTop <= 3 && out.nRight >= W - 4 && out.nBottom >= H - 4)
    out = TqRect{std::min(3, W - 1), std::min(3, H - 1), std::max(0, W - 4), H - 1};
  *box = out;
}

// Scores how far the colours of the subject differ from those of the rest, from 0 for equal
// histograms to 1 for no shared bin. Only the value 255 counts as subject.
float ROIDetector::EvaluateSegmentation(const uint8_t* seg) {
  std::vector<int32_t> subject(4096, 0), background(4096, 0);
  int64_t nS = 0, nB = 0;
  const uint8_t* picture = m_pImageInfo->smallImage.pData;
  for (int y = 0; y < m_nMapHeight; ++y)
    for (int x = 0; x < m_nMapWidth; ++x) {
      const uint8_t* px = picture + size_t(y) * m_nColorRowBytes + 4 * size_t(x);
      // Four bits per byte make 4096 bins. Bytes 200, 100 and 50 give 12 * 256 + 96 + 3 = 3171.
      const int bin = (px[0] >> 4) * 256 + (px[1] & 0xF0) + (px[2] >> 4);
      if (seg[size_t(y) * m_nGreyStride + x] == 255) {
        ++subject[bin];
        ++nS;
      } else {
        ++background[bin];
        ++nB;
      }
    }
  // With either side empty there is nothing to compare, and the shares below would divide by zero.
  if (nS == 0 || nB == 0) return 0.0f;
  double d = 0;
  for (int b = 0; b < 4096; ++b) d += std::fabs(double(subject[b]) / double(nS) - double(background[b]) / double(nB));
  const float df = float(d);
  // The sum of differences d lies between 0 and 2, so d * d / 4 lies between 0 and 1. A d of 1
  // scores 0.25.
  return 0.25f * df * df;
}

void ROIDetector::ComputeDetailMap(const uint8_t* grey, int stride, int threshold, TqRect blocks) {
  const int sb = BlockStride();
  // The whole map is cleared first, so blocks outside the rectangle read as having no detail.
  std::memset(m_pBlockDetailMap, 0, size_t(BlockRows()) * sb);
  for (int r = blocks.nTop; r < blocks.nBottom; ++r) {
    uint8_t* row = m_pBlockDetailMap + size_t(r) * sb;
    row[0] = 0;
    for (int c = blocks.nLeft; c < blocks.nRight; ++c) {
      // The integer division makes the limit coarse: with a threshold of 30, a detail of 247 gives
      // 30 and is not marked, while 248 gives 31 and is.
      const int d = std::min(255, engutil::get_block_detail(grey + size_t(8 * r) * stride + 8 * c, stride, 8) / 8);
      row[c] = d > threshold ? 255 : 0;
    }
    // The cell right of the rectangle, when the row has one (on the last
    // row of the grid it would lie past the map).
    if (blocks.nRight < sb) row[blocks.nRight] = 0;
  }
}

// Sets the region map to 1 and then peels smooth blocks off from the left, the right and the top
// of the rectangle until detail stops it. Blocks outside the rectangle end as 0. A grid under 3 x
// 3 leaves the maps as they were.
void ROIDetector::ErodeSmoothRegion(const uint8_t* grey, TqRect blocks) {
  const int wb = BlockColumns(), hb = BlockRows(), sb = BlockStride();
  if (wb < 3 || hb < 3) return;
  const int x0 = blocks.nLeft, y0 = blocks.nTop, x1 = blocks.nRight, y1 = blocks.nBottom;
  ComputeDetailMap(grey, m_nGreyStride, 30, blocks);
  uint8_t* D = m_pBlockDetailMap;
  const int r0 = std::max(y0, 1), r1 = std::min(y1, hb - 1), c0 = std::max(x0, 1), c1 = std::min(x1, wb - 1);
  ErodeBlocks(D, sb, r0, r1, c0, c1);
  // Puts a rim of 128 around the detail, so that the peeling stops one block earlier. The value
  // differs from 255, so the rim does not grow while the loop runs.
  for (int r = r0; r < r1; ++r)
    for (int c = c0; c < c1; ++c)
      if (NeighbourIs(D, sb, r, c, 255)) D[r * sb + c] = std::max<uint8_t>(D[r * sb + c], 128);

  uint8_t* R = m_pBlockRegionMap;
  std::memset(R, 1, size_t(hb) * sb);
  std::memset(m_pColumnFlags, 0, size_t(sb));
  if (y0 > 0) std::memset(R, 0, size_t(std::min(y0, hb)) * sb);
  auto d = [&](int r, int c) { return D[r * sb + c]; };
  for (int r = std::max(0, y0); r < std::min(y1, hb); ++r) {
    // The upper neighbour is not looked at in row 0; in the last row it
    // stands for the lower one.
    auto upClear = [&](int c) { return r == 0 || d(r - 1, c) == 0; };
    auto downClear = [&](int c) { return r == y1 - 1 ? (r == 0 || d(r - 1, c) == 0) : d(r + 1, c) == 0; };
    uint8_t* row = R + size_t(r) * sb;
    // Clears blocks from the left edge inwards while the next block and those above and below have
    // no detail. The following loop does the same from the right.
    for (int c = std::max(0, x0 - 1); c < sb - 1 && d(r, c + 1) == 0 && upClear(c) && downClear(c); ++c) row[c] = 0;
    for (int c = std::min(x1, wb - 1); c > 1 && d(r, c - 1) == 0 && upClear(c) && downClear(c); --c) row[c] = 0;
    for (int c = 0; c < x0; ++c) row[c] = 0;
    uint8_t* flags = m_pColumnFlags;
    // Peels a column from the top down. The first block that fails sets the column's flag, and the
    // flag keeps the lower rows of that column from being peeled here, even if they are smooth.
    auto topPeel = [&](int c, bool right, bool left) {
      if (flags[c] != 0) return;
      if (downClear(c) && (!right || d(r, c + 1) == 0) && (!left || d(r, c - 1) == 0))
        row[c] = 0;
      else
        flags[c] = 1;
    };
    if (x0 == 0) topPeel(0, true, false);
    for (int c = std::max(x0, 1); c <= x1 - 2; ++c) topPeel(c, true, true);
    // The last column is handled apart, because at the grid's edge it has no right neighbour to
    // read.
    if (x1 - 1 >= std::max(x0, 1)) topPeel(x1 - 1, x1 - 1 != wb - 1, true);
    for (int c = x1; c < wb; ++c) row[c] = 0;
  }
  for (int r = std::max(y1, 0); r < hb; ++r) std::memset(R + size_t(r) * sb, 0, size_t(sb));
}

void ROIDetector::CombineErosionMap(const uint8_t* src, uint8_t* dst) {
  const int sb = BlockStride();
  // Any non-zero value counts, and the result is written as 0 or 1, so maps marked with 255 can be
  // merged as well.
  for (int r = 0; r < BlockRows(); ++r)
    for (int c = 0; c < BlockColumns(); ++c) dst[r * sb + c] = (dst[r * sb + c] != 0 || src[r * sb + c] != 0) ? 1 : 0;
}

// Reduces the strong and weak pixel marks to blocks, drops lone blocks, grows the remainder in
// fading rings inside the box and writes the outcome to m_pBlockRegionMap.
void ROIDetector::GetForegroundMap(const uint8_t* blockAccum, const uint8_t* ignored, const uint8_t* weakPixels,
                                   TqRect box) {
  (void)ignored;
  const int wb = BlockColumns(), hb = BlockRows(), sb = BlockStride(), S = m_nMapStride;
  if (wb < 3 || hb < 3) return;
  std::memset(m_pBlockStrongMap, 0, size_t(hb) * sb);
  std::memset(m_pBlockWeakMap, 0, size_t(hb) * sb);
  for (int r = 0; r < hb; ++r)
    for (int c = 0; c < wb; ++c) {
      // One marked pixel among the 64 is enough to mark a block.
      bool strong = false, weak = false;
      for (int y = 8 * r; y < 8 * r + 8; ++y)
        for (int x = 8 * c; x < 8 * c + 8; ++x) {
          strong = strong || m_pStrongAccumMap[size_t(y) * S + x] != 0;
          weak = weak || weakPixels[size_t(y) * S + x] != 0;
        }
      if (strong) m_pBlockStrongMap[r * sb + c] = 255;
      if (weak) m_pBlockWeakMap[r * sb + c] = 255;
    }
  ErodeBlocks(m_pBlockStrongMap, sb, 1, hb - 1, 1, wb - 1);
  ErodeBlocks(m_pBlockWeakMap, sb, 1, hb - 1, 1, wb - 1);
  // Turns the inclusive pixel box into half-open block ranges, kept one block inside the grid for
  // NeighbourIs. A right edge of 100 gives 100 / 8 + 1 = 13, so block 12 is the last.
  const int top = std::max(1, box.nTop / 8), left = std::max(1, box.nLeft / 8);
  const int right = std::min(wb - 1, box.nRight / 8 + 1), bottom = std::min(hb - 1, box.nBottom / 8 + 1);
  // Blocks beside 255 become at least 127, those beside 127 at least 63 and those beside 63 at
  // least 31. The levels must fall in this order, since each ring grows from the one before.
  // Within a pass the written value differs from the one searched for, so the ring stays one block
  // wide.
  for (int level : {255, 127, 63})
    for (uint8_t* map : {m_pBlockStrongMap, m_pBlockWeakMap})
      for (int r = top; r < bottom; ++r)
        for (int c = left; c < right; ++c)
          if (NeighbourIs(map, sb, r, c, uint8_t(level)))
            map[r * sb + c] = std::max<uint8_t>(map[r * sb + c], uint8_t(level >> 1));
  for (int r = 0; r < hb; ++r)
    for (int c = 0; c < wb; ++c) {
      const int i = r * sb + c;
      // A strong block, rings included, is taken outright. A block that is only weak takes its
      // value from blockAccum, and the others become 0.
      m_pBlockRegionMap[i] = m_pBlockStrongMap[i] != 0 ? 1 : (m_pBlockWeakMap[i] != 0 ? blockAccum[i] : 0);
    }
}

// Marks the pixels of each non-zero block as unknown in the trimap. The corners are inclusive:
// column 5, row 2 covers x 40 to 47 and y 16 to 23.
void ROIDetector::SetUnknownTrimap(const uint8_t* blocks) {
  const int wb = BlockColumns(), hb = BlockRows(), sb = BlockStride();
  if (wb < 3 || hb < 3) return;
  for (int r = 0; r < hb; ++r)
    for (int c = 0; c < wb; ++c)
      if (blocks[r * sb + c] != 0) m_grabcut.SetTrimap(8 * c, 8 * r, 8 * c + 7, 8 * r + 7, TRIMAP_UNKNOWN);
  // The rows below the grid, under the last block row's marks.
  if (8 * hb > m_nGreyHeight - 1) return;
  // With 12 block rows and a height of 100, pixel rows 96 to 99 belong to no block and take the
  // marks of block row 11.
  for (int c = 0; c < wb; ++c)
    if (blocks[(hb - 1) * sb + c] != 0)
      m_grabcut.SetTrimap(8 * c, 8 * hb, 8 * c + 7, m_nGreyHeight - 1, TRIMAP_UNKNOWN);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
