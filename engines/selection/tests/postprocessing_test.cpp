// Feathering and foreground refinement, in-process and through the factory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "FailingAlloc.h"
#include "selection/postprocess/PostProcessing.h"
#include "SlotCall.h"
#include "selection/include/KeltoExports.h"

// Declared by hand so that the last test can call the factory linked into the test program,
// without opening a module file.
extern "C" HRESULT CreateKeltoObject(const VxInterfaceId& iid, void** out);
extern "C" HRESULT ReleaseKeltoObject(IKeltoBase** pp);

namespace kelto {
namespace {

// Owns the pixels that image points at, so the record is good only while its Mask lives.
struct Mask {
  std::vector<unsigned char> bytes;
  KT_AlphaImage image;
  // pad widens the stride but not the width, and the padding bytes get the fill value too: w = 30
  // with pad = 3 gives a stride of 33.
  Mask(int w, int h, unsigned char fill, int pad = 0) : bytes(static_cast<size_t>((w + pad) * h), fill) {
    image.width = w;
    image.height = h;
    image.stride = w + pad;
    image.pixels = bytes.data();
  }
  // A memberwise copy would leave image.pixels aimed at the source's bytes, so it is pointed at
  // the new vector. The other fields, stride and reserved among them, are kept as they are.
  Mask(const Mask& o) : bytes(o.bytes), image(o.image) { image.pixels = bytes.data(); }
  Mask& operator=(const Mask&) = delete;
  // Follows image.stride as it is now, without a range check, so a test that alters the stride
  // also alters which byte this reaches.
  unsigned char& at(int x, int y) { return bytes[static_cast<size_t>(y * image.stride + x)]; }
};

// Sets columns x0 to x0 + side - 1 and the same span of rows, which must lie within the mask.
// Square(60, 60, 10, 10, 40) fills 10 to 49 both ways.
Mask Square(int w, int h, int x0, int y0, int side) {
  Mask m(w, h, 0);
  for (int y = y0; y < y0 + side; ++y)
    for (int x = x0; x < x0 + side; ++x) m.at(x, y) = 255;
  return m;
}

TEST(Feather, HardSquareBecomesARampInsideOnly) {
  Mask in = Square(60, 60, 10, 10, 40);
  // The fill of 7 is neither 0 nor a ramp value, so a pixel that was never written shows up.
  Mask out(60, 60, 7);
  PostProcessing pp;
  ASSERT_EQ(pp.ApplyFeather(in.image, out.image, 2), S_OK);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x)
      if (in.at(x, y) == 0) {
        ASSERT_EQ(out.at(x, y), 0) << x << "," << y;
      }
  // Along the left side, row 30: the outline's last inside pixel is x = 10.
  const int expected[] = {51, 102, 153, 204, 255, 255};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out.at(10 + i, 30), expected[i]) << i;
  EXPECT_EQ(out.at(30, 30), 255);
}

TEST(Feather, PassesThroughWhatHasNoHardEdge) {
  Mask soft(30, 30, 0);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) soft.at(x, y) = static_cast<unsigned char>(x < 10 ? 0 : x < 20 ? 128 : 255);
  // Each case must come out as an exact copy. With radius 2 the window is 9, wider than the 6 x 6
  // mask. With radius 0x7fffffff it is 8589934589, which must be worked out in 64 bits to be seen
  // as too large.
  const struct {
    const char* name;
    Mask in;
    int radius;
  } cases[] = {
      {"soft between inside and outside", soft, 3},
      {"all 255", Mask(30, 30, 255), 2},
      {"all 0", Mask(30, 30, 0), 2},
      {"radius 0 copies a hard edge", Square(30, 30, 5, 5, 20), 0},
      {"6 x 6 mask under the 4r + 1 window", Square(6, 6, 1, 1, 4), 2},
      {"radius whose window overflows 32 bits", Square(30, 30, 5, 5, 20), 0x7fffffff},
  };
  PostProcessing pp;
  for (const auto& c : cases) {
    // The output stride is 3 more than the input's, so copying the pixels as one block would put
    // every row after the first in the wrong place.
    Mask out(c.in.image.width, c.in.image.height, 9, 3);
    ASSERT_EQ(pp.ApplyFeather(c.in.image, out.image, c.radius), S_OK) << c.name;
    for (int y = 0; y < c.in.image.height; ++y)
      for (int x = 0; x < c.in.image.width; ++x)
        ASSERT_EQ(out.at(x, y), c.in.bytes[static_cast<size_t>(y * c.in.image.stride + x)]) << c.name;
  }
}

TEST(Feather, RefusesBadArgumentsWithOutputUntouched) {
  PostProcessing pp;
  Mask in = Square(20, 20, 2, 2, 16);
  Mask reserved = in;
  // Only the record is spoiled; the pixels stay valid, so the refusal can come from nothing but
  // the reserved word.
  reserved.image.reserved = 1;
  EXPECT_FALSE(pp.IsAlphaImageValid(reserved.image));
  EXPECT_TRUE(pp.IsAlphaImageValid(in.image));
  Mask narrowStride(20, 20, 0);
  narrowStride.image.stride = 19;
  Mask other(20, 21, 0);
  const struct {
    const char* name;
    const KT_AlphaImage* in;
    int radius;
  } cases[] = {
      {"reserved word set", &reserved.image, 2},
      {"stride below width", &narrowStride.image, 2},
      {"unequal sizes", &other.image, 2},
      {"negative radius", &in.image, -1},
  };
  for (const auto& c : cases) {
    Mask out(20, 20, 77);
    EXPECT_EQ(pp.ApplyFeather(*c.in, out.image, c.radius), E_FAIL) << c.name;
    for (unsigned char v : out.bytes) ASSERT_EQ(v, 77) << c.name;
  }
  // The same record as input and output is refused, while a different record over the same pixels
  // is accepted, as the next test shows.
  EXPECT_EQ(pp.ApplyFeather(in.image, in.image, 2), E_FAIL);
}

TEST(Feather, OverlappingBuffersGiveTheDistinctResult) {
  PostProcessing pp;
  Mask in = Square(40, 40, 5, 8, 25);
  Mask expected(40, 40, 0);
  // The reference result has to be made first, because the aliased call below overwrites its own
  // input.
  ASSERT_EQ(pp.ApplyFeather(in.image, expected.image, 2), S_OK);
  KT_AlphaImage alias = in.image;  // another record over the same pixels
  ASSERT_EQ(pp.ApplyFeather(in.image, alias, 2), S_OK);
  EXPECT_EQ(in.bytes, expected.bytes);
}

// g_failOn counts from 1, since g_calls is raised before the comparison; 0 therefore refuses
// nothing. g_calls must be reset before each run.
int g_failOn = 0, g_calls = 0;
void* FailingAllocator(size_t bytes) { return ++g_calls == g_failOn ? nullptr : std::malloc(bytes); }

TEST(Feather, MissingWorkingMemoryLeavesOutputUntouched) {
  PostProcessing pp;
  Mask in = Square(40, 40, 5, 5, 30);
  for (int failOn : {1, 2}) {  // the band mask, then the padded mask
    g_failOn = failOn;
    g_calls = 0;
    const FeatherAllocator previous = SetFeatherAllocator(FailingAllocator);
    Mask out(40, 40, 33);
    EXPECT_EQ(pp.ApplyFeather(in.image, out.image, 2), E_OUTOFMEMORY) << failOn;
    // Restored before the loop of assertions, which can leave the test early and would otherwise
    // pass the failing allocator on to later tests.
    SetFeatherAllocator(previous);
    for (unsigned char v : out.bytes) ASSERT_EQ(v, 33) << failOn;
  }
}

// The mean over the padded mask works in place from a copy of its own; when
// that copy is refused nothing has been written yet.
TEST(Feather, RefusedMeanLeavesOutputUntouched) {
  PostProcessing pp;
  Mask in = Square(40, 40, 5, 5, 30);
  Mask out(40, 40, 33);
  // The copy is the padded mask's size, (40 + 2r) squared.
  failalloc::FailAfter(0, [](size_t size) { return size == 44 * 44; });
  const HRESULT hr = pp.ApplyFeather(in.image, out.image, 2);
  failalloc::FailNone();
  // Shows that the refusal really happened. If no allocation had the size 44 * 44 = 1936, the
  // checks below would say nothing about the mean's copy.
  ASSERT_TRUE(failalloc::Failed());
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  for (unsigned char v : out.bytes) ASSERT_EQ(v, 33);
  // The same object must work again after the refusal: x = 5 is the square's first inside column,
  // so it holds the first ramp step, 51.
  ASSERT_EQ(pp.ApplyFeather(in.image, out.image, 2), S_OK);
  EXPECT_EQ(out.at(5, 20), 51);
}

struct Colour {
  std::vector<unsigned char> bytes;
  KT_Image image;
  // Format 0: 3 bytes, 1: 4 bytes, 2: 8 bytes (16-bit BGRA) a pixel; pixel
  // (x, y) channel c holds x + 10 y + 50 c in its (high) byte, low byte 0x11.
  Colour(int w, int h, int format) {
    const int bpp = format == 0 ? 3 : format == 1 ? 4 : 8;
    bytes.assign(static_cast<size_t>(w * h * bpp), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < (format == 0 ? 3 : 4); ++c) {
          unsigned char* p = &bytes[static_cast<size_t>((y * w + x) * bpp)];
          const unsigned char v = static_cast<unsigned char>(x + 10 * y + 50 * c);
          if (format == 2) {
            // The low byte comes first, and its fixed 0x11 gives away a conversion that takes the
            // wrong half of the 16-bit channel.
            p[2 * c] = 0x11;
            p[2 * c + 1] = v;
          } else {
            p[c] = v;
          }
        }
    image.width = w;
    image.height = h;
    image.channels = format == 0 ? 3 : 4;
    image.stride = w * bpp;
    image.format = format;
    image.pixels = bytes.data();
  }
};

struct Fore {
  std::vector<unsigned char> bytes;
  KT_ForegroundImage image;
  Fore(int w, int h, int stride) : bytes(static_cast<size_t>(stride * h), 1) {
    image.nWidth = w;
    image.nHeight = h;
    image.nStride = stride;
    image.pData = bytes.data();
  }
};

TEST(RefineForeground, CopiesTheImageOnlyUnderAFullMask) {
  PostProcessing pp;
  const int w = 5, h = 4;
  for (int format : {0, 1, 2}) {
    Colour img(w, h, format);
    // 254 is the nearest value that must not copy, so the pair pins the rule to exactly 255.
    for (unsigned char m : {254, 255}) {
      Mask alpha(w, h, m);
      // With w = 5 the stride is 17 for 15 bytes of pixels, so rows must be stepped by nStride and
      // not by 3w.
      Fore fore(w, h, 3 * w + 2);
      ASSERT_EQ(pp.RefineForeground(img.image, alpha.image, fore.image), S_OK) << format;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < 3; ++c) {
            const int want = m == 255 ? (x + 10 * y + 50 * c) & 255 : 1;
            ASSERT_EQ(fore.bytes[static_cast<size_t>(y * fore.image.nStride + 3 * x + c)], want)
                << format << " " << int(m);
          }
    }
  }
}

TEST(RefineForeground, RefusesMismatchesWithForegroundUntouched) {
  PostProcessing pp;
  const int w = 6, h = 4;
  Colour img(w, h, 0);
  Mask alpha(w, h, 255);
  Mask tall(w, h + 1, 255);
  Colour badFormat(w, h, 0);
  badFormat.image.format = 3;
  Colour shortStride(w, h, 0);
  shortStride.image.stride = 3 * w - 1;
  const struct {
    const char* name;
    const KT_Image* image;
    const KT_AlphaImage* alpha;
    int foreStride;
  } cases[] = {
      {"heights differ", &img.image, &tall.image, 3 * w},
      {"foreground stride 3w - 1", &img.image, &alpha.image, 3 * w - 1},
      {"unknown format", &badFormat.image, &alpha.image, 3 * w},
      {"image stride short", &shortStride.image, &alpha.image, 3 * w},
  };
  for (const auto& c : cases) {
    Fore fore(w, h, 3 * w);
    // Only the record changes; the buffer keeps its full 3w bytes a row, so all of it can be
    // checked for stray writes.
    fore.image.nStride = c.foreStride;
    EXPECT_EQ(pp.RefineForeground(*c.image, *c.alpha, fore.image), E_FAIL) << c.name;
    for (unsigned char v : fore.bytes) ASSERT_EQ(v, 1) << c.name;
  }
}

TEST(RefineForeground, SplitFormCopiesPlaneByPlane) {
  PostProcessing pp;
  // The input stride of 6 differs from the output's 4, so each side must use its own. Pixel (1, 1)
  // is byte 7 of an input plane, holding 7, 47 and 87 in the three planes, and byte 5 of an output
  // plane.
  const int w = 4, h = 3, stride = 6;
  std::vector<unsigned char> planes[3], outs[3];
  KT_SplitImage img;
  img.width = w;
  img.height = h;
  img.stride = stride;
  KT_ForegroundSplitImage fore;
  fore.nWidth = w;
  fore.nHeight = h;
  fore.nStride = w;
  for (int k = 0; k < 3; ++k) {
    planes[k].resize(static_cast<size_t>(stride * h));
    for (size_t i = 0; i < planes[k].size(); ++i) planes[k][i] = static_cast<unsigned char>(i + 40 * k);
    outs[k].assign(static_cast<size_t>(w * h), 9);
    fore.pPlanes[k] = outs[k].data();
  }
  img.pRed = planes[0].data();
  img.pGreen = planes[1].data();
  img.pBlue = planes[2].data();
  Mask alpha(w, h, 0);
  alpha.at(1, 1) = 255;
  alpha.at(3, 2) = 254;
  ASSERT_EQ(pp.RefineForeground(img, alpha.image, fore), S_OK);
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        EXPECT_EQ(outs[k][static_cast<size_t>(y * w + x)],
                  (x == 1 && y == 1) ? planes[k][static_cast<size_t>(y * stride + x)] : 9);
  Mask tall(w, h + 1, 255);
  EXPECT_EQ(pp.RefineForeground(img, tall.image, fore), E_FAIL);
  fore.nStride = w - 1;
  EXPECT_EQ(pp.RefineForeground(img, alpha.image, fore), E_FAIL);
}

TEST(PostProcessingSmallTypes, QueryInterfaceTimerAndInvalidMark) {
  PostProcessing pp;
  void* out = &pp;
  EXPECT_EQ(pp.QueryInterface(IID_POST_PROCESSING, nullptr), E_FAIL);
  EXPECT_EQ(pp.QueryInterface(IID_MAGIC_WAND, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(pp.QueryInterface(IID_POST_PROCESSING, &out), S_OK);
  EXPECT_EQ(out, static_cast<IPostProcessing*>(&pp));

  // The mark is the lowest bit alone: 3 is invalid and 254 is not.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(InvalidValue::IsInvalid(static_cast<uint8_t>(v)), (v & 1) == 1) << v;

  CTSCTimer timer;
  timer.start();
  const uint64_t startTick = timer.m_nStartTick;
  // volatile keeps the compiler from removing the loop, which has to take measurable time.
  volatile unsigned spin = 0;
  for (int i = 0; i < 200000; ++i) spin = spin + 1;
  timer.stop();
  const float first = timer.m_fElapsedMs;
  timer.stop();
  EXPECT_EQ(timer.m_nStartTick, startTick);
  EXPECT_GT(first, 0.0f);
  // stop() adds the time since m_nStartTick to the total and leaves the start tick alone. The
  // second stop thus adds at least the first span again, giving at least twice the first reading;
  // 0.9999 allows for float rounding.
  EXPECT_GE(timer.m_fElapsedMs, 2.0f * first * 0.9999f);
}

// As the retouch core's wrapper calls it: slot 3 and slot 4 by position.
TEST(PostProcessingPlugin, FeatherAndForegroundThroughTheFactory) {
  void* raw = nullptr;
  ASSERT_EQ(CreateKeltoObject(IID_POST_PROCESSING, &raw), S_OK);
  IPostProcessing* post = static_cast<IPostProcessing*>(raw);
  IKeltoBase* base = post;
  Mask in = Square(30, 30, 5, 5, 20);
  Mask out(30, 30, 0);
  EXPECT_EQ(CallSlot(post, 3, &in.image, &out.image, 2), S_OK);
  EXPECT_EQ(out.at(5, 15), 51);
  Colour img(3, 2, 0);
  Mask alpha(3, 2, 255);
  // A stride of 9 is 3 pixels of 3 bytes without padding, the same layout as the image, so the two
  // vectors can be compared whole.
  Fore fore(3, 2, 9);
  EXPECT_EQ(CallSlot(post, 4, &img.image, &alpha.image, &fore.image), S_OK);
  EXPECT_EQ(fore.bytes, img.bytes);
  EXPECT_EQ(ReleaseKeltoObject(&base), 0);
}

}  // namespace
}  // namespace kelto
