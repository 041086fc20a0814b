"""The check that follows a moved catalogue (root folders found again
through their relative paths, folders, files and caches rebased, all or
nothing), its switches, and the backup path."""

import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import time

import pytest


def plain(path, sql, args=()):
    with sqlite3.connect(path) as db:
        return db.execute(sql, args).fetchall()


def setting(path, name):
    got = plain(path, "SELECT Value FROM VariableTable WHERE Name = ?", (name,))
    return got[0][0] if got else None


def make_catalogue(cs, store, base, files=(("2020/", "a.jpg"), ("", "b.jpg"))):
    """A catalogue in base/old/Cat/ over base/old/Photos/, closed."""
    cat_dir = os.path.join(base, "old", "Cat")
    photos = os.path.join(base, "old", "Photos") + "/"
    os.makedirs(cat_dir)
    path = os.path.join(cat_dir, "Cat.db")
    assert cs.PyCatalogStore_CreateDB(store, path) == 1
    assert cs.PyCatalogStore_CloseDB(store) == 1
    with sqlite3.connect(path) as db:
        db.execute("INSERT INTO RootFolder (id_local, AbsolutePath, Name, RelPathFromDB) "
                   "VALUES (10, ?, 'Photos', '../Photos')", (photos,))
        db.execute("INSERT INTO RootFolder (id_local, AbsolutePath, Name, RelPathFromDB) "
                   "VALUES (20, '/elsewhere/', 'Gone', '../Gone')")
        folders = {}
        for sub, _ in files:
            if sub not in folders:
                folders[sub] = 11 + len(folders)
                db.execute("INSERT INTO Folder (id_local, PathFromRoot, Depth, AbsFolderPath, RootFolderID) "
                           "VALUES (?, ?, 1, ?, 10)", (folders[sub], sub, photos + sub))
        db.execute("INSERT INTO Folder (id_local, PathFromRoot, Depth, AbsFolderPath, RootFolderID) "
                   "VALUES (9, '', 1, '/elsewhere/', 20)")
        db.executemany("INSERT INTO File (id_local, FileName, RobustRepresentation, FolderID) VALUES (?, ?, ?, ?)",
                       [(100000 + i, name, photos + sub + name, folders[sub]) for i, (sub, name) in enumerate(files)])
        db.execute("INSERT INTO File (id_local, FileName, RobustRepresentation, FolderID) "
                   "VALUES (99, 'x.jpg', '/elsewhere/x.jpg', 9)")
        db.executemany("INSERT INTO EditedCache (id_local, ImageID, Path) VALUES (?, 1, ?)",
                       [(1, cat_dir + "/edits/1.jpg"), (2, "/other" + cat_dir + "/2.jpg")])
        db.execute("INSERT INTO PreviewCache (id_local, ImageID, Quality, DataPath) "
                   "VALUES (1, 1, 'hq', '/Old/Cat_cache/123.jpg')")
    return path


def move(path, base, name):
    """The catalogue copied to base/name/Cat/ beside a base/name/Photos/."""
    target = os.path.join(base, name, "Cat")
    os.makedirs(target)
    os.makedirs(os.path.join(base, name, "Photos"), exist_ok=True)
    shutil.copy(path, target)
    return os.path.join(target, "Cat.db")


def paths(path):
    return (plain(path, "SELECT id_local, AbsolutePath, RelPathFromDB FROM RootFolder ORDER BY id_local"),
            plain(path, "SELECT id_local, AbsFolderPath FROM Folder ORDER BY id_local"),
            plain(path, "SELECT id_local, RobustRepresentation FROM File ORDER BY id_local"),
            plain(path, "SELECT Path FROM EditedCache ORDER BY id_local"),
            plain(path, "SELECT DataPath FROM PreviewCache"))


@pytest.fixture
def base(tmp_path):
    return os.path.realpath(str(tmp_path))


def test_moved_catalogue_is_rebased_once(cs, store, base):
    old = make_catalogue(cs, store, base)
    new = move(old, base, "new")
    assert cs.PyCatalogStore_OpenDB(store, new) == 1
    o, n = base + "/old/", base + "/new/"
    assert cs.PyCatalogStore_CheckDBPathChanged(store) == [
        (n + "Photos/2020/a.jpg", o + "Photos/2020/a.jpg"), (n + "Photos/b.jpg", o + "Photos/b.jpg")]
    assert cs.PyCatalogStore_Sync(store) == 1
    roots, folders, files, edited, previews = paths(new)
    # The root whose relative place is gone keeps its paths, marked lost.
    assert roots == [(10, n + "Photos/", "../Photos"), (20, "/elsewhere/", None)]
    assert folders == [(9, "/elsewhere/"), (11, n + "Photos/2020/"), (12, n + "Photos/")]
    assert files == [(99, "/elsewhere/x.jpg"), (100000, n + "Photos/2020/a.jpg"), (100001, n + "Photos/b.jpg")]
    # Only paths that begin with the old catalogue folder move with it.
    assert edited == [(n + "Cat/edits/1.jpg",), ("/other" + o + "Cat/2.jpg",)]
    assert previews == [(n + "Cat/Cat_cache/123.jpg",)]
    assert setting(new, "PREV_DB_PATH") == n + "Cat/"
    assert cs.PyCatalogStore_CheckDBPathChanged(store) == []
    assert cs.PyCatalogStore_CloseDB(store) == 1

    # Moved again, beside a folder of the catalogue: the lost root stays lost.
    third = move(new, base, "third")
    os.makedirs(base + "/third/Gone")
    assert cs.PyCatalogStore_OpenDB(store, third) == 1
    assert len(cs.PyCatalogStore_CheckDBPathChanged(store)) == 2
    assert cs.PyCatalogStore_CloseDB(store) == 1
    assert paths(third)[0] == [(10, base + "/third/Photos/", "../Photos"), (20, "/elsewhere/", None)]


# Each row: the folder recorded before (the catalogue lies in {o}Cat/ and is
# now in {n}Cat/), an edited cache's path before the check and after it.
CACHE_ROWS = [
    # A record of "/" holds every path: those already in the present
    # folder are where they belong, the others move into it.
    ("/", "{n}Cat/edits/1.jpg", "{n}Cat/edits/1.jpg"),
    ("/", "/other/2.jpg", "{n}Cat/other/2.jpg"),
    # A record without its last "/" holds only what lies inside that folder.
    ("{o}Cat", "{o}Cat/edits/1.jpg", "{n}Cat/edits/1.jpg"),
    ("{o}Cat", "{o}Catalog/3.jpg", "{o}Catalog/3.jpg"),
    # Moved one level up: what lay in the recorded folder comes along.
    ("{n}Cat/sub/", "{n}Cat/sub/edits/1.jpg", "{n}Cat/edits/1.jpg"),
]


@pytest.mark.parametrize("recorded, before, after", CACHE_ROWS)
def test_edited_caches_move_only_from_inside_the_recorded_folder(cs, store, base, recorded, before, after):
    new = move(make_catalogue(cs, store, base), base, "new")
    names = {"o": base + "/old/", "n": base + "/new/"}
    with sqlite3.connect(new) as db:
        db.execute("UPDATE VariableTable SET Value = ? WHERE Name = 'PREV_DB_PATH'", (recorded.format(**names),))
        db.execute("UPDATE EditedCache SET Path = ?", (before.format(**names),))
    assert cs.PyCatalogStore_OpenDB(store, new) == 1
    cs.PyCatalogStore_CheckDBPathChanged(store)
    assert cs.PyCatalogStore_CloseDB(store) == 1
    assert paths(new)[3] == [(after.format(**names),)] * 2


def test_switches(cs, store, base):
    old = make_catalogue(cs, store, base)
    new = move(old, base, "new")
    assert cs.PyCatalogStore_OpenDB(store, new) == 1
    before = paths(new)
    assert cs.PyCatalogStore_SetCheckSourceCacheFlag(store, 0, 2) == 1
    assert cs.PyCatalogStore_CheckDBPathChanged(store) == []
    assert cs.PyCatalogStore_Sync(store) == 1
    assert paths(new) == before
    assert setting(new, "PREV_DB_PATH") == base + "/new/Cat/"
    for flags, stored in (((True, False), (1, 0)), ((256, 1), (0, 1)), ((3, 1), (3, 1))):
        assert cs.PyCatalogStore_SetCheckSourceCacheFlag(store, *flags) == 1
        assert cs.PyCatalogStore_Sync(store) == 1
        assert (setting(new, "CHECK_SOURCE"), setting(new, "CHECK_CACHE")) == stored
    assert plain(new, "SELECT count(*) FROM VariableTable WHERE Name LIKE 'CHECK%'") == [(2,)]


def test_failed_write_keeps_nothing_and_the_next_check_does_it_all(cs, store, base):
    old = make_catalogue(cs, store, base)
    new = move(old, base, "new")
    with sqlite3.connect(new) as db:
        db.execute("CREATE TRIGGER refuse BEFORE UPDATE ON File WHEN NEW.id_local = 100001 "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END")
    before = paths(new)
    assert cs.PyCatalogStore_OpenDB(store, new) == 1
    assert cs.PyCatalogStore_CheckDBPathChanged(store) == []
    assert cs.PyCatalogStore_CloseDB(store) == 1
    assert paths(new) == before
    assert setting(new, "PREV_DB_PATH") == base + "/old/Cat/"
    with sqlite3.connect(new) as db:
        db.execute("DROP TRIGGER refuse")
    assert cs.PyCatalogStore_OpenDB(store, new) == 1
    assert len(cs.PyCatalogStore_CheckDBPathChanged(store)) == 2
    assert cs.PyCatalogStore_CloseDB(store) == 1
    assert setting(new, "PREV_DB_PATH") == base + "/new/Cat/"


CHILD = """
import sys
import _PyCatalogStore as cs
store = cs.new_PyCatalogStore(2)
assert cs.PyCatalogStore_OpenDB(store, sys.argv[1]) == 1
print("go", flush=True)
moved = cs.PyCatalogStore_CheckDBPathChanged(store)
cs.PyCatalogStore_Sync(store)
print("done", len(moved), flush=True)
sys.stdin.read()
"""


def test_check_killed_in_a_child_then_run_again(cs, store, base):
    files = [("d%d/" % (i % 50), "f%05d.jpg" % i) for i in range(20000)]
    old = make_catalogue(cs, store, base, files)
    new = move(old, base, "new")
    o, n = base + "/old/", base + "/new/"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    child = subprocess.Popen([sys.executable, "-c", CHILD, new], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             env=env, text=True)
    assert child.stdout.readline().strip() == "go"
    time.sleep(0.02)
    child.send_signal(signal.SIGKILL)
    child.wait()
    child.stdout.close()
    child.stdin.close()
    # Whatever the moment of the kill: all of the check or none of it.
    rebased = {p.startswith(n) for (_, p) in plain(new, "SELECT id_local, RobustRepresentation FROM File "
                                                       "WHERE id_local >= 100000")}
    done = setting(new, "PREV_DB_PATH") == n + "Cat/"
    assert rebased == {done}
    assert cs.PyCatalogStore_OpenDB(store, new) == 1
    moved = cs.PyCatalogStore_CheckDBPathChanged(store)
    assert len(moved) == (0 if done else 20000)
    assert cs.PyCatalogStore_CloseDB(store) == 1
    assert plain(new, "SELECT count(*) FROM File WHERE substr(RobustRepresentation, 1, ?) = ?",
                 (len(n), n)) == [(20000,)]
    assert not any(p.startswith(o) for (_, p) in plain(new, "SELECT id_local, RobustRepresentation FROM File "
                                                           "WHERE id_local >= 100000"))


def test_record_of_the_earlier_rule_is_still_read(cs, store, base):
    folder = base + "/Lib.db.old/"
    os.makedirs(folder)
    path = folder + "Lib.db"
    assert cs.PyCatalogStore_CreateDB(store, path) == 1
    assert cs.PyCatalogStore_CloseDB(store) == 1
    assert setting(path, "PREV_DB_PATH") == folder
    with sqlite3.connect(path) as db:
        db.execute("UPDATE VariableTable SET Value = ? WHERE Name = 'PREV_DB_PATH'", (base + "/.old/Lib.db",))
        db.execute("INSERT INTO RootFolder (id_local, AbsolutePath, RelPathFromDB) VALUES (10, '/x/', '')")
    assert cs.PyCatalogStore_OpenDB(store, path) == 1
    assert cs.PyCatalogStore_CheckDBPathChanged(store) == []
    assert cs.PyCatalogStore_CloseDB(store) == 1
    assert plain(path, "SELECT AbsolutePath FROM RootFolder") == [("/x/",)]
    assert setting(path, "PREV_DB_PATH") == folder


def test_backup_path(cs, store, tmp_path):
    path = str(tmp_path / "Cat.db")
    assert cs.PyCatalogStore_CreateDB(store, path) == 1
    assert cs.PyCatalogStore_GetBackupDBPath(store) is None
    assert cs.PyCatalogStore_UpdateBackupDBPath(store, "/backups/first") == 1
    assert cs.PyCatalogStore_UpdateBackupDBPath(store, '/backups/say "it\'s"') == 1
    assert cs.PyCatalogStore_GetBackupDBPath(store) == '/backups/say "it\'s"'
    assert cs.PyCatalogStore_CloseDB(store) == 1
    assert plain(path, "SELECT Value FROM VariableTable WHERE Name = 'DB_BACKUP_PATH'") == [('/backups/say "it\'s"',)]
