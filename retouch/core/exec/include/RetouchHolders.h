// The retouch core's process-wide holders, made when the core is loaded and
// destroyed, in the reverse order, when it is unloaded.
#pragma once

#include <pthread.h>

#include "AsyncThreadPool.h"
#include "MemoryPool.h"
#include "ObjectHolder.h"
#include "ThreadPool.h"

namespace vxretouch {

template <class T>
using RetouchHolder = ObjectHolder<T, pthread_t, long long, ThreadIDPolicy, MaxAmoutPolicy>;

using ThreadPoolHolder = RetouchHolder<CThreadPool>;
using AsyncThreadPoolHolder = RetouchHolder<CAsyncThreadPool>;
using MemoryPoolHolder = RetouchHolder<CMemoryPool>;

extern ThreadPoolHolder g_ThreadPoolPtr;
extern AsyncThreadPoolHolder g_AsyncThreadPoolPtr;
// Each owner's memory pool for OpenCL tiles.
extern MemoryPoolHolder g_MemoryPoolPtr;

}  // namespace vxretouch
