/*
 * Values pass through a chain of fixed-size chunks, written at the tail and read at the head; a
 * chunk read to its end joins a spare list, which later pushes use up before they allocate.
 */
#include "engutil/segmentation/NodeQueue.h"

#include "engutil/segmentation/SegmentationSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

NodeQueue::~NodeQueue() { Release(); }

NodeQueue::Chunk* NodeQueue::TakeChunk() {
  Chunk* chunk = m_pSpare;
  if (chunk)
    m_pSpare = chunk->pNext;
  else
    chunk = static_cast<Chunk*>(SegmentationMalloc(sizeof(Chunk)));
  chunk->pNext = nullptr;
  return chunk;
}

void NodeQueue::Push(int32_t value) {
  if (!m_pTail) {
    m_pHead = m_pTail = TakeChunk();
    m_nHeadIndex = m_nTailIndex = 0;
  } else if (m_nTailIndex == kChunkValues) {
    Chunk* chunk = TakeChunk();
    m_pTail->pNext = chunk;
    m_pTail = chunk;
    m_nTailIndex = 0;
  }
  m_pTail->nValues[m_nTailIndex++] = value;
}

bool NodeQueue::Pop(int32_t* value) {
  if (IsEmpty()) return false;
  // After 4094 pushes and 4094 pops both indices stand at 4094 in one chunk; the next push links a
  // second chunk, and the pop after it retires the first.
  if (m_nHeadIndex == kChunkValues) {
    // The head chunk is used up and a later one holds the value.
    Chunk* used = m_pHead;
    m_pHead = used->pNext;
    m_nHeadIndex = 0;
    used->pNext = m_pSpare;
    m_pSpare = used;
  }
  *value = m_pHead->nValues[m_nHeadIndex++];
  return true;
}

void NodeQueue::Clear() {
  if (!m_pHead) return;
  // The whole chain joins the spares by one link, without a walk.
  m_pTail->pNext = m_pSpare;
  m_pSpare = m_pHead;
  m_pHead = m_pTail = nullptr;
  m_nHeadIndex = m_nTailIndex = 0;
}

void NodeQueue::Release() {
  Clear();
  while (m_pSpare) {
    Chunk* next = m_pSpare->pNext;
    SegmentationFree(m_pSpare);
    m_pSpare = next;
  }
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
