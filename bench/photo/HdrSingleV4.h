// The version-4 single-image HDR manager for the single-image HDR
// benchmark, compiled as Ambrel4's code (hdr_single_v4.cpp): made with the
// benchmark's look on its own pool.
#pragma once

#include <cstdint>

#include "photo/include/IHdr.h"

namespace hdrbench_v4 {

struct Manager;
// `threads` workers (the engine's probe and the manager's pool).
Manager* Make(int threads);
void Destroy(Manager* manager);
// SetImage with the whole picture, then GetImage on it in place.
bool Render(Manager* manager, HDRImage picture);
// The manager's pool threads.
int PoolThreads(const Manager* manager);

}  // namespace hdrbench_v4
