// Corrupt and hostile metadata: every read ends with a result, skips the bad
// block or value, and keeps memory bounded.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <zlib.h>

#include "BoundedRead.h"
#include "ExivSupport.h"
#include "Fixtures.h"
#include "TestHarness.h"

using namespace metatest;

namespace {

Bytes JpegWithExif(const Bytes& tiff) {
  return WithSegments(EncodeImage(1, 24, 16, 0, 0, 0), {{0xE1, ExifSegment(tiff)}});
}
Bytes JpegWithExif(const TiffBuilder& t) { return JpegWithExif(t.Build()); }

// A PNG whose EXIF chunk, right after the header chunk, holds `tiff`.
Bytes PngWithExif(const Bytes& tiff) {
  const Bytes png = EncodeImage(5, 24, 16, 0, 0, 0);
  Bytes out(png.begin(), png.begin() + 33);
  for (int shift : {24, 16, 8, 0}) out.push_back(uint8_t(tiff.size() >> shift));
  const size_t start = out.size();
  out.insert(out.end(), {'e', 'X', 'I', 'f'});
  out.insert(out.end(), tiff.begin(), tiff.end());
  const uint32_t crc = uint32_t(crc32(0, out.data() + start, uInt(out.size() - start)));
  for (int shift : {24, 16, 8, 0}) out.push_back(uint8_t(crc >> shift));
  out.insert(out.end(), png.begin() + 33, png.end());
  return out;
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
    if (lr == 0 && list.nCount > 0) {
      // The first listed entry, as a caller picks one.
      list.pList = new tagThumbnailProperty[size_t(list.nCount)];
      ASSERT_EQ(control.GetThumbnailPropertyList(wide.c_str(), 0, &list), 0);
      tagThumbnailParam listed;
      listed.nWidth = list.pList[0].nWidth;
      listed.nHeight = list.pList[0].nHeight;
      listed.nType = list.pList[0].nType;
      tagImageData image;
      if (control.GetThumbnail(wide.c_str(), 0, &image, &listed) == 0) {
        EXPECT_LE(int64_t(image.stBaseInfo.nWidth) * image.stBaseInfo.nHeight, int64_t(1) << 28);
      }
    }
  }
}

// A Canon file whose maker-note entry 0x0012 (28 values in real files)
// declares `count` values, all present in the file, with a JPEG thumbnail.
Bytes CanonTiffWithInflatedMakerNote(uint32_t count) {
  TiffBuilder t;
  const int exif = t.AddIfd(), note = t.AddIfd(), ifd1 = t.AddIfd();
  t.Ascii(0, 271, "Canon");
  t.Ascii(0, 272, "Canon EOS 5D");
  t.Pointer(0, 34665, exif);
  t.Next(0, ifd1);
  t.MakerNoteIfd(exif, note);
  t.Shorts(note, 0x0001, std::vector<uint16_t>(30, 1));
  t.Shorts(note, 0x0012, std::vector<uint16_t>(count, 7));
  t.Shorts(ifd1, 259, {6});
  t.Thumbnail(ifd1, EncodeImage(1, 32, 24, 0, 0, 255));
  return t.Build();
}

// Reading such a file costs what its honest parts cost: the list answers
// within a small memory bound, still offering the thumbnail, and the items
// of the file are still read.
TEST(HostileMetadata, InflatedMakerNoteCountIsBounded) {
  vxmeta::CMetadataControl control;
  vxtest::TempDir dir;
  const std::string path = dir / "inflated.tif";
  Save(path, CanonTiffWithInflatedMakerNote(262172));
  const std::wstring wide = Wide(path);
  const vxtest::BoundedResult listed = vxtest::RunBounded(
      [&] {
        CTHUMBNAIL_PROPERTY_LIST list;
        const HRESULT r = control.GetThumbnailPropertyList(wide.c_str(), 0, &list);
        return r == 0 ? int64_t(list.nCount) : int64_t(r);
      },
      vxtest::MemoryBound(int64_t(48) << 20), 20);
  ASSERT_TRUE(listed.finished) << "signal " << listed.signal;
  EXPECT_EQ(listed.value, 1);
  EXPECT_LT(listed.peakGrowth, vxtest::MemoryBound(int64_t(48) << 20));
  const vxtest::BoundedResult read = vxtest::RunBounded(
      [&] {
        HRESULT r = 0;
        const Items items = Read(&control, path, VX_META_GROUP_ALL, &r);
        return r == 0 && items.Has(VX_META_GROUP_EXIF, 271) ? int64_t(0) : int64_t(1);
      },
      vxtest::MemoryBound(int64_t(48) << 20), 20);
  ASSERT_TRUE(read.finished) << "signal " << read.signal;
  EXPECT_EQ(read.value, 0);
}

// A Nikon file whose maker note (a TIFF structure of its own) holds `tag`
// with `bytes` bytes of values beginning with a record version.
Bytes NikonTiffWithEntry(uint16_t tag, size_t bytes) {
  Bytes values(bytes, 1);
  std::memcpy(values.data(), "0100", 4);
  TiffBuilder inner;
  inner.Shorts(0, 0x0002, {0, 400});
  inner.Undefined(0, tag, values);
  return NikonTiff(inner);
}

// Element records Exiv2 expands value by value are cut to a budget; an
// entry it holds as one value (here Nikon's capture data) keeps its length;
// an honest file reads as it would unbounded.
TEST(HostileMetadata, MakerNoteRecordsAreCutPreviewsAreNot) {
  struct Case {
    const char* name;
    Bytes file;
    bool honest;
    const char* key;  // a value that keeps all its bytes
  };
  const Case cases[] = {
      {"canon record", CanonTiffWithInflatedMakerNote(262172), false, nullptr},
      {"nikon lens record", NikonTiffWithEntry(0x0098, 300000), false, nullptr},
      {"nikon capture data", NikonTiffWithEntry(0x0e01, 300000), true, "Exif.Nikon3.0x0e01"},
      {"honest canon", CanonTiffWithInflatedMakerNote(28), true, nullptr},
      {"honest nikon lens record", NikonTiffWithEntry(0x0098, 33), true, nullptr},
      {"canon record in a jpeg", JpegWithExif(CanonTiffWithInflatedMakerNote(30000)), false,
       nullptr},
      {"canon record in a png", PngWithExif(CanonTiffWithInflatedMakerNote(30000)), false,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Exiv2::Image> image = vxmeta::OpenBounded(c.file.data(), c.file.size());
    ASSERT_NE(image, nullptr);
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    EXPECT_NE(exif.findKey(Exiv2::ExifKey("Exif.Image.Make")), exif.end());
    if (c.honest) {
      std::unique_ptr<Exiv2::Image> plain = vxmeta::OpenImage(c.file.data(), c.file.size());
      plain->readMetadata();
      EXPECT_EQ(exif.count(), plain->exifData().count());
    } else {
      EXPECT_LT(exif.count(), 20000);
    }
    if (c.key) {
      const auto it = exif.findKey(Exiv2::ExifKey(c.key));
      ASSERT_NE(it, exif.end());
      EXPECT_EQ(it->size(), 300000);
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

// A file cut before the reader finds the main image's size answers the
// decode error, as a file of no bytes does; a whole one answers its size.
TEST(HostileMetadata, FileCutBeforeItsSizeIsADecodeError) {
  vxmeta::CMetadataControl control;
  vxtest::TempDir dir;
  TiffBuilder t;
  t.Longs(0, 256, {640});
  t.Longs(0, 257, {480});
  t.Ascii(0, 271, std::string(64, 'M'));
  const Bytes tiff = t.Build();
  const Bytes plainTiff = EncodeImage(2, 24, 16, 0, 0, 0);
  struct Cut {
    const char* name;
    Bytes bytes;
    HRESULT expected;
  };
  const Cut cuts[] = {
      {"tiff cut in its first directory", Bytes(tiff.begin(), tiff.begin() + 20), VXCODEC_DECODE_ERROR},
      {"encoded tiff cut in half", Bytes(plainTiff.begin(), plainTiff.begin() + plainTiff.size() / 2),
       VXCODEC_DECODE_ERROR},
      {"whole tiff", tiff, S_OK},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "cut.tif";
    Save(path, c.bytes);
    HRESULT r = 0;
    const Items items = Read(&control, path, VX_META_GROUP_FILE_INFO, &r);
    EXPECT_EQ(r, c.expected) << std::hex << r;
    if (c.expected == S_OK) {
      EXPECT_TRUE(items.Has(VX_META_GROUP_FILE_INFO, VX_FILEINFO_WIDTH));
      EXPECT_TRUE(items.Has(VX_META_GROUP_FILE_INFO, VX_FILEINFO_HEIGHT));
    }
  }
}
