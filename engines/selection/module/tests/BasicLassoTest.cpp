#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "BasicLasso.h"
#include "MaskFixture.h"

using namespace selkit;

namespace {

struct Lasso {
  TestMask bounds;
  CBasicLasso lasso;
  explicit Lasso(int w, int h) : bounds(w, h) { lasso.Initialize(bounds.Data()); }
  HRESULT Fill(const std::vector<std::pair<int, int>>& corners, TestMask& out) {
    for (auto& c : corners) lasso.AddPoint(c.first, c.second);
    tagSelectResult result;
    result.mask = out.Data();
    return lasso.EndSelection(result);
  }
};

// Whether (x, y) is strictly inside the polygon (even-odd rule at the
// pixel centre).
bool Inside(const std::vector<std::pair<int, int>>& p, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    const double xi = p[i].first, yi = p[i].second, xj = p[j].first, yj = p[j].second;
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

}  // namespace

TEST(BasicLassoTest, TriangleIsItsOutlineAndInside) {
  const std::vector<std::pair<int, int>> tri = {{2, 2}, {17, 2}, {10, 15}};
  TestMask out(20, 20), outline(20, 20);
  Lasso l(20, 20);
  ASSERT_EQ(S_OK, l.Fill(tri, out));
  for (size_t i = 0; i < tri.size(); ++i) {
    const auto& a = tri[i];
    const auto& b = tri[(i + 1) % tri.size()];
    ASSERT_EQ(S_OK, CBasicLasso::m_fnLine({a.first, a.second, 0}, {b.first, b.second, 0}, outline.bytes.data(), 20,
                                          20, 20));
  }
  int nInside = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      if (outline.at(x, y)) {
        EXPECT_EQ(255, out.at(x, y)) << x << "," << y;
      } else if (Inside(tri, x, y)) {
        ++nInside;
        EXPECT_EQ(255, out.at(x, y)) << x << "," << y;
      } else {
        EXPECT_EQ(0, out.at(x, y)) << x << "," << y;
      }
    }
  EXPECT_GT(nInside, 50);
  int n = -1;
  l.lasso.GetBoundaryLength(n);
  EXPECT_EQ(0, n);  // consumed
}

TEST(BasicLassoTest, LineRowAndColumnPasses) {
  // A steep segment gets one pixel per row, a flat one per column.
  TestMask m(10, 10);
  ASSERT_EQ(S_OK, CBasicLasso::m_fnLine({1, 0, 0}, {3, 9, 0}, m.bytes.data(), 10, 10, 10));
  for (int y = 0; y < 10; ++y) {
    int n = 0;
    for (int x = 0; x < 10; ++x) n += m.at(x, y) != 0;
    EXPECT_GE(n, 1) << y;
  }
  TestMask v(10, 10);
  ASSERT_EQ(S_OK, CBasicLasso::m_fnLine({4, 7, 0}, {4, 2, 0}, v.bytes.data(), 10, 10, 10));
  for (int y = 0; y < 10; ++y) EXPECT_EQ(y >= 2 && y <= 7 ? 255 : 0, v.at(4, y)) << y;
  TestMask same(10, 10);
  ASSERT_EQ(S_OK, CBasicLasso::m_fnLine({4, 4, 0}, {4, 4, 0}, same.bytes.data(), 10, 10, 10));
  EXPECT_EQ(TestMask(10, 10).bytes, same.bytes);
  EXPECT_EQ(E_POINTER, CBasicLasso::m_fnLine({0, 0, 0}, {1, 1, 0}, nullptr, 10, 10, 10));
}

TEST(BasicLassoTest, SteepLineAtTheFarBorderStaysInTheBuffer) {
  // Single precision misses the intercept of this line by a few rows; the
  // pixels it would set above row 0 or below the last are skipped, not
  // written outside the buffer.
  const int W = 6000, H = 4000;
  std::vector<unsigned char> guarded(size_t(W) * (H + 8), 0);
  unsigned char* pMask = guarded.data() + size_t(W) * 4;
  ASSERT_EQ(S_OK, CBasicLasso::m_fnLine({5999, 0, 0}, {5998, 3999, 0}, pMask, W, W, H));
  for (size_t i = 0; i < size_t(W) * 4; ++i) {
    ASSERT_EQ(0, guarded[i]) << i;
    ASSERT_EQ(0, guarded[guarded.size() - 1 - i]) << i;
  }
}

TEST(BasicLassoTest, CornerCases) {
  {  // Clamped onto the border: the outline runs along it and stays selected.
    TestMask out(20, 20);
    Lasso l(20, 20);
    ASSERT_EQ(S_OK, l.Fill({{-5, -5}, {30, -5}, {30, 30}}, out));
    for (int x = 0; x < 20; ++x) EXPECT_EQ(255, out.at(x, 0)) << x;
    for (int y = 0; y < 20; ++y) EXPECT_EQ(255, out.at(19, y)) << y;
    EXPECT_EQ(255, out.at(15, 5));
    EXPECT_EQ(0, out.at(3, 15));
  }
  {  // One corner: one pixel, the corner kept.
    TestMask out(20, 20, 9);
    Lasso l(20, 20);
    ASSERT_EQ(S_OK, l.Fill({{4, 6}}, out));
    TestMask expect(20, 20);
    expect.at(4, 6) = 255;
    EXPECT_EQ(expect.bytes, out.bytes);
    tagLassoPoint p{-1, -1, 7};
    int n = 0;
    l.lasso.GetBoundaryLength(n);
    ASSERT_EQ(1, n);
    ASSERT_EQ(S_OK, l.lasso.GetBoundary(&p));
    EXPECT_EQ(4, p.nX);
    EXPECT_EQ(6, p.nY);
    EXPECT_EQ(7, p.bFlag);  // not written
    EXPECT_EQ(E_POINTER, l.lasso.GetBoundary(nullptr));
  }
  {  // Two corners: the segment; an equal pair adds nothing.
    TestMask out(20, 20), seg(20, 20), repeated(20, 20);
    Lasso l(20, 20);
    ASSERT_EQ(S_OK, l.Fill({{3, 3}, {12, 8}}, out));
    ASSERT_EQ(S_OK, CBasicLasso::m_fnLine({3, 3, 0}, {12, 8, 0}, seg.bytes.data(), 20, 20, 20));
    EXPECT_EQ(seg.bytes, out.bytes);
    ASSERT_EQ(S_OK, l.Fill({{3, 3}, {3, 3}, {12, 8}}, repeated));
    EXPECT_EQ(seg.bytes, repeated.bytes);
  }
  {  // None: E_FAIL, the mask untouched.
    TestMask out(20, 20, 9);
    Lasso l(20, 20);
    EXPECT_EQ(E_FAIL, l.Fill({}, out));
    EXPECT_EQ(TestMask(20, 20, 9).bytes, out.bytes);
  }
  {  // Corners with no bounds land at -1; a corner past a smaller result
     // mask is refused the same way, nothing drawn and the corners kept.
    TestMask out(20, 20);
    CBasicLasso unbounded;
    unbounded.AddPoint(5, 5);
    unbounded.AddPoint(9, 2);
    tagSelectResult result;
    result.mask = out.Data();
    EXPECT_EQ(E_INVALIDARG, unbounded.EndSelection(result));
    EXPECT_EQ(TestMask(20, 20).bytes, out.bytes);
    Lasso big(40, 40);
    EXPECT_EQ(E_INVALIDARG, big.Fill({{2, 2}, {35, 2}, {2, 30}}, out));
    EXPECT_EQ(TestMask(20, 20).bytes, out.bytes);
    int n = 0;
    big.lasso.GetBoundaryLength(n);
    EXPECT_EQ(3, n);
  }
}

TEST(BasicLassoTest, SpiralInnerArmStaysSelected) {
  // A square frame open only at its bottom right with a wall inside: the
  // pocket between frame and wall is reached from the opening only by a
  // turn the four sweeps do not take.
  const std::vector<std::pair<int, int>> spiral = {{2, 2}, {17, 2}, {17, 14}, {15, 14}, {15, 4}, {4, 4},
                                                  {4, 17}, {17, 17}, {17, 19}, {2, 19}};
  TestMask out(20, 20);
  Lasso l(20, 20);
  ASSERT_EQ(S_OK, l.Fill(spiral, out));
  EXPECT_EQ(255, out.at(10, 10));  // outside the polygon, walled in
  EXPECT_FALSE(Inside(spiral, 10, 10));
  EXPECT_EQ(255, out.at(3, 10));   // inside
  EXPECT_EQ(0, out.at(19, 10));    // outside, at the border
  EXPECT_EQ(0, out.at(0, 0));
}

TEST(BasicLassoTest, FillMatchesTheFourFullSweeps) {
  // The sweeps as stated, one full pass each over a mask filled with 255,
  // against the fill on polygons of random corners (widths that are and
  // are not multiples of eight, a stride past the width).
  unsigned seed = 12345;
  auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 16) % unsigned(n));
  };
  for (int round = 0; round < 40; ++round) {
    const int W = 8 + next(40), H = 5 + next(30), S = W + (round % 3 == 0 ? 5 : 0);
    std::vector<std::pair<int, int>> corners;
    for (int i = 0, n = 2 + next(9); i < n; ++i) corners.push_back({next(W), next(H)});
    std::vector<unsigned char> o(size_t(S) * H, 0), m(size_t(S) * H, 255), out(size_t(S) * H, 0);
    for (size_t i = 0; i < corners.size(); ++i) {
      const auto& a = corners[i];
      const auto& b = corners[(i + 1) % corners.size()];
      CBasicLasso::m_fnLine({a.first, a.second, 0}, {b.first, b.second, 0}, o.data(), S, W, H);
    }
    auto at = [&](std::vector<unsigned char>& v, int x, int y) -> unsigned char& { return v[size_t(y) * S + x]; };
    for (int x = 0; x < W; ++x)
      for (int y = 0, p = at(o, x, 0); y < H; ++y) p = at(m, x, y) = (p & at(m, x, y)) | at(o, x, y);
    for (int y = 0; y < H; ++y)
      for (int x = 0, p = at(o, 0, y); x < W; ++x) p = at(m, x, y) = (p & at(m, x, y)) | at(o, x, y);
    for (int x = 0; x < W; ++x)
      for (int y = H - 1, p = at(o, x, H - 1); y >= 0; --y) p = at(m, x, y) = (p & at(m, x, y)) | at(o, x, y);
    for (int y = 0; y < H; ++y)
      for (int x = W - 1, p = at(o, W - 1, y); x >= 0; --x) p = at(m, x, y) = (p & at(m, x, y)) | at(o, x, y);

    TestMask bounds(W, H);
    CBasicLasso lasso;
    lasso.Initialize(bounds.Data());
    for (auto& c : corners) lasso.AddPoint(c.first, c.second);
    tagSelectResult result;
    selkit::m_fnImageBufferToSelectData(W, H, 1, false, result.mask);
    result.mask.nStride = S;
    result.mask.pBuffer = out.data();
    ASSERT_EQ(S_OK, lasso.EndSelection(result));
    ASSERT_EQ(m, out) << "round " << round << " " << W << " x " << H;
  }
}
