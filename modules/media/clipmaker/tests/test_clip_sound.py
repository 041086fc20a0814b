"""A movie's sound played by the clip maker: through the default device (a
file, ../../conftest.py) at the player's volume, the movie's own decoded
samples; without a device the movie plays as before, on the clock alone."""

import time
import wave

import numpy as np
import pytest

from test_clip_maker import Events, cm  # noqa: F401  (the module fixture)

RATE = 11025


@pytest.fixture
def movie(tmp_path, write_wav, run_tool):
    """A 2 s movie (grey pictures, a chirp) and its sound as FFmpeg decodes
    it."""
    t = np.arange(2 * RATE) / RATE
    chirp = np.round(9000 * np.sin(2 * np.pi * (220 + 330 * t) * t)).astype(np.int16)
    sound = write_wav(tmp_path / "chirp.wav", chirp.tolist(), rate=RATE)
    path = str(tmp_path / "movie.mov")
    run_tool("/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=gray:s=64x48:r=25:d=2", "-i", sound,
             "-map", "0:v", "-map", "1:a", "-c:v", "mjpeg", "-c:a", "pcm_s16le", path)
    decoded = run_tool("/usr/bin/ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-ac", "1", "-")
    return path, np.frombuffer(decoded, dtype="<i2").astype(float)


def play_through(cm, o, ev, volumes):  # noqa: F811
    """Plays the open movie from its start once at each volume; the real
    time each run took."""
    took = []
    for k, volume in enumerate(volumes):
        cm.PyClipMaker_setVolume(o, volume)
        assert cm.PyClipMaker_Stop(o) and cm.PyClipMaker_GetCurrentPos(o) == 0
        started = time.monotonic()
        cm.PyClipMaker_Play(o)
        ev.wait_for("WM_CMK_PLAY_COMPLETE", k + 1)
        took.append(time.monotonic() - started)
    return took


def test_movie_sound_reaches_the_device_at_the_volume(cm, alsa, movie):  # noqa: F811
    path, decoded = movie
    assert len(decoded) == 2 * RATE
    # No device: the pictures keep their time without sound.
    o = cm.new_PyClipMaker()
    ev = Events()
    cm.PyClipMaker_SetCallback(o, ev)
    assert cm.PyClipMaker_OpenFile(o, path, False, False, 0) is True
    ev.wait_for("WM_CMK_STATUS_READYTOPLAY")
    assert min(play_through(cm, o, ev, [1.0])) >= 1.9
    cm.delete_PyClipMaker(o)

    sink = alsa.sink()
    o = cm.new_PyClipMaker()
    ev = Events()
    cm.PyClipMaker_SetCallback(o, ev)
    assert cm.PyClipMaker_OpenFile(o, path, False, False, 0) is True
    ev.wait_for("WM_CMK_STATUS_READYTOPLAY")
    # The sink takes the samples at once; the player's clock, which the
    # pictures follow, keeps to the sound's time.
    took = play_through(cm, o, ev, [1.0, 0.25])
    assert cm.PyClipMaker_getVolume(o) == 0.25
    cm.delete_PyClipMaker(o)  # the device closed: the file is whole
    assert min(took) >= 1.9, took
    with wave.open(str(sink)) as w:
        assert (w.getframerate(), w.getnchannels(), w.getsampwidth()) == (RATE, 1, 2)
        played = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(float)
    n = len(decoded)
    assert len(played) == 2 * n
    loud, quiet = played[:n], played[n:]
    for samples in (loud, quiet):
        assert np.corrcoef(samples, decoded)[0, 1] >= 0.95
    assert np.sqrt(np.mean(quiet ** 2) / np.mean(loud ** 2)) == pytest.approx(0.25, abs=0.01)
