// The face detector's model: a multi-pose cascade of boosted stages arranged
// as a tree, its three stored forms (text, binary, and the binary words held
// in an array), the selection of the poses a caller searches, and the
// evaluation of one image window on sum images.
//
// Stage 0 is the root. Each stage is split into subspaces, each with its own
// column in every weak classifier's bin table, its own threshold and its own
// child: another stage, or -1 for an exit (a face of the stage's pose label).
// The loaders refuse a model that breaks what the evaluation relies on: ids
// 0 ... N-1 once each, children -1 or below N forming a tree under no stage
// twice, pose labels 0 to 4, at most settings::kCascadeMaxSubspaces
// subspaces, at least one bin (and, where the engine's form asks it, one bin
// count per stage), non-zero weights on rectangles 0 and 1 and every used
// rectangle inside the sample window.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engutil/core/VariantSettings.h"
#include "engutil/face/BoostFaceDetectorRecords.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

struct HaarRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  float weight = 0.0f;
};

// One rectangle of a weak classifier set up for a scale: its four corners in
// a sum image, read at the window's element index.
struct HaarEvalRect {
  const float* p0 = nullptr;
  const float* p1 = nullptr;
  const float* p2 = nullptr;
  const float* p3 = nullptr;
  float fWeight = 0.0f;
};

struct HaarEvaluator {
  HaarEvalRect rects[3];
};

// A window's bins, one slot per weak classifier of the cascade (the stages'
// weak classifiers one after another), and for each weak classifier the slot
// of one that computes the same bin on every window: an identical weak
// classifier, evaluated the same way, of a stage above it on its path from
// the root (-1 for none). Such a bin is read from that slot instead of being
// computed again. pWholeGroups marks, at the first weak classifier of a
// group of four, a group all four of which have one.
struct WeakBinMemo {
  int32_t* pBins = nullptr;
  const int32_t* pSources = nullptr;
  const uint8_t* pWholeGroups = nullptr;
};

struct StageElement {
  int32_t nStage = -1;
  float fScore = 0.0f;
};

// One stage on a pose's path in the exhaustive walk: the score its branch
// towards the pose reached and that branch's threshold.
struct StageDebugInfo {
  float fScore = 0.0f;
  float fThreshold = 0.0f;
};
using PoseDebugLists = std::vector<std::vector<StageDebugInfo>>;

struct WeakClassifier {
  WeakClassifier() = default;
  WeakClassifier(const WeakClassifier&) = delete;
  WeakClassifier& operator=(const WeakClassifier&) = delete;

  // A copy for an owner of `subspaceCount` subspaces; false when the bins
  // could not be allocated (then none are held).
  bool Set(const WeakClassifier& other, int32_t subspaceCount);

  std::unique_ptr<float[]> pBins;  // bin-major: bin b, subspace s at b x S + s
  int32_t nBinCount = 0;
  float fMinBinValue = 0.0f;
  float fBinInterval = 0.0f;
  float fInvBinInterval = 0.0f;
  uint8_t bTilted = 0;
  HaarRect rects[3];
};

// The pose pruning's mark, in the engines whose stages carry one.
template <bool kCarried>
struct StageSkipFlag {
  uint8_t bEnabled = 0;
};
template <>
struct StageSkipFlag<false> {};

// Whether the evaluation visits the stage; every stage where no flag is
// carried.
template <typename Stage>
bool IsStageKept(const Stage& st) {
  if constexpr (settings::kCascadeStageSkipFlag)
    return st.bEnabled != 0;
  else
    return true;
}
template <typename Stage>
void SetStageKept(Stage& st, bool kept) {
  if constexpr (settings::kCascadeStageSkipFlag) st.bEnabled = kept ? 1 : 0;
}

struct StageClassifier : StageSkipFlag<settings::kCascadeStageSkipFlag> {
  StageClassifier() = default;
  StageClassifier(const StageClassifier&) = delete;
  StageClassifier& operator=(const StageClassifier&) = delete;

  // Releases the arrays and the counts; id, pose label, parent and flag stay.
  int Clear();
  // False when an array could not be allocated (the stage is then cleared).
  bool Set(const StageClassifier& other);
  // One entry per group of four weak classifiers: 1 when one of them has a
  // third rectangle; and each group's bin constants side by side for the
  // four-wide evaluation (built again whenever the weak classifiers change).
  // True when built or not needed (fewer than four).
  bool GenerateThreeRectTable();

  // Scores and pass flags of this stage's subspaces for the window at the
  // given element indexes, starting from `fParentScore`. `pGroupWeights`,
  // where given, holds the evaluators' weights as the cascade's Update packs
  // them (the same values, read four at a time). `pMemo`, where given, is
  // the window's memo with the slot of this stage's first weak classifier
  // at `nFirst`: the stage's bins are kept there, and those it names a
  // source for read from it.
  void Evaluate(uint8_t* pPassed, float* pScores, float fParentScore,
                const HaarEvaluator* pEvaluators, int32_t nSumIndex, int32_t nTiltedIndex,
                double dInvStd, const float* pGroupWeights = nullptr,
                const WeakBinMemo* pMemo = nullptr, int32_t nFirst = 0) const;
  // Whether weak classifier k's bin comes from the four-wide evaluation
  // (where the processor has it).
  bool IsGrouped(int32_t k) const {
    return nWeakCount >= 4 && pThreeRectTable && pWeakGroups && k < nWeakCount / 4 * 4;
  }

  int32_t nId = -1;
  int32_t nPoseLabel = -1;
  int32_t nSubspaceCount = 0;
  int32_t nWeakCount = 0;
  float fInvWeakCount = 0.0f;
  int32_t nParentId = -1;
  std::unique_ptr<int32_t[]> pChildIds;
  std::unique_ptr<float[]> pThresholds;
  std::unique_ptr<WeakClassifier[]> pWeaks;
  std::unique_ptr<int32_t[]> pThreeRectTable;

  // Four weak classifiers' bin constants, lane l for weak 4g + l, as the
  // four-wide evaluation reads them: the lowest bin value, the inverse
  // interval, the last bin as a float and as an integer, the bins. Where
  // the stage has one subspace and each of the four at most two bins, also
  // a copy of those bins, lane by lane (bin 1 repeats bin 0 for a weak
  // classifier of one bin), for a lookup without the tables, and the value
  // from which a lane's bin is 1 (NaN, never, for one bin).
  struct WeakGroup {
    float fMinBinValue[4];
    float fInvBinInterval[4];
    float fLastBin[4];
    int32_t nLastBin[4];
    uint8_t bTilted[4];
    uint8_t bAnyTilted;  // one of the four reads the tilted sum image
    uint8_t bTwoBins;    // fTwoBins holds the four's bins
    float fTwoBins[2][4];
    float fSplit[4];
    const float* pBins[4];
  };
  std::unique_ptr<WeakGroup[]> pWeakGroups;  // nWeakCount / 4 of them

  // Points the groups at the weak classifiers' current constants and bins;
  // again whenever those are replaced or changed.
  void FillWeakGroups();

 private:
  friend class CascadeClassifier;
  // Evaluate's work, for the cascade's walk to inline.
  void m_fnEvaluate(uint8_t* pPassed, float* pScores, float fParentScore,
                    const HaarEvaluator* pEvaluators, int32_t nSumIndex, int32_t nTiltedIndex,
                    double dInvStd, const float* pGroupWeights, const WeakBinMemo* pMemo,
                    int32_t nFirst) const;
  // One weak classifier's bin, evaluated on its own (in double precision).
  int32_t m_fnOneBin(const WeakClassifier& weak, const HaarEvaluator& e, int32_t nSumIndex,
                     int32_t nTiltedIndex, double dInvStd) const;
  // The four weak classifiers' bins from `first`, each held to its table,
  // lane l for weak classifier first + l.
  __m128i m_fnFourBins(int32_t first, const HaarEvaluator* pEvaluators, int32_t nSumIndex,
                       int32_t nTiltedIndex, double dInvStd, const float* pGroupWeights) const;
};

class CascadeClassifier {
 public:
  CascadeClassifier() = default;
  ~CascadeClassifier() = default;
  CascadeClassifier(const CascadeClassifier&) = delete;
  CascadeClassifier& operator=(const CascadeClassifier&) = delete;

  // Each loader replaces the model and ends with the pose selection of
  // `nPoseMask` (bit i selects pose label i). `bTrimChildren` turns a stage
  // with a child at or past the stage count into a stage of exits. Result 1
  // when loaded, 0 otherwise: the text and array loaders then leave the
  // cascade as it was; the binary loader leaves it as it was only when the
  // file cannot be opened and empties it (no stages) for any other failure.
  int Load(const char* path, uint16_t nPoseMask, bool bTrimChildren);
  int LoadBinary(const char* path, uint16_t nPoseMask, bool bTrimChildren);
  // Words built into a program, read unbounded.
  int LoadArray(const int32_t* pWords, uint16_t nPoseMask, bool bTrimChildren);
  // Words from anywhere else, `nWordCount` of them.
  int LoadArray(const int32_t* pWords, int64_t nWordCount, uint16_t nPoseMask,
                bool bTrimChildren);
  void Save(const char* path) const;
  // True when the whole file was written.
  bool SaveBinary(const char* path) const;
  // A deep copy; a source without stages gives a copy without stages. False
  // when memory ran out (then no stages are held).
  bool Set(const CascadeClassifier& other);
  // Keeps the branches that lead to the selected pose labels and empties the
  // rest; false when memory ran out part-way.
  bool CorrectCasacde(uint16_t nPoseMask);
  // Whether a weak classifier of any stage reads the tilted sum image.
  bool ReadsTilted() const;

  // The exhaustive walk of the window at (x, y) for the debug operations:
  // the variance test of Evaluate (a rejected window leaves `lists` as it
  // was), then every branch of every stage followed, passed or not, in
  // breadth-first order from the root; pQueue (one entry per stage) holds
  // each stage reached and its parent branch's score, and the walk ends
  // with GetStageDebugInfo. True when the window was walked.
  bool EvaluateNoStop(PoseDebugLists& lists, int32_t nSumStep, int32_t nTiltedStep,
                      double dInvArea, const float* const pSumCorners[4],
                      const float* const pSqSumCorners[4], const HaarEvaluator* pEvaluators,
                      const int32_t* pWeakOffsets, StageElement* pQueue, int32_t nQueued,
                      int32_t x, int32_t y) const;
  // Exactly five lists, one per pose: for each pose whose exit stage (a
  // stage of one branch without a child, the last of its pose label counted
  // from the end) is found, the scores and thresholds from the root's
  // branch down to the exit's own entry (its score poseScores[pose]).
  // `pQueue` holds the walk's `nQueued` entries. Nothing without a cascade,
  // scores or entries.
  void GetStageDebugInfo(PoseDebugLists& lists, const float* poseScores,
                         const StageElement* pQueue, int32_t nQueued) const;

  // Sets evaluators up for one scale into the caller's storage (one
  // evaluator per weak classifier of every stage, stage after stage), and
  // where `pGroupWeights` is given (3 floats per evaluator) their weights
  // packed for the four-wide evaluation: for the group of four whose first
  // evaluator is e, rectangle r's weights of e ... e + 3 at 3 e + 4 r.
  void Update(int32_t& nSumStep, int32_t& nTiltedStep, double& dInvArea,
              const float* pSumCorners[4], const float* pSqSumCorners[4],
              HaarEvaluator* pEvaluators, const BoostSum& sum, const BoostSum& sqsum,
              const BoostSum& tilted, double dScale, float* pGroupWeights = nullptr) const;
  // The number of exits the window at (x, y) reaches; 1 or more is a face.
  int32_t Evaluate(int32_t* pPoseFlags, int32_t& nMaxCount, int32_t& nBestPose, int32_t nSumStep,
                   int32_t nTiltedStep, double dInvArea, const float* const pSumCorners[4],
                   const float* const pSqSumCorners[4], const HaarEvaluator* pEvaluators,
                   const int32_t* pWeakOffsets, StageElement* pQueue, int32_t x,
                   int32_t y, const float* pGroupWeights = nullptr,
                   const WeakBinMemo* pMemo = nullptr) const;

  int32_t m_nSampleWidth = 20;
  int32_t m_nSampleHeight = 20;
  std::unique_ptr<StageClassifier[]> m_pStages;
  int32_t m_nStageCount = 0;

 private:
  friend class CascadeReader;
  void m_fnTakeModel(CascadeClassifier& other);
};

// One evaluator bound to a shared, read-only cascade; one per thread.
class CascadeClassifierShell {
 public:
  CascadeClassifierShell() = default;
  ~CascadeClassifierShell() { DetachCascade(); }
  CascadeClassifierShell(const CascadeClassifierShell&) = delete;
  CascadeClassifierShell& operator=(const CascadeClassifierShell&) = delete;

  // Binds the cascade and (re)allocates the working storage. A null cascade
  // changes nothing; a cascade without stages leaves the shell unbound, and
  // so does memory not to be had (or it raises std::bad_alloc, where
  // settings::kCascadeAttachRaises). True when bound. The cascade must stay
  // as it is while bound: the shell keeps its weak classifiers' counts and
  // which of them repeat others.
  bool AttachCascade(const CascadeClassifier* pCascade);
  void Update(const BoostSum& sum, const BoostSum& sqsum, const BoostSum& tilted, double dScale);
  // Update, unless the last one since the cascade was bound was for the same
  // tables (buffers, row steps and sizes) and scale: its evaluators, which
  // depend on nothing else, then stand. For a scan that comes back to one
  // scale band after band; the bound cascade must not change meanwhile.
  void UpdateForScale(const BoostSum& sum, const BoostSum& sqsum, const BoostSum& tilted,
                      double dScale);
  // 0, nothing evaluated, without a cascade; where
  // settings::kCascadeShellChecksWindow, also for a window whose reads at
  // this scale would leave one of the sum tables or wrap into a following
  // row (elsewhere the caller keeps every window inside).
  int32_t Evaluate(int32_t* pPoseFlags, int32_t& nMaxCount, int32_t& nBestPose, int32_t x,
                   int32_t y);
  void DetachCascade();
  // The cascade's exhaustive walk of the window at (x, y) (see
  // CascadeClassifier::EvaluateNoStop); false, `lists` as it was, without a
  // cascade or for a window the variance test rejects.
  bool EvaluateNoStop(PoseDebugLists& lists, int32_t x, int32_t y);

  const CascadeClassifier* m_pCascade = nullptr;
  double m_dInvArea = 1.0;
  double m_dScale = 1.0;
  const float* m_pSumCorners[4] = {};
  const float* m_pSqSumCorners[4] = {};
  int32_t m_nSumStep = 0;
  int32_t m_nSumSize = 0;
  int32_t m_nTiltedStep = 0;
  int32_t m_nTiltedSize = 0;
  std::unique_ptr<StageElement[]> m_pQueue;
  std::unique_ptr<HaarEvaluator[]> m_pEvaluators;
  std::unique_ptr<float[]> m_pGroupWeights;  // 3 per evaluator, see CascadeClassifier::Update
  std::unique_ptr<int32_t[]> m_pWeakOffsets;
  // The bin memo (see WeakBinMemo): the slots, the sources, the whole groups.
  std::unique_ptr<int32_t[]> m_pBinMemo;
  std::unique_ptr<int32_t[]> m_pBinSources;
  std::unique_ptr<uint8_t[]> m_pWholeGroups;
  WeakBinMemo m_memo;

 private:
  // The sources of the bin memo for the bound cascade; false when memory
  // ran out.
  bool m_fnFindRepeatedWeaks(int64_t nWeakCount);
  // The columns and rows of one sum table that a window's reads reach, from
  // its origin, at the current scale; and the table's shape.
  struct TableReach {
    int64_t nLeft = 0, nTop = 0, nRight = 0, nBottom = 0;
    bool bData = false;
    int64_t nStep = 0;
    int64_t nCapacity = 0;
    void Add(bool bTilted, int64_t x, int64_t y, int64_t w, int64_t h);
    bool Fits(int64_t x, int64_t y) const;
  };
  void m_fnMeasureReach(const BoostSum& sum, const BoostSum& sqsum, const BoostSum& tilted,
                        double dScale);

  TableReach m_sumReach, m_sqSumReach, m_tiltedReach;
  // What the last Update was for: the three tables' shapes and the scale.
  struct UpdateKey {
    const float* pData[3] = {};
    int32_t nStep[3] = {};
    int32_t nCapacity[3] = {};
    SumOffsetsFn pfnOffsets[3] = {};
    double dScale = 0.0;
    bool bSet = false;
  };
  static UpdateKey UpdateKeyOf(const BoostSum& sum, const BoostSum& sqsum, const BoostSum& tilted,
                               double dScale);
  UpdateKey m_lastUpdate;
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
