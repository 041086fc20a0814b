// The per-pixel records of the fill's patch search and the sparse grid that
// holds them for one pyramid level.
//
// The block of pixel (x, y) stands for the 16 x 16 patch whose top-left
// pixel is (x - 8, y - 8); its offset names the source patch at the same
// relative place. While a scan runs, many workers read the offsets and costs
// of neighbouring blocks and hand blocks to each other through the flag
// byte, so those fields are atomics: every flag change is one read-modify-
// write, and the offset pair is one 32-bit word (a reader gets the old pair
// or the new one, never half of each). The other fields are written only by
// the worker that processes the block.
#pragma once

#include <atomic>
#include <cstdint>

#include "photo/fill/FillInternalParameter.h"
#include "photo/fill/FillRecords.h"
#include "photo/base/EngineSettings.h"
#include "platform/VxRect.h"

namespace photo {
inline namespace VX_PHOTO_NS {

#include "photo/fill/FillBlockStates.inc"

inline constexpr uint32_t kBlockNoCost = 0xFFFFFFFFu;

struct Block {
  // The creation values.
  void Reset();

#include "photo/fill/FillBlockOffset.inc"
  uint32_t nPenalty() const { return m_nPenalty.load(std::memory_order_relaxed); }
  void SetPenalty(uint32_t value) { m_nPenalty.store(value, std::memory_order_relaxed); }

  std::atomic<uint32_t> m_nOffset;    // x in the low half, y in the high half
  std::atomic<uint32_t> m_nDistance;  // patch distance of the current offset
  std::atomic<uint32_t> m_nPenalty;   // offset-distance penalty of the current offset
  int32_t nVariance;                  // variance of the patch around the pixel
  std::atomic<uint8_t> nDoneFlags;    // BlockDoneFlag bits
  float fWeight;                      // vote weight of the offset
  uint8_t nBoundaryRank;              // 255 minus the mask-boundary layer; the queue's second key
  uint8_t nStructure;                 // structure-map value; the queue's priority
  Block* pReference;                  // a block whose offset and costs the search may adopt
};
static_assert(sizeof(Block) == 40, "a block record is 40 bytes (the fill's memory estimate counts 40)");
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<uint8_t>::is_always_lock_free,
              "the block fields other workers read need no lock");


// The blocks of one level: one record per pixel of the hole dilated by 2,
// held in chunks of kBlockChunkSize records and found through a grid over
// the bounding box of those pixels. The set owns its grid and chunks but its
// destructor releases nothing: the owner calls ReleaseBlockSet. Creating,
// carrying, releasing and ResetFinishFlag run while no worker uses the set.
class BlockSet {
 public:
  static constexpr int32_t kBlockChunkSize = 1024;

  BlockSet() = default;
  BlockSet(const BlockSet&) = delete;
  BlockSet& operator=(const BlockSet&) = delete;

  // The set must be empty. `planes` are the level's three planes at their
  // origin; the mask (rows maskStride bytes apart) marks the hole with 255.
  // A mask without a 255 pixel, even after the dilation, gives a set
  // without blocks. std::bad_alloc when a buffer cannot be had, the set
  // then empty.
  void CreateBlockSet(uint8_t* const planes[3], int32_t width, int32_t height, int32_t stride, const uint8_t* mask,
                      int32_t maskStride);
  // Rebuilds the set for a finer level, the new blocks taking the offsets
  // (scaled) and costs of the old block nearest to them. The same size keeps
  // the blocks and stores the planes and the stride only. A failure
  // (std::bad_alloc) leaves the set as it was.
  void PropagateBlockSet(uint8_t* const planes[3], int32_t width, int32_t height, int32_t stride,
                         const uint8_t* mask, int32_t maskStride);
  void ReleaseBlockSet();

  // Writes `value` into the flags of every record of every chunk.
  void ResetFinishFlag(uint8_t value);
#include "photo/fill/FillBlockSetLookup.inc"

  uint8_t* m_ppPlane[3] = {nullptr, nullptr, nullptr};
  Block** m_ppGrid = nullptr;   // from the memory manager
  Block** m_ppChunk = nullptr;  // chunks and table from the system allocator
  int32_t m_nChunkCount = 0;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nBlockCount = 0;
  int32_t m_nStride = 0;
  int32_t m_nGridWidth = 0;
  int32_t m_nGridHeight = 0;
  RECT m_rcBound{0, 0, 0, 0};
  // left + m_nGridWidth * top; 64-bit so that the product cannot wrap.
  int64_t m_nGridOffset = 0;
  FillInternalParameter m_stFillParameter;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
