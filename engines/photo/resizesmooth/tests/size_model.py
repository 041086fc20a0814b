#!/usr/bin/env python3
"""A NumPy model of the resizer's exact halving and doubling passes, written
from their formulas, avgU(a, b) = (a + b + 1) >> 1:

  halving, 8-bit:  avgU(avgU(s(2x, 2y), s(2x + 1, 2y)), avgU(s(2x, 2y + 1), s(2x + 1, 2y + 1)))
  halving, 16-bit: avgU(avgU(s(2x, 2y), s(2x, 2y + 1)), avgU(s(2x + 1, 2y), s(2x + 1, 2y + 1)))
  doubling: each row doubled (out(0) = in(0), out(2W - 1) = in(W - 1), between
  each pair k, k + 1 with m = avgU: avgU(in(k), m), avgU(in(k + 1), m)); then
  the rows the same way (rows 0 and 2H - 1 the first and last doubled rows).

  size_model.py OP IN OUT
      OP is half8, half16, twice8 or twice16; IN holds the width and height
      of the source (two little-endian int32) and its samples row by row
      (uint8, or int16 from 0 to 32767); OUT receives the result's samples
      row by row.
"""
import sys

import numpy as np


def avg(a, b):
    return (a + b + 1) >> 1


def half8(s):
    return avg(avg(s[0::2, 0::2], s[0::2, 1::2]), avg(s[1::2, 0::2], s[1::2, 1::2]))


def half16(s):
    return avg(avg(s[0::2, 0::2], s[1::2, 0::2]), avg(s[0::2, 1::2], s[1::2, 1::2]))


def twice_axis(s):
    """Doubles axis 0."""
    out = np.empty((2 * s.shape[0],) + s.shape[1:], dtype=s.dtype)
    out[0] = s[0]
    out[-1] = s[-1]
    m = avg(s[:-1], s[1:])
    out[1:-1:2] = avg(s[:-1], m)
    out[2:-1:2] = avg(s[1:], m)
    return out


def twice(s):
    return twice_axis(twice_axis(s.T).T)


def main():
    op, source, target = sys.argv[1:4]
    data = np.fromfile(source, dtype=np.uint8)
    w, h = np.frombuffer(data[:8].tobytes(), dtype="<i4")
    dtype = np.uint8 if op.endswith("8") else np.int16
    s = np.frombuffer(data[8:].tobytes(), dtype=dtype)[: w * h].reshape(h, w).astype(np.int64)
    out = {"half8": half8, "half16": half16, "twice8": twice, "twice16": twice}[op](s)
    out.astype(dtype).tofile(target)


if __name__ == "__main__":
    main()
