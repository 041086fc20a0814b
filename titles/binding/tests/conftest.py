"""Fixtures of the title binding tests: a runner of scripts in a fresh
interpreter with the staged modules and the test-only modules on the path."""

import os
import subprocess
import sys
import textwrap

import pytest

if os.environ.get("VX_TEST_MODULES_DIR"):
    sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])

PRELUDE = '''
import ctypes, os, sys
sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])
sys.path.insert(0, os.path.join(os.environ["VX_APP_DIR"], "Modules"))
sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
runtime = ctypes.CDLL(None)
overlook = getattr(runtime, "__lsan_disable", lambda: None)
check = getattr(runtime, "__lsan_enable", lambda: None)

def outcome(f, *args):
    try:
        return ("ok", f(*args))
    except Exception as e:
        return (type(e).__name__, str(e))
'''


@pytest.fixture
def run(app_dir):
    """run(script) -> stdout of the script in a fresh interpreter. The
    interpreter runs unbuffered (-u, which also unbuffers the C library's
    stdout), so what the modules print from C stays in order with what the
    script prints, however the tests were started."""
    def go(script):
        done = subprocess.run([sys.executable, "-u", "-c", PRELUDE + textwrap.dedent(script)],
                              capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        return done.stdout
    return go
