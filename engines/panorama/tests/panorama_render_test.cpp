// The composition of a stitched group on synthetic groups with exact
// cameras and a fake host: the refusals, the first photo's paste and its
// coverage, the tone mapping's parameters, photos that meet nothing drawn, the paste-only mode, photos
// reaching past the canvas, the cut-only mode at the output scale, photos
// the host does not deliver, and a blended panorama of a photo's views
// against the photo itself. The projection runs on the engine's workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "RenderGroup.h"
#include "TurningViews.h"

namespace {

using engutil::QvRect;
using panorama::ImageRenderingInfo;
using panorama::PanoramaProcess;
using panorama::PanoramaSizeInfo;
using Image = panoramatest::TestImage;
using panoramatest::RenderGroup;
using panoramatest::Scene;

unsigned char Pattern(float theta, float phi, int c) {
  const float v = 128.0f + 50.0f * std::sin(9.0f * theta + 2.0f * c) * std::cos(7.0f * phi) +
                  40.0f * std::sin(31.0f * theta - 17.0f * phi + c);
  return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 255.0f)));
}

// One record projected at one scale, as the renderer must see it: the
// warp on the calling thread over the record's rectangle.
struct Expected {
  QvRect rect{0, 0, 0, 0};
  std::unique_ptr<Image> picture, mask;
  bool Has(int64_t sx, int64_t sy) const {
    const int64_t x = sx - rect.x, y = sy - rect.y;
    return x >= 0 && y >= 0 && x < rect.width && y < rect.height && mask->at(int(x), int(y))[0] == 255;
  }
  const unsigned char* At(int64_t sx, int64_t sy) const { return picture->at(int(sx - rect.x), int(sy - rect.y)); }
};

// Record k at the output scale (the working one when the output is not
// scaled).
Expected Project(RenderGroup& g, size_t k) {
  Expected e;
  PanoramaProcess& o = g.Of();
  const ImageRenderingInfo& r = o.m_vecRenderInfo[k];
  const float s = o.m_bOutputScaled ? o.m_fOutputScale : o.m_fScale;
  PanoramaProcess::GetBlendImageROI(r.sphericalROI, e.rect, s, g.OutputSize());
  e.picture = std::make_unique<Image>(e.rect.width, e.rect.height, 3);
  e.mask = std::make_unique<Image>(e.rect.width, e.rect.height, 1);
  o.GetSphericalImage(g.Photo(k), e.picture->p, e.mask->p, r, e.rect, s);
  return e;
}

// Canvas pixel (x, y) of the output in the projection's coordinates.
int64_t SX(const RenderGroup& g, int x) { return int64_t(x) - g.OutputSize().nOffsetX; }
int64_t SY(const RenderGroup& g, int y) { return int64_t(y) - g.OutputSize().nOffsetY; }

bool SamePixel(const unsigned char* a, const unsigned char* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

TEST(PanoramaRender, RefusesOutputsItCannotDrawAndKeepsACancelledOne) {
  RenderGroup g({0.0f, 0.4f}, &Pattern);
  ASSERT_TRUE(g.Ready());
  PanoramaProcess& o = g.Of();
  EXPECT_EQ(o.RenderSphericalPanorama(), E_FAIL);  // no output image
  Image grey(o.m_sizeInfo.nWidth, o.m_sizeInfo.nHeight, 1);
  o.m_pPanoramaImage = grey.p;
  EXPECT_EQ(o.RenderSphericalPanorama(), E_FAIL);
  Image bgr(o.m_sizeInfo.nWidth, o.m_sizeInfo.nHeight, 3);
  bgr.Fill(9);
  o.m_pPanoramaImage = bgr.p;
  o.SetCancel(true);
  EXPECT_EQ(o.RenderSphericalPanorama(), S_OK);
  EXPECT_EQ(bgr.at(bgr.p->width / 2, bgr.p->height / 2)[0], 9);
  EXPECT_EQ(o.m_pValidMap, nullptr);
  EXPECT_EQ(o.m_nProgressCount.load(), 0);
  // A canvas that cannot be had leaves as std::bad_alloc, which the render
  // job reports as its failure.
  o.SetCancel(false);
  o.m_sizeInfo.nWidth = 0;
  EXPECT_THROW(o.RenderSphericalPanorama(), std::bad_alloc);
  o.m_pPanoramaImage = nullptr;
}

// The first photo is pasted whole and the coverage is its mask, also when
// its box reaches past the canvas's right and bottom sides (the paste, the
// mask and, without an output scale, the caller's buffer are clipped), at
// the working and at twice the output scale.
TEST(PanoramaRender, FirstPhotoPastedAndCoveredInsideTheCanvas) {
  struct Case {
    float factor;
    int pastRight, pastBottom;  // pixels of the box beyond the canvas
  };
  for (const Case& c : {Case{1.0f, 0, 0}, Case{1.0f, 23, 11}, Case{2.0f, 0, 0}, Case{2.0f, 30, 14}}) {
    SCOPED_TRACE(testing::Message() << c.factor << " " << c.pastRight << " " << c.pastBottom);
    RenderGroup g({0.3f}, &Pattern);
    ASSERT_TRUE(g.Ready());
    PanoramaProcess& o = g.Of();
    g.Layout(c.factor);
    // The canvas moved right and down under the box: its far part is off.
    PanoramaSizeInfo& size = c.factor > 1.0f ? o.m_outputSizeInfo : o.m_sizeInfo;
    size.nOffsetX += c.pastRight;
    size.nOffsetY += c.pastBottom;
    if (c.factor > 1.0f) {  // the working canvas alike, at its scale
      o.m_sizeInfo.nOffsetX += c.pastRight / 2;
      o.m_sizeInfo.nOffsetY += c.pastBottom / 2;
    }
    ASSERT_EQ(g.Render(), S_OK);
    EXPECT_EQ(o.m_nProgressCount.load(), 1);
    const Expected e = Project(g, 0);
    ASSERT_NE(o.m_pValidMap, nullptr);
    ASSERT_EQ(o.m_pValidMap->width, g.Output().p->width);  // a plain copy of the output's coverage
    Image& out = g.Output();
    int64_t inside = 0, mismatched = 0, coverage = 0;
    for (int y = 0; y < out.p->height; ++y)
      for (int x = 0; x < out.p->width; ++x) {
        const int64_t sx = SX(g, x), sy = SY(g, y);
        const bool has = e.Has(sx, sy);
        const unsigned char zero[3] = {0, 0, 0};
        const bool inRect = sx >= e.rect.x && sy >= e.rect.y && sx < e.rect.x + e.rect.width &&
                            sy < e.rect.y + e.rect.height;
        inside += has;
        mismatched += !SamePixel(out.at(x, y), inRect ? e.At(sx, sy) : zero);
        coverage += o.m_pValidMap->imageData[int64_t(y) * o.m_pValidMap->rowStride + x] != (has ? 255 : 0);
      }
    EXPECT_GT(inside, 5000);
    EXPECT_EQ(mismatched, 0);
    EXPECT_EQ(coverage, 0);
  }
}

// Tone mapping on: each photo is mapped with its own gain and gamma gain,
// the log-average lightness of the group's images (with 1e-6) as the key,
// and the records' mean compensated lightness and mean gamma gain.
TEST(PanoramaRender, TonedPhotoTakesTheGroupsKeyAndMeans) {
  RenderGroup g({0.2f}, &Pattern);
  ASSERT_TRUE(g.Ready());
  PanoramaProcess& o = g.Of();
  o.m_setting.bNoToneMapping = false;
  ImageRenderingInfo& r = o.m_vecRenderInfo[0];
  r.fGain = 1.3f;
  r.fGammaGain = 1.1f;
  r.fAverageLightness = 100.0f;
  panorama::ImageInfo dark, bright;
  dark.fMeanLightness = 40.0f;
  bright.fMeanLightness = 170.0f;
  o.m_vSequenceImages = {&dark, &bright};
  ASSERT_EQ(g.Render(), S_OK);
  o.m_vSequenceImages.clear();

  Image toned(r.nWidth, r.nHeight, 3);
  for (int y = 0; y < r.nHeight; ++y)
    std::memcpy(toned.at(0, y), g.Photo(0)->imageData + int64_t(y) * g.Photo(0)->rowStride, size_t(r.nWidth) * 3);
  const float key = float(std::exp((std::log(40.0 / 255.0 + 1e-6) + std::log(170.0 / 255.0 + 1e-6)) / 2.0));
  const float meanLight = std::pow(1.3f, 1.0f / 2.2f) * 100.0f / 255.0f;
  o.PhotographicToneMappingWithParamOnL(toned.p, toned.p, 1.3f, key, meanLight, 1.1f, 1.1f, 1.1f);
  Expected e;
  PanoramaProcess::GetBlendImageROI(r.sphericalROI, e.rect, o.m_fScale, o.m_sizeInfo);
  e.picture = std::make_unique<Image>(e.rect.width, e.rect.height, 3);
  e.mask = std::make_unique<Image>(e.rect.width, e.rect.height, 1);
  o.GetSphericalImage(toned.p, e.picture->p, e.mask->p, r, e.rect, o.m_fScale);
  Image& out = g.Output();
  int64_t compared = 0, wrong = 0, changed = 0;
  const Expected plain = Project(g, 0);
  for (int y = 0; y < out.p->height; ++y)
    for (int x = 0; x < out.p->width; ++x) {
      const int64_t sx = SX(g, x), sy = SY(g, y);
      if (!e.Has(sx, sy)) continue;
      ++compared;
      // Within a level: the means may round their last bit otherwise.
      for (int c = 0; c < 3; ++c) wrong += std::abs(int(out.at(x, y)[c]) - int(e.At(sx, sy)[c])) > 1;
      changed += !SamePixel(out.at(x, y), plain.At(sx, sy));
    }
  EXPECT_GT(compared, 5000);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(changed, compared / 2);  // the mapping did change the photo
}

// A later photo whose box meets nothing drawn is left out (no step), except
// in the paste-only mode, which pastes every photo; there later photos
// overwrite earlier ones wherever they have data, on the output canvas too.
TEST(PanoramaRender, PhotosApartAreLeftOutUnlessPastedOnly) {
  for (const auto& [pasteOnly, factor] : {std::pair{false, 1.0f}, std::pair{true, 1.0f}, std::pair{true, 2.0f}}) {
    SCOPED_TRACE(testing::Message() << pasteOnly << " " << factor);
    RenderGroup g({0.0f, 2.0f, 0.5f}, &Pattern);  // the second lies apart from the first
    ASSERT_TRUE(g.Ready());
    PanoramaProcess& o = g.Of();
    o.m_setting.bNoCutNoBlend = pasteOnly;
    g.Layout(factor);
    ASSERT_EQ(g.Render(), S_OK);
    EXPECT_EQ(o.m_nProgressCount.load(), pasteOnly ? 3 : 2);
    const Expected e[3] = {Project(g, 0), Project(g, 1), Project(g, 2)};
    Image& out = g.Output();
    int64_t apart = 0, wrong = 0, covered = 0;
    for (int y = 0; y < out.p->height; ++y)
      for (int x = 0; x < out.p->width; ++x) {
        const int64_t sx = SX(g, x), sy = SY(g, y);
        const bool mapped = o.m_pValidMap->imageData[int64_t(y) * o.m_pValidMap->rowStride + x] == 255;
        if (e[1].Has(sx, sy)) {
          ++apart;
          covered += mapped;
          if (pasteOnly) wrong += !SamePixel(out.at(x, y), e[1].At(sx, sy));
        } else if (pasteOnly && (e[0].Has(sx, sy) || e[2].Has(sx, sy))) {
          // The last photo with data there shows.
          wrong += !SamePixel(out.at(x, y), e[2].Has(sx, sy) ? e[2].At(sx, sy) : e[0].At(sx, sy));
        }
      }
    EXPECT_GT(apart, 5000);
    EXPECT_EQ(covered, pasteOnly ? apart : 0);
    EXPECT_EQ(wrong, 0);
  }
}

// In the cut-only mode every photo reaches the output canvas at the output
// scale, each on its side of the carried seam: every drawn pixel is one of
// the photos' own, pixels of one photo alone are that photo's, and the
// coverage is the union of the masks.
TEST(PanoramaRender, CutOnlyAtTheOutputScaleDrawsEveryPhoto) {
  RenderGroup g({0.0f, 0.45f, 0.9f}, &Pattern);
  ASSERT_TRUE(g.Ready());
  PanoramaProcess& o = g.Of();
  o.m_setting.bNoBlend = true;
  g.Layout(2.0f);
  ASSERT_EQ(g.Render(), S_OK);
  EXPECT_EQ(o.m_nProgressCount.load(), 3);
  const Expected e[3] = {Project(g, 0), Project(g, 1), Project(g, 2)};
  Image& out = g.Output();
  int64_t alone[3] = {0, 0, 0}, fromEach[3] = {0, 0, 0}, wrong = 0, coverage = 0;
  for (int y = 0; y < out.p->height; ++y)
    for (int x = 0; x < out.p->width; ++x) {
      const int64_t sx = SX(g, x), sy = SY(g, y);
      int count = 0, only = -1;
      bool matches = false;
      for (int k = 0; k < 3; ++k) {
        if (!e[k].Has(sx, sy)) continue;
        ++count;
        only = k;
        if (SamePixel(out.at(x, y), e[k].At(sx, sy))) {
          matches = true;
          ++fromEach[k];
        }
      }
      const bool mapped = o.m_pValidMap->imageData[int64_t(y) * o.m_pValidMap->rowStride + x] == 255;
      coverage += mapped != (count > 0);
      if (count == 0) continue;
      wrong += !matches;
      if (count == 1) {
        ++alone[only];
        wrong += !SamePixel(out.at(x, y), e[only].At(sx, sy));
      }
    }
  for (int k = 0; k < 3; ++k) {
    EXPECT_GT(alone[k], 500) << k;
    EXPECT_GT(fromEach[k], alone[k]) << k;  // each also wins part of an overlap
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(coverage, 0);
}

// A photo the host does not deliver is left out; the others are rendered
// and blended, also when the missing one is the first of the list.
TEST(PanoramaRender, UndeliveredPhotosAreLeftOut) {
  for (const size_t missing : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE(missing);
    RenderGroup g({0.0f, 0.35f, 0.7f}, &Pattern);
    ASSERT_TRUE(g.Ready());
    PanoramaProcess& o = g.Of();
    g.Layout(2.0f);
    g.Refuse(missing);
    ASSERT_EQ(g.Render(), S_OK);
    EXPECT_EQ(o.m_nProgressCount.load(), 2);
    const Expected e[3] = {Project(g, 0), Project(g, 1), Project(g, 2)};
    Image& out = g.Output();
    int64_t onlyMissing = 0, drawnThere = 0, delivered = 0, covered = 0, far = 0;
    for (int y = 0; y < out.p->height; ++y)
      for (int x = 0; x < out.p->width; ++x) {
        const int64_t sx = SX(g, x), sy = SY(g, y);
        const bool mapped = o.m_pValidMap->imageData[int64_t(y) * o.m_pValidMap->rowStride + x] == 255;
        bool others = false;
        for (size_t k = 0; k < 3; ++k) others |= k != missing && e[k].Has(sx, sy);
        if (e[missing].Has(sx, sy) && !others) {
          ++onlyMissing;
          drawnThere += mapped || out.at(x, y)[0] || out.at(x, y)[1] || out.at(x, y)[2];
        } else if (others) {
          ++delivered;
          covered += mapped;
          const unsigned char* want = nullptr;
          for (size_t k = 0; k < 3; ++k)
            if (k != missing && e[k].Has(sx, sy)) want = e[k].At(sx, sy);
          for (int c = 0; c < 3; ++c) far += std::abs(int(out.at(x, y)[c]) - int(want[c])) > 40;
        }
      }
    EXPECT_GT(onlyMissing, 200);
    EXPECT_EQ(drawnThere, 0);
    EXPECT_GT(covered, delivered * 97 / 100);  // the clone's border ring aside
    EXPECT_LT(far, delivered * 3 / 100);
  }
}

// Three views of a photo taken as the sphere's equirectangular picture, cut
// with yaws 0, 25 and 50 degrees and f = 1.2 widths: the blended panorama
// is that photo resampled onto the canvas, with no step along the seams.
TEST(PanoramaRender, BlendedViewsOfAPhotoGiveThePhotoBack) {
  engutil::QvImagePtr photo(engutil::qvLoadImageByCGImage(panoramatest::kWidePhoto, 3));
  if (!photo) GTEST_SKIP() << "no photo at " << panoramatest::kWidePhoto;
  const Scene scene = panoramatest::EquirectangularScene(photo.get(), 600.0f);
  const float deg = float(M_PI) / 180.0f;
  // f = 1.2 x 160: half the horizontal field is atan(80 / 192).
  RenderGroup g({0.0f, 25.0f * deg, 50.0f * deg}, scene, 160, 120, std::atan(80.0f / 192.0f));
  ASSERT_TRUE(g.Ready());
  PanoramaProcess& o = g.Of();
  ASSERT_EQ(g.Render(), S_OK);
  EXPECT_EQ(o.m_nProgressCount.load(), 3);
  Image& out = g.Output();
  const int w = out.p->width, h = out.p->height;
  // Signed differences from the photo where the coverage holds, 3 pixels
  // in from its edge (the views' own border samples).
  std::vector<float> diff(size_t(w) * size_t(h), 0.0f);
  std::vector<char> inner(size_t(w) * size_t(h), 0);
  auto mapped = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < w && y < h && o.m_pValidMap->imageData[int64_t(y) * o.m_pValidMap->rowStride + x];
  };
  double sum = 0.0;
  int64_t count = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool in = true;
      for (int d = -3; d <= 3 && in; ++d) in = mapped(x + d, y) && mapped(x, y + d);
      if (!in) continue;
      inner[size_t(y) * w + x] = 1;
      const float theta = float(SX(g, x)) / g.Scale(), phi = float(SY(g, y)) / g.Scale();
      float d = 0.0f;
      for (int c = 0; c < 3; ++c) d += float(out.at(x, y)[c]) - float(scene(theta, phi, c));
      diff[size_t(y) * w + x] = d / 3.0f;
      sum += std::fabs(d / 3.0f);
      ++count;
    }
  ASSERT_GT(count, int64_t(w) * h / 2);
  EXPECT_LT(sum / double(count), 6.0);
  // A step along a seam shows as a biased block: every 5 x 5 block wholly
  // inside keeps its mean difference within 10 levels.
  float worst = 0.0f;
  for (int y = 0; y + 5 <= h; ++y)
    for (int x = 0; x + 5 <= w; ++x) {
      float block = 0.0f;
      bool whole = true;
      for (int dy = 0; dy < 5 && whole; ++dy)
        for (int dx = 0; dx < 5 && whole; ++dx) {
          whole = inner[size_t(y + dy) * w + x + dx];
          block += diff[size_t(y + dy) * w + x + dx];
        }
      if (whole) worst = std::max(worst, std::fabs(block / 25.0f));
    }
  EXPECT_LE(worst, 10.0f);
}

}  // namespace
