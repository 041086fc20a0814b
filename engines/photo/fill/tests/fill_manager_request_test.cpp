// One fill request through the manager: the regions it fills in order
// (more than 254 of them too), the progress as the regions go by, a cancel
// at a chosen region, the working size, and what the write-back touches in
// every output form.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "photo/fill/FillManager.h"
#include "photo/base/AmbrelConfig.h"

namespace {

using photo::FillManager;

struct Scene {
  Scene(int w, int h) : width(w), height(h), pixels(size_t(w) * h * 4), mask(size_t(w) * h, 0) {
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 13 % 241);
  }
  FillImage Image() { return FillImage{width, height, width * 4, 0, pixels.data()}; }
  FillMask Mask() { return FillMask{width, height, width, mask.data()}; }
  void Box(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) mask[size_t(y) * width + x] = 255;
  }
  bool Masked(int x, int y) const { return mask[size_t(y) * width + x] != 0; }
  int width, height;
  std::vector<uint8_t> pixels, mask;
};

// What the observer saw: the regions started and the progress at each.
struct Seen {
  FillManager* manager = nullptr;
  std::vector<int32_t> started, percent;
  int32_t cancelAt = -1;
  static void Observe(void* context, int32_t index) {
    Seen& seen = *static_cast<Seen*>(context);
    seen.started.push_back(index);
    int32_t p = 0;
    seen.percent.push_back(seen.manager->QueryProgress(p));
    if (index == seen.cancelAt) seen.manager->SetCancelState(true);
  }
};

HRESULT Fill(FillManager& manager, Scene& scene, Scene& output, Seen& seen, int seed = 0) {
  seen.manager = &manager;
  manager.SetRegionObserver(&Seen::Observe, &seen);
  if (!manager.SetFillImage(scene.Image()) || !manager.SetFillMask(scene.Mask())) return E_FAIL;
  manager.ResetProgress();
  FillImage out = output.Image();
  int32_t suggested = 0;
  return manager.GetFillImage(out, seed, suggested);
}

std::vector<int32_t> Upto(int32_t n) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < n; ++i) v.push_back(i);
  return v;
}

TEST(FillManagerRequest, TwoBlobsInOrderWithProgress) {
  Scene scene(96, 64), output(96, 64);
  scene.Box(10, 10, 20, 20);
  scene.Box(60, 30, 70, 44);
  FillManager manager;
  Seen seen;
  ASSERT_EQ(Fill(manager, scene, output, seen), S_OK);
  EXPECT_EQ(manager.RegionNumber(), 2);
  EXPECT_EQ(seen.started, Upto(2));
  // Each region starts at its share: 0 % for the first, 50 % for the second;
  // when both are done, 100 %.
  EXPECT_EQ(seen.percent, (std::vector<int32_t>{0, 50}));
  int32_t percent = 0;
  EXPECT_EQ(manager.QueryProgress(percent), 100);
}

TEST(FillManagerRequest, MoreThan254Regions) {
  // 300 one-pixel holes, 6 pixels apart (their dilations do not cover the
  // picture).
  Scene scene(128, 96), output(128, 96);
  int holes = 0;
  for (int y = 3; y < 93 && holes < 300; y += 6)
    for (int x = 3; x < 123 && holes < 300; x += 6, ++holes) scene.Box(x, y, x + 1, y + 1);
  ASSERT_EQ(holes, 300);
  FillManager manager;
  Seen seen;
  ASSERT_EQ(Fill(manager, scene, output, seen), S_OK);
  EXPECT_EQ(manager.RegionNumber(), 300);
  EXPECT_EQ(seen.started, Upto(300));
  // The progress at each start is the share of the regions before it.
  for (int k = 0; k < 300; ++k) ASSERT_EQ(seen.percent[size_t(k)], k * 100 / 300) << k;
}

TEST(FillManagerRequest, CancelAtTheThirdOfFiveRegions) {
  Scene scene(128, 32), output(128, 32);
  for (int k = 0; k < 5; ++k) scene.Box(6 + 24 * k, 10, 14 + 24 * k, 18);
  const std::vector<uint8_t> before = output.pixels;
  FillManager manager;
  Seen seen;
  seen.cancelAt = 2;
  EXPECT_EQ(uint32_t(Fill(manager, scene, output, seen)), 0x80004004u);
  EXPECT_EQ(seen.started, Upto(3));
  EXPECT_EQ(output.pixels, before);
  // The next Get clears the cancel.
  Seen again;
  EXPECT_EQ(Fill(manager, scene, output, again), S_OK);
  EXPECT_EQ(again.started, Upto(5));
}

TEST(FillManagerRequest, WorkingSizeFollowsTheThickness) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
    int32_t workWidth, workHeight;
  };
  // 384 x 256: a region 8 layers thick is filled at full size; one of 64
  // layers (a 128-square) at 32 / 64 = 0.5, above the floor the known
  // pixels set (sqrt(15360 / 81920) = 0.43).
  const Case cases[] = {
      {"thin", 100, 100, 116, 180, 384, 256},
      {"thick", 64, 64, 192, 192, 192, 128},
  };
  for (const Case& c : cases) {
    Scene scene(384, 256), output(384, 256);
    scene.Box(c.x0, c.y0, c.x1, c.y1);
    FillManager manager;
    Seen seen;
    ASSERT_EQ(Fill(manager, scene, output, seen), S_OK) << c.name;
    EXPECT_EQ(manager.WorkWidth(), c.workWidth) << c.name;
    EXPECT_EQ(manager.WorkHeight(), c.workHeight) << c.name;
  }
}

// Only masked pixels change, only in their colour channels, in every
// output form; with the colour conversion skipped nothing is written.
TEST(FillManagerRequest, WriteBackTouchesOnlyMaskedColour) {
  const int w = 48, h = 40;
  Scene scene(w, h);
  scene.Box(16, 12, 28, 22);
  // 16-bit source of the same picture in the high bytes.
  std::vector<uint16_t> wide(size_t(w) * h * 4);
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = uint16_t(scene.pixels[i] << 8 | 0x5A);
  struct Case {
    const char* name;
    bool chunk, wideOutput, skip;
  };
  const Case cases[] = {
      {"8-bit", false, false, false},
      {"16-bit", false, true, false},
      {"8-bit rows", true, false, false},
      {"16-bit rows", true, true, false},
      {"conversion skipped", false, false, true},
  };
  for (const Case& c : cases) {
    FillManager manager;
    FillInternalParameter parameter;
    parameter.nSkipColorConversion = c.skip ? 1 : 0;
    manager.SetFillInternalParameter(parameter);
    std::vector<uint8_t*> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) rows[size_t(y)] = scene.pixels.data() + size_t(y) * w * 4;
    ASSERT_TRUE(c.chunk ? manager.SetFillImageChunk(FillImageChunk{w, h, 0, rows.data()})
                        : manager.SetFillImage(scene.Image()))
        << c.name;
    ASSERT_TRUE(manager.SetFillMask(scene.Mask())) << c.name;
    // The output starts as a copy of the source in the output's form.
    std::vector<uint8_t> narrow = scene.pixels;
    std::vector<uint16_t> broad = wide;
    const size_t bytes = c.wideOutput ? 8 : 4;
    uint8_t* base = c.wideOutput ? reinterpret_cast<uint8_t*>(broad.data()) : narrow.data();
    std::vector<uint8_t*> outRows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) outRows[size_t(y)] = base + size_t(y) * w * bytes;
    int32_t suggested = 0;
    HRESULT result;
    if (c.chunk) {
      FillImageChunk out{w, h, c.wideOutput ? 1 : 0, outRows.data()};
      result = manager.GetFillImageChunk(out, 1, suggested);
    } else {
      FillImage out{w, h, int32_t(w * bytes), c.wideOutput ? 1 : 0, base};
      result = manager.GetFillImage(out, 1, suggested);
    }
    ASSERT_EQ(result, S_OK) << c.name;
    EXPECT_EQ(suggested, w * h) << c.name;
    int changed = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int ch = 0; ch < 4; ++ch) {
          const size_t i = (size_t(y) * w + x) * 4 + ch;
          const bool same = c.wideOutput ? broad[i] == wide[i] : narrow[i] == scene.pixels[i];
          if (!same) ++changed;
          if (!scene.Masked(x, y) || ch == 3 || c.skip) {
            ASSERT_TRUE(same) << c.name << " " << x << "," << y;
          }
          // 16-bit: the low bytes stay.
          if (c.wideOutput) {
            ASSERT_EQ(broad[i] & 0xFF, 0x5A) << c.name;
          }
        }
    if (!c.skip) {
      EXPECT_GT(changed, 0) << c.name;
    }
  }
}

// With DumpMask on, a request saves the picture's planes and the mask in a
// folder of its own, readable by its owner only.
TEST(FillManagerRequest, DebugPicturesWithDumpMask) {
  char folder[] = "/tmp/fill_dump_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(folder), 0);
  photo::g_ambrel_config.nDumpMask = 1;
  Scene scene(40, 30), output(40, 30);
  scene.Box(10, 10, 16, 16);
  FillManager manager;
  Seen seen;
  const HRESULT result = Fill(manager, scene, output, seen);
  photo::g_ambrel_config.nDumpMask = 0;
  std::vector<std::string> dumps;
  if (DIR* dir = opendir(".")) {
    while (dirent* entry = readdir(dir))
      if (std::string(entry->d_name).rfind("Temp_", 0) == 0) dumps.push_back(entry->d_name);
    closedir(dir);
  }
  struct stat info {};
  const bool picture = dumps.size() == 1 && stat((dumps[0] + "/source.bmp").c_str(), &info) == 0;
  const bool mask = dumps.size() == 1 && stat((dumps[0] + "/source_mask.png").c_str(), &info) == 0;
  struct stat folderInfo {};
  const bool folderStat = dumps.size() == 1 && stat(dumps[0].c_str(), &folderInfo) == 0;
  ASSERT_EQ(chdir(previous), 0);
  const std::string wipe = std::string("rm -rf ") + folder;
  EXPECT_EQ(std::system(wipe.c_str()), 0);
  EXPECT_EQ(result, S_OK);
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(dumps[0].size(), std::string("Temp_20261229_101500").size());
  EXPECT_TRUE(picture);
  EXPECT_TRUE(mask);
  EXPECT_TRUE(folderStat);
  EXPECT_EQ(folderInfo.st_mode & 0777, 0700u);
}

}  // namespace
