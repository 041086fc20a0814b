// Selection masks packed as LZ4 blocks (the undo history and saved edits
// keep them so) and unpacked again.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <lz4.h>

#include <cstdlib>

#include "PySelectionKit.h"
#include "MaskBlock.h"
#include "ScriptValues.h"
#include "buffers/BufferAllocator.h"
#include "buffers/BufferLock.h"
#include "support/PyCallback.h"

using namespace selkit;

// Finds the smallest rectangle holding every pixel whose first byte is nonzero, in one pass over
// the rows of the stride table. The four outputs are written only on S_OK, so a caller that
// ignores a failure keeps the values it passed in, as CompressMask does with its zeros.
HRESULT PySelectionKit::m_fnGetSelectionMaskBoundBox(CQELImageBuffer* pBuffer, int& nLeft, int& nTop, int& nWidth,
                                                     int& nHeight) {
  if (!pBuffer) return E_FAIL;
  BufferLock lock(pBuffer);
  if (!lock.Data()) {
    dprintf("[PySelectionKit::m_fnGetSelectionMaskBoundBox]No Data to m_fnGetSelectionMaskBoundBox");
    return E_FAIL;
  }
  BYTE** ppRows = nullptr;
  pBuffer->GetStrideTable(ppRows);
  if (!ppRows) {
    dprintf("[PySelectionKit::m_fnGetSelectionMaskBoundBox]No Stride table %s", "");
    return E_FAIL;
  }
  const int w = int(pBuffer->GetWidth()), h = int(pBuffer->GetHeight());
  const int b = int(pBuffer->GetBytesPerPixel());
  // Left and top start past the far edge, right and bottom at 0, so the first set pixel moves them
  // into place. In a 10 × 8 mask with none set, left stays 10 against right 0, and the test after
  // the loop reports zeros.
  int left = w, top = h, right = 0, bottom = 0;
  for (int y = 0; y < h; ++y) {
    const BYTE* pRow = ppRows[y];
    for (int x = 0; x < w; ++x) {
      if (!pRow[int64_t(x) * b]) continue;
      if (x < left) left = x;
      if (y < top) top = y;
      if (x > right) right = x;
      if (y > bottom) bottom = y;
    }
  }
  lock.Unlock();
  if (left > right || top > bottom) {
    nLeft = nTop = nWidth = nHeight = 0;
  } else {
    nLeft = left;
    nTop = top;
    // Both edges are inclusive, hence the + 1: set columns 3 to 7 give a width of 5, and a single
    // pixel gives 1 × 1.
    nWidth = right - left + 1;
    nHeight = bottom - top + 1;
  }
  return S_OK;
}

PyObject* PySelectionKit::CompressMask(CQELImageBuffer* pMaskBuffer, int nCompressType) {
  SELKIT_ONE_CALL_OR(nullptr);
  if (!m_pBufferAllocator || !pMaskBuffer) return nullptr;
  const int w = int(pMaskBuffer->GetWidth()), h = int(pMaskBuffer->GetHeight());
  const int b = int(pMaskBuffer->GetBytesPerPixel());
  char* pBlock = nullptr;
  int nBlock = 0;
  int nLeft = 0, nTop = 0, nWidth = 0, nHeight = 0;
  {
    // The interpreter lock is given up for the packing and the scan. The block ends before
    // Py_BuildValue, which needs the lock held.
    PyAutoUnlock unlock;
    if (nCompressType != 0) return nullptr;
    // 64-bit arithmetic keeps 40000 × 40000 × 4 = 6,400,000,000 from wrapping, and LZ4's input
    // limit then makes the cast to int below exact.
    const int64_t n = int64_t(w) * h * b;
    if (n <= 0 || n > LZ4_MAX_INPUT_SIZE) return nullptr;
    const int nBound = LZ4_compressBound(int(n));
    pBlock = static_cast<char*>(std::malloc(size_t(nBound)));
    if (!pBlock) return nullptr;
    BufferLock lock(pMaskBuffer);
    if (lock.Data()) nBlock = EncodeMaskBlock(lock.Data(), n, pBlock, nBound);
    lock.Unlock();
    if (nBlock <= 0) {
      std::free(pBlock);
      return nullptr;
    }
    m_fnGetSelectionMaskBoundBox(pMaskBuffer, nLeft, nTop, nWidth, nHeight);
  }
  // y# copies the block into a bytes object, so the block can be freed right after. The maskData
  // items stand in the order of DeCompressMask's parameters, the 0 being the compress type.
  PyObject* pResult = Py_BuildValue("{s:(y#iiii),s:(i,i,i,i,f)}", "maskData", pBlock, Py_ssize_t(nBlock), w, h, b, 0,
                                    "roiSrc", nLeft, nTop, nWidth, nHeight, 0.0);
  std::free(pBlock);
  return ValueOrNone(pResult);
}

CQELImageBuffer* PySelectionKit::DeCompressMask(PyObject* data, int nWidth, int nHeight, int nBytesPerPixel,
                                                int nCompressType) {
  SELKIT_ONE_CALL_OR(nullptr);
  if (!m_pBufferAllocator || !data || !PyBytes_Check(data)) return nullptr;
  // A size the allocator's 32-bit arguments cannot carry is refused before
  // anything is asked of it.
  const int64_t nBytes = CheckedBufferBytes(nWidth, nHeight, nBytesPerPixel);
  if (nBytes < 0) return nullptr;
  const char* pSource = PyBytes_AS_STRING(data);
  const Py_ssize_t nSource = PyBytes_GET_SIZE(data);
  PyAutoUnlock unlock;  // the byte string stays alive: the call's arguments hold it
  HRESULT hr = S_OK;
  CQELImageBuffer* pBuffer = NewBuffer(m_pBufferAllocator, nWidth, nHeight, nBytesPerPixel, hr);
  if (hr < 0) m_fnSetLastErrorHr(hr);
  if (!pBuffer) return nullptr;
  if (nCompressType != 0) return pBuffer;
  bool bDecoded = false;
  {
    // This scope ends the lock before the failure path below releases the buffer.
    BufferLock lock(pBuffer);
    bDecoded = lock.Data() && DecodeMaskBlock(pSource, nSource, lock.Data(), nBytes);
  }
  // A block that does not decode to exactly the mask's bytes is broken or
  // belongs to another mask; zeros in its place would pass for a mask.
  if (!bDecoded) {
    pBuffer->Release();
    m_fnSetLastErrorHr(E_FAIL);
    return nullptr;
  }
  return pBuffer;
}
