// The circle and linear focus weight maps: sample values from the ramp,
// refused records, tiles of the map, and the bands over the workers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/VxResult.h"
#include "photo/blur/FocusEffectManager.h"
#include "ThreadNumber.h"
#include "engutil/host/CpuCount.h"

namespace {

using namespace photo;

// A refused record gives this one code whichever field is at fault, so the cases differ only in
// what they spoil.
constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008);
// NaN compares false with everything, so a check written as "inner > outer" would let it through;
// the NaN cases demand a refusal.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A tile of weights with its own storage. The filler 0xBEEF lies far above 4096, the largest
// weight expected here, so an untouched sample cannot pass for a weight.
struct Map {
  int32_t w, h;
  std::vector<uint16_t> px;
  Map(int32_t width, int32_t height, uint16_t fill = 0xBEEF) : w(width), h(height), px(size_t(width) * height, fill) {}
  uint16_t at(int x, int y) const { return px[size_t(y) * w + x]; }
  // Zero for fullW or fullH makes the tile the whole picture; a real tile gives its corner and the
  // full size. The record points into px, so the Map must outlive it.
  FocusWeightImage Image(int32_t x = 0, int32_t y = 0, int32_t fullW = 0, int32_t fullH = 0) {
    FocusWeightImage r;
    r.nWidth = w;
    r.nHeight = h;
    // The stride counts bytes: two for a sample, with no padding between rows.
    r.nStride = 2 * w;
    r.pData = px.data();
    r.nX = x;
    r.nY = y;
    r.nFullWidth = fullW ? fullW : w;
    r.nFullHeight = fullH ? fullH : h;
    return r;
  }
};

using multiscale_test::ThreadNumber;

// Centre and radii are in pixels of the reference size, not of the map: with a reference of 100
// for a map of 200, a centre of 50 lands on map column 100.
CircleFocusParameter Circle(float cx, float cy, float inner, float outer, float aspect) {
  CircleFocusParameter p;
  p.fCenterX = cx, p.fCenterY = cy, p.fInnerRadius = inner, p.fOuterRadius = outer, p.fAspectRatio = aspect;
  return p;
}
// The angle is in radians. At 0 the distance from the line is measured down the columns, at pi/2
// along the rows.
LinearFocusParameter Line(float cx, float cy, float angle, float inner, float outer) {
  LinearFocusParameter p;
  p.fCenterX = cx, p.fCenterY = cy, p.fAngle = angle, p.fInnerDistance = inner, p.fOuterDistance = outer;
  return p;
}

TEST(FocusWeights, SamplesFollowTheRamp) {
  struct Sample {
    int x, y;
    uint16_t weight;
  };
  struct Case {
    const char* name;
    bool circle;
    CircleFocusParameter c;
    LinearFocusParameter l;
    int refDivisor;  // reference size = full size / this
    std::vector<Sample> samples;
  };
  // As a float, pi / 2 is slightly off, so 80 rows from the centre the distance is a few
  // millionths of a pixel. One weight step is 10 / 4096 of a pixel, so (50, 80) still gives 0.
  const float pi = 3.14159265358979f;
  // The weight is 0 up to the inner radius and 4096 from the outer one on: at distance 15 between
  // 10 and 20 it is half, 2048. Aspect 2 halves the vertical distance, so 30 rows count as 15.
  // With equal radii the ramp has no width, and a pixel exactly on the radius is already outside.
  // At half reference, column 115 is 57.5, which is 7.5 from the centre and midway between 5 and
  // 10.
  const Case cases[] = {
      {"circle 10/20", true, Circle(100, 100, 10, 20, 1), {}, 1,
       {{100, 100, 0}, {115, 100, 2048}, {120, 100, 4096}, {150, 100, 4096}, {100, 115, 2048}, {85, 100, 2048}}},
      {"circle aspect 2", true, Circle(100, 100, 10, 20, 2), {}, 1, {{100, 130, 2048}, {115, 100, 2048}}},
      {"circle hard edge", true, Circle(100, 100, 15, 15, 1), {}, 1, {{114, 100, 0}, {115, 100, 4096}}},
      {"circle half reference", true, Circle(50, 50, 5, 10, 1), {}, 2, {{100, 100, 0}, {115, 100, 2048}}},
      {"linear angle 0", false, {}, Line(0, 50, 0, 0, 10), 1,
       {{7, 50, 0}, {7, 55, 2048}, {7, 45, 2048}, {7, 40, 4096}, {7, 60, 4096}, {199, 99, 4096}}},
      {"linear angle pi/2", false, {}, Line(50, 0, pi / 2, 0, 10), 1, {{55, 3, 2048}, {50, 80, 0}, {60, 9, 4096}}},
      {"linear half reference", false, {}, Line(0, 25, 0, 0, 5), 2, {{3, 50, 0}, {3, 55, 2048}, {3, 60, 4096}}},
  };
  for (const Case& c : cases) {
    FocusEffectManager m;
    Map map(200, 200);
    const int32_t rw = 200 / c.refDivisor, rh = 200 / c.refDivisor;
    const HRESULT hr = c.circle ? m.GetCircleFocusWeightImage(map.Image(), rw, rh, c.c)
                                : m.GetLinearFocusWeightImage(map.Image(), rw, rh, c.l);
    ASSERT_EQ(hr, S_OK) << c.name;
    for (const Sample& s : c.samples) EXPECT_EQ(map.at(s.x, s.y), s.weight) << c.name << " at " << s.x << ", " << s.y;
  }
}

TEST(FocusWeights, RefusedRecordsWriteNothing) {
  struct Case {
    const char* name;
    bool circle;
    CircleFocusParameter c;
    LinearFocusParameter l;
    // Takes the reference width as well as the record, so that one hook can spoil either.
    void (*spoil)(FocusWeightImage&, int32_t& refW);
  };
  // For the cases whose parameters are already bad: the record stays valid, so the refusal can
  // come from the parameters alone.
  const auto keep = [](FocusWeightImage&, int32_t&) {};
  const CircleFocusParameter good = Circle(50, 50, 5, 10, 1);
  const LinearFocusParameter goodLine = Line(0, 50, 0.3f, 0, 10);
  const Case cases[] = {
      {"inner -1", true, Circle(50, 50, -1, 10, 1), {}, keep},
      {"inner > outer", true, Circle(50, 50, 11, 10, 1), {}, keep},
      {"aspect 0", true, Circle(50, 50, 5, 10, 0), {}, keep},
      {"NaN centre", true, Circle(kNaN, 50, 5, 10, 1), {}, keep},
      {"NaN radius", true, Circle(50, 50, 5, kNaN, 1), {}, keep},
      {"infinite aspect", true, Circle(50, 50, 5, 10, std::numeric_limits<float>::infinity()), {}, keep},
      {"inner distance > outer", false, {}, Line(0, 50, 0, 11, 10), keep},
      {"NaN angle", false, {}, Line(0, 50, kNaN, 0, 10), keep},
      {"NaN distance", false, {}, Line(0, 50, 0, kNaN, 10), keep},
      {"reference width 0", true, good, {}, [](FocusWeightImage&, int32_t& w) { w = 0; }},
      {"format 1", true, good, {}, [](FocusWeightImage& r, int32_t&) { r.nFormat = 1; }},
      {"stride 2w - 1", false, {}, goodLine, [](FocusWeightImage& r, int32_t&) { r.nStride = 2 * r.nWidth - 1; }},
      {"window past the full size", true, good, {}, [](FocusWeightImage& r, int32_t&) { r.nX = 1; }},
      {"no samples", false, {}, goodLine, [](FocusWeightImage& r, int32_t&) { r.pData = nullptr; }},
      {"height 0", true, good, {}, [](FocusWeightImage& r, int32_t&) { r.nHeight = 0; }},
  };
  FocusEffectManager m;
  for (const Case& c : cases) {
    Map map(100, 100);
    FocusWeightImage r = map.Image();
    int32_t refW = 100;
    // The spoiling touches the record, not the Map, so the samples can still be checked when pData
    // is null.
    c.spoil(r, refW);
    const HRESULT hr = c.circle ? m.GetCircleFocusWeightImage(r, refW, 100, c.c)
                                : m.GetLinearFocusWeightImage(r, refW, 100, c.l);
    EXPECT_EQ(hr, kFail) << c.name;
    for (uint16_t v : map.px) ASSERT_EQ(v, 0xBEEF) << c.name;
  }
  EXPECT_EQ(m.ReleaseBuffer(), S_OK);
}

// The band count follows the rows of the tile asked for, not the full picture: 600 rows give 3
// bands, 400 give 2 and 199 give 1, or fewer if there are fewer workers.
TEST(FocusWeights, TilesAndWorkerCountsGiveTheSameMap) {
  const CircleFocusParameter circle = Circle(480, 260, 40, 300, 1.5f);
  const LinearFocusParameter line = Line(300, 200, 0.6f, 20, 250);
  for (bool isCircle : {true, false}) {
    // Filled by the single worker's run, which comes first, and then compared with the run on 8.
    std::vector<uint16_t> reference;
    for (int threads : {1, 8}) {
      ThreadNumber n(threads);
      FocusEffectManager m;
      PThreadPool pool;
      pool.CreateThread(threads, 0);
      m.SetThreadPool(&pool);
      // The full and reference sizes stay 1000 x 600 for any tile, so a tile sample must equal the
      // whole map's sample at the same picture position.
      auto run = [&](Map& map, int x, int y) {
        return isCircle ? m.GetCircleFocusWeightImage(map.Image(x, y, 1000, 600), 1000, 600, circle)
                        : m.GetLinearFocusWeightImage(map.Image(x, y, 1000, 600), 1000, 600, line);
      };
      Map whole(1000, 600);
      ASSERT_EQ(run(whole, 0, 0), S_OK);
      EXPECT_EQ(m.GetLastThreadsUsed(), std::min(threads, 3));
      if (reference.empty())
        reference = whole.px;
      else
        EXPECT_EQ(whole.px, reference) << "1 and 8 workers, circle " << isCircle;
      Map tile(300, 400);
      ASSERT_EQ(run(tile, 256, 128), S_OK);
      EXPECT_EQ(m.GetLastThreadsUsed(), std::min(threads, 2));
      for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 300; ++x)
          ASSERT_EQ(tile.at(x, y), whole.at(256 + x, 128 + y)) << "circle " << isCircle << " at " << x << ", " << y;
      // Rows 401 to 599, ending exactly at the lower edge of the picture.
      Map band(1000, 199);
      ASSERT_EQ(run(band, 0, 401), S_OK);
      EXPECT_EQ(m.GetLastThreadsUsed(), 1) << "199 rows on the caller";
    }
  }
}

// The division rounds down but gives at least one band: 199 / 200 still yields 1, while 5000 / 200
// = 25 is cut to the 4 workers.
TEST(FocusWeights, BandCountIsRowsOver200CappedAtTheWorkers) {
  ThreadNumber n(4);
  FocusEffectManager m;
  EXPECT_EQ(m.GetThreadCount(199, 200), 1);
  EXPECT_EQ(m.GetThreadCount(400, 200), 2);
  EXPECT_EQ(m.GetThreadCount(5000, 200), 4);
}

}  // namespace
