"""Fixtures of the edit tool module tests: the module from the staged tree,
and private copies of that tree whose engines are counting stand-ins."""

import os
import shutil
import subprocess
import sys
import textwrap

import pytest

E_FAIL = -0x7FFFFFF8
E_POINTER = -0x7FFFBFFD

# The Uninitialize lines of an object whose fill and HDR tools were never used.
UNUSED_TOOL_LINES = (
    "[Assert]FUNCTION : file:  , Null Pointer : m_pContentAwareFill\n"
    "[Assert] ReleaseFillImage() , Error! hr=80004003\n"
    "[Assert]FUNCTION : file:  , Null Pointer : m_pMultiFrameHDR\n"
    "[Assert] ReleaseMutiFrameHDR() , Error! hr=80004003\n")

PLUGINS = {
    "allocator": "Kernel/Photo/VxBufferAllocator.so",
    "ambrel": "Kernel/ImageRetouch/Ambrel5.so",
    "panorama": "Kernel/Photo/Panorama.so",
    "yoska": "Kernel/Photo/Yoska.so",
    "faryn": "Kernel/Photo/Faryn.so",
}


@pytest.fixture(scope="session")
def et(app_dir):
    import _PyEditToolkit
    return _PyEditToolkit


def plugin_dir(app_dir):
    """The test stand-ins, staged beside the application tree."""
    return os.path.realpath(os.path.join(app_dir, "..", "..", "test-plugins"))


class Tree:
    """A copy of the staged tree with the real allocator and photo engine and
    the counting stand-in as Panorama.so, Yoska.so and Faryn.so. run(code)
    runs `code` in a fresh interpreter that imports the copy's module as
    `et` (with the debug log on when `debug`); it returns the standard
    output and keeps the debug log's lines (text after the time stamp and
    process) in `debug_lines`; `log` holds the stand-ins' lines."""

    def __init__(self, root, app_dir):
        self.root = root
        self.log_path = root.parent / "plugins.log"
        fake = os.path.join(plugin_dir(app_dir), "fake_edittool_plugin.so")
        for name in ("panorama", "yoska", "faryn"):
            shutil.copy(fake, root / PLUGINS[name])

    def remove(self, name):
        os.remove(self.root / PLUGINS[name])

    @property
    def log(self):
        return self.log_path.read_text() if self.log_path.exists() else ""

    def run(self, code, debug=False):
        modules = str(self.root / "Modules")
        script = (f"import sys\nsys.path.insert(0, {modules!r})\n"
                  "import _PyEditToolkit as et\n" + textwrap.dedent(code))
        env = dict(os.environ, VX_FAKE_PLUGIN_LOG=str(self.log_path), QEL_DumpMsg="1" if debug else "0")
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                              timeout=120, env=env)
        assert done.returncode == 0, done.stdout + done.stderr
        self.debug_lines = [line.split("] ", 1)[1] for line in done.stderr.splitlines() if "] " in line]
        return done.stdout


@pytest.fixture
def tree(app_copy, app_dir):
    return Tree(app_copy, app_dir)


@pytest.fixture
def fake_tree(tree, app_dir):
    """A private tree whose Panorama.so is the panorama engine's stand-in."""
    shutil.copy(os.path.join(plugin_dir(app_dir), "fake_panorama_engine.so"), tree.root / PLUGINS["panorama"])
    return tree
