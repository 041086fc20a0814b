"""Fixtures shared by every script test: the staged application tree."""

import ctypes
import os
import select
import shutil
import subprocess
import sys

import pytest


def _app_dir():
    path = os.environ.get("VX_APP_DIR")
    if not path:
        pytest.exit("VX_APP_DIR is not set: run the tests through ctest", returncode=4)
    return path


def _import_outside_libraries():
    """Imports the outside libraries the tests use. In a sanitizer build the
    leak checker is told to overlook what they keep from their import to the
    process's end (NumPy's module set-up), as it overlooks the interpreter's
    own start-up: only what the tests and the project's modules make counts."""
    try:
        runtime = ctypes.CDLL(None)
        disable, enable = runtime.__lsan_disable, runtime.__lsan_enable
    except (OSError, AttributeError):
        disable = enable = lambda: None
    disable()
    try:
        import numpy  # noqa: F401
    except ImportError:
        pass
    finally:
        enable()


_import_outside_libraries()

APP_DIR = os.environ.get("VX_APP_DIR")
if APP_DIR:
    modules = os.path.join(APP_DIR, "Modules")
    if modules not in sys.path:
        sys.path.insert(0, modules)


@pytest.fixture(scope="session")
def app_dir():
    """The staged `app/Contents` folder; its Modules/ is on sys.path."""
    return _app_dir()


@pytest.fixture
def app_copy(tmp_path):
    """A private copy of the staged tree, for tests that rearrange plug-ins,
    removed when the test ends."""
    dest = tmp_path / "Contents"
    shutil.copytree(_app_dir(), dest, symlinks=True)
    yield dest
    # The copy is some 400 MB; the test's logs beside it stay.
    shutil.rmtree(dest, ignore_errors=True)


@pytest.fixture(scope="module")
def xvfb():
    """A display of an Xvfb server of the test module's own (its name, as
    ":N"); the test is skipped when no server starts."""
    # The server picks a free display and names it on a pipe once it listens,
    # so test processes running side by side never share one.
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
                             "-screen", "0", "64x64x24"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while select.select([read_end], [], [], 10)[0]:
        c = os.read(read_end, 1)
        if not c or c == b"\n":
            break
        number += c
    os.close(read_end)
    if not number:
        proc.kill()
        pytest.skip("Xvfb did not start")
    display = ":" + number.decode()
    yield display
    proc.terminate()
    proc.wait()
