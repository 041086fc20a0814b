#!/usr/bin/env python3
"""An independent model of the LBP face feature, in NumPy float32.

  Codes: eight samples around each pixel at radius 2 (the axial ones single
  pixels, the diagonal ones the floored mean of the 2 x 2 corner square),
  bit k set when sample k is strictly above the centre. The 96 x 96 face is
  counted in 11 x 11 blocks of 8 x 8, pixels 2 ... 93 only, 144 blocks of
  256 bins. Distances sum the chi-square terms (a - b)^2 / (a + b) in
  float32, one running sum per block and one over the blocks, in index order
  (numpy's cumsum accumulates in order, unlike sum); the sparse form runs
  r = 7396, r = r - b[i] + term[i] over a's non-zero bins in rising order.

  lbp_model.py FACES OUT
      FACES holds N faces of 96 x 96 bytes; OUT receives the N histograms
      (36864 bytes each), then for each pair (2k, 2k + 1) three float32s:
      the full distance, the sparse distance and the coarse distance.
"""
import sys

import numpy as np

W = H = 96
BLOCKS, BINS = 144, 256


def codes(face):
    p = face.astype(np.int32)

    def at(dx, dy):
        return p[2 + dy:H - 2 + dy, 2 + dx:W - 2 + dx]

    g = at(0, 0)
    samples = [
        (at(-2, -1) + at(-1, -1) + at(-2, -2) + at(-1, -2)) // 4,
        at(0, -2),
        (at(2, -1) + at(1, -1) + at(2, -2) + at(1, -2)) // 4,
        at(2, 0),
        (at(2, 1) + at(1, 1) + at(2, 2) + at(1, 2)) // 4,
        at(0, 2),
        (at(-1, 1) + at(-2, 1) + at(-2, 2) + at(-1, 2)) // 4,
        at(-2, 0),
    ]
    c = np.zeros_like(g)
    for k, s in enumerate(samples):
        c |= (s > g).astype(np.int32) << k
    return c  # c[y - 2, x - 2] for x, y in 2 ... 93


def histogram(face):
    c = codes(face)
    h = np.zeros((BLOCKS, BINS), np.uint8)
    for y in range(2, 88):
        for x in range(2, 88):
            h[(y // 8) * 11 + x // 8, c[y - 2, x - 2]] += 1
    return h.reshape(-1)


a_idx, b_idx = np.meshgrid(np.arange(256), np.arange(256), indexing="ij")
den = (a_idx + b_idx).astype(np.float32)
num = ((a_idx - b_idx) ** 2).astype(np.float32)
TABLE = np.where(den == 0, np.float32(0), num / np.where(den == 0, np.float32(1), den)).astype(np.float32)
UNIFORM = [c for c in range(256) if sum(((c >> k) & 1) != ((c >> ((k + 1) % 8)) & 1) for k in range(8)) <= 2]


def in_order(values):
    return np.cumsum(np.asarray(values, np.float32), dtype=np.float32)[-1] if len(values) else np.float32(0)


def full(a, b):
    terms = TABLE[a.astype(int), b.astype(int)].reshape(BLOCKS, BINS)
    return in_order(np.cumsum(terms, axis=1, dtype=np.float32)[:, -1])


def guess(a, b):
    terms = TABLE[a.astype(int), b.astype(int)].reshape(BLOCKS, BINS)[::2][:, UNIFORM]
    return in_order(np.cumsum(terms, axis=1, dtype=np.float32)[:, -1])


def sparse(a, b):
    listed = np.nonzero(a)[0]
    seq = np.empty(1 + 2 * len(listed), np.float32)
    seq[0] = 7396
    seq[1::2] = -b[listed].astype(np.float32)
    seq[2::2] = TABLE[a[listed].astype(int), b[listed].astype(int)]
    return in_order(seq)


def main():
    faces = np.fromfile(sys.argv[1], np.uint8).reshape(-1, H, W)
    hists = [histogram(f) for f in faces]
    with open(sys.argv[2], "wb") as out:
        for h in hists:
            out.write(h.tobytes())
        for k in range(0, len(hists) - 1, 2):
            a, b = hists[k], hists[k + 1]
            out.write(np.array([full(a, b), sparse(a, b), guess(a, b)], np.float32).tobytes())


if __name__ == "__main__":
    main()
