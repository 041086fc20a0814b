#!/usr/bin/env python3
"""A NumPy model of the colour converter's tables and conversions, written
from their formulas: curves in double precision, the steps stated as single
precision in float32, every rounding to nearest with halves to even.

  color_model.py tables DIR   the nine tables, DIR/<table name>.bin
  color_model.py triples DIR  every sRGB triple through the 16-bit matrix
                              and back, and through the 12-bit matrix
  color_model.py gamma DIR    the ProPhoto gamma operations on every 16-bit
                              value and every byte

The inputs of "triples" and "gamma" are made here as the test makes them.
Exits 0 when every value equals the model's.
"""
import os
import sys

import numpy as np

F = np.float32


def srgb_to_linear(g):
    a = np.abs(g)
    return np.where(g > 0.04045, ((a + 0.055) / 1.055) ** 2.4,
                    np.where(g >= -0.04045, g / 12.92, -((a + 0.055) / 1.055) ** 2.4))


def linear_to_srgb(x):
    a = np.abs(x)
    p = 1.055 * a ** 0.4166666666666667 - 0.055
    return np.where(x > 0.0031308, p, np.where(x >= -0.0031308, 12.92 * x, -p))


def romm(o):
    return np.where(o <= 0.001953, 16 * o, o ** 0.5555555555555556)


def tables():
    t = {}
    dec = np.rint(16383 * srgb_to_linear(np.arange(256) / 255.0))
    t["SRGBGammaDecodeTable"] = dec.astype(np.uint32)
    t["SRGBGammaDecodeTableShort"] = dec.astype(np.int16)
    s = linear_to_srgb((np.arange(210000) - 70000) / 65535.0)
    t["SRGBGammaEncodeTable"] = np.clip(np.rint(255 * s), 0, 255).astype(np.uint8)
    t["SRGBGammaEncodeTableShort"] = np.rint(256 * s).astype(np.int16)
    e = romm(np.arange(65536) / 65535.0)
    t["ProPhotoRGBGammaEncodeTable"] = e.astype(F)
    t["ProPhotoRGBGammaEncodeTableUSHORT"] = np.rint(e.astype(F) * F(65535)).astype(np.uint16)
    t["ProPhotoRGBGammaEncodeTableScaled"] = (e * 16383.5).astype(F)
    r = (np.arange(131072).astype(F) / F(131071)).astype(np.float64)
    d = np.rint(65535 * np.where(r <= 0.031248, r * 0.0625, r ** 1.8)).astype(np.uint16)
    t["ProPhotoRGBGammaDecodeTable"] = d
    t["ProPhotoRGBGammaDecodeTableMerge"] = d[np.rint(np.arange(32768).astype(F) * F(4.0000916)).astype(np.int64)]
    return t


T = tables()
failures = 0


def check(name, got, want):
    global failures
    got = np.asarray(got)
    want = np.asarray(want).astype(got.dtype)
    if got.shape != want.shape:
        print(f"{name}: {got.shape} values, the model has {want.shape}")
        failures += 1
        return
    bad = np.flatnonzero(got.ravel() != want.ravel())
    if bad.size:
        i = bad[0]
        print(f"{name}: {bad.size} values differ; first at {i}: {got.ravel()[i]}, the model {want.ravel()[i]}")
        failures += 1


def read(directory, name, dtype, count=-1, offset=0):
    return np.fromfile(os.path.join(directory, name + ".bin"), dtype=dtype, count=count, offset=offset)


def srgb_to_prophoto16(b, g, r):
    d = T["SRGBGammaDecodeTable"].astype(np.int64)
    b, g, r = d[b], d[g], d[r]
    return ((228793 * b + 28696 * g + 4655 * r + 32768) >> 16,
            (12588 * b + 226152 * g + 23404 * r + 32768) >> 16,
            (34154 * b + 90883 * g + 137107 * r + 32768) >> 16)


def srgb_to_prophoto12(b, g, r):
    d = T["SRGBGammaDecodeTableShort"].astype(np.int64)
    b, g, r = d[b], d[g], d[r]
    return ((14299 * b + 1794 * g + 291 * r + 2048) >> 12,
            (787 * b + 14134 * g + 1463 * r + 2048) >> 12,
            (2135 * b + 5680 * g + 8569 * r + 2048) >> 12)


def prophoto_to_srgb(B, G, R):
    B, G, R = (np.asarray(v, dtype=np.int64) for v in (B, G, R))
    e = T["SRGBGammaEncodeTable"]
    return (e[((9468 * B - 1151 * G - 125 * R + 4096) >> 13) + 70000],
            e[((-304 * B + 10232 * G - 1736 * R + 4096) >> 13) + 70000],
            e[((-2157 * B - 6496 * G + 16845 * R + 4096) >> 13) + 70000])


def run_tables(directory):
    for name, want in T.items():
        check(name, read(directory, name, want.dtype), want)


def run_triples(directory):
    # Pixel i of the 4096 x 4096 picture: blue i & 255, green (i >> 8) & 255,
    # red i >> 16, alpha i & 255.
    rows = 256 * 256  # pixels of one red value
    for red in range(256):
        i = np.arange(red * rows, (red + 1) * rows)
        b, g, r = i & 255, (i >> 8) & 255, i >> 16
        fwd = read(directory, "forward16", np.uint16, 4 * rows, 8 * rows * red).reshape(-1, 4)
        wb, wg, wr = srgb_to_prophoto16(b, g, r)
        check(f"16-bit matrix, red {red}", fwd[:, :3], np.stack([wb, wg, wr], axis=1))
        check(f"alpha, red {red}", fwd[:, 3], (i & 255) * 257)
        back = read(directory, "back24", np.uint8, 3 * rows, 3 * rows * red).reshape(-1, 3)
        check(f"back to sRGB, red {red}", back, np.stack(prophoto_to_srgb(wb, wg, wr), axis=1))
        for c, want in enumerate(srgb_to_prophoto12(b, g, r)):
            plane = read(directory, f"planar12_{c}", np.uint16, rows, 2 * rows * red)
            check(f"12-bit matrix plane {c}, red {red}", plane, want)
        if failures:
            return


def run_gamma(directory):
    # BGRA64 pixel i of 65536: blue i, green 65535 - i, red i * 7919 mod
    # 65536, alpha i ^ 0x5a5a. BGRA32 pixel j of 256: blue j, green 255 - j,
    # red j * 37 mod 256, alpha 7.
    i = np.arange(65536, dtype=np.int64)
    src = np.stack([i, 65535 - i, (i * 7919) & 0xFFFF, i ^ 0x5A5A], axis=1)
    enc = T["ProPhotoRGBGammaEncodeTable"]
    dec = T["ProPhotoRGBGammaDecodeTable"]
    rgb = src[:, :3]
    encoded = np.rint(enc[rgb] * F(65535))
    check("encode", read(directory, "encode", np.uint16).reshape(-1, 4), np.concatenate([encoded, src[:, 3:]], 1))
    index = np.rint((rgb.astype(F) * F(131071)) / F(65535)).astype(np.int64)
    decoded = np.concatenate([dec[index], src[:, 3:]], 1)
    check("decode", read(directory, "decode", np.uint16).reshape(-1, 4), decoded)
    check("decode rows", read(directory, "decode_chunk", np.uint16).reshape(-1, 4), decoded)
    to8 = np.concatenate([np.rint(enc[rgb] * F(255)), src[:, 3:] >> 8], 1)
    check("encode to BGRA32", read(directory, "encode8", np.uint8).reshape(-1, 4), to8)
    j = np.arange(256, dtype=np.int64)
    bytes_ = np.stack([j, 255 - j, (j * 37) & 255], axis=1)
    from8 = dec[np.rint((bytes_.astype(F) * F(131071)) / F(255)).astype(np.int64)]
    check("decode from BGRA32", read(directory, "decode8", np.uint16).reshape(-1, 4),
          np.concatenate([from8, np.full((256, 1), 65535)], 1))
    lin = [dec[np.rint(rgb[:, c].astype(F) * F(2 - 2.0 ** -16)).astype(np.int64)] for c in range(3)]
    for c, want in enumerate(prophoto_to_srgb(*lin)):
        check(f"planar to sRGB plane {c}", read(directory, f"planar8_{c}", np.uint8), want)
    planar = read(directory, "planar_encode", np.uint16).reshape(3, -1)
    check("planar encode", planar, T["ProPhotoRGBGammaEncodeTableUSHORT"][rgb.T])


if __name__ == "__main__":
    mode, directory = sys.argv[1], sys.argv[2]
    {"tables": run_tables, "triples": run_triples, "gamma": run_gamma}[mode](directory)
    sys.exit(1 if failures else 0)
