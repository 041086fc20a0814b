// Crop and rotate: exact copies, quarter turns, odd angles against a direct
// bilinear reference, the chunked and striped paths against the plain one.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "retouch/effect/geometry/CropRotate.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "kit/TestSwitches.h"

namespace {

// Rows are packed without padding, and the stride counts samples. buffer.pBuffer points into this
// object's own vector, so a copy's buffer would still refer to the samples of the original; the
// tests use each picture where it was made.
struct Picture16 {
  Picture16(int w, int h) : samples(static_cast<size_t>(w) * h * 4) {
    buffer.pBuffer = samples.data();
    buffer.nWidth = w;
    buffer.nHeight = h;
    buffer.nStride = 4 * w;
    // A multiplicative scramble of the index: neighbouring samples differ strongly, so a crop that
    // is off by one pixel or one channel does not go unnoticed.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<PIXEL>((i * 2654435761u) >> 16);
  }
  const PIXEL* At(int x, int y) const { return &samples[(static_cast<size_t>(y) * buffer.nWidth + x) * 4]; }
  // One byte pointer to the start of each row, as the chunk form of the calls takes them. The
  // vector has to outlive any chunk that refers to it.
  std::vector<BYTE*> Rows() {
    std::vector<BYTE*> rows(buffer.nHeight);
    for (int y = 0; y < buffer.nHeight; ++y) rows[y] = reinterpret_cast<BYTE*>(&samples[static_cast<size_t>(y) * buffer.nStride]);
    return rows;
  }
  std::vector<PIXEL> samples;
  tagPixelBuffer buffer;
};

CCropRotateSetting Setting(float angle, int left, int top, int width, int height) {
  tagCropRotateSetting record;
  record.fAngle = angle;
  record.nLeft = left;
  record.nTop = top;
  record.nWidth = width;
  record.nHeight = height;
  return CCropRotateSetting(record);
}

TEST(CropRotate, SmallAnglesAreExactCopies) {
  CCropRotate effect;
  Picture16 src(20, 12), dst(7, 5);
  // Whole turns and a tilt of 0.05 degrees all take the unrotated route. The check is therefore
  // exact and includes alpha, with no tolerance for interpolation.
  for (float angle : {0.0f, 360.0f, -360.0f, 720.0f, 0.05f}) {
    ASSERT_EQ(effect.CropRotate(src.buffer, Setting(angle, 3, 4, 7, 5), dst.buffer), S_OK) << angle;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x)
        for (int c = 0; c < 4; ++c) ASSERT_EQ(dst.At(x, y)[c], src.At(3 + x, 4 + y)[c]);
  }
  // One column past the edge repeats the last column; two fail.
  Picture16 edge(2, 1);
  // The source is 20 wide, so a crop of width 2 at column 19 asks for columns 19 and 20, and
  // column 20 is filled from 19. A width of 3 would also need column 21 and is refused.
  ASSERT_EQ(effect.CropRotate(src.buffer, Setting(0, 19, 0, 2, 1), edge.buffer), S_OK);
  EXPECT_EQ(edge.At(1, 0)[0], src.At(19, 0)[0]);
  Picture16 wide(3, 1);
  EXPECT_EQ(effect.CropRotate(src.buffer, Setting(0, 19, 0, 3, 1), wide.buffer), E_FAIL);
  // The destination must be the crop's size.
  EXPECT_EQ(effect.CropRotate(src.buffer, Setting(0, 0, 0, 6, 5), dst.buffer), E_INVALIDARG);
  for (float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
    EXPECT_EQ(effect.CropRotate(src.buffer, Setting(bad, 3, 4, 7, 5), dst.buffer), E_INVALIDARG);
}

TEST(CropRotate, QuarterTurnsAndOddAngles) {
  CCropRotate effect;
  Picture16 src(9, 6);
  // 90 degrees about the crop's top-left corner: output (x, y) samples
  // source (left + y, top - x); alpha is the top-left sample's, which for a
  // turn that misses whole positions by a hair is a diagonal neighbour.
  Picture16 turned(4, 3);
  ASSERT_EQ(effect.CropRotate(src.buffer, Setting(90, 2, 5, 4, 3), turned.buffer), S_OK);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      // The crop starts at (2, 5), so output (3, 1) reads source (3, 2). The reads span columns 2
      // to 4 and rows 2 to 5, all inside the 9x6 source.
      const PIXEL* expect = src.At(2 + y, 5 - x);
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(turned.At(x, y)[c], expect[c], 1) << x << "," << y;
    }

  // An odd angle against a direct bilinear reference (half up), within 1.
  const double theta = 7.5 * 3.141592654 / 180, s = std::sin(theta), c = std::cos(theta);
  Picture16 odd(5, 4);
  ASSERT_EQ(effect.CropRotate(src.buffer, Setting(7.5f, 2, 1, 5, 4), odd.buffer), S_OK);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      // Output (4, 3) maps to about (6.36, 3.45), so it blends columns 6 and 7 with rows 3 and 4.
      // The smallest sy is about 0.48, at x = 4, y = 0. Since no position is negative, the integer
      // cast below equals rounding down, and the reference needs no edge handling.
      const double sx = 2 + x * c + y * s, sy = 1 - x * s + y * c;
      const int xi = static_cast<int>(sx), yi = static_cast<int>(sy);
      const double fx = sx - xi, fy = sy - yi;
      for (int ch = 0; ch < 3; ++ch) {
        const double v = src.At(xi, yi)[ch] * (1 - fx) * (1 - fy) + src.At(xi, yi + 1)[ch] * (1 - fx) * fy +
                         src.At(xi + 1, yi)[ch] * fx * (1 - fy) + src.At(xi + 1, yi + 1)[ch] * fx * fy;
        ASSERT_NEAR(odd.At(x, y)[ch], v, 1.0) << x << "," << y;
      }
      ASSERT_EQ(odd.At(x, y)[3], src.At(xi, yi)[3]);  // alpha of the top-left sample
    }
}

TEST(CropRotate, ChunkedAndStripedPathsMatchThePlainOne) {
  CCropRotate effect;
  Picture16 src(64, 40);
  std::vector<BYTE*> srcRows = src.Rows();
  tagBufferDataChunk chunk;
  chunk.ppBuffer = srcRows.data();
  chunk.nWidth = 64;
  chunk.nHeight = 40;
  // Angle 0 takes the copying route and 11 the interpolating one, so the paths are compared for
  // both.
  for (float angle : {0.0f, 11.0f}) {
    const CCropRotateSetting setting = Setting(angle, 5, 10, 37, 23);
    Picture16 plain(37, 23), striped(37, 23), single(37, 23);
    ASSERT_EQ(effect.CropRotate(src.buffer, setting, plain.buffer), S_OK);
    ASSERT_EQ(effect.CropRotatePixelChunk(chunk, setting, striped.buffer), S_OK);
    pipelinekit::ScopedSwitches restore;
    // Striping is turned off only after the two calls above, so the row-to-row call is the one
    // that runs without it.
    RetouchModuleInfo::s_bEnableSBMT = false;
    std::vector<BYTE*> dstRows = single.Rows();
    tagBufferDataChunk dstChunk;
    dstChunk.ppBuffer = dstRows.data();
    dstChunk.nWidth = 37;
    dstChunk.nHeight = 23;
    ASSERT_EQ(effect.CropRotatePixelChunk(chunk, setting, dstChunk), S_OK);
    EXPECT_EQ(striped.samples, plain.samples) << angle;
    EXPECT_EQ(single.samples, plain.samples) << angle;
  }

  // 8-bit into a three-byte destination: no alpha written.
  std::vector<BYTE> bytes(16 * 8 * 4, 9);
  std::vector<BYTE*> rows(8);
  for (int y = 0; y < 8; ++y) rows[y] = &bytes[static_cast<size_t>(y) * 64];
  tagBufferDataChunk chunk8;
  chunk8.ppBuffer = rows.data();
  chunk8.nWidth = 16;
  chunk8.nHeight = 8;
  // Two rows of four three-byte pixels take 24 bytes; the 25th is a guard.
  std::vector<BYTE> out(4 * 3 * 2 + 1, 0xEE);
  tagBufferData rgb;
  rgb.pBuffer = out.data();
  rgb.nWidth = 4;
  rgb.nHeight = 2;
  rgb.nStride = 12;
  rgb.ePixelFormat = PIXEL_RGB24;
  ASSERT_EQ(effect.CropRotateBufferChunk(chunk8, Setting(0, 1, 1, 4, 2), rgb), S_OK);
  EXPECT_EQ(out[23], 9);
  // The fourth byte of the last pixel would land exactly here, so an untouched guard shows that
  // only three bytes per pixel were written.
  EXPECT_EQ(out[24], 0xEE);
}

TEST(CropRotateSetting, CopyCompareAndWriteBack) {
  CCropRotateSetting a = Setting(12.5f, 1, 2, 3, 4);
  EXPECT_EQ(a.eFunctionID, FUNCTION_SET_CROPROTATE);
  std::unique_ptr<CBaseTaskInfo> copy(a.DeepCopy());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(a.IsEqual(copy.get()));
  // The next float after 12.5 is enough to make two settings unequal, so the angle is compared
  // without a tolerance.
  CCropRotateSetting b = Setting(std::nextafter(12.5f, 13.0f), 1, 2, 3, 4);
  EXPECT_FALSE(a.IsEqual(&b));
  // Built from a null pointer, the object exists but cannot be copied: DeepCopy returns null
  // instead of a new setting.
  CCropRotateSetting none(static_cast<const CCropRotateSetting*>(nullptr));
  EXPECT_EQ(none.DeepCopy(), nullptr);
  tagTaskInfo task;
  EXPECT_EQ(a.GetTrTaskInfo(task), S_OK);
  EXPECT_EQ(task.functionId, FUNCTION_SET_CROPROTATE);
  EXPECT_EQ(task.tagCropRotateSetting.nHeight, 4);
  EXPECT_EQ(task.tagCropRotateSetting.fAngle, 12.5f);
}

}  // namespace
