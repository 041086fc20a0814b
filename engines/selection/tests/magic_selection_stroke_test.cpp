// One brush sample from the call to the updated mask: the checks, the
// 100 ms gap, the region rules under the area budget, the cut's result in
// the caller's mask, the protected band of the upsampling, no speck or
// pinhole left away from the brush, and failed allocations that leave the
// mask as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "FailingAlloc.h"
#include "GrabcutPictures.h"
#include "StagedKelto.h"
#include "engutil/draw/QvImageDraw.h"
#include "SlotCall.h"
#include "selection/magicselect/MagicSelection.h"

namespace {

using kelto::MagicSelection;
using kelto::QvImage;
using kelto::QvRect;

constexpr int kW = 640, kH = 480;
constexpr int kDiscX = 320, kDiscY = 240, kDiscR = 90;

bool InDisc(int x, int y) {
  const int dx = x - kDiscX, dy = y - kDiscY;
  return dx * dx + dy * dy <= kDiscR * kDiscR;
}

// A two-colour photo: a reddish disc on a bluish ground, as three planes.
struct Photo {
  Photo() : red(size_t(kW) * kH), green(size_t(kW) * kH), blue(size_t(kW) * kH) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const size_t i = size_t(y) * kW + x;
        const bool d = InDisc(x, y);
        red[i] = d ? 210 : 40;
        green[i] = d ? 50 : 120;
        blue[i] = d ? 40 : 200;
      }
    image.width = kW, image.height = kH, image.stride = kW;
    image.pRed = red.data(), image.pGreen = green.data(), image.pBlue = blue.data();
  }
  KT_SplitImage image;
  std::vector<unsigned char> red, green, blue;
};

// A caller's mask of W x H with `pad` guard bytes (value 77) after each row.
struct Mask {
  explicit Mask(int pad = 0, int w = kW) : stride(w + pad), bytes(size_t(stride) * kH, 0) {
    for (int y = 0; y < kH; ++y) std::memset(&bytes[size_t(y) * stride + w], 77, size_t(pad));
    mask.width = w, mask.height = kH, mask.stride = stride, mask.pixels = bytes.data();
  }
  unsigned char At(int x, int y) const { return bytes[size_t(y) * stride + x]; }
  // Intersection over union of the selected pixels (> 127) and the disc.
  double DiscIoU() const {
    int64_t both = 0, either = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool s = At(x, y) > 127, d = InDisc(x, y);
        both += s && d;
        either += s || d;
      }
    return either ? double(both) / double(either) : 0.0;
  }
  int stride;
  std::vector<unsigned char> bytes;
  KT_AlphaImage mask;
};

SelectionStroke Sample(int x, int y, int r, bool fore, int64_t stamp, bool cont = false, bool end = true) {
  SelectionStroke s;
  s.nX = x, s.nY = y, s.nRadius = r, s.bForeground = fore, s.bContinue = cont, s.bStrokeEnd = end;
  s.nTimeStamp = stamp;
  return s;
}

struct Bound {
  Bound() { ok = m.Initialize(photo.image) == S_OK; }
  Photo photo;
  MagicSelection m;
  bool ok = false;
};

// Small parts of a w x h plane (row stride `stride`): 4-connected
// components of selected pixels (islands: value > 0) or of pixels not fully
// selected (holes: value < 255) with fewer than `limit` pixels, that do not
// reach the plane's border and whose box does not meet `brush` with
// positive area.
int SmallParts(const unsigned char* plane, int w, int h, int stride, const QvRect& brush, int64_t limit,
               bool islands) {
  auto in = [&](int x, int y) {
    const unsigned char v = plane[size_t(y) * size_t(stride) + size_t(x)];
    return islands ? v > 0 : v < 255;
  };
  std::vector<char> seen(size_t(w) * h, 0);
  std::vector<std::pair<int, int>> stack;
  int count = 0;
  for (int sy = 0; sy < h; ++sy)
    for (int sx = 0; sx < w; ++sx) {
      if (seen[size_t(sy) * w + sx] || !in(sx, sy)) continue;
      seen[size_t(sy) * w + sx] = 1;
      stack.assign(1, {sx, sy});
      int64_t area = 0;
      bool border = false;
      int x0 = sx, x1 = sx, y0 = sy, y1 = sy;
      while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        ++area;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        border = border || x == 0 || y == 0 || x == w - 1 || y == h - 1;
        const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
        for (int k = 0; k < 4; ++k) {
          if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
          char& s = seen[size_t(ny[k]) * w + nx[k]];
          if (s || !in(nx[k], ny[k])) continue;
          s = 1;
          stack.push_back({nx[k], ny[k]});
        }
      }
      const bool meets = std::min(x1 + 1, brush.x + brush.width) > std::max(x0, brush.x) &&
                         std::min(y1 + 1, brush.y + brush.height) > std::max(y0, brush.y);
      count += !border && area < limit && !meets;
    }
  return count;
}

// A strip of 2400 x 240 (working 800 x 80, three source pixels a working
// pixel): the reddish disc of radius 90 on the bluish ground, with eight
// pinholes of the ground's colour, 18 x 18 (6 x 6 working), on a circle of
// radius 60 around its centre. For a brush of 10 working pixels at the
// centre the cut keeps the pinholes out of what it selects or takes away,
// and each is 324 source pixels, more than the boundary smoothing closes.
struct PinholePhoto {
  static constexpr int kW = 2400, kH = 240, kX = 1200, kY = 120, kR = 90, kSide = 18;
  PinholePhoto() : red(size_t(kW) * kH), green(red.size()), blue(red.size()) {
    auto set = [&](int x, int y, bool disc) {
      const size_t i = size_t(y) * kW + x;
      red[i] = disc ? 210 : 40, green[i] = disc ? 50 : 120, blue[i] = disc ? 40 : 200;
    };
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) set(x, y, InDisc(x, y));
    for (int k = 0; k < 8; ++k) {
      const double a = k * M_PI / 4 + 0.3;
      const int x0 = kX + int(60 * std::cos(a)) - kSide / 2, y0 = kY + int(60 * std::sin(a)) - kSide / 2;
      for (int y = y0; y < y0 + kSide; ++y)
        for (int x = x0; x < x0 + kSide; ++x) set(x, y, false);
    }
    image.width = kW, image.height = kH, image.stride = kW;
    image.pRed = red.data(), image.pGreen = green.data(), image.pBlue = blue.data();
  }
  static bool InDisc(int x, int y) { return (x - kX) * (x - kX) + (y - kY) * (y - kY) <= kR * kR; }
  KT_SplitImage image;
  std::vector<unsigned char> red, green, blue;
};

}  // namespace

// Invalid calls fail with nothing changed; samples too close in time are
// dropped unless they end a drag; an earlier stamp restarts the clock.
TEST(MagicSelectionStroke, ChecksAndTheProcessingGap) {
  Bound b;
  ASSERT_TRUE(b.ok);
  Mask mask;
  bool changed = true;
  {
    MagicSelection unbound;
    EXPECT_EQ(unbound.MagicSelect(Sample(10, 10, 5, true, 0), mask.mask, changed), E_FAIL);
    EXPECT_FALSE(changed);
  }
  Mask narrow(0, kW - 1);
  struct Case {
    SelectionStroke s;
    KT_AlphaImage* m;
  } refused[] = {{Sample(10, 10, -1, true, 0), &mask.mask},
                 {Sample(kW, 10, 5, true, 0), &mask.mask},
                 {Sample(10, kH, 5, true, 0), &mask.mask},
                 {Sample(10, 10, 5, true, 0), &narrow.mask}};
  for (const Case& c : refused) EXPECT_EQ(b.m.MagicSelect(c.s, *c.m, changed), E_FAIL);
  EXPECT_TRUE(b.m.m_actionHistory.empty());

  ASSERT_EQ(b.m.MagicSelect(Sample(320, 240, 12, true, 1000), mask.mask, changed), S_OK);
  EXPECT_TRUE(changed);
  const std::vector<unsigned char> before = mask.bytes;
  const size_t actions = b.m.m_actionHistory.size();
  // 50 ms later in a drag: dropped, nothing recorded.
  EXPECT_EQ(b.m.MagicSelect(Sample(100, 100, 12, false, 1050, true, false), mask.mask, changed), S_OK);
  EXPECT_FALSE(changed);
  EXPECT_EQ(mask.bytes, before);
  EXPECT_EQ(b.m.m_actionHistory.size(), actions);
  EXPECT_EQ(b.m.m_nLastProcessTime, 1000);
  // The same sample ending the drag, and one stamped before the last.
  EXPECT_EQ(b.m.MagicSelect(Sample(100, 100, 12, false, 1050, true, true), mask.mask, changed), S_OK);
  EXPECT_EQ(b.m.m_nLastProcessTime, 1050);
  EXPECT_EQ(b.m.MagicSelect(Sample(110, 100, 12, false, 10), mask.mask, changed), S_OK);
  EXPECT_EQ(b.m.m_nLastProcessTime, 10);
  EXPECT_GT(b.m.m_actionHistory.size(), actions);
}

// Through the staged file's slot 6, as the core calls it: a foreground
// sample in the disc selects the disc, one over what is selected changes
// nothing, a background sample takes it away again; the guard bytes past
// the mask's width stay.
TEST(MagicSelectionStroke, SelectsAndRemovesTheDiscThroughTheSlot) {
  kelto_test::StagedKelto staged;
  ASSERT_TRUE(staged.Usable()) << dlerror();
  void* out = nullptr;
  ASSERT_EQ(staged.create(IID_MAGIC_SELECTION, &out), S_OK);
  IKeltoBase* selection = static_cast<IMagicSelection*>(out);
  Photo photo;
  ASSERT_EQ(CallSlot(selection, 4, &photo.image), S_OK);
  Mask mask(13);
  bool changed = false;
  SelectionStroke s = Sample(kDiscX, kDiscY, 20, true, 1000);
  ASSERT_EQ(CallSlot(selection, 6, &s, &mask.mask, &changed), S_OK);
  EXPECT_TRUE(changed);
  EXPECT_GE(mask.DiscIoU(), 0.9);
  for (int y = 0; y < kH; ++y)
    for (int i = 0; i < 13; ++i) ASSERT_EQ(mask.bytes[size_t(y) * mask.stride + kW + i], 77) << y;

  s = Sample(kDiscX + 10, kDiscY, 20, true, 2000);
  ASSERT_EQ(CallSlot(selection, 6, &s, &mask.mask, &changed), S_OK);
  EXPECT_FALSE(changed);

  s = Sample(kDiscX, kDiscY, 40, false, 3000);
  ASSERT_EQ(CallSlot(selection, 6, &s, &mask.mask, &changed), S_OK);
  EXPECT_TRUE(changed);
  int64_t selected = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) selected += mask.At(x, y) > 127;
  EXPECT_LT(selected, 0.1 * M_PI * kDiscR * kDiscR);
  EXPECT_EQ(staged.release(&selection), 0);
}

// The refined boundary lies on the photo's edge: the mean distance of the
// mask's border pixels to the disc's circle is at most one pixel.
TEST(MagicSelectionStroke, BoundaryFollowsThePhotosEdge) {
  Bound b;
  ASSERT_TRUE(b.ok);
  Mask mask;
  bool changed = false;
  ASSERT_EQ(b.m.MagicSelect(Sample(kDiscX, kDiscY, 20, true, 1000), mask.mask, changed), S_OK);
  ASSERT_TRUE(changed);
  double total = 0.0;
  int64_t border = 0;
  for (int y = 1; y + 1 < kH; ++y)
    for (int x = 1; x + 1 < kW; ++x) {
      if (mask.At(x, y) <= 127) continue;
      if (mask.At(x - 1, y) > 127 && mask.At(x + 1, y) > 127 && mask.At(x, y - 1) > 127 && mask.At(x, y + 1) > 127)
        continue;
      total += std::fabs(std::hypot(double(x - kDiscX), double(y - kDiscY)) - kDiscR);
      ++border;
    }
  ASSERT_GT(border, 0);
  EXPECT_LE(total / double(border), 1.0);
}

// Continuing samples of a large brush close to the last are recorded
// without a cut; the area budget with 64-bit areas; the region's growth.
TEST(MagicSelectionStroke, RegionRules) {
  Bound b;
  ASSERT_TRUE(b.ok);
  Mask mask;
  bool changed = false;
  ASSERT_EQ(b.m.MagicSelect(Sample(300, 240, 200, true, 1000, true, false), mask.mask, changed), S_OK);
  ASSERT_TRUE(changed);
  const size_t actions = b.m.m_actionHistory.size();
  bool needUpdate = true;
  EXPECT_FALSE(b.m.AnalyzeStroke(Sample(340, 240, 200, true, 2000, true, false), mask.bytes.data(), mask.stride,
                                 needUpdate));
  EXPECT_EQ(b.m.m_lastStroke.nX, 300);
  EXPECT_EQ(b.m.m_actionHistory.size(), actions);  // the drag's point, not a new action
  EXPECT_EQ(b.m.m_actionHistory.back().nPointCount, 2);
  // Radius 150: only the same centre repeats.
  std::fill(mask.bytes.begin(), mask.bytes.end(), 0);
  ASSERT_EQ(b.m.MagicSelect(Sample(300, 240, 150, true, 3000, true, false), mask.mask, changed), S_OK);
  std::fill(mask.bytes.begin(), mask.bytes.end(), 0);
  EXPECT_TRUE(b.m.AnalyzeStroke(Sample(301, 240, 150, true, 4000, true, false), mask.bytes.data(), mask.stride,
                                needUpdate));
  EXPECT_FALSE(b.m.AnalyzeStroke(Sample(301, 240, 150, true, 5000, true, false), mask.bytes.data(), mask.stride,
                                 needUpdate));

  MagicSelection m;
  m.m_nWidth = 6000, m.m_nHeight = 4000, m.m_nScaleWidth = 800, m.m_nScaleHeight = 533;
  EXPECT_NEAR(m.AreaBudget(), 0.6488, 1e-3);
  m.m_bForegroundStroke = true;
  const QvRect brush{66, 44, 669, 446};  // 70 % of the working image
  m.DetermineScaleRoiRect(brush);
  const double area = double(m.m_scaleRoi.width) * m.m_scaleRoi.height / (800.0 * 533.0);
  EXPECT_NEAR(area, 0.649, 0.005);
  EXPECT_NEAR(m.m_scaleRoi.x + m.m_scaleRoi.width / 2.0, brush.x + brush.width / 2.0, 1.0);
  EXPECT_NEAR(m.m_scaleRoi.y + m.m_scaleRoi.height / 2.0, brush.y + brush.height / 2.0, 1.0);
  MagicSelection huge;
  huge.m_nWidth = 50000, huge.m_nHeight = 50000;
  EXPECT_NEAR(huge.AreaBudget(), 15728640.0 / 2.5e9 * 0.99, 1e-6);

  // A small source: every candidate fits, so the growth is n = 10 of g.
  MagicSelection s;
  s.m_nWidth = s.m_nScaleWidth = 640, s.m_nHeight = s.m_nScaleHeight = 480;
  struct Case {
    bool fore;
    QvRect b;
    int width;
  } cases[] = {{false, {300, 200, 20, 20}, 60},     // g = 1
               {true, {300, 200, 20, 20}, 140},     // g capped at 3
               {true, {200, 100, 200, 200}, 426}};  // g = (426 / 200 - 1) / 2
  for (const Case& c : cases) {
    s.m_bForegroundStroke = c.fore;
    s.DetermineScaleRoiRect(c.b);
    EXPECT_EQ(s.m_scaleRoi.width, c.width) << c.fore << " " << c.b.width;
  }
}

// The brush leaves no island or hole under 40 working pixels away from its
// square: a foreground stroke on nothing selected, whose cut keeps
// pinholes out of the disc, and a background stroke on the selected disc,
// whose cut keeps them in what stays selected. The cut's own result has
// such pinholes (that is what the spot and hole passes take); the caller's
// mask has none of under 40 x 9 source pixels.
TEST(MagicSelectionStroke, NoSmallIslandOrHoleAwayFromTheBrush) {
  using P = PinholePhoto;
  const PinholePhoto photo;
  const int r = 30;  // 10 working pixels
  const QvRect square{P::kX - r, P::kY - r, 2 * r + 1, 2 * r + 1};
  for (const bool fore : {true, false}) {
    MagicSelection m;
    ASSERT_EQ(m.Initialize(photo.image), S_OK);
    ASSERT_EQ(m.m_nScaleWidth, 800);
    std::vector<unsigned char> bytes(size_t(P::kW) * P::kH, 0);
    if (!fore)
      for (int y = 0; y < P::kH; ++y)
        for (int x = 0; x < P::kW; ++x) bytes[size_t(y) * P::kW + x] = P::InDisc(x, y) ? 255 : 0;
    KT_AlphaImage mask;
    mask.width = P::kW, mask.height = P::kH, mask.stride = P::kW, mask.pixels = bytes.data();
    bool changed = false;
    ASSERT_EQ(m.MagicSelect(Sample(P::kX, P::kY, r, fore, 1000), mask, changed), S_OK);
    ASSERT_TRUE(changed);
    // What the cut selected (foreground) or took away (background) has
    // pinholes away from the brush.
    const QvImage* cut = m.m_pSegmentImage;
    EXPECT_GT(SmallParts(cut->imageData, m.m_nScaleWidth, m.m_nScaleHeight, cut->rowStride, m.m_brushRoi, 40, false),
              0)
        << fore;
    int64_t selected = 0;
    for (const unsigned char v : bytes) selected += v > 127;
    const double disc = M_PI * P::kR * P::kR;
    if (fore)
      EXPECT_GT(double(selected), 0.95 * disc);
    else
      EXPECT_LT(double(selected), 0.5 * disc);
    for (const bool islands : {true, false})
      EXPECT_EQ(SmallParts(bytes.data(), P::kW, P::kH, P::kW, square, 40 * 9, islands), 0)
          << (fore ? "foreground" : "background") << (islands ? " islands" : " holes");
  }
}

// The band and release kernels.
TEST(MagicSelectionUpsample, Kernels) {
  struct Band {
    float inv;
    int E, l;
  } bands[] = {{1.0f, 5, 4}, {2.4f, 5, 4}, {2.6f, 7, 5}, {5.2f, 9, 6}};
  for (const Band& c : bands) {
    EXPECT_EQ(MagicSelection::BandKernel(c.inv), c.E) << c.inv;
    EXPECT_EQ(MagicSelection::BandKernel(c.inv) / 2 + 2, c.l) << c.inv;
  }
  struct Release {
    bool edge;
    int w, h, K;
  } releases[] = {{false, 900, 500, 13}, {false, 60, 40, 7}, {true, 2000, 10, 13}, {true, 300, 10, 7}};
  MagicSelection m;
  for (const Release& c : releases) {
    m.m_bEdgeDominant = c.edge;
    m.m_sourceSegmentRoi = QvRect{0, 0, c.w, c.h};
    EXPECT_EQ(m.ReleaseKernel(), c.K) << c.w;
  }
}

// After a foreground stroke without soft alpha the caller's inner rim keeps
// its values where the new mask drops it, while a new interior far from it
// takes the new mask.
TEST(MagicSelectionUpsample, InnerRimIsProtected) {
  Bound b;
  ASSERT_TRUE(b.ok);
  MagicSelection& m = b.m;
  ASSERT_EQ(m.m_nScaleWidth, kW);
  QvImage* alpha = engutil::qvCreateImage(kelto::QvSize{kW, kH}, 8, 1);
  ASSERT_NE(alpha, nullptr);
  auto fill = [](QvImage* im, int x0, int y0, int x1, int y1, unsigned char v) {
    for (int y = y0; y < y1; ++y) std::memset(im->imageData + size_t(y) * im->rowStride + x0, v, size_t(x1 - x0));
  };
  fill(alpha, 0, 0, kW, kH, 0);
  fill(alpha, 100, 100, 140, 140, 255);            // the caller's square
  fill(m.m_pScaleAlpha, 0, 0, kW, kH, 0);
  fill(m.m_pScaleAlpha, 102, 102, 138, 138, 255);  // the new mask, a little smaller
  fill(m.m_pScaleAlpha, 200, 100, 240, 140, 255);  // and a new square away from it
  const QvRect R{0, 0, kW, kH};
  m.m_bForegroundStroke = true;
  m.m_sourceSegmentRoi = QvRect{0, 0, 60, 40};
  m.m_upsampleRoi = QvRect{90, 90, 160, 60};
  m.m_pLocalScaleBuffer = static_cast<unsigned char*>(calloc(size_t(kW) * kH, 1));
  m.m_pLocalSourceBuffer = static_cast<unsigned char*>(calloc(size_t(kW) * kH, 1));
  m.UpsampleAlphaMap(alpha, R, R);
  auto at = [&](int x, int y) { return alpha->imageData[size_t(y) * alpha->rowStride + x]; };
  EXPECT_EQ(at(100, 120), 255);  // the rim, dropped by the new mask
  EXPECT_EQ(at(139, 120), 255);
  EXPECT_EQ(at(220, 120), 255);  // the new interior
  EXPECT_EQ(at(200, 100), 255);
  EXPECT_EQ(at(170, 120), 0);
  EXPECT_EQ(at(10, 10), 0);
  engutil::qvReleaseImage(&alpha);
}

// A failed allocation anywhere in a sample answers E_FAIL, leaves the mask
// byte for byte as before (also when the failure comes after the mask was
// first written: the thick-edge step's backup), and the next sample works.
TEST(MagicSelectionStroke, FailedAllocationsLeaveTheMask) {
  Bound b;
  ASSERT_TRUE(b.ok);
  // A blank band map in place of the photo's own: the extension then runs
  // on every sample and changes nothing.
  engutil::qvReleaseImage(&b.m.m_pThickEdgeMap);
  b.m.m_pThickEdgeMap = engutil::qvCreateImage(kelto::QvSize{kW, kH}, 8, 1);  // the object releases it
  ASSERT_NE(b.m.m_pThickEdgeMap, nullptr);
  std::memset(b.m.m_pThickEdgeMap->imageData, 0, size_t(b.m.m_pThickEdgeMap->rowStride) * kH);
  Mask mask;
  bool changed = false;
  int64_t stamp = 1000;
  int failures = 0;
  for (int k = 0; k < 400; ++k) {
    const std::vector<unsigned char> before = mask.bytes;
    failalloc::FailAfter(k);
    const HRESULT hr = b.m.MagicSelect(Sample(kDiscX, kDiscY, 20, true, stamp += 1000), mask.mask, changed);
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    if (!failed) break;
    if (hr == E_FAIL) {
      ++failures;
      EXPECT_EQ(mask.bytes, before) << k;
      EXPECT_FALSE(changed);
    }
    std::fill(mask.bytes.begin(), mask.bytes.end(), 0);
  }
  EXPECT_GT(failures, 0);
  std::fill(mask.bytes.begin(), mask.bytes.end(), 0);
  ASSERT_EQ(b.m.MagicSelect(Sample(kDiscX, kDiscY, 20, true, stamp += 1000), mask.mask, changed), S_OK);
  EXPECT_TRUE(changed);
  EXPECT_GE(mask.DiscIoU(), 0.9);
}

// With soft alpha in the region the core releases the band only above
// 0.2 % of U: a core of exactly 10 of 5000 pixels keeps a soft pixel beside
// it protected, 11 hand it to the new mask.
TEST(MagicSelectionUpsample, SoftCoreReleasesAboveTwoPerMille) {
  Bound b;
  ASSERT_TRUE(b.ok);
  MagicSelection& m = b.m;
  for (int width : {14, 15}) {
    QvImage* alpha = engutil::qvCreateImage(kelto::QvSize{kW, kH}, 8, 1);
    ASSERT_NE(alpha, nullptr);
    std::memset(alpha->imageData, 0, size_t(alpha->rowStride) * kH);
    alpha->imageData[size_t(222) * alpha->rowStride + 257] = 100;
    std::memset(m.m_pScaleAlpha->imageData, 0, size_t(m.m_pScaleAlpha->rowStride) * kH);
    for (int y = 220; y < 225; ++y)  // eroded 5 x 5: (width - 4) x 1 core pixels
      std::memset(m.m_pScaleAlpha->imageData + size_t(y) * m.m_pScaleAlpha->rowStride + 240, 255, size_t(width));
    const QvRect R{0, 0, kW, kH};
    m.m_bForegroundStroke = true;
    m.m_bSoftAlphaInRoi = true;
    m.m_sourceSegmentRoi = QvRect{0, 0, 60, 40};  // K = 7
    m.m_upsampleRoi = QvRect{200, 200, 100, 50};
    m.ReleaseLocalBuffers();
    m.m_pLocalScaleBuffer = static_cast<unsigned char*>(calloc(size_t(kW) * kH, 1));
    m.m_pLocalSourceBuffer = static_cast<unsigned char*>(calloc(size_t(kW) * kH, 1));
    m.UpsampleForForegroundSelection(alpha, R, R, 5);
    EXPECT_EQ(alpha->imageData[size_t(222) * alpha->rowStride + 257], width == 14 ? 100 : 0) << width;
    EXPECT_EQ(alpha->imageData[size_t(222) * alpha->rowStride + 245], 255) << width;
    engutil::qvReleaseImage(&alpha);
  }
}

// A square partly selected runs the cut; needUpdate only when the brush
// disc adds to the mask.
TEST(MagicSelectionStroke, DiscAlreadySelectedNeedsNoUpdate) {
  Bound b;
  ASSERT_TRUE(b.ok);
  for (int selected : {20, 19}) {
    Mask mask;
    QvImage* header = engutil::qvCreateImageHeader(kelto::QvSize{kW, kH}, 8, 1);
    ASSERT_EQ(engutil::qvSetImageData(header, mask.bytes.data(), mask.stride), 0);
    engutil::qvFillCircle(header, kelto::QvPoint{kDiscX, kDiscY}, selected, 255);
    engutil::qvReleaseImageHeader(&header);
    bool needUpdate = selected == 20;
    EXPECT_TRUE(b.m.AnalyzeStroke(Sample(kDiscX, kDiscY, 20, true, 1000 * selected), mask.bytes.data(),
                                  mask.stride, needUpdate));
    EXPECT_EQ(needUpdate, selected == 19) << selected;
    b.m.m_lastStroke = SelectionStroke();
  }
}

namespace fullsizestroke {

// FNV-1a over a w x h plane of row stride `stride`.
uint64_t Hash(const unsigned char* p, int w, int h, size_t stride) {
  uint64_t v = 1469598103934665603ull;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) v = (v ^ p[size_t(y) * stride + size_t(x)]) * 1099511628211ull;
  return v;
}

struct Step {
  SelectionStroke stroke;
  uint64_t mask, packed;  // the full-size mask and packed labels afterwards
  bool selectBefore;      // the caller selects a square over the removing dab's labels first
};

}  // namespace fullsizestroke

// The full-size results of a sequence of samples on a 2400 x 1600 picture
// (three source pixels a working pixel) whose mask starts with a soft-edged
// patch: drags along the disc's outline, dabs in the corners and over the
// borders, a removing drag and a stroke over the soft patch. The mask and
// the packed labels after every sample must keep their bytes; the update's
// full-size steps touch only its region, so a region cut by one row or
// column, or a pass left out, changes them.
TEST(MagicSelectionStroke, FullSizeResultsKeepTheirBytes) {
  using fullsizestroke::Step;
  const int w = 2400, h = 1600;
  const grabcuttest::DiscPicture picture(w, h, false, true);
  KT_Image image;
  image.width = w, image.height = h, image.channels = 3, image.format = 0;
  image.stride = int(picture.image.step), image.pixels = const_cast<unsigned char*>(picture.image.pixels.data());
  MagicSelection m;
  ASSERT_EQ(m.Initialize(image, false), S_OK);
  ASSERT_EQ(m.m_nScaleWidth, 800);

  const int stride = w + 13;
  std::vector<unsigned char> bytes(size_t(stride) * h, 0);
  for (int y = 0; y < h; ++y) std::memset(&bytes[size_t(y) * stride + w], 77, size_t(stride - w));
  // A soft patch left of the disc: a ramp from 0 to 254 across 120 columns.
  for (int y = 700; y < 900; ++y)
    for (int x = 560; x < 760; ++x) bytes[size_t(y) * stride + x] = (unsigned char)std::min(254, (x - 560) * 254 / 120);
  KT_AlphaImage mask;
  mask.width = w, mask.height = h, mask.stride = stride, mask.pixels = bytes.data();

  std::vector<Step> steps;
  int64_t stamp = 1000;
  auto drag = [&](std::vector<std::pair<int, int>> points, int r, bool fore) {
    for (size_t i = 0; i < points.size(); ++i)
      steps.push_back(Step{Sample(points[i].first, points[i].second, r, fore, stamp += 150, i > 0,
                                  i + 1 == points.size()),
                           0, 0, false});
  };
  const int cx = w / 2, cy = h / 2, ring = h / 3;
  std::vector<std::pair<int, int>> outline, removal;
  auto at = [&](int r, double a) {
    return std::pair<int, int>{cx + int(std::lround(r * std::cos(a))), cy + int(std::lround(r * std::sin(a)))};
  };
  for (int i = 0; i < 6; ++i) {
    outline.push_back(at(ring, -0.5 + 0.2 * i));
    removal.push_back(at(ring - 20, -0.5 + 0.2 * i));
  }
  drag(outline, 40, true);
  drag({{6, 4}, {40, 3}}, 60, true);                // the top-left corner, over two borders
  drag({{w - 3, h - 2}}, 50, true);                 // the bottom-right corner
  drag({{w - 1, cy}, {w - 2, cy + 90}}, 45, true);  // along the right border
  drag(removal, 30, false);                         // takes part of the first drag away
  drag({{640, 800}, {700, 780}}, 35, true);         // over the soft patch
  drag({{cx, cy - ring}}, 120, false);              // a large removing dab on the top of the disc
  // The caller selects the dab's square by other means; samples beside it
  // put its background labels back wherever their regions reach. Their
  // regions' edges cut through the labels: the right edge (a sample left of
  // them), the bottom edge (above them), the top and left edges (below and
  // right of them).
  const std::pair<int, int> beside[] = {{cx - 360, cy - ring}, {cx, 10}, {cx + 260, cy - ring + 150}};
  for (const std::pair<int, int>& at : beside) {
    drag({at}, 40, true);
    steps.back().selectBefore = true;
  }

  // Taken from the whole-region form of every step.
  const uint64_t expected[][2] = {
      {0xe31555a36976f571ull, 0xf87b5c711596a175ull},
      {0x5887087378951805ull, 0x1788fcbdae706c43ull},
      {0xf6a5d50bdfbd8b27ull, 0x22a1660c1a3431e7ull},
      {0x31878cb98c5b5e48ull, 0xb223b18f1da72065ull},
      {0x54daacc02ca06c7cull, 0x85de8fd943047015ull},
      {0x8f53a4d3a353ec47ull, 0xc98ca06d69f22df5ull},
      {0x2bf7249592d34938ull, 0x83e38f9283bc1b1dull},
      {0x2bf7249592d34938ull, 0x346662e084740c55ull},
      {0x1608c9ce694dd73aull, 0xe79fbd998d55edf1ull},
      {0x26dfc9ecd7273966ull, 0x832d95d4efbb3969ull},
      {0x26dfc9ecd7273966ull, 0x1e70355b381ff905ull},
      {0x60f7141a8b3c8ec9ull, 0x25f0715d88b902a0ull},
      {0xe7a34f4f6e488ee9ull, 0xd576485f4d29f81cull},
      {0x8c1c0d13fe11b22aull, 0xf3d9792e64be9cd6ull},
      {0x7295ee7173c28404ull, 0x3d00cb78ca05fc96ull},
      {0x10cfafb46805a9c8ull, 0x003c5ef033be6506ull},
      {0x8a461857822420e2ull, 0x0170c8b0981832b4ull},
      {0xcc6bbf9a5fe39a20ull, 0xf229304b4e91c310ull},
      {0xdc73f7c025592b0cull, 0xe8d3c0b1e5fcad62ull},
      {0xdc73f7c025592b0cull, 0x034b2dc4d20c9212ull},
      {0xd40346b7ba7d7445ull, 0xbfe578e51a5123aeull},
      {0xa5df6b366205ffc2ull, 0x1fa1167be6d5170cull},
      {0x8e9ae853243f61d1ull, 0xd611ce0327660d78ull},
  };
  const size_t packedStride = size_t(m.m_nPackedMapStride);
  size_t changed = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].selectBefore)
      for (int y = cy - ring - 130; y <= cy - ring + 130; ++y)
        std::memset(&bytes[size_t(y) * stride + size_t(cx - 130)], 255, 261);
    bool done = false;
    ASSERT_EQ(m.MagicSelect(steps[i].stroke, mask, done), S_OK) << "sample " << i;
    changed += done;
    steps[i].mask = fullsizestroke::Hash(bytes.data(), w, h, size_t(stride));
    steps[i].packed = fullsizestroke::Hash(m.m_pPackedSourceMap, m.m_nPackedMapStride, h, packedStride);
  }
  EXPECT_GE(changed, steps.size() - 3);
  EXPECT_EQ(std::size(expected), steps.size());
  for (size_t i = 0; i < std::min(steps.size(), std::size(expected)); ++i) {
    EXPECT_EQ(steps[i].mask, expected[i][0]) << "mask after sample " << i;
    EXPECT_EQ(steps[i].packed, expected[i][1]) << "packed labels after sample " << i;
  }
  if (::testing::Test::HasFailure())
    for (const Step& s : steps)
      std::printf("      {0x%016llxull, 0x%016llxull},\n", (unsigned long long)s.mask, (unsigned long long)s.packed);
  // The guard bytes after each row stay as they were.
  for (int y = 0; y < h; ++y)
    for (int x = w; x < stride; ++x) ASSERT_EQ(bytes[size_t(y) * stride + x], 77) << x << "," << y;
}
