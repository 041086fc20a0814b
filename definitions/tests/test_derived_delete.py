"""A record of a derived class destroyed through its base's delete, in every
module of the tree that has both (swig/SelfArgument.i): the base's delete
answers None and the object is gone (a second delete is refused), whether
the base's destructor is virtual or not (then the object's own class's
delete runs). One interpreter per module, so a crash fails its own row."""

import os
import subprocess
import sys

import pytest

HARNESS = os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness")

# Each (base, derived) pair of the registry whose derived class this module
# makes and whose base it deletes: the outcome of both deletes.
CHILD = """
import importlib, sys
sys.path[:0] = [{modules!r}, {harness!r}]
import swig_registry
try:
    importlib.import_module({proxy!r})
except ImportError:
    pass
m = importlib.import_module({module!r})
def names(display):
    return [a.strip()[:-1].strip() for a in display.split("|") if a.strip().endswith("*")]
for base, derived in swig_registry.derived_pairs():
    deletes = [n for n in names(base) if hasattr(m, "delete_" + n)]
    makers = [n for n in names(derived) if hasattr(m, "new_" + n)]
    if not deletes or not makers:
        continue
    try:
        o = getattr(m, "new_" + makers[0])()
    except TypeError:
        continue  # a constructor that takes arguments
    try:
        first = repr(getattr(m, "delete_" + deletes[0])(o))
    except Exception as error:
        first = type(error).__name__ + ": " + str(error)
    try:
        second = repr(getattr(m, "delete_" + makers[0])(o))
    except Exception as error:
        second = type(error).__name__
    print("=>", deletes[0], makers[0], first, second, flush=True)
"""


def staged_modules():
    folder = os.path.join(os.environ.get("VX_APP_DIR", ""), "Modules")
    names = os.listdir(folder) if os.path.isdir(folder) else []
    return sorted(name[:-3] for name in names if name.startswith("_Py") and name.endswith(".so"))


@pytest.mark.parametrize("module", staged_modules())
def test_derived_record_deleted_through_its_base(app_dir, module):
    code = CHILD.format(modules=os.path.join(app_dir, "Modules"), harness=HARNESS, module=module,
                        proxy=module.lstrip("_"))
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    rows = [line.split(" ", 4)[1:] for line in done.stdout.splitlines() if line.startswith("=> ")]
    for base, derived, first, second in rows:
        assert (first, second) == ("None", "TypeError"), f"{module}: delete_{base}({derived})"
    if module == "_PySharedTypes":
        assert ["GrainSetting", "MaskGrainSetting"] in [row[:2] for row in rows]
