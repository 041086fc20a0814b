// Automatic tone: the targets of its searches, the valleys of a histogram
// and the proposals for dark, bright and empty pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "retouch/effect/tone/AutoToneAdjuster.h"

namespace {

TEST(AutoTone, SearchTargets) {
  struct Row {
    int (*fn)(int);
    int in, out;
  };
  // The inputs include both ends of the scale, where 0 and 255 may map to themselves, and
  // neighbours such as 131 and 132 that share one target.
  const Row rows[] = {
      {&CAutoToneAdjuster::ExposureTarget, 100, 128}, {&CAutoToneAdjuster::ExposureTarget, 131, 132},
      {&CAutoToneAdjuster::ExposureTarget, 132, 132}, {&CAutoToneAdjuster::ExposureTarget, 200, 151},
      {&CAutoToneAdjuster::ExposureTarget, 255, 194}, {&CAutoToneAdjuster::FillTarget, 0, 0},
      {&CAutoToneAdjuster::FillTarget, 1, 2},         {&CAutoToneAdjuster::FillTarget, 7, 11},
      {&CAutoToneAdjuster::FillTarget, 13, 14},       {&CAutoToneAdjuster::RecoveryTarget, 136, 135},
      {&CAutoToneAdjuster::RecoveryTarget, 200, 170}, {&CAutoToneAdjuster::RecoveryTarget, 255, 255},
      {&CAutoToneAdjuster::BlacksTarget, 4, 3},       {&CAutoToneAdjuster::BlacksTarget, 50, 12},
      {&CAutoToneAdjuster::BlacksTarget, 255, 255},
  };
  // The message prints only the input, so for 200 or 255, which several functions share, the
  // expected value tells which row failed.
  for (const Row& r : rows) EXPECT_EQ(r.fn(r.in), r.out) << r.in;
}

// Fills only HistogramL and leaves everything else zero. The bins must not outnumber that array's
// entries.
tagHistogramDist Histogram(const std::vector<int>& bins) {
  tagHistogramDist d{};
  for (size_t i = 0; i < bins.size(); ++i) d.HistogramL[i] = bins[i];
  return d;
}

TEST(AutoTone, ValleysOfTwoHills) {
  std::vector<int> bins(256);
  // Two bell-shaped hills with peaks of 1000 at bins 70 and 180. The cast cuts fractions off, so
  // bins far from both peaks, such as those around 125, are exactly 0.
  for (int i = 0; i < 256; ++i)
    bins[i] = static_cast<int>(1000 * std::exp(-std::pow((i - 70) / 15.0, 2)) +
                               1000 * std::exp(-std::pow((i - 180) / 15.0, 2)));
  CAutoToneAdjuster tone;
  const tagHistogramDist d = Histogram(bins);
  ASSERT_EQ(tone.m_fnFindValley(&d), S_OK);
  // Has to be an ASSERT, since the next lines index both elements.
  ASSERT_EQ(tone.valleys.size(), 2u);
  // The reported positions lie one bin before the peaks at 70 and 180, not in the gap between the
  // hills.
  EXPECT_EQ(tone.valleys[0].nValley, 69);
  EXPECT_EQ(tone.valleys[1].nValley, 179);
  EXPECT_EQ(tone.m_nCDF[255], tone.m_nCDF[254] + bins[255]);
  EXPECT_EQ(tone.m_fnFindValley(nullptr), E_POINTER);
}

struct Proposal {
  tagToneSetting s;
  HRESULT hr;
};

// Runs the analysis on a histogram alone: the buffer is given a colour space but no pixels. The
// result code is kept with the setting so that each caller can judge it.
Proposal Propose(const std::vector<int>& bins) {
  CAutoToneAdjuster tone;
  tagPixelBuffer b;
  b.eColorSpace = ROMMRGB_SPACE;
  Proposal p;
  p.s.nBrightness = 17;  // not the analysis's
  // Also set beforehand, so the test can tell whether the analysis leaves it as it was.
  p.s.bUsePivotPoint = true;
  p.hr = tone.CalculateAutoToneSettingEx(b, Histogram(bins), p.s);
  return p;
}

TEST(AutoTone, DarkBrightAndEmptyPictures) {
  std::vector<int> dark(256, 0), bright(256, 0), empty(256, 0);
  // Flat blocks at either end of the scale: 50 bins hold 20000 counts here, and the bright picture
  // has 24000 in bins 190 to 249.
  for (int i = 10; i < 60; ++i) dark[i] = 400;
  for (int i = 190; i < 250; ++i) bright[i] = 400;
  const Proposal d = Propose(dark), b = Propose(bright), e = Propose(empty);
  ASSERT_EQ(d.hr, S_OK);
  EXPECT_GT(d.s.dExposure, 0);
  EXPECT_LT(b.s.dExposure, 0);
  EXPECT_EQ(d.s.nFillLight, d.s.nRecovery);
  EXPECT_GE(b.s.nRecovery, 0);
  // These limits hold for both pictures, whichever way the exposure goes.
  for (const Proposal* p : {&d, &b}) {
    EXPECT_EQ(p->s.nBrightness, 17);
    EXPECT_TRUE(p->s.bUsePivotPoint);
    EXPECT_GE(p->s.nBlacks, 0);
    EXPECT_LE(p->s.nBlacks, 50);
    EXPECT_GE(p->s.nWhites, 0);
    EXPECT_LE(p->s.nWhites, 75);
    EXPECT_LE(std::abs(p->s.nContrast), 50);
    EXPECT_LE(std::fabs(p->s.dExposure), 2.0);
  }
  // No pixels: nothing proposed and nothing divided by zero.
  EXPECT_EQ(e.hr, S_OK);
  EXPECT_EQ(e.s.dExposure, 0.0);
  EXPECT_EQ(e.s.nContrast, 0);
}

TEST(AutoTone, FromAPicture) {
  std::vector<PIXEL> px;
  // Every row of 64 pixels repeats a ramp from 500 to 4280, with green 200 higher, so the picture
  // stays below 7 percent of the boundary.
  for (int i = 0; i < 4096; ++i) {
    const PIXEL v = static_cast<PIXEL>(500 + (i % 64) * 60);
    px.insert(px.end(), {v, static_cast<PIXEL>(v + 200), v, 65535});
  }
  tagPixelBuffer b;
  // The stride counts PIXEL elements, not bytes: 64 pixels of 4 channels make 256.
  b.pBuffer = px.data(), b.nWidth = 64, b.nHeight = 64, b.nStride = 256, b.nChannelNumber = 4;
  b.nChannelBoundary = 65535, b.eColorSpace = ROMMRGB_SPACE;
  CAutoToneAdjuster tone;
  tagToneSetting s;
  ASSERT_EQ(tone.GetAutoTone(b, s), S_OK);
  EXPECT_GT(s.dExposure, 0);  // a dark picture is brightened
  // One count per pixel of the 64 by 64 picture, however many channels it has.
  EXPECT_EQ(tone.m_nCDF[255], 4096);
}

}  // namespace

namespace {

// The earlier estimate: its own curve from the minima of a two-hill
// histogram, the searches against it, and the fields it writes.
TEST(AutoTone, EarlierEstimateAndItsOwnCurve) {
  tagHistogramDist d{};
  int total = 0;
  for (int i = 0; i < 256; ++i) {
    const int v = static_cast<int>(1000 * std::exp(-std::pow((i - 60) / 12.0, 2)) +
                                   1000 * std::exp(-std::pow((i - 190) / 12.0, 2)));
    // All four histograms are alike, so the sum of one is the pixel count for each.
    d.HistogramR[i] = d.HistogramG[i] = d.HistogramB[i] = d.HistogramL[i] = v;
    total += v;
  }
  CAutoToneAdjuster tone;
  ASSERT_EQ(tone.SetBoundary(255), S_OK);
  ASSERT_EQ(tone.SetAutoTone(&d), S_OK);
  EXPECT_EQ(tone.SetAutoTone(nullptr), E_POINTER);
  int table[256];
  int n = 0;
  ASSERT_EQ(tone.GetMappingTable(table, n, true), S_OK);
  bool bChanged = false;
  // One moved entry is enough; an unchanged table would hold its own indexes.
  for (int i = 0; i < 256; ++i) bChanged = bChanged || table[i] != i;
  EXPECT_TRUE(bChanged) << "the pivots between the hills move the curve";
  int cdf[256];
  // The argument is a number of entries, not the highest index, so 255 is refused and 256
  // accepted.
  EXPECT_EQ(tone.GetCDF(cdf, 255, true), E_INVALIDARG);
  ASSERT_EQ(tone.GetCDF(cdf, 256, true), S_OK);
  EXPECT_EQ(cdf[255], tone.m_nCDF[255]);

  tagPixelBuffer b;
  b.eColorSpace = ROMMRGB_SPACE;
  // A single row as wide as the histogram's total makes the pixel count agree with the histogram
  // without needing any pixels.
  b.nWidth = total;
  b.nHeight = 1;
  tagToneSetting s;
  // Non-zero starting values show which fields are written: whites must keep the 7, while recovery
  // must be reset to 0.
  s.nWhites = 7;
  s.nRecovery = 9;
  // Accepts any success code, not just S_OK.
  EXPECT_GE(tone.CalculateAutoToneSetting(b, d, s), 0);
  EXPECT_EQ(s.nWhites, 7) << "whites are not proposed";
  EXPECT_EQ(s.nRecovery, 0);
  // The range is lopsided: blacks may go down to -100 but only up to 50.
  EXPECT_TRUE(s.nBlacks >= -100 && s.nBlacks <= 50) << s.nBlacks;
  EXPECT_TRUE(s.nFillLight >= 0 && s.nFillLight <= 50) << s.nFillLight;
  EXPECT_TRUE(s.nBrightness >= -50 && s.nBrightness <= 50) << s.nBrightness;
  EXPECT_TRUE(s.nContrast >= -25 && s.nContrast <= 25) << s.nContrast;

  // Outside curve mode 5 the object's curve is not built: E_NOTIMPL, and
  // the searches still run against its current table.
  CAutoToneAdjuster cardinal;
  ASSERT_EQ(cardinal.SetCurveStrategy(CARDINAL_STRATEGY), S_OK);
  EXPECT_EQ(cardinal.SetAutoTone(&d), E_NOTIMPL);
  tagToneSetting t;
  // Recovery starts at 9 so that the final check proves the setting is filled in even though the
  // call returns E_NOTIMPL.
  t.nRecovery = 9;
  EXPECT_EQ(cardinal.CalculateAutoToneSetting(b, d, t), E_NOTIMPL);
  EXPECT_EQ(t.nRecovery, 0);
}

}  // namespace
