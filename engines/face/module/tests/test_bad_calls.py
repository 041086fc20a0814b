"""Two threads on one agent: while a call that gives the interpreter lock up
runs in the engine (the stand-in holds it until unblocked), a second call
that would overlap it is refused with its failure answer, and deleting the
agent waits for the running call to end, never freeing the agent under it.
Each row in its own interpreter (tests/harness/bad_calls.py)."""

import os
import shutil
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from bad_calls import BadCall  # noqa: E402

from conftest import plugin_dir  # noqa: E402

# `running(op, call)`: `call` (a text) started on a thread of its own, back
# once the stand-in has logged `op`, the engine operation it blocks in; the
# stand-in is unblocked half a second later, whatever the main thread does.
SETUP = """
import ctypes, threading, time
a = m.new_OrlinAgent()
m.OrlinAgent_Init(a, "/tmp/db")
fake = ctypes.CDLL(os.path.join(os.path.dirname(m.__file__), "..", "Kernel", "Orlin", "Selvan.so"))
fake.FakeSelvan_Log.restype = ctypes.c_char_p
answers = []
def running(op, call):
    fake.FakeSelvan_Reset()
    fake.FakeSelvan_Block(op.encode())
    first = threading.Thread(target=lambda: answers.append(eval(call)))
    first.start()
    while not any(c.split(" ")[0] == op for c in fake.FakeSelvan_Log().decode().splitlines()):
        time.sleep(0.005)
    threading.Timer(0.5, fake.FakeSelvan_Unblock).start()
    return first
"""

ROWS = [
    BadCall("delete-while-BatchGuess-runs", SETUP + "first = running('BatchGuess', 'm.OrlinAgent_BatchGuess(a)')",
            "(m.delete_OrlinAgent(a), first.join(), answers)", "returned (None, None, [1])"),
    BadCall("BatchGuess-while-BatchGuessPersonGroups-runs",
            SETUP + "first = running('StartFindPersonGroups', 'm.OrlinAgent_BatchGuessPersonGroups(a, 6, 3, 1)')",
            "(m.OrlinAgent_BatchGuess(a), first.join(), answers)", "returned (0, None, [1])"),
    BadCall("Init-while-RenamePerson-runs",
            SETUP + "first = running('RenamePerson', 'm.OrlinAgent_RenamePerson(a, 4, \"Bo\")')",
            "(m.OrlinAgent_Init(a, '/tmp/db'), first.join(), answers)", "returned (0, None, [1])"),
]


@pytest.fixture(scope="module")
def fake_tree(tmp_path_factory, app_dir):
    """A private tree: the module, and the engine stand-in as its engine."""
    root = tmp_path_factory.mktemp("orlin") / "Contents"
    (root / "Modules").mkdir(parents=True)
    (root / "Kernel" / "Orlin").mkdir(parents=True)
    for name in ("_PyOrlin.so", "PyOrlin.py"):
        shutil.copy(os.path.join(app_dir, "Modules", name), root / "Modules" / name)
    shutil.copy(os.path.join(plugin_dir(app_dir), "fake_selvan.so"), root / "Kernel" / "Orlin" / "Selvan.so")
    return str(root)


@pytest.mark.parametrize("row", ROWS, ids=str)
def test_bad_call(row, fake_tree):
    row.check(fake_tree, "_PyOrlin")
