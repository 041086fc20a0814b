// The mean-value region clone: its sampling table and level map, the mask
// change test, contour trust and confidence, the piece split, and what the
// membrane does to pictures whose target and source differ in known ways;
// the weights' sums without their points of confidence 0 and eight points a
// step, each against the plain four-lane sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Bounded.h"
#include "platform/HostInfo.h"
#include "InChild.h"
#include "engutil/clone/CloneWeightsLanes.h"
#include "engutil/clone/MeanValueClone.h"

namespace {

using engutil::CloneImage;
using engutil::CloneMask;
using engutil::ConnectedRegion;
using engutil::ContourInfo;
using engutil::MeanValueClone;
using engutil::RECT;

// Four channels per pixel, 8- or 16-bit samples.
struct Picture {
  int w, h, depth;  // depth 0: 8-bit, 1: 16-bit
  std::vector<uint8_t> bytes;
  Picture(int width, int height, int d) : w(width), h(height), depth(d), bytes(size_t(width * height * 4 * (d + 1))) {}
  int stride() const { return w * 4 * (depth + 1); }
  int get(int x, int y, int c) const {
    const size_t i = size_t((y * w + x) * 4 + c);
    return depth ? reinterpret_cast<const uint16_t*>(bytes.data())[i] : bytes[i];
  }
  void set(int x, int y, int c, int v) {
    const size_t i = size_t((y * w + x) * 4 + c);
    if (depth)
      reinterpret_cast<uint16_t*>(bytes.data())[i] = uint16_t(v);
    else
      bytes[i] = uint8_t(v);
  }
  CloneImage image() {
    const RECT all{0, 0, w, h};
    return CloneImage{all, all, stride(), engutil::ClonePixelFormat(depth), bytes.data()};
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
  CloneMask mask() { return CloneMask{RECT{0, 0, w, h}, w, px.data()}; }
};

const int kSource[3] = {100, 110, 120};
const int kShift[3] = {20, -15, 30};  // sum 65: full confidence
constexpr int kAlpha = 7;

// Flat source; target = source + shift + f(x, y). The confidence limits are
// in sample units, so the shift is not scaled with the depth.
template <typename F>
void Fill(Picture& source, Picture& target, F extra) {
  const int scale = source.depth ? 256 : 1;
  for (int y = 0; y < source.h; ++y)
    for (int x = 0; x < source.w; ++x)
      for (int c = 0; c < 3; ++c) {
        source.set(x, y, c, kSource[c] * scale);
        target.set(x, y, c, kSource[c] * scale + kShift[c] + extra(x, y, c));
        source.set(x, y, 3, kAlpha);
        target.set(x, y, 3, kAlpha + 1);
      }
}

// Prepares the geometry MaskPreProcess reads, as an entry point would.
void SetGeometry(MeanValueClone& clone, int w, int h, int maskStride) {
  clone.m_nRoiWidth = w;
  clone.m_nRoiHeight = h;
  clone.m_nAlignedWidth = (w + 15) & ~15;
  clone.m_nAlignedHeight = (h + 15) & ~15;
  clone.m_nMaskStride = maskStride;
  clone.m_nValidLeft = clone.m_nValidTop = 0;
  clone.m_nValidRight = w;
  clone.m_nValidBottom = h;
  clone.m_bMaskChanged = true;
}

TEST(CloneSetUp, SamplingTableRuns) {
  MeanValueClone clone(1);
  const struct {
    int from, to, level;
  } runs[] = {{254, 255, 255}, {250, 253, 254}, {242, 249, 253}, {226, 241, 252},
              {194, 225, 251}, {130, 193, 250}, {2, 129, 249},   {0, 1, 248}};
  for (const auto& r : runs)
    for (int v = r.from; v <= r.to; ++v) EXPECT_EQ(engutil::subsample_mapping_table[v], r.level) << v;
}

TEST(CloneSetUp, LevelMapFallsFromTheRimInward) {
  {
    MeanValueClone clone(1);
    Mask m(30, 9);
    m.Box(3, 4, 26, 4);
    SetGeometry(clone, m.w, m.h, m.w);
    ASSERT_TRUE(clone.MaskPreProcess(m.px.data()));
    for (int x = 3; x <= 26; ++x) EXPECT_EQ(clone.m_pLevelMap[4 * clone.m_nAlignedWidth + x], 255);
    EXPECT_EQ(clone.m_pLevelMap[3 * clone.m_nAlignedWidth + 5], 0);
    EXPECT_EQ(clone.m_nSampleStep, 1);
  }
  {
    MeanValueClone clone(0);
    Mask m(620, 620);
    m.Box(10, 10, 609, 609);
    SetGeometry(clone, m.w, m.h, m.w);
    ASSERT_TRUE(clone.MaskPreProcess(m.px.data()));
    const int aw = clone.m_nAlignedWidth;
    EXPECT_EQ(clone.m_pLevelMap[10 * aw + 10], 255);
    EXPECT_EQ(clone.m_pLevelMap[310 * aw + 310], 248);
    EXPECT_EQ(clone.m_pLevelMap[310 * aw + 5], 0);
    EXPECT_EQ(clone.m_nSampleStep, 128);
    // The valid area covers the work area: the region's rectangle is its box.
    const RECT& r = clone.m_pRegionRects[0];
    EXPECT_EQ(std::vector<int64_t>({r.left, r.top, r.right, r.bottom}), std::vector<int64_t>({10, 10, 610, 610}));
  }
}

TEST(CloneSetUp, SameMaskReusesRegionsChangedPixelDoesNot) {
  MeanValueClone clone(2);
  Picture source(40, 30, 0), target(40, 30, 0);
  Fill(source, target, [](int, int, int) { return 0; });
  Mask m(40, 30);
  m.Box(10, 8, 25, 20);
  clone.SetImageSize(40, 30);
  clone.ProcessMeanValueCloneBGRA(source.image(), target.image(), m.mask(), 1);
  EXPECT_TRUE(clone.m_bMaskChanged);
  const ConnectedRegion* regions = clone.m_regions.data();
  clone.ProcessMeanValueCloneBGRA(source.image(), target.image(), m.mask(), 1);
  EXPECT_FALSE(clone.m_bMaskChanged);
  EXPECT_EQ(clone.m_regions.data(), regions);
  m.at(12, 12) = 0;
  clone.ProcessMeanValueCloneBGRA(source.image(), target.image(), m.mask(), 1);
  EXPECT_TRUE(clone.m_bMaskChanged);
  clone.ReleaseBuffer();
  clone.ProcessMeanValueCloneBGRA(source.image(), target.image(), m.mask(), 1);
  EXPECT_TRUE(clone.m_bMaskChanged);
}

TEST(CloneSetUp, SetImageSizeForgetsTheSimilarityMap) {
  MeanValueClone clone(1);
  engutil::QvImage map{};
  clone.SetSimilarityMap(&map, engutil::QvRect{1, 2, 3, 4}, engutil::QvPoint{5, 6});
  clone.SetImageSize(10, 10);
  EXPECT_EQ(clone.m_pSimilarityMap, nullptr);
  EXPECT_EQ(clone.m_similarityRect.width, 0);
  EXPECT_EQ(clone.m_similarityOffset.x, 0);
}

// Calls that must write nothing: a mask eroded to nothing, mixed depths, a
// work area too wide for the 16-bit contour points.
TEST(CloneSetUp, RefusedCallsWriteNothing) {
  Picture source(20, 20, 0), target(20, 20, 0);
  Fill(source, target, [](int, int, int) { return 0; });
  const std::vector<uint8_t> before = target.bytes;
  MeanValueClone clone(1);
  clone.SetImageSize(20, 20);
  {
    Mask m(20, 20);
    m.at(10, 10) = 255;
    clone.ProcessMeanValueCloneBGRAInnerContour(source.image(), target.image(), m.mask(), 1);
    EXPECT_EQ(target.bytes, before);
    EXPECT_EQ(m.at(10, 10), 0);  // the caller's mask is eroded in place
  }
  {
    Picture wide(20, 20, 1);
    Mask m(20, 20);
    m.Box(5, 5, 15, 15);
    const std::vector<uint8_t> maskBefore = m.px;
    clone.ProcessMeanValueCloneBGRAInnerContour(wide.image(), target.image(), m.mask(), 1);
    clone.ProcessMeanValueCloneBGRA(wide.image(), target.image(), m.mask(), 1);
    EXPECT_EQ(target.bytes, before);
    EXPECT_EQ(m.px, maskBefore);
  }
  {
    Mask m(20, 20);
    m.Box(5, 5, 15, 15);
    CloneImage t = target.image();
    t.rcPatch.right = 40000;  // refused before any pixel is read
    clone.ProcessMeanValueCloneBGRA(source.image(), t, m.mask(), 1);
    EXPECT_EQ(target.bytes, before);
  }
}

// One contour of n points at (x, 5), with the arrays a test fills.
struct Contour {
  ConnectedRegion region{};
  std::vector<float> b, g, r, conf;
  std::vector<int16_t> points, next;
  std::vector<uint8_t> valid, lum;
  ContourInfo info{};
  explicit Contour(int n) : b(size_t(n)), g(size_t(n)), r(size_t(n)), conf(size_t(n)), points(size_t(2 * n)),
                            next(size_t(2 * n)), valid(size_t(n), 255), lum(size_t(n)) {
    region.vContours.resize(1);
    for (int i = 0; i < n; ++i) {
      region.vContours[0].push_back(engutil::ClonePoint{i, 5});
      points[size_t(2 * i)] = int16_t(i);
      points[size_t(2 * i + 1)] = 5;
    }
    info.nPointCount = n;
    info.pDiffBlue = b.data();
    info.pDiffGreen = g.data();
    info.pDiffRed = r.data();
    info.pPoints = points.data();
    info.pNextPoints = next.data();
    info.pValidFlags = valid.data();
    info.pConfidence = conf.data();
    info.pLuminance = lum.data();
  }
};

TEST(CloneConfidence, DifferenceSumsAndSimilarity) {
  MeanValueClone clone(1);
  const float sums[] = {90.0f, 340.0f, 340.5f, 501.0f, 215.0f};
  const float expected[] = {1.0f, 0.0f, 0.0001f, 0.0f, std::sqrt(125.0f * 0.004f)};
  Contour c(5);
  for (int i = 0; i < 5; ++i) {
    c.b[size_t(i)] = -sums[i] / 2;  // signs do not count
    c.g[size_t(i)] = sums[i] / 4;
    c.r[size_t(i)] = sums[i] / 4;
  }
  clone.GetContourConfidence(c.region, &c.info);
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(c.conf[size_t(i)], expected[i]) << sums[i];

  // Map values 153 (0.6: unchanged) and 38 (x 0.498); column 2 lies outside
  // the map's rectangle.
  std::vector<uint8_t> pixels(16 * 16, 153);
  engutil::QvImage map{};
  map.width = map.height = 16;
  map.depth = 8;
  map.channels = 1;
  map.rowStride = 16;
  map.imageData = pixels.data();
  Contour d(4);
  for (int i = 0; i < 4; ++i) d.b[size_t(i)] = 10;
  pixels[size_t((5 + 1) * 16 + 1 + 1)] = 38;  // point 1 through the offset (1, 1)
  clone.SetSimilarityMap(&map, engutil::QvRect{0, 0, 2, 10}, engutil::QvPoint{1, 1});
  d.valid[3] = 0;
  clone.GetContourConfidence(d.region, &d.info);
  EXPECT_FLOAT_EQ(d.conf[0], 1.0f);
  EXPECT_NEAR(d.conf[1], 0.498f, 0.001f);
  EXPECT_EQ(d.conf[2], 0.0f);
  EXPECT_EQ(d.conf[3], 0.0f);
}

TEST(CloneConfidence, PointsOnThePictureBorderAreUntrustedAndMovedOut) {
  MeanValueClone clone(1);
  clone.SetImageSize(20, 20);
  clone.m_nRoiLeft = 0;
  clone.m_nRoiTop = 0;
  Contour c(3);
  c.region.vContours[0] = {{0, 5}, {5, 19}, {19, 0}};
  clone.GetValidContour(c.region, &c.info);
  clone.GetContourVector(c.region, &c.info);
  EXPECT_EQ(std::vector<uint8_t>(c.valid), std::vector<uint8_t>({0, 0, 0}));
  EXPECT_EQ(std::vector<int16_t>(c.points), std::vector<int16_t>({-1, 5, 5, 20, 20, -1}));
  EXPECT_EQ(std::vector<int16_t>(c.next), std::vector<int16_t>({5, 20, 20, -1, -1, 5}));
  clone.m_nRoiLeft = 3;  // the same points inside a larger picture
  c.region.vContours[0] = {{0, 5}, {5, 6}, {7, 7}};
  clone.GetValidContour(c.region, &c.info);
  EXPECT_EQ(std::vector<uint8_t>(c.valid), std::vector<uint8_t>({255, 255, 255}));
}

// A contour of uniform luminance ends the darkening for the rest of the
// region; otherwise darker points keep 40 % to 100 %.
TEST(CloneConfidence, EyeBagStopRule) {
  MeanValueClone clone(1);
  Contour c(4);
  c.region.vContours.resize(2, c.region.vContours[0]);
  std::vector<float> conf2(4, 1.0f);
  std::vector<uint8_t> lum2 = {100, 100, 200, 200};
  ContourInfo infos[2] = {c.info, c.info};
  infos[1].pConfidence = conf2.data();
  infos[1].pLuminance = lum2.data();
  std::fill(c.conf.begin(), c.conf.end(), 1.0f);
  std::fill(c.lum.begin(), c.lum.end(), 80);
  clone.GetContourEyeBagConfidence(c.region, infos);
  EXPECT_EQ(conf2, std::vector<float>(4, 1.0f));
  c.lum = {100, 100, 200, 200};
  clone.GetContourEyeBagConfidence(c.region, infos);
  EXPECT_FLOAT_EQ(c.conf[0], 0.4f);  // the darkest, below the mean 150
  EXPECT_FLOAT_EQ(c.conf[2], 1.0f);
  EXPECT_FLOAT_EQ(conf2[0], 0.4f);
}

TEST(CloneConfidence, DebugImageColours) {
  MeanValueClone clone(1);
  clone.SetImageSize(8, 8);
  Contour c(3);
  c.conf = {0.25f, 0.75f, 1.0f};
  c.valid[2] = 0;
  engutil::QvImage* image = clone.CreateConfidenceDebugImage(c.info);
  ASSERT_NE(image, nullptr);
  const unsigned char* row = image->imageData + 5 * image->rowStride;
  EXPECT_EQ(std::vector<int>({row[0], row[1], row[2]}), std::vector<int>({0, 128, 255}));
  EXPECT_EQ(std::vector<int>({row[3], row[4], row[5]}), std::vector<int>({0, 255, 128}));
  EXPECT_EQ(std::vector<int>({row[6], row[7], row[8]}), std::vector<int>({0, 0, 0}));
  engutil::qvReleaseImage(&image);
}

TEST(ClonePieces, LargeRectanglesSplitIntoFourSharingTheSplitLines) {
  MeanValueClone clone(1);
  const auto pieces = clone.SplitRect(RECT{5, 7, 2005, 607});
  ASSERT_EQ(pieces.size(), 4u);
  const std::vector<std::vector<int64_t>> expected = {
      {5, 7, 1006, 308}, {1005, 7, 2005, 308}, {5, 307, 1006, 607}, {1005, 307, 2005, 607}};
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(std::vector<int64_t>({pieces[i].left, pieces[i].top, pieces[i].right, pieces[i].bottom}), expected[i]);
  EXPECT_EQ(clone.SplitRect(RECT{0, 0, 1024, 1024}).size(), 1u);

  // A sample step wider than half the rectangle puts the row split on its
  // bottom edge: the pieces stay inside it, and none is empty.
  clone.m_nSampleStep = 2048;
  const auto flat = clone.SplitRect(RECT{0, 0, 3000, 400});
  const std::vector<std::vector<int64_t>> kept = {{0, 0, 2049, 400}, {2048, 0, 3000, 400}};
  ASSERT_EQ(flat.size(), kept.size());
  for (size_t i = 0; i < kept.size(); ++i)
    EXPECT_EQ(std::vector<int64_t>({flat[i].left, flat[i].top, flat[i].right, flat[i].bottom}), kept[i]);
}

struct CloneCase {
  int depth;
  int mode;
};

class CloneInvariants : public ::testing::TestWithParam<CloneCase> {};

// Target = source + c all around: every confidence is 1 and the weights sum
// to one, so the whole region becomes source + c; alpha stays.
TEST_P(CloneInvariants, ConstantShiftCarriesOver) {
  const CloneCase p = GetParam();
  Picture source(40, 32, p.depth), target(40, 32, p.depth);
  Fill(source, target, [](int, int, int) { return 0; });
  // Pixels deeper than the contour's 3 x 3 reach must be written by the clone.
  for (int y = 11; y <= 20; ++y)
    for (int x = 13; x <= 25; ++x) target.set(x, y, 0, 0);
  Mask m(40, 32);
  m.Box(10, 8, 28, 23);
  MeanValueClone clone(3);
  clone.SetImageSize(40, 32);
  clone.ProcessMeanValueCloneBGRA(source.image(), target.image(), m.mask(), p.mode);
  const int scale = p.depth ? 256 : 1;
  for (int y = 8; y <= 23; ++y)
    for (int x = 10; x <= 28; ++x) {
      if (!m.at(x, y)) continue;
      for (int c = 0; c < 3; ++c) ASSERT_EQ(target.get(x, y, c), kSource[c] * scale + kShift[c]) << x << "," << y;
      ASSERT_EQ(target.get(x, y, 3), kAlpha + 1);
    }
}

// No contour point is trusted by the similarity map: the weights sum to 0
// and the whole region, its contour pixels too, receives the source
// unchanged.
TEST_P(CloneInvariants, NoConfidenceGivesTheSource) {
  const CloneCase p = GetParam();
  Picture source(40, 32, p.depth), target(40, 32, p.depth);
  Fill(source, target, [](int, int, int) { return 0; });
  Mask m(40, 32);
  m.Box(10, 8, 28, 23);
  std::vector<uint8_t> pixels(40 * 32, 255);
  engutil::QvImage map{40, 32, 8, 1, 40, {0, 0, 40, 32}, pixels.data(), true};
  MeanValueClone clone(2);
  clone.SetImageSize(40, 32);
  clone.SetSimilarityMap(&map, engutil::QvRect{0, 0, 1, 1}, engutil::QvPoint{0, 0});
  clone.ProcessMeanValueCloneBGRA(source.image(), target.image(), m.mask(), p.mode);
  const int scale = p.depth ? 256 : 1;
  for (int y = 8; y <= 23; ++y)
    for (int x = 10; x <= 28; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(target.get(x, y, c), kSource[c] * scale) << x << "," << y;
}

// The 200 x 200 scene of the confidence-0 cases: source 20 and target 230
// everywhere (a difference sum of 630, confidence 0), and a mask.
struct FlatScene {
  FlatScene(int depth, bool (*inside)(int, int))
      : source(200, 200, depth), target(200, 200, depth), scale(depth ? 256 : 1) {
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) {
        for (int c = 0; c < 3; ++c) source.set(x, y, c, 20 * scale);
        if (inside(x, y)) m.at(x, y) = 255;
      }
    ResetTarget();
  }
  void ResetTarget() {
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x)
        for (int c = 0; c < 3; ++c) target.set(x, y, c, 230 * scale);
  }
  // Samples that are not the source where `cloned` holds and the target
  // elsewhere.
  template <typename F>
  int Wrong(F cloned) const {
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x)
        for (int c = 0; c < 3; ++c) wrong += target.get(x, y, c) != (cloned(x, y) ? 20 : 230) * scale;
    return wrong;
  }
  Picture source, target;
  Mask m{200, 200};
  int scale;
};

// Every contour point at confidence 0, for its difference or because it lies
// on the picture's left edge: the region receives the source exactly, its
// contour pixels too.
TEST_P(CloneInvariants, EveryPointAtConfidenceZeroGivesTheSource) {
  struct Shape {
    const char* name;
    bool (*inside)(int x, int y);
  };
  const Shape shapes[] = {
      {"disc", [](int x, int y) { return (x - 100) * (x - 100) + (y - 100) * (y - 100) <= 30 * 30; }},
      {"left column", [](int x, int y) { return x == 0 && y >= 50 && y < 150; }},
      {"half disc on the left edge", [](int x, int y) { return x * x + (y - 100) * (y - 100) <= 30 * 30; }},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    FlatScene scene(GetParam().depth, shape.inside);
    MeanValueClone clone(3);
    clone.SetImageSize(200, 200);
    clone.ProcessMeanValueCloneBGRA(scene.source.image(), scene.target.image(), scene.m.mask(), GetParam().mode);
    EXPECT_EQ(scene.Wrong(shape.inside), 0);
  }
}

// 400 discs of radius 2, more parts than one labelling holds: every one is
// cloned (to the source exactly, as above), through either entry point; a
// second plain call with the same mask too.
TEST_P(CloneInvariants, MasksOfMoreThan254PartsAreClonedWhole) {
  for (const bool inner : {false, true}) {
    SCOPED_TRACE(inner ? "inner contour" : "plain");
    FlatScene scene(GetParam().depth, [](int x, int y) {
      const int dx = x % 10 - 5, dy = y % 10 - 5;
      return dx * dx + dy * dy <= 4;
    });
    const Mask given = scene.m;
    MeanValueClone clone(2);
    clone.SetImageSize(200, 200);
    const CloneImage source = scene.source.image(), target = scene.target.image();
    if (inner) {
      clone.ProcessMeanValueCloneBGRAInnerContour(source, target, scene.m.mask(), GetParam().mode);
    } else {
      clone.ProcessMeanValueCloneBGRA(source, target, scene.m.mask(), GetParam().mode);
      EXPECT_EQ(scene.m.px, given.px);  // the plain entry leaves the caller's mask
      scene.ResetTarget();
      clone.ProcessMeanValueCloneBGRA(source, target, scene.m.mask(), GetParam().mode);
    }
    // The inner entry's mask is what its erosion left of each disc.
    int parts = 0;
    for (int y = 5; y < 200; y += 10)
      for (int x = 5; x < 200; x += 10) parts += scene.m.at(x, y) != 0;
    EXPECT_EQ(parts, 400);
    EXPECT_EQ(scene.Wrong([&scene](int x, int y) { return scene.m.at(x, y) != 0; }), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(DepthsAndModes, CloneInvariants,
                         ::testing::Values(CloneCase{0, 1}, CloneCase{0, 2}, CloneCase{0, 3}, CloneCase{0, 4},
                                           CloneCase{1, 1}, CloneCase{1, 2}, CloneCase{1, 3}, CloneCase{1, 4}));

// A linear ramp of differences: exact mean-value weights reproduce linear
// functions, so mode 2 gives the ramp within rounding; the approximate
// weights of mode 1 stay within the same bound on this convex box.
TEST(CloneMembrane, LinearRamp) {
  for (const int mode : {2, 1}) {
    Picture source(64, 48, 0), target(64, 48, 0);
    // At most 28 per channel off the source: every confidence is 1.
    auto ramp = [](int x, int y, int c) {
      return int(std::lround((x - 32) * 0.6 + (y - 24) * 0.4)) * (c == 1 ? -1 : 1) - kShift[c];
    };
    Fill(source, target, ramp);
    const Picture expected = target;
    Mask m(64, 48);
    m.Box(8, 6, 55, 41);
    MeanValueClone clone(4);
    clone.SetImageSize(64, 48);
    clone.ProcessMeanValueCloneBGRA(source.image(), target.image(), m.mask(), mode);
    int worst = 0;
    for (int y = 6; y <= 41; ++y)
      for (int x = 8; x <= 55; ++x)
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(target.get(x, y, c) - expected.get(x, y, c)));
    EXPECT_LE(worst, 1) << "mode " << mode;  // both measured 0 on this box
  }
}

// The grid rules on small rows: at step B only the two ends of a run of B
// columns that holds a pixel of that level are evaluated, once; the kernels
// fill that level's pixels only, from the grid values around them.
TEST(CloneMembrane, GridRowsAndKernels) {
  Contour contour(3);  // with mode 0 an evaluated pixel reads 0
  {
    std::vector<uint8_t> labels(13, 1), codes = {252, 255, 253, 255, 253, 255, 255, 255, 254, 253, 255, 255, 253};
    labels[12] = 0;
    std::vector<float> p0(13, -1), p1(13, -1), p2(13, -1);
    float* const planes[3] = {p0.data(), p1.data(), p2.data()};
    engutil::EvaluateGridRow(planes, labels.data(), codes.data(), 13, 0, 0, 4, 1, 253, 1, &contour.info, 0);
    std::vector<float> evaluated(13, -1);
    evaluated[0] = evaluated[4] = 0;
    EXPECT_EQ(p0, evaluated);
    EXPECT_EQ(p2, evaluated);
    EXPECT_EQ(codes, std::vector<uint8_t>({255, 255, 253, 255, 255, 255, 255, 255, 254, 253, 255, 255, 253}));
    // Step 1 evaluates exactly the pixels marked exact.
    std::fill(p1.begin(), p1.end(), -1.0f);
    engutil::EvaluateGridRow(planes, labels.data(), codes.data(), 13, 0, 0, 1, 1, 255, 1, &contour.info, 0);
    for (size_t i = 0; i < 13; ++i) EXPECT_EQ(p1[i], codes[i] == 255 && labels[i] == 1 ? 0.0f : -1.0f) << i;
  }
  {
    const std::vector<uint8_t> labels(9, 1), codes = {255, 253, 254, 253, 255, 253, 253, 253, 255};
    std::vector<float> v = {0, -1, -1, -1, 8, -1, -1, -1, 16};
    float* const planes[3] = {v.data(), v.data(), v.data()};
    std::vector<float> expected = {0, 2, -1, 6, 8, 10, 12, 14, 16};
    // Three channels on one plane: each pixel is written three times with
    // the same value.
    engutil::UpSampleHorizontal(planes, labels.data(), codes.data(), 9, 4, 1, 253);
    EXPECT_EQ(v, expected);
  }
  {
    const std::vector<uint8_t> labels(6, 1), codes = {255, 255, 254, 255, 255, 255};
    std::vector<float> v = {0, 4, -1, -1, 10, 8};
    float* const planes[3] = {v.data(), v.data(), v.data()};
    engutil::UpSampleVertical(planes, labels.data(), codes.data(), 2, 2, 2, 2, 1, 254);
    EXPECT_EQ(v, std::vector<float>({0, 4, 5, -1, 10, 8}));
  }
  {
    // Rows of nine (two groups of four and one more), step 4: the three rows
    // between two grid rows filled at their pixels of the code and part
    // only, each channel from its own plane.
    const int w = 9;
    std::vector<uint8_t> labels(size_t(4 * w), 1), codes(size_t(4 * w), 253);
    for (int i = 1; i < 4; ++i) {
      codes[size_t(i * w + 2)] = 254;   // another code
      labels[size_t(i * w + 5)] = 2;    // another part
    }
    codes[size_t(2 * w + 8)] = 255;  // the single last column, one row
    std::vector<float> planesData[3];
    for (int ch = 0; ch < 3; ++ch) {
      planesData[ch].assign(size_t(5 * w), -1.0f);
      for (int u = 0; u < w; ++u) {
        planesData[ch][size_t(u)] = float(u) * 1.5f + float(ch);
        planesData[ch][size_t(4 * w + u)] = 20.0f - float(u) * 0.75f - float(ch);
      }
    }
    float* const planes[3] = {planesData[0].data(), planesData[1].data(), planesData[2].data()};
    engutil::UpSampleVertical(planes, labels.data(), codes.data(), w, w, w, 4, 1, 253);
    for (int ch = 0; ch < 3; ++ch)
      for (int i = 1; i < 4; ++i)
        for (int u = 0; u < w; ++u) {
          const float top = float(u) * 1.5f + float(ch), bottom = 20.0f - float(u) * 0.75f - float(ch);
          const bool filled = u != 2 && u != 5 && !(i == 2 && u == 8);
          EXPECT_EQ(planesData[ch][size_t(i * w + u)], filled ? top + (bottom - top) * (float(i) * 0.25f) : -1.0f)
              << ch << " " << i << " " << u;
        }
  }
}

// Deep inside a large part the membrane is sampled on a coarse grid and
// filled in linearly. Against the same clone with every level forced to the
// exact one, the result may differ by the interpolation error of a smooth
// membrane plus rounding: measured at most 1 here, bound 2.
TEST(CloneMembrane, SparseSamplingFollowsTheExactMembrane) {
  const int w = 232, h = 196;
  // Differences that vary along the contour, |c| <= 30 per channel.
  auto wave = [](int x, int y, int c) {
    return int(std::lround(8.0 * std::sin(x * 0.05 + c) + 6.0 * std::cos(y * 0.07 - c))) - kShift[c] / 2;
  };
  Mask m(w, h);
  m.Box(12, 10, 219, 185);
  m.Box(150, 60, 170, 90, 0);  // a hole: a second contour
  for (const int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    Picture source(w, h, 0), sparse(w, h, 0);
    Fill(source, sparse, wave);
    Picture exact = sparse, sparseAllWorkers = sparse;
    MeanValueClone clone(1);
    clone.SetImageSize(w, h);
    clone.ProcessMeanValueCloneBGRA(source.image(), sparse.image(), m.mask(), mode);
    ASSERT_GE(clone.m_nSampleStep, 32);  // the grid really is coarse inside
    // Evaluated pixels end with the exact code; most of the inside must not.
    int interpolated = 0, inside = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (m.at(x, y)) {
          ++inside;
          interpolated += clone.m_pLevelMap[y * clone.m_nAlignedWidth + x] != 255 &&
                          clone.m_pLevelMap[y * clone.m_nAlignedWidth + x] != 0;
        }
    EXPECT_GT(interpolated, inside / 2);
    // Same mask again: the stored level map is reused, here made all exact.
    const size_t mapBytes = size_t(clone.m_nAlignedWidth) * size_t(clone.m_nAlignedHeight);
    for (size_t i = 0; i < mapBytes; ++i)
      if (clone.m_pLevelMapCopy[i]) clone.m_pLevelMapCopy[i] = 255;
    clone.m_nSampleStep = 1;
    clone.ProcessMeanValueCloneBGRA(source.image(), exact.image(), m.mask(), mode);
    ASSERT_FALSE(clone.m_bMaskChanged);
    int worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(sparse.get(x, y, c) - exact.get(x, y, c)));
    EXPECT_LE(worst, 2);

    // The workers share the grid rows of every level; any count gives the same bytes.
    MeanValueClone many(0);
    many.SetImageSize(w, h);
    bounded::Within("clone", [&] {
      many.ProcessMeanValueCloneBGRA(source.image(), sparseAllWorkers.image(), m.mask(), mode);
    });
    EXPECT_EQ(sparseAllWorkers.bytes, sparse.bytes);
  }
}

// Contour points on the split column and row lie in two pieces; each piece
// must give them their difference.
TEST(CloneMembrane, SplitLinesKeepTheirDifference) {
  Picture source(2004, 604, 0), target(2004, 604, 0);
  Fill(source, target, [](int, int, int) { return 0; });
  Mask m(2004, 604);
  m.Box(2, 2, 2001, 601);
  m.Box(10, 10, 1993, 593, 0);  // a frame eight pixels wide
  MeanValueClone clone(0);
  clone.SetImageSize(2004, 604);
  // Its middle, beyond the contours' 3 x 3 reach, must be written.
  for (int y = 4; y < 600; ++y)
    for (int x = 4; x < 2000; ++x)
      if (m.at(x, y) && (x <= 7 || x >= 1996 || y <= 7 || y >= 596)) target.set(x, y, 0, 0);
  // A picture this size is many seconds of work under the thread sanitizer on
  // a busy machine: the bound only has to catch a hang.
  bounded::Within(
      "large clone", [&] { clone.ProcessMeanValueCloneBGRA(source.image(), target.image(), m.mask(), 1); }, 600);
  ASSERT_EQ(clone.m_regions.size(), 1u);
  ASSERT_EQ(clone.SplitRect(clone.m_pRegionRects[0]).size(), 4u);
  for (int y = 0; y < 604; ++y)
    for (int x = 0; x < 2004; ++x)
      if (m.at(x, y)) {
        ASSERT_EQ(target.get(x, y, 0), kSource[0] + kShift[0]) << x << "," << y;
      }
}

// The workers split the rows among themselves; any count gives the same bytes.
// Workers whose shared pool is not running: nothing is written, where the
// clone used to wait for ever.
TEST(CloneThreads, AStoppedSharedPoolWritesNothing) {
  const inchild::Outcome outcome = inchild::Run([] {
    Picture source(40, 32, 0), target(40, 32, 0);
    Fill(source, target, [](int, int, int) { return 0; });
    const std::vector<uint8_t> before = target.bytes;
    Mask m(40, 32);
    m.Box(10, 8, 28, 23);
    engutil::PThreadPool pool;
    pool.CreateThread(2, 0);
    pool.FreeThread();
    MeanValueClone clone(2);
    clone.SetThreadPool(&pool);
    clone.SetImageSize(40, 32);
    clone.ProcessMeanValueCloneBGRA(source.image(), target.image(), m.mask(), 1);
    int64_t changed = 0;
    for (size_t i = 0; i < before.size(); ++i) changed += target.bytes[i] != before[i];
    return changed;
  });
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.value, 0);
}

TEST(CloneThreads, OneAndManyWorkersAgree) {
  auto run = [](int threads, int mode) {
    Picture source(48, 40, 0), target(48, 40, 0);
    Fill(source, target, [](int x, int y, int c) { return ((x * 7 + y * 13 + c * 5) % 41) - 20; });
    Mask m(48, 40);
    m.Box(6, 5, 40, 33);
    m.Box(20, 12, 26, 30, 0);
    m.Box(30, 8, 33, 10, 0);
    MeanValueClone clone(threads);
    clone.SetImageSize(48, 40);
    clone.ProcessMeanValueCloneBGRA(source.image(), target.image(), m.mask(), mode);
    return target.bytes;
  };
  for (const int mode : {1, 4}) {
    std::vector<uint8_t> one, many;
    bounded::Within("clone", [&] {
      one = run(1, mode);
      many = run(0, mode);
    });
    EXPECT_EQ(one, many) << "mode " << mode;
  }
}

// A patch large enough that its finer levels are split among several
// workers (a run takes a worker per 16 K samples of its rows) and its
// coarser ones are not: every count gives the one worker's bytes.
TEST(CloneThreads, APatchSplitAmongSeveralWorkersAgreesWithOne) {
  const int w = 640, h = 480;
  auto run = [&](int threads, int mode) {
    Picture source(w, h, 0), target(w, h, 0);
    Fill(source, target, [](int x, int y, int c) { return ((x * 7 + y * 13 + c * 5) % 41) - 20; });
    Mask m(w, h);
    m.Box(20, 16, 620, 460);
    m.Box(300, 200, 360, 280, 0);
    MeanValueClone clone(threads);
    clone.SetImageSize(w, h);
    clone.ProcessMeanValueCloneBGRA(source.image(), target.image(), m.mask(), mode);
    return target.bytes;
  };
  for (const int mode : {1, 2}) {
    std::vector<uint8_t> one, three, all;
    bounded::Within("clone", [&] {
      one = run(1, mode);
      three = run(3, mode);
      all = run(0, mode);
    });
    EXPECT_EQ(three, one) << "mode " << mode;
    EXPECT_EQ(all, one) << "mode " << mode;
  }
}

// The four-at-a-time weights against the mean-value formulas in double
// precision: on a contour of 4k + 3 points (so that the scalar tail runs
// too), with untrusted points, 8- and 16-bit scales, the membrane rounds to
// within 1 code of the formula's.
TEST(ContourWeights, FourAtATimeMatchTheFormulas) {
  const int n = 4 * 19 + 3;
  std::vector<int16_t> points(2 * n), next(2 * n);
  std::vector<float> d0(n), d1(n), d2(n), conf(n), dist(n + 1), inv(n + 1), tan(n + 1);
  std::vector<uint8_t> valid(n, 255);
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    points[2 * i] = int16_t(std::lround(300 + 200 * std::cos(a)));
    points[2 * i + 1] = int16_t(std::lround(250 + 150 * std::sin(a)));
    conf[size_t(i)] = i % 7 == 0 ? 0.0f : 0.25f + 0.75f * float((i * 37) % 11) / 10.0f;
  }
  for (int i = 0; i < n; ++i) {
    next[2 * i] = points[2 * ((i + 1) % n)];
    next[2 * i + 1] = points[2 * ((i + 1) % n) + 1];
  }
  ContourInfo c{};
  c.nPointCount = n;
  c.pDistance = dist.data();
  c.pInverseDistance = inv.data();
  c.pHalfAngleTan = tan.data();
  c.pDiffBlue = d0.data();
  c.pDiffGreen = d1.data();
  c.pDiffRed = d2.data();
  c.pPoints = points.data();
  c.pNextPoints = next.data();
  c.pValidFlags = valid.data();
  c.pConfidence = conf.data();
  for (double scale : {1.0, 256.0}) {
    for (int i = 0; i < n; ++i) {
      d0[size_t(i)] = float(scale * ((i * 53) % 201 - 100));
      d1[size_t(i)] = float(scale * ((i * 17) % 61));
      d2[size_t(i)] = float(scale * (100 - (i * 29) % 90));
    }
    for (int mode : {1, 2}) {
      for (const auto& p : std::vector<std::pair<int, int>>{{300, 250}, {120, 250}, {450, 200}, {301, 110}}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale << " mode " << mode << " at " << p.first << ","
                                        << p.second);
        double W = 0, S[3] = {0, 0, 0};
        for (int i = 0; i < n; ++i) {
          const double ax = points[2 * i] - p.first, ay = points[2 * i + 1] - p.second;
          const double bx = next[2 * i] - p.first, by = next[2 * i + 1] - p.second;
          const double da = std::hypot(ax, ay);
          double w;
          if (mode == 1) {
            w = std::fabs(ax * by - ay * bx) / (da * da * da);
          } else {
            const int j = (i + n - 1) % n;  // the edge ending at point i
            const double cx = points[2 * j] - p.first, cy = points[2 * j + 1] - p.second;
            auto halfTan = [](double ux, double uy, double vx, double vy) {
              return std::fabs(ux * vy - uy * vx) / (std::hypot(ux, uy) * std::hypot(vx, vy) + ux * vx + uy * vy);
            };
            w = (halfTan(cx, cy, ax, ay) + halfTan(ax, ay, bx, by)) / da;
          }
          w *= conf[size_t(i)];
          W += w;
          S[0] += w * d0[size_t(i)];
          S[1] += w * d1[size_t(i)];
          S[2] += w * d2[size_t(i)];
        }
        float out[3];
        engutil::GetPixelSummand(p.first, p.second, 1, &c, mode, out);
        for (int ch = 0; ch < 3; ++ch) EXPECT_LE(std::fabs(std::lrint(out[ch]) - std::lrint(S[ch] / W)), 1) << ch;
      }
    }
  }
}

namespace clonetermstest {

// A contour (the Contour record above) of random points with fractional
// differences, so that any other order of the sums shows in the low bits,
// and a pattern of confidence 0.
struct RandomContour : Contour {
  RandomContour(int n, uint32_t seed, bool (*dropped)(int)) : Contour(n) {
    uint32_t s = seed;
    const auto next32 = [&s] {
      s = s * 1664525u + 1013904223u;
      return s >> 8;
    };
    for (int i = 0; i < n; ++i) {
      points[size_t(2 * i)] = int16_t(next32() % 200);
      points[size_t(2 * i + 1)] = int16_t(next32() % 150);
      b[size_t(i)] = float(int(next32() % 20001) - 10000) / 77.0f;
      g[size_t(i)] = float(int(next32() % 20001) - 10000) / 131.0f;
      r[size_t(i)] = float(int(next32() % 20001) - 10000) / 3.7f;
      conf[size_t(i)] = dropped(i) ? 0.0f : 0.0001f + float(next32() % 1000) / 999.0f;
    }
    Link();
  }
  // Each point's next point, cyclically.
  void Link() {
    const int n = info.nPointCount;
    for (int i = 0; i < n; ++i)
      for (int e = 0; e < 2; ++e) next[size_t(2 * i + e)] = points[size_t(2 * ((i + 1) % n) + e)];
  }
};

struct TermsCase {
  const char* name;
  std::vector<int> sizes;  // one contour each
  bool (*dropped)(int);
};

}  // namespace clonetermstest

TEST(ContourWeights, PointsOfConfidenceZeroLeftOutChangeNoSumByABit) {
  using clonetermstest::RandomContour;
  const std::vector<clonetermstest::TermsCase> cases = {
      {"none dropped", {79}, [](int) { return false; }},
      {"every third", {401}, [](int i) { return i % 3 == 0; }},
      {"one lane of four", {203}, [](int i) { return i % 4 == 1; }},
      {"a long run and the tail", {333}, [](int i) { return (i > 40 && i < 250) || i > 330; }},
      {"all but a few", {150}, [](int i) { return i % 37 != 5; }},
      {"all dropped", {90}, [](int) { return true; }},
      {"shorter than four lanes", {3, 2}, [](int i) { return i == 1; }},
      {"three contours", {57, 4, 120}, [](int i) { return (i / 5) % 2 == 0; }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::vector<std::unique_ptr<RandomContour>> owned;
    std::vector<ContourInfo> infos;
    for (size_t k = 0; k < tc.sizes.size(); ++k) {
      owned.emplace_back(new RandomContour(tc.sizes[k], uint32_t(7 + 13 * k), tc.dropped));
      infos.push_back(owned.back()->info);
    }
    engutil::ContourTerms terms;
    terms.Build(infos.data(), infos.size());
    engutil::MembraneOptions options;
    options.pTerms = &terms;
    // A grid of pixels, and every contour point's own position (a dropped
    // point's weight there is not 0: the full sums must be taken).
    std::vector<std::pair<int, int>> pixels;
    for (int y = -3; y < 160; y += 7)
      for (int x = -5; x < 210; x += 9) pixels.emplace_back(x, y);
    for (const auto& c : owned)
      for (size_t i = 0; i < c->conf.size(); ++i) pixels.emplace_back(c->points[2 * i], c->points[2 * i + 1]);
    int differing = 0;
    for (int mode : {1, 3}) {
      for (const auto& p : pixels) {
        float full[3], fewer[3];
        engutil::GetPixelSummand(p.first, p.second, int32_t(infos.size()), infos.data(), mode, full);
        engutil::GetPixelSummand(p.first, p.second, int32_t(infos.size()), infos.data(), mode, fewer, options);
        if (std::memcmp(full, fewer, sizeof full) != 0 && ++differing <= 3)
          ADD_FAILURE() << "mode " << mode << " at " << p.first << "," << p.second << ": " << full[0] << " "
                        << full[1] << " " << full[2] << " against " << fewer[0] << " " << fewer[1] << " "
                        << fewer[2];
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

TEST(ContourWeights, EightPointLanesAreTheFourPointLanesToTheBit) {
  if (!vxsys::CpuAllows(vxsys::CpuFeature::kAVX2)) GTEST_SKIP() << "no AVX2";
  // The wide form is taken only where its approximations agree.
  if (!engutil::WideApproximationsAgreeAvx2()) GTEST_SKIP() << "the wide approximations differ: four lanes are used";
  using clonetermstest::RandomContour;
  int differing = 0;
  for (int n : {3, 4, 8, 12, 77, 400}) {
    RandomContour c(n, uint32_t(n), [](int i) { return i % 5 == 2; });
    // Far points too, whose offsets saturate in 16 bits.
    if (n == 77) {
      for (int i = 0; i < n; i += 3) c.points[size_t(2 * i)] = int16_t(i % 2 ? 32000 : -32000);
      c.Link();
    }
    std::vector<std::pair<int, int>> pixels = {{-30000, 5}, {32000, -32000}};
    for (int y = -4; y < 160; y += 11)
      for (int x = -6; x < 210; x += 13) pixels.emplace_back(x, y);
    pixels.emplace_back(c.points[0], c.points[1]);  // on a point: 0 x infinity
    for (const auto& p : pixels) {
      alignas(16) float narrow[16] = {}, wide[16] = {};
      engutil::ApproximateWeightLanes(c.info, 0, n / 4, p.first, p.second, narrow);
      const int32_t taken = engutil::ApproximateWeightLanesAvx2(c.info, n / 4, p.first, p.second, wide);
      EXPECT_EQ(taken, n / 8 * 2);
      engutil::ApproximateWeightLanes(c.info, taken, n / 4, p.first, p.second, wide);
      if (std::memcmp(narrow, wide, sizeof wide) != 0 && ++differing <= 3)
        ADD_FAILURE() << n << " points at " << p.first << "," << p.second << ": weight lanes " << narrow[0] << " "
                      << narrow[1] << " " << narrow[2] << " " << narrow[3] << " against " << wide[0] << " "
                      << wide[1] << " " << wide[2] << " " << wide[3];
    }
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
