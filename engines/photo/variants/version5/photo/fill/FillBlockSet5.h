// Version 5's per-pixel records of the fill's patch search and the grid that
// holds them for one pyramid level. Every block of a level sits in one array
// from the memory manager (version 6 keeps larger records in pages).
//
// The block of pixel (x, y) stands for the 16 x 16 patch whose top-left
// pixel is (x - 8, y - 8); its motion names the source patch at the same
// relative place. While a scan runs, workers read the motions and costs of
// neighbouring blocks and hand blocks to each other through the status
// byte, so those fields are atomics: every status change is one read-modify-
// write, and the motion pair is one 32-bit word (a reader gets the old pair
// or the new one, never half of each). The other fields are written only by
// the worker that processes the block.
//
// The classes live in namespace fill5 so that no engine can meet them and
// the later versions' Block and BlockSet under one name; photo/fill/
// FillBlockSet.h of the version-5 and version-4 folders names them in the
// engine's namespace, where they are the engine's only block set.
#pragma once

#include <atomic>
#include <cstdint>

#include "photo/fill/FillInternalParameter.h"
#include "photo/fill/FillRecords.h"
#include "photo/base/EngineSettings.h"
#include "platform/VxRect.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace fill5 {

#include "photo/fill/FillBlockStates.inc"

inline constexpr uint32_t kBlockNoDistance = 0xFFFFFFFFu;
inline constexpr int32_t kBlockNoPenalty = -1;

struct Block {
  // The creation values.
  void Reset();

#include "photo/fill/FillBlockOffset.inc"
  int32_t nPenalty() const { return m_nPenalty.load(std::memory_order_relaxed); }
  void SetPenalty(int32_t value) { m_nPenalty.store(value, std::memory_order_relaxed); }

  std::atomic<uint32_t> m_nOffset;    // horizontal motion in the low half, vertical in the high half
  std::atomic<uint32_t> m_nDistance;  // patch distance of the current motion
  std::atomic<int32_t> m_nPenalty;    // distance-dependent penalty of the current motion
  int32_t nVariance;                  // variance of the patch around the pixel
  std::atomic<uint8_t> nDoneFlags;    // BlockDoneFlag bits
  float fWeight;                      // vote weight of the motion
  uint8_t nBoundaryRank;              // inverse of the level mask's boundary gradient
  uint8_t nStructure;                 // structure-map value
};
static_assert(sizeof(Block) == 28, "nine fields, no room between them beyond alignment");
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<int32_t>::is_always_lock_free &&
                  std::atomic<uint8_t>::is_always_lock_free,
              "the block fields other workers read need no lock");

// The blocks of one level: one record per pixel of the hole dilated by 2,
// all in one array, found through a grid over the bounding rectangle of
// those pixels. Grid and array come from the memory manager and belong to
// the set; the planes are borrowed. Creating, carrying, releasing and
// ResetFinishFlag run while no worker uses the set.
class BlockSet {
 public:
  BlockSet() = default;
  BlockSet(const BlockSet&) = delete;
  BlockSet& operator=(const BlockSet&) = delete;
  ~BlockSet() { ReleaseBlockSet(); }

  // `planes` are the level's three planes at their first real pixel; the
  // mask (rows maskStride bytes apart, at its first real pixel) marks the
  // hole with 255. A mask without a 255 pixel, even after the dilation,
  // gives a set without blocks (count 0, empty rectangle). Sizes are
  // computed in 64 bits; std::bad_alloc when a buffer cannot be had or a
  // size does not fit, the set then as it was.
  void CreateBlockSet(uint8_t* const planes[3], int32_t width, int32_t height, int32_t stride, const uint8_t* mask,
                      int32_t maskStride);
  // Rebuilds the set for another level, the new blocks taking the motion
  // (scaled) and costs of the old block nearest to them; an old position
  // outside the old rectangle has no block. The same size keeps the blocks
  // and stores the planes and the stride only. A failure (std::bad_alloc)
  // leaves the blocks as they were.
  void PropagateBlockSet(uint8_t* const planes[3], int32_t width, int32_t height, int32_t stride,
                         const uint8_t* mask, int32_t maskStride);
  void ReleaseBlockSet();

  // Writes `value` into the status of every block.
  void ResetFinishFlag(uint8_t value);
#include "photo/fill/FillBlockSetLookup.inc"

  uint8_t* m_ppPlane[3] = {nullptr, nullptr, nullptr};
  Block** m_ppGrid = nullptr;
  Block* m_pBlocks = nullptr;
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

}  // namespace fill5
}  // namespace VX_PHOTO_NS
}  // namespace photo
