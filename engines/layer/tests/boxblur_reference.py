"""The mask box blur written out step by step: the running sum of one line
(head, middle, tail), rows then columns, and the feather as two blurs.

`single` takes the middle of each line in single precision, as the
four-lane form does: the sum converted to float, times k rounded to float,
rounded to the nearest integer with ties to even, the low bits kept.
"""
import struct


def f32(x):
    """x rounded to single precision."""
    return struct.unpack("f", struct.pack("f", x))[0]


def clamp_radius(r, w, h):
    m = min(w, h)
    return (m - 1) // 2 if 2 * r >= m else r


def box_line(line, r, single=False, bits=8):
    L = len(line)
    k = 1.0 / (2 * r + 1)
    g = f32(k)
    out = [0] * L
    S = sum(line[:r])
    for x in range(0, r + 1):
        S += line[x + r]
        out[x] = int(S * k + 0.5)
    for x in range(r + 1, L - r):
        S += line[x + r] - line[x - r - 1]
        if single:
            # round() rounds half to even, like the vector conversion.
            out[x] = round(f32(f32(float(S)) * g)) & ((1 << bits) - 1)
        else:
            out[x] = int(S * k + 0.5)
    if r > 0:
        for x in range(L - r, L):
            S -= line[x - r - 1]
            out[x] = int(S * k + 0.5)
    return out


def blur(plane, r, single=False, bits=8):
    """plane: rows of samples; r already clamped."""
    rows = [box_line(row, r, single, bits) for row in plane]
    cols = [box_line([row[x] for row in rows], r, single, bits) for x in range(len(plane[0]))]
    return [[cols[x][y] for x in range(len(plane[0]))] for y in range(len(plane))]


def box_blur(plane, r, bits=8):
    if r < 1:
        return plane
    return blur(plane, clamp_radius(r, len(plane[0]), len(plane)), bits=bits)


def feather(plane, r, bits=8):
    if r < 1:
        return plane
    w, h = len(plane[0]), len(plane)
    once = blur(plane, clamp_radius(r, w, h), bits=bits)
    return blur(once, clamp_radius(3 * r // 2, w, h), bits=bits)
