// Circular and zoom blur in polar space: the padding of the samples that lie
// outside the picture, the colour weights, the blur windows and the
// running-sum blur of every polar column (stages 2 and 3).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "photo/blur/RadialBlurManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

constexpr int32_t kCircularKind = 1;

inline int32_t Wrap(int64_t v, int32_t n) {
  const int64_t m = v % n;
  return int32_t(m < 0 ? m + n : m);
}

inline int32_t ToInt(double v, double lo, double hi) { return int32_t(std::clamp(std::nearbyint(v), lo, hi)); }

// Blurs the columns of rows [first, end) of `src` into `dst`: row i is the
// weighted mean of the virtual rows start[i] ... end[i], each mapped to a
// real row by `mapRow`. The sums of a block of columns run down the band;
// moving from one window to the next subtracts the rows that left and adds
// those that entered, so the cost per row does not depend on the window's
// length. Unsigned 64-bit sums wrap while a window moves by more than its
// length and end exact.
template <typename MapRow, typename FarOutside>
void BlurColumns(uint16_t* const* src, uint16_t* const* dst, int32_t nCols, int32_t first, int32_t end,
                 const int32_t* start, const int32_t* stop, MapRow mapRow, FarOutside farOutside, bool brightness) {
  constexpr int32_t kBlock = 64;
  uint64_t sums[kBlock][5];
  for (int32_t c0 = 0; c0 < nCols; c0 += kBlock) {
    const int32_t n = std::min(kBlock, nCols - c0);
    std::memset(sums, 0, sizeof sums);
    auto accumulate = [&](int64_t virtualRow, bool add) {
      const int32_t row = mapRow(virtualRow);
      const uint16_t* s = src[row] + size_t(c0) * 4;
      for (int32_t j = 0; j < n; ++j, s += 4) {
        const uint64_t w = RadialBlurManager::ColourWeight(s, farOutside(row, c0 + j), brightness);
        const uint64_t m = add ? w : uint64_t(0) - w;
        sums[j][0] += m * s[0], sums[j][1] += m * s[1], sums[j][2] += m * s[2], sums[j][3] += m * s[3];
        sums[j][4] += m;
      }
    };
    auto emit = [&](int32_t i) {
      uint16_t* out = dst[i] + size_t(c0) * 4;
      for (int32_t j = 0; j < n; ++j, out += 4) {
        const float weight = float(sums[j][4]);
        for (int ch = 0; ch < 4; ++ch)
          out[ch] = uint16_t(std::clamp<long>(std::lrint(float(sums[j][ch]) / weight), 0, 65535));
      }
    };
    // `CircularCalFirstElementBlurSum`, `ZoomCalFirstElementBlurSum`.
    for (int64_t v = start[first]; v <= stop[first]; ++v) accumulate(v, true);
    emit(first);
    for (int32_t i = first + 1; i < end; ++i) {
      for (int64_t v = start[i - 1]; v < start[i]; ++v) accumulate(v, false);
      for (int64_t v = start[i]; v < start[i - 1]; ++v) accumulate(v, true);
      for (int64_t v = int64_t(stop[i - 1]) + 1; v <= stop[i]; ++v) accumulate(v, true);
      for (int64_t v = int64_t(stop[i]) + 1; v <= stop[i - 1]; ++v) accumulate(v, false);
      emit(i);
    }
  }
}

// The reflections and copies of one side of a circular hole: `dst` walks
// into the hole by `dstStep`, the source from `src` away from it by
// `srcStep`, turning round at `boundary` or at `own` (the hole's row next
// to the valid run).
void FillSide(uint16_t* const* rows, size_t offset, int32_t nAngles, int32_t dst, int32_t dstStep, int32_t count,
              int32_t src, int32_t srcStep, int32_t boundary, int32_t own, int32_t maxCopies) {
  int32_t reflections = 0;
  for (int32_t copies = 0; copies < count && copies < maxCopies; ++copies) {
    std::memcpy(rows[dst] + offset, rows[src] + offset, 8);
    dst = Wrap(int64_t(dst) + dstStep, nAngles);
    const int32_t next = Wrap(int64_t(src) + srcStep, nAngles);
    if (next == boundary || next == own) {  // `PaddingMeetBoundary`
      if (++reflections == 2) break;       // `StopPadding`
      srcStep = -srcStep;
    } else {
      src = next;
    }
  }
}

}  // namespace

uint32_t RadialBlurManager::ColourWeight(const uint16_t* s, bool bFarOutside, bool bBrightness) {
  if (bFarOutside) return 1;
  return bBrightness ? (uint32_t(s[0]) + s[1] + s[2]) / 65535u + 3u : 3u;
}

void RadialBlurManager::CalColorWeightTable(uint16_t* const* rows, int32_t nColumn, int32_t* weights) const {
  const int32_t radii = m_grid.nMaxR + 2;
  const int32_t* limit = m_LimitTable.Data();
  const size_t offset = size_t(nColumn) * 4;
  if (m_nKind == kCircularKind) {
    const int64_t margin = 4 * int64_t(radii) / 30;
    for (int32_t k = 0; k < m_grid.nAngles; ++k)
      weights[k] = int32_t(ColourWeight(rows[k] + offset, 4 * int64_t(nColumn) > 4 * int64_t(limit[k]) + margin,
                                        m_bEnableBrightness));
  } else {
    const int64_t margin = radii / 30;
    for (int32_t r = 0; r < radii; ++r)
      weights[r] =
          int32_t(ColourWeight(rows[r] + offset, r > int64_t(limit[nColumn]) + margin, m_bEnableBrightness));
  }
}

// ---- windows ----

void RadialBlurManager::CircularCreateBlurStartEndTable(int32_t nAngles, float fArc, float fDirection,
                                                        std::vector<int32_t>& start, std::vector<int32_t>& end) {
  // A window beyond a full turn only counts rows again; the half-length is
  // kept within one turn, since a strength no caller passes would otherwise
  // make its integer conversion undefined and the first sum of every band
  // walk billions of rows.
  const float g = std::trunc(0.25f * fArc * float(nAngles) / 360.0f);
  const int32_t half = int32_t(std::clamp(double(g), 0.0, double(nAngles)));
  // A shift by whole turns gives the same rows.
  const double shift = std::fmod(std::nearbyint(double(fDirection / 100.0f * float(half))), double(nAngles));
  const int32_t s = int32_t(shift);
  start.resize(size_t(nAngles));
  end.resize(size_t(nAngles));
  for (int32_t i = 0; i < nAngles; ++i) {
    start[size_t(i)] = i - half - s;
    end[size_t(i)] = i + half - s;
  }
}

void RadialBlurManager::ZoomCreateBlurStartEndTable(int32_t nRows, float fZoom, float fDirection,
                                                    std::vector<int32_t>& start, std::vector<int32_t>& end) {
  const float d = std::trunc(0.1f * fZoom * float(nRows));
  // Past twice the radius count a window only adds copies of the rim; the
  // bound keeps a zoom no caller passes from an undefined integer
  // conversion and first sums of billions of rows.
  const int32_t largest = int32_t(std::clamp(double(d), 0.0, 2.0 * nRows));
  const float span = float(nRows) / float(largest + 1);
  start.resize(size_t(nRows));
  end.resize(size_t(nRows));
  for (int32_t i = 0; i < nRows; ++i) {
    const int32_t h = std::min(int32_t(std::floor(float(i) / span)), largest);
    // A centre moved past an end gives the same clamped rows as one at it.
    const double moved = double(i) - double(std::nearbyint(float(h) * fDirection / 100.0f));
    const int32_t c = ToInt(moved, -double(h), double(nRows) - 1 + h);
    start[size_t(i)] = c - h;
    end[size_t(i)] = c + h;
  }
}

// ---- padding ----

std::vector<RadialBlurManager::PaddingHole> RadialBlurManager::FindCircularHoles(const int32_t* limit,
                                                                                 int32_t nAngles, int32_t r,
                                                                                 float fDirection) {
  std::vector<PaddingHole> holes;
  for (int32_t k = 0; k < nAngles;) {
    if (r < limit[k]) {
      ++k;
      continue;
    }
    PaddingHole hole;
    hole.start = k;
    while (k < nAngles && r >= limit[k]) ++k;
    hole.end = k - 1;
    hole.length = hole.end - hole.start;
    holes.push_back(hole);
  }
  if (holes.empty() || (holes.size() == 1 && holes[0].start == 0 && holes[0].end == nAngles - 1)) return {};
  if (holes.size() > 1 && holes.front().start == 0 && holes.back().end == nAngles - 1) {
    PaddingHole& last = holes.back();
    last.end = holes.front().end;
    last.length = nAngles + holes.front().end - last.start - 1;
    holes.erase(holes.begin());
  }
  // Directions beyond +-100 would put the split row outside the hole and
  // overwrite valid rows; the split stays inside it.
  const float f = std::clamp((100.0f + fDirection) / 200.0f, 0.0f, 1.0f);
  for (PaddingHole& hole : holes) {
    if (fDirection < 0) {
      int32_t middle = hole.start + int32_t(std::nearbyint(float(hole.length) * (0.3f * f + 0.7f)));
      hole.middle = middle >= nAngles ? middle - nAngles : middle;
    } else {
      int32_t middle = hole.end + int32_t(std::nearbyint(float(hole.length) * (-0.3f - 0.7f * f)));
      hole.middle = middle < 0 ? middle + nAngles : middle;
    }
  }
  std::vector<size_t> order(holes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return holes[a].length < holes[b].length; });
  for (size_t i = 0; i < order.size(); ++i) holes[order[i]].order = int32_t(i);
  return holes;
}

void RadialBlurManager::PadCircularColumn(uint16_t* const* rows, int32_t r, int32_t nAngles, const int32_t* limit,
                                          float fDirection) {
  const std::vector<PaddingHole> holes = FindCircularHoles(limit, nAngles, r, fDirection);
  const int32_t maxCopies = (nAngles + 1) / 5;
  const size_t offset = size_t(r) * 4;
  const size_t count = holes.size();
  std::vector<size_t> byOrder(count);
  for (size_t i = 0; i < count; ++i) byOrder[size_t(holes[i].order)] = i;
  for (size_t i : byOrder) {
    const PaddingHole& hole = holes[i];
    const int32_t prevEnd = holes[(i + count - 1) % count].end;
    const int32_t nextStart = holes[(i + 1) % count].start;
    const int32_t fromStart = Wrap(int64_t(hole.middle) - hole.start, nAngles) + 1;
    const int32_t fromEnd = Wrap(int64_t(hole.end) - hole.middle, nAngles);
    FillSide(rows, offset, nAngles, hole.start, 1, fromStart, Wrap(int64_t(hole.start) - 1, nAngles), -1, prevEnd,
             hole.start, maxCopies);
    FillSide(rows, offset, nAngles, hole.end, -1, fromEnd, Wrap(int64_t(hole.end) + 1, nAngles), 1, nextStart,
             hole.end, maxCopies);
  }
}

void RadialBlurManager::PadZoomColumn(uint16_t* const* rows, int32_t k, int32_t nAngles, int32_t nRows,
                                      const int32_t* limit) {
  const int32_t first = limit[k];
  // A ray that never leaves has nothing to pad; one that starts outside
  // (a centre outside the picture) has no valid sample to copy.
  if (first <= 0 || first >= nRows) return;
  const int32_t last = std::min(first + nRows / 10, nRows - 1);
  const size_t dstOffset = size_t(k) * 4;
  size_t srcOffset = dstOffset;
  int32_t src = first - 1, step = -1;
  for (int32_t dst = first; dst <= last; ++dst) {
    std::memcpy(rows[dst] + dstOffset, rows[src] + srcOffset, 8);
    src += step;
    if (src < 0) {  // through the centre onto the opposite ray
      int32_t opposite = k + nAngles / 2;
      if (opposite >= nAngles) opposite -= nAngles;
      srcOffset = size_t(opposite) * 4;
      src = 0;
      step = 1;
    }
  }
}

void RadialBlurManager::ProcessCircularBoundary(int32_t r, uint16_t* const* rows) {
  PadCircularColumn(rows, r, m_grid.nAngles, m_LimitTable.Data(), m_fDirection);
}

void RadialBlurManager::ProcessZoomBoundary(int32_t k, uint16_t* const* rows) {
  PadZoomColumn(rows, k, m_grid.nAngles, m_grid.nMaxR + 2, m_LimitTable.Data());
}

// ---- the blur ----

void RadialBlurManager::BlurPolar(float fStrength, float fDirection) {
  m_bPolarBlurred = false;
  m_fDirection = fDirection;
  uint16_t* const* polar = reinterpret_cast<uint16_t* const*>(m_PolarImage.ppRows);
  const int32_t radii = m_grid.nMaxR + 2, angles = m_grid.nAngles;
  uint32_t stage;
  int32_t rows;
  if (m_nKind == kCircularKind) {
    m_fBlurArc = CircularConvertedStrength(fStrength) / 100.0f * 180.0f;
    for (int32_t r = 0; r < radii; ++r) ProcessCircularBoundary(r, polar);
    CircularCreateBlurStartEndTable(angles, m_fBlurArc, fDirection, m_windowStart, m_windowEnd);
    stage = kStageCircularBlur, rows = angles;
  } else {
    m_fZoomFactor = ZoomFactor(fStrength);
    for (int32_t k = 0; k < angles; ++k) ProcessZoomBoundary(k, polar);
    ZoomCreateBlurStartEndTable(radii, m_fZoomFactor, fDirection, m_windowStart, m_windowEnd);
    stage = kStageZoomBlur, rows = radii;
  }
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    m_pThreadParam[i].ppPolar = reinterpret_cast<uint16_t**>(m_PolarImage.ppRows);
    m_pThreadParam[i].ppBlurredPolar = reinterpret_cast<uint16_t**>(m_BlurredPolarImage.ppRows);
  }
  RunStage(stage, 0, rows);
  m_bPolarBlurred = true;
  ++m_nPolarBlurCount;
}

void RadialBlurManager::CircularPolarVerticalBlur(uint16_t* const* src, uint16_t* const* dst, int32_t nFirst,
                                                  int32_t nEnd) {
  const int32_t angles = m_grid.nAngles, radii = m_grid.nMaxR + 2;
  const int32_t* limit = m_LimitTable.Data();
  const int64_t margin = 4 * int64_t(radii) / 30;
  BlurColumns(
      src, dst, radii, nFirst, nEnd, m_windowStart.data(), m_windowEnd.data(),
      [angles](int64_t v) { return Wrap(v, angles); },
      [limit, margin](int32_t k, int32_t r) { return 4 * int64_t(r) > 4 * int64_t(limit[k]) + margin; },
      m_bEnableBrightness);
  // The extra row repeats angle 0 for the way back.
  if (nFirst == 0) std::memcpy(dst[angles], dst[0], size_t(radii) * 8);
}

void RadialBlurManager::ZoomPolarVerticalBlur(uint16_t* const* src, uint16_t* const* dst, int32_t nFirst,
                                              int32_t nEnd) {
  const int32_t angles = m_grid.nAngles, radii = m_grid.nMaxR + 2;
  const int32_t* limit = m_LimitTable.Data();
  const int64_t margin = radii / 30;
  BlurColumns(
      src, dst, angles, nFirst, nEnd, m_windowStart.data(), m_windowEnd.data(),
      [radii](int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, radii - 1)); },
      [limit, margin](int32_t r, int32_t k) { return r > int64_t(limit[k]) + margin; }, m_bEnableBrightness);
  // The extra column repeats angle 0 for the way back.
  for (int32_t i = nFirst; i < nEnd; ++i) std::memcpy(dst[i] + size_t(angles) * 4, dst[i], 8);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
