// The interface of the drawing plug-in VxGDIDrawHelper, reached through its
// exports CreateInstance, QueryInterface ("IGDIDrawHelper") and
// DeleteInstance, and the records its selection calls take. The object owns
// one drawing surface (B G R A premultiplied, rows width × 4 bytes, row 0
// the top row) and lives from CreateInstance to DeleteInstance; AddRef and
// Release do nothing. The slots are in this order.
//
// 4-byte colours are four bytes alpha, red, green, blue; packed colours are
// 0xAARRGGBB.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ImageRecords.h"
#include "platform/VxResult.h"

class CQELImageBuffer;

namespace VxGDI_STRUCT {

// One horizontal run of mask pixels.
struct tagSelectionLine {
  int16_t nX;       // first column
  int16_t nY;       // row
  int16_t nLength;  // pixel count
};

// A rectangle of image pixels; right = nLeft + nWidth, bottom = nTop + nHeight.
struct tagROI {
  int32_t nLeft;
  int32_t nTop;
  int32_t nWidth;
  int32_t nHeight;
  float fAngle;  // not read by the drawing plug-in
};

}  // namespace VxGDI_STRUCT

// A selection-mask border request.
struct tagMaskPara {
  CQELImageBuffer* pQELImageBuffer;  // the whole-image mask, one byte per pixel
  double dScale;                     // carried, not read
  VxGDI_STRUCT::tagROI stViewerROI;  // the image part the viewer shows
  VxGDI_STRUCT::tagROI stMaskROI;    // the image part that holds the selection
  int nReserved1;
  int nReserved2;
  int nImageWidth;   // bytes per mask row
  int nImageHeight;  // carried, not read
  bool bReserved;
  bool bNotify;  // call the worker callback after drawing
};

static_assert(sizeof(VxGDI_STRUCT::tagSelectionLine) == 6, "three 16-bit fields");
static_assert(offsetof(VxGDI_STRUCT::tagSelectionLine, nY) == 2 &&
                  offsetof(VxGDI_STRUCT::tagSelectionLine, nLength) == 4,
              "run field order");
static_assert(sizeof(VxGDI_STRUCT::tagROI) == 20, "four ints and a float");
#if defined(__LP64__)
static_assert(offsetof(tagMaskPara, dScale) == 8 && offsetof(tagMaskPara, stViewerROI) == 16 &&
                  offsetof(tagMaskPara, stMaskROI) == 36 && offsetof(tagMaskPara, nReserved1) == 56 &&
                  offsetof(tagMaskPara, nReserved2) == 60 && offsetof(tagMaskPara, nImageWidth) == 64 &&
                  offsetof(tagMaskPara, nImageHeight) == 68 && offsetof(tagMaskPara, bReserved) == 72 &&
                  offsetof(tagMaskPara, bNotify) == 73 && sizeof(tagMaskPara) == 80,
              "mask request layout");
#endif

// What a worker callback is told it is called for: the selection-mask
// border was drawn (0); 1 is the kind an object starts with.
enum CALL_BACK_FUNCTION_TYPE {
  CALL_BACK_MASK_DRAWN = 0,
  CALL_BACK_DEFAULT = 1,
};

class IGDIDrawHelper {
 public:
  virtual HRESULT AddRef() = 0;
  virtual HRESULT Release() = 0;
  // A new surface of width × height pixels, all transparent, and with
  // `bWithBoundary` the boundary image of (width + 12) × height pixels.
  virtual HRESULT InitBuffer(int nWidth, int nHeight, bool bWithBoundary, bool bReserved) = 0;
  // The surface pixels and their byte count (the object keeps them).
  virtual HRESULT GetBuffer(char*& pData, int& nSize) = 0;
  virtual HRESULT GetBoundaryBuffer(char*& pData, int& nSize) = 0;
  virtual HRESULT ReleaseBuffer() = 0;
  virtual HRESULT DrawHistogramGraphRGB(int* pRed, int* pGreen, int* pBlue, int nMaxRed, int nMaxGreen, int nMaxBlue,
                                        int nBinCount, int nMaxAll, bool bSeparateMaxima) = 0;
  virtual HRESULT DrawEllipse(int nX, int nY, int nWidth, int nHeight, int nColorFlags, int nLineWidth) = 0;
  virtual HRESULT DrawRedEyeCursor(int nX, int nY, int nWidth, int nHeight) = 0;
  virtual HRESULT DrawBrushCursor(int nX1, int nY1, int nSize1, int nColorFlags1, int nX2, int nY2, int nSize2,
                                  int nColorFlags2, const wchar_t* wszIconPath, int nShape) = 0;
  virtual HRESULT DrawSpotRemovalCursor(int nX, int nY, int nRadius, int nTickLength) = 0;
  virtual HRESULT DrawSpotRemovalEllipse(float fX, float fY, float fWidth, float fHeight, unsigned int uColor,
                                         int nLineWidth, bool bDrawEllipse, bool bDrawCross) = 0;
  virtual HRESULT DrawArrow(int nX, int nY, int nSize, unsigned int uColor) = 0;
  // Three lists of 256 points, each point two ints (x, y).
  virtual HRESULT DrawToneCurve(int* pCurve, int* pUpper, int* pLower, bool bFillBetween) = 0;
  virtual HRESULT SetToneCurveColor(unsigned char* pColor) = 0;
  virtual HRESULT SetHistogramColor(unsigned char* pForeground, unsigned char* pBackground) = 0;
  virtual HRESULT CleanDrawGraph() = 0;
  virtual HRESULT UpdateIrregularLine(int* pPoints, bool* pControlFlags, int nPointCount, double dZoom,
                                      double dControlPointSize) = 0;
  virtual HRESULT ConnectPointsWithLine(int* pPoints, int nPointCount) = 0;
  virtual HRESULT UpdateSelectionMask(VxGDI_STRUCT::tagSelectionLine* pRuns, unsigned int* pRunCount,
                                      tagMaskPara* pParameters) = 0;
  virtual HRESULT SetIrregularLineStyle(bool bDashed, unsigned char* pColor, bool bInvertMask) = 0;
  virtual HRESULT AddIrregularLineBGImgShift() = 0;
  virtual HRESULT SaveGraphToImage(const wchar_t* wszPath, const wchar_t* wszType) = 0;
  virtual HRESULT SaveCGContextToImage(vximageio::ContextRef* pContext, const wchar_t* wszPath,
                                       const wchar_t* wszType) = 0;
  // Code 1: the 32-bit integer at `pValue` becomes the component flags.
  virtual HRESULT BackDoor(long nCode, void* pValue) = 0;

 protected:
  ~IGDIDrawHelper() = default;
};
