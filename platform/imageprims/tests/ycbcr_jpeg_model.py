#!/usr/bin/env python3
"""A NumPy model of the full-range (JPEG) YCbCr conversion, from the
formula in ImagePrimitives.h.

  ycbcr_jpeg_model.py Y CB CR
      the three planes (raw bytes) of the conversion of the 4096 x 4096
      picture whose pixel i is blue i & 255, green (i >> 8) & 255,
      red i >> 16; exits 0 when every value equals the model's.
"""
import sys

import numpy as np

i = np.arange(1 << 24, dtype=np.int64)
b, g, r = i & 255, (i >> 8) & 255, i >> 16
model = {
    "Y": 19595 * r + 38470 * g + 7471 * b,
    "Cb": -11059 * r - 21709 * g + 32768 * b + 8388608,
    "Cr": 32768 * r - 27439 * g - 5329 * b + 8388608,
}
failures = 0
for (name, sums), path in zip(model.items(), sys.argv[1:4]):
    want = np.clip((sums + 32768) >> 16, 0, 255)
    got = np.fromfile(path, dtype=np.uint8)
    bad = np.flatnonzero(got != want) if got.size == want.size else [0]
    if len(bad):
        k = bad[0]
        print(f"{name}: {len(bad)} values differ; first at pixel {k}: {got[k] if k < got.size else None}, "
              f"the model {want[k]}")
        failures += 1
sys.exit(1 if failures else 0)
