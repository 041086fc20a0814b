// The aligned frames on planted pair homographies: copy paths for the
// target, the warp against OpenCV's, the row bands of the workers, plane
// counts, unknown frame indices, the worker failure rule, and the
// single-pixel samplers.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "OutputFixture.h"

namespace align_test {
namespace {

using photo::ImageAlignment::GetAlignedImageParameter;

constexpr int kW = 96, kH = 72;
const H9 kMove = {0.99f, 0.02f, 3.5f, -0.015f, 1.01f, -2.25f, 0.00005f, -0.00004f, 1.0f};

// The whole destination against OpenCV's warp of each plane (inverse map,
// linear, transparent border) onto the same fill, within `tolerance`
// codes where every neighbour of the source position is at least one
// pixel inside the source.
void ExpectWarpOf(const MHDRImagePlanar& source, const MHDRImagePlanar& out, const H9& map, uint16_t fill,
                  double tolerance, AlignmentRect area) {
  for (int c = 0; c < source.channels; ++c) {
    const cv::Mat src = View(source, c);
    cv::Mat want(out.height, out.width, src.type(), cv::Scalar(fill));
    // The output area starts at the destination's first pixel.
    const cv::Matx33d shift(1, 0, double(area.left), 0, 1, double(area.top), 0, 0, 1);
    const cv::Matx33d m = cv::Matx33d(map[0], map[1], map[2], map[3], map[4], map[5], map[6], map[7], map[8]) * shift;
    cv::warpPerspective(src, want, cv::Mat(m), want.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                        cv::BORDER_TRANSPARENT);
    const cv::Mat got = View(out, c);
    int checked = 0;
    for (int y = 0; y < int(area.bottom - area.top); ++y)
      for (int x = 0; x < int(area.right - area.left); ++x) {
        const cv::Vec3d p = m * cv::Vec3d(x, y, 1);
        const double sx = p[0] / p[2], sy = p[1] / p[2];
        if (sx < 1 || sy < 1 || sx > src.cols - 2 || sy > src.rows - 2) continue;
        ++checked;
        double g, w;
        if (src.depth() == CV_8U)
          g = got.at<uint8_t>(y, x), w = want.at<uint8_t>(y, x);
        else
          g = got.at<uint16_t>(y, x), w = want.at<uint16_t>(y, x);
        ASSERT_LE(std::fabs(g - w), tolerance) << "plane " << c << " at " << x << "," << y;
      }
    EXPECT_GT(checked, int((area.right - area.left) * (area.bottom - area.top)) / 2);
  }
}

TEST(AlignWarp, WarpMatchesOpenCV) {
  struct Case {
    const char* name;
    bool wide;
    int planes;
    bool cropped;
  } cases[] = {{"8-bit cropped, 3 planes", false, 3, true},
               {"8-bit cropped, 4 planes", false, 4, true},
               {"16-bit cropped, 3 planes", true, 3, true},
               {"16-bit whole, 4 planes", true, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Aligner aligner;
    PlantPair(aligner, kW, kH, kMove, kW, kH);
    const AlignmentRect crop{5, 4, kW - 7, kH - 3};
    if (c.cropped) aligner.m_rcCrop = crop;
    Planar source = TexturedPlanar(kW, kH, c.wide, c.planes, 5);
    Planar out = MakePlanar(kW, kH, c.wide, c.planes, 7);
    if (!c.cropped)
      aligner.GetAlignedImageBGRA64(source.get(), 1, out.get());
    else if (c.wide)
      aligner.GetCroppedAlignedImageBGRA64(source.get(), 1, out.get());
    else
      aligner.GetCroppedAlignedImageBGRA32(source.get(), 1, out.get());
    const double tolerance = c.wide ? 65535.0 / 255.0 : 1.0;
    ExpectWarpOf(*source, *out, kMove, 7, tolerance, c.cropped ? crop : AlignmentRect{0, 0, kW, kH});
    if (c.cropped) {  // nothing written past the rectangle's size
      const cv::Mat p = View(*out, 0);
      const cv::Mat outside = p(cv::Rect(int(crop.right - crop.left), 0, kW - int(crop.right - crop.left), kH));
      EXPECT_EQ(cv::countNonZero(outside != 7), 0);
    }
  }
}

TEST(AlignWarp, TargetFrameIsCopiedOrResized) {
  struct Case {
    const char* name;
    bool wide, cropped;
    int sw, sh;  // source size; frame space is kW x kH
  } cases[] = {{"16-bit whole, same size", true, false, kW, kH},
               {"16-bit whole, half size", true, false, kW / 2, kH / 2},
               {"8-bit cropped, same size", false, true, kW, kH},
               {"8-bit cropped, half size", false, true, kW / 2, kH / 2},
               {"16-bit cropped, half size", true, true, kW / 2, kH / 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Aligner aligner;
    PlantPair(aligner, kW, kH, kMove, kW, kH);
    aligner.m_pImageWidth[0] = c.sw;
    aligner.m_pImageHeight[0] = c.sh;
    const AlignmentRect crop{6, 3, kW - 10, kH - 5};
    aligner.m_rcCrop = crop;
    // Ramp in frame space: 2 codes (8-bit) or 500 codes (16-bit) a frame column.
    const double perColumn = c.wide ? 500.0 : 2.0;
    const double scale = perColumn * kW / c.sw;
    Planar source = RampPlanar(c.sw, c.sh, c.wide, 3, scale);
    Planar out = MakePlanar(kW, kH, c.wide, 3, 1);
    if (!c.cropped)
      aligner.GetAlignedImageBGRA64(source.get(), 0, out.get());
    else if (c.wide)
      aligner.GetCroppedAlignedImageBGRA64(source.get(), 0, out.get());
    else
      aligner.GetCroppedAlignedImageBGRA32(source.get(), 0, out.get());
    const AlignmentRect area = c.cropped ? crop : AlignmentRect{0, 0, kW, kH};
    const bool exact = c.sw == kW;
    for (int p = 0; p < 3; ++p) {
      const cv::Mat got = View(*out, p);
      for (int y = 0; y < int(area.bottom - area.top); ++y)
        for (int x = 0; x < int(area.right - area.left); ++x) {
          const int fx = x + int(area.left);
          // A resize moves a sample by up to half a source pixel; the ends
          // feel the border.
          if (!exact && (fx < 3 || fx > kW - 4)) continue;
          const double want = exact ? std::round(scale * fx) : perColumn * (fx + 0.5) - perColumn * 0.5 * kW / c.sw;
          const double g = c.wide ? got.at<uint16_t>(y, x) : got.at<uint8_t>(y, x);
          ASSERT_NEAR(g, want, exact ? 0.0 : perColumn * 1.5) << p << " " << fx << "," << y;
        }
    }
  }
}

TEST(AlignWarp, PlaneCountsAndUnknownIndices) {
  struct Case {
    const char* name;
    int planes;
    int32_t index;
    bool written;
  } cases[] = {{"one plane", 1, 1, false},
               {"two planes", 2, 1, false},
               {"three planes", 3, 1, true},
               // An index the order does not hold is the frame at position
               // 0, here the target: copied.
               {"unknown index", 3, 9, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Aligner aligner;
    PlantPair(aligner, kW, kH, kMove, kW, kH);
    Planar source = TexturedPlanar(kW, kH, false, c.planes, 3);
    Planar out = MakePlanar(kW, kH, false, c.planes, 7);
    aligner.GetCroppedAlignedImageBGRA32(source.get(), c.index, out.get());
    const cv::Mat p = View(*out, 0);
    EXPECT_EQ(cv::countNonZero(p != 7) > 0, c.written);
    if (c.index == 9) {
      EXPECT_EQ(cv::norm(View(*source, 0), p, cv::NORM_INF), 0.0);
    }
  }
}

TEST(AlignWarp, WorkersTakeDisjointRowBands) {
  // Seven rows over ten workers: one row each for the first seven, none for
  // the rest; 23 rows over five workers: 5, 5, 5, 4, 4.
  struct Case {
    int top, rows, workers;
  } cases[] = {{10, 7, 10}, {3, 23, 5}};
  for (const Case& c : cases) {
    Aligner aligner;
    Planar source = TexturedPlanar(kW, kH, false, 3, 4);
    const int q = c.rows / c.workers, r = c.rows % c.workers;
    int next = c.top;
    for (int k = 0; k < c.workers; ++k) {
      SCOPED_TRACE(testing::Message() << c.rows << " rows, worker " << k);
      Planar out = MakePlanar(kW, kH, false, 3, 0);
      GetAlignedImageParameter job;
      job.pSrcImage = source.get();
      job.pDstImage = out.get();
      // A small shift: every output pixel reads inside the source.
      const float shift[9] = {1, 0, 2.5f, 0, 1, 1.5f, 0, 0, 1};
      job.pHomography = shift;
      job.nLeft = 4;
      job.nTop = c.top;
      job.nRight = kW - 8;
      job.nBottom = c.top + c.rows;
      aligner.PerspectiveTransformBGRA32MultiThread(job, k, c.workers);
      const int mine = k < r ? q + 1 : q;
      // The destination's first row is frame row `top`.
      for (int y = 0; y < kH; ++y) {
        const int frameRow = y + c.top;
        const bool inBand = frameRow >= next && frameRow < next + mine;
        const cv::Mat row = View(*out, 0).row(y);
        EXPECT_EQ(cv::countNonZero(row) > 0, inBand) << "row " << frameRow;
      }
      next += mine;
    }
    EXPECT_EQ(next, c.top + c.rows);
  }
}

TEST(AlignWarp, WorkerWarpsOnlyKnownDepths) {
  // Depth 0 is the 8-bit warp; any depth but 0 and 1 warps nothing, so an
  // 8-bit destination stays as it was.
  struct Case {
    int depth;
    bool written;
  } cases[] = {{0, true}, {2, false}, {-1, false}};
  const float shift[9] = {1, 0, 2.5f, 0, 1, 1.5f, 0, 0, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth);
    Aligner aligner;
    Planar source = TexturedPlanar(kW, kH, false, 3, 4);
    Planar out = MakePlanar(kW, kH, false, 3, 0);
    GetAlignedImageParameter job;
    job.pSrcImage = source.get();
    job.pDstImage = out.get();
    job.pHomography = shift;
    job.nRight = kW - 8;
    job.nBottom = kH - 8;
    job.nDepthMode = c.depth;
    photo::MultiCoreParameter block;
    block.nJobType = 4;
    block.pOwner = &aligner;
    block.pParameter = &job;
    Aligner::ImageAlignmentThreadEntry(&block);
    EXPECT_EQ(cv::countNonZero(View(*out, 0)) > 0, c.written);
  }
}

TEST(AlignWarp, WorkerFailureThrowsAfterAllFinished) {
  Aligner aligner;
  PlantPair(aligner, kW, kH, kMove, kW, kH);
  Planar source = TexturedPlanar(kW, kH, false, 3, 8);
  for (int32_t failing : {0, aligner.m_nThreadNumber - 1}) {
    SCOPED_TRACE(failing);
    aligner.m_nWarpFailureWorker = failing;
    Planar out = MakePlanar(kW, kH, false, 3, 7);
    EXPECT_THROW(aligner.GetCroppedAlignedImageBGRA32(source.get(), 1, out.get()), std::bad_alloc);
    // Every other worker's band was done before the throw.
    const int n = aligner.m_nThreadNumber, q = kH / n, r = kH % n;
    for (int k = 0; k < n; ++k) {
      const int first = k < r ? k * (q + 1) : k * q + r, rows = k < r ? q + 1 : q;
      if (rows == 0) continue;
      const cv::Mat band = View(*out, 0).rowRange(first, first + rows);
      EXPECT_EQ(cv::countNonZero(band != 7) > 0, k != failing) << "worker " << k;
    }
    // The records were taken back: the workers stay usable.
    for (int k = 0; k < n; ++k) EXPECT_EQ(aligner.m_pThreadParameter[k].pParameter, nullptr);
  }
  aligner.m_nWarpFailureWorker = -1;
  Planar out = MakePlanar(kW, kH, false, 3, 7);
  aligner.GetCroppedAlignedImageBGRA32(source.get(), 1, out.get());
  ExpectWarpOf(*source, *out, kMove, 7, 1.0, AlignmentRect{0, 0, kW, kH});
}

TEST(AlignSamplers, WholeHalfAndClamped) {
  struct Case {
    const char* name;
    float x, y;
    uint16_t corners[4];  // (0,0), (1,0), (0,1), (1,1) of the 2 x 2 block at (1, 1)
    uint16_t want8, want16;
  } cases[] = {
      {"whole position copies", 1.0f, 1.0f, {37, 100, 100, 200}, 37, 37},
      {"centre of 0 100 100 200", 1.5f, 1.5f, {0, 100, 100, 200}, 100, 100},
      {"quarter along x", 1.25f, 1.0f, {0, 100, 0, 100}, 25, 25},
      {"top of the range", 1.5f, 1.5f, {255, 255, 255, 255}, 255, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 3 x 3 pictures, the block at columns and rows 1 ... 2.
    Planar p8 = MakePlanar(3, 3, false, 3, 0), p16 = MakePlanar(3, 3, true, 3, 0);
    uint8_t srgb[3 * 16] = {};
    uint16_t bgra64[3 * 12] = {};
    for (int k = 0; k < 4; ++k) {
      const int x = 1 + k % 2, y = 1 + k / 2;
      for (int s = 0; s < 3; ++s) {
        const uint16_t v8 = uint16_t(std::min<int>(c.corners[k] + s, 255));
        View(*p8, s).at<uint8_t>(y, x) = uint8_t(v8);
        View(*p16, s).at<uint16_t>(y, x) = uint16_t(c.corners[k] == 255 ? 65535 : c.corners[k] * 100 + s);
        srgb[y * 12 + x * 4 + s] = uint8_t(v8);
        bgra64[y * 12 + x * 4 + s] = View(*p16, s).at<uint16_t>(y, x);
      }
    }
    uint8_t o8[4] = {}, oSrgb[3] = {};
    uint16_t o16[4] = {}, oBgra[3] = {};
    Aligner::InterpolateImagePixel8U(c.x, c.y, p8.get(), o8);
    Aligner::InterpolateImagePixel16U(c.x, c.y, p16.get(), o16);
    Aligner::InterpolateImagePixelSRGB(c.x, c.y, srgb, 12, oSrgb);
    Aligner::InterpolateImagePixelBGRA64(c.x, c.y, bgra64, 24, oBgra);
    EXPECT_EQ(o8[0], c.want8);
    EXPECT_EQ(oSrgb[0], c.want8);
    const uint16_t want16 = c.want16 == 255 ? 65535 : uint16_t(c.want16 * 100);
    EXPECT_EQ(o16[0], want16);
    EXPECT_EQ(oBgra[0], want16);
    if (c.want8 < 250) {  // the other samples carry their own offset
      EXPECT_EQ(o8[2], c.want8 + 2);
      EXPECT_EQ(oSrgb[2], c.want8 + 2);
      EXPECT_EQ(o16[2], want16 + 2);
      EXPECT_EQ(oBgra[2], want16 + 2);
    }
  }
}

}  // namespace
}  // namespace align_test
