// The patch tool: the copy through the mask, the mask hand-back, the choice
// of the resize interpolation, the sample widths, and the calls that can
// paste nothing (the destination then stays as it was).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CloneFixture.h"
#include "platform/ImagePrimitives.h"
#include "photo/clone/PatchTool.h"

namespace {

using namespace clonefix;
using photo::PatchTool;

// Every patch here is 5 x 3, so nothing is rescaled and the removal path can be checked byte for
// byte. The mask values include 1, 2, 7 and 128 as well as 255: each must take the whole source
// pixel, so a threshold or a weighted mix would fail the comparison.
TEST(PatchTool, CopyThroughMaskTakesEveryNonZeroByteExactly) {
  PatchTool tool(0);
  Packed source(5, 3, PIXEL_FORMAT_8U, 1), destination(5, 3, PIXEL_FORMAT_8U, 2);
  const std::vector<uint8_t> before = destination.bytes;
  // The handed mask starts at 9, a value absent from the table, so a 0 read back later proves that
  // zeros are written too and not skipped.
  Mask stored(5, 3), handed(5, 3, 9);
  const uint8_t values[3][5] = {{0, 1, 255, 0, 7}, {128, 0, 0, 1, 0}, {255, 255, 0, 0, 2}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) stored.At(x, y) = values[y][x];
  // For object removal the stored mask lies on the destination patch, while the caller's mask
  // below shares the source patch's rectangle. The two rectangles differ in position and agree in
  // size.
  tool.SetObjectRemovalMask(stored.Record(Rect(10, 20, 15, 23)));
  CloneImage to = destination.Record(Rect(10, 20, 15, 23), Rect(0, 0, 40, 40));
  CloneMask back = handed.Record(Rect(30, 5, 35, 8));
  ASSERT_TRUE(tool.ProcessObjectRemoval(source.Record(Rect(30, 5, 35, 8)), to, back, BLENDING_NONE));
  // The mode passed to the call stays readable in the tool afterwards.
  EXPECT_EQ(tool.m_eBlendingMode, BLENDING_NONE);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      // The pixel's offset inside the live destination buffer is applied to the saved copy, so an
      // unmasked pixel is compared with its own earlier bytes.
      const uint8_t* expected = values[y][x] ? source.At(x, y) : before.data() + (destination.At(x, y) - destination.bytes.data());
      EXPECT_EQ(std::memcmp(destination.At(x, y), expected, 4), 0);
      EXPECT_EQ(handed.At(x, y), values[y][x]);  // handed back at the same size
    }
  // Bytes past the patch's rows are not written.
  EXPECT_EQ(std::memcmp(destination.bytes.data() + 20, before.data() + 20, 12), 0);
}

// A stored mask whose pixel (x, y) holds 16 y + x, handed back into masks
// of other sizes: each row of the table lists the stored columns (and rows)
// the caller's columns (rows) take.
TEST(PatchTool, MaskHandBackIsNearestWithHalvesToEven) {
  // A caller index i takes stored index i * stored / caller, rounded with halves to even and held
  // to the last index. For 4 into 8 the positions 0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5 give 0, 0, 1, 2,
  // 2, 2, 3 and 4, the last held to 3. For 6 into 3 they are 0, 2 and 4.
  struct Case {
    int storedW, storedH, callerW, callerH;
    std::vector<int> columns, rows;
  } cases[] = {
      {4, 4, 2, 2, {0, 2}, {0, 2}},
      {4, 4, 8, 8, {0, 0, 1, 2, 2, 2, 3, 3}, {0, 0, 1, 2, 2, 2, 3, 3}},
      {4, 4, 4, 4, {0, 1, 2, 3}, {0, 1, 2, 3}},
      {4, 2, 8, 4, {0, 0, 1, 2, 2, 2, 3, 3}, {0, 0, 1, 1}},
      {6, 3, 3, 3, {0, 2, 4}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.storedW) + "x" + std::to_string(c.storedH) + " into " + std::to_string(c.callerW) +
                 "x" + std::to_string(c.callerH));
    // 0xEE is 238, above the largest stored value of 51 (row 3, column 3), so a pixel that was
    // never written cannot pass for a right one.
    Mask stored(c.storedW, c.storedH), caller(c.callerW, c.callerH, 0xEE);
    // No stored mask is wider than 6, so 16 y + x is unique to each pixel and a wrong value names
    // its origin: 35 is row 2, column 3.
    for (int y = 0; y < c.storedH; ++y)
      for (int x = 0; x < c.storedW; ++x) stored.At(x, y) = uint8_t(16 * y + x);
    PatchTool tool(0);
    // The caller's rectangle is shifted by (3, 4) against the stored one; the expected values
    // depend on the sizes alone, so the shift must have no effect.
    CloneMask back = caller.Record(Rect(3, 4, 3 + c.callerW, 4 + c.callerH));
    tool.GetResizeMask(stored.Record(Rect(0, 0, c.storedW, c.storedH)), back);
    for (int y = 0; y < c.callerH; ++y)
      for (int x = 0; x < c.callerW; ++x)
        EXPECT_EQ(caller.At(x, y), 16 * c.rows[size_t(y)] + c.columns[size_t(x)]) << x << "," << y;
    // The row padding of the caller's mask is not written.
    EXPECT_EQ(caller.At(c.callerW, 0), 0xEE);
  }
}

// The source rescaled to the destination: the patch tool's result equals
// the resizer's own with the interpolation the mode and the sizes call for,
// and differs from what the other interpolations give.
TEST(PatchTool, ResizeInterpolationFollowsModeAndSizes) {
  // The source is always 100 x 100, so a side above 100 enlarges and one below shrinks.
  struct Case {
    int w, h;
    CloneBlendingMode mode;
    // The production modes take super-sampling when both sides shrink (50 x 40) and Lanczos as
    // soon as one side grows (50 x 120 or 120 x 50). The preview modes and the plain copy stay
    // linear whatever the size.
    int interpolation;
  } cases[] = {
      {50, 120, BLENDING_PRODUCTION, IPPI_INTER_LANCZOS},       {50, 40, BLENDING_PRODUCTION, IPPI_INTER_SUPER},
      {50, 120, BLENDING_PREVIEW, IPPI_INTER_LINEAR},           {50, 40, BLENDING_PREVIEW, IPPI_INTER_LINEAR},
      {50, 120, BLENDING_EYE_BAG_PREVIEW, IPPI_INTER_LINEAR},   {50, 40, BLENDING_EYE_BAG_PREVIEW, IPPI_INTER_LINEAR},
      {50, 40, BLENDING_NONE, IPPI_INTER_LINEAR},               {50, 40, BLENDING_EYE_BAG_PRODUCTION, IPPI_INTER_SUPER},
      {120, 50, BLENDING_EYE_BAG_PRODUCTION, IPPI_INTER_LANCZOS}, {130, 140, BLENDING_PRODUCTION, IPPI_INTER_LANCZOS},
  };
  Packed source(100, 100, PIXEL_FORMAT_8U, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " mode " + std::to_string(c.mode));
    // Runs the library's resize directly with a given interpolation. Its output image is built
    // with the same arguments as the tool's, so whole buffers can be compared, bytes outside the
    // picture included.
    const auto reference = [&](int interpolation) {
      Packed out(c.w, c.h, PIXEL_FORMAT_8U, 0);
      int bytes = 0;
      const IppiRect from{0, 0, 100, 100}, to{0, 0, c.w, c.h};
      EXPECT_EQ(ippiResizeGetBufSize(from, to, 4, interpolation, &bytes), ippStsNoErr);
      // The extra byte keeps the vector non-empty, so data() is a usable pointer even for a
      // reported size of 0.
      std::vector<Ipp8u> work(size_t(bytes) + 1);
      // The factors are destination over source, 0.5 for a width of 50. Dividing by 100.0 matters:
      // 50 / 100 in integers would be 0.
      ippiResizeSqrPixel_8u_C4R(source.bytes.data(), {100, 100}, source.stride, from, out.bytes.data(), out.stride,
                                to, c.w / 100.0, c.h / 100.0, 0, 0, interpolation, work.data());
      return out.bytes;
    };
    Packed out(c.w, c.h, PIXEL_FORMAT_8U, 0);
    CloneImage to = out.Record(Rect(0, 0, c.w, c.h));
    PatchTool tool(0);
    ASSERT_TRUE(tool.GetResizePatch(source.Record(Rect(0, 0, 100, 100)), to, c.mode));
    const std::vector<uint8_t> expected = reference(c.interpolation);
    EXPECT_EQ(out.bytes, expected);
    // Counts the other interpolations whose picture differs from the expected one. If none did,
    // matching the expected picture would say nothing about which interpolation ran.
    int distinct = 0;
    for (int other : {int(IPPI_INTER_LINEAR), int(IPPI_INTER_SUPER), int(IPPI_INTER_LANCZOS)}) {
      if (other == c.interpolation) continue;
      const std::vector<uint8_t> alternative = reference(other);
      // An interpolation that happens to give the same bytes cannot be told apart, so it is passed
      // over and not reported as an error.
      if (alternative != expected) {
        ++distinct;
        EXPECT_NE(out.bytes, alternative) << "interpolation " << other;
      }
    }
    EXPECT_GT(distinct, 0) << "the picture tells the interpolations apart";
  }
}

// For a clone the stored mask lies on the source patch and the caller's mask on the destination
// patch, the reverse of object removal. Sizes agree here, so each plane must be an exact copy
// under the mask.
TEST(PatchTool, PlanarSixteenBitCopyCarriesBothBytesOfEverySample) {
  Planar source(6, 4, PIXEL_FORMAT_16U, 3), destination(6, 4, PIXEL_FORMAT_16U, 4);
  const Planar before = destination;
  Mask clone(6, 4), caller(6, 4);
  // The zeros run along diagonals, so copied and kept samples alternate within every row; 200
  // again checks that a value below 255 copies fully.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) clone.At(x, y) = uint8_t((x + y) % 3 == 0 ? 0 : 200);
  PatchTool tool(0);
  tool.SetCloneMask(clone.Record(Rect(0, 0, 6, 4)));
  CloneImagePlanarRGB to = destination.Record(Rect(20, 20, 26, 24), Rect(0, 0, 64, 64));
  CloneMask back = caller.Record(Rect(20, 20, 26, 24));
  ASSERT_TRUE(tool.ProcessClone(source.Record(Rect(0, 0, 6, 4)), to, back, BLENDING_NONE));
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        // A sample is two bytes wide, so column x starts 2 x bytes into its row; both bytes are
        // compared, since a copy by 8-bit samples could get just one of them right.
        const size_t at = size_t(y * destination.stride + 2 * x);
        const auto& expected = clone.At(x, y) ? source.planes[p] : before.planes[p];
        EXPECT_EQ(destination.planes[p][at], expected[at]) << p << ":" << x << "," << y;
        EXPECT_EQ(destination.planes[p][at + 1], expected[at + 1]) << p << ":" << x << "," << y;
      }
}

// A 16-bit packed source of another size: B, G and R come from the
// three-channel resize, the alpha under the mask stays the destination's.
TEST(PatchTool, RescaledSixteenBitCopyKeepsTheDestinationAlpha) {
  Packed source(8, 8, PIXEL_FORMAT_16U, 5), destination(12, 10, PIXEL_FORMAT_16U, 6);
  const std::vector<uint8_t> before = destination.bytes;
  // The removal mask has the destination's size and is 1 everywhere, so every pixel is pasted. The
  // caller's mask has the source's size, so the hand-back is rescaled as well.
  Mask removal(12, 10, 1), caller(8, 8);
  PatchTool tool(0);
  tool.SetObjectRemovalMask(removal.Record(Rect(0, 0, 12, 10)));
  CloneImage to = destination.Record(Rect(0, 0, 12, 10), Rect(0, 0, 12, 10));
  CloneMask back = caller.Record(Rect(0, 0, 8, 8));
  ASSERT_TRUE(tool.ProcessObjectRemoval(source.Record(Rect(0, 0, 8, 8)), to, back, BLENDING_NONE));

  // Built with the same arguments as the destination, so both start from equal bytes before the
  // resize.
  Packed expected(12, 10, PIXEL_FORMAT_16U, 6);
  int bytes = 0;
  ASSERT_EQ(ippiResizeGetBufSize({0, 0, 8, 8}, {0, 0, 12, 10}, 4, IPPI_INTER_LINEAR, &bytes), ippStsNoErr);
  std::vector<Ipp8u> work(size_t(bytes) + 1);
  // The AC4 variant resizes three channels and leaves alpha alone. The factors are 1.5 and 1.25,
  // and linear is what the plain copy uses.
  ippiResizeSqrPixel_16u_AC4R(reinterpret_cast<const Ipp16u*>(source.bytes.data()), {8, 8}, source.stride,
                              {0, 0, 8, 8}, reinterpret_cast<Ipp16u*>(expected.bytes.data()), expected.stride,
                              {0, 0, 12, 10}, 12 / 8.0, 10 / 8.0, 0, 0, IPPI_INTER_LINEAR, work.data());
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      // A pixel is 8 bytes: the first 6 hold B, G and R, and the last 2 the alpha, compared below
      // with the bytes saved before the call.
      EXPECT_EQ(std::memcmp(destination.At(x, y), expected.At(x, y), 6), 0) << x << "," << y;
      EXPECT_EQ(std::memcmp(destination.At(x, y) + 6, before.data() + (destination.At(x, y) - destination.bytes.data()) + 6, 2), 0)
          << x << "," << y;
    }
}

// Calls that paste nothing answer false and leave the destination as it
// was; the mask hand-back has already happened.
TEST(PatchTool, NothingPastedAnswersFalseAndLeavesTheDestination) {
  struct Case {
    const char* name;
    ClonePixelFormat sourceFormat, destinationFormat;
    // The destination patch is 8 x 6, so 5 x 5 or 4 x 3 forces a rescale first. Reversed edges
    // give negative sizes: Rect(8, 0, 0, 6) has width 0 - 8 = -8, and Rect(0, 6, 8, 0) has height
    // -6.
    RECT sourcePatch;
    CloneBlendingMode mode;
  } cases[] = {
      {"copy, sample widths differ", PIXEL_FORMAT_8U, PIXEL_FORMAT_16U, Rect(0, 0, 8, 6), BLENDING_NONE},
      {"copy, rescaled, sample widths differ", PIXEL_FORMAT_16U, PIXEL_FORMAT_8U, Rect(0, 0, 5, 5), BLENDING_NONE},
      {"copy, unknown format", ClonePixelFormat(7), ClonePixelFormat(7), Rect(0, 0, 8, 6), BLENDING_NONE},
      {"blend, sample widths differ", PIXEL_FORMAT_8U, PIXEL_FORMAT_16U, Rect(0, 0, 8, 6), BLENDING_PRODUCTION},
      {"blend, rescaled, sample widths differ", PIXEL_FORMAT_8U, PIXEL_FORMAT_16U, Rect(0, 0, 4, 3),
       BLENDING_PREVIEW},
      {"resize refuses a negative source width", PIXEL_FORMAT_8U, PIXEL_FORMAT_8U, Rect(8, 0, 0, 6), BLENDING_NONE},
      {"resize refuses, blend", PIXEL_FORMAT_8U, PIXEL_FORMAT_8U, Rect(0, 6, 8, 0), BLENDING_PRODUCTION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Packed source(8, 6, c.sourceFormat == PIXEL_FORMAT_16U ? PIXEL_FORMAT_16U : PIXEL_FORMAT_8U, 8);
    // The buffer is allocated in a known format and the field is then overwritten, so the record
    // can carry the unknown value 7 over real storage.
    source.format = c.sourceFormat;
    Packed destination(8, 6, c.destinationFormat == PIXEL_FORMAT_16U ? PIXEL_FORMAT_16U : PIXEL_FORMAT_8U, 9);
    destination.format = c.destinationFormat;
    const std::vector<uint8_t> before = destination.bytes;
    Mask clone(8, 6), caller(8, 6);
    for (int y = 1; y < 5; ++y)
      for (int x = 1; x < 7; ++x) clone.At(x, y) = 255;
    PatchTool tool(0);
    tool.SetCloneMask(clone.Record(Rect(0, 0, 8, 6)));
    CloneImage to = destination.Record(Rect(0, 0, 8, 6), Rect(0, 0, 8, 6));
    CloneMask back = caller.Record(Rect(0, 0, 8, 6));
    EXPECT_FALSE(tool.ProcessClone(source.Record(c.sourcePatch), to, back, c.mode));
    EXPECT_EQ(destination.bytes, before);
    // Both masks are 8 x 6, so the hand-back is an exact copy; it must be complete even though the
    // call answered false.
    EXPECT_EQ(caller.bytes, clone.bytes);
  }
}

// A driving mask smaller than the destination patch would be read past its
// rows: nothing is pasted.
TEST(PatchTool, DrivingMaskSmallerThanTheDestinationPastesNothing) {
  for (const bool removal : {true, false}) {
    // One case is a column short of the 8 x 6 patch, the other a row short, so each dimension is
    // checked alone.
    for (const RECT small : {Rect(0, 0, 7, 6), Rect(0, 0, 8, 5)}) {
      SCOPED_TRACE(std::string(removal ? "removal" : "clone") + ", mask " + std::to_string(small.right) + "x" +
                   std::to_string(small.bottom));
      Packed source(8, 6, PIXEL_FORMAT_8U, 1), destination(8, 6, PIXEL_FORMAT_8U, 2);
      const std::vector<uint8_t> before = destination.bytes;
      // The mask storage keeps its full 8 x 6 size and just the record's rectangle shrinks. Filled
      // with 255, it would make any paste visible in the destination.
      Mask stored(8, 6, 255), caller(8, 6);
      PatchTool tool(0);
      CloneImage to = destination.Record(Rect(0, 0, 8, 6), Rect(0, 0, 8, 6));
      // The driving mask differs by path: removal reads the stored mask, a clone reads the
      // caller's mask after the hand-back. The short rectangle therefore goes to the caller here
      // for a clone and to the stored mask below for a removal.
      CloneMask back = caller.Record(removal ? Rect(0, 0, 8, 6) : small);
      for (const CloneBlendingMode mode : {BLENDING_NONE, BLENDING_PRODUCTION}) {
        if (removal) {
          tool.SetObjectRemovalMask(stored.Record(small));
          EXPECT_FALSE(tool.ProcessObjectRemoval(source.Record(Rect(0, 0, 8, 6)), to, back, mode));
        } else {
          tool.SetCloneMask(stored.Record(Rect(0, 0, 8, 6)));
          EXPECT_FALSE(tool.ProcessClone(source.Record(Rect(0, 0, 8, 6)), to, back, mode));
        }
        EXPECT_EQ(destination.bytes, before) << "mode " << mode;
      }
    }
  }
}

// Straight calls of the resize into a destination of another sample width
// would write past its rows: refused, nothing written.
TEST(PatchTool, ResizeIntoAnotherSampleWidthIsRefused) {
  // Four 16-bit packed pixels need 32 bytes, while a row of this 8-bit destination holds 16 bytes
  // of picture.
  Packed source(8, 8, PIXEL_FORMAT_16U, 1), destination(4, 4, PIXEL_FORMAT_8U, 2);
  const std::vector<uint8_t> before = destination.bytes;
  CloneImage to = destination.Record(Rect(0, 0, 4, 4));
  PatchTool tool(0);
  EXPECT_FALSE(tool.GetResizePatch(source.Record(Rect(0, 0, 8, 8)), to, BLENDING_PRODUCTION));
  EXPECT_EQ(destination.bytes, before);
}

}  // namespace
