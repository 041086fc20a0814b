// The HSL effect data and the passes over 16-bit BGRA buffers: fixed point
// in one pass and in stripes, four pixels a step, double precision, the
// frame's dispatch and its row copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/HostInfo.h"
#include "LogCapture.h"
#include "HslTestSetting.h"
#include "MaskTestTiles.h"
#include "kit/TestSwitches.h"
#include "retouch/effect/colour/HSVColorControl.h"
#include "imaging/common/FastHSV.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "imaging/exec/CoreThreadPool.h"

namespace {

using Image = TestTile;

Image Blank(int w, int h, int nPadPixels = 0) {
  Image img;
  img.width = w;
  img.height = h;
  img.stride = 4 * (w + nPadPixels);
  img.px.assign(size_t(img.stride) * h, 0);
  return img;
}

// Random colours with a few greys; alpha marks the pixel.
Image Tile(int w, int h) {
  Image img = RandomTile(w, h, 12345, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      PIXEL* p = img.at(x, y);
      if ((x + y) % 7 == 3) p[0] = p[1] = p[2];
      p[3] = static_cast<PIXEL>(x * 31 + y);
    }
  return img;
}

// Pixels whose four-pixel conversions both ways equal the scalar ones, so a
// comparison of the passes sees their steps alone.
Image AgreeingTile(int w, int h) {
  Image img = Blank(w, h);
  uint32_t seed = 777;
  for (int i = 0; i < w * h; ++i) {
    for (;;) {
      alignas(16) PIXEL p[16] = {};
      for (int c = 0; c < 3; ++c) {
        seed = seed * 1664525u + 1013904223u;
        p[c] = static_cast<PIXEL>(seed >> 16);
      }
      int32_t H[4], S[4], V[4];
      FastRGB48toHSV_SSE41(p, H, S, V);
      uint32_t hh = 0, ss, vv;
      FastRGB48toHSV(p[2], p[1], p[0], hh, ss, vv);
      if (int(hh) != H[0] || int(ss) != S[0] || int(vv) != V[0]) continue;
      alignas(16) PIXEL q[16];
      FastHSVtoRGB48_SSE41(H, S, V, q);
      PIXEL r, g, b;
      FastHSVtoRGB48(hh, ss, vv, r, g, b);
      if (q[2] != r || q[1] != g || q[0] != b) continue;
      PIXEL* d = img.at(i % w, i / w);
      d[0] = p[0], d[1] = p[1], d[2] = p[2], d[3] = static_cast<PIXEL>(i);
      break;
    }
  }
  return img;
}

// Pixels one HSV round trip gives, alpha kept.
std::vector<PIXEL> RoundTrip(Image img) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      PIXEL* p = img.at(x, y);
      uint32_t h = 0, s, v;
      FastRGB48toHSV(p[2], p[1], p[0], h, s, v);
      FastHSVtoRGB48(h, s, v, p[2], p[1], p[0]);
    }
  return img.px;
}

// The same with the four-pixel conversions, which may put a hue one unit
// from the scalar one; the row's tail goes the scalar way.
std::vector<PIXEL> RoundTripSSE(Image img) {
  for (int y = 0; y < img.height; ++y) {
    int x = 0;
    for (; x + 4 <= img.width; x += 4) {
      PIXEL* p = img.at(x, y);
      const PIXEL a[4] = {p[3], p[7], p[11], p[15]};
      int32_t h[4], s[4], v[4];
      FastRGB48toHSV_SSE41(p, h, s, v);
      FastHSVtoRGB48_SSE41(h, s, v, p);
      p[3] = a[0], p[7] = a[1], p[11] = a[2], p[15] = a[3];
    }
    for (; x < img.width; ++x) {
      PIXEL* p = img.at(x, y);
      uint32_t h = 0, s, v;
      FastRGB48toHSV(p[2], p[1], p[0], h, s, v);
      FastHSVtoRGB48(h, s, v, p[2], p[1], p[0]);
    }
  }
  return img.px;
}

class Control : public CHSVColorControl {
 public:
  using CHSVColorControl::m_bFastINT;
  using CHSVColorControl::m_nValueWeightTable;
};

struct Generated {
  explicit Generated(const CHSVSetting& s) : setting(s) {
    EXPECT_EQ(S_OK, control.GenerateEffectData(&setting, &data));
  }
  std::vector<PIXEL> Run(Image img, bool bSSE, bool bStripes = true) {
    pipelinekit::ScopedSwitches restore;
    const int nSSE = RetouchModuleInfo::s_nSSEVersion;
    RetouchModuleInfo::s_nSSEVersion = bSSE ? 5 : 0;
    RetouchModuleInfo::s_bEnableSBMT = bStripes;
    tagPixelBuffer b = img.Buffer();
    EXPECT_EQ(S_OK, control.ApplyHSVMapping(b, b, &data));
    RetouchModuleInfo::s_nSSEVersion = nSSE;
    return img.px;
  }
  CHSVSetting setting;
  Control control;
  CHSVData data;
};

TEST(HslMapping, AllZeroOnlyRoundTrips) {
  Generated g{CHSVSetting{}};
  EXPECT_FALSE(g.data.bHueChanged || g.data.bSaturationChanged || g.data.bLuminanceChanged ||
               g.data.bVibrancyChanged);
  const Image src = Tile(37, 5);
  EXPECT_EQ(RoundTrip(src), g.Run(src, false));
  EXPECT_EQ(RoundTripSSE(src), g.Run(src, true));
}

TEST(HslMapping, GreysComeBackAsTheRoundTrip) {
  Generated g{EverySlider()};
  Image src = Blank(9, 1);
  for (int x = 0; x < 9; ++x) {
    PIXEL* p = src.at(x, 0);
    p[0] = p[1] = p[2] = static_cast<PIXEL>(x * 8000);
  }
  const std::vector<PIXEL> expected = RoundTrip(src);
  EXPECT_EQ(expected, g.Run(src, false));
  EXPECT_EQ(expected, g.Run(src, true));
}

TEST(HslMapping, SaturationMinus100GreysTheBandCentre) {
  CHSVSetting s;
  s.nColorSaturation[Hue_Red] = -100;
  Generated g{s};
  Image src = Blank(5, 1);
  // Pure reds (hue 0) at several values, then a green that keeps its colour.
  for (int x = 0; x < 4; ++x) src.at(x, 0)[2] = static_cast<PIXEL>(16000 * (x + 1));
  src.at(4, 0)[1] = 50000;
  for (bool bSSE : {false, true}) {
    const std::vector<PIXEL> out = g.Run(src, bSSE);
    for (int x = 0; x < 4; ++x) {
      const PIXEL* p = &out[size_t(x) * 4];
      EXPECT_EQ(p[0], p[2]) << x;
      EXPECT_EQ(p[1], p[2]) << x;
    }
    EXPECT_EQ(RoundTrip(src)[4 * 4 + 1], out[4 * 4 + 1]);
  }
}

TEST(HslMapping, LuminanceChangesSaturatedPixelsOnly) {
  CHSVSetting s;
  s.nColorLuminance[Hue_Green] = 100;
  Generated g{s};
  Image src = Blank(2, 1);
  src.at(0, 0)[1] = 20000;                                  // full saturation green
  src.at(1, 0)[0] = src.at(1, 0)[1] = src.at(1, 0)[2] = 20000;  // grey
  const std::vector<PIXEL> out = g.Run(src, false);
  EXPECT_GT(out[1], 20000);
  EXPECT_EQ(20000, out[4 + 1]);
}

// Fixed point is the reference: one pass, stripes under every pool size,
// and four pixels a step agree, on widths that leave a remainder of four.
TEST(HslMapping, PassesAgreeOnEveryWidth) {
  Generated g{EverySlider()};
  for (int w : {1, 3, 37}) {
    SCOPED_TRACE(w);
    const Image src = Tile(w, 6);
    const std::vector<PIXEL> block = g.Run(src, false, false);
    for (int threads : {1, 2, 0}) {
      pipelinekit::ScopedSwitches restore;
      pipelinekit::SetPoolThreads(threads);
      EXPECT_EQ(block, g.Run(src, false, true)) << "threads " << threads;
    }
    EXPECT_EQ(g.Run(src, true, false), g.Run(src, true, true));
  }
  // The four-pixel steps differ from the scalar ones by at most one unit of
  // S or V, about two 16-bit steps of a channel.
  for (int w : {3, 37}) {
    SCOPED_TRACE(w);
    const Image src = AgreeingTile(w, 6);
    const std::vector<PIXEL> block = g.Run(src, false);
    const std::vector<PIXEL> sse = g.Run(src, true);
    int nDiffer = 0;
    for (size_t i = 0; i < sse.size(); ++i) {
      ASSERT_LE(std::abs(int(sse[i]) - int(block[i])), 4) << i;
      nDiffer += sse[i] != block[i];
      if (i % 4 == 3) {
        ASSERT_EQ(src.px[i], sse[i]);
      }
    }
    EXPECT_LT(nDiffer, int(sse.size()) / 2);
  }
}

// The table-driven four-pixel pass and the eight-pixel one give the
// four-pixel pass's bytes, whichever steps a setting turns on (none: the
// conversions alone), on a width
// that leaves eight-, four- and one-pixel remainders and a rectangle that
// starts inside the buffer.
TEST(HslMapping, TablePassesGiveTheFourPixelPassBytes) {
  auto only = [](int CHSVSetting::*pField, int v) {
    CHSVSetting s;
    s.*pField = v;
    return s;
  };
  CHSVSetting sat, lum, hue;
  for (int b = 0; b < 8; ++b) sat.nColorSaturation[b] = b % 2 ? -100 : 60 - 20 * b;
  for (int b = 0; b < 8; ++b) lum.nColorLuminance[b] = b % 2 ? 100 : -70;
  for (int b = 0; b < 8; ++b) hue.nColorHue[b] = 100 - 25 * b;
  const CHSVSetting settings[] = {CHSVSetting(), EverySlider(), sat, lum, hue, only(&CHSVSetting::nVibrancy, -100),
                                  only(&CHSVSetting::nVibrancy, 100)};
  using Routine = HRESULT (CHSVColorControl::*)(const PIXEL*, PIXEL*, const CHSVData*, const tagVxRECT&,
                                                 const tagVxRECT&, int, int, int, int) const;
  for (const CHSVSetting& setting : settings) {
    Generated g{setting};
    Image src = Tile(45, 7);
    // Pure primaries, black, white and one-step greys among the random ones.
    const PIXEL extremes[][3] = {{65535, 0, 0}, {0, 65535, 0}, {0, 0, 65535}, {0, 0, 0},
                                 {65535, 65535, 65535}, {1, 0, 0}, {65535, 65534, 65535}, {300, 200, 100}};
    for (int i = 0; i < 8; ++i) std::copy(extremes[i], extremes[i] + 3, src.at(3 + i, 2));
    const tagVxRECT rcSrc{2, 1, 45, 7}, rcDst{0, 0, 43, 6};
    auto run = [&](Routine fn) {
      Image dst = Blank(43, 6, 1);
      for (size_t i = 3; i < dst.px.size(); i += 4) dst.px[i] = static_cast<PIXEL>(i);
      EXPECT_EQ(S_OK, (g.control.*fn)(src.px.data(), dst.px.data(), &g.data, rcSrc, rcDst, src.stride, dst.stride,
                                      4, 4));
      return dst.px;
    };
    const std::vector<PIXEL> quads = run(&CHSVColorControl::ApplyHSVMappingFastINT_ProPhotoRGB_SSE41_Accelerator_ROIProc);
    EXPECT_EQ(quads, run(&CHSVColorControl::ApplyHSVMappingFastINT_ProPhotoRGB_SSE41Tables_Accelerator_ROIProc));
    if (CHSVColorControl::HasAVX2()) {
      EXPECT_EQ(quads, run(&CHSVColorControl::ApplyHSVMappingFastINT_ProPhotoRGB_AVX2_Accelerator_ROIProc));
    }
  }
}

TEST(HslMapping, DoublePrecisionIsCloseAndPsnrIsLogged) {
  Generated g{EverySlider()};
  const Image src = Tile(37, 6);
  const std::vector<PIXEL> fixed = g.Run(src, false);
  g.control.m_bFastINT = false;
  const std::vector<PIXEL> precise = g.Run(src, false);
  double dSum = 0;
  int nMax = 0;
  for (size_t i = 0; i < fixed.size(); ++i) {
    const int e = std::abs(int(fixed[i]) - int(precise[i]));
    dSum += e;
    nMax = std::max(nMax, e);
  }
  // The two precisions part by the weights' and powers' quantisation only.
  EXPECT_LT(dSum / fixed.size(), 64.0);
  EXPECT_LT(nMax, 1024);
  LogCapture log;
  Image copy = src;
  EXPECT_EQ(S_OK, g.control.m_fnTestPSNR(copy.Buffer(), &g.data));
  EXPECT_TRUE(log.Contains("PSNR: ("));
  EXPECT_EQ(src.px, copy.px);
}

TEST(HslMapping, EachBufferKeepsItsOwnStrideAndAlpha) {
  Generated g{EverySlider()};
  for (bool bStripes : {false, true}) {
    Image src = Tile(11, 4);
    const std::vector<PIXEL> inPlace = g.Run(src, false, bStripes);
    pipelinekit::ScopedSwitches restore;
    RetouchModuleInfo::s_bEnableSBMT = bStripes;
    const int nSSE = RetouchModuleInfo::s_nSSEVersion;
    RetouchModuleInfo::s_nSSEVersion = 0;
    Image dst = Blank(11, 4, 3);
    for (PIXEL& p : dst.px) p = 7;
    tagPixelBuffer s = src.Buffer(), d = dst.Buffer();
    ASSERT_EQ(S_OK, g.control.ApplyHSVMapping(s, d, &g.data));
    RetouchModuleInfo::s_nSSEVersion = nSSE;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 11; ++x) {
        for (int c = 0; c < 4; ++c) {
          ASSERT_EQ(c == 3 ? 7 : inPlace[size_t(y) * src.stride + x * 4 + c], dst.at(x, y)[c]) << x << "," << y;
        }
      }
      for (int i = 44; i < dst.stride; ++i) ASSERT_EQ(7, dst.px[size_t(y) * dst.stride + i]);
    }
  }
}

TEST(HslMapping, RefusalsWriteNothing) {
  Generated g{EverySlider()};
  Image img = Tile(5, 2);
  const std::vector<PIXEL> before = img.px;
  tagPixelBuffer b = img.Buffer();
  b.nChannelBoundary = 255;
  EXPECT_EQ(E_NOTIMPL, g.control.ApplyHSVMapping(b, b, &g.data));
  EXPECT_EQ(before, img.px);

  // A weight table that could not be made stops the pass before its first pixel.
  b.nChannelBoundary = 65535;
  LogCapture log;
  int* pSaved = g.control.m_nValueWeightTable;
  g.control.m_nValueWeightTable = nullptr;
  EXPECT_EQ(E_POINTER, g.control.ApplyHSVMapping(b, b, &g.data));
  g.control.m_nValueWeightTable = pSaved;
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_nValueWeightTable is nullptr!"));
  EXPECT_EQ(before, img.px);

  EXPECT_EQ(E_POINTER, g.control.ApplyHSVMapping(b, b, nullptr));
  b.nWidth = 0;
  EXPECT_EQ(S_OK, g.control.ApplyHSVMapping(b, b, &g.data));
}

TEST(HslGeneration, RepeatRebuildsOnlyTheHueMap) {
  CHSVSetting s = EverySlider();
  Generated g{s};
  int* pLow = const_cast<int*>(g.data.satAdjuster.pCurveLow[Hue_Blue]->GetTable());
  int* pVib = const_cast<int*>(g.data.vibrancyAdjuster.pCurveLow[Hue_Aqua]->GetTable());
  int* pHue = const_cast<int*>(g.data.hueAdjuster.GetTable());
  const int nLow = pLow[100], nHue = pHue[100];
  pLow[100] = pVib[100] = pHue[100] = -5;
  ASSERT_EQ(S_OK, g.control.GenerateEffectData(&s, &g.data));
  EXPECT_EQ(-5, pLow[100]);
  EXPECT_EQ(-5, pVib[100]);
  EXPECT_EQ(nHue, pHue[100]);
  // A changed slider rebuilds that band alone.
  s.nColorSaturation[Hue_Blue] = 71;
  ASSERT_EQ(S_OK, g.control.GenerateEffectData(&s, &g.data));
  EXPECT_NE(-5, pLow[100]);
  EXPECT_NE(nLow, -5);
  EXPECT_EQ(71, g.data.satAdjuster.nLastValue[Hue_Blue]);
}

TEST(HslGeneration, DispatchByEffectId) {
  CHSVColorControl control;
  CHSVSetting s;
  CHSVData data;
  CBaseEffectData other;
  other.nSettingID = 6;
  LogCapture log;
  EXPECT_EQ(E_INVALIDARG, control.GenerateEffectData(&s, &other));
  EXPECT_TRUE(log.Contains("[CHSVColorControl] GenerateEffectData start"));
  EXPECT_TRUE(log.Contains("[CHSVColorControl] GenerateEffectData end"));
  log.Clear();
  EXPECT_EQ(E_POINTER, control.GenerateEffectData(nullptr, &data));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pSetting is nullptr!"));
  EXPECT_FALSE(log.Contains("GenerateEffectData end"));
  s.nSettingID = 77;
  EXPECT_EQ(E_INVALIDARG, control.GenerateEffectData(&s, &data));
}

TEST(HslFrame, RowCopyCoversEveryStripe) {
  CHSVColorControl control;
  for (bool bStripes : {false, true}) {
    for (int threads : {1, 2, 0}) {
      pipelinekit::ScopedSwitches restore;
      RetouchModuleInfo::s_bEnableSBMT = bStripes;
      pipelinekit::SetPoolThreads(threads);
      Image src = Tile(100, 10), dst = Blank(100, 10, 2);
      tagPixelBuffer s = src.Buffer(), d = dst.Buffer();
      ASSERT_EQ(S_OK, control.ApplyMemCpy(s, d));
      for (int y = 0; y < 10; ++y) {
        for (int i = 0; i < 400; ++i) {
          ASSERT_EQ(src.px[size_t(y) * src.stride + i], dst.px[size_t(y) * dst.stride + i]);
        }
      }
    }
  }
}

// The eight-pixel form is taken exactly where the processor, within
// VX_CPU_LIMIT, has AVX2 (the program runs again under the limits avx2 and
// baseline).
TEST(HslMapping, TheAVX2FormTakenOnlyWhereTheProcessorLimitAllows) {
  EXPECT_EQ(CHSVColorControl::HasAVX2(), vxsys::CpuAllows(vxsys::CpuFeature::kAVX2));
}

}  // namespace
