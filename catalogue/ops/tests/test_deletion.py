"""Deletion of images and folders, checked row by row with a plain SQLite
connection: a deleted image leaves no row anywhere, a kept one keeps all."""

import pytest

# Every table that keeps rows for an image, with the column naming it.
IMAGE_TABLES = [(t, "ImageID") for t in (
    "ImageDevelopSetting", "ImageDevelopHistoryStep", "ExifMetadata", "IptcMetadata", "TagImage", "PreviousImport",
    "MissingPhoto", "SelectionMask", "XMPMetadata", "SelectionMaskFinalContour", "SelvanPhotoIDMapping",
    "AlbumImage", "Face", "RawVersion", "EditedCache", "RecentEdited", "SmartCollectionImage", "Stroke",
    "PreviewCache")] + [("PhotoStack", "id_local"), ("FileOrder", "id_local")]


def decorate(cat, image_ids, tag=7, album=5):
    """Gives each image a row in every image table (two tags, a face pair,
    a preview cache with a level)."""
    sql = []
    for n, image in enumerate(image_ids):
        for table, column in IMAGE_TABLES:
            if table in ("FileOrder", "PhotoStack"):
                continue
            extra = {"TagImage": ", TagID", "AlbumImage": ", AlbumID", "Face": ", FaceID"}.get(table, "")
            value = {"TagImage": tag, "AlbumImage": album, "Face": 100 + n}.get(table)
            args = (image,) if not extra else (image, value)
            sql.append(("INSERT INTO %s (%s%s) VALUES (?%s)" % (table, column, extra, ", ?" if extra else ""), args))
        sql.append(("INSERT INTO TagImage (ImageID, TagID) VALUES (?, ?)", (image, tag)))
        sql.append(("INSERT INTO Face (ImageID, FaceID) VALUES (?, ?)", (image, 200 + n)))
        sql.append(("INSERT INTO PreviewCacheLevel (PreviewCacheID) SELECT id_local FROM PreviewCache "
                    "WHERE ImageID = ?", (image,)))
    cat.write(sql)


def rows_of(cat, image):
    counts = {t: cat.rows("SELECT COUNT(*) FROM %s WHERE %s = ?" % (t, c), (image,))[0][0] for t, c in IMAGE_TABLES}
    counts["Image"] = cat.rows("SELECT COUNT(*) FROM Image WHERE id_local = ?", (image,))[0][0]
    counts["PreviewCacheLevel"] = cat.rows(
        "SELECT COUNT(*) FROM PreviewCacheLevel WHERE PreviewCacheID IN "
        "(SELECT id_local FROM PreviewCache WHERE ImageID = ?)", (image,))[0][0]
    return counts


def add_copy(cat, master, copy_id):
    (file_id,) = cat.rows("SELECT FileID FROM Image WHERE id_local = ?", (master,))[0]
    cat.write([("INSERT INTO Image (id_local, FileID, MasterID) VALUES (?, ?, ?)", (copy_id, file_id, master)),
               ("INSERT INTO FileOrder (id_local, FolderID, Position) SELECT ?, FolderID, 'N' FROM FileOrder "
                "WHERE id_local = ?", (copy_id, master))])
    return copy_id


@pytest.mark.parametrize("method", ["DeleteImageListEx", "DeleteImageList"])
def test_deleted_images_leave_no_rows_and_kept_ones_keep_theirs(cat, method):
    root = "/r/Photos/"
    m, _ = cat.imp(root, root + "a/m.jpg")
    k, _ = cat.imp(root, root + "a/k.jpg")
    other, _ = cat.imp("/r/photos/", "/r/photos/a/m.jpg")
    v = add_copy(cat, m, 9001)
    decorate(cat, [m, k, other, v])
    # A stack of m, k and other, topped by m.
    cat.write([("INSERT INTO PhotoStack (id_local, StackParentID, IndexInStack) VALUES (?, ?, ?)", (i, m, n))
               for n, i in enumerate([m, k, other], 1)])
    kept_before = {i: rows_of(cat, i) for i in (k, other)}
    (m_file,) = cat.rows("SELECT FileID FROM Image WHERE id_local = ?", (m,))[0]
    (folder,) = cat.rows("SELECT FolderID FROM File WHERE id_local = ?", (m_file,))[0]
    if method == "DeleteImageListEx":
        report = cat.call(method, [m, v, 424242])
        assert report[cat.cs.IMAGE_LIST] == [m, v, 424242]
        assert report[cat.cs.FILE_LIST] == [m_file]
        assert report[cat.cs.FOLDER_LIST] == [("UPDATE", folder)]
        assert report[cat.cs.TAG_LIST] == [7] and report[cat.cs.ALBUM_LIST] == [5]
        assert sorted(report[cat.cs.FACE_LIST]) == [100, 103, 200, 203]
    else:
        assert cat.call(method, 0, [m, v]) == 0
        assert rows_of(cat, m)["Image"] == 1
        assert cat.call(method, 1, [m, v, 424242]) == 1
    for gone in (m, v):
        assert set(rows_of(cat, gone).values()) == {0}, gone
    assert cat.rows("SELECT COUNT(*) FROM File WHERE id_local = ?", (m_file,)) == [(0,)]
    # The stack lost its top: k tops it now, at index 1.
    assert cat.rows("SELECT id_local, StackParentID, IndexInStack FROM PhotoStack ORDER BY id_local") == sorted(
        [(k, k, 1), (other, k, 3)])
    for image, before in kept_before.items():
        before["PhotoStack"] = 1
        assert rows_of(cat, image) == before, image
    # The folder stays, emptied of m.
    assert cat.rows("SELECT COUNT(*) FROM Folder WHERE id_local = ?", (folder,)) == [(1,)]


def test_a_stack_left_with_one_member_is_dissolved(cat):
    a, b, c, d, e = (cat.imp("/r/", "/r/s/%s.jpg" % n)[0] for n in "abcde")
    cat.write([("INSERT INTO PhotoStack (id_local, StackParentID, IndexInStack) VALUES (?, ?, ?)", row)
               for row in [(a, a, 1), (b, a, 2), (c, c, 1), (d, c, 2), (e, c, 3)]])
    stacks = lambda: cat.rows("SELECT id_local, StackParentID, IndexInStack FROM PhotoStack ORDER BY id_local")
    # A member goes: its parent is left alone, and the stack with it.
    assert cat.call("DeleteImageList", 1, [b]) == 1
    assert stacks() == [(c, c, 1), (d, c, 2), (e, c, 3)]
    # The parent goes: the next member tops the stack, which stays.
    cat.call("DeleteImageListEx", [c])
    assert stacks() == [(d, d, 1), (e, d, 3)]
    cat.call("DeleteImageListEx", [e])
    assert stacks() == []


def test_delete_virtual_copy_alone_keeps_the_file(cat):
    m, _ = cat.imp("/r/", "/r/a/m.jpg")
    v = add_copy(cat, m, 9001)
    report = cat.call("DeleteImageListEx", [v])
    (folder,) = cat.rows("SELECT FolderID FROM File")[0]
    assert report[cat.cs.FILE_LIST] == [] and report[cat.cs.FOLDER_LIST] == [("UPDATE", folder)]
    assert cat.rows("SELECT id_local FROM Image") == [(m,)]
    assert cat.call("DeleteImageListEx", []) == {cat.cs.FOLDER_LIST: [], cat.cs.FILE_LIST: [], cat.cs.IMAGE_LIST: [],
                                                 cat.cs.ALBUM_LIST: [], cat.cs.TAG_LIST: [], cat.cs.FACE_LIST: []}


def test_delete_images_by_folder_and_the_sweep(cat):
    root = "/r/Photos/"
    ids = {}
    for p in ["x/1.jpg", "x/s1/2.jpg", "x/s2/t/3.jpg", "y/4.jpg", "a_b/5.jpg", "aXb/6.jpg"]:
        ids[p], _ = cat.imp(root, root + p)
    ids["other"], _ = cat.imp("/r/photos/", "/r/photos/x/7.jpg")
    # An already empty folder elsewhere goes with the sweep.
    cat.write([("INSERT INTO Folder (id_local, PathFromRoot, Depth, AbsFolderPath, RootFolderID) "
                "SELECT 5000, 'empty/', 1, AbsolutePath || 'empty/', id_local FROM RootFolder "
                "WHERE AbsolutePath = '/r/photos/'", ())])
    decorate(cat, list(ids.values()))
    f = {p: i for i, p in cat.rows("SELECT id_local, AbsFolderPath FROM Folder")}
    report = cat.call("DeleteImagesByFolderID", f[root + "x/"])
    removed = [(k, i) for k, i in report[cat.cs.FOLDER_LIST]]
    subtree = [f[root + p] for p in ["x/", "x/s1/", "x/s2/", "x/s2/t/"]]
    assert removed == [("REMOVE", i) for i in subtree] + [("REMOVE", 5000)]
    gone = [ids[p] for p in ["x/1.jpg", "x/s1/2.jpg", "x/s2/t/3.jpg"]]
    assert sorted(report[cat.cs.IMAGE_LIST]) == sorted(gone)
    for image in gone:
        assert set(rows_of(cat, image).values()) == {0}
    for image in (ids["y/4.jpg"], ids["other"], ids["a_b/5.jpg"]):
        assert rows_of(cat, image)["Image"] == 1 and rows_of(cat, image)["Stroke"] == 1
    # The folder of another letter case and its images stay.
    assert cat.rows("SELECT COUNT(*) FROM Folder WHERE AbsFolderPath LIKE '/r/photos/x/'") == [(1,)]
    # "_" stands for itself: a_b/ goes without aXb/.
    report = cat.call("DeleteImagesByFolderID", f[root + "a_b/"])
    assert report[cat.cs.IMAGE_LIST] == [ids["a_b/5.jpg"]]
    assert rows_of(cat, ids["aXb/6.jpg"])["Image"] == 1
    # A root's own folder: every folder of the root, then its root row.
    report = cat.call("DeleteImagesByFolderID", f[root])
    assert cat.rows("SELECT AbsolutePath FROM RootFolder") == [("/r/photos/",)]
    assert cat.call("DeleteImagesByFolderID", 99999) == {}


def test_delete_folder_rows_only(cat):
    root = "/r/"
    for p in ["a/1.jpg", "a/b/2.jpg", "ab/3.jpg"]:
        cat.imp(root, root + p)
    f = {p: i for i, p in cat.rows("SELECT id_local, PathFromRoot FROM Folder")}
    assert cat.call("DeleteFolder", f["a/"]) == [("REMOVE", f["a/"]), ("REMOVE", f["a/b/"])]
    assert cat.rows("SELECT COUNT(*) FROM File") == [(3,)] and cat.rows("SELECT COUNT(*) FROM RootFolder") == [(1,)]
    listed = cat.call("DeleteFolder", f[""])
    assert sorted(listed) == sorted([("REMOVE", f[""]), ("REMOVE", f["ab/"])])
    assert cat.rows("SELECT COUNT(*) FROM RootFolder") == [(0,)]
    assert cat.call("DeleteFolder", 99999) == []


def test_sweep_keeps_only_folders_above_kept_ones(cat):
    # /a/x/ occurs inside the kept /a/a/x/ without lying above it: once
    # empty, the sweep takes it.
    # Nor does the kept /a/y0/ lie above /a/y/, next to it in path order.
    x, _ = cat.imp("/a/", "/a/x/1.jpg")
    cat.imp("/a/", "/a/a/x/2.jpg")
    cat.imp("/a/", "/a/z/3.jpg")
    y, _ = cat.imp("/a/", "/a/y/4.jpg")
    cat.imp("/a/", "/a/y0/5.jpg")
    f = {p: i for i, p in cat.rows("SELECT id_local, AbsFolderPath FROM Folder")}
    cat.call("DeleteImageListEx", [x, y])
    report = cat.call("DeleteImagesByFolderID", f["/a/z/"])
    assert report[cat.cs.FOLDER_LIST] == [("REMOVE", f["/a/z/"]), ("REMOVE", f["/a/x/"]), ("REMOVE", f["/a/y/"])]
    assert sorted(p for (p,) in cat.rows("SELECT AbsFolderPath FROM Folder")) == ["/a/", "/a/a/", "/a/a/x/",
                                                                                   "/a/y0/"]
