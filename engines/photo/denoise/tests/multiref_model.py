#!/usr/bin/env python3
"""A NumPy model of the colour-distance filter of one plane, written from its
weight formulas, in double precision. Every plane is edge-replicated, so a
window reaches past each edge; the output is sum(w I) / sum(w) over the
(2r + 1)-square window.

  d-weights by channel: 0 (luma) none, 1 (U) (luma, own, other),
  2 (V) (luma, other, own).
  kernel 0: w = max(strength - (w0 dY + w1 dU + w2 dV), 0)
  kernel 1: s = strength * factor; d = w0 dY + w1 fU dU + w2 fV dV,
            fU = max(clamp(dU - 1), clamp(|Uc - 128| - 1.2), clamp((Yc - 17) / 4)),
            w = exp(-0.5 d^2 / s^2); in complete groups of four columns all
            exponents above -0.001 give 0.99999, all below -6.9 give 0.00001
  kernel 2: d = sum_k w_k |m_k - R_k|, m_k the window mean clamped to
            [c_k - s / 2, c_k + s / 2]; w = exp(-0.5 d^2 / s^2)
  kernel 3: w = exp(-0.5 (w0 dY^2 + w1 dU^2 + w2 dV^2) / s^2)
  own reference (smooth): 0 as given, 2 the 3 x 3 median of the input,
  3 the input itself.

  multiref_model.py IN OUT
      IN: int32 width, height, radius, kernel, channel, smooth; float32
      strength, factor, luma, own, other weights; then float32 planes input,
      Y, U, V row by row. OUT: the float32 result row by row.
"""
import sys

import numpy as np


def main(inp, out):
    raw = open(inp, 'rb').read()
    w, h, r, kernel, channel, smooth = np.frombuffer(raw, np.int32, 6)
    strength, factor, luma, own, other = np.frombuffer(raw, np.float32, 5, 24).astype(np.float64)
    planes = np.frombuffer(raw, np.float32, 4 * w * h, 44).astype(np.float64).reshape(4, h, w)
    image, refs = planes[0], [planes[1].copy(), planes[2].copy(), planes[3].copy()]
    if smooth == 2:
        p = np.pad(image, 1, mode='edge')
        stack = [p[dy:dy + h, dx:dx + w] for dy in range(3) for dx in range(3)]
        refs[channel] = np.median(np.stack(stack), axis=0)
    elif smooth == 3:
        refs[channel] = image.copy()
    weights = {0: (0.0, 0.0, 0.0), 1: (luma, own, other), 2: (luma, other, own)}[int(channel)]
    s = strength * factor
    padI = np.pad(image, r, mode='edge')
    padR = [np.pad(x, r, mode='edge') for x in refs]
    result = np.zeros((h, w))
    n = 2 * r + 1
    for y in range(h):
        # Exponents of kernel 1 for the whole row and every offset first,
        # so that the groups of four can be decided.
        for x in range(w):
            c = [refs[k][y, x] for k in range(3)]
            win = [padR[k][y:y + n, x:x + n] for k in range(3)]
            I = padI[y:y + n, x:x + n]
            dif = [np.abs(win[k] - c[k]) for k in range(3)]
            if kernel == 0:
                wt = np.maximum(strength - (weights[0] * dif[0] + weights[1] * dif[1] + weights[2] * dif[2]), 0)
            elif kernel == 1:
                wt = np.exp(exponent1(dif, c, weights, s))
                g = x // 4 * 4
                if g + 4 <= w:
                    group = [exponent1([np.abs(padR[k][y:y + n, xx:xx + n] - refs[k][y, xx]) for k in range(3)],
                                       [refs[k][y, xx] for k in range(3)], weights, s) for xx in range(g, g + 4)]
                    high = np.all(np.stack(group) > -0.001, axis=0)
                    low = np.all(np.stack(group) < -6.9, axis=0)
                    wt = np.where(high, 0.99999, np.where(low, 0.00001, wt))
            elif kernel == 2:
                d = 0
                for k in range(3):
                    m = np.clip(win[k].mean(), c[k] - s / 2, c[k] + s / 2)
                    d = d + weights[k] * np.abs(m - win[k])
                wt = np.exp(-0.5 * d * d / (s * s))
            else:
                q = weights[0] * dif[0] ** 2 + weights[1] * dif[1] ** 2 + weights[2] * dif[2] ** 2
                wt = np.exp(-0.5 * q / (s * s))
            result[y, x] = (wt * I).sum() / wt.sum()
    result.astype(np.float32).tofile(out)


def exponent1(dif, c, weights, s):
    ramp = lambda dd, cc: np.maximum(np.maximum(np.clip(dd - 1, 0, 1), np.clip(abs(cc - 128) - 1.2, 0, 1)),
                                     np.clip((c[0] - 17) / 4, 0, 1))
    d = weights[0] * dif[0] + weights[1] * ramp(dif[1], c[1]) * dif[1] + weights[2] * ramp(dif[2], c[2]) * dif[2]
    return -0.5 * d * d / (s * s)


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
