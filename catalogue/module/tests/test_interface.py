"""What scripts see of the module: the method table, argument checks, the
error of a method whose operation is not built yet, the constants."""

import os
import re
import sys

import pytest

# The method list as the module's interface names it, family by family.
METHOD_LIST = """
Destroy CreateDB OpenDB CloseDB Sync BeginTransaction RollbackTransaction EndTransaction SetPyCallback
GetDBGUID IsDBValid CallbackManger AsyncSync CleanDBFreeSpace QuickCheck GetDBVersion
AsyncGetMetadataEx AsyncReadHistoryEx AsyncGetTagsByImageIDEx AsyncGetDevelopSettingEx
AsyncGetImagesOrderByAccessTime AsyncSortingImageIDList SortingImageIDList
GetRawVersionByImageIDs UpdateRawVersion UpdatePhotoStackInfo GetPhotoStackInfoByFolderIDs
ClearPhotoStackInfoByFolderIDs ClearAllPhotoStackInfo GetAllPhotoStackInfo GetPhotoStackInfoByImageIDs
GetStackParentID UpdateAllStackExpandStatus UpdateExpandStatusByStackParentID CancelPhotoStack IsStackExpand
GetStackIndex
CheckDBPathChanged SetCheckSourceCacheFlag GetBackupDBPath UpdateBackupDBPath ExportNewDB StopExportDB
UpdateThumbnail GetThumbnail RemoveThumbnail RemoveThumbnailEx FreePyThumbnailInfoMgr IsThumbnailExist
UpdateThumbnailEx UpdateThumbMetadata UpdateThumbMetadataEx GetThumbMetadata RemoveDBThumbMetadata
RemoveDBThumbMetadataEx
ImportImageIntoDB IsAlreadyImported IsDuplicateImage IsRawImage GetImageIDByAbsPath
GetAllImageID GetDiskList GetAllFolderIDList SearchImageIDsByFolder GetImageProjectFolder DeleteImageList
DeleteImageListEx DeleteImagesByFolderID GetRootFolderList GetFolderList GetFolderIDByImageID
GetFolderIDByImageIDs SearchImageIDsByFolderID SearchImageIDsByFolderIDs GetImagesCountByFolderID DeleteFolder
GetFolderInfo GetFolderInfos GetRootFolderID GetParentFolderID RelocateFolderPath RelocateImagePath
GetFolderIDByAbsPath UpdateImageMTime AddImageVirtualCopy GetImageIDsByMasterID GetImageIDsByMasterIDs
SearchAllImageIDsByRootFolderID IsLeafFolder CopyImageInfo
CreateAlbum GetAlbumList UpdateAlbumName AddAlbumImages DeleteAlbum DeleteAlbumImages GetImageListOfAlbum
GetImageCountOfAlbum GetAlbumListOfImage GetAlbumListOfImages MoveAlbum GetAlbumInfo
AddFaceIDs GetImageListByFaceIDs IsFaceConfirmed GetImageIDsOfUnconfirmedFace ClearAllFaceTag
ClearFaceTagsByImageIDs GetSlvPhotoIDListByImageIDs AddSelvanPhotoID ClearFaceTagsByFaceIDs
UpdateExifMetadata GetMetadata GetMetadataEx UpdateIptcMetadata UpdateXMPMetadata UpdateMetadataEx GetImageInfo
UpdateFileInfo GetCameraModelByImageIDs GetCameraLensByImageIDs
GetAllTextTag UpdateAllTextTag GetTextTagList GetTagsByImageID GetTagsByImageIDEx AddImageTag AddImageTags
GetImageIDsByTag DeleteTag CreateImageTag CreateImageTagEx DeleteImageTag RenameTextTag GetImageIDsByTagIDs
GetTagParentByTagID GetTagsByTagIDs MoveTextTag
CreateSmartCollection UpdateSmartCollection AddImagetoSmartCollection DeleteImageFromSmartCollection
GetImageListBySCID GetAllSmartCollection DoSmartCollectionSearch DeleteSmartCollection AddPreviousImportImage
GetAllPreviousImport CleanPreviousImport RemovePreviousImportImage AddRecentEditedImage GetAllRecentEdited
RemoveRecentEditedImage AddImagesToMissingPhoto GetAllMissingPhotos CleanMissingPhotos RemoveMissingPhotoImage
AddHistoryStep ReadHistory ReadHistoryEx DeleteHistory UpdateDevelopSetting GetDevelopSetting GetDevelopSettingEx
UpdateExistDevelopSetting GetHistoryTextByHistoryID UpdateHistoryText UpdateDevSettingToNewImageID
InsertStroke GetStrokesByStrokeIDs GetStrokesByImageID GetStrokesByImageID_V3Beta DeleteStrokesByStrokeIDs
GetAvailableMaxStrokeID InsertSelectionStroke InsertSelectionMask UpdateSelectionMask GetStrokeListBySelectionID
GetReferenceMaskBySelectionID GetSelectionMaskBySelectionIDs DeleteSelectionMask UpdateReferenceIDBySelectID
GetMaxIncrementalIDByMaskID InsertMaskContour GetMaskContour DeleteMaskContour
UpdatePreviewCacheAndLevel GetImageCacheInfo ClearCache ClearCacheEx GetAvailableCacheLevel GetPreviewCachePath
GetPreviewCachePathEx GetPreviewCacheQuality GetPreviewCacheQualityEx UpdatePreviewCacheAccessTime
GetImagesOrderByAccessTime AddEditedCacheStep IsEditedCache IsEditedCacheUnique GetEditedCachePath
ClearEditedCacheStep UpdateMissingEditedCache
UpdateFileOrder GetFileOrderByFolderIDs GetFileOrderIndexByFolderIDs ClearFileOrderByFolderIDs ClearAllFileOrder
GetAllFileOrder GetFileOrderByImageIDs GetExpandSortingImageListByFileOrder
AsyncGetExpandSortingImageListByFileOrder
""".split()

def built_methods():
    """Methods whose operations exist so far, by the interface list."""
    sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "catalogue", "module", "tools"))
    import generate
    return {method for _fam, method, _params, _result, built in generate.methods() if built}


# Methods whose operations exist in this module so far.
WORKING = built_methods()
# Methods of this module's asynchronous family, which check their requests
# before they need their reads.
ASYNC_FRAME = set(METHOD_LIST[16:23])


def module_methods(cs):
    return {n[len("PyCatalogStore_"):] for n in dir(cs)
            if n.startswith("PyCatalogStore_") and not n.endswith(("_swigregister", "_swiginit"))}


def test_method_table_is_the_listed_one(cs):
    assert len(METHOD_LIST) == 212 == len(set(METHOD_LIST))
    assert module_methods(cs) == set(METHOD_LIST)
    assert callable(cs.new_PyCatalogStore) and callable(cs.delete_PyCatalogStore)


def arguments_for(name):
    """Arguments of the declared types, from the interface list."""
    sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "catalogue", "module", "tools"))
    import generate
    for _fam, method, params, _result, _built in generate.methods():
        if method == name:
            values = {"int": 1, "bool": True, "WCHAR*": "text", "PyObject*": [1, 2]}
            return [values.get(t) for t, _n, d in params if d is None]
    raise KeyError(name)


def test_methods_not_built_yet_raise_naming_themselves(cs, store):
    pending = [n for n in METHOD_LIST if n not in WORKING | ASYNC_FRAME]
    assert set(METHOD_LIST[:16]) <= WORKING and len(pending) < 189
    for name in pending:
        args = arguments_for(name)
        with pytest.raises(NotImplementedError, match="PyCatalogStore_%s: " % name):
            getattr(cs, "PyCatalogStore_" + name)(store, *args)
    # Arguments are still checked first.
    with pytest.raises(TypeError, match=r"in method 'PyCatalogStore_GetAlbumList', argument 2 of type 'int'"):
        cs.PyCatalogStore_GetAlbumList(store, "1")
    with pytest.raises(TypeError, match=r"argument 2 of type 'WCHAR \*'"):
        cs.PyCatalogStore_IsAlreadyImported(store, 5)


@pytest.mark.parametrize("call, error, text", [
    (lambda cs, s: cs.PyCatalogStore_OpenDB(object(), "/x"), TypeError,
     r"in method 'PyCatalogStore_OpenDB', argument 1 of type 'PyCatalogStore \*'"),
    (lambda cs, s: cs.PyCatalogStore_OpenDB(s, 3), TypeError,
     r"in method 'PyCatalogStore_OpenDB', argument 2 of type 'WCHAR \*'"),
    (lambda cs, s: cs.PyCatalogStore_CreateDB(s, "/x", 1, 2), NotImplementedError,
     r"^Wrong number of arguments for overloaded function 'PyCatalogStore_CreateDB'\.\n.*\n"
     r" +CreateDB\(WCHAR \*,int\)\n +CreateDB\(WCHAR \*\)\n$"),
    # A count that a form takes, with a wrong type: the binding's own error.
    (lambda cs, s: cs.PyCatalogStore_CreateDB(s, 3), TypeError,
     r"overloaded function 'PyCatalogStore_CreateDB'"),
    (lambda cs, s: cs.PyCatalogStore_AsyncGetMetadataEx(s, 2 ** 31, 0, [1], 1, [1]), OverflowError,
     "in method 'PyCatalogStore_AsyncGetMetadataEx', argument 2 of type 'int'"),
    (lambda cs, s: cs.PyCatalogStore_AsyncGetMetadataEx(s, 1.5, 0, [1], 1, [1]), TypeError,
     "argument 2 of type 'int'"),
    (lambda cs, s: cs.PyCatalogStore_CallbackManger(s, -1), OverflowError, "of type 'ULONG_PTR'"),
    (lambda cs, s: cs.PyCatalogStore_SortingImageIDList(s, [1], 0x1001006), TypeError,
     "expected 4 arguments, got 3"),
])
def test_argument_errors(cs, store, call, error, text):
    with pytest.raises(error, match=text):
        call(cs, store)


# The functions with several argument forms: how many arguments (after the
# object) their shortest and longest forms take.
OVERLOADED = {
    "CreateDB": (1, 2), "GetAllImageID": (0, 1), "DeleteTag": (2, 3), "GetTagParentByTagID": (1, 2),
    "GetTagsByTagIDs": (1, 2), "GetMetadata": (1, 2), "UpdateMetadataEx": (4, 5), "ReadHistory": (1, 2),
    "UpdateSmartCollection": (1, 5),
}


def test_counts_no_form_takes_name_the_forms(cs, store):
    calls = [("new_PyCatalogStore", [], 0, 2)]
    calls += [("PyCatalogStore_" + name, [store], low, high) for name, (low, high) in OVERLOADED.items()]
    for function, first, low, high in calls:
        for count in {low - 1, high + 1} - {-1}:
            with pytest.raises(NotImplementedError) as refused:
                getattr(cs, function)(*first, *[1] * count)
            text = str(refused.value)
            assert text.startswith("Wrong number of arguments for overloaded function '%s'." % function), text
            assert len(re.findall(r"^    \w+\([\w *,]*\)$", text, re.M)) == high - low + 1, text
    # Fixed counts keep the binding's texts.
    with pytest.raises(TypeError, match="PyCatalogStore_OpenDB expected 2 arguments, got 3"):
        cs.PyCatalogStore_OpenDB(store, "/x", 1)


def test_small_calls(cs, store, probe):
    assert cs.PyCatalogStore_CallbackManger(store, 0) == 0
    assert cs.PyCatalogStore_CallbackManger(store, 0x1234) == 0  # never followed as an address
    assert cs.PyCatalogStore_SetPyCallback(store, None) == 1
    assert cs.PyCatalogStore_SetPyCallback(store, print) == 1
    assert probe.Probe_TaskName("T" * 100) == "T" * 63


def test_constants(cs):
    assert cs.PY_IMAGE_MASTERID == 0x1011002
    assert cs.PY_EXIF_APERATURE == 0x3020000
    assert cs.METADATA_TAG == cs.METADATA_XMP == 16
    assert cs.PY_IMAGE_SORTING_DIMENSION == 0x1000000 + 0x1000 + 4095
    history = {"IDLOCAL": 0x6010000, "DATECREATED": 0x6010001, "HASDEVELOPADJUSTMENTS": 0x6010002,
               "ISBLACKWHITE": 0x6010003, "FORMATING": 0x6020004, "NAME": 0x6020005,
               "RELVALUESTRING": 0x6020006, "TEXT": 0x6020007, "VALUESTRING": 0x6020008}
    devsetting = {"BEFORESETTINGIDCACHE": 0x5020000, "CROPPEDHEIGHT": 0x5010001, "CROPPEDWIDTH": 0x5010002,
                  "FILEHEIGHT": 0x5010003, "FILEWIDTH": 0x5010004, "GRAYSCALE": 0x5020005,
                  "HASDEVELOPADJUSTMENTS": 0x5011006, "HISTORYSETTINGID": 0x5010007, "TEXT": 0x5020008,
                  "ISBLACKWHITE": 0x5011009, "WHITEBALANCE": 0x502000a, "LEVELPRESET": 0x502000b,
                  "LASTEDITDATE": 0x502000c}
    for name, value in history.items():
        assert getattr(cs, "PY_HISTORY_" + name) == value, name
    for name, value in devsetting.items():
        assert getattr(cs, "PY_DEVSETTING_" + name) == value, name
    field = re.compile(r"PY_(IMAGE|FILE|EXIF|IPTC|DEVSETTING|HISTORY|TAG|XMP)_(?!FIELD$|MAX_INDEX$)")
    assert len([n for n in dir(cs) if field.match(n)]) == 144
    assert cs.PY_EXIF_RESOLUTION_UNIT == 0x3010000 + 27
    assert cs.PY_XMP_G360_INITIALCAMERADOLLY == 0x8040000 + 35
    assert cs.PY_IPTC_IPTCDATECREATED == 0x4040000 + 19
    assert cs.PY_EVENT_ASYNCFUN == "Async function callback event"
    assert cs.VxBUFFERALLOCATOR_DEFAULT_LIBRARY_PATH == "/../Kernel/Photo/VxBufferAllocator.so"
    assert (cs.STROKE_TYPE_PEBLUR, cs.STROKE_TYPE_SKINTONE, cs.STROKE_TYPE_PESPLASH) == (2057, 2064, 2066)
    assert (cs.ASYN_RET_CB_KEY_METADATA, cs.ASYN_RET_CB_KEY_SORTEDIMAGEID, cs.FACE_LIST) == (512, 516, 773)
