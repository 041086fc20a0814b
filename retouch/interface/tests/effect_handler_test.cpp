// The effect handler's whole-buffer calls: what each answers while its
// effects are not carried, how the run sizes its output and which records
// it exchanges.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "retouch/effect/face/RedEyeRecover.h"
#include "retouch/effect/geometry/CropRotate.h"
#include "retouch/interface/EffectHandler.h"
#include "LogCapture.h"

namespace {

struct Pixels {
  Pixels(int w, int h) : values(static_cast<size_t>(w) * h * 4, 7) {
    buffer.pBuffer = values.data();
    buffer.nWidth = w;
    buffer.nHeight = h;
    buffer.nStride = w * 4;
    buffer.nColorDepth = 16;
    buffer.nChannelBoundary = 65535;
    buffer.rectROI = {1, 2, 3, 4};
  }
  std::vector<PIXEL> values;
  tagPixelBuffer buffer;
};

std::shared_ptr<CBaseTaskInfo> Task(_FUNCTION_ID id) { return std::make_shared<CNoSettingTask>(id); }

TEST(EffectHandlerRun, EmptyListSucceedsAndLeavesBothRecords) {
  CEffectHandler handler;
  Pixels in(4, 3);
  tagPixelBuffer out;
  EXPECT_EQ(S_OK, handler.RunAllTask(in.buffer, out));
  EXPECT_EQ(nullptr, out.pBuffer);
  EXPECT_EQ(in.values.data(), in.buffer.pBuffer);
}

TEST(EffectHandlerRun, AbsentEffectsEndTheRunWithSFalse) {
  const _FUNCTION_ID ids[] = {FUNCTION_SET_TONE, FUNCTION_SET_WB, FUNCTION_SET_SHARP, FUNCTION_SET_NOISE,
                              FUNCTION_SET_REDEYERECOVERY, FUNCTION_SET_POST_VIGNETTE, FUNCTION_GET_HISTOGRAM};
  for (_FUNCTION_ID id : ids) {
    CEffectHandler handler;
    LogCapture log;
    Pixels in(5, 2);
    tagPixelBuffer out;
    handler.PushTask(Task(id));
    EXPECT_EQ(S_FALSE, handler.RunAllTask(in.buffer, out)) << id;
    if (id == FUNCTION_SET_TONE) {
      EXPECT_TRUE(log.Contains("AdjustToneSetting start"));
      EXPECT_TRUE(log.Contains("AdjustToneSetting end"));
    }
    if (id != FUNCTION_GET_HISTOGRAM) {
      // The output was given memory of the input's geometry.
      ASSERT_NE(nullptr, out.pBuffer) << id;
      EXPECT_EQ(5, out.nWidth);
      EXPECT_EQ(2, out.nHeight);
      EXPECT_EQ(20, out.nStride);
      EXPECT_EQ(65535, out.nChannelBoundary);
      EXPECT_EQ(3, out.rectROI.right);
    }
    handler.FreeRunBuffer(out);
    EXPECT_EQ(nullptr, out.pBuffer);
  }
}

TEST(EffectHandlerRun, CropSizesTheOutputAndNeverFreesCallerMemory) {
  CEffectHandler handler;
  auto crop = std::make_shared<CCropRotateSetting>();
  crop->nWidth = 100;
  crop->nHeight = 50;
  handler.PushTask(crop);
  Pixels in(8, 8);
  // A caller's output of the wrong size: replaced by the handler's own
  // memory, the caller's left alone (ASan would see a bad free).
  Pixels callers(3, 3);
  tagPixelBuffer out = callers.buffer;
  EXPECT_EQ(S_FALSE, handler.RunAllTask(in.buffer, out));
  EXPECT_EQ(100, out.nWidth);
  EXPECT_EQ(50, out.nHeight);
  EXPECT_EQ(400, out.nStride);
  ASSERT_NE(nullptr, out.pBuffer);
  EXPECT_NE(callers.values.data(), out.pBuffer);
  out.pBuffer[100 * 50 * 4 - 1] = 1;  // room for 20000 values
  EXPECT_EQ(7, callers.values[0]);
}

TEST(EffectHandlerRun, EmptyCropIsGivenAnEmptyBlockNotAWarning) {
  CEffectHandler handler;
  LogCapture log;
  auto crop = std::make_shared<CCropRotateSetting>();
  crop->nWidth = 0;
  crop->nHeight = 0;
  handler.PushTask(crop);
  Pixels in(4, 4);
  tagPixelBuffer out;
  EXPECT_EQ(S_FALSE, handler.RunAllTask(in.buffer, out));
  EXPECT_EQ(0, out.nWidth);
  EXPECT_EQ(0, out.nStride);
  EXPECT_NE(nullptr, out.pBuffer);
  EXPECT_FALSE(log.Contains("E_OUTOFMEMORY"));
  handler.FreeRunBuffer(out);
}

TEST(EffectHandlerMask, CountsAndExchanges) {
  CEffectHandler handler;
  Pixels a(2, 2), b(2, 2);
  tagMaskAdjustmentSetting settings[24] = {};
  PIXEL* pA = a.buffer.pBuffer;
  PIXEL* pB = b.buffer.pBuffer;
  EXPECT_EQ(E_POINTER, handler.MaskEffect(a.buffer, b.buffer, nullptr, nullptr, 1));
  EXPECT_EQ(E_INVALIDARG, handler.MaskEffect(a.buffer, b.buffer, settings, nullptr, 0));
  EXPECT_EQ(E_INVALIDARG, handler.MaskEffect(a.buffer, b.buffer, settings, nullptr, 24));
  EXPECT_EQ(pA, a.buffer.pBuffer);

  struct Case {
    void (*set)(tagMaskAdjustmentSetting&);
    HRESULT hr;
    bool bExchanged;
  } cases[] = {
      {[](tagMaskAdjustmentSetting&) {}, S_OK, true},
      {[](tagMaskAdjustmentSetting& s) { s.nVibrance = 40; }, S_OK, true},
      {[](tagMaskAdjustmentSetting& s) { s.nClarity = 10; }, E_NOTIMPL, false},
      {[](tagMaskAdjustmentSetting& s) { s.nBrightness = 5; s.nTint = 3; }, E_NOTIMPL, true},
      {[](tagMaskAdjustmentSetting& s) { s.dExposure = 0.5; s.nSaturation = 2; s.nClarity = 1; }, E_NOTIMPL, false},
  };
  for (const Case& c : cases) {
    a.buffer.pBuffer = pA;
    b.buffer.pBuffer = pB;
    tagMaskAdjustmentSetting list[23] = {};
    c.set(list[22]);
    EXPECT_EQ(c.hr, handler.MaskEffect(a.buffer, b.buffer, list, nullptr, 23));
    EXPECT_EQ(c.bExchanged ? pB : pA, a.buffer.pBuffer);
    EXPECT_EQ(c.bExchanged ? pA : pB, b.buffer.pBuffer);
  }
}

TEST(EffectHandlerCalls, AnswerTheEffectsAbsence) {
  CEffectHandler handler;
  LogCapture log;
  Pixels a(2, 2), b(2, 2);
  tagSharpenSetting sharp;
  tagToneSetting tone;
  EXPECT_EQ(E_POINTER, handler.GetToneMappingInfo(nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pMappingInfo is nullptr!"));
  tagToneMappingInfo info;
  EXPECT_EQ(E_NOTIMPL, handler.GetToneMappingInfo(&info));
  EXPECT_EQ(E_NOTIMPL, handler.GetResizeSharpSetting(10, 10, 5, 5, sharp));
  EXPECT_EQ(E_NOTIMPL, handler.GetToneSettingInfo(tone));
  EXPECT_EQ(E_NOTIMPL, handler.GetAutoToneSetting(a.buffer, tone));
  tagBWLuminanceSetting bw;
  EXPECT_EQ(E_NOTIMPL, handler.BlackWhiteEffect(a.buffer, b.buffer, bw));
  EXPECT_EQ(E_NOTIMPL, handler.ClearAllEffectInfo());
  EXPECT_EQ(7, b.values[0]);
}

// A red pupil at the centre of a 9 x 9 picture; every other pixel is a
// mid grey the recovery leaves alone outside the outer ellipse.
struct RedEye {
  explicit RedEye(int nPad = 0) : pixels(9, 9) {
    pixels.buffer.nStride = 9 * 4 + nPad;
    pixels.values.assign(static_cast<size_t>(pixels.buffer.nStride) * 9, 30000);
    pixels.buffer.pBuffer = pixels.values.data();
    pixels.buffer.nChannelNumber = 4;
    pixels.buffer.rectROI = {0, 0, 9, 9};
    PIXEL* centre = Pixel(pixels.buffer, 4, 4);
    centre[2] = 60000;  // samples run B, G, R, A
    centre[0] = centre[1] = 0;
    setting.nCx = setting.nCy = 4;
    setting.nSemiMajor = setting.nSemiMinor = 1;
    setting.nOuterSemiMajor = setting.nOuterSemiMinor = 2;
    setting.nDarkenLevel = 100;
  }
  static PIXEL* Pixel(const tagPixelBuffer& b, int x, int y) { return b.pBuffer + y * b.nStride + x * 4; }
  Pixels pixels;
  tagRedEyeRecoverySetting setting;
};

TEST(EffectHandlerRedEye, RecoveryGreysThePupilOnACopyOfTheSetting) {
  CEffectHandler handler;
  RedEye eye;
  CRedEyeRecoverySetting setting(eye.setting);
  Pixels out(9, 9);
  out.buffer.nChannelNumber = 4;
  ASSERT_EQ(S_OK, handler.RedEyeRecovery(eye.pixels.buffer, out.buffer, setting));
  const PIXEL* centre = RedEye::Pixel(out.buffer, 4, 4);
  EXPECT_EQ(1063, centre[0]);
  EXPECT_EQ(1063, centre[1]);
  EXPECT_EQ(1063, centre[2]);
  EXPECT_EQ(7, centre[3]);  // alpha is never written
  EXPECT_EQ(30000, RedEye::Pixel(out.buffer, 0, 0)[0]);
  // The caller's setting keeps its axes, and in place gives the same pixels.
  EXPECT_EQ(1, setting.m_Setting.nSemiMajor);
  ASSERT_EQ(S_OK, handler.RedEyeRecoveryEffectInPlace(eye.pixels.buffer, setting));
  for (int c = 0; c < 3; ++c) EXPECT_EQ(centre[c], RedEye::Pixel(eye.pixels.buffer, 4, 4)[c]);
  // Buffers of another layout than four samples a pixel are refused.
  eye.pixels.buffer.nChannelNumber = 3;
  EXPECT_EQ(E_INVALIDARG, handler.RedEyeRecovery(eye.pixels.buffer, out.buffer, setting));
}

TEST(EffectHandlerRun, RecoveryTaskRendersIntoOutputOfTheInputsStride) {
  // The input's rows are wider than its pixels: the output the run makes
  // has room for every row at that stride (ASan sees a short block).
  RedEye eye(12);
  CEffectHandler handler;
  handler.PushTask(std::make_shared<CRedEyeRecoverySetting>(eye.setting));
  for (int run = 0; run < 2; ++run) {
    tagPixelBuffer in = eye.pixels.buffer, out;
    ASSERT_EQ(S_OK, handler.RunAllTask(in, out)) << run;
    ASSERT_NE(nullptr, out.pBuffer);
    EXPECT_EQ(in.nStride, out.nStride);
    // The listed task is not widened by the run: the second run's pupil is
    // the first's.
    const PIXEL* centre = RedEye::Pixel(out, 4, 4);
    EXPECT_EQ(1063, centre[0]) << run;
    EXPECT_EQ(1063, centre[2]) << run;
    EXPECT_EQ(30000, RedEye::Pixel(out, 8, 8)[1]) << run;
    handler.FreeRunBuffer(out);
  }
}

}  // namespace

namespace {

// The merged table of a curve at boundary 255, read through the handler.
std::vector<int> CurveTable(CEffectHandler& handler, const tagToneCurveRGBSetting& curve, HRESULT& hr) {
  std::vector<int> table(65536, -1);
  tagToneMappingInfo info;
  info.MappingTable = table.data();
  info.nMappingTableSize = 0;
  hr = handler.GetToneCurveInfo(curve, &info);
  table.resize(static_cast<size_t>(info.nMappingTableSize) + 1);
  return table;
}

bool Rising(const std::vector<int>& t) {
  for (size_t i = 1; i < t.size(); ++i)
    if (t[i] < t[i - 1]) return false;
  return true;
}

}  // namespace

TEST(EffectHandlerToneCurve, TablesOfTheRgbAndSplitCurves) {
  CEffectHandler handler;
  tagToneCurveRGBSetting flat;
  flat.nMaxValue = 255;
  HRESULT hr = E_FAIL;
  const std::vector<int> identity = CurveTable(handler, flat, hr);
  ASSERT_EQ(S_OK, hr);
  ASSERT_EQ(256u, identity.size());
  for (int i = 0; i < 256; ++i) EXPECT_EQ(i, identity[static_cast<size_t>(i)]) << i;

  // Raised highlights lift the upper values and keep the ends.
  tagToneCurveRGBSetting bright = flat;
  bright.nHighlights = 80;
  const std::vector<int> lifted = CurveTable(handler, bright, hr);
  ASSERT_EQ(S_OK, hr);
  ASSERT_EQ(256u, lifted.size());
  EXPECT_GT(lifted[200], 200);
  EXPECT_EQ(0, lifted[0]);
  EXPECT_TRUE(Rising(lifted));

  // The split form reads the curve of the channel asked for: only green is
  // raised here.
  tagToneCurveSetting split;
  for (auto& c : split.ChannelSetting) c = flat;
  split.ChannelSetting[1] = bright;
  for (int channel = 0; channel < 3; ++channel) {
    std::vector<int> table(65536, -1);
    tagToneMappingInfo info;
    info.MappingTable = table.data();
    ASSERT_EQ(S_OK, handler.GetToneCurveSplitInfo(split, &info, channel)) << channel;
    ASSERT_EQ(255, info.nMappingTableSize);
    table.resize(256);
    EXPECT_EQ(channel == 1 ? lifted : identity, table) << channel;
  }
}

TEST(EffectHandlerToneCurve, RefusalsCopyNothing) {
  CEffectHandler handler;
  LogCapture log;
  tagToneCurveRGBSetting flat;
  flat.nMaxValue = 255;
  tagToneCurveSetting split;
  EXPECT_EQ(E_POINTER, handler.GetToneCurveInfo(flat, nullptr));
  EXPECT_EQ(E_POINTER, handler.GetToneCurveSplitInfo(split, nullptr, 0));
  std::vector<int> table(16, -1);
  tagToneMappingInfo info;
  info.MappingTable = table.data();
  info.nMappingTableSize = 7;
  // Three curve records only.
  for (int index : {-1, 3}) EXPECT_EQ(E_INVALIDARG, handler.GetToneCurveSplitInfo(split, &info, index)) << index;
  // No room given: the table is not written, the query itself worked.
  info.MappingTable = nullptr;
  EXPECT_EQ(S_OK, handler.GetToneCurveInfo(flat, &info));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pnMappingTable is nullptr!"));
  // A free curve with a point outside the unit square makes no curve: that
  // is the answer, not an earlier table.
  tagToneCurveRGBSetting bad = flat;
  bad.nPivotCount = 1;
  bad.fPivotX[0] = 2.0f;
  bad.fPivotY[0] = 0.5f;
  info.MappingTable = table.data();
  EXPECT_LT(handler.GetToneCurveInfo(bad, &info), 0);
  EXPECT_EQ(std::vector<int>(16, -1), table);
  EXPECT_EQ(7, info.nMappingTableSize);
}
