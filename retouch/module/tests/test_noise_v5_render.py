"""Version-5 noise reduction and the defringe through the staged engine, on
16-bit pictures: the noise goes (PSNR against the clean picture rises), a
tile renders as the whole does, a picture the core cuts into several blocks
has no black or untouched band, and the defringe renders."""

import array
import math
import random

import numpy as np

from conftest import INFO_OUTPUT_BUFFER

PY_SET_NOISE = 22
PY_SET_DEFRINGE = 33
EFFECT_VERSION_5 = 80
NOISE = {"LNsAmnt": 80, "LNsDtl": 50, "LNsCtr": 0, "CNsAmt": 50, "CNsDtl": 50, "EffVer": EFFECT_VERSION_5}
SIGMA = 10 * 257  # 10 levels of 8 bits, in 16-bit samples


def samples(picture):
    """A picture's 16-bit samples as an (n, 4) int64 array."""
    return np.frombuffer(picture, dtype=np.uint16).reshape(-1, 4).astype(np.int64)


def clean_picture(w, h):
    """Smooth colour waves, opaque: four 16-bit samples a pixel."""
    col = np.array([int(9000 * math.sin(x * 0.013)) for x in range(w)], dtype=np.int64)
    row = np.array([int(7000 * math.cos(y * 0.011)) for y in range(h)], dtype=np.int64)
    v = (28000 + col[None, :] + row[:, None]).ravel()
    px = np.stack((np.trunc(v * 0.8), v, np.trunc(v * 1.1), np.full_like(v, 65535)), axis=1)
    return array.array("H", px.astype(np.uint16).tobytes())


def gauss_values(rng, count, sigma):
    """The next `count` values of rng.gauss(0, sigma), one call after the
    other, computed at once: each pair of values takes two random() numbers
    (four 32-bit words of the generator, in order), the first a value's
    angle, the second its radius; cos gives the first value of the pair and
    sin the second. The logarithm, cosine and sine are the math module's,
    element by element, so every value is the one the call gives."""
    assert rng.gauss_next is None
    check = random.Random()
    check.setstate(rng.getstate())
    pairs = (count + 1) // 2
    z = np.empty(2 * pairs)
    # In runs of pairs, so that the temporaries stay small.
    for first in range(0, pairs, 1 << 15):
        n = min(1 << 15, pairs - first)
        words = np.frombuffer(rng.getrandbits(128 * n).to_bytes(16 * n, "little"), dtype=np.uint32)
        words = words.reshape(n, 2, 2)
        # random(): 53 bits from two words, exact in doubles.
        u = ((words[:, :, 0] >> 5) * 67108864.0 + (words[:, :, 1] >> 6)) * (1.0 / 9007199254740992.0)
        x2pi = (u[:, 0] * (2.0 * math.pi)).tolist()
        g2rad = np.sqrt(-2.0 * np.fromiter(map(math.log, (1.0 - u[:, 1]).tolist()), float, n))
        z[2 * first:2 * (first + n):2] = np.fromiter(map(math.cos, x2pi), float, n) * g2rad
        z[2 * first + 1:2 * (first + n):2] = np.fromiter(map(math.sin, x2pi), float, n) * g2rad
    values = 0.0 + z[:count] * sigma
    # The interpreter's own gauss agrees on the first values.
    assert values[:4].tolist() == [check.gauss(0, sigma) for _ in range(min(4, count))]
    return values


def with_noise(clean, sigma, seed):
    """Gaussian noise on every colour sample (rng.gauss(0, sigma) in sample
    order, truncated), clamped to 16 bits."""
    px = samples(clean)
    noise = np.trunc(gauss_values(random.Random(seed), 3 * len(px), sigma)).astype(np.int64)
    px[:, :3] = np.clip(px[:, :3] + noise.reshape(-1, 3), 0, 65535)
    return array.array("H", px.astype(np.uint16).tobytes())


def psnr(a, b):
    d = samples(a)[:, :3] - samples(b)[:, :3]
    se = int((d * d).sum())
    return 10 * math.log10(65535.0 ** 2 / (se / d.size))


def region_difference(tile, whole, w, region):
    """Sum and largest absolute difference of the colour samples of `tile`
    and of the rectangle `region` (x, y, side, side) of `whole` (w wide)."""
    tx, ty, t = region
    got = samples(tile).reshape(t, t, 4)[:, :, :3]
    want = samples(whole).reshape(-1, w, 4)[ty:ty + t, tx:tx + t, :3]
    d = np.abs(got - want)
    return int(d.sum()), int(d.max())


def render(rb, buffers, bridge, picture, w, h, tasks, region=None):
    """One render of the 16-bit `picture` with `tasks`; `region` (x, y, w, h)
    of the picture into an output of its size, the whole picture by default.
    Answers the result record and the output's samples."""
    data = picture.tobytes()
    src, reg = buffers.make(w, h, 8, data), buffers.make(w, h, 8, data)
    assert rb.PyRetouchBridge_SetImage(bridge, 1, src) == 0
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {}, reg) == 0
    for kind, record in tasks:
        assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, kind, record) == 0
    x, y, ow, oh = region or (0, 0, w, h)
    result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, (x, y, ow, oh, 0.0),
                                                 INFO_OUTPUT_BUFFER, ow, oh, 8)
    pixels = None
    if result["Output"]:
        out = rb.PyRetouchBridge_GetOutputBuffer(bridge)
        pixels = array.array("H", buffers.pixels(out))
        buffers.release(out)
    buffers.release(src, reg)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    return result, pixels


def test_version5_noise_raises_psnr_and_a_tile_matches_the_whole(rb, buffers, bridge):
    w, h = 1600, 1200
    clean = clean_picture(w, h)
    noisy = with_noise(clean, SIGMA, 1)
    result, whole = render(rb, buffers, bridge, noisy, w, h, [(PY_SET_NOISE, NOISE)])
    assert result["EditHResult"] == 0 and whole is not None
    before, after = psnr(noisy, clean), psnr(whole, clean)
    print(f"version-5 noise 1600 x 1200, sigma {SIGMA}: PSNR {before:.2f} dB -> {after:.2f} dB")
    assert after > before + 3
    assert all(whole[i] == 65535 for i in range(3, len(whole), 4 * 97))
    # A 256 x 256 tile: the same pixels as the whole render within a bound,
    # as its bands are cut elsewhere: the mean within a twentieth of the
    # noise's mean deviation (0.8 sigma), the worst within two sigma
    # (measured: mean 69, worst 3458).
    tx, ty, t = 640, 512, 256
    result, tile = render(rb, buffers, bridge, noisy, w, h, [(PY_SET_NOISE, NOISE)], (tx, ty, t, t))
    assert result["EditHResult"] == 0 and tile is not None
    total, worst = region_difference(tile, whole, w, (tx, ty, t))
    mean = total / (3 * t * t)
    print(f"tile against whole: mean {mean:.2f}, worst {worst}")
    assert mean < 0.8 * SIGMA / 20 and worst < 2 * SIGMA


def test_version5_noise_on_several_blocks_has_no_black_or_untouched_band(rb, buffers, bridge):
    # 4,096 x 3,000: above 12,000,000 pixels the core denoises several
    # blocks at once. A flat grey with noise rows taken from one long noisy
    # row at random places.
    w, h = 4096, 3000
    rng = random.Random(2)
    long_row = array.array("H", [0] * (4 * (w + 1024)))
    for i in range(len(long_row)):
        long_row[i] = 65535 if i % 4 == 3 else max(0, min(65535, 30000 + int(rng.gauss(0, SIGMA))))
    picture = array.array("H")
    for _ in range(h):
        o = 4 * rng.randrange(1024)
        picture.extend(long_row[o:o + 4 * w])
    result, out = render(rb, buffers, bridge, picture, w, h, [(PY_SET_NOISE, NOISE)])
    assert result["EditHResult"] == 0 and out is not None
    # Every band of 16 rows: its first row not black, nearer the grey than
    # the source row (the noise reduced).
    for y in range(0, h, 16):
        row = slice(4 * w * y, 4 * w * (y + 1))
        got, was = out[row], picture[row]
        assert any(got[i] for i in range(0, len(got), 4)), y
        spread_out = sum(abs(got[i] - 30000) for i in range(0, len(got), 4 * 7))
        spread_in = sum(abs(was[i] - 30000) for i in range(0, len(was), 4 * 7))
        assert spread_out < spread_in / 2, y


def test_defringe_render_answers_success(rb, buffers, bridge):
    w, h = 320, 240
    picture = with_noise(clean_picture(w, h), SIGMA, 3)
    result, out = render(rb, buffers, bridge, picture, w, h, [(PY_SET_DEFRINGE, {"DFAmnt": 4, "DFHL": 50})])
    assert result["EditHResult"] == 0 and out is not None
    assert any(out[i] for i in range(0, len(out), 4 * 31))
