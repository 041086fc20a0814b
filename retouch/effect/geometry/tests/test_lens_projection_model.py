"""The lens model's perspective projection against a NumPy model of its
construction: the flat quadrangle turned about the horizontal and then the
vertical axis, projected from the focus distance, and the perspective
transform from the centred half-size rectangle onto it (its corners go to
the solver in single precision), inverted by cofactors. Corners, matrix and
inverse within 1e-9."""

import os
import subprocess

import numpy as np
import pytest

TOOL = os.path.join("retouch", "effect", "geometry", "lens_projection_tool")
PI = 3.141592654

CASES = [
    (1000, 750, 100, 0),
    (1000, 750, -100, 0),
    (1000, 750, 0, 100),
    (1000, 750, 0, -37),
    (1001, 667, 23, -61),
    (640, 960, -45, 80),
    (37, 23, 12, 9),
    (4, 4, 50, 50),
]


def quad(w, h, v, hz):
    cx, cy = (w - 1) * 0.5, (h - 1) * 0.5
    x = np.array([-cx / 2, ((w - 1) - cx) / 2, ((w - 1) - cx) / 2, -cx / 2])
    y = np.array([-cy / 2, -cy / 2, ((h - 1) - cy) / 2, ((h - 1) - cy) / 2])
    z = np.zeros(4)
    if v:
        t = v / 100 * 35 * PI / 180
        y, z = y * np.cos(t) - z * np.sin(t), z * np.cos(t) + y * np.sin(t)
    if hz:
        p = hz / 100 * 35 * PI / 180
        x, z = x * np.cos(p) + z * np.sin(p), z * np.cos(p) - x * np.sin(p)
    f = max(w, h) // 2
    return np.stack([x * f / (f - z) + cx, y * f / (f - z) + cy], axis=1)


def rectangle(w, h):
    x0, y0 = w // 4, h // 4
    x1, y1 = x0 + w // 2 - 1, y0 + h // 2 - 1
    return np.array([[x0, y0], [x1, y0], [x1, y1], [x0, y1]], dtype=float)


def perspective(src, dst):
    """The solver's system as it is built: points and their products in
    single precision, solved in double."""
    src = src.astype(np.float32)
    dst = dst.astype(np.float32)
    a = np.zeros((8, 8))
    b = np.zeros(8)
    for i in range(4):
        (x, y), (u, v) = src[i], dst[i]
        a[i] = [x, y, 1, 0, 0, 0, -x * u, -y * u]
        a[i + 4] = [0, 0, 0, x, y, 1, -x * v, -y * v]
        b[i], b[i + 4] = u, v
    c = np.linalg.solve(a, b)
    return np.append(c, 1.0).reshape(3, 3)


def cofactor_inverse(m):
    cof = np.array([[np.linalg.det(np.delete(np.delete(m, r, 0), k, 1)) * (-1) ** (r + k) for k in range(3)]
                    for r in range(3)])
    return cof.T / np.linalg.det(m)


def mapped(m, pts):
    h = np.c_[pts, np.ones(4)] @ m.T
    return h[:, :2] / h[:, 2:]


@pytest.fixture(scope="module")
def results():
    if not os.path.exists(TOOL):
        pytest.fail(f"{TOOL} is not built")
    text = "".join(f"{w} {h} {v} {hz}\n" for w, h, v, hz in CASES)
    out = subprocess.run([TOOL], input=text, capture_output=True, text=True, check=True).stdout.splitlines()
    assert len(out) == len(CASES)
    return out


@pytest.mark.parametrize("index", range(len(CASES)))
def test_projection_matches_model(results, index):
    w, h, v, hz = CASES[index]
    got = np.array([float(t) for t in results[index].split()])
    corners, proj, inv = got[:8].reshape(4, 2), got[8:17].reshape(3, 3), got[17:].reshape(3, 3)
    q = quad(w, h, v, hz)
    m = perspective(rectangle(w, h), q)
    assert np.allclose(proj, m, rtol=0, atol=1e-9)
    assert np.allclose(inv, cofactor_inverse(m), rtol=0, atol=1e-9)
    assert np.allclose(corners, mapped(m, rectangle(w, h)), rtol=0, atol=1e-9)
    # The single-precision hand-over moves a corner by its float rounding only.
    assert np.allclose(corners, q, rtol=0, atol=1e-4 * max(w, h))


def test_degenerate_size_has_no_projection():
    out = subprocess.run([TOOL], input="1 1 10 0\n3 1 0 20\n", capture_output=True, text=True,
                         check=True).stdout.split()
    assert out == ["fail", "fail"]
