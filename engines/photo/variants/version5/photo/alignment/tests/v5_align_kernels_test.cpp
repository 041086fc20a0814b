// The version-5 kernels of the frame aligner: inlier scoring and its
// dispatch, the row bands of the warp job, the bilinear samplers, the
// homography solve and the point contrast.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "photo/alignment/ImageAlignment.h"
#include "engutil/host/CpuCount.h"
#include "photo/image/MHDRImagePlanar.h"
#include "photo/alignment/AlignmentVersion5Kernels.h"

namespace {

namespace align = photo::ImageAlignment;
using photo::FeaturePoint;
using photo::MHDRImagePlanar;
using align::FeatureMatchInfo;
using align::MatchList;
using H9 = std::array<float, 9>;

// Aligners made meanwhile have `count` workers.
class Workers {
 public:
  // The variable has to be set before detect() runs, and the aligner has to be made after this
  // object, since it takes its worker count at construction.
  explicit Workers(int count) {
    setenv("ThreadNumber", std::to_string(count).c_str(), 1);
    engutil::g_cpu_count.detect();
  }
  // Detecting again after the variable is gone keeps the forced count from leaking into later
  // tests.
  ~Workers() {
    unsetenv("ThreadNumber");
    engutil::g_cpu_count.detect();
  }
};

// Matches from (x, y) to (x', y'), owning their points.
struct Matches {
  // Points and infos live on the heap behind unique_ptr, so the raw pointers in infos and list
  // stay valid when the vectors grow or the whole struct is moved out of a function.
  void Add(float x, float y, float xr, float yr) {
    points.push_back(std::make_unique<FeaturePoint>());
    points.back()->fX = x;
    points.back()->fY = y;
    points.push_back(std::make_unique<FeaturePoint>());
    points.back()->fX = xr;
    points.back()->fY = yr;
    infos.push_back(std::make_unique<FeatureMatchInfo>());
    // Both points are already pushed: the last is the reference, the one before it the query.
    infos.back()->pQuery = points[points.size() - 2].get();
    infos.back()->pReference = points.back().get();
    list.push_back(infos.back().get());
  }
  std::vector<std::unique_ptr<FeaturePoint>> points;
  std::vector<std::unique_ptr<FeatureMatchInfo>> infos;
  MatchList list;
};

constexpr H9 kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr H9 kNoScale = {2, 0, 0, 0, 2, 0, 0, 0, 0};  // h8 = 0

// Moves of 0, (1, 0.5), (1.25, 0), (0, -1.25), (-1.2, 1.2) and (2, 0): with
// threshold 1.25 the identity counts the first, second and fifth.
Matches ThresholdMatches() {
  // The third and fourth moves lie exactly on 1.25 and do not count, so the comparison is strict.
  // The fifth is about 1.7 long yet counts, because x and y are held against the threshold
  // separately.
  Matches m;
  const float moves[6][2] = {{0, 0}, {1, 0.5f}, {1.25f, 0}, {0, -1.25f}, {-1.2f, 1.2f}, {2, 0}};
  for (int i = 0; i < 6; ++i) m.Add(10.0f + i, 20.0f, 10.0f + i + moves[i][0], 20.0f + moves[i][1]);
  return m;
}

TEST(V5AlignScoring, SquareWindowStrictAndUnscoredDegenerateHypotheses) {
  Matches m = ThresholdMatches();
  // Scaled by 2, the identity scores the same once divided by h8.
  std::vector<H9> hypotheses = {kNoScale, H9{2, 0, 0, 0, 2, 0, 0, 0, 2}};
  align::PickInliersThreadParameter job;
  job.nHomographyNumber = 2;
  job.pMatch = &m.list;
  job.pHomography = &hypotheses;
  job.fThreshold = align::ImageAlignment::kScoringThreshold;
  align::ImageAlignment::PickInliersMultiThread(job, 0, 1);
  EXPECT_EQ(job.nMaxInlier, 3);
  // A hypothesis whose h8 is 0 is passed over and keeps its values, while the scored one is
  // divided by its h8 of 2 in place and so becomes the identity.
  EXPECT_EQ(hypotheses[0], kNoScale);
  EXPECT_EQ(hypotheses[1], kIdentity);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(job.fBestHomography[k], kIdentity[size_t(k)]);
}

TEST(V5AlignScoring, DispatchTakesTheLowestWorkerOfEqualCounts) {
  const Workers workers(4);
  align::ImageAlignment aligner;
  ASSERT_EQ(aligner.m_nThreadNumber, 4);
  Matches m = ThresholdMatches();
  const H9 nudged = {1, 0, 0.1f, 0, 1, 0, 0, 0, 1};  // the same three inliers
  struct Case {
    H9 first, second;  // hypotheses 1 and 2: workers 1 and 2
  };
  for (const Case& k : {Case{kIdentity, nudged}, Case{nudged, kIdentity}}) {
    // Four hypotheses on four workers put one on each. The shift by 50 matches nothing and the
    // last has no scale, so just workers 1 and 2 report inliers, three apiece. Running the pair in
    // both orders shows that the position decides the tie, not the values.
    std::vector<H9> hypotheses = {H9{1, 0, 50, 0, 1, 0, 0, 0, 1}, k.first, k.second, kNoScale};
    float best[9] = {};
    aligner.PickInliers(m.list, hypotheses, 4, align::ImageAlignment::kScoringThreshold, best);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(best[i], k.first[size_t(i)]);
    EXPECT_EQ(hypotheses[3], kNoScale);
  }
  // No hypothesis counts: the output stays as it was.
  std::vector<H9> none = {kNoScale, H9{1, 0, 50, 0, 1, 0, 0, 0, 1}};
  float untouched[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  aligner.PickInliers(m.list, none, 2, align::ImageAlignment::kScoringThreshold, untouched);
  for (float v : untouched) EXPECT_EQ(v, 7.0f);
}

// A 3-plane picture whose every sample is 1 + its row.
struct Picture {
  // Clearing the full stride, padding included, gives the zero background that RowWritten relies
  // on to tell written rows from untouched ones.
  Picture(int w, int h, int format) : image(photo::CreateMHDRImagePlanar(w, h, format, 3)) {
    for (int p = 0; p < 3; ++p) std::memset(image->planes[p], 0, size_t(image->stride) * size_t(h));
  }
  // The picture owns its image and releases it here, so it must not be copied.
  ~Picture() { photo::ReleaseMHDRImagePlanar(&image); }
  // Starting at 1 keeps row 0 distinct from the cleared background. The fill sets width bytes per
  // row, which covers a row only at 8 bits a sample.
  void FillRows() {
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < image->height; ++y) std::memset(image->planes[p] + y * image->stride, 1 + y, size_t(image->width));
  }
  // Looks at plane 0 alone, and one nonzero byte is enough.
  bool RowWritten(int y) const {
    for (int x = 0; x < image->width; ++x)
      if (image->planes[0][y * image->stride + x] != 0) return true;
    return false;
  }
  MHDRImagePlanar* image;
};

TEST(V5AlignWarp, BandsOfTheFirstWorkersCarryOneRowMore) {
  const Workers workers(4);
  align::ImageAlignment aligner;
  struct Case {
    int rows;
    std::vector<std::vector<int>> bands;  // rows written by workers 0 ... 3
  };
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Ten rows over four workers are two each with two left over, so workers 0 and 1 take three.
  // With two rows the share is zero and the remainder alone gives workers 0 and 1 one row; the
  // other two have an empty band, which must not count as a failure.
  for (const Case& k : {Case{10, {{0, 1, 2}, {3, 4, 5}, {6, 7}, {8, 9}}}, Case{2, {{0}, {1}, {}, {}}}}) {
    // The source reaches past the target's last row and column, so that
    // every target pixel has its four neighbours.
    Picture source(10, k.rows + 2, photo::MHDRFormat8U);
    source.FillRows();
    for (int e = 0; e < 4; ++e) {
      // A fresh target for each worker means the rows found written are that worker's alone.
      Picture target(8, k.rows, photo::MHDRFormat8U);
      align::GetAlignedImageParameter job;
      job.pSrcImage = source.image;
      job.pDstImage = target.image;
      job.pHomography = identity;
      job.nRight = 8;
      job.nBottom = k.rows;
      job.nDepthMode = 0;
      aligner.PerspectiveTransformBGRA32MultiThread(job, e, 4);
      EXPECT_FALSE(job.bFailed);
      std::vector<int> written;
      for (int y = 0; y < k.rows; ++y)
        if (target.RowWritten(y)) written.push_back(y);
      EXPECT_EQ(written, k.bands[size_t(e)]) << k.rows << " rows, worker " << e;
    }
  }
}

TEST(V5AlignWarp, UnboundedMapsAndUnknownDepthsWarpNothing) {
  const Workers workers(1);
  align::ImageAlignment aligner;
  Picture source(6, 4, photo::MHDRFormat8U);
  source.FillRows();
  struct Case {
    int depth;
    float h[9];
  };
  // The second map's denominator reaches 0 at the source's right edge, so
  // its bound cannot be computed, though pixel (0, 0) maps onto itself.
  for (const Case& k : {Case{2, {1, 0, 0, 0, 1, 0, 0, 0, 1}}, Case{0, {1, 0, 0, 0, 1, 0, -0.2f, 0, 1}}}) {
    Picture target(6, 4, photo::MHDRFormat8U);
    align::GetAlignedImageParameter job;
    job.pSrcImage = source.image;
    job.pDstImage = target.image;
    job.pHomography = k.h;
    job.nRight = 6;
    job.nBottom = 4;
    job.nDepthMode = k.depth;
    photo::MultiCoreParameter block{4, 0, &aligner, &job};
    // The job goes in through the thread entry, as a worker would receive it, so the refusal is
    // tested along with the dispatch.
    align::ImageAlignment::ImageAlignmentThreadEntry(&block);
    for (int y = 0; y < 4; ++y) EXPECT_FALSE(target.RowWritten(y)) << "depth " << k.depth << " row " << y;
  }
}

TEST(V5AlignSamplers, WholePositionsCopyAndHalfwayBlends) {
  // Samples 0, 100 / 100, 200 (times 100 at 16 bits), in all three forms.
  struct Case {
    float x, y;
    int expected;
  };
  // At (0.75, 0.75) the top row gives 75 and the step down adds 0.75 * 100, so 150. In (0.25, 0)
  // and (0.5, 1) one coordinate is whole, so the blend runs along the other axis and no row past
  // the picture is read.
  const Case cases[] = {{0, 0, 0}, {1, 0, 100}, {0, 1, 100}, {1, 1, 200}, {0.5f, 0.5f, 100}, {0.25f, 0, 25},
                        {0.5f, 1, 150}, {0.75f, 0.75f, 150}};
  Picture planar8(2, 2, photo::MHDRFormat8U), planar16(2, 2, photo::MHDRFormat16U);
  const int corners[2][2] = {{0, 100}, {100, 200}};
  std::vector<uint16_t> bgra(2 * 2 * 4);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      for (int p = 0; p < 3; ++p) {
        // Adding the plane number makes the three channels differ, so a swapped channel would
        // show. The largest value, 202, fits 8 bits, and 20200 fits 16.
        const int v = corners[y][x] + p;
        planar8.image->planes[p][y * planar8.image->stride + x] = uint8_t(v);
        reinterpret_cast<uint16_t*>(planar16.image->planes[p] + y * planar16.image->stride)[x] = uint16_t(v * 100);
        bgra[size_t((y * 2 + x) * 4 + p)] = uint16_t(v * 100);
      }
  for (const Case& k : cases) {
    uint8_t out8[3];
    uint16_t out16[3], out64[3];
    align::ImageAlignment::InterpolateImagePixel8U(k.x, k.y, planar8.image, out8);
    align::ImageAlignment::InterpolateImagePixel16U(k.x, k.y, planar16.image, out16);
    // The stride of 16 is in bytes: two pixels of four 16-bit samples.
    align::ImageAlignment::InterpolateImagePixelBGRA64(k.x, k.y, bgra.data(), 16, out64);
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(out8[p], k.expected + p) << k.x << "," << k.y;
      EXPECT_EQ(out16[p], (k.expected + p) * 100) << k.x << "," << k.y;
      EXPECT_EQ(out64[p], (k.expected + p) * 100) << k.x << "," << k.y;
    }
  }
}

TEST(V5AlignHomography, KnownMapFromExactMatchesAndTheWorkersBatch) {
  const H9 truth = {1.02f, 0.03f, 3.0f, -0.02f, 0.97f, -2.0f, 0.0004f, -0.0003f, 1.0f};
  Matches m;
  for (int i = 0; i < 50; ++i) {
    // The points form a grid of ten columns and five rows; i / 10 is meant as an integer division
    // that picks the row. The mapped positions are computed in double and rounded once to float.
    const double x = 5.0 + (i % 10) * 6.0, y = 4.0 + (i / 10) * 9.0;
    const double w = truth[6] * x + truth[7] * y + truth[8];
    m.Add(float(x), float(y), float((truth[0] * x + truth[1] * y + truth[2]) / w),
          float((truth[3] * x + truth[4] * y + truth[5]) / w));
  }
  // Fifty matches make 100 equations in 9 unknowns, which sets the sizes: a is 100 x 9, u 100 x
  // 100 and vt 9 x 9.
  std::vector<float> a(100 * 9), s(9), u(100 * 100), vt(81);
  float h[9];
  align::ImageAlignment::HomographyEstimation(m.list.data(), 50, h, a.data(), s.data(), u.data(), vt.data());
  // The solve scales its last element to 1, and truth[8] is 1 as well, so the elements compare
  // directly.
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(h[k], truth[size_t(k)], 1e-3) << k;
  // No match to solve from: nine zeros, which the scoring never counts.
  float none[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
  align::ImageAlignment::HomographyEstimation(m.list.data(), 0, none, a.data(), s.data(), u.data(), vt.data());
  for (float v : none) EXPECT_EQ(v, 0.0f);

  // Four-match samples on the workers give what one solve after another
  // gives.
  const Workers workers(3);
  align::ImageAlignment aligner;
  std::vector<std::array<const FeatureMatchInfo*, 4>> samples;
  // This makes twelve samples, of neighbouring matches i to i + 2 plus one 13 further on, or match
  // 0 once that would pass 49. In the first sample three points share a grid row, so it does not
  // fix a single map; the results are therefore held against a lone solve, not against truth.
  for (int i = 0; i + 3 < 50; i += 4) samples.push_back({m.list[i], m.list[i + 1], m.list[i + 2], m.list[size_t(i) + 13 > 49 ? 0 : i + 13]});
  std::vector<H9> batch(samples.size(), H9{});
  align::version5::EstimateHomographiesOnWorkers(aligner, samples, batch);
  for (size_t i = 0; i < samples.size(); ++i) {
    // For four matches the system is 8 x 9, so a needs 72 floats, u 64 and vt 81.
    float one[9], sa[72], ss[9], su[64], svt[81];
    align::ImageAlignment::HomographyEstimation(samples[i].data(), 4, one, sa, ss, su, svt);
    // Exact equality holds because both sides run the same routine on the same four matches; the
    // split over workers may not change a bit.
    for (int k = 0; k < 9; ++k) EXPECT_EQ(batch[i][size_t(k)], one[k]) << i;
  }
}

// In the third case the gradient (-8, -4) and the offset (-0.5, 0.5) give 4 - 2 = 2, a quarter of
// which raises the centre from 1 to 1.5. In the second the neighbours are equal, so the offset has
// no effect and the centre comes back unchanged.
TEST(V5AlignContrast, HalfTheOffsetProjectedGradient) {
  struct Case {
    float rows[3][3];
    float dx, dy, expected;
  };
  // c + 0.5 (0.5 ((right - left) dx + (below - above) dy)).
  const Case cases[] = {{{{0, 1, 0}, {2, 10, 6}, {0, -1, 0}}, 0.5f, 0.25f, 10.375f},
                        {{{0, 0, 0}, {0, -3, 0}, {0, 0, 0}}, 0.3f, -0.2f, -3.0f},
                        {{{0, 4, 0}, {8, 1, 0}, {0, 0, 0}}, -0.5f, 0.5f, 1.5f}};
  for (const Case& k : cases) {
    // The kernel takes three row pointers and reads around column 1 of the middle one, so the rows
    // need not be contiguous.
    const float* rows[3] = {k.rows[0], k.rows[1], k.rows[2]};
    float contrast = 0.0f;
    align::version5::ComputePointContrast(rows, engutil::QvPoint2D32f{k.dx, k.dy}, &contrast);
    EXPECT_FLOAT_EQ(contrast, k.expected);
  }
}

}  // namespace
