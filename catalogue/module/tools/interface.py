"""The script interface of _PyCatalogStore, as one list: every method of
PyCatalogStore with its parameters, the field identifiers and the module
constants. generate.py turns it into the native declarations, the SWIG
class, the bodies of the methods whose operations are not built yet, and the
constants header.

A method entry: (name, C++ parameter list, result type, built). `built`
False makes the generated body raise NotImplementedError naming the method
(after the binding has checked the arguments); True means a hand-written
definition exists under src/.
"""

OBJ = "PyObject*"

# The constructor's parameters (scripts call it "new_PyCatalogStore").
CONSTRUCTOR = "int nThreadCount = 1, bool bExport = false"

# Families in the order the module lists them; each family's methods in the
# order of that list.
FAMILIES = [
    ("Database lifecycle and callback", [
        ("Destroy", "", "int", True),
        ("CreateDB", "WCHAR* pwzPath, int nKind = 0", "int", True),
        ("OpenDB", "WCHAR* pwzPath", "int", True),
        ("CloseDB", "", "int", True),
        ("Sync", "", "int", True),
        ("BeginTransaction", "", "int", True),
        ("RollbackTransaction", "", "int", True),
        ("EndTransaction", "", "int", True),
        ("SetPyCallback", "PyObject* pCallback", "int", True),
        ("GetDBGUID", "", OBJ, True),
        ("IsDBValid", "", "int", True),
        ("CallbackManger", "ULONG_PTR ulTask", "int", True),
        ("AsyncSync", "", "int", True),
        ("CleanDBFreeSpace", "", "int", True),
        ("QuickCheck", "", "int", True),
        ("GetDBVersion", "", OBJ, True),
    ]),
    ("Asynchronous queries and sorting", [
        ("AsyncGetMetadataEx", "int nContext1, int nContext2, PyObject* pImageIDs, int nGroup, PyObject* pFieldIDs", "int", True),
        ("AsyncReadHistoryEx", "int nContext1, int nContext2, PyObject* pImageIDs, PyObject* pFieldIDs", "int", True),
        ("AsyncGetTagsByImageIDEx", "int nContext1, int nContext2, PyObject* pImageIDs, int nKind", "int", True),
        ("AsyncGetDevelopSettingEx", "int nContext1, int nContext2, PyObject* pImageIDs, PyObject* pFieldIDs", "int", True),
        ("AsyncGetImagesOrderByAccessTime", "int nContext1, int nContext2", "int", True),
        ("AsyncSortingImageIDList", "int nContext1, int nContext2, PyObject* pImageIDs, int nFieldID, bool bDescending", "int", True),
        ("SortingImageIDList", "PyObject* pImageIDs, int nFieldID, bool bDescending", OBJ, True),
    ]),
    ("Raw versions and photo stacks", [
        ("GetRawVersionByImageIDs", "PyObject* pImageIDs", OBJ, True),
        ("UpdateRawVersion", "PyObject* pImageIDs, int nVersion", "int", True),
        ("UpdatePhotoStackInfo", "int nFolderID, PyObject* pStacks, PyObject* pExpandStates", "int", True),
        ("GetPhotoStackInfoByFolderIDs", "PyObject* pFolderIDs", OBJ, True),
        ("ClearPhotoStackInfoByFolderIDs", "PyObject* pFolderIDs", "int", True),
        ("ClearAllPhotoStackInfo", "", "int", True),
        ("GetAllPhotoStackInfo", "", OBJ, True),
        ("GetPhotoStackInfoByImageIDs", "PyObject* pImageIDs", OBJ, True),
        ("GetStackParentID", "int nImageID", "int", True),
        ("UpdateAllStackExpandStatus", "int nExpand", "int", True),
        ("UpdateExpandStatusByStackParentID", "PyObject* pParentIDs, int nExpand", "int", True),
        ("CancelPhotoStack", "PyObject* pParentIDs", "int", True),
        ("IsStackExpand", "int nImageID", "int", True),
        ("GetStackIndex", "int nImageID", "int", True),
    ]),
    ("Catalogue location check and check flags", [
        ("CheckDBPathChanged", "", OBJ, True),
        ("SetCheckSourceCacheFlag", "int nCheckSource, int nCheckCache", "int", True),
    ]),
    ("Backup path", [
        ("GetBackupDBPath", "", OBJ, True),
        ("UpdateBackupDBPath", "WCHAR* pwzPath", "int", True),
    ]),
    ("Export", [
        ("ExportNewDB", "WCHAR* pwzFolder, WCHAR* pwzFileName, bool bCheckSource, bool bCheckCache, "
                        "PyObject* pImageIDs, PyObject* pSCIDs, int nExportID", "int", True),
        ("StopExportDB", "int nExportID", "int", True),
    ]),
    ("Thumbnails and thumbnail metadata", [
        ("UpdateThumbnail", "int nImageID, WCHAR* pwzColor, int nWidth, int nHeight, WCHAR* pwzQuality, "
                            "IEncodeBuffer* pBuffer", "int", True),
        ("GetThumbnail", "PyObject* pImageIDs", OBJ, True),
        ("RemoveThumbnail", "int nImageID, WCHAR* pwzQuality", "int", True),
        ("RemoveThumbnailEx", "PyObject* pImageIDs, WCHAR* pwzQuality", "int", True),
        ("FreePyThumbnailInfoMgr", "PyThumbnailInfoMgr* pMgr", "int", True),
        ("IsThumbnailExist", "int nImageID", "int", True),
        ("UpdateThumbnailEx", "PyObject* pThumbnails", "int", True),
        ("UpdateThumbMetadata", "int nImageID, PyObject* pValues", "int", True),
        ("UpdateThumbMetadataEx", "PyObject* pValues", "int", True),
        ("GetThumbMetadata", "PyObject* pImageIDs", OBJ, True),
        ("RemoveDBThumbMetadata", "int nImageID, WCHAR* pwzQuality", "int", True),
        ("RemoveDBThumbMetadataEx", "PyObject* pImageIDs, WCHAR* pwzQuality", "int", True),
    ]),
    ("Import", [
        ("ImportImageIntoDB", "WCHAR* pwzRootPath, WCHAR* pwzFilePath, WCHAR* pwzFileName, PyObject* pAttributes", OBJ, True),
        ("IsAlreadyImported", "WCHAR* pwzFilePath", "int", True),
        ("IsDuplicateImage", "WCHAR* pwzFileName, int nFileSize", "int", True),
        ("IsRawImage", "int nImageID", OBJ, True),
        ("GetImageIDByAbsPath", "WCHAR* pwzFilePath", "int", True),
    ]),
    ("Folders, images and deletion", [
        ("GetAllImageID", "bool bAsSet = false", OBJ, True),
        ("GetDiskList", "", OBJ, True),
        ("GetAllFolderIDList", "", OBJ, True),
        ("SearchImageIDsByFolder", "WCHAR* pwzFolderPath, WCHAR* pwzRootPath", OBJ, True),
        ("GetImageProjectFolder", "int nImageID", OBJ, True),
        ("DeleteImageList", "int nConfirm, PyObject* pImageIDs", "int", True),
        ("DeleteImageListEx", "PyObject* pImageIDs", OBJ, True),
        ("DeleteImagesByFolderID", "int nFolderID", OBJ, True),
        ("GetRootFolderList", "WCHAR* pwzDiskName", OBJ, True),
        ("GetFolderList", "int nFolderID", OBJ, True),
        ("GetFolderIDByImageID", "int nImageID", OBJ, True),
        ("GetFolderIDByImageIDs", "PyObject* pImageIDs", OBJ, True),
        ("SearchImageIDsByFolderID", "int nFolderID", OBJ, True),
        ("SearchImageIDsByFolderIDs", "PyObject* pFolderIDs", OBJ, True),
        ("GetImagesCountByFolderID", "int nFolderID", "int", True),
        ("DeleteFolder", "int nFolderID", OBJ, True),
        ("GetFolderInfo", "int nFolderID", OBJ, True),
        ("GetFolderInfos", "PyObject* pFolderIDs", OBJ, True),
        ("GetRootFolderID", "int nFolderID", OBJ, True),
        ("GetParentFolderID", "int nFolderID", OBJ, True),
        ("RelocateFolderPath", "int nFolderID, WCHAR* pwzNewPath", OBJ, True),
        ("RelocateImagePath", "int nImageID, WCHAR* pwzNewPath", OBJ, True),
        ("GetFolderIDByAbsPath", "WCHAR* pwzFolderPath", OBJ, True),
        ("UpdateImageMTime", "int nImageID, WCHAR* pwzTime", "int", True),
        ("AddImageVirtualCopy", "int nImageID, bool bResetOrientation", OBJ, True),
        ("GetImageIDsByMasterID", "int nMasterID", OBJ, True),
        ("GetImageIDsByMasterIDs", "PyObject* pMasterIDs", OBJ, True),
        ("SearchAllImageIDsByRootFolderID", "int nFolderID", OBJ, True),
        ("IsLeafFolder", "int nFolderID", "int", True),
        ("CopyImageInfo", "int nTargetID, int nSourceID", "int", True),
    ]),
    ("Albums", [
        ("CreateAlbum", "WCHAR* pwzName, int nParentID, bool bAlbumSet", OBJ, True),
        ("GetAlbumList", "int nParentID", OBJ, True),
        ("UpdateAlbumName", "int nAlbumID, WCHAR* pwzName", "int", True),
        ("AddAlbumImages", "int nAlbumID, PyObject* pImageIDs", "int", True),
        ("DeleteAlbum", "PyObject* pAlbumIDs", "int", True),
        ("DeleteAlbumImages", "int nAlbumID, PyObject* pImageIDs", "int", True),
        ("GetImageListOfAlbum", "int nAlbumID", OBJ, True),
        ("GetImageCountOfAlbum", "int nAlbumID", "int", True),
        ("GetAlbumListOfImage", "int nImageID", OBJ, True),
        ("GetAlbumListOfImages", "PyObject* pImageIDs", OBJ, True),
        ("MoveAlbum", "int nAlbumID, int nParentID", "int", True),
        ("GetAlbumInfo", "int nAlbumID", OBJ, True),
    ]),
    ("Faces", [
        ("AddFaceIDs", "PyObject* pFaces", "int", True),
        ("GetImageListByFaceIDs", "PyObject* pFaceIDs", OBJ, True),
        ("IsFaceConfirmed", "int nFaceID", "int", True),
        ("GetImageIDsOfUnconfirmedFace", "", OBJ, True),
        ("ClearAllFaceTag", "", "int", True),
        ("ClearFaceTagsByImageIDs", "PyObject* pImageIDs", "int", True),
        ("GetSlvPhotoIDListByImageIDs", "PyObject* pImageIDs", OBJ, True),
        ("AddSelvanPhotoID", "PyObject* pPhotoIDs", "int", True),
        ("ClearFaceTagsByFaceIDs", "PyObject* pFaceIDs", "int", True),
    ]),
    ("Metadata", [
        ("UpdateExifMetadata", "int nImageID, PyObject* pValues", "int", True),
        ("GetMetadata", "int nImageID, int nGroups = METADATA_ALL", OBJ, True),
        ("GetMetadataEx", "PyObject* pImageIDs, int nGroup, PyObject* pFieldIDs", OBJ, True),
        ("UpdateIptcMetadata", "int nImageID, PyObject* pValues", "int", True),
        ("UpdateXMPMetadata", "int nImageID, PyObject* pValues", "int", True),
        ("UpdateMetadataEx", "int nImageID, PyObject* pExif, PyObject* pIptc, PyObject* pXmp, bool bSync = true", "int", True),
        ("GetImageInfo", "int nImageID", OBJ, True),
        ("UpdateFileInfo", "int nImageID, PyObject* pValues", "int", True),
        ("GetCameraModelByImageIDs", "PyObject* pImageIDs", OBJ, True),
        ("GetCameraLensByImageIDs", "PyObject* pImageIDs", OBJ, True),
    ]),
    ("Tags", [
        ("GetAllTextTag", "", OBJ, True),
        ("UpdateAllTextTag", "", "int", True),
        ("GetTextTagList", "int nParentID", OBJ, True),
        ("GetTagsByImageID", "int nImageID, int nKind", OBJ, True),
        ("GetTagsByImageIDEx", "PyObject* pImageIDs, int nKind", OBJ, True),
        ("AddImageTag", "int nTagID, int nSecond, int nImageID", OBJ, True),
        ("AddImageTags", "PyObject* pTagIDs, int nSecond, int nImageID", OBJ, True),
        ("GetImageIDsByTag", "WCHAR* pwzTagName, int nKind", OBJ, True),
        ("DeleteTag", "PyObject* pTagIDs, int nKind, bool bSync = true", "int", True),
        ("CreateImageTag", "WCHAR* pwzName, int nKind, int nParentID", OBJ, True),
        ("CreateImageTagEx", "PyObject* pNames, int nKind", OBJ, True),
        ("DeleteImageTag", "int nTagID, PyObject* pImageIDs", "int", True),
        ("RenameTextTag", "int nTagID, WCHAR* pwzName", OBJ, True),
        ("GetImageIDsByTagIDs", "PyObject* pTagIDs", OBJ, True),
        ("GetTagParentByTagID", "PyObject* pTagIDs, bool bForm = false", OBJ, True),
        ("GetTagsByTagIDs", "PyObject* pTagIDs, bool bForm = false", OBJ, True),
        ("MoveTextTag", "int nTagID, int nParentID", "int", True),
    ]),
    ("Smart collections and image lists", [
        ("CreateSmartCollection", "WCHAR* pwzName, WCHAR* pwzCombine, WCHAR* pwzCondition, WCHAR* pwzItemCreateType", OBJ, True),
        ("UpdateSmartCollection", "int nSCID, WCHAR* pwzName = NULL, WCHAR* pwzCombine = NULL, "
                                  "WCHAR* pwzCondition = NULL, WCHAR* pwzItemCreateType = NULL", OBJ, True),
        ("AddImagetoSmartCollection", "int nSCID, int nImageID", OBJ, True),
        ("DeleteImageFromSmartCollection", "int nSCID, int nImageID", "int", True),
        ("GetImageListBySCID", "int nSCID", OBJ, True),
        ("GetAllSmartCollection", "", OBJ, True),
        ("DoSmartCollectionSearch", "PyObject* pCondition", OBJ, True),
        ("DeleteSmartCollection", "int nSCID", "int", True),
        ("AddPreviousImportImage", "int nImageID", "int", True),
        ("GetAllPreviousImport", "", OBJ, True),
        ("CleanPreviousImport", "", "int", True),
        ("RemovePreviousImportImage", "int nImageID", "int", True),
        ("AddRecentEditedImage", "int nImageID, WCHAR* pwzModifiedTime", "int", True),
        ("GetAllRecentEdited", "", OBJ, True),
        ("RemoveRecentEditedImage", "int nImageID", "int", True),
        ("AddImagesToMissingPhoto", "PyObject* pImageIDs", "int", True),
        ("GetAllMissingPhotos", "", OBJ, True),
        ("CleanMissingPhotos", "", "int", True),
        ("RemoveMissingPhotoImage", "int nImageID", "int", True),
    ]),
    ("Edit history and develop settings", [
        ("AddHistoryStep", "int nImageID, WCHAR* pwzText, WCHAR* pwzFormating, WCHAR* pwzName, "
                           "int nHasDevelopAdjustments, int nIsBlackWhite, WCHAR* pwzRelValueString, "
                           "WCHAR* pwzValueString, int nEditedCacheID", OBJ, True),
        ("ReadHistory", "int nImageID, bool bWithText = true", OBJ, True),
        ("ReadHistoryEx", "PyObject* pImageIDs, PyObject* pFieldIDs", OBJ, True),
        ("DeleteHistory", "int nImageID, int nHistoryID", OBJ, True),
        ("UpdateDevelopSetting", "int nImageID, int nHistoryID, WCHAR* pwzLastEditDate", OBJ, True),
        ("GetDevelopSetting", "int nImageID", OBJ, True),
        ("GetDevelopSettingEx", "PyObject* pImageIDs, PyObject* pFieldIDs", OBJ, True),
        ("UpdateExistDevelopSetting", "int nImageID, PyObject* pValues", "int", True),
        ("GetHistoryTextByHistoryID", "int nHistoryID", OBJ, True),
        ("UpdateHistoryText", "int nImageID, int nHistoryID, WCHAR* pwzText", "int", True),
        ("UpdateDevSettingToNewImageID", "int nOldImageID, int nNewImageID", "int", True),
    ]),
    ("Strokes and selection masks", [
        ("InsertStroke", "int nStrokeID, int nImageID, int nType, WCHAR* pwzParameter, PyObject* pPoints, int nLength", "int", True),
        ("GetStrokesByStrokeIDs", "PyObject* pStrokeIDs, int nType", OBJ, True),
        ("GetStrokesByImageID", "int nImageID, int nType", OBJ, True),
        ("GetStrokesByImageID_V3Beta", "int nImageID, int nType", OBJ, True),
        ("DeleteStrokesByStrokeIDs", "PyObject* pStrokeIDs, int nType", "int", True),
        ("GetAvailableMaxStrokeID", "", OBJ, True),
        ("InsertSelectionStroke", "int nImageID, PyObject* pValues", OBJ, True),
        ("InsertSelectionMask", "int nImageID, PyObject* pValues", OBJ, True),
        ("UpdateSelectionMask", "int nSelectionID, PyObject* pMask, int nLength", "int", True),
        ("GetStrokeListBySelectionID", "int nSelectionID", OBJ, True),
        ("GetReferenceMaskBySelectionID", "int nSelectionID", OBJ, True),
        ("GetSelectionMaskBySelectionIDs", "PyObject* pSelectionIDs", OBJ, True),
        ("DeleteSelectionMask", "PyObject* pSelectionIDs", "int", True),
        ("UpdateReferenceIDBySelectID", "int nSelectionID, int nReferenceID", "int", True),
        ("GetMaxIncrementalIDByMaskID", "int nImageID, int nMaskID", "int", True),
        ("InsertMaskContour", "int nImageID, int nMaskID, PyObject* pContour, int nLength", OBJ, True),
        ("GetMaskContour", "int nImageID, int nMaskID", OBJ, True),
        ("DeleteMaskContour", "int nImageID, int nMaskID", "int", True),
    ]),
    ("Caches", [
        ("UpdatePreviewCacheAndLevel", "int nImageID, WCHAR* pwzQuality, WCHAR* pwzDataPath, PyObject* pLevels", "int", True),
        ("GetImageCacheInfo", "int nImageID, WCHAR* pwzQuality, int nLevel", OBJ, True),
        ("ClearCache", "int nImageID, WCHAR* pwzQuality", OBJ, True),
        ("ClearCacheEx", "PyObject* pImageIDs, WCHAR* pwzQuality", OBJ, True),
        ("GetAvailableCacheLevel", "int nImageID, WCHAR* pwzQuality", OBJ, True),
        ("GetPreviewCachePath", "int nImageID, WCHAR* pwzQuality", OBJ, True),
        ("GetPreviewCachePathEx", "PyObject* pImageIDs, WCHAR* pwzQuality", OBJ, True),
        ("GetPreviewCacheQuality", "int nImageID", OBJ, True),
        ("GetPreviewCacheQualityEx", "PyObject* pImageIDs", OBJ, True),
        ("UpdatePreviewCacheAccessTime", "int nImageID", "int", True),
        ("GetImagesOrderByAccessTime", "", OBJ, True),
        ("AddEditedCacheStep", "int nImageID, WCHAR* pwzPath, WCHAR* pwzPresetCommand, WCHAR* pwzFormat, "
                               "int nWidth, int nHeight, WCHAR* pwzSetting", OBJ, True),
        ("IsEditedCache", "int nImageID", "int", True),
        ("IsEditedCacheUnique", "int nImageID", "int", True),
        ("GetEditedCachePath", "PyObject* pImageIDs", OBJ, True),
        ("ClearEditedCacheStep", "", OBJ, True),
        ("UpdateMissingEditedCache", "PyObject* pImageIDs", OBJ, True),
    ]),
    ("File order", [
        ("UpdateFileOrder", "int nFolderID, PyObject* pPositions", "int", True),
        ("GetFileOrderByFolderIDs", "PyObject* pFolderIDs", OBJ, True),
        ("GetFileOrderIndexByFolderIDs", "PyObject* pFolderIDs", OBJ, True),
        ("ClearFileOrderByFolderIDs", "PyObject* pFolderIDs", "int", True),
        ("ClearAllFileOrder", "", "int", True),
        ("GetAllFileOrder", "", OBJ, True),
        ("GetFileOrderByImageIDs", "PyObject* pImageIDs", OBJ, True),
        ("GetExpandSortingImageListByFileOrder", "PyObject* pImageIDs, int nSortKind, bool bDescending", OBJ, True),
        ("AsyncGetExpandSortingImageListByFileOrder", "int nContext1, int nContext2, PyObject* pImageIDs, "
                                                      "int nSortKind, bool bDescending", "int", True),
    ]),
]

# Field identifiers: group byte, then (name, index, value kind or None, sortable).
WSTRING, INT, REFTABLE, INT2WSTR, FLOATSIGN2WSTR, FLOAT = (
    "WSTRING", "INT", "REFTABLE", "INT2WSTR", "FLOATSIGN2WSTR", "FLOAT")

FIELD_KINDS = [("INT", 0x10000), ("WSTRING", 0x20000), ("REFTABLE", 0x40000),
               ("INT2WSTR", 0x80000), ("FLOATSIGN2WSTR", 0x100000), ("FLOAT", 0x200000)]
FIELD_GROUPS = [("IMAGE", 0x1000000), ("FILE", 0x2000000), ("EXIF", 0x3000000),
                ("IPTC", 0x4000000), ("DEVSETTING", 0x5000000), ("HISTORY", 0x6000000),
                ("TAG", 0x7000000), ("XMP", 0x8000000), ("RESERVED", 0x9000000)]
ALLOW_SORT = 0x1000


def _seq(kind, names, sortable=()):
    return [(n, i, kind, n in sortable) for i, n in enumerate(names)]


FIELDS = [
    ("IMAGE", [
        ("CAPTURETIME", 0, WSTRING, True), ("ORIENTATION", 1, INT, False), ("MASTERID", 2, INT, True),
        ("RRESETCOMMAND", 3, WSTRING, False), ("THUMBNAILID", 4, INT, False), ("FILEID", 5, INT, False),
        ("RATING", 6, INT, True), ("PICK", 7, INT, True), ("COLORLABEL", 8, WSTRING, True),
        ("REJECT", 9, INT, False), ("CAPTUREYEAR", 10, INT, False), ("CAPTUREMONTH", 11, INT, False),
        ("CAPTUREDAY", 12, INT, False), ("TOUCHTIME", 13, INT, False), ("FILETYPE", 14, INT, True),
        ("FILEHEIGHT", 15, INT, False), ("FILEWIDTH", 16, INT, False), ("ANGLE", 17, INT, False),
        ("VERBOSE", 18, WSTRING, False), ("COLORS", 19, INT, False), ("RAWSDKMODE", 20, INT, False),
        ("COPYNAME", 21, WSTRING, False), ("TEMPERATURE", 22, WSTRING, False),
        ("REFRESHMODIFIEDTIME", 23, WSTRING, False), ("SHARETO", 24, INT, True),
        ("THUMBORIENTATION", 25, INT, False), ("ORIGINALCOLORSPACE", 26, INT, False),
        ("SOURCEORIENTATION", 27, INT, False), ("IS_EDITED_CACHE", 28, INT, False),
        ("SORTING_ASPECTRATIO", 4094, None, True), ("SORTING_DIMENSION", 4095, None, True),
    ]),
    ("FILE", [
        ("FILENAME", 0, WSTRING, True), ("FILEEXTENSION", 1, WSTRING, False),
        ("ROBUSTREPRESENTATION", 2, WSTRING, False), ("FOLDERID", 3, WSTRING, False),
        ("LASTMODIFIEDTIME", 4, WSTRING, False),
    ]),
    ("EXIF", [
        ("APERATURE", 0, WSTRING, False), ("EXIFCAMERAMODEL", 1, REFTABLE, True),
        ("EXIFCAMERASN", 2, REFTABLE, False), ("DATEDAY", 3, INT, False), ("DATEMONTH", 4, INT, False),
        ("DATEYEAR", 5, INT, False), ("FLASHFIRED", 6, WSTRING, False), ("FOCALLENGTH", 7, INT2WSTR, True),
        ("HASGPS", 8, INT, False), ("ISOSPEEDRATING", 9, INT2WSTR, True), ("EXIFLENS", 10, REFTABLE, True),
        ("SHUTTERSPEED", 11, WSTRING, False), ("EXPOSUREBIAS", 12, FLOATSIGN2WSTR, True),
        ("EXPOSURETIME", 13, WSTRING, False), ("EXPOSURETIMEF", 14, WSTRING, True),
        ("FNUMBER", 15, INT2WSTR, True), ("METERINGMODE", 16, WSTRING, True),
        ("EXPOSUREPROG", 17, WSTRING, True), ("SOFTWAREUSED", 18, WSTRING, False),
        ("WHITEBALANCE", 19, WSTRING, False), ("FOCUSDISTANCE", 20, INT, False), ("LENSID", 21, INT, False),
        ("FOCALLENGTHIN35MM", 22, INT, False), ("EXIFCAMERAPROFILE", 23, REFTABLE, False),
        ("EXIFCAMERAMAKER", 24, REFTABLE, False), ("SENSORFORMATFACTOR", 25, FLOAT, False),
        ("RESOLUTION", 26, INT, False), ("RESOLUTION_UNIT", 27, INT, False),
    ]),
    ("IPTC", [("COPYRIGHT", 0, WSTRING, True), ("IPTCCITY", 1, REFTABLE, False),
              ("COPYRIGHTSTATE", 2, INT, False)]
     + [(n, i + 3, REFTABLE, False) for i, n in enumerate([
         "IPTCCOUNTRY", "IPTCCREATOR", "IPTCJOBIDENTIFIER", "IPTCLOCATION", "IPTCSTATE",
         "IPTCCATEGORY", "IPTCOTHERCATEGORY", "IPTCSOURCE", "IPTCSTATUSTITLE",
         "IPTCDESCRIPTIONWRITER", "IPTCCREDIT", "IPTCISOCOUNTRYCODE", "IPTCCAPTION",
         "IPTCINSTRUCTION", "IPTCHEADLINE", "IPTCJOBTITLE", "IPTCDATECREATED"])]),
    ("DEVSETTING", [
        ("BEFORESETTINGIDCACHE", 0, WSTRING, False), ("CROPPEDHEIGHT", 1, INT, False),
        ("CROPPEDWIDTH", 2, INT, False), ("FILEHEIGHT", 3, INT, False), ("FILEWIDTH", 4, INT, False),
        ("GRAYSCALE", 5, WSTRING, False), ("HASDEVELOPADJUSTMENTS", 6, INT, True),
        ("HISTORYSETTINGID", 7, INT, False), ("TEXT", 8, WSTRING, False), ("ISBLACKWHITE", 9, INT, True),
        ("WHITEBALANCE", 10, WSTRING, False), ("LEVELPRESET", 11, WSTRING, False),
        ("LASTEDITDATE", 12, WSTRING, False),
    ]),
    ("HISTORY", [
        ("IDLOCAL", 0, INT, False), ("DATECREATED", 1, INT, False), ("HASDEVELOPADJUSTMENTS", 2, INT, False),
        ("ISBLACKWHITE", 3, INT, False), ("FORMATING", 4, WSTRING, False), ("NAME", 5, WSTRING, False),
        ("RELVALUESTRING", 6, WSTRING, False), ("TEXT", 7, WSTRING, False), ("VALUESTRING", 8, WSTRING, False),
    ]),
    ("TAG", [("TAGID", 0, INT, False), ("TAGNAME", 1, WSTRING, False)]),
    ("XMP", _seq(REFTABLE, [
        "ADDRESS", "CITY", "COUNTRY", "STATE", "POSTALCODE", "PHONE", "EMAIL", "WEBSITE", "SUBJECTCODE",
        "INTELLECTULAGENRE", "SCENECODE", "COPYRIGHTSTATE", "RIGHTUSAGETERMS", "COPYRIGHTINFOURL",
        "G360_PROJECTIONTYPE", "G360_USEPANORAMAVIEWER", "G360_CAPTURESOFTWARE", "G360_STITCHINGSOFTWARE",
        "G360_CROPPEDAREAIMAGEWIDTHPIXELS", "G360_CROPPEDAREAIMAGEHEIGHTPIXELS", "G360_FULLPANOWIDTHPIXELS",
        "G360_FULLPANOHEIGHTPIXELS", "G360_CROPPEDAREALEFTPIXELS", "G360_CROPPEDAREATOPPIXELS",
        "G360_POSEHEADINGDEGREES", "G360_POSEPITCHDEGREES", "G360_POSEROLLDEGREES",
        "G360_INITIALVIEWHEADINGDEGREES", "G360_INITIALVIEWPITCHDEGREES", "G360_INITIALVIEWROLLDEGREES",
        "G360_INITIALHORIZONTALFOVDEGREES", "G360_FIRSTPHOTODATE", "G360_LASTPHOTODATE",
        "G360_SOURCEPHOTOSCOUNT", "G360_EXPOSURELOCKUSED", "G360_INITIALCAMERADOLLY"])),
]

# Module constants other than the field identifiers: (name, value); a str
# value is a text constant.
CONSTANTS = [
    ("VxBUFFERALLOCATOR_DEFAULT_LIBRARY_PATH", "/../Kernel/Photo/VxBufferAllocator.so"),
    ("METADATA_IMAGE", 1), ("METADATA_FILE", 2), ("METADATA_EXIF", 4), ("METADATA_IPTC", 8),
    ("METADATA_XMP", 16), ("METADATA_ALL", 31),
    ("METADATA_TAG", 16), ("METADATA_HISTORY", 32), ("METADATA_DEVSETTING", 64), ("METADATA_ACCESSORDER", 128),
    ("METADATA_CACHE", 256), ("METADATA_CACHELEVEL", 512),
    ("PY_ALLOW_SORT", ALLOW_SORT), ("PY_XMP_MAX_INDEX", 36),
    ("PY_EVENT_FILE_ROBUSTREPRESENTATION_CHANGE", "File RobustRepresentation Change"),
    ("PY_EVENT_FILE_LAST_MODIFICATION_TIME_CHANGE", "File Last Modification Time Change"),
    ("PY_EVENT_EXPORT_AS_PROJECT_PROGRESS", "Export As Project Progress"),
    ("PY_EVENT_ASYNCFUN", "Async function callback event"),
    ("ERR_CANNOT_PERPARE_PHOTO_DB", 0x11000), ("ERR_CANNOT_WRITE_DB", 0x11001), ("ERR_CANNOT_CLOSE_DB", 0x11002),
    ("ASYN_RET_CB_KEY_METADATA", 512), ("ASYN_RET_CB_KEY_TEXTTAG", 513), ("ASYN_RET_CB_KEY_HISTORY", 514),
    ("ASYN_RET_CB_KEY_ACCESSORDER", 515), ("ASYN_RET_CB_KEY_SORTEDIMAGEID", 516),
    ("FOLDER_LIST", 768), ("FILE_LIST", 769), ("IMAGE_LIST", 770), ("ALBUM_LIST", 771),
    ("TAG_LIST", 772), ("FACE_LIST", 773),
] + [("STROKE_TYPE_" + n, 2048 + i) for i, n in enumerate(
    ["BRUSH", "WRINKLE", "TOOTH", "SKINSMOOTH", "BURN", "DODGE", "PEBW", "PESEPIA", "PETINT", "PEBLUR"])] + [
    ("STROKE_TYPE_SKINTONE", 2064), ("STROKE_TYPE_PEGRAIN", 2065), ("STROKE_TYPE_PESPLASH", 2066),
    ("PY_DB_VALID", 0), ("PY_DB_INVALID_GUID_BROKEN", 1), ("PY_DB_INVALID_TABLE_COUNT", 2),
]
