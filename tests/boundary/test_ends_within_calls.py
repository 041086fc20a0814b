"""An end made from within a call on its own object (a callable the object
called, on the calling thread) goes on at once, however many other threads
have calls running on the object: it cannot wait for the call it is made
from. The probe's own object gives calls that wait and a call that calls
back."""

import subprocess
import sys

import pytest

CHILD = """
import os, sys, threading
sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])
import _PyCallsProbe as p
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


@pytest.mark.parametrize("others", [1, 4, 6])
def test_an_end_from_within_its_own_call_goes_on(others):
    child = subprocess.run([sys.executable, "-c", CHILD.format(others=others)],
                           capture_output=True, text=True, timeout=60)
    assert child.returncode == 0, child.stderr
    assert [line for line in child.stdout.splitlines() if line.startswith("=> ")] == ["=> 0", "=> 1"]
