// Pixel layout conversions and buffers made from script bytes.
#include <Python.h>

#include <cstring>

#include "ModuleSupport.h"
#include "buffers/UtilityPixelConvert.h"
#include "PyQelBufferUtility.h"
#include "support/PyCallback.h"  // PyAutoUnlock

namespace {

// Bytes of a script object that holds some, for as long as it lives; the
// interpreter lock is needed to make and to end it.
class ScriptBytes {
 public:
  explicit ScriptBytes(PyObject* obj) {
    if (obj && PyObject_CheckBuffer(obj) && PyObject_GetBuffer(obj, &m_view, PyBUF_SIMPLE) == 0)
      m_bHeld = true;
    else
      PyErr_Clear();
  }
  ~ScriptBytes() {
    if (m_bHeld) PyBuffer_Release(&m_view);
  }
  ScriptBytes(const ScriptBytes&) = delete;
  ScriptBytes& operator=(const ScriptBytes&) = delete;

  bool Held() const { return m_bHeld; }
  const uint8_t* Data() const { return static_cast<const uint8_t*>(m_view.buf); }
  uint64_t Size() const { return uint64_t(m_view.len); }

 private:
  Py_buffer m_view{};
  bool m_bHeld = false;
};

// A new buffer of `nBPP` bytes per pixel holding the source converted,
// with its profile and raw-source data; null when none could be made.
CQELImageBuffer* ConvertedCopy(IBufferAllocator* pAllocator, CQELImageBuffer* pSrc, int nBPP,
                               int nKind) {
  CQELImageBuffer* pNew = nullptr;
  vxbu::LockedBuffer src(pSrc);
  vxbu::AllocateImage(pAllocator, pNew, src.Width(), src.Height(), nBPP, nKind);
  if (!pNew) return nullptr;
  vxbu::LockedBuffer dst(pNew);
  vxbu::ConvertPixels(src.View(), dst.View());
  vxbu::CopyPictureInfo(pSrc, pNew);
  return pNew;
}

// A new buffer for the methods that keep a failed allocation as the calling
// thread's last error; empty on failure.
vxbu::ImageRef AllocateKeepingError(PyQelBufferUtility& utility, IBufferAllocator* pAllocator, int64_t nWidth,
                                    int64_t nHeight, int64_t nBPP, int nKind) {
  vxbu::ImageRef pNew;
  const HRESULT hr = vxbu::AllocateImage(pAllocator, pNew.Out(), nWidth, nHeight, nBPP, nKind);
  dprintf(" allocateImageBuffer, HR = %x", unsigned(hr));
  if (hr < 0) {
    utility.m_fnSetLastErrorHr(hr);
    pNew.Reset();
  }
  return pNew;
}

// Planar buffers keep no alpha channel that these operations could drop or
// keep.
bool HasAlphaChannel(CQELImageBuffer* pBuffer) {
  if (pBuffer->GetAllocateType() != BUFFER_ALLOCATE_TYPE_PLANAR) return true;
  dprintf("Planar buffer does not have alpha channel");
  return false;
}

}  // namespace

CQELImageBuffer* PyQelBufferUtility::ConvertImageBufferColorDepth(CQELImageBuffer* pBuffer,
                                                                  int nWidth, int nHeight,
                                                                  int nSrcBPP, int nDstBPP) {
  VX_FUNCTION_ENTRY(
      "CQELImageBuffer *PyQelBufferUtility::ConvertImageBufferColorDepth(CQELImageBuffer *, int, int, int, int)");
  if (!pBuffer || !m_Allocator) return nullptr;
  if (pBuffer->GetAllocateType() == BUFFER_ALLOCATE_TYPE_PLANAR) {
    dprintf("Planar buffer does not support color depth transformation");
    return nullptr;
  }
  if (!vxbu::IsPixelSize(nDstBPP) || !vxbu::IsPixelSize(int(pBuffer->GetBytesPerPixel()))) {
    dprintf("Undefined BPP to be converted!!");
    return nullptr;
  }
  PyAutoUnlock unlock;
  // Every pair of pixel sizes is converted, equal sizes copied: a result
  // left all zero for the pairs without a rule would be a failure reported
  // as a picture.
  // The result has the caller's width and height. The pixels are read by the
  // buffer's own size and layout, whatever the caller believes them to be:
  // reading by the caller's figures could run past the pixels. What the
  // source does not cover stays zero.
  const uint w = pBuffer->GetWidth(), h = pBuffer->GetHeight();
  if (uint(nWidth) != w || uint(nHeight) != h || uint(nSrcBPP) != pBuffer->GetBytesPerPixel())
    dprintf("asked %d x %d x %d of a buffer of %u x %u x %u", nWidth, nHeight, nSrcBPP, w, h,
            pBuffer->GetBytesPerPixel());
  vxbu::ImageRef pNew =
      AllocateKeepingError(*this, m_Allocator.Get(), nWidth, nHeight, nDstBPP, pBuffer->GetAllocateType());
  if (!pNew) return nullptr;
  {
    vxbu::LockedBuffer src(pBuffer), dst(pNew.Get());
    vxbu::PixelView sv = src.View(), dv = dst.View();
    sv.width = dv.width = std::min<int64_t>(sv.width, dv.width);
    sv.height = dv.height = std::min<int64_t>(sv.height, dv.height);
    if (!vxbu::ConvertPixels(sv, dv)) {
      dprintf("Undefined BPP to be converted!!");
      return nullptr;
    }
    vxbu::CopyPictureInfo(pBuffer, pNew.Get());
  }
  VX_FUNCTION_END();
  return pNew.Detach();
}

HRESULT PyQelBufferUtility::SwapRBChannel(CQELImageBuffer* pBuffer) {
  if (!pBuffer) return E_FAIL;
  vxbu::LockedBuffer locked(pBuffer);
  return vxbu::SwapRedBlue(locked.View()) ? S_OK : E_FAIL;
}

CQELImageBuffer* PyQelBufferUtility::ConvertBufferFromBGRtoBGRA_FromPyObject(PyObject* pBytes,
                                                                             int nWidth,
                                                                             int nHeight,
                                                                             int nStride) {
  VX_FUNCTION_ENTRY(
      "CQELImageBuffer *PyQelBufferUtility::ConvertBufferFromBGRtoBGRA_FromPyObject(PyObject *, int, int, int)");
  const ScriptBytes bytes(pBytes);
  dprintf(" W(%d), H(%d), Size(%d)", nWidth, nHeight, bytes.Held() ? int(bytes.Size()) : 0);
  if (!bytes.Held()) return nullptr;
  // The string must hold every row the conversion reads.
  if (nWidth < 0 || nHeight < 0 || nStride < 0) return nullptr;
  if (nWidth > 0 && nHeight > 0 &&
      bytes.Size() < uint64_t(nHeight - 1) * uint64_t(nStride) + 3 * uint64_t(nWidth)) {
    dprintf(" byte string too short for %d rows of stride %d", nHeight, nStride);
    return nullptr;
  }
  PyAutoUnlock unlock;
  vxbu::ImageRef pNew = AllocateKeepingError(*this, m_Allocator.Get(), nWidth, nHeight, 4, 0);
  if (!pNew) return nullptr;
  {
    vxbu::LockedBuffer dst(pNew.Get());
    vxbu::PixelView src;
    src.data = const_cast<uint8_t*>(bytes.Data());
    src.width = nWidth;
    src.height = nHeight;
    src.stride = nStride;
    src.bpp = 3;
    vxbu::ConvertPixels(src, dst.View());
  }
  VX_FUNCTION_END();
  return pNew.Detach();
}

CQELImageBuffer* PyQelBufferUtility::ReduceAlphaChannel(CQELImageBuffer* pBuffer) {
  VX_FUNCTION_ENTRY("CQELImageBuffer *PyQelBufferUtility::ReduceAlphaChannel(CQELImageBuffer *)");
  if (!pBuffer || !m_Allocator || !HasAlphaChannel(pBuffer)) return nullptr;
  const uint bpp = pBuffer->GetBytesPerPixel();
  if (bpp == 3 || bpp == 6) {
    VX_FUNCTION_END();
    return vxbu::AddRefBuffer(pBuffer);
  }
  if (bpp != 4 && bpp != 8) {
    dprintf("unsupported BPP %d", int(bpp));
    return nullptr;
  }
  CQELImageBuffer* pNew =
      ConvertedCopy(m_Allocator.Get(), pBuffer, bpp == 4 ? 3 : 6, pBuffer->GetAllocateType());
  if (pNew) VX_FUNCTION_END();
  return pNew;
}

CQELImageBuffer* PyQelBufferUtility::ImageBufferToMask(CQELImageBuffer* pBuffer) {
  VX_FUNCTION_ENTRY("CQELImageBuffer *PyQelBufferUtility::ImageBufferToMask(CQELImageBuffer *)");
  if (!pBuffer || !m_Allocator || !HasAlphaChannel(pBuffer)) return nullptr;
  if (pBuffer->GetBytesPerPixel() != 4) {
    dprintf("unsupported BPP %d", int(pBuffer->GetBytesPerPixel()));
    return nullptr;
  }
  // 4 bytes to 1 keeps the first byte of each pixel.
  CQELImageBuffer* pNew = ConvertedCopy(m_Allocator.Get(), pBuffer, 1, 0);
  if (pNew) VX_FUNCTION_END();
  return pNew;
}

CQELImageBuffer* PyQelBufferUtility::ConvertImageBufferAllocateType(CQELImageBuffer* pBuffer,
                                                                    int nAllocateType,
                                                                    bool bImageMemory) {
  if (!pBuffer || !m_Allocator) return nullptr;
  const uint w = pBuffer->GetWidth(), h = pBuffer->GetHeight(), bpp = pBuffer->GetBytesPerPixel();
  const int kind = pBuffer->GetAllocateType();
  const bool interleaved = kind == BUFFER_ALLOCATE_TYPE_BYTE || kind == BUFFER_ALLOCATE_TYPE_CHUNK;
  const bool known = interleaved || kind == BUFFER_ALLOCATE_TYPE_PLANAR;
  const bool knownTarget = nAllocateType >= BUFFER_ALLOCATE_TYPE_BYTE &&
                           nAllocateType <= BUFFER_ALLOCATE_TYPE_PLANAR;
  if (!known || !knownTarget || (kind == nAllocateType && bImageMemory)) return vxbu::AddRefBuffer(pBuffer);

  vxbu::ImageRef pNew;
  if (interleaved && nAllocateType != BUFFER_ALLOCATE_TYPE_PLANAR) {
    // A copy of the pixel block into a new one-block or row-block buffer.
    if (bImageMemory)
      m_Allocator->allocateImageBuffer(pNew.Out(), w, h, bpp, nAllocateType);
    else
      m_Allocator->allocateFileMappingBuffer(pNew.Out(), w, h, bpp, nAllocateType);
    if (!pNew) return nullptr;
    {
      vxbu::LockedBuffer dst(pNew.Get());
      BYTE* pData = static_cast<BYTE*>(dst.Data());
      const uint64_t nBytes = uint64_t(w) * h * bpp;
      if (nBytes && m_Allocator->copyImageBuffer(pBuffer, pData, 0, nBytes, true) < 0)
        return nullptr;
    }
    vxbu::CopyPictureInfo(pBuffer, pNew.Get());
    return pNew.Detach();
  }

  // Between interleaved rows and planes, through the plane table.
  vxbu::AllocateImage(m_Allocator.Get(), pNew.Out(), w, h, bpp, nAllocateType);
  if (!pNew) return nullptr;
  bool bDone = false;
  {
    vxbu::LockedPair both(pBuffer, pNew.Get());
    const vxbu::LockedBuffer &src = both.A(), &dst = both.B();
    BYTE** ppPlanes = nullptr;
    if (nAllocateType == BUFFER_ALLOCATE_TYPE_PLANAR) {
      pNew->GetPlanarBuffer(ppPlanes);
      bDone = ppPlanes && vxbu::SplitPlanes(src.View(), ppPlanes);
    } else {
      pBuffer->GetPlanarBuffer(ppPlanes);
      bDone = ppPlanes && vxbu::JoinPlanes(ppPlanes, dst.View());
    }
    if (!bDone)
      dprintf("%s BPP %d", ppPlanes ? "unsupported" : "no plane table for", int(bpp));
  }
  if (!bDone) return nullptr;
  vxbu::CopyPictureInfo(pBuffer, pNew.Get());
  return pNew.Detach();
}

CQELImageBuffer* PyQelBufferUtility::m_fnCreateBufferFromRawData(const byte* pData,
                                                                 uint64_t nAvailable, int nWidth,
                                                                 int nHeight, int nBPP) {
  VX_FUNCTION_ENTRY("CQELImageBuffer *PyQelBufferUtility::CreateBufferFromRawData(byte *, int, int, int)");
  PyAutoUnlock unlock;
  if (!m_Allocator) {
    m_fnSetLastErrorHr(E_FAIL);
    return nullptr;
  }
  if (nWidth < 0 || nHeight < 0 || !vxbu::IsPixelSize(nBPP)) {
    m_fnSetLastErrorHr(E_INVALIDARG);
    return nullptr;
  }
  // The null address holds no bytes: only an empty picture can come of it.
  const uint64_t nBytes = uint64_t(nWidth) * uint64_t(nHeight) * uint64_t(nBPP);
  if (nBytes > (pData ? nAvailable : 0)) {
    dprintf("%llu bytes asked of %llu", static_cast<unsigned long long>(nBytes),
            static_cast<unsigned long long>(nAvailable));
    m_fnSetLastErrorHr(E_INVALIDARG);
    return nullptr;
  }
  vxbu::ImageRef pNew = AllocateKeepingError(*this, m_Allocator.Get(), nWidth, nHeight, nBPP, 0);
  if (!pNew) return nullptr;
  {
    vxbu::LockedBuffer dst(pNew.Get());
    if (nBytes) std::memcpy(dst.Data(), pData, size_t(nBytes));
  }
  VX_FUNCTION_END();
  return pNew.Detach();
}

CQELImageBuffer* PyQelBufferUtility::CreateBufferFromRawData(byte* pData, int nWidth, int nHeight,
                                                             int nBPP) {
  return m_fnCreateBufferFromRawData(pData, UINT64_MAX, nWidth, nHeight, nBPP);
}
