// The version-4 fill manager: the mask checks and their log lines, the
// algorithm from the seed, the suggested size, the reduction factor and the
// reduced size of a region, labelling past 254 regions, the result written
// only at masked pixels in both output formats and every colour model, the
// refusals (an output smaller than the picture, unsupported settings), a
// cancel issued before the call, progress, timings and the plane helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "FacadeLogLines.h"
#include "photo/fill/FillManager.h"
#include "v4_fill_manager_fixture.h"

namespace {

using photo::FillManager;
using v4fill::Mask;
using v4fill::PaintRefinement;
using v4fill::Picture;

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// A manager painting with `search`, on `picture` and `mask`.
struct Fill {
  Fill(Picture& picture, Mask& mask, PaintRefinement& search) {
    manager.SetRefinement(&search);
    EXPECT_TRUE(manager.SetFillImage(picture.Record()));
    EXPECT_TRUE(manager.SetFillMask(mask.Record()));
  }
  // A fill into `out` (a picture of the source's shape).
  bool Run(Picture& out, int32_t seed = 0) {
    FillImage output = out.Record();
    int32_t suggested = 0;
    return manager.GetFillImage(output, seed, suggested);
  }
  FillManager manager;
};

TEST(V4FillManagerMask, ChecksAndTheirLines) {
  struct Case {
    const char* name;
    int width, height;  // of the mask
    int stride;
    bool marked;        // pixel (2, 2) marked
    bool grid;          // every fifth pixel marked: the 2-pixel dilation covers all
    bool accepted;
    const char* line;
  };
  const Case cases[] = {
      {"one pixel", 8, 8, 8, true, false, true, nullptr},
      {"all zero", 8, 8, 8, false, false, false, "FillManager::SetFillMask invalid mask area!"},
      {"dilation covers", 10, 10, 10, false, true, false, "FillManager::SetFillMask invalid mask area!"},
      {"width 32768", 32768, 8, 32768, true, false, false, "FillManager::SetFillMask invalid!"},
      {"stride 0", 8, 8, 0, true, false, false, "FillManager::SetFillMask invalid!"},
      {"other size", 8, 9, 8, true, false, false, "FillManager::SetFillMask invalid with source!"},
  };
  for (const Case& c : cases) {
    LogLines log;
    Picture picture(c.width == 10 ? 10 : 8, c.width == 10 ? 10 : 8, 0, 1, 2, 3);
    std::vector<uint8_t> bytes(size_t(std::max(c.stride, c.width)) * c.height, 0);
    if (c.marked) bytes[2 * size_t(std::max(c.stride, 1)) + 2] = 255;
    if (c.grid)
      for (int y = 2; y < c.height; y += 5)
        for (int x = 2; x < c.width; x += 5) bytes[size_t(y) * c.stride + x] = 1;
    FillManager manager;
    ASSERT_TRUE(manager.SetFillImage(picture.Record()));
    EXPECT_EQ(c.accepted, manager.SetFillMask(FillMask{c.width, c.height, c.stride, bytes.data()})) << c.name;
    const std::vector<std::string> lines = log.Texts();
    char first[160];
    std::snprintf(first, sizeof first, "FillManager::SetFillMask(mask width:%d, height:%d, stride:%d, buffer:0x%08X)",
                  c.width, c.height, c.stride, unsigned(uintptr_t(bytes.data())));
    EXPECT_TRUE(Contains(lines, first)) << c.name;
    if (c.line) {
      EXPECT_TRUE(Contains(lines, c.line)) << c.name;
    }
    // A refused mask leaves none: the fill refuses to run.
    std::vector<uint8_t> out(picture.bytes);
    FillImage output = picture.Record();
    output.pBuffer = out.data();
    int32_t suggested = -5;
    if (!c.accepted) {
      EXPECT_FALSE(manager.GetFillImage(output, 0, suggested)) << c.name;
      EXPECT_EQ(-5, suggested) << c.name;
    }
  }
}

TEST(V4FillManagerMask, NewPictureForgetsTheMask) {
  Picture picture(16, 16, 0, 9, 9, 9);
  Mask mask(16, 16);
  mask.Box(5, 5, 8, 8);
  PaintRefinement search;
  Fill fill(picture, mask, search);
  ASSERT_TRUE(fill.manager.SetFillImage(picture.Record()));
  EXPECT_FALSE(fill.Run(picture));
  EXPECT_TRUE(search.scales.empty());
}

TEST(V4FillManagerRun, AlgorithmFromTheSeed) {
  // In order on one manager: each run starts from what the last left.
  struct Case {
    int seed;
    int algorithm;
  };
  const Case cases[] = {{5, 2}, {-1, 2}, {3, 0}, {4, 1}, {-4, 1}, {-3, 0}, {-2, 0}, {8, 2}};
  Picture picture(24, 24, 0, 10, 20, 30);
  Mask mask(24, 24);
  mask.Box(10, 10, 13, 13);
  PaintRefinement search;
  Fill fill(picture, mask, search);
  for (const Case& c : cases) {
    ASSERT_TRUE(fill.Run(picture, c.seed)) << c.seed;
    EXPECT_EQ(c.algorithm, fill.manager.Parameter().eFillAlgorithm) << c.seed;
    EXPECT_EQ(c.algorithm, search.algorithms.back()) << c.seed;
    EXPECT_EQ(c.seed, search.seedValues.back()) << c.seed;
  }
}

TEST(V4FillManagerRun, SuggestedSizeAndReducedSizeOfAFullSizeRegion) {
  // 1000 x 1000 with a 31 x 31 hole (16 deep): no reduction.
  Picture picture(1000, 1000, 0, 40, 50, 60);
  Mask mask(1000, 1000);
  mask.Box(400, 400, 431, 431);
  PaintRefinement search;
  Fill fill(picture, mask, search);
  int32_t suggested = 0;
  FillImage output = picture.Record();
  ASSERT_TRUE(fill.manager.GetFillImage(output, 0, suggested));
  EXPECT_EQ(900000, suggested);
  ASSERT_EQ(1u, search.scales.size());
  EXPECT_EQ(1.0, search.scales[0]);
  EXPECT_EQ(1000, search.lowWidths[0]);
  EXPECT_EQ(1000, search.lowHeights[0]);
}

TEST(V4FillManagerScale, RegionDepth) {
  // City-block distance to the nearest outside pixel; the picture's
  // outermost rows and columns count as outside.
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
    int depth;
  };
  const Case cases[] = {
      {"31 x 31 inside", 50, 50, 81, 81, 16},
      {"one pixel", 60, 60, 61, 61, 1},
      {"3 x 9 inside", 20, 20, 23, 29, 2},
      {"corner 10 x 10", 0, 0, 10, 10, 5},
      {"top row only: no inner pixel", 10, 0, 20, 1, 1},
  };
  for (const Case& c : cases) {
    Picture picture(128, 120, 0, 1, 1, 1);
    Mask mask(128, 120);
    mask.Box(c.x0, c.y0, c.x1, c.y1);
    PaintRefinement search;
    Fill fill(picture, mask, search);
    // The depth is measured on the padded region mask.
    const int32_t padded = ((128 + 15) & ~15) + 32, rows = ((120 + 15) & ~15) + 32;
    std::vector<uint8_t> region(size_t(padded) * rows, 0);
    for (int y = c.y0; y < c.y1; ++y)
      for (int x = c.x0; x < c.x1; ++x) region[size_t(y + 16) * padded + x + 16] = 255;
    ASSERT_TRUE(fill.Run(picture));  // sets the padded width
    EXPECT_EQ(c.depth, fill.manager.RegionDepth(region.data(), 128, 120)) << c.name;
  }
}

TEST(V4FillManagerScale, ReductionFactor) {
  struct Case {
    const char* name;
    int depth;
    int64_t known;
    int algorithm;
    bool powerOfTwo;
    float scale;
  };
  const Case cases[] = {
      {"depth 16: full size", 16, 100000000, 0, false, 1.0f},
      {"depth 64: half", 64, 100000000, 0, false, 0.5f},
      {"depth 64, little known: s2", 64, 30000, 0, false, std::sqrt(15360.0f / 30000.0f)},
      {"depth 1000", 1000, 100000000, 0, false, 0.032f},
      {"depth 1000, algorithm 2: 1/12", 1000, 100000000, 2, false, 0.083333336f},
      {"depth 1000, algorithm 1: no floor", 1000, 100000000, 1, false, 0.032f},
      {"depth 1000, power of two", 1000, 100000000, 0, true, 0.03125f},
      {"depth 48, power of two", 48, 100000000, 0, true, 0.5f},
      {"depth 16, power of two", 16, 100000000, 0, true, 1.0f},
      // Depths below 1 count as 1.
      {"depth 0", 0, 100000000, 0, false, 1.0f},
      {"depth -3", -3, 100000000, 0, false, 1.0f},
  };
  for (const Case& c : cases) {
    photo::FillInternalParameter parameter;
    parameter.eFillAlgorithm = c.algorithm;
    parameter.bPowerOfTwoScale = c.powerOfTwo;
    EXPECT_FLOAT_EQ(c.scale, FillManager::ReductionFactor(parameter, c.depth, c.known)) << c.name;
  }
}

TEST(V4FillManagerScale, ReducedSizeOfADeepRegion) {
  // A 129 x 129 hole is 65 deep: s1 = 32 / 65, above s2 = sqrt(15360 /
  // (640000 - 16641)); the search gets that scale and the sizes from it.
  Picture picture(800, 800, 0, 40, 50, 60);
  Mask mask(800, 800);
  mask.Box(300, 300, 429, 429);
  PaintRefinement search;
  Fill fill(picture, mask, search);
  ASSERT_TRUE(fill.Run(picture));
  ASSERT_EQ(1u, search.scales.size());
  const float s = 32.0f / 65.0f;
  EXPECT_FLOAT_EQ(s, float(search.scales[0]));
  EXPECT_EQ(int(std::nearbyint(800 * s)), search.lowWidths[0]);
  EXPECT_EQ(int(std::nearbyint(800 * s)), fill.manager.ReducedHeight());
}

TEST(V4FillManagerScale, RegionOnTheEdgeOnlyIsOnePixelDeep) {
  // In a picture one pixel wide every pixel lies on the outermost columns:
  // the region has no inner pixel, measures 1 deep and is filled at the full
  // size although the known-area factor alone (0.68, halved by the
  // power-of-two option) would halve it.
  Picture picture(1, 32767, 0, 4, 5, 6);
  Mask mask(1, 32767);
  mask.Box(0, 100, 1, 101);
  PaintRefinement search;
  photo::FillInternalParameter parameter;
  parameter.bPowerOfTwoScale = true;
  Fill fill(picture, mask, search);
  fill.manager.SetFillInternalParameter(parameter);
  ASSERT_TRUE(fill.Run(picture));
  ASSERT_EQ(1u, search.scales.size());
  EXPECT_EQ(1.0, search.scales[0]);
  EXPECT_EQ(1, search.lowWidths[0]);
  EXPECT_EQ(32767, search.lowHeights[0]);
  EXPECT_EQ(200, picture.At(0, 100)[0]);
}

TEST(V4FillManagerWrite, OnlyMaskedPixelsOfBothFormatsAndBothModes) {
  // The search paints B, G, R = 200, 100, 50: on the full planes (mode 1) or
  // on the whole reduced planes, which the manager copies (the region keeps
  // the full size) or resizes back (the deep region is reduced).
  struct Case {
    const char* name;
    int format;
    int mode;
    int hole;  // side of the square hole in a 300 x 300 picture
  };
  const Case cases[] = {
      {"format 0, mode 1", 0, 1, 10}, {"format 1, mode 1", 1, 1, 10},  {"format 0, mode 0 copy", 0, 0, 10},
      {"format 1, mode 0 copy", 1, 0, 10}, {"format 0, mode 0 resized", 0, 0, 150},
  };
  for (const Case& c : cases) {
    Picture picture(300, 300, c.format, 11, 22, 33, 44);
    Mask mask(300, 300);
    mask.Box(100, 100, 100 + c.hole, 100 + c.hole);
    mask.Box(20, 200, 23, 203, 1);  // any non-zero byte marks
    PaintRefinement search;
    photo::FillInternalParameter parameter;
    parameter.nInpaintMode = c.mode;
    Fill fill(picture, mask, search);
    fill.manager.SetFillInternalParameter(parameter);
    Picture out = picture;
    ASSERT_TRUE(fill.Run(out, 1)) << c.name;
    ASSERT_EQ(2u, search.scales.size()) << c.name;
    EXPECT_EQ(c.mode == 1, search.wayBackUp[0]) << c.name;
    if (c.hole == 150) {
      EXPECT_LT(search.lowWidths[0], 300) << c.name;
    }
    const int bytes = c.format == 0 ? 4 : 8;
    int changed = 0, wrong = 0;
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 300; ++x) {
        const uint8_t* was = picture.At(x, y);
        const uint8_t* now = out.At(x, y);
        for (int k = 0; k < bytes; ++k) {
          const bool colour = c.format == 0 ? k < 3 : (k == 1 || k == 3 || k == 5);
          const int channel = c.format == 0 ? k : k / 2;
          const uint8_t painted = uint8_t(channel == 0 ? 200 : channel == 1 ? 100 : 50);
          const uint8_t expected = mask.At(x, y) && colour ? painted : was[k];
          changed += now[k] != was[k];
          wrong += now[k] != expected;
        }
      }
    EXPECT_EQ(0, wrong) << c.name;
    EXPECT_EQ((c.hole * c.hole + 9) * 3, changed) << c.name;
  }
}

TEST(V4FillManagerWrite, ColourModelsRoundTripAFlatPicture) {
  // The engine's own search (none yet: the planes stay as the pre-fill
  // left them): the hole of a flat picture comes back as the flat colour in
  // every model, up to the models' rounding, from an 8- or a 16-bit
  // picture (its high bytes) into an output of the same format whose other
  // bytes are kept.
  for (int format : {0, 1})
    for (int model : {0, 1, 2}) {
      const std::string name = "format " + std::to_string(format) + ", model " + std::to_string(model);
      Picture picture(64, 48, format, 90, 140, 200, 255, 0x11);
      Mask mask(64, 48);
      mask.Box(20, 10, 40, 30);
      photo::FillInternalParameter parameter;
      parameter.nColorModel = model;
      FillManager manager;
      manager.SetFillInternalParameter(parameter);
      ASSERT_TRUE(manager.SetFillImage(picture.Record()));
      ASSERT_TRUE(manager.SetFillMask(mask.Record()));
      Picture out(64, 48, format, 0, 0, 0, 7, 0x22);
      Picture before = out;
      FillImage output = out.Record();
      int32_t suggested = 0;
      ASSERT_TRUE(manager.GetFillImage(output, 0, suggested)) << name;
      const int tolerance = model == 0 ? 0 : 3, high = format == 0 ? 0 : 1, step = format == 0 ? 1 : 2;
      const uint8_t flat[3] = {90, 140, 200};
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
          uint8_t* px = out.At(x, y);
          const uint8_t* was = before.At(x, y);
          for (int k = 0; k < 4 * step; ++k) {
            const bool colour = mask.At(x, y) && k < 3 * step && k % step == high % step;
            if (colour)
              EXPECT_NEAR(flat[k / step], px[k], tolerance) << name;
            else
              ASSERT_EQ(was[k], px[k]) << name << " byte " << k;
          }
        }
    }
}

TEST(V4FillManagerRefusal, OutputsSmallerThanThePictureAndUnsupportedSettings) {
  // The output's buffer is exactly its own size: a write at the picture's
  // size would overrun it (caught under AddressSanitizer).
  struct Case {
    const char* name;
    int format;
    int dw, dh, dstride;  // added to the picture's width, height, stride
    int colorModel, inpaintMode;
  };
  const Case cases[] = {
      {"one row short", 0, 0, -1, 0, 0, 1},      {"one column short", 0, -1, 0, -4, 0, 1},
      {"stride short", 0, 0, 0, -1, 0, 1},        {"16-bit stride short", 1, 0, 0, -2, 0, 1},
      {"16-bit row short", 1, 0, -1, 0, 0, 1},    {"colour model 3", 0, 0, 0, 0, 3, 1},
      {"colour model -1", 0, 0, 0, 0, -1, 1},     {"inpaint mode 2", 0, 0, 0, 0, 0, 2},
  };
  for (const Case& c : cases) {
    LogLines log;
    Picture picture(40, 30, c.format, 5, 6, 7);
    Mask mask(40, 30);
    mask.Box(10, 10, 20, 20);
    PaintRefinement search;
    photo::FillInternalParameter parameter;
    parameter.nColorModel = c.colorModel;
    parameter.nInpaintMode = c.inpaintMode;
    Fill fill(picture, mask, search);
    fill.manager.SetFillInternalParameter(parameter);
    const int w = 40 + c.dw, h = 30 + c.dh, stride = picture.stride + c.dstride;
    std::vector<uint8_t> bytes(size_t(stride) * (h - 1) + size_t(w) * (c.format == 0 ? 4 : 8), 0x3c);
    FillImage output{w, h, stride, c.format, bytes.data()};
    int32_t suggested = -9;
    EXPECT_FALSE(fill.manager.GetFillImage(output, 0, suggested)) << c.name;
    EXPECT_EQ(-9, suggested) << c.name;
    EXPECT_TRUE(search.scales.empty()) << c.name;
    EXPECT_TRUE(log.Has("FillManager::GetFillImage invalid!")) << c.name;
    for (uint8_t b : bytes) ASSERT_EQ(0x3c, b) << c.name;
  }
  // A picture of no known format is taken (the setter checks no format) but
  // not filled; an output of no known format is filled and not written.
  Picture picture(40, 30, 0, 5, 6, 7);
  Mask mask(40, 30);
  mask.Box(10, 10, 20, 20);
  PaintRefinement search;
  Fill fill(picture, mask, search);
  FillImage unknown = picture.Record();
  unknown.nFormat = 2;
  ASSERT_TRUE(fill.manager.SetFillImage(unknown));
  ASSERT_TRUE(fill.manager.SetFillMask(mask.Record()));
  {
    int32_t budget = 0;
    Picture untouched = picture;
    FillImage target = untouched.Record();
    EXPECT_FALSE(fill.manager.GetFillImage(target, 0, budget));
    EXPECT_TRUE(search.scales.empty());
  }
  ASSERT_TRUE(fill.manager.SetFillImage(picture.Record()));
  ASSERT_TRUE(fill.manager.SetFillMask(mask.Record()));
  Picture out = picture;
  FillImage output = out.Record();
  output.nFormat = 2;
  int32_t suggested = 0;
  EXPECT_TRUE(fill.manager.GetFillImage(output, 0, suggested));
  EXPECT_EQ(picture.bytes, out.bytes);
}

TEST(V4FillManagerRegions, ThreeHundredOneHoles) {
  // One labelling holds 254 regions; the rest come in a further pass.
  Picture picture(100, 80, 0, 1, 2, 3);
  Mask mask(100, 80);
  int holes = 0;
  for (int y = 2; y < 78 && holes < 300; y += 3)
    for (int x = 2; x < 98 && holes < 300; x += 3, ++holes) mask.Box(x, y, x + 1, y + 1);
  ASSERT_EQ(300, holes);
  PaintRefinement search;
  Fill fill(picture, mask, search);
  Picture out = picture;
  ASSERT_TRUE(fill.Run(out));
  EXPECT_EQ(300, fill.manager.RegionNumber());
  EXPECT_EQ(300u, search.scales.size());
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x) {
      const uint8_t* px = out.At(x, y);
      if (mask.At(x, y))
        ASSERT_TRUE(px[0] == 200 && px[1] == 100 && px[2] == 50) << x << "," << y;
      else
        ASSERT_TRUE(px[0] == 1 && px[1] == 2 && px[2] == 3) << x << "," << y;
    }
}

TEST(V4FillManagerProgress, RegionsCountAndTimingsOfTheFirstSixteen) {
  // 20 separate holes; the search reports 40 % while it works.
  Picture picture(200, 60, 0, 1, 2, 3);
  Mask mask(200, 60);
  for (int i = 0; i < 20; ++i) mask.Box(5 + 10 * i, 20, 8 + 10 * i, 23);
  PaintRefinement search;
  search.times[0] = 5, search.times[1] = 6, search.times[2] = 7;
  search.progressDuring = 40;
  Fill fill(picture, mask, search);
  std::vector<int> seen;
  search.onRegion = [&](int) {
    int32_t percent = -1;
    fill.manager.QueryProgress(percent);
    seen.push_back(percent);
  };
  ASSERT_TRUE(fill.Run(picture));
  ASSERT_EQ(20u, seen.size());
  for (int i = 0; i < 20; ++i) EXPECT_EQ((i * 100 + 40) / 20, seen[i]) << i;
  int32_t percent = 0;
  fill.manager.QueryProgress(percent);
  EXPECT_EQ(100, percent);
  int32_t t[3] = {0, 0, 0};
  fill.manager.GetExecutionTime(&t[0], &t[1], &t[2]);
  EXPECT_EQ(16 * 5, t[0]);
  EXPECT_EQ(16 * 6, t[1]);
  EXPECT_EQ(16 * 7, t[2]);
}

TEST(V4FillManagerCancel, ACancelBeforeTheCallIsLost) {
  Picture picture(40, 40, 0, 1, 2, 3);
  Mask mask(40, 40);
  mask.Box(10, 10, 15, 15);
  PaintRefinement search;
  Fill fill(picture, mask, search);
  fill.manager.CancelFillProcess();
  EXPECT_EQ(1, search.cancels);
  Picture out = picture;
  ASSERT_TRUE(fill.Run(out));
  EXPECT_EQ(1, search.resets);
  EXPECT_EQ(200, out.At(12, 12)[0]);
}

TEST(V4FillManagerCancel, ACancelInARegionSkipsTheRestAndWritesNothing) {
  Picture picture(90, 30, 0, 1, 2, 3);
  Mask mask(90, 30);
  for (int i = 0; i < 5; ++i) mask.Box(5 + 17 * i, 10, 10 + 17 * i, 15);
  PaintRefinement search;
  Fill fill(picture, mask, search);
  search.onRegion = [&](int index) {
    if (index == 2) fill.manager.CancelFillProcess();
  };
  Picture out = picture;
  EXPECT_TRUE(fill.Run(out));
  EXPECT_EQ(3u, search.scales.size());
  EXPECT_EQ(picture.bytes, out.bytes);
}

TEST(V4FillManagerHelpers, ResizeAndLabels) {
  // Equal sizes copy at both strides; other sizes resample (a flat plane
  // stays flat).
  std::vector<uint8_t> source(12 * 5), target(20 * 5, 0);
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i);
  FillManager::ResizeImage(source.data(), 10, 5, 12, target.data(), 10, 5, 20, 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(x < 10 ? source[y * 12 + x] : 0, target[y * 20 + x]);
  std::vector<uint8_t> flat(16 * 8, 77), big(40 * 20, 0);
  FillManager::ResizeImage(flat.data(), 16, 8, 16, big.data(), 40, 20, 40, 0);
  for (uint8_t b : big) EXPECT_EQ(77, b);

  std::vector<uint8_t> map(16 * 6, 0);
  for (int x : {1, 2}) map[16 + x] = 255;
  for (int x : {9, 10}) map[4 * 16 + x] = 255;
  FillManager manager;
  std::vector<int32_t> labels{9};
  std::vector<photo::FillRegion> regions;
  manager.GetObjectLabel(map.data(), 12, 6, 16, labels, regions);
  EXPECT_EQ((std::vector<int32_t>{1, 2}), labels);
  EXPECT_EQ(1, map[16 + 2]);
  EXPECT_EQ(2, map[4 * 16 + 9]);
}

}  // namespace
