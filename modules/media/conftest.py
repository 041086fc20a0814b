"""Fixtures of the media modules' script tests: the WAV files they write,
the outside programs (ffmpeg, ffprobe) that write and read others, and the
sound device of the tests that play sound (`alsa`)."""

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


NO_DEVICE = "pcm.!default { type hw card 99 }\n"
FILE_SINK = """\
pcm.!default {{ type plug slave {{ pcm "sink" format S16_LE }} }}
pcm.sink {{ type file slave.pcm {{ type null }} file "{path}" format "wav" }}
"""


class Alsa:
    """ALSA configurations of the test's own (ALSA_CONFIG_PATH), so that no
    test reaches the machine's sound. By default the default device cannot
    be opened; `sink()` routes it to ALSA's file plugin instead (a WAV file
    of 16-bit samples, with a null device behind it that takes them at
    once)."""

    def __init__(self, folder, monkeypatch):
        self.folder, self.monkeypatch = folder, monkeypatch
        self.use("no-device.conf", NO_DEVICE)

    def use(self, name, text):
        # A file of its own each: ALSA reads a configuration again when its
        # path changes (a rewrite within the same second may go unseen).
        (self.folder / name).write_text(text)
        self.monkeypatch.setenv("ALSA_CONFIG_PATH", str(self.folder / name))

    def sink(self):
        """The file the default device writes from the next opening of it."""
        path = self.folder / "sink.wav"
        self.use("sink.conf", FILE_SINK.format(path=path))
        return path


@pytest.fixture
def alsa(tmp_path, monkeypatch):
    return Alsa(tmp_path, monkeypatch)
