/*
 * Supplies a recursive mutex and a thread handle whose threads are created through a replaceable,
 * atomically held starter. The handle owns its pthread_t from a successful Start until Join.
 */
#include "imaging/exec/CoreEvent.h"

namespace vxretouch {

// Every work unit carries one, and a split makes a unit per part: glibc's
// static initialiser spares the attribute calls.
CRecursiveMutex::CRecursiveMutex() : m_mutex(PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP) {}

CRecursiveMutex::~CRecursiveMutex() { pthread_mutex_destroy(&m_mutex); }

}  // namespace vxretouch

#include <atomic>
#include <new>

#include "imaging/exec/CoreThread.h"

namespace vxretouch {

namespace {
int DefaultStarter(pthread_t* pThread, void* (*pfnBody)(void*), void* pParam) {
  return pthread_create(pThread, nullptr, pfnBody, pParam);
}
std::atomic<CoreThreadStarter> g_pfnStarter{&DefaultStarter};
}  // namespace

int StartCoreThread(pthread_t* pThread, void* (*pfnBody)(void*), void* pParam) {
  return g_pfnStarter.load()(pThread, pfnBody, pParam);
}

CoreThreadStarter SetCoreThreadStarter(CoreThreadStarter pfnStarter) {
  // Null brings back the default; the previous starter is returned, so a caller can restore it.
  return g_pfnStarter.exchange(pfnStarter ? pfnStarter : &DefaultStarter);
}

HRESULT CoreThreadHandle::Start(void* (*pfnBody)(void*), void* pParam, int32_t* pnCreateResult) {
  // A handle that already holds a thread starts no second one and leaves *pnCreateResult
  // unwritten.
  if (m_pThread) return S_OK;
  m_pThread.reset(new (std::nothrow) pthread_t());
  if (!m_pThread) return E_FAIL;
  // Set before creation, since a short thread may end before the create call returns and would
  // then be marked alive again.
  m_bAlive.store(true);
  const int nResult = StartCoreThread(m_pThread.get(), pfnBody, pParam);
  if (pnCreateResult) *pnCreateResult = nResult;
  if (nResult != 0) {
    m_bAlive.store(false);
    m_pThread.reset();
    return E_FAIL;
  }
  return S_OK;
}

void CoreThreadHandle::Join() {
  if (!m_pThread) return;
  // A thread cannot wait for its own end, so it detaches itself instead.
  if (pthread_equal(*m_pThread, pthread_self()))
    pthread_detach(*m_pThread);
  else
    pthread_join(*m_pThread, nullptr);
  m_pThread.reset();
}

}  // namespace vxretouch
