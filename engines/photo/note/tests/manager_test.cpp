// The document-capture manager: its result codes, the photograph copy, the
// sizes it detects and rectifies at, the rectification cache and its
// tuning record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "HoughFixture.h"
#include "NoteDefaults.h"
#include "photo/note/AutoNoteManager.h"

namespace {

using photo::AutoNoteManager;

constexpr HRESULT kInvalidArg = HRESULT(0x80070057);
constexpr HRESULT kFail = HRESULT(0x80000008);

AutoNoteImage Record(BgraPicture& picture, int32_t format = 0) {
  return AutoNoteImage{picture.width, picture.height, picture.stride, format, picture.bytes.data()};
}

AutoNoteCorners Corners(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t x3,
                        int64_t y3) {
  return AutoNoteCorners{{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}};
}

// (100, 100), (500, 100), (100, 400), (500, 400): a 400 x 300 rectangle.
const AutoNoteCorners kRectangle = Corners(100, 100, 500, 100, 100, 400, 500, 400);
// A record the detector never writes.
const AutoNoteCorners kSentinel = Corners(-7, -7, -7, -7, -7, -7, -7, -7);

bool Equal(const AutoNoteCorners& a, const AutoNoteCorners& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// A photograph whose pixels differ from each other, alpha anything.
BgraPicture Patterned(int w, int h) {
  BgraPicture picture(w, h);
  for (size_t i = 0; i < picture.bytes.size(); ++i) picture.bytes[i] = uint8_t(i * 7 + i / 5);
  return picture;
}

// An output picture of the size SetAutoNoteCorners proposed, zeroed.
struct Output {
  Output(int32_t w, int32_t h) : bytes(size_t(w) * size_t(h) * 4, 0), record{w, h, w * 4, 0, bytes.data()} {}
  std::vector<uint8_t> bytes;
  AutoNoteImage record;
};

// Without a usable photograph every method answers S_OK and leaves the
// caller's record alone; with one, method 0 and 2 are refused and the
// manager's corners are zero either way.
TEST(AutoNoteManager, CornerCodesWithAndWithoutAPhotograph) {
  AutoNoteManager manager;
  BgraPicture photo = Patterned(64, 48);
  struct Case {
    const char* name;
    bool photo;
    int32_t method;
    HRESULT expected;
  };
  const Case cases[] = {
      {"none, -1", false, -1, S_OK}, {"none, 0", false, 0, S_OK},      {"none, 2", false, 2, S_OK},
      {"set, 0", true, 0, kInvalidArg}, {"set, -3", true, -3, kInvalidArg}, {"set, 2", true, 2, kFail},
  };
  for (const Case& c : cases) {
    if (c.photo)
      ASSERT_EQ(manager.SetAutoNoteImage(Record(photo)), S_OK);
    else
      manager.ReleaseBuffer();
    int32_t w = 0, h = 0;
    manager.SetAutoNoteCorners(kRectangle, w, h);
    AutoNoteCorners out = kSentinel;
    EXPECT_EQ(manager.GetAutoNoteCorners(c.method, out), c.expected) << c.name;
    EXPECT_TRUE(Equal(out, kSentinel)) << c.name;
    EXPECT_TRUE(Equal(manager.corners, AutoNoteCorners{})) << c.name;
  }
}

// Strips so long and thin that the reduced copy would have no column or
// no row leave nothing to detect on: S_OK, the caller's record untouched.
TEST(AutoNoteManager, StripsWithoutAReducedCopy) {
  struct Case {
    int32_t w, h;
  };
  for (const Case& c : {Case{1, 3000000}, Case{3000000, 1}}) {
    AutoNoteManager manager;
    std::vector<uint8_t> pixels(size_t(c.w) * size_t(c.h) * 4, 100);
    ASSERT_EQ(manager.SetAutoNoteImage({c.w, c.h, c.w * 4, 0, pixels.data()}), S_OK);
    int32_t w = -1, h = -1;
    AutoNoteManager::DetectionSize(c.w, c.h, w, h);
    EXPECT_TRUE(w == 0 || h == 0) << c.w << "x" << c.h;
    AutoNoteCorners out = kSentinel;
    EXPECT_EQ(manager.GetAutoNoteCorners(1, out), S_OK) << c.w << "x" << c.h;
    EXPECT_TRUE(Equal(out, kSentinel)) << c.w << "x" << c.h;
    EXPECT_TRUE(Equal(manager.corners, AutoNoteCorners{})) << c.w << "x" << c.h;
  }
}

// Without the reduction a copy whose sides add up past the detector's
// bound is not searched (its line weights would take (w + h)^2 / 2 bytes):
// S_OK, nothing found; well below it the search runs.
TEST(AutoNoteManager, CopiesPastTheDetectorsBoundAreNotSearched) {
  struct Case {
    int32_t w, h;
    bool searched;
  };
  for (const Case& c : {Case{16, 2000, true}, Case{16, 46325, false}, Case{46325, 16, false}}) {
    AutoNoteManager manager;
    AutoNoteInternalParameter p;
    p.bDownscaleForDetection = false;
    ASSERT_TRUE(manager.SetInternalParameter(p));
    std::vector<uint8_t> pixels(size_t(c.w) * size_t(c.h) * 4, 100);
    ASSERT_EQ(manager.SetAutoNoteImage({c.w, c.h, c.w * 4, 0, pixels.data()}), S_OK);
    AutoNoteCorners out = kSentinel;
    EXPECT_EQ(manager.GetAutoNoteCorners(1, out), S_OK) << c.w << "x" << c.h;
    EXPECT_EQ(Equal(out, kSentinel), !c.searched) << c.w << "x" << c.h;
  }
}

// Photographs the copy cannot read are refused like another format: the
// cache is cleared, the size fields taken, and no later operation reads
// pixels through them.
TEST(AutoNoteManager, RefusedPhotographsLeaveNothingToRead) {
  BgraPicture good = Patterned(64, 48);
  struct Case {
    const char* name;
    AutoNoteImage photo;
  };
  const Case cases[] = {
      {"format 1", {64, 48, 256, 1, good.bytes.data()}},
      {"no pixels", {64, 48, 256, 0, nullptr}},
      {"width 0", {0, 48, 256, 0, good.bytes.data()}},
      {"height -1", {64, -1, 256, 0, good.bytes.data()}},
      {"stride below 4 x width", {64, 48, 255, 0, good.bytes.data()}},
      {"negative stride", {64, 48, -256, 0, good.bytes.data()}},
      // Four bytes a pixel fit the caller's stride; the copy's extra pixel
      // rounded to 16 bytes does not fit 32 bits (nothing is read).
      {"copy stride past 2^31", {536870911, 48, 2147483644, 0, good.bytes.data()}},
  };
  for (const Case& c : cases) {
    AutoNoteManager manager;
    ASSERT_EQ(manager.SetAutoNoteImage(Record(good)), S_OK);
    int32_t w = 0, h = 0;
    ASSERT_EQ(manager.SetAutoNoteCorners(Corners(4, 4, 60, 4, 4, 44, 60, 44), w, h), S_OK);
    Output first(w, h);
    ASSERT_EQ(manager.GetAutoNoteImage(first.record, {0, 50, 50}), S_OK);
    ASSERT_NE(manager.cachedImage.pData, nullptr);

    EXPECT_EQ(manager.SetAutoNoteImage(c.photo), kInvalidArg) << c.name;
    EXPECT_EQ(manager.cachedImage.pData, nullptr) << c.name;
    EXPECT_EQ(manager.image.nWidth, c.photo.nWidth) << c.name;
    EXPECT_EQ(manager.image.nHeight, c.photo.nHeight) << c.name;
    EXPECT_EQ(manager.image.nFormat, c.photo.nFormat) << c.name;
    AutoNoteCorners out = kSentinel;
    EXPECT_EQ(manager.GetAutoNoteCorners(1, out), S_OK) << c.name;
    EXPECT_TRUE(Equal(out, kSentinel)) << c.name;
    Output second(w, h);
    EXPECT_EQ(manager.GetAutoNoteImage(second.record, {0, 50, 50}), kFail) << c.name;
  }
}

// The copy: the caller's pixels with alpha 255, one pixel more a row and
// one row more, both repeating the last ones; any band split (fewer rows
// than workers included).
TEST(AutoNoteManager, CopyPadsWithTheLastPixelAndRow) {
  struct Case {
    int32_t w, h, stride;
  };
  const Case cases[] = {{5, 3, 32}, {1, 1, 16}, {13, 7, 64}, {4, 2, 32}};
  for (const Case& c : cases) {
    AutoNoteManager manager;
    BgraPicture photo = Patterned(c.w, c.h);
    ASSERT_EQ(manager.SetAutoNoteImage(Record(photo)), S_OK);
    ASSERT_EQ(manager.image.nStride, c.stride) << c.w;
    for (int32_t y = 0; y <= c.h; ++y)
      for (int32_t x = 0; x <= c.w; ++x) {
        const uint8_t* from = photo.at(std::min(x, c.w - 1), std::min(y, c.h - 1));
        const uint8_t* copy = manager.image.pData + y * c.stride + x * 4;
        EXPECT_EQ(std::memcmp(copy, from, 3), 0) << c.w << "x" << c.h << " at " << x << "," << y;
        EXPECT_EQ(copy[3], 255) << c.w << "x" << c.h << " at " << x << "," << y;
      }
  }
}

// Detection runs at about 500,000 pixels, widths a multiple of 16.
TEST(AutoNoteManager, DetectionSizes) {
  struct Case {
    int32_t w, h, reducedW, reducedH;
  };
  const Case cases[] = {{2000, 1500, 816, 612}, {600, 400, 600, 400}, {1200, 900, 816, 612}, {4000, 100, 4000, 100}};
  for (const Case& c : cases) {
    int32_t w = 0, h = 0;
    AutoNoteManager::DetectionSize(c.w, c.h, w, h);
    EXPECT_EQ(w, c.reducedW) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.reducedH) << c.w << "x" << c.h;
  }
}

// Areas of the outline TL -> TR -> BR -> BL, and outlines whose area does
// not fit 32 bits (no size can be proposed from them).
TEST(AutoNoteManager, AreaRule) {
  struct Case {
    const char* name;
    AutoNoteCorners corners;
    int32_t area;
  };
  const int64_t far = int64_t(1) << 40;
  const Case cases[] = {
      {"rectangle", kRectangle, 120000},
      {"mirrored", Corners(500, 100, 100, 100, 500, 400, 100, 400), 120000},
      {"triangle of half pixels", Corners(0, 0, 1, 0, 0, 1, 0, 1), 0},  // 0.5 to even
      {"three halves", Corners(0, 0, 3, 0, 0, 1, 0, 1), 2},            // 1.5 to even
      {"cyclic order crosses", Corners(100, 100, 500, 100, 500, 400, 100, 400), 0},
      {"equal corners", Corners(9, 9, 9, 9, 9, 9, 9, 9), 0},
      {"past 2^31", Corners(0, 0, 50000, 0, 0, 50000, 50000, 50000), 0},
      {"far outside", Corners(-far, -far, far, -far, -far, far, far, far), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(AutoNoteManager::CalculateArea(c.corners), c.area) << c.name;
}

// Proposed sizes: the rectangle's own, none for an outline without area
// or one too large to count, and still one after the buffers are gone.
TEST(AutoNoteManager, ProposedSizes) {
  AutoNoteManager manager;
  BgraPicture photo = Patterned(600, 450);
  ASSERT_EQ(manager.SetAutoNoteImage(Record(photo)), S_OK);
  int32_t w = -1, h = -1;
  EXPECT_EQ(manager.SetAutoNoteCorners(kRectangle, w, h), S_OK);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 300);
  EXPECT_EQ(manager.nArea, 120000);

  for (const AutoNoteCorners& none :
       {Corners(9, 9, 9, 9, 9, 9, 9, 9), Corners(0, 0, 50000, 0, 0, 50000, 50000, 50000)}) {
    w = h = -1;
    EXPECT_EQ(manager.SetAutoNoteCorners(none, w, h), kFail);
    EXPECT_EQ(w, -1);
    EXPECT_TRUE(Equal(manager.corners, none));
  }

  EXPECT_EQ(manager.ReleaseBuffer(), S_OK);
  EXPECT_EQ(manager.image.pData, nullptr);
  EXPECT_EQ(manager.image.nWidth, 600);
  EXPECT_EQ(manager.SetAutoNoteCorners(kRectangle, w, h), S_OK);
  EXPECT_EQ(w, 400);
  Output output(w, h);
  EXPECT_EQ(manager.GetAutoNoteImage(output.record, {0, 50, 50}), kFail);
  AutoNoteCorners out = kSentinel;
  EXPECT_EQ(manager.GetAutoNoteCorners(1, out), S_OK);
  EXPECT_TRUE(Equal(out, kSentinel));
}

// Outputs the warp, the cache copy or the black fill would overrun are
// refused before anything is written.
TEST(AutoNoteManager, OutputsThatCannotHoldTheDocument) {
  AutoNoteManager manager;
  BgraPicture photo = Patterned(600, 450);
  ASSERT_EQ(manager.SetAutoNoteImage(Record(photo)), S_OK);
  int32_t w = 0, h = 0;
  ASSERT_EQ(manager.SetAutoNoteCorners(kRectangle, w, h), S_OK);
  std::vector<uint8_t> bytes(size_t(w) * size_t(h) * 4, 0x5A);
  struct Case {
    const char* name;
    AutoNoteImage output;
  };
  const Case cases[] = {
      {"no pixels", {w, h, w * 4, 0, nullptr}},      {"width 0", {0, h, w * 4, 0, bytes.data()}},
      {"height -2", {w, -2, w * 4, 0, bytes.data()}}, {"stride below 4 x width", {w, h, w * 4 - 4, 0, bytes.data()}},
      {"format 1", {w, h, w * 4, 1, bytes.data()}},
  };
  for (const Case& c : cases) {
    AutoNoteImage output = c.output;
    EXPECT_EQ(manager.GetAutoNoteImage(output, {2, 50, 50}), kFail) << c.name;
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0x5A; })) << c.name;
  }
}

// The cache holds the rectified picture before enhancement: the same
// corners and output record serve it again (a picture planted in the cache
// comes back), other corners or another stride warp afresh; outputs above
// 2,400,000 pixels are never cached, and their board decision runs on a
// small copy.
TEST(AutoNoteManager, RectificationCache) {
  AutoNoteManager manager;
  BgraPicture photo = Patterned(600, 450);
  ASSERT_EQ(manager.SetAutoNoteImage(Record(photo)), S_OK);
  int32_t w = 0, h = 0;
  ASSERT_EQ(manager.SetAutoNoteCorners(kRectangle, w, h), S_OK);
  Output output(w, h);
  ASSERT_EQ(manager.GetAutoNoteImage(output.record, {2, 50, 50}), S_OK);
  ASSERT_NE(manager.cachedImage.pData, nullptr);
  EXPECT_TRUE(Equal(manager.cachedCorners, kRectangle));
  EXPECT_EQ(manager.cachedImage.nStride, w * 4);

  auto plant = [&] {
    for (int64_t i = 0; i < int64_t(h) * manager.cachedImage.nStride; ++i)
      manager.cachedImage.pData[i] = (i % 4 == 3) ? 255 : 77;
  };
  auto planted = [&](const Output& o) {
    for (size_t i = 0; i < o.bytes.size(); ++i)
      if (o.bytes[i] != ((i % 4 == 3) ? 255 : 77)) return false;
    return true;
  };
  // How many colour bytes of the middle row hold the planted value.
  auto plantedShare = [](const std::vector<uint8_t>& bytes, int32_t stride, int32_t width, int32_t height) {
    const uint8_t* row = bytes.data() + size_t(height / 2) * size_t(stride);
    int32_t count = 0;
    for (int32_t x = 0; x < width; ++x)
      for (int32_t k = 0; k < 3; ++k) count += row[x * 4 + k] == 77;
    return double(count) / (3.0 * width);
  };
  plant();
  Output again(w, h);
  ASSERT_EQ(manager.GetAutoNoteImage(again.record, {0, 50, 50}), S_OK);
  EXPECT_TRUE(planted(again)) << "same corners and record: no warp";

  struct Miss {
    const char* name;
    AutoNoteCorners corners;
    int32_t extraStride;
  };
  const Miss misses[] = {
      {"one coordinate by a pixel", Corners(100, 100, 501, 100, 100, 400, 500, 400), 0},
      {"another stride", kRectangle, 16},
  };
  for (const Miss& m : misses) {
    ASSERT_EQ(manager.SetAutoNoteCorners(kRectangle, w, h), S_OK);
    ASSERT_EQ(manager.GetAutoNoteImage(again.record, {0, 50, 50}), S_OK);
    ASSERT_TRUE(Equal(manager.cachedCorners, kRectangle));
    plant();
    int32_t w2 = 0, h2 = 0;
    ASSERT_EQ(manager.SetAutoNoteCorners(m.corners, w2, h2), S_OK);
    std::vector<uint8_t> bytes(size_t(h) * size_t(w * 4 + m.extraStride), 0);
    AutoNoteImage record{w, h, w * 4 + m.extraStride, 0, bytes.data()};
    ASSERT_EQ(manager.GetAutoNoteImage(record, {0, 50, 50}), S_OK) << m.name;
    EXPECT_LT(plantedShare(bytes, record.nStride, w, h), 0.1) << m.name;
    EXPECT_TRUE(Equal(manager.cachedCorners, m.corners)) << m.name;
    EXPECT_EQ(manager.cachedImage.nStride, record.nStride) << m.name;
  }

  Output large(2000, 1500);
  ASSERT_EQ(manager.GetAutoNoteImage(large.record, {2, 50, 50}), S_OK);
  EXPECT_EQ(manager.cachedImage.pData, nullptr);
  // The last warp, the board decision's, filled 128 x 96 (about 10,000
  // pixels) in its bands.
  int32_t rows = 0;
  for (int32_t k = 0; k < manager.perspectiveWarper.nThreadCount; ++k) {
    EXPECT_EQ(manager.perspectiveWarper.pThreadParam[k].dstRoi.width, 128);
    rows += manager.perspectiveWarper.pThreadParam[k].dstRoi.height;
  }
  EXPECT_EQ(rows, 96);
  Output limit(2000, 1200);
  ASSERT_EQ(manager.GetAutoNoteImage(limit.record, {0, 50, 50}), S_OK);
  EXPECT_NE(manager.cachedImage.pData, nullptr);
  // A new photograph drops the cache.
  ASSERT_EQ(manager.SetAutoNoteImage(Record(photo)), S_OK);
  EXPECT_EQ(manager.cachedImage.pData, nullptr);
}

// Fresh copies hold the defaults; a record the detector cannot size its
// tables from changes none of the four; another reaches all four.
TEST(AutoNoteManager, TuningRecordReachesEveryCopy) {
  AutoNoteManager manager;
  auto copies = [&] {
    return std::vector<AutoNoteInternalParameter>{manager.param, manager.houghCornerDetector.param,
                                                  manager.perspectiveWarper.param,
                                                  manager.noteEnhancer.GetInternalParameter()};
  };
  for (const AutoNoteInternalParameter& p : copies()) ExpectDefaults(p);

  struct Case {
    const char* name;
    int32_t maxLines, structureScale;
    bool accepted;
  };
  const Case cases[] = {
      {"negative line count", -1, 70, false}, {"line count past 8-bit indices", 253, 70, false},
      {"structure scale 0", 42, 0, false},    {"negative structure scale", 42, -5, false},
      {"most lines", 252, 1, true},           {"no Hough lines", 0, 70, true},
  };
  for (const Case& c : cases) {
    AutoNoteManager fresh;
    AutoNoteInternalParameter p;
    p.bDownscaleForDetection = false;
    p.nMaxHoughLines = c.maxLines;
    p.nLineStructureScale = c.structureScale;
    p.fContrastGain = 3.5f;
    EXPECT_EQ(fresh.SetInternalParameter(p), c.accepted) << c.name;
    const AutoNoteInternalParameter expected = c.accepted ? p : AutoNoteInternalParameter{};
    for (const AutoNoteInternalParameter& copy :
         {fresh.param, fresh.houghCornerDetector.param, fresh.perspectiveWarper.param,
          fresh.noteEnhancer.GetInternalParameter()})
      EXPECT_TRUE(SameTuning(copy, expected)) << c.name;
  }
}

TEST(AutoNoteManager, DebugImageIsNeverMade) {
  AutoNoteManager manager;
  BgraPicture photo = Patterned(32, 32);
  AutoNoteImage picture = Record(photo);
  EXPECT_EQ(manager.GetAutoNoteDebugImage(picture, AutoNoteDebugMode(0)), kFail);
  ASSERT_EQ(manager.SetAutoNoteImage(Record(photo)), S_OK);
  EXPECT_EQ(manager.GetAutoNoteDebugImage(picture, AutoNoteDebugMode(1)), kFail);
}

}  // namespace
