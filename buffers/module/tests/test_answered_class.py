"""Every module that hands out buffers without carrying the buffer classes
hands out the one buffer class with its methods even when its proxy is the
only module a script imports (its proxy imports the buffer utility's)."""

import os
import subprocess
import sys
import textwrap

import pytest

# Each: the proxy imported alone, then code that leaves a buffer it answered
# in `buf` (the buffers the edit tool is given come from its own module's
# flat functions, which register no class).
CASES = {
    "PyJexTemplate": """
        owner = PyJexTemplate.Qel_JexTemplate()
        buf = owner.CreateBuffer(8, 4)
    """,
    "PyJexTitleText": """
        owner = PyJexTitleText.JexTitleText()
        owner.AddNewString("Hi")
        buf = owner.GetStringBuffer()
    """,
    "PyCanvasStack": """
        owner = PyCanvasStack.PyCanvasStack()
        buf = owner.GetEmptyLayer(8, 4, 4)
    """,
    "PySelectionKit": """
        owner = PySelectionKit.PySelectionKit()
        buf = owner.Selection_PointToMask([(0, 0, 4)], 8, 4, False)
    """,
    "PyEditToolkit": """
        import ctypes
        import _PyQelBufferUtility as flat
        tools = flat.new_PyQelBufferUtility()
        image = flat.PyQelBufferUtility_CreateBufferFromRawData(tools, bytes(range(256)) * 16, 32, 32, 4)
        mask = flat.PyQelBufferUtility_CreateBufferFromRawData(tools, bytes(32 * 12) + b"\\xff" * (32 * 8) + bytes(32 * 12), 32, 32, 1)
        owner = PyEditToolkit.PyEditToolkit()
        assert owner.StartFillProcess(image, mask, 1) == 0
        buf = owner.GetFillResult()
        for given in (image, mask):
            flat.IImageBuffer_Release(given)
    """,
}


@pytest.mark.parametrize("module", sorted(CASES))
def test_a_buffer_answered_with_only_its_module_imported_has_the_buffer_methods(app_dir, module):
    script = (f"import sys\nsys.path.insert(0, {os.path.join(app_dir, 'Modules')!r})\nimport {module}\n"
              + textwrap.dedent(CASES[module]) +
              "print('answered:', type(buf).__name__, buf.GetWidth() > 0, int(buf.GetData()) != 0)\n"
              # Given back, so that the leak check of the sanitizer builds
              # finds nothing of the script's own.
              "buf.Release()\n")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    # The tools' end lines ("[Assert] ...") may follow on the same output.
    assert "answered: CQELImageBuffer True True\n" in done.stdout, done.stdout
