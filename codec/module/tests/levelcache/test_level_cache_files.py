"""How a level cache opened for writing reaches its file: through a copy
that replaces the file at the path whole, so a link planted at the path is
replaced or refused and never written through, and a writer killed at any
moment leaves the old cache or the new one (the writer killed at random
moments: tests/stores/kill_writes.py)."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "buffers", "script", "tests"))
from bufferprobe import encoded_buffer  # noqa: E402

import _PyLevelCache as lc  # noqa: E402

E_FAIL = -2147483640
VICTIM = b"the victim's own bytes, which are not a level cache"


def tag(level):
    return (b"LV_%02d" % level).ljust(32, b"\0")


def write_level(path, mode, content):
    """OpenFile, one level, WriteCache, CloseFile: their answers, or the
    OpenFile's failure alone."""
    cache = lc.new_PyLevelCache()
    try:
        opened = lc.PyLevelCache_OpenFile(cache, str(path), mode)
        if opened != 0:
            return [opened]
        buffer = encoded_buffer(content, lc)
        answers = [opened, lc.PyLevelCache_AppendCache(cache, buffer), lc.PyLevelCache_WriteCache(cache),
                   lc.PyLevelCache_CloseFile(cache)]
        lc.IEncodeBuffer_Release(buffer)
        return answers
    finally:
        lc.delete_PyLevelCache(cache)


def symbolic(victim, path):
    os.symlink(victim, path)


def hard(victim, path):
    os.link(victim, path)


def dangling(victim, path):
    os.remove(victim)
    os.symlink(victim, path)


# (mode, what is planted at the path) -> what the path holds afterwards,
# None where the open is refused and the link stays. A hard link is the
# file at the name: "ab" and "r+b" go on from its bytes, in a new file.
WRITTEN = {
    ("wb", symbolic): b"new" + tag(1),
    ("wb", hard): b"new" + tag(1),
    ("wb", dangling): b"new" + tag(1),
    ("ab", symbolic): None,
    ("ab", hard): VICTIM + b"new" + tag(1),
    ("ab", dangling): None,
    ("r+b", symbolic): None,
    ("r+b", hard): b"new" + tag(1) + VICTIM[35:],
    ("r+b", dangling): None,
}


@pytest.mark.parametrize("mode, plant", sorted(WRITTEN, key=lambda c: (c[0], c[1].__name__)),
                         ids=lambda v: getattr(v, "__name__", v))
def test_a_link_planted_at_the_path_is_never_written_through(tmp_path, mode, plant):
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    victim = elsewhere / "victim"
    victim.write_bytes(VICTIM)
    path = tmp_path / "levels.cache"
    plant(victim, path)
    expected = WRITTEN[(mode, plant)]
    answers = write_level(path, mode, b"new")
    if expected is None:
        assert answers == [E_FAIL]
        assert os.path.islink(path)
    else:
        assert answers == [0, 0, 0, 0]
        assert not os.path.islink(path) and os.stat(path).st_nlink == 1
        assert path.read_bytes() == expected
    # The victim is as it was, and a dangling link made nothing at its end.
    if plant is dangling:
        assert not victim.exists()
    else:
        assert victim.read_bytes() == VICTIM
    assert sorted(os.listdir(elsewhere)) == ([] if plant is dangling else ["victim"])
    assert sorted(os.listdir(tmp_path)) == ["elsewhere", "levels.cache"]


def test_the_path_holds_the_old_cache_until_the_write_and_no_file_of_a_failed_one(tmp_path):
    path = tmp_path / "levels.cache"
    path.write_bytes(b"old" + tag(1))
    mode = os.stat(path).st_mode
    cache = lc.new_PyLevelCache()
    assert lc.PyLevelCache_OpenFile(cache, str(path), "wb") == 0
    assert path.read_bytes() == b"old" + tag(1)  # not emptied by the open
    buffer = encoded_buffer(b"new", lc)
    assert lc.PyLevelCache_AppendCache(cache, buffer) == 0
    assert lc.PyLevelCache_WriteCache(cache) == 0
    assert path.read_bytes() == b"new" + tag(1)  # whole once written, before the close
    assert lc.PyLevelCache_CloseFile(cache) == 0
    assert os.stat(path).st_mode == mode
    # A "wb" file never written leaves an empty cache at the close, as before.
    assert lc.PyLevelCache_OpenFile(cache, str(path), "wb") == 0
    assert lc.PyLevelCache_CloseFile(cache) == 0
    assert path.read_bytes() == b""
    # An append to a read-only stream writes nothing and replaces nothing.
    path.write_bytes(b"old" + tag(1))
    assert lc.PyLevelCache_OpenFile(cache, str(path), "rb") == 0
    assert lc.PyLevelCache_AppendCache(cache, buffer) == 0
    assert lc.PyLevelCache_WriteCache(cache) == E_FAIL
    assert lc.PyLevelCache_CloseFile(cache) == 0
    assert path.read_bytes() == b"old" + tag(1)
    lc.IEncodeBuffer_Release(buffer)
    lc.delete_PyLevelCache(cache)
    assert os.listdir(tmp_path) == ["levels.cache"]


def test_a_cache_its_user_may_not_write_is_refused_and_kept(tmp_path):
    if os.geteuid() == 0:
        pytest.skip("root may write any file")
    path = tmp_path / "levels.cache"
    path.write_bytes(b"old" + tag(1))
    path.chmod(0o444)
    for mode in ("wb", "ab", "r+b"):
        assert write_level(path, mode, b"new") == [E_FAIL], mode
    assert path.read_bytes() == b"old" + tag(1)
