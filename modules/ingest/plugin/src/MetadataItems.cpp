/*
 * Builds the item array that an export writes: the source file's surviving items first, then the
 * caller's values on top. CombineMetadata reads the source, counts the survivors, allocates once
 * with spare room and copies them to the front; WriteCallerValues then goes through the Write
 * functions, which all end in Slot. An item with tag 0 is free, so the used items must stay packed
 * at the front for Slot to find an existing group and tag. Caller values must come last, because a
 * later write to the same group and tag replaces the earlier one.
 */
#include "MetadataItems.h"

#include <time.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "support/CocoaHelper.h"

namespace vxingest {

namespace {

// Both ends belong to the range; a single tag has first equal to last.
struct TagRange {
  int32_t first, last;
};

// Source items never copied, per group.
constexpr TagRange ExifBasicIgnoretagsTable[] = {{305, 306}, {33432, 33432}};
constexpr TagRange ExifExtIgnoretagsTable[] = {{37500, 37500}, {42036, 42036}, {36867, 36867}};
constexpr TagRange IPTCIgnoretagsTable[] = {{16, 38}};
// The gaps between the ranges matter: 43529 is dropped, while 43530 is copied.
constexpr TagRange XMPIgnoretagsTable[] = {{43521, 43529}, {43536, 43541}, {43777, 43780}, {43785, 43786}};

template <size_t N>
bool InTable(const TagRange (&table)[N], int32_t tag) {
  for (const TagRange& r : table)
    if (tag >= r.first && tag <= r.last) return true;
  return false;
}

// The item that takes a value of (group, tag), or null.
tagMetadataInfo* Slot(ItemArray& array, int32_t group, int32_t tag) {
  // The first free item ends the search, so a matching item behind it would not be found. That is
  // why the source items are copied without gaps.
  for (int32_t i = 0; i < array.count; ++i) {
    tagMetadataInfo& item = array.items[i];
    if (item.nTag == 0) {
      item.nGroup = group;
      item.nTag = tag;
      return &item;
    }
    if (item.nGroup == group && item.nTag == tag) return &item;
  }
  return nullptr;
}

// The one writer of every value; a value that cannot be stored leaves the
// item with none.
void Write(ItemArray& array, int32_t group, int32_t tag, uint32_t type, const void* data, size_t length) {
  tagMetadataInfo* item = Slot(array, group, tag);
  if (item) item->SetValue(type, data, static_cast<uint32_t>(length));
}

// These two groups store text as wide characters; WriteWideValue converts to UTF-8 for the others.
bool WideTextGroup(int32_t group) { return group == VX_META_GROUP_IPTC || group == VX_META_GROUP_XMP; }

std::string LocalTimeText() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char text[96];  // room for any int fields; a real date takes 19
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
  snprintf(text, sizeof(text), "%04d:%02d:%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
           local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

// The caller's values, steps 1 to 9, each only when its field is set.
void WriteCallerValues(ItemArray& array, const Metadata& m, uint32_t flags, bool keywords, bool copyright) {
  const ExifInfo& exif = m.stExifInfo;
  const IPTCInfo& iptc = m.stIPTCInfo;
  const XMPInfo& xmp = m.stXMPInfo;
  if (keywords) WriteWideValue(array, VX_META_GROUP_IPTC, VX_IPTC_KEYWORDS, iptc.pszKeywords);
  if (copyright) {
    WriteWideValue(array, VX_META_GROUP_IPTC, VX_IPTC_COPYRIGHT_NOTICE, iptc.pszCopyrightNotice);
    WriteWideValue(array, VX_META_GROUP_EXIF, 33432, iptc.pszCopyrightNotice);
  }
  const struct {
    int32_t item;
    const wchar_t* text;
  } xmpFirst[] = {
      {VX_XMP_CREATOR_TOOL, xmp.pszCreatorTool},
      {VX_XMP_COLOR_LABEL, xmp.pszColorLabel},
      {VX_XMP_PANO_PROJECTION_TYPE, xmp.pszProjectionType},
      {VX_XMP_PANO_CROPPED_WIDTH, xmp.pszCroppedAreaImageWidthPixels},
      {VX_XMP_PANO_CROPPED_HEIGHT, xmp.pszCroppedAreaImageHeightPixels},
      {VX_XMP_PANO_FULL_WIDTH, xmp.pszFullPanoWidthPixels},
      {VX_XMP_PANO_FULL_HEIGHT, xmp.pszFullPanoHeightPixels},
      {VX_XMP_PANO_CROPPED_LEFT, xmp.pszCroppedAreaLeftPixels},
      {VX_XMP_PANO_CROPPED_TOP, xmp.pszCroppedAreaTopPixels},
  };
  // Written whatever the flags say, even with kExportWithoutIptcXmp; null texts are skipped inside
  // WriteWideValue and use no slot.
  for (const auto& v : xmpFirst) WriteWideValue(array, VX_META_GROUP_XMP, v.item, v.text);

  if (!(flags & kExportWithoutExif)) {
    WriteWideValue(array, VX_META_GROUP_EXIF, 305, xmp.pszCreatorTool);
    WriteWideValue(array, VX_META_GROUP_EXIF_SUB, 42036, exif.pszLensModel);
    // The time of the export, not one from the record. It is stored with its NUL, 20 bytes for 19
    // characters, while the original date below is stored without one.
    WriteTextValue(array, VX_META_GROUP_EXIF, 306, LocalTimeText().c_str(), true);
    WriteTextValue(array, VX_META_GROUP_EXIF_SUB, 36867, exif.pszDateTimeOriginal, false);
  }
  if (exif.nResolution != 0) {
    // The record holds a whole number, so 300 is written as 300 / 1, the same for both directions.
    // Zero means not set and writes none of the three items.
    const uint32_t resolution[2] = {exif.nResolution, 1};
    WriteRationalValue(array, VX_META_GROUP_EXIF, 282, resolution, 2);
    WriteRationalValue(array, VX_META_GROUP_EXIF, 283, resolution, 2);
    WriteIntegerValue(array, VX_META_GROUP_EXIF, 296, exif.nResolutionUnit);
  }
  if (m.nExportRating > 0) {
    WriteWideValue(array, VX_META_GROUP_XMP, VX_XMP_RATING, xmp.pszRating);
    // The numeric rating goes in under the IPTC group. DroppedSourceItem removes this tag from
    // every source group, so no old rating stays beside it.
    WriteIntegerValue(array, VX_META_GROUP_IPTC, VX_META_TAG_RATING, m.nExportRating);
  }
  if (flags & kExportWithoutIptcXmp) return;

  const struct {
    int32_t item;
    const wchar_t* text;
  } iptcValues[] = {
      {VX_IPTC_CITY, iptc.pszCity},
      {VX_IPTC_COUNTRY, iptc.pszCountry},
      {VX_IPTC_COUNTRY_CODE, iptc.pszISOCountryCode},
      {VX_IPTC_BYLINE, iptc.pszCreator},
      {VX_IPTC_BYLINE_TITLE, iptc.pszJobTitle},
      {VX_IPTC_TRANSMISSION_REFERENCE, iptc.pszJobIdentifier},
      {VX_IPTC_OBJECT_NAME, iptc.pszStatusTitle},
      {VX_IPTC_CAPTION, iptc.pszDescription},
      {VX_IPTC_PROVINCE_STATE, iptc.pszProvinceState},
      {VX_IPTC_SUB_LOCATION, iptc.pszSubLocation},
      {VX_IPTC_HEADLINE, iptc.pszHeadLine},
      {VX_IPTC_CAPTION_WRITER, iptc.pszDescriptionWriter},
      {VX_IPTC_CATEGORY, iptc.pszCategory},
      {VX_IPTC_SUPPLEMENTAL_CATEGORY, iptc.pszOtherCategories},
      {VX_IPTC_SPECIAL_INSTRUCTIONS, iptc.pszSpecialInstruction},
      {VX_IPTC_CREDIT, iptc.pszCredit},
      {VX_IPTC_SOURCE, iptc.pszSource},
      {VX_IPTC_DATE_CREATED, iptc.pszDateCreated},
  };
  for (const auto& v : iptcValues) WriteWideValue(array, VX_META_GROUP_IPTC, v.item, v.text);

  // Every row here and in the lists above is counted in kCallerValueItems; a new row needs that
  // number raised, or the last values may find no free item.
  const struct {
    int32_t item;
    const wchar_t* text;
  } xmpValues[] = {
      {VX_XMP_CONTACT_ADDRESS, xmp.pszAddress},
      {VX_XMP_CONTACT_CITY, xmp.pszCity},
      {VX_XMP_CONTACT_COUNTRY, xmp.pszCountry},
      {VX_XMP_CONTACT_STATE, xmp.pszState},
      {VX_XMP_CONTACT_POSTAL_CODE, xmp.pszPostalCode},
      {VX_XMP_CONTACT_PHONE, xmp.pszPhone},
      {VX_XMP_CONTACT_EMAIL, xmp.pszEmail},
      {VX_XMP_CONTACT_WEBSITE, xmp.pszWebsite},
      {VX_XMP_SUBJECT_CODE, xmp.pszSubjectCode},
      {VX_XMP_INTELLECTUAL_GENRE, xmp.pszIntellectualGenre},
      {VX_XMP_SCENE, xmp.pszScene},
      {VX_XMP_USAGE_TERMS, xmp.pszUsageTerms},
      {VX_XMP_WEB_STATEMENT, xmp.pszWebStatement},
      {VX_XMP_RIGHTS_MARKED, xmp.pszRightsMarked},
  };
  for (const auto& v : xmpValues) WriteWideValue(array, VX_META_GROUP_XMP, v.item, v.text);
}

}  // namespace

// The IPTC/XMP flag takes 80 (16 + 64) off the mask and the EXIF flag takes 134 (128 + 4 + 2): 223
// - 80 = 143, 223 - 134 = 89, and with both 9 remains.
uint32_t SourceGroupMask(uint32_t flags) {
  const bool withoutExif = flags & kExportWithoutExif;
  if (flags & kExportWithoutIptcXmp) return withoutExif ? 9 : 143;
  return withoutExif ? 89 : 223;
}

// CombineMetadata calls this once to count and again to copy, so the answer may depend only on
// group and tag; otherwise the copy could run past the array.
bool DroppedSourceItem(int32_t group, int32_t tag) {
  if (group == VX_META_GROUP_MAKER_NOTE || tag == VX_META_TAG_RATING) return true;
  switch (group) {
    case VX_META_GROUP_EXIF: return InTable(ExifBasicIgnoretagsTable, tag);
    case VX_META_GROUP_EXIF_SUB: return InTable(ExifExtIgnoretagsTable, tag);
    case VX_META_GROUP_IPTC: return InTable(IPTCIgnoretagsTable, tag);
    case VX_META_GROUP_XMP: return InTable(XMPIgnoretagsTable, tag);
    default: return false;
  }
}

void WriteWideValue(ItemArray& array, int32_t group, int32_t tag, const wchar_t* text) {
  if (!text) return;
  if (WideTextGroup(group)) {
    // The length is in bytes and includes the NUL: "Oslo" takes 20 bytes with a 4-byte wchar_t,
    // and 5 as UTF-8 in the branch below.
    Write(array, group, tag, VX_META_TYPE_WIDE_TEXT, text, (wcslen(text) + 1) * sizeof(wchar_t));
    return;
  }
  const std::string utf8 = convertWideCharStringToCppStdString(text);
  Write(array, group, tag, VX_META_TYPE_TEXT, utf8.c_str(), utf8.size() + 1);
}

void WriteTextValue(ItemArray& array, int32_t group, int32_t tag, const char* text, bool withNul) {
  if (!text) return;
  Write(array, group, tag, VX_META_TYPE_TEXT, text, strlen(text) + (withNul ? 1 : 0));
}

void WriteIntegerValue(ItemArray& array, int32_t group, int32_t tag, int32_t value) {
  Write(array, group, tag, VX_META_TYPE_INTEGER, &value, sizeof(value));
}

// count is the number of 32-bit words, not of fractions: one fraction is 2 words, 8 bytes.
void WriteRationalValue(ItemArray& array, int32_t group, int32_t tag, const uint32_t* words, int count) {
  Write(array, group, tag, VX_META_TYPE_URATIONAL, words, sizeof(uint32_t) * static_cast<size_t>(count));
}

HRESULT CombineMetadata(IMetadataControl* control, const wchar_t* source, const Metadata* record,
                        uint32_t flags, bool skipSourceItems, ItemArray& out) {
  if (!source || !record) return E_POINTER;
  const bool keywords = (flags & kExportKeywords) && record->stIPTCInfo.pszKeywords;
  const bool copyright = (flags & kExportCopyright) && record->stIPTCInfo.pszCopyrightNotice;
  if (!control) return S_OK;

  IImageInfo* info = nullptr;
  const HRESULT hr = control->GetMetadata(source, SourceGroupMask(flags), 0, &info);
  const CMETADATA_INFO_LIST* list = nullptr;
  // The type is checked before the cast, since GetPtr gives an untyped pointer.
  if (hr >= 0 && info && info->GetInfoType() == VX_IMAGE_INFO_METADATA_LIST)
    list = static_cast<const CMETADATA_INFO_LIST*>(info->GetPtr());
  if (!list || !list->pItems) {
    if (info) info->Release();
    return S_OK;
  }
  int32_t surviving = 0;
  for (int32_t i = 0; i < list->nCount; ++i)
    if (!DroppedSourceItem(list->pItems[i].nGroup, list->pItems[i].nTag)) ++surviving;
  const int32_t count = surviving + (keywords ? 1 : 0) + (copyright ? 2 : 0) + kCallerValueItems;
  out.items = new (std::nothrow) tagMetadataInfo[count];
  if (!out.items) {
    info->Release();
    return E_POINTER;
  }
  // Set only after the allocation succeeded, so the count never promises items that are not there.
  out.count = count;
  if (!skipSourceItems) {
    int32_t next = 0;
    for (int32_t i = 0; i < list->nCount; ++i) {
      const tagMetadataInfo& from = list->pItems[i];
      if (DroppedSourceItem(from.nGroup, from.nTag)) continue;
      // next moves only for kept items, which closes the gaps dropped ones would leave.
      tagMetadataInfo& to = out.items[next++];
      to.nGroup = from.nGroup;
      to.nTag = from.nTag;
      to.SetValue(from.nValueType, from.pValue, from.pValue ? from.nLength : 0);
      memcpy(to.byExtra, from.byExtra, sizeof(to.byExtra));
    }
  }
  // Released only now, because the loop reads the list obtained through it.
  info->Release();
  WriteCallerValues(out, *record, flags, keywords, copyright);
  return S_OK;
}

}  // namespace vxingest
