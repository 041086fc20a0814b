"""A fork while other threads hold a buffer's lock or are inside calls: in
the child, which has only the forking thread, the buffer's lock is taken
over at its first use and the boundary counts none of the parent's other
calls, so the child's calls on the objects from before the fork answer at
once (an end on an object another thread was calling included), as calls
on fresh objects do."""

import os
import subprocess
import sys

SCRIPT = """
import os, signal, sys, threading, time
sys.path.insert(0, {modules!r})
sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])
import _PyBufferScriptProbe as probe
import _PyQelBufferUtility as u
maker = u.new_PyQelBufferUtility()
big = u.PyQelBufferUtility_GetEmptyBuffer(maker, 2000, 2000, 4)
small = u.PyQelBufferUtility_GetEmptyBuffer(maker, 64, 48, 4)
held = threading.Event()
cells = (probe.new_voidpp(), probe.new_uintp(), probe.new_uintp())
def hold():
    mine = (probe.new_voidpp(), probe.new_uintp(), probe.new_uintp())
    probe.IImageBuffer_Lock(small, *mine)  # kept locked: the thread never unlocks it
    held.set()
    time.sleep(3600)
threading.Thread(target=hold, daemon=True).start()
held.wait()
def busy():
    while True:
        u.PyQelBufferUtility_Mirror(maker, big, 1)
        u.CQELImageBuffer_ClearData(big)
for _ in range(3):
    threading.Thread(target=busy, daemon=True).start()
statuses = []
for i in range(6):
    time.sleep(0.03)
    pid = os.fork()
    if pid == 0:
        signal.alarm(30)  # a child that waits for a lock of the parent's ends here
        try:
            answers = (u.CQELImageBuffer_ClearData(small), u.CQELImageBuffer_ClearData(big),
                       probe.IImageBuffer_Lock(small, *cells), probe.IImageBuffer_Unlock(small),
                       u.PyQelBufferUtility_GetPixelInfo(maker, small, 1, 1) is not None)
            fresh = u.new_PyQelBufferUtility()
            mine = u.PyQelBufferUtility_GetEmptyBuffer(fresh, 8, 8, 4)
            answers += (u.IImageBuffer_Release(mine), u.delete_PyQelBufferUtility(fresh),
                        u.delete_PyQelBufferUtility(maker))
            print("=> child", answers, flush=True)
        finally:
            os._exit(0)
    statuses.append(os.waitpid(pid, 0)[1])
print("=> parent", statuses, flush=True)
"""


def answers_of(script, app_dir):
    """The "=> " lines of a script run in a fresh interpreter, and its whole
    output for a failure's message."""
    # The interpreter abandons its daemon threads' frames at exit, and what
    # they hold: the leak checker, where there is one, is left out.
    env = dict(os.environ)
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    child = subprocess.run([sys.executable, "-c", script.format(modules=os.path.join(app_dir, "Modules"))],
                           capture_output=True, text=True, timeout=300, env=env)
    assert child.returncode == 0, child.stdout + child.stderr
    return [line for line in child.stdout.splitlines() if line.startswith("=> ")], child.stdout + child.stderr


def test_a_child_forked_mid_call_calls_on(app_dir):
    lines, output = answers_of(SCRIPT, app_dir)
    assert lines == ["=> child (True, True, True, True, True, 0, None, None)"] * 6 + ["=> parent [0, 0, 0, 0, 0, 0]"], output


# A call that takes a buffer while another thread clears it waits for the
# clear with the buffer already referenced: a fork in that wait must leave
# the child able to clear the buffer as its only user. The clear is kept
# running by the buffer's lock, which a third thread holds; the call that
# waits behind it asks for the buffer's pixel information.
WAITING_SCRIPT = """
import os, sys, threading, time
sys.path.insert(0, {modules!r})
sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])
import _PyBufferScriptProbe as probe
import _PyQelBufferUtility as u
maker = u.new_PyQelBufferUtility()
big = u.PyQelBufferUtility_GetEmptyBuffer(maker, 256, 256, 4)
held = threading.Event()
def hold():
    cells = (probe.new_voidpp(), probe.new_uintp(), probe.new_uintp())
    probe.IImageBuffer_Lock(big, *cells)  # kept locked: the clear below waits on it
    held.set()
    time.sleep(3600)
threading.Thread(target=hold, daemon=True).start()
held.wait()
threading.Thread(target=lambda: u.CQELImageBuffer_ClearData(big), daemon=True).start()
time.sleep(0.3)
threading.Thread(target=lambda: u.PyQelBufferUtility_GetPixelInfo(maker, big, 1, 1), daemon=True).start()
time.sleep(0.3)
pid = os.fork()
if pid == 0:
    import signal
    signal.alarm(30)
    try:
        print("=> child", u.CQELImageBuffer_ClearData(big), flush=True)
    finally:
        os._exit(0)
print("=> parent", os.waitpid(pid, 0)[1], flush=True)
os._exit(0)
"""


def test_a_child_forked_while_a_call_waits_for_a_clear_clears_the_buffer(app_dir):
    lines, output = answers_of(WAITING_SCRIPT, app_dir)
    assert lines == ["=> child True", "=> parent 0"], output
