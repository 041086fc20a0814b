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

PIXELS = 1 << 24
# The model is worked out a million pixels at a time: whole-picture 64-bit
# temporaries (128 MB each) spent seconds of the kernel's time clearing
# fresh pages. Every sum fits 32 bits.
CHUNK = 1 << 20
MODEL = {
    "Y": lambda b, g, r: 19595 * r + 38470 * g + 7471 * b,
    "Cb": lambda b, g, r: -11059 * r - 21709 * g + 32768 * b + 8388608,
    "Cr": lambda b, g, r: 32768 * r - 27439 * g - 5329 * b + 8388608,
}
failures = 0
for (name, model), path in zip(MODEL.items(), sys.argv[1:4]):
    got = np.fromfile(path, dtype=np.uint8)
    if got.size != PIXELS:
        print(f"{name}: 1 values differ; first at pixel 0: {got[0] if got.size else None}, "
              f"the model {np.clip((model(0, 0, 0) + 32768) >> 16, 0, 255)}")
        failures += 1
        continue
    count, first = 0, None
    for start in range(0, PIXELS, CHUNK):
        i = np.arange(start, start + CHUNK, dtype=np.int32)
        want = np.clip((model(i & 255, (i >> 8) & 255, i >> 16) + 32768) >> 16, 0, 255)
        bad = np.flatnonzero(got[start:start + CHUNK] != want)
        if len(bad):
            count += len(bad)
            if first is None:
                first = (start + bad[0], want[bad[0]])
    if count:
        k, w = first
        print(f"{name}: {count} values differ; first at pixel {k}: {got[k]}, the model {w}")
        failures += 1
sys.exit(1 if failures else 0)
