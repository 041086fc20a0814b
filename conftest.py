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


def start_xvfb(screen="64x64x24"):
    """Starts an Xvfb server of the caller's own with one screen of that size;
    gives the server's process and its display (":N"), or None when no server
    starts."""
    # The server picks a free display and names it on a pipe once it listens,
    # so test processes running side by side never share one.
    read_end, write_end = os.pipe()
    # Not under the sanitizer runtime a sanitizer build preloads into the
    # tests' interpreter: the server does not start with it.
    env = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
                             "-screen", "0", screen], pass_fds=(write_end,), env=env,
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
        proc.wait()
        return None
    return proc, ":" + number.decode()


@pytest.fixture(scope="module")
def xvfb():
    """A display of an Xvfb server of the test module's own (its name, as
    ":N"); the test is skipped when no server starts."""
    started = start_xvfb()
    if not started:
        pytest.skip("Xvfb did not start")
    proc, display = started
    yield display
    proc.terminate()
    proc.wait()


@pytest.fixture(scope="module")
def desktop(tmp_path_factory):
    """The test process on a display of its own (1280 x 1024) whose desktop
    panels are answered by the test GTK module VX_PANEL_ANSWERER names:
    `answer(*lines)` gives the next dialogs their answers, `shown()` what
    each dialog answered since showed (one record a dialog). Skipped
    without the module or a server."""
    answerer = os.environ.get("VX_PANEL_ANSWERER")
    if not answerer:
        pytest.skip("no panel answerer")
    started = start_xvfb("1280x1024x24")
    if not started:
        pytest.skip("Xvfb did not start")
    proc, display = started
    folder = tmp_path_factory.mktemp("desktop")
    answers = folder / "answers"
    log = folder / "answers.log"
    answers.write_text("")
    # No accessibility bus, settings or recent files outside the folder.
    env = dict(DISPLAY=display, GTK_MODULES=answerer, VX_TEST_PANEL_ANSWERS=str(answers), NO_AT_BRIDGE="1",
               GSETTINGS_BACKEND="memory", XDG_DATA_HOME=str(folder / "data"),
               XDG_CONFIG_HOME=str(folder / "config"), XDG_CACHE_HOME=str(folder / "cache"))
    saved = {name: os.environ.get(name) for name in list(env) + ["VX_PANEL_SCRIPT", "WAYLAND_DISPLAY"]}
    os.environ.update(env)
    os.environ.pop("VX_PANEL_SCRIPT", None)
    os.environ.pop("WAYLAND_DISPLAY", None)

    class Desktop:
        seen = 0

        def answer(self, *lines):
            with answers.open("a") as f:
                f.write("".join(line + "\n" for line in lines))
            self.seen = len(log.read_text().splitlines()) if log.exists() else 0

        def shown(self):
            import json
            lines = log.read_text().splitlines() if log.exists() else []
            return [json.loads(line) for line in lines[self.seen:]]

    Desktop.display = display
    yield Desktop()
    for name, value in saved.items():
        if value is None:
            os.environ.pop(name, None)
        else:
            os.environ[name] = value
    proc.terminate()
    proc.wait()
