// The fill manager's operations: the records and their checks, the mask's
// classification, the memory check, the choice of the fill variant, the
// protected rectangles, progress and cancel. The Get calls around one
// request are in FillManagerGet.cpp, the request's steps in
// FillManagerRequest.cpp.
#include "photo/fill/FillManager.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>

#include "photo/frame/AmbrelSlot.h"
#include "photo/frame/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

int32_t Align16(int32_t value) { return (value + 15) & ~15; }

bool SideValid(int32_t side) { return side >= 1 && side <= FillManager::kMaxSide; }

// The low 32 bits of an address, as the log lines print it.
unsigned LogAddress(const void* p) { return unsigned(uintptr_t(p)); }

// Trial blocks of the memory check, from the system allocator; all given
// back when the set ends.
class TrialBlocks {
 public:
  ~TrialBlocks() {
    for (void* block : m_blocks) free(block);
  }
  bool Take(uint64_t bytes, int32_t count = 1) {
    for (int32_t i = 0; i < count; ++i) {
      void* block = nullptr;
      if (bytes > uint64_t(SIZE_MAX) || posix_memalign(&block, 32, size_t(std::max<uint64_t>(bytes, 1))) != 0)
        return false;
      m_blocks.push_back(block);
    }
    return true;
  }
  // A list of `count` records of `record` bytes appended one at a time to
  // storage that doubles its capacity: each growth holds the old storage
  // while the new one is had.
  bool GrowList(uint64_t count, uint64_t record) {
    void* held = nullptr;
    bool ok = true;
    for (uint64_t capacity = 1; ok; capacity *= 2) {
      void* grown = nullptr;
      const uint64_t bytes = capacity * record;
      ok = bytes <= uint64_t(SIZE_MAX) && posix_memalign(&grown, 32, size_t(bytes)) == 0;
      free(held);
      held = grown;
      if (capacity >= count) break;
    }
    free(held);
    return ok;
  }

 private:
  std::vector<void*> m_blocks;
};

}  // namespace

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
            image.nWidth, image.nHeight, image.nStride, image.nFormat, LogAddress(image.pBuffer));
  const bool valid = SideValid(image.nWidth) && SideValid(image.nHeight) && image.pBuffer && image.nStride > 0;
  m_stImage = valid ? image : FillImage{};
  if (valid) m_bChunkImage = false;
  return PictureSet(valid, image.nWidth, image.nHeight, "FillManager::SetFillImage invalid!");
}

bool FillManager::SetFillImageChunk(FillImageChunk image) {
  AmbrelLog("FillManager::SetFillImageChunk FillImage(image width:%d, height:%d, format:%d, buffer:0x%08X)",
            image.nWidth, image.nHeight, image.nFormat, LogAddress(image.ppRows));
  const bool valid = SideValid(image.nWidth) && SideValid(image.nHeight) && image.ppRows;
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
  m_nAlignedWidth = Align16(width);
  m_nAlignedHeight = Align16(height);
  m_stMask = FillMask{};
  m_nMaskStatus = 0;
  m_Refinement.ResetProtectedRectangle();
  return true;
}

bool FillManager::SetFillMask(FillMask mask) {
  AmbrelLog("FillManager::SetFillMask(mask width:%d, height:%d, stride:%d, buffer:0x%08X)", mask.nWidth,
            mask.nHeight, mask.nStride, LogAddress(mask.pBuffer));
  m_stMask = FillMask{};
  if (!SideValid(mask.nWidth) || !SideValid(mask.nHeight) || !mask.pBuffer || mask.nStride <= 0) {
    AmbrelLog("FillManager::SetFillMask invalid!");
    return false;
  }
  if (mask.nWidth != PictureWidth() || mask.nHeight != PictureHeight()) {
    AmbrelLog("FillManager::SetFillMask invalid with source!");
    return false;
  }
  const int64_t covered = CalculateMaskArea(mask.pBuffer, mask.nWidth, mask.nHeight, mask.nStride);
  const int64_t dilated = CalculateDilatedMaskArea(mask.pBuffer, mask.nWidth, mask.nHeight, mask.nStride);
  const int64_t total = int64_t(mask.nWidth) * mask.nHeight;
  if (dilated >= total)
    m_nMaskStatus = 3;
  else if (covered >= total / 4)
    m_nMaskStatus = 4;
  else
    m_nMaskStatus = covered > 0 ? 1 : 2;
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

void FillManager::SetCancelState(bool state) {
  m_bCancel = state;
  m_RegionExplorer.SetCancelState(state);
  m_MeanValueFill.SetCancelState(state);
  m_Refinement.SetCancelState(state);
}

void FillManager::ClearCancel() { SetCancelState(false); }

int32_t FillManager::QueryProgress(int32_t& percent) {
  PAutoLock lock(&m_ProgressLock);
  const int32_t regions = m_nRegionNumber.load();
  if (regions <= 0) return percent = 0;
  int refinement = 0;
  m_Refinement.QueryProgress(refinement);
  return percent = int32_t((int64_t(m_nRegionIndex.load()) * 100 + refinement) / regions);
}

void FillManager::ResetProgress() {
  PAutoLock lock(&m_ProgressLock);
  m_nRegionNumber = 0;
  m_nRegionIndex = 0;
  m_Refinement.ResetProgress();
}

bool FillManager::SetProtectedRectangle(RECT* rects, int32_t count) {
  if (!rects && count > 0) {
    AmbrelLog("Invalid Rectangle Input (ptr: %x, count: %d)", LogAddress(rects), count);
    return false;
  }
  const int64_t width = PictureWidth(), height = PictureHeight();
  for (int32_t i = 0; i < count; ++i) {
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
      return false;
    }
    rects[i] = r;
  }
  m_Refinement.SetProtectedRectangle(rects, count);
  return true;
}

void FillManager::SetFillInternalParameter(FillInternalParameter parameter) {
  m_stFillParameter = parameter;
  m_Refinement.SetFillInternalParameter(parameter);
}

void FillManager::GetExecutionTime(int32_t* first, int32_t* second, int32_t* third) const {
  int32_t sum[3] = {0, 0, 0};
  const int32_t timed = std::min(std::max(m_nRegionNumber.load(), 0), kTimedRegions);
  for (int32_t k = 0; k < timed; ++k) {
    int t[3] = {0, 0, 0};
    m_Performance[k].GetExecutionTime(&t[0], &t[1], &t[2]);
    for (int c = 0; c < 3; ++c) sum[c] += t[c];
  }
  if (first) *first = sum[0];
  if (second) *second = sum[1];
  if (third) *third = sum[2];
}

int32_t FillManager::CheckMemoryAllocation(int32_t width, int32_t height, int32_t dilatedArea) {
  g_memory_manager.FreeUnused();
  while (width > 0 && height > 0 && dilatedArea > 0) {
    const uint64_t plane = uint64_t(Align16(width) + 32) * uint64_t(Align16(height) + 32);
    const uint64_t n = uint64_t(dilatedArea);
    const bool mode1 = 12 * n + 29 * plane <= 33 * plane;
    bool fits;
    {
      TrialBlocks trial;
      if (mode1) {
        fits = trial.Take(plane, 15) && trial.Take(2 * plane, 2) && trial.Take(4 * plane, 2) &&
               trial.Take(6 * plane) && trial.Take(40 * n);
      } else {
        fits = trial.Take(plane, 17) && trial.Take(2 * plane, 4) && trial.Take(4 * plane) && trial.Take(40 * n) &&
               trial.GrowList(n, sizeof(FillSkinPriorityUnit));
      }
    }
    if (fits) {
      const uint64_t peak = mode1 ? 33 * plane + 40 * n : 29 * plane + 52 * n;
      AmbrelLog("Mode %d, FillManager::CheckMemoryAllocation(width:%d, height:%d, memory peak:%" PRId64 ")",
                mode1 ? 1 : 2, width, height, int64_t(peak));
      return int32_t(int64_t(width) * height);
    }
    width = int32_t(float(width) * 0.99f);
    height = int32_t(float(height) * 0.99f);
    dilatedArea = int32_t(float(dilatedArea) * 0.990025f);
  }
  return 0;
}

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
