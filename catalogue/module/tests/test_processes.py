"""One catalogue, two processes: the catalogue belongs to the process that
opened it first, by whatever name either reaches it; another process's open
or create is refused with a line saying so, and the hold ends with its
process however that process ends. A store inherited by a forked child
answers every call's failure at once and leaves the parent's catalogue to the
parent."""

import fcntl
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

import pytest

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
    # The last close of the process let the catalogue go: another descriptor
    # of the file takes the lock at once.
    with open(db_path, "rb") as f:
        fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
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


def refused(paths, user=None):
    """What another process answers for each path (OpenDB, CreateDB,
    CreateImageTag), and whether it said the catalogue is in use."""
    answers = []
    for path in paths:
        done = subprocess.run([sys.executable, "-c", OPENER % (sys.path, path)], capture_output=True, text=True,
                              timeout=120, user=user)
        assert done.returncode == 0, done.stderr
        answers.append((done.stdout.split(), "catalogue in use by another process" in done.stderr))
    return answers


def linked(folder):
    os.link(folder + "/Catalog.db", folder + "/Link.db")
    return [folder + "/Link.db"]


def symlinked(folder):
    os.symlink(folder + "/Catalog.db", folder + "/Link.db")
    return [folder + "/Link.db"]


def renamed(folder):
    os.rename(folder + "/Catalog.db", folder + "/Moved.db")
    return [folder + "/Moved.db"]


def dotdot(folder):
    os.mkdir(folder + "/sub")
    return [folder + "/sub/../Catalog.db", folder + "/./Catalog.db"]


def nothing_beside(folder):
    # No second file names the hold: all there is beside the catalogue is
    # SQLite's journal, and removing what else there is lets nobody in.
    for name in os.listdir(folder):
        assert name in ("Catalog.db", "Catalog.db-journal"), name
    return [folder + "/Catalog.db"]


def other_user(mode):
    def step(folder):
        if os.geteuid() != 0:
            pytest.skip("another user's process needs root to start")
        os.chmod(folder + "/Catalog.db", mode)
        return [folder + "/Catalog.db"]
    return step


# name: (the holder's path, made before the holder opens it: "create" when
# the holder creates it; what is done while it is held, giving the paths
# another process tries; that process's user)
HOLDS = {
    "hard link": ("Catalog.db", linked, None),
    "symbolic link": ("Catalog.db", symlinked, None),
    "dot-dot": ("Catalog.db", dotdot, None),
    "renamed while open": ("Catalog.db", renamed, None),
    "nothing beside it to delete": ("Catalog.db", nothing_beside, None),
    "another user who may write it": ("Catalog.db", other_user(0o666), 65534),
    "another user who may only read it": ("Catalog.db", other_user(0o644), 65534),
}


@pytest.mark.parametrize("case", sorted(HOLDS))
def test_the_hold_follows_the_file_by_every_name(cs, case):
    name, step, user = HOLDS[case]
    # A folder anyone may enter and write in, for the other user's cases.
    folder = tempfile.mkdtemp()
    os.chmod(folder, 0o777)
    try:
        store = created(cs, folder + "/" + name)
        names = [cs.PyCatalogStore_CreateImageTag(store, "held%d" % i, 1, 1) for i in range(10)]
        assert None not in names
        paths = step(folder)
        assert refused(paths, user) == [(["0", "0", "None"], True)] * len(paths)
        assert cs.PyCatalogStore_CloseDB(store) == 1
        cs.delete_PyCatalogStore(store)
        with sqlite3.connect(paths[0]) as db:
            assert sorted(n for (n,) in db.execute("SELECT TagName FROM Tag")) == sorted("held%d" % i for i in range(10))
        # Let go by the last close: the next process takes it.
        assert refused(paths[:1], user)[0][0][0] == "1"
    finally:
        shutil.rmtree(folder)


# A child forked from a process with its store open: each call returns at
# once with its failure answer, a new store of the child is refused the
# parent's catalogue, and the child ends through the interpreter's exit
# hooks (which close every live store; the leak checker's own exit check is
# left out, as the interpreter leaks its runtime locks in a forked child).
# The parent writes on.
FORKED = r"""
import atexit, json, os, sys, time
sys.path[:0] = %r
import _PyCatalogStore as cs
path = %r
store = cs.new_PyCatalogStore(2)
assert cs.PyCatalogStore_CreateDB(store, path) == 1
assert cs.PyCatalogStore_CreateImageTag(store, "before", 1, 1) is not None
reading, writing = os.pipe()
child = os.fork()
if child == 0:
    os.close(reading)
    answers = []
    for name, args in (("CreateImageTag", ("child", 1, 1)), ("Sync", ()), ("GetAllTextTag", ()),
                       ("AsyncSync", ()), ("QuickCheck", ()), ("CloseDB", ()), ("Destroy", ())):
        start = time.monotonic()
        answers.append((name, getattr(cs, "PyCatalogStore_" + name)(store, *args), time.monotonic() - start))
    other = cs.new_PyCatalogStore(1)
    answers.append(("OpenDB", cs.PyCatalogStore_OpenDB(other, path), 0))
    os.write(writing, json.dumps(answers).encode())
    atexit._run_exitfuncs()
    os._exit(0)
os.close(writing)
with os.fdopen(reading) as f:
    answers = json.loads(f.read())
_, status = os.waitpid(child, 0)
after = cs.PyCatalogStore_CreateImageTag(store, "after", 1, 1) is not None
print(json.dumps([answers, status, after, cs.PyCatalogStore_Sync(store), cs.PyCatalogStore_CloseDB(store)]))
"""


def test_a_forked_child_answers_failure_at_once_and_the_parent_goes_on(cs, db_path):
    done = subprocess.run([sys.executable, "-c", FORKED % (sys.path, db_path)], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    answers, status, after, synced, closed = json.loads([l for l in done.stdout.splitlines() if l.startswith("[")][-1])
    assert [(name, answer) for name, answer, _ in answers] == [
        ("CreateImageTag", None), ("Sync", 0), ("GetAllTextTag", None), ("AsyncSync", 0), ("QuickCheck", 0),
        ("CloseDB", 0), ("Destroy", 1), ("OpenDB", 0)]
    assert max(seconds for _, _, seconds in answers) < 1.0
    assert status == 0
    assert (after, synced, closed) == (True, 1, 1)
    with sqlite3.connect(db_path) as db:
        assert db.execute("PRAGMA integrity_check").fetchone() == ("ok",)
        assert sorted(n for (n,) in db.execute("SELECT TagName FROM Tag")) == ["after", "before"]


READER = r"""
import sys
sys.path[:0] = %r
import _PyCatalogStore as cs
store = cs.new_PyCatalogStore(1)
print(cs.PyCatalogStore_OpenDB(store, %r), cs.PyCatalogStore_GetAllTextTag(store),
      cs.PyCatalogStore_CreateImageTag(store, "refused", 1, 1), cs.PyCatalogStore_Sync(store),
      cs.PyCatalogStore_CloseDB(store))
cs.delete_PyCatalogStore(store)
"""


def test_a_catalogue_this_user_may_only_read(cs):
    if os.geteuid() != 0:
        pytest.skip("another user's process needs root to start")
    folder = tempfile.mkdtemp()
    os.chmod(folder, 0o777)
    try:
        path = folder + "/Catalog.db"
        store = created(cs, path)
        tag = cs.PyCatalogStore_CreateImageTag(store, "Sky", 1, 1)
        assert cs.PyCatalogStore_CloseDB(store) == 1
        cs.delete_PyCatalogStore(store)
        os.chmod(path, 0o644)
        # Held and opened read-only: the reads answer, the write its failure,
        # and the commits that store nothing lose nothing.
        done = subprocess.run([sys.executable, "-c", READER % (sys.path, path)], capture_output=True, text=True,
                              timeout=120, user=65534)
        assert done.returncode == 0, done.stderr
        assert done.stdout.splitlines()[0] == "1 [(%d, 'Sky')] None 1 1" % tag
    finally:
        shutil.rmtree(folder)


# A reader of another process (plain SQLite, as a backup tool or a second
# viewer): a read transaction held until the parent says it may end.
SQLITE_READER = r"""
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN")
db.execute("SELECT count(*) FROM sqlite_master").fetchone()
print("reading", flush=True)
sys.stdin.readline()
db.execute("COMMIT")
"""


def import_photo(cs, store, n, _):
    image = cs.PyCatalogStore_ImportImageIntoDB(store, "/p", "/p/a/%d.jpg" % n, "%d.jpg" % n, {"Rating": 3})
    return image is not None and image[0] > 0


def store_thumbnail(cs, store, n, encoded):
    return cs.PyCatalogStore_UpdateThumbnail(store, n, "c", 160, 120, "hq", encoded) == 1


# kind: (the write, the table of one row per write)
BESIDE_A_READER = {0: (import_photo, "Image"), 1: (store_thumbnail, "Thumbnail")}


@pytest.mark.parametrize("kind", sorted(BESIDE_A_READER))
def test_a_commit_refused_beside_a_reader_keeps_its_writes_for_the_next_sync(cs, tmp_path, kind):
    import _PyCodecBridge as cb
    write, table = BESIDE_A_READER[kind]
    path = str(tmp_path / "Beside.db")
    encoded = cb.CreateEncodeBuffer(3000)
    store = cs.new_PyCatalogStore(2)
    try:
        assert cs.PyCatalogStore_CreateDB(store, path, kind) == 1
        assert cs.PyCatalogStore_Sync(store) == 1
        # Enough rows that the pending pages outgrow the file at rest.
        assert all(write(cs, store, n, encoded) for n in range(1, 301))
        reader = subprocess.Popen([sys.executable, "-c", SQLITE_READER, path], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        try:
            assert reader.stdout.readline() == "reading\n"
            assert cs.PyCatalogStore_Sync(store) == 0  # busy: nothing stored yet
            assert write(cs, store, 301, encoded)  # still taken while the reader reads
        finally:
            reader.stdin.close()
            assert reader.wait(timeout=60) == 0
        assert cs.PyCatalogStore_Sync(store) == 1
        assert write(cs, store, 302, encoded)
        assert cs.PyCatalogStore_CloseDB(store) == 1
    finally:
        cs.delete_PyCatalogStore(store)
        cb.IEncodeBuffer_Release(encoded)
    with sqlite3.connect(path) as db:
        assert db.execute("PRAGMA integrity_check").fetchone() == ("ok",)
        assert db.execute("SELECT count(*) FROM %s" % table).fetchone() == (302,)
