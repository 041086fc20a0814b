"""The sound device of the audio box's script tests: ALSA configurations of
their own (ALSA_CONFIG_PATH), so that no test reaches the machine's sound.
By default the default device cannot be opened; `alsa.sink()` routes it to
ALSA's file plugin instead (a WAV file of 16-bit samples, with a null device
behind it that takes them at once)."""

import pytest

NO_DEVICE = "pcm.!default { type hw card 99 }\n"
FILE_SINK = """\
pcm.!default {{ type plug slave {{ pcm "sink" format S16_LE }} }}
pcm.sink {{ type file slave.pcm {{ type null }} file "{path}" format "wav" }}
"""


class Alsa:
    def __init__(self, folder, monkeypatch):
        self.folder, self.monkeypatch = folder, monkeypatch
        self.use("no-device.conf", NO_DEVICE)

    def use(self, name, text):
        # A file of its own each: ALSA reads a configuration again when its
        # path changes (a rewrite within the same second may go unseen).
        (self.folder / name).write_text(text)
        self.monkeypatch.setenv("ALSA_CONFIG_PATH", str(self.folder / name))

    def sink(self):
        """The file the default device writes from the next box's opening."""
        path = self.folder / "sink.wav"
        self.use("sink.conf", FILE_SINK.format(path=path))
        return path


@pytest.fixture(autouse=True)
def alsa(tmp_path, monkeypatch):
    return Alsa(tmp_path, monkeypatch)
