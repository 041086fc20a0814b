// The converter's single-threaded and multi-threaded conversions: layouts,
// sRGB to and from linear ProPhoto, the ProPhoto curve and the plane helpers.
// Whole-range results are checked against the NumPy model of the formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ModelRun.h"
#include "photo/colour/ColorConvert.h"

namespace {

using namespace photo;

// The generator starts from a fixed seed and std::mt19937's sequence is set by the standard, so a
// failing case repeats exactly. The cast keeps the low bits of each 32-bit draw: 0x12345678
// becomes 0x78 as a byte and 0x5678 as a 16-bit value.
template <typename T>
std::vector<T> Noise(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<T> v(count);
  for (T& x : v) x = static_cast<T>(random());
  return v;
}

// 16-byte aligned bytes, for the downscaler's aligned loads.
struct Aligned {
  // The size is rounded up because std::aligned_alloc wants a multiple of the alignment: 37 bytes
  // become 48. The memory is not initialised, so a test has to fill it before reading it.
  explicit Aligned(size_t bytes) : p(static_cast<uint8_t*>(std::aligned_alloc(16, (bytes + 15) / 16 * 16))) {}
  ~Aligned() { std::free(p); }
  uint8_t* p;
};

// ---- sRGB and linear ProPhoto ----

TEST(ColorConvertSRGB, BlackAndWhiteThroughBothMatricesAndBack) {
  ColorConvert cc;
  const uint8_t bgra[] = {0, 0, 0, 0x40, 255, 255, 255, 0xFF};
  // The same two pixels without alpha. The strides passed below are in bytes: 8 for two BGRA32
  // pixels, 6 for two BGR24 pixels and 16 for two BGRA64 pixels.
  const uint8_t bgr[] = {0, 0, 0, 255, 255, 255};
  uint16_t fromBGRA[8], fromBGR[8];
  cc.ConvertSRGBBGRA32ToProPhotoRGBBGRA64(bgra, fromBGRA, 2, 1, 8, 16);
  cc.ConvertSRGBBGR24ToProPhotoRGBBGRA64(bgr, fromBGR, 2, 1, 6, 16, false);
  // Alpha widens by 257, which repeats the byte: 0x40 becomes 0x4040 and 0xFF becomes 65535. White
  // in the colour channels ends at 65532, not 65535, so a caller can't test for white by comparing
  // with the 16-bit maximum.
  const uint16_t want[] = {0, 0, 0, 0x40 * 257, 65532, 65532, 65532, 65535};
  // BGR24 has no alpha to widen, so both pixels come out opaque.
  const uint16_t wantBGR[] = {0, 0, 0, 65535, 65532, 65532, 65532, 65535};
  EXPECT_EQ(std::memcmp(fromBGRA, want, sizeof want), 0);
  EXPECT_EQ(std::memcmp(fromBGR, wantBGR, sizeof wantBGR), 0);

  uint16_t blue[2], green[2], red[2];
  uint16_t* const planes[3] = {blue, green, red};
  cc.ConvertSRGBBGRA32ToProPhotoRGBBGRA64Planar(bgra, planes, 2, 1, 8, 4);
  for (uint16_t* plane : planes) {
    EXPECT_EQ(plane[0], 0);
    EXPECT_EQ(plane[1], 65532);
  }

  // Back to sRGB: white is 255 again, and alpha 0x12FF becomes 0x12.
  const uint16_t linear[] = {0, 0, 0, 0xFFFF, 65532, 65532, 65532, 0x12FF};
  uint8_t back24[6], back32[8];
  cc.ConvertProPhotoRGBBGRA64ToSRGBBGR24(linear, back24, 2, 1, 16, 6);
  cc.ConvertProPhotoRGBBGRA64ToSRGBBGRA32(linear, back32, 2, 1, 16, 8);
  const uint8_t want24[] = {0, 0, 0, 255, 255, 255};
  const uint8_t want32[] = {0, 0, 0, 0xFF, 255, 255, 255, 0x12};
  EXPECT_EQ(std::memcmp(back24, want24, sizeof want24), 0);
  EXPECT_EQ(std::memcmp(back32, want32, sizeof want32), 0);

  int r, g, b;
  // The single-colour form returns gamma-encoded values, unlike the image forms above: white is
  // the encode table's entry at the linear result 65532. Equal channels show that a neutral colour
  // stays neutral.
  ColorConvert::ConvertSRGBToProPhotoRGB(255, 255, 255, r, g, b);
  EXPECT_EQ(r, ColorTables::ProPhotoRGBGammaEncodeTableUSHORT[65532]);
  EXPECT_EQ(g, r);
  EXPECT_EQ(b, r);
  ColorConvert::ConvertSRGBToProPhotoRGB(0, 0, 0, r, g, b);
  // The OR is zero only when all three values are zero.
  EXPECT_EQ(r | g | b, 0);
}

// One source is converted twice, with the flag off and on, and the two outputs are compared row by
// row in opposite order: with four rows, flipped row 0 must equal upright row 3. The upright
// result is the reference, so this shows the row order and not the colour values.
TEST(ColorConvertSRGB, FlippedBGR24WritesTheLastRowFirst) {
  ColorConvert cc;
  // The stride is 10 bytes for 9 bytes of pixels. A conversion that stepped by the width instead
  // would drift one byte further off with each row.
  const int w = 3, h = 4, srcStride = 3 * w + 1;
  const std::vector<uint8_t> src = Noise<uint8_t>(size_t(srcStride) * h, 3);
  std::vector<uint16_t> upright(4 * w * h), flipped(4 * w * h);
  cc.ConvertSRGBBGR24ToProPhotoRGBBGRA64(src.data(), upright.data(), w, h, srcStride, 8 * w, false);
  cc.ConvertSRGBBGR24ToProPhotoRGBBGRA64(src.data(), flipped.data(), w, h, srcStride, 8 * w, true);
  for (int y = 0; y < h; ++y)
    EXPECT_EQ(std::memcmp(&flipped[4 * w * y], &upright[4 * w * (h - 1 - y)], 8 * w), 0) << "row " << y;
  for (int i = 0; i < w * h; ++i) EXPECT_EQ(flipped[4 * i + 3], 65535);
}

// Pixel i of a 4096 x 4096 picture is the triple (blue i & 255, green
// (i >> 8) & 255, red i >> 16) with alpha i & 255; it goes through the
// 16-bit matrix and back to BGR24, and through the 12-bit matrix into planes
// (on the workers).
TEST(ColorConvertSRGB, EveryTripleMatchesTheModel) {
  ColorConvert cc;
  const int side = 4096;
  const size_t n = size_t(side) * side;
  std::vector<uint8_t> bgra(4 * n);
  // The narrowing casts do the masking. Pixel 0x030201 gets blue 1, green 2, red 3 and alpha 1, so
  // the 2^24 pixels hold each triple exactly once.
  for (size_t i = 0; i < n; ++i) {
    uint8_t* p = &bgra[4 * i];
    p[0] = uint8_t(i);
    p[1] = uint8_t(i >> 8);
    p[2] = uint8_t(i >> 16);
    p[3] = uint8_t(i);
  }
  std::vector<uint16_t> forward(4 * n);
  std::vector<uint8_t> back(3 * n);
  cc.ConvertSRGBBGRA32ToProPhotoRGBBGRA64(bgra.data(), forward.data(), side, side, 4 * side, 8 * side);
  cc.ConvertProPhotoRGBBGRA64ToSRGBBGR24(forward.data(), back.data(), side, side, 8 * side, 3 * side);
  colortest::ModelRun run("triples");
  run.Dump("forward16", forward.data(), forward.size());
  run.Dump("back24", back.data(), back.size());
  forward = {};
  back = {};
  std::vector<uint16_t> planar(3 * n);
  // The planes lie one after another in a single buffer, n samples each. Their stride is passed in
  // bytes, 2 * side, for rows of side 16-bit samples.
  uint16_t* const planes[3] = {&planar[0], &planar[n], &planar[2 * n]};
  cc.ConvertSRGBBGRA32ToProPhotoRGBBGRA64Planar(bgra.data(), planes, side, side, 4 * side, 2 * side);
  for (int c = 0; c < 3; ++c) run.Dump("planar12_" + std::to_string(c), planes[c], n);
  EXPECT_EQ(run.Check("triples"), 0);
}

// ---- ProPhoto gamma ----

TEST(ColorConvertGamma, SingleValues) {
  ColorConvert cc;
  // The calls run while the table is being built; the loop below only compares. The sRGB results
  // are not confined to a byte: 65535 gives 256, and inputs outside the 16-bit range go on below 0
  // and above 256.
  struct Case {
    const char* what;
    int got, want;
  } cases[] = {
      {"decode 0", cc.DecodeProPhotoRGBGamma(0), 0},
      {"decode 65535", cc.DecodeProPhotoRGBGamma(65535), 65535},
      {"encode 0", cc.EncodeProPhotoRGBGamma(0), 0},
      {"encode 1 (toe)", cc.EncodeProPhotoRGBGamma(1), 16},
      {"encode 128", cc.EncodeProPhotoRGBGamma(128), 2048},
      {"encode 65535", cc.EncodeProPhotoRGBGamma(65535), 65535},
      {"sRGB 0", cc.EncodeSRGBGamma(0), 0},
      {"sRGB 65535", cc.EncodeSRGBGamma(65535), 256},
      {"sRGB -70000 (sign-extended)", cc.EncodeSRGBGamma(-70000), -264},
      {"sRGB 139999", cc.EncodeSRGBGamma(139999), 356},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Every 16-bit value in every channel through the image, row-table and
// planar forms, and every byte through the BGRA32 forms, against the model;
// the image decode also agrees with the single-value one.
TEST(ColorConvertGamma, ImageFormsMatchTheModel) {
  ColorConvert cc;
  // 256 x 256 gives 65536 pixels, one for each 16-bit value.
  const int w = 256, h = 256, n = w * h;
  std::vector<uint16_t> src(4 * n);
  for (int i = 0; i < n; ++i) {
    uint16_t* p = &src[4 * size_t(i)];
    p[0] = uint16_t(i);
    p[1] = uint16_t(65535 - i);
    // 7919 is odd, so multiplying by it modulo 65536 only reorders the values. The reversal above
    // and the XOR below do the same, so each channel holds every value once but in a different
    // order, and swapped channels would show. An even factor would lose values.
    p[2] = uint16_t(i * 7919);
    p[3] = uint16_t(i ^ 0x5A5A);
  }
  colortest::ModelRun run("gamma");
  std::vector<uint16_t> out(4 * n), chunk(4 * n);
  cc.EncodeProPhotoRGBGamma(src.data(), 8 * w, out.data(), 8 * w, w, h);
  run.Dump("encode", out.data(), out.size());
  cc.DecodeProPhotoRGBGamma(src.data(), 8 * w, out.data(), 8 * w, w, h);
  run.Dump("decode", out.data(), out.size());
  // Samples the blue channel, about one pixel in 97, against the single-value decode. It has to
  // come before anything else is written to out.
  for (int i = 0; i < n; i += 97) ASSERT_EQ(out[4 * size_t(i)], cc.DecodeProPhotoRGBGamma(src[4 * size_t(i)])) << i;
  std::vector<const uint16_t*> srcRows(h);
  std::vector<uint16_t*> dstRows(h);
  for (int y = 0; y < h; ++y) {
    srcRows[y] = &src[4 * size_t(w) * y];
    dstRows[y] = &chunk[4 * size_t(w) * y];
  }
  cc.DecodeProPhotoRGBGammaChunk(srcRows.data(), dstRows.data(), w, h);
  run.Dump("decode_chunk", chunk.data(), chunk.size());

  std::vector<uint8_t> bytes(4 * n);
  cc.EncodeProPhotoRGBGammaToBGRA32(src.data(), 8 * w, bytes.data(), 4 * w, w, h);
  run.Dump("encode8", bytes.data(), bytes.size());
  // 256 pixels, converted below as a 16 x 16 picture. 37 is odd, so j * 37 also takes every byte
  // value once.
  uint8_t bgra[4 * 256];
  for (int j = 0; j < 256; ++j) {
    bgra[4 * j] = uint8_t(j);
    bgra[4 * j + 1] = uint8_t(255 - j);
    bgra[4 * j + 2] = uint8_t(j * 37);
    bgra[4 * j + 3] = 7;
  }
  uint16_t from8[4 * 256];
  cc.DecodeProPhotoRGBGammaFromBGRA32(bgra, 4 * 16, from8, 8 * 16, 16, 16);
  run.Dump("decode8", from8, 4 * 256);

  std::vector<uint16_t> planar(3 * size_t(n));
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) planar[size_t(c) * n + i] = src[4 * size_t(i) + c];
  std::vector<uint8_t> planar8(3 * size_t(n));
  // The stride of the 16-bit planes is given as w here, in samples, while the gamma encode further
  // down takes 2 * w, in bytes.
  cc.ConvertProPhotoRGBPlanarToSRGBPlanar(&planar[0], &planar[n], &planar[2 * n], &planar8[0], &planar8[n],
                                          &planar8[2 * n], w, h, w, w);
  for (int c = 0; c < 3; ++c) run.Dump("planar8_" + std::to_string(c), &planar8[size_t(c) * n], n);
  uint16_t* const planes[3] = {&planar[0], &planar[n], &planar[2 * n]};
  // This encodes the planes in place. It must stay after the conversion to 8-bit planes, which
  // needs the linear values from the same buffer.
  cc.EncodeProPhotoRGBPlanarGamma(planes, w, h, 2 * w);
  run.Dump("planar_encode", planar.data(), planar.size());
  EXPECT_EQ(run.Check("gamma"), 0);
}

// ---- layouts ----

// The four ways into 8-bit planes give channel c (its high byte from
// BGRA64) and leave the plane bytes past the width alone.
TEST(ColorConvertLayout, PlanarSplitsTakeEachChannel) {
  ColorConvert cc;
  const int w = 5, h = 3, ps = 8;
  const std::vector<uint8_t> bgra = Noise<uint8_t>(4 * w * h, 1);
  std::vector<uint16_t> bgra64(4 * w * h);
  // The wanted byte sits in the high half and a running index in the low half, so a split that
  // took the low byte or rounded it in would give wrong planes.
  for (size_t i = 0; i < bgra64.size(); ++i) bgra64[i] = uint16_t(bgra[i] << 8 | (i & 0xFF));
  std::vector<const uint8_t*> rows32;
  std::vector<const uint16_t*> rows64;
  for (int y = 0; y < h; ++y) {
    rows32.push_back(&bgra[4 * w * y]);
    rows64.push_back(&bgra64[4 * w * y]);
  }
  for (int form = 0; form < 4; ++form) {
    // Each row has 5 pixels in a stride of 8. The 0xEE fill makes a write into the 3 spare bytes
    // visible.
    std::vector<uint8_t> planes(3 * ps * h, 0xEE);
    uint8_t *p0 = &planes[0], *p1 = &planes[ps * h], *p2 = &planes[2 * ps * h];
    if (form == 0) cc.ConvertBGRA32ToPlanarRGB(p0, p1, p2, w, h, ps, 0, bgra.data(), 4 * w);
    if (form == 1) cc.ConvertBGRA32ChunkToPlanarRGB(p0, p1, p2, w, h, ps, 0, rows32.data());
    // The byte stride of 41 must act as 40, the 20 samples of a 5-pixel row; otherwise the second
    // row would be read from the wrong place.
    if (form == 2) cc.ConvertBGRA64ToPlanarRGB(p0, p1, p2, w, h, ps, bgra64.data(), 8 * w + 1);  // odd: one lower
    if (form == 3) cc.ConvertBGRA64ChunkToPlanarRGB(p0, p1, p2, w, h, ps, rows64.data());
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < ps; ++x) {
          const uint8_t want = x < w ? bgra[4 * (w * y + x) + c] : 0xEE;
          ASSERT_EQ(planes[(c * h + y) * ps + x], want) << "form " << form << " plane " << c << " at " << x << "," << y;
        }
  }
}

// Masked writes: unmasked pixels stay byte for byte; masked ones take the
// planes in channels 0 to 2 (the high bytes of BGRA64), keeping alpha and
// the low bytes. The row-table forms do the same.
TEST(ColorConvertLayout, MaskedPlanarWritesTouchOnlyMaskedChannels) {
  ColorConvert cc;
  const int w = 4, h = 2, ps = 4;
  // Any non-zero value selects a pixel, not just 1 or 255, hence the 9.
  const uint8_t mask[] = {0, 1, 255, 0, 9, 0, 0, 1};
  const std::vector<uint8_t> planes = Noise<uint8_t>(3 * ps * h, 2);
  const uint8_t *p0 = &planes[0], *p1 = &planes[ps * h], *p2 = &planes[2 * ps * h];
  const std::vector<uint8_t> before32 = Noise<uint8_t>(4 * w * h, 4);
  const std::vector<uint16_t> before64 = Noise<uint16_t>(4 * w * h, 5);
  // Both forms start from the same bytes, so comparing their results whole also covers the pixels
  // that must not change. Only the packed results then need checking against the expected values.
  std::vector<uint8_t> packed32 = before32, chunk32 = before32;
  std::vector<uint16_t> packed64 = before64, chunk64 = before64;
  uint8_t* const rows32[] = {&chunk32[0], &chunk32[4 * w]};
  uint16_t* const rows64[] = {&chunk64[0], &chunk64[4 * w]};
  cc.ConvertPlanarRGBToBGRA32WithMask(packed32.data(), 4 * w, mask, w, p0, p1, p2, w, h, ps);
  cc.ConvertPlanarRGBToBGRA32ChunkWithMask(rows32, mask, w, p0, p1, p2, w, h, ps);
  cc.ConvertPlanarRGBToBGRA64WithMask(packed64.data(), 8 * w, mask, w, p0, p1, p2, w, h, ps);
  cc.ConvertPlanarRGBToBGRA64ChunkWithMask(rows64, mask, w, p0, p1, p2, w, h, ps);
  EXPECT_EQ(chunk32, packed32);
  EXPECT_EQ(chunk64, packed64);
  for (int i = 0; i < w * h; ++i)
    for (int c = 0; c < 4; ++c) {
      const size_t k = 4 * size_t(i) + c;
      const bool written = mask[i] != 0 && c < 3;
      // Indexing a plane by the pixel number i works only because the plane stride equals the
      // width here, 4 and 4. With a wider stride the row and column would be needed separately.
      const uint8_t plane = written ? planes[c * ps * h + i] : 0;
      EXPECT_EQ(packed32[k], written ? plane : before32[k]) << "BGRA32 pixel " << i << " channel " << c;
      // A plane byte 0xAB written over 0x1234 gives 0xAB34.
      EXPECT_EQ(packed64[k], written ? (plane << 8 | (before64[k] & 0xFF)) : before64[k])
          << "BGRA64 pixel " << i << " channel " << c;
    }
}

TEST(ColorConvertLayout, ChannelWidthsAndPackings) {
  ColorConvert cc;
  // A byte 0x12 goes into the high byte; the low byte stays 0xFF.
  const uint8_t bgra[] = {0x12, 0x34, 0x56, 0x78};
  uint16_t wide[4];
  // The fill shows that widening replaces only the high byte. The low byte of the result is
  // whatever the destination held before, so its earlier contents matter.
  std::memset(wide, 0xFF, sizeof wide);
  cc.ConvertBGRA32ToBGRA64(bgra, 4, wide, 8, 1, 1);
  const uint16_t wantWide[] = {0x12FF, 0x34FF, 0x56FF, 0x78FF};
  EXPECT_EQ(std::memcmp(wide, wantWide, sizeof wide), 0);
  uint8_t narrow[4];
  // Narrowing drops the low byte without rounding: 0x00FF gives 0x00 and 0x12FF gives 0x12, where
  // rounding would give 0x01 and 0x13.
  const uint16_t sixteen[] = {0x1234, 0xABCD, 0x00FF, 0x12FF};
  cc.ConvertBGRA64ToBGRA32(sixteen, 8, narrow, 4, 1, 1);
  const uint8_t wantNarrow[] = {0x12, 0xAB, 0x00, 0x12};
  EXPECT_EQ(std::memcmp(narrow, wantNarrow, sizeof narrow), 0);

  const uint8_t two[] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t bgr[6], again[8];
  // Alpha is lost on the way to BGR24: the 4 and the 8 are dropped, and the way back fills in 255
  // for both.
  ColorConvert::ConvertBGRA32ToBGR24(two, 8, bgr, 6, 2, 1);
  ColorConvert::ConvertBGR24ToBGRA32(bgr, 6, again, 8, 2, 1);
  const uint8_t wantBGR[] = {1, 2, 3, 5, 6, 7};
  const uint8_t wantAgain[] = {1, 2, 3, 255, 5, 6, 7, 255};
  EXPECT_EQ(std::memcmp(bgr, wantBGR, sizeof bgr), 0);
  EXPECT_EQ(std::memcmp(again, wantAgain, sizeof again), 0);
}

// ---- 8-bit plane helpers ----

TEST(ColorConvertPlanes, PadBufferRepeatsTheLastColumnAndRow) {
  const int w = 3, stride = 5, h = 2, padded = 4;
  std::vector<uint8_t> planes = Noise<uint8_t>(3 * stride * padded, 6);
  // Padding works in place, so the expected values have to come from a copy taken first. The noise
  // also fills the area to be padded, where a missed byte would keep its old value.
  const std::vector<uint8_t> before = planes;
  uint8_t *p0 = &planes[0], *p1 = &planes[stride * padded], *p2 = &planes[2 * stride * padded];

  ColorConvert::PadBuffer(p0, p1, p2, stride, stride, padded, padded);  // nothing to pad
  EXPECT_EQ(planes, before);

  ColorConvert::PadBuffer(p0, p1, p2, w, stride, h, padded);
  for (int c = 0; c < 3; ++c) {
    const uint8_t* got = &planes[c * stride * padded];
    const uint8_t* old = &before[c * stride * padded];
    for (int y = 0; y < padded; ++y)
      for (int x = 0; x < stride; ++x) {
        // Clamping both coordinates gives the source of each byte. Columns 3 and 4 take column 2,
        // rows 2 and 3 take row 1, and the corner takes the last real pixel, row 1 column 2.
        const int sy = std::min(y, h - 1), sx = std::min(x, w - 1);
        ASSERT_EQ(got[y * stride + x], old[sy * stride + sx]) << "plane " << c << " at " << x << "," << y;
      }
  }
}

// The SSE2 form and the plain one give the same bytes, the rounded 2 x 2
// means, up to the width rounded up to 16 and no further.
TEST(ColorConvertPlanes, DownscaleToHalfFormsAgree) {
  // 16 and 64 are already multiples of 16, while 37 is padded to 48.
  for (const int w : {16, 37, 64}) {
    // The extra 16 bytes keep the source stride a multiple of 16, so every row starts aligned. An
    // output row is twice as long as the padded / 2 bytes written to it, and its second half
    // serves as a guard area.
    const int h = 6, padded = (w + 15) / 16 * 16, stride = padded + 16, outStride = padded;
    Aligned src(size_t(stride) * h), simd(size_t(outStride) * h / 2), plain(size_t(outStride) * h / 2);
    const std::vector<uint8_t> noise = Noise<uint8_t>(size_t(stride) * h, uint32_t(w));
    std::memcpy(src.p, noise.data(), noise.size());
    std::memset(simd.p, 0xEE, size_t(outStride) * h / 2);
    std::memset(plain.p, 0xEE, size_t(outStride) * h / 2);
    // The values 255, 255, 255 and 254 sum to 1019; adding 2 and shifting gives 255. If the sum
    // were cut to a byte first, 1021 would become 253 and the result 63.
    src.p[0] = src.p[1] = src.p[stride] = 255;  // 255 * 4 + 2 needs more than a byte before the shift
    src.p[stride + 1] = 254;
    ColorConvert::BilinearDownscaleToHalf(src.p, simd.p, w, h, stride, outStride);
    ColorConvert::BilinearDownscaleToHalf_c(src.p, plain.p, w, h, stride, outStride);
    // The whole buffers are compared, guard bytes included, so a form that wrote further than the
    // other would fail here too.
    EXPECT_EQ(std::memcmp(simd.p, plain.p, size_t(outStride) * h / 2), 0) << "width " << w;
    EXPECT_EQ(simd.p[0], 255) << "width " << w;  // (1019 + 2) >> 2
    for (int k = 0; k < h / 2; ++k)
      for (int j = 0; j < outStride; ++j) {
        const uint8_t* a = src.p + 2 * k * stride + 2 * j;
        // The source is read only for the first padded / 2 outputs. At width 37 that is 24 bytes
        // per row, and the other 24 must still be 0xEE.
        const int want = j < padded / 2 ? (a[0] + a[1] + a[stride] + a[stride + 1] + 2) >> 2 : 0xEE;
        ASSERT_EQ(plain.p[k * outStride + j], want) << "width " << w << " at " << j << "," << k;
      }
  }
}

}  // namespace
