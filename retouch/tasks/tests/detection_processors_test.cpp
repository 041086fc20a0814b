// The detection processors alone, over stand-in effects where the effect's
// answer must be chosen (and for the families still to come), and through
// an image's detection calls against their effects asked directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "LogCapture.h"
#include "ProcessCall.h"
#include "RedEyePicture.h"
#include "WholeImage.h"
#include "kit/PipelineKit.h"
#include "retouch/effect/colour/ColorTemperature.h"
#include "retouch/effect/colour/ColorTemperature4.h"
#include "retouch/effect/colour/SaturationControl.h"
#include "retouch/effect/face/SpotRemove.h"
#include "retouch/effect/tone/AutoToneAdjuster.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/tasks/DetectionProcessors.h"
#include "retouch/effect/geometry/CropRotate.h"

using namespace pipelinekit;

namespace {

// A 16-bit four-channel sRGB buffer of its own, of one grey.
struct Pixels : RedEyePicture {
  Pixels(int w, int h) : RedEyePicture(w, h, 1000, 1000, 1000) {}
};

// With an all-zero rectangle a task works on the buffer as it was handed over. The red-eye
// detector then sees the full 1024 columns, while a real rectangle such as {100, 50, 300, 60}
// gives it a view 200 wide.
const tagVxRECT kWhole{0, 0, 0, 0};

// ---------------------------------------------------------------------------
// Links, colour spaces and the effects' failures

TEST(DetectionProcessors, EachNeedsItsEffectAndItsRecord) {
  CAutoToneAdjuster tone;
  CColorTemperature wb;
  CColorTemperature4 wb4;
  CSaturationControl saturation;
  CDetectAutoTone pTone;
  CDetectAutoWB pWB;
  CDetectAutoWB4 pWB4;
  CDetectAutoSaturation pSaturation;
  // The effect travels as void*, so the compiler cannot check that a row pairs a processor with
  // the effect type it expects. A new row must get that right by hand.
  const struct {
    CBaseTaskProcessor* p;
    void* effect;
  } cases[] = {{&pTone, &tone}, {&pWB, &wb}, {&pWB4, &wb4}, {&pSaturation, &saturation}};
  // The loop writes the process-wide ProPhoto switch and finishes with it at 1, a value that later
  // tests in the same program would otherwise see.
  ScopedSwitches restore;
  Pixels px(4, 4);
  for (const auto& c : cases) {
    EXPECT_EQ(1, c.p->IsSupportInPlace());
    // The region starts with non-zero values in every field, so the check below can tell a region
    // that was reset from one that was left alone.
    tagROI region{1, 2, 3, 4, 5.0f};
    EXPECT_EQ(S_OK, c.p->GetDetectRegion(ImageSourceInfo(), nullptr, region));
    // The == of tagROI leaves the angle out: the red-eye region test further down compares equal
    // at angle 0 while the region holds 3. The angle therefore needs a check of its own.
    EXPECT_TRUE(region == tagROI{} && region.fAngle == 0.0f) << "the whole image";
    // The switch is flipped between two calls on the same object, so the processor has to read it
    // on each call and may not keep the value it had at construction.
    RetouchDebug::s_lEnableProPhotoRGB = 0;
    EXPECT_EQ(sRGB_SPACE, c.p->GetInputColorSpace());
    RetouchDebug::s_lEnableProPhotoRGB = 1;
    EXPECT_EQ(ROMMRGB_SPACE, c.p->GetInputColorSpace());
    {
      // Each refusal gets a capture in its own scope, so a message from one step cannot satisfy
      // the check of the next.
      LogCapture log;
      EXPECT_EQ(E_POINTER, ProcessCall::Run(c.p, nullptr, nullptr, px.buffer, px.buffer));
      EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pProcessor is nullptr!"));
    }
    // With the effect linked but no record, the same call gets one check further. The two messages
    // together fix the order: first the effect, then the output record.
    c.p->Init(c.effect);
    {
      LogCapture log;
      EXPECT_EQ(E_POINTER, ProcessCall::Run(c.p, nullptr, nullptr, px.buffer, px.buffer));
      EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pLinkOutputData is nullptr!"));
    }
  }
}

// Answers what the test sets, and sees the white point it is given.
struct FakeWhiteBalance {
  double dTemperature = 0.0, dTint = 0.0;
  HRESULT hr = S_OK;
  int nWhitePointTemperature = 0, nWhitePointTint = 0;
  // The outputs are written even when hr is a failure. A detector that copied them without looking
  // at the result would put 9999 into the record, and the test would see it.
  HRESULT GetAutoWhiteBalance(const tagPixelBuffer&, double* pdT, double* pdN) {
    *pdT = dTemperature, *pdN = dTint;
    return hr;
  }
  // Only this overload fills the two white point members, so their values show afterwards whether
  // a detector passed the record's white point on.
  HRESULT GetAutoWhiteBalance(const tagPixelBuffer& b, int nWPT, int nWPN, double* pdT, double* pdN) {
    nWhitePointTemperature = nWPT, nWhitePointTint = nWPN;
    return GetAutoWhiteBalance(b, pdT, pdN);
  }
};

TEST(DetectionProcessors, WhiteBalanceTruncatesTowardZeroAndKeepsTheRecordOnFailure) {
  FakeWhiteBalance effect;
  AutoWhiteBalanceDetector<FakeWhiteBalance, false> v3;
  AutoWhiteBalanceDetector<FakeWhiteBalance, true> v4;
  Pixels px(4, 4);
  // The values separate truncation from other conversions: -3.7 must give -3 where rounding down
  // gives -4, 12.99 must give 12 where rounding to nearest gives 13, and -0.2 must give 0.
  const struct {
    double t, n;
    int nT, nN;
  } cases[] = {{5499.9, -3.7, 5499, -3}, {6500.0, 12.99, 6500, 12}, {2000.5, -0.2, 2000, 0}};
  // Both pointers are cast to the base because the braced list of a range-for needs one element
  // type to be deduced.
  for (CBaseTaskProcessor* p : {static_cast<CBaseTaskProcessor*>(&v3), static_cast<CBaseTaskProcessor*>(&v4)}) {
    tagWBSetting result;
    // The record is input as well as output: the white point set here is what the second detector
    // hands to its effect, and the temperature and tint are what comes back.
    result.nWhitePointTemperature = 6100;
    result.nWhitePointTint = -7;
    p->Init(&effect);
    p->LinkOutputData(&result);
    // The previous detector's pass ended with the effect set to fail, so success has to be
    // restored before the cases run again.
    effect.hr = S_OK;
    for (const auto& c : cases) {
      effect.dTemperature = c.t, effect.dTint = c.n;
      ASSERT_EQ(S_OK, ProcessCall::Run(p, nullptr, nullptr, px.buffer, px.buffer));
      EXPECT_EQ(c.nT, result.nTemperature) << c.t;
      EXPECT_EQ(c.nN, result.nTint) << c.n;
    }
    effect.hr = E_FAIL;
    effect.dTemperature = 9999.0;
    LogCapture log;
    EXPECT_EQ(E_FAIL, ProcessCall::Run(p, nullptr, nullptr, px.buffer, px.buffer));
    // 2000 is the result of the last case, 2000.5 truncated, so it shows that the failed call
    // wrote nothing over it.
    EXPECT_EQ(2000, result.nTemperature) << "a failed estimate leaves the record";
    // The log prints E_FAIL as 80000008, not the 80004005 known from Windows, so expected texts
    // must use this value.
    EXPECT_TRUE(log.Contains("[Assert] m_pProcessor->GetAutoWhiteBalance(pixelBufferIn, ") &&
                log.Contains(", Error! hr=80000008"));
  }
  EXPECT_EQ(6100, effect.nWhitePointTemperature) << "version 4 works from the record's white point";
  EXPECT_EQ(-7, effect.nWhitePointTint);
}

// ---------------------------------------------------------------------------
// Defringe and denoise, over stand-ins of their effects

struct FakeDefringe {
  int nPlain = 0, nChunk = 0;
  HRESULT hr = S_OK;
  // The two overloads differ only in the source type. Each counts its calls, reports the width it
  // was given as the amount and uses its own highlight value, so the record alone tells which form
  // of the source was measured.
  HRESULT DetectAutoDefringe(tagDefringeSetting& r, const tagBufferData& b) {
    ++nPlain;
    r.nAmount = b.nWidth;
    r.nHighLight = 7;
    return hr;
  }
  HRESULT DetectAutoDefringe(tagDefringeSetting& r, const tagBufferDataChunk& b) {
    ++nChunk;
    r.nAmount = b.nWidth;
    r.nHighLight = 8;
    return hr;
  }
};

TEST(DetectionProcessors, DefringeMeasuresTheSourceItIsHandedAndNothingAsABlockTask) {
  FakeDefringe effect;
  AutoDefringeDetector<FakeDefringe> detector;
  CBaseTaskProcessor* p = &detector;
  tagDefringeSetting result;
  ImageSourceInfo source;
  // The plain and the chunked source get different widths, 31 and 57, so the amount in the record
  // names the one that was read.
  source.bufferData.nWidth = 31;
  source.bufferDataChunk.nWidth = 57;
  tagPixelBuffer none;
  BaseTaskData* pTaskData = nullptr;
  CNoSettingTask task(FUNCTION_DETECT_AUTO_DEFRINGE, EFFECT_VERSION_9);
  {
    LogCapture log;
    // The detector measures in ProcessTask, from the source description; the pixel buffers passed
    // along are empty and play no part in the result.
    EXPECT_EQ(E_POINTER, p->ProcessTask(source, none, none, kWhole, &task, &pTaskData, nullptr, nullptr));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pProcessor is nullptr!"));
  }
  p->Init(&effect);
  p->LinkOutputData(&result);
  ASSERT_EQ(S_OK, p->ProcessTask(source, none, none, kWhole, &task, &pTaskData, nullptr, nullptr));
  EXPECT_EQ(31, result.nAmount);
  EXPECT_EQ(7, result.nHighLight);
  // This flag alone moves the measurement from the plain buffer to the chunked one; both
  // descriptions stay filled in.
  source.bUseChunk = true;
  ASSERT_EQ(S_OK, p->ProcessTask(source, none, none, kWhole, &task, &pTaskData, nullptr, nullptr));
  EXPECT_EQ(57, result.nAmount);
  EXPECT_EQ(8, result.nHighLight);
  // The detector made no task data, so there is nothing here for the caller to tear down.
  EXPECT_EQ(nullptr, pTaskData);
  // As a block task it changes nothing and asks nothing.
  result = tagDefringeSetting{3, 4};
  Pixels px(6, 5);
  // DoTask is tried with a real block and with the all-zero rectangle, since a detector could
  // treat the second as a request for the whole picture and measure again.
  EXPECT_EQ(S_OK, p->DoTask(source, tagVxRECT{1, 1, 4, 3}, &task, nullptr, px.buffer, px.buffer, nullptr));
  EXPECT_EQ(S_OK, p->DoTask(source, kWhole, &task, nullptr, px.buffer, px.buffer, nullptr));
  EXPECT_EQ(3, result.nAmount);
  EXPECT_EQ(4, result.nHighLight);
  // Each counter still stands at the one call made through ProcessTask, so neither DoTask call
  // reached the effect.
  EXPECT_EQ(1, effect.nPlain);
  EXPECT_EQ(1, effect.nChunk);
  // The source is still marked as chunked at this point, which is why the expected message names
  // bufferDataChunkIn.
  effect.hr = E_OUTOFMEMORY;
  LogCapture log;
  EXPECT_EQ(E_OUTOFMEMORY, p->ProcessTask(source, none, none, kWhole, &task, &pTaskData, nullptr, nullptr));
  EXPECT_TRUE(log.Contains("[Assert] m_pProcessor->DetectAutoDefringe(*p, bufferDataChunkIn) , Error! hr=8007000e"));
}

struct FakeDenoise {
  EFFECT_VERSION eVersion = EFFECT_VERSION_UNKNOWN;
  bool bVideo = false;
  int nChunk = 0;
  // Both overloads end here and write five different amounts, so a field that was swapped or
  // dropped on the way to the record would show.
  HRESULT Fill(tagDeNoiseSetting& r, EFFECT_VERSION v, bool video) {
    eVersion = v, bVideo = video;
    r.nLAmount = 11, r.nLDetail = 12, r.nLContrast = 13, r.nCAmount = 14, r.nCDetail = 15;
    return S_OK;
  }
  // The plain form leaves nChunk alone, so a count of 1 after both calls proves that the second
  // one took the chunked overload.
  HRESULT GetAutoDenoise(const tagBufferData&, tagDeNoiseSetting& r, EFFECT_VERSION v, bool video) {
    return Fill(r, v, video);
  }
  HRESULT GetAutoDenoise(const tagBufferDataChunk&, tagDeNoiseSetting& r, EFFECT_VERSION v, bool video) {
    ++nChunk;
    return Fill(r, v, video);
  }
};

TEST(DetectionProcessors, DenoiseHandsTheVersionAndVideoFlagToItsEngine) {
  FakeDenoise effect;
  AutoDenoiseDetector<FakeDenoise> detector;
  CDenoiseDetectProcessor* p = &detector;  // the untyped base the image's query reaches it through
  tagDeNoiseSetting result;
  p->Init(&effect);
  {
    LogCapture log;
    EXPECT_EQ(E_POINTER, p->ProcessBufferData(tagBufferData(), EFFECT_VERSION_5, false));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pLinkOutputData is nullptr!"));
    // A refused call writes no end line, so the entry and end pair in the log marks a call that
    // got through its checks.
    EXPECT_FALSE(log.Contains("() end"));
  }
  p->LinkOutputData(&result);
  LogCapture log;
  // Version 7 and true both differ from the fake's starting values, so they can only have come
  // from this call. The chunked call then uses another version and false to show that nothing is
  // kept between calls.
  ASSERT_EQ(S_OK, p->ProcessBufferData(tagBufferData(), EFFECT_VERSION_7, true));
  EXPECT_EQ(EFFECT_VERSION_7, effect.eVersion);
  EXPECT_TRUE(effect.bVideo);
  EXPECT_EQ(11, result.nLAmount);
  EXPECT_EQ(15, result.nCDetail);
  EXPECT_TRUE(log.Contains("ProcessBufferData(") && log.Contains("() entry") && log.Contains("() end"));
  ASSERT_EQ(S_OK, p->ProcessBufferDataChunk(tagBufferDataChunk(), EFFECT_VERSION_5, false));
  EXPECT_EQ(1, effect.nChunk);
  EXPECT_EQ(EFFECT_VERSION_5, effect.eVersion);
  EXPECT_FALSE(effect.bVideo);
  EXPECT_EQ(sRGB_SPACE, p->GetInputColorSpace()) << "the base's: the buffer's own space";
}

// ---------------------------------------------------------------------------
// Red eye, over a stand-in of the analyser's detector

class FakeRedEye : public CRedEyeDetect {
 public:
  // What was received is noted before the result is decided, so a failing call can be inspected
  // too. The answer is written only on success, which leaves the recovery setting as the processor
  // made it when hr is negative.
  HRESULT RedEyeDetection(const tagPixelBuffer& src, const CRedEyeDetectionSetting& setting,
                          CRedEyeRecoverySetting& recovery, signed char bFlag) override {
    nSeenWidth = src.nWidth, nSeenHeight = src.nHeight, nFlag = bFlag;
    eSeenSpace = src.eColorSpace;
    // Three values are read from the first pixel without a test, so a call with no pixels must be
    // stopped before it gets here.
    std::copy_n(src.pBuffer, 3, nSeenPixel);
    seen = CRedEyeDetectionSetting(&setting);
    if (hr < 0) return hr;
    recovery.m_Setting = answer;
    return hr;
  }
  // The starting values cannot be mistaken for a call: a width of 0 means the detector was never
  // asked, and -1 is neither of the two flags the processor passes.
  int nSeenWidth = 0, nSeenHeight = 0, nFlag = -1;
  // This starts as a space other than the expected sRGB_SPACE, so the colour space check cannot
  // pass unless the detector ran.
  COLOR_SPACE eSeenSpace = sRGB64_SPACE;
  PIXEL nSeenPixel[3] = {};
  CRedEyeDetectionSetting seen;
  tagRedEyeRecoverySetting answer;
  HRESULT hr = S_OK;
};

CRedEyeDetectionSetting RedEyeTask(int left, int top, int width, int height, float angle = 0.0f) {
  CRedEyeDetectionSetting s;
  s.nLeft = left, s.nTop = top, s.nWidth = width, s.nHeight = height, s.fAngle = angle;
  return s;
}

// Setup, one block's detection and teardown, as the pipeline runs them.
HRESULT DetectRedEye(CDetectRedeye& p, const CRedEyeDetectionSetting& task, tagPixelBuffer& in,
                     const tagVxRECT& rect = kWhole, RedeyeTaskData* pSeen = nullptr) {
  ImageSourceInfo source;
  BaseTaskData* pData = nullptr;
  HRESULT hr = p.SetupTaskData(source, in, rect, &task, &pData);
  // A failed setup hands back no task data, so there is nothing to tear down on this path.
  if (hr < 0) return hr;
  // The reduced size is copied out as plain numbers because the task data that hold it are
  // released before this function returns. The reduced picture itself must not be kept.
  if (pSeen) {
    auto* pRedeye = dynamic_cast<RedeyeTaskData*>(pData);
    EXPECT_NE(nullptr, pRedeye);
    if (pRedeye) {
      pSeen->nStretchWidth = pRedeye->nStretchWidth;
      pSeen->nStretchHeight = pRedeye->nStretchHeight;
      pSeen->nStretchStride = pRedeye->nStretchStride;
    }
  }
  hr = p.DoTask(source, rect, &task, pData, in, in, nullptr);
  // The teardown runs whether or not the detection succeeded, and its own result is dropped, so
  // the caller gets the detection's.
  p.TearDownTaskData(pData);
  return hr;
}

TEST(RedEyeDetectionProcessor, WideInputsAreDetectedOnAReducedCopy) {
  FakeRedEye effect;
  CDetectRedeye p;
  tagRedEyeRecoverySetting result;
  p.Init(&effect);
  p.LinkOutputData(&result);
  EXPECT_EQ(sRGB_SPACE, p.GetInputColorSpace());
  // 1024 is the widest input taken as it is. At 1025 the height becomes 8 * 1024 / 1025 = 7.99,
  // cut to 7. An input of 6000 is reduced to a quarter, 1500 x 2, and not all the way to 1024.
  const struct {
    int W, H, w, h;  // w 0: no copy
  } cases[] = {{1024, 8, 0, 0}, {1025, 8, 1024, 7}, {6000, 8, 1500, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.W);
    int w = 0, h = 0;
    // The size rule is asked by itself first, so a wrong size is told apart from a wrong use of it
    // in the processor below. The returned flag says whether a copy is needed.
    EXPECT_EQ(c.w != 0, RedEyeDetectSize(c.W, c.H, w, h));
    if (c.w) {
      EXPECT_EQ(c.w, w);
      EXPECT_EQ(c.h, h);
    }
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.W);
    Pixels px(c.W, c.H);
    RedeyeTaskData seen;
    LogCapture log;
    ASSERT_EQ(S_OK, DetectRedEye(p, RedEyeTask(0, 0, 4, 2), px.buffer, kWhole, &seen));
    EXPECT_EQ(c.w ? c.w : c.W, effect.nSeenWidth);
    EXPECT_EQ(c.w ? c.h : c.H, effect.nSeenHeight);
    EXPECT_EQ(c.w ? 1 : 0, effect.nFlag) << "a reduced copy gets only the plain detector";
    EXPECT_EQ(c.w, seen.nStretchWidth);
    // The stride counts values, four to a pixel, and not bytes. Without a copy the width and the
    // stride are both 0.
    EXPECT_EQ(c.w * 4, seen.nStretchStride);
    EXPECT_EQ(c.w != 0, log.Contains("[CDetectRedeye][m_fnPrepareTask]  Strectch Image Width = " +
                                     std::to_string(c.w)));
  }
}

// The detector reads 8-bit sRGB at either size: a working-space block just
// wide enough for a reduced copy reaches it as a narrower one does.
TEST(RedEyeDetectionProcessor, BothSizesAreDetectedInOneColourSpace) {
  FakeRedEye effect;
  CDetectRedeye p;
  tagRedEyeRecoverySetting result;
  p.Init(&effect);
  p.LinkOutputData(&result);
  // One row for each width, indexed by w - 1024, keeps the first pixel of both runs for the
  // comparison after the loop.
  PIXEL seen[2][3] = {};
  for (int w : {1024, 1025}) {
    SCOPED_TRACE(w);
    // The three channels differ widely, so a conversion left out at one of the sizes would change
    // the pixel the detector sees. A grey would hide a good part of that.
    RedEyePicture px(w, 6, 9000, 14000, 40000);
    px.buffer.eColorSpace = ROMMRGB_SPACE;
    ASSERT_EQ(S_OK, DetectRedEye(p, RedEyeTask(0, 0, 4, 2), px.buffer));
    EXPECT_EQ(sRGB_SPACE, effect.eSeenSpace);
    std::copy_n(effect.nSeenPixel, 3, seen[w - 1024]);
    // The values sit in the 16-bit PIXEL type even when the picture is 8-bit, so the range has to
    // be checked by value.
    for (PIXEL v : effect.nSeenPixel) EXPECT_LE(v, 255);
  }
  // The picture has one flat colour, which resampling keeps, so the two sizes can be compared
  // exactly and a difference points to the colour conversion.
  EXPECT_TRUE(std::equal(seen[0], seen[0] + 3, seen[1]));
}

TEST(RedEyeDetectionProcessor, TheRectangleIsScaledAndLimitedAndTheAnswerScaledBack) {
  FakeRedEye effect;
  effect.answer.nCx = 30, effect.answer.nCy = 3, effect.answer.nSemiMajor = 5, effect.answer.nSemiMinor = 4;
  effect.answer.nOuterSemiMajor = 7, effect.answer.nOuterSemiMinor = 6, effect.answer.nDarkenLevel = 40;
  CDetectRedeye p;
  tagRedEyeRecoverySetting result;
  p.Init(&effect);
  p.LinkOutputData(&result);
  Pixels px(2048, 8);  // reduced to 1024 x 4: s = 1/2
  // With s = 1/2 the left edge 101 becomes 50 and the top 3 becomes 1, both cut down. The width
  // 2100 becomes 1050 and is limited to 1024; the height 10 becomes 5 and is limited to 4. The
  // angle passes through as it is.
  ASSERT_EQ(S_OK, DetectRedEye(p, RedEyeTask(101, 3, 2100, 10, 12.5f), px.buffer));
  EXPECT_EQ(50, effect.seen.nLeft);
  EXPECT_EQ(1, effect.seen.nTop);
  EXPECT_EQ(1024, effect.seen.nWidth) << "limited to the reduced width";
  EXPECT_EQ(4, effect.seen.nHeight) << "limited to the reduced height";
  EXPECT_EQ(12.5f, effect.seen.fAngle);
  // Positions and semi-axes come back multiplied by 1 / s = 2, so the centre 30, 3 is reported as
  // 60, 6.
  EXPECT_EQ(60, result.nCx);
  EXPECT_EQ(6, result.nCy);
  EXPECT_EQ(10, result.nSemiMajor);
  EXPECT_EQ(8, result.nSemiMinor);
  EXPECT_EQ(14, result.nOuterSemiMajor);
  EXPECT_EQ(12, result.nOuterSemiMinor);
  EXPECT_EQ(40, result.nDarkenLevel) << "the level is no length";
}

TEST(RedEyeDetectionProcessor, ABlockSeesItsOwnCoordinatesAndReportsTheImages) {
  FakeRedEye effect;
  effect.answer.nCx = 7, effect.answer.nCy = 2;
  CDetectRedeye p;
  tagRedEyeRecoverySetting result;
  p.Init(&effect);
  p.LinkOutputData(&result);
  const CRedEyeDetectionSetting task = RedEyeTask(120, 55, 20, 4, 3.0f);
  tagROI region;
  ASSERT_EQ(S_OK, p.GetDetectRegion(ImageSourceInfo(), &task, region));
  // The angle is given as 0 here although the region holds 3: the comparison covers the rectangle
  // only, and the next line checks the angle.
  EXPECT_TRUE(region == (tagROI{120, 55, 20, 4, 0.0f}));
  EXPECT_EQ(3.0f, region.fAngle);
  Pixels px(400, 80);
  // The block starts at (100, 50), so the rectangle at 120, 55 reaches the detector as 20, 5. Its
  // answer 7, 2 gets the same corner added back and is reported as 107, 52.
  ASSERT_EQ(S_OK, DetectRedEye(p, task, px.buffer, tagVxRECT{100, 50, 300, 60}));
  EXPECT_EQ(20, effect.seen.nLeft);
  EXPECT_EQ(5, effect.seen.nTop);
  EXPECT_EQ(200, effect.nSeenWidth) << "the block's view";
  EXPECT_EQ(107, result.nCx);
  EXPECT_EQ(52, result.nCy);
  // A failed detection leaves the record; the image copies nothing then.
  effect.hr = E_FAIL;
  LogCapture log;
  EXPECT_EQ(E_FAIL, DetectRedEye(p, task, px.buffer));
  EXPECT_EQ(107, result.nCx);
  EXPECT_TRUE(log.Contains(
      "[Assert] m_pProcessor->RedEyeDetection(pixelBufferIn, *pDetectSetting, *pResult) , Error! hr=80000008"));
}

TEST(RedEyeDetectionProcessor, MissingPiecesAreRefused) {
  FakeRedEye effect;
  CDetectRedeye p;
  tagRedEyeRecoverySetting result;
  p.Init(&effect);
  p.LinkOutputData(&result);
  const CRedEyeDetectionSetting task = RedEyeTask(0, 0, 2, 2);
  Pixels px(8, 8);
  ImageSourceInfo source;
  LogCapture log;
  // Without a place to store the task data the setup refuses before it makes any, since nobody
  // could release them.
  EXPECT_EQ(E_POINTER, p.SetupTaskData(source, px.buffer, kWhole, &task, nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] ppTaskData is nullptr!"));
  EXPECT_EQ(E_POINTER, p.DoTask(source, kWhole, &task, nullptr, px.buffer, px.buffer, nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pTaskData is nullptr!"));
  // The pointer value 1 only marks the variable as not null. It is never followed, and must not be
  // handed to the teardown.
  BaseTaskData* pData = reinterpret_cast<BaseTaskData*>(1);
  EXPECT_EQ(E_POINTER, p.SetupTaskData(source, px.buffer, kWhole, nullptr, &pData));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pTaskInfo is nullptr!"));
  // A reduced copy that cannot be made fails the setup with no task data.
  tagPixelBuffer noPixels = px.buffer;
  // Only the description is changed, not the picture behind it. A width of 2000 is above 1024 and
  // so calls for a reduced copy, and the null pixels make the stretch fail with E_POINTER, printed
  // as 80004003.
  noPixels.pBuffer = nullptr;
  noPixels.nWidth = 2000;
  // The marker is set again so that the null found afterwards must have been written by the
  // failing setup itself.
  pData = reinterpret_cast<BaseTaskData*>(1);
  EXPECT_EQ(E_POINTER, p.SetupTaskData(source, noPixels, kWhole, &task, &pData));
  EXPECT_EQ(nullptr, pData);
  EXPECT_TRUE(log.Contains("[Assert] imageStretch.StretchImage(pixelBufferIn,pRedeyeTaskData->"
                           "redEyeDetectStretchImage,Vx_STRETCH_IPP_LINEAR); , Error! hr=80004003"));
  // This task carries the right function id but is another class, so the refusal must come from
  // checking the record's type.
  CNoSettingTask other(FUNCTION_DETECT_RED_EYE, EFFECT_VERSION_3);
  tagROI region;
  EXPECT_EQ(E_INVALIDARG, p.GetDetectRegion(source, &other, region));
  EXPECT_EQ(0, effect.nSeenWidth) << "the detector was never asked";
}

// ---------------------------------------------------------------------------
// Spot repair, over stand-ins of the spot setting and effect

class FakeSpotSetting : public CSimpleEffectSetting {
 public:
  FakeSpotSetting() { eFunctionID = FUNCTION_DETECT_SPOT_REMOVE; }
  // The copy is a new object handed over as a raw pointer, so whoever asks for it has to release
  // it.
  CBaseTaskInfo* DeepCopy() const override { return new FakeSpotSetting(*this); }
  HRESULT GetTrTaskInfo(tagTaskInfo&) override { return E_NOTIMPL; }
  tagSpotRemoveSetting m_Setting{};
};

// The region rule of the spot family: four times radius and feather around
// the destination, clamped to the image.
struct FakeSpot {
  HRESULT SpotSettingToDetectRegion(int w, int h, const tagSpotRemoveSetting& s, tagVxRECT& r) {
    // The sum is widened to 64 bits before it is multiplied, so four times a large radius does not
    // overflow an int. Radius 20 and feather 5 give a distance of 100.
    const int64_t d = 4 * static_cast<int64_t>(s.nRadius + s.nFeather);
    // Every edge is clamped by itself: a destination at 10 with a distance of 100 gives 0 on the
    // left, not -90, and 110 on the right, or 60 in a picture 60 wide. The type is spelled out
    // because the arguments mix int and int64_t.
    r = tagVxRECT{std::clamp<int64_t>(s.nDstX - d, 0, w), std::clamp<int64_t>(s.nDstY - d, 0, h),
                  std::clamp<int64_t>(s.nDstX + d, 0, w), std::clamp<int64_t>(s.nDstY + d, 0, h)};
    return S_OK;
  }
  // The source is written even when the result is a failure, so a detector that kept the answer of
  // a failed search would show 5, 6 in its record.
  HRESULT DetectSpot(const tagPixelBuffer& in, tagSpotRemoveSetting& s) {
    nSeenWidth = in.nWidth;
    seen = s;
    s.nSrcX = 5, s.nSrcY = 6;
    return hr;
  }
  int nSeenWidth = 0;
  tagSpotRemoveSetting seen{};
  HRESULT hr = S_OK;
};

// Style and opacity get fixed values, 1 and 80, that the tests look for afterwards to see that
// fields outside the search are carried through.
FakeSpotSetting Spot(int srcX, int srcY, int dstX, int dstY, int radius, int feather) {
  FakeSpotSetting spot;
  tagSpotRemoveSetting& s = spot.m_Setting;
  s.nSrcX = srcX, s.nSrcY = srcY, s.nDstX = dstX, s.nDstY = dstY, s.nRadius = radius, s.nFeather = feather;
  s.nStyle = 1, s.nOpacity = 80;
  return spot;
}

TEST(SpotDetection, TheRegionSurroundsTheSpotInsideTheSourceHeld) {
  FakeSpot effect;
  SpotDetector<FakeSpot, FakeSpotSetting> p;
  ImageSourceInfo source;
  source.bufferData.nWidth = 200, source.bufferData.nHeight = 150;
  // The chunked source is smaller than the region the spot asks for, so the two sources must give
  // different regions and the one used can be recognised.
  source.bufferDataChunk.nWidth = 60, source.bufferDataChunk.nHeight = 40;
  const FakeSpotSetting spot = Spot(0, 0, 10, 10, 20, 5);
  tagROI region;
  p.m_eInputColorSpace = ROMMRGB_SPACE;
  EXPECT_EQ(ROMMRGB_SPACE, p.GetInputColorSpace()) << "the base's without an effect";
  // The region rule belongs to the effect, so without one no region can be given. The colour space
  // can still be answered, from the base's member.
  EXPECT_EQ(E_POINTER, p.GetDetectRegion(source, &spot, region));
  p.Init(&effect);
  EXPECT_EQ(sRGB_SPACE, p.GetInputColorSpace());
  ASSERT_EQ(S_OK, p.GetDetectRegion(source, &spot, region));
  EXPECT_TRUE(region == (tagROI{0, 0, 110, 110, 0.0f}));
  source.bUseChunk = true;
  ASSERT_EQ(S_OK, p.GetDetectRegion(source, &spot, region));
  EXPECT_TRUE(region == (tagROI{0, 0, 60, 40, 0.0f})) << "the chunked source's size";
  CNoSettingTask other(FUNCTION_DETECT_SPOT_REMOVE, EFFECT_VERSION_3);
  EXPECT_EQ(E_INVALIDARG, p.GetDetectRegion(source, &other, region));
}

TEST(SpotDetection, ABlockMovesTheFoundSourceBackIntoTheImage) {
  FakeSpot effect;
  SpotDetector<FakeSpot, FakeSpotSetting> p;
  tagSpotRemoveSetting result;
  p.Init(&effect);
  p.LinkOutputData(&result);
  const FakeSpotSetting spot = Spot(130, 70, 120, 60, 3, 1);
  Pixels px(200, 100);
  ImageSourceInfo source;
  // The block starts at (100, 50): the source 130, 70 reaches the effect as 30, 20, and the found
  // 5, 6 is reported as 105, 56. The destination is moved in and back again, so it must end at
  // 120, 60 as before.
  ASSERT_EQ(S_OK, p.DoTask(source, tagVxRECT{100, 50, 140, 80}, &spot, nullptr, px.buffer, px.buffer, nullptr));
  EXPECT_EQ(30, effect.seen.nSrcX);
  EXPECT_EQ(20, effect.seen.nSrcY);
  EXPECT_EQ(40, effect.nSeenWidth) << "the block's view";
  EXPECT_EQ(105, result.nSrcX);
  EXPECT_EQ(56, result.nSrcY);
  EXPECT_EQ(120, result.nDstX);
  EXPECT_EQ(60, result.nDstY);
  EXPECT_EQ(3, result.nRadius);
  EXPECT_EQ(1, result.nStyle);
  EXPECT_EQ(80, result.nOpacity);
  EXPECT_EQ(1, result.nFeather);
  effect.hr = E_FAIL;
  LogCapture log;
  // The same spot is searched again over the whole buffer with a failing effect. The record must
  // still hold the 105 of the search before.
  EXPECT_EQ(E_FAIL, p.DoTask(source, kWhole, &spot, nullptr, px.buffer, px.buffer, nullptr));
  EXPECT_EQ(105, result.nSrcX) << "a failed search leaves the record";
  EXPECT_TRUE(log.Contains("[Assert] m_pProcessor->DetectSpot(pixelBufferIn, *pResult) , Error! hr=80000008"));
}

// ---------------------------------------------------------------------------
// Through an image's detection calls, with the built-in rows

class DetectionPipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CTaskProcessorTable::RegisterBuiltIn(); }

  // A picture every detector has something to say about: dark, dull, and
  // short of one channel.
  static Image16 Picture(int w, int h, uint32_t seed) {
    Image16 img = MakeImage16(w, h, 1, seed);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint16_t* p = img.at(x, y);
        // A quarter of the second channel is at most 16383, which makes the picture dark. Blue is
        // then 6/10 of the grey and red 9/10 plus up to 1023 of its own noise, so the sums stay
        // well inside 16 bits. The alpha is left as it was.
        const int grey = p[1] / 4;
        p[0] = static_cast<uint16_t>(grey * 6 / 10);
        p[1] = static_cast<uint16_t>(grey);
        // The old red is still needed for its low ten bits, so it is read in the same statement
        // that replaces it.
        p[2] = static_cast<uint16_t>(grey * 9 / 10 + (p[2] & 0x3ff));
      }
    return img;
  }

  void SetUp() override {
    ImageProperty p = services.Property(source.AsBuffer(ROMMRGB_SPACE));
    p.pEffectHandler = &handler;
    ASSERT_EQ(S_OK, image.Initialize(&p));
  }

  static tagTaskInfo Record(_FUNCTION_ID id, int version) {
    tagTaskInfo info;
    info.functionId = id;
    info.effectVersion = version;
    return info;
  }

  tagPixelBuffer Working() {
    // Each call writes a fresh copy of the source, so an effect that changes its input cannot
    // disturb the next question. It also replaces what an earlier view showed, so a view must be
    // used before the next call.
    copy = source;
    return View(copy);
  }

  // The order of the members matters: they are destroyed from last to first, so the image goes
  // while the handler, the services and the source pixels it was given still exist.
  ScopedSwitches restore;
  CEffectHandler handler;
  Services services;
  Image16 source = Picture(37, 23, 5);
  Image16 copy;
  CTestImage image;
};

TEST_F(DetectionPipeline, AutoToneIsTheAdjustersAnswerOnTheWorkingCopy) {
  CAutoToneAdjuster adjuster;
  tagToneSetting expected;
  ASSERT_EQ(S_OK, adjuster.GetAutoTone(Working(), expected));
  // One expected answer serves three versions, so a row that led one of them to a different
  // detector or a different input would show.
  for (int version : {3, 4, 10}) {
    SCOPED_TRACE(version);
    tagTaskInfo info = Record(FUNCTION_DETECT_AUTO_TONE, version);
    ASSERT_EQ(S_OK, image.DetectAutoTone(info));
    const tagToneSetting& got = info.tagToneSetting;
    EXPECT_EQ(expected.dExposure, got.dExposure);
    EXPECT_EQ(expected.nRecovery, got.nRecovery);
    EXPECT_EQ(expected.nFillLight, got.nFillLight);
    EXPECT_EQ(expected.nWhites, got.nWhites);
    EXPECT_EQ(expected.nBlacks, got.nBlacks);
    EXPECT_EQ(expected.nBrightness, got.nBrightness);
    EXPECT_EQ(expected.nContrast, got.nContrast);
  }
  // If the adjuster proposed no change, an empty result would match it as well. This keeps the
  // comparisons above from passing without meaning.
  EXPECT_NE(0.0, expected.dExposure) << "the picture must call for a change";
}

TEST_F(DetectionPipeline, AutoWhiteBalanceOfEachGenerationIsItsEffectsAnswer) {
  double t3 = 0, n3 = 0, t4 = 0, n4 = 0;
  ASSERT_EQ(S_OK, CColorTemperature().GetAutoWhiteBalance(Working(), &t3, &n3));
  // The white point 6500, 10 given here must be the one stored in the version 9 record below,
  // since the newer effect's answer is worked out from it.
  ASSERT_EQ(S_OK, CColorTemperature4().GetAutoWhiteBalance(Working(), 6500, 10, &t4, &n4));
  tagTaskInfo v3 = Record(FUNCTION_DETECT_AUTO_WB, 3);
  ASSERT_EQ(S_OK, image.DetectColorTemperature(v3));
  // The cast cuts toward zero just as the detector does; rounding here would disagree whenever the
  // fraction is a half or more.
  EXPECT_EQ(static_cast<int>(t3), v3.tagWBSetting.nTemperature);
  EXPECT_EQ(static_cast<int>(n3), v3.tagWBSetting.nTint);
  tagTaskInfo v4 = Record(FUNCTION_DETECT_AUTO_WB, 9);
  v4.tagWBSetting.nWhitePointTemperature = 6500;
  v4.tagWBSetting.nWhitePointTint = 10;
  ASSERT_EQ(S_OK, image.DetectColorTemperature(v4));
  EXPECT_EQ(static_cast<int>(t4), v4.tagWBSetting.nTemperature);
  EXPECT_EQ(static_cast<int>(n4), v4.tagWBSetting.nTint);
  EXPECT_EQ(6500, v4.tagWBSetting.nWhitePointTemperature);
  EXPECT_NE(static_cast<int>(t3), 5000) << "the picture must call for a change";
}

TEST_F(DetectionPipeline, AutoSaturationIsTheControlsAnswerOnTheWorkingCopy) {
  tagSaturationSetting expected;
  expected.nSaturation = -99;
  ASSERT_EQ(S_OK, CSaturationControl().GetAutoSaturation(Working(), expected));
  tagTaskInfo info = Record(FUNCTION_DETECT_AUTO_SATURATION, 8);
  // The record starts at -50 and the expected setting at -99, so the two can only agree if both
  // were written.
  info.tagSaturationSetting.nSaturation = -50;
  ASSERT_EQ(S_OK, image.DetectAutoSaturation(info));
  EXPECT_EQ(expected.nSaturation, info.tagSaturationSetting.nSaturation);
  EXPECT_NE(0, expected.nSaturation) << "the picture must call for a change";
  // Before version 8 there is no proposal, and the record stays.
  tagTaskInfo early = Record(FUNCTION_DETECT_AUTO_SATURATION, 7);
  early.tagSaturationSetting.nSaturation = 17;
  // Only the sign of the result is checked, together with the 17 that must survive: a refused
  // detection may not touch the caller's record.
  EXPECT_LT(image.DetectAutoSaturation(early), 0);
  EXPECT_EQ(17, early.tagSaturationSetting.nSaturation);
}

// The eye picker: the image hands the region's pixels to the analyser's
// detector and reports the pupil it finds in the image's coordinates.
TEST(RedEyeDetectionPipeline, ThePickerReportsWhatTheDetectorFindsInTheRegion) {
  CTaskProcessorTable::RegisterBuiltIn();
  Image16 picture = MakeImage16(150, 90, 2, 9);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      uint16_t* p = picture.at(x, y);
      // The pupil is a disc of radius 8 around (100, 55), as 64 is the radius squared. Red is
      // 40000 inside it against 5000 for the other two; around it everything is an even grey of
      // 12442.
      const int d2 = (x - 100) * (x - 100) + (y - 55) * (y - 55);
      const uint16_t b = d2 <= 64 ? 5000 : 12442, g = b, r = d2 <= 64 ? 40000 : 12442;
      p[0] = b, p[1] = g, p[2] = r;
      // A bright spot of 2 x 2 pixels at the centre gives the pupil a highlight.
      if ((x == 100 || x == 101) && (y == 55 || y == 56)) p[0] = p[1] = p[2] = 60000;
    }
  // The detector asked directly on the region's pixels in the space it
  // works in.
  Image16 region;
  region.width = region.height = 40;
  region.stride = 40 * 4;
  for (int y = 0; y < 40; ++y)
    region.px.insert(region.px.end(), picture.at(80, 35 + y), picture.at(80, 35 + y) + 40 * 4);
  tagPixelBuffer view = View(region);
  // The image runs its detector on sRGB pixels, so the direct call has to be given the same
  // conversion or the two would be looking at different pictures.
  ASSERT_EQ(S_OK, CBaseTaskProcessor::m_fnColorSpace_ConvertPixelBuffer(view, sRGB_SPACE));
  CRedEyeRecoverySetting expected;
  // The flag is 0 because a region 40 wide is not reduced; the processor passes 1 only along with
  // a reduced copy.
  ASSERT_EQ(S_OK, CRedEyeDetect().RedEyeDetection(view, RedEyeTask(0, 0, 40, 40), expected, 0));
  // The region starts at (80, 35), so the disc's centre at column 100 lies at 100 - 80 = 20. The
  // corner is added back below to get the position in the image.
  ASSERT_EQ(20, expected.m_Setting.nCx) << "the picture must hold a pupil";
  expected.m_Setting.nCx += 80;
  expected.m_Setting.nCy += 35;

  Services services;
  CTestImage image;
  ImageProperty property = services.Property(picture.AsBuffer(ROMMRGB_SPACE));
  ASSERT_EQ(S_OK, image.Initialize(&property));
  tagRedEyeDetectionSetting detect;
  // The eye's rectangle is given in the form of a crop: angle, left, top, width, height.
  detect.cropRotateSetting = {0.0f, 80, 35, 40, 40};
  tagRedEyeRecoverySetting found;
  ASSERT_EQ(S_OK, image.DetectRedeye(detect, found));
  EXPECT_EQ(expected.m_Setting.nCx, found.nCx);
  EXPECT_EQ(expected.m_Setting.nCy, found.nCy);
  EXPECT_EQ(expected.m_Setting.nSemiMajor, found.nSemiMajor);
  EXPECT_EQ(expected.m_Setting.nSemiMinor, found.nSemiMinor);
  EXPECT_EQ(expected.m_Setting.nOuterSemiMajor, found.nOuterSemiMajor);
  EXPECT_EQ(expected.m_Setting.nConfidenceLevel, found.nConfidenceLevel);
}

// The spot source search: the image hands the region the spot needs to the
// spot effect and reports the source it finds in the image's coordinates;
// the destination comes back where it was.
TEST(SpotDetectionPipeline, TheSourceIsWhatTheEffectFindsInTheSpotsRegion) {
  CTaskProcessorTable::RegisterBuiltIn();
  const Image16 picture = MakeImage16(120, 90, 2, 21);
  tagSpotRemoveSetting spot{};
  spot.nDstX = 70;
  spot.nDstY = 40;
  spot.nSrcX = 70;
  spot.nSrcY = 40;
  spot.nRadius = 3;
  spot.nFeather = 1;
  spot.nOpacity = 100;
  CSpotRemove effect;
  tagVxRECT region{};
  ASSERT_EQ(S_OK, effect.SpotSettingToDetectRegion(picture.width, picture.height, spot, region));
  // With a region starting at column 0 the shift back into the image would add nothing, and
  // leaving it out would go unnoticed.
  ASSERT_GT(region.left, 0) << "the spot must need a region inside the picture";
  const int w = static_cast<int>(region.right - region.left), h = static_cast<int>(region.bottom - region.top);
  Image16 pixels;
  pixels.width = w;
  pixels.height = h;
  pixels.stride = w * 4;
  // The region is narrower than the picture, so it is gathered row by row into a buffer whose rows
  // follow each other without gaps.
  for (int y = 0; y < h; ++y) {
    const uint16_t* row = picture.at(static_cast<int>(region.left), static_cast<int>(region.top) + y);
    pixels.px.insert(pixels.px.end(), row, row + w * 4);
  }
  tagPixelBuffer view = View(pixels);
  ASSERT_EQ(S_OK, CBaseTaskProcessor::m_fnColorSpace_ConvertPixelBuffer(view, sRGB_SPACE));
  tagSpotRemoveSetting expected = spot;
  expected.nDstX -= static_cast<int>(region.left);
  expected.nDstY -= static_cast<int>(region.top);
  // The search starts with the source on the destination, in the region's coordinates, just as the
  // spot given to the image starts with both at 70, 40.
  expected.nSrcX = expected.nDstX;
  expected.nSrcY = expected.nDstY;
  ASSERT_EQ(S_OK, effect.DetectSpot(view, expected));
  expected.nSrcX += static_cast<int>(region.left);
  expected.nSrcY += static_cast<int>(region.top);
  // Source and destination start equal, so a search that did nothing would still agree with an
  // image that did nothing. The found source therefore has to differ.
  ASSERT_FALSE(expected.nSrcX == spot.nDstX && expected.nSrcY == spot.nDstY) << "the search must move the source";

  Services services;
  CTestImage image;
  Image16 source = picture;
  CEffectHandler handler;
  ImageProperty property = services.Property(source.AsBuffer(ROMMRGB_SPACE));
  property.pEffectHandler = &handler;
  ASSERT_EQ(S_OK, image.Initialize(&property));
  CSettingInfo info;
  info.eFunctionID = FUNCTION_DETECT_SPOT_REMOVE;
  CSpotRemoveSetting setting(spot, info);
  ASSERT_EQ(S_OK, image.DetectCloneHeal(setting));
  EXPECT_EQ(expected.nSrcX, setting.m_Setting.nSrcX);
  EXPECT_EQ(expected.nSrcY, setting.m_Setting.nSrcY);
  EXPECT_EQ(spot.nDstX, setting.m_Setting.nDstX);
  EXPECT_EQ(spot.nDstY, setting.m_Setting.nDstY);
  EXPECT_EQ(spot.nRadius, setting.m_Setting.nRadius);
  EXPECT_EQ(spot.nFeather, setting.m_Setting.nFeather);
}


// A ROMM picture with a row table for the chunked form; pixels are read and
// written in the two four-channel layouts.
struct SpotPicture {
  int width = 0, height = 0, rowBytes = 0;
  PIXEL_FORMAT format = PIXEL_ARGB64;
  std::vector<BYTE> bytes;
  std::vector<BYTE*> rows;

  SpotPicture(int w, int h, PIXEL_FORMAT f)
      : width(w), height(h), rowBytes(w * (f == PIXEL_ARGB64 ? 8 : f == PIXEL_RGB24 ? 3 : 4)), format(f),
        bytes(static_cast<size_t>(rowBytes) * h), rows(h) {
    // The row table points into bytes, so the two belong together. Moving the struct keeps the
    // pointers good because a moved vector keeps its storage, but the rows of a copy would still
    // point into the picture it was copied from.
    for (int y = 0; y < h; ++y) rows[y] = bytes.data() + static_cast<size_t>(y) * rowBytes;
  }
  // Value c of pixel (x, y), 8 or 16 bits.
  int Get(int x, int y, int c) const {
    const BYTE* p = rows[y];
    // Every format other than PIXEL_ARGB32 is read as four 16-bit values, so a three-channel
    // picture must not be read or written through these two methods.
    if (format == PIXEL_ARGB32) return p[4 * x + c];
    uint16_t v;
    // The bytes are copied into a uint16_t because the storage is a plain byte vector; reading it
    // through a cast pointer would break the aliasing rules.
    std::memcpy(&v, p + 8 * x + 2 * c, 2);
    return v;
  }
  void Set(int x, int y, int c, int v) {
    BYTE* p = rows[y];
    if (format == PIXEL_ARGB32) {
      p[4 * x + c] = static_cast<BYTE>(v);
      return;
    }
    const uint16_t u = static_cast<uint16_t>(v);
    std::memcpy(p + 8 * x + 2 * c, &u, 2);
  }
  // The description points at the struct's own pixels and copies nothing, so the picture has to
  // outlive every image made from it. The chunked form shares the same pixels through the row
  // table.
  tagBufferData Plain() {
    tagBufferData b;
    b.pBuffer = bytes.data();
    b.nWidth = width, b.nHeight = height, b.nStride = rowBytes;
    b.nColorDepth = format == PIXEL_ARGB64 ? 16 : 8;
    b.nChannelBoundary = format == PIXEL_ARGB64 ? 65535 : 255;
    b.ePixelFormat = format;
    b.eColorSpace = ROMMRGB_SPACE;
    return b;
  }
  tagBufferDataChunk Chunk() {
    const tagBufferData b = Plain();
    tagBufferDataChunk c;
    c.ppBuffer = rows.data();
    c.nWidth = b.nWidth, c.nHeight = b.nHeight, c.nStride = b.nStride;
    c.nColorDepth = b.nColorDepth, c.nChannelBoundary = b.nChannelBoundary;
    c.ePixelFormat = b.ePixelFormat, c.eColorSpace = b.eColorSpace;
    return c;
  }
};

// Noise of the full range of either depth, opaque.
SpotPicture NoisePicture(int w, int h, PIXEL_FORMAT f) {
  SpotPicture p(w, h, f);
  // A fixed seed makes each run and each call with the same size and format give the same picture,
  // so a failure can be repeated.
  std::mt19937 rng(29);
  const int top = f == PIXEL_ARGB32 ? 255 : 65535;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) p.Set(x, y, c, static_cast<int>(rng() % (top + 1)));
      p.Set(x, y, 3, top);
    }
  return p;
}

// The crop made by hand: a plain copy, or a quarter turn whose x axis runs
// up the picture from the crop's corner.
SpotPicture CroppedByHand(const SpotPicture& src, bool bQuarterTurn, int l, int t, int w, int h) {
  // In the quarter turn a step along x goes up the source and a step along y goes right. For the
  // corner (30, 45) and a size of 40 x 60, output (0, 0) is source (30, 45), (39, 0) is (30, 6)
  // and (0, 59) is (89, 45). The width may be at most t + 1, or the rows would run above the
  // picture.
  SpotPicture out(w, h, src.format);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c)
        out.Set(x, y, c, bQuarterTurn ? src.Get(l + y, t - x, c) : src.Get(l + x, t + y, c));
  return out;
}

tagSpotRemoveSetting Spot(int x, int y, int radius) {
  tagSpotRemoveSetting spot{};
  // Source and destination start at the same point, so a source found elsewhere can only have come
  // from the search. The number of arguments tells this function from the one above with the same
  // name.
  spot.nDstX = spot.nSrcX = x;
  spot.nDstY = spot.nSrcY = y;
  spot.nRadius = radius;
  spot.nFeather = 1;
  spot.nOpacity = 100;
  return spot;
}

std::shared_ptr<CBaseTaskInfo> Crop(float angle, int l, int t, int w, int h) {
  return std::make_shared<CCropRotateSetting>(tagCropRotateSetting{angle, l, t, w, h});
}

// An image of the picture, plain or chunked, with the real effects and the
// task list given.
struct SpotImage {
  Services services;
  CEffectHandler handler;
  CTestImage image;
  // A constructor cannot return a result, and the ASSERT macros cannot be used in one, so the
  // outcome is kept here and each test has to check it before it searches.
  HRESULT hrInit;
  SpotImage(SpotPicture& picture, bool bChunk, const TaskInfoList& tasks = {}) {
    CTaskProcessorTable::RegisterBuiltIn();
    ImageProperty property = services.Property(picture.Plain());
    property.pEffectHandler = &handler;
    if (bChunk) {
      // A chunked image gets the row table both as its current and as its master source, while the
      // plain description stays in the property as well; the flag tells which is meant.
      property.bBufferChunk = true;
      property.bufferDataChunk = property.masterBufferDataChunk = picture.Chunk();
    }
    hrInit = image.Initialize(&property);
    for (const auto& task : tasks) image.PushTask(task);
  }
  HRESULT Detect(tagSpotRemoveSetting& spot) {
    CSettingInfo info;
    info.eFunctionID = FUNCTION_DETECT_SPOT_REMOVE;
    CSpotRemoveSetting setting(spot, info);
    const HRESULT hr = image.DetectCloneHeal(setting);
    // The setting is copied back whatever the result, so the tests of failing searches see any
    // change the image made to it.
    spot = setting.m_Setting;
    return hr;
  }
};

// Inside a crop the search runs on the cropped picture: it finds what a
// search on the picture cropped beforehand finds, moved back by the crop's
// corner, from a plain or chunked source of either depth. A quarter turn
// keeps the same rule: the spot is placed by the crop's corner alone.
TEST(SpotDetectionPipeline, InsideACropTheSearchRunsOnTheCroppedPicture) {
  const struct {
    const char* name;
    bool bQuarterTurn;
    // The spot's x and y are in the uncropped picture. Taking off the corner gives (50, 30) in the
    // upright crop and (20, 30) in the turned one, both inside the crop's size.
    int l, t, w, h, x, y;
  } crops[] = {
      {"upright", false, 20, 10, 80, 60, 70, 40},
      {"quarter turn", true, 30, 45, 40, 60, 50, 75},
  };
  for (PIXEL_FORMAT format : {PIXEL_ARGB64, PIXEL_ARGB32}) {
    SpotPicture picture = NoisePicture(120, 90, format);
    for (const auto& c : crops) {
      SpotPicture cropped = CroppedByHand(picture, c.bQuarterTurn, c.l, c.t, c.w, c.h);
      // The reference image holds the picture that was cropped by hand and has no task list, so
      // its search never goes through the crop code being tested.
      SpotImage reference(cropped, false);
      ASSERT_EQ(S_OK, reference.hrInit);
      // Had the image converted its source on the way in, the 8-bit round would only repeat the
      // 16-bit one.
      ASSERT_EQ(format, reference.image.GetSourceInfo().bufferData.ePixelFormat) << "the source keeps its depth";
      tagSpotRemoveSetting expected = Spot(c.x - c.l, c.y - c.t, 3);
      ASSERT_EQ(S_OK, reference.Detect(expected)) << c.name;
      ASSERT_FALSE(expected.nSrcX == expected.nDstX && expected.nSrcY == expected.nDstY)
          << c.name << ": the search must move the source";
      for (bool bChunk : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.name << (bChunk ? ", chunked" : ", plain") << ", "
                                        << (format == PIXEL_ARGB32 ? 8 : 16) << "-bit");
        SpotImage image(picture, bChunk, {Crop(c.bQuarterTurn ? 90.0f : 0.0f, c.l, c.t, c.w, c.h)});
        ASSERT_EQ(S_OK, image.hrInit);
        tagSpotRemoveSetting spot = Spot(c.x, c.y, 3);
        ASSERT_EQ(S_OK, image.Detect(spot));
        // The expected source is in the crop's coordinates, so the corner is added to compare it
        // with the answer, which is in the picture's. The turned crop uses the same sum with no
        // rotation.
        EXPECT_EQ(expected.nSrcX + c.l, spot.nSrcX);
        EXPECT_EQ(expected.nSrcY + c.t, spot.nSrcY);
        EXPECT_EQ(c.x, spot.nDstX);
        EXPECT_EQ(c.y, spot.nDstY);
        EXPECT_EQ(3, spot.nRadius);
      }
    }
  }
}

// A crop that cannot be made ends the search with its reason and leaves the
// caller's spot as it was.
TEST(SpotDetectionPipeline, ACropThatCannotBeMadeLeavesTheSpot) {
  const float kNaN = std::nanf("");
  const struct {
    const char* name;
    PIXEL_FORMAT format;
    bool bChunk;
    // The pointer is to the base so that one row can hold a task that has the crop's function id
    // but is no crop record.
    std::shared_ptr<CBaseTaskInfo> crop;
    // The crop at 50 with width 80 ends at 130, past the 120 columns. Rows of 1 << 29 pixels at 4
    // bytes and of 1 << 28 pixels at 8 bytes are both 2^31 bytes long, one more than a signed
    // 32-bit int can hold.
    HRESULT hr;
    // Null means that no particular message is expected; such a row checks the result and the
    // untouched spot only.
    const char* log;
  } cases[] = {
      {"not a crop record", PIXEL_ARGB64, false, std::make_shared<CNoSettingTask>(FUNCTION_SET_CROPROTATE,
                                                                                  EFFECT_VERSION_3),
       E_POINTER, "[Assert][_ChkPtrRtn_] pCropSetting is nullptr!"},
      {"past the picture", PIXEL_ARGB64, false, Crop(0.0f, 50, 10, 80, 60), E_FAIL, "CropRotate Error : Out Of Bound"},
      {"past the chunked picture", PIXEL_ARGB32, true, Crop(0.0f, 50, 10, 80, 60), E_FAIL,
       "CropRotate Error : Out Of Bound"},
      {"no angle", PIXEL_ARGB64, true, Crop(kNaN, 0, 0, 20, 20), E_INVALIDARG, nullptr},
      {"empty", PIXEL_ARGB32, false, Crop(0.0f, 0, 0, 0, 20), E_INVALIDARG, nullptr},
      {"8-bit rows beyond 2 GB", PIXEL_ARGB32, false, Crop(0.0f, 0, 0, 1 << 29, 1), E_OUTOFMEMORY,
       "[Warning][m_fnCreateBufferDataOut] E_OUTOFMEMORY!"},
      {"16-bit rows beyond 2 GB", PIXEL_ARGB64, true, Crop(0.0f, 0, 0, 1 << 28, 1), E_OUTOFMEMORY,
       "[Warning][m_fnCreatePixelBuffer] E_OUTOFMEMORY!"},
      // Three values a pixel: the crop would read past each row.
      {"three-channel source", PIXEL_RGB24, true, Crop(0.0f, 10, 10, 40, 40), E_NOTIMPL, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The three-channel picture keeps its zero bytes, because the noise is written through Set,
    // which knows only the two four-channel layouts.
    SpotPicture picture = c.format == PIXEL_RGB24 ? SpotPicture(120, 90, c.format) : NoisePicture(120, 90, c.format);
    SpotImage image(picture, c.bChunk, {c.crop});
    ASSERT_EQ(S_OK, image.hrInit);
    LogCapture log;
    tagSpotRemoveSetting spot = Spot(30, 30, 3);
    const tagSpotRemoveSetting before = spot;
    EXPECT_EQ(c.hr, image.Detect(spot));
    if (c.log) {
      EXPECT_TRUE(log.Contains(c.log));
    }
    // The comparison covers the whole record at once, so a change to any field counts, not just
    // one to the source position.
    EXPECT_EQ(0, std::memcmp(&before, &spot, sizeof spot)) << "the caller's spot is untouched";
  }
}

// A search that fails in the spot effect, with or without a crop, leaves
// the caller's setting as it was, not the answer of the search before it,
// and the image keeps no answer from it.
TEST(SpotDetectionPipeline, AFailedSearchAnswersNothingOfAnEarlierOne) {
  SpotPicture picture = NoisePicture(120, 90, PIXEL_ARGB64);
  for (bool bCrop : {false, true}) {
    SCOPED_TRACE(bCrop ? "crop" : "no crop");
    SpotImage image(picture, false, bCrop ? TaskInfoList{Crop(0.0f, 20, 10, 80, 60)} : TaskInfoList{});
    ASSERT_EQ(S_OK, image.hrInit);
    tagSpotRemoveSetting found = Spot(70, 40, 3);
    // The first search has to succeed so that there is an earlier answer which a failing one could
    // wrongly hand out.
    ASSERT_EQ(S_OK, image.Detect(found));
    ASSERT_FALSE(found.nSrcX == 70 && found.nSrcY == 40);
    // Too wide a spot for the search; its region is the whole picture.
    tagSpotRemoveSetting spot = Spot(70, 40, 5000);
    const tagSpotRemoveSetting asked = spot;
    EXPECT_LT(image.Detect(spot), 0);
    EXPECT_EQ(0, std::memcmp(&asked, &spot, sizeof spot)) << "the caller's spot is untouched";
    const tagSpotRemoveSetting none{};
    // The image's stored result must be back at all zeros. Keeping the earlier find there would
    // let a later reader take it for the answer to this search.
    EXPECT_EQ(0, std::memcmp(&none, &image.image.GetDetectResults()->spot, sizeof none));
  }
}

}  // namespace
