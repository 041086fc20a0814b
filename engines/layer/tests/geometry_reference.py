"""The shape vertex generators written out step by step, each float step
rounded to single precision (struct), the single-precision arc tangent taken
from the C library (ctypes) as the native code takes it. Run as a script it
prints the bit pins geometry_test.cpp includes
(geometry_reference_pins.inc)."""
import ctypes
import ctypes.util
import math
import struct

TURN_D = 6.283185307179586

_libm = ctypes.CDLL(ctypes.util.find_library("m"))
_libm.atan2f.restype = ctypes.c_float
_libm.atan2f.argtypes = (ctypes.c_float, ctypes.c_float)


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def radius(c, v):
    dx, dy = f32(v[0] - c[0]), f32(v[1] - c[1])
    return f32(math.sqrt(dx * dx + dy * dy))


def on_circle(c, r, angle):
    return (f32(c[0] + r * math.cos(angle)), f32(c[1] + r * math.sin(angle)))


def polygon_points(c, v, n):
    r = radius(c, v)
    if r < 3:
        return None
    step = f32(TURN_D / n)
    angle = _libm.atan2f(f32(v[1] - c[1]), f32(v[0] - c[0]))
    out = []
    for _ in range(n):
        out.append(on_circle(c, r, angle))
        angle = f32(angle + step)
    return out


def star_points(c, v, m, q):
    r = radius(c, v)
    if r < 3:
        return None
    step = f32(TURN_D / m)
    ri = f32(q * r * math.cos(step))
    angle = _libm.atan2f(f32(v[1] - c[1]), f32(v[0] - c[0]))
    out = []
    for i in range(m):
        out.append(on_circle(c, r if i % 2 == 0 else ri, angle))
        angle = f32(angle + step)
    return out


# The pinned shapes: centre, first vertex and counts chosen off the axes so
# every coordinate carries rounding.
POLYGON = ((100.25, 80.5), (151.3, 97.7), 7)
STAR = ((-20.5, 33.125), (10.75, -7.3), 10, 0.45)


def _point_rows(name, points):
    rows = ",\n".join("    {0x%08xu, 0x%08xu}" % (bits(x), bits(y)) for x, y in points)
    return "constexpr uint32_t %s[][2] = {\n%s,\n};\n" % (name, rows)


def pins():
    def fpt(p):
        return (f32(p[0]), f32(p[1]))

    c, v, n = POLYGON
    sc, sv, m, q = STAR
    return (
        "// Written by geometry_reference.py; do not edit.\n"
        + _point_rows("kPolygonPins", polygon_points(fpt(c), fpt(v), n))
        + _point_rows("kStarPins", star_points(fpt(sc), fpt(sv), m, f32(q)))
    )


if __name__ == "__main__":
    print(pins(), end="")
