"""Tags: rows of the tree, find-or-create by parent and by name, renames and
moves (a move below itself refused), deletion by kind, the old catalogue
upgrade, links to images and the lookups through them."""

import sqlite3

import pytest

from photo_catalogue import eventually, open_catalogue, rows


@pytest.fixture
def cat(cs, store, db_path):
    open_catalogue(cs, store, db_path)
    return cs, store, db_path


def test_tree_rows(cat):
    cs, store, path = cat
    sky = cs.PyCatalogStore_CreateImageTag(store, "Sky", 1, 1)
    assert cs.PyCatalogStore_CreateImageTag(store, "Sky", 1, 1) == sky
    blue = cs.PyCatalogStore_CreateImageTag(store, "Blue", 1, sky)
    sky2 = cs.PyCatalogStore_CreateImageTag(store, "Sky", 1, blue)   # same name, other parent
    sky_kind2 = cs.PyCatalogStore_CreateImageTag(store, "Sky", 2, 1)
    lower = cs.PyCatalogStore_CreateImageTag(store, "sky", 1, 1)
    assert len({sky, blue, sky2, sky_kind2, lower}) == 5
    assert cs.PyCatalogStore_GetTextTagList(store, 1) == [(sky, "Sky"), (lower, "sky")]
    assert cs.PyCatalogStore_GetTextTagList(store, sky) == [(blue, "Blue")]
    assert cs.PyCatalogStore_GetAllTextTag(store) == sorted([(sky, "Sky"), (blue, "Blue"), (sky2, "Sky"),
                                                             (lower, "sky")])
    # By name at any level: the existing tag; new names at the top level.
    made = cs.PyCatalogStore_CreateImageTagEx(store, ["Blue", "Sea", "Blue"], 1)
    sea = [k for k, v in made.items() if v == "Sea"][0]
    assert made == {blue: "Blue", sea: "Sea"}
    assert cs.PyCatalogStore_GetTagParentByTagID(store, [sea, blue, 4242]) == [(blue, sky), (sea, 1)]
    assert cs.PyCatalogStore_GetTagParentByTagID(store, [sea], True) == {cs.PY_TAG_TAGID: [sea],
                                                                          cs.PY_TAG_TAGNAME: [1]}
    assert cs.PyCatalogStore_GetTagsByTagIDs(store, [sky_kind2, sea], True) == {
        0x7010000: [sky_kind2, sea], 0x7020001: ["Sky", "Sea"]}
    assert cs.PyCatalogStore_GetTagsByTagIDs(store, [4242]) == []
    assert cs.PyCatalogStore_GetTagsByTagIDs(store, []) is None
    with pytest.raises(TypeError, match="CreateImageTagEx"):
        cs.PyCatalogStore_CreateImageTagEx(store, ["ok", 3], 1)


def test_move_rename_delete(cat):
    cs, store, path = cat
    a = cs.PyCatalogStore_CreateImageTag(store, "A", 1, 1)
    b = cs.PyCatalogStore_CreateImageTag(store, "B", 1, a)
    c = cs.PyCatalogStore_CreateImageTag(store, "C", 1, b)
    for tag, parent in ((a, c), (a, a), (b, c)):  # below itself: refused, the tree stays a tree
        assert cs.PyCatalogStore_MoveTextTag(store, tag, parent) == 1
    assert dict(cs.PyCatalogStore_GetTagParentByTagID(store, [a, b, c])) == {a: 1, b: a, c: b}
    assert cs.PyCatalogStore_MoveTextTag(store, c, 1) == 1
    assert cs.PyCatalogStore_MoveTextTag(store, a, c) == 1
    assert dict(cs.PyCatalogStore_GetTagParentByTagID(store, [a, b, c])) == {a: c, b: a, c: 1}
    assert cs.PyCatalogStore_RenameTextTag(store, b, "B2") == []
    cs.PyCatalogStore_AddImageTag(store, b, 0, 1001)
    cs.PyCatalogStore_AddImageTag(store, b, 0, 1003)
    assert sorted(cs.PyCatalogStore_RenameTextTag(store, b, "It's \"B\"")) == [1001, 1003]
    assert cs.PyCatalogStore_GetTagsByTagIDs(store, [b]) == [(b, "It's \"B\"")]
    # Another kind: the links go, the row stays.
    assert cs.PyCatalogStore_DeleteTag(store, [b], 2) == 1
    assert cs.PyCatalogStore_GetTagsByTagIDs(store, [b]) == [(b, "It's \"B\"")]
    assert cs.PyCatalogStore_GetImageIDsByTagIDs(store, [b]) == {}
    assert cs.PyCatalogStore_DeleteTag(store, [a], 1, False) == 1  # queued, answered at once
    # Nothing waits for it: a worker runs it when it takes it.
    assert eventually(lambda: cs.PyCatalogStore_GetTagsByTagIDs(store, [a]) == [])
    assert cs.PyCatalogStore_GetTagsByTagIDs(store, [a, b, c]) == [(b, "It's \"B\""), (c, "C")]
    assert cs.PyCatalogStore_DeleteTag(store, [], 1) == 0


def test_links_and_lookups(cat):
    cs, store, path = cat
    t3 = cs.PyCatalogStore_CreateImageTag(store, "T3", 1, 1)
    t4 = cs.PyCatalogStore_CreateImageTag(store, "T4", 1, 1)
    other = cs.PyCatalogStore_CreateImageTag(store, "Face", 5, 1)
    assert cs.PyCatalogStore_AddImageTag(store, t3, 77, 1002) == t3
    assert cs.PyCatalogStore_AddImageTag(store, t3, 0, 1002) == t3
    assert cs.PyCatalogStore_AddImageTags(store, [t3, t4, t4, other], 0, 1002) == {}
    assert rows(cs, store, path, "SELECT TagID FROM TagImage WHERE ImageID = 1002 ORDER BY TagID") == [
        (t3,), (t4,), (other,)]
    assert cs.PyCatalogStore_GetTagsByImageID(store, 1002, 1) == [(t3, "T3"), (t4, "T4")]
    assert cs.PyCatalogStore_GetTagsByImageID(store, 1001, 1) == []
    assert cs.PyCatalogStore_GetTagsByImageIDEx(store, [1001, 1002, 1002], 1) == {1002: [(t3, "T3"), (t4, "T4")]}
    assert cs.PyCatalogStore_GetTagsByImageIDEx(store, [1002], 9) == {}
    assert cs.PyCatalogStore_GetTagsByImageIDEx(store, [], 1) is None
    cs.PyCatalogStore_AddImageTag(store, t4, 0, 1005)
    assert cs.PyCatalogStore_GetImageIDsByTagIDs(store, [t3, t4, 4242]) == {t3: [1002], t4: [1002, 1005]}
    assert sorted(cs.PyCatalogStore_GetImageIDsByTag(store, "T4", 1)) == [1002, 1005]
    assert cs.PyCatalogStore_GetImageIDsByTag(store, "T4", 5) == []
    assert cs.PyCatalogStore_DeleteImageTag(store, t4, [1002, 1003]) == 1
    assert cs.PyCatalogStore_GetImageIDsByTag(store, "T4", 1) == [1005]
    assert cs.PyCatalogStore_DeleteImageTag(store, t4, []) == 0


def test_upgrade_of_a_catalogue_without_parents(cs, store, db_path):
    open_catalogue(cs, store, db_path)
    assert cs.PyCatalogStore_CloseDB(store) == 1
    with sqlite3.connect(db_path) as db:
        db.execute("DROP TABLE Tag")
        db.execute("CREATE TABLE Tag (id_local INTEGER PRIMARY KEY, id_global, ImageCountCache INTEGER, "
                   "TagName TEXT NOT NULL, TagKind INTEGER NOT NULL)")
        db.executemany("INSERT INTO Tag (id_local, TagName, TagKind) VALUES (?, ?, 1)", [(7, "old"), (8, "older")])
    assert cs.PyCatalogStore_OpenDB(store, db_path) == 1
    assert cs.PyCatalogStore_UpdateAllTextTag(store) == 1
    assert cs.PyCatalogStore_UpdateAllTextTag(store) == 1  # the column is there: changes nothing
    assert cs.PyCatalogStore_GetTextTagList(store, 1) == [(7, "old"), (8, "older")]
    assert rows(cs, store, db_path, "SELECT COUNT(*) FROM Tag WHERE Parent = 1") == [(2,)]


NOT_READY = [
    ("UpdateExifMetadata", (1, {"Aperture": "x"}), 0), ("UpdateIptcMetadata", (1, {}), 0),
    ("UpdateXMPMetadata", (1, {}), 0), ("UpdateFileInfo", (1, {}), 0), ("UpdateMetadataEx", (1, {}, {}, {}), 0),
    ("GetMetadata", (1,), None), ("GetMetadataEx", ([1], 1, [1]), None), ("GetImageInfo", (1,), None),
    ("GetCameraModelByImageIDs", ([1],), {}), ("GetCameraLensByImageIDs", ([1],), {}),
    ("GetAllTextTag", (), None), ("UpdateAllTextTag", (), 0), ("GetTextTagList", (1,), None),
    ("GetTagsByImageID", (1, 1), None), ("GetTagsByImageIDEx", ([1], 1), None), ("AddImageTag", (1, 0, 1), None),
    ("AddImageTags", ([1], 0, 1), None), ("GetImageIDsByTag", ("x", 1), None), ("DeleteTag", ([1], 1), 0),
    ("CreateImageTag", ("x", 1, 1), None), ("CreateImageTagEx", (["x"], 1), None),
    ("DeleteImageTag", (1, [1]), 0), ("RenameTextTag", (1, "x"), None), ("GetImageIDsByTagIDs", ([1],), None),
    ("GetTagParentByTagID", ([1],), None), ("GetTagsByTagIDs", ([1],), None), ("MoveTextTag", (1, 1), 0),
    ("CreateSmartCollection", ("a", "b", "c", "d"), None), ("UpdateSmartCollection", (1,), None),
    ("AddImagetoSmartCollection", (1, 1), None), ("DeleteImageFromSmartCollection", (1, 1), 0),
    ("GetImageListBySCID", (1,), None), ("GetAllSmartCollection", (), None),
    ("DoSmartCollectionSearch", ({"Combine": "Include"},), None), ("DeleteSmartCollection", (1,), 0),
    ("AddPreviousImportImage", (1,), 0), ("GetAllPreviousImport", (), None), ("CleanPreviousImport", (), 0),
    ("RemovePreviousImportImage", (1,), 0), ("AddRecentEditedImage", (1, "t"), 0), ("GetAllRecentEdited", (), None),
    ("RemoveRecentEditedImage", (1,), 0), ("AddImagesToMissingPhoto", ([1],), 0), ("GetAllMissingPhotos", (), None),
    ("CleanMissingPhotos", (), 0), ("RemoveMissingPhotoImage", (1,), 0),
]


def test_destroyed_store_answers_not_ready_values(cs, db_path):
    obj = cs.new_PyCatalogStore(1)
    assert cs.PyCatalogStore_CreateDB(obj, db_path) == 1
    assert cs.PyCatalogStore_Destroy(obj) == 1
    for name, args, expected in NOT_READY:
        assert getattr(cs, "PyCatalogStore_" + name)(obj, *args) == expected, name
    cs.delete_PyCatalogStore(obj)
    assert len(NOT_READY) == 46
