// Corrupt and hostile metadata: every read ends with a result, skips the bad
// block or value, and keeps memory bounded.
#include <gtest/gtest.h>

#include <functional>

#include "Fixtures.h"
#include "TestHarness.h"

using namespace metatest;

namespace {

Bytes JpegWithExif(const TiffBuilder& t) {
  return WithSegments(EncodeImage(1, 24, 16, 0, 0, 0), {{0xE1, ExifSegment(t.Build())}});
}

// A JPEG frame header claiming 65535 x 65535 pixels, in a few hundred bytes.
Bytes HugeJpegHeader() {
  Bytes j = EncodeImage(1, 8, 8, 0, 0, 0);
  for (size_t i = 2; i + 9 < j.size(); ++i) {
    if (j[i] == 0xFF && j[i + 1] == 0xC0) {
      j[i + 5] = j[i + 6] = j[i + 7] = j[i + 8] = 0xFF;
      break;
    }
  }
  return j;
}

struct Case {
  const char* name;
  std::function<Bytes()> make;
  bool expectMake;  // the main directory's Make survives
};

const Case kCases[] = {
    {"directory loop",
     [] {
       TiffBuilder t;
       const int ifd1 = t.AddIfd();
       t.Ascii(0, 271, "LoopMaker");
       t.Next(0, ifd1);
       t.Next(ifd1, 0);
       return JpegWithExif(t);
     },
     true},
    {"exif pointer to itself",
     [] {
       TiffBuilder t;
       t.Ascii(0, 271, "SelfMaker");
       t.Pointer(0, 34665, 0);
       return JpegWithExif(t);
     },
     true},
    {"huge count",
     [] {
       TiffBuilder t;
       t.Ascii(0, 271, "CountMaker");
       t.RawEntry(0, 270, 2, 0x7FFFFFFF, 8);
       t.RawEntry(0, 315, 4, 0x40000000, 16);
       return JpegWithExif(t);
     },
     true},
    {"offset past the end",
     [] {
       TiffBuilder t;
       t.Ascii(0, 271, "OffsetMaker");
       t.RawEntry(0, 272, 2, 64, 0xFFFFFF00u);
       return JpegWithExif(t);
     },
     true},
    {"thumbnail beyond the block",
     [] {
       TiffBuilder t;
       const int ifd1 = t.AddIfd();
       t.Ascii(0, 271, "ThumbMaker");
       t.Next(0, ifd1);
       t.RawEntry(ifd1, 513, 4, 1, 8);
       t.RawEntry(ifd1, 514, 4, 1, 0x7FFFFFF0);
       return JpegWithExif(t);
     },
     true},
    {"thumbnail with a huge frame",
     [] {
       TiffBuilder t;
       const int ifd1 = t.AddIfd();
       t.Ascii(0, 271, "HugeThumb");
       t.Next(0, ifd1);
       t.Thumbnail(ifd1, HugeJpegHeader());
       return JpegWithExif(t);
     },
     true},
    {"segment longer than the file",
     [] {
       Bytes j = EncodeImage(1, 8, 8, 0, 0, 0);
       const Bytes seg = {0xFF, 0xE1, 0xFF, 0xF0, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I'};
       j.insert(j.begin() + 2, seg.begin(), seg.end());
       return j;
     },
     false},
    {"iptc dataset longer than its block",
     [] {
       Bytes res = PhotoshopIptc({{90, "City"}});
       res[res.size() - 6] = 0x7F;  // the dataset's length
       return WithSegments(EncodeImage(1, 8, 8, 0, 0, 0), {{0xED, PhotoshopSegment(res)}});
     },
     false},
    {"broken xmp",
     [] {
       return WithSegments(EncodeImage(1, 8, 8, 0, 0, 0),
                           {{0xE1, XmpSegment("<x:xmpmeta><rdf:RDF><rdf:Description")}});
     },
     false},
    {"truncated file",
     [] {
       TiffBuilder t;
       t.Ascii(0, 271, "Cut");
       Bytes j = JpegWithExif(t);
       j.resize(40);
       return j;
     },
     false},
    {"tiff header only", [] { return Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF}; }, false},
    {"huge png header",
     [] {
       Bytes p = EncodeImage(5, 4, 4, 0, 0, 0);
       for (int i = 16; i < 24; ++i) p[i] = 0x7F;
       return p;
     },
     false},
};

TEST(HostileMetadata, EveryReadEndsWithAResult) {
  vxmeta::CMetadataControl control;
  vxtest::TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "hostile.bin";
    Save(path, c.make());
    HRESULT r = 0;
    const Items items = Read(&control, path, VX_META_GROUP_ALL, &r);
    EXPECT_TRUE(r == 0 || r == VXCODEC_DECODE_ERROR || r == E_FAIL) << std::hex << r;
    if (c.expectMake) {
      ASSERT_EQ(r, 0);
      EXPECT_TRUE(items.Has(VX_META_GROUP_EXIF, 271));
    }
    for (const Item& item : items.all) EXPECT_LE(item.value.size(), size_t(16) << 20);

    const std::wstring wide = Wide(path);
    CTHUMBNAIL_PROPERTY_LIST list;
    const HRESULT lr = control.GetThumbnailPropertyList(wide.c_str(), 0, &list);
    if (lr == 0) {
      EXPECT_GE(list.nCount, 0);
      EXPECT_LE(list.nCount, 4);
    }
    tagThumbnailParam any;
    tagImageData image;
    if (control.GetThumbnail(wide.c_str(), 0, &image, &any) == 0) {
      EXPECT_LE(int64_t(image.stBaseInfo.nWidth) * image.stBaseInfo.nHeight, int64_t(1) << 28);
    }
  }
}

TEST(HostileMetadata, HugeThumbnailIsNotOffered) {
  vxmeta::CMetadataControl control;
  vxtest::TempDir dir;
  const std::string path = dir / "huge.jpg";
  Save(path, kCases[5].make());
  CTHUMBNAIL_PROPERTY_LIST list;
  ASSERT_EQ(control.GetThumbnailPropertyList(Wide(path).c_str(), 0, &list), 0);
  EXPECT_EQ(list.nCount, 0);
}

}  // namespace
