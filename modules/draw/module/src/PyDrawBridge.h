// The drawing module's one object: the plug-in VxGDIDrawHelper, loaded when
// the object is made, with the scripts' values turned into its plain
// arguments. Colours arrive as (alpha, red, green, blue) tuples; wide texts
// as WCHAR strings (null for None).
//
// One call runs on an object at a time: the drawings that give the
// interpreter lock up (the histogram by structure, the point outline and
// the selection-mask border) may meet another script thread's call, which
// is then refused with the call's failure answer (E_FAIL, or None) and
// touches nothing. The object's end waits for the call running on it.
#pragma once

#include <Python.h>

#include <mutex>

#include "platform/ImageRecords.h"
#include "support/PluginLoader.h"

typedef wchar_t WCHAR;
class IGDIDrawHelper;
class CQELImageBuffer;
class CHistogramDist;

class PyDrawBridge {
 public:
  PyDrawBridge();
  ~PyDrawBridge();
  PyDrawBridge(const PyDrawBridge&) = delete;
  PyDrawBridge& operator=(const PyDrawBridge&) = delete;

  int Uninitialize();
  int InitBuffer(int nWidth, int nHeight, bool bWithBoundary, bool bReserved = false);
  int ReleaseBuffer();
  PyObject* GetBuffer();
  PyObject* GetBoundaryBuffer();
  int DrawHistogramGraphRGB(int* pRed, int* pGreen, int* pBlue, int nBinCount, int nMaxAll);
  int DrawHistogramGraphByStructure(CHistogramDist* ptrHistgramDist, bool bSeparateMaxima = false);
  int SetHistigramColorComponent(int nFlags);
  int SetRedEyeColorComponent(int nFlags);
  int DrawEllipse(int nX, int nY, int nWidth, int nHeight, int nColorFlags, int nLineWidth);
  int DrawRedEyeCursor(int nX, int nY, int nWidth, int nHeight);
  int DrawBrushCursor(int nX1, int nY1, int nSize1, int nColorFlags1, int nX2, int nY2, int nSize2, int nColorFlags2,
                      WCHAR* wszIconPath, int nShape = 1);
  int DrawSpotRemovalCursor(int nX, int nY, int nRadius, int nTickLength);
  int DrawSpotRemovalEllipse(float fX, float fY, float fWidth, float fHeight, PyObject* color, int nLineWidth,
                             bool bDrawEllipse, bool bDrawCross);
  int DrawArrow(int nX, int nY, int nSize, PyObject* color);
  int DrawToneCurve(PyObject* curve, PyObject* upper, PyObject* lower, bool bFillBetween, int nWidth, int nHeight);
  int SaveGraphToImage(WCHAR* wszPath, WCHAR* wszType);
  int SaveContextToImage(vximageio::ContextRef* pContext, WCHAR* wszPath, WCHAR* wszType);
  int SetToneCurveColor(PyObject* color);
  int SetHistogramColor(PyObject* foreground, PyObject* background);
  PyObject* UpdateSelectionMask(CQELImageBuffer* pBuffer, double dScale, PyObject* viewerROI, PyObject* maskROI,
                                int nReserved1, int nReserved2, int nImageWidth, int nImageHeight,
                                bool bReserved = false);
  int UpdateIrregularLine(PyObject* pLstLineMask, bool bConnectOnly, double dZoom, double dControlPointSize = 1.0);
  int SetIrregularLineStyle(bool bDashed, PyObject* color, bool bInvertMask);
  int AddIrregularLineBGImgShift();
  bool MaskHitTest(PyObject* buffer, int nWidth, int nHeight, int nX, short nY);
  int CleanDrawGraph();

 private:
  // Held by every call that reaches the plug-in's object or the work
  // arrays, for its whole run (support/OneCall.h); the destructor waits for
  // it with the interpreter lock given up.
  std::recursive_mutex m_csCall;
  MacUtil::Soloader m_loader;
  IGDIDrawHelper* m_pGDIDrawHelper = nullptr;
  int* m_pCurve = nullptr;
  int* m_pUpper = nullptr;
  int* m_pLower = nullptr;
  bool m_bArrays = false;

  void FreeCurveArrays();
};

// (data, width, height, format): the image's pixels or a JPEG of it, scaled
// to fit maxWidth × maxHeight; (None, 0, 0, "") when the file cannot be read.
PyObject* LoadImageFromFile(WCHAR* wszPath, int nMaxWidth, int nMaxHeight, bool bAsJPEG);
