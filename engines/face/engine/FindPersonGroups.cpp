// The person-group search on the engine's find thread: the start checks
// the person, the thread runs one search per start and then notifies the
// host; the host polls the progress and may abort from its own thread.
#include "face/base/EngineServices.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/FaceSchema.h"
#include "face/engine/QueryFill.h"

namespace face {
inline namespace VX_FACE_NS {

// The previous find thread is joined (its search finishing first) before
// the person and budget of the new one are stored, so no running search
// sees them change.
HRESULT CFaceRecog::StartFindPersonGroups(int personId, int seconds) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("StartFindPersonGroups: %d %d", personId, seconds);
    int count = 0;
    if (!queries::CountOf(
            *this, schema::kCountPersonById, [&](BoundStatement& query) { query.Int(1, personId); }, count) ||
        count <= 0)
      return E_INVALIDARG;
    // Without a thread no search runs and FR_CMD_FINDPERSON_FINISH never
    // comes: S_OK would leave the host waiting for it.
    if (m_findPersonGroupsThread.CreateThreadRun(&CFaceRecog::Thread_FindPersonGroups, this) != 0) return E_FAIL;
    m_findPersonId = personId;
    m_findPersonOption = seconds;
    m_findPersonGroupsThread.SetPriority(m_priority);
    m_findPersonGroupsThread.SignalStart();
    return S_OK;
  });
}

void* CFaceRecog::Thread_FindPersonGroups(void* self) {
  VX_FACE_FATAL_CHECK(self != nullptr);
  CFaceRecog* const object = static_cast<CFaceRecog*>(self);
  while (object->m_findPersonGroupsThread.WaitForStart()) {
    // A search that fails (no memory) still ends with the notification:
    // the host waits for it, and reads no groups.
    try {
      object->m_fuzzySearch.Find_Person_Groups(object->m_findPersonId, object->m_currentAnalysis,
                                               object->m_findPersonOption);
    } catch (...) {
      if (myConfig.m_nDumpInfo) tq_dprintf("FindPersonGroups: the search failed, no groups");
    }
    object->NotifyHost(FR_CMD_FINDPERSON_FINISH);
    object->m_findPersonGroupsThread.SignalComplete();
  }
  return nullptr;
}

HRESULT CFaceRecog::GetFindPersonGroupsProgress(int& progress) {
  return GuardOperation([&]() -> HRESULT {
    m_fuzzySearch.GetFindPersonGroupsProgress(progress);
    if (myConfig.m_nDumpInfo) tq_dprintf("GetFindPersonGroupsProgress: %d", progress);
    return S_OK;
  });
}

HRESULT CFaceRecog::AbortFindPersonGroups() {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("AbortFindPersonGroups");
    m_fuzzySearch.AbortFindPersonGroups();
    return S_OK;
  });
}

}  // namespace VX_FACE_NS
}  // namespace face
