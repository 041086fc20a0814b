// Writing items into encoded files, checked by ExifTool as an independent
// reader, and by reading the file back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Fixtures.h"
#include "TestHarness.h"

using namespace metatest;

namespace {

// An item array as the export path builds it.
class ItemArray {
 public:
  // The array has 64 fixed slots and Next does not test the index, so a test may add at most 64
  // items. ExportItems uses 24 of them.
  ItemArray() : items_(new tagMetadataInfo[64]) {}
  // The size passed on counts the terminating zero, so "Ann" goes in as 4 bytes and an empty text
  // as 1 byte, not 0.
  void Text(int32_t group, int32_t tag, const std::string& text) {
    tagMetadataInfo& item = Next(group, tag);
    item.SetValue(VX_META_TYPE_TEXT, text.c_str(), uint32_t(text.size() + 1));
  }
  // Sizes are in bytes with 4 bytes per wide character, terminator included: L"3" is 8 bytes. This
  // holds where wchar_t is 32 bits wide.
  void Wide(int32_t group, int32_t tag, const std::wstring& text) {
    tagMetadataInfo& item = Next(group, tag);
    item.SetValue(VX_META_TYPE_WIDE_TEXT, text.c_str(), uint32_t((text.size() + 1) * 4));
  }
  // Each word is 4 bytes. A rational takes two words, numerator first, so {300, 1} is one value of
  // 8 bytes, while an integer item passes a single word.
  void Ints(int32_t group, int32_t tag, std::vector<int32_t> words, uint32_t type) {
    tagMetadataInfo& item = Next(group, tag);
    item.SetValue(type, words.data(), uint32_t(words.size() * 4));
  }
  int32_t count() const { return count_; }
  const tagMetadataInfo* data() const { return items_.get(); }

 private:
  // Takes the next unused slot and stamps its group and tag; the caller then sets the value. The
  // count grows here, before the value is set, so every call must be followed by a SetValue.
  tagMetadataInfo& Next(int32_t group, int32_t tag) {
    tagMetadataInfo& item = items_[count_++];
    item.nGroup = group;
    item.nTag = tag;
    return item;
  }
  // Owning the slots through a unique_ptr makes the class move-only; ExportItems can still return
  // one by value, and data() stays valid as long as the array object lives.
  std::unique_ptr<tagMetadataInfo[]> items_;
  int32_t count_ = 0;
};

// Builds one list that mixes items which must arrive in the file with items the writer has to
// drop. The kept ones are matched by kExpected, so a changed value here needs the same change
// there.
ItemArray ExportItems() {
  ItemArray a;
  a.Text(VX_META_GROUP_EXIF, 305, "Editor 1.0");
  a.Text(VX_META_GROUP_EXIF, 306, "2022:05:06 07:08:09");
  a.Text(VX_META_GROUP_EXIF, 315, "Ann Artist");
  a.Text(VX_META_GROUP_EXIF, 33432, "(c) Ann");
  // 300/1 in both directions together with unit 2 is what the resolution checks for JPEG and PNG
  // look for; TIFF is left out of those checks.
  a.Ints(VX_META_GROUP_EXIF, 282, {300, 1}, VX_META_TYPE_URATIONAL);
  a.Ints(VX_META_GROUP_EXIF, 283, {300, 1}, VX_META_TYPE_URATIONAL);
  a.Ints(VX_META_GROUP_EXIF, 296, {2}, VX_META_TYPE_INTEGER);
  // A width that contradicts the 80 pixel picture. If it were kept, the file would describe a size
  // it does not have; the test expects 80 when the file information is read back.
  a.Ints(VX_META_GROUP_EXIF, 256, {9999}, VX_META_TYPE_INTEGER);  // not kept
  a.Text(VX_META_GROUP_EXIF_SUB, 42036, "Lens 50mm");
  a.Text(VX_META_GROUP_EXIF_SUB, 36867, "2022:01:01 00:00:01");
  // Numerator and denominator are stored as they are: 1/125 is the 0.008 that ExifTool reports as
  // the exposure time.
  a.Ints(VX_META_GROUP_EXIF_SUB, 33434, {1, 125}, VX_META_TYPE_URATIONAL);
  a.Ints(VX_META_GROUP_EXIF_SUB, 40962, {4000}, VX_META_TYPE_INTEGER);  // old pixels: not kept
  a.Wide(VX_META_GROUP_IPTC, VX_IPTC_CITY, L"Zürich");
  // The space after the semicolon is trimmed when the list is split, so this gives the two entries
  // "sea" and "sky".
  a.Wide(VX_META_GROUP_IPTC, VX_IPTC_KEYWORDS, L"sea; sky");
  a.Wide(VX_META_GROUP_IPTC, VX_IPTC_BYLINE, L"Ann");
  a.Ints(VX_META_GROUP_IPTC, 18246, {3}, VX_META_TYPE_INTEGER);
  // One rating item feeds two places: kExpected looks for 3 both in the XMP packet and in IFD0.
  a.Wide(VX_META_GROUP_XMP, VX_XMP_RATING, L"3");
  a.Wide(VX_META_GROUP_XMP, VX_XMP_CREATOR_TOOL, L"Editor 1.0");
  a.Wide(VX_META_GROUP_XMP, VX_XMP_COLOR_LABEL, L"Blue");
  a.Wide(VX_META_GROUP_XMP, VX_XMP_CONTACT_CITY, L"Lyon");
  a.Wide(VX_META_GROUP_XMP, VX_XMP_USAGE_TERMS, L"No reuse");
  a.Wide(VX_META_GROUP_XMP, VX_XMP_PANO_PROJECTION_TYPE, L"equirectangular");
  a.Text(VX_META_GROUP_MAKER_NOTE, VX_MN_LENS_NAME, "ignored");
  // Its size is 1 because of the terminator, so the writer has to look at the text itself to see
  // that it is empty. The test checks that no CreateDate appears.
  a.Text(VX_META_GROUP_EXIF_SUB, 36868, "");  // empty: skipped
  return a;
}

// What ExifTool reads from a file written with ExportItems and orientation 6.
const std::pair<const char*, const char*> kExpected[] = {
    {"IFD0:Software", "Editor 1.0"},
    {"IFD0:ModifyDate", "2022:05:06 07:08:09"},
    {"IFD0:Artist", "Ann Artist"},
    {"IFD0:Copyright", "(c) Ann"},
    {"IFD0:Orientation", "6"},
    {"IFD0:Rating", "3"},
    {"ExifIFD:LensModel", "Lens 50mm"},
    {"ExifIFD:DateTimeOriginal", "2022:01:01 00:00:01"},
    {"ExifIFD:ExposureTime", "0.008"},
    {"IPTC:City", "Zürich"},
    {"IPTC:Keywords", "sea|sky"},
    {"IPTC:By-line", "Ann"},
    {"IPTC:CodedCharacterSet", ".%G"},  // ExifTool shows ESC as "."
    {"XMP-xmp:Rating", "3"},
    {"XMP-xmp:CreatorTool", "Editor 1.0"},
    {"XMP-xmp:Label", "Blue"},
    {"XMP-iptcCore:CreatorCity", "Lyon"},
    {"XMP-xmpRights:UsageTerms", "No reuse"},
    {"XMP-GPano:ProjectionType", "equirectangular"},
    // The automatic panorama items, from the encoded size.
    {"XMP-GPano:UsePanoramaViewer", "True"},
    {"XMP-GPano:CroppedAreaImageWidthPixels", "80"},
    {"XMP-GPano:FullPanoHeightPixels", "40"},
};

// Every test gets a fresh control and a fresh directory, so a switch set through ConfigCodec on
// one test's control_ object is not carried over in that object to the next test.
class MetadataWrite : public ::testing::Test {
 protected:
  vxmeta::CMetadataControl control_;
  vxtest::TempDir dir_;
};

// Sends the same items through three containers, then checks the result twice: with ExifTool,
// which shares no code path with the control's reader, and with the control itself. An error made
// alike in writing and reading would pass the second check but not the first.
TEST_F(MetadataWrite, ExifToolReadsWhatWasWritten) {
  struct Case {
    int32_t format;
    const char* name;
  } cases[] = {{Vx_IMAGE_FORMAT_JPEG, "w.jpg"}, {Vx_IMAGE_FORMAT_TIFF, "w.tif"},
               {Vx_IMAGE_FORMAT_PNG, "w.png"}};
  const ItemArray items = ExportItems();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = EncodeImage(c.format, 80, 40, 10, 20, 30, VXCOLOR_SRGB);
    // The last argument is the orientation, which is not among the items; it must come out as
    // IFD0:Orientation 6. The file is changed in place.
    ASSERT_EQ(control_.EmbedMetadata(c.format, file, items.count(), items.data(), 6), 0);
    const std::string path = dir_ / c.name;
    Save(path, file);
    auto tags = ExifTool(path);
    for (const auto& [tag, value] : kExpected) EXPECT_EQ(tags[tag], value) << tag;
    if (c.format != Vx_IMAGE_FORMAT_TIFF) {
      // In a TIFF file these describe the image data; the encoder owns them.
      EXPECT_EQ(tags["IFD0:XResolution"], "300");
      EXPECT_EQ(tags["IFD0:ResolutionUnit"], "2");
    }
    // These two belong to items 40962 and 36868 of ExportItems, the old pixel width and the empty
    // date. The tag must be absent, not merely empty, hence the count.
    EXPECT_EQ(tags.count("ExifIFD:ExifImageWidth"), 0u);
    EXPECT_EQ(tags.count("ExifIFD:CreateDate"), 0u);
    // The encoder's profile is kept.
    EXPECT_FALSE(tags["ICC-header:ProfileClass"].empty());

    // And this handler reads back what it wrote.
    const Items back = Read(&control_, path, VX_META_GROUP_ALL);
    // 80 is the width given to EncodeImage, not the 9999 offered as an item.
    EXPECT_EQ(back.Find(VX_META_GROUP_FILE_INFO, 256)->Int(), 80);
    // On reading, the separate keyword entries are joined by a semicolon without a space, so the
    // text differs from the "sea; sky" that was given.
    EXPECT_EQ(back.Find(VX_META_GROUP_IPTC, VX_IPTC_KEYWORDS)->Text(), "sea;sky");
    EXPECT_EQ(back.Find(VX_META_GROUP_XMP, VX_XMP_CONTACT_CITY)->Text(), "Lyon");
  }
}

// An equirectangular projection makes the writer add the other panorama properties unless the
// switch is off. The cropped width of 70 differs from the picture's 80 on purpose, to show that a
// given item wins over the automatic value.
TEST_F(MetadataWrite, PanoramaSwitchesOfCodecFive) {
  ItemArray items;
  items.Wide(VX_META_GROUP_XMP, VX_XMP_PANO_PROJECTION_TYPE, L"equirectangular");
  items.Wide(VX_META_GROUP_XMP, VX_XMP_PANO_CROPPED_WIDTH, L"70");
  const Bytes plain = EncodeImage(1, 80, 40, 0, 0, 0);
  struct Case {
    int32_t value;
    bool automatic;
  } cases[] = {{vxmeta::VX_META_CONFIG_PANORAMA_OFF, false},
               {vxmeta::VX_META_CONFIG_PANORAMA_ON, true},
               {3, true}};  // other values change nothing
  // The order of the cases matters because they share control_: value 3 expects automatic items
  // only because the case before it switched them on. Placed right after the OFF case it would
  // have to expect false.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(control_.ConfigCodec(c.value), S_OK);
    Bytes file = plain;
    ASSERT_EQ(control_.EmbedMetadata(1, file, items.count(), items.data()), 0);
    const std::string path = dir_ / "p.jpg";
    Save(path, file);
    const Items back = Read(&control_, path, VX_META_GROUP_XMP);
    // The given width survives with the switch on or off; the switch governs only what is added.
    EXPECT_EQ(back.Find(VX_META_GROUP_XMP, VX_XMP_PANO_CROPPED_WIDTH)->Text(), "70");
    EXPECT_EQ(back.Has(VX_META_GROUP_XMP, VX_XMP_PANO_USE_PANORAMA_VIEWER), c.automatic);
    EXPECT_EQ(back.Has(VX_META_GROUP_XMP, VX_XMP_PANO_CROPPED_HEIGHT), c.automatic);
    if (c.automatic) {
      // The automatic full width follows the given cropped width, 70, and not the encoded width of
      // 80.
      EXPECT_EQ(back.Find(VX_META_GROUP_XMP, VX_XMP_PANO_FULL_WIDTH)->Text(), "70");
    }
  }
}

// Covers the calls that must leave the buffer as it was: no items, a format that takes no
// metadata, and bytes that cannot be parsed. The first two count as success, the last as an encode
// error.
TEST_F(MetadataWrite, NothingToDoAndUnreadableBytes) {
  const Bytes plain = EncodeImage(1, 8, 8, 0, 0, 0);
  Bytes file = plain;
  // With a count of 0 the item pointer may be null.
  EXPECT_EQ(control_.EmbedMetadata(1, file, 0, nullptr), 0);
  EXPECT_EQ(file, plain);
  const ItemArray items = ExportItems();
  Bytes bmp = EncodeImage(6, 8, 8, 0, 0, 0);
  const Bytes bmpBefore = bmp;
  // Items for a BMP are dropped without an error, so an export to this format does not fail just
  // because it carries metadata.
  EXPECT_EQ(control_.EmbedMetadata(6, bmp, items.count(), items.data()), 0);
  EXPECT_EQ(bmp, bmpBefore);
  Bytes garbage = {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x'};
  const Bytes garbageBefore = garbage;
  EXPECT_EQ(control_.EmbedMetadata(1, garbage, items.count(), items.data()),
            VXCODEC_ENCODE_ERROR);
  // A failed write must not leave a half-changed buffer; the caller still holds the bytes it
  // passed in.
  EXPECT_EQ(garbage, garbageBefore);
}

}  // namespace

namespace {

// Rational items on whole-number tags are written as their quotient, in the
// item's own signedness; the one quotient that overflows 32 bits must not
// stop the process.
TEST_F(MetadataWrite, RationalItemsOnWholeNumberTags) {
  // With kept set, the quotient must be read back exactly. Otherwise the tag may be missing, but a
  // value that is there must not be negative. 6/3 gives 2. INT32_MIN / -1 would be 2147483648, one
  // more than a signed 32-bit integer holds. 4000000000/2 gives 2000000000 only in unsigned
  // arithmetic; taken as signed, the same word is -294967296 and the quotient -147483648.
  struct Case {
    int32_t group, tag;
    uint32_t type;
    std::vector<int32_t> words;
    bool kept;
    uint32_t expected;
  } cases[] = {
      {VX_META_GROUP_EXIF, 296, VX_META_TYPE_SRATIONAL, {6, 3}, true, 2},
      {VX_META_GROUP_EXIF, 296, VX_META_TYPE_SRATIONAL, {INT32_MIN, -1}, false, 0},
      {VX_META_GROUP_EXIF_SUB, 34866, VX_META_TYPE_URATIONAL,
       {int32_t(4000000000u), 2}, true, 2000000000u},
  };
  const Bytes plain = EncodeImage(Vx_IMAGE_FORMAT_JPEG, 16, 8, 0, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    ItemArray items;
    items.Ints(c.group, c.tag, c.words, c.type);
    Bytes file = plain;
    ASSERT_EQ(control_.EmbedMetadata(Vx_IMAGE_FORMAT_JPEG, file, items.count(), items.data()), 0);
    const std::string path = dir_ / "r.jpg";
    Save(path, file);
    const Items back = Read(&control_, path, uint32_t(c.group));
    // Find gives null for an absent item, which the overflow case accepts as a valid outcome.
    const Item* item = back.Find(c.group, c.tag);
    if (c.kept) {
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(uint32_t(item->Int()), c.expected);
    } else if (item) {
      // 2^31 does not fit the SHORT tag: whatever Exiv2 keeps, never a sign flip.
      EXPECT_GE(item->Int(), 0);
    }
  }
}

}  // namespace

namespace {

// A keyword list is one IPTC dataset per entry: entries on lines (where an
// entry may hold ";"), or separated by ";".
TEST_F(MetadataWrite, KeywordListsBecomeOneDatasetEach) {
  // A line break anywhere in the text selects splitting by lines, so "A;B" stays one entry in the
  // second case; without one, the semicolon separates. Blanks and carriage returns around an entry
  // are trimmed, and empty lines, including the one after a final break, give no entry.
  const struct {
    const wchar_t* given;
    const char* exiftool;
  } cases[] = {
      {L"Sturm\nWolken\n", "Sturm|Wolken"},
      {L" Sturm \r\n\nA;B\nWolken", "Sturm|A;B|Wolken"},
      {L"Sturm;Wolken", "Sturm|Wolken"},
  };
  const Bytes plain = EncodeImage(Vx_IMAGE_FORMAT_JPEG, 16, 8, 0, 0, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exiftool);
    ItemArray items;
    items.Wide(VX_META_GROUP_IPTC, VX_IPTC_KEYWORDS, c.given);
    Bytes file = plain;
    ASSERT_EQ(control_.EmbedMetadata(Vx_IMAGE_FORMAT_JPEG, file, items.count(), items.data()), 0);
    const std::string path = dir_ / "k.jpg";
    Save(path, file);
    // The expected text shows the entries joined by "|", so an entry that contains a semicolon can
    // be told apart from two entries.
    EXPECT_EQ(ExifTool(path)["IPTC:Keywords"], c.exiftool);
  }
}

}  // namespace

namespace {

// A photo's XMP beyond the items: titles in two languages, a creator list, a
// bag, an integer, namespaces no table knows (one whose URI ends without a
// separator), an array of structures; and the items' own rating, label and
// contact city.
const char kOwnXmpBody[] =
    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Herbst</rdf:li>"
    "<rdf:li xml:lang=\"ja\">\xE7\xA7\x8B</rdf:li></rdf:Alt></dc:title>"
    "<dc:creator><rdf:Seq><rdf:li>A. User</rdf:li></rdf:Seq></dc:creator>"
    "<dc:subject><rdf:Bag><rdf:li>Baum</rdf:li><rdf:li>Laub</rdf:li></rdf:Bag></dc:subject>"
    "<photoshop:City>Muenchen</photoshop:City><photoshop:Urgency>3</photoshop:Urgency>"
    "<vxt:ShotCount>42</vxt:ShotCount><vxt:Place>N\xC3\xBCrnberg</vxt:Place><vxu:Frame>7</vxu:Frame>"
    "<Iptc4xmpExt:LocationShown><rdf:Bag><rdf:li rdf:parseType=\"Resource\">"
    "<Iptc4xmpExt:City>Berlin</Iptc4xmpExt:City></rdf:li></rdf:Bag></Iptc4xmpExt:LocationShown>"
    "<xmp:Rating>4</xmp:Rating><xmp:Label>Red</xmp:Label>"
    "<Iptc4xmpCore:CreatorContactInfo rdf:parseType=\"Resource\">"
    "<Iptc4xmpCore:CiAdrCity>Lyon</Iptc4xmpCore:CiAdrCity></Iptc4xmpCore:CreatorContactInfo>";
// Declares the prefixes used in kOwnXmpBody; a new prefix in the body needs its declaration here,
// or the packet is no longer valid namespaced XML.
const char kOwnXmpNamespaces[] =
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
    "xmlns:vxt=\"http://example.org/vxtest/1.0/\" xmlns:vxu=\"urn:example:vx\" "
    "xmlns:Iptc4xmpExt=\"http://iptc.org/std/Iptc4xmpExt/2008-02-29/\" "
    "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
    "xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\"";

// The properties of no item are read as one packet item and written back
// whole into every format; the items' properties come only from items, never
// from a packet (the read one holds none of them, a hand-made one may).
TEST_F(MetadataWrite, XmpPropertiesOfNoItemTravelWhole) {
  // The packet is kept as bytes because it is used twice: embedded in the source photo, and later
  // handed over directly as an item.
  const Bytes ownPacket = XmpPacket(kOwnXmpBody, kOwnXmpNamespaces);
  const std::string source = dir_ / "own.jpg";
  Save(source, WithSegments(EncodeImage(Vx_IMAGE_FORMAT_JPEG, 16, 8, 0, 0, 0),
                            {{0xE1, XmpSegment(std::string(ownPacket.begin(), ownPacket.end()))}}));
  const Items read = Read(&control_, source, VX_META_GROUP_XMP);
  EXPECT_EQ(read.Find(VX_META_GROUP_XMP, VX_XMP_RATING)->Text(), "4");
  EXPECT_EQ(read.Find(VX_META_GROUP_XMP, VX_XMP_CONTACT_CITY)->Text(), "Lyon");
  // Everything in the packet that has no item of its own comes back as one item, itself a packet
  // in text form.
  const Item* other = read.Find(VX_META_GROUP_XMP, VX_XMP_OTHER_PROPERTIES);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->type, uint32_t(VX_META_TYPE_TEXT));
  for (const char* listed : {"Rating", "Label", "CreatorContactInfo", "CiAdrCity"})
    EXPECT_EQ(other->Text().find(listed), std::string::npos) << listed;
  // The quotes are part of the search, so a URI that gained a separator at its end would not
  // match.
  EXPECT_NE(other->Text().find("\"urn:example:vx\""), std::string::npos);

  const std::pair<const char*, const char*> carried[] = {
      {"XMP-dc:Title", "Herbst"},         {"XMP-dc:Title-ja", "\xE7\xA7\x8B"},
      {"XMP-dc:Creator", "A. User"},      {"XMP-dc:Subject", "Baum|Laub"},
      {"XMP-photoshop:City", "Muenchen"}, {"XMP-photoshop:Urgency", "3"},
      {"XMP-vxt:ShotCount", "42"},        {"XMP-vxt:Place", "N\xC3\xBCrnberg"},
      {"XMP-vxu:Frame", "7"},
      {"XMP-iptcExt:LocationShownCity", "Berlin"},
      {"XMP-iptcCore:CreatorCity", "Paris"},  // the item's, not the packet's
  };
  const struct Format {
    int32_t format;
    const char* name;
  } formats[] = {{Vx_IMAGE_FORMAT_JPEG, "x.jpg"}, {Vx_IMAGE_FORMAT_TIFF, "x.tif"},
                 {Vx_IMAGE_FORMAT_PNG, "x.png"}};
  // The read packet no longer holds rating, label or contact city; the hand-made one still has 4,
  // Red and Lyon. Both must give the same files, which shows that the writer filters the packet
  // and does not rely on the reader having done so.
  const std::string packets[] = {other->Text(), std::string(ownPacket.begin(), ownPacket.end())};
  for (const std::string& packet : packets) {
    ItemArray items;
    items.Text(VX_META_GROUP_XMP, VX_XMP_OTHER_PROPERTIES, packet);
    // Competes with the Lyon in the hand-made packet; Paris must win in each format.
    items.Wide(VX_META_GROUP_XMP, VX_XMP_CONTACT_CITY, L"Paris");
    for (const Format& f : formats) {
      // Comparing the address with the start of the array tells the first packet, the read one,
      // from the second.
      SCOPED_TRACE(std::string(f.name) + (&packet == packets ? " read" : " hand-made"));
      Bytes file = EncodeImage(f.format, 16, 8, 0, 0, 0);
      ASSERT_EQ(control_.EmbedMetadata(f.format, file, items.count(), items.data()), 0);
      const std::string path = dir_ / f.name;
      Save(path, file);
      auto tags = ExifTool(path);
      for (const auto& [tag, value] : carried) EXPECT_EQ(tags[tag], value) << tag;
      // No rating or label item was given, so the values in the hand-made packet must vanish
      // rather than fill the gap.
      EXPECT_EQ(tags.count("XMP-xmp:Rating"), 0u);
      EXPECT_EQ(tags.count("XMP-xmp:Label"), 0u);
      // The namespaces keep their URIs.
      const Items back = Read(&control_, path, VX_META_GROUP_XMP);
      // Must be an assertion that ends the test, since the next line dereferences the result of
      // Find.
      ASSERT_TRUE(back.Has(VX_META_GROUP_XMP, VX_XMP_OTHER_PROPERTIES));
      const std::string written = back.Find(VX_META_GROUP_XMP, VX_XMP_OTHER_PROPERTIES)->Text();
      EXPECT_NE(written.find("\"urn:example:vx\""), std::string::npos) << written;
      EXPECT_EQ(written.find("urn:example:vx/"), std::string::npos);
    }
  }
}

}  // namespace
