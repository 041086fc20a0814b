#!/usr/bin/env python3
"""A model of the version-5 ISO strength ratios and chroma enhance scales,
written from their formulas: the logarithms (and the product and sum they
feed) in double precision, every other step rounded to single precision.

  v5_denoise_model.py < cases
      each line "iso N" or "chroma N1 N2 STRENGTH RATIO" (floats as C99 hex
      or decimal); prints for each line two single-precision results as hex
      floats: (strength ratio, chroma ratio) or (r1, r2).
"""
import math
import struct
import sys


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def hold(v, lower, upper):
    return upper if v > upper else max(v, lower)


def iso_ratios(iso):
    if iso == 0:
        return 1.0, 1.0
    q = f32(math.sqrt(f32(math.sqrt(f32(iso)))))
    chroma = hold(f32(f32(f32(11.0) * q) / 50.0), f32(0.69570106), f32(2.3400502))
    ln5 = f32(1.609438)
    upper = f32(f32(101.0 / ln5) / 50.0)
    lower = f32(f32(15.0 / ln5) / 50.0)
    x = round(q * math.log(iso))  # ties to even
    strength = hold(f32(f32(f32(x) / ln5) / 50.0), lower, upper)
    return strength, chroma


def noise_strength(n):
    if n > f32(1.26):
        x = f32(f32(f32(1.1) * n) + 2.0 ** -23)
        return f32(max(0.0, 54.0 * math.log(x) + 36.836))
    a = f32(f32(f32(-6.752) * n) + f32(59.97))
    return max(0.0, f32(f32(a * n) - 10.0))


def chroma_scales(n1, n2, strength, ratio):
    if strength == 0:
        return 1.0, 1.0
    c = [noise_strength(f32(n1)), noise_strength(f32(n2))]
    g = hold(f32(f32(c[0] + c[1]) * 0.5), 1.0, 100.0)
    l = hold(f32(f32(f32(f32(strength) * 100.0) / 255.0) * f32(ratio)), 1.0, 100.0)
    m = f32(min(l, g) / g)
    return tuple(hold(f32(f32(f32(f32(ci - g) * m) + l) / l), f32(0.2), 2.0) for ci in c)


def parse(text):
    return float.fromhex(text) if 'x' in text.lower() else float(text)


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == 'iso':
            out = iso_ratios(int(words[1]))
        else:
            n1, n2, s, r = (parse(w) for w in words[1:5])
            out = chroma_scales(n1, n2, int(s), r)
        print(' '.join(float(v).hex() for v in out))


if __name__ == '__main__':
    main()
