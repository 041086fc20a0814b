// Converters of the face and spot retouching: spots, red eyes, object clone
// and wrinkle removal, teeth, skin, and the per-face shape edits.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <new>

#include "AssertLines.h"
#include "PyRetouchBridge.h"
#include "RetouchScriptValues.h"
#include "definitions/SharedConstants.h"

using namespace retouch_module;

namespace {

// Turns the dicts scripts pass for spot, red eye, clone, wrinkle, teeth, skin and face edits into
// the matching settings of a task record. Each converter picks its member of the record and copies
// key by key, and two shared readers serve the edits with a common layout: ReadClone for clone and
// wrinkle removal, ReadFaces for the per-face lists. Values that cannot be used are flagged
// through MarkUnusable in the colour reader, while the HRESULT reports a failed parameter check,
// an oversized list or a failed allocation.
struct CloneKeys {
  const char *type, *id, *src, *dst, *mode, *scale, *blend;
};

// The caller's key table decides which dict entries are read, so both edits share one layout and
// one order. Each region is a five-part tuple: left, top, width, height, angle.
HRESULT ReadClone(PyObject* p, tagObjectCloneSetting& s, const CloneKeys& k) {
  VX_CHECK_PARAMETER(p);
  ReadKey(p, k.type, s.nMaskType);
  ReadKey(p, k.id, s.nMaskID);
  ReadTuple(Item(p, k.src), s.rectSrc.nLeft, s.rectSrc.nTop, s.rectSrc.nWidth, s.rectSrc.nHeight, s.rectSrc.fAngle);
  ReadTuple(Item(p, k.dst), s.rectDst.nLeft, s.rectDst.nTop, s.rectDst.nWidth, s.rectDst.nHeight, s.rectDst.fAngle);
  ReadKey(p, k.mode, s.nMode);
  ReadKey(p, k.scale, s.fScale);
  // The key is read as a plain int32 and cast to the enum afterwards. The field is assigned only
  // when the read succeeds, so a missing key keeps the present blend type.
  int32_t blend = int32_t(s.nBlendType);
  if (ReadKey(p, k.blend, blend)) s.nBlendType = CloneBlendType(blend);
  return S_OK;
}

// Four ints, the first unused, the other three into 16-bit components.
void ReadSkinRGB(PyObject* value, PIXEL* rgb) {
  int32_t c[4] = {0, rgb[0], rgb[1], rgb[2]};
  // Anything but four entries leaves the colour as it was and is not flagged as unusable.
  if (TupleSize(value) != 4) return;
  for (size_t i = 0; i < 4; ++i) {
    // The first entry is never stored but must still be a readable int, or the whole value is
    // flagged. Components before a bad entry have already been written, so the flag and not the
    // colour tells whether the value counts.
    if (!ReadInt(TupleItem(value, i), c[i])) {
      MarkUnusable();
      return;
    }
    // Keeps the low 16 bits instead of clamping: 65535 stays, 65536 becomes 0 and -1 becomes
    // 65535.
    if (i > 0) rgb[i - 1] = PIXEL(c[i] & 0xFFFF);
  }
}

// One entry per face. A value that is not a list counts -1 faces and makes
// no array; the core's readers take no face from a negative count.
template <class Container>
HRESULT ReadFaces(PyObject* p, Container& c, const char* szIDKey, const char* szAmountKey) {
  VX_CHECK_PARAMETER(p);
  PyObject* list = Item(p, STR_LSTMASK_PER_CATEGORY);
  // A missing list is no error: the container keeps the count and pointer it came with.
  if (!list) return S_OK;
  const int64_t n = ListLength(list);
  if (n < 0) {
    c.nArraySize = -1;
    return S_OK;
  }
  if (n > INT32_MAX) return E_POINTER;
  using Entry = std::remove_pointer_t<decltype(c.pSettingArray)>;
  // An empty list still gets one entry, so the pointer is not null while the count is 0. The array
  // is left with the container; nothing here frees it.
  c.pSettingArray = new (std::nothrow) Entry[size_t(n ? n : 1)];
  if (!c.pSettingArray) return E_POINTER;
  // Set only once the array exists, so a failed allocation never leaves a new count without
  // entries behind it. The cast fits because larger lists were turned away above.
  c.nArraySize = int(n);
  for (int64_t i = 0; i < n; ++i) {
    PyObject* d = ListItem(list, i);
    // A face that is not a dict is skipped but keeps its place. For a list of three with None in
    // the middle the count is 3, and entry 2 still matches the third list item.
    if (!d || !PyDict_Check(d)) continue;
    ReadKey(d, szIDKey, c.pSettingArray[i].nMaskID);
    ReadKey(d, szAmountKey, c.pSettingArray[i].nAmount);
    VX_DLOG("face %d: id %d amount %d", int(i), c.pSettingArray[i].nMaskID, c.pSettingArray[i].nAmount);
  }
  return S_OK;
}

}  // namespace

HRESULT PyRetouchBridge::m_fnSpotRemovalToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  VX_CHECK_PARAMETER(p);
  tagSpotRemoveSetting& s = t.tagSpotRemoveSetting;
  ReadTuple(Item(p, STR_SPOT_SRC_XY), s.nSrcX, s.nSrcY);
  ReadTuple(Item(p, STR_SPOT_DST_XY), s.nDstX, s.nDstY);
  ReadKey(p, STR_SPOT_STYLE, s.nStyle);
  ReadKey(p, STR_SPOT_RADIUS, s.nRadius);
  ReadKey(p, STR_SPOT_OPACITY, s.nOpacity);
  ReadKey(p, STR_SPOT_FEATHER, s.nFeather);
  return S_OK;
}

HRESULT PyRetouchBridge::m_fnRedEyeToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  VX_CHECK_PARAMETER(p);
  tagRedEyeRecoverySetting& s = t.tagRedEyeRecoverySetting;
  ReadKey(p, STR_REDEYE_DARKEN, s.nDarkenLevel);
  ReadTuple(Item(p, STR_REDEYE_CENTER), s.nCx, s.nCy);
  ReadTuple(Item(p, STR_REDEYE_INNER_SEMIXY), s.nSemiMajor, s.nSemiMinor);
  ReadTuple(Item(p, STR_REDEYE_OUTER_SEMIXY), s.nOuterSemiMajor, s.nOuterSemiMinor);
  ReadKey(p, STR_REDEYE_ANGLE, s.fAngle);
  return S_OK;
}

HRESULT PyRetouchBridge::m_fnObjectCloneToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  // The table is positional: its order must follow the members of CloneKeys, since all are plain
  // strings and a swap would compile unnoticed.
  static const CloneKeys keys = {STR_OBJ_CLONE_MASK_TYPE, STR_OBJ_CLONE_MASK_ID, STR_OBJ_CLONE_SRC_ROI,
                                 STR_OBJ_CLONE_DST_ROI,   STR_OBJ_CLONE_MODE,    STR_OBJ_CLONE_SCALE,
                                 STR_OBJ_CLONE_BLEND_STYLE};
  return ReadClone(p, t.tagObjectCloneSetting, keys);
}

HRESULT PyRetouchBridge::m_fnWrinkleRemovalToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  static const CloneKeys keys = {STR_WRINKLE_REMOVAL_MASK_TYPE, STR_WRINKLE_REMOVAL_MASK_ID,
                                 STR_WRINKLE_REMOVAL_SRC_ROI,   STR_WRINKLE_REMOVAL_DST_ROI,
                                 STR_WRINKLE_REMOVAL_MODE,      STR_WRINKLE_REMOVAL_SCALE,
                                 STR_WRINKLE_REMOVAL_BLEND_STYLE};
  return ReadClone(p, t.wrinkleRemovalSetting, keys);
}

HRESULT PyRetouchBridge::m_fnToothToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  VX_CHECK_PARAMETER(p);
  MaskToothSetting& s = t.MaskToothSetting;
  ReadKey(p, STR_TOOTH_MASK_ID, s.nMaskID);
  ReadKey(p, STR_TOOTH_BRIGHTNESS, s.nToothBrightness);
  ReadKey(p, STR_TOOTH_THRESHOLD, s.nToothThreshold);
  // Fixed here and not read from the dict, so a script cannot choose another mask type for this
  // edit.
  s.nMaskType = MASK_BRUSH;
  return S_OK;
}

HRESULT PyRetouchBridge::m_fnSkinSmoothToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  VX_CHECK_PARAMETER(p);
  tagSkinSmoothSetting& s = t.tagSkinSmoothSetting;
  ReadKey(p, STR_SKINSMOOTH_MASK_ID, s.nMaskID);
  ReadKey(p, STR_SKINSMOOTH_AMOUNT, s.nAmount);
  ReadKey(p, STR_SKINSMOOTH_DETAIL, s.nDetail);
  s.nMaskType = MASK_BRUSH;
  return S_OK;
}

HRESULT PyRetouchBridge::m_fnSkinToneToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  VX_CHECK_PARAMETER(p);
  tagSkinToneSetting& s = t.tagSkinToneSetting;
  ReadKey(p, STR_SKINTONE_MASK_ID, s.nMaskID);
  ReadSkinRGB(Item(p, STR_SKINTONE_SRC_RGB), s.srcRGB);
  ReadSkinRGB(Item(p, STR_SKINTONE_DST_RGB), s.dstRGB);
  ReadKey(p, STR_SKINTONE_THRESHOLD, s.fThreshold);
  ReadKey(p, STR_SKINTONE_AMOUNT, s.fAmount);
  ReadKey(p, STR_SKINTONE_WARMTH, s.fWarnth);
  ReadKey(p, STR_SKINTONE_TINT, s.fTint);
  ReadKey(p, STR_SKINTONE_WHITEN, s.fWhiten);
  int32_t show;
  // show has no starting value and is used only after a successful read. The mask keeps the low
  // byte, so 1 turns the display on and 256 counts as off.
  if (ReadKey(p, STR_SKINTONE_SHOWMASK, show)) s.bShowMask = BOOL(show & 0xFF);
  ReadTuple(Item(p, STR_SKINTONE_DROPPOS), s.nDropperX, s.nDropperY);
  s.nMaskType = MASK_BRUSH;
  return S_OK;
}

HRESULT PyRetouchBridge::m_fnEyeLargeToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  return ReadFaces(p, t.eyeEnlargeSetting, STR_EYE_ENLARGE_MASK_ID, STR_EYE_ENLARGE_AMOUNT);
}

HRESULT PyRetouchBridge::m_fnFaceThinningToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  return ReadFaces(p, t.faceThinningSetting, STR_FACE_THINNING_MASK_ID, STR_FACE_THINNING_AMOUNT);
}

HRESULT PyRetouchBridge::m_fnEyeBagRemoverToTrTaskInfo(PyObject* p, tagTaskInfo& t) {
  return ReadFaces(p, t.eyeBagRemovalSetting, STR_EYEBAG_REMOVAL_MASK_ID, STR_EYEBAG_REMOVAL_AMOUNT);
}
