"""Raw versions and photo stacks formed and dissolved through the module,
their rows checked by a plain connection."""

import pytest

from photo_catalogue import counter, open_catalogue, rows


@pytest.fixture
def cat(cs, store, db_path):
    open_catalogue(cs, store, db_path)
    return cs, store, db_path


def test_raw_versions(cat):
    cs, store, path = cat
    assert cs.PyCatalogStore_GetRawVersionByImageIDs(store, [1001, 1002]) == {}
    assert cs.PyCatalogStore_UpdateRawVersion(store, [], 3) == 1
    before = counter(cs, store, path)
    assert cs.PyCatalogStore_UpdateRawVersion(store, [1001, 1002, 1001], 3) == 1
    first = rows(cs, store, path, "SELECT id_local, ImageID, Version FROM RawVersion ORDER BY ImageID")
    assert [r[1:] for r in first] == [(1001, 3), (1002, 3)] and all(r[0] > before for r in first)
    assert cs.PyCatalogStore_UpdateRawVersion(store, [1002], 5) == 1
    assert rows(cs, store, path, "SELECT id_local, Version FROM RawVersion WHERE ImageID = 1002") == [(first[1][0], 5)]
    assert cs.PyCatalogStore_GetRawVersionByImageIDs(store, [1001, 1002, 1003]) == {1001: 3, 1002: 5}


def test_stacks_formed_read_and_dissolved(cat):
    cs, store, path = cat
    assert cs.PyCatalogStore_UpdatePhotoStackInfo(store, 6, [[20, 21]], {20: 1}) == 1
    assert cs.PyCatalogStore_UpdatePhotoStackInfo(store, 5, [[10, 11, 12], [13], [14, 15]], {10: 1, 14: 0}) == 1
    assert rows(cs, store, path, "SELECT * FROM PhotoStack WHERE FolderID = 5 ORDER BY id_local") == [
        (10, 5, 1, 1, 1, 10), (11, 5, 1, 2, 1, 10), (12, 5, 1, 3, 1, 10), (14, 5, 3, 1, 0, 14), (15, 5, 3, 2, 0, 14)]
    assert cs.PyCatalogStore_GetPhotoStackInfoByFolderIDs(store, [5]) == {5: ([[10, 11, 12], [14, 15]], {10: 1, 14: 0})}
    assert cs.PyCatalogStore_GetPhotoStackInfoByFolderIDs(store, (5,)) == {}
    assert cs.PyCatalogStore_GetAllPhotoStackInfo(store) == {5: ([[10, 11, 12], [14, 15]], {10: 1, 14: 0}),
                                                            6: ([[20, 21]], {20: 1})}
    assert cs.PyCatalogStore_GetPhotoStackInfoByImageIDs(store, [11, 12, 21]) == {5: ([[11, 12]], {11: 1}),
                                                                                6: ([[21]], {21: 1})}
    assert [cs.PyCatalogStore_GetStackIndex(store, 11), cs.PyCatalogStore_GetStackParentID(store, 15),
            cs.PyCatalogStore_IsStackExpand(store, 12), cs.PyCatalogStore_GetStackIndex(store, 13)] == [2, 14, 1, 0]
    # A row that cannot be written (11 stacked twice) fails the call and leaves
    # the folder's old stacks.
    assert cs.PyCatalogStore_UpdatePhotoStackInfo(store, 5, [[30, 11], [11, 31]], {30: 0, 11: 0}) == 0
    assert cs.PyCatalogStore_GetPhotoStackInfoByFolderIDs(store, [5])[5][0] == [[10, 11, 12], [14, 15]]
    assert cs.PyCatalogStore_UpdateExpandStatusByStackParentID(store, [14], 1) == 1
    assert rows(cs, store, path, "SELECT id_local FROM PhotoStack WHERE Expand = 1 ORDER BY id_local") == \
        [(10,), (11,), (12,), (14,), (15,), (20,), (21,)]
    assert cs.PyCatalogStore_UpdateAllStackExpandStatus(store, 256) == 1  # the state is a byte
    assert rows(cs, store, path, "SELECT DISTINCT Expand FROM PhotoStack") == [(0,)]
    assert cs.PyCatalogStore_CancelPhotoStack(store, [11]) == 1
    assert cs.PyCatalogStore_CancelPhotoStack(store, [10]) == 1
    assert rows(cs, store, path, "SELECT id_local FROM PhotoStack WHERE FolderID = 5 ORDER BY id_local") == \
        [(14,), (15,)]
    assert cs.PyCatalogStore_ClearPhotoStackInfoByFolderIDs(store, [5]) == 1
    assert rows(cs, store, path, "SELECT FolderID FROM PhotoStack") == [(6,), (6,)]
    assert cs.PyCatalogStore_UpdatePhotoStackInfo(store, 6, [], {}) == 1
    assert cs.PyCatalogStore_GetAllPhotoStackInfo(store) == {}
    assert cs.PyCatalogStore_UpdatePhotoStackInfo(store, 6, [[1, 2]], {1: 1}) == 1
    assert cs.PyCatalogStore_ClearAllPhotoStackInfo(store) == 1
    assert rows(cs, store, path, "SELECT COUNT(*) FROM PhotoStack") == [(0,)]
