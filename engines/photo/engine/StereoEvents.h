// The stereo worker's events (StereoThread.h) under their Windows names,
// over the utility library's events (engutil/threads/PThreadTool.h).
#pragma once

#include "photo/base/AmbrelThreads.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The attributes and the name are ignored. Null when the record cannot be
// made.
PEvent* CreateEvent(void* attributes, bool manualReset, bool initialState, void* name);
// Null is ignored. No thread may be waiting.
void CloseHandle(PEvent* event);
void SetEvent(PEvent* event);
void ResetEvent(PEvent* event);

}  // namespace VX_PHOTO_NS
}  // namespace photo
