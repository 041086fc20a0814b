"""What a script finds when it imports the layer module: its function names
against the checked-in table, the 95 constants in registration order, the
read-only hit positions of cvar and the shared type registry."""

import os
import subprocess
import sys

import pytest

from function_table import CLASSES, FUNCTIONS

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))


CONSTANTS = [
    ("DEFAULT_FONT_SIZE", 24), ("MAX_VALUE_8BIT", 255), ("MAX_VALUE_8BIT_DIV2", 128), ("MAX_VALUE_16BIT", 65535),
    ("MAX_VALUE_16BIT_DIV2", 32768), ("MATRIX_SIZE", 16), ("MAX_DASHPATTERN_SIZE", 16), ("SHAPE_TYPE_NUM", 5),
    ("COLOR_8BIT", 0), ("COLOR_16BIT", 1), ("MASK_SPACE", 0), ("sRGB_SPACE", 1), ("ROMMRGB_SPACE", 2),
    ("PIXEL_BGRA32", 0), ("PIXEL_BGRA64", 1), ("PIXEL_RGB24", 2), ("PIXEL_RGB48", 3), ("PIXEL_GRAY8", 4),
    ("PIXEL_GRAY16", 5),
] + [(f"BLEND_MODE_{name}", value) for value, name in enumerate(
    "NORMAL DARKEN MULTIPLY LINEAR_BURN LIGHTEN SCREEN LINEAR_DODGE OVERLAY LINEAR_LIGHT DIFFERENCE EXCLUSION "
    "HUE SATURATION LIGHTNESS CLEAR HARDLIGHT SOFTLIGHT COLORBURN COLORDODGE VIVIDLIGHT PINLIGHT HARDMIX COLOR "
    "SUBTRACT DIVIDE DARKERCOLOR LIGHTERCOLOR DISSOLVE TOTAL".split())] + [
    ("GRADIENT_MODE_LINEAR", 0), ("GRADIENT_MODE_RADIAL", 1), ("GRADIENT_MODE_ANGLE", 2),
    ("GRADIENT_MODE_REFLECTED", 3), ("GRADIENT_MODE_DIAMOND", 4), ("BRUSH_ACTION_DRAW", 0), ("BRUSH_ACTION_ERASE", 1),
    ("BRUSH_TYPE_BRUSH", 0), ("BRUSH_TYPE_AIRBRUSH", 1), ("BRUSH_TYPE_PEN", 2), ("BRUSH_TYPE_BLOCK", 3),
    ("SHAPE_TYPE_RECTANGLE", 0), ("SHAPE_TYPE_ROUNDED_RECTANGLE", 1), ("SHAPE_TYPE_ELLIPSE", 2),
    ("SHAPE_TYPE_REGULARPOLYGON", 3), ("SHAPE_TYPE_STAR", 4), ("DRAW_TYPE_FILL", 0), ("DRAW_TYPE_STROKE", 1),
    ("DRAW_TYPE_DASHLINE", 2), ("MERGE_ADD", 0), ("MERGE_SUBSTRACT", 1), ("MERGE_INTERSECT", 2),
    ("MERGE_EXCLUDE", 3), ("MERGE_OVERWRITE", 4), ("MERGE_NONE", 5), ("SELECTION_NONE", 0), ("SELECTION_SHAPE", 1),
    ("PERF_LEVEL_MISC", 0), ("PERF_LEVEL_EFFECT_APPLY", 1), ("PERF_LEVEL_EFFECT_CUSTOMIZE", 2),
    ("EFFECT_ID_NONE", 0), ("EFFECT_ID_BLEND", 1), ("EFFECT_ID_GRADIENT", 2), ("EFFECT_ID_FILL", 3),
    ("EFFECT_ID_MERGE", 4), ("EFFECT_ID_SHAPE", 5), ("EFFECT_ID_BRUSH", 6), ("EFFECT_ID_TRANSFORM", 7),
    ("EFFECT_ID_TEXT", 8), ("EFFECT_ID_LAYERSTYLES", 9), ("EFFECT_COUNT", 10), ("FILL_TOOL_MODE_NORMAL", 0),
    ("FILL_TOOL_MODE_PATTERN", 1), ("FILL_TOOL_OPTION_ALL_LAYER", 0), ("FILL_TOOL_OPTION_CONSECUTIVE_PIXEL", 1),
    ("FILL_TOOL_OPTION_ANTI_ALIASING", 2), ("MAX_CHAR_SIZE", 256),
]

HIT_POSITIONS = list(zip(
    "HP_ERROR HP_LEFT HP_MIDDLE_H HP_INSIDE_H HP_BOUNDARY_H HP_OUTSIDE_H HP_RIGHT HP_TOP HP_MIDDLE_V HP_INSIDE_V "
    "HP_BOUNDARY_V HP_OUTSIDE_V HP_BOTTOM HP_LEFT_MASK HP_TOP_MASK HP_INSIDE_MASK HP_OUTSIDE_MASK HP_BOUNDARY_MASK "
    "HP_BOUNDARY_LT HP_BOUNDARY_LM HP_BOUNDARY_LB HP_BOUNDARY_MT HP_BOUNDARY_MB HP_BOUNDARY_RT HP_BOUNDARY_RM "
    "HP_BOUNDARY_RB".split(),
    [0, 0, 1, 2, 4, 8, 16, 0, 256, 512, 1024, 2048, 4096, 17, 4352, 3084, 2056, 1028, 1028, 260, 5124, 1025, 5121,
     1044, 276, 5140]))

# The pointer types: key -> the names the registry shows for it.
POINTER_TYPES = {
    "_p_CQELImageBuffer": "CQELImageBuffer *", "_p_PyCanvasStack": "PyCanvasStack *",
    "_p_bool": "bool *", "_p_char": "char *|TCHAR *", "_p_double": "double *|DOUBLE *", "_p_float": "float *",
    "_p_int": "int *|INT_PTR *", "_p_long": "long *|LRESULT *", "_p_long_long": "long long *|int64 *",
    "_p_p_void": "void **", "_p_unsigned_char": "unsigned char *|uint8 *",
    "_p_unsigned_int": "unsigned int *|Dorvik::HIT_POSITION *", "_p_unsigned_long": "unsigned long *|ULONG_PTR *",
    "_p_unsigned_long_long": "unsigned long long *|uint64 *", "_p_unsigned_short": "unsigned short *|WORD *",
    "_p_void": "void *", "_p_wchar_t": "wchar_t *|WCHAR *",
}
RECORDS = ("FloatArray",) + tuple(cls for cls in CLASSES if cls not in ("FloatArray", "PyCanvasStack"))
POINTER_TYPES.update({f"_p_Dorvik__{cls}": f"Dorvik::{cls} *" for cls in RECORDS if cls != "FloatArray"})
POINTER_TYPES["_p_FloatArray"] = "FloatArray *"


def test_function_names_against_the_table(cs):
    names = {name for name, value in vars(cs).items() if callable(value) and not name.startswith("SWIG_")}
    table = {name for group in CLASSES.values() for name in group} | set(FUNCTIONS)
    assert len(table) == 637
    assert set(FUNCTIONS) <= names
    assert sorted(names - table) == []
    assert sorted(table - names) == []
    assert {"new_PyCanvasStack", "delete_PyCanvasStack", "PyCanvasStack_GetEmptyLayer", "PyCanvasStack_swigregister",
            "PyCanvasStack_swiginit"} <= names


def argument_convention(function):
    """How the table registers `function`: "none", "one" (a single object)
    or "tuple", told from the interpreter's answer to 50 arguments."""
    try:
        function(*[None] * 50)
    except TypeError as error:
        if "takes no arguments" in str(error):
            return "none"
        if "takes exactly one argument" in str(error):
            return "one"
    except Exception:  # noqa: BLE001 - the wrapper itself ran: a tuple
        pass
    return "tuple"


def test_argument_conventions_of_the_function_table(cs):
    table = [name for group in CLASSES.values() for name in group] + list(FUNCTIONS)
    kinds = {name: argument_convention(getattr(cs, name)) for name in table}
    by_kind = {kind: sorted(n for n, k in kinds.items() if k == kind) for kind in ("none", "one", "tuple")}
    # SWIG 4 registers C_swigregister as taking a single object; the other
    # one-argument wrappers (every field getter among them) number 224.
    registers = sorted(n for n in table if n.endswith("_swigregister"))
    assert len(registers) == 40 and set(registers) <= set(by_kind["one"])
    assert [len(by_kind["none"]), len(by_kind["one"]) - len(registers), len(by_kind["tuple"])] == [30, 224, 343]
    assert all(n.startswith("new_") for n in by_kind["none"])
    assert {n for n in table if n.endswith("_get")} <= set(by_kind["one"])
    assert {n for n in table if n.endswith(("_set", "_swiginit"))} <= set(by_kind["tuple"])


def test_constants_in_registration_order(cs):
    names = {name for name, _ in CONSTANTS}
    found = [(name, value) for name, value in vars(cs).items() if name in names]
    assert found == CONSTANTS
    assert len(CONSTANTS) == 95
    assert all(type(value) is int for _, value in found)
    # cvar is made between the enumerations and the effect identifiers.
    keys = list(vars(cs))
    assert keys.index("PERF_LEVEL_EFFECT_CUSTOMIZE") + 1 == keys.index("cvar") == keys.index("EFFECT_ID_NONE") - 1


def test_hit_positions_are_read_only(cs):
    assert [(name, getattr(cs.cvar, name)) for name, _ in HIT_POSITIONS] == HIT_POSITIONS
    with pytest.raises(AttributeError, match=r"^Variable HP_LEFT is read-only\.$"):
        cs.cvar.HP_LEFT = 1
    assert cs.cvar.HP_LEFT == 0
    with pytest.raises(AttributeError, match=r"^Unknown C global variable 'HP_NONE'$"):
        cs.cvar.HP_NONE
    assert repr(cs.cvar) == "<Swig global variables>"
    assert str(cs.cvar) == "(" + ", ".join(name for name, _ in reversed(HIT_POSITIONS)) + ")"


def registry_tables(app_dir, first):
    """The type tables of a fresh interpreter that imported `first` first."""
    other = "_PyCodecBridge" if first == "_PyCanvasStack" else "_PyCanvasStack"
    code = (f"import sys\nsys.path.insert(0, {os.path.join(app_dir, 'Modules')!r})\n"
            f"sys.path.insert(0, {os.path.join(os.environ['VX_SOURCE_DIR'], 'tests', 'harness')!r})\n"
            f"import {first}, {other}, ctypes\nimport swig_registry\n"
            "get = ctypes.pythonapi.PyCapsule_Import\n"
            "get.restype, get.argtypes = ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_int]\n"
            "head = ctypes.cast(get(b'swig_runtime_data4.type_pointer_capsule', 0),"
            " ctypes.POINTER(swig_registry.ModuleInfo)).contents\n"
            "m = head\n"
            "while True:\n"
            "    for i in range(m.size):\n"
            "        if m.types[i].contents.name == b'_p_CQELImageBuffer':\n"
            "            print(ctypes.addressof(m.types[i].contents))\n"
            "    m = m.next.contents\n"
            "    if ctypes.addressof(m) == ctypes.addressof(head):\n"
            "        break\n"
            f"print({first} is __import__({first!r}))\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout.split()


@pytest.mark.parametrize("first", ["_PyCanvasStack", "_PyCodecBridge"])
def test_buffer_type_is_one_entry_whichever_module_comes_first(app_dir, first):
    lines = registry_tables(app_dir, first)
    assert lines[-1] == "True"
    addresses = lines[:-1]
    assert len(addresses) >= 2 and len(set(addresses)) == 1


def test_pointer_types_and_their_names(cs):
    import swig_registry
    ours = next(table for table in swig_registry.module_tables() if "_p_PyCanvasStack" in table)
    assert sorted(ours) == sorted(POINTER_TYPES) and len(ours) == 56
    for key, text in ours.items():
        if not text:
            continue  # a text record known so far only as a relative of a wrapped one
        # SWIG 4 lists the typedef names before the type's own name; the
        # project's result-code typedef adds "HRESULT *" to the int pointer.
        expected = set(POINTER_TYPES[key].split("|")) | ({"HRESULT *"} if key == "_p_int" else set())
        assert set(text.split("|")) == expected, key
