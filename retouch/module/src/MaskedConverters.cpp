// Converters of the adjustments inside masks: the per-category mask arrays,
// the brush effects, the blur tool and the mask display (dodge and burn and
// the brush blur only copy keys: generated/FamilyConverters.inc).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cfloat>

#include "AssertLines.h"
#include "PyRetouchBridge.h"
#include "RetouchScriptValues.h"
#include "definitions/SharedConstants.h"

using namespace retouch_module;

namespace retouch_module {
#include "generated/ConverterFields.inc"
}  // namespace retouch_module

namespace {

// The slots of a per-category mask list. The arrays hold MAX_MASK_ARRAY_COUNT
// slots: a longer list fills them and its further masks are dropped; a
// value that is not a list counts -1 masks and fills no slot.
template <class Array, class Fill>
HRESULT ReadMaskArray(PyObject* p, Array& a, Fill fill) {
  VX_CHECK_PARAMETER(p);
  PyObject* list = Item(p, STR_LSTMASK_PER_CATEGORY);
  // No list is a success, and nCount keeps its earlier value instead of becoming 0.
  if (!list) return S_OK;
  int64_t n = ListLength(list);
  if (n > MAX_MASK_ARRAY_COUNT) {
    VX_DLOG("mask count(%d) exceeds the limit, reduced to %d", int(n), int(MAX_MASK_ARRAY_COUNT));
    n = MAX_MASK_ARRAY_COUNT;
  }
  a.nCount = int(n);
  for (int64_t i = 0; i < n; ++i) {
    PyObject* d = ListItem(list, i);
    // Slots keep the list's positions: an item that is not a dictionary leaves its slot unwritten
    // but is still included in nCount.
    if (!d || !PyDict_Check(d)) continue;
    ReadKey(d, STR_MASK_ID, a.nMaskID[i]);
    ReadKey(d, STR_MASK_TYPE, a.nMaskType[i]);
    // Called after the identifier and type are stored, because the callbacks log both from the
    // array.
    fill(d, int(i));
  }
  return S_OK;
}

// The brush elements of a mask list, in order; the last one wins.
template <class Fill>
void ForEachBrush(PyObject* p, const char* szTypeKey, Fill fill) {
  // There is no limit on the list here, as every brush writes to the same single record and not to
  // a slot of its own.
  PyObject* list = Item(p, STR_LSTMASK_PER_CATEGORY);
  const int64_t n = ListLength(list);
  for (int64_t i = 0; i < n; ++i) {
    PyObject* d = ListItem(list, i);
    // A dictionary whose type is missing or unreadable is skipped, the same as one of another mask
    // type.
    int32_t type = -1;
    if (!d || !ReadKey(d, szTypeKey, type) || type != MASK_BRUSH) continue;
    fill(d);
  }
}

// Three ints into 16-bit components, each its low 16 bits.
void ReadRGB16(PyObject* value, PIXEL* rgb) {
  // The present colour is the start value. Anything but a tuple of three leaves it alone, and does
  // so without marking the conversion.
  int32_t c[3] = {rgb[0], rgb[1], rgb[2]};
  if (TupleSize(value) != 3) return;
  for (size_t i = 0; i < 3; ++i) {
    // Components are stored as they are read, so when the second is refused the first has already
    // been replaced and the other two keep their old values.
    if (!ReadInt(TupleItem(value, i), c[i])) {
      MarkUnusable();
      return;
    }
    // Out-of-range values wrap rather than clamp: 70000 is stored as 4464 and -1 as 65535.
    rgb[i] = PIXEL(c[i] & 0xFFFF);
  }
}

// The common body of the sepia and tint converters, which differ only in their keys and in the
// generated reader passed as fields. With no brush in the list the record is left as it was and
// the answer is still S_OK.
template <class Fields>
HRESULT ReadTint(PyObject* p, MaskTintSetting& s, const char* type, const char* rgb, Fields fields) {
  VX_CHECK_PARAMETER(p);
  ForEachBrush(p, type, [&](PyObject* d) {
    s.nMaskType = MASK_BRUSH;
    fields(d, s);
    ReadRGB16(Item(d, rgb), s.RGB);
  });
  VX_DLOG("type %d id %d rgb (%d, %d, %d) amount %f", s.nMaskType, s.nMaskID, s.RGB[0], s.RGB[1], s.RGB[2],
          s.dAmount);
  return S_OK;
}

}  // namespace

HRESULT PyRetouchBridge::m_fnMaskWBToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  tagMaskWBSettingArray& a = t.tagMaskWBSettingArray;
  // The callback captures the array by reference, which holds because ReadMaskArray calls it
  // before returning and does not keep it. The other per-category converters below rely on the
  // same.
  return ReadMaskArray(p, a, [&a](PyObject* d, int i) {
    MaskWBSetting& e = a.wbSettingArray[i];
    ReadMaskWBFields(d, e);
    dprintf("Mask WB Effect Slot(%d) MaskID(%d) MaskType(%d) WPTemperature(%d) WPTint(%d) Temperature(%d) Tint(%d)", i,
            int(a.nMaskID[i]), int(a.nMaskType[i]), int(e.nWhitePointTemperature), int(e.nWhitePointTint),
            int(e.nTemperature), int(e.nTint));
  });
}

HRESULT PyRetouchBridge::m_fnMaskToneToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  tagMaskToneSettingArray& a = t.tagMaskToneSettingArray;
  return ReadMaskArray(p, a, [&a](PyObject* d, int i) {
    MaskToneSetting& e = a.toneSettingArray[i];
    // The fields are read before the log line so that it shows what was stored for this slot.
    ReadMaskToneFields(d, e);
    dprintf("Mask Tone Effect Slot(%d) MaskID(%d) MaskType(%d) Exposure(%f) Brightness(%d) Contrast(%d)", i,
            int(a.nMaskID[i]), int(a.nMaskType[i]), double(e.dExposure), int(e.nBrightness), int(e.nContrast));
  });
}

HRESULT PyRetouchBridge::m_fnMaskClarityToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  tagMaskClaritySettingArray& a = t.tagMaskClaritySettingArray;
  return ReadMaskArray(p, a, [&a](PyObject* d, int i) {
    ReadMaskClarityFields(d, a.claritySettingArray[i]);
    dprintf("Mask Clarity Effect Slot(%d) MaskID(%d) MaskType(%d) Clarity(%d)", i, int(a.nMaskID[i]),
            int(a.nMaskType[i]), int(a.claritySettingArray[i].nClarity));
  });
}

HRESULT PyRetouchBridge::m_fnMaskSaturationToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  tagMaskSaturationSettingArray& a = t.tagMaskSaturationSettingArray;
  return ReadMaskArray(p, a, [&a](PyObject* d, int i) {
    ReadMaskSaturationFields(d, a.saturationSettingArray[i]);
    dprintf("Mask Saturation Effect Slot(%d) MaskID(%d) MaskType(%d) Saturation(%d)", i, int(a.nMaskID[i]),
            int(a.nMaskType[i]), int(a.saturationSettingArray[i].nSaturation));
  });
}

// All eight colour bands of hue, saturation and luminance belong to the slot, beside its single
// vibrancy value.
HRESULT PyRetouchBridge::m_fnMaskHSLToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  tagMaskHSLSettingArray& a = t.tagMaskHSLSettingArray;
  return ReadMaskArray(p, a, [&a](PyObject* d, int i) {
    tagHSLColorSetting& e = a.hslSettingArray[i];
    ReadMaskHSLFields(d, e);
    dprintf("Mask HSL Effect Slot(%d) MaskID(%d) MaskType(%d) Vibrancy(%d)", i, int(a.nMaskID[i]),
            int(a.nMaskType[i]), int(e.nVibrancy));
    // The rows point at the slot's own band arrays, so the loop logs three sets of eight values
    // with one format and no copies.
    const struct {
      const char* szName;
      const int* pnBands;
    } rows[] = {{"Hue", e.nColorHue}, {"Saturation", e.nColorSaturation}, {"Luminance", e.nColorLuminance}};
    for (const auto& row : rows)
      dprintf("Mask HSL Effect Slot(%d) %s(%d, %d, %d, %d, %d, %d, %d, %d)", i, row.szName, row.pnBands[0],
              row.pnBands[1], row.pnBands[2], row.pnBands[3], row.pnBands[4], row.pnBands[5], row.pnBands[6],
              row.pnBands[7]);
  });
}

HRESULT PyRetouchBridge::m_fnMaskDeNoiseToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  tagMaskDeNoiseSettingArray& a = t.tagMaskDeNoiseSettingArray;
  return ReadMaskArray(p, a, [&a](PyObject* d, int i) {
    tagDeNoiseSetting& e = a.noiseSettingArray[i];
    ReadMaskDeNoiseFields(d, e);
    dprintf("Mask Denoise Effect Slot(%d) MaskID(%d) MaskType(%d) LN(%d/ %d/ %d) CN(%d/ %d) ISO(%d)", i,
            int(a.nMaskID[i]), int(a.nMaskType[i]), int(e.nLAmount), int(e.nLDetail), int(e.nLContrast),
            int(e.nCAmount), int(e.nCDetail), int(e.nISO));
  });
}

HRESULT PyRetouchBridge::m_fnMaskSharpToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  tagMaskSharpnessSettingArray& a = t.tagMaskSharpnessSettingArray;
  return ReadMaskArray(p, a, [&a](PyObject* d, int i) {
    ReadMaskSharpFields(d, a.sharpnessSettingArray[i]);
    dprintf("Mask Sharpness Effect Slot(%d) MaskID(%d) MaskType(%d) Sharpness(%d)", i, int(a.nMaskID[i]),
            int(a.nMaskType[i]), int(a.sharpnessSettingArray[i].nSharpness));
  });
}

HRESULT PyRetouchBridge::m_fnMaskDefringeToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  tagMaskDefringeSetting& a = t.tagMaskDefringeSetting;
  return ReadMaskArray(p, a, [&a](PyObject* d, int i) {
    // Unlike the other categories there is no settings record per slot: values lie in an array
    // beside the identifiers, so the reader gets the whole setting and the index.
    ReadMaskDefringeFields(d, a, i);
    dprintf("Mask Defringe Effect MaskID      : %d", int(a.nMaskID[i]));
    dprintf("Mask Defringe Effect MaskType    : %d", int(a.nMaskType[i]));
    dprintf("Mask Defringe Effect Value       : %d", int(a.MaskSettingArray[i]));
  });
}

// Uses one record for the whole list, so with two brushes the second writes over the first. A list
// without a brush changes nothing and still succeeds.
HRESULT PyRetouchBridge::m_fnPEBWToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  VX_CHECK_PARAMETER(p);
  tagMaskBWSetting& s = t.tagMaskBWSetting;
  ForEachBrush(p, STR_PEBW_MASK_TYPE, [&s](PyObject* d) {
    s.nMaskType = MASK_BRUSH;
    ReadPEBWFields(d, s);
  });
  VX_DLOG("type %d id %d", s.nMaskType, s.nMaskID);
  return S_OK;
}

// Writes the same MaskTintSetting as the tint converter, so running both on one task leaves them
// mixed or replaced in call order.
HRESULT PyRetouchBridge::m_fnPESepiaToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  return ReadTint(p, t.MaskTintSetting, STR_PESEPIA_MASK_TYPE, STR_PESEPIA_MASK_RGB, ReadPESepiaFields);
}

HRESULT PyRetouchBridge::m_fnPETintToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  return ReadTint(p, t.MaskTintSetting, STR_PETINT_MASK_TYPE, STR_PETINT_MASK_RGB, ReadPETintFields);
}

HRESULT PyRetouchBridge::m_fnPESplashToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  VX_CHECK_PARAMETER(p);
  tagColorsplashSetting& s = t.tagColorsplashSetting;
  ForEachBrush(p, STR_PESPLASH_MASK_TYPE, [&s](PyObject* d) {
    // The list is filtered by MASK_BRUSH, but the type stored is the FUNCTION_EFFECTINFO_BMASK
    // constant, unlike black-and-white, sepia and tint, which store MASK_BRUSH itself.
    s.nMaskType = FUNCTION_EFFECTINFO_BMASK;
    ReadPESplashFields(d, s);
    // Unset until ReadByte succeeds, so it is read only then; a missing or refused value keeps the
    // present switch. Any nonzero byte turns the effect on.
    uint8_t enable;
    if (PyObject* v = Item(d, STR_PESPLASH_MASK_ENABLE))
      if (ReadByte(v, enable)) s.bEnableColorsplash = enable != 0;
  });
  VX_DLOG("type %d id %d rgb (%d, %d, %d) tolerance %f hue shift %f enable %d", s.nMaskType, s.nMaskID,
          int(s.dropperColor.nR), int(s.dropperColor.nG), int(s.dropperColor.nB), double(s.fTolerance),
          double(s.fHueShift), int(s.bEnableColorsplash));
  return S_OK;
}

// Fills the settings of every blur type from one dictionary, whatever eBlurType says, so that
// field alone tells which of them applies.
HRESULT PyRetouchBridge::m_fnBlurToolToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  VX_CHECK_PARAMETER(p);
  MaskLensBlurSetting& s = t.MaskLensBlurSetting;
  ReadBlurToolFields(p, s);
  // The present type is the start value and is replaced only when the key can be read.
  int32_t blurType = int32_t(s.eBlurType);
  if (ReadKey(p, STR_BLUR_TOOL_BLUR_TYPE, blurType)) s.eBlurType = BLUR_TYPE(blurType);
  // Script numbers 0, 1 and 2 become the brush, circle and linear constants. An absent key means
  // brush, and so does an unreadable value, as kind stays 0; another number such as 5 leaves the
  // earlier type in place.
  if (PyObject* v = Item(p, STR_BLUR_TOOL_MASK_TYPE)) {
    int32_t kind = 0;
    ReadInt(v, kind);
    if (kind == 0) s.nMaskType = FUNCTION_EFFECTINFO_BMASK;
    else if (kind == 1) s.nMaskType = FUNCTION_EFFECTINFO_CIRCLEMASK;
    else if (kind == 2) s.nMaskType = FUNCTION_EFFECTINFO_LINEARMASK;
  } else {
    s.nMaskType = FUNCTION_EFFECTINFO_BMASK;
  }
  // Taken only after ReadBlurToolFields has run on s, as the bokeh, radial and motion strengths
  // below are all derived from it.
  const double level = s.settingNormal.dBlurLevel;
  // Without a centre in the dictionary the radial blurs are centred on (0, 0), not on their
  // earlier centre.
  float x = 0.0f, y = 0.0f;
  ReadTuple(Item(p, STR_BLUR_TOOL_CENTER_XY), x, y);
  // One level serves every blur type: a whole strength for the bokeh and
  // motion types, a float for the radial ones, each within its type.
  const float fLevel = float(std::clamp(level, -double(FLT_MAX), double(FLT_MAX)));
  // Converting a double beyond the target's range is undefined in C++, which is why the float
  // level is clamped first: 1e300 becomes FLT_MAX. A NaN passes through the clamp unchanged.
  s.settingBokeh.nStrength = TruncatedToInt(level);
  // Shared by the two reads below and unset until one succeeds, so each assignment hangs on its
  // own ReadKey.
  int32_t v;
  if (ReadKey(p, STR_BLUR_TOOL_BOKEH_SHAPE_TYPE, v)) s.settingBokeh.shape = decltype(s.settingBokeh.shape)(v);
  if (ReadKey(p, STR_BLUR_TOOL_BOKEH_PROC_MODE, v)) s.settingBokeh.mode = decltype(s.settingBokeh.mode)(v);
  // Circular and zoom blur take the same centre and strength, so both are set together.
  s.settingCircular.fCenterX = s.settingZoom.fCenterX = x;
  s.settingCircular.fCenterY = s.settingZoom.fCenterY = y;
  s.settingCircular.fStrength = s.settingZoom.fStrength = fLevel;
  s.settingMotion.Strength = TruncatedToInt(level);
  return S_OK;
}

HRESULT PyRetouchBridge::m_fnShowMaskToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  VX_CHECK_PARAMETER(p);
  tagShowMaskSetting& s = t.tagShowMaskSetting;
  if (PyObject* v = Item(p, STR_SHOW_MASK_TYPE)) {
    int32_t type = 0;
    ReadInt(v, type);
    // Only these four mask types are taken over; for another number the earlier type stays and the
    // call still succeeds.
    if (type == MASK_GRADIENT || type == MASK_BRUSH || type == MASK_WARP || type == MASK_ELLIPSE) s.nMaskType = type;
  }
  ReadShowMaskFields(p, s);
  return S_OK;
}

// The identifiers come as a tuple, and its absence is an error here, whereas the mask list
// converters accept a missing list.
HRESULT PyRetouchBridge::m_fnMeshToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  VX_CHECK_PARAMETER(p);
  PyObject* ids = Item(p, STR_TUPSETTING_MESH_WARP);
  if (!ids) {
    VX_NULL_LINE("pTupParameter");
    return E_POINTER;
  }
  tagMeshWarpSetting& s = t.tagMeshWarpSetting;
  const int64_t n = TupleSize(ids);
  // The identifier array holds MAX_MASK_ARRAY_COUNT meshes: the core is
  // never told of more.
  if (n <= 0 || n > MAX_MASK_ARRAY_COUNT) {
    VX_DLOG("[MeshTaskInfo] exceed max mesh id count");
    // A tuple that is too long is not cut to the limit as ReadMaskArray does with a list: no mesh
    // is used at all. An empty tuple or a value that is not one ends here too, with the same log
    // line.
    s.nCount = 0;
    return S_OK;
  }
  s.nCount = int(n);
  // An identifier that cannot be read leaves its slot's earlier value, and the slot still counts.
  for (int64_t i = 0; i < n; ++i) ReadInt(TupleItem(ids, size_t(i)), s.nMeshID[i]);
  return S_OK;
}

// Reads the same key as the mesh converter but gives the tuple another meaning: two fixed places
// instead of a list of identifiers.
HRESULT PyRetouchBridge::m_fnWarpToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  VX_CHECK_PARAMETER(p);
  PyObject* ids = Item(p, STR_TUPSETTING_MESH_WARP);
  if (!ids) {
    VX_NULL_LINE("pTupParameter");
    return E_POINTER;
  }
  ReadInt(TupleItem(ids, 0), t.tagLiquifySetting.nWarpMaskID);
  // The two places are read separately, so a refused protect mask does not undo the warp mask
  // already stored.
  ReadInt(TupleItem(ids, 1), t.tagLiquifySetting.nProtectMaskID);
  return S_OK;
}
