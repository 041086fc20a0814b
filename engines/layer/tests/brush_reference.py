"""The brush pattern recomputed step by step in single precision: the
pattern side, the hard radius, the quadrant loop with its four mirrored
stores and the curve lookup. Run as a script it prints the reference planes
the brush test includes (brush_reference_planes.inc)."""
import math
import struct

BRUSH_CURVE = [
    255, 255, 255, 255, 255, 255, 255, 254, 254, 253, 253, 253, 252, 251, 251, 250,
    249, 248, 248, 247, 246, 245, 244, 243, 242, 242, 241, 239, 238, 237, 235, 234,
    233, 231, 230, 228, 227, 226, 224, 222, 221, 219, 219, 216, 215, 213, 212, 209,
    208, 206, 204, 202, 201, 198, 197, 194, 193, 191, 189, 188, 185, 183, 181, 179,
    177, 175, 173, 171, 169, 167, 165, 163, 161, 159, 156, 155, 152, 150, 148, 146,
    144, 141, 140, 138, 136, 134, 132, 130, 128, 126, 124, 122, 120, 118, 116, 114,
    112, 110, 108, 106, 104, 102, 101, 99, 97, 95, 93, 91, 90, 89, 87, 85,
    83, 81, 80, 78, 77, 75, 73, 72, 71, 69, 67, 66, 65, 63, 62, 60,
    59, 58, 56, 55, 54, 53, 51, 50, 49, 48, 46, 45, 44, 43, 42, 41,
    40, 39, 38, 37, 36, 35, 34, 33, 33, 31, 31, 30, 29, 29, 28, 27,
    26, 25, 25, 24, 23, 23, 22, 21, 21, 20, 19, 18, 18, 17, 17, 17,
    16, 16, 15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 10, 10,
    10, 10, 9, 9, 8, 8, 8, 7, 7, 7, 7, 7, 6, 6, 6, 6,
    5, 5, 5, 5, 5, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3,
    3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0,
]

AIRBRUSH_CURVE = [
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 254, 254, 254, 254, 254, 254, 254, 253,
    253, 253, 253, 253, 252, 251, 251, 251, 251, 250, 250, 250, 249, 248, 248, 247,
    246, 245, 245, 244, 243, 243, 242, 240, 240, 238, 237, 237, 235, 235, 234, 232,
    231, 229, 229, 227, 225, 224, 223, 221, 220, 218, 216, 214, 212, 211, 209, 207,
    206, 203, 201, 199, 199, 195, 193, 191, 190, 187, 186, 183, 181, 178, 177, 174,
    172, 171, 168, 165, 164, 161, 159, 156, 154, 151, 150, 148, 145, 141, 140, 137,
    136, 133, 132, 129, 126, 125, 122, 120, 117, 115, 112, 109, 109, 107, 105, 102,
    100, 98, 96, 94, 93, 90, 87, 86, 83, 83, 80, 77, 77, 73, 73, 71,
    70, 68, 65, 65, 62, 62, 60, 58, 57, 54, 53, 52, 50, 49, 47, 47,
    46, 44, 42, 41, 40, 39, 38, 38, 36, 34, 34, 33, 32, 31, 29, 29,
    27, 27, 27, 25, 24, 24, 23, 21, 21, 20, 20, 19, 19, 18, 18, 17,
    16, 15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 11, 11, 10, 10, 9,
    9, 9, 9, 8, 8, 8, 7, 7, 7, 6, 6, 6, 6, 5, 5, 5,
    5, 5, 5, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 0, 0, 0,
]

BRUSH, AIRBRUSH, PEN, BLOCK = 0, 1, 2, 3


def f32(v):
    """v rounded to single precision."""
    return struct.unpack("f", struct.pack("f", v))[0]


def side(size, hardness):
    s = min(max(size, 1), 5000)
    return int(f32(s + f32(f32(f32(100 - hardness) * f32(0.006)) * s)))


def pattern(kind, size, hardness, cap):
    """The D x D plane, row by row."""
    h = 100 if kind in (PEN, BLOCK) else min(max(hardness, 0), 95)
    d_side = side(size, h)
    if kind == BLOCK:
        return d_side, [cap] * (d_side * d_side)
    rh = f32((h * d_side) / 200.0)
    denom = max(1.0, f32(f32(d_side * 0.5) - rh))
    table = AIRBRUSH_CURVE if kind == AIRBRUSH else BRUSH_CURVE
    plane = [0] * (d_side * d_side)
    half = d_side // 2
    for i in range(half + 1):
        dy2 = (2 * i - d_side) ** 2 // 4
        for j in range(half + 1):
            dx2 = (2 * j - d_side) ** 2 // 4
            d = f32(math.sqrt(f32(dx2 + dy2)))
            if rh > math.trunc(d):
                v = cap
            else:
                q = math.trunc(f32(f32(f32(d - rh) * 255.0) / denom))
                v = table[min(255, q)] * cap // 255
            for r, c in ((i, j), (i, d_side - 1 - j), (d_side - 1 - i, j), (d_side - 1 - i, d_side - 1 - j)):
                plane[r * d_side + c] = v
    return d_side, plane


# The planes the test pins: (name, kind, size, hardness, cap).
PLANES = [
    ("kBrush40Hardness30", BRUSH, 40, 30, 255),
    ("kAirBrush40Hardness30", AIRBRUSH, 40, 30, 255),
]


def source():
    out = ["// Written by brush_reference.py: the reference brush planes, row by row.\n"]
    for name, kind, size, hardness, cap in PLANES:
        d_side, plane = pattern(kind, size, hardness, cap)
        out.append("constexpr int %sSide = %d;\n" % (name, d_side))
        out.append("constexpr unsigned char %s[] = {\n" % name)
        for r in range(d_side):
            out.append("    " + ", ".join(str(v) for v in plane[r * d_side:(r + 1) * d_side]) + ",\n")
        out.append("};\n")
    return "".join(out)


if __name__ == "__main__":
    print(source(), end="")
