#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "imaging/common/SelectionRuns.h"

namespace {

struct Bitmap {
  std::vector<BYTE> bytes;
  tagBufferData data;
  Bitmap(int w, int h, int stride, BYTE fill = 0) : bytes(size_t(stride) * h, fill) {
    data.pBuffer = bytes.data();
    data.nWidth = w;
    data.nHeight = h;
    data.nStride = stride;
    data.ePixelFormat = PIXEL_GRAY8;
  }
  BYTE& at(int x, int y) { return bytes[size_t(y) * data.nStride + x]; }
};

tagSelectionLine Line(int x, int y, int n) {
  tagSelectionLine l;
  l.nX = short(x);
  l.nY = short(y);
  l.nLength = short(n);
  return l;
}

}  // namespace

bool operator==(const tagSelectionLine& a, const tagSelectionLine& b) {
  return a.nX == b.nX && a.nY == b.nY && a.nLength == b.nLength;
}

namespace {

TEST(SelectionRuns, MaskToRunsAndBackKeepsEveryPixel) {
  // Noise of 0 and assorted non-zero bytes, with selected last columns, in a
  // padded bitmap, once as a whole and once as a region of a larger image.
  for (bool region : {false, true}) {
    SCOPED_TRACE(region);
    const int w = 37, h = 23;
    Bitmap src(w, h, 48, 0x5A);
    uint32_t seed = 7;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const BYTE v = (seed >> 24) & 1 ? BYTE(1 + (seed >> 8) % 255) : 0;
        src.at(x, y) = (x == w - 1 && y % 3 == 0) ? 255 : v;
      }
    const int left = region ? 100 : 0, top = region ? 40 : 0;
    if (region) src.data.rectROI = {left, top, left + w, top + h};
    std::vector<tagSelectionLine> runs = {Line(9, 9, 9)};   // replaced, not appended to
    ASSERT_EQ(MaskToPoint(src.data, runs), S_OK);
    // Ordered, maximal, inside the region.
    for (size_t i = 0; i < runs.size(); ++i) {
      ASSERT_GE(runs[i].nLength, 1);
      ASSERT_GE(runs[i].nX, left);
      ASSERT_LE(runs[i].nX + runs[i].nLength, left + w);
      if (i == 0) continue;
      ASSERT_GE(runs[i].nY, runs[i - 1].nY);
      if (runs[i].nY == runs[i - 1].nY) {
        ASSERT_GT(runs[i].nX, runs[i - 1].nX + runs[i - 1].nLength);
      }
    }
    Bitmap back(w, h, 48, 0x77);
    back.data.rectROI = src.data.rectROI;
    ASSERT_EQ(PointToMask(runs, back.data, false), S_OK);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(back.at(x, y), src.at(x, y) ? 255 : 0) << x << "," << y;
    EXPECT_EQ(back.at(w, 0), 0x77) << "row padding untouched";
  }
}

TEST(SelectionRuns, UniformBitmaps) {
  std::vector<tagSelectionLine> runs;
  Bitmap zero(5, 3, 5, 0), full(5, 3, 8, 255);
  ASSERT_EQ(MaskToPoint(zero.data, runs), S_OK);
  EXPECT_TRUE(runs.empty());
  ASSERT_EQ(MaskToPoint(full.data, runs), S_OK);
  EXPECT_EQ(runs, (std::vector<tagSelectionLine>{Line(0, 0, 5), Line(0, 1, 5), Line(0, 2, 5)}));
}

TEST(SelectionRuns, DrawingClipsInvertsAndStops) {
  // Region (10, 20) - (18, 24) of the image.
  auto draw = [](const std::vector<tagSelectionLine>& runs, bool inverse, HRESULT* hr) {
    Bitmap b(8, 4, 8, 0x33);
    b.data.rectROI = {10, 20, 18, 24};
    *hr = PointToMask(runs, b.data, inverse);
    std::vector<std::string> rows;
    for (int y = 0; y < 4; ++y) {
      std::string s;
      for (int x = 0; x < 8; ++x) s += b.at(x, y) == 255 ? '#' : b.at(x, y) == 0 ? '.' : '?';
      rows.push_back(s);
    }
    return rows;
  };
  HRESULT hr;
  const std::vector<tagSelectionLine> runs = {
      Line(5, 19, 20),    // row above the region: nothing
      Line(5, 20, 7),     // starts left of the region: columns 10, 11
      Line(14, 21, 30),   // runs past the right edge
      Line(12, 22, 1),
      Line(-1, -1, -1),   // end marker
      Line(10, 23, 8),
  };
  EXPECT_EQ(draw(runs, false, &hr), (std::vector<std::string>{"##......", "....####", "..#.....", "........"}));
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(draw(runs, true, &hr), (std::vector<std::string>{"..######", "####....", "##.#####", "########"}));
  EXPECT_EQ(hr, S_OK);
  // A negative coordinate ends the call with E_FAIL; the runs before stay.
  EXPECT_EQ(draw({Line(10, 20, 2), Line(-1, 5, 3), Line(10, 21, 2)}, false, &hr),
            (std::vector<std::string>{"##......", "........", "........", "........"}));
  EXPECT_EQ(hr, E_FAIL);
  // An empty region (no columns) clears and draws nothing, but its runs are
  // still walked: a negative one still fails.
  Bitmap empty(8, 4, 8, 0x33);
  empty.data.rectROI = {10, 20, 10, 24};
  EXPECT_EQ(PointToMask({Line(10, 20, 2)}, empty.data, false), S_OK);
  EXPECT_EQ(PointToMask({Line(10, 20, 2), Line(-1, 5, 3)}, empty.data, false), E_FAIL);
  EXPECT_EQ(empty.at(0, 0), 0x33);
}

TEST(SelectionRuns, HitTestAtRunEnds) {
  std::vector<tagSelectionLine> runs;
  for (int y = 0; y < 12; y += (y == 4 ? 3 : 1))   // no runs on rows 5, 6
    for (int k = 0; k < 3; ++k) runs.push_back(Line(2 + 10 * k + y % 3, y, 3 + k));
  for (int y = -1; y < 13; ++y)
    for (int x = -1; x < 40; ++x) {
      bool expect = false;
      for (const auto& r : runs) expect |= r.nY == y && r.nX <= x && x < r.nX + r.nLength;
      bool hit = !expect;
      ASSERT_EQ(MaskHitTest(runs, x, y, hit), S_OK);
      ASSERT_EQ(hit, expect) << x << "," << y;
    }
  bool untouched = true;
  EXPECT_EQ(MaskHitTest({}, 0, 0, untouched), E_FAIL);
  EXPECT_TRUE(untouched);
}

TEST(SelectionRuns, MissingBitmapIsRefused) {
  LogCapture log;
  tagBufferData none;
  std::vector<tagSelectionLine> runs = {Line(0, 0, 1)};
  EXPECT_EQ(MaskToPoint(none, runs), E_POINTER);
  EXPECT_EQ(1u, runs.size());  // a refused call leaves the caller's list alone
  EXPECT_EQ(PointToMask(runs, none, false), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] mask.pBuffer is nullptr!"));
}

}  // namespace
