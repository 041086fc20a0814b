"""_PyLevelCache: files of encoded levels, each followed by its 32-byte tag."""

import os
import shutil
import sys
import threading

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "buffers", "script", "tests"))
from bufferprobe import encoded_buffer, encoded_bytes, probe, run_script  # noqa: E402

import _PyLevelCache as lc  # noqa: E402

E_FAIL = -2147483640
FILE_CANT_CREATE = -2130706429
OPENED = -2097152000  # the code an open leaves behind when it succeeds


def tag(level):
    return (b"LV_%02d" % level).ljust(32, b"\0")


@pytest.fixture
def cache():
    obj = lc.new_PyLevelCache()
    yield obj
    lc.delete_PyLevelCache(obj)


def append(cache, *contents):
    """Appends one level per content; the cache keeps its own references."""
    results = []
    for content in contents:
        buffer = encoded_buffer(content)
        results.append(lc.PyLevelCache_AppendCache(cache, buffer))
        lc.IEncodeBuffer_Release(buffer)
    return results


def write_file(cache, path, mode, *contents):
    assert lc.PyLevelCache_OpenFile(cache, str(path), mode) == 0
    assert append(cache, *contents) == [0] * len(contents)
    assert lc.PyLevelCache_WriteCache(cache) == 0
    assert lc.PyLevelCache_CloseFile(cache) == 0


def read(cache, offset, size):
    buffer = lc.PyLevelCache_ReadCache(cache, offset, size)
    if buffer is None:
        return None
    try:
        return encoded_bytes(buffer, lc)
    finally:
        assert lc.IEncodeBuffer_Release(buffer) == 0


def test_levels_are_written_tagged_reopened_and_read_back(cache, tmp_path):
    path = tmp_path / "levels.cache"
    write_file(cache, path, "wb", b"first", b"", b"third level")
    assert path.read_bytes() == b"first" + tag(1) + tag(2) + b"third level" + tag(3)

    # Appending continues after the last tag; writing starts again at 1.
    write_file(cache, path, "ab", b"4th")
    assert path.read_bytes().endswith(b"third level" + tag(3) + b"4th" + tag(4))

    assert lc.PyLevelCache_OpenFile(cache, str(path), "rb") == 0
    assert read(cache, 0, 5) == b"first"
    assert read(cache, 37 + 32, 11) == b"third level"
    assert read(cache, 37 + 32 + 43, 3) == b"4th"
    assert read(cache, 0, 0) == b""
    assert lc.PyLevelCache_CloseFile(cache) == 0

    write_file(cache, path, "wb", b"again")
    assert path.read_bytes() == b"again" + tag(1)


def test_write_twice_and_without_file(cache, tmp_path):
    assert lc.PyLevelCache_AppendCache(cache, None) == 0
    assert append(cache, b"ab") == [0]
    assert lc.PyLevelCache_WriteCache(cache) == 0  # no file: nothing written
    path = tmp_path / "twice.cache"
    assert lc.PyLevelCache_OpenFile(cache, str(path), "wb") == 0
    assert lc.PyLevelCache_WriteCache(cache) == 0
    assert lc.PyLevelCache_WriteCache(cache) == 0
    assert lc.PyLevelCache_CloseFile(cache) == 0
    assert path.read_bytes() == (b"ab" + tag(1)) * 2


def test_levels_stop_at_31(cache, tmp_path):
    path = tmp_path / "full.cache"
    assert lc.PyLevelCache_OpenFile(cache, str(path), "wb") == 0
    results = append(cache, *[b"x"] * 32)
    assert results == [0] * 31 + [E_FAIL]
    lc.PyLevelCache_WriteCache(cache)
    lc.PyLevelCache_CloseFile(cache)
    assert path.read_bytes().endswith(tag(31))
    assert lc.PyLevelCache_OpenFile(cache, str(path), "ab") == 0
    assert append(cache, b"y") == [E_FAIL]
    lc.PyLevelCache_CloseFile(cache)


def test_open_failures_and_last_error(cache, tmp_path):
    path = str(tmp_path / "open.cache")
    lc.PyLevelCache_Close(cache)  # earlier opens on this thread
    assert lc.PyLevelCache_GetLastErrorHr(cache) == 0
    assert lc.PyLevelCache_OpenFile(cache, path, "a") == E_FAIL  # not binary
    assert lc.PyLevelCache_GetLastErrorHr(cache) == FILE_CANT_CREATE
    assert lc.PyLevelCache_OpenFile(cache, str(tmp_path / "no" / "such"), "wb") == E_FAIL
    assert lc.PyLevelCache_OpenFile(cache, path, "wb") == 0
    assert lc.PyLevelCache_GetLastErrorHr(cache) == OPENED
    assert lc.PyLevelCache_OpenFile(cache, path, "wb") == E_FAIL  # one file at a time
    assert lc.PyLevelCache_GetLastErrorHr(cache) == FILE_CANT_CREATE

    # The code is per thread.
    seen = []
    worker = threading.Thread(target=lambda: seen.append(lc.PyLevelCache_GetLastErrorHr(cache)))
    worker.start()
    worker.join()
    assert seen == [0]
    assert lc.PyLevelCache_Close(cache) == 0
    assert lc.PyLevelCache_GetLastErrorHr(cache) == 0
    assert lc.PyLevelCache_Open(cache) == 0


def test_argument_errors(cache):
    block = lc.new_BlockInfo()
    cases = [
        (lc.PyLevelCache_OpenFile, (cache, b"path", "wb"), "argument 2 of type 'WCHAR const *'"),
        (lc.PyLevelCache_ReadCache, (cache, 0, -1), "argument 3 of type 'uint'"),
        (lc.PyLevelCache_AppendCache, (cache, block), "argument 2 of type 'IEncodeBuffer *'"),
    ]
    for func, args, text in cases:
        with pytest.raises((TypeError, OverflowError)) as err:
            func(*args)
        assert str(err.value) == f"in method '{func.__name__}', {text}"
    lc.delete_BlockInfo(block)
    with pytest.raises(OverflowError):
        lc.RawSrcInfo_wp_x_set(None, float("nan"))


def test_reads_give_the_asked_size_zero_past_what_the_file_supplies(cache, tmp_path):
    path = tmp_path / "short.cache"
    path.write_bytes(b"12345")
    # (offset, size, bytes read back); the first case runs with no file open.
    cases = [(0, 10, b"12345" + bytes(5)), (3, 3, b"45\0"), (2, 3, b"345"), (5, 2, bytes(2)),
             (100, 4, bytes(4)), (-1, 2, bytes(2)), (0, 0, b"")]
    assert read(cache, 0, 5) == bytes(5)          # no file open
    assert lc.PyLevelCache_OpenFile(cache, str(path), "rb") == 0
    for offset, size, expected in cases:
        assert read(cache, offset, size) == expected, (offset, size)
    lc.PyLevelCache_CloseFile(cache)
    assert read(cache, 0, 3) == bytes(3)          # after CloseFile
    # A file open for writing only supplies nothing.
    assert lc.PyLevelCache_OpenFile(cache, str(path), "ab") == 0
    assert read(cache, 0, 4) == bytes(4)
    lc.PyLevelCache_CloseFile(cache)


def test_truncated_file_and_damaged_tag(cache, tmp_path):
    path = tmp_path / "levels.cache"
    write_file(cache, path, "wb", b"one", b"two")
    whole = path.read_bytes()

    # Cut inside the last tag: the first level reads whole, the last up to
    # the cut and zero after it.
    path.write_bytes(whole[:-20])
    assert lc.PyLevelCache_OpenFile(cache, str(path), "rb") == 0
    assert read(cache, 0, 3) == b"one"
    assert read(cache, 35, 35) == b"two" + tag(2)[:12] + bytes(20)
    lc.PyLevelCache_CloseFile(cache)

    # A tag whose digits are no number starts at level 1; one that names a
    # level below 1 takes no appends.
    for digits, expected in ((b"xy", tag(1)), (b"-5", None)):
        path.write_bytes(whole[:-29] + digits + whole[-27:])
        assert lc.PyLevelCache_OpenFile(cache, str(path), "ab") == 0
        results = append(cache, b"z")
        lc.PyLevelCache_WriteCache(cache)
        lc.PyLevelCache_CloseFile(cache)
        if expected is None:
            assert results == [E_FAIL]
        else:
            assert path.read_bytes().endswith(b"z" + expected)

    # A file too short to end in a tag has its digits read at offsets 3 and
    # 4: none there starts at level 1.
    for start, expected in ((b"tiny", tag(1)), (b"LV_07", tag(8)), (b"LV_7", tag(8)),
                            (b"", tag(1))):
        path.write_bytes(start)
        write_file(cache, path, "ab", b"q")
        assert path.read_bytes() == start + b"q" + expected, start


def test_write_errors_are_reported(cache, tmp_path):
    if os.path.exists("/dev/full"):
        assert lc.PyLevelCache_OpenFile(cache, "/dev/full", "wb") == 0
        append(cache, b"x" * 10000)
        assert lc.PyLevelCache_WriteCache(cache) == E_FAIL
        lc.PyLevelCache_CloseFile(cache)
    path = tmp_path / "readonly.cache"
    path.write_bytes(b"data" + tag(1))
    assert lc.PyLevelCache_OpenFile(cache, str(path), "rb") == 0
    append(cache, b"more")
    assert lc.PyLevelCache_WriteCache(cache) == E_FAIL
    lc.PyLevelCache_CloseFile(cache)
    assert path.read_bytes() == b"data" + tag(1)


def test_concurrent_reads_get_their_own_bytes(cache, tmp_path):
    path = tmp_path / "many.cache"
    levels = [bytes([65 + i]) * (1000 + 37 * i) for i in range(8)]
    write_file(cache, path, "wb", *levels)
    offsets, at = [], 0
    for level in levels:
        offsets.append(at)
        at += len(level) + 32
    assert lc.PyLevelCache_OpenFile(cache, str(path), "rb") == 0
    failures = []

    def reader(i):
        for _ in range(200):
            if read(cache, offsets[i], len(levels[i])) != levels[i]:
                failures.append(i)

    threads = [threading.Thread(target=reader, args=(i,)) for i in range(len(levels))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    lc.PyLevelCache_CloseFile(cache)
    assert failures == []


def test_buffers_are_held_until_the_cache_lets_go(tmp_path):
    """A new_ encoded buffer appended to the cache outlives its script object;
    the cache's release is the last one."""
    out, err = run_script(f"""
        import gc
        import PyLevelCache, _PyLevelCache as lc, _PyBufferScriptProbe as probe
        cache = lc.new_PyLevelCache()
        lc.PyLevelCache_OpenFile(cache, {str(tmp_path / "held.cache")!r}, "wb")
        buffer = probe.new_CEncodeBuffer()
        probe.CEncodeBuffer_Allocate(buffer, 3)
        probe.poke(probe.IEncodeBuffer_GetBuffer(buffer), b"abc")
        print(lc.PyLevelCache_AppendCache(cache, buffer))
        del buffer; gc.collect()
        print(lc.PyLevelCache_WriteCache(cache), lc.PyLevelCache_CloseFile(cache))
        lc.delete_PyLevelCache(cache)
    """, env={"QEL_DumpMsg": "1"})
    assert out.split() == ["0", "0", "0"]
    assert "[PyLevelCache][CloseFile] refCount = 0" in err
    for line in ("[PyLevelCache][Constructor]m_pBufferAllocator HR = 0", "[OpenFile] Open a 'wb' file...",
                 "[PyLevelCache][AppendCache 1-level ok] m_nCount = 1", "[PyLevelCache][WriteCache]"):
        assert line in err
    assert (tmp_path / "held.cache").read_bytes() == b"abc" + tag(1)


def test_without_allocator_writing_works_and_reading_answers_none(app_copy, tmp_path):
    os.remove(app_copy / "Kernel" / "Photo" / "VxBufferAllocator.so")
    shutil.copy(os.path.join(os.environ["VX_TEST_MODULES_DIR"], "_PyBufferScriptProbe.so"),
                app_copy / "Modules")
    path = tmp_path / "alone.cache"
    out, _ = run_script(f"""
        sys.path.insert(0, {str(app_copy / "Modules")!r})
        import _PyLevelCache as lc
        assert lc.__file__.startswith({str(app_copy)!r})
        cache = lc.new_PyLevelCache()
        lc.PyLevelCache_OpenFile(cache, {str(path)!r}, "wb")
        buffer = lc.CreateEncodeBuffer(2)
        lc.PyLevelCache_AppendCache(cache, buffer)
        lc.IEncodeBuffer_Release(buffer)
        print(lc.PyLevelCache_WriteCache(cache), lc.PyLevelCache_CloseFile(cache))
        lc.PyLevelCache_OpenFile(cache, {str(path)!r}, "rb")
        print(lc.PyLevelCache_ReadCache(cache, 0, 2))
        lc.delete_PyLevelCache(cache)
    """)
    assert out.split("\n") == ["0 0", "None", ""]
    assert path.stat().st_size == 34


def test_uninitialize_waits_for_a_writer_without_holding_the_interpreter(tmp_path):
    """A writer waits for a level that a script thread has locked; the
    object's end must wait for the writer without keeping that thread from
    running to its unlock."""
    out, _ = run_script(f"""
        import os, threading, time
        import _PyLevelCache as lc, _PyBufferScriptProbe as probe
        cache = lc.new_PyLevelCache()
        lc.PyLevelCache_OpenFile(cache, {str(tmp_path / "busy.cache")!r}, "wb")
        buffer = lc.CreateEncodeBuffer(3)
        probe.poke(lc.IEncodeBuffer_GetBuffer(buffer), b"abc")
        lc.PyLevelCache_AppendCache(cache, buffer)
        data, size = probe.new_voidpp(), probe.new_uintp()
        locked, results = threading.Event(), []
        def holder():
            lc.IEncodeBuffer_Lock(buffer, data, size)
            locked.set()
            time.sleep(0.5)
            lc.IEncodeBuffer_Unlock(buffer)
        def writer():
            results.append(lc.PyLevelCache_WriteCache(cache))
        # The writer's first debug line is written once it holds the file
        # lock that the object's end takes: until it is seen, standard error
        # goes through a pipe that a thread reads and passes on.
        log_read, log_write = os.pipe()
        saved_stderr = os.dup(2)
        os.dup2(log_write, 2)
        os.close(log_write)
        writing = threading.Event()
        def watch():
            with os.fdopen(log_read, "rb") as log:
                for line in log:
                    os.write(saved_stderr, line)
                    if b"[PyLevelCache][WriteCache]" in line:
                        writing.set()
        watcher = threading.Thread(target=watch)
        watcher.start()
        threads = [threading.Thread(target=holder), threading.Thread(target=writer)]
        threads[0].start()
        locked.wait()
        threads[1].start()
        entered = writing.wait(30)
        os.dup2(saved_stderr, 2)  # the pipe's last writing end: the watcher ends
        watcher.join()
        assert entered, "the writer never took the file lock"
        results.append(lc.PyLevelCache_Uninitialize(cache))
        for t in threads:
            t.join()
        print(*results)
        print(lc.IEncodeBuffer_Release(buffer))
        lc.delete_PyLevelCache(cache)
        probe.delete_voidpp(data)
        probe.delete_uintp(size)
    """, env={"QEL_DumpMsg": "1"}, timeout=60)
    assert out.split() == ["0", "0", "0"]
    assert (tmp_path / "busy.cache").read_bytes() == b"abc" + tag(1)


def test_uninitialize_ends_reading(cache, tmp_path):
    path = tmp_path / "u.cache"
    write_file(cache, path, "wb", b"abc")
    assert lc.PyLevelCache_OpenFile(cache, str(path), "rb") == 0
    assert lc.PyLevelCache_Uninitialize(cache) == 0
    assert lc.PyLevelCache_ReadCache(cache, 0, 3) is None
    assert lc.PyLevelCache_Uninitialize(cache) == 0
