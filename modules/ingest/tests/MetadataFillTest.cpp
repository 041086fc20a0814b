// The metadata record and its filling from synthetic item lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "CMasterAccess.h"
#include "MetadataFill.h"

namespace {

using vxingest::FillMetadata;

// An item list built by the test; each item's value a copy it owns.
class Items {
 public:
  // Copies exactly length bytes and adds no terminator, so a row can state a length shorter than
  // its text. Returning the list lets a row chain several items in the order they are to be
  // filled.
  Items& Add(int32_t group, int32_t tag, uint32_t type, const void* data, uint32_t length) {
    m_items.emplace_back();
    Raw& r = m_items.back();
    r.group = group;
    r.tag = tag;
    r.type = type;
    r.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    return *this;
  }
  // Each word takes four bytes, so {300, 1} makes an item of length 8. The caller picks the type
  // because rows use both 1 and 0x1002 for words.
  Items& Words(int32_t group, int32_t tag, uint32_t type, std::vector<int32_t> words) {
    return Add(group, tag, type, words.data(), static_cast<uint32_t>(words.size() * 4));
  }
  Items& Float(int32_t group, int32_t tag, float value) { return Add(group, tag, 3, &value, 4); }
  // The length counts the terminating null: "EF 50mm" gives 8.
  Items& Text(int32_t group, int32_t tag, const std::string& text) {
    return Add(group, tag, 4, text.c_str(), static_cast<uint32_t>(text.size() + 1));
  }
  // Counts four bytes a character, which holds only where wchar_t is 32 bits wide. L"Ed" with its
  // null gives 12.
  Items& WideText(int32_t group, int32_t tag, const std::wstring& text, uint32_t type = 5) {
    return Add(group, tag, type, text.c_str(), static_cast<uint32_t>((text.size() + 1) * 4));
  }
  // Builds the plug-in's item array from the stored bytes. Every non-empty value gets a new[]
  // array of its own, so FillMetadata never sees the memory held in m_items.
  void FillInto(Metadata& record) const {
    std::vector<tagMetadataInfo> items(m_items.size());
    for (size_t i = 0; i < m_items.size(); ++i) {
      items[i].nGroup = m_items[i].group;
      items[i].nTag = m_items[i].tag;
      items[i].nValueType = m_items[i].type;
      items[i].nLength = static_cast<uint32_t>(m_items[i].bytes.size());
      if (!m_items[i].bytes.empty()) {
        items[i].pValue = new uint8_t[m_items[i].bytes.size()];
        memcpy(items[i].pValue, m_items[i].bytes.data(), m_items[i].bytes.size());
      }
    }
    FillMetadata(record, items.data(), static_cast<int32_t>(items.size()));
  }

 private:
  struct Raw {
    int32_t group, tag;
    uint32_t type;
    std::vector<uint8_t> bytes;
  };
  std::vector<Raw> m_items;
};

TEST(MetadataRecord, InitMetadataGivesTheAbsentState) {
  vxingest::CMasterAccess access;
  // The record is allocated by InitMetadata and must go back through ReleaseMetadata.
  Metadata* record = nullptr;
  ASSERT_EQ(access.InitMetadata(&record), S_OK);
  ASSERT_NE(record, nullptr);
  const ExifInfo& e = record->stExifInfo;
  // Absent is -1 for these because 0 can be a real value; a flash value of 0, for one, means that
  // it did not fire.
  for (int32_t v : {e.nFlash, e.nExposureMode, e.nWhiteBalanceMode, e.nExposureProgram, e.nMeteringMode,
                    e.nRating, e.nRatingPercent, e.nRecommendedExposureIndex})
    EXPECT_EQ(v, -1);
  EXPECT_EQ(e.pszMake, nullptr);
  EXPECT_EQ(e.pszLensModel, nullptr);
  EXPECT_EQ(e.nISOSpeedRatingCount, 0);
  EXPECT_EQ(e.bHasGPS, 0);
  // Texts have two absent states: some are empty strings, as here, others null pointers, as
  // pszMake above. Code that reads the record has to know which kind a field is.
  EXPECT_STREQ(e.pszDateTime, "");
  EXPECT_EQ(record->stFileInfo.nWidth, 0);
  EXPECT_EQ(record->stIPTCInfo.pszCity, nullptr);
  EXPECT_EQ(record->stXMPInfo.pszRating[0], L'\0');
  EXPECT_EQ(record->stXMPInfo.pszInitialCameraDolly, nullptr);
  EXPECT_EQ(record->nExportRating, 0);
  EXPECT_EQ(access.ReleaseMetadata(record), S_OK);
  EXPECT_EQ(access.ReleaseMetadata(nullptr), E_POINTER);
  EXPECT_EQ(access.InitMetadata(nullptr), E_POINTER);
}

TEST(MetadataRecord, FormatMapKeepsOnlyTheCodecsReadFormats) {
  // The index is the format plus one, so the first entry belongs to -1. Formats 1, 2, 3 and 5 map
  // to themselves; 0, 4 and the values just outside the range, -1 and 6, give 0.
  const int expected[] = {0, 0, 1, 2, 3, 0, 5, 0};
  for (int format = -1; format <= 6; ++format)
    EXPECT_EQ(vxingest::MetadataReadFormat(format), expected[format + 1]) << format;
}

TEST(MetadataFraction, StepwiseTextRule) {
  struct Case {
    float value;
    int32_t numerator, denominator;
  };
  // Fractions come out reduced with the sign on the numerator: 0.004 is 4/1000, so 1/250, and
  // -0.25 is -1/4. Zero, NaN and infinity all give 0/0.
  for (const Case& c : {Case{0.004f, 1, 250}, Case{0.5f, 1, 2}, Case{2.0f, 2, 1}, Case{-0.25f, -1, 4},
                        Case{0.0f, 0, 0}, Case{std::nanf(""), 0, 0},
                        Case{std::numeric_limits<float>::infinity(), 0, 0}, Case{1.5f, 3, 2}}) {
    // Starting from 99 shows that both words are written even when the result is 0/0.
    int32_t n = 99, d = 99;
    vxingest::FloatToFraction(c.value, n, d);
    EXPECT_EQ(n, c.numerator) << c.value;
    EXPECT_EQ(d, c.denominator) << c.value;
  }
  // Beyond 32 bits the words saturate rather than wrap, and the reduction
  // ends promptly.
  int32_t n = 0, d = 0;
  vxingest::FloatToFraction(3.0e38f, n, d);
  EXPECT_EQ(n, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(d, 1);
  vxingest::FloatToFraction(123456.7f, n, d);
  // The nearest float is not exactly 123456.7, so the test asks only that a fractional part
  // survives, not for exact words.
  EXPECT_GT(d, 1);
}

// One row per mapping: the items, and what the record must then hold.
struct FillCase {
  // Becomes part of the gtest test name, so it must be unique and free of spaces and punctuation.
  const char* name;
  std::function<void(Items&)> items;
  std::function<void(const Metadata&)> check;
};

class MetadataFilling : public testing::TestWithParam<FillCase> {};

// Runs one table row: its items function fills the list, FillInto passes that to FillMetadata, and
// check reads the record. Rows whose item must be ignored rely on a freshly constructed record
// already being in the absent state.
TEST_P(MetadataFilling, Row) {
  Metadata record;
  Items items;
  GetParam().items(items);
  items.FillInto(record);
  GetParam().check(record);
}

// Both long texts exceed the limits they test, 79 characters for the software and 2000 for the
// caption.
const std::string kLongSoftware(100, 's');
const std::wstring kLongCaption(3000, L'c');

const FillCase kFillCases[] = {
    {"ExposureTimeFloat", [](Items& i) { i.Float(2, 33434, 0.004f); },
     [](const Metadata& m) {
       EXPECT_EQ(m.stExifInfo.nExposureTimeNume, 1);
       EXPECT_EQ(m.stExifInfo.nExposureTimeDenomi, 250);
     }},
    {"ExposureTimeNaN", [](Items& i) { i.Float(4, 33434, std::nanf("")); },
     [](const Metadata& m) {
       // A NaN leaves 0/0, the same pair FloatToFraction gives.
       EXPECT_EQ(m.stExifInfo.nExposureTimeNume, 0);
       EXPECT_EQ(m.stExifInfo.nExposureTimeDenomi, 0);
     }},
    // Floats given as items: their fractions, in every process locale (the
    // decimal-comma run, cmake/CommaLocale.cmake, reads the same).
    {"ExposureFloatsInEveryLocale",
     [](Items& i) {
       i.Float(2, 37386, 2.8f).Float(2, 33434, 0.125f).Float(2, 37380, -0.5f).Float(2, 37377, 6.5f);
     },
     [](const Metadata& m) {
       const ExifInfo& e = m.stExifInfo;
       // 2.8 is 28/10, reduced to 14/5, and 6.5 is 65/10, reduced to 13/2. Comparing pairs makes a
       // failure print both words.
       EXPECT_EQ(std::make_pair(e.nFocalLengthNume, e.nFocalLengthDenomi), std::make_pair(14, 5));
       EXPECT_EQ(std::make_pair(e.nExposureTimeNume, e.nExposureTimeDenomi), std::make_pair(1, 8));
       EXPECT_EQ(std::make_pair(e.nExposureBiasNume, e.nExposureBiasDenomi), std::make_pair(-1, 2));
       EXPECT_EQ(std::make_pair(e.nShutterSpeedNume, e.nShutterSpeedDenomi), std::make_pair(13, 2));
     }},
    {"FocalLengthRational", [](Items& i) { i.Words(4, 37386, 0x1002, {50, 1}); },
     [](const Metadata& m) {
       EXPECT_EQ(m.stExifInfo.nFocalLengthNume, 50);
       EXPECT_EQ(m.stExifInfo.nFocalLengthDenomi, 1);
     }},
    {"FNumberBothWordsAsStored", [](Items& i) { i.Words(32, 33437, 1, {28, 10}); },
     [](const Metadata& m) {
       // Words that arrive as a pair are kept unreduced: 28/10 does not become 14/5 as the float
       // 2.8 does.
       EXPECT_EQ(m.stExifInfo.nFNumberNume, 28);
       EXPECT_EQ(m.stExifInfo.nFNumberDenomi, 10);
     }},
    {"ResolutionLaterItemWins",
     [](Items& i) { i.Words(2, 282, 0x1002, {300, 1}).Words(2, 283, 0x1002, {72, 1}).Words(2, 296, 1, {0x10002}); },
     [](const Metadata& m) {
       EXPECT_EQ(m.stExifInfo.nResolution, 72u);
       EXPECT_EQ(m.stExifInfo.nResolutionUnit, 2);
     }},
    {"ResolutionZeroDenominator", [](Items& i) { i.Words(2, 282, 0x1002, {300, 0}); },
     [](const Metadata& m) { EXPECT_EQ(m.stExifInfo.nResolution, 300u); }},
    {"SoftwareHeldTextCut", [](Items& i) { i.Text(2, 305, kLongSoftware).Text(2, 306, "2024:01:02 03:04:05 and more"); },
     [](const Metadata& m) {
       EXPECT_EQ(std::string(m.stExifInfo.pszSoftwareUsed), kLongSoftware.substr(0, 79));
       // The date is cut after 19 characters, the length of "2024:01:02 03:04:05".
       EXPECT_STREQ(m.stExifInfo.pszDateTime, "2024:01:02 03:04:05");
     }},
    {"MakeFromWideText", [](Items& i) { i.WideText(2, 271, L"Ca\u00e9", 5).Text(130, 272, "Model X"); },
     [](const Metadata& m) {
       ASSERT_NE(m.stExifInfo.pszMake, nullptr);
       EXPECT_STREQ(m.stExifInfo.pszMake, "Ca\xc3\xa9");
       ASSERT_NE(m.stExifInfo.pszModel, nullptr);
       // Group 130 is 128 + 2; the extra bit does not keep the item from being taken as one of
       // group 2.
       EXPECT_STREQ(m.stExifInfo.pszModel, "Model X");
     }},
    {"TextWithoutNulEndsAtItsLength", [](Items& i) { i.Add(2, 270, 4, "abcdef", 3); },
     [](const Metadata& m) {
       ASSERT_NE(m.stExifInfo.pszImageDescription, nullptr);
       // The stated length of 3 covers no null, so the end must come from the length, not from the
       // "def" that follows in the literal.
       EXPECT_STREQ(m.stExifInfo.pszImageDescription, "abc");
     }},
    {"LensModelUtf8ToWide", [](Items& i) { i.Text(4, 42036, "EF 50mm"); },
     [](const Metadata& m) {
       ASSERT_NE(m.stExifInfo.pszLensModel, nullptr);
       // This field is wide although the item is narrow, the reverse of pszMake above.
       EXPECT_STREQ(m.stExifInfo.pszLensModel, L"EF 50mm");
     }},
    {"IsoValues", [](Items& i) { i.Words(4, 34855, 1, {100, 200, 400}); },
     [](const Metadata& m) {
       // The count follows from the length, 12 bytes at 4 each. The ASSERTs stop the test before
       // the array is indexed.
       ASSERT_EQ(m.stExifInfo.nISOSpeedRatingCount, 3);
       ASSERT_NE(m.stExifInfo.pISOSpeedRating, nullptr);
       EXPECT_EQ(m.stExifInfo.pISOSpeedRating[0], 100);
       EXPECT_EQ(m.stExifInfo.pISOSpeedRating[1], 200);
       EXPECT_EQ(m.stExifInfo.pISOSpeedRating[2], 400);
     }},
    {"ShortIntegerSkipped", [](Items& i) { i.Add(2, 37385, 1, "\x01\x02", 2); },
     [](const Metadata& m) { EXPECT_EQ(m.stExifInfo.nFlash, -1); }},
    {"RatingWords", [](Items& i) { i.Words(2, 18246, 1, {4}).Words(2, 18249, 1, {75}).Words(4, 41987, 1, {1}); },
     [](const Metadata& m) {
       // Ratings come from group 2 and the white balance from group 4, each from a single full
       // word.
       EXPECT_EQ(m.stExifInfo.nRating, 4);
       EXPECT_EQ(m.stExifInfo.nRatingPercent, 75);
       EXPECT_EQ(m.stExifInfo.nWhiteBalanceMode, 1);
     }},
    {"IptcDescriptionCut", [](Items& i) { i.WideText(16, 19, kLongCaption).WideText(16, 18, L"NORWY"); },
     [](const Metadata& m) {
       ASSERT_NE(m.stIPTCInfo.pszDescription, nullptr);
       // 3000 characters are cut to 2000. The ASSERT above matters because a std::wstring must not
       // be built from a null pointer.
       EXPECT_EQ(std::wstring(m.stIPTCInfo.pszDescription), kLongCaption.substr(0, 2000));
       ASSERT_NE(m.stIPTCInfo.pszISOCountryCode, nullptr);
       // Four characters are kept, so the five of "NORWY" lose the last.
       EXPECT_STREQ(m.stIPTCInfo.pszISOCountryCode, L"NORW");
     }},
    {"IptcNotWideIgnored", [](Items& i) { i.Text(16, 16, "Oslo").WideText(16, 11, L"\x1b%G"); },
     [](const Metadata& m) {
       // A narrow text is not converted in this group, so the city stays absent.
       EXPECT_EQ(m.stIPTCInfo.pszCity, nullptr);
       // The escape sequence, which designates UTF-8, is checked only through a flag.
       EXPECT_EQ(m.stIPTCInfo.bContainCodedCharacterSet, 1);
     }},
    // The codec's ";" list becomes the export's line form (a keyword's own
    // line feeds part it too), cut at the field's 64 characters.
    {"IptcKeywordsAsLines", [](Items& i) { i.WideText(16, 22, L"Sturm; Wolken;;A\nB;" + std::wstring(70, L'x')); },
     [](const Metadata& m) {
       ASSERT_NE(m.stIPTCInfo.pszKeywords, nullptr);
       // The empty entry between ";;" and the space after ";" disappear. The four short lines with
       // their line feeds take 6 + 7 + 2 + 2 = 17 characters, which leaves 47 of the 64 for the
       // x's.
       EXPECT_EQ(std::wstring(m.stIPTCInfo.pszKeywords), L"Sturm\nWolken\nA\nB\n" + std::wstring(47, L'x'));
     }},
    {"XmpRatingAndTexts",
     [](Items& i) { i.WideText(64, 43521, L"5").WideText(64, 43522, L"Ed").WideText(64, 44054, L"0"); },
     [](const Metadata& m) {
       EXPECT_STREQ(m.stXMPInfo.pszRating, L"5");
       ASSERT_NE(m.stXMPInfo.pszCreatorTool, nullptr);
       EXPECT_STREQ(m.stXMPInfo.pszCreatorTool, L"Ed");
       ASSERT_NE(m.stXMPInfo.pszInitialCameraDolly, nullptr);
       // The text "0" is a value like any other and must not be taken for absent.
       EXPECT_STREQ(m.stXMPInfo.pszInitialCameraDolly, L"0");
     }},
    {"XmpRatingFirstTwoCharacters", [](Items& i) { i.WideText(64, 43521, L"-1.0"); },
     [](const Metadata& m) { EXPECT_STREQ(m.stXMPInfo.pszRating, L"-1"); }},
    {"MakerNotes",
     [](Items& i) {
       // Tag numbers mean something only together with their group: tag 2 is the lens name here,
       // but the white point in group 1.
       i.Words(128, 7, 1, {400}).Words(128, 8, 0x1002, {24, 1}).Text(128, 2, "Lens A").Words(128, 11, 0x1002, {16, 10});
     },
     [](const Metadata& m) {
       EXPECT_EQ(m.stExifInfo.nMakerNoteISO, 400);
       EXPECT_EQ(m.stExifInfo.nMakerNoteItem8Nume, 24);
       EXPECT_EQ(m.stExifInfo.nMakerNoteItem8Denomi, 1);
       EXPECT_EQ(m.stExifInfo.nSensorFormatFactorNume, 16);
       ASSERT_NE(m.stExifInfo.pszLensName, nullptr);
       EXPECT_STREQ(m.stExifInfo.pszLensName, "Lens A");
     }},
    {"GpsAndOtherGroupsIgnored",
     [](Items& i) { i.Words(8, 2, 0x1002, {59, 1}).Text(8, 305, "gps").Words(8, 33434, 0x1002, {1, 60}).Words(3 | 8, 37385, 1, {1}); },
     [](const Metadata& m) {
       EXPECT_EQ(m.stExifInfo.bHasGPS, 0);
       EXPECT_STREQ(m.stExifInfo.pszSoftwareUsed, "");
       EXPECT_EQ(m.stExifInfo.nExposureTimeDenomi, 0);
       EXPECT_EQ(m.stExifInfo.nFlash, -1);
       EXPECT_EQ(m.stFileInfo.dRAWWhitePointX, 0);
     }},
    {"FileInformation",
     [](Items& i) {
       // Add copies the eight bytes, so the local may end with the lambda.
       const double x = 0.9642;
       i.Words(1, 256, 1, {640}).Words(1, 257, 1, {480}).Words(1, 274, 1, {6}).Words(1, 11, 1, {7}).Add(1, 2, 7, &x, 8);
     },
     [](const Metadata& m) {
       EXPECT_EQ(m.stFileInfo.nWidth, 640);
       EXPECT_EQ(m.stFileInfo.nHeight, 480);
       EXPECT_EQ(m.stFileInfo.nOrientation, 6);
       // The item with tag 11 and value 7 leaves this at 0.
       EXPECT_EQ(m.stFileInfo.nColorProfileSpace, 0);
       EXPECT_DOUBLE_EQ(m.stFileInfo.dRAWWhitePointX, 0.9642);
     }},
    {"SameTagTwiceLaterWinsNoLeak",
     [](Items& i) {
       // Repeats an item for each kind of stored value: narrow text, wide text, the ISO array and
       // converted text. The checks see only that the later one wins; whether the replaced memory
       // was released shows only under a leak checker.
       i.Text(2, 271, "First").Text(2, 271, "Second").WideText(16, 16, L"A").WideText(16, 16, L"B");
       i.WideText(64, 43522, L"x").WideText(64, 43522, L"y").Words(4, 34855, 1, {1}).Words(4, 34855, 1, {2, 3});
       i.Text(4, 42036, "l1").Text(4, 42036, "l2");
     },
     [](const Metadata& m) {
       EXPECT_STREQ(m.stExifInfo.pszMake, "Second");
       EXPECT_STREQ(m.stIPTCInfo.pszCity, L"B");
       EXPECT_STREQ(m.stXMPInfo.pszCreatorTool, L"y");
       // The second ISO list replaces the first rather than extending it: {1} and then {2, 3}
       // gives 2, not 3.
       EXPECT_EQ(m.stExifInfo.nISOSpeedRatingCount, 2);
       EXPECT_STREQ(m.stExifInfo.pszLensModel, L"l2");
     }},
};

// The generator puts the row's name in place of its index, so a failure reads
// Table/MetadataFilling.Row/ExposureTimeFloat and one row can be run with a filter.
INSTANTIATE_TEST_SUITE_P(Table, MetadataFilling, testing::ValuesIn(kFillCases),
                         [](const testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

}  // namespace
