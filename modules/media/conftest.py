"""Fixtures of the media modules' script tests: the WAV files they write,
and the outside programs (ffmpeg, ffprobe) that write and read others."""

import os
import struct
import subprocess
import wave

import pytest


def _write_wav(path, samples, rate=8000):
    """A 16-bit mono WAV file of `samples` (integers) at `rate`."""
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))
    return str(path)


@pytest.fixture(scope="session")
def write_wav():
    return _write_wav


def _run_tool(*args):
    """An outside program's standard output; it runs without the sanitizer
    runtime the tests preload."""
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    return subprocess.run(args, check=True, capture_output=True, env=env).stdout


@pytest.fixture(scope="session")
def run_tool():
    return _run_tool
