// The guided filter and its tiled matting form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "selection/softmask/GuidedFilter.h"

namespace kelto {
namespace {

using engutil::QvImagePtr;

QvImagePtr Image(int w, int h, int channels, int pad = 0) {
  // The image is created pad pixels too wide and then narrowed, so the allocation and rowStride
  // still cover the padding. Code that steps rows by width * channels would read or write the
  // wrong pixels.
  QvImage* im = engutil::qvCreateImage(engutil::QvSize{w + pad, h}, 8, channels);
  im->width = w;  // a row step wider than the image
  im->roi = QvRect{0, 0, w, h};
  return QvImagePtr(im);
}

unsigned char& At(const QvImagePtr& im, int x, int y, int c = 0) {
  return im->imageData[static_cast<size_t>(y) * static_cast<size_t>(im->rowStride) +
                       static_cast<size_t>(x * im->channels + c)];
}

template <class F>
void Fill(const QvImagePtr& im, F f) {
  for (int y = 0; y < im->height; ++y)
    for (int x = 0; x < im->width; ++x)
      for (int c = 0; c < im->channels; ++c) At(im, x, y, c) = static_cast<unsigned char>(f(x, y, c));
}

GuidedFilter Filter(int w, int h, int r, float eps) {
  GuidedFilter gf;
  gf.m_nWidth = w;
  gf.m_nHeight = h;
  gf.m_nRadius = r;
  gf.m_fEpsilon = eps;
  gf.m_bJointMode = true;
  return gf;
}

MattingGuidedFilter Matting(int r) {
  MattingGuidedFilter mf;
  mf.m_nRadius = r;
  mf.m_fEpsilon = 0.01f;
  return mf;
}

// A constant guide has no variance, so each window's fit is flat and equals the window's mean of
// p. Averaging those over the windows covering a pixel makes two box filters of width 2r + 1 in a
// row. With r = 2, column 20 has the weights 5 + 4 + 3 + 2 + 1 = 15 of 25, which gives 153.
TEST(GuidedFilter, ConstantGuideTurnsAStepIntoA4rPlus1Ramp) {
  const int w = 40, h = 9, r = 2;
  QvImagePtr p = Image(w, h, 1), g = Image(w, h, 1), q = Image(w, h, 1);
  Fill(p, [](int x, int, int) { return x >= 20 ? 255 : 0; });
  Fill(g, [](int, int, int) { return 100; });
  Filter(w, h, r, 0.01f).Process(p.get(), g.get(), q.get());
  for (int y = 0; y < h; ++y) {
    EXPECT_EQ(At(q, 20 - 2 * r - 1, y), 0);
    EXPECT_EQ(At(q, 20 + 2 * r, y), 255);
    for (int x = 20 - 2 * r; x < 20 + 2 * r; ++x) {
      // Mean of the window means: the share of the 4r + 1 wide triangle
      // kernel that lies right of the step.
      int weight = 0;
      for (int d = -2 * r; d <= 2 * r; ++d)
        if (x + d >= 20) weight += 2 * r + 1 - std::abs(d);
      const double want = 255.0 * weight / ((2 * r + 1) * (2 * r + 1));
      EXPECT_NEAR(At(q, x, y), want, 1.0) << x;
      // The first round compares column 16, about 10, with the 0 at column 15, so the ramp must
      // rise strictly from its foot.
      EXPECT_LT(At(q, x - 1, y), At(q, x, y)) << x;
    }
  }
}

// In each window p is a linear function of the guide, (g - 40) * 255 / 160, so the fit gives the
// step back. Epsilon flattens the slope slightly, which the tolerance of one grey level allows.
TEST(GuidedFilter, GuideWithTheSameStepKeepsItSharp) {
  const int w = 30, h = 8;
  QvImagePtr p = Image(w, h, 1), g = Image(w, h, 1), q = Image(w, h, 1);
  Fill(p, [](int x, int, int) { return x >= 15 ? 255 : 0; });
  Fill(g, [](int x, int, int) { return x >= 15 ? 200 : 40; });
  Filter(w, h, 3, 0.01f).Process(p.get(), g.get(), q.get());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) EXPECT_NEAR(At(q, x, y), At(p, x, y), 1) << x;
}

TEST(GuidedFilter, NoRadiusOrNoEpsilonCopies) {
  const int w = 7, h = 5;
  QvImagePtr p = Image(w, h, 1), g = Image(w, h, 1);
  Fill(p, [](int x, int y, int) { return x * 30 + y; });
  Fill(g, [](int x, int, int) { return 255 - x * 20; });
  const struct {
    int r;
    float eps;
  } cases[] = {{0, 0.01f}, {-1, 0.01f}, {2, 0.0f}, {2, -1.0f}};
  for (const auto& c : cases) {
    // The output is padded and the input is not, so the copy has to respect both row steps. The
    // guide runs against p, so any trace of it in the output would fail the exact comparison.
    QvImagePtr q = Image(w, h, 1, 3);
    Filter(w, h, c.r, c.eps).Process(p.get(), g.get(), q.get());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(At(q, x, y), At(p, x, y)) << c.r << " " << c.eps;
  }
}

// A deterministic noisy alpha and photo-like colour.
void FillScene(const QvImagePtr& alpha, const QvImagePtr& colour) {
  // Alpha mixes flat 255 with values below 200. Each colour channel has its own slopes in x and y,
  // so swapping channels would change the grey guide.
  Fill(alpha, [](int x, int y, int) { return ((x * 7 + y * 13) % 97 < 50) ? 255 : (x * y) % 200; });
  Fill(colour, [](int x, int y, int c) { return (x * (3 + c) + y * (5 - c) + (x ^ y)) & 255; });
}

// The whole-image guided filter of alpha with colour's grey as guide.
QvImagePtr Reference(const QvImagePtr& alpha, const QvImagePtr& colour, int r, float eps) {
  const int w = alpha->width, h = alpha->height;
  QvImagePtr grey = Image(w, h, 1), q = Image(w, h, 1);
  ippiColorToGray_8u_C3C1R(colour->imageData, colour->rowStride, grey->imageData, grey->rowStride, IppiSize{w, h},
                           ipp_bgr_to_gray_coeff);
  // The filter spans the whole image, so its windows are cut only by the image border. Borders of
  // a rectangle or a tile must therefore leave no trace in results compared with this one.
  Filter(w, h, r, eps).Process(alpha.get(), grey.get(), q.get());
  return q;
}

// An output pixel depends on input up to 2r = 6 pixels away, since it averages windows centred up
// to r away that reach r further. The filter must read that far outside the rectangle while
// writing only inside it.
TEST(MattingGuidedFilter, WritesOnlyTheRectangleAtTheWholeImageValues) {
  const int w = 50, h = 40, r = 3;
  QvImagePtr alpha = Image(w, h, 1), colour = Image(w, h, 3);
  FillScene(alpha, colour);
  const QvImagePtr want = Reference(alpha, colour, r, 0.01f);
  const MattingGuidedFilter mf = Matting(r);
  const struct {
    const char* name;
    QvRect rect;
  } cases[] = {
      {"top-left corner", {0, 0, 12, 9}},
      {"bottom-right corner, overhanging", {40, 33, 20, 20}},
      {"negative origin", {-5, -4, 10, 10}},
      {"inside", {17, 11, 9, 14}},
      {"wholly outside", {60, 5, 5, 5}},
      {"empty", {10, 10, 0, 5}},
  };
  for (const auto& c : cases) {
    QvImagePtr out = Image(w, h, 1, 5);  // another row step than the alpha's
    Fill(out, [](int, int, int) { return 7; });
    mf.Process(alpha.get(), colour.get(), c.rect, out.get());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The rectangle is not clipped here because x and y stay within the image: {40, 33, 20,
        // 20} expects columns 40 to 49 and rows 33 to 39. The rest must keep the 7.
        const bool inside = x >= c.rect.x && x < c.rect.x + c.rect.width && y >= c.rect.y &&
                            y < c.rect.y + c.rect.height;
        ASSERT_EQ(At(out, x, y), inside ? At(want, x, y) : 7) << c.name << " " << x << "," << y;
      }
  }
}

TEST(MattingGuidedFilter, TilingDoesNotChangeTheResult) {
  const int w = 3200, h = 1800, r = 5;
  QvImagePtr alpha = Image(w, h, 1), colour = Image(w, h, 3);
  FillScene(alpha, colour);
  const QvImagePtr want = Reference(alpha, colour, r, 0.01f);
  const MattingGuidedFilter mf = Matting(r);
  QvImagePtr out = Image(w, h, 1);
  mf.Process(alpha.get(), colour.get(), QvRect{0, 0, w, h}, out.get());
  // Counting the differences reports how many pixels are off instead of stopping at the first one.
  size_t differ = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) differ += At(out, x, y) != At(want, x, y);
  EXPECT_EQ(differ, 0u);
}

TEST(MattingGuidedFilter, PlanarExactGreyEqualsInterleaved) {
  const int w = 31, h = 23;
  QvImagePtr alpha = Image(w, h, 1), colour = Image(w, h, 3);
  FillScene(alpha, colour);
  QvImagePtr planes[3] = {Image(w, h, 1, 2), Image(w, h, 1, 2), Image(w, h, 1, 2)};
  for (int k = 0; k < 3; ++k)  // red, green, blue from BGR
    Fill(planes[k], [&](int x, int y, int) { return At(colour, x, y, 2 - k); });
  MattingGuidedFilter mf = Matting(2);
  mf.m_bExactGraySimulation = true;
  const QvRect rect = {3, 2, 20, 15};
  QvImagePtr a = Image(w, h, 1), b = Image(w, h, 1);
  // Both outputs start at 0, so a call that writes outside the rectangle shows up as a difference
  // unless the other writes the same value there.
  Fill(a, [](int, int, int) { return 0; });
  Fill(b, [](int, int, int) { return 0; });
  mf.Process(alpha.get(), colour.get(), rect, a.get());
  mf.Process(alpha.get(), planes[0].get(), planes[1].get(), planes[2].get(), rect, b.get());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(At(a, x, y), At(b, x, y)) << x << "," << y;
}

}  // namespace
}  // namespace kelto
