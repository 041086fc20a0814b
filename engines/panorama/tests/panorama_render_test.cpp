// The composition of a stitched group on synthetic groups with exact
// cameras and a fake host: the refusals, the first photo's paste and its
// coverage, photos that meet nothing drawn, the paste-only mode, photos
// reaching past the canvas, the cut-only mode at the output scale, photos
// the host does not deliver, and a blended panorama of a photo's views
// against the photo itself. The projection runs on the engine's workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PanoramaEngineHandle.h"
#include "StitchHost.h"
#include "TestImage.h"
#include "TurningViews.h"

namespace {

using engutil::QvRect;
using panorama::ImageInfo;
using panorama::ImageRenderingInfo;
using panorama::PanoramaProcess;
using panorama::PanoramaSizeInfo;
using panorama::SphericalROI;
using Image = panoramatest::TestImage;

// Channel c of the scene in direction (longitude, latitude).
using Scene = std::function<unsigned char(float, float, int)>;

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

// Photos of a scene by cameras turned by `yaws` (radians, right positive)
// with a horizontal field of 2 x halfField, served by path; their records
// in list order, the canvases laid out around their union.
class RenderGroup {
 public:
  RenderGroup(const std::vector<float>& yaws, const Scene& scene, int width = 120, int height = 90,
              float halfField = 0.45f)
      : engine_(panotest::Make()), o_(panotest::Of(engine_)) {
    EXPECT_TRUE(host_.Attach(engine_.get()));
    o_.m_setting.bNoToneMapping = true;
    for (size_t k = 0; k < yaws.size(); ++k) {
      ImageInfo camera(0, width, height, false, 0);
      camera.fFocalRatio = (width / 2.0f) / std::tan(halfField) / static_cast<float>(width);
      camera.fRotation[0] = std::cos(-yaws[k] / 2);
      camera.fRotation[1] = 0.0f;
      camera.fRotation[2] = std::sin(-yaws[k] / 2);
      camera.fRotation[3] = 0.0f;
      scale_ = static_cast<float>(width) * camera.fFocalRatio;
      ImageRenderingInfo record;
      record.nWidth = width;
      record.nHeight = height;
      record.strPath = "shot" + std::to_string(k) + ".jpg";
      camera.GetProjectionMatrix(record.matProjection);
      engutil::TqMatrix<float> inverse(3, 3);
      EXPECT_TRUE(panorama::GetInverseMatrix_3x3(inverse, record.matProjection));
      const float* m = inverse.m_pData;
      photos_.push_back(std::make_unique<Image>(width, height, 3));
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const float dx = m[0] * x + m[1] * y + m[2], dy = m[3] * x + m[4] * y + m[5];
          const float dz = m[6] * x + m[7] * y + m[8];
          const float theta = std::atan2(dx, dz), phi = std::asin(dy / std::sqrt(dx * dx + dy * dy + dz * dz));
          for (int c = 0; c < 3; ++c) photos_.back()->at(x, y)[c] = scene(theta, phi, c);
        }
      o_.ComputeImageSphericalROI(record);
      host_.Serve(record.strPath, photos_.back()->p);
      o_.m_vecRenderInfo.push_back(std::move(record));
    }
    Layout(1.0f);
  }
  ~RenderGroup() { o_.m_pPanoramaImage = nullptr; }  // the test's image, not the engine's
  RenderGroup(const RenderGroup&) = delete;
  RenderGroup& operator=(const RenderGroup&) = delete;

  PanoramaProcess& Of() { return o_; }
  float Scale() const { return scale_; }
  // The working canvas around the records' union; an output `factor` times
  // as fine when factor > 1.
  void Layout(float factor) {
    SphericalROI all = panorama::kEmptySphericalROI;
    for (const ImageRenderingInfo& r : o_.m_vecRenderInfo) {
      all.fMinTheta = std::min(all.fMinTheta, r.sphericalROI.fMinTheta);
      all.fMaxTheta = std::max(all.fMaxTheta, r.sphericalROI.fMaxTheta);
      all.fMinPhi = std::min(all.fMinPhi, r.sphericalROI.fMinPhi);
      all.fMaxPhi = std::max(all.fMaxPhi, r.sphericalROI.fMaxPhi);
    }
    o_.m_fScale = scale_;
    o_.m_sizeInfo = PanoramaProcess::GetSphericalToPanoramaSize(all, scale_);
    o_.m_bOutputScaled = factor > 1.0f;
    o_.m_fOutputScale = scale_ * factor;
    o_.m_outputSizeInfo = PanoramaProcess::GetSphericalToPanoramaSize(all, o_.m_fOutputScale);
  }
  // Renders into a new output image of the output canvas's size.
  HRESULT Render() {
    const PanoramaSizeInfo& size = o_.m_bOutputScaled ? o_.m_outputSizeInfo : o_.m_sizeInfo;
    output_ = std::make_unique<Image>(size.nWidth, size.nHeight, 3);
    output_->Fill(77);  // the renderer clears it
    o_.m_pPanoramaImage = output_->p;
    o_.m_nProgressCount = 0;
    return o_.RenderSphericalPanorama();
  }
  Image& Output() { return *output_; }
  const panorama::PanoramaSizeInfo& OutputSize() const {
    return o_.m_bOutputScaled ? o_.m_outputSizeInfo : o_.m_sizeInfo;
  }
  // Record k projected at the output scale (the working one when the output
  // is not scaled).
  Expected Project(size_t k) {
    Expected e;
    const ImageRenderingInfo& r = o_.m_vecRenderInfo[k];
    const float s = o_.m_bOutputScaled ? o_.m_fOutputScale : o_.m_fScale;
    PanoramaProcess::GetBlendImageROI(r.sphericalROI, e.rect, s, OutputSize());
    e.picture = std::make_unique<Image>(e.rect.width, e.rect.height, 3);
    e.mask = std::make_unique<Image>(e.rect.width, e.rect.height, 1);
    o_.GetSphericalImage(photos_[k]->p, e.picture->p, e.mask->p, r, e.rect, s);
    return e;
  }
  void Refuse(size_t k) { host_.RefuseSize(o_.m_vecRenderInfo[k].strPath); }

 private:
  panotest::Engine engine_;
  PanoramaProcess& o_;
  panotest::StitchHost host_;
  std::vector<std::unique_ptr<Image>> photos_;
  std::unique_ptr<Image> output_;
  float scale_ = 1.0f;
};

// Canvas pixel (x, y) of the output in the projection's coordinates.
int64_t SX(const RenderGroup& g, int x) { return int64_t(x) - g.OutputSize().nOffsetX; }
int64_t SY(const RenderGroup& g, int y) { return int64_t(y) - g.OutputSize().nOffsetY; }

bool SamePixel(const unsigned char* a, const unsigned char* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

TEST(PanoramaRender, RefusesOutputsItCannotDrawAndKeepsACancelledOne) {
  RenderGroup g({0.0f, 0.4f}, &Pattern);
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
    const Expected e = g.Project(0);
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

// A later photo whose box meets nothing drawn is left out (no step), except
// in the paste-only mode, which pastes every photo; there later photos
// overwrite earlier ones wherever they have data.
TEST(PanoramaRender, PhotosApartAreLeftOutUnlessPastedOnly) {
  for (const bool pasteOnly : {false, true}) {
    SCOPED_TRACE(pasteOnly);
    RenderGroup g({0.0f, 2.0f, 0.5f}, &Pattern);  // the second lies apart from the first
    PanoramaProcess& o = g.Of();
    o.m_setting.bNoCutNoBlend = pasteOnly;
    ASSERT_EQ(g.Render(), S_OK);
    EXPECT_EQ(o.m_nProgressCount.load(), pasteOnly ? 3 : 2);
    const Expected e[3] = {g.Project(0), g.Project(1), g.Project(2)};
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
  PanoramaProcess& o = g.Of();
  o.m_setting.bNoBlend = true;
  g.Layout(2.0f);
  ASSERT_EQ(g.Render(), S_OK);
  EXPECT_EQ(o.m_nProgressCount.load(), 3);
  const Expected e[3] = {g.Project(0), g.Project(1), g.Project(2)};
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
    PanoramaProcess& o = g.Of();
    g.Layout(2.0f);
    g.Refuse(missing);
    ASSERT_EQ(g.Render(), S_OK);
    EXPECT_EQ(o.m_nProgressCount.load(), 2);
    const Expected e[3] = {g.Project(0), g.Project(1), g.Project(2)};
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
  // 600 pixels per radian around the photo's centre, bilinear.
  const engutil::QvImage* p = photo.get();
  const Scene scene = [p](float theta, float phi, int c) {
    const float x = p->width / 2.0f + 600.0f * theta, y = p->height / 2.0f + 600.0f * phi;
    const int x0 = std::clamp(int(std::floor(x)), 0, p->width - 2), y0 = std::clamp(int(std::floor(y)), 0, p->height - 2);
    const float fx = std::clamp(x - x0, 0.0f, 1.0f), fy = std::clamp(y - y0, 0.0f, 1.0f);
    auto at = [&](int xx, int yy) { return float(p->imageData[int64_t(yy) * p->rowStride + int64_t(xx) * 3 + c]); };
    const float v = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                    fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
    return static_cast<unsigned char>(std::lround(v));
  };
  const float deg = float(M_PI) / 180.0f;
  // f = 1.2 x 160: half the horizontal field is atan(80 / 192).
  RenderGroup g({0.0f, 25.0f * deg, 50.0f * deg}, scene, 160, 120, std::atan(80.0f / 192.0f));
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
