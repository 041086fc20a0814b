"""Version-4 noise reduction through the bridge with the engines staged in
Kernel/ImageRetouch/: the retouch core sends its noise effect of version 4
to Ambrel4.so. The noise goes (PSNR against the clean picture rises), a
flat grey stays grey, a region renders close to the same rectangle of the
whole render, and without the file the render fails."""

import array
import os
import subprocess
import sys

import numpy as np
import pytest

from test_noise_v5_render import clean_picture, psnr, region_difference, render, samples, with_noise

PY_SET_NOISE = 22
EFFECT_VERSION_4 = 64
NOISE = {"LNsAmnt": 60, "LNsDtl": 50, "LNsCtr": 0, "CNsAmt": 60, "CNsDtl": 50, "EffVer": EFFECT_VERSION_4}
SIGMA = 10 * 257  # 10 levels of 8 bits, in 16-bit samples
W, H = 1200, 900


def flat(w, h, value):
    return array.array("H", [value, value, value, 65535] * (w * h))


def test_version4_noise_raises_psnr(rb, buffers, bridge):
    clean = clean_picture(W, H)
    noisy = with_noise(clean, SIGMA, 11)
    result, whole = render(rb, buffers, bridge, noisy, W, H, [(PY_SET_NOISE, NOISE)])
    assert result["EditHResult"] == 0 and whole is not None
    before, after = psnr(noisy, clean), psnr(whole, clean)
    print(f"version-4 noise {W} x {H}, sigma {SIGMA}: PSNR {before:.2f} dB -> {after:.2f} dB")
    assert after >= before + 3
    # Opaque, and no black band anywhere (every block was delivered).
    assert all(whole[i] == 65535 for i in range(3, len(whole), 4 * 97))
    for y in range(0, H, 8):
        row = whole[4 * W * y:4 * W * (y + 1)]
        assert any(row[i] for i in range(0, len(row), 4)), y

    # One 256 x 256 region: the engine is prepared on that region alone, so
    # its units, contrast regions and edges differ from the whole render's.
    tx, ty, t = 512, 384, 256
    result, tile = render(rb, buffers, bridge, noisy, W, H, [(PY_SET_NOISE, NOISE)], (tx, ty, t, t))
    assert result["EditHResult"] == 0 and tile is not None
    total, worst = region_difference(tile, whole, W, (tx, ty, t))
    mean = total / (3 * t * t)
    print(f"region against whole: mean {mean:.1f}, worst {worst} (sigma {SIGMA})")
    assert mean < SIGMA / 4 and worst < 3 * SIGMA


def srgb_level(v):
    """The 16-bit step of one 8-bit level of the engine's working picture
    (sRGB-encoded) at the linear 16-bit value v."""
    def encode(x):
        return 12.92 * x if x <= 0.0031308 else 1.055 * x ** (1 / 2.4) - 0.055

    def decode(s):
        return s / 12.92 if s <= 0.04045 else ((s + 0.055) / 1.055) ** 2.4
    s = encode(v / 65535)
    return (decode(min(1.0, s + 1 / 255)) - decode(s)) * 65535


@pytest.mark.parametrize("grey", [8000, 30000, 52000])
def test_version4_noise_keeps_a_flat_grey(rb, buffers, bridge, grey):
    w, h = 320, 240
    result, out = render(rb, buffers, bridge, flat(w, h, grey), w, h, [(PY_SET_NOISE, NOISE)])
    assert result["EditHResult"] == 0 and out is not None
    level = srgb_level(grey)
    px = samples(out)
    luma = float(np.abs(0.114 * px[:, 0] + 0.587 * px[:, 1] + 0.299 * px[:, 2] - grey).max())
    channel = int(np.abs(px[:, :3] - grey).max())
    print(f"flat grey {grey}: worst luma {luma / level:.2f} levels, worst channel {channel / level:.2f} levels"
          f" (a level is {level:.0f} here)")
    # Within one level of the 8-bit working picture, each channel too: the
    # engine gives a flat 8-bit grey back exactly (neither its wavelet passes
    # nor its Wiener filter's border move it), so the chroma planes stay
    # neutral; what is left is the conversion to and from the 8-bit working
    # picture.
    assert luma <= 1.0 * level
    assert channel <= 1.0 * level


@pytest.mark.parametrize("staged", [True, False])
def test_version4_noise_is_the_staged_engines(app_copy, tmp_path, staged):
    """In a copy of the tree the version-4 noise renders while Ambrel4.so is
    staged; without it the render fails and gives no picture."""
    if not staged:
        (app_copy / "Kernel" / "ImageRetouch" / "Ambrel4.so").unlink()
    script = """
import sys
sys.path[:0] = [sys.argv[1], sys.argv[2]]
import conftest
import PyRetouchBridge, _PyRetouchBridge as rb
import test_v4_noise_render as t
bridge = rb.new_PyRetouchBridge()
source = t.with_noise(t.clean_picture(96, 64), t.SIGMA, 5)
result, out = t.render(rb, conftest.Buffers(rb), bridge, source, 96, 64, [(t.PY_SET_NOISE, t.NOISE)])
print("failed" if result["EditHResult"] or out is None else "same" if out == source else "changed")
rb.PyRetouchBridge_Close(bridge)
rb.delete_PyRetouchBridge(bridge)
"""
    proc = subprocess.run([sys.executable, "-c", script, os.path.dirname(os.path.abspath(__file__)),
                           str(app_copy / "Modules")], cwd=str(tmp_path), capture_output=True, text=True,
                          timeout=120, env=dict(os.environ, VX_APP_DIR=str(app_copy)))
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert proc.stdout.split() == ["changed" if staged else "failed"], proc.stdout
