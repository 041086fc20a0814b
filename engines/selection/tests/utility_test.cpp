// The engine utility library in the selection engine's form: 8-bit images
// with rows padded to 4 bytes, morphology that refuses a region smaller than
// its kernel, a plain lock, the "DumpInfo" switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/threads/PThreadTool.h"
#include "engutil/image/QvImage.h"

namespace {

using namespace engutil;

TEST(KeltoUtility, ImagesAreEightBitWithRowsPaddedToFour) {
  const struct {
    int width, channels, stride;
  } cases[] = {{5, 3, 16}, {4, 1, 4}, {1, 1, 4}, {7, 4, 28}, {3, 3, 12}};
  for (const auto& c : cases) {
    QvImage* image = qvCreateImage(QvSize{c.width, 2}, 8, c.channels);
    ASSERT_NE(image, nullptr) << c.width;
    EXPECT_EQ(image->rowStride, c.stride) << c.width << "x" << c.channels;
    EXPECT_EQ(image->roi.width, c.width);
    qvReleaseImage(&image);
    QvImage* header = qvCreateImageHeader(QvSize{c.width, 2}, 8, c.channels);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->rowStride, c.stride);
    EXPECT_EQ(header->imageData, nullptr);
    qvReleaseImageHeader(&header);
  }
  for (int depth : {16, 32}) {
    EXPECT_EQ(qvCreateImage(QvSize{4, 4}, depth, 1), nullptr) << depth;
    EXPECT_EQ(qvCreateImageHeader(QvSize{4, 4}, depth, 1), nullptr) << depth;
  }
}

TEST(KeltoUtility, MorphologyRefusesARegionSmallerThanItsKernel) {
  std::vector<Ipp8u> src(6 * 6, 200), dst(6 * 6, 7);
  // Four wide, or four high, against a 5 x 5 square: refused, nothing written.
  for (IppiSize roi : {IppiSize{4, 6}, IppiSize{6, 4}}) {
    EXPECT_EQ(ippiSafeErode(src.data(), 6, dst.data(), 6, roi, 5), -1);
    EXPECT_EQ(ippiSafeDilate(src.data(), 6, dst.data(), 6, roi, 5), -1);
    EXPECT_EQ(dst, std::vector<Ipp8u>(6 * 6, 7));
  }
  // As large as the kernel: done.
  EXPECT_EQ(ippiSafeErode(src.data(), 6, dst.data(), 6, IppiSize{5, 5}, 5), 0);
  EXPECT_EQ(dst[0], 200);
}

TEST(KeltoUtility, CriticalSectionIsPlain) {
  PCritSec lock;
  lock.Lock();
  EXPECT_NE(pthread_mutex_trylock(&lock.m_mutex), 0);  // the holder cannot take it again
  lock.Unlock();
}

TEST(KeltoUtility, DumpInfoOneSwitchesDumpsOn) {
  const char* saved = getenv("DumpInfo");
  const std::string savedValue = saved ? saved : "";
  setenv("DumpInfo", "1", 1);
  EXPECT_NE(CMyConfig().m_nDumpInfo, 0);
  unsetenv("DumpInfo");
  EXPECT_EQ(CMyConfig().m_nDumpInfo, 0);
  if (saved) setenv("DumpInfo", savedValue.c_str(), 1);
}

}  // namespace
