"""Reference model of the grain texture: the 48-bit subtract-with-carry
engine (lags 5 and 12, default seed through the 40014 / 2147483563
congruential generator), the polar normal draw with its saved second value,
the rejection of values outside 0..1 and the contrast table. Prints the first
texture values the effect test pins."""
import math

import numpy as np


def engine():
    lcg = 19780503 % 2147483563 or 1
    def next_lcg():
        nonlocal lcg
        lcg = (lcg * 40014) % 2147483563
        return lcg
    x = []
    for _ in range(12):
        lo = next_lcg()
        hi = next_lcg()
        x.append((lo + (hi << 32)) % (1 << 48))
    carry = 1 if x[-1] == 0 else 0
    i = 0
    while True:
        # x[i] holds the element 12 steps back; x[(i + 7) % 12] the one 5 back.
        v = x[(i + 7) % 12] - x[i] - carry
        carry = 1 if v < 0 else 0
        v %= 1 << 48
        x[i] = v
        i = (i + 1) % 12
        yield v


def normals(mean, sigma):
    u = engine()
    while True:
        while True:
            a = 2 * (next(u) / 2.0 ** 48) - 1
            b = 2 * (next(u) / 2.0 ** 48) - 1
            r2 = a * a + b * b
            if 0 < r2 <= 1:
                break
        f = math.sqrt(-2 * math.log(r2) / r2)
        yield b * f * sigma + mean
        yield a * f * sigma + mean


def contrast(v):
    v = np.asarray(v, dtype=np.float64)
    low = 32768 * (v / 32768) ** 0.65
    high = 65535 - ((65535 - v) / 32767) ** 0.65 * 32767
    return np.where(v < 32768, low, high)


def texture(count):
    raw = []
    for r in normals(0.5, 1.0 / 9):
        if 0 <= r <= 1:
            raw.append(int(65535 * r))
            if len(raw) == count:
                break
    return np.trunc(contrast(np.array(raw))).astype(np.uint16)


if __name__ == "__main__":
    print(", ".join(str(v) for v in texture(8)))
