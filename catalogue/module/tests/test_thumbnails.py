"""Thumbnails (real JPEG bytes of a decoded photo) and thumbnail
descriptions, each in a database of its own kind."""

import ctypes
import sqlite3
import threading
import time

import pytest

PHOTO = "/usr/share/backgrounds/mate/nature/FreshFlower.jpg"


@pytest.fixture(scope="module")
def cb(app_dir):
    import _PyCodecBridge
    return _PyCodecBridge


def jpeg_size(data):
    """(width, height) of the frame header that follows the JPEG's segments."""
    segment = 2
    while data[segment + 1] not in (0xC0, 0xC1, 0xC2):
        segment += 2 + int.from_bytes(data[segment + 2:segment + 4], "big")
    return (int.from_bytes(data[segment + 7:segment + 9], "big"),
            int.from_bytes(data[segment + 5:segment + 7], "big"))


def encoded_bytes(cb, enc):
    return ctypes.string_at(int(cb.IEncodeBuffer_GetBuffer(enc)), cb.IEncodeBuffer_GetSize(enc))


@pytest.fixture
def jpeg(cb):
    """A 160 x 120 JPEG thumbnail of a real photo, in an encoded buffer."""
    with open(PHOTO, "rb") as f:
        width, height = jpeg_size(f.read())
    bridge = cb.new_PyCodecBridge()
    info = cb.PyCodecBridge_Decode(bridge, PHOTO, {"format": 1, "width": width, "height": height, "bpp": 3})
    assert info is not None
    photo = cb.DecodeInfo_pImageBuffer_get(info)
    cb.DecodeInfo_Release(info)
    small = cb.PyCodecBridge_Stretch(bridge, photo, 160, 120)
    enc = cb.PyCodecBridge_EncodeToBuffer(bridge, small, 1, {"Quality": 90})
    assert enc is not None
    cb.IImageBuffer_Release(photo)
    cb.IImageBuffer_Release(small)
    yield enc
    cb.IEncodeBuffer_Release(enc)
    cb.delete_PyCodecBridge(bridge)


def address_of(obj):
    return int(getattr(obj, "this", obj))


def open_kind(cs, store, path, kind):
    assert cs.PyCatalogStore_CreateDB(store, path, kind) == 1
    return store


def table(cs, store, path, sql):
    assert cs.PyCatalogStore_Sync(store) == 1
    with sqlite3.connect(path) as db:
        return db.execute(sql).fetchall()


def test_thumbnail_stored_replaced_read_back_and_removed(cs, cb, store, tmp_path, jpeg):
    path = str(tmp_path / "Thumbs.db")
    open_kind(cs, store, path, 1)
    data = encoded_bytes(cb, jpeg)
    assert data[:2] == b"\xff\xd8" and len(data) > 1000
    assert cs.PyCatalogStore_UpdateThumbnail(store, 7, 'say "red"', 160, 120, "it's hq", jpeg) == 1
    assert cs.PyCatalogStore_IsThumbnailExist(store, 7) == 1
    assert cs.PyCatalogStore_IsThumbnailExist(store, 8) == 0
    assert cs.PyCatalogStore_UpdateThumbnail(store, 8, "c", 1, 1, "q", None) == 0

    mgr = cs.PyCatalogStore_GetThumbnail(store, [7, 8, 7])
    info = cs.PyThumbnailInfoMgr_GetThumbnailInfo(mgr, 7)
    assert cs.PyThumbnailInfoMgr_GetThumbnailInfo(mgr, 8) is None
    assert (cs.PyThumbnailInfo_nImageID_get(info), cs.PyThumbnailInfo_pwzColor_get(info),
            cs.PyThumbnailInfo_nWidth_get(info), cs.PyThumbnailInfo_nHeight_get(info),
            cs.PyThumbnailInfo_pwzQuality_get(info)) == (7, 'say "red"', 160, 120, "it's hq")
    buf = cs.PyThumbnailInfo_pIEncodeBuffer_get(info)
    assert encoded_bytes(cb, buf) == data
    # The bytes read back are the 160 x 120 picture that was stored.
    assert jpeg_size(encoded_bytes(cb, buf)) == (160, 120)
    assert cs.PyCatalogStore_FreePyThumbnailInfoMgr(store, mgr) == 1
    assert cs.PyCatalogStore_FreePyThumbnailInfoMgr(store, None) == 0

    # A second store replaces every value in the one row, whatever the label.
    assert cs.PyCatalogStore_UpdateThumbnail(store, 7, "blue", 80, 60, "lq", jpeg) == 1
    assert table(cs, store, path, "SELECT ImageID, Color, Width, Height, Quality, JpegSize, length(JpegRawData) "
                                  "FROM Thumbnail") == [(7, "blue", 80, 60, "lq", len(data), len(data))]
    assert cs.PyCatalogStore_RemoveThumbnail(store, 7, "hq") == 1
    assert cs.PyCatalogStore_IsThumbnailExist(store, 7) == 1
    assert cs.PyCatalogStore_RemoveThumbnailEx(store, [], "lq") == 1
    assert cs.PyCatalogStore_IsThumbnailExist(store, 7) == 1
    assert cs.PyCatalogStore_RemoveThumbnailEx(store, [7], "lq") == 1
    assert cs.PyCatalogStore_IsThumbnailExist(store, 7) == 0
    assert cs.PyCatalogStore_GetThumbnail(store, []) is None
    mgr = cs.PyCatalogStore_GetThumbnail(store, [7])
    assert cs.PyThumbnailInfoMgr_GetThumbnailInfo(mgr, 7) is None
    cs.PyCatalogStore_FreePyThumbnailInfoMgr(store, mgr)


def test_freeing_the_records_closes_the_buffers_read_from_them(cs, cb, store, tmp_path, jpeg):
    """A record's buffer belongs to its manager: once the manager is freed,
    the objects its members answered are refused, unless the script took a
    reference of its own, which keeps the bytes until its release."""
    open_kind(cs, store, str(tmp_path / "Thumbs.db"), 1)
    data = encoded_bytes(cb, jpeg)
    assert cs.PyCatalogStore_UpdateThumbnail(store, 7, "c", 160, 120, "q", jpeg) == 1
    for own_reference in (False, True):
        mgr = cs.PyCatalogStore_GetThumbnail(store, [7])
        info = cs.PyThumbnailInfoMgr_GetThumbnailInfo(mgr, 7)
        reads = [cs.PyThumbnailInfo_pIEncodeBuffer_get(info) for _ in range(3)]
        if own_reference:
            assert cb.IEncodeBuffer_AddRef(reads[0]) == 2
        assert cs.PyCatalogStore_FreePyThumbnailInfoMgr(store, mgr) == 1
        if own_reference:
            assert encoded_bytes(cb, reads[1]) == data
            assert cb.IEncodeBuffer_Release(reads[0]) == 0
        for buf in reads:
            with pytest.raises(TypeError):
                cb.IEncodeBuffer_GetSize(buf)


def test_batch_store_takes_buffer_objects_only(cs, cb, store, tmp_path, jpeg):
    path = str(tmp_path / "Thumbs.db")
    open_kind(cs, store, path, 1)
    empty = cb.CreateEncodeBuffer(0)
    good = {5: ("c5", 1, 2, "q", jpeg), 3: ("c3", 3, 4, "q", empty), 4: ("c4", 5, 6, "q", jpeg)}
    # A bad value anywhere writes nothing: a list, a short tuple, a text
    # where a number goes, and numbers that are not the address of a live
    # buffer (nothing is read at them).
    for bad in (["c", 1, 2, "q", jpeg], ("c", 1, 2, "q"), (1, 1, 2, "q", jpeg), ("c", 1, 2, "q", 12345),
                ("c", 1, 2, "q", int(cb.IEncodeBuffer_GetBuffer(jpeg))), ("c", 1, 2, "q", id(good)),
                ("c", 1, 2, "q", -1), ("c", 1, 2, "q", 1 << 70)):
        assert cs.PyCatalogStore_UpdateThumbnailEx(store, {**good, 9: bad}) == 0, bad
    assert cs.PyCatalogStore_UpdateThumbnailEx(store, "no") == 0
    assert table(cs, store, path, "SELECT count(*) FROM Thumbnail") == [(0,)]
    assert cs.PyCatalogStore_UpdateThumbnailEx(store, {}) == 1
    # The address of a live buffer is taken as that buffer.
    good[4] = ("c4", 5, 6, "q", address_of(jpeg))
    assert cs.PyCatalogStore_UpdateThumbnailEx(store, good) == 1
    assert table(cs, store, path, "SELECT ImageID, Color, length(JpegRawData) FROM Thumbnail ORDER BY id_local") == [
        (3, "c3", 0), (4, "c4", cb.IEncodeBuffer_GetSize(jpeg)), (5, "c5", cb.IEncodeBuffer_GetSize(jpeg))]
    mgr = cs.PyCatalogStore_GetThumbnail(store, [3])
    buf = cs.PyThumbnailInfo_pIEncodeBuffer_get(cs.PyThumbnailInfoMgr_GetThumbnailInfo(mgr, 3))
    assert cb.IEncodeBuffer_GetSize(buf) == 0
    cs.PyCatalogStore_FreePyThumbnailInfoMgr(store, mgr)
    cb.IEncodeBuffer_Release(empty)


def test_a_batch_buffer_another_thread_releases_is_held_until_the_call_returns(cs, cb, probe, tmp_path, jpeg):
    import _PyCallsProbe as calls
    path = str(tmp_path / "Thumbs.db")
    store = cs.new_PyCatalogStore(1)  # one worker: the batch's task waits behind a slow one
    try:
        open_kind(cs, store, path, 1)
        data = encoded_bytes(cb, jpeg)
        b = cb.CreateEncodeBuffer(len(data))
        ctypes.memmove(int(cb.IEncodeBuffer_GetBuffer(b)), data, len(data))
        assert probe.Probe_QueueSlow(store, 1, 300) == 1
        got = []
        batch = threading.Thread(
            target=lambda: got.append(cs.PyCatalogStore_UpdateThumbnailEx(store, {7: ("c", 1, 2, "q", b)})))
        batch.start()
        # Inside the call the interpreter lock is given up only once the
        # buffers are taken, to wait for the task.
        while not calls.CallsProbe_Running() and batch.is_alive():
            time.sleep(0.001)
        assert cb.IEncodeBuffer_Release(b) == 0  # the script's last reference
        batch.join()
        assert got == [1]
        assert table(cs, store, path, "SELECT JpegRawData FROM Thumbnail") == [(data,)]
    finally:
        cs.delete_PyCatalogStore(store)


def test_script_record_keeps_its_own_texts(cs):
    info = cs.new_PyThumbnailInfo()
    assert cs.PyThumbnailInfo_pwzColor_get(info) is None
    text = "gr" + "een"
    cs.PyThumbnailInfo_pwzColor_set(info, text)
    text += "!"
    assert cs.PyThumbnailInfo_pwzColor_get(info) == "green"
    cs.PyThumbnailInfo_pwzColor_set(info, None)
    assert cs.PyThumbnailInfo_pwzColor_get(info) is None
    cs.delete_PyThumbnailInfo(info)
    mgr = cs.new_PyThumbnailInfoMgr(None)
    assert cs.PyThumbnailInfoMgr_GetThumbnailInfo(mgr, 1) is None
    cs.delete_PyThumbnailInfoMgr(mgr)


def test_descriptions(cs, store, tmp_path):
    path = str(tmp_path / "ThumbMeta.db")
    open_kind(cs, store, path, 2)
    full = {"Color": 'a "b"', "Width": 10, "Height": 20, "Quality": "hq", "XPos": 3, "YPos": 4}
    assert cs.PyCatalogStore_UpdateThumbMetadata(store, 1, full) == 1
    assert cs.PyCatalogStore_UpdateThumbMetadata(store, 2, {"Width": 1, "XPos": 2.5, "Quality": "lq"}) == 1
    assert cs.PyCatalogStore_GetThumbMetadata(store, [1, 2, 2, 9]) == {
        1: full, 2: {"Color": "", "Width": 1, "Height": 0, "Quality": "lq", "XPos": 0, "YPos": 0}}
    # A store replaces the image's row whatever its label.
    assert cs.PyCatalogStore_UpdateThumbMetadataEx(store, {2: dict(full, Quality="mq"), 3: full}) == 1
    assert table(cs, store, path, "SELECT ImageID, Quality FROM ThumbnailMetadata ORDER BY ImageID") == [
        (1, "hq"), (2, "mq"), (3, "hq")]
    assert cs.PyCatalogStore_UpdateThumbMetadataEx(store, {4: full, 5: [1]}) == 0
    assert cs.PyCatalogStore_UpdateThumbMetadataEx(store, [full]) == 0
    assert cs.PyCatalogStore_GetThumbMetadata(store, [4, 5]) == {}
    assert cs.PyCatalogStore_GetThumbMetadata(store, []) is None
    assert cs.PyCatalogStore_RemoveDBThumbMetadata(store, 1, "lq") == 1
    assert cs.PyCatalogStore_RemoveDBThumbMetadataEx(store, [], "hq") == 0  # nothing queued
    assert cs.PyCatalogStore_GetThumbMetadata(store, [1, 3]) != {}
    assert cs.PyCatalogStore_RemoveDBThumbMetadataEx(store, (1, 3), "hq") == 0
    assert cs.PyCatalogStore_RemoveDBThumbMetadataEx(store, [1, 3], "hq") == 1
    assert cs.PyCatalogStore_RemoveDBThumbMetadata(store, 2, "mq") == 1
    assert cs.PyCatalogStore_GetThumbMetadata(store, [1, 2, 3]) == {}
