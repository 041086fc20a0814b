"""Fixtures of the face module tests: private application trees holding the
module in Modules/ and an engine stand-in as Kernel/Orlin/Selvan.so, and a
runner of scripts in a fresh interpreter of such a tree with the module's
debug lines switched on (they arrive on standard error)."""

import os
import shutil
import subprocess
import sys
import textwrap

import pytest

# The script's prelude: the module, the stand-in's own exports (the same file
# the agent opens, so the same library) and helpers to read its call record.
PRELUDE = '''
import ctypes, os, sys
sys.path.insert(0, MODULES)
import _PyOrlin as po
FAKE = os.path.join(MODULES, "..", "Kernel", "Orlin", "Selvan.so")

def fake():
    lib = ctypes.CDLL(FAKE)
    lib.FakeSelvan_Log.restype = ctypes.c_char_p
    return lib

def calls():
    return fake().FakeSelvan_Log().decode().splitlines()
'''


def plugin_dir(app_dir):
    """The test stand-ins, staged beside the application tree."""
    return os.path.realpath(os.path.join(app_dir, "..", "..", "test-plugins"))


@pytest.fixture
def tree(tmp_path, app_dir):
    """tree(selvan=<stand-in file name, "real" or None>, tagweaver=<"fake" or
    "real">) -> run(*parts), which runs
    the parts of a script in a fresh interpreter of a private tree and
    returns (stdout, stderr)."""
    made = []

    def make(selvan="fake_selvan.so", extra_modules=(), tagweaver="fake"):
        made.append(selvan)
        dest = tmp_path / f"tree{len(made)}" / "Contents"
        modules = dest / "Modules"
        modules.mkdir(parents=True)
        for name in ("_PyOrlin.so", "PyOrlin.py") + tuple(extra_modules):
            shutil.copy(os.path.join(app_dir, "Modules", name), modules / name)
        if selvan == "real":
            # The engine as staged, its cascade, and the tag writer stand-in
            # (or, with tagweaver="real", the staged tag writer).
            kernel = dest / "Kernel" / "Orlin"
            kernel.mkdir(parents=True)
            for name in ("Selvan.so", "Selvan.cade"):
                shutil.copy(os.path.join(app_dir, "Kernel", "Orlin", name), kernel / name)
            if tagweaver == "real":
                shutil.copy(os.path.join(app_dir, "Kernel", "Orlin", "Tagweaver.so"), kernel / "Tagweaver.so")
            else:
                shutil.copy(os.path.join(plugin_dir(app_dir), "fake_tagweaver.so"), kernel / "Tagweaver.so")
        elif selvan is not None:
            (dest / "Kernel" / "Orlin").mkdir(parents=True)
            shutil.copy(os.path.join(plugin_dir(app_dir), selvan), dest / "Kernel" / "Orlin" / "Selvan.so")

        def run(*parts):
            script = f"MODULES = {str(modules)!r}\n" + PRELUDE + "".join(textwrap.dedent(part) for part in parts)
            env = dict(os.environ, QEL_DumpMsg="1")
            done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                                  timeout=120, env=env)
            assert done.returncode == 0, done.stdout + done.stderr
            return done.stdout, done.stderr
        return run
    return make


def lines_in_order(text, *lines):
    """True when every line occurs in `text`, in this order."""
    at = 0
    for line in lines:
        found = text.find(line, at)
        if found < 0:
            return False
        at = found + len(line)
    return True
