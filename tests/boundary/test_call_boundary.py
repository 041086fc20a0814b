"""Each module's calls that take an object, held at their start (after the
boundary has counted them and taken their arguments) while another thread
deletes or ends the object, releases a buffer the call was given, or calls
the object too. The answer of the held call is its answer alone; a delete
or an end waits for it and then refuses later calls as on a deleted object
(a delete) or lets them run (an end); a release answers the script's own
count; a second caller gets its answer alone or the module's busy or
failure answer. Each case runs in an interpreter of its own, so a crash or a
hang fails that case only."""

import json
import os
import subprocess
import sys
import textwrap
from dataclasses import dataclass

import pytest


@dataclass
class Calls:
    """One module's calls. `setup` defines make() (a fresh object), image()
    (a fresh buffer the calls take) and may define `summary`; each call is
    the text of an expression of obj and b."""
    module: str
    cls: str
    setup: str
    calls: dict
    end: str = ""          # the function that ends what the object holds, if any
    busy: tuple = ()       # answers a second caller may get besides its own


# A fresh 64 x 48 buffer of one colour, made by the buffer utility.
BUFFER = """
import _PyQelBufferUtility as u
maker = u.new_PyQelBufferUtility()
def image():
    b = u.PyQelBufferUtility_GetEmptyBuffer(maker, 64, 48, 4)
    u.PyQelBufferUtility_SetBufferColor(maker, b, 255, 10, 20, 30)
    return b
"""

TABLES = [
    Calls("_PyQelBufferUtility", "PyQelBufferUtility", BUFFER + """
def make():
    return m.new_PyQelBufferUtility()
""", {
        "ConvertImageBufferColorDepth": "m.PyQelBufferUtility_ConvertImageBufferColorDepth(obj, b, 64, 48, 4, 3)",
        "Rotate": "m.PyQelBufferUtility_Rotate(obj, b, 48, 64, 90.0)",
        "Mirror": "m.PyQelBufferUtility_Mirror(obj, b, 1)",
        "GetROI": "m.PyQelBufferUtility_GetROI(obj, b, 2, 2, 16, 16)",
        "ConvertBufferFromBGRtoBGRA_FromPyObject":
            "m.PyQelBufferUtility_ConvertBufferFromBGRtoBGRA_FromPyObject(obj, bytes(64 * 48 * 3), 64, 48, 192)",
        "GetPixelInfo": "m.PyQelBufferUtility_GetPixelInfo(obj, b, 3, 3)",
    }, end="Uninitialize"),
    Calls("_PyCodecBridge", "PyCodecBridge", BUFFER + """
import tempfile
folder = tempfile.mkdtemp()
def make():
    return m.new_PyCodecBridge()
def encoded(e):
    return None if e is None else m.IEncodeBuffer_GetSize(e) > 0
""", {
        "EncodeToBuffer": "encoded(m.PyCodecBridge_EncodeToBuffer(obj, b, 5, {}))",
        "EncodeToFile": "(m.PyCodecBridge_EncodeToFile(obj, b, folder + '/a.jpg'), os.path.getsize(folder + '/a.jpg') > 0)",
        "Stretch": "m.PyCodecBridge_Stretch(obj, b, 32, 24)",
    }, end="Uninitialize"),
    Calls("_PyColorBridge", "PyColorManager", BUFFER + """
def make():
    return m.new_PyColorManager(False)
""", {
        "ApplyColorTransformROI": "m.PyColorManager_ApplyColorTransformROI(obj, b, 0, 0, 16, 16, 0)",
    }, end="Uninitialize"),
]

CHILD = """
import json, os, sys, threading, time
sys.path.insert(0, {modules!r})
sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])
import _PyCallsProbe as probe
import {module} as m
{setup}
def summary(a):
    if a is None or isinstance(a, (bool, int, float, str, bytes)):
        return repr(a)
    if isinstance(a, (tuple, list)):
        return [summary(x) for x in a]
    if isinstance(a, dict):
        return sorted((repr(k), summary(v)) for k, v in a.items())
    try:
        shape = (u.IImageBuffer_GetWidth(a), u.IImageBuffer_GetHeight(a), u.IImageBuffer_GetBytesPerPixel(a))
        u.IImageBuffer_Release(a)
        return "buffer %dx%dx%d" % shape
    except Exception:
        return type(a).__name__

def answer(text, obj, b):
    try:
        return summary(eval(text))
    except Exception as error:
        return "%s: %s" % (type(error).__name__, error)

def wait_for(test):
    deadline = time.monotonic() + 30
    while not test():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.001)
    return True

def held(text, obj, b):
    got = []
    probe.CallsProbe_Hold({name!r})
    thread = threading.Thread(target=lambda: got.append(answer(text, obj, b)))
    thread.start()
    if not probe.CallsProbe_AwaitHeld(30):
        raise SystemExit("the call was never held")
    return thread, got

text, case = {text!r}, {case!r}
obj, b = make(), image()
out = {{}}
if case == "alone":
    out["answer"] = answer(text, obj, b)
elif case in ("delete", "end"):
    thread, got = held(text, obj, b)
    ender = threading.Thread(target=lambda: ({end_call}) if case == "end" else m.delete_{cls}(obj))
    ender.start()
    out["closed"] = wait_for(lambda: probe.CallsProbe_Ending() > 0)
    ender.join(0.2)
    out["waited"] = ender.is_alive()
    probe.CallsProbe_Let()
    thread.join()
    ender.join()
    out["answer"] = got[0]
    out["after"] = answer(text, obj, b)
elif case == "release":
    thread, got = held(text, obj, b)
    out["released"] = u.IImageBuffer_Release(b)
    probe.CallsProbe_Let()
    thread.join()
    out["answer"] = got[0]
elif case == "two":
    thread, got = held(text, obj, b)
    out["second"] = answer(text, obj, image())
    probe.CallsProbe_Let()
    thread.join()
    out["answer"] = got[0]
print("=>", json.dumps(out), flush=True)
"""


def child_script(app_dir, table, name, case):
    """The script of one case of one call of `table`."""
    return CHILD.format(modules=os.path.join(app_dir, "Modules"), module=table.module,
                        setup=textwrap.dedent(table.setup), name=f"{table.cls}_{name}", text=table.calls[name],
                        case=case, cls=table.cls,
                        end_call=f"m.{table.cls}_{table.end}(obj)" if table.end else "None")


def problem(table, name, case, alone, out):
    """What is wrong with a case's findings `out`, or None; `alone` is the
    call's answer alone."""
    deleted = f"TypeError: in method '{table.cls}_{name}', argument 1 of type '{table.cls} *'"
    if "stopped" in out:
        return out["stopped"]
    if out["answer"] != alone:
        return f"answered {out['answer']!r}, alone {alone!r}"
    if case in ("delete", "end") and not (out["closed"] and out["waited"]):
        return f"the {case} did not wait for the call ({out})"
    if case == "delete" and out["after"] != deleted:
        return f"a call after the delete answered {out['after']!r}"
    if case == "end" and out["after"] == deleted:
        return "a call after the end was refused as on a deleted object"
    if case == "release" and out["released"] != 0:
        return f"the release answered {out['released']}"
    if case == "two" and out["second"] != alone and out["second"] not in table.busy:
        return f"the second caller got {out['second']!r}"
    return None


def run(app_dir, table, name, case):
    child = subprocess.run([sys.executable, "-c", child_script(app_dir, table, name, case)], capture_output=True,
                           text=True, timeout=120)
    lines = [line for line in child.stdout.splitlines() if line.startswith("=> ")]
    assert child.returncode == 0 and lines, f"exit {child.returncode}\n{child.stdout}\n{child.stderr}"
    return json.loads(lines[-1][3:])


ROWS = [(t, n, c) for t in TABLES for n in t.calls for c in ("delete", "release", "two") + (("end",) if t.end else ())]


@pytest.mark.parametrize("table,name,case", ROWS, ids=lambda v: v.module if isinstance(v, Calls) else v)
def test_a_held_call_meets(app_dir, table, name, case):
    alone = run(app_dir, table, name, "alone")["answer"]
    assert problem(table, name, case, alone, run(app_dir, table, name, case)) is None
