#!/usr/bin/env python3
"""A NumPy model of the version-4 forward YV12 conversion, written from its
formulas: the modified and the JPEG YCbCr of 8-bit BGRA, the ProPhoto chain
of 16-bit BGRA, edge fill to W x H and 2 x 2 averaging.

  v4_color_model.py yv12 DIR

DIR holds case.bin (int32 width, height, W, H, format, method), src.bin (the
picture, rows packed) and yv12.bin (the converter's output). Exits 0 when
every byte equals the model's.
"""
import sys

import numpy as np


def encode_srgb(x):
    a = np.abs(x)
    e = np.where(a > 0.0031308, 1.055 * a ** (1 / 2.4) - 0.055, 12.92 * a)
    return np.where(x < 0, -e, e)


def ycbcr(fmt, method, src, w, h):
    if fmt == 0:
        p = src.reshape(h, w, 4).astype(np.int64)
        b, g, r = p[..., 0], p[..., 1], p[..., 2]
        if method == 1:
            y = np.minimum((43690 * g + 21846 * r + 32768) >> 16, 255)
            cb = np.minimum(((32768 * b - 21845 * g - 10923 * r + 32768) >> 16) + 128, 255)
            cr = (((r - g) * 27307 + 32768) >> 16) + 128
        else:
            level = lambda s: np.clip((s + 32768) >> 16, 0, 255)
            y = level(19595 * r + 38470 * g + 7471 * b)
            cb = level(-11059 * r - 21709 * g + 32768 * b + 8388608)
            cr = level(32768 * r - 27439 * g - 5329 * b + 8388608)
        return y, cb, cr
    p = src.view(np.uint16).reshape(h, w, 4).astype(np.int64)
    B, G, R = p[..., 0], p[..., 1], p[..., 2]
    table = np.rint(256 * encode_srgb((np.arange(210000) - 70000) / 65535.0)).astype(np.int64)
    eb = table[((9468 * B - 1151 * G - 125 * R + 4096) >> 13) + 70000]
    eg = table[((-304 * B + 10232 * G - 1736 * R + 4096) >> 13) + 70000]
    er = table[((-2157 * B - 6496 * G + 16845 * R + 4096) >> 13) + 70000]
    y = np.clip((2449 * er + 4809 * eg + 934 * eb + 4096) >> 13, 0, 255)
    cb = np.clip((4096 * eb - 2714 * eg - 1382 * er + 1052672) >> 13, 0, 255)
    cr = np.clip((4096 * er - 3430 * eg - 666 * eb + 1052672) >> 13, 0, 255)
    return y, cb, cr


def main():
    directory = sys.argv[2]
    w, h, W, H, fmt, method = np.fromfile(directory + "/case.bin", np.int32)
    src = np.fromfile(directory + "/src.bin", np.uint8)
    got = np.fromfile(directory + "/yv12.bin", np.uint8)
    y, cb, cr = (np.pad(c, ((0, H - h), (0, W - w)), mode="edge") for c in ycbcr(fmt, method, src, w, h))
    half = lambda c: (c[0::2, 0::2] + c[0::2, 1::2] + c[1::2, 0::2] + c[1::2, 1::2] + 2) >> 2
    want = np.concatenate([y.ravel(), half(cr).ravel(), half(cb).ravel()]).astype(np.uint8)
    if got.size != want.size:
        print("size", got.size, "want", want.size)
        return 1
    bad = np.nonzero(got != want)[0]
    if bad.size:
        i = bad[0]
        print(f"case {w}x{h} in {W}x{H} format {fmt} method {method}: {bad.size} bytes differ,"
              f" first at {i}: {got[i]} want {want[i]}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
