// The engine's seamless clone on packed and planar, 8- and 16-bit pictures:
// a target that is the source shifted by a constant everywhere around a
// region takes source + that constant inside it, whatever the weights, the
// levels and the tiles; the level map, the tiles, the reuse of a mask, the
// contour data and the regions past the 254th.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "photo/clone/MeanValueClonePhoto.h"
#include "engutil/host/CpuCount.h"

namespace {

using photo::MeanValueClone;

// A picture of W x H pixels, packed (B, G, R, A) or planar (R, G, B), 8 or
// 16 bits a sample; channels are addressed as R = 0, G = 1, B = 2, A = 3.
struct Picture {
  int w, h;
  bool planar, wide;
  std::vector<uint8_t> bytes;  // packed: one buffer; planar: three planes one after another

  Picture(int width, int height, bool isPlanar, bool isWide)
      : w(width), h(height), planar(isPlanar), wide(isWide), bytes(size_t(width * height) * (wide ? 2 : 1) * 4) {}
  int sample() const { return wide ? 2 : 1; }
  int stride() const { return planar ? w * sample() : w * 4 * sample(); }
  size_t offset(int x, int y, int ch) const {
    if (planar) return size_t(ch) * size_t(stride()) * size_t(h) + size_t(y) * stride() + size_t(x) * sample();
    const int packed = ch == 3 ? 3 : 2 - ch;  // B, G, R, A
    return size_t(y) * stride() + (size_t(x) * 4 + packed) * sample();
  }
  int get(int x, int y, int ch) const {
    const size_t o = offset(x, y, ch);
    return wide ? int(bytes[o] | (bytes[o + 1] << 8)) : bytes[o];
  }
  void set(int x, int y, int ch, int v) {
    const size_t o = offset(x, y, ch);
    bytes[o] = uint8_t(v);
    if (wide) bytes[o + 1] = uint8_t(v >> 8);
  }
  uint8_t* plane(int ch) { return bytes.data() + offset(0, 0, ch); }
  ::CloneImage packed(RECT patch, RECT image) {
    return ::CloneImage{patch, image, stride(), wide ? PIXEL_FORMAT_16U : PIXEL_FORMAT_8U, bytes.data()};
  }
  ::CloneImagePlanarRGB planes(RECT patch, RECT image) {
    return ::CloneImagePlanarRGB{
        patch, image, stride(), wide ? PIXEL_FORMAT_16U : PIXEL_FORMAT_8U, plane(0), plane(1), plane(2)};
  }
};

struct Mask {
  int w, h;
  std::vector<uint8_t> px;
  Mask(int width, int height) : w(width), h(height), px(size_t(width * height), 0) {}
  uint8_t& at(int x, int y) { return px[size_t(y * w + x)]; }
  void Box(int x0, int y0, int x1, int y1, uint8_t v = 255) {  // inclusive
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) at(x, y) = v;
  }
  ::CloneMask mask() { return ::CloneMask{RECT{0, 0, w, h}, w, 0, px.data()}; }
};

// Source: a texture; target: source + shift[ch] (scaled to the sample
// width), alpha a marker, and inside the mask unrelated values.
struct Scene {
  Picture source, target;
  Mask m;
  int shift[3];
  Scene(int w, int h, bool planar, bool wide)
      : source(w, h, planar, wide), target(w, h, planar, wide), m(w, h), shift{7, -5, 3} {
    const int scale = wide ? 256 : 1;
    for (int ch = 0; ch < 3; ++ch) shift[ch] *= scale;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int ch = 0; ch < 3; ++ch) {
          const int v = 60 + (x * 7 + y * 13 + ch * 29) % 120;
          source.set(x, y, ch, v * scale);
          target.set(x, y, ch, v * scale + shift[ch]);
        }
    if (!planar)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) target.set(x, y, 3, 77);
  }
  // Unrelated values under the mask: only the clone puts source + shift there.
  void Scramble() {
    for (int y = 0; y < m.h; ++y)
      for (int x = 0; x < m.w; ++x)
        if (m.at(x, y))
          for (int ch = 0; ch < 3; ++ch) target.set(x, y, ch, (x * 31 + y * 17) % 50);
  }
  bool Clone(MeanValueClone& clone, int mode, RECT patch, RECT image) {
    clone.SetImageSize(int(image.right), int(image.bottom));
    if (target.planar)
      return clone.ProcessMeanValueClonePlanar(source.planes(patch, RECT{}), target.planes(patch, image), m.mask(),
                                               ::CloneBlendingMode(mode));
    return clone.ProcessMeanValueCloneBGRA(source.packed(patch, RECT{}), target.packed(patch, image), m.mask(),
                                           ::CloneBlendingMode(mode));
  }
  // Pixels that must hold source + shift; the rest of the picture is
  // compared with `before`.
  int Wrong(const Picture& before, const std::vector<std::pair<int, int>>& expectedShift) const {
    std::vector<uint8_t> want(size_t(m.w * m.h), 0);
    for (const auto& p : expectedShift) want[size_t(p.second * m.w + p.first)] = 1;
    int wrong = 0;
    for (int y = 0; y < m.h; ++y)
      for (int x = 0; x < m.w; ++x) {
        for (int ch = 0; ch < 3; ++ch) {
          const int expected =
              want[size_t(y * m.w + x)] ? source.get(x, y, ch) + shift[ch] : before.get(x, y, ch);
          wrong += target.get(x, y, ch) != expected;
        }
        if (!target.planar) wrong += target.get(x, y, 3) != 77;
      }
    return wrong;
  }
  std::vector<std::pair<int, int>> MaskPixels() const {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < m.h; ++y)
      for (int x = 0; x < m.w; ++x)
        if (m.px[size_t(y * m.w + x)]) out.push_back({x, y});
    return out;
  }
};

RECT Whole(int w, int h) { return RECT{0, 0, w, h}; }

struct Form {
  bool planar, wide;
  int mode;
};

std::string FormName(const testing::TestParamInfo<Form>& info) {
  return std::string(info.param.planar ? "Planar" : "Packed") + (info.param.wide ? "16" : "8") + "Mode" +
         std::to_string(info.param.mode);
}

std::vector<Form> AllForms() {
  std::vector<Form> forms;
  for (bool planar : {false, true})
    for (bool wide : {false, true})
      for (int mode = 1; mode <= 4; ++mode) forms.push_back(Form{planar, wide, mode});
  return forms;
}

class CloneForms : public testing::TestWithParam<Form> {};

// A box with a hole and a separate stroke, deep enough for several levels,
// inside a larger patch placed inside the image: every mask pixel becomes
// source + shift, the rest and the alpha samples stay.
TEST_P(CloneForms, RegionTakesTheConstantShift) {
  const Form f = GetParam();
  Scene s(120, 100, f.planar, f.wide);
  s.m.Box(20, 15, 95, 85);
  s.m.Box(50, 40, 60, 50, 0);
  s.m.Box(105, 10, 107, 90);
  s.Scramble();
  const Picture before = s.target;
  MeanValueClone clone(0);
  ASSERT_TRUE(s.Clone(clone, f.mode, RECT{40, 30, 160, 130}, Whole(300, 200)));
  EXPECT_GT(clone.m_nSampleStep, 4);
  EXPECT_EQ(s.Wrong(before, s.MaskPixels()), 0);
}

// A region on the patch's edge (the patch at the image's corner, so that the
// region's pixels on the image's first column and row are untrusted): its
// contour runs over its own edge pixels; the trusted ones keep the target,
// the untrusted ones take the membrane, which is the shift there too.
TEST_P(CloneForms, RegionOnThePatchEdge) {
  const Form f = GetParam();
  Scene s(60, 50, f.planar, f.wide);
  s.m.Box(0, 0, 39, 29);
  const Picture unscrambled = s.target;
  s.Scramble();
  // Trusted edge pixels of the region carry their own difference: keep
  // them as the target had them.
  for (int x = 1; x <= 39; ++x)
    for (int ch = 0; ch < 3; ++ch) s.target.set(x, 0, ch, unscrambled.get(x, 0, ch));
  const Picture before = s.target;
  MeanValueClone clone(0);
  ASSERT_TRUE(s.Clone(clone, f.mode, Whole(60, 50), RECT{0, 0, 200, 200}));
  EXPECT_EQ(s.Wrong(before, s.MaskPixels()), 0);
}

INSTANTIATE_TEST_SUITE_P(AllForms, CloneForms, testing::ValuesIn(AllForms()), FormName);

// Source and target of different sample widths, or a format that is
// neither: refused, nothing written.
TEST(CloneRefusals, MixedOrUnknownFormatsWriteNothing) {
  Scene s(40, 30, false, false);
  s.m.Box(10, 10, 30, 20);
  s.Scramble();
  const std::vector<uint8_t> before = s.target.bytes;
  MeanValueClone clone(0);
  clone.SetImageSize(40, 30);
  ::CloneImage source = s.source.packed(Whole(40, 30), RECT{});
  ::CloneImage target = s.target.packed(Whole(40, 30), Whole(40, 30));
  source.ePixelFormat = PIXEL_FORMAT_16U;
  EXPECT_FALSE(clone.ProcessMeanValueCloneBGRA(source, target, s.m.mask(), BLENDING_PRODUCTION));
  source.ePixelFormat = ClonePixelFormat(2);
  target.ePixelFormat = ClonePixelFormat(2);
  EXPECT_FALSE(clone.ProcessMeanValueCloneBGRA(source, target, s.m.mask(), BLENDING_PRODUCTION));
  EXPECT_EQ(s.target.bytes, before);
  // An empty mask is no refusal: there is nothing to do.
  Mask none(40, 30);
  EXPECT_TRUE(clone.ProcessMeanValueCloneBGRA(s.source.packed(Whole(40, 30), RECT{}), s.target.packed(Whole(40, 30), Whole(40, 30)),
                                              none.mask(), BLENDING_PRODUCTION));
  EXPECT_EQ(s.target.bytes, before);
}

// Level codes by distance from the outside: strokes at most four pixels
// wide are all 255 (step 1); 509 and more from the outside is 247 (step 256).
TEST(CloneLevels, CodesAndTheCoarsestStep) {
  {
    Scene s(40, 30, false, false);
    s.m.Box(5, 5, 8, 25);
    s.m.Box(15, 5, 35, 8);
    s.m.Box(15, 15, 15, 25);
    MeanValueClone clone(0);
    ASSERT_TRUE(s.Clone(clone, 1, Whole(40, 30), Whole(40, 30)));
    EXPECT_EQ(clone.m_nSampleStep, 1);
    for (const auto& p : s.MaskPixels()) EXPECT_EQ(clone.m_pLevelMapCopy[p.second * clone.m_nAlignedWidth + p.first], 255);
  }
  {
    MeanValueClone clone(0);
    const int n = 1030;
    std::vector<uint8_t> mask(size_t(n * n), 255);
    clone.SetImageSize(n, n);
    clone.m_nRoiWidth = clone.m_nRoiHeight = n;
    clone.m_nAlignedWidth = clone.m_nAlignedHeight = (n + 15) & ~15;
    clone.m_nMaskStride = n;
    clone.m_nValidRight = clone.m_nValidBottom = n;
    clone.m_bMaskChanged = true;
    ASSERT_TRUE(clone.MaskPreProcess(mask.data()));
    EXPECT_EQ(clone.m_nSampleStep, 256);
    const int aw = clone.m_nAlignedWidth;
    // d counts from the dilated outside: the border ring has d 0.
    EXPECT_EQ(clone.m_pLevelMap[515 * aw + 515], 247);
    EXPECT_EQ(clone.m_pLevelMap[0 * aw + 500], 255);
    EXPECT_EQ(clone.m_pLevelMap[1 * aw + 500], 255);
    EXPECT_EQ(clone.m_pLevelMap[2 * aw + 500], 254);
    EXPECT_EQ(clone.m_pLevelMap[6 * aw + 500], 253);
    EXPECT_EQ(clone.m_pLevelMap[254 * aw + 500], 248);
    EXPECT_EQ(clone.m_pLevelMap[509 * aw + 509], 247);
  }
}

// Tiles: 1024 x 1024 is one, one pixel more gives four sharing the middle
// grid column and row.
TEST(CloneTiles, SplitAboveOneMegapixel) {
  MeanValueClone clone(0);
  clone.m_nSampleStep = 8;
  EXPECT_EQ(clone.SplitRect(RECT{0, 0, 1024, 1024}).size(), 1u);
  const auto four = clone.SplitRect(RECT{0, 0, 1025, 1024});
  ASSERT_EQ(four.size(), 4u);
  // mx = 0 + up(512) = 512, my = 512
  EXPECT_EQ(four[0].right, 513);
  EXPECT_EQ(four[1].left, 512);
  EXPECT_EQ(four[0].bottom, 513);
  EXPECT_EQ(four[2].top, 512);
  EXPECT_EQ(four[3].right, 1025);
  EXPECT_EQ(four[3].bottom, 1024);
}

// A region larger than one tile, touching the patch's edge so that its
// contour points on the shared grid column and row are its own pixels:
// every tile gives them their difference, so they keep the target.
TEST(CloneTiles, SharedContourPointsKeepTheTarget) {
  const int w = 1100, h = 1000;
  Scene s(w, h, true, false);
  s.m.Box(0, 0, w - 1, h - 1);
  const Picture unscrambled = s.target;
  s.Scramble();
  for (int x = 0; x < w; ++x)
    for (int y : {0, h - 1})
      for (int ch = 0; ch < 3; ++ch) s.target.set(x, y, ch, unscrambled.get(x, y, ch));
  for (int y = 0; y < h; ++y)
    for (int x : {0, w - 1})
      for (int ch = 0; ch < 3; ++ch) s.target.set(x, y, ch, unscrambled.get(x, y, ch));
  const Picture before = s.target;
  MeanValueClone clone(0);
  ASSERT_TRUE(s.Clone(clone, 1, RECT{10, 10, 10 + w, 10 + h}, Whole(w + 20, h + 20)));
  ASSERT_EQ(clone.SplitRect(clone.m_pRegionRects[0]).size(), 4u);
  EXPECT_EQ(s.Wrong(before, s.MaskPixels()), 0);
}

// A region deep enough for the coarsest level (code 247, step 256), cloned
// whole in four tiles: the vertical passes from 256 down to 2 leave every
// pixel at source + shift.
TEST(CloneLevels, CoarsestLevelThroughTheWholeClone) {
  const int n = 1050;
  Scene s(n, n, true, true);
  s.m.Box(10, 10, n - 11, n - 11);
  s.Scramble();
  const Picture before = s.target;
  MeanValueClone clone(0);
  ASSERT_TRUE(s.Clone(clone, 2, RECT{5, 5, 5 + n, 5 + n}, Whole(n + 10, n + 10)));
  EXPECT_EQ(clone.m_nSampleStep, 256);
  EXPECT_EQ(clone.SplitRect(clone.m_pRegionRects[0]).size(), 4u);
  EXPECT_EQ(s.Wrong(before, s.MaskPixels()), 0);
}

// A patch partly outside the image: the part inside (and the grid margin)
// is cloned, region pixels farther out keep the target.
TEST(CloneGeometry, PatchPartlyOutsideTheImage) {
  Scene s(100, 60, false, false);
  s.m.Box(10, 10, 89, 49);
  s.Scramble();
  const Picture before = s.target;
  MeanValueClone clone(0);
  // Patch columns 0..99 are image columns -40..59.
  ASSERT_TRUE(s.Clone(clone, 2, RECT{-40, 20, 60, 80}, Whole(300, 300)));
  const int S = clone.m_nSampleStep;
  int inside = 0, outside = 0;
  for (const auto& p : s.MaskPixels()) {
    const bool cloned = s.target.get(p.first, p.second, 0) == s.source.get(p.first, p.second, 0) + s.shift[0] &&
                        s.target.get(p.first, p.second, 1) == s.source.get(p.first, p.second, 1) + s.shift[1];
    if (p.first >= 40) inside += !cloned;
    if (p.first < 40 - 2 * S - 1) outside += s.target.get(p.first, p.second, 0) != before.get(p.first, p.second, 0);
  }
  EXPECT_EQ(inside, 0);
  EXPECT_EQ(outside, 0);
}

// The same mask again reuses the regions and the level map (another mode,
// another target) and gives what a first call gives; after ReleaseBuffer the
// maps are rebuilt.
TEST(CloneReuse, SameMaskAndRelease) {
  auto make = [](bool scramble) {
    Scene s(90, 70, false, false);
    s.m.Box(10, 10, 80, 60);
    s.m.Box(30, 30, 40, 40, 0);
    for (int y = 0; y < 70; ++y)
      for (int x = 0; x < 90; ++x) s.target.set(x, y, 1, (x * x + y) % 200);  // not a constant shift
    if (scramble) s.Scramble();
    return s;
  };
  Scene fresh = make(true);
  MeanValueClone reference(0);
  ASSERT_TRUE(fresh.Clone(reference, 2, Whole(90, 70), Whole(90, 70)));

  MeanValueClone clone(0);
  Scene first = make(false);
  ASSERT_TRUE(first.Clone(clone, 1, Whole(90, 70), Whole(90, 70)));
  const uint8_t* labels = clone.m_pMaskMap;
  Scene second = make(true);
  ASSERT_TRUE(second.Clone(clone, 2, Whole(90, 70), Whole(90, 70)));
  EXPECT_FALSE(clone.m_bMaskChanged);
  EXPECT_EQ(clone.m_pMaskMap, labels);
  EXPECT_EQ(second.target.bytes, fresh.target.bytes);

  clone.ReleaseBuffer();
  EXPECT_EQ(clone.m_pMaskMap, nullptr);
  Scene third = make(true);
  ASSERT_TRUE(third.Clone(clone, 2, Whole(90, 70), Whole(90, 70)));
  EXPECT_TRUE(clone.m_bMaskChanged);
  EXPECT_EQ(third.target.bytes, fresh.target.bytes);
}

// 300 separate dots: one labelling holds 254, the rest are cloned by
// further passes; every dot takes the shift.
TEST(CloneRegions, MoreThan254RegionsAreAllCloned) {
  Scene s(64, 44, true, true);
  int dots = 0;
  for (int y = 2; y < 42 && dots < 300; y += 2)
    for (int x = 2; x < 62 && dots < 300; x += 2, ++dots) s.m.at(x, y) = 255;
  ASSERT_EQ(dots, 300);
  s.Scramble();
  const Picture before = s.target;
  MeanValueClone clone(0);
  ASSERT_TRUE(s.Clone(clone, 3, Whole(64, 44), Whole(64, 44)));
  EXPECT_EQ(s.Wrong(before, s.MaskPixels()), 0);
}

// One worker and all workers give the same bytes (the worker count of the
// engine's clone is the suggested thread number).
TEST(CloneThreads, OneAndManyWorkersAgree) {
  for (int mode : {1, 2, 4}) {
    SCOPED_TRACE(mode);
    auto make = [] {
      Scene s(150, 120, false, true);
      s.m.Box(10, 10, 140, 110);
      s.m.Box(60, 50, 70, 58, 0);
      for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 150; ++x) s.target.set(x, y, 0, (x * 131 + y * 71) % 60000);
      s.Scramble();
      return s;
    };
    Scene one = make(), many = make();
    engutil::MeanValueClone single(1);
    single.SetImageSize(150, 120);
    ASSERT_TRUE(single.ProcessMeanValueCloneBGRA(
        photo::ToUtility(one.source.packed(Whole(150, 120), RECT{})),
        photo::ToUtility(one.target.packed(Whole(150, 120), Whole(150, 120))), photo::ToUtility(one.m.mask()), mode));
    MeanValueClone all(0);
    EXPECT_EQ(all.m_nThreadCount, engutil::g_cpu_count.GetSuggestedThreadNumber());
    ASSERT_TRUE(many.Clone(all, mode, Whole(150, 120), Whole(150, 120)));
    EXPECT_EQ(one.target.bytes, many.target.bytes);
  }
}

// Contour data of a region on the image's left column: the points there
// are untrusted, moved to column -1, with difference and confidence 0.
TEST(CloneContours, LeftColumnPointsAreMovedOut) {
  Scene s(30, 20, false, false);
  s.m.Box(0, 5, 10, 14);
  MeanValueClone clone(0);
  ASSERT_TRUE(s.Clone(clone, 2, Whole(30, 20), Whole(30, 20)));
  const auto& region = clone.m_regions.at(0);
  ASSERT_EQ(region.vContours.size(), 1u);
  const auto& points = region.vContours[0];
  const size_t n = points.size();
  std::vector<float> d0(n), d1(n), d2(n), conf(n);
  std::vector<int16_t> pts(2 * n), next(2 * n);
  std::vector<uint8_t> valid(n), lum(n);
  engutil::ContourInfo info{};
  info.nPointCount = int32_t(n);
  info.pDiffBlue = d0.data();
  info.pDiffGreen = d1.data();
  info.pDiffRed = d2.data();
  info.pPoints = pts.data();
  info.pNextPoints = next.data();
  info.pValidFlags = valid.data();
  info.pConfidence = conf.data();
  info.pLuminance = lum.data();
  clone.GetValidContour(region, &info);
  clone.GetContourVector(region, &info);
  clone.GetContourDifferenceBGRA(region, &info, s.source.bytes.data(), s.target.bytes.data(), 0, 0);
  clone.GetContourConfidence(region, &info);
  int moved = 0;
  for (size_t i = 0; i < n; ++i) {
    if (points[i].x == 0) {
      EXPECT_EQ(valid[i], 0);
      EXPECT_EQ(pts[2 * i], -1);
      EXPECT_EQ(d0[i], 0.0f);
      EXPECT_EQ(conf[i], 0.0f);
      ++moved;
    } else {
      EXPECT_EQ(valid[i], 255);
      EXPECT_EQ(conf[i], 1.0f);
      EXPECT_EQ(d0[i], float(s.shift[2]));  // packed channel 0 is blue
    }
    EXPECT_EQ(next[2 * i], pts[2 * ((i + 1) % n)]);
  }
  EXPECT_EQ(moved, 12);  // the region's column-0 pixels and the ring's two corners
}

// The deviation confidence, one contour at a time.
TEST(CloneContours, DeviationConfidence) {
  struct Case {
    const char* name;
    std::vector<float> diff;  // the same in the three channels
    std::vector<uint8_t> valid;
    bool enabled;
    std::vector<float> expected;
  };
  // The Part's rule, written out: z over the trusted points, 1 within 2.5
  // deviations, falling to the floor at 4.5.
  auto expectedFor = [](const std::vector<float>& d) {
    double mean = 0, var = 0;
    for (float v : d) mean += v;
    mean /= double(d.size());
    for (float v : d) var += (v - mean) * (v - mean);
    const double sigma = std::sqrt(var / double(d.size()));
    std::vector<float> out;
    for (float v : d) {
      const double z = sigma > 1 ? std::fabs(v - mean) / sigma : 0;
      out.push_back(std::min(1.0f, std::max(1.1920929e-07f, float(1 - (z - 2.5) * 0.5))));
    }
    return out;
  };
  std::vector<float> spread(40, 0.0f);
  for (size_t i = 0; i < spread.size(); ++i) spread[i] = i % 2 ? 10.0f : -10.0f;  // mean 0, sigma 10
  std::vector<float> moderate = spread, far = spread;
  moderate.push_back(45.0f);  // z about 3.7
  far.push_back(1000.0f);     // z about 6.3
  const std::vector<float> expectedModerate = expectedFor(moderate);
  ASSERT_GT(expectedModerate.back(), 0.2f);
  ASSERT_LT(expectedModerate.back(), 0.8f);
  std::vector<float> flat(20, 0.0f);
  flat.push_back(4.0f);  // sigma about 0.85: no channel lowers anything
  const Case cases[] = {
      {"sigma at most 1 never lowers", flat, std::vector<uint8_t>(21, 255), true, std::vector<float>(21, 1.0f)},
      {"moderate outlier", moderate, std::vector<uint8_t>(41, 255), true, expectedModerate},
      {"far outlier", far, std::vector<uint8_t>(41, 255), true, [&] {
         std::vector<float> e(41, 1.0f);
         e.back() = 1.1920929e-07f;
         return e;
       }()},
      {"switched off", far, std::vector<uint8_t>(41, 255), false, std::vector<float>(41, 1.0f)},
      {"untrusted points", {100, 0, 0}, {0, 255, 255}, true, {0, 1, 1}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    std::vector<float> d = t.diff, conf(d.size(), -1.0f);
    std::vector<uint8_t> valid = t.valid;
    engutil::ContourInfo info{};
    info.nPointCount = int32_t(d.size());
    info.pDiffBlue = info.pDiffGreen = info.pDiffRed = d.data();
    info.pValidFlags = valid.data();
    info.pConfidence = conf.data();
    engutil::GetContourDeviationConfidence(info, t.enabled);
    for (size_t i = 0; i < d.size(); ++i) EXPECT_FLOAT_EQ(conf[i], t.expected[i]) << i;
  }
}

// Eye-bag weighting: a contour of one luminance ends the adjustment for the
// rest of the region; otherwise the darkest points count 0.4 times.
TEST(CloneContours, EyeBagConfidenceStopsAtAUniformContour) {
  MeanValueClone clone(0);
  engutil::ConnectedRegion region{};
  region.vContours.resize(2);
  std::vector<engutil::ContourInfo> infos(2);
  std::vector<std::vector<uint8_t>> lum = {{100, 100, 100}, {40, 100, 160}};
  std::vector<std::vector<uint8_t>> valid(2, std::vector<uint8_t>(3, 255));
  std::vector<std::vector<float>> conf(2, std::vector<float>(3, 1.0f));
  for (int k = 0; k < 2; ++k) {
    region.vContours[size_t(k)].resize(3);
    infos[size_t(k)].nPointCount = 3;
    infos[size_t(k)].pLuminance = lum[size_t(k)].data();
    infos[size_t(k)].pValidFlags = valid[size_t(k)].data();
    infos[size_t(k)].pConfidence = conf[size_t(k)].data();
  }
  clone.GetContourEyeBagConfidence(region, infos.data());
  EXPECT_EQ(conf[1], std::vector<float>({1.0f, 1.0f, 1.0f}));
  std::swap(lum[0], lum[1]);
  infos[0].pLuminance = lum[0].data();
  infos[1].pLuminance = lum[1].data();
  clone.GetContourEyeBagConfidence(region, infos.data());
  EXPECT_FLOAT_EQ(conf[0][0], 0.4f);
  EXPECT_FLOAT_EQ(conf[0][1], 1.0f);
  EXPECT_FLOAT_EQ(conf[0][2], 1.0f);
}

}  // namespace
