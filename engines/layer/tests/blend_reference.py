"""The layer blend arithmetic written out one pixel at a time: the plain and
with-style frame, the 8-pixel block's one difference, the mode colours of
normal, clear and dissolve, the contrast modes in both arithmetics, and the
dissolve noise. Pixels are (B, G, R, A)
tuples of 0-255 ints; `op` is the record opacity, nOpacity * 256 // 100.
Other mode functions join MODES as they are written."""

import math

MODULUS = 2147483647


def record_opacity(percent):
    return int(percent * 256 / 100)


def normal(s, d):
    return s[:3]


def overlay_ch(s, d, block=False):
    if block:
        return 2 * (s * d // 255) if d <= 127 else 255 - 2 * ((255 - s) * (255 - d) // 255)
    return 2 * s * d // 255 if d <= 127 else 255 - 2 * (255 - s) * (255 - d) // 255


def hard_light_ch(s, d, block=False):
    return overlay_ch(d, s, block)


def soft_light_ch(s, d, block=False):
    if block:
        q = d * d // 255
        if s <= 127:
            return 2 * s * d // 255 + (255 - 2 * s) * q // 255
        E = d * q // 16 - 12 * q + 4 * d if d <= 63 else int(16.0 * math.sqrt(d))
        return 2 * (255 - s) * d // 255 + (2 * s - 255) * E // 255
    if s <= 127:
        return (2 * s * d + (255 - 2 * s) * d * d // 255) // 255
    D = 16 * d**3 // 65025 - 12 * d * d // 255 + 4 * d if d <= 63 else int(16.0 * math.sqrt(d))
    return ((510 - 2 * s) * d + (2 * s - 255) * D) // 255


def linear_light_ch(s, d, block=False):
    return min(255, max(0, d + 2 * s - 255))


def pin_light_ch(s, d, block=False):
    return min(2 * s, d) if s <= 127 else max(2 * s - 255, d)


CHANNEL_MODES = {7: overlay_ch, 15: hard_light_ch, 16: soft_light_ch, 8: linear_light_ch, 20: pin_light_ch}


def per_channel(fn):
    return lambda s, d: tuple(fn(s[i], d[i]) for i in range(3))


MODES = {0: normal, 27: normal}
MODES.update({n: per_channel(fn) for n, fn in CHANNEL_MODES.items()})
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
