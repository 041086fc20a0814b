/*
 * Holds the storage, remembered parameters and worker dispatch that the blurs share. RunStage
 * stores the stage number, gives each worker record a band of rows and forks; a worker enters
 * through RadialBlurMultiCore and RunOnBand picks the kernel. The stage number is one member read
 * by all bands, so it must not change until the join. Pictures reach the kernels as row pointers,
 * either owned by ChunkImage or borrowed through RadialBlurImageWrapper.
 */
#include "photo/blur/RadialBlurManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "engutil/host/CpuCount.h"
#include "platform/VxBandSplit.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

constexpr size_t kAlign = 32;

// The input is scaled to 0 ... 1 before the power, so 0 and 65535 map to themselves and no result
// leaves 16 bits. With exponent 1 / 2.8, 32768 becomes about 51,160, and the 2.8 table brings that
// back to about 32768.
std::array<uint16_t, 65536> GammaTable(float exponent) {
  std::array<uint16_t, 65536> table{};
  for (size_t i = 0; i < table.size(); ++i)
    table[i] = uint16_t(std::nearbyint(65535.0f * std::pow(float(i) / 65535.0f, exponent)));
  return table;
}

}  // namespace

// ---- AutoBuffer ----

template <typename T>
bool AutoBuffer<T>::Resize(size_t count) {
  // The pointer test matters for a count of 0 on an empty buffer, which would otherwise succeed
  // without storage.
  if (count <= m_nCapacity && m_pAligned) {
    m_nCount = count;
    return true;
  }
  Release();
  // The byte count, alignment slack included, would wrap past size_t and
  // buy a block smaller than the rows written into it.
  if (count > (std::numeric_limits<size_t>::max() - kAlign) / sizeof(T)) return false;
  const size_t bytes = count * sizeof(T) + kAlign;
  void* raw = std::malloc(bytes);
  if (!raw) return false;
  // Rounds up to the next multiple of 32: 0x1010 becomes 0x1020. The shift is at most 31 bytes,
  // which the slack covers. The unshifted pointer is kept because free accepts no other.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + kAlign - 1) & ~uintptr_t(kAlign - 1);
  m_pRaw = raw;
  m_pAligned = reinterpret_cast<T*>(start);
  m_nAllocated = count;
  m_nCapacity = count;
  m_nCount = count;
  return true;
}

template <typename T>
void AutoBuffer<T>::Release() {
  std::free(m_pRaw);
  m_pRaw = nullptr;
  m_pAligned = nullptr;
  m_nAllocated = m_nCapacity = m_nCount = 0;
}

// The member bodies live in this source file, so an element type used elsewhere needs its
// instantiation here or it will not link.
template class AutoBuffer<uint16_t>;
template class AutoBuffer<uint32_t>;
template class AutoBuffer<int32_t>;

// ---- ChunkImage ----

RadialBlurManager::ChunkImage::~ChunkImage() = default;

bool RadialBlurManager::ChunkImage::Allocate(int32_t width, int32_t height) {
  nWidth = width;
  nHeight = height;
  // The bytes in one row, not the distance between rows: each row is its own allocation, so rows
  // must be reached through ppRows.
  nStride = int32_t(int64_t(width) * 8);
  nFormat = 0;
  left = 0, top = 0, right = width, bottom = height;
  // Stays null until the last row has its storage, so a non-null ppRows marks a complete picture
  // on every return path.
  ppRows = nullptr;
  // The stride is kept in 32 bits, which a width past 2^28 would wrap, and a
  // negative size would become a row count no allocation can meet.
  if (width <= 0 || height <= 0 || int64_t(width) * 8 > std::numeric_limits<int32_t>::max()) return false;
  const size_t rows = size_t(height);
  // Growing replaces the whole set of row buffers and drops their pixels. A smaller height keeps
  // the spare rows for a later, taller picture.
  if (rows > m_nRowCount) {
    std::unique_ptr<AutoBuffer<uint16_t>[]> grown(new (std::nothrow) AutoBuffer<uint16_t>[rows]);
    if (!grown) return false;
    m_rows = std::move(grown);
    m_nRowCount = rows;
  }
  if (rows > m_nRowPointerCount) {
    std::unique_ptr<uint8_t*[]> pointers(new (std::nothrow) uint8_t*[rows]);
    if (!pointers) return false;
    m_rowPointers = std::move(pointers);
    m_nRowPointerCount = rows;
  }
  const size_t samples = size_t(width) * 4;
  for (size_t y = 0; y < rows; ++y) {
    if (!m_rows[y].Resize(samples)) return false;
    m_rowPointers[y] = reinterpret_cast<uint8_t*>(m_rows[y].Data());
  }
  ppRows = m_rowPointers.get();
  return true;
}

void RadialBlurManager::ChunkImage::ReleaseBuffer() {
  // Walks all the buffers held, not just nHeight, since an earlier picture may have been taller.
  // The emptied array itself stays for the next Allocate.
  for (size_t y = 0; y < m_nRowCount; ++y) m_rows[y].Release();
  ppRows = nullptr;
}

// ---- RadialBlurImageWrapper ----

void RadialBlurManager::RadialBlurImageWrapper::CopyHeader(int32_t width, int32_t height, int32_t stride,
                                                            uint32_t format, int64_t l, int64_t t, int64_t r,
                                                            int64_t b, bool withRect) {
  nWidth = width;
  nHeight = height;
  nStride = stride;
  nFormat = format;
  if (withRect) {
    left = l, top = t, right = r, bottom = b;
  } else {
    left = 0, top = 0, right = width, bottom = height;
  }
  ppRows = nullptr;
}

bool RadialBlurManager::RadialBlurImageWrapper::Wrap(const RadialBlurImage& image, bool withRect) {
  CopyHeader(image.nWidth, image.nHeight, image.nStride, image.nFormat, image.left, image.top, image.right,
             image.bottom, withRect);
  m_rowPointers.reset();
  // bottom > top: the difference fits unsigned 64 bits. Past the limits the
  // row offsets i x stride, or the pointer array's bytes, would wrap.
  const uint64_t rows = withRect ? (bottom > top ? uint64_t(bottom) - uint64_t(top) : 0) : uint64_t(std::max(nHeight, 0));
  if (rows == 0 || rows > uint64_t(std::numeric_limits<int64_t>::max() / 8) ||
      rows > std::numeric_limits<size_t>::max() / sizeof(uint8_t*))
    return false;
  m_rowPointers.reset(new (std::nothrow) uint8_t*[size_t(rows)]);
  if (!m_rowPointers) return false;
  // Pointer 0 is pData itself even with a rectangle: top 100 and bottom 130 give 30 pointers, and
  // pointer i stands for row 100 + i.
  for (uint64_t i = 0; i < rows; ++i) m_rowPointers[size_t(i)] = image.pData + int64_t(i) * int64_t(image.nStride);
  ppRows = m_rowPointers.get();
  return true;
}

bool RadialBlurManager::RadialBlurImageWrapper::Wrap(const RadialBlurImageChunk& image, bool withRect) {
  CopyHeader(image.nWidth, image.nHeight, image.nStride, image.nFormat, image.left, image.top, image.right,
             image.bottom, withRect);
  ppRows = image.ppRows;
  return ppRows != nullptr;
}

void RadialBlurManager::RadialBlurImageWrapper::Release() {
  m_rowPointers.reset();
  ppRows = nullptr;
}

// ---- the manager ----

const std::array<uint16_t, 65536>& RadialBlurManager::mp_pre_gamma_correction_array() {
  // The exponent is 1 / 2.8, the inverse of the post-gamma table's.
  static const std::array<uint16_t, 65536> table = GammaTable(0.35714287f);
  return table;
}

const std::array<uint16_t, 65536>& RadialBlurManager::mp_post_gamma_correction_array() {
  static const std::array<uint16_t, 65536> table = GammaTable(2.8f);
  return table;
}

RadialBlurManager::RadialBlurManager(uint64_t nAffinityMask) : m_nAffinityMask(nAffinityMask) {
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &RadialBlurManager::RadialBlurMultiCore,
              [this](RadialBlurThreadParam& p, int32_t) { p.pManager = this; }, m_pThreadParam, m_pThreadShell);
  m_nThreadCount = count;
  m_WeightRows.reset(new AutoBuffer<uint32_t>[size_t(count)]);
  ResetPreviousParameters();
  // Filled once for every manager; only read afterwards.
  mp_pre_gamma_correction_array();
  mp_post_gamma_correction_array();
}

RadialBlurManager::~RadialBlurManager() {
  // The shells go first, the last one first (delete[] runs backwards).
  m_pThreadShell.reset();
  m_pThreadParam.reset();
}

HRESULT RadialBlurManager::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  for (int32_t i = 0; i < m_nThreadCount; ++i) m_pThreadShell[i].SetThreadPool(pool);
  return S_OK;
}

HRESULT RadialBlurManager::SetRadialBlurEnableBrightness(bool bEnable) {
  m_bEnableBrightness = bEnable;
  return S_OK;
}

HRESULT RadialBlurManager::ReleaseBuffer() {
  m_TurnedImage.ReleaseBuffer();
  m_BlurredImage.ReleaseBuffer();
  m_PolarImage.ReleaseBuffer();
  m_BlurredPolarImage.ReleaseBuffer();
  m_LimitTable.Release();
  // The flag says that a blurred polar picture exists, so it must fall together with the rows.
  m_bPolarBlurred = false;
  return S_OK;
}

HRESULT RadialBlurManager::ResetPreviousParameters() {
  m_nPreviousStrength = 0;
  m_nPreviousDirection = 0;
  m_bPreviousBrightness = false;
  m_nKind = 0;
  return S_OK;
}

// Asking changes the answer: the first call with new values returns true and stores them, and the
// same call again returns false. A caller that gets true must therefore carry out the blur.
bool RadialBlurManager::IsNeedToReBlur(int32_t nStrength, int32_t nDirection) {
  if (nStrength == m_nPreviousStrength && nDirection == m_nPreviousDirection &&
      m_bEnableBrightness == m_bPreviousBrightness)
    return false;
  m_nPreviousStrength = nStrength;
  m_nPreviousDirection = nDirection;
  m_bPreviousBrightness = m_bEnableBrightness;
  return true;
}

// Covers size, pixel pointer and format only; the stride and the rectangle are left to the caller.
bool RadialBlurManager::IsValidImage(const RadialBlurImage& image) {
  return image.nWidth > 0 && image.nHeight > 0 && image.pData != nullptr && image.nFormat == 0;
}

bool RadialBlurManager::IsValidImage(const RadialBlurImageChunk& image) {
  return image.nWidth > 0 && image.nHeight > 0 && image.ppRows != nullptr && image.nFormat == 0;
}

// ---- worker dispatch ----

void RadialBlurManager::GetBand(int32_t nRows, int32_t nWorkers, int32_t nIndex, int32_t& nFirst, int32_t& nEnd) {
  // Rounding the band up can leave the last workers short or idle: 5 rows over 4 workers give 0-2,
  // 2-4, 4-5 and the empty 5-5.
  const vxplatform::Band<int64_t> band = vxplatform::CeilBand(nRows, nWorkers, nIndex);
  nFirst = int32_t(band.first);
  nEnd = int32_t(band.end);
}

void RadialBlurManager::RunStage(uint32_t nStage, int32_t nTop, int32_t nRows) {
  m_nStage = nStage;
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    RadialBlurThreadParam& p = m_pThreadParam[i];
    GetBand(nRows, m_nThreadCount, i, p.nStartRow, p.nEndRow);
    // The split is made from 0 and then moved: 10 rows from top 100 over 4 workers start at 100,
    // 103, 106 and 109.
    p.nStartRow += nTop;
    p.nEndRow += nTop;
    // Fetched anew for each stage, because a Resize that grows the buffer moves its storage.
    p.pWeightRow = m_WeightRows[i].Data();
  }
  // The lambda does for record k just what RadialBlurMultiCore does, so a share gives the same
  // result by either route.
  ForkJoinShares(m_pThreadShell.get(), m_nThreadCount, [this](int32_t k) { RunOnBand(m_pThreadParam[k]); });
}

void* RadialBlurManager::RadialBlurMultiCore(void* param) {
  if (!param) return nullptr;
  const auto& p = *static_cast<const RadialBlurThreadParam*>(param);
  p.pManager->RunOnBand(p);
  return nullptr;
}

void RadialBlurManager::RunOnBand(const RadialBlurThreadParam& p) {
  // Bands can be empty when there are few rows, and the kernels are not entered for them.
  if (p.nStartRow >= p.nEndRow) return;
  switch (m_nStage) {
    case kStageHorizontalBlur:
      MultiThreadKernelForHorizontalBlur(p.pWeightRow, p.nStartRow, p.nEndRow);
      break;
    case kStageNormalTransform:
      MultiThreadKernelForNormalTransform(p.nStartRow, p.nEndRow);
      break;
    // Both source forms share one kernel; the flag tells it whether the current stage is the chunk
    // one. The way back from polar below works alike.
    case kStageToPolar:
    case kStageChunkToPolar:
      PolarFromCartesian(p, m_nStage == kStageChunkToPolar);
      break;
    case kStageCircularBlur:
      // RunStage fills in only the row range and the weight row, so the polar row pointers must
      // already be in every record before this stage or the zoom one is dispatched.
      CircularPolarVerticalBlur(p.ppPolar, p.ppBlurredPolar, p.nStartRow, p.nEndRow);
      break;
    case kStageZoomBlur:
      ZoomPolarVerticalBlur(p.ppPolar, p.ppBlurredPolar, p.nStartRow, p.nEndRow);
      break;
    case kStagePolarToImage:
    case kStagePolarToChunk:
      PolarToCartesian(p, m_nStage == kStagePolarToChunk);
      break;
    default:
      break;
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
