// The magic wand's forms against each other: one band, two and eight bands
// on the workers, plain and vector loops, byte for byte on random photos in
// every flag and merge combination.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "selection/tests/WandFixture.h"

namespace {

using namespace wandtest;
using kelto::MagicWand;

// Smooth random colours with noise and a few transparent blotches, so that
// regions have ragged, touching edges.
Image Photo(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-6, 6);
  Image image(w, h, {0, 0, 0, 255});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The clamp keeps the noise from wrapping round in a byte: base 3 with noise -6 gives 0, not
      // 253.
      auto ch = [&](int base) { return static_cast<unsigned char>(std::clamp(base + noise(rng), 0, 255)); };
      // Clears whole cells of 5 x 4 pixels. The cell in column 1, row 5 gives 7 + 15 = 22, a
      // multiple of 11, so pixels (5, 20) to (9, 23) are transparent; the cell in column 1, row 0
      // gives 7 and stays opaque.
      const bool clear = ((x / 5) * 7 + (y / 4) * 3) % 11 == 0;
      image.Set(x, y, {ch((x * 5) % 256), ch((y * 9) % 256), ch(((x + y) * 3) % 256),
                       static_cast<unsigned char>(clear ? 0 : 255)});
    }
  return image;
}

std::vector<unsigned char> ClickOnce(MagicWand& wand, Image& image, KT_Point seed, float tol, bool cont, bool aa,
                               int mode) {
  EXPECT_EQ(wand.Initialize(image.View()), S_OK);
  Mask mask(image.width, image.height, 0);
  // The destination starts from the same uneven bytes at each click, so earlier merges leave no
  // trace in the comparison. As 13 is odd, 256 successive bytes take every value once, which gives
  // the merges a wide range of old values to work on.
  for (size_t i = 0; i < mask.bytes.size(); ++i) mask.bytes[i] = static_cast<unsigned char>(i * 13 + 5);
  KT_AlphaImage view = mask.View();
  EXPECT_EQ(wand.Apply(view, seed, tol, cont, aa, KT_SELECT_OPERATION(mode)), S_OK);
  return mask.bytes;
}


TEST(MagicWandForms, EqualOnRandomPhotos) {
  if (!engutil::g_is_support_SSE41) GTEST_LOG_(INFO) << "no SSE4.1 here: the plain loops only";
  const std::vector<Config> configs = AllConfigs();
  std::vector<std::unique_ptr<MagicWand>> wands;
  for (const Config& c : configs) wands.push_back(MakeWand(c.threads, c.simd));
  // One band with the plain loops is the yardstick: at a thread count of 1 ApplyBody signals no
  // worker.
  auto reference = MakeWand(1, false);
  ASSERT_EQ(reference->ThreadCount(), 1);
  for (unsigned photo = 0; photo < 3; ++photo) {
    // The photos are 67 x 41, 83 x 32 and 99 x 23. Each width is 3 more than a multiple of 16, and
    // eight bands split 41 and 23 rows unevenly.
    Image image = Photo(67 + 16 * photo, 41 - 9 * photo, photo);
    std::mt19937 rng(100 + photo);
    for (int cont = 0; cont < 2; ++cont)
      for (int aa = 0; aa < 2; ++aa)
        for (int mode = 0; mode < 4; ++mode) {
          const KT_Point seed{int(rng() % unsigned(image.width)), int(rng() % unsigned(image.height))};
          const float tol = float(rng() % 40) / 100.0f;
          const std::vector<unsigned char> expected = ClickOnce(*reference, image, seed, tol, cont, aa, mode);
          for (size_t i = 0; i < configs.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "photo " << photo << " cont " << cont << " aa " << aa << " mode "
                                            << mode << ", " << configs[i].threads << " workers, simd "
                                            << configs[i].simd);
            ASSERT_EQ(ClickOnce(*wands[i], image, seed, tol, cont, aa, mode), expected);
          }
        }
  }
}

TEST(MagicWandForms, OneRowOnEightWorkers) {
  // Bands 0 to 6 are empty and band 7 holds the row.
  auto wand = MakeWand(8, false);
  ASSERT_EQ(wand->ThreadCount(), 8);
  // The band height is 1 / 8 = 0 in integers, so the last band gets 1 - 0 * 7 = 1 row, starting at
  // row 0.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(wand->GetBlockRect_H({0, 0, 37, 1}, i, 8).height, 0);
  const KT_Rect last = wand->GetBlockRect_H({0, 0, 37, 1}, 7, 8);
  EXPECT_EQ(last.y, 0);
  EXPECT_EQ(last.height, 1);
  Image image = Photo(37, 1, 9);
  auto reference = MakeWand(1, false);
  for (const Config& c : AllConfigs()) {
    auto other = MakeWand(c.threads, c.simd);
    for (int aa = 0; aa < 2; ++aa)
      EXPECT_EQ(ClickOnce(*other, image, {5, 0}, 0.3f, 1, aa, 1), ClickOnce(*reference, image, {5, 0}, 0.3f, 1, aa, 1));
  }
}

}  // namespace
