"""A small photo catalogue for the family tests: folders, files and images
written with plain SQL (as an import leaves them) while the store has the
catalogue closed, then opened by the store."""

import sqlite3
import time

# image id: (folder id, file name, rating, pick, label, type, capture time)
IMAGES = {
    1001: (11, "beach.jpg", 5, 1, "red", "JPG", "2015-06-01 10:00:00"),
    1002: (11, "a_b%.jpg", 3, None, "blue", "PNG", "2015-07-02 09:00:00"),
    1003: (12, "C:\\temp.jpg", 0, 0, "", "JPG", "2016-01-01 00:00:00"),
    1004: (12, "night.raw", 1, -1, "green", "RAW", None),
    1005: (12, "axbyz.jpg", 2, 1, "red", "JPG", "2017-03-03 12:00:00"),
}
FOLDERS = {11: "/photos/trip_2015/", 12: "/photos/tripx/"}
FIRST_FREE_ID = 5000


def populate(path):
    with sqlite3.connect(path) as db:
        db.execute("INSERT INTO RootFolder (id_local, AbsolutePath, Name) VALUES (10, '/photos/', 'photos')")
        for fid, abs_path in FOLDERS.items():
            db.execute("INSERT INTO Folder (id_local, PathFromRoot, Depth, AbsFolderPath, RootFolderID) "
                       "VALUES (?, ?, 1, ?, 10)", (fid, abs_path[len("/photos/"):], abs_path))
        for iid, (fid, name, rating, pick, label, ftype, ctime) in IMAGES.items():
            db.execute("INSERT INTO File (id_local, FileName, FileExtension, RobustRepresentation, FolderID, "
                       "LastModifiedTime) VALUES (?, ?, ?, ?, ?, '2020-01-01')",
                       (iid + 1000, name, name.rsplit(".", 1)[-1], FOLDERS[fid] + name, fid))
            db.execute("INSERT INTO Image (id_local, FileID, Rating, Pick, Colorlabel, FileType, CaptureTime, "
                       "Orientation, FileWidth, FileHeight) VALUES (?, ?, ?, ?, ?, ?, ?, 1, 640, 480)",
                       (iid, iid + 1000, rating, pick, label, ftype, ctime))
        db.execute("UPDATE VariableTable SET Value = ? WHERE Name = 'LocalID_Counter'", (FIRST_FREE_ID,))


def open_catalogue(cs, store, path):
    assert cs.PyCatalogStore_CreateDB(store, path) == 1
    assert cs.PyCatalogStore_CloseDB(store) == 1
    populate(path)
    assert cs.PyCatalogStore_OpenDB(store, path) == 1


def rows(cs, store, path, sql, args=()):
    """Rows as a second connection sees them once the store has synced."""
    assert cs.PyCatalogStore_Sync(store) == 1
    with sqlite3.connect(path) as db:
        return db.execute(sql, args).fetchall()


def eventually(check, seconds=20.0):
    """Whether `check()` comes true within `seconds` (long enough for a loaded
    machine; a task that never runs fails the test instead of hanging it),
    for what a queued task does at a time of the workers' choosing."""
    deadline = time.monotonic() + seconds
    while not check():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def counter(cs, store, path):
    return int(rows(cs, store, path, "SELECT Value FROM VariableTable WHERE Name = 'LocalID_Counter'")[0][0])


# Texts that have broken catalogues: quotes of both kinds, LIKE wildcards,
# backslashes, names of columns, long text, composed and decomposed forms,
# texts differing only in case.
HOSTILE = [
    "it's", 'say "cheese"', "' OR 1=1 --", "100%", "a_b", "C:\\temp", "back\\", "Value", "id_local", "TagName",
    "x" * 5000, "caf\u00e9", "cafe\u0301", "Mixed", "mixed", "\u6771\u4eac", "';DROP TABLE Image;--",
]

# The hostile texts that the catalogue refuses instead of storing them cut or
# not at all, with the call and its answer: with an embedded NUL a name would
# stand for its first part (and find that part's rows); a lone surrogate has
# no UTF-8 form to store.
NUL_PATH = "/photos/trip_2015/beach.jpg\0evil.png"
HOSTILE_REFUSED = [
    ("CreateImageTag", ("Sky\0Secret", 1, 1), TypeError),
    ("GetImageIDsByTag", ("Sky\0Secret", 1), TypeError),
    ("CreateImageTagEx", (["Sky\0Secret"], 1), TypeError),
    ("ImportImageIntoDB", ("/photos/", NUL_PATH, "beach.jpg\0evil.png", {"Rating": 1}), TypeError),
    ("GetImageIDByAbsPath", (NUL_PATH,), TypeError),
    ("IsAlreadyImported", (NUL_PATH.encode(),), TypeError),
    ("CreateImageTag", ("\ud800", 1, 1), None),
    ("CreateImageTagEx", (["\ud800"], 1), {}),
]
