#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "HostImageCallbacks.h"

#include <cstdint>
#include <cstring>

#include "buffers/QELImageBuffer.h"
#include "support/DebugLog.h"
#include "support/PyCallback.h"

namespace edittool {

namespace {

constexpr unsigned long long kLowestObjectAddress = 0x10000;

// Copies the buffer's pixels into the engine's rows; 1 when they fit.
int CopyHostPixels(CQELImageBuffer& buffer, unsigned char* pDestination, int nWidth, int nHeight, int nStride,
                   const char* szUnsupportedBppLine) {
  const uint nBpp = buffer.GetBytesPerPixel();
  void* pData = nullptr;
  uint nBufferWidth = 0, nBufferHeight = 0;
  buffer.Lock(pData, nBufferWidth, nBufferHeight);
  int nResult = 0;
  BYTE** ppRows = nullptr;
  buffer.GetStrideTable(ppRows);
  if (nWidth < 0 || nHeight < 0 || nBufferWidth != uint(nWidth) || nBufferHeight != uint(nHeight)) {
    // another size: refused
  } else if (nBpp != 3 && nBpp != 4) {
    dprintf(szUnsupportedBppLine, int(nBpp));
  } else if (ppRows || nHeight == 0) {
    for (int i = 0; i < nHeight; ++i) {
      const BYTE* pSource = ppRows[i];
      unsigned char* pRow = pDestination + int64_t(i) * nStride;
      for (int k = 0; k < nWidth; ++k) std::memcpy(pRow + 3 * int64_t(k), pSource + int64_t(k) * nBpp, 3);
    }
    nResult = 1;
  }
  buffer.Unlock();
  return nResult;
}

// Written as the module loads, before any tool runs a callable.
HandedOverBufferFn g_pfnTakeHandedOver = nullptr;

// An address alone, where no script module reads answers: an int that
// cannot be a buffer's address (in the first pages, which are never
// mapped, or not aligned as a buffer is) is refused unread.
CQELImageBuffer* AddressAlone(PyObject* pReply) {
  const unsigned long long nAddress = PyLong_AsUnsignedLongLong(pReply);
  if (PyErr_Occurred() || nAddress < kLowestObjectAddress || nAddress % alignof(CQELImageBuffer) != 0) return nullptr;
  return reinterpret_cast<CQELImageBuffer*>(static_cast<uintptr_t>(nAddress));
}

}  // namespace

void SetHandedOverBuffer(HandedOverBufferFn pfnTake) { g_pfnTakeHandedOver = pfnTake; }

int AnswerImageSize(PyCallback* pCallable, const char* szPath, int& nWidth, int& nHeight) {
  PyAutoLock lock(PyAutoLock::kSkipAtExit);
  PyObject* pReply = lock.Held() && pCallable ? pCallable->CallBackAsObject("s", szPath) : nullptr;
  if (!pReply) return 0;
  int nW = 0, nH = 0;
  const bool bPair = PyTuple_Check(pReply) && PyArg_ParseTuple(pReply, "ii", &nW, &nH);
  if (PyErr_Occurred()) PyErr_Clear();
  Py_DECREF(pReply);
  if (!bPair) return 0;
  nWidth = nW;
  nHeight = nH;
  return 1;
}

int AnswerImageBuffer(PyCallback* pCallable, const char* szPath, unsigned char* pDestination, int nWidth, int nHeight,
                      int nStride, const char* szUnsupportedBppLine) {
  PyAutoLock lock(PyAutoLock::kSkipAtExit);
  PyObject* pReply = lock.Held() && pCallable ? pCallable->CallBackAsObject("s", szPath) : nullptr;
  if (!pReply) return 0;
  // An int 0: no buffer, the destination as it is.
  const bool bZero = PyLong_Check(pReply) && PyObject_Not(pReply) == 1;
  CQELImageBuffer* pBuffer = nullptr;
  if (!bZero) {
    if (g_pfnTakeHandedOver)
      pBuffer = g_pfnTakeHandedOver(pReply);
    else if (PyLong_Check(pReply))
      pBuffer = AddressAlone(pReply);
  }
  if (PyErr_Occurred()) PyErr_Clear();
  Py_DECREF(pReply);
  if (bZero) return 1;
  if (!pBuffer) return 0;
  // The buffer's lock may be another thread's for a while: it is waited
  // for, and the rows copied, with the interpreter lock given up.
  PyAutoUnlock unlock;
  const int nResult = CopyHostPixels(*pBuffer, pDestination, nWidth, nHeight, nStride, szUnsupportedBppLine);
  pBuffer->Release();
  return nResult;
}

}  // namespace edittool
