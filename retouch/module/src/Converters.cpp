// Script dictionaries into task records: the task-identifier and version
// tables, the dispatcher, and the converters of the global adjustments (those
// that only copy keys into fields are generated, at the end of the file).
// Every converter writes only its own slot of the record; a refused value or
// a missing key keeps the field's value, and a value that cannot be used
// refuses the push (the two kinds are listed in RetouchScriptValues.h).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <new>

#include "AssertLines.h"
#include "PyRetouchBridge.h"
#include "RetouchScriptValues.h"
#include "definitions/SharedConstants.h"

using namespace retouch_module;

namespace retouch_module {
#include "generated/ConverterFields.inc"
}  // namespace retouch_module

namespace {

struct TaskRow {
  int32_t lScriptID;
  _FUNCTION_ID eFunctionID;
  HRESULT (*pConverter)(PyObject*, tagTaskInfo&);
};

const TaskRow kTasks[] = {
#include "generated/TaskTable.inc"
};

struct VersionRow {
  int32_t nScriptVersion;
  int32_t nRecordVersion;
};

const VersionRow kVersions[] = {
#include "generated/VersionTable.inc"
};

const TaskRow* FindTask(long lTaskID) {
  for (const TaskRow& row : kTasks)
    if (int64_t(row.lScriptID) == int64_t(lTaskID)) return &row;
  return nullptr;
}

// A list of (x, y) float pairs into a free curve of at most 20 pivots.
void ReadPivotList(PyObject* list, int& nCount, float* pX, float* pY) {
  int64_t n = ListLength(list);
  if (n > FREE_TONECURVE_PIVOT_COUNT) {
    dprintf("free pivot count(%d) exceed the limit, reduce to max", int(n));
    n = FREE_TONECURVE_PIVOT_COUNT;
  }
  nCount = int(n);
  for (int64_t i = 0; i < n; ++i) ReadTuple(ListItem(list, i), pX[i], pY[i]);
}

// Eleven ints: the count, then five (y, x) pairs.
void ReadLevelTuple(PyObject* value, int& nCount, int* pX, int* pY) {
  int items[11];
  for (int i = 0; i < 11; ++i) items[i] = 0;
  if (TupleSize(value) != 11) return;
  for (int i = 0; i < 11; ++i) {
    if (!ReadInt(TupleItem(value, size_t(i)), items[i])) {
      MarkUnusable();
      break;
    }
    if (i == 0) nCount = items[0];
    else if (i % 2 == 1) pY[(i - 1) / 2] = items[i];
    else pX[(i - 2) / 2] = items[i];
  }
}

void ReadLensProfile(PyObject* value, AutoLensCorrectSetting& s) {
  double d[16];
  LensCorrectParams* params[4] = {&s.DistortParams, &s.CARedParams, &s.CABlueParams, &s.VignetteParams};
  for (int i = 0; i < 4; ++i) {
    d[i * 3] = params[i]->dParam1;
    d[i * 3 + 1] = params[i]->dParam2;
    d[i * 3 + 2] = params[i]->dParam3;
    d[12 + i] = params[i]->dWeight;
  }
  // A row is 16 numbers, as a tuple (the form the profile query answers)
  // or a list. A row of another form or length is refused with the push,
  // where skipping it rendered with nothing corrected and answered success.
  if (!value || value == Py_None) return;
  if (TupleSize(value) != 16 && ListLength(value) != 16) {
    MarkUnusable();
    return;
  }
  for (size_t i = 0; i < 16; ++i)
    if (!ReadDouble(TupleItem(value, i), d[i])) {
      MarkUnusable();
      break;
    }
  for (int i = 0; i < 4; ++i) {
    params[i]->dParam1 = d[i * 3];
    params[i]->dParam2 = d[i * 3 + 1];
    params[i]->dParam3 = d[i * 3 + 2];
    params[i]->dWeight = d[12 + i];
  }
}

}  // namespace

// --- Tables and dispatch ---------------------------------------------------

HRESULT PyRetouchBridge::m_fnPyFunctionIDToTaskID(long lTaskID, _FUNCTION_ID& eFunctionID) {
  const TaskRow* row = FindTask(lTaskID);
  if (!row) return E_INVALIDARG;
  eFunctionID = row->eFunctionID;
  return S_OK;
}

HRESULT PyRetouchBridge::m_fnSetEffectVerToEffect(EFFECT_VERSION& eVersion, PyObject* pPyoParameter) {
  VX_CHECK_PARAMETER(pPyoParameter);
  int32_t script = EFFECT_VERSION_LATEST;
  if (PyList_Check(pPyoParameter)) {
    const int64_t n = ListLength(pPyoParameter);
    if (n > 0) ReadInt(ListItem(pPyoParameter, n - 1), script);
  } else {
    ReadKey(pPyoParameter, STR_EFFECT_VER, script);
  }
  eVersion = EFFECT_VERSION_LATEST;
  for (const VersionRow& row : kVersions)
    if (row.nScriptVersion == script) eVersion = row.nRecordVersion;
  return S_OK;
}

HRESULT PyRetouchBridge::m_fnPyObjectToTrTaskInfo(long lTaskID, PyObject* pPyoParameter, tagTaskInfo& trTaskInfo) {
  const TaskRow* row = FindTask(lTaskID);
  if (!row) return E_INVALIDARG;
  trTaskInfo.functionId = row->eFunctionID;
  ConversionScope scope;
  EFFECT_VERSION version = trTaskInfo.effectVersion;
  if (m_fnSetEffectVerToEffect(version, pPyoParameter) >= 0) trTaskInfo.effectVersion = version;
  if (!row->pConverter) return E_NOTIMPL;
  const HRESULT hr = row->pConverter(pPyoParameter, trTaskInfo);
  // A NaN, an infinity or a half-read tuple leaves no record worth running
  // (see RetouchScriptValues.h); the caller frees what the converter hung
  // on the record.
  if (scope.Unusable()) {
    VX_DLOG("task %ld refused: a value cannot be used", lTaskID);
    return E_INVALIDARG;
  }
  // The defringe converter's answer is not the push's.
  if (lTaskID == PY_SET_DEFRINGE) return S_OK;
  return hr;
}

HRESULT PyRetouchBridge::m_fnReleaseTrTaskInfoResource(long lTaskID, tagTaskInfo& trTaskInfo) {
  if (lTaskID == PY_SET_CAMERA_CORRECTION) {
    delete[] trTaskInfo.cameracorrecttable.pTable;
    trTaskInfo.cameracorrecttable.pTable = nullptr;
  } else if (lTaskID == PY_SET_EYE_ENLARGE) {
    delete[] trTaskInfo.eyeEnlargeSetting.pSettingArray;
    trTaskInfo.eyeEnlargeSetting.pSettingArray = nullptr;
  } else if (lTaskID == PY_SET_FACE_THINNING) {
    delete[] trTaskInfo.faceThinningSetting.pSettingArray;
    trTaskInfo.faceThinningSetting.pSettingArray = nullptr;
  } else if (lTaskID == PY_SET_EYEBAG_REMOVAL) {
    delete[] trTaskInfo.eyeBagRemovalSetting.pSettingArray;
    trTaskInfo.eyeBagRemovalSetting.pSettingArray = nullptr;
  }
  return S_OK;
}

void PyRetouchBridge::m_fnReadRawInfo(PyObject* p, RawInfo& raw) {
  int32_t type = int32_t(raw.eRawDataSrcType);
  if (ReadKey(p, STR_IMAGE_RAWDATA_SRC_TYPE, type)) raw.eRawDataSrcType = RAWDATA_SRCTYPE(type);
  PyObject* matrix = Item(p, STR_IMAGE_CAMERA_XYZ_MATRIX);
  if (matrix && PyDict_Check(matrix) && PyDict_Size(matrix) == 4) {
    for (long row = 0; row < 4; ++row) {
      PyObject* items = Item(matrix, row);
      if (items && PyTuple_Check(items)) ReadItems(items, raw.fCameraXYZMatrix[row], 3);
    }
  }
  ReadItems(Item(p, STR_IMAGE_CAMERA_MULTIPLY_MATRIX), raw.fCameraMultiplyMatrix, 4);
  ReadItems(Item(p, STR_IMAGE_DAYLIGHT_MULTIPLY_MATRIX), raw.fDaylightMultiplyMatrix, 4);
  ReadItems(Item(p, STR_IMAGE_SCALE_MULTIPLY_MATRIX), raw.fScaleMultiplyMatrix, 4);
}

// --- Tone and colour -------------------------------------------------------

HRESULT PyRetouchBridge::m_fnWBToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  VX_CHECK_PARAMETER(p);
  tagWBSetting& s = t.tagWBSetting;
  m_fnReadRawInfo(p, s.rawInfo);
  ReadWBFields(p, s);
  // The white point is written whenever its key is there: 0 when refused.
  if (PyObject* v = Item(p, STR_WB_WPTEMPERATURE))
    if (!ReadInt(v, s.nWhitePointTemperature)) s.nWhitePointTemperature = 0;
  if (PyObject* v = Item(p, STR_WB_WPTINT))
    if (!ReadInt(v, s.nWhitePointTint)) s.nWhitePointTint = 0;
  VX_DLOG("temperature %d tint %d", s.nTemperature, s.nTint);
  return S_OK;
}

HRESULT PyRetouchBridge::m_fnBlackWhiteToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  VX_CHECK_PARAMETER(p);
  int32_t bw = 0;
  ReadKey(p, STR_BLACK_WHITE, bw);
  ReadTupleArray(Item(p, STR_BW_LUMINANCE), t.tagBWLuminanceSetting.nBWLuminance, Hue_COLOR_COUNT);
  VX_DLOG("black and white %d", bw);
  return S_OK;
}

HRESULT PyRetouchBridge::m_fnLevelToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  VX_CHECK_PARAMETER(p);
  tagToneLevelSetting& s = t.tagToneLevelSetting;
  const char* keys[3] = {STR_LEVEL_R, STR_LEVEL_G, STR_LEVEL_B};
  for (int c = 0; c < 3; ++c)
    ReadLevelTuple(Item(p, keys[c]), s.nPivotCount, s.ChannelPivot[c].nPivotX, s.ChannelPivot[c].nPivotY);
  return S_OK;
}

HRESULT PyRetouchBridge::m_fnLevelRGBToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  VX_CHECK_PARAMETER(p);
  tagToneLevelRGBSetting& s = t.tagToneLevelRGBSetting;
  ReadLevelTuple(Item(p, STR_LEVEL_RGB), s.nPivotCount, s.nPivotX, s.nPivotY);
  return S_OK;
}

HRESULT PyRetouchBridge::m_fnToneCurveToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  VX_CHECK_PARAMETER(p);
  tagToneCurveRGBSetting& s = t.tagToneCurveRGBSetting;
  ReadToneCurveFields(p, s);
  if (PyObject* list = Item(p, STR_TONE_CURVE_PIVOTS)) ReadPivotList(list, s.nPivotCount, s.fPivotX, s.fPivotY);
  return S_OK;
}

HRESULT PyRetouchBridge::m_fnToneCurveChannelToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  VX_CHECK_PARAMETER(p);
  struct Channel {
    long lChannel;
    void (*pfnRead)(PyObject*, tagToneCurveRGBSetting&);
    const char* pszPivots;
  };
  static const Channel kChannels[3] = {
      {PY_SET_TONE_CURVE_R, &ReadToneCurveRFields, STR_TONE_CURVE_CHANNEL_R_PIVOTS},
      {PY_SET_TONE_CURVE_G, &ReadToneCurveGFields, STR_TONE_CURVE_CHANNEL_G_PIVOTS},
      {PY_SET_TONE_CURVE_B, &ReadToneCurveBFields, STR_TONE_CURVE_CHANNEL_B_PIVOTS},
  };
  // An empty pivot list ends only its own channel: ending the whole
  // conversion there would drop the settings of the channels after it.
  for (int c = 0; c < 3; ++c) {
    PyObject* channel = Item(p, kChannels[c].lChannel);
    if (!channel) continue;
    tagToneCurveRGBSetting& s = t.tagToneCurveSetting.ChannelSetting[c];
    kChannels[c].pfnRead(channel, s);
    if (PyObject* list = Item(channel, kChannels[c].pszPivots)) ReadPivotList(list, s.nPivotCount, s.fPivotX, s.fPivotY);
  }
  return S_OK;
}

HRESULT PyRetouchBridge::m_fnCameraCorrectionTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  VX_CHECK_PARAMETER(p);
  tagCameraCorrectTable& s = t.cameracorrecttable;
  ReadCameraCorrectionFields(p, s);
  int32_t version = int32_t(s.cpVersion);
  if (ReadKey(p, STR_CAMERA_CORRECTION_VERSION, version)) s.cpVersion = CAMERACORRECT_VERSION(version);
  dprintf(" CameraProfile DivHue, DivSat, DivVal - (%d, %d, %d)", s.nHueDivisions, s.nSatDivisions,
          s.nValDivisions);
  dprintf(" CameraProfile VAdj(EBriBlaC)(%f, %d, %d, %d)", s.dExposure, s.nBrightness, s.nBlacks, s.nContrast);
  dprintf(" CameraProfile ReDVer - %d", int(s.cpVersion));
  PyObject* list = Item(p, STR_CAMERA_CORRECTION_PARAM);
  const int64_t n = ListLength(list);
  if (n <= 0) return S_OK;
  // The core reads hue x sat x val entries from the table, however long
  // the list was: the table is sized by that product (neutral entries
  // beyond the list). Negative divisions, or a product beyond the core's
  // table limit, are refused: each factor is bounded before it multiplies,
  // so that the product never wraps.
  const int64_t kMaxCells = int64_t(1) << 24;
  const int64_t divisions[3] = {s.nHueDivisions, s.nSatDivisions, s.nValDivisions};
  int64_t product = 1;
  for (const int64_t d : divisions) {
    if (d < 0 || d > kMaxCells || (product *= d) > kMaxCells) {
      VX_DLOG("no table for divisions %d x %d x %d", s.nHueDivisions, s.nSatDivisions, s.nValDivisions);
      return E_INVALIDARG;
    }
  }
  const int64_t entries = product > n ? product : n;
  s.pTable = new (std::nothrow) tagCameraCorrectSetting[size_t(entries)];
  if (!s.pTable) {
    VX_NULL_LINE("taskInfo.cameracorrecttable.pTable");
    return E_POINTER;
  }
  for (int64_t i = 0; i < n; ++i) {
    tagCameraCorrectSetting& e = s.pTable[i];
    ReadTuple(ListItem(list, i), e.nHueDiv, e.nSatDiv, e.nValDiv, e.nHueShift, e.dSatScale, e.dValScale);
  }
  return S_OK;
}

// --- Detail, geometry and finishing ---------------------------------------

HRESULT PyRetouchBridge::m_fnLensCorrectionToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  VX_CHECK_PARAMETER(p);
  tagLensCorrectSetting& s = t.tagLensCorrectSetting;
  ReadLensCorrectionFields(p, s);
  ReadLensProfile(Item(p, STR_LENS_CORRECTION_PROFILE1), s.autoSetting1);
  ReadLensProfile(Item(p, STR_LENS_CORRECTION_PROFILE2), s.autoSetting2);
  double factor;
  if (ReadKey(p, STR_LENS_CORRECTION_PROFILE_SENSOR_FACTOR, factor))
    s.autoSetting1.dSrcSensorFactor = s.autoSetting2.dSrcSensorFactor = factor;
  if (ReadKey(p, STR_LENS_CORRECTION_EXIF_SENSOR_FACTOR, factor))
    s.autoSetting1.dDstSensorFactor = s.autoSetting2.dDstSensorFactor = factor;
  return S_OK;
}

HRESULT PyRetouchBridge::m_fnDehazeToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  VX_CHECK_PARAMETER(p);
  int32_t amount = 0;
  ReadKey(p, STR_DEHAZE_AMOUNT, amount);
  t.tagDehazeSetting.fAmount = float(amount);
  VX_DLOG("Dehaze amount : %f", double(t.tagDehazeSetting.fAmount));
  return S_OK;
}

// --- Field-by-field converters ---------------------------------------------

// The converters that only copy script keys into their record, written from
// the effect families' tables.
#include "generated/FamilyConverters.inc"
