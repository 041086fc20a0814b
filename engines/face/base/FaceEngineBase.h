// What the face engine's managers (clustering, distances, person search)
// ask of the engine object: its settings and two person queries, beside
// the face database handle the object itself is. The engine object
// implements it; the managers' tests use a small double.
#pragma once

#include <cstdint>

#include "face/base/SQ3BaseDB.h"

namespace face {
inline namespace VX_FACE_NS {

// The engine's result for a refused argument or a failed statement.
inline constexpr int32_t kFaceEngineInvalid = static_cast<int32_t>(0x80000008u);

class CFaceEngineBase : public CSQ3BaseDB {
 public:
  ~CFaceEngineBase() override = default;

  // The worker thread count of the engine's pools.
  virtual int32_t GetCPUCount() const = 0;
  // The analysis threads' scheduling level; answers 0.
  virtual int32_t GetAnalyzePriority(int32_t& level) const = 0;
  // The largest group the clusterer forms; 0 or below turns the limit off.
  virtual int32_t GetGroupMaxFaceCnt() const = 0;
  virtual int32_t GetClusterType() const = 0;
  // Answers 0.
  virtual int32_t GetClusterMergeStrength(int32_t& strength) const = 0;
  // Answers 0.
  virtual int32_t GetBatchGroupCnt(int32_t& minimum, int32_t& maximum) const = 0;
  // The number of persons in use; 0, or kFaceEngineInvalid when the
  // statement failed.
  virtual int32_t QueryPersonCnt(int& count) = 0;
  // The id of every person in use, in row order, into `ids` (sized by
  // QueryPersonCnt); kFaceEngineInvalid for null or a failed statement.
  virtual int32_t QueryPersonIDs(int* ids) = 0;
};

}  // namespace VX_FACE_NS
}  // namespace face
