// The fill manager's records, the mask's classification, the variant
// choice, the protected rectangles, the working scale, the mask measures,
// the progress before a fill, and the memory check's trial sizes (formed
// in 64 bits; FailingAlloc records the sizes asked for).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "FacadeLogLines.h"
#include "FailingAlloc.h"
#include "photo/fill/FillManager.h"
#include "photo/base/AmbrelConfig.h"

namespace {

using photo::FillManager;
using photo::FILL_ALGORITHM_BOUNDED_SCALE;
using photo::FILL_ALGORITHM_GLOBAL;

// The lines logged since the last call.
std::vector<std::string> Take(LogLines& log) {
  // The copy is taken before the clear, so a later check cannot be met by a line that an earlier
  // call logged.
  std::vector<std::string> lines = log.Texts();
  log.Clear();
  return lines;
}

// Matches a substring within one line, so an expected text may leave out a line's head or tail:
// "(b) Invalid Rect index: 0" is found whatever coordinates follow it.
bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// A packed picture of 4 bytes a pixel, each byte 128. Record() hands out a pointer into pixels,
// not a copy, so the Picture has to outlive the use of its record. size_t(w) comes first in the
// product so that the size is formed in size_t and not in int.
struct Picture {
  Picture(int w, int h) : width(w), height(h), pixels(size_t(w) * h * 4, 128) {}
  FillImage Record() { return FillImage{width, height, width * 4, 0, pixels.data()}; }
  int width, height;
  std::vector<uint8_t> pixels;
};

// One byte a pixel in rows without padding: 0 is known, 255 is hole. As with Picture, Record()
// points into the live vector.
struct Mask {
  Mask(int w, int h) : width(w), height(h), bytes(size_t(w) * h, 0) {}
  uint8_t& at(int x, int y) { return bytes[size_t(y) * width + x]; }
  // The upper bounds are exclusive, so Box(20, 20, 30, 30) marks 10 x 10 = 100 pixels. Nothing is
  // clipped: the box has to lie within the mask.
  void Box(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) at(x, y) = 255;
  }
  FillMask Record() { return FillMask{width, height, width, bytes.data()}; }
  int width, height;
  std::vector<uint8_t> bytes;
};

// One byte backs pictures of up to 32767 x 32767, so the test relies on the setters judging the
// numbers and the pointer without reading pixels.
TEST(FillManagerRecords, PictureChecks) {
  uint8_t byte = 0;
  std::vector<uint8_t*> rows(10, &byte);
  struct Case {
    const char* name;
    int32_t width, height, stride;
    uint8_t* buffer;
    bool accepted;
  };
  // Sides from 1 to 32767 pass. At format 0 a stride of exactly width x 4 is enough (4 at width
  // 1), while 39 at width 10 is one byte short of the row.
  const Case cases[] = {
      {"largest", 32767, 32767, 4 * 32767, &byte, true},
      {"smallest", 1, 1, 4, &byte, true},
      {"width 32768", 32768, 10, 4 * 32768, &byte, false},
      {"height 32768", 10, 32768, 40, &byte, false},
      {"width 0", 0, 10, 40, &byte, false},
      {"stride 0", 10, 10, 0, &byte, false},
      {"negative stride", 10, 10, -40, &byte, false},
      {"null buffer", 10, 10, 40, nullptr, false},
      {"stride below the row", 10, 10, 39, &byte, false},
  };
  FillManager manager;
  for (const Case& c : cases) {
    EXPECT_EQ(manager.SetFillImage(FillImage{c.width, c.height, c.stride, 0, c.buffer}), c.accepted) << c.name;
    // The chunk form has no stride to check; its table holds a row for
    // every line of the picture.
    const bool chunk = c.width >= 1 && c.width <= 32767 && c.height >= 1 && c.height <= 32767 && c.buffer;
    // At least one entry is kept, so a case with a height of 0 or less would not ask for a
    // wrapped, huge size or pass on a data() that may be null.
    std::vector<uint8_t*> table(static_cast<size_t>(std::max(c.height, 1)), &byte);
    // The three bad strides refused above are accepted here. In the null case it is the row table
    // itself that is null, not the rows in it.
    EXPECT_EQ(manager.SetFillImageChunk(FillImageChunk{c.width, c.height, 0, c.buffer ? table.data() : nullptr}),
              chunk)
        << c.name;
  }
  // The format is not checked when a picture is set (one of no known pixel
  // size is neither converted nor written); the 16-bit form's rows are
  // checked at 8 bytes a pixel.
  EXPECT_TRUE(manager.SetFillImage(FillImage{10, 10, 1, 7, &byte}));
  EXPECT_TRUE(manager.SetFillImageChunk(FillImageChunk{10, 10, 7, rows.data()}));
  EXPECT_FALSE(manager.SetFillImage(FillImage{10, 10, 79, 1, &byte}));
  EXPECT_TRUE(manager.SetFillImage(FillImage{10, 10, 80, 1, &byte}));
}

// Addresses print as their low 32 bits in eight hex digits, whatever the
// platform's pointer size.
TEST(FillManagerRecords, LogLinesOfTheSetters) {
  LogLines log;
  FillManager manager;
  // Made-up addresses: the setters print them and must not follow them. The low 32 bits of
  // 0x123456789ABC are 0x56789ABC, and a 32-bit uintptr_t would cut the value to the same bits.
  // 0xABC shows the zero padding.
  auto* far = reinterpret_cast<uint8_t*>(uintptr_t(0x123456789ABCull));
  auto* near = reinterpret_cast<uint8_t*>(uintptr_t(0xABCull));
  EXPECT_TRUE(manager.SetFillImage(FillImage{640, 480, 5120, 1, far}));
  EXPECT_TRUE(log.Has("FillManager::SetFillImage FillImage(image width:640, height:480, stride:5120, format:1, "
                      "buffer:0x56789ABC)"));
  // Refused for its width of 0, yet the record is logged as well as the "invalid!" line, so a
  // refused call still shows what it was given.
  EXPECT_FALSE(manager.SetFillImage(FillImage{0, 480, 2560, 0, near}));
  EXPECT_TRUE(log.Has("FillManager::SetFillImage FillImage(image width:0, height:480, stride:2560, format:0, "
                      "buffer:0x00000ABC)"));
  EXPECT_TRUE(log.Has("FillManager::SetFillImage invalid!"));
  EXPECT_FALSE(manager.SetFillImageChunk(FillImageChunk{5, 32768, 0, reinterpret_cast<uint8_t**>(far)}));
  EXPECT_TRUE(log.Has("FillManager::SetFillImageChunk FillImage(image width:5, height:32768, format:0, "
                      "buffer:0x56789ABC)"));
  EXPECT_TRUE(log.Has("FillManager::SetFillImageChunk invalid!"));
  EXPECT_FALSE(manager.SetFillMask(FillMask{7, 8, 9, nullptr}));
  EXPECT_TRUE(log.Has("FillManager::SetFillMask(mask width:7, height:8, stride:9, buffer:0x00000000)"));
}

// Setting a picture drops the mask even when it is the same picture again, so a caller has to set
// the mask after each picture and before asking for a fill.
TEST(FillManagerRecords, PictureAfterMaskForgetsTheMask) {
  Picture picture(64, 64);
  Mask mask(64, 64);
  mask.Box(20, 20, 30, 30);
  FillManager manager;
  ASSERT_TRUE(manager.SetFillImage(picture.Record()));
  ASSERT_TRUE(manager.SetFillMask(mask.Record()));
  FillMaskStatus status;
  manager.QueryFillMaskStatus(status);
  EXPECT_EQ(status.nStatus, 1);
  ASSERT_TRUE(manager.SetFillImage(picture.Record()));
  // status still holds 1 from the first query, so the 0 shows that the query writes it anew.
  manager.QueryFillMaskStatus(status);
  EXPECT_EQ(status.nStatus, 0);
  // The output matches the picture's size and format, which leaves the missing mask as the reason
  // for the refusal.
  FillImage output = picture.Record();
  int32_t suggested = -1;
  EXPECT_EQ(manager.GetFillImage(output, 0, suggested), E_INVALIDARG);
}

TEST(FillManagerRecords, GetRefusesMissingOrUnwritableOutput) {
  Picture picture(64, 64), copy(64, 64);
  Mask mask(64, 64);
  mask.Box(20, 20, 30, 30);
  FillManager manager;
  ASSERT_TRUE(manager.SetFillImage(picture.Record()));
  ASSERT_TRUE(manager.SetFillMask(mask.Record()));
  struct Case {
    const char* name;
    FillImage output;
  };
  const Case cases[] = {
      {"null buffer", FillImage{64, 64, 256, 0, nullptr}},
      {"narrower than the picture", FillImage{63, 64, 256, 0, copy.pixels.data()}},
  };
  for (Case c : cases) {
    int32_t suggested = -1;
    EXPECT_EQ(manager.GetFillImage(c.output, 0, suggested), E_INVALIDARG) << c.name;
    // A refusal leaves suggested as the caller set it and the output's pixels untouched.
    EXPECT_EQ(suggested, -1) << c.name;
    EXPECT_EQ(copy.pixels, std::vector<uint8_t>(copy.pixels.size(), 128)) << c.name;
  }
  // An output of a format the fill does not write is filled and left as it
  // is.
  for (int32_t format : {2, -1}) {
    int32_t suggested = -1;
    FillImage output{64, 64, 256, format, copy.pixels.data()};
    // The same manager has just refused two calls and still fills here, twice in a row, so neither
    // a refusal nor a finished fill drops the picture and the mask.
    EXPECT_EQ(manager.GetFillImage(output, 0, suggested), S_OK) << format;
    EXPECT_EQ(copy.pixels, std::vector<uint8_t>(copy.pixels.size(), 128)) << format;
  }
  FillImageChunk chunk{64, 64, 3, nullptr};
  int32_t suggested = -1;
  EXPECT_EQ(manager.GetFillImageChunk(chunk, 0, suggested), E_INVALIDARG);
}

// Each mask has 40 x 40 = 1600 pixels. Statuses 1 and 4 are both accepted; 4 marks a large hole
// and starts at exactly a quarter, 40 x 10 = 400 pixels. Status 2 means no hole and 3 means
// nothing known is left. A refused mask still leaves its verdict to be queried.
TEST(FillManagerMask, Classification) {
  const int w = 40, h = 40;
  struct Case {
    const char* name;
    void (*draw)(Mask&);
    int32_t width;
    bool accepted;
    int32_t status;
  };
  const Case cases[] = {
      {"10 %", [](Mask& m) { m.Box(0, 0, 16, 10); }, w, true, 1},
      {"30 %", [](Mask& m) { m.Box(0, 0, 40, 12); }, w, true, 4},
      {"exactly a quarter", [](Mask& m) { m.Box(0, 0, 40, 10); }, w, true, 4},
      {"empty", [](Mask&) {}, w, false, 2},
      {"full", [](Mask& m) { m.Box(0, 0, 40, 40); }, w, false, 3},
      // Every fifth pixel each way: 4 % covered, all of it once dilated by 2.
      {"fine grid",
       [](Mask& m) {
         // Points at 2, 7 ... 37 make 8 x 8 = 64 pixels. Dilated by 2, each becomes a 5 x 5
         // square, and 64 x 25 = 1600 tile the mask without a gap, so it is refused as full
         // despite its small plain area.
         for (int y = 2; y < 40; y += 5)
           for (int x = 2; x < 40; x += 5) m.at(x, y) = 255;
       },
       w, false, 3},
  };
  for (const Case& c : cases) {
    Picture picture(w, h);
    Mask mask(w, h);
    c.draw(mask);
    // A new manager for each case keeps an earlier status from passing for this one.
    FillManager manager;
    ASSERT_TRUE(manager.SetFillImage(picture.Record()));
    EXPECT_EQ(manager.SetFillMask(mask.Record()), c.accepted) << c.name;
    FillMaskStatus status;
    manager.QueryFillMaskStatus(status);
    EXPECT_EQ(status.nStatus, c.status) << c.name;
  }
}

// Each bad mask breaks one rule: a stride of 0, a width of 31 against the picture's 32, then no
// hole pixel at all. Take() empties the log between them, so a line found belongs to the call just
// made. The last call shows that the refusals leave the picture in place.
TEST(FillManagerMask, RecordAndSizeChecksLogTheirLines) {
  LogLines log;
  Picture picture(32, 32);
  Mask mask(32, 32), other(31, 32);
  mask.Box(4, 4, 8, 8);
  other.Box(4, 4, 8, 8);
  FillManager manager;
  ASSERT_TRUE(manager.SetFillImage(picture.Record()));
  FillMask bad = mask.Record();
  bad.nStride = 0;
  EXPECT_FALSE(manager.SetFillMask(bad));
  EXPECT_TRUE(Contains(Take(log), "FillManager::SetFillMask invalid!"));
  EXPECT_FALSE(manager.SetFillMask(other.Record()));
  EXPECT_TRUE(Contains(Take(log), "FillManager::SetFillMask invalid with source!"));
  Mask empty(32, 32);
  EXPECT_FALSE(manager.SetFillMask(empty.Record()));
  EXPECT_TRUE(Contains(Take(log), "FillManager::SetFillMask invalid mask area!"));
  EXPECT_TRUE(manager.SetFillMask(mask.Record()));
}

TEST(FillManagerMask, BorderShareAndVariant) {
  // 100 x 100: the top rows and both side columns, 3 deep: 302 of the 396
  // border pixels.
  Picture picture(100, 100);
  Mask border(100, 100), inner(100, 100);
  border.Box(0, 0, 100, 3);
  border.Box(0, 0, 3, 100);
  border.Box(97, 0, 100, 100);
  inner.Box(40, 40, 50, 50);
  FillManager manager;
  ASSERT_TRUE(manager.SetFillImage(picture.Record()));
  ASSERT_TRUE(manager.SetFillMask(border.Record()));
  // The border has 4 x 100 - 4 = 396 pixels, each corner counted once. The top row gives 100, the
  // two sides 98 each between the first and last rows, and the bottom row 3 + 3, in all 302.
  EXPECT_FLOAT_EQ(manager.BorderMaskRatio(), 302.0f / 396.0f);
  // With about 76 % of the border in the hole, the global variant is chosen for each of these
  // seeds, -1 included.
  for (int seed : {0, 2, 3, -1}) {
    manager.DetermineFillAlgorithm(seed);
    EXPECT_EQ(manager.Parameter().nFillAlgorithm, FILL_ALGORITHM_GLOBAL) << seed;
  }
  // A second mask replaces the first without a new picture, and the share is measured anew.
  ASSERT_TRUE(manager.SetFillMask(inner.Record()));
  EXPECT_FLOAT_EQ(manager.BorderMaskRatio(), 0.0f);
  struct Case {
    int seed;
    int32_t expected;
  };
  // In order: -1 keeps what the seed before it chose.
  const Case cases[] = {{3, 0}, {4, 1}, {5, 2}, {-1, 2}, {-3, 0}, {7, 1}, {-1, 1}, {-2, 1}, {-6, 0}};
  // The variant is the seed modulo 3, brought into 0 ... 2: 7 gives 1, and -2 also gives 1, where
  // C++'s own -2 % 3 is -2. Seed -1 is the exception. It comes twice because after 5 both keeping
  // and modulo give 2, while after 7 keeping gives 1 and modulo would give 2.
  for (const Case& c : cases) {
    manager.DetermineFillAlgorithm(c.seed);
    EXPECT_EQ(manager.Parameter().nFillAlgorithm, c.expected) << c.seed;
  }
}

TEST(FillManagerMask, BorderShareOfThinMasks) {
  struct Case {
    const char* name;
    int w, h;
    std::vector<uint8_t> bytes;
    float ratio;
  };
  const Case cases[] = {
      // One row: counted as the first and the last row, over 2 (w + 1) - 4.
      {"one row", 4, 1, {255, 0, 0, 0}, 2.0f / 6.0f},
      {"one column", 1, 4, {0, 255, 0, 0}, 2.0f / 6.0f},
      {"corner of 5 x 5", 5, 5, std::vector<uint8_t>(25, 0), 1.0f / 16.0f},
  };
  for (Case c : cases) {
    // The case is taken by copy because its bytes are written here. The corner lies on both a row
    // and a column but counts once, over 2 (5 + 5) - 4 = 16.
    if (c.w == 5) c.bytes[0] = 255;
    Picture picture(c.w, c.h);
    FillManager manager;
    ASSERT_TRUE(manager.SetFillImage(picture.Record()));
    FillMask mask{c.w, c.h, c.w, c.bytes.data()};
    // The result is left unchecked, as the share is what is tested. In the one-column case the
    // pixel in row 1, dilated by 2, covers all 4 rows, so a mask that counts as full is measured
    // too.
    manager.SetFillMask(mask);
    EXPECT_FLOAT_EQ(manager.BorderMaskRatio(), c.ratio) << c.name;
  }
}

TEST(FillManagerRectangles, CorrectionsAndRefusals) {
  LogLines log;
  Picture picture(100, 100);
  FillManager manager;
  ASSERT_TRUE(manager.SetFillImage(picture.Record()));
  struct Case {
    const char* name;
    RECT in, out;
    bool accepted;
    const char* line;
  };
  // The log prints left, right, top, bottom, unlike RECT's left, top, right, bottom: {-5, -5, 10,
  // 10} appears as (-5, 10, -5, 10). Line (a) goes with raising negative edges to 0, (b) with
  // clipping to 100, (c) with swapping reversed edges, and (d) with refusing a rectangle that
  // spans the whole picture.
  const Case cases[] = {
      {"negative corner", {-5, -5, 10, 10}, {0, 0, 10, 10}, true, "(a) Invalid Rect index: 0, rect (-5, 10, -5, 10)"},
      {"past the picture", {90, 80, 120, 130}, {90, 80, 100, 100}, true, "(b) Invalid Rect index: 0"},
      {"swapped", {30, 40, 10, 20}, {10, 20, 30, 40}, true, "(c) Invalid Rect index: 0"},
      {"whole picture", {0, 0, 100, 100}, {0, 0, 100, 100}, false, "(d) Invalid Rect index: 0"},
      {"larger than the picture", {-1, 0, 101, 100}, {-1, 0, 101, 100}, false, "(d) Invalid Rect index: 0"},
      {"inside", {10, 10, 20, 20}, {10, 10, 20, 20}, true, nullptr},
  };
  for (const Case& c : cases) {
    // The corrections are written into the caller's array, so each case works on a copy of its
    // const entry.
    RECT rect = c.in;
    EXPECT_EQ(manager.SetProtectedRectangle(&rect, 1), c.accepted) << c.name;
    const std::vector<std::string> lines = Take(log);
    if (c.accepted) {
      EXPECT_EQ(rect.left, c.out.left) << c.name;
      EXPECT_EQ(rect.top, c.out.top) << c.name;
      EXPECT_EQ(rect.right, c.out.right) << c.name;
      EXPECT_EQ(rect.bottom, c.out.bottom) << c.name;
    }
    if (c.line)
      EXPECT_TRUE(Contains(lines, c.line)) << c.name;
    else
      EXPECT_TRUE(lines.empty()) << c.name;
  }
  // A count of 0 or below means no rectangles, and a null pointer is then accepted; with a count
  // of 2 it is refused.
  EXPECT_TRUE(manager.SetProtectedRectangle(nullptr, 0));
  EXPECT_TRUE(manager.SetProtectedRectangle(nullptr, -3));
  Take(log);
  EXPECT_FALSE(manager.SetProtectedRectangle(nullptr, 2));
  EXPECT_TRUE(Contains(Take(log), "Invalid Rectangle Input (ptr: 0, count: 2)"));
  // A refusal keeps the corrections made before it.
  RECT list[2] = {{-5, -5, 10, 10}, {0, 0, 100, 100}};
  EXPECT_FALSE(manager.SetProtectedRectangle(list, 2));
  EXPECT_EQ(list[0].left, 0);
  EXPECT_EQ(list[0].top, 0);
}

TEST(FillManagerScale, WorkingScaleRule) {
  struct Case {
    const char* name;
    float gradient;
    int32_t algorithm;
    bool powerOfTwo;
    int32_t thickness, width, height;
    int64_t area;
    float borderRatio;
    double expected;
  };
  // In a 32767 x 32767 picture the known-pixel bound is about 0.004.
  const int32_t big = 32767;
  // The base value is gradient x 16 / thickness, capped at 1: 2 x 16 / 64 = 0.5. The power-of-two
  // option rounds down, and the bounded variant stops at 1/12. With 320 layers the base is 0.1,
  // but 65536 - 1536 = 64000 known pixels raise it to about 0.49, where 15360 of them remain. A
  // border share from 0.5 to 0.75 takes off up to 0.4: at 0.6 the result is 1 - 0.4 x 0.4 = 0.84.
  const Case cases[] = {
      {"8 layers: full size", 2.0f, 0, false, 8, big, big, 64, 0.0f, 1.0},
      {"64 layers: half", 2.0f, 0, false, 64, big, big, 4096, 0.0f, 0.5},
      {"0.3 to a power of two", 0.3f, 0, true, 16, big, big, 100, 0.0f, 0.25},
      {"0.75 to a power of two", 0.75f, 0, true, 16, big, big, 100, 0.0f, 0.5},
      {"bounded 0.05", 0.05f, FILL_ALGORITHM_BOUNDED_SCALE, false, 16, big, big, 100, 0.0f, 1.0 / 12.0},
      {"unbounded 0.05", 0.05f, 0, false, 16, big, big, 100, 0.0f, double(0.05f * 16.0f) / 16.0},
      {"known pixels bound", 2.0f, 0, false, 320, 256, 256, 1536, 0.0f, double(std::sqrt(15360.0f / 64000.0f))},
      {"border share 0.75", 2.0f, 0, false, 8, big, big, 64, 0.75f, double(1.0f - 0.4f)},
      {"border share 0.6", 2.0f, 0, false, 8, big, big, 64, 0.6f, double(1.0f - 0.4f * ((0.6f - 0.5f) * 4.0f))},
      {"border share 0.5", 2.0f, 0, false, 8, big, big, 64, 0.5f, 1.0},
  };
  for (const Case& c : cases) {
    FillInternalParameter parameter;
    parameter.fScaleGradient = c.gradient;
    parameter.nFillAlgorithm = c.algorithm;
    parameter.bPowerOfTwoScale = c.powerOfTwo;
    // The tolerance is tight enough to tell float from double: 1/12 rounded to float is about
    // 2.5e-9 off and would fail, so the table writes out where each value is formed in float.
    EXPECT_NEAR(FillManager::WorkingScale(parameter, c.thickness, c.width, c.height, c.area, c.borderRatio),
                c.expected, 1e-9)
        << c.name;
  }
}

TEST(FillManagerMeasures, PadImage) {
  // A 3 x 2 image with a margin of 2 in rows of 8 bytes.
  std::vector<uint8_t> buffer(8 * 6, 0);
  const uint8_t image[2][3] = {{1, 2, 3}, {4, 5, 6}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) buffer[(y + 2) * 8 + x + 2] = image[y][x];
  // The pointer is the start of the whole buffer, margins included; the image begins at row 2,
  // column 2. Each margin byte takes the nearest image pixel. A row uses 2 + 3 + 2 = 7 bytes, and
  // the eighth has to stay 0.
  FillManager::PadImage(buffer.data(), 3, 2, 8, 2);
  const std::vector<uint8_t> expected = {
      1, 1, 1, 2, 3, 3, 3, 0,  //
      1, 1, 1, 2, 3, 3, 3, 0,  //
      1, 1, 1, 2, 3, 3, 3, 0,  //
      4, 4, 4, 5, 6, 6, 6, 0,  //
      4, 4, 4, 5, 6, 6, 6, 0,  //
      4, 4, 4, 5, 6, 6, 6, 0,  //
  };
  EXPECT_EQ(buffer, expected);
}

TEST(FillManagerMeasures, AreaDilationAndThickness) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
    int32_t area, dilated, thickness;
  };
  // In a 64 x 64 map of stride 80.
  const Case cases[] = {
      {"one pixel", 30, 30, 31, 31, 1, 25, 1},
      {"9 x 9", 20, 20, 29, 29, 81, 169, 5},
      {"stripe 16 rows", 0, 20, 64, 36, 1024, 64 * 20, 8},
      // The picture's edge counts as outside: 2 layers, not 4.
      {"at the corner", 0, 0, 4, 4, 16, 36, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> map(80 * 64, 0);
    for (int y = c.y0; y < c.y1; ++y)
      for (int x = c.x0; x < c.x1; ++x) map[y * 80 + x] = 255;
    // Kept to show that the three measures leave the caller's map unchanged, its stride bytes
    // included.
    const std::vector<uint8_t> before = map;
    FillManager manager;
    EXPECT_EQ(FillManager::CalculateMaskArea(map.data(), 64, 64, 80), c.area) << c.name;
    EXPECT_EQ(manager.CalculateDilatedMaskArea(map.data(), 64, 64, 80), c.dilated) << c.name;
    EXPECT_EQ(manager.CalculateDistance(map.data(), 64, 64, 80), c.thickness) << c.name;
    EXPECT_EQ(map, before) << c.name;
  }
  // Bytes past the width are not the mask's.
  std::vector<uint8_t> padded(80 * 4, 0);
  // Columns 60 ... 79 are set but the width is 64, so 4 columns in 4 rows count, 16 in all. The
  // value 1 shows that a hole byte need not be 255.
  for (int y = 0; y < 4; ++y)
    for (int x = 60; x < 80; ++x) padded[y * 80 + x] = 1;
  EXPECT_EQ(FillManager::CalculateMaskArea(padded.data(), 64, 4, 80), 16);
}

TEST(FillManagerProgress, NothingCountedBeforeAFill) {
  FillManager manager;
  // Starting from -1 shows that the query writes 0 rather than leaving the variable alone.
  int32_t percent = -1;
  EXPECT_EQ(manager.QueryProgress(percent), 0);
  EXPECT_EQ(percent, 0);
  manager.ResetProgress();
  EXPECT_EQ(manager.QueryProgress(percent), 0);
  int32_t t[3] = {-1, -1, -1};
  manager.GetExecutionTime(&t[0], &t[1], &t[2]);
  EXPECT_EQ(t[0] + t[1] + t[2], 0);
}

// Counts only the calls of one size.
uint64_t g_watched = 0;
// A plain function carries no state of its own, so the size comes from g_watched, which has to be
// set before the filter is armed.
bool Watched(size_t size) { return size == g_watched; }

TEST(FillManagerMemory, TrialSizesAreNotWrapped) {
  FillManager manager;
  // 8000 x 8000 with 60,000,000 dilated hole pixels: the block of 40 bytes a
  // hole pixel is 2.4e9 bytes (past 32 bits).
  g_watched = 2400000000ull;
  // Fails the first request of exactly the watched size. 2.4e9 is above 2147483647, so a product
  // formed in a signed 32-bit integer would never ask for it and Failed() would stay false.
  failalloc::FailAfter(0, Watched);
  const int32_t fitting = manager.CheckMemoryAllocation(8000, 8000, 60000000);
  const bool asked = failalloc::Failed();
  // Disarmed before the checks, so that later tests allocate normally.
  failalloc::FailNone();
  EXPECT_TRUE(asked);
  // It failed once, so the request shrank by 1 % a side.
  EXPECT_EQ(fitting, 7920 * 7920);
}

TEST(FillManagerMemory, WholeRequestFits) {
  LogLines log;
  FillManager manager;
  // One padded plane S = (208 + 32) x (112 + 32) = 34560 bytes; 300 hole
  // pixels are below S / 3: peak 33 S + 40 n.
  EXPECT_EQ(manager.CheckMemoryAllocation(200, 100, 300), 200 * 100);
  // The sides are rounded up to a multiple of 16 before the margins are added: 200 to 208, 100 to
  // 112. 33 x 34560 + 40 x 300 = 1140480 + 12000 = 1152480.
  EXPECT_TRUE(log.Has("Mode 1, FillManager::CheckMemoryAllocation(width:200, height:100, memory peak:1152480)"));
  // S = 48 x 48 = 2304 and n = 1000 above S / 3: peak 29 S + 52 n.
  EXPECT_EQ(manager.CheckMemoryAllocation(16, 16, 1000), 16 * 16);
  // S / 3 is 768, below the 1000 hole pixels, hence the second mode: 29 x 2304 + 52 x 1000 = 66816
  // + 52000 = 118816.
  EXPECT_TRUE(log.Has("Mode 2, FillManager::CheckMemoryAllocation(width:16, height:16, memory peak:118816)"));
  // With no hole pixels or an empty side the answer is 0.
  EXPECT_EQ(manager.CheckMemoryAllocation(200, 100, 0), 0);
  EXPECT_EQ(manager.CheckMemoryAllocation(0, 100, 10), 0);
}

}  // namespace
