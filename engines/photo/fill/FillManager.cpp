// The fill manager's operations: the records and their checks, the mask's
// classification, the choice of the fill variant, the protected rectangles
// and cancel. The Get calls around one request are in FillManagerGet.cpp,
// the request's steps in FillManagerRequest.cpp; the memory check, the mask
// areas, progress, the tuning record and the timing sums are shared with
// the other engine versions (FillManagerShared.cpp).
#include "photo/fill/FillManager.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>

#include "photo/fill/FillManagerBuffers.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
// Accepts the inputs of a fill and keeps the state that a later Get works from. A picture comes
// first, flat or as a row table; accepting one drops the mask and the protected rectangles, which
// are checked against its size, so both must be set again afterwards. Measuring the mask gives its
// status and border ratio, and that ratio together with the seed picks the fill variant. Cancel
// and the variant are passed on to the member objects concerned.
inline namespace VX_PHOTO_NS {

FillManager::FillManager() = default;

FillManager::~FillManager() { ReleaseBuffer(); }

void FillManager::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  m_MeanValueFill.SetThreadPool(pool);
  m_Morphology.SetThreadPool(pool);
  m_Refinement.SetThreadPool(pool);
}

bool FillManager::SetFillImage(FillImage image) {
  AmbrelLog("FillManager::SetFillImage FillImage(image width:%d, height:%d, stride:%d, format:%d, buffer:0x%08X)",
            image.nWidth, image.nHeight, image.nStride, image.nFormat, fillbuffers::LogAddress(image.pBuffer));
  const bool valid =
      fillbuffers::SideValid(image.nWidth) && fillbuffers::SideValid(image.nHeight) && fillbuffers::RowsWalkable(image);
  m_stImage = valid ? image : FillImage{};
  // The flag moves only on acceptance, so after a refusal PictureWidth, PictureHeight and
  // HasPicture still read the same kind of record as before.
  if (valid) m_bChunkImage = false;
  return PictureSet(valid, image.nWidth, image.nHeight, "FillManager::SetFillImage invalid!");
}

bool FillManager::SetFillImageChunk(FillImageChunk image) {
  AmbrelLog("FillManager::SetFillImageChunk FillImage(image width:%d, height:%d, format:%d, buffer:0x%08X)",
            image.nWidth, image.nHeight, image.nFormat, fillbuffers::LogAddress(image.ppRows));
  // The sides are tested first, so the row table is walked only with a height already in range.
  const bool valid = fillbuffers::SideValid(image.nWidth) && fillbuffers::SideValid(image.nHeight) &&
                     fillbuffers::RowTableComplete(image.ppRows, image.nHeight);
  m_stImageChunk = valid ? image : FillImageChunk{};
  if (valid) m_bChunkImage = true;
  return PictureSet(valid, image.nWidth, image.nHeight, "FillManager::SetFillImageChunk invalid!");
}

// What every picture setter does after its checks.
bool FillManager::PictureSet(bool valid, int32_t width, int32_t height, const char* refusal) {
  if (!valid) {
    m_nAlignedWidth = m_nAlignedHeight = 0;
    AmbrelLog("%s", refusal);
    return false;
  }
  m_nAlignedWidth = fillbuffers::Align16(width);
  m_nAlignedHeight = fillbuffers::Align16(height);
  m_stMask = FillMask{};
  m_nMaskStatus = 0;
  m_Refinement.ResetProtectedRectangle();
  return true;
}

bool FillManager::SetFillMask(FillMask mask) {
  AmbrelLog("FillManager::SetFillMask(mask width:%d, height:%d, stride:%d, buffer:0x%08X)", mask.nWidth, mask.nHeight,
            mask.nStride, fillbuffers::LogAddress(mask.pBuffer));
  m_stMask = FillMask{};
  if (!fillbuffers::SideValid(mask.nWidth) || !fillbuffers::SideValid(mask.nHeight) ||
      !fillbuffers::RowsWalkable(mask)) {
    AmbrelLog("FillManager::SetFillMask invalid!");
    return false;
  }
  // Without a picture both picture sides are 0, which no valid mask side equals, so a mask set too
  // early is refused here.
  if (mask.nWidth != PictureWidth() || mask.nHeight != PictureHeight()) {
    AmbrelLog("FillManager::SetFillMask invalid with source!");
    return false;
  }
  const int64_t covered = CalculateMaskArea(mask.pBuffer, mask.nWidth, mask.nHeight, mask.nStride);
  const int64_t dilated = CalculateDilatedMaskArea(mask.pBuffer, mask.nWidth, mask.nHeight, mask.nStride);
  const int64_t total = int64_t(mask.nWidth) * mask.nHeight;
  // The order of the tests matters: a dilated mask that fills the picture gives 3 whatever the
  // covered share. Otherwise, for 100 x 100 pixels, 2500 covered give 4, 2499 give 1 and none
  // gives 2.
  if (dilated >= total)
    m_nMaskStatus = 3;
  else if (covered >= total / 4)
    m_nMaskStatus = 4;
  else
    m_nMaskStatus = covered > 0 ? 1 : 2;
  // Status 4 is still accepted. The status was stored before this refusal, so QueryFillMaskStatus
  // can tell an empty mask (2) from one that leaves no source (3).
  if (covered == 0 || covered >= total || dilated >= total) {
    AmbrelLog("FillManager::SetFillMask invalid mask area!");
    return false;
  }
  m_stMask = mask;
  m_nRegionNumber = 0;
  m_nRegionIndex = 0;
  m_fBorderMaskRatio = GetBorderMaskRatio();
  return true;
}

// Setting and clearing both go through here, so the manager's flag and those of its three parts
// change together.
void FillManager::SetCancelState(bool state) {
  m_bCancel = state;
  m_RegionExplorer.SetCancelState(state);
  m_MeanValueFill.SetCancelState(state);
  m_Refinement.SetCancelState(state);
}

void FillManager::ClearCancel() { SetCancelState(false); }

bool FillManager::SetProtectedRectangle(RECT* rects, int32_t count) {
  if (!rects && count > 0) {
    AmbrelLog("Invalid Rectangle Input (ptr: %x, count: %d)", fillbuffers::LogAddress(rects), count);
    return false;
  }
  const int64_t width = PictureWidth(), height = PictureHeight();
  for (int32_t i = 0; i < count; ++i) {
    // Corrections are made on a copy and logged by letter. In a 100 x 80 picture, left -10, right
    // 50, top 60, bottom 20 becomes left 0 (a), then top 20 and bottom 60 (c).
    RECT r = rects[i];
    auto log = [&](char check) {
      AmbrelLog("(%c) Invalid Rect index: %d, rect (%" PRId64 ", %" PRId64 ", %" PRId64 ", %" PRId64
                "), image size: (%d, %d)",
                check, i, int64_t(r.left), int64_t(r.right), int64_t(r.top), int64_t(r.bottom), int(width),
                int(height));
    };
    if (r.left < 0 || r.top < 0) {
      log('a');
      r.left = std::max<int64_t>(r.left, 0);
      r.top = std::max<int64_t>(r.top, 0);
    }
    if (r.right > width || r.bottom > height) {
      log('b');
      r.right = std::min<int64_t>(r.right, width);
      r.bottom = std::min<int64_t>(r.bottom, height);
    }
    if (r.left > r.right || r.top > r.bottom) {
      log('c');
      if (r.left > r.right) std::swap(r.left, r.right);
      if (r.top > r.bottom) std::swap(r.top, r.bottom);
    }
    // The sides are within 0 ... 32767 now, so the product is exact.
    if ((r.right - r.left) * (r.bottom - r.top) >= width * height) {
      log('d');
      // Earlier rectangles are already corrected in the caller's list, but m_Refinement keeps its
      // previous set. With no picture the right-hand product is 0, so the first rectangle ends
      // here.
      return false;
    }
    rects[i] = r;
  }
  m_Refinement.SetProtectedRectangle(rects, count);
  return true;
}

// A border ratio above 0.5 overrides the seed. Otherwise seed 7 gives variant 1, while seed -4 has
// remainder -1 and keeps the variant already in the record.
void FillManager::DetermineFillAlgorithm(int32_t seed) {
  int32_t algorithm = m_stFillParameter.nFillAlgorithm;
  if (m_fBorderMaskRatio > 0.5f)
    algorithm = FILL_ALGORITHM_GLOBAL;
  else if (seed % 3 >= 0)
    algorithm = seed % 3;
  m_stFillParameter.nFillAlgorithm = algorithm;
  m_Refinement.SetFillAlgorithm(AmbrelFillAlgorithm(algorithm));
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
