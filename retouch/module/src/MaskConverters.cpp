/*
 * Turns Python lists, tuples and dictionaries that describe masks into native mask records. Most
 * lists of dictionaries go through ReadMaskList, which makes the array and hands each dictionary
 * to a lambda that copies its keys. Brush, mesh and warp data is walked item by item instead, and
 * raw masks take the address of an image buffer's pixels rather than a copy. A converter can fail
 * with part of its arrays already in the record, so the FreeMaskArrays overloads work from
 * whatever the record holds and set the freed pointers to null.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "MaskConverters.h"

#include <new>

#include "AssertLines.h"
#include "RetouchScriptValues.h"
#include "buffers/QELImageBuffer.h"
#include "definitions/SharedConstants.h"
#include "support/PyCallback.h"

namespace retouch_module {

namespace {

// Item `index` of a stamp's tuple, when there: an item of the wrong type
// leaves the stamp half read, which marks the conversion.
template <class T>
void ReadStampItem(PyObject* tuple, size_t index, T& field) {
  // A missing item is passed over without a mark, and the field keeps what the caller put there. A
  // stamp of five items thus leaves items 5 to 7 at the zeros BrushToMaskInfo starts from.
  PyObject* value = TupleItem(tuple, index);
  if (value && !Read(value, field)) MarkUnusable();
}

// A flag read with "i": its low 8 bits.
void ReadFlag(PyObject* p, const char* key, bool& flag) {
  // v has no start value and is looked at only after ReadKey succeeds, so a missing or refused key
  // leaves the flag as it was. With the low 8 bits deciding, 256 (0x100) gives false while 257 and
  // -1 give true.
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
  // An empty list still gets one element, so its array is not null and it succeeds with a count of
  // 0. Without that it would take the error branch below.
  array = n >= 0 ? new (std::nothrow) Element[size_t(n ? n : 1)] : nullptr;
  if (!array) {
    VX_NULL_LINE(szArrayName);
    return E_POINTER;
  }
  for (int64_t i = 0; i < n; ++i) {
    PyObject* item = ListItem(p, i);
    // Element i stays lined up with list item i. For three items with a number in the middle, fill
    // runs for 0 and 2, element 1 keeps its defaults and the count is still 3.
    if (item && PyDict_Check(item)) fill(item, array[i]);
  }
  return S_OK;
}

// A list of (x, y, length) runs; false when the array cannot be had.
bool ReadRuns(PyObject* list, SelectionLineSet& set) {
  const int64_t n = ListLength(list);
  set.nLength = int(n);
  set.selectionLine = n > 0 && n <= INT32_MAX ? new (std::nothrow) SelectionLine[size_t(n)] : nullptr;
  // With no array, only an empty list is a success. A value that is not a list, too many runs or a
  // lack of memory all answer false.
  if (!set.selectionLine) return n == 0;
  for (int64_t i = 0; i < n; ++i) {
    SelectionLine& run = set.selectionLine[i];
    ReadTuple(ListItem(list, i), run.nX, run.nY, run.nLength);
  }
  return true;
}

}  // namespace

// The table holds addresses inside f, so it is built on each call and the result points into the
// caller's own record, for as long as that lives. The order is the contract with the scripts: 0 to
// 3 are the left brow, 4 to 8 the left eye, so 8 is lEye.center and 28 is the chin. Among the last
// six, the top and bottom pairs put right before left, the upper pair left before right.
PointD* FeaturePointAt(FeaturePoints& f, int position) {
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
  // This bound, the table's length and the limit in FeaturePointsToMaskInfo must change together.
  return position >= 0 && position < 43 ? order[position] : nullptr;
}

namespace {

// Records where the pixels are, without copying them, so the buffer has to outlive the use of the
// record. The layout follows bSixteenBit alone; the caller must pass the value that fits the
// buffer.
void DescribeMask(CQELImageBuffer* pBuffer, tRawMaskSetting& m, bool bSixteenBit) {
  // These start at null and zero, so a Lock that fails without writing them gives a mask of no
  // pixels and an empty region.
  void* data = nullptr;
  uint w = 0, h = 0;
  {
    // A render holds the buffer's lock for its whole run: wait for it with
    // the interpreter lock given up.
    PyAutoUnlock unlock;
    if (pBuffer->Lock(data, w, h)) pBuffer->Unlock();
  }
  m.mask.pBuffer = static_cast<BYTE*>(data);
  m.mask.nWidth = int(w);
  m.mask.nHeight = int(h);
  // Bytes per row with no padding: a width of 100 gives 200 for 16 bits and 100 for 8. The
  // doubling is done in 64 bits, so it cannot wrap before the cast.
  m.mask.nStride = int(bSixteenBit ? 2 * int64_t(w) : int64_t(w));
  m.mask.nColorDepth = bSixteenBit ? 16 : 8;
  // The boundary for 16 bits is 4095, not 65535, so it cannot be derived from the colour depth.
  m.mask.nChannelBoundary = bSixteenBit ? 4095 : 255;
  m.mask.ePixelFormat = bSixteenBit ? PIXEL_GRAY16 : PIXEL_GRAY8;
  m.mask.eColorSpace = MASK_SPACE;
  // The region of interest is the whole mask.
  m.rectROI.nLeft = m.rectROI.nTop = 0;
  m.rectROI.nWidth = int(w);
  m.rectROI.nHeight = int(h);
}

// The shared start of both raw mask converters. After success pMaskArray[0] exists with its
// defaults, so they index it with no further check.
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
                        // x and y are unset until ReadTuple succeeds, hence the test: without a
                        // usable pair the centre keeps its default.
                        float x, y;
                        if (ReadTuple(Item(d, STR_GRADIENT_MASK_XY), x, y)) {
                          s.nCenterX = RoundedToInt(x);
                          s.nCenterY = RoundedToInt(y);
                        }
                        ReadKey(d, STR_GRADIENT_MASK_ANGLE, s.fAngle);
                        ReadKey(d, STR_GRADIENT_MASK_DISTANCE, s.fDistance);
                      });
}

HRESULT EllipseToMaskInfo(PyObject* p, EllipseMaskInfo& info) {
  return ReadMaskList(p, info.pEllipseArray, info.nMaskCount, "maskInfo.pEllipseArray",
                      [](PyObject* d, tEllipseSetting& s) {
                        ReadKey(d, STR_ELLIPSE_MASK_ID, s.nMaskID);
                        // Centre and radii are read straight into the record; there is no rounding
                        // step here as there is for the gradient's centre.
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
                        // Each key is read on its own, so one that is absent does not stop those
                        // after it.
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
                        // A face without an identifier is only logged; its points are still read.
                        if (!ReadKey(d, STR_FACE_FEATURE_POINT_MASK_ID, f.nMaskID))
                          VX_DLOG("Can't get FaceFeaturePoint mask id");
                        PyObject* points = Item(d, STR_FACE_FEATURE_POINT);
                        const int64_t n = ListLength(points);
                        // Points past the 43rd are ignored, and the bound also keeps
                        // FeaturePointAt from answering null, which is why the pointer is used
                        // unchecked. A shorter list leaves the remaining points at their defaults.
                        for (int64_t i = 0; i < n && i < 43; ++i) {
                          PointD* point = FeaturePointAt(f, int(i));
                          ReadTuple(ListItem(points, i), point->x, point->y);
                        }
                      });
}

HRESULT MagicSelectionLinesToMaskInfo(PyObject* p, CompressMaskInfo& info) {
  // The lambda has no way to stop ReadMaskList, so it reports a failed run array through this flag
  // and turns the later calls into no-ops.
  bool runsFailed = false;
  HRESULT hr = ReadMaskList(p, info.pCompArray, info.nMaskCount, "maskInfo.pCompArray",
                            [&runsFailed](PyObject* d, SelectionLineSet& s) {
                              if (runsFailed) return;
                              ReadKey(d, STR_MAGIC_SELECTION_MASK_ID, s.nMaskID);
                              ReadKey(d, STR_MAGIC_SELECTION_FEATHER, s.nFeather);
                              ReadKey(d, STR_MAGIC_SELECTION_SCALE, s.nScale);
                              ReadFlag(d, STR_MAGIC_SELECTION_INVERSE, s.bInverse);
                              PyObject* lines = Item(d, STR_MAGIC_SELECTION_LINES);
                              // A mask without the lines key is accepted with no runs, and so is
                              // one with an empty list.
                              if (lines && !ReadRuns(lines, s)) runsFailed = true;
                            });
  // ReadMaskList has answered S_OK even when a run array failed, so the flag decides here. The
  // caller may free again: the array pointer is null by then.
  if (hr >= 0 && runsFailed) {
    FreeMaskArrays(info);
    VX_DLOG("[m_fnMagicSelectionLinesToTrMaskInfo] maskInfo.pCompArray NULL : err");
    hr = E_POINTER;
  }
  return hr;
}

// Here p is one dictionary, not a list, so the record has exactly one set. bWrinkle only chooses
// which pair of keys is read.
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
  // A missing key and an empty list differ: the first succeeds with the identifier alone, the
  // second answers E_FAIL and leaves the one-element array for the caller to free.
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
  // Two bytes per pixel select the 16-bit layout, and other sizes are described as 8-bit. With no
  // buffer the conversion still succeeds, and the image part keeps its defaults.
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
  // This mask is described as 8-bit without asking the buffer for its pixel size.
  if (pBuffer) DescribeMask(pBuffer, m, false);
  return S_OK;
}

// Works in two passes: the first adds up the stamps of all masks, the second fills one flat stamp
// array sized by that sum. A stamp belongs to a mask through the identifier it carries, not
// through its place in the array.
HRESULT BrushToMaskInfo(PyObject* p, PyObject* pMaskInfo, BrushMaskInfo& info, bool bUseInfoMask) {
  if (!p) {
    VX_NULL_LINE("pPyoParameter");
    return E_POINTER;
  }
  const int64_t masks = ListLength(p);
  if (masks < 0 || masks > INT32_MAX) {
    VX_NULL_LINE("maskInfo.pBrushArray");
    return E_POINTER;
  }
  int64_t points = 0;
  for (int64_t j = 0; j < masks; ++j) {
    // A mask whose second item is not a list adds nothing, as a negative length must not reduce
    // the sum.
    const int64_t n = ListLength(TupleItem(ListItem(p, j), 1));
    if (n > 0) points += n;
  }
  // No masks is a success that leaves the record untouched, with no arrays made.
  if (masks == 0) return S_OK;
  if (points > INT32_MAX) {
    VX_NULL_LINE("maskInfo.pBrushPointArray");
    return E_POINTER;
  }
  info.nMaskCount = int(masks);
  info.pBrushArray = new (std::nothrow) tBrushSetting[size_t(masks)];
  if (!info.pBrushArray) {
    VX_NULL_LINE("maskInfo.pBrushArray");
    return E_POINTER;
  }
  info.nPointCount = int(points);
  // Masks without stamps still get one element, so a null pointer means only that the allocation
  // failed.
  info.pBrushPointArray = new (std::nothrow) BrushPointSetting[size_t(points ? points : 1)];
  if (!info.pBrushPointArray) {
    VX_NULL_LINE("maskInfo.pBrushPointArray");
    return E_POINTER;
  }
  const int64_t infos = ListLength(pMaskInfo);
  int64_t next = 0;
  for (int64_t j = 0; j < masks; ++j) {
    tBrushSetting& brush = info.pBrushArray[j];
    // A mask past the end of pMaskInfo keeps these neutral values, which leave its coordinates
    // unscaled and unshifted.
    float scale = 1.0f, dx = 0.0f, dy = 0.0f;
    if (infos > j) {
      PyObject* entry = ListItem(pMaskInfo, j);
      int32_t unused = 0, inverse = 0;
      // Only an entry of exactly five items carries scale and offset. From another size just the
      // inverse flag at index 1 is taken.
      if (TupleSize(entry) == 5) {
        int32_t ox = 0, oy = 0;
        ReadTuple(entry, unused, inverse, scale, ox, oy);
        dx = float(ox);
        dy = float(oy);
      } else {
        ReadInt(TupleItem(entry, 1), inverse);
      }
      brush.bInverseMask = BOOL(inverse);
    }
    brush.bUseInfoMask = bUseInfoMask;
    PyObject* mask = ListItem(p, j);
    PyObject* list = TupleItem(mask, 1);
    // An incomplete mask keeps its default identifier and adds no stamps, but its flags are
    // already set and it still counts.
    if (!TupleItem(mask, 0) || !list) continue;
    ReadInt(TupleItem(mask, 0), brush.nMaskID);
    const int64_t n = ListLength(list);
    // next runs on across masks: with 3 and 2 stamps they fill 0 to 2 and 3 to 4. The test against
    // points keeps the writes inside the array even if a list is longer now than in the first
    // pass.
    for (int64_t k = 0; k < n && next < points; ++k, ++next) {
      PyObject* point = TupleItem(ListItem(list, k), 1);
      BrushPointSetting& b = info.pBrushPointArray[next];
      // Declared inside the loop so that a missing item reads as zero rather than as the previous
      // stamp's value.
      int32_t id = 0, autoMask = 0, erase = 0, newStroke = 0;
      float x = 0, y = 0, inner = 0, outer = 0, flow = 0;
      ReadStampItem(point, 0, id);
      ReadTuple(TupleItem(point, 1), x, y);
      ReadStampItem(point, 2, inner);
      ReadStampItem(point, 3, outer);
      ReadStampItem(point, 4, flow);
      ReadStampItem(point, 5, autoMask);
      ReadStampItem(point, 6, erase);
      ReadStampItem(point, 7, newStroke);
      b.nMaskID = id;
      // Scale first, then shift, so the offset is in scaled pixels: x 100 with scale 0.5 and
      // offset 10 gives 40. The radii are only scaled, and flow is neither.
      b.nPosX = RoundedToInt(x * scale - dx);
      b.nPosY = RoundedToInt(y * scale - dy);
      b.nInnerRadius = RoundedToInt(inner * scale);
      b.nOuterRadius = RoundedToInt(outer * scale);
      b.nFlow = RoundedToInt(flow);
      b.bAutoMask = autoMask != 0;
      b.bErase = erase != 0;
      b.bNewStroke = newStroke != 0;
    }
  }
  return S_OK;
}

// p is a tuple whose items 1 to 6 are used; item 0 is not read.
HRESULT MeshToDataInfo(PyObject* p, MeshDataInfo& info) {
  if (!p) {
    VX_NULL_LINE("pPyoParameter");
    return E_POINTER;
  }
  MeshData& m = info.meshData;
  // Starting from the present mode keeps it when the item cannot be read.
  int32_t mode = int32_t(m.eMeshMode);
  if (ReadInt(TupleItem(p, 1), mode)) m.eMeshMode = MeshMode(mode);
  ReadInt(TupleItem(p, 2), m.nWarpMaskID);
  ReadInt(TupleItem(p, 3), m.nColumns);
  ReadInt(TupleItem(p, 4), m.nRows);
  ReadInt(TupleItem(p, 5), m.nRadius);
  PyObject* points = TupleItem(p, 6);
  const int64_t n = TupleSize(points);
  // No points, or a value that is not a tuple, is a success that leaves the point array and its
  // count as they were.
  if (n <= 0) return S_OK;
  if (n > INT32_MAX) return E_POINTER;
  m.pMeshPoints = new (std::nothrow) MeshPoint[size_t(n)];
  if (!m.pMeshPoints) {
    VX_NULL_LINE("dataInfo.meshData.pMeshPoints");
    return E_POINTER;
  }
  // Set only once the array exists, so a failed allocation never leaves a new count without
  // points.
  m.nCount = int(n);
  for (int64_t i = 0; i < n; ++i) {
    MeshPoint& pt = m.pMeshPoints[i];
    ReadTuple(TupleItem(points, size_t(i)), pt.nSrcX, pt.nSrcY, pt.nDstX, pt.nDstY);
  }
  return S_OK;
}

HRESULT WarpToDataInfo(PyObject* p, LiquifyMaskInfo& info) {
  if (!p) {
    VX_NULL_LINE("pPyoParameter");
    return E_POINTER;
  }
  const int64_t n = ListLength(p);
  LiquifyData& d = info.liquifyData;
  // An empty list gets one element and a count of 0; null is left for a value that is not a list,
  // too many points or no memory.
  d.pLiquifyPointArray = n >= 0 && n <= INT32_MAX ? new (std::nothrow) LiquifyPointSetting[size_t(n ? n : 1)] : nullptr;
  if (!d.pLiquifyPointArray) {
    VX_DLOG("[WarpData] can not allocate liquify data");
    return E_FAIL;
  }
  d.nPointCount = int(n);
  // One set of holders for the whole list: a refused value keeps the one
  // the point before gave.
  int32_t id = 0, autoMask = 0, erase = 0, newStroke = 0, type = 0;
  float x = 0, y = 0, radius = 0, flow = 0;
  for (int64_t i = 0; i < n; ++i) {
    // The fields start at index 1 here, one later than in a brush stamp, and the ninth item is the
    // warp type.
    PyObject* point = TupleItem(ListItem(p, i), 1);
    ReadInt(TupleItem(point, 1), id);
    ReadTuple(TupleItem(point, 2), x, y);
    ReadFloat(TupleItem(point, 3), radius);
    ReadFloat(TupleItem(point, 4), flow);
    ReadInt(TupleItem(point, 5), autoMask);
    ReadInt(TupleItem(point, 6), erase);
    ReadInt(TupleItem(point, 7), newStroke);
    ReadInt(TupleItem(point, 8), type);
    LiquifyPointSetting& s = d.pLiquifyPointArray[i];
    s.nMaskID = id;
    s.nPosX = RoundedToInt(x);
    s.nPosY = RoundedToInt(y);
    s.nRadius = RoundedToInt(radius);
    s.nFlow = RoundedToInt(flow);
    s.bAutoMask = autoMask != 0;
    s.bErase = erase != 0;
    s.bNewStroke = newStroke != 0;
    s.nWarpType = Liquify_Mode(type);
  }
  return S_OK;
}

// Both pointers may be null, since BrushToMaskInfo can stop before either allocation; delete[] on
// null does nothing. Setting them to null makes a second call harmless.
void FreeMaskArrays(BrushMaskInfo& info) {
  delete[] info.pBrushArray;
  delete[] info.pBrushPointArray;
  info.pBrushArray = nullptr;
  info.pBrushPointArray = nullptr;
}
// Counts are not reset here, so after freeing, test the pointer and not nCount.
void FreeMaskArrays(MeshDataInfo& info) {
  delete[] info.meshData.pMeshPoints;
  info.meshData.pMeshPoints = nullptr;
}
void FreeMaskArrays(LiquifyMaskInfo& info) {
  delete[] info.liquifyData.pLiquifyPointArray;
  info.liquifyData.pLiquifyPointArray = nullptr;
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
// The runs hang off each set and must go before the array that holds their pointers. This needs
// nMaskCount to match the array and each set without runs to hold a null selectionLine.
void FreeMaskArrays(CompressMaskInfo& info) {
  if (info.pCompArray)
    for (int i = 0; i < info.nMaskCount; ++i) delete[] info.pCompArray[i].selectionLine;
  delete[] info.pCompArray;
  info.pCompArray = nullptr;
}
// Frees the descriptions only; the pixels that mask.pBuffer points to belong to the image buffer.
void FreeMaskArrays(RawMaskInfo& info) {
  delete[] info.pMaskArray;
  info.pMaskArray = nullptr;
}

}  // namespace retouch_module
