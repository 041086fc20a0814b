"""The layer blend arithmetic written out one pixel at a time: the plain and
with-style frame, the 8-pixel block's one difference, the mode colours of
normal, clear and dissolve, and the dissolve noise. Pixels are (B, G, R, A)
tuples of 0-255 ints; `op` is the record opacity, nOpacity * 256 // 100.
Other mode functions join MODES as they are written."""

MODULUS = 2147483647


def record_opacity(percent):
    return int(percent * 256 / 100)


def normal(s, d):
    return s[:3]


def per_channel(channel):
    return lambda s, d: tuple(channel(s[i], d[i]) for i in range(3))


# Channel functions of the per-channel modes, one pixel at a time; s is the
# layer, d the base.
def difference(s, d):
    return abs(d - s)


def exclusion(s, d):
    return s + d - 2 * s * d // 255


def exclusion_block(s, d):
    """An 8-pixel block: the single product's quotient, doubled."""
    return s + d - 2 * (s * d // 255)


def subtract(s, d):
    return max(d - s, 0)


def divide(s, d):
    if s == 0:
        return 255 if d >= 1 else 0
    return min(255, 255 * d // s)


def burn(d, divisor):
    q = (255 - d) * 255 // divisor
    return 0 if q > 255 else 255 - q


def dodge(d, divisor):
    return min(255, 255 * d // divisor)


def darken(s, d):
    return min(s, d)


def multiply(s, d):
    return s * d // 255


def linear_burn(s, d):
    return max(0, s + d - 255)


def colour_burn(s, d):
    if s == 0:
        return 255 if d == 255 else 0
    return burn(d, s)


def vivid_light(s, d):
    if s == 0:
        return 0
    if s == 255:
        return 255
    return burn(d, 2 * s) if s <= 127 else dodge(d, 510 - 2 * s)


def lighten(s, d):
    return max(s, d)


def screen(s, d):
    return 255 - (255 - s) * (255 - d) // 255


def linear_dodge(s, d):
    return min(255, s + d)


def colour_dodge(s, d):
    if s == 255:
        return 255 if d >= 1 else 0
    return dodge(d, 255 - s)


def hard_mix(s, d):
    if s == 0:
        v = 255 if d == 255 else 0
    elif s <= 127:
        v = burn(d, 2 * s)
    elif s <= 254:
        v = dodge(d, 510 - 2 * s)
    else:
        v = 255 if d >= 1 else 0
    return 255 if v >= 128 else 0


def luminance(p):
    return (7209 * p[0] + 38665 * p[1] + 19660 * p[2]) >> 16


def luminance_block(p):
    return (28 * p[0] + 151 * p[1] + 77 * p[2]) >> 8


def darker_colour(s, d, y=luminance):
    return tuple(d[:3]) if y(d) < y(s) else tuple(s[:3])


def lighter_colour(s, d, y=luminance):
    return tuple(d[:3]) if y(s) < y(d) else tuple(s[:3])


CHANNELS = {
    1: darken, 2: multiply, 3: linear_burn, 4: lighten, 5: screen, 6: linear_dodge,
    9: difference, 10: exclusion, 17: colour_burn, 18: colour_dodge, 19: vivid_light,
    21: hard_mix, 23: subtract, 24: divide,
}
# The block forms where they differ from the one-pixel ones.
BLOCK_CHANNELS = {**CHANNELS, 10: exclusion_block}

MODES = {0: normal, 27: normal, 25: darker_colour, 26: lighter_colour}
MODES.update({n: per_channel(c) for n, c in CHANNELS.items()})


def table_hash(channel):
    """64-bit FNV-1a of channel(s, d) over all pairs, s outer, d inner."""
    h = 0xCBF29CE484222325
    for s in range(256):
        for d in range(256):
            h = ((h ^ channel(s, d)) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h
CLEAR = 14


def plain(mode, s, d, op):
    """Layer s over base d; None where the pixel is not written."""
    A = (op * s[3]) >> 8
    if mode == CLEAR:
        return None if A <= 0 else tuple(d[:3]) + (d[3] * (255 - A) // 255,)
    if A == 0:
        return None
    dA = d[3]
    Wd = dA * (255 - A) // 255
    Ws = A * (255 - dA) // 255
    Wb = A * dA // 255
    Ao = A + Wd
    f = MODES[mode](s, d)
    return tuple(min((d[i] * Wd + s[i] * Ws + f[i] * Wb) // Ao, 255) for i in range(3)) + (Ao,)


def with_style(mode, s, t, o, op, block=False):
    """Layer s over its style t, the pair over the output o; block: the
    8-pixel block's colour mix (no H = 0 branch, divisor at least 1)."""
    sA, tA, oA = s[3], t[3], o[3]
    if mode == CLEAR:
        A = (op * sA) >> 8
        return None if A <= 0 else tuple(o[:3]) + (oA * (255 - A) // 255,)
    if (op * sA) >> 8 == 0 and (op * tA) >> 8 == 0:
        return None
    f = MODES[mode](s, o)
    H = ((255 - oA) * sA) >> 8
    I = (255 - H) * oA // 255
    if block:
        m = [min((s[i] * H + f[i] * I) // max(1, H + I), 255) for i in range(3)]
    elif H > 0:
        m = [min((s[i] * H + f[i] * I) // (H + I), 255) for i in range(3)]
    else:
        m = list(f)
    U = sA + (255 - sA) * tA // 255
    W = sA * 255 // max(U, 1)
    J = (op * U) >> 8
    K = oA * (255 - J) // 255
    M = W * J // 255
    N = (255 - W) * J // 255
    Ao = J + K
    return tuple(min((o[i] * K + t[i] * N + m[i] * M) // max(Ao, 1), 255) for i in range(3)) + (Ao,)


def dissolve_map(key, count):
    """The noise bytes: the minimal standard generator seeded with the key."""
    state = (key & 0xFFFFFFFFFFFFFFFF) % MODULUS or 1
    out = []
    for _ in range(count):
        state = 16807 * state % MODULUS
        out.append(state % 256)
    return out


def dissolve_alpha(v, a, opacity):
    return 255 if v * 100 < opacity * a or (a == 255 and opacity == 100) else 0
