// The HDR caller's luminance gradient mask: flat pictures, a dark pixel in
// a bright field, bounds that are not negative, and one against three
// gradient workers.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "FakeHost.h"
#include "panorama/HDR/HDRCaller.h"
#include "panorama/HDR/Utility/BufferUtility.h"

namespace {

using panorama::HDRCaller;
using panorama::tagLightInfo;

struct Picture {
  Picture(int w, int h, PIXEL level) : samples(static_cast<size_t>(w) * h * 4, level) {
    b.pBuffer = samples.data();
    b.nWidth = w;
    b.nHeight = h;
    b.nStride = 4 * w;
    b.nColorDepth = 16;
    b.nChannelBoundary = 65535;
  }
  PIXEL* At(int x, int y) { return samples.data() + (static_cast<size_t>(y) * b.nWidth + x) * 4; }
  std::vector<PIXEL> samples;
  tagPixelBuffer b;
};

std::vector<PIXEL> MaskOf(HDRCaller& caller, Picture& picture, tagLightInfo& info) {
  tagPixelBuffer mask;
  EXPECT_EQ(caller.CreateGradientMask(picture.b, picture.b.nWidth, picture.b.nHeight, info, mask), S_OK);
  std::vector<PIXEL> out;
  if (mask.pBuffer) out.assign(mask.pBuffer, mask.pBuffer + static_cast<size_t>(mask.nHeight) * mask.nStride);
  caller.ReleaseGradientMask(mask);
  EXPECT_EQ(mask.pBuffer, nullptr);
  return out;
}

TEST(PanoramaToneGradient, DarkerThanItsSurroundingsIsMasked) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 2}});
  HDRCaller caller;
  tagLightInfo analysed;
  analysed.fMinGradient = -10.0f;
  analysed.fMaxGradient = 0.0f;

  Picture flat(23, 17, 30000);
  EXPECT_EQ(MaskOf(caller, flat, analysed), std::vector<PIXEL>(23 * 17, 0)) << "equal to its blurred values";

  Picture spot(41, 41, 65535);
  for (int c = 0; c < 3; ++c) spot.At(20, 20)[c] = 0;
  const std::vector<PIXEL> mask = MaskOf(caller, spot, analysed);
  ASSERT_EQ(mask.size(), 41u * 41u);
  EXPECT_EQ(mask[20 * 41 + 20], 65535) << "a <= -10 with the bound -10";
  EXPECT_EQ(mask[0], 0);
  EXPECT_EQ(mask[20 * 41 + 25], 0) << "brighter than its surroundings";

  // An unanalysed record's bound (32767), 0 or NaN: no share, mask 0.
  for (float bound : {32767.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()}) {
    tagLightInfo info;
    info.fMinGradient = bound;
    EXPECT_EQ(MaskOf(caller, spot, info), std::vector<PIXEL>(41 * 41, 0)) << bound;
  }

  // No source pixels: refused, the mask still the caller's to release.
  Picture none(4, 4, 0);
  none.b.pBuffer = nullptr;
  tagPixelBuffer m;
  EXPECT_EQ(caller.CreateGradientMask(none.b, 4, 4, analysed, m), E_POINTER);
  EXPECT_NE(m.pBuffer, nullptr);
  caller.ReleaseGradientMask(m);
}

TEST(PanoramaToneGradient, OneAndThreeWorkersGiveTheSameMask) {
  Picture photo(37, 29, 0);
  for (int y = 0; y < 29; ++y)
    for (int x = 0; x < 37; ++x)
      for (int c = 0; c < 3; ++c)
        photo.At(x, y)[c] = static_cast<PIXEL>(((x * 977 + y * 1619) % 60000) * (c + 1) / 3 + (x == y ? 0 : 4000));
  tagLightInfo info;
  info.fMinGradient = -0.5f;
  std::vector<std::vector<PIXEL>> masks;
  for (int workers : {1, 3}) {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", workers}});
    HDRCaller caller;
    EXPECT_EQ(caller.GetThreadCount(), workers);
    masks.push_back(MaskOf(caller, photo, info));
  }
  EXPECT_EQ(masks[0], masks[1]);
  size_t nMasked = 0;
  for (PIXEL v : masks[0]) nMasked += v != 0;
  EXPECT_GT(nMasked, 0u);
}

}  // namespace
