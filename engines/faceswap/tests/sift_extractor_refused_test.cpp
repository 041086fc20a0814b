// The feature extractor when the system refuses its worker threads: every
// task runs on the calling thread and the features are those of the
// workers; the threads it does start are all joined.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "FakeHost.h"
#include "RefusedThreads.h"
#include "SiftPhoto.h"
#include "faceswap/models/imagealignment/SIFTExtractor.h"
#include "platform/VxResult.h"

namespace {

using namespace yoska;

TEST(FaceSwapSiftRefused, TasksRunOnTheCaller) {
  engutil::QvImagePtr photo = siftphoto::Crop(200, 150, 300, 200);
  ASSERT_TRUE(photo) << siftphoto::kMeadow;
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 4}});
  std::vector<SIFTFeature> started, refused;
  const size_t mark = refusedthreads::StartedCount();
  ASSERT_EQ(SiftExtractor().ExtractFeatures(photo.get(), started), S_OK);
  const std::vector<refusedthreads::StartedThread> threads = refusedthreads::StartedSince(mark);
  EXPECT_EQ(threads.size(), 8u) << "four workers an octave";
  for (const refusedthreads::StartedThread& t : threads) EXPECT_TRUE(t.bJoined);
  {
    refusedthreads::Refusing refusing;
    ASSERT_EQ(SiftExtractor().ExtractFeatures(photo.get(), refused), S_OK);
  }
  ASSERT_FALSE(started.empty());
  EXPECT_TRUE(siftphoto::SortedKeys(started) == siftphoto::SortedKeys(refused));
}

}  // namespace
