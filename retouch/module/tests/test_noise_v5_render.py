"""Version-5 noise reduction and the defringe through the staged engine, on
16-bit pictures: the noise goes (PSNR against the clean picture rises), a
tile renders as the whole does, a picture the core cuts into several blocks
has no black or untouched band, and the defringe renders."""

import array
import math
import random

from conftest import INFO_OUTPUT_BUFFER

PY_SET_NOISE = 22
PY_SET_DEFRINGE = 33
EFFECT_VERSION_5 = 80
NOISE = {"LNsAmnt": 80, "LNsDtl": 50, "LNsCtr": 0, "CNsAmt": 50, "CNsDtl": 50, "EffVer": EFFECT_VERSION_5}
SIGMA = 10 * 257  # 10 levels of 8 bits, in 16-bit samples


def clean_picture(w, h):
    """Smooth colour waves, opaque: four 16-bit samples a pixel."""
    px = array.array("H", bytes(8 * w * h))
    col = [int(9000 * math.sin(x * 0.013)) for x in range(w)]
    for y in range(h):
        row = int(7000 * math.cos(y * 0.011))
        base = 4 * w * y
        for x in range(w):
            v = 28000 + col[x] + row
            i = base + 4 * x
            px[i], px[i + 1], px[i + 2], px[i + 3] = int(v * 0.8), v, int(v * 1.1), 65535
    return px


def with_noise(clean, sigma, seed):
    rng = random.Random(seed)
    out = array.array("H", clean)
    for i in range(len(out)):
        if i % 4 != 3:
            out[i] = max(0, min(65535, out[i] + int(rng.gauss(0, sigma))))
    return out


def psnr(a, b):
    se = 0
    n = 0
    for i in range(0, len(a), 4):
        for k in range(3):
            d = a[i + k] - b[i + k]
            se += d * d
        n += 3
    return 10 * math.log10(65535.0 ** 2 / (se / n))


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
    total = worst = 0
    for y in range(t):
        for x in range(t):
            i, j = 4 * (y * t + x), 4 * ((ty + y) * w + tx + x)
            for k in range(3):
                d = abs(tile[i + k] - whole[j + k])
                total += d
                worst = max(worst, d)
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
