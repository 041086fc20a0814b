// The smart-focus manager: its argument checks, working sizes, hints, the
// 0/255 mask it writes, and its answer when the detector finds no result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "photo/base/AmbrelConfig.h"
#include "photo/detection/SmartFocusManager.h"
#include "platform/SystemLog.h"

namespace {

using photo::SmartFocusManager;

// A BGRA picture: a textured square (sides `side`, centred) on a flat grey
// background; rows `stride` bytes apart.
struct Photo {
  Photo(int w, int h, int side) : width(w), height(h), stride(w * 4 + 8), bytes(size_t(stride) * h, 0) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &bytes[size_t(y) * stride + 4 * x];
        const bool in = Inside(x, y, side);
        const unsigned v = unsigned(x) * 73856093u ^ unsigned(y) * 19349663u;
        p[0] = in ? uint8_t(20 + v % 60) : 128;
        p[1] = in ? uint8_t(40 + (v >> 8) % 60) : 128;
        p[2] = in ? uint8_t(180 + (v >> 16) % 60) : 128;
        p[3] = 255;
      }
  }
  bool Inside(int x, int y, int side) const {
    return std::abs(2 * x - width) < side && std::abs(2 * y - height) < side;
  }
  SmartFocusImage Record() { return SmartFocusImage{width, height, stride, 7, bytes.data()}; }
  int width, height, stride;
  std::vector<uint8_t> bytes;
};

struct Plane {
  Plane(int w, int h, int s, uint8_t v) : bytes(size_t(std::max(s, 1)) * std::max(h, 1), v), record{w, h, s, bytes.data()} {}
  void Fill(int x0, int y0, int x1, int y1, uint8_t v) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) bytes[size_t(y) * record.nStride + x] = v;
  }
  uint8_t At(int x, int y) const { return bytes[size_t(y) * record.nStride + x]; }
  std::vector<uint8_t> bytes;
  SmartFocusMask record;
};

bool OutOfTime(photo::FocusDetector&) { return false; }

TEST(SmartFocusManager, NullBuffersAreRefused) {
  SmartFocusManager m;
  Photo photo(32, 24, 10);
  Plane hint(32, 24, 32, 0);
  SmartFocusImage noPicture = photo.Record();
  noPicture.pBuffer = nullptr;
  SmartFocusMask noHint = hint.record;
  noHint.pBuffer = nullptr;
  EXPECT_EQ(m.SetSmartFocusImage(noPicture, hint.record), E_INVALIDARG);
  EXPECT_EQ(m.SetSmartFocusImage(photo.Record(), noHint), E_INVALIDARG);
  Plane mask(32, 24, 32, 9);
  EXPECT_EQ(m.GetSmartFocusMask(mask.record), E_INVALIDARG);  // nothing stored
  EXPECT_EQ(m.SetSmartFocusImage(photo.Record(), hint.record), S_OK);
  SmartFocusMask noMask = mask.record;
  noMask.pBuffer = nullptr;
  EXPECT_EQ(m.GetSmartFocusMask(noMask), E_INVALIDARG);
}

// With DumpInfo on, each call logs its sizes first, refused or not.
TEST(SmartFocusManager, DumpInfoLogsEachCallsSizes) {
  std::vector<std::string> lines;
  const vxsys::LogSink previous =
      vxsys::SetSystemLogSink([&lines](const std::string& line) { lines.push_back(line); });
  const int64_t saved = photo::g_ambrel_config.nDumpInfo;
  photo::g_ambrel_config.nDumpInfo = 1;
  SmartFocusManager m;
  Photo photo(32, 24, 10);
  Plane hint(32, 24, 40, 0), mask(31, 24, 36, 9);
  EXPECT_EQ(m.SetSmartFocusImage(photo.Record(), hint.record), S_OK);
  EXPECT_EQ(m.GetSmartFocusMask(mask.record), E_INVALIDARG);
  photo::g_ambrel_config.nDumpInfo = saved;
  vxsys::SetSystemLogSink(previous);
  const auto logged = [&lines](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&text](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(logged("SmartFocusMananger::SetSmartFocusImage(32, 24), stride: 136, pixel formate: 7, "
                     "Mask(32, 24), stride: 40"));
  EXPECT_TRUE(logged("SmartFocusMananger::GetSmartFocusMask(31, 24), stride: 36"));
}

// Sizes that differ, sides of 0 and strides short of their rows: refused,
// the mask untouched.
TEST(SmartFocusManager, BadSizesLeaveTheMaskUntouched) {
  struct Case {
    const char* name;
    int pw, ph, pstride;  // picture
    int hw, hh, hstride;  // hint
    int mw, mh, mstride;  // mask
  } cases[] = {
      {"mask narrower than the picture", 32, 24, 136, 32, 24, 32, 31, 24, 32},
      {"mask lower than the picture", 32, 24, 136, 32, 24, 32, 32, 23, 32},
      {"hint of another size", 32, 24, 136, 32, 20, 32, 32, 24, 32},
      {"width 0 everywhere", 0, 24, 136, 0, 24, 32, 0, 24, 32},
      {"height 0 everywhere", 32, 0, 136, 32, 0, 32, 32, 0, 32},
      {"mask stride below its width", 32, 24, 136, 32, 24, 32, 32, 24, 31},
      {"hint stride below its width", 32, 24, 136, 32, 24, 16, 32, 24, 32},
      {"picture stride below 4 x width", 32, 24, 127, 32, 24, 32, 32, 24, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmartFocusManager m;
    std::vector<uint8_t> picture(size_t(136) * 32, 50);
    Plane hint(c.hw, c.hh, c.hstride, 0);
    Plane mask(c.mw, c.mh, c.mstride, 9);
    ASSERT_EQ(m.SetSmartFocusImage(SmartFocusImage{c.pw, c.ph, c.pstride, 0, picture.data()}, hint.record), S_OK);
    EXPECT_EQ(m.GetSmartFocusMask(mask.record), E_INVALIDARG);
    EXPECT_EQ(std::count(mask.bytes.begin(), mask.bytes.end(), 9), std::ptrdiff_t(mask.bytes.size()));
  }
}

// A small picture works at its own size; with a hint of 255 around the
// subject the mask holds only 0 and 255, nothing outside the hint, and
// most of the subject. Any format value is taken.
TEST(SmartFocusManager, HintedSmallPicture) {
  Photo photo(160, 120, 60);
  Plane hint(160, 120, 176, 0);
  hint.Fill(40, 20, 119, 99, 255);
  Plane mask(160, 120, 168, 9);
  SmartFocusManager m;
  ASSERT_EQ(m.SetSmartFocusImage(photo.Record(), hint.record), S_OK);
  ASSERT_EQ(m.GetSmartFocusMask(mask.record), S_OK);
  EXPECT_EQ(m.m_imageInfo.smallWidth, 160);
  EXPECT_EQ(m.m_imageInfo.smallHeight, 120);
  int other = 0, outside = 0, hit = 0, subject = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      const uint8_t v = mask.At(x, y);
      other += v != 0 && v != 255;
      const bool inHint = x >= 40 && x <= 119 && y >= 20 && y <= 99;
      outside += !inHint && v != 0;
      if (photo.Inside(x, y, 60)) {
        ++subject;
        hit += v == 255;
      }
    }
  EXPECT_EQ(other, 0);
  EXPECT_EQ(outside, 0);
  EXPECT_GE(hit * 10, subject * 8);
  // The padding past each mask row is not written.
  EXPECT_EQ(mask.bytes[160], 9);
}

// Hints of 1 ... 254 only mark no unknown pixel: nothing is subject.
TEST(SmartFocusManager, WeakHintMarksNothing) {
  Photo photo(96, 64, 30);
  Plane hint(96, 64, 96, 0);
  hint.Fill(10, 10, 80, 50, 200);
  Plane mask(96, 64, 96, 9);
  SmartFocusManager m;
  ASSERT_EQ(m.SetSmartFocusImage(photo.Record(), hint.record), S_OK);
  ASSERT_EQ(m.GetSmartFocusMask(mask.record), S_OK);
  EXPECT_EQ(std::count(mask.bytes.begin(), mask.bytes.end(), 0), std::ptrdiff_t(mask.bytes.size()));
}

// A large picture is worked at 848 x 565 and the mask written at full size
// with 0 and 255 only (no hint: the scene set-up).
TEST(SmartFocusManager, LargePictureWorkingSize) {
  Photo photo(6000, 4000, 1800);
  Plane hint(6000, 4000, 6000, 0);
  Plane mask(6000, 4000, 6000, 9);
  SmartFocusManager m;
  ASSERT_EQ(m.SetSmartFocusImage(photo.Record(), hint.record), S_OK);
  ASSERT_EQ(m.GetSmartFocusMask(mask.record), S_OK);
  EXPECT_EQ(m.m_imageInfo.smallWidth, 848);
  EXPECT_EQ(m.m_imageInfo.smallHeight, 565);
  EXPECT_EQ(std::count_if(mask.bytes.begin(), mask.bytes.end(), [](uint8_t v) { return v != 0 && v != 255; }), 0);
}

// A 1600 x 1200 picture with a hint rectangle of 255 around the object:
// the object found with an IoU of at least 0.85.
TEST(SmartFocusManager, HintedLargePictureFindsTheObject) {
  Photo photo(1600, 1200, 500);
  Plane hint(1600, 1200, 1600, 0);
  hint.Fill(450, 250, 1149, 949, 255);
  Plane mask(1600, 1200, 1600, 9);
  SmartFocusManager m;
  ASSERT_EQ(m.SetSmartFocusImage(photo.Record(), hint.record), S_OK);
  ASSERT_EQ(m.GetSmartFocusMask(mask.record), S_OK);
  int both = 0, either = 0;
  for (int y = 0; y < 1200; ++y)
    for (int x = 0; x < 1600; ++x) {
      const bool on = mask.At(x, y) == 255, in = photo.Inside(x, y, 500);
      both += on && in;
      either += on || in;
    }
  EXPECT_GE(double(both) / either, 0.85);
}

// The detector without a result: E_FAIL and the mask as it was.
TEST(SmartFocusManager, DetectorFailureLeavesTheMask) {
  Photo photo(64, 48, 20);
  Plane hint(64, 48, 64, 0);
  Plane mask(64, 48, 64, 9);
  SmartFocusManager m;
  m.m_detector.m_pDetectHook = OutOfTime;
  ASSERT_EQ(m.SetSmartFocusImage(photo.Record(), hint.record), S_OK);
  EXPECT_EQ(m.GetSmartFocusMask(mask.record), E_FAIL);
  EXPECT_EQ(std::count(mask.bytes.begin(), mask.bytes.end(), 9), std::ptrdiff_t(mask.bytes.size()));
}

}  // namespace
