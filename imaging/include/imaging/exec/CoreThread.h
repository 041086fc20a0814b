// Starting and ending the core's threads. Every thread of this library
// starts through StartCoreThread, with default attributes, so that a test
// can make the start fail.
#pragma once

#include <pthread.h>

#include <atomic>
#include <memory>

#include "platform/VxResult.h"

namespace vxretouch {

using CoreThreadStarter = int (*)(pthread_t* pThread, void* (*pfnBody)(void*), void* pParam);

// pthread_create's result.
int StartCoreThread(pthread_t* pThread, void* (*pfnBody)(void*), void* pParam);
// Replaces the starter (null restores pthread_create) and returns the old one.
CoreThreadStarter SetCoreThreadStarter(CoreThreadStarter pfnStarter);

// The handle of one thread, in a cell of its own, and whether the thread's
// body still runs: the body calls MarkEnded as its last step.
class CoreThreadHandle {
 public:
  // E_FAIL when the thread could not be started (no handle is kept then);
  // the start call's own result goes to *pnCreateResult.
  HRESULT Start(void* (*pfnBody)(void*), void* pParam, int32_t* pnCreateResult = nullptr);
  bool Exists() const { return m_pThread != nullptr; }
  bool IsAlive() const { return m_bAlive.load(); }
  void MarkEnded() { m_bAlive.store(false); }
  // Joins the thread, ended or not, so that its resources go back (on the
  // thread itself it detaches), and frees the handle.
  void Join();

 private:
  std::unique_ptr<pthread_t> m_pThread;
  std::atomic<bool> m_bAlive{false};
};

}  // namespace vxretouch
