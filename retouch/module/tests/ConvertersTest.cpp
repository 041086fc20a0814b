// The converters' records for script values, read in an embedded
// interpreter. Every case also checks that no script error is left pending.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Interpreter.h"
#include "PyRetouchBridge.h"
#include "platform/SystemLog.h"
#include "support/DebugLog.h"

namespace {

using retouch_module_test::Eval;

// One row of a table: a task, the Python expression for its parameter, the code the converter must
// return, and a look at the resulting record. The check runs for failure codes too, so a row that
// expects a refusal either passes an empty check or tests only what the header holds then.
struct Case {
  long lTaskID;
  const char* szParameter;
  HRESULT hr;
  std::function<void(const tagTaskInfo&)> check;
};

// Takes one row through the whole life of a record: evaluate, convert, check, release. The check
// has to come before the release, which may take away arrays the check reads; the camera table's
// pointer, for one, is null afterwards.
void RunCase(const Case& c) {
  // The rows share the assertions below, so a failure is only traceable to its row through this
  // task number and expression.
  SCOPED_TRACE(std::to_string(c.lTaskID) + " " + c.szParameter);
  PyObject* parameter = Eval(c.szParameter);
  // A fatal assertion returns from this function only: the row is given up, while the caller's
  // loop goes on with the next one.
  ASSERT_NE(nullptr, parameter);
  tagTaskInfo record;
  EXPECT_EQ(c.hr, PyRetouchBridge::m_fnPyObjectToTrTaskInfo(c.lTaskID, parameter, record));
  EXPECT_EQ(nullptr, PyErr_Occurred());
  // An error left pending has been reported by the line above; clearing it keeps it from
  // disturbing the check or the evaluation of the next row.
  PyErr_Clear();
  c.check(record);
  PyRetouchBridge::m_fnReleaseTrTaskInfoResource(c.lTaskID, record);
  Py_DECREF(parameter);
}

// Covers what is common to the tasks: the function id, the effect version, and the codes for tasks
// that are refused. PY_SET_HSL answers E_INVALIDARG with the id still 0, whereas
// PY_SET_WRINKLE_SELECTION answers E_NOTIMPL with its id already filled in.
TEST(RetouchConverters, HeaderAndDispatch) {
  // The expected versions fit EffVer divided by 16 and held within 3 to 10: 48 gives 3, 144 gives
  // 9, 32 gives 3 rather than 2, and 200 gives 10 rather than 12. A text leaves the 10 that a
  // missing key gives. The parameter may also be a list, whose third item is then the version: 96
  // gives 6.
  const Case cases[] = {
      {PY_SET_TONE, "{'Xpo': 0.5}", S_OK,
       [](const tagTaskInfo& t) {
         EXPECT_EQ(0x41, t.functionId);
         EXPECT_EQ(10, t.effectVersion);
         EXPECT_EQ(0.5, t.tagToneSetting.dExposure);
         EXPECT_EQ(0, t.tagToneSetting.nRecovery);
       }},
      {PY_SET_TONE, "{'EffVer': 48}", S_OK, [](const tagTaskInfo& t) { EXPECT_EQ(3, t.effectVersion); }},
      {PY_SET_TONE, "{'EffVer': 32}", S_OK, [](const tagTaskInfo& t) { EXPECT_EQ(3, t.effectVersion); }},
      {PY_SET_TONE, "{'EffVer': 144}", S_OK, [](const tagTaskInfo& t) { EXPECT_EQ(9, t.effectVersion); }},
      {PY_SET_TONE, "{'EffVer': 200}", S_OK, [](const tagTaskInfo& t) { EXPECT_EQ(10, t.effectVersion); }},
      {PY_SET_TONE, "{'EffVer': 'x'}", S_OK, [](const tagTaskInfo& t) { EXPECT_EQ(10, t.effectVersion); }},
      {PY_SET_TONE, "[1, 2, 96]", S_OK, [](const tagTaskInfo& t) { EXPECT_EQ(6, t.effectVersion); }},
      {PY_SET_HSL, "{}", E_INVALIDARG, [](const tagTaskInfo& t) { EXPECT_EQ(0, t.functionId); }},
      {PY_SET_WRINKLE_SELECTION, "{}", E_NOTIMPL, [](const tagTaskInfo& t) { EXPECT_EQ(0xC2, t.functionId); }},
      {PY_SET_DEHAZE, "{'DhzAmt': 30}", S_OK,
       [](const tagTaskInfo& t) {
         EXPECT_EQ(0x301, t.functionId);
         // The field is a float but the key takes integers: 30 is stored as 30.0, while the 30.5
         // tried in DetailGeometryFinishing is refused and leaves 0.
         EXPECT_EQ(30.0f, t.tagDehazeSetting.fAmount);
       }},
  };
  for (const Case& c : cases) RunCase(c);
}

// Checks where each key lands and what stays behind when a key is missing or refused. Most rows
// therefore also look at a field their parameter does not set.
TEST(RetouchConverters, ToneAndColour) {
  const Case cases[] = {
      {PY_SET_WB, "{'Tmp': 6500}", S_OK,
       [](const tagTaskInfo& t) {
         EXPECT_EQ(6500, t.tagWBSetting.nTemperature);
         // This default belongs to a missing WPTmp key. The next row passes the key with a text,
         // and the field is 0 there instead.
         EXPECT_EQ(5000, t.tagWBSetting.nWhitePointTemperature);
       }},
      {PY_SET_WB, "{'WPTmp': 'x', 'Tnt': 2**40}", S_OK,
       [](const tagTaskInfo& t) {
         EXPECT_EQ(0, t.tagWBSetting.nWhitePointTemperature);
         // 2**40 does not fit 32 bits, so the tint keeps its 0 and is not cut to its low bits; the
         // conversion still succeeds.
         EXPECT_EQ(0, t.tagWBSetting.nTint);
       }},
      {PY_SET_WB, "{'ImageCameraXYZMatrix': {0: (1.0, 2.0, 3.0), 1: (4, 5, 6), 2: (7, 8, 9)}}", S_OK,
       [](const tagTaskInfo& t) { EXPECT_EQ(0.0f, t.tagWBSetting.rawInfo.fCameraXYZMatrix[0][0]); }},
      {PY_SET_WB,
       "{'ImageCameraXYZMatrix': {0: (1.0, 2.0, 3.0), 1: (4, 5, 6), 3: (7, 8, 9), 'z': 1},"
       " 'ImageCameraMultiplyMatrix': (1.5, 2.5), 'ImageRAWDataSrcType': 2}",
       S_OK,
       [](const tagTaskInfo& t) {
         // This dictionary has four entries, and its rows are stored; the three-entry one in the
         // row before left the matrix at zero. Keys 0, 1 and 3 fill the rows of those numbers, the
         // absent key 2 leaves row 2 at zero, and 'z' matches no row.
         const RawInfo& r = t.tagWBSetting.rawInfo;
         EXPECT_EQ(1.0f, r.fCameraXYZMatrix[0][0]);
         EXPECT_EQ(6.0f, r.fCameraXYZMatrix[1][2]);
         EXPECT_EQ(0.0f, r.fCameraXYZMatrix[2][0]);
         EXPECT_EQ(9.0f, r.fCameraXYZMatrix[3][2]);
         // Two items fill the first two elements and the third keeps its 0, which is how ReadItems
         // works; ReadTupleArray would refuse the tuple for its length.
         EXPECT_EQ(2.5f, r.fCameraMultiplyMatrix[1]);
         EXPECT_EQ(0.0f, r.fCameraMultiplyMatrix[2]);
         EXPECT_EQ(2, int(r.eRawDataSrcType));
       }},
      {PY_SET_TONE, "{'Rcv': 40.0, 'Ctr': 12, 'Brt': '3'}", S_OK,
       [](const tagTaskInfo& t) {
         EXPECT_EQ(0, t.tagToneSetting.nRecovery);  // a float is refused for an int
         EXPECT_EQ(12, t.tagToneSetting.nContrast);
         // A text is not parsed, even when it spells a number.
         EXPECT_EQ(0, t.tagToneSetting.nBrightness);
         EXPECT_FALSE(t.tagToneSetting.bUsePivotPoint);
       }},
      {PY_SET_LEVEL, "{'LvR': (3, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0), 'LvB': (2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)}",
       S_OK,
       [](const tagTaskInfo& t) {
         const tagToneLevelSetting& s = t.tagToneLevelSetting;
         // The channels share one count. LvR brings 3 and LvB brings 2, and the 2 that remains
         // shows that LvB is read after LvR.
         EXPECT_EQ(2, s.nPivotCount);
         EXPECT_EQ(255, s.ChannelPivot[0].nPivotX[1]);
         EXPECT_EQ(255, s.ChannelPivot[0].nPivotY[1]);
         // After the count the tuple holds pairs with Y first: Y[i] is item 1 + 2i and X[i] is
         // item 2 + 2i. LvB counts upward from its second item, so Y[0] is 1, X[0] is 2 and X[4],
         // the last item, is 10.
         EXPECT_EQ(1, s.ChannelPivot[2].nPivotY[0]);
         EXPECT_EQ(2, s.ChannelPivot[2].nPivotX[0]);
         EXPECT_EQ(10, s.ChannelPivot[2].nPivotX[4]);
       }},
      // A tuple whose items do not all convert would be half applied.
      {PY_SET_LEVEL_RGB, "{'LvRGB': (2, 10, 'x', 3, 4, 5, 6, 7, 8, 9, 10)}", E_INVALIDARG,
       [](const tagTaskInfo&) {}},
      {PY_SET_TONE_CURVE, "{'TCurvPts': [(i / 25.0, i / 25.0) for i in range(25)], 'TCurvQ1': 0.3}", S_OK,
       [](const tagTaskInfo& t) {
         // Of the 25 points offered, the first 20 are stored and the rest dropped without a
         // refusal, so the last one kept is 19 / 25 = 0.76. In the next row a text in place of the
         // list gives a count of -1, which differs from an empty curve's 0.
         EXPECT_EQ(20, t.tagToneCurveRGBSetting.nPivotCount);
         EXPECT_FLOAT_EQ(19 / 25.0f, t.tagToneCurveRGBSetting.fPivotX[19]);
         EXPECT_FLOAT_EQ(0.3f, t.tagToneCurveRGBSetting.fQ1Pivot);
       }},
      {PY_SET_TONE_CURVE, "{'TCurvPts': 'x'}", S_OK,
       [](const tagTaskInfo& t) { EXPECT_EQ(-1, t.tagToneCurveRGBSetting.nPivotCount); }},
      {PY_SET_TONE_CURVE_CHANNEL, "{29: {'TCurvGHL': 5, 'TCurvGPts': [(0.1, 0.2)]}}", S_OK,
       [](const tagTaskInfo& t) {
         // The outer key is the integer 29, not a text, and its dictionary goes to element 1.
         // Channels without a key keep their defaults, here 0.25 for the first pivot and 65535 for
         // the maximum.
         const tagToneCurveSetting& s = t.tagToneCurveSetting;
         EXPECT_EQ(5, s.ChannelSetting[1].nHighlights);
         EXPECT_EQ(1, s.ChannelSetting[1].nPivotCount);
         EXPECT_EQ(0, s.ChannelSetting[0].nHighlights);
         EXPECT_EQ(0.25f, s.ChannelSetting[2].fQ1Pivot);
         EXPECT_EQ(65535, s.ChannelSetting[2].nMaxValue);
       }},
      {PY_SET_HSL_VIB, "{'HSL_H': tuple(range(8)), 'HSL_S': (1, 2), 'Vib': 9}", S_OK,
       [](const tagTaskInfo& t) {
         EXPECT_EQ(7, t.tagHSLColorSetting.nColorHue[7]);
         // Two items where eight are wanted: the tuple is refused whole, so even its first item is
         // not stored, and the keys after it are still read.
         EXPECT_EQ(0, t.tagHSLColorSetting.nColorSaturation[0]);
         EXPECT_EQ(9, t.tagHSLColorSetting.nVibrancy);
       }},
      {PY_SET_BLACK_WHITE, "{'BW_L': tuple(range(8)), 'BW': 1}", S_OK,
       [](const tagTaskInfo& t) { EXPECT_EQ(7, t.tagBWLuminanceSetting.nBWLuminance[7]); }},
      {PY_SET_SATURATION, "{'Sat': -20}", S_OK,
       [](const tagTaskInfo& t) { EXPECT_EQ(-20, t.tagSaturationSetting.nSaturation); }},
      {PY_SET_SPLITTONE, "{'STLtHue': 30, 'STBalance': -5.5}", S_OK,
       [](const tagTaskInfo& t) {
         // Float fields take integers as well as floats.
         EXPECT_EQ(30.0f, t.tagSplitToneEffectSetting.fLightHue);
         EXPECT_EQ(-5.5f, t.tagSplitToneEffectSetting.fBalance);
       }},
  };
  for (const Case& c : cases) RunCase(c);
}

// Values no record can use are refused at the push: NaN and infinities in
// any numeric field, a tuple only part of whose items convert, divisions
// whose product passes the table limit (three near 2^21 make 2^64, which
// wrapped to 0 and let the core read past the list). A single value of the
// wrong type still keeps the field's earlier value.
TEST(RetouchConverters, UnusableValuesAreRefused) {
  // Rows that expect S_OK mark the border of the refusal. For the integer Ctr, 1e300 is merely a
  // float and keeps the earlier value, but minus infinity refuses the push. A LvG of three items
  // has the wrong length and is ignored; one of eleven with a 0.5 among them would be half stored
  // and is refused. 1e39 exceeds the range of a float field but is finite, so it passes.
  const struct {
    long lTaskID;
    const char* szParameter;
    HRESULT hr;
  } cases[] = {
      {PY_SET_TONE, "{'Xpo': float('inf')}", E_INVALIDARG},
      {PY_SET_TONE, "{'Xpo': float('nan')}", E_INVALIDARG},
      {PY_SET_TONE, "{'Ctr': float('-inf')}", E_INVALIDARG},
      {PY_SET_TONE, "{'EffVer': float('nan')}", E_INVALIDARG},
      {PY_SET_TONE, "{'Xpo': 'x', 'Ctr': 1e300}", S_OK},
      {PY_SET_LEVEL_RGB, "{'LvRGB': (3, 0, 0, 150, 128, 0.5, 255, 0, 0, 0, 0)}", E_INVALIDARG},
      {PY_SET_LEVEL, "{'LvG': (3, 0, 0, 150, 128, 0.5, 255, 0, 0, 0, 0)}", E_INVALIDARG},
      {PY_SET_LEVEL, "{'LvG': (3, 0, 0)}", S_OK},
      {PY_SET_LENS_CORRECTION, "{'LCPrf1': (float('nan'),) + (0.0,) * 15}", E_INVALIDARG},
      {PY_SET_LENS_CORRECTION, "{'LCPrf1': (0.0, 'x') + (0.0,) * 14}", E_INVALIDARG},
      {PY_SET_PEGRAIN, "{'PEGrainAmount': float('nan')}", E_INVALIDARG},
      {PY_SET_TONE_CURVE, "{'TCurvPts': [(0.0, 0.0), (0.5, float('inf'))]}", E_INVALIDARG},
      {PY_SET_WB, "{'ImageCameraMultiplyMatrix': (1.0, 'x', 1.0, 1.0)}", E_INVALIDARG},
      {PY_SET_SPLITTONE, "{'STLtHue': 1e39}", S_OK},
      {PY_SET_BLUR_TOOL, "{'BlurToolLevel': 1e300, 'BlurToolCenterXY': (0.5, 0.5)}", S_OK},
      {PY_SET_CAMERA_CORRECTION,
       "{'CCDivHue': 2**21, 'CCDivSat': 2**21, 'CCDivVal': 2**22, 'CCParam': [(0, 0, 0, 0, 1.0, 1.0)] * 72}",
       E_INVALIDARG},
      {PY_SET_CAMERA_CORRECTION, "{'CCDivHue': 2**24, 'CCDivSat': 2, 'CCDivVal': 1, 'CCParam': [(0, 0, 0, 0, 1.0, 1.0)]}",
       E_INVALIDARG},
      {PY_SET_CAMERA_CORRECTION, "{'CCDivHue': -1, 'CCDivSat': 2, 'CCDivVal': 1, 'CCParam': [(0, 0, 0, 0, 1.0, 1.0)]}",
       E_INVALIDARG},
      {PY_SET_CAMERA_CORRECTION, "{'CCDivHue': 2, 'CCDivSat': 2, 'CCDivVal': 1, 'CCParam': [(0, 0, 0, 0, 1.0, 'x')]}",
       E_INVALIDARG},
      {PY_SET_CAMERA_CORRECTION, "{'CCDivHue': 2**8, 'CCDivSat': 2**8, 'CCDivVal': 1, 'CCParam': [(0, 0, 0, 0, 1.0, 1.0)]}",
       S_OK},
  };
  // The last rows vary the camera divisions. 2**21 * 2**21 * 2**22 is 2**64, which is 0 in 64
  // bits, so a limit tested on the wrapped product would let it through. 2**24 * 2 is 2**25 and
  // still too many, -1 is refused as a division, and 2**8 * 2**8 = 65536 is accepted although the
  // list has a single entry.
  for (const auto& c : cases) {
    // Only the code is compared, since a refused record promises nothing about its fields. RunCase
    // still releases it, so a release has to cope with a conversion that failed partway.
    RunCase({c.lTaskID, c.szParameter, c.hr, [](const tagTaskInfo&) {}});
  }
}

// The table's length comes from the divisions, 2 * 2 * 2 = 8, and not from the three items in the
// list. The test calls the converter directly, because it has to look at the pointer after the
// release, which RunCase gives no chance to do.
TEST(RetouchConverters, CameraTableSizedByItsDivisions) {
  PyObject* parameter = Eval(
      "{'CCDivHue': 2, 'CCDivSat': 2, 'CCDivVal': 2, 'CCVAdj': (0.5, 10, -5, 20),"
      " 'CCParam': [(1, 2, 3, 4, 0.5, 0.25), 'x', (9, 9, 9, 9, 2.0, 3.0)]}");
  ASSERT_NE(nullptr, parameter);
  tagTaskInfo t;
  ASSERT_EQ(S_OK, PyRetouchBridge::m_fnPyObjectToTrTaskInfo(PY_SET_CAMERA_CORRECTION, parameter, t));
  EXPECT_EQ(nullptr, PyErr_Occurred());
  const tagCameraCorrectTable& s = t.cameracorrecttable;
  // CCVAdj is ordered exposure, brightness, blacks, contrast; the four differing values would show
  // a swap.
  EXPECT_EQ(0.5, s.dExposure);
  EXPECT_EQ(10, s.nBrightness);
  EXPECT_EQ(-5, s.nBlacks);
  EXPECT_EQ(20, s.nContrast);
  // No CCVersion key is given, so this is the default.
  EXPECT_EQ(2, int(s.cpVersion));
  // Fatal, because the lines below read through the pointer.
  ASSERT_NE(nullptr, s.pTable);
  // The shift is the fourth item of an entry's tuple, and the two scales are the fifth and sixth,
  // as the 3.0 of entry 2 shows.
  EXPECT_EQ(4, s.pTable[0].nHueShift);
  // The second list item is a text, not a tuple. It leaves its entry neutral and does not move the
  // next item up, and the push succeeds; a tuple of six with a text inside it would refuse the
  // push, as UnusableValuesAreRefused shows.
  EXPECT_EQ(0, s.pTable[1].nHueDiv);
  EXPECT_EQ(1.0, s.pTable[1].dSatScale);
  EXPECT_EQ(3.0, s.pTable[2].dValScale);
  // The core reads 8 entries: those beyond the list are neutral.
  for (int i = 3; i < 8; ++i) {
    // Neutral means a shift of 0 and scales of 1. Zeroed memory would not do, since a saturation
    // scale of 0 is not neutral.
    EXPECT_EQ(0, s.pTable[i].nHueShift);
    EXPECT_EQ(1.0, s.pTable[i].dSatScale);
  }
  PyRetouchBridge::m_fnReleaseTrTaskInfoResource(PY_SET_CAMERA_CORRECTION, t);
  // The release also resets the pointer, so the record is not left pointing at a table that is
  // gone.
  EXPECT_EQ(nullptr, t.cameracorrecttable.pTable);
  Py_DECREF(parameter);
}

// Follows the same pattern for the sharpening, lens, crop and finishing records, whose defaults
// are often not zero and so need setting before the keys are read.
TEST(RetouchConverters, DetailGeometryFinishing) {
  const Case cases[] = {
      {PY_SET_SHARPNESS, "{'SrpAmt': 40, 'SrpRds': 1}", S_OK,
       [](const tagTaskInfo& t) {
         EXPECT_EQ(40, t.tagSharpenSetting.nAmount);
         EXPECT_EQ(1.0f, t.tagSharpenSetting.fRadius);
         // Not set by the parameter: 8 is the default. The next row gives the amount as 40.0,
         // which is refused although it is a whole number.
         EXPECT_EQ(8.0f, t.tagSharpenSetting.fMidRadius);
       }},
      {PY_SET_SHARPNESS, "{'SrpAmt': 40.0}", S_OK,
       [](const tagTaskInfo& t) { EXPECT_EQ(0, t.tagSharpenSetting.nAmount); }},
      {PY_SET_NOISE, "{'LNsAmnt': 10, 'NsISO': 800}", S_OK,
       [](const tagTaskInfo& t) {
         EXPECT_EQ(10, t.tagDeNoiseSetting.nLAmount);
         EXPECT_EQ(800, t.tagDeNoiseSetting.nISO);
         // A ratio of 1 is the default when the script gives none.
         EXPECT_EQ(1.0f, t.tagDeNoiseSetting.fResizeRatio);
       }},
      {PY_SET_CLARITY, "{'Clr': 33}", S_OK, [](const tagTaskInfo& t) { EXPECT_EQ(33, t.tagClaritySetting.nClarity); }},
      {PY_SET_HDR, "{'HDR_ES': 2, 'HDR_GR': 4}", S_OK,
       [](const tagTaskInfo& t) {
         EXPECT_EQ(2.0f, t.tagHDRSetting.fEdge_strength);
         EXPECT_EQ(4, t.tagHDRSetting.nGlow_radius);
         EXPECT_EQ(1, t.tagHDRSetting.nEdge_radius);
       }},
      {PY_SET_LENS_CORRECTION, "{'LCPrfSF': 1.5, 'LCDist': 3}", S_OK,
       [](const tagTaskInfo& t) {
         const tagLensCorrectSetting& s = t.tagLensCorrectSetting;
         EXPECT_EQ(3, s.nDistortion);
         // One LCPrfSF key sets the source factor of both automatic settings, while the
         // destination factors, scales and weights keep their defaults.
         EXPECT_EQ(1.5, s.autoSetting1.dSrcSensorFactor);
         EXPECT_EQ(1.5, s.autoSetting2.dSrcSensorFactor);
         EXPECT_EQ(1.0, s.autoSetting1.dDstSensorFactor);
         EXPECT_EQ(1.0, s.autoSetting2.VignetteParams.dScale);
         EXPECT_EQ(0.5, s.autoSetting2.VignetteParams.dWeight);
       }},
      {PY_SET_LENS_CORRECTION, "{'LCPrf1': tuple(float(i) for i in range(16))}", S_OK,
       [](const tagTaskInfo& t) {
         // Each item equals its own index, so an expected value names the place it was read from:
         // items 2, 3 and 11 are parameters, items 12 and 15 are weights. The scale has no item in
         // the tuple and keeps its 1.
         const AutoLensCorrectSetting& a = t.tagLensCorrectSetting.autoSetting1;
         EXPECT_EQ(2.0, a.DistortParams.dParam3);
         EXPECT_EQ(3.0, a.CARedParams.dParam1);
         EXPECT_EQ(11.0, a.VignetteParams.dParam3);
         EXPECT_EQ(12.0, a.DistortParams.dWeight);
         EXPECT_EQ(15.0, a.VignetteParams.dWeight);
         EXPECT_EQ(1.0, a.DistortParams.dScale);
       }},
      {PY_SET_CROPROTATE, "{'CrpRct': (10, 20, 300, 200), 'RtAgl': 1.5}", S_OK,
       [](const tagTaskInfo& t) {
         // The order is left, top, width, height. The same numbers in a list are ignored in the
         // next row, as only a tuple is read here, and a tuple with a text in second place is
         // refused, since left alone would have been stored.
         EXPECT_EQ(10, t.tagCropRotateSetting.nLeft);
         EXPECT_EQ(200, t.tagCropRotateSetting.nHeight);
         EXPECT_EQ(1.5f, t.tagCropRotateSetting.fAngle);
       }},
      {PY_SET_CROPROTATE, "{'CrpRct': [10, 20, 300, 200]}", S_OK,
       [](const tagTaskInfo& t) { EXPECT_EQ(0, t.tagCropRotateSetting.nLeft); }},
      {PY_SET_CROPROTATE, "{'CrpRct': (10, 'x', 300, 200)}", E_INVALIDARG, [](const tagTaskInfo&) {}},
      {PY_SET_VIGNETTE, "{'VgnAmt': -30}", S_OK,
       [](const tagTaskInfo& t) {
         EXPECT_EQ(-30, t.tagVignetteSetting.nAmount);
         EXPECT_EQ(100, t.tagVignetteSetting.nFeather);
         // Both vignette tasks fill this one record, and the mode tells them apart: 0 here, 1 for
         // the post-crop task in the next row, even with an empty dictionary.
         EXPECT_EQ(0, int(t.tagVignetteSetting.nMode));
       }},
      {PY_SET_POSTCROP_VIGNETTE, "{}", S_OK,
       [](const tagTaskInfo& t) { EXPECT_EQ(1, int(t.tagVignetteSetting.nMode)); }},
      {PY_SET_DEHAZE, "{'DhzAmt': 30.5}", S_OK,
       [](const tagTaskInfo& t) { EXPECT_EQ(0.0f, t.tagDehazeSetting.fAmount); }},
      {PY_SET_DEFRINGE, "{'DFAmnt': 3, 'DFHL': 40}", S_OK,
       [](const tagTaskInfo& t) {
         EXPECT_EQ(3, t.tagDefringeSetting.nAmount);
         EXPECT_EQ(40, t.tagDefringeSetting.nHighLight);
       }},
      // Effects the core has not built still get their records.
      {PY_SET_HDR, "None", S_OK, [](const tagTaskInfo& t) { EXPECT_EQ(0x100241, t.functionId); }},
  };
  for (const Case& c : cases) RunCase(c);
}

// Covers the records that carry masks. Some keep parallel arrays with one slot per list entry,
// others describe a single mask and take it from the list, and a few translate the script's mask
// type into another number.
TEST(RetouchConverters, MaskedAdjustments) {
  const Case cases[] = {
      {PY_SET_MASK_TONE,
       "{'LstMaskPerCat': [{'MskID': 3, 'MskTyp': 66, 'MskTnXpo': 0.7}, {'MskID': 5, 'MskTyp': 50}]}", S_OK,
       [](const tagTaskInfo& t) {
         // Entry i of the list fills slot i of the id, type and setting arrays alike. The second
         // entry has no exposure key, so its slot keeps 0 and does not inherit the 0.7 of the
         // first.
         const tagMaskToneSettingArray& a = t.tagMaskToneSettingArray;
         EXPECT_EQ(2, a.nCount);
         EXPECT_EQ(3, a.nMaskID[0]);
         EXPECT_EQ(66, a.nMaskType[0]);
         EXPECT_EQ(0.7, a.toneSettingArray[0].dExposure);
         EXPECT_EQ(5, a.nMaskID[1]);
         EXPECT_EQ(0.0, a.toneSettingArray[1].dExposure);
       }},
      // The arrays hold 46 masks: a longer list fills them and stops.
      {PY_SET_MASK_SATURATION, "{'LstMaskPerCat': [{'MskID': i, 'MskSat': i} for i in range(60)]}", S_OK,
       [](const tagTaskInfo& t) {
         const tagMaskSaturationSettingArray& a = t.tagMaskSaturationSettingArray;
         EXPECT_EQ(46, a.nCount);
         // Ids and saturations equal their position in the list, so 45 in slot 45 shows that the
         // last slot is filled and that nothing has shifted.
         EXPECT_EQ(45, a.nMaskID[45]);
         EXPECT_EQ(45, a.saturationSettingArray[45].nSaturation);
       }},
      // A value that is not a list counts -1 and fills no slot.
      {PY_SET_MASK_WB, "{'LstMaskPerCat': 'x'}", S_OK,
       [](const tagTaskInfo& t) {
         EXPECT_EQ(-1, t.tagMaskWBSettingArray.nCount);
         // The slot has its default although no entry was read, so the defaults do not depend on
         // the list.
         EXPECT_EQ(5000, t.tagMaskWBSettingArray.wbSettingArray[0].nWhitePointTemperature);
       }},
      {PY_SET_MASK_HSL, "{}", S_OK,
       [](const tagTaskInfo& t) {
         // Without a list the ids stay at -1; the first and the last slot are both looked at to
         // cover the ends of the array.
         EXPECT_EQ(-1, t.tagMaskHSLSettingArray.nMaskID[0]);
         EXPECT_EQ(-1, t.tagMaskHSLSettingArray.nMaskID[45]);
       }},
      {PY_SET_MASK_HSL, "{'LstMaskPerCat': []}", S_OK,
       [](const tagTaskInfo& t) { EXPECT_EQ(0, t.tagMaskHSLSettingArray.nCount); }},
      {PY_SET_MASK_DEFRINGE, "{'LstMaskPerCat': [{'MskDFAmt': 4}]}", S_OK,
       [](const tagTaskInfo& t) { EXPECT_EQ(4, t.tagMaskDefringeSetting.MaskSettingArray[0]); }},
      {PY_SET_DODGEBURN, "{'DgXpo': 0.5}", S_OK,
       [](const tagTaskInfo& t) {
         // Only the dodge exposure is given: both mask types default to 66, and the missing burn
         // mask id is -1.
         EXPECT_EQ(66, t.MaskDodgeBurnSetting.nDodgeMaskType);
         EXPECT_EQ(66, t.MaskDodgeBurnSetting.nBurnMaskType);
         EXPECT_EQ(0.5, t.MaskDodgeBurnSetting.dDodgeExposure);
         EXPECT_EQ(-1, t.MaskDodgeBurnSetting.nBurnMaskID);
       }},
      {PY_SET_PESEPIA,
       "{'LstMaskPerCat': [{'PESepMskType': 66, 'PESepMskID': 1}, {'PESepMskType': 50, 'PESepMskID': 2},"
       " {'PESepMskType': 66, 'PESepMskID': 3, 'PESepRGB': (255, 128, 0x10001)}]}",
       S_OK,
       [](const tagTaskInfo& t) {
         // The record has room for one mask, and of the two entries with type 66 the later one
         // remains.
         EXPECT_EQ(3, t.MaskTintSetting.nMaskID);
         EXPECT_EQ(66, t.MaskTintSetting.nMaskType);
         EXPECT_EQ(255, t.MaskTintSetting.RGB[0]);
         // A colour item beyond its field is cut to the low bits, not refused: 0x10001 becomes 1.
         EXPECT_EQ(1, t.MaskTintSetting.RGB[2]);
         EXPECT_EQ(0.0, t.MaskTintSetting.dAmount);
       }},
      {PY_SET_PESPLASH, "{'LstMaskPerCat': [{'PESplashMskType': 66, 'PESplashEnable': 1, 'PESplashRGB': (1, 2, 3)}]}",
       S_OK,
       [](const tagTaskInfo& t) {
         // The script's 66 is recorded as 22. A maintainer comparing scripts with records should
         // expect the two to differ.
         EXPECT_EQ(22, t.tagColorsplashSetting.nMaskType);
         EXPECT_TRUE(t.tagColorsplashSetting.bEnableColorsplash);
         EXPECT_EQ(3, t.tagColorsplashSetting.dropperColor.nB);
       }},
      {PY_SET_BLUR_TOOL, "{'BlurToolLevel': 12.7, 'BlurToolMaskType': 1}", S_OK,
       [](const tagTaskInfo& t) {
         const MaskLensBlurSetting& s = t.MaskLensBlurSetting;
         // The tool has its own numbering of mask types: 1 becomes 150 here, 5 becomes 0, and a
         // missing key gives 22, as the next rows show.
         EXPECT_EQ(150, s.nMaskType);
         EXPECT_EQ(12.7, s.settingNormal.dBlurLevel);
         // One level feeds all five blur settings. Those with an integer strength drop the
         // fraction, so 12.7 gives 12 and not 13, while the double and float ones keep it.
         EXPECT_EQ(12, s.settingBokeh.nStrength);
         EXPECT_FLOAT_EQ(12.7f, s.settingCircular.fStrength);
         EXPECT_FLOAT_EQ(12.7f, s.settingZoom.fStrength);
         EXPECT_EQ(12, s.settingMotion.Strength);
         EXPECT_EQ(0.0f, s.settingZoom.fCenterX);
       }},
      {PY_SET_BLUR_TOOL, "{'BlurToolMaskType': 5}", S_OK,
       [](const tagTaskInfo& t) { EXPECT_EQ(0, t.MaskLensBlurSetting.nMaskType); }},
      {PY_SET_BLUR_TOOL, "{}", S_OK, [](const tagTaskInfo& t) { EXPECT_EQ(22, t.MaskLensBlurSetting.nMaskType); }},
      {PY_SET_SHOW_MASK, "{'ShowMaskType': 70}", S_OK,
       [](const tagTaskInfo& t) { EXPECT_EQ(0, t.tagShowMaskSetting.nMaskType); }},
      {PY_SET_SHOW_MASK, "{'ShowMaskType': 118, 'ShowMaskColor': (1, 2, 3)}", S_OK,
       [](const tagTaskInfo& t) {
         // 118 is accepted as it stands, whereas 70 in the row above was recorded as 0.
         EXPECT_EQ(118, t.tagShowMaskSetting.nMaskType);
         EXPECT_EQ(2, t.tagShowMaskSetting.maskColor.nG);
       }},
      {PY_SET_PEGRAIN, "{'PEGrainAmount': 3}", S_OK,
       [](const tagTaskInfo& t) {
         EXPECT_EQ(3.0, t.MaskGrainSetting.dAmount);
         EXPECT_EQ(66, t.MaskGrainSetting.nMaskType);
       }},
  };
  for (const Case& c : cases) RunCase(c);
}

// Covers point and rectangle tuples, and the face effects whose records own an array sized by the
// script's list.
TEST(RetouchConverters, FaceAndSpot) {
  const Case cases[] = {
      {PY_SET_SPOT_REMOVAL, "{'SrcXY': (10, 20), 'DstXY': (30, 40), 'SptRds': 15}", S_OK,
       [](const tagTaskInfo& t) {
         const tagSpotRemoveSetting& s = t.tagSpotRemoveSetting;
         EXPECT_EQ(20, s.nSrcY);
         EXPECT_EQ(30, s.nDstX);
         EXPECT_EQ(15, s.nRadius);
         EXPECT_EQ(1, s.nOpacity);
       }},
      {PY_SET_REDEYERECOVERY, "{'Cnt': (5,), 'Dkn': 3}", S_OK,
       [](const tagTaskInfo& t) {
         // One item where a pair is wanted: the centre stays unset, and the darkening level after
         // it is still read.
         EXPECT_EQ(0, t.tagRedEyeRecoverySetting.nCx);
         EXPECT_EQ(3, t.tagRedEyeRecoverySetting.nDarkenLevel);
       }},
      {PY_SET_OBJECT_CLONE, "{'OCSrcROI': (0, 0, 100, 50, 0.5)}", S_OK,
       [](const tagTaskInfo& t) {
         const tagObjectCloneSetting& s = t.tagObjectCloneSetting;
         // The tuple mixes kinds: four integers for the rectangle, then a float for its angle.
         EXPECT_EQ(100, s.rectSrc.nWidth);
         EXPECT_EQ(0.5f, s.rectSrc.fAngle);
         EXPECT_EQ(1.0f, s.fScale);
         EXPECT_EQ(1, int(s.nBlendType));
       }},
      {PY_SET_WRINKLE_REMOVAL, "{'WRMskID': 4, 'OCMskID': 9}", S_OK,
       [](const tagTaskInfo& t) {
         EXPECT_EQ(4, t.wrinkleRemovalSetting.nMaskID);
         // OCMskID belongs to the clone task, so the wrinkle task leaves it unread.
         EXPECT_EQ(0, t.tagObjectCloneSetting.nMaskID);
       }},
      {PY_SET_TOOTH, "{'TTBrt': 5}", S_OK,
       [](const tagTaskInfo& t) {
         EXPECT_EQ(66, t.MaskToothSetting.nMaskType);
         EXPECT_EQ(-1, t.MaskToothSetting.nToothThreshold);
       }},
      {PY_SET_SKIN_SMOOTH, "{}", S_OK, [](const tagTaskInfo& t) { EXPECT_EQ(66, t.tagSkinSmoothSetting.nMaskType); }},
      {PY_SET_SKIN_TONE, "{'SKTSrcRGB': (255, 200, 150, 100), 'SKTShwMsk': 257}", S_OK,
       [](const tagTaskInfo& t) {
         const tagSkinToneSetting& s = t.tagSkinToneSetting;
         // Four items go into three places: the first is passed over, so 200, 150 and 100 are
         // stored and 255 is not.
         EXPECT_EQ(200, s.srcRGB[0]);
         EXPECT_EQ(100, s.srcRGB[2]);
         EXPECT_EQ(0, s.dstRGB[0]);
         // 257 ends up as 1 in the flag.
         EXPECT_EQ(1, int(s.bShowMask));
         EXPECT_EQ(66, s.nMaskType);
       }},
      {PY_SET_FACE_THINNING,
       "{'LstMaskPerCat': [{'FaceThinningMaskID': 7, 'FaceThinningAmount': 30}, {'FaceThinningMaskID': 9}]}", S_OK,
       [](const tagTaskInfo& t) {
         const FaceThinningSetting& s = t.faceThinningSetting;
         // Fatal checks guard the indexing below. They leave only this lambda, so RunCase still
         // releases the record.
         ASSERT_EQ(2, s.nArraySize);
         ASSERT_NE(nullptr, s.pSettingArray);
         EXPECT_EQ(30, s.pSettingArray[0].nAmount);
         EXPECT_EQ(7, s.pSettingArray[0].nMaskID);
         // The second face has no amount; its 0 shows that array elements have defined values
         // before their keys are read.
         EXPECT_EQ(0, s.pSettingArray[1].nAmount);
         EXPECT_EQ(9, s.pSettingArray[1].nMaskID);
       }},
      {PY_SET_EYE_ENLARGE, "{'LstMaskPerCat': []}", S_OK,
       [](const tagTaskInfo& t) { EXPECT_EQ(0, t.eyeEnlargeSetting.nArraySize); }},
      // A value that is not a list counts -1 faces and makes no array.
      {PY_SET_EYEBAG_REMOVAL, "{'LstMaskPerCat': 3}", S_OK,
       [](const tagTaskInfo& t) {
         EXPECT_EQ(-1, t.eyeBagRemovalSetting.nArraySize);
         EXPECT_EQ(nullptr, t.eyeBagRemovalSetting.pSettingArray);
       }},
  };
  for (const Case& c : cases) RunCase(c);
}

// Both tasks read the same key but give it different meanings: a list of mesh ids for PY_SET_MESH,
// a pair of mask ids for PY_SET_WARP. Unlike the other tasks tried with an empty dictionary, the
// mesh task fails without its key, with E_POINTER.
TEST(RetouchConverters, MeshAndLiquifyTasks) {
  const Case cases[] = {
      {PY_SET_MESH, "{'TupMeshWarpSetting': (4, 5)}", S_OK,
       [](const tagTaskInfo& t) {
         EXPECT_EQ(2, t.tagMeshWarpSetting.nCount);
         EXPECT_EQ(5, t.tagMeshWarpSetting.nMeshID[1]);
       }},
      // More identifiers than the record holds: none read, none counted.
      {PY_SET_MESH, "{'TupMeshWarpSetting': tuple(range(47))}", S_OK,
       [](const tagTaskInfo& t) {
         EXPECT_EQ(0, t.tagMeshWarpSetting.nCount);
         // The second element is the telling one: the tuple's first item is 0, so element 0 would
         // look untouched even if it had been stored.
         EXPECT_EQ(0, t.tagMeshWarpSetting.nMeshID[1]);
       }},
      {PY_SET_MESH, "{}", E_POINTER, [](const tagTaskInfo&) {}},
      {PY_SET_WARP, "{'TupMeshWarpSetting': (3, 9)}", S_OK,
       [](const tagTaskInfo& t) {
         // The first item is the warp mask, the second the protecting one.
         EXPECT_EQ(3, t.tagLiquifySetting.nWarpMaskID);
         EXPECT_EQ(9, t.tagLiquifySetting.nProtectMaskID);
         EXPECT_EQ(0, t.tagLiquifySetting.nAmount);
       }},
  };
  for (const Case& c : cases) RunCase(c);
}

// A null parameter is not handled alike by the readers: tone reports E_POINTER, defringe succeeds
// with its defaults.
TEST(RetouchConverters, NullParameter) {
  tagTaskInfo t;
  EXPECT_EQ(E_POINTER, PyRetouchBridge::m_fnPyObjectToTrTaskInfo(PY_SET_TONE, nullptr, t));
  // The header is filled even though the reader fails.
  EXPECT_EQ(0x41, t.functionId);
  EXPECT_EQ(S_OK, PyRetouchBridge::m_fnPyObjectToTrTaskInfo(PY_SET_DEFRINGE, nullptr, t));
}

// The noise, defringe, mask-list, brush-effect and camera-table readers name
// the values they read in the debug log.
TEST(RetouchConverters, ReadersLogTheirValues) {
  // The debug switches and the log sink are global to the process, so both are saved here and put
  // back below, or later tests would run with logging on.
  const _CHECK_REG saved = _check_reg;
  _check_reg.m_bEnable = true;
  std::vector<std::string> lines;
  const vxsys::LogSink previous =
      vxsys::SetSystemLogSink([&](const std::string& line) { lines.push_back(line); });
  const Case cases[] = {
      {PY_SET_NOISE, "{'LNsAmnt': 1, 'LNsDtl': 2, 'LNsCtr': 3, 'CNsAmt': 4, 'CNsDtl': 5, 'NsISO': 6}", S_OK,
       [](const tagTaskInfo&) {}},
      {PY_SET_DEFRINGE, "{'DFAmnt': 7, 'DFHL': 8}", S_OK, [](const tagTaskInfo&) {}},
      {PY_SET_MASK_DEFRINGE, "{'LstMaskPerCat': [{'MskID': 9, 'MskTyp': 50, 'MskDFAmt': 11}]}", S_OK,
       [](const tagTaskInfo&) {}},
      {PY_SET_MASK_TONE, "{'LstMaskPerCat': [{'MskID': 3, 'MskTyp': 66, 'MskTnXpo': 0.5, 'MskTnCtr': -7}]}", S_OK,
       [](const tagTaskInfo&) {}},
      {PY_SET_MASK_HSL, "{'LstMaskPerCat': [{'MskID': 2, 'MskTyp': 50, 'MskHSLS': (1, 2, 3, 4, 5, 6, 7, 8)}]}", S_OK,
       [](const tagTaskInfo&) {}},
      {PY_SET_PEBW, "{'LstMaskPerCat': [{'PEBWMskType': 66, 'PEBWMskID': 4}]}", S_OK, [](const tagTaskInfo&) {}},
      {PY_SET_PESPLASH, "{'LstMaskPerCat': [{'PESplashMskType': 66, 'PESplashMskID': 6, 'PESplashEnable': 1}]}",
       S_OK, [](const tagTaskInfo&) {}},
      {PY_SET_CAMERA_CORRECTION,
       "{'CCDivHue': 2, 'CCDivSat': 1, 'CCDivVal': 1, 'CCVAdj': (0.5, 10, -5, 20), 'CCVersion': 1,"
       " 'CCParam': [(0, 0, 0, 0, 1.0, 1.0)]}",
       S_OK, [](const tagTaskInfo&) {}},
  };
  // A fatal failure inside RunCase returns from RunCase alone, so the two restoring lines below
  // are still reached.
  for (const Case& c : cases) RunCase(c);
  // The sink holds a reference to the local vector and must be gone before the test returns.
  vxsys::SetSystemLogSink(previous);
  _check_reg = saved;

  // The texts fix format as well as values: floats have six decimals, keys that were not given
  // appear with their defaults, and the splash type is logged as the translated 22, not the 66
  // passed in.
  const char* const expected[] = {
      "LN amount/detail/contrast : (1/ 2/ 3), CN amount/detail : (4/ 5), Noise ISO(6)",
      "Defringe amount : 7",
      "Defringe highlight: 8",
      "Mask Defringe Effect MaskID      : 9",
      "Mask Defringe Effect MaskType    : 50",
      "Mask Defringe Effect Value       : 11",
      "Mask Tone Effect Slot(0) MaskID(3) MaskType(66) Exposure(0.500000) Brightness(0) Contrast(-7)",
      "Mask HSL Effect Slot(0) Saturation(1, 2, 3, 4, 5, 6, 7, 8)",
      "[m_fnPEBWToTrTaskInfo] type 66 id 4",
      "[m_fnPESplashToTrTaskInfo] type 22 id 6 rgb (0, 0, 0) tolerance 0.000000 hue shift 0.000000 enable 1",
      " CameraProfile DivHue, DivSat, DivVal - (2, 1, 1)",
      " CameraProfile VAdj(EBriBlaC)(0.500000, 10, -5, 20)",
      " CameraProfile ReDVer - 1",
  };
  for (const char* text : expected) {
    // A text may stand anywhere within a line, so prefixes added by the log do not matter; nor
    // does the order of the lines.
    bool found = false;
    for (const std::string& line : lines) found = found || line.find(text) != std::string::npos;
    EXPECT_TRUE(found) << text;
  }
}

}  // namespace
