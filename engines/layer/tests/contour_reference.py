"""The ellipse contour written out step by step, each float step rounded to
single precision (geometry_reference.f32), the sines and cosines taken in double as the
native code takes them. Run as a script it prints the bit pins
shape_contour_test.cpp includes (contour_reference_pins.inc)."""
import math

from geometry_reference import bits, f32

TWO_PI = 6.283185307179586
HALF_PI = 1.5707963267948966
LOG10_2 = 0.3010299956639812


def rect_info(a, b):
    return (min(a[0], b[0]), min(a[1], b[1]), f32(abs(a[0] - b[0])), f32(abs(a[1] - b[1])))


def point_count(perimeter):
    if not perimeter > 32:
        return 4
    k = math.trunc(math.log10(0.125 * perimeter) / LOG10_2)
    return 2 ** (k + 1)


def ellipse_points(a, b):
    left, top, width, height = rect_info(a, b)
    rx, ry = f32(width * 0.5), f32(height * 0.5)
    cx, cy = f32(left + width * 0.5), f32(top + height * 0.5)
    perimeter = f32(TWO_PI * ry + f32(f32(rx - ry) * 4))
    n = point_count(perimeter)
    q = n // 4
    p = [None] * n
    p[0] = (f32(cx - rx), cy)
    p[q] = (cx, f32(cy - ry))
    p[2 * q] = (f32(cx + rx), cy)
    p[3 * q] = (cx, f32(cy + ry))
    step = f32(HALF_PI / q)
    angle = 0.0
    for j in range(1, q):
        angle = f32(angle + step)
        p[j] = (f32(cx - rx * math.cos(angle)), f32(cy - ry * math.sin(angle)))
    cx2, cy2 = f32(2 * cx), f32(2 * cy)
    for j in range(1, q):
        p[q + j] = (f32(cx2 - p[q - j][0]), p[q - j][1])
        p[2 * q + j] = (f32(cx2 - p[j][0]), f32(cy2 - p[j][1]))
        p[3 * q + j] = (p[q - j][0], f32(cy2 - p[q - j][1]))
    return p


# The pinned ellipse: a 100 by 60 box dragged from its bottom-right corner,
# off the origin so the centre's sums carry rounding.
ELLIPSE = ((110.3, 80.7), (10.3, 20.7))


def pins():
    a, b = ELLIPSE
    fa, fb = (f32(a[0]), f32(a[1])), (f32(b[0]), f32(b[1]))
    rows = ",\n".join("    {0x%08xu, 0x%08xu}" % (bits(x), bits(y)) for x, y in ellipse_points(fa, fb))
    return (
        "// Written by contour_reference.py; do not edit.\n"
        + "constexpr float kEllipseBegin[2] = {%rf, %rf};\n" % a
        + "constexpr float kEllipseEnd[2] = {%rf, %rf};\n" % b
        + "constexpr uint32_t kEllipsePins[][2] = {\n%s,\n};\n" % rows
    )


if __name__ == "__main__":
    print(pins(), end="")
