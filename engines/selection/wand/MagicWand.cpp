/*
 * Selects the pixels whose colour is close to that of a seed pixel and merges them into a mask
 * owned by the caller. Initialize binds a picture and allocates the work mask; Apply then runs the
 * colour test, the optional flood fill with its extraction, the optional ring and the merge, in
 * that order, over this one buffer. The steps run on the calling thread or as passes of the
 * workers, where a pass ends before the next begins. The picture, work mask and task records are
 * shared state, so Initialize, Uninitialize and Apply take the same busy lock.
 */
#include "selection/wand/MagicWand.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/HostInfo.h"
#include "platform/ImagePrimitives.h"
#include "engutil/core/Common.h"
#include "engutil/host/SimdFlags.h"
#include "selection/base/BusyCall.h"
#include "selection/wand/MagicWandPixels.h"

namespace kelto {

using wand::MaskAt;

namespace {

wand::Block AsBlock(const KT_Rect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

// m_bUseSimd has to be set before InitializeThread, which picks the workers' loop from it. A
// failed start is not reported here; it stays in m_nThreadStatus and sends Apply to the single
// band.
MagicWand::MagicWand() : m_bUseSimd(engutil::g_is_support_SSE41) { InitializeThread(); }

// Workers waiting for a start signal touch neither picture nor mask, so the binding can go first.
// The busy lock is not taken, so no other call may still be running on the object.
MagicWand::~MagicWand() {
  ReleaseBinding();
  UnInitializeThread();
}

// The pointer handed out is this object with no count taken, so it is valid only as long as the
// wand lives.
HRESULT MagicWand::QueryInterface(const VxInterfaceId& iid, void** out) {
  if (!out) return E_FAIL;
  if (!IsEqualInterfaceId(iid, IID_MAGIC_WAND)) return E_FAIL;
  *out = static_cast<IMagicWand*>(this);
  return S_OK;
}

// Can be called repeatedly or on a half-made binding, since the pointers are nulled and free
// accepts null. The mask's sides keep their old values, so they mean nothing while m_pMaskBuffer
// is null.
void MagicWand::ReleaseBinding() {
  m_bInitialized = false;
  if (m_pSourceImage) engutil::qvReleaseImage(&m_pSourceImage);
  m_pSourceImage = nullptr;
  std::free(m_pMaskBuffer);
  m_pMaskBuffer = nullptr;
}

HRESULT MagicWand::Initialize(const KT_Image& image) {
  return BusyCall(m_csBusy, [&] { return InitializeUnguarded(image); });
}

HRESULT MagicWand::InitializeUnguarded(const KT_Image& image) {
  try {
    // This refusal comes before ReleaseBinding, so a bad picture leaves an earlier binding usable.
    // Failures further down leave the object unbound.
    if (image.format != 1 || image.width < 1 || image.height < 1 || !image.pixels) return E_FAIL;
    // The caller's BGRA pixels it reads and its one-byte work mask: past
    // the machine's memory, refused before anything changes.
    if (!PictureFits(image.width, image.height, 4, 1)) return E_OUTOFMEMORY;
    ReleaseBinding();
    // Rounds so that 16 bytes fit before the row and at least one after it: width 67 gives 99 &
    // ~15 = 96, which is 16 + 67 + 13, and width 15 gives 32, which is 16 + 15 + 1. The sum is
    // made in 64 bits, as adding 32 could overflow an int.
    const int64_t width = (int64_t(image.width) + 32) & ~int64_t(15);
    // This is the height plus two border rows, rounded up to a multiple of 16: 14 gives 16, with
    // one row above and one below, and 41 gives 48, with one above and six below.
    const int64_t height = (int64_t(image.height) + 17) & ~int64_t(15);
    // The work mask's sides are int fields: wider would wrap them.
    if (width > INT_MAX || height > INT_MAX) return E_OUTOFMEMORY;
    m_nMaskWidth = int(width);
    m_nMaskHeight = int(height);
    // Multiplied as size_t, because two sides that each fit an int can have a product that does
    // not.
    const size_t bytes = size_t(width) * size_t(height);
    m_pMaskBuffer = static_cast<unsigned char*>(engutil::AllocAlignedOrReport(bytes, 16));
    if (!m_pMaskBuffer) {
      ReleaseBinding();
      return E_OUTOFMEMORY;
    }
    std::memset(m_pMaskBuffer, 0, bytes);
    // A view that cannot be made (rows shorter than four bytes a pixel give
    // none) leaves the object unbound: every Apply then answers E_FAIL.
    if (InputKTImageTo8BitQvImage(image, m_pSourceImage, false)) m_bInitialized = true;
    return S_OK;
  } catch (...) {
    ReleaseBinding();
    return E_FAIL;
  }
}

// Drops the picture and the work mask but keeps the workers, so a later Initialize does not have
// to start them again.
HRESULT MagicWand::Uninitialize() {
  return BusyCall(m_csBusy, [&] {
    ReleaseBinding();
    return S_OK;
  });
}

// Resets the border that the last Apply may have left marked. The image part is not cleared,
// because the colour test that follows runs over all of it. With 41 image rows in a mask of 48,
// the cleared rows are row 0 and rows 42 to 47.
void MagicWand::ClearBorder() {
  const int w = m_pSourceImage->width, h = m_pSourceImage->height;
  std::memset(m_pMaskBuffer, 0, size_t(m_nMaskWidth));
  for (int y = 0; y < h; ++y) {
    // The pointer stands at image column 0, which is byte 16 of the buffer row. For width 67 in a
    // mask row of 96, the two calls clear 16 bytes before it and 96 - 16 - 67 = 13 after the image
    // part.
    unsigned char* row = MaskAt(m_pMaskBuffer, m_nMaskWidth, 0, y);
    std::memset(row - 16, 0, 16);
    std::memset(row + w, 0, size_t(m_nMaskWidth - 16 - w));
  }
  // Every row below the image, not only the last one: the flood fill runs
  // over the whole buffer and must find no stale 255 there.
  std::memset(MaskAt(m_pMaskBuffer, m_nMaskWidth, -16, h), 0, size_t(m_nMaskHeight - h - 1) * m_nMaskWidth);
}

HRESULT MagicWand::Apply(KT_AlphaImage& mask, const KT_Point& seed, float fTolerance, char bContinuous,
                         char bAntiAliasing, KT_SELECT_OPERATION nMergeMode) {
  return BusyCall(m_csBusy,
                  [&] { return ApplyUnguarded(mask, seed, fTolerance, bContinuous, bAntiAliasing, nMergeMode); });
}

HRESULT MagicWand::ApplyUnguarded(KT_AlphaImage& mask, const KT_Point& seed, float fTolerance, char bContinuous,
                                  char bAntiAliasing, KT_SELECT_OPERATION nMergeMode) {
  try {
    if (!m_bInitialized) return E_FAIL;
    // Rows shorter than the mask's width would be written past their ends.
    if (!mask.pixels || mask.width < 1 || mask.height < 1 || mask.stride < mask.width) return E_FAIL;
    if (!m_pSourceImage || !m_pSourceImage->imageData || !m_pMaskBuffer) return E_FAIL;
    // The steps take their blocks from the source's size and use them on the destination too, so a
    // smaller mask would be overrun.
    if (mask.width != m_pSourceImage->width || mask.height != m_pSourceImage->height) return E_FAIL;
    // The seed is turned into a source address without another check.
    if (seed.x < 0 || seed.x >= mask.width || seed.y < 0 || seed.y >= mask.height) return E_FAIL;
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused as well.
    if (!(fTolerance >= 0.0f && fTolerance <= 1.0f)) return E_FAIL;
    // Checked with the rest so that one band and the bands answer alike and
    // neither writes anything.
    if (nMergeMode < KT_SELECT_NEW || nMergeMode > KT_SELECT_INTERSECT) return E_FAIL;
    // Has to come after the checks, because it reads m_pSourceImage and writes the buffer, and
    // before the steps, which share that buffer.
    ClearBorder();
    if (m_bUseSimd) return Apply_SIMD(mask, seed, fTolerance, bContinuous, bAntiAliasing, nMergeMode);
    return ApplyBody(mask, seed, fTolerance, bContinuous, bAntiAliasing, nMergeMode, false);
  } catch (...) {
    return E_FAIL;
  }
}

// Repeats none of the checks and does not clear the border. A direct caller must first have done
// what ApplyUnguarded does and must keep other calls out.
HRESULT MagicWand::Apply_SIMD(KT_AlphaImage& mask, const KT_Point& seed, float fTolerance, char bContinuous,
                              char bAntiAliasing, KT_SELECT_OPERATION nMergeMode) {
  return ApplyBody(mask, seed, fTolerance, bContinuous, bAntiAliasing, nMergeMode, true);
}

// KT_SELECT_NEW has one form for both families, since it copies rows with memcpy. The references
// to the mask's sides are there because the step methods take int&.
HRESULT MagicWand::Merge(KT_AlphaImage& dst, KT_SELECT_OPERATION mode, const KT_Rect& block, bool simd) {
  int& w = m_nMaskWidth;
  int& h = m_nMaskHeight;
  switch (mode) {
    case KT_SELECT_NEW: return NewMaskToDst(dst, m_pMaskBuffer, w, h, block);
    case KT_SELECT_ADD: return simd ? AddMaskToDst_SIMD(dst, m_pMaskBuffer, w, h, block)
                                    : AddMaskToDst(dst, m_pMaskBuffer, w, h, block);
    case KT_SELECT_SUBTRACT: return simd ? SubtractMaskToDst_SIMD(dst, m_pMaskBuffer, w, h, block)
                                         : SubtractMaskToDst(dst, m_pMaskBuffer, w, h, block);
    case KT_SELECT_INTERSECT: return simd ? IntersectMaskToDst_SIMD(dst, m_pMaskBuffer, w, h, block)
                                          : IntersectMaskToDst(dst, m_pMaskBuffer, w, h, block);
    default: return E_FAIL;
  }
}

// Runs the steps in a fixed order, with the merge last, so a failure in an earlier step leaves the
// caller's mask as it was. Both branches follow the same sequence; a step added to one has to be
// added to the other.
HRESULT MagicWand::ApplyBody(KT_AlphaImage& mask, const KT_Point& seed, float fTolerance, char bContinuous,
                             char bAntiAliasing, KT_SELECT_OPERATION nMergeMode, bool simd) {
  const KT_Rect whole{0, 0, m_pSourceImage->width, m_pSourceImage->height};
  int& w = m_nMaskWidth;
  int& h = m_nMaskHeight;
  HRESULT hr = S_OK;
  // The status matters as well as the count: after a failed start m_nThreadCount may still be 8
  // although some of the workers do not exist.
  if (m_nThreadCount < 2 || m_nThreadStatus != S_OK) {
    hr = simd ? GetMagicWandMask_SIMD(m_pMaskBuffer, w, h, m_pSourceImage, seed, fTolerance, whole)
              : GetMagicWandMask(m_pMaskBuffer, w, h, m_pSourceImage, seed, fTolerance, whole);
    if (hr < 0) return hr;
    if (bContinuous) {
      // The fill leaves its mark, 1, in the work mask, so the extraction must follow before the
      // ring or the merge reads it.
      hr = FindContinuousArea(m_pMaskBuffer, w, h, seed);
      if (hr < 0) return hr;
      hr = simd ? ExtractContinuousMask_SIMD(m_pMaskBuffer, w, h, whole)
                : ExtractContinuousMask(m_pMaskBuffer, w, h, whole);
      if (hr < 0) return hr;
    }
    if (bAntiAliasing) {
      hr = simd ? ApplyAntiAliasingToMask_SIMD(m_pMaskBuffer, w, h, whole)
                : ApplyAntiAliasingToMask(m_pMaskBuffer, w, h, whole);
      if (hr < 0) return hr;
    }
    hr = Merge(mask, nMergeMode, whole, simd);
    return hr < 0 ? hr : S_OK;
  }
  for (int i = 0; i < m_nThreadCount; ++i) {
    // nIndex and pOwner were set before the worker started and are read by
    // it outside any cycle: they are left as they are.
    MagicWandThreadParam& p = m_pThreadParams[i];
    // The bands share no rows, so workers writing their own rows of the work mask or the
    // destination do not collide. The records can be filled without a lock because the workers are
    // waiting until RunThread signals them.
    p.block = GetBlockRect_H(whole, i, m_nThreadCount);
    p.nResult = S_OK;
    p.mask = mask;
    p.seed = seed;
    p.fTolerance = fTolerance;
    p.bContinuous = bContinuous;
    p.bAntiAliasing = bAntiAliasing;
    p.nMergeMode = nMergeMode;
  }
  hr = RunThread(MW_TASK_GET_MASK);
  if (hr < 0) return hr;
  if (bContinuous) {
    // A region can cross band edges, so the fill runs once over the whole mask on this thread. It
    // relies on RunThread having waited for the colour test of all bands.
    hr = FindContinuousArea(m_pMaskBuffer, w, h, seed);
    if (hr < 0) return hr;
    hr = RunThread(MW_TASK_EXTRACT_CONTINUOUS);
    if (hr < 0) return hr;
  }
  if (bAntiAliasing) {
    hr = RunThread(MW_TASK_ANTI_ALIASING);
    if (hr < 0) return hr;
  }
  // A separate pass, so no band is merged before the ring pass has finished in the others.
  hr = RunThread(MW_TASK_MERGE);
  return hr < 0 ? hr : S_OK;
}

// The seed's colour is read from the whole picture, not from the block, so all bands compare
// against the same pixel. With a row stride of 268, seed (5, 2) lies at byte 2 * 268 + 4 * 5 =
// 556. The row offset is computed as ptrdiff_t to keep large pictures from overflowing int.
HRESULT MagicWand::GetMagicWandMask(unsigned char*& pMask, int& nWidth, int&, const QvImage* pSource,
                                    const KT_Point& seed, float fTolerance, const KT_Rect& block) {
  const unsigned char* seedPx = pSource->imageData + ptrdiff_t(seed.y) * pSource->rowStride + 4 * seed.x;
  const int t = wand::ToleranceBound(fTolerance);
  for (int y = block.y; y < block.y + block.height; ++y)
    wand::ColourTestSpan(pSource->imageData + ptrdiff_t(y) * pSource->rowStride, MaskAt(pMask, nWidth, 0, y),
                         block.x, block.x + block.width, seedPx, t);
  return S_OK;
}

HRESULT MagicWand::FindContinuousArea(unsigned char*& pMask, int& nWidth, int& nHeight, const KT_Point& seed) {
  return wand::FloodFromSeed(pMask, nWidth, nHeight, seed.x, seed.y);
}

// Works row by row with no view of other rows, so the bands can run in any order once the fill is
// complete.
HRESULT MagicWand::ExtractContinuousMask(unsigned char*& pMask, int& nWidth, int&, const KT_Rect& block) {
  for (int y = block.y; y < block.y + block.height; ++y)
    wand::ExtractSpan(MaskAt(pMask, nWidth, 0, y), block.x, block.x + block.width);
  return S_OK;
}

HRESULT MagicWand::ApplyAntiAliasingToMask(unsigned char*& pMask, int& nWidth, int&, const KT_Rect& block) {
  wand::RingSourceRows(pMask, nWidth, AsBlock(block), block.y, block.y + block.height);
  return S_OK;
}

namespace {

// The cast comes before the multiplication, so the row offset of a large mask does not overflow
// int.
unsigned char* DstRow(KT_AlphaImage& dst, int y) { return dst.pixels + ptrdiff_t(y) * dst.stride; }

void MergeRows(KT_AlphaImage& dst, unsigned char* mask, int maskWidth, const KT_Rect& block,
               KT_SELECT_OPERATION mode) {
  for (int y = block.y; y < block.y + block.height; ++y)
    wand::MergeSpan(mode, DstRow(dst, y), MaskAt(mask, maskWidth, 0, y), block.x, block.x + block.width);
}

}  // namespace

// Copies the block's bytes as they are, ring values included, and leaves the padding between the
// mask's width and its stride alone. A band of height 0 copies nothing.
HRESULT MagicWand::NewMaskToDst(KT_AlphaImage& dst, unsigned char*& pMask, int& nWidth, int&,
                                const KT_Rect& block) {
  for (int y = block.y; y < block.y + block.height; ++y)
    std::memcpy(DstRow(dst, y) + block.x, MaskAt(pMask, nWidth, block.x, y), size_t(block.width));
  return S_OK;
}

HRESULT MagicWand::AddMaskToDst(KT_AlphaImage& dst, unsigned char*& pMask, int& nWidth, int&,
                                const KT_Rect& block) {
  MergeRows(dst, pMask, nWidth, block, KT_SELECT_ADD);
  return S_OK;
}

HRESULT MagicWand::SubtractMaskToDst(KT_AlphaImage& dst, unsigned char*& pMask, int& nWidth, int&,
                                     const KT_Rect& block) {
  MergeRows(dst, pMask, nWidth, block, KT_SELECT_SUBTRACT);
  return S_OK;
}

HRESULT MagicWand::IntersectMaskToDst(KT_AlphaImage& dst, unsigned char*& pMask, int& nWidth, int&,
                                      const KT_Rect& block) {
  MergeRows(dst, pMask, nWidth, block, KT_SELECT_INTERSECT);
  return S_OK;
}

// ---- the vectorised family ----

HRESULT MagicWand::GetMagicWandMask_SIMD(unsigned char*& pMask, int& nWidth, int&, const QvImage* pSource,
                                         const KT_Point& seed, float fTolerance, const KT_Rect& block) {
  const unsigned char* seedPx = pSource->imageData + ptrdiff_t(seed.y) * pSource->rowStride + 4 * seed.x;
  // Unlike the plain form, which passes row pointers, this hands over the base addresses, both row
  // lengths and the block. The seed address and tolerance bound are made the same way, so a change
  // to either belongs in both forms.
  wand::ColourTestSimd(pSource->imageData, pSource->rowStride, seedPx, wand::ToleranceBound(fTolerance), pMask,
                       nWidth, AsBlock(block));
  return S_OK;
}

HRESULT MagicWand::ExtractContinuousMask_SIMD(unsigned char*& pMask, int& nWidth, int&, const KT_Rect& block) {
  wand::ExtractSimd(pMask, nWidth, AsBlock(block));
  return S_OK;
}

HRESULT MagicWand::ApplyAntiAliasingToMask_SIMD(unsigned char*& pMask, int& nWidth, int&, const KT_Rect& block) {
  wand::RingSimd(pMask, nWidth, AsBlock(block));
  return S_OK;
}

HRESULT MagicWand::AddMaskToDst_SIMD(KT_AlphaImage& dst, unsigned char*& pMask, int& nWidth, int&,
                                     const KT_Rect& block) {
  wand::MergeSimd(wand::kAdd, dst.pixels, dst.stride, pMask, nWidth, AsBlock(block));
  return S_OK;
}

HRESULT MagicWand::SubtractMaskToDst_SIMD(KT_AlphaImage& dst, unsigned char*& pMask, int& nWidth, int&,
                                          const KT_Rect& block) {
  wand::MergeSimd(wand::kSubtract, dst.pixels, dst.stride, pMask, nWidth, AsBlock(block));
  return S_OK;
}

HRESULT MagicWand::IntersectMaskToDst_SIMD(KT_AlphaImage& dst, unsigned char*& pMask, int& nWidth, int&,
                                           const KT_Rect& block) {
  wand::MergeSimd(wand::kIntersect, dst.pixels, dst.stride, pMask, nWidth, AsBlock(block));
  return S_OK;
}

// ---- workers ----

HRESULT MagicWand::InitializeThread() {
  // The old workers must be closed before m_nThreadCount is overwritten, because closing them
  // loops over the old count.
  UnInitializeThread();
  int32_t count = 0;
  // An unreadable setting and a value below 1 both end as one worker.
  if (!vxsys::ReadHostSetting("machdep.cpu.thread_count", &count)) count = 0;
  m_nThreadCount = count < 1 ? 1 : count;
  m_nThreadStatus = E_FAIL;
  // The trailing parentheses zero the records. The nothrow form lets a shortage end in the null
  // check below instead of an exception out of the constructor.
  m_pThreadParams = new (std::nothrow) MagicWandThreadParam[size_t(m_nThreadCount)]();
  m_pThreads = new (std::nothrow) PThreadControl[size_t(m_nThreadCount)];
  if (!m_pThreadParams || !m_pThreads) {
    delete[] m_pThreadParams;
    delete[] m_pThreads;
    m_pThreadParams = nullptr;
    m_pThreads = nullptr;
    return m_nThreadStatus;
  }
  const engutil::PThreadFunction body = m_bUseSimd ? &MagicWand::ThreadProc_SIMD : &MagicWand::ThreadProc;
  for (int i = 0; i < m_nThreadCount; ++i) {
    // Index and owner must be in place before the thread starts, as the new thread reads them at
    // once to find its control.
    m_pThreadParams[i].nIndex = i;
    m_pThreadParams[i].pOwner = this;
    // Workers already started stay waiting after this return. The status is still E_FAIL, so
    // ApplyBody does not signal them, and UnInitializeThread closes them later.
    if (m_pThreads[i].CreateThreadRun(body, &m_pThreadParams[i]) != 0) return m_nThreadStatus;
  }
  m_nThreadStatus = S_OK;
  return m_nThreadStatus;
}

// Does nothing harmful when there are no workers. The count is kept, but the E_FAIL status sends
// later Apply calls to the single band.
HRESULT MagicWand::UnInitializeThread() {
  if (m_pThreads)
    for (int i = 0; i < m_nThreadCount; ++i) m_pThreads[i].CloseThread();
  // delete[] destroys the controls in reverse order.
  delete[] m_pThreads;
  m_pThreads = nullptr;
  // The records go after the controls, since a worker uses its record until its loop ends.
  delete[] m_pThreadParams;
  m_pThreadParams = nullptr;
  m_nThreadStatus = E_FAIL;
  return S_OK;
}

HRESULT MagicWand::RunThread(MagicWandThreadTaskType nTask) {
  // Without workers there is nobody to signal (their records would be read
  // through null).
  if (!m_pThreads || !m_pThreadParams) return E_FAIL;
  // Must be stored before the first signal: the workers read it in RunTask to learn which step to
  // run.
  m_nTaskType = nTask;
  // All workers are signalled before the first wait, so that the bands run side by side.
  for (int i = 0; i < m_nThreadCount; ++i) m_pThreads[i].SignalStart();
  HRESULT hr = S_OK;
  // A cycle the worker could not complete has not run its band: a failure,
  // not a success with part of the mask unset.
  for (int i = 0; i < m_nThreadCount; ++i)
    if (m_pThreads[i].WaitCycleComplete() != 0 && hr == S_OK) hr = E_FAIL;
  // A worker's own code takes precedence over the general E_FAIL from a failed wait.
  for (int i = 0; i < m_nThreadCount; ++i)
    if (m_pThreadParams[i].nResult != 0) return m_pThreadParams[i].nResult;
  return hr;
}

// With 23 rows and 8 bands, h is 2: bands 0 to 6 start at rows 0, 2, ... 12 and band 7 starts at
// 14 with 23 - 14 = 9 rows. With fewer rows than bands, h is 0 and the last band takes them all.
KT_Rect MagicWand::GetBlockRect_H(const KT_Rect& rect, int nIndex, int nCount) {
  // No bands asked for gives one band of the whole (no division by 0).
  const int h = nCount > 0 ? rect.height / nCount : rect.height;
  KT_Rect band{rect.x, rect.y + h * nIndex, rect.width, h};
  if (nIndex == nCount - 1) band.height = rect.height - h * nIndex;
  return band;
}

// Runs on a worker thread. It reads the wand's shared fields without a lock, which holds because
// the caller changes them only between passes, and it writes its result to its own record.
HRESULT MagicWand::RunTask(MagicWandThreadParam& p, bool simd) {
  int& w = m_nMaskWidth;
  int& h = m_nMaskHeight;
  switch (m_nTaskType) {
    case MW_TASK_GET_MASK:
      p.nResult = simd ? GetMagicWandMask_SIMD(m_pMaskBuffer, w, h, m_pSourceImage, p.seed, p.fTolerance, p.block)
                       : GetMagicWandMask(m_pMaskBuffer, w, h, m_pSourceImage, p.seed, p.fTolerance, p.block);
      break;
    case MW_TASK_EXTRACT_CONTINUOUS:
      p.nResult = simd ? ExtractContinuousMask_SIMD(m_pMaskBuffer, w, h, p.block)
                       : ExtractContinuousMask(m_pMaskBuffer, w, h, p.block);
      break;
    case MW_TASK_ANTI_ALIASING:
      p.nResult = simd ? ApplyAntiAliasingToMask_SIMD(m_pMaskBuffer, w, h, p.block)
                       : ApplyAntiAliasingToMask(m_pMaskBuffer, w, h, p.block);
      break;
    case MW_TASK_MERGE:
      if (p.nMergeMode >= KT_SELECT_NEW && p.nMergeMode <= KT_SELECT_INTERSECT)
        p.nResult = Merge(p.mask, p.nMergeMode, p.block, simd);
      break;
    default: break;
  }
  return p.nResult;
}

namespace {

// Both worker bodies: an exception let out would leave the caller waiting
// for the cycle, so it becomes the task's failure.
template <bool kSimd, typename Run>
void* WorkerLoop(MagicWandThreadParam* p, PThreadControl& control, Run run) {
  // A false return from WaitForStart is the way out of the loop, and with it the thread ends.
  while (control.WaitForStart()) {
    try {
      // The returned code can be dropped because RunTask has already stored it in the record,
      // where RunThread looks for it.
      run(*p, kSimd);
    } catch (...) {
      p->nResult = E_FAIL;
    }
    // Sent after a failure too, so that RunThread's wait for this worker can end.
    control.SignalComplete();
  }
  return nullptr;
}

}  // namespace

// Indexing the owner's array here is possible because InitializeThread stores m_pThreads before it
// starts the first worker.
void* MagicWand::ThreadProc(void* param) {
  auto* p = static_cast<MagicWandThreadParam*>(param);
  MagicWand* self = p->pOwner;
  return WorkerLoop<false>(p, self->m_pThreads[p->nIndex],
                           [self](MagicWandThreadParam& q, bool simd) { return self->RunTask(q, simd); });
}

void* MagicWand::ThreadProc_SIMD(void* param) {
  auto* p = static_cast<MagicWandThreadParam*>(param);
  MagicWand* self = p->pOwner;
  return WorkerLoop<true>(p, self->m_pThreads[p->nIndex],
                          [self](MagicWandThreadParam& q, bool simd) { return self->RunTask(q, simd); });
}

}  // namespace kelto
