#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "imaging/common/ROMMRGBRows_AVX2.h"
#include "ColorTestKit.h"
#include "platform/HostInfo.h"
#include "LogCapture.h"
#include "imaging/common/ROMMRGBColorContext.h"

namespace {

const CROMMRGBColorContext& Context() {
  static const CROMMRGBColorContext s_context;
  return s_context;
}

using RGB = std::array<PIXEL, 3>;

// Red, green, blue through a per-pixel reference-argument form.
template <typename F>
RGB Through(F convert, RGB in) {
  EXPECT_EQ(convert(in[0], in[1], in[2]), S_OK);
  return in;
}

}  // namespace

// The eight- and sixteen-pixel rows are taken exactly where the processor,
// within VX_CPU_LIMIT, has their instructions (the program runs again under
// the limits avx2 and baseline).
TEST(RetouchROMMRGB, RowsTakenOnlyWhereTheProcessorLimitAllows) {
  using vxsys::CpuFeature;
  EXPECT_EQ(rommrgb::RowsHaveAVX2(), vxsys::CpuAllows(CpuFeature::kAVX2));
  EXPECT_EQ(rommrgb::RowsHaveAVX512(),
            vxsys::CpuAllows(CpuFeature::kAVX512F) && vxsys::CpuAllows(CpuFeature::kAVX512BW));
}

TEST(RetouchROMMRGB, KnownVectors) {
  const auto& ctx = Context();
  auto from8 = [&](PIXEL& r, PIXEL& g, PIXEL& b) { return ctx.FastPixelSRGBtoProPhotoRGB(r, g, b, 65535); };
  auto from16 = [&](PIXEL& r, PIXEL& g, PIXEL& b) { return ctx.FastPixelSRGB64toProPhotoRGB(r, g, b, 65535); };
  auto to8 = [&](PIXEL& r, PIXEL& g, PIXEL& b) { return ctx.FastPixelProPhotoRGBtoSRGB(r, g, b); };
  auto to16 = [&](PIXEL& r, PIXEL& g, PIXEL& b) { return ctx.FastPixelProPhotoRGBtoSRGB64(r, g, b); };

  EXPECT_EQ(Through(from8, {255, 255, 255}), (RGB{65535, 65535, 65535}));
  EXPECT_EQ(Through(from16, {65535, 65535, 65535}), (RGB{65532, 65532, 65532}));
  EXPECT_EQ(Through(to16, {65532, 65532, 65532}), (RGB{65534, 65534, 65534}));
  EXPECT_EQ(Through(from8, {128, 128, 128}), (RGB{14144, 14144, 14144}));
  EXPECT_EQ(Through(to8, {14144, 14144, 14144}), (RGB{128, 128, 128}));
  EXPECT_EQ(Through(from16, {32896, 32896, 32896}), (RGB{14144, 14144, 14144}));
  EXPECT_EQ(Through(from8, {255, 0, 0}), (RGB{34277, 5851, 1164}));
  EXPECT_EQ(Through(to8, {34277, 5851, 1164}), (RGB{255, 0, 0}));
  EXPECT_EQ(Through(to8, {0, 65535, 0}), (RGB{0, 255, 0}));  // out of gamut: limited
  EXPECT_EQ(Through(to8, {65535, 65535, 65535}), (RGB{255, 255, 255}));
  EXPECT_EQ(Through(to16, {65535, 65535, 65535}), (RGB{65535, 65535, 65535}));

  // The table-free form agrees with the tables when it decodes.
  RGB red{255, 0, 0};
  EXPECT_EQ(FastPixelSRGBtoProPhotoRGB(red[0], red[1], red[2], 65535, true), S_OK);
  EXPECT_EQ(red, (RGB{34277, 5851, 1164}));
}

TEST(RetouchROMMRGB, PixelFormsMatchReferenceForms) {
  const auto& ctx = Context();
  // Blue, green, red in memory; the alpha sample is not written.
  const PIXEL src[4] = {0, 0, 255, 77};
  PIXEL dst[4] = {1, 2, 3, 4};
  ASSERT_EQ(ctx.FastSRGBtoProPhotoRGBPixel(src, dst, 65535), S_OK);
  EXPECT_EQ(dst[0], 1164);
  EXPECT_EQ(dst[1], 5851);
  EXPECT_EQ(dst[2], 34277);
  EXPECT_EQ(dst[3], 4);
  PIXEL back[4] = {0, 0, 0, 9};
  ASSERT_EQ(ctx.FastProPhotoRGBtoSRGBPixel(dst, back), S_OK);
  EXPECT_EQ((std::array<PIXEL, 4>{back[0], back[1], back[2], back[3]}), (std::array<PIXEL, 4>{0, 0, 255, 9}));
  const PIXEL white16[4] = {65535, 65535, 65535, 0};
  ASSERT_EQ(ctx.FastPixelSRGB64toProPhotoRGB(white16, dst, 65535), S_OK);
  EXPECT_EQ(dst[0], 65532);
  ASSERT_EQ(ctx.FastPixelProPhotoRGBtoSRGB64(dst, back), S_OK);
  EXPECT_EQ(back[2], 65534);
}

TEST(RetouchROMMRGB, RegionKernels) {
  const auto& ctx = Context();
  // 5 x 3 image with a padded stride; only the 3 x 2 region at (1, 1) moves.
  const int stride = 5 * 4 + 6;
  std::vector<PIXEL> image(stride * 3, 128);
  const std::vector<PIXEL> before = image;
  const tagVxRECT region{1, 1, 4, 3};
  ASSERT_EQ(ctx.FastSRGBtoProPhotoRGB_Accelerator_ROIProc(image.data(), 65535, region, stride, 4), S_OK);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < stride; ++x) {
      const bool inside = y >= 1 && x >= 4 && x < 16 && x % 4 != 3;
      EXPECT_EQ(image[y * stride + x], inside ? 14144 : 128) << x << "," << y;
    }
  // Empty regions convert nothing.
  for (const tagVxRECT empty : {tagVxRECT{2, 0, 2, 3}, tagVxRECT{0, 2, 5, 1}}) {
    std::vector<PIXEL> copy = before;
    EXPECT_EQ(ctx.FastSRGBtoProPhotoRGB_Accelerator_ROIProc(copy.data(), 65535, empty, stride, 4), S_OK);
    EXPECT_EQ(ctx.FastProPhotoRGBtoSRGB_SSE41_Accelerator_ROIProc(copy.data(), empty, stride, 4), S_OK);
    EXPECT_EQ(copy, before);
  }
}

// SSE4.1 against plain over every 8-bit triple, both directions, bit for
// bit, with rows whose width leaves a scalar tail and alpha untouched.
TEST(RetouchROMMRGB, SSE41MatchesPlainOverAllTriples) {
  const auto& ctx = Context();
  std::atomic<uint64_t> mismatches{0}, alphaChanged{0};
  colortest::ForEachChunk([&](uint32_t first) {
    const int w = colortest::kChunkWidth, h = colortest::kChunkHeight, stride = w * 4;
    const tagVxRECT all{0, 0, w, h};
    std::vector<PIXEL> plain = colortest::ChunkImage(first);
    std::vector<PIXEL> sse = plain;
    ctx.FastSRGBtoProPhotoRGB_Accelerator_ROIProc(plain.data(), 65535, all, stride, 4);
    ctx.FastSRGBtoProPhotoRGB_SSE41_Accelerator_ROIProc(sse.data(), 65535, all, stride, 4);
    uint64_t bad = plain != sse;
    ctx.FastProPhotoRGBtoSRGB_Accelerator_ROIProc(plain.data(), all, stride, 4);
    ctx.FastProPhotoRGBtoSRGB_SSE41_Accelerator_ROIProc(sse.data(), all, stride, 4);
    bad += plain != sse;
    // Whole 16-bit working values, not only those that 8-bit input reaches.
    std::vector<PIXEL> wide = colortest::ChunkImage(first, 257);
    std::vector<PIXEL> wideSse = wide;
    ctx.FastProPhotoRGBtoSRGB_Accelerator_ROIProc(wide.data(), all, stride, 4);
    ctx.FastProPhotoRGBtoSRGB_SSE41_Accelerator_ROIProc(wideSse.data(), all, stride, 4);
    bad += wide != wideSse;
    uint64_t alpha = 0;
    for (size_t i = 3; i < sse.size(); i += 4) alpha += sse[i] != 0xA5A5 || wideSse[i] != 0xA5A5;
    mismatches += bad;
    alphaChanged += alpha;
  });
  EXPECT_EQ(mismatches.load(), 0u);
  EXPECT_EQ(alphaChanged.load(), 0u);
}

// 8-bit rows read and converted in one pass against the widening copy and
// the plain conversion, over every 8-bit triple: the rows' width leaves a
// remainder, their byte stride padding, and alpha is copied as it is.
TEST(RetouchROMMRGB, EightBitRowsEqualTheWideningCopyAndTheConversion) {
  const auto& ctx = Context();
  std::atomic<uint64_t> mismatches{0};
  colortest::ForEachChunk([&](uint32_t first) {
    const int w = colortest::kChunkWidth, h = colortest::kChunkHeight, stride = w * 4;
    const int byteStride = stride + 12;
    std::vector<PIXEL> plain = colortest::ChunkImage(first);
    std::vector<BYTE> bytes(static_cast<size_t>(byteStride) * h, 0x5A);
    for (int y = 0; y < h; ++y)
      for (int i = 0; i < stride; ++i) {
        PIXEL& v = plain[static_cast<size_t>(y) * stride + i];
        if (i % 4 == 3) v = static_cast<PIXEL>((y * 31 + i) & 255);
        bytes[static_cast<size_t>(y) * byteStride + i] = static_cast<BYTE>(v);
      }
    ctx.FastSRGBtoProPhotoRGB_Accelerator_ROIProc(plain.data(), 65535, {0, 0, w, h}, stride, 4);
    std::vector<PIXEL> rows(plain.size(), 0xFFFF);
    EXPECT_EQ(ctx.FastSRGB8toProPhotoRGB_SSE41_Rows(bytes.data(), byteStride, rows.data(), stride, w, h, 65535), S_OK);
    mismatches += rows != plain;
  });
  EXPECT_EQ(mismatches.load(), 0u);
}

TEST(RetouchROMMRGB, FourPixelSSE41Forms) {
  const auto& ctx = Context();
  const PIXEL src[16] = {0, 0, 255, 1, 128, 128, 128, 2, 255, 255, 255, 3, 10, 200, 30, 4};
  PIXEL sse[16], plain[16];
  auto v = [](int x) { return _mm_set1_epi32(x); };
  __m128i c[11] = {v(274213), v(181766), v(68308), v(16386), v(46808), v(452303),
                   v(25176),  v(9310),   v(57393), v(457585), v(65535)};
  ctx.FastSRGBtoProPhotoRGBPixel_SSE41(src, sse, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9],
                                       c[10], 0, 0);
  for (int i = 0; i < 4; ++i) {
    ctx.FastSRGBtoProPhotoRGBPixel(src + 4 * i, plain + 4 * i, 65535);
    plain[4 * i + 3] = 0;  // the four-pixel form writes whole pixels
  }
  EXPECT_EQ(0, std::memcmp(sse, plain, sizeof sse));

  __m128i d[13] = {v(65535), v(8),    v(4096), v(16845), v(6496), v(2157), v(1736),
                   v(10232), v(304),  v(125),  v(1151),  v(9468), _mm_setzero_si128()};
  PIXEL back[16], backPlain[16];
  std::memcpy(back, plain, sizeof back);
  std::memcpy(backPlain, plain, sizeof backPlain);
  ctx.FastProPhotoRGBtoSRGBPixel_SSE41(plain, back, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8],
                                       d[9], d[10], d[11], d[12]);
  for (int i = 0; i < 4; ++i) ctx.FastProPhotoRGBtoSRGBPixel(plain + 4 * i, backPlain + 4 * i);
  EXPECT_EQ(0, std::memcmp(back, backPlain, sizeof back));
  EXPECT_EQ(back[2], 255);
  EXPECT_EQ(back[6], 128);
  EXPECT_EQ(_mm_movemask_epi8(_mm_cmpeq_epi32(d[12], _mm_setzero_si128())), 0xFFFF);
}

// 8-bit sRGB to the working space and back. The 12-bit linear step of the
// 8-bit path loses a little in the darkest shades only.
TEST(RetouchROMMRGB, RoundTripOverAllTriples) {
  const auto& ctx = Context();
  std::atomic<int> worst{0};
  std::atomic<uint64_t> changed{0};
  colortest::ForEachChunk([&](uint32_t first) {
    const int w = colortest::kChunkWidth, h = colortest::kChunkHeight, stride = w * 4;
    const tagVxRECT all{0, 0, w, h};
    const std::vector<PIXEL> start = colortest::ChunkImage(first);
    std::vector<PIXEL> image = start;
    ctx.FastSRGBtoProPhotoRGB_SSE41_Accelerator_ROIProc(image.data(), 65535, all, stride, 4);
    ctx.FastProPhotoRGBtoSRGB_SSE41_Accelerator_ROIProc(image.data(), all, stride, 4);
    int local = 0;
    uint64_t count = 0;
    for (size_t i = 0; i < image.size(); ++i) {
      const int d = std::abs(int(image[i]) - int(start[i]));
      local = std::max(local, d);
      count += d != 0;
    }
    int seen = worst.load();
    while (local > seen && !worst.compare_exchange_weak(seen, local)) {
    }
    changed += count;
  });
  EXPECT_LE(worst.load(), 1);
  RecordProperty("changed_samples", std::to_string(changed.load()));
}

TEST(RetouchROMMRGB, ExactConversions) {
  const auto& ctx = Context();
  const PIXEL red[3] = {255, 0, 0};
  PIXEL pro[3], back[3];
  ASSERT_EQ(ctx.ConvertToProPhotoRGB(red, pro, 255, 65535, true, false), S_OK);
  EXPECT_NEAR(pro[0], 34277, 16);
  EXPECT_NEAR(pro[1], 5851, 16);
  EXPECT_NEAR(pro[2], 1164, 16);
  ASSERT_EQ(ctx.ConvertFromProPhotoRGB(pro, back, 255, 65535, true, false), S_OK);
  EXPECT_EQ(back[0], 255);
  EXPECT_LE(back[1], 1);
  EXPECT_LE(back[2], 1);

  // ROMM-encoded round trip of grey stays grey and near its value.
  const PIXEL grey[3] = {128, 128, 128};
  ASSERT_EQ(ctx.ConvertToProPhotoRGB(grey, pro, 255, 65535, true, true), S_OK);
  EXPECT_EQ(pro[0], pro[1]);
  ASSERT_EQ(ctx.ConvertFromProPhotoRGB(pro, back, 255, 65535, true, true), S_OK);
  EXPECT_NEAR(back[0], 128, 1);

  // A 16-bit input maps its largest value onto the last decode entry.
  const PIXEL white16[3] = {65535, 65535, 65535}, white8[3] = {255, 255, 255};
  PIXEL a[3], b[3];
  ASSERT_EQ(ctx.ConvertToProPhotoRGB(white16, a, 65535, 65535, true, false), S_OK);
  ASSERT_EQ(ctx.ConvertToProPhotoRGB(white8, b, 255, 65535, true, false), S_OK);
  EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
}

// Samples outside what the tables cover stay inside them.
TEST(RetouchROMMRGB, OutOfRangeInputsStayInTables) {
  const auto& ctx = Context();
  RGB big{300, 1000, 65535};
  ASSERT_EQ(ctx.FastPixelSRGBtoProPhotoRGB(big[0], big[1], big[2], 65535), S_OK);
  EXPECT_EQ(big, (RGB{65535, 65535, 65535}));  // read as 255 each
  // A maximum beyond the 16-bit range limits at 65535 instead of wrapping.
  RGB white{255, 255, 255};
  ASSERT_EQ(ctx.FastPixelSRGBtoProPhotoRGB(white[0], white[1], white[2], 70000), S_OK);
  EXPECT_EQ(white, (RGB{65535, 65535, 65535}));
  std::vector<PIXEL> row = {300, 300, 300, 0, 300, 300, 300, 0, 300, 300, 300, 0, 300, 300, 300, 0, 5, 5, 5, 0};
  std::vector<PIXEL> rowPlain = row;
  ctx.FastSRGBtoProPhotoRGB_SSE41_Accelerator_ROIProc(row.data(), -1, {0, 0, 5, 1}, 20, 4);
  ctx.FastSRGBtoProPhotoRGB_Accelerator_ROIProc(rowPlain.data(), -1, {0, 0, 5, 1}, 20, 4);
  EXPECT_EQ(row, rowPlain);
  EXPECT_EQ(row[0], 65535);
  // Rows long enough for the eight-pixel form and its remainder: samples
  // past 255 (read as 255), the table's ends, alpha kept, for maxima that
  // limit below, at and past the 16-bit range.
  const PIXEL kSamples[] = {0, 1, 254, 255, 256, 300, 4096, 65535, 128, 37, 255, 0};
  for (int nMax : {-1, 0, 1000, 65535, 70000}) {
    SCOPED_TRACE(nMax);
    std::vector<PIXEL> longRow(4 * 19);
    for (size_t i = 0; i < longRow.size(); ++i)
      longRow[i] = kSamples[(i * 7 + static_cast<size_t>(nMax & 7)) % (sizeof kSamples / sizeof kSamples[0])];
    std::vector<PIXEL> longPlain = longRow;
    ctx.FastSRGBtoProPhotoRGB_SSE41_Accelerator_ROIProc(longRow.data(), nMax, {0, 0, 19, 1}, 4 * 19, 4);
    ctx.FastSRGBtoProPhotoRGB_Accelerator_ROIProc(longPlain.data(), nMax, {0, 0, 19, 1}, 4 * 19, 4);
    EXPECT_EQ(longRow, longPlain);
  }
}

TEST(RetouchROMMRGB, NullPointers) {
  LogCapture log;
  const auto& ctx = Context();
  PIXEL px[4] = {};
  EXPECT_EQ(ctx.FastSRGBtoProPhotoRGBPixel(nullptr, px, 65535), E_POINTER);
  EXPECT_EQ(ctx.FastSRGBtoProPhotoRGBPixel(px, nullptr, 65535), E_POINTER);
  EXPECT_EQ(ctx.FastProPhotoRGBtoSRGB_Accelerator_ROIProc(nullptr, {0, 0, 1, 1}, 4, 4), E_POINTER);
  EXPECT_EQ(ctx.ConvertFromProPhotoRGB(px, nullptr, 255, 65535, true, false), E_POINTER);
  EXPECT_EQ(ctx.ConvertToProPhotoRGB(nullptr, px, 255, 65535, true, false), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] srcBGR is nullptr!"));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] dstBGR is nullptr!"));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pInputBuffer is nullptr!"));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] RGB is nullptr!"));
}

TEST(RetouchROMMRGB, MissingTablesFail) {
  LogCapture log;
  CROMMRGBColorContext ctx;
  // A failed generation leaves its pair of tables null.
  EXPECT_EQ(ctx.GeneratesRGBGammaDecodeMapping(0), E_INVALIDARG);
  PIXEL r = 1, g = 2, b = 3;
  EXPECT_EQ(ctx.FastPixelSRGBtoProPhotoRGB(r, g, b, 65535), E_POINTER);
  EXPECT_EQ(r, 1);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pixelSRGBFastGammaDecode is nullptr!"));
  const PIXEL rgb[3] = {1, 2, 3};
  PIXEL out[3];
  EXPECT_EQ(ctx.ConvertToProPhotoRGB(rgb, out, 255, 65535, true, false), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_dsRGB_GammaDecodeMapping is nullptr!"));
  // The other tables still work.
  EXPECT_EQ(ctx.FastPixelProPhotoRGBtoSRGB(r, g, b), S_OK);
}
