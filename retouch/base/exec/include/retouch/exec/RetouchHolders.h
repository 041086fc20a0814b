// The retouch core's process-wide holders, made when the core is loaded and
// never destroyed: the core is never unloaded, and a call still running as
// the process exits reads them from its pool threads.
#pragma once

#include <pthread.h>

#include "retouch/exec/AsyncThreadPool.h"
#include "retouch/exec/OclMemoryPool.h"
#include "retouch/loaders/ModuleInfo.h"
#include "retouch/exec/ObjectHolder.h"
#include "imaging/exec/CoreThreadPool.h"

namespace vxretouch {

template <class T>
using RetouchHolder = ObjectHolder<T, pthread_t, long long, ThreadIDPolicy, MaxAmoutPolicy>;

using ThreadPoolHolder = RetouchHolder<CThreadPool>;
using AsyncThreadPoolHolder = RetouchHolder<CAsyncThreadPool>;
using MemoryPoolHolder = RetouchHolder<CMemoryPool>;
using AmbrelLoaderHolder = RetouchHolder<AmbrelLoader>;
using KeltoLoaderHolder = RetouchHolder<KeltoLoader>;
using GosmerLoaderHolder = RetouchHolder<GosmerLoaderImp>;

extern ThreadPoolHolder& g_ThreadPoolPtr;
extern AsyncThreadPoolHolder& g_AsyncThreadPoolPtr;
// Each owner's engine loaders. An engine object goes back to the loader that
// lent it: code that gives one back on another thread keeps the loader it
// got with the object.
extern AmbrelLoaderHolder& g_AmbrelLoaderPtr;
extern KeltoLoaderHolder& g_KeltoLoaderPtr;
extern GosmerLoaderHolder& g_GosmerLoaderPtr;
// Each owner's memory pool for OpenCL tiles.
extern MemoryPoolHolder& g_MemoryPoolPtr;

// The engine loaders of the thread's work. A coworker thread is bound to no
// owner, so the holders would give it loaders of its own, whose engine
// objects the owner's release never reaches. The thread that queues engine
// work therefore hands its owner's loaders to the units with this scope;
// inside it (and on any thread without one, its owner's) the Get functions
// below answer them.
class EngineLoaderScope {
 public:
  // Captures the calling thread's loaders.
  EngineLoaderScope();
  EngineLoaderScope(std::shared_ptr<AmbrelLoader> pAmbrel, std::shared_ptr<KeltoLoader> pKelto,
                    std::shared_ptr<GosmerLoaderImp> pGosmer);
  ~EngineLoaderScope();
  EngineLoaderScope(const EngineLoaderScope&) = delete;
  EngineLoaderScope& operator=(const EngineLoaderScope&) = delete;

  std::shared_ptr<AmbrelLoader> m_pAmbrel;
  std::shared_ptr<KeltoLoader> m_pKelto;
  std::shared_ptr<GosmerLoaderImp> m_pGosmer;

 private:
  EngineLoaderScope* m_pOuter;
};

std::shared_ptr<AmbrelLoader> GetAmbrelLoader();
std::shared_ptr<KeltoLoader> GetKeltoLoader();
std::shared_ptr<GosmerLoaderImp> GetGosmerLoader();

}  // namespace vxretouch
