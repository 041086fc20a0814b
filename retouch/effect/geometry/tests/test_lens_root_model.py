"""The lens model's root-ratio tables against NumPy's polynomial roots: entry
k is x / (k / R) for the real root x of x + p1 x^3 + p2 x^5 + p3 x^7 = k / R
(entry 0 repeats entry 1), within 1e-9."""

import os
import subprocess

import numpy as np
import pytest

TOOL = os.path.join("retouch", "effect", "geometry", "lens_root_tool")

CASES = [
    (64.03, -0.08, 0.02, -0.004),
    (64.03, 0.15, -0.05, 0.01),
    (500.4, -0.2, 0.05, 0.0),
    (12.5, 0.0, 0.0, 0.3),
]


def root_ratios(R, p1, p2, p3):
    out = []
    for k in range(1, int(2.5 + R)):
        t = k / R
        roots = np.roots([p3, 0.0, p2, 0.0, p1, 0.0, 1.0, -t])
        real = roots[np.abs(roots.imag) < 1e-9].real
        # The root Newton reaches from 1 / R: the real one nearest the target.
        x = real[np.argmin(np.abs(real - t))]
        out.append(x / t)
    return [out[0]] + out


@pytest.fixture(scope="module")
def tables():
    if not os.path.exists(TOOL):
        pytest.fail(f"{TOOL} is not built")
    text = "".join("%r %r %r %r\n" % c for c in CASES)
    run = subprocess.run([TOOL], input=text, capture_output=True, text=True, check=True, timeout=60)
    return [[float(v) for v in line.split()] for line in run.stdout.splitlines()]


@pytest.mark.parametrize("index", range(len(CASES)))
def test_root_table_matches_numpy(tables, index):
    expected = root_ratios(*CASES[index])
    assert len(tables[index]) == len(expected)
    np.testing.assert_allclose(tables[index], expected, rtol=0, atol=1e-9)
