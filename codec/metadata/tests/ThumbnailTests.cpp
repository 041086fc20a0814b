// Embedded thumbnails: the list, the size pass and the pixel pass.
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "TestHarness.h"

using namespace metatest;

namespace {

Bytes JpegWithThumbnail(int tw, int th, uint16_t orientation) {
  TiffBuilder t;
  const int ifd1 = t.AddIfd();
  t.Shorts(0, 274, {orientation});
  t.Next(0, ifd1);
  t.Shorts(ifd1, 259, {6});
  t.Thumbnail(ifd1, EncodeImage(1, tw, th, 0, 0, 255));  // pure red
  return WithSegments(EncodeImage(1, 320, 240, 255, 0, 0), {{0xE1, ExifSegment(t.Build())}});
}

class Thumbnails : public ::testing::Test {
 protected:
  vxmeta::CMetadataControl control_;
  vxtest::TempDir dir_;
};

TEST_F(Thumbnails, ListThenSizeThenPixels) {
  const std::string path = dir_ / "t.jpg";
  Save(path, JpegWithThumbnail(32, 24, 3));
  const std::wstring wide = Wide(path);

  CTHUMBNAIL_PROPERTY_LIST list;
  ASSERT_EQ(control_.GetThumbnailPropertyList(wide.c_str(), 0, &list), 0);
  ASSERT_EQ(list.nCount, 1);
  list.pList = new tagThumbnailProperty[1];
  ASSERT_EQ(control_.GetThumbnailPropertyList(wide.c_str(), 1, &list), 0);
  EXPECT_EQ(list.pList[0].nWidth, 32);
  EXPECT_EQ(list.pList[0].nHeight, 24);
  EXPECT_EQ(list.pList[0].nOrientation, 3);
  EXPECT_EQ(list.pList[0].nType, Vx_THUMBNAIL_JPEG);

  tagThumbnailParam param;
  param.nWidth = 32;
  param.nHeight = 24;
  param.nType = Vx_THUMBNAIL_JPEG;
  tagImageData image;
  ASSERT_EQ(control_.GetThumbnail(wide.c_str(), 0, &image, &param), 0);
  EXPECT_EQ(image.stBaseInfo.nWidth, 32);
  EXPECT_EQ(image.stBaseInfo.nHeight, 24);
  EXPECT_EQ(image.stBaseInfo.nBytesPerPixel, 4);
  EXPECT_EQ(image.stBaseInfo.nStride, 128);

  std::vector<uint8_t> pixels(128 * 24, 0);
  image.pData = pixels.data();
  image.nSize = int64_t(pixels.size());
  ASSERT_EQ(control_.GetThumbnail(wide.c_str(), 0, &image, &param), 0);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    ASSERT_LT(pixels[i], 16) << i;      // blue
    ASSERT_LT(pixels[i + 1], 16) << i;  // green
    ASSERT_GT(pixels[i + 2], 240) << i; // red
    ASSERT_EQ(pixels[i + 3], 255) << i;
  }

  image.nSize = 100;  // too small for the pixels
  EXPECT_EQ(control_.GetThumbnail(wide.c_str(), 0, &image, &param), E_INVALIDARG);
}

TEST_F(Thumbnails, NoThumbnailAndErrors) {
  const std::string plain = dir_ / "plain.jpg";
  Save(plain, EncodeImage(1, 16, 16, 1, 2, 3));
  CTHUMBNAIL_PROPERTY_LIST list;
  EXPECT_EQ(control_.GetThumbnailPropertyList(Wide(plain).c_str(), 0, &list), 0);
  EXPECT_EQ(list.nCount, 0);

  const std::string with = dir_ / "t.jpg";
  Save(with, JpegWithThumbnail(32, 24, 1));
  tagThumbnailParam other;
  other.nWidth = 160;
  other.nHeight = 120;
  other.nType = Vx_THUMBNAIL_JPEG;
  tagImageData image;
  EXPECT_EQ(control_.GetThumbnail(Wide(with).c_str(), 0, &image, &other), E_FAIL);
  // Selection is exact on width, height and kind: a request naming no
  // listed entry selects nothing.
  struct Request {
    int32_t width, height, kind;
  } const unlisted[] = {{0, 0, 0},
                        {32, 24, Vx_THUMBNAIL_UNDEFINED},
                        {32, 24, Vx_THUMBNAIL_UNCOMPRESSED_BUFFER},
                        {0, 0, Vx_THUMBNAIL_JPEG},
                        {32, 0, Vx_THUMBNAIL_JPEG},
                        {24, 32, Vx_THUMBNAIL_JPEG}};
  for (const Request& r : unlisted) {
    tagThumbnailParam param;
    param.nWidth = r.width;
    param.nHeight = r.height;
    param.nType = r.kind;
    tagImageData sized;
    EXPECT_EQ(control_.GetThumbnail(Wide(with).c_str(), 0, &sized, &param), E_FAIL)
        << r.width << " x " << r.height << " kind " << r.kind;
    EXPECT_EQ(sized.stBaseInfo.nWidth, 0);
  }
  EXPECT_EQ(control_.GetThumbnail(Wide(with).c_str(), 0, &image, nullptr), E_FAIL);

  const std::string bmp = dir_ / "a.bmp";
  Save(bmp, EncodeImage(6, 4, 4, 1, 2, 3));
  EXPECT_EQ(control_.GetThumbnail(Wide(bmp).c_str(), 0, &image, &other), E_FAIL);
  EXPECT_EQ(control_.GetThumbnailPropertyList(Wide(bmp).c_str(), 0, &list), E_FAIL);
  EXPECT_EQ(control_.GetThumbnail(Wide(dir_ / "none.jpg").c_str(), 0, &image, &other),
            VXCODEC_FILE_NOT_FOUND);
  EXPECT_EQ(control_.GetThumbnailPropertyList(Wide(dir_ / "none.jpg").c_str(), 0, &list),
            VXCODEC_FILE_NOT_FOUND);
}

}  // namespace

namespace {

// A photo another program keeps rewriting (cut to nothing, then half, then
// whole) while its thumbnail and items are read: every read answers, with
// the file's own values or a failure, and the process lives (a read of a
// mapping the file was cut under ended it with SIGBUS).
TEST_F(Thumbnails, FileRewrittenUnderTheReads) {
  const std::string path = dir_ / "rewritten.jpg";
  const Bytes whole = JpegWithThumbnail(32, 24, 1);
  const std::wstring wide = Wide(path);
  std::vector<uint8_t> pixels(128 * 24);
  tagThumbnailParam param;
  param.nWidth = 32;
  param.nHeight = 24;
  param.nType = Vx_THUMBNAIL_JPEG;
  const auto thumbnail = [&] {
    tagImageData image;
    image.pData = pixels.data();
    image.nSize = int64_t(pixels.size());
    pixels.assign(pixels.size(), 0);
    return control_.GetThumbnail(wide.c_str(), 0, &image, &param);
  };
  {
    vxtest::FileRewriter rewriter(path, std::string(whole.begin(), whole.end()));
    // Until both sides have done enough: the reads meet the writer's every step.
    for (int i = 0; i < 300 || rewriter.rounds() < 100; ++i) {
      CTHUMBNAIL_PROPERTY_LIST list;
      const HRESULT listed = control_.GetThumbnailPropertyList(wide.c_str(), 0, &list);
      EXPECT_TRUE(listed == 0 || listed == E_FAIL || listed == VXCODEC_DECODE_ERROR) << std::hex << listed;
      const HRESULT thumb = thumbnail();
      EXPECT_TRUE(thumb == 0 || thumb == E_FAIL || thumb == VXCODEC_DECODE_ERROR) << std::hex << thumb;
      // A thumbnail answered is the file's red one, not other bytes.
      if (thumb == 0) {
        EXPECT_GT(pixels[2], 240);
      }
      HRESULT r = 0;
      const Items items = Read(&control_, path, VX_META_GROUP_ALL, &r);
      EXPECT_TRUE(r == 0 || r == E_FAIL || r == VXCODEC_DECODE_ERROR) << std::hex << r;
    }
  }
  // Whole again once the writer has stopped: read as before.
  ASSERT_EQ(thumbnail(), 0);
  EXPECT_GT(pixels[2], 240);
}

}  // namespace
