"""Hostile values per adjustment family (hostile_values.py), each group in a
child process held to a time and an address-space limit: a crash, a hang
or an allocation sized by a value fails its group and not the run. No
value may make a render of the picture grow the peak resident size by
more than a stated multiple of the picture, and the child's peak stays
within a fixed bound besides."""

import os
import resource
import subprocess
import sys

import pytest

from hostile_values import GROUPS, H, W

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hostile_values.py")
TIME_LIMIT = 600
# The interpreter, the plug-in and the pool's stacks take about 150 MiB; a
# render of the small picture adds a few. A value that sizes memory by
# itself (a 1 GB ellipse, a 792 MB brush pattern) passes this bound.
PEAK_LIMIT_KIB = 600 * 1024
# What one value may add to the peak of a render of the picture, beyond what
# the step costs on an ordinary value: 32 times the picture's 16-bit working
# copy (1.7 MiB for 96 x 72). Scratch sized by the part of a shape that
# meets the picture stays well within it; scratch sized by the value (an
# 8000-pixel face or ellipse, a radius of 10^4) passes it by far.
PICTURE_KIB = W * H * 8 / 1024
PER_VALUE_LIMIT_KIB = 32 * PICTURE_KIB
# Under AddressSanitizer the address space is the sanitizer's to reserve;
# its own limit on one allocation takes the place of the address-space one.
SANITIZED = "asan" in os.environ.get("LD_PRELOAD", "")
ADDRESS_LIMIT = 6 << 30


def limits():
    if not SANITIZED:
        resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_LIMIT, ADDRESS_LIMIT))


@pytest.mark.parametrize("group", GROUPS)
def test_every_hostile_value_is_answered(app_dir, group):
    env = dict(os.environ)
    if SANITIZED:
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":allocator_may_return_null=1:max_allocation_size_mb=2048"
    try:
        proc = subprocess.run([sys.executable, RUNNER, os.path.join(app_dir, "Modules"), group],
                              capture_output=True, text=True, timeout=TIME_LIMIT, env=env, preexec_fn=limits)
    except subprocess.TimeoutExpired as hung:
        pytest.fail(f"{group} did not end within {TIME_LIMIT} s:\n{hung.stdout}\n{hung.stderr}")
    lines = proc.stdout.splitlines()
    assert proc.returncode == 0, proc.stdout[-4000:] + proc.stderr[-4000:]
    assert lines[-2:-1] == ["ok"], proc.stdout[-4000:]
    if not SANITIZED:
        peak, largest = (int(v) for v in lines[-1].split())
        assert peak < PEAK_LIMIT_KIB, f"{group} peaked at {peak // 1024} MiB"
        assert largest < PER_VALUE_LIMIT_KIB, lines[-3]
