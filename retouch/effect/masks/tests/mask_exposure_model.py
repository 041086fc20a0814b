#!/usr/bin/env python3
"""A NumPy model of the masked exposure formulas, written from their
definitions: the fixed-point formula (versions 3 and 6) and the whole-stop
curves (version 8), each followed by the middle-channel hue fix.

  mask_exposure_model.py photo JPEG OUT.raw WIDTH
      writes the photo, scaled to WIDTH, as 16-bit BGRA (header: width, height)
  mask_exposure_model.py check IN.raw OUT.raw VERSION STOPS
      models IN at STOPS and exits 0 when OUT is within one level of it
"""
import sys

import numpy as np

F32 = np.float32


def read_raw(path):
    data = np.fromfile(path, dtype="<u2")
    w, h = int(data[0]) | int(data[1]) << 16, int(data[2]) | int(data[3]) << 16
    return data[4:].reshape(h, w, 4)


def write_raw(path, img):
    h, w = img.shape[:2]
    head = np.array([w & 0xFFFF, w >> 16, h & 0xFFFF, h >> 16], dtype="<u2")
    np.concatenate([head, img.astype("<u2").ravel()]).tofile(path)


def tables():
    v = np.arange(65536, dtype=np.float64)
    growth = ((np.exp(2.0 * v / 65535.0) - 1.0) / (np.exp(2.0) - 1.0)).astype(F32)
    dist = np.trunc(65535.0 * (1.0 - np.exp(-4.0 * v / 65535.0)) / (1.0 - np.exp(-4.0)) + 0.5).astype(np.int64)
    return growth, dist


def formula(bgr, milli):
    """The fixed-point exposure of one global amount in thousandths."""
    growth, dist = tables()
    a = int(np.clip(milli, -12000, 12000))
    v = bgr.astype(np.int64)
    if a >= 0:
        gain = F32(2.0 ** (a / 1000.0))
        w = ((a * 32768 + 2) // 4 + 500) // 1000 if a < 4000 else 32768
        t = np.trunc((v.astype(F32) * gain).astype(np.float64) + 0.5).astype(np.int64)
        low = t + ((dist[np.minimum(t, 65535)] - t) * w + 16384) // 32768
        over = np.trunc((t - 65535).astype(F32) * growth[v] + F32(65535.0) + F32(0.5)).astype(np.int64)
        return np.where(t < 65535, low, over)
    gain = F32(2.0 ** (a / 1000.0))
    w = int((500 - int((a * 32768 - 2) / 4)) / 1000) if a > -4000 else 32768
    t = np.trunc(v.astype(F32) * gain + F32(0.5)).astype(np.int64)
    ft = t.astype(F32)
    u = np.trunc(growth[v] * ft - ft + F32(0.5)).astype(np.int64)
    return t + np.trunc((u * w + 16384) / 32768.0).astype(np.int64)


PIECES = {  # whole-stop curves over x = i / 65535: (last index, form, constants)
    1: [(619, "e", (0.2221, 38.34, 0.2221, 29.72)), (9979, "p", (2.923, -9.409, 83.2, -303.7, 0, -0.001888)),
        (39976, "p", (3.182, -5.727, 6.389, -2.925, 0, -0.01721)),
        (65535, "p", (1.181, -0.2879, -0.2138, 0.0551, 0, 0.2656))],
    -1: [(316, "e", (0.003553, 80.81, 0.003553, -60.05)), (4858, "e", (0.009524, 15.42, 0.0088, -28.46)),
         (62061, "p", (0.2884, 0.4174, -0.3705, 0.602, 0, 0.005265)), (65535, "w", (0.3039, 16.15, 0.6961))],
}


def curve(stops):
    i = np.arange(65536)
    x = i / 65535.0
    y = np.zeros(65536)
    first = 0
    for last, form, k in PIECES[stops]:
        xs = x[first:last + 1]
        if form == "e":
            y[first:last + 1] = k[0] * np.exp(k[1] * xs) - k[2] * np.exp(k[3] * xs)
        elif form == "w":
            y[first:last + 1] = k[0] * xs ** k[1] + k[2]
        else:
            xn, acc = xs.copy(), k[0] * xs
            for n in range(1, 5):
                xn = xn * xs
                acc = acc + k[n] * xn
            y[first:last + 1] = acc + k[5]
        first = last + 1
    return np.clip(np.trunc(65535.0 * y + 0.5), 0, 65535).astype(np.int64)


def hue_fix(src, dst):
    """The middle channel keeps its place between the adjusted extremes."""
    s = src.astype(np.int64)
    d = dst.copy()
    s0, s1, s2 = s[..., 0], s[..., 1], s[..., 2]
    mx = np.where((s0 >= s1) & (s0 >= s2), 0, np.where((s1 >= s0) & (s1 >= s2), 1, 2))
    mn = np.full_like(mx, -1)
    for c in (2, 1, 0):  # the first channel other than the maximum that is at most both others
        o = 3 - mx - c
        sc = s[..., c]
        so = np.take_along_axis(s, np.clip(o, 0, 2)[..., None], -1)[..., 0]
        smx = np.take_along_axis(s, mx[..., None], -1)[..., 0]
        ok = (c != mx) & (sc <= smx) & (sc <= so)
        mn = np.where(ok, c, mn)
    md = 3 - mx - mn
    take = lambda a, idx: np.take_along_axis(a, idx[..., None], -1)[..., 0]
    smax, smin, smid = take(s, mx), take(s, mn), take(s, md)
    dM, dm, g = take(d, mx), take(d, mn), take(d, md)
    span = np.where(smax == smin, 1, smax - smin).astype(F32)
    frac = (dM - dm).astype(F32) * (smid - smin).astype(F32) / span
    l = np.where(smax == smin, g, dm + np.trunc(frac + F32(0.5)).astype(np.int64))
    new = np.where((g >= smid) & (l < g), np.maximum(l, smid), np.where((g < smid) & (l > g), np.minimum(l, smid), g))
    changed = np.any(d != s, axis=-1)
    new = np.where(changed, new, g)
    np.put_along_axis(d, md[..., None], new[..., None], -1)
    return d


def model(img, version, stops):
    bgr = img[..., :3].astype(np.int64)
    if version == 8:
        whole = int(round(abs(stops)))
        assert whole == abs(stops) and whole == 1, "the model carries the 1-stop curves"
        out = curve(int(np.sign(stops)))[bgr]
    else:
        out = formula(bgr, int(1000.0 * stops + 0.5))
    return np.clip(hue_fix(bgr, out), 0, 65535)


def main(argv):
    if argv[1] == "photo":
        from PIL import Image
        im = Image.open(argv[2]).convert("RGB")
        w = int(argv[4])
        im = im.resize((w, max(1, im.height * w // im.width)))
        rgb = np.asarray(im, dtype=np.int64)
        img = np.zeros(rgb.shape[:2] + (4,), dtype=np.int64)
        img[..., 0], img[..., 1], img[..., 2] = rgb[..., 2] * 257, rgb[..., 1] * 257, rgb[..., 0] * 257
        img[..., 3] = 0x1234
        write_raw(argv[3], img)
        return 0
    if argv[1] == "check":
        src, got = read_raw(argv[2]), read_raw(argv[3])
        want = model(src, int(argv[4]), float(argv[5]))
        diff = np.abs(got[..., :3].astype(np.int64) - want)
        worst = int(diff.max()) if diff.size else 0
        print(f"max difference {worst} at {np.unravel_index(int(diff.argmax()), diff.shape) if diff.size else ()}")
        return 0 if worst <= 1 and np.array_equal(got[..., 3], src[..., 3]) else 1
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
