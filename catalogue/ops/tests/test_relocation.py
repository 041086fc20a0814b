"""Folder and file relocation, checked row by row with a plain connection:
every case of the folder relocation, the file relocation, the folder lookup
by path and the modification time with its event."""

import pytest

EVENT_PATHS = "File RobustRepresentation Change"
EVENT_MTIME = "File Last Modification Time Change"


def folders(cat):
    """{AbsFolderPath: (id, root id, PathFromRoot, Depth)}."""
    return {r[0]: r[1:] for r in cat.rows(
        "SELECT AbsFolderPath, id_local, RootFolderID, PathFromRoot, Depth FROM Folder")}


def files(cat):
    """{image id: (RobustRepresentation, FolderID, FileName, FileExtension)}."""
    return {r[0]: r[1:] for r in cat.rows(
        "SELECT i.id_local, f.RobustRepresentation, f.FolderID, f.FileName, f.FileExtension "
        "FROM Image i JOIN File f ON f.id_local = i.FileID")}


def roots(cat):
    return {r[0]: r[1:] for r in cat.rows("SELECT AbsolutePath, id_local, Name FROM RootFolder")}


def import_all(cat, root, names):
    return {n: cat.imp(root, root + n)[0] for n in names}


def relocate(cat, events, folder_id, path):
    del events[:]
    answer = cat.call("RelocateFolderPath", folder_id, path)
    assert events and events[-1][0] == EVENT_PATHS
    return answer, events[-1][1]


def test_top_folder_moved_outside_every_root_keeps_its_root(cat):
    """Case C1: the root is pointed at the target and absorbs a stored root
    that lies inside it."""
    events = cat.listen()
    img = import_all(cat, "/r/A/", ["1.jpg", "s/2.jpg"])
    inner = cat.imp("/n/B/q/", "/n/B/q/3.jpg")[0]
    before = folders(cat)
    root_id = roots(cat)["/r/A/"][0]
    answer, moved = relocate(cat, events, before["/r/A/"][0], "/n/B")
    after = folders(cat)
    assert roots(cat) == {"/n/B/": (root_id, "B")}
    assert after["/n/B/"][:3] == (before["/r/A/"][0], root_id, "")
    assert after["/n/B/s/"][:3] == (before["/r/A/s/"][0], root_id, "s/")
    # The absorbed root's folder keeps its id and place, one level down.
    assert after["/n/B/q/"][:4] == (before["/n/B/q/"][0], root_id, "q/", 1)
    got = files(cat)
    assert got[img["1.jpg"]][0] == "/n/B/1.jpg" and got[img["s/2.jpg"]][0] == "/n/B/s/2.jpg"
    assert got[inner][0] == "/n/B/q/3.jpg"
    kinds = dict((i, k) for k, i in answer)
    assert kinds[before["/r/A/"][0]] == "UPDATE" and kinds[before["/r/A/s/"][0]] == "UPDATE"
    assert set(moved) == {img["1.jpg"], img["s/2.jpg"], inner}


def test_folder_below_root_moved_outside_every_root(cat):
    """Case C2: a new root for the target; the moved folder's files go into
    the new root's own row, its sub-folders keep their ids."""
    events = cat.listen()
    img = import_all(cat, "/r/", ["a/1.jpg", "a/b/2.jpg", "c/3.jpg", "ab/4.jpg"])
    f = folders(cat)
    answer, moved = relocate(cat, events, f["/r/a/"][0], "/n/x/")
    g = folders(cat)
    new_root = roots(cat)["/n/x/"][0]
    own = g["/n/x/"][0]
    assert roots(cat)["/n/x/"][1] == "x"
    assert "/r/a/" not in g and "/r/a/b/" not in g
    assert g["/n/x/b/"] == (f["/r/a/b/"][0], new_root, "b/", 1)
    assert g["/r/c/"] == f["/r/c/"] and g["/r/ab/"] == f["/r/ab/"]
    assert answer == [("ADD", own), ("UPDATE", f["/r/a/b/"][0]), ("REMOVE", f["/r/a/"][0]), ("UPDATE", own)]
    assert moved == [img["a/b/2.jpg"], img["a/1.jpg"]]
    got = files(cat)
    assert got[img["a/1.jpg"]][:2] == ("/n/x/1.jpg", own)
    assert got[img["a/b/2.jpg"]][:2] == ("/n/x/b/2.jpg", f["/r/a/b/"][0])
    assert got[img["ab/4.jpg"]][0] == "/r/ab/4.jpg"


def test_folder_merged_below_a_root_that_holds_files(cat):
    """Case B1, with quotes, wildcards and a column name in the paths: each
    level is made under the holding root, new then old id reported, the
    emptied rows and the emptied root swept."""
    events = cat.listen()
    moved_name = "k_%'\"Value/"
    img = import_all(cat, "/r/", [moved_name + "1.jpg", moved_name + "s/2.jpg", "kX%'\"Value/9.jpg"])
    keep = cat.imp("/h/", "/h/f.jpg")[0]
    f = folders(cat)
    answer, moved = relocate(cat, events, f["/r/" + moved_name][0], "/h/m")
    g = folders(cat)
    m, ms = g["/h/m/"][0], g["/h/m/s/"][0]
    k, ks = f["/r/" + moved_name][0], f["/r/" + moved_name + "s/"][0]
    assert answer == [("ADD", m), ("UPDATE", m), ("ADD", ms), ("UPDATE", ms), ("REMOVE", ks), ("REMOVE", k)]
    assert moved == [img[moved_name + "1.jpg"], img[moved_name + "s/2.jpg"]]
    got = files(cat)
    assert got[img[moved_name + "1.jpg"]][:2] == ("/h/m/1.jpg", m)
    assert got[img[moved_name + "s/2.jpg"]][:2] == ("/h/m/s/2.jpg", ms)
    # The sibling differing only where the moved name has "_" stays.
    assert got[img["kX%'\"Value/9.jpg"]][0] == "/r/kX%'\"Value/9.jpg" and got[keep][0] == "/h/f.jpg"
    assert set(roots(cat)) == {"/r/", "/h/"}


def test_top_folder_moved_below_an_empty_root_is_repointed(cat):
    """Case B2: the moved root keeps its id and every folder id; the holding
    root, which held no file, is swept."""
    events = cat.listen()
    img = import_all(cat, "/r/", ["1.jpg", "s/2.jpg"])
    cat.write([("INSERT INTO RootFolder (id_local, AbsolutePath, Name) VALUES (800, '/h/', 'h')", ()),
               ("INSERT INTO Folder (id_local, PathFromRoot, Depth, AbsFolderPath, RootFolderID) "
                "VALUES (801, '', 0, '/h/', 800)", ())])
    f = folders(cat)
    root_id = roots(cat)["/r/"][0]
    answer, moved = relocate(cat, events, f["/r/"][0], "/h/m/")
    assert roots(cat) == {"/h/m/": (root_id, "m")}
    g = folders(cat)
    assert g == {"/h/m/": f["/r/"], "/h/m/s/": f["/r/s/"]}
    assert answer == [("UPDATE", f["/r/"][0]), ("UPDATE", f["/r/s/"][0]), ("REMOVE", 801)]
    assert moved == [img["1.jpg"], img["s/2.jpg"]]
    assert files(cat)[img["s/2.jpg"]][:2] == ("/h/m/s/2.jpg", f["/r/s/"][0])


def test_folder_moved_onto_a_roots_own_folder(cat):
    """Case A: the files go into the rows at the same relative places under
    that root; the old rows and the emptied old root are swept."""
    events = cat.listen()
    img = import_all(cat, "/r/", ["k/1.jpg", "k/s/2.jpg"])
    keep = cat.imp("/h/", "/h/f.jpg")[0]
    f = folders(cat)
    answer, moved = relocate(cat, events, f["/r/k/"][0], "/h/")
    g = folders(cat)
    hs = g["/h/s/"][0]
    assert answer == [("UPDATE", f["/h/"][0]), ("ADD", hs), ("UPDATE", hs), ("REMOVE", f["/r/k/s/"][0]),
                      ("REMOVE", f["/r/k/"][0]), ("REMOVE", f["/r/"][0])]
    assert moved == [img["k/1.jpg"], img["k/s/2.jpg"]]
    assert set(roots(cat)) == {"/h/"} and set(g) == {"/h/", "/h/s/"}
    got = files(cat)
    assert got[img["k/1.jpg"]][:2] == ("/h/1.jpg", f["/h/"][0]) and got[keep][0] == "/h/f.jpg"


def test_case_only_rename_is_a_move_and_unknown_folder_changes_nothing(cat):
    events = cat.listen()
    img = import_all(cat, "/r/", ["k/1.jpg", "x.jpg"])
    # A virtual copy shares the master's file: both are listed.
    (file_id,) = cat.rows("SELECT FileID FROM Image WHERE id_local = ?", (img["k/1.jpg"],))[0]
    cat.write([("INSERT INTO Image (id_local, FileID, MasterID) VALUES (900, ?, ?)", (file_id, img["k/1.jpg"]))])
    f = folders(cat)
    answer, moved = relocate(cat, events, f["/r/k/"][0], "/r/K/")
    g = folders(cat)
    assert "/r/k/" not in g and files(cat)[img["k/1.jpg"]][:2] == ("/r/K/1.jpg", g["/r/K/"][0])
    assert moved == [img["k/1.jpg"], 900]
    assert cat.call("GetFolderIDByAbsPath", "/r/K") == g["/r/K/"][0]
    assert cat.call("GetFolderIDByAbsPath", "/r/k/") is None

    before = (folders(cat), files(cat), roots(cat))
    assert relocate(cat, events, 99999, "/z/") == ([], [])
    assert relocate(cat, events, g["/r/K/"][0], "/r/K/") == ([], [])
    assert (folders(cat), files(cat), roots(cat)) == before


FILE_CASES = [
    # (new path, expected name, extension, folder below /r/, changes as (kind, folder))
    ("/r/a/IMG.2.JPG", "IMG.2.JPG", "JPG", "a/", [("UPDATE", "a/"), ("UPDATE", "a/")]),
    ("/r/a/README", "README", "README", "a/", [("UPDATE", "a/"), ("UPDATE", "a/")]),
    ("/r/a/1.JPG", "1.JPG", "JPG", "a/", [("UPDATE", "a/"), ("UPDATE", "a/")]),
    ("/r/x/y'\"/1.jpg", "1.jpg", "jpg", "x/y'\"/",
     [("ADD", "x/"), ("ADD", "x/y'\"/"), ("UPDATE", "x/y'\"/"), ("UPDATE", "a/")]),
]


@pytest.mark.parametrize("path,name,ext,folder,changes", FILE_CASES)
def test_file_relocated_below_a_root(cat, path, name, ext, folder, changes):
    events = cat.listen()
    img = import_all(cat, "/r/", ["a/1.jpg", "a/2.jpg"])
    del events[:]
    answer = cat.call("RelocateImagePath", img["a/1.jpg"], path)
    f = folders(cat)
    assert answer == [(k, f["/r/" + p][0]) for k, p in changes]
    assert events == [(EVENT_PATHS, [])]
    assert files(cat)[img["a/1.jpg"]] == (path, f["/r/" + folder][0], name, ext)
    assert files(cat)[img["a/2.jpg"]][0] == "/r/a/2.jpg"


def test_file_relocated_outside_every_root_takes_its_folder_along(cat):
    events = cat.listen()
    img = import_all(cat, "/r/", ["a/1.jpg", "a/2.jpg", "a/s/3.jpg", "b/4.jpg"])
    f = folders(cat)
    del events[:]
    answer = cat.call("RelocateImagePath", img["a/1.jpg"], "/n/z/one.jpg")
    g = folders(cat)
    own = g["/n/z/"][0]
    assert roots(cat)["/n/z/"][1] == "z"
    got = files(cat)
    assert got[img["a/1.jpg"]] == ("/n/z/one.jpg", own, "one.jpg", "jpg")
    assert got[img["a/2.jpg"]][:2] == ("/n/z/2.jpg", own)
    assert got[img["a/s/3.jpg"]][:2] == ("/n/z/s/3.jpg", f["/r/a/s/"][0])
    assert got[img["b/4.jpg"]][0] == "/r/b/4.jpg"
    assert "/r/a/" not in g and ("REMOVE", f["/r/a/"][0]) in answer
    assert events == [(EVENT_PATHS, [img["a/s/3.jpg"], img["a/2.jpg"]])]


def test_file_relocation_refusals(cat):
    events = cat.listen()
    img = import_all(cat, "/r/", ["a/1.jpg"])
    before = files(cat)
    for bad in ["no-slash.jpg", "/r/a/", ""]:
        del events[:]
        assert cat.call("RelocateImagePath", img["a/1.jpg"], bad) is None and events == []
    del events[:]
    assert cat.call("RelocateImagePath", 99999, "/r/b/1.jpg") == [] and events == [(EVENT_PATHS, [])]
    assert cat.call("RelocateImagePath", img["a/1.jpg"], "/r/a/1.jpg") == []
    assert files(cat) == before


def test_folder_lookup_by_path(cat):
    cat.imp("/r/", "/r/a/b/1.jpg")
    cat.imp("/r2/", "/r2/1.jpg")
    f = folders(cat)
    for path, want in [("/r/a/b", "/r/a/b/"), ("/r/a/b/", "/r/a/b/"), ("/r/", "/r/"), ("/r2", "/r2/")]:
        assert cat.call("GetFolderIDByAbsPath", path) == f[want][0]
    for path in ["/x/", "/r/A/", "/r/a/c/", ""]:
        assert cat.call("GetFolderIDByAbsPath", path) is None


def test_modification_time_of_a_shared_file(cat):
    events = cat.listen()
    master = cat.imp("/r/", "/r/1.jpg")[0]
    copies = [cat.call("AddImageVirtualCopy", master, False)[0] for _ in range(2)]
    when = "2021-02-03 04:05:06 'x\""
    assert cat.call("UpdateImageMTime", copies[1], when) == 1
    assert events == [(EVENT_MTIME, [master] + copies, when)]
    assert cat.rows("SELECT LastModifiedTime FROM File") == [(when,)]
    del events[:]
    assert cat.call("UpdateImageMTime", 99999, "t") == 0 and events == []


def test_without_an_id_counter_nothing_is_kept(cat):
    """A new root, a copy or an album that cannot get an id: the operation
    keeps nothing of what it did and answers None, with no event."""
    events = cat.listen()
    img = import_all(cat, "/r/", ["a/1.jpg", "a/b/2.jpg"])
    cat.write([("DELETE FROM VariableTable WHERE Name = 'LocalID_Counter'", ())])
    before = (folders(cat), files(cat), roots(cat), cat.rows("SELECT COUNT(*) FROM Image"))
    del events[:]
    assert cat.call("RelocateFolderPath", folders(cat)["/r/a/"][0], "/n/x/") is None
    assert cat.call("RelocateImagePath", img["a/1.jpg"], "/n/y/1.jpg") is None
    assert events == []
    assert cat.call("AddImageVirtualCopy", img["a/1.jpg"], False) is None
    assert cat.call("CreateAlbum", "A", 0, False) is None
    assert (folders(cat), files(cat), roots(cat), cat.rows("SELECT COUNT(*) FROM Image")) == before
    assert cat.rows("SELECT COUNT(*) FROM Album") == [(0,)]


def test_relocations_and_imports_from_many_threads_keep_paths_consistent(cat):
    """Each relocation is applied whole under the writer lock: imports on
    other threads never see, nor leave, a file whose path disagrees with its
    folder."""
    import threading
    import_all(cat, "/r/", ["m%d/s/%d.jpg" % (n, n) for n in range(6)])
    ids = folders(cat)
    errors = []

    def importer(n):
        for k in range(15):
            if cat.imp("/q%d/" % n, "/q%d/d%d/%d.jpg" % (n, k % 3, k)) is None:
                errors.append((n, k))

    threads = [threading.Thread(target=importer, args=(n,)) for n in range(3)]
    for t in threads:
        t.start()
    for n in range(6):
        cat.call("RelocateFolderPath", ids["/r/m%d/" % n][0], "/moved/m%d/" % n if n % 2 else "/q0/m%d" % n)
    for t in threads:
        t.join()
    assert errors == []
    bad = cat.rows("SELECT f.RobustRepresentation, d.AbsFolderPath, f.FileName FROM File f "
                   "JOIN Folder d ON d.id_local = f.FolderID "
                   "WHERE f.RobustRepresentation IS NOT d.AbsFolderPath || f.FileName")
    assert bad == []
    bad = cat.rows("SELECT d.AbsFolderPath FROM Folder d JOIN RootFolder r ON r.id_local = d.RootFolderID "
                   "WHERE d.AbsFolderPath IS NOT r.AbsolutePath || d.PathFromRoot")
    assert bad == []
    assert cat.rows("SELECT COUNT(*) FROM File") == [(6 + 45,)]
