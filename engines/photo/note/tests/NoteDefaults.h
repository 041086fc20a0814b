// The defaults every document-capture class starts its tuning copy with.
#pragma once

#include <gtest/gtest.h>

#include "photo/include/INote.h"

// Pins the sixteen starting values of the tuning record and compares two such records field by
// field. The checks are non-fatal expectations, so one run reports every field that differs,
// whereas the comparison gives a single yes or no. A field added to the record has to be added to
// both functions, or a change in it goes unnoticed.
inline void ExpectDefaults(const AutoNoteInternalParameter& p) {
  EXPECT_TRUE(p.bDownscaleForDetection);
  EXPECT_EQ(p.nLineClassReserve, 8);
  EXPECT_EQ(p.nMaxHoughLines, 42);
  EXPECT_EQ(p.nLineStructureScale, 70);
  EXPECT_FLOAT_EQ(p.fGradientScale, 5.3f);
  EXPECT_FLOAT_EQ(p.fCoherencePower, 3.0f);
  EXPECT_FLOAT_EQ(p.fSizeCapRatio, 0.9f);
  EXPECT_FLOAT_EQ(p.fSizePower, 0.5f);
  EXPECT_FLOAT_EQ(p.fColorPower, 0.6f);
  EXPECT_FLOAT_EQ(p.fColorSampleOffset, 2.0f);
  EXPECT_FLOAT_EQ(p.fAnglePower, 0.6f);
  EXPECT_FLOAT_EQ(p.fCenterPower, 0.5f);
  EXPECT_FLOAT_EQ(p.fContrastGain, 2.0f);
  EXPECT_FLOAT_EQ(p.fSaturationGain, 1.5f);
  EXPECT_FALSE(p.bSpareFlag1);
  EXPECT_FALSE(p.bSpareFlag2);
}

// Field by field (the record has padding bytes).
inline bool SameTuning(const AutoNoteInternalParameter& a, const AutoNoteInternalParameter& b) {
  // Floats are compared exactly here, while ExpectDefaults allows a few rounding steps: an
  // unchanged copy of 5.3f matches, its nearest neighbour does not. A NaN makes a record differ
  // even from itself.
  return a.bDownscaleForDetection == b.bDownscaleForDetection && a.nLineClassReserve == b.nLineClassReserve &&
         a.nMaxHoughLines == b.nMaxHoughLines && a.nLineStructureScale == b.nLineStructureScale &&
         a.fGradientScale == b.fGradientScale && a.fCoherencePower == b.fCoherencePower &&
         a.fSizeCapRatio == b.fSizeCapRatio && a.fSizePower == b.fSizePower && a.fColorPower == b.fColorPower &&
         a.fColorSampleOffset == b.fColorSampleOffset && a.fAnglePower == b.fAnglePower &&
         a.fCenterPower == b.fCenterPower && a.fContrastGain == b.fContrastGain &&
         a.fSaturationGain == b.fSaturationGain && a.bSpareFlag1 == b.bSpareFlag1 && a.bSpareFlag2 == b.bSpareFlag2;
}
