"""Commits that do not store what was written since the last one: a disk that
fills while the catalogue is open (a file size limit) and a catalogue with a
damaged page. Whatever the cause, every write answered as done is in the file
afterwards, or a sync or close after it answered failure."""

import json
import os
import sqlite3
import subprocess
import sys

import pytest

# Rounds of five tags, an album and three imports, each ended by a sync (every
# third by an AsyncSync, whose failure the next sync answers), then a close;
# under a limit on the size of the files written. Prints every answer.
SESSION = r"""
import json, os, resource, signal, sys
sys.path[:0] = json.loads(sys.argv[1])
import _PyCatalogStore as cs
path, limit = sys.argv[2], int(sys.argv[3])
if limit:
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))
store = cs.new_PyCatalogStore(2)
log = [["open", cs.PyCatalogStore_OpenDB(store, path)]]
for r in range(8):
    for i in range(5):
        name = "r%d-tag%d-" % (r, i) + "t" * 1500
        log.append(["write", name, cs.PyCatalogStore_CreateImageTag(store, name, 1, 1) is not None])
    name = "r%d-album" % r
    log.append(["write", name, cs.PyCatalogStore_CreateAlbum(store, name, 0, False) not in (None, 0, -1)])
    for i in range(3):
        name = "r%d-img%d.jpg" % (r, i)
        got = cs.PyCatalogStore_ImportImageIntoDB(store, "/p", "/p/a/" + name, name, {"Rating": 3})
        log.append(["write", name, bool(got) and got[0] not in (None, 0, -1)])
    if r % 3 == 1:
        assert cs.PyCatalogStore_AsyncSync(store) == 1
    else:
        log.append(["commit", cs.PyCatalogStore_Sync(store)])
log.append(["commit", cs.PyCatalogStore_CloseDB(store)])
cs.delete_PyCatalogStore(store)
print(json.dumps(log))
"""


def catalogue(cs, path, images):
    store = cs.new_PyCatalogStore(1)
    assert cs.PyCatalogStore_CreateDB(store, path) == 1
    for i in range(images):
        assert cs.PyCatalogStore_ImportImageIntoDB(store, "/q", "/q/b/%d.jpg" % i, "%d.jpg" % i, {"Rating": 1})
    assert cs.PyCatalogStore_CloseDB(store) == 1
    cs.delete_PyCatalogStore(store)


def zero_root_page(path, name):
    """Zeroes the first page of the table or index `name`."""
    with sqlite3.connect(path) as db:
        (page,) = db.execute("SELECT rootpage FROM sqlite_master WHERE name = ?", (name,)).fetchone()
        (size,) = db.execute("PRAGMA page_size").fetchone()
    with open(path, "r+b") as f:
        f.seek((page - 1) * size)
        f.write(bytes(size))


def stored(path):
    with sqlite3.connect(path) as db:
        return ({r[0] for r in db.execute("SELECT TagName FROM Tag")} |
                {r[0] for r in db.execute("SELECT AlbumName FROM Album")} |
                {r[0] for r in db.execute("SELECT FileName FROM File")})


CASES = [("files limited to %d KiB" % k, 0, None, k * 1024) for k in (40, 80, 160)] + \
        [("damaged " + name, 20, name, 0) for name in ("Image", "File", "idx_Tag_TagName", "idx_Variable_Name")]


@pytest.mark.parametrize("label,images,damaged,limit", CASES, ids=[c[0] for c in CASES])
def test_every_write_answered_done_is_kept_or_a_commit_after_it_failed(cs, db_path, label, images, damaged, limit):
    catalogue(cs, db_path, images)
    if damaged:
        zero_root_page(db_path, damaged)
    done = subprocess.run([sys.executable, "-c", SESSION, json.dumps(sys.path), db_path, str(limit)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr[-3000:]
    log = json.loads(done.stdout.splitlines()[-1])
    assert log[0] == ["open", 1]
    commits = [e[1] for e in log if e[0] == "commit"]
    assert 0 in commits, "nothing failed: the case shows nothing"
    kept = stored(db_path)
    lost = [e[1][:12] for k, e in enumerate(log) if e[0] == "write" and e[2] and e[1] not in kept and
            ["commit", 0] not in log[k:]]
    assert lost == [], "answered as written, lost, and no commit after them failed"
    if not damaged:
        # The file reopens whole, with what it kept.
        with sqlite3.connect(db_path) as db:
            assert db.execute("PRAGMA integrity_check").fetchone() == ("ok",)
        store = cs.new_PyCatalogStore(1)
        assert cs.PyCatalogStore_OpenDB(store, db_path) == 1
        assert {name for _id, name in cs.PyCatalogStore_GetAllTextTag(store)} == {n for n in kept if "-tag" in n}
        assert cs.PyCatalogStore_CloseDB(store) == 1
        cs.delete_PyCatalogStore(store)


def test_a_commit_with_nothing_open_by_the_scripts_choice_is_no_failure(cs, store, db_path):
    assert cs.PyCatalogStore_CreateDB(store, db_path) == 1
    assert cs.PyCatalogStore_RollbackTransaction(store) == 1
    # Nothing is open, by the script's own choice: the commits that find it
    # so store nothing and lose nothing.
    assert cs.PyCatalogStore_CleanDBFreeSpace(store) == 1
    assert cs.PyCatalogStore_RollbackTransaction(store) == 1
    assert cs.PyCatalogStore_QuickCheck(store) == 1
    assert cs.PyCatalogStore_RollbackTransaction(store) == 1
    assert cs.PyCatalogStore_Sync(store) == 1
    assert cs.PyCatalogStore_RollbackTransaction(store) == 1
    assert cs.PyCatalogStore_CloseDB(store) == 1
    assert not os.path.exists(db_path + "-journal")


def replaced(path):
    """A sync tool's way: another file written beside it, renamed over it."""
    with sqlite3.connect(path + ".new") as db:
        db.execute("CREATE TABLE Other (a)")
    os.replace(path + ".new", path)


UNDER = {
    "deleted": os.remove,
    "replaced by a rename": replaced,
    "truncated to half": lambda path: os.truncate(path, os.path.getsize(path) // 2),
}


@pytest.mark.parametrize("commit", ["Sync", "AsyncSync", "QuickCheck", "CleanDBFreeSpace", "CloseDB"])
@pytest.mark.parametrize("change", sorted(UNDER))
def test_a_file_gone_or_cut_under_pending_writes_fails_every_commit_after_it(cs, db_path, change, commit):
    store = cs.new_PyCatalogStore(2)
    assert cs.PyCatalogStore_CreateDB(store, db_path) == 1
    for i in range(30):
        assert cs.PyCatalogStore_ImportImageIntoDB(store, "/q", "/q/b/%d.jpg" % i, "%d.jpg" % i, {"Rating": 1})
    assert cs.PyCatalogStore_Sync(store) == 1
    assert None not in [cs.PyCatalogStore_CreateImageTag(store, "pending%d" % i, 1, 1) for i in range(5)]
    UNDER[change](db_path)
    if commit == "AsyncSync":
        # Its failure is answered by the next commit.
        assert cs.PyCatalogStore_AsyncSync(store) == 1
        assert cs.PyCatalogStore_Sync(store) == 0
    else:
        assert getattr(cs, "PyCatalogStore_" + commit)(store) == 0
    if commit != "CloseDB":
        # The store writes no more into a file nobody opens again.
        assert cs.PyCatalogStore_CreateImageTag(store, "later", 1, 1) is None
        assert cs.PyCatalogStore_Sync(store) == 0
        assert cs.PyCatalogStore_CloseDB(store) == 0
    cs.delete_PyCatalogStore(store)
    if change == "replaced by a rename":
        with sqlite3.connect(db_path) as db:
            assert [n for (n,) in db.execute("SELECT name FROM sqlite_master")] == ["Other"]
