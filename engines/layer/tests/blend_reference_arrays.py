"""The reference arithmetic of blend_reference over arrays of pixels, for the
tests that check millions of pairs: the component modes in both
arithmetics, the darker and lighter colour modes and the plain frame. Every
function gives, pixel for pixel, what its one-pixel form gives (pinned by
test_blend_reference); the per-channel modes come from the one-pixel
channel functions themselves, through a table of every (s, d) pair.

Pixels are integer arrays of shape (n, 3) (B, G, R) or (n, 4) (B, G, R, A)."""

import functools

import numpy as np

import blend_reference as ref


def pixels(data, width):
    """Bytes of `width`-byte pixels as an (n, width) int32 array (wide
    enough for every product below)."""
    return np.frombuffer(data, dtype=np.uint8).reshape(-1, width).astype(np.int32)


def trunc_div(a, b):
    """a / b truncated toward zero, b > 0."""
    return np.where(a >= 0, a // b, -((-a) // b))


def chroma(c):
    return c[:, :3].max(axis=1) - c[:, :3].min(axis=1)


def luminance(c):
    return (7209 * c[:, 0] + 38665 * c[:, 1] + 19660 * c[:, 2]) >> 16


def luminance_block(c):
    return (28 * c[:, 0] + 151 * c[:, 1] + 77 * c[:, 2]) >> 8


def hue(c, block=False):
    b, g, r = c[:, 0], c[:, 1], c[:, 2]
    k = chroma(c)
    top = c[:, :3].max(axis=1)
    kk = np.maximum(k, 1)  # grey pixels take 0 below
    if block:
        q = (6 * kk + g - b) * 32 // kk
        at_r = np.where(q > 191, q - 192, q)
        at_g = (2 * kk + b - r) * 32 // kk
        at_b = (4 * kk + r - g) * 32 // kk
    else:
        at_r = (trunc_div((g - b) * 256, kk) + 1536) % 1536
        at_g = trunc_div((b - r) * 256, kk) + 512
        at_b = trunc_div((r - g) * 256, kk) + 1024
    h = np.where(r == top, at_r, np.where(g == top, at_g, at_b))
    return np.where(k == 0, 0, h)


class Arithmetic:
    def __init__(self, luminance, hue, step, shift):
        self.luminance, self.hue, self.step, self.shift = luminance, hue, step, shift

    def hue_to_colour(self, h, k):
        x = h % (2 * self.step)
        m = ((self.step - np.abs(x - self.step)) * k) >> self.shift
        sextant = h // self.step
        if sextant.size and (sextant.min() < 0 or sextant.max() > 5):
            raise IndexError("hue outside its six sextants")
        zero = np.zeros_like(k)
        # (r, g, b) of each sextant, as in the one-pixel table.
        r = np.choose(sextant, (k, m, zero, zero, m, k))
        g = np.choose(sextant, (m, k, k, m, zero, zero))
        b = np.choose(sextant, (zero, zero, m, k, k, m))
        return np.stack((b, g, r), axis=1)

    def set_luminance(self, c, y):
        delta = y - self.luminance(c)
        return np.clip(c[:, :3] + delta[:, None], 0, 255)

    def compose(self, h, k, y):
        coloured = self.set_luminance(self.hue_to_colour(h, k), y)
        grey = np.repeat(y[:, None], 3, axis=1)
        return np.where((k == 0)[:, None], grey, coloured)


def taper_chroma(k, y):
    return np.where(y > 180, trunc_div((255 - y) * k, 75), np.where(y < 60, trunc_div(k * y, 60), k))


PORTABLE = Arithmetic(luminance, hue, 256, 8)
BLOCK = Arithmetic(luminance_block, functools.partial(hue, block=True), 32, 5)


def hue_mode(s, d, a=PORTABLE):
    k = np.where(chroma(s) != 0, chroma(d), 0)
    return a.compose(a.hue(s), k, a.luminance(d))


def _layer_chroma(s, d, hue_from, a):
    y = a.luminance(d)
    k = chroma(s)
    kd = chroma(d)
    k = np.where(kd < 5, trunc_div(k * kd, 5), k)
    return a.compose(a.hue(hue_from), taper_chroma(k, y), y)


def saturation_mode(s, d, a=PORTABLE):
    return _layer_chroma(s, d, d, a)


def lightness_mode(s, d, a=PORTABLE):
    y = a.luminance(s)
    k = np.where(y > 244, (255 - y) >> 1, chroma(d))
    return a.compose(a.hue(d), k, y)


def colour_mode(s, d, a=PORTABLE):
    return _layer_chroma(s, d, s, a)


def darker_colour(s, d):
    return np.where((luminance(d) < luminance(s))[:, None], d[:, :3], s[:, :3])


def lighter_colour(s, d):
    return np.where((luminance(s) < luminance(d))[:, None], d[:, :3], s[:, :3])


COMPONENT = {11: hue_mode, 12: saturation_mode, 13: lightness_mode, 22: colour_mode}
MODES = {0: lambda s, d: s[:, :3], 27: lambda s, d: s[:, :3], 25: darker_colour, 26: lighter_colour}
MODES.update(COMPONENT)


@functools.lru_cache(maxsize=None)
def channel_table(mode, block=False):
    """table[s, d]: the one-pixel (or, with block, the 8-pixel block's)
    channel function of a per-channel mode."""
    channel = (ref.BLOCK_CHANNELS if block else ref.CHANNELS)[mode]
    return np.array([[channel(s, d) for d in range(256)] for s in range(256)], dtype=np.int64)


def mode_colour(mode, s, d, block=False):
    if block and mode in COMPONENT:
        return COMPONENT[mode](s, d, BLOCK)
    if mode in MODES:
        return MODES[mode](s, d)
    return channel_table(mode, block)[s[:, :3], d[:, :3]]


def plain(mode, s, d, op, block=False):
    """Layer s over base d, (n, 4) each: the target's pixels afterwards (d
    where the one-pixel form gives None, writing nothing); block: the mode
    colour of the 8-pixel block (the frame is the same)."""
    A = (op * s[:, 3]) >> 8
    dA = d[:, 3]
    if mode == ref.CLEAR:
        out = np.concatenate((d[:, :3], (dA * (255 - A) // 255)[:, None]), axis=1)
        written = A > 0
    else:
        Wd = dA * (255 - A) // 255
        Ws = A * (255 - dA) // 255
        Wb = A * dA // 255
        Ao = A + Wd
        f = mode_colour(mode, s, d, block)
        mix = (d[:, :3] * Wd[:, None] + s[:, :3] * Ws[:, None] + f * Wb[:, None]) // np.maximum(Ao, 1)[:, None]
        out = np.concatenate((np.minimum(mix, 255), Ao[:, None]), axis=1)
        written = A != 0
    return np.where(written[:, None], out, d)
