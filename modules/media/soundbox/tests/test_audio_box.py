"""The audio box on the staged module, in real time, over WAV files the
tests write (8000 Hz mono); the cases that run on the box's clock without
a sound device and with one (the file device of conftest.py)."""

import math
import os
import subprocess
import threading
import time

import numpy as np
import pytest

WAIT = 10


@pytest.fixture(scope="session")
def sb(app_dir):
    import PySoundBox  # noqa: F401  (registers the proxy class)
    import _PySoundBox
    return _PySoundBox


@pytest.fixture
def device(request, alsa):
    if request.param == "file device":
        alsa.sink()


# The cases whose answers run on the box's clock, which follows the device.
on_both_devices = pytest.mark.parametrize("device", ["no device", "file device"], indirect=True)


@pytest.fixture
def wav(write_wav):
    """A file of `seconds` at 8000 Hz."""
    return lambda path, seconds: write_wav(path, [1000] * int(round(seconds * 8000)))


class Events:
    def __init__(self):
        self.seen = []
        self.changed = threading.Condition()

    def __call__(self, *args):
        with self.changed:
            self.seen.append(args)
            self.changed.notify_all()

    def wait_for(self, event):
        with self.changed:
            assert self.changed.wait_for(lambda: event in self.seen, WAIT), (event, self.seen)


@pytest.fixture
def box(sb):
    b = sb.new_AudioBox()
    yield b
    sb.delete_AudioBox(b)


@on_both_devices
def test_open_play_pause_and_loop(sb, box, tmp_path, wav, device):
    events = Events()
    sb.AudioBox_SetCallback(box, events)
    assert sb.AudioBox_Open(box, wav(tmp_path / "short.wav", 1.7)) is True
    assert events.seen == [("OpenOK",)]
    assert sb.AudioBox_GetDuration(box) == float(np.float32(1.7))
    assert sb.AudioBox_GetPos(box) == 0.0
    sb.AudioBox_Play(box)
    events.wait_for(("Rate Change", 1.0))
    sb.AudioBox_Pause(box)
    events.wait_for(("Rate Change", 0.0))
    sb.AudioBox_SetLoop(box, True)
    assert sb.AudioBox_GetLoop(box) is True
    started = time.monotonic()
    sb.AudioBox_Play(box)
    events.wait_for(("Repeat",))
    assert time.monotonic() - started < 1.5
    assert sb.AudioBox_GetRepeatCount(box) >= 1
    assert sb.AudioBox_GetPos(box) < 1.0
    sb.AudioBox_Stop(box)
    assert sb.AudioBox_GetPos(box) == 0.0
    assert sb.AudioBox_Open(box, wav(tmp_path / "again.wav", 1.7))
    assert sb.AudioBox_GetRepeatCount(box) == 0 and sb.AudioBox_GetLoop(box) is True


@on_both_devices
def test_without_loop_complete_and_play_to_the_end(sb, box, tmp_path, wav, device):
    events = Events()
    sb.AudioBox_SetCallback(box, events)
    assert sb.AudioBox_Open(box, wav(tmp_path / "short.wav", 1.2))
    sb.AudioBox_SetPos(box, 0.0)
    sb.AudioBox_Play(box)
    events.wait_for(("Complete",))
    deadline = time.monotonic() + WAIT
    while sb.AudioBox_GetPos(box) < 1.2 - 1e-6 and time.monotonic() < deadline:
        time.sleep(0.02)
    assert sb.AudioBox_GetPos(box) == pytest.approx(1.2, abs=1e-6)
    assert ("Repeat",) not in events.seen


def test_failed_opens(sb, box, tmp_path, wav):
    events = Events()
    sb.AudioBox_SetCallback(box, events)
    text = tmp_path / "notes.txt"
    text.write_text("no sound here\n")
    assert sb.AudioBox_Open(box, str(text)) is False
    assert sb.AudioBox_Open(box, None) is False
    assert events.seen == [("OpenFail",), ("OpenFail",)]
    assert sb.AudioBox_GetDuration(box) == 0.0 and sb.AudioBox_GetPos(box) == 0.0
    assert sb.AudioBox_SetPos(box, 1.0) is False
    sb.AudioBox_SetCallback(box, None)
    assert sb.AudioBox_Open(box, str(text)) is False
    assert sb.AudioBox_Open(box, wav(tmp_path / "ok.wav", 0.6)) is True
    assert len(events.seen) == 2


def test_calls_of_another_thread_while_open_runs(sb, box, tmp_path, wav):
    # The callable hears "OpenOK" inside Open; another thread's calls made
    # then are refused with the answers of a box with nothing open, and the
    # refused Open reports nothing.
    events = Events()
    other = wav(tmp_path / "other.wav", 0.6)
    refused = {}

    def on_event(*args):
        events(*args)
        if args == ("OpenOK",) and not refused:
            calls = {"Open": lambda: sb.AudioBox_Open(box, other), "GetDuration": lambda: sb.AudioBox_GetDuration(box),
                     "SetPos": lambda: sb.AudioBox_SetPos(box, 1.0), "Play": lambda: sb.AudioBox_Play(box)}
            worker = threading.Thread(target=lambda: refused.update({name: call() for name, call in calls.items()}))
            worker.start()
            worker.join()

    sb.AudioBox_SetCallback(box, on_event)
    assert sb.AudioBox_Open(box, wav(tmp_path / "first.wav", 1.7)) is True
    assert refused == {"Open": False, "GetDuration": 0.0, "SetPos": False, "Play": None}
    assert events.seen == [("OpenOK",)]
    assert sb.AudioBox_GetDuration(box) == float(np.float32(1.7))


def test_seek_volume_and_queries(sb, box, tmp_path, wav):
    assert sb.AudioBox_SetVolume(box, 0.5) is False  # no file
    path = wav(tmp_path / "long.wav", 3.7)
    assert sb.AudioBox_Open(box, path)
    # Whole seconds toward zero, within the file; far times too.
    for seconds, pos in ((2.9, 2.0), (-0.5, 0.0), (100.0, 3.7), (1e30, 3.7), (-1e30, 0.0), (float("nan"), 0.0)):
        assert sb.AudioBox_SetPos(box, 1.0) and sb.AudioBox_SetPos(box, seconds), seconds
        assert sb.AudioBox_GetPos(box) == pytest.approx(pos, abs=1e-6), seconds
    for volume, ok in ((1.0, True), (1.0001, False), (-0.1, False), (float("nan"), False), (0.25, True)):
        assert sb.AudioBox_SetVolume(box, volume) is ok, volume
    assert sb.AudioBox_GetVolume(box) == 0.25
    text = tmp_path / "notes.txt"
    text.write_text("x")
    assert sb.AudioBox_CheckFile(box, str(text)) == (0, "")
    assert sb.AudioBox_CheckFile(box, path) == (1, "")
    assert sb.AudioBox_CheckAudioDevice(box) is False
    assert sb.IsDRMProtected("x") is False


def text_of(size):
    words = "the sound of rain on the roof was all she heard that night".split()
    lines, line = [], []
    while sum(len(x) + 1 for x in lines) < size:
        line.append(words[len(line) * 7 % len(words)])
        if len(" ".join(line)) > 60:
            lines.append(" ".join(line))
            line = []
    return "\n".join(lines)[:size]


def test_real_size_files_checked_and_opened(sb, box, tmp_path, write_wav):
    sine = [int(8000 * math.sin(i * 0.05)) for i in range(5 * 8000)]
    wav = write_wav(tmp_path / "five.wav", sine)
    mp3 = str(tmp_path / "five.mp3")
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run(["/usr/bin/ffmpeg", "-v", "error", "-i", wav, "-c:a", "libmp3lame", "-b:a", "32k", mp3],
                   check=True, env=env)
    texts = []
    for name, size in (("notes.txt", 680), ("letter.txt", 4000), ("readme.nfo", 3000)):
        (tmp_path / name).write_text(text_of(size))
        texts.append(str(tmp_path / name))
    events = Events()
    sb.AudioBox_SetCallback(box, events)
    for path in texts:
        assert sb.AudioBox_CheckFile(box, path) == (0, ""), path
        assert sb.AudioBox_Open(box, path) is False, path
        assert events.seen.pop() == ("OpenFail",)
    for path in (wav, mp3):
        assert sb.AudioBox_CheckFile(box, path) == (1, ""), path
        assert sb.AudioBox_Open(box, path) is True, path
        assert events.seen.pop() == ("OpenOK",)
        assert sb.AudioBox_GetDuration(box) == pytest.approx(5.0, abs=0.25)  # MP3 frames pad the end


def test_set_loop_arguments(sb, box):
    class Bad:
        def __bool__(self):
            raise ValueError("no truth")

    for flag in (Bad(), "x", "", 2.5, None, [1]):
        with pytest.raises(TypeError, match=r"in method 'AudioBox_SetLoop', argument 2 of type 'bool'"):
            sb.AudioBox_SetLoop(box, flag)
        assert sb.AudioBox_GetLoop(box) is False
    for flag, stored in ((True, True), (0, False), (-3, True), (False, False)):
        sb.AudioBox_SetLoop(box, flag)
        assert sb.AudioBox_GetLoop(box) is stored, flag


def test_delete_while_playing(sb, tmp_path, wav):
    path = wav(tmp_path / "tiny.wav", 1.1)
    events = Events()
    for _ in range(3):
        b = sb.new_AudioBox()
        sb.AudioBox_SetCallback(b, events)
        sb.AudioBox_SetLoop(b, True)
        assert sb.AudioBox_Open(b, path)
        sb.AudioBox_Play(b)
        time.sleep(0.98)
        sb.delete_AudioBox(b)
    count = len(events.seen)
    time.sleep(0.3)
    assert len(events.seen) == count
