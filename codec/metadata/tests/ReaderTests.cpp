// Reading files with hand-built blocks item by item, and files ExifTool wrote.
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "TestHarness.h"

using namespace metatest;

namespace {

// Group numbers that do two jobs here: handed to Read they are the mask of groups to fetch, and
// handed to Find they name the group an item must be in. The tests write a made or tool-written
// JPEG, PNG or TIFF into a temporary directory, read it back through the control and compare items
// by group and tag.
constexpr int32_t kFile = VX_META_GROUP_FILE_INFO, kExif = VX_META_GROUP_EXIF,
                  kSub = VX_META_GROUP_EXIF_SUB, kGps = VX_META_GROUP_GPS,
                  kIptc = VX_META_GROUP_IPTC, kXmp = VX_META_GROUP_XMP,
                  kMaker = VX_META_GROUP_MAKER_NOTE, kSummary = VX_META_GROUP_SUMMARY;

// A 64 x 48 JPEG with orientation 6, dates, an exposure, GPS, a 16 x 12 IFD1
// thumbnail, IPTC in a Photoshop block, XMP and an sRGB profile.
Bytes RichJpeg() {
  TiffBuilder t;
  // Directory 0 already exists, made by the builder's constructor, so these are 1, 2 and 3 in the
  // order written. The indices let the main directory point at the others before they have
  // entries.
  const int exif = t.AddIfd(), gps = t.AddIfd(), ifd1 = t.AddIfd();
  t.Ascii(0, 271, "Canon");
  t.Ascii(0, 272, "Canon EOS 5D");
  t.Shorts(0, 274, {6});
  t.Rationals(0, 282, {{300, 1}});
  t.Ascii(0, 306, "2021:03:04 05:06:07");
  t.Ascii(0, 33432, "(c) Tester");
  t.Pointer(0, 34665, exif);
  t.Pointer(0, 34853, gps);
  t.Next(0, ifd1);
  t.Rationals(exif, 33434, {{1, 250}});
  t.Shorts(exif, 34855, {200});
  t.Ascii(exif, 36867, "2021:03:04 05:06:00");
  t.Rationals(exif, 37386, {{50, 1}});
  t.Ascii(gps, 1, "N");
  // A latitude is three rationals, here 48 degrees, 51 minutes and 0 seconds. At 8 bytes each they
  // make the 24 bytes the reading test expects.
  t.Rationals(gps, 2, {{48, 1}, {51, 1}, {0, 1}});
  // Compression 6 declares the thumbnail data to be JPEG, which matches the blob added next.
  t.Shorts(ifd1, 259, {6});
  t.Thumbnail(ifd1, EncodeImage(1, 16, 12, 0, 0, 255));
  // Dataset 25 is repeated on purpose: each keyword has a dataset of its own, and the reader is
  // expected to join them, in this order, as "alpha;beta".
  const Bytes iptc = PhotoshopIptc({{90, "Paris"}, {25, "alpha"}, {25, "beta"},
                                    {120, "A caption"}, {100, "FRA"}});
  // The contact city sits inside a structure, while the other two properties are plain. It checks
  // that a nested field comes back as an item of its own.
  const Bytes packet = XmpPacket(
      "<xmp:Rating>4</xmp:Rating><GPano:ProjectionType>equirectangular</GPano:ProjectionType>"
      "<Iptc4xmpCore:CreatorContactInfo rdf:parseType=\"Resource\">"
      "<Iptc4xmpCore:CiAdrCity>Lyon</Iptc4xmpCore:CiAdrCity></Iptc4xmpCore:CreatorContactInfo>",
      "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
      "xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\" "
      "xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\"");
  // EXIF and XMP share the marker 0xE1 (APP1), so a reader has to tell them apart by the header
  // inside the segment, not by the marker. Photoshop resources go in APP13 and the profile in
  // APP2.
  return WithSegments(EncodeImage(1, 64, 48, 40, 80, 120),
                      {{0xE1, ExifSegment(t.Build())},
                       {0xE1, XmpSegment(std::string(packet.begin(), packet.end()))},
                       {0xED, PhotoshopSegment(iptc)},
                       {0xE2, IccSegment(SrgbProfile())}});
}

// GoogleTest builds a new fixture for each test, so the tests share neither a control nor a
// directory, and several can use the name rich.jpg.
class MetadataRead : public ::testing::Test {
 protected:
  vxmeta::CMetadataControl control_;
  vxtest::TempDir dir_;
};

TEST_F(MetadataRead, HandBuiltJpegItemByItem) {
  const std::string path = dir_ / "rich.jpg";
  Save(path, RichJpeg());
  // Starts as a failure value, so the check for 0 below passes only if Read really stores a
  // result.
  HRESULT r = -1;
  const Items items = Read(&control_, path, VX_META_GROUP_ALL, &r);
  ASSERT_EQ(r, 0);

  EXPECT_EQ(items.Find(kFile, 256)->Int(), 64);
  EXPECT_EQ(items.Find(kFile, 257)->Int(), 48);
  // The orientation is written just once, in the EXIF main directory, yet is expected among the
  // file information too.
  EXPECT_EQ(items.Find(kFile, 274)->Int(), 6);
  EXPECT_EQ(items.Find(kFile, 277)->Int(), 3);
  EXPECT_EQ(items.Find(kFile, 11)->Int(), VXCOLOR_SRGB);
  EXPECT_TRUE(items.Has(kFile, VX_FILEINFO_ICC_PROFILE));

  EXPECT_EQ(items.Find(kExif, 271)->type, VX_META_TYPE_TEXT);
  EXPECT_EQ(items.Find(kExif, 272)->Text(), "Canon EOS 5D");
  EXPECT_EQ(items.Find(kExif, 306)->Text(), "2021:03:04 05:06:07");
  EXPECT_EQ(items.Find(kExif, 33432)->Text(), "(c) Tester");
  const Item* resolution = items.Find(kExif, 282);
  ASSERT_NE(resolution, nullptr);
  EXPECT_EQ(resolution->type, VX_META_TYPE_URATIONAL);
  // A rational is read as two integers, numerator first: index 0 is 300 and index 1 is 1.
  EXPECT_EQ(resolution->Int(0), 300);
  EXPECT_EQ(resolution->Int(1), 1);
  EXPECT_FALSE(items.Has(kExif, 34665)) << "directory pointers are not items";

  const Item* exposure = items.Find(kSub, 33434);
  ASSERT_NE(exposure, nullptr);
  EXPECT_EQ(exposure->Int(0), 1);
  EXPECT_EQ(exposure->Int(1), 250);
  EXPECT_EQ(items.Find(kSub, 34855)->type, VX_META_TYPE_INTEGER);
  EXPECT_EQ(items.Find(kSub, 34855)->Int(), 200);
  EXPECT_EQ(items.Find(kSub, 36867)->Text(), "2021:03:04 05:06:00");
  EXPECT_EQ(items.Find(kGps, 1)->Text(), "N");
  EXPECT_EQ(items.Find(kGps, 2)->value.size(), 24u);

  EXPECT_EQ(items.Find(kIptc, VX_IPTC_CITY)->type, VX_META_TYPE_WIDE_TEXT);
  EXPECT_EQ(items.Find(kIptc, VX_IPTC_CITY)->Text(), "Paris");
  EXPECT_EQ(items.Find(kIptc, VX_IPTC_KEYWORDS)->Text(), "alpha;beta");
  EXPECT_EQ(items.Find(kIptc, VX_IPTC_CAPTION)->Text(), "A caption");
  EXPECT_EQ(items.Find(kIptc, VX_IPTC_COUNTRY_CODE)->Text(), "FRA");

  EXPECT_EQ(items.Find(kXmp, VX_XMP_RATING)->Text(), "4");
  EXPECT_EQ(items.Find(kXmp, VX_XMP_PANO_PROJECTION_TYPE)->Text(), "equirectangular");
  EXPECT_EQ(items.Find(kXmp, VX_XMP_CONTACT_CITY)->Text(), "Lyon");

  EXPECT_EQ(items.Find(kSummary, 272)->Text(), "Canon EOS 5D");
  // The summary gives the rating as an integer, where the XMP item above holds the text "4".
  EXPECT_EQ(items.Find(kSummary, 18246)->Int(), 4) << "taken from XMP when EXIF has none";
}

TEST_F(MetadataRead, GroupMaskSelectsBlocks) {
  const std::string path = dir_ / "rich.jpg";
  Save(path, RichJpeg());
  // Single groups first, then two together: 16 | 64 is 80, which must let through items of group
  // 16 and of group 64 and no others.
  for (uint32_t mask : {1u, 2u, 4u, 8u, 16u, 64u, 16u | 64u}) {
    const Items items = Read(&control_, path, mask);
    // An empty list would pass the loop below without checking anything, so it is ruled out first.
    ASSERT_FALSE(items.all.empty()) << mask;
    for (const Item& item : items.all) EXPECT_NE(mask & uint32_t(item.group), 0u) << mask;
  }
}

TEST_F(MetadataRead, FileInformationOfPngAndTiff) {
  struct Case {
    int32_t format;
    const char* name;
  } cases[] = {{Vx_IMAGE_FORMAT_PNG, "a.png"}, {Vx_IMAGE_FORMAT_TIFF, "a.tif"}};
  for (const Case& c : cases) {
    const std::string path = dir_ / c.name;
    // Width and height differ, so a reader that swapped them would fail.
    Save(path, EncodeImage(c.format, 33, 21, 1, 2, 3));
    const Items items = Read(&control_, path, kFile);
    ASSERT_TRUE(items.Has(kFile, 256)) << c.name;
    EXPECT_EQ(items.Find(kFile, 256)->Int(), 33) << c.name;
    EXPECT_EQ(items.Find(kFile, 257)->Int(), 21) << c.name;
    EXPECT_EQ(items.Find(kFile, 277)->Int(), 3) << c.name;
  }
}

TEST_F(MetadataRead, Errors) {
  // Starts null and must still be null after the failed call, so a caller has nothing to release.
  IImageInfo* info = nullptr;
  const std::wstring missing = Wide(dir_ / "none.jpg");
  EXPECT_EQ(control_.GetMetadata(missing.c_str(), 255, 0, &info), VXCODEC_FILE_NOT_FOUND);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(control_.GetMetadata(static_cast<const wchar_t*>(nullptr), 255, 0, &info), E_POINTER);
  const std::string text = dir_ / "a.txt";
  // The file exists but holds no image, which must give a different code from a missing file.
  vxtest::WriteFile(text, "not an image at all");
  EXPECT_EQ(control_.GetMetadata(Wide(text).c_str(), 255, 0, &info), E_FAIL);
}

// One handle answers reads with different masks. Each result is released on its own, and the
// handle last, after all reads.
TEST_F(MetadataRead, DecoderHandleServesSeveralReads) {
  const std::string path = dir_ / "rich.jpg";
  Save(path, RichJpeg());
  IMetadataControlEx* ex = control_.ControlEx();
  VxMetadataDecoder* decoder = nullptr;
  ASSERT_EQ(ex->CreateDecoder(Wide(path).c_str(), 0, &decoder), 0);
  for (uint32_t mask : {1u, 16u}) {
    IImageInfo* info = nullptr;
    ASSERT_EQ(ex->GetMetadata(decoder, mask, 0, &info), 0);
    auto* list = static_cast<CMETADATA_INFO_LIST*>(info->GetPtr());
    EXPECT_GT(list->nCount, 0);
    // Both masks are a single group, so an item's group must equal the mask; with a combined mask
    // this comparison would not hold.
    for (int i = 0; i < list->nCount; ++i) EXPECT_EQ(list->pItems[i].nGroup, int32_t(mask));
    // The list is reached through info, so it must not be used after this.
    info->Release();
  }
  EXPECT_EQ(ex->ReleaseDecoder(decoder), 0);
  VxMetadataDecoder* none = nullptr;
  EXPECT_EQ(ex->CreateDecoder(Wide(dir_ / "x.jpg").c_str(), 0, &none), VXCODEC_FILE_NOT_FOUND);
  EXPECT_EQ(none, nullptr);
}

// Canon maker notes are a plain directory in the file's offset space; Nikon's
// carry a header and a TIFF structure of their own.
TEST_F(MetadataRead, MakerNoteItems) {
  TiffBuilder canon;
  const int exif = canon.AddIfd(), note = canon.AddIfd();
  canon.Ascii(0, 271, "Canon");
  canon.Ascii(0, 272, "Canon EOS 5D");
  canon.Pointer(0, 34665, exif);
  canon.Rationals(exif, 37386, {{50, 1}});
  canon.Shorts(exif, 41989, {80});
  canon.MakerNoteIfd(exif, note);
  std::vector<uint16_t> settings(30, 0);
  // The indices are positions in the record counted from 0. The long focal length comes before the
  // short one, and both are in the units of element 25, so 55 and 18 with units of 1 are expected
  // back as 55 and 18 mm.
  settings[22] = 137;  // lens type
  settings[23] = 55;   // long focal
  settings[24] = 18;   // short focal
  settings[25] = 1;    // focal units
  canon.Shorts(note, 0x0001, settings);
  // The second value is the focal length, expected below as 35.
  canon.Shorts(note, 0x0002, {0, 35, 0, 0});
  canon.Ascii(note, 0x0095, "EF-S18-55mm f/3.5-5.6 IS");

  TiffBuilder nikonInner;
  nikonInner.Shorts(0, 0x0002, {0, 400});
  // Shortest and longest focal length, then the widest aperture at each: 35/10 is f/3.5 and 56/10
  // is f/5.6.
  nikonInner.Rationals(0, 0x0084, {{18, 1}, {55, 1}, {35, 10}, {56, 10}});

  struct Case {
    const char* name;
    Bytes tiff;
  } cases[] = {{"canon.jpg", canon.Build()}, {"nikon.jpg", NikonTiff(nikonInner)}};
  for (const Case& c : cases) {
    const std::string path = dir_ / c.name;
    Save(path, WithSegments(EncodeImage(1, 8, 8, 0, 0, 0), {{0xE1, ExifSegment(c.tiff)}}));
    const Items items = Read(&control_, path, kMaker);
    SCOPED_TRACE(c.name);
    for (const Item& item : items.all) EXPECT_EQ(item.group, kMaker);
    // Canon stores these as shorts and Nikon as rationals, but both must arrive as the same items
    // with the same numerators, so the checks are shared.
    const Item* minFocal = items.Find(kMaker, VX_MN_LENS_MIN_FOCAL);
    const Item* maxFocal = items.Find(kMaker, VX_MN_LENS_MAX_FOCAL);
    ASSERT_NE(minFocal, nullptr);
    ASSERT_NE(maxFocal, nullptr);
    EXPECT_EQ(minFocal->Int(0), 18);
    EXPECT_EQ(minFocal->Int(1), 1);
    EXPECT_EQ(maxFocal->Int(0), 55);
    // The file name also selects the camera's own checks, so renaming a case means changing this
    // comparison.
    if (std::string(c.name) == "canon.jpg") {
      EXPECT_EQ(items.Find(kMaker, VX_MN_LENS_ID)->Int(), 137);
      EXPECT_EQ(items.Find(kMaker, VX_MN_LENS_MODEL)->Text(), "EF-S18-55mm f/3.5-5.6 IS");
      EXPECT_EQ(items.Find(kMaker, VX_MN_FOCAL_LENGTH)->Int(), 35);
      // The 35 mm equivalent of 80 divided by the real focal length of 50, in lowest terms: 80/50
      // becomes 8/5.
      const Item* factor = items.Find(kMaker, VX_MN_SENSOR_FORMAT_FACTOR);
      ASSERT_NE(factor, nullptr);
      EXPECT_EQ(factor->Int(0), 8);  // 80 / 50
      EXPECT_EQ(factor->Int(1), 5);
    } else {
      EXPECT_EQ(items.Find(kMaker, VX_MN_ISO)->Int(), 400);
      // The Nikon note built above has no lens name as text, so the item's presence is checked and
      // not its wording.
      EXPECT_TRUE(items.Has(kMaker, VX_MN_LENS_MODEL));
    }
  }
}

TEST_F(MetadataRead, FilesWrittenByExifTool) {
  const std::string path = dir_ / "tool.jpg";
  Save(path, EncodeImage(1, 40, 30, 10, 20, 30));
  // The # after Orientation makes ExifTool take 8 as the stored number, not as a description.
  // Keywords is given twice to write two list values, and the UTF8 character set makes the city's
  // ü be stored as UTF-8. The exposure of 0.004 s is expected back as the fraction 1/250.
  ASSERT_TRUE(ExifToolWrite(path, {"-Make=Maker", "-Artist=Ann", "-Orientation#=8",
                                   "-DateTimeOriginal=2020:01:02 03:04:05",
                                   "-ExposureTime=0.004", "-ISO=800",
                                   "-IPTC:City=Zürich", "-IPTC:Keywords=one",
                                   "-IPTC:Keywords=two", "-IPTC:CodedCharacterSet=UTF8",
                                   "-XMP-xmp:Label=Red", "-XMP-dc:Rights=Rights text",
                                   "-XMP-GPano:UsePanoramaViewer=True"}));
  const Items items = Read(&control_, path, VX_META_GROUP_ALL);
  EXPECT_EQ(items.Find(kFile, 274)->Int(), 8);
  EXPECT_EQ(items.Find(kExif, 271)->Text(), "Maker");
  EXPECT_EQ(items.Find(kExif, 315)->Text(), "Ann");
  EXPECT_EQ(items.Find(kSub, 36867)->Text(), "2020:01:02 03:04:05");
  EXPECT_EQ(items.Find(kSub, 33434)->Int(0), 1);
  EXPECT_EQ(items.Find(kSub, 33434)->Int(1), 250);
  EXPECT_EQ(items.Find(kSub, 34855)->Int(), 800);
  EXPECT_EQ(items.Find(kIptc, VX_IPTC_CITY)->Text(), "Zürich");
  EXPECT_EQ(items.Find(kIptc, VX_IPTC_KEYWORDS)->Text(), "one;two");
  EXPECT_TRUE(items.Has(kIptc, VX_IPTC_CODED_CHARACTER_SET));
  EXPECT_EQ(items.Find(kXmp, VX_XMP_COLOR_LABEL)->Text(), "Red");
  EXPECT_EQ(items.Find(kXmp, VX_XMP_DC_RIGHTS)->Text(), "Rights text");
  EXPECT_EQ(items.Find(kXmp, VX_XMP_PANO_USE_PANORAMA_VIEWER)->Text(), "True");
}

TEST_F(MetadataRead, LegacyIptcTextIsLatin1) {
  const std::string path = dir_ / "latin1.jpg";
  Save(path, WithSegments(EncodeImage(1, 8, 8, 0, 0, 0),
                          {{0xED, PhotoshopSegment(PhotoshopIptc({{90, "Z\xFCrich"}}))}}));
  const Items items = Read(&control_, path, kIptc);
  ASSERT_TRUE(items.Has(kIptc, VX_IPTC_CITY));
  EXPECT_EQ(items.Find(kIptc, VX_IPTC_CITY)->Text(), "Zürich");
}

}  // namespace
