// The multi-scale denoiser's plane conversions: the dither and its
// restarts, the restore's rounding and clamping, the mirrored padding of
// the load, the threshold lists and the workers' row ranges.
#include <gtest/gtest.h>

#include <vector>

#include "photo/denoise/MultiScaleDenoiserPixels.h"

namespace photo {
namespace {

// Splits one dither word into eight values of 0 to 15, lowest four bits first, so entry k belongs
// to pixel k of a group. The word 0x4650F16E gives 14, 6, 1, 15, 0, 5, 6, 4.
std::vector<int> Nibbles(uint32_t D) {
  std::vector<int> n;
  for (int k = 0; k < 8; ++k) n.push_back(int((D >> (4 * k)) & 15));
  return n;
}

// A new RestoreDither starts from a fixed state. The later tests build on this, since they replay
// the same sequence beside the restore.
TEST(V4MsDenoiserPixels, FirstDitherGroup) {
  RestoreDither dither;
  EXPECT_EQ(Nibbles(dither.Next()), (std::vector<int>{14, 6, 1, 15, 0, 5, 6, 4}));
}

// Samples of 16 v + 2 round up exactly where the dither is 14 or 15.
TEST(V4MsDenoiserPixels, RestoreAddsTheDitherOfEachGroup) {
  // The restore is (sample + dither) >> 4. With a remainder of 2, a dither of 13 makes 15 and
  // stays at v, while 14 makes 16 and gives v + 1.
  const struct {
    int cols, rows;
  } cases[] = {{8, 1}, {16, 3}, {12, 2}, {5, 2}, {33, 2}};
  for (const auto& c : cases) {
    // Source and destination strides differ, so exchanging them in the call (the destination
    // stride comes first) moves the rows and fails.
    const int srcStride = c.cols + 3, dstStride = c.cols + 9;
    std::vector<int16_t> src(size_t(srcStride) * c.rows);
    for (int r = 0; r < c.rows; ++r)
      for (int x = 0; x < c.cols; ++x) src[size_t(r) * srcStride + x] = int16_t(16 * ((x + r) % 200) + 2);
    std::vector<uint8_t> dst(size_t(dstStride) * c.rows, 0xEE);
    RestorePlaneDithered(src.data(), dst.data(), c.cols, dstStride, srcStride, 0, c.rows);
    // One generator serves all rows of the call; it is not restarted at a row's end.
    RestoreDither dither;
    for (int r = 0; r < c.rows; ++r) {
      std::vector<int> n;
      // Each row draws a whole word for a partial group too. With 12 columns that is two words per
      // row, the last four values are dropped, and row 1 begins with the third word.
      for (int g = 0; g < (c.cols + 7) / 8; ++g) {
        const std::vector<int> group = Nibbles(dither.Next());
        n.insert(n.end(), group.begin(), group.end());
      }
      for (int x = 0; x < dstStride; ++x) {
        // Bytes past the columns must keep 0xEE, even though the last group may cover fewer than
        // eight pixels.
        const int want = x < c.cols ? (x + r) % 200 + (n[x] >= 14 ? 1 : 0) : 0xEE;
        ASSERT_EQ(dst[size_t(r) * dstStride + x], want) << c.cols << " columns, row " << r << " column " << x;
      }
    }
  }
}

// All but the last case give one result for any dither: 16 * 77 plus at most 15 stays below 16 *
// 78. For 4095 the sum can reach 256 and is held at 255, and 32767 must not wrap to a negative
// value when the dither is added. Negative samples end at 0.
TEST(V4MsDenoiserPixels, RestoreRoundsClampsAndRestartsEachCall) {
  const struct {
    int16_t v;
    int want;
  } cases[] = {{0, 0},       {16 * 77, 77}, {16 * 255, 255}, {-1, 0},        {-16, 0},      {-32768, 0},
               {4080, 255},  {4095, 255},   {5000, 255},     {32767, 255},   {16 * 3 + 15, 3}};
  for (const auto& c : cases) {
    std::vector<int16_t> src(16 * 4, c.v);
    if (c.v == 16 * 3 + 15) {
      // 63 + dither >= 64 wherever the dither is not 0.
      std::vector<uint8_t> dst(16 * 4);
      // Only row 0 is restored here, so its first eight pixels use the first dither word.
      RestorePlaneDithered(src.data(), dst.data(), 16, 16, 16, 0, 1);
      const std::vector<int> n = Nibbles(RestoreDither().Next());
      for (int x = 0; x < 8; ++x) EXPECT_EQ(dst[x], n[x] == 0 ? 3 : 4) << x;
      continue;
    }
    std::vector<uint8_t> dst(16 * 4, 0xEE);
    RestorePlaneDithered(src.data(), dst.data(), 16, 16, 16, 0, 4);
    for (int x = 0; x < 64; ++x) ASSERT_EQ(dst[x], c.want) << c.v << " at " << x;
  }
  // Rows 2 and 3 restored by a call of their own take the first dithers
  // again: the same bytes as rows 0 and 1.
  std::vector<int16_t> src(8 * 4);
  // 649 reaches 41 * 16 = 656 only with a dither of 7 or more, so the first word gives 41, 40, 40,
  // 41, 40, 40, 40, 40. The bytes thus show which dither was used.
  for (int i = 0; i < 32; ++i) src[i] = int16_t(16 * 40 + 9);
  std::vector<uint8_t> dst(8 * 4);
  RestorePlaneDithered(src.data(), dst.data(), 8, 8, 8, 0, 2);
  // The pointers still name the start of the planes; the last two arguments are the first row and
  // the row count.
  RestorePlaneDithered(src.data(), dst.data(), 8, 8, 8, 2, 2);
  EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 16), std::vector<uint8_t>(dst.begin() + 16, dst.end()));
  // Rows 0 and 1 must differ, or the equality above would also hold for a dither that restarts on
  // each row.
  EXPECT_NE(std::vector<uint8_t>(dst.begin(), dst.begin() + 8), std::vector<uint8_t>(dst.begin() + 8, dst.begin() + 16));
}

TEST(V4MsDenoiserPixels, LoadMirrorsColumnsThenRows) {
  const int rows = 64, cols = 112, paddedRows = 128, paddedCols = 128, srcStride = 120, dstStride = 160;
  std::vector<uint8_t> src(size_t(srcStride) * rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) src[size_t(r) * srcStride + c] = uint8_t((r * 7 + c * 3) & 255);
  // A loaded sample is a multiple of 16 from 0 to 4080, so -1 can only mean a place that was not
  // written.
  std::vector<int16_t> dst(size_t(dstStride) * paddedRows, -1);
  LoadPlaneTimes16(dst.data(), src.data(), rows, cols, srcStride, dstStride, paddedRows, paddedCols);
  for (int r = 0; r < paddedRows; ++r) {
    const int sr = r < rows ? r : 2 * rows - 1 - r;  // rows 64 .. 127 repeat 63 down to 0
    for (int c = 0; c < paddedCols; ++c) {
      const int sc = c < cols ? c : 2 * cols - 1 - c;  // columns 112 .. 127 repeat 111 down to 96
      ASSERT_EQ(dst[size_t(r) * dstStride + c], 16 * src[size_t(sr) * srcStride + sc]) << r << "," << c;
    }
    for (int c = paddedCols; c < dstStride; ++c) ASSERT_EQ(dst[size_t(r) * dstStride + c], -1) << r << "," << c;
  }
}

// The padding of 80 columns is longer than the row of 48, so one reflection does not fill it and
// the direction has to turn again. Source values start at 1, which keeps a zeroed sample from
// passing for a loaded one.
TEST(V4MsDenoiserPixels, LoadMirrorsAShortRowBlockAfterBlock) {
  std::vector<uint8_t> src(48);
  for (int c = 0; c < 48; ++c) src[c] = uint8_t(c + 1);
  std::vector<int16_t> dst(128 * 3, -1);
  LoadPlaneTimes16(dst.data(), src.data(), 1, 48, 48, 128, 3, 128);
  std::vector<int> want;
  for (int c = 0; c < 48; ++c) want.push_back(c);        // the row
  for (int c = 47; c >= 0; --c) want.push_back(c);       // 48 .. 95: 47 down to 0
  for (int c = 0; c < 32; ++c) want.push_back(c);        // 96 .. 127: 0 to 31 again
  for (int r = 0; r < 3; ++r)                            // the one row thrice
    for (int c = 0; c < 128; ++c) ASSERT_EQ(dst[size_t(r) * 128 + c], 16 * (want[c] + 1)) << r << "," << c;
}

// Arguments are the number of lists and the length of each. Each list has its own start, the last
// element of the last one is writable, and Free2dFloat takes the same list count and accepts null.
TEST(V4MsDenoiserPixels, ThresholdListsStartAtZero) {
  float** lists = Allocate2dFloat(2, 21);
  ASSERT_NE(lists, nullptr);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 21; ++c) EXPECT_EQ(lists[r][c], 0.0f) << r << "," << c;
  EXPECT_NE(lists[0], lists[1]);
  lists[1][20] = 3.0f;
  Free2dFloat(lists, 2);
  Free2dFloat(nullptr, 2);
}

// In both splits each range starts where the one before it ends, and the counts add up to the
// rows. Workers beyond the number of rows get a count of 0, as do all of them for 0 rows.
TEST(V4MsDenoiserPixels, WorkerRowRanges) {
  const struct {
    int rows, n;
    std::vector<std::pair<int, int>> shrink, rounded;  // start, count per worker
  } cases[] = {{10, 4, {{0, 3}, {3, 3}, {6, 2}, {8, 2}}, {{0, 2}, {2, 3}, {5, 3}, {8, 2}}},
               {2, 5, {{0, 1}, {1, 1}, {2, 0}, {2, 0}, {2, 0}}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}}},
               {7, 1, {{0, 7}}, {{0, 7}}},
               {0, 3, {{0, 0}, {0, 0}, {0, 0}}, {{0, 0}, {0, 0}, {0, 0}}}};
  for (const auto& c : cases)
    for (int t = 0; t < c.n; ++t) {
      int start = -1, count = -1;
      // The remainder goes to the first workers: 10 rows over 4 give 3, 3, 2, 2.
      SplitShrinkRows(c.rows, c.n, t, start, count);
      EXPECT_EQ(std::make_pair(start, count), c.shrink[t]) << c.rows << " rows, worker " << t << " of " << c.n;
      // Here the starts fit rows * t / n rounded to nearest, with halves to even: 10 rows over 4
      // give 0, 2.5, 5, 7.5, so 0, 2, 5, 8. An empty range can therefore fall between filled ones,
      // as with 2 rows over 5 workers.
      SplitRoundedRows(c.rows, c.n, t, start, count);
      EXPECT_EQ(std::make_pair(start, count), c.rounded[t]) << c.rows << " rows, worker " << t << " of " << c.n;
    }
}

}  // namespace
}  // namespace photo
