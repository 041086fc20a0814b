// The spherical warp: its two kernels on the image's last pixel and on
// halfway values, the four-and-tail split of the samples, empty and
// degenerate rectangles, directions behind the camera, the workers against
// the calling thread (also under ThreadSanitizer), and the preparation of a
// record's source image (quarter turn, HDR pass, cancel).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "panorama/engine/PanoramaProcess.h"
#include "panorama/tests/TestImage.h"

namespace {

using engutil::QvImage;
using engutil::QvRect;
using panorama::ImageInfo;
using panorama::ImageRenderingInfo;
using panorama::PanoramaProcess;

using Image = panoramatest::TestImage;

TEST(PanoramaWarpKernels, TheLastPixelIsCopiedAndHalvesRoundTheirOwnWays) {
  Image src(3, 2, 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 3; ++c) src.at(x, y)[c] = static_cast<unsigned char>(10 * (x + 3 * y) + c);
  // The last pixel: no neighbour past the image is read (the address
  // sanitizer sees the buffer's end only when the row has no padding, so
  // the values prove it too).
  unsigned char four[4][3] = {};
  unsigned char* targets[4] = {four[0], four[1], four[2], four[3]};
  const float xs[4] = {2.0f, 2.0f, 0.5f, 1.0f};
  const float ys[4] = {1.0f, 1.0f, 0.0f, 0.5f};
  PanoramaProcess::InterpolateImagePixel4(xs, ys, src.p, targets);
  unsigned char one[3] = {};
  PanoramaProcess::InterpolateImagePixel({2.0f, 1.0f}, src.p, one);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(four[0][c], 50 + c);
    EXPECT_EQ(one[c], 50 + c);
  }
  // 10 and 11 (channel 1 of pixels 0, 1) at fx 0.5: ties to even in the
  // four-point kernel, away from zero in the one-point kernel.
  src.at(0, 0)[1] = 10;
  src.at(1, 0)[1] = 11;
  PanoramaProcess::InterpolateImagePixel4(xs, ys, src.p, targets);
  PanoramaProcess::InterpolateImagePixel({0.5f, 0.0f}, src.p, one);
  EXPECT_EQ(four[2][1], 10);
  EXPECT_EQ(one[1], 11);
  // Between rows only (fx 0): channel 0 of (1, 0) is 10, of (1, 1) 40.
  EXPECT_EQ(four[3][0], 25);
}

// A 2 x 2 source of 10, 11 columns and a projection that sends every
// direction of latitude 0 to x = 0.5 exactly and y = tan(longitude): the
// columns of longitude 0 ... 0.78 (s = 100) land inside, each a tie.
struct TieWarp {
  Image src{2, 2, 1};
  ImageRenderingInfo record;
  TieWarp() {
    for (int y = 0; y < 2; ++y) {
      src.at(0, y)[0] = 10;
      src.at(1, y)[0] = 11;
    }
    record.nWidth = 2;
    record.nHeight = 2;
    record.matProjection.Alloc(3, 3);
    const float m[9] = {0, 1, 0.5f, 1, 0, 0, 0, 0, 1};
    std::memcpy(record.matProjection.m_pData, m, sizeof m);
  }
};

TEST(PanoramaWarp, FullFoursTakeTheVectorKernelAndTheTailTheScalarOne) {
  struct Case {
    int x;      // first column
    int tail;   // samples left for the one-point kernel
  } cases[] = {{0, 3}, {1, 2}, {3, 0}};
  PanoramaProcess o;
  for (const Case& c : cases) {
    TieWarp w;
    const QvRect rect{c.x, 0, 100, 1};
    Image picture(rect.width, 1, 1), mask(rect.width, 1, 1);
    o.GetSphericalImage(w.src.p, picture.p, mask.p, w.record, rect, 100.0f);
    const int inside = 79 - c.x;  // columns c.x ... 78
    for (int j = 0; j < rect.width; ++j) {
      const int expected = j >= inside ? 0 : (j >= inside - c.tail ? 11 : 10);
      EXPECT_EQ(picture.at(j, 0)[0], expected) << c.x << " " << j;
      EXPECT_EQ(mask.at(j, 0)[0], j < inside ? 255 : 0) << c.x << " " << j;
    }
  }
}

TEST(PanoramaWarp, EmptyRectanglesAndRecordsWithoutAProjectionWriteNothing) {
  PanoramaProcess o;
  TieWarp w;
  Image picture(8, 4, 1), mask(8, 4, 1);
  for (const QvRect rect : {QvRect{0, 0, 0, 4}, QvRect{0, 0, 8, 0}}) {
    picture.Fill(7);
    mask.Fill(7);
    panorama::SphericalImageThreadParameter p{w.src.p, picture.p, mask.p, &w.record, &rect, 100.0f};
    o.GetSphericalImage_Thread(&p, 0);
    EXPECT_EQ(picture.at(0, 0)[0], 7);
    EXPECT_EQ(mask.at(7, 3)[0], 7);
  }
  // A singular projection: skipped (after the single-thread zeroing).
  const float singular[9] = {1, 2, 3, 0, 0, 0, 4, 5, 6};
  std::memcpy(w.record.matProjection.m_pData, singular, sizeof singular);
  o.GetSphericalImage(w.src.p, picture.p, mask.p, w.record, QvRect{0, 0, 8, 4}, 100.0f);
  EXPECT_EQ(mask.at(0, 0)[0], 0);
  // Cancelled: not even the zeroing.
  mask.Fill(7);
  o.SetCancel(true);
  o.GetSphericalImage(w.src.p, picture.p, mask.p, w.record, QvRect{0, 0, 8, 4}, 100.0f);
  EXPECT_EQ(mask.at(0, 0)[0], 7);
}

// A 101 x 51 photo-like source facing longitude 0, spanning +-0.5 radians.
struct FrontWarp {
  Image src{101, 51, 3};
  ImageRenderingInfo record;
  FrontWarp() {
    for (int y = 0; y < 51; ++y)
      for (int x = 0; x < 101; ++x)
        for (int c = 0; c < 3; ++c) src.at(x, y)[c] = static_cast<unsigned char>((x * 7 + y * 13 + c * 50) & 0xff);
    ImageInfo image(0, 101, 51, false, 0);
    image.fFocalRatio = 50.0f / std::tan(0.5f) / 101.0f;
    record.nWidth = 101;
    record.nHeight = 51;
    image.GetProjectionMatrix(record.matProjection);
  }
};

TEST(PanoramaWarp, DirectionsBehindTheCameraAreOutsideTheImage) {
  PanoramaProcess o;
  FrontWarp w;
  // All longitudes at 20 pixels per radian.
  const QvRect rect{-63, -10, 126, 21};
  Image picture(rect.width, rect.height, 3), mask(rect.width, rect.height, 1);
  o.GetSphericalImage(w.src.p, picture.p, mask.p, w.record, rect, 20.0f);
  EXPECT_EQ(mask.at(63, 10)[0], 255);  // longitude 0
  int behind = 0;
  for (int y = 0; y < rect.height; ++y)
    for (int x = 0; x < rect.width; ++x)
      if (mask.at(x, y)[0] && std::fabs((x + rect.x) / 20.0f) > 1.5707964f) ++behind;
  EXPECT_EQ(behind, 0);
  EXPECT_EQ(mask.at(0, 10)[0], 0);    // longitude -pi
  EXPECT_EQ(mask.at(125, 10)[0], 0);  // longitude pi
}

TEST(PanoramaWarp, TheWorkersPaintWhatTheCallingThreadPaints) {
  PanoramaProcess o;
  FrontWarp w;
  // Many rows, and fewer rows than workers.
  for (const QvRect rect : {QvRect{-70, -40, 140, 80}, QvRect{-70, -1, 140, 2}}) {
    Image single(rect.width, rect.height, 3), singleMask(rect.width, rect.height, 1);
    Image shared(rect.width, rect.height, 3), sharedMask(rect.width, rect.height, 1);
    o.GetSphericalImage(w.src.p, single.p, singleMask.p, w.record, rect, 140.0f);
    shared.Fill(9);
    sharedMask.Fill(9);
    ASSERT_TRUE(o.GetSphericalImageOnWorkers(w.src.p, shared.p, sharedMask.p, w.record, rect, 140.0f));
    EXPECT_TRUE(single.SameAs(shared)) << rect.height;
    EXPECT_TRUE(singleMask.SameAs(sharedMask)) << rect.height;
    EXPECT_EQ(singleMask.at(70, rect.height / 2)[0], 255);
  }
}

// A scene painted on the sphere, photographed by two cameras a quarter
// radian either side of longitude 0 (120 x 90, 0.9 radians wide, the
// second tilted down a little) and warped back onto the canvas of their
// joint extent: where both cover the canvas they agree with each other and
// with the scene, which they would not one pixel off (the pattern changes
// by about 12 levels a pixel).
unsigned char Scene(float theta, float phi, int c) {
  const float v = 128.0f + 70.0f * std::sin(12.0f * theta + 2.0f * static_cast<float>(c)) * std::cos(9.0f * phi) +
                  40.0f * std::cos(7.0f * theta - 5.0f * phi);
  return static_cast<unsigned char>(std::lround(v));
}

TEST(PanoramaWarp, TwoPhotosOfOneSceneLineUpOnTheCanvas) {
  PanoramaProcess o;
  struct Shot {
    ImageInfo image{0, 120, 90, false, 0};
    ImageRenderingInfo record;
    Image photo{120, 90, 3};
  } shots[2];
  for (int k = 0; k < 2; ++k) {
    Shot& s = shots[k];
    s.image.fFocalRatio = 60.0f / std::tan(0.45f) / 120.0f;
    const float yaw = k ? 0.25f : -0.25f;
    const panorama::Quaternion<float> q =
        panorama::Quaternion<float>(std::cos(-yaw / 2), 0, std::sin(-yaw / 2), 0) *
        panorama::Quaternion<float>(std::cos(0.05f * k), std::sin(0.05f * k), 0, 0);
    s.image.fRotation[0] = q.w;
    s.image.fRotation[1] = q.x;
    s.image.fRotation[2] = q.y;
    s.image.fRotation[3] = q.z;
    s.record.nWidth = 120;
    s.record.nHeight = 90;
    s.image.GetProjectionMatrix(s.record.matProjection);
    engutil::TqMatrix<float> inverse(3, 3);
    ASSERT_TRUE(panorama::GetInverseMatrix_3x3(inverse, s.record.matProjection));
    const float* m = inverse.m_pData;
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 120; ++x) {
        const float dx = m[0] * x + m[1] * y + m[2], dy = m[3] * x + m[4] * y + m[5], dz = m[6] * x + m[7] * y + m[8];
        const float theta = std::atan2(dx, dz), phi = std::asin(dy / std::sqrt(dx * dx + dy * dy + dz * dz));
        for (int c = 0; c < 3; ++c) s.photo.at(x, y)[c] = Scene(theta, phi, c);
      }
    o.ComputeImageSphericalROI(s.record);
  }
  const panorama::SphericalROI& a = shots[0].record.sphericalROI;
  const panorama::SphericalROI& b = shots[1].record.sphericalROI;
  EXPECT_LT(b.fMinTheta, a.fMaxTheta);  // they overlap
  const float scale = 120.0f * shots[0].image.fFocalRatio;
  const panorama::PanoramaSizeInfo size = PanoramaProcess::GetSphericalToPanoramaSize(
      panorama::SphericalROI{std::min(a.fMinTheta, b.fMinTheta), std::max(a.fMaxTheta, b.fMaxTheta),
                             std::min(a.fMinPhi, b.fMinPhi), std::max(a.fMaxPhi, b.fMaxPhi)},
      scale);
  const QvRect rect{-size.nOffsetX, -size.nOffsetY, size.nWidth, size.nHeight};
  Image pictures[2] = {{rect.width, rect.height, 3}, {rect.width, rect.height, 3}};
  Image masks[2] = {{rect.width, rect.height, 1}, {rect.width, rect.height, 1}};
  for (int k = 0; k < 2; ++k)
    ASSERT_TRUE(o.GetSphericalImageOnWorkers(shots[k].photo.p, pictures[k].p, masks[k].p, shots[k].record, rect,
                                             scale));
  int64_t both = 0, sum = 0, worst = 0, sceneWorst = 0;
  for (int y = 0; y < rect.height; ++y)
    for (int x = 0; x < rect.width; ++x) {
      if (!masks[0].at(x, y)[0] || !masks[1].at(x, y)[0]) continue;
      ++both;
      const float theta = static_cast<float>(x + rect.x) / scale, phi = static_cast<float>(y + rect.y) / scale;
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(pictures[0].at(x, y)[c] - pictures[1].at(x, y)[c]);
        sum += d;
        worst = std::max<int64_t>(worst, d);
        sceneWorst = std::max<int64_t>(sceneWorst, std::abs(pictures[0].at(x, y)[c] - Scene(theta, phi, c)));
      }
    }
  ASSERT_GT(both, 1000);
  EXPECT_LT(static_cast<double>(sum) / static_cast<double>(3 * both), 1.5);
  EXPECT_LE(worst, 12);
  EXPECT_LE(sceneWorst, 12);
}

// ---- source preparation ----

struct Host {
  int width = 400, height = 300;
  bool deliver = true;
};

int HostSize(void* context, const char*, int& w, int& h) {
  const Host& host = *static_cast<Host*>(context);
  w = host.width;
  h = host.height;
  return 1;
}

int HostBuffer(void* context, const char*, unsigned char* buffer, int width, int height, int stride) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) buffer[y * stride + 3 * x] = static_cast<unsigned char>(x);
  return static_cast<Host*>(context)->deliver;
}

struct HDRCall {
  int count = 0;
  double exposure = 0, fill = 0;
  panorama::tagLightInfo* light = nullptr;
} g_hdr;

void RecordHDR(PanoramaProcess&, QvImage*, double exposure, double fill, panorama::tagLightInfo* light) {
  ++g_hdr.count;
  g_hdr.exposure = exposure;
  g_hdr.fill = fill;
  g_hdr.light = light;
}

TEST(PanoramaWarpSource, TurnsTheHostImageAndRunsTheHDRPassUnlessCancelled) {
  PanoramaProcess o;
  Host host;
  int context = 0;
  ASSERT_EQ(o.Initialize(&host, &HostBuffer, &HostSize, &context), S_OK);
  o.m_pfnHDRPass = &RecordHDR;
  ImageRenderingInfo record;
  record.strPath = "a.jpg";
  record.nRotation = 90;
  QvImage* image = o.GetPreprocesedImage(record, nullptr);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 300);
  EXPECT_EQ(image->height, 400);
  EXPECT_EQ(g_hdr.count, 0);

  record.nRotation = 0;
  record.nHDRType = 2;
  image = o.GetPreprocesedImage(record, image);  // the previous image is released
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 400);
  EXPECT_EQ(g_hdr.count, 1);
  EXPECT_EQ(g_hdr.exposure, -0.1);
  EXPECT_EQ(g_hdr.fill, 20.0);
  EXPECT_EQ(g_hdr.light, &record.lightInfo);

  o.SetCancel(true);
  image = o.GetPreprocesedImage(record, image);
  EXPECT_NE(image, nullptr);
  EXPECT_EQ(g_hdr.count, 1);

  host.deliver = false;
  EXPECT_EQ(o.GetPreprocesedImage(record, image), nullptr);
}

}  // namespace
