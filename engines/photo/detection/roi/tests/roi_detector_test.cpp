#include <gtest/gtest.h>
#include "photo/detection/roi/ROIDetector.h"
TEST(RoiDetector, Builds) { photo::ROIDetector d; EXPECT_EQ(d.ReadRemainingTime(), 60000); }
