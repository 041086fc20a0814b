// The adaptive Wiener filter: the primitive against a double-precision model
// of its formula on a plane in its mirrored border, the row bands of the 8-bit form
// and their independence of the worker count, the padding, and the noise
// scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "photo/denoise/WienerDenoiser.h"
#include "v4_wiener_plane.h"

namespace photo {
namespace {

// Shortens the shared test plane's name, whose read() supplies the mirrored border that the model
// relies on.
template <typename T>
using Plane = WienerTestPlane<T>;

// Fills a plane from a seeded engine. The upper limit is exclusive, so 0 to 256 gives integer
// samples 0 to 255. Integers are floored rather than truncated, since truncation would make 0
// twice as frequent in ranges that cross it.
template <typename T>
Plane<T> Random(int w, int h, unsigned seed, double low, double high) {
  Plane<T> p(w, h);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> d(low, high);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.at(x, y) = T(std::is_floating_point_v<T> ? d(random) : std::floor(d(random)));
  return p;
}

// out = mu + max(var - nu, 0) / max(var, nu) (x - mu) over the window of the
// plane in its mirrored border, nu = noise 255^2, the variance taken about
// the mean.
template <typename T>
double Model(const Plane<T>& in, int x, int y, int r, float noise) {
  const double n = double(2 * r + 1) * (2 * r + 1);
  double mean = 0.0;
  for (int j = -r; j <= r; ++j)
    for (int i = -r; i <= r; ++i) mean += in.read(x + i, y + j);
  mean /= n;
  double variance = 0.0;
  for (int j = -r; j <= r; ++j)
    for (int i = -r; i <= r; ++i) variance += (in.read(x + i, y + j) - mean) * (in.read(x + i, y + j) - mean);
  variance /= n;
  // The noise is scaled by 255 squared for every sample type, the 16-bit and float forms included:
  // 0.0006 becomes about 39.
  const double nu = double(noise) * 255.0 * 255.0;
  const double denominator = std::max(variance, nu);
  // A window with variance 78 keeps half of its deviation from the mean, (78 - 39) / 78, and one
  // at or below 39 collapses to the mean. The test for zero avoids 0 / 0 on a flat window with
  // noise 0.
  const double gain = denominator > 0.0 ? std::max(variance - nu, 0.0) / denominator : 0.0;
  return mean + gain * (in.read(x, y) - mean);
}

// Integer results: the model rounded and saturated; a model value within a
// hair of a half may round either way.
template <typename T>
void ExpectMatchesModel(const Plane<T>& in, const Plane<T>& out, int r, float noise, const std::string& what) {
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      const double m = Model(in, x, y, r, noise);
      if constexpr (std::is_floating_point_v<T>) {
        // The tolerance is relative above 1 and absolute below, as single precision loses absolute
        // accuracy with larger values.
        ASSERT_NEAR(out.at(x, y), m, 1e-4 * std::max(1.0, std::fabs(m))) << what << " at " << x << ", " << y;
      } else {
        const double lo = double(std::numeric_limits<T>::min()), hi = double(std::numeric_limits<T>::max());
        const double fraction = m - std::floor(m);
        const double got = double(out.at(x, y));
        // Close to a half, tiny differences in the sums decide the direction, so both neighbours
        // are accepted. Both are clamped first, because the result saturates at the type's limits.
        if (std::fabs(fraction - 0.5) < 1e-9)
          ASSERT_TRUE(got == std::clamp(std::floor(m), lo, hi) || got == std::clamp(std::ceil(m), lo, hi))
              << what << " at " << x << ", " << y;
        else
          ASSERT_EQ(got, std::clamp(std::round(m), lo, hi)) << what << " at " << x << ", " << y << " model " << m;
      }
    }
}

// Runs one plane through a new denoiser. The output starts as 77, so that rows no band has written
// stand out, and it has the input's size because a single step is passed for both planes.
template <typename T>
Plane<T> Filter(const Plane<T>& in, int radius, float noise, int workers = 3) {
  WienerDenoiser wiener(workers);
  wiener.SetDenoiseParameter({radius, noise});
  Plane<T> out(in.width, in.height, T(77));
  wiener.GetDenoiseImage(in.px.data(), out.px.data(), in.width, in.height, in.stride);
  return out;
}

TEST(V4WienerDenoiser, EveryFormMatchesTheModel) {
  // The last two cases have windows larger than the plane: radius 4 spans 9 samples on a 5 x 5
  // plane, and radius 17 spans 35 on 20 x 18, so the mirrored border has to reach further than the
  // plane itself.
  const struct {
    int width, height, radius;
    float noise;
  } cases[] = {{17, 9, 0, 0.0006f}, {17, 9, 1, 0.0006f}, {23, 14, 2, 0.0006f}, {33, 19, 3, 0.002f},
               {9, 30, 2, 0.0f},    {40, 5, 5, 0.01f},   {5, 5, 4, 0.0006f},   {20, 18, 17, 0.0006f}};
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " r" +
                             std::to_string(c.radius) + " noise " + std::to_string(c.noise);
    const auto u8 = Random<uint8_t>(c.width, c.height, 3, 0, 256);
    ExpectMatchesModel(u8, Filter(u8, c.radius, c.noise), c.radius, c.noise, "8-bit " + what);
    const auto s16 = Random<int16_t>(c.width, c.height, 4, -400, 400);
    ExpectMatchesModel(s16, Filter(s16, c.radius, c.noise), c.radius, c.noise, "16-bit " + what);
    // The float range runs below 0 and above 255, which shows that the float form does not clamp
    // to 8 bits.
    const auto f32 = Random<float>(c.width, c.height, 5, -20.0, 300.0);
    ExpectMatchesModel(f32, Filter(f32, c.radius, c.noise), c.radius, c.noise, "float " + what);
  }
}

TEST(V4WienerDenoiser, RowBands) {
  // H rows over N workers: R = H / N below N^2 rows, else H / N rounded up;
  // the last band takes the rest.
  const struct {
    // Rounding up is kept for N * N rows and more, where the bands before the last cannot use up
    // the plane: 17 over 4 gives 5, 5, 5, 2. Rounding up 5 rows over 4 would already place three
    // bands of 2 on 5 rows.
    int height, workers, rows, lastRows;
  } cases[] = {{10, 4, 2, 4}, {3, 4, 0, 3}, {1, 4, 0, 1}, {15, 4, 3, 6}, {16, 4, 4, 4},
               {17, 4, 5, 2}, {20, 4, 5, 5}, {7, 1, 7, 7}, {9, 3, 3, 3}, {11, 3, 4, 3}};
  for (const auto& c : cases) {
    const auto in = Random<uint8_t>(12, c.height, 6, 0, 256);
    WienerDenoiser wiener(c.workers);
    wiener.SetDenoiseParameter({1, 0.0006f});
    Plane<uint8_t> out(in.width, in.height);
    wiener.GetDenoiseImage(in.px.data(), out.px.data(), in.width, in.height, in.stride);
    const std::string what = std::to_string(c.height) + " rows, " + std::to_string(c.workers) + " workers";
    for (int t = 0; t < c.workers; ++t) {
      const auto& band = wiener.GetThreadParameter(t);
      EXPECT_EQ(band.nHeight, t == c.workers - 1 ? c.lastRows : c.rows) << what << " band " << t;
      // The last band starts at the regular distance too and differs only in height. With 3 rows
      // over 4 workers the distance is 0, so three empty bands and the full one share the first
      // row.
      EXPECT_EQ(band.pDst, out.px.data() + size_t(t) * c.rows * in.stride) << what << " band " << t;
      EXPECT_EQ(band.nDstStep, in.stride) << what;
      EXPECT_EQ(band.nWidth, in.width) << what;
    }
    // The picture is checked as well, since correct band figures alone do not show that the rows
    // at the seams see their neighbours.
    ExpectMatchesModel(in, out, 1, 0.0006f, what);
  }
}

TEST(V4WienerDenoiser, PaddedRows) {
  // P = radius rounded up to 16 columns each side; none for radius 0.
  const struct {
    int radius, padding;
  } cases[] = {{0, 0}, {1, 16}, {2, 16}, {16, 16}, {17, 32}};
  for (const auto& c : cases) {
    EXPECT_EQ(WienerDenoiser::PaddingColumns(c.radius), c.padding) << "radius " << c.radius;
    const auto in = Random<uint8_t>(21, 8, 7, 0, 256);
    WienerDenoiser wiener(2);
    wiener.SetDenoiseParameter({c.radius, 0.0006f});
    Plane<uint8_t> out(in.width, in.height);
    wiener.GetDenoiseImage(in.px.data(), out.px.data(), in.width, in.height, in.stride);
    // The step counts bytes, which equal columns for 8-bit samples: radius 1 gives 21 + 32 = 53,
    // and radius 17 gives 21 + 64 = 85.
    EXPECT_EQ(wiener.GetThreadParameter(0).nSrcStep, in.width + 2 * c.padding) << "radius " << c.radius;
  }
}

TEST(V4WienerDenoiser, AnyWorkerCountGivesTheSameBytes) {
  const auto in = Random<uint8_t>(61, 37, 8, 0, 256);
  const auto one = Filter(in, 2, 0.0006f, 1);
  ExpectMatchesModel(in, one, 2, 0.0006f, "one worker");
  // 40 workers exceed the 37 rows, so 39 bands are empty and the last takes everything; 16 workers
  // get 2 rows apiece and the last one 7.
  for (int workers : {2, 3, 4, 5, 7, 16, 40}) EXPECT_EQ(Filter(in, 2, 0.0006f, workers).px, one.px) << workers;
}

TEST(V4WienerDenoiser, PlanesThatComeBackUnchanged) {
  // Radius 0 (one sample, no variance) and noise 0 (full gain) keep every
  // sample; a flat plane keeps those whose window stays inside it.
  const auto noisy = Random<uint8_t>(19, 13, 9, 0, 256);
  // With radius 0 the mean is the sample itself, so the gain does not matter and even a loud noise
  // value changes nothing.
  const struct {
    const char* name;
    int radius;
    float noise;
  } identities[] = {{"radius 0", 0, 0.0006f},
                    {"radius 0, loud noise", 0, 0.9f},
                    {"noise 0", 2, 0.0f},
                    // No mask at all is not a window; it filters as radius 0.
                    {"negative radius", -2, 0.0006f}};
  for (const auto& c : identities) {
    const auto out = Filter(noisy, c.radius, c.noise);
    for (int y = 0; y < noisy.height; ++y)
      for (int x = 0; x < noisy.width; ++x) ASSERT_EQ(out.at(x, y), noisy.at(x, y)) << c.name << " " << x << "," << y;
  }
  for (int radius : {1, 2, 3}) {
    // A constant window has no variance, so the gain is 0 and the output is the mean, 143, at
    // every radius.
    const Plane<uint8_t> flat(19, 13, uint8_t(143));
    const auto out = Filter(flat, radius, 0.0006f);
    // The edges' windows meet the mirrored border: flat too.
    for (int y = 0; y < flat.height; ++y)
      for (int x = 0; x < flat.width; ++x) ASSERT_EQ(out.at(x, y), 143) << radius << ": " << x << "," << y;
  }
}

TEST(V4WienerDenoiser, DefaultNoiseSmoothsEightBitGrain) {
  // Grain of deviation 6 on mid-grey: the noise power 0.0006 255^2 = 39
  // takes most of it away inside the plane.
  Plane<uint8_t> in(64, 48);
  std::mt19937 random(10);
  std::normal_distribution<double> grain(128.0, 6.0);
  // The bounds are long constants because lround returns long and clamp needs one type.
  for (auto& v : in.px) v = uint8_t(std::clamp(std::lround(grain(random)), 0L, 255L));
  const auto out = Filter(in, 2, 0.0006f);
  // Standard deviation as the root of the mean square less the squared mean. The margin of 4 keeps
  // the windows of radius 2 clear of the mirrored border, so that only the plane's inside is
  // judged.
  auto deviation = [&](const Plane<uint8_t>& p) {
    double s = 0, q = 0, n = 0;
    for (int y = 4; y < p.height - 4; ++y)
      for (int x = 4; x < p.width - 4; ++x, ++n) {
        s += p.at(x, y);
        q += double(p.at(x, y)) * p.at(x, y);
      }
    return std::sqrt(q / n - (s / n) * (s / n));
  };
  EXPECT_GT(deviation(in), 5.0);
  // The grain's variance of about 36 lies below the noise power of 39, so many windows fall back
  // to the mean of their 25 samples, which is far flatter than the limit of one half.
  EXPECT_LT(deviation(out), 0.5 * deviation(in));
}

TEST(V4WienerDenoiser, PrimitiveRefusesBadArguments) {
  // A refused call writes nothing.
  std::vector<Ipp8u> src(64, 9), dst(64, 1), buffer(4096);
  // NaN needs a row of its own, because it compares false with everything and a plain test for
  // less than zero would let it through.
  Ipp32f noise[1] = {0.0006f}, negative[1] = {-0.1f}, nan[1] = {std::nanf("")};
  // Each row spoils one argument of an otherwise valid call, so the status names the check that
  // refused it. The anchor, for example, must lie within 0 to 2 for a mask of 3, and a step of 3
  // is shorter than the 4 columns.
  const struct {
    const char* name;
    const Ipp8u* src;
    int step;
    IppiSize roi, mask;
    IppiPoint anchor;
    Ipp32f* noise;
    Ipp8u* buffer;
    IppStatus status;
  } cases[] = {
      {"null source", nullptr, 8, {4, 4}, {3, 3}, {1, 1}, noise, buffer.data(), ippStsNullPtrErr},
      {"null buffer", src.data(), 8, {4, 4}, {3, 3}, {1, 1}, noise, nullptr, ippStsNullPtrErr},
      {"null noise", src.data(), 8, {4, 4}, {3, 3}, {1, 1}, nullptr, buffer.data(), ippStsNullPtrErr},
      {"empty region", src.data(), 8, {0, 4}, {3, 3}, {1, 1}, noise, buffer.data(), ippStsSizeErr},
      {"empty mask", src.data(), 8, {4, 4}, {0, 3}, {0, 1}, noise, buffer.data(), ippStsMaskSizeErr},
      {"anchor outside", src.data(), 8, {4, 4}, {3, 3}, {3, 1}, noise, buffer.data(), ippStsAnchorErr},
      {"short step", src.data(), 3, {4, 4}, {3, 3}, {1, 1}, noise, buffer.data(), ippStsStepErr},
      {"negative noise", src.data(), 8, {4, 4}, {3, 3}, {1, 1}, negative, buffer.data(), ippStsBadArgErr},
      {"NaN noise", src.data(), 8, {4, 4}, {3, 3}, {1, 1}, nan, buffer.data(), ippStsBadArgErr},
  };
  for (const auto& c : cases) {
    // The source points at row 1, column 1 of an 8 x 8 block, so the 3 x 3 window around a 4 x 4
    // region stays inside the buffer. A null source is passed as it is, without the offset, to
    // remain null.
    EXPECT_EQ(ippiFilterWiener_8u_C1R(c.src ? c.src + 9 : nullptr, c.step, dst.data(), 8, c.roi, c.mask, c.anchor,
                                      c.noise, c.buffer),
              c.status)
        << c.name;
    // The output buffer is shared by all rows, so a write by one refused call would fail this
    // check at once.
    EXPECT_EQ(dst, std::vector<Ipp8u>(64, 1)) << c.name;
  }
  int bytes = 0;
  // The size query is refused for zero channels, a missing result pointer and an empty region; a
  // valid query must then report a size above zero.
  EXPECT_EQ(ippiFilterWienerGetBufferSize({4, 4}, {3, 3}, 0, &bytes), ippStsBadArgErr);
  EXPECT_EQ(ippiFilterWienerGetBufferSize({4, 4}, {3, 3}, 1, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(ippiFilterWienerGetBufferSize({4, 0}, {3, 3}, 1, &bytes), ippStsSizeErr);
  EXPECT_EQ(ippiFilterWienerGetBufferSize({4, 4}, {3, 3}, 1, &bytes), ippStsNoErr);
  EXPECT_GT(bytes, 0);
}

}  // namespace
}  // namespace photo
