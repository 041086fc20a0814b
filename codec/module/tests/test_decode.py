"""Decoding files and encoded bytes, the last error of each thread, and the
cancel of a running raw decode."""

import os
import threading

import pytest

from conftest import (DECODE_CANCEL, DECODE_ERROR, FILE_NOT_FOUND, HALF_DECODE_ERROR,
                      JPEG_PHOTO, PNG_PHOTO, image_size, write_dng)


def decode(cb, bridge, path, **options):
    info = cb.PyCodecBridge_Decode(bridge, path, options)
    if info is None:
        return None
    buf = cb.DecodeInfo_pImageBuffer_get(info)
    cb.DecodeInfo_Release(info)  # the buffer stays the script's
    return buf


@pytest.mark.parametrize("path,fmt,raw_type", [(JPEG_PHOTO, 1, 0), (PNG_PHOTO, 5, 1)])
def test_real_photo_at_every_pixel_size(cb, bridge, buffers, path, fmt, raw_type):
    width, height = image_size(path)
    layouts = {}
    for bpp in (1, 3, 4, 6, 8):
        buf = decode(cb, bridge, path, format=fmt, width=width, height=height, bpp=bpp)
        assert buf is not None, bpp
        assert buffers.geometry(buf) == (width, height, bpp)
        assert cb.CQELImageBuffer_GetRefCount(buf) == 1
        layouts[bpp] = buffers.pixels(buf)
        raw = cb.CQELImageBuffer_GetDictRawSrcInfo(buf)
        assert raw["RawSrcType"] == raw_type and raw["HalfDecode"] == 0
        assert cb.CQELImageBuffer_GetColorSpace(buf) == 1
        buffers.release(buf)
    assert cb.PyCodecBridge_GetLastErrorHr(bridge) == 0
    bgr, bgra, bgra16 = layouts[3], layouts[4], layouts[8]
    assert len(set(bgr[::997])) > 10, "a photo, not a flat block"
    # One picture in every layout: the channels agree across the sizes.
    assert bgr[0::3] == bgra[0::4]
    assert bgr[2::3] == bgra[2::4]
    blue16 = bgra16[1::8]
    assert all(abs(hi - lo) <= 1 for hi, lo in zip(blue16[::101], bgra[0::4][::101]))


def test_reduced_size_decode(cb, bridge, buffers):
    width, height = image_size(JPEG_PHOTO)
    buf = decode(cb, bridge, JPEG_PHOTO, format=1, width=width // 4, height=height // 4,
                 bpp=4, resizelevel=2, quality=7)
    assert buf is not None
    assert buffers.geometry(buf) == (width // 4, height // 4, 4)
    assert cb.CQELImageBuffer_GetDictRawSrcInfo(buf)["HalfDecode"] == 1
    buffers.release(buf)
    # Without the reduction a smaller target is the decoder's refusal.
    assert decode(cb, bridge, JPEG_PHOTO, format=1, width=width // 4, height=height // 4) is None
    assert cb.PyCodecBridge_GetLastErrorHr(bridge) == DECODE_ERROR


def test_decode_from_bytes(cb, bridge, buffers):
    with open(PNG_PHOTO, "rb") as f:
        data = f.read()
    width, height = image_size(PNG_PHOTO)
    enc = buffers.encoded(data)
    # Thread count and bytes per pixel default to -1 and 4.
    buf = cb.PyCodecBridge_DecodeFromBuffer(bridge, enc, 5, width, height)
    assert buf is not None
    assert buffers.geometry(buf) == (width, height, 4)
    from_file = decode(cb, bridge, PNG_PHOTO, format=5, width=width, height=height, bpp=4)
    assert buffers.pixels(buf) == buffers.pixels(from_file)
    grey = cb.PyCodecBridge_DecodeFromBuffer(bridge, enc, 0, width, height, 2, 1)
    assert buffers.geometry(grey) == (width, height, 1)
    buffers.release(buf, from_file, grey)
    assert cb.IEncodeBuffer_Release(enc) == 0


def test_codec_failures_become_module_codes(cb, bridge, buffers, tmp_path):
    width, height = image_size(JPEG_PHOTO)
    with open(JPEG_PHOTO, "rb") as f:
        data = f.read()
    cut = tmp_path / "cut.jpg"
    cut.write_bytes(data[: len(data) // 3])
    unknown = tmp_path / "notes.jpg"
    unknown.write_bytes(b"plain text, not a picture\n" * 40)
    cases = [
        (str(tmp_path / "missing.jpg"), FILE_NOT_FOUND),
        (str(cut), DECODE_ERROR),
        (str(unknown), DECODE_ERROR),
    ]
    for path, code in cases:
        assert decode(cb, bridge, path, width=width, height=height, bpp=4) is None, path
        assert cb.PyCodecBridge_GetLastErrorHr(bridge) == code, path
    assert cb.PyCodecBridge_Close(bridge) == 0
    assert cb.PyCodecBridge_GetLastErrorHr(bridge) == 0
    enc = buffers.encoded(data[: len(data) // 3])
    assert cb.PyCodecBridge_DecodeFromBuffer(bridge, enc, 1, width, height) is None
    assert cb.PyCodecBridge_GetLastErrorHr(bridge) == DECODE_ERROR
    cb.IEncodeBuffer_Release(enc)


def test_options_that_are_no_dictionary_read_as_none_given(cb, bridge):
    # An empty request: format 0, a 0 x 0 target of 8 bytes per pixel, which
    # the decoder refuses for a real photo.
    for options in (None, [("width", 5)], {}, {"width": "wide", "bpp": 2 ** 40}):
        assert cb.PyCodecBridge_Decode(bridge, JPEG_PHOTO, options) is None
        assert cb.PyCodecBridge_GetLastErrorHr(bridge) < 0


def test_last_error_belongs_to_the_thread(cb, bridge):
    seen = {}

    def fail_elsewhere():
        cb.PyCodecBridge_Decode(bridge, "/no/such/file.png", {})
        seen["other"] = cb.PyCodecBridge_GetLastErrorHr(bridge)

    t = threading.Thread(target=fail_elsewhere)
    t.start()
    t.join()
    assert seen["other"] == FILE_NOT_FOUND
    assert cb.PyCodecBridge_GetLastErrorHr(bridge) == 0


def test_decode_info_release_leaves_the_buffer(cb, bridge, buffers):
    width, height = image_size(PNG_PHOTO)
    info = cb.PyCodecBridge_Decode(bridge, PNG_PHOTO, {"width": width, "height": height, "bpp": 3})
    buf = cb.DecodeInfo_pImageBuffer_get(info)
    cb.DecodeInfo_Release(info)
    assert buffers.geometry(buf) == (width, height, 3)
    assert cb.IImageBuffer_Release(buf) == 0
    empty = cb.new_DecodeInfo()
    assert cb.DecodeInfo_pImageBuffer_get(empty) is None
    cb.delete_DecodeInfo(empty)


def test_raw_decode_reduced_and_failed(cb, bridge, buffers, tmp_path):
    path = write_dng(str(tmp_path / "small.dng"), 64, 48)
    buf = decode(cb, bridge, path, format=3, width=64, height=48, bpp=8)
    assert buf is not None
    raw = cb.CQELImageBuffer_GetDictRawSrcInfo(buf)
    assert raw["RawSrcType"] == 1 and raw["HalfDecode"] == 0
    assert any(v != 0 for v in raw["Camera"])
    buffers.release(buf)
    half = decode(cb, bridge, path, format=3, width=32, height=24, bpp=8, resizelevel=1)
    assert half is not None and buffers.geometry(half) == (32, 24, 8)
    buffers.release(half)
    with open(path, "rb") as f:
        data = f.read()
    cut = tmp_path / "cut.dng"
    cut.write_bytes(data[: len(data) // 2])
    assert decode(cb, bridge, str(cut), format=3, width=32, height=24, bpp=8, resizelevel=1) is None
    assert cb.PyCodecBridge_GetLastErrorHr(bridge) == HALF_DECODE_ERROR


def test_cancel_a_raw_decode_from_another_thread(cb, bridge, buffers, tmp_path):
    width, height = 2400, 1600
    path = write_dng(str(tmp_path / "big.dng"), width, height)
    done = threading.Event()
    answers = []

    def cancel_until_done():
        while not done.is_set():
            answers.append(cb.PyCodecBridge_CancelRAWDecode(bridge))

    canceller = threading.Thread(target=cancel_until_done)
    canceller.start()
    try:
        result = decode(cb, bridge, path, format=3, width=width, height=height, bpp=8)
    finally:
        done.set()
        canceller.join()
    assert answers and set(answers) == {1}
    assert result is None
    assert cb.PyCodecBridge_GetLastErrorHr(bridge) == DECODE_CANCEL
    # A cancel that came before a decode does not stop it.
    cb.PyCodecBridge_CancelRAWDecode(bridge)
    buf = decode(cb, bridge, path, format=3, width=width, height=height, bpp=8)
    assert buf is not None
    buffers.release(buf)


def resident_bytes():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def test_memory_goes_back_after_many_threads_decode(cb, bridge, buffers):
    """Sixteen threads decoding at once, each into buffers of several
    megabytes: once the buffers are released, the process's resident memory
    falls back near where it was, not held in per-thread pools."""
    width, height = image_size(PNG_PHOTO)
    options = dict(format=5, width=width, height=height, bpp=4)
    buffers.release(decode(cb, bridge, PNG_PHOTO, **options))  # libraries loaded
    before = resident_bytes()
    failures = []

    def work():
        own = cb.new_PyCodecBridge()
        try:
            for _ in range(3):
                buf = decode(cb, own, PNG_PHOTO, **options)
                if buf is None:
                    failures.append(cb.PyCodecBridge_GetLastErrorHr(own))
                else:
                    buffers.release(buf)
        finally:
            cb.PyCodecBridge_Close(own)
            cb.delete_PyCodecBridge(own)

    threads = [threading.Thread(target=work) for _ in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures
    if "asan" in os.environ.get("LD_PRELOAD", ""):
        return  # the sanitizer's allocator holds freed blocks back on purpose
    # Sixteen blocks were alive at once; about two may stay.
    grown = resident_bytes() - before
    assert grown < 2 * width * height * 4, f"{grown / 2**20:.0f} MB still resident"
