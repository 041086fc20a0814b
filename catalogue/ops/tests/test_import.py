"""The import of photos and the checks around it."""

import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import time

import pytest

FACTS = {"FileHeight": 3000, "FileWidth": 4000, "CaptureTime": "2019:07:01 10:00:00", "FileType": "jpg",
         "Rating": 4, "ColorLabel": "Red", "LastModifiedTime": "1562000000", "Orientation": 6}

# Names that have broken hand-built SQL and prefix matches before.
HOSTILE = ["it's \"q\".jpg", "100%_x.jpg", "\u00dcn\u00efc\u00f8d\u00e9 \u65e5\u672c.JPG", "Value.jpg",
           "id_local", "back\\slash.png"]


def test_tree_import_rows_and_changes(cat):
    root = "/data/Photos"
    seen = {}
    for sub in ["", "2019/", "2019/Trip/", "Value/id_local/", "a_b/"]:
        for name in HOSTILE:
            path = root + "/" + sub + name
            image_id, changes = cat.imp(root, path, FACTS)
            assert image_id not in seen.values()
            seen[path] = image_id
            assert all(kind == "ADD" for kind, _ in changes)
    folders = {p: (d, a, r) for p, d, a, r in cat.rows(
        "SELECT PathFromRoot, Depth, AbsFolderPath, RootFolderID FROM Folder")}
    assert sorted(folders) == ["", "2019/", "2019/Trip/", "Value/", "Value/id_local/", "a_b/"]
    for path_from_root, (depth, absolute, _root) in folders.items():
        assert depth == path_from_root.count("/") and absolute == "/data/Photos/" + path_from_root
    assert cat.rows("SELECT AbsolutePath, Name, RelPathFromDB FROM RootFolder") == [
        ("/data/Photos/", "Photos", "../" * (len(cat.path.strip("/").split("/")) - 1) + "data/Photos/")]
    files = {r: (n, e) for r, n, e in cat.rows("SELECT RobustRepresentation, FileName, FileExtension FROM File")}
    assert set(files) == set(seen)
    assert files[root + "/it's \"q\".jpg"] == ("it's \"q\".jpg", "jpg")
    assert files[root + "/id_local"] == ("id_local", "")
    image = cat.rows("SELECT FileHeight, FileWidth, CaptureTime, FileType, Angle, Verbose, Colorlabel, Rating, "
                     "Orientation FROM Image WHERE id_local = ?", (seen[root + "/Value.jpg"],))
    assert image == [(3000, 4000, "2019:07:01 10:00:00", "jpg", 0, "{'magnifierCenter': (0.5, 0.5)}", "Red", 4, 6)]
    assert cat.rows("SELECT COUNT(*), MIN(Position), MAX(Position) FROM FileOrder") == [(len(seen), "N", "N")]

    # The same file with the same facts: nothing new.
    path = root + "/2019/Trip/100%_x.jpg"
    assert cat.imp(root, path, FACTS) == (seen[path], [])
    # Other facts: a second image of the same file with its own order row.
    other_id, changes = cat.imp(root, path, dict(FACTS, FileHeight=10))
    assert other_id != seen[path] and changes == []
    assert cat.rows("SELECT COUNT(*) FROM File WHERE RobustRepresentation = ?", (path,)) == [(1,)]
    assert cat.rows("SELECT COUNT(*) FROM FileOrder WHERE id_local = ?", (other_id,)) == [(1,)]
    # A float rating is not an int: the default.
    float_id, _ = cat.imp(root, root + "/f.jpg", {"Rating": 4.5})
    assert cat.rows("SELECT Rating, FileHeight, FileType FROM Image WHERE id_local = ?", (float_id,)) == [(0, 0, "")]


def test_roots_inside_and_around_stored_roots(cat):
    inner_id, changes = cat.imp("/r/Pictures/2019", "/r/Pictures/2019/x/a.jpg")
    (inner_root,) = cat.rows("SELECT id_local FROM RootFolder")
    # A root inside a stored one reuses it.
    _, _ = cat.imp("/r/Pictures/2019/x", "/r/Pictures/2019/x/b.jpg")
    assert cat.rows("SELECT COUNT(*) FROM RootFolder") == [(1,)]
    # A root that merely contains the stored root's path elsewhere is new.
    cat.imp("/backup/r/Pictures/2019", "/backup/r/Pictures/2019/c.jpg")
    # A root around the first absorbs it: its rows move below, reported as
    # updates after the folders this import added.
    # The missing level between (Pictures/) is added after the moves.
    image_id, changes = cat.imp("/r", "/r/d.jpg")
    kinds = [k for k, _ in changes]
    assert kinds == ["ADD"] + ["UPDATE"] * 2 + ["ADD"]
    roots = cat.rows("SELECT AbsolutePath FROM RootFolder ORDER BY AbsolutePath")
    assert roots == [("/backup/r/Pictures/2019/",), ("/r/",)]
    moved = cat.rows("SELECT PathFromRoot, Depth, AbsFolderPath FROM Folder f JOIN RootFolder r "
                     "ON r.id_local = f.RootFolderID WHERE r.AbsolutePath = '/r/' ORDER BY PathFromRoot")
    assert moved == [("", 0, "/r/"), ("Pictures/", 1, "/r/Pictures/"), ("Pictures/2019/", 2, "/r/Pictures/2019/"),
                     ("Pictures/2019/x/", 3, "/r/Pictures/2019/x/")]
    assert changes[-1][1] == cat.rows("SELECT id_local FROM Folder WHERE AbsFolderPath = '/r/Pictures/'")[0][0]
    assert cat.call("GetFolderIDByImageID", inner_id) == cat.rows(
        "SELECT id_local FROM Folder WHERE AbsFolderPath = '/r/Pictures/2019/x/'")[0][0]


def test_paths_differing_in_case_are_other_files(cat):
    a_id, _ = cat.imp("/Photos", "/Photos/A.JPG")
    assert cat.call("IsAlreadyImported", "/Photos/A.JPG") == 1
    assert cat.call("IsAlreadyImported", "/photos/a.jpg") == 0
    assert cat.call("GetImageIDByAbsPath", "/Photos/A.JPG") == a_id
    assert cat.call("GetImageIDByAbsPath", "/Photos/a.jpg") == -1
    # Another root and another file, each with rows of its own.
    b_id, changes = cat.imp("/photos", "/photos/a.jpg")
    c_id, _ = cat.imp("/Photos", "/Photos/a.jpg")
    assert len({a_id, b_id, c_id}) == 3 and [k for k, _ in changes] == ["ADD"]
    assert cat.rows("SELECT COUNT(*) FROM RootFolder") == [(2,)]
    assert cat.call("GetImageIDByAbsPath", "/Photos/a.jpg") == c_id
    # A file row without an image, and one whose id is 0, name no image.
    cat.write([("INSERT INTO File (id_local, RobustRepresentation, FileName, FolderID) VALUES (0, '/z/0.jpg', '0.jpg', 1)", ()),
               ("INSERT INTO Image (id_local, FileID) VALUES (900000, 0)", ()),
               ("INSERT INTO File (id_local, RobustRepresentation, FileName, FolderID) VALUES (900001, '/z/1.jpg', '1.jpg', 1)",
                ())])
    assert [cat.call("GetImageIDByAbsPath", f) for f in ("/z/0.jpg", "/z/1.jpg", "/z/none.jpg")] == [-1, -1, -1]
    # The same file type in other letters is another image of the file.
    d_id, _ = cat.imp("/Photos", "/Photos/A.JPG", {"FileType": "JPG"})
    e_id, _ = cat.imp("/Photos", "/Photos/A.JPG", {"FileType": "jpg"})
    assert d_id != e_id and a_id not in (d_id, e_id)


def test_duplicate_and_raw_checks(cat, tmp_path):
    photo = "/usr/share/backgrounds/mate/nature/"
    real = [os.path.join(photo, n) for n in sorted(os.listdir(photo)) if n.endswith(".jpg")][:2]
    folder = tmp_path / "in"
    folder.mkdir()
    copies = []
    for src in real:
        dst = str(folder / os.path.basename(src))
        shutil.copy(src, dst)
        copies.append(dst)
        cat.imp(str(folder), dst, {"FileType": "jpg"})
    size = os.path.getsize(copies[0])
    name = os.path.basename(copies[0])
    assert cat.call("IsDuplicateImage", name, size) == 1
    assert cat.call("IsDuplicateImage", name, size + 1) == 0
    assert cat.call("IsDuplicateImage", name.upper() if name != name.upper() else name.lower(), size) == 0
    os.remove(copies[0])
    assert cat.call("IsDuplicateImage", name, size) == 0
    # A stored path that now names a pipe is no duplicate, and holds no one.
    os.mkfifo(copies[0])
    started = time.monotonic()
    assert cat.call("IsDuplicateImage", name, 0) == 0
    assert time.monotonic() - started < 5

    raw_id, _ = cat.imp("/r", "/r/a.cr2", {"FileType": "raw", "RawSDKMode": 3})
    upper_id, _ = cat.imp("/r", "/r/b.cr2", {"FileType": "RAW", "RawSDKMode": 2})
    none_id, _ = cat.imp("/r", "/r/c.cr2", {"RawSDKMode": 2})
    cat.write([("UPDATE Image SET FileType = NULL WHERE id_local = ?", (none_id,))])
    assert cat.call("IsRawImage", raw_id) == (1, 3)
    assert cat.call("IsRawImage", upper_id) == (0, 2)
    assert cat.call("IsRawImage", none_id) == (0, 0)
    assert cat.call("IsRawImage", 999999) == (0, 0)


@pytest.mark.parametrize("breakage", [
    "CREATE TRIGGER refuse BEFORE INSERT ON Image BEGIN SELECT RAISE(ABORT, 'no'); END",
    "DELETE FROM VariableTable WHERE Name = 'LocalID_Counter'",
])
def test_failed_import_leaves_nothing(cs, tmp_path, breakage):
    path = str(tmp_path / "c.db")
    store = cs.new_PyCatalogStore(2)
    try:
        assert cs.PyCatalogStore_CreateDB(store, path) == 1
        assert cs.PyCatalogStore_CloseDB(store) == 1
        con = sqlite3.connect(path)
        con.execute(breakage)
        con.commit()
        con.close()
        assert cs.PyCatalogStore_OpenDB(store, path) == 1
        assert cs.PyCatalogStore_ImportImageIntoDB(store, "/r", "/r/a/x.jpg", "x.jpg", {}) is None
        assert cs.PyCatalogStore_Sync(store) == 1
        con = sqlite3.connect(path)
        counts = [con.execute("SELECT COUNT(*) FROM " + t).fetchone()[0]
                  for t in ("RootFolder", "Folder", "File", "Image", "FileOrder")]
        counter = con.execute("SELECT Value FROM VariableTable WHERE Name = 'LocalID_Counter'").fetchall()
        con.close()
        assert counts == [0] * 5 and counter in ([("1",)], [(1,)], [])
    finally:
        cs.delete_PyCatalogStore(store)


CHILD = r"""
import sys
sys.path[:0] = %r
import _PyCatalogStore as cs
store = cs.new_PyCatalogStore(4)
assert cs.PyCatalogStore_OpenDB(store, %r) == 1
n = 0
while True:
    n += 1
    r = cs.PyCatalogStore_ImportImageIntoDB(store, "/k", "/k/f%%d/p%%d.jpg" %% (n %% 7, n), "p%%d.jpg" %% n, {"Rating": n})
    assert r is not None
    if n %% 10 == 0:
        assert cs.PyCatalogStore_Sync(store) == 1
        print(n, flush=True)
"""


def test_killed_import_loop_keeps_every_synced_import(cs, tmp_path):
    path = str(tmp_path / "k.db")
    store = cs.new_PyCatalogStore(1)
    assert cs.PyCatalogStore_CreateDB(store, path) == 1
    cs.delete_PyCatalogStore(store)
    child = subprocess.Popen([sys.executable, "-c", CHILD % (sys.path, path)], stdout=subprocess.PIPE, text=True)
    synced = 0
    while synced < 50:
        line = child.stdout.readline()
        assert line, "the import loop ended early"
        synced = int(line)
    child.send_signal(signal.SIGKILL)
    child.wait()
    con = sqlite3.connect(path)
    assert con.execute("PRAGMA integrity_check").fetchone() == ("ok",)
    ratings = {r for (r,) in con.execute("SELECT Rating FROM Image")}
    assert set(range(1, synced + 1)) <= ratings
    # Every kept image has its file, folder, root and order rows.
    broken = con.execute("SELECT COUNT(*) FROM Image i LEFT JOIN File f ON f.id_local = i.FileID "
                         "LEFT JOIN Folder d ON d.id_local = f.FolderID LEFT JOIN RootFolder r "
                         "ON r.id_local = d.RootFolderID LEFT JOIN FileOrder o ON o.id_local = i.id_local "
                         "WHERE r.id_local IS NULL OR o.id_local IS NULL").fetchone()[0]
    con.close()
    assert broken == 0
    store = cs.new_PyCatalogStore(1)
    try:
        assert cs.PyCatalogStore_OpenDB(store, path) == 1
        image_id, changes = cs.PyCatalogStore_ImportImageIntoDB(store, "/k", "/k/f1/p1.jpg", "p1.jpg", {"Rating": 1})
        assert changes == [] and cs.PyCatalogStore_GetImageIDByAbsPath(store, "/k/f1/p1.jpg") == image_id
    finally:
        cs.delete_PyCatalogStore(store)


def test_folder_rows_another_writer_broke_are_mended_by_the_next_import(cat):
    cat.imp("/r/P/", "/r/P/a/b/1.jpg")
    cat.imp("/s/", "/s/c/2.jpg")
    cat.write([("UPDATE Folder SET AbsFolderPath = 'x', Depth = 7 WHERE PathFromRoot = 'a/b/'", ()),
               ("UPDATE Folder SET Depth = NULL WHERE PathFromRoot = 'c/'", ()),
               ("UPDATE RootFolder SET AbsolutePath = '/r/Q/' WHERE AbsolutePath = '/r/P/'", ())])
    cat.imp("/s/", "/s/c/3.jpg")
    assert cat.rows("SELECT PathFromRoot, Depth, AbsFolderPath FROM Folder ORDER BY AbsFolderPath") == [
        ("", 0, "/r/Q/"), ("a/", 1, "/r/Q/a/"), ("a/b/", 2, "/r/Q/a/b/"), ("", 0, "/s/"), ("c/", 1, "/s/c/")]

    # Rows whose stored depth is their slash count, which is not their depth:
    # path: (stored depth, depth the refresh gives).
    odd = {"d//": (2, 1), "/e/": (2, 1), "/": (1, 0), "fg": (0, 1)}
    root = cat.rows("SELECT id_local FROM RootFolder WHERE AbsolutePath = '/s/'")[0][0]
    cat.write([("INSERT INTO Folder (id_local, PathFromRoot, Depth, AbsFolderPath, RootFolderID) "
                "VALUES (?, ?, ?, ?, ?)", (900 + n, path, d[0], "/s/" + path, root))
               for n, (path, d) in enumerate(odd.items())])
    cat.imp("/s/", "/s/c/4.jpg")
    got = dict(cat.rows("SELECT PathFromRoot, Depth FROM Folder WHERE id_local >= 900"))
    assert got == {path: d[1] for path, d in odd.items()}


def test_imports_from_many_threads_take_distinct_ids(cat):
    import threading

    answers, errors = [], []

    def worker(t):
        try:
            for i in range(40):
                answers.append(cat.imp("/m/", "/m/t%d/d%d/p%d.jpg" % (t, i % 3, i)))
        except Exception as e:  # reported below
            errors.append(e)

    threads = [threading.Thread(target=worker, args=(t,)) for t in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors and len(answers) == 320
    assert len({image_id for image_id, _ in answers}) == 320
    added = [i for _, changes in answers for kind, i in changes]
    assert sorted(added) == sorted(i for (i,) in cat.rows("SELECT id_local FROM Folder"))
    ids = [i for t in ("RootFolder", "Folder", "File", "Image") for (i,) in cat.rows("SELECT id_local FROM " + t)]
    assert len(ids) == len(set(ids)) == 1 + (1 + 8 + 24) + 320 + 320
    (counter,) = cat.rows("SELECT Value FROM VariableTable WHERE Name = 'LocalID_Counter'")[0]
    assert int(counter) == max(ids)
