// The version-4 converter's planar conversions: known answers, round trips,
// the primitives they go through, empty sizes and failed buffers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <vector>

#include "FailingAlloc.h"
#include "photo/colour/ColorConvert.h"

namespace photo {
namespace {

using Bytes = std::vector<uint8_t>;

// The generator is seeded explicitly, so a given size and seed always give the same bytes and a
// failure can be repeated. Only the low 8 bits of each draw are kept.
Bytes Random(size_t n, unsigned seed) {
  Bytes b(n);
  std::mt19937 random(seed);
  for (uint8_t& v : b) v = uint8_t(random());
  return b;
}

TEST(V4ColorPlanar, ModifiedYUV444OfPrimariesAndWhite) {
  ColorConvert cc;
  cc.SetUseModifiedYCbCr(DENOISE_YCBCR_MODIFIED);
  // B, G, R, A of blue, red, green, white.
  const uint8_t px[16] = {255, 0, 0, 9, 0, 0, 255, 9, 0, 255, 0, 9, 255, 255, 255, 9};
  // One row per plane, in the pixel order above. In the Y row blue adds nothing, red gives 85 and
  // green 170, and their sum is white's 255. White has both chroma samples at the neutral 128.
  const uint8_t want[3][4] = {{0, 85, 170, 255}, {255, 85, 43, 128}, {128, 234, 22, 128}};
  uint8_t Y[4], Cb[4], Cr[4];
  // The picture is one row of four pixels: each plane has a step of 4 bytes and the source a step
  // of 16. The source alpha of 9 has no counterpart in the planes.
  cc.ConvertBGRA32ToYUV444(Y, Cb, Cr, 4, 1, 4, 0, px, 16);
  EXPECT_EQ(0, std::memcmp(Y, want[0], 4));
  EXPECT_EQ(0, std::memcmp(Cb, want[1], 4));
  EXPECT_EQ(0, std::memcmp(Cr, want[2], 4));
}

TEST(V4ColorPlanar, SixteenBitWritesKeepLowBytes) {
  const uint8_t bgr[6] = {1, 2, 3, 250, 251, 252};
  // Each word starts as 0x005A so that the low byte can be followed: a colour sample of 1 becomes
  // 0x015A, because only the high byte is stored. Alpha is written as a whole word, 0xFFFF.
  std::vector<uint16_t> dst(8, 0x005A);
  ColorConvert::ConvertBGR24ToBGRA64(bgr, 6, dst.data(), 16, 2, 1);
  const std::vector<uint16_t> want = {0x015A, 0x025A, 0x035A, 0xFFFF, 0xFA5A, 0xFB5A, 0xFC5A, 0xFFFF};
  EXPECT_EQ(dst, want);
  // The words are reset first, since the results of the first conversion would otherwise satisfy
  // the second check by themselves.
  std::fill(dst.begin(), dst.end(), 0x005A);
  // The interleaved pixels pass as three planes of width 1 and height 2. A plane step of 3 leads
  // from one pixel's sample to the next pixel's, and a destination step of 8 bytes puts the two
  // rows side by side, so the result has the same layout as above.
  ColorConvert::ConvertPlanarRGBToBGRA64(dst.data(), 8, &bgr[0], &bgr[1], &bgr[2], 1, 2, 3);
  const std::vector<uint16_t> planar = {0x015A, 0x025A, 0x035A, 0xFFFF, 0xFA5A, 0xFB5A, 0xFC5A, 0xFFFF};
  EXPECT_EQ(dst, planar);
  // Back to 8 bits: the high bytes.
  uint8_t back[6] = {};
  ColorConvert::ConvertBGRA64ToBGR24(dst.data(), 16, back, 6, 2, 1);
  EXPECT_EQ(0, std::memcmp(back, bgr, 6));
}

TEST(V4ColorPlanar, SRGBBGR24ToProPhoto) {
  const uint8_t bgr[6] = {255, 255, 255, 0, 0, 0};
  // Row step 17 is taken as 16.
  std::vector<uint16_t> dst(16, 7);
  // The picture is 1 pixel wide and 2 high, with a source step of 3 bytes. A destination step of
  // 16 bytes is 8 words, so the second pixel starts at word 8.
  ColorConvert::ConvertSRGBBGR24ToProPhotoRGBBGRA64(bgr, dst.data(), 1, 2, 3, 17);
  // The 7s are the fill: the four words after each pixel lie between the rows and must stay as
  // they were. White's colours reach 65532, while alpha is the full 65535 for white and black
  // alike.
  const std::vector<uint16_t> want = {65532, 65532, 65532, 65535, 7, 7, 7, 7, 0, 0, 0, 65535, 7, 7, 7, 7};
  EXPECT_EQ(dst, want);
}

// BGRA32 -> YUV 4:4:4 -> BGRA32: within the formulas' rounding (modified:
// the truncating inverse costs up to 2 on blue), alpha 255.
TEST(V4ColorPlanar, RoundTripsOnRandomPictures) {
  // The width and height are odd and the planes are packed, so plane c starts at c * n with no gap
  // between rows.
  const int w = 41, h = 7, n = w * h;
  const Bytes src = Random(size_t(n) * 4, 1);
  for (int method : {0, 1}) {
    ColorConvert cc;
    cc.SetUseModifiedYCbCr(DenoiseYCbCrConversionMethod(method));
    Bytes planes(size_t(n) * 3), back(size_t(n) * 4);
    cc.ConvertBGRA32ToYUV444(&planes[0], &planes[n], &planes[2 * n], w, h, w, 0, src.data(), 4 * w);
    cc.ConvertYUV444ToBGRA32(back.data(), 4 * w, &planes[0], &planes[n], &planes[2 * n], w, h, w, 0);
    int most[3] = {};
    for (int i = 0; i < n; ++i) {
      // Both bytes are promoted to int before the subtraction, so the difference can be negative
      // and abs sees its true size.
      for (int c = 0; c < 3; ++c) most[c] = std::max(most[c], std::abs(back[4 * i + c] - src[4 * i + c]));
      // The source alpha is random, so 255 here shows that the way back sets alpha instead of
      // carrying it.
      ASSERT_EQ(back[4 * i + 3], 255);
    }
    EXPECT_LE(most[0], method == 1 ? 2 : 1) << method;
    EXPECT_LE(most[1], 1) << method;
    EXPECT_LE(most[2], 1) << method;
    // The row-pointer form gives the same planes.
    std::vector<const uint8_t*> rows;
    for (int r = 0; r < h; ++r) rows.push_back(&src[size_t(r) * 4 * w]);
    // A fresh buffer is used so that the comparison cannot be met by the planes of the first form.
    Bytes chunk(planes.size());
    cc.ConvertBGRA32ChunkToYUV444(&chunk[0], &chunk[n], &chunk[2 * n], w, h, w, 0, rows.data());
    EXPECT_EQ(chunk, planes);
  }
  // Planar RGB is exact both ways.
  const Bytes planar = Random(size_t(n) * 3, 2);
  Bytes bgra(size_t(n) * 4), bgr(size_t(n) * 3);
  // The first plane lands in byte 0 of each pixel, the second in byte 1 and the third in byte 2,
  // which the final loop relies on when it compares channel c with the plane at c * n.
  ColorConvert::ConvertPlanarRGBToBGRA32(bgra.data(), 4 * w, &planar[0], &planar[n], &planar[2 * n], w, h, w, 0);
  std::vector<const uint8_t*> rows;
  for (int r = 0; r < h; ++r) rows.push_back(&bgra[size_t(r) * 4 * w]);
  ColorConvert::ConvertBGRA32ChunkToBGR24(rows.data(), bgr.data(), 3 * w, w, h);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(bgr[3 * i + c], planar[size_t(c) * n + i]) << i;
}

// LAB and HSV equal their primitives called directly (HSV in red, green,
// blue order).
TEST(V4ColorPlanar, LabAndHSVGoThroughTheirPrimitives) {
  const int w = 19, h = 3, n = w * h;
  const Bytes src = Random(size_t(n) * 4, 3);
  Bytes bgr(size_t(n) * 3), rgb(size_t(n) * 3);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      bgr[3 * i + c] = src[4 * i + c];
      // The HSV primitive takes red first, so the channels are mirrored: for c = 0 this reads byte
      // 2 of the BGRA pixel.
      rgb[3 * i + c] = src[4 * i + 2 - c];
    }
  Bytes lab(bgr.size()), hsv(bgr.size());
  // The reference results are interleaved, three bytes a pixel, while the converter writes planes;
  // the loops below match lab[3 * i + c] with planes[c * n + i].
  ippiBGRToLab_8u_C3R(bgr.data(), 3 * w, lab.data(), 3 * w, {w, h});
  ippiRGBToHSV_8u_C3R(rgb.data(), 3 * w, hsv.data(), 3 * w, {w, h});
  Bytes planes(size_t(n) * 3);
  ColorConvert::ConvertBGRA32ToPlanarLAB(&planes[0], &planes[n], &planes[2 * n], w, h, w, 0, src.data(), 4 * w);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(planes[size_t(c) * n + i], lab[3 * i + c]) << "lab " << i;
  Bytes labBack(size_t(n) * 3), out(size_t(n) * 4);
  // The interleaved lab can serve as the reference input because the loop above has just shown it
  // equal to the planes that the converter reads.
  ippiLabToBGR_8u_C3R(lab.data(), 3 * w, labBack.data(), 3 * w, {w, h});
  ColorConvert::ConvertPlanarLABToBGRA32(out.data(), 4 * w, &planes[0], &planes[n], &planes[2 * n], w, h, w, 0);
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) ASSERT_EQ(out[4 * i + c], labBack[3 * i + c]) << "lab back " << i;
    ASSERT_EQ(out[4 * i + 3], 255);
  }
  // The planes are reused: the HSV samples replace the LAB ones, which are no longer needed once
  // the way back from LAB has been compared.
  ColorConvert::ConvertBGRA32ToPlanarHSV(&planes[0], &planes[n], &planes[2 * n], w, h, w, 0, src.data(), 4 * w);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(planes[size_t(c) * n + i], hsv[3 * i + c]) << "hsv " << i;
  Bytes hsvBack(size_t(n) * 3);
  ippiHSVToRGB_8u_C3R(hsv.data(), 3 * w, hsvBack.data(), 3 * w, {w, h});
  // The primitive's output is red first and the converter's is blue first, so byte c of a pixel is
  // compared with byte 2 - c of the reference.
  ColorConvert::ConvertPlanarHSVToBGRA32(out.data(), 4 * w, &planes[0], &planes[n], &planes[2 * n], w, h, w, 0);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(out[4 * i + c], hsvBack[3 * i + 2 - c]) << "hsv back " << i;
}

// Each conversion that writes planes or a picture, on a sentinel-filled
// destination: `call`(width, height, destination).
struct Operation {
  const char* name;
  std::function<void(ColorConvert&, int, int, uint8_t*)> call;
};

// The lambdas hold a bare pointer into src, so src must outlive the returned list and must not be
// resized while the list is in use.
std::vector<Operation> Operations(const Bytes& src) {
  const uint8_t* s = src.data();
  auto* s16 = reinterpret_cast<const uint16_t*>(s);
  return {
      {"ToYUV444", [s](ColorConvert& cc, int w, int h, uint8_t* d) {
         // The destination is laid out for up to 64 x 64 pixels: a plane step of 64 makes each
         // plane 4096 bytes, hence the offsets 4096 and 8192. The interleaved source has a step of
         // 64 * 4 = 256.
         cc.ConvertBGRA32ToYUV444(d, d + 4096, d + 8192, w, h, 64, 0, s, 256);
       }},
      {"64ToYUV444", [s16](ColorConvert& cc, int w, int h, uint8_t* d) {
         // Pixels of 8 bytes make the source step 512, so 40 rows take 20480 of the 32768 source
         // bytes.
         cc.ConvertBGRA64ToYUV444(d, d + 4096, d + 8192, w, h, 64, 0, s16, 512);
       }},
      {"FromYUV444", [s](ColorConvert& cc, int w, int h, uint8_t* d) {
         cc.ConvertYUV444ToBGRA32(d, 256, s, s + 4096, s + 8192, w, h, 64, 0);
       }},
      {"ToLAB", [s](ColorConvert& cc, int w, int h, uint8_t* d) {
         cc.ConvertBGRA32ToPlanarLAB(d, d + 4096, d + 8192, w, h, 64, 0, s, 256);
       }},
      {"FromLAB", [s](ColorConvert& cc, int w, int h, uint8_t* d) {
         cc.ConvertPlanarLABToBGRA32(d, 256, s, s + 4096, s + 8192, w, h, 64, 0);
       }},
      {"ToHSV", [s](ColorConvert& cc, int w, int h, uint8_t* d) {
         cc.ConvertBGRA32ToPlanarHSV(d, d + 4096, d + 8192, w, h, 64, 0, s, 256);
       }},
      {"FromHSV", [s](ColorConvert& cc, int w, int h, uint8_t* d) {
         cc.ConvertPlanarHSVToBGRA32(d, 256, s, s + 4096, s + 8192, w, h, 64, 0);
       }},
      {"PlanarRGB", [s](ColorConvert& cc, int w, int h, uint8_t* d) {
         cc.ConvertPlanarRGBToBGRA32(d, 256, s, s + 4096, s + 8192, w, h, 64, 0);
       }},
      {"BGR24To64", [s](ColorConvert& cc, int w, int h, uint8_t* d) {
         cc.ConvertBGR24ToBGRA64(s, 192, reinterpret_cast<uint16_t*>(d), 512, w, h);
       }},
      {"SRGBToProPhoto", [s](ColorConvert& cc, int w, int h, uint8_t* d) {
         // Unlike the entry before it, this call takes width and height first and the two steps
         // last: 64 * 3 = 192 for the source and 64 * 8 = 512 for the destination.
         cc.ConvertSRGBBGR24ToProPhotoRGBBGRA64(s, reinterpret_cast<uint16_t*>(d), w, h, 192, 512);
       }},
  };
}

TEST(V4ColorPlanar, EmptySizesAndFailedBuffersWriteNothing) {
  ColorConvert cc;
  const Bytes src = Random(64 * 512, 4);
  const Bytes sentinel(64 * 512, 0xC3);
  // A returned buffer is kept for reuse, so only calls that reach the
  // system fail; the first that takes a buffer does.
  int failures = 0;
  for (const Operation& op : Operations(src)) {
    // A zero width, a zero height and a negative width each have to leave the destination alone;
    // the negative one must not turn into a huge unsigned size.
    for (auto [w, h] : {std::pair{0, 8}, std::pair{8, 0}, std::pair{-1, 3}}) {
      Bytes dst = sentinel;
      op.call(cc, w, h, dst.data());
      EXPECT_EQ(dst, sentinel) << op.name << ' ' << w << 'x' << h;
    }
    // A 40 x 40 temporary buffer (4800 bytes) is refused.
    Bytes dst = sentinel;
    // 40 * 40 * 3 is 4800 bytes. The range up to 4899 leaves room for a little padding around the
    // buffer, and requests of other sizes go through.
    failalloc::FailAfter(0, [](size_t size) { return size >= 4800 && size < 4900; });
    bool threw = false;
    try {
      op.call(cc, 40, 40, dst.data());
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    // The answer is taken while the failure is still armed. It is then disarmed before the checks,
    // whose messages allocate memory themselves.
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    // An exception has to appear exactly when a request was refused: a refusal must not be
    // swallowed, and an operation that asked for no such buffer must not throw.
    EXPECT_EQ(threw, failed) << op.name;
    if (failed) {
      EXPECT_EQ(dst, sentinel) << op.name;
    }
    failures += failed;
  }
  // Without this the test would pass even if no operation had ever had a request refused, and the
  // failure path had not been tried.
  EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace photo
