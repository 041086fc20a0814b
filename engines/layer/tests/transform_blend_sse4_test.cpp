// The eight-pixel transform-and-blend members from the tool's second table
// (on processors with SSE4.1): groups and single pixels of one row, every
// (Sc, Dc) pair against the portable members, block widths, opacity ends,
// reads kept inside the source, stripes, masks, and whole transforms on
// both tables.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "BlendImage.h"
#include "TransformMemberCall.h"
#include "layer/base/LayerWorkerPool.h"
#include "layer/geometry/Interpolator.h"
#include "layer/transform/TransformTool.h"

namespace dorvik_transform_blend_sse4_test {

using namespace Dorvik;
using blendtest::Image;
using transformtest::IdentityD;
using Px = std::array<int, 4>;

#define REQUIRE_SSE4() \
  if (!blendtest::HaveSSE4()) GTEST_SKIP() << "no SSE4.1 on this processor"

// A row of `width` identical pairs through the identity.
Image Row(int mode, Px s, Px d, int width, int opacity = 256) {
  Image src(width, 1), dst(width, 1);
  for (int x = 0; x < width; ++x) {
    src.set(x, 0, s);
    dst.set(x, 0, d);
  }
  double m[16];
  IdentityD(m);
  transformtest::RunMember(true, mode, src.data, dst.data, {0, 0, width, 1}, m, opacity);
  return dst;
}

TEST(TransformBlendSSE4, GroupAndSinglePixelOfOneRow) {
  REQUIRE_SSE4();
  struct Case {
    int mode;
    Px s, d, group, single;
  };
  const Px white{255, 255, 255, 255};
  const Case cases[] = {
      {26, {197, 88, 5, 255}, {167, 48, 96, 128}, {181, 67, 50, 255}, {197, 88, 5, 255}},
      {22, {255, 0, 0, 255}, {90, 100, 110, 255}, {255, 74, 74, 255}, {255, 73, 73, 255}},
      {15, {3, 200, 100, 255}, {128, 128, 128, 255}, {2, 201, 100, 255}, {3, 201, 100, 255}},
      {16, {128, 127, 200, 255}, {64, 63, 100, 255}, {63, 62, 133, 255}, {64, 62, 134, 255}},
      {16, white, {50, 50, 50, 255}, {120, 120, 120, 255}, {113, 113, 113, 255}},
      {13, white, {10, 200, 30, 255}, {255, 255, 255, 255}, {254, 254, 254, 255}},
      {13, {250, 250, 250, 255}, {250, 250, 250, 255}, {250, 250, 252, 255}, {249, 249, 252, 255}},
      {12, {10, 200, 30, 255}, {200, 200, 200, 255}, {200, 200, 200, 255}, {199, 199, 199, 255}},
      {11, {100, 100, 100, 255}, {10, 200, 30, 255}, {128, 128, 128, 255}, {128, 128, 128, 255}},
      {11, {0, 0, 255, 255}, {90, 100, 110, 255}, {95, 95, 115, 255}, {96, 96, 116, 255}},
      {14, {1, 2, 3, 200}, {10, 20, 30, 255}, {10, 20, 30, 55}, {10, 20, 30, 55}},
  };
  for (const Case& c : cases) {
    const Image row = Row(c.mode, c.s, c.d, 9);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(row.get(x, 0), c.group) << "mode " << c.mode << " pixel " << x;
    EXPECT_EQ(row.get(8, 0), c.single) << "mode " << c.mode << " single pixel";
  }
}

// Every (Sc, Dc) pair as grey opaque pixels in groups of eight, against the
// portable member: equal where the arithmetic is the same, the counted
// differences where it is not.
TEST(TransformBlendSSE4, EveryPairAgainstThePortableMembers) {
  REQUIRE_SSE4();
  Image src(256, 256), base(256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      src.fill(x, y, x);
      base.fill(x, y, y);
    }
  double m[16];
  IdentityD(m);
  struct Expect {
    int mode;
    int differing;  // pairs
    int limit;      // largest difference
  };
  std::vector<Expect> rows;
  for (int mode : {0, 1, 2, 3, 4, 5, 6, 8, 9, 14, 17, 18, 19, 20, 21, 23, 24, 27}) rows.push_back({mode, 0, 0});
  rows.push_back({7, 31770, 1});
  rows.push_back({10, 31770, 1});
  rows.push_back({16, 38024, 10});
  for (const Expect& e : rows) {
    Image viaGroups(base), portable(base);
    transformtest::RunMember(true, e.mode, src.data, viaGroups.data, {0, 0, 256, 256}, m, 256);
    transformtest::RunMember(false, e.mode, src.data, portable.data, {0, 0, 256, 256}, m, 256);
    int differing = 0, largest = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        const int diff = std::abs(viaGroups.get(x, y)[0] - portable.get(x, y)[0]);
        differing += diff != 0;
        largest = std::max(largest, diff);
      }
    EXPECT_EQ(differing, e.differing) << "mode " << e.mode;
    EXPECT_LE(largest, e.limit) << "mode " << e.mode;
  }
}

// Hard light's group and single values tell which pixels were grouped.
TEST(TransformBlendSSE4, BlockWidthsAndOpacityEnds) {
  REQUIRE_SSE4();
  const Px s{3, 200, 100, 255}, d{128, 128, 128, 255};
  const Px group{2, 201, 100, 255}, single{3, 201, 100, 255};
  for (int width : {7, 8, 13}) {
    const Image row = Row(BLEND_MODE_HARDLIGHT, s, d, width);
    const int groups = width / 8;
    for (int x = 0; x < width; ++x)
      EXPECT_EQ(row.get(x, 0), x < 8 * groups ? group : single) << "width " << width << " pixel " << x;
  }
  for (int mode = 0; mode < BLEND_MODE_TOTAL; ++mode) {
    const Image row = Row(mode, {10, 20, 30, 255}, {40, 50, 60, 70}, 9, 0);
    for (int x = 0; x < 9; ++x) EXPECT_EQ(row.get(x, 0), (Px{40, 50, 60, 70})) << "mode " << mode;
  }
  // Opacity 2: alpha 127 stays below 256, alpha 128 gives a = 1.
  Image src(9, 1), dst(9, 1);
  for (int x = 0; x < 9; ++x) {
    src.set(x, 0, {255, 255, 255, x % 2 ? 128 : 127});
    dst.set(x, 0, {0, 0, 0, 0});
  }
  double m[16];
  IdentityD(m);
  transformtest::RunMember(true, BLEND_MODE_NORMAL, src.data, dst.data, {0, 0, 9, 1}, m, 2);
  for (int x = 0; x < 9; ++x) {
    // a = 1 over alpha 0: wS = 1, Ao = 1, the sample's colour.
    const Px expected = x % 2 ? Px{255, 255, 255, 1} : Px{0, 0, 0, 0};
    EXPECT_EQ(dst.get(x, 0), expected) << x;
  }
  const Image clear = Row(BLEND_MODE_NORMAL, {10, 20, 30, 255}, {40, 50, 60, 0}, 9);
  for (int x = 0; x < 9; ++x) EXPECT_EQ(clear.get(x, 0), (Px{10, 20, 30, 255})) << x;
}

// -0.3 floors to -1: the first lane of the first group has no source pixel
// and keeps its bytes; the rest of the row takes the source.
TEST(TransformBlendSSE4, TranslatedGroupsReachingPastTheSource) {
  REQUIRE_SSE4();
  Image src(16, 1);
  for (int x = 0; x < 16; ++x) src.set(x, 0, {x, 2 * x, 3 * x, 255});
  src.data.rectROI = {0, 0, 16, 1};
  double m[16];
  IdentityD(m);
  m[12] = -0.3;
  Image dst(20, 1, 9);
  transformtest::RunMember(true, BLEND_MODE_NORMAL, src.data, dst.data, {0, 0, 20, 1}, m, 256);
  EXPECT_EQ(dst.get(0, 0), (Px{9, 9, 9, 9}));
  for (int x = 1; x < 17; ++x) EXPECT_EQ(dst.get(x, 0), src.get(x - 1, 0)) << x;
  for (int x = 17; x < 20; ++x) EXPECT_EQ(dst.get(x, 0), (Px{9, 9, 9, 9})) << x;
}

// Process in hard light on a 61-wide clip in 4 stripes (15, 15, 15, 16):
// the last 7 columns of each 15-wide stripe are single pixels.
TEST(TransformBlendSSE4, SinglePixelsFollowTheStripes) {
  REQUIRE_SSE4();
  Image src(61, 8), dst(61, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 61; ++x) {
      src.set(x, y, {3, 200, 100, 255});
      dst.set(x, y, {128, 128, 128, 255});
    }
  LayerWorkerPool pool;
  ASSERT_EQ(pool.Initialize(4), S_OK);
  CTransformTool tool(&pool);
  ASSERT_EQ(tool.EnableSSE4(1), S_OK);
  BlendParam p = blendtest::Param(BLEND_MODE_HARDLIGHT);
  p.bOpaqueBackground = false;
  float matrix[16];
  for (int k = 0; k < 16; ++k) matrix[k] = (k % 5 == 0) ? 1.0f : 0.0f;
  ASSERT_EQ(tool.Process(&src.data, &dst.data, &p, matrix), S_OK);
  const Px group{2, 201, 100, 255}, single{3, 201, 100, 255};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 61; ++x) {
      const bool isSingle = x < 45 && x % 15 >= 8;
      ASSERT_EQ(dst.get(x, y), isSingle ? single : group) << x << "," << y;
    }
}

// Masks are copied or sampled the same way on both tables.
TEST(TransformBlendSSE4, MaskTargetsEqualThePortableMembers) {
  REQUIRE_SSE4();
  std::vector<uint8_t> mask(23 * 17);
  std::mt19937 random(17);
  for (uint8_t& b : mask) b = uint8_t(random());
  BufferData src;
  src.pBuffer = mask.data();
  src.nWidth = 23;
  src.nHeight = 17;
  src.nStride = 23;
  src.nChannelNumber = 1;
  src.rectROI = {0, 0, 23, 17};
  double shifted[16], rotated[16];
  IdentityD(shifted);
  shifted[12] = 2.0;
  IdentityD(rotated);
  rotated[0] = rotated[5] = std::cos(0.4);
  rotated[1] = std::sin(0.4);
  rotated[4] = -std::sin(0.4);
  for (const double* m : {shifted, rotated}) {
    std::vector<uint8_t> a(23 * 17, 5), b(23 * 17, 5);
    BufferData da = src, db = src;
    da.pBuffer = a.data();
    db.pBuffer = b.data();
    transformtest::RunMember(true, BLEND_MODE_MULTIPLY, src, da, {0, 0, 23, 17}, m, 256);
    transformtest::RunMember(false, BLEND_MODE_MULTIPLY, src, db, {0, 0, 23, 17}, m, 256);
    EXPECT_EQ(a, b);
    if (m == shifted) {
      EXPECT_EQ(a[0], mask[2]);
    }
  }
}

// A 20 degree rotation of a random layer in normal mode: the SSE4.1 table
// gives the portable table's bytes.
TEST(TransformBlendSSE4, RotationOnBothTablesGivesTheSameBytes) {
  REQUIRE_SSE4();
  Image src(97, 13);
  std::mt19937 random(20);
  for (uint8_t& b : src.bytes) b = uint8_t(random());
  LayerWorkerPool pool;
  ASSERT_EQ(pool.Initialize(4), S_OK);
  CTransformTool vector(&pool), portable(&pool);
  ASSERT_EQ(vector.EnableSSE4(1), S_OK);
  ASSERT_EQ(portable.EnableSSE4(0), S_OK);
  float matrix[16];
  for (int k = 0; k < 16; ++k) matrix[k] = (k % 5 == 0) ? 1.0f : 0.0f;
  ASSERT_EQ(vector.UpdateRotate(matrix, static_cast<float>(M_PI / 9), 48.0f, 6.0f), S_OK);
  Image a(97, 13), b(97, 13);
  std::mt19937 base(21);
  for (uint8_t& v : a.bytes) v = uint8_t(base());
  b.bytes = a.bytes;
  ASSERT_EQ(vector.Process(&src.data, &a.data, matrix), S_OK);
  ASSERT_EQ(portable.Process(&src.data, &b.data, matrix), S_OK);
  EXPECT_EQ(a.bytes, b.bytes);
}

}  // namespace dorvik_transform_blend_sse4_test
