"""Metadata of images: writes with value tables, field-list reads of every
value kind, the record of one image, camera lists, dictionary keys checked
against the columns, and the asynchronous reads."""

import threading

import pytest

from photo_catalogue import HOSTILE, counter, eventually, open_catalogue, rows


@pytest.fixture
def cat(cs, store, db_path):
    open_catalogue(cs, store, db_path)
    return cs, store, db_path


def ex(cs, store, ids, group, fields):
    return cs.PyCatalogStore_GetMetadataEx(store, ids, group, fields)


def test_exif_write_conversions_and_field_kinds(cat):
    cs, store, path = cat
    assert cs.PyCatalogStore_UpdateExifMetadata(store, 1001, {
        "ExifCameraModel": b"Cam X", "ExifLens": "Lens 1", "FocalLength": b"35", "IsoSpeedRating": b"0",
        "ExposureBias": b"+0.7", "ExposureTime": b"1/250", "Fnumber": 2.8, "SensorFormatFactor": 1.5,
        "Aperture": "f/2.8", "DateYear": 2015}) == 1
    assert cs.PyCatalogStore_UpdateExifMetadata(store, 1002, {
        "ExifCameraModel": "cam x", "FocalLength": b"abc", "ExposureBias": b"-0.3", "ExposureTime": b"0.5"}) == 1
    assert cs.PyCatalogStore_UpdateExifMetadata(store, 1003, {"ExifCameraModel": "Cam X", "ExposureTime": b"/5"}) == 1
    models = rows(cs, store, path, "SELECT Value FROM ExifCameraModel ORDER BY id_local")
    assert models == [("Cam X",), ("cam x",)]  # exact matches share a row, other case does not
    stored = rows(cs, store, path, "SELECT ImageID, FocalLength, IsoSpeedRating, ExposureBias, ExposureTime, "
                  "ExposureTimeF, Fnumber FROM ExifMetadata ORDER BY ImageID")
    assert stored[0][:5] == (1001, 35, None, 0.7, "1/250")
    assert stored[0][5] == pytest.approx(0.004) and stored[0][6] == pytest.approx(2.8)
    assert stored[1][1:6] == (None, None, -0.3, "0.5", 0.5)
    assert stored[2][5] == 0
    e = cs
    fields = [e.PY_EXIF_APERATURE, e.PY_EXIF_EXIFCAMERAMODEL, e.PY_EXIF_EXIFLENS, e.PY_EXIF_FOCALLENGTH,
              e.PY_EXIF_ISOSPEEDRATING, e.PY_EXIF_EXPOSUREBIAS, e.PY_EXIF_FNUMBER, e.PY_EXIF_SENSORFORMATFACTOR,
              e.PY_EXIF_DATEYEAR, e.PY_IPTC_IPTCCITY]
    got = ex(cs, store, [1001, 1002, 1004, 1001], cs.METADATA_EXIF, fields)
    assert list(got) == [1001, 1002, 1004]
    assert got[1001] == {"Aperture": "f/2.8", "ExifCameraModel": "Cam X", "ExifLens": "Lens 1", "FocalLength": "35",
                         "IsoSpeedRating": "0", "ExposureBias": "+0.7", "Fnumber": "2.8",
                         "SensorFormatFactor": pytest.approx(1.5), "DateYear": 2015}
    assert got[1002]["ExposureBias"] == "-0.3" and got[1002]["FocalLength"] == "" and got[1002]["ExifLens"] == ""
    assert got[1004] == {}
    # The record of one image: signs and empty numbers as the panel shows them.
    rec = cs.PyCatalogStore_GetMetadata(store, 1001, cs.METADATA_EXIF)
    assert list(rec) == ["Exif"] and len(rec["Exif"]) == 27
    assert (rec["Exif"]["CameraModel"], rec["Exif"]["Lens"], rec["Exif"]["FocalLength"]) == ("Cam X", "Lens 1", "35")
    assert (rec["Exif"]["ExposureBias"], rec["Exif"]["Fnumber"]) == ("+0.7", "2.8")
    assert cs.PyCatalogStore_GetMetadata(store, 1003, 4)["Exif"]["ExposureBias"] == "+0"
    no_time = cs.PyCatalogStore_GetMetadata(store, 1002, 4)["Exif"]
    assert no_time["ExposureTime"] == "0.5" and no_time["ExposureBias"] == "-0.3"


def test_upsert_keeps_one_row_and_takes_ids_from_the_counter(cat):
    cs, store, path = cat
    before = counter(cs, store, path)
    assert cs.PyCatalogStore_UpdateIptcMetadata(store, 1001, {"Copyright": "(c) Ann", "IptcCity": "Oslo"}) == 1
    assert cs.PyCatalogStore_UpdateIptcMetadata(store, 1001, {"IptcCity": "Bergen"}) == 1
    assert cs.PyCatalogStore_UpdateIptcMetadata(store, 1001, {}) == 0  # refused by SQLite, answered: the row stays
    (row,) = rows(cs, store, path, "SELECT id_local, Copyright, IptcCity FROM IptcMetadata WHERE ImageID = 1001")
    assert row[1] == "(c) Ann"
    cities = dict(rows(cs, store, path, "SELECT id_local, Value FROM IptcCity"))
    assert cities[row[2]] == "Bergen" and sorted(cities.values()) == ["Bergen", "Oslo"]
    assert before < row[0] <= counter(cs, store, path) == before + 3


def test_xmp_texts_share_one_value_table_and_group_reads(cat):
    cs, store, path = cat
    assert cs.PyCatalogStore_UpdateXMPMetadata(store, 1002, {"City": "Rome", "State": "Rome", "Phone": "1"}) == 1
    assert rows(cs, store, path, "SELECT COUNT(*) FROM XMPRefData") == [(2,)]
    got = ex(cs, store, [1002, 1003], cs.METADATA_XMP, [cs.PY_XMP_CITY, cs.PY_XMP_STATE, cs.PY_XMP_ADDRESS])
    assert got == {1002: {"City": "Rome", "State": "Rome", "Address": ""}, 1003: {}}
    rec = cs.PyCatalogStore_GetMetadata(store, 1002, cs.METADATA_XMP)["XMP"]
    assert len(rec) == 36 and rec["City"] == "Rome" and rec["InitialCameraDolly"] == ""
    # Image and file groups; the first group bit decides.
    img = [cs.PY_IMAGE_RATING, cs.PY_IMAGE_COLORLABEL, cs.PY_IMAGE_IS_EDITED_CACHE, cs.PY_FILE_FILENAME]
    assert ex(cs, store, [1001], cs.METADATA_ALL, img) == {1001: {"Rating": 5, "Colorlabel": "red"}}
    assert ex(cs, store, [1001], 6, img) == {1001: {"FileName": "beach.jpg"}}
    assert ex(cs, store, [1001], 0, img) == {1001: {}}
    assert ex(cs, store, [], 1, img) is None and ex(cs, store, [1], 1, []) is None


def test_metadata_record_edited_cache_and_image_info(cat):
    cs, store, path = cat
    assert cs.PyCatalogStore_Sync(store) == 1
    assert cs.PyCatalogStore_CloseDB(store) == 1
    import sqlite3
    with sqlite3.connect(path) as db:
        db.execute("INSERT INTO EditedCache (id_local, Path, Format, Width, Height) VALUES (77, '/c/e.jpg', 'JPEG', 9, 8)")
        db.execute("INSERT INTO ImageDevelopSetting (id_local, ImageID, EditedCacheID) VALUES (78, 1002, 77)")
        db.execute("INSERT INTO ImageDevelopSetting (id_local, ImageID, EditedCacheID) VALUES (79, 1003, 999)")
    assert cs.PyCatalogStore_OpenDB(store, path) == 1
    whole = cs.PyCatalogStore_GetMetadata(store, 1002)
    assert list(whole) == ["FileMetadata", "ImageMetadata", "Exif", "Iptc", "XMP"]
    assert list(whole["ImageMetadata"])[:3] == ["CaptureTime", "Orientation", "PresetCommand"]
    assert len(whole["ImageMetadata"]) == 22 and len(whole["Iptc"]) == 20
    im = whole["ImageMetadata"]
    assert (im["IsEditedCache"], im["FileType"], im["FileWidth"], im["FileHeight"]) == (1, "JPEG", 9, 8)
    assert whole["FileMetadata"]["RobustRepresentation"] == "/c/e.jpg"
    assert cs.PyCatalogStore_GetMetadata(store, 1003, 1)["ImageMetadata"]["IsEditedCache"] == 0
    assert list(cs.PyCatalogStore_GetMetadata(store, 1002, 2)) == ["FileMetadata"]
    assert list(cs.PyCatalogStore_GetMetadata(store, 4242, 31)) == ["Exif", "Iptc", "XMP"]
    info = cs.PyCatalogStore_GetImageInfo(store, 1002)
    assert len(info) == 16 and info[0] == "/photos/trip_2015/a_b%.jpg"
    assert info[1:5] == [1, "PNG", 480, 640]  # the image row, not the edited cache
    assert cs.PyCatalogStore_GetImageInfo(store, 4242) is None


def test_camera_lists(cat):
    cs, store, _ = cat
    cs.PyCatalogStore_UpdateExifMetadata(store, 1001, {"ExifCameraModel": "Cam X", "ExifLens": "L"})
    cs.PyCatalogStore_UpdateExifMetadata(store, 1002, {"ExifLens": "M"})
    assert cs.PyCatalogStore_GetCameraModelByImageIDs(store, [1001, 1002, 1003]) == {1001: "Cam X"}
    assert cs.PyCatalogStore_GetCameraLensByImageIDs(store, [1001, 1002]) == {1001: "L", 1002: "M"}
    assert cs.PyCatalogStore_GetCameraLensByImageIDs(store, []) == {}


def test_dictionary_keys_are_checked_against_the_columns(cat):
    cs, store, path = cat
    # Letters compare as SQLite compares column names.
    assert cs.PyCatalogStore_UpdateFileInfo(store, 1001, {"rating": 2, "COLORLABEL": "x"}) == 1
    assert rows(cs, store, path, "SELECT Rating, Colorlabel FROM Image WHERE id_local = 1001") == [(2, "x")]
    for key in ("Rating = 0 --", "Rating=0, Pick", "NoSuchColumn", "Rating\x00x", "Rating; DELETE FROM Image"):
        assert cs.PyCatalogStore_UpdateFileInfo(store, 1001, {key: 4, "Pick": 9}) == 1
    assert rows(cs, store, path, "SELECT Rating, Pick FROM Image WHERE id_local = 1001") == [(2, 1)]
    assert cs.PyCatalogStore_UpdateExifMetadata(store, 1003, {"ImageID) VALUES (1,1); --": 1}) == 1
    assert rows(cs, store, path, "SELECT COUNT(*) FROM ExifMetadata") == [(0,)]
    assert rows(cs, store, path, "SELECT COUNT(*) FROM Image") == [(5,)]


def test_hostile_texts_written_and_read_back(cat):
    cs, store, path = cat
    for i, text in enumerate(HOSTILE):
        image = 1001 + i % 5
        assert cs.PyCatalogStore_UpdateIptcMetadata(store, image, {"IptcCaption": text, "Copyright": text}) == 1
        rec = cs.PyCatalogStore_GetMetadata(store, image, cs.METADATA_IPTC)["Iptc"]
        assert (rec["IptcCaption"], rec["Copyright"]) == (text, text), repr(text)
    captions = [v for (v,) in rows(cs, store, path, "SELECT Value FROM IptcCaption")]
    assert sorted(captions) == sorted(HOSTILE)  # every form its own row, stored as given
    assert rows(cs, store, path, "SELECT COUNT(*) FROM Image") == [(5,)]


def test_update_metadata_ex_groups_and_queued_without_waiting(cat):
    cs, store, path = cat
    calls = []
    cs.PyCatalogStore_SetPyCallback(store, lambda *a: calls.append(a))
    assert cs.PyCatalogStore_UpdateMetadataEx(store, 1004, None, {"IptcCity": "Lima"}, {}) == 1
    assert rows(cs, store, path, "SELECT COUNT(*) FROM ExifMetadata") == [(0,)]
    assert rows(cs, store, path, "SELECT COUNT(*) FROM XMPMetadata") == [(0,)]
    assert cs.PyCatalogStore_UpdateMetadataEx(store, 1005, {}, None, {"City": "Quito"}, False) == 1
    # Queued, not waited for: it lands when a worker takes it.
    quito = "SELECT COUNT(*) FROM XMPMetadata WHERE ImageID = 1005"
    assert eventually(lambda: rows(cs, store, path, quito) == [(1,)])
    assert calls == []


def test_async_reads_answer_metadata_and_tags(cat):
    cs, store, _ = cat
    cs.PyCatalogStore_UpdateXMPMetadata(store, 1001, {"City": "Rome"})
    cs.PyCatalogStore_UpdateExifMetadata(store, 1001, {"FocalLength": b"50"})
    tag = cs.PyCatalogStore_CreateImageTag(store, "Sky", 1, 1)
    cs.PyCatalogStore_AddImageTag(store, tag, 0, 1001)
    got, done = [], threading.Event()

    def callback(*args):
        got.append(args)
        if len(got) == 3:
            done.set()

    cs.PyCatalogStore_SetPyCallback(store, callback)
    assert cs.PyCatalogStore_AsyncGetMetadataEx(store, 1, 1, [1001], cs.METADATA_XMP, [cs.PY_XMP_CITY]) == 1
    assert cs.PyCatalogStore_AsyncGetMetadataEx(store, 2, 2, [1001, 1002], cs.METADATA_EXIF,
                                                [cs.PY_EXIF_FOCALLENGTH]) == 1
    assert cs.PyCatalogStore_AsyncGetTagsByImageIDEx(store, 3, 3, [1001, 1002], 1) == 1
    assert done.wait(10)
    by_context = {a[1]: a[3] for a in got}
    assert by_context == {1: {512: {1001: {"City": "Rome"}}},
                          2: {512: {1001: {"FocalLength": "50"}, 1002: {}}},
                          3: {513: {1001: [(tag, "Sky")]}}}
