// The fill manager's operations that every engine version shares: the
// memory check before a fill, the mask's marked and dilated areas,
// progress, the tuning record and the timing sums. Each engine compiles
// this file against its own FillManager.h, which names the members used
// here alike (m_stFillParameter, m_Refinement with its progress and tuning
// operations, m_nRegionNumber, m_nRegionIndex, m_ProgressLock,
// m_Performance, m_Morphology).
#include "photo/fill/FillManager.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "photo/fill/FillManagerBuffers.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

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

int32_t FillManager::CalculateMaskArea(const uint8_t* mask, int32_t width, int32_t height, int32_t stride) {
  return fillbuffers::CountSet(mask, width, height, stride);
}

int32_t FillManager::CalculateDilatedMaskArea(const uint8_t* mask, int32_t width, int32_t height, int32_t stride) {
  m_Morphology.Initialize(width, height);
  fillbuffers::MaskCopy copy(mask, width, height, stride);
  m_Morphology.Dilate(copy.Data(), stride, 2);
  return fillbuffers::CountSet(copy.Data(), width, height, stride);
}

int32_t FillManager::CheckMemoryAllocation(int32_t width, int32_t height, int32_t dilatedArea) {
  engutil::g_memory_manager.FreeUnused();
  while (width > 0 && height > 0 && dilatedArea > 0) {
    const uint64_t plane = uint64_t(fillbuffers::Align16(width) + 32) * uint64_t(fillbuffers::Align16(height) + 32);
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

}  // namespace VX_PHOTO_NS
}  // namespace photo
