// The magic wand through Apply: the colour test, the connected region, the
// ring and the merges on small images in every worker count and loop
// family; the refusals; a flood-fill work area that cannot be had; the
// staged file's wand called by slot.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/ImagePrimitives.h"
#include "engutil/tests/FailingAlloc.h"
#include "SlotCall.h"
#include "selection/include/KeltoExports.h"
#include "selection/tests/StagedKelto.h"
#include "selection/tests/WandFixture.h"

namespace {

using namespace wandtest;

// The pixel formulas below depend on this size to stay within a byte: at x = 15, x * 16 is 240,
// and at y = 11, 255 - y * 20 is 35. A larger image would wrap some of them.
constexpr int W = 16, H = 12;
// Bytes run blue, green, red, alpha. The three colour channels differ, so the case that needs a
// neutral seed sets 128, 128, 128 itself.
constexpr Bgra kGrey{60, 90, 120, 255};
constexpr Bgra kRed{0, 0, 255, 255};
constexpr Bgra kGreen{0, 255, 0, 255};

// One selected pixel at (7, 5) on grey.
Image SinglePixel() {
  Image image(W, H, kGrey);
  image.Set(7, 5, kRed);
  return image;
}

bool InPatch(int x, int y) { return x >= 6 && x <= 8 && y >= 4 && y <= 6; }
// Expected mask for SinglePixel with anti-aliasing: 255 on the pixel, 127 on its eight neighbours,
// diagonals included, and 0 elsewhere.
unsigned char Ring(int x, int y) { return x == 7 && y == 5 ? 255 : InPatch(x, y) ? 127 : 0; }
// Old destination bytes that vary by pixel and wrap at 256: (7, 5) gives 259 + 55 = 314, stored as
// 58.
unsigned char Before(int x, int y) { return static_cast<unsigned char>(x * 37 + y * 11); }

// The function before runs twice per pixel, once to fill the mask and once to supply the third
// argument of expected, so it must return the same byte both times.
struct Case {
  const char* name;
  std::function<Image()> image;
  KT_Point seed;
  float tolerance;
  bool continuous, antiAliasing;
  int mode;
  std::function<unsigned char(int, int)> before;  // destination before
  std::function<unsigned char(int, int, unsigned char)> expected;
};

TEST(MagicWandApply, CasesInEveryForm) {
  const std::vector<Case> cases = {
      {"uniform image at tolerance 0", [] { return Image(W, H, kGrey); }, {3, 4}, 0.0f, false, false, 0,
       Before, [](int, int, unsigned char) { return 255; }},
      {"grey seed at tolerance 1 takes every opaque pixel",
       [] {
         Image image(W, H, kGrey);
         // Alpha is 0 wherever x + y is a multiple of 5. The expected lambda repeats that test, so
         // the two must change together.
         for (int y = 0; y < H; ++y)
           for (int x = 0; x < W; ++x)
             image.Set(x, y, {static_cast<unsigned char>(x * 16), static_cast<unsigned char>(255 - y * 20),
                              static_cast<unsigned char>(x * y), static_cast<unsigned char>((x + y) % 5 ? 255 : 0)});
         // The formula would give this pixel 16, 255, 0 as its colour. Overwriting it makes the
         // seed neutral while keeping it opaque.
         image.Set(1, 0, {128, 128, 128, 255});
         return image;
       },
       {1, 0}, 1.0f, false, false, 0, Before, [](int x, int y, unsigned char) { return (x + y) % 5 ? 255 : 0; }},
      {"pure red never takes pure green",
       [] {
         // The fill is not continuous, so the green half is reachable and only the colour test can
         // keep it out, even at 1.0, the top of the accepted tolerance range.
         Image image(W, H, kRed);
         for (int y = 0; y < H; ++y)
           for (int x = W / 2; x < W; ++x) image.Set(x, y, kGreen);
         return image;
       },
       {0, 0}, 1.0f, false, false, 0, Before, [](int x, int, unsigned char) { return x < W / 2 ? 255 : 0; }},
      {"transparent seed takes exactly the transparent pixels",
       [] {
         // The seed (0, 0) meets the condition and is transparent. Blue varies with x among the
         // transparent pixels, yet all of them are expected, so alpha decides here and not colour.
         Image image(W, H, kGrey);
         for (int y = 0; y < H; ++y)
           for (int x = 0; x < W; ++x)
             if ((x * 3 + y) % 4 == 0) image.Set(x, y, {static_cast<unsigned char>(x * 9), 7, 200, 0});
         return image;
       },
       {0, 0}, 0.5f, false, false, 0, Before, [](int x, int y, unsigned char) { return (x * 3 + y) % 4 ? 0 : 255; }},
      {"squares touching at a corner stay apart",
       [] {
         Image image(W, H, kGrey);
         // One loop paints both squares, 2 to 5 and 6 to 9 on each axis. They meet only
         // diagonally, at (5, 5) and (6, 6), so a fill that followed diagonals would leak into the
         // second.
         for (int y = 2; y < 6; ++y)
           for (int x = 2; x < 6; ++x) image.Set(x, y, kRed), image.Set(x + 4, y + 4, kRed);
         return image;
       },
       {3, 3}, 0.0f, true, false, 0, Before,
       [](int x, int y, unsigned char) { return x >= 2 && x < 6 && y >= 2 && y < 6 ? 255 : 0; }},
      {"ring around one pixel, new", SinglePixel, {7, 5}, 0.0f, true, true, 0, Before,
       [](int x, int y, unsigned char) { return Ring(x, y); }},
      {"ring around one pixel, add keeps a larger byte", SinglePixel, {7, 5}, 0.0f, false, true, 1,
       [](int x, int y) { return x == 8 && y == 5 ? 200 : 0; },
       [](int x, int y, unsigned char d) { return std::max(d, Ring(x, y)); }},
      {"ring around one pixel, subtract", SinglePixel, {7, 5}, 0.0f, false, true, 2, Before,
       [](int x, int y, unsigned char d) { return d > Ring(x, y) ? d - Ring(x, y) : 0; }},
      {"ring around one pixel, intersect over 255", SinglePixel, {7, 5}, 0.0f, false, true, 3,
       [](int, int) { return 255; }, [](int x, int y, unsigned char) { return Ring(x, y); }},
      {"intersect rounds m x d / 255", SinglePixel, {7, 5}, 0.0f, false, true, 3, Before,
       [](int x, int y, unsigned char d) {
         // Integer form of p / 255 that drops the fraction. At (8, 6) the old byte is 106 and the
         // ring 127, so p = 13462, and (13462 + 52 + 1) >> 8 = 52, where the exact quotient is
         // 52.79.
         const unsigned p = unsigned(Ring(x, y)) * d;
         return static_cast<unsigned char>((p + (p >> 8) + 1) >> 8);
       }},
  };
  for (const Config& config : AllConfigs()) {
    // One wand serves all cases of a configuration, so each Initialize also has to replace the
    // binding of the case before.
    auto wand = MakeWand(config.threads, config.simd);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << config.threads << " workers, simd " << config.simd);
      Image image = c.image();
      ASSERT_EQ(wand->Initialize(image.View()), S_OK);
      // The loop below overwrites the visible pixels, which leaves 0x5A only in the row padding,
      // where the last check looks for it.
      Mask mask(W, H, 0x5A);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) mask.At(x, y) = c.before(x, y);
      KT_AlphaImage view = mask.View();
      ASSERT_EQ(wand->Apply(view, c.seed, c.tolerance, c.continuous, c.antiAliasing, KT_SELECT_OPERATION(c.mode)),
                S_OK);
      for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) ASSERT_EQ(mask.At(x, y), c.expected(x, y, c.before(x, y))) << x << "," << y;
        for (int x = W; x < mask.stride; ++x) ASSERT_EQ(mask.At(x, y), 0x5A) << "padding written";
      }
    }
  }
}

TEST(MagicWandApply, RefusalsLeaveTheDestinationAlone) {
  struct Refusal {
    const char* name;
    int threads, maskW, maskH;
    KT_Point seed;
    float tolerance;
    int mode;
    bool initialise;
  };
  // Each row breaks one rule and keeps the rest valid. W and H are the first coordinates outside
  // the image, and modes 4 and -1 lie just beyond the 0 to 3 used above.
  const Refusal refusals[] = {
      {"not initialised", 1, W, H, {1, 1}, 0.1f, 0, false},
      {"seed left of the image", 1, W, H, {-1, 0}, 0.1f, 0, true},
      {"seed right of the image", 1, W, H, {W, 0}, 0.1f, 0, true},
      {"seed below the image", 1, W, H, {0, H}, 0.1f, 0, true},
      {"tolerance below 0", 1, W, H, {1, 1}, -0.01f, 0, true},
      {"tolerance above 1", 1, W, H, {1, 1}, 1.01f, 0, true},
      {"mask one pixel narrower", 1, W - 1, H, {1, 1}, 0.1f, 0, true},
      {"mask one pixel lower", 1, W, H - 1, {1, 1}, 0.1f, 0, true},
      {"merge mode 4 on one band", 1, W, H, {1, 1}, 0.1f, 4, true},
      {"merge mode 4 in bands", 8, W, H, {1, 1}, 0.1f, 4, true},
      {"merge mode -1 in bands", 8, W, H, {1, 1}, 0.1f, -1, true},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    // A new wand for each row, so that no earlier binding can satisfy the row that skips
    // Initialize.
    auto wand = MakeWand(r.threads, false);
    Image image = SinglePixel();
    if (r.initialise) {
      ASSERT_EQ(wand->Initialize(image.View()), S_OK);
    }
    Mask mask(r.maskW, r.maskH, 0);
    // Fills the whole buffer, not just the visible pixels, so the final comparison notices a write
    // anywhere in it.
    for (size_t i = 0; i < mask.bytes.size(); ++i) mask.bytes[i] = static_cast<unsigned char>(i * 7);
    const std::vector<unsigned char> before = mask.bytes;
    KT_AlphaImage view = mask.View();
    EXPECT_EQ(wand->Apply(view, r.seed, r.tolerance, 1, 1, KT_SELECT_OPERATION(r.mode)), E_FAIL);
    EXPECT_EQ(mask.bytes, before);
  }
}

TEST(MagicWandInitialize, InvalidSourcesAndTheBindingLeft) {
  auto wand = MakeWand(1, false);
  Image image = SinglePixel();
  ASSERT_EQ(wand->Initialize(image.View()), S_OK);
  Mask mask(W, H, 0);
  KT_AlphaImage view = mask.View();

  // Another format is refused before anything changes: the binding stays.
  KT_Image bgr = image.View();
  bgr.format = 0;
  EXPECT_EQ(wand->Initialize(bgr), E_FAIL);
  // Still uses the first binding. The mask began as zeros, so the 255 checked next must come from
  // this call.
  EXPECT_EQ(wand->Apply(view, {7, 5}, 0.0f, 0, 0, KT_SELECT_NEW), S_OK);
  EXPECT_EQ(mask.At(7, 5), 255);

  // A BGRA record of three bytes a pixel gives no usable view: the call
  // answers S_OK, the earlier binding is gone and Apply fails.
  KT_Image narrow = image.View();
  narrow.channels = 3;
  // The stride shrinks with the channel count, so the record agrees with itself.
  narrow.stride = 3 * W;
  EXPECT_EQ(wand->Initialize(narrow), S_OK);
  EXPECT_EQ(wand->Apply(view, {7, 5}, 0.0f, 0, 0, KT_SELECT_NEW), E_FAIL);

  KT_Image empty = image.View();
  empty.pixels = nullptr;
  EXPECT_EQ(wand->Initialize(empty), E_FAIL);
  // Taking a new view restores the pixel pointer, which leaves the height as the sole reason for
  // refusal.
  empty = image.View();
  empty.height = 0;
  EXPECT_EQ(wand->Initialize(empty), E_FAIL);

  EXPECT_EQ(wand->Initialize(image.View()), S_OK);
  EXPECT_EQ(wand->Uninitialize(), S_OK);
  EXPECT_EQ(wand->Apply(view, {7, 5}, 0.0f, 0, 0, KT_SELECT_NEW), E_FAIL);
}

// The predicate receives only the requested size, so the size to fail is kept here and must be set
// before FailAfter.
size_t g_floodWorkSize = 0;
bool IsFloodWork(size_t size) { return size == g_floodWorkSize; }

TEST(MagicWandApply, FloodFillWorkAreaNotAvailable) {
  auto wand = MakeWand(1, false);
  Image image = SinglePixel();
  ASSERT_EQ(wand->Initialize(image.View()), S_OK);
  // The work mask of a 16 x 12 source is 48 x 16 bytes.
  int size = 0;
  // IPP reports errors as negative statuses and warnings as positive ones, hence the comparison
  // with 0.
  ASSERT_GE(ippiFloodFillGetSize(IppiSize{48, 16}, &size), 0);
  // This must equal the wand's request exactly, with its minimum of 16 bytes. Otherwise no
  // allocation matches and the check on failed reports it.
  g_floodWorkSize = size_t(size > 16 ? size : 16);
  Mask mask(W, H, 9);
  const std::vector<unsigned char> before = mask.bytes;
  KT_AlphaImage view = mask.View();
  failalloc::FailAfter(0, &IsFloodWork);
  const HRESULT hr = wand->Apply(view, {7, 5}, 0.0f, 1, 0, KT_SELECT_NEW);
  const bool failed = failalloc::Failed();
  // Switched off before the first check, so that allocations made by the checks are not affected.
  failalloc::FailNone();
  EXPECT_TRUE(failed);
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(mask.bytes, before);
  // No new Initialize comes first: the binding has to survive the failed allocation.
  EXPECT_EQ(wand->Apply(view, {7, 5}, 0.0f, 1, 0, KT_SELECT_NEW), S_OK);
  EXPECT_EQ(mask.At(7, 5), 255);
}

TEST(MagicWandModule, StagedWandBySlot) {
  kelto_test::StagedKelto staged;
  ASSERT_TRUE(staged.Usable()) << dlerror();
  void* out = nullptr;
  ASSERT_EQ(staged.create(IID_MAGIC_WAND, &out), S_OK);
  IKeltoBase* wand = static_cast<IMagicWand*>(out);
  Image image = SinglePixel();
  KT_Image source = image.View();
  EXPECT_EQ(CallSlot(wand, 3, &source), S_OK);
  Mask mask(W, H, 0);
  KT_AlphaImage view = mask.View();
  KT_Point seed{7, 5};
  // Slot calls take the mask and seed by address and the two flags as char; a plain 0 or 1 would
  // be an int.
  EXPECT_EQ(CallSlot(wand, 5, &view, &seed, 0.0f, char(0), char(1), KT_SELECT_NEW), S_OK);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) EXPECT_EQ(mask.At(x, y), Ring(x, y)) << x << "," << y;
  EXPECT_EQ(CallSlot(wand, 4), S_OK);
  EXPECT_EQ(staged.release(&wand), 0);
}

}  // namespace
