// The image header: layout, creation and release, caller pixels, regions of
// interest and the rectangle helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

#include "engutil/image/QvImage.h"

// Found by argument-dependent lookup from the records' inline namespace.
namespace engutil {
// EXPECT_EQ compares inside gtest's templates, where an operator in the unnamed namespace below
// would not be found. All four fields count, so two empty rectangles at different places are
// unequal.
bool operator==(const QvRect& a, const QvRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
// With this, gtest prints a failed comparison as numbers instead of raw bytes, and the tests can
// stream a rectangle into their messages.
std::ostream& operator<<(std::ostream& os, const QvRect& r) {
  return os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
}  // namespace engutil

namespace {

using namespace engutil;

TEST(QvImageLayout, RowStridesArePaddedTo16AndBuffersAligned) {
  struct Case {
    int width, depth, channels, stride;
  };
  // The stride is width x bytes per channel x channels, rounded up to a multiple of 16: 10 x 1 x 3
  // = 30 gives 32, and 5 x 2 x 4 = 40 gives 48. A row of exactly 16 bytes gains nothing.
  const Case cases[] = {
      {10, 8, 3, 32}, {1, 8, 1, 16}, {5, 16, 4, 48}, {3, 32, 1, 16}, {16, 8, 1, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.depth << " bits x " << c.channels);
    QvImagePtr image(qvCreateImage(QvSize{c.width, 3}, c.depth, c.channels));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->rowStride, c.stride);
    EXPECT_EQ(image->roi, (QvRect{0, 0, c.width, 3}));
    EXPECT_FALSE(image->externalData);
    // An aligned start together with a stride that is a multiple of 16 puts every row on a 16-byte
    // boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image->imageData) % 16, 0u);
    // The whole buffer is the image's (the address sanitizer checks the end).
    std::memset(image->imageData, 0x5A, static_cast<size_t>(image->rowStride) * 3);
  }
}

TEST(QvImageLayout, SizesAreWorkedOutIn64Bits) {
  int32_t stride = 0;
  size_t bytes = 0;
  // 4 GiB: a 32-bit product would wrap to an empty buffer.
  ASSERT_TRUE(ImageLayout(QvSize{65536, 65536}, 8, 1, &stride, &bytes));
  // The width is a multiple of 16 already, so the stride is unpadded and 65536 rows of it make
  // 2^32 bytes. ImageLayout only works the numbers out, so the test needs no such buffer.
  EXPECT_EQ(stride, 65536);
  EXPECT_EQ(bytes, size_t{1} << 32);
  // A stride beyond the header's 32-bit field gives no image at all.
  const QvSize wide{std::numeric_limits<int32_t>::max(), 1};
  EXPECT_FALSE(ImageLayout(wide, 32, 4, &stride, &bytes));
  EXPECT_EQ(qvCreateImageHeader(wide, 32, 4), nullptr);
  EXPECT_EQ(qvCreateImage(wide, 32, 4), nullptr);
  EXPECT_EQ(qvCreateImageHeader(QvSize{-1, 1}, 8, 1), nullptr);
}

TEST(QvImageCreate, RefusesWhatItCannotDescribe) {
  struct Case {
    const char* name;
    QvSize size;
    int depth, channels;
  };
  // Each row spoils one argument and leaves the others valid, so a refusal can only come from the
  // one named.
  const Case refused[] = {
      {"depth 12", {4, 4}, 12, 1}, {"width 0", {0, 4}, 8, 1},     {"height 0", {4, 0}, 8, 1},
      {"channels 0", {4, 4}, 8, 0}, {"width -3", {-3, 4}, 8, 1},  {"channels -1", {4, 4}, 8, -1},
  };
  for (const Case& c : refused) EXPECT_EQ(qvCreateImage(c.size, c.depth, c.channels), nullptr) << c.name;

  EXPECT_EQ(qvCreateImageHeader(QvSize{4, 4}, 12, 1), nullptr);
  // A bare header may have a width of 0, which qvCreateImage refuses above. Its stride is then 0
  // and it has no pixels. A negative width is refused by both.
  QvImage* header = qvCreateImageHeader(QvSize{0, 5}, 8, 1);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->width, 0);
  EXPECT_EQ(header->rowStride, 0);
  EXPECT_EQ(header->imageData, nullptr);
  qvReleaseImageHeader(&header);
  // Releasing also clears the caller's pointer, so a second release of the same variable finds
  // null.
  EXPECT_EQ(header, nullptr);
}

TEST(QvImageData, StrideMustHoldOneRow) {
  struct Case {
    int width, depth, channels, accepted, refused;
  };
  // The smallest stride accepted is one unpadded row: 100 x 3 = 300, and 10 x 2 bytes x 4 = 80.
  // Caller pixels need not follow the 16-byte rule, as 300 shows.
  const Case cases[] = {{100, 8, 3, 300, 299}, {10, 16, 4, 80, 79}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accepted);
    QvImage* image = qvCreateImageHeader(QvSize{c.width, 2}, c.depth, c.channels);
    ASSERT_NE(image, nullptr);
    std::vector<unsigned char> pixels(static_cast<size_t>(c.accepted) * 2);
    // Here 1 means refused and 0 accepted, the reverse of the raw file writer. A refusal must
    // leave the header as it was: no data, no external mark, and not the refused stride.
    EXPECT_EQ(qvSetImageData(image, pixels.data(), c.refused), 1);
    EXPECT_EQ(image->imageData, nullptr);
    EXPECT_FALSE(image->externalData);
    EXPECT_NE(image->rowStride, c.refused);
    EXPECT_EQ(qvSetImageData(image, pixels.data(), c.accepted), 0);
    EXPECT_EQ(image->rowStride, c.accepted);
    EXPECT_EQ(image->imageData, pixels.data());
    // The mark records that the pixels belong to the caller, which is why releasing the image
    // leaves them alone.
    EXPECT_TRUE(image->externalData);
    qvReleaseImageHeader(&image);
  }
  EXPECT_EQ(qvSetImageData(nullptr, nullptr, 16), 1);
}

TEST(QvImageRelease, CallerPixelsOutliveTheHeader) {
  // Eight pixels of 4 channels make 32 bytes a row, and there are 4 rows.
  std::vector<unsigned char> pixels(32 * 4, 0x77);
  QvImage* image = qvCreateImageHeader(QvSize{8, 4}, 8, 4);
  ASSERT_EQ(qvSetImageData(image, pixels.data(), 32), 0);
  // Freeing a vector's storage here would be a bad free under the sanitizer.
  qvReleaseImage(&image);
  EXPECT_EQ(image, nullptr);
  // The pointer is null by now, so this covers releasing twice; the next two lines cover a null
  // address.
  qvReleaseImage(&image);
  qvReleaseImage(nullptr);
  qvReleaseImageHeader(nullptr);
  EXPECT_EQ(pixels, std::vector<unsigned char>(32 * 4, 0x77));

  // An owner frees its image (the leak checker watches), unless given up.
  { QvImagePtr owned(qvCreateImage(QvSize{8, 8}, 8, 1)); }
  QvImagePtr owner(qvCreateImage(QvSize{8, 8}, 8, 1));
  // After release() the smart pointer is empty and no longer frees anything, so the raw pointer
  // must be released by hand.
  QvImage* given = owner.release();
  EXPECT_FALSE(owner);
  qvReleaseImage(&given);
}

TEST(QvImageROI, SafelySetClampsToTheImage) {
  // Regions need only the header's width and height, so no pixels are allocated.
  QvImagePtr image(qvCreateImageHeader(QvSize{100, 50}, 8, 1));
  struct Case {
    QvRect in, out;
  };
  // The first region would end at 110 and 60, so it is cut at 100 and 50. The second loses the 5
  // columns and rows before the origin. The third lies wholly to the right: its x stays 120, its
  // width becomes 0 and its height is kept.
  const Case cases[] = {
      {{90, 40, 20, 20}, {90, 40, 10, 10}},
      {{-5, -5, 10, 10}, {0, 0, 5, 5}},
      {{120, 0, 10, 10}, {120, 0, 0, 10}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qvSafelySetImageROI(image.get(), c.in), c.out) << c.in;
    EXPECT_EQ(qvGetImageROI(image.get()), c.out) << c.in;
  }
  // Without an image the position is returned as given and the size becomes 0 x 0.
  EXPECT_EQ(qvSafelySetImageROI(nullptr, QvRect{1, 2, 3, 4}), (QvRect{1, 2, 0, 0}));
  EXPECT_EQ(qvGetImageROI(nullptr), (QvRect{0, 0, 0, 0}));
  qvResetImageROI(image.get());
  EXPECT_EQ(qvGetImageROI(image.get()), (QvRect{0, 0, 100, 50}));
}

TEST(QvImageROI, RegionRecordHasDataOnlyWhenUsable) {
  QvImagePtr bgr(qvCreateImage(QvSize{10, 10}, 8, 3));
  QvImagePtr packed(qvCreateImage(QvSize{10, 10}, 8, 2));
  QvImagePtr bare(qvCreateImageHeader(QvSize{10, 10}, 8, 3));
  struct Case {
    const char* name;
    const QvImage* image;
    QvRect rect;
    bool hasData;
  };
  // Stride, channels, width and height are filled in even when the region is unusable, and a
  // negative width comes back as given. A caller must therefore test data, not the sizes.
  const Case cases[] = {
      {"3 channels", bgr.get(), {2, 3, 4, 5}, true},
      {"2 channels", packed.get(), {2, 3, 4, 5}, false},
      {"no pixels", bare.get(), {2, 3, 4, 5}, false},
      {"zero width", bgr.get(), {2, 3, 0, 5}, false},
      {"negative width and height", bgr.get(), {2, 3, -4, -5}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QvROIInfo info = qvGetROIInfo(c.image, c.rect);
    EXPECT_EQ(info.rowStride, c.image->rowStride);
    EXPECT_EQ(info.channels, c.image->channels);
    EXPECT_EQ(info.width, c.rect.width);
    EXPECT_EQ(info.height, c.rect.height);
    // Ten 3-channel pixels are padded from 30 to 32 bytes, so row 3, column 2 starts at 3 x 32 + 2
    // x 3 = 102.
    if (c.hasData)
      EXPECT_EQ(info.data, c.image->imageData + 3 * c.image->rowStride + 2 * 3);
    else
      EXPECT_EQ(info.data, nullptr);
  }
  // Without a rectangle the region stored in the image is used.
  qvSetImageROI(bgr.get(), QvRect{2, 3, 4, 5});
  EXPECT_EQ(qvGetROIInfo(bgr.get()).data, qvGetROIInfo(bgr.get(), QvRect{2, 3, 4, 5}).data);
  const QvROIInfo none = qvGetROIInfo(nullptr);
  EXPECT_TRUE(none.data == nullptr && none.rowStride == 0 && none.channels == 0 && none.width == 0 &&
              none.height == 0);
}

TEST(QvImageFill, WritesOneChannelOfTheRegionInsideTheImage) {
  // 4 x 3 pixels of 3 channels: 12 bytes a row, padded to 16.
  struct Case {
    const char* name;
    QvRect roi;
    int channel;
    QvRect written;  // pixels expected to change
  };
  // Columns -2 to 0 and rows -1 to 0 of the third region leave only pixel (0, 0) inside the image.
  // Valid channels are 0 to 2; 3 and -1 must write nothing, as either would land on a neighbouring
  // byte.
  const Case cases[] = {
      {"inside", {1, 1, 2, 2}, 1, {1, 1, 2, 2}},
      {"past the bottom right", {3, 2, 5, 5}, 2, {3, 2, 1, 1}},
      {"before the top left", {-2, -1, 3, 2}, 0, {0, 0, 1, 1}},
      {"channel = channels", {0, 0, 4, 3}, 3, {0, 0, 0, 0}},
      {"negative channel", {0, 0, 4, 3}, -1, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QvImagePtr image(qvCreateImage(QvSize{4, 3}, 8, 3));
    const size_t bytes = static_cast<size_t>(image->rowStride) * 3;
    std::memset(image->imageData, 0, bytes);
    qvSetImageROI(image.get(), c.roi);
    qvFillValueToChannel(image.get(), 9, c.channel);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) {
        const bool inArea = x >= c.written.x && x < c.written.x + c.written.width && y >= c.written.y &&
                            y < c.written.y + c.written.height;
        // The other two channels are checked as well, since a fill with the wrong step would spill
        // into them.
        for (int k = 0; k < 3; ++k) {
          const int expected = (inArea && k == c.channel) ? 9 : 0;
          EXPECT_EQ(image->imageData[y * image->rowStride + x * 3 + k], expected)
              << "x " << x << " y " << y << " channel " << k;
        }
      }
    }
  }
  qvFillValueToChannel(nullptr, 1, 0);
}

TEST(QvRectHelpers, EnlargeAndShrinkAsTheRulesSay) {
  const QvSize bounds{100, 100};
  // The box already passes the right edge, as 90 + 20 = 110.
  const QvRect box{90, 10, 20, 20};
  struct Case {
    const char* name;
    QvRect got, expected;
  };
  // Enlarged by 5 a side, the box runs from 85 to 115. Keeping its size moves it left by 15 to x
  // 70; clipping leaves it at 85 with width 15. Integer margins go left, top, right, bottom, as
  // {1, 2, 3, 4} becoming {0, 0, 7, 10} shows. Shrinking does not stop at zero: 4 - 3 - 3 gives
  // width -2.
  const Case cases[] = {
      {"keep-size pushes back inside", qvEnlargeROI(box, bounds, 5, 5, 5, 5, true), {70, 5, 30, 30}},
      {"clip", qvEnlargeROI(box, bounds, 5, 5, 5, 5, false), {85, 5, 15, 30}},
      {"keep-size wider than the image", qvEnlargeROI(QvRect{0, 0, 90, 10}, bounds, 10, 10, 10, 10, true),
       {0, 0, 100, 30}},
      // Ratios truncate: 0.25 x 10 = 2.5 gives 2.
      {"ratio, clip", qvEnlargeROI(QvRect{40, 40, 10, 10}, bounds, 0.25f, false), {38, 38, 14, 14}},
      {"ratio, no bounds", qvEnlargeRect(QvRect{40, 40, 10, 10}, 0.25f), {38, 38, 14, 14}},
      {"ratio shrink", qvShrinkRect(QvRect{40, 40, 10, 10}, 0.25f), {42, 42, 6, 6}},
      // Factors round halves to even: 2.5 gives 2, 3.5 gives 4.
      {"factors", qvEnlargeRect(QvRect{40, 40, 10, 14}, 0.25f, 0.25f, 0.25f, 0.25f), {38, 36, 14, 22}},
      {"factors, clip", qvEnlargeROI(QvRect{0, 40, 14, 10}, bounds, 0.25f, 0.25f, 0.25f, 0.25f, false),
       {0, 38, 18, 14}},
      {"integer margins, no bounds", qvEnlargeRect(QvRect{1, 2, 3, 4}, 1, 2, 3, 4), {0, 0, 7, 10}},
      {"shrink past empty", qvShrinkRect(QvRect{10, 10, 4, 4}, 3, 0, 3, 0), {13, 10, -2, 4}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

}  // namespace
