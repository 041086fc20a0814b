/*
 * Constant tables and the linear searches over them, which link item numbers to IPTC datasets, XMP
 * keys and EXIF tags. The IPTC, XMP and summary tables are visible to other code together with
 * their row counts; the two EXIF tag lists are private and answer through yes-or-no functions.
 * Lookups return the address of a static row, valid for the life of the program and not to be
 * freed, or null when nothing matches. The first match wins, so a repeated key would hide the
 * later row.
 */
#include "ItemTables.h"

#include <iterator>

#include "codec/VxMetadata.h"

namespace vxmeta {

// Items 16 to 38 follow the access plug-in's numbering; 15, 21, 24, 25 and
// 39 to 41 complete the range with the remaining IPTC core datasets.
const IptcItemDataset kIptcItems[] = {
    {VX_IPTC_URGENCY, 10, false},
    {VX_IPTC_CITY, 90, false},
    {VX_IPTC_COUNTRY, 101, false},
    {VX_IPTC_COUNTRY_CODE, 100, false},
    {VX_IPTC_CAPTION, 120, false},
    {VX_IPTC_HEADLINE, 105, false},
    {VX_IPTC_TIME_CREATED, 60, false},
    {VX_IPTC_KEYWORDS, 25, true},
    {VX_IPTC_PROVINCE_STATE, 95, false},
    {VX_IPTC_CONTACT, 118, true},
    {VX_IPTC_ORIGINATING_PROGRAM, 65, false},
    {VX_IPTC_SUB_LOCATION, 92, false},
    {VX_IPTC_DATE_CREATED, 55, false},
    {VX_IPTC_CAPTION_WRITER, 122, true},
    {VX_IPTC_SPECIAL_INSTRUCTIONS, 40, false},
    {VX_IPTC_TRANSMISSION_REFERENCE, 103, false},
    {VX_IPTC_OBJECT_NAME, 5, false},
    {VX_IPTC_COPYRIGHT_NOTICE, 116, false},
    {VX_IPTC_BYLINE, 80, true},
    {VX_IPTC_BYLINE_TITLE, 85, true},
    {VX_IPTC_CREDIT, 110, false},
    {VX_IPTC_SOURCE, 115, false},
    {VX_IPTC_CATEGORY, 15, false},
    {VX_IPTC_SUPPLEMENTAL_CATEGORY, 20, true},
    {VX_IPTC_PROGRAM_VERSION, 70, false},
    {VX_IPTC_LANGUAGE, 135, false},
    {VX_IPTC_SUBJECT_REFERENCE, 12, true},
};
// The header declares the table without a size, so other sources need this count to loop over it.
// It is derived from the rows and follows when one is added.
const int kIptcItemCount = static_cast<int>(std::size(kIptcItems));

// Gives the row itself, so the caller learns the dataset and whether it may repeat:
// VX_IPTC_KEYWORDS leads to dataset 25, repeatable.
const IptcItemDataset* FindIptcByItem(int32_t item) {
  for (const auto& e : kIptcItems)
    if (e.item == item) return &e;
  return nullptr;
}

// The reverse search sees the dataset number alone. The caller must already know that it belongs
// to record 2, because other records reuse the same numbers. 120 gives the caption row, 26 gives
// null.
const IptcItemDataset* FindIptcByDataset(uint16_t dataset) {
  for (const auto& e : kIptcItems)
    if (e.dataset == dataset) return &e;
  return nullptr;
}

// Keys must be spelled exactly as Exiv2 reports them. In a structure field two prefixes meet:
// Exiv2's "iptc" before the structure, and the namespace prefix "Iptc4xmpCore" before the field.
// Listing a key here also makes CopyOtherXmpProperties stop carrying that property over, so its
// value then has to come through the item.
const XmpItemProperty kXmpItems[] = {
    {VX_XMP_RATING, "Xmp.xmp.Rating", XmpShape::kSimple},
    {VX_XMP_CREATOR_TOOL, "Xmp.xmp.CreatorTool", XmpShape::kSimple},
    {VX_XMP_COLOR_LABEL, "Xmp.xmp.Label", XmpShape::kSimple},
    {VX_XMP_DC_RIGHTS, "Xmp.dc.rights", XmpShape::kLangAlt},
    {VX_XMP_CONTACT_STATE, "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiAdrRegion", XmpShape::kSimple},
    {VX_XMP_CONTACT_CITY, "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiAdrCity", XmpShape::kSimple},
    {VX_XMP_CONTACT_POSTAL_CODE, "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiAdrPcode", XmpShape::kSimple},
    {VX_XMP_CONTACT_COUNTRY, "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiAdrCtry", XmpShape::kSimple},
    {VX_XMP_CONTACT_PHONE, "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiTelWork", XmpShape::kSimple},
    {VX_XMP_CONTACT_EMAIL, "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiEmailWork", XmpShape::kSimple},
    {VX_XMP_CONTACT_WEBSITE, "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiUrlWork", XmpShape::kSimple},
    {VX_XMP_CONTACT_ADDRESS, "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiAdrExtadr", XmpShape::kSimple},
    {VX_XMP_SUBJECT_CODE, "Xmp.iptc.SubjectCode", XmpShape::kBag},
    {VX_XMP_INTELLECTUAL_GENRE, "Xmp.iptc.IntellectualGenre", XmpShape::kSimple},
    {VX_XMP_SCENE, "Xmp.iptc.Scene", XmpShape::kBag},
    {VX_XMP_WEB_STATEMENT, "Xmp.xmpRights.WebStatement", XmpShape::kSimple},
    {VX_XMP_RIGHTS_OWNER, "Xmp.xmpRights.Owner", XmpShape::kBag},
    {VX_XMP_USAGE_TERMS, "Xmp.xmpRights.UsageTerms", XmpShape::kLangAlt},
    {VX_XMP_RIGHTS_MARKED, "Xmp.xmpRights.Marked", XmpShape::kSimple},
    {VX_XMP_RIGHTS_CERTIFICATE, "Xmp.xmpRights.Certificate", XmpShape::kSimple},
    {VX_XMP_LENS_NAME, "Xmp.aux.Lens", XmpShape::kSimple},
    {VX_XMP_PANO_PROJECTION_TYPE, "Xmp.GPano.ProjectionType", XmpShape::kSimple},
    {VX_XMP_PANO_USE_PANORAMA_VIEWER, "Xmp.GPano.UsePanoramaViewer", XmpShape::kSimple},
    {VX_XMP_PANO_CAPTURE_SOFTWARE, "Xmp.GPano.CaptureSoftware", XmpShape::kSimple},
    {VX_XMP_PANO_STITCHING_SOFTWARE, "Xmp.GPano.StitchingSoftware", XmpShape::kSimple},
    {VX_XMP_PANO_CROPPED_WIDTH, "Xmp.GPano.CroppedAreaImageWidthPixels", XmpShape::kSimple},
    {VX_XMP_PANO_CROPPED_HEIGHT, "Xmp.GPano.CroppedAreaImageHeightPixels", XmpShape::kSimple},
    {VX_XMP_PANO_FULL_WIDTH, "Xmp.GPano.FullPanoWidthPixels", XmpShape::kSimple},
    {VX_XMP_PANO_FULL_HEIGHT, "Xmp.GPano.FullPanoHeightPixels", XmpShape::kSimple},
    {VX_XMP_PANO_CROPPED_LEFT, "Xmp.GPano.CroppedAreaLeftPixels", XmpShape::kSimple},
    {VX_XMP_PANO_CROPPED_TOP, "Xmp.GPano.CroppedAreaTopPixels", XmpShape::kSimple},
    {VX_XMP_PANO_POSE_HEADING, "Xmp.GPano.PoseHeadingDegrees", XmpShape::kSimple},
    {VX_XMP_PANO_POSE_PITCH, "Xmp.GPano.PosePitchDegrees", XmpShape::kSimple},
    {VX_XMP_PANO_POSE_ROLL, "Xmp.GPano.PoseRollDegrees", XmpShape::kSimple},
    {VX_XMP_PANO_INITIAL_VIEW_HEADING, "Xmp.GPano.InitialViewHeadingDegrees", XmpShape::kSimple},
    {VX_XMP_PANO_INITIAL_VIEW_PITCH, "Xmp.GPano.InitialViewPitchDegrees", XmpShape::kSimple},
    {VX_XMP_PANO_INITIAL_VIEW_ROLL, "Xmp.GPano.InitialViewRollDegrees", XmpShape::kSimple},
    {VX_XMP_PANO_INITIAL_HORIZONTAL_FOV, "Xmp.GPano.InitialHorizontalFOVDegrees", XmpShape::kSimple},
    {VX_XMP_PANO_FIRST_PHOTO_DATE, "Xmp.GPano.FirstPhotoDate", XmpShape::kSimple},
    {VX_XMP_PANO_LAST_PHOTO_DATE, "Xmp.GPano.LastPhotoDate", XmpShape::kSimple},
    {VX_XMP_PANO_SOURCE_PHOTOS_COUNT, "Xmp.GPano.SourcePhotosCount", XmpShape::kSimple},
    {VX_XMP_PANO_EXPOSURE_LOCK_USED, "Xmp.GPano.ExposureLockUsed", XmpShape::kSimple},
    {VX_XMP_PANO_INITIAL_CAMERA_DOLLY, "Xmp.GPano.InitialCameraDolly", XmpShape::kSimple},
};
// Derived from the rows, like the IPTC count, for code that sees just the extern declaration.
const int kXmpItemCount = static_cast<int>(std::size(kXmpItems));

// The row tells both where the value lives and how it is shaped: VX_XMP_SCENE gives
// "Xmp.iptc.Scene" as a bag.
const XmpItemProperty* FindXmpByItem(int32_t item) {
  for (const auto& e : kXmpItems)
    if (e.item == item) return &e;
  return nullptr;
}

// The comparison is exact and covers the whole key. "Xmp.iptc.CreatorContactInfo" gives null
// although fields below it are listed, which is why CopyOtherXmpProperties examines the members of
// a container separately.
const XmpItemProperty* FindXmpByKey(const std::string& key) {
  for (const auto& e : kXmpItems)
    if (key == e.key) return &e;
  return nullptr;
}

namespace {

// A list of what is allowed: a main-directory tag missing here is refused. Orientation (274)
// passes, while ImageWidth (256), which describes the old pixels, does not.
const int32_t kWritableMainTags[] = {
    270,    // ImageDescription
    271,    // Make
    272,    // Model
    274,    // Orientation
    282,    // XResolution
    283,    // YResolution
    296,    // ResolutionUnit
    305,    // Software
    306,    // DateTime
    315,    // Artist
    18246,  // Rating
    18249,  // RatingPercent
    33432,  // Copyright
};

// A tag number has a meaning just within its directory, so the blocked tags are kept as pairs.
struct GroupTag {
  int32_t group, tag;
};
// A list of what is refused, the opposite of kWritableMainTags: a pair missing here may be copied.
// A new tag that holds a file offset or a pixel size therefore has to be added.
const GroupTag kBlockedSubTags[] = {
    {VX_META_GROUP_EXIF_SUB, 37500},  // MakerNote: offsets into the old file
    {VX_META_GROUP_EXIF_SUB, 40962},  // PixelXDimension of the old pixels
    {VX_META_GROUP_EXIF_SUB, 40963},  // PixelYDimension
    {VX_META_GROUP_EXIF_SUB, 40965},  // interoperability directory pointer
    {VX_META_GROUP_EXIF_SUB, 34665},  // directory pointers, should a reader give them
    {VX_META_GROUP_EXIF_SUB, 34853},
    {VX_META_GROUP_GPS, 34853},
};

}  // namespace

bool IsWritableMainTag(int32_t tag) {
  for (int32_t t : kWritableMainTags)
    if (t == tag) return true;
  return false;
}

// Group and tag must both match. Tag 34853 has a row for each of the two groups, whereas 37500 is
// blocked in the Exif sub-directory alone.
bool IsBlockedSubTag(int32_t group, int32_t tag) {
  for (const auto& e : kBlockedSubTags)
    if (e.group == group && e.tag == tag) return true;
  return false;
}

const SummaryProperty kSummaryProperties[] = {
    {270, "Exif.Image.ImageDescription", "Xmp.dc.description", 120},
    {271, "Exif.Image.Make", "Xmp.tiff.Make", 0},
    {272, "Exif.Image.Model", "Xmp.tiff.Model", 0},
    {274, "Exif.Image.Orientation", "Xmp.tiff.Orientation", 0},
    {305, "Exif.Image.Software", "Xmp.xmp.CreatorTool", 65},
    {306, "Exif.Image.DateTime", "Xmp.xmp.ModifyDate", 0},
    {315, "Exif.Image.Artist", "Xmp.dc.creator", 80},
    {18246, "Exif.Image.Rating", "Xmp.xmp.Rating", 0},
    {33432, "Exif.Image.Copyright", "Xmp.dc.rights", 116},
    {36867, "Exif.Photo.DateTimeOriginal", "Xmp.exif.DateTimeOriginal", 55},
};
// Counted from the rows, so a summary property can be added without touching a number.
const int kSummaryPropertyCount = static_cast<int>(std::size(kSummaryProperties));

}  // namespace vxmeta
