"""Edit history and develop settings: written and read back through the
module, rows checked by a plain connection, field codes refused before
anything is queued, and synced history writes surviving a kill."""

import os
import signal
import subprocess
import sys
import textwrap

import pytest

from photo_catalogue import HOSTILE, open_catalogue, rows


@pytest.fixture
def cat(cs, store, db_path):
    open_catalogue(cs, store, db_path)
    return cs, store, db_path


def add(cs, store, image, text="t", cache=0, name="n"):
    return cs.PyCatalogStore_AddHistoryStep(store, image, text, "fmt", name, 1, 0, "rel", "val", cache)


def test_history_written_and_read_back_with_hostile_texts(cat):
    cs, store, path = cat
    ids = []
    for text in HOSTILE:
        step = cs.PyCatalogStore_AddHistoryStep(store, 1001, text, text, "n", 1, 0, "r", "v", 0)
        assert step[1:] == [text, "n", text, "r", "v"]
        ids.append(step[0])
    assert ids == sorted(ids) and len(set(ids)) == len(ids)
    full = cs.PyCatalogStore_ReadHistory(store, 1001)
    assert [s[0] for s in full] == ids and [s[3] for s in full] == HOSTILE
    short = cs.PyCatalogStore_ReadHistory(store, 1001, False)
    assert all(len(s) == 5 for s in short) and short[0][1] == HOSTILE[0]
    assert cs.PyCatalogStore_ReadHistory(store, 1002) is None
    assert cs.PyCatalogStore_GetHistoryTextByHistoryID(store, ids[1]) == HOSTILE[1]
    assert cs.PyCatalogStore_GetHistoryTextByHistoryID(store, 999999) is None
    # The text of a step changes only under its own image.
    assert cs.PyCatalogStore_UpdateHistoryText(store, 1002, ids[0], "x") == 0
    assert cs.PyCatalogStore_UpdateHistoryText(store, 1001, ids[0], "it's new") == 1
    assert rows(cs, store, path, "SELECT Text FROM ImageDevelopHistoryStep WHERE id_local = ?", (ids[0],)) == \
        [("it's new",)]
    # A step stored without a text (as older catalogues hold them) still takes one.
    rows(cs, store, path, "SELECT 1")
    import sqlite3
    with sqlite3.connect(path) as db:
        db.execute("INSERT INTO ImageDevelopHistoryStep (id_local, ImageID) VALUES (4900, 1002)")
    assert cs.PyCatalogStore_UpdateHistoryText(store, 1002, 4900, "late") == 1
    assert cs.PyCatalogStore_GetHistoryTextByHistoryID(store, 4900) == "late"


def test_history_fields_and_refused_codes(cat):
    cs, store, path = cat
    a = add(cs, store, 1001, name="A")[0]
    b = add(cs, store, 1003, name="B")[0]
    got = cs.PyCatalogStore_ReadHistoryEx(store, [1002, 1003, 1001], [cs.PY_HISTORY_NAME, cs.PY_HISTORY_ISBLACKWHITE,
                                                                   cs.PY_HISTORY_IDLOCAL])
    assert got == {1001: {a: {"Name": "A", "IsBlackWhite": 0}}, 1003: {b: {"Name": "B", "IsBlackWhite": 0}}}
    assert list(got) == [1003, 1001]
    assert cs.PyCatalogStore_ReadHistoryEx(store, [], [cs.PY_HISTORY_NAME]) is None
    # Indexes past the column list would name memory, not a column.
    for code in (0x6020009, 0x6020FFF, 0x5020009 | 0x600000):
        assert cs.PyCatalogStore_ReadHistoryEx(store, [1001], [cs.PY_HISTORY_NAME, code]) is None
    for code in (0x502000D, 0x5010FFF):
        assert cs.PyCatalogStore_GetDevelopSettingEx(store, [1001], [code]) is None
        assert cs.PyCatalogStore_AsyncGetDevelopSettingEx(store, 0, 0, [1001], [code]) == 0
    assert cs.PyCatalogStore_AsyncReadHistoryEx(store, 0, 0, [1001], [0x6020009]) == 0


def test_develop_setting_follows_steps_and_edited_cache(cat):
    cs, store, path = cat
    assert cs.PyCatalogStore_UpdateDevelopSetting(store, 1001, 424242, "d") is None
    s1 = add(cs, store, 1001, text='say "hi"')[0]
    first = cs.PyCatalogStore_UpdateDevelopSetting(store, 1001, s1, "2024-01-01")
    assert first[1:] == [1, 'say "hi"', 0, ()]
    assert cs.PyCatalogStore_GetDevelopSetting(store, 1001) == [1, s1, 'say "hi"', 0]
    rows(cs, store, path, "SELECT 1")
    import sqlite3
    with sqlite3.connect(path) as db:
        db.execute("INSERT INTO EditedCache (id_local, ImageID, Path, Format, Width, Height) "
                   "VALUES (12, 1001, '/c/12.jpg', 'TIFF', 30, 20)")
        db.execute("INSERT INTO EditedCache (id_local, ImageID, Path, Format, Width, Height) "
                   "VALUES (13, 1001, '/c/13.jpg', 'JPG', 30, 20)")
    s2 = add(cs, store, 1001, cache=12)[0]
    second = cs.PyCatalogStore_UpdateDevelopSetting(store, 1001, s2, "2024-01-02")
    assert second[0] == first[0] and second[4] == ("/c/12.jpg", "TIFF", 30, 20)
    assert rows(cs, store, path, "SELECT FileType FROM Image WHERE id_local = 1001") == [("TIFF",)]
    # A step without a cache of its own takes the current one.
    s3 = add(cs, store, 1001)[0]
    s4 = add(cs, store, 1001, cache=13)[0]
    s5 = add(cs, store, 1001, cache=13)[0]
    assert rows(cs, store, path, "SELECT EditedCacheID FROM ImageDevelopHistoryStep WHERE id_local = ?", (s3,)) == [(12,)]
    assert cs.PyCatalogStore_DeleteHistory(store, 1001, s2) == {1001: ["/c/13.jpg"]}
    assert [s[0] for s in cs.PyCatalogStore_ReadHistory(store, 1001)] == [s1, s2]
    assert rows(cs, store, path, "SELECT id_local FROM EditedCache") == [(12,)]
    assert cs.PyCatalogStore_DeleteHistory(store, 1001, s2) == {}
    assert s4 and s5
    ex = cs.PyCatalogStore_GetDevelopSettingEx(store, [1001, 1009], [cs.PY_DEVSETTING_TEXT, cs.PY_DEVSETTING_FILEWIDTH,
                                                                     cs.PY_DEVSETTING_HISTORYSETTINGID])
    assert ex == {1001: {"Text": "t", "FileWidth": 0, "HistorySettingsID": s2}, 1009: {}}
    # A code of another category (a history code, or one with the sign bit
    # set) still names its column in the query but is not read.
    for code in (cs.PY_HISTORY_TEXT, 0x85020009 - (1 << 32)):
        assert cs.PyCatalogStore_GetDevelopSettingEx(store, [1001], [cs.PY_DEVSETTING_TEXT, code]) == {
            1001: {"Text": "t"}}
    # The constant's name lacks an "s"; the column and the key are the schema's.
    assert cs.PyCatalogStore_GetDevelopSettingEx(store, [1001], [cs.PY_DEVSETTING_BEFORESETTINGIDCACHE]) == {
        1001: {"BeforeSettingsIDCache": ""}}
    assert cs.PyCatalogStore_UpdateExistDevelopSetting(store, 1002, {}) == 0
    assert cs.PyCatalogStore_UpdateExistDevelopSetting(store, 1001, {"Text": "new", "IsBlackWhite": 1,
                                                                     "HistorySettingsID": 5}) == 1
    assert cs.PyCatalogStore_GetDevelopSetting(store, 1001) == [1, s2, "new", 1]
    assert cs.PyCatalogStore_UpdateDevSettingToNewImageID(store, 1001, 1005) == 1
    assert cs.PyCatalogStore_GetDevelopSetting(store, 1005) == [1, s2, "new", 1]
    assert rows(cs, store, path, "SELECT COUNT(*) FROM ImageDevelopHistoryStep WHERE ImageID = 1001") == [(0,)]
    assert rows(cs, store, path, "SELECT ImageID FROM EditedCache") == [(1005,)]


def test_async_history_answer(cat):
    import threading
    cs, store, path = cat
    step = add(cs, store, 1002, text="x")[0]
    got = []
    done = threading.Event()

    def callback(*args):
        got.append(args)
        done.set()
    cs.PyCatalogStore_SetPyCallback(store, callback)
    assert cs.PyCatalogStore_AsyncReadHistoryEx(store, 3, 4, [1002], [cs.PY_HISTORY_TEXT]) == 1
    assert done.wait(10)
    assert got[0][1:3] == (3, 4) and got[0][3] == {514: {1002: {step: {"Text": "x"}}}}
    cs.PyCatalogStore_UpdateDevelopSetting(store, 1002, step, "d")
    done.clear()
    assert cs.PyCatalogStore_AsyncGetDevelopSettingEx(store, 7, 8, [1002, 1003], [cs.PY_DEVSETTING_TEXT]) == 1
    assert done.wait(10)
    assert got[1][1:3] == (7, 8) and got[1][3] == {512: {1002: {"Text": "x"}, 1003: {}}}


WRITER = textwrap.dedent("""
    import os, sys
    sys.path.insert(0, os.environ["VX_MODULES"])
    import _PyCatalogStore as cs
    store = cs.new_PyCatalogStore(2)
    assert cs.PyCatalogStore_OpenDB(store, sys.argv[1]) == 1
    i = 0
    while True:
        i += 1
        cs.PyCatalogStore_AddHistoryStep(store, 1001, "step %d" % i, "", "", 0, 0, "", "", 0)
        if i % 25 == 0:
            cs.PyCatalogStore_Sync(store)
            print(i, flush=True)
""")


def test_kill_during_history_writes_keeps_synced_steps(cat, cs, tmp_path):
    _, store, path = cat
    assert cs.PyCatalogStore_CloseDB(store) == 1
    env = dict(os.environ, VX_MODULES=os.path.dirname(cs.__file__))
    child = subprocess.Popen([sys.executable, "-c", WRITER, path], stdout=subprocess.PIPE, env=env, text=True)
    synced = 0
    try:
        while synced < 100:
            line = child.stdout.readline()
            assert line, "writer ended early"
            synced = int(line)
    finally:
        child.send_signal(signal.SIGKILL)
        child.wait()
    assert cs.PyCatalogStore_OpenDB(store, path) == 1
    texts = {s[3] for s in cs.PyCatalogStore_ReadHistory(store, 1001)}
    assert {"step %d" % i for i in range(1, synced + 1)} <= texts


def test_history_ids_unique_across_script_threads(cat):
    import threading
    cs, store, path = cat
    ids = []
    lock = threading.Lock()

    def writer(n):
        for i in range(25):
            step = add(cs, store, 1001 + n % 3, text="%d-%d" % (n, i))
            with lock:
                ids.append(step[0])
    threads = [threading.Thread(target=writer, args=(n,)) for n in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(set(ids)) == 200
    assert rows(cs, store, path, "SELECT COUNT(DISTINCT id_local) FROM ImageDevelopHistoryStep") == [(200,)]
    assert int(rows(cs, store, path, "SELECT Value FROM VariableTable WHERE Name = 'LocalID_Counter'")[0][0]) == \
        max(ids)
