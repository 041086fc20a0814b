"""Preview caches with their levels and edited caches: registered, read and
cleared through the module, rows checked by a plain connection, and level
keys checked against the columns before they become SQL."""

import sqlite3
import threading

import pytest

from photo_catalogue import HOSTILE, open_catalogue, rows


@pytest.fixture
def cat(cs, store, db_path):
    open_catalogue(cs, store, db_path)
    return cs, store, db_path


def level(n, offset, length):
    return {"level": n, "DataOffset": offset, "DataLength": length, "Width": 10 * n, "Height": 5 * n, "Pyramid": 1}


def test_preview_cache_register_read_and_clear(cat):
    cs, store, path = cat
    quality = HOSTILE[1]
    assert cs.PyCatalogStore_UpdatePreviewCacheAndLevel(store, 1001, quality, "/c/p1", [level(1, 0, 100)]) == 1
    first = rows(cs, store, path, "SELECT id_local, DataPath, LastAccessTime FROM PreviewCache")
    assert cs.PyCatalogStore_UpdatePreviewCacheAndLevel(store, 1001, quality, "/c/p2",
                                                        [level(1, 7, 50), level(2, 100, 200), {"DataLength": 3}]) == 1
    again = rows(cs, store, path, "SELECT id_local, DataPath, LastAccessTime FROM PreviewCache")
    assert again == [(first[0][0], "/c/p2", first[0][2])]
    assert rows(cs, store, path, "SELECT Level, DataOffset, DataLength FROM PreviewCacheLevel ORDER BY Level") == [
        (0, None, 3), (1, 7, 50), (2, 100, 200)]
    assert cs.PyCatalogStore_GetImageCacheInfo(store, 1001, quality, 2) == ("/c/p2", 1, 100, 200, 20, 10)
    assert cs.PyCatalogStore_GetImageCacheInfo(store, 1001, quality, 9) == ("/c/p2", 0, 0, 0, 0, 0)
    assert cs.PyCatalogStore_GetImageCacheInfo(store, 1001, "other", 1) is None
    assert sorted(cs.PyCatalogStore_GetAvailableCacheLevel(store, 1001, quality)[1]) == [0, 1, 2]
    assert cs.PyCatalogStore_GetAvailableCacheLevel(store, 1002, quality) == ("", [])
    assert cs.PyCatalogStore_UpdatePreviewCacheAndLevel(store, 1001, "B", "/c/p3", []) == 1
    assert cs.PyCatalogStore_UpdatePreviewCacheAndLevel(store, 1002, "B", "/c/p4", []) == 1
    assert cs.PyCatalogStore_GetPreviewCachePath(store, 1001, "B") == "/c/p3"
    assert cs.PyCatalogStore_GetPreviewCachePath(store, 1003, "B") is None
    assert cs.PyCatalogStore_GetPreviewCachePathEx(store, [1001, 1002, 1003], "B") == {1001: "/c/p3", 1002: "/c/p4"}
    assert sorted(cs.PyCatalogStore_GetPreviewCacheQuality(store, 1001)) == sorted([quality, "B"])
    assert cs.PyCatalogStore_GetPreviewCacheQuality(store, 1003) == []
    qualities = cs.PyCatalogStore_GetPreviewCacheQualityEx(store, [1001, 1002])
    assert sorted(qualities[1001]) == sorted([quality, "B"]) and qualities[1002] == ["B"]
    order = cs.PyCatalogStore_GetImagesOrderByAccessTime(store)
    assert sorted(order) == [(1001, 0), (1001, 253), (1002, 0)]
    assert cs.PyCatalogStore_ClearCache(store, 1003, "B") == ""
    assert cs.PyCatalogStore_ClearCache(store, 1001, quality) == "/c/p2"
    assert rows(cs, store, path, "SELECT COUNT(*) FROM PreviewCacheLevel") == [(0,)]
    assert cs.PyCatalogStore_ClearCacheEx(store, [], "B") is None
    assert cs.PyCatalogStore_ClearCacheEx(store, [1001, 1002, 1003], "B") == {1001: "/c/p3", 1002: "/c/p4"}
    assert rows(cs, store, path, "SELECT COUNT(*) FROM PreviewCache") == [(0,)]
    assert cs.PyCatalogStore_GetImagesOrderByAccessTime(store) == []


def test_level_keys_must_be_columns(cat):
    cs, store, path = cat
    # A level whose keys name no column is left out; the cache row and the
    # other levels are still stored.
    bad = [{"level": 1, "DataLength": 5}, {"level": 2, "DataLength) VALUES (1); DROP TABLE Image; --": 1}]
    cases = ((1001, bad, [(1, 5)]), (1002, [{"level": 1, "NoSuchColumn": 1}], []),
             (1003, [{"level": 1, "Data\u0000Length": 1}, {"level": 4, "DataLength": 8}], [(4, 8)]))
    for image, levels, stored in cases:
        assert cs.PyCatalogStore_UpdatePreviewCacheAndLevel(store, image, "A", "/c/p", levels) == 1
        assert rows(cs, store, path, "SELECT DataPath FROM PreviewCache WHERE ImageID = ?", (image,)) == [("/c/p",)]
        assert rows(cs, store, path, "SELECT Level, DataLength FROM PreviewCacheLevel WHERE PreviewCacheID = "
                    "(SELECT id_local FROM PreviewCache WHERE ImageID = ?) ORDER BY Level", (image,)) == stored
    assert rows(cs, store, path, "SELECT name FROM sqlite_master WHERE name = 'Image'") == [("Image",)]
    # Column names match without regard to case, as SQLite matches them.
    assert cs.PyCatalogStore_UpdatePreviewCacheAndLevel(store, 1004, "A", "/c/p", [{"LEVEL": 3, "datalength": 9}]) == 1
    assert rows(cs, store, path, "SELECT DataLength FROM PreviewCacheLevel WHERE PreviewCacheID = "
                "(SELECT id_local FROM PreviewCache WHERE ImageID = 1004)") == [(9,)]


def test_edited_caches(cat):
    cs, store, path = cat
    assert cs.PyCatalogStore_IsEditedCache(store, 0) == 0
    ids = [cs.PyCatalogStore_AddEditedCacheStep(store, 1001, "/e/%d" % i, "preset %d" % i, "JPG", 4, 3, "s")
           for i in range(3)]
    assert ids == sorted(ids) and len(set(ids)) == 3
    assert rows(cs, store, path, "SELECT PresetCommand, Temperature FROM Image WHERE id_local = 1001") == \
        [("preset 2", "")]
    assert [cs.PyCatalogStore_IsEditedCache(store, i) for i in (0, 1001, 1002)] == [1, 1, 0]
    assert cs.PyCatalogStore_IsEditedCacheUnique(store, 0) == 1
    assert cs.PyCatalogStore_GetEditedCachePath(store, [1001, 1002]) == {1001: ["/e/0", "/e/1", "/e/2"]}
    # Without a setting nothing is stale; with one naming no cache all but the newest are.
    assert cs.PyCatalogStore_ClearEditedCacheStep(store) == {}
    h = cs.PyCatalogStore_AddHistoryStep(store, 1001, "t", "", "", 0, 0, "", "", ids[0])[0]
    cs.PyCatalogStore_AddHistoryStep(store, 1001, "t", "", "", 0, 0, "", "", ids[2])
    step0 = cs.PyCatalogStore_AddHistoryStep(store, 1001, "t", "", "", 0, 0, "", "", 0)[0]
    cs.PyCatalogStore_UpdateDevelopSetting(store, 1001, step0, "d")
    assert cs.PyCatalogStore_ClearEditedCacheStep(store) == {1001: ["/e/0", "/e/1"]}
    assert rows(cs, store, path, "SELECT id_local FROM EditedCache") == [(ids[2],)]
    assert h not in [r[0] for r in rows(cs, store, path, "SELECT id_local FROM ImageDevelopHistoryStep")]
    assert cs.PyCatalogStore_IsEditedCacheUnique(store, 0) == 0
    assert cs.PyCatalogStore_UpdateMissingEditedCache(store, [1001]) == {1001: ["/e/2"]}
    assert rows(cs, store, path, "SELECT DISTINCT EditedCacheID FROM ImageDevelopHistoryStep") == [(0,)]
    assert rows(cs, store, path, "SELECT EditedCacheID FROM ImageDevelopSetting") == [(0,)]
    assert cs.PyCatalogStore_GetEditedCachePath(store, [1001]) == {}


def test_async_access_order(cat):
    cs, store, path = cat
    cs.PyCatalogStore_UpdatePreviewCacheAndLevel(store, 1003, "A", "/c/x", [level(1, 0, 40)])
    got = []
    done = threading.Event()

    def callback(*args):
        got.append(args)
        done.set()
    cs.PyCatalogStore_SetPyCallback(store, callback)
    assert cs.PyCatalogStore_AsyncGetImagesOrderByAccessTime(store, 5, 6) == 1
    assert done.wait(10)
    assert got[0][3] == {515: [(1003, 40)]}
