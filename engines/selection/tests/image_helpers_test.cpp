// The selection engine's image helpers, with the engine utility library in
// the engine's form.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engutil/core/Common.h"
#include "engutil/image/QvImage.h"
#include "engutil/draw/QvImageDraw.h"
#include "selection/image/KeltoShare.h"
#include "selection/image/SelectionImage.h"

namespace {

using namespace kelto;
using engutil::QvImagePtr;

// ---- input converters ----

struct Source {
  // image.pixels points into this vector, so a Source must outlive the headers made over it, and a
  // copy of a Source would still point at the first one's bytes.
  std::vector<uint8_t> bytes;
  KT_Image image;
  Source(int w, int h, int format, int channels, int pixelBytes, int pad = 3) {
    image.width = w;
    image.height = h;
    image.format = format;
    image.channels = channels;
    // The spare bytes keep the stride apart from the packed row: 5 BGR pixels give 5 * 3 + 3 = 18,
    // so a converter that assumes packed rows reads shifted pixels.
    image.stride = w * pixelBytes + pad;
    bytes.resize(size_t(image.stride) * h);
    // The step of 7 is odd, so a value comes back only after 256 bytes and a read from a nearby
    // wrong offset is noticed.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(11 + 7 * i);
    image.pixels = bytes.data();
  }
  const uint8_t* pixel(int x, int y, int pixelBytes) const {
    return bytes.data() + size_t(y) * image.stride + size_t(x) * pixelBytes;
  }
};

TEST(KeltoInput, EightBitFormatsAreHeadersOverTheCallersPixels) {
  Source bgr(5, 3, 0, 3, 3);
  // For three-byte BGR the created header has no pixels yet. The input call then points it at the
  // caller's bytes and takes over the caller's stride, so nothing is copied.
  QvImage* analysis = CreateAnalysisQvImage(bgr.image);
  ASSERT_NE(analysis, nullptr);
  EXPECT_EQ(analysis->imageData, nullptr);
  ASSERT_TRUE(InputKTImageToAnalysisQvImage(bgr.image, analysis));
  EXPECT_EQ(analysis->imageData, bgr.bytes.data());
  EXPECT_EQ(analysis->rowStride, bgr.image.stride);
  EXPECT_TRUE(analysis->externalData);
  engutil::qvReleaseImage(&analysis);  // frees only the header
  EXPECT_EQ(bgr.bytes[0], 11);

  for (int format : {0, 1}) {
    Source s(4, 2, format, format == 0 ? 3 : 4, format == 0 ? 3 : 4);
    // The pointer starts with a junk value, so the call has to set it without reading or releasing
    // what it held.
    QvImage* view = reinterpret_cast<QvImage*>(1);
    ASSERT_TRUE(InputKTImageTo8BitQvImage(s.image, view, true)) << format;  // alphaPlane changes nothing
    EXPECT_EQ(view->channels, format == 0 ? 3 : 4);
    EXPECT_EQ(view->imageData, s.bytes.data());
    EXPECT_TRUE(view->externalData);
    engutil::qvReleaseImage(&view);
  }
}

TEST(KeltoInput, BgraSourcesAreCopiedAsBgrOrAlpha) {
  Source bgra(6, 3, 1, 4, 4);
  // Four-byte sources cannot be viewed as three-channel images, so here the creation call
  // allocates pixels and the input call copies into them.
  QvImagePtr analysis(CreateAnalysisQvImage(bgra.image));
  ASSERT_TRUE(analysis);
  ASSERT_NE(analysis->imageData, nullptr);
  ASSERT_TRUE(InputKTImageToAnalysisQvImage(bgra.image, analysis.get()));
  Source wide(6, 3, 2, 4, 8);
  QvImagePtr wideAnalysis(CreateAnalysisQvImage(wide.image));
  ASSERT_TRUE(InputKTImageToAnalysisQvImage(wide.image, wideAnalysis.get()));
  QvImage* alpha = nullptr;
  QvImage* colour = nullptr;
  ASSERT_TRUE(InputKTImageTo8BitQvImage(wide.image, alpha, true));
  ASSERT_TRUE(InputKTImageTo8BitQvImage(wide.image, colour, false));
  // From here on the owners release both images, also when an assertion leaves the test early.
  QvImagePtr alphaOwner(alpha), colourOwner(colour);
  EXPECT_EQ(alpha->channels, 1);
  EXPECT_EQ(colour->channels, 3);
  EXPECT_FALSE(alpha->externalData);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) {
      const uint8_t* a = analysis->imageData + y * analysis->rowStride + 3 * x;
      const uint8_t* b = wideAnalysis->imageData + y * wideAnalysis->rowStride + 3 * x;
      const uint8_t* c = colour->imageData + y * colour->rowStride + 3 * x;
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(a[k], bgra.pixel(x, y, 4)[k]);
        // Channels of the eight-byte format are 16 bits wide and little-endian, so the high byte
        // of channel k is byte 2k + 1. The conversion keeps that byte and drops the low one
        // without rounding. Alpha, channel 3, therefore comes from byte 7.
        ASSERT_EQ(b[k], wide.pixel(x, y, 8)[2 * k + 1]);
        ASSERT_EQ(c[k], b[k]);
      }
      ASSERT_EQ(alpha->imageData[y * alpha->rowStride + x], wide.pixel(x, y, 8)[7]);
    }
}

TEST(KeltoInput, RefusedSources) {
  // A stride one byte short, for each format; a channel count below the
  // format's does not let a short stride through.
  for (int format : {0, 1, 2}) {
    const int pixelBytes = format == 0 ? 3 : format == 1 ? 4 : 8;
    Source s(5, 2, format, format == 0 ? 3 : 4, pixelBytes);
    s.image.stride = 5 * pixelBytes - 1;
    QvImage* out = reinterpret_cast<QvImage*>(1);
    EXPECT_FALSE(InputKTImageTo8BitQvImage(s.image, out, false)) << format;
    // A refusal must also clear the output pointer, so that a caller who releases it afterwards
    // does not release the junk value.
    EXPECT_EQ(out, nullptr);
    QvImagePtr analysis(CreateAnalysisQvImage(s.image));
    // Creation succeeds even with the short stride; it is the input call that has to refuse it.
    ASSERT_TRUE(analysis);
    EXPECT_FALSE(InputKTImageToAnalysisQvImage(s.image, analysis.get())) << format;
    // With one channel the 14, 19 or 39 bytes of stride would look ample for 5 pixels. The needed
    // row size has to come from the format.
    s.image.channels = 1;
    s.image.stride = 5 * pixelBytes - 1;
    EXPECT_FALSE(InputKTImageTo8BitQvImage(s.image, out, false)) << format;
  }
  Source other(4, 4, 3, 3, 3);
  EXPECT_EQ(CreateAnalysisQvImage(other.image), nullptr);
  QvImage* out = nullptr;
  EXPECT_FALSE(InputKTImageTo8BitQvImage(other.image, out, false));
  Source empty(4, 4, 1, 4, 4);
  empty.image.pixels = nullptr;
  EXPECT_FALSE(InputKTImageTo8BitQvImage(empty.image, out, false));
  // The pixels are put back first, so the next refusal can come only from the height of 0.
  empty.image.pixels = empty.bytes.data();
  empty.image.height = 0;
  EXPECT_FALSE(InputKTImageTo8BitQvImage(empty.image, out, false));
  // An analysis image of another size is refused, not written past.
  Source big(8, 8, 1, 4, 4), small(2, 2, 1, 4, 4);
  QvImagePtr smallAnalysis(CreateAnalysisQvImage(small.image));
  EXPECT_FALSE(InputKTImageToAnalysisQvImage(big.image, smallAnalysis.get()));
  EXPECT_FALSE(InputKTImageToAnalysisQvImage(big.image, nullptr));
}

// ---- drawing ----

struct Mask {
  QvImagePtr image;
  Mask(int w, int h, int channels = 1, uint8_t fill = 0) : image(engutil::qvCreateImage(QvSize{w, h}, 8, channels)) {
    // The whole row step is filled, padding included, which keeps the bytes past the last pixel
    // defined.
    for (int y = 0; y < h; ++y) std::memset(row(y), fill, size_t(image->rowStride));
  }
  uint8_t* row(int y) const { return image->imageData + y * image->rowStride; }
  // x counts bytes, so this reads a pixel only in a one-channel mask. The three-channel test
  // multiplies by 3 itself.
  uint8_t at(int x, int y) const { return row(y)[x]; }
  // Counts pixels that are not 0, which is the number drawn only if the mask started out as 0.
  int count() const {
    int n = 0;
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x) n += at(x, y) != 0;
    return n;
  }
};

TEST(KeltoDrawing, RowsAreClippedAndReplaceOnlyTheOldColour) {
  Mask m(8, 3, 3, 9);
  const uint8_t red[3] = {1, 2, 3};
  qvFillRow(m.image.get(), 1, -4, 100, red);  // clipped to the row
  qvFillRow(m.image.get(), 3, 0, 7, red);     // a row outside: nothing
  qvFillRow(m.image.get(), -1, 0, 7, red);
  for (int x = 0; x < 8; ++x) ASSERT_EQ(std::memcmp(m.row(1) + 3 * x, red, 3), 0);
  EXPECT_EQ(m.row(0)[0], 9);
  EXPECT_EQ(m.row(2)[23], 9);
  m.row(1)[6] = 0;  // pixel 2 no longer holds the old colour
  const uint8_t blue[3] = {7, 8, 9};
  // Both ends belong to the range, so pixels 1 to 3 are visited. Pixel 2 stays because its first
  // byte was zeroed and it no longer equals red, and pixel 4 lies past the end.
  qvReplaceRow(m.image.get(), 1, 1, 3, blue, red);
  qvReplaceRow(m.image.get(), 1, 5, 4, blue, red);  // x1 < x0: nothing
  EXPECT_EQ(std::memcmp(m.row(1) + 3, blue, 3), 0);
  EXPECT_EQ(m.row(1)[6], 0);
  EXPECT_EQ(std::memcmp(m.row(1) + 9, blue, 3), 0);
  EXPECT_EQ(std::memcmp(m.row(1) + 12, red, 3), 0);
  uint8_t packed[3];
  // The lowest byte of the packed colour goes to channel 0 and the third byte to channel 2.
  qvExtractColor(0x00332211, packed);
  EXPECT_EQ(packed[0], 0x11);
  EXPECT_EQ(packed[2], 0x33);
}

TEST(KeltoDrawing, DiscsFromTheMidpointSpansClippedSpanBySpan) {
  Mask one(5, 5);
  // Radius 0 still draws the centre pixel, while a negative radius draws nothing, so the count
  // stays at 1 after the second call.
  engutil::qvFillCircle(one.image.get(), QvPoint{2, 2}, 0, 255);
  EXPECT_EQ(one.count(), 1);
  EXPECT_EQ(one.at(2, 2), 255);
  engutil::qvFillCircle(one.image.get(), QvPoint{1, 1}, -1, 255);
  EXPECT_EQ(one.count(), 1);
  // The whole disc drawn inside a large image is the reference; discs
  // across each corner and edge of a small one are its crops.
  const int r = 6, off = 20;
  Mask whole(60, 60);
  // The centre (22, 23) with radius 6 keeps the disc clear of all borders, so no clipping affects
  // the reference.
  engutil::qvFillCircle(whole.image.get(), QvPoint{off + 2, off + 3}, r, 255);
  for (QvPoint c : {QvPoint{2, 3}, QvPoint{-3, -2}, QvPoint{11, 9}, QvPoint{6, -5}, QvPoint{14, 4}}) {
    Mask small(12, 10);
    engutil::qvFillCircle(small.image.get(), c, r, 255);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x) {
        // Finds the pixel at the same distance from the reference centre. For centre (-3, -2),
        // pixel (0, 0) maps to (25, 25), which is 3 right of and 2 below (22, 23) just as it is
        // from its own centre.
        const int wx = x - c.x + off + 2, wy = y - c.y + off + 3;
        ASSERT_EQ(small.at(x, y), whole.at(wx, wy)) << x << "," << y << " centre " << c.x << "," << c.y;
      }
  }
}

TEST(KeltoDrawing, PolygonsByThePlainScan) {
  struct Case {
    std::vector<QvPoint> points;
    int expectedCount;  // -1: checked below
  };
  Mask m(10, 8);
  const QvPoint triangle[] = {{0, 0}, {4, 0}, {2, 4}};
  engutil::qvFillConvexPoly(m.image.get(), triangle, 3, 255);
  // A span includes both end columns, so the top edge from 0 to 4 fills five pixels.
  for (int x = 0; x < 10; ++x) EXPECT_EQ(m.at(x, 0), x <= 4 ? 255 : 0) << x;
  EXPECT_EQ(m.at(2, 4), 0);  // the bottom vertex's row ends the scan
  const std::vector<std::vector<QvPoint>> nothing = {
      {{1, 1}, {5, 5}},                  // two points
      {{1, 2}, {6, 2}, {4, 2}},          // one row
      {{-9, 0}, {-1, 0}, {-4, 5}},       // left of the image
      {{1, 9}, {5, 9}, {3, 12}},         // below it
  };
  for (const auto& p : nothing) {
    Mask e(10, 8);
    engutil::qvFillConvexPoly(e.image.get(), p.data(), int(p.size()), 255);
    EXPECT_EQ(e.count(), 0) << p.size();
  }
  // Crossing the bottom edge: cut at the last row, which is drawn.
  Mask cut(10, 8);
  const QvPoint tall[] = {{2, 3}, {7, 3}, {7, 20}, {2, 20}};
  engutil::qvFillConvexPoly(cut.image.get(), tall, 4, 255);
  EXPECT_EQ(cut.at(4, 7), 255);
  EXPECT_EQ(cut.at(4, 2), 0);
  // Columns 2 to 7 make 6 pixels, and rows 3 to 7 are the 5 that the 8-row image leaves of the
  // shape.
  EXPECT_EQ(cut.count(), 6 * 5);
}

TEST(KeltoDrawing, ThickLines) {
  // Replace form: p0 = p1 is the replace disc; pixels not holding the old
  // colour never change; radius 0 draws nothing.
  Mask a(20, 20, 1, 3), b(20, 20, 1, 3);
  for (Mask* m : {&a, &b}) {
    // Both odd pixels lie within radius 4 of the centre, so they survive only because their value
    // is not the old colour 3.
    m->row(10)[10] = 7;
    m->row(9)[11] = 7;
  }
  engutil::qvReplaceThickLine(a.image.get(), QvPoint{10, 10}, QvPoint{10, 10}, 4, 200, 3);
  engutil::qvReplaceCircle(b.image.get(), QvPoint{10, 10}, 4, 200, 3);
  for (int y = 0; y < 20; ++y) ASSERT_EQ(std::memcmp(a.row(y), b.row(y), 20), 0) << y;
  EXPECT_EQ(a.at(10, 10), 7);
  EXPECT_EQ(a.at(11, 9), 7);
  Mask c(20, 20, 1, 3);
  c.row(5)[8] = 7;
  engutil::qvReplaceThickLine(c.image.get(), QvPoint{2, 2}, QvPoint{15, 12}, 3, 200, 3);
  // This pixel and its right neighbour are both under the band, about 1.3 and 1.9 pixels from the
  // centre line with a radius of 3. The old-colour test alone explains why one changes and the
  // other does not.
  EXPECT_EQ(c.at(8, 5), 7);
  EXPECT_EQ(c.at(9, 5), 200);
  EXPECT_GT(c.count(), 0);
  // The band's corners are p0 +- (ox, oy) and p1 -+ (ox, oy) with s =
  // radius / length in single precision, ox = round(s (y1 - y0)) and oy =
  // round(s (x0 - x1)), halves away from zero; then the discs at both ends.
  // These segments are ones where s x (y1 - y0) lands on either side of a
  // half when the ratio is formed as radius x (1 / length).
  const struct {
    QvPoint p0, p1;
    int radius;
  } bands[] = {{{40, 30}, {170, 77}, 25}, {{30, 20}, {77, 150}, 25}, {{20, 10}, {140, 80}, 12}};
  for (const auto& band : bands) {
    Mask drawn(220, 180, 1, 3), expected(220, 180, 1, 3);
    engutil::qvReplaceThickLine(drawn.image.get(), band.p0, band.p1, band.radius, 200, 3);
    // The x difference is taken as p0 - p1 and the y difference as p1 - p0, which turns the line's
    // direction by a right angle. Scaled to the radius, (ox, oy) then points from the centre line
    // to the band's edge.
    const float dx = float(band.p0.x - band.p1.x), dy = float(band.p1.y - band.p0.y);
    const float s = float(band.radius) / std::sqrt(dx * dx + dy * dy);
    const int ox = int(std::round(s * dy)), oy = int(std::round(s * dx));
    // The corners must go round the band; a crossed order would not be a convex polygon. For (20,
    // 10) to (140, 80) with radius 12 the offset is (6, -10), giving (26, 0), (14, 20), (134, 90)
    // and (146, 70).
    const QvPoint quad[] = {{band.p0.x + ox, band.p0.y + oy},
                            {band.p0.x - ox, band.p0.y - oy},
                            {band.p1.x - ox, band.p1.y - oy},
                            {band.p1.x + ox, band.p1.y + oy}};
    engutil::qvReplaceConvexPoly(expected.image.get(), quad, 4, 200, 3);
    engutil::qvReplaceCircle(expected.image.get(), band.p0, band.radius, 200, 3);
    engutil::qvReplaceCircle(expected.image.get(), band.p1, band.radius, 200, 3);
    for (int y = 0; y < 180; ++y)
      ASSERT_EQ(std::memcmp(drawn.row(y), expected.row(y), 220), 0) << band.p1.x << "," << band.p1.y << " row " << y;
  }
  Mask zero(20, 20, 1, 3);
  engutil::qvReplaceThickLine(zero.image.get(), QvPoint{2, 2}, QvPoint{15, 12}, 0, 200, 3);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(zero.at(x, y), 3);

  // Fill form at thickness 0: the bare band, no caps; horizontal: nothing.
  Mask band(20, 20);
  // The column is drawn in rows 2 to 8. Row 9, where the line ends, is left out just as the last
  // vertex row of a polygon is.
  engutil::qvThickLine(band.image.get(), QvPoint{3, 2}, QvPoint{3, 9}, 0, 255, false, false);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(band.at(x, y), x == 3 && y >= 2 && y < 9 ? 255 : 0) << x << "," << y;
  Mask flat(20, 20);
  // With no thickness a horizontal line covers a single row, which the scan leaves empty, and a
  // negative thickness draws nothing either. One shared mask can therefore check both calls with a
  // count of 0.
  engutil::qvThickLine(flat.image.get(), QvPoint{0, 19}, QvPoint{12, 19}, 0, 255, false, false);
  engutil::qvThickLine(flat.image.get(), QvPoint{2, 4}, QvPoint{12, 9}, -1, 255, false, false);
  EXPECT_EQ(flat.count(), 0);
}

TEST(KeltoShared, SizesFitWithHalvesAwayFromZero) {
  int w = 4, h = 5;
  // The width is the tighter limit: 2 / 4 halves both sides. The sizes are changed in place, and
  // true reports that they were.
  EXPECT_TRUE(engutil::tq_NeedScale(w, h, 2, 100));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 3);  // 2.5 rounds up
  w = 3, h = 3;
  // A size that exactly meets the limits needs no scaling and must be left as it is.
  EXPECT_FALSE(engutil::tq_NeedScale(w, h, 3, 3));
  EXPECT_EQ(w, 3);
}

// ---- regions and walkers ----

TEST(KeltoRegions, EnlargeRectAndRoi) {
  const QvRect r{5, 6, 10, 4};
  // Each side moves out by int(10 * 0.25) = 2 in x and by 1 in y, so x goes from 5 to 3 and the
  // width from 10 to 10 + 2 * 2 = 14.
  const QvRect e = tq_EnlargeRect(r, 0.25f);  // 2.5 and 1.0 truncated
  EXPECT_EQ(e.x, 3);
  EXPECT_EQ(e.width, 14);
  EXPECT_EQ(e.y, 5);
  EXPECT_EQ(e.height, 6);
  // The four margins are left, top, right and bottom: x = 5 - 1, y = 6 - 2, width = 10 + 1 + 3 and
  // height = 4 + 2 + 4.
  const QvRect m = tq_EnlargeRect(r, 1, 2, 3, 4);
  EXPECT_EQ(m.x, 4);
  EXPECT_EQ(m.y, 4);
  EXPECT_EQ(m.width, 14);
  EXPECT_EQ(m.height, 10);
  const QvSize image{100, 50};
  struct Case {
    QvRect r;
    int l, t, rr, b;
    bool shift;
    QvRect expected;
  };
  // The margins are added first, then the result is fitted. With shift, a rectangle past the far
  // edge moves back at full size to image - size - 1, so x = 100 - 20 - 1 = 79, and one that
  // starts below 0 moves to 0. Without shift the overhang is cut off: x from -2 to 28 becomes 0 to
  // 28.
  const Case cases[] = {
      {{90, 10, 20, 5}, 0, 0, 0, 0, true, {79, 10, 20, 5}},    // ends one before the edge
      {{90, 10, 150, 5}, 0, 0, 0, 0, true, {0, 10, 100, 5}},   // wider than the image
      {{10, 10, 20, 5}, 5, 5, 5, 5, true, {5, 5, 30, 15}},     // stands
      {{2, 45, 20, 5}, 5, 0, 5, 8, true, {0, 36, 30, 13}},      // shifted up
      {{90, 10, 20, 5}, 0, 0, 0, 0, false, {90, 10, 10, 5}},   // clipped
      {{3, 2, 20, 5}, 5, 5, 5, 100, false, {0, 0, 28, 50}},
  };
  for (const Case& c : cases) {
    const QvRect got = tq_EnlargeROI(c.r, image, c.l, c.t, c.rr, c.b, c.shift);
    EXPECT_EQ(got.x, c.expected.x) << c.r.x << "," << c.r.width;
    EXPECT_EQ(got.y, c.expected.y);
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
  }
  const QvRect byRatio = tq_EnlargeROI(QvRect{40, 20, 10, 10}, image, 0.25f, false);
  EXPECT_EQ(byRatio.x, 38);
  EXPECT_EQ(byRatio.width, 14);
}

// Each point is copied out before the next call. The walk ends at null and leaves the walker used
// up, so it needs a new Init before another Collect.
std::vector<std::array<int, 3>> Collect(GetLinePoints_Base& walker) {
  std::vector<std::array<int, 3>> out;
  while (const GetLinePoints_Base::Point* p = walker.GetNextPoint()) out.push_back({p->x, p->y, p->index});
  return out;
}

TEST(KeltoWalkers, BresenhamAndProportionalLines) {
  GetLinePoints_Bresenham b;
  b.Init(0, 0, 3, 1, 10);
  // The last argument of Init is the row step, and the index is x + 10 * y. The ideal y is 1/3 at
  // x = 1 and 2/3 at x = 2, so the line steps down between them.
  EXPECT_EQ(Collect(b), (std::vector<std::array<int, 3>>{{0, 0, 0}, {1, 0, 1}, {2, 1, 12}, {3, 1, 13}}));
  EXPECT_EQ(b.GetNextPoint(), nullptr);
  b.Init(2, 2, 2, 2, 10);
  EXPECT_EQ(Collect(b), (std::vector<std::array<int, 3>>{{2, 2, 22}}));
  // Steep and backwards: the index follows the coordinates.
  b.Init(1, 4, 0, 0, 7);
  // The longer axis, here y, sets the number of points: rows 4 to 0 give 5.
  const auto steep = Collect(b);
  ASSERT_EQ(steep.size(), 5u);
  EXPECT_EQ(steep.front(), (std::array<int, 3>{1, 4, 29}));
  EXPECT_EQ(steep.back(), (std::array<int, 3>{0, 0, 0}));
  for (const auto& p : steep) EXPECT_EQ(p[2], p[0] + 7 * p[1]);

  GetLinePoints_Simple s;
  // For k = 2 the offset -1.2 becomes -1 and the index 2 * 100 - 1 = 199. The walker does not
  // clip, so a negative x yields an index in the row before, and callers must keep lines inside
  // the image.
  s.Init(0, 0, -3, 5, 100);  // minor steps -3k/5 truncated toward zero
  const std::vector<std::array<int, 3>> expected = {{0, 0, 0},    {0, 1, 100},  {-1, 2, 199},
                                                    {-1, 3, 299}, {-2, 4, 398}, {-3, 5, 497}};
  EXPECT_EQ(Collect(s), expected);
  s.Init(4, 4, 4, 4, 10);
  EXPECT_EQ(Collect(s).size(), 1u);

  // Reserved room is kept: a later, shorter line reuses it.
  GetLinePoints_Bresenham r;
  // The two lines below need 501 and 31 points, which both fit into the reserved 1000, so neither
  // Init may move the storage.
  r.Reserve(1000);
  const auto* room = r.Points();
  const size_t capacity = r.Capacity();
  r.Init(0, 0, 500, 20, 1000);
  r.Init(0, 0, 30, 5, 1000);
  EXPECT_EQ(r.Points(), room);
  EXPECT_EQ(r.Capacity(), capacity);
  // The count follows the latest line, 30 steps plus the start, and not the longer one before it.
  EXPECT_EQ(r.Count(), 31u);
}

TEST(KeltoFills, StreamingFillsWriteExactlyTheirLength) {
  // The 16 bytes in front and at least 160 - 16 - 15 - 100 = 29 behind are guards that reveal any
  // write outside the range.
  alignas(16) uint8_t buffer[160];
  // SSE2 streaming stores need 16-byte aligned addresses, so unaligned heads and short tails must
  // be written another way. Trying all 16 offsets with lengths from 0 to 100 covers each mix of
  // head, body and tail.
  for (int offset = 0; offset < 16; ++offset)
    for (unsigned len = 0; len <= 100; ++len)
      for (int zero = 0; zero < 2; ++zero) {
        std::memset(buffer, 0xEE, sizeof buffer);
        uint8_t* dst = buffer + 16 + offset;
        if (zero)
          zero_memory_sse2_stream(dst, len);
        else
          memory_set_sse2_stream(dst, 0x1234, len);
        // Only the low byte of the fill value counts, as with memset, so 0x1234 writes 0x34.
        const uint8_t v = zero ? 0 : 0x34;
        for (int i = 0; i < int(sizeof buffer); ++i) {
          const bool inside = i >= 16 + offset && i < 16 + offset + int(len);
          ASSERT_EQ(buffer[i], inside ? v : 0xEE) << "offset " << offset << " len " << len << " at " << i;
        }
      }
}

TEST(KeltoScratch, OwnersAlignAndAdaptiveBuffersOnlyGrow) {
  TqAutoPtr<int> owner;
  int* p = owner.Allocate(37);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  // After a failed request the owner holds null and not its earlier block, so p must no longer be
  // used.
  EXPECT_EQ(owner.Allocate(SIZE_MAX / 2), nullptr);  // the byte count would overflow
  EXPECT_EQ(owner.get(), nullptr);
  AdaptiveBuffer<float> buffer;
  float* first = buffer.Require(100);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(buffer.capacity, 100u);
  EXPECT_EQ(buffer.Require(40), first);  // kept
  EXPECT_EQ(buffer.capacity, 100u);
  ASSERT_NE(buffer.Require(500), nullptr);
  EXPECT_EQ(buffer.capacity, 500u);
  EXPECT_EQ(buffer.Require(SIZE_MAX), nullptr);
  // Capacity drops to 0 together with the lost block. Had it stayed at 500, a later request for 40
  // would look as if it were already met.
  EXPECT_EQ(buffer.capacity, 0u);
}

// ---- debug writers ----

std::string TempDir() {
  // mkdtemp writes the final name over the X characters, so the template must be a writable array
  // and not a string literal.
  char dir[] = "/tmp/kelto_image_XXXXXX";
  return std::string(mkdtemp(dir));
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

TEST(KeltoWriters, PngNamesAndGreyReadBack) {
  const std::string dir = TempDir();
  Mask grey(3, 2);
  for (int x = 0; x < 3; ++x) grey.row(0)[x] = uint8_t(40 * x + 10);
  // A foreign or empty extension is replaced by .png, a missing one is added, and an existing PNG
  // extension is kept whatever its case.
  const struct {
    const char* given;
    const char* written;
  } names[] = {{"a.bmp", "a.png"}, {"b.", "b.png"}, {"c", "c.png"}, {"d.PNG", "d.PNG"}, {"e.qvr", "e.png"}};
  for (const auto& n : names) {
    engutil::qvSaveImage((dir + "/" + n.given).c_str(), grey.image.get());
    EXPECT_TRUE(Exists(dir + "/" + n.written)) << n.given;
  }
  EXPECT_FALSE(Exists(dir + "/a.bmp"));
  // Asking for 3 channels from a grey file must repeat the grey value in each of them.
  QvImagePtr back(engutil::qvLoadImageByCGImage((dir + "/a.png").c_str(), 3));
  ASSERT_TRUE(back);
  for (int x = 0; x < 3; ++x) {
    const uint8_t* p = back->imageData + 3 * x;
    EXPECT_EQ(p[0], grey.at(x, 0));
    EXPECT_EQ(p[1], grey.at(x, 0));
    EXPECT_EQ(p[2], grey.at(x, 0));
  }

  // Float planes: 0.5 / 255 rounds to 1; values beyond 0 ... 1 saturate.
  const float plane[4] = {0.5f / 255.0f, 2.0f, -1.0f, 0.2f};
  // The stride is in bytes, so 8 means two floats per row. The second row holds -1, which becomes
  // 0, and 0.2, which becomes 0.2 * 255 = 51.
  SaveFloatImage(plane, 8, QvSize{2, 2}, "%s/float_%d.png", dir.c_str(), 1);
  QvImagePtr floats(engutil::qvLoadImageByCGImage((dir + "/float_1.png").c_str(), 0));
  ASSERT_TRUE(floats);
  EXPECT_EQ(floats->imageData[0], 1);
  EXPECT_EQ(floats->imageData[1], 255);
  EXPECT_EQ(floats->imageData[floats->rowStride], 0);
  EXPECT_EQ(floats->imageData[floats->rowStride + 1], 51);
  // The path is used as given: no extension rule.
  SaveFloatImage(plane, 8, QvSize{2, 2}, "%s/float_%d.bmp", dir.c_str(), 2);
  EXPECT_TRUE(Exists(dir + "/float_2.bmp"));
  EXPECT_FALSE(Exists(dir + "/float_2.png"));
  SaveFloatImage((dir + "/float_3").c_str(), plane, 8, QvSize{2, 2});
  EXPECT_TRUE(Exists(dir + "/float_3"));
  EXPECT_FALSE(Exists(dir + "/float_3.png"));
  if (FILE* f = std::fopen((dir + "/float_2.bmp").c_str(), "rb")) {
    unsigned char signature[8] = {};
    EXPECT_EQ(std::fread(signature, 1, 8, f), 8u);
    std::fclose(f);
    // The content is PNG even though the name ends in .bmp: the path decides where the file goes,
    // not its format.
    const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_EQ(std::memcmp(signature, png, 8), 0);
  }
  // A formatted path past 1023 characters writes nothing.
  const std::string longName(1100, 'x');
  SaveFloatImage(plane, 8, QvSize{2, 2}, "%s/%s.png", dir.c_str(), longName.c_str());
  SaveFloatImage(plane, 8, QvSize{2, 2}, "%s/%.1000s.png", dir.c_str(), longName.c_str());
  EXPECT_FALSE(Exists(dir + "/" + std::string(1000, 'x') + ".png"));
}

TEST(KeltoWriters, DumpImagesSaturateAndGammaAdjusts) {
  const float plane[6] = {0.0f, 1.25f, 200.0f, -3.0f, 0.5f, 2.0f};  // rows of 3 at a stride of 12 bytes
  // The last two arguments are a factor and an offset, applied before rounding and saturation:
  // 1.25 * 2 + 0.5 = 3.
  QvImagePtr dump(CreateDumpImage(QvSize{3, 2}, plane, 12, 2.0f, 0.5f));
  ASSERT_TRUE(dump);
  const uint8_t expected[6] = {1, 3, 255, 0, 2, 5};  // 0.5, 3, 400.5, -5.5, 1.5, 4.5 half away from zero
  for (int i = 0; i < 6; ++i) EXPECT_EQ(dump->imageData[(i / 3) * dump->rowStride + i % 3], expected[i]) << i;
  QvImagePtr copy(CreateDumpImage(QvSize{3, 2}, plane, 12, 1.0f, 0.0f));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->imageData[2], 200);
  EXPECT_EQ(CreateDumpImage(QvSize{0, 2}, plane, 12, 1.0f, 0.0f), nullptr);
  EXPECT_EQ(CreateDumpImage(QvSize{3, 2}, nullptr, 12, 1.0f, 0.0f), nullptr);

  float g[4] = {4.0f, 9.0f, 0.25f, 7.0f};
  // Each value is raised to the given power in place: 4 becomes 2 and 0.25 becomes 0.5. The 9 lies
  // outside the width of 1 and must stay.
  GammaAdjust(g, 8, IppiSize{1, 2}, 0.5f);  // the first column of two rows
  EXPECT_FLOAT_EQ(g[0], 2.0f);
  EXPECT_FLOAT_EQ(g[1], 9.0f);
  EXPECT_FLOAT_EQ(g[2], 0.5f);
  // Neither call may change anything: power 0 would have turned g[0] into 1, and a stride of 2
  // bytes is shorter than one float, while power 2 would have given 4.
  GammaAdjust(g, 8, IppiSize{1, 2}, 0.0f);
  GammaAdjust(g, 2, IppiSize{1, 2}, 2.0f);
  EXPECT_FLOAT_EQ(g[0], 2.0f);
}

TEST(KeltoResize, TheLegacyCallIsTheSquarePixelResizeOfItsRegion) {
  // The destination rows are 4 pixels wide but only 2 x 2 pixels are resized. The 0x77 filling
  // lets the final comparison catch writes beyond them.
  std::vector<uint8_t> src(8 * 6 * 4), dst(4 * 3 * 4, 0x77), expected(4 * 3 * 4, 0x77);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 5);
  const IppiRect roi{2, 1, 4, 4};
  ASSERT_EQ(ippiResize_8u_AC4R(src.data(), IppiSize{8, 6}, 32, roi, dst.data(), 16, IppiSize{2, 2}, 0.5, 0.5,
                               IPPI_INTER_NN),
            ippStsNoErr);
  int bytes = 0;
  ASSERT_EQ(ippiResizeGetBufSize(roi, IppiRect{0, 0, 2, 2}, 4, IPPI_INTER_NN, &bytes), ippStsNoErr);
  // At least one byte is allocated, so the scratch pointer is valid even if the resize asks for
  // none.
  std::vector<Ipp8u> scratch(static_cast<size_t>(std::max(bytes, 1)));
  // The shifts are the region's origin (2, 1) times the factor 0.5, negated, so its corner lands
  // on destination pixel (0, 0). The legacy call has no shift arguments and must give the same
  // placement by itself.
  ASSERT_EQ(ippiResizeSqrPixel_8u_AC4R(src.data(), IppiSize{8, 6}, 32, roi, expected.data(), 16,
                                       IppiRect{0, 0, 2, 2}, 0.5, 0.5, -1.0, -0.5, IPPI_INTER_NN, scratch.data()),
            ippStsNoErr);
  EXPECT_EQ(dst, expected);
  EXPECT_EQ(dst[3], 0x77);  // the fourth channel is not written
  EXPECT_LT(ippiResize_8u_AC4R(nullptr, IppiSize{8, 6}, 32, roi, dst.data(), 16, IppiSize{2, 2}, 0.5, 0.5,
                               IPPI_INTER_NN),
            0);
}

}  // namespace
