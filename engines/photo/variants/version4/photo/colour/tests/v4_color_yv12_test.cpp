// The version-4 converter's YCbCr formulas, ProPhoto chains and YV12
// conversions both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ModelRun.h"
#include "photo/colour/ColorConvert.h"

namespace photo {
namespace {

using Bytes = std::vector<uint8_t>;

// A random picture of the format, rows packed (and one row pointer each).
struct Picture {
  int width, height;
  DenoisePixelFormat format;
  Bytes pixels;
  // These point into pixels, so a copied Picture keeps pointers into the original's buffer. Use
  // the row form only while the original is alive and unchanged.
  std::vector<const uint8_t*> rows;
  int Step() const { return width * (format == DENOISE_PIXEL_BGRA64 ? 8 : 4); }
};

Picture RandomPicture(int width, int height, DenoisePixelFormat format, unsigned seed) {
  Picture p{width, height, format, {}, {}};
  p.pixels.resize(size_t(p.Step()) * height);
  std::mt19937 random(seed);
  for (uint8_t& byte : p.pixels) byte = uint8_t(random());
  // The pointers are taken after the resize, which could have moved the buffer. Returning the
  // picture by value keeps them valid, because moving a vector hands over its storage.
  for (int r = 0; r < height; ++r) p.rows.push_back(p.pixels.data() + size_t(r) * p.Step());
  return p;
}

// Full-size luma plus two chroma planes of half the width and half the height: 32 x 16 gives 512 +
// 128 + 128 = 768 bytes.
size_t YV12Bytes(int W, int H) { return size_t(W) * H * 3 / 2; }

// The forward body on every worker of `count`, one after another.
Bytes ToYV12(ColorConvert& convert, const Picture& p, int W, int H, int count, bool chunk = false,
             DenoisePixelFormat format = DenoisePixelFormat(-1)) {
  // The value -1 stands for the picture's own format. Other values are passed on unchanged, so
  // that a test can ask for a format the converter does not support.
  if (format == DenoisePixelFormat(-1)) format = p.format;
  // The fill marks what no worker has written, and the test of unsupported formats expects to find
  // exactly this value.
  Bytes yv12(YV12Bytes(W, H), 0xA5);
  // The workers run in turn on this thread. Together they have to cover the picture, so a band
  // left out by the division of work shows as leftover fill.
  for (int i = 0; i < count; ++i) {
    if (chunk)
      convert.ConvertBGRChunkToYV12(yv12.data(), p.width, p.height, W, H, p.rows.data(), format, i, count);
    else
      convert.ConvertBGRToYV12(yv12.data(), p.width, p.height, W, H, p.pixels.data(), p.Step(), format, i, count);
  }
  return yv12;
}

TEST(V4ColorFormulas, ModifiedYCbCrKnownAnswers) {
  // (B, G, R) -> (Y, Cb, Cr) -> (B, G, R); the inverse's truncation costs a
  // step on the strong primaries.
  struct Case {
    // The three triples follow the sample through the conversion: blue (255, 0, 0) becomes Y 0, Cb
    // 255, Cr 128 and returns as 254, one lower. White returns unchanged.
    uint8_t bgr[3], ycc[3], back[3];
  } cases[] = {
      {{255, 0, 0}, {0, 255, 128}, {254, 0, 0}},
      {{0, 0, 255}, {85, 85, 234}, {0, 0, 254}},
      {{0, 255, 0}, {170, 43, 22}, {0, 254, 0}},
      {{255, 255, 255}, {255, 128, 128}, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    uint8_t y, cb, cr, back[3];
    uint8_t* planes[3] = {&y, &cb, &cr};
    // One pixel is converted, so the steps are just the size of a pixel: 3 bytes for the source
    // and 1 for each plane.
    ColorConvert::ModifiedBGRToYCbCr(c.bgr, 3, planes, 1, 1, 1);
    EXPECT_EQ(y, c.ycc[0]);
    EXPECT_EQ(cb, c.ycc[1]);
    EXPECT_EQ(cr, c.ycc[2]);
    const uint8_t* in[3] = {&y, &cb, &cr};
    ColorConvert::ModifiedYCbCrToBGR(in, 1, back, 3, 1, 1);
    EXPECT_EQ(0, std::memcmp(back, c.back, 3)) << int(back[0]) << ' ' << int(back[1]) << ' ' << int(back[2]);
  }
  // Every grey is (v, 128, 128) and comes back.
  Bytes grey(3 * 256), ycc(3 * 256), back(3 * 256);
  // The 256 greys form a single row of 256 pixels, so each possible level is tried in one call.
  for (int v = 0; v < 256; ++v) std::fill_n(&grey[3 * v], 3, uint8_t(v));
  uint8_t* planes[3] = {&ycc[0], &ycc[256], &ycc[512]};
  ColorConvert::ModifiedBGRToYCbCr(grey.data(), 3 * 256, planes, 256, 256, 1);
  const uint8_t* in[3] = {planes[0], planes[1], planes[2]};
  ColorConvert::ModifiedYCbCrToBGR(in, 256, back.data(), 3 * 256, 256, 1);
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(ycc[v], v);
    EXPECT_EQ(ycc[256 + v], 128);
    EXPECT_EQ(ycc[512 + v], 128);
  }
  EXPECT_EQ(back, grey);
}

TEST(V4ColorFormulas, ProPhotoChainsKnownAnswers) {
  ColorConvert convert;
  struct Case {
    uint16_t in;
    uint8_t ycc[3];
  } forward[] = {{32768, {188, 128, 128}}, {65535, {255, 128, 128}}, {0, {0, 128, 128}}};
  for (const Case& c : forward) {
    // The three colours are equal, so the result has to be neutral. The alpha of 7 is there to
    // show that it has no influence.
    const uint16_t px[4] = {c.in, c.in, c.in, 7};
    uint8_t y, cb, cr;
    convert.ConvertProPhotoRGBBGRA64ToSRGBToYCbCr(px, &y, &cb, &cr, 1, 1, 8, 1);
    EXPECT_EQ(y, c.ycc[0]) << c.in;
    EXPECT_EQ(cb, c.ycc[1]) << c.in;
    EXPECT_EQ(cr, c.ycc[2]) << c.in;
    const uint16_t* rows[1] = {px};
    // The row-pointer form writes into the same variables, from a single row that holds the same
    // pixel.
    convert.ConvertProPhotoRGBBGRA64ChunkToSRGBToYCbCr(rows, &y, &cb, &cr, 1, 1, 1);
    EXPECT_EQ(y, c.ycc[0]) << c.in;
  }
  struct Back {
    uint8_t y;
    // The way back is not the exact inverse, because luma passed through 8 bits: 32768 becomes 188
    // and returns as about 32668, and 65535 returns as about 64952. The channels may also differ
    // from each other by a few steps, even for a grey.
    uint16_t bgra[4];
  } reverse[] = {{188, {32668, 32669, 32667, 65535}}, {255, {64952, 64954, 64950, 65535}}};
  for (const Back& c : reverse) {
    const uint8_t y = c.y, chroma = 128;
    uint16_t out[4] = {};
    convert.ConvertYCbCrToSRGBToProPhotoRGBBGRA64(&y, &chroma, &chroma, out, 1, 1, 1, 8);
    // Eight bytes are four 16-bit samples, so alpha is compared too; it has to be full although
    // out starts at zero.
    EXPECT_EQ(0, std::memcmp(out, c.bgra, 8)) << out[0] << ' ' << out[1] << ' ' << out[2] << ' ' << out[3];
  }
}

// The forward conversion against the model, over shapes that exercise the
// bands, the edge fill and the last band's extra rows.
TEST(V4ColorYV12, ForwardMatchesTheModel) {
  struct Case {
    // The first pair is the picture and the second its YV12 size. 16 x 16 needs no fill, 9 x 2 in
    // 16 x 2 is filled only to the right, and 37 x 23 in 48 x 32 is filled both to the right and
    // below, from an odd width and height.
    int width, height, W, H;
    DenoisePixelFormat format;
    int method;
  } cases[] = {
      {13, 1, 16, 16, DENOISE_PIXEL_BGRA32, 0},  {9, 2, 16, 2, DENOISE_PIXEL_BGRA32, 1},
      {16, 16, 16, 16, DENOISE_PIXEL_BGRA32, 0}, {37, 23, 48, 32, DENOISE_PIXEL_BGRA32, 0},
      {37, 23, 48, 32, DENOISE_PIXEL_BGRA32, 1}, {37, 23, 48, 32, DENOISE_PIXEL_BGRA64, 0},
      {5, 1, 16, 2, DENOISE_PIXEL_BGRA64, 1},    {32, 32, 32, 32, DENOISE_PIXEL_BGRA64, 0},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " format " + std::to_string(c.format) +
                 " method " + std::to_string(c.method));
    ColorConvert convert;
    convert.SetUseModifiedYCbCr(DenoiseYCbCrConversionMethod(c.method));
    // The seed moves on with each case, so cases of the same size and format still get different
    // pictures.
    const Picture p = RandomPicture(c.width, c.height, c.format, seed++);
    const Bytes yv12 = ToYV12(convert, p, c.W, c.H, 1);
    colortest::ModelRun run("v4_yv12");
    // The model is given the sizes, format and method as six 32-bit integers; this order has to
    // agree with what it reads.
    const int32_t head[6] = {c.width, c.height, c.W, c.H, c.format, c.method};
    run.Dump("case", head, 6);
    run.Dump("src", p.pixels.data(), p.pixels.size());
    run.Dump("yv12", yv12.data(), yv12.size());
    EXPECT_EQ(run.Check("yv12"), 0);
    // Any worker count and the row-pointer form give the same bytes.
    for (int count : {3, 16}) EXPECT_EQ(ToYV12(convert, p, c.W, c.H, count), yv12) << count << " workers";
    EXPECT_EQ(ToYV12(convert, p, c.W, c.H, 2, true), yv12) << "rows";
  }
}

TEST(V4ColorYV12, OneRowRepeatsDownAndMultiplesOf16GetNoPadding) {
  ColorConvert convert;
  const Picture one = RandomPicture(20, 1, DENOISE_PIXEL_BGRA32, 7);
  const Bytes yv12 = ToYV12(convert, one, 32, 8, 1);
  // The source has one row, so luma rows 1 to 7 have to be copies of row 0 over the full 32
  // samples, including those filled in to the right of the picture's 20.
  for (int r = 1; r < 8; ++r) EXPECT_EQ(0, std::memcmp(&yv12[32 * r], &yv12[0], 32)) << r;
  // A 16 x 16 picture is its own YV12 size: the padded conversion of its
  // 16 x 14 top equals it on the rows they share.
  const Picture full = RandomPicture(16, 16, DENOISE_PIXEL_BGRA32, 8);
  const Bytes a = ToYV12(convert, full, 16, 16, 1);
  Picture top = full;
  // Only the height changes. The step depends on the width alone, so the first 14 rows are read
  // exactly as before. The copied row pointers still refer to the other picture, which does not
  // matter here because the plain form is used.
  top.height = 14;
  const Bytes b = ToYV12(convert, top, 16, 16, 1);
  // The 16 * 14 bytes are the luma rows that both pictures really have.
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), 16 * 14));
  // Rows 14 and 15, 32 luma bytes, must differ: one picture has its own pixels there and the other
  // has fill. This shows that the full picture's last rows were not taken for padding.
  EXPECT_NE(0, std::memcmp(a.data() + 16 * 14, b.data() + 16 * 14, 32));
}

TEST(V4ColorYV12, OnlyMethodOneIsTheModifiedFormula) {
  const Picture p8 = RandomPicture(24, 6, DENOISE_PIXEL_BGRA32, 3);
  const Picture p16 = RandomPicture(24, 6, DENOISE_PIXEL_BGRA64, 4);
  ColorConvert standard, other;
  EXPECT_EQ(standard.GetYCbCrMethod(), DENOISE_YCBCR_STANDARD);
  const Bytes jpeg8 = ToYV12(standard, p8, 32, 6, 1), jpeg16 = ToYV12(standard, p16, 32, 6, 1);
  // The values other than 1 have to behave like the default. The real method comes last and shows
  // that the setting does have an effect on 8-bit pictures.
  for (int method : {2, -1, 7, 1}) {
    other.SetUseModifiedYCbCr(DenoiseYCbCrConversionMethod(method));
    if (method == 1)
      EXPECT_NE(ToYV12(other, p8, 32, 6, 1), jpeg8);
    else
      EXPECT_EQ(ToYV12(other, p8, 32, 6, 1), jpeg8) << method;
    // The method plays no part in the 16-bit path, which has to give the same bytes for each
    // value, 1 included.
    EXPECT_EQ(ToYV12(other, p16, 32, 6, 1), jpeg16) << method;
  }
}

TEST(V4ColorYV12, UnsupportedFormatWritesNothing) {
  ColorConvert convert;
  const Picture p = RandomPicture(16, 4, DENOISE_PIXEL_BGRA32, 5);
  // This has to use the same fill as ToYV12, since a refused conversion returns that buffer as it
  // was created.
  const Bytes untouched(YV12Bytes(16, 4), 0xA5);
  for (int format : {2, -3}) {
    EXPECT_EQ(ToYV12(convert, p, 16, 4, 1, false, DenoisePixelFormat(format)), untouched);
    EXPECT_EQ(ToYV12(convert, p, 16, 4, 1, true, DenoisePixelFormat(format)), untouched);
    // The reverse forms get a proper YV12 picture, so the format is the only thing that can stop
    // them from writing.
    const Bytes yv12 = ToYV12(convert, p, 16, 4, 1);
    // Large enough for 8 bytes a pixel: the rectangle takes at most 5 * 8 = 40 bytes of each
    // 64-byte row, in 2 rows.
    Bytes dst(16 * 4 * 8, 0x3C);
    const Bytes before = dst;
    convert.ConvertYV12ToRGB(yv12.data(), 16, 4, {1, 1, 5, 2}, dst.data(), 64, DenoisePixelFormat(format), 0, 1);
    convert.ConvertToRGBUnprocessUV(yv12.data(), p.pixels.data(), p.Step(), 16, 4, {1, 1, 5, 2}, dst.data(), 64,
                                    DenoisePixelFormat(format), 0, 1);
    convert.ConvertChunkToRGBUnprocessUV(yv12.data(), p.rows.data(), 16, 4, {1, 1, 5, 2}, dst.data(), 64,
                                         DenoisePixelFormat(format), 0, 1);
    EXPECT_EQ(dst, before) << format;
  }
}

// ---- reverse ----

int PixelBytes(DenoisePixelFormat format) { return format == DENOISE_PIXEL_BGRA64 ? 8 : 4; }

// A rectangle through the full reverse form, on every worker of `count`.
Bytes FromYV12(ColorConvert& convert, const Bytes& yv12, int W, int H, IppiRect rect, DenoisePixelFormat format,
               int count) {
  // The output rows are packed to the rectangle's width, which is also what Crop returns, so the
  // two can be compared directly.
  const int step = rect.width * PixelBytes(format);
  Bytes out(size_t(step) * rect.height, 0x11);
  // The workers share one output buffer, and each is expected to fill its own part of the
  // rectangle.
  for (int i = 0; i < count; ++i)
    convert.ConvertYV12ToRGB(yv12.data(), W, H, rect, out.data(), step, format, i, count);
  return out;
}

// Cuts a rectangle out of a packed picture, or out of a single plane with pixelBytes 1. For x 3, y
// 5 in a picture 32 wide with 4-byte pixels the first byte is at (5 * 32 + 3) * 4 = 652. The
// rectangle has to lie inside the picture.
Bytes Crop(const Bytes& whole, int wholeWidth, IppiRect rect, int pixelBytes) {
  Bytes out;
  for (int r = 0; r < rect.height; ++r) {
    const uint8_t* row = &whole[(size_t(rect.y + r) * wholeWidth + rect.x) * pixelBytes];
    out.insert(out.end(), row, row + size_t(rect.width) * pixelBytes);
  }
  return out;
}

TEST(V4ColorYV12, RectanglesEqualTheWholePictureCropped) {
  const int W = 32, H = 16;
  // Chroma is interpolated from neighbouring samples, so a rectangle has to look beyond its own
  // edges to agree with the whole picture. The set has odd corners, a single pixel, one that ends
  // in the bottom right corner, the full picture and narrow strips.
  const IppiRect rects[] = {{3, 5, 7, 4}, {1, 1, 1, 1}, {27, 13, 5, 3}, {0, 0, 32, 16}, {5, 0, 2, 16}, {30, 3, 2, 9}};
  for (DenoisePixelFormat format : {DENOISE_PIXEL_BGRA32, DENOISE_PIXEL_BGRA64})
    for (int method : {0, 1}) {
      ColorConvert convert;
      convert.SetUseModifiedYCbCr(DenoiseYCbCrConversionMethod(method));
      // 29 x 13 is smaller than the 32 x 16 of its YV12 form, so the rectangles also reach into
      // the filled border.
      const Picture p = RandomPicture(29, 13, format, 11 + method);
      const Bytes yv12 = ToYV12(convert, p, W, H, 1);
      const Bytes whole = FromYV12(convert, yv12, W, H, {0, 0, W, H}, format, 1);
      for (const IppiRect& rect : rects)
        for (int count : {1, 2, 5}) {
          SCOPED_TRACE("format " + std::to_string(format) + " method " + std::to_string(method) + " rect " +
                       std::to_string(rect.x) + "," + std::to_string(rect.y) + " " + std::to_string(rect.width) +
                       "x" + std::to_string(rect.height) + " workers " + std::to_string(count));
          EXPECT_EQ(FromYV12(convert, yv12, W, H, rect, format, count), Crop(whole, W, rect, PixelBytes(format)));
        }
      // Alpha is full.
      for (size_t i = 0; i < whole.size(); i += PixelBytes(format)) {
        if (format == DENOISE_PIXEL_BGRA32) {
          ASSERT_EQ(whole[i + 3], 255);
        } else {
          // Bytes 6 and 7 together are the 16-bit alpha, so it has to be 0xFFFF.
          ASSERT_EQ(whole[i + 6], 255);
          ASSERT_EQ(whole[i + 7], 255);
        }
      }
    }
}

// The upsampling's edge rules on small planes, values from the weights.
TEST(V4ColorUpsampling, EdgesAndOneSampleRegions) {
  const uint8_t plane[] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};  // 4 x 3
  struct Case {
    int width, height;
    IppiRect region;
    // The four outputs are the top pair and then the bottom pair. For sample 70 in the first case
    // the sums are 3 * 70 + 60 = 270 and 3 * 70 + 80 = 290; the row above gives 110 and 130. The
    // top pair is then (810 + 110 + 8) >> 4 = 58 and (870 + 130 + 8) >> 4 = 63.
    uint8_t want[4];
  } cases[] = {
      // One sample inside: 3s + left, 3s + right; then (3c + a + 8) >> 4.
      {4, 3, {2, 1, 1, 1}, {58, 63, 78, 83}},
      // At the right edge the right output is 4s.
      {4, 3, {3, 1, 1, 1}, {68, 70, 88, 90}},
      // A plane of one row: (4c + 8) >> 4 for both rows.
      {3, 1, {1, 0, 1, 1}, {18, 23, 18, 23}},
      // The top-left corner repeats itself.
      {4, 3, {0, 0, 1, 1}, {10, 13, 20, 23}},
  };
  for (const Case& c : cases) {
    uint8_t out[4] = {};
    // The source step equals the plane's width, and the output step is 2 because one sample
    // becomes 2 x 2.
    ColorConvert::BilinearUpscaleToDouble(plane, out, c.width, c.height, c.width, 2, c.region);
    EXPECT_EQ(0, std::memcmp(out, c.want, 4)) << c.region.x << ',' << c.region.y << ": " << int(out[0]) << ' '
                                               << int(out[1]) << ' ' << int(out[2]) << ' ' << int(out[3]);
  }
  // Any region equals the same part of the whole plane's upsampling, and
  // the 4:4:4 conversion is the luma copied with such chroma.
  const int w = 13, h = 7;
  Bytes random(w * h);
  std::mt19937 gen(9);
  for (uint8_t& b : random) b = uint8_t(gen());
  // Both directions double, so the result has four times as many samples as the plane.
  Bytes whole(4 * w * h);
  ColorConvert::BilinearUpscaleToDouble(random.data(), whole.data(), w, h, w, 2 * w, {0, 0, w, h});
  // The first region lies inside the plane, the second is its last row and the third its last
  // column. The neighbours outside a region still have to be read where the plane has them, and
  // edge rules apply only at the plane's own border.
  for (const IppiRect& r : {IppiRect{3, 2, 9, 4}, IppiRect{0, 6, 13, 1}, IppiRect{12, 0, 1, 7}}) {
    Bytes part(4 * r.width * r.height);
    ColorConvert::BilinearUpscaleToDouble(random.data(), part.data(), w, h, w, 2 * r.width, r);
    // Positions and sizes double along with the plane, so region (3, 2, 9, 4) is found at (6, 4,
    // 18, 8) in the whole result.
    EXPECT_EQ(part, Crop(whole, 2 * w, {2 * r.x, 2 * r.y, 2 * r.width, 2 * r.height}, 1)) << r.x << ',' << r.y;
  }
  // 4:4:4: luma 26 x 14 with chroma 13 x 7 (step 13).
  Bytes luma(26 * 14);
  for (uint8_t& b : luma) b = uint8_t(gen());
  // This region is counted in luma samples. Halved for chroma it is (3, 2, 9, 4), and the
  // upsampled chroma can be cut from the earlier result with the same rectangle as the luma.
  const IppiRect region{6, 4, 18, 8};
  Bytes y(18 * 8), u(18 * 8), v(18 * 8);
  // The same plane serves as both chroma inputs, so u and v have to come out equal.
  ColorConvert::ConvertYV12ToYUV444(y.data(), u.data(), v.data(), luma.data(), random.data(), random.data(), 26, 14,
                                    18, 26, region);
  EXPECT_EQ(y, Crop(luma, 26, region, 1));
  EXPECT_EQ(u, Crop(whole, 26, region, 1));
  EXPECT_EQ(v, u);
}

// The unprocessed-chroma forms: with the source's own luma in the YV12
// picture they give back the source's YCbCr round trip, for rows of any band
// shape and any worker count.
TEST(V4ColorYV12, UnprocessedChromaRoundTripsTheSource) {
  const int W = 32, H = 16;
  // These rectangles stay inside the 29 x 13 source, because here the chroma comes from the source
  // picture and not from the filled YV12 planes. Heights of 1 and 2 and odd starting rows cover
  // the different band shapes.
  const IppiRect rects[] = {{3, 5, 7, 4}, {0, 0, 29, 13}, {4, 2, 9, 1}, {4, 2, 9, 2}, {10, 7, 5, 3}};
  for (DenoisePixelFormat format : {DENOISE_PIXEL_BGRA32, DENOISE_PIXEL_BGRA64})
    for (int method : {0, 1}) {
      ColorConvert convert;
      convert.SetUseModifiedYCbCr(DenoiseYCbCrConversionMethod(method));
      const Picture p = RandomPicture(29, 13, format, 21 + method);
      // The YV12 picture is made from p itself, so its luma is the source's own. With chroma taken
      // from the source at full resolution, subsampling has no effect and only the rounding of the
      // formulas remains.
      const Bytes yv12 = ToYV12(convert, p, W, H, 1);
      // The round trip of every source pixel, through the formulas alone.
      const int n = p.width * p.height, bytes = PixelBytes(format);
      Bytes ycc(3 * n), trip(size_t(n) * bytes);
      // The picture is handled as a single row of n pixels. That is possible because its rows are
      // packed and the formulas treat each pixel by itself.
      uint8_t* planes[3] = {&ycc[0], &ycc[n], &ycc[2 * n]};
      const uint8_t* in[3] = {planes[0], planes[1], planes[2]};
      if (format == DENOISE_PIXEL_BGRA32) {
        Bytes bgr(3 * n), back(3 * n);
        for (int i = 0; i < n; ++i) std::memcpy(&bgr[3 * i], &p.pixels[4 * i], 3);
        // The reference has to follow the method set on the converter: the modified pair of
        // formulas for 1, and the library's JPEG pair for 0.
        if (method == 1) {
          ColorConvert::ModifiedBGRToYCbCr(bgr.data(), 3 * n, planes, n, n, 1);
          ColorConvert::ModifiedYCbCrToBGR(in, n, back.data(), 3 * n, n, 1);
        } else {
          ippiBGRToYCbCr_JPEG_8u_C3P3R(bgr.data(), 3 * n, planes, n, {n, 1});
          ippiYCbCrToBGR_JPEG_8u_P3C3R(in, n, back.data(), 3 * n, {n, 1});
        }
        for (int i = 0; i < n; ++i) {
          std::memcpy(&trip[4 * i], &back[3 * i], 3);
          trip[4 * i + 3] = 255;
          // A check of the reference itself: the round trip must stay within 3 steps of the
          // source, so two formulas that do not belong together would be noticed here.
          for (int c = 0; c < 3; ++c) ASSERT_LE(std::abs(trip[4 * i + c] - p.pixels[4 * i + c]), 3) << i;
        }
      } else {
        // The 16-bit reference is the same for both methods, and it uses the chain through sRGB in
        // each direction with the pixels again as one row of 8 * n bytes.
        convert.ConvertProPhotoRGBBGRA64ToSRGBToYCbCr(reinterpret_cast<const uint16_t*>(p.pixels.data()), planes[0],
                                                      planes[1], planes[2], n, 1, 8 * n, n);
        convert.ConvertYCbCrToSRGBToProPhotoRGBBGRA64(in[0], in[1], in[2], reinterpret_cast<uint16_t*>(trip.data()),
                                                      n, 1, n, 8 * n);
      }
      for (const IppiRect& rect : rects)
        for (int count : {1, 3})
          for (bool chunk : {false, true}) {
            SCOPED_TRACE("format " + std::to_string(format) + " method " + std::to_string(method) + " rect " +
                         std::to_string(rect.x) + "," + std::to_string(rect.y) + " " + std::to_string(rect.width) +
                         "x" + std::to_string(rect.height) + " workers " + std::to_string(count) +
                         (chunk ? " rows" : ""));
            const int step = rect.width * bytes;
            Bytes out(size_t(step) * rect.height, 0x11);
            // The workers are again run in turn on one buffer, whose 0x11 fill would show any row
            // that none of them wrote.
            for (int i = 0; i < count; ++i) {
              if (chunk)
                convert.ConvertChunkToRGBUnprocessUV(yv12.data(), p.rows.data(), W, H, rect, out.data(), step, format,
                                                     i, count);
              else
                convert.ConvertToRGBUnprocessUV(yv12.data(), p.pixels.data(), p.Step(), W, H, rect, out.data(), step,
                                                format, i, count);
            }
            // The reference covers the 29-pixel-wide source and not the 32-wide YV12 picture, so
            // it is cropped with the source's width. Alpha is part of the comparison.
            EXPECT_EQ(out, Crop(trip, p.width, rect, bytes));
          }
    }
}

}  // namespace
}  // namespace photo
