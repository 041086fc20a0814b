// The engine's seamless clone on packed B, G, R pictures: what reaches the
// destination for the shapes of mask and difference whose answer is known
// exactly, the contour rules of this form (confidence by difference size,
// border points, luminance lowering), the refused pictures, the quarter
// split, and agreement with the library's 4-sample form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "BgrClonePictures.h"
#include "engutil/core/VariantSettings.h"

namespace {

using namespace clonefx;
using yoska::MeanValueClone;

constexpr int32_t kW = 40, kH = 30;

int32_t Clamp8(int32_t v) { return std::min(255, std::max(0, v)); }

// One contour's records over arrays of its own, all points trusted with
// confidence 1, and a one-contour region of its points.
struct Contour {
  std::vector<float> db, dg, dr, conf;
  std::vector<uint8_t> valid, lum;
  std::vector<int16_t> points, next;
  engutil::ContourInfo info{};
  engutil::ConnectedRegion region;

  explicit Contour(const std::vector<engutil::ClonePoint>& pts)
      : db(pts.size()), dg(pts.size()), dr(pts.size()), conf(pts.size(), 1.0f), valid(pts.size(), 255),
        lum(pts.size()), points(2 * pts.size()), next(2 * pts.size()), region{1, RECT{0, 0, 1, 1}, {0, 0}, {pts}} {
    for (size_t i = 0; i < pts.size(); ++i) {
      points[2 * i] = int16_t(pts[i].x);
      points[2 * i + 1] = int16_t(pts[i].y);
    }
    info.nPointCount = int32_t(pts.size());
    info.pDiffBlue = db.data();
    info.pDiffGreen = dg.data();
    info.pDiffRed = dr.data();
    info.pPoints = points.data();
    info.pNextPoints = next.data();
    info.pValidFlags = valid.data();
    info.pConfidence = conf.data();
    info.pLuminance = lum.data();
  }
  Contour(const Contour&) = delete;
  Contour& operator=(const Contour&) = delete;
};

TEST(FaceSwapCloneForm, KeepsTheReferenceContourRules) {
  namespace s = engutil::settings;
  static_assert(!s::kCloneDifferenceAtPoint && !s::kCloneSigmaConfidence && !s::kCloneRingContours);
  static_assert(s::kCloneLuminanceEachContour);
  static_assert(!engutil::kCloneAllocThrows, "heap blocks that give null on failure");
  static_assert(yoska::MVC_BLEND_FAST == 1 && yoska::MVC_BLEND_EXACT == 2 && yoska::MVC_BLEND_FAST_LUMINANCE == 3 &&
                yoska::MVC_BLEND_EXACT_LUMINANCE == 4);
  EXPECT_EQ(MeanValueClone::FormatOf(0), engutil::PIXEL_FORMAT_8U);
  EXPECT_EQ(MeanValueClone::FormatOf(1), engutil::PIXEL_FORMAT_16U);
  for (int32_t depth : {-1, 2, 3, 7}) EXPECT_EQ(engutil::CloneSampleBytes(MeanValueClone::FormatOf(depth)), 0);
}

// Whole-call cases on 40 x 30 8-bit pictures with a 24 x 18 box at (8, 6).
TEST(FaceSwapClone, EightBitCases) {
  const int32_t d[3] = {20, -10, 5};
  // Pixels at least two inside the box: the 3 x 3 means along the contour
  // never read them.
  const auto deep = [](int32_t x, int32_t y) { return x >= 10 && x < 30 && y >= 8 && y < 22; };
  struct Case {
    const char* name;
    bool inner;
    int32_t mode;
    std::function<void(Mask&)> shape;
    std::function<int32_t(int32_t, int32_t, int)> source, target;
    // The destination expected at a masked pixel (-1: not checked).
    std::function<int32_t(int32_t, int32_t, int, int32_t src, int32_t before)> expect;
  };
  const auto same = [](int32_t, int32_t, int, int32_t, int32_t before) { return before; };
  const auto other = [](int32_t x, int32_t y, int c) { return 200 - 3 * x + 2 * y - 20 * c; };
  const auto inside = [](int32_t x, int32_t y, int, int32_t src, int32_t) {
    return x > 8 && x < 31 && y > 6 && y < 23 ? src : -1;
  };
  const std::vector<Case> cases = {
      {"empty mask", true, 1, [](Mask&) {}, Smooth, other, same},
      {"a bar the erosion removes", true, 1, [](Mask& m) { m.Box(5, 10, 35, 12); }, Smooth, other, same},
      // The contour pixels themselves carry their measured difference in
      // every mode; the membrane between them is 0.
      {"mode 0 pastes the source", false, 0, [](Mask& m) { m.Box(8, 6, 32, 24); }, Smooth, other, inside},
      {"mode 9 pastes the source", false, 9, [](Mask& m) { m.Box(8, 6, 32, 24); }, Smooth, other, inside},
      {"no difference along the contour", false, 1, [](Mask& m) { m.Box(8, 6, 32, 24); }, Smooth,
       [&](int32_t x, int32_t y, int c) { return deep(x, y) ? other(x, y, c) : Smooth(x, y, c); },
       [](int32_t, int32_t, int, int32_t src, int32_t) { return src; }},
      {"uniform difference, fast", false, 1, [](Mask& m) { m.Box(8, 6, 32, 24); },
       [&](int32_t x, int32_t y, int c) { return deep(x, y) && x > 20 ? 250 - c : Smooth(x, y, c); },
       [&](int32_t x, int32_t y, int c) { return deep(x, y) ? 3 : Smooth(x, y, c) + d[c]; },
       [&](int32_t, int32_t, int c, int32_t src, int32_t) { return Clamp8(src + d[c]); }},
      {"uniform difference, exact", false, 2, [](Mask& m) { m.Box(8, 6, 32, 24); },
       [&](int32_t x, int32_t y, int c) { return deep(x, y) && x > 20 ? 250 - c : Smooth(x, y, c); },
       [&](int32_t x, int32_t y, int c) { return deep(x, y) ? 3 : Smooth(x, y, c) + d[c]; },
       [&](int32_t, int32_t, int c, int32_t src, int32_t) { return Clamp8(src + d[c]); }},
      {"uniform difference, inner contour", true, 1, [](Mask& m) { m.Box(7, 5, 33, 25); }, Smooth,
       [&](int32_t x, int32_t y, int c) { return deep(x, y) ? 3 : Smooth(x, y, c) + d[c]; },
       [&](int32_t, int32_t, int c, int32_t src, int32_t) { return Clamp8(src + d[c]); }},
  };
  MeanValueClone clone;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Picture<uint8_t> source(kW, kH, k.source), target(kW, kH, k.target);
    const Picture<uint8_t> before = target;
    Mask mask(kW, kH);
    k.shape(mask);
    Clone(clone, source, target, mask, k.mode, k.inner);
    // The inner-contour entry leaves the caller's mask eroded, and the
    // eroded mask is what was cloned.
    int32_t wrong = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x)
        for (int c = 0; c < 3; ++c) {
          const int32_t want =
              mask.In(x, y) ? k.expect(x, y, c, source.at(x, y, c), before.at(x, y, c)) : before.at(x, y, c);
          if (want >= 0 && target.at(x, y, c) != want && wrong++ < 5)
            ADD_FAILURE() << "at " << x << ", " << y << " channel " << c << ": " << int(target.at(x, y, c))
                          << " for " << want;
        }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(FaceSwapClone, InnerContourErodesTheCallersMask) {
  MeanValueClone clone;
  Picture<uint8_t> source(kW, kH, Smooth), target(kW, kH, Smooth);
  Mask mask(kW, kH);
  mask.Box(5, 10, 35, 12).Box(10, 15, 20, 25);
  Clone(clone, source, target, mask, 1, true);
  Mask want(kW, kH);
  want.Box(11, 16, 19, 24);
  EXPECT_EQ(mask.bytes, want.bytes);
}

// The confidence of a trusted point by s = |dB| + |dG| + |dR|; a point on
// the border has none.
TEST(FaceSwapClone, ConfidenceBySizeOfDifference) {
  struct Row {
    float b, g, r;
    uint8_t valid;
    float confidence;
  };
  const std::vector<Row> rows = {
      {20, -10, 5, 255, 1.0f},    {-90, 0, 0, 255, 1.0f},      {100, -100, 15, 255, std::sqrt(0.5f)},
      {0, 0, 340, 255, 0.0f},     {400, 0, 0, 255, 0.0001f},   {250, -250, 0, 255, 0.0001f},
      {300, 300, 0, 255, 0.0f},   {20, -10, 5, 0, 0.0f},
  };
  const size_t n = rows.size();
  Contour c(std::vector<engutil::ClonePoint>(n, {1, 1}));
  for (size_t i = 0; i < n; ++i) {
    c.db[i] = rows[i].b;
    c.dg[i] = rows[i].g;
    c.dr[i] = rows[i].r;
    c.valid[i] = rows[i].valid;
  }
  MeanValueClone clone(MeanValueClone::WorkerCount{1});
  clone.GetContourConfidence(c.region, &c.info);
  for (size_t i = 0; i < n; ++i) EXPECT_FLOAT_EQ(c.conf[i], rows[i].confidence) << "row " << i;
}

// A point far off (s > 500) does not pull the membrane at all; one of
// 340 < s <= 500 barely does. 16-bit pictures take the difference at the
// point, so one destination pixel changes one point's difference only.
TEST(FaceSwapClone, OutlyingContourPoints) {
  const int32_t d[3] = {20, -10, 5};
  const auto source = [](int32_t x, int32_t y, int c) { return 1000 * (c + 1) + 7 * x + 5 * y; };
  for (int32_t outlier : {600, 400}) {
    SCOPED_TRACE(outlier);
    Picture<uint16_t> src(kW, kH, source);
    Picture<uint16_t> dst(kW, kH, [&](int32_t x, int32_t y, int c) { return source(x, y, c) + d[c]; });
    // (8, 15) lies on the box's left edge.
    dst.at(8, 15, 0) = uint16_t(src.at(8, 15, 0) + outlier - 15);
    dst.at(8, 15, 1) = uint16_t(src.at(8, 15, 1) + 10);
    dst.at(8, 15, 2) = uint16_t(src.at(8, 15, 2) + 5);
    Mask mask(kW, kH);
    mask.Box(8, 6, 32, 24);
    MeanValueClone clone;
    Clone(clone, src, dst, mask, 1);
    int32_t off = 0, offFar = 0;
    for (int32_t y = 7; y < 23; ++y)
      for (int32_t x = 9; x < 31; ++x)
        for (int c = 0; c < 3; ++c) {
          const int32_t delta = std::abs(int32_t(dst.at(x, y, c)) - (source(x, y, c) + d[c]));
          off = std::max(off, delta);
          if (std::abs(x - 8) + std::abs(y - 15) > 3) offFar = std::max(offFar, delta);
        }
    if (outlier == 600) {
      EXPECT_EQ(off, 0);
    } else {
      // Weight 0.0001 against 1 for its neighbours: at most a level's pull,
      // and only next to the point.
      EXPECT_LE(off, 1);
      EXPECT_EQ(offFar, 0);
    }
  }
}

// 16-bit pictures: the confidence reads the raw differences, so a uniform
// difference of s <= 500 is pasted (clamped at 65535) and one beyond 500
// trusts no point: the region then takes the source.
TEST(FaceSwapClone, SixteenBitSamples) {
  const auto deep = [](int32_t x, int32_t y) { return x >= 10 && x < 30 && y >= 8 && y < 22; };
  struct Case {
    int32_t d[3];
    bool pasted;
  };
  for (const Case& k : {Case{{20, -10, 5}, true}, Case{{5000, -1000, 300}, false}}) {
    SCOPED_TRACE(k.d[0]);
    Picture<uint16_t> src(kW, kH, [&](int32_t x, int32_t y, int c) {
      return deep(x, y) && c == 0 ? 65500 + x : 8000 * (c + 1) + 9 * x + 7 * y;
    });
    Picture<uint16_t> dst(kW, kH,
                          [&](int32_t x, int32_t y, int c) { return deep(x, y) ? 0 : src.at(x, y, c) + k.d[c]; });
    Mask mask(kW, kH);
    mask.Box(8, 6, 32, 24);
    MeanValueClone clone;
    Clone(clone, src, dst, mask, 2);
    for (int32_t y = 6; y < 24; ++y)
      for (int32_t x = 8; x < 32; ++x)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(dst.at(x, y, c), k.pasted ? std::min(int32_t(src.at(x, y, c)) + k.d[c], 65535) : src.at(x, y, c))
              << x << ", " << y << " " << c;
  }
}

// Pictures the clone refuses are left as they were.
TEST(FaceSwapClone, RefusedPicturesAreNotWritten) {
  MeanValueClone clone;
  Picture<uint8_t> src8(kW, kH, Smooth), dst8(kW, kH, [](int32_t, int32_t, int) { return 7; });
  Picture<uint16_t> src16(kW, kH, Smooth);
  const Picture<uint8_t> before = dst8;
  Mask mask(kW, kH);
  mask.Box(8, 6, 32, 24);
  clone.SetImageSize(kW, kH);
  struct Pair {
    const char* name;
    CloneImage source, target;
  };
  CloneImage wide = dst8.Image(0);
  wide.rcImage.right = yoska::MeanValueClone::kMaxSide + 1;
  for (const Pair& p : {Pair{"16-bit into 8-bit", src16.Image(1), dst8.Image(0)},
                        Pair{"depth 2", src8.Image(2), dst8.Image(2)}, Pair{"depth -1", src8.Image(-1), dst8.Image(-1)},
                        Pair{"a side beyond 32767", src8.Image(0), wide}}) {
    SCOPED_TRACE(p.name);
    clone.ProcessMeanValueCloneBGR(p.source, p.target, mask.Record(), 1);
    EXPECT_EQ(dst8.samples, before.samples);
  }
}

// The valid rectangle bounds what is written; the image's border points
// carry no difference and are moved one pixel out.
TEST(FaceSwapClone, ValidRectangleAndBorderPoints) {
  const int32_t d[3] = {20, -10, 5};
  Picture<uint8_t> src(kW, kH, Smooth);
  // The column at the image's left edge is far off: were its points
  // trusted they would pull the membrane.
  // (Rows 8 to 21 only, so that no 3 x 3 mean of a trusted point reads it.)
  Picture<uint8_t> dst(kW, kH, [&](int32_t x, int32_t y, int c) {
    return x == 0 && y >= 8 && y < 22 ? 255 : Smooth(x, y, c) + d[c];
  });
  const Picture<uint8_t> before = dst;
  Mask mask(kW, kH);
  mask.Box(0, 6, 24, 24);
  MeanValueClone clone;
  clone.SetImageSize(kW, kH);
  CloneImage target = dst.Image(0);
  target.rcValid = RECT{0, 0, 20, kH};
  clone.ProcessMeanValueCloneBGR(src.Image(0), target, mask.Record(), 1);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c) {
        const int32_t want = mask.In(x, y) && x < 20 ? Clamp8(src.at(x, y, c) + d[c]) : before.at(x, y, c);
        ASSERT_EQ(dst.at(x, y, c), want) << x << ", " << y << " " << c;
      }

  // The points themselves, for an area whose first pixel lies at (3, 2) of
  // the whole image.
  Contour c({{-3, 5}, {-2, 5}, {36, -2}, {36, 27}, {10, 10}});
  clone.m_nRoiLeft = 3;
  clone.m_nRoiTop = 2;
  clone.GetValidContour(c.region, &c.info);
  clone.GetContourVector(c.region, &c.info);
  EXPECT_EQ(c.valid, (std::vector<uint8_t>{0, 255, 0, 0, 255}));
  EXPECT_EQ(c.points, (std::vector<int16_t>{-4, 5, -2, 5, 37, -3, 37, 28, 10, 10}));
  EXPECT_EQ(c.next, (std::vector<int16_t>{-2, 5, 37, -3, 37, 28, 10, 10, -4, 5}));
}

// Luminance from the destination's R, G and B (samples 2, 1, 0), then the
// darker points of a contour lose up to 0.6 of their confidence.
TEST(FaceSwapClone, LuminanceLowering) {
  Picture<uint8_t> dst(4, 1, [](int32_t x, int32_t, int c) {
    static const int32_t bgr[4][3] = {{0, 0, 100}, {100, 0, 0}, {50, 50, 50}, {90, 90, 90}};
    return bgr[x][c];
  });
  struct Case {
    std::vector<int32_t> xs;
    std::vector<uint8_t> luminance;
    std::vector<float> confidence;
  };
  // Red 100: 29.9; blue 100: 11.4; grey stays.
  for (const Case& k : {Case{{0, 1, 2, 3}, {30, 11, 50, 90}, {0.4f + 0.6f * 19.0f / 34.25f, 0.4f, 1.0f, 1.0f}},
                        Case{{2, 2, 2}, {50, 50, 50}, {1.0f, 1.0f, 1.0f}}}) {
    std::vector<engutil::ClonePoint> pts;
    for (int32_t x : k.xs) pts.push_back({x, 0});
    Contour c(pts);
    MeanValueClone clone(MeanValueClone::WorkerCount{1});
    clone.GetContourLuminance(c.region, &c.info,
                              engutil::CloneChannels::Interleaved(dst.Image(0).pData, 12, engutil::PIXEL_FORMAT_8U, 3));
    clone.GetContourEyeBagConfidence(c.region, &c.info);
    EXPECT_EQ(c.lum, k.luminance);
    for (size_t i = 0; i < pts.size(); ++i) EXPECT_NEAR(c.conf[i], k.confidence[i], 1e-5f) << i;
  }

  // Each contour of a region on its own: one of a single luminance keeps
  // its confidences and the contour after it is still lowered.
  Contour flat({{2, 0}, {2, 0}}), varied({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
  const engutil::ConnectedRegion region{
      1, RECT{0, 0, 1, 1}, {0, 0}, {flat.region.vContours[0], varied.region.vContours[0]}};
  engutil::ContourInfo infos[2] = {flat.info, varied.info};
  MeanValueClone clone(MeanValueClone::WorkerCount{1});
  clone.GetContourLuminance(region, infos,
                            engutil::CloneChannels::Interleaved(dst.Image(0).pData, 12, engutil::PIXEL_FORMAT_8U, 3));
  clone.GetContourEyeBagConfidence(region, infos);
  EXPECT_EQ(flat.conf, (std::vector<float>{1.0f, 1.0f}));
  EXPECT_NEAR(varied.conf[0], 0.4f + 0.6f * 19.0f / 34.25f, 1e-5f);
  EXPECT_NEAR(varied.conf[1], 0.4f, 1e-5f);
  EXPECT_EQ(varied.conf[3], 1.0f);
}

// A 1024 x 1024 area in one pass, 1025 x 1024 in four that meet exactly.
TEST(FaceSwapClone, LargeAreaInQuarters) {
  MeanValueClone clone;
  EXPECT_EQ(clone.SplitRect(RECT{0, 0, 1024, 1024}).size(), 1u);
  EXPECT_EQ(clone.SplitRect(RECT{0, 0, 1025, 1024}).size(), 4u);

  const int32_t w = 1027, h = 1026, d[3] = {20, -10, 5};
  Picture<uint8_t> src(w, h, [](int32_t x, int32_t y, int c) { return 40 + (x / 7 + y / 5 + 30 * c) % 150; });
  Picture<uint8_t> dst(w, h, [&](int32_t x, int32_t y, int c) {
    return x > 2 && x < w - 3 && y > 2 && y < h - 3 ? 0 : src.at(x, y, c) + d[c];
  });
  Mask mask(w, h);
  mask.Box(1, 1, 1026, 1025);
  Clone(clone, src, dst, mask, 1);
  int32_t wrong = 0;
  for (int32_t y = 1; y < 1025; ++y)
    for (int32_t x = 1; x < 1026; ++x)
      for (int c = 0; c < 3; ++c) wrong += dst.at(x, y, c) != src.at(x, y, c) + d[c];
  EXPECT_EQ(wrong, 0);
}

// The 3-sample form and the library's 4-sample form agree on B, G and R
// whatever the fourth sample holds.
TEST(FaceSwapClone, AgreesWithTheFourSampleForm) {
  const auto target = [](int32_t x, int32_t y, int c) { return 30 + (x * x / 9 + 3 * y + 40 * c) % 200; };
  for (int32_t mode : {1, 2, 3, 4}) {
    SCOPED_TRACE(mode);
    Picture<uint8_t> src(kW, kH, Smooth), dst(kW, kH, target);
    std::vector<uint8_t> src4(size_t(kW * kH * 4)), dst4(src4.size());
    for (int32_t i = 0; i < kW * kH; ++i) {
      for (int c = 0; c < 3; ++c) {
        src4[size_t(4 * i + c)] = src.samples[size_t(3 * i + c)];
        dst4[size_t(4 * i + c)] = dst.samples[size_t(3 * i + c)];
      }
      src4[size_t(4 * i + 3)] = uint8_t(i * 37);
      dst4[size_t(4 * i + 3)] = uint8_t(i * 11);
    }
    Mask mask(kW, kH), mask4(kW, kH);
    mask.Box(6, 4, 34, 26).Box(14, 10, 22, 18, 0);
    mask4 = mask;
    MeanValueClone clone;
    Clone(clone, src, dst, mask, mode, true);
    const RECT all{0, 0, kW, kH};
    engutil::MeanValueClone library(engutil::MeanValueClone::WorkerCount{2});
    library.SetImageSize(kW, kH);
    library.ProcessMeanValueCloneBGRAInnerContour(engutil::CloneImage{all, all, kW * 4, engutil::PIXEL_FORMAT_8U, src4.data()},
                                                  engutil::CloneImage{all, all, kW * 4, engutil::PIXEL_FORMAT_8U, dst4.data()},
                                                  mask4.Record(), mode);
    int32_t changed = 0, differ = 0;
    for (int32_t i = 0; i < kW * kH; ++i)
      for (int c = 0; c < 3; ++c) {
        differ += dst.samples[size_t(3 * i + c)] != dst4[size_t(4 * i + c)];
        changed += dst.samples[size_t(3 * i + c)] != uint8_t(target(i % kW, i / kW, c));
      }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(changed, 0);
  }
}

}  // namespace
