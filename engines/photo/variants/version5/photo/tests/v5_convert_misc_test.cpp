// The version-5 image resize, checksum and morphology worker count.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "engutil/morphology/MorphologyTool.h"
#include "engutil/image/QvImage.h"
#include "photo/engine/MyCrcChecksum.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/QvImageUtil.h"

namespace {

TEST(V5ConvertChecksum, FletcherSums) {
  struct Case {
    std::vector<uint8_t> bytes;
    int width, height, step;
    int32_t expected;
  };
  // Both sums are taken modulo 255. For 97, 98, 99, s1 runs 97, 195, 294 = 39 and s2 runs 97, 292,
  // 586 = 76. The high byte is 255 - (39 + 76) = 140 and the low byte 255 - (39 + 140) = 76,
  // together 0x8C4C. With both sums zero, each byte is 255, hence 0xFFFF.
  const Case cases[] = {
      {{97, 98, 99}, 3, 1, 3, 0x8C4C},           // s1 39, s2 76
      {{97, 0xEE, 98, 0xEE, 99, 0xEE}, 1, 3, 2, 0x8C4C},  // the step skips the padding
      {{}, 0, 0, 0, 0xFFFF},
      {{0, 0, 0, 0}, 2, 2, 2, 0xFFFF},
      {{255, 255}, 2, 1, 2, 0xFFFF},              // 255 counts as 0
      {{1}, 1, 1, 1, 256 * 253 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    EXPECT_EQ(photo::MyCrcChecksum(c.bytes.data(), c.width, c.height, c.step), c.expected);
  }
}

// An image header over a pixel buffer that the struct itself owns. The header only points at
// `pixels`, and the destructor releases it, so an Image must not be copied: two destructors would
// then release one header.
struct Image {
  std::vector<uint8_t> pixels;
  engutil::QvImage* header = nullptr;
  Image(int w, int h, int depth, int channels, uint8_t fill) {
    // The header comes first because its row stride, which may include padding, decides how large
    // the pixel buffer has to be.
    header = engutil::qvCreateImageHeader(engutil::QvSize{w, h}, depth, channels);
    pixels.assign(size_t(header->rowStride) * h, fill);
    engutil::qvSetImageData(header, pixels.data(), header->rowStride);
    header->roi = engutil::QvRect{0, 0, w, h};
  }
  ~Image() { engutil::qvReleaseImageHeader(&header); }
};

TEST(V5ConvertQvResize, RefusesMismatchesAndSkipsKindsItHasNoFormFor) {
  struct Case {
    int srcDepth, srcChannels, dstDepth, dstChannels, expected;
    bool writes;
  };
  // Status and effect are separate: a kind without a resize form answers 0 and writes nothing,
  // while a mismatch between the two images answers -1.
  const Case cases[] = {
      {16, 3, 16, 3, 0, false},  // no 16-bit three-channel form
      {16, 1, 16, 1, 0, false},
      {8, 2, 8, 2, 0, false},
      {8, 3, 16, 3, -1, false},  // depths differ
      {8, 3, 8, 4, -1, false},   // channels differ
      {8, 1, 8, 1, 0, true},
      {8, 3, 8, 3, 0, true},
      {8, 4, 8, 4, 0, true},
      {16, 4, 16, 4, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcDepth << "/" << c.srcChannels << " to " << c.dstDepth << "/"
                                    << c.dstChannels);
    // A flat source of 200 is halved onto a destination of 7, so any written byte stands out
    // without computing the resized picture.
    Image src(12, 10, c.srcDepth, c.srcChannels, 200);
    Image dst(6, 5, c.dstDepth, c.dstChannels, 7);
    EXPECT_EQ(photo::ippiResize(src.header, dst.header, IPPI_INTER_LINEAR), c.expected);
    bool written = false;
    for (uint8_t v : dst.pixels) written |= v != 7;
    EXPECT_EQ(written, c.writes);
  }
  Image one(4, 4, 8, 1, 0);
  EXPECT_EQ(photo::ippiResize(nullptr, one.header, IPPI_INTER_LINEAR), -1);
  EXPECT_EQ(photo::ippiResize(one.header, nullptr, IPPI_INTER_LINEAR), -1);
}

// Regions of interest: factors from the two regions' sizes, shifts placing
// the source region onto the destination region; the fourth channel stays.
TEST(V5ConvertQvResize, ResizesRegionOntoRegion) {
  Image src(20, 16, 8, 4, 0), dst(30, 24, 8, 4, 9);
  std::mt19937 rng(3);
  for (auto& v : src.pixels) v = uint8_t(rng());
  src.header->roi = engutil::QvRect{2, 3, 10, 8};
  dst.header->roi = engutil::QvRect{5, 4, 15, 12};
  ASSERT_EQ(photo::ippiResize(src.header, dst.header, IPPI_INTER_LINEAR), 0);

  // The expected buffer starts with the destination's own fill of 9 and is compared whole, so a
  // write outside the destination region fails as well.
  std::vector<uint8_t> expected(dst.pixels.size(), 9);
  const IppiRect from{2, 3, 10, 8}, to{5, 4, 15, 12};
  int size = 0;
  ASSERT_EQ(ippiResizeGetBufSize(from, to, 4, IPPI_INTER_LINEAR, &size), ippStsNoErr);
  std::vector<Ipp8u> buffer(size_t(size > 0 ? size : 1));
  // The factors are 15 / 10 and 12 / 8, both 1.5. The shifts are 5 - 3 = 2 and 4 - 4.5 = -0.5, so
  // the source corner (2, 3) lands on 1.5 * 2 + 2 = 5 and 1.5 * 3 - 0.5 = 4, the destination
  // corner.
  ippiResizeSqrPixel_8u_AC4R(src.pixels.data(), IppiSize{20, 16}, src.header->rowStride, from, expected.data(),
                             dst.header->rowStride, to, 1.5, 1.5, 5 - 1.5 * 2, 4 - 1.5 * 3, IPPI_INTER_LINEAR,
                             buffer.data());
  EXPECT_EQ(dst.pixels, expected);
  for (size_t i = 3; i < dst.pixels.size(); i += 4) ASSERT_EQ(dst.pixels[i], 9) << i;
}

// The worker count stays within 1 and the shells made; masks come out the
// same with any count.
TEST(V5ConvertMorphology, UsedThreadNumberStaysWithinTheShells) {
  const int w = 70, h = 50;
  std::vector<uint8_t> mask(size_t(w) * h, 0);
  for (int y = 20; y < 30; ++y)
    for (int x = 30; x < 40; ++x) mask[size_t(y) * w + x] = 255;
  std::vector<uint8_t> reference;
  // 0 and -3 lie below the allowed range, and 1000 is there to go past its upper end.
  for (int count : {0, -3, 1, 2, 1000}) {
    SCOPED_TRACE(count);
    engutil::MorphologyTool tool;
    tool.Initialize(w, h);
    tool.SetUsedThreadNumber(count);
    EXPECT_GE(tool.m_nThreadCount, 1);
    // Asking for far too many workers reveals the upper limit, since the count is cut to the
    // number of shells. The tested count is then set again, and must come out clamped: -3 gives 1,
    // and 1000 gives `shells`.
    tool.SetUsedThreadNumber(1000);
    const int32_t shells = tool.m_nThreadCount;
    tool.SetUsedThreadNumber(count);
    EXPECT_LE(tool.m_nThreadCount, shells);
    EXPECT_EQ(tool.m_nThreadCount, std::clamp(count, 1, shells));
    // Dilate works in place, so each count needs a fresh copy of the mask.
    std::vector<uint8_t> work = mask;
    tool.Dilate(work.data(), w, 5);
    // The first count, 0, runs with one worker and supplies the reference; the later counts are
    // compared with it.
    if (reference.empty()) reference = work;
    EXPECT_EQ(work, reference);
  }
}

TEST(V5ConvertPool, PrioritySettersAnswerZero) {
  // The pool has no threads yet. The setters must still answer 0, and must not start any thread on
  // the way.
  engutil::PThreadPool pool;
  EXPECT_EQ(pool.SetThreadPoolPriority(5), 0);
  EXPECT_EQ(pool.SetThreadPoolAffinityMask(0xF0ull), 0);
  EXPECT_EQ(pool.m_nThreadCount, 0);
}

}  // namespace
