// OpenCV work shared over OpenCV's pool, begun on one thread that lives as
// long as the process. OpenCV keeps a record of each thread that begins such
// a region (some 850 B) after the thread has ended, to the process's end:
// callers that come and go, a front end's short-lived workers, would pile
// them up. The carriers stay mapped to the process's end (the plug-in is
// linked -z nodelete, script modules are never unloaded), so the thread
// never runs unmapped code.
#pragma once

#include <functional>

namespace vxcodec {

// Runs fn on the region thread and waits for it (one at a time, in the order
// asked: OpenCV shares one region at a time over its pool anyway). fn runs on
// the caller instead where the caller is inside parallel work (its OpenCV
// calls run inline there) or the thread cannot be started. What fn throws
// reaches the caller.
void RunOnRegionThread(const std::function<void()>& fn);

}  // namespace vxcodec
