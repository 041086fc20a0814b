/*
 * Pins down the denoise settings records as plain data: the values they hold when freshly
 * constructed, and that plain assignment carries a complete set of settings. The first test reads
 * const records that nothing has written to, so it sees only what construction gives. The second
 * fills a record with marked values, assigns it over a default-constructed one inside a guarded
 * byte buffer, then checks both the fields and the guard bytes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "photo/denoise/DenoisePipelineRecords.h"
#include "photo/include/IDenoise.h"

namespace {

// The defaults every denoise class starts from.
TEST(DenoiseRecords, DefaultSettings) {
  // A const object declared without braces compiles only if its class supplies its own initial
  // values, so what is read below comes from the record and not from zeroing at this declaration.
  const DenoiseParameter p;
  const DenoiseInternalParameter& t = p.internalParameter;
  // The loop hides the field names: a failure here prints the value found but not which of the six
  // held it.
  for (int v : {p.nLumaStrength, p.nChromaStrength, p.nLumaDetail, p.nChromaDetail, p.nLumaContrast, p.nMaxMemoryMB})
    EXPECT_EQ(v, 0);
  EXPECT_FALSE(t.bCustomBandSettings);
  for (float v : {t.fLumaHighbandStrength, t.fChromaHighbandStrength, t.fLumaLowerbandStrength,
                  t.fChromaLowerbandStrength})
    EXPECT_EQ(v, 0.0f);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t.fLumaBandThresholds[i], 0.0f);
    EXPECT_EQ(t.fChromaBandThresholds[i], 0.0f);
  }
  EXPECT_EQ(t.nGridOverlap, 64);
  EXPECT_TRUE(t.bUseGrid);
  EXPECT_TRUE(t.bPyramidChromaPass);
  EXPECT_EQ(t.nMultirefSmoothAlgorithm, 1);
  EXPECT_EQ(t.nColorDistanceKernel, 1);
  EXPECT_EQ(t.fGaussianWidthFactor, 0.5f);
  EXPECT_EQ(t.fLumaWeight, 0.15f);
  EXPECT_EQ(t.fOwnChromaWeight, 0.5f);
  EXPECT_EQ(t.fOtherChromaWeight, 0.35f);
  EXPECT_EQ(t.nMultirefRadius, 2);
  EXPECT_EQ(t.nPyramidMethod, 3);
  EXPECT_TRUE(t.bAdjustLaplacian);
  EXPECT_EQ(t.fLumaThresholdFactors[0], 3.0f);
  EXPECT_EQ(t.fLumaThresholdFactors[1], 10.0f);
  EXPECT_EQ(t.fChromaThresholdFactors[0], 2.0f);
  EXPECT_EQ(t.fChromaThresholdFactors[1], 7.0f);
  EXPECT_EQ(t.nResizeDiffRestoreMethod, 1);
  EXPECT_EQ(t.nNoiseEstimateKernel, 4);
  EXPECT_TRUE(t.bChromaEnhance);
  EXPECT_FALSE(t.bLightChromaMode);

  const GridProcessInfo g;
  EXPECT_EQ(g.pSourceImage, nullptr);
  EXPECT_EQ(g.pSourceChunk, nullptr);
  EXPECT_EQ(g.pOutputImage, nullptr);
  EXPECT_EQ(g.pLeftStrip, nullptr);
  EXPECT_EQ(g.pTopStrip, nullptr);
  EXPECT_EQ(g.pOverflowBuffer, nullptr);
  // All four edges must be 0, not merely an empty area: a rectangle of 5, 5, 5, 5 is empty too but
  // would fail.
  for (const RECT& r : {g.rcUnit, g.rcDelivered}) EXPECT_TRUE(r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0);
  EXPECT_EQ(g.nLeftOverlap, 0);
  EXPECT_EQ(g.nTopOverlap, 0);
  EXPECT_FALSE(g.bSkipTopBlend);
  EXPECT_FALSE(g.bChunkedSource);
  // The largest 32-bit signed value, so by default no int row number lies beyond the limit.
  EXPECT_EQ(g.nOutputRowLimit, 2147483647);
  EXPECT_EQ(g.nOverflowPitch, 0);
}

// Settings are replaced whole: a copy of a record whose every field, the
// tuning tail's included, differs from the defaults carries every field,
// and writes nothing outside the record's 148 bytes.
TEST(DenoiseRecords, SettingsCopyWhole) {
  DenoiseParameter p;
  // The numeric fields get distinct values from 1 to 33, so a field that is missed or swapped with
  // another shows up as a wrong number.
  p.nLumaStrength = 1;
  p.nChromaStrength = 2;
  p.nLumaDetail = 3;
  p.nChromaDetail = 4;
  p.nLumaContrast = 5;
  p.nMaxMemoryMB = 6;
  DenoiseInternalParameter& t = p.internalParameter;
  // Flags cannot be numbered, so each is set to the opposite of its default.
  t.bCustomBandSettings = true;
  t.fLumaHighbandStrength = 7;
  t.fChromaHighbandStrength = 8;
  t.fLumaLowerbandStrength = 9;
  t.fChromaLowerbandStrength = 10;
  t.nGridOverlap = 11;
  t.bUseGrid = false;
  t.bPyramidChromaPass = false;
  t.nMultirefSmoothAlgorithm = 12;
  t.nColorDistanceKernel = 13;
  t.fGaussianWidthFactor = 14;
  t.fLumaWeight = 15;
  t.fOwnChromaWeight = 16;
  t.fOtherChromaWeight = 17;
  t.nMultirefRadius = 18;
  t.nPyramidMethod = 19;
  t.bAdjustLaplacian = false;
  for (int i = 0; i < 4; ++i) {
    // Gives 20 to 23 for luma and 24 to 27 for chroma; the ranges do not meet, so mixed-up arrays
    // are caught.
    t.fLumaBandThresholds[i] = float(20 + i);
    t.fChromaBandThresholds[i] = float(24 + i);
  }
  for (int i = 0; i < 2; ++i) {
    t.fLumaThresholdFactors[i] = float(28 + i);
    t.fChromaThresholdFactors[i] = float(30 + i);
  }
  t.nResizeDiffRestoreMethod = 32;
  t.nNoiseEstimateKernel = 33;
  t.bChromaEnhance = false;
  t.bLightChromaMode = true;

  // Leaves 8 guard bytes before the record and 8 after it.
  unsigned char room[sizeof(DenoiseParameter) + 16];
  std::memset(room, 0x5A, sizeof room);
  // Construction writes the defaults first, so a field the assignment skipped would still hold its
  // default and fail below.
  auto* copy = new (room + 8) DenoiseParameter;
  *copy = p;
  const DenoiseParameter& c = *copy;
  const DenoiseInternalParameter& u = c.internalParameter;
  EXPECT_EQ(c.nLumaStrength, 1);
  EXPECT_EQ(c.nChromaStrength, 2);
  EXPECT_EQ(c.nLumaDetail, 3);
  EXPECT_EQ(c.nChromaDetail, 4);
  EXPECT_EQ(c.nLumaContrast, 5);
  EXPECT_EQ(c.nMaxMemoryMB, 6);
  EXPECT_TRUE(u.bCustomBandSettings);
  // Exact comparison is sound for the floats because small whole numbers have exact float forms.
  EXPECT_EQ(u.fLumaHighbandStrength, 7);
  EXPECT_EQ(u.fChromaHighbandStrength, 8);
  EXPECT_EQ(u.fLumaLowerbandStrength, 9);
  EXPECT_EQ(u.fChromaLowerbandStrength, 10);
  EXPECT_EQ(u.nGridOverlap, 11);
  EXPECT_FALSE(u.bUseGrid);
  EXPECT_FALSE(u.bPyramidChromaPass);
  EXPECT_EQ(u.nMultirefSmoothAlgorithm, 12);
  EXPECT_EQ(u.nColorDistanceKernel, 13);
  EXPECT_EQ(u.fGaussianWidthFactor, 14);
  EXPECT_EQ(u.fLumaWeight, 15);
  EXPECT_EQ(u.fOwnChromaWeight, 16);
  EXPECT_EQ(u.fOtherChromaWeight, 17);
  EXPECT_EQ(u.nMultirefRadius, 18);
  EXPECT_EQ(u.nPyramidMethod, 19);
  EXPECT_FALSE(u.bAdjustLaplacian);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(u.fLumaBandThresholds[i], float(20 + i));
    EXPECT_EQ(u.fChromaBandThresholds[i], float(24 + i));
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(u.fLumaThresholdFactors[i], float(28 + i));
    EXPECT_EQ(u.fChromaThresholdFactors[i], float(30 + i));
  }
  EXPECT_EQ(u.nResizeDiffRestoreMethod, 32);
  EXPECT_EQ(u.nNoiseEstimateKernel, 33);
  EXPECT_FALSE(u.bChromaEnhance);
  EXPECT_TRUE(u.bLightChromaMode);
  // Checks the first and last byte of each guard; with a 148-byte record these are bytes 0, 7, 156
  // and 163, the record filling 8 to 155.
  for (size_t i : {size_t(0), size_t(7), sizeof room - 8, sizeof room - 1}) EXPECT_EQ(room[i], 0x5A) << i;
}

}  // namespace
