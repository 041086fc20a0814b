"""The boundary's own rules where the modules' calls cannot be placed at
will, on the probe's own object (its Wait calls wait until the probe opens
them, its Call calls back on the calling thread, its Uninitialize is an
end):
  - an end made from within a call on its own object (a callable the object
    called) goes on at once, however many other threads have calls running
    on the object: it cannot wait for the call it is made from;
  - a call that waits behind an end while a delete of the same object goes
    by is refused as on a deleted object: the object is gone."""

import subprocess
import sys

import pytest

PROBE = """
import os, sys, threading
sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])
import _PyCallsProbe as p
"""

WITHIN = PROBE + """
obj = p.new_CallsProbeObject()
others = [threading.Thread(target=p.CallsProbeObject_Wait, args=(obj,)) for _ in range({others})]
for t in others:
    t.start()
assert p.CallsProbe_AwaitWaiting({others}, 30), "the other calls did not start"
print("=>", p.CallsProbeObject_Call(obj, lambda: p.CallsProbeObject_Uninitialize(obj)))
p.CallsProbe_Open()
for t in others:
    t.join()
print("=>", p.CallsProbeObject_Wait(obj))
"""

# Each round: an end held in its call, then a call and a delete waiting
# behind it; whichever of the two goes first, the call finds its answer or
# the deleted object.
BEHIND = PROBE + """
import time
deleted = "in method 'CallsProbeObject_Value', argument 1 of type 'CallsProbeObject const *'"
answers = set()
def attempt(f, *args):
    try:
        answers.add(repr(f(*args)))
    except TypeError as e:
        answers.add("deleted" if str(e) == deleted else repr(e))
for _ in range(20):
    obj = p.new_CallsProbeObject()
    p.CallsProbe_Hold("CallsProbeObject_Uninitialize")
    end = threading.Thread(target=p.CallsProbeObject_Uninitialize, args=(obj,))
    end.start()
    assert p.CallsProbe_AwaitHeld(30), "the end was not held"
    behind = [threading.Thread(target=attempt, args=(p.CallsProbeObject_Value, obj)),
              threading.Thread(target=attempt, args=(p.delete_CallsProbeObject, obj))]
    for t in behind:
        t.start()
    while p.CallsProbe_Waiting() < 2:  # both behind the end
        time.sleep(0.001)
    p.CallsProbe_Let()
    for t in behind + [end]:
        t.join()
print("=>", sorted(answers))
"""


def run(script):
    child = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert child.returncode == 0, child.stdout + child.stderr
    return [line for line in child.stdout.splitlines() if line.startswith("=> ")]


@pytest.mark.parametrize("others", [1, 4, 6])
def test_an_end_from_within_its_own_call_goes_on(others):
    assert run(WITHIN.format(others=others)) == ["=> 0", "=> 1"]


def test_a_call_behind_an_end_finds_a_delete_gone_by():
    [line] = run(BEHIND)
    assert set(eval(line[3:])) <= {"7", "None", "deleted"}, line
