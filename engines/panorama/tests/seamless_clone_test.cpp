// The panorama engine's seamless clone: 3-sample pictures of 8 and 16 bits,
// the valid-pixel mask and the full image's border in the contour steps,
// the confidence and luminance weights, the entries' refusals, the erosion
// of the inner-contour entry, the mask-change test and large regions in
// quarters (seamless_clone_quarters_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "panorama/tests/SeamlessCloneImages.h"

namespace {

using clonefixture::Mask;
using clonefixture::Picture;
using engutil::ClonePixelFormat;
using engutil::ClonePoint;
using engutil::RECT;
using panorama::ConnectedRegion;
using panorama::ContourInfo;
using panorama::MeanValueClone;

// One offset per sample, with different values and signs, so that swapped samples or a lost sign
// change the result. The offsets are plain sample steps at either bit depth: OffsetScene does not
// scale them.
constexpr int kOffset[3] = {12, -7, 3};

// A textured source; target = source + offset everywhere but `interior`
// (inclusive), which holds values the clone must not keep.
void OffsetScene(Picture& source, Picture& target, int x0, int y0, int x1, int y1) {
  // Wide pictures use the same pattern 200 times larger, which takes values well beyond the range
  // of a byte.
  const int scale = source.Wide() ? 200 : 1;
  for (int y = 0; y < source.h; ++y)
    for (int x = 0; x < source.w; ++x)
      for (int c = 0; c < 3; ++c) {
        // The pattern stays in 60..179, so adding an offset gives 53..191 and nothing clips in 8
        // bits. Times 200 it spans 12000..35800, which fits an unsigned 16-bit sample.
        const int s = (60 + (x * 3 + y * 2 + c * 17) % 120) * scale;
        source.Set(x, y, c, s);
        // Bounds of -1, -1, -1, -1 select no pixel, since x and y start at 0. Tests that want the
        // plain offset everywhere pass those.
        const bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
        // Interior values lie in 0..39, below the smallest offset value of 53, so a pixel the
        // clone failed to replace cannot pass for a correct one.
        target.Set(x, y, c, inside ? (x * 7 + y) % 40 : s + kOffset[c]);
      }
}

// One contour's records, owned by the test.
struct Contour {
  // Must stay the first member: members are initialised in declaration order, and the vectors
  // below take their sizes from n.
  int n;
  std::vector<float> d0, d1, d2, conf;
  // Two entries per point, x at 2 * i and y at 2 * i + 1.
  std::vector<int16_t> points, next;
  std::vector<uint8_t> flags, lum;
  // Holds raw pointers into the vectors above. A copy of info shares these buffers and is valid
  // only while this Contour lives; a copied Contour would still point at the first one's data.
  ContourInfo info{};
  explicit Contour(int count)
      : n(count), d0(size_t(n)), d1(size_t(n)), d2(size_t(n)), conf(size_t(n)), points(size_t(2 * n)),
        next(size_t(2 * n)), flags(size_t(n), 255), lum(size_t(n)) {
    info.nPointCount = n;
    info.pDiffBlue = d0.data();
    info.pDiffGreen = d1.data();
    info.pDiffRed = d2.data();
    info.pPoints = points.data();
    info.pNextPoints = next.data();
    info.pValidFlags = flags.data();
    info.pConfidence = conf.data();
    info.pLuminance = lum.data();
  }
};

// The state an entry call stores before the per-part steps run.
void SetPatch(MeanValueClone& clone, int left, int top, int w, int h, int imageW, int imageH, int code) {
  clone.SetImageSize(imageW, imageH);
  clone.m_nRoiLeft = left;
  clone.m_nRoiTop = top;
  clone.m_nRoiWidth = w;
  clone.m_nRoiHeight = h;
  // Codes 1 and 3 hold three 2-byte samples per pixel, the other codes three single bytes.
  const int bpp = code == 1 || code == 3 ? 6 : 3;
  // Assumes rows without padding: a 20-pixel row of code 0 is 60 bytes, of code 1 it is 120. Steps
  // that are not handed a stride depend on this matching the picture.
  clone.m_nSourceStride = clone.m_nTargetStride = w * bpp;
  clone.m_eSourceFormat = clone.m_eTargetFormat = ClonePixelFormat(code);
}

TEST(PanoramaSeamlessClone, RefusedOrEmptyCallsLeaveTheTargetAlone) {
  struct Case {
    const char* name;
    int sourceCode, targetCode;
    bool emptyMask;
  };
  // Each case has a single reason for refusal. Codes 0 and 2 both take 3 bytes per pixel, so equal
  // pixel size is not enough: the codes themselves must match.
  const Case cases[] = {
      {"empty mask", 0, 0, true},
      {"8-bit source, 16-bit target", 0, 1, false},
      {"two 8-bit codes", 0, 2, false},
      {"unknown code", 4, 4, false},
  };
  // One object serves all cases, so a refused call must also leave nothing behind that lets the
  // next one through.
  MeanValueClone clone(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture source(64, 64, c.sourceCode), target(64, 64, c.targetCode);
    // The interior lies within the mask box and differs from source plus offset, so a clone that
    // did run would alter the target and be noticed.
    OffsetScene(source, target, 24, 24, 39, 39);
    Mask mask(64, 64), valid(64, 64, 255);
    if (!c.emptyMask) mask.Box(20, 20, 43, 43);
    const std::vector<uint8_t> before = target.bytes;
    clone.ProcessMeanValueClone(source.Image(), target.Image(), mask.Get(), 1, valid.Get());
    EXPECT_EQ(target.bytes, before);
  }
}

TEST(PanoramaSeamlessClone, ConstantContourOffsetIsAddedAcrossTheRegion) {
  MeanValueClone clone(3);
  for (const int code : {0, 1, 2, 3}) {
    for (const int mode : {1, 2, 3, 4}) {
      SCOPED_TRACE(::testing::Message() << "format " << code << ", mode " << mode);
      Picture source(64, 64, code), target(64, 64, code);
      // The interior starts three pixels inside the mask box (23 against 20), so the mask's edge
      // pixels and their direct neighbours still show the true offset. Were the interior to reach
      // the edge, the contour differences would no longer be constant.
      OffsetScene(source, target, 23, 23, 40, 40);
      Mask mask(64, 64), valid(64, 64, 255);
      mask.Box(20, 20, 43, 43);
      const Picture before = target;
      clone.ProcessMeanValueClone(source.Image(), target.Image(), mask.Get(), mode, valid.Get());
      int worst = 0;
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
          for (int c = 0; c < 3; ++c) {
            const bool inside = mask.At(x, y) != 0;
            // Interpolation with weights that sum to 1 returns a constant unchanged, so every
            // masked pixel should be source plus offset, whatever the mode.
            const int want = inside ? source.Get(x, y, c) + kOffset[c] : before.Get(x, y, c);
            worst = std::max(worst, std::abs(target.Get(x, y, c) - want));
            // Outside the mask the match must be exact; the tolerance of 1 applied to worst below
            // would let a small stray write pass.
            if (!inside) {
              ASSERT_EQ(target.Get(x, y, c), want) << x << "," << y;
            }
          }
      EXPECT_LE(worst, 1);
    }
  }
}

TEST(PanoramaSeamlessClone, ConfidenceFollowsTheSummedDifference) {
  struct Case {
    float d0, d1, d2;
    uint8_t flag;
    float want;
  };
  // With S the sum of the absolute differences, the wanted values are 1 up to S = 150, then
  // sqrt((300 - S) / 150), then 0.0001 from 300 to 500 and 0 above. For -100, 50, 50 the signed
  // sum is 0 but S is 200, giving sqrt(100 / 150) = 0.8165. A flag of 0 gives 0 however small the
  // differences are.
  const Case cases[] = {
      {0, 0, 0, 255, 1.0f},       {100, -25, 25, 255, 1.0f},  {-100, 50, 50, 255, 0.81650f},
      {299, 0, 0, 255, 0.08165f}, {150, 150, 0, 255, 0.0001f}, {400, 0, 0, 255, 0.0001f},
      {250, 250, 0, 255, 0.0001f}, {600, 0, 0, 255, 0.0f},     {501, 0, 0, 255, 0.0f},
      {1, 1, 1, 0, 0.0f},
  };
  const int n = int(sizeof cases / sizeof cases[0]);
  Contour contour(n);
  for (int i = 0; i < n; ++i) {
    contour.d0[size_t(i)] = cases[i].d0;
    contour.d1[size_t(i)] = cases[i].d1;
    contour.d2[size_t(i)] = cases[i].d2;
    contour.flags[size_t(i)] = cases[i].flag;
  }
  ConnectedRegion region{1, RECT{0, 0, 1, 1}, ClonePoint{0, 0}, {std::vector<ClonePoint>(size_t(n))}};
  MeanValueClone clone(1);
  clone.GetContourConfidence(region, &contour.info);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(contour.conf[size_t(i)], cases[i].want, 1e-5f) << "case " << i;
}

TEST(PanoramaSeamlessClone, BorderAndValidMaskDecideWhichPointsCount) {
  // A 20 x 16 patch at (20, 0) of a 40 x 30 image: its column 19 is the
  // image's last column and its row 0 the image's first row.
  const int left = 20, w = 20, h = 16;
  Picture source(w, h, 0), target(w, h, 0);
  OffsetScene(source, target, -1, -1, -1, -1);
  // The valid mask is in image coordinates, so patch column x is found at left + x. Rows need no
  // shift because the patch starts at row 0.
  Mask valid(40, 30, 255);
  valid.At(left + 5, 8) = 0;                                 // point (5, 8): neighbours still set
  valid.Box(left + 9, 9, left + 13, 13, 0);                  // point (11, 11): nothing set around it
  const std::vector<ClonePoint> points = {{19, 5}, {4, 0}, {5, 8}, {11, 11}, {8, 4}};
  const uint8_t wantFlag[] = {0, 0, 255, 0, 255};
  // A point on the image's border is moved one pixel outwards: (19, 5) becomes (20, 5) and (4, 0)
  // becomes (4, -1). Point (11, 11) is also flagged 0, but for lack of valid pixels, and keeps its
  // place.
  const int16_t wantX[] = {20, 4, 5, 11, 8}, wantY[] = {5, -1, 8, 11, 4};
  ConnectedRegion region{1, RECT{0, 0, w, h}, ClonePoint{0, 0}, {points}};
  Contour contour(int(points.size()));
  MeanValueClone clone(1);
  SetPatch(clone, left, 0, w, h, 40, 30, 0);
  // The confidence step comes last because it works from the flags and differences that the
  // earlier steps store.
  clone.GetValidContour(region, &contour.info, valid.Get());
  clone.GetContourVector(region, &contour.info);
  clone.GetContourDifference(region, &contour.info, source.bytes.data(), target.bytes.data(), 0, 0, valid.Get());
  clone.GetContourConfidence(region, &contour.info);
  for (size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(contour.flags[i], wantFlag[i]);
    EXPECT_EQ(contour.points[2 * i], wantX[i]);
    EXPECT_EQ(contour.points[2 * i + 1], wantY[i]);
    if (!wantFlag[i]) {
      // Point (19, 5) has a set valid pixel and a true offset of 12, so its 0 here comes from the
      // border flag and not from the valid mask.
      EXPECT_EQ(contour.d0[i], 0.0f);
      EXPECT_EQ(contour.d2[i], 0.0f);
      EXPECT_EQ(contour.conf[i], 0.0f);
    }
  }
  // The next point of the last is the first.
  EXPECT_EQ(contour.next[2 * (points.size() - 1)], wantX[0]);
  // A patch at the image's left edge: its column 0 is the image's.
  {
    const std::vector<ClonePoint> edge = {{0, 5}, {1, 5}};
    ConnectedRegion atLeft{1, RECT{0, 0, w, h}, ClonePoint{0, 0}, {edge}};
    Contour c(2);
    MeanValueClone leftClone(1);
    // With top at 3 the patch's row 0 is not the image's first row, which leaves the left edge as
    // the one border tested.
    SetPatch(leftClone, 0, 3, w, h, 40, 30, 0);
    leftClone.GetValidContour(atLeft, &c.info, valid.Get());
    leftClone.GetContourVector(atLeft, &c.info);
    leftClone.GetContourDifference(atLeft, &c.info, source.bytes.data(), target.bytes.data(), 0, 0, valid.Get());
    EXPECT_EQ(c.flags[0], 0);
    EXPECT_EQ(c.points[0], -1);
    EXPECT_EQ(c.d1[0], 0.0f);
    EXPECT_EQ(c.flags[1], 255);
    EXPECT_EQ(c.d1[1], float(kOffset[1]));
  }
  // A valid mask smaller than the image: positions outside it count as unset.
  Mask small(22, 10, 255);
  // The clone still describes the patch at (20, 0), and this call overwrites the earlier flags.
  // Point 4 had 255 under the full mask, so its 0 below shows the smaller mask's bounds at work.
  clone.GetValidContour(region, &contour.info, small.Get());
  EXPECT_EQ(contour.flags[0], 0);  // on the border
  EXPECT_EQ(contour.flags[3], 0);  // (31, 11): below the mask
  EXPECT_EQ(contour.flags[4], 0);  // (28, 4): right of it
}

TEST(PanoramaSeamlessClone, EightBitDifferenceWeighsTheValidNeighbours) {
  const int w = 16, h = 12, x = 6, y = 5;
  Picture source(w, h, 0), target(w, h, 0);
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w; ++xx)
      for (int c = 0; c < 3; ++c) {
        // Source and target have different slopes, so the difference changes from pixel to pixel
        // and the result reveals which pixels were paired. Values stay within 46..160, so nothing
        // clips.
        source.Set(xx, yy, c, 50 + xx * 5 + yy * 3 + c);
        target.Set(xx, yy, c, 90 + xx * 2 - yy * 4 + c * 9);
      }
  MeanValueClone clone(1);
  SetPatch(clone, 0, 0, w, h, 100, 100, 0);
  float d[3];
  // The point's own valid pixel unset, only its right neighbour set.
  Mask valid(w, h);
  valid.At(x + 1, y) = 255;
  clone.GetSingleContourDifference(d, source.bytes.data(), target.bytes.data(), source.Stride(), target.Stride(), x,
                                   y, 0, 0, valid.Get());
  // The neighbour's target is paired with the point's own source: for c = 0, target (7, 5) = 84
  // less source (6, 5) = 95 is -11, times 0.8 is -8.8. Using the neighbour's source, 100, would
  // give -12.8.
  for (int c = 0; c < 3; ++c)
    EXPECT_FLOAT_EQ(d[c], 0.8f * float(target.Get(x + 1, y, c) - source.Get(x, y, c))) << c;
  // The point and its lower neighbour set: weights 1 and 0.5.
  Mask two(w, h);
  two.At(x, y) = two.At(x, y + 1) = 255;
  clone.GetSingleContourDifference(d, source.bytes.data(), target.bytes.data(), source.Stride(), target.Stride(), x,
                                   y, 0, 0, two.Get());
  // For c = 0 the differences are 82 - 95 = -13 at the point and 78 - 98 = -20 below, so the
  // result is (-13 - 10) / 1.5 = -15.33. Dividing by the weights present keeps a constant
  // difference unchanged when neighbours are missing.
  for (int c = 0; c < 3; ++c) {
    const float at = float(target.Get(x, y, c) - source.Get(x, y, c));
    const float below = float(target.Get(x, y + 1, c) - source.Get(x, y + 1, c));
    EXPECT_FLOAT_EQ(d[c], (at + 0.5f * below) / 1.5f) << c;
  }
  // A source offset past the patch is clamped to its last column; the
  // neighbours whose source would leave the patch drop out.
  clone.GetSingleContourDifference(d, source.bytes.data(), target.bytes.data(), source.Stride(), target.Stride(), x,
                                   y, 50, 0, two.Get());
  // Column 6 + 50 = 56 is clamped to 15. For c = 0 that gives 82 - 140 = -58 and 78 - 143 = -65,
  // hence (-58 - 32.5) / 1.5 = -60.33.
  for (int c = 0; c < 3; ++c) {
    const float at = float(target.Get(x, y, c) - source.Get(w - 1, y, c));
    const float below = float(target.Get(x, y + 1, c) - source.Get(w - 1, y + 1, c));
    EXPECT_FLOAT_EQ(d[c], (at + 0.5f * below) / 1.5f) << c;
  }
  // Nothing valid around: 0.
  Mask none(w, h);
  clone.GetSingleContourDifference(d, source.bytes.data(), target.bytes.data(), source.Stride(), target.Stride(), x,
                                   y, 0, 0, none.Get());
  EXPECT_EQ(d[0], 0.0f);
}

TEST(PanoramaSeamlessClone, OneLuminanceContourStopsTheWeighting) {
  // Contour A: three points of one luminance. Contour B: luminances 50,
  // 100, 150 at equal confidence (mean 100): 50 is weighted 0.4.
  const int w = 8, h = 3;
  Picture target(w, h, 0);
  const int grey[] = {80, 80, 80, 50, 100, 150};
  for (int i = 0; i < 6; ++i)
    for (int c = 0; c < 3; ++c) target.Set(i, 1, c, grey[i]);
  const std::vector<ClonePoint> a = {{0, 1}, {1, 1}, {2, 1}}, b = {{3, 1}, {4, 1}, {5, 1}};
  // The order matters: a one-luminance contour ends the weighting for those after it, while a
  // contour handled before it keeps its new weights. So 50 keeps confidence 1 with A first and
  // drops to 0.4 with A last.
  for (const bool aFirst : {true, false}) {
    SCOPED_TRACE(aFirst ? "one-luminance contour first" : "one-luminance contour last");
    ConnectedRegion region{1, RECT{0, 0, w, h}, ClonePoint{0, 0}, {aFirst ? a : b, aFirst ? b : a}};
    Contour first(3), second(3);
    // These copies share the buffers of first and second, which must therefore outlive them.
    ContourInfo infos[2] = {first.info, second.info};
    // The confidence step is not run here, so the weights are set by hand; equal ones make the
    // mean luminance (50 + 100 + 150) / 3 = 100.
    for (ContourInfo& info : infos)
      for (int i = 0; i < 3; ++i) info.pConfidence[i] = 1.0f;
    MeanValueClone clone(1);
    // Placed away from the image's border so that no point is flagged out or moved.
    SetPatch(clone, 10, 10, w, h, 100, 100, 0);
    clone.m_nBlendingMode = 3;
    Mask valid(100, 100, 255);
    clone.GetValidContour(region, infos, valid.Get());
    clone.GetContourVector(region, infos);
    clone.GetContourLuminance(region, infos, target.bytes.data());
    const ContourInfo& varied = aFirst ? infos[1] : infos[0];
    EXPECT_EQ(varied.pLuminance[0], 50);
    EXPECT_FLOAT_EQ(varied.pConfidence[0], aFirst ? 1.0f : 0.4f);
    EXPECT_FLOAT_EQ(varied.pConfidence[1], 1.0f);
    EXPECT_FLOAT_EQ(varied.pConfidence[2], 1.0f);
  }
}

TEST(PanoramaSeamlessClone, InnerContourEntryErodesTheCallersMask) {
  MeanValueClone clone(2);
  Picture source(64, 64, 0), target(64, 64, 0);
  OffsetScene(source, target, 20, 20, 43, 43);
  Mask valid(64, 64, 255);
  {
    SCOPED_TRACE("one-pixel line");
    Mask line(64, 64);
    // Every pixel of a one-pixel line touches an unset one, so erosion leaves an empty mask and
    // the call has nothing to clone.
    line.Box(10, 30, 50, 30);
    const std::vector<uint8_t> before = target.bytes;
    clone.ProcessMeanValueCloneInnerContour(source.Image(), target.Image(), line.Get(), 1, valid.Get());
    EXPECT_EQ(target.bytes, before);
    EXPECT_EQ(std::vector<uint8_t>(line.px.size(), 0), line.px);
  }
  {
    SCOPED_TRACE("box: cloned as its eroded self");
    Mask box(64, 64), eroded(64, 64);
    box.Box(19, 19, 44, 44);
    eroded.Box(20, 20, 43, 43);
    Picture viaInner = target, viaPlain = target;
    // A separate object, so the plain call cannot reuse anything the inner-contour calls left in
    // clone.
    MeanValueClone other(2);
    clone.ProcessMeanValueCloneInnerContour(source.Image(), viaInner.Image(), box.Get(), 1, valid.Get());
    other.ProcessMeanValueClone(source.Image(), viaPlain.Image(), eroded.Get(), 1, valid.Get());
    // The erosion is written into the caller's own mask: 19..44 shrinks by one pixel on each side
    // to 20..43. A caller that needs the mask again must keep a copy.
    EXPECT_EQ(box.px, eroded.px);
    EXPECT_EQ(viaInner.bytes, viaPlain.bytes);
    // Guards against both entries agreeing merely because neither changed anything.
    EXPECT_NE(viaInner.bytes, target.bytes);
  }
}

TEST(PanoramaSeamlessClone, NewStrideOfTheSameSizeIsANewMask) {
  // The second mask's bytes, read with the first call's stride, are the
  // first mask exactly; read with its own stride they are another shape.
  Picture source(64, 64, 0), target(64, 64, 0);
  OffsetScene(source, target, -1, -1, -1, -1);
  // Varies the second sample's offset by -3..3. With a constant offset every mask shape would
  // yield the same membrane, and a stale mask could go unnoticed.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) target.Set(x, y, 1, target.Get(x, y, 1) + ((x * 5 + y * 3) % 7) - 3);
  Mask first(64, 64), second(64, 64, 0, 80), valid(64, 64, 255);
  first.Box(16, 16, 40, 40);
  // Bytes are copied without regard to rows: pixel (16, 16) of the first mask is byte 16 * 64 + 16
  // = 1040, which at stride 80 is row 13, column 0. Bytes past the copied block stay 0.
  std::memcpy(second.px.data(), first.px.data(), first.px.size());
  MeanValueClone reused(2), fresh(2);
  Picture a = target, b = target;
  // Run for what it leaves in reused; its picture is thrown away by the next line so that the
  // second call starts from the same target as fresh.
  reused.ProcessMeanValueClone(source.Image(), a.Image(), first.Get(), 1, valid.Get());
  a = target;
  reused.ProcessMeanValueClone(source.Image(), a.Image(), second.Get(), 1, valid.Get());
  fresh.ProcessMeanValueClone(source.Image(), b.Image(), second.Get(), 1, valid.Get());
  EXPECT_EQ(a.bytes, b.bytes);
  EXPECT_NE(a.bytes, target.bytes);
}

}  // namespace
