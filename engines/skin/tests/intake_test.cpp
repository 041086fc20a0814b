// The 16-bit intake, the transfer tables, YCbCr, the rotation task, the
// rectangle scaling and the clone descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "FakeHost.h"
#include "skin/engine/SkinBeautify.h"

namespace {

using engutil::QvImagePtr;
using engutil::QvRect;
using skin::SkinBeautify;

// The four 16-bit channels in the order they lie in memory, blue first, so one pixel takes 8
// bytes.
struct Pixel16 {
  uint16_t b, g, r, a;
};

// One engine for the file, with two workers.
SkinBeautify& Engine() {
  // Built on the first call and shared by the later ones, so a test must not rely on worker tasks
  // or other state that an earlier test left in it.
  static const std::unique_ptr<SkinBeautify> engine = [] {
    // The host has to exist before the constructor runs and is gone once the lambda returns; its
    // thread count of 2 is there for the construction only.
    fakehost::FakeHost host({{"machdep.cpu.thread_count", 2}});
    return std::make_unique<SkinBeautify>();
  }();
  return *engine;
}

// The stride is in bytes, not in 16-bit values: one pixel needs 8. The image only borrows the
// vector's storage, so the vector must outlive it and must not be resized meanwhile. The fixed 0
// is the format the intake accepts.
FY_Image Wide(std::vector<uint16_t>& px, int width, int height, int stride) {
  return FY_Image{width, height, stride, 0, reinterpret_cast<unsigned char*>(px.data())};
}

TEST(SkinIntake, WhiteAndSaturatedGreenAndTheWayBack) {
  SkinBeautify& engine = Engine();
  struct Case {
    Pixel16 in;
    // Alpha is expected as the plain high byte: 0x01FF is 511, and 511 >> 8 = 1, where rounding
    // 511 / 257 = 1.99 would give 2.
    uint8_t b, g, r, a;
  };
  // Green (0, 65535, 0) drives blue and red below zero: they end at 0.
  for (const Case c : {Case{{65535, 65535, 65535, 65535}, 255, 255, 255, 255}, Case{{0, 65535, 0, 65535}, 0, 255, 0, 255},
                       Case{{0, 0, 0, 0x01FF}, 0, 0, 0, 1}}) {
    std::vector<uint16_t> px = {c.in.b, c.in.g, c.in.r, c.in.a};
    QvImagePtr dst(engutil::qvCreateImage({1, 1}, 8, 4));
    ASSERT_TRUE(engine.InputFYImageToQvImage(Wide(px, 1, 1, 8), dst.get()));
    EXPECT_EQ(dst->imageData[0], c.b);
    EXPECT_EQ(dst->imageData[1], c.g);
    EXPECT_EQ(dst->imageData[2], c.r);
    EXPECT_EQ(dst->imageData[3], c.a);
  }
  const uint8_t white[4] = {255, 255, 255, 255};
  uint16_t back[4] = {};
  // The last two arguments are the source and destination strides in bytes: 4 for the 8-bit pixel,
  // 8 for the 16-bit one.
  SkinBeautify::ConvertSRGBBGRA32ToProPhotoRGBBGRA64(white, reinterpret_cast<unsigned char*>(back), 1, 1, 4, 8);
  // White does not reach 65535 in colour: the decode table ends at 16383, and 4 x 16383 = 65532.
  // Alpha does not go through that table and fills the range, 255 x 257 = 65535.
  EXPECT_EQ(back[0], 65532);
  EXPECT_EQ(back[1], 65532);
  EXPECT_EQ(back[2], 65532);
  EXPECT_EQ(back[3], 65535);
}

// Every 8-bit colour and alpha comes back from its 16-bit form: the
// smoothing's whitening reads the smoothed face in 8 bits for that reason
// instead of converting the 16 bits it wrote.
TEST(SkinIntake, EveryEightBitPixelSurvivesTheWayThereAndBack) {
  // The buffers hold one slice of the colour cube, the 65536 blue and green pairs for one red, and
  // are reused for the 256 reds. This keeps the input at 256 KB while all 16.7 million colours are
  // tried.
  std::vector<uint8_t> in(size_t(256) * 256 * 4), out(in.size());
  std::vector<uint16_t> wide(in.size());
  // Differences are counted and tested once at the end, since an assertion for each of the 67
  // million bytes would make the test slow.
  size_t differ = 0;
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b) {
        uint8_t* p = &in[(size_t(g) * 256 + size_t(b)) * 4];
        // For a fixed red, r ^ g takes each of the 256 values once as green runs through its
        // range, so alpha is covered too without a fourth loop.
        p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r), p[3] = uint8_t(r ^ g);
      }
    // The slice is passed as a single row of 65536 pixels; with no second row to step to, strides
    // of 0 do.
    SkinBeautify::ConvertSRGBBGRA32ToProPhotoRGBBGRA64(in.data(), reinterpret_cast<unsigned char*>(wide.data()),
                                                       256 * 256, 1, 0, 0);
    SkinBeautify::ConvertProPhotoRGBBGRA64ToSRGBBGRA32(reinterpret_cast<const unsigned char*>(wide.data()),
                                                       out.data(), 256 * 256, 1, 0, 0);
    // The index runs over bytes, not pixels, so alpha is compared along with the colours.
    for (size_t i = 0; i < in.size(); ++i) differ += in[i] != out[i];
  }
  EXPECT_EQ(differ, 0u);
}

TEST(SkinIntake, TablesFollowTheirCurves) {
  using skin::SRGBGammaDecodeTable;
  using skin::SRGBGammaDecodeTableShort;
  using skin::SRGBGammaEncodeTable;
  using skin::SRGBGammaEncodeTableShortx64;
  // Needed even if another test has already built the engine, because under a filter or in
  // shuffled order this test can be the first to run.
  Engine();  // an object fills the tables
  // The encode tables are indexed by a signed linear value plus this offset, so entry o stands for
  // 0 and the entries below it for negative values.
  const int o = skin::kSRGBEncodeOffset;
  EXPECT_EQ(SRGBGammaEncodeTable[o], 0);
  EXPECT_EQ(SRGBGammaEncodeTable[o + 65535], 255);
  // Values far outside the range end at 0 or 255 within the table itself, so a lookup up to either
  // end needs no clamp of its result.
  EXPECT_EQ(SRGBGammaEncodeTable[0], 0);
  EXPECT_EQ(SRGBGammaEncodeTable[skin::kSRGBEncodeEntries - 1], 255);
  // This table keeps the encoded value in 64ths of a level, 255 x 64 = 16320. Unlike the 8-bit
  // table it does not cut negatives to 0 but mirrors them, so -65535 gives -16320.
  EXPECT_EQ(SRGBGammaEncodeTableShortx64[o + 65535], 16320);
  EXPECT_EQ(SRGBGammaEncodeTableShortx64[o - 65535], -16320);
  EXPECT_EQ(SRGBGammaDecodeTable[0], 0);
  EXPECT_EQ(SRGBGammaDecodeTable[255], 16383);
  // 128 / 255 -> 0.2158605 of 16383.
  EXPECT_EQ(SRGBGammaDecodeTable[128], 3536);
  // Indexed by a signed 16-bit value plus 32768, in the same 64ths of a level: 16320 is level 255
  // and decodes to 16383, the last entry of the 8-bit decode table. Negative input gives the
  // mirrored negative result.
  EXPECT_EQ(SRGBGammaDecodeTableShort[32768], 0);
  EXPECT_EQ(SRGBGammaDecodeTableShort[32768 + 16320], 16383);
  EXPECT_EQ(SRGBGammaDecodeTableShort[32768 - 16320], -16383);
  EXPECT_EQ(SRGBGammaDecodeTableShort[65535], 32767);  // saturated
  // Strictly rising means that no two levels share a linear value. If two did, the way back could
  // not tell them apart and the round trips would fail.
  for (int m = 1; m < 256; ++m) ASSERT_GT(SRGBGammaDecodeTable[m], SRGBGammaDecodeTable[m - 1]);
  // Every 8-bit grey survives the way to 16 bits and back.
  for (int v = 0; v < 256; ++v) {
    const uint8_t in[4] = {uint8_t(v), uint8_t(v), uint8_t(v), 255};
    uint16_t wide[4];
    uint8_t out[4];
    // The strides are given in full here, 4 and 8 bytes, while the test over the whole colour cube
    // passes 0 for them.
    SkinBeautify::ConvertSRGBBGRA32ToProPhotoRGBBGRA64(in, reinterpret_cast<unsigned char*>(wide), 1, 1, 4, 8);
    SkinBeautify::ConvertProPhotoRGBBGRA64ToSRGBBGRA32(reinterpret_cast<unsigned char*>(wide), out, 1, 1, 8, 4);
    ASSERT_EQ(out[0], v);
    ASSERT_EQ(out[1], v);
    ASSERT_EQ(out[2], v);
  }
}

// Refusals leave the destination as it was.
TEST(SkinIntake, RefusedSourcesLeaveTheDestination) {
  SkinBeautify& engine = Engine();
  // Exactly 3 x 2 pixels of four channels, 48 bytes. Some cases below describe more than that,
  // such as 4 columns with 32 bytes a row, so they have to be refused before a pixel is read.
  std::vector<uint16_t> px(4 * 6, 40000);
  struct Case {
    const char* what;
    FY_Image image;
  };
  // The destination is 3 x 2, so a fitting source has 3 x 8 = 24 bytes a row. Each entry departs
  // from that in one respect; the wider one also gets a stride of 32, so that its width and not
  // its stride is the reason for the refusal.
  const Case cases[] = {
      {"format 1", FY_Image{3, 2, 24, 1, reinterpret_cast<unsigned char*>(px.data())}},
      {"one column more", FY_Image{4, 2, 32, 0, reinterpret_cast<unsigned char*>(px.data())}},
      {"one row fewer", FY_Image{3, 1, 24, 0, reinterpret_cast<unsigned char*>(px.data())}},
      {"null pixels", FY_Image{3, 2, 24, 0, nullptr}},
      {"stride below a row", FY_Image{3, 2, 23, 0, reinterpret_cast<unsigned char*>(px.data())}},
      {"negative size", FY_Image{-3, 2, 24, 0, reinterpret_cast<unsigned char*>(px.data())}},
  };
  QvImagePtr dst(engutil::qvCreateImage({3, 2}, 8, 4));
  for (const Case& c : cases) {
    // Filled again for each case, padding included, so that a stray write is reported under the
    // case that made it.
    std::memset(dst->imageData, 0x5A, size_t(dst->rowStride) * 2);
    EXPECT_FALSE(engine.InputFYImageToQvImage(c.image, dst.get())) << c.what;
    for (int i = 0; i < dst->rowStride * 2; ++i) ASSERT_EQ(dst->imageData[i], 0x5A) << c.what;
  }
  // The source is a fitting one here, so the null destination alone causes the refusal.
  EXPECT_FALSE(engine.InputFYImageToQvImage(Wide(px, 3, 2, 24), nullptr));
  // No rows: nothing to convert.
  engutil::QvImage* empty = engutil::qvCreateImageHeader({3, 0}, 8, 4);
  ASSERT_NE(empty, nullptr);
  // Null pixels are accepted with a height of 0, though the 3 x 2 case above is refused for them:
  // the check for an empty image has to come before the check of the pointer.
  EXPECT_TRUE(engine.InputFYImageToQvImage(FY_Image{3, 0, 24, 0, nullptr}, empty));
  // This header is a raw pointer and not a QvImagePtr, so it has to be released by hand.
  engutil::qvReleaseImageHeader(&empty);
}

// An odd stride is used rounded down: rows 25 bytes apart are read 24 apart.
TEST(SkinIntake, OddStrideIsRoundedDown) {
  SkinBeautify& engine = Engine();
  // The buffer holds 48 bytes. Rows truly 25 bytes apart would end at 25 + 24 = 49, one byte past
  // it, so the rounding also keeps the read inside.
  std::vector<uint16_t> px(4 * 3 * 2, 0);
  // Indices count 16-bit values: 12 of them are 24 bytes, the start of the second row after
  // rounding.
  for (int c = 0; c < 4; ++c) px[12 + c] = 65535;  // the second row's first pixel at byte 24
  QvImagePtr dst(engutil::qvCreateImage({3, 2}, 8, 4));
  ASSERT_TRUE(engine.InputFYImageToQvImage(Wide(px, 3, 2, 25), dst.get()));
  // Both checks look at the green byte of a row's first pixel: white in the second row, still
  // black in the first.
  EXPECT_EQ(dst->imageData[dst->rowStride + 1], 255);
  EXPECT_EQ(dst->imageData[1], 0);
}

TEST(SkinIntake, MaskIsAttachedNotCopied) {
  SkinBeautify& engine = Engine();
  // Five bytes a row for four columns: one byte of padding, so that the stride differs from the
  // width and its hand-over can be seen.
  std::vector<unsigned char> mask(5 * 2, 255);
  // A header alone, without pixels of its own, since the intake is to fill in the pointer.
  engutil::QvImage* header = engutil::qvCreateImageHeader({4, 2}, 8, 1);
  // Four refusals, one reason each: a stride of 3 below the width of 4, format 1, null pixels, and
  // a width of 5 against the header's 4.
  EXPECT_FALSE(engine.InputFYMaskImageToQvImage(FY_MaskImage{4, 2, 3, 0, mask.data()}, header));
  EXPECT_FALSE(engine.InputFYMaskImageToQvImage(FY_MaskImage{4, 2, 5, 1, mask.data()}, header));
  EXPECT_FALSE(engine.InputFYMaskImageToQvImage(FY_MaskImage{4, 2, 5, 0, nullptr}, header));
  EXPECT_FALSE(engine.InputFYMaskImageToQvImage(FY_MaskImage{5, 2, 5, 0, mask.data()}, header));
  // A refused mask must leave the header without pixels, so that no caller goes on with half a
  // description.
  EXPECT_EQ(header->imageData, nullptr);
  ASSERT_TRUE(engine.InputFYMaskImageToQvImage(FY_MaskImage{4, 2, 5, 0, mask.data()}, header));
  // The header now points into the vector and has taken over its stride. The vector still owns the
  // bytes and must stay alive as long as the header is used.
  EXPECT_EQ(header->imageData, mask.data());
  EXPECT_EQ(header->rowStride, 5);
  engutil::qvReleaseImageHeader(&header);
}

// Y, Cb, Cr of the BT.601 studio swing, and the fourth byte kept.
TEST(SkinIntake, YCbCrValuesAndTheFourthByte) {
  SkinBeautify& engine = Engine();
  struct Case {
    uint8_t b, g, r, y, cb, cr;
  };
  // Pure red as an example, with the usual BT.601 factors: Y = 16 + 0.257 x 255 = 81.5, rounded to
  // 82; Cb = 128 - 0.148 x 255 = 90.3, giving 90; Cr = 128 + 0.439 x 255 = 239.9, giving 240.
  for (const Case c : {Case{0, 0, 0, 16, 128, 128}, Case{255, 255, 255, 235, 128, 128}, Case{0, 0, 255, 82, 90, 240},
                       Case{255, 0, 0, 41, 240, 110}}) {
    QvImagePtr src(engutil::qvCreateImage({1, 1}, 8, 4)), dst(engutil::qvCreateImage({1, 1}, 8, 4));
    // The source's fourth byte is 9 and the destination's 0x7F, so a conversion that copied the
    // fourth byte or set it to 255 would be noticed.
    src->imageData[0] = c.b, src->imageData[1] = c.g, src->imageData[2] = c.r, src->imageData[3] = 9;
    std::memset(dst->imageData, 0x7F, 4);
    ASSERT_EQ(engine.BGRAToYCbCr(src.get(), dst.get()), 0);
    EXPECT_EQ(dst->imageData[0], c.y);
    EXPECT_EQ(dst->imageData[1], c.cb);
    EXPECT_EQ(dst->imageData[2], c.cr);
    EXPECT_EQ(dst->imageData[3], 0x7F);
    QvImagePtr back(engutil::qvCreateImage({1, 1}, 8, 4));
    std::memset(back->imageData, 0x7F, 4);
    ASSERT_EQ(engine.YCbCrToBGRA(dst.get(), back.get()), 0);
    // Y, Cb and Cr were rounded to whole bytes on the way there, so the way back may miss the
    // original by up to two levels.
    EXPECT_NEAR(back->imageData[0], c.b, 2);
    EXPECT_NEAR(back->imageData[1], c.g, 2);
    EXPECT_NEAR(back->imageData[2], c.r, 2);
    EXPECT_EQ(back->imageData[3], 0x7F);
  }
  QvImagePtr four(engutil::qvCreateImage({2, 2}, 8, 4)), three(engutil::qvCreateImage({2, 2}, 8, 3));
  QvImagePtr small(engutil::qvCreateImage({2, 1}, 8, 4));
  // The result is 0 for success and -1 for a refusal: here a three-channel destination, one with
  // half the rows, and a null source.
  EXPECT_EQ(engine.BGRAToYCbCr(four.get(), three.get()), -1);
  EXPECT_EQ(engine.BGRAToYCbCr(four.get(), small.get()), -1);
  EXPECT_EQ(engine.YCbCrToBGRA(nullptr, four.get()), -1);
}

// Four pixels at a time against the table sums the conversions stand for,
// both ways, over every value of each channel against every value of
// another (a row of 3 x 65536 + 3 pixels, so the one-by-one rest runs too).
TEST(SkinIntake, YCbCrEqualsTheTableSums) {
  using S = SkinBeautify;
  // 196611 pixels are 49152 groups of four and 3 left over, which the one-by-one loop has to
  // finish.
  const int width = 3 * 65536 + 3;
  std::vector<unsigned char> src(4 * size_t(width)), ycc(src.size(), 0x7F), bgr(src.size(), 0x7F);
  for (int i = 0; i < width; ++i) {
    unsigned char* p = &src[4 * size_t(i)];
    // Each block of 65536 pixels runs channel k against the channel after it through all pairs,
    // and the third follows from the two. For i = 65536 + 0x0203, k is 1, a = 3 goes to green, b =
    // 2 to red, and c = 3 x 7 + 2 x 13 = 47 to blue.
    const int k = (i / 65536) % 3, a = i & 255, b = (i >> 8) & 255, c = (a * 7 + b * 13) & 255;
    p[k] = uint8_t(a), p[(k + 1) % 3] = uint8_t(b), p[(k + 2) % 3] = uint8_t(c), p[3] = uint8_t(i);
  }
  ASSERT_EQ(S::BGRToYCbCr_8u_AC4R(src.data(), 0, ycc.data(), 0, {width, 1}), 0);
  // The input is src again and not ycc: arbitrary bytes include Y, Cb, Cr triples that no colour
  // produces, and those drive the result past 0 and 255 into the clamp.
  ASSERT_EQ(S::YCbCrToBGR_8u_AC4R(src.data(), 0, bgr.data(), 0, {width, 1}), 0);
  // The way back rounds to the nearest integer, with halves going to even in the default rounding
  // mode, and then clamps. The forward sums below instead add 0.5 and cut off.
  auto clamp = [](float v) {
    const long r = std::lrint(v);
    return uint8_t(r < 0 ? 0 : (r > 255 ? 255 : r));
  };
  for (size_t i = 0; i < src.size(); i += 4) {
    const int B = src[i], G = src[i + 1], R = src[i + 2];
    // The order of the additions matters: float sums depend on grouping, and the comparison is
    // exact. Reordering the terms here or in the conversion could move a value across a rounding
    // edge.
    const float y = (S::m_convert_b_to_y_table[B] + 16 + S::m_convert_g_to_y_table[G] + S::m_convert_r_to_y_table[R]) + 0.5f;
    const float cb =
        (S::m_convert_b_to_cb_table[B] + 128 + S::m_convert_g_to_cb_table[G] + S::m_convert_r_to_cb_table[R]) + 0.5f;
    const float cr =
        (S::m_convert_b_to_cr_table[B] + 128 + S::m_convert_g_to_cr_table[G] + S::m_convert_r_to_cr_table[R]) + 0.5f;
    ASSERT_EQ(ycc[i], uint8_t(y)) << i / 4;
    ASSERT_EQ(ycc[i + 1], uint8_t(cb)) << i / 4;
    ASSERT_EQ(ycc[i + 2], uint8_t(cr)) << i / 4;
    ASSERT_EQ(ycc[i + 3], 0x7F);
    const int Y = B, Cb = G, Cr = R;  // the same bytes read as YCbCr
    const float l = S::m_convert_y_to_bgr_table[Y];
    ASSERT_EQ(bgr[i], clamp(S::m_convert_cb_to_b_table[Cb] + l)) << i / 4;
    // Green depends on both chroma values, so its table is two-dimensional, with Cb choosing the
    // row of 256: neutral 128, 128 is entry 128 x 256 + 128 = 32896.
    ASSERT_EQ(bgr[i + 1], clamp(S::m_convert_cbcr_to_g_table[Cb * 256 + Cr] + l)) << i / 4;
    ASSERT_EQ(bgr[i + 2], clamp(l + S::m_convert_cr_to_r_table[Cr])) << i / 4;
    ASSERT_EQ(bgr[i + 3], 0x7F);
  }
}

// Rotation by 0 with no shift copies every pixel whose right and lower
// neighbours are inside the source; the last column and row stay.
TEST(SkinIntake, RotationByZeroCopiesAllButTheLastColumnAndRow) {
  SkinBeautify& engine = Engine();
  const int w = 5, h = 4;
  // The source values start at 10, so a 7 in the result can only be a pixel that was not written.
  std::vector<unsigned char> src(w * h), dst(w * h, 7);
  for (int i = 0; i < w * h; ++i) src[i] = static_cast<unsigned char>(10 + i);
  skin::SB_RowQueue queue;
  for (int y = 0; y < h; ++y) queue.rows.push_back(y);
  skin::SB_TParam_ImageRotate task{&queue, src.data(), w, {0, 0, w, h}, dst.data(), w, {0, 0, w, h},
                                   0.0f, 0.0f, 1.0f, 0.0f};
  // The workers get the same task and with it the same queue, which shares the rows out among
  // them.
  for (int i = 0; i < engine.m_thread_count; ++i) {
    engine.m_worker_tasks[i].task = skin::kTaskImageRotate;
    engine.m_worker_tasks[i].param = &task;
  }
  // The result is read straight afterwards, so this call must not return before the workers have
  // finished.
  ASSERT_TRUE(engine.DoMultiThreadProcess(engine.m_thread_count));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      EXPECT_EQ(dst[y * w + x], (x < w - 1 && y < h - 1) ? src[y * w + x] : 7) << x << "," << y;
  // A half-pixel shift averages the four neighbours.
  queue = {};
  // Only row 0 is queued, and the procedure is called directly on the test's own thread, without
  // the workers.
  queue.rows = {0};
  // A destination pixel samples the source at its own position minus the shift, so pixel (0, 0)
  // reads at (0.5, 0.5), between 10, 11, 15 and 16: 52 / 4 = 13.
  task.xShift = task.yShift = -0.5f;
  engine.Proc_ImageRotate_8u_C1R(&task);
  EXPECT_EQ(dst[0], uint8_t((10 + 11 + 15 + 16) / 4.0f + 0.5f));
}

// A plane turned about its centre by 90 degrees: the forward map (x, y) =
// (c sx + s sy + xs, -s sx + c sy + ys) sends source pixel (sx, sy) to
// (sy, 100 - sx) (to within the float sine of 90 degrees); 1 and 8 workers
// give the same bytes.
TEST(SkinIntake, RotationAboutTheCentre) {
  // An odd size puts the centre (50, 50) on a pixel.
  const int n = 101;
  std::vector<unsigned char> src(n * n);
  for (int i = 0; i < n * n; ++i) src[i] = static_cast<unsigned char>(i * 31 + i / n);
  const double c = std::cos(M_PI / 2), s = std::sin(M_PI / 2), cx = 50, cy = 50;
  // The shifts are solved from the forward map so that the centre stays in place. At 90 degrees c
  // is 0 and s is 1, which gives xs = 50 - 50 = 0 and ys = 50 + 50 = 100.
  const double xs = cx - c * cx - s * cy, ys = cy + s * cx - c * cy;
  std::vector<std::vector<unsigned char>> results;
  for (int threads : {1, 8}) {
    // The engine is built while this host is in force, so each round has a worker count of its
    // own.
    fakehost::FakeHost host({{"machdep.cpu.thread_count", threads}});
    SkinBeautify engine;
    std::vector<unsigned char> dst(n * n, 0);
    engine.MultiThreadImageRotate_8u_C1R(src.data(), {n, n}, n, {0, 0, n, n}, dst.data(), n, {0, 0, n, n}, 90.0,
                                         xs, ys);
    results.push_back(dst);
  }
  EXPECT_EQ(results[0], results[1]);
  struct Probe {
    int sx, sy;
  };
  for (const Probe p : {Probe{10, 20}, Probe{50, 50}, Probe{70, 5}}) {
    // Probe (10, 20) should land at x = 20, y = 90. The centre probe (50, 50) maps to itself.
    const int x = p.sy, y = 100 - p.sx;
    EXPECT_NEAR(results[0][y * n + x], src[p.sy * n + p.sx], 1) << p.sx << "," << p.sy;
  }
  // A region clipped to nothing leaves the destination.
  std::vector<unsigned char> dst(n * n, 3);
  // The source region starts at column 101, just past the last one, so nothing of it is left after
  // clipping.
  Engine().MultiThreadImageRotate_8u_C1R(src.data(), {n, n}, n, {n, 0, 10, 10}, dst.data(), n, {0, 0, n, n}, 0, 0, 0);
  EXPECT_EQ(dst, std::vector<unsigned char>(n * n, 3));
}

TEST(SkinIntake, ClassTables) {
  using S = SkinBeautify;
  EXPECT_EQ(skin::g_static_tables_ready, 1);
  // The weight rises as i / 120 and stays at 1 from 120 on, so only levels darker than that are
  // weighted down.
  EXPECT_FLOAT_EQ(S::m_darkness_weight_table[119], 119.0f / 120.0f);
  EXPECT_EQ(S::m_darkness_weight_table[120], 1.0f);
  EXPECT_EQ(S::m_darkness_weight_table[255], 1.0f);
  EXPECT_EQ(S::m_darkness_weight_table[0], 0.0f);
  EXPECT_FLOAT_EQ(S::m_normalize_byte_table[255], 1.0f);
  // Neutral chroma adds nothing to green. With both chroma values at 0 the term is 0.392 x 128 +
  // 0.813 x 128 = 154.24.
  EXPECT_EQ(S::m_convert_cbcr_to_g_table[128 * 256 + 128], 0.0f);
  EXPECT_FLOAT_EQ(S::m_convert_cbcr_to_g_table[0], 0.392f * 128 + 0.813f * 128);
}

TEST(SkinIntake, ScaleRectRoundsAndClips) {
  struct Case {
    QvRect in;
    float sx, sy;
    QvRect out;
  };
  // Scaling and rounding come first, then the clip to 100 x 80. Rounding sends halves to the even
  // neighbour: 1 x 2.5 = 2.5 becomes 2, and 5 x 2.5 = 12.5 becomes 12. A rectangle wholly outside
  // still ends as one pixel, never empty.
  const Case cases[] = {
      {{10, 20, 30, 40}, 2.0f, 0.5f, {20, 10, 60, 20}},
      {{-5, -5, 20, 20}, 1.0f, 1.0f, {0, 0, 20, 20}},          // origin moved inside, size kept
      {{90, 10, 30, 10}, 1.0f, 1.0f, {90, 10, 10, 10}},        // cut at the right edge
      {{1, 1, 5, 5}, 2.5f, 2.5f, {2, 2, 12, 12}},              // 2.5 and 12.5 to even
      {{150, 150, 10, 10}, 1.0f, 1.0f, {99, 79, 1, 1}},        // outside: the last pixel
  };
  for (const Case& c : cases) {
    // ScaleRect changes its argument in place, hence the copy of the constant case.
    engutil::QvRect r = c.in;
    SkinBeautify::ScaleRect(r, {c.sx, c.sy}, 100, 80);
    EXPECT_EQ(r.x, c.out.x);
    EXPECT_EQ(r.y, c.out.y);
    EXPECT_EQ(r.width, c.out.width);
    EXPECT_EQ(r.height, c.out.height);
  }
}

TEST(SkinIntake, CloneDescriptorsPointAtTheRectangle) {
  QvImagePtr image(engutil::qvCreateImage({10, 8}, 8, 4)), mask(engutil::qvCreateImage({10, 8}, 8, 1));
  const engutil::QvRect r{3, 2, 4, 5};
  const engutil::CloneImage c = SkinBeautify::QvImageToCloneImage(image.get(), r);
  // Two rows down and three pixels of 4 bytes across, 3 x 4 = 12. The descriptor points into the
  // image, which must outlive it.
  EXPECT_EQ(c.pBuffer, image->imageData + image->rowStride * 2 + 12);
  EXPECT_EQ(c.nStride, image->rowStride);
  // The rectangles count from the patch's own corner and not from the image's, so right and bottom
  // are the width 4 and the height 5.
  EXPECT_EQ(c.rcPatch.right, 4);
  EXPECT_EQ(c.rcPatch.bottom, 5);
  EXPECT_EQ(c.rcImage.left, 0);
  EXPECT_EQ(c.rcImage.bottom, 5);
  const engutil::CloneMask m = SkinBeautify::QvImageToCloneMask(mask.get(), r);
  // The mask has one byte a pixel, so column 3 is 3 bytes in.
  EXPECT_EQ(m.pBuffer, mask->imageData + mask->rowStride * 2 + 3);
  EXPECT_EQ(m.rcMask.right, 4);
  EXPECT_EQ(m.nStride, mask->rowStride);
}

}  // namespace

namespace {

using skin::CandidateSpotRegion;

// Only the score and the row vary; the column stays 0, so it can never decide a comparison in
// these tests.
CandidateSpotRegion Spot(float score, int row) {
  CandidateSpotRegion c;
  c.score = score;
  c.peakPoint = {0, row};
  return c;
}

TEST(SkinGeometry, SpotOrderIsStrictAndWeakWithNaNs) {
  using skin::SpotCompareScore;
  // With equal scores the larger row comes first, and a spot never comes before its equal, as
  // std::sort requires.
  EXPECT_TRUE(SpotCompareScore(Spot(0.5f, 10), Spot(0.5f, 5)));
  EXPECT_FALSE(SpotCompareScore(Spot(0.5f, 5), Spot(0.5f, 10)));
  EXPECT_FALSE(SpotCompareScore(Spot(0.5f, 5), Spot(0.5f, 5)));
  EXPECT_TRUE(SpotCompareScore(Spot(0.6f, 0), Spot(0.5f, 9)));
  // Numbers come before NaNs whatever their size, and two NaNs are ordered by row. A plain
  // comparison would find a NaN equivalent to every number, which is not a valid order, and
  // std::sort could then run out of bounds.
  EXPECT_TRUE(SpotCompareScore(Spot(0.1f, 0), Spot(NAN, 9)));
  EXPECT_FALSE(SpotCompareScore(Spot(NAN, 9), Spot(0.1f, 0)));
  EXPECT_TRUE(SpotCompareScore(Spot(NAN, 9), Spot(NAN, 2)));
  std::vector<CandidateSpotRegion> spots;
  // Every seventh score is a NaN: 0, 7, ... 994, which makes 143. The others repeat after 101
  // steps, so ties that the row must settle occur as well.
  for (int i = 0; i < 1000; ++i) spots.push_back(Spot(i % 7 == 0 ? NAN : float((i * 37) % 101), i));
  std::sort(spots.begin(), spots.end(), SpotCompareScore);
  size_t numbers = 0;
  while (numbers < spots.size() && !std::isnan(spots[numbers].score)) ++numbers;
  EXPECT_EQ(numbers, 1000u - 143u);
  // No spot may belong before the one in front of it, which checks the order itself without a
  // second sorted list.
  for (size_t i = 1; i < spots.size(); ++i) ASSERT_FALSE(SpotCompareScore(spots[i], spots[i - 1])) << i;
}

TEST(SkinGeometry, ResizeSwitch) {
  QvImagePtr grey(engutil::qvCreateImage({8, 8}, 8, 1)), colour(engutil::qvCreateImage({4, 4}, 8, 4));
  QvImagePtr small(engutil::qvCreateImage({4, 4}, 8, 1));
  std::memset(grey->imageData, 200, size_t(grey->rowStride) * 8);
  std::memset(colour->imageData, 9, size_t(colour->rowStride) * 4);
  std::memset(small->imageData, 9, size_t(small->rowStride) * 4);
  // One channel against four is refused, and the 9s show that nothing was written before the
  // refusal.
  EXPECT_FALSE(skin::ResizeImage(grey.get(), colour.get(), skin::AMBREL_RESIZE_BILINEAR));
  EXPECT_EQ(colour->imageData[0], 9);
  // 7 is none of the three algorithms used below.
  EXPECT_FALSE(skin::ResizeImage(grey.get(), small.get(), skin::Ambrel_Resize_Algorithm(7)));
  EXPECT_EQ(small->imageData[0], 9);
  EXPECT_FALSE(skin::ResizeImage(nullptr, small.get(), skin::AMBREL_RESIZE_NEAREST));
  for (auto algorithm : {skin::AMBREL_RESIZE_BILINEAR, skin::AMBREL_RESIZE_SUPER, skin::AMBREL_RESIZE_NEAREST}) {
    std::memset(small->imageData, 9, size_t(small->rowStride) * 4);
    EXPECT_TRUE(skin::ResizeImage(grey.get(), small.get(), algorithm));
    // The last pixel of the last row is probed. A flat grey must stay 200 under each algorithm, so
    // weights that did not add up to one would show here.
    EXPECT_EQ(small->imageData[small->rowStride * 3 + 3], 200) << algorithm;
  }
}

// The points belong to engutil but their operators to skin, so argument-dependent lookup does not
// find them and they have to be named by using-declarations.
TEST(SkinGeometry, PointArithmetic) {
  using skin::operator+;
  using skin::operator-;
  using skin::operator/;
  using skin::operator*;
  // Integer division cuts towards zero: -7 / 2 is -3, not -4.
  const engutil::QvPoint p = engutil::QvPoint{7, -7} / 2;
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, -3);
  const engutil::QvPoint q = engutil::QvPoint{1, 2} + engutil::QvPoint{3, 4} - engutil::QvPoint{1, 1};
  EXPECT_EQ(q.x, 3);
  EXPECT_EQ(q.y, 5);
  // The sum is taken before the factor: (1.5, 2.5) x 2 = (3, 5).
  const engutil::QvPoint2D32f f = (skin::qvPoint2D32f({1, 2}) + engutil::QvPoint2D32f{0.5f, 0.5f}) * 2.0f;
  EXPECT_EQ(f.x, 3.0f);
  EXPECT_EQ(f.y, 5.0f);
}

}  // namespace
