/*
 * Builds a depth map from where the picture is sharp. GetDepthMap marks sharp luma pixels, drops
 * isolated ones and spreads the rest over blocks of 8 x 8; empty blocks connected to the border
 * become background, and their colours alone are added to the histogram of the colour model. The
 * model's map is then masked by the non-background blocks and closed. The stages hand their
 * results on through member buffers, so they must run in the order GetDepthMap gives them, after
 * Initialize has sized those buffers and Prepare has emptied the histogram.
 */
#include "photo/stereo/FocusDepthCue.h"

#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "photo/stereo/CueBuffers.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

constexpr int32_t kSteepThreshold = 140;  // on the 16-times scale: 8.75 grey levels
constexpr int32_t kCandidateReach = 4;    // blocks
constexpr int32_t kSampleWeight = 255;

inline __m128i Load8(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
inline __m128i Load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store16(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

}  // namespace

FocusDepthCue::FocusDepthCue() = default;

FocusDepthCue::~FocusDepthCue() { FreeMaps(); }

void FocusDepthCue::FreeMaps() {
  ReleaseCueArray(m_pSteepGradient);
  ReleaseCueArray(m_pGradientCandidate);
  ReleaseCueArray(m_pNeighbourCount);
  ReleaseCueArray(m_pSmoothRows);
  ReleaseCueArray(m_pBlockMap);
  ReleaseCueArray(m_pDetailTable);
  ReleaseCueArray(m_pRegionMask);
}

// Sizes are rounded up to whole 16s, negative ones counting as 0: a width of 1001 gives 1008.
// Later steps work on this padded area, so the block tables have an even number of rows and
// columns.
void FocusDepthCue::Initialize(int32_t width, int32_t height) {
  m_nWidth = width;
  m_nHeight = height;
  m_nAlignedWidth = (std::max(width, 0) + 15) & ~15;
  m_nAlignedHeight = (std::max(height, 0) + 15) & ~15;
  m_nBlockCount = (m_nAlignedHeight / 8) * (m_nAlignedWidth / 8);
  m_nPixelCount = m_nAlignedWidth * m_nAlignedHeight;
  FreeMaps();
  const uint64_t pixels = uint64_t(m_nPixelCount);
  // Two rows beyond the height leave room for a repeated row above and below the picture in the 3
  // x 3 sums.
  const uint64_t rows = uint64_t(m_nAlignedWidth) * uint64_t(std::max(height, 0) + 2);
  m_pSteepGradient = AllocateCueArray<uint8_t>(pixels);
  m_pGradientCandidate = AllocateCueArray<uint8_t>(pixels);
  m_pNeighbourCount = AllocateCueArray<uint8_t>(rows);
  m_pSmoothRows = AllocateCueArray<int16_t>(rows);
  m_pBlockMap = AllocateCueArray<uint8_t>(uint64_t(m_nBlockCount));
  m_pDetailTable = AllocateCueArray<uint8_t>(uint64_t(m_nBlockCount));
  m_pRegionMask = AllocateCueArray<uint8_t>(pixels);
  m_colorModel.Initialize(m_nAlignedWidth, m_nAlignedHeight);
  m_morphology.Initialize(m_nAlignedWidth, m_nAlignedHeight);
}

void FocusDepthCue::SetParameter(AmbrelParameter parameter) { m_parameter = parameter; }

void FocusDepthCue::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  m_colorModel.SetThreadPool(pool);
  m_morphology.SetThreadPool(pool);
}

// FillCandidateBlock adds to the histogram and GetDepthMap makes no call to empty it, so this
// belongs before the run for a new picture.
void FocusDepthCue::Prepare() { m_colorModel.ClearHistogram(); }

// Clears the padded width times the padded height, so the caller's buffer must be that large.
void FocusDepthCue::ClearMap(unsigned char* map) const { std::memset(map, 0, size_t(std::max(m_nPixelCount, 0))); }

// Failure is reported as {false, 0}. A picture at least 8 but under 16 rows high passes the first
// test yet fails later, as FillFocusHistogram then has no block rows to sample.
DepthCueResult FocusDepthCue::GetDepthMap(unsigned char* map, DepthCueImage planes, int32_t pitch, DepthCueImage) {
  if (m_nWidth < 8 || m_nHeight < 8) {
    ClearMap(map);
    return {false, 0};
  }
  ComputeSteepGradient(planes.pY, planes.pU, planes.pV, pitch);
  ErodeGradientCandidate();
  GetDetailTable();
  GetCandidateBlock();
  // The flood must have labelled the background before its colours are sampled. It fails when
  // candidates occupy the whole border, and the sampling fails when no background block lies in
  // the sampled area.
  if (!GetBoundaryComponent() || !FillFocusHistogram(planes, pitch)) {
    ClearMap(map);
    return {false, 0};
  }
  // The histogram holds at least one block here, so there are colours.
  if (!m_colorModel.ComputeColorMap(map, planes, pitch)) return {false, 0};
  RefineFocusRegionDepth(map);
  return {true, 255};
}

// On flat luma the binomial sum equals 16 Y and the difference is 0. A lone pixel 12 levels above
// its surroundings gives 16 x 12 - 4 x 12 = 144 and is kept; one 11 levels above gives 132 and is
// dropped.
void FocusDepthCue::ComputeSteepGradient(const uint8_t* y, const uint8_t*, const uint8_t*, int32_t pitch) {
  const int32_t stride = m_nAlignedWidth, height = m_nHeight;
  // Luma is read up to this column, so its rows must extend to the width rounded up to 8; results
  // past the real width are wiped at the end of each row.
  const int32_t extent = (m_nWidth + 7) & ~7;  // whole groups of 8 columns
  std::memset(m_pSteepGradient, 0, size_t(m_nPixelCount));
  std::memset(m_pSmoothRows, 0, size_t(stride) * size_t(height + 2) * sizeof(int16_t));
  // [1 2 1] across each row into smoothing row y + 1, the edge pixels of the
  // extent repeated.
  for (int32_t j = 0; j < height; ++j) {
    const uint8_t* luma = y + int64_t{j} * pitch;
    int16_t* smooth = m_pSmoothRows + int64_t{j + 1} * stride;
    for (int32_t x = 0; x < extent; ++x) {
      const int32_t left = luma[x > 0 ? x - 1 : 0];
      const int32_t right = luma[x + 1 < extent ? x + 1 : extent - 1];
      smooth[x] = int16_t(left + 2 * luma[x] + right);
    }
  }
  const size_t rowBytes = size_t(stride) * sizeof(int16_t);
  // Repeats the first and last rows outward. Image row j sits in smoothing row j + 1, so the loop
  // below finds its upper neighbour at row j.
  std::memcpy(m_pSmoothRows, m_pSmoothRows + stride, rowBytes);
  std::memcpy(m_pSmoothRows + int64_t{height + 1} * stride, m_pSmoothRows + int64_t{height} * stride, rowBytes);
  // |16 Y - the 3 x 3 binomial sum| of 8 pixels at a time, kept above 140.
  const __m128i zero = _mm_setzero_si128(), threshold = _mm_set1_epi16(kSteepThreshold);
  for (int32_t j = 0; j < height; ++j) {
    const int16_t* above = m_pSmoothRows + int64_t{j} * stride;
    const int16_t* middle = above + stride;
    const int16_t* below = middle + stride;
    const uint8_t* luma = y + int64_t{j} * pitch;
    uint8_t* out = m_pSteepGradient + int64_t{j} * stride;
    for (int32_t x = 0; x < extent; x += 8) {
      const __m128i blur = _mm_add_epi16(_mm_add_epi16(Load16(above + x), Load16(below + x)),
                                         _mm_slli_epi16(Load16(middle + x), 1));
      const __m128i centre = _mm_slli_epi16(_mm_unpacklo_epi8(Load8(luma + x), zero), 4);
      const __m128i d = _mm_sub_epi16(centre, blur);
      __m128i g = _mm_max_epi16(d, _mm_sub_epi16(zero, d));
      // The compare is strict, so 140 itself is dropped. Large differences saturate in the pack,
      // leaving output bytes of 0 or 141 to 255.
      g = _mm_and_si128(g, _mm_cmpgt_epi16(g, threshold));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(g, g));
    }
    std::memset(out + m_nWidth, 0, size_t(extent - m_nWidth));
  }
}

// Two buffers serve twice here: the candidate map first holds the 0/1 marks and at the end the
// result, and the count buffer first holds the row sums and then the 3 x 3 counts.
void FocusDepthCue::ErodeGradientCandidate() {
  const int32_t stride = m_nAlignedWidth, height = m_nHeight;
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1), two = _mm_set1_epi8(2);
  // B: 1 on steep pixels.
  for (int32_t j = 0; j < height; ++j) {
    const uint8_t* steep = m_pSteepGradient + int64_t{j} * stride;
    uint8_t* b = m_pGradientCandidate + int64_t{j} * stride;
    for (int32_t x = 0; x < stride; x += 16) Store16(b + x, _mm_andnot_si128(_mm_cmpeq_epi8(Load16(steep + x), zero), one));
  }
  // Horizontal three-sums into rows 1 .. H, 0 beyond the row.
  for (int32_t j = 0; j < height; ++j) {
    const uint8_t* b = m_pGradientCandidate + int64_t{j} * stride;
    uint8_t* sum = m_pNeighbourCount + int64_t{j + 1} * stride;
    for (int32_t x = 0; x < stride; ++x)
      sum[x] = uint8_t((x > 0 ? b[x - 1] : 0) + b[x] + (x + 1 < stride ? b[x + 1] : 0));
  }
  std::memcpy(m_pNeighbourCount, m_pNeighbourCount + stride, size_t(stride));
  std::memcpy(m_pNeighbourCount + int64_t{height + 1} * stride, m_pNeighbourCount + int64_t{height} * stride,
              size_t(stride));
  // Row j becomes the 3 x 3 count of image row j; rows below are still the
  // three-sums when it is written.
  for (int32_t j = 0; j < height; ++j) {
    uint8_t* row = m_pNeighbourCount + int64_t{j} * stride;
    for (int32_t x = 0; x < stride; x += 16)
      Store16(row + x, _mm_adds_epu8(_mm_adds_epu8(Load16(row + x), Load16(row + stride + x)),
                                     Load16(row + 2 * stride + x)));
  }
  // The steep value where the pixel and at least two neighbours are steep.
  for (int32_t j = 0; j < height; ++j) {
    const uint8_t* steep = m_pSteepGradient + int64_t{j} * stride;
    const uint8_t* count = m_pNeighbourCount + int64_t{j} * stride;
    uint8_t* out = m_pGradientCandidate + int64_t{j} * stride;
    for (int32_t x = 0; x < stride; x += 16) {
      const __m128i keep = _mm_cmpgt_epi8(Load16(count + x), two);  // counts are at most 9
      Store16(out + x, _mm_and_si128(Load16(steep + x), keep));
    }
  }
  // GetDetailTable reads the padded height, and the loops above leave these rows unwritten; old
  // bytes there could turn into false candidate blocks.
  std::memset(m_pGradientCandidate + int64_t{height} * stride, 0, size_t(m_nAlignedHeight - height) * size_t(stride));
}

uint8_t FocusDepthCue::GetDetailBlockMax(const uint8_t* block, int32_t size, int32_t pitch) {
  if (size == 8) {
    __m128i m = Load8(block);
    for (int32_t r = 1; r < 8; ++r) m = _mm_max_epu8(m, Load8(block + int64_t{r} * pitch));
    // Folds the upper half onto the lower, then again by quarters and single bytes, until the
    // lowest byte holds the block's maximum.
    m = _mm_max_epu8(m, _mm_srli_si128(m, 4));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 2));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 1));
    return uint8_t(_mm_cvtsi128_si32(m));
  }
  uint8_t m = 0;
  for (int32_t r = 0; r < size; ++r)
    for (int32_t c = 0; c < size; ++c) m = std::max(m, block[int64_t{r} * pitch + c]);
  return m;
}

void FocusDepthCue::GetDetailTable() {
  const int32_t rows = BlockRows(), columns = BlockColumns(), stride = m_nAlignedWidth;
  std::memset(m_pDetailTable, 0, size_t(m_nBlockCount));
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c)
      m_pDetailTable[r * columns + c] = GetDetailBlockMax(m_pGradientCandidate + int64_t{r} * 8 * stride + c * 8, 8, stride);
}

void FocusDepthCue::GetCandidateBlock() {
  const int32_t rows = BlockRows(), columns = BlockColumns();
  std::memset(m_pBlockMap, FOCUS_BLOCK_EMPTY, size_t(m_nBlockCount));
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) {
      // Kept pixels are above 140 and the others 0, so this asks whether the block holds any kept
      // pixel.
      if (m_pDetailTable[r * columns + c] <= kSteepThreshold) continue;
      const int32_t c0 = std::max(c - kCandidateReach, 0), c1 = std::min(c + kCandidateReach, columns - 1);
      for (int32_t rr = std::max(r - kCandidateReach, 0); rr <= std::min(r + kCandidateReach, rows - 1); ++rr)
        std::memset(m_pBlockMap + rr * columns + c0, FOCUS_BLOCK_CANDIDATE, size_t(c1 - c0 + 1));
    }
}

// Floods the background inward from the border through the eight neighbours. Candidate blocks stop
// it, so an empty block enclosed by candidates stays FOCUS_BLOCK_EMPTY and later counts as part of
// the focused region. The answer is false when the table is empty or its border has no empty block
// to start from.
bool FocusDepthCue::GetBoundaryComponent() {
  const int32_t rows = BlockRows(), columns = BlockColumns();
  if (rows <= 0 || columns <= 0) return false;
  uint8_t* state = m_pBlockMap;
  bool border = false;
  const auto mark = [&](int32_t i) {
    if (state[i] != FOCUS_BLOCK_EMPTY) return;
    state[i] = FOCUS_BLOCK_BACKGROUND;
    border = true;
  };
  for (int32_t c = 0; c < columns; ++c) {
    mark(c);
    mark((rows - 1) * columns + c);
  }
  for (int32_t r = 1; r < rows - 1; ++r) {
    mark(r * columns);
    mark(r * columns + columns - 1);
  }
  if (!border) return false;
  if (rows <= 2) return true;
  // Each pass carries the background right and down at once; passes repeat
  // until nothing changes, which reaches every empty block connected to it.
  for (bool changed = true; changed;) {
    // A block here only goes from empty to background, so the passes come to an end.
    changed = false;
    for (int32_t r = 1; r < rows - 1; ++r)
      for (int32_t c = 1; c < columns - 1; ++c) {
        uint8_t& s = state[r * columns + c];
        if (s != FOCUS_BLOCK_EMPTY) continue;
        bool reached = false;
        for (int32_t dr = -1; dr <= 1 && !reached; ++dr)
          for (int32_t dc = -1; dc <= 1 && !reached; ++dc)
            reached = state[(r + dr) * columns + c + dc] == FOCUS_BLOCK_BACKGROUND;
        if (reached) {
          s = FOCUS_BLOCK_BACKGROUND;
          changed = true;
        }
      }
  }
  return true;
}

// Chroma has half the luma resolution both ways, so each Cb, Cr pair serves 2 x 2 luma pixels and
// the block adds 64 samples. For block row 3 and r = 5, luma row 29 goes with chroma row 14.
void FocusDepthCue::FillCandidateBlock(DepthCueImage planes, int32_t blockRow, int32_t blockColumn, int32_t pitch) {
  const int32_t chromaPitch = pitch / 2;
  for (int32_t r = 0; r < 8; ++r) {
    const uint8_t* luma = planes.pY + int64_t{8 * blockRow + r} * pitch + 8 * blockColumn;
    const int64_t chroma = int64_t{4 * blockRow + r / 2} * chromaPitch + 4 * blockColumn;
    for (int32_t v = 0; v < 4; ++v) {
      const int32_t cb = planes.pU[chroma + v], cr = planes.pV[chroma + v];
      m_colorModel.AddWeight(luma[2 * v], cb, cr, kSampleWeight);
      m_colorModel.AddWeight(luma[2 * v + 1], cb, cr, kSampleWeight);
    }
  }
}

bool FocusDepthCue::FillFocusHistogram(DepthCueImage planes, int32_t pitch) {
  // Whole blocks inside the picture only: block rows of whole 16-row pairs.
  const int32_t rows = 2 * (m_nHeight / 16), columns = m_nWidth / 8, stateColumns = BlockColumns();
  bool sampled = false;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) {
      if (m_pBlockMap[r * stateColumns + c] != FOCUS_BLOCK_BACKGROUND) continue;
      FillCandidateBlock(planes, r, c, pitch);
      sampled = true;
    }
  return sampled;
}

void FocusDepthCue::RefineFocusRegionDepth(unsigned char* map) {
  const int32_t rows = BlockRows(), columns = BlockColumns(), stride = m_nAlignedWidth;
  std::memset(m_pRegionMask, 0, size_t(m_nPixelCount));
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) {
      // Enclosed empty blocks pass this test too, so holes inside the focused region are masked in
      // with it.
      if (m_pBlockMap[r * columns + c] == FOCUS_BLOCK_BACKGROUND) continue;
      for (int32_t k = 0; k < 8; ++k) std::memset(m_pRegionMask + (int64_t{r} * 8 + k) * stride + c * 8, 255, 8);
    }
  m_morphology.BoundGradient(m_pRegionMask, stride, 2);
  // Adding 1 makes the scale exact at both ends: mask 255 keeps the map value, mask 0 gives 0, and
  // mask 127 takes 200 to 100.
  for (int32_t i = 0; i < m_nPixelCount; ++i) map[i] = uint8_t(((m_pRegionMask[i] + 1) * map[i]) >> 8);
  // Closing with the grey hole fill between its maximum and minimum pass.
  m_morphology.CloseFillHole(map, stride, 2, INT_MAX, false);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
