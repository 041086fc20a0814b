/*
 * Scores each pixel of a YV12 picture by adding small capped terms for colour, brightness, edge
 * strength and block texture. ProcessAdjust first fills the gradient and detail maps for the whole
 * picture, then combines them with the planes row by row, so both maps must be complete before
 * scoring starts. Initialize comes before that, because it sets the strides and allocates the
 * scratch buffers, which are overwritten by each run. The scalar and SSE2 row functions give the
 * same scores, and a change to one has to be made in the other.
 */
#include "photo/stereo/LocalAdjuster.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engutil/memory/MemoryManager.h"
#include "engutil/blocks/ThreadToolBlocks.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

// A ramp from 0 at `floor` up to `limit`: with floor 75 and limit 16, a value of 80 gives 5, and
// 91 or more gives 16.
inline int32_t Band(int32_t v, int32_t floor, int32_t limit) { return std::min(std::max(v - floor, 0), limit); }

// Clearing the pointer matters when an allocation in Initialize throws: the destructor would
// otherwise free the old blocks a second time.
template <typename T>
void ReleaseBlock(T*& block) {
  engutil::g_memory_manager.AlignedFree(block);
  block = nullptr;
}

}  // namespace

void LocalScoreRow_c(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, const uint8_t* gradient,
                     const uint8_t* detail, uint8_t* out, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const int32_t u = cb[x / 2], v = cr[x / 2];
    // Lower Cb and higher Cr score more. The two Cr ramps leave a plateau between 91 and 130, and
    // the three terms together reach 48 at most.
    const int32_t colour = std::min(std::max(127 - u, 0), 16) + Band(v, 75, 16) + Band(v, 130, 16);
    const int32_t bright = Band(y[x], 64, 8) + Band(y[x], 185, 8);
    // 4113 / 65536 is about 1/16, and 4113 is the smallest factor that still takes 255 to 16; 4112
    // would give 15.
    const int32_t edges = (gradient[x] * 4113) >> 16;
    const int32_t texture = (detail[x] * 4113) >> 16;
    const int32_t sum = std::min(colour + bright + edges + texture, 255);
    // The terms add up to at most 48 + 16 + 16 + 16 = 96, and 96 x 680 >> 8 is exactly 255, so the
    // gain stretches the sum over the whole byte range.
    out[x] = static_cast<uint8_t>(std::min(255, (sum * 680) >> 8));
  }
}

// Handles sixteen pixels at a time and leaves the rest of the row to the scalar function. Unsigned
// saturating subtraction stops at 0 and so replaces the scalar max(v - floor, 0).
void LocalScoreRow_sse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, const uint8_t* gradient,
                        const uint8_t* detail, uint8_t* out, int32_t width) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c16 = _mm_set1_epi8(16), c8 = _mm_set1_epi8(8);
  const __m128i c127 = _mm_set1_epi8(127), c75 = _mm_set1_epi8(75), c130 = _mm_set1_epi8(static_cast<char>(130));
  const __m128i c64 = _mm_set1_epi8(64), c185 = _mm_set1_epi8(static_cast<char>(185));
  const __m128i k4113 = _mm_set1_epi16(4113), k85 = _mm_set1_epi16(85);
  // (v x 4113) >> 16 of sixteen bytes.
  auto sixteenth = [&](__m128i v) {
    const __m128i lo = _mm_mulhi_epu16(_mm_unpacklo_epi8(v, zero), k4113);
    const __m128i hi = _mm_mulhi_epu16(_mm_unpackhi_epi8(v, zero), k4113);
    return _mm_packus_epi16(lo, hi);
  };
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
    // Eight chroma bytes serve sixteen pixels, so the load reads no further than the block being
    // scored.
    const __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2));
    const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2));
    const __m128i u = _mm_unpacklo_epi8(u8, u8);  // each chroma sample for two pixels
    const __m128i v = _mm_unpacklo_epi8(v8, v8);
    __m128i sum = _mm_min_epu8(_mm_subs_epu8(c127, u), c16);
    sum = _mm_adds_epu8(sum, _mm_min_epu8(_mm_subs_epu8(v, c75), c16));
    sum = _mm_adds_epu8(sum, _mm_min_epu8(_mm_subs_epu8(v, c130), c16));
    sum = _mm_adds_epu8(sum, _mm_min_epu8(_mm_subs_epu8(luma, c64), c8));
    sum = _mm_adds_epu8(sum, _mm_min_epu8(_mm_subs_epu8(luma, c185), c8));
    sum = _mm_adds_epu8(sum, sixteenth(_mm_loadu_si128(reinterpret_cast<const __m128i*>(gradient + x))));
    sum = _mm_adds_epu8(sum, sixteenth(_mm_loadu_si128(reinterpret_cast<const __m128i*>(detail + x))));
    // (sum x 680) >> 8 is (sum x 85) >> 5, which stays in 16 bits.
    const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(sum, zero), k85), 5);
    const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(sum, zero), k85), 5);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
  }
  // An odd start would split a chroma pair; x is a multiple of 16 here.
  LocalScoreRow_c(y + x, cb + x / 2, cr + x / 2, gradient + x, detail + x, out + x, width - x);
}

LocalAdjuster::~LocalAdjuster() { FreeBuffers(); }

void LocalAdjuster::FreeBuffers() {
  ReleaseBlock(gradientMap);
  ReleaseBlock(diffRows);
  ReleaseBlock(smoothRows);
  ReleaseBlock(detailMap);
}

void LocalAdjuster::SetParameter(AmbrelParameter p) { parameter = p; }

// `s` is the row pitch in bytes of the luma plane and of the byte maps, and the pitch in elements
// of the int16_t rows. All four buffers are replaced on every call, so pointers taken from an
// earlier size become invalid.
void LocalAdjuster::Initialize(int32_t w, int32_t h, int32_t s) {
  width = w;
  height = h;
  stride = s;
  alignedWidth = (w + 15) & ~15;
  alignedHeight = (h + 15) & ~15;
  // Half the aligned width: 500 pixels give 512 and a chroma pitch of 256.
  chromaStride = ((w + 15) / 16) * 8;
  FreeBuffers();
  const uint64_t plane = uint64_t(std::max(s, 0)) * uint64_t(std::max(alignedHeight, 0));
  // Two bytes per element, and two rows more than the picture for the padding above and below.
  const uint64_t rows = uint64_t(std::max(s, 0)) * 2 * (uint64_t(std::max(alignedHeight, 0)) + 2);
  gradientMap = static_cast<uint8_t*>(engutil::g_memory_manager.AlignedMalloc(plane, 32));
  diffRows = static_cast<int16_t*>(engutil::g_memory_manager.AlignedMalloc(rows, 32));
  smoothRows = static_cast<int16_t*>(engutil::g_memory_manager.AlignedMalloc(rows, 32));
  detailMap = static_cast<uint8_t*>(engutil::g_memory_manager.AlignedMalloc(plane, 32));
}

// Splits the 3 x 3 Sobel filter into a horizontal pass kept in diffRows and smoothRows and a
// vertical pass over three of their rows. The scratch rows are sized by Initialize, so `rows` must
// not exceed alignedHeight, nor `s` the stride given there.
void LocalAdjuster::ComputeGradient(uint8_t* src, uint8_t* dst, int32_t validWidth, int32_t rows, int32_t s) {
  const int32_t cols = alignedWidth;
  if (rows <= 0 || cols <= 0) return;
  for (int32_t j = 0; j < rows && validWidth > 0; ++j) {
    uint8_t* row = src + int64_t{j} * s;
    // Writes into the source itself. If validWidth already reaches alignedWidth the range is empty
    // and the source stays as it was.
    std::fill(row + validWidth, row + std::max(cols, validWidth), row[validWidth - 1]);
  }
  // Horizontal passes, row j stored one row down; the padding rows repeat
  // the first and the last row.
  for (int32_t j = 0; j < rows; ++j) {
    const uint8_t* row = src + int64_t{j} * s;
    int16_t* diff = diffRows + int64_t{j + 1} * s;
    int16_t* smooth = smoothRows + int64_t{j + 1} * s;
    for (int32_t x = 0; x < cols; ++x) {
      // The outermost columns use themselves as the missing neighbour.
      const int32_t left = row[x > 0 ? x - 1 : x];
      const int32_t right = row[x + 1 < cols ? x + 1 : x];
      diff[x] = static_cast<int16_t>(left - right);
      smooth[x] = static_cast<int16_t>(left + 2 * row[x] + right);
    }
  }
  const size_t rowBytes = size_t(cols) * sizeof(int16_t);
  // Has to follow the horizontal loop, since it copies rows that the loop has just written. The
  // vertical pass can then read a row above and below without testing for the border.
  std::memcpy(diffRows, diffRows + s, rowBytes);
  std::memcpy(smoothRows, smoothRows + s, rowBytes);
  std::memcpy(diffRows + int64_t{rows + 1} * s, diffRows + int64_t{rows} * s, rowBytes);
  std::memcpy(smoothRows + int64_t{rows + 1} * s, smoothRows + int64_t{rows} * s, rowBytes);
  for (int32_t j = 0; j < rows; ++j) {
    const int16_t* d = diffRows + int64_t{j} * s;  // rows j - 1, j, j + 1 of the picture
    const int16_t* m = smoothRows + int64_t{j} * s;
    uint8_t* out = dst + int64_t{j} * s;
    for (int32_t x = 0; x < cols; ++x) {
      const int32_t gx = d[x] + 2 * d[x + s] + d[x + 2 * s];
      const int32_t gy = std::abs(m[x] - m[x + 2 * s]);
      // An upright step of 40 gives 40 x (1 + 2 + 1) = 160; from a step of 64 on, the result is
      // held at 255.
      out[x] = static_cast<uint8_t>(std::min(std::abs(gx) + gy, 255));
    }
  }
}

// Works on whole blocks only; a picture less than 8 pixels wide or high leaves `dst` untouched.
void LocalAdjuster::ComputeDetail(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t s) {
  const int32_t blocksX = w / 8, blocksY = h / 8;
  if (blocksX <= 0 || blocksY <= 0) return;
  for (int32_t by = 0; by < blocksY; ++by) {
    for (int32_t bx = 0; bx < blocksX; ++bx) {
      const int64_t at = int64_t{by} * 8 * s + bx * 8;
      const uint8_t t = static_cast<uint8_t>(std::min(engutil::get_block_detail(src + at, s, 8) / 16, 255));
      for (int32_t r = 0; r < 8; ++r) std::memset(dst + at + int64_t{r} * s, t, 8);
    }
    for (int32_t r = 0; r < 8; ++r) {
      uint8_t* row = dst + (int64_t{by} * 8 + r) * s;
      // Extends the last block's value to the full stride, not just to `w`. This comes before the
      // copy of the last row below, which takes all `s` bytes.
      std::fill(row + blocksX * 8, row + s, row[blocksX * 8 - 1]);
    }
  }
  const uint8_t* lastRow = dst + (int64_t{blocksY} * 8 - 1) * s;
  // With h = 20 there are two bands, and rows 16 to 19 repeat row 15.
  for (int32_t j = blocksY * 8; j < h; ++j) std::memcpy(dst + int64_t{j} * s, lastRow, size_t(s));
}

DepthCueResult LocalAdjuster::ProcessAdjust(uint8_t* yv12, uint8_t* out) {
  uint8_t* luma = yv12;
  const uint8_t* cr = yv12 + int64_t{height} * stride;
  // For a stride of 512 and a height of 480, V starts at 245760 and U at 307200, which is 240 rows
  // of 256 bytes later.
  const uint8_t* cb = yv12 + int64_t{height} * stride * 5 / 4;
  ComputeGradient(luma, gradientMap, alignedWidth, alignedHeight, stride);
  ComputeDetail(luma, detailMap, alignedWidth, alignedHeight, stride);
  for (int32_t j = 0; j < height; ++j) {
    const int64_t at = int64_t{j} * stride;
    // Two luma rows share one chroma row, hence j / 2.
    const int64_t chroma = int64_t{j / 2} * chromaStride;
    LocalScoreRow_sse2(luma + at, cb + chroma, cr + chroma, gradientMap + at, detailMap + at, out + at,
                       alignedWidth);
  }
  // The result is the same for every picture; no step above reports a failure.
  return {true, 255};
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
