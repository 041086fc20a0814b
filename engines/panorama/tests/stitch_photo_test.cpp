// The batch stitch on photos through the engine's slots: three views of a
// wide photo by a turning camera, and six smaller ones, become one
// panorama, the same twice; the three views' registered views line up and
// the render shows them, also with the middle view handed over turned, at
// half its levels or at a quarter (the HDR pass); evenly exposed views keep
// their levels but for the photographic operator's; with verification
// skipped no pair and no panorama; a large source gets its working size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PanoramaEngineHandle.h"
#include "StitchHost.h"
#include "TurningViews.h"

namespace {

using panorama::PanoramaProcess;

// Views 18 degrees apart, served by path (the focal length a fixed
// multiple of the width: a smaller view sees as much of the photo).
struct Views : panoramatest::TurningViewSet {
  explicit Views(int count, int width = 256, int height = 192)
      : TurningViewSet(panoramatest::kWidePhoto, count, 18.0, width, height) {}
  void ServeTo(panotest::StitchHost& host) const {
    for (size_t i = 0; i < Paths().size(); ++i) host.Serve(Paths()[i], Image(i));
  }
};

// What a render state holds that the next stitch must repeat.
struct Snapshot {
  float renderScale, outputScale;
  panorama::PanoramaSizeInfo panorama, output;
  bool memory;
  std::vector<int> order;
  std::vector<float> extents, gains, cameras;
  bool operator==(const Snapshot& o) const {
    auto same = [](const panorama::PanoramaSizeInfo& a, const panorama::PanoramaSizeInfo& b) {
      return a.nWidth == b.nWidth && a.nHeight == b.nHeight && a.nOffsetX == b.nOffsetX && a.nOffsetY == b.nOffsetY;
    };
    return renderScale == o.renderScale && outputScale == o.outputScale && same(panorama, o.panorama) &&
           same(output, o.output) && memory == o.memory && order == o.order && extents == o.extents &&
           gains == o.gains && cameras == o.cameras;
  }
};

Snapshot Take(const PanoramaProcess::PanoramaRenderState& state) {
  Snapshot s{state.fRenderScale, state.fOutputScale, state.sizePanorama, state.sizeOutput, state.bMemoryEnough,
             {}, {}, {}, {}};
  for (const panorama::ImageRenderingInfo& r : state.vecRenderInfo) {
    s.order.push_back(r.nImageIndex);
    s.cameras.insert(s.cameras.end(), r.matProjection.m_pData, r.matProjection.m_pData + 9);
    s.extents.insert(s.extents.end(), {r.sphericalROI.fMinTheta, r.sphericalROI.fMaxTheta, r.sphericalROI.fMinPhi,
                                       r.sphericalROI.fMaxPhi});
    s.gains.push_back(r.fGain);
  }
  return s;
}

// Queues the paths, keeps the test's hypothesis counts short (the run's
// opening sets the batch ones), and the k-d search's leaf checks when
// `searchChecks` is given, and stitches.
void Stitch(IPanorama* engine, panotest::StitchHost& host, const std::vector<std::string>& paths,
            int searchChecks = 0) {
  for (const std::string& path : paths) ASSERT_EQ(engine->AddImage(path.c_str()), S_OK);
  PanoramaProcess& o = *static_cast<PanoramaProcess*>(engine);
  o.m_nHypothesisCount = 500;
  o.m_nRetryHypothesisCount = 300;
  if (searchChecks > 0) o.m_nSearchChecks = searchChecks;
  ASSERT_EQ(engine->Stitch(), S_OK);
  EXPECT_EQ(host.WaitForEnd(), PA_THREAD_END_STITCH);
  o.WaitForJob();
}

// `views` served by `host` and stitched by an engine of `setting`.
void StitchWith(IPanorama* engine, const PanoramaSetting& setting, const Views& views, panotest::StitchHost& host) {
  ASSERT_EQ(static_cast<PanoramaProcess*>(engine)->SetPanoramaSetting(setting), S_OK);
  views.ServeTo(host);
  ASSERT_TRUE(host.Attach(engine));
  Stitch(engine, host, views.Paths());
}

// Stitches `views` and gives the render state of the one panorama it must
// find, of every view, each picked; null (the failure reported) otherwise.
const PanoramaProcess::PanoramaRenderState* StitchOnePanorama(IPanorama* engine, panotest::StitchHost& host,
                                                              const Views& views, int searchChecks = 0) {
  PanoramaProcess& o = *static_cast<PanoramaProcess*>(engine);
  const size_t n = views.Paths().size();
  Stitch(engine, host, views.Paths(), searchChecks);
  int32_t count = -1;
  EXPECT_EQ(engine->GetNumberOfPanorama(&count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(o.m_vecRenderState.size(), 1u);
  EXPECT_EQ(o.m_vPickedSequences.size(), 1u);
  if (count != 1 || o.m_vecRenderState.size() != 1 || o.m_vPickedSequences.size() != 1) return nullptr;
  EXPECT_EQ(o.m_vPickedSequences[0], std::vector<bool>(n, true));
  const PanoramaProcess::PanoramaRenderState* state = o.m_vecRenderState[0];
  EXPECT_EQ(state->vecRenderInfo.size(), n);
  EXPECT_TRUE(state->bMemoryEnough);
  return state->vecRenderInfo.size() == n ? state : nullptr;
}

// Three views, not six: the run twice stays short under the address
// sanitizer.
TEST(PanoramaStitchPhoto, ThreeViewsOfATurningCameraAreOnePanoramaAndTheSameTwice) {
  const Views views(3);
  ASSERT_TRUE(views.Loaded());
  panotest::Engine engine = panotest::Make();
  PanoramaProcess& o = panotest::Of(engine);
  panotest::StitchHost host;
  views.ServeTo(host);
  ASSERT_TRUE(host.Attach(engine.get()));

  std::vector<Snapshot> runs;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const PanoramaProcess::PanoramaRenderState* stitched = StitchOnePanorama(engine.get(), host, views);
    ASSERT_NE(stitched, nullptr);
    const PanoramaProcess::PanoramaRenderState& state = *stitched;
    // Full-size working images: the output is the working canvas, some
    // 36 + 38 degrees wide at about a focal length per radian, and as high
    // as one level view's middle column spans.
    EXPECT_FALSE(o.m_bOutputScaled);
    EXPECT_EQ(state.fOutputScale, state.fRenderScale);
    const double s = state.fRenderScale;
    EXPECT_NEAR(state.sizeOutput.nWidth, 1.30 * s, 0.1 * s);
    EXPECT_NEAR(state.sizeOutput.nHeight, 2.0 * std::atan(95.5 / s) * s, 6.0);
    int32_t ratio = 0;
    ASSERT_EQ(engine->GetOutputRenderRatio(&ratio), S_OK);
    EXPECT_EQ(ratio, 100);
    for (const panorama::ImageInfo* image : o.m_vImages) EXPECT_TRUE(image->vecFeatures.empty());
    runs.push_back(Take(state));
    ASSERT_EQ(engine->EndProductionStitch(), S_OK);  // the next path opens a new run
  }
  EXPECT_TRUE(runs[0] == runs[1]);
}

// Six views, a sweep of some 130 degrees: one panorama of all six, the
// same cameras, extents and gains in the same order on the second run.
// Kept short under the address sanitizer: views three quarters as wide as
// the three-view tests' (at 160 pixels the sweep splits in two), 16 leaf
// checks a k-d search (the matching was half the run) and hypotheses
// scored in batches of 500, as the editor's module test does.
TEST(PanoramaStitchPhoto, SixViewsOfATurningCameraAreOnePanoramaAndTheSameTwice) {
  const Views views(6, 192, 144);
  ASSERT_TRUE(views.Loaded());
  panotest::Engine engine = panotest::Make();
  PanoramaProcess& o = panotest::Of(engine);
  PanoramaSetting setting;
  setting.nHypothesesPerBatch = 500;
  ASSERT_EQ(o.SetPanoramaSetting(setting), S_OK);
  panotest::StitchHost host;
  views.ServeTo(host);
  ASSERT_TRUE(host.Attach(engine.get()));

  std::vector<Snapshot> runs;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const PanoramaProcess::PanoramaRenderState* stitched = StitchOnePanorama(engine.get(), host, views, 16);
    ASSERT_NE(stitched, nullptr);
    const PanoramaProcess::PanoramaRenderState& state = *stitched;
    // Five turns of 18 degrees and one view's 39 across.
    EXPECT_NEAR(state.sizeOutput.nWidth, 2.25 * state.fRenderScale, 0.15 * state.fRenderScale);
    runs.push_back(Take(state));
    ASSERT_EQ(engine->EndProductionStitch(), S_OK);
  }
  EXPECT_TRUE(runs[0] == runs[1]);
}

// The cameras, extents and gains of the three-view stitch as this code
// computes them, to the bit: a faster search or fit must keep every match
// and every inlier, which these hold through the bundle adjustment. Saved
// from a run of the stitch before either was sped up.
TEST(PanoramaStitchPhoto, ThreeViewsGiveTheSavedCamerasToTheBit) {
  const Views views(3);
  ASSERT_TRUE(views.Loaded());
  panotest::Engine engine = panotest::Make();
  PanoramaProcess& o = panotest::Of(engine);
  panotest::StitchHost host;
  views.ServeTo(host);
  ASSERT_TRUE(host.Attach(engine.get()));
  Stitch(engine.get(), host, views.Paths());
  ASSERT_EQ(o.m_vecRenderState.size(), 1u);
  const PanoramaProcess::PanoramaRenderState& state = *o.m_vecRenderState[0];
  std::vector<float> got{state.fRenderScale};
  for (const panorama::ImageRenderingInfo& r : state.vecRenderInfo) {
    got.push_back(float(r.nImageIndex));
    got.insert(got.end(), {r.sphericalROI.fMinTheta, r.sphericalROI.fMaxTheta, r.sphericalROI.fMinPhi,
                           r.sphericalROI.fMaxPhi, r.fGain});
    got.insert(got.end(), r.matProjection.m_pData, r.matProjection.m_pData + 9);
  }
  // Render scale, then per view its index, extents (theta, phi), gain and
  // projection.
  const std::vector<float> saved = {
      0x1.78b7aap+8f, 0x1p+0f, -0x1.fb4e4ap-3f, 0x1.9e17aep-2f, -0x1.fad40ep-3f, 0x1.fd026p-3f, 0x1.ff667cp-1f,
      0x1.81f5fap+8f, 0x1.b035b4p-6f, 0x1.866a26p+6f, 0x1.dfd024p+2f, 0x1.793154p+8f, 0x1.7c03eap+6f,
      0x1.4072eep-4f, 0x1.172d98p-11f, 0x1.fe6e3ep-1f, 0x0p+0f, -0x1.1b9138p-1f, 0x1.96ca86p-4f, -0x1.fb8b4ap-3f,
      0x1.fdfb6ap-3f, 0x1.00049ep+0f, 0x1.52157ap+8f, 0x1.8fcff4p-4f, 0x1.a217p+7f, -0x1.57ca02p+4f, 0x1.788bd2p+8f,
      0x1.73491cp+6f, -0x1.cd6a14p-3f, 0x1.381272p-11f, 0x1.f2d60ap-1f, 0x1p+1f, 0x1.d66ebep-5f, 0x1.6bccbp-1f,
      -0x1.fb4e5cp-3f, 0x1.fe2352p-3f, 0x1.004802p+0f, 0x1.8cddb8p+8f, 0x1.c1b844p-4f, -0x1.6d78ap+4f,
      0x1.1d4708p+5f, 0x1.78964cp+8f, 0x1.613f52p+6f, 0x1.7f9f4ep-2f, 0x1.6a785ep-11f, 0x1.dab682p-1f};
  ASSERT_EQ(got.size(), saved.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], saved[i]) << i;
}

// Panorama 0 rendered through IPanorama::Render into `rows` of the size it
// reports in `info`, the render awaited.
void RenderFirst(IPanorama* engine, panotest::StitchHost& host, PA_ImageInfo& info, std::vector<unsigned char>& rows) {
  ASSERT_EQ(engine->GetPanoramaImageInfo(0, &info), S_OK);
  rows.assign(size_t(info.stride) * size_t(info.height), 0);
  PA_Image target{info.width, info.height, 3, info.stride, PA_FORMAT_BGR24, rows.data()};
  ASSERT_EQ(engine->Render(0, target), S_OK);
  ASSERT_EQ(host.WaitForEnd(), PA_THREAD_END_RENDER);
  static_cast<PanoramaProcess*>(engine)->WaitForJob();
}

// The pixel (x, y) of record r's view that the output canvas pixel (X, Y)
// of `state` shows; false when the view does not see it (its border pixel
// rows and columns left out).
bool ViewPixelOf(const PanoramaProcess::PanoramaRenderState& state, const panorama::ImageRenderingInfo& r, int X,
                 int Y, double& x, double& y) {
  const float scale = state.fOutputScale;
  const float theta = float(X - state.sizeOutput.nOffsetX) / scale, phi = float(Y - state.sizeOutput.nOffsetY) / scale;
  const double v[3] = {std::sin(theta) * std::cos(phi), std::sin(phi), std::cos(theta) * std::cos(phi)};
  const float* P = r.matProjection.m_pData;
  const double t = P[6] * v[0] + P[7] * v[1] + P[8] * v[2];
  if (!(t > 0.0)) return false;
  x = (P[0] * v[0] + P[1] * v[1] + P[2] * v[2]) / t;
  y = (P[3] * v[0] + P[4] * v[1] + P[5] * v[2]) / t;
  return x >= 1.0 && y >= 1.0 && x <= r.nWidth - 2.0 && y <= r.nHeight - 2.0;
}

// The stitched cameras against the true turn between the views: a
// canvas direction that two neighbouring views both see falls, through
// their registered projections, on pixels that show the same point of the
// photo within 2 pixels, so the seams between them line up wherever they
// run. The panorama rendered through IPanorama::Render (tone mapping off)
// shows each view's pixels where that view sees the canvas.
TEST(PanoramaStitchPhoto, RegisteredViewsLineUpAcrossTheirOverlapsAndTheRenderShowsThem) {
  const Views views(3);
  ASSERT_TRUE(views.Loaded());
  panotest::Engine engine = panotest::Make();
  PanoramaProcess& o = panotest::Of(engine);
  PanoramaSetting setting;
  setting.bNoToneMapping = true;
  panotest::StitchHost host;
  ASSERT_NO_FATAL_FAILURE(StitchWith(engine.get(), setting, views, host));
  ASSERT_EQ(o.m_vecRenderState.size(), 1u);
  const PanoramaProcess::PanoramaRenderState state = *o.m_vecRenderState[0];
  ASSERT_EQ(state.vecRenderInfo.size(), 3u);
  ASSERT_FALSE(state.bOutputScaled);

  PA_ImageInfo info{};
  std::vector<unsigned char> rows;
  ASSERT_NO_FATAL_FAILURE(RenderFirst(engine.get(), host, info, rows));

  // The truth: view i is views.yawStep degrees right of view i - 1.
  panoramatest::TurningViews truth;
  truth.yawStep = 18.0;
  truth.centreView = 1.0;
  auto seen = [&](const panorama::ImageRenderingInfo& r, int X, int Y, double& x, double& y) {
    return ViewPixelOf(state, r, X, Y, x, y);
  };
  double worst = 0.0, levels = 0.0;
  int64_t shared = 0, samples = 0;
  for (int Y = 0; Y < info.height; Y += 3)
    for (int X = 0; X < info.width; X += 3) {
      for (size_t k = 0; k < 3; ++k) {
        const panorama::ImageRenderingInfo& a = state.vecRenderInfo[k];
        double ax, ay;
        if (!seen(a, X, Y, ax, ay)) continue;
        const panoramatest::TurningViews::Ray ray = truth.RayOf(a.nImageIndex, ax, ay);
        const engutil::QvImage* view = views.Image(size_t(a.nImageIndex));
        const unsigned char* px = &view->imageData[int64_t(std::lround(ay)) * view->rowStride + 3 * std::lround(ax)];
        const unsigned char* out = &rows[size_t(Y) * size_t(info.stride) + size_t(X) * 3];
        for (int c = 0; c < 3; ++c) levels += std::abs(int(px[c]) - int(out[c]));
        samples += 3;
        if (k + 1 == 3) continue;
        const panorama::ImageRenderingInfo& b = state.vecRenderInfo[k + 1];
        double bx, by, tx, ty;
        if (!seen(b, X, Y, bx, by)) continue;
        truth.PixelOf(b.nImageIndex, ray, tx, ty);
        worst = std::max(worst, std::hypot(bx - tx, by - ty));
        ++shared;
      }
    }
  EXPECT_GT(shared, 1000);
  EXPECT_LT(worst, 2.0);
  // Nearest view pixels against the blended panorama on a textured photo.
  EXPECT_LT(levels / double(samples), 4.0);
}

// The photographic operator on one view pixel, as the render maps it:
// the lightness Lw (gained, with the bright-pixel pull of a view darker
// than the mean) goes to Ld = Lm (1 + Lm / (1.2 G^2 k^2)) / (1 + Lm),
// Lm = k Lw, and the saturation is corrected by the ratio of the two
// lightnesses' chroma spans. Out: the pixel's three channels (hue kept)
// and its lightness, on 0 ... 255.
struct PhotographicOperator {
  double k, whiteInverse, meanGammaGain;

  void Map(const unsigned char* px, const panorama::ImageRenderingInfo& r, double mapped[3], double& lightness) const {
    const double mx = std::max({px[0], px[1], px[2]}), mn = std::min({px[0], px[1], px[2]});
    const double lh = std::floor((mx + mn) / 2.0) / 255.0;
    double lw = lh * std::pow(double(r.fGain), 1.0 / 2.2);
    const double grey = 0.114 * px[0] + 0.587 * px[1] + 0.299 * px[2];
    if (meanGammaGain > r.fGammaGain && grey > 191.0) {
      const double t = std::pow((grey - 191.0) / 64.0, 2.0);
      lw = lw * (1.0 - t) + meanGammaGain * t;
    }
    const double lm = lw * k;
    const double ld = std::min(lm * (1.0 + whiteInverse * lm) / (1.0 + lm), 1.0);
    const double a = 1.0 - std::fabs(2.0 * lh - 1.0), b = 1.0 - std::fabs(2.0 * ld - 1.0);
    const double chroma = (mx - mn) / 255.0, saturation = a > 0.0 ? chroma / a : 0.0;
    double ratio = a / std::max(b, 0.0001);
    if (b > a) ratio *= 1.0 + (b - a) * 0.5;
    const double w = saturation < 0.196 ? std::pow(1.0 - (0.196 - saturation) * 0.51, 2.0) : 1.0;
    const double newChroma = std::min(saturation * ratio * w, 1.0) * b;
    for (int c = 0; c < 3; ++c)
      mapped[c] = 255.0 * ld + (px[c] - (mx + mn) / 2.0) * (chroma > 0.0 ? newChroma / chroma : 0.0);
    lightness = 255.0 * ld;
  }
};

// Three evenly exposed views of one photo: the exposure work leaves them as
// they are (no HDR type, gains of 1), and the panorama rendered with tone
// mapping off keeps the views' levels within 2 % in every channel. With
// tone mapping on, every view goes through the photographic operator,
// whose white point lies at sqrt(1.2) G in compensated units: below it the
// operator darkens every level, more the brighter it is, evenly exposed
// views too (some 5 % in lightness here), and its saturation correction
// keeps each pixel's chroma span, so the smallest channel drops most (the
// blue of this green photo, by a third). The rendered channels and
// lightness follow the operator computed from the views' pixels.
TEST(PanoramaStitchPhoto, EvenlyExposedViewsKeepTheirLevelsButForThePhotographicOperator) {
  const Views views(3);
  ASSERT_TRUE(views.Loaded());
  for (const bool toneMapping : {false, true}) {
    SCOPED_TRACE(toneMapping ? "tone mapping" : "no tone mapping");
    panotest::Engine engine = panotest::Make();
    PanoramaProcess& o = panotest::Of(engine);
    PanoramaSetting setting;
    setting.bNoToneMapping = !toneMapping;
    panotest::StitchHost host;
    ASSERT_NO_FATAL_FAILURE(StitchWith(engine.get(), setting, views, host));
    ASSERT_EQ(o.m_vecRenderState.size(), 1u);
    const PanoramaProcess::PanoramaRenderState& state = *o.m_vecRenderState[0];
    const std::vector<panorama::ImageRenderingInfo>& records = state.vecRenderInfo;
    ASSERT_EQ(records.size(), 3u);
    for (const panorama::ImageRenderingInfo& r : records) {
      EXPECT_EQ(r.nHDRType, 0) << r.nImageIndex;
      EXPECT_NEAR(r.fGain, 1.0f, 0.02f) << r.nImageIndex;
    }

    PA_ImageInfo info{};
    std::vector<unsigned char> rows;
    ASSERT_NO_FATAL_FAILURE(RenderFirst(engine.get(), host, info, rows));

    // The operator's parameters as the render takes them: the key over the
    // mean gained lightness, and the mean gamma gain.
    double meanLight = 0.0, meanGammaGain = 0.0, logSum = 0.0;
    for (const panorama::ImageRenderingInfo& r : records) {
      meanLight += std::pow(double(r.fGain), 1.0 / 2.2) * r.fAverageLightness / 255.0 / double(records.size());
      meanGammaGain += r.fGammaGain / double(records.size());
    }
    for (const panorama::ImageInfo* image : o.m_vImages) logSum += std::log(image->fMeanLightness / 255.0 + 1e-6);
    const double k = std::exp(logSum / double(o.m_vImages.size())) / (1e-7 + meanLight);
    const PhotographicOperator curve{k, 1.0 / (1.2 * meanGammaGain * meanGammaGain * k * k), meanGammaGain};
    auto lightnessOf = [](const unsigned char* px) {
      return (std::max({px[0], px[1], px[2]}) + std::min({px[0], px[1], px[2]})) / 2;
    };

    // Every third canvas pixel against the pixel of the first view that
    // sees it: channel and lightness sums of the view, the panorama and
    // the operator.
    double view[4] = {0, 0, 0, 0}, shown[4] = {0, 0, 0, 0}, mapped[4] = {0, 0, 0, 0};
    for (int Y = 0; Y < info.height; Y += 3)
      for (int X = 0; X < info.width; X += 3)
        for (const panorama::ImageRenderingInfo& r : records) {
          double x, y;
          if (!ViewPixelOf(state, r, X, Y, x, y)) continue;
          const engutil::QvImage* image = views.Image(size_t(r.nImageIndex));
          const unsigned char* px = &image->imageData[int64_t(std::lround(y)) * image->rowStride + 3 * std::lround(x)];
          const unsigned char* out = &rows[size_t(Y) * size_t(info.stride) + size_t(X) * 3];
          double channels[3], lightness;
          curve.Map(px, r, channels, lightness);
          for (int c = 0; c < 3; ++c) {
            view[c] += px[c];
            shown[c] += out[c];
            mapped[c] += channels[c];
          }
          view[3] += lightnessOf(px);
          shown[3] += lightnessOf(out);
          mapped[3] += lightness;
          break;
        }
    ASSERT_GT(view[3], 1e5);
    for (int c = 0; c < 4; ++c) {
      SCOPED_TRACE(c < 3 ? "channel " + std::to_string(c) : std::string("lightness"));
      if (!toneMapping) {
        EXPECT_NEAR(shown[c] / view[c], 1.0, 0.02);
      } else {
        EXPECT_NEAR(shown[c] / view[c], mapped[c] / view[c], 0.03);
      }
    }
    if (toneMapping) {
      EXPECT_LT(shown[3] / view[3], 0.97);
      EXPECT_GT(shown[3] / view[3], 0.90);
    }
  }
}

// Three views stitched with `middle` handed over in place of the second.
void StitchWithMiddle(IPanorama* engine, const Views& views, const engutil::QvImage* middle,
                      panotest::StitchHost& host) {
  views.ServeTo(host);
  host.Serve("middle.png", middle);
  ASSERT_TRUE(host.Attach(engine));
  Stitch(engine, host, {views.Paths()[0], "middle.png", views.Paths()[2]});
}

// The middle view handed over a quarter turn clockwise (its size reported
// turned): the stitch turns it back and keeps all three in one panorama.
TEST(PanoramaStitchPhoto, AMiddleViewHandedOverAQuarterTurnJoinsThePanorama) {
  const Views views(3);
  ASSERT_TRUE(views.Loaded());
  const engutil::QvImage* middle = views.Image(1);
  engutil::QvImagePtr turned(engutil::qvCreateImage(engutil::QvSize{middle->height, middle->width}, 8, 3));
  ASSERT_TRUE(turned);
  // (x, y) of the view lies at (height - 1 - y, x) once turned.
  for (int y = 0; y < middle->height; ++y)
    for (int x = 0; x < middle->width; ++x)
      std::memcpy(turned->imageData + int64_t(x) * turned->rowStride + 3 * (middle->height - 1 - y),
                  middle->imageData + int64_t(y) * middle->rowStride + 3 * x, 3);
  panotest::Engine engine = panotest::Make();
  PanoramaProcess& o = panotest::Of(engine);
  panotest::StitchHost host;
  ASSERT_NO_FATAL_FAILURE(StitchWithMiddle(engine.get(), views, turned.get(), host));
  int32_t count = -1;
  ASSERT_EQ(engine->GetNumberOfPanorama(&count), S_OK);
  ASSERT_EQ(count, 1);
  ASSERT_EQ(o.m_vPickedSequences.size(), 1u);
  EXPECT_EQ(o.m_vPickedSequences[0], std::vector<bool>(3, true));
  ASSERT_EQ(o.m_vImages.size(), 3u);
  EXPECT_EQ(o.m_vImages[1]->nRotateDegree, 270);
  EXPECT_EQ(o.m_vImages[0]->nRotateDegree, 0);
  EXPECT_EQ(o.m_vImages[2]->nRotateDegree, 0);
  EXPECT_EQ(o.m_vecRenderState[0]->vecRenderInfo.size(), 3u);
}

// Three views stitched with the middle one's levels divided by a whole
// number, as a host that serves it darker would.
struct DarkMiddleView : ::testing::Test {
  const Views views{3};
  engutil::QvImagePtr darker;
  panotest::Engine engine = panotest::Make();
  PanoramaProcess& o = panotest::Of(engine);
  panotest::StitchHost host;

  // The stitched group's records.
  std::vector<panorama::ImageRenderingInfo>* Stitch(int divisor) {
    const engutil::QvImage* view = views.Loaded() ? views.Image(1) : nullptr;
    if (!view) return nullptr;
    darker.reset(engutil::qvCreateImage(engutil::QvSize{view->width, view->height}, 8, 3));
    for (int y = 0; y < view->height; ++y)
      for (int x = 0; x < 3 * view->width; ++x)
        darker->imageData[int64_t(y) * darker->rowStride + x] =
            static_cast<unsigned char>(view->imageData[int64_t(y) * view->rowStride + x] / divisor);
    StitchWithMiddle(engine.get(), views, darker.get(), host);
    if (o.m_vecRenderState.size() != 1 || o.m_vecRenderState[0]->vecRenderInfo.size() != 3) return nullptr;
    return &o.m_vecRenderState[0]->vecRenderInfo;
  }
};

// The middle view handed over at half its levels: the gains bring its
// overlaps with both neighbours to within a few 8-bit levels of theirs,
// from some 50 apart as served. The overlap means are linear lightness
// (0 ... 255); their 8-bit levels are L^(1 / 2.2) on the same range. The
// solve's pull towards gain 1 (its rows 10 g = 10 against overlap lights of
// 6 to 34) leaves 5.1 and 6.8 levels on these photos.
TEST_F(DarkMiddleView, AtHalfItsLevelsItIsBroughtBackByTheGains) {
  const std::vector<panorama::ImageRenderingInfo>* stitched = Stitch(2);
  ASSERT_NE(stitched, nullptr);
  const std::vector<panorama::ImageRenderingInfo>& records = *stitched;
  auto level = [](double linear) { return 255.0 * std::pow(std::max(linear, 0.0) / 255.0, 1.0 / 2.2); };
  int darkerOverlaps = 0;
  for (const panorama::ImageRenderingInfo& r : records) {
    for (const panorama::OverlapInfo& overlap : r.vecOverlaps) {
      ASSERT_GE(overlap.nIndex, 0);
      ASSERT_LT(size_t(overlap.nIndex), records.size());
      const panorama::ImageRenderingInfo& other = records[size_t(overlap.nIndex)];
      if (r.nImageIndex != 1 && other.nImageIndex != 1) continue;
      ++darkerOverlaps;
      SCOPED_TRACE(testing::Message() << r.nImageIndex << " over " << other.nImageIndex);
      EXPECT_GT(std::abs(level(overlap.fLightness) - level(overlap.fOtherLightness)), 30.0);
      EXPECT_LT(std::abs(level(overlap.fLightness * r.fGain) - level(overlap.fOtherLightness * other.fGain)), 8.0);
    }
  }
  EXPECT_EQ(darkerOverlaps, 4);  // both neighbours, each overlap seen from both sides

  // What is left is the solve's alone: with gains that meet the darker
  // view's overlap lights exactly, the three views tone-mapped as the
  // render maps them agree within half a level over each overlap (their
  // 8-bit lightness at the canvas directions both see, one per pixel).
  std::vector<panorama::ImageRenderingInfo> exact = records;
  const auto darkest = std::find_if(exact.begin(), exact.end(),
                                    [](const panorama::ImageRenderingInfo& r) { return r.nImageIndex == 1; });
  ASSERT_NE(darkest, exact.end());
  for (const panorama::OverlapInfo& overlap : darkest->vecOverlaps) {
    panorama::ImageRenderingInfo& other = exact[size_t(overlap.nIndex)];
    other.fGain = darkest->fGain * overlap.fLightness / overlap.fOtherLightness;
    other.fGammaGain = std::pow(other.fGain, 1.0f / 2.2f);
  }
  float meanLight = 0.0f, meanGammaGain = 0.0f;
  o.ComputeToneMappingParameter(exact, &meanLight, &meanGammaGain);
  const float key = PanoramaProcess::GroupLogAverageLightness(o.m_vImages);
  std::vector<engutil::QvImagePtr> mapped;
  for (panorama::ImageRenderingInfo& r : exact) {
    mapped.emplace_back(o.GetPreprocesedImage(r, nullptr));
    ASSERT_TRUE(mapped.back());
    o.ToneMapRenderSource(mapped.back().get(), r, key, meanLight, meanGammaGain);
  }
  const float scale = o.m_vecRenderState[0]->fRenderScale;
  for (const panorama::OverlapInfo& overlap : darkest->vecOverlaps) {
    const size_t a = size_t(darkest - exact.begin()), b = size_t(overlap.nIndex);
    SCOPED_TRACE(exact[b].nImageIndex);
    const panorama::SphericalROI& ea = exact[a].sphericalROI;
    const panorama::SphericalROI& eb = exact[b].sphericalROI;
    double sums[2] = {0.0, 0.0};
    int64_t n = 0;
    for (float phi = std::max(ea.fMinPhi, eb.fMinPhi); phi <= std::min(ea.fMaxPhi, eb.fMaxPhi); phi += 1.0f / scale)
      for (float theta = std::max(ea.fMinTheta, eb.fMinTheta); theta <= std::min(ea.fMaxTheta, eb.fMaxTheta);
           theta += 1.0f / scale) {
        int lightness[2];
        bool inside = true;
        for (int k = 0; k < 2 && inside; ++k) {
          const panorama::ImageRenderingInfo& r = exact[k ? b : a];
          engutil::QvPoint2D32f p{};
          o.SphericalPointToImagePoint(p, panorama::SphericalPoint{theta, phi}, r.matProjection);
          inside = p.x >= 0.0f && p.y >= 0.0f && p.x <= r.nWidth - 1.0f && p.y <= r.nHeight - 1.0f;
          if (!inside) break;
          const engutil::QvImage& image = *mapped[k ? b : a].get();
          const unsigned char* px = image.imageData + int64_t(p.y) * image.rowStride + 3 * int64_t(p.x);
          lightness[k] = (std::max({px[0], px[1], px[2]}) + std::min({px[0], px[1], px[2]})) / 2;
        }
        if (!inside) continue;
        sums[0] += lightness[0];
        sums[1] += lightness[1];
        ++n;
      }
    ASSERT_GT(n, 10000);
    EXPECT_LT(std::abs(sums[0] - sums[1]) / double(n), 0.5);
  }
}

// The middle view handed over at a quarter of its levels, some 20 times
// darker in linear light than its neighbours where they overlap: the stitch
// types the records for the HDR pass (the darker 1, the brighter 2), and
// the render through the entry runs the pass on every photo: its fill
// light leaves the panorama brighter than the same render with the types
// cleared.
TEST_F(DarkMiddleView, AtAQuarterOfItsLevelsItIsRenderedThroughTheHDRPass) {
  std::vector<panorama::ImageRenderingInfo>* stitched = Stitch(4);
  ASSERT_NE(stitched, nullptr);
  std::vector<panorama::ImageRenderingInfo>& records = *stitched;
  for (const panorama::ImageRenderingInfo& r : records) EXPECT_EQ(r.nHDRType, r.nImageIndex == 1 ? 1 : 2) << r.nImageIndex;

  PA_ImageInfo info{};
  ASSERT_EQ(engine->GetPanoramaImageInfo(0, &info), S_OK);
  auto render = [&]() {
    std::vector<unsigned char> rows(size_t(info.stride) * size_t(info.height), 0);
    PA_Image target{info.width, info.height, 3, info.stride, PA_FORMAT_BGR24, rows.data()};
    EXPECT_EQ(engine->Render(0, target), S_OK);
    EXPECT_EQ(host.WaitForEnd(), PA_THREAD_END_RENDER);
    o.WaitForJob();
    double sum = 0.0;
    for (const unsigned char b : rows) sum += b;
    return sum / double(rows.size());
  };
  const double withPass = render();
  for (panorama::ImageRenderingInfo& r : records) r.nHDRType = 0;
  const double without = render();
  EXPECT_GT(withPass, without + 3.0) << without;
}

TEST(PanoramaStitchPhoto, SkippedVerificationAcceptsNoPair) {
  const Views views(2);
  ASSERT_TRUE(views.Loaded());
  panotest::Engine engine = panotest::Make();
  PanoramaProcess& o = panotest::Of(engine);
  PanoramaSetting setting;
  setting.bSkipVerification = true;
  panotest::StitchHost host;
  ASSERT_NO_FATAL_FAILURE(StitchWith(engine.get(), setting, views, host));
  EXPECT_TRUE(o.m_vVerifiedMatchings.empty());
  int32_t count = -1;
  ASSERT_EQ(engine->GetNumberOfPanorama(&count), S_OK);
  EXPECT_EQ(count, 0);
}

TEST(PanoramaStitchPhoto, ALargeSourceIsWorkedOnAtSixHundredPixelsShortSide) {
  panotest::Engine engine = panotest::Make();
  PanoramaProcess& o = panotest::Of(engine);
  panotest::StitchHost host;
  host.Serve("large.jpg", 4000, 3000);
  host.Serve("small.jpg", 500, 400);
  ASSERT_TRUE(host.Attach(engine.get()));
  Stitch(engine.get(), host, {"large.jpg", "small.jpg"});
  ASSERT_EQ(o.m_vImages.size(), 2u);
  EXPECT_EQ(o.m_vImages[0]->nWidth, 4000);
  EXPECT_EQ(o.m_vImages[0]->nScaledWidth, 800);
  EXPECT_EQ(o.m_vImages[0]->nScaledHeight, 600);
  EXPECT_EQ(o.m_vImages[1]->nScaledWidth, 500);
  EXPECT_EQ(o.m_vImages[1]->nScaledHeight, 400);
  EXPECT_FLOAT_EQ(o.m_vImages[0]->fMeanLightness, 128.0f);  // the plain grey's
}

}  // namespace
