"""Script threads on one object of a module, each case in a fresh
interpreter so that a crash or a hang fails its own case only.

A module's test writes a prelude that makes its object and defines
`busy()` (a call that answers otherwise only while another thread's call
runs on the object), then runs the case's code after it:

    out = run_case(app_dir, PRELUDE + code)

The code hands its findings to result(values), which run_case gives back.
Besides result, the script has:
    start(target)             a daemon thread running target
    await_busy()              True once busy() is seen (False after 30 s)
    deleted(call, type_text)  True when call raises the TypeError of an
                              object whose native object is gone
    until_deleted(call, fine) a thread calling call() until it raises that
                              TypeError, and the list of fine(answer) for
                              each answer, "deleted" last
    delete_during(delete)     runs delete() once busy() is seen (at once
                              when it is not seen within a while)
    deletion(delete)          delete() started on a thread of its own, and
                              whether it still runs half a second later
    hold_lock(buffer)         takes an image buffer's own lock on this
                              thread, as a script may between its calls;
                              gives the function that lets it go
"""

import ast
import os
import subprocess
import sys

SCRIPT_HELPERS = """
import os, sys, threading, time
sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])
_cleanups = []

def start(target):
    thread = threading.Thread(target=target, daemon=True)
    thread.start()
    return thread

def await_busy():
    deadline = time.monotonic() + 30
    while not busy():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.001)
    return True

def deleted(call, type_text):
    try:
        call()
    except TypeError as error:
        return "argument 1 of type '" + type_text + "'" in str(error)
    return False

def until_deleted(call, fine):
    answers = []
    def repeat():
        while True:
            try:
                answer = call()
            except TypeError:
                answers.append("deleted")
                return
            answers.append(fine(answer))
    return start(repeat), answers

def delete_during(delete):
    for _ in range(20000):
        if busy():
            break
    delete()

def deletion(delete):
    thread = start(delete)
    thread.join(0.5)
    return thread, thread.is_alive()

def hold_lock(buffer):
    import _PyBufferScriptProbe as probe
    cells = (probe.new_voidpp(), probe.new_uintp(), probe.new_uintp())
    assert probe.IImageBuffer_Lock(buffer, *cells)
    def let_go():
        probe.IImageBuffer_Unlock(buffer)
        probe.delete_voidpp(cells[0])
        for cell in cells[1:]:
            probe.delete_uintp(cell)
    return let_go

def result(values):
    for cleanup in _cleanups:
        cleanup()
    print("RESULT", repr(values))
"""


def run_case(app_dir, code, cwd=None, timeout=60):
    """Runs SCRIPT_HELPERS and `code` with the staged modules and the test
    modules importable, in `cwd`, and gives what the script handed to
    result()."""
    script = (f"import sys\nsys.path.insert(0, {os.path.join(app_dir, 'Modules')!r})\n"
              + SCRIPT_HELPERS + code)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=timeout,
                          cwd=None if cwd is None else str(cwd))
    assert done.returncode == 0, done.stdout + done.stderr
    lines = [line for line in done.stdout.splitlines() if line.startswith("RESULT ")]
    assert len(lines) == 1, done.stdout + done.stderr
    return ast.literal_eval(lines[0][len("RESULT "):])
