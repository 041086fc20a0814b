// The feature extractor when one of its allocations on the calling thread
// fails (FailingNew): E_FAIL with the caller's vector as it was, whichever
// allocation it is; nothing is left behind (the address-sanitizer tree
// reports leaks).
#include <gtest/gtest.h>

#include <vector>

#include "FailingNew.h"
#include "FakeHost.h"
#include "SiftPhoto.h"
#include "faceswap/models/imagealignment/SIFTExtractor.h"
#include "platform/VxResult.h"

namespace {

using namespace yoska;

TEST(FaceSwapSiftAlloc, EveryFailedAllocationIsAFailure) {
  engutil::QvImagePtr photo = siftphoto::Crop(300, 200, 120, 100);
  ASSERT_TRUE(photo) << siftphoto::kMeadow;
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 2}});
  std::vector<SIFTFeature> expected;
  {
    SiftExtractor extractor;
    ASSERT_EQ(extractor.ExtractFeatures(photo.get(), expected), S_OK);
    ASSERT_FALSE(expected.empty());
  }
  int failures = 0;
  for (int calls = 0; calls < 100000; ++calls) {
    SiftExtractor extractor;
    std::vector<SIFTFeature> features(1);
    features[0].nLevel = 9;
    failnew::FailAfter(calls);
    const int32_t result = extractor.ExtractFeatures(photo.get(), features);
    const bool failed = failnew::Failed();
    failnew::FailNone();
    if (!failed) {
      ASSERT_EQ(result, S_OK);
      EXPECT_TRUE(siftphoto::SortedKeys(features) == siftphoto::SortedKeys(expected));
      break;
    }
    ++failures;
    ASSERT_EQ(result, E_FAIL) << "allocation " << calls;
    ASSERT_EQ(features.size(), 1u) << "allocation " << calls;
    EXPECT_EQ(features[0].nLevel, 9);
    // The extractor still works afterwards.
    if (calls % 16 == 0) {
      std::vector<SIFTFeature> after;
      ASSERT_EQ(extractor.ExtractFeatures(photo.get(), after), S_OK);
      EXPECT_EQ(after.size(), expected.size());
    }
  }
  EXPECT_GT(failures, 10);
}

}  // namespace
