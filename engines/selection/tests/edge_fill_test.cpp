// The selection engine's edge and raster tools: the Canny detector and its
// best-channel derivatives, edge thinning, gradients and FFT sizes, the
// packed binary map, the summed-area table and the scanline flood fill.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "engutil/image/QvImage.h"
#include "selection/edges/EdgeTools.h"
#include "selection/image/FloodFillTool.h"

// Aligned allocations fail from the n-th one on while g_failFrom > 0 (the
// tools' scratch and queues come from posix_memalign); 0 disarms.
static long g_failFrom = 0;
// Advances only while g_failFrom is above 0, since the test of g_failFrom comes first; a test has
// to zero it before arming.
static long g_allocations = 0;
// Defined in the test program, this takes the place of the C library's function for calls that
// resolve to it at run time, so failures can be injected without a hook in the tools.
extern "C" int posix_memalign(void** p, size_t alignment, size_t size) {
  using Fn = int (*)(void**, size_t, size_t);
  // RTLD_NEXT finds the definition after this one, the C library's. Calling posix_memalign by name
  // here would recurse without end.
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "posix_memalign"));
  // The error is the return value, as callers of posix_memalign expect, and *p is left alone.
  if (g_failFrom > 0 && ++g_allocations >= g_failFrom) return ENOMEM;
  return real(p, alignment, size);
}

namespace {

using namespace kelto;
using engutil::QvImagePtr;

// An 8-bit image of `channels` with pixel bytes from f(x, y, c).
template <class F>
QvImagePtr MakeImage(int w, int h, int channels, F f) {
  // Pixels are addressed through rowStride because rows may be padded. The result of f is cut to 8
  // bits, so a pattern above 255 would wrap.
  QvImagePtr image(engutil::qvCreateImage(QvSize{w, h}, 8, channels));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        image->imageData[y * image->rowStride + x * channels + c] = static_cast<unsigned char>(f(x, y, c));
  return image;
}

// For one-channel images only: x is not multiplied by a channel count.
unsigned char At(const QvImage* image, int x, int y) { return image->imageData[y * image->rowStride + x]; }

// ---- Canny detector ----

TEST(CannyEdgeDetector, AllocationRefusalsAndMissingDestination) {
  // A refused call must leave the detector as it was, and a granted one reuses its buffers. The
  // checks run on one detector in sequence, so each step depends on the size prepared by the one
  // before.
  CannyEdgeDetector detector;
  ASSERT_TRUE(detector.AllocateMemory(6, 4, false));
  short* dx = detector.m_pDx;
  // Zero and negative sides are refused, and so is 70000 x 70000, whose 4.9 billion pixels exceed
  // a 32-bit int.
  for (auto size : {std::pair<int, int>{0, 10}, {10, 0}, {-1, 4}, {70000, 70000}}) {
    EXPECT_FALSE(detector.AllocateMemory(size.first, size.second, true));
    EXPECT_EQ(detector.m_nWidth, 6);
    EXPECT_EQ(detector.m_nHeight, 4);
    EXPECT_EQ(detector.m_nCapacity, 24);
    EXPECT_EQ(detector.m_pDx, dx);
    // The refused calls asked for an edge image, the granted one did not, so none may have
    // appeared.
    EXPECT_EQ(detector.m_pEdgeImage, nullptr);
  }
  QvImagePtr grey = MakeImage(6, 4, 1, [](int x, int, int) { return x * 40; });
  // Without a destination the answer is false, but the derivatives of the
  // source are formed first.
  for (int form = 0; form < 2; ++form) {
    // The fill values differ from the expected results (-320 and -160 for dx, 0 for dy), so a pass
    // proves that both buffers were really written in each form of the call.
    std::fill(detector.m_pDx, detector.m_pDx + 24, short(0));
    std::fill(detector.m_pDy, detector.m_pDy + 24, short(1));
    if (form == 0)
      EXPECT_FALSE(detector.DetectEdge(grey.get(), nullptr));
    else
      EXPECT_FALSE(detector.DetectEdge(grey->imageData, grey->rowStride, nullptr));
    // Columns 0, 40, ... 200: left minus right, 4 x 80 inside, 4 x 40 at the
    // replicated borders; no vertical change.
    EXPECT_EQ(detector.m_pDx[6 + 2], -320) << form;
    EXPECT_EQ(detector.m_pDx[6 + 0], -160) << form;
    EXPECT_EQ(detector.m_pDy[6 + 2], 0) << form;
  }

  // Buffers only grow; the edge image follows every call.
  ASSERT_TRUE(detector.AllocateMemory(3, 2, true));
  // 3 x 2 needs 6 entries, but the capacity stays at 24 and the pointer is the same; only the
  // stride follows the new width.
  EXPECT_EQ(detector.m_nCapacity, 24);
  EXPECT_EQ(detector.m_pDx, dx);
  EXPECT_EQ(detector.m_nDerivativeStride, 3);
  ASSERT_NE(detector.m_pEdgeImage, nullptr);
  EXPECT_EQ(detector.m_pEdgeImage->width, 3);
  // Now a missing destination is accepted, since the detector has its own edge image. The 6 x 4
  // source is larger than the prepared 3 x 2, which is allowed.
  EXPECT_TRUE(detector.DetectEdge(grey.get(), nullptr));
  // A destination smaller than the prepared size is refused, not overrun.
  QvImagePtr small(engutil::qvCreateImage(QvSize{2, 2}, 8, 1));
  EXPECT_FALSE(detector.DetectEdge(nullptr, small.get()));
  // Sources smaller than the prepared size are refused, not overread.
  ASSERT_TRUE(detector.AllocateMemory(6, 4, true));
  // One column short; the colour image below is one row short, so each dimension is tested by
  // itself.
  QvImagePtr narrow = MakeImage(5, 4, 1, [](int x, int, int) { return x * 40; });
  QvImagePtr colour = MakeImage(6, 3, 3, [](int x, int, int) { return x * 40; });
  EXPECT_FALSE(detector.DetectEdge(narrow.get(), nullptr));
  EXPECT_FALSE(detector.ComputeBestSobelDerivative(colour.get()));
  // One narrow plane among the three is enough for a refusal, while the same valid plane passed
  // three times is fine.
  EXPECT_FALSE(detector.ComputeBestSobelDerivative(grey.get(), narrow.get(), grey.get()));
  EXPECT_TRUE(detector.ComputeBestSobelDerivative(grey.get(), grey.get(), grey.get()));
  detector.FreeMemory();
  EXPECT_EQ(detector.m_nCapacity, 0);
  EXPECT_EQ(detector.m_pDx, nullptr);
  EXPECT_EQ(detector.m_pEdgeImage, nullptr);
  // After FreeMemory no size is prepared, so detection is refused until AllocateMemory is called
  // again.
  EXPECT_FALSE(detector.DetectEdge(nullptr, grey.get()));
}

// A flat image must give no edge at all, and a vertical step exactly one edge pixel in each row,
// in the same column throughout.
TEST(CannyEdgeDetector, UniformImageAndVerticalStep) {
  const int w = 9, h = 6;
  CannyEdgeDetector detector;
  // Far below the step's response of 4 x 100 = 400, so the edge passes the low threshold.
  detector.m_fLowThreshold = 50;
  // The edge image is requested here because both detections below pass no destination and read
  // m_pEdgeImage.
  ASSERT_TRUE(detector.AllocateMemory(w, h, true));

  QvImagePtr flat = MakeImage(w, h, 1, [](int, int, int) { return 77; });
  ASSERT_TRUE(detector.DetectEdge(flat.get(), nullptr));
  for (int i = 0; i < w * h; ++i) {
    EXPECT_EQ(detector.m_pDx[i], 0);
    EXPECT_EQ(detector.m_pDy[i], 0);
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) EXPECT_EQ(At(detector.m_pEdgeImage, x, y), 0);

  QvImagePtr step = MakeImage(w, h, 1, [](int x, int, int) { return x < 4 ? 20 : 120; });
  ASSERT_TRUE(detector.DetectEdge(step.get(), nullptr));
  // dX is the negated vertical Sobel: weights 1 0 -1 / 2 0 -2 / 1 0 -1 laid
  // over the neighbourhood (left minus right), replicated borders.
  auto I = [&](int x, int y) {
    // Clamping the coordinates repeats the border pixels, which is how the expected value matches
    // the detector at the image's rim.
    return int(At(step.get(), std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)));
  };
  // The first edge pixel found fixes the column, and later rows are held to it.
  int edgeColumn = -1;
  for (int y = 0; y < h; ++y) {
    int edges = 0;
    for (int x = 0; x < w; ++x) {
      int expected = 0;
      for (int k = -1; k <= 1; ++k) expected += (k == 0 ? 2 : 1) * (I(x - 1, y + k) - I(x + 1, y + k));
      EXPECT_EQ(detector.m_pDx[y * w + x], expected) << x << "," << y;
      EXPECT_EQ(detector.m_pDy[y * w + x], 0);
      if (At(detector.m_pEdgeImage, x, y) == 255) {
        ++edges;
        if (edgeColumn < 0) edgeColumn = x;
        EXPECT_EQ(x, edgeColumn);
      } else {
        EXPECT_EQ(At(detector.m_pEdgeImage, x, y), 0);
      }
    }
    EXPECT_EQ(edges, 1) << "row " << y;
  }
  // Columns 3 and 4 both see 20 on the left and 120 on the right, so both respond with -400. The
  // tie may go either way, but the line must not be two pixels thick or change sides.
  EXPECT_TRUE(edgeColumn == 3 || edgeColumn == 4) << edgeColumn;
}

// Channel 0: step up in x; 1: step down in x (same magnitude); 2: step in y
// at rows 3 | 4. At (3, 3) all three tie, at (3, 0) the first two.
int StepChannel(int x, int y, int c) {
  // Channels 0 and 1 give dx of -400 and 400 at the step: equal in magnitude but opposite in sign,
  // so the result shows which channel was taken.
  if (c == 0) return x < 4 ? 10 : 110;
  if (c == 1) return x < 4 ? 200 : 100;
  if (c == 2) return y < 4 ? 30 : 130;
  return (x * 37 + y * 11) & 255;  // alpha noise, never read
}

// For each pixel the derivatives come from the channel with the largest magnitude. The expected
// values are built from single-channel runs, so this test relies on ComputeSobelDerivative and
// checks only the choice between channels.
TEST(CannyEdgeDetector, BestChannelTakesTheLaterChannelOnTies) {
  const int w = 8, h = 8;
  // Expected: the single-plane derivatives of the winning channel.
  std::vector<std::vector<short>> dx(3), dy(3);
  std::vector<QvImagePtr> planes;
  CannyEdgeDetector single;
  ASSERT_TRUE(single.AllocateMemory(w, h, false));
  for (int c = 0; c < 3; ++c) {
    // The planes are kept after this loop because the three-plane calls below use them too.
    planes.push_back(MakeImage(w, h, 1, [c](int x, int y, int) { return StepChannel(x, y, c); }));
    ASSERT_TRUE(single.ComputeSobelDerivative(planes[c]->imageData, planes[c]->rowStride));
    // Copied out at once: the next channel's run writes into the same buffers.
    dx[c].assign(single.m_pDx, single.m_pDx + w * h);
    dy[c].assign(single.m_pDy, single.m_pDy + w * h);
  }
  // Index of the winning channel at pixel i, visiting channels in the given order. Squared
  // magnitudes are compared, and they fit an int easily: 400 squared is 160000.
  auto winner = [&](const std::vector<int>& order, int i) {
    int best = order[0];
    int m = dx[best][i] * dx[best][i] + dy[best][i] * dy[best][i];
    for (size_t k = 1; k < order.size(); ++k) {
      const int c = order[k];
      const int mc = dx[c][i] * dx[c][i] + dy[c][i] * dy[c][i];
      // With >= a later channel of equal magnitude replaces an earlier one; with > the first would
      // win.
      if (mc >= m) m = mc, best = c;
    }
    return best;
  };
  auto check = [&](const CannyEdgeDetector& d, const std::vector<int>& order, int tieAll, int tieTwo) {
    // Checks the reference itself first: the two pixels must really be ties that end in the stated
    // channel, or the comparison below would not exercise the rule.
    EXPECT_EQ(winner(order, 3 * w + 3), tieAll);
    EXPECT_EQ(winner(order, 0 * w + 3), tieTwo);
    for (int i = 0; i < w * h; ++i) {
      const int c = winner(order, i);
      EXPECT_EQ(d.m_pDx[i], dx[c][i]) << i;
      EXPECT_EQ(d.m_pDy[i], dy[c][i]) << i;
    }
  };
  for (int channels : {3, 4}) {
    SCOPED_TRACE(channels);
    QvImagePtr colour = MakeImage(w, h, channels, StepChannel);
    CannyEdgeDetector d;
    ASSERT_TRUE(d.AllocateMemory(w, h, false));
    ASSERT_TRUE(d.ComputeBestSobelDerivative(colour.get()));
    // At (3, 3) the order 0, 1, 2 ends in channel 2. At (3, 0) channel 2 is flat, so channel 1
    // wins over 0.
    check(d, {0, 1, 2}, 2, 1);  // R over G over B
  }
  // Three planes: c first, then b, then a; a wins ties.
  CannyEdgeDetector d;
  ASSERT_TRUE(d.AllocateMemory(w, h, false));
  // The arguments are a, b, c but are visited from c to a, so this call matches the interleaved
  // order 0, 1, 2.
  ASSERT_TRUE(d.ComputeBestSobelDerivative(planes[2].get(), planes[1].get(), planes[0].get()));
  check(d, {0, 1, 2}, 2, 1);
  ASSERT_TRUE(d.ComputeBestSobelDerivative(planes[0].get(), planes[1].get(), planes[2].get()));
  // With the planes swapped, channel 0 is visited last and wins both ties.
  check(d, {2, 1, 0}, 0, 0);
  QvImagePtr grey = MakeImage(w, h, 1, StepChannel);
  // The interleaved form needs colour: one channel is refused, and so is a missing plane in the
  // other form.
  EXPECT_FALSE(d.ComputeBestSobelDerivative(grey.get()));
  EXPECT_FALSE(d.ComputeBestSobelDerivative(nullptr, planes[1].get(), planes[2].get()));
}

// ---- thinning ----

TEST(EdgeThinning, WindowTable) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> in, out;
  };
  // The names p, q, r, s stand for a 2 x 2 window: p top left, q to its right, r below p, s
  // diagonal to p. When exactly three are set, the corner joining the other two goes, since those
  // still touch diagonally. A full block stays whole, and a lone pixel in the last row or column
  // stays while one at (1, 1) goes.
  const Case cases[] = {
      {"single pixel", {{1, 1}}, {}},
      {"2x2 block", {{1, 1}, {2, 1}, {1, 2}, {2, 2}}, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
      {"L loses its corner s", {{2, 1}, {1, 2}, {2, 2}}, {{2, 1}, {1, 2}}},
      {"L loses its corner p", {{1, 1}, {2, 1}, {1, 2}}, {{2, 1}, {1, 2}}},
      {"diagonal kept", {{0, 0}, {1, 1}, {2, 2}}, {{0, 0}, {1, 1}, {2, 2}}},
      {"last column alone", {{3, 1}}, {{3, 1}}},
      {"last row alone", {{1, 3}}, {{1, 3}}},
      {"last column cleared as q", {{2, 1}, {3, 1}, {3, 2}}, {{2, 1}, {3, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int stride = 6;  // padding columns must not be touched
    std::vector<unsigned char> map(stride * 4, 0), expected(stride * 4, 0);
    // Marks the padding of the first row with 9; the whole buffer is compared afterwards, so a
    // write into columns 4 or 5 of any row shows.
    map[4] = map[5] = expected[4] = expected[5] = 9;
    for (auto p : c.in) map[p.second * stride + p.first] = 255;
    for (auto p : c.out) expected[p.second * stride + p.first] = 255;
    RemoveRedundantEdgePixels(QvSize{4, 4}, map.data(), stride);
    EXPECT_EQ(map, expected);
  }
  // Both forms accept null and simply return.
  RemoveRedundantEdgePixels(QvSize{4, 4}, nullptr, 4);
  RemoveRedundantEdgePixels(nullptr);
  // The pixel holds 1, not 255: the lone pixel is removed all the same.
  QvImagePtr image = MakeImage(3, 3, 1, [](int x, int y, int) { return x == 1 && y == 1 ? 1 : 0; });
  RemoveRedundantEdgePixels(image.get());
  EXPECT_EQ(At(image.get(), 1, 1), 0);
}

// ---- gradients and FFT sizes ----

TEST(RasterHelpers, FFTSizes) {
  // Each side is w1 + w2 - 1 rounded up to a power of two, and at least 2. For 100 and 31 that is
  // 130, so 256 with log2 8; 65 and 64 give exactly 128, which is not rounded further; 1 and 1
  // give 1, raised to 2.
  struct Case {
    int w1, h1, w2, h2, log2W, log2H, fftW, fftH;
  };
  for (const Case& c : {Case{1, 1, 1, 1, 1, 1, 2, 2}, Case{100, 60, 31, 31, 8, 7, 256, 128},
                        Case{5, 3, 4, 2, 3, 2, 8, 4}, Case{65, 2, 64, 1, 7, 1, 128, 2}}) {
    int lw = 0, lh = 0, fw = 0, fh = 0;
    DetermineFFTSize(c.w1, c.h1, c.w2, c.h2, lw, lh, fw, fh);
    EXPECT_EQ(lw, c.log2W) << c.w1;
    EXPECT_EQ(lh, c.log2H) << c.w1;
    EXPECT_EQ(fw, c.fftW) << c.w1;
    EXPECT_EQ(fh, c.fftH) << c.w1;
  }
  const QvRect r = ComputeImageRectInFFTBuffer(5, 3, 8, 4);
  // The image is centred with the odd remainder dropped: (8 - 5) / 2 = 1 and (4 - 3) / 2 = 0.
  EXPECT_EQ(r.x, 1);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.width, 5);
  EXPECT_EQ(r.height, 3);
}

TEST(RasterHelpers, ForwardGradients) {
  const int w = 5, h = 4;
  QvImagePtr ramp = MakeImage(w, h, 1, [](int x, int y, int) { return 3 * x + 5 * y; });
  for (float scale : {1.0f, 2.0f}) {
    // Filled with -1, which no expected gradient equals, so an entry left unwritten is noticed,
    // including the zeros of the last column and row.
    std::vector<float> gx(w * h, -1), gy(w * h, -1);
    ComputeImageGradients(ramp.get(), gx.data(), gy.data(), scale);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Next pixel minus this one, times the scale. The last column has no next pixel and gets
        // 0, as the last row does in y.
        EXPECT_EQ(gx[y * w + x], x == w - 1 ? 0.0f : 3 * scale);
        EXPECT_EQ(gy[y * w + x], y == h - 1 ? 0.0f : 5 * scale);
      }
  }
  std::vector<float> g(w * h, -1);
  ComputeImageGradients(ramp.get(), g.data(), nullptr, 1);
  // Without one of the two outputs nothing is computed, not even the output that was given.
  EXPECT_EQ(g[0], -1);
}

// ---- packed binary map ----

TEST(EncodedBinaryMap, PartialBytesKeepTheirOtherBits) {
  EncodedBinaryMap map(20, 2);
  ASSERT_NE(map.m_pBits, nullptr);
  // 20 columns need 2.5 bytes, rounded up to 3, so row 1 starts at byte 3.
  EXPECT_EQ(map.m_nBytesPerRow, 3);
  // Preset bits in a byte that the 10-pixel row covers only in part: columns 8 and 9 take its top
  // two bits.
  map.m_pBits[1] = 0x7F;
  const int row[10] = {255, 0, 255, 255, 0, 0, 0, 255, 255, 0};
  QvImagePtr roi = MakeImage(10, 1, 1, [&](int x, int, int) { return row[x]; });
  map.EncodeROIImage(0, 0, roi.get());
  // The leftmost pixel is the highest bit: 1 0 1 1 0 0 0 1 is 0xB1.
  EXPECT_EQ(map.m_pBits[0], 0xB1);
  EXPECT_EQ(map.m_pBits[1], 0xBF);  // top bits 10, low six kept
  EXPECT_EQ(map.m_pBits[2], 0);
  // The caller owns the decoded image, so it goes straight into a QvImagePtr.
  QvImagePtr back(map.CreateDecodedROIImage(0, 0, 10, 1));
  ASSERT_TRUE(back);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(At(back.get(), x, 0), row[x]);

  // Columns 3 ... 5 of row 1, inside one byte; 128 clears like 0.
  map.m_pBits[3] = 0xFF;
  map.m_pBits[4] = 0xFF;
  QvImagePtr inner = MakeImage(3, 1, 1, [](int x, int, int) { return x == 1 ? 255 : 128; });
  map.EncodeROIImage(3, 1, inner.get());
  // Columns 3, 4, 5 become 0, 1, 0 and the rest stay set: 1110 1011 is 0xEB. Only the full value
  // 255 sets a bit.
  EXPECT_EQ(map.m_pBits[3], 0xEB);
  EXPECT_EQ(map.m_pBits[4], 0xFF);

  // Rectangles outside the map change nothing and decode to null.
  const std::vector<unsigned char> before(map.m_pBits, map.m_pBits + 6);
  // 18 + 3 = 21 passes the 20 columns by one. The rectangle is refused whole, not clipped; the
  // next two start below the last row and left of column 0.
  map.EncodeROIImage(18, 0, inner.get());
  map.EncodeROIImage(0, 2, inner.get());
  map.EncodeROIImage(-1, 0, inner.get());
  EXPECT_EQ(std::vector<unsigned char>(map.m_pBits, map.m_pBits + 6), before);
  EXPECT_EQ(map.CreateDecodedROIImage(15, 0, 6, 1), nullptr);
  EXPECT_EQ(map.CreateDecodedROIImage(0, 1, 1, 2), nullptr);
  // An empty rectangle decodes to null as well.
  EXPECT_EQ(map.CreateDecodedROIImage(0, 0, 0, 1), nullptr);
}

// Each round writes one random rectangle and reads back another. The map is never cleared, and the
// reference keeps one int per pixel, so damage to bits outside a written rectangle shows up in a
// later read.
TEST(EncodedBinaryMap, DecodeMatchesEncodeAtRandomOffsets) {
  // A fixed seed, so a failing round can be repeated.
  std::mt19937 rng(7);
  const int W = 37, H = 9;
  EncodedBinaryMap map(W, H);
  std::vector<int> reference(W * H, 0);
  for (int round = 0; round < 300; ++round) {
    const int w = 1 + int(rng() % W), h = 1 + int(rng() % H);
    // The offset is drawn from W - w + 1 positions, which keeps the rectangle inside the map:
    // out-of-range calls are covered by the test above.
    const int x = int(rng() % (W - w + 1)), y = int(rng() % (H - h + 1));
    QvImagePtr roi = MakeImage(w, h, 1, [&](int, int, int) { return rng() % 3 == 0 ? 0 : 255; });
    map.EncodeROIImage(x, y, roi.get());
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) reference[(y + j) * W + x + i] = At(roi.get(), i, j) == 255;
    const int dw = 1 + int(rng() % W), dh = 1 + int(rng() % H);
    const int dx = int(rng() % (W - dw + 1)), dy = int(rng() % (H - dh + 1));
    QvImagePtr out(map.CreateDecodedROIImage(dx, dy, dw, dh));
    ASSERT_TRUE(out);
    for (int j = 0; j < dh; ++j)
      for (int i = 0; i < dw; ++i)
        ASSERT_EQ(At(out.get(), i, j), reference[(dy + j) * W + dx + i] ? 255 : 0) << round;
  }
}

// ---- summed-area table ----

TEST(IntegralImage, TablesStridesAndRegions) {
  IntegralImage table;
  const unsigned char ones[4] = {1, 1, 1, 1};
  // A stride of -1 means rows without padding, here 2 bytes. The table is one row and one column
  // larger than the image, and its first row and column are 0.
  ASSERT_TRUE(table.Compute(ones, 2, 2, -1));
  const int expected[9] = {0, 0, 0, 0, 1, 2, 0, 2, 4};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(table.m_pTable[i], expected[i]) << i;
  // A stride below the width would make rows overlap and is refused.
  EXPECT_FALSE(table.Compute(ones, 2, 2, 1));
  EXPECT_FALSE(table.Compute(nullptr, 2, 2, 2));

  // The region of interest of an image, with its stride.
  QvImagePtr image = MakeImage(6, 5, 1, [](int x, int y, int) { return 10 * y + x; });
  // Only the region is summed: 3 x 2 pixels from (1, 2), read with the stride of the full image.
  // The table is therefore 4 entries wide.
  engutil::qvSetImageROI(image.get(), QvRect{1, 2, 3, 2});
  ASSERT_TRUE(table.Compute(image.get()));
  for (int j = 0; j <= 2; ++j)
    for (int i = 0; i <= 3; ++i) {
      int sum = 0;
      for (int y = 0; y < j; ++y)
        for (int x = 0; x < i; ++x) sum += 10 * (y + 2) + x + 1;
      // Entry (i, j) is the sum of the pixels left of i and above j, excluding column i and row j
      // themselves.
      EXPECT_EQ(table.m_pTable[j * 4 + i], sum) << i << "," << j;
    }

  ASSERT_TRUE(table.Allocate(3, 4));
  EXPECT_EQ(table.m_nCapacity, 12);
  // The size is judged by the number of entries, not by shape: 4 x 3 fits the 12 allocated as 3 x
  // 4, while 4 x 4 needs 16.
  EXPECT_TRUE(table.IsValidSize(4, 3));
  EXPECT_FALSE(table.IsValidSize(4, 4));
  EXPECT_FALSE(table.Allocate(70000, 70000));
  // Unlike the Canny detector, a refused allocation drops the table already held.
  EXPECT_EQ(table.m_nCapacity, 0);
  EXPECT_EQ(table.m_pTable, nullptr);
}

TEST(IntegralImage, RegionsWhoseTotalOverflowsAreRefused) {
  // 2147483647 / 255 is 8421504, whose sum of 2147483520 still fits an int; one more pixel of 255
  // passes the limit by 128.
  const int limit = INT32_MAX / 255;  // the largest all-255 region that fits
  std::vector<unsigned char> plane(size_t(limit) + 1, 255);
  IntegralImage table;
  ASSERT_TRUE(table.Compute(plane.data(), limit, 1, -1));
  // The last entry of the second and last row holds the total of the region.
  EXPECT_EQ(table.m_pTable[2 * (limit + 1) - 1], 255 * limit);
  EXPECT_FALSE(table.Compute(plane.data(), limit + 1, 1, -1));
}

// ---- flood fill ----

TEST(VxQueue, GrowthDoublesOrCompacts) {
  // A full queue compacts in place when at least half of its entries have been taken, and doubles
  // otherwise. With 32 entries, 15 taken gives 64 and 16 taken keeps 32.
  struct Case {
    int pops;  // taken after 32 pushes, before the 33rd
    int capacity;
  };
  for (const Case& c : {Case{0, 64}, Case{15, 64}, Case{16, 32}, Case{31, 32}}) {
    VxQueue<ShortPoint> q;
    ASSERT_TRUE(q.Push(ShortPoint{0, 0}));
    EXPECT_EQ(q.m_nCapacity, 16);
    for (int i = 1; i < 32; ++i) ASSERT_TRUE(q.Push(ShortPoint{uint16_t(i), 0}));
    EXPECT_EQ(q.m_nCapacity, 32);
    for (int i = 0; i < c.pops; ++i) EXPECT_EQ(q.Pop().x, i);
    ASSERT_TRUE(q.Push(ShortPoint{32, 0}));
    EXPECT_EQ(q.m_nCapacity, c.capacity) << c.pops;
    // Both ways move the remaining entries to the front, so the head returns to 0 and the order is
    // kept.
    EXPECT_EQ(q.m_nHead, 0);
    for (int i = c.pops; i <= 32; ++i) EXPECT_EQ(q.Pop().x, i);
    EXPECT_TRUE(q.Empty());
    EXPECT_EQ(q.m_nHead, 33 - c.pops);  // taking from an empty queue moves nothing
    // Taking from an empty queue must not advance the head past the tail, or later entries would
    // be skipped.
    q.Pop();
    EXPECT_EQ(q.m_nHead, 33 - c.pops);
  }
  VxQueue<ShortPoint> none;
  // A queue that never allocated returns a zero point instead of reading its storage.
  EXPECT_EQ(none.Pop().x, 0);
}

// Reference: breadth-first fill over the 4 or 8 neighbours.
ConnectedComponent ReferenceFill(std::vector<unsigned char>& p, int w, int h, int sx, int sy, unsigned char v,
                                 bool eight) {
  ConnectedComponent out{0, v, sx, sy, 0, 0};
  const unsigned char old = p[sy * w + sx];
  // The seed already holds the new value: nothing changes, the area is 0 and the box is empty at
  // the seed. Going on would never end, as filled pixels would still match the old value.
  if (old == v) return out;
  int minX = sx, maxX = sx, minY = sy, maxY = sy;
  std::deque<std::pair<int, int>> todo{{sx, sy}};
  // Pixels are painted when queued, not when taken, so none enters the queue twice and the area
  // counts each once.
  p[sy * w + sx] = v;
  while (!todo.empty()) {
    auto [x, y] = todo.front();
    todo.pop_front();
    ++out.area;
    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        // Skips the pixel itself, and the diagonal steps unless eight neighbours are wanted.
        if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0)) continue;
        const int nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= w || ny >= h || p[ny * w + nx] != old) continue;
        p[ny * w + nx] = v;
        todo.push_back({nx, ny});
      }
  }
  // The bounds are inclusive, hence the + 1 in the width and height.
  out = ConnectedComponent{out.area, v, minX, minY, maxX - minX + 1, maxY - minY + 1};
  return out;
}

// Compares field by field so that a failure names the field that differs.
void ExpectComponent(const ConnectedComponent& a, const ConnectedComponent& b) {
  EXPECT_EQ(a.area, b.area);
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
}

TEST(FloodFillTool, RefusedInputsChangeNothing) {
  std::vector<unsigned char> plane(4 * 3, 0);
  // A fill cannot produce an area of -5, so any write to the result by a refused call is seen.
  const ConnectedComponent sentinel{-5, -5, -5, -5, -5, -5};
  FloodFillTool tool;
  ConnectedComponent out = sentinel;
  EXPECT_FALSE(tool.FloodFill_4Connect(plane.data(), 4, QvPoint{0, 0}, 1, out));  // not initialised
  EXPECT_FALSE(tool.Initialize(0, 3));
  EXPECT_FALSE(tool.m_bInitialized);
  ASSERT_TRUE(tool.Initialize(4, 3));
  struct Case {
    unsigned char* plane;
    int stride;
    QvPoint seed;
  };
  // A missing plane, a stride one short of the width, and seeds one step outside each of the four
  // sides.
  for (const Case& c : {Case{nullptr, 4, {0, 0}}, Case{plane.data(), 3, {0, 0}}, Case{plane.data(), 4, {-1, 0}},
                        Case{plane.data(), 4, {4, 0}}, Case{plane.data(), 4, {0, 3}},
                        Case{plane.data(), 4, {0, -1}}}) {
    EXPECT_FALSE(tool.FloodFill_8Connect(c.plane, c.stride, c.seed, 1, out));
    ExpectComponent(out, sentinel);
  }
  EXPECT_EQ(plane, std::vector<unsigned char>(12, 0));

  // 16-bit seeds: 65536 columns fill, 65537 are refused, as is a seed there.
  std::vector<unsigned char> wide(65537, 0);
  ASSERT_TRUE(tool.Initialize(65537, 1));
  // The queues hold 16-bit coordinates, in which column 65536 would turn into 0. The next call has
  // a valid seed but is refused for the width alone.
  EXPECT_FALSE(tool.FloodFill_4Connect(wide.data(), 65537, QvPoint{65536, 0}, 1, out));
  EXPECT_FALSE(tool.FloodFill_4Connect(wide.data(), 65537, QvPoint{0, 0}, 1, out));
  ExpectComponent(out, sentinel);
  ASSERT_TRUE(tool.Initialize(65536, 1));
  // The stride is one more than the width, so the last byte is padding: the fill has to stop at
  // column 65535 and leave that byte at 0.
  EXPECT_TRUE(tool.FloodFill_4Connect(wide.data(), 65537, QvPoint{65535, 0}, 1, out));
  ExpectComponent(out, ConnectedComponent{65536, 1, 0, 0, 65536, 1});
  EXPECT_EQ(wide[65536], 0);
  tool.UnInitialize();
  EXPECT_FALSE(tool.m_bInitialized);
  EXPECT_EQ(tool.m_nWidth, 0);
}

TEST(FloodFillTool, SmallCases) {
  // 5 x 5: a diagonal of 1s from (0, 0), an isolated 2 at (4, 0).
  auto make = [] {
    std::vector<unsigned char> p(25, 0);
    for (int i = 0; i < 5; ++i) p[i * 5 + i] = 1;
    p[4] = 2;
    return p;
  };
  struct Case {
    const char* name;
    QvPoint seed;
    unsigned char value;
    FloodFillConnection connection;
    ConnectedComponent expected;
  };
  // The diagonal of 1s separates the background for 4 neighbours: the part right of it has 10 - 1
  // = 9 pixels, as the 2 in the corner is not background. With 8 neighbours the fill passes
  // between the diagonal pixels and reaches all 25 - 5 - 1 = 19.
  const Case cases[] = {
      {"seed holds the new value", {2, 2}, 1, FloodFill8Connected, {0, 1, 2, 2, 0, 0}},
      {"isolated pixel", {4, 0}, 7, FloodFill8Connected, {1, 7, 4, 0, 1, 1}},
      {"diagonal, 8-connected", {2, 2}, 7, FloodFill8Connected, {5, 7, 0, 0, 5, 5}},
      {"diagonal, 4-connected", {2, 2}, 7, FloodFill4Connected, {1, 7, 2, 2, 1, 1}},
      {"any other connection is 4", {2, 2}, 7, FloodFillConnection(5), {1, 7, 2, 2, 1, 1}},
      {"background, 4-connected", {1, 0}, 9, FloodFill4Connected, {9, 9, 1, 0, 4, 4}},
      {"background, 8-connected crosses", {1, 0}, 9, FloodFill8Connected, {19, 9, 0, 0, 5, 5}},
  };
  FloodFillTool tool;
  ASSERT_TRUE(tool.Initialize(5, 5));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> plane = make(), reference = make();
    ConnectedComponent out{};
    ASSERT_TRUE(tool.FloodFill_Kernel(plane.data(), 5, c.seed, c.value, out, c.connection));
    ExpectComponent(out, c.expected);
    // The expected component is written out by hand; the reference adds the check of the pixels
    // themselves.
    ReferenceFill(reference, 5, 5, c.seed.x, c.seed.y, c.value, c.connection == FloodFill8Connected);
    EXPECT_EQ(plane, reference);
  }
}

TEST(FloodFillTool, RegionTouchingAllBordersAndReuse) {
  // A frame with a cross, in a plane of exactly its size (no padding).
  const int w = 7, h = 5;
  // With no padding and a region that touches all four borders, a step too far at the first or
  // last row would leave the buffer.
  std::vector<unsigned char> plane(w * h, 3);
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) plane[y * w + x] = (x == 3 || y == 2) ? 3 : 0;
  FloodFillTool tool;
  ASSERT_TRUE(tool.Initialize(w, h));
  ConnectedComponent out{};
  ASSERT_TRUE(tool.FloodFill_4Connect(plane.data(), w, QvPoint{6, 4}, 8, out));
  // The 3s are everything but the four quadrants of 2 zeros each: 35 - 8 = 27 pixels.
  ExpectComponent(out, ConnectedComponent{w * h - 8, 8, 0, 0, w, h});
  EXPECT_EQ(plane[1 * w + 1], 0);
  // Entries left in the queues (here seeds in other 0 quadrants) must not
  // be replayed by the next fill.
  ASSERT_TRUE(tool.m_upQueue.Push(ShortPoint{1, 1}));
  ASSERT_TRUE(tool.m_downQueue.Push(ShortPoint{5, 3}));
  ASSERT_TRUE(tool.FloodFill_4Connect(plane.data(), w, QvPoint{5, 1}, 4, out));
  ExpectComponent(out, ConnectedComponent{2, 4, 4, 1, 2, 1});
  EXPECT_EQ(plane[1 * w + 1], 0);
  EXPECT_EQ(plane[3 * w + 5], 0);
}

// Out of memory at any allocation of a fill: false, and `out` describes
// exactly the pixels changed so far.
TEST(FloodFillTool, AllocationFailureStopsTheFillWithAnHonestResult) {
  // A region broken up by walls with gaps, so that the fill needs its queues for many separate
  // spans.
  const int w = 40, h = 30;
  auto make = [&] {
    std::vector<unsigned char> p(w * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if ((x % 7 == 3 && y % 5 != 0) || (y % 4 == 2 && x % 9 == 0)) p[y * w + x] = 1;
    return p;
  };
  FloodFillTool tool;
  ASSERT_TRUE(tool.Initialize(w, h));
  bool completed = false;
  int partial = 0;
  // Moves the first failing allocation one further each time until a fill succeeds; the limit of
  // 1000 only keeps a fill that never completes from looping for ever.
  for (long failFrom = 1; failFrom < 1000 && !completed; ++failFrom) {
    std::vector<unsigned char> plane = make();
    ConnectedComponent out{};
    // The counter starts at 0 for each fill, and the failures are switched off right after it, so
    // only the fill's own allocations are hit.
    g_allocations = 0;
    g_failFrom = failFrom;
    const bool ok = tool.FloodFill_4Connect(plane.data(), w, QvPoint{20, 15}, 9, out);
    g_failFrom = 0;
    int changed = 0, minX = w, minY = h, maxX = -1, maxY = -1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (plane[y * w + x] == 9) {
          ++changed;
          minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    // The changed pixels are counted in the plane itself, as 9 does not occur in it before the
    // fill.
    EXPECT_EQ(out.area, changed) << failFrom;
    if (changed > 0) {
      ExpectComponent(out, ConnectedComponent{changed, 9, minX, minY, maxX - minX + 1, maxY - minY + 1});
      // Counts fills that stopped after changing something. At least one is required below, or the
      // test would have seen only fills that failed before they began and the one that succeeded.
      if (!ok) ++partial;
    }
    completed = ok;
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(partial, 0);
}

// One tool is used for all rounds and initialised anew for each size, so state carried over from a
// larger or smaller plane would show as a mismatch.
TEST(FloodFillTool, MatchesBreadthFirstReferenceOnRandomPlanes) {
  std::mt19937 rng(11);
  FloodFillTool tool;
  for (int round = 0; round < 400; ++round) {
    const int w = 1 + int(rng() % 40), h = 1 + int(rng() % 30);
    // Zero to two bytes of padding per row.
    const int stride = w + int(rng() % 3);
    // Two or three levels give large, ragged regions. The new value is drawn from 0 to 3, so it
    // may equal the seed's value, occur elsewhere in the plane, or be new to it.
    const int levels = 2 + int(rng() % 2);
    std::vector<unsigned char> plane(size_t(stride) * h);
    for (auto& v : plane) v = static_cast<unsigned char>(rng() % levels);
    ASSERT_TRUE(tool.Initialize(w, h));
    const bool eight = rng() % 2;
    const int sx = int(rng() % w), sy = int(rng() % h);
    const unsigned char value = static_cast<unsigned char>(rng() % 4);
    std::vector<unsigned char> dense(size_t(w) * h);
    // The reference fill takes the width as its stride, so it needs a copy without padding, made
    // before the tool changes the plane.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) dense[y * w + x] = plane[y * stride + x];
    const std::vector<unsigned char> padding = plane;
    const ConnectedComponent expected = ReferenceFill(dense, w, h, sx, sy, value, eight);
    ConnectedComponent out{};
    ASSERT_TRUE(eight ? tool.FloodFill_8Connect(plane.data(), stride, QvPoint{sx, sy}, value, out)
                      : tool.FloodFill_4Connect(plane.data(), stride, QvPoint{sx, sy}, value, out));
    ExpectComponent(out, expected);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) ASSERT_EQ(plane[y * stride + x], dense[y * w + x]) << round;
      // The padding holds the same levels as the image, so a fill that ran past the width would
      // change it.
      for (int x = w; x < stride; ++x) ASSERT_EQ(plane[y * stride + x], padding[y * stride + x]);
    }
  }
}

}  // namespace
