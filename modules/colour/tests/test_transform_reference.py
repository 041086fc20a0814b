"""The staged colour library against a reference computed here with numpy
from the transform's rules (tables stored as 32-bit floats, the rest in
double precision), for random sRGB pixels converted to ProPhoto RGB. The
manager is reached as a caller across the library boundary does: by its
factory export and its table of operations."""
import ctypes
import os

import numpy as np
import pytest

SRGB_RGB2XYZ = [[0.4360747, 0.3850649, 0.1430804],
                [0.2225045, 0.7168786, 0.0606169],
                [0.0139322, 0.0971045, 0.7141733]]
PROPHOTO_XYZ2RGB = [[1.3459433, -0.2556075, -0.0511118],
                    [-0.5445989, 1.5081673, 0.0205351],
                    [0.0, 0.0, 1.2118128]]


class Profile(ctypes.Structure):
    # An empty growable list is three null pointers.
    _fields_ = [("nOrderType", ctypes.c_int32), ("nIntent", ctypes.c_int32),
                ("bGamma", ctypes.c_bool), ("nGammaDataType", ctypes.c_int32),
                ("fGamma", ctypes.c_double * 3), ("lists", ctypes.c_void_p * 9),
                ("nSpaceType", ctypes.c_int32), ("white", ctypes.c_double * 3),
                ("ColorMatrix", ctypes.c_double * 9)]


class ImageContext(ctypes.Structure):
    _fields_ = [("nHeight", ctypes.c_uint32), ("nWidth", ctypes.c_uint32),
                ("nBytesPerPixel", ctypes.c_uint32), ("nStride", ctypes.c_uint32),
                ("ppRows", ctypes.POINTER(ctypes.c_void_p)), ("profile", Profile)]


assert ctypes.sizeof(Profile) == 216 and ImageContext.profile.offset == 24

ApplyColorTransform = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.POINTER(ImageContext),
                                       ctypes.POINTER(ImageContext), ctypes.c_bool, ctypes.c_bool)


@pytest.fixture(scope="module")
def manager(app_dir):
    lib = ctypes.CDLL(os.path.join(app_dir, "Kernel", "Photo", "VxColorManagement.so"))
    lib.CreateColorMGRInstance.restype = ctypes.c_void_p
    lib.CreateColorMGRInstance.argtypes = [ctypes.c_bool]
    lib.DeleteColorMGRInstance.argtypes = [ctypes.c_void_p]
    instance = lib.CreateColorMGRInstance(False)
    assert instance
    table = ctypes.cast(ctypes.c_void_p.from_address(instance).value, ctypes.POINTER(ctypes.c_void_p))
    yield lambda src, dst: ApplyColorTransform(table[2])(instance, src, dst, False, False)
    lib.DeleteColorMGRInstance(instance)


def context(pixels, space):
    """A context over `pixels` (height x width x 4 array), its rows one block."""
    height, width, _ = pixels.shape
    stride = pixels.strides[0]
    rows = (ctypes.c_void_p * height)(*[pixels.ctypes.data + y * stride for y in range(height)])
    ctx = ImageContext(height, width, pixels.itemsize * 4, stride, rows)
    ctx.profile.bGamma = True
    ctx.profile.nSpaceType = space
    ctx._rows = rows
    return ctx


def tables():
    x = np.arange(65536) * (1.0 / 65535)
    decode = (np.where(x > 0.04045, ((x + 0.055) / 1.055) ** 2.4, x / 12.92) * 65535).astype(np.float32)
    encode = (x ** 0.5555555555555556 * 65535).astype(np.float32)
    return decode.astype(np.float64), encode.astype(np.float64)


def reference(pixels):
    decode, encode = tables()
    eight = pixels.dtype == np.uint8
    rgb = [pixels[..., 2].astype(np.int64), pixels[..., 1].astype(np.int64), pixels[..., 0].astype(np.int64)]
    v = [np.trunc(decode[c * 256 if eight else c] + 0.5) for c in rgb]
    m = [[sum(PROPHOTO_XYZ2RGB[r][k] * SRGB_RGB2XYZ[k][c] for k in range(3)) for c in range(3)]
         for r in range(3)]
    out = pixels.copy()
    for r in range(3):
        o = np.trunc(m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2] + 0.5)
        o = np.trunc(encode[np.clip(o, 0, 65535).astype(np.int64)] + 0.5)
        if eight:
            o = np.where(o > 65535, 255, np.where(o < -255, 0, np.trunc(o / 256)))
        out[..., 2 - r] = np.clip(o, 0, 65535)
    return out


@pytest.mark.parametrize("dtype,width,tolerance", [
    (np.uint8, 33, 0),    # 8-bit pixels: the double-precision rule in every loop
    (np.uint16, 3, 0),    # 16-bit rows shorter than a group of four: the same
    (np.uint16, 37, 8),   # groups of four in single precision
])
def test_random_pixels_match_the_reference(manager, dtype, width, tolerance):
    rng = np.random.default_rng(5)
    top = 256 if dtype == np.uint8 else 65536
    src = rng.integers(0, top, size=(7, width, 4)).astype(dtype)
    dst = np.zeros_like(src)
    assert manager(context(src, 1), context(dst, 2)) == 0
    expected = reference(src)
    diff = np.abs(dst[..., :3].astype(np.int64) - expected[..., :3].astype(np.int64))
    assert diff.max() <= tolerance
    if tolerance == 0:
        # Alpha of the destination is not written by the double-precision rule.
        assert (dst[..., 3] == 0).all()
