"""Folder-tree queries and image-id queries by folder."""


def folder_ids(cat):
    return {p: i for i, p in cat.rows("SELECT id_local, AbsFolderPath FROM Folder")}


def test_folder_tree(cat):
    root = "/u/ann/Pictures/"
    ids = {}
    for sub in ["", "a/", "a/b/", "c/", "a b/", "Trip/", "trip/x/", "a_b/", "aXb/y/"]:
        ids[sub], _ = cat.imp(root, root + sub + "p.jpg")
    f = folder_ids(cat)
    top = f[root]
    names = [(d["Name"], d["HasChild"]) for d in cat.call("GetFolderList", top)]
    # A blank sorts before "/", and each folder's sub-folders only set its flag.
    assert names == [("Trip", 0), ("a b", 0), ("a", 1), ("aXb", 1), ("a_b", 0), ("c", 0), ("trip", 1)]
    (b,) = cat.call("GetFolderList", f[root + "a/"])
    assert b == {"ID": f[root + "a/b/"], "Name": "b", "AbsolutePath": root + "a/b/", "RootFolder": root,
                 "HasChild": 0}
    assert cat.call("GetFolderList", f[root + "c/"]) == []
    assert cat.call("GetFolderList", 99999) == []

    info = cat.call("GetFolderInfo", top)
    assert (info["Name"], info["AbsolutePath"], info["HasChild"]) == ("Pictures", root, 1)
    # Case counts: trip/x/ is not below Trip/; "_" is a character, not a wildcard.
    assert cat.call("GetFolderInfo", f[root + "Trip/"])["HasChild"] == 0
    assert cat.call("GetFolderInfo", f[root + "a_b/"])["HasChild"] == 0
    assert cat.call("GetFolderInfo", 99999) is None
    infos = cat.call("GetFolderInfos", [f[root + "a/"], 99999, f[root + "c/"]])
    assert sorted(infos) == sorted([f[root + "a/"], f[root + "c/"]]) and infos[f[root + "a/"]]["HasChild"] == 1
    assert cat.call("GetFolderInfos", []) == {}

    leaf = {sub: cat.call("IsLeafFolder", f[root + sub]) for sub in ["a/", "a/b/", "Trip/", "a_b/", "aXb/"]}
    assert leaf == {"a/": 0, "a/b/": 1, "Trip/": 1, "a_b/": 1, "aXb/": 0}
    assert cat.call("IsLeafFolder", 99999) == 0
    assert cat.call("GetParentFolderID", f[root + "a/b/"]) == f[root + "a/"]
    assert cat.call("GetParentFolderID", top) is None
    assert cat.call("GetRootFolderID", f[root + "a/b/"]) == top
    assert cat.call("GetRootFolderID", 99999) is None
    assert cat.call("GetImageProjectFolder", ids["a/b/"]) == "Pictures/a/b/"
    assert cat.call("GetImageProjectFolder", ids[""]) == "Pictures/"
    assert cat.call("GetImageProjectFolder", 99999) is None
    assert sorted(cat.call("GetAllFolderIDList")) == sorted(f.values())


def test_disks_and_root_folders(cat):
    # Disks are mounted file systems: /proc and /sys are mount points; a
    # folder on the root file system is on the start-up disk.
    roots = ["/proc/vx_a/", "/sys/vx_b/", "/vx_nowhere/Pictures/", "C:/Photos/", "\\\\nas/photos/",
             "/proc/vx_c/"]
    for r in roots:
        cat.imp(r, r + "sub/p.jpg")
    assert cat.call("GetDiskList") == ["*MacintoshHD", "C:", "\\\\nas", "proc", "sys"]
    listed = lambda disk: [d["AbsolutePath"] for d in cat.call("GetRootFolderList", disk)]
    assert listed("proc") == ["/proc/vx_a/", "/proc/vx_c/"]
    assert listed("*MacintoshHD") == ["/vx_nowhere/Pictures/", "C:/Photos/"]
    assert listed("C:") == listed("*MacintoshHD")
    (entry,) = cat.call("GetRootFolderList", "sys")
    own = cat.rows("SELECT id_local FROM Folder WHERE AbsFolderPath = '/sys/vx_b/'")[0][0]
    assert entry == {"ID": own, "Name": "vx_b", "AbsolutePath": "/sys/vx_b/", "RootFolder": "/sys/vx_b/",
                     "HasChild": 1}


def test_empty_catalogue(cat):
    assert cat.call("GetAllImageID") == [] and cat.call("GetAllImageID", True) is None
    assert cat.call("GetDiskList") == [] and cat.call("GetAllFolderIDList") == []
    assert cat.call("GetRootFolderList", "*MacintoshHD") == []


def test_image_ids_by_folder(cat):
    root = "/r/P_1/"
    ids = {}
    for path in ["x.jpg", "a/1.jpg", "a/2.jpg", "a/b/3.jpg", "ab/4.jpg", "c/5.jpg"]:
        ids[path], _ = cat.imp(root, root + path)
    other, _ = cat.imp("/r/PX1/", "/r/PX1/a/9.jpg")
    # Two virtual copies of one master share its file and folder.
    master = ids["a/1.jpg"]
    (file_id,) = cat.rows("SELECT FileID FROM Image WHERE id_local = ?", (master,))[0]
    cat.write([("INSERT INTO Image (id_local, FileID, MasterID) VALUES (?, ?, ?)", (900 + n, file_id, master))
               for n in (1, 2)])
    f = folder_ids(cat)
    in_a = {ids["a/1.jpg"], ids["a/2.jpg"], 901, 902}
    assert set(cat.call("SearchImageIDsByFolder", root, root)) == set(ids.values()) | {901, 902}
    assert set(cat.call("SearchImageIDsByFolder", root + "a/", root)) == in_a | {ids["a/b/3.jpg"]}
    assert cat.call("SearchImageIDsByFolder", root + "a/", "/r/P_1") == []
    assert set(cat.call("SearchImageIDsByFolderID", f[root + "a/"])) == in_a
    assert cat.call("GetImagesCountByFolderID", f[root + "a/"]) == 4
    assert cat.call("GetImagesCountByFolderID", f[root + "a/b/"]) == 1
    assert cat.call("SearchImageIDsByFolderID", 99999) == []
    by_folder = cat.call("SearchImageIDsByFolderIDs", [f[root + "a/"], f[root + "c/"], 99999])
    assert {k: set(v) for k, v in by_folder.items()} == {f[root + "a/"]: in_a, f[root + "c/"]: {ids["c/5.jpg"]}}
    assert cat.call("SearchImageIDsByFolderIDs", []) == {}
    # Exact prefixes: "_" in the root does not take the sibling root PX1.
    assert other not in cat.call("SearchAllImageIDsByRootFolderID", f[root])
    assert set(cat.call("SearchAllImageIDsByRootFolderID", f[root + "a/"])) == in_a | {ids["a/b/3.jpg"]}
    assert cat.call("GetFolderIDByImageID", 901) == f[root + "a/"]
    assert cat.call("GetFolderIDByImageID", 99999) is None
    assert cat.call("GetFolderIDByImageIDs", [ids["c/5.jpg"], 99999, other]) == {
        ids["c/5.jpg"]: f[root + "c/"], other: f["/r/PX1/a/"]}
    assert cat.call("GetFolderIDByImageIDs", [99999]) == {} and cat.call("GetFolderIDByImageIDs", []) == {}
    assert set(cat.call("GetAllImageID", True)) == set(ids.values()) | {other, 901, 902}


def test_parent_is_the_folder_whose_path_begins_this_one(cat):
    # /a/x/ occurs inside /a/a/x/ without beginning it, and is read first.
    cat.imp("/a/", "/a/x/1.jpg")
    cat.imp("/a/", "/a/a/x/2.jpg")
    f = folder_ids(cat)
    assert cat.call("GetParentFolderID", f["/a/a/x/"]) == f["/a/a/"]



def test_sub_folders_are_read_from_the_folders_own_path_to_the_next(cat):
    # Below "a/" lie the paths from "a/" up to "a0" ("/" and "0" are
    # neighbours): "a./" sorts before and "a0/" after; another root's
    # folders of the same paths do not count.
    root = "/r/T/"
    for sub in ["a/", "a/b/", "a0/c/", "a./", "\u00e9t\u00e9/", "\u00e9t\u00e9/\u65e5/"]:
        cat.imp(root, root + sub + "p.jpg")
    cat.imp("/r/U/", "/r/U/a./x/p.jpg")
    f = folder_ids(cat)
    listed = lambda sub: [(d["Name"], d["HasChild"]) for d in cat.call("GetFolderList", f[root + sub])]
    assert listed("") == [("a.", 0), ("a", 1), ("a0", 1), ("\u00e9t\u00e9", 1)]
    assert listed("a/") == [("b", 0)] and listed("a./") == [] and listed("\u00e9t\u00e9/") == [("\u65e5", 0)]
    child = {sub: cat.call("GetFolderInfo", f[root + sub])["HasChild"] for sub in ["", "a/", "a./", "a0/", "a/b/"]}
    assert child == {"": 1, "a/": 1, "a./": 0, "a0/": 1, "a/b/": 0}
    infos = cat.call("GetFolderInfos", [f[root + "a./"], f["/r/U/a./"]])
    assert (infos[f[root + "a./"]]["HasChild"], infos[f["/r/U/a./"]]["HasChild"]) == (0, 1)
