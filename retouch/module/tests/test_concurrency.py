"""Script threads at once through the retouch module, the scenarios of
concurrency_scenarios.py. Each runs in a child process with a time limit: a
crash or a hang fails its test and does not hold up the run."""

import os
import subprocess
import sys

import pytest

SCENARIOS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "concurrency_scenarios.py")
TIME_LIMIT = 240


@pytest.mark.parametrize("scenario", ["shared_source", "push_during_render"])
def test_threads_give_the_single_thread_outputs(app_dir, scenario):
    try:
        proc = subprocess.run([sys.executable, SCENARIOS, os.path.join(app_dir, "Modules"), scenario],
                              capture_output=True, text=True, timeout=TIME_LIMIT, env=dict(os.environ))
    except subprocess.TimeoutExpired as hung:
        pytest.fail(f"{scenario} did not end within {TIME_LIMIT} s:\n{hung.stdout}\n{hung.stderr}")
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert proc.stdout.splitlines()[-1:] == ["ok"], proc.stdout + proc.stderr
