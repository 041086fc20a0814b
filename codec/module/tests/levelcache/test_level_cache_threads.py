"""Two script threads on level caches: a file call gives the interpreter
lock up for its whole run, and calls on one cache wait for one another. A
deletion waits for the calls running on other threads; a call that reaches
the cache once its deletion has begun is refused as one on a deleted object
and touches nothing; another cache is not held up. The first
call is held inside its file open by a FIFO nobody writes to yet; a writer
opens it half a second later, whatever the main thread does. Each row in its
own interpreter (tests/harness/bad_calls.py)."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from bad_calls import BadCall  # noqa: E402

# `running(call)`: `call` (a text) started on a thread of its own, back once
# that thread waits in the open of the FIFO `fifo`; `waiting` tells a
# thread asleep in one of the system calls named.
SETUP = """
import tempfile, threading, time
folder = tempfile.TemporaryDirectory()
fifo = folder.name + "/levels"
os.mkfifo(fifo)
c = m.new_PyLevelCache()
answers = []
def writer():
    global held
    held = os.open(fifo, os.O_WRONLY)
def waiting(thread, calls):
    try:
        with open(f"/proc/self/task/{thread.native_id}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        with open(f"/proc/self/task/{thread.native_id}/syscall") as f:
            number = f.read().split()[0]
    except (OSError, IndexError):
        return False
    return state == "S" and number in calls
def running(call):
    first = threading.Thread(target=lambda: answers.append(eval(call)))
    first.start()
    while not waiting(first, ("2", "257")):  # open, openat
        time.sleep(0.005)
    threading.Timer(0.5, writer).start()
    return first
def overlapping(call):
    # `call` on a second thread, back once that thread has slept in a futex
    # wait for ten looks in a row, the interpreter lock free meanwhile: it
    # waits inside the call, not for the interpreter lock.
    second = threading.Thread(target=lambda: answers.append(eval(call)))
    second.start()
    seen = 0
    while seen < 10:
        seen = seen + 1 if waiting(second, ("202",)) else 0
        time.sleep(0.005)
    return second
first = running("m.PyLevelCache_OpenFile(c, fifo, 'rb')")
"""

ROWS = [
    # The deletion waits on a thread of its own; the read comes after it and
    # is refused as a call on a deleted object.
    BadCall("ReadCache-while-a-deletion-waits-for-OpenFile", SETUP + """
second = overlapping("m.delete_PyLevelCache(c)")
def refused(call):
    try:
        return call()
    except TypeError as error:
        return str(error)
""", "(refused(lambda: m.PyLevelCache_ReadCache(c, 0, 4)), first.join(), second.join(), sorted(map(repr, answers)))",
            "returned (\"in method 'PyLevelCache_ReadCache', argument 1 of type 'PyLevelCache *'\", None, None, "
            "['0', 'None'])"),
    BadCall("another-cache-while-OpenFile-runs", SETUP + """
other = m.new_PyLevelCache()
""", "(m.IEncodeBuffer_GetSize(m.PyLevelCache_ReadCache(other, 0, 4)), first.join(), answers)",
            "returned (4, None, [0])"),
]


@pytest.mark.parametrize("row", ROWS, ids=str)
def test_two_threads(row, app_dir):
    row.check(app_dir, "_PyLevelCache")
