#include "photo/fill/FillBlockSet5.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "engutil/morphology/MorphologyTool.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/fill/FillBlockLevels.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace fill5 {

void Block::Reset() {
  m_nOffset.store(0, std::memory_order_relaxed);
  m_nDistance.store(kBlockNoDistance, std::memory_order_relaxed);
  m_nPenalty.store(kBlockNoPenalty, std::memory_order_relaxed);
  nVariance = 0;
  nDoneFlags.store(kBlockAllPending, std::memory_order_relaxed);
  fWeight = 0.0f;
  nBoundaryRank = 0;
  nStructure = 0;
}

#include "photo/fill/FillBlockStateChanges.inc"

namespace {

// The grid and block array of one level while they are built; they go back
// to the memory manager unless handed to a set.
struct BlockStore {
  Block** grid = nullptr;
  Block* blocks = nullptr;
  int32_t blockCount = 0;
  int32_t gridWidth = 0;
  int32_t gridHeight = 0;
  RECT bound{0, 0, 0, 0};
  int64_t gridOffset = 0;

  BlockStore() = default;
  BlockStore(const BlockStore&) = delete;
  BlockStore& operator=(const BlockStore&) = delete;
  ~BlockStore() {
    engutil::g_memory_manager.AlignedFree(blocks);
    engutil::g_memory_manager.AlignedFree(grid);
  }
};

// `count` elements of `size` bytes from the memory manager; a product past
// 64 bits is a request no system serves.
void* ManagerArray(uint64_t count, uint64_t size) {
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) throw std::bad_alloc();
  return engutil::g_memory_manager.AlignedMalloc(bytes, 32);
}

// The hole dilated by 2 (pixels of exactly 255 after the dilation), its
// bounding rectangle, count and blocks, every block at its creation values
// and the grid pointing each such pixel at the next block in raster order.
// `visit`(block, x, y) runs once for every block in that order.
template <typename Visit>
void BuildStore(BlockStore& store, int32_t width, int32_t height, const uint8_t* mask, int32_t maskStride,
                Visit&& visit) {
  if (width <= 0 || height <= 0) return;
  uint8_t* dilated = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> hold(dilated, uint64_t(height) * uint64_t(std::max(maskStride, 0)));
  std::memcpy(dilated, mask, size_t(uint64_t(height) * uint64_t(maskStride)));
  engutil::MorphologyTool morphology;
  morphology.Initialize(width, height);
  morphology.Dilate(dilated, maskStride, 2);

  const auto [left, top, right, bottom, count] = FindHoleExtent(dilated, width, height, maskStride);
  if (count == 0) return;  // no block: an empty rectangle, no grid, no array
  if (count > INT32_MAX) throw std::bad_alloc();  // the count field cannot hold it
  const int64_t gridWidth = right - left, gridHeight = bottom - top;
  store.grid = static_cast<Block**>(ManagerArray(uint64_t(gridWidth) * uint64_t(gridHeight), sizeof(Block*)));
  store.blocks = static_cast<Block*>(ManagerArray(uint64_t(count), sizeof(Block)));
  store.bound = RECT{left, top, right, bottom};
  store.blockCount = int32_t(count);
  store.gridWidth = int32_t(gridWidth);
  store.gridHeight = int32_t(gridHeight);
  store.gridOffset = left + gridWidth * top;
  for (int64_t k = 0; k < count; ++k) (new (store.blocks + k) Block)->Reset();

  Block* next = store.blocks;
  Block** cell = store.grid;
  for (int64_t y = top; y < bottom; ++y) {
    const uint8_t* row = dilated + y * maskStride;
    for (int64_t x = left; x < right; ++x, ++cell) {
      if (row[x] != 255) {
        *cell = nullptr;
        continue;
      }
      *cell = next;
      visit(*next++, int32_t(x), int32_t(y));
    }
  }
}

// Hands a built store to the set, releasing what the set held.
void InstallStore(BlockSet& set, BlockStore& store) {
  engutil::g_memory_manager.AlignedFree(set.m_pBlocks);
  engutil::g_memory_manager.AlignedFree(set.m_ppGrid);
  set.m_ppGrid = store.grid;
  set.m_pBlocks = store.blocks;
  set.m_nBlockCount = store.blockCount;
  set.m_nGridWidth = store.gridWidth;
  set.m_nGridHeight = store.gridHeight;
  set.m_rcBound = store.bound;
  set.m_nGridOffset = store.gridOffset;
  store.grid = nullptr;
  store.blocks = nullptr;
}

}  // namespace

void BlockSet::CreateBlockSet(uint8_t* const planes[3], int32_t width, int32_t height, int32_t stride,
                              const uint8_t* mask, int32_t maskStride) {
  BlockStore store;
  BuildStore(store, width, height, mask, maskStride, [](Block&, int32_t, int32_t) {});
  for (int i = 0; i < 3; ++i) m_ppPlane[i] = planes[i];
  m_nWidth = width;
  m_nHeight = height;
  m_nStride = stride;
  InstallStore(*this, store);
}

void BlockSet::PropagateBlockSet(uint8_t* const planes[3], int32_t width, int32_t height, int32_t stride,
                                 const uint8_t* mask, int32_t maskStride) {
  for (int i = 0; i < 3; ++i) m_ppPlane[i] = planes[i];
  if (width == m_nWidth && height == m_nHeight) {
    m_nStride = stride;
    return;
  }
  const float rw = float(m_nWidth) / float(width), rh = float(m_nHeight) / float(height);
  BlockStore store;
  BuildStore(store, width, height, mask, maskStride,
             [&](Block& block, int32_t x, int32_t y) { CarryOldBlock(*this, rw, rh, block, x, y); });
  m_nWidth = width;
  m_nHeight = height;
  m_nStride = stride;
  InstallStore(*this, store);
}

void BlockSet::ReleaseBlockSet() {
  engutil::g_memory_manager.AlignedFree(m_pBlocks);
  engutil::g_memory_manager.AlignedFree(m_ppGrid);
  m_pBlocks = nullptr;
  m_ppGrid = nullptr;
  m_nWidth = m_nHeight = m_nStride = 0;
  m_nBlockCount = 0;
  m_nGridWidth = m_nGridHeight = 0;
  m_rcBound = RECT{0, 0, 0, 0};
  m_nGridOffset = 0;
}

void BlockSet::ResetFinishFlag(uint8_t value) {
  for (int32_t k = 0; k < m_nBlockCount; ++k) m_pBlocks[k].nDoneFlags.store(value, std::memory_order_relaxed);
}

}  // namespace fill5
}  // namespace VX_PHOTO_NS
}  // namespace photo
