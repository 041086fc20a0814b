// Cursors, shapes and selection outlines: not drawn by this build yet.
#include "CGDIDrawHelper.h"

// Answers E_NOTIMPL from the cursor, shape and selection-outline methods without reading an
// argument or touching the surface. Cursors.cpp and SelectionOutline.cpp define the same methods
// with drawing bodies, so one program can link only one of the two sets.
HRESULT CGDIDrawHelper::DrawEllipse(int, int, int, int, int, int) { return E_NOTIMPL; }
HRESULT CGDIDrawHelper::DrawRedEyeCursor(int, int, int, int) { return E_NOTIMPL; }
HRESULT CGDIDrawHelper::DrawBrushCursor(int, int, int, int, int, int, int, int, const wchar_t*, int) {
  return E_NOTIMPL;
}
HRESULT CGDIDrawHelper::DrawSpotRemovalCursor(int, int, int, int) { return E_NOTIMPL; }
HRESULT CGDIDrawHelper::DrawSpotRemovalEllipse(float, float, float, float, unsigned int, int, bool, bool) {
  return E_NOTIMPL;
}
HRESULT CGDIDrawHelper::DrawArrow(int, int, int, unsigned int) { return E_NOTIMPL; }
HRESULT CGDIDrawHelper::UpdateIrregularLine(int*, bool*, int, double, double) { return E_NOTIMPL; }
HRESULT CGDIDrawHelper::ConnectPointsWithLine(int*, int) { return E_NOTIMPL; }
// Neither the runs nor the count is written, so a caller must check the result before reading
// them.
HRESULT CGDIDrawHelper::UpdateSelectionMask(VxGDI_STRUCT::tagSelectionLine*, unsigned int*, tagMaskPara*) {
  return E_NOTIMPL;
}
HRESULT CGDIDrawHelper::SetIrregularLineStyle(bool, unsigned char*, bool) { return E_NOTIMPL; }
HRESULT CGDIDrawHelper::AddIrregularLineBGImgShift() { return E_NOTIMPL; }
