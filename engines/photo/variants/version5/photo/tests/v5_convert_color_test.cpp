// The version-5 colour worker: its job table, the forward YCC jobs written
// out on the scaled gamma table, and the decode job's ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "photo/colour/ColorConvert.h"

namespace {

using photo::ColorConvert;
using photo::ColorConvertJob;
using photo::ColorConvertJobs;

// The stride counts 16-bit samples, not bytes, and the padding after each row is random as well,
// so a job that reads past the width picks up noise instead of zeros.
std::vector<uint16_t> RandomBGRA64(int w, int h, int strideSamples, unsigned seed) {
  std::vector<uint16_t> p(size_t(strideSamples) * h);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> word(0, 65535);
  for (auto& v : p) v = uint16_t(word(rng));
  (void)w;
  return p;
}

TEST(V5ConvertColor, JobsOneToTwelveWithBlockSharesForNineToTwelve) {
  for (int kind = 0; kind <= 15; ++kind) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(ColorConvertJobs::IsBlockJob(ColorConvertJob(kind)), kind >= 9 && kind <= 12);
  }
  // The block share: 10 rows over 4 workers as 3, 3, 2, 2, in order.
  const photo::RowSpan expected[] = {{0, 3}, {3, 6}, {6, 8}, {8, 10}};
  // Spans are half open, so each `end` is the next `first`. 10 rows over 4 workers leave 2 over,
  // and the first two workers take one extra row each.
  for (int i = 0; i < 4; ++i) {
    const photo::RowSpan rows = photo::BlockRows(i, 4, 10);
    EXPECT_EQ(rows.first, expected[i].first) << i;
    EXPECT_EQ(rows.end, expected[i].end) << i;
  }
}

TEST(V5ConvertColor, HsvJobsHaveNoBody) {
  ColorConvert cc;
  // One row of 8 four-byte pixels, 32 bytes. The same buffer serves as source and destination, so
  // a single check for 200 covers both; the float planes are also 32 bytes a row and hold -7.
  std::vector<uint8_t> src(4 * 8, 200);
  std::vector<float> planes(3 * 8, -7.0f);
  for (int kind : {13, 14, 99}) {
    photo::ColorConvertThreadParam record;
    record.pColorConvert = &cc;
    record.nWidth = 8;
    record.nHeight = 1;
    record.SetSource(src.data(), 32);
    record.SetDestination(src.data(), 32);
    record.SetFloatPlanes(&planes[0], &planes[8], &planes[16], 32);
    ColorConvertJobs::Run(ColorConvertJob(kind), record, 1);
  }
  for (float v : planes) EXPECT_EQ(v, -7.0f);
  for (uint8_t v : src) EXPECT_EQ(v, 200);
}

// Y, Cb, Cr of single pixels from the formulas: white, black, pure red
// (16383.5 rounds to the even 16384; Cr 32768 is kept at 32767), pure blue.
TEST(V5ConvertColor, ForwardYCCOfKnownPixels) {
  struct Case {
    uint16_t b, g, r;
    int16_t y, cb, cr;
  };
  // Each case lists blue, green, red, the order of the pixel in memory. Neutral chroma is 16384,
  // as white and black show, and 32767 is the top of the range.
  const Case cases[] = {{65535, 65535, 65535, 32767, 16384, 16384},
                        {0, 0, 0, 0, 16384, 16384},
                        {0, 0, 65535, 16384, 8192, 32767},
                        {65535, 0, 0, 0, 32767, 16384}};
  ColorConvert cc;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.b << " " << c.g << " " << c.r);
    const uint16_t px[4] = {c.b, c.g, c.r, 1};
    // None of the expected values is -1, so a plane left unwritten fails.
    int16_t y = -1, cb = -1, cr = -1;
    cc.ConvertProPhotoRGBBGRA64ToYCCMultiThread(px, &y, &cb, &cr, 1, 1, 8, 1);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(cb, c.cb);
    EXPECT_EQ(cr, c.cr);
  }
}

// Jobs 4, 5, 7 and 8 on several workers give the shared bodies' planes; an
// odd source step is taken one byte shorter.
TEST(V5ConvertColor, ForwardYCCJobsEqualTheSharedBodies) {
  // The source step is 8 * 37 + 9 = 305 bytes, odd on purpose, and 304 once shortened. The planes
  // have 40 samples a row for 37 pixels, which leaves three padding columns.
  const int w = 37, h = 23, strideBytes = 8 * w + 9, yccStride = w + 3;
  // 305 / 2 + 1 = 153 samples are allocated for each row, while the shortened step uses 152, so
  // the last row stays inside the buffer.
  std::vector<uint16_t> src = RandomBGRA64(w, h, strideBytes / 2 + 1, 5);
  std::vector<const uint16_t*> rows(h);
  // The row pointers must follow the shortened step, 152 samples, or the chunk jobs would read
  // other pixels than the strided ones and the planes could not match.
  for (int y = 0; y < h; ++y) rows[y] = src.data() + size_t(y) * ((strideBytes & ~1) / 2);
  ColorConvert cc;
  cc.SetUsedThreadNumber(3);
  const size_t n = size_t(yccStride) * h;
  using Planes = std::vector<int16_t>;
  // Expected and actual planes all start at zero and are compared whole, so a stray write into the
  // padding columns fails too.
  Planes Y(n, 0), Cb(n, 0), Cr(n, 0), eY(n, 0), eCb(n, 0), eCr(n, 0);
  // The shared body run as share 0 of 1 covers the whole picture in this thread and gives the
  // reference for all the jobs below.
  cc.ConvertProPhotoRGBBGRA64ToYCC(src.data(), eY.data(), eCb.data(), eCr.data(), w, h, strideBytes, yccStride, 0, 1);

  cc.ConvertProPhotoRGBBGRA64ToYCCMultiThread(src.data(), Y.data(), Cb.data(), Cr.data(), w, h, strideBytes,
                                              yccStride);
  EXPECT_EQ(Y, eY);
  EXPECT_EQ(Cb, eCb);
  EXPECT_EQ(Cr, eCr);

  Planes cY(n, 0), cCb(n, 0), cCr(n, 0);
  cc.ConvertProPhotoRGBBGRA64ChunkToYCCMultiThread(rows.data(), cY.data(), cCb.data(), cCr.data(), w, h, yccStride);
  EXPECT_EQ(cY, eY);
  EXPECT_EQ(cCb, eCb);
  EXPECT_EQ(cCr, eCr);

  // The chroma jobs produce no Y plane, yet their Cb and Cr must equal those of the full
  // conversion, from strided and from chunked rows alike.
  Planes kCb(n, 0), kCr(n, 0), tCb(n, 0), tCr(n, 0);
  cc.ConvertProPhotoRGBBGRA64ToYCCChromaMultiThread(src.data(), kCb.data(), kCr.data(), w, h, strideBytes, yccStride);
  cc.ConvertProPhotoRGBBGRA64ChunkToYCCChromaMultiThread(rows.data(), tCb.data(), tCr.data(), w, h, yccStride);
  EXPECT_EQ(kCb, eCb);
  EXPECT_EQ(kCr, eCr);
  EXPECT_EQ(tCb, eCb);
  EXPECT_EQ(tCr, eCr);
}

TEST(V5ConvertColor, HslJobsEqualTheBodies) {
  // Both strides are in bytes: 19 pixels of 8 bytes make 152, and 19 floats of 4 bytes make 76.
  // There is no padding here.
  const int w = 19, h = 11, stride = 8 * w, fstride = 4 * w;
  std::vector<uint16_t> src = RandomBGRA64(w, h, stride / 2, 9);
  ColorConvert cc;
  cc.SetUsedThreadNumber(4);
  for (bool gamma : {false, true}) {
    SCOPED_TRACE(gamma);
    const size_t n = size_t(w) * h;
    std::vector<float> H(n), S(n), L(n), eH(n), eS(n), eL(n), lightness(n);
    cc.ConvertProPhotoRGBBGRA64ToPlanarHSLFloat(src.data(), stride, eH.data(), eS.data(), eL.data(), fstride, w, h,
                                                gamma, 0, 1);
    cc.ConvertProPhotoRGBBGRA64ToPlanarHSLFloatMultiThread(src.data(), stride, H.data(), S.data(), L.data(), fstride,
                                                           w, h, gamma);
    // The job that gives lightness alone must agree bit for bit with the L plane of the full
    // conversion.
    cc.ConvertProPhotoRGBBGRA64ToHSLsLFloatMultiThread(src.data(), stride, lightness.data(), fstride, w, h, gamma);
    EXPECT_EQ(H, eH);
    EXPECT_EQ(S, eS);
    EXPECT_EQ(L, eL);
    EXPECT_EQ(lightness, eL);
    // Back: job 2 equals its body.
    std::vector<uint16_t> back(src.size(), 3), eBack(src.size(), 3);
    // Both ways back start from the reference planes, so an error in the forward job cannot leak
    // into this comparison. Both outputs also start from the same fill of 3.
    cc.ConvertPlanarHSLFloatToProPhotoRGBBGRA64(eH.data(), eS.data(), eL.data(), fstride, eBack.data(), stride, w, h,
                                                gamma, 0, 1);
    cc.ConvertPlanarHSLFloatToProPhotoRGBBGRA64MultiThread(eH.data(), eS.data(), eL.data(), fstride, back.data(),
                                                           stride, w, h, gamma);
    EXPECT_EQ(back, eBack);
  }
}

// Job 11: 65535 decodes through the table's last entry to 65535, 0 to 0;
// alpha is copied.
TEST(V5ConvertColor, DecodeJobKeepsTheEnds) {
  // 8 rows over 4 workers give each a share of 2 rows, so the end values are checked in every
  // share.
  const int w = 3, h = 8;
  std::vector<uint16_t> src(size_t(4) * w * h), dst(src.size(), 7);
  for (size_t i = 0; i < src.size(); i += 4) {
    // Alpha is the index of the pixel's first sample, 0, 4, 8 up to 92, different for each pixel,
    // so an alpha copied from the wrong pixel is caught. The fill of 7 in `dst` matches no
    // expected value.
    src[i] = 65535, src[i + 1] = 0, src[i + 2] = 65535, src[i + 3] = uint16_t(i);
  }
  ColorConvert cc;
  cc.SetUsedThreadNumber(4);
  cc.DecodeProPhotoRGBGamma(src.data(), 8 * w, dst.data(), 8 * w, w, h);
  EXPECT_EQ(photo::ColorTables::ProPhotoRGBGammaDecodeTable[131071], 65535);
  for (size_t i = 0; i < dst.size(); i += 4) {
    EXPECT_EQ(dst[i], 65535) << i;
    EXPECT_EQ(dst[i + 1], 0) << i;
    EXPECT_EQ(dst[i + 2], 65535) << i;
    EXPECT_EQ(dst[i + 3], uint16_t(i)) << i;
  }
}

}  // namespace
