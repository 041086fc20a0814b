// Buffer operations of the import scripts: depth and channel conversions
// and the thumbnail crop, each into a new buffer from the object's
// allocator.
#include <Python.h>

#include <cstdint>

#include "PyIngestBridge.h"
#include "buffers/BufferAllocator.h"
#include "pixels/PixelConvert.h"
#include "pixels/PixelGeometry.h"
#include "support/AssertLine.h"
#include "support/CallTrace.h"

namespace {

// The buffer locked for a scope, as a pixel view of `width` x `height`
// packed pixels from its start.
class Locked {
 public:
  // Dereferences pBuffer at once, so callers test for null first. The result of Lock is kept
  // because the destructor and HasPixels depend on it.
  explicit Locked(CQELImageBuffer* pBuffer) : m_pBuffer(pBuffer) {
    m_bLocked = m_pBuffer->Lock(m_pData, m_nWidth, m_nHeight);
  }
  ~Locked() {
    // A lock that was refused must not be released, so Unlock is paired only with a successful
    // Lock.
    if (m_bLocked) m_pBuffer->Unlock();
  }
  // A copy would unlock the same buffer a second time.
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  // Both conditions matter: the lock was granted and it gave a pixel address.
  bool HasPixels() const { return m_bLocked && m_pData; }
  uint Width() const { return m_nWidth; }
  uint Height() const { return m_nHeight; }
  // The row step comes from the `width` argument, not from the buffer's own width: with 60 pixels
  // of 4 bytes, row 1 starts at byte 240 even when the buffer is 100 pixels wide.
  vxpx::PixelView View(int64_t width, int64_t height, int bpp) const {
    return vxpx::PixelView::Packed(m_pData, width, height, bpp);
  }
  // Uses the buffer's own width and pixel size, so rows are stepped at their full length. The crop
  // needs this to reach a rectangle that starts away from the left edge.
  vxpx::PixelView Whole() const {
    return vxpx::PixelView::Packed(m_pData, m_nWidth, m_nHeight, static_cast<int>(m_pBuffer->GetBytesPerPixel()));
  }

 private:
  CQELImageBuffer* m_pBuffer;
  void* m_pData = nullptr;
  uint m_nWidth = 0, m_nHeight = 0;
  bool m_bLocked = false;
};

// Runs `convert` over `height` rows of `width` pixels.
void ConvertRows(const vxpx::PixelView& src, const vxpx::PixelView& dst, vxpx::RowConverter convert) {
  // The target's size drives the loop, so `src` must have at least as many rows and pixels.
  // `convert` is called untested; callers check it for null.
  for (int64_t y = 0; y < dst.height; ++y) convert(src.Row(y), dst.Row(y), dst.width, false);
}

// Mind the direction: the call is made on the receiving buffer. The callers hold both buffers
// locked here.
void CopyContext(CQELImageBuffer* pFrom, CQELImageBuffer* pTo) {
  pTo->CopyRecordsFrom(pFrom);
}

// A width x height request that lies within the buffer's pixels.
bool Fits(const Locked& source, int nWidth, int nHeight) {
  // The signs are tested before the casts, since a negative size would otherwise become a huge
  // unsigned number.
  return nWidth > 0 && nHeight > 0 && static_cast<uint>(nWidth) <= source.Width() &&
         static_cast<uint>(nHeight) <= source.Height() && source.HasPixels();
}

// Looked up once for the whole file and shared by the BGR conversions, which test it for null
// before use.
const vxpx::RowConverter kBgrToBgra =
    vxpx::FindRowConverter(vxpx::ConvertRules::kBuffers, vxpx::PixelFormat{3, 1}, vxpx::PixelFormat{4, 1});

}  // namespace

// Returns a new buffer or null, and on null the last error is always set. A missing allocator
// gives E_FAIL, a size of zero or less gives E_INVALIDARG, and otherwise the allocator's own code
// is kept.
CQELImageBuffer* PyIngestBridge::m_fnNewBuffer(IBufferAllocator* pAllocator, int nWidth, int nHeight,
                                               int nBytesPerPixel, const char* szLine) {
  HRESULT hr = E_FAIL;
  CQELImageBuffer* pBuffer = nullptr;
  if (pAllocator && nWidth > 0 && nHeight > 0) {
    hr = pAllocator->allocateImageBuffer(pBuffer, static_cast<uint>(nWidth), static_cast<uint>(nHeight),
                                         static_cast<uint>(nBytesPerPixel), 0);
  } else if (pAllocator) {
    hr = E_INVALIDARG;
  }
  // `szLine` is used as the format itself, so it must hold exactly one conversion, for an unsigned
  // number. It is printed on success too.
  if (szLine) dprintf(szLine, static_cast<unsigned>(hr));
  // Success without a buffer also counts as failure and is recorded as E_FAIL; a buffer that came
  // with a failure code is released here.
  if (hr < 0 || !pBuffer) {
    if (pBuffer) pBuffer->Release();
    m_fnSetLastErrorHr(hr < 0 ? hr : E_FAIL);
    return nullptr;
  }
  return pBuffer;
}

CQELImageBuffer* PyIngestBridge::ConvertImageBufferColorDepth(CQELImageBuffer* pSource, int nWidth, int nHeight,
                                                              int nSourceBytesPerPixel, int nTargetBytesPerPixel) {
  VX_CALL_TRACE();
  static const char kLine[] = "[PyIngestBridge][ConvertImageBufferColorDepth]allocateImageBuffer, HR = %x";
  const Loaded loaded(*this);
  if (!pSource) return nullptr;
  PyAutoUnlock unlock;
  {
    // The request must lie within the source's pixels of the declared size.
    Locked source(pSource);
    // Tested before allocation, so a bad request costs no buffer. The source lock ends with this
    // block and is taken again for the copy.
    if (!Fits(source, nWidth, nHeight) ||
        static_cast<uint>(nSourceBytesPerPixel) != pSource->GetBytesPerPixel()) {
      m_fnSetLastErrorHr(E_INVALIDARG);
      return nullptr;
    }
  }
  CQELImageBuffer* pTarget = m_fnNewBuffer(loaded.Allocator(), nWidth, nHeight, nTargetBytesPerPixel, kLine);
  if (!pTarget) return nullptr;
  {
    Locked target(pTarget);
    Locked source(pSource);
    vxpx::PixelFormat from, to;
    // Only 8 to 4 and 4 to 8 bytes per pixel are converted. The && chain ensures `from` and `to`
    // are both filled before the converter is looked up.
    const bool depthPair =
        (nSourceBytesPerPixel == 8 && nTargetBytesPerPixel == 4) || (nSourceBytesPerPixel == 4 && nTargetBytesPerPixel == 8);
    if (depthPair && target.HasPixels() && vxpx::BufferFormat(nSourceBytesPerPixel, &from) &&
        vxpx::BufferFormat(nTargetBytesPerPixel, &to)) {
      if (vxpx::RowConverter convert = vxpx::FindRowConverter(vxpx::ConvertRules::kBuffers, from, to))
        ConvertRows(source.View(nWidth, nHeight, nSourceBytesPerPixel),
                    target.View(nWidth, nHeight, nTargetBytesPerPixel), convert);
    }
    CopyContext(pSource, pTarget);
  }
  return pTarget;
}

CQELImageBuffer* PyIngestBridge::ConvertBufferFromBGRtoBGRA_FromCQEL(CQELImageBuffer* pSource, int nWidth,
                                                                    int nHeight) {
  static const char kLine[] = "[PyIngestBridge][ConvertBufferFromBGRtoBGRA] allocateImageBuffer, HR = %x";
  const Loaded loaded(*this);
  if (!pSource) return nullptr;
  PyAutoUnlock unlock;
  {
    Locked source(pSource);
    // The source must have exactly 3 bytes per pixel, as the view below steps through it in
    // threes.
    if (!Fits(source, nWidth, nHeight) || pSource->GetBytesPerPixel() != 3) {
      m_fnSetLastErrorHr(E_INVALIDARG);
      return nullptr;
    }
  }
  CQELImageBuffer* pTarget = m_fnNewBuffer(loaded.Allocator(), nWidth, nHeight, 4, kLine);
  if (!pTarget) return nullptr;
  {
    Locked target(pTarget);
    Locked source(pSource);
    if (target.HasPixels() && kBgrToBgra)
      ConvertRows(source.View(nWidth, nHeight, 3), target.View(nWidth, nHeight, 4), kBgrToBgra);
    CopyContext(pSource, pTarget);
  }
  return pTarget;
}

CQELImageBuffer* PyIngestBridge::ConvertBufferFromBGRtoBGRA_FromBYTE(unsigned char* pData, int nWidth, int nHeight,
                                                                    int nStride) {
  // -1 means the length is unknown, so the length test is skipped; the caller must guarantee
  // nStride x (nHeight - 1) + nWidth x 3 readable bytes.
  return m_fnBgrBytesToBgra(pData, -1, nWidth, nHeight, nStride);
}

CQELImageBuffer* PyIngestBridge::ConvertBufferFromBGRtoBGRA_FromPyObject(PyObject* pBytes, int nWidth, int nHeight,
                                                                        int nStride) {
  if (!pBytes || !PyBytes_Check(pBytes)) return nullptr;
  // The pointer leads into the bytes object itself, without a copy, so the object must stay alive
  // until the call returns. Its size lets the helper check the length.
  return m_fnBgrBytesToBgra(reinterpret_cast<unsigned char*>(PyBytes_AS_STRING(pBytes)), PyBytes_GET_SIZE(pBytes),
                            nWidth, nHeight, nStride);
}

CQELImageBuffer* PyIngestBridge::m_fnBgrBytesToBgra(unsigned char* pData, int64_t nBytes, int nWidth, int nHeight,
                                                   int nStride) {
  static const char kLine[] = "[PyIngestBridge][ConvertBufferFromBGRtoBGRA] allocateImageBuffer, HR = %x";
  const Loaded loaded(*this);
  if (!pData) return nullptr;
  // Rows `nStride` bytes apart, each at least width x 3 bytes; a byte string
  // must hold every row read.
  const int64_t rowBytes = static_cast<int64_t>(nWidth) * 3;
  const bool sizesOk = nWidth > 0 && nHeight > 0 && nStride >= rowBytes;
  // The last row needs only its pixels, not its padding: 5 x 4 pixels with a stride of 16 need 16
  // x 3 + 15 = 63 bytes, not 64. The product is taken in 64 bits so that large sizes don't
  // overflow.
  if (!sizesOk || (nBytes >= 0 && nBytes < static_cast<int64_t>(nStride) * (nHeight - 1) + rowBytes)) {
    m_fnSetLastErrorHr(E_INVALIDARG);
    return nullptr;
  }
  PyAutoUnlock unlock;
  CQELImageBuffer* pTarget = m_fnNewBuffer(loaded.Allocator(), nWidth, nHeight, 4, kLine);
  if (!pTarget) return nullptr;
  // There is no source buffer here, so no records are copied, unlike in the buffer-to-buffer
  // conversions.
  Locked target(pTarget);
  if (target.HasPixels() && kBgrToBgra)
    ConvertRows(vxpx::PixelView::Strided(pData, nWidth, nHeight, 3, nStride), target.View(nWidth, nHeight, 4),
                kBgrToBgra);
  return pTarget;
}

CQELImageBuffer* PyIngestBridge::CropImageBufferToThumb(CQELImageBuffer* pSource, int nLeft, int nTop, int nWidth,
                                                        int nHeight) {
  VX_CALL_TRACE();
  const Loaded loaded(*this);
  if (!pSource) return nullptr;
  PyAutoUnlock unlock;
  uint nSourceWidth, nSourceHeight, nBytesPerPixel;
  {
    Locked source(pSource);
    // The size and pixel format are copied out so that the source need not stay locked during
    // allocation.
    nSourceWidth = source.Width();
    nSourceHeight = source.Height();
    nBytesPerPixel = pSource->GetBytesPerPixel();
  }
  // Compared as unsigned numbers, in 64 bits so that no sum wraps.
  if (uint64_t(nSourceWidth) < uint64_t(uint32_t(nLeft)) + uint32_t(nWidth) ||
      uint64_t(nSourceHeight) < uint64_t(uint32_t(nTop)) + uint32_t(nHeight)) {
    dprintf("Error : Thumb Cropped Size larger than InputBuffer !! (l,t,w,h)=(%d, %d, %d, %d)", nLeft, nTop, nWidth,
            nHeight);
    return nullptr;
  }
  IBufferAllocator* const pAllocator = loaded.Allocator();
  if (!pAllocator) return nullptr;
  CQELImageBuffer* pTarget = nullptr;
  // Calls the allocator directly instead of m_fnNewBuffer, so a failure is printed but not stored
  // as the last error. The target keeps the source's bytes per pixel.
  const HRESULT hr = pAllocator->allocateImageBuffer(pTarget, static_cast<uint>(nWidth), static_cast<uint>(nHeight),
                                                     nBytesPerPixel, 0);
  if (hr < 0 || !pTarget) {
    VxPrintFailedCall("m_pBufferAllocator->allocateImageBuffer(pOutThumbBuffer, nWidth, nHeight, nBPPInput)", hr);
    if (pTarget) pTarget->Release();
    return nullptr;
  }
  {
    Locked target(pTarget);
    Locked source(pSource);
    // Any pixel size: the rows are width x bytes-per-pixel bytes.
    if (target.HasPixels() && source.HasPixels() && nWidth > 0 && nHeight > 0)
      vxpx::CopyPixels(source.Whole(), nLeft, nTop, target.Whole(), 0, 0, nWidth, nHeight);
    CopyContext(pSource, pTarget);
  }
  return pTarget;
}
