/*
 * Checks CImageStretch on synthetic images whose samples are computed from their position, so the
 * expected result of a resize can be worked out by formula. Make lays the samples out in a padded
 * buffer, the stretcher fills a second buffer from Blank, and Get reads samples back without
 * regard to format. Equal sizes must copy exactly, while linear ramps reveal which source position
 * a destination pixel was taken from. The remaining cases pin down what refused calls return and
 * leave behind, and what a call logs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "retouch/common/ImageStretch.h"
#include "LogCapture.h"

namespace {

// A caller buffer with padded rows; channel values from f(x, y, c).
struct Buffer {
  // Owns the memory that data.pBuffer points into. A copied Buffer would still point at the first
  // one's bytes.
  std::vector<BYTE> bytes;
  tagBufferData data;
  // Backs the ppBuffer of the last Chunk(), so that record is usable only while this Buffer lives
  // and until Chunk() is called again.
  std::vector<BYTE*> rows;
  tagBufferDataChunk Chunk() {
    tagBufferDataChunk c;
    rows.clear();
    for (int y = 0; y < data.nHeight; ++y) rows.push_back(data.pBuffer + int64_t(y) * data.nStride);
    c.ppBuffer = rows.data();
    c.nWidth = data.nWidth;
    c.nHeight = data.nHeight;
    c.nStride = data.nStride;
    c.ePixelFormat = data.ePixelFormat;
    return c;
  }
};

int Channels(PIXEL_FORMAT f) { return (f == PIXEL_GRAY8 || f == PIXEL_GRAY16) ? 1 : 4; }
// Bytes per sample, not per pixel: PIXEL_ARGB64 has 4 samples of 2 bytes, 8 bytes a pixel.
int SampleBytes(PIXEL_FORMAT f) { return (f == PIXEL_GRAY8 || f == PIXEL_ARGB32) ? 1 : 2; }

template <typename F>
Buffer Make(PIXEL_FORMAT format, int w, int h, F f) {
  Buffer b;
  const int ch = Channels(format), sb = SampleBytes(format);
  b.data.nWidth = w;
  b.data.nHeight = h;
  // In bytes, with 8 bytes of padding: 37 pixels of PIXEL_ARGB64 give 37 * 4 * 2 + 8 = 304.
  b.data.nStride = w * ch * sb + 8;
  b.data.ePixelFormat = format;
  // The loop below writes samples only, so the padding and the one byte after the last row keep
  // 0xEE.
  b.bytes.assign(size_t(b.data.nStride) * h + 1, 0xEE);
  b.data.pBuffer = b.bytes.data();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c) {
        // Only the low 8 or 16 bits are stored, so f has to stay within the sample range wherever
        // a test compares against its formula. The 2-byte copy takes the low half because the
        // platform is little-endian.
        const unsigned v = unsigned(f(x, y, c));
        BYTE* p = b.data.pBuffer + int64_t(y) * b.data.nStride + (x * ch + c) * sb;
        if (sb == 1) *p = BYTE(v);
        else std::memcpy(p, &v, 2);
      }
  // Returning by value keeps data.pBuffer valid: a moved vector hands over its allocation without
  // relocating the bytes.
  return b;
}

Buffer Blank(PIXEL_FORMAT format, int w, int h) {
  return Make(format, w, h, [](int, int, int) { return 0; });
}

unsigned Get(const Buffer& b, int x, int y, int c) {
  const int ch = Channels(b.data.ePixelFormat), sb = SampleBytes(b.data.ePixelFormat);
  const BYTE* p = b.data.pBuffer + int64_t(y) * b.data.nStride + (x * ch + c) * sb;
  if (sb == 1) return *p;
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// The pixels only, not the row padding.
bool SamePixels(const Buffer& a, const Buffer& b) {
  // Size and format are taken from a, so b must have the same format and be at least as large.
  for (int y = 0; y < a.data.nHeight; ++y)
    for (int x = 0; x < a.data.nWidth; ++x)
      for (int c = 0; c < Channels(a.data.ePixelFormat); ++c)
        if (Get(a, x, y, c) != Get(b, x, y, c)) return false;
  return true;
}

const PIXEL_FORMAT kFormats[] = {PIXEL_GRAY8, PIXEL_ARGB32, PIXEL_GRAY16, PIXEL_ARGB64};

// The unsigned factor makes the product wrap modulo 2^32; the shift keeps its upper half, giving 0
// to 65535.
unsigned Noise(int x, int y, int c) { return unsigned((x * 7919 + y * 104729 + c * 31) * 2654435761u >> 16); }

TEST(ImageStretch, EqualSizesCopyInEveryForm) {
  CImageStretch stretch;
  for (PIXEL_FORMAT f : kFormats) {
    SCOPED_TRACE(int(f));
    const int top = SampleBytes(f) == 1 ? 255 : 65535;
    Buffer src = Make(f, 37, 23, [&](int x, int y, int c) { return Noise(x, y, c) % (top + 1); });
    for (int mode : {0, 1, 2, 3, 7}) {
      Buffer dst = Blank(f, 37, 23);
      ASSERT_EQ(stretch.StretchImage(src.data, dst.data, mode), S_OK);
      EXPECT_TRUE(SamePixels(src, dst)) << mode;
    }
    // The row-array form is exercised with four channels, the region form with one; the region
    // form refuses PIXEL_ARGB32, as a later test shows.
    if (Channels(f) == 4) {
      Buffer dst = Blank(f, 37, 23);
      ASSERT_EQ(stretch.StretchImage(src.Chunk(), dst.data, 0), S_OK);
      EXPECT_TRUE(SamePixels(src, dst));
    } else {
      Buffer dst = Blank(f, 37, 23);
      tagROI all;
      all.nWidth = 37;
      all.nHeight = 23;
      ASSERT_EQ(stretch.StretchImageROI(src.data, dst.data, all, 0), S_OK);
      EXPECT_TRUE(SamePixels(src, dst));
    }
  }
  // The working buffer: strides in values.
  std::vector<PIXEL> a(40 * 10), b(44 * 10, 0);
  for (size_t i = 0; i < a.size(); ++i) a[i] = PIXEL(Noise(int(i), 1, 2));
  tagPixelBuffer pa, pb;
  pa.pBuffer = a.data();
  pb.pBuffer = b.data();
  pa.nWidth = pb.nWidth = 10;
  pa.nHeight = pb.nHeight = 10;
  // 10 pixels of 4 values fill a source row exactly, while the destination has 4 spare values per
  // row. Row 1 starts at 40 in one and 44 in the other, so copying the block in one piece would
  // fail.
  pa.nStride = 40;
  pb.nStride = 44;
  ASSERT_EQ(stretch.StretchImage(pa, pb, 0), S_OK);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(b[y * 44 + x], a[y * 40 + x]);
}

// Destination pixel j takes the source at (j + 0.5) / factor - 0.5: on a
// ramp 2x + 3y a halving gives 2(2j + 0.5) + 3(2i + 0.5), a doubling
// 2(j / 2 - 0.25) + ..., away from the edges.
TEST(ImageStretch, WholeBufferMappingAtKnownFactors) {
  CImageStretch stretch;
  for (PIXEL_FORMAT f : kFormats) {
    SCOPED_TRACE(int(f));
    // The largest value is 2 * 39 + 3 * 29 + 3 = 168, so the ramp also fits 8-bit samples.
    Buffer src = Make(f, 40, 30, [](int x, int y, int c) { return 2 * x + 3 * y + c; });
    struct Case {
      int W, H;
      double fx, fy;
    } cases[] = {{20, 15, 0.5, 0.5}, {80, 60, 2, 2}, {10, 30, 0.25, 1}};
    for (const Case& k : cases) {
      Buffer dst = Blank(f, k.W, k.H);
      ASSERT_EQ(stretch.StretchImage(src.data, dst.data, 0), S_OK);
      for (int i = 0; i < k.H; ++i)
        for (int j = 0; j < k.W; ++j) {
          const double u = (j + 0.5) / k.fx - 0.5, v = (i + 0.5) / k.fy - 0.5;
          // Skips positions outside the source's sample centres, where the ramp has no neighbour
          // to blend with: doubling puts column 0 at -0.25 and column 79 at 39.25.
          if (u < 0 || v < 0 || u > 39 || v > 29) continue;
          for (int c = 0; c < Channels(f); ++c)
            ASSERT_NEAR(Get(dst, j, i, c), 2 * u + 3 * v + c, 0.51) << j << "," << i;
        }
    }
  }
}

// The row-array form resizes, for destination row r, the band of source rows
// from floor(s) with s = r / yFactor, placing the row at 0.5 / yFactor - 0.5
// inside the band (a ramp of 8 per row makes every expected value whole).
TEST(ImageStretch, RowArrayFormWorksInBands) {
  CImageStretch stretch;
  for (PIXEL_FORMAT f : {PIXEL_ARGB32, PIXEL_ARGB64}) {
    SCOPED_TRACE(int(f));
    Buffer src = Make(f, 6, 10, [](int x, int y, int c) { return 8 * y + x + c; });
    struct Case {
      int H;
      std::vector<double> rows;   // source row position of each destination row
    } cases[] = {
        // 1 / y = 2.5, band 3: bands start at 0, 2, 5, 7.
        {4, {0.75, 2.75, 5.75, 7.75}},
        // Height 1: the whole source is the band, the middle row.
        {1, {4.5}},
        // Enlarging: band 1, the source row under floor(r / 2).
        {20, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9}},
    };
    for (const Case& k : cases) {
      Buffer dst = Blank(f, 6, k.H);
      ASSERT_EQ(stretch.StretchImage(src.Chunk(), dst.data, 0), S_OK);
      for (int r = 0; r < k.H; ++r)
        for (int x = 0; x < 6; ++x)
          for (int c = 0; c < 4; ++c)
            ASSERT_EQ(Get(dst, x, r, c), unsigned(8 * k.rows[r]) + x + c) << r;
    }
  }
}

TEST(ImageStretch, RegionOfASingleChannelBuffer) {
  CImageStretch stretch;
  for (PIXEL_FORMAT f : {PIXEL_GRAY8, PIXEL_GRAY16}) {
    Buffer src = Make(f, 12, 9, [](int x, int y, int) { return 20 * y + x; });
    tagROI roi;
    roi.nLeft = 3;
    roi.nTop = 2;
    roi.nWidth = 4;
    roi.nHeight = 5;
    Buffer dst = Blank(f, 4, 5);
    // Region and destination are both 4 x 5, so this is a pure offset: pixel (0, 0) must be 20 * 2
    // + 3 = 43.
    ASSERT_EQ(stretch.StretchImageROI(src.data, dst.data, roi, 0), S_OK);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 4; ++x) ASSERT_EQ(Get(dst, x, y, 0), unsigned(20 * (y + 2) + x + 3));
    // Halved: the centres of 2 x 2 blocks of the region.
    Buffer half = Blank(f, 2, 1);
    // Rows 2 and 3 remain, centred on 2.5; columns 3, 4 and 5, 6 centre on 3.5 and 5.5.
    roi.nHeight = 2;
    ASSERT_EQ(stretch.StretchImageROI(src.data, half.data, roi, 0), S_OK);
    EXPECT_NEAR(Get(half, 0, 0, 0), 20 * 2.5 + 3.5, 0.51);
    EXPECT_NEAR(Get(half, 1, 0, 0), 20 * 2.5 + 5.5, 0.51);
  }
}

TEST(ImageStretch, RefusalsLeaveTheDestinationUntouched) {
  CImageStretch stretch;
  Buffer src = Make(PIXEL_ARGB32, 8, 8, Noise);
  Buffer dst = Blank(PIXEL_ARGB32, 4, 4);
  const std::vector<BYTE> before = dst.bytes;
  tagROI roi;
  // The region fits the 8 x 8 source, leaving the four-channel format as the reason for refusal.
  roi.nWidth = roi.nHeight = 4;
  EXPECT_EQ(stretch.StretchImageROI(src.data, dst.data, roi, 0), E_INVALIDARG);
  Buffer g = Make(PIXEL_GRAY8, 8, 8, Noise), gd = Blank(PIXEL_GRAY8, 4, 4);
  const std::vector<BYTE> gBefore = gd.bytes;
  // Each entry spoils one value of a valid 4 x 4 region: a negative start, a start just past the
  // 8-pixel source, a zero size.
  for (tagROI bad : {tagROI{-1, 0, 4, 4, 0}, tagROI{8, 0, 4, 4, 0}, tagROI{0, 0, 0, 4, 0}}) {
    EXPECT_EQ(stretch.StretchImageROI(g.data, gd.data, bad, 0), E_INVALIDARG);
  }
  EXPECT_EQ(gd.bytes, gBefore);
  // Copies only the record; its pointer still leads to dst's bytes, so a stray write would show in
  // the final comparison.
  tagBufferData empty = dst.data;
  empty.nWidth = 0;
  EXPECT_EQ(stretch.StretchImage(src.data, empty, 0), E_INVALIDARG);
  tagBufferData none = src.data;
  none.pBuffer = nullptr;
  EXPECT_EQ(stretch.StretchImage(none, dst.data, 0), E_POINTER);
  EXPECT_EQ(dst.bytes, before);
}

TEST(ImageStretch, LogShowsTheInterpolationCode) {
  CImageStretch stretch;
  Buffer src = Make(PIXEL_ARGB64, 8, 8, Noise);
  const struct {
    int mode;
    const char* text;
  } cases[] = {{0, "nMode(2)"}, {1, "nMode(4)"}, {2, "nMode(8)"}, {3, "nMode(16)"}, {7, "nMode(2)"}};
  for (const auto& k : cases) {
    // Created per case and before the call, since modes 0 and 7 expect the same text and one must
    // not pass on the other's line.
    LogCapture log;
    Buffer dst = Blank(PIXEL_ARGB64, 4, 2);
    ASSERT_EQ(stretch.StretchImage(src.data, dst.data, k.mode), S_OK);
    // The factors are destination over source: 4 / 8 and 2 / 8. Mode 7 is expected to log the same
    // code as mode 0.
    EXPECT_TRUE(log.Contains(std::string("CImageStretch StretchImage ") + k.text +
                             " dXFactor(0.500000) dYFactor(0.250000)"))
        << k.mode;
  }
}

}  // namespace
