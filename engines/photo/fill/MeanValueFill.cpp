/*
 * Sets up the pre-fill's workers and pooled maps and prepares the maps for a mask. IsNewMask
 * compares the mask with labelMap and sets maskChanged; MaskPreProcess acts on that flag,
 * rebuilding labels, regions and levels or only restoring levelMap. maskStride has to be stored
 * before IsNewMask, a new width and height after it.
 */
#include "photo/fill/MeanValueFill.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engutil/clone/MeanValueClone.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void PooledFree::operator()(void* block) const { engutil::g_memory_manager.AlignedFree(block); }

void* PooledAlloc(size_t count, size_t elementSize) {
  uint64_t bytes = 0;
  // A product past 64 bits is a request no system can serve.
  if (__builtin_mul_overflow(uint64_t(count > 0 ? count : 1), uint64_t(elementSize), &bytes)) bytes = UINT64_MAX;
  return engutil::g_memory_manager.AlignedMalloc(bytes, 32);
}

namespace {

using PooledBytes = PooledArray<uint8_t>;

PooledBytes AllocMap(size_t bytes) { return AllocPooled<uint8_t>(bytes); }

}  // namespace

MeanValueFill::MeanValueFill() {
  threadCount = engutil::g_cpu_count.GetSuggestedThreadNumber();
  threadParameters.reset(new ThreadParameter[size_t(threadCount)]);
  workerShells.reset(new PThreadControlShell[size_t(threadCount)]);
  for (int32_t i = 0; i < threadCount; ++i) {
    threadParameters[i].index = i;
    threadParameters[i].owner = this;
    // The record's index and owner are set first because the worker gets its address; with region
    // still null, MeanValueFillMultiCore returns at once.
    workerShells[i].CreateThread_Run(&MeanValueFill::MeanValueFillMultiCore, &threadParameters[i]);
  }
  engutil::FillSubsampleMappingTable();
}

MeanValueFill::~MeanValueFill() {
  FreeMaps();
  // Shells first: their pools join the workers before the records they read go.
  workerShells.reset();
  threadParameters.reset();
}

void MeanValueFill::SetImageSize(int32_t w, int32_t h) {
  imageWidth = w;
  imageHeight = h;
}

void MeanValueFill::SetThreadPool(PThreadPool* pool) {
  threadPool = pool;
  for (int32_t i = 0; i < threadCount; ++i) workerShells[i].SetThreadPool(pool);
}

void MeanValueFill::FreeMaps() {
  engutil::g_memory_manager.AlignedFree(labelMap);
  engutil::g_memory_manager.AlignedFree(levelMap);
  engutil::g_memory_manager.AlignedFree(levelMapCopy);
  // The null pointers mark the maps as absent for IsNewMask and MaskPreProcess, and keep a second
  // FreeMaps from releasing the same blocks again.
  labelMap = levelMap = levelMapCopy = nullptr;
  regionRects.clear();
  regionRects.shrink_to_fit();
}

void MeanValueFill::ReleaseBuffer() { FreeMaps(); }

void MeanValueFill::IsNewMask(const uint8_t* mask, int32_t maskWidth, int32_t maskHeight) {
  maskChanged = true;
  // The loop below walks labelMap with the stored sizes, so a mask of another size must leave
  // here.
  if (maskWidth != width || maskHeight != height || !labelMap || !levelMap || !levelMapCopy) return;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = mask + ptrdiff_t(y) * maskStride;
    const uint8_t* labels = labelMap + ptrdiff_t(y) * alignedWidth;
    // Only zero against nonzero counts: mask byte 255 matches label 3, mask byte 0 does not.
    for (int32_t x = 0; x < width; ++x)
      if ((in[x] != 0) != (labels[x] != 0)) return;
  }
  maskChanged = false;
}

bool MeanValueFill::MaskPreProcess(const uint8_t* mask) {
  const size_t mapBytes = size_t(alignedWidth) * size_t(alignedHeight);
  // Without its maps a mask cannot be taken as unchanged.
  if (maskChanged || !labelMap || !levelMap || !levelMapCopy) {
    FreeMaps();
    {
      PooledBytes labels = AllocMap(mapBytes);
      memset(labels.get(), 0, mapBytes);
      for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = mask + ptrdiff_t(y) * maskStride;
        uint8_t* out = labels.get() + ptrdiff_t(y) * alignedWidth;
        for (int32_t x = 0; x < width; ++x) out[x] = in[x] ? 255 : 0;
      }
      labelMap = labels.release();
    }
    ++maskBuilds;
    FindRegions();
    // labelMap stays but the level maps are null, so IsNewMask will report even the same mask as
    // new.
    if (regions.empty()) return false;

    PooledBytes levels = AllocMap(mapBytes);
    const int32_t lowest =
        engutil::BuildSamplingLevels(labelMap, width, height, alignedWidth, alignedHeight, levels.get(), threadPool);
    if (lowest < 0) throw std::bad_alloc();
    PooledBytes levelsCopy = AllocMap(mapBytes);
    memcpy(levelsCopy.get(), levels.get(), mapBytes);
    // Handed over only after the last allocation has succeeded, so a throw leaves both level
    // members null.
    levelMap = levels.release();
    levelMapCopy = levelsCopy.release();
    // A lowest code of 252 gives 2^3, a coarsest stride of 8.
    step = int32_t(std::pow(2.0f, float(255 - lowest)));
  } else {
    memcpy(levelMap, levelMapCopy, mapBytes);
  }

  // Done for an unchanged mask too, since window may differ from the previous call.
  regionRects.clear();
  regionRects.reserve(regions.size());
  for (const FillRegion& region : regions) regionRects.push_back(engutil::GetProcessingRect(region.bound, window, step));
  return true;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
