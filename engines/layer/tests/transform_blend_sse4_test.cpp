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
#include "layer/geometry/PixelInterpolator.h"
#include "layer/transform/TransformTool.h"

namespace dorvik_transform_blend_sse4_test {

using namespace Dorvik;
using blendtest::Image;
using transformtest::IdentityD;
using Px = std::array<int, 4>;

#define REQUIRE_SSE4() \
  if (!blendtest::HaveSSE4()) GTEST_SKIP() << "no SSE4.1 on this processor"

// Inverse matrices: a translation by dx, and a turn by `angle` radians.
void ShiftAndTurn(double dx, double angle, double* shifted, double* rotated) {
  IdentityD(shifted);
  shifted[12] = dx;
  IdentityD(rotated);
  rotated[0] = rotated[5] = std::cos(angle);
  rotated[1] = std::sin(angle);
  rotated[4] = -std::sin(angle);
}

// A row of `width` identical pairs through the identity, on the portable or
// the SSE4.1 table.
Image RowOn(bool sse4, int mode, Px s, Px d, int width, int opacity = 256) {
  Image src(width, 1), dst(width, 1);
  for (int x = 0; x < width; ++x) {
    src.set(x, 0, s);
    dst.set(x, 0, d);
  }
  double m[16];
  IdentityD(m);
  transformtest::RunMember(sse4, mode, src.data, dst.data, {0, 0, width, 1}, m, opacity);
  return dst;
}

Image Row(int mode, Px s, Px d, int width, int opacity = 256) { return RowOn(true, mode, s, d, width, opacity); }

// The tables this processor can run: the portable one, and the SSE4.1 one
// where the processor allows it.
std::vector<bool> Tables() {
  std::vector<bool> tables{false};
  if (blendtest::HaveSSE4()) tables.push_back(true);
  return tables;
}

const char* TableName(bool sse4) { return sse4 ? "SSE4.1" : "portable"; }

// A percentage as the members' factor.
int Scaled(int percent) { return percent * 256 / 100; }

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
  ShiftAndTurn(2.0, 0.4, shifted, rotated);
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

// Opaque layers turned and scaled, and under a perspective, in modes whose
// tables agree, at full and half opacity: the SSE4.1 table gives the
// portable table's bytes, with groups of eight opaque samples, groups that
// reach past the source's edges and the cubic area's bilinear border.
TEST(TransformBlendSSE4, OpaqueLayersUnderAffineAndPerspectiveMatrices) {
  REQUIRE_SSE4();
  Image src(97, 61);
  std::mt19937 random(445);
  for (uint8_t& b : src.bytes) b = uint8_t(random());
  for (int y = 0; y < 61; ++y)
    for (int x = 0; x < 97; ++x) src.at(x, y)[3] = (x + y) % 23 == 0 ? 200 : 255;
  Image base(120, 90);
  for (uint8_t& b : base.bytes) b = uint8_t(random());
  LayerWorkerPool pool;
  ASSERT_EQ(pool.Initialize(3), S_OK);
  for (int kind = 0; kind < 3; ++kind) {
    float matrix[16];
    for (int k = 0; k < 16; ++k) matrix[k] = (k % 5 == 0) ? 1.0f : 0.0f;
    CTransformTool vector(&pool), portable(&pool);
    ASSERT_EQ(vector.EnableSSE4(1), S_OK);
    ASSERT_EQ(portable.EnableSSE4(0), S_OK);
    ASSERT_EQ(vector.UpdateRotate(matrix, 0.3f, 48.0f, 30.0f), S_OK);
    ASSERT_EQ(vector.UpdateScale(matrix, kind == 1 ? 0.6f : 1.2f, 1.1f, 10.0f, 5.0f), S_OK);
    if (kind == 2) {
      matrix[3] = 0.002f;
      matrix[7] = -0.001f;
    }
    for (int mode : {BLEND_MODE_NORMAL, BLEND_MODE_MULTIPLY})
      for (int percent : {100, 50}) {
        BlendParam p = blendtest::Param(BLEND_MODE(mode));
        p.nOpacity = percent;
        p.bOpaqueBackground = false;
        Image a(base), b(base);
        ASSERT_EQ(vector.Process(&src.data, &a.data, &p, matrix), S_OK);
        ASSERT_EQ(portable.Process(&src.data, &b.data, &p, matrix), S_OK);
        EXPECT_EQ(a.bytes, b.bytes) << "matrix " << kind << " mode " << mode << " at " << percent;
        EXPECT_NE(a.bytes, base.bytes);
      }
  }
}

// ---- the task skeleton on both tables ----

// A translation's offset is the floor of m12, the same for a block starting
// anywhere: -2.6 from column 5 reads column 2, 0.3 from column 0 reads
// column 0; four- and one-channel targets alike, columns outside the block
// untouched.
TEST(TransformBlendTables, TranslationOffsets) {
  Image src4(16, 4);
  std::vector<uint8_t> src1(16 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) {
      src4.set(x, y, {x, y, 16 * y + x, 255});
      src1[16 * y + x] = uint8_t(16 * y + x + 1);
    }
  BufferData mask = src4.data;
  mask.pBuffer = src1.data();
  mask.nStride = 16;
  mask.nChannelNumber = 1;
  struct Case {
    double m12;
    Rect block;
    int offset;
  };
  const Case cases[] = {{-2.6, {5, 0, 13, 4}, -3}, {0.3, {0, 0, 8, 4}, 0}};
  for (bool sse4 : Tables())
    for (const Case& c : cases) {
      double m[16];
      IdentityD(m);
      m[12] = c.m12;
      Image dst4(16, 4, 9);
      std::vector<uint8_t> dst1(16 * 4, 9);
      BufferData maskDst = mask;
      maskDst.pBuffer = dst1.data();
      transformtest::RunMember(sse4, BLEND_MODE_NORMAL, src4.data, dst4.data, c.block, m, Scaled(100));
      transformtest::RunMember(sse4, BLEND_MODE_NORMAL, mask, maskDst, c.block, m, Scaled(100));
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) {
          const bool inBlock = x >= c.block.left && x < c.block.right;
          const Px expected = inBlock ? src4.get(x + c.offset, y) : Px{9, 9, 9, 9};
          ASSERT_EQ(dst4.get(x, y), expected) << TableName(sse4) << " m12 " << c.m12 << " at " << x << "," << y;
          ASSERT_EQ(dst1[16 * y + x], inBlock ? src1[16 * y + x + c.offset] : 9)
              << TableName(sse4) << " mask, m12 " << c.m12 << " at " << x << "," << y;
        }
      EXPECT_EQ(dst4.get(int(c.block.left), 0), src4.get(int(c.block.left) + c.offset, 0));
    }
}

// A translated layer through Process gives the same bytes in 4 stripes as
// in one, on either table (normal mode, where the tables agree).
TEST(TransformBlendTables, TranslationBytesDoNotDependOnTheStripes) {
  Image src(61, 13), base(61, 13);
  std::mt19937 random(446);
  for (uint8_t& b : src.bytes) b = uint8_t(random());
  for (uint8_t& b : base.bytes) b = uint8_t(random());
  LayerWorkerPool four, one;
  ASSERT_EQ(four.Initialize(4), S_OK);
  ASSERT_EQ(one.Initialize(1), S_OK);
  for (float shift : {0.3f, 2.6f, -3.5f}) {
    float matrix[16];
    for (int k = 0; k < 16; ++k) matrix[k] = (k % 5 == 0) ? 1.0f : 0.0f;
    matrix[12] = shift;  // the inverse's m12 is -shift
    std::vector<std::vector<uint8_t>> results;
    for (bool sse4 : Tables())
      for (LayerWorkerPool* pool : {&four, &one}) {
        CTransformTool tool(pool);
        ASSERT_EQ(tool.EnableSSE4(sse4 ? 1 : 0), S_OK);
        Image out(base);
        ASSERT_EQ(tool.Process(&src.data, &out.data, matrix), S_OK);
        results.push_back(out.bytes);
      }
    for (size_t k = 1; k < results.size(); ++k) EXPECT_EQ(results[k], results[0]) << "shift " << shift << " run " << k;
    EXPECT_NE(results[0], base.bytes);
  }
}

// The general path's inside test on rows: a position on the source's top
// bound is sampled, one on its bottom bound is not.
TEST(TransformBlendTables, SourceTopAndBottomBounds) {
  Image src(9, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 9; ++x) src.set(x, y, {10 * x, 20 * y, 77, 255});
  src.data.rectROI = {0, 2, 9, 6};
  double m[16];
  IdentityD(m);
  m[10] = 0.5;  // fails the translation test; not used by the mapping
  m[13] = 2.0;  // target row y reads source row y + 2
  for (bool sse4 : Tables()) {
    Image dst(9, 8, 9);
    transformtest::RunMember(sse4, BLEND_MODE_NORMAL, src.data, dst.data, {0, 0, 9, 8}, m, Scaled(100));
    for (int x = 0; x < 9; ++x) {
      EXPECT_EQ(dst.get(x, 0), src.get(x, 2)) << TableName(sse4) << " on the top bound, column " << x;
      EXPECT_EQ(dst.get(x, 3), src.get(x, 5)) << TableName(sse4) << " column " << x;
      for (int y = 4; y < 8; ++y)
        EXPECT_EQ(dst.get(x, y), (Px{9, 9, 9, 9})) << TableName(sse4) << " at or past the bottom bound " << x << "," << y;
    }
  }
}

// Normal, half-transparent over half-transparent: Ao 128, Wd 63, Ws 63,
// Wb 64, Ar 191, Cr = 31 700 / 191 = 165, in groups and single pixels.
TEST(TransformBlendTables, FrameOfOneRow) {
  for (bool sse4 : Tables()) {
    const Image row = RowOn(sse4, BLEND_MODE_NORMAL, {200, 200, 200, 128}, {100, 100, 100, 128}, 9, Scaled(100));
    for (int x = 0; x < 9; ++x) EXPECT_EQ(row.get(x, 0), (Px{165, 165, 165, 191})) << TableName(sse4) << " pixel " << x;
  }
}

// Blocks of 0 to 17 columns inside a wider row: the columns around them
// keep their bytes, and the SSE4.1 table writes the portable bytes for
// every width, translated and rotated. Empty blocks write nothing.
TEST(TransformBlendTables, BlockWidthsKeepTheirNeighbours) {
  REQUIRE_SSE4();
  Image src(24, 6), base(24, 6);
  std::mt19937 random(17);
  for (uint8_t& b : src.bytes) b = uint8_t(random());
  for (uint8_t& b : base.bytes) b = uint8_t(random());
  double shifted[16], rotated[16];
  ShiftAndTurn(1.0, 0.05, shifted, rotated);
  rotated[12] = 0.5;
  for (const double* m : {shifted, rotated})
    for (int width = 0; width <= 17; ++width) {
      const Rect block{3, 1, 3 + width, 5};
      Image vector(base), portable(base);
      transformtest::RunMember(true, BLEND_MODE_NORMAL, src.data, vector.data, block, m, Scaled(100));
      transformtest::RunMember(false, BLEND_MODE_NORMAL, src.data, portable.data, block, m, Scaled(100));
      EXPECT_EQ(vector.bytes, portable.bytes) << "width " << width << (m == shifted ? " shifted" : " rotated");
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 24; ++x) {
          if (y >= 1 && y < 5 && x >= 3 && x < 3 + width) continue;
          ASSERT_EQ(vector.get(x, y), base.get(x, y)) << "width " << width << " canary " << x << "," << y;
        }
    }
  for (bool sse4 : {false, true})
    for (const Rect& empty : {Rect{10, 0, 5, 6}, Rect{0, 4, 24, 2}, Rect{7, 3, 7, 3}}) {
      Image out(base);
      transformtest::RunMember(sse4, BLEND_MODE_NORMAL, src.data, out.data, empty, rotated, Scaled(100));
      transformtest::RunMember(sse4, BLEND_MODE_NORMAL, src.data, out.data, empty, shifted, Scaled(100));
      EXPECT_EQ(out.bytes, base.bytes) << TableName(sse4);
    }
}

// ---- the blend steps of modes 0 to 11 ----

// Each cell on the portable table (every pixel of a 9-pixel row) and on the
// SSE4.1 table (pixels 0-7 a group, pixel 8 a single pixel).
void ExpectRow(int mode, Px s, Px d, int percent, Px one, Px group, const char* what) {
  for (bool sse4 : Tables()) {
    const Image row = RowOn(sse4, mode, s, d, 9, Scaled(percent));
    for (int x = 0; x < 9; ++x)
      EXPECT_EQ(row.get(x, 0), sse4 && x < 8 ? group : one)
          << what << ", mode " << mode << ", " << TableName(sse4) << " pixel " << x;
  }
}

// Cs = 200 over Cd = 100 in every channel.
TEST(TransformBlendSteps, ModeTablesOfTheSeparableModes) {
  struct Line {
    int as, ad, percent;
    std::array<int, 11> cr;
    int ar;
  };
  const Line lines[] = {
      {255, 255, 100, {200, 100, 78, 45, 200, 222, 255, 156, 245, 100, 144}, 255},
      {255, 128, 100, {200, 149, 138, 122, 200, 211, 227, 177, 222, 149, 171}, 255},
      {255, 255, 50, {149, 100, 89, 72, 149, 160, 177, 127, 172, 100, 121}, 255},
      {128, 0, 100, {200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200}, 128},
  };
  for (const Line& l : lines)
    for (int mode = 0; mode <= BLEND_MODE_EXCLUSION; ++mode) {
      const int c = l.cr[size_t(mode)];
      const Px expected{c, c, c, l.ar};
      ExpectRow(mode, {200, 200, 200, l.as}, {100, 100, 100, l.ad}, l.percent, expected, expected, "table");
    }
}

// Opaque over opaque at 100 %: Cr is the blend term; one-pixel, then group.
TEST(TransformBlendSteps, TwoFormsOfOverlayExclusionAndLinearLight) {
  struct Pair {
    int mode, cs, cd, one, group;
  };
  const Pair pairs[] = {
      {BLEND_MODE_OVERLAY, 200, 200, 232, 233},    {BLEND_MODE_OVERLAY, 100, 127, 99, 98},
      {BLEND_MODE_OVERLAY, 100, 128, 101, 101},    {BLEND_MODE_OVERLAY, 1, 254, 254, 255},
      {BLEND_MODE_EXCLUSION, 200, 200, 87, 88},    {BLEND_MODE_EXCLUSION, 100, 127, 128, 129},
      {BLEND_MODE_EXCLUSION, 100, 128, 128, 128},  {BLEND_MODE_EXCLUSION, 1, 254, 254, 255},
      {BLEND_MODE_LINEAR_LIGHT, 128, 0, 1, 1},     {BLEND_MODE_LINEAR_LIGHT, 128, 100, 101, 101},
      {BLEND_MODE_LINEAR_LIGHT, 128, 254, 255, 255}, {BLEND_MODE_LINEAR_LIGHT, 128, 255, 255, 255},
      {BLEND_MODE_LINEAR_LIGHT, 127, 0, 0, 0},     {BLEND_MODE_LINEAR_LIGHT, 127, 1, 0, 0},
      {BLEND_MODE_LINEAR_LIGHT, 127, 100, 99, 99}, {BLEND_MODE_LINEAR_LIGHT, 127, 255, 254, 254},
      {BLEND_MODE_LINEAR_LIGHT, 0, 200, 0, 0},     {BLEND_MODE_LINEAR_LIGHT, 255, 3, 255, 255},
      {BLEND_MODE_LINEAR_DODGE, 100, 155, 255, 255}, {BLEND_MODE_DIFFERENCE, 77, 77, 0, 0},
  };
  for (const Pair& p : pairs)
    ExpectRow(p.mode, {p.cs, p.cs, p.cs, 255}, {p.cd, p.cd, p.cd, 255}, 100, {p.one, p.one, p.one, 255},
              {p.group, p.group, p.group, 255}, "two forms");
}

// Hue: colours as (B, G, R); one-pixel, then group.
TEST(TransformBlendSteps, HueExamples) {
  struct Example {
    const char* name;
    Px s, d;
    int percent;
    Px one, group;
  };
  const Px red{0, 0, 255, 255}, dest{100, 150, 200, 255};
  const Example examples[] = {
      {"red", red, dest, 100, {130, 130, 230, 255}, {129, 129, 229, 255}},
      {"blue", {255, 0, 0, 255}, dest, 100, {248, 148, 148, 255}, {249, 149, 149, 255}},
      {"green", {0, 255, 0, 255}, dest, 100, {101, 201, 101, 255}, {101, 201, 101, 255}},
      {"grey 50", {50, 50, 50, 255}, dest, 100, {159, 159, 159, 255}, {159, 159, 159, 255}},
      {"red over grey 128", red, {128, 128, 128, 255}, 100, {127, 127, 127, 255}, {128, 128, 128, 255}},
      {"cut channels", {10, 200, 30, 255}, {200, 20, 60, 255}, 100, {0, 120, 0, 255}, {0, 119, 0, 255}},
      {"red over Ad 128", red, {100, 150, 200, 128}, 100, {65, 65, 242, 255}, {64, 64, 241, 255}},
      {"red over Ad 0", red, {100, 150, 200, 0}, 100, {0, 0, 255, 255}, {0, 0, 255, 255}},
      {"red at 50 %", red, dest, 50, {114, 140, 214, 255}, {114, 139, 214, 255}},
      {"transparent red", {0, 0, 255, 0}, dest, 100, dest, dest},
      {"red at 0 %", red, dest, 0, dest, dest},
  };
  for (const Example& e : examples) ExpectRow(BLEND_MODE_HUE, e.s, e.d, e.percent, e.one, e.group, e.name);
}

}  // namespace dorvik_transform_blend_sse4_test
