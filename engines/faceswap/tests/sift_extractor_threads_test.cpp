// The feature extractor on one worker and on eight: the same Gaussian
// levels whatever the bands (some of them without rows), and the same
// features of the photo, descriptors included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FakeHost.h"
#include "SiftPhoto.h"
#include "faceswap/models/imagealignment/SIFTExtractor.h"
#include "platform/VxResult.h"

namespace {

using namespace yoska;

// The six levels of a crop of the photo, convolved on `workers` workers.
std::vector<float> Levels(int workers, int w, int h) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", workers}});
  engutil::QvImagePtr crop = siftphoto::Crop(250, 250, w, h, 1);
  SiftExtractor extractor;
  std::vector<float> out;
  if (!crop || !extractor.Init(crop.get()) || !extractor.InitWorkThreads()) return out;
  const int stride = extractor.m_nStride;
  auto header = [&](float* plane) {
    engutil::QvImagePtr image(engutil::qvCreateImageHeader(engutil::QvSize{w, h}, 32, 1));
    engutil::qvSetImageData(image.get(), reinterpret_cast<unsigned char*>(plane), stride);
    return image;
  };
  engutil::QvImagePtr base = header(extractor.m_pfBaseBuffer);
  engutil::QvImagePtr levels[6];
  QvImage* gaussians[6];
  for (int i = 0; i < 6; ++i) gaussians[i] = (levels[i] = header(extractor.m_ppfGaussianBuffers[i])).get();
  ippiConvert_8u32f_C1R(crop->imageData, crop->rowStride, extractor.m_pfBaseBuffer, stride, IppiSize{w, h});
  for (float* plane :
       {extractor.m_ppfGaussianBuffers[0], extractor.m_ppfGaussianBuffers[1], extractor.m_ppfGaussianBuffers[2],
        extractor.m_ppfGaussianBuffers[3], extractor.m_ppfGaussianBuffers[4], extractor.m_ppfGaussianBuffers[5]})
    ippiSet_32f_C1R(-1.0f, plane, stride, IppiSize{w, h});
  if (!extractor.MultiThreadValidConvolution(extractor.m_GaussianTables, IppiSize{w, h}, base.get(), gaussians))
    return out;
  for (int i = 0; i < 6; ++i)
    for (int y = 0; y < h; ++y) {
      const float* row = reinterpret_cast<const float*>(gaussians[i]->imageData + y * stride);
      out.insert(out.end(), row, row + w);
    }
  extractor.UnInitWorkThreads();
  return out;
}

TEST(FaceSwapSiftThreads, BandsCoverTheLevelsOnce) {
  // Heights 12 and 13 give bands without rows on eight workers; the frame
  // of 3 keeps the value it had (-1 here).
  for (const int h : {7, 12, 13, 50}) {
    SCOPED_TRACE("height " + std::to_string(h));
    const std::vector<float> one = Levels(1, 40, h), eight = Levels(8, 40, h);
    ASSERT_EQ(one.size(), size_t(6 * 40 * h));
    ASSERT_TRUE(one == eight);
    EXPECT_EQ(one[0], -1.0f);
    EXPECT_GT(one[size_t(3 * 40 + 3)], 0.0f) << "the first row of the band is convolved";
    EXPECT_GT(one[size_t((h - 4) * 40 + 36)], 0.0f) << "so is the last";
    EXPECT_EQ(one[size_t((h - 3) * 40 + 36)], -1.0f);
  }
}

TEST(FaceSwapSiftThreads, OneAndEightWorkersFindTheSameFeatures) {
  engutil::QvImagePtr photo = siftphoto::Crop(200, 150, 600, 400);
  ASSERT_TRUE(photo) << siftphoto::kMeadow;
  std::vector<siftphoto::Key> keys[2];
  for (int run = 0; run < 2; ++run) {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", run == 0 ? 1 : 8}});
    SiftExtractor extractor;
    ASSERT_EQ(extractor.m_nThreadNumber, run == 0 ? 1 : 8);
    std::vector<SIFTFeature> features;
    ASSERT_EQ(extractor.ExtractFeatures(photo.get(), features), S_OK);
    keys[run] = siftphoto::SortedKeys(features);
  }
  EXPECT_GT(keys[0].size(), 100u);
  EXPECT_TRUE(keys[0] == keys[1]);
}

}  // namespace
