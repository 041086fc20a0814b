// Circular and zoom blur: the polar grid and its limit table, strength
// conversions and blur windows, colour weights, padding of the samples
// outside the picture, known pictures through Set and Get, the re-blur
// cache, tiles and strides, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "RadialTestPicture.h"
#include "ThreadNumber.h"
#include "photo/blur/RadialBlurManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

using multiscale_test::ThreadNumber;

constexpr HRESULT kFail = HRESULT(0x80000008);
enum Kind { kCircular, kZoom };
enum Form { kWhole, kChunk };

HRESULT Set(RadialBlurManager& m, Kind kind, Form form, Picture& pic, float cx, float cy) {
  RadialBlurImage whole = pic.Whole();
  RadialBlurImageChunk chunk = pic.Chunk();
  if (kind == kCircular)
    return form == kWhole ? m.SetCircularBlurImage(whole, cx, cy) : m.SetCircularBlurImageChunk(chunk, cx, cy);
  return form == kWhole ? m.SetZoomBlurImage(whole, cx, cy) : m.SetZoomBlurImageChunk(chunk, cx, cy);
}

HRESULT Get(RadialBlurManager& m, Kind kind, RadialBlurImage& r, float s, float d) {
  return kind == kCircular ? m.GetCircularBlurImage(r, s, d) : m.GetZoomBlurImage(r, s, d);
}

HRESULT Get(RadialBlurManager& m, Kind kind, RadialBlurImageChunk& r, float s, float d) {
  return kind == kCircular ? m.GetCircularBlurImageChunk(r, s, d) : m.GetZoomBlurImageChunk(r, s, d);
}

// The whole result of a Get of the Set's form, into a picture of its own.
Picture Render(RadialBlurManager& m, Kind kind, Form form, int32_t w, int32_t h, float strength, float direction) {
  Picture out(w, h, 0x1234, 0x1234);
  RadialBlurImage whole = out.Whole();
  RadialBlurImageChunk chunk = out.Chunk();
  const HRESULT hr = form == kWhole ? Get(m, kind, whole, strength, direction) : Get(m, kind, chunk, strength, direction);
  EXPECT_EQ(hr, S_OK);
  return out;
}

const char* Name(Kind k) { return k == kCircular ? "circular" : "zoom"; }

// ---- the grid ----

TEST(RadialPolarGrid, SizesAndLimits) {
  struct Case {
    int32_t w, h;
    float cx, cy;
    int32_t maxR, angles;
  } cases[] = {
      {10, 10, 4.5f, 4.5f, 7, 1440},
      {2000, 1000, 1000, 500, 1119, 2998},
      {20, 10, -5, -5, 28, 1440},  // the centre outside: the far corner is (19, 9)
  };
  for (const Case& c : cases)
    for (Kind kind : {kCircular, kZoom}) {
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << Name(kind));
      Picture pic(c.w, c.h, 1000);
      RadialBlurManager m(0);
      ASSERT_EQ(Set(m, kind, kWhole, pic, c.cx, c.cy), S_OK);
      EXPECT_EQ(m.GetKind(), kind == kCircular ? 1 : 2);
      EXPECT_EQ(m.GetPolarGrid().nMaxR, c.maxR);
      EXPECT_EQ(m.GetPolarGrid().nAngles, c.angles);
      EXPECT_DOUBLE_EQ(m.GetPolarGrid().dStep, double(6.2831855f) / c.angles);
      const int32_t* limit = m.GetLimitTable();
      ASSERT_NE(limit, nullptr);
      if (c.cx < 0) {
        for (int32_t k = 0; k < c.angles; ++k) ASSERT_EQ(limit[k], 0) << k;
      }
    }
}

// The ray along each axis leaves the picture where the geometry says, and
// the zoom table, lowered by every radius band at once, equals the circular
// one, lowered by one worker per angle.
TEST(RadialPolarGrid, LimitTableIsTheTrueMinimum) {
  Picture pic(40, 30, 1000);
  RadialBlurManager circular(0), zoom(0);
  ASSERT_EQ(Set(circular, kCircular, kWhole, pic, 10.5f, 7.5f), S_OK);
  ASSERT_EQ(Set(zoom, kZoom, kChunk, pic, 10.5f, 7.5f), S_OK);
  const int32_t a = circular.GetPolarGrid().nAngles;
  const int32_t* limit = circular.GetLimitTable();
  // Right: 10.5 + r > 39; down: 7.5 + r > 29; left: 10.5 - r < 0; up.
  EXPECT_EQ(limit[0], 29);
  EXPECT_EQ(limit[a / 4], 22);
  EXPECT_EQ(limit[a / 2], 11);
  EXPECT_EQ(limit[3 * a / 4], 8);
  EXPECT_EQ(std::memcmp(limit, zoom.GetLimitTable(), size_t(a) * 4), 0);
  // A ray that never leaves keeps maxR + 2; every ray here leaves.
  for (int32_t k = 0; k < a; ++k) ASSERT_LE(limit[k], circular.GetPolarGrid().nMaxR + 1) << k;
}

// ---- strength and windows ----

TEST(RadialPolarWindows, StrengthConversions) {
  struct Case {
    float strength, converted, arc, zoom;
  } cases[] = {{50, 10, 18, 1}, {100, 30, 54, 2}, {0, 0, 0, 0}, {25, 5, 9, 0.5f}, {75, 20, 36, 1.5f}};
  for (const Case& c : cases) {
    const float s = RadialBlurManager::CircularConvertedStrength(c.strength);
    EXPECT_FLOAT_EQ(s, c.converted) << c.strength;
    EXPECT_FLOAT_EQ(s / 100.0f * 180.0f, c.arc) << c.strength;
    EXPECT_FLOAT_EQ(RadialBlurManager::ZoomFactor(c.strength), c.zoom) << c.strength;
  }
}

TEST(RadialPolarWindows, CircularWindowMovesWithTheDirection) {
  // A 1440, arc 18 degrees: G = 18.
  struct Case {
    float direction;
    int32_t before, after;  // rows before and after i in the window
  } cases[] = {{0, 18, 18}, {100, 36, 0}, {-100, 0, 36}, {50, 27, 9}};
  for (const Case& c : cases) {
    std::vector<int32_t> start, end;
    RadialBlurManager::CircularCreateBlurStartEndTable(1440, 18, c.direction, start, end);
    ASSERT_EQ(start.size(), 1440u);
    for (int32_t i : {0, 700, 1439}) {
      EXPECT_EQ(i - start[size_t(i)], c.before) << c.direction << " row " << i;
      EXPECT_EQ(end[size_t(i)] - i, c.after) << c.direction << " row " << i;
    }
  }
  std::vector<int32_t> start, end;
  RadialBlurManager::CircularCreateBlurStartEndTable(1440, 0, 100, start, end);
  EXPECT_EQ(start[5], 5);
  EXPECT_EQ(end[5], 5);
}

TEST(RadialPolarWindows, ZoomWindowGrowsToTheRim) {
  // R 1000, z 2: D = 200.
  std::vector<int32_t> start, end;
  RadialBlurManager::ZoomCreateBlurStartEndTable(1000, 2, 0, start, end);
  ASSERT_EQ(start.size(), 1000u);
  EXPECT_EQ(end[999] - start[999] + 1, 401);
  EXPECT_EQ(start[999], 799);
  EXPECT_EQ(start[0], 0);
  EXPECT_EQ(end[0], 0);
  for (size_t i = 1; i < 1000; ++i) ASSERT_GE(end[i] - start[i], end[i - 1] - start[i - 1]) << i;
  RadialBlurManager::ZoomCreateBlurStartEndTable(1000, 2, 100, start, end);
  EXPECT_EQ(start[999], 599);
  EXPECT_EQ(end[999], 999);
  RadialBlurManager::ZoomCreateBlurStartEndTable(1000, 2, -100, start, end);
  EXPECT_EQ(start[999], 999);
  EXPECT_EQ(end[999], 1399);  // read as copies of the rim row
}

// ---- colour weights ----

TEST(RadialPolarWeights, BrightnessAndDistance) {
  struct Case {
    uint16_t c0, c1, c2;
    bool far, brightness;
    uint32_t weight;
  } cases[] = {
      {0, 0, 0, false, true, 3},           {65534, 0, 0, false, true, 3},       {65535, 0, 0, false, true, 4},
      {40000, 30000, 0, false, true, 4},   {65535, 65535, 0, false, true, 5},   {65535, 65535, 65534, false, true, 5},
      {65535, 65535, 65535, false, true, 6}, {65535, 65535, 65535, false, false, 3}, {65535, 65535, 65535, true, true, 1},
      {0, 0, 0, true, false, 1},
  };
  for (const Case& c : cases) {
    const uint16_t s[4] = {c.c0, c.c1, c.c2, 65535};
    EXPECT_EQ(RadialBlurManager::ColourWeight(s, c.far, c.brightness), c.weight)
        << c.c0 << "," << c.c1 << "," << c.c2 << " far " << c.far << " brightness " << c.brightness;
  }
}

// A centre outside the picture: every limit is 0, so everything past the
// margin of a thirtieth of the radius count weighs 1 (R = 30: circular
// 4r > 4, zoom r > 1), and no column is padded.
TEST(RadialPolarWeights, CentreOutsideWeighsTheFarSamplesOne) {
  for (Kind kind : {kCircular, kZoom}) {
    SCOPED_TRACE(Name(kind));
    Picture pic(20, 10, 1000);
    RadialBlurManager m(0);
    ASSERT_EQ(m.SetRadialBlurEnableBrightness(false), S_OK);
    ASSERT_EQ(Set(m, kind, kWhole, pic, -5, -5), S_OK);
    const int32_t a = m.GetPolarGrid().nAngles, radii = m.GetPolarGrid().nMaxR + 2;
    ASSERT_EQ(radii, 30);
    auto* rows = reinterpret_cast<uint16_t* const*>(m.GetPolarRows());
    std::vector<int32_t> weights(size_t(std::max(a, radii)));
    if (kind == kCircular) {
      for (int32_t r : {0, 1, 2, 29}) {
        m.CalColorWeightTable(rows, r, weights.data());
        for (int32_t k = 0; k < a; ++k) ASSERT_EQ(weights[size_t(k)], r <= 1 ? 3 : 1) << r << "," << k;
      }
    } else {
      for (int32_t k : {0, 700}) {
        m.CalColorWeightTable(rows, k, weights.data());
        for (int32_t r = 0; r < radii; ++r) ASSERT_EQ(weights[size_t(r)], r <= 1 ? 3 : 1) << r << "," << k;
      }
    }
    const int32_t polarRows = kind == kCircular ? a : radii, polarCols = kind == kCircular ? radii : a;
    std::vector<uint16_t> before;
    for (int32_t y = 0; y < polarRows; ++y) before.insert(before.end(), rows[y], rows[y] + size_t(polarCols) * 4);
    Picture out = Render(m, kind, kWhole, 20, 10, 80, 30);
    for (int32_t y = 0; y < polarRows; ++y)
      ASSERT_EQ(std::memcmp(rows[y], &before[size_t(y) * polarCols * 4], size_t(polarCols) * 8), 0) << y;
  }
}

// ---- padding ----

// A one-column polar picture whose row k holds 100 k + 1.
struct PolarColumn {
  explicit PolarColumn(int32_t n) : samples(size_t(n) * 4) {
    for (int32_t k = 0; k < n; ++k) {
      for (int ch = 0; ch < 4; ++ch) samples[size_t(k) * 4 + ch] = uint16_t(100 * k + 1);
      rows.push_back(&samples[size_t(k) * 4]);
    }
  }
  int32_t Source(int32_t k) const { return (samples[size_t(k) * 4] - 1) / 100; }
  std::vector<uint16_t> samples;
  std::vector<uint16_t*> rows;
};

TEST(RadialPolarPadding, HoleAcrossTheWrapIsOne) {
  std::vector<int32_t> limit(20, 50);
  for (int32_t k : {18, 19, 0, 1, 8, 9, 10}) limit[size_t(k)] = 0;
  const auto holes = RadialBlurManager::FindCircularHoles(limit.data(), 20, 3, 0);
  ASSERT_EQ(holes.size(), 2u);
  // The holes 8 ... 10 (length 2) and 18 ... 1 across the wrap (length 20 +
  // 1 - 18 - 1 = 2): equal lengths keep their row order.
  EXPECT_EQ(holes[0].start, 8);
  EXPECT_EQ(holes[0].end, 10);
  EXPECT_EQ(holes[1].start, 18);
  EXPECT_EQ(holes[1].end, 1);
  EXPECT_EQ(holes[1].length, 2);
  EXPECT_EQ(holes[0].order, 0);
  EXPECT_EQ(holes[1].order, 1);
  // A radius below every limit has no hole; a column that is one hole is
  // left alone.
  EXPECT_TRUE(RadialBlurManager::FindCircularHoles(limit.data(), 20, -1, 0).empty());
  std::vector<int32_t> none(20, 0);
  EXPECT_TRUE(RadialBlurManager::FindCircularHoles(none.data(), 20, 3, 0).empty());
}

// A = 40 (at most floor(41 / 5) = 8 copies a side), holes 10 ... 19 and
// 22 ... 35, valid runs 20 ... 21 and 36 ... 9.
TEST(RadialPolarPadding, SidesStopAtTheSecondReflectionOrTheCopyLimit) {
  std::vector<int32_t> limit(40, 99);
  for (int32_t k = 10; k <= 19; ++k) limit[size_t(k)] = 0;
  for (int32_t k = 22; k <= 35; ++k) limit[size_t(k)] = 0;
  struct Case {
    float direction;
    std::vector<std::pair<int32_t, int32_t>> copies;  // (row, source row); -1 unchanged
  } cases[] = {
      // Direction 0: hole 22 ... 35 splits at 27, hole 10 ... 19 at 13. The
      // short run 20 ... 21 gives each side next to it four rows: two
      // walked out, two walked back.
      {0,
       {{22, 21}, {23, 20}, {24, 20}, {25, 21}, {26, -1}, {27, -1}, {28, 3}, {35, 36}, {34, 37}, {29, 2},
        {10, 9}, {13, 6}, {19, 20}, {18, 21}, {17, 21}, {16, 20}, {15, -1}, {14, -1}}},
      // Direction 100: the split sits at the start; the end side stops
      // after 8 copies.
      {100, {{22, 21}, {23, -1}, {27, -1}, {28, 3}, {31, 0}, {32, 39}, {35, 36}, {10, 9}, {11, -1}}},
  };
  for (const Case& c : cases) {
    PolarColumn column(40);
    RadialBlurManager::PadCircularColumn(column.rows.data(), 0, 40, limit.data(), c.direction);
    for (auto [row, source] : c.copies)
      EXPECT_EQ(column.Source(row), source < 0 ? row : source) << "direction " << c.direction << " row " << row;
    for (int32_t k : {20, 21, 36, 0, 9}) EXPECT_EQ(column.Source(k), k) << "valid row " << k;
  }
}

TEST(RadialPolarPadding, ZoomWalksBackThroughTheCentre) {
  // 40 radius rows, 8 angles: rows limit ... limit + 4 are padded.
  constexpr int32_t kRows = 40, kAngles = 8;
  std::vector<uint16_t> samples(size_t(kRows) * kAngles * 4);
  std::vector<uint16_t*> rows;
  for (int32_t r = 0; r < kRows; ++r) {
    for (int32_t k = 0; k < kAngles; ++k)
      for (int ch = 0; ch < 4; ++ch) samples[(size_t(r) * kAngles + k) * 4 + ch] = uint16_t(100 * r + k);
    rows.push_back(&samples[size_t(r) * kAngles * 4]);
  }
  auto value = [&](int32_t r, int32_t k) { return rows[size_t(r)][size_t(k) * 4]; };
  std::vector<int32_t> limit = {40, 2, 0, 39, 40, 40, 40, 40};
  for (int32_t k = 0; k < kAngles; ++k) RadialBlurManager::PadZoomColumn(rows.data(), k, kAngles, kRows, limit.data());
  // Angle 1: row 2 takes row 1, row 3 row 0, then the opposite angle 5 from
  // its centre outward.
  const std::pair<int32_t, int> expected[] = {{2, 101}, {3, 1}, {4, 5}, {5, 105}, {6, 205}, {7, 701}};
  for (auto [r, v] : expected) EXPECT_EQ(value(r, 1), v) << "row " << r;
  // Angle 3 leaves at the last row: it takes row 38. Angle 2 starts
  // outside, angle 0 never leaves: neither changes.
  EXPECT_EQ(value(39, 3), 3803);
  for (int32_t r = 0; r < kRows; ++r) {
    ASSERT_EQ(value(r, 2), 100 * r + 2) << r;
    ASSERT_EQ(value(r, 0), 100 * r) << r;
  }
}

// ---- known pictures ----

TEST(RadialPolarPictures, ConstantPictureStays) {
  struct Centre {
    float x, y;
  } centres[] = {{24, 16}, {5, 28}, {60, -9}};
  for (Kind kind : {kCircular, kZoom})
    for (Form form : {kWhole, kChunk})
      for (const Centre& c : centres)
        for (float strength : {0.0f, 50.0f, 100.0f}) {
          SCOPED_TRACE(testing::Message() << Name(kind) << " form " << form << " centre " << c.x << "," << c.y
                                          << " strength " << strength);
          Picture src(48, 32, 32768);
          RadialBlurManager m(0);
          ASSERT_EQ(Set(m, kind, form, src, c.x, c.y), S_OK);
          Picture out = Render(m, kind, form, 48, 32, strength, 30);
          for (size_t i = 0; i < out.px.size(); ++i) ASSERT_NEAR(out.px[i], src.px[i], 3) << i / 4;
        }
}

TEST(RadialPolarPictures, StrengthZeroIsARoundTrip) {
  Picture src(48, 32);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 48; ++x)
      for (int ch = 0; ch < 3; ++ch) src.at(x, y)[ch] = uint16_t(20000 + 400 * x + 300 * y + 1000 * ch);
  for (Kind kind : {kCircular, kZoom}) {
    SCOPED_TRACE(Name(kind));
    RadialBlurManager m(0);
    ASSERT_EQ(Set(m, kind, kWhole, src, 20.5f, 13), S_OK);
    Picture out = Render(m, kind, kWhole, 48, 32, 0, 0);
    // The outermost ring of pixels also reads polar samples past the edge,
    // which hold padded copies.
    for (int32_t y = 1; y < 31; ++y)
      for (int32_t x = 1; x < 47; ++x)
        for (int ch = 0; ch < 4; ++ch) ASSERT_NEAR(out.at(x, y)[ch], src.at(x, y)[ch], 4) << x << "," << y;
  }
}

// Horizontal stripes two rows high about the middle: a zoom blur runs along
// the rays, so it smears the stripes above and below the centre and keeps
// them beside it; a circular blur runs along circles, the other way round.
TEST(RadialPolarPictures, BlurRunsAlongRaysOrCircles) {
  Picture src(96, 96);
  for (int32_t y = 0; y < 96; ++y)
    for (int32_t x = 0; x < 96; ++x)
      for (int ch = 0; ch < 3; ++ch) src.at(x, y)[ch] = (y / 2) % 2 ? 50000 : 10000;
  struct Case {
    Kind kind;
    int32_t x, y;
    bool smeared;
  } cases[] = {{kZoom, 48, 85, true},     {kZoom, 48, 11, true},     {kZoom, 85, 48, false}, {kZoom, 12, 48, false},
               {kCircular, 85, 48, true}, {kCircular, 10, 49, true}, {kCircular, 48, 85, false}};
  for (const Case& c : cases) {
    RadialBlurManager m(0);
    ASSERT_EQ(Set(m, c.kind, kChunk, src, 48, 48), S_OK);
    Picture out = Render(m, c.kind, kChunk, 96, 96, 100, 0);
    const int gap = std::abs(int(out.at(c.x, c.y)[1]) - int(src.at(c.x, c.y)[1]));
    if (c.smeared)
      EXPECT_GT(gap, 8000) << Name(c.kind) << " at " << c.x << "," << c.y;
    else
      EXPECT_LT(gap, 4000) << Name(c.kind) << " at " << c.x << "," << c.y;
  }
}

// ---- the re-blur cache, tiles and strides ----

TEST(RadialPolarGet, BlursOnlyWhenTheRoundedParametersChange) {
  Picture src(40, 30, 20000);
  src.at(30, 10)[0] = 65535;
  struct Step {
    float strength, direction;
    bool brightness;
    int64_t blurs;  // after this Get
  };
  const Step circular[] = {{50, 0, true, 1},  {50.4f, 0, true, 1}, {52, 0, true, 2},  {52, 0.4f, true, 2},
                           {52, 3, true, 3},  {52, 3, false, 4},   {52, 3, false, 4}, {52, 3, true, 5}};
  // Zoom keys round 2 x strength: 50.2 gives 100.4, the key of 50.
  const Step zoom[] = {{50, 0, true, 1}, {50.2f, 0, true, 1}, {50.3f, 0, true, 2}, {50.3f, -7, true, 3}};
  for (Kind kind : {kCircular, kZoom}) {
    RadialBlurManager m(0);
    ASSERT_EQ(Set(m, kind, kWhole, src, 20, 15), S_OK);
    for (const Step& s : kind == kCircular ? std::vector<Step>(std::begin(circular), std::end(circular))
                                           : std::vector<Step>(std::begin(zoom), std::end(zoom))) {
      m.SetRadialBlurEnableBrightness(s.brightness);
      Render(m, kind, kWhole, 40, 30, s.strength, s.direction);
      EXPECT_EQ(m.GetPolarBlurCount(), s.blurs) << Name(kind) << " strength " << s.strength << " direction "
                                                << s.direction << " brightness " << s.brightness;
    }
    // A new Set always blurs at its first Get, even with the parameters
    // the reset remembers.
    m.SetRadialBlurEnableBrightness(false);
    ASSERT_EQ(Set(m, kind, kWhole, src, 20, 15), S_OK);
    const int64_t before = m.GetPolarBlurCount();
    Render(m, kind, kWhole, 40, 30, 0, 0);
    EXPECT_EQ(m.GetPolarBlurCount(), before + 1) << Name(kind);
  }
}

TEST(RadialPolarGet, TilesStridesAndFormsAgree) {
  Picture src(48, 32);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 48; ++x)
      for (int ch = 0; ch < 3; ++ch) src.at(x, y)[ch] = uint16_t(((x / 3 + y / 5) % 3) * 25000 + ch * 500);
  for (Kind kind : {kCircular, kZoom}) {
    SCOPED_TRACE(Name(kind));
    RadialBlurManager whole(0), chunked(0);
    ASSERT_EQ(Set(whole, kind, kWhole, src, 17, 20), S_OK);
    ASSERT_EQ(Set(chunked, kind, kChunk, src, 17, 20), S_OK);
    Picture full = Render(whole, kind, kWhole, 48, 32, 70, -40);
    Picture fullChunked = Render(chunked, kind, kChunk, 48, 32, 70, -40);
    EXPECT_EQ(full.px, fullChunked.px);

    // Two tiles with the same parameters: no second blur, the pixels of
    // the whole result.
    const int64_t blurs = whole.GetPolarBlurCount();
    Tile a(48, 32, 0, 0, 30, 20), b(48, 32, 10, 5, 48, 32);
    ASSERT_EQ(Get(whole, kind, a.record, 70, -40), S_OK);
    ASSERT_EQ(Get(whole, kind, b.record, 70, -40), S_OK);
    EXPECT_EQ(whole.GetPolarBlurCount(), blurs);
    for (Tile* t : {&a, &b})
      for (int64_t y = t->record.top; y < t->record.bottom; ++y)
        for (int64_t x = t->record.left; x < t->record.right; ++x)
          ASSERT_EQ(std::memcmp(t->pic.at(int32_t(x - t->record.left), int32_t(y - t->record.top)),
                                full.at(int32_t(x), int32_t(y)), 8),
                    0)
              << x << "," << y;

    // Rows three pixels wider than the rectangle: the same pixels, the gap
    // left alone.
    constexpr int32_t kPad = 3;
    std::vector<uint16_t> padded(size_t(38 + kPad) * 27 * 4, 0x5555);
    RadialBlurImage record{48, 32, (38 + kPad) * 8, 0, reinterpret_cast<uint8_t*>(padded.data()), 10, 5, 48, 32};
    ASSERT_EQ(Get(whole, kind, record, 70, -40), S_OK);
    for (int32_t y = 0; y < 27; ++y) {
      const uint16_t* row = &padded[size_t(y) * (38 + kPad) * 4];
      EXPECT_EQ(std::memcmp(row, b.pic.at(0, y), 38 * 8), 0) << y;
      for (int32_t i = 38 * 4; i < (38 + kPad) * 4; ++i) ASSERT_EQ(row[i], 0x5555) << y;
    }
  }
}

// ---- refusals ----

TEST(RadialPolarGet, RefusalsWriteNothing) {
  Picture src(24, 16, 20000);
  struct Case {
    const char* what;
    Kind setKind, getKind;
    bool release;
    int32_t width, stride;
    uint32_t format;
    int64_t left, top, right, bottom;
    float strength, direction;
    bool chunk;
  } cases[] = {
      {"format 1", kCircular, kCircular, false, 24, 192, 1, 0, 0, 24, 16, 50, 0, false},
      {"another size", kCircular, kCircular, false, 25, 200, 0, 0, 0, 24, 16, 50, 0, false},
      {"zoom Get after a circular Set", kCircular, kZoom, false, 24, 192, 0, 0, 0, 24, 16, 50, 0, false},
      {"circular Get after a zoom Set", kZoom, kCircular, false, 24, 192, 0, 0, 0, 24, 16, 50, 0, false},
      {"after the release", kZoom, kZoom, true, 24, 192, 0, 0, 0, 24, 16, 50, 0, false},
      {"stride below the row", kCircular, kCircular, false, 24, 184, 0, 0, 0, 24, 16, 50, 0, false},
      {"edge past 32 bits", kZoom, kZoom, false, 24, 192, 0, -(int64_t(1) << 40), 0, 24, 16, 50, 0, false},
      {"NaN strength", kCircular, kCircular, false, 24, 192, 0, 0, 0, 24, 16, NAN, 0, false},
      {"infinite direction", kZoom, kZoom, false, 24, 192, 0, 0, 0, 24, 16, 50, INFINITY, false},
      {"chunked Get after a whole Set", kCircular, kCircular, false, 24, 192, 0, 0, 0, 24, 16, 50, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RadialBlurManager m(0);
    ASSERT_EQ(Set(m, c.setKind, kWhole, src, 12, 8), S_OK);
    if (c.release) {
      ASSERT_EQ(m.ReleaseBuffer(), S_OK);
    }
    std::vector<uint16_t> buffer(64 * 17 * 4, 0x1234);
    std::vector<uint8_t*> rows;
    for (int32_t y = 0; y < 17; ++y) rows.push_back(reinterpret_cast<uint8_t*>(&buffer[size_t(y) * 64 * 4]));
    RadialBlurImage whole{c.width, 16, c.stride, c.format, rows[0], c.left, c.top, c.right, c.bottom};
    RadialBlurImageChunk chunk{c.width, 16, c.stride, c.format, rows.data(), c.left, c.top, c.right, c.bottom};
    const HRESULT hr = c.chunk ? Get(m, c.getKind, chunk, c.strength, c.direction)
                               : Get(m, c.getKind, whole, c.strength, c.direction);
    EXPECT_EQ(hr, kFail);
    for (uint16_t v : buffer) ASSERT_EQ(v, 0x1234);
  }
}

// A rectangle may reach outside the picture or be empty: no refusal. The
// pixels inside the picture are those of the whole result.
TEST(RadialPolarGet, RectanglesOutsideThePictureAndEmptyOnesAreTaken) {
  Picture src(24, 16, 20000);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 24; ++x) src.at(x, y)[0] = uint16_t((x * 2500 + y * 900) % 60000);
  for (Kind kind : {kCircular, kZoom}) {
    SCOPED_TRACE(Name(kind));
    RadialBlurManager m(0);
    ASSERT_EQ(Set(m, kind, kWhole, src, 12, 8), S_OK);
    Picture full = Render(m, kind, kWhole, 24, 16, 50, 0);
    Tile wide(24, 16, -2, -1, 26, 17);
    ASSERT_EQ(Get(m, kind, wide.record, 50, 0), S_OK);
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 24; ++x)
        ASSERT_EQ(std::memcmp(wide.pic.at(x + 2, y + 1), full.at(x, y), 8), 0) << x << "," << y;
    std::vector<uint16_t> buffer(24 * 16 * 4, 0x1234);
    RadialBlurImage empty{24, 16, 192, 0, reinterpret_cast<uint8_t*>(buffer.data()), 4, 0, 4, 16};
    EXPECT_EQ(Get(m, kind, empty, 50, 0), S_OK);
    for (uint16_t v : buffer) ASSERT_EQ(v, 0x1234);
  }
}

TEST(RadialPolarSet, RefusedSetsLeaveNoBlur) {
  Picture src(24, 16, 20000);
  for (Kind kind : {kCircular, kZoom}) {
    SCOPED_TRACE(Name(kind));
    RadialBlurManager m(0);
    ASSERT_EQ(Set(m, kind, kWhole, src, 12, 8), S_OK);
    // A non-finite centre, then a record of another format: each releases
    // the blur before it is refused.
    EXPECT_EQ(Set(m, kind, kWhole, src, NAN, 8), kFail);
    EXPECT_EQ(m.GetKind(), 0);
    ASSERT_EQ(Set(m, kind, kWhole, src, 12, 8), S_OK);
    RadialBlurImage other = src.Whole();
    other.nFormat = 1;
    EXPECT_EQ(kind == kCircular ? m.SetCircularBlurImage(other, 12, 8) : m.SetZoomBlurImage(other, 12, 8), kFail);
    EXPECT_EQ(m.GetPolarRows(), nullptr);
    // maxR may reach twice the diagonal (28) plus 2: a centre farther away
    // is refused before anything is allocated.
    for (float far : {-35.0f, -40.0f, 84.0f, 8000.0f, 1e9f, 3e38f, -3e38f}) {
      EXPECT_EQ(Set(m, kind, kWhole, src, far, 7.5f), kFail) << far;
      EXPECT_EQ(m.GetPolarRows(), nullptr) << far;
    }
    EXPECT_EQ(Set(m, kind, kWhole, src, -34.5f, 7.5f), S_OK);
    EXPECT_EQ(m.GetPolarGrid().nMaxR, 58);
    ASSERT_EQ(m.ReleaseBuffer(), S_OK);
    Tile tile(24, 16, 0, 0, 24, 16);
    EXPECT_EQ(Get(m, kind, tile.record, 50, 0), kFail);
    for (uint16_t v : tile.pic.px) ASSERT_EQ(v, 0x1234);
  }
}

// ---- worker count ----

// The workers write disjoint bands: the result must be the same bytes
// whatever their number, one worker's being the reference. Centres inside,
// on the rim and outside the picture, both forms, with a re-blur after a
// change of direction.
TEST(RadialPolarWorkers, ResultDoesNotDependOnTheWorkerCount) {
  Picture src(53, 37);
  for (int32_t y = 0; y < 37; ++y)
    for (int32_t x = 0; x < 53; ++x)
      for (int ch = 0; ch < 3; ++ch)
        src.at(x, y)[ch] = HashSample(x, y, ch);
  struct Case {
    float cx, cy, strength, direction;
  } cases[] = {{21.5f, 14.0f, 70, -40}, {0, 36, 100, 60}, {-9.0f, 45.0f, 45, 0}};
  for (Kind kind : {kCircular, kZoom})
    for (Form form : {kWhole, kChunk})
      for (const Case& c : cases) {
        std::vector<uint16_t> reference[2];
        for (int workers = 1; workers <= 8; ++workers) {
          ThreadNumber suggested(workers);
          RadialBlurManager m(0);
          ASSERT_EQ(m.GetWorkerCount(), workers);
          ASSERT_EQ(Set(m, kind, form, src, c.cx, c.cy), S_OK);
          const std::vector<uint16_t> results[2] = {Render(m, kind, form, 53, 37, c.strength, c.direction).px,
                                                    Render(m, kind, form, 53, 37, c.strength, -c.direction - 5).px};
          for (int i = 0; i < 2; ++i) {
            if (workers == 1) reference[i] = results[i];
            EXPECT_TRUE(results[i] == reference[i])
                << Name(kind) << (form == kWhole ? " whole" : " chunk") << " centre " << c.cx << "," << c.cy
                << " Get " << i << ": " << workers << " workers differ from one";
          }
        }
      }
}

}  // namespace
}  // namespace VX_PHOTO_NS
}  // namespace photo
