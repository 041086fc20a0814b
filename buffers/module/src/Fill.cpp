// Fill, copy, masks and probes.
#include <Python.h>

#include <algorithm>

#include "ModuleSupport.h"
#include "buffers/UtilityPixelGeometry.h"
#include "buffers/PixelProbe.h"
#include "PyQelBufferUtility.h"
#include "support/PyCallback.h"  // PyAutoUnlock, PyAutoLock

HRESULT PyQelBufferUtility::ClearBuffer(CQELImageBuffer* pBuffer, int x, int y, UINT nWidth,
                                        UINT nHeight, DWORD dwFill) {
  if (!m_Allocator || !pBuffer) return E_POINTER;
  if (nWidth == 0 || nHeight == 0) return E_INVALIDARG;
  vxbu::LockedBuffer locked(pBuffer);
  const int64_t W = locked.Width(), H = locked.Height();
  // Without a column or row, W - 1 and H - 1 wrap and the clamped start
  // would lie outside the block; without a block there is nothing to fill.
  if (W == 0 || H == 0 || !locked.Data()) return S_OK;
  // Positions are read as unsigned and clamped to the last column and row,
  // so a negative one means the last.
  const int64_t x0 = std::min<int64_t>(uint32_t(x), W - 1);
  // Read as unsigned, -1 becomes 4294967295 and is clamped to H - 1, the last row.
  const int64_t y0 = std::min<int64_t>(uint32_t(y), H - 1);
  // The size is cut to what remains after the start: in a buffer 10 wide, a start of 8 and a width
  // of 5 fill 2 columns. Only the low byte of the fill value is used, so 0x11223344 writes 0x44.
  vxbu::FillBytes(locked.View(), x0, y0, std::min<int64_t>(W - x0, nWidth), std::min<int64_t>(H - y0, nHeight),
                  uint8_t(dwFill));
  return S_OK;
}

// Works on 4-byte pixels only. Each channel keeps just its low 8 bits, so 256 turns into 0 and -1
// into 255; callers that want clamping must do it beforehand.
HRESULT PyQelBufferUtility::SetBufferColor(CQELImageBuffer* pBuffer, int nAlpha, int nRed,
                                           int nGreen, int nBlue) {
  if (!pBuffer) return E_POINTER;
  if (pBuffer->GetBytesPerPixel() != 4) return E_FAIL;
  vxbu::LockedBuffer locked(pBuffer);
  // A buffer without pixels has nothing to colour: filling it would write
  // through the null block.
  if (locked.Data()) vxbu::FillColour(locked.View(), uint8_t(nBlue), uint8_t(nGreen), uint8_t(nRed), uint8_t(nAlpha));
  return S_OK;
}

HRESULT PyQelBufferUtility::CopyBuffer(CQELImageBuffer* pDstBuffer, CQELImageBuffer* pSrcBuffer,
                                       int x, int y, UINT nWidth, UINT nHeight) {
  if (!m_Allocator || !pDstBuffer || !pSrcBuffer) return E_POINTER;
  if (nWidth == 0 || nHeight == 0) return E_INVALIDARG;
  // Rows are moved as bytes: pixels of another size would land misaligned
  // and past the target's rows.
  if (pDstBuffer->GetBytesPerPixel() != pSrcBuffer->GetBytesPerPixel()) return E_INVALIDARG;
  vxbu::LockedPair both(pDstBuffer, pSrcBuffer);
  const vxbu::LockedBuffer &dst = both.A(), &src = both.B();
  // A buffer without pixels has no rows to read or write: copying would go
  // through the null block.
  if (!dst.Data() || !src.Data()) return S_OK;
  // Each axis is resolved by itself into a start in the source, a start in the target and a shared
  // count, so the copy below needs no further clipping. The result is S_OK whatever the overlap
  // comes to.
  const vxbu::AxisOverlap cols = vxbu::PlaceAxis(x, src.Width(), dst.Width(), nWidth);
  const vxbu::AxisOverlap rows = vxbu::PlaceAxis(y, src.Height(), dst.Height(), nHeight);
  vxbu::CopyPixels(src.View(), cols.sourceStart, rows.sourceStart, dst.View(), cols.targetStart, rows.targetStart,
                   cols.count, rows.count);
  return S_OK;
}

HRESULT PyQelBufferUtility::CopyImageBuffer(CQELImageBuffer* pDstBuffer,
                                            CQELImageBuffer* pSrcBuffer, bool bCopyTo) {
  if (!m_Allocator || !pDstBuffer || !pSrcBuffer) return E_POINTER;
  // The first factor is widened so the whole product is computed in 64 bits. In 32 bits a 65536 x
  // 65536 buffer would come out as 0 and be refused as empty.
  const uint64_t nDstSize = uint64_t(pDstBuffer->GetWidth()) * pDstBuffer->GetHeight() *
                            pDstBuffer->GetBytesPerPixel();
  const uint64_t nSrcSize = uint64_t(pSrcBuffer->GetWidth()) * pSrcBuffer->GetHeight() *
                            pSrcBuffer->GetBytesPerPixel();
  // Only the total byte counts are compared, not the shapes: 4 x 2 pixels of 4 bytes match 8 x 1
  // of 4 bytes or 2 x 2 of 8, all being 32 bytes. Empty buffers are refused too, even when both
  // are empty.
  if (!nDstSize || !nSrcSize || nDstSize != nSrcSize) {
    dprintf("[CopyImageBuffer]size error, dst(%llu), src(%llu)",
            static_cast<unsigned long long>(nDstSize), static_cast<unsigned long long>(nSrcSize));
    return E_FAIL;
  }
  // copyImageBuffer locks the source itself; taking both here first keeps
  // the one global order.
  vxbu::LockedPair both(pDstBuffer, pSrcBuffer);
  BYTE* pData = static_cast<BYTE*>(both.A().Data());
  const HRESULT hr = m_Allocator->copyImageBuffer(pSrcBuffer, pData, 0, nDstSize, bCopyTo);
  if (hr < 0) {
    VxPrintFailedCall("m_pBufferAllocator->copyImageBuffer(pSrcBuffer, pBuffer, 0, nDstSize, bCopyTo)", hr);
    return hr;
  }
  // Reached only after a successful copy, so a failed one leaves the target's picture information
  // alone.
  vxbu::CopyPictureInfo(pSrcBuffer, pDstBuffer);
  return S_OK;
}

HRESULT PyQelBufferUtility::UpdateAlphaChannelByMask(CQELImageBuffer* pBuffer,
                                                     CQELImageBuffer* pMask, int x, int y,
                                                     bool bInverse) {
  VX_FUNCTION_ENTRY(
      "HRESULT PyQelBufferUtility::UpdateAlphaChannelByMask(CQELImageBuffer *, CQELImageBuffer *, int, int, bool)");
  if (!pBuffer || !pMask) return E_POINTER;
  vxbu::LockedPair both(pMask, pBuffer);
  const vxbu::LockedBuffer &mask = both.A(), &picture = both.B();
  if (!mask.Data() || !picture.Data()) {
    dprintf("[UpdateImageBufferWithMask]No Data to DeleteImageBuffer");
    return E_POINTER;
  }
  if (!mask.Rows() || !picture.Rows()) {
    dprintf("[UpdateImageBufferWithMask]No Stride table, mask(%p), picture(%p)",
            static_cast<void*>(mask.Rows()), static_cast<void*>(picture.Rows()));
    return E_POINTER;
  }
  const int64_t Wm = mask.Width(), Hm = mask.Height(), Wp = picture.Width(), Hp = picture.Height();
  // The count asked for is the smaller of the two extents, so neither the mask nor the picture is
  // asked for more columns than it has.
  const vxbu::AxisOverlap cols = vxbu::PlaceAxis(x, Wm, Wp, std::min(Wm, Wp));
  const vxbu::AxisOverlap rows = vxbu::PlaceAxis(y, Hm, Hp, std::min(Hm, Hp));
  vxbu::ScaleAlphaByMask(picture.View(), cols.targetStart, rows.targetStart, mask.View(), cols.sourceStart,
                         rows.sourceStart, cols.count, rows.count, bInverse);
  VX_FUNCTION_END();
  return S_OK;
}

PyObject* PyQelBufferUtility::GetSelectionMaskBoundBox(CQELImageBuffer* pMask) {
  if (!pMask) Py_RETURN_NONE;
  vxbu::Bounds b;
  {
    vxbu::LockedBuffer locked(pMask);
    if (!locked.Data()) {
      dprintf("[GetSelectionMaskBoundBox]No Data to GetSelectionMaskBoundBox");
      Py_RETURN_NONE;
    }
    if (!locked.Rows()) {
      dprintf("[GetSelectionMaskBoundBox]No Stride table");
      Py_RETURN_NONE;
    }
    vxbu::MaskBounds(locked.View(), b);
  }
  // The trailing 0.0 makes this a five-item tuple, the form ComposeWithSetting accepts as its
  // region. The buffer lock has already ended with the block above, so no Python object is built
  // while it is held.
  return Py_BuildValue("(LLLLd)", static_cast<long long>(b.left), static_cast<long long>(b.top),
                       static_cast<long long>(b.width), static_cast<long long>(b.height), 0.0);
}

PyObject* PyQelBufferUtility::GetUVMapBoundBox(CQELImageBuffer* pMap) {
  if (!pMap) Py_RETURN_NONE;
  vxbu::Bounds b;
  {
    vxbu::LockedBuffer locked(pMap);
    if (!locked.Data()) {
      dprintf("[GetUVMapBoundBox]No Data to GetUVMapBoundBox");
      Py_RETURN_NONE;
    }
    // Pixels narrower than the 32-bit values read would run past the rows.
    if (pMap->GetBytesPerPixel() < 4) {
      dprintf("[GetUVMapBoundBox]unsupported BPP %d", int(pMap->GetBytesPerPixel()));
      Py_RETURN_NONE;
    }
    vxbu::UVMapBounds(locked.View(), b);
  }
  // Four items only: ComposeWithSetting would not take this tuple as a region and would use the
  // whole buffer.
  return Py_BuildValue("(LLLL)", static_cast<long long>(b.left), static_cast<long long>(b.top),
                       static_cast<long long>(b.width), static_cast<long long>(b.height));
}

PyObject* PyQelBufferUtility::GetPixelInfo(CQELImageBuffer* pBuffer, int x, int y,
                                           const unsigned int nGridCount) {
  if (!pBuffer) Py_RETURN_NONE;
  const int64_t W = pBuffer->GetWidth(), H = pBuffer->GetHeight();
  const uint b = pBuffer->GetBytesPerPixel();
  if (pBuffer->GetAllocateType() == BUFFER_ALLOCATE_TYPE_PLANAR) {
    dprintf("Planar buffer does not support indexing");
    Py_RETURN_NONE;
  }
  if (b != 4 && b != 8) {
    dprintf("unsupported BPP %d", int(b));
    Py_RETURN_NONE;
  }
  if (x < 0 || y < 0 || x >= W || y >= H) {
    dprintf("out of boundary %d, %d", x, y);
    Py_RETURN_NONE;
  }
  // This leaves 1, 3, 5 and 7. Zero counts as even and is refused here as well.
  if (nGridCount > 8 || nGridCount % 2 == 0) {
    dprintf("Not support this gridcount number , fail");
    Py_RETURN_NONE;
  }
  std::vector<std::array<int, 4>> cells;
  {
    // Declared before the buffer lock, so it ends after it: the thread never waits for the
    // interpreter lock while still holding the buffer, which could deadlock with a script thread
    // waiting for that buffer. The cells are plain values and outlive both.
    PyAutoUnlock unlock;
    vxbu::LockedBuffer locked(pBuffer);
    // A buffer without pixels gives no cells: reading them would go through
    // the null block.
    if (locked.Data()) cells = vxbu::PixelGrid(locked.View(), x, y, int(nGridCount));
  }
  PyAutoLock lock;
  // No cells give an empty list, whereas the refusals above give None.
  PyObject* list = PyList_New(Py_ssize_t(cells.size()));
  if (!list) return nullptr;
  for (size_t i = 0; i < cells.size(); ++i) {
    PyObject* item = Py_BuildValue("(iiii)", cells[i][0], cells[i][1], cells[i][2], cells[i][3]);
    if (!item) {
      Py_DECREF(list);
      return nullptr;
    }
    // The list takes over the reference to the item, so it is not released here. That is also why
    // dropping the list after a failed item frees the items already placed.
    PyList_SET_ITEM(list, Py_ssize_t(i), item);
  }
  return list;
}

int PyQelBufferUtility::HitTest(CQELImageBuffer* pBuffer, int x, int y) {
  if (!pBuffer) return 0;
  vxbu::LockedBuffer locked(pBuffer);
  // The data test comes first and stops the evaluation, so a null block is never read and counts
  // as a miss.
  return locked.Data() && vxbu::HitTestAlpha(locked.View(), x, y) ? 1 : 0;
}
