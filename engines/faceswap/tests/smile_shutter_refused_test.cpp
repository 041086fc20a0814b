// A smile shutter whose worker the system refused (RefusedThreads'
// pthread_create) analyses each handed-on frame on the caller's thread, so
// that busy clears and nothing waits for a worker that does not exist.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RefusedThreads.h"
#include "faceswap/models/smile/SmileShutter.h"

namespace {

TEST(SmileShutterRefusedWorker, FramesAreAnalysedOnTheCallersThread) {
  std::unique_ptr<yoska::SmileShutter> shutter;
  {
    const refusedthreads::Refusing refusing;
    shutter.reset(new yoska::SmileShutter);
  }
  ASSERT_FALSE(shutter->worker.m_bThreadCreated);
  shutter->faceSearchHook = [](const yoska::QvImage&, std::vector<yoska::BoostFace>& faces) {
    yoska::BoostFace face;
    face.rect = yoska::QvRect{4, 4, 16, 16};
    faces.push_back(face);
  };
  shutter->faceScoreHook = [](const yoska::QvImage&, const yoska::QvRect&, yoska::QB_DetectFaceInfo& info,
                              yoska::AlignFaceInfo&) -> uint32_t {
    info.score = 8.0f;
    info.isSmile = true;
    return 1;
  };
  std::vector<uint8_t> pixels(32 * 32 * 3, 100);
  ASSERT_EQ(shutter->DetectFrame(yoska::QB_Image{32, 32, 96, 0, pixels.data()}, 40000), S_OK);
  bool skip = true, detected = false;
  EXPECT_EQ(shutter->IsSkipDetection(skip), S_OK);
  EXPECT_FALSE(skip);
  EXPECT_EQ(shutter->IsSmileDetected(detected), S_OK);
  EXPECT_TRUE(detected);  // one face smiling at 8 > 6
  int64_t time = 0;
  EXPECT_EQ(shutter->GetShutterFrameTime(time), S_OK);
  EXPECT_EQ(time, 40000);
  shutter->Reset();
  shutter.reset();
}

}  // namespace
