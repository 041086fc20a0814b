// The engine's seamless clone gives the same bytes with one worker and with
// eight (the workers write disjoint rows of the membrane).
#include <gtest/gtest.h>

#include <cstdint>

#include "BgrClonePictures.h"

namespace {

using namespace clonefx;
using yoska::MeanValueClone;

TEST(FaceSwapCloneThreads, OneAndEightWorkersAgree) {
  const int32_t w = 96, h = 80;
  const auto target = [](int32_t x, int32_t y, int c) { return 30 + (x * x / 13 + 3 * y + 40 * c) % 200; };
  for (int32_t mode : {1, 2, 4}) {
    SCOPED_TRACE(mode);
    Picture<uint8_t> src(w, h, Smooth), one(w, h, target), eight(w, h, target);
    Mask mask(w, h);
    mask.Box(6, 4, 90, 76).Box(30, 30, 50, 44, 0).Box(60, 10, 64, 70, 0);
    Mask again = mask;
    MeanValueClone single(MeanValueClone::WorkerCount{1}), many(MeanValueClone::WorkerCount{8});
    Clone(single, src, one, mask, mode);
    Clone(many, src, eight, again, mode);
    EXPECT_EQ(one.samples, eight.samples);
  }
}

}  // namespace
