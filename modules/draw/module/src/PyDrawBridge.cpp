/*
 * Turns script values into plain arguments for the drawing plug-in and its answers into result
 * codes or Python objects; LoadImageFromFile works without the plug-in and returns a picture as
 * bytes. The constructor fetches the plug-in's interface once, and the methods that use it test
 * the pointer first, because it may be null from the start and Uninitialize clears it. Those
 * methods also take m_csCall through DRAW_ONE_CALL_OR, since some drawings give up the interpreter
 * lock and let other script threads in. Before the lock is given up, script tuples, lists and
 * histograms have been copied into plain memory. Image loading has its own lock, load_crit, shared
 * by all threads.
 */
#include "PyDrawBridge.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "codec/plugin/src/Containers.h"
#include "platform/Draw2D.h"
#include "buffers/QELImageBuffer.h"
#include "definitions/HistogramHolder.h"
#include "draw/DrawHelperPlugin.h"
#include "draw/GDIDrawHelper.h"
#include "support/AssertLine.h"
#include "support/CallTrace.h"
#include "support/CocoaHelper.h"
#include "support/DebugLog.h"
#include "support/KThread.h"
#include "support/MacImage.h"
#include "support/OneCall.h"
#include "support/PyCallback.h"

namespace {

// Points per tone-curve list, one for each input level 0 to 255. An array holds twice as many
// ints: x of point i at 2 * i, y at 2 * i + 1.
constexpr int kCurvePoints = 256;

// A 4-tuple of ints (alpha, red, green, blue); false for anything else.
bool ColourTuple(PyObject* color, long (&values)[4]) {
  if (!color || !PyTuple_Check(color) || PyTuple_GET_SIZE(color) != 4) return false;
  for (int i = 0; i < 4; ++i) {
    PyObject* item = PyTuple_GET_ITEM(color, i);
    if (!PyLong_Check(item)) return false;
    // The mask conversion wraps instead of raising on a large or negative int, so no Python error
    // is left pending: -1 becomes all one bits.
    values[i] = static_cast<long>(PyLong_AsUnsignedLongMask(item));
  }
  return true;
}

// The colour as four bytes (each value's low 8 bits); the result code of a
// colour that is missing (E_POINTER) or not four ints (E_INVALIDARG).
HRESULT ColourBytes(PyObject* color, unsigned char (&bytes)[4]) {
  // A missing colour has its own code because most callers hand this result straight back to the
  // script. SetToneCurveColor, SetHistogramColor and SetIrregularLineStyle test for None
  // themselves and never get here with it.
  if (!color || color == Py_None) return E_POINTER;
  long v[4];
  if (!ColourTuple(color, v)) return E_INVALIDARG;
  // Only the low 8 bits count: (255, 16, 32, 300) gives the bytes 255, 16, 32, 44.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(v[i] & 0xFF);
  return S_OK;
}

// The colour packed as t0·2^24 + t1·2^16 + t2·2^8 + t3 in unsigned 32 bits.
HRESULT ColourPacked(PyObject* color, unsigned int& packed) {
  if (!color || color == Py_None) return E_POINTER;
  long v[4];
  if (!ColourTuple(color, v)) return E_INVALIDARG;
  // (255, 16, 32, 48) gives 0xFF102030. Unlike ColourBytes, the values are not cut to a byte
  // first, so a larger one carries into its neighbour: (255, 0, 0, 256) gives 0xFF000100. The
  // unsigned type makes the sum wrap at 32 bits.
  packed = (uint32_t(v[0]) << 24) + (uint32_t(v[1]) << 16) + (uint32_t(v[2]) << 8) + uint32_t(v[3]);
  return S_OK;
}

// (left, top, width, height, angle): four ints and a number.
bool RegionTuple(PyObject* t, VxGDI_STRUCT::tagROI& roi) {
  // The fields are written as they are read, so a false answer can leave `roi` partly filled; the
  // caller must then drop it.
  if (!t || !PyTuple_Check(t) || PyTuple_GET_SIZE(t) != 5) return false;
  int32_t* fields[4] = {&roi.nLeft, &roi.nTop, &roi.nWidth, &roi.nHeight};
  for (int i = 0; i < 4; ++i) {
    PyObject* item = PyTuple_GET_ITEM(t, i);
    if (!PyLong_Check(item)) return false;
    int overflow = 0;
    // Reports an int too large for 64 bits through `overflow` without raising, so there is no
    // error to clear on this path.
    const long long v = PyLong_AsLongLongAndOverflow(item, &overflow);
    if (overflow || v < INT32_MIN || v > INT32_MAX) return false;
    *fields[i] = static_cast<int32_t>(v);
  }
  PyObject* angle = PyTuple_GET_ITEM(t, 4);
  if (!PyFloat_Check(angle) && !PyLong_Check(angle)) return false;
  // An int is accepted as the angle too, but one too large for a double raises OverflowError. It
  // is cleared below because the caller answers None, and a normal result must not be returned
  // with an error pending.
  roi.fAngle = static_cast<float>(PyFloat_AsDouble(angle));
  if (PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  return true;
}

// Copies the memory, so the script's bytes stay valid after the surface is replaced or released.
// Null data or a negative size gives None; a zero size with data gives an empty byte string.
PyObject* Bytes(const char* data, int size) {
  if (!data || size < 0) Py_RETURN_NONE;
  return PyBytes_FromStringAndSize(data, size);
}

// Serialises image loading across all threads.
KCritSec load_crit;

}  // namespace

// The first line of a call on the object: `answer` when another thread's
// call holds it.
#define DRAW_ONE_CALL_OR(answer)                                   \
  const vxsupport::OneCall oneCall_(m_csCall);                     \
  if (!oneCall_) {                                                 \
    dprintf("[PyDrawBridge] busy with a call on another thread");  \
    return answer;                                                 \
  }

// The result of Load is not kept: whether the plug-in is usable is decided by the pointer from
// DrawHelper alone. When that is null the object still exists, and its drawing calls answer
// E_FAIL.
PyDrawBridge::PyDrawBridge() {
  d_initEx("PyDrawBridge", L"PyDrawBridge");
  VX_CALL_TRACE();
  drawplugin::Load(m_loader);
  m_pGDIDrawHelper = drawplugin::DrawHelper(m_loader);
  dprintf("[%s] m_pGDIDrawHelper=%p", "PyDrawBridge", static_cast<void*>(m_pGDIDrawHelper));
}

// Takes m_csCall before Uninitialize, which locks it a second time on the same thread; that is why
// the mutex is recursive. The interpreter lock comes back while m_csCall is held, which cannot
// block for good because other script calls are refused at this mutex rather than wait for it.
PyDrawBridge::~PyDrawBridge() {
  {
    // A call still running on another thread ends first; it needs the
    // interpreter lock to end.
    PyAutoUnlock unlock;
    m_csCall.lock();
  }
  Uninitialize();
  // Balances the lock above. The mutex is a member destroyed right after this body, and destroying
  // one that is still owned is undefined.
  m_csCall.unlock();
}

// Drops the interface pointer without deleting it: the object is the one m_loader holds, and the
// interface's destructor is protected. Later drawing calls find null and fail. A second call does
// no harm, since the arrays are null by then.
int PyDrawBridge::Uninitialize() {
  DRAW_ONE_CALL_OR(E_FAIL);
  FreeCurveArrays();
  m_pGDIDrawHelper = nullptr;
  return 0;
}

// Also cleans up a partly failed allocation, as delete[] ignores null. Clearing m_bArrays makes
// the next DrawToneCurve allocate again.
void PyDrawBridge::FreeCurveArrays() {
  delete[] m_pCurve;
  delete[] m_pUpper;
  delete[] m_pLower;
  m_pCurve = m_pUpper = m_pLower = nullptr;
  m_bArrays = false;
}

int PyDrawBridge::InitBuffer(int nWidth, int nHeight, bool bWithBoundary, bool bReserved) {
  DRAW_ONE_CALL_OR(E_FAIL);
  if (!m_pGDIDrawHelper) return E_FAIL;
  return m_pGDIDrawHelper->InitBuffer(nWidth, nHeight, bWithBoundary, bReserved);
}

int PyDrawBridge::ReleaseBuffer() {
  DRAW_ONE_CALL_OR(E_FAIL);
  return m_pGDIDrawHelper ? m_pGDIDrawHelper->ReleaseBuffer() : E_FAIL;
}

PyObject* PyDrawBridge::GetBuffer() {
  DRAW_ONE_CALL_OR(nullptr);
  char* data = nullptr;
  int size = 0;
  if (!m_pGDIDrawHelper || m_pGDIDrawHelper->GetBuffer(data, size) != S_OK) Py_RETURN_NONE;
  // The plug-in keeps `data`, so it is copied here, while oneCall_ still keeps other threads from
  // replacing the surface.
  return Bytes(data, size);
}

PyObject* PyDrawBridge::GetBoundaryBuffer() {
  DRAW_ONE_CALL_OR(nullptr);
  char* data = nullptr;
  int size = 0;
  if (!m_pGDIDrawHelper || m_pGDIDrawHelper->GetBoundaryBuffer(data, size) != S_OK) Py_RETURN_NONE;
  return Bytes(data, size);
}

int PyDrawBridge::DrawHistogramGraphRGB(int* pRed, int* pGreen, int* pBlue, int nBinCount, int nMaxAll) {
  DRAW_ONE_CALL_OR(E_FAIL);
  if (!m_pGDIDrawHelper) return E_FAIL;
  // The three channel maxima go as 0 with separate maxima off, so nMaxAll is the only maximum the
  // plug-in is given.
  return m_pGDIDrawHelper->DrawHistogramGraphRGB(pRed, pGreen, pBlue, 0, 0, 0, nBinCount, nMaxAll, false);
}

// Clips tall bins so that a few crowded levels don't flatten the rest of the graph, works out the
// maxima again, then draws. Bins 3 to 253 set the scale; the five at the ends, where black and
// white pile up, are held to it afterwards.
int PyDrawBridge::DrawHistogramGraphByStructure(CHistogramDist* ptrHistgramDist, bool bSeparateMaxima) {
  VX_CALL_TRACE();
  DRAW_ONE_CALL_OR(E_FAIL);
  if (!m_pGDIDrawHelper) return E_FAIL;
  if (!ptrHistgramDist) {
    VxPrintNullPointerNoNewline("ptrHistgramDist");
    return E_POINTER;
  }
  if (!ptrHistgramDist->m_pHisdist) {
    VxPrintNullPointerNoNewline("ptrHistgramDist->m_pHisdist");
    return E_POINTER;
  }
  // A private copy: the script's record is never changed.
  std::unique_ptr<HistogramDist> h(new (std::nothrow) HistogramDist(*ptrHistgramDist->m_pHisdist));
  if (!h) return E_OUTOFMEMORY;
  // Given up only once the copy is made, so no script can change the record during copying. Locals
  // are destroyed in reverse order, so the interpreter lock is back before `h` is freed and
  // oneCall_ ends.
  PyAutoUnlock unlock;
  int* channels[3] = {h->HistogramR, h->HistogramG, h->HistogramB};
  int maxima[3] = {h->nMaxHistogramR, h->nMaxHistogramG, h->nMaxHistogramB};
  const int total = h->nTotalCount;
  // Below 32 in size the division would give a clip of 0 and wipe out the bins, so such a
  // histogram keeps its counts and the maxima stored in the record.
  if (total >= 32 || total <= -32) {
    // A total of 3200 gives a clip of 100: a bin of 500 is cut to 100, one of 60 stays.
    const int clip = total / 32;
    for (int c = 0; c < 3; ++c) {
      maxima[c] = 0;
      for (int bin = 3; bin <= 253; ++bin) {
        if (channels[c][bin] > clip) channels[c][bin] = clip;
        maxima[c] = bin == 3 ? channels[c][bin] : std::max(maxima[c], channels[c][bin]);
      }
    }
  }
  int M = std::max({maxima[0], maxima[1], maxima[2]});
  // With M at 100, an end bin of 9000 becomes 100. If the middle bins are all 0, the first end bin
  // with a count sets M and the later ones are cut to it: bin 0 with 40, 10, 0 makes M 40, and a
  // 70 in bin 1 then becomes 40. The order of the list therefore matters.
  for (int bin : {0, 1, 2, 254, 255}) {
    if (M > 0)
      for (int c = 0; c < 3; ++c) channels[c][bin] = std::min(channels[c][bin], M);
    if (M == 0) M = std::max({channels[0][bin], channels[1][bin], channels[2][bin]});
  }
  // The channel maxima may still be 0 here although M is not, when only end bins hold counts.
  return m_pGDIDrawHelper->DrawHistogramGraphRGB(h->HistogramR, h->HistogramG, h->HistogramB, maxima[0], maxima[1],
                                                 maxima[2], 256, M, bSeparateMaxima);
}

int PyDrawBridge::SetHistigramColorComponent(int nFlags) {
  DRAW_ONE_CALL_OR(E_FAIL);
  if (!m_pGDIDrawHelper) return E_FAIL;
  // Code 1 makes the plug-in read a 32-bit integer through the pointer, so the argument must stay
  // an int. SetRedEyeColorComponent sends the same code, so both set the same component flags and
  // the later call wins.
  return m_pGDIDrawHelper->BackDoor(1, &nFlags);
}

int PyDrawBridge::SetRedEyeColorComponent(int nFlags) {
  DRAW_ONE_CALL_OR(E_FAIL);
  if (!m_pGDIDrawHelper) return E_FAIL;
  return m_pGDIDrawHelper->BackDoor(1, &nFlags);
}

int PyDrawBridge::DrawEllipse(int nX, int nY, int nWidth, int nHeight, int nColorFlags, int nLineWidth) {
  DRAW_ONE_CALL_OR(E_FAIL);
  if (!m_pGDIDrawHelper) return E_FAIL;
  return m_pGDIDrawHelper->DrawEllipse(nX, nY, nWidth, nHeight, nColorFlags, nLineWidth);
}

int PyDrawBridge::DrawRedEyeCursor(int nX, int nY, int nWidth, int nHeight) {
  DRAW_ONE_CALL_OR(E_FAIL);
  if (!m_pGDIDrawHelper) return E_FAIL;
  return m_pGDIDrawHelper->DrawRedEyeCursor(nX, nY, nWidth, nHeight);
}

int PyDrawBridge::DrawBrushCursor(int nX1, int nY1, int nSize1, int nColorFlags1, int nX2, int nY2, int nSize2,
                                  int nColorFlags2, WCHAR* wszIconPath, int nShape) {
  DRAW_ONE_CALL_OR(E_FAIL);
  if (!m_pGDIDrawHelper) return E_FAIL;
  return m_pGDIDrawHelper->DrawBrushCursor(nX1, nY1, nSize1, nColorFlags1, nX2, nY2, nSize2, nColorFlags2,
                                           wszIconPath, nShape);
}

int PyDrawBridge::DrawSpotRemovalCursor(int nX, int nY, int nRadius, int nTickLength) {
  DRAW_ONE_CALL_OR(E_FAIL);
  if (!m_pGDIDrawHelper) return E_FAIL;
  return m_pGDIDrawHelper->DrawSpotRemovalCursor(nX, nY, nRadius, nTickLength);
}

int PyDrawBridge::DrawSpotRemovalEllipse(float fX, float fY, float fWidth, float fHeight, PyObject* color,
                                         int nLineWidth, bool bDrawEllipse, bool bDrawCross) {
  DRAW_ONE_CALL_OR(E_FAIL);
  if (!m_pGDIDrawHelper) return E_FAIL;
  unsigned int packed = 0;
  // The colour is required here: None ends the call with E_POINTER before the plug-in is reached.
  // DrawArrow does the same.
  const HRESULT hr = ColourPacked(color, packed);
  if (hr != S_OK) return hr;
  return m_pGDIDrawHelper->DrawSpotRemovalEllipse(fX, fY, fWidth, fHeight, packed, nLineWidth, bDrawEllipse,
                                                  bDrawCross);
}

int PyDrawBridge::DrawArrow(int nX, int nY, int nSize, PyObject* color) {
  DRAW_ONE_CALL_OR(E_FAIL);
  if (!m_pGDIDrawHelper) return E_FAIL;
  unsigned int packed = 0;
  const HRESULT hr = ColourPacked(color, packed);
  if (hr != S_OK) return hr;
  return m_pGDIDrawHelper->DrawArrow(nX, nY, nSize, packed);
}

// Turns three dicts of level to value, keyed 0 to 255, into point lists scaled to nWidth ×
// nHeight, with y growing downwards. The lists are members reused from call to call, so a level
// that is missing or not an int keeps the y it had before, or 0 in new arrays; its x is still
// updated.
int PyDrawBridge::DrawToneCurve(PyObject* curve, PyObject* upper, PyObject* lower, bool bFillBetween, int nWidth,
                                int nHeight) {
  VX_CALL_TRACE();
  DRAW_ONE_CALL_OR(E_FAIL);
  if (!m_pGDIDrawHelper) return E_FAIL;
  auto isDict = [](PyObject* o) { return o && o != Py_None && PyDict_Check(o); };
  if (!isDict(curve) || !isDict(upper) || !isDict(lower)) return E_INVALIDARG;
  // Allocated on first use and zeroed by the trailing (). m_bArrays is set only when all three
  // exist, so true means that none is null.
  if (!m_bArrays) {
    m_pCurve = new (std::nothrow) int[2 * kCurvePoints]();
    m_pUpper = new (std::nothrow) int[2 * kCurvePoints]();
    m_pLower = new (std::nothrow) int[2 * kCurvePoints]();
    if (!m_pCurve || !m_pUpper || !m_pLower) {
      // Only the arrays go: the plug-in stays in use.
      FreeCurveArrays();
      return E_POINTER;
    }
    m_bArrays = true;
  }
  int* arrays[3] = {m_pCurve, m_pUpper, m_pLower};
  PyObject* dicts[3] = {curve, upper, lower};
  for (int i = 0; i < kCurvePoints; ++i) {
    // Dividing by 255, not 256, puts the last point exactly on nWidth: for a width of 510, level
    // 100 lands on 200 and level 255 on 510. The 64-bit product can't overflow.
    const int x = static_cast<int>((int64_t(i) * nWidth) / 255);
    PyObject* key = PyLong_FromLong(i);
    if (!key) {
      PyErr_Clear();
      return E_OUTOFMEMORY;
    }
    for (int a = 0; a < 3; ++a) {
      arrays[a][2 * i] = x;
      // The value is a borrowed reference and is not released; `key` is ours and serves all three
      // dicts. The `continue`s below only move on to the next dict, so the Py_DECREF after the
      // loop still runs.
      PyObject* value = PyDict_GetItemWithError(dicts[a], key);
      if (!value || !PyLong_Check(value)) {
        PyErr_Clear();
        continue;
      }
      const long v = PyLong_AsLong(value);
      // -1 is both a valid value and the error answer of PyLong_AsLong, so only the pending error
      // tells them apart.
      if (PyErr_Occurred()) {
        PyErr_Clear();
        continue;
      }
      // For a height of 200, value 255 gives y 0, 51 gives 160 and 0 gives 200. That last one is a
      // row below the surface, so the main curve (a == 0) is held to 199; the upper and lower
      // lists are not.
      int64_t y = nHeight - (int64_t(v) * nHeight) / 255;
      if (a == 0) y = std::min<int64_t>(y, int64_t(nHeight) - 1);
      // Held to the 32-bit range before the cast, which would otherwise change an out-of-range
      // value.
      arrays[a][2 * i + 1] = static_cast<int>(std::max<int64_t>(std::min<int64_t>(y, INT32_MAX), INT32_MIN));
    }
    Py_DECREF(key);
  }
  return m_pGDIDrawHelper->DrawToneCurve(m_pCurve, m_pUpper, m_pLower, bFillBetween);
}

int PyDrawBridge::SaveGraphToImage(WCHAR* wszPath, WCHAR* wszType) {
  DRAW_ONE_CALL_OR(E_FAIL);
  if (!m_pGDIDrawHelper) return E_FAIL;
  if (!wszPath || !wszType) return E_FAIL;
  return m_pGDIDrawHelper->SaveGraphToImage(wszPath, nullptr);
}

int PyDrawBridge::SaveContextToImage(vximageio::ContextRef* pContext, WCHAR* wszPath, WCHAR* wszType) {
  DRAW_ONE_CALL_OR(E_FAIL);
  if (!m_pGDIDrawHelper) return E_FAIL;
  if (!pContext) return E_FAIL;
  return m_pGDIDrawHelper->SaveCGContextToImage(pContext, wszPath, wszType);
}

int PyDrawBridge::SetToneCurveColor(PyObject* color) {
  DRAW_ONE_CALL_OR(E_FAIL);
  if (!m_pGDIDrawHelper) return E_FAIL;
  unsigned char bytes[4];
  // None is a valid argument here: it reaches the plug-in as a null pointer instead of failing as
  // in DrawArrow.
  if (!color || color == Py_None) return m_pGDIDrawHelper->SetToneCurveColor(nullptr);
  const HRESULT hr = ColourBytes(color, bytes);
  if (hr != S_OK) return hr;
  return m_pGDIDrawHelper->SetToneCurveColor(bytes);
}

int PyDrawBridge::SetHistogramColor(PyObject* foreground, PyObject* background) {
  DRAW_ONE_CALL_OR(E_FAIL);
  if (!m_pGDIDrawHelper) return E_FAIL;
  unsigned char fg[4], bg[4];
  // Both colours are checked before the plug-in is called, so a bad background can't leave a new
  // foreground already set. A colour left as None is passed as null; a malformed one gives
  // E_INVALIDARG.
  const bool hasFg = foreground && foreground != Py_None, hasBg = background && background != Py_None;
  if (hasFg && ColourBytes(foreground, fg) != S_OK) return E_INVALIDARG;
  if (hasBg && ColourBytes(background, bg) != S_OK) return E_INVALIDARG;
  return m_pGDIDrawHelper->SetHistogramColor(hasFg ? fg : nullptr, hasBg ? bg : nullptr);
}

// Checks the arguments, packs them into one request and has the plug-in draw the selection border.
// Once past the busy check the answer is None whether it drew or not; rejected arguments show only
// in the log, and the plug-in's own result is not kept.
PyObject* PyDrawBridge::UpdateSelectionMask(CQELImageBuffer* pBuffer, double dScale, PyObject* viewerROI,
                                            PyObject* maskROI, int nReserved1, int nReserved2, int nImageWidth,
                                            int nImageHeight, bool bReserved) {
  DRAW_ONE_CALL_OR(nullptr);
  dprintf("Begin ======================== UpdateSelectionMask : %x ",
          static_cast<unsigned>(reinterpret_cast<uintptr_t>(pBuffer)));
  if (!m_pGDIDrawHelper || !pBuffer) Py_RETURN_NONE;
  if (nImageWidth <= 0 || nImageHeight <= 0) {
    dprintf("[ERROR]Image size is : (%d, %d)", nImageWidth, nImageHeight);
    Py_RETURN_NONE;
  }
  IImageBuffer* image = pBuffer;  // the buffer's interface: nothing of its library is needed
  const uint bpp = image->GetBytesPerPixel();
  // The request describes the mask as one byte per pixel with nImageWidth bytes per row; a wider
  // pixel would make the plug-in step through the rows wrongly.
  if (bpp != 1) {
    dprintf("[ERROR]GetBytesPerPixel : %d", static_cast<int>(bpp));
    Py_RETURN_NONE;
  }
  tagMaskPara para = {};
  if (!RegionTuple(viewerROI, para.stViewerROI) || !RegionTuple(maskROI, para.stMaskROI)) {
    dprintf("[ERROR]ROI tuple is not (int, int, int, int, float)");
    Py_RETURN_NONE;
  }
  if (para.stMaskROI.nWidth == 0 || para.stMaskROI.nHeight == 0) {
    dprintf("[ERROR]stMaskROI size =0");
    Py_RETURN_NONE;
  }
  para.pQELImageBuffer = pBuffer;
  para.dScale = dScale;
  para.nReserved1 = nReserved1;
  para.nReserved2 = nReserved2;
  para.nImageWidth = nImageWidth;
  para.nImageHeight = nImageHeight;
  para.bReserved = bReserved;
  // No worker callback is asked for after drawing. The run list is passed as null with a count of
  // 0, so the mask buffer is the only selection data sent.
  para.bNotify = false;
  unsigned int count = 0;
  {
    // The plug-in waits for the mask buffer's own lock, which another
    // script thread may hold between its calls: that thread can only run
    // to its unlock while this one waits without the interpreter lock.
    PyAutoUnlock unlock;
    m_pGDIDrawHelper->UpdateSelectionMask(nullptr, &count, &para);
  }
  dprintf("End ======================== UpdateSelectionMask : %x ",
          static_cast<unsigned>(reinterpret_cast<uintptr_t>(pBuffer)));
  Py_RETURN_NONE;
}

// Copies a list of (x, y, control) tuples into plain arrays, then draws with the interpreter lock
// given up; from then on the script may change its list without affecting the drawing.
int PyDrawBridge::UpdateIrregularLine(PyObject* pLstLineMask, bool bConnectOnly, double dZoom,
                                      double dControlPointSize) {
  VX_CALL_TRACE();
  DRAW_ONE_CALL_OR(E_FAIL);
  if (!pLstLineMask || pLstLineMask == Py_None) {
    VxPrintNullPointerNoNewline("pLstLineMask");
    return E_POINTER;
  }
  if (!m_pGDIDrawHelper || !PyList_Check(pLstLineMask) || PyList_GET_SIZE(pLstLineMask) == 0) return E_FAIL;
  const Py_ssize_t n = PyList_GET_SIZE(pLstLineMask);
  // The count is passed on as an int and two ints are stored per point, so twice the count must
  // fit as well.
  if (n > INT32_MAX / 2) return E_FAIL;
  std::unique_ptr<int[]> points(new (std::nothrow) int[static_cast<size_t>(2 * n)]);
  std::unique_ptr<bool[]> flags(new (std::nothrow) bool[static_cast<size_t>(n)]);
  if (!points || !flags) return E_FAIL;
  for (Py_ssize_t i = 0; i < n; ++i) {
    int x = 0, y = 0;
    unsigned char control = 0;
    PyObject* item = PyList_GET_ITEM(pLstLineMask, i);
    // "iib" wants exactly two ints and one value from 0 to 255; True and False pass as 1 and 0.
    // One bad tuple rejects the whole list before anything is drawn, and the error is cleared
    // because the answer is a result code.
    if (!PyTuple_Check(item) || !PyArg_ParseTuple(item, "iib", &x, &y, &control)) {
      PyErr_Clear();
      return E_INVALIDARG;
    }
    points[2 * i] = x;
    points[2 * i + 1] = y;
    flags[i] = control != 0;
  }
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    // Connecting only needs the points: the control flags, zoom and point size are then ignored.
    hr = bConnectOnly ? m_pGDIDrawHelper->ConnectPointsWithLine(points.get(), static_cast<int>(n))
                      : m_pGDIDrawHelper->UpdateIrregularLine(points.get(), flags.get(), static_cast<int>(n), dZoom,
                                                              dControlPointSize);
  }
  return hr;
}

int PyDrawBridge::SetIrregularLineStyle(bool bDashed, PyObject* color, bool bInvertMask) {
  DRAW_ONE_CALL_OR(E_FAIL);
  if (!m_pGDIDrawHelper) return E_FAIL;
  if (!color || color == Py_None) return m_pGDIDrawHelper->SetIrregularLineStyle(bDashed, nullptr, bInvertMask);
  unsigned char bytes[4];
  const HRESULT hr = ColourBytes(color, bytes);
  if (hr != S_OK) return hr;
  return m_pGDIDrawHelper->SetIrregularLineStyle(bDashed, bytes, bInvertMask);
}

int PyDrawBridge::AddIrregularLineBGImgShift() {
  DRAW_ONE_CALL_OR(E_FAIL);
  return m_pGDIDrawHelper ? m_pGDIDrawHelper->AddIrregularLineBGImgShift() : E_FAIL;
}

// Tells whether a point lies on or inside the outline drawn in a 4-bytes-per-pixel buffer, looking
// at a single row. It takes no call lock because it reads only its arguments, never the plug-in or
// the work arrays.
bool PyDrawBridge::MaskHitTest(PyObject* buffer, int nWidth, int nHeight, int nX, short nY) {
  // Only a byte string is read: a bare wrapped pointer carries no length,
  // and the row scanned must be known to lie inside the buffer.
  if (!buffer || !PyBytes_Check(buffer)) return false;
  const int x = nX, y = nY, w = nWidth, h = nHeight;
  // x equal to the width and y equal to the height are let through: the row read is the one above
  // y, and `outline` answers false for a column outside the row.
  if (x < 0 || x > w || y < 0 || y > h || w <= 0 || h <= 0) return false;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(buffer));
  const int64_t size = PyBytes_GET_SIZE(buffer);
  // Row y − 1 (row 0 for y 0), which must lie wholly in the buffer.
  const int64_t start = y > 0 ? (int64_t(y) - 1) * w * 4 : 0;
  // With a width of 4 and y 3, the row starts at byte 32 and ends at 48, so a shorter buffer
  // answers false.
  if (start + int64_t(w) * 4 > size) return false;
  const uint8_t* row = data + start;
  // Only the first byte of each pixel is tested. The column check also lets the loop below ask for
  // i + 1 at the last column, which ends a run there.
  auto outline = [&](int i) { return i >= 0 && i < w && row[int64_t(i) * 4] != 0; };
  if (outline(x)) return true;
  // Even-odd along the row: the parity flips at the last pixel of each run.
  bool parity = false;
  // With outline pixels at columns 2, 3 and 8, x 5 has passed one run and is inside; x 10 has
  // passed two and is outside. Counting runs, not pixels, keeps a thick line from flipping twice.
  for (int i = 0; i < w && i < x; ++i)
    if (outline(i) && !outline(i + 1)) parity = !parity;
  return parity;
}

int PyDrawBridge::CleanDrawGraph() {
  DRAW_ONE_CALL_OR(E_FAIL);
  return m_pGDIDrawHelper ? m_pGDIDrawHelper->CleanDrawGraph() : E_FAIL;
}

namespace {

// Has the same four fields as a successful answer, so a script can unpack either one.
PyObject* NoImage() { return Py_BuildValue("(Oiis)", Py_None, 0, 0, ""); }

// The answer's bytes: `rows` rows of `rowBytes`, each beginning with
// `drawnBytes` bytes of `pixels` (rows packed) and zero after them.
struct Loaded {
  bool ok = false;
  std::vector<uint8_t> pixels;
  // drawnBytes must not exceed rowBytes: CopyTo subtracts them as unsigned values.
  size_t rows = 0, drawnBytes = 0, rowBytes = 0;
  int width = 0, height = 0;

  size_t Size() const { return rows * rowBytes; }
  void CopyTo(uint8_t* out) const {
    if (drawnBytes == rowBytes) {
      std::memcpy(out, pixels.data(), Size());
      return;
    }
    for (size_t y = 0; y < rows; ++y) {
      std::memcpy(out + y * rowBytes, pixels.data() + y * drawnBytes, drawnBytes);
      // The target is a bytes object created without contents, so the tail of each row must be
      // written too or it would carry stray memory to the script.
      std::memset(out + y * rowBytes + drawnBytes, 0, rowBytes - drawnBytes);
    }
  }
};

// The box fit of the module: the width first, then the height, in single
// precision, never below one pixel.
void FittedSize(int width, int height, int nMaxWidth, int nMaxHeight, int* fittedWidth, int* fittedHeight) {
  int W = width, H = height;
  // Only shrinks, never enlarges. 4000 × 3000 into 1000 × 600 becomes 1000 × 750 here, then 800 ×
  // 600 in the height step, which works on the already reduced size. H must be computed before W
  // is overwritten.
  if (W > nMaxWidth) {
    H = std::max(1, static_cast<int>(static_cast<float>(nMaxWidth) * static_cast<float>(H) / static_cast<float>(W)));
    W = nMaxWidth;
  }
  if (H > nMaxHeight) {
    W = std::max(1, static_cast<int>(static_cast<float>(nMaxHeight) * static_cast<float>(W) / static_cast<float>(H)));
    H = nMaxHeight;
  }
  *fittedWidth = W;
  *fittedHeight = H;
}

// The decode, scale and encode, without the interpreter.
Loaded LoadScaled(const std::vector<uint8_t>& bytes, int nMaxWidth, int nMaxHeight, bool bAsJPEG) {
  // `ok` stays false until the result is complete, so each early return below counts as a failed
  // load, even when `pixels` is already filled.
  Loaded out;
  // A JPEG to be drawn smaller comes decoded at the smallest of libjpeg's
  // scales still covering the drawn size, already B G R A premultiplied.
  vximageio::PixelLayout src;
  const vximageio::ImageRef image = vximageio::DecodeImageBytesForDrawing(
      bytes, [&](int32_t w, int32_t h, int32_t* dw, int32_t* dh) { FittedSize(w, h, nMaxWidth, nMaxHeight, dw, dh); },
      &src);
  if (!image) return out;
  int W, H;
  // Fitted from `src`, not from image->layout, which may already describe a JPEG decoded at a
  // reduced size.
  FittedSize(src.width, src.height, nMaxWidth, nMaxHeight, &W, &H);
  const uint32_t bgra = vximageio::kAlphaPremultipliedFirst | vximageio::kByteOrder32Little;
  const bool scaled = W != src.width || H != src.height;
  out.width = W;
  out.height = H;
  // Nothing to scale or encode: the decoded pixels go out as they are, in their own layout and row
  // length, without conversion to B G R A.
  if (!scaled && !bAsJPEG) {
    out.pixels = image->pixels;
    out.rows = static_cast<size_t>(src.height);
    out.drawnBytes = out.rowBytes = static_cast<size_t>(src.bytesPerRow);
    out.ok = true;
    return out;
  }
  // The picture as W × H B G R A premultiplied rows, packed.
  if (W <= 0 || H <= 0) return out;
  if (scaled) {
    // Rows of the source's row length, as the answer keeps them.
    vximageio::PixelLayout answer = src;
    answer.width = W;
    answer.height = H;
    answer.bitmapInfo = bgra;
    // Scaling handles 8-bit components only; a deeper image that has to shrink ends as a failed
    // load, though it passes above when it already fits.
    if (src.bitsPerComponent != 8 || !vximageio::IsSupportedLayout(answer)) return out;
    // Anything but the reduced JPEG is converted first, at its own size.
    vximageio::ContextRef full;
    if (image->layout.bitmapInfo != bgra) {
      full = vximageio::CreateBitmapContext(image->layout.width, image->layout.height, 8, image->layout.width * 4, bgra);
      if (!full) return out;
      vximageio::DrawImage(*full, *image);
    }
    const vximageio::PixelLayout& fl = full ? full->layout : image->layout;
    const uint8_t* fromPixels = full ? full->pixels.data() : image->pixels.data();
    out.pixels.assign(static_cast<size_t>(W) * 4 * static_cast<size_t>(H), 0);
    // The context draws straight into out.pixels, so the vector must not be resized while the
    // context exists. It is reset below before the pixels are used.
    auto context = vxdraw::BitmapContext::Wrap(out.pixels.data(), W, H, W * 4);
    if (!context) return out;
    context->SetInterpolation(true);
    context->DrawImage(fromPixels, fl.width, fl.height, fl.bytesPerRow, vxdraw::PixelForm::kPremultipliedBGRA, 0, 0, W,
                       H);
    context.reset();
  } else {
    // Reached only for a JPEG at unchanged size: the encoder below needs B G R A rows, whatever
    // layout was decoded.
    vximageio::ContextRef pixels = vximageio::CreateBitmapContext(W, H, 8, W * 4, bgra);
    if (!pixels) return out;
    vximageio::DrawImage(*pixels, *image);
    out.pixels = std::move(pixels->pixels);
  }
  out.rows = static_cast<size_t>(H);
  out.drawnBytes = static_cast<size_t>(W) * 4;
  // Rows keep the source's length even after scaling. A source row of 16000 bytes scaled to 1000
  // pixels has 4000 drawn bytes and 12000 zero bytes, so a reader must step by data size / height,
  // not by width × 4.
  out.rowBytes = static_cast<size_t>(src.bytesPerRow);
  if (!bAsJPEG) {
    out.ok = true;
    return out;
  }
  // JPEG at full quality from B G R pixels.
  vxcodec::Frame frame;
  // The frame only points into out.pixels, so those pixels may be replaced by the JPEG only after
  // EncodeJpeg has returned.
  frame.data = out.pixels.data();
  frame.stride = W * 4;
  frame.width = W;
  frame.height = H;
  vxcodec::EncodeSettings settings;
  if (!vxcodec::LayoutForBytesPerPixel(4, &frame.layout) || !vxcodec::LayoutForBytesPerPixel(3, &settings.layout))
    return out;
  settings.quality = 100;
  vxcodec::OutBuffer jpeg;
  if (vxcodec::EncodeJpeg(frame, settings, &jpeg) != 0) return out;
  out.pixels.assign(jpeg.data(), jpeg.data() + jpeg.size());
  // A JPEG has no rows; counting it as one makes Size() its byte length and lets CopyTo copy it in
  // one piece.
  out.rows = 1;
  out.drawnBytes = out.rowBytes = out.pixels.size();
  out.ok = true;
  return out;
}

}  // namespace

PyObject* LoadImageFromFile(WCHAR* wszPath, int nMaxWidth, int nMaxHeight, bool bAsJPEG) {
  if (!wszPath) return NoImage();
  MacUtil::Utf8 path(wszPath);
  if (!path.m_pszPath) return NoImage();
  // Declared outside the block so that the result outlives the unlocked part; Python objects are
  // made only after the interpreter lock is back.
  Loaded loaded;
  {
    // The interpreter lock is given up before load_crit is taken and taken
    // back only after it is released, so no thread holds one while it
    // waits for the other. The file is read before load_crit: a slow file
    // (a network volume's) delays its own load only.
    PyAutoUnlock unlock;
    std::vector<uint8_t> bytes;
    if (vximageio::ReadImageFile(path.m_pszPath, &bytes)) {
      load_crit.Lock();
      loaded = LoadScaled(bytes, nMaxWidth, nMaxHeight, bAsJPEG);
      load_crit.Unlock();
    }
  }
  if (!loaded.ok) return NoImage();
  // Created at its final size and filled in place, which spares a second buffer as large as the
  // picture. On failure null is returned with Python's memory error set, unlike the (None, 0, 0,
  // "") of an unreadable file.
  PyObject* data = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(loaded.Size()));
  if (!data) return nullptr;
  {
    // No script sees the new object yet.
    PyAutoUnlock unlock;
    loaded.CopyTo(reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(data)));
  }
  // "N" hands our reference to `data` over to the tuple; with "O" the bytes would need a Py_DECREF
  // here or never be freed.
  return Py_BuildValue("(Niis)", data, loaded.width, loaded.height, "ARGB");
}
