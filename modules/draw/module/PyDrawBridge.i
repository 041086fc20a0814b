/* _PyDrawBridge: the editor's overlays for scripts. One object,
 * PyDrawBridge, whose methods are flat functions "PyDrawBridge_" + name
 * taking the object first; it loads the plug-in VxGDIDrawHelper when it is
 * made and hands its surface back as bytes. The module function
 * LoadImageFromFile decodes and scales an image file. */
%include "project.i"
%include "WideText.i"

%{
#include "PyDrawBridge.h"
#include "buffers/QELImageBuffer.h"
#include "definitions/HistogramHolder.h"
%}

/* Results the method built are returned as they are, None for none. */
%typemap(out) PyObject* "$result = $1 ? $1 : SWIG_Py_Void();";

%{
typedef wchar_t WCHAR;
%}
%vx_wide_text_arg(WCHAR*)

/* Records of other modules, reached through the shared registry. The
 * image buffer is counted: a call holds the buffer it is given by a
 * reference of its own (swig/ScriptCalls.i). */
class CQELImageBuffer;
%{
#include "buffers/QELImageBuffer.h"
%}
%vx_counted_class(CQELImageBuffer)
class CHistogramDist;
namespace vximageio {
class ContextRef;
}

/* Methods with defaulted arguments: one binding each that fills in the
 * defaults (the gate below refuses any other count). */
%feature("compactdefaultargs") PyDrawBridge::InitBuffer;
%feature("compactdefaultargs") PyDrawBridge::DrawHistogramGraphByStructure;
%feature("compactdefaultargs") PyDrawBridge::DrawBrushCursor;
%feature("compactdefaultargs") PyDrawBridge::UpdateSelectionMask;
%feature("compactdefaultargs") PyDrawBridge::UpdateIrregularLine;

class PyDrawBridge {
 public:
  PyDrawBridge();
  ~PyDrawBridge();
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
};

PyObject* LoadImageFromFile(WCHAR* wszPath, int nMaxWidth, int nMaxHeight, bool bAsJPEG);

/* A count that no form takes is refused naming the forms, longest first. */
%include "OverloadGate.i"
%{
static const VxOverloadRow g_VxDrawBridgeOverloads[] = {
  {"PyDrawBridge_InitBuffer", VxArgCountRange(4, 5),
   "    InitBuffer(int,int,bool,bool)\n"
   "    InitBuffer(int,int,bool)\n"},
  {"PyDrawBridge_DrawHistogramGraphByStructure", VxArgCountRange(2, 3),
   "    DrawHistogramGraphByStructure(CHistogramDist *,bool)\n"
   "    DrawHistogramGraphByStructure(CHistogramDist *)\n"},
  {"PyDrawBridge_DrawBrushCursor", VxArgCountRange(10, 11),
   "    DrawBrushCursor(int,int,int,int,int,int,int,int,WCHAR *,int)\n"
   "    DrawBrushCursor(int,int,int,int,int,int,int,int,WCHAR *)\n"},
  {"PyDrawBridge_UpdateSelectionMask", VxArgCountRange(9, 10),
   "    UpdateSelectionMask(CQELImageBuffer *,double,PyObject *,PyObject *,int,int,int,int,bool)\n"
   "    UpdateSelectionMask(CQELImageBuffer *,double,PyObject *,PyObject *,int,int,int,int)\n"},
  {"PyDrawBridge_UpdateIrregularLine", VxArgCountRange(4, 5),
   "    UpdateIrregularLine(PyObject *,bool,double,double)\n"
   "    UpdateIrregularLine(PyObject *,bool,double)\n"},
};
%}
%init %{
  if (!VxGateOverloads(m, d, g_VxDrawBridgeOverloads)) return NULL;
%}
