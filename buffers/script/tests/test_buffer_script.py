"""The buffer script interface, through two modules that carry it: the
level cache and the test probe."""

import gc
import math

import pytest

from bufferprobe import PLUGIN, encoded_buffer, encoded_bytes, probe, run_script

import _PyLevelCache as cache

CARRIERS = [probe, cache]


def refused(exc, text, func, *args):
    """`func(*args)` raises `exc` whose message begins with the line `text`."""
    with pytest.raises(exc) as err:
        func(*args)
    assert str(err.value).split("\n")[0] == text


# ---- shared registry and conversions ----

def test_buffers_cross_modules_whichever_is_imported_first():
    code = """
        import {first}, {second}
        import _PyBufferScriptProbe as probe, _PyLevelCache as cache
        plugin = probe.PluginImageBuffer({plugin!r}, 4, 3, 4)
        own = cache.new_CQELImageBuffer()
        cache.CQELImageBuffer_Allocate(own, 5, 2)
        for made, other in ((plugin, cache), (own, probe)):
            print(other.IImageBuffer_GetWidth(made), other.CQELImageBuffer_GetData(made) is not None)
        encoded = probe.CreateEncodeBuffer(7)
        print(cache.IEncodeBuffer_GetSize(encoded), cache.IEncodeBuffer_Release(encoded))
        print(cache.IImageBuffer_Release(plugin), probe.delete_CQELImageBuffer(own))
    """
    for order in (("_PyLevelCache", "_PyBufferScriptProbe"), ("_PyBufferScriptProbe", "_PyLevelCache")):
        out, _ = run_script(code.format(first=order[0], second=order[1], plugin=PLUGIN))
        assert out.split("\n") == ["4 True", "5 True", "7 0", "0 None", ""]


def test_interfaces_accept_their_classes_and_nothing_converts_back():
    qel = cache.new_CQELImageBuffer()
    cache.CQELImageBuffer_Allocate(qel, 8, 6, 3)
    simple = probe.CreateImageBuffer(3, 2)
    gif = probe.new_CQELGifBuffer()
    for module in CARRIERS:
        assert [module.IImageBuffer_GetWidth(b) for b in (qel, simple, gif)] == [8, 3, 0]
        assert module.IImageBuffer_GetBytesPerPixel(qel) == 3
    refused(TypeError, "in method 'CQELImageBuffer_GetData', argument 1 of type 'CQELImageBuffer *'",
            cache.CQELImageBuffer_GetData, simple)
    refused(TypeError, "in method 'CQELGifBuffer_SetBufferList', argument 3 of type 'CQELImageBuffer *'",
            cache.CQELGifBuffer_SetBufferList, gif, 0, simple)
    encoded = probe.new_CEncodeBuffer()
    assert cache.IEncodeBuffer_GetSize(encoded) == 0
    counted = cache.CreateEncodeBuffer(1)
    refused(TypeError, "in method 'CEncodeBuffer_Allocate', argument 1 of type 'CEncodeBuffer *'",
            cache.CEncodeBuffer_Allocate, counted, 4)
    assert cache.IEncodeBuffer_Release(counted) == 0
    for buffer in (qel, gif, encoded):
        assert probe.own(buffer) if hasattr(probe, "own") else buffer.own()
    for delete, buffer in ((cache.delete_CQELImageBuffer, qel), (cache.delete_CQELGifBuffer, gif),
                           (cache.delete_CEncodeBuffer, encoded)):
        assert delete(buffer) is None
        assert not buffer.own()
    assert probe.IImageBuffer_Release(simple) == 0


ERRORS = [
    # (function, arguments, exception, text)
    ("CreateImageBuffer", (1, 2, 3, 4), TypeError, "CreateImageBuffer expected at most 3 arguments, got 4"),
    ("IImageBuffer_GetWidth", (5,), TypeError, "in method 'IImageBuffer_GetWidth', argument 1 of type 'IImageBuffer *'"),
    ("IImageBuffer_GetWidth", (None,), ValueError,
     "invalid null reference in method 'IImageBuffer_GetWidth', argument 1 of type 'IImageBuffer *'"),
    ("CEncodeBuffer_Allocate", ("encoded", -1), OverflowError,
     "in method 'CEncodeBuffer_Allocate', argument 2 of type 'unsigned int'"),
    ("CEncodeBuffer_Allocate", ("encoded", 4294967296), OverflowError,
     "in method 'CEncodeBuffer_Allocate', argument 2 of type 'unsigned int'"),
    ("CEncodeBuffer_Allocate", ("encoded", "8"), TypeError,
     "in method 'CEncodeBuffer_Allocate', argument 2 of type 'unsigned int'"),
    ("IImageBuffer_Lock", ("image", None, None, None), ValueError,
     "invalid null reference in method 'IImageBuffer_Lock', argument 2 of type 'void *&'"),
    ("IEncodeBuffer_Lock", ("encoded", "voidpp", None), ValueError,
     "invalid null reference in method 'IEncodeBuffer_Lock', argument 3 of type 'unsigned int &'"),
    ("CQELImageBuffer_GetStrideTable", ("image", None), ValueError,
     "invalid null reference in method 'CQELImageBuffer_GetStrideTable', argument 2 of type 'BYTE **&'"),
    ("CQELImageBuffer_CopyBuffer", ("image", None, 0, 1, True), ValueError,
     "invalid null reference in method 'CQELImageBuffer_CopyBuffer', argument 2 of type 'BYTE *&'"),
    ("VxBlockBuffer_CreateBuffer", ("block", 1, 2, 3, None), ValueError,
     "invalid null reference in method 'VxBlockBuffer_CreateBuffer', argument 5 of type 'BYTE **&'"),
    ("BlockInfo_nLeft_set", ("blockinfo", 32768), OverflowError,
     "in method 'BlockInfo_nLeft_set', argument 2 of type 'short'"),
    ("RawSrcInfo_wp_x_set", ("raw", 1e39), OverflowError, "in method 'RawSrcInfo_wp_x_set', argument 2 of type 'float'"),
    ("RawSrcInfo_wp_z_set", ("raw", math.nan), OverflowError, "in method 'RawSrcInfo_wp_z_set', argument 2 of type 'float'"),
    ("RawSrcInfo_wp_y_set", ("raw", math.inf), OverflowError, "in method 'RawSrcInfo_wp_y_set', argument 2 of type 'float'"),
    ("RawSrcInfo_fCameraXYZMatrix_set", ("raw", None), ValueError,
     "invalid null reference in variable 'fCameraXYZMatrix' of type 'float [4][3]'"),
    ("aligned_free", (7,), TypeError, "in method 'aligned_free', argument 1 of type 'void *'"),
    ("TLSErrorCode_hr_set", ("tls", 1.5), TypeError, "in method 'TLSErrorCode_hr_set', argument 2 of type 'HRESULT'"),
]


@pytest.mark.parametrize("name,args,exc,text", ERRORS, ids=[e[0] + "-" + e[3][-20:] for e in ERRORS])
def test_conversion_errors(name, args, exc, text):
    image = cache.new_CQELImageBuffer()
    objects = {"image": image, "encoded": cache.new_CEncodeBuffer(), "block": cache.new_VxBlockBuffer(),
               "blockinfo": cache.new_BlockInfo(), "raw": cache.CQELImageBuffer_GetRawSrcInfo(image),
               "voidpp": probe.new_voidpp(), "tls": cache.new_TLSErrorCode()}
    args = tuple(objects.get(a, a) if isinstance(a, str) and a in objects else a for a in args)
    refused(exc, text, getattr(cache, name), *args)
    cache.delete_CQELImageBuffer(image)
    cache.delete_CEncodeBuffer(objects["encoded"])
    cache.delete_VxBlockBuffer(objects["block"])
    cache.delete_BlockInfo(objects["blockinfo"])
    cache.delete_TLSErrorCode(objects["tls"])
    probe.delete_voidpp(objects["voidpp"])


def test_overloads_name_their_forms():
    # A count no form takes is refused before any argument is converted.
    for args in ((), (1,)):
        with pytest.raises(NotImplementedError) as err:
            cache.CreateImageBuffer(*args)
        assert str(err.value) == (
            "Wrong number of arguments for overloaded function 'CreateImageBuffer'.\n"
            "  Possible C/C++ prototypes are:\n"
            "    CreateImageBuffer(unsigned int,unsigned int,unsigned int)\n"
            "    CreateImageBuffer(unsigned int,unsigned int)\n")
    image = cache.new_CQELImageBuffer()
    for name in ("Allocate", "FileMappingAllocate"):
        with pytest.raises(NotImplementedError) as err:
            getattr(cache, "CQELImageBuffer_" + name)(image, 1)
        assert str(err.value) == (
            f"Wrong number of arguments for overloaded function 'CQELImageBuffer_{name}'.\n"
            "  Possible C/C++ prototypes are:\n"
            f"    {name}(uint,uint,uint,int)\n    {name}(uint,uint,uint)\n    {name}(uint,uint)\n")
        with pytest.raises(TypeError) as err:
            getattr(cache, "CQELImageBuffer_" + name)(image, 1, 2, 3, 4, 5)
        assert str(err.value) == f"CQELImageBuffer_{name} expected at most 5 arguments, got 6"
    cache.delete_CQELImageBuffer(image)
    simple = cache.new_CImageBuffer()
    with pytest.raises(NotImplementedError) as err:
        cache.CImageBuffer_Allocate(simple, 1)
    assert str(err.value) == (
        "Wrong number of arguments for overloaded function 'CImageBuffer_Allocate'.\n"
        "  Possible C/C++ prototypes are:\n"
        "    Allocate(uint,uint,uint)\n    Allocate(uint,uint)\n")
    cache.delete_CImageBuffer(simple)


def test_none_objects_for_setters_and_deletes_do_nothing():
    for module in CARRIERS:
        assert module.RawSrcInfo_wp_x_set(None, 1.0) is None
        assert module.RawSrcInfo_fDaylightMultiplyMatrix_set(None, None) is None
        assert module.BlockInfo_nTop_set(None, 3) is None
        for name in dir(module):
            if name.startswith("delete_"):
                assert getattr(module, name)(None) is None, name


# ---- image buffers ----

def test_simple_image_buffer():
    buffer = cache.new_CImageBuffer()
    assert cache.CImageBuffer_Allocate(buffer, 10, 10) is True
    data, width, height = probe.new_voidpp(), probe.new_uintp(), probe.new_uintp()
    assert cache.IImageBuffer_Lock(buffer, data, width, height) is True
    assert (probe.uintp_value(width), probe.uintp_value(height)) == (10, 10)
    probe.poke(probe.voidpp_value(data), b"\xab" * 432)  # the whole block, slack included
    assert cache.IImageBuffer_Unlock(buffer) is True
    assert cache.IImageBuffer_GetBytesPerPixel(buffer) == 4

    # Refused sizes leave it empty: a block of 2^31 bytes or more, a bad pixel size.
    for args in ((32768, 16384), (0xFFFFFFFF, 0xFFFFFFFF, 8), (4, 4, 5)):
        assert cache.CImageBuffer_Allocate(buffer, *args) is False
        assert cache.IImageBuffer_GetWidth(buffer) == 0
    cache.delete_CImageBuffer(buffer)

    assert cache.CreateImageBuffer(32768, 16384) is None
    empty = cache.CreateImageBuffer(0, 0)
    assert [cache.IImageBuffer_GetWidth(empty), cache.IImageBuffer_GetBytesPerPixel(empty)] == [0, 4]
    assert cache.IImageBuffer_Release(empty) == 0
    for name in ("data", "width", "height"):
        (probe.delete_voidpp if name == "data" else probe.delete_uintp)(locals()[name])


def test_counting_a_locked_simple_buffer_does_not_wait_for_its_holder():
    """A thread that holds a buffer's lock gives the interpreter lock up
    between calls; another thread counting references meanwhile must not
    wait for the buffer, or neither thread can go on."""
    out, _ = run_script("""
        import threading, time
        import _PyBufferScriptProbe as probe
        buffer = probe.CreateImageBuffer(4, 4)
        data, width, height = probe.new_voidpp(), probe.new_uintp(), probe.new_uintp()
        locked = threading.Event()
        def holder():
            probe.IImageBuffer_Lock(buffer, data, width, height)
            locked.set()
            time.sleep(0.3)
            probe.IImageBuffer_Unlock(buffer)
        worker = threading.Thread(target=holder)
        worker.start()
        locked.wait()
        print(probe.IImageBuffer_AddRef(buffer), probe.IImageBuffer_Release(buffer))
        worker.join()
        print(probe.IImageBuffer_Release(buffer))
        probe.delete_voidpp(data)
        probe.delete_uintp(width)
        probe.delete_uintp(height)
    """, timeout=15)
    assert out.split() == ["2", "1", "0"]


def test_waiting_for_a_buffer_held_by_another_script_thread():
    """A script thread holds a buffer's lock between calls; another that
    asks for the lock meanwhile waits for it without keeping the holder from
    running to its unlock."""
    out, _ = run_script("""
        import threading, time
        import _PyBufferScriptProbe as probe
        data, width, height = probe.new_voidpp(), probe.new_uintp(), probe.new_uintp()
        image = probe.new_CQELImageBuffer()
        probe.CQELImageBuffer_Allocate(image, 4, 4)
        simple = probe.new_CImageBuffer()
        probe.CImageBuffer_Allocate(simple, 4, 4)
        encoded = probe.new_CEncodeBuffer()
        probe.CEncodeBuffer_Allocate(encoded, 8)
        destination = probe.CreateEncodeBuffer(64)
        target = probe.new_bytepp()
        probe.bytepp_point(target, probe.IEncodeBuffer_GetBuffer(destination))

        lock_image = lambda b: probe.IImageBuffer_Lock(b, data, width, height)
        lock_encoded = lambda b: probe.IEncodeBuffer_Lock(b, data, width)
        image_cases = [lock_image, probe.CQELImageBuffer_ClearData,
                       lambda b: probe.CQELImageBuffer_CopyBuffer(b, target, 0, 16, True),
                       lambda b: probe.CQELImageBuffer_FileMappingAllocate(b, 3, 3),
                       lambda b: probe.CQELImageBuffer_Allocate(b, 2, 2)]
        cases = ([(image, lock_image, probe.IImageBuffer_Unlock, w) for w in image_cases] +
                 [(simple, lock_image, probe.IImageBuffer_Unlock, w)
                  for w in (lock_image, lambda b: probe.CImageBuffer_Allocate(b, 2, 2))] +
                 [(encoded, lock_encoded, probe.IEncodeBuffer_Unlock, w)
                  for w in (lock_encoded, lambda b: probe.CEncodeBuffer_Allocate(b, 4))])
        for buffer, lock, unlock, wait in cases:
            locked = threading.Event()
            def holder():
                lock(buffer)
                locked.set()
                time.sleep(0.2)
                unlock(buffer)
            worker = threading.Thread(target=holder)
            worker.start()
            locked.wait()
            print(wait(buffer))
            if wait is lock:
                unlock(buffer)
            worker.join()
        probe.IEncodeBuffer_Release(destination)
        probe.delete_CQELImageBuffer(image)
        probe.delete_CImageBuffer(simple)
        probe.delete_CEncodeBuffer(encoded)
        probe.delete_bytepp(target)
        probe.delete_voidpp(data)
        probe.delete_uintp(width)
        probe.delete_uintp(height)
    """, timeout=20)
    assert out.split() == ["True"] * 9


def test_qel_image_buffer_reads_and_copies():
    buffer = cache.new_CQELImageBuffer()
    assert cache.CQELImageBuffer_GetRefCount(buffer) == 1
    assert cache.CQELImageBuffer_GetData(buffer) is None
    assert cache.CQELImageBuffer_GetFMOName(buffer) is None
    assert cache.CQELImageBuffer_HasFileMapObj(buffer) is False
    assert cache.CQELImageBuffer_HadSwappedIn(buffer) is False
    assert cache.CQELImageBuffer_SwapOut(buffer) is True
    assert [cache.CQELImageBuffer_GetFileMapSize(buffer), cache.CQELImageBuffer_GetEachSizePerFileMap(buffer)] == [0, 0]
    assert cache.CQELImageBuffer_GetBGamma(buffer) is True
    assert cache.CQELImageBuffer_GetColorSpace(buffer) == 1

    variable = probe.new_bytepp()
    assert cache.CQELImageBuffer_CopyBuffer(buffer, variable, 0, 4, True) is False  # null address

    assert cache.CQELImageBuffer_Allocate(buffer, 4, 2, 3, 2) is True
    assert cache.CQELImageBuffer_GetAllocateType(buffer) == cache.BUFFER_ALLOCATE_TYPE_BYTE
    rows = probe.new_byteppp()
    cache.CQELImageBuffer_GetStrideTable(buffer, rows)
    assert probe.peek(probe.byteppp_value(rows), 16) != b""  # two row addresses
    cache.CQELImageBuffer_GetPlanarBuffer(buffer, rows)
    assert probe.byteppp_value(rows) is None

    block = probe.aligned_malloc(64, 16)
    probe.poke(block, bytes(range(1, 65)))
    probe.bytepp_point(variable, block)
    assert cache.CQELImageBuffer_CopyBuffer(buffer, variable, 0, 1000, False) is True  # 24 bytes
    pixels = cache.CQELImageBuffer_GetData(buffer)
    assert probe.peek(pixels, 24 + 24) == bytes(range(1, 25)) + bytes(24)
    assert cache.CQELImageBuffer_CopyBuffer(buffer, variable, 20, 100, True) is True  # 4 bytes
    assert probe.peek(block, 6) == bytes([21, 22, 23, 24, 5, 6])
    for offset in (-1, 25):
        assert cache.CQELImageBuffer_CopyBuffer(buffer, variable, offset, 1, True) is False
    assert cache.CQELImageBuffer_ClearData(buffer) is True
    assert probe.peek(pixels, 24) == bytes(24)
    probe.aligned_free(block)
    probe.delete_bytepp(variable)
    probe.delete_byteppp(rows)
    cache.delete_CQELImageBuffer(buffer)


def test_raw_source_record_and_dictionary():
    for module in CARRIERS:
        # A buffer from the allocator builds its dictionary in the plug-in.
        for buffer in (module.new_CQELImageBuffer(), probe.PluginImageBuffer(PLUGIN, 2, 2, 4)):
            fresh = module.CQELImageBuffer_GetDictRawSrcInfo(buffer)
            assert fresh == {"WhitePointXYZ": (0.0,) * 3, "Daylight": (0.0,) * 4, "Camera": (0.0,) * 4,
                             "Scale": (0.0,) * 4, "CameraXYZ": {i: (0.0,) * 3 for i in range(4)},
                             "RawSrcType": 0, "HalfDecode": 0}
            raw = module.CQELImageBuffer_GetRawSrcInfo(buffer)
            assert not raw.own()
            module.RawSrcInfo_nRawSrcType_set(raw, 5)
            module.RawSrcInfo_wp_x_set(raw, 7)
            module.RawSrcInfo_wp_y_set(raw, -0.5)
            module.RawSrcInfo_bHalfSizeDecode_set(raw, 2)
            assert module.RawSrcInfo_wp_x_get(raw) == 7.0
            assert module.RawSrcInfo_bHalfSizeDecode_get(raw) is True
            result = module.CQELImageBuffer_GetDictRawSrcInfo(buffer)
            assert result["WhitePointXYZ"] == (7.0, -0.5, 0.0)
            assert (result["RawSrcType"], result["HalfDecode"]) == (5, 1)

            # Arrays copy from another record's own storage.
            other = cache.new_CQELImageBuffer()
            other_raw = cache.CQELImageBuffer_GetRawSrcInfo(other)
            probe.poke(cache.RawSrcInfo_fCameraXYZMatrix_get(other_raw), bytes.fromhex("0000803f") * 12)
            probe.poke(cache.RawSrcInfo_fScaleMultiplyMatrix_get(other_raw), bytes.fromhex("00000040") * 4)
            module.RawSrcInfo_fCameraXYZMatrix_set(raw, cache.RawSrcInfo_fCameraXYZMatrix_get(other_raw))
            module.RawSrcInfo_fScaleMultiplyMatrix_set(raw, cache.RawSrcInfo_fScaleMultiplyMatrix_get(other_raw))
            result = module.CQELImageBuffer_GetDictRawSrcInfo(buffer)
            assert result["CameraXYZ"][3] == (1.0, 1.0, 1.0)
            assert result["Scale"] == (2.0,) * 4

            # The whole record to another buffer; then profiles, opaque here.
            assert module.CQELImageBuffer_SetRawSrcInfo(other, raw) is None
            assert cache.RawSrcInfo_nRawSrcType_get(other_raw) == 5
            module.CQELImageBuffer_SetRawSrcInfo(other, None)
            profile = module.CQELImageBuffer_GetProfileContext(buffer)
            assert not profile.own()
            assert module.CQELImageBuffer_SetProfileContext(other, profile) is None
            assert module.CQELImageBuffer_SetProfileContext(other, None) is None
            cache.delete_CQELImageBuffer(other)
            assert module.IImageBuffer_Release(buffer) == 0


def test_gif_buffer_functions():
    gif = cache.new_CQELGifBuffer()
    assert [cache.CQELGifBuffer_SetDelayTime(gif, d) for d in (32, 33, 10000, 10001)] == [False, True, True, False]
    assert cache.CQELGifBuffer_PrevFrame(gif) is False  # no frames: no step
    assert cache.CQELGifBuffer_PlayGif(gif) is False
    assert cache.CQELGifBuffer_InitBufferList(gif, 0) is False
    assert cache.CQELGifBuffer_InitBufferList(gif, 3) is True
    assert cache.CQELGifBuffer_InitBufferList(gif, 3) is False
    frames = [probe.PluginImageBuffer(PLUGIN, 640, 480, 3) for _ in range(3)]
    assert cache.CQELGifBuffer_SetBufferList(gif, 3, frames[0]) is False
    assert cache.CQELGifBuffer_SetBufferList(gif, 0, None) is False
    for i, frame in enumerate(frames):
        assert probe.CQELGifBuffer_SetBufferList(gif, i, frame) is True
    assert cache.IImageBuffer_GetWidth(gif) == 640

    data, width, height = probe.new_voidpp(), probe.new_uintp(), probe.new_uintp()

    def shown():
        if not cache.IImageBuffer_Lock(gif, data, width, height):
            return None
        cache.IImageBuffer_Unlock(gif)
        address = int(probe.voidpp_value(data))
        return [int(cache.CQELImageBuffer_GetData(f)) for f in frames].index(address)

    assert shown() == 0
    assert shown() is None
    assert cache.CQELGifBuffer_PrevFrame(gif) is True
    assert shown() == 2
    assert cache.CQELGifBuffer_NextFrame(gif) is True
    assert shown() == 0
    assert [cache.CQELGifBuffer_PlayGif(gif), cache.CQELGifBuffer_PlayGif(gif)] == [True, False]
    assert [cache.CQELGifBuffer_PauseGif(gif), cache.CQELGifBuffer_PauseGif(gif)] == [True, False]
    assert cache.CQELGifBuffer_ReleaseBufferList(gif) is True
    assert cache.CQELGifBuffer_InitBufferList(gif, 3) is True
    cache.delete_CQELGifBuffer(gif)
    assert [cache.CQELImageBuffer_GetRefCount(f) for f in frames] == [1, 1, 1]
    assert [cache.IImageBuffer_Release(f) for f in frames] == [0, 0, 0]
    probe.delete_voidpp(data)
    probe.delete_uintp(width)
    probe.delete_uintp(height)


# ---- encoded and block buffers, free functions, records ----

def test_encoded_buffer_functions():
    buffer = cache.new_CEncodeBuffer()
    assert cache.IEncodeBuffer_GetSize(buffer) == 0
    assert cache.IEncodeBuffer_GetBuffer(buffer) is None
    assert cache.CEncodeBuffer_Allocate(buffer, 100) is True
    assert cache.IEncodeBuffer_GetSize(buffer) == 100
    cache.delete_CEncodeBuffer(buffer)

    counted = encoded_buffer(b"0123456789abcdef", cache)
    assert encoded_bytes(counted, cache) == b"0123456789abcdef"
    assert cache.IEncodeBuffer_AddRef(counted) == 2
    assert cache.delete_IEncodeBuffer(counted) is None
    assert encoded_bytes(counted) == b"0123456789abcdef"
    assert cache.IEncodeBuffer_Release(counted) == 0


def test_block_buffer_is_empty_and_inert():
    block = probe.new_VxBlockBuffer()
    getters = ["GetRegularPixelPerBlock", "GetRegularHeightPerBlock", "GetRegularBytePerBlock",
               "GetLastPixelPerBlock", "GetLastHeightPerBlock", "GetLastBytePerBlock",
               "GetFileMapSize", "GetEachSizePerFileMap"]
    assert [getattr(cache, "VxBlockBuffer_" + g)(block) for g in getters] == [0] * 8
    assert cache.VxBlockBuffer_GetFMOName(block) == ""
    table = probe.new_byteppp()
    assert cache.VxBlockBuffer_CreateBuffer(block, 16, 16, 4, table) is False
    assert cache.VxBlockBuffer_CreateFileMap(block, 16, 16, 4, table) is False
    assert cache.VxBlockBuffer_CopyTo(block, None, 0, 8) is False
    assert cache.VxBlockBuffer_FillIn(block, None, 0, 8) is False
    assert cache.VxBlockBuffer_RotatePixel(block, None, 1, 2, 3) is None
    assert cache.VxBlockBuffer_ReleaseBuffer(block) is None
    cache.delete_VxBlockBuffer(block)
    probe.delete_byteppp(table)

    info = cache.new_BlockInfo()
    assert [cache.BlockInfo_nLeft_get(info), cache.BlockInfo_nHeight_get(info)] == [0, 0]
    cache.BlockInfo_nLeft_set(info, -32768)
    assert cache.BlockInfo_nLeft_get(info) == -32768
    cache.delete_BlockInfo(info)


def test_aligned_blocks_are_freed_once_by_any_module():
    assert probe.aligned_malloc(64, 3) is None
    assert probe.aligned_malloc(64, 2) is None  # not a multiple of the pointer size
    assert probe.aligned_malloc(-1, 16) is None
    assert cache.aligned_free(None) is None
    block = probe.aligned_malloc(64, 64)
    assert int(block) % 64 == 0 and not block.own()
    assert cache.aligned_free(block) is None  # made by the other module
    message = "in method 'aligned_free', argument 1 is not a block made by aligned_malloc"
    refused(ValueError, message, probe.aligned_free, block)  # freed already
    buffer = cache.new_CQELImageBuffer()
    refused(ValueError, message, cache.aligned_free, buffer)  # not a block at all
    cache.delete_CQELImageBuffer(buffer)


def test_tls_error_code_record():
    record = cache.new_TLSErrorCode()
    assert cache.TLSErrorCode_hr_get(record) == 0
    cache.TLSErrorCode_hr_set(record, 0x81000003)
    assert cache.TLSErrorCode_hr_get(record) == -2130706429
    cache.TLSErrorCode_hr_set(record, (1 << 40) + 5)  # the low 32 bits
    assert cache.TLSErrorCode_hr_get(record) == 5
    assert cache.delete_TLSErrorCode(record) is None


def test_constants():
    for module in CARRIERS:
        assert (module.BUFFER_ALLOCATE_TYPE_BYTE, module.BUFFER_ALLOCATE_TYPE_CHUNK,
                module.BUFFER_ALLOCATE_TYPE_PLANAR) == (0, 1, 2)


# ---- ownership, with the proxy classes registered ----

def test_ownership_of_new_counted_and_part_objects():
    out, _ = run_script(f"""
        import gc
        import PyBufferScriptProbe, _PyBufferScriptProbe as probe, _PyLevelCache as cache

        # A new_ object gives its reference back when finalised.
        made = probe.new_CImageBuffer()
        alias = probe.SameImageBuffer(made)
        print(probe.IImageBuffer_AddRef(alias))
        del made; gc.collect()
        print(probe.IImageBuffer_Release(alias))

        # A counted buffer stays until the script releases it.
        counted = probe.CreateImageBuffer(3, 3)
        alias = probe.SameImageBuffer(counted)
        del counted; gc.collect()
        print(probe.IImageBuffer_GetWidth(alias), probe.IImageBuffer_Release(alias))

        # Parts of a buffer own nothing; "own" turns an owner into a part.
        buffer = probe.PluginImageBuffer({PLUGIN!r}, 2, 2, 4)
        parts = [probe.CQELImageBuffer_GetData(buffer), probe.CQELImageBuffer_GetRawSrcInfo(buffer),
                 probe.CQELImageBuffer_GetProfileContext(buffer)]
        print([p.thisown if hasattr(p, "thisown") else p.own() for p in parts])
        del parts; gc.collect()
        print(probe.CQELImageBuffer_GetRefCount(buffer), probe.IImageBuffer_Release(buffer))
        owner = probe.new_CEncodeBuffer()
        alias = probe.SameEncodeBuffer(owner)
        print(owner.own(0), owner.own())
        del owner; gc.collect()
        print(probe.IEncodeBuffer_Release(alias))
    """)
    assert out.split("\n") == ["2", "0", "3 0", "[False, False, False]", "1 0", "True False", "0", ""]
