/*
 * Holds the stored layout of the three catalogue database kinds as constant arrays and builds new
 * databases from them. While the library loads, a static object registers a carrier record whose
 * PrepareKind callback writes the tables, indexes and settings rows of the requested kind. The
 * same arrays answer whether a table or column name belongs to the schemas. Older photo catalogues
 * gain later indexes through vxAddCatalogueIndexes, which compares the file's own names with the
 * added list. Editing a table array changes new files only; nothing here alters the tables of an
 * existing one.
 */
#include "catalogue/CatalogueSchema.h"

#include <cwchar>
#include <cwctype>
#include <set>
#include <sstream>
#include <string>

#include "catalogue/DBTaskCore.h"
#include "support/DebugLog.h"
#include "tinydb/VxTinyDB.h"
#include "catalogue/xqs.h"

// The stored format of the three database kinds. Names, declared types and
// statement texts are kept character for character as catalogues hold them,
// odd spellings, the TAB after Face and the space after the thumbnail keys
// included.

const wchar_t* const wstrMiravelVersion = L"9.02";

namespace {

// One array shared by the VariableTable entry of every kind.
const DB_COLUMN_ITEM kVariableTableColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Name", L""},
    {L"Value", L""},
};

// In SQLite an INTEGER PRIMARY KEY column is the rowid itself, so id_local is unique. A column
// with an empty type keeps a value as it was bound: 7 and '7' stay different in CaptureTime, while
// the TEXT column Temperature turns a number into text. FileID is the one column an insert must
// give. No table here declares a foreign key, so SQLite neither refuses a row that names a missing
// image nor removes dependent rows when an image is deleted; the code that writes has to see to
// that.
const DB_COLUMN_ITEM kImageColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"id_global", L""},
    {L"CaptureTime", L""},
    {L"Orientation", L"INTEGER"},
    {L"MasterID", L"INTEGER"},
    {L"PresetCommand", L"TEXT"},
    {L"ThumbnailID", L"INTEGER"},
    {L"FileID", L"INTEGER NOT NULL"},
    {L"Rating", L"INTEGER"},
    {L"Pick", L"INTEGER"},
    {L"Colorlabel", L"TEXT"},
    {L"Reject", L"INTEGER"},
    {L"CaptureYear", L"INTEGER"},
    {L"CaptureMonth", L"INTEGER"},
    {L"CaptureDay", L"INTEGER"},
    {L"TouchTime", L"TIMESTAMP"},
    {L"FileType", L"TEXT"},
    {L"FileHeight", L"INTEGER"},
    {L"FileWidth", L"INTEGER"},
    {L"Angle", L"INTEGER"},
    {L"Verbose", L"TEXT"},
    {L"Colors", L"INTEGER"},
    {L"RawSDKMode", L"INTEGER"},
    {L"CopyName", L"TEXT"},
    {L"Temperature", L"TEXT"},
    {L"RefreshModifiedTime", L"TEXT"},
    {L"ShareTo", L"INTEGER"},
    {L"ThumbOrientation", L"INTEGER"},
    {L"OriginalColorSpace", L"INTEGER"},
    {L"SourceOrientation", L"INTEGER"},
};
// An insert has to give FileName, RobustRepresentation and FolderID, as each is NOT NULL without a
// default. Name and folder together are not unique in the schema, so SQLite would take the same
// file twice.
const DB_COLUMN_ITEM kFileColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"id_global", L""},
    {L"FileName", L"TEXT NOT NULL"},
    {L"FileExtension", L"TEXT"},
    {L"RobustRepresentation", L"TEXT NOT NULL"},
    {L"FolderID", L"INTEGER NOT NULL"},
    {L"LastModifiedTime", L"TEXT"},
};
// PathFromRoot and RootFolderID share an index, but not a unique one, so a look-up has to come
// before an insert if a folder is to appear once.
const DB_COLUMN_ITEM kFolderColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"id_global", L""},
    {L"PathFromRoot", L"TEXT"},
    {L"Depth", L"INTEGER"},
    {L"AbsFolderPath", L"TEXT"},
    {L"RootFolderID", L"INTEGER NOT NULL"},
};
const DB_COLUMN_ITEM kRootFolderColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"id_global", L""},
    {L"AbsolutePath", L"TEXT NOT NULL"},
    {L"Name", L"TEXT"},
    {L"RelPathFromDB", L"TEXT"},
};
// Links images and tags. Single-column indexes serve the search from either side, and (TagID,
// ImageID) can answer which images a tag has from the index alone. None is unique, so tagging an
// image twice leaves two rows.
const DB_COLUMN_ITEM kTagImageColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"ImageID", L"INTEGER NOT NULL"},
    {L"TagID", L"INTEGER NOT NULL"},
};
// ImageCountCache has no default and no trigger is created to maintain it, so it is null until
// written and out of date after TagImage changes unless the writer updates it.
const DB_COLUMN_ITEM kTagColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"id_global", L""},
    {L"ImageCountCache", L"INTEGER"},
    {L"TagName", L"TEXT NOT NULL"},
    {L"TagKind", L"INTEGER NOT NULL"},
    {L"Parent", L"INTEGER"},
};
// Unlike TagImage this has no index over the pair, so a check whether an image is in an album
// searches by one id and filters by the other.
const DB_COLUMN_ITEM kAlbumImageColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"ImageID", L"INTEGER NOT NULL"},
    {L"AlbumID", L"INTEGER NOT NULL"},
};
// Leaving out IsAlbumSet stores 0, but binding null to it fails, because a default applies only to
// a column the insert does not name. DateCreated has no default and must be given.
const DB_COLUMN_ITEM kAlbumColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"id_global", L""},
    {L"AlbumName", L"TEXT NOT NULL"},
    {L"Parent", L"INTEGER"},
    {L"DateCreated", L"TIMESTAMP NOT NULL"},
    {L"IsAlbumSet", L"BOOLEAN NOT NULL DEFAULT 0"},
    {L"ImageCountCache", L"INTEGER"},
};
// ExposureTime is TEXT and sorts letter by letter, with '10' before '9'; ExposureTimeF is REAL,
// sorts by value and is the one with an index. ImageID is neither unique nor required, so keeping
// one row for each image is up to the code that inserts.
const DB_COLUMN_ITEM kExifMetadataColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"ImageID", L"INTEGER"},
    {L"Aperture", L"TEXT"},
    {L"ExifCameraModel", L"INTEGER"},
    {L"ExifCameraSN", L"INTEGER"},
    {L"DateDay", L"INTEGER"},
    {L"DateMonth", L"INTEGER"},
    {L"DateYear", L"INTEGER"},
    {L"FlashFired", L"TEXT"},
    {L"FocalLength", L"INTEGER"},
    {L"HasGPS", L"INTEGER"},
    {L"IsoSpeedRating", L"INTEGER"},
    {L"ExifLens", L"INTEGER"},
    {L"ShutterSpeed", L"TEXT"},
    {L"ExposureBias", L"INTEGER"},
    {L"ExposureTime", L"TEXT"},
    {L"ExposureTimeF", L"REAL"},
    {L"Fnumber", L"REAL"},
    {L"MeteringMode", L"TEXT"},
    {L"ExposureProg", L"TEXT"},
    {L"SoftwareUsed", L"TEXT"},
    {L"WhiteBalance", L"TEXT"},
    {L"FocusDistance", L"INTEGER"},
    {L"LensID", L"INTEGER"},
    {L"FocalLengthIn35mm", L"INTEGER"},
    {L"ExifCameraProfile", L"INTEGER"},
    {L"ExifCameraMaker", L"INTEGER"},
    {L"SensorFormatFactor", L"REAL"},
    {L"ExifComment", L"TEXT"},
    {L"Resolution", L"INTEGER"},
    {L"ResolutionUnit", L"INTEGER"},
};
const DB_COLUMN_ITEM kIptcMetadataColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"ImageID", L"INTEGER"},
    {L"Copyright", L""},
    {L"IptcCity", L"INTEGER"},
    {L"CopyrightState", L"INTEGER"},
    {L"IptcCountry", L"INTEGER"},
    {L"IptcCreator", L"INTEGER"},
    {L"IptcJobIdentifier", L"INTEGER"},
    {L"IptcLocation", L"INTEGER"},
    {L"IptcState", L"INTEGER"},
    {L"IptcCategory", L"INTEGER"},
    {L"IptcOtherCategories", L"INTEGER"},
    {L"IptcSource", L"INTEGER"},
    {L"IptcStatusTitle", L"INTEGER"},
    {L"IptcDescriptionWriter", L"INTEGER"},
    {L"IptcCredit", L"INTEGER"},
    {L"IptcISOCountryCode", L"INTEGER"},
    {L"IptcCaption", L"INTEGER"},
    {L"IptcInstruction", L"INTEGER"},
    {L"IptcHeadLine", L"INTEGER"},
    {L"IptcJobTitle", L"INTEGER"},
    {L"IptcDateCreated", L"INTEGER"},
};
// Queries have to use the stored spelling: vxIsSchemaColumn accepts Formating and refuses
// Formatting.
const DB_COLUMN_ITEM kImageDevelopHistoryStepColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"id_global", L""},
    {L"DateCreated", L"INTEGER"},
    {L"HasDevelopAdjustments", L"INTEGER"},
    {L"IsBlackWhite", L"INTEGER"},
    {L"ImageID", L"INTEGER"},
    {L"EditedCacheID", L"INTEGER"},
    {L"Formating", L""},
    {L"Name", L""},
    {L"RelValueString", L""},
    {L"Text", L""},
    {L"ValueString", L""},
};
// FileHeight and FileWidth have no type here but are INTEGER in Image, so a bound text '4000'
// stays text in this table and becomes a number in that one.
const DB_COLUMN_ITEM kImageDevelopSettingColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"BeforeSettingsIDCache", L""},
    {L"CroppedHeight", L""},
    {L"CroppedWidth", L""},
    {L"FileHeight", L""},
    {L"FileWidth", L""},
    {L"Grayscale", L"INTEGER"},
    {L"HasDevelopAdjustments", L"INTEGER"},
    {L"HistorySettingsID", L"INTEGER"},
    {L"ImageID", L"INTEGER"},
    {L"EditedCacheID", L"INTEGER"},
    {L"Text", L""},
    {L"IsBlackWhite", L"INTEGER"},
    {L"WhiteBalance", L""},
    {L"LevelPreset", L""},
    {L"LastEditDate", L"TEXT"},
};
// The index over Name, Combine, Condition and ItemCreateType helps to find an equal collection but
// does not stop a second one.
const DB_COLUMN_ITEM kSmartCollectionColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"id_global", L""},
    {L"Name", L"TEXT"},
    {L"Combine", L"TEXT"},
    {L"Condition", L"TEXT"},
    {L"ImageCountCache", L"INTEGER"},
    {L"Parent", L"INTEGER"},
    {L"ItemCreateType", L"TEXT"},
};
const DB_COLUMN_ITEM kPreviewCacheColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"ImageID", L"INTEGER"},
    {L"DataPath", L""},
    {L"Quality", L""},
    {L"RootLevelID", L""},
    {L"LastAccessTime", L""},
};
// One PreviewCache row can have several of these, told apart by Level through the index on
// (PreviewCacheID, Level). Deleting the PreviewCache row leaves them in place.
const DB_COLUMN_ITEM kPreviewCacheLevelColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"PreviewCacheID", L"INTEGER"},
    {L"DataOffset", L"INTEGER"},
    {L"DataLength", L"INTEGER"},
    {L"Width", L"INTEGER"},
    {L"Height", L"INTEGER"},
    {L"Level", L"INTEGER"},
    {L"Pyramid", L"INTEGER"},
};
// The pattern of the value tables: a value once, under an id that other rows can store.
// `CDBTaskCore::updateRefTable` matches the value exactly and inserts it when it is absent. Value
// is not UNIQUE, so only that look-up prevents doubles; SQLite would accept the same text under a
// second id.
const DB_COLUMN_ITEM kExifCameraModelColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L""},
};
const DB_COLUMN_ITEM kExifCameraSNColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L""},
};
const DB_COLUMN_ITEM kExifLensColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L""},
};
const DB_COLUMN_ITEM kIptcCityColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L""},
};
const DB_COLUMN_ITEM kIptcCountryColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L""},
};
const DB_COLUMN_ITEM kIptcCreatorColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L""},
};
const DB_COLUMN_ITEM kIptcJobIdentifierColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L""},
};
const DB_COLUMN_ITEM kIptcLocationColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L""},
};
const DB_COLUMN_ITEM kIptcStateColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L""},
};
const DB_COLUMN_ITEM kSmartCollectionImageColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"id_global", L""},
    {L"SCID", L"INTEGER"},
    {L"ImageID", L"INTEGER"},
};
// UNIQUE makes a plain insert fail for an image already listed. Null is exempt in SQLite: any
// number of rows may have a null ImageID.
const DB_COLUMN_ITEM kPreviousImportColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"id_global", L""},
    {L"ImageID", L"INTEGER UNIQUE"},
};
const DB_COLUMN_ITEM kMissingPhotoColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"id_global", L""},
    {L"ImageID", L"INTEGER UNIQUE"},
};
const DB_COLUMN_ITEM kStrokeColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"StrokeID", L"INTEGER"},
    {L"ImageID", L"INTEGER"},
    {L"Type", L"INTEGER"},
    {L"Parameter", L"TEXT"},
    {L"StrokePoints", L"BLOB"},
};
// In DBIndexList every index on this table is led by id_local, which helps little when a search
// starts from an image and a mask; the added index on (ImageID, MaskID) serves that search.
const DB_COLUMN_ITEM kSelectionMaskColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"ImageID", L"INTEGER"},
    {L"MaskID", L"INTEGER"},
    {L"IncrementalID", L"INTEGER"},
    {L"StrokeStep", L"INTEGER"},
    {L"SelectionStroke", L"BLOB"},
    {L"SelectionMask", L"BLOB"},
    {L"ReferenceID", L"INTEGER"},
    {L"RefOffset", L"INTEGER"},
};
const DB_COLUMN_ITEM kIptcCategoryColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L""},
};
const DB_COLUMN_ITEM kIptcOtherCategoriesColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L""},
};
const DB_COLUMN_ITEM kIptcSourceColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L""},
};
const DB_COLUMN_ITEM kIptcStatusTitleColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L""},
};
const DB_COLUMN_ITEM kIptcDescriptionWriterColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L""},
};
const DB_COLUMN_ITEM kIptcCreditColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L""},
};
const DB_COLUMN_ITEM kIptcISOCountryCodeColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L""},
};
const DB_COLUMN_ITEM kIptcCaptionColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L""},
};
const DB_COLUMN_ITEM kIptcInstructionColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L""},
};
const DB_COLUMN_ITEM kIptcHeadLineColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L""},
};
const DB_COLUMN_ITEM kIptcJobTitleColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L""},
};
const DB_COLUMN_ITEM kIptcDateCreatedColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L""},
};
// Every column is declared INTEGER, so the schema does not tell which ones hold an id of a value
// table and which a plain number. Where IPTC has a value table for each field, XMP has the single
// table XMPRefData.
const DB_COLUMN_ITEM kXMPMetadataColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"ImageID", L"INTEGER"},
    {L"Address", L"INTEGER"},
    {L"City", L"INTEGER"},
    {L"Country", L"INTEGER"},
    {L"State", L"INTEGER"},
    {L"PostalCode", L"INTEGER"},
    {L"Phone", L"INTEGER"},
    {L"EMail", L"INTEGER"},
    {L"Website", L"INTEGER"},
    {L"SubjectCode", L"INTEGER"},
    {L"IntellectualGenre", L"INTEGER"},
    {L"SceneCode", L"INTEGER"},
    {L"CopyrightState", L"INTEGER"},
    {L"RightUsageTerms", L"INTEGER"},
    {L"CopyrightInfoURL", L"INTEGER"},
    {L"ProjectionType", L"INTEGER"},
    {L"UsePanoramaViewer", L"INTEGER"},
    {L"CaptureSoftware", L"INTEGER"},
    {L"StitchingSoftware", L"INTEGER"},
    {L"CroppedAreaImageWidthPixels", L"INTEGER"},
    {L"CroppedAreaImageHeightPixels", L"INTEGER"},
    {L"FullPanoWidthPixels", L"INTEGER"},
    {L"FullPanoHeightPixels", L"INTEGER"},
    {L"CroppedAreaLeftPixels", L"INTEGER"},
    {L"CroppedAreaTopPixels", L"INTEGER"},
    {L"PoseHeadingDegrees", L"INTEGER"},
    {L"PosePitchDegrees", L"INTEGER"},
    {L"PoseRollDegrees", L"INTEGER"},
    {L"InitialViewHeadingDegrees", L"INTEGER"},
    {L"InitialViewPitchDegrees", L"INTEGER"},
    {L"InitialViewRollDegrees", L"INTEGER"},
    {L"InitialHorizontalFOVDegrees", L"INTEGER"},
    {L"FirstPhotoDate", L"INTEGER"},
    {L"LastPhotoDate", L"INTEGER"},
    {L"SourcePhotosCount", L"INTEGER"},
    {L"ExposureLockUsed", L"INTEGER"},
    {L"InitialCameraDolly", L"INTEGER"},
};
// With one table for all XMP fields, equal texts from two fields can share an id, so a row is out
// of use only when no field of any XMPMetadata row refers to it.
const DB_COLUMN_ITEM kXMPRefDataColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L""},
};
const DB_COLUMN_ITEM kSelectionMaskFinalContourColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"ImageID", L"INTEGER"},
    {L"MaskID", L"INTEGER"},
    {L"MaskContour", L"BLOB"},
};
const DB_COLUMN_ITEM kSelvanPhotoIDMappingColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"SelvanPhotoID", L"INTEGER"},
    {L"ImageID", L"INTEGER"},
};
// DBTableList names this table with a TAB at the end, which SQLite drops as white space, so the
// index statements say plain Face. Confirmed is 0 when an insert leaves it out.
const DB_COLUMN_ITEM kFaceColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"FaceID", L"INTEGER"},
    {L"ImageID", L"INTEGER"},
    {L"Confirmed", L"BOOLEAN NOT NULL DEFAULT 0"},
};
const DB_COLUMN_ITEM kRawVersionColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"ImageID", L"INTEGER"},
    {L"Version", L"INTEGER"},
};
// Value is TEXT here and in ExifCameraMaker, while the other value tables give it no type: a
// number bound here is stored as its text.
const DB_COLUMN_ITEM kExifCameraProfileColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L"TEXT"},
};
// StackParentID is indexed only by the added list, so a catalogue made before that list has no
// index on it until vxAddCatalogueIndexes has run.
const DB_COLUMN_ITEM kPhotoStackColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"FolderID", L"INTEGER"},
    {L"StackID", L"INTEGER"},
    {L"IndexInStack", L"INTEGER"},
    {L"Expand", L"INTEGER"},
    {L"StackParentID", L"INTEGER"},
};
// A REAL Position lets a row go between two neighbours without renumbering them: 1.5 sorts between
// 1 and 2.
const DB_COLUMN_ITEM kFileOrderColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"FolderID", L"INTEGER"},
    {L"Position", L"REAL"},
};
const DB_COLUMN_ITEM kExifCameraMakerColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Value", L"TEXT"},
};
const DB_COLUMN_ITEM kEditedCacheColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"ImageID", L"INTEGER"},
    {L"Path", L"TEXT"},
    {L"Format", L"TEXT"},
    {L"Width", L"INTEGER"},
    {L"Height", L"INTEGER"},
    {L"Setting", L"TEXT"},
};
// UNIQUE allows one row for each image, so a later edit has to update ModifiedTime or replace the
// row, not insert a second.
const DB_COLUMN_ITEM kRecentEditedColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"id_global", L""},
    {L"ImageID", L"INTEGER UNIQUE"},
    {L"ModifiedTime", L"TIMESTAMP"},
};
// Several rows may belong to one image, told apart by Quality. The index on (ImageID, Quality)
// finds one of them but does not keep the pair unique.
const DB_COLUMN_ITEM kTBThumbnailColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY "},
    {L"ImageID", L"INTEGER"},
    {L"Color", L""},
    {L"Width", L""},
    {L"Height", L""},
    {L"Quality", L""},
    {L"JpegRawData", L"BLOB"},
    {L"JpegSize", L"INTEGER"},
};
const DB_COLUMN_ITEM kTBMThumbnailMetadataColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY "},
    {L"ImageID", L"INTEGER"},
    {L"Color", L""},
    {L"Width", L""},
    {L"Height", L""},
    {L"Quality", L""},
    {L"XPos", L"INTEGER"},
    {L"YPos", L"INTEGER"},
};
}  // namespace

// The counts are written by hand because a pointer to an array carries no length. Each must equal
// the number of entries in its array, 30 for Image: too large a count lets vxIsSchemaColumn read
// past the array, and too small a one makes it refuse the last columns. The tables are created in
// this order. Adding one also means changing 54 here, in the header, in FindTable's list and in
// PreparePhotoDatabase's loop.
const DB_TABLE_ITEM DBTableList[54] = {
    {L"Image", 30, kImageColumns},
    {L"File", 7, kFileColumns},
    {L"Folder", 6, kFolderColumns},
    {L"RootFolder", 5, kRootFolderColumns},
    {L"TagImage", 3, kTagImageColumns},
    {L"Tag", 6, kTagColumns},
    {L"AlbumImage", 3, kAlbumImageColumns},
    {L"Album", 7, kAlbumColumns},
    {L"ExifMetadata", 31, kExifMetadataColumns},
    {L"IptcMetadata", 22, kIptcMetadataColumns},
    {L"ImageDevelopHistoryStep", 12, kImageDevelopHistoryStepColumns},
    {L"ImageDevelopSetting", 16, kImageDevelopSettingColumns},
    {L"SmartCollection", 8, kSmartCollectionColumns},
    {L"PreviewCache", 6, kPreviewCacheColumns},
    {L"PreviewCacheLevel", 8, kPreviewCacheLevelColumns},
    {L"VariableTable", 3, kVariableTableColumns},
    {L"ExifCameraModel", 2, kExifCameraModelColumns},
    {L"ExifCameraSN", 2, kExifCameraSNColumns},
    {L"ExifLens", 2, kExifLensColumns},
    {L"IptcCity", 2, kIptcCityColumns},
    {L"IptcCountry", 2, kIptcCountryColumns},
    {L"IptcCreator", 2, kIptcCreatorColumns},
    {L"IptcJobIdentifier", 2, kIptcJobIdentifierColumns},
    {L"IptcLocation", 2, kIptcLocationColumns},
    {L"IptcState", 2, kIptcStateColumns},
    {L"SmartCollectionImage", 4, kSmartCollectionImageColumns},
    {L"PreviousImport", 3, kPreviousImportColumns},
    {L"MissingPhoto", 3, kMissingPhotoColumns},
    {L"Stroke", 6, kStrokeColumns},
    {L"SelectionMask", 9, kSelectionMaskColumns},
    {L"IptcCategory", 2, kIptcCategoryColumns},
    {L"IptcOtherCategories", 2, kIptcOtherCategoriesColumns},
    {L"IptcSource", 2, kIptcSourceColumns},
    {L"IptcStatusTitle", 2, kIptcStatusTitleColumns},
    {L"IptcDescriptionWriter", 2, kIptcDescriptionWriterColumns},
    {L"IptcCredit", 2, kIptcCreditColumns},
    {L"IptcISOCountryCode", 2, kIptcISOCountryCodeColumns},
    {L"IptcCaption", 2, kIptcCaptionColumns},
    {L"IptcInstruction", 2, kIptcInstructionColumns},
    {L"IptcHeadLine", 2, kIptcHeadLineColumns},
    {L"IptcJobTitle", 2, kIptcJobTitleColumns},
    {L"IptcDateCreated", 2, kIptcDateCreatedColumns},
    {L"XMPMetadata", 38, kXMPMetadataColumns},
    {L"XMPRefData", 2, kXMPRefDataColumns},
    {L"SelectionMaskFinalContour", 4, kSelectionMaskFinalContourColumns},
    {L"SelvanPhotoIDMapping", 3, kSelvanPhotoIDMappingColumns},
    {L"Face\t", 4, kFaceColumns},
    {L"RawVersion", 3, kRawVersionColumns},
    {L"ExifCameraProfile", 2, kExifCameraProfileColumns},
    {L"PhotoStack", 6, kPhotoStackColumns},
    {L"FileOrder", 3, kFileOrderColumns},
    {L"ExifCameraMaker", 2, kExifCameraMakerColumns},
    {L"EditedCache", 7, kEditedCacheColumns},
    {L"RecentEdited", 4, kRecentEditedColumns},
};

// PrepareThumbnailKind creates two tables from whichever list it is given, so this list and
// TBMDBTableList have to keep the same length.
const DB_TABLE_ITEM TBDBTableList[2] = {
    {L"Thumbnail", 8, kTBThumbnailColumns},
    {L"VariableTable", 3, kVariableTableColumns},
};

const DB_TABLE_ITEM TBMDBTableList[2] = {
    {L"ThumbnailMetadata", 8, kTBMThumbnailMetadataColumns},
    {L"VariableTable", 3, kVariableTableColumns},
};
// These have no IF NOT EXISTS, so they suit a new file; on a file that already has the index the
// statement fails. Column order decides what an index is good for: (id_local, Value) on IptcCity
// leads with the id and does not help a search by Value alone, which the added index on Value
// serves. None is UNIQUE, so they change speed and not what a table accepts.
const char* const DBIndexList[148] = {
    "CREATE INDEX idx_Album_idlocal ON Album (id_local)",
    "CREATE INDEX idx_Album_AlbumName ON Album (AlbumName)",
    "CREATE INDEX idx_Album_Parent ON Album (Parent)",
    "CREATE INDEX idx_Album_AlbumName_Parent ON Album (AlbumName, Parent)",
    "CREATE INDEX idx_AlbumImage_ImageID ON AlbumImage (ImageID)",
    "CREATE INDEX idx_AlbumImage_AlbumID ON AlbumImage (AlbumID)",
    "CREATE INDEX idx_ExifCameraModel_idlocal ON ExifCameraModel (id_local)",
    "CREATE INDEX idx_ExifCameraModel_Value ON ExifCameraModel (Value)",
    "CREATE INDEX idx_ExifCameraModel_idlocal_Value ON ExifCameraModel (id_local, Value)",
    "CREATE INDEX idx_ExifCameraSN_idlocal ON ExifCameraSN (id_local)",
    "CREATE INDEX idx_ExifCameraSN_Value ON ExifCameraSN (Value)",
    "CREATE INDEX idx_ExifCameraSN_idlocal_Value ON ExifCameraSN (id_local, Value)",
    "CREATE INDEX idx_ExifLens_idlocal ON ExifLens (id_local)",
    "CREATE INDEX idx_ExifLens_Value ON ExifLens (Value)",
    "CREATE INDEX idx_ExifLens_idlocal_Value ON ExifLens (id_local, Value)",
    "CREATE INDEX idx_ExifCameraProfile_idlocal ON ExifCameraProfile (id_local)",
    "CREATE INDEX idx_ExifCameraProfile_Value ON ExifCameraProfile (Value)",
    "CREATE INDEX idx_ExifCameraProfile_idlocal_Value ON ExifCameraProfile (id_local, Value)",
    "CREATE INDEX idx_ExifCameraMaker_idlocal ON ExifCameraMaker (id_local)",
    "CREATE INDEX idx_ExifCameraMaker_Value ON ExifCameraMaker (Value)",
    "CREATE INDEX idx_ExifCameraMaker_idlocal_Value ON ExifCameraMaker (id_local, Value)",
    "CREATE INDEX idx_ExifMetadata_ImageID ON ExifMetadata (ImageID)",
    "CREATE INDEX idx_ExifMetadata_ImageID_ExifCameraModel ON ExifMetadata (ImageID, ExifCameraModel)",
    "CREATE INDEX idx_ExifMetadata_ImageID_FocalLength ON ExifMetadata (ImageID, FocalLength)",
    "CREATE INDEX idx_ExifMetadata_ImageID_IsoSpeedRating ON ExifMetadata (ImageID, IsoSpeedRating)",
    "CREATE INDEX idx_ExifMetadata_ImageID_ExposureBias ON ExifMetadata (ImageID, ExposureBias)",
    "CREATE INDEX idx_ExifMetadata_ImageID_ExposureTimeF ON ExifMetadata (ImageID, ExposureTimeF)",
    "CREATE INDEX idx_ExifMetadata_ImageID_Fnumber ON ExifMetadata (ImageID, Fnumber)",
    "CREATE INDEX idx_ExifMetadata_ImageID_MeteringMode ON ExifMetadata (ImageID, MeteringMode)",
    "CREATE INDEX idx_ExifMetadata_ImageID_ExposureProg ON ExifMetadata (ImageID, ExposureProg)",
    "CREATE INDEX idx_File_idlocal ON File (id_local)",
    "CREATE INDEX idx_File_FileName\tON File (FileName)",
    "CREATE INDEX idx_File_idlocal_FileName ON File (id_local, FileName)",
    "CREATE INDEX idx_File_RobustRepresentation ON File (RobustRepresentation)",
    "CREATE INDEX idx_File_FolderID\tON File (FolderID)",
    "CREATE INDEX idx_File_FileExtension ON File (FileExtension)",
    "CREATE INDEX idx_Folder_idlocal ON Folder (id_local)",
    "CREATE INDEX idx_Folder_PathFromRoot ON Folder (PathFromRoot)",
    "CREATE INDEX idx_Folder_RootFolderID ON Folder (RootFolderID)",
    "CREATE INDEX idx_Folder_Depth ON Folder (Depth)",
    "CREATE INDEX idx_Folder_AbsFolderPath ON Folder (AbsFolderPath)",
    "CREATE INDEX idx_Folder_PathFromRoot_RootFolderID ON Folder (PathFromRoot, RootFolderID)",
    "CREATE INDEX idx_Image_idlocal ON Image (id_local)",
    "CREATE INDEX idx_Image_idlocal_FileWidth_FileHeight ON Image (id_local, FileWidth, FileHeight)",
    "CREATE INDEX idx_Image_idlocal_CaptureTime ON Image (id_local, CaptureTime)",
    "CREATE INDEX idx_Image_idlocal_MasterID ON Image (id_local, MasterID)",
    "CREATE INDEX idx_Image_idlocal_FileID ON Image (id_local, FileID)",
    "CREATE INDEX idx_Image_idlocal_Rating ON Image (id_local, Rating)",
    "CREATE INDEX idx_Image_idlocal_Pick ON Image (id_local, Pick)",
    "CREATE INDEX idx_Image_idlocal_Colorlabel ON Image (id_local, Colorlabel)",
    "CREATE INDEX idx_Image_idlocal_FileType ON Image (id_local, FileType)",
    "CREATE INDEX idx_Image_idlocal_ShareTo ON Image (id_local, ShareTo)",
    "CREATE INDEX idx_Image_FileID ON Image (FileID)",
    "CREATE INDEX idx_Image_MasterID ON Image (MasterID)",
    "CREATE INDEX idx_Image_FileID_Height_Width_CapTime_Type ON Image (FileID, FileHeight, FileWidth, CaptureTime, FileType)",
    "CREATE INDEX idx_History_idlocal ON ImageDevelopHistoryStep (id_local)",
    "CREATE INDEX idx_History_ImageID ON ImageDevelopHistoryStep (ImageID)",
    "CREATE INDEX idx_History_idlocal_ImageID ON ImageDevelopHistoryStep (id_local, ImageID)",
    "CREATE INDEX idx_DevelopSetting_idlocal ON ImageDevelopSetting (id_local)",
    "CREATE INDEX idx_DevelopSetting_HistorySettingsID ON ImageDevelopSetting (HistorySettingsID)",
    "CREATE INDEX idx_DevelopSetting_ImageID ON ImageDevelopSetting (ImageID)",
    "CREATE INDEX idx_DevelopSetting_ImageID_HasDevelopAdjustments ON ImageDevelopSetting (ImageID, HasDevelopAdjustments)",
    "CREATE INDEX idx_DevelopSetting_ImageID_IsBlackWhite ON ImageDevelopSetting (ImageID, IsBlackWhite)",
    "CREATE INDEX idx_IptcMetadata_ImageID ON IptcMetadata (ImageID)",
    "CREATE INDEX idx_IptcMetadata_ImageID_Copyright ON IptcMetadata (ImageID, Copyright)",
    "CREATE INDEX idx_IptcCity_idlocal ON IptcCity (id_local)",
    "CREATE INDEX idx_IptcCity_idlocal_Value ON IptcCity (id_local, Value)",
    "CREATE INDEX idx_IptcCountry_idlocal ON IptcCountry (id_local)",
    "CREATE INDEX idx_IptcCountry_idlocal_Value ON IptcCountry (id_local, Value)",
    "CREATE INDEX idx_IptcCreator_idlocal ON IptcCreator (id_local)",
    "CREATE INDEX idx_IptcCreator_idlocal_Value ON IptcCreator (id_local, Value)",
    "CREATE INDEX idx_IptcJobIdentifier_idlocal ON IptcJobIdentifier (id_local)",
    "CREATE INDEX idx_IptcJobIdentifier_idlocal_Value ON IptcJobIdentifier (id_local, Value)",
    "CREATE INDEX idx_IptcLocation_idlocal ON IptcLocation (id_local)",
    "CREATE INDEX idx_IptcLocation_idlocal_Value ON IptcLocation (id_local, Value)",
    "CREATE INDEX idx_IptcState_idlocal ON IptcState (id_local)",
    "CREATE INDEX idx_IptcState_idlocal_Value ON IptcState (id_local, Value)",
    "CREATE INDEX idx_IptcCategory_idlocal ON IptcCategory (id_local)",
    "CREATE INDEX idx_IptcCategory_idlocal_Value ON IptcCategory (id_local, Value)",
    "CREATE INDEX idx_IptcOtherCategories_idlocal ON IptcOtherCategories (id_local)",
    "CREATE INDEX idx_IptcOtherCategories_idlocal_Value ON IptcOtherCategories (id_local, Value)",
    "CREATE INDEX idx_IptcSource_idlocal ON IptcSource (id_local)",
    "CREATE INDEX idx_IptcSource_idlocal_Value ON IptcSource (id_local, Value)",
    "CREATE INDEX idx_IptcStatusTitle_idlocal ON IptcStatusTitle (id_local)",
    "CREATE INDEX idx_IptcStatusTitle_idlocal_Value ON IptcStatusTitle (id_local, Value)",
    "CREATE INDEX idx_IptcDescriptionWriter_idlocal ON IptcDescriptionWriter (id_local)",
    "CREATE INDEX idx_IptcDescriptionWriter_idlocal_Value ON IptcDescriptionWriter (id_local, Value)",
    "CREATE INDEX idx_IptcCredit_idlocal ON IptcCredit (id_local)",
    "CREATE INDEX idx_IptcCredit_idlocal_Value ON IptcCredit (id_local, Value)",
    "CREATE INDEX idx_IptcISOCountryCode_idlocal ON IptcISOCountryCode (id_local)",
    "CREATE INDEX idx_IptcISOCountryCode_idlocal_Value ON IptcISOCountryCode (id_local, Value)",
    "CREATE INDEX idx_IptcCaption_idlocal ON IptcCaption (id_local)",
    "CREATE INDEX idx_IptcCaption_idlocal_Value ON IptcCaption (id_local, Value)",
    "CREATE INDEX idx_IptcInstruction_idlocal ON IptcInstruction (id_local)",
    "CREATE INDEX idx_IptcInstruction_idlocal_Value ON IptcInstruction (id_local, Value)",
    "CREATE INDEX idx_IptcHeadLine_idlocal ON IptcHeadLine (id_local)",
    "CREATE INDEX idx_IptcHeadLine_idlocal_Value ON IptcHeadLine (id_local, Value)",
    "CREATE INDEX idx_IptcJobTitle_idlocal ON IptcJobTitle (id_local)",
    "CREATE INDEX idx_IptcJobTitle_idlocal_Value ON IptcJobTitle (id_local, Value)",
    "CREATE INDEX idx_IptcDateCreated_idlocal ON IptcDateCreated (id_local)",
    "CREATE INDEX idx_IptcDateCreated_idlocal_Value ON IptcDateCreated (id_local, Value)",
    "CREATE INDEX idx_MissingPhoto_ImageID ON MissingPhoto (ImageID)",
    "CREATE INDEX idx_PreviewCache_idlocal ON PreviewCache (id_local)",
    "CREATE INDEX idx_PreviewCache_ImageID ON PreviewCache (ImageID)",
    "CREATE INDEX idx_PreviewCache_Quality ON PreviewCache (Quality)",
    "CREATE INDEX idx_PreviewCache_ImageID_Quality ON PreviewCache (ImageID, Quality)",
    "CREATE INDEX idx_PreviewCacheLevel_idlocal ON PreviewCacheLevel (id_local)",
    "CREATE INDEX idx_PreviewCacheLevel_PreviewCacheID ON PreviewCacheLevel (PreviewCacheID)",
    "CREATE INDEX idx_PreviewCacheLevel_Level ON PreviewCacheLevel (Level)",
    "CREATE INDEX idx_PreviewCacheLevel_PreviewCacheID_Level ON PreviewCacheLevel (PreviewCacheID, Level)",
    "CREATE INDEX idx_PreviousImport_ImageID ON PreviousImport (ImageID)",
    "CREATE INDEX idx_RootFolder_idlocal ON RootFolder (id_local)",
    "CREATE INDEX idx_RootFolder_Name ON RootFolder (Name)",
    "CREATE INDEX idx_SelectionMask_idlocal ON SelectionMask (id_local)",
    "CREATE INDEX idx_SelectionMask_idlocal_ImageID_MaskID_IncrementalID ON SelectionMask (id_local,ImageID,MaskID,IncrementalID)",
    "CREATE INDEX idx_SelectionMask_idlocal_ImageID_MaskID_IncrementalID_StrokeStep ON SelectionMask (id_local,ImageID,MaskID,IncrementalID,StrokeStep)",
    "CREATE INDEX idx_SmartCollection_idlocal ON SmartCollection (id_local)",
    "CREATE INDEX idx_SmartCollection_Name_Combine_Condition_CreatType ON SmartCollection (Name, Combine, Condition, ItemCreateType)",
    "CREATE INDEX idx_SmartCollectionImage_SCID ON SmartCollectionImage (SCID)",
    "CREATE INDEX idx_SmartCollectionImage_ImageID ON SmartCollectionImage (ImageID)",
    "CREATE INDEX idx_SmartCollectionImage_SCID_ImageID ON SmartCollectionImage (SCID, ImageID)",
    "CREATE INDEX idx_Tag_idlocal ON Tag (id_local)",
    "CREATE INDEX idx_Tag_TagName ON Tag (TagName)",
    "CREATE INDEX idx_Tag_TagKind ON Tag (TagKind)",
    "CREATE INDEX idx_Tag_TagName_TagKind ON Tag (TagName, TagKind)",
    "CREATE INDEX idx_TagImage_ImageID ON TagImage (ImageID)",
    "CREATE INDEX idx_TagImage_TagID ON TagImage (TagID)",
    "CREATE INDEX idx_TagImage_TagID_ImageID ON TagImage (TagID, ImageID)",
    "CREATE INDEX idx_Variable_Name ON VariableTable (Name)",
    "CREATE INDEX idx_Stroke_idlocal ON Stroke (id_local)",
    "CREATE INDEX idx_Stroke_ImageID ON Stroke (ImageID)",
    "CREATE INDEX idx_SelvanPhotoIDMapping_ImageID ON SelvanPhotoIDMapping (ImageID)",
    "CREATE INDEX idx_SelvanPhotoIDMapping_SelvanPhotoID ON SelvanPhotoIDMapping (SelvanPhotoID)",
    "CREATE INDEX idx_Face_FaceID ON Face (FaceID)",
    "CREATE INDEX idx_Face_ImageID ON Face (ImageID)",
    "CREATE INDEX idx_RawVersion_ImageID ON RawVersion (ImageID)",
    "CREATE INDEX idx_RawVersion_Version ON RawVersion (Version)",
    "CREATE INDEX idx_PhotoStack_idlocal ON PhotoStack (id_local)",
    "CREATE INDEX idx_PhotoStack_FolderID ON PhotoStack (FolderID)",
    "CREATE INDEX idx_PhotoStack_StackID ON PhotoStack (StackID)",
    "CREATE INDEX idx_PhotoStack_IndexInStack ON PhotoStack (IndexInStack)",
    "CREATE INDEX idx_PhotoStack_idlocal_FolderID_StackID_IndexInStack ON PhotoStack (id_local, FolderID, StackID, IndexInStack)",
    "CREATE INDEX idx_FileOrder_idlocal ON FileOrder (id_local)",
    "CREATE INDEX idx_FileOrder_FolderID ON FileOrder (FolderID)",
    "CREATE INDEX idx_FileOrder_Position ON FileOrder (Position)",
    "CREATE INDEX idx_FileOrder_idlocal_FolderID_Position ON FileOrder (id_local, FolderID, Position)",
    "CREATE INDEX idx_EditedCache_ImageID_Path ON EditedCache (ImageID, Path)",
    "CREATE INDEX idx_RecentEdited_ImageID ON RecentEdited (ModifiedTime)",
};

// Indexes added after the first schema, for look-ups that writes and reads
// make by one column: each IPTC value table and the XMP one by its text, the
// XMP rows and the masks by their image, stacks by their parent, history
// steps by their edited cache. A new catalogue makes them after the others;
// one made before them gains them when it is opened
// (`vxAddCatalogueIndexes`). SQLite stores each without its IF NOT EXISTS.
const char* const DBAddedIndexList[24] = {
    "CREATE INDEX IF NOT EXISTS idx_IptcCity_Value ON IptcCity (Value)",
    "CREATE INDEX IF NOT EXISTS idx_IptcCountry_Value ON IptcCountry (Value)",
    "CREATE INDEX IF NOT EXISTS idx_IptcCreator_Value ON IptcCreator (Value)",
    "CREATE INDEX IF NOT EXISTS idx_IptcJobIdentifier_Value ON IptcJobIdentifier (Value)",
    "CREATE INDEX IF NOT EXISTS idx_IptcLocation_Value ON IptcLocation (Value)",
    "CREATE INDEX IF NOT EXISTS idx_IptcState_Value ON IptcState (Value)",
    "CREATE INDEX IF NOT EXISTS idx_IptcCategory_Value ON IptcCategory (Value)",
    "CREATE INDEX IF NOT EXISTS idx_IptcOtherCategories_Value ON IptcOtherCategories (Value)",
    "CREATE INDEX IF NOT EXISTS idx_IptcSource_Value ON IptcSource (Value)",
    "CREATE INDEX IF NOT EXISTS idx_IptcStatusTitle_Value ON IptcStatusTitle (Value)",
    "CREATE INDEX IF NOT EXISTS idx_IptcDescriptionWriter_Value ON IptcDescriptionWriter (Value)",
    "CREATE INDEX IF NOT EXISTS idx_IptcCredit_Value ON IptcCredit (Value)",
    "CREATE INDEX IF NOT EXISTS idx_IptcISOCountryCode_Value ON IptcISOCountryCode (Value)",
    "CREATE INDEX IF NOT EXISTS idx_IptcCaption_Value ON IptcCaption (Value)",
    "CREATE INDEX IF NOT EXISTS idx_IptcInstruction_Value ON IptcInstruction (Value)",
    "CREATE INDEX IF NOT EXISTS idx_IptcHeadLine_Value ON IptcHeadLine (Value)",
    "CREATE INDEX IF NOT EXISTS idx_IptcJobTitle_Value ON IptcJobTitle (Value)",
    "CREATE INDEX IF NOT EXISTS idx_IptcDateCreated_Value ON IptcDateCreated (Value)",
    "CREATE INDEX IF NOT EXISTS idx_XMPRefData_Value ON XMPRefData (Value)",
    "CREATE INDEX IF NOT EXISTS idx_XMPMetadata_ImageID ON XMPMetadata (ImageID)",
    "CREATE INDEX IF NOT EXISTS idx_SelectionMask_ImageID_MaskID ON SelectionMask (ImageID, MaskID)",
    "CREATE INDEX IF NOT EXISTS idx_SelectionMaskFinalContour_ImageID_MaskID ON SelectionMaskFinalContour (ImageID, MaskID)",
    "CREATE INDEX IF NOT EXISTS idx_PhotoStack_StackParentID ON PhotoStack (StackParentID)",
    "CREATE INDEX IF NOT EXISTS idx_History_EditedCacheID ON ImageDevelopHistoryStep (EditedCacheID)",
};

// Made only when a thumbnail database is created. The second index can also serve a search by
// ImageID alone, since ImageID leads it.
const char* const TBDBIndexList[2] = {
    "CREATE INDEX idx_Thumbnail_ImageID ON Thumbnail (ImageID)",
    "CREATE INDEX idx_Thumbnail_ImageID_Quality ON Thumbnail (ImageID, Quality)",
};

const char* const TBMDBIndexList[2] = {
    "CREATE INDEX idx_ThumbnailMetadata_ImageID ON ThumbnailMetadata (ImageID)",
    "CREATE INDEX idx_ThumbnailMetadata_ImageID_Quality ON ThumbnailMetadata (ImageID, Quality)",
};

namespace {

// The table's name as SQLite knows it (white space after it is not part of it).
std::wstring TableName(const DB_TABLE_ITEM& item) {
  // Face stands in the list with a TAB after it; without the trimming below, a look-up of plain
  // Face would not match.
  std::wstring name = item.wzTable;
  while (!name.empty() && iswspace(name.back())) name.pop_back();
  return name;
}

// Searches the lists in turn, comparing with case; null gives null. VariableTable is in all three
// lists with one column array, so it does not matter that the first list's entry is the one
// returned. The pointer goes into a constant array and stays valid while the program runs.
const DB_TABLE_ITEM* FindTable(const wchar_t* table) {
  if (!table) return nullptr;
  struct List {
    const DB_TABLE_ITEM* items;
    int count;
  };
  static const List kLists[] = {{DBTableList, 54}, {TBDBTableList, 2}, {TBMDBTableList, 2}};
  for (const List& list : kLists) {
    for (int i = 0; i < list.count; ++i) {
      if (TableName(list.items[i]) == table) return &list.items[i];
    }
  }
  return nullptr;
}

// The values are Name, Value, id_local in that order, and the argument lists below have to follow
// it. The ids are given outright, not taken from the local id counter, which in a photo catalogue
// is itself one of the rows being written.
const char kInsertSetting[] = "INSERT INTO VariableTable (Name, Value, id_local) VALUES (?, ?, ?)";

}  // namespace

bool vxIsSchemaTable(const wchar_t* table) { return FindTable(table) != nullptr; }

// Refuses any column of an unknown table, so a true result covers the table name too. The carrier
// record hands this same function to the SQLite layer, so a change here reaches that layer as
// well.
bool vxIsSchemaColumn(const wchar_t* table, const wchar_t* column) {
  const DB_TABLE_ITEM* item = FindTable(table);
  if (!item || !column) return false;
  for (int i = 0; i < item->nColumns; ++i) {
    if (VxSameColumnName(item->pColumns[i].wzName, column)) return true;
  }
  return false;
}

// Reads the file's names first and runs only the statements whose table is present and whose index
// is not. The thumbnail schemas have none of the tables in the list, so nothing is run on such a
// file. A later call tries again only what is still missing.
void vxAddCatalogueIndexes(IVxTinyDB* pDB) {
  if (!pDB) return;
  // The names of the file's tables and indexes, read once: a file that has
  // its indexes already is only read, and a file of another kind (or one
  // that cannot be read) is left as it is.
  std::set<std::string> names;
  // Captures nothing and gets the set through pContext, passed as &names below. The length comes
  // from bytes, not from a search for a terminator.
  auto reader = [](void* pContext, int nColumns, const VxSqlCell* pCells) {
    if (nColumns >= 1 && pCells[0].text)
      static_cast<std::set<std::string>*>(pContext)->emplace(pCells[0].text, static_cast<size_t>(pCells[0].bytes));
  };
  // Without the list of names neither test in the loop could be answered, so nothing is written.
  if (pDB->ReadSQLCommand("SELECT name FROM sqlite_master WHERE type IN ('table', 'index')", VxSqlArgs(), reader,
                          &names) != S_OK)
    return;
  for (const char* szStatement : DBAddedIndexList) {
    // "CREATE INDEX IF NOT EXISTS <index> ON <table> (<columns>)"
    std::istringstream words(szStatement);
    std::string word, index, table;
    // index is overwritten at each step, so after CREATE, INDEX, IF, NOT and EXISTS it ends on the
    // sixth word, for example idx_IptcCity_Value. A statement in another form would leave a wrong
    // name to be tested.
    for (int i = 0; i < 6 && words >> word; ++i) index = word;
    // word takes ON and table takes IptcCity; the column list stays unread. The space before the
    // bracket matters: without it the bracket would become part of the table name and the index
    // would be skipped.
    words >> word >> table;
    // IF NOT EXISTS covers the index only, so a statement for a missing table would fail; it is
    // skipped here.
    if (names.count(index) || !names.count(table)) continue;
    // Each one on its own: a file that cannot take it (read-only, full,
    // damaged) opens and answers as before, without it.
    pDB->WriteSQLCommand(szStatement);
  }
}

std::wstring vxCatalogueFolderOf(const std::wstring& dbPath) {
  const size_t slash = dbPath.rfind(L'/');
  // npos + 1 wraps to 0, so without this test a bare Lib.db would give an empty text. A file in
  // the root, /Lib.db, has its slash at 0 and gives a single slash.
  if (slash == std::wstring::npos) return dbPath;
  return dbPath.substr(0, slash + 1);
}

namespace {

HRESULT CreatePhotoDatabaseIndex(CVxTinyDB& db);

HRESULT PreparePhotoDatabase(CVxTinyDB& db) {
  db.BeginTransaction();
  // SQLite takes a new page size only while the database is still empty, so this has to come
  // before the first table.
  HRESULT hr = db.WriteSQLCommand(L"PRAGMA page_size=4096");
  // A positive cache_size counts pages: 2000 pages of 4096 bytes are about 8 MB. It belongs to the
  // connection and is not stored in the file.
  if (hr == S_OK) hr = db.WriteSQLCommand(L"PRAGMA cache_size=2000");
  for (int i = 0; hr == S_OK && i < 54; ++i) hr = db.WriteSQLCommand(VxCreateTableText(DBTableList[i]).c_str());
  if (hr != S_OK) return hr;
  // The result is dropped: indexes change how fast a search is, not what it finds, so a missing
  // one does not end the creation.
  CreatePhotoDatabaseIndex(db);

  wchar_t path[VXDB_PATH_CHARS];
  db.GetDBPath(path);
  const std::wstring folder = vxCatalogueFolderOf(path);
  // Each row is Name, Value, id_local, as kInsertSetting expects. The counter starts at 1 and
  // getLocalID gives the stored counter plus 1, so the first id handed out is 2. DB_GUID is made
  // anew here for every catalogue created.
  const VxSqlArgs rows[] = {
      {VxSqlValue(L"LocalID_Counter"), VxSqlValue(1), VxSqlValue(1)},
      {VxSqlValue(L"DB_GUID"), VxSqlValue(getNewGUID()), VxSqlValue(2)},
      {VxSqlValue(L"Version"), VxSqlValue(wstrMiravelVersion), VxSqlValue(3)},
      {VxSqlValue(L"PREV_DB_PATH"), VxSqlValue(folder), VxSqlValue(4)},
      {VxSqlValue(L"CHECK_SOURCE"), VxSqlValue(1), VxSqlValue(5)},
      {VxSqlValue(L"CHECK_CACHE"), VxSqlValue(1), VxSqlValue(6)},
  };
  for (const VxSqlArgs& row : rows) {
    hr = db.WriteSQLCommand(kInsertSetting, row);
    if (hr != S_OK) return hr;
  }
  return db.EndTransaction();
}

// Only the first list decides the result. The added indexes are tried even if it failed, and their
// own failures go unreported, because vxAddCatalogueIndexes can supply them later.
HRESULT CreatePhotoDatabaseIndex(CVxTinyDB& db) {
  const HRESULT hr = VxWriteEach(db, DBIndexList);
  VxWriteEach(db, DBAddedIndexList);
  return hr;
}

HRESULT CreatThumbnailDatabaseIndex(CVxTinyDB& db) { return VxWriteEach(db, TBDBIndexList); }

HRESULT CreatThumbnailMetdataDatabaseIndex(CVxTinyDB& db) { return VxWriteEach(db, TBMDBIndexList); }

// The thumbnail kinds: only the settings row decides the outcome.
HRESULT PrepareThumbnailKind(CVxTinyDB& db, const DB_TABLE_ITEM* tables, bool metadata) {
  db.BeginTransaction();
  db.WriteSQLCommand("PRAGMA page_size=4096");
  db.WriteSQLCommand(L"PRAGMA cache_size=2000");
  for (int i = 0; i < 2; ++i) db.WriteSQLCommand(VxCreateTableText(tables[i]).c_str());
  // metadata has to agree with tables, since each index statement names its table: the Thumbnail
  // indexes would fail on a file that has only ThumbnailMetadata. PrepareKind passes matching
  // pairs.
  if (metadata)
    CreatThumbnailMetdataDatabaseIndex(db);
  else
    CreatThumbnailDatabaseIndex(db);
  // Version has id 1 here and id 3 in a photo catalogue, so it has to be looked up by Name and not
  // by id.
  const HRESULT hr =
      db.WriteSQLCommand(kInsertSetting, {VxSqlValue(L"Version"), VxSqlValue(wstrMiravelVersion), VxSqlValue(1)});
  if (hr != S_OK) return hr;
  return db.EndTransaction();
}

// The schema steps of `CreateDatabase` by kind.
HRESULT PrepareKind(CVxTinyDB& db, int32_t nKind, bool& bKnown) {
  // Cleared again only for an unknown kind. That case also returns S_OK, so the caller has to look
  // at bKnown to tell nothing done from success.
  bKnown = true;
  switch (nKind) {
    case VXDB_KIND_PHOTO:
      return PreparePhotoDatabase(db);
    case VXDB_KIND_THUMBNAIL:
      return PrepareThumbnailKind(db, TBDBTableList, false);
    case VXDB_KIND_THUMBNAIL_METADATA:
      return PrepareThumbnailKind(db, TBMDBTableList, true);
    default:
      bKnown = false;
      return S_OK;
  }
}

// Reads the flag at each call, so a change to it takes effect without registering the carrier
// again.
bool CatalogueLogOn() { return _check_reg.m_bEnable; }

// The line is passed as an argument and not as the format, so a percent sign in it is printed as
// it is.
void CatalogueLogLine(const char* szLine) { dprintf("%s", szLine); }

// Filled by position, so the entries must follow the member order of VxTinyDBCarrier. Its address
// is what gets registered, which is why it has static storage and is no local of the constructor
// below.
const VxTinyDBCarrier kCatalogueCarrier = {&PrepareKind, &vxIsSchemaColumn, "QELCreateMutex", &CatalogueLogOn,
                                           &CatalogueLogLine, "catalogue in use by another process: %s\n", true,
                                           false};

// Registered while the library loads, before any database object is made.
struct CarrierRegistration {
  // Runs as a static constructor; kCatalogueCarrier is defined above it in this file, so the
  // record is filled in before its address is handed over.
  CarrierRegistration() { VxRegisterTinyDBCarrier(&kCatalogueCarrier); }
} g_carrierRegistration;

}  // namespace

// Named by the catalogue's link line so that every program and module that
// carries the catalogue's database layer takes this file, and with it the
// registration above.
extern "C" const int vx_catalogue_tinydb_carrier = 1;
