"""The audio box on the kinds of file users have, written by ffmpeg at the
sizes they come in: which are playable (sound files, with or without a
cover picture, and movies) and which are not (pictures, GIF animations
among them, text, empty and missing files), and the durations of those
that open, beside ffprobe's."""

import json

import numpy as np
import pytest

from test_audio_box import Events, sb  # noqa: F401  (the module fixture)


TONE = ["-f", "lavfi", "-i", "sine=frequency=440:duration=5:sample_rate=44100"]
PICTURE = ["-f", "lavfi", "-i", "testsrc2=size=1920x1080", "-frames:v", "1"]
MOVIE = ["-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-t", "5"]

# name, how ffmpeg makes it (None: by the test itself), playable
FILES = [
    ("photo.jpg", PICTURE, 0),
    ("photo.png", ["-f", "lavfi", "-i", "testsrc2=size=1280x720", "-frames:v", "1"], 0),
    ("still.gif", ["-f", "lavfi", "-i", "testsrc2=size=640x360", "-frames:v", "1"], 0),
    ("animation.gif", ["-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10", "-t", "2"], 0),
    ("song.mp3", TONE + ["-c:a", "libmp3lame", "-b:a", "128k"], 1),
    ("covered.mp3", None, 1),
    ("song.m4a", TONE + ["-c:a", "aac", "-b:a", "128k"], 1),
    ("covered.m4a", None, 1),
    ("song.flac", TONE, 1),
    ("song.ogg", TONE + ["-c:a", "libvorbis"], 1),
    ("u8.wav", TONE + ["-c:a", "pcm_u8"], 1),
    ("s16.wav", TONE + ["-c:a", "pcm_s16le", "-ac", "2"], 1),
    ("s24.wav", TONE + ["-c:a", "pcm_s24le"], 1),
    ("float.wav", TONE + ["-c:a", "pcm_f32le"], 1),
    ("mjpeg.avi", MOVIE + ["-c:v", "mjpeg", "-q:v", "5"], 1),
    ("h264.mp4", MOVIE + ["-c:v", "libx264", "-pix_fmt", "yuv420p"], 1),
    ("cut.mp3", None, 1),
    ("notes.txt", None, 0),
    ("empty.mp3", None, 0),
    ("missing.mp3", None, 0),
]


@pytest.fixture(scope="module")
def files(tmp_path_factory, run_tool):
    def ffmpeg(*args):
        run_tool("/usr/bin/ffmpeg", "-y", "-v", "error", *args)

    folder = tmp_path_factory.mktemp("user-files")
    paths = {name: str(folder / name) for name, _, _ in FILES}
    for name, args, _ in FILES:
        if args:
            ffmpeg(*args, paths[name])
    for sound in ("mp3", "m4a"):
        ffmpeg("-i", paths["song." + sound], "-i", paths["photo.jpg"], "-map", "0", "-map", "1", "-c", "copy",
               "-disposition:v", "attached_pic", paths["covered." + sound])
    with open(paths["song.mp3"], "rb") as f:
        whole = f.read()
    with open(paths["cut.mp3"], "wb") as f:
        f.write(whole[:len(whole) // 2])  # a download that stopped half way
    with open(paths["notes.txt"], "w") as f:
        f.write("The sound of rain on the roof was all she heard that night.\n" * 60)
    open(paths["empty.mp3"], "wb").close()
    return paths


@pytest.mark.parametrize("name, playable", [(name, playable) for name, _, playable in FILES])
def test_files_users_have(sb, files, run_tool, name, playable):  # noqa: F811
    path = files[name]
    box = sb.new_AudioBox()
    events = Events()
    sb.AudioBox_SetCallback(box, events)
    try:
        assert sb.AudioBox_CheckFile(box, path) == (playable, "")
        assert sb.AudioBox_Open(box, path) is bool(playable)
        assert events.seen == [("OpenOK",) if playable else ("OpenFail",)]
        # A whole file's duration, as the file states it (the cut one's too).
        if playable:
            out = run_tool("/usr/bin/ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "json", path)
            want = float(np.float32(json.loads(out)["format"]["duration"]))
        else:
            want = 0.0
        assert sb.AudioBox_GetDuration(box) == pytest.approx(want, abs=1e-6)
    finally:
        sb.delete_AudioBox(box)

