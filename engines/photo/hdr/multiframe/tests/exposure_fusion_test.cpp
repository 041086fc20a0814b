#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engutil/host/CpuCount.h"
#include "photo/hdr/multiframe/ExposureFusion.h"
#include "photo/image/MHDRImagePlanar.h"

namespace {

using photo::ExposureFusion;
using photo::FusionStepBlend;
using photo::FusionStepWeightSum;
using photo::MHDRImagePlanar;

// Sample of channel c (0 blue, 1 green, 2 red) at x, y.
using Sampler = std::function<uint16_t(int x, int y, int c)>;

struct Frame {
  Frame(int w, int h, const Sampler& sample) : image(photo::CreateMHDRImagePlanar(w, h, photo::MHDRFormat16U, 3)) {
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image->planes[c] + int64_t(y) * image->stride);
        for (int x = 0; x < image->stride / 2; ++x) row[x] = sample(x, y, c);  // the padding too
      }
  }
  ~Frame() { photo::ReleaseMHDRImagePlanar(&image); }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  MHDRImagePlanar* image;
};

Sampler Flat(uint16_t value) {
  return [value](int, int, int) { return value; };
}
Sampler Texture(int seed) {
  return [seed](int x, int y, int c) { return uint16_t((x * 1543 + y * 7919 + c * 3571 + seed * 12289) % 50000 + 6000); };
}

struct Ghosts {
  std::vector<std::vector<uint8_t>> maps;
  int stride = 0;
};

struct FusionRun {
  FusionRun(int w, int h) : width(w), height(h) {}
  int width, height;
  bool preview = false;
  MultiFrameHDRInternalParameter parameter;
  MultiFrameHDRSetting setting;
  std::vector<Sampler> frames;
  const Ghosts* ghosts = nullptr;
  const std::vector<float>* center = nullptr;  // stride = width
};

// Both passes over the frames; true when Initialize answered 0.
bool Accumulate(ExposureFusion& fusion, const FusionRun& run, bool blend = true) {
  fusion.SetInternalParameter(run.parameter);
  fusion.SetMultiFrameHDRSetting(run.setting);
  if (fusion.Initialize(run.width, run.height, int(run.frames.size()), run.preview) != 0) return false;
  if (run.center) fusion.SetWellExposednessCenter(run.center->data(), run.width);
  std::vector<std::unique_ptr<Frame>> frames;
  for (const Sampler& s : run.frames) frames.push_back(std::make_unique<Frame>(run.width, run.height, s));
  for (auto step : {FusionStepWeightSum, FusionStepBlend}) {
    if (step == FusionStepBlend && !blend) break;
    for (size_t i = 0; i < frames.size(); ++i) {
      const uint8_t* ghost = run.ghosts ? run.ghosts->maps[i].data() : nullptr;
      fusion.SetImage(frames[i]->image, int(i), step, ghost, run.ghosts ? run.ghosts->stride : 0);
    }
  }
  return true;
}

std::vector<uint16_t> Fuse(ExposureFusion& fusion, const FusionRun& run) {
  EXPECT_TRUE(Accumulate(fusion, run));
  std::vector<uint16_t> image(size_t(run.width) * run.height * 4);
  EXPECT_TRUE(fusion.GetImage(image.data(), run.width * 8));
  fusion.Uninitialize();
  return image;
}

uint16_t Channel(const std::vector<uint16_t>& image, int width, int x, int y, int c) {
  return image[size_t((y * width + x) * 4 + c)];
}

MultiFrameHDRInternalParameter Cues(bool contrast, bool saturation, bool exposedness) {
  MultiFrameHDRInternalParameter p;
  p.enableContrastCue = contrast;
  p.enableSaturationCue = saturation;
  p.enableWellExposednessCue = exposedness;
  return p;
}

float SumAt(const ExposureFusion& fusion, int x, int y) { return fusion.GetWeightSum()[y * fusion.GetStride() + x]; }

TEST(ExposureFusionTest, WellExposednessIsAGaussianAboutTheCentre) {
  const float k = ExposureFusion::ExposednessFactor(0.2f);
  struct Case {
    uint8_t center;
    uint16_t value;
    float weight;
  } cases[] = {
      {0, 0, 1.0f},
      {0, 13107, std::exp(-1.5f)},  // 0.2 x 65535 from black in every channel
      {128, 32768, 1.0f},
      {128, 32768 + 13107, std::exp(-1.5f)},
      {255, 65280, 1.0f},
  };
  for (const Case& c : cases) {
    uint16_t r[4] = {c.value, c.value, c.value, c.value};
    uint8_t centre[4] = {c.center, c.center, c.center, c.center};
    ExposureFusion::CueRow row;
    row.red = row.green = row.blue = r;
    row.center = centre;
    float plain[4];
    ExposureFusion::CueWeightsPlain(row, 4, {false, false, true}, k, plain);
    EXPECT_NEAR(plain[0], c.weight, 1e-5) << int(c.center) << " " << c.value;
  }
  // The vector exponential against the plain one.
  float worst = 0;
  for (float x = -87.0f; x <= 10.0f; x += 0.0137f) {
    float in[4] = {x, x * 0.5f, x * 0.25f, -x * 0.01f}, out[4];
    ExposureFusion::ExpVector(in, out);
    for (int i = 0; i < 4; ++i) worst = std::max(worst, std::fabs(out[i] - ExposureFusion::ExpPlain(in[i])) /
                                                            ExposureFusion::ExpPlain(in[i]));
  }
  EXPECT_LT(worst, 4e-7f);
}

// A luma-100 pixel (R = G = B = 1633) on black, contrast cue alone.
TEST(ExposureFusionTest, ContrastIsTheAbsoluteLaplacianOfTheLuma) {
  int16_t luma = 0;
  const uint16_t v = 1633;
  ExposureFusion::GetLuminanceRow(&v, &v, &v, 1, &luma);
  ASSERT_EQ(luma, 100);
  struct Case {
    int px, py;
    std::vector<std::vector<int>> expected;  // x, y, contrast
  } cases[] = {
      {5, 4, {{5, 4, 400}, {4, 4, 100}, {6, 4, 100}, {5, 3, 100}, {5, 5, 100}, {4, 3, 0}, {7, 4, 0}}},
      {0, 0, {{0, 0, 200}, {1, 0, 100}, {0, 1, 100}, {1, 1, 0}}},  // the border repeats the pixel
      {0, 4, {{0, 4, 300}, {1, 4, 100}}},
      {11, 8, {{11, 8, 200}, {10, 8, 100}}},  // the last column and row
  };
  for (const Case& c : cases) {
    ExposureFusion fusion;
    FusionRun run(12, 9);
    run.parameter = Cues(true, false, false);
    run.frames = {[&](int x, int y, int) { return uint16_t(x == c.px && y == c.py ? v : 0); }};
    ASSERT_TRUE(Accumulate(fusion, run, false));
    for (const auto& e : c.expected) EXPECT_FLOAT_EQ(SumAt(fusion, e[0], e[1]), float(e[2])) << e[0] << "," << e[1];
  }
}

TEST(ExposureFusionTest, SaturationIsTheSpreadAboutTheMean) {
  ExposureFusion fusion;
  FusionRun run(8, 8);
  run.parameter = Cues(false, true, false);
  run.frames = {[](int x, int, int c) { return uint16_t(x < 4 ? 1000 : (c == 2 ? 3000 : 0)); }};
  ASSERT_TRUE(Accumulate(fusion, run, false));
  EXPECT_FLOAT_EQ(SumAt(fusion, 1, 1), 0.0f);
  // Mean 1000: sqrt(2000^2 + 1000^2 + 1000^2).
  EXPECT_NEAR(SumAt(fusion, 5, 1), std::sqrt(6.0e6f), 0.5f);
}

// Pixels every frame gives weight 0 (flat frames, contrast on) and runs
// with every cue off share equally; the flat result is then the mean.
TEST(ExposureFusionTest, ZeroOrEqualWeightsGiveEveryFrameAnEqualShare) {
  struct Case {
    bool contrast, saturation, exposedness;
  } cases[] = {{true, true, true}, {true, false, false}, {false, false, false}};
  for (const Case& c : cases) {
    ExposureFusion fusion;
    FusionRun run(40, 24);
    run.parameter = Cues(c.contrast, c.saturation, c.exposedness);
    run.frames = {Flat(1000), Flat(3000), Flat(8000)};
    const auto image = Fuse(fusion, run);
    for (int y : {0, 11, 23})
      for (int x : {0, 17, 39})
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(Channel(image, 40, x, y, ch), 4000) << x << "," << y;
    EXPECT_EQ(Channel(image, 40, 3, 3, 3), 65535);
  }
  // All cues off on textured frames: the mean of the frames.
  ExposureFusion fusion;
  FusionRun run(40, 24);
  run.parameter = Cues(false, false, false);
  run.frames = {Texture(1), Texture(2)};
  const auto image = Fuse(fusion, run);
  int worst = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x)
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(int(Channel(image, 40, x, y, c)) -
                                         (int(Texture(1)(x, y, c)) + int(Texture(2)(x, y, c))) / 2));
  EXPECT_LE(worst, 1);
}

TEST(ExposureFusionTest, GhostMapsHandMarkedPixelsToTheReferenceFrame) {
  const int w = 32, h = 16;
  // Four 255s everywhere in every map: the reference frame (master index 1)
  // takes all, whatever the cues, on both paths.
  for (bool allCues : {true, false}) {
    Ghosts ghosts;
    ghosts.stride = w;
    ghosts.maps.assign(3, std::vector<uint8_t>(size_t(w) * h, 255));
    ExposureFusion fusion;
    FusionRun run(w, h);
    run.parameter = Cues(true, true, allCues);
    run.setting.enableGhostMode = true;
    run.setting.masterIndex = 1;
    run.frames = {Texture(1), Texture(2), Texture(3)};
    run.ghosts = &ghosts;
    const auto image = Fuse(fusion, run);
    int worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(int(Channel(image, w, x, y, c)) - int(Texture(2)(x, y, c))));
    // A frame's up-scaled levels are 16-bit: up to half a step per level.
    EXPECT_LE(worst, 3) << allCues;
  }
}

TEST(ExposureFusionTest, GhostLanesAndTheReferenceFloor) {
  const int w = 26, h = 8;  // width not a multiple of 4, row stride 32
  struct Case {
    bool allCues;
    bool ghostMode;
    float unmarked;  // weight sum of a flat pixel without ghost marks
  } cases[] = {
      {true, true, ExposureFusion::kReferenceFloor},  // the reference keeps at least 1e-7
      {false, true, 0.0f},                            // no floor on the single-thread path
      {true, false, 0.0f},                            // no de-ghosting: the maps are not read
  };
  for (const Case& c : cases) {
    Ghosts ghosts;
    ghosts.stride = 40;
    ghosts.maps.assign(2, std::vector<uint8_t>(size_t(ghosts.stride) * h, 0));
    ghosts.maps[0][size_t(2 * ghosts.stride + 5)] = 3;   // in the reference's map
    ghosts.maps[1][size_t(2 * ghosts.stride + 9)] = 77;  // in the other's
    ExposureFusion fusion;
    FusionRun run(w, h);
    run.parameter = Cues(true, true, c.allCues);
    run.setting.enableGhostMode = c.ghostMode;
    run.setting.masterIndex = 0;
    run.frames = {Flat(5000), Flat(9000)};
    run.ghosts = &ghosts;
    ASSERT_TRUE(Accumulate(fusion, run, false));
    EXPECT_EQ(fusion.IsDeghostActive(), c.ghostMode);
    EXPECT_FLOAT_EQ(SumAt(fusion, 1, 1), c.unmarked);
    EXPECT_FLOAT_EQ(SumAt(fusion, 5, 2), c.ghostMode ? 3 * ExposureFusion::kGhostStep + 0.0f : c.unmarked);
    EXPECT_FLOAT_EQ(SumAt(fusion, 9, 2), c.ghostMode ? c.unmarked : 0.0f);
    // Columns 26 and 27 are computed on the multi-core path only, 28 never.
    EXPECT_FLOAT_EQ(SumAt(fusion, 26, 1), c.allCues ? c.unmarked : 0.0f);
    EXPECT_FLOAT_EQ(SumAt(fusion, 27, 1), c.allCues ? c.unmarked : 0.0f);
    EXPECT_FLOAT_EQ(SumAt(fusion, 28, 1), 0.0f);
    // Blending then gives the flat frames' weighted means: the reference
    // alone where it has weight, an equal share where none has.
    std::vector<uint16_t> image(size_t(w) * h * 4 + 4, 7);
    ASSERT_TRUE(Accumulate(fusion, run));
    ASSERT_TRUE(fusion.GetImage(image.data(), w * 8));
    EXPECT_EQ(image[size_t(w) * h * 4], 7);  // nothing beyond the picture
    const int flatValue = c.unmarked > 0 ? 5000 : 7000;
    EXPECT_NEAR(Channel(image, w, 20, 6, 1), flatValue, 1);
  }
}

TEST(ExposureFusionTest, TheCentreMapSetsWhereFramesAreWellExposed) {
  const int w = 16, h = 8;
  struct Case {
    bool setCenter;
    float center;
    int expected;  // the frame that wins: 0 dark, 1 bright
  } cases[] = {{false, 0.0f, 0}, {true, 0.0f, 0}, {true, 1.0f, 1}};
  for (const Case& c : cases) {
    ExposureFusion fusion;
    FusionRun run(w, h);
    run.parameter = Cues(false, false, true);
    run.parameter.wellExposednessSigma = 0.05f;
    std::vector<float> center(size_t(w) * h, c.center);
    if (c.setCenter) run.center = &center;
    run.frames = {Flat(2000), Flat(63000)};
    ASSERT_TRUE(Accumulate(fusion, run, false));
    const uint8_t byte = fusion.GetWellExposednessCenter()[3];
    EXPECT_EQ(byte, c.setCenter ? uint8_t(std::lrint(c.center * 255)) : 0);
    ASSERT_TRUE(Accumulate(fusion, run));
    std::vector<uint16_t> image(size_t(w) * h * 4);
    ASSERT_TRUE(fusion.GetImage(image.data(), w * 8));
    EXPECT_NEAR(Channel(image, w, 4, 4, 0), c.expected ? 63000 : 2000, 30);
  }
}

TEST(ExposureFusionTest, LevelRulesAndRefusals) {
  struct Case {
    int previewWidth, previewHeight;  // 0: no preview run first
    int width, height, pyramidLevel;
    bool match;
    int initResult, productionLevels, resultLevels;
  } cases[] = {
      {0, 0, 40, 24, 1, true, 0, 0, 2},      // one level asked: two
      {0, 0, 40, 24, 1, false, 0, 0, 2},
      {0, 0, 40, 24, 0, false, 0, 0, 4},     // automatic: floor(log2 24)
      {0, 0, 40, 3, 0, false, -1, 0, 0},     // smaller side below 4: refused
      {0, 0, 3, 40, 0, true, -1, 0, 0},
      {100, 80, 300, 240, 0, true, 0, 2, 2},  // ratio 3: ceil(log2 3)
      {100, 80, 200, 160, 0, true, 0, 2, 2},  // ratio 2
      {100, 80, 100, 80, 0, true, 0, 1, 1},   // equal: the preview resized
      {100, 80, 60, 40, 0, true, 0, 1, 1},    // smaller
      {100, 80, 30, 20, 0, true, 0, 1, 1},    // ratio below one half still one level
      {16, 16, 4096, 20, 0, true, 0, 4, 4},   // g = 8, frame pyramids of 4 levels
  };
  for (const Case& c : cases) {
    ExposureFusion fusion;
    MultiFrameHDRInternalParameter p;
    p.pyramidLevel = c.pyramidLevel;
    p.matchPreviewLevels = c.match;
    fusion.SetInternalParameter(p);
    if (c.previewWidth > 0) {
      ASSERT_EQ(fusion.Initialize(c.previewWidth, c.previewHeight, 2, true), 0);
    }
    EXPECT_EQ(fusion.Initialize(c.width, c.height, 2, c.previewWidth == 0 && c.match), c.initResult)
        << c.width << "x" << c.height;
    EXPECT_EQ(fusion.IsInitialized(), c.initResult == 0);
    EXPECT_EQ(fusion.GetProductionLevels(), c.productionLevels) << c.width << "x" << c.height;
    EXPECT_EQ(fusion.GetResultLevels(), c.resultLevels) << c.width << "x" << c.height;
  }
}

TEST(ExposureFusionTest, ProductionReusesThePreviewsTone) {
  // A preview of 64 x 48, then production runs at other sizes: g = 1 skips
  // the frames and gives the preview resized; g = 2 blends the frames under
  // the preview's coarse level.
  struct Case {
    int width, height;
    int productionLevels;
  } cases[] = {{64, 48, 1}, {40, 30, 1}, {128, 96, 2}, {160, 120, 2}};
  for (const Case& c : cases) {
    ExposureFusion fusion;
    FusionRun preview(64, 48);
    preview.preview = true;
    preview.frames = {Flat(1000), Flat(5000)};
    preview.parameter = Cues(false, false, false);
    const auto previewImage = Fuse(fusion, preview);
    ASSERT_EQ(Channel(previewImage, 64, 10, 10, 0), 3000);
    EXPECT_TRUE(fusion.HasPreviewPlanes());
    FusionRun production(c.width, c.height);
    production.parameter = Cues(false, false, false);
    production.frames = {Flat(20000), Flat(20000)};  // a different tone than the preview's
    ASSERT_TRUE(Accumulate(fusion, production));
    EXPECT_EQ(fusion.GetProductionLevels(), c.productionLevels);
    if (c.productionLevels == 1) {
      const float* sum = fusion.GetWeightSum();
      EXPECT_FLOAT_EQ(sum[0], 0.0f);  // the frames were skipped
    }
    std::vector<uint16_t> image(size_t(c.width) * c.height * 4);
    ASSERT_TRUE(fusion.GetImage(image.data(), c.width * 8));
    EXPECT_FALSE(fusion.HasPreviewPlanes());
    for (int y : {0, c.height / 2, c.height - 1})
      for (int x : {0, c.width / 2, c.width - 1})
        EXPECT_NEAR(Channel(image, c.width, x, y, 1), 3000, 2) << c.width << " " << x << "," << y;
    // Taken once: the pyramid is gone.
    EXPECT_FALSE(fusion.GetImage(image.data(), c.width * 8));
  }
}

TEST(ExposureFusionTest, IgnoredCallsChangeNothing) {
  ExposureFusion fusion;
  FusionRun run(20, 12);
  run.frames = {Texture(4)};
  ASSERT_TRUE(Accumulate(fusion, run, false));
  std::vector<float> before(fusion.GetWeightSum(), fusion.GetWeightSum() + fusion.GetStride() * 12);
  Frame frame(20, 12, Texture(5));
  Frame small(19, 12, Texture(5));
  fusion.SetImage(frame.image, 0, photo::MultiFrameHDRExposureFusionStep(2), nullptr, 0);
  fusion.SetImage(small.image, 0, FusionStepWeightSum, nullptr, 0);
  fusion.SetImage(nullptr, 0, FusionStepWeightSum, nullptr, 0);
  EXPECT_EQ(std::vector<float>(fusion.GetWeightSum(), fusion.GetWeightSum() + fusion.GetStride() * 12), before);
  fusion.Uninitialize();
  EXPECT_FALSE(fusion.IsInitialized());
  std::vector<uint16_t> image(20 * 12 * 4);
  EXPECT_FALSE(fusion.GetImage(image.data(), 20 * 8));
}

// A production frame that is a view into a wider frame keeps that frame's
// stride: only its own columns count.
TEST(ExposureFusionTest, AFrameViewWithAWiderStrideGivesTheSamePicture) {
  const int w = 24, h = 20;
  std::vector<std::unique_ptr<Frame>> wide, own;
  for (int s = 1; s <= 2; ++s) {
    wide.push_back(std::make_unique<Frame>(w + 200, h, Texture(s)));
    own.push_back(std::make_unique<Frame>(w, h, Texture(s)));
  }
  std::vector<uint16_t> images[2];
  for (int k = 0; k < 2; ++k) {
    ExposureFusion fusion;
    ASSERT_EQ(fusion.Initialize(w, h, 2, false), 0);
    for (auto step : {FusionStepWeightSum, FusionStepBlend})
      for (int i = 0; i < 2; ++i) {
        MHDRImagePlanar view = *(k == 0 ? wide : own)[size_t(i)]->image;
        view.width = w;
        fusion.SetImage(&view, i, step, nullptr, 0);
      }
    images[k].assign(size_t(w) * h * 4, 0);
    ASSERT_TRUE(fusion.GetImage(images[k].data(), w * 8));
  }
  EXPECT_EQ(images[0], images[1]);
}

TEST(ExposureFusionTest, WholeChunkedAndWorkerSplitsGiveTheSameBytes) {
  const int w = 61, h = 300;
  Ghosts ghosts;
  ghosts.stride = 64;
  ghosts.maps.assign(3, std::vector<uint8_t>(size_t(ghosts.stride) * h, 0));
  for (int y = 100; y < 140; ++y)
    for (int x = 20; x < 44; ++x) ghosts.maps[size_t(y % 3)][size_t(y * ghosts.stride + x)] = uint8_t(x * 5);
  std::vector<std::vector<uint16_t>> results;
  for (int threads : {1, 3, 8}) {
    setenv("ThreadNumber", std::to_string(threads).c_str(), 1);
    engutil::g_cpu_count.detect();
    auto fusion = std::make_unique<ExposureFusion>();
    unsetenv("ThreadNumber");
    engutil::g_cpu_count.detect();
    ASSERT_EQ(fusion->GetThreadNumber(), threads);
    FusionRun run(w, h);
    run.setting.enableGhostMode = true;
    run.setting.masterIndex = 2;
    run.frames = {Texture(7), Texture(8), Texture(9)};
    run.ghosts = &ghosts;
    std::vector<float> center(size_t(w) * h);
    for (size_t i = 0; i < center.size(); ++i) center[i] = float(i % 97) / 96.0f;
    run.center = &center;
    results.push_back(Fuse(*fusion, run));
    ASSERT_TRUE(Accumulate(*fusion, run));
    std::vector<uint16_t> chunk(size_t(w) * h * 4);
    std::vector<uint16_t*> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) rows[size_t(y)] = &chunk[size_t(y) * w * 4];
    ASSERT_TRUE(fusion->GetImageChunk(rows.data()));
    EXPECT_EQ(chunk, results.back()) << threads;
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
}

// FNV-1a over the fused samples.
uint64_t Digest(const std::vector<uint16_t>& image) {
  uint64_t h = 1469598103934665603ull;
  for (uint16_t v : image) {
    h = (h ^ (v & 0xFFu)) * 1099511628211ull;
    h = (h ^ (v >> 8)) * 1099511628211ull;
  }
  return h;
}

// The fused bytes of three brackets of a real photo (times 4, 1 and 1/4 of
// its light, gamma 2.2), kept as digests: faster forms of the fusion's
// steps must give the very same picture. A meant change replaces them
// after its output was checked by the other tests.
TEST(ExposureFusionTest, PhotoBracketsKeepTheirBytes) {
#if defined(__SANITIZE_THREAD__)
  // A byte guard, not a thread test: OpenCV's file decoders load GDAL,
  // whose own lock order the thread checker reports at the first read.
  GTEST_SKIP() << "the photo is read through OpenCV's decoders";
#endif
  const cv::Mat file = cv::imread("/usr/share/backgrounds/mate/nature/Garden.jpg", cv::IMREAD_COLOR);
  if (file.empty()) GTEST_SKIP() << "the photo is not installed";
  cv::Mat photo;
  cv::resize(file, photo, cv::Size(1283, 802), 0, 0, cv::INTER_AREA);
  std::vector<Sampler> brackets;
  for (double time : {4.0, 1.0, 0.25}) {
    auto shot = std::make_shared<cv::Mat>(photo.size(), CV_16UC3);
    for (int y = 0; y < photo.rows; ++y)
      for (int x = 0; x < photo.cols * 3; ++x) {
        const double linear = std::pow(photo.ptr<uint8_t>(y)[x] / 255.0, 2.2) * time;
        shot->ptr<uint16_t>(y)[x] = uint16_t(std::lround(65535.0 * std::pow(std::min(linear, 1.0), 1.0 / 2.2)));
      }
    brackets.push_back([shot](int x, int y, int c) {
      return shot->ptr<uint16_t>(y)[3 * std::min(x, shot->cols - 1) + c];
    });
  }
  struct Case {
    const char* name;
    int threads;
    MultiFrameHDRInternalParameter cues;
    uint64_t digest;
  };
  const Case cases[] = {{"every cue, 1 thread", 1, Cues(true, true, true), 0xfa517a2301f4d069ull},
                        {"every cue, 4 threads", 4, Cues(true, true, true), 0xfa517a2301f4d069ull},
                        {"contrast and saturation", 1, Cues(true, true, false), 0xbdd1fb9524ed0a7eull}};
  for (const Case& c : cases) {
    setenv("ThreadNumber", std::to_string(c.threads).c_str(), 1);
    engutil::g_cpu_count.detect();
    ExposureFusion fusion;
    unsetenv("ThreadNumber");
    engutil::g_cpu_count.detect();
    FusionRun run(photo.cols, photo.rows);
    run.parameter = c.cues;
    run.parameter.matchPreviewLevels = false;
    run.frames = brackets;
    const uint64_t d = Digest(Fuse(fusion, run));
    EXPECT_EQ(d, c.digest) << c.name << ": 0x" << std::hex << d;
  }
}

}  // namespace
