"""Catalogue files that are damaged, locked by another process or not files
at all: every call answers the module's own result, nothing crashes, and the
file is left as it was. Opening only opens the file, so a damaged one is
found by QuickCheck. Each row in its own interpreter
(tests/harness/bad_calls.py)."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from bad_calls import BadCall  # noqa: E402

# `path` names the file a row damages; `session()` opens it, checks it,
# commits, closes it, and tells whether its bytes are unchanged.
SETUP = """
import hashlib, os, subprocess, sys, tempfile
folder = tempfile.mkdtemp(dir=os.environ.get("TEST_TMPDIR"))
path = os.path.join(folder, "Catalog.db")
def made():
    o = m.new_PyCatalogStore(2)
    assert m.PyCatalogStore_CreateDB(o, path) == 1
    m.PyCatalogStore_CloseDB(o)
    m.delete_PyCatalogStore(o)
def digest():
    return hashlib.sha1(open(path, "rb").read()).hexdigest() if os.path.isfile(path) else None
def session():
    before = digest()
    o = m.new_PyCatalogStore(2)
    answers = (m.PyCatalogStore_OpenDB(o, path), m.PyCatalogStore_QuickCheck(o), m.PyCatalogStore_Sync(o),
               m.PyCatalogStore_CloseDB(o))
    m.delete_PyCatalogStore(o)
    return answers, digest() == before
def locked():
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    holder = subprocess.Popen([sys.executable, "-c", "import sqlite3, sys, time\\n"
                               "c = sqlite3.connect(sys.argv[1]); c.execute('BEGIN EXCLUSIVE')\\n"
                               "c.execute('CREATE TABLE Held (a)'); print(flush=True); time.sleep(60)", path],
                              stdout=subprocess.PIPE, env=env)
    holder.stdout.readline()
    try:
        return session()
    finally:
        holder.kill()
        holder.wait()
"""

CASES = [
    # SQLite finds the first two damaged: every commit that meets the damage answers 0.
    ("truncated", "(made(), os.truncate(path, os.path.getsize(path) // 2), session())[2]", ((1, 0, 0, 0), True)),
    ("garbage", "(open(path, 'wb').write(bytes(range(256)) * 32), session())[1]", ((1, 0, 0, 0), True)),
    ("locked-by-another-process", "(made(), locked())[1]", ((1, 0, 1, 1), True)),
    # Nothing is open then, so every call, CloseDB's too, answers 0.
    ("a-folder-in-its-place", "(os.mkdir(path), session())[1]", ((0, 0, 0, 0), True)),
]
ROWS = [BadCall(label, SETUP, call, f"returned {answer!r}") for label, call, answer in CASES]


@pytest.mark.parametrize("row", ROWS, ids=str)
def test_damaged_file(row, app_dir):
    row.check(app_dir, "_PyCatalogStore")
