// The module's wrapper of the selection engine's smart lasso: the engine
// finds the outline, snaps it to edges and fills it; the wrapper only turns
// the module's records into the engine's and back. Every operation without
// an engine object prints the m_pMagneticLasso null line and answers
// E_POINTER, its outputs untouched.
#pragma once

#include <cstdint>

#include "SelectData.h"
#include "ToolWrappers.h"

namespace selkit {

class CMagneticLasso : public KeltoTool<ISmartLasso> {
 public:
  // Loads the engine and makes a new smart lasso over the source (planar
  // records go to the planar Initialize, which takes no bSelectAlpha). An
  // object held from an earlier call is ended and given back first. When
  // the engine does not load, an object still held is initialised again.
  // E_POINTER (printed) without a loader or an object; otherwise the
  // engine's answer.
  HRESULT Initialize(KeltoLoader* pKeltoLoader, const tagSelectData& source, bool bSelectAlpha = false);
  // The engine fills result.mask (width, height, stride, pixels) with the
  // closed outline and forgets the lasso.
  HRESULT EndSelection(tagSelectResult& result);

  HRESULT StartSelection(int nX, int nY);
  HRESULT GetCurrentTimeStamp(int64_t& nTimeStamp);
  HRESULT ComputeBoundaryToCursor(int nX, int nY, int nRadius, float fScale, int64_t nTimeStamp, uint32_t nFlags);
  HRESULT AddEndControlPoint(int nX, int nY);
  // The engine's new end point, preset to (0, 0), is copied out whatever
  // the engine answers.
  HRESULT DeleteEndControlPoint(int& nDstX, int& nDstY, int nCurrX, int nCurrY);
  HRESULT GetEditPointFromCursor(bool& bFound, tagLassoPoint& lpEditPoint, int nX, int nY, float fScale);
  HRESULT InsertControlPointToBoundary(int nX, int nY);
  HRESULT DeleteControlPoint(int nX, int nY);
  HRESULT StartMoveControl(int nX, int nY);
  HRESULT SetMoveDestination(int nX, int nY, int64_t nTimeStamp, uint32_t nFlags);
  HRESULT EndMoveControl();
  HRESULT CloseBoundary();
  HRESULT ClearSelection();
  HRESULT IsClosed(bool& bClosed);
  HRESULT GetBoundaryLength(int& nLength);
  // plpPath has room for the length GetBoundaryLength reported; the points
  // pass through a scratch array of the engine's records. E_POINTER
  // (printed) for a null array or when the scratch cannot be had.
  HRESULT GetBoundary(tagLassoPoint* plpPath);
};

}  // namespace selkit
