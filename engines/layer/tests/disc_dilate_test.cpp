#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "FailingNew.h"
#include "layer/base/LayerWorkerPool.h"
#include "layer/edit/LayerStylesTool.h"

using namespace Dorvik;

namespace dilatetest {

// An 8-bit single-channel plane with its own pixels.
struct Plane {
  std::vector<unsigned char> pixels;
  BufferData data;
  Plane(int w, int h, unsigned char fill = 0) : pixels(static_cast<size_t>(w) * h, fill) {
    data.pBuffer = pixels.data();
    data.nWidth = w;
    data.nHeight = h;
    data.nStride = w;
    data.nChannelNumber = 1;
    data.ePixelFormat = PIXEL_GRAY8;
    data.rectROI.right = w;
    data.rectROI.bottom = h;
  }
  Plane(const Plane&) = delete;
  unsigned char& at(int x, int y) { return pixels[static_cast<size_t>(y) * data.nStride + x]; }
  void Roi(long left, long top) {
    data.rectROI.left = left;
    data.rectROI.top = top;
  }
};

// The disc row k's half width: trunc(sqrt(k (2r - k))) for k <= r.
int HalfWidth(int r, int k) {
  if (k > r) k = 2 * r - k;
  return static_cast<int>(std::sqrt(static_cast<double>(k) * (2.0 * r - k)));
}

// The direct disc test: 255 where any non-zero source byte (outside the
// plane counts 0) lies in the disc around source (ox + x, oy + y).
std::vector<unsigned char> Direct(Plane& src, int w, int h, int r) {
  std::vector<unsigned char> out(static_cast<size_t>(w) * h, 0);
  const long ox = src.data.rectROI.left, oy = src.data.rectROI.top;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      bool hit = false;
      for (int k = 0; k <= 2 * r && !hit; ++k) {
        const long sy = oy - r + y + k;
        const int d = HalfWidth(r, k);
        for (long sx = ox + x - d; sx <= ox + x + d && !hit; ++sx) {
          hit = sx >= 0 && sy >= 0 && sx < src.data.nWidth && sy < src.data.nHeight &&
                src.at(static_cast<int>(sx), static_cast<int>(sy)) != 0;
        }
      }
      if (hit) out[static_cast<size_t>(y) * w + x] = 255;
    }
  }
  return out;
}

// A sparse random plane: about one byte in `oneIn` non-zero (1..255).
void Sparse(Plane& p, unsigned seed, int oneIn) {
  std::mt19937 random(seed);
  for (unsigned char& v : p.pixels) v = random() % oneIn == 0 ? static_cast<unsigned char>(1 + random() % 255) : 0;
}

// The layer-styles tool on a pool of `workers` (none for 0), with the
// SSE4.1 switch as given.
struct Tool {
  LayerWorkerPool pool;
  CLayerStylesTool tool;
  Tool(int workers, bool sse4) : tool(&pool, nullptr, nullptr, nullptr) {
    if (workers > 0) pool.Initialize(workers);
    tool.EnableSSE4(sse4 ? 1 : 0);
  }
};

}  // namespace dilatetest

using namespace dilatetest;

// Dilating one pixel draws the disc itself: its row widths for r 1 to 5,
// each row one run centred on the pixel, on both workers.
TEST(LayerDiscDilate, OnePixelDrawsTheDisc) {
  const std::vector<std::vector<int>> widths = {{1, 3, 1},
                                                {1, 3, 5, 3, 1},
                                                {1, 5, 5, 7, 5, 5, 1},
                                                {1, 5, 7, 7, 9, 7, 7, 5, 1},
                                                {1, 7, 9, 9, 9, 11, 9, 9, 9, 7, 1}};
  for (bool sse4 : {false, true}) {
    for (int r = 1; r <= 5; ++r) {
      SCOPED_TRACE("r " + std::to_string(r) + (sse4 ? " sse4" : " plain"));
      Tool t(0, sse4);
      const int side = 2 * r + 1;
      Plane src(3 * side, 3 * side), dst(side, side);
      src.at(side + r, side + r) = 7;
      src.Roi(side, side);
      ASSERT_EQ(t.tool.m_fnDilate(&src.data, &dst.data, r), S_OK);
      for (int y = 0; y < side; ++y) {
        const int w = widths[r - 1][y];
        for (int x = 0; x < side; ++x) {
          const bool inside = x >= r - w / 2 && x <= r + w / 2;
          EXPECT_EQ(dst.at(x, y), inside ? 255 : 0) << "x " << x << " y " << y;
        }
      }
    }
  }
}

// Radius 0 marks exactly the non-zero source bytes; an all-zero source
// leaves the target zero; radius 1 grows a pixel into a plus of five.
TEST(LayerDiscDilate, SmallShapes) {
  Tool t(0, false);
  Plane src(6, 5), dst(6, 5);
  src.at(0, 0) = 1;
  src.at(3, 2) = 200;
  src.at(5, 4) = 9;
  ASSERT_EQ(t.tool.m_fnDilate(&src.data, &dst.data, 0), S_OK);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(dst.at(x, y), src.at(x, y) ? 255 : 0) << x << "," << y;

  Plane zero(9, 9), out(5, 5);
  zero.Roi(2, 2);
  ASSERT_EQ(t.tool.m_fnDilate(&zero.data, &out.data, 2), S_OK);
  EXPECT_EQ(std::vector<unsigned char>(25, 0), out.pixels);

  Plane one(5, 5), plus(3, 3);
  one.at(2, 2) = 1;
  one.Roi(1, 1);
  ASSERT_EQ(t.tool.m_fnDilate(&one.data, &plus.data, 1), S_OK);
  EXPECT_EQ(plus.pixels, (std::vector<unsigned char>{0, 255, 0, 255, 255, 255, 0, 255, 0}));
}

// A disc wider or higher than the source, a negative radius and missing
// planes are refused with the target unchanged.
TEST(LayerDiscDilate, RefusesBadArguments) {
  Tool t(4, false);
  Plane narrow(4, 9, 1), low(9, 4, 1), fine(9, 9, 1), dst(4, 4, 0x5a);
  const std::vector<unsigned char> before = dst.pixels;
  EXPECT_EQ(t.tool.m_fnDilate(&narrow.data, &dst.data, 2), E_INVALIDARG);
  EXPECT_EQ(t.tool.m_fnDilate(&low.data, &dst.data, 2), E_INVALIDARG);
  EXPECT_EQ(t.tool.m_fnDilate(&fine.data, &dst.data, -1), E_INVALIDARG);
  EXPECT_EQ(t.tool.m_fnDilate(&fine.data, &dst.data, 0x40000000), E_INVALIDARG);
  EXPECT_EQ(t.tool.m_fnDilate(nullptr, &dst.data, 1), E_POINTER);
  EXPECT_EQ(t.tool.m_fnDilate(&fine.data, nullptr, 1), E_POINTER);
  EXPECT_EQ(0, std::memcmp(before.data(), dst.pixels.data(), before.size()));
}

// Random sparse sources with the margin, r 0 to 12, against the direct disc
// test: the same on both workers and on pools of none, 1 and 4 workers.
TEST(LayerDiscDilate, MatchesTheDirectDisc) {
  for (int workers : {0, 1, 4}) {
    for (bool sse4 : {false, true}) {
      Tool t(workers, sse4);
      for (int r = 0; r <= 12; ++r) {
        SCOPED_TRACE("r " + std::to_string(r) + " workers " + std::to_string(workers) + (sse4 ? " sse4" : ""));
        Plane src(64 + 2 * r, 40 + 2 * r), dst(64, 40);
        Sparse(src, 17u + r, 90);
        src.Roi(r, r);
        ASSERT_EQ(t.tool.m_fnDilate(&src.data, &dst.data, r), S_OK);
        EXPECT_EQ(Direct(src, 64, 40, r), dst.pixels);
      }
    }
  }
}

// Bands split the target rows: h = H / n, the last band to H.
TEST(LayerDiscDilate, BandsSplitTheRows) {
  Rect whole;
  whole.bottom = 10;
  const long expected[3][2] = {{0, 3}, {3, 6}, {6, 10}};
  for (int i = 0; i < 3; ++i) {
    const Rect band = CLayerStylesTool::GetBlockRect(whole, i, 3);
    EXPECT_EQ(band.top, expected[i][0]);
    EXPECT_EQ(band.bottom, expected[i][1]);
    EXPECT_EQ(band.left, 0);
    EXPECT_EQ(band.right, 0);
  }

  // Three rows on four workers: three empty bands and one of all rows.
  Tool t(4, false);
  ASSERT_EQ(t.pool.QueryThreadCount(), 4);
  Plane src(21, 13), dst(15, 3);
  Sparse(src, 5u, 20);
  src.Roi(3, 5);
  ASSERT_EQ(t.tool.m_fnDilate(&src.data, &dst.data, 3), S_OK);
  for (int i = 0; i < 4; ++i) {
    const Rect& band = t.tool.DilateTaskForTest(i).rectBlock;
    EXPECT_EQ(band.top, 0) << i;
    EXPECT_EQ(band.bottom, i == 3 ? 3 : 0) << i;
    EXPECT_EQ(t.tool.DilateTaskForTest(i).nRadius, 3);
  }
  EXPECT_EQ(Direct(src, 15, 3, 3), dst.pixels);
}

// A source without the margin around the area read: bytes outside the
// plane count 0 and nothing outside it is read (address sanitizer).
TEST(LayerDiscDilate, SourceWithoutMargin) {
  struct Case {
    int w, h;
    long left, top;
    int tw, th, r;
  };
  const Case cases[] = {{20, 20, 0, 0, 20, 20, 3}, {20, 20, 15, 17, 8, 6, 4}, {7, 7, 0, 0, 3, 30, 3}};
  for (bool sse4 : {false, true}) {
    Tool t(4, sse4);
    for (const Case& c : cases) {
      // The source's own heap block, so a read past it is seen.
      Plane src(c.w, c.h), dst(c.tw, c.th);
      Sparse(src, 99u, 12);
      src.Roi(c.left, c.top);
      ASSERT_EQ(t.tool.m_fnDilate(&src.data, &dst.data, c.r), S_OK);
      EXPECT_EQ(Direct(src, c.tw, c.th, c.r), dst.pixels) << c.w << "x" << c.h << " r " << c.r;
    }
  }
}

// Each work array failing in turn (spans, row sums, the zero-bordered copy
// when there is no margin, the row's differences): E_OUTOFMEMORY and the
// target untouched.
TEST(LayerDiscDilate, AllocationFailures) {
  for (bool margin : {true, false}) {
    const int allocations = margin ? 4 : 5;
    for (int calls = 0; calls < allocations; ++calls) {
      SCOPED_TRACE(std::string(margin ? "margin" : "no margin") + " call " + std::to_string(calls));
      Tool t(0, false);
      Plane src(16, 16, 3), dst(10, 10);
      src.Roi(margin ? 3 : 0, 3);
      failnew::FailAfter(calls);
      EXPECT_EQ(t.tool.m_fnDilate(&src.data, &dst.data, 3), E_OUTOFMEMORY);
      EXPECT_TRUE(failnew::Failed());
      failnew::FailNone();
      EXPECT_EQ(std::vector<unsigned char>(100, 0), dst.pixels);
    }
  }
}
