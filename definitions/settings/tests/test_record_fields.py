"""Every field of every setting record, driven by the generated record table:
defaults of a new record, values written and read back, views of arrays and
nested records, and the writers a read-only field lacks."""

import math

import pytest

from record_table import RECORDS

SAMPLES = {
    "int": (123456, -2147483648, 2147483647, True),
    # Enumerators in range: the shared enumerations have no fixed underlying
    # type yet, so a value outside them cannot be loaded natively.
    "enum": (1, 0),
    "short": (-32768, 32767),
    "uint": (0, 4294967295),
    "ull": (0, 2**63 - 1, 2**64 - 1),
    "bool": (True, False, 7),
    "float": (0.5, -3.0, 3),
    "double": (1.5e300, -0.25, 3),
}
# Element access through views, per element type: (getter, setter).
ELEMENTS = {
    "int": ("Probe_GetInt", "Probe_SetInt"), "float": ("Probe_GetFloat", "Probe_SetFloat"),
    "double": ("Probe_GetDouble", "Probe_SetDouble"), "BYTE": ("Probe_GetByte", "Probe_SetByte"),
    "PIXEL": ("Probe_GetWord", "Probe_SetWord"), "BOOL": ("Probe_GetBOOL", "Probe_SetBOOL"),
    "INT": ("Probe_GetINT", "Probe_SetINT"),
}
OPAQUE = {"BOOL": ("Probe_BOOL", "Probe_GetBOOL", 1), "INT": ("Probe_INT", "Probe_GetINT", -5),
          "UINT32": ("Probe_UINT32", "Probe_GetUINT32", 4000000000),
          "LONGLONG": ("Probe_LONGLONG", "Probe_GetLONGLONG", -2**62)}


def address(obj):
    return int(getattr(obj, "this", obj))


def check_field(make, flat, probe, name, field):
    fname, decl, kind, elem, count, default, immutable = field
    rec = make(name)
    get = getattr(flat, "%s_%s_get" % (name, fname))
    setter = "%s_%s_set" % (name, fname)
    if immutable:
        assert not hasattr(flat, setter)
    if kind in SAMPLES:
        if default is not None:
            assert get(rec) == default or (kind == "float" and math.isclose(get(rec), default))
        for value in SAMPLES[kind]:
            setattr(rec, fname, value)
            if kind == "bool":
                assert get(rec) is bool(value)
            else:
                assert get(rec) == value
    elif kind == "opaque":
        maker, reader, value = OPAQUE[elem]
        assert getattr(probe, reader)(get(rec), 0) == 0
        setattr(rec, fname, getattr(probe, maker)(value))
        assert getattr(probe, reader)(get(rec), 0) == value
    elif kind == "char":
        rec_text = "ab\x00c"
        setattr(rec, fname, rec_text)
        assert get(rec) == rec_text
        setattr(rec, fname, "z" * count)
        assert get(rec) == "z" * count
    elif kind == "array":
        v1, v2 = get(rec), get(rec)
        assert address(v1) == address(v2)
        getter_name, setter_name = ELEMENTS[elem]
        read, write = getattr(probe, getter_name), getattr(probe, setter_name)
        assert read(v1, 0) == 0 and read(v1, count - 1) == 0
        if not immutable:
            other = make(name)
            write(get(other), 0, 1)
            write(get(other), count - 1, 2)
            setattr(rec, fname, get(other))
            assert (read(get(rec), 0), read(get(rec), count - 1)) == (1, 2)
    elif kind in ("records", "nested"):
        view = get(rec)
        assert type(view).__name__ == elem and address(view) == address(get(rec))
        if not immutable:
            other = make(name)
            setattr(rec, fname, get(other))
    elif kind == "pointer":
        assert get(rec) is None
        setattr(rec, fname, None)
        assert get(rec) is None
    else:
        pytest.fail("no round trip for kind %s" % kind)


@pytest.mark.parametrize("name,native,ctor,base,fields", RECORDS, ids=[r[0] for r in RECORDS])
def test_every_field_round_trips(make, flat, probe, name, native, ctor, base, fields):
    assert hasattr(flat, "new_" + name) == ctor
    assert hasattr(flat, "delete_" + name) and hasattr(flat, name + "_swigregister")
    for field in fields:
        check_field(make, flat, probe, name, field)
