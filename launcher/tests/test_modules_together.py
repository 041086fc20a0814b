"""Every staged module with its proxy classes in one interpreter, as a front
end imports them, in either order. Each run is a child process, so that its
imports start from nothing and, in a sanitizer build, its exit is checked for
leaks."""

import glob
import os
import subprocess
import sys

import pytest

CHILD = r"""
import importlib
import sys

proxies = [importlib.import_module(name) for name in sys.argv[1:]]
# In the order they were imported: a proxy may import a carrier itself.
carriers = [p for name, p in list(sys.modules.items()) if name in sys.argv[1:] and hasattr(p, "CQELImageBuffer")]
assert len(carriers) >= 2, [p.__name__ for p in carriers]
first, last = carriers[0], carriers[-1]

# A buffer made through the last carrier's class, used through the first's.
buf = last.CQELImageBuffer()
assert buf.Allocate(8, 6, 4)
assert first.CQELImageBuffer.GetWidth(buf) == 8
for carrier in carriers:
    flat = sys.modules["_" + carrier.__name__]
    assert flat.IImageBuffer_GetHeight(buf) == 6, carrier.__name__

# Objects the shared types hand out are wrapped by the class registered
# first, whichever module hands them out.
assert type(buf.GetRawSrcInfo()) is first.RawSrcInfo, type(buf.GetRawSrcInfo())
del buf
print("ok", " ".join(p.__name__ for p in proxies))
"""


def staged_modules(app_dir):
    """The proxy names of the staged modules, each checked for its proxy."""
    modules = os.path.join(app_dir, "Modules")
    names = sorted(os.path.basename(path)[1:].split(".")[0]
                   for path in glob.glob(os.path.join(modules, "_Py*.so")))
    assert names, modules
    for name in names:
        assert os.path.isfile(os.path.join(modules, name + ".py")), name
    return names


@pytest.mark.parametrize("order", ["forward", "reverse"])
def test_all_modules_with_their_classes(app_dir, order):
    names = staged_modules(app_dir)
    if order == "reverse":
        names.reverse()
    env = dict(os.environ, PYTHONPATH=os.path.join(app_dir, "Modules"))
    run = subprocess.run([sys.executable, "-c", CHILD] + names, env=env, capture_output=True, text=True,
                         timeout=120, stdin=subprocess.DEVNULL)
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.split() == ["ok"] + names
