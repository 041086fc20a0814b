"""Buffers of every pixel size a buffer can have, given to the tools that
read pixels in a layout of their own: a size a tool does not take is
refused with its failure answer before anything is read (the address
sanitizer's pass sees any read past a buffer), a size it takes is worked
on. Each tool runs in an interpreter of its own."""

import json
import os
import subprocess
import sys
import textwrap

import pytest

import test_call_boundary as calls

E_FAIL = -2147483640

# A 64 x 48 buffer of `bpp` bytes a pixel, or None where buffers of that
# size are not made.
SETUP = """
import _PyQelBufferUtility as u
maker = u.new_PyQelBufferUtility()
def sized(bpp):
    return u.PyQelBufferUtility_GetEmptyBuffer(maker, 64, 48, bpp)
"""

# tool: (imports and the object `obj`, the call on buffer `b`, the sizes it
# takes, its failure answer).
TOOLS = {
    "magic selection": ("import _PySelectionKit as m\nobj = m.new_PySelectionKit()",
                        "m.PySelectionKit_Selection_Initialize(obj, b, [], False)", {3, 4}, E_FAIL),
    "magic selection by alpha": ("import _PySelectionKit as m\nobj = m.new_PySelectionKit()",
                                 "m.PySelectionKit_Selection_Initialize(obj, b, [], True)", {1, 3, 4}, E_FAIL),
    "magnetic lasso": ("import _PySelectionKit as m\nobj = m.new_PySelectionKit()",
                       "m.PySelectionKit_MagLasso_Initialize(obj, b, [], False)", {1, 3, 4}, E_FAIL),
    "selection mask to runs": ("import ctypes, _PySelectionKit as m\nobj = m.new_PySelectionKit()",
                               "ctypes.memset(int(u.CQELImageBuffer_GetData(b)), 255, 64) and "
                               "m.PySelectionKit_Selection_MaskToPoint(obj, b, True) is not None", {1}, False),
    "retouch source": ("import _PyRetouchBridge as m\nobj = m.new_PyRetouchBridge()",
                       "m.PyRetouchBridge_SetImage(obj, 1, b)", {1, 3, 4, 8}, E_FAIL),
    "retouch level": ("import _PyRetouchBridge as m\nobj = m.new_PyRetouchBridge()",
                      "m.PyRetouchBridge_RegisterImageRatio(obj, 1, 2, {'ImageScale': 1.0}, b)", {1, 3, 4, 8}, E_FAIL),
    "magic wand": ("import _PySelectionKit as m\nobj = m.new_PySelectionKit()",
                   "m.PySelectionKit_MagicWand_Initialize(obj, b, [])", {4}, E_FAIL),
}



def table_call(module, name):
    """The set-up and the call of a row of the boundary tables, on `obj`
    and `b`."""
    table = next(t for t in calls.TABLES if t.module == module and name in t.calls)
    return f"import {module} as m\n{textwrap.dedent(table.setup)}\nobj = make()", table.calls[name]


for tool, (module, name, takes, failure) in {
        "codec encode": ("_PyCodecBridge", "EncodeToBuffer", {1, 3, 4, 6, 8}, None),
        "codec stretch": ("_PyCodecBridge", "Stretch", {1, 3, 4, 6, 8}, None),
        "colour transform of a region": ("_PyColorBridge", "ApplyColorTransformROI", {4, 6, 8}, None)}.items():
    TOOLS[tool] = (*table_call(module, name), takes, failure)

CHILD = """
import json, os, sys
sys.path.insert(0, {modules!r})
{setup}
{make}
answers = {{}}
for bpp in range(1, 9):
    b = sized(bpp)
    if b is None:
        continue
    a = {call}
    answers[bpp] = a if isinstance(a, (int, type(None))) else type(a).__name__
    u.IImageBuffer_Release(b)
print("answers", json.dumps(answers), flush=True)
os._exit(0)  # the objects and buffers of the table's set-up are not given back
"""


def test_buffers_are_made_of_1_2_3_4_6_and_8_bytes_a_pixel(app_dir):
    script = CHILD.format(modules=os.path.join(app_dir, "Modules"), setup=SETUP, make="", call="0")
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120).stdout
    made = json.loads(out.split("answers ", 1)[1].splitlines()[0])
    assert sorted(int(k) for k in made) == [1, 2, 3, 4, 6, 8]


@pytest.mark.parametrize("tool", sorted(TOOLS))
def test_a_tool_refuses_the_pixel_sizes_it_does_not_take(app_dir, tool):
    make, call, takes, failure = TOOLS[tool]
    script = CHILD.format(modules=os.path.join(app_dir, "Modules"), setup=SETUP, make=make, call=call)
    child = subprocess.run([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True, errors="replace", timeout=300)
    assert child.returncode == 0 and "answers " in child.stdout, child.stdout[-4000:]
    answers = {int(k): v for k, v in json.loads(child.stdout.split("answers ", 1)[1].splitlines()[0]).items()}
    refused = {bpp for bpp, a in answers.items() if a == failure}
    assert refused == set(answers) - takes, answers
