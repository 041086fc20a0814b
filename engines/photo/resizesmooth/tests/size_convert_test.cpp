// The engine's resizer: the dispatch by type and algorithm, the integer
// halving and doubling against a NumPy model of their formulas, the plain
// and vector rows, the row shares and bands, the mask shrinking, and the
// slices on a shared pool and on their own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "platform/ImagePrimitives.h"
#include "engutil/host/CpuCount.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"
#include "photo/resizesmooth/ResamplerSizeConvertRows.h"

namespace {

using namespace photo;

// The resampler's OpenCV workers are threads the race checker cannot see
// into; kept on the calling thread, the checker sees only the slices' pools.
const bool kOpenCVOnCallingThread = [] {
  cv::setNumThreads(0);
  return true;
}();

// A plane of w x h pixels of `channels` samples whose rows lie `step`
// samples apart; the samples past each row hold `fill`.
template <typename T>
struct Plane {
  int w, h, channels, step;
  std::vector<T> px;
  Plane(int width, int height, int ch, int spare = 3, T fill = T(99))
      : w(width), h(height), channels(ch), step(width * ch + spare), px(size_t(step) * height, fill) {}
  T& at(int x, int y, int c = 0) { return px[size_t(y) * step + size_t(x) * channels + c]; }
  T at(int x, int y, int c = 0) const { return px[size_t(y) * step + size_t(x) * channels + c]; }
};

template <typename T>
void Noise(Plane<T>& p, unsigned seed, int low, int high) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(low, high);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w * p.channels; ++x) p.px[size_t(y) * p.step + x] = T(value(random));
}

template <typename T>
void Prepare(ResamplerSizeConvert& sc, const Plane<T>& src, const Plane<T>& dst) {
  sc.Initialize(src.w, src.h, src.step, dst.w, dst.h, dst.step);
}

template <typename T>
using Form = IppStatus (*)(const T*, IppiSize, int, IppiRect, T*, int, IppiRect, double, double, double, double,
                           int, Ipp8u*);

// The resampler's own whole-image answer, for comparison.
template <typename T, typename Form>
void Reference(Form form, const Plane<T>& src, Plane<T>& dst, int interpolation) {
  Ipp8u buffer[64];
  ASSERT_EQ(form(src.px.data(), IppiSize{src.w, src.h}, int(src.step * sizeof(T)), IppiRect{0, 0, src.w, src.h},
                 dst.px.data(), int(dst.step * sizeof(T)), IppiRect{0, 0, dst.w, dst.h}, double(dst.w) / src.w,
                 double(dst.h) / src.h, 0, 0, interpolation, buffer),
            ippStsNoErr);
}

const ResamplerAlgorithm kAlgorithms[] = {RESIZE_LANCZOS, RESIZE_BILINEAR, RESIZE_SUPER_SAMPLING, RESIZE_CUBIC,
                                               RESIZE_NEAREST};

template <typename T>
void CheckCopies(const char* type) {
  for (int channels : {1, 3, 4})
    for (ResamplerAlgorithm algorithm : kAlgorithms) {
      Plane<T> src(7, 5, channels, 2), dst(7, 5, channels, 5, T(7));
      Noise(src, 3u + unsigned(channels), 0, 120);
      ResamplerSizeConvert sc;
      Prepare(sc, src, dst);
      ASSERT_TRUE(sc.Resize(src.px.data(), dst.px.data(), algorithm, channels));
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < dst.step; ++x)
          ASSERT_EQ(dst.px[size_t(y) * dst.step + x], x < 7 * channels ? src.px[size_t(y) * src.step + x] : T(7))
              << type << " channels " << channels << " algorithm " << algorithm << " at " << x << "," << y;
    }
}

TEST(SizeConvertResize, EqualSizesCopyRowsForEveryAlgorithmAndType) {
  CheckCopies<uint8_t>("8u");
  CheckCopies<int16_t>("16s");
  CheckCopies<uint16_t>("16u");
  CheckCopies<float>("32f");
}

TEST(SizeConvertResize, BilinearHalvesOneChannelPlanesByTheIntegerPasses) {
  // Blocks 0 1 / 0 0, 0 0 / 1 3, 255 254 / 254 255 and 3 3 / 3 4. The 8-bit
  // pass averages the horizontal pairs first, the 16-bit one the vertical
  // pairs: 0 0 / 1 3 gives avgU(0, 2) = 1 and avgU(1, 2) = 2.
  const uint8_t rows[4][4] = {{0, 1, 0, 0}, {0, 0, 1, 3}, {255, 254, 3, 3}, {254, 255, 3, 4}};
  const int want8[2][2] = {{1, 1}, {255, 4}}, want16[2][2] = {{1, 2}, {255, 4}};
  Plane<uint8_t> s8(4, 4, 1), d8(2, 2, 1);
  Plane<int16_t> s16(4, 4, 1), d16(2, 2, 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) s8.at(x, y) = uint8_t(s16.at(x, y) = rows[y][x]);
  ResamplerSizeConvert sc;
  Prepare(sc, s8, d8);
  ASSERT_TRUE(sc.Resize(s8.px.data(), d8.px.data(), RESIZE_BILINEAR, 1));
  Prepare(sc, s16, d16);
  ASSERT_TRUE(sc.Resize(s16.px.data(), d16.px.data(), RESIZE_BILINEAR, 1));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(d8.at(x, y), want8[y][x]) << x << "," << y;
      EXPECT_EQ(d16.at(x, y), want16[y][x]) << x << "," << y;
    }
  // Three channels take the resampler, whose halving is the rounded mean of
  // the four (0.25 gives 0, 1 / 4 x 4 gives 1).
  Plane<uint8_t> s3(4, 4, 3), d3(2, 2, 3), r3(2, 2, 3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 3; ++c) s3.at(x, y, c) = rows[y][x];
  Prepare(sc, s3, d3);
  ASSERT_TRUE(sc.Resize(s3.px.data(), d3.px.data(), RESIZE_BILINEAR, 3));
  Reference(ippiResizeSqrPixel_8u_C3R, s3, r3, IPPI_INTER_LINEAR);
  EXPECT_EQ(d3.px, r3.px);
  EXPECT_EQ(d3.at(0, 0, 0), 0);
  EXPECT_EQ(d3.at(1, 0, 2), 1);
}

TEST(SizeConvertResize, BilinearDoublesOnlyExactDoubles) {
  Plane<uint8_t> src(3, 3, 1), exact(6, 6, 1), other(6, 5, 1), linear(6, 5, 1);
  const uint8_t rows[3][3] = {{10, 200, 30}, {0, 255, 90}, {77, 5, 250}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) src.at(x, y) = rows[y][x];
  ResamplerSizeConvert sc;
  Prepare(sc, src, exact);
  ASSERT_TRUE(sc.Resize(src.px.data(), exact.px.data(), RESIZE_BILINEAR, 1));
  EXPECT_EQ(exact.at(0, 0), 10);
  EXPECT_EQ(exact.at(5, 0), 30);
  EXPECT_EQ(exact.at(0, 5), 77);
  EXPECT_EQ(exact.at(5, 5), 250);
  // Row 0 between 10 and 200: m = 105, avgU(10, 105) = 58, avgU(200, 105) = 153.
  EXPECT_EQ(exact.at(1, 0), 58);
  EXPECT_EQ(exact.at(2, 0), 153);
  Prepare(sc, src, other);
  ASSERT_TRUE(sc.Resize(src.px.data(), other.px.data(), RESIZE_BILINEAR, 1));
  Reference(ippiResizeSqrPixel_8u_C1R, src, linear, IPPI_INTER_LINEAR);
  EXPECT_EQ(other.px, linear.px);
}

// One plane of `src` x through the resizer and through the resampler form
// for its channel count; four channels keep the destination's fourth samples.
template <typename T>
void CheckAgainstResampler(ResamplerSizeConvert& sc, Plane<T> src, Plane<T> dst, ResamplerAlgorithm algorithm,
                           const Form<T> (&forms)[3], int interpolation, T mark) {
  Plane<T> want = dst;
  Prepare(sc, src, dst);
  ASSERT_TRUE(sc.Resize(src.px.data(), dst.px.data(), algorithm, src.channels));
  Reference(forms[src.channels == 1 ? 0 : src.channels == 3 ? 1 : 2], src, want, interpolation);
  EXPECT_EQ(dst.px, want.px);
  if (src.channels == 4) {
    EXPECT_EQ(dst.at(dst.w - 1, dst.h - 1, 3), mark);
  }
}

// The algorithms' resampler codes, whole or in bands, per sample type.
TEST(SizeConvertResize, OtherCasesGoToTheResamplerWithTheAlgorithmsCode) {
  const int codes[] = {IPPI_INTER_LANCZOS, IPPI_INTER_LINEAR, IPPI_INTER_SUPER, IPPI_INTER_CUBIC, IPPI_INTER_NN};
  const Form<uint8_t> forms8[3] = {ippiResizeSqrPixel_8u_C1R, ippiResizeSqrPixel_8u_C3R, ippiResizeSqrPixel_8u_AC4R};
  const Form<uint16_t> forms16[3] = {ippiResizeSqrPixel_16u_C1R, ippiResizeSqrPixel_16u_C3R,
                                     ippiResizeSqrPixel_16u_AC4R};
  const Form<float> formsf[3] = {ippiResizeSqrPixel_32f_C1R, ippiResizeSqrPixel_32f_C3R,
                                 ippiResizeSqrPixel_32f_AC4R};
  for (int channels : {1, 3, 4})
    for (ResamplerAlgorithm algorithm : kAlgorithms) {
      SCOPED_TRACE(testing::Message() << "channels " << channels << " algorithm " << algorithm);
      ResamplerSizeConvert sc;
      Plane<uint8_t> s8(29, 17, channels);
      Noise(s8, 5, 0, 255);
      CheckAgainstResampler(sc, s8, Plane<uint8_t>(13, 11, channels, 3, 66), algorithm, forms8, codes[algorithm],
                            uint8_t(66));
      Plane<uint16_t> s16(17, 9, channels);
      Noise(s16, 6, 0, 65535);
      CheckAgainstResampler(sc, s16, Plane<uint16_t>(40, 23, channels, 3, 66), algorithm, forms16,
                            codes[algorithm], uint16_t(66));
      Plane<float> sf(21, 14, channels);
      Noise(sf, 7, -500, 500);
      CheckAgainstResampler(sc, sf, Plane<float>(9, 30, channels, 3, -1), algorithm, formsf, codes[algorithm], -1.0f);
    }
}

TEST(SizeConvertResize, UnknownAlgorithmsAndChannelCountsLeaveTheDestination) {
  Plane<uint8_t> src(8, 8, 2), dst(4, 4, 2, 3, 5);
  Noise(src, 8, 0, 255);
  const std::vector<uint8_t> before = dst.px;
  ResamplerSizeConvert sc;
  Prepare(sc, src, dst);
  for (ResamplerAlgorithm algorithm : kAlgorithms) {
    ASSERT_TRUE(sc.Resize(src.px.data(), dst.px.data(), algorithm, 2));
    EXPECT_EQ(dst.px, before) << algorithm;
  }
  ASSERT_TRUE(sc.Resize(src.px.data(), dst.px.data(), static_cast<ResamplerAlgorithm>(5), 1));
  ASSERT_TRUE(sc.Resize(src.px.data(), dst.px.data(), static_cast<ResamplerAlgorithm>(-1), 1));
  EXPECT_EQ(dst.px, before);
}

// ---- the integer passes against the model ----

// Runs the NumPy model of `op` on `src` and reads its result.
template <typename T>
std::vector<T> Model(const char* op, const Plane<T>& src, size_t count) {
  // Named by process, so runs of several build trees at once keep apart.
  const std::string stem = testing::TempDir() + "/size_model_" + std::to_string(getpid());
  const std::string in = stem + "_in.bin", out = stem + "_out.bin";
  FILE* f = std::fopen(in.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  const int32_t size[2] = {src.w, src.h};
  std::fwrite(size, sizeof(size), 1, f);
  for (int y = 0; y < src.h; ++y) std::fwrite(&src.px[size_t(y) * src.step], sizeof(T), size_t(src.w), f);
  std::fclose(f);
  const std::string command = std::string("/usr/bin/python3 ") + VX_SIZE_MODEL + " " + op + " " + in + " " + out;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<T> result(count);
  f = std::fopen(out.c_str(), "rb");
  EXPECT_NE(f, nullptr);
  if (f) {
    EXPECT_EQ(std::fread(result.data(), sizeof(T), count, f), count);
    std::fclose(f);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  return result;
}

template <typename T>
void ExpectModel(const std::vector<T>& want, const Plane<T>& got, const char* what) {
  int mismatches = 0;
  for (int y = 0; y < got.h; ++y)
    for (int x = 0; x < got.w; ++x)
      if (got.at(x, y) != want[size_t(y) * got.w + x] && ++mismatches <= 5)
        ADD_FAILURE() << what << " at " << x << "," << y << ": " << int(got.at(x, y)) << ", model "
                      << int(want[size_t(y) * got.w + x]);
  EXPECT_EQ(mismatches, 0) << what;
}

// A random plane of 2w x 2h halved and one of w x h doubled, over three
// slices, against the model of `half` and `twice`.
template <typename T>
void CheckPassesAgainstModel(int w, int h, int top, const char* half, const char* twice) {
  ResamplerSizeConvert sc;
  sc.SetUsedThreadNumber(3);
  Plane<T> big(2 * w, 2 * h, 1, 5), small(w, h, 1, 7), doubled(2 * w, 2 * h, 1, 2);
  Noise(big, 11, 0, top);
  Prepare(sc, big, small);
  ASSERT_TRUE(sc.Resize(big.px.data(), small.px.data(), RESIZE_BILINEAR, 1));
  ExpectModel(Model(half, big, size_t(w) * h), small, half);
  Prepare(sc, small, doubled);
  ASSERT_TRUE(sc.Resize(small.px.data(), doubled.px.data(), RESIZE_BILINEAR, 1));
  ExpectModel(Model(twice, small, size_t(4) * w * h), doubled, twice);
  // Nothing past the rows is written.
  for (int y = 0; y < doubled.h; ++y) EXPECT_EQ(doubled.px[size_t(y) * doubled.step + doubled.w], T(99));
}

TEST(SizeConvertPasses, HalvingAndDoublingFollowTheModel) {
  struct Case {
    int w, h;  // the small side
  };
  for (const Case& c : {Case{37, 23}, Case{1, 1}, Case{16, 2}, Case{9, 40}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    CheckPassesAgainstModel<uint8_t>(c.w, c.h, 255, "half8", "twice8");
    CheckPassesAgainstModel<int16_t>(c.w, c.h, 32767, "half16", "twice16");
  }
}

// The 16-bit passes keep to 0 ... 32767: the top survives every pass, and
// samples read as negative come out as 0.
TEST(SizeConvertPasses, SixteenBitResultsAreClampedToFifteenBits) {
  for (int16_t value : {int16_t(32767), int16_t(-5), int16_t(-32768)}) {
    const int16_t want = value < 0 ? 0 : value;
    Plane<int16_t> big(6, 4, 1, 0, value), small(3, 2, 1), twice(6, 4, 1);
    ResamplerSizeConvert sc;
    Prepare(sc, big, small);
    ASSERT_TRUE(sc.BilinearHalfSize(big.px.data(), small.px.data()));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(small.at(x, y), want) << value << " at " << x << "," << y;
    std::fill(small.px.begin(), small.px.end(), value);
    Prepare(sc, small, twice);
    ASSERT_TRUE(sc.BilinearTwiceSizeFast(small.px.data(), twice.px.data()));
    // The end samples of the first and last doubled rows and columns are
    // copies; everything between is averaged.
    for (int y = 1; y < 3; ++y)
      for (int x = 1; x < 5; ++x) EXPECT_EQ(twice.at(x, y), want) << value << " at " << x << "," << y;
  }
}

// Every row kernel's vector form against its plain loop, over widths that
// leave every length of tail, on samples of the whole 16-bit range.
TEST(SizeConvertPasses, VectorRowsEqualPlainRows) {
  std::mt19937 random(5);
  for (int width = 1; width <= 70; ++width) {
    SCOPED_TRACE(width);
    std::vector<uint8_t> a8(2 * width + 1), b8(2 * width + 1);
    std::vector<int16_t> a16(2 * width + 1), b16(2 * width + 1);
    for (auto& v : a8) v = uint8_t(random());
    for (auto& v : b8) v = uint8_t(random());
    for (auto& v : a16) v = int16_t(random());
    for (auto& v : b16) v = int16_t(random());
    const auto both8 = [&](auto run) {
      std::vector<uint8_t> plain(4 * width + 2, 1), vector(4 * width + 2, 1);
      run(plain.data(), RowForm::kPlain);
      run(vector.data(), RowForm::kVector);
      EXPECT_EQ(plain, vector);
    };
    const auto both16 = [&](auto run) {
      std::vector<int16_t> plain(4 * width + 2, 1), vector(4 * width + 2, 1);
      run(plain.data(), RowForm::kPlain);
      run(vector.data(), RowForm::kVector);
      EXPECT_EQ(plain, vector);
    };
    both8([&](uint8_t* out, RowForm f) { engutil::BilinearHalfRow(a8.data(), b8.data(), out, width, f); });
    both8([&](uint8_t* out, RowForm f) { HorizontalTwiceRow8(a8.data(), out, width, f); });
    both8([&](uint8_t* out, RowForm f) { VerticalTwiceRows8(a8.data(), b8.data(), out, out + width, width, f); });
    both16([&](int16_t* out, RowForm f) { HalfRow16(a16.data(), b16.data(), out, width, f); });
    both16([&](int16_t* out, RowForm f) { HorizontalTwiceRow16(a16.data(), out, width, f); });
    both16([&](int16_t* out, RowForm f) {
      VerticalTwiceRows16(a16.data(), b16.data(), out, out + width, width, f);
    });
  }
}

// ---- shares and bands ----

TEST(SizeConvertSlices, RowSharesAndBandsFollowTheirRules) {
  const struct {
    int rows, slices;
    std::vector<int> counts;
  } shares[] = {
      {7, 4, {1, 1, 1, 4}},   // 7 < 16: per = 1
      {17, 4, {5, 5, 5, 2}},  // per = ceil(17 / 4)
      {3, 4, {0, 0, 0, 3}},
      {16, 4, {4, 4, 4, 4}},
      {5, 1, {5}},
  };
  for (const auto& c : shares) {
    int next = 0;
    for (int i = 0; i < c.slices; ++i) {
      const RowSlice s = engutil::ShareRows(i, c.slices, c.rows, false);
      EXPECT_EQ(s.first, next) << c.rows << " rows, slice " << i;
      EXPECT_EQ(s.end - s.first, c.counts[i]) << c.rows << " rows, slice " << i;
      next = s.end;
    }
    EXPECT_EQ(next, c.rows);
  }
  // rint(2.5) = 2 and rint(7.5) = 8.
  const int firsts[] = {0, 2, 5, 8}, heights[] = {2, 3, 3, 2};
  for (int b = 0; b < 4; ++b) {
    const RowSlice band = SizeConvertBand(b, 4, 10);
    EXPECT_EQ(band.first, firsts[b]) << b;
    EXPECT_EQ(band.end - band.first, heights[b]) << b;
  }
}

TEST(SizeConvertSlices, UsedThreadNumberIsClampedToTheShells) {
  ResamplerSizeConvert sc;
  const int n = sc.GetSliceCount();
  EXPECT_EQ(n, engutil::g_cpu_count.GetSuggestedThreadNumber());
  EXPECT_EQ(sc.GetUsedThreadNumber(), n);
  const struct {
    int asked, used;
  } cases[] = {{1, 1}, {0, 1}, {-3, 1}, {n, n}, {n + 5, n}};
  for (const auto& c : cases) {
    sc.SetUsedThreadNumber(c.asked);
    EXPECT_EQ(sc.GetUsedThreadNumber(), c.used) << c.asked;
  }
  // Bands outside the count resize nothing.
  Plane<uint8_t> src(8, 8, 1), dst(4, 4, 1, 3, 5);
  const std::vector<uint8_t> before = dst.px;
  Prepare(sc, src, dst);
  sc.ResizeByIpp(src.px.data(), dst.px.data(), IPPI_INTER_LINEAR, 1, 4, 4);
  sc.ResizeByIpp(src.px.data(), dst.px.data(), IPPI_INTER_LINEAR, 1, -1, 4);
  sc.ResizeByIpp(src.px.data(), dst.px.data(), IPPI_INTER_LINEAR, 1, 0, 0);
  EXPECT_EQ(dst.px, before);
}

// A probe run again after the shells were made may suggest more threads
// than there are shells: the pool goes to the shells there are.
TEST(SizeConvertSlices, APoolSetAfterTheProbeGrewReachesOnlyTheShells) {
  const char* saved = std::getenv("ThreadNumber");
  const std::string before = saved ? saved : "";
  ResamplerSizeConvert sc;
  const std::string more = std::to_string(sc.GetSliceCount() + 3);
  setenv("ThreadNumber", more.c_str(), 1);
  engutil::g_cpu_count.detect();
  PThreadPool pool;
  pool.CreateThread(2, 0);
  sc.SetThreadPool(&pool);
  for (int i = 0; i < sc.GetSliceCount(); ++i) EXPECT_EQ(sc.m_pThreadShells[i].m_pThreadPool, &pool) << i;
  Plane<uint8_t> src(8, 8, 1), dst(4, 4, 1);
  Prepare(sc, src, dst);
  EXPECT_TRUE(sc.Resize(src.px.data(), dst.px.data(), RESIZE_BILINEAR, 1));
  if (saved) {
    setenv("ThreadNumber", before.c_str(), 1);
  } else {
    unsetenv("ThreadNumber");
  }
  engutil::g_cpu_count.detect();
}

// Passes without a row, and doubling an empty plane, write nothing (there
// is no first or last row to copy).
TEST(SizeConvertPasses, EmptyPassesWriteNothing) {
  ResamplerSizeConvert sc;
  std::vector<uint8_t> src(16, 1), dst(64, 7);
  std::vector<int16_t> src16(16, 1), dst16(64, 7);
  EXPECT_TRUE(sc.BilinearVerticalTwiceSizeFast(src.data(), dst.data(), 4, 0, 4, 4));
  EXPECT_TRUE(sc.BilinearVerticalTwiceSizeFast(src16.data(), dst16.data(), 4, 0, 4, 4));
  EXPECT_TRUE(sc.BilinearHorizontalTwiceSizeFast(src.data(), dst.data(), 4, 0, 4, 8));
  sc.Initialize(4, 0, 4, 8, 0, 8);
  EXPECT_TRUE(sc.BilinearTwiceSizeFast(src.data(), dst.data()));
  sc.Initialize(0, 4, 4, 0, 8, 8);
  EXPECT_TRUE(sc.Resize(src16.data(), dst16.data(), RESIZE_BILINEAR, 1));
  EXPECT_EQ(dst, std::vector<uint8_t>(64, 7));
  EXPECT_EQ(dst16, std::vector<int16_t>(64, 7));
}

// The same jobs on a shared pool and on the shells' own pools, at several
// slice counts (also run under ThreadSanitizer).
TEST(SizeConvertSlices, PoolAndPrivateShellsGiveTheSamePlanes) {
  PThreadPool pool;
  pool.CreateThread(4, 0);
  Plane<uint8_t> src(300, 200, 1);
  Plane<float> srcf(97, 61, 3);
  Noise(src, 21, 0, 255);
  Noise(srcf, 22, -100, 100);
  std::vector<std::vector<uint8_t>> halves, supers, doubles;
  std::vector<std::vector<float>> cubics;
  for (bool shared : {false, true})
    for (int used : {1, 2, 7}) {
      ResamplerSizeConvert sc;
      if (shared) sc.SetThreadPool(&pool);
      sc.SetUsedThreadNumber(used);
      Plane<uint8_t> half(150, 100, 1), super(77, 45, 1), twice(600, 400, 1);
      Prepare(sc, src, half);
      ASSERT_TRUE(sc.Resize(src.px.data(), half.px.data(), RESIZE_BILINEAR, 1));
      Prepare(sc, src, super);
      ASSERT_TRUE(sc.Resize(src.px.data(), super.px.data(), RESIZE_SUPER_SAMPLING, 1));
      Prepare(sc, src, twice);
      ASSERT_TRUE(sc.Resize(src.px.data(), twice.px.data(), RESIZE_BILINEAR, 1));
      Plane<float> cubic(150, 88, 3);
      Prepare(sc, srcf, cubic);
      ASSERT_TRUE(sc.Resize(srcf.px.data(), cubic.px.data(), RESIZE_CUBIC, 3));
      halves.push_back(half.px);
      supers.push_back(super.px);
      doubles.push_back(twice.px);
      cubics.push_back(cubic.px);
    }
  for (size_t i = 1; i < halves.size(); ++i) {
    EXPECT_EQ(halves[i], halves[0]) << i;
    EXPECT_EQ(supers[i], supers[0]) << i;
    EXPECT_EQ(doubles[i], doubles[0]) << i;
    EXPECT_EQ(cubics[i], cubics[0]) << i;
  }
}

// ---- masks ----

TEST(SizeConvertMask, ShrinkingKeepsEverySetPixel) {
  ResamplerSizeConvert sc;
  // Halving: the one destination pixel whose block holds the set pixel.
  for (int p = 0; p < 16; ++p) {
    Plane<uint8_t> src(4, 4, 1, 2, 0), dst(2, 2, 1, 2, 9);
    src.at(p % 4, p / 4) = 1;
    Prepare(sc, src, dst);
    sc.DownScaleMaskExtended(src.px.data(), dst.px.data());
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x)
        EXPECT_EQ(dst.at(x, y), (x == p % 4 / 2 && y == p / 8) ? 1 : 0) << "pixel " << p << " at " << x << "," << y;
  }
  // 6 x 6 to 4 x 4 (sx = 1.5): destination column i reads source columns
  // floor and ceil of 1.5 i + 0.25: 0 1, 1 2, 3 4, 4 5.
  const std::vector<int> readers[6] = {{0}, {0, 1}, {1}, {2}, {2, 3}, {3}};
  for (int column = 0; column < 6; ++column) {
    Plane<uint8_t> src(6, 6, 1, 2, 0), dst(4, 4, 1, 2, 9);
    for (int y = 0; y < 6; ++y) src.at(column, y) = 0x40;
    Prepare(sc, src, dst);
    sc.DownScaleMaskExtended(src.px.data(), dst.px.data());
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const bool set = std::count(readers[column].begin(), readers[column].end(), x) > 0;
        EXPECT_EQ(dst.at(x, y), set ? 0x40 : 0) << "column " << column << " at " << x << "," << y;
      }
  }
}

// Toward a larger mask the table's indices reach -1 and the source size:
// they are kept inside the source (tight buffers, for AddressSanitizer).
TEST(SizeConvertMask, EnlargingReadsOnlyInsideTheSource) {
  ResamplerSizeConvert sc;
  sc.Initialize(2, 2, 2, 4, 4, 4);
  // Columns 0 ... 3 read source pairs 0 0, 0 1, 0 1, 1 1.
  const struct {
    int x, y;
    uint8_t want[16];
  } cases[] = {
      {0, 0, {1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0}},
      {1, 1, {0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> src(4, 0), dst(16, 7);
    src[size_t(c.y) * 2 + c.x] = 1;
    sc.DownScaleMaskExtended(src.data(), dst.data());
    EXPECT_EQ(dst, std::vector<uint8_t>(c.want, c.want + 16)) << c.x << "," << c.y;
  }
  // An empty destination or source writes nothing.
  std::vector<uint8_t> src(4, 1), dst(16, 7);
  for (const auto& sizes : {std::vector<int>{2, 2, 0, 4}, {2, 2, 4, 0}, {0, 2, 4, 4}}) {
    sc.Initialize(sizes[0], sizes[1], 2, sizes[2], sizes[3], 4);
    sc.DownScaleMaskExtended(src.data(), dst.data());
    EXPECT_EQ(dst, std::vector<uint8_t>(16, 7));
  }
}

}  // namespace
