"""Every record of every module (a class whose script object is made with no
arguments and whose members are fields): each member read as a view into
the record (a record held inside it, an array field), its base records'
members included, is cleared when the record is destroyed, by its delete_
or by the collection of its script object (where the view does not keep
it alive), so that a later call on the view is refused as on a deleted
object and never reaches the freed record."""

import glob
import json
import os
import subprocess
import sys

import pytest

MODULES = sorted(os.path.basename(p)[:-3]
                 for p in glob.glob(os.path.join(os.environ["VX_APP_DIR"], "Modules", "_Py*.so")))

PROBE = """
import gc, importlib, json, os, sys, weakref
sys.path.insert(0, os.path.join(os.environ["VX_APP_DIR"], "Modules"))
flat = importlib.import_module({module!r})
proxy = importlib.import_module({module!r}[1:])

def records():
    for name, cls in sorted(vars(proxy).items()):
        if not isinstance(cls, type) or not hasattr(cls, "thisown"):
            continue
        fields = sorted({{f for k in cls.__mro__ for f, v in vars(k).items()
                         if isinstance(v, property) and f not in ("this", "thisown")}})
        methods = [f for k in cls.__mro__ if k.__module__ == proxy.__name__ for f, v in vars(k).items()
                   if callable(v) and not f.startswith("_")]
        if fields and not methods and hasattr(flat, "delete_" + name):
            yield name, cls, fields

def views(owner, fields):
    found = {{}}
    for field in fields:
        try:
            value = getattr(owner, field)
        except Exception:
            continue
        this = getattr(value, "this", None)
        if this is not None and int(this) and not this.own():
            found[field] = value
    return found

seen = []
for name, cls, fields in records():
    for end in ("delete", "collect"):
        try:
            owner = cls()
        except Exception:
            break
        found = views(owner, fields)
        held = weakref.ref(owner)
        if end == "delete":
            getattr(flat, "delete_" + name)(owner)
        del owner
        gc.collect()
        # A module whose views keep their record alive has nothing to clear.
        kept = end == "collect" and held() is not None
        for field, view in sorted(found.items()):
            seen.append((name, field, end, kept or int(view.this) == 0))
print("=>", json.dumps(seen))
"""


@pytest.mark.parametrize("module", MODULES)
def test_member_views_go_with_their_record(module):
    done = subprocess.run([sys.executable, "-c", PROBE.format(module=module)], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr[-2000:]
    [line] = [line for line in done.stdout.splitlines() if line.startswith("=> ")]
    seen = json.loads(line[3:])
    assert [row[:3] for row in seen if not row[3]] == []
