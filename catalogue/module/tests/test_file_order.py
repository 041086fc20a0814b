"""File order of folders, images sorted by every sortable field (images
without a row of the sorted table included) and the display order that
follows a leaf folder's own order."""

import sqlite3
import threading

import pytest

from photo_catalogue import open_catalogue, rows


@pytest.fixture
def cat(cs, store, db_path):
    open_catalogue(cs, store, db_path)
    return store


def order_rows(cs, store, path):
    return rows(cs, store, path, "SELECT id_local, FolderID, Position FROM FileOrder ORDER BY id_local")


def test_positions_set_read_cleared_and_moved(cs, cat, db_path):
    assert cs.PyCatalogStore_UpdateFileOrder(cat, 12, {1003: 2.0, 1004: 0.5, 1005: 10}) == 1
    assert cs.PyCatalogStore_GetFileOrderByFolderIDs(cat, [12]) == {12: [1004, 1003, 1005]}
    assert cs.PyCatalogStore_GetFileOrderIndexByFolderIDs(cat, [12]) == {12: {1004: 0.5, 1003: 2.0, 1005: 10.0}}
    assert cs.PyCatalogStore_GetFileOrderByImageIDs(cat, [1005, 1004]) == {12: [1004, 1005]}

    # Cleared rows stay, after the positioned ones; the index leaves them out.
    assert cs.PyCatalogStore_ClearFileOrderByFolderIDs(cat, [12]) == 1
    assert sorted(cs.PyCatalogStore_GetFileOrderByFolderIDs(cat, [12])[12]) == [1003, 1004, 1005]
    assert cs.PyCatalogStore_GetFileOrderIndexByFolderIDs(cat, [12]) == {}
    assert cs.PyCatalogStore_UpdateFileOrder(cat, 12, {1005: 7}) == 1
    assert cs.PyCatalogStore_GetFileOrderByFolderIDs(cat, [12])[12][0] == 1005

    # A position stored under another folder keeps the row's own folder.
    assert cs.PyCatalogStore_UpdateFileOrder(cat, 11, {1004: 1.25}) == 1
    assert (1004, 12, 1.25) in order_rows(cs, cat, db_path)
    assert cs.PyCatalogStore_GetAllFileOrder(cat) == {12: [1004, 1005, 1003]}
    assert cs.PyCatalogStore_ClearAllFileOrder(cat) == 1
    assert {r[2] for r in order_rows(cs, cat, db_path)} == {"N"}


def test_position_dictionary_entries_and_precision(cs, cat, db_path):
    assert cs.PyCatalogStore_UpdateFileOrder(cat, 11, {1001: 3, 1002: 1.5, "x": 2, 1003: "s"}) == 1
    assert order_rows(cs, cat, db_path) == [(1001, 11, 3.0), (1002, 11, 1.5)]
    # Positions differing beyond the sixth decimal are stored equal.
    assert cs.PyCatalogStore_UpdateFileOrder(cat, 11, {1001: 1.0000001, 1002: 1.0000004}) == 1
    assert [r[2] for r in order_rows(cs, cat, db_path)] == [1.0, 1.0]
    # Wrong kinds of argument queue nothing.
    assert cs.PyCatalogStore_UpdateFileOrder(cat, 11, [1001, 1]) == 0
    assert cs.PyCatalogStore_GetFileOrderByFolderIDs(cat, (11,)) == {}
    assert cs.PyCatalogStore_ClearFileOrderByFolderIDs(cat, (11,)) == 0
    assert cs.PyCatalogStore_GetExpandSortingImageListByFileOrder(cat, (1001,), cs.PY_IMAGE_RATING, 0) == []
    assert [r[2] for r in order_rows(cs, cat, db_path)] == [1.0, 1.0]


def sorting_data(path):
    with sqlite3.connect(path) as db:
        for iid, (w, h) in {1001: (640, 480), 1002: (480, 640), 1003: (500, 500), 1004: (800, 600),
                            1005: (300, 400)}.items():
            db.execute("UPDATE Image SET FileWidth = ?, FileHeight = ? WHERE id_local = ?", (w, h, iid))
        db.execute("UPDATE File SET FileName = '10.jpg' WHERE id_local = 2003")
        db.execute("UPDATE File SET FileName = '2.jpg' WHERE id_local = 2004")
        db.executemany("INSERT INTO ExifCameraModel (id_local, Value) VALUES (?, ?)", [(1, "Zeta"), (2, "Alpha")])
        db.executemany("INSERT INTO ExifMetadata (id_local, ImageID, FocalLength, IsoSpeedRating, ExifCameraModel) "
                       "VALUES (?, ?, ?, ?, ?)",
                       [(3001, 1001, 50, 100, 1), (3002, 1002, 35, 400, 2), (3003, 1003, 85, 200, None)])
        db.executemany("INSERT INTO IptcMetadata (id_local, ImageID, Copyright) VALUES (?, ?, ?)",
                       [(3101, 1001, "b"), (3103, 1003, "a")])
        db.executemany("INSERT INTO ImageDevelopSetting (id_local, ImageID, HasDevelopAdjustments) VALUES (?, ?, ?)",
                       [(3202, 1002, 1), (3204, 1004, 0)])


ALL = [1001, 1002, 1003, 1004, 1005]

# (field, images, ascending order); descending is the reverse.
SORTS = [
    ("PY_IMAGE_RATING", ALL, [1003, 1004, 1005, 1002, 1001]),
    ("PY_IMAGE_SORTING_DIMENSION", ALL, [1005, 1002, 1003, 1001, 1004]),
    ("PY_IMAGE_SORTING_ASPECTRATIO", [1004, 1003, 1002], [1002, 1003, 1004]),
    ("PY_FILE_FILENAME", ALL, [1002, 1005, 1001, 1004, 1003]),
    # Images without an EXIF, IPTC or develop-setting row sort as missing.
    ("PY_EXIF_FOCALLENGTH", [1001, 1002, 1003, 1004], [1004, 1002, 1001, 1003]),
    ("PY_EXIF_ISOSPEEDRATING", [1005, 1001, 1002, 1003], [1005, 1001, 1003, 1002]),
    ("PY_EXIF_EXIFCAMERAMODEL", [1001, 1002, 1004], [1004, 1002, 1001]),
    ("PY_EXIF_EXIFCAMERAMODEL", [1001, 1002, 1003], [1003, 1002, 1001]),
    ("PY_IPTC_COPYRIGHT", [1001, 1003, 1005], [1005, 1003, 1001]),
    ("PY_DEVSETTING_HASDEVELOPADJUSTMENTS", [1002, 1004, 1005], [1005, 1004, 1002]),
]


@pytest.mark.parametrize("field, images, ascending", SORTS)
def test_every_sort_key(cs, cat, db_path, field, images, ascending):
    cs.PyCatalogStore_CloseDB(cat)
    sorting_data(db_path)
    assert cs.PyCatalogStore_OpenDB(cat, db_path) == 1
    fid = getattr(cs, field)
    assert cs.PyCatalogStore_SortingImageIDList(cat, images, fid, False) == ascending
    assert cs.PyCatalogStore_SortingImageIDList(cat, images, fid, True) == ascending[::-1]


def test_fields_that_sort_nothing(cs, cat):
    # Not sortable at all: refused before queuing.
    assert cs.PyCatalogStore_SortingImageIDList(cat, ALL, cs.PY_IMAGE_ORIENTATION, False) is None
    for fid in (0x101101c, 0x4021001, 0x501100d, 0x6011000, 0x7011000, 0x8041000):
        assert cs.PyCatalogStore_SortingImageIDList(cat, ALL, fid, False) == [], hex(fid)
    # Items that are not ints count as 0; no text of theirs reaches the query.
    assert cs.PyCatalogStore_SortingImageIDList(cat, ["1) OR (1=1"], cs.PY_IMAGE_RATING, False) == []


def test_display_order_follows_a_leaf_folders_own_order(cs, cat):
    rating = cs.PY_IMAGE_RATING
    assert cs.PyCatalogStore_UpdateFileOrder(cat, 12, {1005: 1, 1003: 2}) == 1
    # Images of the list without a row are not in the file order.
    assert cs.PyCatalogStore_GetExpandSortingImageListByFileOrder(cat, [1003, 1004, 1005], rating, 0) == [1005, 1003]
    # Two folders sort by the field, even when both have an order.
    assert cs.PyCatalogStore_UpdateFileOrder(cat, 11, {1001: 1}) == 1
    assert cs.PyCatalogStore_GetExpandSortingImageListByFileOrder(cat, [1001, 1003], rating, 1) == [1001, 1003]

    got = {}
    done = threading.Event()

    def callback(event, c1, c2, answer):
        got[(c1, c2)] = answer
        done.set()

    cs.PyCatalogStore_SetPyCallback(cat, callback)
    assert cs.PyCatalogStore_AsyncGetExpandSortingImageListByFileOrder(cat, 7, 8, [1003, 1004, 1005], rating, 0) == 1
    assert done.wait(10)
    assert got == {(7, 8): {cs.ASYN_RET_CB_KEY_SORTEDIMAGEID: [1005, 1003]}}
    done.clear()
    assert cs.PyCatalogStore_AsyncSortingImageIDList(cat, 9, 9, ALL, rating, True) == 1
    assert done.wait(10)
    assert got[(9, 9)] == {cs.ASYN_RET_CB_KEY_SORTEDIMAGEID: [1001, 1002, 1005, 1004, 1003]}

    # Cleared, the folder follows the field.
    assert cs.PyCatalogStore_ClearFileOrderByFolderIDs(cat, [12]) == 1
    assert cs.PyCatalogStore_GetExpandSortingImageListByFileOrder(cat, [1005, 1004, 1003], rating, 0) == [1003, 1004, 1005]
    cs.PyCatalogStore_SetPyCallback(cat, None)


def test_display_order_puts_stack_members_after_their_parent(cs, cat, db_path):
    cs.PyCatalogStore_CloseDB(cat)
    with sqlite3.connect(db_path) as db:
        db.executemany("INSERT INTO PhotoStack (id_local, FolderID, StackID, IndexInStack, Expand, StackParentID) "
                       "VALUES (?, 12, 1, ?, 1, 1003)", [(1003, 1), (1004, 2), (1005, 3)])
    assert cs.PyCatalogStore_OpenDB(cat, db_path) == 1
    rating = cs.PY_IMAGE_RATING
    # Alone, 1005 (rating 2) would sort before its parent (rating 0).
    assert cs.PyCatalogStore_GetExpandSortingImageListByFileOrder(cat, [1001, 1003, 1005], rating, 1) == [
        1001, 1003, 1005]
    # Members without their parent take its place; the parent stays out.
    assert cs.PyCatalogStore_GetExpandSortingImageListByFileOrder(cat, [1005, 1004, 1001], rating, 1) == [
        1001, 1004, 1005]
