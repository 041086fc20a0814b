// The engine's undo and redo queue: the shared queue over the engine's
// record, each record a step that undo reverts.
#pragma once

#include "engutil/undo/ActionQueue.h"
#include "face/engine/UserAction.h"

namespace face {
inline namespace VX_FACE_NS {

using CActionManager = engutil::TActionManager<AM_UserAction, engutil::UndoRevertsStep>;

}  // namespace VX_FACE_NS
}  // namespace face
