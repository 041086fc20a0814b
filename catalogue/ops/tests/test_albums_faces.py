"""Albums (tree, membership, order) and face tags with face-engine photo
ids, checked through the module and row by row with a plain connection."""

HOSTILE = ["it's", 'say "cheese"', "' OR 1=1 --", "100%", "a_b", "C:\\temp", "Value", "id_local", "AlbumName",
           "x" * 5000, "caf\u00e9", "cafe\u0301", "\u6771\u4eac"]


def albums(cat):
    return {r[0]: r[1:] for r in cat.rows("SELECT id_local, AlbumName, Parent, IsAlbumSet, ImageCountCache FROM Album")}


def test_album_tree(cat):
    trips = cat.call("CreateAlbum", "Trips", 0, False)
    assert cat.call("CreateAlbum", "Trips", 0, True) == trips
    lower = cat.call("CreateAlbum", "trips", 0, False)
    world = cat.call("CreateAlbum", "World", 0, True)
    inner = cat.call("CreateAlbum", "Trips", world, False)
    assert len({trips, lower, world, inner}) == 4
    got = albums(cat)
    assert got[trips] == ("Trips", 0, 0, 0) and got[world] == ("World", 0, 1, 0) and got[inner][1] == world
    assert cat.rows("SELECT COUNT(*) FROM Album WHERE DateCreated IS NULL") == [(0,)]
    assert cat.call("GetAlbumList", 0) == [(trips, "Trips", 0), (lower, "trips", 0), (world, "World", 1)]
    assert cat.call("GetAlbumList", inner) == []
    assert cat.call("GetAlbumInfo", world) == (world, "World", 1) and cat.call("GetAlbumInfo", 99999) is None

    ids = {name: cat.call("CreateAlbum", name, world, False) for name in HOSTILE}
    assert len(set(ids.values())) == len(HOSTILE)
    for name, aid in ids.items():
        assert cat.call("GetAlbumInfo", aid) == (aid, name, 0)
        assert cat.call("CreateAlbum", name, world, False) == aid
    assert cat.call("UpdateAlbumName", trips, "Reise 'x\"") == 1 and albums(cat)[trips][0] == "Reise 'x\""

    # Moves: below itself or a descendant is refused; elsewhere, even to a
    # parent that names no album, the id is written.
    sub = cat.call("CreateAlbum", "Sub", inner, True)
    for bad in (world, inner, sub):
        assert cat.call("MoveAlbum", world, bad) == 1 and albums(cat)[world][1] == 0
    assert cat.call("MoveAlbum", sub, 0) == 1 and albums(cat)[sub][1] == 0
    assert cat.call("MoveAlbum", lower, 4242) == 1 and albums(cat)[lower][1] == 4242
    # A cycle left by a damaged catalogue does not hang the check.
    cat.write([("UPDATE Album SET Parent = ? WHERE id_local = ?", (inner, world))])
    assert cat.call("MoveAlbum", trips, world) == 1 and albums(cat)[trips][1] == world

    # Deleting a set leaves its albums, with a parent that names no row.
    cat.write([("UPDATE Album SET Parent = 0 WHERE id_local = ?", (world,))])
    assert cat.call("DeleteAlbum", [world]) == 1 and world not in albums(cat)
    assert albums(cat)[inner][1] == world
    assert cat.call("DeleteAlbum", []) == 0


def test_album_membership(cat):
    img = [cat.imp("/r/", "/r/%d.jpg" % n)[0] for n in range(3)]
    a = cat.call("CreateAlbum", "A", 0, False)
    b = cat.call("CreateAlbum", "B", 0, False)
    assert cat.call("AddAlbumImages", a, [img[2], img[0], img[2]]) == 1
    assert cat.call("AddAlbumImages", b, [img[0]]) == 1
    assert cat.call("AddAlbumImages", b, []) == 0
    assert cat.call("GetImageListOfAlbum", a) == [img[2], img[0], img[2]]
    assert cat.call("GetImageCountOfAlbum", a) == 3
    links = cat.rows("SELECT id_local, ImageID, AlbumID FROM AlbumImage ORDER BY id_local")
    assert [r[1:] for r in links] == [(img[2], a), (img[0], a), (img[2], a), (img[0], b)]
    assert len({r[0] for r in links}) == 4
    assert cat.call("GetAlbumListOfImage", img[0]) == [a, b] and cat.call("GetAlbumListOfImage", img[1]) == []
    assert cat.call("GetAlbumListOfImages", [img[1], img[0], img[2]]) == {img[0]: [a, b], img[2]: [a, a]}
    assert cat.call("GetAlbumListOfImages", [img[1]]) == {} and cat.call("GetAlbumListOfImages", []) == {}
    assert cat.call("DeleteAlbumImages", a, [img[2]]) == 1
    assert cat.call("GetImageListOfAlbum", a) == [img[0]] and cat.call("GetImageListOfAlbum", b) == [img[0]]
    assert cat.call("DeleteAlbumImages", a, []) == 0
    assert cat.call("DeleteAlbum", [a]) == 1
    assert cat.call("GetImageListOfAlbum", a) == [] and cat.call("GetImageCountOfAlbum", a) == 0
    assert cat.rows("SELECT ImageID, AlbumID FROM AlbumImage") == [(img[0], b)]


def faces(cat):
    return cat.rows("SELECT FaceID, ImageID, Confirmed FROM Face ORDER BY FaceID, id_local")


def photo_ids(cat):
    return cat.rows("SELECT SelvanPhotoID, ImageID FROM SelvanPhotoIDMapping ORDER BY SelvanPhotoID")


def test_face_tags(cat):
    img = [cat.imp("/r/", "/r/%d.jpg" % n)[0] for n in range(3)]
    assert cat.call("GetImageIDsOfUnconfirmedFace") == []
    # Only the true object confirms.
    assert cat.call("AddFaceIDs", {5: (img[0], 1), 6: (img[0], True), 7: (img[1], 0), 8: (img[0], False)}) == 1
    assert faces(cat) == [(5, img[0], 0), (6, img[0], 1), (7, img[1], 0), (8, img[0], 0)]
    n_before = cat.rows("SELECT Value FROM VariableTable WHERE Name = 'LocalID_Counter'")
    # A known face moves in place and takes no id.
    assert cat.call("AddFaceIDs", {5: (img[2], True)}) == 1
    assert faces(cat)[0] == (5, img[2], 1)
    assert cat.rows("SELECT Value FROM VariableTable WHERE Name = 'LocalID_Counter'") == n_before
    # One entry of another form refuses the whole call.
    for bad in [{9: (img[0], True), 10: [img[0], True]}, {11: ()}, {"12": (img[0], True)}, [1, 2]]:
        assert cat.call("AddFaceIDs", bad) == 0
    assert len(faces(cat)) == 4
    # A tuple without its second item is a face left unconfirmed.
    assert cat.call("AddFaceIDs", {11: (img[1],)}) == 1
    assert faces(cat)[-1] == (11, img[1], 0)
    cat.call("ClearFaceTagsByFaceIDs", [11])
    assert [cat.call("IsFaceConfirmed", f) for f in (5, 7, 99)] == [1, 0, 0]
    assert cat.call("GetImageIDsOfUnconfirmedFace") == [img[0], img[1]]
    # One image per matching row: an image with two of the faces comes twice.
    assert sorted(cat.call("GetImageListByFaceIDs", [6, 8, 7])) == sorted([img[0], img[0], img[1]])
    assert cat.call("GetImageListByFaceIDs", [99]) is None and cat.call("GetImageListByFaceIDs", []) is None

    assert cat.call("AddSelvanPhotoID", {7: img[0], 9: img[0], 3: img[1], "10": img[2]}) == 1
    assert photo_ids(cat) == [(3, img[1]), (7, img[0]), (9, img[0])]
    assert cat.call("AddSelvanPhotoID", {3: img[2]}) == 1 and photo_ids(cat)[0] == (3, img[2])
    assert cat.call("AddSelvanPhotoID", {"x": 1}) == 1 and cat.call("AddSelvanPhotoID", None) == 1
    assert len(photo_ids(cat)) == 3
    assert cat.call("GetSlvPhotoIDListByImageIDs", [img[0]]) == {7: img[0], 9: img[0]}
    assert cat.call("GetSlvPhotoIDListByImageIDs", [img[1]]) is None

    assert cat.call("ClearFaceTagsByFaceIDs", [6, 7]) == 1
    assert [f[0] for f in faces(cat)] == [5, 8] and len(photo_ids(cat)) == 3
    assert cat.call("ClearFaceTagsByImageIDs", [img[0]]) == 1
    assert [f[0] for f in faces(cat)] == [5] and photo_ids(cat) == [(3, img[2])]
    assert cat.call("ClearAllFaceTag") == 1
    assert faces(cat) == [] and photo_ids(cat) == []


def test_face_rows_of_duplicated_ids(cat):
    img = cat.imp("/r/", "/r/a.jpg")[0]
    cat.write([("INSERT INTO Face (id_local, FaceID, ImageID, Confirmed) VALUES (?, 5, ?, ?)", (800 + i, img, n))
               for i, n in enumerate((1, 0))] +
              [("INSERT INTO SelvanPhotoIDMapping (id_local, SelvanPhotoID, ImageID) VALUES (?, 7, ?)",
                (900 + n, img + n)) for n in (0, 1)])
    # The first row answers; an update reaches every row of the face.
    assert cat.call("IsFaceConfirmed", 5) == 1
    assert cat.call("GetSlvPhotoIDListByImageIDs", [img, img + 1]) == {7: img}
    assert cat.call("AddFaceIDs", {5: (img, False)}) == 1
    assert faces(cat) == [(5, img, 0), (5, img, 0)]


def test_finds_and_creates_from_many_threads(cat):
    import threading
    answers = []

    def work(n):
        answers.append(cat.call("CreateAlbum", "Same", 0, False))
        cat.call("AddFaceIDs", {77: (n, True)})
        cat.call("AddSelvanPhotoID", {88: n})
        cat.call("AddAlbumImages", answers[-1], [n, n])

    threads = [threading.Thread(target=work, args=(n,)) for n in range(1, 9)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(set(answers)) == 1 and cat.rows("SELECT COUNT(*) FROM Album") == [(1,)]
    assert cat.rows("SELECT COUNT(*) FROM Face") == [(1,)]
    assert cat.rows("SELECT COUNT(*) FROM SelvanPhotoIDMapping") == [(1,)]
    links = cat.rows("SELECT id_local FROM AlbumImage")
    assert len(links) == 16 and len(set(links)) == 16


def refuse(table, op, when="1"):
    return ("CREATE TRIGGER refuse_%s_%s BEFORE %s ON %s WHEN %s BEGIN SELECT RAISE(ABORT, 'refused'); END"
            % (op.lower(), table, op, table, when), ())


def test_album_and_tag_writes_answer_their_failure(cat):
    img = [cat.imp("/r/", "/r/%d.jpg" % n)[0] for n in range(2)]
    a = cat.call("CreateAlbum", "A", 0, False)
    b = cat.call("CreateAlbum", "B", 0, False)
    assert cat.call("AddAlbumImages", b, [img[0]]) == 1
    tag = cat.call("CreateImageTag", "Sky", 1, 1)
    before = (albums(cat), cat.rows("SELECT * FROM AlbumImage"), cat.rows("SELECT * FROM TagImage"))
    # The second link of a call is refused: the first must not stay either.
    cat.write([refuse("Album", "UPDATE"), refuse("Album", "DELETE"), refuse("AlbumImage", "DELETE"),
               refuse("AlbumImage", "INSERT", "NEW.ImageID = %d" % img[1]), refuse("TagImage", "INSERT")])
    refused = [("UpdateAlbumName", (a, "Renamed"), 0), ("MoveAlbum", (a, b), 0), ("DeleteAlbum", ([a],), 0),
               ("AddAlbumImages", (a, [img[0], img[1]]), 0), ("DeleteAlbumImages", (b, [img[0]]), 0),
               ("AddImageTag", (tag, 0, img[0]), None), ("AddImageTags", ([tag], 0, img[0]), None)]
    for name, args, failure in refused:
        assert cat.call(name, *args) == failure, name
    assert (albums(cat), cat.rows("SELECT * FROM AlbumImage"), cat.rows("SELECT * FROM TagImage")) == before
    cat.write([("DROP TRIGGER refuse_%s" % t, ()) for t in ("update_Album", "delete_Album", "delete_AlbumImage",
                                                           "insert_AlbumImage", "insert_TagImage")])
    assert cat.call("UpdateAlbumName", a, "Renamed") == 1 and albums(cat)[a][0] == "Renamed"
    assert cat.call("AddAlbumImages", a, [img[0], img[1]]) == 1
    assert cat.call("GetImageListOfAlbum", a) == img
    assert cat.call("AddImageTag", tag, 0, img[0]) == tag
