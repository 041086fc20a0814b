"""The random driver's rule for a call still running at a mix's end: a
thread that waits (no CPU used) is a hang at the grace's end; one that
works goes on while it works, and one that never ends is a hang at the
last of the working graces."""

import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import random_driver  # noqa: E402

# Two seconds, so that a thread working at a tenth of a core (a test beside
# a build) still shows the driver the CPU time a working call uses.
GRACE = 2.0


def spin(until):
    """Works half the time (10 ms of CPU, then 10 ms asleep) until `until()`."""
    while not until():
        burst = time.process_time() + 0.01
        while time.process_time() < burst:
            pass
        time.sleep(0.01)


def test_a_waiting_call_is_stuck_at_the_grace_and_a_working_one_is_waited_for():
    released = threading.Event()
    waiting = threading.Thread(target=released.wait, daemon=True)
    waiting.start()
    start = time.monotonic()
    assert random_driver.stuck_after([waiting], start, GRACE) == [waiting]
    assert time.monotonic() - start < GRACE + 5 + 1
    released.set()
    waiting.join()

    start = time.monotonic()
    working = threading.Thread(target=spin, args=(lambda: time.monotonic() > start + GRACE + 1,), daemon=True)
    working.start()
    assert random_driver.stuck_after([working], start, GRACE) == []


def test_a_call_that_works_for_ever_is_stuck_at_the_last_grace():
    stop = threading.Event()
    spinning = threading.Thread(target=spin, args=(stop.is_set,), daemon=True)
    spinning.start()
    start = time.monotonic()
    assert random_driver.stuck_after([spinning], start, GRACE) == [spinning]
    assert time.monotonic() - start >= random_driver.WORKING_GRACES * GRACE
    stop.set()
    spinning.join()
