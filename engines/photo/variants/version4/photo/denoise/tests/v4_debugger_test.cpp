// The version-4 denoise debugger: difference planes and their scale, the
// grey rendering of each plane and the sizes it refuses, the histogram's
// rectangle, and the 16-sample difference against the per-sample rule,
// in place included.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

#include "photo/denoise/DenoiseDebugger.h"
#include "v4_wiener_plane.h"

namespace photo {
namespace {

using Plane = WienerTestPlane<uint8_t>;

// A stride of 0 asks for 5 extra samples per row; otherwise the extra is stride - w, so width 37
// with stride 40 gets 3.
Plane Random(int w, int h, unsigned seed, int stride = 0) {
  Plane p(w, h, 0, stride ? stride - w : 5);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> d(0, 255);
  // Fills the padding too, so a result that picked up samples from beyond the row would not match
  // by chance zeros. The fixed seed makes every run see the same picture.
  for (auto& v : p.px) v = uint8_t(d(random));
  return p;
}

// Three 4:4:4 planes of one size and stride.
struct Picture {
  // The three planes take consecutive seeds, so mixing up two planes shows as a mismatch. View()
  // only points into these vectors, so the Picture must outlive the view, and the size and stride
  // of y stand for u and v as well.
  Plane y, u, v;
  Picture(int w, int h, unsigned seed) : y(Random(w, h, seed)), u(Random(w, h, seed + 1)), v(Random(w, h, seed + 2)) {}
  DenoiseImageYUV View() { return DenoiseImageYUV{y.width, y.height, y.stride, y.px.data(), u.px.data(), v.px.data()}; }
};

// The rule of one sample, in wide arithmetic.
uint8_t Rule(int a, int b, bool signedForm, int scale) {
  // long long because INT_MAX times a difference of 255 does not fit an int. At scale 3, 12 - 7
  // gives 15 unsigned and 15 + 128 = 143 signed; 7 - 12 gives 15 and 113.
  const long long s = std::max(scale, 1), d = a - b;
  return uint8_t(signedForm ? std::clamp(s * d + 128, 0LL, 255LL) : std::min(s * std::llabs(d), 255LL));
}

// A row of 13 is shorter than one group of 16 samples.
constexpr int kW = 13, kH = 5;

TEST(V4Debugger, DifferencePlanesScaleBelowOneCountsAsOne) {
  Picture first(kW, kH, 1), second(kW, kH, 7);
  // -4, 0 and 1 must all give the plain absolute difference; at 1000 a difference of 1 already
  // saturates to 255.
  for (int scale : {-4, 0, 1, 2, 3, 1000}) {
    // A new debugger for each scale, so planes left from the previous scale cannot satisfy the
    // check.
    DenoiseDebugger debugger;
    // The difference planes are read back below with this same stride.
    debugger.Initialize(kW, kH, first.y.stride);
    debugger.ProcessImage(first.View(), second.View(), scale);
    const Plane* a[3] = {&first.y, &first.u, &first.v};
    const Plane* b[3] = {&second.y, &second.u, &second.v};
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          ASSERT_EQ(debugger.DifferencePlane(k)[y * first.y.stride + x], Rule(a[k]->at(x, y), b[k]->at(x, y), false, scale))
              << "scale " << scale << " plane " << k << " at " << x << "," << y;
  }
}

TEST(V4Debugger, EqualPicturesGiveNoDifferenceAndNoHistogram) {
  Picture first(kW, kH, 3);
  DenoiseDebugger debugger;
  debugger.Initialize(kW, kH, first.y.stride);
  // A scale above 1 would enlarge even a difference of one level.
  debugger.ProcessImage(first.View(), first.View(), 5);
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) ASSERT_EQ(debugger.DifferencePlane(k)[y * first.y.stride + x], 0) << k;
  // Starting from -1 proves that all 256 entries are written, including levels no sample has.
  std::vector<float> h(256, -1.0f);
  DenoiseDebugger::GetDenoiseHistogram(h.data(), TqRect{0, 0, kW, kH}, first.View(), first.View());
  EXPECT_EQ(h, std::vector<float>(256, 0.0f));
}

TEST(V4Debugger, RendersTheChosenPlaneAsGreyAtFourBytesAPixel) {
  Picture first(kW, kH, 11), second(kW, kH, 17);
  DenoiseDebugger debugger;
  debugger.Initialize(kW, kH, first.y.stride);
  debugger.ProcessImage(first.View(), second.View(), 2);
  // 52 bytes of pixels and 8 of padding per row.
  const int outStride = 4 * kW + 8;
  for (int which = 0; which <= 8; ++which) {
    std::vector<uint8_t> out(size_t(outStride) * kH, 0xA5);
    DenoiseImage image;
    image.width = kW;
    image.height = kH;
    image.stride = outStride;
    image.pixel_format = DENOISE_PIXEL_FORMAT_PROPHOTO_BGRA64;  // not read
    image.buffer = out.data();
    debugger.GetDenoiseDebugImage(image, first.View(), second.View(), DenoiseDebugImage(which));
    // Listed in the numeric order of the selector: 0 to 2 the first picture, 3 to 5 the second, 6
    // to 8 the differences.
    const uint8_t* planes[9] = {first.y.px.data(),  first.u.px.data(),  first.v.px.data(),
                                second.y.px.data(), second.u.px.data(), second.v.px.data(),
                                debugger.DifferencePlane(0), debugger.DifferencePlane(1), debugger.DifferencePlane(2)};
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < outStride; ++x) {
        const uint8_t got = out[size_t(y) * outStride + x];
        // The fourth byte of each pixel and the row's padding must keep 0xA5. The other three
        // bytes carry the same sample: bytes 4, 5 and 6 all show sample 1.
        const bool colour = x < 4 * kW && x % 4 != 3;
        ASSERT_EQ(got, colour ? planes[which][y * first.y.stride + x / 4] : 0xA5) << which << " at " << x << "," << y;
      }
  }
}

TEST(V4Debugger, RenderingRefusesOtherSizesAndUnknownPlanes) {
  Picture first(kW, kH, 5), second(kW, kH, 6);
  DenoiseDebugger debugger;
  debugger.Initialize(kW, kH, first.y.stride);
  const struct {
    const char* name;
    int width, height, which;
  } cases[] = {{"one pixel narrower", kW - 1, kH, 0}, {"one pixel wider", kW + 1, kH, 0},
               {"one row shorter", kW, kH - 1, 3},   {"which 9", kW, kH, 9},
               {"which -1", kW, kH, -1}};
  for (const auto& c : cases) {
    // Room for 14 x 6 pixels, more than any case asks for, so a size wrongly accepted shows up as
    // changed bytes inside the buffer.
    std::vector<uint8_t> out(size_t(4 * (kW + 1)) * (kH + 1), 0x3C);
    DenoiseImage image;
    image.width = c.width;
    image.height = c.height;
    image.stride = 4 * (kW + 1);
    image.buffer = out.data();
    debugger.GetDenoiseDebugImage(image, first.View(), second.View(), DenoiseDebugImage(c.which));
    // The call's effect is judged by the buffer alone: a refusal leaves every byte as it was.
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0x3C; })) << c.name;
  }
}

TEST(V4Debugger, HistogramIsTheMeanChangePerSecondLevel) {
  Plane a(6, 3, 50), b(6, 3, 50);
  // Level 10: changes 2 and 4 (and one unchanged pixel not counted); level
  // 200: change 10; a change outside the rectangle's columns not counted.
  b.at(0, 0) = 10, a.at(0, 0) = 12;
  // Counting this unchanged pixel would lower level 10 from 6 / 2 = 3 to 6 / 3 = 2.
  b.at(1, 0) = 10, a.at(1, 0) = 10;
  // A fall of 4 counts as 4; with its sign the mean would be (2 - 4) / 2 = -1.
  b.at(2, 1) = 10, a.at(2, 1) = 6;
  // The level is taken from the second picture, so this goes to 200 and not to 190.
  b.at(3, 2) = 200, a.at(3, 2) = 190;
  // Column 5 lies just outside a right bound of 5; included, it would raise level 10 to (2 + 4 +
  // 80) / 3.
  b.at(5, 1) = 10, a.at(5, 1) = 90;
  // No chroma planes: the histogram has to come from luma alone.
  DenoiseImageYUV first{6, 3, a.stride, a.px.data(), nullptr, nullptr};
  DenoiseImageYUV second{6, 3, b.stride, b.px.data(), nullptr, nullptr};
  std::vector<float> h(256, -1.0f);
  DenoiseDebugger::GetDenoiseHistogram(h.data(), TqRect{0, 0, 5, 3}, first, second);
  std::vector<float> want(256, 0.0f);
  want[10] = 3.0f;
  want[200] = 10.0f;
  EXPECT_EQ(h, want);

  // Right and bottom are exclusive, so they may equal the picture's size but not pass it.
  const struct {
    const char* name;
    TqRect r;
    bool accepted;
  } cases[] = {{"right = width", {0, 0, 6, 3}, true},   {"bottom = height", {2, 1, 6, 3}, true},
               {"right past width", {0, 0, 7, 3}, false}, {"bottom past height", {0, 0, 6, 4}, false},
               {"negative left", {-1, 0, 6, 3}, false},  {"negative top", {0, -1, 6, 3}, false}};
  for (const auto& c : cases) {
    std::fill(h.begin(), h.end(), -1.0f);
    DenoiseDebugger::GetDenoiseHistogram(h.data(), c.r, first, second);
    EXPECT_EQ(h[10] != 0.0f, c.accepted) << c.name;
    // An accepted rectangle leaves only levels 10 and 200 nonzero, hence 254 zeros. A refused one
    // must still clear all 256 entries, which hold -1 before the call.
    EXPECT_EQ(std::count(h.begin(), h.end(), 0.0f), c.accepted ? 254 : 256) << c.name;
  }
}

TEST(V4Debugger, DifferenceOfSingleSamples) {
  // 8 - 7 at INT_MAX is the overflow case: the product just fits an int, but adding 128 would not.
  const struct {
    int a, b, scale;
    bool signedForm;
    int want;
  } cases[] = {{10, 250, 1, false, 240},      {10, 250, 0, true, 0},         {250, 10, 1, true, 255},
               {77, 77, 9, true, 128},        {77, 77, INT_MAX, true, 128},  {77, 77, INT_MAX, false, 0},
               {12, 7, 3, false, 15},         {12, 7, 3, true, 143},         {7, 12, 3, true, 113},
               {7, 12, -2, false, 5},         {8, 7, INT_MAX, false, 255},   {7, 8, INT_MAX, true, 0},
               {8, 7, INT_MAX, true, 255},    {100, 0, 2, false, 200},       {100, 0, 3, false, 255}};
  for (const auto& c : cases) {
    // Rows of 1, 16 and 21 samples: one by one, 16 at once, and both.
    for (int width : {1, 16, 21}) {
      std::vector<uint8_t> a(width, uint8_t(c.a)), b(width, uint8_t(c.b)), out(width, 0x5A);
      DenoiseDebugger::GetDifference(out.data(), a.data(), b.data(), width, 1, width, c.signedForm, c.scale);
      EXPECT_EQ(out, std::vector<uint8_t>(width, uint8_t(c.want)))
          << c.a << " - " << c.b << " scale " << c.scale << (c.signedForm ? " signed" : "") << " width " << width;
    }
  }
}

TEST(V4Debugger, SixteenSamplesAtATimeGiveTheRule) {
  // One full group of 16, then two groups and 5 left over, four groups and 5 left over, and a row
  // with no full group.
  const struct {
    int width, height, stride;
  } sizes[] = {{16, 3, 16}, {37, 4, 40}, {69, 2, 80}, {5, 6, 7}};
  for (const auto& size : sizes)
    for (bool signedForm : {false, true})
      for (int scale : {1, 2, 5, 128, 255, 256}) {
        const Plane a = Random(size.width, size.height, 41, size.stride);
        const Plane b = Random(size.width, size.height, 43, size.stride);
        Plane want = a;
        for (int y = 0; y < size.height; ++y)
          for (int x = 0; x < size.width; ++x) want.at(x, y) = Rule(a.at(x, y), b.at(x, y), signedForm, scale);
        // Into a plane of its own, then in place over either operand.
        Plane out = Random(size.width, size.height, 47, size.stride);
        DenoiseDebugger::GetDifference(out.px.data(), a.px.data(), b.px.data(), size.width, size.height, size.stride,
                                       signedForm, scale);
        Plane overA = a, overB = b;
        // Output and operand share memory, so each group has to be loaded before its result is
        // stored over it.
        DenoiseDebugger::GetDifference(overA.px.data(), overA.px.data(), b.px.data(), size.width, size.height,
                                       size.stride, signedForm, scale);
        DenoiseDebugger::GetDifference(overB.px.data(), a.px.data(), overB.px.data(), size.width, size.height,
                                       size.stride, signedForm, scale);
        // Only the picture's own columns are compared; the padding is left out.
        for (int y = 0; y < size.height; ++y)
          for (int x = 0; x < size.width; ++x) {
            ASSERT_EQ(out.at(x, y), want.at(x, y)) << size.width << " scale " << scale << " signed " << signedForm;
            ASSERT_EQ(overA.at(x, y), want.at(x, y)) << "over a, " << size.width << " scale " << scale;
            ASSERT_EQ(overB.at(x, y), want.at(x, y)) << "over b, " << size.width << " scale " << scale;
          }
      }
}

}  // namespace
}  // namespace photo
