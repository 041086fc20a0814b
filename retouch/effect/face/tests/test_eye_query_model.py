"""The eye-enlarge source-point query of the probe against a NumPy model of
the closed form: the right eye's pull first, then the left eye's, each
0.4 * amount / 100 * profile(rounded squared distance) of the distance to
the exact centre, clamped to the image."""
import os
import struct
import subprocess

import numpy as np
import pytest

PROBE = os.path.join("retouch", "effect", "face", "eye_query_probe")
W, H = 80, 60


def pull(pts, left, right, amount):
    left, right = np.asarray(left, float), np.asarray(right, float)
    radius = np.hypot(*(left - right)) / 2
    if radius == 0:
        return pts
    d = pts - (left + right) / 2
    m = np.trunc((d ** 2).sum(axis=1) * 250 / radius ** 2 + 0.5)
    p = ((np.cos(np.sqrt(m / 250) * 3.141592654) + 1) * 0.5) ** 0.7
    f = np.where(m > 249, 0.0, amount / 100 * p * 0.4)
    out = pts - d * f[:, None]
    moved = np.stack([np.clip(out[:, 0], 0, W - 1), np.clip(out[:, 1], 0, H - 1)], axis=1)
    return np.where((m > 249)[:, None], pts, moved)


def run(eyes, amount, pts):
    corners = [c for corner in eyes for c in corner] + [0.0, 0.0]
    data = struct.pack("<4i", W, H, amount, len(pts)) + struct.pack("<10d", *corners)
    data += np.asarray(pts, "<f8").tobytes()
    done = subprocess.run([PROBE], input=data, stdout=subprocess.PIPE, check=True, timeout=60)
    rec = np.frombuffer(done.stdout, dtype=np.dtype([("hr", "<i4"), ("x", "<f8"), ("y", "<f8")]))
    return rec["hr"], np.stack([rec["x"], rec["y"]], axis=1)


EYES = {
    "apart": [(12.3, 20.1), (27.9, 21.4), (44.2, 22.0), (58.6, 20.7)],
    "overlapping": [(20.0, 30.0), (36.0, 30.0), (30.0, 31.0), (46.0, 29.5)],
    "flat left eye": [(20.0, 30.0), (20.0, 30.0), (44.2, 22.0), (58.6, 20.7)],
    "at the border": [(-6.0, 2.0), (8.0, 3.0), (70.0, 55.0), (86.0, 57.0)],
}


@pytest.mark.parametrize("name", sorted(EYES))
@pytest.mark.parametrize("amount", [100, 37, -20, 0])
def test_query_matches_the_closed_form(name, amount):
    eyes = EYES[name]
    xs, ys = np.meshgrid(np.arange(-2.0, W + 2, 0.75), np.arange(-2.0, H + 2, 0.8))
    pts = np.stack([xs.ravel(), ys.ravel()], axis=1)
    hr, got = run(eyes, amount, pts)
    if amount <= 0:
        assert (hr == 1).all()
        assert (got == -1.0).all()  # nothing written
        return
    assert (hr == 0).all()
    want = pull(pull(pts, eyes[2], eyes[3], amount), eyes[0], eyes[1], amount)
    np.testing.assert_allclose(got, want, rtol=0, atol=1e-9)
