"""Fixtures of the media modules' script tests: the WAV files they write."""

import struct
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
