"""Creating, opening, closing and reopening catalogues; identity and health
checks; transactions; what a destroyed object answers; scripts that end with
an object still alive."""

import os
import re
import sqlite3
import subprocess
import sys
import threading
import time

import pytest

from conftest import native_threads


def test_create_close_reopen_keeps_identity(cs, store, db_path):
    assert cs.PyCatalogStore_CreateDB(store, db_path) == 1
    guid = cs.PyCatalogStore_GetDBGUID(store)
    assert re.fullmatch(r"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}", guid)
    assert cs.PyCatalogStore_GetDBVersion(store) == "9.02"
    assert cs.PyCatalogStore_IsDBValid(store) == cs.PY_DB_VALID
    assert cs.PyCatalogStore_Sync(store) == 1
    assert cs.PyCatalogStore_CloseDB(store) == 1
    # A byte-string path names the same file as the text path.
    assert cs.PyCatalogStore_OpenDB(store, db_path.encode()) == 1
    assert cs.PyCatalogStore_GetDBGUID(store) == guid
    assert cs.PyCatalogStore_QuickCheck(store) == 1
    assert cs.PyCatalogStore_CleanDBFreeSpace(store) == 1
    assert cs.PyCatalogStore_CloseDB(store) == 1
    with sqlite3.connect(db_path) as plain:
        (stored,) = plain.execute("SELECT Value FROM VariableTable WHERE Name = 'DB_GUID'").fetchone()
    assert stored == guid


def test_open_gives_a_catalogue_made_before_its_later_indexes(cs, store, db_path):
    assert cs.PyCatalogStore_CreateDB(store, db_path) == 1
    tag = cs.PyCatalogStore_CreateImageTag(store, "Sky", 1, 1)
    assert cs.PyCatalogStore_CloseDB(store) == 1
    later = ("idx_IptcCaption_Value", "idx_XMPRefData_Value", "idx_XMPMetadata_ImageID")
    with sqlite3.connect(db_path) as plain:
        for name in later:
            plain.execute("DROP INDEX " + name)
    assert cs.PyCatalogStore_OpenDB(store, db_path) == 1
    assert cs.PyCatalogStore_GetAllTextTag(store) == [(tag, "Sky")]
    assert cs.PyCatalogStore_CloseDB(store) == 1
    with sqlite3.connect(db_path) as plain:
        names = {n for (n,) in plain.execute("SELECT name FROM sqlite_master WHERE type = 'index'")}
        assert plain.execute("PRAGMA integrity_check").fetchone() == ("ok",)
    assert set(later) <= names


def test_database_kinds(cs, store, tmp_path):
    for kind in (1, 2):
        path = str(tmp_path / ("kind%d.db" % kind))
        assert cs.PyCatalogStore_CreateDB(store, path, kind) == 1
        assert cs.PyCatalogStore_CloseDB(store) == 1
        with sqlite3.connect(path) as plain:
            tables = plain.execute("SELECT count(*) FROM sqlite_master WHERE type = 'table'").fetchone()[0]
        assert 0 < tables < 54


def test_failures_answer_zero_or_none(cs, store, tmp_path, db_path):
    # A folder cannot be opened as a database; nothing is open afterwards.
    assert cs.PyCatalogStore_OpenDB(store, str(tmp_path)) == 0
    assert cs.PyCatalogStore_GetDBGUID(store) is None
    assert cs.PyCatalogStore_GetDBVersion(store) == "2.0"
    # With no database open, closing and syncing report the failure.
    assert cs.PyCatalogStore_CloseDB(store) == 0
    assert cs.PyCatalogStore_Sync(store) == 0
    assert cs.PyCatalogStore_BeginTransaction(store) == 0
    assert cs.PyCatalogStore_QuickCheck(store) == 0
    assert cs.PyCatalogStore_CreateDB(store, db_path) == 1
    # Creating over an existing catalogue fails and leaves it closed.
    assert cs.PyCatalogStore_CreateDB(store, db_path) == 0
    assert cs.PyCatalogStore_GetDBGUID(store) is None


def long_path(tmp_path):
    """A path SQLite opens but whose journal name is past its length limit."""
    folder = str(tmp_path)
    while len(folder) < 520:
        folder = os.path.join(folder, "f" * 100)
    os.makedirs(folder)
    return os.path.join(folder, "Catalog.db")


def test_opens_and_creates_that_fail_leave_no_file(cs, store, tmp_path, db_path):
    # A missing file is not made by an open: the open fails, nothing is open.
    assert cs.PyCatalogStore_OpenDB(store, db_path) == 0
    assert not os.path.lexists(db_path)
    assert cs.PyCatalogStore_CreateAlbum(store, "a", 0, False) in (None, 0, -1)
    assert not os.path.lexists(db_path)
    # A create that fails takes back the file it made, and its journal.
    path = long_path(tmp_path)
    assert cs.PyCatalogStore_CreateDB(store, path) == 0
    assert os.listdir(os.path.dirname(path)) == []
    # but never one that was there before it.
    assert cs.PyCatalogStore_CreateDB(store, db_path) == 1
    assert cs.PyCatalogStore_CloseDB(store) == 1
    kept = open(db_path, "rb").read()
    assert cs.PyCatalogStore_CreateDB(store, db_path) == 0
    assert open(db_path, "rb").read() == kept
    assert cs.PyCatalogStore_OpenDB(store, db_path) == 1
    assert cs.PyCatalogStore_CloseDB(store) == 1


def empty_file(path):
    open(path, "wb").close()


# What is planted at the path before a create, given the file a link there
# reaches (an empty one is what a create would fill).
LINKS_AT_CREATE = {
    "symbolic link to an empty file": lambda victim, path: (empty_file(victim), os.symlink(victim, path)),
    "dangling symbolic link": lambda victim, path: os.symlink(victim, path),
    "hard link to an empty file": lambda victim, path: (empty_file(victim), os.link(victim, path)),
}


@pytest.mark.parametrize("case", sorted(LINKS_AT_CREATE))
def test_a_create_through_a_link_at_the_path_is_refused(cs, store, tmp_path, case):
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    victim, path = str(elsewhere / "victim.db"), str(tmp_path / "Catalog.db")
    LINKS_AT_CREATE[case](victim, path)
    there = os.path.exists(victim)
    for kind in (0, 1, 2):
        assert cs.PyCatalogStore_CreateDB(store, path, kind) == 0, kind
    # Nothing written or made at the link's end; the link left as it is.
    assert os.listdir(elsewhere) == (["victim.db"] if there else [])
    assert not there or os.path.getsize(victim) == 0
    assert os.path.lexists(path) and sorted(os.listdir(tmp_path)) == ["Catalog.db", "elsewhere"]
    # A folder on the way may be a link (where the catalogue lives is the
    # user's choice).
    os.symlink(elsewhere, tmp_path / "linked")
    assert cs.PyCatalogStore_CreateDB(store, str(tmp_path / "linked" / "New.db")) == 1
    assert cs.PyCatalogStore_CloseDB(store) == 1
    assert os.path.isfile(elsewhere / "New.db")


def test_sync_and_close_report_a_commit_that_failed(cs, store, probe, db_path):
    assert cs.PyCatalogStore_CreateDB(store, db_path) == 1
    assert cs.PyCatalogStore_Sync(store) == 1
    insert = "INSERT INTO VariableTable (id_local, Name, Value) VALUES (%d, 'Probe%d', 'x')"
    assert probe.Probe_Write(store, insert % (900001, 1)) == 0
    reader = sqlite3.connect(db_path, timeout=0, isolation_level=None)
    reader.execute("BEGIN")
    reader.execute("SELECT count(*) FROM VariableTable").fetchone()  # holds a shared lock
    assert cs.PyCatalogStore_Sync(store) == 0  # the commit could not take the file
    reader.execute("COMMIT")
    assert cs.PyCatalogStore_Sync(store) == 1
    assert reader.execute("SELECT Value FROM VariableTable WHERE Name = 'Probe1'").fetchone() == ("x",)
    assert probe.Probe_Write(store, insert % (900002, 2)) == 0
    reader.execute("BEGIN")
    reader.execute("SELECT count(*) FROM VariableTable").fetchone()
    assert cs.PyCatalogStore_CloseDB(store) == 0  # the write was lost with the close: reported
    reader.execute("COMMIT")
    assert reader.execute("SELECT count(*) FROM VariableTable WHERE Name = 'Probe2'").fetchone() == (0,)
    reader.close()


def test_validity_and_version_rows(cs, store, db_path):
    assert cs.PyCatalogStore_CreateDB(store, db_path) == 1
    assert cs.PyCatalogStore_CloseDB(store) == 1
    with sqlite3.connect(db_path) as plain:
        plain.execute("CREATE TABLE Extra (x INTEGER)")
    assert cs.PyCatalogStore_OpenDB(store, db_path) == 1
    assert cs.PyCatalogStore_IsDBValid(store) == cs.PY_DB_INVALID_TABLE_COUNT
    assert cs.PyCatalogStore_CloseDB(store) == 1
    with sqlite3.connect(db_path) as plain:
        plain.execute("DELETE FROM VariableTable WHERE Name IN ('DB_GUID', 'Version')")
    assert cs.PyCatalogStore_OpenDB(store, db_path) == 1
    assert cs.PyCatalogStore_IsDBValid(store) == cs.PY_DB_INVALID_GUID_BROKEN
    assert cs.PyCatalogStore_GetDBGUID(store) is None
    assert cs.PyCatalogStore_GetDBVersion(store) == "2.0"


def test_transactions(cs, store, db_path):
    assert cs.PyCatalogStore_CreateDB(store, db_path) == 1
    # The catalogue keeps one transaction open: a second begin fails.
    assert cs.PyCatalogStore_BeginTransaction(store) == 0
    assert cs.PyCatalogStore_EndTransaction(store) == 1
    assert cs.PyCatalogStore_EndTransaction(store) == 0
    assert cs.PyCatalogStore_BeginTransaction(store) == 1
    assert cs.PyCatalogStore_RollbackTransaction(store) == 1
    assert cs.PyCatalogStore_RollbackTransaction(store) == 0
    # After a rollback no transaction is open: sync opens the next one, and
    # closing is no failure.
    assert cs.PyCatalogStore_Sync(store) == 1
    assert cs.PyCatalogStore_RollbackTransaction(store) == 1
    assert cs.PyCatalogStore_CloseDB(store) == 1


def test_destroyed_object_answers_failure_values(cs, db_path):
    obj = cs.new_PyCatalogStore()
    assert cs.PyCatalogStore_CreateDB(obj, db_path) == 1
    assert cs.PyCatalogStore_Destroy(obj) == 1
    assert cs.PyCatalogStore_Destroy(obj) == 1
    for name in ("CloseDB", "Sync", "AsyncSync", "BeginTransaction", "EndTransaction", "RollbackTransaction",
                 "IsDBValid", "CleanDBFreeSpace", "QuickCheck"):
        assert getattr(cs, "PyCatalogStore_" + name)(obj) == 0, name
    assert cs.PyCatalogStore_GetDBGUID(obj) is None
    assert cs.PyCatalogStore_GetDBVersion(obj) is None
    assert cs.PyCatalogStore_OpenDB(obj, db_path) == 0
    assert cs.PyCatalogStore_AsyncGetMetadataEx(obj, 1, 2, [1], cs.METADATA_IMAGE, [cs.PY_IMAGE_RATING]) == 0
    cs.delete_PyCatalogStore(obj)
    # Destroy committed and closed: another connection can take the file.
    with sqlite3.connect(db_path, timeout=0) as plain:
        plain.execute("BEGIN EXCLUSIVE")


def test_destroy_on_three_threads_at_once_runs_once(cs, db_path):
    for round in range(10):
        obj = cs.new_PyCatalogStore(2)
        opened = cs.PyCatalogStore_CreateDB(obj, db_path) if round == 0 else cs.PyCatalogStore_OpenDB(obj, db_path)
        assert opened == 1
        assert cs.PyCatalogStore_CreateImageTag(obj, "kept%d" % round, 1, 1) is not None
        start = threading.Barrier(3)
        answers = []

        def destroy():
            start.wait()
            answers.append(cs.PyCatalogStore_Destroy(obj))

        threads = [threading.Thread(target=destroy) for _ in range(3)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(60)
        assert answers == [1, 1, 1]
        # Ended, not deleted: the store answers as a destroyed one.
        assert cs.PyCatalogStore_Sync(obj) == 0
        assert cs.PyCatalogStore_GetAllTextTag(obj) is None
        cs.delete_PyCatalogStore(obj)
    with sqlite3.connect(db_path) as plain:
        assert sorted(n for (n,) in plain.execute("SELECT TagName FROM Tag")) == ["kept%d" % i for i in range(10)]


def test_destroy_lands_queued_writes_before_the_close(cs, probe, db_path):
    obj = cs.new_PyCatalogStore(2)
    assert cs.PyCatalogStore_CreateDB(obj, db_path) == 1
    # Taken by one worker, which writes only after the other worker could
    # have run the close queued behind it.
    insert = "INSERT INTO VariableTable (id_local, Name, Value) VALUES (900003, 'Late', 'x')"
    assert probe.Probe_QueueSlowWrite(obj, insert, 200) == 1
    cs.delete_PyCatalogStore(obj)
    with sqlite3.connect(db_path) as plain:
        assert plain.execute("SELECT Value FROM VariableTable WHERE Name = 'Late'").fetchall() == [("x",)]


def test_worker_counts_and_last_reference(cs, db_path):
    import PyCatalogStore as proxy
    base = native_threads()
    for args, workers in (((), 1), ((4, True), 4), ((0,), 1), ((99,), 16)):
        obj = proxy.PyCatalogStore(*args)
        assert native_threads(base + workers) == base + workers, args
        del obj
        assert native_threads(base) == base, args
    obj = proxy.PyCatalogStore(2)
    assert obj.CreateDB(db_path) == 1
    del obj  # the last reference closes the catalogue and stops the workers
    assert native_threads(base) == base
    with sqlite3.connect(db_path, timeout=0) as plain:
        plain.execute("BEGIN EXCLUSIVE")
    with pytest.raises(NotImplementedError,
                       match=r"(?s)overloaded function 'new_PyCatalogStore'.*PyCatalogStore\(int,bool\)"):
        cs.new_PyCatalogStore(1, True, 3)


# Scripts that end with a catalogue object still alive and requests still
# queued, leaving the object to the interpreter's exit.
EXIT_PROLOGUE = r"""
import sys
sys.path[:0] = %r
import _PyCatalogStore as cs
path = %r
"""
EXIT_SCRIPTS = {
    "global object with queued reads": r"""
store = cs.new_PyCatalogStore(4)
assert cs.PyCatalogStore_CreateDB(store, path) == 1
cs.PyCatalogStore_CreateImageTag(store, "Kept", 1, 1)
for i in range(300):
    assert cs.PyCatalogStore_AsyncGetImagesOrderByAccessTime(store, i, 0) == 1
""",
    "callbacks pending, only the callback holding the object": r"""
import PyCatalogStore as proxy


def start():
    store = proxy.PyCatalogStore(4)
    assert store.CreateDB(path) == 1
    store.CreateImageTag("Kept", 1, 1)
    store.SetPyCallback(lambda *a: store)  # a cycle through the native object
    for i in range(300):
        assert store.AsyncGetImagesOrderByAccessTime(i, 0) == 1


start()
""",
    "transaction opened by the script, a queued deletion": r"""
store = cs.new_PyCatalogStore(1)
assert cs.PyCatalogStore_CreateDB(store, path) == 1
assert cs.PyCatalogStore_EndTransaction(store) == 1
assert cs.PyCatalogStore_BeginTransaction(store) == 1
cs.PyCatalogStore_CreateImageTag(store, "Kept", 1, 1)
gone = cs.PyCatalogStore_CreateImageTag(store, "Gone", 1, 1)
cs.PyCatalogStore_SetPyCallback(store, lambda *a: None)
for i in range(300):
    assert cs.PyCatalogStore_AsyncGetImagesOrderByAccessTime(store, i, 0) == 1
assert cs.PyCatalogStore_DeleteTag(store, [gone], 1, False) == 1
""",
}


@pytest.mark.parametrize("case", sorted(EXIT_SCRIPTS))
def test_exit_with_a_live_object_commits_and_ends_cleanly(cs, store, db_path, case):
    script = EXIT_PROLOGUE % (sys.path, db_path) + EXIT_SCRIPTS[case]
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert "fatal" not in done.stderr.lower()
    # The exit committed: the catalogue opens with what the script wrote.
    assert cs.PyCatalogStore_OpenDB(store, db_path) == 1
    assert [name for _id, name in cs.PyCatalogStore_GetAllTextTag(store)] == ["Kept"]
    assert cs.PyCatalogStore_CloseDB(store) == 1
