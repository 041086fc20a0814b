// The magic wand and the fill tool: the colour rule, the refusals, the
// connected region, the banded and single-thread forms, the portable and
// SSE4.1 passes, the edge marks, and slot 8 of the staged plug-in.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "BlendImage.h"
#include "platform/HostInfo.h"
#include "StagedDorvik.h"
#include "layer/base/LayerWorkerPool.h"
#include "layer/edit/FillTool.h"
#include "layer/edit/FillWand.h"
#include "SlotCall.h"

namespace dorvik_fill_test {

using namespace Dorvik;
using blendtest::Image;

constexpr uint32_t kBlue = 0xFF0000FFu;  // B 255, A 255

// Takes the channels in memory order B, G, R, A and keeps the low 8 bits of each.
void Set(Image& img, int x, int y, int b, int g, int r, int a) {
  uint8_t* p = img.at(x, y);
  p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r), p[3] = uint8_t(a);
}

// Reads the four bytes as one little-endian number, blue lowest and alpha highest, so that it
// compares directly with colours such as kBlue.
uint32_t Pixel(Image& img, int x, int y) {
  uint32_t v;
  std::memcpy(&v, img.at(x, y), 4);
  return v;
}

// The wand's output for src from (x, y); E_FAIL etc. in *hr.
Image Wand(Image& src, LayerWorkerPool* pool, bool sse4, int x, int y, float tol, bool continuous, bool aa,
           uint32_t color = kBlue, HRESULT* hr = nullptr) {
  MagicWand wand(pool);
  // Chooses the pass explicitly, so callers must check HasSSE41 before asking for the SSE4.1 one.
  wand.SetSSE4(sse4 ? 1 : 0);
  // Filled with 9, so an output the wand refused to write can be told from one it cleared to 0.
  Image out(src.w, src.h, 9);
  EXPECT_EQ(wand.Initialize(src.data), S_OK);
  const HRESULT r = wand.Apply(out.data, x, y, tol, continuous, aa, color);
  // A caller that expects a refusal passes hr and judges the result itself; without it anything
  // but S_OK fails the test.
  if (hr)
    *hr = r;
  else
    EXPECT_EQ(r, S_OK);
  return out;
}

bool HasSSE41() { return vxsys::CpuAllows(vxsys::CpuFeature::kSSE41); }

TEST(MagicWandFill, ColourRule) {
  // Tolerance 0.1 allows 0.1 * 255 = 25.5 levels, so a difference of 25 is selected and 26 is not.
  // Alpha counts only as zero or not zero: 1 matches 255 even at tolerance 0, and two transparent
  // pixels match whatever their colours. Full tolerance is still not a match for everything, since
  // red is refused from a green seed.
  struct Case {
    int seed[4];
    int pixel[4];
    float tolerance;
    bool selected;
  } cases[] = {
      {{100, 100, 100, 255}, {125, 100, 100, 255}, 0.1f, true},
      {{100, 100, 100, 255}, {126, 100, 100, 255}, 0.1f, false},
      {{100, 100, 100, 255}, {100, 100, 100, 0}, 0.1f, false},
      {{100, 100, 100, 255}, {100, 100, 100, 1}, 0.0f, true},
      {{100, 100, 100, 255}, {101, 100, 100, 255}, 0.0f, false},
      {{0, 255, 0, 255}, {0, 0, 255, 255}, 1.0f, false},
      {{0, 255, 0, 255}, {0, 200, 0, 255}, 1.0f, true},
      {{100, 100, 100, 0}, {7, 8, 9, 0}, 0.0f, true},
      {{100, 100, 100, 0}, {100, 100, 100, 1}, 1.0f, false},
  };
  for (const bool sse4 : {false, true}) {
    if (sse4 && !HasSSE41()) continue;
    for (const Case& c : cases) {
      // 20 pixels so that the SSE4.1 passes take whole groups.
      Image src(20, 2);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 20; ++x) Set(src, x, y, c.pixel[0], c.pixel[1], c.pixel[2], c.pixel[3]);
      // One pixel holds the seed colour and the other 39 the colour under test. The wand runs
      // without the connected option, so row 1 is judged by colour alone.
      Set(src, 0, 0, c.seed[0], c.seed[1], c.seed[2], c.seed[3]);
      Image out = Wand(src, nullptr, sse4, 0, 0, c.tolerance, false, false);
      EXPECT_EQ(Pixel(out, 0, 0), kBlue);
      // Unselected pixels must read 0 and not the 9 the output was filled with: a successful Apply
      // writes them too.
      for (int x = 1; x < 20; ++x)
        EXPECT_EQ(Pixel(out, x, 1), c.selected ? kBlue : 0u) << "x " << x << " sse4 " << sse4 << " pixel "
                                                                << c.pixel[0] << "," << c.pixel[1] << ","
                                                                << c.pixel[2] << "," << c.pixel[3];
    }
  }
}

TEST(MagicWandFill, RefusalsLeaveTheOutputUnchanged) {
  Image src(8, 4, 50);
  // Tolerances below 0 and above 1, then drop points just outside the 8 x 4 image: x = 8 and y = 4
  // are one past the last column and row.
  struct Case {
    int x, y;
    float tol;
  } cases[] = {{0, 0, -0.1f}, {0, 0, 1.5f}, {8, 0, 0.5f}, {0, 4, 0.5f}, {-1, 0, 0.5f}};
  for (const Case& c : cases) {
    HRESULT hr = S_OK;
    Image out = Wand(src, nullptr, false, c.x, c.y, c.tol, false, false, kBlue, &hr);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(out.bytes, Image(8, 4, 9).bytes);
  }
  MagicWand wand(nullptr);
  Image wide = src;
  wide.data.ePixelFormat = PIXEL_BGRA64;
  EXPECT_EQ(wand.Initialize(wide.data), E_FAIL);
  Image three = src;
  three.data.nChannelNumber = 3;
  EXPECT_EQ(wand.Initialize(three.data), E_FAIL);
  // Not initialised; then outputs of another size, channel count or stride.
  Image out(8, 4, 9);
  // The two refused Initialize calls above leave the wand without a source, so Apply is refused as
  // well.
  EXPECT_EQ(wand.Apply(out.data, 0, 0, 0.5f, 0, 0, kBlue), E_FAIL);
  ASSERT_EQ(wand.Initialize(src.data), S_OK);
  Image small(7, 4, 9);
  EXPECT_EQ(wand.Apply(small.data, 0, 0, 0.5f, 0, 0, kBlue), E_FAIL);
  out.data.nChannelNumber = 1;
  EXPECT_EQ(wand.Apply(out.data, 0, 0, 0.5f, 0, 0, kBlue), E_FAIL);
  out.data.nChannelNumber = 4;
  // One byte short of the 8 * 4 = 32 a row needs.
  out.data.nStride = 31;
  EXPECT_EQ(wand.Apply(out.data, 0, 0, 0.5f, 0, 0, kBlue), E_FAIL);
  EXPECT_EQ(out.bytes, Image(8, 4, 9).bytes);
  // Rows are written nStride apart.
  std::vector<uint8_t> padded(size_t(40) * 4, 9);
  out.data.pBuffer = padded.data();
  out.data.nStride = 40;
  ASSERT_EQ(wand.Apply(out.data, 0, 0, 0.5f, 0, 0, kBlue), S_OK);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(std::memcmp(&padded[y * 40 + 4 * x], &kBlue, 4), 0);
    // Bytes 32 to 39 of each row are padding and must keep their 9.
    for (int k = 32; k < 40; ++k) EXPECT_EQ(padded[y * 40 + k], 9);
  }

  CFillTool tool(nullptr);
  FillParam fill;
  // A default BufferData has no pixels; it is refused with E_POINTER both as source and as target.
  BufferData none;
  EXPECT_EQ(tool.Process(&none, &out.data, &fill), E_POINTER);
  EXPECT_EQ(tool.Process(&src.data, &none, &fill), E_POINTER);
}

// Two identical squares split by one column of another colour, both on
// the image's edges: only the one under the drop point.
TEST(MagicWandFill, ConnectedOnlyKeepsTheRegionUnderTheDropPoint) {
  LayerWorkerPool pool;
  ASSERT_EQ(pool.Initialize(4), S_OK);
  for (const bool sse4 : {false, true}) {
    if (sse4 && !HasSSE41()) continue;
    Image src(41, 20);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 41; ++x) Set(src, x, y, 10, 20, 30, 255);
    // The dividing column differs in blue alone, which is enough at tolerance 0.
    for (int y = 0; y < 20; ++y) Set(src, 20, y, 200, 20, 30, 255);
    for (const bool connected : {false, true}) {
      Image out = Wand(src, &pool, sse4, 3, 5, 0.0f, connected, false);
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 41; ++x) {
          // Column 20 is never wanted. The right half has the seed's colour, so it is selected
          // unless the region has to be connected to (3, 5).
          const bool want = x < 20 || (!connected && x > 20);
          ASSERT_EQ(Pixel(out, x, y), want ? kBlue : 0u) << x << "," << y << " connected " << connected;
        }
    }
  }
}

TEST(MagicWandFill, EdgeMarksAroundASinglePixel) {
  for (const bool sse4 : {false, true}) {
    if (sse4 && !HasSSE41()) continue;
    Image src(40, 9, 0);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 40; ++x) Set(src, x, y, 0, 0, 0, 255);
    Set(src, 20, 4, 100, 150, 200, 255);
    for (const uint32_t colour : {kBlue, 0x80112233u}) {
      Image out = Wand(src, nullptr, sse4, 20, 4, 0.0f, false, true, colour);
      const uint32_t alpha = colour >> 24;
      // A 255 gives 127, A 128 gives 63.
      const uint32_t rim = (colour & 0xFFFFFFu) | ((alpha == 255 ? 127u : 63u) << 24);
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 40; ++x) {
          // The centre is tested first, so near stands for the eight neighbours, diagonals
          // included; pixels farther out must be 0.
          const bool centre = x == 20 && y == 4, near = x >= 19 && x <= 21 && y >= 3 && y <= 5;
          ASSERT_EQ(Pixel(out, x, y), centre ? colour : near ? rim : 0u) << x << "," << y;
        }
    }
  }
}

Image RandomImage(std::mt19937& random, int w, int h) {
  // A few colours near each other, some transparent, so that every rule
  // and region shape turns up.
  static const int palette[][4] = {{10, 20, 30, 255}, {14, 22, 30, 255}, {40, 20, 30, 255},
                                   {10, 20, 30, 0},   {90, 90, 90, 200},  {12, 25, 28, 9}};
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The 6 is the number of palette rows and has to change with them.
      const int* c = palette[random() % 6];
      Set(img, x, y, c[0], c[1], c[2], c[3]);
    }
  return img;
}

TEST(MagicWandFill, PortableAndSSE41PassesGiveTheSameBytes) {
  if (!HasSSE41()) GTEST_SKIP() << "no SSE4.1";
  LayerWorkerPool pool;
  ASSERT_EQ(pool.Initialize(4), S_OK);
  // The fixed seed repeats the same images in every run, so a failure can be reproduced from its
  // message.
  std::mt19937 random(422);
  for (int n = 0; n < 200; ++n) {
    // Widths from 1 to 70 cover images too narrow for a whole SIMD group as well as rows that
    // leave a remainder after the last one.
    const int w = 1 + int(random() % 70), h = 1 + int(random() % 40);
    Image src = RandomImage(random, w, h);
    const int x = int(random() % unsigned(w)), y = int(random() % unsigned(h));
    const float tol = float(random() % 101) / 100.0f;
    // Bit 0 is the connected option and bit 1 the edge marks, so 0 to 3 runs through the four
    // combinations.
    for (int options = 0; options < 4; ++options) {
      const bool connected = options & 1, aa = options & 2;
      Image plain = Wand(src, &pool, false, x, y, tol, connected, aa);
      Image simd = Wand(src, &pool, true, x, y, tol, connected, aa);
      ASSERT_EQ(plain.bytes, simd.bytes) << w << "x" << h << " options " << options;
    }
  }
}

// 3 pixels wide on 4 workers: the calling thread alone, with the bytes of
// the banded path on the same pixels padded by columns never selected.
TEST(MagicWandFill, NarrowImageOnTheCallingThreadEqualsTheBandedPath) {
  LayerWorkerPool pool;
  ASSERT_EQ(pool.Initialize(4), S_OK);
  std::mt19937 random(7);
  for (int options = 0; options < 4; ++options) {
    Image narrow = RandomImage(random, 3, 24);
    // The drop pixel is set to a known opaque colour, so the seed does not depend on the random
    // image.
    Set(narrow, 1, 10, 10, 20, 30, 255);
    Image padded(24, 24);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x) {
        if (x < 3)
          std::memcpy(padded.at(x, y), narrow.at(x, y), 4);
        else
          Set(padded, x, y, 250, 0, 250, 255);
      }
    const bool connected = options & 1, aa = options & 2;
    Image a = Wand(narrow, &pool, false, 1, 10, 0.05f, connected, aa);
    Image b = Wand(padded, &pool, false, 1, 10, 0.05f, connected, aa);
    // Just the three shared columns are compared, since with edge marks on the filler column
    // beside them may carry a rim.
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 3; ++x) ASSERT_EQ(Pixel(a, x, y), Pixel(b, x, y)) << x << "," << y;
  }
}

TEST(MagicWandFill, BandsSplitTheRowsAndTheLastTakesTheRest) {
  MagicWand wand(nullptr);
  MagicWandRect band;
  // 11 rows over 4 bands give 11 / 4 = 2 rows each. The last band starts at 3 * 2 = 6 and takes
  // the remaining 11 - 6 = 5, so no row is lost to the division.
  const MagicWandRect whole{0, 0, 10, 11};
  ASSERT_EQ(wand.GetBlockRect_H(band, whole, 0, 4), S_OK);
  EXPECT_EQ(band.y, 0);
  EXPECT_EQ(band.height, 2);
  wand.GetBlockRect_H(band, whole, 3, 4);
  EXPECT_EQ(band.y, 6);
  EXPECT_EQ(band.height, 5);
  EXPECT_EQ(band.width, 10);
}

TEST(MagicWandFill, BoundingBoxIsTheWholeSource) {
  CFillTool tool(nullptr);
  Image src(13, 7);
  FillToolParam p;
  p.pBufIn = &src.data;
  // The drop point lies far outside the 13 x 7 source, which shows that it plays no part in the
  // box. Right and bottom are the width and height, one past the last pixel.
  p.prmFill.DropPt = {100, -50};
  Rect box;
  ASSERT_EQ(tool.GetBoundingBox(box, &p), S_OK);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.right, 13);
  EXPECT_EQ(box.bottom, 7);
}

// Slot 8 of the staged plug-in: a red disc on white, the drop point in the
// disc, connected-only, blue at opacity 100: exactly the disc turns blue.
TEST(MagicWandFill, FillSlotOfTheStagedPluginFillsTheDisc) {
  // Declared before the engine pointer and kept to the end of the test, as the engine's code comes
  // from the library it loads.
  std::unique_ptr<MacUtil::Soloader> loader;
  IDorvik2* engine = nullptr;
  dorvik_staged::LoadStagedDorvik(loader, engine);
  if (!engine) return;
  Image layer(32, 32);
  std::vector<bool> disc(32 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const int dx = x - 12, dy = y - 14;
      // Radius 6 around (12, 14), so the disc spans columns 6 to 18 and rows 8 to 20, clear of the
      // second red area that starts at (24, 24).
      disc[y * 32 + x] = dx * dx + dy * dy <= 36;
      if (disc[y * 32 + x])
        Set(layer, x, y, 0, 0, 255, 255);
      else
        Set(layer, x, y, 255, 255, 255, 255);
    }
  // A second red disc apart from the first stays red.
  for (int y = 24; y < 30; ++y)
    for (int x = 24; x < 30; ++x) Set(layer, x, y, 0, 0, 255, 255);
  const Image before(layer);
  Image out(layer);
  FillToolParam p;
  p.pBufIn = &layer.data;
  // Fractional on purpose for the check: whether x is cut to 12 or rounded to 13, the point stays
  // well inside the disc.
  p.prmFill.DropPt = {12.7f, 14.2f};
  p.prmFill.fTolerance = 0.2f;
  p.prmFill.bOption[FILL_TOOL_OPTION_CONSECUTIVE_PIXEL] = true;
  p.prmFill.FillColor.B = 255;
  p.prmFill.FillColor.A = 255;
  p.prmBlend.nOpacity = 100;
  p.prmBlend.bOpaqueBackground = false;
  p.ApplyROI = {0, 0, 32, 32};
  ASSERT_EQ(CallSlot(engine, 8, &out.data, &p), S_OK);
  // Pixel takes a non-const Image although it just reads, hence the cast; before is not changed.
  Image& reference = const_cast<Image&>(before);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      if (disc[y * 32 + x])
        ASSERT_EQ(Pixel(out, x, y), kBlue) << x << "," << y;
      else
        ASSERT_EQ(Pixel(out, x, y), Pixel(reference, x, y)) << x << "," << y;
    }
  // The source layer must come through unchanged, as the fill goes to out.
  EXPECT_EQ(layer.bytes, before.bytes);
}

}  // namespace dorvik_fill_test
