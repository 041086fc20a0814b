// The pairwise face distances of one batch: the lower-triangle matrix that
// holds them (CBottomTriangleMatrix), the block store of the LBP
// pre-processing (IndexMemoryManager), the workers' records, and the
// calculator that fills an LBP or SIFT matrix on PThreadControl workers
// (CFaceDistanceCalculator). Also the display order of the groups
// (CGroupOrderDeterminer), which clusters groups by their representative
// faces' distances.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "engutil/threads/PThreadTool.h"
#include "face/base/FaceEngineBase.h"
#include "face/features/FaceSIFT.h"
#include "face/features/LBP.h"

namespace face {
inline namespace VX_FACE_NS {

// The bytes of one 96 x 96 LBP histogram.
inline constexpr int32_t kFaceLBPBytes = 36864;

// The strict lower triangle of an n x n symmetric matrix, row by row:
// element (i, j), i > j, is storage[i(i - 1)/2 + j]; (i, j) with i < j is
// the same element; (i, i) reads the diagonal value, which is not stored.
// Reads and writes need storage; there is no bounds check.
template <typename T>
class CBottomTriangleMatrix {
 public:
  CBottomTriangleMatrix() = default;
  ~CBottomTriangleMatrix() { Release(); }
  CBottomTriangleMatrix(const CBottomTriangleMatrix&) = delete;
  CBottomTriangleMatrix& operator=(const CBottomTriangleMatrix&) = delete;

  // Storage for n x n (n(n - 1)/2 elements, contents undefined), any old
  // storage released; false, with no storage and size 0, when the memory
  // cannot be had.
  bool Allocate(uint32_t n) {
    Release();
    const uint64_t count = ElementCount(n);
    if (count > SIZE_MAX / sizeof(T)) return false;
    m_pData = new (std::nothrow) T[count > 0 ? count : 1];
    if (!m_pData) return false;
    m_nSize = n;
    return true;
  }
  void Release() {
    delete[] m_pData;
    m_pData = nullptr;
    m_nSize = 0;
  }

  static uint64_t ElementCount(uint32_t n) { return n < 2 ? 0 : static_cast<uint64_t>(n) * (n - 1) / 2; }
  // The storage position of (i, j), i != j.
  static uint64_t Index(uint32_t i, uint32_t j) {
    if (i < j) std::swap(i, j);
    return static_cast<uint64_t>(i) * (i - 1) / 2 + j;
  }

  T Get(uint32_t i, uint32_t j) const { return i == j ? m_diagonal : m_pData[Index(i, j)]; }
  // (i, j) with i != j.
  void Set(uint32_t i, uint32_t j, T value) { m_pData[Index(i, j)] = value; }
  bool HasStorage(uint64_t n) const { return m_pData && m_nSize >= n; }

  uint32_t m_nSize = 0;
  T* m_pData = nullptr;
  T m_diagonal{};
};

// Blocks of 524 288 position values (1 MiB); the last block is the
// current one. A block that cannot be had ends in std::bad_alloc.
class IndexMemoryManager {
 public:
  static constexpr int32_t kBlockValues = 524288;

  IndexMemoryManager() { NewBlock(); }
  // The first free value of the current block, after starting a new block
  // when n more values would not fit; reserves nothing.
  uint16_t* RequestMemory(int32_t n) {
    if (static_cast<int64_t>(m_nUsed) + n > kBlockValues) NewBlock();
    return m_blocks.back().get() + m_nUsed;
  }
  void IncreaseElementCount(int32_t n) { m_nUsed += n; }
  void NewBlock() {
    // Owned before the list grows: a list that cannot grow frees it.
    std::unique_ptr<uint16_t[]> block(new uint16_t[kBlockValues]);
    m_blocks.push_back(std::move(block));
    m_nUsed = 0;
  }

  std::vector<std::unique_ptr<uint16_t[]>> m_blocks;
  int32_t m_nUsed = 0;
};

class CFaceDistanceCalculator;

// One worker's share of a distance phase: pairs (i, j), i < j.
struct TParam_CalcDist {
  int32_t nIndex = 0;
  CFaceDistanceCalculator* pCalculator = nullptr;
  std::vector<std::pair<uint16_t, uint16_t>> pairs;
};

// One worker's share of the LBP pre-processing: its faces and the block
// store their non-zero position lists live in.
struct TParam_PreProcessLBP {
  int32_t nIndex = 0;
  CFaceDistanceCalculator* pCalculator = nullptr;
  std::vector<int32_t> faces;
  IndexMemoryManager store;
};

class CFaceDistanceCalculator {
 public:
  // Starts the thread of one worker: 0 when it runs. The default calls
  // the control's CreateThreadRun.
  using StartWorkerFn = int (*)(engutil::PThreadControl& control, engutil::PThreadFunction body, void* record,
                                int32_t worker);

  // Faces with fewer non-zero bins than this leave room in a block for a
  // face of the most bins (524 288 - 7396).
  static constexpr int32_t kBlockFillLimit = IndexMemoryManager::kBlockValues - kLBPTotalCount;
  // Face indices are 16-bit.
  static constexpr size_t kMaxFaces = 65535;

  CFaceDistanceCalculator() = default;
  ~CFaceDistanceCalculator() = default;
  CFaceDistanceCalculator(const CFaceDistanceCalculator&) = delete;
  CFaceDistanceCalculator& operator=(const CFaceDistanceCalculator&) = delete;

  void Setup(CBottomTriangleMatrix<float>* lbpMatrix, CBottomTriangleMatrix<float>* siftMatrix, int32_t threadCount,
             int32_t priority);
  void Clear();

  // Fills the LBP matrix for every pair of the LBP list. Returns at once,
  // writing nothing, without matrix storage for the list or with more
  // than 65 535 faces.
  void CalcDist();
  // Fills the SIFT matrix for every pair of the SIFT list; afterwards every
  // feature of the list has been transformed and has released its match
  // form. The same refusals as CalcDist.
  void CalcSIFTDist();

  static void* Thread_PreProcessLBP(void* record);
  static void* Thread_CalcDistance(void* record);
  static void* Thread_CalcSIFTDistance(void* record);
  static void Proc_PreProcessLBP(TParam_PreProcessLBP* record);
  static void Proc_CalcDistance(TParam_CalcDist* record);
  static void Proc_CalcSIFTDistance(TParam_CalcDist* record);

  // Deals the pairs of n faces over `count` records: the k-th pair of the
  // order (0,1), (0,2) ... (0,n-1), (1,2) ... to record k mod count.
  static void DealPairs(uint32_t n, TParam_CalcDist* records, int32_t count);

  // Replaces the thread start (null restores it).
  void SetStartWorker(StartWorkerFn start) { m_fnStartWorker = start; }

  std::vector<CLBP*> m_lbpList;
  std::vector<FaceSIFT*> m_siftList;
  CBottomTriangleMatrix<float>* m_pLBPMatrix = nullptr;
  CBottomTriangleMatrix<float>* m_pSIFTMatrix = nullptr;
  int32_t m_nPriority = 0;
  int32_t m_nThreadCount = 1;
  std::unique_ptr<int32_t[]> m_pNonZeroCounts;
  std::unique_ptr<uint16_t*[]> m_ppNonZeroLists;
  std::unique_ptr<engutil::PThreadControl[]> m_pControls;
  std::unique_ptr<TParam_PreProcessLBP[]> m_pPreProcessRecords;
  std::unique_ptr<TParam_CalcDist[]> m_pDistRecords;
  // The batch's shared histogram buffer (36 864 bytes per face): its holder
  // allocates and releases it; the calculator never touches it.
  uint8_t* m_pLBPBuffer = nullptr;

 private:
  // One phase: every worker started on `body` over its record, begun in
  // worker order and waited for in worker order, then closed. The share of
  // a worker whose thread did not start runs afterwards on this thread
  // through `proc`.
  template <typename Record>
  void RunPhase(engutil::PThreadFunction body, void (*proc)(Record*), Record* records);
  // At least one: the faces and pairs are dealt out modulo the count.
  int32_t Workers() const { return m_nThreadCount > 0 ? m_nThreadCount : 1; }

  StartWorkerFn m_fnStartWorker = nullptr;
};

// One group seen through one representative face.
struct GOD_FaceData {
  int32_t group_id = 0;
  int32_t face_cnt = 0;
  CLBP* lbp = nullptr;  // owned by the determiner while its chunk is clustered
  bool operator>(const GOD_FaceData& other) const { return face_cnt > other.face_cnt; }
};

// A cluster of similar groups.
struct GOD_FaceGroup {
  std::vector<int32_t> indices;  // rows of the chunk's distance matrix
  std::vector<GOD_FaceData> members;
  int32_t total = 0;
  bool operator>(const GOD_FaceGroup& other) const { return total > other.total; }
};

// The display order of the groups of unnamed faces: ordinary groups (by
// size, or by visual similarity), then single-face groups, then the
// groups of unimportant faces; written to SV_group.group_order.
class CGroupOrderDeterminer {
 public:
  static constexpr int32_t CutFaceCnt = 2;
  static constexpr int32_t CutFaceNum[CutFaceCnt] = {9, 5};
  // Candidates clustered together at most; clusters merge while their
  // distance is at most kMergeDistance.
  static constexpr int32_t kChunkGroups = 3000;
  static constexpr float kMergeDistance = 7900.0f;

  explicit CGroupOrderDeterminer(CFaceEngineBase* engine) : m_pEngine(engine) {}
  CGroupOrderDeterminer(const CGroupOrderDeterminer&) = delete;
  CGroupOrderDeterminer& operator=(const CGroupOrderDeterminer&) = delete;

  // Fills the order list afresh.
  void ArrangeAllGroups(bool byFaceCount);
  void UpdateGroupOrder();
  void ArrangeGroupedGroups(bool byFaceCount);
  void ArrangeGroupedGroupsByFaceCnt();
  void ArrangeGroupedGroupsBySimilarity();
  void ArrangeOtherGroups();
  void LoadRepresentativeFace(std::vector<GOD_FaceData>& faces, size_t first, size_t end);
  void DoCluster(std::vector<GOD_FaceData>& faces);
  void Cluster(size_t first, size_t end);
  void PushIntoOrderList();
  // Fills `matrix` (storage for the faces already) with their LBP distances.
  void CalculateFaceDistances(CBottomTriangleMatrix<float>& matrix, const std::vector<GOD_FaceData>& faces);
  // (largest + smallest) / 2 over the member pairs of two clusters.
  static float GroupDisance(const CBottomTriangleMatrix<float>& matrix, const GOD_FaceGroup& a,
                            const GOD_FaceGroup& b);
  void Clear();
  // The candidate positions of each chunk: [first, end) pairs.
  static std::vector<std::pair<size_t, size_t>> Chunks(size_t candidates);

  CFaceEngineBase* m_pEngine;
  CFaceDistanceCalculator m_calculator;
  std::vector<int32_t> m_candidates;
  std::vector<GOD_FaceGroup> m_clusters;
  std::vector<int32_t> m_order;

 private:
  // Appends the group_id of every row of `sql` to `list`.
  void AppendGroupIds(const char* sql, std::vector<int32_t>& list);
};

}  // namespace VX_FACE_NS
}  // namespace face
