// Image and pixel transforms through the manager: reference pixels, the two
// processor loops, curve kinds, shortcuts and errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ColorManagerImpl.h"
#include "platform/HostInfo.h"
#include "PixelRules.h"
#include "buffers/ColorSpaceMatrices.h"

namespace {

using vxcolour::VxColorManagerImpl;
using vxcolour::VxTransformParams;

// An image of `width` x `height` pixels of `bytesPerPixel` bytes, rows one
// after the other, with its row table.
struct Image {
  // The pixels start as zeros and the rows are packed, so pixel x of row y is number y x width + x
  // in the whole buffer.
  Image(uint32_t width, uint32_t height, uint32_t bytesPerPixel, const VxColorProfile& profile)
      : bytes(size_t{width} * height * bytesPerPixel), rows(height) {
    for (uint32_t y = 0; y < height; ++y) rows[y] = bytes.data() + size_t{y} * width * bytesPerPixel;
    context.nWidth = width;
    context.nHeight = height;
    context.nBytesPerPixel = bytesPerPixel;
    context.nStride = width * bytesPerPixel;
    // The context borrows the row table, so a change to `rows[y]` is seen by the manager. A copied
    // Image keeps pointers into the original until they are set again.
    context.ppRows = rows.data();
    context.profile = profile;
  }
  // Words of a 16-bit image.
  void Set16(uint32_t k, uint16_t b, uint16_t g, uint16_t r, uint16_t a) {
    // The parameters follow memory order, blue first, not the red-first order that Convert16
    // takes.
    const uint16_t w[4] = {b, g, r, a};
    memcpy(bytes.data() + size_t{k} * 8, w, 8);
  }
  std::vector<uint16_t> Get16(uint32_t k) const {
    std::vector<uint16_t> w(4);
    memcpy(w.data(), bytes.data() + size_t{k} * 8, 8);
    return w;
  }
  std::vector<BYTE> bytes;
  std::vector<BYTE*> rows;
  VxImageContext context;
};

VxColorProfile Space(int space, bool gamma = true) {
  VxColorProfile p;
  p.nSpaceType = space;
  p.bGamma = gamma;
  return p;
}

// A processor without SSE2 (the portable loop), or the machine's own.
bool NoSse(const char*, int32_t* value) {
  *value = 0;
  return true;
}
// Installs the reader that answers 0 to each setting for as long as the object lives, then puts
// the former one back. The reader is shared by the process, so a missed restore would change later
// tests.
struct PortableOnly {
  PortableOnly() : previous(vxsys::SetHostSettingReader(NoSse)) {}
  ~PortableOnly() { vxsys::SetHostSettingReader(previous); }
  vxsys::HostSettingReader previous;
};

class ColourTransform : public testing::Test {
 protected:
  void SetUp() override {
    m_pManager.reset(new (std::nothrow) VxColorManagerImpl());
    ASSERT_NE(m_pManager, nullptr);
  }
  // One 16-bit pixel R, G, B through the manager; the destination's words.
  std::vector<uint16_t> Convert16(const VxColorProfile& in, const VxColorProfile& out, uint16_t r, uint16_t g,
                                  uint16_t b) {
    // Takes red, green, blue but returns the words as stored: blue, green, red, alpha. The
    // destination starts at zero and a lone pixel's alpha is not written, hence the 0 at the end
    // of the expected results.
    Image src(1, 1, 8, in), dst(1, 1, 8, out);
    src.Set16(0, b, g, r, 65535);
    EXPECT_EQ(m_pManager->ApplyColorTransform(&src.context, &dst.context, false, false), S_OK);
    return dst.Get16(0);
  }
  // Returns red, green, blue, the reverse of Convert16's order, and leaves alpha out.
  std::vector<BYTE> Convert8(const VxColorProfile& in, const VxColorProfile& out, BYTE r, BYTE g, BYTE b) {
    Image src(1, 1, 4, in), dst(1, 1, 4, out);
    // The list must match the image's four bytes. A longer one would move the vector's storage and
    // leave the row pointer dangling.
    src.bytes = {b, g, r, 255};
    EXPECT_EQ(m_pManager->ApplyColorTransform(&src.context, &dst.context, false, false), S_OK);
    return {dst.bytes[2], dst.bytes[1], dst.bytes[0]};
  }
  std::unique_ptr<VxColorManagerImpl> m_pManager;
};

TEST_F(ColourTransform, ReferencePixelsSRGBToProPhoto) {
  for (bool portable : {true, false}) {
    SCOPED_TRACE(portable ? "portable loop" : "machine's loop");
    // Lives for one pass of the loop, so the machine's own reader is back before the second pass.
    std::unique_ptr<PortableOnly> limit(portable ? new PortableOnly : nullptr);
    // The result reads blue, green, red, so 46025 is the red channel.
    EXPECT_EQ(Convert16(Space(1), Space(2), 65535, 0, 0), (std::vector<uint16_t>{6786, 18070, 46025, 0}));
    // The same pixel without the output curve. The curve links the two lines: (34691 / 65535) to
    // the power 1 / 1.8, times 65535, is 46025.
    EXPECT_EQ(Convert16(Space(1), Space(2, false), 65535, 0, 0), (std::vector<uint16_t>{1106, 6447, 34691, 0}));
    // Equal channels have to stay equal: grey in one space is grey in the other.
    EXPECT_EQ(Convert16(Space(1), Space(2), 32768, 32768, 32768), (std::vector<uint16_t>{27832, 27832, 27832, 0}));
    // An 8-bit value is widened by 256, so 255 enters as 65280, not 65535. That is why red gives
    // 178 and not the high byte of 46025, which is 179.
    EXPECT_EQ(Convert8(Space(1), Space(2), 255, 0, 0), (std::vector<BYTE>{178, 70, 26}));
    // White gives 254 for the same reason: the widened input stays below full scale.
    EXPECT_EQ(Convert8(Space(1), Space(2), 255, 255, 255), (std::vector<BYTE>{254, 254, 254}));
  }
}

using Loop = HRESULT (*)(BYTE* const*, BYTE* const*, uint32_t, uint32_t, uint32_t, uint32_t, const double (*)[3],
                         const double (*)[3], const VxTransformParams&);
// Tests rely on this order: index 0 is the portable loop, index 1 the SSE2 one. The sixth argument
// is the size of a channel in bytes, 1 or 2.
const Loop kLoops[] = {&VxColorManagerImpl::m_fnRGBBaseTransform, &VxColorManagerImpl::m_fnRGBBaseTransform_SSE2};
// Passed as the first matrix, it leaves the second one as the whole transform.
const double kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// 8-bit output keeps the high byte of the 16-bit result: each channel of a
// white-ish pixel (value 1, 256 once widened) is scaled to a chosen result.
TEST(ColourLoops, EightBitOutputRule) {
  // `result` is the 16-bit value before clamping, `written` the byte expected. Values above 65535
  // give 255, negative ones give 0, and 32768 gives 32768 / 256 = 128.
  struct Case {
    double result;
    BYTE written;
  } cases[] = {{65535, 255}, {70000, 255}, {255, 0}, {-100, 0}, {-300, 0}, {32768, 128}};
  for (const Case& c : cases)
    for (Loop loop : kLoops) {
      // 256 x f + 0.5 truncates to the result.
      const double f = (c.result + (c.result < 0 ? -0.75 : 0.25) - 0.5) / 256;
      const double scale[3][3] = {{f, 0, 0}, {0, f, 0}, {0, 0, f}};
      // Alpha differs between input and output, 200 against 9, so a copied alpha would be noticed.
      BYTE in[4] = {1, 1, 1, 200}, out[4] = {9, 9, 9, 9};
      BYTE* inRows[1] = {in};
      BYTE* outRows[1] = {out};
      // Default parameters carry no curves, so the scaled value reaches the output rule unchanged.
      ASSERT_EQ(loop(inRows, outRows, 1, 1, 4, 1, scale, kIdentity, VxTransformParams{}), S_OK);
      EXPECT_EQ(out[0], c.written) << c.result;
      EXPECT_EQ(out[2], c.written) << c.result;
      EXPECT_EQ(out[3], 9);  // alpha untouched
    }
}

// Full groups of four carry the source alpha; the last one to three pixels
// of a row keep the destination's.
TEST(ColourLoops, Sse2LoopWritesSourceAlphaForWholeGroupsOnly) {
  // Six pixels per row make one group of four and two left over.
  Image src(6, 2, 8, Space(1)), dst(6, 2, 8, Space(2));
  for (uint32_t k = 0; k < 12; ++k) {
    src.Set16(k, 1000, 2000, 3000, 7);
    dst.Set16(k, 0, 0, 0, 9);
  }
  ASSERT_EQ(VxColorManagerImpl::m_fnRGBBaseTransform_SSE2(src.rows.data(), dst.rows.data(), 6, 2, 8, 2,
                                                          CM_sRGB_RGB2XYZ_D50, CM_ProPhotoRGB_XYZ2RGB_D50,
                                                          VxTransformParams{}),
            S_OK);
  // k % 6 is the column: 0 to 3 take the source's 7, 4 and 5 keep 9. Two rows show that grouping
  // restarts with each row, since 12 pixels taken as one run would be three whole groups.
  for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(dst.Get16(k)[3], k % 6 < 4 ? 7 : 9) << k;
}

// The two loops on random sRGB pixels to ProPhoto RGB: equal at 8 bits,
// within 8 of 65535 at 16 bits (single against double precision, rounded
// decoded values against unrounded ones).
TEST_F(ColourTransform, ProcessorLoopsAgree) {
  std::mt19937 random(7);
  VxColorProfile in = Space(1), out = Space(2);
  for (uint32_t bpp : {4u, 8u}) {
    // Kind 0 decodes the source through its curve, kind 1 takes the values as linear. Both encode.
    for (int kind = 0; kind < 2; ++kind) {
      // A width of 37 is nine groups of four and one pixel over, so the SSE2 loop's group code and
      // its row end both run.
      Image src(37, 5, bpp, in), a(37, 5, bpp, out), b(37, 5, bpp, out);
      for (BYTE& byte : src.bytes) byte = static_cast<BYTE>(random());
      VxTransformParams params;
      params.bDecode = kind == 0;
      params.bEncode = true;
      // The parameters borrow tables held by the manager, which has to outlive the calls.
      params.pDecodeR = params.pDecodeG = params.pDecodeB = m_pManager->m_vecSRGB64FastGamma22Decode;
      params.pEncodeR = params.pEncodeG = params.pEncodeB = m_pManager->m_vecG18RGB16GammaEncode;
      // bpp / 4 is the channel size: 1 for 4-byte pixels, 2 for 8-byte ones.
      ASSERT_EQ(kLoops[0](src.rows.data(), a.rows.data(), 37, 5, bpp, bpp / 4, CM_sRGB_RGB2XYZ_D50,
                          CM_ProPhotoRGB_XYZ2RGB_D50, params),
                S_OK);
      ASSERT_EQ(kLoops[1](src.rows.data(), b.rows.data(), 37, 5, bpp, bpp / 4, CM_sRGB_RGB2XYZ_D50,
                          CM_ProPhotoRGB_XYZ2RGB_D50, params),
                S_OK);
      // Alpha is left out of the comparison because the SSE2 loop copies it for whole groups of
      // 16-bit pixels.
      for (uint32_t k = 0; k < 37 * 5; ++k) {
        if (bpp == 4) {
          for (int c = 0; c < 3; ++c) ASSERT_EQ(a.bytes[k * 4 + c], b.bytes[k * 4 + c]) << k;
        } else {
          const std::vector<uint16_t> wa = a.Get16(k), wb = b.Get16(k);
          for (int c = 0; c < 3; ++c) ASSERT_NEAR(wa[c], wb[c], 8) << k;
        }
      }
    }
  }
}

// Builds a profile of space 0 that brings its own RGB to XYZ matrix. Space 0 without a matrix is
// refused, as ShortcutsAndErrors shows.
VxColorProfile CustomLike(const double (*matrix)[3]) {
  VxColorProfile p = Space(0);
  // The size comes from the member, since the parameter is a pointer and its sizeof would not
  // cover the matrix.
  memcpy(p.ColorMatrix, matrix, sizeof p.ColorMatrix);
  return p;
}

TEST_F(ColourTransform, CurveKindsAndTables) {
  // Custom space with a matrix, curve "by lists" but none given: the
  // built-in table chosen by the gamma value.
  VxColorProfile custom = CustomLike(CM_AdobeRGB_RGB2XYZ_D50);
  custom.nGammaDataType = 1;
  custom.fGammaR = 2.2;
  // The kinds seen in this test are 0 for a built-in table, 1 for the profile's lists and 2 for
  // curves generated from gamma values.
  EXPECT_EQ(VxColorManagerImpl::m_fnGetGammaTableType(&custom, true), 0);
  // With the Adobe RGB matrix and a gamma of 2.2 the custom profile must act just like space 3.
  EXPECT_EQ(Convert16(custom, Space(1), 40000, 20000, 100), Convert16(Space(3), Space(1), 40000, 20000, 100));
  {
    // For this kind of curve a gamma of 2.0 is refused rather than replaced by a near table, and
    // the destination keeps its marker bytes.
    custom.fGammaR = 2.0;
    Image src(2, 1, 8, custom), dst(2, 1, 8, Space(1));
    std::fill(dst.bytes.begin(), dst.bytes.end(), 0x11);
    EXPECT_EQ(m_pManager->ApplyColorTransform(&src.context, &dst.context, false, false), E_FAIL);
    EXPECT_EQ(dst.bytes, std::vector<BYTE>(16, 0x11));
  }

  // Scratch space that the caller owns, one entry per 16-bit value and channel. A generated curve
  // is written here, and `tables` then points to it.
  std::vector<float> own[3] = {std::vector<float>(65536), std::vector<float>(65536), std::vector<float>(65536)};
  const float* tables[3] = {};
  // Picks the curve kind for decoding and fetches the three tables. Each call may overwrite `own`,
  // so check the results of one profile before decoding the next.
  auto Decode = [&](const VxColorProfile& p) {
    return m_pManager->m_fnGetRGBDecodeGammaTable(&p, VxColorManagerImpl::m_fnGetGammaTableType(&p, true),
                                                  own[0].data(), own[1].data(), own[2].data(), &tables[0],
                                                  &tables[1], &tables[2]);
  };
  // Three gamma values, no lists: generated per channel.
  VxColorProfile generated = CustomLike(CM_sRGB_RGB2XYZ_D50);
  generated.fGammaR = 2.0;
  generated.fGammaG = 2.2;
  generated.fGammaB = 2.4;
  EXPECT_EQ(VxColorManagerImpl::m_fnGetGammaTableType(&generated, true), 2);
  ASSERT_EQ(Decode(generated), S_OK);
  const double gammas[3] = {2.0, 2.2, 2.4};
  for (int c = 0; c < 3; ++c) {
    // The table is the caller's buffer, which shows that the curve was generated into it.
    ASSERT_EQ(tables[c], own[c].data());
    // Index and entry both run from 0 to 65535. At gamma 2.0, entry 32768 is 32768 x 32768 /
    // 65535, about 16384.25.
    for (int i : {0, 1, 1000, 32768, 65535})
      EXPECT_FLOAT_EQ(tables[c][i], static_cast<float>(std::pow(i / 65535.0, gammas[c]) * 65535)) << c << " " << i;
  }
  // Lists of another length than 65536 only mark the curve: generated
  // from the gamma values; a gamma of 0 then gives no curve.
  VxColorProfile lists = generated;
  // The entries are 1.0 so that a table filled from them could not pass for a gamma curve.
  lists.lstGammaR = lists.lstGammaG = lists.lstGammaB = std::vector<double>(1024, 1.0);
  lists.fGammaR = lists.fGammaG = lists.fGammaB = 2.2;
  EXPECT_EQ(VxColorManagerImpl::m_fnGetGammaTableType(&lists, true), 1);
  ASSERT_EQ(Decode(lists), S_OK);
  EXPECT_FLOAT_EQ(tables[1][32768], static_cast<float>(std::pow(32768 / 65535.0, 2.2) * 65535));
  // Just red is set to 0; one channel without a curve fails the whole request.
  lists.fGammaR = 0.0;
  EXPECT_EQ(Decode(lists), E_FAIL);
  {
    // The manager passes the failure on instead of converting without a curve.
    Image src(1, 1, 8, lists), dst(1, 1, 8, Space(1));
    EXPECT_EQ(m_pManager->ApplyColorTransform(&src.context, &dst.context, false, false), E_FAIL);
  }
  // A full list is the channel's table itself.
  VxColorProfile full = generated;
  full.lstGammaR = full.lstGammaG = full.lstGammaB = std::vector<double>(65536);
  // A falling green curve is a shape that the profile's gamma of 2.2 cannot produce, so finding it
  // proves that the list was used.
  for (int i = 0; i < 65536; ++i) full.lstGammaG[i] = 65535 - i;
  ASSERT_EQ(Decode(full), S_OK);
  EXPECT_EQ(tables[1][0], 65535.0f);
  EXPECT_EQ(tables[1][65535], 0.0f);
}

TEST_F(ColourTransform, ShortcutsAndErrors) {
  // Runs a two-row image and returns the result code. It also requires that the destination stays
  // unwritten, so it suits shortcuts and errors but not real conversions.
  auto Run = [&](const VxColorProfile& in, const VxColorProfile& out, uint32_t inWidth, uint32_t outWidth,
                 uint32_t bpp, bool force = false) {
    Image src(inWidth, 2, bpp, in), dst(outWidth, 2, bpp, out);
    std::fill(src.bytes.begin(), src.bytes.end(), 0x40);
    std::fill(dst.bytes.begin(), dst.bytes.end(), 0x11);
    const HRESULT hr = m_pManager->ApplyColorTransform(&src.context, &dst.context, false, force);
    EXPECT_EQ(dst.bytes, std::vector<BYTE>(dst.bytes.size(), 0x11)) << "destination written";
    return hr;
  };
  // Equal profiles without force succeed and write nothing: the pixels are not copied, and a
  // caller that needs them in the destination must do that itself.
  EXPECT_EQ(Run(VxColorProfile(), VxColorProfile(), 3, 3, 8), S_OK);
  // Space 0 without a matrix cannot be converted, whether it is the source or, as on the next
  // line, the destination.
  EXPECT_EQ(Run(Space(0), Space(1), 3, 3, 8), E_FAIL);
  EXPECT_EQ(Run(Space(1), Space(0), 3, 3, 8), E_FAIL);
  EXPECT_EQ(Run(Space(1), Space(2), 4, 5, 8), E_FAIL);
  // The second row is twice the first, so the matrix has no inverse. As a destination it is needed
  // in the XYZ to RGB direction, and the transform fails.
  const double singular[3][3] = {{1, 2, 3}, {2, 4, 6}, {0, 0, 1}};
  EXPECT_EQ(Run(Space(1), CustomLike(singular), 3, 3, 8), E_FAIL);
  EXPECT_EQ(Run(Space(1), Space(2), 3, 3, 12), E_INVALIDARG);
  // Gamma is off on both sides, so the error does not come from a missing curve.
  EXPECT_EQ(Run(Space(8, false), Space(2, false), 3, 3, 8), E_POINTER);
  // A row that is missing: refused before any row is written.
  Image src(2, 2, 8, Space(1)), dst(2, 2, 8, Space(2));
  std::fill(dst.bytes.begin(), dst.bytes.end(), 0x11);
  // The context shares this table, so the manager sees the null. Row 0 is valid and must still
  // keep its marker, which shows that the rows are checked before the first write.
  dst.rows[1] = nullptr;
  EXPECT_EQ(m_pManager->ApplyColorTransform(&src.context, &dst.context, false, false), E_POINTER);
  EXPECT_EQ(dst.bytes, std::vector<BYTE>(32, 0x11));
  // Forced, equal contexts convert (here to themselves).
  Image same(1, 1, 8, Space(2)), target(1, 1, 8, Space(2));
  // Force sends the pixel through decoding, both matrices and encoding back into the same space.
  // Red 300 returns within 2, the rounding of that round trip.
  same.Set16(0, 100, 200, 300, 1);
  EXPECT_EQ(m_pManager->ApplyColorTransform(&same.context, &target.context, false, true), S_OK);
  EXPECT_NEAR(target.Get16(0)[2], 300, 2);
  // A profile's own matrix wins over its space's.
  VxColorProfile ownMatrix = Space(2, false);
  // With the sRGB matrix on a space 2 profile, converting to space 1 changes nothing. The words
  // come back as 3000, 2000, 1000 because Convert16 returns blue first.
  memcpy(ownMatrix.ColorMatrix, CM_sRGB_RGB2XYZ_D50, sizeof ownMatrix.ColorMatrix);
  EXPECT_EQ(Convert16(ownMatrix, Space(1, false), 1000, 2000, 3000), (std::vector<uint16_t>{3000, 2000, 1000, 0}));
}

TEST_F(ColourTransform, SinglePixel) {
  const VxColorProfile srgb = Space(1), prophoto = Space(2);
  VxPixel out{1, 2, 3};
  // Red lies above the 16-bit range on purpose: between equal profiles the pixel is copied without
  // clamping.
  const VxPixel same{70000, 5, 6};
  EXPECT_EQ(m_pManager->ApplyPixelColorTransform(&same, &prophoto, &out, &prophoto), S_OK);
  EXPECT_EQ(out.nRed, 70000u);  // copied as it is
  EXPECT_EQ(out.nBlue, 6u);

  const std::vector<uint16_t> image = Convert16(srgb, prophoto, 65535, 0, 0);
  // 70000 is limited to 65535 once a conversion takes place, so both inputs must match the image
  // path's result for full red.
  for (uint32_t red : {65535u, 70000u}) {
    const VxPixel in{red, 0, 0};
    ASSERT_EQ(m_pManager->ApplyPixelColorTransform(&in, &srgb, &out, &prophoto), S_OK);
    // The image words are stored blue first, so red is compared with index 2 and blue with index
    // 0.
    EXPECT_NEAR(out.nRed, image[2], 1) << red;
    EXPECT_NEAR(out.nGreen, image[1], 1) << red;
    EXPECT_NEAR(out.nBlue, image[0], 1) << red;
  }
  const VxColorProfile custom = Space(0);
  // The space 0 profile has no matrix and is refused on either side, as it is for images.
  EXPECT_EQ(m_pManager->ApplyPixelColorTransform(&same, &custom, &out, &prophoto), E_FAIL);
  EXPECT_EQ(m_pManager->ApplyPixelColorTransform(&same, &srgb, &out, &custom), E_FAIL);
  EXPECT_EQ(m_pManager->ApplyPixelColorTransform(&same, &srgb, nullptr, &prophoto), E_POINTER);
}

// Large 8-bit images go through tables; every byte must be the one the
// pixel rule gives, alpha untouched, converted in place or not. All 2^24
// colours from sRGB to Adobe RGB; random pixels otherwise, among them a
// matrix whose sums overflow to infinities and NaN and curves with NaN,
// negative and huge entries.
TEST_F(ColourTransform, EightBitTablesGiveThePixelRule) {
  std::vector<float> odd(65536);
  // The divisor 7 is tested first, so entry 35 is -3e9 and entry 5 is 9e9. Both lie outside the
  // 32-bit integer range, where an unchecked conversion to int would be undefined.
  for (int i = 0; i < 65536; ++i) odd[i] = static_cast<float>(i % 7 == 0 ? -3e9 : i % 5 == 0 ? 9e9 : i * 0.9);
  // 256 x 17 is the index that an 8-bit 17 has once widened, so this NaN is really reached when
  // green is decoded.
  odd[0] = odd[256 * 17] = std::nanf("");
  // A channel of 1, widened to 256, already overflows: 256 x 1e306 exceeds the largest double,
  // about 1.8e308. In the first row the two infinities have opposite signs and add up to NaN.
  const double wild[3][3] = {{1e306, -1e306, 2}, {-1.5, 3, -0.25}, {1e-3, 0.5, 1e308}};
  VxTransformParams toAdobe;
  toAdobe.bDecode = toAdobe.bEncode = true;
  toAdobe.pDecodeR = toAdobe.pDecodeG = toAdobe.pDecodeB = m_pManager->m_vecSRGB64FastGamma22Decode;
  toAdobe.pEncodeR = toAdobe.pEncodeG = toAdobe.pEncodeB = m_pManager->m_vecG22RGB16GammaEncode;
  VxTransformParams oddCurves = toAdobe;
  // Decoding is odd for green and encoding for blue; the other channels keep their normal curves,
  // so a mix-up of channels would show.
  oddCurves.pDecodeG = oddCurves.pEncodeB = odd.data();
  VxTransformParams noDecode = toAdobe, noEncode = toAdobe, neither;
  noDecode.bDecode = false;
  noEncode.bEncode = false;
  double toAdobeM[3][3];
  // ConvertPixel8 takes a single matrix, so the two are multiplied beforehand. The loops get this
  // product after an identity and so work with the same numbers.
  vxcolour::MixMatrix(CM_sRGB_RGB2XYZ_D50, CM_AdobeRGB_XYZ2RGB_D50, toAdobeM);
  struct Case {
    const char* name;
    // A reference to one of the parameter sets above, which must stay in scope while the cases
    // run.
    const VxTransformParams& params;
    const double (*M)[3];
    uint32_t width, height, bytesPerPixel;
  } cases[] = {
      {"every colour to Adobe RGB", toAdobe, toAdobeM, 4096, 4096, 4},
      {"odd curves", oddCurves, toAdobeM, 256, 160, 4},
      {"no decoding", noDecode, toAdobeM, 256, 160, 4},
      {"no encoding", noEncode, toAdobeM, 256, 160, 6},
      {"wild matrix", neither, wild, 256, 160, 4},
      {"wild matrix and odd curves", oddCurves, wild, 256, 160, 4},
  };
  std::mt19937 random(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t n = c.width * c.height, bpp = c.bytesPerPixel;
    // Guards the test itself: a smaller image would not go through the tables. The small cases
    // have 256 x 160 = 40960 pixels.
    ASSERT_GE(n, vxcolour::kRules8Pixels);
    Image src(c.width, c.height, bpp, Space(1)), expected(c.width, c.height, bpp, Space(3));
    // In the image of 2^24 pixels each pixel's index is its colour, so k = 0x010203 is stored as
    // 03, 02, 01 and each colour occurs once. Alpha and the other images are random.
    for (uint32_t k = 0; k < n; ++k)
      for (uint32_t b = 0; b < bpp; ++b)
        src.bytes[size_t{k} * bpp + b] = n == (1u << 24) && b < 3 ? static_cast<BYTE>(k >> (8 * b)) : random();
    for (uint32_t k = 0; k < n; ++k) {
      // ConvertPixel8 leaves this byte alone, so the 9 stays. The loops' destinations start with
      // the same 9, and comparing whole buffers then checks the unwritten bytes too.
      expected.bytes[size_t{k} * bpp + 3] = 9;
      vxcolour::ConvertPixel8(&src.bytes[size_t{k} * bpp], &expected.bytes[size_t{k} * bpp], c.M, c.params);
    }
    for (Loop loop : kLoops) {
      Image dst(c.width, c.height, bpp, Space(3));
      for (uint32_t k = 0; k < n; ++k) dst.bytes[size_t{k} * bpp + 3] = 9;
      ASSERT_EQ(loop(src.rows.data(), dst.rows.data(), c.width, c.height, bpp, 1, kIdentity, c.M, c.params), S_OK);
      EXPECT_TRUE(dst.bytes == expected.bytes) << (loop == kLoops[0] ? "portable loop" : "SSE2 loop");
    }
    // In place: the colour channels converted, the rest as it was.
    Image same = src;
    // The copied row table still points into src. Without new pointers the call below would
    // convert src, which the final comparison needs unchanged.
    for (uint32_t y = 0; y < c.height; ++y) same.rows[y] = same.bytes.data() + size_t{y} * c.width * bpp;
    ASSERT_EQ(kLoops[1](same.rows.data(), same.rows.data(), c.width, c.height, bpp, 1, kIdentity, c.M, c.params),
              S_OK);
    // The first three bytes of a pixel must match the rule's output; alpha, and the two further
    // bytes of 6-byte pixels, must still be the source's own.
    for (uint32_t k = 0; k < n; ++k)
      for (uint32_t b = 0; b < bpp; ++b)
        ASSERT_EQ(same.bytes[size_t{k} * bpp + b], (b < 3 ? expected : src).bytes[size_t{k} * bpp + b]) << k;
  }
}

}  // namespace
