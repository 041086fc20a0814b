#include "photo/fill/FillBlockSet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engutil/morphology/MorphologyTool.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/fill/FillBlockLevels.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void Block::Reset() {
  m_nOffset.store(0, std::memory_order_relaxed);
  m_nDistance.store(kBlockNoCost, std::memory_order_relaxed);
  m_nPenalty.store(kBlockNoCost, std::memory_order_relaxed);
  nVariance = 0;
  nDoneFlags.store(kBlockAllPending, std::memory_order_relaxed);
  fWeight = 0.0f;
  nBoundaryRank = 0;
  nStructure = 0;
  pReference = nullptr;
}

#include "photo/fill/FillBlockStateChanges.inc"

namespace {

// 32-byte aligned from the system allocator, std::bad_alloc when refused.
void* SystemAlloc(size_t bytes) {
  void* block = nullptr;
  if (posix_memalign(&block, 32, bytes == 0 ? 32 : bytes) != 0) throw std::bad_alloc();
  return block;
}

// The grid and chunks of one level while they are built; they go back to
// their allocators unless handed to a set.
struct BlockStore {
  Block** grid = nullptr;
  Block** chunks = nullptr;
  int32_t chunkCount = 0;
  int32_t blockCount = 0;
  int32_t gridWidth = 0;
  int32_t gridHeight = 0;
  RECT bound{0, 0, 0, 0};
  int64_t gridOffset = 0;

  BlockStore() = default;
  BlockStore(const BlockStore&) = delete;
  BlockStore& operator=(const BlockStore&) = delete;
  ~BlockStore() { Free(); }

  void Free() {
    if (chunks) {
      for (int32_t i = 0; i < chunkCount; ++i) free(chunks[i]);
      free(chunks);
    }
    engutil::g_memory_manager.AlignedFree(grid);
    grid = nullptr;
    chunks = nullptr;
    chunkCount = 0;
  }
  Block* Record(int32_t j) const { return chunks[j / BlockSet::kBlockChunkSize] + j % BlockSet::kBlockChunkSize; }
};

// The hole dilated by 2 (pixels of exactly 255 after the dilation), its
// bounding box, count and records, every record at its creation values and
// the grid pointing each set pixel at the next one in raster order.
// `visit`(block, x, y) runs once for every block in that order.
template <typename Visit>
void BuildStore(BlockStore& store, int32_t width, int32_t height, const uint8_t* mask, int32_t maskStride,
                Visit&& visit) {
  const uint64_t maskBytes = uint64_t(std::max(height, 0)) * uint64_t(std::max(maskStride, 0));
  uint8_t* dilated = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> hold(dilated, maskBytes);
  if (maskBytes > 0) std::memcpy(dilated, mask, maskBytes);
  if (width > 0 && height > 0) {
    engutil::MorphologyTool morphology;
    morphology.Initialize(width, height);
    morphology.Dilate(dilated, maskStride, 2);
  }

  const auto [left, top, right, bottom, count] = FindHoleExtent(dilated, width, height, maskStride);
  // A mask without a set pixel (callers give at least one) would make the
  // box's sides inverted and the grid a negative size: the set stays empty.
  if (count == 0) return;
  store.bound = RECT{left, top, right, bottom};
  store.blockCount = int32_t(count);
  store.gridWidth = int32_t(right - left);
  store.gridHeight = int32_t(bottom - top);
  store.gridOffset = left + int64_t(store.gridWidth) * top;
  const int32_t chunkCount = int32_t((count + BlockSet::kBlockChunkSize - 1) / BlockSet::kBlockChunkSize);

  store.grid = static_cast<Block**>(
      engutil::g_memory_manager.AlignedMalloc(uint64_t(store.gridWidth) * uint64_t(store.gridHeight) * sizeof(Block*), 32));
  store.chunks = static_cast<Block**>(SystemAlloc(size_t(chunkCount) * sizeof(Block*)));
  std::memset(store.chunks, 0, size_t(chunkCount) * sizeof(Block*));
  for (int32_t i = 0; i < chunkCount; ++i) {
    store.chunks[i] = static_cast<Block*>(SystemAlloc(sizeof(Block) * BlockSet::kBlockChunkSize));
    store.chunkCount = i + 1;
    for (int32_t k = 0; k < BlockSet::kBlockChunkSize; ++k) (new (store.chunks[i] + k) Block)->Reset();
  }

  int32_t next = 0;
  Block** cell = store.grid;
  for (int64_t y = top; y < bottom; ++y) {
    const uint8_t* row = dilated + y * maskStride;
    for (int64_t x = left; x < right; ++x, ++cell) {
      if (row[x] != 255) {
        *cell = nullptr;
        continue;
      }
      Block* block = store.Record(next++);
      *cell = block;
      visit(*block, int32_t(x), int32_t(y));
    }
  }
}

// Hands the store's grid and chunks to the set.
void InstallStore(BlockSet& set, BlockStore& store) {
  set.m_ppGrid = store.grid;
  set.m_ppChunk = store.chunks;
  set.m_nChunkCount = store.chunkCount;
  set.m_nBlockCount = store.blockCount;
  set.m_nGridWidth = store.gridWidth;
  set.m_nGridHeight = store.gridHeight;
  set.m_rcBound = store.bound;
  set.m_nGridOffset = store.gridOffset;
  store.grid = nullptr;
  store.chunks = nullptr;
}

}  // namespace

void BlockSet::CreateBlockSet(uint8_t* const planes[3], int32_t width, int32_t height, int32_t stride,
                              const uint8_t* mask, int32_t maskStride) {
  for (int i = 0; i < 3; ++i) m_ppPlane[i] = planes[i];
  m_nWidth = width;
  m_nHeight = height;
  m_nStride = stride;
  BlockStore store;
  BuildStore(store, width, height, mask, maskStride, [](Block&, int32_t, int32_t) {});
  InstallStore(*this, store);
}

void BlockSet::PropagateBlockSet(uint8_t* const planes[3], int32_t width, int32_t height, int32_t stride,
                                 const uint8_t* mask, int32_t maskStride) {
  if (width == m_nWidth && height == m_nHeight) {
    for (int i = 0; i < 3; ++i) m_ppPlane[i] = planes[i];
    m_nStride = stride;
    return;
  }
  const float rw = float(m_nWidth) / float(width), rh = float(m_nHeight) / float(height);
  BlockStore store;
  BuildStore(store, width, height, mask, maskStride,
             [&](Block& block, int32_t x, int32_t y) { CarryOldBlock(*this, rw, rh, block, x, y); });

  ReleaseBlockSet();
  for (int i = 0; i < 3; ++i) m_ppPlane[i] = planes[i];
  m_nWidth = width;
  m_nHeight = height;
  m_nStride = stride;
  InstallStore(*this, store);
}

void BlockSet::ReleaseBlockSet() {
  if (m_ppChunk) {
    for (int32_t i = 0; i < m_nChunkCount; ++i) free(m_ppChunk[i]);
    free(m_ppChunk);
  }
  engutil::g_memory_manager.AlignedFree(m_ppGrid);
  m_ppChunk = nullptr;
  m_ppGrid = nullptr;
  for (uint8_t*& plane : m_ppPlane) plane = nullptr;
  m_nWidth = m_nHeight = m_nStride = 0;
  m_nChunkCount = m_nBlockCount = 0;
  m_nGridWidth = m_nGridHeight = 0;
  m_rcBound = RECT{0, 0, 0, 0};
  m_nGridOffset = 0;
}

void BlockSet::ResetFinishFlag(uint8_t value) {
  for (int32_t i = 0; i < m_nChunkCount; ++i)
    for (int32_t k = 0; k < kBlockChunkSize; ++k) m_ppChunk[i][k].nDoneFlags.store(value, std::memory_order_relaxed);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
