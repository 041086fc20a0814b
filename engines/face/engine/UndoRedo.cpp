// The host's undo and redo operations over the engine's queue of recorded
// tagging actions.
#include "face/base/EngineServices.h"
#include "face/engine/CFaceRecog.h"

namespace face {
inline namespace VX_FACE_NS {

HRESULT CFaceRecog::Undo() {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("Undo");
    return BackwardInActionQueue() ? S_OK : E_FAIL;
  });
}

HRESULT CFaceRecog::Redo() {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("Redo");
    return ForwardInActionQueue() ? S_OK : E_FAIL;
  });
}

HRESULT CFaceRecog::CanUndo(bool& can) {
  return GuardOperation([&]() -> HRESULT {
    can = !IsActionQueueBegin();
    if (myConfig.m_nDumpInfo) tq_dprintf("CanUndo: %d", can ? 1 : 0);
    return S_OK;
  });
}

HRESULT CFaceRecog::CanRedo(bool& can) {
  return GuardOperation([&]() -> HRESULT {
    can = !IsActionQueueEnd();
    if (myConfig.m_nDumpInfo) tq_dprintf("CanRedo: %d", can ? 1 : 0);
    return S_OK;
  });
}

// The rows the records rely on stay; they go with the next reset.
HRESULT CFaceRecog::ClearUndoRedoQueue() {
  return GuardOperation([&]() -> HRESULT {
    ClearActionQueue();
    return S_OK;
  });
}

HRESULT CFaceRecog::UndoEx(AM_UserActionElement& action) {
  return GuardOperation([&]() -> HRESULT { return BackwardInActionQueue(action) ? S_OK : E_FAIL; });
}

HRESULT CFaceRecog::RedoEx(AM_UserActionElement& action) {
  return GuardOperation([&]() -> HRESULT { return ForwardInActionQueue(action) ? S_OK : E_FAIL; });
}

}  // namespace VX_FACE_NS
}  // namespace face
