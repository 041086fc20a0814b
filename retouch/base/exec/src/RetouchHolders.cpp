#include "retouch/exec/RetouchHolders.h"

#include "imaging/exec/StripePool.h"

namespace vxretouch {

// Made in this order; the configuration holder comes last, as its type is
// built. Never destroyed (the core stays mapped to the process's end): a
// render still running as the process exits goes on reading them from its
// pool threads while the exit handlers run.
ThreadPoolHolder& g_ThreadPoolPtr = *new ThreadPoolHolder();
AmbrelLoaderHolder& g_AmbrelLoaderPtr = *new AmbrelLoaderHolder();
KeltoLoaderHolder& g_KeltoLoaderPtr = *new KeltoLoaderHolder();
GosmerLoaderHolder& g_GosmerLoaderPtr = *new GosmerLoaderHolder();
MemoryPoolHolder& g_MemoryPoolPtr = *new MemoryPoolHolder();
AsyncThreadPoolHolder& g_AsyncThreadPoolPtr = *new AsyncThreadPoolHolder();

namespace {
thread_local EngineLoaderScope* t_pLoaderScope = nullptr;

// The shared imaging code's stripe jobs run on the calling owner's pool.
[[maybe_unused]] const bool s_bStripePoolNamed = [] {
  SetStripePoolSource([] { return g_ThreadPoolPtr.Get(); });
  return true;
}();
}

EngineLoaderScope::EngineLoaderScope()
    : EngineLoaderScope(GetAmbrelLoader(), GetKeltoLoader(), GetGosmerLoader()) {}

EngineLoaderScope::EngineLoaderScope(std::shared_ptr<AmbrelLoader> pAmbrel, std::shared_ptr<KeltoLoader> pKelto,
                                     std::shared_ptr<GosmerLoaderImp> pGosmer)
    : m_pAmbrel(std::move(pAmbrel)),
      m_pKelto(std::move(pKelto)),
      m_pGosmer(std::move(pGosmer)),
      m_pOuter(t_pLoaderScope) {
  t_pLoaderScope = this;
}

EngineLoaderScope::~EngineLoaderScope() { t_pLoaderScope = m_pOuter; }

std::shared_ptr<AmbrelLoader> GetAmbrelLoader() {
  if (t_pLoaderScope && t_pLoaderScope->m_pAmbrel) return t_pLoaderScope->m_pAmbrel;
  return g_AmbrelLoaderPtr.Get();
}

std::shared_ptr<KeltoLoader> GetKeltoLoader() {
  if (t_pLoaderScope && t_pLoaderScope->m_pKelto) return t_pLoaderScope->m_pKelto;
  return g_KeltoLoaderPtr.Get();
}

std::shared_ptr<GosmerLoaderImp> GetGosmerLoader() {
  if (t_pLoaderScope && t_pLoaderScope->m_pGosmer) return t_pLoaderScope->m_pGosmer;
  return g_GosmerLoaderPtr.Get();
}

}  // namespace vxretouch
