// The aligner end to end on three hand-held brackets cut from a photo of
// mate-backgrounds (skipped without it): small known motions between the
// frames, exposures x1/4, x1 and x4. The recovered maps onto the target
// and the crop rectangle against the planted motions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "OutputFixture.h"
#include "photo/base/QvImageUtil.h"

namespace align_test {
namespace {

constexpr char kPhoto[] = "/usr/share/backgrounds/mate/nature/Garden.jpg";
constexpr int kW = 640, kH = 480;

// Frame positions to photo positions of each bracket.
const H9 kPlanted[3] = {
    {1.0f, 0.004f, 212.0f, -0.003f, 1.0f, 143.5f, 0.0f, 0.0f, 1.0f},
    {1.0f, 0.0f, 200.0f, 0.0f, 1.0f, 150.0f, 0.0f, 0.0f, 1.0f},
    {0.995f, -0.006f, 191.5f, 0.005f, 0.997f, 157.0f, 1e-6f, -2e-6f, 1.0f},
};
const float kExposure[3] = {0.25f, 1.0f, 4.0f};

cv::Matx33d M(const H9& h) { return cv::Matx33d(h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8]); }

H9 ToH9(const cv::Matx33d& m) {
  H9 h;
  for (int i = 0; i < 9; ++i) h[size_t(i)] = float(m.val[i] / m.val[8]);
  return h;
}

TEST(AlignOutputPhoto, BracketsLandOnTheTargetAndTheCropIsTheCommonArea) {
  photo::QvImage* full = photo::qvLoadImageByCGImage(kPhoto, 0, nullptr);
  if (!full) GTEST_SKIP() << "no photo at " << kPhoto;
  const cv::Mat photo(full->height, full->width, CV_8UC1, full->imageData, size_t(full->rowStride));
  cv::Mat half;
  cv::resize(photo, half, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
  photo::qvReleaseImage(&full);
  ASSERT_GE(half.cols, kW + 240);
  ASSERT_GE(half.rows, kH + 180);

  std::vector<Planar> frames;
  Aligner aligner;
  aligner.SetImageNumber(3);
  for (int f = 0; f < 3; ++f) {
    cv::Mat grey;
    cv::warpPerspective(half, grey, cv::Mat(M(kPlanted[f])), cv::Size(kW, kH),
                        cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REFLECT);
    Planar frame = MakePlanar(kW, kH, false, 3);
    // The exposure acts on linear light; the frames are gamma 2.2 encoded.
    const double gain = std::pow(double(kExposure[f]), 1.0 / 2.2);
    for (int c = 0; c < 3; ++c) grey.convertTo(View(*frame, c), CV_8UC1, gain * (0.8 + 0.1 * c));
    ASSERT_TRUE(aligner.SetSourceImageBGRA32(frame.get(), f)) << f;
    frames.push_back(std::move(frame));
  }
  const photo::MultiFrameHDRExposure order[3] = {{0, 0.25f}, {1, 1.0f}, {2, 4.0f}};
  aligner.SetExposureOrder(order);
  AlignmentRect rect{-1, -1, -1, -1};
  aligner.GetAutoCropRect(rect);
  ASSERT_TRUE(aligner.m_bAlignmentValid);
  const int t = aligner.m_nTargetOrder;
  EXPECT_EQ(aligner.m_nTargetImage, order[t].index);

  // Target positions to frame p's: P_p^-1 P_t.
  std::vector<uint8_t> mask(size_t(kW) * kH, 255);
  for (int p = 0; p < 3; ++p) {
    const cv::Matx33d want = M(kPlanted[p]).inv() * M(kPlanted[t]);
    H9 got;
    Aligner::GetIndirectHomography(p, t, aligner.m_pForwardHomography, aligner.m_pBackwardHomography, got.data());
    EXPECT_LT(CornerError(got, ToH9(want), kW, kH), 1.0f) << "frame " << p;
    if (p == t) continue;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const cv::Vec3d q = want * cv::Vec3d(x, y, 1);
        const double qx = q[0] / q[2], qy = q[1] / q[2];
        if (qx < 0 || qx > kW - 1 || qy < 0 || qy > kH - 1) mask[size_t(y) * kW + x] = 0;
      }
  }
  Aligner reference;
  reference.FindCropRect(mask.data(), kW, kH, kW);
  const AlignmentRect& want = reference.m_rcCrop;
  EXPECT_NEAR(double(rect.left), double(want.left), 2.0);
  EXPECT_NEAR(double(rect.top), double(want.top), 2.0);
  EXPECT_NEAR(double(rect.right), double(want.right), 2.0);
  EXPECT_NEAR(double(rect.bottom), double(want.bottom), 2.0);

  // The middle bracket, aligned and cut, shows the target's scene: against
  // the target scaled to the same exposure, a small mean difference.
  const int64_t cw = rect.right - rect.left, ch = rect.bottom - rect.top;
  ASSERT_GT(cw, kW / 2);
  ASSERT_GT(ch, kH / 2);
  Planar target = MakePlanar(int(cw), int(ch), false, 3), moved = MakePlanar(int(cw), int(ch), false, 3);
  aligner.GetCroppedAlignedImageBGRA32(frames[size_t(order[t].index)].get(), order[t].index, target.get());
  const int other = t == 1 ? 0 : 1;
  aligner.GetCroppedAlignedImageBGRA32(frames[size_t(order[other].index)].get(), order[other].index, moved.get());
  cv::Mat a, b;
  View(*target, 1).convertTo(a, CV_32F, 1.0 / std::pow(double(kExposure[order[t].index]), 1.0 / 2.2));
  View(*moved, 1).convertTo(b, CV_32F, 1.0 / std::pow(double(kExposure[order[other].index]), 1.0 / 2.2));
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  // Unsaturated samples only.
  cv::Mat usable = (a < 130) & (b < 130);
  const cv::Rect inner(4, 4, int(cw) - 8, int(ch) - 8);
  EXPECT_LT(cv::mean(diff(inner), usable(inner))[0], 6.0);
}

}  // namespace
}  // namespace align_test
