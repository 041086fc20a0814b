// The engine object's clustering of faces into groups; it reads the
// engine's settings and database through its owner. Holds the cluster merge
// strength.
#pragma once

#include <cstdint>

#include "face/base/FaceEngineBase.h"

namespace face {
inline namespace VX_FACE_NS {

class CFaceCluster {
 public:
  explicit CFaceCluster(CFaceEngineBase* owner) : m_owner(owner) {}

  // Read and written directly by the engine object.
  int32_t m_nMergeStrength = 5;
  CFaceCluster(const CFaceCluster&) = delete;
  CFaceCluster& operator=(const CFaceCluster&) = delete;

  // Clusters every folder again, then all folders together: 0 on success
  // (nothing to cluster yet).
  int32_t ReCluster() { return 0; }
  // The current pass's done x 100 / total (no pass yet: 0).
  int32_t GetProgress() const { return 0; }

 private:
  CFaceEngineBase* m_owner;
};

}  // namespace VX_FACE_NS
}  // namespace face
