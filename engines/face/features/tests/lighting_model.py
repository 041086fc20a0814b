#!/usr/bin/env python3
"""An independent model of the face's lighting normalisation, in NumPy.

  The byte face p becomes g = p^0.2 (float32); d = the valid 7 x 7
  convolution of g with the normalised sigma-1 Gaussian minus the one with
  the sigma-3 Gaussian, placed at (3, 3) in a plane of zeros; on the
  interior, twice: d /= m^10 for m the float32 mean of |d|^0.1 (then of
  min(10, |d|)^0.1), the powers in float64, nothing for m = 0; then
  d = 10 tanh(d / 10); the byte is trunc((d + 10) * 12 + 0.5).

  lighting_model.py FACES OUT
      FACES holds N faces of 96 x 96 bytes; OUT receives the N normalised
      faces.
"""
import sys

import numpy as np

W = H = 96
ALPHA = float(np.float32(0.1))


def kernel(sigma):
    d = np.arange(-3, 4, dtype=np.float64)
    g = np.exp(-(d[:, None] ** 2 + d[None, :] ** 2) / (2 * sigma * sigma))
    return (g / g.sum()).astype(np.float32)


def valid_convolution(plane, k):
    h, w = plane.shape
    out = np.zeros((h - 6, w - 6), np.float32)
    for j in range(7):
        for i in range(7):
            out += plane[j:j + h - 6, i:i + w - 6] * k[6 - j, 6 - i]
    return out


GAMMA = (np.arange(256, dtype=np.float64) ** 0.2).astype(np.float32)
INNER, OUTER = kernel(1.0), kernel(3.0)


def normalise(face):
    g = GAMMA[face]
    d = np.zeros_like(g)
    d[3:-3, 3:-3] = valid_convolution(g, INNER) - valid_convolution(g, OUTER)
    inner = d[3:-3, 3:-3]
    for clip in (None, 10.0):
        a = np.abs(inner).astype(np.float64)
        if clip is not None:
            a = np.minimum(a, clip)
        m = np.float32((a ** ALPHA).mean())
        if m != 0:
            inner[...] = (inner.astype(np.float64) / float(m) ** 10).astype(np.float32)
    inner[...] = np.float32(10) * np.tanh(inner / np.float32(10))
    return np.floor((d + np.float32(10)) * np.float32(12) + np.float32(0.5)).astype(np.uint8)


def main():
    faces = np.fromfile(sys.argv[1], np.uint8).reshape(-1, H, W)
    with open(sys.argv[2], "wb") as out:
        for face in faces:
            out.write(normalise(face).tobytes())


if __name__ == "__main__":
    main()
