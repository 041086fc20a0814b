// The drawing plug-in's object: one drawing surface and the overlays drawn
// into it (histogram graph, tone curve, cursors and shapes, selection
// outlines).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Draw2D.h"
#include "draw/GDIDrawHelper.h"
#include "support/EntryGuard.h"
#include "support/KThread.h"

// A worker told that a drawing it asked for is done.
typedef int (*VxGDIWorkerFn)(void* pArgument, CALL_BACK_FUNCTION_TYPE eKind, void* pData);

class CGDIDrawHelper : public IGDIDrawHelper {
 public:
  CGDIDrawHelper();
  virtual ~CGDIDrawHelper();
  CGDIDrawHelper(const CGDIDrawHelper&) = delete;
  CGDIDrawHelper& operator=(const CGDIDrawHelper&) = delete;

  HRESULT AddRef() override;
  HRESULT Release() override;
  HRESULT InitBuffer(int nWidth, int nHeight, bool bWithBoundary, bool bReserved) override;
  HRESULT GetBuffer(char*& pData, int& nSize) override;
  HRESULT GetBoundaryBuffer(char*& pData, int& nSize) override;
  HRESULT ReleaseBuffer() override;
  HRESULT DrawHistogramGraphRGB(int* pRed, int* pGreen, int* pBlue, int nMaxRed, int nMaxGreen, int nMaxBlue,
                                int nBinCount, int nMaxAll, bool bSeparateMaxima) override;
  HRESULT DrawEllipse(int nX, int nY, int nWidth, int nHeight, int nColorFlags, int nLineWidth) override;
  HRESULT DrawRedEyeCursor(int nX, int nY, int nWidth, int nHeight) override;
  HRESULT DrawBrushCursor(int nX1, int nY1, int nSize1, int nColorFlags1, int nX2, int nY2, int nSize2,
                          int nColorFlags2, const wchar_t* wszIconPath, int nShape) override;
  HRESULT DrawSpotRemovalCursor(int nX, int nY, int nRadius, int nTickLength) override;
  HRESULT DrawSpotRemovalEllipse(float fX, float fY, float fWidth, float fHeight, unsigned int uColor, int nLineWidth,
                                 bool bDrawEllipse, bool bDrawCross) override;
  HRESULT DrawArrow(int nX, int nY, int nSize, unsigned int uColor) override;
  HRESULT DrawToneCurve(int* pCurve, int* pUpper, int* pLower, bool bFillBetween) override;
  HRESULT SetToneCurveColor(unsigned char* pColor) override;
  HRESULT SetHistogramColor(unsigned char* pForeground, unsigned char* pBackground) override;
  HRESULT CleanDrawGraph() override;
  HRESULT UpdateIrregularLine(int* pPoints, bool* pControlFlags, int nPointCount, double dZoom,
                              double dControlPointSize) override;
  HRESULT ConnectPointsWithLine(int* pPoints, int nPointCount) override;
  HRESULT UpdateSelectionMask(VxGDI_STRUCT::tagSelectionLine* pRuns, unsigned int* pRunCount,
                              tagMaskPara* pParameters) override;
  HRESULT SetIrregularLineStyle(bool bDashed, unsigned char* pColor, bool bInvertMask) override;
  HRESULT AddIrregularLineBGImgShift() override;
  HRESULT SaveGraphToImage(const wchar_t* wszPath, const wchar_t* wszType) override;
  HRESULT SaveCGContextToImage(vximageio::ContextRef* pContext, const wchar_t* wszPath,
                               const wchar_t* wszType) override;
  HRESULT BackDoor(long nCode, void* pValue) override;

  // Not part of the interface: the worker the selection-mask drawing calls
  // when its request asks for it.
  int SetThreadFuncCB(VxGDIWorkerFn pFunction, CALL_BACK_FUNCTION_TYPE eKind, void* pArgument);

  // The run-list and mask helpers of the selection outline (the mask
  // border uses the intersection and the offset copy; the others are not
  // reached through the interface).
  HRESULT m_fnMaskToPoint(const uint8_t* pMask, int nWidth, int nHeight);
  HRESULT m_fnPointListToMask(uint8_t* pMaskBuffer, int nWidth, int nHeight, const int* pRuns, int nRunCount,
                              int nOffsetX, int nOffsetY);
  static VxGDI_STRUCT::tagROI m_fnGetIntersectionROI(const VxGDI_STRUCT::tagROI& a, const VxGDI_STRUCT::tagROI& b);
  HRESULT m_fnAddOffsetToMask(const uint8_t* pMaskBuffer, uint8_t* pOffsetROIMaskBuffer, int nRowLength,
                              const VxGDI_STRUCT::tagROI& region, const VxGDI_STRUCT::tagROI& target);
  HRESULT m_fnRemoveMaskEdge(uint8_t* pScaledROIMaskBuffer, int nImageWidth, int nImageHeight,
                             const VxGDI_STRUCT::tagROI& roi);
  HRESULT m_fnInverseMask(uint8_t* pMask, int nWidth, int nHeight);
  static bool m_fnIsInterSect(int a, int b, int c, int d);
  const std::vector<VxGDI_STRUCT::tagSelectionLine>& Runs() const { return m_runs; }
  int BoundaryShift() const { return m_nBoundaryShift; }

  // Tests only: every primitive drawn on the surface also goes to `recorder`.
  void SetRecorder(vxdraw::DrawRecorder* recorder);

 private:
  struct Point {
    double x, y;
  };

  void FreeSurface();
  // Zero every surface byte (the pixel memory, with or without a context).
  void ClearSurface();
  void DrawBeziers(const Point* points, int nCount, const vxdraw::Rgba& colour, double dLineWidth);

  // Shapes (cursors and outlines share them).
  static vxdraw::Rgba __createColor(int nAlpha, int nRed, int nGreen, int nBlue);
  void __fillRectangle(const vxdraw::Rgba& colour, double x, double y, double width, double height);
  // Stroked with the context's current line width.
  void __drawRectangle(const vxdraw::Rgba& colour, double x, double y, double width, double height);
  void __drawLine(const vxdraw::Rgba& colour, double x1, double y1, double x2, double y2, float fWidth);
  void __drawEllipse(const vxdraw::Rgba& colour, double x, double y, double width, double height, float fWidth);
  // Three 1-wide ellipses: the edge colour ((0, 0, 0, 48) when none is
  // given) on the rectangle, the main colour one pixel inside it, the edge
  // colour `fLineWidth` inside it; each rectangle truncated to ints.
  void m_fnDrawEllipseAndEdge(const vxdraw::Rgba& colour, float fLineWidth, const vxdraw::Rgba* pEdgeColour, float x,
                              float y, float width, float height);
  HRESULT m_fnCreateBoundaryColorImage(bool bDashed);
  HRESULT m_fnBlendBoundaryToImage(const uint8_t* pMaskBuffer, const uint8_t* pBoundaryColorImage,
                                   uint8_t* pTargetBuffer, int nShift);
  void m_fnDrawControlPointToImage(const int* pPoints, const bool* pControlFlags, int nPointCount,
                                   double dControlPointSize);
  void m_fnUpdateSelectionMask();
  // The edge map of `pScaled` (W × H bytes) in place; false when its work
  // buffer cannot be had.
  bool m_fnProduceDotMapFromMask(uint8_t* pScaled, int nWidth, int nHeight);

  void StrokeLine(double x0, double y0, double x1, double y1, const vxdraw::Rgba& colour);

  std::unique_ptr<vxdraw::BitmapContext> m_context;
  uint8_t* m_rawBuf = nullptr;
  int m_nBufSize = 0;
  int m_nWidth = 0;
  int m_nHeight = 0;
  uint32_t m_uComponentFlags = 0x3F;
  bool m_bInvertMask = false;
  uint8_t* m_lpBoundaryColorImage = nullptr;
  int m_nBoundarySize = 0;
  int m_nBoundaryShift = 0;
  unsigned char m_toneCurveColor[4] = {0, 0, 0, 0};
  unsigned char m_histogramForeground[4] = {0, 0, 0, 0};
  unsigned char m_histogramBackground[4] = {0, 0, 0, 0};
  unsigned char m_lineColor[4] = {0, 0, 0, 0};
  std::vector<VxGDI_STRUCT::tagSelectionLine> m_runs;
  tagMaskPara m_maskPara = {};
  void* m_pWorkerArgument = nullptr;
  VxGDIWorkerFn m_pWorker = nullptr;
  KCritSec m_surfaceLock;
  CALL_BACK_FUNCTION_TYPE m_eCallbackKind = CALL_BACK_DEFAULT;
  vxdraw::DrawRecorder* m_recorder = nullptr;
};

// Colours as the drawing calls make them: a byte b is b × 0.003921569 in
// single precision.
namespace vxgdi {

// What a slot answers when its body throws.
inline const vxsupport::EntryAnswers<HRESULT> kFailAnswers{E_FAIL, E_FAIL};

inline double Component(unsigned char b) { return static_cast<double>(static_cast<float>(b) * 0.003921569f); }

// A fixed colour from its (red, green, blue, alpha) bytes.
inline vxdraw::Rgba CreateColor(unsigned char red, unsigned char green, unsigned char blue, unsigned char alpha) {
  return vxdraw::Rgba{Component(red), Component(green), Component(blue), Component(alpha)};
}

// A 4-byte colour: alpha, red, green, blue.
inline vxdraw::Rgba ColorFromBytes(const unsigned char* argb) {
  return CreateColor(argb[1], argb[2], argb[3], argb[0]);
}

// A packed 0xAARRGGBB colour.
inline vxdraw::Rgba ColorFromPacked(unsigned int c) {
  return CreateColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, c >> 24);
}

}  // namespace vxgdi
