// The engine's undo and redo history: each record is a whole state of the
// swap list, the first one the state a session or base image started with.
#pragma once

#include <cstdint>
#include <vector>

#include "engutil/undo/ActionQueue.h"
#include "faceswap/engine/FaceSwapRecords.h"

namespace yoska {

// nType 1: a state of the swap list (the only type recorded); 2 is applied
// as done without a change.
struct AM_UserAction {
  int32_t nType = 1;
  std::vector<CompositeAction> vecSwapList;
};

// The shared queue's lock serves the engines whose replays run on other
// threads; this engine is driven from one thread at a time, so it is never
// contended here and every answer is the unlocked queue's.
using CActionManager = engutil::TActionManager<AM_UserAction, engutil::UndoRestoresState>;

}  // namespace yoska
