#include "PySelectionKit.h"

#include <cstdlib>

#include "ScriptValues.h"
#include "buffers/BufferAllocator.h"
#include "support/PyCallback.h"
#include "support/PluginLoader.h"

using namespace selkit;

namespace {

// One key for the whole module, made when the library is loaded. A thread's
// cell is freed when the thread ends, not only by Close: script threads
// that stored a code and never closed would otherwise leave theirs behind.
VxThreadLastError g_LastError;

}  // namespace

PySelectionKit::PySelectionKit() {
  d_init("PySelectionKit");
  const HRESULT hr = m_fnLoadBufferAllocator();
  dprintf("[PySelectionKit][Constructor]m_pBufferAllocator, HR = %x", static_cast<unsigned>(hr));
  m_KeltoLoader.LoadKelto();
}

PySelectionKit::~PySelectionKit() {
  {
    // A call still running on another thread ends first; it needs the
    // interpreter lock to end.
    PyAutoUnlock unlock;
    m_csCall.lock();
  }
  Uninitialize();
  m_csCall.unlock();
}

void PySelectionKit::m_fnFreeLatestMask() {
  m_ManualBrush.DetachMask();
  FreeArray(m_LatestSelectionResult.mask);
}

HRESULT PySelectionKit::Uninitialize() {
  SELKIT_ONE_CALL_OR(E_FAIL);
  m_fnFreeLatestMask();
  FreeArray(m_AlphaMatViewFore);
  FreeArray(m_AlphaMatViewMask);
  FreeArray(m_AlphaMatStrokeMask);
  m_nWorkingWidth = 0;
  m_nWorkingHeight = 0;
  SELKIT_CHECKED(m_MagneticLasso.Uninitialize(&m_KeltoLoader));
  SELKIT_CHECKED(m_MagicSelection.Uninitialize(&m_KeltoLoader));
  SELKIT_CHECKED(m_AlphaMatting.Uninitialize(&m_KeltoLoader));
  SELKIT_CHECKED(m_MagicWand.Uninitialize(&m_KeltoLoader));
  SELKIT_CHECKED(m_KeltoLoader.UnloadKelto());
  ReleaseHeld(m_pSrcImageBuffer);
  ReleaseHeld(m_pDstAlphaImage);
  ReleaseHeld(m_pDstForeImage);
  ReleaseHeld(m_pAlphaMatViewOri);
  m_fnFreeBufferAllocator();
  return S_OK;
}

HRESULT PySelectionKit::Open() { return S_OK; }

HRESULT PySelectionKit::Close() {
  g_LastError.Free();
  return S_OK;
}

HRESULT PySelectionKit::GetLastErrorHr() { return g_LastError.Get(); }

HRESULT PySelectionKit::m_fnSetLastErrorHr(HRESULT hr) {
  if (g_LastError.Set(hr) == S_OK) return S_OK;
  PrintNullPointer("pTlsErrCode");
  return E_POINTER;
}

HRESULT PySelectionKit::m_fnLoadBufferAllocator() {
  if (m_pBufferAllocator) {
    dprintf("Buffer Allocator has existed");
    return S_OK;
  }
  const std::string path = m_fnGetModulePath() + BFRALC_PATH;
  return VxOpenBufferAllocator(path.c_str(), m_hBufferAllocatorLib, m_pBufferAllocator);
}

HRESULT PySelectionKit::m_fnFreeBufferAllocator() {
  if (m_hBufferAllocatorLib) dprintf("free BufferAllocator");
  VxFreeBufferAllocator(m_hBufferAllocatorLib, m_pBufferAllocator);
  return S_OK;
}
