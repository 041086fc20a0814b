// The item-to-field mapping of the metadata record and its conversions. Item
// values are read only within their byte length: a text without a NUL
// inside it ends at the length, a value shorter than its kind is skipped.
#include "MetadataFill.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>
#include <new>
#include <string>

#include "platform/VxNumberText.h"
#include "support/CocoaHelper.h"

namespace vxingest {

namespace {

// Group bits that make an item an EXIF item (with the summary group, 32).
constexpr int32_t kExifGroupBits = VX_META_GROUP_EXIF | VX_META_GROUP_EXIF_SUB | VX_META_GROUP_MAKER_NOTE;

// An item with a pointer but a zero length counts as empty, so whatever the field held before
// stays.
bool HasValue(const tagMetadataInfo& item) { return item.pValue && item.nLength > 0; }

// Reads the 32-bit word at position index, counted from 0; index 1 needs at least 8 bytes. The
// copy goes through memcpy because pValue is a byte pointer with no promise of int32_t alignment.
// On failure out is untouched, which the callers rely on to keep a field's earlier value.
bool Word(const tagMetadataInfo& item, int index, int32_t& out) {
  if (!item.pValue || item.nLength < sizeof(int32_t) * (index + 1)) return false;
  memcpy(&out, item.pValue + sizeof(int32_t) * index, sizeof(out));
  return true;
}

bool CopyWord(const tagMetadataInfo& item, int32_t& field) {
  int32_t value;
  if (!Word(item, 0, value)) return false;
  field = value;
  return true;
}

// Both words or neither: a 4-byte value changes nothing, so a new numerator never stands beside an
// old denominator.
void CopyPair(const tagMetadataInfo& item, int32_t& first, int32_t& second) {
  int32_t a, b;
  if (Word(item, 0, a) && Word(item, 1, b)) {
    first = a;
    second = b;
  }
}

// The value's wide characters up to its NUL or its length.
std::wstring WideValue(const tagMetadataInfo& item) {
  std::wstring text;
  if (!item.pValue) return text;
  // The division drops a trailing partial character: with a 4-byte wchar_t, 10 bytes give 2 units.
  const size_t units = item.nLength / sizeof(wchar_t);
  for (size_t i = 0; i < units; ++i) {
    wchar_t c;
    memcpy(&c, item.pValue + i * sizeof(wchar_t), sizeof(c));
    if (c == L'\0') break;
    text.push_back(c);
  }
  return text;
}

// The value's bytes up to its NUL or its length.
std::string ByteValue(const tagMetadataInfo& item) {
  if (!item.pValue) return std::string();
  const char* p = reinterpret_cast<const char*>(item.pValue);
  // memchr stops at nLength, so a value without a NUL is not read past its end; 7 bytes holding
  // "ABC", a NUL and three more give "ABC".
  const void* nul = memchr(p, '\0', item.nLength);
  return std::string(p, nul ? static_cast<const char*>(nul) - p : item.nLength);
}

// 8-bit text as UTF-8: the bytes of a type-4 value, otherwise the wide value
// converted.
std::string Utf8Value(const tagMetadataInfo& item) {
  if (item.nValueType == VX_META_TYPE_TEXT) return ByteValue(item);
  return convertWideCharStringToCppStdString(WideValue(item).c_str());
}

// Replaces a heap text the record owns. An empty item returns before the old text is freed, so it
// cannot erase an earlier value. The maker-note path arrives here without a HasValue check, which
// is why the check is repeated.
void OwnedText(const tagMetadataInfo& item, char*& field) {
  if (!HasValue(item)) return;
  const std::string text = Utf8Value(item);
  FreeOwned(field);
  field = new (std::nothrow) char[text.size() + 1];
  if (field) memcpy(field, text.c_str(), text.size() + 1);
}

// For texts stored inside the record itself: Width is deduced from the array, so the limit follows
// the field's declaration. With a Width of 20, a 25-byte text keeps its first 19 bytes and gets a
// NUL. The cut counts bytes, not characters.
template <size_t Width>
void HeldText(const tagMetadataInfo& item, char (&field)[Width]) {
  std::string text = Utf8Value(item);
  if (text.size() > Width - 1) text.resize(Width - 1);
  memcpy(field, text.c_str(), text.size() + 1);
}

// A wide text of at most `maximum` characters in a new array of `slots`.
wchar_t* NewWide(const std::wstring& text, size_t maximum, size_t slots) {
  // The terminator lands at index n, which can equal maximum, so slots must be greater than
  // maximum. Callers pass maximum + 1.
  wchar_t* out = new (std::nothrow) wchar_t[slots];
  if (!out) return nullptr;
  const size_t n = std::min(text.size(), maximum);
  wmemcpy(out, text.data(), n);
  out[n] = L'\0';
  return out;
}

// Unlike the other texts, the value is taken as UTF-8 bytes whatever its nValueType says, then
// widened, because this field is a wchar_t text.
void LensModel(const tagMetadataInfo& item, wchar_t*& field) {
  if (!HasValue(item)) return;
  const std::wstring wide = CocoaHelper::convertUtf8StringToCppStdWString(ByteValue(item).c_str());
  FreeOwned(field);
  // UTF-8 decodes to no more characters than it has bytes, so a limit of nLength cuts nothing. The
  // cast comes before the + 1 so that the sum is made in size_t.
  field = NewWide(wide, item.nLength, static_cast<size_t>(item.nLength) + 1);
}

// A rational field pair: two words for the rational types, else one float.
void Rational(const tagMetadataInfo& item, int32_t& numerator, int32_t& denominator) {
  // A non-rational type is read as a float: 0.004 is printed as "0.004000" and becomes 1 / 250 in
  // FloatToFraction. A rational pair is stored as it came, without reducing it.
  if (item.nValueType == VX_META_TYPE_SRATIONAL || item.nValueType == VX_META_TYPE_URATIONAL) {
    CopyPair(item, numerator, denominator);
    return;
  }
  if (!item.pValue || item.nLength < sizeof(float)) return;
  float value;
  memcpy(&value, item.pValue, sizeof(value));
  FloatToFraction(value, numerator, denominator);
}

void Resolution(const tagMetadataInfo& item, uint32_t& field) {
  int32_t n, d;
  if (!Word(item, 0, n) || !Word(item, 1, d)) return;
  // The words are divided as unsigned, so one with its top bit set does not turn negative. 720000
  // / 10000 gives 72, and 599 / 2 gives 299 because the fraction is dropped. A zero denominator
  // keeps the numerator instead of dividing.
  const uint32_t un = static_cast<uint32_t>(n), ud = static_cast<uint32_t>(d);
  field = ud == 0 ? un : un / ud;
}

// Copies pValue without a null check of its own; it depends on FillMetadata having tested HasValue
// first.
void IsoValues(const tagMetadataInfo& item, ExifInfo& exif) {
  const int32_t count = static_cast<int32_t>(item.nLength / 4);
  FreeOwned(exif.pISOSpeedRating);
  exif.nISOSpeedRatingCount = count;
  // At least one slot is allocated, so an item shorter than 4 bytes gives a count of 0 with a
  // valid pointer.
  exif.pISOSpeedRating = new (std::nothrow) int32_t[count > 0 ? count : 1];
  if (exif.pISOSpeedRating && count > 0) memcpy(exif.pISOSpeedRating, item.pValue, count * sizeof(int32_t));
}

void FillFileInfo(FileInfo& info, const tagMetadataInfo& item) {
  switch (item.nTag) {
    case VX_FILEINFO_WIDTH: CopyWord(item, info.nWidth); break;
    case VX_FILEINFO_HEIGHT: CopyWord(item, info.nHeight); break;
    case VX_FILEINFO_ORIENTATION: CopyWord(item, info.nOrientation); break;
    case VX_FILEINFO_RAW_SDK_MODE: CopyWord(item, info.nRawSDKMode); break;
    case VX_FILEINFO_COLORS: CopyWord(item, info.nColors); break;
    case VX_FILEINFO_RAW_WHITE_POINT_X:
    case VX_FILEINFO_RAW_WHITE_POINT_Y:
    case VX_FILEINFO_RAW_WHITE_POINT_Z: {
      // The white points are 8-byte doubles, so CopyWord does not fit them. The null test has
      // already been made by FillMetadata; only the length remains to be checked here.
      if (item.nLength < sizeof(double)) break;
      double value;
      memcpy(&value, item.pValue, sizeof(value));
      (item.nTag == VX_FILEINFO_RAW_WHITE_POINT_X   ? info.dRAWWhitePointX
       : item.nTag == VX_FILEINFO_RAW_WHITE_POINT_Y ? info.dRAWWhitePointY
                                                    : info.dRAWWhitePointZ) = value;
      break;
    }
    case VX_FILEINFO_COLOR_PROFILE_SPACE: {
      int32_t space;
      // Only 1 to 3 are kept: a word of 65535 is stored as 0. A value shorter than a word leaves
      // the field as it was.
      if (Word(item, 0, space)) info.nColorProfileSpace = space >= 1 && space <= 3 ? space : 0;
      break;
    }
    default: break;
  }
}

// Called for items that have not passed HasValue, so each case must go through a helper that
// checks pointer and length itself, as OwnedText, CopyWord and CopyPair do.
void FillMakerNote(ExifInfo& exif, const tagMetadataInfo& item) {
  switch (item.nTag) {
    case VX_MN_LENS_NAME: OwnedText(item, exif.pszLensName); break;
    case VX_MN_LENS_MODEL: OwnedText(item, exif.pszMakerNoteLensModel); break;
    case VX_MN_CAMERA_PROFILE: OwnedText(item, exif.pszMakerNoteCameraProfile); break;
    case VX_MN_LENS_ID: CopyWord(item, exif.nLensID); break;
    case VX_MN_FOCUS_DISTANCE: CopyWord(item, exif.nFocusDistance); break;
    case VX_MN_FOCAL_LENGTH: CopyWord(item, exif.nMakerNoteFocalLength); break;
    case VX_MN_ISO: CopyWord(item, exif.nMakerNoteISO); break;
    case VX_MN_LENS_MIN_FOCAL: CopyPair(item, exif.nMakerNoteItem8Nume, exif.nMakerNoteItem8Denomi); break;
    case VX_MN_LENS_MAX_FOCAL: CopyPair(item, exif.nMakerNoteItem9Nume, exif.nMakerNoteItem9Denomi); break;
    case VX_MN_SENSOR_FORMAT_FACTOR:
      CopyPair(item, exif.nSensorFormatFactorNume, exif.nSensorFormatFactorDenomi);
      break;
    default: break;
  }
}

// The case labels are EXIF tag numbers. The helper fixes how a field is stored: HeldText fills an
// array within the record, OwnedText replaces an allocated text, and Rational also accepts a float
// where CopyPair takes two words whatever the type.
void FillExif(ExifInfo& exif, const tagMetadataInfo& item) {
  switch (item.nTag) {
    case 37378: CopyPair(item, exif.nApertureNume, exif.nApertureDenomi); break;
    case 272: OwnedText(item, exif.pszModel); break;
    case 271: OwnedText(item, exif.pszMake); break;
    case 306: HeldText(item, exif.pszDateTime); break;
    case 305: HeldText(item, exif.pszSoftwareUsed); break;
    case 36867: HeldText(item, exif.pszDateTimeOriginal); break;
    case 36868: HeldText(item, exif.pszDateTimeDigitalize); break;
    case 37385: CopyWord(item, exif.nFlash); break;
    case 41986: CopyWord(item, exif.nExposureMode); break;
    case 41987: CopyWord(item, exif.nWhiteBalanceMode); break;
    case 37386: Rational(item, exif.nFocalLengthNume, exif.nFocalLengthDenomi); break;
    case 34855: IsoValues(item, exif); break;
    case 37377: Rational(item, exif.nShutterSpeedNume, exif.nShutterSpeedDenomi); break;
    case 33434: Rational(item, exif.nExposureTimeNume, exif.nExposureTimeDenomi); break;
    case 37380: Rational(item, exif.nExposureBiasNume, exif.nExposureBiasDenomi); break;
    case 34850: CopyWord(item, exif.nExposureProgram); break;
    case 37383: CopyWord(item, exif.nMeteringMode); break;
    case 33437: CopyPair(item, exif.nFNumberNume, exif.nFNumberDenomi); break;
    case 33432: OwnedText(item, exif.pszCopyright); break;
    case VX_META_TAG_RATING: CopyWord(item, exif.nRating); break;
    case VX_META_TAG_RATING_PERCENT: CopyWord(item, exif.nRatingPercent); break;
    case 34866: CopyWord(item, exif.nRecommendedExposureIndex); break;
    case 42036: LensModel(item, exif.pszLensModel); break;
    case 41989: CopyWord(item, exif.nFocalLengthIn35mmFilm); break;
    // Horizontal and vertical resolution share one field, so the later of the two items in the
    // list wins.
    case 282:
    case 283: Resolution(item, exif.nResolution); break;
    case 296: {
      int32_t unit;
      // The field is 16 bits wide, so only the low half of the word is kept: 65538 is stored as 2.
      if (Word(item, 0, unit)) exif.nResolutionUnit = static_cast<uint16_t>(unit & 0xFFFF);
      break;
    }
    case 270: OwnedText(item, exif.pszImageDescription); break;
    default: break;
  }
}

// The pointer to member lets one loop serve every IPTC text. The maximum counts characters without
// the terminator.
struct IptcField {
  int32_t item;
  wchar_t* IPTCInfo::*field;
  size_t maximum;
};

constexpr IptcField kIptcFields[] = {
    {VX_IPTC_CITY, &IPTCInfo::pszCity, 32},
    {VX_IPTC_COUNTRY, &IPTCInfo::pszCountry, 64},
    {VX_IPTC_BYLINE, &IPTCInfo::pszCreator, 32},
    {VX_IPTC_BYLINE_TITLE, &IPTCInfo::pszJobTitle, 32},
    {VX_IPTC_TRANSMISSION_REFERENCE, &IPTCInfo::pszJobIdentifier, 32},
    {VX_IPTC_OBJECT_NAME, &IPTCInfo::pszStatusTitle, 64},
    {VX_IPTC_CAPTION, &IPTCInfo::pszDescription, 2000},
    {VX_IPTC_PROVINCE_STATE, &IPTCInfo::pszProvinceState, 32},
    {VX_IPTC_SUB_LOCATION, &IPTCInfo::pszSubLocation, 32},
    {VX_IPTC_KEYWORDS, &IPTCInfo::pszKeywords, 64},
    {VX_IPTC_HEADLINE, &IPTCInfo::pszHeadLine, 256},
    {VX_IPTC_CAPTION_WRITER, &IPTCInfo::pszDescriptionWriter, 32},
    {VX_IPTC_CATEGORY, &IPTCInfo::pszCategory, 3},
    {VX_IPTC_SUPPLEMENTAL_CATEGORY, &IPTCInfo::pszOtherCategories, 32},
    {VX_IPTC_COUNTRY_CODE, &IPTCInfo::pszISOCountryCode, 4},
    {VX_IPTC_SPECIAL_INSTRUCTIONS, &IPTCInfo::pszSpecialInstruction, 256},
    {VX_IPTC_CREDIT, &IPTCInfo::pszCredit, 32},
    {VX_IPTC_SOURCE, &IPTCInfo::pszSource, 32},
    {VX_IPTC_COPYRIGHT_NOTICE, &IPTCInfo::pszCopyrightNotice, 128},
    {VX_IPTC_DATE_CREATED, &IPTCInfo::pszDateCreated, 8},
};

struct XmpField {
  int32_t item;
  wchar_t* XMPInfo::*field;
};

// These texts have no length limit of their own, unlike the IPTC ones. The rating is absent
// because it sits in a fixed array and is handled before this table is searched.
constexpr XmpField kXmpFields[] = {
    {VX_XMP_CREATOR_TOOL, &XMPInfo::pszCreatorTool},
    {VX_XMP_COLOR_LABEL, &XMPInfo::pszColorLabel},
    {VX_XMP_DC_RIGHTS, &XMPInfo::pszDCRights},
    {VX_XMP_CONTACT_ADDRESS, &XMPInfo::pszAddress},
    {VX_XMP_CONTACT_CITY, &XMPInfo::pszCity},
    {VX_XMP_CONTACT_COUNTRY, &XMPInfo::pszCountry},
    {VX_XMP_CONTACT_STATE, &XMPInfo::pszState},
    {VX_XMP_CONTACT_POSTAL_CODE, &XMPInfo::pszPostalCode},
    {VX_XMP_CONTACT_PHONE, &XMPInfo::pszPhone},
    {VX_XMP_CONTACT_EMAIL, &XMPInfo::pszEmail},
    {VX_XMP_CONTACT_WEBSITE, &XMPInfo::pszWebsite},
    {VX_XMP_SUBJECT_CODE, &XMPInfo::pszSubjectCode},
    {VX_XMP_INTELLECTUAL_GENRE, &XMPInfo::pszIntellectualGenre},
    {VX_XMP_SCENE, &XMPInfo::pszScene},
    {VX_XMP_USAGE_TERMS, &XMPInfo::pszUsageTerms},
    {VX_XMP_WEB_STATEMENT, &XMPInfo::pszWebStatement},
    {VX_XMP_RIGHTS_MARKED, &XMPInfo::pszRightsMarked},
    {VX_XMP_LENS_NAME, &XMPInfo::pszLensName},
    {VX_XMP_PANO_PROJECTION_TYPE, &XMPInfo::pszProjectionType},
    {VX_XMP_PANO_USE_PANORAMA_VIEWER, &XMPInfo::pszUsePanoramaViewer},
    {VX_XMP_PANO_CAPTURE_SOFTWARE, &XMPInfo::pszCaptureSoftware},
    {VX_XMP_PANO_STITCHING_SOFTWARE, &XMPInfo::pszStitchingSoftware},
    {VX_XMP_PANO_CROPPED_WIDTH, &XMPInfo::pszCroppedAreaImageWidthPixels},
    {VX_XMP_PANO_CROPPED_HEIGHT, &XMPInfo::pszCroppedAreaImageHeightPixels},
    {VX_XMP_PANO_FULL_WIDTH, &XMPInfo::pszFullPanoWidthPixels},
    {VX_XMP_PANO_FULL_HEIGHT, &XMPInfo::pszFullPanoHeightPixels},
    {VX_XMP_PANO_CROPPED_LEFT, &XMPInfo::pszCroppedAreaLeftPixels},
    {VX_XMP_PANO_CROPPED_TOP, &XMPInfo::pszCroppedAreaTopPixels},
    {VX_XMP_PANO_POSE_HEADING, &XMPInfo::pszPoseHeadingDegrees},
    {VX_XMP_PANO_POSE_PITCH, &XMPInfo::pszPosePitchDegrees},
    {VX_XMP_PANO_POSE_ROLL, &XMPInfo::pszPoseRollDegrees},
    {VX_XMP_PANO_INITIAL_VIEW_HEADING, &XMPInfo::pszInitialViewHeadingDegrees},
    {VX_XMP_PANO_INITIAL_VIEW_PITCH, &XMPInfo::pszInitialViewPitchDegrees},
    {VX_XMP_PANO_INITIAL_VIEW_ROLL, &XMPInfo::pszInitialViewRollDegrees},
    {VX_XMP_PANO_INITIAL_HORIZONTAL_FOV, &XMPInfo::pszInitialHorizontalFOVDegrees},
    {VX_XMP_PANO_FIRST_PHOTO_DATE, &XMPInfo::pszFirstPhotoDate},
    {VX_XMP_PANO_LAST_PHOTO_DATE, &XMPInfo::pszLastPhotoDate},
    {VX_XMP_PANO_SOURCE_PHOTOS_COUNT, &XMPInfo::pszSourcePhotosCount},
    {VX_XMP_PANO_EXPOSURE_LOCK_USED, &XMPInfo::pszExposureLockUsed},
    {VX_XMP_PANO_INITIAL_CAMERA_DOLLY, &XMPInfo::pszInitialCameraDolly},
};
static_assert(sizeof(kXmpFields) / sizeof(kXmpFields[0]) == 40, "every owned XMP text");

// The codec gives a file's keywords as one text, separated by ";"; the
// record holds them as the module's export makes them, each followed by a
// line feed, so that a keyword list read back is written back unchanged.
// A keyword that holds line feeds itself gives one line per part.
std::wstring KeywordLines(const std::wstring& list) {
  // "red; blue ;;sky" becomes "red", "blue" and "sky", each followed by a line feed: blanks around
  // a keyword go, blanks inside it stay, and empty parts add nothing.
  std::wstring lines;
  size_t start = 0;
  // Equality is allowed so that a list ending in a separator gets one last, empty pass. After the
  // final part end is the list's size, and start = end + 1 then ends the loop.
  while (start <= list.size()) {
    size_t end = list.find_first_of(L";\n\r", start);
    if (end == std::wstring::npos) end = list.size();
    size_t a = start, b = end;
    while (a < b && (list[a] == L' ' || list[a] == L'\t')) ++a;
    while (b > a && (list[b - 1] == L' ' || list[b - 1] == L'\t')) --b;
    if (b > a) lines.append(list, a, b - a).push_back(L'\n');
    start = end + 1;
  }
  return lines;
}

// IPTC and XMP items, chosen by the item number alone.
void FillIptcXmp(Metadata& record, const tagMetadataInfo& item) {
  // Only the presence of this item is recorded; its value is not read.
  if (item.nTag == VX_IPTC_CODED_CHARACTER_SET) {
    record.stIPTCInfo.bContainCodedCharacterSet = 1;
    return;
  }
  for (const IptcField& f : kIptcFields) {
    if (f.item != item.nTag) continue;
    // Tested before FreeOwned, so an IPTC item of another type leaves an earlier text in place.
    if (item.nValueType != VX_META_TYPE_WIDE_TEXT) return;
    wchar_t*& field = record.stIPTCInfo.*f.field;
    FreeOwned(field);
    // nLength counts bytes, so it leaves room for the line feed KeywordLines adds after the last
    // keyword: "a;b" in 12 bytes grows from 3 characters to 4 and still fits. For keywords the
    // table's maximum applies to the whole list, not to each keyword.
    const size_t n = std::min<size_t>(item.nLength, f.maximum);
    const std::wstring text = WideValue(item);
    field = NewWide(f.item == VX_IPTC_KEYWORDS ? KeywordLines(text) : text, n, n + 1);
    return;
  }
  if (item.nTag == VX_XMP_RATING) {
    const std::wstring text = WideValue(item);
    // At most two characters are kept, so pszRating needs room for three with the NUL.
    const size_t n = std::min<size_t>(text.size(), 2);
    wmemcpy(record.stXMPInfo.pszRating, text.data(), n);
    record.stXMPInfo.pszRating[n] = L'\0';
    return;
  }
  for (const XmpField& f : kXmpFields) {
    if (f.item != item.nTag) continue;
    wchar_t*& field = record.stXMPInfo.*f.field;
    FreeOwned(field);
    // nLength is at least 1 here because FillMetadata skipped empty items; otherwise nLength - 1
    // would wrap. A value shorter than one wide character gives an empty text in a new array.
    // There is no type check as there is for IPTC.
    field = NewWide(WideValue(item), item.nLength - 1, item.nLength);
    return;
  }
}

// Accepts the summary group, or any mix of the three EXIF bits and nothing else. A group of 0
// passes too, since it has no foreign bit.
bool IsExifGroup(int32_t group) {
  return group == VX_META_GROUP_SUMMARY || (group & ~kExifGroupBits) == 0;
}

// The integer the digits of `text` read as, kept within 64 bits.
long long Digits(const std::string& text) { return strtoll(text.c_str(), nullptr, 10); }

// A fraction's parts are 32-bit words: the digits of a float beyond that
// range (its "%f" text reads up to 39 digits) take the nearest word, where
// storing them would wrap to an unrelated value.
int32_t ClampToWord(long long value) {
  // 3000000000 becomes 2147483647.
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Greatest common divisor of the absolute values; Euclid's remainders are the
// repeated subtractions taken in bulk.
unsigned long long CommonDivisor(unsigned long long a, unsigned long long b) {
  // For 2500000 and 1000000 the remainders are 500000 and then 0, so the result is 500000. If b is
  // 0 at the start, a is returned as it is.
  while (b != 0) {
    const unsigned long long r = a % b;
    a = b;
    b = r;
  }
  return a;
}

}  // namespace

void FloatToFraction(float value, int32_t& numerator, int32_t& denominator) {
  // Tested on the float itself: a tiny value such as 0.0000001 gets past this, prints as
  // "0.000000" and ends as 0 / 1 below, not 0 / 0.
  if (value == 0.0f || !std::isfinite(value)) {
    numerator = 0;
    denominator = 0;
    return;
  }
  // The "%f" text of the "C" locale: split at its '.' below, which "%f"
  // under a decimal-comma locale would not hold.
  const std::string whole = vxtext::FixedText(static_cast<double>(value), 6);
  const size_t dot = whole.find('.');
  const std::string integer = whole.substr(0, dot);
  const std::string decimals = dot == std::string::npos ? std::string() : whole.substr(dot + 1);
  // Whole numbers end here: 50 prints as "50.000000" and gives 50 / 1. Every float of 2^23 or more
  // is whole, so the very long digit strings take this branch and the joined digits below stay far
  // inside 64 bits.
  if (Digits(decimals) == 0) {
    numerator = ClampToWord(Digits(integer));
    denominator = 1;
    return;
  }
  long long d = 1;
  for (size_t i = 0; i < decimals.size(); ++i) d *= 10;
  // Joining the digits before parsing keeps the sign of values between -1 and 0: -0.5 gives "-0"
  // and "500000", read together as -500000, while "-0" alone would read as 0. Over 1000000 this
  // reduces to -1 / 2.
  const long long v = Digits(integer + decimals);
  // Negated as unsigned, because the lowest long long has no positive counterpart.
  const unsigned long long magnitude = v < 0 ? 0ull - static_cast<unsigned long long>(v) : v;
  const unsigned long long g = CommonDivisor(magnitude, static_cast<unsigned long long>(d));
  const long long divisor = g ? static_cast<long long>(g) : 1;
  numerator = ClampToWord(v / divisor);
  denominator = ClampToWord(d / divisor);
}

int32_t MetadataReadFormat(int format) {
  switch (format) {
    case 1:
    case 2:
    case 3:
    case 5: return format;
    default: return 0;
  }
}

// Sends each item to the filler for its group; groups that match none are ignored. A count of zero
// or less does nothing.
void FillMetadata(Metadata& record, const tagMetadataInfo* items, int32_t count) {
  if (!items) return;
  for (int32_t i = 0; i < count; ++i) {
    const tagMetadataInfo& item = items[i];
    if (item.nGroup == VX_META_GROUP_MAKER_NOTE) {
      FillMakerNote(record.stExifInfo, item);
      continue;
    }
    // The fillers below rely on this test: IsoValues and the white points copy from pValue
    // unchecked, and the XMP texts subtract 1 from nLength.
    if (!HasValue(item)) continue;
    if (item.nGroup == VX_META_GROUP_FILE_INFO)
      FillFileInfo(record.stFileInfo, item);
    else if (item.nGroup == VX_META_GROUP_IPTC || item.nGroup == VX_META_GROUP_XMP)
      FillIptcXmp(record, item);
    else if (IsExifGroup(item.nGroup))
      FillExif(record.stExifInfo, item);
  }
}

}  // namespace vxingest
