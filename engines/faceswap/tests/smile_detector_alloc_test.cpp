// Smile scoring when memory runs out: with each operator new of the mouth
// call failed in turn (FailingNew) the call never throws out, and answers
// either E_FAIL with the caller's record untouched or, where the failure was
// absorbed on the way, S_OK with the score of a call that had its memory.
#include <gtest/gtest.h>

#include "FailingNew.h"
#include "SmilePatch.h"
#include "faceswap/models/smile/SmileShutter.h"

namespace {

TEST(SmileDetectorAlloc, EveryFailedAllocationIsAFailedCall) {
  yoska::SmileShutter shutter;
  const engutil::QvImagePtr crop = smiletest::Patch(96, 96, [](int x, int y) { return (x * 7 + y * 13) % 256; });
  yoska::QB_DetectFaceInfo reference;
  float expected = 0.0f;
  ASSERT_EQ(shutter.DetectSingleMouth(crop.get(), engutil::QvRect{0, 0, 96, 96}, expected, reference), S_OK);
  int failures = 0;
  for (int k = 0; k < 400; ++k) {
    yoska::QB_DetectFaceInfo info;
    info.score = 42.0f;
    float score = 7.0f;
    failnew::FailAfter(k);
    HRESULT hr = S_OK;
    EXPECT_NO_THROW(hr = shutter.DetectSingleMouth(crop.get(), engutil::QvRect{0, 0, 96, 96}, score, info));
    const bool failed = failnew::Failed();
    failnew::FailNone();
    if (!failed) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_GT(failures, 0);
      return;
    }
    if (hr == S_OK) {
      EXPECT_EQ(score, expected) << k;
      EXPECT_EQ(info.smileScore, reference.smileScore) << k;
      continue;
    }
    ++failures;
    EXPECT_EQ(hr, E_FAIL) << k;
    EXPECT_EQ(info.score, 42.0f) << k;
    EXPECT_EQ(score, 7.0f) << k;
  }
  FAIL() << "the call kept allocating";
}

}  // namespace
