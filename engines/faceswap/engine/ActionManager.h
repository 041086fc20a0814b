// The engine's undo and redo queue, the last base of FaceSwap. Its recorded
// actions and their replay come with the undo history; until then it holds
// nothing.
#pragma once

namespace yoska {

class CActionManager {
 public:
  CActionManager() = default;
  virtual ~CActionManager() = default;
  CActionManager(const CActionManager&) = delete;
  CActionManager& operator=(const CActionManager&) = delete;
};

}  // namespace yoska
