"""One table per effect family: effects/<family>.py declares the family's
setting records, its setting classes with the record fields they carry,
and its script tasks with the keys their converters read (the row kinds:
table.py). Three generators read them:

    definitions/settings/generate.py   the records (records.py places each
                                       in its shared header)
    retouch/effect/tools/generate.py   the setting classes' field tables
    retouch/module/tools/generate.py   the converters, the task table and
                                       the converters' field reads

A family added here is listed in FAMILIES.
"""

import importlib

# The families, in the order their rows are read; "tasks" is the task set's
# own setting (retouch/tasks).
FAMILIES = ["colour", "detail", "face", "finishing", "geometry", "masks", "tone", "vignette", "tasks"]

_tables = {}


def family_table(family):
    """The table module of one family."""
    if family not in _tables:
        if family not in FAMILIES:
            raise SystemExit("no table for the effect family %s" % family)
        _tables[family] = importlib.import_module("effects." + family)
    return _tables[family]


def tables():
    return [(f, family_table(f)) for f in FAMILIES]


def record(name):
    """The R row of a record some family declares."""
    found = [t.RECORDS[name] for _f, t in tables() if name in getattr(t, "RECORDS", {})]
    if len(found) != 1:
        raise SystemExit("record %s is declared by %d effect families" % (name, len(found)))
    return found[0]


def records():
    """Every family's records by name."""
    out = {}
    for _f, t in tables():
        out.update(getattr(t, "RECORDS", {}))
    return out


def settings(family):
    """The S rows of one family, with their family set."""
    rows = list(getattr(family_table(family), "SETTINGS", []))
    for s in rows:
        s.family = family
    return rows


def converters():
    """Every family's C rows by script task."""
    out = {}
    for family, t in tables():
        for c in getattr(t, "CONVERTERS", []):
            if c.task in out:
                raise SystemExit("task %s is declared twice" % c.task)
            c.family = family
            out[c.task] = c
    return out


def reads():
    """Every family's READS blocks, family after family."""
    return [block for _f, t in tables() for block in getattr(t, "READS", [])]
