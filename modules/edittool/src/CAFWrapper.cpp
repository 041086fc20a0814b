#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "edittool/CAFWrapper.h"

#include "AmbrelTool.h"
#include "buffers/BufferAllocateType.h"
#include "buffers/BufferLock.h"
#include "buffers/QELImageBuffer.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/include/IFill.h"
#include "support/AssertLine.h"
#include "support/PyCallback.h"

using edittool::FunctionTrace;
using edittool::ScriptResult;

namespace {

// The engine's pixel format for a picture's depth: 0 for 8-bit BGRA, 1 for
// 16-bit; the engine knows no other depth.
bool FillFormat(uint nBytesPerPixel, int32_t& nFormat) {
  if (nBytesPerPixel != 4 && nBytesPerPixel != 8) return false;
  nFormat = nBytesPerPixel == 4 ? 0 : 1;
  return true;
}

// The picture's engine record, whole or by rows as the buffer holds it.
struct FillRecords {
  FillImage image;
  FillImageChunk chunk;
};

FillRecords MakeRecords(uint8_t* pData, BYTE** ppRows, uint nWidth, uint nHeight, uint nBytesPerPixel,
                        int32_t nFormat) {
  FillRecords r;
  r.image.nWidth = r.chunk.nWidth = static_cast<int32_t>(nWidth);
  r.image.nHeight = r.chunk.nHeight = static_cast<int32_t>(nHeight);
  r.image.nStride = static_cast<int32_t>(nWidth * nBytesPerPixel);
  r.image.nFormat = r.chunk.nFormat = nFormat;
  r.image.pBuffer = pData;
  r.chunk.ppRows = ppRows;
  return r;
}

// `pBuffer` in `pSlot` with a reference of its own, in place of the one held.
void Keep(CQELImageBuffer*& pSlot, CQELImageBuffer* pBuffer) {
  pBuffer->AddRef();
  if (pSlot) pSlot->Release();
  pSlot = pBuffer;
}

}  // namespace

CAFWrapper::CAFWrapper() {
  // A fill still running as the process exits would use the photo engine's
  // allocators while the exit destroys them.
  edittool::ListWorker(this, [this] {
    if (!m_Worker.Started()) return;
    {
      PyAutoUnlock unlock;
      if (m_pContentAwareFill) m_pContentAwareFill->CancelFillProcess();
    }
    m_Worker.Join();
  });
}

CAFWrapper::~CAFWrapper() {
  edittool::UnlistWorker(this);
  End();  // the calls running on other threads first
  // A tool a script made and dropped mid-fill: the worker uses the tool and
  // the engine, so it ends before either goes.
  if (m_Worker.Started()) {
    {
      PyAutoUnlock unlock;
      if (m_pContentAwareFill) m_pContentAwareFill->CancelFillProcess();
    }
    m_Worker.Join();
  }
  if (m_pSourceBuffer) m_pSourceBuffer->Release();
  if (m_pMaskBuffer) m_pMaskBuffer->Release();
  m_pSourceBuffer = m_pMaskBuffer = nullptr;
  m_pContentAwareFill = nullptr;
}

HRESULT CAFWrapper::m_fnLoadFILL() {
  if (m_pContentAwareFill) {
    dprintf("m_pContentAwareFill has existed");
    return S_OK;
  }
  static constexpr edittool::QueryLines kLines{"Ambrel not load yet", "Can't locate Ambrel QueryInterface()",
                                               "Can't query IFILL instance!!"};
  void* pInterface = nullptr;
  const HRESULT hr = edittool::QueryAmbrelInterface(GetAmbrelHandle(), GetAmbrelInstance(), IID_IFILL, kLines, pInterface);
  if (hr == S_OK) m_pContentAwareFill = static_cast<IFill4*>(pInterface);
  return hr;
}

PyObject* CAFWrapper::StartFillProcess(CQELImageBuffer* pImage, CQELImageBuffer* pMask, int nSeed) {
  if (!pImage) return nullptr;
  return PyLong_FromLong(m_fnStartFill(pImage, pMask, nSeed));
}

HRESULT CAFWrapper::m_fnStartFill(CQELImageBuffer* pImage, CQELImageBuffer* pMask, int32_t nSeed) {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionTrace trace("CAFWrapper::StartFillProcess(CQELImageBuffer *, CQELImageBuffer *, int)");
  m_Worker.Join();
  HRESULT hr = m_fnLoadFILL();
  if (hr < 0) {
    dprintf(" Fail to Load FILL interface");
    return hr;
  }
  if (pImage->GetAllocateType() == BUFFER_ALLOCATE_TYPE_PLANAR) {
    dprintf("Planar does not support to do CAF");
    return E_FAIL;
  }
  hr = m_setFillImage(pImage);
  if (hr < 0) {
    dprintf(" Fail to SetFillImage");
    return hr;
  }
  hr = m_setFillMask(pMask);
  if (hr < 0) {
    dprintf(" Fail to SetFillMask");
    return hr;
  }
  m_fnSetFillSeed(nSeed);
  dprintf(" start to Content Aware Fill");
  m_fnSetFilling(true);
  int nError = 0;
  if (!m_Worker.Start([this] { ThreadProcessFillImage(this); }, nError)) {
    m_fnSetFilling(false);
    dprintf(" Fail to Begin Thread %d", nError);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CAFWrapper::m_setFillImage(CQELImageBuffer* pImage) {
  if (!m_pContentAwareFill) {
    VxPrintNullPointer("m_pContentAwareFill");
    return E_POINTER;
  }
  if (!pImage) {
    VxPrintNullPointer("pInputBuffer");
    return E_POINTER;
  }
  // The engine reads 4 or 8 bytes a pixel whatever the buffer holds.
  const uint nBytesPerPixel = pImage->GetBytesPerPixel();
  int32_t nFormat = 0;
  if (!FillFormat(nBytesPerPixel, nFormat)) {
    dprintf(" unsupported bpp %d", nBytesPerPixel);
    return E_FAIL;
  }
  Keep(m_pSourceBuffer, pImage);

  // The picture is locked, handed over and unlocked with the interpreter
  // lock given up: its lock may be another thread's for a while.
  PyAutoUnlock unlock;
  BufferLock lock(pImage);
  BYTE** ppRows = nullptr;
  pImage->GetStrideTable(ppRows);
  if (!lock.Width() || !lock.Height() || !lock.Data() || !ppRows) {
    dprintf("[Error] source width = %d, height = %d / pSrcBuffer : 0x%x, pSrcStrideTable = 0x%x", lock.Width(),
            lock.Height(), static_cast<unsigned>(reinterpret_cast<uintptr_t>(lock.Data())),
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(ppRows)));
    return E_FAIL;
  }
  const FillRecords r = MakeRecords(lock.Data(), ppRows, lock.Width(), lock.Height(), nBytesPerPixel, nFormat);
  const HRESULT hr = pImage->GetAllocateType() == BUFFER_ALLOCATE_TYPE_CHUNK
                         ? m_pContentAwareFill->SetFillImageChunk(r.chunk)
                         : m_pContentAwareFill->SetFillImage(r.image);
  lock.Unlock();
  dprintf(" source width = %d, height = %d, bpp = %d", r.image.nWidth, r.image.nHeight, nBytesPerPixel);
  if (hr == E_INVALIDARG) dprintf(" invalid parameter");
  if (hr == E_OUTOFMEMORY) dprintf(" can not allocate the needed memroy");
  return ScriptResult(hr);
}

HRESULT CAFWrapper::m_setFillMask(CQELImageBuffer* pMask) {
  if (!m_pContentAwareFill) {
    VxPrintNullPointer("m_pContentAwareFill");
    return E_POINTER;
  }
  if (!pMask) {
    dprintf(" No Mask, using nSeed to get new result");
    return S_OK;
  }
  // The engine reads one byte a mask pixel.
  if (pMask->GetBytesPerPixel() != 1) {
    dprintf(" unsupported bpp %d", pMask->GetBytesPerPixel());
    return E_FAIL;
  }
  Keep(m_pMaskBuffer, pMask);

  HRESULT hr;
  {
    // The mask is unlocked before the interpreter lock is taken back: a
    // thread holding that lock may be waiting for the mask.
    PyAutoUnlock unlock;
    BufferLock lock(pMask);
    FillMask mask;
    mask.nWidth = static_cast<int32_t>(lock.Width());
    mask.nHeight = static_cast<int32_t>(lock.Height());
    mask.nStride = mask.nWidth;
    mask.pBuffer = lock.Data();
    dprintf(" mask width = %d, height = %d, stride = %d \n", mask.nWidth, mask.nHeight, mask.nStride);
    hr = m_pContentAwareFill->SetFillMask(mask);
    lock.Unlock();
  }
  if (hr >= 0) return hr;
  if (hr == E_INVALIDARG)
    dprintf(" invalid parameter");
  else if (hr == E_OUTOFMEMORY)
    dprintf(" can not allocate the needed memory");
  else
    dprintf(" FAIL HR = 0x%x", static_cast<unsigned>(hr));
  return ScriptResult(hr);
}

HRESULT CAFWrapper::GetFillImage() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  // The fill waits for the picture, whose lock a script thread may hold
  // between its calls: not with the interpreter lock held.
  PyAutoUnlock unlock;
  return m_fnFill();
}

HRESULT CAFWrapper::m_fnFill() {
  FunctionTrace trace("CAFWrapper::GetFillImage");
  if (!m_pContentAwareFill || !m_pSourceBuffer) {
    VxPrintNullPointer(!m_pContentAwareFill ? "m_pContentAwareFill" : "m_pSourceBuffer");
    return E_POINTER;
  }
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  m_hrFillResult = S_OK;
  m_nSuggestSize = 0;

  BufferLock lock(m_pSourceBuffer);
  BYTE** ppRows = nullptr;
  m_pSourceBuffer->GetStrideTable(ppRows);
  const uint nBytesPerPixel = m_pSourceBuffer->GetBytesPerPixel();
  int32_t nFormat = 0;
  FillFormat(nBytesPerPixel, nFormat);  // the image was taken only with a depth the engine knows
  FillRecords r = MakeRecords(lock.Data(), ppRows, lock.Width(), lock.Height(), nBytesPerPixel, nFormat);
  int32_t nSuggest = 0;
  const HRESULT hr = m_pSourceBuffer->GetAllocateType() == BUFFER_ALLOCATE_TYPE_CHUNK
                         ? m_pContentAwareFill->GetFillImageChunk(r.chunk, m_nSeed, nSuggest)
                         : m_pContentAwareFill->GetFillImage(r.image, m_nSeed, nSuggest);
  m_nSuggestSize = nSuggest;
  m_hrFillResult = hr;
  lock.Unlock();
  dprintf(" HRESULT = 0x%x", static_cast<unsigned>(hr));
  if (hr == E_INVALIDARG) dprintf(" invalid parameter");
  if (hr == E_OUTOFMEMORY) dprintf(" can not allocate the needed memroy, suggest size = %d", nSuggest);
  return ScriptResult(hr);
}

void CAFWrapper::ThreadProcessFillImage(CAFWrapper* pCAF) {
  if (!pCAF) {
    dprintf("[ThreadProcessFillImage] pCAF == NULL");
    return;
  }
  try {
    const HRESULT hr = pCAF->m_fnFill();
    if (hr < 0) VxPrintFailedCall("pCAF->GetFillImage()", hr);
  } catch (...) {
    // An exception leaving the worker would end the process; the fill ends
    // here instead and the waiters below are still released.
    dprintf("[ThreadProcessFillImage] the fill failed");
  }
  pCAF->m_fnSetFilling(false);
}

void CAFWrapper::m_fnSetFilling(bool bFilling) {
  {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    m_bFilling = bFilling;
  }
  if (!bFilling) m_FillDone.notify_all();
}

CQELImageBuffer* CAFWrapper::GetFillResult() {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  FunctionTrace trace("CAFWrapper::GetFillResult");
  if (!m_pSourceBuffer) return nullptr;
  // A worker just started may not hold the tool lock yet: wait for its
  // fill to end, not only for the lock. The interpreter lock is given up
  // meanwhile, and the tool lock left before it is taken back: the worker
  // may be waiting for a picture whose holder waits for the interpreter
  // lock.
  {
    PyAutoUnlock unlock;
    std::unique_lock<std::recursive_mutex> guard(m_Lock);
    m_FillDone.wait(guard, [this] { return !m_bFilling; });
  }
  m_pSourceBuffer->AddRef();
  return m_pSourceBuffer;
}

HRESULT CAFWrapper::CancelFillProcess() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionTrace trace("CAFWrapper::CancelFillProcess");
  if (!m_pContentAwareFill) {
    VxPrintNullPointer("m_pContentAwareFill");
    return E_POINTER;
  }
  if (!m_Worker.Started()) {
    dprintf(" no need to cancel");
    return S_OK;
  }
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = m_pContentAwareFill->CancelFillProcess();
  }
  dprintf(" HR = %x", static_cast<unsigned>(hr));
  m_Worker.Join();
  return S_OK;
}

PyObject* CAFWrapper::QueryFillProgress() {
  EDITTOOL_ONE_CALL(m_Gate, Py_BuildValue("(i, i, i)", E_FAIL, -1, 0));
  FunctionTrace trace("CAFWrapper::QueryFillProgress");
  if (!m_pContentAwareFill) {
    dprintf("[QueryFillProgress] m_pContentAwareFill == NULL");
    return Py_BuildValue("(i, i, i)", E_POINTER, -1, 0);
  }
  int32_t nProgress = 0;
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = m_pContentAwareFill->QueryFillProgress(nProgress);
  }
  dprintf(" Progress = %d, HR = %x", nProgress, static_cast<unsigned>(hr));
  if (hr < 0) {
    dprintf(" query failed, HR = %x", static_cast<unsigned>(hr));
    return Py_BuildValue("(i, i, i)", hr, -1, 0);
  }
  const HRESULT hrFill = m_hrFillResult;
  if (hrFill == E_INVALIDARG) {
    dprintf(" invalid arguments, HR = %x", static_cast<unsigned>(hrFill));
    return Py_BuildValue("(i, i, i)", PY_VxQEL_E_INVALID_FUNCTION_ARGUMENT, nProgress, m_nSuggestSize.load());
  }
  if (hrFill == E_OUTOFMEMORY) {
    dprintf(" can not allocate the needed memroy, HR = %x", static_cast<unsigned>(hrFill));
    return Py_BuildValue("(i, i, i)", PY_VxQEL_E_OUT_OF_MEMORY, nProgress, m_nSuggestSize.load());
  }
  return Py_BuildValue("(i, i, i)", hrFill, nProgress, 0);
}

HRESULT CAFWrapper::ReleaseFillImage() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionTrace trace("CAFWrapper::ReleaseFillImage");
  if (!m_pContentAwareFill) {
    VxPrintNullPointer("m_pContentAwareFill");
    return E_POINTER;
  }
  const HRESULT hr = CancelFillProcess();
  if (hr < 0) VxPrintFailedCall("CancelFillProcess()", hr);
  if (m_pSourceBuffer) m_pSourceBuffer->Release();
  if (m_pMaskBuffer) m_pMaskBuffer->Release();
  m_pSourceBuffer = m_pMaskBuffer = nullptr;
  return m_fnFreeFILL();
}

HRESULT CAFWrapper::m_fnFreeFILL() {
  if (m_pContentAwareFill) m_pContentAwareFill->Release();
  m_pContentAwareFill = nullptr;
  return S_OK;
}

void CAFWrapper::m_fnSetFillSeed(int32_t nSeed) {
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  m_nSeed = nSeed;
}

int32_t CAFWrapper::m_fnGetFillSeed() {
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  return m_nSeed;
}
