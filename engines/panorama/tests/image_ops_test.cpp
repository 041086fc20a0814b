// The panorama engine's image helpers in its form of the utility library:
// size rules, analysis images, record copies, the half turn, drawing, PNG
// names and dumps, segment tests and the integer triple.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "panorama/geometry/ImageOps.h"

namespace {

using namespace panorama;
using engutil::QvImagePtr;
using engutil::QvRect;

// Hands back an owned image with every byte set to `fill`, the row padding included, so that whole
// buffers can be compared later. When qvCreateImage gives null, the empty pointer is passed on
// without the memset. `depth` is in bits per channel.
QvImagePtr Blank(int width, int height, int channels, unsigned char fill = 0, int depth = 8) {
  QvImagePtr image(engutil::qvCreateImage(QvSize{width, height}, depth, channels));
  if (image) std::memset(image->imageData, fill, size_t(image->rowStride) * height);
  return image;
}

// Works only for 8-bit channels, since a step in x moves by `channels` bytes. With three channels
// and a stride of 16, pixel (2, 1) starts at byte 1 * 16 + 2 * 3 = 22. Nothing checks the range:
// the caller keeps x and y inside the image.
unsigned char* PixelAt(const QvImage* image, int x, int y) {
  return image->imageData + y * image->rowStride + x * image->channels;
}

// Looks at channel 0 alone, so a pixel set only in another channel is not counted. The drawing
// tests call it on one-channel images that start at 0.
int CountSet(const QvImage* image) {
  int n = 0;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x)
      if (PixelAt(image, x, y)[0] != 0) ++n;
  return n;
}

// Compares width * channels bytes of each row and leaves the padding out, so a stray write past
// the row's last pixel is not seen here.
bool Unchanged(const QvImage* image, unsigned char fill) {
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width * image->channels; ++x)
      if (image->imageData[y * image->rowStride + x] != fill) return false;
  return true;
}

TEST(PanoramaSizeRules, FitAndCover) {
  struct Case {
    bool cover;  // tq_NeedScale2
    int w, h, maxW, maxH;
    bool changed;
    int wantW, wantH;
  };
  // Fit takes the smaller of the two ratios, cover the larger. For 4000x3000 against 2000x2000
  // these are 0.5 and 0.667, which gives 2000x1500 and 2667x2000. Cover leaves 4000x1500 alone
  // because its height is already below the limit.
  const Case cases[] = {
      {false, 4000, 3000, 2000, 2000, true, 2000, 1500},
      {false, 1000, 3000, 2000, 2000, true, 667, 2000},
      {false, 1500, 1500, 2000, 2000, false, 1500, 1500},
      {false, 100000, 1, 10, 10, true, 10, 1},  // rounds to 0, raised to 1
      {false, 4, 5, 2, 100, true, 2, 3},        // 2.5 rounds away from zero
      {true, 4000, 3000, 2000, 2000, true, 2667, 2000},
      {true, 4000, 1500, 2000, 2000, false, 4000, 1500},
      {true, 3000, 4000, 2000, 2000, true, 2000, 2667},
      {true, 5, 4, 2, 2, true, 3, 2},  // 2.5 again
  };
  for (const Case& c : cases) {
    // The size rules rewrite the width and height in place, so they get copies and the table's own
    // values stay for the failure messages.
    int w = c.w, h = c.h;
    const bool changed = c.cover ? engutil::tq_NeedScale2(w, h, c.maxW, c.maxH)
                                 : engutil::tq_NeedScale(w, h, c.maxW, c.maxH);
    EXPECT_EQ(changed, c.changed) << c.w << "x" << c.h << (c.cover ? " cover" : " fit");
    EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h;
  }
}

TEST(PanoramaAnalysisImage, FormatsAndRefusals) {
  // Format 0: a header that takes the caller's pixels and stride.
  std::vector<unsigned char> bgr(2 * 20, 7);
  PA_Image in{5, 2, 3, 20, PA_FORMAT_BGR24, bgr.data()};
  // The work takes two calls: the first makes a record that suits the format, the second attaches
  // or converts the pixels. For format 0 the record has no pixels until the second call.
  QvImage* header = CreateAnalysisQvImage(in);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->imageData, nullptr);
  EXPECT_EQ(InputPAImageToAnalysisQvImage(in, header), 1);
  // The same address, not a copy: the caller's buffer has to outlive the header's use.
  EXPECT_EQ(header->imageData, bgr.data());
  EXPECT_EQ(header->rowStride, 20);
  ReleaseAnalysisQvImage(&header);  // leaves the caller's pixels
  EXPECT_EQ(header, nullptr);
  EXPECT_EQ(bgr[0], 7);

  // Format 1 and 2: converted copies.
  std::vector<unsigned char> bgra = {1, 2, 3, 4, 5, 6, 7, 8};
  PA_Image in32{2, 1, 4, 8, PA_FORMAT_BGRA32, bgra.data()};
  QvImage* a32 = CreateAnalysisQvImage(in32);
  ASSERT_NE(a32, nullptr);
  EXPECT_EQ(InputPAImageToAnalysisQvImage(in32, a32), 1);
  // Two pixels of three bytes each: the fourth byte of each source pixel (4 and 8) is dropped.
  EXPECT_EQ(std::vector<unsigned char>(a32->imageData, a32->imageData + 6),
            (std::vector<unsigned char>{1, 2, 3, 5, 6, 7}));
  ReleaseAnalysisQvImage(&a32);
  const uint16_t wide[4] = {0x1122, 0x3344, 0x5566, 0x7788};
  PA_Image in64{1, 1, 4, 8, PA_FORMAT_BGRA64, reinterpret_cast<unsigned char*>(const_cast<uint16_t*>(wide))};
  QvImage* a64 = CreateAnalysisQvImage(in64);
  ASSERT_NE(a64, nullptr);
  EXPECT_EQ(InputPAImageToAnalysisQvImage(in64, a64), 1);
  // Each 16-bit channel is cut to its high byte, 0x1122 to 0x11, and the fourth channel is
  // dropped.
  EXPECT_EQ(std::vector<unsigned char>(a64->imageData, a64->imageData + 3),
            (std::vector<unsigned char>{0x11, 0x33, 0x55}));

  // A stride below one row, null pixels, an analysis image too small.
  PA_Image narrow = in64;
  // One pixel of four 16-bit channels takes 8 bytes, so 7 is the largest stride that must be
  // refused.
  narrow.stride = 7;
  EXPECT_EQ(InputPAImageToAnalysisQvImage(narrow, a64), 0);
  PA_Image none = in64;
  none.p_data = nullptr;
  EXPECT_EQ(InputPAImageToAnalysisQvImage(none, a64), 0);
  PA_Image larger = in32;
  larger.height = 2;
  // Two rows at a stride of 8 need 16 bytes. The input itself is valid, so the refusal can only
  // come from the 1x1 analysis image being too small for 2x2.
  std::vector<unsigned char> two(16, 9);
  larger.p_data = two.data();
  EXPECT_EQ(InputPAImageToAnalysisQvImage(larger, a64), 0);
  ReleaseAnalysisQvImage(&a64);

  PA_Image unknown = in;
  unknown.format = 3;
  EXPECT_EQ(CreateAnalysisQvImage(unknown), nullptr);
  QvImagePtr target = Blank(5, 2, 3, 0);
  // An unknown format still answers 1 here, with the target untouched: the 1 alone does not tell
  // that pixels were written.
  EXPECT_EQ(InputPAImageToAnalysisQvImage(unknown, target.get()), 1);
  EXPECT_TRUE(Unchanged(target.get(), 0));
}

TEST(PanoramaRecords, CreateCopyAndTurn) {
  // This form throws on a depth it cannot create instead of returning null, so its callers need no
  // null check.
  EXPECT_THROW(qvCreateImageAndChkBuf(QvSize{4, 4}, 12, 1), std::bad_alloc);
  QvImagePtr made(qvCreateImageAndChkBuf(QvSize{4, 4}, 16, 2));
  // Four pixels of two 16-bit channels: 4 * 2 * 2 = 16 bytes.
  EXPECT_EQ(made->rowStride, 16);

  QvImagePtr source = Blank(3, 2, 3);
  // Steps of 7 modulo 256 do not repeat within 256 bytes, so all bytes of this small image differ
  // and a misplaced one shows.
  for (int i = 0; i < 2 * source->rowStride; ++i) source->imageData[i] = static_cast<unsigned char>(i * 7 + 1);
  QvImagePtr copy(qvCreateAndCopyImage(source.get()));
  ASSERT_TRUE(copy);
  EXPECT_EQ(std::memcmp(copy->imageData, source->imageData, 2 * source->rowStride), 0);
  // A source with attached pixels of a wider stride is copied row by row.
  std::vector<unsigned char> wide(2 * 64, 5);
  QvImagePtr attached(engutil::qvCreateImageHeader(QvSize{3, 2}, 8, 3));
  engutil::qvSetImageData(attached.get(), wide.data(), 64);
  QvImagePtr fromAttached(qvCreateAndCopyImage(attached.get()));
  // The copy gets a stride of its own, 9 bytes of pixels padded to 16, rather than the source's
  // 64.
  EXPECT_EQ(fromAttached->rowStride, 16);
  EXPECT_EQ(PixelAt(fromAttached.get(), 2, 1)[2], 5);
  EXPECT_TRUE(qvIsEmptyImage(nullptr));
  EXPECT_TRUE(qvIsEmptyImage(attached.get()) == false);
  QvImagePtr bare(engutil::qvCreateImageHeader(QvSize{3, 2}, 8, 3));
  // Empty means a null pointer or a record without pixels; a header counts as filled once pixels
  // are attached.
  EXPECT_TRUE(qvIsEmptyImage(bare.get()));

  // Two half turns restore every byte; one moves pixel (0, 0) to (2, 1).
  QvImage* turned = qvCreateAndCopyImage(source.get());
  // The turn takes the address of the pointer, so the image is held raw here and released by hand.
  tq_RotateImage180(&turned);
  EXPECT_EQ(std::memcmp(PixelAt(turned, 2, 1), PixelAt(source.get(), 0, 0), 3), 0);
  tq_RotateImage180(&turned);
  // Nine bytes are the three pixels of a row; the padding is not part of what the turn has to
  // restore.
  for (int y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(PixelAt(turned, 0, y), PixelAt(source.get(), 0, y), 9), 0);
  engutil::qvReleaseImage(&turned);
  QvImage* deep = engutil::qvCreateImage(QvSize{3, 2}, 16, 1);
  QvImage* const before = deep;
  tq_RotateImage180(&deep);
  // For a 16-bit image the caller must get the same record back, not a replacement.
  EXPECT_EQ(deep, before);
  engutil::qvReleaseImage(&deep);
  tq_RotateImage180(nullptr);
}

TEST(PanoramaDrawing, RectanglesAndThickLines) {
  QvImagePtr grey = Blank(12, 12, 1);
  engutil::qvRectangle(grey.get(), QvRect{1, 1, 10, 10}, 255, 2);
  // The border grows inward from the rectangle: 10x10 is 100 pixels, a thickness of 2 on each side
  // leaves 6x6 = 36 unset, so 64 are set.
  EXPECT_EQ(CountSet(grey.get()), 100 - 36);
  for (int y = 3; y < 9; ++y)
    for (int x = 3; x < 9; ++x) EXPECT_EQ(PixelAt(grey.get(), x, y)[0], 0);
  QvImagePtr filled = Blank(12, 12, 1);
  // A thickness of 0 fills the rectangle.
  engutil::qvRectangle(filled.get(), QvRect{1, 1, 10, 10}, 255, 0);
  EXPECT_EQ(CountSet(filled.get()), 100);

  // Four-channel images are left as they are by rectangles and lines, so
  // are two-channel ones by lines.
  for (int channels : {2, 4}) {
    // The fill of 9 differs from each byte of the colour 0x123456, so a write to any channel would
    // show.
    QvImagePtr image = Blank(8, 8, channels, 9);
    engutil::qvFillRectangle(image.get(), QvRect{0, 0, 8, 8}, 0x123456);
    engutil::qvThickLine(image.get(), QvPoint{1, 1}, QvPoint{6, 5}, 2, 0x123456, false, false);
    EXPECT_TRUE(Unchanged(image.get(), 9)) << channels << " channels";
  }

  // Equal ends give one disc, as qvFillCircle draws it.
  QvImagePtr disc = Blank(15, 15, 1), circle = Blank(15, 15, 1);
  engutil::qvThickLine(disc.get(), QvPoint{7, 7}, QvPoint{7, 7}, 3, 255, false, false);
  engutil::qvFillCircle(circle.get(), QvPoint{7, 7}, 3, 255);
  // Both images start zeroed, so the whole buffers can be compared, padding included.
  EXPECT_EQ(std::memcmp(disc->imageData, circle->imageData, size_t(disc->rowStride) * 15), 0);

  // Radius 0: the segment itself, no caps.
  QvImagePtr bare = Blank(10, 10, 1);
  engutil::qvThickLine(bare.get(), QvPoint{1, 2}, QvPoint{7, 2}, 0, 255, false, false);
  // Both ends are drawn: x from 1 to 7 is seven pixels.
  EXPECT_EQ(CountSet(bare.get()), 7);
  QvImagePtr diagonal = Blank(10, 10, 1);
  engutil::qvThickLine(diagonal.get(), QvPoint{1, 1}, QvPoint{6, 6}, 0, 255, false, false);
  for (int i = 1; i <= 6; ++i) EXPECT_NE(PixelAt(diagonal.get(), i, i)[0], 0) << i;
  EXPECT_EQ(PixelAt(diagonal.get(), 0, 0)[0], 0);
  // On the last row, nothing.
  QvImagePtr last = Blank(10, 10, 1);
  engutil::qvThickLine(last.get(), QvPoint{1, 9}, QvPoint{7, 9}, 0, 255, false, false);
  EXPECT_EQ(CountSet(last.get()), 0);

  // A band of radius 2 along a row: five rows wide, with round caps.
  QvImagePtr band = Blank(20, 10, 3);
  // The colour's low byte goes to channel 0, which is why channel 0 reads 0xFF below and channel 1
  // stays 0.
  engutil::qvThickLine(band.get(), QvPoint{5, 5}, QvPoint{14, 5}, 2, 0x0000FF, false, false);
  for (int y = 3; y <= 7; ++y) EXPECT_EQ(PixelAt(band.get(), 10, y)[0], 0xFF) << y;
  EXPECT_EQ(PixelAt(band.get(), 10, 2)[0], 0);
  // The caps reach one radius past the ends: 5 - 2 = 3 and 14 + 2 = 16.
  EXPECT_EQ(PixelAt(band.get(), 3, 5)[0], 0xFF);   // start cap
  EXPECT_EQ(PixelAt(band.get(), 16, 5)[0], 0xFF);  // end cap
  EXPECT_EQ(PixelAt(band.get(), 10, 5)[1], 0);
}

TEST(PanoramaSegments, IntersectionAndOrientation) {
  struct Case {
    QvPoint p1, q1, p2, q2;
    bool meet;
  };
  const Case cases[] = {
      {{0, 0}, {4, 4}, {0, 4}, {4, 0}, true},
      {{0, 0}, {2, 2}, {3, 3}, {5, 5}, false},  // collinear, apart
      {{0, 0}, {2, 2}, {2, 2}, {5, 0}, true},   // touching ends
      {{0, 0}, {4, 0}, {2, 0}, {6, 0}, true},   // collinear overlap
      {{0, 0}, {4, 0}, {0, 1}, {4, 1}, false},  // parallel
  };
  for (const Case& c : cases)
    EXPECT_EQ(qvIntersectSegments(c.p1, c.q1, c.p2, c.q2), c.meet) << c.p2.x << "," << c.p2.y;
  // Beyond 2^15 the 32-bit products would overflow.
  EXPECT_EQ(Orientation({-100000, -100000}, {100000, 100000}, {100000, -100000}), 1);
  // The differences are 200000 each, so one product is 4 * 10^10, far past the 32-bit limit of
  // about 2.1 * 10^9. The answers 1 and 2 name the two sides of the line, 0 a point on it.
  EXPECT_EQ(Orientation({-100000, -100000}, {100000, 100000}, {-100000, 100000}), 2);
  EXPECT_EQ(Orientation({-100000, -100000}, {0, 0}, {100000, 100000}), 0);
  EXPECT_TRUE(qvIntersectSegments({-100000, -100000}, {100000, 100000}, {-100000, 100000}, {100000, -100000}));
}

TEST(PanoramaTriple, SumAndDifference) {
  const TqPoint3 a{1, -2, 3}, b{10, 20, -30};
  const TqPoint3 s = a + b, d = a - b;
  EXPECT_EQ(s.x, 11);
  EXPECT_EQ(s.y, 18);
  EXPECT_EQ(s.z, -27);
  EXPECT_EQ(d.x, -9);
  EXPECT_EQ(d.y, -22);
  EXPECT_EQ(d.z, 33);
}

class PanoramaFiles : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart. Leftovers are removed
    // first, because the tests compare exact file counts.
    m_dir = testing::TempDir() + "/panorama_files_" + std::to_string(getpid());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(m_dir + "/" + name); }
  // Counts regular files directly in the directory and does not go into subdirectories.
  size_t FileCount() const {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir)) n += entry.is_regular_file();
    return n;
  }
  std::string m_dir;
};

TEST_F(PanoramaFiles, PngNames) {
  QvImagePtr image = Blank(4, 3, 3, 100);
  struct Case {
    const char* given;
    const char* written;
  };
  // A missing extension is added and another one replaced, while png in either case is kept as
  // given.
  const Case cases[] = {{"a", "a.png"}, {"b.", "b.png"}, {"c.jpg", "c.png"}, {"d.PNG", "d.PNG"}, {"e.png", "e.png"}};
  for (const Case& c : cases) {
    engutil::qvSaveImage((m_dir + "/" + c.given).c_str(), image.get());
    EXPECT_TRUE(Exists(c.written)) << c.given;
  }
  // Five names, five files: a save that also left "c.jpg" behind would raise the count.
  EXPECT_EQ(FileCount(), 5u);
  engutil::qvSaveImage("", image.get());
  QvImagePtr two = Blank(4, 3, 2);
  engutil::qvSaveImage((m_dir + "/two").c_str(), two.get());
  // Two-channel images are not written at all.
  EXPECT_FALSE(Exists("two.png"));

  // One channel reads back grey.
  QvImagePtr grey = Blank(4, 3, 1, 77);
  engutil::qvSaveImage((m_dir + "/grey").c_str(), grey.get());
  // Asking for three channels spreads the single grey value over all of them.
  QvImagePtr back(engutil::qvLoadImageByCGImage((m_dir + "/grey.png").c_str(), 3));
  ASSERT_TRUE(back);
  EXPECT_EQ(PixelAt(back.get(), 2, 1)[0], 77);
  EXPECT_EQ(PixelAt(back.get(), 2, 1)[1], 77);
  EXPECT_EQ(PixelAt(back.get(), 2, 1)[2], 77);
}

TEST_F(PanoramaFiles, DumpImages) {
  {
    // The file is written when the dump goes out of scope, so the pixels can be filled after
    // construction; that is why the file is looked for only after the block.
    QvDumpImage dump(4, 2, 8, 3, "%s/dump_%d", m_dir.c_str(), 7);
    ASSERT_NE(dump.m_pImage, nullptr);
    std::memset(dump.m_pImage->imageData, 50, size_t(dump.m_pImage->rowStride) * 2);
  }
  EXPECT_TRUE(Exists("dump_7.png"));
  // A "%" in the formatted name is written as it stands.
  {
    // `release()` hands the image over to the dump, which frees it. The format yields "pct%d", and
    // a second pass of formatting would take that "%d" for a conversion.
    QvDumpImage dump(Blank(2, 2, 1).release(), "%s/pct%%d", m_dir.c_str());
  }
  EXPECT_TRUE(Exists("pct%d.png"));
  // A name longer than the buffer: nothing written, the image still freed.
  {
    const std::string longName(300, 'x');
    QvDumpImage dump(Blank(2, 2, 1).release(), "%s/%s", m_dir.c_str(), longName.c_str());
    EXPECT_FALSE(dump.m_bNameFits);
  }
  {
    QvDumpImage none(4, 2, 12, 3, "%s/none", m_dir.c_str());
    // A depth of 12 gives no image, and the end of the scope must cope with the null pointer.
    EXPECT_EQ(none.m_pImage, nullptr);
  }
  // Only dump_7.png and pct%d.png: neither the overlong name nor the missing image left a file.
  EXPECT_EQ(FileCount(), 2u);
  // The format form of the save refuses a path over 255 characters.
  QvImagePtr image = Blank(2, 2, 3);
  engutil::qvSaveImage(image.get(), "%s/%s", m_dir.c_str(), std::string(280, 'y').c_str());
  EXPECT_EQ(FileCount(), 2u);
}

TEST(PanoramaGrey, RedFirstWeights) {
  QvImagePtr rgba = Blank(2, 1, 4);
  const unsigned char px[8] = {200, 0, 0, 9, 0, 0, 200, 9};
  std::memcpy(rgba->imageData, px, 8);
  QvImagePtr grey = Blank(2, 1, 1);
  EXPECT_EQ(engutil::ippiRGBAToGray(rgba.get(), grey.get()), 0);
  // 59.8 becomes 60, and 22.8 becomes 23 on the next pixel: the result is rounded, not cut. The
  // fourth channel's 9 adds nothing.
  EXPECT_EQ(grey->imageData[0], 60);  // 0.299 x 200 on channel 0
  EXPECT_EQ(grey->imageData[1], 23);  // 0.114 x 200 on channel 2
  QvImagePtr three = Blank(2, 1, 3);
  EXPECT_EQ(engutil::ippiRGBAToGray(three.get(), grey.get()), -1);

  // The resize wrapper keeps a four-channel target's fourth channel.
  QvImagePtr src = Blank(4, 4, 4, 200), dst = Blank(2, 2, 4, 17);
  EXPECT_EQ(engutil::ippiResize(src.get(), dst.get(), 2), 0);
  EXPECT_EQ(PixelAt(dst.get(), 1, 1)[0], 200);
  EXPECT_EQ(PixelAt(dst.get(), 1, 1)[3], 17);
  QvImagePtr dst3 = Blank(2, 2, 3, 17);
  // Source and target differ in channel count, which is refused before any pixel is written.
  EXPECT_EQ(engutil::ippiResize(src.get(), dst3.get(), 2), -1);
  EXPECT_TRUE(Unchanged(dst3.get(), 17));
}

}  // namespace
