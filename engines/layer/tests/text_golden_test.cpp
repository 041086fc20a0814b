// Three fixed texts drawn by the text object against stored PNGs (stand-in
// output of this system's drawing layer, not reference values): a pixel may
// differ by 2 per byte, and 0.5 % of the pixels by more.
// regen_text_golden.sh rewrites the PNGs (VX_TEXT_GOLDEN_WRITE=1).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "layer/text/Text.h"
#include "platform/PngJpeg.h"

namespace layer_text_golden_test {

using Dorvik::Text;

struct Golden {
  const char* name;
  int width, height;
  // Runs on a fresh Text before drawing; width and height above size the bitmap, while the text
  // area is set in here.
  void (*setUp)(Text&);
};

void Plain(Text& t) {
  t.set_disptext(L"Golden text");
  t.set_text_area_size(160, 40);
  // First 0 with count 0 covers the whole text, so later calls with a real range override parts of
  // it.
  t.set_font_attr(0, 0, L"Liberation Sans", 24, 0, 0);
  t.set_fgcolor(0, 6, 0xFF2040E0u);
  t.set_fgcolor(7, 4, 0xFF803000u);
}

void Styled(Text& t) {
  t.set_disptext(L"Two lines\nof text");
  t.set_text_area_size(120, 80);
  t.set_font_attr(0, 0, L"Liberation Sans", 22, 0, 1);
  t.set_font_attr(10, 2, L"Liberation Serif", 22, 1, 0);
  t.set_fgcolor(0, 17, 0xFFFFFFFFu);
  t.set_alignment(10, 7, 2);
  // Characters 4 to 12 are "lines", the line feed and "of ", so the highlight crosses the line
  // break.
  t.set_bgcolor(4, 9, 0xC000A000u);
  t.set_underline(0, 3, 1);
  t.set_border_unit(true);
  t.set_border(6, 0xFF800000u);
}

void Shadowed(Text& t) {
  t.set_disptext(L"Shadow");
  t.set_text_area_size(140, 50);
  t.set_font_attr(0, 0, L"Liberation Sans", 30, 1, 0);
  t.set_fgcolor(0, 6, 0xFF0000FFu);
  t.set_strikethrough(2, 2, 2);
  t.set_shadow(0.6f, 4, 4, 0xFF000000u);
  // Translation sits in the last row: x' = x + 0.2y + 2 and y' = y + 3, so (10, 20) lands on (16,
  // 23).
  const float m[16] = {1, 0, 0, 0, 0.2f, 1, 0, 0, 0, 0, 1, 0, 2, 3, 0, 1};
  t.set_matrix_4x4(m);
}

const Golden kGoldens[] = {{"text_plain", 160, 40, Plain}, {"text_styled", 120, 80, Styled},
                           {"text_shadow", 150, 60, Shadowed}};

std::vector<uint8_t> Render(const Golden& g) {
  Text text(1, nullptr, nullptr);
  g.setUp(text);
  std::vector<uint8_t> px(static_cast<size_t>(g.width) * g.height * 4, 0);
  // EXPECT, because gtest's ASSERT macros can't be used in a function that returns a value.
  EXPECT_EQ(text.draw(px.data(), g.width, g.height), S_OK);
  for (size_t i = 0; i < px.size(); i += 4) std::swap(px[i], px[i + 2]);  // B G R A → R G B A
  return px;
}

std::string PathOf(const Golden& g) { return std::string(VX_TEXT_GOLDEN_DIR) + "/" + g.name + ".png"; }

TEST(TextGolden, FixedTextsMatchTheStoredImages) {
  // Presence alone counts: even an empty value switches to writing, and then nothing is compared.
  const bool write = std::getenv("VX_TEXT_GOLDEN_WRITE") != nullptr;
  for (const Golden& g : kGoldens) {
    const std::vector<uint8_t> px = Render(g);
    if (write) {
      std::vector<const uint8_t*> rows;
      for (int y = 0; y < g.height; ++y) rows.push_back(&px[static_cast<size_t>(y) * g.width * 4]);
      std::ofstream out(PathOf(g), std::ios::binary);
      ASSERT_TRUE(vxpngjpeg::EncodePng(rows.data(), g.width, g.height, 8, 9, [&](const uint8_t* b, size_t n) {
        out.write(reinterpret_cast<const char*>(b), static_cast<std::streamsize>(n));
        // Hands the stream's state back to the encoder after each chunk.
        return static_cast<bool>(out);
      })) << g.name;
      continue;
    }
    std::ifstream in(PathOf(g), std::ios::binary);
    ASSERT_TRUE(in) << PathOf(g);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    vxpngjpeg::RgbaImage stored;
    ASSERT_TRUE(vxpngjpeg::DecodePng(file.data(), file.size(), {}, &stored)) << g.name;
    // The loop below uses one index for both buffers, so a size mismatch must end the test first.
    ASSERT_EQ(stored.width, static_cast<uint32_t>(g.width));
    ASSERT_EQ(stored.height, static_cast<uint32_t>(g.height));
    ASSERT_EQ(stored.bitsPerComponent, 8);
    size_t off = 0, inked = 0;
    for (size_t i = 0; i < px.size(); i += 4) {
      inked += px[i + 3] != 0;
      for (int c = 0; c < 4; ++c) {
        // The bytes promote to int, so the difference can go negative without wrapping.
        if (std::abs(px[i + c] - stored.pixels[i + c]) > 2) {
          ++off;
          // A pixel counts once, however many of its bytes differ.
          break;
        }
      }
    }
    // Without this, a blank drawing would match a blank stored image. For 160 x 40, more than 128
    // of 6400 pixels need ink.
    EXPECT_GT(inked, px.size() / 4 / 50) << g.name;  // the text drew something
    // Integer form of the 0.5 % limit: 6400 pixels allow 32 to differ.
    EXPECT_LE(off * 200, px.size() / 4) << g.name << ": " << off << " pixels differ";
  }
}

}  // namespace layer_text_golden_test
