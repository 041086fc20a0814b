// Script mask descriptions into the shared mask-information records. Each
// converter allocates its arrays with the non-throwing array new; the
// caller frees them with FreeMaskArrays on every path, whatever the answer.
#pragma once

#include "definitions/MaskInfo.h"
#include "platform/VxResult.h"

typedef struct _object PyObject;
class CQELImageBuffer;

namespace retouch_module {

HRESULT GradientToMaskInfo(PyObject* p, GradientMaskInfo& info);
HRESULT EllipseToMaskInfo(PyObject* p, EllipseMaskInfo& info);
HRESULT CircleToMaskInfo(PyObject* p, CircleFocusMaskInfo& info);
HRESULT LinearToMaskInfo(PyObject* p, LinearFocusMaskInfo& info);
HRESULT FeaturePointsToMaskInfo(PyObject* p, FeaturePointsInfo& info);
HRESULT MagicSelectionLinesToMaskInfo(PyObject* p, CompressMaskInfo& info);
// Object clone (bWrinkle false) or wrinkle removal selection runs.
HRESULT SelectionRunsToMaskInfo(PyObject* p, CompressMaskInfo& info, bool bWrinkle);
HRESULT RawMaskBufferToMaskInfo(PyObject* p, CQELImageBuffer* pBuffer, RawMaskInfo& info);
HRESULT MagicSelectionBufferToMaskInfo(PyObject* p, CQELImageBuffer* pBuffer, RawMaskInfo& info);
// Brush strokes: masks (identifier, points) with an optional parallel list
// of (unused, inverse, scale, offset x, offset y) entries.
HRESULT BrushToMaskInfo(PyObject* p, PyObject* pMaskInfo, BrushMaskInfo& info, bool bUseInfoMask);
HRESULT MeshToDataInfo(PyObject* p, MeshDataInfo& info);
HRESULT WarpToDataInfo(PyObject* p, LiquifyMaskInfo& info);

// Point `position` (0 to 42) of a face in the scripts' face point order, or
// null outside it.
PointD* FeaturePointAt(FeaturePoints& face, int position);

void FreeMaskArrays(GradientMaskInfo& info);
void FreeMaskArrays(EllipseMaskInfo& info);
void FreeMaskArrays(CircleFocusMaskInfo& info);
void FreeMaskArrays(LinearFocusMaskInfo& info);
void FreeMaskArrays(FeaturePointsInfo& info);
void FreeMaskArrays(CompressMaskInfo& info);
void FreeMaskArrays(RawMaskInfo& info);
void FreeMaskArrays(BrushMaskInfo& info);
void FreeMaskArrays(MeshDataInfo& info);
void FreeMaskArrays(LiquifyMaskInfo& info);

}  // namespace retouch_module
