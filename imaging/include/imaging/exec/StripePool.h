// The pool and the switch that the stripe jobs of the shared imaging code
// run by. A program that keeps a coworker pool per owner (the retouch core)
// names once where the calling owner's pool is found; without that source a
// stripe job runs whole on the calling thread.
#pragma once

#include <memory>

#include "imaging/exec/CoreThreadPool.h"

namespace vxretouch {

using StripePoolSource = std::shared_ptr<CThreadPool> (*)();

// Replaces the source; null removes it.
void SetStripePoolSource(StripePoolSource fnSource);
// The calling owner's pool through the source; null without a source or
// when the owner has no pool.
std::shared_ptr<CThreadPool> StripePool();

// The stripe switch: while on, a stripe routine runs as a job on the pool;
// while off, over the whole tile on the calling thread. On until changed.
extern bool g_bStripesOn;

}  // namespace vxretouch
