"""SystemExit and KeyboardInterrupt raised by a callable that a module runs
on a thread other than the script's own (a worker, a walk, a seek thread, a
script thread the call was made on) are printed with their trace-back and
cleared like any other exception: the module goes on as for a callable that
raised ValueError, and the script goes on to exit with its own status."""

import os
import subprocess
import sys
import textwrap

import pytest

import test_call_boundary as calls

EDIT = """
import ctypes
u = __import__("_PyQelBufferUtility")
maker = u.new_PyQelBufferUtility()
frames = [u.PyQelBufferUtility_GetEmptyBuffer(maker, 96, 64, 6) for _ in range(3)]
obj = m.new_PyEditToolkit()
def trigger():
    started = m.MHDR_InitMutiFrameHDR(obj, event, lambda i: False, folder), m.MHDR_StartMutiFrameHDR(obj, 3)
    m.MHDR_GetMutiFrameHDRProductionSize(obj)  # waits for the worker's action
    return started
"""

EXPORT = calls.CATALOGUE + "trigger = lambda: m.PyCatalogStore_ExportNewDB(obj, folder, 'P.db', False, False, [], [], 1)"

# The case's module, its set-up (obj, trigger() that makes the object run
# the callable `event`), the callable's setter, and where the callable
# runs: on a native thread of the module's ("main": the trigger runs on the
# script's own thread), on a thread of the script's that the trigger runs
# on ("thread"), or on the script's own thread ("script": there the exit
# is raised in the script once the call has returned, and ends it).
CASES = {
    "system-probe-walk-thread": ("_PySystemProbe", calls.PROBE_WALK + "trigger = lambda: "
                                 "(m.PySystemProbe_ParseFolderList(obj, root), wait_for(lambda: events))",
                                 "m.PySystemProbe_SetSystemProbeCallback(obj, event)", "main"),
    "system-probe-walk-on-caller": ("_PySystemProbe", calls.PROBE_WALK + "trigger = lambda: "
                                    "m.PySystemProbe_ParseFolder(obj, root)",
                                    "m.PySystemProbe_SetSystemProbeCallback(obj, event)", "thread"),
    "catalogue-export-progress": ("_PyCatalogStore", EXPORT, "m.PyCatalogStore_SetPyCallback(obj, event)", "thread"),
    "catalogue-export-progress-on-the-script-thread": ("_PyCatalogStore", EXPORT,
                                                       "m.PyCatalogStore_SetPyCallback(obj, event)", "script"),
    "clip-maker-events": ("_PyClipMaker", calls.CLIP.replace("m.PyClipMaker_Seek(obj, 1000000)",
                                                             "m.PyClipMaker_Seek(obj, 1000000), wait_for(lambda: "
                                                             "'WM_CMK_SEEK_COMPLETED' in events)"),
                          "m.PyClipMaker_SetCallback(obj, event)", "main"),
    "face-agent-complete": ("_PyOrlin", calls.FACE.replace("m.OrlinAgent_StartAnalyze(obj))",
                                                           "m.OrlinAgent_StartAnalyze(obj), wait_for(lambda: events))"),
                            "m.OrlinAgent_SetCompleteCallback(obj, event)", "main"),
    "hdr-size": ("_PyEditToolkit", "import tempfile\nfolder = tempfile.mkdtemp()\n" + EDIT, "", "main"),
}

SCRIPT = """
import os, subprocess, sys, tempfile, threading, time
sys.path.insert(0, {modules!r})
import {module} as m
{wait_for}events = []
def event(*args):
    events.append(args[0] if args else None)
    if len(events) == 1:
        raise {kind}(3)
    return (96, 64)
{setup}
{setter}
if {on_thread}:
    answer = []
    t = threading.Thread(target=lambda: answer.append(trigger()))
    t.start()
    t.join()
    answer = answer[0] if answer else "no answer"
else:
    answer = trigger()
print("=> call", answer, flush=True)
print("=> asked", bool(events), flush=True)
sys.exit(7)
"""


def run(app_dir, case, kind):
    module, setup, setter, where = CASES[case]
    script = SCRIPT.format(modules=os.path.join(app_dir, "Modules"), module=module, wait_for=calls.WAIT_FOR,
                           kind=kind, setup=textwrap.dedent(setup), setter=setter, on_thread=where == "thread")
    child = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    return child.returncode, [line for line in child.stdout.splitlines() if line.startswith("=> ")], child.stderr


@pytest.mark.parametrize("kind", ["SystemExit", "KeyboardInterrupt"])
@pytest.mark.parametrize("case", sorted(CASES))
def test_an_exit_raised_on_a_worker_is_an_error_printed(app_dir, case, kind):
    status, lines, errors = run(app_dir, case, kind)
    if CASES[case][3] == "script":
        # The interpreter's own ends: SystemExit's status, an interrupt's signal.
        assert status == (3 if kind == "SystemExit" else -2) and "Fatal Python error" not in errors, errors
        return
    like_status, like_lines, _ = run(app_dir, case, "ValueError")
    assert (status, lines) == (like_status, like_lines) == (7, lines), errors
    assert lines[1] == "=> asked True", errors
    assert f"{kind}: 3" in errors and "Fatal Python error" not in errors, errors
