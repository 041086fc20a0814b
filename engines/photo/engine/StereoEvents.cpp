/*
 * Forwards Windows-style event calls to the utility library's events and keeps no state itself.
 */
#include "photo/engine/StereoEvents.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// ---- events ----

PEvent* CreateEvent(void* attributes, bool manualReset, bool initialState, void* name) {
  // Both flags are bool, so swapping them compiles: the worker's start event (true, false) would
  // begin set.
  return engutil::CreatePEvent(manualReset, initialState);
}

void CloseHandle(PEvent* event) { engutil::ClosePEvent(event); }
void SetEvent(PEvent* event) { engutil::SetPEvent(event); }
void ResetEvent(PEvent* event) { engutil::ResetPEvent(event); }

}  // namespace VX_PHOTO_NS
}  // namespace photo
