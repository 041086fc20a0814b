// The depth map generator's SSE2 rows against their plain forms: every row
// at widths 1 ... 33 (the tails of the 16-pixel groups), on rows at odd
// offsets with odd strides, then whole pipeline runs in both forms.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "DepthMapFixture.h"
#include "engutil/host/CpuCount.h"
#include "photo/stereo/DepthMapGeneratorSimd.h"

namespace photo {
namespace {

constexpr RowForm kForms[] = {RowForm::kPlain, RowForm::kVector};

// Five rows of `width` bytes at an odd offset and an odd stride; the bytes
// are random with runs of 0 and 255, so every saturation is reached.
struct Rows {
  Rows(int32_t width, uint32_t seed) : stride(width + 3), data(size_t(stride) * 5 + 1) {
    std::mt19937 rng(seed);
    for (auto& v : data) {
      const uint32_t r = rng();
      v = (r & 7) == 0 ? 0 : (r & 7) == 1 ? 255 : uint8_t(r >> 8);
    }
  }
  uint8_t* Row(int32_t i) { return data.data() + 1 + size_t(i) * stride; }
  int32_t stride;
  std::vector<uint8_t> data;
};

template <typename Run>
void ForEachWidth(Run&& run) {
  for (int32_t width = 1; width <= 33; ++width) {
    SCOPED_TRACE(width);
    run(width);
  }
}

// Each row kernel once per form on copies of the same rows; the copies must
// end equal.
template <typename Kernel>
void ExpectFormsEqual(int32_t width, uint32_t seed, Kernel&& kernel) {
  Rows plain(width, seed), vector(width, seed);
  kernel(plain, RowForm::kPlain);
  kernel(vector, RowForm::kVector);
  ASSERT_EQ(plain.data, vector.data);
}

TEST(DepthMapSimd, ProcessorPicksTheVectorForm) {
  const RowForm expected = engutil::g_cpu_count.HasSSE2() ? RowForm::kVector : RowForm::kPlain;
  EXPECT_EQ(DepthRowForm(), expected);
  DepthMapGenerator g;
  EXPECT_EQ(g.GetRowForm(), expected);
}

TEST(DepthMapSimd, FusionRowEqualsPlain) {
  // No face, a face (X = 0.3) with the local detail offset, weights beyond
  // one that push most sums past 255, and negative ones.
  const FuseRowTerms terms[] = {
      {0.4f, 0.1f, 60 / 255.0f, 100 / 255.0f, 40 / 255.0f * 0.5f, 30 / 255.0f, 1.0f, 0},
      {0.8f * 0.97f, 0.2f * 0.97f, 1.0f, 1.0f, 1.0f, 1.0f, 0.3f, 127},
      {0.5f, 0.125f, 3.5f, 0.0f, 2.0f, 7.0f, 0.3f, 127},
      {0.6f, 0.15f, -1.0f, 0.5f, -0.7f, 0.9f, 1.0f, 0},
  };
  for (const FuseRowTerms& t : terms)
    ForEachWidth([&](int32_t width) {
      ExpectFormsEqual(width, 11, [&](Rows& r, RowForm form) {
        FuseDepthRow(r.Row(0), r.Row(1), r.Row(2), r.Row(3), r.Row(4), width, t, form);
      });
    });
}

TEST(DepthMapSimd, SlopeAndShiftRowsEqualPlain) {
  for (float weight : {0.0f, 48 / 255.0f, 1.7f, -3.0f, 8.5e6f, -8.5e6f})
    ForEachWidth([&](int32_t width) {
      int32_t lo[2] = {255, 255}, hi[2] = {0, 0};
      ExpectFormsEqual(width, 5, [&](Rows& r, RowForm form) {
        SlopeTermRow(r.Row(0), r.Row(1), width, weight, lo[int(form)], hi[int(form)], form);
      });
      EXPECT_EQ(lo[0], lo[1]) << weight;
      EXPECT_EQ(hi[0], hi[1]) << weight;
    });
  for (int32_t shift : {-256, -300, -5, 0, 7, 168, 256})
    ForEachWidth([&](int32_t width) {
      ExpectFormsEqual(width, 6, [&](Rows& r, RowForm form) { ShiftRow(r.Row(0), width, shift, form); });
    });
}

TEST(DepthMapSimd, SlopeTermStaysWithinSixteenBits) {
  // A slope weight far beyond any sensible one: the sum is limited to the
  // signed 16-bit range, never wrapped.
  struct Case {
    float weight;
    int lo, hi, depth;
  } cases[] = {{8.5e6f, 200, 32767, 255}, {-8.5e6f, -32768, 200, 0}, {3.4e38f, 200, 32767, 255}};
  for (const Case& c : cases)
    for (RowForm form : kForms) {
      std::vector<uint8_t> slope(20, 255), depth(20, 200);
      slope[0] = 0;
      int32_t lo = 255, hi = 0;
      SlopeTermRow(slope.data(), depth.data(), 20, c.weight, lo, hi, form);
      EXPECT_EQ(lo, c.lo) << c.weight;
      EXPECT_EQ(hi, c.hi) << c.weight;
      EXPECT_EQ(depth[0], 200);
      EXPECT_EQ(depth[19], c.depth) << c.weight;
    }
}

TEST(DepthMapSimd, AveragingRowsEqualPlain) {
  ForEachWidth([&](int32_t width) {
    ExpectFormsEqual(width, 3, [&](Rows& r, RowForm form) {
      FiveRowMeanRow(r.Row(0), r.Row(1), r.Row(2), r.Row(3), r.Row(4), r.Row(4), width, form);  // in place
      FiveRowMeanRow(r.Row(0), r.Row(0), r.Row(0), r.Row(1), r.Row(2), r.Row(3), width, form);  // edge row
      RaiseRow(r.Row(1), r.Row(2), r.Row(3), width, form);
      DilateRightRow(r.Row(2), width, form);
      DilateRightRow(r.Row(2), width, form);
    });
  });
}

// The same for kernels that go through 16-bit sums: `kernel`(source rows,
// six sum rows of width + 1 at an odd offset, destination rows, form); the
// sums and the destinations must end equal.
template <typename Kernel>
void ExpectSumFormsEqual(int32_t width, uint32_t seed, Kernel&& kernel) {
  std::vector<int16_t> sums[2];
  std::vector<uint8_t> out[2];
  for (RowForm form : kForms) {
    Rows src(width, seed), dst(width, seed + 1);
    std::vector<int16_t>& s = sums[int(form)];
    s.assign(size_t(width + 1) * 6 + 1, 0);
    kernel(src, s.data() + 1, dst, form);
    out[int(form)] = dst.data;
  }
  ASSERT_EQ(sums[0], sums[1]);
  ASSERT_EQ(out[0], out[1]);
}

TEST(DepthMapSimd, FiveByFiveRowsEqualPlain) {
  ForEachWidth([&](int32_t width) {
    ExpectSumFormsEqual(width, 8, [&](Rows& src, int16_t* sums, Rows& dst, RowForm form) {
      int16_t* row[5];
      for (int32_t k = 0; k < 5; ++k) {
        row[k] = sums + k * (width + 1);
        FiveColumnSumRow(src.Row(k), row[k], width, k % 2 ? 0 : -2, form);  // both windows
      }
      FiveSumMeanRow(row[0], row[1], row[2], row[3], row[4], dst.Row(0), width, false, form);
      FiveSumMeanRow(row[4], row[3], row[2], row[1], row[0], dst.Row(1), width, true, form);
    });
  });
}

TEST(DepthMapSimd, GradientAndEdgeRowsEqualPlain) {
  ForEachWidth([&](int32_t width) {
    ExpectSumFormsEqual(width, 9, [&](Rows& src, int16_t* sums, Rows& dst, RowForm form) {
      int16_t* smooth = sums;
      int16_t* diff = smooth + size_t(width + 1) * 3;
      for (int32_t k = 0; k < 3; ++k)
        SobelHorizontalRow(src.Row(k), smooth + k * (width + 1), diff + k * (width + 1), width, form);
      SobelVerticalRow(smooth, smooth + 2 * (width + 1), diff, diff + (width + 1), diff + 2 * (width + 1),
                       dst.Row(0), width, form);
    });
    ExpectFormsEqual(width, 4, [&](Rows& r, RowForm form) { EdgeRefineRow(r.Row(0), r.Row(1), width, form); });
  });
}

// ---- whole runs ----

struct FormRun {
  FormRun(int32_t w, int32_t h, RowForm form, bool face)
      : pic(w, h, [](int x, int y) { return (x * 37 + y * 91 + (x * y) % 13) % 256; }) {
    g.SetRowForm(form);
    AmbrelParameter p;
    p.bEdgeRefine = true;
    p.nGeometryWeight = 120;
    p.nFocusWeight = 60;
    p.nSubjectWeight = 200;
    p.nLocalAdjustWeight = 90;
    p.nSlopeWeight = 70;
    p.fConvergenceRatio = 0.4f;
    g.SetParameter(p);
    g.Initialize(&pic.info);
    DepthMapGeneratorProbe::SetResults(g, true);
    DepthMapGeneratorProbe::SetSubject(g, DepthCueResult{true, 180}, face);
    std::mt19937 rng(21);
    const size_t n = size_t(pic.S) * pic.R;
    for (DepthCueType cue :
         {DEPTH_CUE_SLOPE, DEPTH_CUE_GEOMETRY, DEPTH_CUE_FOCUS, DEPTH_CUE_SUBJECT, DEPTH_CUE_LOCAL_ADJUST}) {
      uint8_t* map = DepthMapGeneratorProbe::Map(g, cue);
      for (size_t i = 0; i < n; ++i) map[i] = uint8_t(rng() >> 4);
    }
  }
  std::vector<uint8_t> Depth() const {
    return std::vector<uint8_t>(pic.info.smallMap.pData, pic.info.smallMap.pData + size_t(pic.S) * pic.R);
  }
  DepthPicture pic;
  DepthMapGenerator g;
};

TEST(DepthMapSimd, FusionAndFiltersEqualPlain) {
  struct Case {
    int w, h;
    bool face;
  } cases[] = {{37, 29, false}, {50, 33, true}, {17, 64, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    FormRun plain(c.w, c.h, RowForm::kPlain, c.face), vector(c.w, c.h, RowForm::kVector, c.face);
    plain.g.FuseDepthCue(plain.pic.Depth());
    vector.g.FuseDepthCue(vector.pic.Depth());
    const std::vector<uint8_t> fused = plain.Depth();
    EXPECT_EQ(fused, vector.Depth());
    // The smoothing must have left a map that is not constant (the
    // comparison would otherwise be weak).
    EXPECT_NE(*std::min_element(fused.begin(), fused.end()), *std::max_element(fused.begin(), fused.end()));
    // The luma padding both gradients wrote, and the filters outside the
    // pipeline on the fused map.
    EXPECT_EQ(0, std::memcmp(plain.pic.info.smallYV12.pY, vector.pic.info.smallYV12.pY,
                             size_t(plain.pic.S) * plain.pic.R));
    for (FormRun* run : {&plain, &vector}) {
      DepthMapGenerator& g = run->g;
      uint8_t* depth = run->pic.Depth();
      g.DilateDepthMapUsingOnePixelRightMask(depth, 3);
      g.AnisotropicSmoothDepth(depth);
      g.Average5x5(DepthMapGeneratorProbe::Map(g, DEPTH_CUE_FOCUS), depth);
    }
    EXPECT_EQ(plain.Depth(), vector.Depth());
  }
}

}  // namespace
}  // namespace photo
