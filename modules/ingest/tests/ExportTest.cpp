// Export and size prediction of the staged plug-in over the recording codec
// stand-in (the combined item array, parameters, result codes, target
// folders), and over the staged codec (real files).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "AccessTree.h"
#include "FakeCodec.h"
#include "SlotCall.h"
#include "TestHarness.h"
#include "codec/VxImageCodec.h"

namespace {

using ingesttest::LoadedAccess;
using ingesttest::StagedPlugin;
using ingesttest::Wide;

// Bits of the flags argument, combined with |. kNoExif and kNoIptcXmp change which groups are
// asked of the source, while kKeywords and kCopyright each let one text of the record through that
// is otherwise left out.
constexpr unsigned kNoExif = 1, kKeywords = 2, kCopyright = 4, kNoIptcXmp = 8;

fakecodec::Item MakeItem(int32_t group, int32_t tag, uint32_t type, std::vector<uint8_t> bytes) {
  fakecodec::Item item;
  item.group = group;
  item.tag = tag;
  item.type = type;
  item.bytes = std::move(bytes);
  return item;
}

// The terminator is counted and copied, so L"Ed" gives 3 * 4 = 12 bytes. The 4 is the size of
// wchar_t on this platform; with a smaller one the copy would read past the text.
std::vector<uint8_t> WideBytes(const std::wstring& text) {
  std::vector<uint8_t> bytes((text.size() + 1) * 4);
  memcpy(bytes.data(), text.c_str(), bytes.size());
  return bytes;
}

// Adds no terminator, unlike WideBytes: where an item should end in a NUL, the test appends it to
// the string itself.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// 32-bit words in the machine's own byte order. A fraction is two of them, numerator first:
// Words({1, 250}) is 8 bytes and stands for 1/250.
std::vector<uint8_t> Words(std::vector<uint32_t> words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

// A 3-byte BGR record over `pixels`.
tagImageData BgrImage(std::vector<uint8_t>& pixels, int width, int height) {
  tagImageData image;
  // Only the address is stored, so the vector must outlive the image and must not be resized while
  // the image is in use.
  image.pData = pixels.data();
  image.nSize = static_cast<int64_t>(pixels.size());
  image.stBaseInfo.nWidth = width;
  image.stBaseInfo.nHeight = height;
  image.stBaseInfo.nBytesPerPixel = 3;
  // Rows follow each other without padding: 8 pixels take 24 bytes, and 4 such rows are the 96
  // bytes of the fixture's buffer.
  image.stBaseInfo.nStride = width * 3;
  return image;
}

// The staged access plug-in beside the recording codec, in a private tree.
class ExportOverFakeCodec : public testing::Test {
 protected:
  // Builds the private tree before loading, because LoadedAccess moves the working folder into
  // Contents and the plug-in is looked up from there. The recording codec takes the real codec's
  // file name so that it is the one found beside the plug-in.
  void SetUp() override {
    const std::string photo = m_dir / "Contents/Kernel/Photo/";
    vxtest::CopyFile(StagedPlugin(), photo + "VxMasterAccess.so");
    vxtest::CopyFile(FAKE_CODEC, photo + "VxImageCodec.so");
    m_access = std::make_unique<LoadedAccess>(m_dir / "Contents");
    ASSERT_NE(m_access->get(), nullptr);
    // Opened by the same path the plug-in's tree holds, so that FakeCodec_State has to come from
    // the library the plug-in calls; a second copy elsewhere would have a state of its own that no
    // export touches.
    m_library = MacUtil::Soloader::OpenFile((photo + "VxImageCodec.so").c_str());
    auto state = reinterpret_cast<FakeCodecStateFn>(MacUtil::Soloader::Entry(m_library, "FakeCodec_State"));
    ASSERT_NE(state, nullptr);
    m_state = state();
    m_source = m_dir / "source.jpg";
    vxtest::WriteFile(m_source, "stands for a picture");
    m_target = m_dir / "out/x.jpg";
    // 8 by 4 pixels of 3 bytes. The buffer gets its final size here, before m_image takes its
    // address.
    m_pixels.assign(8 * 4 * 3, 0x40);
    m_image = BgrImage(m_pixels, 8, 4);
    m_settings = {1, 90, 0, 1, 3, 0, nullptr};
  }
  void TearDown() override {
    // The plug-in goes first, while the codec is still open through m_library. Dropping it also
    // restores the working folder, so the process is out of the temporary tree before that is
    // deleted. m_state must not be used after the close.
    m_access.reset();
    MacUtil::Soloader::CloseFile(m_library);
  }

  // Exports the fixture's image, settings and record, with m_target standing in for an empty
  // target. Record, settings and the codec's counters carry over from one call to the next within
  // a test, so call counts add up.
  HRESULT Export(unsigned flags, BOOL skip = 0, BOOL configure = 0, int orientation = 1,
                 const std::string& target = "") {
    // The wide strings are named locals because the call gets only their c_str() pointers, which
    // have to stay valid until it returns. Wide converts byte by byte, so paths must be plain
    // ASCII.
    const std::wstring t = Wide(target.empty() ? m_target : target), s = Wide(m_source);
    return CallSlot(m_access->get(), kSlotExportFile, &m_image, &m_settings, t.c_str(), 0, flags, &m_record,
                    s.c_str(), orientation, skip, configure);
  }
  // Passes what Export passes with no flags and orientation 1, then the dimensions 4000 by 3000 to
  // predict for and the place for the answer. A null `size` goes through unchanged, which one test
  // relies on.
  HRESULT Predict(const std::string& target, unsigned long* size) {
    const std::wstring t = Wide(target), s = Wide(m_source);
    return CallSlot(m_access->get(), kSlotGetPredictEncodeSize, &m_image, &m_settings, t.c_str(), 0, 0u, &m_record,
                    s.c_str(), 1, BOOL{0}, BOOL{0}, 4000, 3000, size);
  }
  // Gives the first item with this group and tag, or null, which tests use to show that nothing
  // was written. The pointer leads into the codec's recorded vector, so look the item up again
  // after another Export.
  const fakecodec::Item* Find(int32_t group, int32_t tag) const {
    for (const fakecodec::Item& item : m_state->items)
      if (item.group == group && item.tag == tag) return &item;
    return nullptr;
  }
  // The recorded array can end in spare entries whose tag is 0. Those are not counted, so the
  // result may be lower than items.size().
  int Written() const {
    int n = 0;
    for (const fakecodec::Item& item : m_state->items) n += item.tag != 0;
    return n;
  }
  // A copy made with new[], terminator included, for a pointer field of the record. The tests hand
  // it over and do not delete it themselves.
  static wchar_t* Owned(const std::wstring& text) {
    auto* out = new wchar_t[text.size() + 1];
    wmemcpy(out, text.c_str(), text.size() + 1);
    return out;
  }

  // Declared first and so destroyed last: the tree outlasts the members that use files in it.
  vxtest::TempDir m_dir;
  std::unique_ptr<LoadedAccess> m_access;
  void* m_library = nullptr;
  // Lives in the codec library's own memory and is valid only while m_library is open.
  fakecodec::State* m_state = nullptr;
  std::string m_source, m_target;
  std::vector<uint8_t> m_pixels;
  tagImageData m_image;
  tagEncodeSetting m_settings{};
  Metadata m_record;
};

TEST_F(ExportOverFakeCodec, SoftwareAndDateFromTheCaller) {
  m_record.stXMPInfo.pszCreatorTool = Owned(L"Ed");
  ASSERT_EQ(Export(0), S_OK);
  ASSERT_EQ(m_state->encodeCalls, 1);
  EXPECT_EQ(m_state->readMask, 223u);
  EXPECT_EQ(m_state->readFormat, 0);
  const fakecodec::Item* software = Find(2, 305);
  ASSERT_NE(software, nullptr);
  EXPECT_EQ(software->type, 4u);
  // The one creator tool text lands in two items: here as narrow characters with a NUL, 3 bytes,
  // and below as wide characters, 12 bytes.
  EXPECT_EQ(software->bytes, (std::vector<uint8_t>{'E', 'd', 0}));
  const fakecodec::Item* tool = Find(64, 43522);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->type, 5u);
  EXPECT_EQ(tool->bytes, WideBytes(L"Ed"));
  const fakecodec::Item* date = Find(2, 306);
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->type, 4u);
  // EXIF writes a date as "YYYY:MM:DD HH:MM:SS", 19 characters and a NUL. The clock's value is
  // unknown to the test, so it checks just the length, the first colon at index 4 and the NUL at
  // index 19.
  ASSERT_EQ(date->bytes.size(), 20u);
  EXPECT_EQ(date->bytes[4], ':');
  EXPECT_EQ(date->bytes[19], 0);
  const fakecodec::Item* original = Find(4, 36867);  // written empty, without a NUL
  ASSERT_NE(original, nullptr);
  EXPECT_TRUE(original->bytes.empty());
  EXPECT_EQ(Find(2, 282), nullptr);  // no resolution given
  EXPECT_EQ(Find(64, 43521), nullptr);  // rating 0
  EXPECT_EQ(Find(16, 18246), nullptr);
}

TEST_F(ExportOverFakeCodec, CopyrightKeywordsResolutionAndRating) {
  m_record.stIPTCInfo.pszCopyrightNotice = Owned(L"\u00a9A");
  m_record.stIPTCInfo.pszKeywords = Owned(L"a;b");
  m_record.stExifInfo.nResolution = 300;
  m_record.stExifInfo.nResolutionUnit = 2;
  m_record.nExportRating = 3;
  wcscpy(m_record.stXMPInfo.pszRating, L"3");
  ASSERT_EQ(Export(kCopyright), S_OK);
  const fakecodec::Item* notice = Find(16, 32);
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->type, 5u);
  EXPECT_EQ(notice->bytes.size(), 12u);
  const fakecodec::Item* exifCopyright = Find(2, 33432);
  ASSERT_NE(exifCopyright, nullptr);
  EXPECT_EQ(exifCopyright->type, 4u);
  // The literal is split because A is also a hexadecimal digit: written together, \xa9A would be
  // read as one escape. The length 3 covers the two bytes of the sign and the letter.
  EXPECT_EQ(exifCopyright->bytes, Bytes(std::string("\xc2\xa9" "A", 3) + '\0'));
  EXPECT_EQ(Find(16, 22), nullptr);  // keywords only with their flag
  // The single nResolution fills both tags with the fraction 300/1.
  for (int tag : {282, 283}) {
    const fakecodec::Item* r = Find(2, tag);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->type, 0x1002u);
    EXPECT_EQ(r->bytes, Words({300, 1}));
  }
  const fakecodec::Item* unit = Find(2, 296);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->type, 1u);
  EXPECT_EQ(unit->bytes, Words({2}));
  // The rating also appears twice, as wide text in group 64 and as a 32-bit word in group 16; the
  // record has a field of each kind, and both are set above.
  ASSERT_NE(Find(64, 43521), nullptr);
  EXPECT_EQ(Find(64, 43521)->bytes, WideBytes(L"3"));
  ASSERT_NE(Find(16, 18246), nullptr);
  EXPECT_EQ(Find(16, 18246)->bytes, Words({3}));

  // Same record as before, so the keyword item now appears because of the flag alone.
  ASSERT_EQ(Export(kCopyright | kKeywords), S_OK);
  ASSERT_NE(Find(16, 22), nullptr);
  EXPECT_EQ(Find(16, 22)->bytes, WideBytes(L"a;b"));
}

// The source's items: what the drop rules keep and what they never copy.
class ExportSourceItems : public ExportOverFakeCodec {
 protected:
  // The base runs first because it obtains m_state, which the list is stored into.
  void SetUp() override {
    ExportOverFakeCodec::SetUp();
    // 18 items, of which an export without flags keeps 6. Tag 18246 stands in groups 16 and 2 on
    // purpose, since items are told apart by group and tag together.
    m_state->sourceItems = {
        MakeItem(2, 271, 4, Bytes(std::string("Vendor") + '\0')),
        MakeItem(2, 305, 4, Bytes("old")), MakeItem(2, 306, 4, Bytes("old")), MakeItem(2, 33432, 4, Bytes("c")),
        MakeItem(4, 33434, 0x1002, Words({1, 250})), MakeItem(4, 37500, 6, Bytes("mn")),
        MakeItem(4, 42036, 4, Bytes("lens")), MakeItem(4, 36867, 4, Bytes("then")),
        MakeItem(8, 2, 0x1002, Words({59, 1, 54, 1, 0, 1})),
        MakeItem(16, 16, 5, WideBytes(L"Oslo")), MakeItem(16, 11, 4, Bytes("x")), MakeItem(16, 18246, 1, Words({5})),
        MakeItem(64, 43521, 5, WideBytes(L"5")), MakeItem(64, 44033, 5, WideBytes(L"equirectangular")),
        MakeItem(64, 43785, 5, WideBytes(L"r")), MakeItem(128, 7, 1, Words({400})), MakeItem(1, 256, 1, Words({8})),
        MakeItem(2, 18246, 1, Words({4})),
    };
  }
};

TEST_F(ExportSourceItems, DropRulesKeepTheRestInOrder) {
  ASSERT_EQ(Export(0), S_OK);
  std::vector<std::pair<int32_t, int32_t>> front;
  // Kept source items come before the caller's values and in the source's order, so the six
  // survivors must be exactly the first six entries.
  for (size_t i = 0; i < 6; ++i) front.emplace_back(m_state->items[i].group, m_state->items[i].tag);
  EXPECT_EQ(front, (std::vector<std::pair<int32_t, int32_t>>{{2, 271}, {4, 33434}, {8, 2}, {16, 11}, {64, 44033}, {1, 256}}));
  EXPECT_EQ(m_state->items[0].bytes, Bytes(std::string("Vendor") + '\0'));
  EXPECT_EQ(m_state->items[2].bytes, Words({59, 1, 54, 1, 0, 1}));
  // The source's 2/306 and 4/36867 are not in this list because the export writes items of its own
  // under those tags, so finding one would prove nothing.
  for (auto dropped : std::vector<std::pair<int32_t, int32_t>>{{4, 37500}, {4, 42036}, {16, 16}, {16, 18246},
                                                                {64, 43521}, {64, 43785}, {128, 7}, {2, 18246}, {2, 33432}})
    EXPECT_EQ(Find(dropped.first, dropped.second), nullptr) << dropped.first << "/" << dropped.second;
  // 6 surviving items and the 50 spare ones.
  EXPECT_EQ(m_state->items.size(), 56u);
}

// The creator tool is set, yet it may reach only its group 64 item: the group 2 copy falls under
// the flag together with the dates. Group 8 stays although groups 2 and 4 go.
TEST_F(ExportSourceItems, WithoutExifKeepsGpsAndWritesNoSoftwareOrDate) {
  m_record.stXMPInfo.pszCreatorTool = Owned(L"Ed");
  ASSERT_EQ(Export(kNoExif), S_OK);
  EXPECT_EQ(m_state->readMask, 89u);
  EXPECT_NE(Find(8, 2), nullptr);
  EXPECT_NE(Find(16, 11), nullptr);
  for (auto absent : std::vector<std::pair<int32_t, int32_t>>{{2, 271}, {4, 33434}, {2, 305}, {2, 306}, {4, 36867}})
    EXPECT_EQ(Find(absent.first, absent.second), nullptr) << absent.second;
  EXPECT_NE(Find(64, 43522), nullptr);
}

TEST_F(ExportSourceItems, MasksByFlags) {
  // The mask is a sum of group numbers. Without flags it is 1+2+4+8+16+64+128 = 223; kNoExif takes
  // away 2, 4 and 128, leaving 89; kNoIptcXmp takes away 16 and 64, leaving 143; both leave 1+8 =
  // 9. The last case shows that the bits 16 and 32 leave the mask alone.
  const std::pair<unsigned, uint32_t> cases[] = {{0, 223}, {kNoExif, 89}, {kNoIptcXmp, 143}, {kNoIptcXmp | kNoExif, 9},
                                                 {16 | 32, 223}};
  for (const auto& c : cases) {
    ASSERT_EQ(Export(c.first), S_OK);
    EXPECT_EQ(m_state->readMask, c.second) << c.first;
  }
}

// The source holds the city Oslo and the record Bergen, both for item 16/16, so the bytes tell
// which side the item came from.
TEST_F(ExportSourceItems, SkipSourceItemsKeepsOnlyTheCallersValues) {
  m_record.stIPTCInfo.pszCity = Owned(L"Bergen");
  ASSERT_EQ(Export(0, 1), S_OK);
  EXPECT_EQ(Find(2, 271), nullptr);
  EXPECT_EQ(Find(8, 2), nullptr);
  ASSERT_NE(Find(16, 16), nullptr);
  EXPECT_EQ(Find(16, 16)->bytes, WideBytes(L"Bergen"));
  // The caller's first value (the date, step 4) at the front.
  EXPECT_EQ(m_state->items[0].group, 2);
  EXPECT_EQ(m_state->items[0].tag, 306);
}

// A source that cannot be read does not fail the export: the codec is still called, with an empty
// array that lacks even the creator tool set here. The codec's answer 7 counts as success, like
// the other small positive answer tested below.
TEST_F(ExportSourceItems, UnreadableSourceGivesNoMetadataAtAll) {
  m_state->refuseRead = true;
  m_state->encodeAnswer = 7;
  m_record.stXMPInfo.pszCreatorTool = Owned(L"Ed");
  EXPECT_EQ(Export(0), S_OK);
  EXPECT_EQ(m_state->encodeCalls, 1);
  EXPECT_TRUE(m_state->items.empty());
}

TEST_F(ExportOverFakeCodec, EveryCallerValueFindsAnItem) {
  IPTCInfo& i = m_record.stIPTCInfo;
  XMPInfo& x = m_record.stXMPInfo;
  // Goes through the addresses of 43 text fields and gives each its own allocation, so that no two
  // fields of the record share a pointer.
  for (wchar_t** f : {&i.pszCity, &i.pszCountry, &i.pszISOCountryCode, &i.pszCreator, &i.pszJobTitle,
                      &i.pszJobIdentifier, &i.pszStatusTitle, &i.pszDescription, &i.pszProvinceState,
                      &i.pszSubLocation, &i.pszHeadLine, &i.pszDescriptionWriter, &i.pszCategory,
                      &i.pszOtherCategories, &i.pszSpecialInstruction, &i.pszCredit, &i.pszSource,
                      &i.pszDateCreated, &i.pszKeywords, &i.pszCopyrightNotice,
                      &x.pszCreatorTool, &x.pszColorLabel, &x.pszProjectionType, &x.pszCroppedAreaImageWidthPixels,
                      &x.pszCroppedAreaImageHeightPixels, &x.pszFullPanoWidthPixels, &x.pszFullPanoHeightPixels,
                      &x.pszCroppedAreaLeftPixels, &x.pszCroppedAreaTopPixels, &x.pszAddress, &x.pszCity,
                      &x.pszCountry, &x.pszState, &x.pszPostalCode, &x.pszPhone, &x.pszEmail, &x.pszWebsite,
                      &x.pszSubjectCode, &x.pszIntellectualGenre, &x.pszScene, &x.pszUsageTerms,
                      &x.pszWebStatement, &x.pszRightsMarked})
    *f = Owned(L"v");
  m_record.stExifInfo.pszLensModel = Owned(L"lens");
  m_record.stExifInfo.nResolution = 72;
  m_record.nExportRating = 2;
  wcscpy(x.pszRating, L"2");
  ASSERT_EQ(Export(kKeywords | kCopyright), S_OK);
  // 50 values of the record's fields, the keywords, and the copyright twice.
  EXPECT_EQ(Written(), 53);
  EXPECT_NE(Find(64, 43780), nullptr);  // the last value in the writing order
  EXPECT_NE(Find(16, 27), nullptr);
}

TEST_F(ExportOverFakeCodec, ParametersFromTheSettings) {
  // One row: the settings and orientation handed in, then what the codec must receive for them.
  struct Case {
    tagEncodeSetting settings;
    int orientation;
    int32_t format, colorSpace, outOrientation, compression, imageFormat;
  };
  // Values pass through or fall back. Format 4, colour space 7 and compression 3 become 0, and
  // orientations 9 and 0 become 1, while 6 and 8 are kept. The image's own format is 1 in the two
  // rows whose compression is 1 or 2, otherwise 0.
  const Case cases[] = {
      {{1, 80, 0, 1, 3, 2, nullptr}, 6, 1, 1, 6, 0, 0},
      {{4, 80, 0, 7, 3, 0, nullptr}, 9, 0, 0, 1, 0, 0},
      {{2, 0, 2, 3, 6, -1, nullptr}, 0, 2, 3, 1, 2, 1},
      {{2, 0, 1, 2, 8, 4, nullptr}, 8, 2, 2, 8, 1, 1},
      {{5, 9, 3, 0, 4, 0, nullptr}, 1, 5, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    m_settings = c.settings;
    // Cleared each round, so that a 1 left by an earlier row cannot be taken for this row's
    // result.
    m_image.nFormat = 0;
    ASSERT_EQ(Export(0, 0, 0, c.orientation), S_OK);
    const tagEncodeParam& p = m_state->param;
    EXPECT_EQ(p.nFormat, c.format);
    EXPECT_EQ(p.nOutputColorSpace, c.colorSpace);
    EXPECT_EQ(p.nOrientation, c.outOrientation);
    EXPECT_EQ(p.nTiffCompression, c.compression);
    EXPECT_EQ(p.nEncodeOption, 3);
    EXPECT_EQ(p.nQuality, c.settings.nQuality);
    EXPECT_EQ(p.nBytesPerPixel, c.settings.nBytesPerPixel);
    EXPECT_EQ(p.nThreadCount, c.settings.nThreadCount);
    EXPECT_EQ(p.nColorWord[0], 255);
    EXPECT_EQ(m_state->imageFormat, c.imageFormat);
  }
  // The five exports above passed configure as 0. The next one passes 1 with the last row's
  // settings still in force, hence format 5 as the codec to configure.
  EXPECT_EQ(m_state->configCalls, 0);
  ASSERT_EQ(Export(0, 0, 1), S_OK);
  EXPECT_EQ(m_state->configCalls, 1);
  EXPECT_EQ(m_state->configCodec, 5);
  EXPECT_EQ(m_state->configValue, 5);
}

TEST_F(ExportOverFakeCodec, CodecResultsTranslated) {
  // Negative answers become E_FAIL and small positive ones S_OK; the listed codes each get their
  // own result. They do not follow the hundreds: 768 and 769 give 0x81 codes, but 770 gives
  // 0x82000002.
  const std::pair<HRESULT, HRESULT> cases[] = {
      {256, static_cast<HRESULT>(0x82000000)}, {257, static_cast<HRESULT>(0x82000003)},
      {512, static_cast<HRESULT>(0x82000001)}, {768, static_cast<HRESULT>(0x81000000)},
      {769, static_cast<HRESULT>(0x81000004)}, {770, static_cast<HRESULT>(0x82000002)},
      {-5, E_FAIL}, {3, S_OK}, {0, S_OK}};
  for (const auto& c : cases) {
    m_state->encodeAnswer = c.first;
    EXPECT_EQ(Export(0), c.second) << c.first;
  }
}

TEST_F(ExportOverFakeCodec, TargetLengthAndFolders) {
  // 1,024 characters: refused before the codec is reached.
  std::string longTarget = m_dir.path() + "/";
  longTarget += std::string(1024 - longTarget.size(), 'n');
  // Checks the test's own arithmetic, since one character less would be an accepted length.
  ASSERT_EQ(longTarget.size(), 1024u);
  EXPECT_EQ(Export(0, 0, 0, 1, longTarget), static_cast<HRESULT>(0x81000002));
  EXPECT_EQ(m_state->encodeCalls, 0);
  // 1,023 characters through folders that do not exist yet.
  std::string accepted = m_dir.path() + "/" + std::string(200, 'a') + "/" + std::string(200, 'b') + "/";
  // The folder names stay at 200 characters because common file systems stop at 255. The last part
  // fills up the rest and may be longer than that, so the test looks at the parent folder and the
  // call count, not at a file.
  accepted += std::string(1023 - accepted.size(), 'c');
  ASSERT_EQ(accepted.size(), 1023u);
  EXPECT_EQ(Export(0, 0, 0, 1, accepted), S_OK);
  EXPECT_EQ(m_state->encodeCalls, 1);
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(accepted).parent_path()));

  EXPECT_EQ(Export(0, 0, 0, 1, m_dir / "p1/p2/f/x.jpg"), S_OK);
  EXPECT_TRUE(std::filesystem::is_directory(m_dir / "p1/p2/f"));
  vxtest::WriteFile(m_dir / "plain", "a file");
  // A plain file stands where a folder is needed. This has its own code, different from the one
  // for a target that is too long.
  EXPECT_EQ(Export(0, 0, 0, 1, m_dir / "plain/sub/x.jpg"), static_cast<HRESULT>(0x81000001));
  // Only the 1,023-character target and the p1 target reached the codec; both refusals came before
  // it.
  EXPECT_EQ(m_state->encodeCalls, 2);

  unsigned long size = 0;
  // Prediction prepares the target's folders just as an export does, and is refused in the same
  // way when it cannot.
  EXPECT_EQ(Predict(m_dir / "q1/q2/q3/x.jpg", &size), S_OK);
  EXPECT_TRUE(std::filesystem::is_directory(m_dir / "q1/q2/q3"));
  EXPECT_EQ(Predict(m_dir / "plain/sub/x.jpg", &size), static_cast<HRESULT>(0x81000001));
}

TEST_F(ExportOverFakeCodec, PredictionHandsTheSameRequestToThePredictor) {
  m_record.stXMPInfo.pszCreatorTool = Owned(L"Ed");
  // A value other than the fixture's 0, so that the checks of compression and image format below
  // show the settings really reached the predictor.
  m_settings.nTiffCompression = 1;
  unsigned long size = 0;
  ASSERT_EQ(Predict(m_target, &size), S_OK);
  EXPECT_EQ(size, 4321u);
  EXPECT_EQ(m_state->predictorSets, 1);
  EXPECT_EQ(m_state->predictorGets, 1);
  EXPECT_EQ(m_state->predictWidth, 4000);
  EXPECT_EQ(m_state->predictHeight, 3000);
  EXPECT_EQ(m_state->param.nTiffCompression, 1);
  EXPECT_EQ(m_state->imageFormat, 1);
  EXPECT_NE(Find(2, 305), nullptr);
  EXPECT_EQ(m_state->encodeCalls, 0);
  EXPECT_EQ(Predict(m_target, nullptr), E_POINTER);
}

// One argument is null at a time and the others are valid, so each E_POINTER belongs to that
// argument. The casts give the null the pointer type the slot expects.
TEST_F(ExportOverFakeCodec, NullArguments) {
  const std::wstring t = Wide(m_target);
  IMasterAccess* a = m_access->get();
  EXPECT_EQ(CallSlot(a, kSlotExportFile, static_cast<tagImageData*>(nullptr), &m_settings, t.c_str(), 0, 0u,
                     &m_record, t.c_str(), 1, BOOL{0}, BOOL{0}),
            E_POINTER);
  EXPECT_EQ(CallSlot(a, kSlotExportFile, &m_image, static_cast<tagEncodeSetting*>(nullptr), t.c_str(), 0, 0u,
                     &m_record, t.c_str(), 1, BOOL{0}, BOOL{0}),
            E_POINTER);
  EXPECT_EQ(CallSlot(a, kSlotExportFile, &m_image, &m_settings, static_cast<const wchar_t*>(nullptr), 0, 0u,
                     &m_record, t.c_str(), 1, BOOL{0}, BOOL{0}),
            E_POINTER);
  EXPECT_EQ(m_state->encodeCalls, 0);
}

}  // namespace

namespace {

// The staged tree: real files with merged metadata, and a prediction.
class ExportThroughTheStagedCodec : public testing::Test {
 protected:
  vxtest::TempDir m_dir;
};

TEST_F(ExportThroughTheStagedCodec, MergedMetadataInARealFile) {
  const std::string source = ingesttest::TaggedJpeg(m_dir / "source.jpg");
  const std::string target = m_dir / "made/new/out.jpg";
  // From here to the end of the test the working folder is the application tree, and a relative
  // path would be resolved there.
  ingesttest::LoadedAccess access(vxtest::AppDir());
  ASSERT_NE(access.get(), nullptr);
  std::vector<uint8_t> pixels(64 * 48 * 3);
  // The cast wraps at 256, so index 37 gives 259 - 256 = 3; the picture varies instead of being
  // one flat colour.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  tagImageData image = BgrImage(pixels, 64, 48);
  tagEncodeSetting settings{1, 90, 0, 1, 3, 0, nullptr};
  Metadata record;
  record.stXMPInfo.pszCreatorTool = new wchar_t[4]{L'E', L'd', L'\0', L'\0'};
  record.nExportRating = 3;
  wcscpy(record.stXMPInfo.pszRating, L"3");
  const std::wstring t = Wide(target), s = Wide(source);
  // The source is merged in (skip is 0) and the codec is configured (the last argument is 1),
  // which the fixture's default export leaves off.
  ASSERT_EQ(CallSlot(access.get(), kSlotExportFile, &image, &settings, t.c_str(), 0, 0u, &record, s.c_str(), 1,
                     BOOL{0}, BOOL{1}),
            S_OK);
  ASSERT_TRUE(std::filesystem::exists(target));
  // Make and the GPS reference can come only from the source, Software only from the record, and
  // the width from the pixels; together they show that both sides were merged into the new file.
  EXPECT_EQ(ingesttest::ExifToolTag(target, "Make"), "Vendor");
  EXPECT_EQ(ingesttest::ExifToolTag(target, "Software"), "Ed");
  EXPECT_EQ(ingesttest::ExifToolTag(target, "XMP:Rating"), "3");
  EXPECT_EQ(ingesttest::ExifToolTag(target, "GPSLatitudeRef"), "N");
  EXPECT_EQ(ingesttest::ExifToolTag(target, "ImageWidth"), "64");

  // A prediction from a proxy whose longer side is 512 writes no file.
  std::vector<uint8_t> proxyPixels(512 * 384 * 3, 0x80);
  tagImageData proxy = BgrImage(proxyPixels, 512, 384);
  const std::string predicted = m_dir / "guess/out.jpg";
  const std::wstring p = Wide(predicted);
  unsigned long size = 0;
  ASSERT_EQ(CallSlot(access.get(), kSlotGetPredictEncodeSize, &proxy, &settings, p.c_str(), 0, 0u, &record,
                     s.c_str(), 1, BOOL{0}, BOOL{0}, 4000, 3000, &size),
            S_OK);
  EXPECT_GT(size, 0u);
  // Only the file must be missing; its folder may have been made.
  EXPECT_FALSE(std::filesystem::exists(predicted));
}

}  // namespace
