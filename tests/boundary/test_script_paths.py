"""Calls that open a path a script names. Given a FIFO no one writes, the
call holds up no other thread: it gives the interpreter lock up before the
open, or refuses what is not a regular file without waiting; given an
endless file (/dev/zero) it answers its failure without reading it whole.
Each case runs in an interpreter of its own with bounded waits; the FIFO's
other end is opened at the end, so a call blocked on it returns and
nothing stays hung."""

import os
import subprocess
import sys
import textwrap

import pytest

import test_call_boundary as calls

# What a case imports and makes (`obj`), its call of PATH, and the answers
# it may give there (those of a missing file; None: any).
CASES = {
    "drawing's image load": ("import PyDrawBridge, _PyDrawBridge as m",
                             "m.LoadImageFromFile(PATH, 10, 10, False)", ((None, 0, 0, ""),)),
    "device import's 360-degree probe": ("import PyIngestBridge, _PyIngestBridge as m\nobj = m.new_PyIngestBridge()",
                                         "m.PyIngestBridge_Is360Video(obj, PATH)", (0,)),
    "media reader": ("import PyMediaBridge, _PyMediaBridge as m\nobj = m.new_CSourceReader()",
                     "m.CSourceReader_initWithURL(obj, PATH)", (False,)),
    "media writer": ("import PyMediaBridge, _PyMediaBridge as m\nobj = m.new_CSinkWriter()",
                     "m.CSinkWriter_initWithURL(obj, PATH, m.cvar.VxAVFileTypeMPEG4)", None),
    "lens profile": ("import PyLensBridge, _PyLensBridge as m\nobj = m.new_PyLensBridge()",
                     "m.PyLensBridge_QueryLensProfile(obj, PATH, 35.0, 4.0, 1000.0)",
                     ({"lensprofile1": (0.0,) * 12 + (0.5,) * 4, "lensprofile2": (0.0,) * 12 + (0.5,) * 4},)),
    "codec decode": ("import PyCodecBridge, _PyCodecBridge as m\nobj = m.new_PyCodecBridge()",
                     "m.PyCodecBridge_Decode(obj, PATH, {}) and None", None),
    "codec colour profile": ("import PyCodecBridge, _PyCodecBridge as m\nobj = m.new_PyCodecBridge()",
                             "m.PyCodecBridge_GetColorProfile(obj, PATH, 0) and None", None),
    "codec thumbnail": ("import PyCodecBridge, _PyCodecBridge as m\nobj = m.new_PyCodecBridge()",
                        "m.PyCodecBridge_GetThumbnail(obj, '', PATH, 1, 0, 1, 100, 100)", (None,)),
    "device import's metadata": ("import PyIngestBridge, _PyIngestBridge as m\nobj = m.new_PyIngestBridge()",
                                 "m.PyIngestBridge_GetMetadata(obj, PATH, 3, 7) and None", None),
    "device import's file format": ("import PyIngestBridge, _PyIngestBridge as m\nobj = m.new_PyIngestBridge()",
                                    "m.PyIngestBridge_GetFileFormat(obj, PATH)", None),
    "sound box": (calls.NO_SOUND + "import PySoundBox, _PySoundBox as m\nobj = m.new_AudioBox()",
                  "m.AudioBox_Open(obj, PATH)", None),
    "clip maker": (calls.NO_SOUND + "import PyClipMaker, _PyClipMaker as m\nobj = m.new_PyClipMaker()",
                   "m.PyClipMaker_OpenFile(obj, PATH, False, False, 0)", None),
    "title template": ("import PyJexTemplate, _PyJexTemplate as m", "m.new_Qel_JexTemplate(PATH) and None", None),
    "level cache": ("import PyLevelCache, _PyLevelCache as m\nobj = m.new_PyLevelCache()",
                    "m.PyLevelCache_OpenFile(obj, PATH, 'rb')", None),
}

CHILD = """
import os, resource, sys, threading, time
sys.path.insert(0, {modules!r})
sys.path.insert(0, {here!r})
import random_driver
{setup}
PATH = {path!r}
ticks = [0]
def ticker():
    while True:
        ticks[0] += 1
        time.sleep(0.005)
threading.Thread(target=ticker, daemon=True).start()
done = threading.Event()
answer = []
rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
def call():
    answer.append({call})
    done.set()
threading.Thread(target=call, daemon=True).start()
time.sleep(0.2)
before = ticks[0]
time.sleep(0.5)
print("progressed", ticks[0] - before > 10, flush=True)
# The FIFO's other end, until the call is back.
started = time.monotonic()
while not done.wait(0.05) and time.monotonic() - started < 30:
    if os.path.exists(PATH) and not PATH.startswith("/dev/"):
        random_driver.open_other_end(PATH)
print("answered", done.is_set(), flush=True)
print("answer", repr(answer[0]) if answer else "", flush=True)
grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - rss
print("grown", grown > (1 << 20), flush=True)  # kilobytes: 1 GB
sys.stdout.flush()
os._exit(0)
"""


def run_case(app_dir, name, path):
    setup, call, _ = CASES[name]
    script = CHILD.format(modules=os.path.join(app_dir, "Modules"), here=os.path.dirname(os.path.abspath(__file__)),
                          setup=setup, path=path, call=call)
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True, errors="replace")
    try:
        out, _ = child.communicate(timeout=90)
    except subprocess.TimeoutExpired:
        # A call that froze the interpreter: free it from here so that the
        # child can end.
        for flags in (os.O_WRONLY | os.O_NONBLOCK, os.O_RDONLY | os.O_NONBLOCK):
            try:
                os.close(os.open(path, flags))
            except OSError:
                pass
        child.kill()
        out, _ = child.communicate()
        pytest.fail(f"{name}: the interpreter froze on {path}\n{out[-3000:]}")
    return dict(line.split(" ", 1) for line in out.splitlines() if line.split(" ", 1)[0] in
                ("progressed", "answered", "answer", "grown")), out


@pytest.mark.parametrize("name", sorted(CASES))
def test_a_fifo_no_one_writes_holds_up_no_other_thread(app_dir, tmp_path, name):
    fifo = str(tmp_path / "fifo.mp4")
    os.mkfifo(fifo)
    seen, out = run_case(app_dir, name, fifo)
    assert seen.get("progressed") == "True", out[-3000:]
    assert seen.get("answered") == "True", out[-3000:]
    failures = CASES[name][2]
    if failures is not None:
        assert seen.get("answer") in [repr(f) for f in failures], out[-3000:]


@pytest.mark.parametrize("name", sorted(CASES))
def test_an_endless_file_is_refused_unread(app_dir, name):
    seen, out = run_case(app_dir, name, "/dev/zero")
    assert seen.get("answered") == "True", out[-3000:]
    assert seen.get("grown") == "False", out[-3000:]
    failures = CASES[name][2]
    if failures is not None:
        assert seen.get("answer") in [repr(f) for f in failures], out[-3000:]
