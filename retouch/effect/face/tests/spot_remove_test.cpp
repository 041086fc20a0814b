// Spot removal: the setting, clone and its feathered edge, heal against
// harmonic fields, detection's search and the region paste.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <cstdint>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "retouch/effect/face/SpotRemove.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

std::vector<int64_t> Sides(const tagVxRECT& r) { return {r.left, r.top, r.right, r.bottom}; }

struct Picture {
  int w, h;
  std::vector<PIXEL> px;
  tagPixelBuffer buf;
  Picture(int w_, int h_, const std::function<PIXEL(int, int, int)>& f, int stridePad = 3) : w(w_), h(h_) {
    const int stride = (w + stridePad) * 4;
    px.assign(size_t(stride) * h, 0xBEEF);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) px[size_t(y) * stride + x * 4 + c] = f(x, y, c);
    buf.pBuffer = px.data();
    buf.nWidth = w;
    buf.nHeight = h;
    buf.nStride = stride;
    buf.nColorDepth = 16;
    buf.nChannelBoundary = 65535;
  }
  PIXEL At(int x, int y, int c) const { return px[size_t(y) * buf.nStride + x * 4 + c]; }
};

tagSpotRemoveSetting Spot(int sx, int sy, int dx, int dy, int radius, int style, int opacity, int feather) {
  tagSpotRemoveSetting s;
  s.nSrcX = sx, s.nSrcY = sy, s.nDstX = dx, s.nDstY = dy;
  s.nRadius = radius, s.nStyle = style, s.nOpacity = opacity, s.nFeather = feather;
  return s;
}

// The clone as the processors run it: the source patch, then the blend.
HRESULT CloneOnto(Picture& p, const tagSpotRemoveSetting& s, const tagPixelBuffer* pSource = nullptr) {
  CSpotRemove effect;
  int n = 0;
  EXPECT_EQ(S_OK, effect.GetProcessMemSize(s, n));
  std::vector<PIXEL> patch(size_t(n), 0);
  effect.GetSpot(pSource ? *pSource : p.buf, s, s.nSrcX, s.nSrcY, patch.data(), false);
  return effect.Clone(p.buf, patch.data(), s);
}

HRESULT HealOnto(Picture& p, const tagSpotRemoveSetting& s) {
  CSpotRemove effect;
  int n = 0, m = 0;
  EXPECT_EQ(S_OK, effect.GetExtendMemSize(s, n));
  EXPECT_EQ(S_OK, effect.GetMaskMemSize(s, m));
  std::vector<PIXEL> src(size_t(n), 0), tar(size_t(n), 0), mask(size_t(m), 0);
  effect.GetHealSrcSpot(p.buf, p.buf, s, src.data(), true);
  effect.GetSpot(p.buf, s, s.nDstX, s.nDstY, tar.data(), true);
  effect.GenerateHealMask(s, mask.data(), p.w, p.h, p.w, p.h);
  return effect.Heal(p.buf, src.data(), tar.data(), mask.data(), s);
}

PIXEL Gray(int x, int y, int c) { return c == 3 ? 0xFFFF : PIXEL(1000 + 37 * x + 101 * y + c); }

TEST(SpotRemoveSetting, CopiesCompareAndWriteTheRecord) {
  CSettingInfo info;
  info.eFunctionID = FUNCTION_SET_SPOT;
  info.eEffectVersion = EFFECT_VERSION_6;
  tagSpotRemoveSetting t = Spot(1, 2, 3, 4, 5, SPOT_HEAL, 60, 7);
  t.bReserved[0] = 9;
  CSpotRemoveSetting s(t, info);
  EXPECT_EQ(53, s.nSettingID);
  EXPECT_EQ(SETTING_CLASS_SIMPLE, s.eSettingClass);
  EXPECT_EQ(FUNCTION_SET_SPOT, s.eFunctionID);
  EXPECT_EQ(0, s.m_Setting.bReserved[0]);
  EXPECT_EQ(FUNCTION_ID_UNKNOWN, CSpotRemoveSetting(t).eFunctionID);
  EXPECT_EQ(1, CSpotRemoveSetting().m_Setting.nOpacity);

  std::unique_ptr<CBaseTaskInfo> copy(s.DeepCopy());
  ASSERT_NE(nullptr, copy);
  EXPECT_TRUE(s.IsEqual(copy.get()));
  EXPECT_EQ(EFFECT_VERSION_6, copy->eEffectVersion);
  CSpotRemoveSetting other(&s);
  other.m_Setting.nFeather = 8;
  EXPECT_FALSE(s.IsEqual(&other));
  EXPECT_FALSE(s.IsEqual(nullptr));

  tagTaskInfo record;
  record.tagSpotRemoveSetting.bReserved[1] = 5;
  EXPECT_EQ(S_OK, s.GetTrTaskInfo(record));
  EXPECT_EQ(FUNCTION_SET_SPOT, record.functionId);
  EXPECT_EQ(EFFECT_VERSION_6, record.effectVersion);
  EXPECT_TRUE(SameSpotValues(t, record.tagSpotRemoveSetting));
  EXPECT_EQ(5, record.tagSpotRemoveSetting.bReserved[1]);

  LogCapture log;
  CSpotRemoveSetting fromNull(static_cast<const CSpotRemoveSetting*>(nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnVoid_] pSpotSetting is nullptr!"));
  EXPECT_EQ(0, fromNull.nSettingID);
  EXPECT_EQ(nullptr, fromNull.DeepCopy());
}

TEST(SpotRemove, SizesAndRegions) {
  CSpotRemove e;
  int n = 0;
  EXPECT_EQ(S_OK, e.GetProcessMemSize(Spot(0, 0, 0, 0, 3, 0, 50, 1), n));
  EXPECT_EQ(9 * 9 * 4, n);
  EXPECT_EQ(S_OK, e.GetExtendMemSize(Spot(0, 0, 0, 0, 3, 0, 50, 1), n));
  EXPECT_EQ(13 * 13 * 4, n);
  EXPECT_EQ(S_OK, e.GetMaskMemSize(Spot(0, 0, 0, 0, 3, 0, 50, 1), n));
  EXPECT_EQ(13 * 13, n);
  EXPECT_EQ(S_OK, e.GetProcessMemSize(Spot(0, 0, 0, 0, 4096, 0, 50, 0), n));
  EXPECT_EQ(E_INVALIDARG, e.GetProcessMemSize(Spot(0, 0, 0, 0, 4097, 0, 50, 0), n));
  EXPECT_EQ(E_INVALIDARG, e.GetProcessMemSize(Spot(0, 0, 0, 0, -1, 0, 50, 0), n));
  EXPECT_EQ(E_INVALIDARG, e.GetExtendMemSize(Spot(0, 0, 0, 0, 4095, 0, 50, 0), n));

  tagVxRECT src, dst;
  e.SpotSettingToVxRECT(Spot(-2, 3, 10, 11, 2, SPOT_CLONE, 50, 1), src, dst);
  EXPECT_EQ((std::vector<int64_t>{-5, 0, 2, 7}), Sides(src));
  EXPECT_EQ((std::vector<int64_t>{7, 8, 14, 15}), Sides(dst));
  e.SpotSettingToVxRECT(Spot(-2, 3, 10, 11, 2, SPOT_HEAL, 50, 1), src, dst);
  EXPECT_EQ((std::vector<int64_t>{5, 6, 16, 17}), Sides(dst));
  // A script's spot at the ends of int: the radii and the sides are summed
  // without wrapping, and the patch sizes refuse it.
  const tagSpotRemoveSetting huge = Spot(INT_MAX, INT_MIN, INT_MIN, INT_MAX, INT_MAX, SPOT_CLONE, 50, 50);
  e.SpotSettingToVxRECT(huge, src, dst);
  EXPECT_GT(src.right, int64_t(INT_MAX));
  EXPECT_LT(src.top, int64_t(INT_MIN));
  EXPECT_LT(dst.left, int64_t(INT_MIN));
  EXPECT_GT(dst.bottom, int64_t(INT_MAX));
  EXPECT_EQ(E_INVALIDARG, e.GetProcessMemSize(huge, n));
  EXPECT_EQ(E_INVALIDARG, e.GetExtendMemSize(huge, n));

  // Near a corner each side is clamped on its own.
  tagVxRECT region;
  e.SpotSettingToDetectRegion(30, 20, Spot(0, 0, 2, 18, 1, 0, 50, 1), region);
  EXPECT_EQ((std::vector<int64_t>{0, 10, 10, 20}), Sides(region));
  e.SpotSettingToDetectRegion(30, 20, Spot(0, 0, 15, 10, 1, 0, 50, 0), region);
  EXPECT_EQ((std::vector<int64_t>{11, 6, 19, 14}), Sides(region));
}

TEST(SpotRemove, CloneBlendsTheDiscWithAFeatheredEdge) {
  const auto source = [](int x, int y, int c) { return c == 3 ? PIXEL(0xFFFF) : PIXEL(40000 + 10 * x + y + c); };
  const auto target = [](int, int, int c) { return c == 3 ? PIXEL(0xFFFF) : PIXEL(2000 + c); };
  struct Case {
    const char* name;
    tagSpotRemoveSetting s;
    std::function<bool(int dx, int dy)> changed;  // which destination offsets change
  };
  const Case cases[] = {
      {"radius 1 feather 0: the centre only", Spot(4, 4, 12, 8, 1, 0, 50, 0),
       [](int dx, int dy) { return dx == 0 && dy == 0; }},
      {"opacity 0 changes nothing", Spot(4, 4, 12, 8, 3, 0, 0, 2), [](int, int) { return false; }},
      {"feathered disc", Spot(4, 4, 12, 8, 3, 0, 100, 2),
       [](int dx, int dy) { return std::sqrt(double(dx * dx + dy * dy)) < 5 - 0.02; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture src(23, 17, source), dst(23, 17, target);
    ASSERT_EQ(S_OK, CloneOnto(dst, c.s, &src.buf));
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 23; ++x) {
        const int dx = x - 12, dy = y - 8;
        const bool changed = dst.At(x, y, 0) != target(x, y, 0);
        ASSERT_EQ(c.changed(dx, dy), changed) << dx << "," << dy;
      }
    if (c.s.nOpacity == 50) {
      EXPECT_EQ(dst.At(12, 8, 0), PIXEL(src.At(4, 4, 0) * 0.5 + 2000 * 0.5 + 0.5));
    }
    if (c.s.nOpacity == 100) {
      // The inner disc (d < radius - 1) is replaced; the edge falls off linearly.
      EXPECT_EQ(dst.At(13, 8, 1), src.At(5, 4, 1));
      const double d = 3.0, alpha = (5 - d) / 3.0;
      EXPECT_EQ(dst.At(15, 8, 0), PIXEL(src.At(7, 4, 0) * alpha + 2000 * (1 - alpha) + 0.5));
    }
  }
}

TEST(SpotRemove, CloneSkipsSourcePixelsOffThePictureAndZeroPixels) {
  // The source disc reaches past the left edge; one source pixel is pure
  // black with zero alpha.
  const auto source = [](int x, int y, int c) {
    if (x == 3 && y == 5) return PIXEL(0);
    return c == 3 ? PIXEL(0xFFFF) : PIXEL(30000 + x);
  };
  Picture src(20, 12, source), dst(20, 12, Gray);
  ASSERT_EQ(S_OK, CloneOnto(dst, Spot(1, 5, 10, 5, 4, SPOT_CLONE, 100, 0), &src.buf));
  for (int dx = -3; dx <= 3; ++dx) {
    const bool off = 1 + dx < 0, zero = dx == 2;
    EXPECT_EQ(off || zero, dst.At(10 + dx, 5, 0) == Gray(10 + dx, 5, 0)) << dx;
  }
}

TEST(SpotRemove, CloneAndHealRefuseBadSettings) {
  Picture p(9, 9, Gray);
  CSpotRemove e;
  std::vector<PIXEL> patch(4096, 1);
  EXPECT_EQ(E_INVALIDARG, e.Clone(p.buf, patch.data(), Spot(4, 4, 4, 4, 2, 0, 101, 0)));
  EXPECT_EQ(E_INVALIDARG, e.Clone(p.buf, patch.data(), Spot(4, 4, 4, 4, 2, 0, -1, 0)));
  EXPECT_EQ(E_POINTER, e.Clone(p.buf, nullptr, Spot(4, 4, 4, 4, 2, 0, 50, 0)));
  {
    LogCapture log;
    EXPECT_EQ(E_INVALIDARG, e.Clone(p.buf, patch.data(), Spot(4, 4, 4, 4, 0, 0, 50, 0)));
    EXPECT_TRUE(log.Contains("Clone Error : Incorrect Radius"));
    EXPECT_EQ(E_INVALIDARG, e.Heal(p.buf, patch.data(), patch.data(), patch.data(), Spot(4, 4, 4, 4, 0, 1, 50, 0)));
    EXPECT_TRUE(log.Contains("Heal Error : Incorrect Radius"));
    EXPECT_EQ(E_INVALIDARG,
              e.Heal(p.buf, patch.data(), patch.data(), patch.data(), Spot(4, 4, 4, 4, 4095, 1, 50, 0)));
    EXPECT_TRUE(log.Contains("[Assert] GetExtendMemSize(spotRemoveSetting, nExtendMemSize) , Error! hr=80070057"));
    EXPECT_EQ(E_POINTER, e.Heal(p.buf, nullptr, patch.data(), patch.data(), Spot(4, 4, 4, 4, 1, 1, 50, 0)));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pSpotSrc is nullptr!"));
  }
  EXPECT_EQ(p.px, Picture(9, 9, Gray).px);
  tagPixelBuffer none = p.buf;
  none.pBuffer = nullptr;
  EXPECT_EQ(E_POINTER, e.GetSpot(none, Spot(4, 4, 4, 4, 2, 0, 50, 0), 4, 4, patch.data(), false));
  EXPECT_EQ(E_POINTER, e.GetSpot(p.buf, Spot(4, 4, 4, 4, 2, 0, 50, 0), 4, 4, nullptr, false));
}

TEST(SpotRemove, HealMaskCodes) {
  CSpotRemove e;
  // R = 1, E = 3: the 7 x 7 patch around (1, 1) of a 10 x 10 destination; the
  // source (0, 5) has its left neighbour outside.
  const tagSpotRemoveSetting s = Spot(0, 5, 1, 1, 1, SPOT_HEAL, 100, 0);
  std::vector<PIXEL> mask(49, 9);
  ASSERT_EQ(S_OK, e.GenerateHealMask(s, mask.data(), 10, 10, 10, 10));
  auto code = [&](int dx, int dy) { return mask[(3 + dy) * 7 + (3 + dx)]; };
  EXPECT_EQ(SPOT_HEAL_OUTSIDE, code(-2, 0));  // destination x = -1
  EXPECT_EQ(SPOT_HEAL_OUTSIDE, code(0, -2));
  EXPECT_EQ(SPOT_HEAL_UNKNOWN, code(0, 0));
  EXPECT_EQ(SPOT_HEAL_UNKNOWN, code(1, 0));
  EXPECT_EQ(SPOT_HEAL_FIXED, code(-1, 0));  // its source lies at x = -1
  EXPECT_EQ(SPOT_HEAL_FIXED, code(1, 1));   // outside the disc (distance 1.41)
  EXPECT_EQ(SPOT_HEAL_FIXED, code(2, 2));
  EXPECT_EQ(E_POINTER, e.GenerateHealMask(s, nullptr, 10, 10, 10, 10));
}

// A linear ramp is harmonic: healing any constant source over it gives the
// ramp back, within the solver's stopping rule (its residual tolerance of
// about 1e-5 in units of the channel range: a few hundred of 65535) and the
// rounding of the blend.
TEST(SpotRemove, HealRebuildsAHarmonicDestination) {
  const auto ramp = [](int x, int y, int c) {
    return c == 3 ? PIXEL(0xFFFF) : PIXEL(8000 + 600 * x + 250 * y + 1000 * c);
  };
  const auto flat = [&](int x, int y, int c) {
    if (x < 12) return c == 3 ? PIXEL(0xFFFF) : PIXEL(30000);
    return ramp(x, y, c);
  };
  for (int radius : {1, 4}) {
    SCOPED_TRACE(radius);
    Picture p(37, 23, flat);
    const tagSpotRemoveSetting s = Spot(5, 11, 24, 11, radius, SPOT_HEAL, 100, 0);
    ASSERT_EQ(S_OK, HealOnto(p, s));
    for (int y = 0; y < 23; ++y)
      for (int x = 12; x < 37; ++x)
        for (int c = 0; c < 4; ++c) ASSERT_NEAR(p.At(x, y, c), ramp(x, y, c), 400) << x << "," << y << "," << c;
  }
  // Opacity 0 leaves the picture.
  Picture p(37, 23, flat);
  const std::vector<PIXEL> before = p.px;
  ASSERT_EQ(S_OK, HealOnto(p, Spot(5, 11, 24, 11, 3, SPOT_HEAL, 0, 1)));
  EXPECT_EQ(before, p.px);
}

// The solve against a plain Jacobi iteration of the same system, run to
// convergence: at every unknown pixel the Laplacian of the result equals the
// source's, with the fixed pixels as boundary values.
TEST(SpotRemove, HealSolvesThePoissonSystemOfItsPatches) {
  const auto noisy = [](int x, int y, int c) {
    return c == 3 ? PIXEL(0xFFFF) : PIXEL(20000 + ((x * 7919 + y * 104729 + c * 31) % 9973) * 3);
  };
  Picture p(30, 30, noisy);
  const tagSpotRemoveSetting s = Spot(8, 8, 20, 18, 2, SPOT_HEAL, 100, 0);  // E = 4: 9 x 9 patches
  CSpotRemove e;
  const int side = 9, n = side * side;
  std::vector<PIXEL> src(n * 4, 0), tar(n * 4, 0), mask(n, 0);
  ASSERT_EQ(S_OK, e.GetHealSrcSpot(p.buf, p.buf, s, src.data(), true));
  ASSERT_EQ(S_OK, e.GetSpot(p.buf, s, s.nDstX, s.nDstY, tar.data(), true));
  ASSERT_EQ(S_OK, e.GenerateHealMask(s, mask.data(), 30, 30, 30, 30));
  const std::vector<PIXEL> fixed = tar;
  ASSERT_EQ(S_OK, e.Heal(p.buf, src.data(), tar.data(), mask.data(), s));

  const double B = 65535.0;
  const int dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
  int unknowns = 0;
  for (int c = 0; c < 3; ++c) {
    std::vector<double> f(n);
    for (int i = 0; i < n; ++i) f[i] = fixed[i * 4 + c] / B;
    for (int iteration = 0; iteration < 20000; ++iteration) {
      double change = 0;
      for (int y = 1; y < side - 1; ++y)
        for (int x = 1; x < side - 1; ++x) {
          const int i = y * side + x;
          if (mask[i] != SPOT_HEAL_UNKNOWN) continue;
          double sum = 0, div = 0;
          for (int k = 0; k < 4; ++k) {
            const int q = (y + dy[k]) * side + (x + dx[k]);
            sum += f[q];
            div += (double(src[q * 4 + c]) - src[i * 4 + c]) / B;
          }
          const double next = (sum - div) / 4;
          change = std::max(change, std::fabs(next - f[i]));
          f[i] = next;
        }
      if (change < 1e-12) break;
    }
    for (int i = 0; i < n; ++i) {
      if (mask[i] != SPOT_HEAL_UNKNOWN) continue;
      ++unknowns;
      const double v = std::min(std::max(f[i], 0.0), 1.0);
      EXPECT_NEAR(tar[i * 4 + c], int(B * v + 0.5), 1) << i << " channel " << c;
    }
  }
  EXPECT_EQ(3 * 13, unknowns);  // the disc of radius 2
}

TEST(SpotRemove, HealTakesTheSourceTexture) {
  // The source carries a bump over a flat field; the destination is flat at
  // another level: the bump arrives, the level stays the destination's.
  const auto pic = [](int x, int y, int c) {
    if (c == 3) return PIXEL(0xFFFF);
    if (x < 15) return PIXEL((x - 6) * (x - 6) + (y - 8) * (y - 8) <= 1 ? 30000 : 20000);
    return PIXEL(40000);
  };
  Picture p(31, 17, pic);
  ASSERT_EQ(S_OK, HealOnto(p, Spot(6, 8, 23, 8, 3, SPOT_HEAL, 100, 0)));
  EXPECT_GT(p.At(23, 8, 0), 40000 + 5000);
  EXPECT_EQ(40000, p.At(23 + 4, 8, 0));
}

TEST(SpotRemove, DetectSearchesRingsUpToTheLimit) {
  CSpotRemove e;
  const auto dots = [](std::vector<std::pair<int, int>> at) {
    return [=](int x, int y, int c) {
      if (c == 3) return PIXEL(0xFFFF);
      for (const auto& d : at)
        if (d.first == x && d.second == y) return PIXEL(60000);
      return PIXEL(10000);
    };
  };
  {
    // A dot at the spot: ring 1's first position (x0 + 1, y0) sees the same
    // dot one pixel to the left, half of the texture in common; nothing later
    // does better, and equal scores keep the earlier position.
    Picture p(41, 41, dots({{20, 20}}));
    tagSpotRemoveSetting s = Spot(0, 0, 20, 20, 2, SPOT_CLONE, 100, 0);
    ASSERT_EQ(S_OK, e.DetectSpot(p.buf, s));
    EXPECT_EQ(21, s.nSrcX);
    EXPECT_EQ(20, s.nSrcY);
  }
  {
    // Radius 2, step 1, limit 4: the last position of ring 3 (x0 + 3, y0 - 3)
    // is visited and an exact copy there wins; a copy on ring 4 is not seen.
    Picture p(41, 41, dots({{20, 20}, {23, 17}}));
    tagSpotRemoveSetting s = Spot(0, 0, 20, 20, 2, SPOT_CLONE, 100, 0);
    ASSERT_EQ(S_OK, e.DetectSpot(p.buf, s));
    EXPECT_EQ(23, s.nSrcX);
    EXPECT_EQ(17, s.nSrcY);
    Picture far(41, 41, dots({{20, 20}, {16, 20}}));
    s = Spot(0, 0, 20, 20, 2, SPOT_CLONE, 100, 0);
    ASSERT_EQ(S_OK, e.DetectSpot(far.buf, s));
    EXPECT_EQ(21, s.nSrcX);
  }
  {
    // Feather at least the radius with R > 4: step R reaches the limit at
    // once, the destination is the answer.
    Picture p(41, 41, Gray);
    tagSpotRemoveSetting s = Spot(1, 1, 20, 20, 3, SPOT_CLONE, 100, 3);
    ASSERT_EQ(S_OK, e.DetectSpot(p.buf, s));
    EXPECT_EQ(20, s.nSrcX);
    EXPECT_EQ(20, s.nSrcY);
    tagSpotRemoveSetting none = Spot(1, 1, 20, 20, 0, SPOT_CLONE, 100, 0);
    EXPECT_EQ(E_FAIL, e.DetectSpot(p.buf, none));
    EXPECT_EQ(1, none.nSrcX);
    tagSpotRemoveSetting huge = Spot(1, 1, 20, 20, 4000, SPOT_CLONE, 100, 100);
    EXPECT_EQ(E_INVALIDARG, e.DetectSpot(p.buf, huge));
    EXPECT_EQ(1, huge.nSrcX);
  }
}

TEST(SpotRemove, PasteCopiesTheDiscOfARegion) {
  CSpotRemove e;
  const auto mark = [](int, int, int c) { return PIXEL(c == 3 ? 7 : 50000 + c); };
  Picture patch(9, 9, mark), dst(20, 10, Gray);
  // Clone style, R = 2 around (4, 4) of the patch, placed at (10, 3) of dst.
  const tagSpotRemoveSetting s = Spot(0, 0, 4, 4, 2, SPOT_CLONE, 100, 0);
  ASSERT_EQ(S_OK, e.PasteSpotBuffer(dst.buf, patch.buf, s, tagVxRECT{10, 3, 19, 10}, tagVxRECT{0, 0, 9, 7}));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      const int i = y - 3, j = x - 10;
      const bool in = i >= 0 && j >= 0 && j < 9 && (i - 4) * (i - 4) + (j - 4) * (j - 4) < 4;
      ASSERT_EQ(in ? 50000 : Gray(x, y, 0), dst.At(x, y, 0)) << x << "," << y;
      ASSERT_EQ(Gray(x, y, 3), dst.At(x, y, 3));
    }
  const std::vector<PIXEL> before = dst.px;
  EXPECT_EQ(S_OK, e.PasteSpotBuffer(dst.buf, patch.buf, s, tagVxRECT{5, 5, 5, 5}, tagVxRECT{1, 1, 1, 1}));
  EXPECT_EQ(E_INVALIDARG, e.PasteSpotBuffer(dst.buf, patch.buf, s, tagVxRECT{0, 0, 3, 3}, tagVxRECT{0, 0, 3, 4}));
  // Rectangles reaching past either picture are refused before any copy.
  EXPECT_EQ(E_INVALIDARG, e.PasteSpotBuffer(dst.buf, patch.buf, s, tagVxRECT{15, 0, 24, 9}, tagVxRECT{0, 0, 9, 9}));
  EXPECT_EQ(E_INVALIDARG, e.PasteSpotBuffer(dst.buf, patch.buf, s, tagVxRECT{0, 0, 9, 9}, tagVxRECT{-1, 0, 8, 9}));
  EXPECT_EQ(before, dst.px);
  tagPixelBuffer none = patch.buf;
  none.pBuffer = nullptr;
  LogCapture log;
  EXPECT_EQ(E_POINTER, e.PasteSpotBuffer(dst.buf, none, s, tagVxRECT{0, 0, 1, 1}, tagVxRECT{0, 0, 1, 1}));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] spotSrcBuffer.pBuffer is nullptr!"));
}

}  // namespace
