"""The audio box's sound reaching the device: a played second of a chirp
read back from the file device (conftest.py), at full volume and then at a
quarter, compared with the file's samples."""

import time
import wave

import numpy as np
import pytest

from test_audio_box import Events, sb  # noqa: F401  (the module fixture)

RATE = 11025


def test_played_samples_reach_the_device(sb, alsa, tmp_path, write_wav):  # noqa: F811
    sink = alsa.sink()
    t = np.arange(RATE) / RATE
    chirp = np.round(9000 * np.sin(2 * np.pi * (220 + 660 * t) * t)).astype(np.int16)
    path = write_wav(tmp_path / "chirp.wav", chirp.tolist(), rate=RATE)
    events = Events()
    box = sb.new_AudioBox()
    sb.AudioBox_SetCallback(box, events)
    assert sb.AudioBox_Open(box, path)
    took = []
    for volume in (1.0, 0.25):
        assert sb.AudioBox_SetVolume(box, volume) and sb.AudioBox_SetPos(box, 0.0)
        started = time.monotonic()
        sb.AudioBox_Play(box)
        # The sink takes the samples at once; the box's clock keeps to time.
        events.wait_for(("Complete",))
        events.wait_for(("Rate Change", 0.0))
        took.append(time.monotonic() - started)
        assert sb.AudioBox_GetPos(box) == 1.0
        events.seen.clear()
    sb.delete_AudioBox(box)  # the device closed: the file is whole
    assert min(took) >= 0.95, took
    with wave.open(str(sink)) as w:
        assert (w.getframerate(), w.getnchannels(), w.getsampwidth()) == (RATE, 1, 2)
        played = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(float)
    assert len(played) == 2 * RATE
    loud, quiet = played[:RATE], played[RATE:]
    for samples in (loud, quiet):
        assert np.corrcoef(samples, chirp)[0, 1] >= 0.95
    assert np.sqrt(np.mean(quiet ** 2) / np.mean(loud ** 2)) == pytest.approx(0.25, abs=0.01)
