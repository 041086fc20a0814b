// Stretch and rotation against references computed here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "CodecFixtures.h"
#include "RegionThread.h"
#include "pixels/RowBands.h"

using namespace codectest;

namespace {

// plugin comes first because transform is initialised from it and is valid only while the library
// stays loaded.
class CodecTransform : public ::testing::Test {
 protected:
  LoadedCodec plugin;
  IImageTransform* transform = plugin.transform;
};

// Where the stored pixel (x, y) of a w × h image shows for each EXIF
// orientation.
void Displayed(int orientation, int x, int y, int w, int h, int* u, int* v) {
  // Orientations 5 to 8 swap the sides, so u runs to h and v to w. For a 7 x 5 image under
  // orientation 6, stored pixel (0, 0) shows at (4, 0), the top right corner.
  switch (orientation) {
    case 2: *u = w - 1 - x; *v = y; break;
    case 3: *u = w - 1 - x; *v = h - 1 - y; break;
    case 4: *u = x; *v = h - 1 - y; break;
    case 5: *u = y; *v = x; break;
    case 6: *u = h - 1 - y; *v = x; break;
    case 7: *u = h - 1 - y; *v = w - 1 - x; break;
    case 8: *u = y; *v = w - 1 - x; break;
    default: *u = x; *v = y; break;
  }
}

// The sides are odd and unequal, so a mix-up of width and height or an off-by-one in a mirror
// changes the result.
TEST_F(CodecTransform, EveryOrientationInEveryLayout) {
  const int w = 7, h = 5;
  for (int bpp : {1, 3, 4, 6, 8}) {
    std::vector<uint8_t> src(size_t(w) * h * bpp);
    // The factor is odd, so values repeat only after 256 bytes and neighbouring pixels and
    // channels differ.
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 31 + 7);
    tagImageData in = Record(src, w, h, bpp);
    for (int o = 2; o <= 8; ++o) {
      const int W = o >= 5 ? h : w, H = o >= 5 ? w : h;
      std::vector<uint8_t> dst(size_t(W) * H * bpp), expected(dst.size());
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          int u, v;
          Displayed(o, x, y, w, h, &u, &v);
          // Moves each source pixel forward to its place, building the expected image without
          // going through the plug-in.
          std::memcpy(&expected[(size_t(v) * W + u) * bpp], &src[(size_t(y) * w + x) * bpp], bpp);
        }
      tagImageData out = Record(dst, W, H, bpp);
      ASSERT_EQ(transform->Rotate(&in, &out, Vx_IMAGE_ORIENTATION(o)), 0) << o;
      EXPECT_EQ(dst, expected) << "orientation " << o << " bpp " << bpp;
    }
  }
  std::vector<uint8_t> src(35 * 3), dst(35 * 3);
  // A quarter turn of 7 x 5 needs a 5 x 7 target, so this one, with unswapped sides, must be
  // refused.
  tagImageData in = Record(src, 7, 5, 3), wrong = Record(dst, 7, 5, 3);
  EXPECT_EQ(transform->Rotate(&in, &wrong, Vx_ORIENTATION_ROTATE_90), E_INVALIDARG);
  // Orientation 1 is refused even though the sizes agree, which is why the loop above starts at 2.
  EXPECT_EQ(transform->Rotate(&in, &wrong, Vx_IMAGE_ORIENTATION(1)), E_INVALIDARG);
  EXPECT_EQ(transform->Rotate(nullptr, &wrong, Vx_ORIENTATION_ROTATE_180), E_POINTER);
}

// Checks the angle version of Rotate against the orientation version, which the previous test
// compares with a computed reference.
TEST_F(CodecTransform, AngleTurnsAgreeWithOrientations) {
  const int w = 9, h = 6;
  for (int bpp : {1, 4, 8}) {
    std::vector<uint8_t> src(size_t(w) * h * bpp);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 13 + 1);
    tagImageData in = Record(src, w, h, bpp);
    // A positive quarter turn is counter-clockwise: orientation 8's turn.
    const struct { double angle; int orientation; } cases[] = {{90, 8}, {-90, 6}, {180, 3}, {270, 6}};
    for (const auto& c : cases) {
      const bool quarter = c.orientation >= 5;
      const int W = quarter ? h : w, H = quarter ? w : h;
      std::vector<uint8_t> byAngle(size_t(W) * H * bpp), byOrientation(byAngle.size());
      tagImageData a = Record(byAngle, W, H, bpp), b = Record(byOrientation, W, H, bpp);
      // The argument's type picks the overload: a double turns by angle, while the enum cast on
      // the next line selects the orientation version.
      ASSERT_EQ(transform->Rotate(&in, &a, c.angle), 0);
      ASSERT_EQ(transform->Rotate(&in, &b, Vx_IMAGE_ORIENTATION(c.orientation)), 0);
      EXPECT_EQ(byAngle, byOrientation) << c.angle << " bpp " << bpp;
    }
  }
}

// Covers the two uses of ppTable: one pointer per colour plane when bPlanar is set, and one
// pointer per row otherwise.
TEST_F(CodecTransform, AngleThroughPlaneAndRowTables) {
  const int w = 8, h = 6;
  // Four planes of 16-bit samples (8 bytes per pixel, planar).
  std::vector<std::vector<uint16_t>> planes(4, std::vector<uint16_t>(size_t(w) * h));
  std::vector<std::vector<uint16_t>> outPlanes(4, std::vector<uint16_t>(size_t(w) * h, 1));
  uint8_t* in[4];
  uint8_t* out[4];
  for (int c = 0; c < 4; ++c) {
    // The largest value is 47 * 1000 + 3 = 47003, which fits in 16 bits, so each sample identifies
    // its position and plane.
    for (size_t i = 0; i < planes[c].size(); ++i) planes[c][i] = uint16_t(i * 1000 + c);
    in[c] = reinterpret_cast<uint8_t*>(planes[c].data());
    out[c] = reinterpret_cast<uint8_t*>(outPlanes[c].data());
  }
  tagImageData src, dst;
  for (tagImageData* r : {&src, &dst}) {
    r->stBaseInfo.nWidth = w;
    r->stBaseInfo.nHeight = h;
    // Still the size of a whole pixel over all four planes, while the stride below counts two
    // bytes per pixel for one plane.
    r->stBaseInfo.nBytesPerPixel = 8;
    r->stBaseInfo.nStride = w * 2;  // one plane's row
    r->bPlanar = true;
  }
  src.ppTable = in;
  dst.ppTable = out;
  ASSERT_EQ(transform->Rotate(&src, &dst, 180.0), 0);
  for (int c = 0; c < 4; ++c)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        EXPECT_EQ(outPlanes[c][size_t(h - 1 - y) * w + (w - 1 - x)], planes[c][size_t(y) * w + x]);
  // Rows reached only through a row table.
  std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(size_t(w) * 4));
  // Preset to 9 so that bytes the rotation fails to write stand out against the source.
  std::vector<std::vector<uint8_t>> outRows(h, std::vector<uint8_t>(size_t(w) * 4, 9));
  std::vector<uint8_t*> rowPtrs, outPtrs;
  for (int y = 0; y < h; ++y) {
    // Rows start 40 apart but hold 32 bytes, and the largest value is 5 * 40 + 31 = 231, so no
    // value occurs twice.
    for (int x = 0; x < w * 4; ++x) rows[y][x] = uint8_t(y * 40 + x);
    rowPtrs.push_back(rows[y].data());
    outPtrs.push_back(outRows[y].data());
  }
  tagImageData rs, rd;
  for (tagImageData* r : {&rs, &rd}) {
    r->stBaseInfo.nWidth = w;
    r->stBaseInfo.nHeight = h;
    r->stBaseInfo.nBytesPerPixel = 4;
    r->stBaseInfo.nStride = w * 4;
  }
  rs.ppTable = rowPtrs.data();
  rd.ppTable = outPtrs.data();
  // A zero angle must reproduce the picture exactly, with both sides reached through their row
  // pointers.
  ASSERT_EQ(transform->Rotate(&rs, &rd, 0.0), 0);
  EXPECT_EQ(outRows, rows);
  // A rotation by 45 degrees leaves the corners empty.
  ASSERT_EQ(transform->Rotate(&rs, &rd, 45.0), 0);
  EXPECT_EQ(outRows[0][0], 0);
}

TEST_F(CodecTransform, StretchNearestAndAreaMatchReferences) {
  const int w = 40, h = 30;
  std::vector<uint8_t> src(size_t(w) * h * 3);
  // A row is 40 * 3 = 120 bytes, so i / 120 is the row number and varies the pattern from row to
  // row.
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t((i * 7) ^ (i / 120));
  tagImageData in = Record(src, w, h, 3);
  // Nearest neighbour from a rectangle: source x = left + floor(x × rw / W).
  tagStretchParam p;
  p.nQuality = 0;
  // Right and bottom are inclusive: columns 10 to 29 are 20 columns.
  p.nLeft = 10; p.nTop = 5; p.nRight = 29; p.nBottom = 24;  // 20 × 20
  std::vector<uint8_t> dst(size_t(50) * 30 * 3);
  tagImageData out = Record(dst, 50, 30, 3);
  ASSERT_EQ(transform->Stretch(&in, &out, &p), 0);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 50; ++x) {
      // Integer division does the floor. The last target column, 49, reads 10 + 980 / 50 = 29, the
      // rectangle's last column.
      const int sx = 10 + x * 20 / 50, sy = 5 + y * 20 / 30;
      ASSERT_EQ(0, std::memcmp(&dst[(size_t(y) * 50 + x) * 3], &src[(size_t(sy) * w + sx) * 3], 3))
          << x << "," << y;
    }
  // Area average by two in both directions.
  p = tagStretchParam();
  p.nQuality = 14;
  p.nRight = w - 1;
  p.nBottom = h - 1;
  std::vector<uint8_t> half(size_t(20) * 15 * 3);
  tagImageData halfOut = Record(half, 20, 15, 3);
  ASSERT_EQ(transform->Stretch(&in, &halfOut, &p), 0);
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 20; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        // k runs over the 2 x 2 source block, k / 2 choosing the row and k % 2 the column. The
        // tolerance of one level below leaves the rounding of the mean open.
        for (int k = 0; k < 4; ++k) sum += src[((2 * y + k / 2) * w + 2 * x + k % 2) * 3 + c];
        EXPECT_NEAR(half[(y * 20 + x) * 3 + c], sum / 4.0, 1.0);
      }
  // For these qualities only success is checked, not the pixels.
  for (int quality : {1, 8, 15}) {
    p.nQuality = quality;
    EXPECT_EQ(transform->Stretch(&in, &halfOut, &p), 0) << quality;
  }
  // Rectangles outside the source and mismatched layouts are refused.
  p.nRight = w;
  EXPECT_EQ(transform->Stretch(&in, &halfOut, &p), E_INVALIDARG);
  p.nRight = w - 1;
  // 15 x 15 pixels of 4 bytes take the same 900 bytes as 20 x 15 of 3, so the buffer fits and the
  // pixel size is what differs from the source.
  tagImageData fourBytes = Record(half, 15, 15, 4);
  EXPECT_EQ(transform->Stretch(&in, &fourBytes, &p), E_INVALIDARG);
  EXPECT_EQ(transform->Stretch(&in, &halfOut, nullptr), E_POINTER);
}

// A stretch large enough to share over OpenCV's pool runs from the region
// thread: callers on several threads at once each get their own pixels.
TEST_F(CodecTransform, LargeStretchesFromSeveralThreadsMatchTheReference) {
  const int w = 800, h = 600;  // 1.9 MB in, 0.5 MB out
  std::vector<std::thread> callers;
  // A thread whose stretch fails returns early and leaves its -1, so the final comparison with
  // zeros reports failed calls as well as wrong pixels.
  std::vector<int> wrong(4, -1);
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      std::vector<uint8_t> src(size_t(w) * h * 4);
      // The factor depends on the thread, so pixels delivered to the wrong caller do not match its
      // reference.
      for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * (t + 3) + (i >> 12));
      tagImageData in = Record(src, w, h, 4);
      tagStretchParam p;
      p.nQuality = 14;
      p.nRight = w - 1;
      p.nBottom = h - 1;
      std::vector<uint8_t> half(size_t(w / 2) * (h / 2) * 4);
      tagImageData out = Record(half, w / 2, h / 2, 4);
      if (transform->Stretch(&in, &out, &p) != 0) return;
      int bad = 0;
      for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x)
          for (int c = 0; c < 4; ++c) {
            int sum = 0;
            for (int k = 0; k < 4; ++k) sum += src[(size_t(2 * y + k / 2) * w + 2 * x + k % 2) * 4 + c];
            if (std::abs(half[(size_t(y) * (w / 2) + x) * 4 + c] - sum / 4.0) > 1.0) ++bad;
          }
      // Each thread writes only its own element, so no lock is needed, and the results are read
      // after all threads are joined.
      wrong[size_t(t)] = bad;
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// The ids are plain variables read straight after each call, so the test relies on
// RunOnRegionThread returning only once the job has finished.
TEST(RegionThread, RunsOnOneLongLivedThreadAndPassesFailuresBack) {
  std::thread::id first, second;
  vxcodec::RunOnRegionThread([&] { first = std::this_thread::get_id(); });
  // Submits from a short-lived thread to show that the same worker serves different callers; the
  // join makes second ready to read.
  std::thread([&] { vxcodec::RunOnRegionThread([&] { second = std::this_thread::get_id(); }); }).join();
  EXPECT_NE(first, std::this_thread::get_id());
  EXPECT_EQ(first, second);
  // The exception is thrown on the region thread but has to surface, with its type kept, in the
  // thread that asked.
  EXPECT_THROW(vxcodec::RunOnRegionThread([] { throw std::runtime_error("refused"); }), std::runtime_error);
  // A job that asks for another runs it, rather than wait for itself.
  std::thread::id nested;
  vxcodec::RunOnRegionThread([&] { vxcodec::RunOnRegionThread([&] { nested = std::this_thread::get_id(); }); });
  EXPECT_EQ(nested, first);
  // Inside parallel work the caller runs it: its OpenCV calls run inline.
  std::thread::id inside;
  // Within RunAsOneBand the job is expected to stay on the calling thread, unlike the plain calls
  // above, so the id must be the test's own.
  vxpx::RunAsOneBand([&] { vxcodec::RunOnRegionThread([&] { inside = std::this_thread::get_id(); }); });
  EXPECT_EQ(inside, std::this_thread::get_id());
}

}  // namespace
