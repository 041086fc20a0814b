// The queries scripts make of the core: crop rectangle, dropper, targeted
// adjustment, tone-curve table, lens correction, face points and meshes. A
// query the core refuses prints the refusal and answers its record as it
// stands; None only without a core or for arguments no record can take.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <new>
#include <vector>

#include "AssertLines.h"
#include "MaskConverters.h"
#include "PyRetouchBridge.h"
#include "RetouchScriptValues.h"
#include "definitions/SharedConstants.h"
#include "support/PyCallback.h"

using namespace retouch_module;

namespace {

// Py_RETURN_NONE contains the return statement itself, so this wrapper makes it usable as an
// expression. Each call gives the caller a new reference to None.
PyObject* Absent() { Py_RETURN_NONE; }

// A built value, or None when building failed (no error left pending).
PyObject* Built(PyObject* value) {
  // The value's reference passes straight through to the caller. On null the pending Python error
  // has to be cleared before None is returned, because the interpreter reports a SystemError when
  // a call returns a result with an error still set.
  if (value) return value;
  PyErr_Clear();
  return Absent();
}

// A refusal is printed; the query then answers what stands in its record
// (its defaults, the caller's inputs or what the core wrote before it
// failed), as a granted one does.
void Refused(HRESULT hr, const char* szCall) {
  // Any non-negative HRESULT counts as success, so S_FALSE (1) prints nothing. A failure is
  // printed as unsigned hex, so -1 shows as ffffffff. The function calls no Python API itself; its
  // callers run it once the lock is held again.
  if (hr >= 0) return;
  std::printf("[Assert] m_pImageRetouch->%s , Error! hr=%x\n", szCall, static_cast<unsigned>(hr));
  std::fflush(stdout);
}

tagLensCorrectSetting DefaultLens() { return tagLensCorrectSetting(); }

// Sixteen floats of an automatic correction, in the scripts' order.
void ReadLensTuple(PyObject* value, AutoLensCorrectSetting& a) {
  // Only a real tuple of exactly 16 entries is taken. TupleSize answers -1 for a list, so a list
  // leaves the correction at its defaults, as None does.
  if (!value || value == Py_None || TupleSize(value) != 16) return;
  // The order of this array fixes the tuple's layout: entries 0-2 distortion, 3-5 red, 6-8 blue,
  // 9-11 vignette, then the four weights in 12-15 in the same order. For i = 2 the blue parameters
  // come from v[6], v[7], v[8] and the weight from v[14].
  LensCorrectParams* params[4] = {&a.DistortParams, &a.CARedParams, &a.CABlueParams, &a.VignetteParams};
  float v[16];
  // All sixteen values go through a local array first, so one unreadable entry leaves the whole
  // correction as it was instead of half filled.
  for (size_t i = 0; i < 16; ++i)
    if (!ReadFloat(TupleItem(value, i), v[i])) return;
  for (int i = 0; i < 4; ++i) {
    params[i]->dParam1 = v[i * 3];
    params[i]->dParam2 = v[i * 3 + 1];
    params[i]->dParam3 = v[i * 3 + 2];
    params[i]->dWeight = v[12 + i];
  }
}

// Builds a new list of 43 (x, y) pairs in FeaturePointAt's index order, or returns null with the
// Python error pending for Built to clear.
PyObject* FacePoints(FeaturePoints& face) {
  PyObject* list = PyList_New(43);
  if (!list) return nullptr;
  for (int i = 0; i < 43; ++i) {
    const PointD* p = FeaturePointAt(face, i);
    PyObject* pair = Py_BuildValue("(dd)", p->x, p->y);
    if (!pair) {
      // Releasing the list also releases the pairs already stored in it; the slots not yet filled
      // are null, which list deallocation accepts.
      Py_DECREF(list);
      return nullptr;
    }
    // PyList_SET_ITEM takes over the reference to the pair, so it must not be released here.
    PyList_SET_ITEM(list, i, pair);
  }
  return list;
}

// The mesh arguments copied out of the script's dictionary as plain values, so that the core call
// can use them while the interpreter lock is given up.
struct MeshArgs {
  int32_t nMeshID = 0, nRadius = 0, nRows = 0, nColumns = 0;
  tagMeshPoint point;
};

// Shared by the three mesh methods and called before they give up the lock, as it reads Python
// objects. The row and column counts are used only by Mesh_QueryMeshTable, which checks their
// range itself.
MeshArgs ReadMesh(PyObject* p) {
  MeshArgs m;
  ReadKey(p, STR_MESH_ID, m.nMeshID);
  ReadKey(p, STR_MESH_RADIUS, m.nRadius);
  ReadTuple(Item(p, STR_MESH_POINT_XY), m.point.nSrcX, m.point.nSrcY, m.point.nDstX, m.point.nDstY);
  ReadKey(p, STR_MESH_ROW, m.nRows);
  ReadKey(p, STR_MESH_COLUMN, m.nColumns);
  VX_DLOG("mesh %d radius %d rows %d columns %d", m.nMeshID, m.nRadius, m.nRows, m.nColumns);
  return m;
}

}  // namespace

// The script's tuple fills the record in the order left, top, width, height, angle. The same
// record goes through the core call and is read back in that order, so the answer can be passed in
// again as the next argument.
PyObject* PyRetouchBridge::Query_CropRotateSetting(long lImageID, long lBufferID, PyObject* pPyoParameter) {
  RETOUCH_CORE_CALL();
  if (!pCore) return Absent();
  tagCropRotateSetting crop;
  ReadTuple(pPyoParameter, crop.nLeft, crop.nTop, crop.nWidth, crop.nHeight, crop.fAngle);
  pCore->Query_CropRotateSetting(lImageID, lBufferID, crop);
  return Built(Py_BuildValue("(iiiif)", crop.nLeft, crop.nTop, crop.nWidth, crop.nHeight, double(crop.fAngle)));
}

PyObject* PyRetouchBridge::Query_WBDropInfo(long lImageID, long lBufferID, int nX, int nY, int nTemperature,
                                            int nTint) {
  RETOUCH_CORE_CALL();
  if (!pCore) return Absent();
  // The record is allocated on the heap with nothrow, so running out of memory gives null and
  // answers None instead of throwing an exception out of the method.
  std::unique_ptr<tagTaskInfo> record(new (std::nothrow) tagTaskInfo());
  if (!record) return Absent();
  record->functionId = FUNCTION_GET_DROP_TEMPERATURE;
  record->effectVersion = EFFECT_VERSION_LATEST;
  // The caller's temperature and tint go in as the white point, while the answer is read from the
  // separate nTemperature and nTint fields. Mixing the two pairs up would hand the script its own
  // input back.
  record->tagWBSetting.nWhitePointTemperature = nTemperature;
  record->tagWBSetting.nWhitePointTint = nTint;
  HRESULT hr;
  {
    // The block's end takes the interpreter lock back, so it has to close before the Python result
    // is built. Inside it only native values may be touched; this holds for each such block below.
    PyAutoUnlock unlock;
    hr = pCore->Query_WBDropInfo(lImageID, lBufferID, nX, nY, *record);
  }
  Refused(hr, "Query_WBDropInfo(lImageID, lBufferID, x, y, trTaskInfo)");
  return Built(Py_BuildValue("{s:i, s:i}", STR_WB_TEMPERATURE, record->tagWBSetting.nTemperature, STR_WB_TINT,
                             record->tagWBSetting.nTint));
}

namespace {

// The starting record of both targeted-adjustment queries. A hue the core does not write reaches
// the script as -1, which keeps it apart from hue 0. The two bGet flags must be set before the
// call, since the core receives them in the same record.
tagPixelInfo QueryPixel() {
  tagPixelInfo info;
  info.hueColor1 = HUE_COLOR_DEF(-1);
  info.hueColor2 = HUE_COLOR_DEF(-1);
  info.bGetROMMRGB = 1;
  info.bGetHSV = 0;
  return info;
}

}  // namespace

PyObject* PyRetouchBridge::Query_TATMapInfo(long lImageID, long lBufferID, int nX, int nY) {
  RETOUCH_CORE_CALL();
  if (!pCore) return Absent();
  tagPixelInfo info = QueryPixel();
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = pCore->Query_TATMapInfo(lImageID, lBufferID, nX, nY, info);
  }
  Refused(hr, "Query_TATMapInfo(lImageID, lBufferID, x, y, sPixelInfo)");
  return Built(Py_BuildValue("{s:d, s:d, s:i, s:i}", "TATMapWeight1", info.dWeight1, "TATMapWeight2", info.dWeight2,
                             "TATMapHueColor1", int(info.hueColor1), "TATMapHueColor2", int(info.hueColor2)));
}

// Starts from the same record as Query_TATMapInfo but answers the four tone weights as a plain
// tuple, so the script tells them apart by position and their order must stay.
PyObject* PyRetouchBridge::Query_ToneTATMapInfo(long lImageID, long lBufferID, int nX, int nY) {
  RETOUCH_CORE_CALL();
  if (!pCore) return Absent();
  tagPixelInfo info = QueryPixel();
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = pCore->Query_ToneTATMapInfo(lImageID, lBufferID, nX, nY, info);
  }
  Refused(hr, "Query_ToneTATMapInfo(lImageID, lBufferID, x, y, sPixelInfo)");
  return Built(Py_BuildValue("(dddd)", info.dToneWeight[0], info.dToneWeight[1], info.dToneWeight[2],
                             info.dToneWeight[3]));
}

PyObject* PyRetouchBridge::Query_ToneMapInfo(PyObject* pPyoParameter) {
  RETOUCH_CORE_CALL();
  if (!pCore) return Absent();
  tagToneCurveRGBSetting curve;
  PyObject* p = pPyoParameter;
  ReadKey(p, STR_TONE_CURVE_HIGHLIGHTS, curve.nHighlights);
  ReadKey(p, STR_TONE_CURVE_LIGHTS, curve.nLights);
  ReadKey(p, STR_TONE_CURVE_DARKS, curve.nDarks);
  ReadKey(p, STR_TONE_CURVE_SHADOWS, curve.nShadows);
  ReadKey(p, STR_TONE_CURVE_PQ1, curve.fQ1Pivot);
  ReadKey(p, STR_TONE_CURVE_PQ2, curve.fQ2Pivot);
  ReadKey(p, STR_TONE_CURVE_PQ3, curve.fQ3Pivot);
  if (PyObject* list = Item(p, STR_TONE_CURVE_PIVOTS)) {
    int64_t n = ListLength(list);
    // The pivots are written into the fixed fPivotX and fPivotY arrays, so the count is capped
    // before the loop; entries past the limit are dropped. ListLength gives -1 for anything but a
    // list, and then, as for an empty list, the pivot count keeps its default.
    if (n > FREE_TONECURVE_PIVOT_COUNT) {
      VX_DLOG("[Query_ToneMapInfo]free pivot count(%d) exceed the limit, reduce to max", int(n));
      n = FREE_TONECURVE_PIVOT_COUNT;
    }
    if (n > 0) {
      curve.nPivotCount = int(n);
      for (int64_t i = 0; i < n; ++i) ReadTuple(ListItem(list, i), curve.fPivotX[i], curve.fPivotY[i]);
    }
  }
  std::vector<int> table;
  try {
    // The core gets a bare pointer into this vector, so it must not be resized or go away before
    // the call returns. It has room for 65536 entries although only the first 256 are handed back,
    // and being zeroed, an entry the core does not write reads as 0.
    table.assign(65536, 0);
  } catch (...) {
    return Absent();
  }
  tagToneMappingInfo mapping;
  mapping.MappingTable = table.data();
  mapping.nMappingTableSize = 0;
  curve.nMaxValue = 255;
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = pCore->GetToneCurveInfo(curve, &mapping);
  }
  Refused(hr, "GetToneCurveInfo(setToneCurve, &mappingInfo)");
  PyObject* dict = PyDict_New();
  for (int i = 0; dict && i < 256; ++i) {
    PyObject* k = PyLong_FromLong(i);
    PyObject* v = PyLong_FromLong(table[size_t(i)]);
    // PyDict_SetItem takes references of its own, so k and v are released on both paths. Py_CLEAR
    // sets dict to null, which ends the loop through its condition and lets Built turn the failure
    // into None.
    if (!k || !v || PyDict_SetItem(dict, k, v) < 0) Py_CLEAR(dict);
    Py_XDECREF(k);
    Py_XDECREF(v);
  }
  return Built(dict);
}

PyObject* PyRetouchBridge::Query_AutoCropInfo(int nWidth, int nHeight, int nDistortion, int nVertical, int nHorizontal,
                                              int nCARed, int nCABlue, PyObject* pPyoProfile1,
                                              PyObject* pPyoProfile2) {
  RETOUCH_CORE_CALL();
  if (!pCore) return Absent();
  tagLensCorrectSetting lens = DefaultLens();
  lens.nDistortion = nDistortion;
  lens.nVertical = nVertical;
  lens.nHorizontal = nHorizontal;
  lens.nCARed = nCARed;
  lens.nCABlue = nCABlue;
  // The two profiles are independent: one that is None or malformed leaves its own autoSetting at
  // the defaults while the other still applies.
  ReadLensTuple(pPyoProfile1, lens.autoSetting1);
  ReadLensTuple(pPyoProfile2, lens.autoSetting2);
  tagROI rect;
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = pCore->Query_AutoCropInfo(nWidth, nHeight, lens, rect);
  }
  Refused(hr, "Query_AutoCropInfo(nWidth, nHeight, lscrSetting, roiRECTA)");
  return Built(Py_BuildValue("(iiiif)", rect.nLeft, rect.nTop, rect.nWidth, rect.nHeight, double(rect.fAngle)));
}

// Unlike Query_AutoCropInfo, this reads the lens values from a dictionary and takes no profiles,
// so both automatic corrections stay at their defaults. The point record carries the script's
// input into the call and the answer out of it.
PyObject* PyRetouchBridge::Query_WarppedPointSetting(int nWidth, int nHeight, PyObject* pPyoParameter, bool bStyle,
                                                     PyObject* pPyoPoints) {
  RETOUCH_CORE_CALL();
  if (!pCore) return Absent();
  tagLensCorrectSetting lens = DefaultLens();
  ReadKey(pPyoParameter, STR_LENS_CORRECTION_DISTORTION, lens.nDistortion);
  ReadKey(pPyoParameter, STR_LENS_CORRECTION_VERTICAL, lens.nVertical);
  ReadKey(pPyoParameter, STR_LENS_CORRECTION_HORIZONTAL, lens.nHorizontal);
  ReadKey(pPyoParameter, STR_LENS_CORRECTION_CA_RED, lens.nCARed);
  ReadKey(pPyoParameter, STR_LENS_CORRECTION_CA_BLUE, lens.nCABlue);
  tagWarppedPointSetting point;
  ReadTuple(Item(pPyoPoints, "WarpPtXY"), point.nX, point.nY);
  ReadKey(pPyoPoints, "WarpPtRadius", point.nRadius);
  ReadKey(pPyoPoints, "WarpPtDistance", point.fDistance);
  ReadKey(pPyoPoints, "WarpPtAngle", point.fAngle);
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    // bStyle chooses the mapping direction: true asks for Ref_Forward, false for Ref_Backward.
    hr = pCore->Query_WarppedPointSetting(nWidth, nHeight, lens, bStyle ? Ref_Forward : Ref_Backward,
                                                    point);
  }
  Refused(hr, "Query_WarppedPointSetting(nWidth, nHeight, lenscorrectSetting, nStyle, warppedPtSetting)");
  return Built(Py_BuildValue("(iiiff)", point.nX, point.nY, point.nRadius, double(point.fDistance),
                             double(point.fAngle)));
}

PyObject* PyRetouchBridge::Query_FinalFeaturePoints(long lImageID, long lBufferID, int nMaskID) {
  RETOUCH_CORE_CALL();
  if (!pCore) return Absent();
  FeaturePoints face;
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = pCore->Query_FinalFeaturePoints(lImageID, lBufferID, face, nMaskID);
  }
  Refused(hr, "Query_FinalFeaturePoints(lImageID, lBufferID, FPts, nMaskID)");
  return Built(FacePoints(face));
}

PyObject* PyRetouchBridge::Query_OriginalFeaturePoint(int nWidth, int nHeight, PyObject* pPyoFace,
                                                      PyObject* pPyoPoints, PyObject* pPyoMesh,
                                                      PyObject* pPyoParameter) {
  RETOUCH_CORE_CALL();
  if (!pCore) return Absent();
  // Face point lists, face-thinning pairs, eye-enlarge pairs and the point
  // list; each face takes what its entries hold, at most 43 points, and
  // the entries a shorter list lacks stay zero.
  PyObject* faces = pPyoFace;
  PyObject* thinning = pPyoPoints;
  PyObject* enlarge = pPyoMesh;
  const int64_t n = ListLength(faces);
  // A non-list gives -1 and is refused together with an empty list. The upper bound of 65536 faces
  // limits the allocations below and keeps the later int(n) casts exact.
  if (n <= 0 || n > (1 << 16)) return Absent();
  PointD point;
  // The point to map is the first entry of a list. Without a readable one there is nothing to ask,
  // so the call ends before anything is allocated.
  if (!ReadTuple(ListItem(pPyoParameter, 0), point.x, point.y)) return Absent();
  std::vector<FeaturePoints> points;
  std::vector<FeaturePointsInfo> infos;
  std::vector<SingleFaceThinningSetting> thin;
  std::vector<SingleFaceEyeEnlargeSetting> large;
  try {
    // All four vectors get the length of the face list, so one index serves them all. They must
    // keep that size from here on, because the loop stores addresses of their elements.
    points.resize(size_t(n));
    infos.resize(size_t(n));
    thin.resize(size_t(n));
    large.resize(size_t(n));
  } catch (...) {
    return Absent();
  }
  for (int64_t i = 0; i < n; ++i) {
    infos[i].InfoType = FUNCTION_EFFECTINFO_FEATUREPOINTS;
    infos[i].pFeaturePointsArray = &points[i];
    // Only the first record carries the number of faces; the others hold 0. With three faces the
    // sizes are 3, 0, 0.
    infos[i].nArraySize = i == 0 ? int(n) : 0;
    ReadTuple(ListItem(thinning, i), thin[i].nMaskID, thin[i].nAmount);
    ReadTuple(ListItem(enlarge, i), large[i].nMaskID, large[i].nAmount);
    // A face takes its mask ID from its eye-enlarge entry, not from its thinning entry, so the
    // enlarge list has to be in the same order as the faces.
    points[i].nMaskID = large[i].nMaskID;
    PyObject* facePoints = ListItem(faces, i);
    const int64_t m = ListLength(facePoints);
    // An entry that is not a list gives m = -1, so the loop does not run. The limit of 43 keeps
    // the index within the points that FeaturePoints holds.
    for (int64_t k = 0; k < m && k < 43; ++k) {
      PointD* at = FeaturePointAt(points[i], int(k));
      ReadTuple(ListItem(facePoints, k), at->x, at->y);
    }
  }
  FaceThinningSetting thinSetting;
  thinSetting.pSettingArray = thin.data();
  thinSetting.nArraySize = int(n);
  EyeEnlargeSetting largeSetting;
  largeSetting.pSettingArray = large.data();
  largeSetting.nArraySize = int(n);
  QueryOriFeaturePointSetting query;
  query.pEyeEnlargeSetting = &largeSetting;
  query.pFaceThinningSetting = &thinSetting;
  query.pFeaturePointsInfo = infos.data();
  // The point is both input and output, so the value read from the script is overwritten in place
  // and then returned.
  query.pPt_InOut = &point;
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = pCore->Query_OriginalFeaturePoint(nWidth, nHeight, &query);
  }
  // The containers point into the vectors, which free their own storage.
  thinSetting.pSettingArray = nullptr;
  largeSetting.pSettingArray = nullptr;
  Refused(hr, "Query_OriginalFeaturePoint(lWidth, lHeight, &stQOriFPtSetting)");
  return Built(Py_BuildValue("[(dd)]", point.x, point.y));
}

PyObject* PyRetouchBridge::Mesh_QueryValidMeshPoint(long lImageID, PyObject* pPyoParameter) {
  RETOUCH_CORE_CALL();
  if (!pCore) return Absent();
  MeshArgs m = ReadMesh(pPyoParameter);
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = pCore->Mesh_QueryValidMeshPoint(lImageID, m.nMeshID, m.nRadius, m.point);
  }
  // A refusal is printed; the point comes back as the core left it.
  Refused(hr, "Mesh_QueryValidMeshPoint(lImageID, nMeshID, nRadius, meshPoint)");
  return Built(Py_BuildValue("{s:(iiii)}", STR_MESH_POINT_XY, m.point.nSrcX, m.point.nSrcY, m.point.nDstX,
                             m.point.nDstY));
}

// The answer is a plain bool, so a script cannot tell a missing core from a refused point: both
// give false. enable starts false so that a failed call that writes nothing does too.
bool PyRetouchBridge::Mesh_IsEnableAddMeshPoint(long lImageID, PyObject* pPyoParameter) {
  RETOUCH_CORE_CALL();
  if (!pCore) return false;
  MeshArgs m = ReadMesh(pPyoParameter);
  bool enable = false;
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = pCore->Mesh_IsEnableAddMeshPoint(lImageID, m.nMeshID, m.point, m.nRadius, enable);
  }
  Refused(hr, "Mesh_IsEnableAddMeshPoint(lImageID, nMeshID, meshPoint, nRadius, bIsEnableAddPoint)");
  return enable;
}

PyObject* PyRetouchBridge::Mesh_QueryMeshTable(long lImageID, PyObject* pPyoParameter) {
  RETOUCH_CORE_CALL();
  if (!pCore) return Absent();
  MeshArgs m = ReadMesh(pPyoParameter);
  // The product is taken in 64 bits: 65536 rows by 65536 columns would wrap to 0 in 32 bits and
  // pass the check below.
  const int64_t count = int64_t(m.nRows) * m.nColumns;
  // Each count is tested for its sign separately, because -2 by -3 gives a harmless-looking 6. The
  // limit is 16777216 points, so a 4096 by 4096 table is just accepted.
  if (m.nRows < 0 || m.nColumns < 0 || count > (int64_t(1) << 24)) return Absent();
  std::vector<tagMeshPoint> points;
  try {
    // At least one element is allocated, so that data() gives the core a real address even for an
    // empty table.
    points.resize(size_t(count ? count : 1));
  } catch (...) {
    return Absent();
  }
  MeshTable table;
  table.nWarpMaskID = m.nMeshID;
  table.nRows = m.nRows;
  table.nColumns = m.nColumns;
  table.pMeshPoints = points.data();
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = pCore->Mesh_QueryMeshTable(lImageID, table);
  }
  // A refusal (a table smaller than the stored mesh) is printed; the table
  // comes back as the core left it, the script's counts and zeroed points.
  Refused(hr, "Mesh_QueryMeshTable(lImageID, meshTable)");
  // Only the points the array holds are read, whatever counts came back.
  PyObject* dict = PyDict_New();
  for (int r = 0; dict && r < table.nRows; ++r) {
    for (int c = 0; dict && c < table.nColumns; ++c) {
      // Points are stored row by row, using the column count the core returned. With four columns,
      // row 1 and column 2 give index 6.
      const int64_t index = int64_t(r) * table.nColumns + c;
      if (index >= count) break;
      const tagMeshPoint& pt = points[size_t(index)];
      // The source point is the key, so points that share one overwrite each other and the last is
      // kept. A refused table of 2 rows by 3 columns, all zeros, therefore shrinks to the single
      // entry (0, 0) with the value [(2, 1), (0, 0)].
      PyObject* key = Py_BuildValue("(ii)", pt.nSrcX, pt.nSrcY);
      PyObject* value = Py_BuildValue("[(ii),(ii)]", c, r, pt.nDstX, pt.nDstY);
      if (!key || !value || PyDict_SetItem(dict, key, value) < 0) Py_CLEAR(dict);
      Py_XDECREF(key);
      Py_XDECREF(value);
    }
  }
  // A failed dictionary has to stop here, because the N format below needs a real object.
  if (!dict) return Built(nullptr);
  // N hands this method's reference to dict over to the result, so dict must not be released
  // afterwards.
  PyObject* result = Py_BuildValue("{s:i, s:i, s:i, s:N}", STR_MESH_ID, table.nWarpMaskID, STR_MESH_COLUMN,
                                   table.nColumns, STR_MESH_ROW, table.nRows, "MeshQueryPts", dict);
  return Built(result);
}
