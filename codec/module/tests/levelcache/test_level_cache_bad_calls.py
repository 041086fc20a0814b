"""Calls a careless script can make on the level cache, each row in its own
interpreter with its growth bounded and, under the address sanitizer, no
single allocation over 1 GB (tests/harness/bad_calls.py)."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from bad_calls import BadCall  # noqa: E402

# A cache with a 5-byte file open for reading.
SHORT_FILE = """
import ctypes, tempfile
folder = tempfile.TemporaryDirectory()
path = folder.name + "/short.cache"
with open(path, "wb") as f:
    f.write(b"12345")
c = m.new_PyLevelCache()
assert m.PyLevelCache_OpenFile(c, path, "rb") == 0

def ends(b):
    start = int(m.IEncodeBuffer_GetBuffer(b))
    size = m.IEncodeBuffer_GetSize(b)
    return size, ctypes.string_at(start, 6), ctypes.string_at(start + size - 1, 1)
"""

BIG = 1000 << 20  # below the sanitizer's 1 GB bound on one allocation

ROWS = [
    # The size is the script's; the buffer has it, but only the bytes the
    # file supplies are paid for.
    BadCall("read-1000MB-from-a-5-byte-file", SHORT_FILE, f"ends(m.PyLevelCache_ReadCache(c, 0, {BIG}))",
            f"returned {(BIG, b'12345' + bytes(1), bytes(1))!r}"),
    BadCall("read-1000MB-past-the-end", SHORT_FILE, f"ends(m.PyLevelCache_ReadCache(c, 2**31 - 1, {BIG}))",
            f"returned {(BIG, bytes(6), bytes(1))!r}"),
]


@pytest.mark.parametrize("row", ROWS, ids=str)
def test_bad_call(row, app_dir):
    row.check(app_dir, "_PyLevelCache")
