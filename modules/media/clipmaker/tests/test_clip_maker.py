"""The clip maker through the staged module on videos the tests write."""

import os
import sys
import threading
import time

import cv2
import numpy as np
import pytest


@pytest.fixture(scope="session")
def cm(app_dir):
    import PyClipMaker  # noqa: F401  (registers the proxy class)
    import _PyClipMaker
    return _PyClipMaker


def _write_grey_video(path, frames=25, fps=25, size=(64, 48)):
    """An MJPG AVI of `frames` pictures, frame k a flat grey of 10 k."""
    w = cv2.VideoWriter(str(path), cv2.VideoWriter_fourcc(*"MJPG"), fps, size)
    assert w.isOpened()
    for k in range(frames):
        w.write(np.full((size[1], size[0], 3), 10 * k, np.uint8))
    w.release()
    return str(path)


@pytest.fixture(scope="session")
def video(tmp_path_factory):
    return _write_grey_video(tmp_path_factory.mktemp("clips") / "grey.avi")


class Events:
    def __init__(self):
        self.items = []
        self.cond = threading.Condition()

    def __call__(self, *args):
        with self.cond:
            self.items.append(args[0])
            self.cond.notify_all()

    def wait_for(self, event, count=1):
        deadline = time.monotonic() + 10
        with self.cond:
            while self.items.count(event) < count:
                left = deadline - time.monotonic()
                assert left > 0, (event, self.items)
                self.cond.wait(left)


@pytest.fixture
def maker(cm):
    o = cm.new_PyClipMaker()
    ev = Events()
    cm.PyClipMaker_SetCallback(o, ev)
    yield o, ev
    cm.delete_PyClipMaker(o)


def _level(path):
    img = cv2.imread(path)
    assert img is not None, path
    return img.shape[1], img.shape[0], int(img[img.shape[0] // 2, img.shape[1] // 2, 0])


def test_open_seek_stop_and_marks(cm, maker, video):
    o, ev = maker
    assert cm.PyClipMaker_OpenFile(o, video, False, False, 0) is True
    ev.wait_for("WM_CMK_STATUS_READYTOPLAY")
    assert cm.PyClipMaker_GetDuration(o) == pytest.approx(10000000, abs=1)
    assert cm.PyClipMaker_Seek(o, 5000000) is True
    ev.wait_for("WM_CMK_SEEK_COMPLETED")
    assert cm.PyClipMaker_GetCurrentPos(o) == pytest.approx(5000000, abs=400000)
    assert cm.PyClipMaker_Stop(o) is True
    assert cm.PyClipMaker_GetCurrentPos(o) == pytest.approx(0, abs=1)
    assert cm.PyClipMaker_SetMarkPos(o, 2000000, 6000000) is True
    assert cm.PyClipMaker_Stop(o) is True
    assert cm.PyClipMaker_GetCurrentPos(o) == pytest.approx(2000000, abs=1)
    # The check runs at time jumps too: a seek before the begin mark, then
    # one past the end mark.
    cm.PyClipMaker_Seek(o, 1000000)
    ev.wait_for("WM_CMK_STATUS_MARKBEGIN")
    cm.PyClipMaker_Seek(o, 8000000)
    ev.wait_for("WM_CMK_STATUS_MARKEND")
    # Far positions stop at the ends.
    for position, at in ((1e300, 10000000), (-1e300, 0), (1e10, 10000000)):
        assert cm.PyClipMaker_Seek(o, position) is True
        assert cm.PyClipMaker_GetCurrentPos(o) == pytest.approx(at, abs=1), position


def test_calls_of_another_thread_while_open_file_runs(cm, maker, video, tmp_path):
    # The first OpenFile reads a pipe: it runs until the test has written
    # it. Meanwhile this thread's calls are refused with their failures.
    o, ev = maker
    assert cm.PyClipMaker_OpenFile(o, video, False, False, 0) is True
    ev.wait_for("WM_CMK_STATUS_READYTOPLAY")
    pipe = tmp_path / "held.avi"
    os.mkfifo(pipe)
    answers = {}
    first = threading.Thread(target=lambda: answers.update(first=cm.PyClipMaker_OpenFile(o, str(pipe), False, False, 0)))
    first.start()
    with open(pipe, "wb") as held:  # opened once the first call's reading has begun
        answers.update(second=cm.PyClipMaker_OpenFile(o, video, False, False, 0),
                       duration=cm.PyClipMaker_GetDuration(o), info=cm.PyClipMaker_GetVideoInfo(o, ""),
                       play=cm.PyClipMaker_Play(o))
        held.write(b"no video here")
    first.join()
    assert answers == {"second": False, "duration": 0, "info": None, "play": False, "first": False}
    assert cm.PyClipMaker_OpenFile(o, video, False, False, 0) is True


def test_video_info(cm, maker, video):
    o, ev = maker
    assert cm.PyClipMaker_GetVideoInfo(o, "") == (0.0,) * 9 + (0, "", "", 0)
    assert cm.PyClipMaker_OpenFile(o, video, False, False, 0)
    ev.wait_for("WM_CMK_STATUS_READYTOPLAY")  # the duration comes with it
    info = cm.PyClipMaker_GetVideoInfo(o, "")
    assert [info[i] for i in (0, 2, 5)] == [64.0] * 3
    assert [info[i] for i in (1, 3, 6)] == [48.0] * 3
    assert info[4] == pytest.approx(10000000, abs=1)
    assert info[7] == info[8] == pytest.approx(25.0)
    assert info[9:] == (0, "", "", 0)


def test_snapshot_and_thumbnail(cm, maker, video, tmp_path):
    o, ev = maker
    assert cm.PyClipMaker_Snapshot(o, str(tmp_path / "none.png")) is False
    assert cm.PyClipMaker_OpenFile(o, video, False, False, 0)
    cm.PyClipMaker_Seek(o, 4000000)
    shot = str(tmp_path / "s.png")
    assert cm.PyClipMaker_Snapshot(o, shot) is True
    w, h, level = _level(shot)
    assert (w, h) == (64, 48) and abs(level - 100) <= 4
    other = _write_grey_video(tmp_path / "other.avi", frames=5, size=(32, 24))
    thumb = str(tmp_path / "t.png")
    assert cm.PyClipMaker_GetThumbnail(o, other, 0, thumb) is True
    w, h, level = _level(thumb)
    assert (w, h, level) == (32, 24, 0) or ((w, h) == (32, 24) and level <= 4)
    assert cm.PyClipMaker_GetThumbnail(o, str(tmp_path / "missing.avi"), 0, thumb) is False


def test_volume_and_fixed_answers(cm, maker, video):
    o, ev = maker
    assert cm.PyClipMaker_getVolume(o) == 1.0  # the player's, before any file
    assert cm.PyClipMaker_OpenFile(o, video, False, False, 0)
    cm.PyClipMaker_setVolume(o, 0.5)
    assert cm.PyClipMaker_getVolume(o) == 0.5
    assert cm.PyClipMaker_SetTT(o, 1, 2, 3) is False
    assert cm.PyClipMaker_SetTT(o, 1, 2, 3, True) is False
    assert cm.PyClipMaker_SetRealtimePreview(o, True, 1) is True
    assert cm.PyClipMaker_LoadVideoCursor(o, "a", b"b") is True
    assert cm.PyClipMaker_SetVideoCursor(o, "a") is True
    assert cm.PyClipMaker_setMute(o, True) is None
    assert cm.PyClipMaker_Doinitialize(o) is True
    assert cm.PyClipMaker_Uninitialize(o) is True
    assert cm.PyClipMaker_ShowVideo(o, True) is False  # no view yet
    assert cm.PyClipMaker_SetVideoWnd(o, None, 0, 0, 10, 10) is True
    assert cm.PyClipMaker_ShowVideo(o, True) is True
    assert cm.PyClipMaker_showShapeLayer(o) is None
    assert cm.PyClipMaker_drawShapeRect(o, 1, 2, 3, 4) is None
    assert cm.PyClipMaker_FastForward(o) is True
    assert cm.PyClipMaker_Pause(o) is True
    # The flag of Seek: a bool or an int.
    assert cm.PyClipMaker_Seek(o, 0, True) is True
    assert cm.PyClipMaker_Seek(o, 0, 7) is True


def test_function_table_and_pointer_types(cm):
    names = [k for k in vars(cm) if not k.startswith("__") and callable(getattr(cm, k))]
    methods = ["Doinitialize", "Uninitialize", "SetCallback", "OpenFile", "SetVideoWnd", "Play", "Pause",
               "FastForward", "Stop", "StepForward", "StepBackward", "Seek", "Snapshot", "getVolume", "setVolume",
               "setMute", "SetTransform", "GetCurrentPos", "GetDuration", "GetVideoInfo", "SetTT", "SetPreviewRect",
               "ShowVideo", "GetThumbnail", "SetMarkPos", "SetRealtimePreview", "LoadVideoCursor", "SetVideoCursor",
               "showShapeLayer", "drawShapeRect", "swigregister", "swiginit"]
    assert names == ["disableAppleMenu", "restoreAppleMenu", "new_PyClipMaker", "delete_PyClipMaker"] + [
        "PyClipMaker_" + m for m in methods]
    sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
    from swig_registry import module_tables
    (types,) = [t for t in module_tables() if "_p_PyClipMaker" in t]
    basic = ["char", "double", "float", "int", "long", "long_long", "unsigned_char", "unsigned_int", "unsigned_long",
             "unsigned_long_long", "unsigned_short", "wchar_t"]
    assert sorted(types) == sorted(["_p_PyClipMaker"] + ["_p_" + b for b in basic])
    assert types["_p_PyClipMaker"] == "PyClipMaker *"


@pytest.mark.parametrize("call, error, text", [
    ("PyClipMaker_OpenFile(o, 'x', 0, 0, 2147483648)", OverflowError,
     "in method 'PyClipMaker_OpenFile', argument 5 of type 'int'"),
    ("PyClipMaker_SetTransform(o, 1e39, 0, 0, 0, 0)", OverflowError,
     "in method 'PyClipMaker_SetTransform', argument 2 of type 'float'"),
    ("PyClipMaker_setVolume(o, 2 ** 2000)", OverflowError,
     "in method 'PyClipMaker_setVolume', argument 2 of type 'float'"),
    ("PyClipMaker_SetTransform(o, 0, 0, 0, 0, -1e39)", OverflowError,
     "in method 'PyClipMaker_SetTransform', argument 6 of type 'float'"),
    ("PyClipMaker_Seek(o)", NotImplementedError,
     "Wrong number of arguments for overloaded function 'PyClipMaker_Seek'.\n"
     "  Possible C/C++ prototypes are:\n    Seek(double,bool)\n    Seek(double)\n"),
    ("PyClipMaker_SetTT(o, 1)", NotImplementedError,
     "Wrong number of arguments for overloaded function 'PyClipMaker_SetTT'.\n"
     "  Possible C/C++ prototypes are:\n    SetTT(float,float,float,bool)\n    SetTT(float,float,float)\n"),
    ("PyClipMaker_SetVideoWnd(o, 5, 0, 0, 10, 10)", TypeError,
     "in method 'PyClipMaker_SetVideoWnd', argument 2 of type 'void *'"),
    ("PyClipMaker_Snapshot(o, 5)", TypeError, "in method 'PyClipMaker_Snapshot', argument 2 of type 'wchar_t *'"),
    ("PyClipMaker_Seek(o, 0, 'x')", TypeError, "in method 'PyClipMaker_Seek', argument 3 of type 'bool'"),
    ("PyClipMaker_Seek(o, 0, 1.0)", TypeError, "in method 'PyClipMaker_Seek', argument 3 of type 'bool'"),
    ("PyClipMaker_ShowVideo(o, None)", TypeError, "in method 'PyClipMaker_ShowVideo', argument 2 of type 'bool'"),
])
def test_conversion_errors(cm, maker, call, error, text):
    o, ev = maker
    with pytest.raises(error) as e:
        eval("cm." + call, {"cm": cm, "o": o})
    assert str(e.value) == text
    assert cm.PyClipMaker_GetDuration(o) == 0.0  # nothing opened


def test_delete_while_playing(cm, video):
    for _ in range(5):
        o = cm.new_PyClipMaker()
        ev = Events()
        cm.PyClipMaker_SetCallback(o, ev)
        cm.PyClipMaker_OpenFile(o, video, False, False, 0)
        cm.PyClipMaker_Play(o)
        cm.PyClipMaker_Seek(o, 1000000)
        cm.delete_PyClipMaker(o)
        seen = list(ev.items)
        time.sleep(0.05)
        assert ev.items == seen
    cm.delete_PyClipMaker(None)


def test_cover_pictures_are_no_video(cm, maker, tmp_path, run_tool, video):
    # A sound file's cover picture shows nothing: the file is sound alone.
    # Beside a movie's own pictures, the movie's are the ones shown.
    cover, song, movie = (str(tmp_path / n) for n in ("cover.png", "song.mp3", "movie.mp4"))
    cv2.imwrite(cover, np.full((600, 600, 3), 200, np.uint8))
    run_tool("/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=1", "-i", cover, "-map", "0",
             "-map", "1", "-c:a", "libmp3lame", "-c:v", "mjpeg", "-disposition:v", "attached_pic", song)
    run_tool("/usr/bin/ffmpeg", "-v", "error", "-i", video, "-i", cover, "-map", "0", "-map", "1", "-c:v:0",
             "libx264", "-c:v:1", "mjpeg", "-disposition:v:1", "attached_pic", movie)
    o, ev = maker
    assert cm.PyClipMaker_OpenFile(o, song, False, False, 0) is False  # sound only
    ev.wait_for("WM_CMK_STATUS_READYTOPLAY")
    assert cm.PyClipMaker_GetVideoInfo(o, "")[:4] == (0.0,) * 4
    shot = str(tmp_path / "shot.png")
    assert cm.PyClipMaker_Snapshot(o, shot) is False
    assert cm.PyClipMaker_GetThumbnail(o, song, 0, shot) is False
    assert cm.PyClipMaker_OpenFile(o, movie, False, False, 0) is True
    ev.wait_for("WM_CMK_STATUS_READYTOPLAY", 2)
    cm.PyClipMaker_Seek(o, 4000000)
    ev.wait_for("WM_CMK_SEEK_COMPLETED")
    assert cm.PyClipMaker_Snapshot(o, shot) is True
    w, h, level = _level(shot)
    assert (w, h) == (64, 48) and abs(level - 100) <= 6
    assert cm.PyClipMaker_GetThumbnail(o, movie, 0, shot) is True
    assert _level(shot)[:2] == (64, 48)
