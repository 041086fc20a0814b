#!/usr/bin/env python3
"""A NumPy model of the YCbCr 4:2:2 and HSV conversions, written from their
formulas (BT.601 studio range; hue scaled to 0 ... 255).

  colour_model.py BGR YCC BACK HSV RGB
      raw dumps (".qvr" layout) of a three-channel source, its 4:2:2 form,
      that form turned back to blue-green-red, the source's HSV (its bytes
      read as red, green, blue) and that HSV turned back; exits 0 when every
      conversion is within one level of the model.
"""
import sys

import numpy as np


def read_dump(path):
    data = np.fromfile(path, dtype=np.uint8)
    w, h, c, marker = np.frombuffer(data[:16].tobytes(), dtype="<i4")
    assert marker == 1
    return data[16:16 + w * h * c].reshape(h, w, c).astype(np.float64)


def to_ycc422(bgr):
    b, g, r = bgr[..., 0], bgr[..., 1], bgr[..., 2]
    y = 0.257 * r + 0.504 * g + 0.098 * b + 16
    cb = -0.148 * r - 0.291 * g + 0.439 * b + 128
    cr = 0.439 * r - 0.368 * g - 0.071 * b + 128
    out = np.empty(bgr.shape[:2] + (2,))
    out[..., 0] = y
    out[:, 0::2, 1] = (cb[:, 0::2] + cb[:, 1::2]) / 2
    out[:, 1::2, 1] = (cr[:, 0::2] + cr[:, 1::2]) / 2
    return out


def from_ycc422(ycc):
    y = 1.164 * (ycc[..., 0] - 16)
    cb = np.repeat(ycc[:, 0::2, 1], 2, axis=1) - 128
    cr = np.repeat(ycc[:, 1::2, 1], 2, axis=1) - 128
    return np.stack([y + 2.017 * cb, y - 0.813 * cr - 0.392 * cb, y + 1.596 * cr], axis=-1)


def to_hsv(rgb):
    r, g, b = rgb[..., 0], rgb[..., 1], rgb[..., 2]
    v = rgb.max(axis=-1)
    m = rgb.min(axis=-1)
    span = np.where(v > m, v - m, 1)
    s = np.where(v > 0, (v - m) / np.where(v > 0, v, 1), 0)
    cr, cg, cb = (v - r) / span, (v - g) / span, (v - b) / span
    h = np.where(r == v, cb - cg, np.where(g == v, 2 + cr - cb, 4 + cg - cr)) * 60
    h = np.where(h < 0, h + 360, h)
    h = np.where(v > m, h, 0)
    return np.stack([h * 255 / 360, s * 255, v], axis=-1)


def from_hsv(hsv):
    h = hsv[..., 0] * 360 / 255
    s, v = hsv[..., 1] / 255, hsv[..., 2] / 255
    h = np.where(h >= 360, 0, h / 60)
    i = np.minimum(np.floor(h), 5).astype(int)
    f = h - i
    m, n, k = v * (1 - s), v * (1 - s * f), v * (1 - s * (1 - f))
    table = np.stack([np.stack(t, axis=-1) for t in
                      [(v, k, m), (n, v, m), (m, v, k), (m, n, v), (k, m, v), (v, m, n)]])
    rgb = np.take_along_axis(table, i[None, ..., None].repeat(3, axis=-1), axis=0)[0]
    return np.where((hsv[..., 1] == 0)[..., None], v[..., None], rgb) * 255


def level(x):
    return np.clip(np.rint(x), 0, 255)


def main(bgr_path, ycc_path, back_path, hsv_path, rgb_path):
    bgr, ycc, back = read_dump(bgr_path), read_dump(ycc_path), read_dump(back_path)
    hsv, rgb = read_dump(hsv_path), read_dump(rgb_path)
    checks = [("4:2:2", ycc, to_ycc422(bgr)), ("4:2:2 back", back, from_ycc422(ycc)),
              ("HSV", hsv, to_hsv(bgr)), ("HSV back", rgb, from_hsv(hsv))]
    ok = True
    for name, got, model in checks:
        worst = np.abs(got - level(model)).max()
        print(f"{name}: largest difference {worst:.0f}")
        ok = ok and worst <= 1
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:6]))
