#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "edittool/CloneWrapper.h"

#include <algorithm>
#include <array>
#include <functional>

#include "AmbrelTool.h"
#include "buffers/BufferLock.h"
#include "buffers/QELImageBuffer.h"
#include "photo/include/AmbrelPlugin.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/include/IClone.h"
#include "support/PluginLoader.h"
#include "support/PyCallback.h"
#include "ScriptTuple.h"

using edittool::FunctionTrace;

namespace {

// A (left, top, right, bottom) tuple of four ints, else the zero rectangle,
// with no script error left behind.
RECT ReadRect(PyObject* pRect, const char* szLine) {
  RECT rc = {};
  int v[4];
  if (!edittool::ReadFourInts(pRect, v)) return rc;
  dprintf(szLine, v[0], v[1], v[2], v[3]);
  rc.left = v[0], rc.top = v[1], rc.right = v[2], rc.bottom = v[3];
  return rc;
}

bool IsEmpty(const RECT& rc) { return rc.left >= rc.right || rc.top >= rc.bottom; }

// The engine's answer to a paste whose set-up it refused: E_INVALIDARG for
// a target patch it would refuse anyway, else E_FAIL (the engine would
// also clear the patch, which is the caller's picture).
HRESULT RefusedSetUp(const RECT& rcPatch, const RECT& rcImage) {
  const bool bOverlaps = rcPatch.right > rcImage.left && rcPatch.left < rcImage.right && rcPatch.bottom > rcImage.top &&
                         rcPatch.top < rcImage.bottom;
  return IsEmpty(rcPatch) || !bOverlaps ? E_INVALIDARG : E_FAIL;
}

// A locked buffer as the engine sees it: rows of width × depth bytes.
struct Pixels {
  uint8_t* pData;
  int64_t nWidth, nHeight, nBytesPerPixel;

  int64_t Stride() const { return nWidth * nBytesPerPixel; }
  // The engine reads and writes only inside a rectangle that is not empty;
  // such a rectangle must lie in the buffer.
  bool Holds(const RECT& rc) const {
    return IsEmpty(rc) || (rc.left >= 0 && rc.top >= 0 && rc.right <= nWidth && rc.bottom <= nHeight);
  }
  // The engine's buffer of a patch starts at the patch's top-left pixel.
  uint8_t* At(const RECT& rc) const {
    return IsEmpty(rc) ? pData : pData + rc.top * Stride() + rc.left * nBytesPerPixel;
  }
};

Pixels PixelsOf(CQELImageBuffer* pBuffer, const BufferLock<CQELImageBuffer>& lock) {
  return {lock.Data(), pBuffer->GetWidth(), pBuffer->GetHeight(), pBuffer->GetBytesPerPixel()};
}

// The clone's four buffers locked for a scope in one order whatever role
// each plays, so that two clones with the roles swapped never each hold
// one the other waits for; a buffer in two roles is locked twice (its lock
// is recursive).
class FourLocks {
 public:
  explicit FourLocks(const std::array<CQELImageBuffer*, 4>& buffers) {
    std::array<size_t, 4> order = {0, 1, 2, 3};
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return std::less<CQELImageBuffer*>()(buffers[a], buffers[b]); });
    for (size_t i : order) m_Locks[i].Take(buffers[i]);
  }
  const BufferLock<CQELImageBuffer>& operator[](size_t i) const { return m_Locks[i]; }

 private:
  std::array<BufferLock<CQELImageBuffer>, 4> m_Locks;
};

}  // namespace

CloneWrapper::CloneWrapper() { FunctionTrace trace("CloneWrapper::CloneWrapper"); }

CloneWrapper::~CloneWrapper() {
  End();  // the calls running on other threads first
  FunctionTrace trace("CloneWrapper::~CloneWrapper");
  m_fnReleaseEngineObjects();
}

void CloneWrapper::m_fnReleaseEngineObjects() {
  m_pClone = nullptr;
  if (!m_pCloneInstance) return;
  void* hLib = GetAmbrelHandle();
  auto pfnDelete = ambrelplugin::Deleter(hLib);
  if (pfnDelete)
    pfnDelete(&m_pCloneInstance);
  else
    dprintf("[CloneWrapper] Can't locate Ambrel DeleteInstance()");
  m_pCloneInstance = nullptr;
}

HRESULT CloneWrapper::m_fnFreeClone() { return S_OK; }

HRESULT CloneWrapper::m_fnLoadClone() {
  if (m_pClone) {
    dprintf("[CloneWrapper] m_pClone has existed");
    return S_OK;
  }
  void* hLib = GetAmbrelHandle();
  if (!hLib) {
    dprintf("[m_fnLoadClone] Ambrel not load yet");
    return E_POINTER;
  }
  if (!m_pCloneInstance &&
      edittool::CreateAmbrelInstance(hLib, m_pCloneInstance, "[m_fnLoadClone] Can't locate Ambrel CreateInstance()",
                                     "[m_fnLoadClone] Cannot load the Ambrel handle") < 0)
    return E_POINTER;
  static constexpr edittool::QueryLines kLines{"[m_fnLoadClone] Ambrel not load yet", "[m_fnLoadClone] fQI fail",
                                               "[m_fnLoadClone] Can't query ICLONE instance!!"};
  void* pInterface = nullptr;
  const HRESULT hr = edittool::QueryAmbrelInterface(hLib, m_pCloneInstance, IID_ICLONE, kLines, pInterface);
  if (hr == S_OK) m_pClone = static_cast<IClone*>(pInterface);
  return hr;
}

HRESULT CloneWrapper::Clone(int nWidth, int nHeight, PyObject* pSrcRect, CQELImageBuffer* pSrcImage,
                            CQELImageBuffer* pSrcMask, PyObject* pDstRect, CQELImageBuffer* pDstImage,
                            CQELImageBuffer* pDstMask, int nMode) {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionTrace trace(
      "CloneWrapper::Clone(int, int, PyObject *, CQELImageBuffer *, CQELImageBuffer *, PyObject *, "
      "CQELImageBuffer *, CQELImageBuffer *, int)");
  const HRESULT hrLoad = m_fnLoadClone();
  if (hrLoad < 0) {
    dprintf(" Fail to Load CLONE interface");
    return hrLoad;
  }
  if (!pSrcImage || !pSrcMask || !pDstImage || !pDstMask || !pSrcRect || !pDstRect) return S_OK;

  CloneImage source, target;
  CloneMask sourceMask, targetMask;
  source.rcPatch = ReadRect(pSrcRect, "[CloneWrapper] source_patch.rect : %d, %d, %d, %d");
  target.rcPatch = ReadRect(pDstRect, "[CloneWrapper] target_patch.rect : %d, %d, %d, %d");
  sourceMask.rcMask = source.rcPatch;
  targetMask.rcMask = target.rcPatch;
  target.rcImage = RECT{0, 0, nWidth, nHeight};
  const auto eMode = static_cast<CloneBlendingMode>(nMode >= 0 && nMode <= 4 ? nMode : 1);

  // The buffers are locked, pasted and unlocked with the interpreter lock
  // given up: a thread that waits for one of them holding that lock (a
  // fill's start, a fill's result waiting for its worker) never holds what
  // this clone waits for.
  PyAutoUnlock unlock;
  const FourLocks locks({pSrcImage, pSrcMask, pDstImage, pDstMask});
  const Pixels srcImage = PixelsOf(pSrcImage, locks[0]), srcMask = PixelsOf(pSrcMask, locks[1]);
  const Pixels dstImage = PixelsOf(pDstImage, locks[2]), dstMask = PixelsOf(pDstMask, locks[3]);

  // The engine takes 4-byte pixels and trusts every rectangle: pixels
  // outside a buffer are never handed to it.
  const bool bUsable = srcImage.nBytesPerPixel == 4 && dstImage.nBytesPerPixel == 4 && nWidth <= dstImage.nWidth &&
                       nHeight <= dstImage.nHeight && srcImage.Holds(source.rcPatch) &&
                       srcMask.Holds(source.rcPatch) && dstImage.Holds(target.rcPatch) &&
                       dstMask.Holds(target.rcPatch);
  if (!bUsable) return E_INVALIDARG;
  source.nStride = static_cast<int32_t>(srcImage.Stride());
  source.pBuffer = srcImage.At(source.rcPatch);
  sourceMask.nStride = static_cast<int32_t>(srcMask.Stride());
  sourceMask.pBuffer = srcMask.At(source.rcPatch);
  target.nStride = static_cast<int32_t>(dstImage.Stride());
  target.pBuffer = dstImage.At(target.rcPatch);
  targetMask.nStride = static_cast<int32_t>(dstMask.Stride());
  targetMask.pBuffer = dstMask.At(target.rcPatch);

  const HRESULT hrSize = m_pClone->SetImageSize(nWidth, nHeight);
  const HRESULT hrSource = m_pClone->SetCloneImage(source, sourceMask);
  return hrSize < 0 || hrSource < 0 ? RefusedSetUp(target.rcPatch, target.rcImage)
                                    : m_pClone->GetCloneImage(target, targetMask, eMode);
}
