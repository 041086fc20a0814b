// The feature extractor on one worker and on eight: the same features of
// the photo, descriptors included.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "FakeHost.h"
#include "SiftPhoto.h"
#include "faceswap/ImageAlignment/SIFTExtractor.h"
#include "platform/VxResult.h"

namespace {

using namespace yoska;

TEST(SiftExtractorThreads, OneAndEightWorkersFindTheSameFeatures) {
  engutil::QvImagePtr photo = siftphoto::Crop(200, 150, 600, 400);
  ASSERT_TRUE(photo) << siftphoto::kMeadow;
  std::vector<siftphoto::Key> keys[2];
  for (int run = 0; run < 2; ++run) {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", run == 0 ? 1 : 8}});
    SiftExtractor extractor;
    ASSERT_EQ(extractor.m_nThreadNumber, run == 0 ? 1 : 8);
    std::vector<SIFTFeature> features;
    ASSERT_EQ(extractor.ExtractFeatures(photo.get(), features), S_OK);
    keys[run] = siftphoto::Keys(features);
    std::sort(keys[run].begin(), keys[run].end());
  }
  EXPECT_GT(keys[0].size(), 100u);
  EXPECT_TRUE(keys[0] == keys[1]);
}

}  // namespace
