#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "MaskConverters.h"

#include <new>

#include "ModuleLog.h"
#include "ScriptValues.h"
#include "buffers/QELImageBuffer.h"
#include "definitions/SharedConstants.h"

namespace retouch_module {

namespace {

// A float made an integer: plus 0.5, truncated toward zero.
int Rounded(float v) { return int(v + 0.5f); }

// A flag read with "i": its low 8 bits.
void ReadFlag(PyObject* p, const char* key, bool& flag) {
  int32_t v;
  if (ReadKey(p, key, v)) flag = (v & 0xFF) != 0;
}

// A list of one dictionary per mask into `count` default elements; -1 for a
// value that is not a list, which makes no array.
template <class Element, class Fill>
HRESULT ReadMaskList(PyObject* p, Element*& array, int& count, const char* szArrayName, Fill fill) {
  if (!p) {
    VX_NULL_LINE("pPyoParameter");
    return E_POINTER;
  }
  const int64_t n = ListLength(p);
  count = n > INT32_MAX ? -1 : int(n);
  array = n >= 0 ? new (std::nothrow) Element[size_t(n ? n : 1)] : nullptr;
  if (!array) {
    VX_NULL_LINE(szArrayName);
    return E_POINTER;
  }
  for (int64_t i = 0; i < n; ++i) {
    PyObject* item = ListItem(p, i);
    if (item && PyDict_Check(item)) fill(item, array[i]);
  }
  return S_OK;
}

// A list of (x, y, length) runs; false when the array cannot be had.
bool ReadRuns(PyObject* list, SelectionLineSet& set) {
  const int64_t n = ListLength(list);
  set.nLength = int(n);
  set.selectionLine = n > 0 && n <= INT32_MAX ? new (std::nothrow) SelectionLine[size_t(n)] : nullptr;
  if (!set.selectionLine) return n == 0;
  for (int64_t i = 0; i < n; ++i) {
    SelectionLine& run = set.selectionLine[i];
    ReadTuple(ListItem(list, i), run.nX, run.nY, run.nLength);
  }
  return true;
}

PointD* FeaturePoint(FeaturePoints& f, int position) {
  PointD* const order[43] = {
      &f.lBrow.left, &f.lBrow.top, &f.lBrow.right, &f.lBrow.bottom,
      &f.lEye.left, &f.lEye.top, &f.lEye.right, &f.lEye.bottom, &f.lEye.center,
      &f.rBrow.left, &f.rBrow.top, &f.rBrow.right, &f.rBrow.bottom,
      &f.rEye.left, &f.rEye.top, &f.rEye.right, &f.rEye.bottom, &f.rEye.center,
      &f.nose.left, &f.nose.top, &f.nose.right, &f.nose.bottom,
      &f.mouth.left, &f.mouth.toplip1, &f.mouth.toplip2, &f.mouth.right, &f.mouth.bottomlip1,
      &f.mouth.bottomlip2, &f.faceOutline.chin, &f.faceOutline.lEar.top, &f.faceOutline.lEar.bottom,
      &f.faceOutline.left1, &f.faceOutline.left2, &f.faceOutline.rEar.top, &f.faceOutline.rEar.bottom,
      &f.faceOutline.right1, &f.faceOutline.right2, &f.mouth.interptopright, &f.mouth.interptopleft,
      &f.mouth.interpbottomright, &f.mouth.interpbottomleft, &f.mouth.interpupperleft,
      &f.mouth.interpupperright,
  };
  return position >= 0 && position < 43 ? order[position] : nullptr;
}

void DescribeMask(CQELImageBuffer* pBuffer, tRawMaskSetting& m, bool bSixteenBit) {
  void* data = nullptr;
  uint w = 0, h = 0;
  const bool locked = pBuffer->Lock(data, w, h);
  m.mask.pBuffer = static_cast<BYTE*>(data);
  m.mask.nWidth = int(w);
  m.mask.nHeight = int(h);
  m.mask.nStride = int(bSixteenBit ? 2 * int64_t(w) : int64_t(w));
  m.mask.nColorDepth = bSixteenBit ? 16 : 8;
  m.mask.nChannelBoundary = bSixteenBit ? 4095 : 255;
  m.mask.ePixelFormat = bSixteenBit ? PIXEL_GRAY16 : PIXEL_GRAY8;
  m.mask.eColorSpace = MASK_SPACE;
  m.rectROI.nLeft = m.rectROI.nTop = 0;
  m.rectROI.nWidth = int(w);
  m.rectROI.nHeight = int(h);
  if (locked) pBuffer->Unlock();
}

HRESULT OneRawMask(PyObject* p, RawMaskInfo& info) {
  if (!p) {
    VX_NULL_LINE("pPyoParameter");
    return E_POINTER;
  }
  info.nMaskCount = 1;
  info.pMaskArray = new (std::nothrow) tRawMaskSetting[1];
  if (!info.pMaskArray) {
    VX_NULL_LINE("maskInfo.pMaskArray");
    return E_POINTER;
  }
  return S_OK;
}

}  // namespace

HRESULT GradientToMaskInfo(PyObject* p, GradientMaskInfo& info) {
  return ReadMaskList(p, info.pGradientArray, info.nMaskCount, "maskInfo.pGradientArray",
                      [](PyObject* d, tGradientSetting& s) {
                        ReadKey(d, STR_GRADIENT_MASK_ID, s.nMaskID);
                        float x, y;
                        if (ReadTuple(Item(d, STR_GRADIENT_MASK_XY), x, y)) {
                          s.nCenterX = Rounded(x);
                          s.nCenterY = Rounded(y);
                        }
                        ReadKey(d, STR_GRADIENT_MASK_ANGLE, s.fAngle);
                        ReadKey(d, STR_GRADIENT_MASK_DISTANCE, s.fDistance);
                      });
}

HRESULT EllipseToMaskInfo(PyObject* p, EllipseMaskInfo& info) {
  return ReadMaskList(p, info.pEllipseArray, info.nMaskCount, "maskInfo.pEllipseArray",
                      [](PyObject* d, tEllipseSetting& s) {
                        ReadKey(d, STR_ELLIPSE_MASK_ID, s.nMaskID);
                        ReadTuple(Item(d, STR_ELLIPSE_CENTER_XY), s.nCx, s.nCy);
                        ReadTuple(Item(d, STR_ELLIPSE_RADIUS), s.nSemiMajor, s.nSemiMinor);
                        ReadKey(d, STR_ELLIPSE_ANGLE, s.dAngle);
                        ReadKey(d, STR_ELLIPSE_FEATHER, s.dFeather);
                        ReadFlag(d, STR_ELLIPSE_INVERSE, s.bInverse);
                      });
}

HRESULT CircleToMaskInfo(PyObject* p, CircleFocusMaskInfo& info) {
  return ReadMaskList(p, info.pCircleMaskArray, info.nMaskCount, "maskInfo.pCircleMaskArray",
                      [](PyObject* d, CircleFocusMaskSetting& s) {
                        ReadKey(d, STR_BLUR_TOOL_CIRCLE_MASK_ID, s.nMaskID);
                        ReadTuple(Item(d, STR_BLUR_TOOL_CIRCLE_MASK_CENTER_XY), s.fCenterX, s.fCenterY);
                        ReadKey(d, STR_BLUR_TOOL_CIRCLE_MASK_INNER_RADIUS, s.fInnerRadius);
                        ReadKey(d, STR_BLUR_TOOL_CIRCLE_MASK_OUTER_RADIUS, s.fOuterRadius);
                        ReadKey(d, STR_BLUR_TOOL_CIRCLE_MASK_ASPECT_RATIO, s.fAspectRatio);
                      });
}

HRESULT LinearToMaskInfo(PyObject* p, LinearFocusMaskInfo& info) {
  return ReadMaskList(p, info.pLinearMaskArray, info.nMaskCount, "maskInfo.pLinearMaskArray",
                      [](PyObject* d, LinearFocusMaskSetting& s) {
                        ReadKey(d, STR_BLUR_TOOL_LINEAR_MASK_ID, s.nMaskID);
                        ReadTuple(Item(d, STR_BLUR_TOOL_LINEAR_MASK_CENTER_XY), s.fCenterX, s.fCenterY);
                        ReadKey(d, STR_BLUR_TOOL_LINEAR_MASK_ANGLE, s.fAngle);
                        ReadKey(d, STR_BLUR_TOOL_LINEAR_MASK_INNER_DIST, s.fInnerDistance);
                        ReadKey(d, STR_BLUR_TOOL_LINEAR_MASK_OUTER_DIST, s.fOuterDistance);
                      });
}

HRESULT FeaturePointsToMaskInfo(PyObject* p, FeaturePointsInfo& info) {
  return ReadMaskList(p, info.pFeaturePointsArray, info.nArraySize, "maskInfo.pFeaturePointsArray",
                      [](PyObject* d, FeaturePoints& f) {
                        if (!ReadKey(d, STR_FACE_FEATURE_POINT_MASK_ID, f.nMaskID))
                          VX_DLOG("Can't get FaceFeaturePoint mask id");
                        PyObject* points = Item(d, STR_FACE_FEATURE_POINT);
                        const int64_t n = ListLength(points);
                        for (int64_t i = 0; i < n && i < 43; ++i) {
                          PointD* point = FeaturePoint(f, int(i));
                          ReadTuple(ListItem(points, i), point->x, point->y);
                        }
                      });
}

HRESULT MagicSelectionLinesToMaskInfo(PyObject* p, CompressMaskInfo& info) {
  bool runsFailed = false;
  HRESULT hr = ReadMaskList(p, info.pCompArray, info.nMaskCount, "maskInfo.pCompArray",
                            [&runsFailed](PyObject* d, SelectionLineSet& s) {
                              if (runsFailed) return;
                              ReadKey(d, STR_MAGIC_SELECTION_MASK_ID, s.nMaskID);
                              ReadKey(d, STR_MAGIC_SELECTION_FEATHER, s.nFeather);
                              ReadKey(d, STR_MAGIC_SELECTION_SCALE, s.nScale);
                              ReadFlag(d, STR_MAGIC_SELECTION_INVERSE, s.bInverse);
                              PyObject* lines = Item(d, STR_MAGIC_SELECTION_LINES);
                              if (lines && !ReadRuns(lines, s)) runsFailed = true;
                            });
  if (hr >= 0 && runsFailed) {
    FreeMaskArrays(info);
    VX_DLOG("[m_fnMagicSelectionLinesToTrMaskInfo] maskInfo.pCompArray NULL : err");
    hr = E_POINTER;
  }
  return hr;
}

HRESULT SelectionRunsToMaskInfo(PyObject* p, CompressMaskInfo& info, bool bWrinkle) {
  if (!p) {
    VX_NULL_LINE("pPyoParameter");
    return E_POINTER;
  }
  info.nMaskCount = 1;
  info.pCompArray = new (std::nothrow) SelectionLineSet[1];
  if (!info.pCompArray) {
    VX_NULL_LINE("maskInfo.pCompArray");
    return E_POINTER;
  }
  SelectionLineSet& set = info.pCompArray[0];
  ReadKey(p, bWrinkle ? STR_WRINKLE_SELECTION_ID : STR_OBJ_CLONE_SELECTION_ID, set.nMaskID);
  PyObject* points = Item(p, bWrinkle ? STR_WRINKLE_SELECTION_POINTS : STR_OBJ_CLONE_SELECTION_POINTS);
  if (!points) return S_OK;
  if (ListLength(points) == 0) return E_FAIL;
  if (!ReadRuns(points, set)) {
    FreeMaskArrays(info);
    VX_NULL_LINE("maskInfo.pCompArray->selectionLine");
    return E_POINTER;
  }
  return S_OK;
}

HRESULT RawMaskBufferToMaskInfo(PyObject* p, CQELImageBuffer* pBuffer, RawMaskInfo& info) {
  const HRESULT hr = OneRawMask(p, info);
  if (hr < 0) return hr;
  ReadKey(p, STR_RAW_MASK_ID, info.pMaskArray[0].nMaskID);
  if (pBuffer) DescribeMask(pBuffer, info.pMaskArray[0], pBuffer->GetBytesPerPixel() == 2);
  return S_OK;
}

HRESULT MagicSelectionBufferToMaskInfo(PyObject* p, CQELImageBuffer* pBuffer, RawMaskInfo& info) {
  const HRESULT hr = OneRawMask(p, info);
  if (hr < 0) return hr;
  tRawMaskSetting& m = info.pMaskArray[0];
  ReadKey(p, STR_MAGIC_SELECTION_MASK_ID, m.nMaskID);
  ReadKey(p, STR_MAGIC_SELECTION_FEATHER, m.nFeather);
  ReadKey(p, STR_MAGIC_SELECTION_SCALE, m.nScale);
  ReadFlag(p, STR_MAGIC_SELECTION_INVERSE, m.bInverse);
  if (pBuffer) DescribeMask(pBuffer, m, false);
  return S_OK;
}

void FreeMaskArrays(GradientMaskInfo& info) {
  delete[] info.pGradientArray;
  info.pGradientArray = nullptr;
}
void FreeMaskArrays(EllipseMaskInfo& info) {
  delete[] info.pEllipseArray;
  info.pEllipseArray = nullptr;
}
void FreeMaskArrays(CircleFocusMaskInfo& info) {
  delete[] info.pCircleMaskArray;
  info.pCircleMaskArray = nullptr;
}
void FreeMaskArrays(LinearFocusMaskInfo& info) {
  delete[] info.pLinearMaskArray;
  info.pLinearMaskArray = nullptr;
}
void FreeMaskArrays(FeaturePointsInfo& info) {
  delete[] info.pFeaturePointsArray;
  info.pFeaturePointsArray = nullptr;
}
void FreeMaskArrays(CompressMaskInfo& info) {
  if (info.pCompArray)
    for (int i = 0; i < info.nMaskCount; ++i) delete[] info.pCompArray[i].selectionLine;
  delete[] info.pCompArray;
  info.pCompArray = nullptr;
}
void FreeMaskArrays(RawMaskInfo& info) {
  delete[] info.pMaskArray;
  info.pMaskArray = nullptr;
}

}  // namespace retouch_module
