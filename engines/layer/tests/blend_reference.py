"""The layer blend arithmetic written out one pixel at a time: the plain and
with-style frame, the 8-pixel block's one difference, the mode colours of
normal, clear and dissolve, the per-channel, whole-pixel and component
modes (where they differ, in both arithmetics), and the dissolve noise. Pixels are (B, G, R, A)
tuples of 0-255 ints; `op` is the record opacity, nOpacity * 256 // 100.
Other mode functions join MODES as they are written."""

import functools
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


# The contrast modes take block=True for the 8-pixel block arithmetic.
CONTRAST = {7: overlay_ch, 15: hard_light_ch, 16: soft_light_ch, 8: linear_light_ch, 20: pin_light_ch}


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
for _n, _c in CONTRAST.items():
    CHANNELS[_n] = _c
    BLOCK_CHANNELS[_n] = functools.partial(_c, block=True)

MODES = {0: normal, 27: normal, 25: darker_colour, 26: lighter_colour}
MODES.update({n: per_channel(c) for n, c in CHANNELS.items()})


# The component modes: a colour split into hue, chroma and luminance. Two
# arithmetics: one pixel at a time (256 hue steps a sextant, luminance to
# 254, quotients truncated toward zero) and in an 8-pixel block (32 steps,
# luminance to 255, floors of non-negative values).
def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def chroma(c):
    return max(c[:3]) - min(c[:3])


def hue(c, block=False):
    """0 to 1535 (portable, truncated toward zero) or 0 to 191 (block,
    floors of non-negative numerators)."""
    b, g, r = c[:3]
    k = chroma(c)
    if k == 0:
        return 0
    top = max(b, g, r)
    if block:
        if r == top:
            q = (6 * k + g - b) * 32 // k
            return q - 192 if q > 191 else q
        if g == top:
            return (2 * k + b - r) * 32 // k
        return (4 * k + r - g) * 32 // k
    if r == top:
        return (trunc_div((g - b) * 256, k) + 1536) % 1536
    if g == top:
        return trunc_div((b - r) * 256, k) + 512
    return trunc_div((r - g) * 256, k) + 1024


hue_block = functools.partial(hue, block=True)


class Arithmetic:
    def __init__(self, luminance, hue, step, shift):
        self.luminance, self.hue, self.step, self.shift = luminance, hue, step, shift

    def hue_to_colour(self, h, k):
        """(B, G, R) of hue h and chroma k, smallest channel 0."""
        x = h % (2 * self.step)
        m = ((self.step - abs(x - self.step)) * k) >> self.shift
        r, g, b = [(k, m, 0), (m, k, 0), (0, k, m), (0, m, k), (m, 0, k), (k, 0, m)][h // self.step]
        return (b, g, r)

    def set_luminance(self, c, y):
        delta = y - self.luminance(c)
        return tuple(min(255, max(0, v + delta)) for v in c[:3])

    def compose(self, h, k, y):
        return (y, y, y) if k == 0 else self.set_luminance(self.hue_to_colour(h, k), y)


def taper_chroma(k, y):
    if y > 180:
        return trunc_div((255 - y) * k, 75)
    if y < 60:
        return trunc_div(k * y, 60)
    return k


PORTABLE = Arithmetic(luminance, hue, 256, 8)
BLOCK = Arithmetic(luminance_block, hue_block, 32, 5)


def hue_mode(s, d, a=PORTABLE):
    k = chroma(d) if chroma(s) else 0
    return a.compose(a.hue(s), k, a.luminance(d))


def _layer_chroma(s, d, hue_from, a):
    y = a.luminance(d)
    k = chroma(s)
    if chroma(d) < 5:
        k = trunc_div(k * chroma(d), 5)
    return a.compose(a.hue(hue_from), taper_chroma(k, y), y)


def saturation_mode(s, d, a=PORTABLE):
    return _layer_chroma(s, d, d, a)


def lightness_mode(s, d, a=PORTABLE):
    y = a.luminance(s)
    k = (255 - y) >> 1 if y > 244 else chroma(d)
    return a.compose(a.hue(d), k, y)


def colour_mode(s, d, a=PORTABLE):
    return _layer_chroma(s, d, s, a)


COMPONENT = {11: hue_mode, 12: saturation_mode, 13: lightness_mode, 22: colour_mode}
MODES.update(COMPONENT)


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
