// A first-in-first-out queue of int32 node indices for the max-flow
// solvers. Storage comes in chunks from the engine's allocator and is
// kept when the queue empties, so a run that reuses a queue allocates only
// when it outgrows every earlier run; nothing is allocated per node.
#pragma once

#include <cstdint>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

class NodeQueue {
 public:
  NodeQueue() = default;
  // Frees every chunk (Release).
  ~NodeQueue();
  NodeQueue(const NodeQueue&) = delete;
  NodeQueue& operator=(const NodeQueue&) = delete;

  // Throws std::bad_alloc (through the engine's allocator) when a new chunk is
  // needed and cannot be had; the queue is then unchanged.
  void Push(int32_t value);
  // The oldest value, taken out; false when the queue is empty.
  bool Pop(int32_t* value);
  bool IsEmpty() const { return m_pHead == nullptr || (m_pHead == m_pTail && m_nHeadIndex == m_nTailIndex); }
  // Empties the queue and keeps its chunks.
  void Clear();
  // Empties the queue and gives every chunk back to the allocator.
  void Release();

  static constexpr int32_t kChunkValues = 4094;  // a chunk with its link is 16 KiB

 private:
  struct Chunk {
    Chunk* pNext;
    int32_t nValues[kChunkValues];
  };
  Chunk* TakeChunk();

  Chunk* m_pHead = nullptr;  // oldest values, read from m_nHeadIndex
  Chunk* m_pTail = nullptr;  // newest values, written at m_nTailIndex
  int32_t m_nHeadIndex = 0;
  int32_t m_nTailIndex = 0;
  Chunk* m_pSpare = nullptr;  // emptied chunks, linked through pNext
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
