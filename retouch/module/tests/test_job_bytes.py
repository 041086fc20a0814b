"""The job a script runs end to end: a JPEG decoded by the codec module, the
decoded buffer set and registered itself, exposure, contrast, levels and a
tone curve rendered in one call, the output encoded to a JPEG file. The
digests are of the outputs this job gave before its memory and speed work;
any change to a conversion, a step's arithmetic, the batching of rows or
the strip decode and encode shows as a changed byte."""

import hashlib
import os

import pytest

from conftest import INFO_OUTPUT_BUFFER

FORMAT_JPEG = 1
EXPOSURE_EV, CONTRAST = 0.5, 25
# Count, then (output, input) pairs on 0..255: middle grey to 150.
LEVEL = (3, 0, 0, 150, 128, 255, 255, 0, 0, 0, 0)
CURVE_POINTS = [(0.0, 0.0), (0.25, 0.2), (0.75, 0.8), (1.0, 1.0)]


def source_pixels(w, h):
    """Gradients in each channel, a hard edge and a dark corner: every tone
    step's table and the hue-keeping middle channel see a spread of levels."""
    out = bytearray(w * h * 4)
    for y in range(h):
        for x in range(w):
            i = 4 * (y * w + x)
            edge = 60 if x > w // 2 else 0
            out[i] = (x * 255 // max(w - 1, 1) + edge) & 255
            out[i + 1] = y * 255 // max(h - 1, 1)
            out[i + 2] = ((x + y) * 3 + (x * y) % 17) & 255
            out[i + 3] = 255
            if x < w // 8 and y < h // 8:
                out[i:i + 3] = bytes((x % 7, y % 5, 3))
    return bytes(out)


def without_profile_date(jpeg):
    """The file with its embedded colour profile's creation date and time
    (the 12 bytes at 24 of the profile's header) zeroed: the profile is
    made anew for each file, so only that field differs between runs."""
    at = jpeg.find(b"ICC_PROFILE\x00")
    assert at > 0
    start = at + len(b"ICC_PROFILE\x00") + 2  # after the chunk's number and count
    return jpeg[:start + 24] + bytes(12) + jpeg[start + 36:]


# (width, height): within one batch of rows; several batches of the streamed
# render, more than one strip of the decode and band of the encode, odd sizes
# that leave a part-filled block and a last short row piece.
# Digests: (rendered pixels, encoded file), sha-256.
CASES = [
    ((45, 31), ("10ccdc19", "af4d4bb9")),
    ((600, 420), ("a04d32ff", "02a2cabe")),
]


@pytest.mark.parametrize("size,digests", CASES)
def test_job_bytes_are_those_recorded(rb, buffers, bridge, tmp_path, size, digests):
    import PyCodecBridge
    import PySharedTypes as types
    c = types.cvar
    codec = PyCodecBridge.PyCodecBridge()
    w, h = size
    made = buffers.make(w, h, 4, source_pixels(w, h))
    src = os.path.join(str(tmp_path), "in.jpg")
    codec.EncodeToFile(made, src)
    assert codec.GetLastErrorHr() == 0
    buffers.release(made)

    info = codec.Decode(src, {"format": FORMAT_JPEG, "width": w, "height": h, "bpp": 4})
    assert info is not None
    pic = info.pImageBuffer
    info.Release()
    out = None
    try:
        assert rb.PyRetouchBridge_SetImage(bridge, 1, pic) == 0
        assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {}, pic) == 0
        levels = {types.STR_LEVEL_R: LEVEL, types.STR_LEVEL_G: LEVEL, types.STR_LEVEL_B: LEVEL}
        tasks = [(c.PY_SET_TONE, {types.STR_TONE_EXPOSURE: EXPOSURE_EV, types.STR_TONE_CONTRAST: CONTRAST}),
                 (c.PY_SET_LEVEL, levels), (c.PY_SET_TONE_CURVE, {types.STR_TONE_CURVE_PIVOTS: CURVE_POINTS})]
        for kind, record in tasks:
            assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, kind, record) == 0
        result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, pic, 2, pic, (0, 0, w, h, 0.0),
                                                     INFO_OUTPUT_BUFFER, w, h, 4)
        assert result["EditHResult"] == 0 and result["Output"]
        out = rb.PyRetouchBridge_GetOutputBuffer(bridge)
        dst = os.path.join(str(tmp_path), "out.jpg")
        codec.EncodeToFile(out, dst)
        assert codec.GetLastErrorHr() == 0
        with open(dst, "rb") as f:
            encoded = f.read()
        got = (hashlib.sha256(buffers.pixels(out)).hexdigest()[:8], hashlib.sha256(without_profile_date(encoded)).hexdigest()[:8])
    finally:
        if out is not None:
            buffers.release(out)
        rb.PyRetouchBridge_ReleaseAllImage(bridge)
        buffers.release(pic)
    assert got == digests
