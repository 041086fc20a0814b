// The drawing object: its surface, savers, colour setters and option hook.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "CGDIDrawHelper.h"
#include "support/AssertLine.h"
#include "support/CallTrace.h"
#include "support/CocoaHelper.h"
#include "support/DebugLog.h"
#include "support/EntryGuard.h"
#include "support/MacImage.h"

CGDIDrawHelper::CGDIDrawHelper() { d_initEx("CGDIDrawHelper", L"CGDIDrawHelper"); }

CGDIDrawHelper::~CGDIDrawHelper() { FreeSurface(); }

HRESULT CGDIDrawHelper::AddRef() { return 0; }
HRESULT CGDIDrawHelper::Release() { return 0; }

void CGDIDrawHelper::FreeSurface() {
  m_context.reset();
  std::free(m_rawBuf);
  m_rawBuf = nullptr;
  std::free(m_lpBoundaryColorImage);
  m_lpBoundaryColorImage = nullptr;
  m_nBufSize = m_nBoundarySize = 0;
  m_nWidth = m_nHeight = 0;
}

void CGDIDrawHelper::ClearSurface() {
  if (m_rawBuf) std::memset(m_rawBuf, 0, static_cast<size_t>(m_nBufSize));
}

HRESULT CGDIDrawHelper::InitBuffer(int nWidth, int nHeight, bool bWithBoundary, bool /*bReserved*/) {
  VX_CALL_TRACE();
  return vxsupport::GuardEntry(__func__, vxgdi::kFailAnswers, [&]() -> HRESULT {
    FreeSurface();
    // A negative size has no byte count, and byte counts that do not fit
    // the int counts handed out would be reported wrong: both are refused.
    if (nWidth < 0 || nHeight < 0) return E_FAIL;
    const int64_t bytes = int64_t(nWidth) * nHeight * 4;
    const int64_t boundaryBytes = (int64_t(nWidth) + 12) * nHeight * 4;
    if (bytes > INT_MAX || (bWithBoundary && boundaryBytes > INT_MAX)) return E_FAIL;
    // An empty surface still has its (empty) pixels: at least one byte is
    // asked for, as an allocation of none may answer null.
    m_rawBuf = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes ? bytes : 1), 1));
    if (!m_rawBuf) return E_FAIL;
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_nBufSize = static_cast<int>(bytes);
    if (bWithBoundary) {
      m_lpBoundaryColorImage =
          static_cast<uint8_t*>(std::calloc(static_cast<size_t>(boundaryBytes ? boundaryBytes : 1), 1));
      if (!m_lpBoundaryColorImage) return E_FAIL;
      m_nBoundarySize = static_cast<int>(boundaryBytes);
    }
    // An empty surface has no context: drawing on it has no effect.
    if (bytes == 0) return S_OK;
    // Row 0 of the memory is the top row, y growing downward.
    m_context = vxdraw::BitmapContext::Wrap(m_rawBuf, nWidth, nHeight, nWidth * 4);
    // Without a context nothing can be drawn: S_OK would report a surface
    // that every drawing then leaves untouched.
    if (!m_context) return E_FAIL;
    m_context->SetRecorder(m_recorder);
    return S_OK;
  });
}

HRESULT CGDIDrawHelper::GetBuffer(char*& pData, int& nSize) {
  if (!m_rawBuf) return E_FAIL;
  pData = reinterpret_cast<char*>(m_rawBuf);
  nSize = m_nBufSize;
  return S_OK;
}

HRESULT CGDIDrawHelper::GetBoundaryBuffer(char*& pData, int& nSize) {
  if (!m_lpBoundaryColorImage) return E_FAIL;
  pData = reinterpret_cast<char*>(m_lpBoundaryColorImage);
  nSize = m_nBoundarySize;
  return S_OK;
}

HRESULT CGDIDrawHelper::ReleaseBuffer() {
  VX_CALL_TRACE();
  m_context.reset();
  return S_OK;
}

HRESULT CGDIDrawHelper::CleanDrawGraph() {
  ClearSurface();
  return S_FALSE;
}

HRESULT CGDIDrawHelper::SetToneCurveColor(unsigned char* pColor) {
  VX_CALL_TRACE();
  if (!pColor) {
    VxPrintNullPointerNoNewline("tcColor");
    return E_POINTER;
  }
  std::memcpy(m_toneCurveColor, pColor, 4);
  return S_OK;
}

HRESULT CGDIDrawHelper::SetHistogramColor(unsigned char* pForeground, unsigned char* pBackground) {
  VX_CALL_TRACE();
  if (!pBackground) {
    VxPrintNullPointerNoNewline("bgColor");
    return E_POINTER;
  }
  if (!pForeground) {
    VxPrintNullPointerNoNewline("fgColor");
    return E_POINTER;
  }
  std::memcpy(m_histogramForeground, pForeground, 4);
  std::memcpy(m_histogramBackground, pBackground, 4);
  return S_OK;
}

HRESULT CGDIDrawHelper::SaveGraphToImage(const wchar_t* wszPath, const wchar_t* /*wszType*/) {
  VX_CALL_TRACE();
  if (!wszPath) {
    VxPrintNullPointerNoNewline("pwszFilePath");
    return E_POINTER;
  }
  return vxsupport::GuardEntry(__func__, vxgdi::kFailAnswers, [&] {
    // A save that wrote no file (no surface, a path that cannot be
    // converted, a missing folder, a name the file system refuses) answers
    // E_FAIL: answering S_OK would tell the caller a picture is there.
    MacUtil::Utf8 path(wszPath);
    // A released context (ReleaseBuffer) holds nothing to save, as for any
    // drawing through it.
    if (!path.m_pszPath || !m_rawBuf || !m_context) return E_FAIL;
    // The surface as an image of its own layout (B G R A premultiplied).
    MacUtil::ImageRef image;
    MacUtil::ConvRawDataAsCGImage(m_rawBuf, m_nWidth, m_nHeight, m_nWidth * 4, 8, image);
    return MacUtil::SaveImageAsPNG(image, path.m_pszPath) ? S_OK : E_FAIL;
  });
}

HRESULT CGDIDrawHelper::SaveCGContextToImage(vximageio::ContextRef* pContext, const wchar_t* wszPath,
                                             const wchar_t* /*wszType*/) {
  VX_CALL_TRACE();
  if (!pContext) {
    VxPrintNullPointerNoNewline("pCGCtx");
    return E_POINTER;
  }
  if (!wszPath) {
    VxPrintNullPointerNoNewline("pwszFilePath");
    return E_POINTER;
  }
  return vxsupport::GuardEntry(__func__, vxgdi::kFailAnswers, [&] {
    // As the surface's save: no file written answers E_FAIL.
    MacUtil::Utf8 path(wszPath);
    if (!path.m_pszPath) return E_FAIL;
    return MacUtil::SaveContextAsPNG(*pContext, path.m_pszPath) ? S_OK : E_FAIL;
  });
}

HRESULT CGDIDrawHelper::BackDoor(long nCode, void* pValue) {
  VX_CALL_TRACE();
  if (nCode != 1) return E_NOTIMPL;
  // The value is read, so it must be there.
  if (!pValue) return E_POINTER;
  std::memcpy(&m_uComponentFlags, pValue, sizeof m_uComponentFlags);
  return S_OK;
}

int CGDIDrawHelper::SetThreadFuncCB(VxGDIWorkerFn pFunction, CALL_BACK_FUNCTION_TYPE eKind, void* pArgument) {
  m_pWorker = pFunction;
  m_eCallbackKind = eKind;
  m_pWorkerArgument = pArgument;
  return 0;
}

void CGDIDrawHelper::SetRecorder(vxdraw::DrawRecorder* recorder) {
  m_recorder = recorder;
  if (m_context) m_context->SetRecorder(recorder);
}
