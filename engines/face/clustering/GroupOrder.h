// The display order of the engine's groups, written into SV_group by its
// owner's database (no groups are ordered yet).
#pragma once

#include "face/base/FaceEngineBase.h"

namespace face {
inline namespace VX_FACE_NS {

class CGroupOrderDeterminer {
 public:
  explicit CGroupOrderDeterminer(CFaceEngineBase* owner) : m_owner(owner) {}
  CGroupOrderDeterminer(const CGroupOrderDeterminer&) = delete;
  CGroupOrderDeterminer& operator=(const CGroupOrderDeterminer&) = delete;

  // With true: the groups of untagged faces, several-face groups first.
  void ArrangeAllGroups(bool /*untaggedOnly*/) {}
  void UpdateGroupOrder() {}

 private:
  [[maybe_unused]] CFaceEngineBase* m_owner;
};

}  // namespace VX_FACE_NS
}  // namespace face
