"""The HDR look through the bridge with the engines staged in
Kernel/ImageRetouch/: the retouch core renders it with the version-4
engine's HDR object (the loader asks that file for it at every effect
version). A 16-bit picture changes, every rendered region equals the
engine's own answer to the same calls made here on the staged file (the
region grown by the margin the engine asks for, as one tile), and without
the file the render fails."""

import array
import ctypes
import math
import os
import subprocess
import sys

import numpy as np
import pytest

from test_noise_v5_render import render as render16, samples

PY_SET_HDR = 25
W, H = 600, 400
SETTING = {"HDR_GS": 40, "HDR_GR": 4, "HDR_GB": 10, "HDR_ES": 1.5, "HDR_ER": 2, "HDR_EB": -20}


class HDRImage(ctypes.Structure):
    _fields_ = [("nWidth", ctypes.c_int32), ("nHeight", ctypes.c_int32), ("nStride", ctypes.c_int32),
                ("nReserved", ctypes.c_int32), ("pBuffer", ctypes.c_void_p),
                ("nImageWidth", ctypes.c_int32), ("nImageHeight", ctypes.c_int32),
                ("nOffsetX", ctypes.c_int32), ("nOffsetY", ctypes.c_int32)]


class InterfaceId(ctypes.Structure):
    _fields_ = [("Data1", ctypes.c_uint64), ("Data2", ctypes.c_uint16), ("Data3", ctypes.c_uint16),
                ("Data4", ctypes.c_uint8 * 8), ("Reserved", ctypes.c_uint32)]


IID_IHDR = InterfaceId(0x0D9532A1, 0xC105, 0x4812, (ctypes.c_uint8 * 8)(0x9A, 0x53, 0x82, 0xC2, 0x24, 0x8B, 0xD2, 0xB5))


class EngineHdr:
    """The HDR object of one engine file, called slot by slot as the retouch
    core calls it: AddRef and Release first, then the operations in the
    order the interface declares them."""
    SLOTS = {
        "SetHDRImage": (2, [HDRImage]),
        "GetHDRImage": (3, [ctypes.POINTER(HDRImage)]),
        "QueryPadding": (5, [ctypes.POINTER(ctypes.c_int32), ctypes.c_int32, ctypes.c_int32]),
        "SetHDRGlowStrength": (6, [ctypes.c_int32]),
        "SetHDRGlowRadius": (7, [ctypes.c_int32]),
        "SetHDRGlowBalance": (8, [ctypes.c_int32]),
        "SetHDREdgeStrength": (9, [ctypes.c_float]),
        "SetHDREdgeRadius": (10, [ctypes.c_int32]),
        "SetHDREdgeBalance": (11, [ctypes.c_int32]),
    }

    def __init__(self, path):
        self.lib = ctypes.CDLL(path, mode=os.RTLD_LOCAL)
        self.lib.CreateInstance.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
        self.lib.QueryInterface.argtypes = [ctypes.POINTER(InterfaceId), ctypes.c_void_p]
        self.lib.QueryInterface.restype = ctypes.c_void_p
        self.lib.DeleteInstance.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
        self.instance = ctypes.c_void_p()
        self.lib.CreateInstance(ctypes.byref(self.instance))
        assert self.instance.value
        self.this = self.lib.QueryInterface(ctypes.byref(IID_IHDR), self.instance)
        assert self.this
        table = ctypes.cast(ctypes.c_void_p.from_address(self.this).value, ctypes.POINTER(ctypes.c_void_p))
        for name, (slot, args) in self.SLOTS.items():
            call = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, *args)(table[slot])
            setattr(self, name, lambda *a, call=call: call(self.this, *a))

    def close(self):
        self.lib.DeleteInstance(ctypes.byref(self.instance))


def picture():
    """Smooth colour waves with a bright disc and a hard dark bar, opaque:
    four 16-bit samples a pixel (blue, green, red, alpha)."""
    xs, ys = np.arange(W), np.arange(H)[:, None]
    waves = (np.array([9000 * math.sin(x * 0.021) for x in range(W)])
             + np.array([7000 * math.cos(y * 0.017) for y in range(H)])[:, None])
    v = 20000 + np.trunc(waves).astype(np.int64)
    v += np.where((xs - 420) ** 2 + (ys - 150) ** 2 < 60 ** 2, 25000, 0)
    v = np.where((120 <= xs) & (xs < 150), v // 4, v)
    v += (xs * 7 + ys * 13) % 97 * 20
    px = np.stack((np.minimum(65535, np.trunc(v * 0.9)), np.minimum(65535, v),
                   np.minimum(65535, np.trunc(v * 1.05)), np.full_like(v, 65535)), axis=2)
    return array.array("H", px.astype(np.uint16).tobytes())


def crop(px, x0, y0, w, h):
    out = array.array("H")
    for y in range(y0, y0 + h):
        out.extend(px[4 * (y * W + x0):4 * (y * W + x0 + w)])
    return out


def render(rb, buffers, bridge, source, tasks, region=None):
    """`region` (x, y, width, height; the whole picture by default) rendered
    by the bridge into an output of its size: the result record and the
    output's samples."""
    return render16(rb, buffers, bridge, source, W, H, tasks, region)


def engine_render(path, source, setting, tile=(0, 0, W, H)):
    """The same calls made here on the engine file: the six setters, the
    whole picture to SetHDRImage, then the rectangle `tile` of it (x, y,
    width, height) grown by the margin the engine asks for, clipped to the
    picture, as one tile. Answers the margin and the whole picture with the
    grown tile's render in place."""
    hdr = EngineHdr(path)
    try:
        assert hdr.SetHDRGlowStrength(setting["HDR_GS"]) == 0
        assert hdr.SetHDRGlowRadius(setting["HDR_GR"]) == 0
        assert hdr.SetHDRGlowBalance(setting["HDR_GB"]) == 0
        assert hdr.SetHDREdgeStrength(setting["HDR_ES"]) == 0
        assert hdr.SetHDREdgeRadius(setting["HDR_ER"]) == 0
        assert hdr.SetHDREdgeBalance(setting["HDR_EB"]) == 0
        whole = array.array("H", source)
        buf = (ctypes.c_uint16 * len(whole)).from_buffer(whole)
        assert hdr.SetHDRImage(HDRImage(W, H, 8 * W, 0, ctypes.addressof(buf), W, H, 0, 0)) == 0
        margin = ctypes.c_int32(-1)
        assert hdr.QueryPadding(ctypes.byref(margin), W, H) == 0 and margin.value >= 0
        x, y, w, h = tile
        x0, y0 = max(x - margin.value, 0), max(y - margin.value, 0)
        x1, y1 = min(x + w + margin.value, W), min(y + h + margin.value, H)
        # The tile inside the whole picture's buffer: rows 8 W bytes apart.
        image = HDRImage(x1 - x0, y1 - y0, 8 * W, 0, ctypes.addressof(buf) + 8 * (y0 * W + x0), W, H, x0, y0)
        assert hdr.GetHDRImage(ctypes.byref(image)) == 0
        del buf
        return margin.value, whole
    finally:
        hdr.close()



def engine_file(app_dir):
    return os.path.join(app_dir, "Kernel", "ImageRetouch", "Ambrel4.so")


# The whole picture, inner regions, one at the picture's corner and one a
# column of four pixels.
REGIONS = [(0, 0, W, H), (100, 50, 256, 200), (37, 91, 128, 77), (0, 0, 300, 400), (451, 3, 4, 390)]


def test_the_look_renders_as_the_engine_renders_the_same_tile(rb, app_dir, buffers, bridge):
    source = picture()
    _, whole = engine_render(engine_file(app_dir), source, SETTING)
    for region in REGIONS:
        x0, y0, w, h = region
        result, out = render(rb, buffers, bridge, source, [(PY_SET_HDR, SETTING)], region)
        assert result["EditHResult"] == 0 and out is not None, region
        margin, tiled = engine_render(engine_file(app_dir), source, SETTING, region)
        assert margin == 2  # round(400 / 2400 x 2) is below 1: radius 1
        got = samples(out).reshape(h, w, 4)

        def at(picture):
            return samples(picture).reshape(H, W, 4)[y0:y0 + h, x0:x0 + w]
        # The source's alpha, the tile's colour and the whole render's (the
        # margin is enough), every pixel; the first that differs is named.
        same = ((got[:, :, 3] == at(source)[:, :, 3]) & (got[:, :, :3] == at(tiled)[:, :, :3]).all(axis=2)
                & (got[:, :, :3] == at(whole)[:, :, :3]).all(axis=2))
        if not same.all():
            y, x = (int(c) for c in np.argwhere(~same)[0])
            i, j = 4 * (y * w + x), 4 * ((y0 + y) * W + x0 + x)
            assert out[i + 3] == source[j + 3], (region, x, y)
            assert out[i:i + 3] == tiled[j:j + 3], (region, x, y)
            assert out[i:i + 3] == whole[j:j + 3], (region, x, y)
        assert same.all(), region
        changed = int((got[:, :, :3] != at(source)[:, :, :3]).any(axis=2).sum())
        print(f"{region}: changed {changed} of {w * h}")
        assert changed > w * h // 2, region


@pytest.mark.parametrize("staged", [True, False])
def test_the_look_is_the_staged_engines(app_copy, tmp_path, staged):
    """In a copy of the tree the look renders while Ambrel4.so is staged;
    without it the render fails and gives no picture."""
    if not staged:
        (app_copy / "Kernel" / "ImageRetouch" / "Ambrel4.so").unlink()
    script = """
import sys
sys.path[:0] = [sys.argv[1], sys.argv[2]]
import conftest
import PyRetouchBridge, _PyRetouchBridge as rb
import test_hdr_render as t
bridge = rb.new_PyRetouchBridge()
source = t.picture()
result, out = t.render(rb, conftest.Buffers(rb), bridge, source, [(t.PY_SET_HDR, t.SETTING)], (0, 0, 64, 48))
print("failed" if result["EditHResult"] or out is None else "same" if out == t.crop(source, 0, 0, 64, 48)
      else "changed")
rb.PyRetouchBridge_Close(bridge)
rb.delete_PyRetouchBridge(bridge)
"""
    proc = subprocess.run([sys.executable, "-c", script, os.path.dirname(os.path.abspath(__file__)),
                           str(app_copy / "Modules")], cwd=str(tmp_path), capture_output=True, text=True,
                          timeout=120, env=dict(os.environ, VX_APP_DIR=str(app_copy)))
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert proc.stdout.split() == ["changed" if staged else "failed"], proc.stdout
