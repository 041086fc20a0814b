"""Virtual copies made, named, positioned and removed; the information copy
and the master look-ups; checked row by row with a plain connection."""

import pytest

IMAGE_COPIED = ("id_global,CaptureTime,Orientation,ThumbOrientation,PresetCommand,ThumbnailID,FileID,Rating,Pick,"
                "Colorlabel,Reject,CaptureYear,CaptureMonth,CaptureDay,TouchTime,FileType,FileHeight,FileWidth,Angle,"
                "Verbose,Colors,RawSDKMode,Temperature,OriginalColorSpace,SourceOrientation")
EXIF_COPIED = ("Aperture,ExifCameraModel,ExifCameraSN,DateDay,DateMonth,DateYear,FlashFired,FocalLength,HasGPS,"
               "IsoSpeedRating,ExifLens,ShutterSpeed,ExposureBias,ExposureTime,ExposureTimeF,Fnumber,MeteringMode,"
               "ExposureProg,SoftwareUsed,WhiteBalance")
EXIF_LEFT = "FocusDistance,LensID,FocalLengthIn35mm,ExifCameraProfile,ExifCameraMaker,SensorFormatFactor,ExifComment"


def counter(cat):
    return int(cat.rows("SELECT Value FROM VariableTable WHERE Name = 'LocalID_Counter'")[0][0])


def position(cat, image):
    return cat.rows("SELECT Position FROM FileOrder WHERE id_local = ?", (image,))[0][0]


def copy_of(cat, image, reset=False):
    return cat.call("AddImageVirtualCopy", image, reset)[0]


@pytest.fixture
def folder(cat):
    """Images A, B (positions 1 and 2) in one folder; C at 1.6 in another."""
    a, _ = cat.imp("/r/", "/r/f/a.jpg")
    b, _ = cat.imp("/r/", "/r/f/b.jpg")
    c, _ = cat.imp("/r/", "/r/g/c.jpg")
    cat.write([("UPDATE FileOrder SET Position = ? WHERE id_local = ?", (p, i)) for i, p in ((a, 1), (b, 2), (c, 1.6))])
    return a, b, c


def test_positions_names_and_masters(cat, folder):
    a, b, c = folder
    (fid,) = cat.rows("SELECT FolderID FROM FileOrder WHERE id_local = ?", (a,))[0]
    first = cat.call("AddImageVirtualCopy", a, False)
    assert first == (first[0], fid)
    second = copy_of(cat, a)
    of_copy = copy_of(cat, first[0])
    last = copy_of(cat, b)
    # The image at 1.6 lies in another folder and does not count.
    assert [position(cat, i) for i in (first[0], second, of_copy, last)] == [1.5, 1.75, 1.875, 3.0]
    rows = {r[0]: r[1:] for r in cat.rows("SELECT id_local, MasterID, CopyName FROM Image")}
    assert rows[first[0]] == (a, "Virtual Copy 1") and rows[second] == (a, "Virtual Copy 2")
    assert rows[of_copy] == (a, "Virtual Copy 3") and rows[last] == (b, "Virtual Copy 1")
    assert cat.call("GetImageIDsByMasterID", a) == [first[0], second, of_copy]
    assert cat.call("GetImageIDsByMasterID", first[0]) == [] and cat.call("GetImageIDsByMasterID", c) == []
    assert cat.call("GetImageIDsByMasterIDs", [a, c, b]) == {a: [first[0], second, of_copy], b: [last]}
    # An empty list is answered before any task, with an empty list; no result is an empty dictionary.
    assert cat.call("GetImageIDsByMasterIDs", []) == [] and cat.call("GetImageIDsByMasterIDs", [c]) == {}


def test_copy_numbers_and_positions_without_order(cat, folder):
    a, b, c = folder
    one = copy_of(cat, a)
    two = copy_of(cat, a)
    cat.write([("UPDATE Image SET CopyName = 'Holiday' WHERE id_local = ?", (one,)),
               ("UPDATE Image SET CopyName = 'Virtual Copy 7b' WHERE id_local = ?", (two,))])
    assert cat.rows("SELECT CopyName FROM Image WHERE id_local = ?", (copy_of(cat, a),)) == [("Virtual Copy 8",)]
    # Without a manual position the copy has none either; a copy that has
    # none is not a place to go behind.
    d, _ = cat.imp("/r/", "/r/h/d.jpg")
    assert position(cat, copy_of(cat, d)) == "N"
    cat.write([("UPDATE FileOrder SET Position = 5 WHERE id_local = ?", (d,))])
    assert position(cat, copy_of(cat, d)) == 6.0
    # The only image with a position gets its position + 1.
    assert position(cat, copy_of(cat, c)) == pytest.approx(2.6)


def test_columns_and_metadata_copied(cat):
    src, _ = cat.imp("/r/", "/r/x.jpg", {"Orientation": 6, "ThumbOrientation": 8, "SourceOrientation": 6,
                                        "Rating": 4, "ColorLabel": "say \"red\"", "ShareTo": 3,
                                        "RefreshModifiedTime": "t", "CaptureTime": "2020-01-01"})
    cat.write([("UPDATE Image SET id_global = 'G', Pick = 1, Reject = 0 WHERE id_local = ?", (src,)),
               ("INSERT INTO ExifMetadata (id_local, ImageID, Aperture, Fnumber, FocalLength, LensID, "
                "SensorFormatFactor, ExifComment) VALUES (7000, ?, 'f/2', 2.8, 50, 9, 1.5, 'c')", (src,)),
               ("INSERT INTO IptcMetadata (id_local, ImageID, Copyright, IptcCity) VALUES (7001, ?, 'it''s', 3)",
                (src,)),
               ("INSERT INTO XMPMetadata (id_local, ImageID, Address, InitialCameraDolly) VALUES (7002, ?, 4, 5)",
                (src,)),
               ("INSERT INTO RawVersion (id_local, ImageID, Version) VALUES (7003, ?, 2)", (src,)),
               ("INSERT INTO RawVersion (id_local, ImageID, Version) VALUES (7004, ?, 3)", (src,)),
               ("UPDATE VariableTable SET Value = 7100 WHERE Name = 'LocalID_Counter'", ())])
    new = copy_of(cat, src, True)
    assert new == 7101 and counter(cat) == 7105
    got = cat.rows("SELECT %s, RefreshModifiedTime, ShareTo, MasterID FROM Image WHERE id_local = ?"
                   % IMAGE_COPIED, (new,))[0]
    want = cat.rows("SELECT %s FROM Image WHERE id_local = ?" % IMAGE_COPIED, (src,))[0]
    cols = IMAGE_COPIED.split(",")
    for i, col in enumerate(cols):
        if col in ("Orientation", "SourceOrientation"):
            assert got[i] == 1
        else:
            assert got[i] == want[i], col
    assert got[len(cols):] == (None, None, src)
    for table, columns, left in [("ExifMetadata", EXIF_COPIED, EXIF_LEFT),
                                 ("IptcMetadata", "Copyright,IptcCity,IptcCountry", ""),
                                 ("XMPMetadata", "Address,City,InitialCameraDolly", "")]:
        (mine,) = cat.rows("SELECT %s FROM %s WHERE ImageID = ?" % (columns, table), (new,))
        assert mine == cat.rows("SELECT %s FROM %s WHERE ImageID = ?" % (columns, table), (src,))[0]
        if left:
            assert cat.rows("SELECT %s FROM %s WHERE ImageID = ?" % (left, table), (new,))[0] == (None,) * 7
    assert cat.rows("SELECT Version FROM RawVersion WHERE ImageID = ?", (new,)) == [(2,)]
    # Without IPTC, XMP and raw rows only the image and EXIF ids are taken.
    bare, _ = cat.imp("/r/", "/r/y.jpg")
    before = counter(cat)
    assert copy_of(cat, bare) == before + 1 and counter(cat) == before + 2
    assert cat.rows("SELECT COUNT(*) FROM ExifMetadata WHERE ImageID = ?", (before + 1,)) == [(0,)]


def test_missing_source_and_removal(cat, folder):
    a, b, c = folder
    before = counter(cat)
    assert cat.call("AddImageVirtualCopy", 99999, False) is None
    assert counter(cat) == before and cat.rows("SELECT COUNT(*) FROM FileOrder WHERE FolderID = 0") == [(0,)]
    new = copy_of(cat, a)
    report = cat.call("DeleteImageListEx", [new])
    assert report[cat.cs.IMAGE_LIST] == [new]
    assert cat.rows("SELECT id_local FROM Image WHERE id_local IN (?, ?)", (a, new)) == [(a,)]
    assert cat.rows("SELECT COUNT(*) FROM File WHERE id_local = (SELECT FileID FROM Image WHERE id_local = ?)",
                    (a,)) == [(1,)]
    assert cat.rows("SELECT COUNT(*) FROM FileOrder WHERE id_local = ?", (new,)) == [(0,)]
    assert cat.call("GetImageIDsByMasterID", a) == []


def test_information_copy(cat):
    t, _ = cat.imp("/r/", "/r/t.jpg", {"Rating": 1, "ColorLabel": "blue"})
    s, _ = cat.imp("/r/", "/r/s.jpg", {"Rating": 5, "ColorLabel": "it's \"red\""})
    cat.write([("UPDATE Image SET Pick = 1, Reject = 1 WHERE id_local = ?", (s,))])
    cols = "Rating, Pick, Colorlabel, Reject, FileID, Verbose"
    src = cat.rows("SELECT %s FROM Image WHERE id_local = ?" % cols, (s,))[0]
    tgt = cat.rows("SELECT %s FROM Image WHERE id_local = ?" % cols, (t,))[0]
    assert cat.call("CopyImageInfo", t, s) == 1
    assert cat.rows("SELECT %s FROM Image WHERE id_local = ?" % cols, (t,))[0] == src[:4] + tgt[4:]
    assert cat.rows("SELECT %s FROM Image WHERE id_local = ?" % cols, (s,))[0] == src
    # A source that is not there leaves the target as it was.
    cat.write([("UPDATE Image SET Rating = 2, Colorlabel = 'green' WHERE id_local = ?", (t,))])
    assert cat.call("CopyImageInfo", t, 99999) == 1
    assert cat.rows("SELECT Rating, Colorlabel FROM Image WHERE id_local = ?", (t,)) == [(2, "green")]
    assert cat.call("CopyImageInfo", s, s) == 1
    assert cat.rows("SELECT %s FROM Image WHERE id_local = ?" % cols, (s,))[0] == src
