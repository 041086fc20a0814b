// Smart focus through the staged engine, as a caller drives it over the
// exports: the picture and hint, then the mask (slots 20 and 21).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "EngineModule.h"
#include "SlotCall.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/include/IAmbrelInternal.h"

namespace {

// The value of E_INVALIDARG, cast because the literal is too large for a signed 32-bit HRESULT.
constexpr HRESULT kInvalidArg = HRESULT(0x80070057);

// The module is loaded once for the suite and shared by its tests, while the interface is queried
// anew for each test. Set passes both records by value, Get passes the address of its mask record.
class SmartFocusThroughModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { module_ = new EngineModule(VX_AMBREL6_MODULE); }
  static void TearDownTestSuite() {
    delete module_;
    module_ = nullptr;
  }
  // A failed assertion here keeps the test body from running, so no slot is called through a null
  // interface.
  void SetUp() override {
    ASSERT_EQ(module_->Error(), "");
    internal_ = module_->Query<IAmbrelInternal>(IID_IAMBRELINTERNAL);
    ASSERT_NE(internal_, nullptr);
  }
  HRESULT Set(SmartFocusImage image, SmartFocusMask hint) { return CallSlot(internal_, 20, image, hint); }
  HRESULT Get(SmartFocusMask& mask) { return CallSlot(internal_, 21, &mask); }

  static EngineModule* module_;
  IAmbrelInternal* internal_ = nullptr;
};

EngineModule* SmartFocusThroughModule::module_ = nullptr;

constexpr int kW = 320, kH = 240;
// The comparisons are strict: columns 101 to 219 and rows 71 to 169 are inside, 119 x 99 pixels.
bool InSubject(int x, int y) { return std::abs(2 * x - kW) < 120 && std::abs(2 * y - kH) < 100; }

std::vector<uint8_t> Picture() {
  std::vector<uint8_t> bytes(size_t(kW) * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &bytes[(size_t(y) * kW + x) * 4];
      // Unsigned products wrap by definition, so the texture is the same on every run.
      const unsigned v = unsigned(x) * 73856093u ^ unsigned(y) * 19349663u;
      const bool in = InSubject(x, y);
      // The subject's channels span 30 to 79, 60 to 109 and 190 to 239, clear of the background's
      // 150, 160 and 140.
      p[0] = in ? uint8_t(30 + v % 50) : 150;
      p[1] = in ? uint8_t(60 + (v >> 8) % 50) : 160;
      p[2] = in ? uint8_t(190 + (v >> 16) % 50) : 140;
      p[3] = 255;
    }
  return bytes;
}

// Refusals cross the boundary unchanged, the mask untouched.
TEST_F(SmartFocusThroughModule, Refusals) {
  std::vector<uint8_t> picture = Picture(), hint(size_t(kW) * kH, 0), mask(size_t(kW) * kH, 9);
  EXPECT_EQ(Set(SmartFocusImage{kW, kH, kW * 4, 0, nullptr}, SmartFocusMask{kW, kH, kW, hint.data()}), kInvalidArg);
  EXPECT_EQ(Set(SmartFocusImage{kW, kH, kW * 4, 0, picture.data()}, SmartFocusMask{kW, kH, kW, nullptr}), kInvalidArg);
  // A valid pair must be stored first, so that the refusals below come from the mask's size and
  // stride alone.
  ASSERT_EQ(Set(SmartFocusImage{kW, kH, kW * 4, 0, picture.data()}, SmartFocusMask{kW, kH, kW, hint.data()}), S_OK);
  SmartFocusMask other{kW - 1, kH, kW, mask.data()};
  EXPECT_EQ(Get(other), kInvalidArg);
  SmartFocusMask shortRows{kW, kH, kW - 1, mask.data()};
  EXPECT_EQ(Get(shortRows), kInvalidArg);
  EXPECT_EQ(std::count(mask.begin(), mask.end(), 9), std::ptrdiff_t(mask.size()));
}

// A real request with a hint rectangle around the subject: the mask of the
// subject, 0 and 255 only.
TEST_F(SmartFocusThroughModule, HintedRequestGivesTheSubject) {
  std::vector<uint8_t> picture = Picture(), hint(size_t(kW) * kH, 0), mask(size_t(kW) * kH, 9);
  // Covers columns 60 to 259 and rows 40 to 199, which leaves at least 30 pixels of margin around
  // the subject.
  for (int y = 40; y < 200; ++y) std::fill_n(&hint[size_t(y) * kW + 60], 200, 255);
  ASSERT_EQ(Set(SmartFocusImage{kW, kH, kW * 4, 0, picture.data()}, SmartFocusMask{kW, kH, kW, hint.data()}), S_OK);
  SmartFocusMask out{kW, kH, kW, mask.data()};
  ASSERT_EQ(Get(out), S_OK);
  int both = 0, either = 0, other = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t v = mask[size_t(y) * kW + x];
      // The initial 9 counts here as well, so a pixel left unwritten fails the test.
      other += v != 0 && v != 255;
      both += v == 255 && InSubject(x, y);
      either += v == 255 || InSubject(x, y);
    }
  EXPECT_EQ(other, 0);
  // Intersection over union; the subject's own pixels keep the divisor above 0.
  EXPECT_GE(double(both) / either, 0.8);
}

}  // namespace
