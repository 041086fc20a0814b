// Version 5's fill front through the engine's fill manager: the variant
// from the seed and the mask's border share, 90 % of the picture as the
// suggested area before any work and after a later allocation failure, a
// memory check that fits only a smaller picture, refused requests and
// their log lines, the output forms, the working size of a region, and the
// regions in order (past 254 too, a cancel in the first).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "FacadeLogLines.h"
#include "FailingAlloc.h"
#include "photo/fill/FillManager.h"
#include "engutil/memory/MemoryManager.h"

namespace {

using photo::FillManager;

// Drives FillManager through fill requests and checks the result code, suggested area, region
// starts, log lines and output bytes. A Scene owns the picture, mask and row table that the
// request descriptors point into; Fill registers a Seen as region observer, hands over picture and
// mask, then asks for the output. Two Scenes of one size start with identical pixels, so an output
// still equal to a fresh Scene shows no change. The row pointers refer to the Scene's own pixels,
// so a copied Scene would keep pointing at the first one's. Tests that inject allocation failures
// arm them only after picture and mask are set.
struct Scene {
  Scene(int w, int h) : width(w), height(h), pixels(size_t(w) * h * 4), mask(size_t(w) * h, 0) {
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 13 % 241);
    for (int y = 0; y < h; ++y) rows.push_back(pixels.data() + size_t(y) * w * 4);
  }
  FillImage Image() { return FillImage{width, height, width * 4, 0, pixels.data()}; }
  FillImageChunk Chunk() { return FillImageChunk{width, height, 0, rows.data()}; }
  FillMask Mask() { return FillMask{width, height, width, mask.data()}; }
  // Adds to the mask without clearing it, so several calls build up one mask, and boxes that lie
  // apart become separate regions. Nothing is clipped: the corners must lie within the picture.
  void Box(int x0, int y0, int x1, int y1) {  // exclusive ends
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) mask[size_t(y) * width + x] = 255;
  }
  int width, height;
  std::vector<uint8_t> pixels, mask;
  std::vector<uint8_t*> rows;
};

// The region starts a request goes through, and what the caller's
// suggested area held at each.
struct Seen {
  FillManager* manager = nullptr;
  const int32_t* suggested = nullptr;
  std::vector<int32_t> started, suggestedAtStart;
  int32_t cancelAt = -1;
  // Runs inside the request as a region starts, so it reads the suggested area in mid-call and can
  // cancel the request that is calling it. With cancelAt at -1 no region index matches, and
  // manager may then stay null.
  static void Observe(void* context, int32_t index) {
    Seen& seen = *static_cast<Seen*>(context);
    seen.started.push_back(index);
    if (seen.suggested) seen.suggestedAtStart.push_back(*seen.suggested);
    if (index == seen.cancelAt) seen.manager->SetCancelState(true);
  }
};

// A manager whose regions are not inpainted (mode 3): the request's other
// steps all run.
void SkipInpaint(FillManager& manager) {
  // The current parameters are copied and only the mode is changed, so the other settings keep
  // their values.
  FillInternalParameter parameter = manager.Parameter();
  parameter.nInpaintMode = 3;
  manager.SetFillInternalParameter(parameter);
}

// A refused picture or mask gives E_FAIL before GetFillImage is reached. The observer stays
// registered with the address of seen after the return, so seen must outlive any later request on
// this manager, unless another observer is registered first.
HRESULT Fill(FillManager& manager, Scene& scene, Scene& output, Seen& seen, int32_t& suggested, int seed = 0) {
  seen.manager = &manager;
  seen.suggested = &suggested;
  manager.SetRegionObserver(&Seen::Observe, &seen);
  if (!manager.SetFillImage(scene.Image()) || !manager.SetFillMask(scene.Mask())) return E_FAIL;
  FillImage out = output.Image();
  return manager.GetFillImage(out, seed, suggested);
}

std::vector<int32_t> Upto(int32_t n) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < n; ++i) v.push_back(i);
  return v;
}

TEST(V5FillFront, VariantFromSeedAndBorderShare) {
  // A 26 x 26 picture has 100 border pixels.
  Scene low(26, 26), high(26, 26), output(26, 26);
  low.Box(0, 0, 26, 1);  // 26 of the top row and 4 of the left column: 0.3
  low.Box(0, 1, 1, 5);
  high.Box(0, 0, 26, 1);  // and 25 of the left column, 9 of the bottom row: 0.6
  high.Box(0, 1, 1, 26);
  high.Box(1, 25, 10, 26);
  // At a share of 0.3 the expected variants agree with the C++ remainder seed % 3: 7 gives 1, 9
  // gives 0, 8 gives 2 and -3 gives 0. Seeds -1 and -4 leave -1 and keep the variant of the row
  // before, so -1 is expected as 0 after seed 9 but as 2 after seed 8. At 0.6 the rows expect
  // variant 1 whatever the seed.
  struct Case {
    Scene* scene;
    float ratio;
    int32_t seed, algorithm;
  } const cases[] = {
      {&low, 0.3f, 7, 1},  {&low, 0.3f, 9, 0},   {&low, 0.3f, -1, 0}, {&low, 0.3f, 8, 2},
      {&low, 0.3f, -1, 2}, {&low, 0.3f, -4, 2},  {&low, 0.3f, -3, 0}, {&high, 0.6f, 7, 1},
      {&high, 0.6f, 9, 1}, {&high, 0.6f, -1, 1}, {&high, 0.6f, 8, 1},
  };
  // One manager serves all rows, because the rows with seeds -1 and -4 depend on the variant left
  // by the previous request. Reordering the table changes what they must expect.
  FillManager manager;
  SkipInpaint(manager);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << " seed " << c.seed);
    Seen seen;
    int32_t suggested = 0;
    ASSERT_EQ(Fill(manager, *c.scene, output, seen, suggested, c.seed), S_OK);
    EXPECT_NEAR(manager.BorderMaskRatio(), c.ratio, 1e-6);
    EXPECT_EQ(manager.Parameter().nFillAlgorithm, c.algorithm);
  }
}

TEST(V5FillFront, NinetyPercentIsSuggestedBeforeTheWork) {
  Scene scene(1000, 800), output(1000, 800);
  scene.Box(100, 100, 110, 110);
  scene.Box(500, 300, 510, 305);
  FillManager manager;
  SkipInpaint(manager);
  Seen seen;
  int32_t suggested = -1;
  ASSERT_EQ(Fill(manager, scene, output, seen, suggested), S_OK);
  // There is one entry for each of the two separate boxes, and 1000 x 800 x 0.9 = 720,000 is
  // already in place when the first region starts.
  EXPECT_EQ(seen.suggestedAtStart, (std::vector<int32_t>{720000, 720000}));
  EXPECT_EQ(suggested, 720000);

  // The chunk form alike.
  Scene rows(1000, 800);
  FillImageChunk chunk = rows.Chunk();
  // The assignment clears the records but keeps the object's address, which the manager still
  // holds as observer context. The pointer to the suggested area has to be set again, or nothing
  // would be recorded at the starts. Picture and mask are still those set by Fill.
  seen = Seen{};
  seen.suggested = &suggested;
  suggested = -1;
  ASSERT_EQ(manager.GetFillImageChunk(chunk, 0, suggested), S_OK);
  EXPECT_EQ(seen.suggestedAtStart, (std::vector<int32_t>{720000, 720000}));
}

// Counts only the calls of one size.
size_t g_watched = 0;
// The wanted size is read from a global because a plain function cannot carry it along; g_watched
// must therefore be set before the failure is armed.
bool Watched(size_t size) { return size == g_watched; }

TEST(V5FillFront, AnAllocationFailureInsideTheFillLeavesNinetyPercent) {
  Scene scene(1000, 800), output(1000, 800);
  scene.Box(100, 100, 110, 110);
  FillManager manager;
  ASSERT_TRUE(manager.SetFillImage(scene.Image()));
  ASSERT_TRUE(manager.SetFillMask(scene.Mask()));
  // The first padded plane of the request: (1008 + 32) x (800 + 32) bytes
  // and the memory manager's 32-byte header (the memory check's trial
  // planes have no header).
  g_watched = 1040 * 832 + 32;
  // Unused blocks are given up before arming, so that the plane has to be allocated anew at the
  // watched size of 865,312 bytes.
  engutil::g_memory_manager.FreeUnused();
  failalloc::FailAfter(0, Watched);
  FillImage out = output.Image();
  int32_t suggested = -1;
  // The exception leaves no result code, but suggested is passed by reference, so the value stored
  // before the failing allocation can still be checked.
  EXPECT_THROW(manager.GetFillImage(out, 0, suggested), std::bad_alloc);
  EXPECT_TRUE(failalloc::Failed());
  failalloc::FailNone();
  manager.ReleaseBuffer();
  EXPECT_EQ(suggested, 720000);
  EXPECT_EQ(output.pixels, Scene(1000, 800).pixels);
}

TEST(V5FillFront, AMemoryCheckThatFitsOnlyASmallerPicture) {
  Scene scene(1000, 800), output(1000, 800);
  scene.Box(100, 100, 110, 110);
  // The check's first trial plane, 1040 x 832 bytes, is refused; the next
  // size, 990 x 792, fits.
  g_watched = 1040 * 832;
  // The two entry points must behave alike and differ only in the logged name; the chunk form logs
  // itself as FillImageChunk, without the Get.
  struct Form {
    const char* name;
    bool chunk;
    std::string line;
  } const forms[] = {{"whole", false, "FillManager::GetFillImage memory allocation fail!"},
                     {"chunk", true, "FillManager::FillImageChunk memory allocation fail!"}};
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    FillManager manager;
    Seen seen;
    manager.SetRegionObserver(&Seen::Observe, &seen);
    ASSERT_TRUE(manager.SetFillImage(scene.Image()));
    ASSERT_TRUE(manager.SetFillMask(scene.Mask()));
    LogLines log;
    failalloc::FailAfter(0, Watched);
    int32_t suggested = -1;
    FillImage out = output.Image();
    FillImageChunk rows = output.Chunk();
    const HRESULT result =
        form.chunk ? manager.GetFillImageChunk(rows, 0, suggested) : manager.GetFillImage(out, 0, suggested);
    // Shows that the injected failure was really hit; otherwise the E_OUTOFMEMORY below could have
    // another cause.
    EXPECT_TRUE(failalloc::Failed());
    failalloc::FailNone();
    EXPECT_EQ(result, E_OUTOFMEMORY);
    // The size that fits is suggested whole, 990 x 792 = 784,080, with no 90 % taken of it. Each
    // side is 99 % of the original.
    EXPECT_EQ(suggested, 990 * 792);
    EXPECT_TRUE(log.Has(form.line));
    // No region was started or even counted, so the request is turned down before the mask is
    // split into regions.
    EXPECT_TRUE(seen.started.empty());
    EXPECT_EQ(manager.RegionNumber(), 0);
    EXPECT_EQ(output.pixels, Scene(1000, 800).pixels);
  }
}

TEST(V5FillFront, MissingPartsAreRefusedAndLogged) {
  Scene scene(64, 48), output(64, 48), small(63, 48);
  scene.Box(10, 10, 20, 20);
  struct Case {
    const char* name;
    bool picture, mask;
    Scene* output;
    bool nullOutput;
  } const cases[] = {
      {"nothing set", false, false, &output, false},
      {"no mask", true, false, &output, false},
      {"no output buffer", true, true, &output, true},
      {"output narrower than the picture", true, true, &small, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillManager manager;
    if (c.picture) {
      ASSERT_TRUE(manager.SetFillImage(scene.Image()));
    }
    if (c.mask) {
      ASSERT_TRUE(manager.SetFillMask(scene.Mask()));
    }
    // Opened after the setters, because the list of texts is compared as a whole and must hold
    // just the lines of the two requests.
    LogLines log;
    FillImage out = c.output->Image();
    FillImageChunk rows = c.output->Chunk();
    if (c.nullOutput) out.pBuffer = nullptr, rows.ppRows = nullptr;
    // An arbitrary mark: a refused request has to leave the caller's value alone, not set it to 0
    // or to the 90 %.
    int32_t suggested = 4321;
    EXPECT_EQ(manager.GetFillImage(out, 5, suggested), E_INVALIDARG);
    EXPECT_EQ(suggested, 4321);
    EXPECT_EQ(manager.GetFillImageChunk(rows, 5, suggested), E_INVALIDARG);
    EXPECT_EQ(suggested, 4321);
    const std::vector<std::string> texts = log.Texts();
    const std::string w = std::to_string(c.output->width);
    // Each request logs its arguments before they are checked, so a refusal leaves two lines. For
    // the narrow output the first one reads width:63 and stride:252; the chunk form has no stride
    // to report.
    const std::vector<std::string> expected = {
        "FillManager::GetFillImage FillImage(width:" + w + ", height:48, stride:" + std::to_string(4 * c.output->width) +
            ", format:0, seed:5)",
        "FillManager::GetFillImage invalid!",
        "FillManager::FillImageChunk FillImage(width:" + w + ", height:48, format:0, seed:5)",
        "FillManager::FillImageChunk invalid!"};
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(c.output->pixels, (c.output == &small ? Scene(63, 48) : Scene(64, 48)).pixels);
  }
}

TEST(V5FillFront, OutputFormsWriteOnlyUnderTheMask) {
  Scene scene(64, 48);
  scene.Box(20, 16, 30, 26);
  const Scene source(64, 48);
  struct Case {
    int32_t format;
    bool writes;
  } const cases[] = {{0, true}, {1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    FillManager manager;
    ASSERT_TRUE(manager.SetFillImage(scene.Image()));
    ASSERT_TRUE(manager.SetFillMask(scene.Mask()));
    // Format 1 takes 8 bytes a pixel and format 0 takes 4; buffer size, stride and the pixel
    // offsets below all follow from this.
    const int bytes = c.format == 1 ? 8 : 4;
    std::vector<uint8_t> out(size_t(64) * 48 * bytes, 0xEE);
    FillImage image{64, 48, 64 * bytes, c.format, out.data()};
    int32_t suggested = 0;
    ASSERT_EQ(manager.GetFillImage(image, 3, suggested), S_OK);
    int written = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const bool masked = scene.mask[size_t(y) * 64 + x] != 0;
        bool touched = false;
        // A pixel counts as touched if a single byte differs from the 0xEE prefill, so a stray
        // write to any channel outside the mask is caught.
        for (int b = 0; b < bytes; ++b) touched |= out[(size_t(y) * 64 + x) * bytes + b] != 0xEE;
        if (!masked) {
          ASSERT_FALSE(touched) << x << ", " << y;
        }
        written += touched;
      }
    EXPECT_EQ(written > 0, c.writes);
  }
  // An output of no known format is filled and not written.
  FillManager manager;
  ASSERT_TRUE(manager.SetFillImage(scene.Image()));
  ASSERT_TRUE(manager.SetFillMask(scene.Mask()));
  std::vector<uint8_t> out(size_t(64) * 48 * 8, 0xEE);
  // The buffer has room for 8 bytes a pixel. The request still succeeds, but all 24,576 bytes must
  // keep the prefill.
  FillImage image{64, 48, 64 * 8, 2, out.data()};
  int32_t suggested = 0;
  EXPECT_EQ(manager.GetFillImage(image, 3, suggested), S_OK);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0xEE), std::ptrdiff_t(out.size()));
}

TEST(V5FillFront, WorkingSizeOfARegion) {
  // A hole 127 wide (depth 64) and 157 high (19,939 pixels) in 1000 x 800:
  // s1 = 2 x 16 / 64 = 0.5, s2 = sqrt(15360 / 780061), about 0.14; scale 0.5.
  Scene scene(1000, 800), output(1000, 800);
  scene.Box(300, 200, 427, 357);
  FillManager manager;
  SkipInpaint(manager);
  Seen seen;
  int32_t suggested = 0;
  ASSERT_EQ(Fill(manager, scene, output, seen, suggested), S_OK);
  // The larger of the two scales wins: 0.5 x 1000 = 500 and 0.5 x 800 = 400.
  EXPECT_EQ(manager.WorkWidth(), 500);
  EXPECT_EQ(manager.WorkHeight(), 400);
}

TEST(V5FillFront, WorkingScaleRule) {
  FillInternalParameter plain;
  FillInternalParameter bounded;
  bounded.nFillAlgorithm = 2;
  FillInternalParameter powers;
  powers.bPowerOfTwoScale = true;
  // Depth 64 gives 32 / 64 = 0.5. A border share above 0.5 lowers that to 0.4 at 0.625 and 0.3 at
  // 0.75, and 0.9 goes no lower. In the large hole sqrt(15360 / 3900000), about 0.0628, beats 32 /
  // 1000, while algorithm 2 is held up at 1/12. Powers of two round down, 0.32 to 0.25, and the
  // thin hole's 32 / 4 = 8 is capped at 1.
  struct Case {
    const char* name;
    const FillInternalParameter* parameter;
    int32_t depth, width, height;
    int64_t area;
    float ratio;
    double scale;
  } const cases[] = {
      {"depth 64", &plain, 64, 1000, 800, 20000, 0.0f, 0.5},
      {"border 0.5", &plain, 64, 1000, 800, 20000, 0.5f, 0.5},
      {"border 0.625", &plain, 64, 1000, 800, 20000, 0.625f, 0.4},
      {"border 0.75", &plain, 64, 1000, 800, 20000, 0.75f, 0.3},
      {"border 0.9", &plain, 64, 1000, 800, 20000, 0.9f, 0.3},
      {"large hole", &plain, 1000, 2000, 2000, 100000, 0.0f, 0.06275},
      {"large hole, algorithm 2", &bounded, 1000, 2000, 2000, 100000, 0.0f, 1.0 / 12},
      {"power of two from 0.32", &powers, 100, 1000, 800, 20000, 0.0f, 0.25},
      {"power of two from 0.5", &powers, 64, 1000, 800, 20000, 0.0f, 0.5},
      {"thin hole", &powers, 4, 1000, 800, 200, 0.0f, 1.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(FillManager::WorkingScale(*c.parameter, c.depth, c.width, c.height, c.area, c.ratio), c.scale, 1e-4)
        << c.name;
}

TEST(V5FillFront, RegionsOneAfterTheOther) {
  struct Case {
    const char* name;
    int inpaintMode;
  } const cases[] = {{"full refinement", 1}, {"coarse level brought up", 0}, {"skipped", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(96, 64), output(96, 64);
    scene.Box(10, 10, 20, 20);
    scene.Box(60, 30, 70, 44);
    FillManager manager;
    FillInternalParameter parameter = manager.Parameter();
    parameter.nInpaintMode = c.inpaintMode;
    manager.SetFillInternalParameter(parameter);
    Seen seen;
    int32_t suggested = 0;
    ASSERT_EQ(Fill(manager, scene, output, seen, suggested), S_OK);
    EXPECT_EQ(manager.RegionNumber(), 2);
    EXPECT_EQ(seen.started, Upto(2));
    // Integer arithmetic cuts the fraction off: 6144 x 9 / 10 is 5529, not 5529.6.
    EXPECT_EQ(suggested, 96 * 64 * 9 / 10);
  }
}

TEST(V5FillFront, RegionsPast254AreAllFilled) {
  // 300 one-pixel holes, 6 pixels apart (their dilations do not cover the
  // picture).
  Scene scene(128, 96), output(128, 96);
  int holes = 0;
  // 20 holes in a row (x = 3 to 117) and 15 rows (y = 3 to 87) make exactly 300.
  for (int y = 3; y < 93 && holes < 300; y += 6)
    for (int x = 3; x < 123 && holes < 300; x += 6, ++holes) scene.Box(x, y, x + 1, y + 1);
  ASSERT_EQ(holes, 300);
  // The picture's bytes stay below 241; the output starts at 0xEE.
  std::fill(output.pixels.begin(), output.pixels.end(), uint8_t(0xEE));
  FillManager manager;
  Seen seen;
  int32_t suggested = 0;
  ASSERT_EQ(Fill(manager, scene, output, seen, suggested), S_OK);
  EXPECT_EQ(manager.RegionNumber(), 300);
  EXPECT_EQ(seen.started, Upto(300));
  int unwritten = 0;
  for (size_t i = 0; i < scene.mask.size(); ++i)
    if (scene.mask[i]) unwritten += output.pixels[4 * i] == 0xEE && output.pixels[4 * i + 1] == 0xEE &&
                                    output.pixels[4 * i + 2] == 0xEE;
  EXPECT_EQ(unwritten, 0);
}

TEST(V5FillFront, ACancelInTheFirstRegionSkipsTheRest) {
  Scene scene(96, 64), output(96, 64);
  scene.Box(10, 10, 20, 20);
  scene.Box(60, 30, 70, 44);
  FillManager manager;
  Seen seen;
  seen.cancelAt = 0;
  int32_t suggested = 0;
  // 0x80004004 is E_ABORT. The cast makes the comparison unsigned, since a failing HRESULT is
  // negative.
  EXPECT_EQ(uint32_t(Fill(manager, scene, output, seen, suggested)), 0x80004004u);
  EXPECT_EQ(seen.started, Upto(1));
  EXPECT_EQ(output.pixels, Scene(96, 64).pixels);
}

}  // namespace
