"""Smart collections: every criterion of the search as a table of
conditions against a small catalogue with known answers, the combine modes,
bound values (hostile texts find only their own rows), collection rows and
their members, and the display-name table."""

import sqlite3

import pytest

from photo_catalogue import HOSTILE, HOSTILE_REFUSED, counter, open_catalogue, rows

ALL = {1001, 1002, 1003, 1004, 1005}


@pytest.fixture(scope="module")
def searchable(cs, tmp_path_factory):
    store = cs.new_PyCatalogStore(2)
    path = str(tmp_path_factory.mktemp("smart") / "Catalog.db")
    open_catalogue(cs, store, path)
    exif = {
        1001: {"FocalLength": b"35", "IsoSpeedRating": b"100", "ExposureTime": b"1/250", "Fnumber": 2.8,
               "FlashFired": "1", "ExifCameraModel": "Cam X"},
        1002: {"FocalLength": b"50", "IsoSpeedRating": b"800", "ExposureTime": b"1/30", "Fnumber": 5.6,
               "FlashFired": "0", "ExifCameraModel": "cam_y"},
        1004: {"FocalLength": b"200", "IsoSpeedRating": b"3200", "ExposureTime": b"2", "Fnumber": 8.0,
               "ExifCameraModel": "Cam X"},
    }
    for image, values in exif.items():
        assert cs.PyCatalogStore_UpdateExifMetadata(store, image, values) == 1
    cs.PyCatalogStore_UpdateIptcMetadata(store, 1001, {"Copyright": "(c) Ann", "IptcCaption": "sunset"})
    cs.PyCatalogStore_UpdateIptcMetadata(store, 1002, {"Copyright": ""})
    for name, images in (("Sky", [1001]), ("a_b%", [1002]), ("axbyz", [1005]), ("C:\\temp", [1003])):
        tag = cs.PyCatalogStore_CreateImageTag(store, name, 1, 1)
        for image in images:
            cs.PyCatalogStore_AddImageTag(store, tag, 0, image)
    assert cs.PyCatalogStore_CloseDB(store) == 1
    with sqlite3.connect(path) as db:
        db.execute("INSERT INTO Album (id_local, AlbumName, Parent, DateCreated) VALUES (90, 'Trip', 0, 'now')")
        db.executemany("INSERT INTO AlbumImage (id_local, ImageID, AlbumID) VALUES (?, ?, 90)",
                       [(91, 1001), (92, 1002)])
        db.executemany("INSERT INTO ImageDevelopSetting (id_local, ImageID, HasDevelopAdjustments, IsBlackWhite) "
                       "VALUES (?, ?, ?, ?)", [(95, 1001, 1, 0), (96, 1002, 0, 1)])
    assert cs.PyCatalogStore_OpenDB(store, path) == 1
    yield cs, store, path
    cs.delete_PyCatalogStore(store)


def cond(criteria, operation, value=None):
    c = {"Criteria": criteria, "Operation": operation}
    if value is not None:
        c["Value"] = value
    return c


# (condition, images found); None: the search fails (no answer).
CRITERIA = [
    (cond("Rating", "is", 3), {1002}),
    (cond("Rating", "is in range", (1, 3)), {1002, 1004, 1005}),
    (cond("Rating", "is greater than", 2), {1001, 1002}),
    (cond("Rating", "is in range", 3), None),
    (cond("Flag", "is", 1), {1001, 1005}),
    (cond("Flag", "is", 0), {1002}),
    (cond("Flag", "is not", 0), {1001, 1003, 1004, 1005}),
    (cond("Flag", "is not", 1), {1002, 1003, 1004}),
    (cond("Flag", "is", "1"), None),
    (cond("Label", "is", "red"), {1001, 1005}),
    (cond("Label", "is", ("red", "blue")), None),
    (cond("Label", "is", "red\x00x"), None),  # the whole text, not the part before the NUL
    (cond("Type", "is not", "JPG"), {1002, 1004}),
    (cond("FocalLenth", "is in range", (30, 60)), {1001, 1002}),
    (cond("ShutterSpeed", "is faster than", 0.01), {1001}),
    (cond("ShutterSpeed", "is slower than or equal to", 2.0), {1004}),
    (cond("Aperture", "is greater than or equal to", 5.6), {1002, 1004}),
    (cond("Aperture", "is", 2.8), {1001}),
    (cond("ISORating", "is less than", 800), {1001}),
    (cond("Flash", "is", 1), {1001}),
    (cond("Flash", "is", -1), {1004}),
    (cond("Flash", "is not", 1), {1002, 1004}),
    (cond("AllText", "contains", "sun"), {1001}),
    (cond("AllText", "contains", "a_b%"), {1002}),
    (cond("AllText", "does not contain", "cam"), {1003, 1005}),
    (cond("AllText", "contains"), None),
    (cond("Folder", "contains", "trip_"), {1001, 1002}),
    (cond("Folder", "does not contain", "trip_"), {1003, 1004, 1005}),
    (cond("Album", "contains", "trip"), {1001, 1002}),
    (cond("Album", "does not contain", "trip"), {1003, 1004, 1005}),
    (cond("FileName", "contains", "C:\\temp"), {1003}),
    (cond("FileName", "does not contain", "a_b%"), {1001, 1003, 1004, 1005}),
    (cond("TextTag", "is", "sky"), {1001}),
    (cond("TextTag", "is not", "sky"), {1002, 1003, 1004, 1005}),
    (cond("TextTag", "contains", "a_b%"), {1002}),
    (cond("TextTag", "does not contain", "_"), {1001, 1003, 1004, 1005}),
    (cond("TextTag", "is", "C:\\temp"), {1003}),
    (cond("CameraName", "is", "cam x"), {1001, 1004}),
    (cond("CameraName", "is not", "Cam X"), {1002}),
    (cond("CameraName", "contains", "_"), {1002}),
    (cond("Copyright", "is", "(c) Ann"), {1001}),
    (cond("Copyright", "has"), None),  # "has" reads no value, but the count check comes first
    (cond("Copyright", "has", "x"), {1001}),
    (cond("Copyright", "contains", "ann"), {1001}),
    (cond("IptcCaption", "is", "sunset"), {1001}),
    (cond("IptcCaption", "has", "x"), {1001}),
    (cond("CaptureDate", "is", "2015-06"), {1001}),
    (cond("CaptureDate", "is in range", ("2015-01-01", "2015-12-31")), {1001, 1002}),
    (cond("CaptureDate", "is before", "2016"), {1001, 1002}),
    (cond("CaptureDate", "is not", "2015"), {1003, 1004, 1005}),
    # Wildcards in a date, a label or a type stay wildcards: "%" matches
    # every stored text, "_" any one character; a photo without a capture
    # time is the only one not "like" any date.
    (cond("CaptureDate", "is", "%"), {1001, 1002, 1003, 1005}),
    (cond("CaptureDate", "is", "____"), {1001, 1002, 1003, 1005}),
    (cond("CaptureDate", "is not", "%"), {1004}),
    (cond("Label", "contains", "%"), ALL),
    (cond("Label", "contains", "red"), {1001, 1005}),
    (cond("Type", "contains", "%"), ALL),
    (cond("Type", "does not contain", "_PG"), {1002, 1004}),
    (cond("Adjustment", "has"), {1001}),
    (cond("Adjustment", "does not have"), {1002}),
    (cond("Adjustment", "grayscale"), {1002}),
    (cond("Adjustment", "color"), {1001}),
    (cond("EditDate", "is", "2015"), None),
    (cond("Orientation", "is", 1), None),
]


@pytest.mark.parametrize("condition, expected", CRITERIA,
                         ids=["%s %s %r" % (c["Criteria"], c["Operation"], c.get("Value")) for c, _ in CRITERIA])
def test_each_criterion(searchable, condition, expected):
    cs, store, _ = searchable
    assert cs.PyCatalogStore_DoSmartCollectionSearch(store, {"Combine": "Intersect", "Condition": [condition]}) \
        == expected


def test_combine_modes(searchable):
    cs, store, _ = searchable
    both = [cond("Rating", "is", 5), cond("Label", "is", "blue")]
    search = lambda combine, conds: cs.PyCatalogStore_DoSmartCollectionSearch(  # noqa: E731
        store, {"Combine": combine, "Condition": conds})
    assert search("Include", both) == {1001, 1002}
    assert search("Exclude", both) == {1003, 1004, 1005}
    assert search("Intersect", [cond("Rating", "is greater than", 2), cond("Type", "is", "JPG")]) == {1001}
    assert search("include", both) is None  # joined with AND: no image is both
    assert search("Exclude", [cond("EditDate", "is", "x")]) == ALL
    assert search("Include", []) is None
    # An item that is not a dictionary is a condition no image meets.
    assert search("Include", [cond("Rating", "is", 5), "not a dictionary"]) == {1001}
    assert search("Intersect", [cond("Rating", "is", 5), "not a dictionary"]) is None
    assert cs.PyCatalogStore_DoSmartCollectionSearch(store, ["not", "a", "dictionary"]) is None


def test_hostile_values_find_only_their_own_rows(cs, store, db_path):
    open_catalogue(cs, store, db_path)
    images = sorted(range(1001, 1006))
    tags = {}
    for i, text in enumerate(HOSTILE):
        tags[text] = cs.PyCatalogStore_CreateImageTag(store, text, 1, 1)
        cs.PyCatalogStore_AddImageTag(store, tags[text], 0, images[i % 5])
    assert len(set(tags.values())) == len(HOSTILE)
    for i, text in enumerate(HOSTILE):
        expected = {images[j % 5] for j, other in enumerate(HOSTILE) if other.lower() == text.lower()}
        found = cs.PyCatalogStore_DoSmartCollectionSearch(
            store, {"Combine": "Include", "Condition": [cond("TextTag", "is", text)]})
        assert found == expected, repr(text)
        assert cs.PyCatalogStore_GetImageIDsByTag(store, text, 1) == [images[i % 5]], repr(text)
    assert rows(cs, store, db_path, "SELECT COUNT(*) FROM Image") == [(5,)]
    # Refused texts reach no row and leave none, nor an id taken for one.
    sky = cs.PyCatalogStore_CreateImageTag(store, "Sky", 1, 1)
    cs.PyCatalogStore_AddImageTag(store, sky, 0, 1001)
    tags = rows(cs, store, db_path, "SELECT id_local, TagName FROM Tag ORDER BY id_local")
    before = counter(cs, store, db_path)
    for name, args, answer in HOSTILE_REFUSED:
        call = getattr(cs, "PyCatalogStore_" + name)
        if answer is TypeError:
            with pytest.raises(TypeError, match=r"PyCatalogStore_%s', argument \d of type" % name):
                call(store, *args)
        else:
            assert call(store, *args) == answer, (name, args)
    assert counter(cs, store, db_path) == before
    assert rows(cs, store, db_path, "SELECT id_local, TagName FROM Tag ORDER BY id_local") == tags
    assert cs.PyCatalogStore_GetImageIDByAbsPath(store, "/photos/trip_2015/beach.jpg") == 1001
    assert rows(cs, store, db_path, "SELECT COUNT(*), SUM(Rating) FROM Image") == [(5, 11)]


def test_collection_rows_and_members(cs, store, db_path):
    open_catalogue(cs, store, db_path)
    texts = ("Trips 'n \"stuff\"", "Include", "cond", "auto")
    before = counter(cs, store, db_path)
    scid = cs.PyCatalogStore_CreateSmartCollection(store, *texts)
    assert cs.PyCatalogStore_CreateSmartCollection(store, *texts) == scid
    assert counter(cs, store, db_path) == before + 1
    other = cs.PyCatalogStore_CreateSmartCollection(store, texts[0].upper(), *texts[1:])
    assert other != scid
    assert cs.PyCatalogStore_UpdateSmartCollection(store, other, "Renamed") is None
    listed = sorted(cs.PyCatalogStore_GetAllSmartCollection(store), key=lambda c: c["SCID"])
    assert listed == [
        {"SCID": scid, "Name": texts[0], "Combine": "Include", "Condition": "cond", "ItemCreateType": "auto"},
        {"SCID": other, "Name": "Renamed", "Combine": "Include", "Condition": "cond", "ItemCreateType": "auto"}]
    assert cs.PyCatalogStore_AddImagetoSmartCollection(store, scid, 1001) is None
    cs.PyCatalogStore_AddImagetoSmartCollection(store, scid, 1001)
    cs.PyCatalogStore_AddImagetoSmartCollection(store, scid, 1002)
    assert cs.PyCatalogStore_GetImageListBySCID(store, scid) == [1001, 1001, 1002]
    assert cs.PyCatalogStore_DeleteImageFromSmartCollection(store, scid, 1001) == 1
    assert cs.PyCatalogStore_GetImageListBySCID(store, scid) == [1002]
    assert cs.PyCatalogStore_DeleteSmartCollection(store, scid) == 1
    assert cs.PyCatalogStore_GetImageListBySCID(store, scid) == [1002]  # members stay
    assert cs.PyCatalogStore_DeleteSmartCollection(store, other) == 1
    assert cs.PyCatalogStore_GetAllSmartCollection(store) == []
    assert cs.PyCatalogStore_GetImageListBySCID(store, 4242) == []


def test_image_lists_after_imports_and_edits(cs, store, db_path):
    open_catalogue(cs, store, db_path)
    assert cs.PyCatalogStore_GetAllPreviousImport(store) is None
    assert cs.PyCatalogStore_GetAllRecentEdited(store) is None
    assert cs.PyCatalogStore_GetAllMissingPhotos(store) is None
    before = counter(cs, store, db_path)
    for image in (1001, 1002, 1001):
        assert cs.PyCatalogStore_AddPreviousImportImage(store, image) == 1
    assert cs.PyCatalogStore_GetAllPreviousImport(store) == {1001, 1002}
    assert cs.PyCatalogStore_RemovePreviousImportImage(store, 1001) == 1
    assert cs.PyCatalogStore_RemovePreviousImportImage(store, 4242) == 1
    assert cs.PyCatalogStore_GetAllPreviousImport(store) == {1002}
    assert cs.PyCatalogStore_CleanPreviousImport(store) == 1
    assert cs.PyCatalogStore_GetAllPreviousImport(store) is None
    for image, time in ((1001, "2020-01-01 10:00:00"), (1002, "2021-05-05 08:00:00"), (1003, "2019-12-31 23:59:59"),
                        (1001, "2022-02-02 02:02:02")):
        assert cs.PyCatalogStore_AddRecentEditedImage(store, image, time) == 1
    assert cs.PyCatalogStore_GetAllRecentEdited(store) == [1001, 1002, 1003]
    assert rows(cs, store, db_path, "SELECT COUNT(*) FROM RecentEdited WHERE ImageID = 1001") == [(1,)]
    assert cs.PyCatalogStore_RemoveRecentEditedImage(store, 1002) == 1
    assert cs.PyCatalogStore_GetAllRecentEdited(store) == [1001, 1003]
    assert cs.PyCatalogStore_AddImagesToMissingPhoto(store, []) == 0
    assert cs.PyCatalogStore_AddImagesToMissingPhoto(store, [1004, 1005, 1004]) == 1
    assert cs.PyCatalogStore_GetAllMissingPhotos(store) == {1004, 1005}
    assert cs.PyCatalogStore_RemoveMissingPhotoImage(store, 1004) == 1
    assert cs.PyCatalogStore_GetAllMissingPhotos(store) == {1005}
    assert cs.PyCatalogStore_CleanMissingPhotos(store) == 1
    assert cs.PyCatalogStore_GetAllMissingPhotos(store) is None
    # Every add took its own id, the ones refused by the lists' uniqueness too.
    assert counter(cs, store, db_path) >= before + 3 + 4 + 2
    ids = [i for (i,) in rows(cs, store, db_path, "SELECT id_local FROM RecentEdited")]
    assert all(i > before for i in ids)
