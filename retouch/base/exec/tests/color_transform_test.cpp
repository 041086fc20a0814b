/*
 * Runs the same random picture through the plain, threaded, SSE4.1 and split-plane routes of a
 * colour conversion and demands identical samples. Image holds interleaved pixels, Planes copies
 * them into three single-channel buffers, and kOperations lines up the matching entry points so
 * that one loop can compare them. Further tests check that refused calls change nothing, that
 * DoTransform chooses by source and target space, and that fast results stay near exact ones.
 * Conversions work in place and rewrite the buffer's description, so each compared route needs its
 * own copy. The fixture restores the stripe switch and pool thread count.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "retouch/exec/ColorTransform.h"
#include "LogCapture.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace {

// An interleaved test image: random blue, green, red up to nMax, alpha a
// sentinel, and a padded stride whose padding must stay untouched.
struct Image {
  std::vector<PIXEL> samples;
  tagPixelBuffer buffer;

  Image(int nWidth, int nHeight, int nMax, COLOR_SPACE eSpace, unsigned seed = 7) {
    // The stride counts samples, not bytes: a width of 3 gives 3 * 4 + 12 = 24, twelve of picture
    // and twelve of padding. It stays a multiple of 4, which a later test relies on to find alpha
    // by i % 4 == 3.
    const int stride = nWidth * 4 + 12;
    // At least one row is allocated even for a height of 0, so pBuffer has storage to point at.
    // Filling everything with the sentinel first lets the loop below skip channel 3 and the
    // padding.
    samples.assign(static_cast<size_t>(stride) * std::max(nHeight, 1), 0xABCD);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> value(0, nMax);
    for (int y = 0; y < nHeight; ++y)
      for (int x = 0; x < nWidth; ++x)
        for (int c = 0; c < 3; ++c) samples[static_cast<size_t>(y * stride + x * 4 + c)] = static_cast<PIXEL>(value(rng));
    buffer.pBuffer = samples.data();
    buffer.nWidth = nWidth;
    buffer.nHeight = nHeight;
    buffer.nStride = stride;
    buffer.nChannelNumber = 4;
    buffer.nColorDepth = nMax == 255 ? 8 : 16;
    buffer.nChannelBoundary = nMax;
    buffer.eColorSpace = eSpace;
  }
  // Copying the members alone would leave pBuffer in the other image's vector, and an in-place
  // conversion of the copy would then overwrite the source it is compared with.
  Image(const Image& other) : samples(other.samples), buffer(other.buffer) { buffer.pBuffer = samples.data(); }
};

// Three planes of the same pixels.
struct Planes {
  std::vector<PIXEL> data[3];
  tagPixelBuffer bgr[3];

  explicit Planes(const Image& image) {
    const tagPixelBuffer& src = image.buffer;
    for (int c = 0; c < 3; ++c) {
      const int stride = src.nWidth + 3 + c;  // each plane its own stride
      // The fill marks the padding. With a width of 4 the strides are 7, 8 and 9, so the last
      // sample of each plane is padding and can be checked after a conversion.
      data[c].assign(static_cast<size_t>(stride) * std::max(src.nHeight, 1), 0x5A5A);
      for (int y = 0; y < src.nHeight; ++y)
        for (int x = 0; x < src.nWidth; ++x)
          data[c][static_cast<size_t>(y * stride + x)] = src.pBuffer[y * src.nStride + x * 4 + c];
      bgr[c] = src;
      bgr[c].pBuffer = data[c].data();
      bgr[c].nStride = stride;
      bgr[c].nChannelNumber = 1;
    }
  }
  // Plane samples back in interleaved order, for comparing with an Image.
  PIXEL At(int x, int y, int c) const { return data[c][static_cast<size_t>(y * bgr[c].nStride + x)]; }
};

using Interleaved = HRESULT (CColorTransform::*)(tagPixelBuffer&, int, bool);
using Split = HRESULT (CColorTransform::*)(tagPixelBuffer*, int, bool);

struct Operation {
  const char* name;
  Interleaved plain;
  Interleaved sse41;  // null when the direction has none
  Split split;
  Split splitSse41;
  int inputMax, outputMax;
  COLOR_SPACE from, to;
};

// The last row asks for 60000 instead of 65535, so a conversion that wrote a constant boundary
// rather than its argument would be caught. A nullptr makes the test leave out the SSE4.1 run for
// that direction.
const Operation kOperations[] = {
    {"to 8-bit sRGB", &CColorTransform::m_fnFastProPhotoRGBtoSRGB, &CColorTransform::m_fnFastProPhotoRGBtoSRGB_SSE41,
     &CColorTransform::m_fnFastProPhotoRGBtoSRGBSplitBGR, &CColorTransform::m_fnFastProPhotoRGBtoSRGBSplitBGR_SSE41,
     65535, 255, ROMMRGB_SPACE, sRGB_SPACE},
    {"to 16-bit sRGB", &CColorTransform::m_fnFastProPhotoRGBtoSRGB64, nullptr,
     &CColorTransform::m_fnFastProPhotoRGBtoSRGB64SplitBGR, nullptr, 65535, 65535, ROMMRGB_SPACE, sRGB64_SPACE},
    {"from 8-bit sRGB", &CColorTransform::m_fnFastSRGBtoProPhotoRGB, &CColorTransform::m_fnFastSRGBtoProPhotoRGB_SSE41,
     &CColorTransform::m_fnFastSRGBtoProPhotoRGBSplitBGR, &CColorTransform::m_fnFastSRGBtoProPhotoRGBSplitBGR_SSE41,
     255, 65535, sRGB_SPACE, ROMMRGB_SPACE},
    {"from 16-bit sRGB", &CColorTransform::m_fnFastSRGB64toProPhotoRGB, nullptr,
     &CColorTransform::m_fnFastSRGB64toProPhotoRGBSplitBGR, nullptr, 65535, 60000, sRGB64_SPACE, ROMMRGB_SPACE},
};

class ColorTransformTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has left the test early, so a lowered thread count or changed stripe
  // switch does not reach the next test.
  void TearDown() override {
    RetouchModuleInfo::s_bEnableSBMT = m_bSavedSBMT;
    if (std::shared_ptr<vxretouch::CThreadPool> pool = vxretouch::g_ThreadPoolPtr.Get()) pool->ResetThreadCount();
  }
  // GoogleTest builds a new fixture object for each test, so this reads the switch before the test
  // body can change it.
  bool m_bSavedSBMT = RetouchModuleInfo::s_bEnableSBMT;
};

TEST_F(ColorTransformTest, ThreadedEqualsPlainAndSSE41EqualsScalarByteForByte) {
  std::shared_ptr<vxretouch::CThreadPool> pool = vxretouch::g_ThreadPoolPtr.Get();
  ASSERT_TRUE(pool);
  const int all = pool->GetThreadCount();
  for (const Operation& op : kOperations) {
    // Only 4 divides evenly by four pixels. The others leave 1 or 3 over, as 1003 = 250 * 4 + 3
    // does, which would show a mistake in the pixels left after groups of four.
    for (int width : {1, 3, 4, 5, 9, 1003}) {
      SCOPED_TRACE(::testing::Message() << op.name << ", width " << width);
      const Image source(width, 5, op.inputMax, op.from, static_cast<unsigned>(width));
      RetouchModuleInfo::s_bEnableSBMT = false;
      Image plain(source);
      ASSERT_EQ((g_ColorTransform.*op.plain)(plain.buffer, op.outputMax, false), S_OK);
      EXPECT_EQ(plain.buffer.eColorSpace, op.to);
      EXPECT_EQ(plain.buffer.nChannelBoundary, op.outputMax);
      EXPECT_EQ(plain.buffer.nColorDepth, op.to == sRGB_SPACE ? 8 : 16);
      // Colour samples are skipped and the rest must be unchanged. With width 3 the stride is 24:
      // index 27 is alpha because 27 % 4 is 3, and index 36 is padding because 36 % 24 = 12 is not
      // below 3 * 4.
      for (size_t i = 0; i < source.samples.size(); ++i)
        if (i % 4 == 3 || i % static_cast<size_t>(source.buffer.nStride) >= static_cast<size_t>(width) * 4) {
          ASSERT_EQ(plain.samples[i], source.samples[i]) << "alpha or padding at " << i;
        }

      RetouchModuleInfo::s_bEnableSBMT = true;
      for (int threads : {1, 2, all}) {
        if (threads < all) pool->SetThreadCount(threads);
        Image threaded(source);
        EXPECT_EQ((g_ColorTransform.*op.plain)(threaded.buffer, op.outputMax, false), S_OK);
        EXPECT_EQ(threaded.samples, plain.samples) << threads << " threads";
        pool->ResetThreadCount();
        if (op.sse41) {
          Image sse(source);
          EXPECT_EQ((g_ColorTransform.*op.sse41)(sse.buffer, op.outputMax, false), S_OK);
          EXPECT_EQ(sse.samples, plain.samples) << "SSE4.1, " << threads << " threads";
        }
      }

      for (Split split : {op.split, op.splitSse41}) {
        if (!split) continue;
        Planes planes(source);
        ASSERT_EQ((g_ColorTransform.*split)(planes.bgr, op.outputMax, false), S_OK);
        int wrong = 0;
        for (int y = 0; y < 5; ++y)
          for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
              wrong += planes.At(x, y, c) != plain.samples[static_cast<size_t>(y * plain.buffer.nStride + x * 4 + c)];
        EXPECT_EQ(wrong, 0);
        for (int c = 0; c < 3; ++c) {
          EXPECT_EQ(planes.bgr[c].eColorSpace, op.to);
          EXPECT_EQ(planes.bgr[c].nChannelBoundary, op.outputMax);
          EXPECT_EQ(planes.data[c].back(), 0x5A5A);  // padding untouched
        }
      }
    }
  }
}

TEST_F(ColorTransformTest, EightBitRoundTripKeepsGreyAndRed) {
  Image image(2, 1, 255, sRGB_SPACE);
  // The samples run blue first, so 0, 0, 255 is pure red. The trip passes through 16 bits and must
  // come back exactly, alpha values 1 and 2 included.
  const PIXEL pixels[] = {128, 128, 128, 1, 0, 0, 255, 2};  // blue, green, red, alpha
  std::memcpy(image.samples.data(), pixels, sizeof pixels);
  for (bool threaded : {false, true}) {
    RetouchModuleInfo::s_bEnableSBMT = threaded;
    Image trip(image);
    ASSERT_EQ(g_ColorTransform.DoTransform(trip.buffer, ROMMRGB_SPACE, false), S_OK);
    EXPECT_EQ(trip.buffer.nChannelBoundary, 65535);
    ASSERT_EQ(g_ColorTransform.DoTransform(trip.buffer, sRGB_SPACE, false), S_OK);
    EXPECT_EQ(std::vector<PIXEL>(trip.samples.begin(), trip.samples.begin() + 8),
              std::vector<PIXEL>(std::begin(pixels), std::end(pixels)));
    EXPECT_EQ(trip.buffer.nColorDepth, 8);
    EXPECT_EQ(trip.buffer.nChannelBoundary, 255);
  }
}

// Tells two cases apart: a buffer with storage but no size set succeeds and still gets its new
// description, while a null pointer fails before the description changes.
TEST_F(ColorTransformTest, EmptyAndMissingBuffers) {
  for (bool threaded : {false, true}) {
    RetouchModuleInfo::s_bEnableSBMT = threaded;
    PIXEL one[4] = {1, 2, 3, 4};
    tagPixelBuffer empty;
    empty.pBuffer = one;
    empty.eColorSpace = ROMMRGB_SPACE;
    LogCapture log;
    EXPECT_EQ(g_ColorTransform.m_fnFastProPhotoRGBtoSRGB64(empty, 65535, false), S_OK);
    EXPECT_EQ(empty.eColorSpace, sRGB64_SPACE);
    EXPECT_EQ(empty.nChannelBoundary, 65535);
    EXPECT_TRUE(log.Contains("[m_fnFastProPhotoRGBtoSRGB64] start"));
    EXPECT_TRUE(log.Contains("[m_fnFastProPhotoRGBtoSRGB64] end"));
    EXPECT_EQ(one[0], 1);

    tagPixelBuffer none;
    none.eColorSpace = sRGB_SPACE;
    none.nChannelBoundary = 255;
    EXPECT_EQ(g_ColorTransform.m_fnFastSRGBtoProPhotoRGB(none, 65535, false), E_POINTER);
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] input.pBuffer is nullptr!"));
    EXPECT_FALSE(log.Contains("[m_fnFastSRGBtoProPhotoRGB] end"));
    EXPECT_EQ(none.eColorSpace, sRGB_SPACE);
    EXPECT_EQ(none.nChannelBoundary, 255);
  }
  const Image image(4, 2, 255, sRGB_SPACE);
  Planes planes(image);
  // Only the middle plane is missing. Blue, which comes before it, must stay unconverted, so the
  // pointers have to be checked ahead of the first write; otherwise the picture would be left half
  // converted.
  planes.bgr[1].pBuffer = nullptr;
  const std::vector<PIXEL> blue = planes.data[0];
  LogCapture log;
  EXPECT_EQ(g_ColorTransform.m_fnFastSRGBtoProPhotoRGBSplitBGR_SSE41(planes.bgr, 65535, false), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pInputBGR[1].pBuffer is nullptr!"));
  EXPECT_EQ(planes.data[0], blue);
  EXPECT_EQ(planes.bgr[0].eColorSpace, sRGB_SPACE);
  EXPECT_EQ(g_ColorTransform.DoTransformSplitBGR(nullptr, ROMMRGB_SPACE, false), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pInputBGR is nullptr!"));
}

TEST_F(ColorTransformTest, AMissingTableFailsBeforeAnyPixel) {
  // A separate object, because clearing tables in the shared g_ColorTransform could break the
  // tests that follow.
  CColorTransform context;
  EXPECT_EQ(context.GeneratesRGBGammaDecodeMapping(0), E_INVALIDARG);  // leaves both tables null
  EXPECT_EQ(context.GeneratesRGBGammaEncodeMapping(0), E_INVALIDARG);
  for (bool threaded : {false, true}) {
    RetouchModuleInfo::s_bEnableSBMT = threaded;
    struct Case {
      Interleaved operation;
      const char* message;
      COLOR_SPACE from;
      int inputMax;
    };
    // Each row names the table whose absence must be reported, so a call that failed for another
    // reason would not pass.
    const Case cases[] = {
        {&CColorTransform::m_fnFastSRGBtoProPhotoRGB, "m_pixelSRGBFastGammaDecode", sRGB_SPACE, 255},
        {&CColorTransform::m_fnFastSRGBtoProPhotoRGB_SSE41, "m_pixelSRGBFastGammaDecode", sRGB_SPACE, 255},
        {&CColorTransform::m_fnFastProPhotoRGBtoSRGB, "m_pixelSRGBFastGammaEncode", ROMMRGB_SPACE, 65535},
        {&CColorTransform::m_fnSRGBtoProPhotoRGB, "m_dsRGB_GammaDecodeMapping", sRGB_SPACE, 255},
        {&CColorTransform::m_fnProPhotoRGBtoSRGB, "m_pixel_sRGB_GammaEncodeMapping", ROMMRGB_SPACE, 65535},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.message);
      Image image(9, 2, c.inputMax, c.from);
      const std::vector<PIXEL> before = image.samples;
      LogCapture log;
      EXPECT_EQ((context.*c.operation)(image.buffer, 1000, true), E_POINTER);
      EXPECT_TRUE(log.Contains(std::string("[Assert][_ChkPtrRtn_] ") + c.message + " is nullptr!"));
      EXPECT_EQ(image.samples, before);
      EXPECT_EQ(image.buffer.eColorSpace, c.from);
      EXPECT_EQ(image.buffer.nChannelBoundary, c.inputMax);
    }
  }
  // The 16-bit directions keep their own tables.
  Image image(9, 2, 65535, sRGB64_SPACE);
  EXPECT_EQ(context.DoTransform(image.buffer, ROMMRGB_SPACE, false), S_OK);
}

TEST_F(ColorTransformTest, EntryPointsPickByTheTwoSpaces) {
  struct Case {
    COLOR_SPACE from, to;
    HRESULT expected;
  };
  // Equal spaces succeed and leave the samples alone, even LAB to LAB. Otherwise the target
  // decides the error in these rows: the two sRGB targets give E_NOTIMPL, LAB and ProPhoto give
  // E_INVALIDARG.
  const Case cases[] = {
      {LAB_SPACE, LAB_SPACE, S_OK},           {ROMMRGB_SPACE, ROMMRGB_SPACE, S_OK},
      {LAB_SPACE, sRGB_SPACE, E_NOTIMPL},     {HSV_SPACE, sRGB64_SPACE, E_NOTIMPL},
      {ROMMRGB_SPACE, LAB_SPACE, E_INVALIDARG}, {HSV_SPACE, ROMMRGB_SPACE, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to);
    Image image(3, 2, 255, c.from);
    const std::vector<PIXEL> before = image.samples;
    EXPECT_EQ(g_ColorTransform.DoTransform(image.buffer, c.to, false), c.expected);
    EXPECT_EQ(image.samples, before);
    EXPECT_EQ(image.buffer.eColorSpace, c.from);
    Planes planes(image);
    EXPECT_EQ(g_ColorTransform.DoTransformSplitBGR(planes.bgr, c.to, false), c.expected);
    EXPECT_EQ(planes.bgr[0].eColorSpace, c.from);
  }

  // 8-bit and 16-bit sRGB by shifts; alpha stays.
  Image image(2, 1, 255, sRGB64_SPACE);
  // Narrowing keeps the high byte: 0x8080 >> 8 is 0x80, 0xFFFF gives 255 and 0x00FF drops to 0.
  // Widening shifts back without refilling the low byte, so 0x80 becomes 0x8000 and 255 becomes
  // 65280, not the values they came from.
  const PIXEL wide[] = {0x8080, 0xFFFF, 0x00FF, 0x1234, 0, 0, 0, 0};
  std::memcpy(image.samples.data(), wide, sizeof wide);
  ASSERT_EQ(g_ColorTransform.DoTransform(image.buffer, sRGB_SPACE, false), S_OK);
  EXPECT_EQ(image.samples[0], 0x80);
  EXPECT_EQ(image.samples[1], 255);
  EXPECT_EQ(image.samples[2], 0);
  EXPECT_EQ(image.samples[3], 0x1234);
  EXPECT_EQ(image.buffer.nColorDepth, 8);
  EXPECT_EQ(image.buffer.nChannelBoundary, 255);
  ASSERT_EQ(g_ColorTransform.DoTransform(image.buffer, sRGB64_SPACE, false), S_OK);
  EXPECT_EQ(image.samples[0], 0x8000);
  EXPECT_EQ(image.samples[1], 65280);
  EXPECT_EQ(image.buffer.nColorDepth, 16);
  EXPECT_EQ(image.buffer.nChannelBoundary, 65535);

  // Split widening shifts every sample of every plane.
  Image narrow(5, 3, 255, sRGB_SPACE);
  Planes planes(narrow);
  ASSERT_EQ(g_ColorTransform.DoTransformSplitBGR(planes.bgr, sRGB64_SPACE, false), S_OK);
  int wrong = 0;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        wrong += planes.At(x, y, c) != static_cast<PIXEL>(narrow.samples[static_cast<size_t>(y * narrow.buffer.nStride + x * 4 + c)] << 8);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(planes.bgr[2].nChannelBoundary, 65535);

  // A one-sample-per-pixel buffer shifts its one sample and nothing past it.
  std::vector<PIXEL> plane = {1, 2, 3, 4, 0x7777};
  tagPixelBuffer gray;
  gray.pBuffer = plane.data();
  gray.nWidth = 4;
  gray.nHeight = 1;
  gray.nStride = 4;
  gray.nChannelNumber = 1;
  gray.eColorSpace = sRGB_SPACE;
  ASSERT_EQ(g_ColorTransform.DoTransform(gray, sRGB64_SPACE, false), S_OK);
  EXPECT_EQ(plane, (std::vector<PIXEL>{0x100, 0x200, 0x300, 0x400, 0x7777}));
}

TEST_F(ColorTransformTest, SSELevelZeroTakesThePlainOperationsWithTheSameResult) {
  // Saved here because TearDown does not restore s_nSSEVersion.
  const int saved = RetouchModuleInfo::s_nSSEVersion;
  const Image source(37, 23, 65535, ROMMRGB_SPACE);
  std::vector<PIXEL> results[2];
  for (int level : {0, 5}) {
    RetouchModuleInfo::s_nSSEVersion = level;
    Image image(source);
    LogCapture log;
    ASSERT_EQ(g_ColorTransform.DoTransform(image.buffer, sRGB_SPACE, false), S_OK);
    // Equal pictures alone would not show which route ran, so the SSE4.1 start line must appear at
    // level 5 and be absent at level 0.
    EXPECT_EQ(log.Contains("[m_fnFastProPhotoRGBtoSRGB_SSE41] start"), level == 5);
    results[level ? 1 : 0] = image.samples;
  }
  RetouchModuleInfo::s_nSSEVersion = saved;
  EXPECT_EQ(results[0], results[1]);
}

TEST_F(ColorTransformTest, ExactConversionsAndSelfTests) {
  const Image source(16, 4, 255, sRGB_SPACE);
  Image fast(source), exact(source);
  ASSERT_EQ(g_ColorTransform.m_fnFastSRGBtoProPhotoRGB(fast.buffer, 65535, false), S_OK);
  LogCapture log;
  ASSERT_EQ(g_ColorTransform.m_fnSRGBtoProPhotoRGB(exact.buffer, 65535, true), S_OK);
  EXPECT_TRUE(log.Contains("[m_fnSRGBtoProPhotoRGB] end"));
  EXPECT_EQ(exact.buffer.eColorSpace, ROMMRGB_SPACE);
  EXPECT_EQ(exact.buffer.nColorDepth, 16);
  int far = 0;
  // A difference of up to 64 out of 65535, about 0.1 percent, is accepted between the fast and
  // exact results. Alpha and padding are included and differ only if a conversion wrote them.
  for (size_t i = 0; i < fast.samples.size(); ++i) far += std::abs(fast.samples[i] - exact.samples[i]) > 64;
  EXPECT_EQ(far, 0);

  // Continues from the converted samples, so this is a full round trip; each sample may end at
  // most 1 from the 8-bit value it started with.
  ASSERT_EQ(g_ColorTransform.m_fnProPhotoRGBtoSRGB(exact.buffer, 255, true), S_OK);
  EXPECT_EQ(exact.buffer.eColorSpace, sRGB_SPACE);
  far = 0;
  for (size_t i = 0; i < source.samples.size(); ++i) far += std::abs(source.samples[i] - exact.samples[i]) > 1;
  EXPECT_EQ(far, 0);

  log.Clear();
  Image probe(source);
  // The self-test also converts the buffer it is given, leaving the fast result in ProPhoto, which
  // is why the reverse self-test can take the same probe next.
  EXPECT_EQ(g_ColorTransform.m_fnTestSRGBtoProPhotoRGBPSNR(probe.buffer, 65535, true), S_OK);
  EXPECT_EQ(probe.buffer.eColorSpace, ROMMRGB_SPACE);
  EXPECT_EQ(probe.samples, fast.samples);  // converted by the fast path
  EXPECT_EQ(g_ColorTransform.m_fnTestProPhotoRGBtoSRGBPSNR(probe.buffer, 255, true), S_OK);
  int psnrLines = 0;
  for (const std::string& line : log.Lines()) psnrLines += line.find("PSNR: (") != std::string::npos;
  EXPECT_EQ(psnrLines, 2);
}

TEST_F(ColorTransformTest, FullRangeSelfTestsLogTheirPSNR) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Two passes over all 2^24 triples: seconds in an optimised build,
  // minutes under a sanitizer, and nothing a sanitizer would add.
  GTEST_SKIP() << "full-range loops run in the optimised build";
#endif
  // The first function returns a status, the second is judged by the log alone, so the count of
  // two PSNR lines and both end messages are what show that the pair ran through.
  LogCapture log;
  EXPECT_EQ(g_ColorTransform.m_fnTestsRGB64TransformPSNR(), S_OK);
  TestFastHSV48Transform();
  int psnrLines = 0;
  for (const std::string& line : log.Lines()) psnrLines += line.find("PSNR: (") != std::string::npos;
  EXPECT_EQ(psnrLines, 2);
  EXPECT_TRUE(log.Contains("[m_fnTestsRGB64TransformPSNR] end"));
  EXPECT_TRUE(log.Contains("[TestFastHSV48Transform] end"));
}

}  // namespace
