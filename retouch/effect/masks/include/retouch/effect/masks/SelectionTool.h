// Selections without the selection engine: 8-bit masks (255 selected) and
// their runs, their combination, the rendering of a stored outline into a
// region's mask, the polygon lasso and the manual mask brush.
//
// No operation allocates the caller's masks: every output mask already has
// its buffer of at least nStride × nHeight bytes. None takes a lock: the run
// store, the lasso's points and the brush's last centre belong to one thread
// at a time; SelectionGetMask keeps nothing and may run on several threads.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "definitions/BufferDescriptors.h"
#include "definitions/RegionOfInterest.h"
#include "definitions/SettingRecords.h"
#include "platform/VxResult.h"

struct tagLassoPoint {
  int nX = 0;
  int nY = 0;
  bool bControlPoint = false;
};

struct tagSelectionResult {
  bool bUpdated = false;
  tagBufferData mask;
};

struct tagMagicStroke {
  int nX = 0;
  int nY = 0;
  int nRadius = 0;
  bool bForeground = false;
  bool bStrokeBegin = false;
  bool bStrokeEnd = false;
  int64_t llTimeStamp = 0;
};

class CSelectionTool {
 public:
  CSelectionTool() = default;
  virtual ~CSelectionTool() = default;

  // Bounding box of the non-zero pixels; E_FAIL for an all-zero mask.
  HRESULT SelectionGetMaskROI(const tagBufferData& mask, tagROI& roi);
  // A 4-byte image from a 3-byte colour image and a mask as alpha.
  HRESULT SelectionCombineChannel(const tagBufferData& inputBGR, const tagBufferData& inputAlpha,
                                  tagBufferData& output);
  // MASK_UNION, MASK_INTERSECT, MASK_CROPROTATE (tagCropRotateSetting),
  // MASK_FEATHER and MASK_SCALE (an int); E_INVALIDARG for the others.
  // MASK_SCALE grows (positive) or shrinks (negative) mask1 by that many
  // pixels. Feathering needs the blur of the finishing family and answers
  // E_NOTIMPL until it exists.
  HRESULT SelectionMaskOperation(const tagBufferData& mask1, const tagBufferData& mask2, int nOperation,
                                 void* pSetting, tagBufferData& output);
  HRESULT SelectionPointToMask(int nLength, tagSelectionLine* pslPath, tagBufferData& mask, bool bInverse);
  // Keeps the mask's runs and reports their count; the next call below
  // copies them out (its caller provides room for that count).
  HRESULT SelectionMaskToPoint(const tagBufferData& mask, int& nLength);
  HRESULT SelectionGetSelectionLinePoint(tagSelectionLine* pslPath);
  HRESULT SelectionLinePointHitTest(int nLength, tagSelectionLine* pslPath, int nX, int nY, bool& bHit);
  // Renders the outline stored under nMaskID into the mask's region, with
  // its feather and grow/shrink amounts scaled to the image.
  HRESULT SelectionGetMask(tagBufferData& mask, int nMaskID,
                           std::map<int, tagSelectionLineSet> selectionLineSet, int nImageWidth,
                           int nImageHeight, float fImageScale);

 private:
  std::vector<tagSelectionLine> m_vSelectionLine;
};

class CBasicLasso {
 public:
  CBasicLasso() = default;
  virtual ~CBasicLasso() = default;

  HRESULT Initialize(const tagBufferData& mask);
  HRESULT Uninitialize();
  HRESULT AddPoint(int nX, int nY);
  HRESULT EndSelection(tagSelectionResult& result);
  HRESULT GetBoundaryLength(int& nLength);
  HRESULT GetBoundary(tagLassoPoint* plpPath);
  HRESULT ClearSelection();

 private:
  HRESULT m_fnLine(tagLassoPoint from, tagLassoPoint to, unsigned char* pImageLine, int nStride);

  std::vector<tagLassoPoint> m_vLassoPoint;
  tagBufferData m_bufferData;
};

class CManualBrush {
 public:
  CManualBrush() = default;
  virtual ~CManualBrush() = default;

  HRESULT Initialize(const tagBufferData& mask);
  HRESULT Uninitialize();
  HRESULT UpdateStroke(int nX, int nY, int nRadius, bool bNewStroke, bool bForeground,
                       tagBufferData& output);

 private:
  void m_fnFillStroke(int nX, int nY, int nRadius, int nValue, tagBufferData& mask);

  tagBufferData m_bufferData;
  int m_nLastX = -1;
  int m_nLastY = -1;
};

// What an image keeps for its selection masks: the tool that renders them
// and the outlines by mask identifier.
struct SelectionData {
  CSelectionTool m_selectionTool;
  std::map<int, tagSelectionLineSet> m_selectionLineSet;
};
