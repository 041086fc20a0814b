// The engine object's person search and guesses; it reads the engine's
// settings and database through its owner. Construction reads nothing.
#pragma once

#include "face/base/FaceEngineBase.h"

namespace face {
inline namespace VX_FACE_NS {

class CFuzzySearch {
 public:
  explicit CFuzzySearch(CFaceEngineBase* owner) : m_owner(owner) {}
  CFuzzySearch(const CFuzzySearch&) = delete;
  CFuzzySearch& operator=(const CFuzzySearch&) = delete;

  // Rebuilds the person cache from the owner's persons (none kept yet).
  void UpdateCache() {}

 private:
  CFaceEngineBase* m_owner;
};

}  // namespace VX_FACE_NS
}  // namespace face
