"""One catalogue, two processes: the catalogue belongs to the process that
opened it first; another process's open or create is refused with a line
saying so, and the hold ends with its process however that process ends."""

import os
import signal
import sqlite3
import subprocess
import sys
import time

HOLDER = r"""
import sys
sys.path[:0] = %r
import _PyCatalogStore as cs
path = %r
store = cs.new_PyCatalogStore(2)
assert cs.PyCatalogStore_OpenDB(store, path) == 1
cs.PyCatalogStore_GetAllTextTag(store)  # a read, as a window showing the catalogue
n = 0
print("open", flush=True)
while True:  # writes until it is killed
    n += 1
    assert cs.PyCatalogStore_CreateImageTag(store, "t%%d" %% n, 1, 1) is not None
    if n %% 20 == 0:
        assert cs.PyCatalogStore_Sync(store) == 1
"""

OPENER = r"""
import sys
sys.path[:0] = %r
import _PyCatalogStore as cs
path = %r
store = cs.new_PyCatalogStore(1)
print(cs.PyCatalogStore_OpenDB(store, path), cs.PyCatalogStore_CreateDB(store, path),
      cs.PyCatalogStore_CreateImageTag(store, "late", 1, 1))
cs.delete_PyCatalogStore(store)
"""


def created(cs, path):
    store = cs.new_PyCatalogStore(1)
    assert cs.PyCatalogStore_CreateDB(store, path) == 1
    return store


def import_and_tag(cs, store):
    image, _ = cs.PyCatalogStore_ImportImageIntoDB(store, "/p", "/p/a/one.jpg", "one.jpg", {"Rating": 3})
    tag = cs.PyCatalogStore_CreateImageTag(store, "Sky", 1, 1)
    assert cs.PyCatalogStore_AddImageTag(store, tag, 0, image) == tag
    return image


def kept(path):
    with sqlite3.connect(path) as db:
        assert db.execute("PRAGMA integrity_check").fetchone() == ("ok",)
        return db.execute("SELECT i.Rating, f.FileName, t.TagName FROM Image i JOIN File f ON f.id_local = i.FileID "
                          "JOIN TagImage l ON l.ImageID = i.id_local JOIN Tag t ON t.id_local = l.TagID").fetchall()


def test_a_second_process_is_refused_and_the_holders_writes_stay(cs, db_path):
    store = created(cs, db_path)
    # Another object of the same process opens it beside the first, as before.
    reader = cs.new_PyCatalogStore(1)
    assert cs.PyCatalogStore_OpenDB(reader, db_path) == 1
    assert cs.PyCatalogStore_GetAllTextTag(reader) == []
    assert cs.PyCatalogStore_CloseDB(reader) == 1
    done = subprocess.run([sys.executable, "-c", OPENER % (sys.path, db_path)], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["0", "0", "None"]
    assert "catalogue in use by another process: %s" % db_path in done.stderr
    import_and_tag(cs, store)
    assert cs.PyCatalogStore_CloseDB(store) == 1
    assert kept(db_path) == [(3, "one.jpg", "Sky")]
    # The last close of the process let the catalogue go, lock file and all.
    assert not os.path.exists(db_path + ".lock")
    done = subprocess.run([sys.executable, "-c", OPENER % (sys.path, db_path)], capture_output=True, text=True,
                          timeout=120)
    assert done.stdout.split()[0] == "1", done.stderr
    for obj in (store, reader):
        cs.delete_PyCatalogStore(obj)


def test_a_killed_holder_leaves_the_catalogue_to_the_next_process(cs, db_path):
    cs.delete_PyCatalogStore(created(cs, db_path))
    holder = subprocess.Popen([sys.executable, "-c", HOLDER % (sys.path, db_path)], stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline() == "open\n"
        store = cs.new_PyCatalogStore(2)
        assert cs.PyCatalogStore_OpenDB(store, db_path) == 0  # refused while the holder lives
    finally:
        holder.send_signal(signal.SIGKILL)
        holder.wait()
    # The hold ended with the process: the next open takes the catalogue at
    # once, and the killed writer's unsynced work is rolled back.
    start = time.monotonic()
    assert cs.PyCatalogStore_OpenDB(store, db_path) == 1
    import_and_tag(cs, store)
    assert cs.PyCatalogStore_CloseDB(store) == 1
    assert time.monotonic() - start < 10
    assert kept(db_path) == [(3, "one.jpg", "Sky")]
    cs.delete_PyCatalogStore(store)
