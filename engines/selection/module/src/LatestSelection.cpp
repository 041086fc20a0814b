// The latest selection, which the tools draw into, set from a script's runs.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdlib>

#include "PySelectionKit.h"
#include "ScriptValues.h"
#include "support/PyCallback.h"

using namespace selkit;

HRESULT PySelectionKit::m_fnSetSelectionResultMaskData(PyObject* pPyoMaskLine, bool bMaskInvert) {
  if (!pPyoMaskLine) {
    PrintNullPointer("pPyoMaskLine");
    return E_POINTER;
  }
  // Without a working size there is no mask to build, and the latest one is kept.
  if (m_nWorkingWidth == 0 || m_nWorkingHeight == 0) return S_OK;
  const int64_t nBytes = CheckedBufferBytes(m_nWorkingWidth, m_nWorkingHeight, 1);
  if (nBytes < 0) return E_FAIL;
  SelectionLineList lines;
  {
    // Parsing comes before the old mask is freed, so runs that cannot be read leave the latest
    // selection as it was.
    PyAutoLock lock;
    if (!ParseRuns(pPyoMaskLine, lines)) return S_OK;
  }
  m_fnFreeLatestMask();
  tagSelectData& mask = m_LatestSelectionResult.mask;
  mask = tagSelectData();
  mask.pBuffer = static_cast<unsigned char*>(std::calloc(size_t(nBytes), 1));
  if (!mask.pBuffer) return E_FAIL;
  mask.nPixelFormat = 1;
  mask.nBytesPerPixel = 1;
  // One byte a pixel and no row padding make the stride equal the width: 640 × 480 takes 307,200
  // bytes.
  mask.nWidth = mask.nStride = m_nWorkingWidth;
  mask.nHeight = m_nWorkingHeight;
  // With no runs the zeroed mask stands as an empty selection.
  if (!lines.empty()) {
    const int nLineSize = int(lines.size());
    const tagSelectionLine* pslLines = lines.data();
    SELKIT_CHECKED(
        m_SelectionTool.SelectionPointToMask(nLineSize, pslLines, m_LatestSelectionResult.mask, bMaskInvert));
  }
  return S_OK;
}
