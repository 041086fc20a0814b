// The engine's threads under the names the engine's code uses: the utility
// library's pool, shells, semaphores and locks (engutil/threads/
// PThreadTool.h), its hand-off rules, dedicated round threads
// (PThreadControl) and dedicated workers (engutil/threads/); the stereo
// worker's events under their Windows names are engine/StereoEvents.h. The
// failure rule for work handed to another thread is
// engutil/threads/ThreadTool.h's.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "engutil/threads/PThreadTool.h"
#include "engutil/threads/DedicatedWorkers.h"
#include "engutil/threads/ThreadTool.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

using engutil::CloseHandle;
using engutil::CreateSemaphore;
using engutil::PAutoLock;
using engutil::PAutoTryLock;
using engutil::PCritSec;
using engutil::PEvent;
using engutil::PSemaphore;
using engutil::PThreadControlShell;
using engutil::PThreadFunction;
using engutil::PThreadPool;
using engutil::PThreadWorkItem;
using engutil::ReleaseSemaphore;
using engutil::WaitForPEvent;
using engutil::WaitForPSemaphore;
using engutil::WaitForSingleObject;
using engutil::WorkOutcome;

// ---- the hand-off rules and dedicated threads (engutil/threads/) ----

using engutil::DedicatedWorkers;
using engutil::ForkJoin;
using engutil::ForkJoinShares;
using engutil::MakeWorkers;
using engutil::ServeRounds;
using engutil::SplitEvenly;
using engutil::WorkResults;
using PThreadControl = engutil::RoundThread;

}  // namespace VX_PHOTO_NS
}  // namespace photo
