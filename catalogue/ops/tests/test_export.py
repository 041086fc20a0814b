"""The export of a set of photos into a new catalogue: a small catalogue
with every kind of row, exported and compared row by row with a plain
connection; the progress events, stopping, refusals, cycles in damaged
trees, and an export killed part-way."""

import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import textwrap

import pytest

EVENT = "Export As Project Progress"
E_FAIL = -2147483640
NAME = "it's \"Value\".jpg"
STROKE = b"\x00\x01\x00\xff" * 300 + b"\x00"


@pytest.fixture
def source(cs, tmp_path):
    store = cs.new_PyCatalogStore(2, True)
    path = str(tmp_path / "Src.db")
    assert cs.PyCatalogStore_CreateDB(store, path) == 1
    call = lambda name, *a: getattr(cs, "PyCatalogStore_" + name)(store, *a)
    img = [call("ImportImageIntoDB", "/r/", p, p.rsplit("/", 1)[1], {"Rating": 3, "ColorLabel": "red"})[0]
           for p in ("/r/a/" + NAME, "/r/a/b/2.jpg", "/r/c/3.jpg")]
    copy = call("AddImageVirtualCopy", img[0], False)[0]
    assert call("Sync") == 1
    i1, i2, i3 = img
    rows = [
        "INSERT INTO ExifCameraModel (id_local, Value) VALUES (9010, 'Cam \"X\"')",
        "INSERT INTO ExifLens (id_local, Value) VALUES (9011, 'Lens')",
        "INSERT INTO IptcCity (id_local, Value) VALUES (9012, 'Value')",
        "INSERT INTO XMPRefData (id_local, Value) VALUES (9013, 'addr')",
        "DELETE FROM ExifMetadata",
        f"INSERT INTO ExifMetadata (id_local, ImageID, Aperture, ExifCameraModel, ExifLens, DateYear, Fnumber, "
        f"ExposureBias, SensorFormatFactor, ExifComment) VALUES (9020, {i1}, 'f/2', 9010, 9011, NULL, 2.8, -0.5, 1.5, 'c')",
        f"INSERT INTO ExifMetadata (id_local, ImageID, ExifLens) VALUES (9021, {i2}, 9011)",
        f"INSERT INTO IptcMetadata (id_local, ImageID, Copyright, IptcCity) VALUES (9022, {i1}, 'it''s', 9012)",
        f"INSERT INTO XMPMetadata (id_local, ImageID, Address, City) VALUES (9023, {i1}, 9013, 9013)",
        f"INSERT INTO ImageDevelopSetting (id_local, ImageID, BeforeSettingsIDCache, HasDevelopAdjustments, "
        f"HistorySettingsID, EditedCacheID, Text, IsBlackWhite, CroppedWidth, CroppedHeight, WhiteBalance, "
        f"LastEditDate) VALUES (9001, {i1}, 'b', 1, 9002, 9100, 'Value', 0, 800, 600, 'Auto', 'x')",
        f"INSERT INTO ImageDevelopHistoryStep (id_local, ImageID, DateCreated, EditedCacheID, Name, IsBlackWhite) "
        f"VALUES (9002, {i1}, 1600000000, 9100, 'one', 1), (9003, {i1}, 1600000001, 9101, 'two', 1), "
        f"(9004, {i1}, 1600000002, 0, NULL, 1)",
        f"INSERT INTO EditedCache (id_local, ImageID, Path, Format, Width, Height, Setting) VALUES "
        f"(9100, {i1}, '/Lib/Old_bcmgr/2020/42.jpg', 'jpg', 10, 20, 's'), (9101, {i1}, '/Lib/x.jpg', 'jpg', 1, 2, 't')",
        f"INSERT INTO PreviewCache (id_local, ImageID, DataPath, Quality, RootLevelID, LastAccessTime) VALUES "
        f"(9200, {i1}, '/Lib/Old_cache/42.cache', 'High', 9201, 5000000000)",
        "INSERT INTO PreviewCacheLevel (id_local, PreviewCacheID, DataOffset, DataLength, Width, Height, Level, "
        "Pyramid) VALUES (9201, 9200, 0, 10, 4, 4, 0, 1), (9202, 9200, 10, 20, 8, 8, 1, 1)",
        f"INSERT INTO Stroke (id_local, StrokeID, ImageID, Type, Parameter, StrokePoints) VALUES "
        f"(9300, 3, {i1}, 2048, 'p', ?)",
        f"INSERT INTO SelectionMask (id_local, ImageID, MaskID, IncrementalID, StrokeStep, ReferenceID, RefOffset, "
        f"SelectionStroke, SelectionMask) VALUES (9301, {i1}, 1, 2, 3, 4, 5, ?, ?)",
        f"INSERT INTO SelectionMaskFinalContour (id_local, ImageID, MaskID, MaskContour) VALUES (9302, {i1}, 1, ?)",
        "INSERT INTO Album (id_local, AlbumName, Parent, DateCreated, IsAlbumSet, ImageCountCache) VALUES "
        "(9400, 'Set', 0, '2020-01-01', 1, 5), (9401, 'it''s \"AlbumName\"', 9400, '2020-01-02', 0, 7), "
        "(9410, 'loopA', 9411, 'd', 0, 0), (9411, 'loopB', 9410, 'd', 0, 0)",
        f"INSERT INTO AlbumImage (id_local, ImageID, AlbumID) VALUES (9402, {i1}, 9401), (9412, {i2}, 9410), "
        f"(9413, {i3}, 9401)",
        "INSERT INTO Tag (id_local, ImageCountCache, TagName, TagKind, Parent) VALUES (9500, 1, 'TagName', 1, 1), "
        "(9501, 2, 'sub \"q\"', 1, 9500), (9510, 0, 'cycA', 1, 9511), (9511, 0, 'cycB', 1, 9510)",
        f"INSERT INTO TagImage (id_local, ImageID, TagID) VALUES (9502, {i1}, 9501), (9512, {i2}, 9510)",
        f"INSERT INTO Face (id_local, FaceID, ImageID, Confirmed) VALUES (9600, 77, {i1}, 1), (9603, 78, {i3}, 0)",
        f"INSERT INTO SelvanPhotoIDMapping (id_local, SelvanPhotoID, ImageID) VALUES (9601, 5, {i1})",
        "INSERT INTO SmartCollection (id_local, Name, Combine, Condition, ImageCountCache, Parent, ItemCreateType) "
        "VALUES (9700, 'sc \"1\"', 'AND', '[]', 3, 0, 'u'), (9701, 'other', 'OR', '[]', 0, 0, 'u')",
        f"INSERT INTO MissingPhoto (id_local, ImageID) VALUES (9800, {i2})",
        f"INSERT INTO RawVersion (id_local, ImageID, Version) VALUES (9801, {i1}, 2)",
        f"INSERT INTO PhotoStack (id_local, FolderID, StackID, IndexInStack, Expand, StackParentID) VALUES "
        f"({i1}, 1, 1, 1, 0, {i1}), ({i2}, 1, 1, 2, 0, {i1}), ({i3}, 1, 1, 3, 0, {i1})",
        f"UPDATE FileOrder SET Position = 1.5 WHERE id_local = {i1}",
        "UPDATE VariableTable SET Value = 10000 WHERE Name = 'LocalID_Counter'",
        "UPDATE VariableTable SET Value = '/backup/x' WHERE Name = 'DB_BACKUP_PATH'",
    ]
    blobs = {"Stroke": (STROKE,), "SelectionMask": (b"\x00s", b"m\x00"), "SelectionMaskFinalContour": (b"\x00\x00c",)}
    with sqlite3.connect(path) as db:
        db.execute("INSERT OR IGNORE INTO VariableTable (Name, Value) VALUES ('DB_BACKUP_PATH', '')")
        for sql in rows:
            key = next((t for t in blobs if f"INTO {t} " in sql), None)
            db.execute(sql, blobs[key] if key else ())
    events = []
    call("SetPyCallback", lambda *a: events.append(a))
    yield call, path, img, copy, events
    cs.delete_PyCatalogStore(store)


def table(path, sql, args=()):
    with sqlite3.connect(path) as db:
        return db.execute(sql, args).fetchall()


def test_export_copies_every_row_of_the_photos(source, tmp_path):
    call, src, (i1, i2, i3), copy, events = source
    out = tmp_path / "out"
    out.mkdir()
    assert call("ExportNewDB", str(out), "Proj.db", True, True, [i1, copy, i2], [9700, 4242], 3) == 0
    assert os.listdir(out) == ["Proj.db"]
    dst = str(out / "Proj.db")
    ids = (i1, copy, i2)
    marks = ",".join("?" * len(ids))

    def same(sql_src, sql_dst=None, args=ids):
        got, want = table(dst, sql_dst or sql_src, args), table(src, sql_src, args)
        assert got == want, sql_src
        return got

    # Values pass through their read form: NULL numbers arrive as 0, texts as ''.
    ints = "Orientation, MasterID, ThumbnailID, FileID, Rating, Pick, Reject, FileHeight, ShareTo"
    texts = "CaptureTime, PresetCommand, Colorlabel, TouchTime, FileType, Verbose, CopyName"
    co = lambda cols, d: ", ".join("coalesce(%s, %s)" % (c.strip(), d) for c in cols.split(","))
    same(f"SELECT id_local, {co(ints, 0)}, {co(texts, repr(''))} FROM Image WHERE id_local IN ({marks}) ORDER BY 1",
         f"SELECT id_local, {ints}, {texts} FROM Image WHERE id_local IN ({marks}) ORDER BY 1")
    assert table(dst, "SELECT COUNT(*) FROM Image WHERE id_global IS NOT NULL") == [(0,)]
    files = dict(table(dst, "SELECT FileName, RobustRepresentation FROM File"))
    assert files == {NAME: str(out) + "/r/a/" + NAME, "2.jpg": str(out) + "/r/a/b/2.jpg"}
    assert table(dst, "SELECT AbsolutePath, Name, RelPathFromDB FROM RootFolder") == [(str(out) + "/r/", "r", "r/")]
    assert sorted(table(dst, "SELECT PathFromRoot, Depth, AbsFolderPath FROM Folder")) == [
        ("", 0, str(out) + "/r/"), ("a/", 1, str(out) + "/r/a/"), ("a/b/", 2, str(out) + "/r/a/b/")]

    same("SELECT id_local, ImageID, Aperture, ExifCameraModel, ExifLens, coalesce(DateYear, 0), Fnumber, "
         "ExposureBias, SensorFormatFactor FROM ExifMetadata WHERE ImageID = ?",
         "SELECT id_local, ImageID, Aperture, ExifCameraModel, ExifLens, DateYear, Fnumber, ExposureBias, "
         "SensorFormatFactor FROM ExifMetadata WHERE ImageID = ?", (i1,))
    assert table(dst, "SELECT ExifComment FROM ExifMetadata WHERE id_local = 9020") == [(None,)]
    for t in ("ExifCameraModel", "ExifLens", "IptcCity", "XMPRefData"):
        same(f"SELECT id_local, Value FROM {t} WHERE id_local > 9000", args=())
    same("SELECT id_local, ImageID, Copyright, IptcCity FROM IptcMetadata WHERE ImageID = ?", args=(i1,))
    same("SELECT id_local, ImageID, Address, City FROM XMPMetadata WHERE ImageID = ?", args=(i1,))

    setting = table(dst, "SELECT id_local, BeforeSettingsIDCache, EditedCacheID, Text, CroppedWidth, CroppedHeight, "
                         "WhiteBalance, LastEditDate FROM ImageDevelopSetting")
    assert setting == [(9001, "b", 9100, "Value", 800, 600, "Auto", None)]
    # The step naming an edited cache that did not come along is gone.
    assert table(dst, "SELECT id_local, DateCreated, Name, IsBlackWhite FROM ImageDevelopHistoryStep ORDER BY 1") == [
        (9002, 1600000000, "one", None), (9004, 1600000002, "", None)]
    assert table(dst, "SELECT id_local, Path, Format, Width FROM EditedCache") == [
        (9100, str(out) + "/Proj_bcmgr/2020/42.jpg", "jpg", 10)]
    assert table(dst, "SELECT id_local, DataPath, Quality, RootLevelID, LastAccessTime FROM PreviewCache") == [
        (9200, str(out) + "/Proj_cache/42.cache", "High", 9201, 5000000000)]
    same("SELECT * FROM PreviewCacheLevel", args=())
    same("SELECT * FROM Stroke", args=())
    same("SELECT * FROM SelectionMask", args=())
    same("SELECT * FROM SelectionMaskFinalContour", args=())
    assert table(dst, "SELECT length(StrokePoints) FROM Stroke") == [(len(STROKE),)]

    same("SELECT * FROM Album WHERE id_local IN (9400, 9401, 9410, 9411) ORDER BY 1", args=())
    same("SELECT * FROM AlbumImage WHERE ImageID IN (?, ?, ?) ORDER BY 1")
    same("SELECT id_local, ImageCountCache, TagName, TagKind, Parent FROM Tag WHERE id_local > 9000 ORDER BY 1",
         args=())
    assert table(dst, "SELECT COUNT(*) FROM Tag WHERE id_local < 9000") == [(0,)]
    assert table(dst, "SELECT * FROM TagImage ORDER BY 1") == [(9502, i1, 9501), (9512, i2, 9510)]
    assert table(dst, "SELECT * FROM Face") == [(9600, 77, i1, 1)]
    same("SELECT * FROM SelvanPhotoIDMapping", args=())
    assert table(dst, "SELECT id_local, Name, Combine FROM SmartCollection") == [(9700, 'sc "1"', "AND")]
    assert table(dst, "SELECT * FROM SmartCollectionImage") == []
    same("SELECT id_local, ImageID FROM MissingPhoto", args=())
    same("SELECT id_local, ImageID, Version FROM RawVersion WHERE ImageID = ?", args=(i1,))
    assert table(dst, "SELECT id_local, IndexInStack, StackParentID FROM PhotoStack ORDER BY 1") == [
        (i1, 1, i1), (i2, 2, i1)]
    assert table(dst, "SELECT Position FROM FileOrder WHERE id_local = ?", (i1,)) == [(1.5,)]
    # No manual position stays none (it does not become position 0).
    assert table(dst, "SELECT Position FROM FileOrder WHERE id_local = ?", (i2,)) == [("N",)]
    flags = dict(table(dst, "SELECT Name, Value FROM VariableTable"))
    assert (flags["CHECK_SOURCE"], flags["CHECK_CACHE"], flags["DB_BACKUP_PATH"]) == (1, 1, "/backup/x")
    # Ids the target hands out later lie above every copied one.
    largest = max(r[0] for t in ("Image", "File", "Folder", "Album", "Tag", "EditedCache", "SmartCollection",
                                 "SelectionMaskFinalContour", "RawVersion", "XMPRefData")
                  for r in table(dst, f"SELECT max(id_local) FROM {t}"))
    assert int(flags["LocalID_Counter"]) >= largest

    percents = [e[2] for e in events]
    assert percents == [33, 66, 100, "CloseDBDone"]
    first = events[0][3][i1]
    assert first == (0, "/r/a/" + NAME, str(out) + "/r/a/" + NAME, "/Lib/Old_cache/42.cache",
                     str(out) + "/Proj_cache/42.cache", "/Lib/Old_bcmgr/2020/42.jpg",
                     str(out) + "/Proj_bcmgr/2020/42.jpg")


def test_virtual_copy_brings_its_master_row(source, tmp_path):
    call, src, (i1, i2, i3), copy, events = source
    assert call("ExportNewDB", str(tmp_path), "One.db", False, False, [copy], [], 1) == 0
    dst = str(tmp_path / "One.db")
    assert sorted(r[0] for r in table(dst, "SELECT id_local FROM Image")) == sorted([i1, copy])
    assert table(dst, "SELECT Rating, Temperature, ShareTo FROM Image WHERE id_local = ?", (i1,)) == [(3, None, None)]
    # Without the copy-source flag the file keeps its place.
    assert table(dst, "SELECT RobustRepresentation FROM File") == [("/r/a/" + NAME,)]
    assert table(dst, "SELECT AbsolutePath FROM RootFolder") == [("/r/",)]
    assert table(dst, "SELECT COUNT(*) FROM PreviewCache") == [(0,)]
    assert events[0][3][copy][3:5] == ("", "")


def test_progress_stop_and_refusals(cs, source, tmp_path):
    call, src, (i1, i2, i3), copy, events = source
    nested = []

    def on_event(*args):
        events.append(args)
        if args[2] == 33:
            nested.append(call("ExportNewDB", str(tmp_path), "Again.db", False, False, [i1], [], 5))
            assert call("StopExportDB", 5) == 1
    call("SetPyCallback", on_event)
    assert call("ExportNewDB", str(tmp_path), "Stop.db", False, False, [i1, i2, i3], [], 5) == 0
    assert nested == [E_FAIL] and not os.path.exists(tmp_path / "Again.db")
    assert [e[2] for e in events] == [33, 100, "CloseDBDone"]
    assert table(str(tmp_path / "Stop.db"), "SELECT id_local FROM Image") == [(i1,)]
    assert call("StopExportDB", 99) == 1

    # An image listed twice: its second copy fails on its first row and
    # says so; the export goes on.
    del events[:]
    assert call("ExportNewDB", str(tmp_path), "Twice.db", False, False, [i1, i1, i2], [], 9) == 0
    statuses = [e[3][i][0] for e, i in zip(events, (i1, i1, i2))]
    assert statuses[0] == 0 and statuses[1] < 0 and statuses[2] == 0
    assert table(str(tmp_path / "Twice.db"), "SELECT COUNT(*) FROM AlbumImage") == [(2,)]
    os.remove(tmp_path / "Twice.db")

    del events[:]
    assert call("ExportNewDB", str(tmp_path), "Empty.db", False, False, [], [9700], 6) == 0
    assert [e[2:] for e in events] == [(100, None), ("CloseDBDone", None)]
    assert table(str(tmp_path / "Empty.db"), "SELECT id_local FROM SmartCollection") == [(9700,)]
    # The target hands out no id that a copied collection holds.
    assert int(table(str(tmp_path / "Empty.db"),
                     "SELECT Value FROM VariableTable WHERE Name = 'LocalID_Counter'")[0][0]) >= 9700

    del events[:]
    assert call("ExportNewDB", str(tmp_path / "missing"), "X.db", False, False, [i1], [], 7) == 0x11000
    assert [e[2:] for e in events] == [(100, None)]
    # A catalogue already at the final place is never replaced.
    del events[:]
    before = os.path.getsize(tmp_path / "Empty.db")
    assert call("ExportNewDB", str(tmp_path), "Empty.db", False, False, [i1], [], 8) == 0x11000
    assert os.path.getsize(tmp_path / "Empty.db") == before
    # A name that climbs out of the export folder is refused the same way
    # (nothing is written above it); one that stays in it is not.
    inner = tmp_path / "inner"
    inner.mkdir()
    for name in ("../Escaped.db", "x/../../Escaped.db", ".."):
        del events[:]
        assert call("ExportNewDB", str(inner), name, False, False, [i1], [], 8) == 0x11000
        assert [e[2:] for e in events] == [(100, None)]
    assert call("ExportNewDB", str(inner), "./Kept.db", False, False, [i1], [], 8) == 0
    assert sorted(os.listdir(inner)) == ["Kept.db"]
    shutil.rmtree(inner)
    # Nothing beside them: the source, still open, is held on its own file.
    assert sorted(os.listdir(tmp_path)) == ["Empty.db", "Src.db", "Stop.db"]

    plain = cs.new_PyCatalogStore(1)
    try:
        assert cs.PyCatalogStore_ExportNewDB(plain, str(tmp_path), "No.db", False, False, [1], [], 1) == E_FAIL
    finally:
        cs.delete_PyCatalogStore(plain)
    assert not os.path.exists(tmp_path / "No.db")


def test_a_failing_photo_keeps_the_others_of_its_batch(source, tmp_path):
    call, src, (i1, i2, i3), copy, events = source
    # 200 ids make batches of two; the second, (i3, i1), holds a photo
    # already copied, whose first row fails.
    ids = [i1, i2, i3] + [i1] * 197
    assert call("ExportNewDB", str(tmp_path), "Batch.db", False, False, ids, [], 4) == 0
    answers = [e[3] for e in events if isinstance(e[3], dict)]
    assert len(answers) == 100
    assert [v[0] for v in answers[0].values()] == [0, 0]
    assert answers[1][i3][0] == 0 and answers[1][i1][0] < 0
    assert table(str(tmp_path / "Batch.db"), "SELECT id_local FROM Image ORDER BY id_local") == sorted(
        [(i1,), (i2,), (i3,)])
    assert table(str(tmp_path / "Batch.db"), "SELECT COUNT(*) FROM AlbumImage") == [(3,)]


def test_a_killed_export_leaves_no_target_under_its_name(tmp_path):
    script = textwrap.dedent("""
        import os, sys, time
        import _PyCatalogStore as cs
        out, = sys.argv[1:]
        store = cs.new_PyCatalogStore(2, True)
        assert cs.PyCatalogStore_CreateDB(store, os.path.join(out, "Src.db")) == 1
        ids = [cs.PyCatalogStore_ImportImageIntoDB(store, "/r/", "/r/%d.jpg" % n, "%d.jpg" % n, {})[0]
               for n in range(300)]
        def progress(*args):
            if args[2] == 2:
                print("copying", flush=True)
                time.sleep(60)
        cs.PyCatalogStore_SetPyCallback(store, progress)
        cs.PyCatalogStore_ExportNewDB(store, out, "Proj.db", True, True, ids, [], 1)
    """)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in [os.environ.get("VX_APP_DIR", "") + "/Modules"] + sys.path if p)
    child = subprocess.Popen([sys.executable, "-c", script, str(tmp_path)], stdout=subprocess.PIPE, env=env)
    try:
        assert child.stdout.readline() == b"copying\n"
    finally:
        os.kill(child.pid, signal.SIGKILL)
        child.wait()
    names = os.listdir(tmp_path)
    assert "Proj.db" not in names
    assert any(n.startswith("Proj.db.export-") for n in names)


def test_places_of_exported_files(source, tmp_path):
    """With the photo files going along, each root gets a free name inside
    the export folder; a long-path prefix of another desktop system is
    dropped and never added."""
    call, src, (i1, i2, i3), copy, events = source
    x = call("ImportImageIntoDB", "/x/Trip/", "/x/Trip/p.jpg", "p.jpg", {})[0]
    y = call("ImportImageIntoDB", "/y/Trip/", "/y/Trip/q.jpg", "q.jpg", {})[0]
    z = call("ImportImageIntoDB", "/z/Trip/", "/z/Trip/" + "d" * 1100 + "/r.jpg", "r.jpg", {})[0]
    assert call("Sync") == 1
    with sqlite3.connect(src) as db:
        db.execute("UPDATE Folder SET PathFromRoot = '\\\\?\\' || PathFromRoot WHERE AbsFolderPath = '/r/a/b/'")
    out = str(tmp_path)
    assert call("ExportNewDB", out, "P.db", True, False, [x, y, z, i2], [], 2) == 0
    files = dict(table(str(tmp_path / "P.db"), "SELECT FileName, RobustRepresentation FROM File"))
    assert files["p.jpg"] == out + "/Trip/p.jpg" and files["q.jpg"] == out + "/Trip-1/q.jpg"
    assert files["r.jpg"] == out + "/Trip-1-2/" + "d" * 1100 + "/r.jpg"
    assert files["2.jpg"] == out + "/r/a/b/2.jpg"
    roots = table(str(tmp_path / "P.db"), "SELECT Name, RelPathFromDB FROM RootFolder")
    assert sorted(roots) == [("Trip", "Trip/"), ("Trip-1", "Trip-1/"), ("Trip-1-2", "Trip-1-2/"), ("r", "r/")]
