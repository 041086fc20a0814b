/*
 * Turns one of four fixed 81 x 81 shape tables into the aperture of a blur, first as a dense float
 * array and then as a list of weighted taps. SetKernelParameter drives the work: it picks the
 * table, derives an odd size from the scale, copies or area-averages the table into the array, and
 * rebuilds the taps from that array last. Resize2DKernel treats the two axes apart, with index and
 * weight lists worked out ahead of the pixel loop. The object owns both arrays and replaces them
 * in place, so pointers taken from the getters can go stale at the next rebuild.
 */
#include "photo/blur/BokehKernel.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engutil/memory/MemoryManager.h"
#include "photo/base/QvImageUtil.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// ceil(81 x scale) to the nearest integer, made odd by adding 1, at most 81.
int32_t KernelSize(float scale) {
  const float ceiling = std::ceil(BokehKernel::kBaseSize * scale);
  // Capped before the conversion, which a large scale would overflow.
  if (ceiling >= BokehKernel::kBaseSize) return BokehKernel::kBaseSize;
  // Scale 0.3 gives 24.3, then 25, which stays; scale 0.49 gives 39.69, then 40, made 41. An odd
  // size has a middle value, on which the centred resampling and the kernel halves rely.
  int32_t size = static_cast<int32_t>(std::nearbyint(ceiling));
  if (size % 2 == 0) size += 1;
  return size;
}

// The source interval of destination offset j at `scale`, clipped to the
// source half-size k. False when it lies wholly outside.
bool SourceInterval(int j, float scale, int k, float* start, float* end, int* first, int* last) {
  *start = (j - 0.5f) / scale;
  *end = (j + 0.5f) / scale;
  *first = static_cast<int>(std::nearbyint(*start));
  *last = static_cast<int>(std::nearbyint(*end));
  if (*first > k || *last < -k) return false;
  if (*first < -k) {
    *first = -k;
    *start = -k - 0.5f;
  }
  // At scale 0.5, offset 20 spans 39 to 41. The table's last pixel is 40, so the span is cut at
  // that pixel's outer edge, 40.5.
  if (*last > k) {
    *last = k;
    *end = k + 0.5f;
  }
  return true;
}

// The indices and weights of every destination offset of one axis.
struct AxisCoverage {
  std::vector<int> offsets;     // per destination offset: first entry, -1 when uncovered
  std::vector<int> counts;
  std::vector<int> indices;
  std::vector<float> weights;

  AxisCoverage(int dstHalf, float scale, int srcSize) {
    const int k = srcSize / 2;
    for (int j = -dstHalf; j <= dstHalf; ++j) {
      float start, end;
      int first, last;
      if (!SourceInterval(j, scale, k, &start, &end, &first, &last)) {
        offsets.push_back(-1);
        counts.push_back(0);
        continue;
      }
      // Positions are stored instead of pointers, because later growth of the vectors can move
      // their storage.
      const size_t at = indices.size();
      const int n = last >= first ? last - first + 1 : 0;
      indices.resize(at + n);
      weights.resize(at + n);
      counts.push_back(
          BokehKernel::DistributePixels(start, end, first, last, indices.data() + at, weights.data() + at));
      offsets.push_back(static_cast<int>(at));
    }
  }
};

}  // namespace

BokehKernel::~BokehKernel() {
  engutil::g_memory_manager.AlignedFree(m_pKernel);
  engutil::g_memory_manager.AlignedFree(m_pTaps);
}

bool BokehKernel::IsShapeSymmetricX(BokehShape shape) {
  return shape >= kBokehCircle && shape <= kBokehStar;
}

bool BokehKernel::IsShapeSymmetricY(BokehShape shape) {
  return shape == kBokehCircle || shape == kBokehCross;
}

const float* BokehKernel::GetBaseKernelArray(BokehShape shape) {
  switch (shape) {
    case kBokehCircle: return base_circle_kernel;
    case kBokehHeart: return base_heart_kernel;
    case kBokehCross: return base_cross_kernel;
    case kBokehStar: return base_star_kernel;
  }
  return nullptr;
}

bool BokehKernel::SetKernelParameter(BokehShape shape, float scale, bool halfColumns, bool halfRows) {
  const float* base = GetBaseKernelArray(shape);
  if (base == nullptr) return false;
  const int32_t size = KernelSize(scale);
  m_shape = shape;
  m_bHalfColumns = halfColumns;
  m_bHalfRows = halfRows;
  // A dense array lost to a failed allocation is made again even at the
  // same size.
  if (size != m_nSize || m_pKernel == nullptr) {
    m_nSize = size;
    // Rounded up to a multiple of 4: size 41 gets a stride of 44.
    m_nStride = (size + 3) & ~3;
    engutil::g_memory_manager.AlignedFree(m_pKernel);
    // Cleared before the new request, so that a throw leaves null behind and not a freed block
    // that the destructor would free again.
    m_pKernel = nullptr;
    m_pKernel = static_cast<float*>(
        engutil::g_memory_manager.AlignedMalloc(uint64_t(size) * uint64_t(m_nStride) * sizeof(float), 32));
  }
  // The padding of every row is kept at 0 for the four-wide readers.
  std::memset(m_pKernel, 0, size_t(size) * size_t(m_nStride) * sizeof(float));
  // Size 81 takes the table as it stands, also for scales just under 1: 0.98 gives 80, made odd as
  // 81. The copy goes row by row because the array's stride is 84.
  if (size == kBaseSize) {
    for (int r = 0; r < kBaseSize; ++r)
      std::memcpy(m_pKernel + size_t(r) * m_nStride, base + r * kBaseSize, kBaseSize * sizeof(float));
  } else {
    Resize2DKernel(base, kBaseSize, kBaseSize, kBaseSize, m_pKernel, size, size, m_nStride, scale, scale);
  }
  SetupSparseKernel();
  return true;
}

void BokehKernel::Resize2DKernel(const float* src, int srcWidth, int srcHeight, int srcStride,
                                 float* dst, int dstWidth, int dstHeight, int dstStride, float scaleX,
                                 float scaleY) {
  const int kx = srcWidth / 2, ky = srcHeight / 2;
  const int dx = dstWidth / 2, dy = dstHeight / 2;
  const AxisCoverage cols(dx, scaleX, srcWidth);
  const AxisCoverage rows(dy, scaleY, srcHeight);
  // The footprint in source pixels, 4 at scale 0.5. The full area divides even where a span was
  // cut at the table's edge, so the part outside counts as zeros.
  const float area = 1.0f / (scaleX * scaleY);
  for (int j = 0; j <= 2 * dy; ++j) {
    if (rows.offsets[j] < 0) continue;
    const int* ri = rows.indices.data() + rows.offsets[j];
    const float* rw = rows.weights.data() + rows.offsets[j];
    for (int i = 0; i <= 2 * dx; ++i) {
      if (cols.offsets[i] < 0) continue;
      const int* ci = cols.indices.data() + cols.offsets[i];
      const float* cw = cols.weights.data() + cols.offsets[i];
      float sum = 0.0f;
      for (int a = 0; a < rows.counts[j]; ++a) {
        // The indices count from the middle, -k to k, hence the shift by ky and kx.
        const float* line = src + (ri[a] + ky) * srcStride + kx;
        for (int b = 0; b < cols.counts[i]; ++b) sum += rw[a] * cw[b] * line[ci[b]];
      }
      dst[j * dstStride + i] = sum / area;
    }
  }
}

int BokehKernel::DistributePixels(float start, float end, int first, int last, int* indices,
                                  float* weights) {
  if (last < first) return 0;
  const int count = last - first + 1;
  for (int n = 0; n < count; ++n) {
    indices[n] = first + n;
    weights[n] = 1.0f;
  }
  // One pixel holds the whole span here; the two end formulas below would overwrite each other.
  if (count == 1) {
    weights[0] = end - start;
  } else {
    // Pixel n covers n - 0.5 to n + 0.5, and the end pixels count by their overlap: a span of 39
    // to 40.5 gives 0.5 for pixel 39 and 1 for pixel 40.
    weights[0] = first + 0.5f - start;
    weights[count - 1] = end + 0.5f - last;
  }
  return count;
}

void BokehKernel::SetupSparseKernel() {
  // A half includes the middle: size 41 keeps columns 0 to 20.
  const int32_t columns = m_bHalfColumns ? (m_nSize + 1) / 2 : m_nSize;
  const int32_t rows = m_bHalfRows ? (m_nSize + 1) / 2 : m_nSize;
  engutil::g_memory_manager.AlignedFree(m_pTaps);
  m_pTaps = nullptr;
  m_nTapCount = 0;
  m_pTaps = static_cast<BokehKernelTap*>(
      engutil::g_memory_manager.AlignedMalloc(uint64_t(columns) * uint64_t(rows) * sizeof(BokehKernelTap), 32));
  // Called on a kernel never built, or whose dense block was lost to a
  // failed allocation, the scan would read through null: no taps then.
  if (m_pKernel == nullptr) return;
  int32_t count = 0;
  for (int32_t r = 0; r < rows; ++r) {
    const float* line = m_pKernel + size_t(r) * m_nStride;
    // Tap positions count from the array's corner, not from its middle.
    for (int32_t c = 0; c < columns; ++c)
      if (line[c] > 0.0001f) m_pTaps[count++] = BokehKernelTap{c, r, line[c]};
  }
  m_nTapCount = count;
}

void BokehKernel::SaveKernelImage(const char* format, ...) const {
  if (m_pKernel == nullptr || m_nSize <= 0) return;
  char path[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(path, sizeof(path), format, args);
  va_end(args);
  engutil::QvImage* image = photo::qvCreateImage(engutil::QvSize{m_nSize, m_nSize}, 8, 1);
  for (int32_t r = 0; r < m_nSize; ++r) {
    uint8_t* out = image->imageData + ptrdiff_t(r) * image->rowStride;
    // Weights are drawn as they are, 1 as white, without scaling to the kernel's largest value.
    for (int32_t c = 0; c < m_nSize; ++c)
      out[c] = static_cast<uint8_t>(std::clamp(std::nearbyint(m_pKernel[size_t(r) * m_nStride + c] * 255.0f), 0.0f, 255.0f));
  }
  photo::qvSaveImage(path, image);
  photo::qvReleaseImage(&image);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
