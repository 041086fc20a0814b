"""The media bridge's writer on the staged module: files written through
the data-request protocol, read back with OpenCV and the module's reader."""

import json
import os
import re
import subprocess
import threading

import pytest

cv2 = pytest.importorskip("cv2")
np = pytest.importorskip("numpy")

WAIT = 60


def solid(width, height, rgb):
    return np.tile(np.array(list(rgb) + [0], np.uint8), width * height).tobytes()


class Core:
    """Answers each data request with `answer(index)` on the queue's thread;
    `done` is set once `finished()` says so."""

    def __init__(self, answer):
        self.answer = answer
        self.done = threading.Event()
        self.calls = []

    def onRequestMediaDataWhenReadyOnQueue(self, index):
        self.calls.append(index)
        self.answer(index)


def read_frames(path):
    cap = cv2.VideoCapture(path)
    frames = []
    while True:
        ok, frame = cap.read()
        if not ok:
            return frames
        frames.append(frame)


def audio_seconds(mb, path):
    r = mb.new_CSourceReader()
    assert mb.CSourceReader_initWithURL(r, path) and mb.CSourceReader_startReading(r)
    times = []
    while True:
        buf, seconds = mb.CSourceReader_copyNextSampleBuffer(r)
        if buf is None:
            break
        times.append(seconds)
    mb.delete_CSourceReader(r)
    return times


def colour(k):
    return (k * 10 % 256, 255 - k * 10, 128)


def test_movie_with_audio_round_trip(mb, tmp_path, write_wav):
    out = str(tmp_path / "x.mp4")
    reader = mb.new_CSourceReader()
    saw = [int(8000 * ((i % 80) / 40 - 1)) for i in range(8000)]
    assert mb.CSourceReader_initWithURL(reader, write_wav(tmp_path / "one.wav", saw))
    assert mb.CSourceReader_startReading(reader)
    w = mb.new_CSinkWriter()
    order = ["video", "audio"]

    def answer(index):
        if order[index] == "video":
            for k in range(25):
                assert mb.CSinkWriter_appendVideoSample(w, index, 320, 240, 8, 32, 1280, solid(320, 240, colour(k)),
                                                        320 * 240 * 4, k * 0.04)
        else:
            while True:
                buf, seconds = mb.CSourceReader_copyNextSampleBuffer(reader)
                if buf is None:
                    break
                assert mb.CSinkWriter_appendAudioSample(w, index, buf, 5.0)
            mb.CSinkWriter_markAsFinished(w, 1)
            mb.CSinkWriter_markAsFinished(w, 0)
            core.done.set()

    core = Core(answer)
    mb.CSinkWriter_setCore(w, core)
    assert mb.CSinkWriter_initWithURL(w, out, mb.cvar.VxAVFileTypeMPEG4)
    # A rate at which flat colours keep their values (the default, 10,000
    # bits a second, is too few for 25 colours in one second).
    assert mb.CSinkWriter_addVideoInput(w, {"width": 320, "height": 240, "kbps": 500000}) == 0
    assert mb.CSinkWriter_addAudioInput(w, {}) == 1
    assert mb.CSinkWriter_startWriting(w, 0.0)
    assert core.done.wait(WAIT)
    assert mb.CSinkWriter_finishWriting(w) is True
    mb.delete_CSinkWriter(w)
    mb.delete_CSourceReader(reader)
    frames = read_frames(out)
    assert len(frames) == 25 and frames[10].shape == (240, 320, 3)
    b, g, r = frames[10].reshape(-1, 3).mean(axis=0)
    want = colour(10)
    assert abs(r - want[0]) <= 6 and abs(g - want[1]) <= 6 and abs(b - want[2]) <= 6
    times = audio_seconds(mb, out)
    assert abs(times[-1] + 1024 / 44100 - 1.0) <= 0.05


def test_sound_written_before_the_pictures_waits_for_them(mb, tmp_path, write_wav):
    # The file starts once the pictures' rate is known (their second one);
    # the sound given before then is kept for it, in order.
    out = str(tmp_path / "late.mov")
    reader = mb.new_CSourceReader()
    assert mb.CSourceReader_initWithURL(reader, write_wav(tmp_path / "one.wav", [2000, -2000] * 8000))
    assert mb.CSourceReader_startReading(reader)
    w = mb.new_CSinkWriter()
    order = ["audio", "video"]

    def answer(index):
        if order[index] == "audio":
            while True:
                buf, seconds = mb.CSourceReader_copyNextSampleBuffer(reader)
                if buf is None:
                    break
                assert mb.CSinkWriter_appendAudioSample(w, index, buf, 0.0)
        else:
            for k in range(10):
                assert mb.CSinkWriter_appendVideoSample(w, index, 64, 48, 8, 32, 256, solid(64, 48, colour(k)),
                                                        64 * 48 * 4, k * 0.1)
        mb.CSinkWriter_markAsFinished(w, index)
        del order[index]
        if not order:
            core.done.set()

    core = Core(answer)
    mb.CSinkWriter_setCore(w, core)
    assert mb.CSinkWriter_initWithURL(w, out, mb.cvar.VxAVFileTypeQuickTimeMovie)
    assert mb.CSinkWriter_addAudioInput(w, {"formatID": mb.VxAudioFormatLinearPCM}) == 0
    assert mb.CSinkWriter_addVideoInput(w, {"width": 64, "height": 48, "kbps": 200000}) == 1
    assert mb.CSinkWriter_startWriting(w, 0.0)
    assert core.done.wait(WAIT)
    assert mb.CSinkWriter_finishWriting(w) is True
    mb.delete_CSinkWriter(w)
    mb.delete_CSourceReader(reader)
    assert len(read_frames(out)) == 10
    times = audio_seconds(mb, out)
    assert times[0] == 0.0 and abs(times[-1] + 1024 / 44100 - 2.0) <= 0.05


def write_single(mb, path, file_type, settings, frame, layout=None):
    """One video input answered with one frame (width, height, pixels), its
    layout (bits per component, bits per pixel, bytes per row) 8-bit packed
    unless given."""
    w = mb.new_CSinkWriter()
    width, height, pixels = frame
    bits, pixel_bits, stride = layout or (8, 32, width * 4)

    def answer(index):
        assert mb.CSinkWriter_appendVideoSample(w, index, width, height, bits, pixel_bits, stride, pixels, len(pixels),
                                                0.0)
        mb.CSinkWriter_markAsFinished(w, index)
        core.done.set()

    core = Core(answer)
    mb.CSinkWriter_setCore(w, core)
    assert mb.CSinkWriter_initWithURL(w, path, file_type)
    assert mb.CSinkWriter_addVideoInput(w, settings) == 0
    assert mb.CSinkWriter_startWriting(w, 0.0)
    assert core.done.wait(WAIT)
    assert mb.CSinkWriter_finishWriting(w) is True
    mb.delete_CSinkWriter(w)


def test_frames_are_stretched_to_the_encoded_size(mb, tmp_path):
    half = np.zeros((500, 1000, 4), np.uint8)
    half[:, :500] = (255, 0, 0, 0)
    half[:, 500:] = (0, 0, 255, 0)
    path = str(tmp_path / "stretch.mov")
    write_single(mb, path, mb.cvar.VxAVFileTypeQuickTimeMovie,
                 {"width": 2000, "height": 2000, "codec": mb.cvar.VxAVVideoCodecJPEG}, (1000, 500, half.tobytes()))
    frame = read_frames(path)[0]
    assert frame.shape == (2000, 2000, 3)
    for y, x, bgr in ((10, 10, (0, 0, 255)), (1990, 980, (0, 0, 255)), (10, 1990, (255, 0, 0)),
                      (1990, 1020, (255, 0, 0))):
        assert np.abs(frame[y, x].astype(int) - bgr).max() <= 12, (y, x, frame[y, x])


def test_a_clip_replaces_links_at_its_name_and_its_name_is_a_path(mb, tmp_path, monkeypatch):
    # A link planted at the clip's name is replaced, never written through;
    # a name that looks like an FFmpeg protocol is a file in the folder.
    frame = (16, 16, solid(16, 16, (200, 10, 10)))
    settings = {"width": 16, "height": 16, "codec": mb.cvar.VxAVVideoCodecJPEG}
    victim = tmp_path / "victim"
    victim.write_bytes(b"keep")
    (tmp_path / "soft.mov").symlink_to(victim)
    os.link(victim, tmp_path / "hard.mov")
    (tmp_path / "dangling.mov").symlink_to(tmp_path / "elsewhere.mov")
    for name in ("soft.mov", "hard.mov", "dangling.mov"):
        write_single(mb, str(tmp_path / name), mb.cvar.VxAVFileTypeQuickTimeMovie, settings, frame)
        assert not os.path.islink(tmp_path / name) and len(read_frames(str(tmp_path / name))) == 1, name
    assert victim.read_bytes() == b"keep"
    assert not (tmp_path / "elsewhere.mov").exists()
    monkeypatch.chdir(tmp_path)
    write_single(mb, "file:x.mov", mb.cvar.VxAVFileTypeQuickTimeMovie, settings, frame)
    assert (tmp_path / "file:x.mov").is_file() and not (tmp_path / "x.mov").exists()
    assert sorted(p.name for p in tmp_path.iterdir() if p.name.startswith(".")) == []


@pytest.mark.parametrize("bits, stride", [(8, 258), (16, 512)])
def test_frames_in_the_callers_layout(mb, tmp_path, bits, stride):
    # Left half red, right half blue, in rows `stride` bytes apart (the
    # padding and the ignored component 0xEE); 16-bit components in host
    # order, k * 257 + 100 for the 8-bit value k.
    width, height = 64, 48
    kind = np.uint8 if bits == 8 else np.dtype("<u2")
    rgbx = np.zeros((height, width, 4), kind)
    rgbx[:, :32] = (200, 30, 0, 0)
    rgbx[:, 32:] = (0, 30, 200, 0)
    if bits == 16:
        rgbx[..., :3] = rgbx[..., :3] * 257 + 100
    rgbx[..., 3] = 0xEE if bits == 8 else 0xEEEE
    rows = np.full((height, stride), 0xEE, np.uint8)
    rows[:, :width * bits // 2] = rgbx.view(np.uint8).reshape(height, -1)
    pixels = rows.tobytes()
    path = str(tmp_path / "layout.mov")
    write_single(mb, path, mb.cvar.VxAVFileTypeQuickTimeMovie,
                 {"width": width, "height": height, "codec": mb.cvar.VxAVVideoCodecJPEG},
                 (width, height, pixels), (bits, bits * 4, stride))
    frame = read_frames(path)[0]
    for y, x, bgr in ((2, 4, (0, 30, 200)), (45, 27, (0, 30, 200)), (2, 36, (200, 30, 0)), (45, 60, (200, 30, 0))):
        assert np.abs(frame[y, x].astype(int) - bgr).max() <= 12, (y, x, frame[y, x])


def test_finishing_out_of_order_finalises(mb, tmp_path):
    path = str(tmp_path / "order.mp4")
    w = mb.new_CSinkWriter()
    assert mb.CSinkWriter_initWithURL(w, path, mb.cvar.VxAVFileTypeMPEG4)
    assert mb.CSinkWriter_addVideoInput(w, {"width": 64, "height": 48}) == 0
    assert mb.CSinkWriter_addAudioInput(w, {}) == 1
    mb.CSinkWriter_setCore(w, None)
    assert mb.CSinkWriter_startWriting(w, 0.0)
    pixels = solid(64, 48, (10, 200, 30))
    assert mb.CSinkWriter_appendVideoSample(w, 0, 64, 48, 8, 32, 256, pixels, len(pixels), 0.0)
    mb.CSinkWriter_markAsFinished(w, 0)
    mb.CSinkWriter_markAsFinished(w, 0)  # the audio input, moved down
    assert mb.CSinkWriter_finishWriting(w) is True
    mb.delete_CSinkWriter(w)
    assert len(read_frames(path)) == 1


def test_finish_without_marking_cancels_and_early_calls_fail(mb, tmp_path):
    w = mb.new_CSinkWriter()
    assert mb.CSinkWriter_addVideoInput(w, {}) == -1
    assert mb.CSinkWriter_startWriting(w, 0.0) is False
    assert mb.CSinkWriter_finishWriting(w) is False
    path = str(tmp_path / "gone.mp4")
    assert mb.CSinkWriter_initWithURL(w, path, mb.cvar.VxAVFileTypeMPEG4)
    assert mb.CSinkWriter_initWithURL(w, None, mb.cvar.VxAVFileTypeMPEG4) is False
    assert mb.CSinkWriter_initWithURL(w, path, None) is False
    assert mb.CSinkWriter_addVideoInput(w, {"width": 32, "height": 32, "codec": mb.cvar.VxAVFileTypeWAVE}) == -1
    assert mb.CSinkWriter_addVideoInput(w, {"width": 32, "height": 32}) == 0
    assert mb.CSinkWriter_startWriting(w, 0.0)
    assert mb.CSinkWriter_addAudioInput(w, {}) == -1  # writing has started
    pixels = solid(32, 32, (1, 2, 3))
    assert mb.CSinkWriter_appendVideoSample(w, 0, 32, 32, 8, 32, 128, pixels, 10, 0.0) is False
    assert mb.CSinkWriter_appendVideoSample(w, 0, 32, 32, 8, 32, 128, pixels[:100], len(pixels), 0.0) is False
    assert mb.CSinkWriter_appendVideoSample(w, 7, 32, 32, 8, 32, 128, pixels, len(pixels), 0.0) is False
    assert mb.CSinkWriter_appendAudioSample(w, 0, None, 0.0) is False
    mb.CSinkWriter_markAsFinished(w, 7)
    with pytest.raises(TypeError, match=r"in method 'CSinkWriter_appendVideoSample', argument 8 of type 'byte \*'"):
        mb.CSinkWriter_appendVideoSample(w, 0, 32, 32, 8, 32, 128, 5, 10, 0.0)
    assert mb.CSinkWriter_finishWriting(w) is True
    assert not os.path.exists(path)
    mb.delete_CSinkWriter(w)


def test_sample_rates_out_of_range_fail_the_start(mb, tmp_path):
    # Past the highest rate a sound would take gigabytes a second (and past
    # 2^31 it has no integer form): refused as a rate of 0 is.
    for rate in (0.0, 1e9, 1e10, float("nan")):
        path = str(tmp_path / ("%r.wav" % rate))
        w = mb.new_CSinkWriter()
        assert mb.CSinkWriter_initWithURL(w, path, mb.cvar.VxAVFileTypeWAVE)
        assert mb.CSinkWriter_addAudioInput(w, {"formatID": mb.VxAudioFormatLinearPCM, "sampleRate": rate}) == 0
        assert mb.CSinkWriter_startWriting(w, 0.0) is False, rate
        mb.CSinkWriter_markAsFinished(w, 0)
        assert mb.CSinkWriter_finishWriting(w) is False, rate
        mb.delete_CSinkWriter(w)
        assert not os.path.exists(path), rate


def test_raising_core_then_normal_request(mb, tmp_path):
    path = str(tmp_path / "raise.mp4")
    w = mb.new_CSinkWriter()
    state = {"n": 0}

    def answer(index):
        state["n"] += 1
        if state["n"] == 1:
            raise RuntimeError("first request fails")
        pixels = solid(32, 32, (9, 9, 9))
        mb.CSinkWriter_appendVideoSample(w, index, 32, 32, 8, 32, 128, pixels, len(pixels), 0.0)
        mb.CSinkWriter_markAsFinished(w, index)
        core.done.set()

    core = Core(answer)
    mb.CSinkWriter_setCore(w, core)
    assert mb.CSinkWriter_initWithURL(w, path, mb.cvar.VxAVFileTypeMPEG4)
    assert mb.CSinkWriter_addVideoInput(w, {"width": 32, "height": 32}) == 0
    assert mb.CSinkWriter_startWriting(w, 0.0)
    assert core.done.wait(WAIT)
    assert core.calls[:2] == [0, 0]
    assert mb.CSinkWriter_finishWriting(w) is True
    mb.delete_CSinkWriter(w)
    assert len(read_frames(path)) == 1


def test_delete_while_requests_run(mb, tmp_path):
    for n in range(3):
        w = mb.new_CSinkWriter()
        core = Core(lambda index: core.done.set())
        mb.CSinkWriter_setCore(w, core)
        assert mb.CSinkWriter_initWithURL(w, str(tmp_path / ("busy%d.mp4" % n)), mb.cvar.VxAVFileTypeMPEG4)
        assert mb.CSinkWriter_addVideoInput(w, {"width": 32, "height": 32}) == 0
        assert mb.CSinkWriter_startWriting(w, 0.0)
        if n:
            assert core.done.wait(WAIT)
        if n == 2:
            mb.CSinkWriter_close(w)
        mb.delete_CSinkWriter(w)
    calls = len(core.calls)
    threading.Event().wait(0.2)
    assert len(core.calls) == calls  # nothing reaches a deleted writer


def run_tool(*args):
    # An outside program: without the sanitizer runtime the tests preload.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    return subprocess.run(args, check=True, capture_output=True, text=True, env=env)


def grain_frames(width, height, count, fps):
    """R G B x frames of a detailed grey texture under slow colour waves,
    turning, zooming and drifting, with a little new grain in each: what a
    camera gives, at a cost the encoder's rate control must share out."""
    rng = np.random.default_rng(5)
    big = (height * 2, width * 2)
    texture = np.zeros(big, np.float32)
    for sigma, amplitude in ((12, 70), (4, 40), (1, 30), (0, 18)):
        layer = rng.normal(0, 1, big).astype(np.float32)
        if sigma:
            layer = cv2.GaussianBlur(layer, (0, 0), sigma)
        texture += amplitude * layer / layer.std()
    texture = np.repeat(texture[..., None] + 128, 3, axis=2)
    yy, xx = np.mgrid[0:big[0], 0:big[1]].astype(np.float32)
    texture[..., 0] += 40 * np.sin(xx / 61)
    texture[..., 2] += 40 * np.cos(yy / 47)
    frames = []
    for k in range(count):
        t = k / fps
        m = cv2.getRotationMatrix2D((big[1] / 2, big[0] / 2), 6 * t, 1.0 + 0.05 * t)
        m[0, 2] += 7.3 * t - width / 2
        m[1, 2] += 3.1 * t - height / 2
        rgb = cv2.warpAffine(texture, m, (width, height), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REFLECT)
        rgb += rng.normal(0, 3, (height, width, 1)).astype(np.float32)
        rgbx = np.zeros((height, width, 4), np.uint8)
        rgbx[..., :3] = np.clip(rgb, 0, 255)
        frames.append(rgbx.tobytes())
    return frames


def write_frames(mb, path, width, height, fps, kbps, frames):
    w = mb.new_CSinkWriter()

    def answer(index):
        for k, pixels in enumerate(frames):
            assert mb.CSinkWriter_appendVideoSample(w, index, width, height, 8, 32, width * 4, pixels, len(pixels),
                                                    k / fps)
        mb.CSinkWriter_markAsFinished(w, index)
        core.done.set()

    core = Core(answer)
    mb.CSinkWriter_setCore(w, core)
    assert mb.CSinkWriter_initWithURL(w, path, mb.cvar.VxAVFileTypeMPEG4)
    assert mb.CSinkWriter_addVideoInput(w, {"width": width, "height": height, "kbps": kbps}) == 0
    assert mb.CSinkWriter_startWriting(w, 0.0)
    assert core.done.wait(WAIT)
    assert mb.CSinkWriter_finishWriting(w) is True
    mb.delete_CSinkWriter(w)


def probe_video(path):
    out = run_tool("/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                   "stream=bit_rate,r_frame_rate,nb_frames:packet=size", "-of", "json", path).stdout
    info = json.loads(out)
    return info["streams"][0], int(info["packets"][0]["size"])


def declared_rate(path, tmp_path):
    """The frame rate the H.264 stream itself declares (its timing
    information), read from the bare stream, which has no container times."""
    bare = str(tmp_path / "bare.h264")
    run_tool("/usr/bin/ffmpeg", "-y", "-v", "error", "-i", path, "-c", "copy", "-bsf:v", "h264_mp4toannexb", "-f",
             "h264", bare)
    out = run_tool("/usr/bin/ffprobe", "-v", "error", "-show_entries", "stream=r_frame_rate", "-of", "csv=p=0", bare)
    return out.stdout.strip()


def psnr(path, frames):
    """The PSNR in RGB of a movie's frames against the source frames, from
    the mean squared error over all of them."""
    decoded = read_frames(path)
    assert len(decoded) == len(frames)
    squares = 0.0
    for bgr, source in zip(decoded, frames):
        rgbx = np.frombuffer(source, np.uint8).reshape(bgr.shape[0], bgr.shape[1], 4)
        squares += cv2.norm(bgr, cv2.cvtColor(rgbx, cv2.COLOR_RGBA2BGR), cv2.NORM_L2SQR)
    return 10 * np.log10(255 ** 2 * len(frames) * decoded[0].size / squares)


@pytest.mark.parametrize("width, height, rate", [(320, 180, 50_000), (320, 180, 1_000_000), (480, 270, 20_000_000)])
def test_movie_at_the_asked_rate_beside_ffmpeg(mb, tmp_path, width, height, rate):
    # "kbps" is the average rate in bits a second, as the scripts pass it.
    fps = 25
    frames = grain_frames(width, height, 5 * fps, fps)
    raw = str(tmp_path / "source.rgb0")
    with open(raw, "wb") as f:
        f.writelines(frames)
    ours, peer = str(tmp_path / "ours.mp4"), str(tmp_path / "peer.mp4")
    write_frames(mb, ours, width, height, fps, rate, frames)
    run_tool("/usr/bin/ffmpeg", "-y", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgb0", "-s",
             "%dx%d" % (width, height), "-r", str(fps), "-i", raw, "-c:v", "libx264", "-b:v", str(rate), "-bf", "0",
             "-pix_fmt", "yuv420p", peer)
    (stream, first), (_, peer_first) = probe_video(ours), probe_video(peer)
    assert abs(int(stream["bit_rate"]) - rate) <= 0.2 * rate, stream
    assert (stream["r_frame_rate"], stream["nb_frames"]) == ("25/1", "125")
    assert declared_rate(ours, tmp_path) == "25/1"
    assert first >= 0.8 * peer_first  # the first key frame gets its share
    assert psnr(ours, frames) >= psnr(peer, frames) - 0.5
