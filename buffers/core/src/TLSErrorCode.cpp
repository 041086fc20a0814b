#include "buffers/TLSErrorCode.h"

#include <cstdlib>

#include "support/DebugLog.h"

namespace {

void FreeCell(void* pCell) { std::free(pCell); }

}  // namespace

// The key frees a thread's cell when that thread ends: a thread that never
// calls Close would otherwise leave its cell behind for good, and no other
// thread can read it.
VxThreadLastError::VxThreadLastError()
    : m_bHasKey(pthread_key_create(&m_key, &FreeCell) == 0) {}

// The cells of other threads go with those threads; this thread's now.
VxThreadLastError::~VxThreadLastError() {
  if (!m_bHasKey) return;
  Free();
  pthread_key_delete(m_key);
  m_bHasKey = false;  // late callers at exit find no cell rather than a dead key
}

TLSErrorCode* VxThreadLastError::Cell() {
  TLSErrorCode* pCell = m_bHasKey ? static_cast<TLSErrorCode*>(pthread_getspecific(m_key)) : nullptr;
  if (!pCell && m_bHasKey) {
    pCell = static_cast<TLSErrorCode*>(std::calloc(1, sizeof(TLSErrorCode)));
    if (pCell && pthread_setspecific(m_key, pCell) != 0) {
      std::free(pCell);
      pCell = nullptr;
    }
  }
  if (!pCell) VX_DLOG("no cell for this thread");
  return pCell;
}

HRESULT VxThreadLastError::Create() { return Cell() ? S_OK : E_POINTER; }

HRESULT VxThreadLastError::Set(HRESULT hr) {
  TLSErrorCode* pCell = Cell();
  if (!pCell) return E_POINTER;
  pCell->hr = hr;
  return S_OK;
}

HRESULT VxThreadLastError::Get() const {
  if (!m_bHasKey) return S_OK;
  const TLSErrorCode* pCell = static_cast<const TLSErrorCode*>(pthread_getspecific(m_key));
  return pCell ? pCell->hr : S_OK;
}

void VxThreadLastError::Free() {
  if (!m_bHasKey) return;
  std::free(pthread_getspecific(m_key));
  pthread_setspecific(m_key, nullptr);
}
