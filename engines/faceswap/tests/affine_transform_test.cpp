// The projective warp: points and rectangles forward, images backward with
// their valid masks, the bands of the worker pool and the same bytes for any
// number of workers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "FakeHost.h"
#include "faceswap/models/imagealignment/AffineTransform.h"

namespace {

using namespace yoska;
using engutil::QvSize;

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

struct Image {
  QvImage* p;
  Image(int w, int h, int c, unsigned char fill) : p(engutil::qvCreateImage(QvSize{w, h}, 8, c)) {
    for (int y = 0; y < h; ++y) std::memset(Row(y), fill, size_t(w) * size_t(c));
  }
  ~Image() { engutil::qvReleaseImage(&p); }
  unsigned char* Row(int y) const { return p->imageData + size_t(y) * size_t(p->rowStride); }
  unsigned char* At(int x, int y) const { return Row(y) + size_t(x) * size_t(p->channels); }
  std::vector<unsigned char> Bytes() const {
    std::vector<unsigned char> out;
    for (int y = 0; y < p->height; ++y) out.insert(out.end(), Row(y), Row(y) + p->width * p->channels);
    return out;
  }
};

// 6 x 5, three channels: 3x + y + 40c, so a mean of two columns ends in .5.
void FillSource(const Image& s) {
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x)
      for (int c = 0; c < 3; ++c) s.At(x, y)[c] = (unsigned char)(3 * x + y + 40 * c);
}

TEST(AffineTransform, PointsAndRectangles) {
  const float shift[9] = {1, 0, 10, 0, 1, 0, 0, 0, 1};
  QvPoint2D32f out{-1, -1};
  AffineTransform::Transform(QvPoint2D32f{0, 0}, shift, out);
  EXPECT_EQ(out.x, 10.0f);
  EXPECT_EQ(out.y, 0.0f);
  AffineTransform::Transform(QvPoint2D32f{3, 4}, nullptr, out);
  EXPECT_EQ(out.x, 10.0f);  // untouched

  QvRect r{0, 0, 0, 0};
  AffineTransform::Transform(QvRect{-50, -40, 10, 10}, kIdentity, r);
  EXPECT_EQ(r.x, -50);
  EXPECT_EQ(r.y, -40);
  EXPECT_EQ(r.width, 10);
  EXPECT_EQ(r.height, 10);

  // 45 degrees about the origin: corners (0, 0), (-7.07, 7.07),
  // (0, 14.14), (7.07, 7.07).
  const float c = std::cos(float(M_PI) / 4), s = std::sin(float(M_PI) / 4);
  const float turn[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  QvPoint2D32f corners[4];
  AffineTransform::Transform(QvRect{0, 0, 10, 10}, turn, corners);
  EXPECT_NEAR(corners[1].x, -7.071f, 1e-3f);
  EXPECT_NEAR(corners[2].y, 14.142f, 1e-3f);
  AffineTransform::Transform(QvRect{0, 0, 10, 10}, turn, r);
  EXPECT_EQ(r.x, -8);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.width, 16);
  EXPECT_EQ(r.height, 15);

  // A corner mapped to infinity (w = 0) gives the empty rectangle at 0.
  const float vanishing[9] = {1, 0, 0, 0, 1, 0, 1, 0, 0};
  AffineTransform::Transform(QvRect{0, 0, 10, 10}, vanishing, r);
  EXPECT_EQ(r.x + r.y + r.width + r.height, 0);
  EXPECT_EQ(r.width, 0);
}

TEST(AffineTransform, WarpSamplesAndMasks) {
  Image source(6, 5, 3, 0);
  FillSource(source);
  AffineTransform warp;

  // The identity copies; whatever lies beyond the source is 0 with mask 0.
  Image target(8, 7, 3, 0x77), mask(8, 7, 1, 0x77);
  warp.Transform(source.p, target.p, mask.p, kIdentity, nullptr);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool inside = x < 6 && y < 5;
      EXPECT_EQ(*mask.At(x, y), inside ? 255 : 0) << x << "," << y;
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(target.At(x, y)[ch], inside ? source.At(x, y)[ch] : 0);
    }

  // Half a pixel to the right: the mean of two columns, rounded; column 5
  // samples at 5.5, outside.
  const float half[9] = {1, 0, 0.5f, 0, 1, 0, 0, 0, 1};
  warp.Transform(source.p, target.p, mask.p, half, nullptr);
  EXPECT_EQ(target.At(0, 0)[0], 2);   // (0 + 3) / 2 = 1.5
  EXPECT_EQ(target.At(4, 2)[2], 96);  // (12 + 15) / 2 + 2 + 80 = 95.5
  EXPECT_EQ(*mask.At(4, 4), 255);
  EXPECT_EQ(*mask.At(5, 0), 0);
  EXPECT_EQ(target.At(5, 0)[1], 0);

  // A region partly outside the target is clipped; one wholly outside, or
  // images that do not fit, change nothing.
  Image clipped(8, 7, 3, 0x77), clippedMask(8, 7, 1, 0x77);
  const QvRect partly{-2, -2, 4, 4};
  warp.Transform(source.p, clipped.p, clippedMask.p, kIdentity, &partly);
  EXPECT_EQ(*clippedMask.At(1, 1), 255);
  EXPECT_EQ(clipped.At(1, 1)[0], source.At(1, 1)[0]);
  EXPECT_EQ(*clippedMask.At(2, 0), 0x77);
  EXPECT_EQ(*clippedMask.At(0, 2), 0x77);
  const std::vector<unsigned char> before = clipped.Bytes(), beforeMask = clippedMask.Bytes();
  const QvRect away{10, 10, 3, 3};
  warp.Transform(source.p, clipped.p, clippedMask.p, kIdentity, &away);
  Image otherMask(7, 7, 1, 0x77), grey(8, 7, 1, 0x77);
  warp.Transform(source.p, clipped.p, otherMask.p, kIdentity, nullptr);
  warp.Transform(source.p, grey.p, clippedMask.p, kIdentity, nullptr);
  warp.Transform(source.p, clipped.p, clippedMask.p, nullptr, nullptr);
  EXPECT_EQ(clipped.Bytes(), before);
  EXPECT_EQ(clippedMask.Bytes(), beforeMask);
  EXPECT_EQ(otherMask.Bytes(), std::vector<unsigned char>(49, 0x77));
  EXPECT_EQ(grey.Bytes(), std::vector<unsigned char>(56, 0x77));

  // A target pixel mapped to infinity counts as outside.
  const float vanishing[9] = {1, 0, 0, 0, 1, 0, 1, 0, 0};
  warp.Transform(source.p, target.p, mask.p, vanishing, nullptr);
  EXPECT_EQ(*mask.At(0, 0), 0);
}

TEST(AffineTransform, BandsSpreadTheRows) {
  struct Case {
    int height, workers;
    std::vector<int> first, count;
  };
  for (const Case& c : {Case{3, 8, {0, 1, 2, 3, 3, 3, 3, 3}, {1, 1, 1, 0, 0, 0, 0, 0}},
                        Case{10, 4, {0, 3, 6, 8}, {3, 3, 2, 2}}, Case{5, 1, {0}, {5}}}) {
    for (int i = 0; i < c.workers; ++i) {
      int first = -1, count = -1;
      AffineTransform::BandOf(c.height, c.workers, i, first, count);
      EXPECT_EQ(first, c.first[size_t(i)]) << c.height << "/" << c.workers << " band " << i;
      EXPECT_EQ(count, c.count[size_t(i)]) << c.height << "/" << c.workers << " band " << i;
    }
  }
}

// The same bytes on 1 and 8 workers, a height below the worker count
// included; a reported count below 1 gives one worker.
TEST(AffineTransform, AnyWorkerCountGivesTheSameWarp) {
  {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", 0}});
    EXPECT_EQ(AffineTransform().ThreadCount(), 1);
  }
  std::mt19937 random(7);
  Image source(97, 61, 3, 0);
  for (int y = 0; y < 61; ++y)
    for (int x = 0; x < 97 * 3; ++x) source.Row(y)[x] = (unsigned char)(random() & 255);
  const float perspective[9] = {0.9f, 0.1f, 3.3f, -0.05f, 1.1f, 2.7f, 0.0004f, -0.0003f, 1.0f};
  for (int height : {61, 3}) {
    std::vector<unsigned char> results[2];
    for (int run = 0; run < 2; ++run) {
      fakehost::FakeHost host({{"machdep.cpu.thread_count", run == 0 ? 1 : 8}});
      AffineTransform warp;
      ASSERT_EQ(warp.ThreadCount(), run == 0 ? 1 : 8);
      Image target(90, height, 3, 0), mask(90, height, 1, 0);
      warp.Transform(source.p, target.p, mask.p, perspective, nullptr);
      results[run] = target.Bytes();
      const std::vector<unsigned char> m = mask.Bytes();
      results[run].insert(results[run].end(), m.begin(), m.end());
    }
    EXPECT_EQ(results[0], results[1]) << height;
  }
}

}  // namespace
