// The block-parallel max-flow driver of the grab-cut graph: the image cut
// into a fixed 4 x 4 grid of blocks, each solved by its own
// MaxFlowProcessor on a worker, then neighbouring blocks joined across the
// 24 boundaries between them. This class holds the grid, the boundaries,
// the union of joined blocks and the workers.
//
// A solve (CalculateMaxFlow) seeds every terminal-linked node, cuts every
// arc between blocks, and runs two phases on the workers. Phase 0: each
// worker takes the next unsolved block (an atomic counter) and solves it on
// its own. Phase 1: each worker, under the block lock, takes the boundaries
// with the most crossing arcs between different trees that join two idle
// regions, marks the merged region busy, re-links those arcs outside the
// lock and lets its solver go on from the trees in the nodes. The block
// lock and the flow lock are never held together. The arcs across the
// inner block corners stay cut, so the result is the flow of the graph
// without them. A spent budget ends the phase at the workers' next check.
// A worker that runs out of memory releases its region and stops the other
// workers from taking further boundaries (they end after their current
// one); the solve throws std::bad_alloc once every worker ended.
//
// The workers are of the form the settings choose (SegmentationWorkers.h):
// work items of the engine's pool made with the object, or dedicated
// threads made by the first Initialize, parked between phases and closed
// first on destruction.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "engutil/threads/PThreadTool.h"
#include "engutil/core/VariantSettings.h"
#include "engutil/segmentation/BlockGrid.h"
#include "engutil/segmentation/MaxFlowProcessor.h"
#include "engutil/segmentation/Node.h"
#include "engutil/segmentation/NodeQueue.h"
#include "engutil/segmentation/SegmentationWorkers.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

class MaxFlowMultiThreadProcessor {
 public:
  static constexpr int32_t kBlockColumns = 4;
  static constexpr int32_t kBlockRows = 4;
  static constexpr int32_t kBlockCount = kBlockColumns * kBlockRows;
  static constexpr int32_t kBoundaryCount = (kBlockColumns - 1) * kBlockRows + kBlockColumns * (kBlockRows - 1);

  // Creates the workers (InitialThread) unless the first Initialize makes
  // them; nothing runs until a solve.
  MaxFlowMultiThreadProcessor();
  // Ends the workers before the grid and the records they read go.
  ~MaxFlowMultiThreadProcessor();
  MaxFlowMultiThreadProcessor(const MaxFlowMultiThreadProcessor&) = delete;
  MaxFlowMultiThreadProcessor& operator=(const MaxFlowMultiThreadProcessor&) = delete;

  // Only while no worker exists: one parameter record and one worker per
  // suggested thread, each running GraphMultiCore with its record.
  void InitialThread();
  // Binds the array (not owned), budget unlimited, makes the workers when
  // the first Initialize does, and lays out a new grid:
  // blocks, boundaries (the old ones' queues released) and a group table of
  // roots. Reads no node.
  void Initialize(Node* nodes, int width, int height);

  // The budget of the next CalculateMaxFlow, in milliseconds.
  void SetRemainTime(int milliseconds) { m_nRemainTime = milliseconds; }
  // Not owned; handed to every worker shell (the dedicated form keeps it
  // unused).
  void SetThreadPool(PThreadPool* pool);
  // The flow of the bound array (Initialize first): 0.0 when the budget is
  // spent before or after phase 0, else the flows of every block and join
  // that ended in time. The nodes keep the cut state reached. Throws
  // std::bad_alloc after every worker ended when one ran out of memory.
  float CalculateMaxFlow();

  // A worker's routine: one phase of the solve for each start.
  static void* GraphMultiCore(void* param);
  // Runs `phase` (m_nPhase) on every worker and returns once all ended.
  void RunPhase(int32_t phase);
  // Initialize after the workers: the array, the budget and the grid.
  void InitializeGrid(Node* nodes, int width, int height);
  // Phase 0 and phase 1 of one worker.
  void SolveBlocks();
  void JoinBlocks();

  // Block lock held: the next boundaries to join and the root of the region
  // they merge (set in `root`, -1 with an empty answer). Busy regions wait.
  std::vector<int32_t> GetBlockBoundarySet(int32_t& root);
  // Each queued boundary's nScore: its crossing pairs of different nTree.
  void UpdateBlockBoundaryActiveQueue();
  // Highest nScore first, by selection sort (the first highest at or after
  // each position is swapped there).
  void SortBlockBoundaryQueue();
  // Re-links the boundary's crossing arcs and queues in its activeNodes
  // both ends (left or upper first) of every pair of two tree nodes of
  // different nTree, or of a tree node and a free one.
  void SetBlockBoundaryActive(int boundary);
  // Cuts every arc that leaves a block; capacities are kept.
  void SetSubGraphDisjointed();
  // Activates the block's terminal-linked nodes in `solver`.
  void SetSubGraphActive(const BlockInfo& block, MaxFlowProcessor* solver);
  // Links every node with terminal capacity to its terminal as a tree root.
  void InitializeNodes();
  int32_t FindRoot(int32_t block) const;
  // The two blocks' roots must differ: b's root goes under a's, which takes
  // the larger nTimestamp and is returned.
  int32_t Union(int32_t a, int32_t b);
  // Set or clear bBusy of the region of `root`; the region's blocks as a
  // bit mask.
  uint32_t LockRelatedBlock(int32_t root) { return MarkRegion(root, true); }
  uint32_t UnlockRelatedBlock(int32_t root) { return MarkRegion(root, false); }
  uint32_t MarkRegion(int32_t root, bool busy);
  // The flow lock held.
  void UpdateMaxFlow(float flow) { m_fFlow += flow; }
  bool HaveTime() const;
  int GetRemainTime() const;

  Node* m_pNodes = nullptr;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nStride = 0;
  float m_fFlow = 0;     // the flows of every solver run of the current solve
  int32_t m_nPhase = 0;  // 0 solve blocks, 1 join blocks
  int32_t m_nThreadCount = 0;  // 0 until the workers are made
  SegmentationWorkers<MaxFlowThreadParam> m_workers;
  PThreadPool* m_pThreadPool = nullptr;  // not owned
  int32_t m_nBlockColumns = kBlockColumns;
  int32_t m_nBlockRows = kBlockRows;
  int32_t m_nBlockWidth = 0;
  int32_t m_nBlockHeight = 0;
  std::atomic<int64_t> m_nNextBlock{-1};
  // A worker of this solve ran out of memory: the trees of its region are
  // half changed, so no worker takes further boundaries into them.
  std::atomic<bool> m_bWorkerFailed{false};
  int32_t m_nBlockCount = kBlockCount;
  int32_t m_nBoundaryCount = kBoundaryCount;
  std::unique_ptr<BlockInfo[]> m_pBlocks;
  std::unique_ptr<BlockBoundary[]> m_pBoundaries;
  std::unique_ptr<int32_t[]> m_pSetParent;  // union of joined blocks; -1 a root
  std::deque<int32_t> m_boundaryQueue;      // boundary indices not yet joined
  PCritSec m_blockLock;                     // busy flags, set parents, boundary queue, scores
  PCritSec m_flowLock;                      // m_fFlow
  uint64_t m_nStartTime = 0;                // milliseconds (TickClock.h)
  int32_t m_nRemainTime = kUnlimitedTime;
  // Called on the worker, outside both locks, once a region is marked busy
  // (begin true, before its solve) and before it is released (begin
  // false), with the region's blocks as a bit mask. For checks only.
  void (*m_pRegionHook)(void* context, uint32_t blocks, bool begin) = nullptr;
  void* m_pRegionHookContext = nullptr;
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
